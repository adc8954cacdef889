#pragma once
// VP8 key frames (RFC 6386) as carried in WebP "VP8 " chunks, converted to RGB with smooth chroma
// upsampling.

#include <cstdint>

#include "Lantra.WebP.Decoder.h"

namespace lantra {

// Width × Height × (3 or 4) zero-filled bytes from the general heap, or nullptr. Width and Height
// are set once the frame header has been read.
uint8_t* DecodeVP8Image(const uint8_t* Payload, uint64_t Size, TWebPPixelLayout Layout, int32_t& Width,
                        int32_t& Height);

} // namespace lantra
