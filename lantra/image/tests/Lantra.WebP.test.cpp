// WebP container, lossless bitstream and alpha planes on hand-made streams.

#include "Rtl.ByteReader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Lantra.WebP.Alpha.h"
#include "Lantra.WebP.Decoder.h"
#include "Lantra.WebP.Lossless.h"
#include "WebPBuilder.h"

using namespace lantra;
using namespace lantra::test;

namespace {

std::vector<uint8_t> Riff(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& Chunks)
{
    std::vector<uint8_t> Body = {'W', 'E', 'B', 'P'};
    for (const auto& [Code, Payload] : Chunks) {
        Body.insert(Body.end(), Code.begin(), Code.end());
        const uint32_t N = uint32_t(Payload.size());
        for (int i = 0; i < 4; ++i) Body.push_back(uint8_t(N >> (8 * i)));
        Body.insert(Body.end(), Payload.begin(), Payload.end());
        if (N & 1) Body.push_back(0);
    }
    std::vector<uint8_t> File;
    platform::TByteWriter(File).WriteBytes(std::string_view("RIFF")).WriteU32Le(0).WriteBytes(Body);
    return File;
}

struct TDecoded {
    int32_t Width = 0, Height = 0;
    std::vector<uint8_t> Pixels;
    bool Ok = false;
};

TDecoded Decode(const std::vector<uint8_t>& File, TWebPPixelLayout Layout = wplRgba)
{
    TDecoded D;
    uint8_t* P = DecodeWebPPixels(File.data(), File.size(), Layout, D.Width, D.Height);
    if (P) {
        D.Ok = true;
        D.Pixels.assign(P, P + size_t(D.Width) * D.Height * (Layout >= wplRgb ? 3 : 4));
        std::free(P);
    }
    return D;
}

} // namespace

TEST(TWebPContainer, RejectsShortAndForeignData)
{
    const std::vector<uint8_t> Empty = {'R', 'I', 'F', 'F', 9, 9, 9, 9, 'W', 'E', 'B', 'P'};
    EXPECT_FALSE(Decode(Empty).Ok);
    EXPECT_FALSE(Decode(std::vector<uint8_t>(Empty.begin(), Empty.end() - 1)).Ok);
    // Only animation chunks: no picture at the top level.
    EXPECT_FALSE(Decode(Riff({{"VP8X", std::vector<uint8_t>(10, 0)},
                              {"ANIM", std::vector<uint8_t>(6, 0)},
                              {"ANMF", std::vector<uint8_t>(40, 0)}}))
                     .Ok);
}

TEST(TWebPContainer, LayoutsAndChunkChoice)
{
    // A "VP8 " chunk before the VP8L chunk: the lossless one is taken.
    std::vector<uint8_t> File =
        Riff({{"VP8 ", std::vector<uint8_t>(12, 0)}, {"VP8L", SolidVP8L(3, 2, 200, 10, 20, 30)}});
    File[4] = 0xEE; // a RIFF size that disagrees changes nothing
    const struct {
        TWebPPixelLayout Layout;
        std::vector<uint8_t> Pixel;
    } Cases[] = {{wplRgba, {10, 20, 30, 200}},
                 {wplArgb, {200, 10, 20, 30}},
                 {wplBgra, {30, 20, 10, 200}},
                 {wplRgb, {10, 20, 30}},
                 {wplBgr, {30, 20, 10}}};
    for (const auto& C : Cases) {
        const TDecoded D = Decode(File, C.Layout);
        ASSERT_TRUE(D.Ok) << int(C.Layout);
        EXPECT_EQ(D.Width, 3);
        EXPECT_EQ(D.Height, 2);
        EXPECT_EQ(std::vector<uint8_t>(D.Pixels.end() - long(C.Pixel.size()), D.Pixels.end()), C.Pixel)
            << int(C.Layout);
    }
    // A chunk whose size runs past the end hides the picture behind it.
    std::vector<uint8_t> Hidden = Riff({{"JUNK", {1, 2}}, {"VP8L", SolidVP8L(1, 1, 1, 2, 3, 4)}});
    Hidden[16] = 0xFF;
    EXPECT_FALSE(Decode(Hidden).Ok);
    EXPECT_EQ(Decode(Hidden).Width, 0);
}

TEST(TWebPLossless, PrefixCodesAndLimits)
{
    // Code lengths 1, 1, 2 over-subscribe the code; 1, 2 is incomplete and accepted.
    auto Lengths = [](std::vector<int> L) {
        TBitWriter W = VP8LHeader(1, 1);
        W.Put(0, 1).Put(0, 1).Put(0, 1);
        // Normal code for green: code-length code where symbols 1 and 2 have length 1.
        W.Put(0, 1).Put(0, 4); // 4 code-length-code lengths: 17, 18, 0, 1
        W.Put(0, 3).Put(0, 3).Put(1, 3).Put(1, 3); // lengths 0 and 1 get 1 bit each
        W.Put(0, 1); // all 280 lengths
        for (size_t s = 0; s < 280; ++s) W.Put(s < L.size() ? uint32_t(L[s]) : 0, 1);
        SimpleCode(W, 0), SimpleCode(W, 0), SimpleCode(W, 0), SimpleCode(W, 0);
        return W.Bytes;
    };
    // With code lengths limited to 0 or 1, three symbols of length 1 over-subscribe.
    EXPECT_FALSE(Decode(Riff({{"VP8L", Lengths({1, 1, 1})}})).Ok);
    EXPECT_TRUE(Decode(Riff({{"VP8L", Lengths({1, 1})}})).Ok);
    EXPECT_TRUE(Decode(Riff({{"VP8L", Lengths({0, 1})}})).Ok); // single used symbol
    // Cache bits 0 and 12 fail; a simple code naming symbol 41 for distances fails.
    for (int CacheBits : {0, 12}) {
        TBitWriter W = VP8LHeader(1, 1);
        W.Put(0, 1).Put(1, 1).Put(uint32_t(CacheBits), 4);
        EXPECT_FALSE(Decode(Riff({{"VP8L", W.Bytes}})).Ok) << CacheBits;
    }
    {
        TBitWriter W = VP8LHeader(1, 1);
        W.Put(0, 3);
        SimpleCode(W, 0), SimpleCode(W, 0), SimpleCode(W, 0), SimpleCode(W, 0), SimpleCode(W, 41);
        EXPECT_FALSE(Decode(Riff({{"VP8L", W.Bytes}})).Ok);
    }
    // Five transforms fail; two subtract-green transforms are both undone.
    {
        TBitWriter W = VP8LHeader(1, 1);
        for (int i = 0; i < 5; ++i) W.Put(1, 1).Put(2, 2);
        W.Put(0, 1).Put(0, 1).Put(0, 1);
        SolidGroup(W, 255, 1, 2, 3);
        EXPECT_FALSE(Decode(Riff({{"VP8L", W.Bytes}})).Ok);
        TBitWriter Two = VP8LHeader(1, 1);
        Two.Put(1, 1).Put(2, 2).Put(1, 1).Put(2, 2).Put(0, 1).Put(0, 1).Put(0, 1);
        SolidGroup(Two, 255, 1, 10, 3);
        const TDecoded D = Decode(Riff({{"VP8L", Two.Bytes}}));
        ASSERT_TRUE(D.Ok);
        EXPECT_EQ(D.Pixels, (std::vector<uint8_t>{21, 10, 23, 255}));
    }
    // 16384 × 4097 pixels fail the 64 Mi pixel limit before anything that size is taken.
    EXPECT_FALSE(Decode(Riff({{"VP8L", SolidVP8L(16384, 4097, 255, 0, 0, 0)}})).Ok);
}

TEST(TWebPLossless, BackwardReferences)
{
    // Distance code 1 maps to (0, 1) in the distance map: one row up, the pixel before on a
    // one-pixel-wide image.
    auto Build = [](int Height, bool FirstIsCopy, int Copies) {
        TBitWriter W = VP8LHeader(1, Height);
        W.Put(0, 1).Put(0, 1).Put(0, 1);
        W.Put(0, 1).Put(0, 4).Put(0, 3).Put(0, 3).Put(1, 3).Put(1, 3);
        W.Put(0, 1);
        for (int s = 0; s < 280; ++s) W.Put(s == 7 || s == 259 ? 1 : 0, 1); // 259: length prefix 3 = 4
        SimpleCode(W, 5), SimpleCode(W, 6), SimpleCode(W, 255), SimpleCode(W, 0);
        // Literal 7 = code 0, prefix 259 = code 1. Each copy repeats 4 pixels at distance 1.
        if (!FirstIsCopy) W.Put(0, 1);
        for (int i = 0; i < Copies; ++i) W.Put(1, 1);
        return W.Bytes;
    };
    const TDecoded D = Decode(Riff({{"VP8L", Build(9, false, 2)}}));
    ASSERT_TRUE(D.Ok);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(D.Pixels[size_t(i) * 4 + 1], 7) << i;
    EXPECT_FALSE(Decode(Riff({{"VP8L", Build(9, true, 2)}})).Ok); // copy at the first pixel
    EXPECT_FALSE(Decode(Riff({{"VP8L", Build(4, false, 1)}})).Ok); // copy runs past the last pixel
}

TEST(TWebPLossless, TruncationAtEveryByteFails)
{
    TBitWriter W = VP8LHeader(5, 3);
    W.Put(0, 1).Put(0, 1).Put(0, 1);
    // Green as an 8-bit two-symbol code so that every pixel costs a bit.
    W.Put(1, 1).Put(1, 1).Put(1, 1).Put(40, 8).Put(90, 8);
    SimpleCode(W, 1), SimpleCode(W, 2), SimpleCode(W, 3), SimpleCode(W, 0);
    for (int i = 0; i < 15; ++i) W.Put(uint32_t(i & 1), 1);
    const std::vector<uint8_t> Full = W.Bytes;
    EXPECT_TRUE(Decode(Riff({{"VP8L", Full}})).Ok);
    for (size_t n = 0; n < Full.size(); ++n)
        EXPECT_FALSE(Decode(Riff({{"VP8L", std::vector<uint8_t>(Full.begin(), Full.begin() + long(n))}})).Ok) << n;
}

TEST(TWebPAlpha, RawPlanesAndFilters)
{
    const int32_t W = 3, H = 2;
    const std::vector<uint8_t> Raw = {0x00, 1, 2, 3, 4, 5, 6};
    std::vector<uint8_t> Plane;
    ASSERT_TRUE(DecodeAlphaPlane(Raw.data(), Raw.size(), W, H, Plane));
    EXPECT_EQ(Plane, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_FALSE(DecodeAlphaPlane(Raw.data(), Raw.size() - 1, W, H, Plane));
    std::vector<uint8_t> Method2 = Raw;
    Method2[0] = 0x02;
    EXPECT_FALSE(DecodeAlphaPlane(Method2.data(), Method2.size(), W, H, Plane));
    // Gradient: row 0 a running sum; later rows: first byte adds the one above, others add
    // left + above - above-left clamped.
    const std::vector<uint8_t> Gradient = {0x0C, 10, 20, 250, 5, 100, 1};
    ASSERT_TRUE(DecodeAlphaPlane(Gradient.data(), Gradient.size(), W, H, Plane));
    const uint8_t Row0[3] = {10, 30, uint8_t(280)};
    const uint8_t L1 = uint8_t(10 + 5);
    const int G1 = std::clamp(int(L1) + Row0[1] - Row0[0], 0, 255);
    const uint8_t M1 = uint8_t(G1 + 100);
    const int G2 = std::clamp(int(M1) + Row0[2] - Row0[1], 0, 255);
    EXPECT_EQ(Plane, (std::vector<uint8_t>{Row0[0], Row0[1], Row0[2], L1, M1, uint8_t(G2 + 1)}));
    // Horizontal and vertical.
    const std::vector<uint8_t> Horizontal = {0x04, 1, 1, 1, 2, 2, 2};
    ASSERT_TRUE(DecodeAlphaPlane(Horizontal.data(), Horizontal.size(), W, H, Plane));
    EXPECT_EQ(Plane, (std::vector<uint8_t>{1, 2, 3, 3, 5, 7}));
    const std::vector<uint8_t> Vertical = {0x08, 1, 1, 1, 2, 2, 2};
    ASSERT_TRUE(DecodeAlphaPlane(Vertical.data(), Vertical.size(), W, H, Plane));
    EXPECT_EQ(Plane, (std::vector<uint8_t>{1, 2, 3, 3, 4, 5}));
}

TEST(TWebPAlpha, LosslessPlaneIsTheGreenChannel)
{
    // Pre-processing bits change nothing: 0x31 decodes like 0x01.
    for (uint8_t HeaderByte : {uint8_t(0x01), uint8_t(0x31)}) {
        const std::vector<uint8_t> Stream = SolidVP8L(4, 2, 255, 9, 77, 9);
        std::vector<uint8_t> Payload = {HeaderByte};
        Payload.insert(Payload.end(), Stream.begin() + 5, Stream.end());
        std::vector<uint8_t> Plane;
        ASSERT_TRUE(DecodeAlphaPlane(Payload.data(), Payload.size(), 4, 2, Plane));
        EXPECT_EQ(Plane, std::vector<uint8_t>(8, 77));
    }
}

TEST(TWebPLossless, PackedPicturesAreHeldToThePixelLimitUnpacked)
{
    // Two colours pack eight pixels per stored pixel: 16384 × 8192 is stored as 2048 × 8192, but
    // the picture itself would hold 128 Mi pixels.
    TBitWriter W = VP8LHeader(16384, 8192);
    W.Put(1, 1).Put(3, 2).Put(1, 8); // colour indexing, 2 colours
    W.Put(0, 1); // the table's stream: no cache
    SolidGroup(W, 255, 0, 0, 0);
    W.Put(0, 1).Put(0, 1).Put(0, 1);
    SolidGroup(W, 255, 0, 0, 0);
    EXPECT_FALSE(Decode(Riff({{"VP8L", W.Bytes}})).Ok);
}
