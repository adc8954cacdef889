// Sniffers, the still-image entry points and zlib inflation.

#include "Rtl.ByteReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <zlib.h>

#include "Lantra.Encoding.h"
#include "Lantra.Images.h"
#include "WebPBuilder.h"

using namespace lantra;

namespace {

// The stream is emptied before writing, so one S can serve several cases in a test. Position
// places the read pointer after the write, which lets a test start a sniffer at a file's first
// byte behind a prefix, or start a loader in the middle of a file.
void Fill(platform::TMemoryStream& S, const std::vector<uint8_t>& Bytes, int64_t Position = 0)
{
    S.Clear();
    S.Write(Bytes.data(), Bytes.size());
    S.SetPosition(Position);
}

// The zeros cover the payload and the four CRC bytes, so PngChunk("tEXt", 3) is 4 + 4 + 3 + 4 = 15
// bytes. The CRC is not computed, so these chunks suit code that walks chunk headers, not a
// decoder that checks CRCs. Type must have at least four characters.
std::vector<uint8_t> PngChunk(const char* Type, uint32_t Length)
{
    std::vector<uint8_t> C;
    platform::TByteWriter(C).WriteU32Be(Length).WriteBytes(std::string_view(Type, 4)).WriteZeros(size_t(Length) + 4);
    return C;
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& Raw)
{
    // compressBound gives the worst-case size; compress then overwrites N with the size really
    // used, and the resize drops the unused tail.
    uLongf N = compressBound(uLong(Raw.size()));
    std::vector<uint8_t> Out(N);
    compress(Out.data(), &N, Raw.data(), uLong(Raw.size()));
    Out.resize(N);
    return Out;
}

// A 1 × 1 lossless WebP with straight BGRA (b, g, r, a).
std::vector<uint8_t> OnePixelWebP(uint8_t B, uint8_t G, uint8_t R, uint8_t A)
{
    // SolidVP8L takes alpha first and then R, G, B, the reverse of this helper's parameters.
    const std::vector<uint8_t> Bits = lantra::test::SolidVP8L(1, 1, A, R, G, B);
    // The RIFF size stays 0 and the chunk size is written into a single byte, so the VP8L payload
    // must stay below 256 bytes.
    std::vector<uint8_t> File = {
        'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'L', uint8_t(Bits.size()), 0, 0, 0};
    File.insert(File.end(), Bits.begin(), Bits.end());
    // RIFF chunks are padded to an even length, and the padding byte is not counted in the chunk
    // size.
    if (Bits.size() & 1) File.push_back(0);
    return File;
}

} // namespace

TEST(TImageSniffers, AnswerAndKeepThePosition)
{
    platform::TMemoryStream S;
    const uint8_t Sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    auto Png = [&](int ChunksBefore) {
        std::vector<uint8_t> B(Sig, Sig + 8);
        for (int i = 0; i < ChunksBefore; ++i) {
            const auto C = PngChunk("tEXt", 3);
            B.insert(B.end(), C.begin(), C.end());
        }
        const auto A = PngChunk("acTL", 8);
        B.insert(B.end(), A.begin(), A.end());
        return B;
    };
    std::vector<uint8_t> Bytes = {'x', 'x'};
    // Here acTL is chunk number 32 and must still be found. The two 'x' bytes put the signature at
    // offset 2, so the sniffer has to read from the current position and then restore it.
    const auto P31 = Png(31);
    Bytes.insert(Bytes.end(), P31.begin(), P31.end());
    Fill(S, Bytes, 2);
    EXPECT_TRUE(IsAnimatedPng(&S));
    EXPECT_EQ(S.Position(), 2);
    Fill(S, Png(32));
    EXPECT_FALSE(IsAnimatedPng(&S)); // acTL after 32 other chunks
    EXPECT_EQ(S.Position(), 0);
    std::vector<uint8_t> Plain(Sig, Sig + 8);
    // Image data with no acTL before it marks a still PNG.
    const auto Idat = PngChunk("IDAT", 2);
    Plain.insert(Plain.end(), Idat.begin(), Idat.end());
    Fill(S, Plain);
    EXPECT_FALSE(IsAnimatedPng(&S));

    Fill(S, {'G', 'I', 'F', '8', '9', 'a'});
    EXPECT_TRUE(IsGifStream(&S));
    Fill(S, {'G', 'I', 'F', '8', '9'});
    EXPECT_FALSE(IsGifStream(&S));
    EXPECT_FALSE(IsGifStream(nullptr));

    // The flags byte of the VP8X chunk is at offset 20, and 0x02 is its animation bit. The data
    // stops four bytes into a payload declared as ten, so the sniffer must settle for the flags.
    // Below, 0x10 is the alpha bit, which must not count as animation.
    std::vector<uint8_t> Webp = {'R', 'I', 'F', 'F', 0,  0, 0, 0, 'W', 'E', 'B', 'P',
                                 'V', 'P', '8', 'X', 10, 0, 0, 0, 2,   0,   0,   0};
    Fill(S, Webp);
    EXPECT_TRUE(IsAnimatedWebP(&S));
    Webp[20] = 0x10;
    Fill(S, Webp);
    EXPECT_FALSE(IsAnimatedWebP(&S));
    EXPECT_EQ(S.Position(), 0);
}

TEST(TImageEntryPoints, StillWebPIsPremultipliedToTheNearest)
{
    // 201 × 128 / 255 = 100.9, 101 × 128 / 255 = 50.7 and 51 × 128 / 255 = 25.6, so rounding to
    // the nearest gives 101, 51, 26 where rounding down would give 100, 50, 25.
    const std::vector<uint8_t> File = OnePixelWebP(201, 101, 51, 128);
    int32_t W, H;
    uint8_t* Pixels;
    ASSERT_TRUE(DecodeWebP(File.data(), uint32_t(File.size()), W, H, Pixels));
    EXPECT_EQ(std::vector<uint8_t>(Pixels, Pixels + 4), (std::vector<uint8_t>{101, 51, 26, 128}));
    FreeWebPPixels(Pixels);
    FreeWebPPixels(nullptr);
    EXPECT_FALSE(DecodeWebP(File.data(), 0, W, H, Pixels));

    platform::TMemoryStream S;
    // The file begins at offset 0 but the stream stands at 5, so the load succeeds only if it goes
    // back to the start, unlike the sniffers above.
    Fill(S, File, 5);
    int32_t Stride;
    ASSERT_TRUE(LoadImagePixels(&S, Pixels, W, H, Stride));
    EXPECT_EQ(Stride, 4);
    FreeWebPPixels(Pixels);
    // A RIFF/WEBP file the WebP decoder rejects goes on to the platform readers, which refuse it.
    std::vector<uint8_t> Broken = File;
    // Fourteen bytes keep the RIFF and WEBP marks but cut the first chunk's header short.
    Broken.resize(14);
    Fill(S, Broken);
    EXPECT_FALSE(LoadImagePixels(&S, Pixels, W, H, Stride));
    EXPECT_EQ(Pixels, nullptr);
    Fill(S, {});
    EXPECT_FALSE(LoadImagePixels(&S, Pixels, W, H, Stride));

    // With these arguments the products round down: 201 gives 100 here, not the 101 of the WebP
    // path. A pixel with alpha 0 loses its colour.
    std::vector<uint8_t> P = {200, 100, 50, 128, 201, 101, 51, 128, 9, 9, 9, 0};
    PremultiplyBgra(P.data(), 3, true);
    EXPECT_EQ(P, (std::vector<uint8_t>{100, 50, 25, 128, 100, 50, 25, 128, 0, 0, 0, 0}));
}

TEST(TInflateZlib, ExpectedAndOpenEndedSizes)
{
    std::vector<uint8_t> Out;
    const std::vector<uint8_t> Z99 = Deflate(std::vector<uint8_t>(99, 7));
    // A positive size is a minimum: 99 bytes cannot fill 100, so the call fails and leaves Out
    // empty. With 0 or -1 the output grows to whatever the stream holds.
    EXPECT_FALSE(InflateZlib(Z99, Out, 100));
    EXPECT_TRUE(Out.empty());
    ASSERT_TRUE(InflateZlib(Z99, Out, 50)); // more than expected is ignored
    EXPECT_EQ(Out.size(), 50u);
    const std::vector<uint8_t> Z64k = Deflate(std::vector<uint8_t>(65536, 1));
    ASSERT_TRUE(InflateZlib(Z64k, Out, 0));
    EXPECT_EQ(Out.size(), 65536u);
    const std::vector<uint8_t> Z1m = Deflate(std::vector<uint8_t>(1000000, 2));
    ASSERT_TRUE(InflateZlib(Z1m, Out, -1));
    EXPECT_EQ(Out.size(), 1000000u);
    EXPECT_FALSE(InflateZlib({}, Out, 0));
    std::vector<uint8_t> Corrupt = Z99;
    // Byte 3 lies behind the two-byte zlib header, so the header check passes and the failure must
    // come from the compressed data.
    Corrupt[3] ^= 0xFF;
    EXPECT_FALSE(InflateZlib(Corrupt, Out, 0));
    EXPECT_TRUE(Out.empty());
    const std::vector<uint8_t> Raw = {1, 2, 3}; // no zlib header
    EXPECT_FALSE(InflateZlib(Raw, Out, 0));
}

TEST(TImageEntryPoints, OtherStillFormatsGoToThePlatformReaders)
{
    // A 2 × 1 RGBA PNG: (red 50, green 100, blue 200, alpha 128) and opaque white.
    std::vector<uint8_t> Png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // Unlike PngChunk, this writes a real CRC, because a full decoder reads the result. The CRC
    // covers the type and the data but not the length.
    auto Chunk = [&](const char* Type, const std::vector<uint8_t>& Data) {
        const uint32_t N = uint32_t(Data.size());
        Png.insert(Png.end(), {uint8_t(N >> 24), uint8_t(N >> 16), uint8_t(N >> 8), uint8_t(N)});
        std::vector<uint8_t> Body(Type, Type + 4);
        Body.insert(Body.end(), Data.begin(), Data.end());
        Png.insert(Png.end(), Body.begin(), Body.end());
        const uint32_t Crc = uint32_t(crc32(0, Body.data(), uInt(Body.size())));
        Png.insert(Png.end(), {uint8_t(Crc >> 24), uint8_t(Crc >> 16), uint8_t(Crc >> 8), uint8_t(Crc)});
    };
    Chunk("IHDR", {0, 0, 0, 2, 0, 0, 0, 1, 8, 6, 0, 0, 0});
    // The leading 0 is the row's filter type, none; the two RGBA pixels follow.
    Chunk("IDAT", Deflate({0, 50, 100, 200, 128, 255, 255, 255, 255}));
    Chunk("IEND", {});
    platform::TMemoryStream S;
    Fill(S, Png);
    uint8_t* Pixels = nullptr;
    int32_t W, H, Stride;
    const bool Ok = LoadImagePixels(&S, Pixels, W, H, Stride);
#ifdef _WIN32
    ASSERT_TRUE(Ok);
    EXPECT_EQ(W, 2);
    EXPECT_EQ(Stride, 8);
    // The first pixel comes back as premultiplied BGRA: 200, 100 and 50 at alpha 128 give 100.4,
    // 50.2 and 25.1, so rounding down and rounding to the nearest agree here.
    EXPECT_EQ(std::vector<uint8_t>(Pixels, Pixels + 8), (std::vector<uint8_t>{100, 50, 25, 128, 255, 255, 255, 255}));
    FreeWebPPixels(Pixels);
#else
    // The host build has no system codecs: still images other than WebP are refused, cleanly.
    EXPECT_FALSE(Ok);
    EXPECT_EQ(Pixels, nullptr);
#endif
}
