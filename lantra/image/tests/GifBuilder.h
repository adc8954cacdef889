/*
 * Appends GIF blocks to one growing byte vector in call order, so the constructor writes the
 * header first and Finish adds the trailer last. Control applies to the image after it and so is
 * called just before Image. Image encodes its indices with LzwLiterals and cuts the result into
 * sub-blocks. Arguments go in unchecked, which lets a test write streams a decoder must refuse.
 */
#pragma once
// Hand-made GIF streams for the decoder tests: literal-only LZW that mirrors the decoder's code widths.

#include <cstdint>
#include <string>
#include <vector>

namespace lantra::test {

// Indices must be below 1 << MinCodeSize: at size 2, a 4 would read as the clear code and a 5 as
// the end code.
inline std::vector<uint8_t> LzwLiterals(const std::vector<uint8_t>& Indices, int MinCodeSize, bool WithEnd = true)
{
    std::vector<uint8_t> Out;
    uint32_t Acc = 0;
    int Bits = 0, Width = MinCodeSize + 1, Next = (1 << MinCodeSize) + 2;
    auto Put = [&](uint32_t Code) {
        Acc |= Code << Bits;
        Bits += Width;
        while (Bits >= 8) {
            Out.push_back(uint8_t(Acc));
            Acc >>= 8;
            Bits -= 8;
        }
    };
    const uint32_t Clear = 1u << MinCodeSize;
    Put(Clear);
    bool First = true;
    for (uint8_t I : Indices) {
        // Restarts before the table outgrows 12-bit codes. The clear code still goes out at the
        // old width, so the reset follows it.
        if (Next >= 4095) {
            Put(Clear);
            Width = MinCodeSize + 1;
            Next = int(Clear) + 2;
            First = true;
        }
        Put(I);
        // The first literal after a clear adds no table entry. At size 2, Next starts at 6 and the
        // third literal brings it to 8, so the fourth takes 4 bits instead of 3.
        if (!First) {
            ++Next;
            if (Next == (1 << Width) && Width < 12) ++Width;
        }
        First = false;
    }
    if (WithEnd) Put(Clear + 1);
    if (Bits) Out.push_back(uint8_t(Acc));
    return Out;
}

struct TGifBuilder {
    std::vector<uint8_t> Bytes;
    void U16(uint32_t V)
    {
        Bytes.push_back(uint8_t(V));
        Bytes.push_back(uint8_t(V >> 8));
    }
    // Screen with a global table of 4 colours: black, red, green, blue.
    TGifBuilder(int Width, int Height, bool GlobalTable = true)
    {
        Bytes = {'G', 'I', 'F', '8', '9', 'a'};
        U16(uint32_t(Width));
        U16(uint32_t(Height));
        Bytes.push_back(GlobalTable ? 0x81 : 0x00);
        Bytes.push_back(0);
        Bytes.push_back(0);
        if (GlobalTable) Bytes.insert(Bytes.end(), {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255});
    }
    void Control(int Disposal, int DelayCs, int Transparent = -1)
    {
        Bytes.insert(Bytes.end(), {0x21, 0xF9, 4, uint8_t((Disposal << 2) | (Transparent >= 0 ? 1 : 0))});
        U16(uint32_t(DelayCs));
        Bytes.push_back(uint8_t(Transparent >= 0 ? Transparent : 0));
        Bytes.push_back(0);
    }
    void Loop(int Count)
    {
        Bytes.insert(Bytes.end(), {0x21, 0xFF, 11});
        const std::string Id = "NETSCAPE2.0";
        Bytes.insert(Bytes.end(), Id.begin(), Id.end());
        Bytes.insert(Bytes.end(), {3, 1});
        U16(uint32_t(Count));
        Bytes.push_back(0);
    }
    void Image(int Left, int Top, int Width, int Height, const std::vector<uint8_t>& Indices, int MinCodeSize = 2,
               bool Interlaced = false, const std::vector<uint8_t>& LocalTable = {}, bool WithEnd = true)
    {
        Bytes.push_back(0x2C);
        U16(uint32_t(Left));
        U16(uint32_t(Top));
        U16(uint32_t(Width));
        U16(uint32_t(Height));
        uint8_t Packed = Interlaced ? 0x40 : 0;
        if (!LocalTable.empty()) {
            // Smallest size field whose 2 << Bits colours hold the table: 6 bytes give 0, 12 give
            // 1. Nothing is padded, so the table must fill that size exactly.
            int Bits = 0;
            while ((size_t(2) << Bits) * 3 < LocalTable.size()) ++Bits;
            Packed |= uint8_t(0x80 | Bits);
        }
        Bytes.push_back(Packed);
        Bytes.insert(Bytes.end(), LocalTable.begin(), LocalTable.end());
        Bytes.push_back(uint8_t(MinCodeSize));
        // A code size outside 2 to 8 is stored as given, but the data is coded with 2.
        const std::vector<uint8_t> Data =
            LzwLiterals(Indices, MinCodeSize < 2 || MinCodeSize > 8 ? 2 : MinCodeSize, WithEnd);
        // A length byte holds at most 255, so 300 bytes become blocks of 255 and 45; the zero
        // length afterwards ends the data.
        for (size_t i = 0; i < Data.size(); i += 255) {
            const size_t N = std::min<size_t>(255, Data.size() - i);
            Bytes.push_back(uint8_t(N));
            Bytes.insert(Bytes.end(), Data.begin() + long(i), Data.begin() + long(i + N));
        }
        Bytes.push_back(0);
    }
    std::vector<uint8_t> Finish()
    {
        Bytes.push_back(0x3B);
        return Bytes;
    }
};

} // namespace lantra::test
