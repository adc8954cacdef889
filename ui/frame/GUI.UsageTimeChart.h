#pragma once
// Traffic over time: one column per point in the order added, received and sent stacked,
// mirrored around a centre line, or one direction alone; a value axis with round steps, labels
// under the columns, a button for the chart type, and filled lines instead of bars once the
// columns get narrower than 14 logical pixels.

#include "GUI.UsageChart.Base.h"

namespace tallyra {

enum : uint8_t { ctStacked = 0, ctMirrored = 1, ctReceived = 2, ctSent = 3 };

class TUsageTimeChart : public TUsageChartBase {
public:
    TUsageTimeChart();

    uint8_t ChartType() const { return FChartType; }
    // No effect for the current value; otherwise repaints and fires OnChartTypeChange.
    void SetChartType(uint8_t Value);
    std::function<void(TUsageTimeChart& Sender)> OnChartTypeChange;
    bool ShowTypeButton = true;

    const TUsageDataPoint* HoverPoint() const override;
    uint64_t GetTotal() const override;
    void AddPoint(uint64_t DataIn, uint64_t DataOut, const std::string& Label) override;
    void Clear() override;
    size_t PointCount() const override { return FPoints.size(); }
    int32_t HitTest(int32_t X, int32_t Y) override;
    // Whether a logical point lies on the type button of the last paint (the holding control
    // then opens the type menu).
    bool TypeButtonAt(int32_t X, int32_t Y) const;

    uint64_t MaxValue() const;
    // What the last paint laid out, for hit tests (and tests).
    const TChartRect& Plot() const { return FPlot; }
    const std::vector<TChartRect>& BarRects() const { return FBars; }
    const TChartRect& TypeButton() const { return FTypeButton; }
    bool LineStyle() const { return FLineStyle; }
    uint64_t AxisStep() const { return FStep; }
    uint64_t AxisLines() const { return FLines; }

protected:
    void DrawChart() override;

private:
    bool Layout();
    void DrawGrid();
    void DrawBars();
    void DrawLines();
    void DrawSeries(bool Received, int Placement);
    void DrawTypeButton();
    void Segment(int32_t Left, int32_t Width, int32_t Top, int32_t Bottom, int32_t EdgeY, const TLantraWebColor& Color);
    int32_t Height(uint64_t Value) const;

    std::vector<TUsageDataPoint> FPoints;
    uint8_t FChartType = ctStacked;
    TChartRect FTypeButton;
    std::vector<TChartRect> FBars;
    TChartRect FPlot;
    double FScaleV = 1;
    uint64_t FStep = 0, FLines = 0;
    int32_t FLabelWidth = 0;
    bool FLineStyle = false;
};

} // namespace tallyra
