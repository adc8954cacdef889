// The shared part of every canvas: font and width caches, surfaces, tiling, animated images,
// path gradient fills and the capture savers, over the recording canvas.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "Lantra.AnimatedImage.h"
#include "Lantra.Gradient.h"
#include "Lantra.RecordingCanvas.h"
#include "Rtl.Streams.h"
#include "Testkit.Pixels.h"
#include "Testkit.Scratch.h"

using namespace lantra;

namespace {

TLantraFontDescription Font(float Size, const char* Family = "Arial")
{
    TLantraFontDescription D;
    D.Family = Family;
    D.Size = Size;
    return D;
}

// Matches the start of a line only, so a prefix should end in a space where a longer number could
// follow: "DrawImage 1 1 " does not match "DrawImage 1 10 ".
int CountLines(const std::vector<std::string>& Log, const std::string& Prefix)
{
    return static_cast<int>(std::count_if(
        Log.begin(), Log.end(), [&](const std::string& L) { return L.compare(0, Prefix.size(), Prefix) == 0; }));
}

uint32_t U32LE(const std::string& S, size_t At)
{
    uint32_t V = 0;
    // Goes from the highest byte down. The cast matters because char may be signed, and a byte
    // such as 0xFF would otherwise set all the upper bits. At + 4 must not exceed the string's
    // size.
    for (int I = 3; I >= 0; I--) V = (V << 8) | static_cast<uint8_t>(S[At + I]);
    return V;
}

std::string StreamText(platform::TMemoryStream& S)
{
    std::string Out(static_cast<size_t>(S.Size()), '\0');
    // After writing, the stream stands at its end, so it has to go back to the start before it is
    // read.
    S.SetPosition(0);
    if (!Out.empty()) S.ReadBuffer(&Out[0], Out.size());
    return Out;
}

} // namespace

TEST(LantraCanvas, TextWidthCacheMeasuresOnceAndEmptiesWhenFull)
{
    TLantraRecordingCanvas C;
    TLantraFontMetrics M;
    const TLantraFontHandle F = C.CreateFont(Font(16), M);
    EXPECT_FLOAT_EQ(C.TextWidth("abc", F), 24);
    EXPECT_FLOAT_EQ(C.TextWidth("abc", F), 24);
    EXPECT_EQ(C.MeasureCalls, 1);
    // These 4095 texts join "abc" and fill the cache to exactly 4096 entries. Nothing is dropped
    // yet, so asking for "abc" again leaves MeasureCalls at 1 + 4095.
    for (int I = 1; I < 4096; I++) C.TextWidth("t" + std::to_string(I), F);
    EXPECT_EQ(C.CachedWidthCount(F), 4096u);
    C.TextWidth("abc", F);
    EXPECT_EQ(C.MeasureCalls, 4096);
    C.TextWidth("one more", F);
    // The first new text beyond the limit empties the whole cache of this font, leaving just the
    // text that caused it.
    EXPECT_EQ(C.CachedWidthCount(F), 1u);

    // Releasing drops the width cache with the font; a font without widths only gets deleted.
    C.ReleaseFont(F);
    EXPECT_EQ(C.CachedWidthCount(F), 0u);
    const TLantraFontHandle G = C.CreateFont(Font(10), M);
    C.ReleaseFont(G);
    EXPECT_EQ(C.DeletedFonts, (std::vector<TLantraFontHandle>{F, G}));
}

TEST(LantraCanvas, SharedFontsAreMadeOnceRetriedAfterFailureAndReleasedWithTheCanvas)
{
    std::vector<TLantraFontHandle> Deleted;
    {
        struct TCanvas : TLantraRecordingCanvas {
            std::vector<TLantraFontHandle>* Sink = nullptr;
            ~TCanvas() override
            {
                // The release has to happen here, while the canvas and its DeletedFonts still
                // exist; the list is then copied out, because the test looks at it after the
                // canvas is gone.
                ReleaseSharedFonts();
                *Sink = DeletedFonts;
            }
        } C;
        C.Sink = &Deleted;
        TLantraFontMetrics A, B;
        C.FailCreateFont = true;
        // A failure must not be remembered as the font's handle, or the request after it could not
        // succeed.
        EXPECT_EQ(C.GetSharedFont(Font(12), A), 0u);
        C.FailCreateFont = false;
        const TLantraFontHandle F = C.GetSharedFont(Font(12), A);
        EXPECT_NE(F, 0u);
        EXPECT_EQ(C.GetSharedFont(Font(12), B), F);
        EXPECT_EQ(C.CreateFontCalls, 2);
        // A lookup that finds the font still has to fill in the metrics, although CreateFont is
        // not called again.
        EXPECT_EQ(std::memcmp(&A, &B, sizeof A), 0);
        // The family is part of the key, so this makes a second font, and two deletions are
        // expected below.
        EXPECT_NE(C.GetSharedFont(Font(12, "Courier New"), B), F);
        C.TextWidth("x", F);
    }
    EXPECT_EQ(Deleted.size(), 2u);
}

TEST(LantraCanvas, IdsAreSerial)
{
    TLantraRecordingCanvas A, B;
    // Needs A to be constructed before B, which the order of the declaration guarantees.
    EXPECT_EQ(B.Id(), A.Id() + 1);
}

TEST(LantraCanvas, CreateSurfaceRefusesEmptyAndOversizedRequests)
{
    // The limit is checked before the implementation allocates anything.
    struct TCanvas : TLantraRecordingCanvas {
        struct TFake : TLantraSurface {
            bool Memory;
            explicit TFake(bool M) : Memory(M) {}
            // Only the test for null matters here: the object's own address serves as a non-null
            // value and must not be used as pixels.
            void* GetPixels() override { return Memory ? this : nullptr; }
            int32_t DrawToDC(TLantraDC, int32_t, int32_t, int32_t, int32_t, bool) override { return 0; }
        };
        bool Memory = true;
        int32_t Made = 0;
        TLantraSurface* NewSurface(int32_t, int32_t) override
        {
            Made++;
            return new TFake(Memory);
        }
    } C;
    struct TCase {
        int32_t W, H;
        bool Made;
    };
    // The limit is on the area, not on a side: 8192 × 8192 = 0x4000000 pixels still pass, as does
    // one row of that length, while 8193 × 8193 = 67125249 is too much.
    for (const TCase& T : {TCase{0, 10, false},
                           {10, -1, false},
                           {8193, 8193, false},
                           {8192, 8192, true},
                           {1, 0x4000000, true},
                           {2, 0x4000000, false}})
        EXPECT_EQ(C.CreateSurface(T.W, T.H) != nullptr, T.Made) << T.W << "x" << T.H;
    // Only the two accepted sizes reached NewSurface.
    EXPECT_EQ(C.Made, 2);
    C.Memory = false;
    // A surface that comes back without pixel memory counts as a failure, so callers get null
    // instead of an unusable object.
    EXPECT_EQ(C.CreateSurface(4, 4), nullptr);
}

TEST(LantraCanvas, TiledImagesUseAnOffscreenBlockForManySmallTiles)
{
    TLantraRecordingCanvas C;
    const uint32_t Pixel = 0xFF0000FF;
    const TLantraImageHandle Image = C.ImageFromPixels(1, 1, &Pixel, 4);
    C.DrawImageTiled(Image, 0, 0, 1, 1, 0, 0, 2000, 2000);
    EXPECT_EQ(C.Log.front(), "BeginOffscreen 256 256");
    // The tiles are drawn once into a block of 256 × 256 instead of 2000 × 2000 times onto the
    // canvas.
    EXPECT_EQ(CountLines(C.Log, "DrawImage 1 1 "), 256 * 256);
    EXPECT_EQ(CountLines(C.Log, "EndOffscreen"), 1);
    // 2000 / 256 → 8 blocks a side, the grid anchored at the origin.
    EXPECT_EQ(CountLines(C.Log, "DrawImage 256 256 "), 64);
    // The eighth block starts at 7 × 256 = 1792 and reaches to 2048, past the area's edge at 2000.
    EXPECT_EQ(C.Log.back(), "DrawImage 256 256 at 1792 1792 256 256");
    EXPECT_EQ(C.LiveImages(), 1) << "the block image is freed";

    // Few tiles: drawn one by one, the first copy on the grid at or before the area's edge.
    C.Log.clear();
    // The area runs from 10 to 35. Copies start at 7.5, 17.5 and 27.5, and the next one at 37.5
    // would lie outside.
    C.DrawImageTiled(Image, 10 - 2.5f, 20, 10, 10, 10, 20, 25, 10);
    EXPECT_EQ(C.TakeLog(), "DrawImage 1 1 at 7.5 20 10 10\nDrawImage 1 1 at 17.5 20 10 10\n"
                           "DrawImage 1 1 at 27.5 20 10 10\n");
    // A tile size of zero or less gives no step from one copy to the next, so nothing may be drawn
    // for it in either direction.
    for (float Bad : {0.0f, -1.0f}) {
        C.DrawImageTiled(Image, 0, 0, Bad, 10, 0, 0, 10, 10);
        C.DrawImageTiled(Image, 0, 0, 10, 10, 0, 0, 10, Bad);
    }
    C.DrawImageTiled(0, 0, 0, 10, 10, 0, 0, 10, 10);
    EXPECT_TRUE(C.Log.empty());
}

TEST(LantraCanvas, DefaultTextPlacement)
{
    TLantraRecordingCanvas C;
    TLantraFontMetrics M;
    const TLantraFontHandle F = C.CreateFont(Font(20), M);
    C.DrawTextBaseline("Hi", F, M, WebColorBlack(), 5, 30);
    C.DrawTextAt("Hi", F, WebColorBlack(), 5, 30, true);
    // The baseline at 30 becomes a top of 14, 16 units higher, while DrawTextAt takes 30 as the
    // top already. The width of 1e+06 stands for no limit.
    EXPECT_EQ(C.TakeLog(), "DrawText \"Hi\" 5 14 1e+06 20 #000000ff\nDrawText \"Hi\" 5 30 1e+06 1e+06 #000000ff\n");
}

TEST(LantraCanvas, LineDashAndCapJoinAreKeptApart)
{
    TLantraRecordingCanvas C;
    C.SetLineCapJoin(1, 2);
    C.SetLineDash({6, 3}, 1.5f);
    EXPECT_EQ(C.LineDash(), (std::vector<float>{6, 3}));
    // Clearing removes the pattern and its offset together but leaves cap and join alone.
    C.ClearLineDash();
    EXPECT_TRUE(C.LineDash().empty());
    EXPECT_EQ(C.LineDashOffset(), 0);
    EXPECT_EQ(C.LineCap(), 1);
    EXPECT_EQ(C.LineJoin(), 2);
}

TEST(LantraCanvas, PathGradientFillsClipToThePath)
{
    TLantraRecordingCanvas C;
    TLantraLinearGradientLayer G;
    G.StartPoint = {0, 0};
    G.EndPoint = {1, 0};
    G.Points = {MakeColorPoint(WebColorBlack(), 0), MakeColorPoint(WebColorWhite(), 1)};
    // Builds a new path for each fill, since a fill uses the path up. The corners are 0,0 10,0 and
    // 10,10, and ClosePath adds the slanted edge back to the start.
    auto Square = [&] {
        C.MoveTo(0, 0);
        C.LineTo(10, 0);
        C.LineTo(10, 10);
        C.ClosePath();
    };
    Square();
    C.FillPathLinearGradient(&G, 1);
    // The path turns into a clip, a rectangle large enough to cover any of it is filled with the
    // gradient, and the clip is taken off again. Fill rule 1 appears as evenodd.
    EXPECT_EQ(C.TakeLog(), "PushLayer path evenodd M 0 0 L 10 0 L 10 10 Z\n"
                           "FillLinearGradient -1e+06 -1e+06 2e+06 2e+06 from 0 0 to 1 0 0:#000000ff 1:#ffffffff\n"
                           "PopLayer\n");
    // With a gradient transform the unit box (with a box of margin) is filled through it.
    G.HasGradientTransform = true;
    // Scales by 10 and moves by 5, so the gradient's end at 1,0 lands on 15,5. The filled box from
    // -1 to 2 covers -5 to 25, which includes the whole path.
    G.GradientTransform = {10, 0, 0, 10, 5, 5};
    Square();
    C.FillPathLinearGradient(&G, 0);
    EXPECT_EQ(C.Log.at(1).substr(0, 35), "FillLinearGradient -1 -1 3 3 from 0");
    EXPECT_EQ(C.Matrix(), TLantraMatrix()) << "the transform is restored";
    // The layer pushed for the path has to be popped as well, or later drawing would stay clipped.
    EXPECT_EQ(C.Clips().Depth, 0);
    C.Log.clear();
    Square();
    C.FillPathLinearGradient(nullptr, 0);
    // Finds no path left, so it writes no line.
    C.StrokePath(WebColorBlack(), 1);
    EXPECT_TRUE(C.Log.empty()) << "a null gradient consumes the path";
}

TEST(LantraCanvas, AnimatedGifBecomesFramesOfImages)
{
    // Two 1 × 1 frames of 10 cs and 0 cs, looping twice.
    const std::string Frame("\x21\xF9\x04\x00\x0A\x00\x00\x00"
                            "\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00"
                            "\x02\x02\x44\x01\x00",
                            23);
    std::string Second = Frame;
    // Clears the low byte of the frame's delay, which turns 10 cs into 0 cs.
    Second[4] = 0;
    const std::string Gif = std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13) +
                            std::string("\0\0\0\xFF\xFF\xFF", 6) +
                            std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x02\x00\x00", 19) + Frame + Second + "\x3B";
    platform::TMemoryStream S;
    S.WriteBuffer(Gif.data(), Gif.size());
    S.SetPosition(0);
    TLantraRecordingCanvas C;
    std::unique_ptr<TLantraAnimatedImage> A = C.LoadAnimatedImage(&S);
    ASSERT_NE(A, nullptr);
    EXPECT_EQ(A->FrameCount(), 2);
    EXPECT_EQ(A->LoopCount, 2);
    // 10 cs become 100 ms, and the delay of 0 is raised to the 20 ms that AddFrame uses for it.
    EXPECT_EQ(A->GetFrame(0).Delay, 100);
    EXPECT_EQ(A->GetFrame(1).Delay, 20);
    EXPECT_EQ(C.LiveImages(), 2);

    // A frame that cannot become an image frees the ones made before it.
    struct TFailing : TLantraRecordingCanvas {
        // The number of images that may still succeed: the first frame gets its image and the
        // second one gets 0.
        int32_t Left = 1;
        TLantraImageHandle ImageFromPixels(int32_t W, int32_t H, const void* P, int32_t Stride) override
        {
            return Left-- > 0 ? TLantraRecordingCanvas::ImageFromPixels(W, H, P, Stride) : 0;
        }
    } F;
    S.SetPosition(0);
    EXPECT_EQ(F.LoadAnimatedImage(&S), nullptr);
    // With no animated image returned, the caller has no handle to free, so the loader has to do
    // it.
    EXPECT_EQ(F.LiveImages(), 0);

    platform::TMemoryStream Still;
    Still.WriteBuffer("not an image", 12);
    Still.SetPosition(0);
    EXPECT_EQ(C.LoadAnimatedImage(&Still), nullptr);
    EXPECT_EQ(C.LoadAnimatedImage(nullptr), nullptr);
    EXPECT_EQ(C.LoadImage(&Still), 0u);
}

TEST(LantraCanvas, CaptureSavesAsBmpAndPng)
{
    TLantraRecordingCanvas C;
    C.BeginCapture(2, 1, MakeWebColor(0, 0, 255, 255));
    // Blends into the right-hand pixel: red becomes 128 (0x80), and of the blue 255 × 127 / 255 =
    // 127 (0x7F) remains.
    C.FillRect(1, 0, 1, 1, MakeWebColor(255, 0, 0, 128));
    platform::TMemoryStream Bmp;
    ASSERT_TRUE(C.SaveCaptureBmpStream(Bmp));
    const std::string B = StreamText(Bmp);
    // 54 bytes of headers and two pixels of 4 bytes each.
    ASSERT_EQ(B.size(), 62u);
    EXPECT_EQ(B.substr(0, 2), "BM");
    EXPECT_EQ(U32LE(B, 2), 62u);
    EXPECT_EQ(U32LE(B, 10), 54u);
    EXPECT_EQ(U32LE(B, 22), 1u) << "positive height: bottom-up";
    // Premultiplied bytes as they are: blue, then red at half alpha over blue.
    EXPECT_EQ(B.substr(54), std::string("\xFF\x00\x00\xFF\x7F\x00\x80\xFF", 8));

    platform::TMemoryStream Png;
    ASSERT_TRUE(C.SaveCapturePngStream(Png));
    const testkit::TPixels Read = testkit::DecodePng(StreamText(Png));
    EXPECT_EQ(Read.Width, 2);
    EXPECT_EQ(Read.Height, 1);
    // The half-transparent red over the opaque blue: opaque in the file.
    EXPECT_EQ(Read.Words, (std::vector<uint32_t>{0xFF0000FFu, 0xFF80007Fu}));
    C.EndCapture();

    // No capture: nothing is written, and no file is left behind.
    platform::TMemoryStream Empty;
    EXPECT_FALSE(C.SaveCapturePngStream(Empty));
    EXPECT_EQ(Empty.Size(), 0);
    testkit::TScratchFolder Dir;
    const std::string Name = Dir.Path() + "/none.png";
    // The file version must not leave an empty file when there is nothing to save.
    EXPECT_FALSE(C.SaveCapturePngFile(Name));
    EXPECT_FALSE(C.SaveCaptureBmpFile(Name));
    EXPECT_FALSE(std::filesystem::exists(Name));
}

TEST(LantraCanvas, Unpremultiplying)
{
    struct TCase {
        uint8_t In[4];
        uint8_t Out[4];
    };
    // Input is blue, green, red, alpha and output red, green, blue, alpha. For the third case red
    // is (128 × 255 + 64) / 128 = 255 and green (255 + 64) / 128 = 2. In the last, 200 exceeds its
    // alpha of 100 and would give 510, so it is capped.
    const TCase Cases[] = {
        {{10, 20, 30, 0}, {30, 20, 10, 0}}, // alpha 0 keeps the bytes
        {{10, 20, 30, 255}, {30, 20, 10, 255}},
        {{64, 1, 128, 128}, {255, 2, 128, 128}}, // (c × 255 + a / 2) / a, at most 255
        {{200, 0, 0, 100}, {0, 0, 255, 100}},
    };
    for (const TCase& T : Cases) {
        uint8_t Out[4];
        UnpremultiplyToRgba(T.In, 1, Out);
        EXPECT_EQ(std::memcmp(Out, T.Out, 4), 0) << int(T.In[0]) << "," << int(T.In[3]);
    }
}

TEST(LantraCanvas, SvgImagesGoThroughTheRegisteredRenderer)
{
    struct TFakeSvg : TLantraCanvasSvgRenderer {
        TLantraCanvas& Canvas;
        explicit TFakeSvg(TLantraCanvas& C) : Canvas(C) {}
        bool LoadFromBuffer(const void* Data, size_t Size, float& W, float& H) override
        {
            W = 10.5f;
            H = 5;
            // The data has a length and no promised end mark, so the string is built with Size.
            return std::string(static_cast<const char*>(Data), Size) != "bad";
        }
        bool HasIntrinsicSize() const override { return false; }
        float AspectRatio() const override { return 2; }
        void Draw(float X, float Y, float W, float H) override { Canvas.FillRect(X, Y, W, H, WebColorBlack()); }
    };
    TLantraRecordingCanvas C;
    EXPECT_EQ(C.LoadSvg("<svg/>", 6), 0u) << "no SVG library registered";
    // The factory is shared by all canvases, so the earlier one is kept and put back below;
    // otherwise later tests would see this renderer.
    TLantraSvgRendererFactory Old =
        SetSvgRendererFactory([](TLantraCanvas& Canvas) { return std::make_unique<TFakeSvg>(Canvas); });
    const TLantraImageHandle Image = C.LoadSvg("<svg/>", 6);
    ASSERT_NE(Image, 0u);
    // Both a renderer that rejects the data and an empty buffer give handle 0.
    EXPECT_EQ(C.LoadSvg("bad", 3), 0u);
    EXPECT_EQ(C.LoadSvg("<svg/>", 0), 0u);
    SetSvgRendererFactory(std::move(Old));
    float W, H, Ratio;
    C.ImageSize(Image, W, H);
    EXPECT_EQ(W, 10) << "rounded half to even";
    // The ratio is available even though the renderer reports no intrinsic size.
    EXPECT_TRUE(C.ImageRatio(Image, Ratio));
    EXPECT_EQ(Ratio, 2);
    EXPECT_NE(C.ImageSvgRenderer(Image), nullptr);
    C.DrawImage(Image, 1, 2, 3, 4);
    // The image keeps its renderer after the factory has been changed back. The last two numbers
    // are the right and bottom edges of the requested box, 1 + 3 and 2 + 4.
    EXPECT_EQ(C.TakeLog(), "DrawSvg 1 2 3 4\nFillRect 1 2 4 6 #000000ff\n");
}
