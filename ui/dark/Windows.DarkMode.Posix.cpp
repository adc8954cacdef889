#include "Windows.DarkMode.h"

namespace tallyra {

// The host build has no system controls to darken.
TDarkSystem LoadDarkSystem()
{
    return {};
}

bool ApplyDarkModeToProcess(const TDarkSystem&)
{
    return false;
}

bool DarkModeApplied()
{
    return false;
}

} // namespace tallyra
