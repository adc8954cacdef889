#include "General.Colors.h"

#include <windows.h>

namespace tallyra {

// GetSysColor's COLORREF has red in the low byte, as our colours do.
TColor SystemColor(uint32_t Index)
{
    return static_cast<TColor>(GetSysColor(static_cast<int>(Index)));
}

} // namespace tallyra
