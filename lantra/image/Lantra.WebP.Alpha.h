#pragma once
// The ALPH chunk of lossy WebP pictures: raw or lossless alpha planes with their prediction filters.

#include <cstdint>
#include <vector>

namespace lantra {

// One alpha byte per pixel, rows top to bottom; false (Plane empty) when the chunk is unusable.
bool DecodeAlphaPlane(const uint8_t* Payload, uint64_t Size, int32_t Width, int32_t Height,
                      std::vector<uint8_t>& Plane);
bool DecodeAlphaLossless(const uint8_t* Payload, uint64_t Size, int32_t Width, int32_t Height,
                         std::vector<uint8_t>& Plane);
// Filtering method 0 none, 1 horizontal, 2 vertical, 3 gradient; Source and Dest may be the same.
void UnfilterAlphaRow(int Method, const uint8_t* PrevOut, const uint8_t* Source, uint8_t* Dest, int32_t Width);
void UnfilterAlphaPlane(int Method, const uint8_t* Source, uint8_t* Dest, int32_t Width, int32_t Height);

} // namespace lantra
