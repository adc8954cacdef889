#pragma once
// The real-time speed graph: the last hour of per-second received and sent rates of one source as
// bars, lines or areas, with a value axis (linear or logarithmic), time ticks, a caption while
// scrolled back and a strip with the current rates. THistogramGraph holds the state and draws on
// any drawing canvas in device pixels (the host tests reach it); THistogram is the control on
// Windows. The taskbar widget keeps a hidden THistogram and calls Paint on its own surface.

#include "Core.Traffic.h"
#include "Forms.Layout.h"
#include "Lantra.DrawingCanvas.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#ifdef _WIN32
#include "GUI.LantraDraw.h"
#endif

namespace lantra {
class TLantraBitmap;
}

namespace tallyra {

class TSettings;

// Colour values of the component library: 0x00BBGGRR.
using THistogramColor = int32_t;

enum THistogramLineType : uint8_t {
    ltBars = 0,
    ltLines = 1,
    ltNumbers = 2,
    ltAveragedBars = 3,
    ltAreas = 4,
    ltMirroredAreas = 5,
};

// What one value axis is: the largest value shown (on the decimal scale the labels count in), the
// linear step and line count, or the logarithmic decades and the height they use.
struct THistogramScale {
    bool Log = false;
    double Max = 0; // linear: step × lines once labelled
    uint64_t Step = 0, Lines = 0; // linear grid
    double UnitsPerPixel = 0;
    int32_t Decades = 0; // logarithmic
    double UsedHeight = 0;
    int32_t LogLines = 0;
    int32_t Height = 0; // pixels from the base line to the top
};

// A time tick: the line's x and the box its clock label is centred in.
struct THistogramTick {
    int32_t X = 0;
    int32_t LabelLeft = 0, LabelRight = 0;
    std::string Label;
};

// The bar columns as one picture placed at Left, Top in the plot: 0xAARRGGBB words, top row first,
// each either opaque ink or clear.
struct THistogramBarLayer {
    int32_t Left = 0, Top = 0, Width = 0, Height = 0;
    std::vector<uint32_t> Pixels;
};

class THistogramGraph {
public:
    static constexpr int32_t HistorySlots = TTrafficHistory::Capacity;

    THistogramGraph();
    virtual ~THistogramGraph();
    THistogramGraph(const THistogramGraph&) = delete;
    THistogramGraph& operator=(const THistogramGraph&) = delete;

    // ---- state (public as the settings dialog's preview and the widget set it field by field) --
    double Zoom = 1.0;
    std::string FontName; // empty: the default font
    // As component fonts keep it: negative a character height in pixels, positive a cell height.
    int32_t ControlFontHeight = -12;
    std::string BackImageFileName;
    bool EnableBackImage = false;
    bool ShowOutline = false;
    int32_t MeanSamples = 0;
    bool OriginAxis = false;
    bool ShowTimeAxis = true;
    uint64_t FixedMax = 0;
    THistogramColor RecvColor = 0x800000, SendColor = 0x008000, BackColor = 0xFFFFFF;
    THistogramColor TextColor = 0;
    bool SmoothGraph = false;
    bool LeftToRight = false;
    uint8_t DisplayUnit = 0; // 0 bytes, 1 bits
    uint8_t DisplayOrder = 0;
    bool EnableGradient = false;
    THistogramColor GradientColor = 0xFFAAAA; // red 170, green 170, blue 255
    uint8_t LineType = ltBars;
    int32_t GraphLineStep = 1;
    bool MonoRates = false;
    bool ShowOffsetCaption = true;
    uint8_t DisplayFormat = 0;
    bool LogScale = false;
    // The clock of the time labels; the program's clock when empty.
    std::function<double()> Now;

    // ---- what the last paint worked out ----------------------------------------------------
    float Scale = 1;
    int32_t PlotWidth = 0, PlotHeight = 0;
    int32_t FontHeight = 0, LabelHeight = 0, LabelWidth = 0;
    int32_t TimeFontHeight = 0, TimeAxisHeight = 0;

    void LoadSettings(const TSettings& Settings);
    // Both histories copied whole; in bit mode every slot times 8 (at most 2^64 - 1).
    void SetData(const TTrafficHistory& Received, const TTrafficHistory& Sent);
    void Clear();
    // Random hour of traffic for previews; Random(N) answers below N.
    void FillDemoData(const std::function<uint64_t(uint64_t)>& Random = {});
    void ScrollBack(int32_t Seconds);
    void ScrollForward(int32_t Seconds);
    void SetZoom(double Factor);
    void ApplyUnit();
    void LoadBackImage();

    bool ShowLabels() const { return FShowLabels; }
    void SetShowLabels(bool Value);
    uint8_t GridAlpha() const { return FGridAlpha; }
    void SetGridAlpha(uint8_t Value);
    bool ShowBaseline() const { return FShowBaseline; }
    void SetShowBaseline(bool Value);
    int32_t TickInterval() const { return FTickInterval; }
    void SetTickInterval(int32_t Value);
    bool ShowRatesStrip() const { return FShowRatesStrip; }
    void SetShowRatesStrip(bool Value);
    bool ShowBackground() const { return FShowBackground; }
    void SetShowBackground(bool Value);
    int32_t Offset() const { return FOffset; }
    uint64_t ScaleBase() const { return FScaleBase; }
    const TTrafficHistory& RecvHistory() const { return *FRecv; }
    const TTrafficHistory& SendHistory() const { return *FSend; }
    bool HasBackImage() const { return FBackImage != nullptr; }

    uint64_t CurrentRecv() const { return Current(*FRecv); }
    uint64_t CurrentSent() const { return Current(*FSend); }
    // The axis maximum over the samples the last paint showed.
    uint64_t MaxValue() const;

    // Draws in device pixels; Scale is the device scale of the paint (1 at 96 dpi). With Ground,
    // the canvas (a surface) has not been cleared: the paint clears it to *Ground first unless it
    // paints every pixel itself.
    void Paint(lantra::TLantraDrawingCanvas& Canvas, int32_t Width, int32_t Height, float Scale,
               const lantra::TLantraWebColor* Ground = nullptr);
    // When a paint of this size would draw nothing but bars (no labels, background, strip, base
    // line, outline or caption): true, with the picture that paint would lay over a clear box, so
    // that a caller with pixels of its own can lay it there without a drawing pass. Canvas only
    // measures the labels' font.
    // With GridKey, value labels and their grid lines may show too (no time ticks, which move each
    // second): they lie over the bars and are drawn apart by PaintGridAlone into a clear picture;
    // *GridKey names what that picture shows (empty: no labels), so that a caller may keep one.
    bool BarsOnly(lantra::TLantraDrawingCanvas& Canvas, int32_t Width, int32_t Height, float Scale,
                  THistogramBarLayer& Bars, std::string* GridKey = nullptr);
    void PaintGridAlone(lantra::TLantraDrawingCanvas& Canvas, int32_t Width, int32_t Height, float Scale);

    // ---- the arithmetic of a paint, for the paint and its tests --------------------------------
    int32_t StepPixels() const;
    int32_t VisibleSamples() const;
    platform::TRect PlotRect() const;
    // Sample I (0 the newest) of one direction as the graph shows it.
    uint64_t SampleValue(const TTrafficHistory& History, int32_t Index) const;
    // Height: pixels from the base line to the top (half the plot for mirrored areas).
    THistogramScale MakeScale(int32_t Height) const;
    // Pixels above the base line for a value (on the histories' own scale).
    double ValueToPixels(const THistogramScale& Scale, uint64_t Value) const;
    // The grid lines' heights above the base line, with their labels.
    std::vector<std::pair<int32_t, std::string>> GridLines(const THistogramScale& Scale) const;
    std::vector<THistogramTick> TimeTicks() const;
    // The columns of bars or averaged bars in the plot box R; empty when none shows. With an
    // opaque Ground the picture is the whole plot, that ink where no column stands.
    THistogramBarLayer BarLayer(const platform::TRect& R, const THistogramScale& Scale, bool Averaged,
                                uint32_t Ground = 0) const;
    std::string FormatAxisValue(uint64_t Value) const;
    static std::string OffsetCaption(int32_t Offset);
    int32_t MaxOffset() const;

protected:
    // A change that needs a repaint.
    virtual void Changed() {}
    // The screen's pixels per inch, by which the sample step grows.
    virtual int32_t ScreenPixelsPerInch() const { return 96; }
    // The default font's height at 96 dpi (component convention), for a control font of height 0.
    virtual int32_t DefaultFontHeight() const { return -12; }
    // Sets the canvas font to Name at Height (component convention) and answers its line height.
    virtual int32_t ApplyFont(lantra::TLantraDrawingCanvas& Canvas, const std::string& Name, int32_t Height);

private:
    uint64_t Current(const TTrafficHistory& History) const;
    // The font, the label column and the plot's size of a paint.
    void Measure(lantra::TLantraDrawingCanvas& Canvas, int32_t Width, int32_t Height, float Scale);
    bool PaintsBarsOnly(bool GridApart) const;
    // The whole plot in one opaque ink.
    THistogramBarLayer GroundLayer(uint32_t Ground) const;
    // The measures and scale of a paint of bars without a time axis; false when no plot shows.
    bool MeasureBarsPlot(lantra::TLantraDrawingCanvas& Canvas, int32_t Width, int32_t Height, float Scale,
                         platform::TRect& R);
    uint64_t SmoothedValue(const TTrafficHistory& History, int32_t Index) const;
    void PaintRates(const platform::TRect& Box, bool Vertical);
    void PaintBackground();
    void PaintTimeFonts();
    void PaintData(const platform::TRect& R);
    void PaintBars(const platform::TRect& R, const THistogramScale& S, bool Averaged);
    void PaintLines(const platform::TRect& R, const THistogramScale& S);
    void PaintAreas(const platform::TRect& R, const THistogramScale& S, bool Mirrored);
    void PaintGrid(const platform::TRect& R);
    void PaintTicks(const platform::TRect& R);
    void PaintCaption(const platform::TRect& R);
    void PaintOutline(int32_t Width, int32_t Height);
    int32_t NewestX(const platform::TRect& R) const;
    // After the last slot either history holds.
    int32_t DataEnd() const;
    int32_t Direction() const { return LeftToRight ? 1 : -1; }
    bool LabelsLeft() const { return OriginAxis == LeftToRight; }
    void SetFontPixels(int32_t Height, THistogramColor Color);

    std::unique_ptr<TTrafficHistory> FRecv, FSend;
    std::unique_ptr<lantra::TLantraBitmap> FBackImage;
    lantra::TLantraDrawingCanvas* FCanvas = nullptr;
    uint64_t FScaleBase = 1024;
    int32_t FOffset = 0;
    bool FShowLabels = true;
    uint8_t FGridAlpha = 50;
    bool FShowBaseline = true;
    int32_t FTickInterval = 0;
    bool FShowRatesStrip = true;
    bool FShowBackground = true;
    THistogramScale FScale;
    int32_t FMirrorMiddle = 0;
    bool FGroundInPicture = false; // the background goes into the bars' or the areas' picture
    bool FLinesInPicture = false; // and the grid, ticks and base line into the bars' one
};

#ifdef _WIN32

class THistogram : public lantra::TDevicePaintBox, public THistogramGraph {
public:
    explicit THistogram(platform::TComponent* AOwner);
    // The graph's paint onto another canvas (the taskbar widget's surface), not the control's.
    using THistogramGraph::Paint;
    using THistogramGraph::Scale;

protected:
    void DrawDevice(lantra::TLantraDrawingCanvas& Canvas, int32_t Width, int32_t Height, float Scale) override;
    void Changed() override;
    int32_t ScreenPixelsPerInch() const override;
    int32_t DefaultFontHeight() const override;
    int32_t ApplyFont(lantra::TLantraDrawingCanvas& Canvas, const std::string& Name, int32_t Height) override;
};

#endif

} // namespace tallyra
