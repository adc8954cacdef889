#pragma once
// Which applications or computers used the most traffic: a row per item, largest first, a
// received-then-sent bar relative to the largest, the total at the right; past the top ten the
// rest is summed into one "Others" row.

#include "GUI.UsageChart.Base.h"

#include <optional>

namespace tallyra {

class TUsageRankChart : public TUsageChartBase {
public:
    static constexpr size_t TopCount = 10;

    const TUsageDataPoint* HoverPoint() const override;
    uint64_t GetTotal() const override;
    void AddPoint(uint64_t DataIn, uint64_t DataOut, const std::string& Label) override;
    void Clear() override;
    size_t PointCount() const override { return FPoints.size(); }
    int32_t HitTest(int32_t X, int32_t Y) override;

    // The rows in display order (built by the paint), and their hit areas of the last paint.
    std::vector<const TUsageDataPoint*> Ranking();
    bool HasOthers() const { return FOthers.has_value(); }
    const std::vector<TChartRect>& RowRects() const { return FRows; }

protected:
    void DrawChart() override;

private:
    void BuildRanking();
    void DrawRows();

    std::vector<TUsageDataPoint> FPoints;
    std::vector<size_t> FRanking; // indices into FPoints; the "Others" row follows them
    std::optional<TUsageDataPoint> FOthers;
    std::vector<TChartRect> FRows;
};

} // namespace tallyra
