// The usage charts on a recording canvas: where bars, lines, grid labels, rows and the hover box
// land, and what they say.

#include "GUI.UsageRankChart.h"
#include "GUI.UsageTimeChart.h"

#include "Core.Lang.h"
#include "Core.Settings.h"
#include "Lantra.RecordingCanvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace tallyra {
namespace {

class UsageChart : public ::testing::Test {
protected:
    std::unique_ptr<TLanguage> SavedLang;
    void SetUp() override
    {
        SavedLang = ReplaceLang(std::make_unique<TLanguage>("[English]\n"));
        GetSettings().DisplayOrder = 0;
    }
    void TearDown() override
    {
        FreeSettings();
        ReplaceLang(std::move(SavedLang));
    }

    // The chart drawn W x H device pixels at Scale; the log's lines.
    static std::vector<std::string> Draw(TUsageChartBase& Chart, int32_t W, int32_t H, float Scale = 1)
    {
        lantra::TLantraRecordingCanvas Recording;
        TLantraDrawingCanvas Canvas;
        Canvas.SetTarget(&Recording, static_cast<float>(W), static_cast<float>(H), 1);
        Chart.Draw(Canvas, W, H, Scale);
        return Recording.Log;
    }
    static std::vector<std::string> Texts(const std::vector<std::string>& Log)
    {
        std::vector<std::string> Out;
        for (const std::string& L : Log)
            if (L.find("text") != std::string::npos) Out.push_back(L);
        return Out;
    }
    static void PlainDigits(TUsageChartBase& Chart)
    {
        Chart.OnFormatValue = [](TUsageChartBase&, uint64_t, std::string&) {};
    }
};

// A fill's rectangle from its log line "FillRect L T R B #colour".
struct TFill {
    float L, T, R, B;
    std::string Colour;
};
std::vector<TFill> Fills(const std::vector<std::string>& Log)
{
    std::vector<TFill> Out;
    for (const std::string& Line : Log) {
        TFill F{};
        char Colour[16] = {};
        if (std::sscanf(Line.c_str(), "FillRect %f %f %f %f %15s", &F.L, &F.T, &F.R, &F.B, Colour) == 5) {
            F.Colour = Colour;
            Out.push_back(F);
        }
    }
    return Out;
}
std::vector<std::string> Drawn(const std::vector<std::string>& Log)
{
    std::vector<std::string> Out;
    for (const std::string& Line : Log)
        if (Line.rfind("DrawText \"", 0) == 0) Out.push_back(Line.substr(10, Line.find('"', 10) - 10));
    return Out;
}
// The y of the grid line that the axis label Text names (the line is drawn before its label).
float GridY(const std::vector<std::string>& Log, const std::string& Text)
{
    float Y = -1;
    for (const std::string& Line : Log) {
        float X1 = 0, Y1 = 0;
        if (std::sscanf(Line.c_str(), "DrawLine %f %f", &X1, &Y1) == 2) Y = Y1 - 0.5f;
        if (Line.rfind("DrawText \"" + Text + "\" ", 0) == 0) return Y;
    }
    return -1;
}

TEST_F(UsageChart, StackedBarsReachTheGridLineOfTheirValueAndSwapWithTheDisplayOrder)
{
    TUsageTimeChart Chart;
    PlainDigits(Chart);
    Chart.AddPoint(300, 100, "a");
    Chart.AddPoint(100, 50, "b");
    for (uint8_t Order : {0, 1}) {
        GetSettings().DisplayOrder = Order;
        GetSettings().RecvColor = 0x0000FF;
        GetSettings().SendColor = 0x00FF00;
        const std::vector<std::string> Log = Draw(Chart, 400, 200);
        ASSERT_EQ(Chart.AxisStep(), 50u);
        ASSERT_EQ(Chart.AxisLines(), 8u);
        EXPECT_FALSE(Chart.LineStyle());
        const std::vector<TFill> F = Fills(Log);
        ASSERT_EQ(F.size(), 4u);
        // Sent (green) stands on the base with display order 0, received (red) on it; 1 swaps them.
        const std::string Low = Order == 0 ? "#00ff0032" : "#ff000032";
        EXPECT_EQ(F[0].Colour, Low);
        EXPECT_EQ(F[0].B, Chart.Plot().Bottom);
        EXPECT_EQ(F[1].B, F[0].T);
        // 400 bytes, a grid label, end at the label's line: the label is centred on it.
        const float Top = F[1].T;
        EXPECT_EQ(GridY(Log, "400"), Top);
        // 100 sent bytes (display order 0) reach the line of label 100.
        if (Order == 0) { EXPECT_EQ(GridY(Log, "100"), F[0].T); }
        // Columns in the order added, each labelled under the plot.
        EXPECT_LT(F[0].L, F[2].L);
        EXPECT_EQ(Drawn(Log).back(), "b");
    }
    // Hit areas span the full plot height; outside every column, and outside the plot, nothing.
    const TChartRect& R = Chart.BarRects()[1];
    EXPECT_EQ(Chart.HitTest(R.Left + 1, Chart.Plot().Top + 1), 1);
    EXPECT_EQ(Chart.HitTest(Chart.Plot().Left - 2, Chart.Plot().Top + 1), -1);
    EXPECT_EQ(Chart.HitTest(R.Left + 1, Chart.Plot().Bottom + 2), -1);
}

TEST_F(UsageChart, MirroredRepeatsTheLabelsAboveAndBelowTheCentre)
{
    TUsageTimeChart Chart;
    PlainDigits(Chart);
    Chart.SetChartType(ctMirrored);
    Chart.AddPoint(300, 100, "a");
    const std::vector<std::string> Log = Draw(Chart, 400, 200);
    const std::vector<std::string> Texts = Drawn(Log);
    ASSERT_GT(Chart.AxisLines(), 0u);
    const std::string Top = std::to_string(Chart.AxisStep() * Chart.AxisLines());
    EXPECT_EQ(std::count(Texts.begin(), Texts.end(), Top), 2);
    const std::vector<TFill> F = Fills(Log);
    ASSERT_EQ(F.size(), 2u);
    const int32_t Centre = (Chart.Plot().Top + Chart.Plot().Bottom) / 2;
    EXPECT_EQ(F[0].B, Centre); // received rises from the centre
    EXPECT_EQ(F[1].T, Centre); // sent hangs below it
    EXPECT_NEAR(Centre - F[0].T, 3 * (F[1].B - Centre), 2);
}

TEST_F(UsageChart, AxisStepsAndTheirLabels)
{
    struct TCase {
        uint64_t Max;
        bool Decimal;
        int32_t Height;
        std::string Top; // the highest label, "" for no grid
    };
    const TCase Cases[] = {
        {1000000, true, 200, "1000000"},
        {1000000, false, 200, "1048576"}, // 1024 base: each step's three digits
        {3, true, 200, ""}, // the step rounds to 0: bars against the maximum, no grid
    };
    for (const TCase& C : Cases) {
        TUsageTimeChart Chart;
        PlainDigits(Chart);
        Chart.DecimalScale = C.Decimal;
        Chart.AddPoint(C.Max, 0, "x");
        const std::vector<std::string> Log = Draw(Chart, 400, C.Height);
        const std::vector<std::string> Texts = Drawn(Log);
        if (C.Top.empty()) {
            EXPECT_EQ(Chart.AxisLines(), 0u) << C.Max;
            EXPECT_EQ(Texts, std::vector<std::string>{"x"});
            EXPECT_EQ(Fills(Log).size(), 1u); // the bar is drawn still
        } else {
            ASSERT_GE(Texts.size(), 2u);
            EXPECT_EQ(Texts[Texts.size() - 2], C.Top) << C.Max;
        }
    }
    // The 1024 base: a step of 200,000 is labelled 204,800.
    TUsageTimeChart Chart;
    PlainDigits(Chart);
    Chart.AddPoint(1000000, 0, "x");
    const std::vector<std::string> Texts = Drawn(Draw(Chart, 400, 200));
    ASSERT_EQ(Chart.AxisStep(), 200000u);
    EXPECT_EQ(Texts[0], "204800");
}

TEST_F(UsageChart, NarrowColumnsDrawLinesButOnePointNeverDoes)
{
    TUsageTimeChart Chart;
    PlainDigits(Chart);
    Chart.AddPoint(5, 5, "only");
    Draw(Chart, 60, 200);
    EXPECT_FALSE(Chart.LineStyle());
    for (int I = 0; I < 99; ++I) Chart.AddPoint(static_cast<uint64_t>(I), 10, std::to_string(I));
    const std::vector<std::string> Log = Draw(Chart, 400, 200);
    EXPECT_TRUE(Chart.LineStyle());
    EXPECT_TRUE(Fills(Log).empty());
    EXPECT_EQ(std::count_if(Log.begin(), Log.end(), [](const std::string& L) { return L.rfind("FillPath", 0) == 0; }),
              2);
    // Lines hit the nearest column centre.
    const TChartRect& P = Chart.Plot();
    EXPECT_EQ(Chart.HitTest(P.Left, P.Top + 1), 0);
    EXPECT_EQ(Chart.HitTest(P.Right - 1, P.Top + 1), 99);
}

TEST_F(UsageChart, NothingButTheBackgroundWithoutTraffic)
{
    TUsageTimeChart Chart;
    Chart.AddPoint(0, 0, "a");
    Chart.AddPoint(0, 0, "b");
    Chart.MouseMove(100, 100);
    const std::vector<std::string> Log = Draw(Chart, 400, 200);
    ASSERT_EQ(Log.size(), 2u);
    EXPECT_EQ(Log[0].rfind("FillRoundRect", 0), 0u);
    EXPECT_TRUE(Chart.TypeButton().Empty());
}

TEST_F(UsageChart, TypeButtonOnlyWhereItFitsAndTheTypeEventOnlyOnAChange)
{
    TUsageTimeChart Chart;
    int Events = 0;
    Chart.OnChartTypeChange = [&](TUsageTimeChart&) { ++Events; };
    Chart.SetChartType(ctStacked);
    EXPECT_EQ(Events, 0);
    Chart.SetChartType(ctSent);
    EXPECT_EQ(Events, 1);
    EXPECT_EQ(Chart.ValueFilter(), 2);
    Chart.AddPoint(10, 20, "a");
    Draw(Chart, 400, 200, 1.5f);
    // S(10) = 15, S(16) = 24 at 1.5: right 385, 24 wide, top 7 (15 div 2).
    EXPECT_EQ(Chart.TypeButton().Right, 385);
    EXPECT_EQ(Chart.TypeButton().Left, 361);
    EXPECT_EQ(Chart.TypeButton().Top, 7);
    // The mouse comes in device pixels, as the chart is laid out.
    EXPECT_TRUE(Chart.TypeButtonAt(375, 15));
    EXPECT_FALSE(Chart.TypeButtonAt(250, 15));
    Draw(Chart, 4 * 24 - 1, 200, 1.5f);
    EXPECT_TRUE(Chart.TypeButton().Empty());
    EXPECT_FALSE(Chart.TypeButtonAt(50, 10));
}

TEST_F(UsageChart, HoverBoxLinesShareAndPlace)
{
    TUsageTimeChart Chart;
    PlainDigits(Chart);
    Chart.AddPoint(300, 100, "a");
    Chart.AddPoint(60, 40, "b");
    Draw(Chart, 400, 200);
    const TChartRect Bar = Chart.BarRects()[0];
    Chart.MouseMove(Bar.Left + 2, Bar.Top + 2);
    EXPECT_EQ(Chart.HoverIndex(), 0);
    std::vector<std::string> Texts = Drawn(Draw(Chart, 400, 200));
    ASSERT_GE(Texts.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(Texts.end() - 4, Texts.end()),
              (std::vector<std::string>{"a", "Received: 300", "Sent: 100", "Total: 400  (80.0%)"}));
    GetSettings().DisplayOrder = 1;
    Texts = Drawn(Draw(Chart, 400, 200));
    EXPECT_EQ(Texts[Texts.size() - 3], "Sent: 100");
    // At 144 dpi the mouse and the bars are both in device pixels: the same bar answers, and the box
    // stands S(10) right of and below the mouse.
    Draw(Chart, 600, 300, 1.5f);
    const TChartRect Wide = Chart.BarRects()[0];
    Chart.MouseMove(Wide.Left + 2, Wide.Top + 2);
    EXPECT_EQ(Chart.HoverIndex(), 0);
    EXPECT_EQ(Fills(Draw(Chart, 600, 300, 1.5f)).back().L, Wide.Left + 2 + 15);
    Draw(Chart, 400, 200);
    // Near the right and bottom edges the box ends S(10) before them, never before 0.
    Chart.MouseMove(Bar.Left + 2, 190);
    Chart.SetHoverIndex(0);
    std::vector<std::string> Log = Draw(Chart, 400, 200);
    const TFill Box = Fills(Log).back();
    EXPECT_EQ(Box.Colour, "#000000c8");
    EXPECT_EQ(Box.B, 190);
    Log = Draw(Chart, 40, 30);
    EXPECT_TRUE(Fills(Log).empty() || Fills(Log).back().L >= 0);
    // A hover index beyond the points draws no box.
    Chart.Clear();
    EXPECT_EQ(Chart.HoverPoint(), nullptr);
    TUsageRankChart Rank;
    Rank.SetHoverIndex(3);
    EXPECT_EQ(Rank.HoverPoint(), nullptr);
}

TEST_F(UsageChart, HoverShareOfAnEmptyTotalIsZero)
{
    // A point can be hovered while every total is 0 only through the index; the share is 0.0.
    TUsageRankChart Chart;
    PlainDigits(Chart);
    Chart.AddPoint(0, 0, "zero");
    Chart.Ranking();
    Chart.SetHoverIndex(0);
    lantra::TLantraRecordingCanvas Recording;
    TLantraDrawingCanvas Canvas;
    Canvas.SetTarget(&Recording, 400, 200, 1);
    Chart.Draw(Canvas, 400, 200, 1);
    const std::vector<std::string> Texts = Drawn(Recording.Log);
    ASSERT_FALSE(Texts.empty());
    EXPECT_EQ(Texts.back(), "Total: 0  (0.0%)");
}

TEST_F(UsageChart, RankKeepsTheTopTenAndSumsTheRestIntoOthers)
{
    TUsageRankChart Chart;
    PlainDigits(Chart);
    for (uint64_t I = 1; I <= 10; ++I) Chart.AddPoint(I * 10, I, "p" + std::to_string(I));
    EXPECT_FALSE(Chart.HasOthers());
    EXPECT_EQ(Chart.Ranking().size(), 10u);
    EXPECT_EQ(Chart.Ranking().front()->Label, "p10");
    Chart.AddPoint(3, 2, "small");
    EXPECT_EQ(Chart.Ranking().size(), 11u);
    EXPECT_TRUE(Chart.HasOthers());
    EXPECT_EQ(Chart.Ranking().back()->Label, "Others");
    EXPECT_EQ(Chart.Ranking().back()->Total(), 5u);
    Chart.AddPoint(4, 4, "more");
    EXPECT_EQ(Chart.Ranking().back()->Total(), 13u); // both small points
    uint64_t All = 0;
    for (const TUsageDataPoint* P : Chart.Ranking()) All += P->Total();
    EXPECT_EQ(Chart.GetTotal(), All);
    // Rows that do not fit are dropped from the bottom; hits reach only the rows drawn.
    const std::vector<std::string> Log = Draw(Chart, 500, 120);
    const size_t Drawn = Chart.RowRects().size();
    EXPECT_GT(Drawn, 0u);
    EXPECT_LT(Drawn, 11u);
    EXPECT_LE(Chart.RowRects().back().Bottom, 120 - 8);
    EXPECT_EQ(Chart.HitTest(10, Chart.RowRects().back().Bottom + 1), -1);
    EXPECT_EQ(Chart.HitTest(10, Chart.RowRects()[0].Top + 1), 0);
}

TEST_F(UsageChart, RankBarsAreReceivedThenSentWithEdgesAtTheSplitAndTheEnd)
{
    GetSettings().RecvColor = 0x0000FF;
    GetSettings().SendColor = 0x00FF00;
    TUsageRankChart Chart;
    PlainDigits(Chart);
    Chart.AddPoint(300, 100, "big");
    Chart.AddPoint(0, 200, "sent only");
    Chart.AddPoint(0, 0, "none");
    const std::vector<std::string> Log = Draw(Chart, 600, 300);
    const std::vector<TFill> F = Fills(Log);
    ASSERT_EQ(F.size(), 3u); // big: two parts; sent only: one; none: no bar
    EXPECT_EQ(F[0].Colour, "#ff000032");
    EXPECT_EQ(F[1].Colour, "#00ff0032");
    EXPECT_EQ(F[0].R, F[1].L);
    EXPECT_NEAR((F[0].R - F[0].L) / (F[1].R - F[0].L), 0.75, 0.01);
    // The half-sized row: half the span, all of it sent; its received edge stands at the start.
    EXPECT_EQ(F[2].L, F[0].L);
    EXPECT_NEAR((F[2].R - F[2].L) / (F[1].R - F[0].L), 0.5, 0.01);
    int RedEdges = 0;
    for (const std::string& L : Log)
        if (L.rfind("DrawLine", 0) == 0 && L.find("#ff0000c8") != std::string::npos) ++RedEdges;
    EXPECT_EQ(RedEdges, 2);
    const std::vector<std::string> Texts = Drawn(Log);
    EXPECT_EQ(Texts, (std::vector<std::string>{"big", "400", "sent only", "200", "none", "0"}));
    // Too narrow for the label, value and bar columns: rows are left out.
    Draw(Chart, 60, 300);
    EXPECT_TRUE(Chart.RowRects().empty());
}

} // namespace
} // namespace tallyra
