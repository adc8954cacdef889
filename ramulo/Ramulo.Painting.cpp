// Colours, fills and frames on the drawing canvas.

#include "Ramulo.Painting.h"

#include <algorithm>

namespace ramulo {

TLantraWebColor ColorWithAlpha(TColor Color, uint8_t Alpha) {
    if ((Color & 0xFF000000u) == 0x80000000u) Color = SystemColorToRGB(static_cast<uint8_t>(Color & 0xFF));
    // clDefault and clNone keep their low 24 bits: black and white.
    return {static_cast<uint8_t>(Color & 0xFF), static_cast<uint8_t>((Color >> 8) & 0xFF),
            static_cast<uint8_t>((Color >> 16) & 0xFF), Alpha, false};
}

void FillRectBrush(TTreeDrawingCanvas& Canvas, const TRect& R) {
    if (!Canvas.HasTarget()) return;
    Canvas.FillRect(Canvas.Brush.Color, static_cast<float>(R.Left), static_cast<float>(R.Top),
                    static_cast<float>(R.Width()), static_cast<float>(R.Height()));
}

void FrameRectPen(TTreeDrawingCanvas& Canvas, const TRect& R, TLantraWebColor Colour, bool Dotted) {
    const TCanvasPen pen = Canvas.Pen;
    const bool clear = Canvas.Brush.Clear;
    Canvas.SetStroke(Colour, Dotted ? psDot : psSolid, 1.0f);
    Canvas.Rectangle(static_cast<float>(R.Left) + 0.5f, static_cast<float>(R.Top) + 0.5f,
                     static_cast<float>(std::max(0, R.Width() - 1)), static_cast<float>(std::max(0, R.Height() - 1)));
    Canvas.Pen = pen;
    Canvas.Brush.Clear = clear;
}

TTextOptions TextOptionsFor(TAlignment Alignment, TBiDiMode BiDiMode, bool Multiline) {
    TTextOptions o;
    o.Wrap = Multiline;
    o.Ellipsis = true;
    o.VerticalAlign = 5;
    o.HorizontalAlign = Alignment == taRightJustify ? 1 : Alignment == taCenter ? 2 : 0;
    o.RightToLeft = BiDiMode != bdLeftToRight;
    return o;
}

} // namespace ramulo
