// Hit testing: the element under a point, found in the reverse of the painting order with the
// same clips, scroll offsets, sticky shifts and transforms; and the two text-run queries.

#include "Lantra.RenderItem.h"

#include <algorithm>
#include <vector>

#include "Lantra.Borders.h"
#include "Lantra.CssProperties.h"
#include "Lantra.Document.h"
#include "Lantra.PaintOrder.h"
#include "Lantra.RenderInline.h"
#include "Lantra.RenderTree.h"
#include "Lantra.ScrollView.h"

namespace lantra {

namespace {

// A vertical step weighs this many horizontal ones when the nearest text run is sought.
constexpr double LineDistanceWeight = 10000;

// A point stands for the pixel square from it to (X + 1, Y + 1): it meets a box that square
// overlaps, so that a point half a pixel above a box finds it and its bottom edge stays outside.
bool Meets(const TLantraPosition& R, float X, float Y)
{
    // Strict comparisons on both sides, so touching edges do not meet. For a box from Y 10 to 20,
    // a point at 9.5 covers 9.5 to 10.5 and meets it, while points at 9 and at 20 do not.
    return X + 1 > R.X && X < R.Right() && Y + 1 > R.Y && Y < R.Bottom();
}

// The same against the box with rounded corners: the square must reach inside a corner's ellipse
// when it lies wholly in that corner.
bool MeetsRounded(const TLantraPosition& R, const TLantraCornerRadii& Radii, float X, float Y)
{
    if (!Meets(R, X, Y)) return false;
    // L, T, Rt and B are the part of the pixel square inside the box, so a square that straddles
    // an edge is judged by what it covers within.
    const double L = std::max<double>(X, R.X), T = std::max<double>(Y, R.Y);
    const double Rt = std::min<double>(double(X) + 1, R.Right()), B = std::min<double>(double(Y) + 1, R.Bottom());
    struct TCorner {
        float Rx, Ry;
        bool Left, Top;
    };
    const TCorner Corners[] = {{Radii.TopLeftX, Radii.TopLeftY, true, true},
                               {Radii.TopRightX, Radii.TopRightY, false, true},
                               {Radii.BottomRightX, Radii.BottomRightY, false, false},
                               {Radii.BottomLeftX, Radii.BottomLeftY, true, false}};
    for (const TCorner& C : Corners) {
        if (C.Rx <= 0 || C.Ry <= 0) continue;
        const double Cx = C.Left ? double(R.X) + C.Rx : double(R.Right()) - C.Rx;
        const double Cy = C.Top ? double(R.Y) + C.Ry : double(R.Bottom()) - C.Ry;
        // A corner decides only when the clipped square lies wholly between the box's corner and
        // the centre of the ellipse. A square reaching past the centre on either axis is left to
        // the final true.
        if (!(C.Left ? Rt <= Cx : L >= Cx) || !(C.Top ? B <= Cy : T >= Cy)) continue;
        // Takes the square's corner nearest the ellipse's centre, in units of the radii. With
        // radii of 10 at the box's origin, point (0, 0) gives -0.9 twice, sum 1.62, a miss; point
        // (3, 3) gives -0.6 twice, sum 0.72, a hit.
        const double Dx = ((C.Left ? Rt : L) - Cx) / C.Rx, Dy = ((C.Top ? B : T) - Cy) / C.Ry;
        return Dx * Dx + Dy * Dy < 1;
    }
    return true;
}

// A null filter accepts every item; Datum is only handed through.
bool Accepts(TLantraHitFilter Filter, void* Datum, const TLantraRenderItem* Item)
{
    return !Filter || Filter(Datum, Item);
}

// The point in the item's content coordinates.
void IntoContent(const TLantraRenderItem& Item, float X, float Y, float& PX, float& PY)
{
    // Scrolling moves content up and left, so the offset is added back: a point at Y 120 in an
    // item at 100 scrolled by 30 is at 50 in its content.
    PX = static_cast<float>(double(X) - Item.Pos.X + (Item.ScrollView ? Item.ScrollView->ScrollX() : 0));
    PY = static_cast<float>(double(Y) - Item.Pos.Y + (Item.ScrollView ? Item.ScrollView->ScrollY() : 0));
}

// The walks ask this before InverseTransformPoint, since a degenerate transform has no inverse to
// bring the point through.
bool PassedOver(const TLantraRenderItem& C)
{
    return C.Skip || C.Display() == dispNone || C.HasDegenerateTransform();
}

// Zero inside the range, otherwise the distance to the nearer end.
float GapTo(float V, float Low, float High)
{
    return V < Low ? Low - V : V > High ? V - High : 0;
}

} // namespace

// Best and Distance are carried through the whole recursion, so runs at different depths compete.
// The caller starts with a null Best, which lets the first visible run in whatever its distance. A
// subtree that clips the point away offers no run.
void TLantraRenderItem::FindNearestText(float X, float Y, const TLantraRenderItem*& Best, double& Distance) const
{
    if (Skip || Display() == dispNone || IsClippedOut(X, Y)) return;
    float PX, PY;
    IntoContent(*this, X, Y, PX, PY);
    for (const TLantraRenderItemPtr& Ptr : Children()) {
        const TLantraRenderItem& C = *Ptr;
        if (PassedOver(C)) continue;
        float QX = PX, QY = PY;
        C.InverseTransformPoint(QX, QY);
        if (C.Display() != dispInlineText) {
            C.FindNearestText(QX, QY, Best, Distance);
        } else if (C.IsVisible()) {
            // The weight makes the line win over the column: a run level with the point but 300
            // pixels aside scores 300, one straight above by a single pixel scores 10000.
            const double D =
                GapTo(QY, C.Pos.Y, C.Pos.Bottom()) * LineDistanceWeight + GapTo(QX, C.Pos.X, C.Pos.Right());
            if (!Best || D < Distance) {
                Best = &C;
                Distance = D;
            }
        }
    }
}

// Asks the layers from front to back and stops at the first answer: positioned children of z-index
// 0 and up, inline content, floats, blocks, negative z-indexes, then the item itself. X and Y are
// in the coordinates of the parent's content; FX and FY go down unchanged for fixed boxes.
TLantraElement* TLantraRenderItem::HitTestStackingContext(TLantraHitFilter Filter, void* Datum, float X, float Y,
                                                          float FX, float FY)
{
    if (Skip || Display() == dispNone) return nullptr;
    const std::vector<int32_t> Zs = DistinctZIndexes(PositionedList.get());
    auto Layer = [&](int32_t Phase, int32_t Z) { return HitTestLayer(Phase, Z, Filter, Datum, X, Y, FX, FY); };
    // Walking backwards puts the highest z-index first only because the list is ascending; the
    // negative ones wait until the in-flow phases have had their turn.
    for (auto It = Zs.rbegin(); It != Zs.rend(); ++It)
        if (*It >= 0)
            if (TLantraElement* A = Layer(ppPositioned, *It)) return A;
    for (const int32_t Phase : {ppInline, ppFloats, ppBlocks})
        if (TLantraElement* A = Layer(Phase, 0)) return A;
    for (auto It = Zs.rbegin(); It != Zs.rend(); ++It)
        if (*It < 0)
            if (TLantraElement* A = Layer(ppPositioned, *It)) return A;
    // The item's own box is tested without its own clip, which HitTestLayer applies to the
    // children alone.
    const bool Fixed = PositionCode() == posFixed;
    if (ContainsPoint(Fixed ? FX : X, Fixed ? FY : Y) && Accepts(Filter, Datum, this)) return Element();
    return nullptr;
}

// Searches the children, last to first, for one painting phase. Children of that phase are tested
// whole, others are only passed through to reach descendants that belong to it. ZIndex matters in
// the positioned phase alone.
TLantraElement* TLantraRenderItem::HitTestLayer(int32_t Phase, int32_t ZIndex, TLantraHitFilter Filter, void* Datum,
                                                float X, float Y, float FX, float FY)
{
    if (IsClippedOut(X, Y)) return nullptr;
    float PX, PY;
    IntoContent(*this, X, Y, PX, PY);
    for (auto It = Children().rbegin(); It != Children().rend(); ++It) {
        TLantraRenderItem& C = **It;
        const TLantraDisplay D = C.Display();
        if (PassedOver(C)) continue;
        if (D == dispInlineText) {
            // Text is painted with the inline content and answers for the element it is in, even
            // where it runs out of that element's box.
            if (Phase != ppInline || !C.ContainsPoint(PX, PY) || !Accepts(Filter, Datum, this)) continue;
            // The filter was asked about this item, and the answer is the nearest ancestor element
            // that is not text.
            TLantraElement* E = C.Element();
            while (E && E->IsText()) E = E->Parent();
            if (E) return E;
            continue;
        }
        const bool Fixed = C.PositionCode() == posFixed;
        float QX = PX, QY = PY;
        // The sticky shift is not part of Pos, so it is taken off the point before the transform
        // is undone.
        if (C.PositionCode() == posSticky) {
            QX -= C.StickyShiftX;
            QY -= C.StickyShiftY;
        }
        if (!Fixed) C.InverseTransformPoint(QX, QY);
        const bool InlineLevel = IsInlineLevelDisplay(D), Floated = C.IsFloating(), Positioned = C.Positioned;
        // The box itself when nothing inside it answered.
        auto Self = [&](TLantraElement* Inner, float SX, float SY) -> TLantraElement* {
            if (Inner) return Inner;
            return C.ContainsPoint(SX, SY) && Accepts(Filter, Datum, &C) ? C.Element() : nullptr;
        };
        TLantraElement* A = nullptr;
        bool Handled = true;
        // A plain block is searched for blocks only, as its inline content and floats have phases
        // of their own. Floats, inline-level and positioned boxes run through all their phases at
        // once.
        if (Phase == ppBlocks && !InlineLevel && !Floated && !Positioned)
            A = Self(C.HitTestLayer(ppBlocks, ZIndex, Filter, Datum, QX, QY, FX, FY), QX, QY);
        else if ((Phase == ppFloats && Floated && !Positioned) ||
                 (Phase == ppInline && InlineLevel && !Floated && !Positioned))
            A = Self(C.HitTestStackingContext(Filter, Datum, QX, QY, FX, FY), QX, QY);
        else if (Phase == ppPositioned && Positioned && C.Css().ZIndex() == ZIndex)
            A = Fixed ? Self(C.HitTestStackingContext(Filter, Datum, FX, FY, FX, FY), FX, FY)
                      : Self(C.HitTestStackingContext(Filter, Datum, QX, QY, FX, FY), QX, QY);
        else
            Handled = false;
        if (A) return A;
        // A handled child has been searched already. A positioned one answers only in the
        // positioned phase at its own z-index, with its contents, so other passes must not enter
        // it.
        if (Handled || Positioned) continue;
        // The positioned phase looks into every remaining child, since a positioned box may sit
        // deep inside floats or inline boxes. The other phases stay out of floats and own
        // contexts, whose contents are tested together with them.
        if (Phase == ppPositioned || (!Floated && !PaintsAsOwnContext(D)))
            A = C.HitTestLayer(Phase, ZIndex, Filter, Datum, QX, QY, FX, FY);
        // The filter must accept the box passed through as well; if it refuses, the hit is dropped
        // and the search goes on with the earlier siblings.
        if (A && Accepts(Filter, Datum, &C)) return A;
    }
    return nullptr;
}

// A plain walk in reverse child order, without painting phases, that answers text runs only. A
// point over a box with no run under it gives null, and TextHitAt then turns to HitTestText.
TLantraElement* TLantraRenderItem::HitTest(float X, float Y)
{
    if (Skip || Display() == dispNone || IsClippedOut(X, Y)) return nullptr;
    float PX, PY;
    IntoContent(*this, X, Y, PX, PY);
    for (auto It = Children().rbegin(); It != Children().rend(); ++It) {
        TLantraRenderItem& C = **It;
        if (PassedOver(C)) continue;
        float QX = PX, QY = PY;
        C.InverseTransformPoint(QX, QY);
        if (C.Display() == dispInlineText) {
            if (C.ContainsPoint(QX, QY)) return C.Element();
        } else if (TLantraElement* A = C.HitTest(QX, QY)) {
            return A;
        }
    }
    return nullptr;
}

TLantraElement* TLantraRenderItem::HitTestText(float X, float Y)
{
    const TLantraRenderItem* Best = nullptr;
    double Distance = 0;
    FindNearestText(X, Y, Best, Distance);
    return Best ? Best->Element() : nullptr;
}

// The point is in the same coordinates as Pos, the parent's content. Invisible items never answer,
// though their children are still searched by the callers.
bool TLantraRenderItem::ContainsPoint(float X, float Y) const
{
    if (!IsVisible()) return false;
    const uint8_t D = Display();
    if (D == dispInline || D == dispTableRow) {
        std::vector<TLantraPosition> Rects;
        GetFragmentRects(Rects);
        // The fragments hold the margins at the box's two ends; the border box answers.
        if (D == dispInline && !Rects.empty()) {
            // With a single fragment front and back are the same rectangle and lose both margins:
            // X 10, width 100 and margins 5 and 8 leave X 15, width 87.
            Rects.front().X += Margins.Left;
            Rects.front().Width -= Margins.Left;
            Rects.back().Width -= Margins.Right;
        }
        return std::any_of(Rects.begin(), Rects.end(), [&](const TLantraPosition& R) { return Meets(R, X, Y); });
    }
    TLantraPosition R = BorderBox();
    const TLantraCssProperties& C = Css();
    // The relative offsets are added to the local rectangle alone; Pos stays as layout left it.
    if (!Positioned && PositionCode() == posRelative) {
        R.X += WrittenOffset(C.Left, C.Right);
        R.Y += WrittenOffset(C.Top, C.Bottom);
    }
    return MeetsRounded(R, ResolveCornerRadii(C, R.Width, R.Height), X, Y);
}

// Tells whether the item's overflow hides its contents at this point. Inline boxes do not clip.
bool TLantraRenderItem::IsClippedOut(float X, float Y) const
{
    const TLantraCssProperties& C = Css();
    if (Display() == dispInline || (C.Overflow == TLantraOverflow::Visible && C.OverflowX == TLantraOverflow::Visible))
        return false;
    const TLantraPosition R = PaddingBox();
    if (C.Overflow != TLantraOverflow::Visible) {
        // Clipped as painted: to the padding box, its corners rounded inside the borders.
        const TLantraPosition Border = BorderBox();
        TLantraCornerRadii Radii = ResolveCornerRadii(C, Border.Width, Border.Height);
        Radii.Shrink(Borders);
        return !MeetsRounded(R, Radii, X, Y);
    }
    // With only OverflowX set the clip is horizontal, and content above or below the box can still
    // be hit.
    return X + 1 <= R.X || X >= R.Right();
}

// Both hooks hold the tree by reference, so it must outlive their use by the document. The root is
// fetched at each call, so a replaced root is picked up. The second pair of coordinates serves
// fixed boxes and is ignored for text.
void InstallHitTestHook(TLantraRenderTree& Tree, TLantraDocument& Document)
{
    Document.HitTestHook = [&Tree](float X, float Y, float VX, float VY) {
        TLantraHit Hit;
        if (TLantraRenderItem* Root = Tree.Root())
            Hit.Element = Root->HitTestStackingContext(nullptr, nullptr, X, Y, VX, VY);
        return Hit;
    };
    Document.TextHitTestHook = [&Tree](float X, float Y, float, float) {
        TLantraRenderItem* Root = Tree.Root();
        return Root ? TextHitAt(*Root, X, Y) : TLantraHit();
    };
}

} // namespace lantra
