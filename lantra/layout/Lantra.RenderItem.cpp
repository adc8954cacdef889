/*
 * Lays out one box of the render tree and keeps its layouts for a layout generation, so that
 * ancestors trying several sizes need not lay the subtree out each time. Layout answers from a
 * kept entry or goes through LayoutAndKeep to LayoutBox, which resolves the edges and hands the
 * content to the virtual LayoutContent. A kept entry restores the box's own figures but not its
 * children; RealizeContent lays those out again once a baseline, an alignment or FinishLayoutPass
 * needs them. Thread-local width notes, gathered through nested layouts, tell which entries serve
 * other widths.
 */
#include "Lantra.RenderItem.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "Lantra.CssProperties.h"
#include "Lantra.Document.h"
#include "Lantra.FormattingContext.h"
#include "Lantra.RenderTable.h"
#include "Lantra.ScrollView.h"

namespace lantra {

namespace {

// Boxes of these displays carry no margins: the constructor and ResolveEdges both clear Margins
// for them.
bool IsTableInternal(uint8_t D)
{
    return D == dispTableCell || D == dispTableColumn || D == dispTableColumnGroup || D == dispTableFooterGroup ||
           D == dispTableHeaderGroup || D == dispTableRow || D == dispTableRowGroup;
}

bool IsFlexDisplay(uint8_t D)
{
    return D == dispFlex || D == dispInlineFlex;
}
bool IsGridDisplay(uint8_t D)
{
    return D == dispGrid || D == dispInlineGrid;
}

// Sums of edges are formed in double precision and stored as Float32.
float Sum3(float A, float B, float C)
{
    return static_cast<float>(double(A) + double(B) + double(C));
}

const TLantraCssProperties& DefaultCss()
{
    // One shared instance gives an item without an element a style to refer to, so Css() can
    // return a reference in either case.
    static const TLantraCssProperties Css;
    return Css;
}

} // namespace

TLantraRenderItem::TLantraRenderItem(TLantraElement* Element) : FElement(Element)
{
    if (!Element) return;
    const TLantraCssProperties& C = Element->Css();
    TLantraDocument* Doc = Element->Document();
    // Percentages have no base yet: they give 0 until the first layout resolves the edges.
    auto Px = [&](const TLantraCssLength& L) { return Doc ? Doc->ToPixels(L, C.FontMetrics, 0) : L.CalcValue(0); };
    // The edge initializers run left, right, top, bottom, not in the clockwise order of a CSS
    // shorthand.
    Margins = {Px(C.MarginLeft), Px(C.MarginRight), Px(C.MarginTop), Px(C.MarginBottom)};
    if (IsTableInternal(C.Display)) Margins.Clear();
    Paddings = {Px(C.PaddingLeft), Px(C.PaddingRight), Px(C.PaddingTop), Px(C.PaddingBottom)};
    Borders.Left = Px(C.Borders.Left.Width);
    Borders.Right = Px(C.Borders.Right.Width);
    Borders.Top = Px(C.Borders.Top.Width);
    Borders.Bottom = Px(C.Borders.Bottom.Width);
}

TLantraRenderItem::~TLantraRenderItem() = default;

const TLantraCssProperties& TLantraRenderItem::Css() const
{
    return FElement ? FElement->Css() : DefaultCss();
}
TLantraDisplay TLantraRenderItem::Display() const
{
    return Css().Display;
}
uint8_t TLantraRenderItem::PositionCode() const
{
    return Css().Position;
}
bool TLantraRenderItem::IsFloating() const
{
    return Css().Float != efNone;
}
bool TLantraRenderItem::IsAbsOrFixed() const
{
    const TLantraPositionCode P = Css().Position;
    return P == posAbsolute || P == posFixed;
}

float TLantraRenderItem::HorizontalEdges() const
{
    return static_cast<float>(double(LeftEdges()) + double(RightEdges()));
}

float TLantraRenderItem::VerticalEdges() const
{
    return static_cast<float>(double(TopEdges()) + double(BottomEdges()));
}

TLantraPosition TLantraRenderItem::PaddingBox() const
{
    // Pos is the content box. Each outer box is the next inner one grown by one kind of edge:
    // paddings, then borders, then margins.
    TLantraPosition R = Pos;
    R.Inflate(Paddings);
    return R;
}

TLantraPosition TLantraRenderItem::BorderBox() const
{
    TLantraPosition R = PaddingBox();
    R.Inflate(Borders);
    return R;
}

TLantraPosition TLantraRenderItem::MarginBox() const
{
    TLantraPosition R = BorderBox();
    R.Inflate(Margins);
    return R;
}

// The base item has no content: it reports width 0 and leaves Pos at the zero size LayoutBox gave
// it. Item kinds with content override this.
float TLantraRenderItem::LayoutContent(const TLantraContainingBlock&, TLantraFormattingContext*, bool, float, float)
{
    return 0;
}

// Measured from the top of the margin box down to the bottom border edge. A height of 20 with
// vertical edges of 10, of which 5 are bottom margin, gives 20 + 10 - 5 = 25.
float TLantraRenderItem::ContentFirstBaseline()
{
    return Sum3(Pos.Height, VerticalEdges(), -Margins.Bottom);
}

float TLantraRenderItem::ContentLastBaseline()
{
    return ContentFirstBaseline();
}

// The copy shares the element and starts with no children, layout or cache. SplitAroundBlock
// counts on that when it fills two copies with the children of one item.
TLantraRenderItemPtr TLantraRenderItem::Clone() const
{
    return std::make_unique<TLantraRenderItem>(FElement);
}

// A null result means the item stays in place; an override may return another item, which
// PrepareChildren puts into the child's slot.
TLantraRenderItemPtr TLantraRenderItem::PrepareTree()
{
    PrepareChildren();
    return nullptr;
}

void TLantraRenderItem::PrepareChildren()
{
    if (FElement) FElement->AddRender(this);
    for (TLantraRenderItemPtr& Child : FChildren)
        if (TLantraRenderItemPtr R = Child->PrepareTree()) {
            // The parent link has to be set here because the slot is assigned directly, without
            // AddChild. The assignment destroys the old child, so a replacement must already own
            // whatever it took from it.
            R->FParent = this;
            Child = std::move(R);
        }
}

void TLantraRenderItem::AddChild(TLantraRenderItemPtr Child)
{
    Child->FParent = this;
    FChildren.push_back(std::move(Child));
}

// Each Pos is relative to the parent's content box, so the content origins of the ancestors are
// added up: an X of 5 in a parent at 10 in a root at 8 gives 23. An ancestor for which
// IsPlacedByItsTable holds adds nothing.
TLantraPosition TLantraRenderItem::AbsoluteRect() const
{
    TLantraPosition R = Pos;
    for (const TLantraRenderItem* P = FParent; P; P = P->FParent) {
        if (IsPlacedByItsTable(P)) continue;
        R.X += P->Pos.X;
        R.Y += P->Pos.Y;
    }
    return R;
}

// Counts the runs of LayoutBox on this thread, those made by RealizeContent included; an answer
// from the cache adds nothing.
uint64_t& LayoutCallCount()
{
    static thread_local uint64_t Count = 0;
    return Count;
}

// Names the layout pass that cache entries belong to. At 0 MayReuseLayout refuses the cache, and
// entries of another generation are passed over, so whoever starts a pass must change the number
// through this reference.
uint64_t& LayoutGeneration()
{
    static thread_local uint64_t Generation = 0;
    return Generation;
}

namespace {

// A limit of kind none has no value that counts.
bool SameLimit(float A, uint8_t AKind, float B, uint8_t BKind)
{
    return AKind == BKind && (AKind == KindNone || A == B);
}

// No box reads an auto height's value (a percentage of it is auto), so it does not tell layouts
// apart; keyed, it parted the layouts an ancestor gave for its content and again for its height.
// A box that sets no percentage height reads the height it is given only when told to take it.
bool SameHeight(const TLantraContainingBlock& A, const TLantraContainingBlock& B, bool Percent)
{
    if (!Percent) return !(A.SizeMode & SizeHeightFixed) || A.Height == B.Height;
    return A.HeightKind == B.HeightKind && (A.HeightKind == KindAuto || A.Height == B.Height);
}

// Kinds: whether the width kinds count (see WidthKindCounts); Percent: whether the box sets a
// percentage height.
bool SameConstraints(const TLantraContainingBlock& A, const TLantraContainingBlock& B, bool Kinds, bool Percent)
{
    // Sizes are compared exactly, without a tolerance, so a width that differs by a rounding error
    // counts as a different one.
    return A.Width == B.Width && (!Kinds || (A.WidthKind == B.WidthKind && A.RenderWidthKind == B.RenderWidthKind)) &&
           A.RenderWidth == B.RenderWidth && SameLimit(A.MinWidth, A.MinWidthKind, B.MinWidth, B.MinWidthKind) &&
           SameLimit(A.MaxWidth, A.MaxWidthKind, B.MaxWidth, B.MaxWidthKind) && SameHeight(A, B, Percent) &&
           SameLimit(A.MinHeight, A.MinHeightKind, B.MinHeight, B.MinHeightKind) &&
           SameLimit(A.MaxHeight, A.MaxHeightKind, B.MaxHeight, B.MaxHeightKind) && A.Depth == B.Depth &&
           A.SizeMode == B.SizeMode;
}

} // namespace

namespace {

// LayoutReuse turns the cache on as a whole. StaleReuse decides whether a box with positioned
// descendants may be answered from an entry while its children stand as another layout left them.
// Both are set per thread.
thread_local bool LayoutReuse = true, StaleReuse = true;

// The width reads of the layout under way: whether one was noted, and the least room left over by
// what had to fit.
struct TWidthReads {
    bool Read = false;
    float Slack = std::numeric_limits<float>::infinity();
};
thread_local TWidthReads WidthReads;

// A measuring layout whose width is its content's: the only kind one width's layout can serve
// another's.
bool MeasuresWidth(const TLantraContainingBlock& Cb)
{
    // Without a fixed width the content decides the result, and being a measurement it resolves
    // the edges against 0, so they do not vary with the width.
    return (Cb.SizeMode & SizeMeasuring) && !(Cb.SizeMode & SizeWidthFixed);
}

// Whether an entry that read nothing of its width holds for Cb's, which leaves it the room it
// needs and takes the same edges off.
bool HoldsAtWidth(const TLantraMeasure& M, const TLantraContainingBlock& Cb)
{
    // An entry made at width 500 with a render width of 480 and a least width of 320 holds for 400
    // and 380, both taking off 20, but not for 300 and 280, which leave less than the content
    // needs.
    return M.WidthFree && Cb.Width >= M.LeastWidth && M.Cb.Width - M.Cb.RenderWidth == Cb.Width - Cb.RenderWidth;
}

// Cb with the entry's width, to be compared with the entry's constraints for the rest.
TLantraContainingBlock WithWidthOf(const TLantraMeasure& M, const TLantraContainingBlock& Cb)
{
    // With the entry's own widths put in, SameConstraints finds no difference in them and decides
    // by kinds, heights, limits, depth and size mode.
    TLantraContainingBlock R = Cb;
    R.Width = M.Cb.Width;
    R.RenderWidth = M.Cb.RenderWidth;
    R.MaxWidth = M.Cb.MaxWidth;
    return R;
}

} // namespace

// Ties the layout under way to its exact width: the entry LayoutAndKeep makes of it will not be
// WidthFree.
void NoteWidthRead()
{
    WidthReads.Read = true;
}

// Saves the notes, and the destructor puts them back, so width reads made while the object lives
// leave no mark on the layout around it. Nested objects must end in the reverse order of their
// creation.
TLantraOwnWidth::TLantraOwnWidth() : FRead(WidthReads.Read), FSlack(WidthReads.Slack) {}

TLantraOwnWidth::~TLantraOwnWidth()
{
    WidthReads.Read = FRead;
    WidthReads.Slack = FSlack;
}

// Content that fits would come out the same in a narrower box until its slack is used up, so the
// smallest slack is kept. Needs of 320 and 450 in 500 leave 180 and 50, and 50 stands. Content
// that does not fit was shaped by the width, which counts as a read.
void NoteWidthFit(float Available, float Need)
{
    if (Need > Available)
        WidthReads.Read = true;
    else
        WidthReads.Slack = std::min(WidthReads.Slack, Available - Need);
}

bool SetLayoutReuse(bool On)
{
    // Returning the former setting lets a caller put it back afterwards.
    return std::exchange(LayoutReuse, On);
}
bool SetStaleLayoutReuse(bool On)
{
    return std::exchange(StaleReuse, On);
}

bool TLantraRenderItem::MayReuseLayout(const TLantraContainingBlock& Cb, const TLantraFormattingContext* Fc) const
{
    // Only a box with a formatting context of its own lays out the same for the same constraints:
    // no float outside it reaches its content.
    if (!LayoutReuse || LayoutGeneration() == 0 || !FElement || !FParent) return false;
    // With no context passed in, LayoutBox makes a fresh one, so the box is as closed to outside
    // floats as one that establishes its own.
    return !Fc || FElement->EstablishesBlockContext();
}

// Gives the box the figures of a kept layout at a new place. Children are placed relative to Pos,
// so moving the box needs no work on them; whether they match this layout is for the caller to
// record in Stale.
void TLantraRenderItem::TakeLayout(const TLantraMeasure& M, float X, float Y)
{
    Margins = M.Margins;
    Paddings = M.Paddings;
    Borders = M.Borders;
    TopStrut = M.TopStrut;
    BottomStrut = M.BottomStrut;
    FlexWidth = M.FlexWidth;
    // Entries hold sizes from before a relative offset and Pos is set anew, so the offset has to
    // be applied again.
    RelativeApplied = false;
    Pos = Position(X + LeftEdges(), Y + TopEdges(), M.Width, M.Height);
}

namespace {

bool SameMargins(const TLantraMargins& A, const TLantraMargins& B)
{
    return A.Left == B.Left && A.Right == B.Right && A.Top == B.Top && A.Bottom == B.Bottom;
}

// A caller that fixes a size keeps the edges it left on the box, so they are part of what the box
// was given.
bool EdgesGiven(const TLantraContainingBlock& Cb)
{
    // LayoutBox leaves the edges alone under the same condition, which is why they belong to the
    // key here. A measuring layout resolves them against 0 whatever stood on the box before.
    return (Cb.SizeMode & (SizeWidthFixed | SizeHeightFixed)) && !(Cb.SizeMode & SizeMeasuring);
}

} // namespace

// The kind of the width a box is given is read only by a flex item whose own widths are
// percentages (a measuring container's width may be indefinite); the kinds it passes on come from
// its own style. Keyed for every box, it parted layouts for each definite and indefinite width an
// ancestor tried.
bool TLantraRenderItem::WidthKindCounts() const
{
    if (!ParentIsFlex()) return false;
    const TLantraCssProperties& C = Css();
    return C.Width.DependsOnPercent() || C.MinWidth.DependsOnPercent() || C.MaxWidth.DependsOnPercent();
}

bool TLantraRenderItem::SetsPercentHeight() const
{
    const TLantraCssProperties& C = Css();
    return C.Height.DependsOnPercent() || C.MinHeight.DependsOnPercent() || C.MaxHeight.DependsOnPercent();
}

// What a box's own style resolves against the width it is given, aligns in it or sizes from it.
bool TLantraRenderItem::StyleReadsWidth() const
{
    // One true answer makes LayoutBox note a width read, which confines the box's entries, and
    // those of the layouts around it, to their exact widths.
    const TLantraCssProperties& C = Css();
    for (const TLantraCssLength* L : {&C.Width, &C.MinWidth, &C.MaxWidth, &C.MarginLeft, &C.MarginRight, &C.MarginTop,
                                      &C.MarginBottom, &C.PaddingLeft, &C.PaddingRight, &C.PaddingTop, &C.PaddingBottom,
                                      &C.TextIndent, &C.Left, &C.Right, &C.ColumnGap, &C.FlexBasis})
        if (L->DependsOnPercent()) return true;
    const TLantraElement* PE = FElement ? FElement->Parent() : nullptr;
    // Auto margins share out the room left over, and an alignment other than left places content
    // by it. The parent's alignment counts as well because ApplyAutoMargins reads it, and an
    // aspect ratio derives the height from the width.
    return (C.Width.IsPredefined() && C.Width.GetKeyword() != 0) || C.MarginLeft.IsPredefined() ||
           C.MarginRight.IsPredefined() || C.TextAlign != TLantraTextAlign::Left ||
           (PE && PE->Css().TextAlign != TLantraTextAlign::Left) || C.Overflow != TLantraOverflow::Visible ||
           C.OverflowX != TLantraOverflow::Visible || C.AspectRatio > 0;
}

// Tries the kept layouts in three steps: an entry that matches, then, with the cache full, the
// entry nearest in width, and last a real layout that is kept. X and Y are no part of the key,
// since TakeLayout places the box anew.
float TLantraRenderItem::Layout(const TLantraContainingBlock& Cb, TLantraFormattingContext* Fc, bool SecondPass,
                                float X, float Y)
{
    if (!MayReuseLayout(Cb, Fc)) {
        // LayoutBox is about to rearrange the children without recording it, after which the
        // cache's idea of which layout they show would be wrong.
        FCache.reset();
        return LayoutBox(Cb, Fc, SecondPass, X, Y);
    }
    if (FCache && FCache->Generation == LayoutGeneration()) {
        const bool Given = EdgesGiven(Cb), Kinds = WidthKindCounts(), Percent = SetsPercentHeight();
        for (size_t I = 0; I < FCache->Entries.size(); ++I) {
            const TLantraMeasure& M = FCache->Entries[I];
            // Both sides must be measuring layouts before another width is accepted; otherwise the
            // widths have to agree exactly.
            const bool OtherWidth = MeasuresWidth(M.Cb) && MeasuresWidth(Cb) && HoldsAtWidth(M, Cb);
            if (M.SecondPass == SecondPass &&
                SameConstraints(M.Cb, OtherWidth ? WithWidthOf(M, Cb) : Cb, Kinds, Percent) &&
                (!Given || (SameMargins(M.GivenMargins, Margins) && SameMargins(M.GivenPaddings, Paddings) &&
                            SameMargins(M.GivenBorders, Borders)))) {
                // The children stand as this entry left them only if it was the last one really
                // laid out and no vertical alignment has shifted them since.
                const bool Stale = static_cast<int32_t>(I) != FCache->Shown || FCache->Moved;
                // Leaving the loop leads to a real layout: with StaleReuse off, the nearest-width
                // search below is barred for such a box too.
                if (Stale && !StaleReuse && FHoldsPositioned) break;
                TakeLayout(M, X, Y);
                FCache->Given = static_cast<int32_t>(I);
                FCache->Stale = Stale;
                // The layout around this one must learn the same as if the box had been laid out
                // afresh. With a least width of 320 in a width of 400 the slack is 80.
                if (!M.WidthFree)
                    WidthReads.Read = true;
                else
                    WidthReads.Slack = std::min(WidthReads.Slack, Cb.Width - M.LeastWidth);
                return M.Result;
            }
        }
        // Bounds the work per box: once MaxLayoutsPerBox entries exist, one of the same pass and
        // size mode answers with its own figures, whatever its other constraints. With entries at
        // 300 and 500, a width of 420 takes the one at 500, which is 80 away and not 120. On a tie
        // the earlier entry stays.
        if (FCache->Entries.size() >= MaxLayoutsPerBox && (StaleReuse || !FHoldsPositioned)) {
            int32_t Nearest = -1;
            for (size_t I = 0; I < FCache->Entries.size(); ++I) {
                const TLantraMeasure& M = FCache->Entries[I];
                if (M.SecondPass != SecondPass || M.Cb.SizeMode != Cb.SizeMode) continue;
                if (Nearest < 0 ||
                    std::abs(M.Cb.Width - Cb.Width) < std::abs(FCache->Entries[size_t(Nearest)].Cb.Width - Cb.Width))
                    Nearest = static_cast<int32_t>(I);
            }
            if (Nearest >= 0) {
                const TLantraMeasure& M = FCache->Entries[size_t(Nearest)];
                TakeLayout(M, X, Y);
                FCache->Stale = Nearest != FCache->Shown || FCache->Moved;
                FCache->Given = Nearest;
                // The answer was made for other constraints, so the surrounding layout may not be
                // taken as independent of its width.
                WidthReads.Read = true;
                return M.Result;
            }
        }
    }
    return LayoutAndKeep(Cb, Fc, SecondPass, X, Y);
}

// Finds what a first-pass layout in Cb would return, without laying out, for a caller about to lay
// the box out a second time; -1 means nothing kept will do. On success the box carries the entry's
// edges, while Pos and the cache's Given and Stale stay as they were.
float TLantraRenderItem::KeptContentWidth(const TLantraContainingBlock& Cb)
{
    const TLantraCssProperties& C = Css();
    // Its width fills the room only without limits of its own.
    if (Cb.SizeMode != 0 || !FCache || FCache->Generation != LayoutGeneration() || !C.Width.IsPredefined() ||
        !C.MinWidth.IsPredefined() || !C.MaxWidth.IsPredefined() || (!StaleReuse && FHoldsPositioned))
        return -1;
    for (const TLantraMeasure& M : FCache->Entries) {
        // Entries for another width are accepted here although these are not measuring layouts;
        // the conditions on the box's style and the comparison below make up for that.
        if (M.SecondPass || M.Cb.SizeMode != 0 || !HoldsAtWidth(M, Cb) ||
            !SameConstraints(M.Cb, WithWidthOf(M, Cb), WidthKindCounts(), SetsPercentHeight()))
            continue;
        // The box filled the room, its edges being of fixed sizes: it fills the new one as well, and
        // its content must still be narrower there (by more than rounding) for the second layout
        // to follow.
        const TLantraMargins Mg = Margins, Pd = Paddings, Bd = Borders;
        Margins = M.Margins;
        Paddings = M.Paddings;
        Borders = M.Borders;
        // The edges are set first because HorizontalEdges reads them. An entry of width 480 with
        // edges of 20, made at 500, fills 400 of a new 400: a result of 300 is below 399.99 and is
        // returned, one of 399.995 is not. Written as a negation, the test also refuses a NaN.
        if (!(M.Result < M.Width + HorizontalEdges() + (Cb.Width - M.Cb.Width) - 0.01f)) {
            Margins = Mg;
            Paddings = Pd;
            Borders = Bd;
            continue;
        }
        // HoldsAtWidth admits only WidthFree entries, so there is no read to pass on, just the
        // slack.
        WidthReads.Slack = std::min(WidthReads.Slack, Cb.Width - M.LeastWidth);
        return M.Result;
    }
    return -1;
}

float TLantraRenderItem::LayoutAndKeep(const TLantraContainingBlock& Cb, TLantraFormattingContext* Fc, bool SecondPass,
                                       float X, float Y)
{
    // Must come before LayoutBox, which rearranges the children that the baselines of the shown
    // entry are measured on.
    KeepShownBaselines();
    TLantraMeasure M;
    // Taken before LayoutBox can resolve the edges anew: Layout compares them with the edges
    // standing on the box when a caller fixes a size.
    M.GivenMargins = Margins;
    M.GivenPaddings = Paddings;
    M.GivenBorders = Borders;
    // The box starts with blank notes, so its entry records the width reads of its own subtree and
    // not those its ancestors made earlier.
    const TWidthReads Outer = std::exchange(WidthReads, TWidthReads());
    float Result;
    try {
        Result = LayoutBox(Cb, Fc, SecondPass, X, Y);
    } catch (...) {
        // Without this an exception would leave the outer layout with the notes of a half-finished
        // inner one.
        WidthReads = Outer;
        throw;
    }
    M.WidthFree = !WidthReads.Read;
    // A width of 500 with a slack of 50 gives a least width of 450. If nothing had to fit, the
    // slack is infinite and the least width minus infinity, so no width is too narrow.
    M.LeastWidth = Cb.Width - WidthReads.Slack;
    // What this box read also binds the layout around it, so the notes are merged and not just
    // restored: a read on either side counts, and the smaller slack wins.
    WidthReads.Read = WidthReads.Read || Outer.Read;
    WidthReads.Slack = std::min(WidthReads.Slack, Outer.Slack);
    M.Cb = Cb;
    M.SecondPass = SecondPass;
    M.FlexWidth = FlexWidth;
    M.Result = Result;
    M.Width = Pos.Width;
    M.Height = Pos.Height;
    M.Margins = Margins;
    M.Paddings = Paddings;
    M.Borders = Borders;
    M.TopStrut = TopStrut;
    M.BottomStrut = BottomStrut;
    M.ContentBottom = ContentBottom();
    // Entries of an earlier generation are dropped here, when the first layout of a new one is
    // stored, and the cache object is used again.
    if (!FCache || FCache->Generation != LayoutGeneration()) {
        if (!FCache) FCache = std::make_unique<TLantraLayoutCache>();
        FCache->Generation = LayoutGeneration();
        FCache->Entries.clear();
    }
    // Every layout is kept until the pass ends: dropping one could make a box lay out again for
    // each of its ancestors' layouts.
    std::vector<TLantraMeasure>& L = FCache->Entries;
    L.push_back(M);
    // The children now stand as this layout left them, so it is both the one shown and the one
    // given.
    FCache->Shown = FCache->Given = static_cast<int32_t>(L.size() - 1);
    FCache->Moved = FCache->Stale = false;
    return Result;
}

// Lays the content out again for the layout the box was given back from, keeping the box as its
// parent has since left it.
void TLantraRenderItem::RealizeContent()
{
    const TLantraMeasure M = FCache->Entries[FCache->Given];
    const TLantraPosition P = Pos;
    const TLantraMargins Mg = Margins, Pd = Paddings, Bd = Borders;
    const TLantraMarginStrut Ts = TopStrut, Bs = BottomStrut;
    const bool Applied = RelativeApplied;
    const float Fw = FlexWidth;
    // For these constraints LayoutBox does not resolve the edges, so those the layout began with
    // have to be on the box before it runs.
    if (EdgesGiven(M.Cb)) {
        Margins = M.GivenMargins;
        Paddings = M.GivenPaddings;
        Borders = M.GivenBorders;
    }
    FlexWidth = M.FlexWidth;
    // The children still show the earlier layout here; after the next call its baselines could no
    // longer be measured.
    KeepShownBaselines();
    // LayoutBox is called directly because Layout would find this same entry and lay nothing out.
    // The null context gives the box a fresh one, and the place 0, 0 does not matter since Pos is
    // put back below.
    LayoutBox(M.Cb, nullptr, M.SecondPass, 0, 0);
    FCache->Shown = FCache->Given;
    FCache->Moved = FCache->Stale = false;
    // The parent may have moved, stretched or offset the box since it took the entry, so its state
    // goes back on top of the new content.
    Pos = P;
    Margins = Mg;
    Paddings = Pd;
    Borders = Bd;
    TopStrut = Ts;
    BottomStrut = Bs;
    RelativeApplied = Applied;
    FlexWidth = Fw;
}

namespace {

// The box parts a baseline is measured with.
struct TLantraBoxState {
    TLantraPosition Pos;
    TLantraMargins Margins, Paddings, Borders;
};

} // namespace

void TLantraRenderItem::KeepShownBaselines()
{
    // Baselines can be measured only while the children stand as the shown layout left them, which
    // an alignment that moved them, or a new generation, rules out.
    if (!FCache || FCache->Shown < 0 || FCache->Moved || FCache->Generation != LayoutGeneration()) return;
    TLantraMeasure& M = FCache->Entries[FCache->Shown];
    if (M.HasBaselines) return;
    // Measured on the box that layout gave, which a later one may have replaced.
    const TLantraBoxState Saved{Pos, Margins, Paddings, Borders};
    // The baseline methods read the box's size and edges, so those of the entry are put on for the
    // measurement and taken off again below.
    Pos.Width = M.Width;
    Pos.Height = M.Height;
    Margins = M.Margins;
    Paddings = M.Paddings;
    Borders = M.Borders;
    M.FirstBaseline = ContentFirstBaseline();
    M.LastBaseline = ContentLastBaseline();
    M.HasBaselines = true;
    Pos = Saved.Pos;
    Margins = Saved.Margins;
    Paddings = Saved.Paddings;
    Borders = Saved.Borders;
}

float TLantraRenderItem::Baseline(bool First)
{
    // If the entry is not stale, the children match the box and the baseline is read from them
    // directly.
    if (FCache && FCache->Stale) {
        const TLantraMeasure& M = FCache->Entries[FCache->Given];
        // The kept figures hold while the box is as that layout gave it; a parent that changed it
        // since (a cell's height) reads the content itself.
        if (M.HasBaselines && Pos.Width == M.Width && Pos.Height == M.Height && SameMargins(Margins, M.Margins) &&
            SameMargins(Paddings, M.Paddings) && SameMargins(Borders, M.Borders))
            return First ? M.FirstBaseline : M.LastBaseline;
        RealizeContent();
    }
    return First ? ContentFirstBaseline() : ContentLastBaseline();
}

float TLantraRenderItem::FirstBaseline()
{
    return Baseline(true);
}

float TLantraRenderItem::LastBaseline()
{
    return Baseline(false);
}

void TLantraRenderItem::AlignContentVertically()
{
    if (FCache && FCache->Stale) {
        // Content that would stay where it is need not be laid out again to be left alone.
        if (Pos.Height <= FCache->Entries[FCache->Given].ContentBottom) return;
        RealizeContent();
    }
    // AlignContent may shift the children, so the baselines of the unshifted content are taken
    // down first.
    KeepShownBaselines();
    // Once moved, the content no longer matches its entry, and Layout will hand that entry out as
    // stale.
    if (AlignContent() && FCache) FCache->Moved = true;
}

// FHoldsPositioned speaks of the descendants, while the result also counts the item itself, which
// is what its parent needs. The loop does not stop at the first hit because each child must set
// its own flag. Layout reads the flag when StaleReuse is off.
bool TLantraRenderItem::MarkPositionedHolders()
{
    FHoldsPositioned = false;
    for (const TLantraRenderItemPtr& C : FChildren)
        if (C->MarkPositionedHolders()) FHoldsPositioned = true;
    return FHoldsPositioned || Positioned;
}

void TLantraRenderItem::FinishLayoutPass(bool Realize)
{
    // The parent goes before its children: laying its content out again calls their Layout, which
    // may leave them stale in turn. Without Realize the caches are dropped and the children stay
    // as they are.
    if (FCache && Realize && FCache->Generation == LayoutGeneration() && FCache->Stale) RealizeContent();
    for (const TLantraRenderItemPtr& C : FChildren) C->FinishLayoutPass(Realize);
    FCache.reset();
}

// One real layout of the box: notes its width reads, resolves the edges, places the content box at
// X, Y past the left and top edges, then lays the content out in the shared or a fresh formatting
// context.
float TLantraRenderItem::LayoutBox(const TLantraContainingBlock& Cb, TLantraFormattingContext* Fc, bool SecondPass,
                                   float X, float Y)
{
    ++LayoutCallCount();
    // An item kind that does not note its own reads is taken to depend on the width. The style is
    // not examined once a read has been noted.
    if (!WidthReads.Read && (!NotesWidthReads() || StyleReadsWidth())) NoteWidthRead();
    // A padding of 5% comes to 20 in a width of 400 and to 0 while measuring, when the width is
    // not settled. If the caller fixes a size without measuring, the edges stay as it left them.
    if (Cb.SizeMode & SizeMeasuring)
        ResolveEdges(0);
    else if (!(Cb.SizeMode & (SizeWidthFixed | SizeHeightFixed)))
        ResolveEdges(Cb.Width);
    Pos = Position(X, Y, 0, 0);
    RelativeApplied = false;
    // The struts start from the box's own margins, so the edges must be resolved by now.
    TopStrut = TLantraMarginStrut(Margins.Top);
    BottomStrut = TLantraMarginStrut(Margins.Bottom);
    const float Dx = LeftEdges(), Dy = TopEdges();
    Pos.X += Dx;
    Pos.Y += Dy;
    const bool Own = !Fc || (FElement && FElement->EstablishesBlockContext());
    if (!Own) {
        // A shared context must count from this box's content origin while the content is laid
        // out. Each push needs its pop with the same amounts, on the exception path too, or later
        // boxes would see floats in the wrong place.
        Fc->PushOrigin(X + Dx, Y + Dy);
        float W;
        try {
            W = LayoutContent(Cb, Fc, SecondPass, X, Y);
        } catch (...) {
            Fc->PopOrigin(X + Dx, Y + Dy);
            throw;
        }
        Fc->PopOrigin(X + Dx, Y + Dy);
        return W;
    }
    TLantraFormattingContext Context;
    return LayoutContent(Cb, &Context, SecondPass, X, Y);
}

// Vertical margins and paddings also take their percentages from the width W, as CSS has it: a top
// padding of 10% at W 300 is 30. An item without an element keeps the edges it has.
void TLantraRenderItem::ResolveEdges(float W)
{
    if (!FElement) return;
    const TLantraCssProperties& C = FElement->Css();
    Paddings.Left = C.PaddingLeft.CalcValue(W);
    Paddings.Right = C.PaddingRight.CalcValue(W);
    Borders.Left = C.Borders.Left.Width.CalcValue(W);
    Borders.Right = C.Borders.Right.Width.CalcValue(W);
    Margins = {C.MarginLeft.CalcValue(W), C.MarginRight.CalcValue(W), C.MarginTop.CalcValue(W),
               C.MarginBottom.CalcValue(W)};
    if (IsTableInternal(C.Display)) Margins.Clear();
    Paddings.Top = C.PaddingTop.CalcValue(W);
    Paddings.Bottom = C.PaddingBottom.CalcValue(W);
}

// Shares the room left in W between the margins and returns how far the caller has to shift the
// box to the right; Pos itself is not changed. The box's width must be final, as B is its border
// box.
float TLantraRenderItem::ApplyAutoMargins(float W)
{
    if (!FElement) return 0;
    const TLantraCssProperties& C = FElement->Css();
    switch (C.Display) {
    case dispBlock:
    case dispTable:
    case dispFlex:
    case dispInlineFlex:
    case dispGrid:
    case dispInlineGrid:
    case dispFlowRoot:
        break;
    default:
        return 0;
    }
    if (C.Position == posAbsolute || C.Float != efNone) return 0;
    const TLantraElement* PE = FElement->Parent();
    const TLantraTextAlign A = PE ? PE->Css().TextAlign : TLantraTextAlign::Left;
    // These alignments of the parent move the box itself, even when its own margins are not auto.
    const bool Webkit =
        A == TLantraTextAlign::WebkitCenter || A == TLantraTextAlign::WebkitLeft || A == TLantraTextAlign::WebkitRight;
    const float B = Sum3(Pos.Width, Borders.Width(), Paddings.Width());
    const bool LeftAuto = C.MarginLeft.IsPredefined(), RightAuto = C.MarginRight.IsPredefined();
    if ((LeftAuto && RightAuto) || Webkit) {
        if (A == TLantraTextAlign::WebkitLeft) {
            Margins.Left = 0;
            Margins.Right = std::max(W - B, 0.0f);
        } else if (A == TLantraTextAlign::WebkitRight) {
            Margins.Left = std::max(W - B, 0.0f);
            Margins.Right = 0;
        } else if (W < B) {
            // A box wider than its room is not centred: it starts at the left edge and overflows
            // on the right.
            Margins.Left = Margins.Right = 0;
        } else {
            Margins.Left = (W - B) * 0.5f;
            // The right margin takes the remainder, so rounding opens no gap. A box of 300 in 500
            // gets 100 on each side.
            Margins.Right = (W - B) - Margins.Left;
        }
        return Margins.Left;
    }
    if (LeftAuto) {
        // With a right margin of 20, a box of 300 in 500 gets 500 - 320 = 180 on the left; too
        // little room gives 0.
        Margins.Left = std::max(W - (B + Margins.Right), 0.0f);
        return Margins.Left;
    }
    // An auto right margin fills up the room behind the box, which therefore does not move.
    if (RightAuto) Margins.Right = std::max(W - (B + Margins.Left), 0.0f);
    return 0;
}

bool TLantraRenderItem::TopMarginMayCollapse() const
{
    if (!FElement || !FParent) return false;
    const TLantraCssProperties& C = FElement->Css();
    // A border or padding lies between the box's margin and those of its children. The resolved
    // edges are read, so percentages count as 0 until a layout has resolved them.
    if (Borders.Top != 0 || Paddings.Top != 0) return false;
    if (!FElement->InNormalFlow() || C.Float != efNone) return false;
    if (ParentIsFlex() || ParentIsGrid()) return false;
    // A box with a formatting context of its own keeps its children's margins inside.
    if (FElement->EstablishesBlockContext()) return false;
    return C.Overflow != TLantraOverflow::Hidden && C.Overflow != TLantraOverflow::Scroll &&
           C.Overflow != TLantraOverflow::Auto;
}

bool TLantraRenderItem::BottomMarginMayCollapse() const
{
    if (!FElement || !FParent) return false;
    const TLantraCssProperties& C = FElement->Css();
    if (Borders.Bottom != 0 || Paddings.Bottom != 0) return false;
    if (!FElement->InNormalFlow() || C.Float != efNone || FElement->EstablishesBlockContext()) return false;
    return C.Overflow != TLantraOverflow::Hidden && C.Overflow != TLantraOverflow::Scroll &&
           C.Overflow != TLantraOverflow::Auto;
}

bool TLantraRenderItem::ParentIsFlex() const
{
    return FParent && IsFlexDisplay(FParent->Display());
}
bool TLantraRenderItem::ParentIsGrid() const
{
    return FParent && IsGridDisplay(FParent->Display());
}

// Left wins over right and top over bottom. A right of 10 moves the box by -10, to the left.
void TLantraRenderItem::RelativeOffset(const TLantraContainingBlock& Cb, float& Dx, float& Dy) const
{
    Dx = Dy = 0;
    if (!FElement) return;
    const TLantraCssProperties& C = FElement->Css();
    if (C.Position != posRelative) return;
    if (!C.Left.IsPredefined())
        Dx = C.Left.CalcValue(Cb.Width);
    else if (!C.Right.IsPredefined())
        Dx = -C.Right.CalcValue(Cb.Width);
    // A percentage of a height that depends on the content is auto.
    const auto Set = [&](const TLantraCssLength& L) {
        return !L.IsPredefined() && !(L.DependsOnPercent() && Cb.HeightKind == KindAuto);
    };
    if (Set(C.Top))
        Dy = C.Top.CalcValue(Cb.Height);
    else if (Set(C.Bottom))
        Dy = -C.Bottom.CalcValue(Cb.Height);
}

void TLantraRenderItem::ApplyRelativeOffset(const TLantraContainingBlock& Cb)
{
    // The flag keeps a second call from moving the box twice; LayoutBox and TakeLayout clear it
    // when they place the box anew.
    if (RelativeApplied || PositionCode() != posRelative || Display() == dispInlineText) return;
    float Dx, Dy;
    RelativeOffset(Cb, Dx, Dy);
    Pos.X += Dx;
    Pos.Y += Dy;
    RelativeApplied = true;
}

bool TLantraRenderItem::IsVisible() const
{
    if (Skip || Display() == dispNone) return false;
    // Text goes by the visibility of its parent element rather than its own style.
    if (FElement && FElement->IsText() && FElement->Parent())
        return FElement->Parent()->Css().Visibility == TLantraVisibility::Visible;
    return Css().Visibility == TLantraVisibility::Visible;
}

namespace {

// Holds for a block-level child in normal flow. Floated, absolute and fixed boxes may stay inside
// the inline box.
bool SplitsInline(const TLantraRenderItem& C)
{
    const TLantraElement* E = C.Element();
    return E && E->IsBlockLevel() && !E->IsFloated() && E->Css().Position != posAbsolute &&
           E->Css().Position != posFixed;
}

void MoveRange(TLantraRenderItems& From, size_t Begin, size_t End, TLantraRenderItem& To)
{
    // Leaves null pointers behind in From, so the callers clear it once the ranges are moved.
    for (size_t I = Begin; I < End; ++I) To.AddChild(std::move(From[I]));
}

} // namespace

// Takes the first block out of an inline box: children a, block, b become a clone with a, the
// block, and a clone with b. Blocks further on stay in After. On success this item is left without
// children; if no block is found, it is unchanged and the result is empty.
TLantraBlockSplit TLantraRenderItem::SplitAroundBlock()
{
    for (size_t I = 0; I < FChildren.size(); ++I) {
        TLantraRenderItem& C = *FChildren[I];
        if (SplitsInline(C)) {
            TLantraBlockSplit R{Clone(), std::move(FChildren[I]), Clone()};
            MoveRange(FChildren, 0, I, *R.Before);
            MoveRange(FChildren, I + 1, FChildren.size(), *R.After);
            FChildren.clear();
            // The block belongs to neither half, so its parent link is cleared until the caller
            // puts it into the tree.
            R.Block->FParent = nullptr;
            return R;
        }
        if (C.Display() == dispInline && !C.FChildren.empty()) {
            // A block nested in inline boxes splits each of them on the way up: the halves of the
            // inner box go into the halves of this one.
            TLantraBlockSplit Inner = C.SplitAroundBlock();
            if (!Inner) continue;
            TLantraBlockSplit R{Clone(), std::move(Inner.Block), Clone()};
            R.Block->FParent = nullptr;
            MoveRange(FChildren, 0, I, *R.Before);
            R.Before->AddChild(std::move(Inner.Before));
            // The inner box's trailing part stays ahead of this box's later children.
            R.After->AddChild(std::move(Inner.After));
            MoveRange(FChildren, I + 1, FChildren.size(), *R.After);
            // The child that was split is destroyed here, already emptied; its two clones have
            // taken its place.
            FChildren.clear();
            return R;
        }
    }
    return {};
}

// Widens Size to the farthest right and bottom edges of the box and of the content it shows. X and
// Y are the origin of the parent's content, and Size does not shrink: with X 10, a margin box at
// 20 that is 100 wide reaches 130.
void TLantraRenderItem::ContentExtent(TLantraSizeF& Size, float X, float Y)
{
    const uint8_t D = Display();
    // These boxes are measured by their fragments alone, and their children are not visited.
    if (D == dispInline || D == dispTableRow) {
        std::vector<TLantraPosition> Rects;
        GetFragmentRects(Rects);
        for (const TLantraPosition& R : Rects) {
            Size.Width = std::max(Size.Width, X + R.X + R.Width);
            Size.Height = std::max(Size.Height, Y + R.Y + R.Height);
        }
        return;
    }
    if (Skip || D == dispNone) return;
    const TLantraCssProperties& C = Css();
    if (C.Position != posFixed) {
        const TLantraPosition M = MarginBox();
        Size.Width = std::max(Size.Width, X + M.X + M.Width);
        Size.Height = std::max(Size.Height, Y + M.Y + M.Height);
    }
    const auto Scrolls = [](TLantraOverflow O) { return O == TLantraOverflow::Scroll || O == TLantraOverflow::Auto; };
    if (Scrolls(C.Overflow) || Scrolls(C.OverflowX)) {
        // Scrolled content is measured from 0, 0 for the scroll view and adds nothing to the size
        // outside, which has already counted the box itself. An existing scroll view is updated,
        // not replaced.
        TLantraSizeF Local;
        for (const TLantraRenderItemPtr& Child : FChildren) Child->ContentExtent(Local, 0, 0);
        if (ScrollView)
            ScrollView->Update(Pos, Local);
        else
            ScrollView = std::make_unique<TLantraScrollView>(Pos, Local);
        return;
    }
    if (C.Overflow == TLantraOverflow::Visible && D != dispTable) {
        for (const TLantraRenderItemPtr& Child : FChildren) Child->ContentExtent(Size, X + Pos.X, Y + Pos.Y);
        return;
    }
    // Content that adds nothing to the outer size is still visited, because the visit is what
    // creates and updates the scroll views of boxes further in.
    TLantraSizeF Discarded;
    for (const TLantraRenderItemPtr& Child : FChildren) Child->ContentExtent(Discarded, 0, 0);
}

// Tells that a flex container is being measured with no fixed width; ChildConstraints then leaves
// the percentage widths and width limits of its items unresolved.
bool TLantraRenderItem::InFlexMeasure(const TLantraRenderItem* ParentItem, const TLantraContainingBlock& Cb) const
{
    return (Cb.SizeMode & SizeMeasuring) && Cb.WidthKind != KindFixed && ParentItem &&
           IsFlexDisplay(ParentItem->Display());
}

// A predefined value leaves Value and Kind as the caller set them, so the defaults stand. The kind
// records whether the length hangs on Base, which for a calc expression depends on what it
// contains.
void TLantraRenderItem::ResolveConstraintLength(const TLantraCssLength& L, float& Value, uint8_t& Kind,
                                                float Base) const
{
    if (L.IsPredefined()) return;
    if (L.GetUnits() == cssUnitsCalc) {
        Value = L.CalcValue(Base);
        Kind = L.DependsOnPercent() ? KindPercent : KindFixed;
    } else if (L.GetUnits() == cssUnitsPercentage) {
        Value = L.CalcValue(Base);
        Kind = KindPercent;
    } else {
        const TLantraDocument* Doc = FElement ? FElement->Document() : nullptr;
        Value = Doc ? Doc->ToPixels(L, Css().FontMetrics, 0) : L.CalcValue(0);
        Kind = KindFixed;
    }
}

// Turns the constraints the box was given into those of its content box. The order counts:
// available room first, then the box's own size, then its limits, and last the border-box
// corrections. The edges must be resolved already.
TLantraContainingBlock TLantraRenderItem::ChildConstraints(const TLantraContainingBlock& Cb) const
{
    TLantraContainingBlock R;
    const TLantraCssProperties& C = Css();
    const bool M = InFlexMeasure(FParent, Cb);
    R.Depth = Cb.Depth + 1;
    // Measuring holds for the whole subtree, whereas a fixed width or height concerns this box
    // alone and is not passed on.
    R.SizeMode = Cb.SizeMode & SizeMeasuring;
    R.Width = static_cast<float>(double(Cb.Width) - double(HorizontalEdges()));
    R.MaxWidth = R.Width;
    if (C.Position != posAbsolute && C.Position != posFixed)
        R.Height = static_cast<float>(double(Cb.Height) - double(VerticalEdges()));
    const bool BorderBox = C.BoxSizing == TLantraBoxSizing::BorderBox;
    if (C.Display == dispTableCell) {
        if (!C.Height.IsPredefined() && C.Height.GetUnits() != cssUnitsPercentage)
            ResolveConstraintLength(C.Height, R.Height, R.HeightKind, Cb.Height);
        const TLantraDocument* Doc = FElement ? FElement->Document() : nullptr;
        if (R.HeightKind != KindAuto && !BorderBox && Doc && Doc->Mode() == 1)
            R.Height = static_cast<float>(double(R.Height) - double(VerticalEdges()));
    } else {
        // Here the flex basis or the content decides the main size, so the style's width in a row,
        // or height in a column, is passed over and that axis starts at 0 with kind auto.
        const bool FlexBasisSet =
            FParent && IsFlexDisplay(FParent->Display()) && !C.FlexBasis.IsPredefined() && C.FlexBasis.GetValue() >= 0;
        const bool RowFlex = !FParent || IsRowDirection(FParent->Css().FlexDirection);
        const bool ContentMain = (Cb.SizeMode & SizeMainFromContent) && FParent && IsFlexDisplay(FParent->Display());
        if (Cb.SizeMode & SizeWidthFixed) {
            R.Width = Cb.Width;
            R.WidthKind = KindFixed;
        } else if ((FlexBasisSet || ContentMain) && RowFlex) {
            R.Width = 0;
            R.WidthKind = KindAuto;
        } else if (!(M && C.Width.DependsOnPercent())) {
            ResolveConstraintLength(C.Width, R.Width, R.WidthKind, Cb.Width);
        }
        if (Cb.SizeMode & SizeHeightFixed) {
            R.Height = Cb.Height;
            R.HeightKind = KindFixed;
        } else if ((FlexBasisSet || ContentMain) && !RowFlex) {
            // The height counterpart, for a container whose main axis is vertical.
            R.Height = 0;
            R.HeightKind = KindAuto;
        } else if (!(C.Height.DependsOnPercent() && Cb.HeightKind == KindAuto)) {
            ResolveConstraintLength(C.Height, R.Height, R.HeightKind, Cb.Height);
        }
        // An auto height follows from a known width: 300 at a ratio of 1.5 gives 200, which then
        // counts as fixed.
        if (C.AspectRatio > 0 && R.HeightKind == KindAuto && R.WidthKind != KindAuto && R.Width > 0) {
            R.Height = ClampLength(R.Width / C.AspectRatio);
            R.HeightKind = KindFixed;
        }
        if (C.Display == dispTable) {
            // A table's width and height are its border box; its margins lie outside them.
            if (R.WidthKind != KindAuto) R.Width = Sum3(R.Width, -Paddings.Width(), -Borders.Width());
            if (R.HeightKind != KindAuto) R.Height = Sum3(R.Height, -Paddings.Height(), -Borders.Height());
        } else if (!FElement || !FElement->Parent()) {
            // The size of the outermost box is taken to include its margins as well, so the full
            // edges come off and not just paddings and borders.
            if (R.WidthKind != KindAuto) R.Width = static_cast<float>(double(R.Width) - double(HorizontalEdges()));
            if (R.HeightKind != KindAuto) R.Height = static_cast<float>(double(R.Height) - double(VerticalEdges()));
        }
    }
    R.RenderWidth = R.Width;
    R.RenderWidthKind = R.WidthKind;
    // A size fixed by the caller stands as given, so no limits are resolved for that axis.
    if (!(Cb.SizeMode & SizeWidthFixed)) {
        if (!(M && C.MinWidth.DependsOnPercent()))
            ResolveConstraintLength(C.MinWidth, R.MinWidth, R.MinWidthKind, Cb.Width);
        if (!(M && C.MaxWidth.DependsOnPercent()))
            ResolveConstraintLength(C.MaxWidth, R.MaxWidth, R.MaxWidthKind, Cb.Width);
    }
    if (!(Cb.SizeMode & SizeHeightFixed)) {
        // A percentage limit has no base while the containing height is auto and is treated as not
        // set.
        const auto Skipped = [&](const TLantraCssLength& L) {
            return !L.IsPredefined() && L.DependsOnPercent() && Cb.HeightKind == KindAuto;
        };
        if (!Skipped(C.MinHeight)) ResolveConstraintLength(C.MinHeight, R.MinHeight, R.MinHeightKind, Cb.Height);
        if (!Skipped(C.MaxHeight)) ResolveConstraintLength(C.MaxHeight, R.MaxHeight, R.MaxHeightKind, Cb.Height);
    }
    const float PbH = static_cast<float>(double(Paddings.Width()) + double(Borders.Width()));
    const float PbV = static_cast<float>(double(Paddings.Height()) + double(Borders.Height()));
    // With border-box sizing, Width keeps the size as resolved and RenderWidth is what remains for
    // content: 200 with 30 of paddings and borders leaves 170. The limits below come down by the
    // same amounts, to apply to the content box.
    if (R.WidthKind != KindAuto) R.RenderWidth = R.Width - (BorderBox ? PbH : 0);
    if (BorderBox) {
        if (R.MinWidthKind != KindNone) R.MinWidth -= PbH;
        if (R.MaxWidthKind != KindNone) R.MaxWidth -= PbH;
        if (R.MinHeightKind != KindNone) R.MinHeight -= PbV;
        if (R.MaxHeightKind != KindNone) R.MaxHeight -= PbV;
    }
    return R;
}

namespace {

// Max first, then min (min wins); the result is the box's content size plus its edges.
float ClampSize(float A, float Base, const TLantraCssLength& Max, const TLantraCssLength& Min, float PaddingBorder,
                float Edges)
{
    if (!Max.IsPredefined() && A > Max.CalcValue(Base)) A = Max.CalcValue(Base);
    if (!Min.IsPredefined() && A < Min.CalcValue(Base)) A = Min.CalcValue(Base);
    // Paddings and borders larger than the size leave content of 0, not a negative one.
    return static_cast<float>(double(std::max(A - PaddingBorder, 0.0f)) + double(Edges));
}

} // namespace

// Takes a width in the terms of the style's box sizing and returns that of the margin box. With
// border-box sizing, 500 under a maximum of 400, with 40 of paddings and borders and edges of 60,
// gives 400 - 40 + 60 = 420.
float TLantraRenderItem::ClampWidth(float W, float Base) const
{
    const TLantraCssProperties& C = Css();
    const bool Bb = C.BoxSizing == TLantraBoxSizing::BorderBox;
    return ClampSize(W, Base, C.MaxWidth, C.MinWidth, Bb ? Paddings.Width() + Borders.Width() : 0, HorizontalEdges());
}

// Works like ClampWidth; Base is the height that percentage limits refer to.
float TLantraRenderItem::ClampHeight(float H, float Base) const
{
    const TLantraCssProperties& C = Css();
    const bool Bb = C.BoxSizing == TLantraBoxSizing::BorderBox;
    return ClampSize(H, Base, C.MaxHeight, C.MinHeight, Bb ? Paddings.Height() + Borders.Height() : 0, VerticalEdges());
}

} // namespace lantra
