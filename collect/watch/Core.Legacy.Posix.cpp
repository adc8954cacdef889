#include "Core.Legacy.h"

namespace tallyra {

// No taskbar desk bands outside Windows.
bool TLegacyDeskBand::Hide()
{
    return false;
}

} // namespace tallyra
