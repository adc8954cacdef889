// Fonts of the Windows build.

#include "Ramulo.Painting.h"

#include <windows.h>

namespace ramulo {

TResolvedFont ResolveSystemFont(const TFont& Font)
{
    LOGFONTW lf{};
    if (!GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf)) return {"sans-serif", -12};
    char face[LF_FACESIZE * 4] = {};
    WideCharToMultiByte(CP_UTF8, 0, lf.lfFaceName, -1, face, sizeof face, nullptr, nullptr);
    int32_t height = Font.Height != 0 ? Font.Height : lf.lfHeight;
    // The stock font's height is for 96 dots per inch.
    if (Font.Height == 0) height = MulDivRound(height, Font.PixelsPerInch, 96);
    return {face, height};
}

} // namespace ramulo
