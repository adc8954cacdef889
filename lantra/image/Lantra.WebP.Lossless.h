#pragma once
// WebP lossless bitstream (RFC 9649): whole VP8L payloads and the headerless image streams that
// lossless alpha planes reuse.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lantra {

// LSB-first bit reader; bits past the end read as zero and raise the end-of-stream flag once
// more bits were consumed than the data holds.
class TVP8LBitReader {
public:
    TVP8LBitReader(const uint8_t* Data, size_t Size);

    uint32_t ReadBits(int Count); // Count 0..32
    // The low bits of the window without consuming them; at least 32 are valid at all times.
    uint64_t Window() const { return FWindow; }
    void Skip(int Count) // Count 0..32
    {
        FWindow >>= Count;
        FBits -= Count;
        if (FBits < 32) Fill();
    }
    // Consumed bits = bytes loaded × 8 − bits still held; they only grow, so the flag stays raised.
    bool Eos() const { return uint64_t(FPos) * 8 - uint64_t(FBits) > uint64_t(FSize) * 8; }

private:
    void Fill();

    const uint8_t* FData;
    size_t FSize;
    size_t FPos = 0; // bytes shifted into the window so far (may pass FSize: zero bytes)
    uint64_t FWindow = 0;
    int FBits = 0;
};

// ARGB values of a whole VP8L payload; false (Argb empty) on any failure.
bool DecodeVP8LImage(const uint8_t* Payload, uint64_t Size, std::vector<uint32_t>& Argb, int32_t& Width,
                     int32_t& Height);

// One top-level image stream of a known size, transforms undone; ARGB values.
bool DecodeVP8LImageData(TVP8LBitReader& Reader, int32_t Width, int32_t Height, std::vector<uint32_t>& Argb);

} // namespace lantra
