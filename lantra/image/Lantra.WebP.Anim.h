#pragma once
// Animated WebP (VP8X with ANIM and ANMF chunks) as a whole-canvas animation.

#include <cstdint>
#include <vector>

#include "Lantra.AnimFrames.h"
#include "Rtl.Streams.h"

namespace lantra {

bool DecodeWebPAnimation(platform::TStream* Stream, TLantraRawAnimation& Animation);
// One ANMF payload (its ALPH / VP8 / VP8L chunks) as Width × Height straight BGRA pixels.
bool DecodeWebPFrame(const std::vector<uint8_t>& File, int64_t Offset, int64_t Length, int32_t Width, int32_t Height,
                     std::vector<uint8_t>& Pixels);

} // namespace lantra
