// GIF, APNG and animated WebP decoding on hand-made files, and the frame-buffer routines.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "GifBuilder.h"
#include "WebPBuilder.h"
#include "Lantra.AnimFrames.h"
#include "Lantra.ApngDecode.h"
#include "Lantra.GifDecode.h"
#include "Lantra.WebP.Anim.h"
#include "Testkit.Heap.h"

using namespace lantra;
using lantra::test::TGifBuilder;

namespace {

platform::TMemoryStream* Stream(const std::vector<uint8_t>& Bytes)
{
    static platform::TMemoryStream S;
    S.Clear();
    S.Write(Bytes.data(), Bytes.size());
    S.SetPosition(0);
    return &S;
}

// BGRA of pixel (x, y) of a frame.
std::vector<uint8_t> Pixel(const TLantraRawAnimation& A, size_t Frame, int X, int Y)
{
    const uint8_t* P = &A.Frames[Frame].Pixels[(size_t(Y) * A.Width + X) * 4];
    return {P[0], P[1], P[2], P[3]};
}

const std::vector<uint8_t> Red = {0, 0, 255, 255}, Green = {0, 255, 0, 255}, Blue = {255, 0, 0, 255},
                           Black = {0, 0, 0, 255}, Clear = {0, 0, 0, 0};

} // namespace

TEST(TGifDecode, DisposalTransparencyAndTiming)
{
    TGifBuilder G(4, 4);
    G.Loop(0);
    G.Image(0, 0, 4, 4, std::vector<uint8_t>(16, 1)); // no control: delay 0, red canvas
    G.Control(2, 5, 0);
    G.Image(1, 1, 2, 2, {2, 0, 0, 2}); // green corners, index 0 transparent; then cleared
    G.Control(3, 1);
    G.Image(0, 0, 1, 1, {3}); // blue, then the canvas before it comes back
    G.Control(0, 0);
    G.Image(3, 3, 1, 1, {0});
    TLantraRawAnimation A;
    ASSERT_TRUE(DecodeGifAnimation(Stream(G.Finish()), A));
    EXPECT_EQ(A.LoopCount, 0);
    ASSERT_EQ(A.Frames.size(), 4u);
    EXPECT_EQ(A.Frames[0].Delay, 0);
    EXPECT_EQ(A.Frames[1].Delay, 50);
    EXPECT_EQ(Pixel(A, 1, 1, 1), Green);
    EXPECT_EQ(Pixel(A, 1, 2, 1), Red); // transparent index shows what was there
    EXPECT_EQ(Pixel(A, 2, 0, 0), Blue);
    EXPECT_EQ(Pixel(A, 2, 1, 1), Clear); // disposal 2 made the rectangle transparent
    EXPECT_EQ(Pixel(A, 3, 0, 0), Red); // disposal 3 restored the canvas before the blue image
    EXPECT_EQ(Pixel(A, 3, 3, 3), Black);
}

TEST(TGifDecode, InterlaceClippingAndLocalTables)
{
    // Ten rows, row r coloured r % 4: decoded in the order 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
    const int Order[10] = {0, 8, 4, 2, 6, 1, 3, 5, 7, 9};
    std::vector<uint8_t> Indices;
    for (int r = 0; r < 10; ++r) Indices.push_back(uint8_t(Order[r] % 4));
    TGifBuilder G(3, 10);
    G.Image(0, 0, 1, 10, Indices, 2, true);
    // Partly outside the screen, with its own table (white, grey).
    G.Image(2, 8, 4, 4, std::vector<uint8_t>(16, 1), 2, false, {255, 255, 255, 128, 128, 128});
    TLantraRawAnimation A;
    ASSERT_TRUE(DecodeGifAnimation(Stream(G.Finish()), A));
    EXPECT_EQ(A.LoopCount, 1);
    ASSERT_EQ(A.Frames.size(), 2u);
    const std::vector<uint8_t> ByIndex[4] = {Black, Red, Green, Blue};
    for (int y = 0; y < 10; ++y) EXPECT_EQ(Pixel(A, 0, 0, y), ByIndex[y % 4]) << y;
    EXPECT_EQ(Pixel(A, 1, 2, 9), (std::vector<uint8_t>{128, 128, 128, 255}));
    EXPECT_EQ(Pixel(A, 1, 1, 9), Clear);
}

TEST(TGifDecode, BrokenImagesEndTheAnimation)
{
    for (int CodeSize : {1, 9}) {
        TGifBuilder G(2, 2);
        G.Image(0, 0, 2, 2, {1, 1, 1, 1});
        G.Image(0, 0, 2, 2, {2, 2, 2, 2}, CodeSize);
        TLantraRawAnimation A;
        ASSERT_TRUE(DecodeGifAnimation(Stream(G.Finish()), A)) << CodeSize;
        EXPECT_EQ(A.Frames.size(), 1u) << CodeSize;
    }
    {
        // Cut off before its end code and before the image is full: the last image is dropped.
        TGifBuilder G(4, 4);
        G.Image(0, 0, 4, 4, std::vector<uint8_t>(16, 1));
        G.Image(0, 0, 4, 4, std::vector<uint8_t>(6, 2), 2, false, {}, false);
        TLantraRawAnimation A;
        ASSERT_TRUE(DecodeGifAnimation(Stream(G.Finish()), A));
        EXPECT_EQ(A.Frames.size(), 1u);
    }
    {
        // An end code before the image is full keeps index 0 for the rest.
        TGifBuilder G(4, 1);
        G.Image(0, 0, 4, 1, {2, 3});
        TLantraRawAnimation A;
        ASSERT_TRUE(DecodeGifAnimation(Stream(G.Finish()), A));
        EXPECT_EQ(Pixel(A, 0, 3, 0), Black);
    }
    {
        // An image wholly right of the screen with disposal 3: restoring its area copies nothing
        // (it once copied a negative width over the heap). Kept as a GIF fuzz seed too.
        TGifBuilder G(6, 2);
        G.Image(0, 0, 6, 2, std::vector<uint8_t>(12, 1));
        G.Control(3, 1);
        G.Image(8192, 0, 2, 2, {2, 2, 2, 2});
        G.Image(0, 0, 1, 1, {3});
        TLantraRawAnimation A;
        ASSERT_TRUE(DecodeGifAnimation(Stream(G.Finish()), A));
        ASSERT_EQ(A.Frames.size(), 3u);
        EXPECT_EQ(A.Frames[1].Pixels, A.Frames[0].Pixels);
        EXPECT_EQ(Pixel(A, 2, 0, 0), Blue);
        EXPECT_EQ(Pixel(A, 2, 5, 1), Red);
    }
    // A code equal to the next free code right after a clear code fails.
    std::vector<uint8_t> Indices(4, 0);
    std::vector<uint8_t> Bad = {0x04 | (6 << 3), 0}; // clear (4), then 6 at width 3
    EXPECT_FALSE(DecodeGifLzw(Bad.data(), Bad.size(), 2, Indices));
    // Screens that cannot be allocated, images over 64 Mi pixels, no palette at all.
    TLantraRawAnimation A;
    EXPECT_FALSE(DecodeGifAnimation(Stream(TGifBuilder(0, 5).Finish()), A));
    TGifBuilder Huge(8, 8);
    Huge.Bytes.insert(Huge.Bytes.end(), {0x2C, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 2, 0});
    EXPECT_FALSE(DecodeGifAnimation(Stream(Huge.Finish()), A));
    TGifBuilder NoPalette(2, 2, false);
    NoPalette.Image(0, 0, 2, 2, {0, 0, 0, 0});
    EXPECT_FALSE(DecodeGifAnimation(Stream(NoPalette.Finish()), A));
    // Truncation at every byte never crashes and never invents frames.
    TGifBuilder Full(5, 3);
    Full.Control(1, 2, 3);
    Full.Image(0, 0, 5, 3, std::vector<uint8_t>(15, 2));
    Full.Image(1, 1, 2, 2, {1, 3, 3, 1});
    const std::vector<uint8_t> Bytes = Full.Finish();
    for (size_t n = 0; n < Bytes.size(); ++n) {
        TLantraRawAnimation T;
        DecodeGifAnimation(Stream(std::vector<uint8_t>(Bytes.begin(), Bytes.begin() + long(n))), T);
        EXPECT_LE(T.Frames.size(), 2u);
    }
}

TEST(TAnimFrames, StoreLimitsAndBlending)
{
    std::vector<uint8_t> Canvas;
    EXPECT_FALSE(AllocFramePixels(Canvas, 0, 1));
    EXPECT_FALSE(AllocFramePixels(Canvas, 8193, 8192));
    ASSERT_TRUE(AllocFramePixels(Canvas, 1, 1));
    std::vector<TLantraRawAnimFrame> Frames;
    for (int i = 0; i < 4096; ++i) ASSERT_TRUE(AddAnimFrame(Canvas, 10, Frames));
    EXPECT_FALSE(AddAnimFrame(Canvas, 10, Frames));
    EXPECT_EQ(Frames.size(), 4096u);
    // Source-over in straight alpha: 50 % red over opaque blue.
    std::vector<uint8_t> Dst = {255, 0, 0, 255};
    BlitFrame(Dst, 1, {0, 0, 255, 128}, 0, 0, 1, 1, true);
    EXPECT_EQ(Dst, (std::vector<uint8_t>{127, 0, 128, 255}));
    // Negative offsets skip leading columns; the copy is clipped to the canvas.
    std::vector<uint8_t> Row(3 * 4, 0);
    BlitFrame(Row, 3, {1, 1, 1, 1, 2, 2, 2, 2}, -1, 0, 2, 1, false);
    EXPECT_EQ(Row[0], 2);
    EXPECT_EQ(Row[4], 0);
    // Rectangles wholly beside the canvas copy, save and clear nothing, on every side.
    struct TOutside {
        int32_t X, Y;
    };
    for (const TOutside& O : {TOutside{8192, 0}, TOutside{3, 0}, TOutside{-5, 0}, TOutside{0, 2}, TOutside{0, -4}}) {
        std::vector<uint8_t> Canvas2(3 * 2 * 4, 7);
        const std::vector<uint8_t> Before = Canvas2, Source(2 * 2 * 4, 9);
        for (const bool Blend : {false, true}) BlitFrame(Canvas2, 3, Source, O.X, O.Y, 2, 2, Blend);
        ClearFrameRect(Canvas2, 3, 2, O.X, O.Y, 2, 2);
        std::vector<uint8_t> Saved;
        SaveFrameRect(Canvas2, 3, O.X, O.Y, 2, 2, Saved);
        EXPECT_EQ(Canvas2, Before) << O.X << "," << O.Y;
        EXPECT_EQ(Saved, std::vector<uint8_t>(2 * 2 * 4, 0)) << O.X << "," << O.Y;
    }
    std::vector<uint8_t> P = {200, 100, 50, 128, 201, 101, 51, 128};
    PremultiplyBgra(P.data(), 2);
    EXPECT_EQ(P, (std::vector<uint8_t>{100, 50, 25, 128, 101, 51, 26, 128}));
    // Every colour under every alpha, nearest and truncated, against the rule written out.
    for (const bool Truncate : {false, true}) {
        std::vector<uint8_t> All;
        for (int a = 0; a < 256; ++a)
            for (int c = 0; c < 256; ++c)
                All.insert(All.end(), {uint8_t(c), uint8_t(255 - c), uint8_t(c / 2), uint8_t(a)});
        PremultiplyBgra(All.data(), All.size() / 4, Truncate);
        for (size_t i = 0; i < All.size(); i += 4) {
            const int a = int(i / 1024), c = int(i / 4 % 256), Bias = Truncate ? 0 : 127;
            const std::vector<uint8_t> Want = {uint8_t((c * a + Bias) / 255), uint8_t(((255 - c) * a + Bias) / 255),
                                               uint8_t((c / 2 * a + Bias) / 255), uint8_t(a)};
            ASSERT_EQ(std::vector<uint8_t>(All.begin() + long(i), All.begin() + long(i) + 4), Want) << c << " " << a;
        }
    }
}

namespace {

struct TPngWriter {
    std::vector<uint8_t> Bytes = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    uint32_t Sequence = 0;
    static void Be32(std::vector<uint8_t>& B, uint32_t V)
    {
        for (int i = 3; i >= 0; --i) B.push_back(uint8_t(V >> (8 * i)));
    }
    void Chunk(const char* Type, const std::vector<uint8_t>& Data)
    {
        Be32(Bytes, uint32_t(Data.size()));
        std::vector<uint8_t> Body(Type, Type + 4);
        Body.insert(Body.end(), Data.begin(), Data.end());
        Bytes.insert(Bytes.end(), Body.begin(), Body.end());
        Be32(Bytes, uint32_t(crc32(0, Body.data(), uInt(Body.size()))));
    }
    void Header(int W, int H, int Depth, int Type, int Interlace = 0)
    {
        std::vector<uint8_t> D;
        Be32(D, uint32_t(W));
        Be32(D, uint32_t(H));
        D.insert(D.end(), {uint8_t(Depth), uint8_t(Type), 0, 0, uint8_t(Interlace)});
        Chunk("IHDR", D);
    }
    void Actl(uint32_t Frames, uint32_t Plays)
    {
        std::vector<uint8_t> D;
        Be32(D, Frames);
        Be32(D, Plays);
        Chunk("acTL", D);
    }
    void Fctl(int W, int H, int X, int Y, int Num, int Den, int Dispose, int Blend)
    {
        std::vector<uint8_t> D;
        Be32(D, Sequence++);
        Be32(D, uint32_t(W));
        Be32(D, uint32_t(H));
        Be32(D, uint32_t(X));
        Be32(D, uint32_t(Y));
        D.insert(D.end(),
                 {uint8_t(Num >> 8), uint8_t(Num), uint8_t(Den >> 8), uint8_t(Den), uint8_t(Dispose), uint8_t(Blend)});
        Chunk("fcTL", D);
    }
    // Rows of raw samples, each given filter type 0.
    static std::vector<uint8_t> Deflate(const std::vector<std::vector<uint8_t>>& Rows)
    {
        std::vector<uint8_t> Raw;
        for (const auto& R : Rows) {
            Raw.push_back(0);
            Raw.insert(Raw.end(), R.begin(), R.end());
        }
        uLongf N = compressBound(uLong(Raw.size()));
        std::vector<uint8_t> Out(N);
        compress(Out.data(), &N, Raw.data(), uLong(Raw.size()));
        Out.resize(N);
        return Out;
    }
    void Data(bool Default, const std::vector<std::vector<uint8_t>>& Rows)
    {
        std::vector<uint8_t> Z = Deflate(Rows);
        if (Default) {
            Chunk("IDAT", Z);
            return;
        }
        std::vector<uint8_t> D;
        Be32(D, Sequence++);
        D.insert(D.end(), Z.begin(), Z.end());
        Chunk("fdAT", D);
    }
    std::vector<uint8_t> Finish()
    {
        Chunk("IEND", {});
        return Bytes;
    }
};

// RGBA rows of a solid colour.
std::vector<std::vector<uint8_t>> Solid(int W, int H, std::vector<uint8_t> Rgba)
{
    std::vector<uint8_t> Row;
    for (int i = 0; i < W; ++i) Row.insert(Row.end(), Rgba.begin(), Rgba.end());
    return std::vector<std::vector<uint8_t>>(size_t(H), Row);
}

} // namespace

TEST(TApngDecode, DisposeAndBlendOperations)
{
    TPngWriter P;
    P.Header(2, 2, 8, 6);
    P.Actl(0, 3);
    P.Fctl(2, 2, 0, 0, 1, 0, 2,
           0); // default image is frame 1; dispose "previous" on the first frame acts as "background"
    P.Data(true, Solid(2, 2, {255, 0, 0, 255}));
    P.Fctl(1, 1, 1, 1, 3, 1000, 2, 1); // half-transparent blue blended over the cleared canvas, then undone
    P.Data(false, Solid(1, 1, {0, 0, 255, 128}));
    P.Fctl(1, 1, 0, 0, 0, 100, 0, 0); // replaces its pixel, transparency included
    P.Data(false, Solid(1, 1, {0, 255, 0, 0}));
    TLantraRawAnimation A;
    ASSERT_TRUE(DecodeApngAnimation(Stream(P.Finish()), A));
    EXPECT_EQ(A.LoopCount, 3);
    ASSERT_EQ(A.Frames.size(), 3u);
    EXPECT_EQ(A.Frames[0].Delay, 10);
    EXPECT_EQ(A.Frames[1].Delay, 3);
    EXPECT_EQ(Pixel(A, 0, 0, 0), Red);
    EXPECT_EQ(Pixel(A, 1, 0, 0), Clear);
    EXPECT_EQ(Pixel(A, 1, 1, 1), (std::vector<uint8_t>{128, 0, 0, 128})); // premultiplied
    EXPECT_EQ(Pixel(A, 2, 0, 0), Clear);
    EXPECT_EQ(Pixel(A, 2, 1, 1), Clear); // frame 2 was disposed to the canvas before it
}

// Whole-canvas frames stand for the canvas until a later frame draws on part of it: each dispose
// operation after one, and a file cut off after one, give the canvas and premultiplied frames.
TEST(TApngDecode, WholeCanvasFramesThenPartialOnes)
{
    const std::vector<uint8_t> HalfRed = {255, 0, 0, 128}, None = {0, 0, 0, 0}, White = {255, 255, 255, 255};
    const std::vector<uint8_t> HalfRedOut = {0, 0, 128, 128}, WhiteOut = {255, 255, 255, 255};
    auto Pair = [](std::vector<uint8_t> L, const std::vector<uint8_t>& R) {
        L.insert(L.end(), R.begin(), R.end());
        return std::vector<std::vector<uint8_t>>{L};
    };
    TPngWriter P;
    P.Header(2, 1, 8, 6);
    P.Actl(0, 0);
    P.Fctl(2, 1, 0, 0, 1, 10, 0, 0); // kept as the canvas
    P.Data(true, Pair(HalfRed, {0, 255, 0, 255}));
    P.Fctl(2, 1, 0, 0, 1, 10, 2, 0); // undone: the canvas is the first frame again
    P.Data(false, Solid(2, 1, {0, 0, 255, 255}));
    P.Fctl(1, 1, 1, 0, 1, 10, 1, 1); // draws nothing over it, then clears its pixel
    P.Data(false, {None});
    P.Fctl(2, 1, 0, 0, 1, 10, 1, 0); // cleared whole
    P.Data(false, Solid(2, 1, White));
    P.Fctl(1, 1, 0, 0, 1, 10, 0, 1);
    P.Data(false, {HalfRed});
    P.Fctl(2, 1, 0, 0, 1, 10, 0, 0); // kept, then drawn on
    P.Data(false, Pair(White, HalfRed));
    P.Fctl(1, 1, 1, 0, 1, 10, 0, 1);
    P.Data(false, {None});
    P.Fctl(2, 1, 0, 0, 1, 10, 0, 0); // replaced by the next frame
    P.Data(false, Pair(HalfRed, White));
    P.Fctl(2, 1, 0, 0, 1, 10, 0, 0);
    P.Data(false, Solid(2, 1, {0, 0, 255, 255}));
    const std::vector<uint8_t> File = P.Finish();
    const std::vector<std::vector<std::vector<uint8_t>>> Want = {
        {HalfRedOut, Green},    {Blue, Blue},           {HalfRedOut, Green},
        {WhiteOut, WhiteOut},   {HalfRedOut, Clear},    {WhiteOut, HalfRedOut},
        {WhiteOut, HalfRedOut}, {HalfRedOut, WhiteOut}, {Blue, Blue}};
    TLantraRawAnimation A;
    ASSERT_TRUE(DecodeApngAnimation(Stream(File), A));
    ASSERT_EQ(A.Frames.size(), Want.size());
    for (size_t f = 0; f < Want.size(); ++f)
        for (int x = 0; x < 2; ++x) EXPECT_EQ(Pixel(A, f, x, 0), Want[f][size_t(x)]) << "frame " << f << " x " << x;
    // Cut off inside the second frame's data: the first, whole-canvas, frame still comes premultiplied.
    const std::string Bytes(File.begin(), File.end());
    const size_t Cut = Bytes.find("fcTL", Bytes.find("fcTL") + 4) + 4 + 26 + 4 + 6;
    ASSERT_TRUE(DecodeApngAnimation(Stream(std::vector<uint8_t>(File.begin(), File.begin() + long(Cut))), A));
    ASSERT_EQ(A.Frames.size(), 1u);
    EXPECT_EQ(Pixel(A, 0, 0, 0), HalfRedOut);
}

// Rows filtered as an encoder does (types 0-4 by row, the first row's type given), then decoded:
// every colour format gets its samples back, with odd widths and the first row's missing row above.
TEST(TApngDecode, FilteredRowsComeBackExactly)
{
    struct TFormat {
        int Type, Depth, Bpp;
    };
    const TFormat Formats[] = {{2, 8, 3}, {6, 8, 4}, {0, 8, 1}, {4, 8, 2}, {6, 16, 8}, {2, 16, 6}};
    const int W = 37, H = 7;
    uint32_t Seed = 12345;
    auto Next = [&] {
        Seed = Seed * 1103515245u + 12345u;
        return uint8_t(Seed >> 16);
    };
    auto PaethOf = [](int a, int b, int c) {
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    };
    for (const TFormat& F : Formats)
        for (int FirstFilter = 0; FirstFilter < 5; ++FirstFilter) {
            SCOPED_TRACE("type " + std::to_string(F.Type) + " depth " + std::to_string(F.Depth) + " first filter " +
                         std::to_string(FirstFilter));
            const size_t RowLen = size_t(W) * size_t(F.Bpp);
            std::vector<std::vector<uint8_t>> Rows(H, std::vector<uint8_t>(RowLen));
            for (auto& R : Rows)
                for (uint8_t& B : R) B = Next();
            std::vector<uint8_t> Raw;
            for (int y = 0; y < H; ++y) {
                const int Filter = (FirstFilter + y) % 5;
                Raw.push_back(uint8_t(Filter));
                for (size_t i = 0; i < RowLen; ++i) {
                    const size_t Bpp = size_t(F.Bpp);
                    const int a = i >= Bpp ? Rows[y][i - Bpp] : 0, b = y ? Rows[y - 1][i] : 0,
                              c = y && i >= Bpp ? Rows[y - 1][i - Bpp] : 0;
                    const int Pred[5] = {0, a, b, (a + b) / 2, PaethOf(a, b, c)};
                    Raw.push_back(uint8_t(Rows[y][i] - Pred[Filter]));
                }
            }
            uLongf N = compressBound(uLong(Raw.size()));
            std::vector<uint8_t> Z(N);
            ASSERT_EQ(compress(Z.data(), &N, Raw.data(), uLong(Raw.size())), Z_OK);
            Z.resize(N);
            TPngWriter P;
            P.Header(W, H, F.Depth, F.Type);
            P.Actl(1, 0);
            P.Fctl(W, H, 0, 0, 1, 10, 0, 0);
            P.Chunk("IDAT", Z);
            TLantraRawAnimation A;
            ASSERT_TRUE(DecodeApngAnimation(Stream(P.Finish()), A));
            ASSERT_EQ(A.Frames.size(), 1u);
            const int Step = F.Depth / 8; // 16-bit samples show their high byte
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    const uint8_t* S = &Rows[y][size_t(x) * F.Bpp];
                    int B, G, R, Al = 255;
                    if (F.Type == 0 || F.Type == 4) {
                        B = G = R = S[0];
                        if (F.Type == 4) Al = S[Step];
                    } else {
                        R = S[0], G = S[Step], B = S[2 * Step];
                        if (F.Type == 6) Al = S[3 * Step];
                    }
                    auto Pre = [&](int V) { return uint8_t((V * Al + 127) / 255); };
                    ASSERT_EQ(Pixel(A, 0, x, y), (std::vector<uint8_t>{Pre(B), Pre(G), Pre(R), uint8_t(Al)}))
                        << "at " << x << ", " << y;
                }
        }
}

TEST(TApngDecode, FrameCountsFormatsAndFailures)
{
    auto Build = [](uint32_t Count, bool FctlFirst, int FrameX) {
        TPngWriter P;
        P.Header(2, 1, 8, 2);
        P.Actl(Count, 0);
        if (FctlFirst) P.Fctl(2, 1, 0, 0, 1, 10, 0, 0);
        P.Data(true, {{1, 2, 3, 4, 5, 6}});
        P.Fctl(1, 1, FrameX, 0, 1, 10, 0, 0);
        P.Data(false, {{9, 9, 9}});
        P.Fctl(1, 1, 0, 0, 1, 10, 0, 0);
        P.Data(false, {{7, 7, 7}});
        return P.Finish();
    };
    TLantraRawAnimation A;
    ASSERT_TRUE(DecodeApngAnimation(Stream(Build(0, false, 1)), A));
    EXPECT_EQ(A.Frames.size(), 2u); // the default image is not a frame
    ASSERT_TRUE(DecodeApngAnimation(Stream(Build(2, true, 1)), A));
    EXPECT_EQ(A.Frames.size(), 2u); // three frames, acTL says two
    EXPECT_EQ(Pixel(A, 0, 1, 0), (std::vector<uint8_t>{6, 5, 4, 255}));
    EXPECT_FALSE(DecodeApngAnimation(Stream(Build(0, true, 2)), A)); // x + width beyond the canvas
    // Cut inside the last fdAT: the frames before it stay.
    const std::vector<uint8_t> Full = Build(0, true, 1);
    ASSERT_TRUE(DecodeApngAnimation(Stream(std::vector<uint8_t>(Full.begin(), Full.end() - 30)), A));
    EXPECT_EQ(A.Frames.size(), 2u);
    for (size_t n = 0; n < Full.size(); ++n) {
        TLantraRawAnimation T;
        DecodeApngAnimation(Stream(std::vector<uint8_t>(Full.begin(), Full.begin() + long(n))), T);
        EXPECT_LE(T.Frames.size(), 3u);
    }
    // Grey at depth 4 scales 15 to 255 and 5 to 85; a palette index past the table is transparent.
    TPngWriter G;
    G.Header(2, 1, 4, 0);
    G.Actl(1, 0);
    G.Fctl(2, 1, 0, 0, 1, 10, 0, 0);
    G.Data(true, {{0xF5}});
    ASSERT_TRUE(DecodeApngAnimation(Stream(G.Finish()), A));
    EXPECT_EQ(Pixel(A, 0, 0, 0), (std::vector<uint8_t>{255, 255, 255, 255}));
    EXPECT_EQ(Pixel(A, 0, 1, 0), (std::vector<uint8_t>{85, 85, 85, 255}));
    TPngWriter Pal;
    Pal.Header(1, 1, 8, 3);
    Pal.Chunk("PLTE", std::vector<uint8_t>(16 * 3, 50));
    Pal.Actl(1, 0);
    Pal.Fctl(1, 1, 0, 0, 1, 10, 0, 0);
    Pal.Data(true, {{200}});
    ASSERT_TRUE(DecodeApngAnimation(Stream(Pal.Finish()), A));
    EXPECT_EQ(Pixel(A, 0, 0, 0), Clear);
    // Interlaced files and huge claimed canvases are refused.
    TPngWriter I;
    I.Header(1, 1, 8, 2, 1);
    I.Actl(1, 0);
    EXPECT_FALSE(DecodeApngAnimation(Stream(I.Finish()), A));
    TPngWriter Big;
    Big.Header(65536, 65536, 8, 6);
    Big.Actl(1, 0);
    EXPECT_FALSE(DecodeApngAnimation(Stream(Big.Finish()), A));
    // A second header after a frame would leave that frame smaller than the record's size.
    TPngWriter Two;
    Two.Header(1, 1, 8, 2);
    Two.Actl(0, 0);
    Two.Fctl(1, 1, 0, 0, 1, 10, 0, 0);
    Two.Data(true, {{1, 2, 3}});
    Two.Fctl(1, 1, 0, 0, 1, 10, 0, 0);
    Two.Header(4, 4, 8, 2);
    EXPECT_FALSE(DecodeApngAnimation(Stream(Two.Finish()), A));
    EXPECT_TRUE(A.Frames.empty());
}

namespace {

std::vector<uint8_t> Le(uint32_t V, int N)
{
    std::vector<uint8_t> B;
    for (int i = 0; i < N; ++i) B.push_back(uint8_t(V >> (8 * i)));
    return B;
}

void Append(std::vector<uint8_t>& A, const std::vector<uint8_t>& B)
{
    A.insert(A.end(), B.begin(), B.end());
}

std::vector<uint8_t> Chunk(const std::string& Code, const std::vector<uint8_t>& Payload)
{
    std::vector<uint8_t> C(Code.begin(), Code.end());
    Append(C, Le(uint32_t(Payload.size()), 4));
    Append(C, Payload);
    if (Payload.size() & 1) C.push_back(0);
    return C;
}

std::vector<uint8_t> SolidFrame(int W, int H, uint8_t A, uint8_t R, uint8_t G, uint8_t B)
{
    return Chunk("VP8L", lantra::test::SolidVP8L(W, H, A, R, G, B));
}

std::vector<uint8_t> Anmf(int X, int Y, int W, int H, int Duration, uint8_t Flags, const std::vector<uint8_t>& Frame)
{
    std::vector<uint8_t> P;
    Append(P, Le(uint32_t(X / 2), 3));
    Append(P, Le(uint32_t(Y / 2), 3));
    Append(P, Le(uint32_t(W - 1), 3));
    Append(P, Le(uint32_t(H - 1), 3));
    Append(P, Le(uint32_t(Duration), 3));
    P.push_back(Flags);
    Append(P, Frame);
    return Chunk("ANMF", P);
}

std::vector<uint8_t> AnimFile(const std::vector<std::vector<uint8_t>>& Chunks, int W = 30, int H = 4)
{
    std::vector<uint8_t> Body = {'W', 'E', 'B', 'P'};
    std::vector<uint8_t> X = {0x12, 0, 0, 0};
    Append(X, Le(uint32_t(W - 1), 3));
    Append(X, Le(uint32_t(H - 1), 3));
    Append(Body, Chunk("VP8X", X));
    for (const auto& C : Chunks) Append(Body, C);
    std::vector<uint8_t> File = {'R', 'I', 'F', 'F'};
    Append(File, Le(uint32_t(Body.size()), 4));
    Append(File, Body);
    return File;
}

} // namespace

TEST(TWebPAnimation, FramesFitBlendAndDispose)
{
    TLantraRawAnimation A;
    // No ANIM chunk: plays for ever. A frame at x = 20 with width 10 fits a 30-wide canvas.
    const auto Base = SolidFrame(30, 4, 255, 255, 0, 0);
    const auto Half = SolidFrame(10, 2, 0, 0, 255, 0);
    ASSERT_TRUE(
        DecodeWebPAnimation(Stream(AnimFile({Anmf(0, 0, 30, 4, 70, 0, Base), Anmf(20, 2, 10, 2, 40, 0x02 | 0x01, Half),
                                             Anmf(0, 0, 10, 2, 40, 0x00, Half)})),
                            A));
    EXPECT_EQ(A.LoopCount, 0);
    EXPECT_EQ(A.Width, 30);
    ASSERT_EQ(A.Frames.size(), 3u);
    EXPECT_EQ(A.Frames[0].Delay, 70);
    EXPECT_EQ(Pixel(A, 1, 20, 2), Clear); // replaced, transparency included
    EXPECT_EQ(Pixel(A, 1, 19, 2), Red);
    EXPECT_EQ(Pixel(A, 2, 20, 2), Clear); // disposed to transparent after frame 1
    EXPECT_EQ(Pixel(A, 2, 0, 0), Red); // a transparent frame composed over red
    // Width 11 at x = 20 stops the walk; a frame before VP8X stops it too.
    ASSERT_TRUE(DecodeWebPAnimation(
        Stream(AnimFile({Anmf(0, 0, 30, 4, 70, 0, Base), Anmf(20, 0, 11, 2, 40, 0, SolidFrame(11, 2, 255, 1, 1, 1))})),
        A));
    EXPECT_EQ(A.Frames.size(), 1u);
    // A frame whose bitstream has another size than its header ends the animation.
    EXPECT_FALSE(DecodeWebPAnimation(Stream(AnimFile({Anmf(0, 0, 30, 4, 70, 0, Half)})), A));
    std::vector<uint8_t> Loop = {0, 0, 0, 0, 5, 0};
    ASSERT_TRUE(DecodeWebPAnimation(Stream(AnimFile({Chunk("ANIM", Loop), Anmf(0, 0, 30, 4, 70, 0, Base)})), A));
    EXPECT_EQ(A.LoopCount, 5);
    const std::vector<uint8_t> Full = AnimFile({Anmf(0, 0, 30, 4, 70, 0, Base), Anmf(0, 0, 10, 2, 40, 0, Half)});
    for (size_t n = 0; n < Full.size(); ++n) {
        TLantraRawAnimation T;
        DecodeWebPAnimation(Stream(std::vector<uint8_t>(Full.begin(), Full.begin() + long(n))), T);
        EXPECT_LE(T.Frames.size(), 2u);
    }
}

// A few bytes that claim a large screen with small frames, measured by the program's own heap
// count. 8192 × 8192 is past the pixel budget for even one frame: refused before anything is
// allocated (this once asked for 772 MB from 154 bytes). At 2048 × 2048 four frames fit the budget
// and the rest are refused; the peak (canvas, saved areas and decoding scratch besides the frames)
// stays within the 1 GiB cap.
TEST(TAnimFrames, ClaimedScreensAreHeldToThePixelBudget)
{
    using TDecode = bool (*)(platform::TStream*, TLantraRawAnimation&);
    struct TCase {
        const char* Name;
        TDecode Decode;
        std::vector<uint8_t> File;
        int Side;
    };
    std::vector<TCase> Cases;
    for (const int Side : {8192, 2048}) {
        {
            // Restoring a 1×1 frame needs its pixel saved, not the whole screen.
            TGifBuilder G(Side, Side);
            for (int i = 0; i < 6; ++i) {
                G.Control(3, 1);
                G.Image(i, i, 1, 1, {uint8_t(1 + i % 3)});
            }
            Cases.push_back({"gif", DecodeGifAnimation, G.Finish(), Side});
        }
        {
            // A whole-screen first frame: its inflated rows and pixels come on top of the canvas.
            TPngWriter P;
            P.Header(Side, Side, 8, 0);
            P.Actl(0, 0);
            P.Fctl(Side, Side, 0, 0, 1, 10, 0, 0);
            P.Data(true, std::vector<std::vector<uint8_t>>(size_t(Side), std::vector<uint8_t>(size_t(Side), 9)));
            for (int i = 0; i < 5; ++i) {
                P.Fctl(1, 1, i, i, 1, 10, 2, 0);
                P.Data(false, {{200}});
            }
            Cases.push_back({"apng", DecodeApngAnimation, P.Finish(), Side});
        }
        {
            std::vector<std::vector<uint8_t>> Chunks;
            for (int i = 0; i < 6; ++i) Chunks.push_back(Anmf(2 * i, 0, 1, 1, 50, 0, SolidFrame(1, 1, 255, 0, 0, 255)));
            Cases.push_back({"webp", DecodeWebPAnimation, AnimFile(Chunks, Side, Side), Side});
        }
    }
    for (const TCase& C : Cases) {
        SCOPED_TRACE(std::string(C.Name) + " " + std::to_string(C.Side));
        platform::TMemoryStream* S = Stream(C.File);
        TLantraRawAnimation A;
        const size_t Before = testkit::HeapLive();
        testkit::ResetHeapPeak();
        const bool Decoded = C.Decode(S, A);
        const size_t Peak = testkit::HeapPeak() - Before;
        std::printf("%s %d: %zu frames, peak %.1f MiB\n", C.Name, C.Side, A.Frames.size(), double(Peak) / 1048576);
        if (C.Side == 8192) {
            EXPECT_FALSE(Decoded);
            EXPECT_TRUE(A.Frames.empty());
            EXPECT_LT(Peak, C.File.size() + 1048576u);
            continue;
        }
        ASSERT_TRUE(Decoded);
        EXPECT_EQ(A.Frames.size(), size_t(MaxAnimPixels / (uint64_t(C.Side) * uint64_t(C.Side))));
        EXPECT_LE(Peak, MaxAnimBytes);
    }
}
