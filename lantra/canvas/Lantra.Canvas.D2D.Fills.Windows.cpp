// The Direct2D canvas's fills, gradients and borders.

#include "Lantra.Canvas.D2D.Internal.h"

#include "Lantra.Gradient.h"

namespace lantra::d2d {

void TLantraD2DCanvas::FillRect(float X, float Y, float W, float H, const TLantraWebColor& Color)
{
    if (!FTarget || Color.Alpha == 0) return;
    // The solid fills share the one FBrush, so each sets its colour right before it draws.
    SetBrushColor(Color);
    FTarget->FillRectangle(ToD2D(Snap(X, Y, W, H)), FBrush.Get());
}

void TLantraD2DCanvas::FillRoundRectRadii(float X, float Y, float W, float H, const TLantraCornerRadii& Radii,
                                          const TLantraWebColor& Color)
{
    if (!FTarget || Color.Alpha == 0) return;
    SetBrushColor(Color);
    // Square boxes are snapped and filled as a rectangle; rounded ones hand their coordinates to
    // the geometry as they are. Without a geometry nothing is drawn.
    if (Radii.IsRounded()) {
        TComRef<ID2D1PathGeometry> G = RoundRectGeometry(Radii, X, Y, W, H);
        if (G) FTarget->FillGeometry(G.Get(), FBrush.Get(), nullptr);
    } else {
        FTarget->FillRectangle(ToD2D(Snap(X, Y, W, H)), FBrush.Get());
    }
}

// False without a target, with fewer than two points or when Direct2D refuses. The points keep
// their order and offsets; CLAMP continues the end colours beyond the first and last stop.
bool TLantraD2DCanvas::CreateStopCollection(const std::vector<TLantraColorPoint>& Points,
                                            TComRef<ID2D1GradientStopCollection>& Stops)
{
    if (!FTarget || Points.size() < 2) return false;
    std::vector<D2D1_GRADIENT_STOP> List;
    for (const TLantraColorPoint& P : Points) List.push_back({P.Offset, ColorToD2D(P.Color)});
    return SUCCEEDED(FTarget->CreateGradientStopCollection(List.data(), static_cast<UINT32>(List.size()),
                                                           D2D1_GAMMA_2_2, D2D1_EXTEND_MODE_CLAMP, Stops.Out()));
}

void TLantraD2DCanvas::FillLinearGradient(float X, float Y, float W, float H, const TLantraCornerRadii& Radii,
                                          const TLantraLinearGradientLayer* G)
{
    if (G == nullptr || !FTarget) return;
    TComRef<ID2D1Brush> Brush = GradientBrush(*G, false);
    // A layer that yields no brush paints nothing, with no plain colour in its place.
    if (!Brush) return;
    if (Radii.IsRounded()) {
        TComRef<ID2D1PathGeometry> Geometry = RoundRectGeometry(Radii, X, Y, W, H);
        if (Geometry) FTarget->FillGeometry(Geometry.Get(), Brush.Get(), nullptr);
    } else {
        FTarget->FillRectangle(ToD2D(Snap(X, Y, W, H)), Brush.Get());
    }
}

void TLantraD2DCanvas::FillRadialGradient(float X, float Y, float W, float H, const TLantraCornerRadii& Radii,
                                          const TLantraRadialGradientLayer* G)
{
    if (G == nullptr || !FTarget) return;
    TComRef<ID2D1Brush> Brush = GradientBrush(*G, false);
    if (!Brush) return;
    SaveState();
    if (Radii.IsRounded()) {
        TComRef<ID2D1PathGeometry> Geometry = RoundRectGeometry(Radii, X, Y, W, H);
        if (Geometry) FTarget->FillGeometry(Geometry.Get(), Brush.Get(), nullptr);
    } else {
        const D2D1_RECT_F R = ToD2D(Snap(X, Y, W, H));
        // Pushed and popped within the branch, as Direct2D wants clips taken off in the reverse
        // order, before RestoreState ends what SaveState began.
        FTarget->PushAxisAlignedClip(R, D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
        FTarget->FillRectangle(R, Brush.Get());
        FTarget->PopAxisAlignedClip();
    }
    RestoreState();
}

// Direct2D has no conic brush, so the gradient is made of 360 flat wedges of one degree each
// around Center, cut to the box by a clip.
void TLantraD2DCanvas::FillConicGradient(float X, float Y, float W, float H, const TLantraCornerRadii& Radii,
                                         const TLantraConicGradientLayer* G)
{
    if (G == nullptr || G->Points.size() < 2 || !FTarget || !FFactory) return;
    const float Cx = G->Center.X, Cy = G->Center.Y;
    // The wedges have to reach past the farthest corner, which is at most 1.414 times the largest
    // distance along one axis away. For a box of 100 × 100 around its centre that distance is 50,
    // the corner lies at 70.7 and R is 75.
    const float R = std::max(
        1.0f, 1.5f * std::max({std::fabs(X - Cx), std::fabs(X + W - Cx), std::fabs(Y - Cy), std::fabs(Y + H - Cy)}));
    SaveState();
    // No pop follows here: the clip lasts until RestoreState.
    PushClip(Position(X, Y, W, H), Radii);
    // Aliased, so that neighbouring wedges leave no seams.
    FTarget->SetAntialiasMode(D2D1_ANTIALIAS_MODE_ALIASED);
    const float Pi = 3.1415927f;
    for (int I = 0; I < 360; I++) {
        // The colour at the wedge's starting edge: wedge 90 takes the one at 0.25 of the turn.
        SetBrushColor(ConicColorAt(G->Points, I / 360.0f));
        // Less 90 because 0 degrees points right in these coordinates but up in the gradient. With
        // FromAngle 0, wedge 0 starts at (Cx, Cy - R); as Y grows downwards, the angles run
        // clockwise and wedge 90 starts on the right.
        const float A0 = (G->FromAngle - 90 + I) * Pi / 180, A1 = (G->FromAngle - 90 + I + 1) * Pi / 180;
        TComRef<ID2D1PathGeometry> Wedge;
        TComRef<ID2D1GeometrySink> Sink;
        // A wedge that cannot be built is left out and the others are still painted.
        if (FAILED(FFactory->CreatePathGeometry(Wedge.Out())) || FAILED(Wedge->Open(Sink.Out()))) continue;
        Sink->SetFillMode(D2D1_FILL_MODE_WINDING);
        Sink->BeginFigure(D2D1::Point2F(Cx, Cy), D2D1_FIGURE_BEGIN_FILLED);
        Sink->AddLine(D2D1::Point2F(Cx + std::cos(A0) * R, Cy + std::sin(A0) * R));
        Sink->AddLine(D2D1::Point2F(Cx + std::cos(A1) * R, Cy + std::sin(A1) * R));
        Sink->EndFigure(D2D1_FIGURE_END_CLOSED);
        if (SUCCEEDED(Sink->Close())) FTarget->FillGeometry(Wedge.Get(), FBrush.Get(), nullptr);
    }
    // Sets per-primitive antialiasing outright, not a mode remembered from before the loop.
    FTarget->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
    RestoreState();
}

void TLantraD2DCanvas::DrawBorders(const TLantraBorders& Borders, const TLantraPosition& Box, bool Root)
{
    if (!FTarget) return;
    PaintBorders(*this, Borders, Box);
}

void TLantraD2DCanvas::FillRing(const TLantraBorders& B, const TLantraPosition& Box, float F0, float F1,
                                const TLantraWebColor& Color)
{
    TComRef<ID2D1PathGeometry> G;
    TComRef<ID2D1GeometrySink> Sink;
    if (!FFactory || FAILED(FFactory->CreatePathGeometry(G.Out())) || FAILED(G->Open(Sink.Out()))) return;
    // With ALTERNATE an area inside two nested figures stays empty, so an outer and an inner
    // outline make a ring whichever way each of them runs.
    Sink->SetFillMode(D2D1_FILL_MODE_ALTERNATE);
    TD2DSink Figures(Sink.Get());
    AddBorderRingFigures(Figures, B, Box.X, Box.Y, Box.Width, Box.Height, F0, F1);
    // A sink reports errors in its figures only on Close, and a geometry cannot be filled before
    // that has succeeded.
    if (FAILED(Sink->Close())) return;
    SetBrushColor(Color);
    FTarget->FillGeometry(G.Get(), FBrush.Get(), nullptr);
}

namespace {

// Joins the corners in the order given and closes the last to the first. Empty on any failure,
// null factory included, so callers have to test the result.
TComRef<ID2D1PathGeometry> QuadGeometry(ID2D1Factory* Factory, const TLantraPointF (&P)[4])
{
    TComRef<ID2D1PathGeometry> G;
    TComRef<ID2D1GeometrySink> Sink;
    if (Factory == nullptr || FAILED(Factory->CreatePathGeometry(G.Out())) || FAILED(G->Open(Sink.Out()))) return {};
    Sink->SetFillMode(D2D1_FILL_MODE_WINDING);
    Sink->BeginFigure(D2D1::Point2F(P[0].X, P[0].Y), D2D1_FIGURE_BEGIN_FILLED);
    for (int I = 1; I < 4; I++) Sink->AddLine(D2D1::Point2F(P[I].X, P[I].Y));
    Sink->EndFigure(D2D1_FIGURE_END_CLOSED);
    if (FAILED(Sink->Close())) return {};
    return G;
}

} // namespace

void TLantraD2DCanvas::FillQuad(const TLantraPointF (&P)[4], const TLantraWebColor& Color)
{
    TComRef<ID2D1PathGeometry> G = QuadGeometry(FFactory.Get(), P);
    if (!G) return;
    SetBrushColor(Color);
    FTarget->FillGeometry(G.Get(), FBrush.Get(), nullptr);
}

// A quad that could not be built goes to PushGeometryClip as null, and the caller gets that
// method's answer.
bool TLantraD2DCanvas::PushQuadClip(const TLantraPointF (&P)[4])
{
    TComRef<ID2D1PathGeometry> G = QuadGeometry(FFactory.Get(), P);
    return PushGeometryClip(G.Get());
}

TComRef<ID2D1StrokeStyle> TLantraD2DCanvas::BorderStrokeStyle(const TLantraBorderSide& Side, float Length)
{
    const TLantraBorderDash D = BorderDashPattern(Side, Length);
    const D2D1_CAP_STYLE Cap = D.Dotted ? D2D1_CAP_STYLE_ROUND : D2D1_CAP_STYLE_FLAT;
    D2D1_STROKE_STYLE_PROPERTIES Props = D2D1::StrokeStyleProperties(
        Cap, Cap, Cap, D2D1_LINE_JOIN_MITER, 10.0f, D.Dotted ? D2D1_DASH_STYLE_DOT : D2D1_DASH_STYLE_DASH, 0);
    TComRef<ID2D1StrokeStyle> Style;
    if (D.Custom) {
        // Direct2D takes an array of dashes only with the CUSTOM style; the built-in styles need
        // null and a count of 0, as in the other branch.
        Props.dashStyle = D2D1_DASH_STYLE_CUSTOM;
        Props.dashOffset = D.Offset;
        FFactory->CreateStrokeStyle(&Props, D.Dashes, 2, Style.Out());
    } else {
        FFactory->CreateStrokeStyle(&Props, nullptr, 0, Style.Out());
    }
    return Style;
}

void TLantraD2DCanvas::DrawStyledLine(const TLantraBorderSide& Side, float X1, float Y1, float X2, float Y2)
{
    SetBrushColor(Side.Color);
    // The sum is the exact length for horizontal and vertical lines: from (10, 5) to (110, 5) it
    // is 100. A slanted line would count as too long.
    TComRef<ID2D1StrokeStyle> Style = BorderStrokeStyle(Side, std::fabs(X2 - X1) + std::fabs(Y2 - Y1));
    FTarget->DrawLine(D2D1::Point2F(X1, Y1), D2D1::Point2F(X2, Y2), FBrush.Get(), Side.Width, Style.Get());
}

void TLantraD2DCanvas::StrokeMiddleLine(const TLantraBorders& B, const TLantraPosition& Box,
                                        const TLantraBorderSide& Side)
{
    TComRef<ID2D1PathGeometry> G;
    TComRef<ID2D1GeometrySink> Sink;
    if (!FFactory || FAILED(FFactory->CreatePathGeometry(G.Out())) || FAILED(G->Open(Sink.Out()))) return;
    TD2DSink Figures(Sink.Get());
    AddBorderRingFigures(Figures, B, Box.X, Box.Y, Box.Width, Box.Height, 0.5f, -1);
    if (FAILED(Sink->Close())) return;
    SetBrushColor(Side.Color);
    // Length 0, as an outline around the box has no single straight length to fit the dashes to.
    TComRef<ID2D1StrokeStyle> Style = BorderStrokeStyle(Side, 0);
    FTarget->DrawGeometry(G.Get(), FBrush.Get(), Side.Width, Style.Get());
}

} // namespace lantra::d2d
