/*
 * Sizes a box from its content's intrinsic width and height. LayoutContent resolves the edges,
 * chooses width and height by which of the two CSS sizes are auto, applies the maxima and then the
 * minima, and last moves Pos from the outer corner to the content box. MaxHeightPx supplies the
 * height limit, including the case where a percentage has nothing to refer to.
 */
#include "Lantra.RenderImage.h"

#include <algorithm>

#include "Lantra.CssProperties.h"
#include "Lantra.Document.h"

namespace lantra {

namespace {

// Without an element or document there are no font metrics to convert with, so the length is
// evaluated against Base alone.
float ToPx(const TLantraElement* E, const TLantraCssLength& L, float Base)
{
    const TLantraDocument* Doc = E ? E->Document() : nullptr;
    return Doc ? Doc->ToPixels(L, E->Css().FontMetrics, Base) : L.CalcValue(Base);
}

} // namespace

TLantraRenderItemPtr TLantraRenderImage::Clone() const
{
    return std::make_unique<TLantraRenderImage>(Element());
}

float TLantraRenderImage::MaxHeightPx(float IntrinsicHeight, const TLantraContainingBlock& Cb) const
{
    // A percentage of a height that depends on the content is none.
    const TLantraCssLength& Max = Css().MaxHeight;
    // Answering the intrinsic height keeps such a maximum from lowering the height when both sizes
    // are auto.
    if (Max.DependsOnPercent() && (Cb.HeightKind == KindAuto || Cb.Height == 0)) return IntrinsicHeight;
    return ToPx(Element(), Max, Cb.Height);
}

float TLantraRenderImage::LayoutContent(const TLantraContainingBlock& Cb, TLantraFormattingContext*, bool, float X,
                                        float Y)
{
    const TLantraCssProperties& Css = this->Css();
    const float Base = Cb.Width;
    ResolveEdges(Base);
    Pos.X = X;
    Pos.Y = Y;
    TLantraSizeF Intrinsic;
    if (Element()) Element()->GetContentSize(Intrinsic, Base);
    const float W0 = Intrinsic.Width, H0 = Intrinsic.Height;
    const TLantraContainingBlock C = ChildConstraints(Cb);
    const bool HasMaxW = !Css.MaxWidth.IsPredefined(), HasMaxH = !Css.MaxHeight.IsPredefined();
    const float MaxW = HasMaxW ? ToPx(Element(), Css.MaxWidth, Base) : 0;
    const float MaxH = HasMaxH ? MaxHeightPx(H0, Cb) : 0;
    // A zero intrinsic side has no ratio; the other intrinsic size is used instead of dividing by
    // zero.
    const auto HeightFromWidth = [&](float W) { return W0 == 0 ? H0 : W * H0 / W0; };
    const auto WidthFromHeight = [&](float H) { return H0 == 0 ? W0 : H * W0 / H0; };
    const bool WidthAuto = Css.Width.IsPredefined(), HeightAuto = Css.Height.IsPredefined();
    // -1 marks no usable height; a height of 0 counts as none too.
    const float OwnHeight = C.HeightKind != KindAuto && C.Height > 0 ? C.Height : -1;
    float W, H;
    if (WidthAuto && HeightAuto) {
        W = W0;
        H = H0;
        // Each limit rescales the other side. A 400 by 200 image with max-width 200 becomes 200 by
        // 100, and max-height 50 then makes it 100 by 50; the second step only shrinks, so the
        // first limit still holds.
        if (HasMaxW && W > MaxW) {
            W = MaxW;
            H = HeightFromWidth(W);
        }
        if (HasMaxH && H > MaxH) {
            H = MaxH;
            W = WidthFromHeight(H);
        }
    } else if (WidthAuto) {
        H = OwnHeight >= 0 ? OwnHeight : H0;
        if (HasMaxH) H = std::min(H, MaxH);
        W = WidthFromHeight(H);
        if (HasMaxW) W = std::min(W, MaxW);
    } else if (HeightAuto || (Css.Height.DependsOnPercent() && Cb.HeightKind == KindAuto)) {
        W = Css.Width.CalcValue(Base);
        if (HasMaxW) W = std::min(W, MaxW);
        if (HeightAuto) {
            H = OwnHeight >= 0 ? OwnHeight : HeightFromWidth(W);
            if (HasMaxH && (!Css.MaxHeight.DependsOnPercent() || Cb.HeightKind != KindAuto)) H = std::min(H, MaxH);
        } else {
            H = HeightFromWidth(W);
        }
    } else {
        W = Css.Width.CalcValue(Base);
        H = OwnHeight >= 0 ? OwnHeight : 0;
        if (HasMaxH) H = std::min(H, MaxH);
        if (HasMaxW) W = std::min(W, MaxW);
    }
    // Minima come after maxima and so win over them. The auto side is scaled before W is
    // overwritten: 100 by 50 with a minimum width of 200 gives 200 by 100.
    if (C.MinWidthKind != KindNone && W < C.MinWidth) {
        if (HeightAuto && W > 0) H *= C.MinWidth / W;
        W = C.MinWidth;
    }
    if (C.MinHeightKind != KindNone && H < C.MinHeight) {
        if (WidthAuto && H > 0) W *= C.MinHeight / H;
        H = C.MinHeight;
    }
    Pos.Width = ClampLength(W);
    Pos.Height = ClampLength(H);
    Pos.X += LeftEdges();
    Pos.Y += TopEdges();
    return static_cast<float>(double(Pos.Width) + double(HorizontalEdges()));
}

} // namespace lantra
