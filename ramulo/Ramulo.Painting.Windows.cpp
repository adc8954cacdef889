// System colours of the Windows build.

#include "Ramulo.Painting.h"

#include <windows.h>

namespace ramulo {

TColor SystemColorToRGB(uint8_t Index) {
    // COLORREF keeps red in the low byte, as TColor does.
    return static_cast<TColor>(GetSysColor(Index)) & 0xFFFFFFu;
}

} // namespace ramulo
