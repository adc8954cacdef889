#pragma once
// Animated PNG (acTL / fcTL / fdAT) as a whole-canvas animation, with its own small PNG frame reader.

#include "Lantra.AnimFrames.h"
#include "Rtl.Streams.h"

namespace lantra {

bool DecodeApngAnimation(platform::TStream* Stream, TLantraRawAnimation& Animation);

} // namespace lantra
