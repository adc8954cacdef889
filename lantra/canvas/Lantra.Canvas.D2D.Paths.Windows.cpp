// The Direct2D canvas's shapes, paths and transforms.

#include "Lantra.Canvas.D2D.Internal.h"

#include "Lantra.Gradient.h"

namespace lantra::d2d {

// The box becomes a centre and two radii, so X=10, Y=20, W=40, H=20 gives centre (30, 30) with
// radii 20 and 10. As in the other shape calls, a missing target or a fully transparent colour
// returns before the shared brush is touched.
void TLantraD2DCanvas::FillEllipse(float X, float Y, float W, float H, const TLantraWebColor& Color)
{
    if (!FTarget || Color.Alpha == 0) return;
    SetBrushColor(Color);
    FTarget->FillEllipse(D2D1::Ellipse(D2D1::Point2F(X + W * 0.5f, Y + H * 0.5f), W * 0.5f, H * 0.5f), FBrush.Get());
}

void TLantraD2DCanvas::DrawEllipse(float X, float Y, float W, float H, const TLantraWebColor& Color, float Width)
{
    if (!FTarget || Color.Alpha == 0) return;
    SetBrushColor(Color);
    FTarget->DrawEllipse(D2D1::Ellipse(D2D1::Point2F(X + W * 0.5f, Y + H * 0.5f), W * 0.5f, H * 0.5f), FBrush.Get(),
                         Width, nullptr);
}

void TLantraD2DCanvas::DrawRect(float X, float Y, float W, float H, const TLantraWebColor& Color, float Width)
{
    if (!FTarget || Color.Alpha == 0) return;
    SetBrushColor(Color);
    // Unlike the ellipses, the rectangle goes through Snap before it is stroked.
    FTarget->DrawRectangle(ToD2D(Snap(X, Y, W, H)), FBrush.Get(), Width, nullptr);
}

void TLantraD2DCanvas::DrawLine(float X1, float Y1, float X2, float Y2, const TLantraWebColor& Color, float Width,
                                int32_t Style)
{
    if (!FTarget || Color.Alpha == 0) return;
    // Just the low eight bits of Style count. The value 2 draws dots, 3 draws dashes, and anything
    // else leaves Stroke null, which Direct2D draws as a plain solid line.
    const uint8_t S = static_cast<uint8_t>(Style);
    TComRef<ID2D1StrokeStyle> Stroke;
    if ((S == 2 || S == 3) && FFactory) {
        // A Direct2D dot is a dash of zero length, so the round dash cap is what makes it visible;
        // with a flat one the dots would vanish.
        const D2D1_STROKE_STYLE_PROPERTIES Props = D2D1::StrokeStyleProperties(
            D2D1_CAP_STYLE_ROUND, D2D1_CAP_STYLE_ROUND, D2D1_CAP_STYLE_ROUND, D2D1_LINE_JOIN_ROUND, 1.0f,
            S == 2 ? D2D1_DASH_STYLE_DOT : D2D1_DASH_STYLE_DASH, 0);
        // The result is not checked because a failure leaves Stroke null, and the line is then
        // drawn solid instead of being lost.
        FFactory->CreateStrokeStyle(&Props, nullptr, 0, Stroke.Out());
    }
    SetBrushColor(Color);
    FTarget->DrawLine(D2D1::Point2F(X1, Y1), D2D1::Point2F(X2, Y2), FBrush.Get(), Width, Stroke.Get());
}

void TLantraD2DCanvas::DrawPolyline(const float* Points, size_t Count, const TLantraWebColor& Color, float Width)
{
    // Count is the number of floats, not of points: 7 floats make 3 points and the odd one is
    // ignored. Fewer than two points draw nothing.
    const size_t N = Count / 2;
    if (!FTarget || !FFactory || N < 2 || Color.Alpha == 0) return;
    TComRef<ID2D1PathGeometry> G;
    TComRef<ID2D1GeometrySink> Sink;
    if (FAILED(FFactory->CreatePathGeometry(G.Out())) || FAILED(G->Open(Sink.Out()))) return;
    // Wine's renderer tests each segment of a path against every other one in the same figure, or
    // in a figure whose bounds meet its own: for the graph's 600 points that was most of a stroke.
    // So a long line goes in as figures of a few dozen segments. Each ends a little way into the
    // next figure's first segment, where that one begins: the join at the seam is the whole
    // line's, and the two parts of the segment abut.
    constexpr size_t Piece = 32;
    auto At = [&](size_t I) { return D2D1::Point2F(Points[2 * I], Points[2 * I + 1]); };
    auto Same = [](const D2D1_POINT_2F& A, const D2D1_POINT_2F& B) { return A.x == B.x && A.y == B.y; };
    Sink->BeginFigure(At(0), D2D1_FIGURE_BEGIN_HOLLOW);
    // InFigure counts the segments of the current figure. With 600 points the figures are parted
    // after points 32, 64 and so on up to 576, which makes 18 seams and 19 figures when no segment
    // is too short.
    for (size_t I = 1, InFigure = 1; I < N; I++, InFigure++) {
        const D2D1_POINT_2F P = At(I);
        Sink->AddLine(P);
        // The last point never starts a new figure: there is no segment after it, and At(I + 1)
        // would read past the array.
        if (InFigure < Piece || I + 1 >= N) continue;
        const D2D1_POINT_2F Q = At(I + 1);
        // The seam lies 1/128 of the way along the next segment. From (0, 0) to (64, 0) it is at
        // (0.5, 0).
        const D2D1_POINT_2F Seam = D2D1::Point2F(P.x + (Q.x - P.x) / 128, P.y + (Q.y - P.y) / 128);
        // Equal neighbouring points, or ones so close that rounding swallows the step, give no
        // usable seam. InFigure is not reset, so the figure grows by a segment and the next point
        // tries again.
        if (Same(Seam, P) || Same(Seam, Q)) continue; // too short a segment to part
        Sink->AddLine(Seam);
        Sink->EndFigure(D2D1_FIGURE_END_OPEN);
        Sink->BeginFigure(Seam, D2D1_FIGURE_BEGIN_HOLLOW);
        // The loop's own increment makes this 1 for the next point, whose line is the first
        // segment of the new figure.
        InFigure = 0;
    }
    Sink->EndFigure(D2D1_FIGURE_END_OPEN);
    // A path geometry can be drawn only once its sink is closed, and errors from the earlier sink
    // calls surface here as well.
    if (FAILED(Sink->Close())) return;
    TComRef<ID2D1StrokeStyle> Stroke;
    const D2D1_STROKE_STYLE_PROPERTIES Props =
        D2D1::StrokeStyleProperties(D2D1_CAP_STYLE_ROUND, D2D1_CAP_STYLE_ROUND, D2D1_CAP_STYLE_FLAT,
                                    D2D1_LINE_JOIN_ROUND, 10.0f, D2D1_DASH_STYLE_SOLID, 0);
    FFactory->CreateStrokeStyle(&Props, nullptr, 0, Stroke.Out());
    SetBrushColor(Color);
    FTarget->DrawGeometry(G.Get(), FBrush.Get(), Width, Stroke.Get());
}

// Builds the stroke style from the canvas's cap, join and dash settings, shared by the path
// strokes. It returns a null reference without a factory or when creation fails, and DrawGeometry
// then strokes with Direct2D's defaults.
TComRef<ID2D1StrokeStyle> TLantraD2DCanvas::StrokeStyleFromState(float Width)
{
    static const D2D1_CAP_STYLE Caps[] = {D2D1_CAP_STYLE_FLAT, D2D1_CAP_STYLE_ROUND, D2D1_CAP_STYLE_SQUARE};
    static const D2D1_LINE_JOIN Joins[] = {D2D1_LINE_JOIN_MITER_OR_BEVEL, D2D1_LINE_JOIN_ROUND, D2D1_LINE_JOIN_BEVEL};
    // Settings above 2 fall back to entry 0, a flat cap here and a mitred join below, so the
    // tables are not read past their end.
    const D2D1_CAP_STYLE Cap = Caps[LineCap() < 3 ? LineCap() : 0];
    D2D1_STROKE_STYLE_PROPERTIES Props = D2D1::StrokeStyleProperties(
        Cap, Cap, Cap, Joins[LineJoin() < 3 ? LineJoin() : 0], 4.0f, D2D1_DASH_STYLE_SOLID, 0);
    TComRef<ID2D1StrokeStyle> Style;
    if (!FFactory) return Style;
    // The width test also keeps the divisions below from dividing by zero; a width of zero gets a
    // solid style.
    if (!LineDash().empty() && Width > 0) {
        // Direct2D measures dashes in stroke widths.
        std::vector<float> Dashes;
        // A dash of 6 with a stroke width of 2 becomes 3, which Direct2D multiplies by the width
        // again. The offset needs the same division, or the pattern would start in the wrong
        // place.
        for (float D : LineDash()) Dashes.push_back(D / Width);
        Props.dashStyle = D2D1_DASH_STYLE_CUSTOM;
        Props.dashOffset = LineDashOffset() / Width;
        FFactory->CreateStrokeStyle(&Props, Dashes.data(), static_cast<UINT32>(Dashes.size()), Style.Out());
    } else {
        FFactory->CreateStrokeStyle(&Props, nullptr, 0, Style.Out());
    }
    return Style;
}

void TLantraD2DCanvas::FillPath(const TLantraWebColor& Color, uint8_t FillRule)
{
    if (!FTarget) return;
    // Take runs before the alpha test, so a transparent fill treats FPath just as a visible one
    // does. StrokePath keeps the same order.
    TComRef<ID2D1PathGeometry> G = FiguresGeometry(FPath.Take(), FillRule);
    if (!G || Color.Alpha == 0) return;
    SetBrushColor(Color);
    FTarget->FillGeometry(G.Get(), FBrush.Get(), nullptr);
}

void TLantraD2DCanvas::StrokePath(const TLantraWebColor& Color, float Width)
{
    if (!FTarget) return;
    // The fill rule decides only what counts as inside, which a stroke does not use, so 0 will do.
    TComRef<ID2D1PathGeometry> G = FiguresGeometry(FPath.Take(), 0);
    if (!G || Color.Alpha == 0) return;
    TComRef<ID2D1StrokeStyle> Style = StrokeStyleFromState(Width);
    SetBrushColor(Color);
    FTarget->DrawGeometry(G.Get(), FBrush.Get(), Width, Style.Get());
}

void TLantraD2DCanvas::FillAndStrokePath(const TLantraWebColor& FillColor, const TLantraWebColor& StrokeColor,
                                         float Width, uint8_t FillRule)
{
    if (!FTarget) return;
    // One Take serves both steps. Calling FillPath and then StrokePath would call Take twice, so
    // the geometry is built once and shared.
    TComRef<ID2D1PathGeometry> G = FiguresGeometry(FPath.Take(), FillRule);
    if (!G) return;
    if (FillColor.Alpha != 0) {
        SetBrushColor(FillColor);
        FTarget->FillGeometry(G.Get(), FBrush.Get(), nullptr);
    }
    // The stroke comes after the fill because it is centred on the outline: at width 4, 2 units
    // lie over the filled area and would otherwise be covered.
    if (StrokeColor.Alpha != 0) {
        TComRef<ID2D1StrokeStyle> Style = StrokeStyleFromState(Width);
        SetBrushColor(StrokeColor);
        FTarget->DrawGeometry(G.Get(), FBrush.Get(), Width, Style.Get());
    }
}

void TLantraD2DCanvas::PushPathClip(uint8_t FillRule)
{
    if (!FTarget) return;
    TComRef<ID2D1PathGeometry> G = FiguresGeometry(FPath.Take(), FillRule);
    // Room on the clip stack is checked before PushLayer, so that Direct2D's layers and the FClips
    // entries stay in step. Without a geometry or room, no clip is added.
    if (!G || !FClips.CanPush()) return;
    // The bounds are made huge so that the path geometry alone limits what is drawn.
    const D2D1_LAYER_PARAMETERS Params =
        D2D1::LayerParameters(D2D1::RectF(-1e9f, -1e9f, 1e9f, 1e9f), G.Get(), D2D1_ANTIALIAS_MODE_PER_PRIMITIVE,
                              D2D1::IdentityMatrix(), 1.0f, nullptr, D2D1_LAYER_OPTIONS_INITIALIZE_FOR_CLEARTYPE);
    FTarget->PushLayer(&Params, nullptr);
    // A layer has to be closed with PopLayer, not with the call for an axis-aligned clip, so the
    // entry records its kind.
    FClips.Push(ckLayer);
}

// Returns a null brush when the stops cannot be made, when the layer is neither linear nor radial,
// or when Direct2D refuses. FTarget is used without a test, so the caller must have checked it.
TComRef<ID2D1Brush> TLantraD2DCanvas::GradientBrush(const TLantraGradientBase& Layer, bool UseTransform)
{
    TComRef<ID2D1GradientStopCollection> Stops;
    TComRef<ID2D1Brush> Out;
    if (!CreateStopCollection(Layer.Points, Stops)) return Out;
    const TLantraGradientMatrix& M = Layer.GradientTransform;
    const D2D1_BRUSH_PROPERTIES Br =
        D2D1::BrushProperties(1.0f, D2D1::Matrix3x2F(M.M11, M.M12, M.M21, M.M22, M.Dx, M.Dy));
    const D2D1_BRUSH_PROPERTIES* Props = UseTransform && Layer.HasGradientTransform ? &Br : nullptr;
    if (const auto* L = dynamic_cast<const TLantraLinearGradientLayer*>(&Layer)) {
        ID2D1LinearGradientBrush* B = nullptr;
        const D2D1_LINEAR_GRADIENT_BRUSH_PROPERTIES P = D2D1::LinearGradientBrushProperties(
            D2D1::Point2F(L->StartPoint.X, L->StartPoint.Y), D2D1::Point2F(L->EndPoint.X, L->EndPoint.Y));
        if (SUCCEEDED(FTarget->CreateLinearGradientBrush(&P, Props, Stops.Get(), &B))) Out.Attach(B);
    } else if (const auto* R = dynamic_cast<const TLantraRadialGradientLayer*>(&Layer)) {
        ID2D1RadialGradientBrush* B = nullptr;
        // The zero point is the offset of the gradient's origin from its centre, so the colours
        // spread evenly from the centre.
        const D2D1_RADIAL_GRADIENT_BRUSH_PROPERTIES P = D2D1::RadialGradientBrushProperties(
            D2D1::Point2F(R->Center.X, R->Center.Y), D2D1::Point2F(0, 0), R->RadiusX, R->RadiusY);
        if (SUCCEEDED(FTarget->CreateRadialGradientBrush(&P, Props, Stops.Get(), &B))) Out.Attach(B);
    }
    return Out;
}

// Fills take the layer's own transform (the SVG renderer's); strokes do not.
void TLantraD2DCanvas::PathGradient(const TLantraGradientBase* Layer, bool Fill, uint8_t FillRule, float Width)
{
    if (Layer == nullptr || !FTarget) return;
    TComRef<ID2D1PathGeometry> G = FiguresGeometry(FPath.Take(), Fill ? FillRule : 0);
    if (!G) return;
    TComRef<ID2D1Brush> Brush = GradientBrush(*Layer, Fill);
    if (!Brush) return;
    if (Fill) {
        FTarget->FillGeometry(G.Get(), Brush.Get(), nullptr);
        return;
    }
    TComRef<ID2D1StrokeStyle> Style = StrokeStyleFromState(Width);
    FTarget->DrawGeometry(G.Get(), Brush.Get(), Width, Style.Get());
}

void TLantraD2DCanvas::Transform(float M11, float M12, float M21, float M22, float Dx, float Dy)
{
    if (!FTarget) return;
    D2D1_MATRIX_3X2_F T;
    FTarget->GetTransform(&T);
    TLantraMatrix R;
    // The order of the two matrices matters, since a shift followed by a scale differs from a
    // scale followed by a shift. If MultiplyTransform returns false, the target keeps its current
    // transform.
    if (MultiplyTransform({M11, M12, M21, M22, Dx, Dy}, FromD2D(T), R)) FTarget->SetTransform(ToD2D(R));
}

void TLantraD2DCanvas::GetScale(float& ScaleX, float& ScaleY)
{
    // Set before the target test, so a caller without a target gets a scale of 1 and not an unset
    // value.
    ScaleX = ScaleY = 1;
    if (!FTarget) return;
    D2D1_MATRIX_3X2_F T;
    FTarget->GetTransform(&T);
    ScaleX = FromD2D(T).ScaleX();
    ScaleY = FromD2D(T).ScaleY();
}

} // namespace lantra::d2d
