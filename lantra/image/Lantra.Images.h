#pragma once
// The engine's door to raster images: sniffers for the animated formats, still WebP pictures, and
// still images of any format through the platform's readers, all as premultiplied BGRA.

#include <cstdint>
#include <vector>

#include "Lantra.AnimFrames.h"
#include "Rtl.Streams.h"

namespace lantra {

// Each leaves the stream where it found it.
bool IsGifStream(platform::TStream* Stream);
bool IsAnimatedPng(platform::TStream* Stream);
bool IsAnimatedWebP(platform::TStream* Stream);

// One still WebP picture, premultiplied (nearest); Pixels is released with FreeWebPPixels.
bool DecodeWebP(const uint8_t* Data, uint32_t Length, int32_t& Width, int32_t& Height, uint8_t*& Pixels);
void FreeWebPPixels(uint8_t* Pixels);
// Any still image: WebP here, every other format through the platform's image readers.
bool LoadImagePixels(platform::TStream* Stream, uint8_t*& Pixels, int32_t& Width, int32_t& Height, int32_t& Stride);

// The platform half of LoadImagePixels: the image in Stream read by the system's codecs as
// premultiplied BGRA (truncating); false when no reader takes it.
bool LoadPlatformImagePixels(platform::TStream& Stream, uint8_t*& Pixels, int32_t& Width, int32_t& Height);

// The bytes from the stream's position to its end (position left at the end); false when the
// stream cannot be read or holds more than MaxBytes.
bool ReadStreamRest(platform::TStream& Stream, std::vector<uint8_t>& Bytes, int64_t MaxBytes = 2147483647);

} // namespace lantra
