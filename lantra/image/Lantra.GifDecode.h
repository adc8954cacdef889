#pragma once
// GIF87a / GIF89a streams as a whole-canvas animation: every image composed onto the logical screen
// with the Graphic Control Extension's delay, disposal and transparency.

#include <cstdint>
#include <vector>

#include "Lantra.AnimFrames.h"
#include "Rtl.Streams.h"

namespace lantra {

// True when at least one frame was decoded; frames stored before a broken image stay.
bool DecodeGifAnimation(platform::TStream* Stream, TLantraRawAnimation& Animation);

// LZW-decodes Data with minimum code size MinCodeSize into Indices (its size is the room; the
// rest stays as it was). False on bad codes, a code size outside 2-8, or data ending too early.
bool DecodeGifLzw(const uint8_t* Data, size_t Size, int MinCodeSize, std::vector<uint8_t>& Indices);

} // namespace lantra
