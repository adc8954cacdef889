/*
 * Draws traffic per point as bars or, when the columns get narrow, as filled curves, and tells
 * which point lies under the mouse. AddPoint collects the points; at each paint DrawChart lets
 * Layout fix the plot rectangle, the axis and the value scale, and only then draws the grid, the
 * data, the type button and the tooltip. Height turns values into pixels with the scale from
 * Layout, so nothing may be drawn before it. HitTest and TypeButtonAt read the geometry kept from
 * painting.
 */
#include "GUI.UsageTimeChart.h"

#include "Core.Traffic.h"
#include "GUI.LantraDraw.h"
#include "Lantra.WebColor.h"

#include <algorithm>
#include <cmath>

namespace tallyra {

namespace {

// Rounds by the current floating-point mode, by default half to even: 2.5 gives 2 and 3.5 gives 4.
int32_t Round(double Value)
{
    return static_cast<int32_t>(std::nearbyint(Value));
}

enum { plBottom = 0, plAbove = 1, plBelow = 2 };

} // namespace

TUsageTimeChart::TUsageTimeChart() = default;

void TUsageTimeChart::SetChartType(uint8_t Value)
{
    if (Value == FChartType) return;
    FChartType = Value;
    // The filter follows the type: 1 for received alone, 2 for sent alone, 0 when both directions
    // are shown.
    FValueFilter = Value == ctReceived ? 1 : Value == ctSent ? 2 : 0;
    Invalidate();
    if (OnChartTypeChange) OnChartTypeChange(*this);
}

const TUsageDataPoint* TUsageTimeChart::HoverPoint() const
{
    // The index is checked against the points because they can have been cleared since it was
    // found.
    const int32_t I = HoverIndex();
    return I >= 0 && static_cast<size_t>(I) < FPoints.size() ? &FPoints[static_cast<size_t>(I)] : nullptr;
}

// Sums what the chart shows: one direction for a single-direction type, both for stacked and
// mirrored.
uint64_t TUsageTimeChart::GetTotal() const
{
    uint64_t Sum = 0;
    for (const TUsageDataPoint& P : FPoints)
        Sum += FChartType == ctReceived ? P.DataIn : FChartType == ctSent ? P.DataOut : P.Total();
    return Sum;
}

// Unlike Clear, adding asks for no repaint, so a caller can add a whole series and repaint once.
void TUsageTimeChart::AddPoint(uint64_t DataIn, uint64_t DataOut, const std::string& Label)
{
    FPoints.push_back({Label, DataIn, DataOut});
}

void TUsageTimeChart::Clear()
{
    FPoints.clear();
    Invalidate();
}

// The largest extent one column needs from its base line. With 300 received and 200 sent that is
// 500 stacked, 300 mirrored, as each direction has its own half, and 300 or 200 for one direction.
uint64_t TUsageTimeChart::MaxValue() const
{
    uint64_t M = 0;
    for (const TUsageDataPoint& P : FPoints) {
        const uint64_t V = FChartType == ctStacked    ? P.Total()
                           : FChartType == ctMirrored ? std::max(P.DataIn, P.DataOut)
                           : FChartType == ctReceived ? P.DataIn
                                                      : P.DataOut;
        M = std::max(M, V);
    }
    return M;
}

// Works out the geometry for one paint; false means nothing can be drawn, because all shown values
// are 0 or the control is too small.
bool TUsageTimeChart::Layout()
{
    const uint64_t M = MaxValue();
    if (M == 0) return false;
    // Axis labels are centred on their grid lines, so the top one needs half a line of text above
    // the plot.
    const int32_t TopMargin = std::max(Scaled(10), FLineHeight / 2 + Scaled(4));
    const int32_t BottomMargin = FLineHeight + 2 * Scaled(4);
    int32_t H = FPixelHeight - TopMargin - BottomMargin;
    if (H < 1) return false;
    if (FChartType == ctMirrored) H /= 2;
    CalcAxisStep(M, H, FLineHeight, FStep, FLines);
    // The axis ends at a whole number of steps; without a step it ends at the largest value and
    // has no grid lines.
    const uint64_t A = FStep != 0 ? FStep * FLines : M;
    if (FStep == 0) FLines = 0;
    FLabelWidth = Round(FCanvas->TextWidth(FormatValue(A)));
    FPlot.Left = Scaled(10) + FLabelWidth + Scaled(6);
    FPlot.Right = FPixelWidth - Scaled(10);
    FPlot.Top = TopMargin;
    FPlot.Bottom = FPixelHeight - BottomMargin;
    if (FPlot.Width() < 1 || FPlot.Height() < 1) return false;
    // Value units per pixel: an axis end of 400 over 200 pixels gives 2, so Height(100) is 50. In
    // mirrored mode H is already halved, which makes each half reach the axis end.
    FScaleV = static_cast<double>(A) / H;
    return true;
}

int32_t TUsageTimeChart::Height(uint64_t Value) const
{
    return Round(static_cast<double>(Value) / FScaleV);
}

void TUsageTimeChart::DrawChart()
{
    // Emptied before the early returns, so a paint that draws no chart leaves no old bars or
    // button to hit.
    FBars.clear();
    FTypeButton = {};
    if (FPoints.empty()) return;
    if (!Layout()) return;
    DrawGrid();
    FCanvas->SetStroke(TextColor(), 0, 1);
    lantra::DrawPixelLine(*FCanvas, FPlot.Left, FPlot.Bottom, FPlot.Right, FPlot.Bottom);
    const double N = static_cast<double>(FPoints.size());
    // Example at scale 1: a plot of 600 pixels gives 30 points 20 pixels each and draws bars,
    // while 60 points get 10 each and become lines. The choice is kept because HitTest searches
    // differently for each style.
    FLineStyle = FPoints.size() >= 2 && FPlot.Width() / N < Scaled(14);
    if (FLineStyle)
        DrawLines();
    else
        DrawBars();
    DrawTypeButton();
    DrawTooltip(FLineHeight);
}

void TUsageTimeChart::DrawGrid()
{
    FCanvas->Font.Color = TextColor();
    const uint64_t Base = DecimalScale ? 1000 : 1024;
    auto Label = [&](uint64_t I, int32_t Y) {
        FCanvas->TextOut(FormatValue(ToBinaryScale(FStep * I, Base)), static_cast<float>(Scaled(10)),
                         static_cast<float>(Y - FLineHeight / 2));
    };
    auto Dashed = [&](int32_t Y) {
        FCanvas->SetStroke(TextColor(80), 2, 1);
        lantra::DrawPixelLine(*FCanvas, FPlot.Left, Y, FPlot.Right, Y);
    };
    if (FChartType != ctMirrored) {
        // Each line is placed from the exact fraction, so rounding errors do not add up: 201
        // pixels and 4 lines give offsets of 50, 100, 151 and 201. With no lines the loop does not
        // run and the division by FLines is never reached.
        for (uint64_t I = 1; I <= FLines; ++I) {
            const int32_t Y =
                FPlot.Bottom - Round(static_cast<double>(I) * (FPlot.Height() / static_cast<double>(FLines)));
            Dashed(Y);
            Label(I, Y);
        }
        return;
    }
    const int32_t Centre = (FPlot.Top + FPlot.Bottom) / 2;
    FCanvas->SetStroke(TextColor(160), 0, 1);
    lantra::DrawPixelLine(*FCanvas, FPlot.Left, Centre, FPlot.Right, Centre);
    const int32_t Half = FPlot.Height() / 2;
    // Both halves carry the same labels, since the distance from the centre is the amount in
    // either direction.
    for (uint64_t I = 1; I <= FLines; ++I) {
        const int32_t U = Round(static_cast<double>(I) * (Half / static_cast<double>(FLines)));
        for (int32_t Y : {Centre - U, Centre + U}) {
            Dashed(Y);
            Label(I, Y);
        }
    }
}

// Draws one block of a bar: a translucent fill and an edge at the value's end. A height of 0 has
// no fill but still gets its edge.
void TUsageTimeChart::Segment(int32_t Left, int32_t Width, int32_t Top, int32_t Bottom, int32_t EdgeY,
                              const TLantraWebColor& Color)
{
    FCanvas->SetFill(lantra::WebColorWithAlpha(Color, 50));
    if (Bottom > Top)
        FCanvas->FillRect(static_cast<float>(Left), static_cast<float>(Top), static_cast<float>(Width),
                          static_cast<float>(Bottom - Top));
    DrawEdgeLine(Left, EdgeY, Left + Width, EdgeY, Color);
}

void TUsageTimeChart::DrawBars()
{
    const int32_t N = static_cast<int32_t>(FPoints.size());
    // Columns are whole pixels wide and bars take about 70 percent: a column of 20 holds a bar of
    // 14 with 3 pixels on each side. Pixels left over by the division stay empty at the right.
    const int32_t C = std::max(1, FPlot.Width() / N);
    const int32_t B = std::max(1, Round(C * 0.7));
    const int32_t Centre = (FPlot.Top + FPlot.Bottom) / 2;
    const TLantraWebColor Recv = RecvColor(), Send = SendColor();
    FBars.resize(FPoints.size());
    for (int32_t I = 0; I < N; ++I) {
        const TUsageDataPoint& P = FPoints[static_cast<size_t>(I)];
        const int32_t X = FPlot.Left + C * I + (C - B) / 2;
        const int32_t HIn = Height(P.DataIn), HOut = Height(P.DataOut);
        const int32_t Bottom = FPlot.Bottom;
        switch (FChartType) {
        case ctStacked: {
            // Display order 0 puts sent at the bottom and received on top of it; another order
            // swaps them. The upper block starts exactly where the lower one ends.
            const bool SentBelow = FDisplayOrder == 0;
            const int32_t HLow = SentBelow ? HOut : HIn, HHigh = SentBelow ? HIn : HOut;
            const TLantraWebColor& Low = SentBelow ? Send : Recv;
            const TLantraWebColor& High = SentBelow ? Recv : Send;
            Segment(X, B, Bottom - HLow, Bottom, Bottom - HLow, Low);
            Segment(X, B, Bottom - HLow - HHigh, Bottom - HLow, Bottom - HLow - HHigh, High);
            break;
        }
        case ctMirrored: {
            const bool RecvAbove = FDisplayOrder == 0;
            const int32_t HUp = RecvAbove ? HIn : HOut, HDown = RecvAbove ? HOut : HIn;
            Segment(X, B, Centre - HUp, Centre, Centre - HUp, RecvAbove ? Recv : Send);
            Segment(X, B, Centre, Centre + HDown, Centre + HDown, RecvAbove ? Send : Recv);
            break;
        }
        case ctReceived:
            Segment(X, B, Bottom - HIn, Bottom, Bottom - HIn, Recv);
            break;
        default:
            Segment(X, B, Bottom - HOut, Bottom, Bottom - HOut, Send);
            break;
        }
        // The hit area spans the full plot height, so a column with a tiny or zero value can still
        // be hovered.
        TChartRect& R = FBars[static_cast<size_t>(I)];
        R.Left = FPlot.Left + C * I;
        R.Right = R.Left + B + 2 * ((C - B) / 2);
        R.Top = FPlot.Top;
        R.Bottom = FPlot.Bottom;
    }
    int32_t Widest = 0;
    for (const TUsageDataPoint& P : FPoints) Widest = std::max(Widest, TextWidthCeil(P.Label));
    // Labels only every K-th column so that they don't collide: a widest label of 50 plus a gap of
    // 6 over columns of 20 gives K = 3, and each label gets 60 pixels.
    const int32_t K = std::max(1, static_cast<int32_t>(std::ceil((Widest + Scaled(6)) / static_cast<double>(C))));
    FCanvas->Font.Color = TextColor();
    for (int32_t I = 0; I < N; I += K) {
        const int32_t Mid = FPlot.Left + C * I + (C - B) / 2 + B / 2;
        const int32_t Left = std::max(0, Mid - K * C / 2), Right = std::min(FPixelWidth, Mid + K * C / 2);
        const int32_t Top = FPlot.Bottom + Scaled(4);
        FCanvas->TextRect(FPoints[static_cast<size_t>(I)].Label, 2, 0, static_cast<float>(Left),
                          static_cast<float>(Top), static_cast<float>(Right - Left),
                          static_cast<float>(FPixelHeight - Top));
    }
}

void TUsageTimeChart::DrawSeries(bool Received, int Placement)
{
    const TLantraWebColor Color = Received ? RecvColor() : SendColor();
    // Kept fractional, unlike the bar columns, so the curve spreads over the whole width; each
    // point sits in the middle of its share.
    const double W = FPlot.Width() / static_cast<double>(FPoints.size());
    const int32_t Centre = (FPlot.Top + FPlot.Bottom) / 2;
    const int32_t Base = Placement == plBottom ? FPlot.Bottom : Centre;
    std::vector<lantra::TLantraPointF> Points;
    Points.reserve(FPoints.size());
    for (size_t I = 0; I < FPoints.size(); ++I) {
        const int32_t H = Height(Received ? FPoints[I].DataIn : FPoints[I].DataOut);
        const int32_t X = FPlot.Left + Round((static_cast<double>(I) + 0.5) * W);
        Points.push_back({static_cast<float>(X), static_cast<float>(Placement == plBelow ? Base + H : Base - H)});
    }
    lantra::DrawPolylinePoints(*FCanvas, Points, lantra::WebColorWithAlpha(Color, 50), static_cast<float>(Base));
    FCanvas->SetStroke(lantra::WebColorWithAlpha(Color, 200), 0, static_cast<float>(std::max(1, Scaled(1))));
    FCanvas->Polyline(Points);
}

void TUsageTimeChart::DrawLines()
{
    switch (FChartType) {
    case ctStacked:
        // Both curves start at the bottom line and show their own values, not a running sum.
        DrawSeries(true, plBottom);
        DrawSeries(false, plBottom);
        break;
    case ctMirrored:
        // The same sides as in DrawBars: received above for display order 0, sent above otherwise.
        DrawSeries(FDisplayOrder == 0, plAbove);
        DrawSeries(FDisplayOrder != 0, plBelow);
        break;
    default:
        DrawSeries(FChartType == ctReceived, plBottom);
        break;
    }
}

void TUsageTimeChart::DrawTypeButton()
{
    FTypeButton = {};
    // In a control narrower than four icons the rectangle stays empty, which makes TypeButtonAt
    // answer false.
    if (!ShowTypeButton || FPixelWidth < 4 * Scaled(16)) return;
    FTypeButton.Right = FPixelWidth - Scaled(10);
    FTypeButton.Left = FTypeButton.Right - Scaled(16);
    FTypeButton.Top = Scaled(10) / 2;
    FTypeButton.Bottom = FTypeButton.Top + Scaled(16);
    lantra::DrawResourceImage(*FCanvas, FChartType <= ctMirrored ? "STACKED" : "REGULAR",
                              {FTypeButton.Left, FTypeButton.Top, FTypeButton.Right, FTypeButton.Bottom}, 2, 1);
}

int32_t TUsageTimeChart::HitTest(int32_t X, int32_t Y)
{
    // Clear leaves FPlot from the last paint, so an emptied chart has to be caught here.
    if (FPoints.empty()) return -1;
    // The mouse comes in the control's device pixels, the pixels the chart is laid out in.
    const int32_t PX = X, PY = Y;
    if (!FPlot.Contains(PX, PY)) return -1;
    // Curves have no rectangles, so the point nearest in X wins, by the same formula DrawSeries
    // places it with. On a tie the earlier point stays: between points at 5 and 15, a mouse at 10
    // picks the first.
    if (FLineStyle) {
        const double W = FPlot.Width() / static_cast<double>(FPoints.size());
        int32_t Best = -1, BestDistance = 0;
        for (size_t I = 0; I < FPoints.size(); ++I) {
            const int32_t D = std::abs(FPlot.Left + Round(W * (static_cast<double>(I) + 0.5)) - PX);
            if (Best < 0 || D < BestDistance) {
                Best = static_cast<int32_t>(I);
                BestDistance = D;
            }
        }
        return Best;
    }
    for (size_t I = 0; I < FBars.size(); ++I)
        if (FBars[I].Contains(PX, PY)) return static_cast<int32_t>(I);
    return -1;
}

bool TUsageTimeChart::TypeButtonAt(int32_t X, int32_t Y) const
{
    return !FTypeButton.Empty() && FTypeButton.Contains(X, Y);
}

} // namespace tallyra
