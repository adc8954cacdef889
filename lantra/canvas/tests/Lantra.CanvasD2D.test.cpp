// The Direct2D canvas off-screen: captures, surfaces, off-screen images, stacks and text, read
// back as pixels.

#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <cstdlib>
#include <cstring>

#include "ChartSample.h"
#include "Lantra.Bitmap.h"
#include "Lantra.Borders.h"
#include "Lantra.Canvas.D2D.h"
#include "Lantra.Gradient.h"
#include "Lantra.Images.h"
#include "Rtl.Streams.h"
#include "Testkit.Process.h"

using namespace lantra;

namespace {

// Ties COM to the lifetime of an object. CoUninitialize has to match the CoInitializeEx of the
// same thread, and a destructor runs it even when a test leaves early through an ASSERT.
class TComRun {
public:
    TComRun() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~TComRun() { CoUninitialize(); }
};

// Owns its copy of the pixels, so a test can go on reading them after the capture has ended. A
// default one has no size and no bytes, which is what Read returns when there is nothing to read.
struct TPixels {
    std::vector<uint8_t> Bytes;
    int32_t Width = 0, Height = 0;
    // Premultiplied BGRA of one pixel as 0xAARRGGBB.
    uint32_t At(int32_t X, int32_t Y) const
    {
        // Rows are taken as Width * 4 bytes, so the bytes must hold no padding between rows. In a
        // picture 10 wide, (5, 5) starts at byte (5 * 10 + 5) * 4 = 220. X and Y are not checked
        // and must lie inside the picture.
        const uint8_t* P = &Bytes[(static_cast<size_t>(Y) * Width + X) * 4];
        // Each byte is widened to uint32_t before its shift; as a plain int, an alpha of 128 or
        // more would be shifted into the sign bit.
        return (uint32_t(P[3]) << 24) | (uint32_t(P[2]) << 16) | (uint32_t(P[1]) << 8) | P[0];
    }
};

// Must run between BeginCapture and EndCapture. It does not end the capture, so the caller can
// draw on and read again.
TPixels Read(TLantraCanvas& C)
{
    void* Data = nullptr;
    int32_t W, H, Stride;
    TPixels Out;
    if (!C.ReadPixels(Data, W, H, Stride)) return Out;
    Out.Width = W;
    Out.Height = H;
    // The bytes are copied before FreePixels, because the buffer belongs to the canvas and Data
    // must not be used after that call.
    Out.Bytes.assign(static_cast<uint8_t*>(Data), static_cast<uint8_t*>(Data) + static_cast<size_t>(Stride) * H);
    C.FreePixels(Data);
    return Out;
}

class LantraCanvasD2D : public testing::Test {
protected:
    // Members are built in order and destroyed in reverse: Com stands before Canvas so that the
    // canvas is made after COM is up and released before COM goes down.
    TComRun Com;
    std::unique_ptr<TLantraCanvas> Canvas = CreateD2DCanvas();
    // Takes a new snapshot at each call, so a test can compare the counters before and after a
    // step. A failed probe fails the test but still returns P.
    TLantraD2DCanvasProbe Probe()
    {
        TLantraD2DCanvasProbe P;
        EXPECT_TRUE(ProbeD2DCanvas(*Canvas, P));
        return P;
    }
};

} // namespace

TEST_F(LantraCanvasD2D, CaptureReadsBackWhatWasDrawn)
{
    ASSERT_TRUE(Probe().HasWic);
    Canvas->BeginCapture(3, 2, WebColorWhite());
    TPixels P = Read(*Canvas);
    ASSERT_EQ(P.Width, 3);
    // 3 * 2 pixels of 4 bytes make 24. Comparing the whole vector also shows that the rows come
    // without padding, as At needs.
    EXPECT_EQ(P.Bytes, std::vector<uint8_t>(24, 255));
    Canvas->EndCapture();
    void* Data;
    int32_t W, H, S;
    // With the capture closed ReadPixels has to refuse, and nothing is handed out that would need
    // FreePixels.
    EXPECT_FALSE(Canvas->ReadPixels(Data, W, H, S));

    Canvas->BeginCapture(10, 10, WebColorTransparent());
    Canvas->FillRect(2, 2, 4, 4, MakeWebColor(255, 0, 0));
    // Red covers 2 to 5 in both directions and blue 4 to 7, so they overlap at 4 and 5. That gives
    // a pixel of each kind: untouched, red alone, both, and blue alone.
    Canvas->FillRect(4, 4, 4, 4, MakeWebColor(0, 0, 255, 128));
    P = Read(*Canvas);
    Canvas->EndCapture();
    EXPECT_EQ(P.At(0, 0), 0u);
    EXPECT_EQ(P.At(2, 2), 0xFFFF0000u);
    // Blue at alpha 128 adds 128 (0x80) and leaves 127/255 of the red below, 0x7F. Alpha becomes
    // 128 + 127 = 255.
    EXPECT_EQ(P.At(5, 5), 0xFF7F0080u) << std::hex << P.At(5, 5);
    // Over nothing the blue stays premultiplied: 255 * 128 / 255 = 128 in the blue channel, with
    // alpha 128.
    EXPECT_EQ(P.At(7, 7), 0x80000080u);
}

TEST_F(LantraCanvasD2D, ChartInDevicePixelsAt96And144Dpi)
{
    for (float Scale : {1.0f, 1.5f}) {
        TLantraBitmap Bitmap(Canvas.get());
        TLantraDrawingCanvas* D = Bitmap.BeginDrawScaled(nullptr, 120, 60, WebColorWhite(), Scale);
        ASSERT_NE(D, nullptr);
        int32_t PW = 0, PH = 0;
        BeginDevicePixels(*D, PW, PH, Scale);
        // The width is 120 at both scales: the size given to BeginDrawScaled counts device pixels,
        // and the scale changes what is drawn within them. Both goldens therefore have the same
        // size.
        ASSERT_EQ(PW, 120);
        DrawChart(*D, PW, PH, Scale);
        D->Restore();
        Bitmap.EndDraw();
        std::vector<uint8_t> Rgba(static_cast<size_t>(PW) * PH * 4);
        for (int32_t Y = 0; Y < PH; Y++)
            UnpremultiplyToRgba(Bitmap.ScanLine(Y), PW, Rgba.data() + static_cast<size_t>(Y) * PW * 4);
        const std::string Name =
            std::string(TALLYRA_TEST_DIR) + "/golden/chart-" + (Scale == 1 ? "96" : "144") + "dpi.png";
        const char* Update = std::getenv("TALLYRA_UPDATE_GOLDEN");
        // With the variable set to exactly "1" the run writes the golden anew and goes on to the
        // next scale without comparing. The null test comes first because a std::string cannot be
        // built from a null pointer.
        if (Update != nullptr && std::string(Update) == "1") {
            platform::WriteFileAtomically(testkit::LocalPath(Name), EncodePngRgba(Rgba.data(), PW, PH));
            continue;
        }
        platform::TFileStream File(testkit::LocalPath(Name), platform::fmOpenRead | platform::fmShareDenyNone);
        uint8_t* Golden = nullptr;
        int32_t W = 0, H = 0, Stride = 0;
        ASSERT_TRUE(LoadImagePixels(&File, Golden, W, H, Stride)) << Name;
        ASSERT_EQ(W, PW);
        ASSERT_EQ(H, PH);
        // The golden is opaque: compare it as BGRA with our unpremultiplied RGBA.
        int32_t Differ = 0;
        // K walks blue, green, red in the golden, and 2 - K finds the same channel in RGBA: K = 0
        // reads Rgba[2], K = 2 reads Rgba[0]. Alpha is left out. The break counts a pixel once,
        // however many of its channels are off.
        for (int32_t I = 0; I < W * H; I++)
            for (int K = 0; K < 3; K++)
                if (std::abs(int(Golden[4 * I + K]) - int(Rgba[4 * I + 2 - K])) > 16) {
                    Differ++;
                    break;
                }
        // LoadImagePixels hands over the buffer, so it is released here, before the check that
        // ends the round.
        std::free(Golden);
        // Of 120 * 60 = 7200 pixels, 72 may differ by more than 16 levels, which leaves room for
        // small differences in rasterizing.
        EXPECT_LE(Differ, W * H / 100) << Name << ": " << Differ << " pixels differ";
    }
}

TEST_F(LantraCanvasD2D, StacksStayBalancedPastTheirLimits)
{
    Canvas->BeginCapture(8, 8, WebColorWhite());
    for (int I = 0; I < 300; I++) Canvas->PushClip(Position(0, 0, 8, 8), TLantraCornerRadii());
    // The depth counts all 300 clips, so that each push can be matched by one pop even past the
    // limit of what the stack records.
    EXPECT_EQ(Probe().ClipDepth, 300);
    for (int I = 0; I < 300; I++) Canvas->PopClip();
    EXPECT_EQ(Probe().ClipDepth, 0);
    for (int I = 0; I < 70; I++) Canvas->SaveState();
    // Of 70 saves 64 are kept and the last six are dropped. The 70 restores below therefore find
    // an empty stack six times and must leave the count at 0.
    EXPECT_EQ(Probe().StateCount, 64);
    for (int I = 0; I < 70; I++) Canvas->RestoreState();
    EXPECT_EQ(Probe().StateCount, 0);
    // An empty clip box hides everything until it is popped.
    Canvas->PushClip(Position(2, 2, 0, 4), TLantraCornerRadii());
    // The fill covers the whole capture but the clip has no width, so (2, 2) must still be white.
    // The small square after PopClip shows that drawing works again.
    Canvas->FillRect(0, 0, 8, 8, WebColorBlack());
    Canvas->PopClip();
    Canvas->FillRect(6, 6, 2, 2, WebColorBlack());
    TPixels P = Read(*Canvas);
    EXPECT_EQ(P.At(2, 2), 0xFFFFFFFFu);
    EXPECT_EQ(P.At(7, 7), 0xFF000000u);
    platform::TMemoryStream Bmp;
    Canvas->EndCapture();
    Canvas->BeginCapture(1, 1, WebColorBlack());
    EXPECT_TRUE(Canvas->SaveCaptureBmpStream(Bmp));
    // A BMP of one pixel is a 14-byte file header, a 40-byte info header and one row of four
    // bytes: 58.
    EXPECT_EQ(Bmp.Size(), 58);
    Canvas->EndCapture();
    // Read after the last EndCapture, when nothing is open, so a begin and end that did not pair
    // up would leave the depth above 0.
    EXPECT_EQ(Probe().FpuGuardDepth, 0);
}

// Canvases share the process's one factory; when the device is given back, images and surfaces
// made on it draw again on the next one.
TEST_F(LantraCanvasD2D, CanvasesShareOneFactoryAndDrawAgainAfterItIsGivenBack)
{
    std::unique_ptr<TLantraCanvas> Other = CreateD2DCanvas();
    // The counter belongs to the process and earlier tests may have raised it, so the test looks
    // at the increase since here. It can be 0 when a factory was already alive.
    const int32_t Made = D2DDeviceState().FactoriesMade;
    const uint32_t Red = 0xFFFF0000u;
    const std::vector<uint32_t> Pixels(4, Red);
    const TLantraImageHandle Image = Canvas->ImageFromPixels(2, 2, Pixels.data(), 8);
    ASSERT_NE(Image, 0u);
    std::unique_ptr<TLantraSurface> Surface = Canvas->CreateSurface(4, 4);
    // Fills the shared surface through the given canvas and reads it back, then draws the shared
    // image into a capture of that canvas. Both were made through Canvas, so calling it with Other
    // shows that they are not bound to their maker. ASSERT_TRUE leaves just the lambda, not the
    // test.
    auto DrawBoth = [&](TLantraCanvas& On, const TLantraWebColor& Fill) {
        TLantraD2DCanvasProbe P;
        EXPECT_TRUE(ProbeD2DCanvas(On, P));
        ASSERT_TRUE(On.BeginSurface(Surface.get(), 1));
        On.Clear(Fill);
        On.EndSurface();
        // Index 5 is pixel (1, 1) of a surface 4 wide. Green is left out of the expected value, so
        // Fill must be an opaque colour without green.
        EXPECT_EQ(static_cast<uint32_t*>(Surface->GetPixels())[5], 0xFF000000u | (Fill.Red << 16) | Fill.Blue);
        On.BeginCapture(4, 4, WebColorWhite());
        On.DrawImage(Image, 0, 0, 2, 2);
        EXPECT_EQ(Read(On).At(1, 1), Red);
        On.EndCapture();
    };
    DrawBoth(*Canvas, MakeWebColor(0, 0, 255));
    DrawBoth(*Other, MakeWebColor(255, 0, 0));
    TLantraD2DCanvasProbe A, B;
    ProbeD2DCanvas(*Canvas, A);
    ProbeD2DCanvas(*Other, B);
    EXPECT_NE(A.Factory, nullptr);
    EXPECT_EQ(A.Factory, B.Factory);
    EXPECT_LE(D2DDeviceState().FactoriesMade - Made, 1);

    // Gives the device back while Image, Surface and both canvases are still alive. The probe of
    // Canvas must then show neither factory nor target, and the next drawing has to build them
    // again.
    ReleaseD2DDevice();
    EXPECT_FALSE(D2DDeviceState().FactoryAlive);
    ProbeD2DCanvas(*Canvas, A);
    EXPECT_EQ(A.Factory, nullptr);
    EXPECT_FALSE(A.HasTarget);
    // Each DrawBoth uses another colour than the one before it (blue, red, blue, red), so pixels
    // left from an earlier fill cannot pass for a new one.
    DrawBoth(*Other, MakeWebColor(0, 0, 255));
    DrawBoth(*Canvas, MakeWebColor(255, 0, 0));
    EXPECT_TRUE(D2DDeviceState().FactoryAlive);
    ProbeD2DCanvas(*Canvas, A);
    ProbeD2DCanvas(*Other, B);
    EXPECT_EQ(A.Factory, B.Factory);
    Canvas->FreeImage(Image);
}

TEST_F(LantraCanvasD2D, SurfacesAndOffscreenImagesOpenOneAtATime)
{
    std::unique_ptr<TLantraSurface> A = Canvas->CreateSurface(4, 4), B = Canvas->CreateSurface(4, 4);
    ASSERT_NE(A, nullptr);
    Canvas->Clear(WebColorBlack()); // outside a surface: nothing
    ASSERT_TRUE(Canvas->BeginSurface(A.get(), 1));
    // The refused call must leave A open: the Clear that follows still lands in A, as its pixel
    // shows below.
    EXPECT_FALSE(Canvas->BeginSurface(B.get(), 1));
    Canvas->Clear(MakeWebColor(0, 0, 255));
    Canvas->EndSurface();
    EXPECT_EQ(static_cast<uint32_t*>(A->GetPixels())[5], 0xFF0000FFu);
    Canvas->BeginCapture(4, 4, WebColorWhite());
    ASSERT_TRUE(Canvas->BeginOffscreenImage(2, 2));
    EXPECT_FALSE(Canvas->BeginOffscreenImage(2, 2));
    Canvas->FillRect(0, 0, 2, 2, MakeWebColor(255, 0, 0));
    // Ending the off-screen image yields a handle that the test owns and frees at the end. Drawing
    // then goes to the capture again.
    const TLantraImageHandle Image = Canvas->EndOffscreenImage();
    ASSERT_NE(Image, 0u);
    float W, H;
    Canvas->ImageSize(Image, W, H);
    EXPECT_EQ(W, 2);
    Canvas->DrawImage(Image, 0, 0, 4, 4);
    Canvas->DrawSurface(A.get(), 0, 0, 0, 4, 1); // no width: nothing
    // The red image is stretched from 2 x 2 over the whole capture. Had the surface been drawn
    // with its width of 0, its blue would show here.
    EXPECT_EQ(Read(*Canvas).At(1, 1), 0xFFFF0000u);
    Canvas->EndCapture();
    Canvas->FreeImage(Image);
}

TEST_F(LantraCanvasD2D, FontsFallBackAndTextBreaks)
{
    TLantraFontDescription D;
    D.Init();
    // A family that does not exist, together with an extreme weight, must still give a usable font
    // with valid metrics.
    D.Family = "No Such Face, Nor This";
    D.Size = 20;
    D.Weight = 1000;
    TLantraFontMetrics M;
    const TLantraFontHandle F = Canvas->CreateFont(D, M);
    ASSERT_NE(F, 0u);
    EXPECT_TRUE(M.Valid);
    EXPECT_GT(M.Ascent, 0);
    const float One = Canvas->MeasureText("a", F);
    EXPECT_GT(One, 0);
    EXPECT_GT(Canvas->MeasureText("a  ", F), One) << "trailing spaces count";
    TLantraTextEnds Ends;
    // One pixel more than "ab " leaves room for the space but not for "cd". The space stays on the
    // first line, so the lines end at 3 and 5.
    ASSERT_TRUE(Canvas->GetTextEnds("ab cd", F, Canvas->MeasureText("ab ", F) + 1, false, Ends));
    EXPECT_EQ(Ends, (TLantraTextEnds{3, 5}));
    ASSERT_TRUE(Canvas->GetTextEnds("\xC3\xA9\xC3\xA9 x", F, 1000, false, Ends));
    // Ends count bytes of UTF-8, not characters: two letters of two bytes, a space and an x make
    // 6.
    EXPECT_EQ(Ends, (TLantraTextEnds{6}));
    // 10 pt at 96 dpi is 13.33 px, rounded to 13; -1 pt is -1.33 px, rounded to -1.
    EXPECT_EQ(Canvas->PtToPx(10), 13);
    EXPECT_EQ(Canvas->PtToPx(-1), -1);

    // Text draws ink into the capture, from the baseline up.
    Canvas->BeginCapture(60, 30, WebColorWhite());
    Canvas->DrawTextBaseline("Hg", F, M, WebColorBlack(), 2, 24);
    TPixels P = Read(*Canvas);
    Canvas->EndCapture();
    int Ink = 0;
    for (int32_t Y = 0; Y < 30; Y++)
        for (int32_t X = 0; X < 60; X++) Ink += P.At(X, Y) != 0xFFFFFFFFu;
    EXPECT_GT(Ink, 20);
    Canvas->ReleaseFont(F);
}

// Kept texts and reused pictures give the pixels of the direct road: at fractional places, under
// a scale, in the first paint (drawn directly), the second (which makes their pictures) and the
// third (which draws them from the surface), for a text that changes and for a picture smaller
// than the one before.
TEST_F(LantraCanvasD2D, KeptTextsAndPicturesDrawAsTheDirectRoad)
{
    // The small picture is premultiplied: red 0x40 under alpha 0x80. Its 108 pixels get an opaque
    // white one at every fifth place, and as 12 is no multiple of 5 the pattern shifts from row to
    // row.
    std::vector<uint32_t> Large(40 * 30, 0xFF2060C0u), Small(12 * 9, 0x80400000u);
    for (size_t I = 0; I < Small.size(); I += 5) Small[I] = 0xFFFFFFFFu;
    auto Paint = [&](TLantraBitmap& Bitmap, bool Kept, float Scale, const std::string& Rate, bool LargeFirst) {
        TLantraDrawingCanvas* D = Bitmap.BeginDrawScaled(nullptr, 160, 60, WebColorWhite(), Scale);
        // EXPECT and a plain return stand in for ASSERT_NE, which returns void and cannot be used
        // in a lambda that returns a value.
        EXPECT_NE(D, nullptr);
        if (!D) return std::vector<uint8_t>();
        D->KeepText = Kept;
        D->Font.Family = "sans-serif";
        D->Font.Size = 11;
        D->Font.Color = MakeWebColor(200, 40, 0);
        D->TextRect("2 MB/s", 0, 5, 3.3f, 2.6f, 60, 20);
        D->TextRect(Rate, 2, 5, 40.75f, 30.2f, 70, 22);
        D->Font.Color = MakeWebColor(0, 0, 0, 128);
        D->TextRect("10:29", 0, 0, 100.5f, 1, 50, 20);
        TLantraCanvas* T = D->Target();
        // The kept road hands the pixels to DrawPixels; the direct one makes an image, draws it
        // and frees it at once. Position and size are the same in both.
        auto Picture = [&](const std::vector<uint32_t>& Pixels, int32_t W, int32_t H, float X, float Y) {
            if (Kept) {
                T->DrawPixels(W, H, Pixels.data(), 4 * W, X, Y, float(W), float(H));
                return;
            }
            const TLantraImageHandle I = T->ImageFromPixels(W, H, Pixels.data(), 4 * W);
            T->DrawImage(I, X, Y, float(W), float(H));
            T->FreeImage(I);
        };
        if (LargeFirst) Picture(Large, 40, 30, 5, 20);
        Picture(Small, 12, 9, 120, 40);
        Bitmap.EndDraw();
        return std::vector<uint8_t>(Bitmap.Pixels(), Bitmap.Pixels() + size_t(Bitmap.Stride()) * Bitmap.Height());
    };
    for (float Scale : {1.0f, 1.5f}) {
        // Both bitmaps live through the three paints of a scale, so what the kept one stores in
        // one paint can serve the next. A new scale starts with new bitmaps.
        TLantraBitmap Direct(Canvas.get()), Kept(Canvas.get());
        int Paints = 0;
        for (const char* Rate : {"▼ 1.5 MB/s", "▼ 1.5 MB/s", "▼ 980 kB/s"}) {
            // True in the first paint alone. There the large picture goes before the small one, so
            // the small one follows a larger. Paints is then already 1, the number that the
            // messages show.
            const bool LargeFirst = Paints++ == 0;
            const std::vector<uint8_t> A = Paint(Direct, false, Scale, Rate, LargeFirst);
            const std::vector<uint8_t> B = Paint(Kept, true, Scale, Rate, LargeFirst);
            ASSERT_EQ(A.size(), B.size());
            int Worst = 0, Ink = 0;
            for (size_t I = 0; I < A.size(); ++I) {
                Worst = std::max(Worst, std::abs(int(A[I]) - int(B[I])));
                // Counts bytes, not pixels, that are not 255. It guards against two empty paints
                // being equal.
                Ink += A[I] != 255;
            }
            // A level apart at most: the kept picture rounds the glyphs' coverage once more.
            EXPECT_LE(Worst, 1) << "scale " << Scale << ", paint " << Paints;
            EXPECT_GT(Ink, 200) << "the paint drew its texts and pictures";
        }
    }
}

// A picture drawn on a surface may be copied into the target in place of its draw; the pixels
// must be the draw's wherever the copy is taken or refused: a clip inside the picture or a
// rounded one, a translucent pixel, a place between pixels, a scale.
TEST_F(LantraCanvasD2D, PicturesOnASurfaceGiveTheDrawsPixels)
{
    constexpr int32_t W = 30, H = 20;
    std::vector<uint32_t> Opaque(W * H), Translucent;
    // Red grows by 8 a column up to 232 and green by 12 a row up to 228, so neither spills into
    // the next channel. Neighbours differ, and a picture shifted by one pixel would be noticed.
    for (int32_t I = 0; I < W * H; ++I)
        Opaque[I] = 0xFF000000u | uint32_t(I % W * 8) << 16 | uint32_t(I / W * 12) << 8 | uint32_t(I * 7 % 256);
    Translucent = Opaque;
    // One translucent pixel in 600, at column 7 of row 5, is enough to rule out a plain copy of
    // the picture.
    Translucent[W * 5 + 7] = 0x80402010u;
    enum TClip { None, Inside, Around, Rounded };
    struct TCase {
        float Scale, X;
        TClip Clip;
        bool Opaque;
    } const Cases[] = {{1, 10, None, true},    {1, 10, Inside, true}, {1, 10, Around, true},
                       {1, 10, Rounded, true}, {1, 10, None, false},  {1, 10.5f, None, true},
                       {2, 10, None, true},    {2, 10, Inside, true}, {1.5f, 10, None, true}};
    for (const TCase& C : Cases) {
        const std::vector<uint32_t>& Pixels = C.Opaque ? Opaque : Translucent;
        auto Paint = [&](TLantraBitmap& Bitmap, bool AsPicture) {
            TLantraDrawingCanvas* D = Bitmap.BeginDrawScaled(nullptr, 60, 40, WebColorWhite(), C.Scale);
            EXPECT_NE(D, nullptr);
            if (!D) return std::vector<uint8_t>();
            TLantraCanvas* T = D->Target();
            // The ground changes from red to blue at y = 20, in the middle of the picture's rows
            // 10 to 29, so what shows through or beside it depends on the place.
            T->FillRect(0, 0, 60, 20, MakeWebColor(200, 0, 0));
            T->FillRect(0, 20, 60, 20, MakeWebColor(0, 0, 200));
            // The picture covers 10 to 40 across and 10 to 30 down. This clip, 15 to 25 and 12 to
            // 22, cuts it on all sides, while the next one contains it whole.
            if (C.Clip == Inside) T->PushClip(Position(15, 12, 10, 10), TLantraCornerRadii());
            if (C.Clip == Around) T->PushClip(Position(2, 2, 50, 30), TLantraCornerRadii());
            TLantraCornerRadii Round;
            Round.TopLeftX = Round.TopLeftY = 8;
            if (C.Clip == Rounded) T->PushClip(Position(10, 10, W, H), Round);
            if (AsPicture) {
                T->DrawPixels(W, H, Pixels.data(), 4 * W, C.X, 10, float(W), float(H));
            } else {
                const TLantraImageHandle I = T->ImageFromPixels(W, H, Pixels.data(), 4 * W);
                T->DrawImage(I, C.X, 10, float(W), float(H));
                T->FreeImage(I);
            }
            if (C.Clip != None) T->PopClip();
            T->FillRect(12, 12, 4, 4, MakeWebColor(0, 160, 0, 128)); // drawn after: stays over it
            Bitmap.EndDraw();
            return std::vector<uint8_t>(Bitmap.Pixels(), Bitmap.Pixels() + size_t(Bitmap.Stride()) * Bitmap.Height());
        };
        // One bitmap for each road, kept over both paints. Unlike the kept texts above, the bytes
        // must be equal with no level to spare.
        TLantraBitmap Drawn(Canvas.get()), Picture(Canvas.get());
        // The second paint takes the surface's kept resources.
        for (int Round = 0; Round < 2; ++Round)
            EXPECT_EQ(Paint(Drawn, false), Paint(Picture, true))
                << "scale " << C.Scale << ", x " << C.X << ", clip " << C.Clip << ", opaque " << C.Opaque;
    }
}
