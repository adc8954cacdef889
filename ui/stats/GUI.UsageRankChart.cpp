/*
 * Ranks added points by total traffic and paints them as horizontal bars. Adding a point stores it
 * and drops the derived ranking, which is rebuilt when the next paint or another caller asks for
 * the rows. The paint also records a rectangle per drawn row; HitTest answers from those
 * rectangles, and HoverPoint maps the index back to a point through the same ranking. A hit
 * therefore reflects the last paint, while a hover after an added point gives null until the
 * ranking is built again.
 */
#include "GUI.UsageRankChart.h"

#include "Core.Lang.h"
#include "Lantra.WebColor.h"

#include <algorithm>
#include <cmath>

namespace tallyra {

namespace {

int32_t Round(double Value)
{
    // With the default rounding mode a tie goes to the even neighbour, so 2.5 gives 2 and 3.5
    // gives 4.
    return static_cast<int32_t>(std::nearbyint(Value));
}

} // namespace

void TUsageRankChart::AddPoint(uint64_t DataIn, uint64_t DataOut, const std::string& Label)
{
    FPoints.push_back({Label, DataIn, DataOut});
    FOthers.reset();
    FRanking.clear();
}

void TUsageRankChart::Clear()
{
    FOthers.reset();
    FRanking.clear();
    FPoints.clear();
    Invalidate();
}

void TUsageRankChart::BuildRanking()
{
    FRanking.resize(FPoints.size());
    for (size_t I = 0; I < FPoints.size(); ++I) FRanking[I] = I;
    // The sort is stable, so points with equal totals keep the order in which they were added.
    std::stable_sort(FRanking.begin(), FRanking.end(),
                     [this](size_t A, size_t B) { return FPoints[A].Total() > FPoints[B].Total(); });
    FOthers.reset();
    // Twelve points give ten rows plus "Others" holding the sums of ranks 11 and 12; exactly ten
    // points give no extra row.
    if (FRanking.size() > TopCount) {
        TUsageDataPoint Others{Translate("Others"), 0, 0};
        for (size_t I = TopCount; I < FRanking.size(); ++I) {
            Others.DataIn += FPoints[FRanking[I]].DataIn;
            Others.DataOut += FPoints[FRanking[I]].DataOut;
        }
        FRanking.resize(TopCount);
        FOthers = std::move(Others);
    }
}

std::vector<const TUsageDataPoint*> TUsageRankChart::Ranking()
{
    // The pointers returned below lead into FPoints and FOthers, so they must not be kept past the
    // next AddPoint or Clear.
    if (FRanking.empty() && !FPoints.empty()) BuildRanking();
    std::vector<const TUsageDataPoint*> Rows;
    for (size_t I : FRanking) Rows.push_back(&FPoints[I]);
    if (FOthers) Rows.push_back(&*FOthers);
    return Rows;
}

const TUsageDataPoint* TUsageRankChart::HoverPoint() const
{
    const int32_t I = HoverIndex();
    if (I < 0) return nullptr;
    const size_t U = static_cast<size_t>(I);
    if (U < FRanking.size()) return &FPoints[FRanking[U]];
    if (U == FRanking.size() && FOthers) return &*FOthers;
    return nullptr;
}

uint64_t TUsageRankChart::GetTotal() const
{
    // The ranking and "Others" together hold every point; the sum needs no ranking built.
    uint64_t Sum = 0;
    for (const TUsageDataPoint& P : FPoints) Sum += P.Total();
    return Sum;
}

int32_t TUsageRankChart::HitTest(int32_t X, int32_t Y)
{
    // The mouse comes in the control's device pixels, the pixels the chart is laid out in.
    for (size_t I = 0; I < FRows.size(); ++I)
        if (FRows[I].Contains(X, Y)) return static_cast<int32_t>(I);
    return -1;
}

void TUsageRankChart::DrawChart()
{
    // Cleared before the empty check, so that an empty chart leaves no hit areas from an earlier
    // paint.
    FRows.clear();
    const std::vector<const TUsageDataPoint*> Rows = Ranking();
    if (Rows.empty()) return;
    DrawRows();
    DrawTooltip(FLineHeight);
}

void TUsageRankChart::DrawRows()
{
    const std::vector<const TUsageDataPoint*> Rows = Ranking();
    const int32_t P = Scaled(8);
    const int32_t R = Round(FLineHeight * 1.7);
    // A line height of 20 gives rows of 34 pixels and bars of 19, since 18.7 rounds up.
    const int32_t BarHeight = Round(R * 0.55);
    const int32_t L = std::min(Scaled(220), Round(FPixelWidth * 0.3));
    // The first row is the largest single point, which sets the scale for the bars.
    const uint64_t F = Rows.front()->Total();
    std::vector<std::string> Values;
    int32_t W = 0;
    for (const TUsageDataPoint* Row : Rows) {
        Values.push_back(FormatValue(Row->Total()));
        W = std::max(W, TextWidthCeil(Values.back()));
    }
    const int32_t X0 = P + L + Scaled(10);
    const int32_t BarEnd = FPixelWidth - P - W - Scaled(10);
    const int32_t Span = std::max(0, BarEnd - X0);
    // A zero first total means that no point has traffic, and returning here also avoids dividing
    // by it below.
    if (X0 >= BarEnd || F == 0) return;
    FCanvas->Font.Color = TextColor();
    const TLantraWebColor Recv = RecvColor(), Send = SendColor(), Ink = TextColor();
    for (size_t I = 0; I < Rows.size(); ++I) {
        const TUsageDataPoint& Row = *Rows[I];
        const int32_t Top = P + R * static_cast<int32_t>(I), Bottom = Top + R;
        // Rows that do not fit whole are left out and get no hit area; "Others" comes last and is
        // the first to go.
        if (Bottom > FPixelHeight - P) break;
        FRows.push_back({0, Top, FPixelWidth, Bottom});
        FCanvas->TextRectEllipsis(Row.Label, 0, 5, static_cast<float>(P), static_cast<float>(Top),
                                  static_cast<float>(L), static_cast<float>(R));
        const int32_t BarTop = Top + (R - BarHeight) / 2;
        const uint64_t Total = Row.Total();
        // An "Others" row larger than the first row would run past the span.
        const int32_t Y = std::min(Span, Round(static_cast<double>(Total) / static_cast<double>(F) * Span));
        auto Fill = [&](int32_t From, int32_t Length, const TLantraWebColor& Color) {
            FCanvas->SetFill(lantra::WebColorWithAlpha(Color, 50));
            if (Length > 0)
                FCanvas->FillRect(static_cast<float>(From), static_cast<float>(BarTop), static_cast<float>(Length),
                                  static_cast<float>(BarHeight));
            DrawEdgeLine(From + Length, BarTop, From + Length, BarTop + BarHeight, Color);
        };
        if (FOthers && I + 1 == Rows.size())
            Fill(X0, Y, Ink);
        else if (Total > 0) {
            // The sent part takes what the rounded received part leaves, so both add up to the bar
            // exactly: 1 received and 2 sent on 100 pixels give 33 and 67.
            const int32_t Z = Round(static_cast<double>(Row.DataIn) / static_cast<double>(Total) * Y);
            Fill(X0, Z, Recv);
            Fill(X0 + Z, Y - Z, Send);
        }
        FCanvas->TextRectEllipsis(Values[I], 1, 5, static_cast<float>(FPixelWidth - P - W), static_cast<float>(Top),
                                  static_cast<float>(W), static_cast<float>(R));
    }
}

} // namespace tallyra
