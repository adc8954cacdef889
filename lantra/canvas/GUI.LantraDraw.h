#pragma once
// The program's chart drawing helpers: device-pixel drawing on a bound drawing canvas, pixel-exact
// lines, inset rounded outlines, gradient boxes, area fills, fitted images and grey bitmaps.

#include <memory>
#include <string>
#include <vector>

#include "Forms.Layout.h"
#include "Lantra.Bitmap.h"
#include "Lantra.DrawingCanvas.h"

#ifdef _WIN32
#include "Lantra.PaintBox.h"
#endif

namespace lantra {

// Saves the state and transforms so that one unit is one device pixel; PW × PH is the area in
// device pixels. Returns the canvas's scale over ControlScale. Undone by the canvas's Restore.
float BeginDevicePixels(TLantraDrawingCanvas& Canvas, int32_t& PW, int32_t& PH, float ControlScale);
// Horizontal or vertical; odd pen widths on pixel centres, dotted pens as 4 on, 4 off.
void DrawPixelLine(TLantraDrawingCanvas& Canvas, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
// The outline inside the rectangle.
void StrokeRoundRect(TLantraDrawingCanvas& Canvas, const platform::TRect& R, const TLantraWebColor& Color, float Width,
                     float Radius);
void FillRoundRectWithBorder(TLantraDrawingCanvas& Canvas, const platform::TRect& R, const TLantraWebColor& Fill,
                             const TLantraWebColor& Border, float Radius, float Width);
// Top to bottom from Color1 to Color2; without Gradient a plain fill of Color2.
void FillGradientRect(TLantraDrawingCanvas& Canvas, const platform::TRect& R, bool Gradient,
                      const TLantraWebColor& Color1, const TLantraWebColor& Color2, float Radius);
// The area between the polyline and y = BaseY.
void DrawPolylinePoints(TLantraDrawingCanvas& Canvas, const std::vector<TLantraPointF>& Points,
                        const TLantraWebColor& Color, float BaseY);
// HAlign 0 left, 1 right, other centre; VAlign 0 top, 2 bottom, other centre.
void DrawImageFit(TLantraDrawingCanvas& Canvas, TLantraImageHandle Image, const platform::TRect& R, int32_t HAlign,
                  int32_t VAlign);
void GrayscaleBitmap(TLantraBitmap& Bitmap);

// Font size := H, then scaled so that the line height comes to H; returns the size.
float FitFontLineHeight(TLantraDrawingCanvas& Canvas, float H);

// The RCDATA SVG Name on the shared canvas, kept for the run; 0 (and looked up again next time)
// when missing.
TLantraImageHandle GetResourceImage(const std::string& Name);
void DrawResourceImage(TLantraDrawingCanvas& Canvas, const std::string& Name, const platform::TRect& R, int32_t HAlign,
                       int32_t VAlign);
// The RCDATA SVG Name with "currentColor" as Color, centred in R; one cached image per colour.
void DrawSvgIcon(TLantraDrawingCanvas& Canvas, const std::string& Name, const platform::TRect& R,
                 const TLantraWebColor& Color);
// The unit's one bitmap on a canvas of its own, sized and cleared to transparent.
TLantraBitmap& ScratchBitmap(int32_t Width, int32_t Height);
// The RCDATA SVG Name centred in R; loaded for this call only.
bool DrawResourceToBitmap(TLantraBitmap& Bitmap, const std::string& Name, const platform::TRect& R);

#ifdef _WIN32

// What the system chose for a component font: the face and the height in its convention.
struct TLclFontData {
    std::string Name;
    int32_t Height = 0;
    uint8_t Pitch = 0;
    uint8_t Style = 0;
    uint8_t CharSet = 0;
    uint8_t Quality = 0;
    int32_t Orientation = 0;
};

// Draws in device pixels: DrawDevice gets the area in device pixels.
class TDevicePaintBox : public TLantraPaintBox {
public:
    explicit TDevicePaintBox(platform::TComponent* AOwner);

protected:
    // Scale: the canvas's scale over the control's, 1 on the normal paths.
    virtual void DrawDevice(TLantraDrawingCanvas& Canvas, int32_t Width, int32_t Height, float Scale) = 0;
};

// Cached per name for the run; empty Name: the default font.
const TLclFontData& GetDefaultFontData(const std::string& Name);
// Empty or "default": the default font's face; "sans-serif" when that is empty too.
void ResolveFontFamily(TLantraDrawingCanvas& Canvas, const std::string& Name);
platform::TCanvas& ScratchLclCanvas(const std::string& Name, int32_t Height, uint8_t Style);
// The height of "W" in that component font; cached.
int32_t LclFontLineHeight(const std::string& Name, int32_t Height, uint8_t Style);
// Height as component fonts take it (negative: character height; positive: cell height; 0: the
// default's). Style bits: 1 bold, 2 italic, 4 underline, 8 strike-out. Returns the line height of
// the matching component font, for spacing.
int32_t SetCanvasFont(TLantraDrawingCanvas& Canvas, const std::string& Name, int32_t Height, uint8_t Style);
// Points below 1: the default font's height scaled from the screen's DPI to DPI.
int32_t SetCanvasFontPoints(TLantraDrawingCanvas& Canvas, const std::string& Name, int32_t Points, int32_t DPI,
                            uint8_t Style);
// A new component bitmap of the RCDATA SVG Name; null when it cannot be drawn.
std::unique_ptr<platform::TBitmap> RenderResourceImage(const std::string& Name, int32_t Width, int32_t Height);

#endif

} // namespace lantra
