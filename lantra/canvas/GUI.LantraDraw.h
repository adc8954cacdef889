#pragma once
// The program's chart drawing helpers: device-pixel drawing on a bound drawing canvas, pixel-exact
// lines, inset rounded outlines, gradient boxes, area fills, fitted images and grey bitmaps.

#include <vector>

#include "Lantra.Bitmap.h"
#include "Lantra.DrawingCanvas.h"

namespace lantra {

struct TLantraIntRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    int32_t Width() const { return Right - Left; }
    int32_t Height() const { return Bottom - Top; }
};

// Saves the state and transforms so that one unit is one device pixel; PW × PH is the area in
// device pixels. Returns the canvas's scale over ControlScale. Undone by the canvas's Restore.
float BeginDevicePixels(TLantraDrawingCanvas& Canvas, int32_t& PW, int32_t& PH, float ControlScale);
// Horizontal or vertical; odd pen widths on pixel centres, dotted pens as 4 on, 4 off.
void DrawPixelLine(TLantraDrawingCanvas& Canvas, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
// The outline inside the rectangle.
void StrokeRoundRect(TLantraDrawingCanvas& Canvas, const TLantraIntRect& R, const TLantraWebColor& Color, float Width,
                     float Radius);
void FillRoundRectWithBorder(TLantraDrawingCanvas& Canvas, const TLantraIntRect& R, const TLantraWebColor& Fill,
                             const TLantraWebColor& Border, float Radius, float Width);
// Top to bottom from Color1 to Color2; without Gradient a plain fill of Color2.
void FillGradientRect(TLantraDrawingCanvas& Canvas, const TLantraIntRect& R, bool Gradient,
                      const TLantraWebColor& Color1, const TLantraWebColor& Color2, float Radius);
// The area between the polyline and y = BaseY.
void DrawPolylinePoints(TLantraDrawingCanvas& Canvas, const std::vector<TLantraPointF>& Points,
                        const TLantraWebColor& Color, float BaseY);
// HAlign 0 left, 1 right, other centre; VAlign 0 top, 2 bottom, other centre.
void DrawImageFit(TLantraDrawingCanvas& Canvas, TLantraImageHandle Image, const TLantraIntRect& R, int32_t HAlign,
                  int32_t VAlign);
void GrayscaleBitmap(TLantraBitmap& Bitmap);

} // namespace lantra
