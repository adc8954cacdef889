/*
 * Draws SVG figures, text and images on a TLantraCanvas as the output side of
 * TLantraSvgRendererBase. Path calls go straight to the canvas and are also recorded in Path
 * together with a bounding box. Painting uses up the canvas's own path, so a second paint of the
 * same figure replays the record, and gradients and patterns take their box from it. PaintPath and
 * ClipToPath end by clearing the record, which is how the next figure knows to begin a new path.
 * The current font and the loaded images are kept between calls.
 */
#include "Lantra.SvgRenderer.Canvas.h"

#include "Lantra.Borders.h"
#include "Lantra.DataUri.h"
#include "Lantra.Gradient.h"
#include "Lantra.SvgSniff.h"
#include "Lantra.TextSegmentation.h"

#include <algorithm>
#include <cmath>

namespace lantra {

namespace {

// The product is rounded, not cut off: alpha 255 at opacity 0.5 is 127.5 and becomes 128. The
// clamp keeps opacities outside 0 to 1 from wrapping the byte.
TLantraWebColor ScaleAlpha(TLantraWebColor C, float Opacity)
{
    C.Alpha = static_cast<uint8_t>(std::clamp(std::nearbyint(C.Alpha * static_cast<double>(Opacity)), 0.0, 255.0));
    C.IsCurrentColor = false;
    return C;
}

inline bool StrokeOn(const TLantraSvgState& S)
{
    return S.HasStroke && S.StrokeWidth > 0;
}

// The canvases of today have no blend modes; the walker then leaves the fill out.
bool PushBlendMode(TLantraCanvas*, uint8_t)
{
    return false;
}

} // namespace

void RegisterSvgElement();

TLantraSvgCanvasRenderer::~TLantraSvgCanvasRenderer()
{
    if (Font && Canvas) Canvas->ReleaseFont(Font);
    Font = 0;
    // The cached handles belong to the canvas, so they are given back while Canvas can still be
    // used.
    TLantraSvgCanvasRenderer::ClearImageCache();
}

bool TLantraSvgCanvasRenderer::LoadFromBuffer(const void* Data, size_t Size, float& Width, float& Height)
{
    // The base class takes the size as an int, and anything above this limit would not fit. The
    // outputs are zeroed so that the caller does not go on with stale dimensions.
    if (Size > 0x7FFFFFFF) {
        Width = Height = 0;
        return false;
    }
    return TLantraSvgRendererBase::LoadFromBuffer(static_cast<const uint8_t*>(Data), static_cast<int>(Size), Width,
                                                  Height);
}

// The first point sets all four edges instead of being compared with the zeros left by ClearPath.
// Otherwise a figure from (100, 100) to (120, 110) would get a box reaching back to the origin.
void TLantraSvgCanvasRenderer::Grow(float X, float Y)
{
    if (!HasBounds) {
        MinX = MaxX = X;
        MinY = MaxY = Y;
        HasBounds = true;
        return;
    }
    MinX = std::min(MinX, X);
    MaxX = std::max(MaxX, X);
    MinY = std::min(MinY, Y);
    MaxY = std::max(MaxY, Y);
}

void TLantraSvgCanvasRenderer::ClearPath()
{
    Path.clear();
    HasBounds = false;
    MinX = MinY = MaxX = MaxY = 0;
}

// Rebuilds the canvas's path from the record for another paint of the same figure. It calls the
// canvas directly, because the renderer's own MoveTo and LineTo would append to Path while this
// loop walks it. The coordinates are stored as they were given, so the canvas transform must be
// the one in force when they were recorded.
void TLantraSvgCanvasRenderer::ReplayPath()
{
    Canvas->BeginPath();
    for (const TPathEntry& E : Path) {
        switch (E.Op) {
        case poMoveTo:
            Canvas->MoveTo(E.X1, E.Y1);
            break;
        case poLineTo:
            Canvas->LineTo(E.X1, E.Y1);
            break;
        case poCurveTo:
            Canvas->CurveTo(E.X1, E.Y1, E.X2, E.Y2, E.X3, E.Y3);
            break;
        case poClosePath:
            Canvas->ClosePath();
            break;
        }
    }
}

void TLantraSvgCanvasRenderer::MoveTo(float X, float Y)
{
    if (!Canvas) return;
    // An empty record marks the start of a new figure. That is why the record must be cleared once
    // the canvas's path has been used up.
    if (Path.empty()) Canvas->BeginPath();
    Canvas->MoveTo(X, Y);
    Grow(X, Y);
    Path.push_back({poMoveTo, X, Y});
}

void TLantraSvgCanvasRenderer::LineTo(float X, float Y)
{
    if (!Canvas) return;
    if (Path.empty()) Canvas->BeginPath();
    Canvas->LineTo(X, Y);
    Grow(X, Y);
    Path.push_back({poLineTo, X, Y});
}

void TLantraSvgCanvasRenderer::CubicTo(float X1, float Y1, float X2, float Y2, float X, float Y)
{
    if (!Canvas) return;
    if (Path.empty()) Canvas->BeginPath();
    Canvas->CurveTo(X1, Y1, X2, Y2, X, Y);
    // A cubic stays within the hull of its end and control points, so the box holds the curve
    // without solving for its extremes. It can be larger than the curve: from (0, 0) through
    // controls (0, 100) and (100, 100) to (100, 0) the curve reaches y = 75, the box 100.
    Grow(X1, Y1);
    Grow(X2, Y2);
    Grow(X, Y);
    Path.push_back({poCurveTo, X1, Y1, X2, Y2, X, Y});
}

void TLantraSvgCanvasRenderer::ClosePath()
{
    if (!Canvas) return;
    Canvas->ClosePath();
    Path.push_back({poClosePath});
}

void TLantraSvgCanvasRenderer::SaveState()
{
    if (Canvas) Canvas->SaveState();
}

void TLantraSvgCanvasRenderer::RestoreState()
{
    if (Canvas) Canvas->RestoreState();
}

void TLantraSvgCanvasRenderer::ApplyTransform(const TLantraMatrix& M)
{
    if (Canvas) Canvas->Transform(M.M11, M.M12, M.M21, M.M22, M.Dx, M.Dy);
}

void TLantraSvgCanvasRenderer::PushOpacity(float Opacity)
{
    if (Canvas) Canvas->PushOpacityLayer(Opacity);
}

void TLantraSvgCanvasRenderer::PopOpacity()
{
    if (Canvas) Canvas->PopLayer();
}

void TLantraSvgCanvasRenderer::ClipToPath(bool EvenOdd)
{
    if (!Canvas) return;
    // An empty clip path hides what follows: a figure without area, which every canvas clips to.
    if (Path.empty()) {
        Canvas->BeginPath();
        Canvas->MoveTo(0, 0);
        Canvas->ClosePath();
    }
    Canvas->PushPathClip(EvenOdd ? 1 : 0);
    // The clip has taken the canvas's path. If the record stayed, the next MoveTo would find it
    // non-empty and skip BeginPath.
    ClearPath();
}

void TLantraSvgCanvasRenderer::PushImageMask(const std::string& Href, float X, float Y, float Width, float Height)
{
    const TLantraImageHandle Image = LoadImageRef(Href);
    if (Image) Canvas->PushMaskLayer(Image, X, Y, Width, Height);
    // The outcome is stored even when no image was loaded, so each PopImageMask matches its push.
    // A failed push stores false, and its pop then leaves the clips of the surrounding elements
    // alone.
    MaskStack.push_back(Image != 0);
}

void TLantraSvgCanvasRenderer::PopImageMask()
{
    if (MaskStack.empty()) return;
    const bool Pushed = MaskStack.back();
    MaskStack.pop_back();
    if (Pushed && Canvas) Canvas->PopClip();
}

// Paints the recorded figure with its fill and stroke, then resets the canvas's line state and the
// record. Each canvas paint uses up the path, so every branch that paints twice calls ReplayPath
// in between; only FillAndStrokePath does both in one go. Without a canvas the record is still
// cleared, so that nothing leaks into the next figure.
void TLantraSvgCanvasRenderer::PaintPath(const TLantraSvgState& State)
{
    if (!Canvas) {
        ClearPath();
        return;
    }
    const bool Stroke = StrokeOn(State);
    if (Stroke) {
        Canvas->SetLineCapJoin(State.LineCap, State.LineJoin);
        if (!State.DashArray.empty()) Canvas->SetLineDash(State.DashArray, State.DashOffset);
    }
    bool FillLeftOut = false, BlendPushed = false;
    if (State.BlendMode != 0) {
        BlendPushed = PushBlendMode(Canvas, State.BlendMode);
        FillLeftOut = !BlendPushed;
    }
    const bool Fill = State.HasFill && !FillLeftOut;
    const bool FillServer = Fill && !State.FillRef.empty();
    const bool StrokeServer = Stroke && !State.StrokeRef.empty();
    const TLantraWebColor StrokeColor = ScaleAlpha(State.Stroke, State.StrokeOpacity);
    const uint8_t Rule = State.EvenOdd ? 1 : 0;
    if (FillServer) {
        if (IsPatternRef(State.FillRef))
            PatternFill(State, State.EvenOdd);
        else
            GradientFill(State, State.EvenOdd);
        if (Stroke) {
            ReplayPath();
            if (StrokeServer)
                GradientStroke(State);
            else
                Canvas->StrokePath(StrokeColor, State.StrokeWidth);
        }
    } else if (!Fill) {
        // With no fill, only the stroke is left to draw. If there is none either, the canvas's
        // path is dropped so that it does not join the next figure.
        if (StrokeServer)
            GradientStroke(State);
        else if (Stroke)
            Canvas->StrokePath(StrokeColor, State.StrokeWidth);
        else
            Canvas->DiscardPath();
    } else {
        const TLantraWebColor FillColor = ScaleAlpha(State.Fill, State.FillOpacity);
        if (!Stroke || StrokeServer) {
            Canvas->FillPath(FillColor, Rule);
            if (StrokeServer) {
                ReplayPath();
                GradientStroke(State);
            }
        } else if (State.StrokeFirst) {
            // Stroking first lets the fill cover the inner half of the stroke. The combined call
            // is not used for this order, so the path has to be replayed.
            Canvas->StrokePath(StrokeColor, State.StrokeWidth);
            ReplayPath();
            Canvas->FillPath(FillColor, Rule);
        } else {
            Canvas->FillAndStrokePath(FillColor, StrokeColor, State.StrokeWidth, Rule);
        }
    }
    (void)BlendPushed;
    // Cap, join and dash are state of the canvas, and they are set above only for figures that
    // need them. Without this reset the next stroke would inherit, for example, the dashes of this
    // one.
    Canvas->SetLineCapJoin(0, 0);
    Canvas->ClearLineDash();
    ClearPath();
}

// Gradients.

void TLantraSvgCanvasRenderer::GradientFill(const TLantraSvgState& State, bool EvenOdd)
{
    GradientPaint(State, false, EvenOdd);
}

void TLantraSvgCanvasRenderer::GradientStroke(const TLantraSvgState& State)
{
    GradientPaint(State, true, false);
}

// Paints the current path with the gradient of the fill or the stroke. One colour is enough for a
// single stop; otherwise a radial or linear layer is built in the coordinates the canvas call
// expects. An unresolved reference paints nothing, but the path is still discarded so that it does
// not linger on the canvas.
void TLantraSvgCanvasRenderer::GradientPaint(const TLantraSvgState& State, bool Stroke, bool EvenOdd)
{
    const uint8_t Rule = EvenOdd ? 1 : 0;
    const float Opacity = Stroke ? State.StrokeOpacity : State.FillOpacity;
    TLantraSvgGradient* G = ResolveGradient(Stroke ? State.StrokeRef : State.FillRef);
    if (!G) {
        Canvas->DiscardPath();
        return;
    }
    // A radial gradient of radius zero paints its area in the last stop's colour.
    if (G->Stops.size() == 1 || (G->Kind == 1 && G->R == 0)) {
        const TLantraWebColor C = ScaleAlpha(G->Stops.back().Color, Opacity);
        if (Stroke)
            Canvas->StrokePath(C, State.StrokeWidth);
        else
            Canvas->FillPath(C, Rule);
        return;
    }
    const float bx = MinX, by = MinY, bw = MaxX - MinX, bh = MaxY - MinY;
    const bool BoxUnits = !G->UserSpace;
    // Box units divide the gradient over the figure's box, which is impossible when the box is
    // flat. A horizontal line has height 0, so it gets no paint here, while a gradient in user
    // space still works.
    if (BoxUnits && (!HasBounds || bw < 0.001f || bh < 0.001f)) {
        Canvas->DiscardPath();
        return;
    }
    const bool HasM = G->HasTransform;
    const TLantraMatrix M = HasM ? ParseTransform(G->Transform) : MatrixIdentity();
    // Canvases want colour points in offset order; a stop below its predecessor sits on it.
    auto Points = [&](float From, float Scale, bool Reverse, std::vector<TLantraColorPoint>& Out) {
        const size_t N = G->Stops.size();
        float Previous = 0;
        std::vector<float> Offsets(N);
        // Offsets 0, 0.6, 0.4 become 0, 0.6, 0.6.
        for (size_t i = 0; i < N; ++i) Offsets[i] = Previous = std::max(Previous, G->Stops[i].Offset);
        for (size_t k = 0; k < N; ++k) {
            // A reversed copy walks the stops from the end and mirrors their offsets, so the
            // points still ascend: 0, 0.3, 1 gives 0, 0.7, 1 with the colours in reverse order.
            const size_t i = Reverse ? N - 1 - k : k;
            const float Offset = Reverse ? (1 - Offsets[i]) : Offsets[i];
            // From is the number of the copy and Scale one over the count of copies. Offset 0.5 in
            // copy 2 of 4 lands at (2 + 0.5) / 4 = 0.625.
            Out.push_back(MakeColorPoint(ScaleAlpha(G->Stops[i].Color, Opacity), (From + Offset) * Scale));
        }
    };
    // A fill in box units keeps its coordinates in the unit square and lets the layer map them to
    // the box. A stroke gets no such transform, so its points are worked out from the box further
    // down.
    const bool MapInLayer = BoxUnits && !Stroke;
    auto SetBox = [&](TLantraGradientBase& Layer) {
        if (MapInLayer) {
            Layer.HasGradientTransform = true;
            // Maps the unit square onto the box: for a box at (10, 20) of 200 by 100, the point
            // (0.5, 0.5) goes to (110, 70).
            Layer.GradientTransform = {bw, 0, 0, bh, bx, by};
        }
    };
    if (G->Kind == 1) {
        TLantraRadialGradientLayer Layer;
        SetBox(Layer);
        float Cx = G->Cx, Cy = G->Cy, Rx = G->R, Ry = G->R;
        if (BoxUnits && Stroke) {
            Cx = bx + G->Cx * bw;
            Cy = by + G->Cy * bh;
            Rx = G->R * bw;
            Ry = G->R * bh;
        }
        if (HasM) {
            MatrixTransformPoint(M, Cx, Cy, Cx, Cy);
            // The radii grow by the lengths of the transformed x and y unit vectors. Under
            // scale(2, 3) Rx doubles and Ry triples, while a pure rotation leaves both as they
            // are.
            Rx *= std::sqrt(M.M11 * M.M11 + M.M12 * M.M12);
            Ry *= std::sqrt(M.M21 * M.M21 + M.M22 * M.M22);
        }
        Layer.Center = {Cx, Cy};
        Layer.RadiusX = Rx;
        Layer.RadiusY = Ry;
        Layer.Points.reserve(G->Stops.size());
        Points(0, 1, false, Layer.Points);
        if (Stroke)
            Canvas->StrokePathRadialGradient(&Layer, State.StrokeWidth);
        else
            Canvas->FillPathRadialGradient(&Layer, Rule);
        return;
    }
    TLantraLinearGradientLayer Layer;
    SetBox(Layer);
    float X1 = G->X1, Y1 = G->Y1, X2 = G->X2, Y2 = G->Y2;
    if (BoxUnits && Stroke) {
        X1 = bx + G->X1 * bw;
        Y1 = by + G->Y1 * bh;
        X2 = bx + G->X2 * bw;
        Y2 = by + G->Y2 * bh;
    }
    if (HasM) {
        MatrixTransformPoint(M, X1, Y1, X1, Y1);
        MatrixTransformPoint(M, X2, Y2, X2, Y2);
    }
    const double Dx = X2 - X1, Dy = Y2 - Y1, L = Dx * Dx + Dy * Dy;
    // One run of the stops is enough when there is no spread, and it is all that can be done when
    // the axis has almost no length, since the projection below divides by L, its squared length.
    if (!G->HasSpread || G->Spread == 0 || G->Stops.size() < 2 || L < 1e-9) {
        Layer.StartPoint = {X1, Y1};
        Layer.EndPoint = {X2, Y2};
        Points(0, 1, false, Layer.Points);
    } else {
        // The copies must cover the shape: its box in the axis's own coordinates (the unit square
        // for a fill mapped by the layer).
        const float Box[4][2] = {{MapInLayer ? 0 : bx, MapInLayer ? 0 : by},
                                 {MapInLayer ? 1 : bx + bw, MapInLayer ? 0 : by},
                                 {MapInLayer ? 0 : bx, MapInLayer ? 1 : by + bh},
                                 {MapInLayer ? 1 : bx + bw, MapInLayer ? 1 : by + bh}};
        double TMin = 0, TMax = 1;
        for (const auto& C : Box) {
            // T is the corner's place along the axis, 0 at its start and 1 at its end. With an
            // axis from x = 0 to 50 and a box from 0 to 200, TMax becomes 4 and four copies are
            // laid out.
            const double T = ((C[0] - X1) * Dx + (C[1] - Y1) * Dy) / L;
            TMin = std::min(TMin, T);
            TMax = std::max(TMax, T);
        }
        double Lo = std::floor(TMin), Hi = std::ceil(TMax);
        if (Hi <= Lo) Hi = Lo + 1;
        // A very short axis under a large figure would need a huge number of points. At most 256
        // copies are made, centred on the middle of the range.
        if (Hi - Lo > 256) {
            Lo = std::floor((TMin + TMax) / 2) - 128;
            Hi = Lo + 256;
        }
        // The axis is stretched to whole copies at both ends, so each copy takes an equal 1/N of
        // the offset range.
        Layer.StartPoint = {static_cast<float>(X1 + Lo * Dx), static_cast<float>(Y1 + Lo * Dy)};
        Layer.EndPoint = {static_cast<float>(X1 + Hi * Dx), static_cast<float>(Y1 + Hi * Dy)};
        const int N = static_cast<int>(Hi - Lo);
        Layer.Points.reserve(static_cast<size_t>(N) * G->Stops.size());
        for (int k = 0; k < N; ++k) {
            // Parity is taken from the copy's place on the original axis, not from k, so copy 0
            // runs forwards whatever Lo is. With Lo = -1, k = 0 gives -1 and is reversed, and k =
            // 1 gives 0 and is not. The test is against 0 because the remainder of a negative odd
            // number is -1.
            const bool Reverse = G->Spread == 2 && (static_cast<long long>(k + Lo) % 2 != 0);
            Points(static_cast<float>(k), 1.0f / static_cast<float>(N), Reverse, Layer.Points);
        }
    }
    if (Stroke)
        Canvas->StrokePathLinearGradient(&Layer, State.StrokeWidth);
    else
        Canvas->FillPathLinearGradient(&Layer, Rule);
}

// Patterns.

void TLantraSvgCanvasRenderer::RenderPatternContent(TDOMElement* Content)
{
    for (TDOMNode* C = Content->FirstChild; C; C = C->NextSibling)
        if (TDOMElement* Child = AsElement(C)) {
            TLantraSvgState S;
            ApplyPresentationAttributes(S, Child, RootState);
            DrawElement(Child, S);
        }
}

// Fills the current path with pattern tiles: the path becomes a clip, the tiles are laid over its
// box, and the clip is taken off again. A tile is either the pattern's drawn content or a single
// image. The recorded path and bounds are the same afterwards as before, because PaintPath may
// still replay them for the stroke.
void TLantraSvgCanvasRenderer::PatternFill(const TLantraSvgState& State, bool EvenOdd)
{
    TLantraSvgPatternInfo P;
    if (!ResolvePattern(State.FillRef, P) || !HasBounds) {
        Canvas->DiscardPath();
        return;
    }
    // Pattern content may itself use patterns, even this one. The depth limit lets levels 0, 1 and
    // 2 draw content; deeper down only an image can fill the figure.
    const bool ContentMode = P.HasContent && P.ContentNode && PatternDepth < 3;
    TLantraImageHandle Image = 0;
    if (!ContentMode && !P.ImageHref.empty()) Image = LoadImageRef(P.ImageHref);
    float bx = MinX, by = MinY, bw = MaxX - MinX, bh = MaxY - MinY;
    if ((!ContentMode && !Image) || bw <= 0 || bh <= 0) {
        Canvas->DiscardPath();
        return;
    }
    float tx, ty, tw, th;
    if (P.UserSpaceUnits) {
        tx = P.X, ty = P.Y, tw = P.Width, th = P.Height;
    } else {
        // In box units the tile is a share of the figure's box: with a box at x = 10 of width 200,
        // X = 0.1 and Width = 0.25 give a tile at 30 that is 50 wide. This is done before the box
        // is moved into pattern space below.
        tx = bx + P.X * bw, ty = by + P.Y * bh, tw = P.Width * bw, th = P.Height * bh;
    }
    Canvas->SaveState();
    Canvas->PushPathClip(EvenOdd ? 1 : 0);
    const bool Layer = State.FillOpacity < 1;
    if (Layer) Canvas->PushOpacityLayer(State.FillOpacity);
    if (P.HasTransform) {
        const TLantraMatrix& T = P.Transform;
        Canvas->Transform(T.M11, T.M12, T.M21, T.M22, T.Dx, T.Dy);
        TLantraMatrix Inv;
        // The tiles are laid out in the pattern's own space, so the box is taken back through the
        // inverse and the bounds of its four corners are covered. Under scale(2, 2) a box from 0
        // to 100 becomes 0 to 50. Without an inverse the box stays as it was.
        if (MatrixInvert(T, Inv)) {
            float X[4], Y[4];
            MatrixTransformPoint(Inv, bx, by, X[0], Y[0]);
            MatrixTransformPoint(Inv, bx + bw, by, X[1], Y[1]);
            MatrixTransformPoint(Inv, bx, by + bh, X[2], Y[2]);
            MatrixTransformPoint(Inv, bx + bw, by + bh, X[3], Y[3]);
            const float L = *std::min_element(X, X + 4), R = *std::max_element(X, X + 4);
            const float Tp = *std::min_element(Y, Y + 4), B = *std::max_element(Y, Y + 4);
            bx = L, by = Tp, bw = R - L, bh = B - Tp;
        }
    }
    // These starting ranges are empty, so a tile without area gives Tiles = 0 and content mode
    // draws nothing. Doubles hold counts that would overflow an int.
    double I0 = 0, I1 = -1, J0 = 0, J1 = -1;
    if (tw > 0 && th > 0) {
        // First and last tile that touch the box. With tiles of 50 from x = 0 and a box from 30 to
        // 130, I0 is 0 and I1 is ceil(2.6) - 1 = 2. A box ending exactly at 100 stops at tile 1,
        // as the next would only touch its edge.
        I0 = std::floor((bx - tx) / tw);
        I1 = std::ceil((bx + bw - tx) / tw) - 1;
        J0 = std::floor((by - ty) / th);
        J1 = std::ceil((by + bh - ty) / th) - 1;
    }
    const double Tiles = (I1 - I0 + 1) * (J1 - J0 + 1);
    if (ContentMode) {
        ++PatternDepth;
        std::vector<TPathEntry> SavedPath;
        // The content is drawn through this same renderer and would overwrite the record of the
        // figure being filled. Path and bounds are therefore set aside and put back after the
        // tiles.
        SavedPath.swap(Path);
        const float SMinX = MinX, SMinY = MinY, SMaxX = MaxX, SMaxY = MaxY;
        const bool SHas = HasBounds;
        ClearPath();
        bool HasContentTransform = false;
        TLantraMatrix Content;
        if (P.HasViewBox) {
            // Scales the view box to the tile and moves its origin to the tile's corner. A view
            // box starting at x = 10 and 20 wide, in a tile of 40, gives scale 2 and Dx = -20, so
            // content at x = 10 lands on 0.
            Content = {tw / P.ViewBoxWidth,
                       0,
                       0,
                       th / P.ViewBoxHeight,
                       -P.ViewBoxX * tw / P.ViewBoxWidth,
                       -P.ViewBoxY * th / P.ViewBoxHeight};
            HasContentTransform = true;
        } else if (P.ContentBoundingBox) {
            Content = {bw, 0, 0, bh, 0, 0};
            HasContentTransform = true;
        }
        auto ApplyContent = [&] {
            if (HasContentTransform)
                Canvas->Transform(Content.M11, Content.M12, Content.M21, Content.M22, Content.Dx, Content.Dy);
        };
        bool Done = false;
        // Beyond four tiles the content is drawn once into an image and repeated; fewer are drawn
        // directly. The image is sized in device pixels, so a tile of 12.3 units at scale 2 gets
        // ceil(24.6) = 25.
        if (Tiles > 4 && tw > 0 && th > 0) {
            float Sx, Sy;
            Canvas->GetScale(Sx, Sy);
            const int Pw = static_cast<int>(std::clamp(std::ceil(static_cast<double>(tw) * Sx), 1.0, 4096.0));
            const int Ph = static_cast<int>(std::clamp(std::ceil(static_cast<double>(th) * Sy), 1.0, 4096.0));
            if (Canvas->BeginOffscreenImage(Pw, Ph)) {
                // The scale uses the rounded pixel size, so the tile fills the image to its last
                // column: 25 / 12.3 here and not 2.
                Canvas->Transform(static_cast<float>(Pw) / tw, 0, 0, static_cast<float>(Ph) / th, 0, 0);
                ApplyContent();
                RenderPatternContent(P.ContentNode);
                const TLantraImageHandle Tile = Canvas->EndOffscreenImage();
                if (Tile) {
                    Canvas->DrawImageTiled(Tile, tx, ty, tw, th, static_cast<float>(tx + I0 * tw),
                                           static_cast<float>(ty + J0 * th), static_cast<float>((I1 - I0 + 1) * tw),
                                           static_cast<float>((J1 - J0 + 1) * th));
                    Canvas->FreeImage(Tile);
                }
                // Set even when no image came back, so the direct loop below runs only if the
                // offscreen image could not be started.
                Done = true;
            }
        }
        // Direct drawing renders the whole content per tile, so above this count nothing is drawn.
        if (!Done && Tiles <= 100000 && Tiles > 0) {
            for (double J = J0; J <= J1; ++J)
                for (double I = I0; I <= I1; ++I) {
                    // Each tile has its own saved state, so its shift and clip end with it. The
                    // clip keeps content that overhangs the tile out of its neighbours.
                    Canvas->SaveState();
                    Canvas->Transform(1, 0, 0, 1, static_cast<float>(tx + I * tw), static_cast<float>(ty + J * th));
                    Canvas->BeginPath();
                    Canvas->MoveTo(0, 0);
                    Canvas->LineTo(tw, 0);
                    Canvas->LineTo(tw, th);
                    Canvas->LineTo(0, th);
                    Canvas->ClosePath();
                    Canvas->PushPathClip(0);
                    ApplyContent();
                    RenderPatternContent(P.ContentNode);
                    Canvas->RestoreState();
                }
        }
        Path.swap(SavedPath);
        MinX = SMinX, MinY = SMinY, MaxX = SMaxX, MaxY = SMaxY, HasBounds = SHas;
        --PatternDepth;
    } else {
        float px, py, pw, ph;
        if (P.HasViewBox) {
            px = (P.ImageX - P.ViewBoxX) * tw / P.ViewBoxWidth;
            py = (P.ImageY - P.ViewBoxY) * th / P.ViewBoxHeight;
            pw = P.ImageWidth * tw / P.ViewBoxWidth;
            ph = P.ImageHeight * th / P.ViewBoxHeight;
        } else if (P.ContentBoundingBox) {
            // Sizes up to 1 count as shares of the tile, with a little slack for rounding. In a
            // tile of 80 a width of 0.5 gives 40, while a width of 300 gives 0, which the check
            // below turns into the full tile.
            const bool Fits = P.ImageWidth <= 1.01f && P.ImageHeight <= 1.01f;
            px = Fits ? P.ImageX * tw : 0;
            py = Fits ? P.ImageY * th : 0;
            pw = Fits ? P.ImageWidth * tw : 0;
            ph = Fits ? P.ImageHeight * th : 0;
        } else {
            px = P.ImageX, py = P.ImageY, pw = P.ImageWidth, ph = P.ImageHeight;
        }
        if (pw <= 0 || ph <= 0) px = 0, py = 0, pw = tw, ph = th;
        auto Near = [](float A, float B) { return std::fabs(A - B) <= 0.001f; };
        // An image that covers its tile exactly can be repeated in one call. Any other placement
        // is drawn tile by tile, under the same cap as content.
        if (Near(px, 0) && Near(py, 0) && Near(pw, tw) && Near(ph, th)) {
            Canvas->DrawImageTiled(Image, tx, ty, tw, th, bx, by, bw, bh);
        } else if (Tiles <= 100000) {
            for (double J = J0; J <= J1; ++J)
                for (double I = I0; I <= I1; ++I)
                    Canvas->DrawImage(Image, static_cast<float>(tx + I * tw + px), static_cast<float>(ty + J * th + py),
                                      pw, ph);
        }
    }
    // The layer was pushed after SaveState, so it has to be popped before RestoreState takes off
    // the clip and the transform.
    if (Layer) Canvas->PopLayer();
    Canvas->RestoreState();
}

// Text.

bool TLantraSvgCanvasRenderer::EnsureFont(const TLantraSvgState& State)
{
    if (!Canvas) return false;
    // The font is reused while family, size, weight and slant match. Font itself is tested first,
    // so after a failed CreateFont the stored description does not count as a match and the next
    // call tries again.
    if (Font && State.FontFamily == FontFamily && std::fabs(State.FontSize - FontSize) <= 0.01f &&
        State.FontWeight == FontWeight && State.Italic == Italic)
        return true;
    if (Font) Canvas->ReleaseFont(Font);
    TLantraFontDescription Desc;
    Desc.Init();
    Desc.Family = State.FontFamily;
    Desc.Size = State.FontSize;
    Desc.Weight = State.FontWeight;
    Desc.Style = State.Italic ? 1 : 0;
    FontMetrics = TLantraFontMetrics();
    Font = Canvas->CreateFont(Desc, FontMetrics);
    FontFamily = State.FontFamily;
    FontSize = State.FontSize;
    FontWeight = State.FontWeight;
    Italic = State.Italic;
    return Font != 0;
}

// Text is drawn in one plain colour, so a gradient fill is stood in for by its first stop. A
// reference that does not resolve, or a first stop that is fully transparent, falls back to
// State.Fill.
TLantraWebColor TLantraSvgCanvasRenderer::TextFillColor(const TLantraSvgState& State)
{
    if (!State.FillRef.empty())
        if (const TLantraSvgGradient* G = ResolveGradient(State.FillRef); G && G->Stops[0].Color.Alpha != 0)
            return G->Stops[0].Color;
    return State.Fill;
}

float TLantraSvgCanvasRenderer::MeasureText(const std::string& Text, const TLantraSvgState& State)
{
    if (Text.empty() || !EnsureFont(State)) return 0;
    float W = Canvas->TextWidth(Text, Font);
    if (State.LetterSpacing != 0) {
        size_t Pos = 0, Count = 0;
        while (Pos < Text.size()) {
            DecodeUtf8At(Text, Pos);
            ++Count;
        }
        // Spacing goes between characters only, and these are counted as code points, not bytes:
        // three characters with spacing 2 add 4.
        if (Count >= 2) W += State.LetterSpacing * static_cast<float>(Count - 1);
    }
    return W;
}

void TLantraSvgCanvasRenderer::DrawText(const std::string& Text, const TLantraSvgState& State, float X, float Y)
{
    if (Text.empty() || !EnsureFont(State)) return;
    const TLantraFontMetrics& Fm = FontMetrics;
    // Moves Y from the line the document asked for to the baseline the canvas draws from; y grows
    // downwards, so adding lowers the text. For case 3, an ascent of 12 and a height of 16 move it
    // down by 4, which centres the line on Y.
    switch (State.DominantBaseline) {
    case 1:
        Y += Fm.Ascent * 0.8f;
        break;
    case 2:
        Y += Fm.XHeight * 0.5f;
        break;
    case 3:
        Y += Fm.Ascent - Fm.Height * 0.5f;
        break;
    case 4:
        Y += Fm.Ascent * 0.5f;
        break;
    case 5:
    case 7:
        Y -= Fm.Descent;
        break;
    case 6:
        Y += Fm.Ascent;
        break;
    default:
        break;
    }
    const bool UseFill = State.HasFill;
    const bool UseStroke = StrokeOn(State);
    // Without fill and stroke the decoration lines are left out too, since they take their colour
    // from one of them.
    if (!UseFill && !UseStroke) return;
    const TLantraWebColor FillColor = ScaleAlpha(TextFillColor(State), State.FillOpacity);
    const TLantraWebColor StrokeColor = ScaleAlpha(State.Stroke, State.StrokeOpacity);
    auto Run = [&](const std::string& T, float RX) {
        auto DoFill = [&] { Canvas->DrawTextBaseline(T, Font, Fm, FillColor, RX, Y); };
        auto DoStroke = [&] { Canvas->StrokeTextBaseline(T, Font, Fm, StrokeColor, State.StrokeWidth, RX, Y); };
        if (UseFill && UseStroke && State.StrokeFirst) {
            DoStroke();
            DoFill();
        } else {
            if (UseFill) DoFill();
            if (UseStroke) DoStroke();
        }
    };
    float Width;
    if (State.LetterSpacing == 0) {
        Run(Text, X);
        Width = Canvas->TextWidth(Text, Font);
    } else {
        float Advance = 0;
        size_t Pos = 0;
        // With letter spacing each code point is drawn on its own at a running advance. Widths 8
        // and 7 with spacing 2 put the second character at X + 10.
        while (Pos < Text.size()) {
            const size_t Start = Pos;
            DecodeUtf8At(Text, Pos);
            const std::string Ch = Text.substr(Start, Pos - Start);
            Run(Ch, X + Advance);
            Advance += Canvas->TextWidth(Ch, Font) + State.LetterSpacing;
        }
        // The spacing after the last character is taken off, so decoration lines end with the
        // text: 19 - 2 = 17 in that example.
        Width = Advance - State.LetterSpacing;
    }
    if (State.TextDecoration) {
        const TLantraWebColor LineColor = UseFill ? FillColor : StrokeColor;
        // Thickness and underline offset follow the font size: at size 20 the line is 1 thick and
        // lies 3 below the baseline.
        const float Thickness = State.FontSize * 0.05f;
        if (State.TextDecoration & tdUnderline)
            Canvas->DrawLine(X, Y + State.FontSize * 0.15f, X + Width, Y + State.FontSize * 0.15f, LineColor, Thickness,
                             0);
        if (State.TextDecoration & tdOverline)
            Canvas->DrawLine(X, Y - Fm.Ascent, X + Width, Y - Fm.Ascent, LineColor, Thickness, 0);
        if (State.TextDecoration & tdLineThrough)
            Canvas->DrawLine(X, Y - Fm.XHeight * 0.5f, X + Width, Y - Fm.XHeight * 0.5f, LineColor, Thickness, 0);
    }
}

// Images.

TLantraImageHandle TLantraSvgCanvasRenderer::LoadImageRef(const std::string& Href)
{
    if (!Canvas || Href.empty()) return 0;
    const std::string Key = ImageCacheKey(Href);
    if (!ImageCache) ImageCache = std::make_unique<std::unordered_map<std::string, TLantraImageHandle>>();
    const auto It = ImageCache->find(Key);
    // A stored 0 is returned as well; it stands for a data URI that could not be loaded.
    if (It != ImageCache->end()) return It->second;
    TLantraImageHandle Image = 0;
    // For a data URI the zero entry is written before decoding, so a broken one is decoded only
    // once. A file that fails to load leaves no entry and is tried again on the next use.
    if (Href.compare(0, 5, "data:") == 0) {
        (*ImageCache)[Key] = 0;
        const auto Stream = DataUriToStream(Href);
        if (!Stream) return 0;
        const auto Size = static_cast<int>(Stream->Size());
        if (LooksLikeSvgBuffer(Stream->Memory(), Size))
            Image = Canvas->LoadSvg(reinterpret_cast<const char*>(Stream->Memory()), Size);
        else
            Image = Canvas->LoadImage(Stream.get());
    } else {
        Image = Canvas->LoadImageFile(Href);
    }
    if (Image) (*ImageCache)[Key] = Image;
    return Image;
}

void TLantraSvgCanvasRenderer::DrawImage(const std::string& Href, float X, float Y, float Width, float Height)
{
    if (const TLantraImageHandle Image = LoadImageRef(Href)) Canvas->DrawImage(Image, X, Y, Width, Height);
}

void TLantraSvgCanvasRenderer::ClearImageCache()
{
    // Zero entries hold no image and are skipped. The map is dropped afterwards, so LoadImageRef
    // starts a new one and cannot hand out a freed handle.
    if (ImageCache && Canvas)
        for (const auto& [Key, Image] : *ImageCache)
            if (Image) Canvas->FreeImage(Image);
    ImageCache.reset();
}

void TLantraSvgCanvasRenderer::Clear()
{
    TLantraSvgRendererBase::Clear();
    ClearPath();
}

// Fits the view box into the W by H area at (X, Y), with one scale for both axes and the rest
// split evenly. A view box of 50 by 50 in 200 by 100 gets S = 2 and Dx = 50. A view box with
// almost no size skips the scaling and the clip.
void TLantraSvgCanvasRenderer::Draw(float X, float Y, float W, float H)
{
    if (!Canvas) return;
    Canvas->SaveState();
    Canvas->Transform(1, 0, 0, 1, X, Y);
    const float Vx = ViewBoxX, Vy = ViewBoxY, Vw = ViewBoxWidth, Vh = ViewBoxHeight;
    if (Vw > 0.01f && Vh > 0.01f) {
        const float S = std::min(W / Vw, H / Vh);
        const float Dx = (W - Vw * S) / 2, Dy = (H - Vh * S) / 2;
        // The centring shift comes before the scale, because Dx and Dy are measured in the units
        // of the target area.
        if (std::fabs(Dx) > 0.01f || std::fabs(Dy) > 0.01f) Canvas->Transform(1, 0, 0, 1, Dx, Dy);
        Canvas->Transform(S, 0, 0, S, 0, 0);
        if (!OverflowVisible) {
            TLantraPosition Box;
            Box.Width = Vw;
            Box.Height = Vh;
            Canvas->PushClip(Box, TLantraCornerRadii());
        }
    }
    // Brings the view box's origin to the corner of the area. The clip is pushed before this
    // shift, or it would be moved along with the content.
    if (std::fabs(Vx) > 0.01f || std::fabs(Vy) > 0.01f) Canvas->Transform(1, 0, 0, 1, -Vx, -Vy);
    DrawDocument();
    Canvas->RestoreState();
}

void RegisterSvgCanvasRenderer()
{
    // The renderer keeps a bare pointer to the canvas and gives its font and images back to it in
    // the destructor, so it has to be destroyed before the canvas.
    SetSvgRendererFactory([](TLantraCanvas& Canvas) -> std::unique_ptr<TLantraCanvasSvgRenderer> {
        return std::make_unique<TLantraSvgCanvasRenderer>(&Canvas);
    });
    RegisterSvgElement();
}

} // namespace lantra
