#pragma once
// Still WebP pictures (RFC 9649 RIFF container): picks the lossy or lossless bitstream, merges the
// ALPH plane of a lossy picture, and returns one heap buffer in the layout asked for.

#include <cstdint>

namespace lantra {

enum TWebPPixelLayout : uint8_t { wplRgba = 0, wplArgb = 1, wplBgra = 2, wplRgb = 3, wplBgr = 4 };

struct TWebPChunk {
    uint32_t Code = 0; // four-character code as stored (little-endian read)
    uint32_t Size = 0; // payload size without the pad byte
    const uint8_t* Payload = nullptr;
};

struct TWebPContainer {
    const uint8_t* Bitstream = nullptr;
    uint32_t BitstreamSize = 0;
    bool Lossless = false;
    bool HasAlpha = false;
};

constexpr uint32_t FourCC(const char (&Text)[5])
{
    return uint32_t(uint8_t(Text[0])) | uint32_t(uint8_t(Text[1])) << 8 | uint32_t(uint8_t(Text[2])) << 16 |
           uint32_t(uint8_t(Text[3])) << 24;
}

// Walks one level of chunks from Start; false when the wanted chunk is not found before the walk
// ends (a chunk whose size runs past the data ends it).
bool FindWebPChunk(const uint8_t* Start, uint64_t Remaining, uint32_t Wanted, TWebPChunk& Chunk);
bool ParseWebPContainer(const uint8_t* Data, uint64_t Length, TWebPContainer& Container);

// Width × Height × (3 or 4) bytes from the general heap (release with std::free), straight alpha;
// nullptr on any failure. A lossy picture's size is set from its frame header even when it fails.
uint8_t* DecodeWebPPixels(const uint8_t* Data, uint64_t Length, TWebPPixelLayout Layout, int32_t& Width,
                          int32_t& Height);
uint8_t* DecodeWebPPixelsBgra(const uint8_t* Data, uint64_t Length, int32_t& Width, int32_t& Height);

} // namespace lantra
