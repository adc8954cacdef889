#pragma once
// What the usage charts share: the data point, lengths in device pixels, the rounded background
// and frame, the chart font, value texts, the hover state and the dark hover box. The drawing is
// portable (it takes the engine's drawing canvas in device pixels); on Windows a paint box of the
// drawing layer holds a chart and hands it its paints and mouse moves.

#include "Lantra.DrawingCanvas.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#ifdef _WIN32
#include "GUI.LantraDraw.h"
#endif

namespace platform {
class TPopupMenu;
}

namespace tallyra {

using lantra::TLantraDrawingCanvas;
using lantra::TLantraWebColor;

struct TUsageDataPoint {
    std::string Label;
    uint64_t DataIn = 0;
    uint64_t DataOut = 0;
    uint64_t Total() const { return DataIn + DataOut; }
};

// A rectangle in device pixels, right and bottom outside.
struct TChartRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool Contains(int32_t X, int32_t Y) const { return X >= Left && X < Right && Y >= Top && Y < Bottom; }
    bool Empty() const { return Right <= Left || Bottom <= Top; }
    int32_t Width() const { return Right - Left; }
    int32_t Height() const { return Bottom - Top; }
};

class TUsageChartBase {
public:
    TUsageChartBase();
    virtual ~TUsageChartBase();
    TUsageChartBase(const TUsageChartBase&) = delete;
    TUsageChartBase& operator=(const TUsageChartBase&) = delete;

    // Round axis values in powers of 1000 rather than 1024.
    bool DecimalScale = false;
    // Decides every value text; it starts as the decimal digits.
    std::function<void(TUsageChartBase& Sender, uint64_t Value, std::string& Text)> OnFormatValue;
    // Empty: the translated "Received" and "Sent".
    std::string ReceivedCaption, SentCaption;
    // The holding control's repaint; charts without one (tests) are drawn when asked.
    std::function<void()> OnInvalidate;
    // Selects the chart font on the canvas and answers its line height in device pixels. Without
    // it the family FontFamily at FontPoints for FontDpi times the paint's scale.
    std::function<int32_t(TLantraDrawingCanvas& Canvas, float Scale)> OnSetFont;
    std::string FontFamily = "Segoe UI";
    int32_t FontPoints = 9;
    int32_t FontDpi = 96;

    // Canvas units are device pixels; Scale is device pixels per logical pixel.
    void Draw(TLantraDrawingCanvas& Canvas, int32_t PixelWidth, int32_t PixelHeight, float Scale);
    // Logical coordinates, as the control's mouse handlers get them.
    void MouseMove(int32_t X, int32_t Y);
    void MouseLeave();

    int32_t Scaled(int32_t N) const;
    std::string FormatValue(uint64_t Value);
    std::string ReceivedText() const;
    std::string SentText() const;
    int32_t HoverIndex() const { return FHoverIndex; }
    void SetHoverIndex(int32_t Index);
    float PixelScale() const { return FPixelScale; }
    void SetPixelScale(float Scale) { FPixelScale = Scale; }
    uint8_t ValueFilter() const { return FValueFilter; }
    int32_t MouseX() const { return FMouseX; }
    int32_t MouseY() const { return FMouseY; }

    virtual int32_t HitTest(int32_t X, int32_t Y);
    virtual const TUsageDataPoint* HoverPoint() const = 0;
    virtual uint64_t GetTotal() const = 0;
    virtual void AddPoint(uint64_t DataIn, uint64_t DataOut, const std::string& Label) = 0;
    virtual void Clear() = 0;
    virtual size_t PointCount() const = 0;

    // Settings colours, as the usage lists use them too.
    static TLantraWebColor RecvColor(uint8_t Alpha = 255);
    static TLantraWebColor SendColor(uint8_t Alpha = 255);
    static TLantraWebColor TextColor(uint8_t Alpha = 255);

protected:
    virtual void DrawChart() = 0;
    void Invalidate();
    void DrawEdgeLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, const TLantraWebColor& Color);
    void DrawTooltip(int32_t LineHeight);
    int32_t TextWidthCeil(const std::string& Text);

    TLantraDrawingCanvas* FCanvas = nullptr;
    int32_t FPixelWidth = 0, FPixelHeight = 0;
    int32_t FLineHeight = 0;
    int32_t FMouseX = 0, FMouseY = 0;
    uint8_t FValueFilter = 0;
    uint8_t FDisplayOrder = 0;

private:
    int32_t FHoverIndex = -1;
    float FPixelScale = 1;
};

#ifdef _WIN32

// The control that shows a chart: its paints in device pixels in the control's font, its mouse
// moves, and a click on a time chart's type button opens the menu of the four chart types.
class TUsageChartBox : public lantra::TDevicePaintBox {
public:
    TUsageChartBox(platform::TComponent* AOwner, std::unique_ptr<TUsageChartBase> Chart);
    ~TUsageChartBox() override;
    TUsageChartBase& Chart() { return *FChart; }
    platform::TPopupMenu* TypeMenu() const { return FTypeMenu; }

protected:
    void DrawDevice(TLantraDrawingCanvas& Canvas, int32_t Width, int32_t Height, float Scale) override;
    void MouseMove(platform::TShiftState Shift, int X, int Y) override;
    void MouseLeave() override;
    void Click() override;

private:
    std::unique_ptr<TUsageChartBase> FChart;
    platform::TPopupMenu* FTypeMenu = nullptr;
    float FPaintScale = 1;
};

#endif

} // namespace tallyra
