#include "Lantra.WebP.Lossy.h"

namespace lantra {

uint8_t* DecodeVP8Image(const uint8_t* Payload, uint64_t Size, TWebPPixelLayout Layout, int32_t& Width,
                        int32_t& Height)
{
    Width = Height = 0;
    return nullptr;
}

} // namespace lantra
