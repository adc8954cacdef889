/*
 * Collects inline items into one line, then aligns them, works out the line's height and sets
 * their final places. Items enter through AddItem, with CanAppend and TakeTrailingWord there to
 * decide where the line breaks; Finish then trims the end, calls AlignAndSize for positions
 * relative to the baseline, and PlaceFinally turns these into final ones. The second pass relies
 * on the relative tops, the line height and the vertical extents the first one stored, so the
 * order is fixed. FWidth is the running sum of item widths, and methods that remove items must
 * keep it in step. Items that belong on the next line are handed back to the caller as owning
 * lists.
 */
#include "Lantra.LineBox.h"

#include <algorithm>
#include <cmath>

#include "Lantra.CssProperties.h"
#include "Lantra.Element.h"
#include "Lantra.StringId.h"

namespace lantra {

// Grows as the line methods walk their items; no layout result here depends on it.
uint64_t LineItemVisits = 0;

namespace {

bool IsPlainBreak(const TLantraElement* E)
{
    return E && E->IsBreak() && E->Css().Clear == ecNone;
}
bool IsClearingBreak(const TLantraElement* E)
{
    return E && E->IsBreak() && E->Css().Clear != ecNone;
}

// The vertical-align context of one level of inline boxes.
struct TVaContext {
    float LineHeight = 0;
    // During the first pass this is relative to the line's baseline, with positive values
    // downwards. In PlaceFinally it is set for levels with an owner and uses the same coordinates
    // as FTop.
    float Baseline = 0;
    TLantraFontMetrics Metrics;
    // The opening edge of the nearest enclosing box aligned top or bottom, or null while the level
    // hangs from the line's own baseline. It points into the line's items, so none may be removed
    // while a pass runs.
    TLantraLineBoxItem* Owner = nullptr;

    // The baseline of a box aligned Va with metrics M inside this level.
    float BaselineFor(TLantraVerticalAlign Va, const TLantraFontMetrics& M) const
    {
        const TLantraFontMetrics& P = Metrics;
        switch (Va) {
        case TLantraVerticalAlign::Sub:
            return Baseline + P.BaselineShift1;
        case TLantraVerticalAlign::Super:
            return Baseline - P.BaselineShift2;
        case TLantraVerticalAlign::TextTop:
            // Makes the two font tops meet. With a parent of height 20 and BaseLine() 4, the
            // parent's top is 16 above its baseline; a box of height 10 and BaseLine() 2 has its
            // top 8 above its own, so its baseline lands at Baseline - 8.
            return Baseline - (P.Height - P.BaseLine()) + (M.Height - M.BaseLine());
        // The box's middle, not its baseline, goes half the x-height above the parent's baseline.
        case TLantraVerticalAlign::Middle:
            return Baseline - P.XHeight * 0.5f + (M.Ascent - M.Descent) * 0.5f;
        case TLantraVerticalAlign::TextBottom:
            return Baseline + P.BaseLine() - M.BaseLine();
        default:
            return Baseline;
        }
    }
};

// A vertical-align length raises the baseline; a percentage is of the box's own line height.
float VaShift(const TLantraCssProperties& C)
{
    return C.VerticalAlignLength.IsPredefined() ? 0.0f : C.VerticalAlignLength.CalcValue(C.LineHeightPx);
}

// An inline-block that clips its overflow sits on its bottom margin edge (CSS 2.1 10.8.1).
float ItemBaseline(TLantraRenderItem& R)
{
    const TLantraCssProperties& C = R.Css();
    // The returned value is a distance down from the outer top, so the full outer height puts the
    // bottom margin edge on the baseline.
    if (R.Display() == dispInlineBlock &&
        (C.Overflow != TLantraOverflow::Visible || C.OverflowX != TLantraOverflow::Visible))
        return R.OuterHeight();
    return R.LastBaseline();
}

// Running bounds of a group of items relative to the baseline, which every extent includes.
struct TVaExtent {
    // Top stays at or below 0 and Bottom at or above 0. An item lying from -30 to -10 therefore
    // gives a height of 30, not 20, because the space down to the baseline counts.
    float Top = 0, Bottom = 0, MaxHeight = 0;
    int32_t Count = 0;

    void Add(const TLantraLineBoxItem& I)
    {
        Top = std::min(Top, I.Top());
        Bottom = std::max(Bottom, I.Bottom());
        MaxHeight = std::max(MaxHeight, I.OuterHeight());
        ++Count;
    }
    float Height() const { return Bottom - Top; }
    bool Empty() const { return Count == 0; }
};

// The extents of a line's items: inline content, atomic inlines, the top- and bottom-aligned groups.
struct TVaGroups {
    TVaExtent Inline, Atomic, TopGroup, BottomGroup;
    // Set when a non-edge item joins Inline. Box edges alone leave it false, which lets a quirks
    // cell ignore them when it sizes the line.
    bool HasRealInline = false;
};

struct TLineHeight {
    float Height = 0, Top = 0;
    // Tells AlignAndSize to leave FBaseline as it was, for lines where no inline or atomic content
    // gives a baseline.
    bool KeepBaseline = false;
};

// A line's height and the offset Top from its top to the baseline, with half-leading around the
// inline content when a line height is set (Set, Max: the largest line-height).
TLineHeight LineHeightAndTop(TVaGroups Groups, bool Set, float Max, const TLantraFontMetrics& Metrics, bool QuirksCell)
{
    float Height = 0, T = 0;
    bool KeepBaseline = false;
    if (Set) {
        Height = Max;
        // No inline content counts here: either there is none, or a quirks cell holds nothing but
        // edges. The height then comes from the atomic inlines, if there are some.
        if (Groups.Inline.Empty() || (!Groups.HasRealInline && QuirksCell)) {
            if (Groups.Atomic.Empty()) {
                T = 0;
                KeepBaseline = true;
            } else if (!QuirksCell) {
                // The block's own font still takes part, with half-leading on both sides. For
                // Ascent 12, BaseLine() 4, Height 16 and Max 24, Half is 4; an atomic inline
                // reaching 40 up and 0 down gives T = 40 and Height = 40 + 8 = 48, so 8 units
                // remain below it.
                const float Half = (Max - Metrics.Height) * 0.5f;
                T = std::max(Metrics.Ascent + Half, std::fabs(Groups.Atomic.Top));
                Height = T + std::max(Metrics.BaseLine() + Half, Groups.Atomic.Bottom);
            } else {
                // In a quirks cell the block's font adds nothing, so an image 40 tall on the
                // baseline gives a line of exactly 40.
                T = std::fabs(Groups.Atomic.Top);
                Height = T + Groups.Atomic.Bottom;
            }
        } else {
            // Half turns negative when the line height is smaller than the content, which then
            // sticks out evenly at both ends.
            const float Half = (Max - Groups.Inline.Height()) * 0.5f;
            T = std::fabs(Groups.Inline.Top) + Half;
            if (!Groups.Atomic.Empty()) {
                // Atomic inlines stretch the line only by what reaches past the inline box with
                // its half-leading. With Max 24 and inline bounds -12 to 4, Half is 4 and T is 16;
                // an atomic inline reaching 30 up adds 14, so T becomes 30 and Height 38.
                const float Dt = std::fabs(Groups.Atomic.Top) - T;
                if (Dt > 0) {
                    Height += Dt;
                    T += Dt;
                }
                const float G = Groups.Atomic.Bottom - (Groups.Inline.Bottom + Half);
                if (G > 0) Height += G;
            }
        }
        // Top- and bottom-aligned items are compared last, since they have no say in where the
        // baseline falls unless they are taller than all the rest.
        const float Tall = std::max(Groups.BottomGroup.MaxHeight, Groups.TopGroup.MaxHeight);
        if (Height < Tall) {
            // A taller bottom group pushes the content down; a taller top group leaves it.
            if (!Groups.BottomGroup.Empty()) T += std::max(0.0f, Groups.BottomGroup.Height() - Height);
            Height = Tall;
        }
    } else if (!(QuirksCell && !Groups.HasRealInline && !Groups.Atomic.Empty())) {
        if (!Groups.Atomic.Empty()) {
            Groups.Inline.Top = std::min(Groups.Inline.Top, Groups.Atomic.Top);
            Groups.Inline.Bottom = std::max(Groups.Inline.Bottom, Groups.Atomic.Bottom);
        }
        Height = std::max({Groups.BottomGroup.Height(), Groups.TopGroup.Height(), Groups.Inline.Height()});
        // A bottom group taller than the content pushes the baseline down until the content ends
        // at the line's bottom. With inline bounds -12 to 4 and a bottom group of 30, T =
        // -min(-12, 4 - 30) = 26, and 26 + 4 = 30.
        T = -std::min(Groups.Inline.Top, Groups.Inline.Bottom - Groups.BottomGroup.Height());
    } else {
        // A quirks cell with atomic inlines but no real inline content leaves the Inline extent
        // out, so edges do not add height.
        Height = std::max({Groups.BottomGroup.Height(), Groups.TopGroup.Height(), Groups.Atomic.Height()});
        T = std::fabs(Groups.Atomic.Top);
    }
    return {Height, T, KeepBaseline};
}

// An inline box open on the line while its fragment is collected.
struct TInlineItemBox {
    TLantraRenderItem* Item;
    TLantraPosition Box;
};

// Sets the item's top relative to the line's baseline inside level Cur; true for an atomic inline
// aligned top or bottom, which its group places once the line's height is known.
bool PlaceVertically(TLantraLineBoxItem& I, const TVaContext& Cur, bool IsAtomic)
{
    TLantraRenderItem* R = I.RenderItem();
    const TLantraCssProperties& C = R->Css();
    float B = Cur.Baseline, E = 0;
    bool TopOrBottom = false;
    if (IsAtomic) {
        const TLantraFontMetrics& P = Cur.Metrics;
        // The cases below find the outer top, while Rect().Y is the top of the content; adding the
        // top edges goes from one to the other.
        E = R->TopEdges();
        switch (C.VerticalAlign) {
        case TLantraVerticalAlign::Top:
        case TLantraVerticalAlign::Bottom:
            // The item is placed as if on baseline 0 so that its group can measure its height.
            // PlaceFinally overwrites this Y.
            B = 0;
            TopOrBottom = true;
            break;
        case TLantraVerticalAlign::TextTop:
            I.Rect().Y = B - P.Ascent + E;
            return false;
        case TLantraVerticalAlign::Middle:
            // Replaced elements are centred by their border box, with margins left out; other
            // atomic inlines by their whole outer height. With B 0, x-height 8, outer height 20
            // and top edges 2, Y is -4 - 10 + 2 = -12, so the outer box runs from -14 to 6 around
            // its middle at -4.
            if (R->Element() && R->Element()->IsReplaced())
                I.Rect().Y = B - P.XHeight * 0.5f - R->BorderBox().Height * 0.5f + E - R->Margins.Top;
            else
                I.Rect().Y = B - P.XHeight * 0.5f - I.OuterHeight() * 0.5f + E;
            return false;
        case TLantraVerticalAlign::TextBottom:
            I.Rect().Y = B + P.BaseLine() - I.OuterHeight() + E;
            return false;
        default:
            // VaShift is subtracted because y grows downwards and a positive length must raise the
            // box.
            B = Cur.BaselineFor(C.VerticalAlign, C.FontMetrics) - VaShift(C);
            break;
        }
    }
    I.Rect().Y = B - ItemBaseline(*R) + E;
    return TopOrBottom;
}

} // namespace

void TLantraLineBoxItem::Place(float X, float Y)
{
    FItem->Pos.MoveTo(X + FItem->LeftEdges(), Y + FItem->TopEdges());
}

void TLantraLineBoxItem::GrowVaExtent(float A, float B)
{
    FVaTop = std::min(FVaTop, A);
    FVaBottom = std::max(FVaBottom, B);
}

TLantraLbiStart::TLantraLbiStart(TLantraRenderItem* Item) : TLantraLineBoxItem(Item)
{
    // An edge has a box of its own, as wide as the left edges and as tall as the font, so it can
    // be moved without touching the render item it stands for.
    FBox = Position(0, 0, Item->LeftEdges(), Item->Css().FontMetrics.Height);
}

void TLantraLbiStart::Place(float X, float Y)
{
    FBox.X = X + FItem->LeftEdges();
    FBox.Y = Y;
}

TLantraLbiEnd::TLantraLbiEnd(TLantraRenderItem* Item) : TLantraLbiStart(Item)
{
    FBox.Width = Item->RightEdges();
}

TLantraLbiContinue::TLantraLbiContinue(TLantraRenderItem* Item) : TLantraLbiStart(Item)
{
    // A continuation takes no width, because the left edges were already laid out on the line
    // where the box opened.
    FBox.Width = 0;
}

TLantraLineBox::TLantraLineBox(float Top, float Left, float Right, const TLantraCssLength& LineHeight,
                               float LineHeightPx, const TLantraFontMetrics& Metrics, TLantraTextAlign TextAlign,
                               bool QuirksCell)
    : FTop(Top), FLeft(Left), FRight(Right), FLineHeight(LineHeight), FLineHeightPx(LineHeightPx), FMetrics(Metrics),
      FTextAlign(TextAlign), FQuirksCell(QuirksCell)
{}

float TLantraLineBox::SumLayoutWidths() const
{
    // Adds up in double and rounds once at the end, so long lines do not gather float error.
    double Sum = 0;
    for (const auto& I : FItems) Sum += I->LayoutWidth();
    LineItemVisits += FItems.size();
    return float(Sum);
}

TLantraRenderItem* TLantraLineBox::FirstRealItem() const
{
    for (const auto& I : FItems) {
        ++LineItemVisits;
        if (!I->IsEdge()) return I->RenderItem();
    }
    return nullptr;
}

TLantraRenderItem* TLantraLineBox::LastRealItem() const
{
    for (size_t K = FItems.size(); K-- > 0;) {
        ++LineItemVisits;
        if (!FItems[K]->IsEdge()) return FItems[K]->RenderItem();
    }
    return nullptr;
}

float TLantraLineBox::TrailingSpaceWidth() const
{
    double W = 0;
    for (size_t K = FItems.size(); K-- > 0;) {
        ++LineItemVisits;
        const TLantraLineBoxItem& I = *FItems[K];
        // Edges are passed over without being counted, so a space inside a closing inline box
        // still counts as trailing.
        if (I.IsEdge()) continue;
        if (!I.Element() || !I.Element()->IsWhiteSpace()) break;
        W += I.OuterWidth();
    }
    return float(W);
}

bool TLantraLineBox::EndsWithSpaceOrBreak() const
{
    const TLantraRenderItem* R = LastRealItem();
    return R && R->Element() && (R->Element()->IsWhiteSpace() || R->Element()->IsBreak());
}

bool TLantraLineBox::EndsWithPlainBreak() const
{
    const TLantraRenderItem* R = LastRealItem();
    return R && IsPlainBreak(R->Element());
}

bool TLantraLineBox::IsEmpty() const
{
    if (FItems.empty()) return true;
    // A line whose sole item is a clearing break counts as empty.
    if (FItems.size() == 1 && !FItems[0]->IsEdge() && IsClearingBreak(FItems[0]->Element())) return true;
    for (const auto& I : FItems) {
        ++LineItemVisits;
        // Edges and skipped items do not fill a line, and neither do breaks. Callers that must
        // tell a line of breaks from one with nothing on it use OnlyBreaks.
        if (I->IsEdge() || I->RenderItem()->Skip) continue;
        if (!I->Element() || !I->Element()->IsBreak()) return false;
    }
    return true;
}

bool TLantraLineBox::OnlyBreaks() const
{
    // At least one break is needed for true, so a line of edges or skipped items alone gives
    // false.
    bool Break = false;
    for (const auto& I : FItems) {
        ++LineItemVisits;
        if (I->IsEdge()) continue;
        if (I->Element() && I->Element()->IsBreak())
            Break = true;
        else if (!I->RenderItem()->Skip)
            return false;
    }
    return Break;
}

void TLantraLineBox::AddItem(std::unique_ptr<TLantraLineBoxItem> Item)
{
    TLantraRenderItem* R = Item->RenderItem();
    // Cleared first because an item moved from another line may still carry the mark.
    R->Skip = false;
    // White space at the start of a line, or after another space or a break, collapses: the render
    // item is marked and the line item is destroyed on return. A line holding only edges is still
    // empty, so a space after an opening edge is dropped too.
    if (!Item->IsEdge() && R->Element() && R->Element()->IsWhiteSpace() && (IsEmpty() || EndsWithSpaceOrBreak())) {
        R->Skip = true;
        return;
    }
    Item->Place(FLeft + FWidth, FTop);
    FWidth += Item->OuterWidth();
    // A provisional height, replaced by the one Finish works out.
    FHeight = std::max(FHeight, R->OuterHeight());
    FItems.push_back(std::move(Item));
}

bool TLantraLineBox::CanAppend(const TLantraLineBoxItem& Item, TLantraWhiteSpace WhiteSpace) const
{
    const TLantraElement* E = Item.Element();
    if (!E || !E->IsInlineLevel()) return false;
    // Edges are accepted whatever the width left, so they stay beside the content they enclose.
    if (Item.IsEdge()) return true;
    if (IsClearingBreak(E)) return false;
    const TLantraRenderItem* Last = LastRealItem();
    // The first real item is taken even when it is too wide; otherwise it would fit on no line and
    // layout could not advance.
    if (!Last) return true;
    if (IsPlainBreak(Last->Element())) return false;
    if (E->IsBreak() || WhiteSpace == TLantraWhiteSpace::Nowrap || WhiteSpace == TLantraWhiteSpace::Pre) return true;
    // With pre-wrap, a space may run past the right edge instead of starting the next line.
    if (WhiteSpace == TLantraWhiteSpace::PreWrap && E->IsSpace()) return true;
    return Fits(Item.OuterWidth());
}

// Returns false when nothing on the line joins with Item. True with a filled Moved means the
// caller must carry those items on to the next line; true with an empty Moved means the word has
// nothing before it and stays.
bool TLantraLineBox::TakeTrailingWord(const TLantraLineBoxItem& Item, TLantraLineItems& Moved)
{
    Moved.clear();
    if (Item.IsEdge()) return false;
    // Walk back over the items that form one word with Item; edges are transparent, except those
    // of a wbr element, where a break may always fall.
    const TLantraElement* R = Item.Element();
    // Index of the earliest item of the word. For foo, space, bar with baz coming in, bar joins
    // baz and A becomes 2; the space ends the walk, and foo and the space are the real items
    // before the word.
    ptrdiff_t A = -1;
    bool Stopped = false;
    for (size_t K = FItems.size(); K-- > FWordStart;) {
        ++LineItemVisits;
        const TLantraLineBoxItem& I = *FItems[K];
        if (I.IsEdge()) {
            if (I.Element() && I.Element()->TagId() == lsid_wbr) {
                Stopped = true;
                break;
            }
            continue;
        }
        const TLantraElement* S = I.Element();
        if (!R || !S || !R->ContinuesWord(S)) {
            Stopped = true;
            break;
        }
        A = ptrdiff_t(K);
        R = S;
    }
    if (A < 0) return false;
    // Moving the word helps only if something real stays behind. If the walk reached its lower
    // bound without meeting a boundary, the word is taken to fill the line.
    bool RealBefore = false;
    if (Stopped)
        for (ptrdiff_t K = A; K-- > 0;) {
            ++LineItemVisits;
            if (!FItems[size_t(K)]->IsEdge()) {
                RealBefore = true;
                break;
            }
        }
    if (!RealBefore) {
        // The word fills the line alone: later searches stop here, so the next item may break
        // after it.
        FWordStart = FItems.size();
        return true;
    }
    double Taken = 0;
    // The width is taken off before the move, since MoveItemsFrom does not adjust FWidth. An
    // opening edge just before the word stays here, and Finish passes it on when it trims the
    // line's end.
    for (size_t K = size_t(A); K < FItems.size(); ++K) Taken += FItems[K]->OuterWidth();
    FWidth = float(FWidth - Taken);
    MoveItemsFrom(size_t(A), Moved);
    return true;
}

void TLantraLineBox::MoveItemsFrom(size_t Index, TLantraLineItems& List)
{
    for (size_t K = Index; K < FItems.size(); ++K) List.push_back(std::move(FItems[K]));
    LineItemVisits += FItems.size() - std::min(Index, FItems.size());
    if (Index < FItems.size()) FItems.resize(Index);
    // The index may now lie past the end or inside another word, so the next search covers the
    // whole line again.
    FWordStart = 0;
}

TLantraLineItems TLantraLineBox::TakeItems()
{
    TLantraLineItems R = std::move(FItems);
    FItems.clear();
    FWidth = 0;
    FWordStart = 0;
    return R;
}

void TLantraLineBox::Reposition(float Top, float Left, float Right)
{
    FTop = Top;
    FLeft = Left;
    FRight = Right;
    // Positions are built up afresh from the left, so shifts made earlier by alignment are lost.
    // FWidth is left as it is.
    double X = Left;
    for (const auto& I : FItems) {
        I->Place(float(X), Top);
        X += I->OuterWidth();
    }
    LineItemVisits += FItems.size();
}

TLantraLineItems TLantraLineBox::ChangeBounds(float Left, float Right)
{
    TLantraLineItems Removed;
    const float D = Left - FLeft;
    if (D == 0) return Removed;
    FLeft = Left;
    FRight = Right;
    FWidth = 0;
    // The first item keeps its place and is not counted.
    for (size_t K = 1; K < FItems.size(); ++K) {
        ++LineItemVisits;
        TLantraLineBoxItem& I = *FItems[K];
        if (I.RenderItem()->Skip) continue;
        if (!Fits(I.OuterWidth())) {
            // FWidth holds only the kept items at this point, so nothing needs to be subtracted
            // for those removed.
            MoveItemsFrom(K, Removed);
            break;
        }
        I.Rect().X += D;
        FWidth += I.RenderItem()->MarginBox().Width;
    }
    return Removed;
}

void TLantraLineBox::MoveY(float Dy)
{
    FTop += Dy;
    for (const auto& I : FItems) I->MoveY(Dy);
    LineItemVisits += FItems.size();
}

// Trims and lays out the line, and returns what must open the next one, in order: continuations of
// boxes still open, then opening edges cut from the end.
TLantraLineItems TLantraLineBox::Finish(bool IsLast, const TLantraContainingBlock& Cb)
{
    TLantraLineItems Result;
    LineItemVisits += FItems.size();

    // Decided before trimming, because the loop below removes a trailing break and the reason not
    // to justify would go with it.
    bool NoJustify = IsLast || FBreakCleared;
    if (FTextAlign == TLantraTextAlign::Justify && !NoJustify)
        for (const auto& I : FItems)
            if (!I->IsEdge() && IsPlainBreak(I->Element())) NoJustify = true;

    // Trailing white space leaves the line; so do box starts left dangling at its end, which open
    // the next line instead.
    if (!IsLast) {
        while (!FItems.empty()) {
            TLantraLineBoxItem& I = *FItems.back();
            const TLantraElement* E = I.Element();
            if (!I.IsEdge() && E && (E->IsWhiteSpace() || E->IsBreak())) {
                FWidth -= I.OuterWidth();
                I.RenderItem()->Skip = true;
                FItems.pop_back();
            } else if (I.Kind() == TLantraLineBoxItem::likStart) {
                FWidth -= I.OuterWidth();
                // Inserting at the front undoes the backward walk, so nested opening edges keep
                // their order. For foo, space and an opening edge, the edge goes to Result and the
                // space is then dropped.
                Result.insert(Result.begin(), std::move(FItems.back()));
                FItems.pop_back();
            } else {
                break;
            }
        }
    } else {
        // On the last line edges stay in place, and spaces are removed from between them.
        for (size_t K = FItems.size(); K-- > 0;) {
            TLantraLineBoxItem& I = *FItems[K];
            if (I.IsEdge()) continue;
            if (!I.Element() || !I.Element()->IsWhiteSpace()) break;
            const float W = I.OuterWidth();
            I.RenderItem()->Skip = true;
            FWidth -= W;
            FItems.erase(FItems.begin() + ptrdiff_t(K));
            // Items after the removed space, which are edges, close up by its width.
            for (size_t J = K; J < FItems.size(); ++J) FItems[J]->Rect().X -= W;
        }
    }

    if (IsEmpty()) {
        FHeight = FLineHeightPx;
        FBaseline = FMetrics.BaseLine();
        // An empty line in a quirks cell collapses to nothing, but a break found below still gives
        // it the break's own line height.
        if (FQuirksCell) FHeight = FBaseline = 0;
        for (const auto& I : FItems)
            if (!I->IsEdge() && I->Element() && I->Element()->IsBreak()) {
                FHeight = I->Element()->Css().LineHeightPx;
                FBaseline = I->Element()->Css().FontMetrics.BaseLine();
                break;
            }
        // The items are left unaligned, and open boxes get no fragment on such a line.
        return Result;
    }

    const float T = AlignAndSize(NoJustify);
    PlaceFinally(Cb, Result, T);
    return Result;
}

// Justification widens the gaps after spaces only: a gap between two other items could fall
// inside a word split over elements (foo<b>bar</b>).
bool TLantraLineBox::IsJustifyGap(size_t K) const
{
    const TLantraLineBoxItem& I = *FItems[K];
    return !I.IsEdge() && I.Element() && I.Element()->IsSpace() && !I.RenderItem()->Skip;
}

float TLantraLineBox::AlignmentShift(bool NoJustify, float& PerGap) const
{
    float Shift = 0, Extra = 0;
    // Negative when the content overflows; each case asks for a positive value, so an overflowing
    // line stays at its left edge.
    const float Free = FRight - FLeft - FWidth;
    switch (FTextAlign) {
    case TLantraTextAlign::Right:
    case TLantraTextAlign::WebkitRight:
        if (Free > 0) Shift = Free;
        break;
    case TLantraTextAlign::Center:
    case TLantraTextAlign::WebkitCenter:
        if (Free > 0) Shift = Free * 0.5f;
        break;
    case TLantraTextAlign::Justify:
        // Lines that would open too wide gaps stay as they are.
        if (Free > 0 && !NoJustify && Free <= FWidth * 0.25f) Extra = Free;
        break;
    default:
        break;
    }
    size_t Gaps = 0;
    if (Extra != 0)
        for (size_t K = 0; K + 1 < FItems.size(); ++K) Gaps += IsJustifyGap(K);
    // Without a gap PerGap is 0, which AlignAndSize takes as not justified.
    PerGap = Gaps > 0 ? Extra / float(Gaps) : 0;
    return Shift;
}

float TLantraLineBox::AlignAndSize(bool NoJustify)
{
    float Per = 0;
    const float Shift = AlignmentShift(NoJustify, Per);
    const bool Justified = Per != 0;
    const size_t N = FItems.size();

    // First pass: each item's place relative to the line's baseline, inside the levels of the
    // inline boxes that hold it; boxes aligned top or bottom start levels of their own.
    bool Set = !FLineHeight.IsPredefined();
    float Max = Set ? FLineHeightPx : 0;
    std::vector<TVaContext> Stack;
    TVaContext Cur;
    Cur.Metrics = FMetrics;
    Cur.LineHeight = FLineHeightPx;
    TVaExtent Inline, Atomic, TopGroup, BottomGroup;
    bool HasRealInline = false;
    double Sum = 0;
    float Acc = 0;
    for (size_t K = 0; K < N; ++K) {
        TLantraLineBoxItem& I = *FItems[K];
        TLantraRenderItem* R = I.RenderItem();
        const TLantraCssProperties& C = R->Css();
        const TLantraLineBoxItem::TKind Kind = I.Kind();
        const TLantraVerticalAlign Va = C.VerticalAlign;
        Sum += I.StoredWidth();

        if (Justified && K > 0) {
            if (IsJustifyGap(K - 1)) Acc += Per;
            if (K == N - 1) Acc += 0.99f;
            // The shift is cut to whole units while Acc keeps the fraction, so rounding does not
            // pile up: with 2.5 per gap, items move by 2 after the first gap and by 5 after the
            // second.
            I.Rect().X += std::trunc(Acc);
        }
        if (K == N - 1 && ((FTextAlign == TLantraTextAlign::Right && Shift != 0) || Justified))
            I.Rect().X += FRight - I.Right(); // flush right
        else if (Shift != 0)
            I.Rect().X += Shift;

        if (Kind == TLantraLineBoxItem::likStart || Kind == TLantraLineBoxItem::likContinue) {
            // The outer level is saved before the edge is placed, so the opening edge sits inside
            // its own box's level. The copy in Cur also hands the owner down to nested boxes.
            Stack.push_back(Cur);
            if (Va == TLantraVerticalAlign::Top || Va == TLantraVerticalAlign::Bottom) {
                Cur.Baseline = 0;
                Cur.Owner = &I;
                // The extent grows as members are placed and PlaceFinally reads it, so leftovers
                // from an earlier layout must go first.
                I.ClearVaExtent();
            } else {
                Cur.Baseline = Cur.BaselineFor(Va, C.FontMetrics) - VaShift(C);
            }
            Cur.Metrics = C.FontMetrics;
            Cur.LineHeight = C.LineHeightPx;
        }

        const TLantraDisplay D = R->Display();
        const bool IsAtomic = D != dispInline && D != dispInlineText;
        const bool TopOrBottom = PlaceVertically(I, Cur, IsAtomic);

        // Each item is counted in one group: aligned top or bottom itself, on the line's own
        // baseline, or inside a box that is aligned top or bottom.
        if (TopOrBottom) {
            (Va == TLantraVerticalAlign::Top ? TopGroup : BottomGroup).Add(I);
        } else if (!Cur.Owner) {
            if (IsAtomic) {
                Atomic.Add(I);
            } else {
                Inline.Add(I);
                if (!I.IsEdge()) HasRealInline = true;
            }
        } else {
            // The owner's extent is kept apart from the group's because each such box is later
            // positioned by its own bounds.
            Cur.Owner->GrowVaExtent(I.Top(), I.Bottom());
            (Cur.Owner->RenderItem()->Css().VerticalAlign == TLantraVerticalAlign::Top ? TopGroup : BottomGroup).Add(I);
        }

        // Atomic inlines are left out, since their line height applies to the lines inside them.
        if (!(R->Element() && R->Element()->IsAtomicInline()) && !C.LineHeight.IsPredefined()) {
            if (Set) {
                Max = std::max(Max, C.LineHeightPx);
            } else {
                Set = true;
                Max = C.LineHeightPx;
            }
        }
        // Restored after placing, so the closing edge is still measured in the level it closes.
        if (Kind == TLantraLineBoxItem::likEnd && !Stack.empty()) {
            Cur = Stack.back();
            Stack.pop_back();
        }
    }
    FSumStoredWidths = float(Sum);

    const TLineHeight H =
        LineHeightAndTop({Inline, Atomic, TopGroup, BottomGroup, HasRealInline}, Set, Max, FMetrics, FQuirksCell);
    FHeight = H.Height;
    // The baseline sits T below the top whatever made the line taller.
    if (!H.KeepBaseline) FBaseline = FHeight - H.Top;
    return H.Top;
}

void TLantraLineBox::PlaceFinally(const TLantraContainingBlock& Cb, TLantraLineItems& Result, float T)
{
    std::vector<TVaContext> Stack;
    TVaContext Cur;
    Cur.Metrics = FMetrics;
    std::vector<TInlineItemBox> Open;
    for (const auto& P : FItems) {
        TLantraLineBoxItem& I = *P;
        TLantraRenderItem* R = I.RenderItem();
        const TLantraCssProperties& C = R->Css();
        const TLantraLineBoxItem::TKind Kind = I.Kind();
        const bool Opens = Kind == TLantraLineBoxItem::likStart || Kind == TLantraLineBoxItem::likContinue;
        if (Opens) {
            Stack.push_back(Cur);
            Cur.Metrics = C.FontMetrics;
            if (C.VerticalAlign == TLantraVerticalAlign::Top) {
                // Puts the highest point of the box on the line's top: with VaTop() at -20, the
                // baseline comes 20 below FTop.
                Cur.Baseline = FTop - I.VaTop();
                Cur.Owner = &I;
            } else if (C.VerticalAlign == TLantraVerticalAlign::Bottom) {
                // Puts the lowest point of the box on the line's bottom, which is why FHeight must
                // be final before this pass.
                Cur.Baseline = FTop + FHeight - I.VaBottom();
                Cur.Owner = &I;
            }
        } else if (Kind == TLantraLineBoxItem::likEnd && !Stack.empty()) {
            Cur = Stack.back();
            Stack.pop_back();
        }

        if (Cur.Owner)
            I.Rect().Y = Cur.Baseline - ItemBaseline(*R) + R->TopEdges();
        else if (!I.IsEdge() && C.VerticalAlign == TLantraVerticalAlign::Top)
            I.Rect().Y = FTop + R->TopEdges();
        else if (!I.IsEdge() && C.VerticalAlign == TLantraVerticalAlign::Bottom)
            I.Rect().Y = FTop + FHeight - (I.Bottom() - I.Top()) + R->TopEdges();
        else
            I.Rect().Y += FTop + T;

        // An edge carries its box's relative offset on every line, so that fragments follow it.
        R->ApplyRelativeOffset(Cb);
        if (I.IsEdge()) {
            float Dx = 0, Dy = 0;
            R->RelativeOffset(Cb, Dx, Dy);
            I.Rect().X += Dx;
            I.Rect().Y += Dy;
        }

        if (Opens) {
            // Cleared at the opening edge but not at a continuation, which would wipe the
            // fragments recorded on earlier lines.
            if (Kind == TLantraLineBoxItem::likStart) R->ClearFragmentRects();
            // The width is unknown until the closing edge or the line's end is reached, so it
            // starts at 0.
            Open.push_back({R, Position(I.Left(), I.Top() - R->TopEdges(), 0,
                                        I.Bottom() - I.Top() + R->TopEdges() + R->BottomEdges())});
        } else if (Kind == TLantraLineBoxItem::likEnd && !Open.empty()) {
            // Inline boxes nest, so a closing edge belongs to the box opened last.
            TInlineItemBox& Box = Open.back();
            Box.Box.Width = I.Right() - Box.Box.X;
            Box.Item->AddFragmentRect(Box.Box);
            Open.pop_back();
        }
    }
    // Boxes still open continue on the next line, the outermost first.
    const float LineEnd = FItems.empty() ? FLeft : FItems.back()->Right();
    while (!Open.empty()) {
        TInlineItemBox& Box = Open.back();
        Box.Box.Width = LineEnd - Box.Box.X;
        Box.Item->AddFragmentRect(Box.Box);
        // The stack gives up the innermost box first, so inserting at the front leaves the
        // outermost leading. It also puts continuations ahead of the opening edges Finish already
        // stored, which lie inside these boxes.
        Result.insert(Result.begin(), std::make_unique<TLantraLbiContinue>(Box.Item));
        Open.pop_back();
    }
}

} // namespace lantra
