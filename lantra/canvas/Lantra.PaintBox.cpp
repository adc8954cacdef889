/*
 * Converts premultiplied pixels to straight alpha and loads SVG images from program resources.
 */
#include "Lantra.PaintBox.h"

#include <algorithm>

#include "Lantra.Engine.h"

namespace lantra {

void UnpremultiplyPixels(const uint8_t* Source, uint8_t* Dest, int32_t Count)
{
    for (int32_t I = 0; I < Count; ++I, Source += 4, Dest += 4) {
        const uint32_t A = Source[3];
        if (A == 0 || A == 255) {
            std::copy(Source, Source + 4, Dest);
            continue;
        }
        // Adding A / 2 rounds to nearest: 64 at alpha 128 gives (16320 + 64) / 128 = 128. The cap
        // holds colours greater than their alpha at 255.
        for (int C = 0; C < 3; ++C)
            Dest[C] = static_cast<uint8_t>(std::min<uint32_t>(255, (Source[C] * 255u + A / 2) / A));
        Dest[3] = static_cast<uint8_t>(A);
    }
}

TLantraImageHandle LoadResourceSvg(const std::string& Name, TLantraCanvas* Canvas)
{
    std::string Data;
    if (!ReadProgramResource(Name, Data)) return 0;
    if (!Canvas) Canvas = SharedCanvas();
    return Canvas->LoadSvg(Data.data(), static_cast<int32_t>(Data.size()));
}

} // namespace lantra
