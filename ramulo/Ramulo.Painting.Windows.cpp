// Fonts of the Windows build.

#include "Ramulo.Painting.h"

#include <windows.h>

namespace ramulo {

TResolvedFont ResolveSystemFont(const TFont& Font)
{
    LOGFONTW Lf{};
    if (!GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof Lf, &Lf)) return {"sans-serif", -12};
    char Face[LF_FACESIZE * 4] = {};
    WideCharToMultiByte(CP_UTF8, 0, Lf.lfFaceName, -1, Face, sizeof Face, nullptr, nullptr);
    int32_t Height = Font.Height != 0 ? Font.Height : Lf.lfHeight;
    // The stock font's height is for 96 dots per inch.
    if (Font.Height == 0) Height = MulDivRound(Height, Font.PixelsPerInch, 96);
    return {Face, Height};
}

} // namespace ramulo
