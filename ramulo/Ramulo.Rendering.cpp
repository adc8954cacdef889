// Glyph shapes.

#include "Ramulo.Rendering.h"

#include <algorithm>

namespace ramulo {

namespace {

// Draws the tree's glyphs as filled and stroked shapes scaled to a given rectangle, in greys
// picked by Dark, an accent colour or the caller's colour. Each Draw method returns at once for an
// empty rectangle, then opens a TGlyphScope that clips the drawing and restores the canvas when
// the method ends. Buttons, check images and the drop arrow are laid out in fractions of the
// square from SquareOf; the sort glyph and the drop mark use the rectangle's own width and height.
// Polygon and Polyline are given the index of the last point, not the number of points.
const TLantraWebColor Accent{0, 120, 215, 255, false};

// Saves pen, brush and the canvas state, clips to R, and puts everything back also when a
// drawing call raises.
class TGlyphScope {
public:
    TGlyphScope(TTreeDrawingCanvas& C, const TRect& R) : FCanvas(C), FPen(C.Pen), FBrush(C.Brush)
    {
        C.Save();
        C.ClipRect(static_cast<float>(R.Left), static_cast<float>(R.Top), static_cast<float>(R.Width()),
                   static_cast<float>(R.Height()));
    }
    ~TGlyphScope()
    {
        // Pen and brush are assigned after Restore, so the saved copies have the last word.
        FCanvas.Restore();
        FCanvas.Pen = FPen;
        FCanvas.Brush = FBrush;
    }
    // A copy would call Restore a second time for one Save.
    TGlyphScope(const TGlyphScope&) = delete;
    TGlyphScope& operator=(const TGlyphScope&) = delete;

private:
    TTreeDrawingCanvas& FCanvas;
    TCanvasPen FPen;
    TCanvasBrush FBrush;
};

struct TSquare {
    float S, X0, Y0, CX, CY;
};
// The largest square centred in R: 20 wide and 10 high at (0, 0) gives S 10, corner (5, 0) and
// centre (10, 5).
TSquare SquareOf(const TRect& R)
{
    const float w = static_cast<float>(R.Width()), h = static_cast<float>(R.Height());
    TSquare q;
    q.S = std::min(w, h);
    q.X0 = static_cast<float>(R.Left) + (w - q.S) / 2;
    q.Y0 = static_cast<float>(R.Top) + (h - q.S) / 2;
    q.CX = q.X0 + q.S / 2;
    q.CY = q.Y0 + q.S / 2;
    return q;
}

void Triangle(TTreeDrawingCanvas& C, TPointF A, TPointF B, TPointF D)
{
    const TPointF p[3] = {A, B, D};
    C.Polygon(p, 2);
}

} // namespace

TLantraWebColor GrayColor(uint8_t Level, uint8_t Alpha)
{
    return {Level, Level, Level, Alpha, false};
}

bool IsColorDark(TColor Color)
{
    const TLantraWebColor c = ColorToWebColor(Color, 255);
    // The weights add up to 1, so a grey is judged by its level: 127 gives 0.498 and is dark, 128
    // gives 0.502 and is light.
    return (0.2126 * c.Red + 0.7152 * c.Green + 0.0722 * c.Blue) / 255.0 < 0.5;
}

bool IsWindowColorDark()
{
    return IsColorDark(clWindow);
}

void TTreeRenderer::DrawExpandButton(TTreeDrawingCanvas& C, const TRect& R, bool Expanded, bool Hot) const
{
    if (R.Width() <= 0 || R.Height() <= 0) return;
    TGlyphScope scope(C, R);
    const TSquare q = SquareOf(R);
    if (ButtonStyle == bsTriangle) {
        C.SetFill(Hot ? Accent : GrayColor(Dark ? 200 : 64, 255));
        const float i = q.S * 0.125f;
        // Expanded points down, collapsed points right.
        if (Expanded)
            Triangle(C, {q.X0 + i, q.Y0 + i}, {q.X0 + q.S - i, q.Y0 + i}, {q.CX, q.Y0 + q.S - i});
        else
            Triangle(C, {q.X0 + i, q.Y0 + i}, {q.X0 + i, q.Y0 + q.S - i}, {q.X0 + q.S - i, q.CY});
        return;
    }
    const TLantraWebColor fill = Dark ? GrayColor(Hot ? 60 : 45, 255) : GrayColor(Hot ? 255 : 240, 255);
    const TLantraWebColor border = Hot ? Accent : GrayColor(Dark ? 100 : 173, 255);
    const TLantraWebColor sign = Dark ? GrayColor(Hot ? 255 : 200, 255) : GrayColor(0, 255);
    const float t = q.S / 13;
    // The line is at least one device pixel wide, which is 0.5 units at scale 2; a 13-unit square
    // raises it to 1. A scale of 0 or less counts as 1.
    const float l = std::max(C.Scale() > 0 ? 1.0f / C.Scale() : 1.0f, t);
    C.SetFill(fill);
    C.Pen = {border, l, psSolid};
    C.Brush.Clear = false;
    C.RoundRect(q.X0 + t, q.Y0 + t, q.S - 2 * t, q.S - 2 * t, q.S / 6.5f);
    const float a = q.S / 3;
    C.Pen = {sign, l, psSolid};
    C.Line(q.X0 + a, q.CY, q.X0 + q.S - a, q.CY);
    // The horizontal bar alone is the minus of an expanded node; this second bar makes it a plus.
    if (!Expanded) C.Line(q.CX, q.Y0 + a, q.CX, q.Y0 + q.S - a);
}

void TTreeRenderer::DrawCheckImage(TTreeDrawingCanvas& C, const TRect& R, int Index) const
{
    if (Index < 1 || Index > 24 || R.Width() <= 0 || R.Height() <= 0) return;
    TGlyphScope scope(C, R);
    // Each kind has four states in a row: Index 15 gives (15 - 1) % 4 = 2, the pressed form of the
    // checked box.
    const int state = (Index - 1) % 4;
    struct TGreys {
        uint8_t Fill, Border, Mark;
    };
    static const TGreys light[4] = {{255, 192, 44}, {255, 160, 0}, {240, 150, 44}, {224, 192, 160}};
    static const TGreys dark[4] = {{220, 160, 44}, {230, 180, 0}, {200, 170, 44}, {190, 150, 120}};
    const TGreys g = (Dark ? dark : light)[state];
    const uint8_t alpha = state == 3 ? 128 : 255;
    const TSquare q = SquareOf(R);
    C.SetFill(GrayColor(g.Fill, alpha));
    C.Pen = {GrayColor(g.Border, alpha), q.S * 0.0625f, psSolid};
    C.Brush.Clear = false;
    if (Index > 8)
        C.RoundRect(q.X0 + q.S / 8, q.Y0 + q.S / 8, q.S * 3 / 4, q.S * 3 / 4, q.S / 5);
    else
        C.Circle(q.X0 + q.S / 2, q.Y0 + q.S / 2, q.S * 13 / 32);
    const TLantraWebColor mark = GrayColor(g.Mark, alpha);
    // Indexes 1 to 4, 9 to 12 and 21 to 24 match no branch and get no mark, so 21 to 24 look the
    // same as 9 to 12.
    if (Index >= 5 && Index <= 8) {
        C.SetFill(mark);
        C.Circle(q.X0 + q.S / 2, q.Y0 + q.S / 2, q.S / 4);
    } else if (Index >= 13 && Index <= 16) {
        C.SetStroke(mark, psSolid, q.S / 9);
        const TPointF p[3] = {{q.X0 + 0.30f * q.S, q.Y0 + 0.49f * q.S},
                              {q.X0 + 0.45f * q.S, q.Y0 + 0.64f * q.S},
                              {q.X0 + 0.69f * q.S, q.Y0 + 0.37f * q.S}};
        C.Polyline(p, 2);
    } else if (Index >= 17 && Index <= 20) {
        C.SetStroke(mark, psSolid, q.S / 10);
        C.Line(q.X0 + 0.28f * q.S, q.Y0 + q.S / 2, q.X0 + 0.72f * q.S, q.Y0 + q.S / 2);
    }
}

void TTreeRenderer::DrawSortGlyph(TTreeDrawingCanvas& C, const TRect& R, bool Down) const
{
    if (R.Width() <= 0 || R.Height() <= 0) return;
    TGlyphScope scope(C, R);
    const float cx = static_cast<float>(R.Left) + static_cast<float>(R.Width()) / 2;
    const float cy = static_cast<float>(R.Top) + static_cast<float>(R.Height()) / 2;
    const float hw = static_cast<float>(R.Width()) / 2.2f;
    float hh = static_cast<float>(R.Height()) / 3.5f;
    // A negative hh turns the triangle over: with R from 0 to 14, hh is 4, so the tip moves from 3
    // to 11 and the base from 11 to 3.
    if (Down) hh = -hh;
    C.SetFill(GrayColor(Dark ? 180 : 128, 255));
    Triangle(C, {cx, cy - hh}, {cx - hw, cy + hh}, {cx + hw, cy + hh});
}

void TTreeRenderer::DrawDropArrow(TTreeDrawingCanvas& C, const TRect& R, bool PointLeft) const
{
    if (R.Width() <= 0 || R.Height() <= 0) return;
    TGlyphScope scope(C, R);
    const TSquare q = SquareOf(R);
    C.SetFill(GrayColor(Dark ? 45 : 240, 220));
    C.Pen = {Accent, q.S / 12, psSolid};
    C.Brush.Clear = false;
    C.RoundRect(q.X0 + q.S / 12, q.Y0 + q.S / 12, q.S * 5 / 6, q.S * 5 / 6, q.S / 6);
    float m = q.S / 3.5f;
    // A negative m mirrors the triangle about the centre: with S 14 the tip moves from 2 left of
    // CX to 2 right of it.
    if (!PointLeft) m = -m;
    C.SetFill(Accent);
    Triangle(C, {q.CX - m / 2, q.CY}, {q.CX + m / 2, q.CY - m}, {q.CX + m / 2, q.CY + m});
}

void TTreeRenderer::DrawDropMark(TTreeDrawingCanvas& C, const TRect& R, bool AtTop, TLantraWebColor Colour) const
{
    if (R.Width() <= 0 || R.Height() <= 0) return;
    TGlyphScope scope(C, R);
    const float w = static_cast<float>(R.Width()), h = static_cast<float>(R.Height());
    // The limit w / 2 keeps the two inner corners from crossing: at width 8, d is 4 and they meet
    // in the middle. At full size the bar is 2 thick and its ends reach 6 into the rectangle.
    const float d = std::min({6.0f, h, w / 2});
    const float y = static_cast<float>(AtTop ? R.Top : R.Bottom);
    const float dir = AtTop ? 1.0f : -1.0f;
    const float l = static_cast<float>(R.Left);
    C.SetFill(Colour);
    const TPointF p[6] = {
        {l, y},          {l + w, y}, {l + w, y + dir * d}, {l + w - d, y + dir * d / 3}, {l + d, y + dir * d / 3},
        {l, y + dir * d}};
    C.Polygon(p, 5);
}

} // namespace ramulo
