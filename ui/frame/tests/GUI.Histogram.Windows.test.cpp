// The speed graph drawn by the Direct2D canvas, against reference pictures looked at once.
//
// Each picture is one colour scheme at one resolution: twelve panels, the six line types down
// (bars, lines, numbers only, averaged bars, areas, mirrored areas) in a linear (left) and a
// logarithmic (right) scale, over one hour of a received wave (3 to 9 MB/s) and a sent one a
// quarter of it. What the references show (ui/frame/tests/golden/histogram/*.png):
// - light (the "Frost" scheme): blue received and grey-green sent on white; dark ("Sunset"):
//   orange and yellow on black, grey text;
// - bars: the taller direction behind the shorter at each column; lines: two polylines two
//   pixels wide; averaged bars: blocks of two seconds with a gap between blocks; areas: both
//   filled translucent from the bottom with a stronger edge; mirrored: received up and sent
//   down from a middle line, the same labels above and below;
// - value labels at the left in a column of their own with faint grid lines ("2 MB/s" steps in
//   linear, decades "10 B/s" .. "10 MB/s" in logarithmic), a tick every minute with its "hh:mm"
//   label in a strip under the plot (10:29, 10:28 ... for a clock at 10:30), the rates strip
//   below with "▼ ..." and "▲ ..." in the directions' colours; numbers only: the two rates large,
//   one above the other;
// - 144 dpi: the same laid out half as large again, text and steps scaled.
// TALLYRA_UPDATE_GOLDEN=1 writes them anew (look at them before committing).

#include <windows.h>

#include <objbase.h>

#include "GUI.Histogram.h"

#include "Core.Lang.h"
#include "Core.Settings.h"
#include "Lantra.Bitmap.h"
#include "Lantra.Canvas.D2D.h"
#include "Rtl.DateTime.h"
#include "Testkit.Pixels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tallyra {
namespace {

struct TComRun {
    TComRun() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~TComRun() { CoUninitialize(); }
};

struct TScene {
    const char* Name;
    float Scale;
    bool Dark;
};

class HistogramGolden : public ::testing::TestWithParam<TScene> {
protected:
    TComRun Com;
    std::unique_ptr<lantra::TLantraCanvas> Canvas = lantra::CreateD2DCanvas();

    void SetUp() override { ReplaceLang(std::make_unique<TLanguage>("[English]\n")); }
    void TearDown() override { FreeLang(); }
};

void Wave(TTrafficHistory& Recv, TTrafficHistory& Sent)
{
    for (int32_t I = TTrafficHistory::Capacity - 1; I >= 0; --I) {
        const double V = 6e6 + 3e6 * std::sin(I / 9.0) * std::cos(I / 31.0);
        Recv.Push(static_cast<uint64_t>(V));
        Sent.Push(static_cast<uint64_t>(V / 4));
    }
}

TEST_P(HistogramGolden, EveryLineTypeInBothScales)
{
    const TScene& Scene = GetParam();
    const TColorScheme* Scheme = ColorSchemes().Find(Scene.Dark ? "Sunset" : "Frost");
    ASSERT_NE(Scheme, nullptr);
    TTrafficHistory Recv, Sent;
    Wave(Recv, Sent);

    const int32_t PW = static_cast<int32_t>(std::lround(260 * Scene.Scale));
    const int32_t PH = static_cast<int32_t>(std::lround(110 * Scene.Scale));
    const int32_t Gap = static_cast<int32_t>(std::lround(4 * Scene.Scale));
    const int32_t W = 2 * PW + 3 * Gap, H = 6 * PH + 7 * Gap;
    lantra::TLantraBitmap Bitmap(Canvas.get());
    lantra::TLantraDrawingCanvas* D =
        Bitmap.BeginDrawScaled(nullptr, W, H, Scene.Dark ? lantra::WebColorBlack() : lantra::WebColorWhite(), 1);
    ASSERT_NE(D, nullptr);
    for (uint8_t Type = 0; Type <= 5; ++Type)
        for (int Log = 0; Log < 2; ++Log) {
            THistogram G(nullptr);
            G.RecvColor = Scheme->RecvColor;
            G.SendColor = Scheme->SendColor;
            G.BackColor = Scheme->BackColor;
            G.TextColor = Scheme->TextColor;
            G.LineType = Type;
            G.LogScale = Log != 0;
            G.ControlFontHeight = -11;
            G.SetTickInterval(60);
            G.Now = [] { return platform::EncodeDate(2026, 1, 2) + platform::EncodeTime(10, 30, 0, 0); };
            G.SetData(Recv, Sent);
            D->Save();
            const float X = float(Gap + Log * (PW + Gap)), Y = float(Gap + Type * (PH + Gap));
            D->ClipRect(X, Y, float(PW), float(PH));
            D->Target()->Transform(1, 0, 0, 1, X, Y);
            G.Paint(*D, PW, PH, Scene.Scale);
            D->Restore();
        }
    Bitmap.EndDraw();
    const testkit::TPixels Pixels = testkit::PixelsFromBgra(Bitmap.Pixels(), W, H, Bitmap.Stride());
    // The section's alpha is premultiplied coverage; the picture is opaque throughout.
    testkit::TPixels Opaque = Pixels;
    Opaque.MakeOpaque();

    const std::string Path =
        std::string(TALLYRA_SOURCE_DIR) + "/ui/frame/tests/golden/histogram/" + Scene.Name + ".png";
    const char* Update = std::getenv("TALLYRA_UPDATE_GOLDEN");
    if (Update && std::string(Update) == "1") {
        testkit::WritePng(Path, Opaque);
        GTEST_SKIP() << "wrote " << Path;
    }
    // Text antialiasing may differ by a few levels between runs; a wrong colour, a missing
    // series or a shifted axis differs far more, and one axis label left out (about 70 pixels of
    // the picture's 366,000) is still more than the share allowed.
    EXPECT_TRUE(testkit::MatchesReference(Opaque, Path, {40, 1.0 / 10000}, std::string("histogram-") + Scene.Name));
}

INSTANTIATE_TEST_SUITE_P(Schemes, HistogramGolden,
                         ::testing::Values(TScene{"light-96", 1, false}, TScene{"dark-96", 1, true},
                                           TScene{"light-144", 1.5f, false}, TScene{"dark-144", 1.5f, true}),
                         [](const ::testing::TestParamInfo<TScene>& I) {
                             std::string N = I.param.Name;
                             for (char& C : N)
                                 if (C == '-') C = '_';
                             return N;
                         });

} // namespace
} // namespace tallyra

namespace tallyra {
namespace {

// A graph that draws bars alone (the taskbar widget's) gives through BarsOnly the very pixels its
// paint lays over a clear bitmap, so the widget may take them without a drawing pass; a graph that
// draws more says so.
TEST_F(HistogramGolden, BarsAlonePictureIsThePaintsPixels)
{
    TTrafficHistory Recv, Sent;
    Wave(Recv, Sent);
    for (uint8_t Type : {uint8_t(ltBars), uint8_t(ltAveragedBars)})
        for (bool Log : {false, true}) {
            THistogram G(nullptr);
            G.LineType = Type;
            G.LogScale = Log;
            G.SetShowLabels(false);
            G.SetShowBackground(false);
            G.SetShowRatesStrip(false);
            G.SetShowBaseline(false);
            G.SetData(Recv, Sent);
            const int32_t W = 137, H = 41;
            lantra::TLantraBitmap Bitmap(Canvas.get());
            Bitmap.SetSize(W, H);
            lantra::TLantraDrawingCanvas* D = Bitmap.BeginDrawClear(lantra::WebColorTransparent());
            ASSERT_NE(D, nullptr);
            G.Paint(*D, W, H, 1);
            Bitmap.EndDraw();
            lantra::TLantraDrawingCanvas Measure;
            Measure.Attach(Canvas.get());
            THistogramBarLayer Bars;
            ASSERT_TRUE(G.BarsOnly(Measure, W, H, 1, Bars));
            ASSERT_FALSE(Bars.Pixels.empty());
            int32_t Ink = 0;
            for (int32_t Y = 0; Y < H; ++Y)
                for (int32_t X = 0; X < W; ++X) {
                    uint32_t Painted;
                    std::memcpy(&Painted, Bitmap.ScanLine(Y) + 4 * X, 4);
                    const bool Inside =
                        X >= Bars.Left && X < Bars.Left + Bars.Width && Y >= Bars.Top && Y < Bars.Top + Bars.Height;
                    const uint32_t Laid =
                        Inside ? Bars.Pixels[size_t(Y - Bars.Top) * size_t(Bars.Width) + size_t(X - Bars.Left)] : 0;
                    ASSERT_EQ(Painted, Laid) << int(Type) << " " << Log << " at " << X << ", " << Y;
                    Ink += Laid != 0;
                }
            EXPECT_GT(Ink, W * H / 4);
            G.SetShowLabels(true);
            EXPECT_FALSE(G.BarsOnly(Measure, W, H, 1, Bars));
            EXPECT_TRUE(Bars.Pixels.empty());
        }
}

} // namespace
} // namespace tallyra

namespace tallyra {
namespace {

// The widget lays the bar picture, then the kept picture of the labels alone over it (source
// over): together the pixels of one paint of bars and labels, to a level or two of rounding.
TEST_F(HistogramGolden, BarsUnderTheLabelsAlonePictureAreThePaintsPixels)
{
    TTrafficHistory Recv, Sent;
    Wave(Recv, Sent);
    THistogram G(nullptr);
    G.SetShowBackground(false);
    G.SetShowRatesStrip(false);
    G.SetShowBaseline(false);
    G.SetGridAlpha(150);
    G.SetData(Recv, Sent);
    const int32_t W = 320, H = 40;
    auto Draw = [&](lantra::TLantraBitmap& Bitmap, bool LabelsAlone) {
        Bitmap.SetSize(W, H);
        lantra::TLantraDrawingCanvas* D = Bitmap.BeginDrawClear(lantra::WebColorTransparent());
        ASSERT_NE(D, nullptr);
        if (LabelsAlone)
            G.PaintGridAlone(*D, W, H, 1);
        else
            G.Paint(*D, W, H, 1);
        Bitmap.EndDraw();
    };
    lantra::TLantraBitmap Painted(Canvas.get()), Labels(Canvas.get());
    Draw(Painted, false);
    Draw(Labels, true);
    lantra::TLantraDrawingCanvas Measure;
    Measure.Attach(Canvas.get());
    THistogramBarLayer Bars;
    std::string Key;
    ASSERT_TRUE(G.BarsOnly(Measure, W, H, 1, Bars, &Key));
    ASSERT_FALSE(Key.empty());
    int32_t Labelled = 0, Worst = 0;
    for (int32_t Y = 0; Y < H; ++Y)
        for (int32_t X = 0; X < W; ++X) {
            const bool Inside =
                X >= Bars.Left && X < Bars.Left + Bars.Width && Y >= Bars.Top && Y < Bars.Top + Bars.Height;
            const uint32_t Bar =
                Inside ? Bars.Pixels[size_t(Y - Bars.Top) * size_t(Bars.Width) + size_t(X - Bars.Left)] : 0;
            const uint8_t* L = Labels.ScanLine(Y) + 4 * X;
            const uint8_t* P = Painted.ScanLine(Y) + 4 * X;
            Labelled += L[3] != 0;
            for (int C = 0; C < 4; ++C) {
                const int Under = int((Bar >> (8 * C)) & 0xFF);
                const int Laid = std::min(255, L[C] + (Under * (255 - L[3]) + 127) / 255);
                Worst = std::max(Worst, std::abs(Laid - int(P[C])));
            }
        }
    EXPECT_GT(Labelled, 200); // the labels and their lines are there
    EXPECT_LE(Worst, 2);
}

} // namespace
} // namespace tallyra

namespace tallyra {
namespace {

// The control's back buffer is not cleared before its paint: the paint clears it itself unless it
// covers every pixel. Over a buffer full of an earlier frame's ink, the pixels are those of the
// paint over a cleared one, to the byte, for every line type and for the graphs that do not cover
// their box (lines, a gradient, no background) as for those that do.
TEST_F(HistogramGolden, PaintOverAnUnclearedBufferGivesThePaintOverACleared)
{
    TTrafficHistory Recv, Sent;
    Wave(Recv, Sent);
    struct TCase {
        const char* Name;
        bool Strip, Labels, Background, Gradient, Outline, Ticks;
    };
    const TCase Cases[] = {
        {"plain", true, true, true, false, false, true},          {"no strip", false, true, true, false, false, false},
        {"no labels", true, false, true, false, true, false},     {"gradient", true, true, true, true, false, true},
        {"no background", true, true, false, false, false, true},
    };
    const lantra::TLantraWebColor Ground{240, 240, 240, 255}, Stale{255, 0, 255, 255};
    const int32_t W = 300, H = 90;
    for (const TCase& Case : Cases)
        for (uint8_t Type = 0; Type <= 5; ++Type)
            for (float Scale : {1.0f, 1.5f}) {
                if (Scale != 1 && &Case != &Cases[0]) continue;
                THistogram G(nullptr);
                G.LineType = Type;
                G.BackColor = 0xF0FFFF;
                G.SetShowRatesStrip(Case.Strip);
                G.SetShowLabels(Case.Labels);
                G.SetShowBackground(Case.Background);
                G.EnableGradient = Case.Gradient;
                G.ShowOutline = Case.Outline;
                G.SetTickInterval(Case.Ticks ? 60 : 0);
                G.Now = [] { return platform::EncodeDate(2026, 1, 2) + platform::EncodeTime(10, 30, 0, 0); };
                G.SetData(Recv, Sent);
                lantra::TLantraBitmap Cleared(Canvas.get()), Uncleared(Canvas.get());
                lantra::TLantraDrawingCanvas* D = Cleared.BeginDrawScaled(nullptr, W, H, Ground, 1);
                ASSERT_NE(D, nullptr);
                G.Paint(*D, W, H, Scale);
                Cleared.EndDraw();
                D = Uncleared.BeginDrawScaled(nullptr, W, H, Stale, 1);
                ASSERT_NE(D, nullptr);
                Uncleared.EndDraw();
                D = Uncleared.BeginDrawSized(W, H, 1);
                ASSERT_NE(D, nullptr);
                G.Paint(*D, W, H, Scale, &Ground);
                Uncleared.EndDraw();
                for (int32_t Y = 0; Y < H; ++Y)
                    ASSERT_EQ(0, std::memcmp(Cleared.ScanLine(Y), Uncleared.ScanLine(Y), size_t(4 * W)))
                        << Case.Name << ", type " << int(Type) << ", scale " << Scale << ", row " << Y;
            }
}

} // namespace
} // namespace tallyra
