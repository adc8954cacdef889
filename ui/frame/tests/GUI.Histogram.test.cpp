// The speed graph's arithmetic (sample step, plot box, scales, time ticks, caption) by tables, and
// what a paint draws, on the recording canvas.

#include "GUI.Histogram.h"

#include "Core.Lang.h"
#include "Core.Settings.h"
#include "Lantra.RecordingCanvas.h"
#include "Rtl.DateTime.h"
#include "Testkit.Scratch.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tallyra {
namespace {

class Histogram : public ::testing::Test {
protected:
    void SetUp() override { ReplaceLang(std::make_unique<TLanguage>("[English]\n")); }
    void TearDown() override { FreeLang(); }

    // Paints on the recording canvas and answers the log.
    static std::string Paint(THistogramGraph& G, int32_t W, int32_t H, float Scale = 1)
    {
        lantra::TLantraRecordingCanvas Recording;
        lantra::TLantraDrawingCanvas Canvas;
        Canvas.SetTarget(&Recording, float(W), float(H), 1);
        G.Paint(Canvas, W, H, Scale);
        return Recording.TakeLog();
    }
    static TTrafficHistory Filled(uint64_t Value, int32_t Count = TTrafficHistory::Capacity)
    {
        TTrafficHistory H;
        for (int32_t I = 0; I < Count; ++I) H.Push(Value);
        return H;
    }
};

[[maybe_unused]] int Count(const std::string& Log, const std::string& What)
{
    int N = 0;
    for (size_t At = Log.find(What); At != std::string::npos; At = Log.find(What, At + 1)) ++N;
    return N;
}

TEST_F(Histogram, SampleStepByScaleLineStepAndType)
{
    struct TCase {
        float Scale;
        int32_t LineStep;
        uint8_t Type;
        int32_t Step;
    };
    const TCase Cases[] = {
        {1, 1, ltBars, 1},    {1, 1, ltLines, 2},
        {1, 1, ltAreas, 2},   {1, 0, ltAveragedBars, 1},
        {1, 3, ltBars, 2}, // made even
        {1.5f, 1, ltBars, 2}, {1.5f, 3, ltMirroredAreas, 4}, // 4.5 to even, then even
        {2, 3, ltLines, 6},   {1, 5, ltNumbers, 0},
    };
    for (const TCase& C : Cases) {
        THistogramGraph G;
        G.Scale = C.Scale;
        G.GraphLineStep = C.LineStep;
        G.LineType = C.Type;
        EXPECT_EQ(G.StepPixels(), C.Step) << C.Scale << " " << C.LineStep << " " << int(C.Type);
    }
}

TEST_F(Histogram, PlotBoxLeavesTheLabelColumnTheBaselineAndTheTimeAxis)
{
    struct TCase {
        bool Labels, Baseline, OriginAxis, LeftToRight;
        uint8_t Type;
        int32_t Ticks;
        platform::TRect Box;
    };
    // 300 × 100, labels 50 wide and 12 high, a time axis of 14.
    const TCase Cases[] = {
        {true, true, false, false, ltBars, 0, {50, 6, 299, 99}}, // labels left (origin = direction)
        {true, true, true, false, ltBars, 0, {1, 6, 249, 99}}, // labels right
        {false, true, true, false, ltBars, 0, {1, 1, 299, 99}}, // no labels: top + 1
        {false, false, true, false, ltBars, 0, {-1, -1, 300, 100}}, // no baseline
        {true, true, true, false, ltMirroredAreas, 0, {1, 6, 249, 93}},
        {true, true, true, false, ltBars, 60, {1, 6, 249, 85}},
    };
    for (const TCase& C : Cases) {
        THistogramGraph G;
        G.PlotWidth = 300;
        G.PlotHeight = 100;
        G.LabelWidth = 50;
        G.LabelHeight = 12;
        G.TimeAxisHeight = 14;
        G.SetShowLabels(C.Labels);
        G.SetShowBaseline(C.Baseline);
        G.OriginAxis = C.OriginAxis;
        G.LeftToRight = C.LeftToRight;
        G.LineType = C.Type;
        G.SetTickInterval(C.Ticks);
        const platform::TRect R = G.PlotRect();
        SCOPED_TRACE(::testing::Message() << C.Labels << C.Baseline << C.OriginAxis << " type " << int(C.Type));
        EXPECT_EQ(R.Left, C.Box.Left);
        EXPECT_EQ(R.Top, C.Box.Top);
        EXPECT_EQ(R.Right, C.Box.Right);
        EXPECT_EQ(R.Bottom, C.Box.Bottom);
    }
}

TEST_F(Histogram, LinearScaleRoundsTheTopToWholeGridSteps)
{
    // Bit mode keeps the decimal base, so the steps are CalcAxisStep's own.
    struct TCase {
        uint64_t Peak; // bits per second
        int32_t Height;
        uint64_t Step, Lines, Grid;
    };
    const TCase Cases[] = {
        {1234567, 100, 300000, 5, 5},
        {8000, 100, 2000, 4, 4},
        {999, 30, 1000, 1, 1},
        {1, 100, 0, 5, 0}, // a step below one: no grid, the peak at the top
        {0, 100, 0, 0, 0}, // nothing yet: no grid
    };
    for (const TCase& C : Cases) {
        THistogramGraph G;
        G.DisplayUnit = 1;
        G.ApplyUnit();
        G.LabelHeight = 13;
        G.PlotWidth = 400;
        // The slots as given (bit mode's times 8 would hide odd peaks).
        TTrafficHistory Exact;
        Exact.Push(C.Peak);
        G.DisplayUnit = 0;
        G.SetData(Exact, TTrafficHistory{});
        G.DisplayUnit = 1;
        const THistogramScale S = G.MakeScale(C.Height);
        SCOPED_TRACE(C.Peak);
        EXPECT_EQ(S.Step, C.Step);
        EXPECT_EQ(S.Lines, C.Lines);
        EXPECT_EQ(G.GridLines(S).size(), C.Grid);
        if (C.Step) { EXPECT_DOUBLE_EQ(S.Max, double(C.Step * C.Lines)); }
    }
}

TEST_F(Histogram, BinaryBaseLabelsCountInKilobytes)
{
    THistogramGraph G;
    G.LabelHeight = 13;
    G.PlotWidth = 400;
    TTrafficHistory R;
    R.Push(1024 * 1024); // one megabyte a second: the axis counts 200 KB steps of 204800 bytes
    G.SetData(R, TTrafficHistory{});
    const THistogramScale S = G.MakeScale(100);
    EXPECT_EQ(S.Step, 200000u);
    const auto Lines = G.GridLines(S);
    ASSERT_EQ(Lines.size(), 5u);
    EXPECT_EQ(Lines[0].first, 20);
    EXPECT_EQ(Lines[0].second, G.FormatAxisValue(204800));
    EXPECT_EQ(Lines[4].second, G.FormatAxisValue(1024 * 1024));
    // The peak itself reaches the top.
    EXPECT_DOUBLE_EQ(G.ValueToPixels(S, 1024 * 1024), 100);
}

TEST_F(Histogram, FixedScaleHoldsTheTopAndClipsWhatIsAbove)
{
    THistogramGraph G;
    G.DisplayUnit = 1;
    G.ApplyUnit();
    G.LabelHeight = 13;
    G.PlotWidth = 400;
    G.FixedMax = 1000000;
    G.DisplayUnit = 0; // the slots as given
    G.SetData(Filled(50000000, 5), TTrafficHistory{});
    G.DisplayUnit = 1;
    EXPECT_EQ(G.MaxValue(), 1000000u);
    const THistogramScale S = G.MakeScale(100);
    EXPECT_DOUBLE_EQ(S.Max, 1000000);
    EXPECT_DOUBLE_EQ(G.ValueToPixels(S, 50000000), 100); // at the top, not beyond
    EXPECT_DOUBLE_EQ(G.ValueToPixels(S, 500000), 50);
}

TEST_F(Histogram, DisplayFormatRaisesTheSmallestFullScale)
{
    const uint64_t Expected[] = {10, 1024, 1024 * 1024, 1024ull * 1024 * 1024};
    for (uint8_t Format = 0; Format < 4; ++Format) {
        THistogramGraph G;
        G.PlotWidth = 400;
        G.DisplayFormat = Format;
        G.SetData(Filled(10, 3), TTrafficHistory{});
        EXPECT_EQ(G.MaxValue(), Expected[Format]) << int(Format);
    }
}

TEST_F(Histogram, LogScaleDecadesAndGrid)
{
    THistogramGraph G;
    G.DisplayUnit = 1;
    G.ApplyUnit();
    G.LogScale = true;
    G.LabelHeight = 10;
    G.PlotWidth = 400;
    // All zero: no decades, no grid, every sample on the base line.
    THistogramScale S = G.MakeScale(100);
    EXPECT_EQ(S.Decades, 0);
    EXPECT_TRUE(G.GridLines(S).empty());
    EXPECT_EQ(G.ValueToPixels(S, 0), 0);

    TTrafficHistory R;
    R.Push(1000000);
    G.DisplayUnit = 0;
    G.SetData(R, TTrafficHistory{});
    G.DisplayUnit = 1;
    S = G.MakeScale(100);
    EXPECT_EQ(S.Decades, 6);
    EXPECT_EQ(S.LogLines, 6); // 100 px in 15 px gaps
    EXPECT_DOUBLE_EQ(S.UsedHeight, 90);
    EXPECT_DOUBLE_EQ(G.ValueToPixels(S, 1000), 45); // three of six decades
    EXPECT_DOUBLE_EQ(G.ValueToPixels(S, 1), 0.2 / 6 * 90); // one counts as 0.2
    EXPECT_DOUBLE_EQ(G.ValueToPixels(S, 0), 0);
    const auto Lines = G.GridLines(S);
    ASSERT_EQ(Lines.size(), 6u);
    EXPECT_EQ(Lines[0].first, 15);
    EXPECT_EQ(Lines[0].second, G.FormatAxisValue(10));
    EXPECT_EQ(Lines[5].second, G.FormatAxisValue(1000000)); // the top line is 10^decades
}

TEST_F(Histogram, AveragedBarsUseBlocksAlignedToThePushCount)
{
    for (int32_t Mean : {0, 1, 2}) {
        THistogramGraph G;
        G.LineType = ltAveragedBars;
        G.MeanSamples = Mean;
        TTrafficHistory R;
        for (uint64_t V : {100, 200, 300, 400, 500}) R.Push(V); // slot 0 = 500, slot 4 = 100
        G.SetData(R, TTrafficHistory{});
        // Five pushes: the block of slot i starts at (i div 2) × 2 + 5 mod 2.
        EXPECT_EQ(G.SampleValue(G.RecvHistory(), 0), (400u + 300u) / 2) << Mean;
        EXPECT_EQ(G.SampleValue(G.RecvHistory(), 2), (200u + 100u) / 2) << Mean;
        EXPECT_EQ(G.SampleValue(G.RecvHistory(), 3599), 0u);
    }
}

TEST_F(Histogram, SmoothingAveragesTheNewestSamples)
{
    THistogramGraph G;
    G.SmoothGraph = true;
    G.MeanSamples = 3;
    TTrafficHistory R;
    for (uint64_t V : {30, 60, 90}) R.Push(V);
    G.SetData(R, TTrafficHistory{});
    EXPECT_EQ(G.CurrentRecv(), 60u); // slots 0..2
    EXPECT_EQ(G.SampleValue(G.RecvHistory(), 3599), 0u); // past the end: the raw slot
    G.SmoothGraph = false;
    EXPECT_EQ(G.CurrentRecv(), 90u);
}

TEST_F(Histogram, ScrollingIsForBarsAndLinesWithinTheHour)
{
    for (uint8_t Type = 0; Type <= 5; ++Type) {
        THistogramGraph G;
        G.LineType = Type;
        G.PlotWidth = 400;
        G.LabelWidth = 40;
        G.ScrollBack(60);
        const bool Scrolls = Type == ltBars || Type == ltLines || Type == ltAveragedBars;
        EXPECT_EQ(G.Offset(), Scrolls ? 60 : 0) << int(Type);
        if (!Scrolls) continue;
        G.ScrollForward(600);
        EXPECT_EQ(G.Offset(), 0);
        G.ScrollBack(100000);
        EXPECT_EQ(G.Offset(), G.MaxOffset());
        EXPECT_EQ(G.MaxOffset(), 3540 - 60 * (G.VisibleSamples() / 60));
    }
}

TEST_F(Histogram, SwitchingUnitsMultipliesOnceAndDividesBack)
{
    THistogramGraph G;
    G.SetData(Filled(100, 3), Filled(7, 3));
    G.DisplayUnit = 1;
    G.ApplyUnit();
    G.ApplyUnit(); // again: nothing more
    EXPECT_EQ(G.RecvHistory().GetItem(0), 800u);
    EXPECT_EQ(G.SendHistory().GetItem(2), 56u);
    EXPECT_EQ(G.ScaleBase(), 1000u);
    G.DisplayUnit = 0;
    G.ApplyUnit();
    EXPECT_EQ(G.RecvHistory().GetItem(0), 100u);
    EXPECT_EQ(G.ScaleBase(), 1024u);
}

TEST_F(Histogram, TimeTicksFromTheNewestEdgeWithClockLabels)
{
    THistogramGraph G;
    G.PlotWidth = 400;
    G.PlotHeight = 100;
    G.LabelWidth = 50;
    G.LabelHeight = 12;
    G.OriginAxis = true; // labels right
    G.LineType = ltLines; // 2 pixels a second: a tick every 120 pixels
    G.SetTickInterval(60);
    const double Now = platform::EncodeDate(2026, 1, 2) + platform::EncodeTime(10, 30, 0, 0);
    G.Now = [Now] { return Now; };
    G.ScrollBack(120);
    const std::vector<THistogramTick> Ticks = G.TimeTicks();
    // Plot 1 .. 349, newest x 348: ticks at 228 and 108 (-12 would pass the far edge).
    ASSERT_EQ(Ticks.size(), 2u);
    EXPECT_EQ(Ticks[0].X, 228);
    EXPECT_EQ(Ticks[0].LabelLeft, 228);
    EXPECT_EQ(Ticks[0].LabelRight, 348);
    EXPECT_EQ(Ticks[0].Label, "10:27"); // two minutes scrolled back, one tick
    EXPECT_EQ(Ticks[1].X, 108);
    EXPECT_EQ(Ticks[1].Label, "10:26");

    G.LeftToRight = true; // now the labels are left and the ticks run rightwards
    G.ScrollForward(120);
    const std::vector<THistogramTick> Right = G.TimeTicks();
    ASSERT_EQ(Right.size(), 2u);
    EXPECT_EQ(Right[0].X, 51 + 120);
    EXPECT_EQ(Right[0].LabelLeft, 51);
    EXPECT_EQ(Right[0].Label, "10:29");
}

TEST_F(Histogram, OffsetCaptionNamesHoursMinutesAndSeconds)
{
    struct TCase {
        int32_t Offset;
        const char* Text;
    };
    const TCase Cases[] = {
        {0, ""},
        {45, "-45 s"},
        {60, "-1 min 0 s"},
        {3540, "-59 min 0 s"},
        {3661, "-1 h 1 min 1 s"},
        {86400 + 61, "-1 min 1 s"}, // whole days are not told
    };
    for (const TCase& C : Cases) EXPECT_EQ(THistogramGraph::OffsetCaption(C.Offset), C.Text) << C.Offset;
}

// One column of the bar picture from its top down to Bottom: each ink with the row it starts at,
// "R" received (#000080), "S" sent (#008000), "?" anything else; empty when the column is clear.
std::string Column(const THistogramBarLayer& L, int32_t X, int32_t Bottom)
{
    std::string Out;
    uint32_t Last = 0;
    for (int32_t Y = L.Top; Y < Bottom; ++Y) {
        const bool Inside = X >= L.Left && X < L.Left + L.Width && Y < L.Top + L.Height;
        const uint32_t P = Inside ? L.Pixels[size_t(Y - L.Top) * size_t(L.Width) + size_t(X - L.Left)] : 0;
        if (P == Last) continue;
        if (!Out.empty()) Out += ' ';
        Out += (P == 0xFF000080u ? "R" : P == 0xFF008000u ? "S" : P == 0 ? "." : "?") + std::to_string(Y);
        Last = P;
    }
    return Out;
}

TEST_F(Histogram, BarsStandInThePlotTallerFirst)
{
    THistogramGraph G; // labels left, newest sample at x 198, baseline of the columns at y 82
    G.SetData(Filled(1000, 3), Filled(4000, 3));
    // Every column of both directions is one picture; on the plain background it is the whole
    // plot, the background in it, and nothing else fills the plot.
    std::string Log = Paint(G, 200, 100);
    EXPECT_NE(Log.find("DrawImage 200 83 at 0 0 200 83\n"), std::string::npos) << Log;
    EXPECT_EQ(Count(Log, "DrawImage"), 1);
    EXPECT_EQ(Count(Log, "FillPath"), 0);
    EXPECT_EQ(Count(Log, "FillRect 0 0 200 83"), 0) << Log;
    // The grid and the base line are in the picture too; the labels stay texts.
    EXPECT_EQ(Count(Log, "DrawLine"), 0) << Log;
    EXPECT_EQ(Count(Log, "DrawText \"2.0 KB\""), 1) << Log;
    // Without the background, or over a gradient, the picture covers the columns' box alone.
    for (bool Gradient : {false, true}) {
        G.SetShowBackground(Gradient);
        G.EnableGradient = Gradient;
        Log = Paint(G, 200, 100);
        EXPECT_NE(Log.find("DrawImage 3 74 at 196 8 3 74\n"), std::string::npos) << Log;
        EXPECT_EQ(Count(Log, "DrawImage"), 1);
        EXPECT_EQ(Count(Log, "DrawLine"), 5); // four grid lines and the base line
    }
    G.SetShowBackground(true);
    G.EnableGradient = false;

    struct TCase {
        const char* Name;
        std::vector<uint64_t> Recv, Sent; // oldest first
        bool Averaged;
        std::vector<std::string> Columns; // x 194 to 198
    };
    const std::vector<TCase> Cases = {
        // The sent direction is taller: the received stands over its foot.
        {"sent taller", {1000, 1000, 1000}, {4000, 4000, 4000}, false, {"", "", "S8 R63", "S8 R63", "S8 R63"}},
        // A step at each change of height; an empty column stays clear.
        {"steps", {2000, 0, 1000, 1000, 4000}, {}, false, {"R45", "", "R63", "R63", "R8"}},
        // The taller direction changes between columns, and so does which ink is behind.
        {"mixed", {4000, 1000}, {1000, 4000}, false, {"", "", "", "R8 S63", "S8 R63"}},
        // Equal heights: the sent one is drawn over the received.
        {"equal", {2000}, {2000}, false, {"", "", "", "", "S45"}},
        // Averaged bars leave the first column of each block of two clear (the newest here).
        {"averaged", {1000, 1000, 1000, 1000}, {}, true, {"", "R63", "", "R63", ""}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TTrafficHistory R, S;
        for (uint64_t V : C.Recv) R.Push(V);
        for (uint64_t V : C.Sent) S.Push(V);
        G.LineType = C.Averaged ? ltAveragedBars : ltBars;
        G.SetData(R, S);
        Paint(G, 200, 100);
        const platform::TRect Box = G.PlotRect();
        ASSERT_EQ(Box.Bottom, 82);
        G.FixedMax = 4000; // the same scale for every case
        const THistogramBarLayer L = G.BarLayer(Box, G.MakeScale(Box.Height()), C.Averaged);
        G.FixedMax = 0;
        for (int32_t X = 194; X <= 198; ++X) EXPECT_EQ(Column(L, X, Box.Bottom), C.Columns[size_t(X - 194)]) << X;
    }

    // Nothing to show: no picture at all, or the background's alone.
    G.LineType = ltBars;
    G.SetData(TTrafficHistory{}, TTrafficHistory{});
    EXPECT_NE(Paint(G, 200, 100).find("DrawImage 200 83 at 0 0 200 83\n"), std::string::npos);
    G.SetShowBackground(false);
    EXPECT_EQ(Count(Paint(G, 200, 100), "DrawImage"), 0);
}

// The taskbar widget keeps the labels' picture while their key stays: the key must change with
// anything the labels show, and a paint that draws more than bars and labels has no key at all.
TEST_F(Histogram, TheLabelsKeyChangesWithWhatTheLabelsShow)
{
    THistogramGraph G;
    G.SetShowBackground(false);
    G.SetShowRatesStrip(false);
    G.SetShowBaseline(false);
    G.SetData(Filled(3000, 100), Filled(1000, 100));
    lantra::TLantraRecordingCanvas Recording;
    lantra::TLantraDrawingCanvas Canvas;
    Canvas.SetTarget(&Recording, 200, 60, 1);
    auto Key = [&](int32_t W = 200) {
        THistogramBarLayer Bars;
        std::string K = "none";
        EXPECT_TRUE(G.BarsOnly(Canvas, W, 60, 1, Bars, &K));
        EXPECT_FALSE(Bars.Pixels.empty());
        return K;
    };
    const std::string First = Key();
    EXPECT_NE(First.find("3.0 KB"), std::string::npos) << First;
    // A second more of the same traffic scrolls the bars only.
    G.SetData(Filled(3000, 101), Filled(1000, 101));
    EXPECT_EQ(Key(), First);
    // A higher peak moves the scale; another width or colour redraws the labels too.
    G.SetData(Filled(9000, 101), Filled(1000, 101));
    const std::string Higher = Key();
    EXPECT_NE(Higher, First);
    EXPECT_NE(Key(240), Higher);
    G.TextColor = 0x404040;
    EXPECT_NE(Key(), Higher);
    // Without labels: bars alone, no key.
    G.SetShowLabels(false);
    EXPECT_EQ(Key(), "");
    // Time ticks move each second: their paint is not bars and labels alone.
    G.SetShowLabels(true);
    G.SetTickInterval(60);
    THistogramBarLayer Bars;
    std::string K;
    EXPECT_FALSE(G.BarsOnly(Canvas, 200, 60, 1, Bars, &K));
    EXPECT_TRUE(Bars.Pixels.empty());
}

// On a plain background both areas are filled in one picture of the plot, under both edges; over
// a gradient the canvas fills them as figures.
TEST_F(Histogram, AreasFillInOnePictureOnAPlainBackground)
{
    for (uint8_t Type : {ltAreas, ltMirroredAreas}) {
        SCOPED_TRACE(int(Type));
        THistogramGraph G;
        G.LineType = Type;
        G.SetShowRatesStrip(false);
        G.SetData(Filled(3000, 50), Filled(1000, 50));
        std::string Log = Paint(G, 200, 100);
        EXPECT_NE(Log.find("DrawImage 200 100 at 0 0 200 100\n"), std::string::npos) << Log;
        EXPECT_EQ(Count(Log, "FillPath"), 0);
        EXPECT_EQ(Count(Log, "DrawPolyline"), 2);
        EXPECT_LT(Log.find("DrawImage"), Log.find("DrawPolyline"));
        G.EnableGradient = true;
        Log = Paint(G, 200, 100);
        EXPECT_EQ(Count(Log, "DrawImage"), 0);
        EXPECT_EQ(Count(Log, "FillPath"), 2);
        EXPECT_EQ(Count(Log, "DrawPolyline"), 2);
    }
}

TEST_F(Histogram, AnEmptyHistoryDrawsBackgroundGridAndLabelsOnly)
{
    for (uint8_t Type : {ltBars, ltLines, ltAveragedBars, ltAreas, ltMirroredAreas}) {
        THistogramGraph G;
        G.LineType = Type;
        G.SetShowRatesStrip(false);
        const std::string Log = Paint(G, 200, 100);
        SCOPED_TRACE(int(Type));
        EXPECT_EQ(Count(Log, "#000080"), 0); // no received ink
        EXPECT_EQ(Count(Log, "#008000"), 0);
        // Bars and areas carry the plain background in their picture.
        EXPECT_NE(Log.find(Type != ltLines ? "DrawImage 200 100 at 0 0 200 100" : "FillRect 0 0 200 100 #ffffffff"),
                  std::string::npos);
    }
}

TEST_F(Histogram, HostileSizesAndRatesStayInsideThePicture)
{
    // A window of no width or height draws nothing; one a pixel high draws no plot.
    THistogramGraph G;
    G.SetData(Filled(1, 10), Filled(1, 10));
    EXPECT_EQ(Paint(G, 0, 100), "");
    EXPECT_EQ(Paint(G, 100, 0), "");
    EXPECT_EQ(Paint(G, 100, 1).find("PushAxisClip"), std::string::npos);

    // 2^63 bytes a second, then in bits (saturated, not wrapped), in every line type and scale.
    const uint64_t Huge = 1ull << 63;
    for (bool Log : {false, true})
        for (uint8_t Type = 0; Type <= 5; ++Type) {
            THistogramGraph H;
            H.LineType = Type;
            H.LogScale = Log;
            H.DisplayUnit = 1;
            H.ApplyUnit();
            H.SetData(Filled(Huge, 100), Filled(Huge / 2, 100));
            EXPECT_EQ(H.RecvHistory().GetItem(0), ~0ull);
            const std::string Out = Paint(H, 300, 120);
            SCOPED_TRACE(::testing::Message() << "type " << int(Type) << " log " << Log);
            EXPECT_EQ(Out.find("nan"), std::string::npos);
            EXPECT_EQ(Out.find("inf"), std::string::npos);
            if (Type != ltNumbers) { EXPECT_NE(Out.find("#000080"), std::string::npos); }
        }
}

TEST_F(Histogram, ABackImageThatIsNoImageIsDropped)
{
    testkit::TScratchFolder Folder;
    const std::string File = Folder.Path() + "/back.png";
    std::ofstream(File) << "not a picture at all";
    THistogramGraph G;
    G.EnableBackImage = true;
    G.BackImageFileName = File;
    G.LoadBackImage();
    EXPECT_FALSE(G.HasBackImage());
    G.BackImageFileName = Folder.Path() + "/missing.png";
    G.LoadBackImage();
    EXPECT_FALSE(G.HasBackImage());
    G.LineType = ltLines;
    EXPECT_NE(Paint(G, 100, 60).find("FillRect 0 0 100"), std::string::npos);
}

TEST_F(Histogram, LoadSettingsTakesTheGraphOptions)
{
    TSettings S;
    S.LineType = 4;
    S.LeftToRight = true;
    S.MinuteTicks = true;
    S.DisplayUnit = 1;
    S.FixedScale = true;
    S.FixedScaleUnit = 2; // kilobits
    S.FixedScaleValue = 512;
    S.FontSize = 9;
    S.BackColor = 0x112233;
    S.Hidden->MeanSamples = 4;
    THistogramGraph G;
    G.SetData(Filled(10, 2), TTrafficHistory{});
    G.LoadSettings(S);
    EXPECT_EQ(G.LineType, 4);
    EXPECT_TRUE(G.LeftToRight);
    EXPECT_EQ(G.TickInterval(), 60);
    EXPECT_EQ(G.FixedMax, 512000u);
    EXPECT_EQ(G.ScaleBase(), 1000u);
    EXPECT_EQ(G.RecvHistory().GetItem(0), 80u); // the unit switch converted what was there
    EXPECT_EQ(G.ControlFontHeight, -12);
    EXPECT_EQ(G.BackColor, 0x112233);
    EXPECT_EQ(G.MeanSamples, 4);
    S.LineType = 9; // a stored value this version does not know
    G.LoadSettings(S);
    EXPECT_EQ(G.LineType, ltBars);
}

} // namespace
} // namespace tallyra
