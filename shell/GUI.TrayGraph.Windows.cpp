#include "GUI.TrayGraph.h"

#include "Forms.Graphics.h"

namespace tallyra {

void TTrayGraph::CopyTo(platform::TBitmap& Bitmap) const
{
    Bitmap.SetSize(FWidth, FHeight);
    Bitmap.HasAlpha = false;
    for (int y = 0; y < FHeight; ++y) {
        uint32_t* Row = Bitmap.ScanLine(y);
        for (int x = 0; x < FWidth; ++x) {
            const TColor C = Pixel(x, y);
            // TColor is 0x00BBGGRR, the DIB row BGRA in memory (0xAARRGGBB as a word).
            Row[x] = 0xFF000000u | ((C & 0xFF) << 16) | (C & 0xFF00) | ((C >> 16) & 0xFF);
        }
    }
}

} // namespace tallyra
