// Painting in stacking order: the four phases, positioned boxes by z-index, overflow clips,
// opacity groups, transforms, sticky shifts and the overlay scroll thumbs.

#include "Lantra.RenderItem.h"

#include <algorithm>

#include "AffineMatrix.h"
#include "Lantra.Background.h"
#include "Lantra.Borders.h"
#include "Lantra.Container.h"
#include "Lantra.CssProperties.h"
#include "Lantra.Document.h"
#include "Lantra.PaintOrder.h"
#include "Lantra.ScrollView.h"

namespace lantra {

namespace {

// Half the height of the band an overflow-x clip keeps open above and below the box.
constexpr float OpenClipExtent = 1000000;

// Null when the item has no element, the element no document, or the document no container. The
// painting code then still walks the children but makes no clip, layer or transform calls.
TLantraContainer* HostOf(const TLantraRenderItem* Item)
{
    const TLantraElement* E = Item->Element();
    const TLantraDocument* Doc = E ? E->Document() : nullptr;
    return Doc ? Doc->Container() : nullptr;
}

void FillScrollThumb(TLantraContainer* Host, TLantraCanvas* Canvas, const TLantraPosition& Thumb,
                     const TLantraWebColor& Color)
{
    TLantraLayerGeometry G;
    InitLayerGeometry(G);
    G.BorderBox = Thumb;
    G.ClipBox = Thumb;
    // A radius of 3 is half the 6-unit thickness PaintScrollBars gives a thumb, so its ends come
    // out round.
    G.Radii = {3, 3, 3, 3, 3, 3, 3, 3};
    Host->DrawSolidFill(Canvas, G, Color);
}

void PaintChild(TLantraRenderItem& Ch, TLantraContainer* Host, TLantraCanvas* Canvas, const TLantraPosition& Clip,
                int32_t Phase, int32_t ZIndex, float Ox, float Oy);

} // namespace

// The thumb takes the share of the track that the track has of the whole content. Track 200, Range
// 300 and Offset 150 give a length of 200 * 200 / 500 = 80 and a position of 150 / 300 * 120 = 60.
// Range must be above 0, since it divides the offset.
void ScrollThumbMetrics(float Track, float Range, float Offset, float& ThumbPos, float& ThumbLen)
{
    ThumbLen = Track * Track / (Track + Range);
    if (ThumbLen < 24) ThumbLen = 24;
    // This follows the minimum of 24 so that the track has the last word: a track of 16 gets a
    // thumb of 16, which leaves no room to move and so a position of 0.
    if (ThumbLen > Track) ThumbLen = Track;
    ThumbPos = Track - ThumbLen > 0 ? Offset / Range * (Track - ThumbLen) : 0;
}

void TLantraRenderItem::PaintStackingContext(TLantraCanvas* Canvas, const TLantraPosition& Clip, bool WithPositioned,
                                             float X, float Y)
{
    if (Skip || Display() == dispNone) return;
    if (!WithPositioned || !PositionedList || PositionedList->empty()) {
        for (int32_t Phase = ppBlocks; Phase <= ppInline; ++Phase) Paint(Canvas, Clip, Phase, 0, X, Y);
        return;
    }
    // One Paint walk draws just the positioned boxes whose z-index equals the one it is given, so
    // each distinct value gets a walk. Negative values go under the three in-flow phases, zero and
    // above over them.
    const std::vector<int32_t> Zs = DistinctZIndexes(PositionedList.get());
    for (const int32_t Z : Zs)
        if (Z < 0) Paint(Canvas, Clip, ppPositioned, Z, X, Y);
    for (int32_t Phase = ppBlocks; Phase <= ppInline; ++Phase) Paint(Canvas, Clip, Phase, 0, X, Y);
    for (const int32_t Z : Zs)
        if (Z >= 0) Paint(Canvas, Clip, ppPositioned, Z, X, Y);
}

void TLantraRenderItem::PaintOpacityGroup(TLantraCanvas* Canvas, const TLantraPosition& Clip, float X, float Y)
{
    // PaintChild calls this for a box that is not positioned, so its positioned descendants are
    // looked up in the list of the nearest ancestor that is not static, or of the root when there
    // is none.
    const TLantraRenderItem* Owner = Parent();
    while (Owner && Owner->PositionCode() == posStatic && Owner->Parent()) Owner = Owner->Parent();
    const std::vector<int32_t> Zs =
        DistinctZIndexes(Owner ? Owner->PositionedList.get() : nullptr, [&](const TLantraRenderItem* B) {
            // The owner's list also names boxes elsewhere in its subtree. Just those with this
            // item among their ancestors count for the group.
            for (const TLantraRenderItem* P = B->Parent(); P && P != Owner; P = P->Parent())
                if (P == this) return true;
            return false;
        });
    for (const int32_t Z : Zs)
        if (Z < 0) Paint(Canvas, Clip, ppPositioned, Z, X, Y);
    for (int32_t Phase = ppBlocks; Phase <= ppInline; ++Phase) Paint(Canvas, Clip, Phase, 0, X, Y);
    for (const int32_t Z : Zs)
        if (Z >= 0) Paint(Canvas, Clip, ppPositioned, Z, X, Y);
}

void TLantraRenderItem::Paint(TLantraCanvas* Canvas, const TLantraPosition& Clip, int32_t Phase, int32_t ZIndex,
                              float X, float Y)
{
    TLantraContainer* Host = HostOf(this);
    const TLantraCssProperties& C = Css();
    // The children's origin moves against the scroll: X 100, Pos.X 20 and ScrollX 50 put it at 70.
    // The box's own clip and thumbs below use X and Y without the scroll, so they stay put while
    // the content moves.
    const float Ox = static_cast<float>(double(X) + Pos.X - (ScrollView ? ScrollView->ScrollX() : 0));
    const float Oy = static_cast<float>(double(Y) + Pos.Y - (ScrollView ? ScrollView->ScrollY() : 0));

    bool Clipped = false;
    if ((C.Overflow != TLantraOverflow::Visible || C.OverflowX != TLantraOverflow::Visible) &&
        Display() != dispInline && Host) {
        TLantraPosition R = PaddingBox();
        R.X += X;
        R.Y += Y;
        TLantraCornerRadii Radii;
        if (C.Overflow != TLantraOverflow::Visible) {
            // The radii are resolved against the border box and then shrunk by the borders,
            // because the clip runs along the padding box.
            const TLantraPosition B = BorderBox();
            Radii = ResolveCornerRadii(C, B.Width, B.Height);
            Radii.Shrink(Borders);
        } else {
            // Overflow clips in x alone here, so the rectangle is stretched up and down and
            // content may still run out vertically; the corners stay square.
            R.Y -= OpenClipExtent;
            R.Height += 2 * OpenClipExtent;
        }
        Host->SetClip(R, Radii);
        Clipped = true;
    }

    for (const TLantraRenderItemPtr& Ptr : Children()) {
        TLantraRenderItem& Ch = *Ptr;
        if (Ch.Skip || Ch.Display() == dispNone) continue;
        PaintChild(Ch, Host, Canvas, Clip, Phase, ZIndex, Ox, Oy);
    }

    // The clip goes before the thumbs are drawn, and they wait for the inline phase so that they
    // lie over the in-flow content.
    if (Clipped) Host->DeleteClip();
    if (Phase == ppInline && ScrollView && Host)
        PaintScrollBars(Canvas, Host, Position(X + Pos.X, Y + Pos.Y, Pos.Width, Pos.Height));
}

namespace {

// One child of the item being painted, for one phase; (Ox, Oy) is the item's children origin.
void PaintChild(TLantraRenderItem& Ch, TLantraContainer* Host, TLantraCanvas* Canvas, const TLantraPosition& Clip,
                int32_t Phase, int32_t ZIndex, float Ox, float Oy)
{
    const TLantraCssProperties& Cc = Ch.Css();
    const TLantraDisplay D = Ch.Display();
    const bool Vis = Ch.IsVisible();
    const bool InlineLevel = IsInlineLevelDisplay(D), Floated = Ch.IsFloating(), Positioned = Ch.Positioned;
    const bool Fixed = Ch.PositionCode() == posFixed;
    const float Opacity = Cc.Opacity;
    // Such a box is painted whole in the block phase, inside one layer. Normal is then false in
    // each phase, so the owner's later walks do not paint its content a second time outside the
    // layer.
    const bool Group = Opacity < 1 && !InlineLevel && !Floated && !Positioned;

    float Dx = 0, Dy = 0;
    if (!Positioned && Ch.PositionCode() == posRelative) {
        // Its style turned relative since the last layout: the offsets as written.
        Dx = WrittenOffset(Cc.Left, Cc.Right);
        Dy = WrittenOffset(Cc.Top, Cc.Bottom);
    } else if (Ch.PositionCode() == posSticky && Phase == ppPositioned) {
        Ch.StickyOffset(Host, Ox, Oy, Dx, Dy);
        Ch.StickyShiftX = Dx;
        Ch.StickyShiftY = Dy;
    }
    // Pos carries the shift just while the child is painted and gets it taken off at the end, so
    // no path may return in between.
    Ch.Pos.X += Dx;
    Ch.Pos.Y += Dy;

    bool Hidden = false, Transformed = false;
    TLantraMatrix M;
    if (Cc.HasTransform() && Ch.ComputeTransform(Fixed ? 0 : Ox, Fixed ? 0 : Oy, M)) {
        // A degenerate matrix leaves nothing to see, so the child and its subtree are skipped.
        // With a host that lacks transforms, the child is painted untransformed instead.
        Hidden = MatrixIsDegenerate(M);
        Transformed = !Hidden && Host && Host->SupportsTransforms();
        if (Transformed) {
            Host->SaveState();
            Host->Transform(M.M11, M.M12, M.M21, M.M22, M.Dx, M.Dy);
        }
    }

    auto Draw = [&](float X, float Y) {
        // Visibility stops the child's own drawing but not the walk below it, so a visible
        // descendant of a hidden box still appears.
        if (Vis && Ch.Element()) Ch.Element()->Draw(Canvas, Clip, &Ch, X, Y);
    };
    bool Normal = !Hidden && !Group;
    if (Group && Phase == ppBlocks && !Hidden) {
        if (Host) Host->PushLayer(Opacity);
        Draw(Ox, Oy);
        Ch.PaintOpacityGroup(Canvas, Clip, Ox, Oy);
        if (Host) Host->PopLayer();
    } else if (Normal) {
        bool Layer = false;
        auto OpenLayer = [&] {
            if (Opacity < 1 && Host) {
                Host->PushLayer(Opacity);
                Layer = true;
            }
        };
        switch (Phase) {
        case ppBlocks:
            if (!InlineLevel && !Floated && !Positioned) Draw(Ox, Oy);
            break;
        case ppFloats:
            if (Floated && !Positioned) {
                OpenLayer();
                Draw(Ox, Oy);
                // Positioned descendants are left out here; the positioned phase reaches them
                // through the walk below.
                Ch.PaintStackingContext(Canvas, Clip, false, Ox, Oy);
                Normal = false;
            }
            break;
        case ppInline:
            if (InlineLevel && !Floated && !Positioned) {
                OpenLayer();
                Draw(Ox, Oy);
                if (PaintsAsOwnContext(D)) {
                    Ch.PaintStackingContext(Canvas, Clip, false, Ox, Oy);
                    Normal = false;
                }
            }
            break;
        case ppPositioned:
            if (Positioned && Cc.ZIndex() == ZIndex) {
                OpenLayer();
                // A fixed box holds viewport coordinates.
                const float Bx = Fixed ? 0 : Ox, By = Fixed ? 0 : Oy;
                Draw(Bx, By);
                Ch.PaintStackingContext(Canvas, Clip, true, Bx, By);
                Normal = false;
            }
            break;
        default:
            break;
        }
        if (Normal) {
            // The positioned phase goes down through floats and inline-level contexts too, to find
            // the positioned boxes they hold. The other phases stay out of them, as they are
            // painted whole in their own phase.
            if (Phase == ppPositioned ? !Positioned : !Floated && !Positioned && !PaintsAsOwnContext(D))
                Ch.Paint(Canvas, Clip, Phase, ZIndex, Ox, Oy);
        }
        // Popped after the walk, so the children of a plain inline box share its opacity.
        if (Layer) Host->PopLayer();
    }

    if (Transformed) Host->RestoreState();
    Ch.Pos.X -= Dx;
    Ch.Pos.Y -= Dy;
}

} // namespace

void TLantraRenderItem::StickyOffset(TLantraContainer* Host, float X, float Y, float& Dx, float& Dy) const
{
    Dx = Dy = 0;
    if (!Parent()) return;
    const TLantraCssProperties& C = Css();
    TLantraPosition M = MarginBox();
    M.X += X;
    M.Y += Y;
    const float ParentRight = X + Parent()->Pos.Width, ParentBottom = Y + Parent()->Pos.Height;
    bool HaveViewport = false;
    TLantraPosition View;
    auto Viewport = [&]() -> const TLantraPosition& {
        if (!HaveViewport && Host) Host->GetViewport(View);
        HaveViewport = true;
        return View;
    };
    // Top wins over bottom, and left over right. With Top 10, a margin box from -30 to 10 and a
    // parent ending at 200, Dy is min(40, 190) = 40; a parent ending at 25 holds it to 15, so the
    // box never leaves its parent.
    if (!C.Top.IsPredefined()) {
        const float Top = C.Top.GetValue();
        if (M.Y < Top) Dy = std::max(std::min(Top - M.Y, ParentBottom - M.Bottom()), 0.0f);
    } else if (!C.Bottom.IsPredefined()) {
        const float Limit = Viewport().Height - C.Bottom.GetValue();
        // The mirror case moves up, no further than the parent's top: a limit of 580 and a box
        // from 610 to 650 give -70, or -20 when the parent starts at 590.
        if (Limit < M.Bottom()) Dy = std::min(std::max(Limit - M.Bottom(), Y - M.Y), 0.0f);
    }
    if (!C.Left.IsPredefined()) {
        const float Left = C.Left.GetValue();
        if (M.X < Left) Dx = std::max(std::min(Left - M.X, ParentRight - M.Right()), 0.0f);
    } else if (!C.Right.IsPredefined()) {
        const float Limit = Viewport().Width - C.Right.GetValue();
        if (Limit < M.Right()) Dx = std::min(std::max(Limit - M.Right(), X - M.X), 0.0f);
    }
}

void TLantraRenderItem::PaintScrollBars(TLantraCanvas* Canvas, TLantraContainer* Host, const TLantraPosition& R)
{
    if (!ScrollView || !Host) return;
    const TLantraWebColor Color = MakeWebColor(128, 128, 128, 160);
    const float RangeY = std::max(ScrollView->ContentHeight() - ScrollView->Viewport().Height, 0.0f);
    const float RangeX = std::max(ScrollView->ContentWidth() - ScrollView->Viewport().Width, 0.0f);
    float P, L;
    // Content that fits has a range of 0 and gets no thumb, which also keeps ScrollThumbMetrics
    // from dividing by zero.
    if (RangeY > 0) {
        ScrollThumbMetrics(R.Height, RangeY, ScrollView->ScrollY(), P, L);
        FillScrollThumb(Host, Canvas, Position(R.X + R.Width - 10 + 2, R.Y + P, 6, L), Color);
    }
    if (RangeX > 0) {
        ScrollThumbMetrics(R.Width, RangeX, ScrollView->ScrollX(), P, L);
        FillScrollThumb(Host, Canvas, Position(R.X + P, R.Y + R.Height - 10 + 2, L, 6), Color);
    }
}

} // namespace lantra
