/*
 * Turns a box's four border sides into painter calls. PaintBorders splits groove and ridge into
 * two passes over itself, then tries to paint all visible sides as one ring; when their styles or
 * colours differ, or a line is dotted or dashed, it goes side by side. FillBorderRing chooses
 * which fractions of the widths to fill, and AddBorderRingFigures turns such fractions into nested
 * rounded boxes. The dash pattern and the conic colour lookup are separate calculations that keep
 * no state.
 */
#include "Lantra.CanvasBorders.h"

#include <algorithm>
#include <cmath>

namespace lantra {

float BorderSideWidth(const TLantraBorderSide& Side)
{
    // The negated comparison also sends a NaN width to 0.
    if (Side.Style == bsNone || Side.Style == bsHidden || !(Side.Width > 0)) return 0;
    return Side.Width;
}

TLantraBorderDash BorderDashPattern(const TLantraBorderSide& Side, float Length)
{
    TLantraBorderDash D;
    D.Dotted = Side.Style == bsDotted;
    const float Wd = Side.Width;
    if (!(Length > 0) || !(Wd > 0)) return D;
    D.Custom = true;
    if (D.Dotted) {
        // At least one period, even on a line shorter than a period. Length 100 and width 4 give
        // 12.5, rounded to 12 periods of 8.33, so the gap becomes 2.08 stroke widths.
        const float N = std::max(1.0f, RoundHalfEven(Length / (2 * Wd)));
        const float P = Length / N;
        D.Dashes[0] = 0;
        D.Dashes[1] = P / Wd;
    } else {
        // A period is a dash of two widths and a gap of one, stretched to fit. Length 100 and
        // width 4 give 8 periods of 12.5: a dash of 2.08 and a gap of 1.04 stroke widths.
        const float N = std::max(1.0f, RoundHalfEven(Length / (3 * Wd)));
        const float P = Length / N;
        D.Dashes[0] = (2 * P / 3) / Wd;
        D.Dashes[1] = (P / 3) / Wd;
        // Starting halfway into a dash leaves half a dash at both ends of the line.
        D.Offset = D.Dashes[0] * 0.5f;
    }
    return D;
}

void AddBorderRingFigures(TLantraFigureSink& Sink, const TLantraBorders& B, float X, float Y, float W, float H,
                          float F0, float F1)
{
    for (float F : {F0, F1}) {
        // A negative F1 ends the loop after the figure at F0, which leaves a single outline
        // instead of a band.
        if (F < 0) break;
        const float L = BorderSideWidth(B.Left) * F, T = BorderSideWidth(B.Top) * F;
        const float R = BorderSideWidth(B.Right) * F, Bt = BorderSideWidth(B.Bottom) * F;
        const float IW = W - L - R, IH = H - T - Bt;
        // When the widths use up the box, the inner figure is left out, so the even-odd fill
        // covers all of the outer one.
        if (IW <= 0 || IH <= 0) continue;
        const TLantraCornerRadii& O = B.Radii;
        TLantraCornerRadii I;
        // Each radius shrinks by the width it is inset by, down to a square corner: radius 10 with
        // a left width of 4 at F 0.5 leaves 8.
        I.TopLeftX = std::max(0.0f, O.TopLeftX - L);
        I.TopLeftY = std::max(0.0f, O.TopLeftY - T);
        I.TopRightX = std::max(0.0f, O.TopRightX - R);
        I.TopRightY = std::max(0.0f, O.TopRightY - T);
        I.BottomRightX = std::max(0.0f, O.BottomRightX - R);
        I.BottomRightY = std::max(0.0f, O.BottomRightY - Bt);
        I.BottomLeftX = std::max(0.0f, O.BottomLeftX - L);
        I.BottomLeftY = std::max(0.0f, O.BottomLeftY - Bt);
        AddRoundRectFigure(Sink, I, X + L, Y + T, IW, IH);
    }
}

namespace {

void FillBorderRing(TLantraBorderPainter& P, const TLantraBorders& B, const TLantraBorderSide& Side,
                    const TLantraPosition& Box, int32_t Pass)
{
    // Below a width of 3 a double border is filled solid, as its thirds would be thinner than 1.
    if (Side.Style == bsDouble && Side.Width >= 3 && Pass == 0) {
        P.FillRing(B, Box, 0, 1.0f / 3, Side.Color);
        P.FillRing(B, Box, 2.0f / 3, 1, Side.Color);
    } else if (Pass != 0) {
        // Pass 1 gives the band 0 to 0.5, pass 2 the band 0.5 to 1.
        P.FillRing(B, Box, (Pass - 1) * 0.5f, Pass * 0.5f, Side.Color);
    } else {
        P.FillRing(B, Box, 0, 1, Side.Color);
    }
}

bool IsDotDash(uint8_t Style)
{
    return Style == bsDotted || Style == bsDashed;
}

} // namespace

void PaintBorders(TLantraBorderPainter& P, const TLantraBorders& Borders, const TLantraPosition& Box, int32_t Pass)
{
    if (!Borders.HasWidth()) return;
    const TLantraBorderSide* All[4] = {&Borders.Top, &Borders.Right, &Borders.Bottom, &Borders.Left};
    // The copies hold no groove or ridge and carry a Pass other than 0, so the recursion ends
    // after one level. Sides of other styles go through both halves too.
    if (Pass == 0 && std::any_of(All, All + 4, [](const TLantraBorderSide* S) {
            return S->Style == bsGroove || S->Style == bsRidge;
        })) {
        for (int32_t Half = 1; Half <= 2; Half++) {
            TLantraBorders Copy = Borders;
            for (TLantraBorderSide* S : {&Copy.Top, &Copy.Right, &Copy.Bottom, &Copy.Left}) {
                if (S->Style == bsGroove)
                    S->Style = Half == 1 ? bsInset : bsOutset;
                else if (S->Style == bsRidge)
                    S->Style = Half == 1 ? bsOutset : bsInset;
            }
            PaintBorders(P, Copy, Box, Half);
        }
        return;
    }
    TLantraBorders B = Borders;
    // Must come before the comparison below, which has to see the styles and colours that are
    // really painted.
    B.ApplyInsetOutset();
    const TLantraBorderSide* Sides[4] = {&B.Top, &B.Right, &B.Bottom, &B.Left};

    const TLantraBorderSide* First = nullptr;
    bool Uniform = true, DotDash = false;
    // Sides without a width don't count, and widths may differ between uniform sides, because the
    // ring insets each side by its own width.
    for (const TLantraBorderSide* S : Sides) {
        if (BorderSideWidth(*S) <= 0) continue;
        if (First == nullptr)
            First = S;
        else if (S->Style != First->Style || WebColorsDiffer(S->Color, First->Color))
            Uniform = false;
        DotDash = DotDash || IsDotDash(S->Style);
    }
    if (First == nullptr) return;
    if (Uniform && !DotDash) {
        FillBorderRing(P, B, *First, Box, Pass);
        return;
    }

    const float X = Box.X, Y = Box.Y, W = Box.Width, H = Box.Height;
    const float Wl = BorderSideWidth(B.Left), Wt = BorderSideWidth(B.Top);
    const float Wr = BorderSideWidth(B.Right), Wb = BorderSideWidth(B.Bottom);
    // Corners run clockwise from the top left, matching the order of Sides: side K lies between
    // corners K and K + 1.
    const TLantraPointF Outer[4] = {{X, Y}, {X + W, Y}, {X + W, Y + H}, {X, Y + H}};
    const TLantraPointF Inner[4] = {
        {X + Wl, Y + Wt}, {X + W - Wr, Y + Wt}, {X + W - Wr, Y + H - Wb}, {X + Wl, Y + H - Wb}};
    // Wedge corners pushed towards the middle, so that a wedge holds a rounded inner edge.
    TLantraPointF Ext[4];
    // Each corner's mitre line is lengthened until it reaches the middle of the box in x or y,
    // whichever comes first, and is never shortened. In a 100 by 60 box with left 10 and top 5 the
    // factors are 5 and 6, so the top-left point moves from (10, 5) to (50, 25). A difference near
    // 0 is skipped to avoid dividing by it.
    for (int K = 0; K < 4; K++) {
        const float Dx = std::fabs(Inner[K].X - Outer[K].X), Dy = std::fabs(Inner[K].Y - Outer[K].Y);
        float S = 1;
        if (Dx > 0.001f) S = std::max(1.0f, (W * 0.5f) / Dx);
        if (Dy > 0.001f && (S == 1 || (H * 0.5f) / Dy < S)) S = std::max(1.0f, (H * 0.5f) / Dy);
        Ext[K] = {Outer[K].X + (Inner[K].X - Outer[K].X) * S, Outer[K].Y + (Inner[K].Y - Outer[K].Y) * S};
    }
    const bool Rounded = B.Radii.IsRounded();
    auto Mid = [](const TLantraPointF& A, const TLantraPointF& C) {
        return TLantraPointF{(A.X + C.X) / 2, (A.Y + C.Y) / 2};
    };

    for (int K = 0; K < 4; K++) {
        const TLantraBorderSide& S = *Sides[K];
        if (BorderSideWidth(S) <= 0) continue;
        const int N = (K + 1) % 4;
        bool Wedge = Rounded;
        if (!Rounded) {
            if (S.Style == bsDotted) {
                // The line runs between the centres of the two corner areas, so neighbouring
                // dotted sides meet at the same point.
                const TLantraPointF A = Mid(Outer[K], Inner[K]), C = Mid(Outer[N], Inner[N]);
                P.DrawStyledLine(S, A.X, A.Y, C.X, C.Y);
                continue;
            }
            if (S.Style == bsDashed) {
                TLantraPointF A = Mid(Outer[K], Inner[K]), C = Mid(Outer[N], Inner[N]);
                if (K % 2 == 0) { // top and bottom run the whole outer width
                    A.X = Outer[K].X;
                    C.X = Outer[N].X;
                } else {
                    A.Y = Outer[K].Y;
                    C.Y = Outer[N].Y;
                }
                // Full-length lines overlap in the corners. That doesn't show while all sides
                // share one opaque colour; otherwise the mitred quad keeps each side to its own
                // part.
                const bool Clip = !Uniform || S.Color.Alpha != 255;
                const TLantraPointF Quad[4] = {Outer[K], Outer[N], Inner[N], Inner[K]};
                if (Clip) P.PushQuadClip(Quad);
                P.DrawStyledLine(S, A.X, A.Y, C.X, C.Y);
                if (Clip) P.PopClip();
                continue;
            }
            // These need part of the width only, which FillBorderRing can give and a plain quad
            // can't.
            if (S.Style == bsDouble || Pass != 0) {
                Wedge = true;
            } else {
                const TLantraPointF Quad[4] = {Outer[K], Outer[N], Inner[N], Inner[K]};
                P.FillQuad(Quad, S.Color);
                continue;
            }
        }
        if (Wedge) {
            const TLantraPointF Quad[4] = {Outer[K], Outer[N], Ext[N], Ext[K]};
            // The failed push still left an entry, so it has to be popped before the side is
            // skipped.
            if (!P.PushQuadClip(Quad)) {
                P.PopClip();
                continue;
            }
            // Both calls draw around the whole box; the wedge clip keeps only this side's share.
            // Dotted and dashed sides get here only with rounded corners.
            if (IsDotDash(S.Style))
                P.StrokeMiddleLine(B, Box, S);
            else
                FillBorderRing(P, B, S, Box, Pass);
            P.PopClip();
        }
    }
}

// Points must be in ascending order of Offset. The first pair that brackets T decides, and a T
// outside every pair gets the first point's colour.
TLantraWebColor ConicColorAt(const std::vector<TLantraColorPoint>& Points, float T)
{
    if (Points.empty()) return WebColorTransparent();
    TLantraWebColor Color = Points.front().Color;
    for (size_t J = 0; J + 1 < Points.size(); J++) {
        const TLantraColorPoint &A = Points[J], &B = Points[J + 1];
        if (A.Offset <= T && T <= B.Offset) {
            // Two points at nearly the same offset make a hard edge, and dividing by their
            // distance would blow up.
            if (B.Offset - A.Offset <= 0.0001f) return A.Color;
            const float F = (T - A.Offset) / (B.Offset - A.Offset);
            auto Mix = [F](uint8_t C0, uint8_t C1) {
                // The subtraction is done in float, so a falling channel works as well: 0 to 255
                // at F 0.25 gives 63.75, stored as 64.
                return static_cast<uint8_t>(RoundHalfEven(C0 + F * (static_cast<float>(C1) - C0)));
            };
            return MakeWebColor(Mix(A.Color.Red, B.Color.Red), Mix(A.Color.Green, B.Color.Green),
                                Mix(A.Color.Blue, B.Color.Blue), Mix(A.Color.Alpha, B.Color.Alpha));
        }
    }
    return Color;
}

} // namespace lantra
