// Positioned boxes: collection into their owners' lists, placement against the containing
// block, z-index order, and the fixed boxes' bounds.

#include "Lantra.RenderItem.h"

#include <algorithm>

#include "AffineMatrix.h"
#include "Lantra.Container.h"
#include "Lantra.CssProperties.h"
#include "Lantra.Document.h"

namespace lantra {

namespace {

const TLantraRenderItem* TreeRoot(const TLantraRenderItem* Item)
{
    while (Item->Parent()) Item = Item->Parent();
    return Item;
}

bool ElementPositioned(const TLantraRenderItem* Item)
{
    return Item->Element() && Item->Element()->IsPositioned();
}

// The outcome along one axis: margin-box start and margin-box size.
struct TPlaced {
    float Start = 0, Outer = 0;
};

} // namespace

// Refills the lists top-down: an item clears its own list before any descendant can add to it. A
// pass begun below the root would append to ancestors' lists that it has not cleared. The answer
// covers absolute and fixed descendants only; relative ones are listed without counting.
bool TLantraRenderItem::CollectPositioned()
{
    if (PositionedList) PositionedList->clear();
    bool Found = false;
    for (const TLantraRenderItemPtr& Child : Children()) {
        Child->Positioned = Child->PositionCode() != posStatic;
        // Adding the child before descending into it puts every list in tree order, which the
        // z-index sort in LayoutPositioned then relies on for ties.
        if (Child->Positioned) AddPositioned(Child.get());
        if (Child->IsAbsOrFixed()) Found = true;
        if (Child->CollectPositioned()) Found = true;
    }
    return Found;
}

void TLantraRenderItem::AddPositioned(TLantraRenderItem* Box)
{
    // The search starts at the parent of the box and ends at the root even if that is static, so
    // an owner is always found. Fixed boxes go to the nearest positioned ancestor too;
    // PositionedOffset and PlaceBox make up for that.
    TLantraRenderItem* Owner = this;
    while (Owner->PositionCode() == posStatic && Owner->Parent()) Owner = Owner->Parent();
    if (!Owner->PositionedList) Owner->PositionedList = std::make_unique<std::vector<TLantraRenderItem*>>();
    Owner->PositionedList->push_back(Box);
}

// Answers what to add to the position of Box, which is relative to its parent's content box, to
// get coordinates in its containing block. Only items strictly between Box and Stop are summed in
// the loop.
void TLantraRenderItem::PositionedOffset(const TLantraRenderItem* Box, float& Ox, float& Oy) const
{
    const bool Fixed = Box->PositionCode() == posFixed;
    const TLantraRenderItem* Stop = Fixed ? TreeRoot(this) : this;
    double X = 0, Y = 0;
    for (const TLantraRenderItem* P = Box->Parent(); P && P != Stop; P = P->Parent()) {
        X += P->Pos.X;
        Y += P->Pos.Y;
    }
    // Against the viewport the root's own position counts as well. Otherwise the origin is the
    // owner's padding box, so its padding is added: a parent at X 20 inside an owner with left
    // padding 10 gives Ox = 30.
    if (Fixed || (!Parent() && !ElementPositioned(this))) {
        X += Stop->Pos.X;
        Y += Stop->Pos.Y;
    } else {
        X += Paddings.Left;
        Y += Paddings.Top;
    }
    Ox = static_cast<float>(X);
    Oy = static_cast<float>(Y);
}

namespace {

struct TAxisInput {
    const TLantraCssLength* Start; // left or top
    const TLantraCssLength* End; // right or bottom
    const TLantraCssLength* Size; // width or height
    const TLantraCssLength* MaxSize; // max-width or max-height
    bool MarginStartAuto, MarginEndAuto;
    // The margin pointers lead into the box itself, so a margin written by PlaceAxis shows in the
    // next call of Edges().
    float* MarginStart;
    float* MarginEnd;
    float Content; // current content size
    float Available; // the containing block's size along the axis
    float StaticStart; // static position of the content box
    bool Replaced;
    bool Horizontal;
};

// The rules of CSS 2.1, 10.3.7 and 10.6.4, as this engine applies them. Edges(): the axis'
// margins, paddings and borders as they stand (auto margins change while the rules run).
template <class TEdges, class TClamp>
TPlaced PlaceAxis(const TAxisInput& A, TEdges Edges, TClamp Clamp, float StartEdges)
{
    // An offset or size that is predefined (auto) counts as not set; which of the three are set
    // picks the rule below.
    const bool S = !A.Start->IsPredefined(), E = !A.End->IsPredefined(), Z = !A.Size->IsPredefined();
    const float Cb = A.Available;
    auto ZeroAutoMargins = [&] {
        if (A.MarginStartAuto) *A.MarginStart = 0;
        if (A.MarginEndAuto) *A.MarginEnd = 0;
    };
    const int AutoCount = int(A.MarginStartAuto) + int(A.MarginEndAuto);
    auto ShareAmongAuto = [&](float Rest) {
        if (AutoCount == 0) return;
        if (A.MarginStartAuto) *A.MarginStart = Rest / AutoCount;
        if (A.MarginEndAuto) *A.MarginEnd = Rest / AutoCount;
    };
    // Evaluated at each call, so that margins shared out just before are included.
    auto Current = [&] { return static_cast<float>(double(A.Content) + Edges()); };
    TPlaced P;
    // Auto margins count as 0 until a rule gives them the free space (the in-flow layout
    // resolved them so; a second pass over the same layout must not start from shares it gave).
    ZeroAutoMargins();
    // With all three set and no auto margin, the end offset has no effect. With two auto margins,
    // a block of 500, offsets of 50 and an outer size of 200 leave Rest = 200: each margin gets
    // 100 and Outer becomes 400.
    if (S && E && Z) {
        P.Outer = Clamp(A.Size->CalcValue(Cb), Cb);
        P.Start = A.Start->CalcValue(Cb);
        const float Rest = static_cast<float>(double(Cb) - P.Outer - P.Start - A.End->CalcValue(Cb));
        if (A.MarginStartAuto && A.MarginEndAuto) {
            *A.MarginStart = Rest * 0.5f;
            *A.MarginEnd = Rest * 0.5f;
            // Negative space is not split horizontally: Rest = -40 gives a start margin of 0 and
            // an end margin of -40, so the box overflows at its end only. Vertically both margins
            // get -20.
            if (A.Horizontal && *A.MarginStart < 0) {
                *A.MarginStart = 0;
                *A.MarginEnd = Rest;
            }
            // PlaceBox subtracts the edges, new margins included, from Outer; without this
            // addition the content would shrink by the margins.
            P.Outer += Rest;
        } else if (A.MarginStartAuto || A.MarginEndAuto) {
            (A.MarginStartAuto ? *A.MarginStart : *A.MarginEnd) = Rest;
            P.Outer += Rest;
        }
        return P;
    }
    if (S && E) {
        // Start and end set, size auto: the box stretches between them (a replaced box keeps its
        // size and gives the free space to its auto margins).
        P.Start = A.Start->CalcValue(Cb);
        const float End = A.End->CalcValue(Cb);
        if (A.Replaced) {
            const float Rest = static_cast<float>(double(Cb) - P.Start - End - A.Content - Edges());
            // Vertically, a replaced box that is too tall leaves its auto margins at 0;
            // horizontally they take the negative space as well.
            if (A.Horizontal ? Rest != 0 : Rest > 0) ShareAmongAuto(Rest);
            P.Outer = Current();
        } else {
            P.Outer = static_cast<float>(double(Cb) - P.Start - End);
        }
        // The maximum bounds the size without edges, and what it cuts off goes to the auto
        // margins. Stretched to 500 with a maximum of 300 and no other edges, two auto margins get
        // 100 each, and Outer is 300 + 200 = 500, which centres the box.
        if (!A.MaxSize->IsPredefined()) {
            const float Max = A.MaxSize->CalcValue(Cb);
            const float Inner = static_cast<float>(double(P.Outer) - Edges());
            if (Max < Inner) {
                ShareAmongAuto(Inner - Max);
                P.Outer = static_cast<float>(double(Max) + Edges());
            }
        }
        return P;
    }
    // At most one offset is set from here on, so auto margins stay 0. With only the end set, the
    // start follows from the size: 400 - 100 - 20 = 280. With neither, the static content position
    // is moved back by the start edges to the margin box.
    P.Outer = Z ? Clamp(A.Size->CalcValue(Cb), Cb) : Current();
    if (S)
        P.Start = A.Start->CalcValue(Cb);
    else if (E)
        P.Start = static_cast<float>(double(Cb) - P.Outer - A.End->CalcValue(Cb));
    else
        P.Start = A.StaticStart - StartEdges;
    return P;
}

} // namespace

namespace {
void PlaceBox(const TLantraRenderItem& Owner, TLantraRenderItem* B, const TLantraPosition& Viewport);
} // namespace

// Mode 1 leaves out fixed boxes and Mode 2 absolute ones; any other value places both. The owner
// must have its final size first, since PlaceBox reads it as the containing block.
void TLantraRenderItem::LayoutPositioned(int32_t Mode)
{
    if (!PositionedList) return;
    TLantraDocument* Doc = Element() ? Element()->Document() : nullptr;
    TLantraContainer* Host = Doc ? Doc->Container() : nullptr;
    TLantraPosition Viewport;
    if (Host) Host->GetViewport(Viewport);
    for (TLantraRenderItem* B : *PositionedList) {
        const uint8_t P = B->PositionCode();
        if (B->Display() != dispNone && ((P == posAbsolute && Mode != 2) || (P == posFixed && Mode != 1)))
            PlaceBox(*this, B, Viewport);
        // Runs after B is placed, because B is the containing block for absolute boxes in its own
        // list. Relative boxes are not placed here but still have their lists laid out.
        B->LayoutPositioned(0);
    }
    std::vector<TLantraRenderItem*>& L = *PositionedList;
    // Insertion sort: equal z-indexes keep tree order.
    for (size_t I = 1; I < L.size(); ++I) {
        TLantraRenderItem* B = L[I];
        const int32_t Z = B->Css().ZIndex();
        size_t J = I;
        // The strict comparison stops at an equal z-index, which is what keeps ties in order.
        while (J > 0 && L[J - 1]->Css().ZIndex() > Z) {
            L[J] = L[J - 1];
            --J;
        }
        L[J] = B;
    }
}

namespace {

void PlaceBox(const TLantraRenderItem& Owner, TLantraRenderItem* B, const TLantraPosition& Viewport)
{
    const TLantraCssProperties& C = B->Css();
    const bool Fixed = B->PositionCode() == posFixed;
    TLantraContainingBlock Cb;
    Cb.Init();
    // The same test as in PositionedOffset, so size and origin describe the same block: the
    // owner's padding box, or the viewport. A content width of 300 with paddings of 10 gives 320.
    if (!Fixed && (Owner.Parent() || ElementPositioned(&Owner))) {
        Cb.Width = static_cast<float>(double(Owner.Pos.Width) + Owner.Paddings.Left + Owner.Paddings.Right);
        Cb.Height = static_cast<float>(double(Owner.Pos.Height) + Owner.Paddings.Top + Owner.Paddings.Bottom);
    } else {
        Cb.Width = Viewport.Width;
        Cb.Height = Viewport.Height;
    }
    float Ox, Oy;
    Owner.PositionedOffset(B, Ox, Oy);
    const bool Replaced = B->Element() && B->Element()->IsReplaced();
    bool Relayout = false;
    // With both left and right set the box stretches instead, and PlaceAxis finds its width.
    if (C.Width.IsPredefined() && !Replaced && (C.Left.IsPredefined() || C.Right.IsPredefined())) {
        // An auto width shrinks to fit the room the containing block leaves from the box's start
        // (its offset, or its static position) to its far side, not the room it had in the flow.
        float Start;
        if (!C.Left.IsPredefined())
            Start = C.Left.CalcValue(Cb.Width);
        else if (!C.Right.IsPredefined())
            Start = C.Right.CalcValue(Cb.Width);
        else
            Start = static_cast<float>(double(B->Pos.X) + Ox - B->LeftEdges());
        TLantraContainingBlock S = Cb;
        // A block of 500 with left at 350 leaves 150; a start beyond the far side leaves 0 rather
        // than a negative width.
        S.Width = S.RenderWidth = std::max(static_cast<float>(double(Cb.Width) - Start), 0.0f);
        // The margin-box corner is kept in the parent's coordinates before Layout can change the
        // position.
        const float X0 = B->Pos.X - B->LeftEdges(), Y0 = B->Pos.Y - B->TopEdges();
        const float W = B->Layout(S, nullptr, true, X0, Y0);
        // A box that wants less than the room it was given is laid out again at just that width.
        if (W < B->OuterWidth()) B->Layout(S.NewWidth(0, W), nullptr, true, X0, Y0);
        // Both layouts saw the reduced room, so the edges are resolved against the whole block.
        // The content position is then rebuilt from the saved corner, as the edges may have
        // changed.
        B->ResolveEdges(Cb.Width);
        B->Pos.X = X0 + B->LeftEdges();
        B->Pos.Y = Y0 + B->TopEdges();
    }

    TAxisInput V{&C.Top,
                 &C.Bottom,
                 &C.Height,
                 &C.MaxHeight,
                 C.MarginTop.IsPredefined(),
                 C.MarginBottom.IsPredefined(),
                 &B->Margins.Top,
                 &B->Margins.Bottom,
                 B->Pos.Height,
                 Cb.Height,
                 B->Pos.Y + Oy,
                 Replaced,
                 false};
    const TPlaced Vp = PlaceAxis(
        V, [B] { return double(B->VerticalEdges()); }, [B](float H, float Base) { return B->ClampHeight(H, Base); },
        B->TopEdges());
    B->Pos.Y = static_cast<float>(double(Vp.Start) + B->TopEdges());
    // Must read the edges after PlaceAxis, which may have changed the auto margins counted in
    // Outer.
    const float NewHeight = static_cast<float>(double(Vp.Outer) - B->VerticalEdges());
    if (NewHeight != B->Pos.Height) {
        B->Pos.Height = NewHeight;
        Relayout = true;
    }

    TAxisInput H{&C.Left,
                 &C.Right,
                 &C.Width,
                 &C.MaxWidth,
                 C.MarginLeft.IsPredefined(),
                 C.MarginRight.IsPredefined(),
                 &B->Margins.Left,
                 &B->Margins.Right,
                 B->Pos.Width,
                 Cb.Width,
                 B->Pos.X + Ox,
                 Replaced,
                 true};
    const TPlaced Hp = PlaceAxis(
        H, [B] { return double(B->HorizontalEdges()); }, [B](float W, float Base) { return B->ClampWidth(W, Base); },
        B->LeftEdges());
    B->Pos.X = static_cast<float>(double(Hp.Start) + B->LeftEdges());
    const float NewWidth = static_cast<float>(double(Hp.Outer) - B->HorizontalEdges());
    if (NewWidth != B->Pos.Width) {
        B->Pos.Width = NewWidth;
        Relayout = true;
    }

    // Takes off the offset added for placement, returning to the parent's coordinates. A fixed box
    // keeps viewport coordinates.
    if (!Fixed) {
        B->Pos.X -= Ox;
        B->Pos.Y -= Oy;
    }
    if (Relayout) {
        // The content is laid out again for the new size; the box keeps the place found here.
        const TLantraPosition Saved = B->Pos;
        // Under border-box sizing the width and height handed to Layout include paddings and
        // borders, while Pos holds the content size alone.
        const bool BorderBox = C.BoxSizing == TLantraBoxSizing::BorderBox;
        const float W = static_cast<float>(double(B->Pos.Width) +
                                           (BorderBox ? double(B->Paddings.Width()) + B->Borders.Width() : 0));
        const float Ht = static_cast<float>(double(B->Pos.Height) +
                                            (BorderBox ? double(B->Paddings.Height()) + B->Borders.Height() : 0));
        const TLantraContainingBlock C2 = Cb.NewWidthHeight(SizeWidthFixed | SizeHeightFixed, W, Ht);
        B->Layout(C2, nullptr, true, B->Pos.X - B->LeftEdges(), B->Pos.Y - B->TopEdges());
        B->Pos = Saved;
    }
    if (Fixed) {
        // Starting from the box's own rectangle keeps the union from reaching to the origin, as an
        // empty one would.
        TLantraPosition Rect = B->Pos;
        B->FixedBoxBounds(Rect, 0, 0);
        if (TLantraDocument* Doc = B->Element() ? B->Element()->Document() : nullptr) Doc->AddFixedBox(Rect);
    }
}

} // namespace

namespace {

void Unite(TLantraPosition& Rect, float L, float T, float R, float B)
{
    const float L0 = std::min(Rect.X, L), T0 = std::min(Rect.Y, T);
    const float R0 = std::max(Rect.Right(), R), B0 = std::max(Rect.Bottom(), B);
    Rect = Position(L0, T0, R0 - L0, B0 - T0);
}

} // namespace

// X and Y are the origin of the parent's content box in the coordinates of Rect, which only ever
// grows. A skipped or undisplayed item adds nothing, nor do its descendants.
void TLantraRenderItem::FixedBoxBounds(TLantraPosition& Rect, float X, float Y) const
{
    if (Skip || Display() == dispNone) return;
    TLantraPosition Box = BorderBox();
    Box.X += X;
    Box.Y += Y;
    const bool Visible = Css().Overflow == TLantraOverflow::Visible;
    // Children count only where overflow is visible. Fixed ones are left out: their positions are
    // not relative to this item, and PlaceBox reports them separately.
    auto GrowByChildren = [&](TLantraPosition& R) {
        if (!Visible) return;
        for (const TLantraRenderItemPtr& Child : Children())
            if (Child->PositionCode() != posFixed) Child->FixedBoxBounds(R, X + Pos.X, Y + Pos.Y);
    };
    TLantraMatrix M;
    if (Css().HasTransform() && ComputeTransform(X, Y, M)) {
        if (MatrixIsDegenerate(M)) return;
        // Children join the box before the transform is applied, since it moves them along with
        // it.
        GrowByChildren(Box);
        float Xs[4], Ys[4];
        // All four corners are needed: a square of side 100 turned by 45 degrees is about 141
        // wide, which two opposite corners could miss.
        MatrixTransformPoint(M, Box.X, Box.Y, Xs[0], Ys[0]);
        MatrixTransformPoint(M, Box.Right(), Box.Y, Xs[1], Ys[1]);
        MatrixTransformPoint(M, Box.X, Box.Bottom(), Xs[2], Ys[2]);
        MatrixTransformPoint(M, Box.Right(), Box.Bottom(), Xs[3], Ys[3]);
        Unite(Rect, *std::min_element(Xs, Xs + 4), *std::min_element(Ys, Ys + 4), *std::max_element(Xs, Xs + 4),
              *std::max_element(Ys, Ys + 4));
        return;
    }
    Unite(Rect, Box.X, Box.Y, Box.Right(), Box.Bottom());
    GrowByChildren(Rect);
}

} // namespace lantra
