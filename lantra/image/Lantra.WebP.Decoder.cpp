/*
 * Turns a still WebP file held in memory into one heap buffer of pixels. ParseWebPContainer checks
 * the RIFF header and uses FindWebPChunk to locate the bitstream; DecodeWebPPixels then sends it
 * to the lossless or the lossy decoder. Lossless pixels arrive as ARGB words and are reordered
 * here, while the lossy decoder is given the layout and its alpha bytes are filled in afterwards
 * from a separate ALPH chunk. Chunk payload pointers lead into the caller's data, so that must
 * outlive them.
 */
#include "Lantra.WebP.Decoder.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Lantra.WebP.Alpha.h"
#include "Lantra.WebP.Lossless.h"
#include "Lantra.WebP.Lossy.h"
#include "Rtl.ByteReader.h"

namespace lantra {

bool FindWebPChunk(const uint8_t* Start, uint64_t Remaining, uint32_t Wanted, TWebPChunk& Chunk)
{
    platform::TByteReader R(Start, size_t(Remaining));
    while (R.Remaining() >= 8) {
        const uint32_t Code = R.ReadU32Le();
        const uint32_t Size = R.ReadU32Le();
        if (Code == Wanted) {
            // The wanted chunk needs only its payload, not its pad byte, so a file cut just before
            // the last pad still decodes.
            if (Size > R.Remaining()) return false;
            Chunk.Code = Code;
            Chunk.Size = Size;
            Chunk.Payload = Start + R.Position();
            return true;
        }
        // The pad rounding is done in 32 bits as stored; a wrapped size ends the walk.
        const uint32_t Padded = Size + (Size & 1);
        if (Padded < Size || Padded > R.Remaining()) return false;
        R.Skip(Padded);
    }
    return false;
}

bool ParseWebPContainer(const uint8_t* Data, uint64_t Length, TWebPContainer& Container)
{
    Container = {};
    if (!Data || Length < 12) return false;
    platform::TByteReader R(Data, size_t(Length));
    const uint32_t Riff = R.ReadU32Le();
    // The stored RIFF size is skipped; the limits come from Length alone.
    R.Skip(4);
    if (Riff != FourCC("RIFF") || R.ReadU32Le() != FourCC("WEBP")) return false;
    const uint8_t* Body = Data + 12;
    const uint64_t BodySize = Length - 12;
    TWebPChunk Chunk;
    // The alpha flag is taken only from a VP8X chunk long enough to hold its 10 bytes; a file
    // without one keeps HasAlpha false.
    if (FindWebPChunk(Body, BodySize, FourCC("VP8X"), Chunk) && Chunk.Size >= 10)
        Container.HasAlpha = (Chunk.Payload[0] & 0x10) != 0;
    // VP8L is looked for first, so it wins if both kinds are present.
    if (FindWebPChunk(Body, BodySize, FourCC("VP8L"), Chunk)) {
        Container.Lossless = true;
    } else if (!FindWebPChunk(Body, BodySize, FourCC("VP8 "), Chunk)) {
        return false;
    }
    Container.Bitstream = Chunk.Payload;
    Container.BitstreamSize = Chunk.Size;
    return true;
}

uint8_t* DecodeWebPPixels(const uint8_t* Data, uint64_t Length, TWebPPixelLayout Layout, int32_t& Width,
                          int32_t& Height)
{
    Width = Height = 0;
    if (Layout > wplBgr) return nullptr;
    TWebPContainer C;
    if (!ParseWebPContainer(Data, Length, C)) return nullptr;
    if (C.Lossless) {
        std::vector<uint32_t> Argb;
        // Kept in locals so that Width and Height stay 0 when the lossless decode or the
        // allocation fails.
        int32_t W, H;
        if (!DecodeVP8LImage(C.Bitstream, C.BitstreamSize, Argb, W, H)) return nullptr;
        const size_t Count = size_t(W) * size_t(H);
        // wplRgb and wplBgr are the last two values, so one comparison separates three-byte from
        // four-byte layouts.
        const size_t Bpp = Layout >= wplRgb ? 3 : 4;
        uint8_t* Out = static_cast<uint8_t*>(std::malloc(Count * Bpp));
        if (!Out) return nullptr;
        // Whole loops per layout, so each becomes a few shuffles.
        const uint32_t* S = Argb.data();
        uint8_t* D = Out;
        switch (Layout) {
        case wplRgba:
            for (size_t i = 0; i < Count; ++i, D += 4)
                D[0] = uint8_t(S[i] >> 16), D[1] = uint8_t(S[i] >> 8), D[2] = uint8_t(S[i]), D[3] = uint8_t(S[i] >> 24);
            break;
        case wplArgb:
            for (size_t i = 0; i < Count; ++i, D += 4)
                D[0] = uint8_t(S[i] >> 24), D[1] = uint8_t(S[i] >> 16), D[2] = uint8_t(S[i] >> 8), D[3] = uint8_t(S[i]);
            break;
        case wplBgra:
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(Out, S, Count * 4); // an ARGB value is stored as B, G, R, A
                break;
            }
            for (size_t i = 0; i < Count; ++i, D += 4)
                D[0] = uint8_t(S[i]), D[1] = uint8_t(S[i] >> 8), D[2] = uint8_t(S[i] >> 16), D[3] = uint8_t(S[i] >> 24);
            break;
        case wplRgb:
            for (size_t i = 0; i < Count; ++i, D += 3)
                D[0] = uint8_t(S[i] >> 16), D[1] = uint8_t(S[i] >> 8), D[2] = uint8_t(S[i]);
            break;
        default:
            for (size_t i = 0; i < Count; ++i, D += 3)
                D[0] = uint8_t(S[i]), D[1] = uint8_t(S[i] >> 8), D[2] = uint8_t(S[i] >> 16);
            break;
        }
        Width = W;
        Height = H;
        return Out;
    }
    uint8_t* Out = DecodeVP8Image(C.Bitstream, C.BitstreamSize, Layout, Width, Height);
    if (!Out) return nullptr;
    TWebPChunk Alph;
    if (C.HasAlpha && Layout <= wplBgra && Length > 12 && FindWebPChunk(Data + 12, Length - 12, FourCC("ALPH"), Alph)) {
        std::vector<uint8_t> Plane;
        // An unusable alpha plane does not fail the picture: the alpha bytes stay as the lossy
        // decoder left them.
        if (DecodeAlphaPlane(Alph.Payload, Alph.Size, Width, Height, Plane)) {
            // Alpha comes first in ARGB and last in RGBA and BGRA; in BGRA, pixel 2 takes it at
            // byte 2 * 4 + 3 = 11.
            const size_t At = Layout == wplArgb ? 0 : 3;
            for (size_t i = 0; i < Plane.size(); ++i) Out[i * 4 + At] = Plane[i];
        }
    }
    return Out;
}

uint8_t* DecodeWebPPixelsBgra(const uint8_t* Data, uint64_t Length, int32_t& Width, int32_t& Height)
{
    return DecodeWebPPixels(Data, Length, wplBgra, Width, Height);
}

} // namespace lantra
