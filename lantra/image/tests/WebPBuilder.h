#pragma once
// Hand-made lossless WebP streams for the decoder tests.

#include <cstdint>
#include <vector>

namespace lantra::test {

// LSB-first bits, as the lossless format reads them.
struct TBitWriter {
    std::vector<uint8_t> Bytes;
    int Used = 8;
    TBitWriter& Put(uint32_t Value, int Count)
    {
        for (int i = 0; i < Count; ++i) {
            if (Used == 8) {
                Bytes.push_back(0);
                Used = 0;
            }
            Bytes.back() |= uint8_t(((Value >> i) & 1) << Used++);
        }
        return *this;
    }
};

// A simple prefix code of one symbol (8-bit form): decoded without reading bits.
inline void SimpleCode(TBitWriter& W, int Symbol)
{
    W.Put(1, 1).Put(0, 1).Put(1, 1).Put(uint32_t(Symbol), 8);
}

// Header of a Width × Height VP8L payload.
inline TBitWriter VP8LHeader(int Width, int Height)
{
    TBitWriter W;
    W.Put(0x2F, 8).Put(uint32_t(Width - 1), 14).Put(uint32_t(Height - 1), 14).Put(1, 1).Put(0, 3);
    return W;
}

// One group of single-symbol codes: every pixel is (A, R, G, B).
inline void SolidGroup(TBitWriter& W, int A, int R, int G, int B)
{
    SimpleCode(W, G);
    SimpleCode(W, R);
    SimpleCode(W, B);
    SimpleCode(W, A);
    SimpleCode(W, 0);
}

// A VP8L payload of one colour: no transform, no cache, no entropy image.
inline std::vector<uint8_t> SolidVP8L(int W, int H, int A, int R, int G, int B)
{
    TBitWriter Bits = VP8LHeader(W, H);
    Bits.Put(0, 1).Put(0, 1).Put(0, 1);
    SolidGroup(Bits, A, R, G, B);
    return Bits.Bytes;
}

} // namespace lantra::test
