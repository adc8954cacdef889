#pragma once
// The small chart the chart tests draw, in device pixels, on any canvas.

#include "GUI.LantraDraw.h"

namespace lantra {

// A speed graph in miniature: background, grid, area, outline, label.
inline void DrawChart(TLantraDrawingCanvas& C, int32_t W, int32_t H, float Scale)
{
    FillGradientRect(C, {0, 0, W, H}, true, MakeWebColor(250, 250, 255), MakeWebColor(220, 230, 250), 4 * Scale);
    C.SetStroke(MakeWebColor(180, 180, 200), 2, 1);
    for (int32_t I = 1; I < 4; I++) DrawPixelLine(C, 0, I * H / 4, W, I * H / 4);
    std::vector<TLantraPointF> Points;
    for (int32_t I = 0; I <= 6; I++) Points.push_back({I * (W - 1) / 6.0f, H - (I % 3 + 1) * H / 4.0f});
    DrawPolylinePoints(C, Points, MakeWebColor(60, 120, 220, 160), static_cast<float>(H));
    StrokeRoundRect(C, {0, 0, W, H}, MakeWebColor(90, 90, 120), Scale, 4 * Scale);
    C.SetFont("Tahoma", 11 * Scale, MakeWebColor(40, 40, 40), true);
    C.TextRect("1.5 MB/s", 1, 3, 0, 2 * Scale, W - 4 * Scale, 20 * Scale);
}

} // namespace lantra
