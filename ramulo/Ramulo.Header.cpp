// Columns, their collection and the header.

#include "Ramulo.Header.h"

#include "Lantra.Bitmap.h"

#include <algorithm>
#include <cmath>

namespace ramulo {

// --- column -----------------------------------------------------------------------------------

TRamuloColumn::TRamuloColumn(TRamuloColumns& Collection) : FCollection(Collection)
{
    TRamuloBaseTree& t = Collection.Tree();
    FMargin = t.Scale96ToFont(4);
    FSpacing = t.Scale96ToFont(3);
    // Both widths start equal, so RestoreLastWidth has a usable value before the first resize.
    FWidth = FLastWidth = Collection.DefaultWidth();
}

// The place in the collection, not the display position. It is found by a linear search on the
// object's address, so it stays right after other columns are deleted, at a cost that grows with
// the number of columns.
TColumnIndex TRamuloColumn::Index() const
{
    for (TColumnIndex i = 0; i < FCollection.Count(); ++i)
        if (&FCollection[i] == this) return i;
    return InvalidColumn;
}

// Leads to TRamuloColumns::Update, which recomputes positions, refits the auto-size column and
// repaints.
void TRamuloColumn::Changed()
{
    FCollection.Update(this);
}

void TRamuloColumn::SetText(const std::string& Value)
{
    if (Value == FText) return;
    FText = Value;
    Changed();
}

// Sets the width within the limits and lets the tree know. Under hoAutoResize the auto-size column
// does not take Value, because FitAutoSizeColumn below gives it the room the others leave.
void TRamuloColumn::SetWidth(int32_t Value)
{
    TRamuloHeader& h = FCollection.Header();
    // A header rescale may go below the minimum width, so the limits are skipped then. The inner
    // max keeps the clamp's upper bound from falling below its lower one.
    if (!h.Rescaling()) Value = std::clamp(Value, FMinWidth, std::max(FMinWidth, FMaxWidth));
    if (Value == FWidth) return;
    FLastWidth = FWidth;
    // DistributeWidth uses FBonusPixel to remember who got the last spare pixel, so its own calls
    // must not clear it; other width changes do.
    if (!h.Distributing()) FBonusPixel = false;
    const bool AutoResize = h.Options().Has(hoAutoResize);
    if (!AutoResize || Index() != FCollection.AutoSizeColumn()) {
        FWidth = Value;
        FCollection.RecomputePositions(false);
    }
    TRamuloBaseTree& t = FCollection.Tree();
    // While loading or within an update block the width is stored without refitting or
    // notification.
    if (t.Loading || FCollection.FUpdateCount > 0) return;
    if (AutoResize) FCollection.FitAutoSizeColumn(false);
    t.ColumnResized(Index());
}

void TRamuloColumn::SetMinWidth(int32_t Value)
{
    // Kept between 0 and the maximum, so the minimum cannot pass it. Setting the current width
    // again then applies the new limit: a 50 pixel column with a new minimum of 80 grows to 80.
    FMinWidth = std::min(std::max(Value, 0), FMaxWidth);
    SetWidth(FWidth);
}

void TRamuloColumn::SetMaxWidth(int32_t Value)
{
    // The mirror of SetMinWidth: a maximum below the minimum is raised to it, and a column that is
    // now too wide shrinks.
    FMaxWidth = std::max(Value, FMinWidth);
    SetWidth(FWidth);
}

void TRamuloColumn::SetPosition(TColumnPosition Value)
{
    // While loading, the other columns may not exist yet, so the position is just noted.
    // ApplyStoredPositions builds the order from these values later.
    if (FCollection.Tree().Loading) {
        FPosition = Value;
        return;
    }
    const TColumnPosition Last = static_cast<TColumnPosition>(FCollection.Count() - 1);
    if (Value > Last) Value = Last;
    if (Value == FPosition) return;
    // The erase below needs an entry for this column in the order.
    FCollection.SyncOrderLength();
    auto& Order = FCollection.FPositionOrder;
    const TColumnIndex Me = Index();
    // Erasing before inserting makes Value the final position. Moving column 0 from position 0 to
    // 2 turns 0,1,2,3 into 1,2,0,3.
    Order.erase(Order.begin() + FPosition);
    Order.insert(Order.begin() + Value, Me);
    FPosition = Value;
    Changed();
    // Fixed columns stay together at the left.
    const TColumnPosition Neighbour = Fixed() && FPosition > 0 ? FPosition - 1 : FPosition + 1;
    // The moved column takes over its neighbour's fixed state. A fixed column looks to its left,
    // or to its right at position 0, and others look to their right. So a scrolling column dropped
    // before a fixed one becomes fixed, and a fixed one moved behind a scrolling one starts to
    // scroll.
    if (Neighbour < Order.size()) SetFixed(FCollection[Order[Neighbour]].Fixed());
}

void TRamuloColumn::SetOptions(TRamuloColumnOptions Value)
{
    if (Value == FOptions) return;
    const TRamuloColumnOptions Added = Value - FOptions;
    const bool VisibleChanged = Value.Has(coVisible) != FOptions.Has(coVisible);
    FOptions = Value;
    // The fraction left from an earlier use of springing must not leak into the new one.
    if (Added.Has(coAutoSpring)) FSpringRest = 0;
    Changed();
    TRamuloBaseTree& t = FCollection.Tree();
    if (!t.Loading && VisibleChanged && t.UpdateCount() == 0) {
        if (FCollection.Header().Options().Has(hoAutoResize)) FCollection.FitAutoSizeColumn(false);
        t.UpdateHorizontalScrollBar(false);
    }
}

void TRamuloColumn::SetVisible(bool Value)
{
    auto o = FOptions;
    if (Value)
        o.Include(coVisible);
    else
        o.Exclude(coVisible);
    SetOptions(o);
}

void TRamuloColumn::SetFixed(bool Value)
{
    auto o = FOptions;
    if (Value)
        o.Include(coFixed);
    else
        o.Exclude(coFixed);
    SetOptions(o);
}

// FLeft is the unscrolled edge. A scrolling column at 180 with an offset of 30 is at 150 on
// screen, while a visible fixed column stays at FLeft.
int32_t TRamuloColumn::ScrolledLeft() const
{
    if (Visible() && Fixed()) return FLeft;
    return FLeft - FCollection.Tree().EffectiveOffsetX();
}

// Goes through SetWidth, which stores the replaced width in turn. With width 120 and last width
// 80, one call gives 80 and a second call gives 120 again, as long as both are within the limits
// and the column is not the auto-size one.
void TRamuloColumn::RestoreLastWidth()
{
    FCollection.SetColumnWidth(Index(), FLastWidth);
}

// Compares the same properties that Assign copies. Values that follow from layout or use, such as
// FLeft and FLastWidth, do not count.
bool TRamuloColumn::Equals(const TRamuloColumn& o) const
{
    return FText == o.FText && FGroupText == o.FGroupText && FWidth == o.FWidth && FMinWidth == o.FMinWidth &&
           FMaxWidth == o.FMaxWidth && FMargin == o.FMargin && FSpacing == o.FSpacing && FPosition == o.FPosition &&
           FOptions == o.FOptions && Alignment == o.Alignment;
}

void TRamuloColumn::Assign(const TRamuloColumn& Source)
{
    // The old options are kept so that the SetOptions call below compares the source's options
    // with the real previous ones.
    const auto Saved = FOptions;
    FOptions = {};
    FMargin = Source.FMargin;
    FMaxWidth = Source.FMaxWidth;
    FMinWidth = Source.FMinWidth;
    FPosition = Source.FPosition;
    FSpacing = Source.FSpacing;
    FText = Source.FText;
    FGroupText = Source.FGroupText;
    FWidth = Source.FWidth;
    Alignment = Source.Alignment;
    FOptions = Saved;
    SetOptions(Source.FOptions);
    // SetOptions returns early when the options are equal, and the other copied fields would then
    // go unnoticed without this call.
    Changed();
}

// --- collection -------------------------------------------------------------------------------

TRamuloColumns::TRamuloColumns(TRamuloHeader& Header) : FHeader(Header)
{
    FDefaultWidth = Header.Tree().Scale96ToFont(50);
}

TRamuloColumns::~TRamuloColumns()
{
    FClearing = true;
    FItems.clear();
}

TRamuloBaseTree& TRamuloColumns::Tree() const
{
    return FHeader.Tree();
}

TRamuloColumn& TRamuloColumns::Add()
{
    FItems.push_back(std::make_unique<TRamuloColumn>(*this));
    TRamuloColumn& c = *FItems.back();
    // A new column starts last. Update then appends its index to the order through
    // SyncOrderLength.
    c.FPosition = static_cast<TColumnPosition>(FItems.size() - 1);
    Update(nullptr);
    return c;
}

// Removes a column and renumbers the indexes kept elsewhere. Indexes above the deleted one move
// down by one, and stored references to the deleted column become NoColumn or, for the main
// column, fall back to another column.
void TRamuloColumns::Delete(TColumnIndex Index)
{
    if (!IsValidColumn(Index)) return;
    TRamuloBaseTree& t = Tree();
    if (!FClearing) {
        // The entry goes first, then the higher indexes close the gap: deleting column 0 from the
        // order 2,0,1 leaves 2,1 and then 1,0.
        std::erase(FPositionOrder, Index);
        for (TColumnIndex& e : FPositionOrder)
            if (e > Index) --e;
        // For example, a sort column of 3 becomes 2 when column 1 is deleted, and NoColumn when
        // column 3 itself goes.
        auto Adjust = [Index](TColumnIndex& v) {
            if (v == Index)
                v = NoColumn;
            else if (v > Index)
                --v;
        };
        Adjust(HoverColumn);
        Adjust(PressedColumn);
        Adjust(TrackedColumn);
        Adjust(ClickedColumn);
        Adjust(FHeader.FAutoSizeIndex);
        Adjust(FHeader.FSortColumn);
        // Count() still includes the column being deleted here, so a value above 1 means that
        // another one remains.
        if (FHeader.FMainColumn == Index)
            FHeader.FMainColumn = Count() > 1 ? (Index == 0 ? 0 : 0) : NoColumn;
        else if (FHeader.FMainColumn > Index)
            --FHeader.FMainColumn;
        if (!t.Loading && t.FFocusedColumn == Index) t.FFocusedColumn = NoColumn;
    }
    FItems.erase(FItems.begin() + Index);
    // The order already holds the new indexes, so this loop must run after the erase to reach the
    // right items.
    for (TColumnPosition p = 0; p < FPositionOrder.size(); ++p)
        FItems[static_cast<size_t>(FPositionOrder[p])]->FPosition = p;
    Update(nullptr);
}

// Resets the remembered indexes before the items go, so that none of them refers to a removed
// column. It does not call Update; Assign gets that from its update block.
void TRamuloColumns::Clear()
{
    FClearing = true;
    HoverColumn = PressedColumn = ClickedColumn = TrackedColumn = DraggedColumn = DropTargetColumn = NoColumn;
    FHeader.FAutoSizeIndex = FHeader.FMainColumn = FHeader.FSortColumn = NoColumn;
    if (!Tree().Loading) Tree().FFocusedColumn = NoColumn;
    FItems.clear();
    FPositionOrder.clear();
    FClearing = false;
}

void TRamuloColumns::SyncOrderLength()
{
    const size_t Count = FItems.size();
    if (FPositionOrder.size() < Count) {
        // New columns join the order at the end: 1,0 with four items becomes 1,0,2,3.
        for (size_t i = FPositionOrder.size(); i < Count; ++i) FPositionOrder.push_back(static_cast<TColumnIndex>(i));
    } else if (FPositionOrder.size() > Count) {
        FPositionOrder.resize(Count);
        for (bool Again = true; Again;) {
            Again = false;
            for (TColumnIndex& e : FPositionOrder)
                if (e >= static_cast<TColumnIndex>(Count)) {
                    --e;
                    Again = true;
                }
        }
    }
}

// Rebuilds FPosition and FLeft from FPositionOrder, which is the authority on display order. Force
// gets past an update block, but not past FPositionsNeedFix, because the order is not valid until
// the stored positions have been applied.
void TRamuloColumns::RecomputePositions(bool Force)
{
    if (FPositionsNeedFix || (FUpdateCount > 0 && !Force)) return;
    int32_t Left = 0;
    for (TColumnPosition p = 0; p < FPositionOrder.size(); ++p) {
        TRamuloColumn& c = *FItems[static_cast<size_t>(FPositionOrder[p])];
        c.FPosition = p;
        c.FLeft = Left;
        // A hidden column gets a left edge but takes no room. With widths 50, 30 (hidden) and 40,
        // the edges are 0, 50 and 50.
        if (c.Visible()) Left += c.FWidth;
    }
    Tree().UpdateHorizontalRange();
}

// The common path after a change to a column or to the collection. The order must match the number
// of items before positions are computed, and positions must be right before fitting and scroll
// bars.
void TRamuloColumns::Update(TRamuloColumn*)
{
    TRamuloBaseTree& t = Tree();
    if (t.IsDestroying()) return;
    SyncOrderLength();
    // While loading, positions are just marked as pending until ApplyStoredPositions settles them.
    if (t.Loading)
        FPositionsNeedFix = true;
    else
        RecomputePositions(false);
    // The first column added becomes the main column, so a collection with columns has one.
    if (Count() > 0 && FHeader.FMainColumn < 0) FHeader.FMainColumn = 0;
    if (t.Loading) return;
    if (FHeader.Options().Has(hoAutoResize)) FitAutoSizeColumn(false);
    t.UpdateHorizontalScrollBar(false);
    t.Repaint();
    if (OnItemsChanged) OnItemsChanged();
}

void TRamuloColumns::EndUpdate()
{
    // Blocks nest, and the outermost end runs one Update for all that was held back. A surplus
    // call is ignored because the count does not go below 0.
    if (FUpdateCount > 0 && --FUpdateCount == 0) Update(nullptr);
}

// Turns the positions stored in the columns into the display order. Columns 0, 1 and 2 with
// positions 2, 0 and 1 give the order 1,2,0. Positions beyond the last slot are passed over.
void TRamuloColumns::ApplyStoredPositions()
{
    SyncOrderLength();
    for (auto& c : FItems)
        if (c->FPosition < FPositionOrder.size()) FPositionOrder[c->FPosition] = c->Index();
    // Must be cleared first, since RecomputePositions returns at once while it is set.
    FPositionsNeedFix = false;
    RecomputePositions(true);
}

// Replaces any arrangement made so far: four columns end up as 3,2,1,0, or as 0,1,2,3 for left to
// right.
void TRamuloColumns::MirrorOrder(bool RightToLeft)
{
    SyncOrderLength();
    const size_t n = FPositionOrder.size();
    for (size_t i = 0; i < n; ++i) FPositionOrder[i] = static_cast<TColumnIndex>(RightToLeft ? n - 1 - i : i);
    RecomputePositions(true);
}

void TRamuloColumns::SetColumnWidth(TColumnIndex Column, int32_t Width)
{
    if (IsValidColumn(Column)) (*this)[Column].SetWidth(Width);
}

TColumnIndex TRamuloColumns::ColumnAtPosition(TColumnPosition P) const
{
    return P < FPositionOrder.size() ? FPositionOrder[P] : NoColumn;
}

// Goes by display order, so the result can differ from the lowest index. With ConsiderAllowFocus,
// columns without coAllowFocus are passed over too.
TColumnIndex TRamuloColumns::FirstVisibleColumn(bool ConsiderAllowFocus) const
{
    for (TColumnIndex i : FPositionOrder) {
        const TRamuloColumn& c = *FItems[static_cast<size_t>(i)];
        if (c.Visible() && (!ConsiderAllowFocus || c.Options().Has(coAllowFocus))) return i;
    }
    return InvalidColumn;
}

TColumnIndex TRamuloColumns::LastVisibleColumn(bool ConsiderAllowFocus) const
{
    for (auto It = FPositionOrder.rbegin(); It != FPositionOrder.rend(); ++It) {
        const TRamuloColumn& c = *FItems[static_cast<size_t>(*It)];
        if (c.Visible() && (!ConsiderAllowFocus || c.Options().Has(coAllowFocus))) return *It;
    }
    return InvalidColumn;
}

// The next column in display order, hidden ones included; NextVisibleColumn builds on it to skip
// those.
TColumnIndex TRamuloColumns::NextColumn(TColumnIndex C) const
{
    if (!IsValidColumn(C)) return InvalidColumn;
    const TColumnPosition p = (*this)[C].Position() + 1;
    return p < FPositionOrder.size() ? FPositionOrder[p] : InvalidColumn;
}

TColumnIndex TRamuloColumns::PreviousColumn(TColumnIndex C) const
{
    if (!IsValidColumn(C)) return InvalidColumn;
    const TColumnPosition p = (*this)[C].Position();
    return p > 0 ? FPositionOrder[p - 1] : InvalidColumn;
}

TColumnIndex TRamuloColumns::NextVisibleColumn(TColumnIndex C, bool ConsiderAllowFocus) const
{
    // Relies on InvalidColumn being negative, both to end this loop and for callers that loop on
    // the result. C itself is not a candidate.
    for (C = NextColumn(C); C >= 0; C = NextColumn(C)) {
        const TRamuloColumn& c = (*this)[C];
        if (c.Visible() && (!ConsiderAllowFocus || c.Options().Has(coAllowFocus))) return C;
    }
    return InvalidColumn;
}

TColumnIndex TRamuloColumns::PreviousVisibleColumn(TColumnIndex C, bool ConsiderAllowFocus) const
{
    for (C = PreviousColumn(C); C >= 0; C = PreviousColumn(C)) {
        const TRamuloColumn& c = (*this)[C];
        if (c.Visible() && (!ConsiderAllowFocus || c.Options().Has(coAllowFocus))) return C;
    }
    return InvalidColumn;
}

int32_t TRamuloColumns::TotalWidth() const
{
    int32_t w = 0;
    for (const auto& c : FItems)
        if (c->Visible()) w += c->Width();
    return w;
}

// Callers use this sum as the x edge between fixed and scrolling columns, which holds while the
// fixed ones are together at the left.
int32_t TRamuloColumns::VisibleFixedWidth() const
{
    int32_t w = 0;
    for (const auto& c : FItems)
        if (c->Visible() && c->Fixed()) w += c->Width();
    return w;
}

int32_t TRamuloColumns::ScrollStep() const
{
    // The mean width of the visible scrolling columns, halves to even; 16 without any.
    int64_t Sum = 0, Count = 0;
    for (const auto& c : FItems)
        if (c->Visible() && !c->Fixed()) {
            Sum += c->Width();
            ++Count;
        }
    if (Count == 0) return 16;
    // In the default rounding mode, widths 50 and 51 give 50.5 and thus 50, while 51 and 52 give
    // 51.5 and thus 52.
    return static_cast<int32_t>(std::nearbyint(static_cast<double>(Sum) / static_cast<double>(Count)));
}

// Finds the column that takes up the spare width. An index out of range means the last column by
// index, and a hidden column is replaced by the last visible one in display order.
TColumnIndex TRamuloColumns::AutoSizeColumn() const
{
    TColumnIndex a = FHeader.AutoSizeIndex();
    if (a < 0 || a >= Count()) a = Count() - 1;
    // Until the order covers all columns, LastVisibleColumn cannot be relied on, so visibility is
    // not checked.
    if (FPositionOrder.size() < FItems.size()) return a;
    if (a >= 0 && !(*this)[a].Visible()) return LastVisibleColumn(false) >= 0 ? LastVisibleColumn(false) : NoColumn;
    return a;
}

// Gives the auto-size column the client width that the other visible columns leave. If the
// configured column is hidden, another one stretches in its place, and its own width is kept in
// FSubstituteWidth until that role ends.
void TRamuloColumns::FitAutoSizeColumn(bool Force)
{
    if (FItems.empty()) return;
    const TColumnIndex a = AutoSizeColumn();
    TColumnIndex Configured = FHeader.AutoSizeIndex();
    if (Configured < 0 || Configured >= Count()) Configured = Count() - 1;
    if (a != FSubstituteAutoSizeColumn) {
        // The former substitute gets its own width back before the room is measured, or its
        // stretched width would count against the new column.
        if (IsValidColumn(FSubstituteAutoSizeColumn)) {
            (*this)[FSubstituteAutoSizeColumn].FWidth = FSubstituteWidth;
            RecomputePositions(true);
        }
        FSubstituteAutoSizeColumn = NoColumn;
        if (a >= 0 && a != Configured) {
            FSubstituteAutoSizeColumn = a;
            FSubstituteWidth = (*this)[a].Width();
        }
    }
    if (a < 0) return;
    TRamuloBaseTree& t = Tree();
    // With a client width of 400 and other columns of 100 and 150, 150 is left. The column's
    // limits still apply, so the total can differ from the client width.
    int32_t Available = t.ClientWidthOf();
    for (TColumnIndex i = 0; i < Count(); ++i)
        if (i != a && (*this)[i].Visible()) Available -= (*this)[i].Width();
    TRamuloColumn& c = (*this)[a];
    const int32_t NewWidth = std::clamp(Available, c.MinWidth(), std::max(c.MinWidth(), c.MaxWidth()));
    if (Force || NewWidth != c.Width()) {
        // Written to the field directly: SetWidth would not store a width for the auto-size column
        // and would call back into this method.
        c.FWidth = NewWidth;
        RecomputePositions(true);
        t.ColumnResized(a);
    }
}

// Shares a change in header width among the visible columns with coAutoSpring, in whole pixels.
// Fractions wait in FSpringRest: growing by 10 over four columns gives 2.5 each, so every one gets
// 2 and keeps 0.5, and the next 10 gives 3.
void TRamuloColumns::SpringColumns(int32_t NewHeaderWidth)
{
    const int32_t W0 = FHeader.FLastHeaderWidth;
    // Stored even when springing is off, so a later change is measured from the width last seen. A
    // previous width of 0 means there is nothing to compare with yet.
    FHeader.FLastHeaderWidth = NewHeaderWidth;
    if (!FHeader.Options().Has(hoAutoSpring) || W0 == 0) return;
    const float Difference = static_cast<float>(NewHeaderWidth - W0);
    if (Difference == 0) return;
    int Springs = 0;
    for (const auto& c : FItems)
        if (c->Visible() && c->Options().Has(coAutoSpring)) ++Springs;
    if (Springs == 0) return;
    float Left = std::fabs(Difference);
    const float Share = Left / static_cast<float>(Springs);
    for (auto& c : FItems) {
        if (!(c->Visible() && c->Options().Has(coAutoSpring))) continue;
        const float Amount = c->FSpringRest + Share;
        float Whole = 0;
        if (Amount >= 1) {
            Whole = std::trunc(Amount);
            const int32_t Step = static_cast<int32_t>(Whole);
            c->SetWidth(c->Width() + (Difference > 0 ? Step : -Step));
        }
        c->FSpringRest = Amount - Whole;
        Left -= Share;
        if (Left < 0) break;
    }
}

// Spreads ChangeBy over the columns from RangeStart to RangeEnd, by index, that have all the given
// options. It works on copies of widths and limits, sets the widths at the end and returns the
// signed change. Asked for -30 with 20 pixels of room, it returns -20, unless a header rescale may
// lower the limits.
int32_t TRamuloColumns::DistributeWidth(int32_t ChangeBy, TColumnIndex RangeStart, TColumnIndex RangeEnd,
                                        TRamuloColumnOptions Options)
{
    if (ChangeBy == 0 || !IsValidColumn(RangeStart) || !IsValidColumn(RangeEnd) || RangeStart > RangeEnd) return 0;
    const bool Growing = ChangeBy > 0;
    int64_t Remaining = Growing ? ChangeBy : -static_cast<int64_t>(ChangeBy);
    const size_t n = static_cast<size_t>(RangeEnd - RangeStart + 1);
    std::vector<int32_t> w(n), Limit(n);
    auto Col = [&](size_t i) -> TRamuloColumn& { return (*this)[RangeStart + static_cast<TColumnIndex>(i)]; };
    for (size_t i = 0; i < n; ++i) {
        w[i] = Col(i).Width();
        Limit[i] = Growing ? Col(i).MaxWidth() : Col(i).MinWidth();
    }
    auto HasOptions = [&](size_t i) { return Col(i).Options().Contains(Options); };
    // A column drops out as soon as it reaches its limit, so later rounds share among the rest.
    auto Eligible = [&](size_t i) { return HasOptions(i) && (Growing ? w[i] < Limit[i] : w[i] > Limit[i]); };
    while (Remaining > 0) {
        uint32_t Count = 0;
        int64_t Capacity = 0;
        for (size_t i = 0; i < n; ++i)
            if (Eligible(i)) {
                ++Count;
                Capacity += Growing ? Limit[i] - w[i] : w[i] - Limit[i];
            }
        // When a rescale must shrink further than the minimum widths allow, the limit of the
        // widest column is lowered by a tenth and the room counted again: 100 becomes 90, then 81.
        // These are local limits, MinWidth stays unchanged, and SetWidth accepts the result
        // because it skips its clamp while rescaling.
        if (std::llabs(ChangeBy) > Capacity && FHeader.Rescaling() && !Growing) {
            size_t Largest = n;
            for (size_t i = 0; i < n; ++i)
                if (HasOptions(i) && Limit[i] > 10 && (Largest == n || w[i] > w[Largest])) Largest = i;
            if (Largest != n) {
                Limit[Largest] -= Limit[Largest] / 10;
                continue;
            }
        }
        if (Count == 0) break;
        // Capped by the room there is, so the loop can end when every column is at its limit.
        Remaining = std::min(Remaining, Capacity);
        // With 10 pixels for three columns, Share is 3 and Rest is 1.
        const int64_t Share = Remaining / Count;
        int64_t Rest = Remaining % Count;
        if (Share > 0) {
            for (size_t i = 0; i < n; ++i) {
                if (!Eligible(i)) continue;
                const int64_t Room = Growing ? Limit[i] - w[i] : w[i] - Limit[i];
                // What a nearly full column cannot take stays in Remaining for the next round.
                const int64_t d = std::min(Share, Room);
                w[i] += static_cast<int32_t>(Growing ? d : -d);
                Remaining -= d;
            }
        }
        // Leftover pixels go one at a time to columns that did not get the last one.
        while (Rest > 0 && Remaining > 0) {
            bool Applied = false;
            for (size_t k = 0; k < n && Rest > 0; ++k) {
                // Spare pixels are added from the start of the range and taken away from its end.
                const size_t i = Growing ? k : n - 1 - k;
                // FBonusPixel alternates the spare pixel between calls. With the flags clear,
                // growing by 1 gives it to the first eligible column, and growing by 1 again gives
                // it to the second.
                if (!Eligible(i) || Col(i).FBonusPixel == Growing) continue;
                w[i] += Growing ? 1 : -1;
                Col(i).FBonusPixel = Growing;
                --Rest;
                --Remaining;
                Applied = true;
            }
            // Flipping the flags lets the columns just passed over take the remaining pixels on
            // the next pass.
            if (Rest > 0) {
                for (size_t i = 0; i < n; ++i)
                    if (HasOptions(i)) Col(i).FBonusPixel = !Col(i).FBonusPixel;
                bool Any = false;
                for (size_t i = 0; i < n; ++i)
                    if (Eligible(i)) Any = true;
                if (!Any || (!Applied && Count == 0)) break;
            }
        }
    }
    int32_t Applied = 0;
    // While this is set, SetWidth keeps the bonus flags and ColumnResized does not raise
    // OnColumnResize.
    FHeader.FDistributing = true;
    for (size_t i = 0; i < n; ++i) {
        if (!HasOptions(i)) continue;
        Applied += w[i] - Col(i).Width();
        Col(i).SetWidth(w[i]);
    }
    FHeader.FDistributing = false;
    return Applied;
}

TColumnIndex TRamuloColumns::ColumnAtPoint(TPoint P, bool Relative) const
{
    const TRamuloBaseTree& t = Tree();
    const bool GroupBands = FHeader.Options().Has(hoGroupView);
    // The upper half of a grouped header belongs to the bands, so a point there hits no column.
    if (GroupBands && P.Y >= 0 && P.Y < FHeader.Height() / 2) return InvalidColumn;
    if (P.X < 0 || P.Y < 0 || P.Y > t.Height + FHeader.Height()) return InvalidColumn;
    int32_t l, r;
    return ColumnAndBoundsAtX(P.X, l, r, Relative);
}

// Walks the visible columns in display order, adding up widths until X is passed. Left and Right
// are set only when a column is found.
TColumnIndex TRamuloColumns::ColumnAndBoundsAtX(int32_t X, int32_t& Left, int32_t& Right, bool Relative) const
{
    const TRamuloBaseTree& t = Tree();
    int32_t Edge = 0;
    // Beyond the fixed columns the whole walk starts shifted by the scroll offset. With one fixed
    // column of 100, an offset of 30 and a next column of 80, X 140 finds that column at 70 to
    // 150; its left part lies under the fixed one.
    if (Relative && X >= VisibleFixedWidth()) Edge = -t.EffectiveOffsetX();
    for (TColumnIndex i : FPositionOrder) {
        const TRamuloColumn& c = *FItems[static_cast<size_t>(i)];
        if (!c.Visible()) continue;
        const int32_t Start = Edge;
        Edge += c.Width();
        if (X < Edge) {
            Left = Start;
            Right = Edge;
            return i;
        }
    }
    return InvalidColumn;
}

bool TRamuloColumns::Equals(const TRamuloColumns& Other) const
{
    if (Count() != Other.Count() || FPositionOrder != Other.FPositionOrder) return false;
    for (TColumnIndex i = 0; i < Count(); ++i)
        if (!(*this)[i].Equals(Other[i])) return false;
    return true;
}

// Rebuilds the columns as copies of Source's. Source must be a different collection, because Clear
// empties this one first.
void TRamuloColumns::Assign(const TRamuloColumns& Source)
{
    BeginUpdate();
    Clear();
    for (TColumnIndex i = 0; i < Source.Count(); ++i) Add().Assign(Source[i]);
    // Each Add appended its column in index order, so the real order is copied afterwards. The
    // forced recompute then brings FPosition and FLeft in line while the update block is still
    // open.
    FPositionOrder = Source.FPositionOrder;
    FPositionsNeedFix = false;
    RecomputePositions(true);
    EndUpdate();
}

// --- header -----------------------------------------------------------------------------------

TRamuloHeader::TRamuloHeader(TRamuloBaseTree& Tree) : FTree(Tree)
{
    FHeight = FDefaultHeight = Tree.Scale96ToFont(25);
    FMinHeight = Tree.Scale96ToFont(10);
    InitColumns();
}

TRamuloHeader::~TRamuloHeader()
{
    // Clear reads and writes members of the tree, so the tree must still be alive when its header
    // goes.
    FColumns->Clear();
}

bool TRamuloHeader::AllowFocus(TColumnIndex C) const
{
    return FColumns->IsValidColumn(C) && (*FColumns)[C].Options().Has(coAllowFocus);
}

void TRamuloHeader::SetOptions(TRamuloHeaderOptions Value)
{
    if (Value == FOptions) return;
    const bool AutoResizeChanged = Value.Has(hoAutoResize) != FOptions.Has(hoAutoResize);
    const bool GroupChanged = Value.Has(hoGroupView) != FOptions.Has(hoGroupView);
    FOptions = Value;
    if (GroupChanged) {
        // A height set by hand is doubled or halved, 25 to 50 and back. Otherwise it is derived
        // again, and EffectiveDefaultHeight does the doubling itself.
        if (FHeightSet)
            ApplyHeight(Value.Has(hoGroupView) ? FHeight * 2 : FHeight / 2);
        else
            ApplyHeight(EffectiveDefaultHeight());
    }
    if (AutoResizeChanged) {
        FColumns->FitAutoSizeColumn(false);
        FTree.UpdateHorizontalScrollBar(false);
        if (Value.Has(hoAutoResize)) FTree.Repaint();
    }
}

// The height used while none has been set by hand. Compact and expanded density replace
// FDefaultHeight, group view doubles the result, and the limits come last.
int32_t TRamuloHeader::EffectiveDefaultHeight() const
{
    int32_t h = FDefaultHeight;
    if (FTree.Density() == vdCompact)
        h = FTree.Scale96ToFont(18);
    else if (FTree.Density() == vdExpanded)
        h = FTree.Scale96ToFont(30);
    if (FOptions.Has(hoGroupView)) h *= 2;
    return std::clamp(h, FMinHeight, std::max(FMinHeight, FMaxHeight));
}

// Applies the fixed limits first and then the percentage limits, which win where they conflict. A
// percentage of 0 means no such limit.
void TRamuloHeader::ApplyHeight(int32_t V)
{
    V = std::clamp(V, FMinHeight, std::max(FMinHeight, FMaxHeight));
    // Without a window there is no client size to take percentages of, so the height is stored and
    // FNeedRescale marks the rest as pending.
    if (!FTree.HandleAllocated()) {
        FHeight = V;
        FNeedRescale = true;
        return;
    }
    // The percentages are of the client height with the header.
    const TRamuloFixedAreaConstraints& Fc = FFixedAreaConstraints;
    const int32_t Whole = FTree.ClientHeightOf() + FHeight;
    // With 400 pixels in all and a maximum of 10 percent, RelMax is 40, so a requested 60 becomes
    // 40.
    const int32_t RelMax = Whole * Fc.MaxHeightPercent() / 100, RelMin = Whole * Fc.MinHeightPercent() / 100;
    // A relative maximum below FMinHeight pulls the lower bound down with it: 8 against a minimum
    // of 10 gives 8.
    const int32_t EffMin = Fc.MaxHeightPercent() ? std::min(RelMax, FMinHeight) : FMinHeight;
    const int32_t EffMax = Fc.MinHeightPercent() ? std::max(RelMin, FMaxHeight) : FMaxHeight;
    V = std::min(std::max(V, EffMin), EffMax);
    if (Fc.MinHeightPercent()) V = std::max(V, RelMin);
    if (Fc.MaxHeightPercent()) V = std::min(V, RelMax);
    if (V == FHeight) return;
    FHeight = V;
    // During a rescale RescaleHeader calls RecalculateHeader itself after this returns.
    if (!FTree.Loading && !FRescaling) RecalculateHeader();
    FTree.UpdateScrollBars(true);
    FTree.Repaint();
    if (TTreeWindow* w = FTree.Window()) w->UpdateWindow();
}

// Computes the header's rectangle from the window's frame. A width of 300 with frame thickness 2
// and border 1 gives 1 to 295. A hidden header keeps the width but has no height.
void TRamuloHeader::RecalculateHeader()
{
    TTreeWindow* w = FTree.Window();
    if (!w) return;
    const TTreeWindow::TFrame f = w->Frame();
    TRect r{0, 0, f.Width, f.Height};
    r.Right -= 2 * f.FrameThickness;
    r = {r.Left + f.BorderWidth, r.Top + f.BorderWidth, r.Right - f.BorderWidth, r.Bottom - f.BorderWidth};
    if (FOptions.Has(hoVisible)) {
        // A window narrower than its own borders would give a reversed rectangle, so an empty one
        // is used.
        if (r.Left > r.Right)
            r = {};
        else
            r.Bottom = r.Top + FHeight;
    } else {
        r.Bottom = r.Top;
    }
    FWindowHeaderRect = r;
}

void TRamuloHeader::RescaleHeader()
{
    if (FTree.Loading || FTree.IsDestroying() || !FTree.HandleAllocated()) return;
    // While set, columns may go below their minimum width and ApplyHeight leaves the rectangle to
    // this method.
    FRescaling = true;
    ApplyHeight(FHeightSet ? FHeight : EffectiveDefaultHeight());
    RecalculateHeader();
    const TRamuloFixedAreaConstraints& Fc = FFixedAreaConstraints;
    if (Fc.MinHeightPercent() || Fc.MaxHeightPercent()) {
        TRamuloColumns& Cols = *FColumns;
        for (TColumnIndex i = 0; i < Cols.Count(); ++i) {
            TRamuloColumn& c = Cols[i];
            // An earlier rescale may have squeezed fixed columns below their minimum; they are
            // brought back up before the new share is worked out.
            if (c.Visible() && c.Fixed() && c.Width() < c.MinWidth()) c.SetWidthDirect(c.MinWidth());
        }
        const int32_t FixedWidth = Cols.VisibleFixedWidth();
        const int32_t Cw = FTree.ClientWidthOf();
        // With a client width of 400 and a maximum of 50 percent, the fixed columns may take 200.
        // If they add up to 260, DistributeWidth is asked for -60.
        const int32_t MinFixed = Cw * Fc.MinWidthPercent() / 100, MaxFixed = Cw * Fc.MaxWidthPercent() / 100;
        if (Fc.MaxWidthPercent() && FixedWidth > MaxFixed)
            Cols.DistributeWidth(MaxFixed - FixedWidth, 0, Cols.Count() - 1, {coVisible, coFixed});
        else if (Fc.MinWidthPercent() && FixedWidth < MinFixed)
            Cols.DistributeWidth(MinFixed - FixedWidth, 0, Cols.Count() - 1, {coVisible, coFixed});
        Cols.RecomputePositions(false);
    }
    FRescaling = false;
    FNeedRescale = false;
}

void TRamuloHeader::ScaleBy(double XFactor, double YFactor)
{
    const auto Scaled = [](int32_t V, double F) { return static_cast<int32_t>(std::nearbyint(V * F)); };
    // A height still equal to the built-in value at the current font scale is left alone, since
    // Scale96ToFont already covers it. The same goes for the minimum height below.
    if (FDefaultHeight != FTree.Scale96ToFont(25)) FDefaultHeight = Scaled(FDefaultHeight, YFactor);
    if (FMinHeight != FTree.Scale96ToFont(10)) FMinHeight = Scaled(FMinHeight, YFactor);
    ApplyHeight(FHeightSet ? Scaled(FHeight, YFactor) : EffectiveDefaultHeight());
    for (TColumnIndex i = 0; i < FColumns->Count(); ++i) {
        TRamuloColumn& c = (*FColumns)[i];
        c.SetWidth(Scaled(c.Width(), XFactor));
    }
}

// --- fixed-area constraints -------------------------------------------------------------------

void TRamuloFixedAreaConstraints::SetMax(uint8_t& Max, uint8_t& Min, uint8_t Value)
{
    // Capped at 100, and a smaller maximum pulls the minimum down: with a minimum of 30, setting
    // 20 makes both 20. A maximum of 0 means none and leaves the minimum alone.
    Max = std::min<uint8_t>(Value, 100);
    if (Max != 0 && Max < Min) Min = Max;
}

void TRamuloFixedAreaConstraints::SetMin(uint8_t& Min, uint8_t& Max, uint8_t Value)
{
    // Here the value being set wins as well: with a maximum of 20, a minimum of 30 raises the
    // maximum to 30. A maximum of 0 stays 0.
    Min = std::min<uint8_t>(Value, 100);
    if (Max != 0 && Min > Max) Max = Min;
}

void TRamuloFixedAreaConstraints::SetMaxHeightPercent(uint8_t V)
{
    SetMax(FMaxHeightPercent, FMinHeightPercent, V);
    Change();
}
void TRamuloFixedAreaConstraints::SetMaxWidthPercent(uint8_t V)
{
    SetMax(FMaxWidthPercent, FMinWidthPercent, V);
    Change();
}
void TRamuloFixedAreaConstraints::SetMinHeightPercent(uint8_t V)
{
    SetMin(FMinHeightPercent, FMaxHeightPercent, V);
    Change();
}
void TRamuloFixedAreaConstraints::SetMinWidthPercent(uint8_t V)
{
    SetMin(FMinWidthPercent, FMaxWidthPercent, V);
    Change();
}

void TRamuloFixedAreaConstraints::Assign(const TRamuloFixedAreaConstraints& Source)
{
    // All four are copied before a single Change, so no rescale runs on a half-copied set.
    FMaxHeightPercent = Source.FMaxHeightPercent;
    FMaxWidthPercent = Source.FMaxWidthPercent;
    FMinHeightPercent = Source.FMinHeightPercent;
    FMinWidthPercent = Source.FMinWidthPercent;
    Change();
}

void TRamuloFixedAreaConstraints::Change()
{
    // Without a window the rescale is put off through FNeedRescale.
    if (FHeader.Tree().HandleAllocated())
        FHeader.RescaleHeader();
    else
        FHeader.FNeedRescale = true;
}

void TRamuloHeader::SetHeight(int32_t Value)
{
    // From here on the height counts as set by hand, and density or default height no longer
    // change it.
    FHeightSet = true;
    ApplyHeight(Value);
}
void TRamuloHeader::SetDefaultHeight(int32_t Value)
{
    FDefaultHeight = std::clamp(Value, FMinHeight, std::max(FMinHeight, FMaxHeight));
    // A height set by hand is kept; just the default is updated.
    if (!FHeightSet) ApplyHeight(EffectiveDefaultHeight());
}
void TRamuloHeader::SetMinHeight(int32_t Value)
{
    // Kept between 0 and the maximum height; applying the height again then enforces the new
    // limit.
    FMinHeight = std::min(std::max(Value, 0), FMaxHeight);
    ApplyHeight(FHeightSet ? FHeight : EffectiveDefaultHeight());
}
void TRamuloHeader::SetMaxHeight(int32_t Value)
{
    FMaxHeight = std::max(Value, FMinHeight);
    ApplyHeight(FHeightSet ? FHeight : EffectiveDefaultHeight());
}

void TRamuloHeader::SetMainColumn(TColumnIndex Value)
{
    if (FColumns->Count() == 0) {
        FMainColumn = NoColumn;
        return;
    }
    const TColumnIndex Old = FMainColumn;
    // With three columns, 7 becomes 2 and a negative value becomes 0. NoColumn is kept for a
    // header without columns.
    FMainColumn = std::clamp(Value, 0, FColumns->Count() - 1);
    if (Old != FMainColumn) FTree.MainColumnChanged();
}

void TRamuloHeader::SetAutoSizeIndex(TColumnIndex Value)
{
    if (Value == FAutoSizeIndex) return;
    // Stored unchecked; AutoSizeColumn deals with an index out of range when it is used.
    FAutoSizeIndex = Value;
    if (FOptions.Has(hoAutoResize)) FColumns->FitAutoSizeColumn(false);
}

void TRamuloHeader::SetSortColumn(TColumnIndex Value)
{
    if (Value == FSortColumn) return;
    FSortColumn = Value;
    // Sorts at once if either option asks for it. During an update block the new column is stored
    // and this call starts no sort.
    if (FTree.UpdateCount() == 0 &&
        (FTree.TreeOptions().AutoOptions().Has(toAutoSort) || FOptions.Has(hoHeaderClickAutoSort)))
        FTree.SortTree(FSortColumn, FSortDirection, true);
}

void TRamuloHeader::SetSortDirection(TSortDirection Value)
{
    if (Value == FSortDirection) return;
    FSortDirection = Value;
    if (FTree.UpdateCount() == 0 &&
        (FTree.TreeOptions().AutoOptions().Has(toAutoSort) || FOptions.Has(hoHeaderClickAutoSort)))
        FTree.SortTree(FSortColumn, FSortDirection, true);
}

void TRamuloHeader::ChangeScale(int32_t M, int32_t D)
{
    // Unlike ScaleBy, this scales the default height whatever its value. With M 120 and D 96, a
    // width of 100 becomes 125.
    FDefaultHeight = MulDivRound(FDefaultHeight, M, D);
    ApplyHeight(FHeightSet ? MulDivRound(FHeight, M, D) : EffectiveDefaultHeight());
    for (TColumnIndex i = 0; i < FColumns->Count(); ++i) {
        TRamuloColumn& c = (*FColumns)[i];
        c.SetWidth(MulDivRound(c.Width(), M, D));
    }
}

bool TRamuloHeader::DoBeforeAutoFitColumn(TColumnIndex Column, TRamuloAutoFitType& Type)
{
    // Without a handler the column may be fitted.
    bool Allowed = true;
    if (OnBeforeAutoFitColumn) OnBeforeAutoFitColumn(*this, Column, Type, Allowed);
    return Allowed;
}

void TRamuloHeader::DoAfterAutoFitColumn(TColumnIndex Column)
{
    if (OnAfterAutoFitColumn) OnAfterAutoFitColumn(*this, Column);
}

bool TRamuloHeader::DoColumnWidthDblClickResize(TColumnIndex Column, TPoint P, TShiftState Shift)
{
    bool Allowed = true;
    if (OnColumnWidthDblClickResize) OnColumnWidthDblClickResize(*this, Column, Shift, P, Allowed);
    return Allowed;
}

// Fits columns by display position, not by index. A negative start or end stands for the first or
// last position, and an end past the last is cut back to it.
void TRamuloHeader::AutoFitColumns(TRamuloAutoFitType Type, TColumnIndex RangeStart, TColumnIndex RangeEnd)
{
    const TColumnIndex Last = FColumns->Count() - 1;
    if (RangeStart < 0) RangeStart = 0;
    if (RangeEnd < 0 || RangeEnd > Last) RangeEnd = Last;
    if (RangeEnd < RangeStart) return;
    FTree.BeginOperation(okAutoFitColumns);
    try {
        if (OnBeforeAutoFitColumns) OnBeforeAutoFitColumns(*this, Type);
        for (TColumnIndex p = RangeStart; p <= RangeEnd; ++p) {
            const TColumnIndex i = FColumns->ColumnAtPosition(static_cast<TColumnPosition>(p));
            if (!FColumns->IsValidColumn(i)) continue;
            TRamuloColumn& c = (*FColumns)[i];
            if (!c.Options().Has(coResizable) || !c.Options().Has(coVisible)) continue;
            // After a cancel the loop runs on without resizing, so the remaining columns keep
            // their widths.
            if (!DoBeforeAutoFitColumn(i, Type) || FTree.OperationCanceled()) continue;
            const bool Smart = Type == smaAllColumns || (Type == smaUseColumnOption && c.Options().Has(coSmartResize));
            // The measured width still goes through the column's limits in SetWidth.
            c.SetWidth(FTree.GetMaxColumnWidth(i, Smart));
            DoAfterAutoFitColumn(i);
        }
        if (OnAfterAutoFitColumns) OnAfterAutoFitColumns(*this);
    } catch (...) {
        // The operation must be ended on this path too, or the tree would stay in it after an
        // exception from a handler.
        FTree.EndOperation(okAutoFitColumns);
        throw;
    }
    FTree.EndOperation(okAutoFitColumns);
}

void TRamuloHeader::RestoreColumnWidths()
{
    const std::vector<TColumnIndex>& Order = FColumns->PositionOrder();
    // Goes from the last position to the first. p-- in the condition lets the unsigned counter
    // stop at 0 without wrapping.
    for (size_t p = Order.size(); p-- > 0;) {
        if (!FColumns->IsValidColumn(Order[p])) continue;
        TRamuloColumn& c = (*FColumns)[Order[p]];
        if (c.Options().Has(coResizable) && c.Options().Has(coVisible)) c.RestoreLastWidth();
    }
}

// In client coordinates. A hidden header has no height, so InHeader is false for every point.
TRect TRamuloHeader::HeaderRect() const
{
    TRect r{0, 0, FTree.ClientWidthOf(), 0};
    if (FOptions.Has(hoVisible)) r.Bottom = FHeight;
    return r;
}

bool TRamuloHeader::InHeader(TPoint P) const
{
    const TRect r = HeaderRect();
    return P.X >= r.Left && P.X < r.Right && P.Y >= r.Top && P.Y < r.Bottom;
}

bool TRamuloHeader::InHeightSplitterArea(TPoint P) const
{
    if (!FOptions.Has(hoVisible)) return false;
    const TRect r = HeaderRect();
    // Two pixels either side of the lower edge: with a height of 25 the zone runs from y 23 to 27.
    // Its upper part overlaps InHeader.
    return P.X >= r.Left && P.X < r.Right && P.Y >= r.Bottom - 2 && P.Y <= r.Bottom + 2;
}

void TRamuloHeader::Assign(const TRamuloHeader& Source)
{
    if (&Source == this) return;
    SetAutoSizeIndex(Source.FAutoSizeIndex);
    Background = Source.Background;
    // The columns come before the main column, because SetMainColumn clamps to the number of
    // columns present.
    FColumns->Assign(*Source.FColumns);
    Font = Source.Font;
    FontColor = Source.FontColor;
    FFixedAreaConstraints.Assign(Source.FFixedAreaConstraints);
    Images = Source.Images;
    SetMainColumn(Source.FMainColumn);
    SetOptions(Source.FOptions);
    ParentFont = Source.ParentFont;
    PopupMenu = Source.PopupMenu;
    SetSortColumn(Source.FSortColumn);
    SetSortDirection(Source.FSortDirection);
    Style = Source.Style;
    ImagesWidth = Source.ImagesWidth;
    // The limits are written directly, since the setters would check them one by one against the
    // old ones. ApplyHeight then also replaces the height SetOptions may have doubled or halved.
    FMinHeight = Source.FMinHeight;
    FMaxHeight = Source.FMaxHeight;
    FDefaultHeight = Source.FDefaultHeight;
    FHeightSet = Source.FHeightSet;
    ApplyHeight(FHeightSet ? Source.FHeight : EffectiveDefaultHeight());
    RescaleHeader();
}

// --- the tree's side --------------------------------------------------------------------------

void TRamuloBaseTree::ColumnResized(TColumnIndex Column)
{
    if (Loading || !FWindow) return;
    // The height of a multiline node depends on column width, so it has to be measured again.
    for (PRamuloNode n = GetFirstNoInit(); n; n = GetNextNoInit(n))
        if (n->States.Has(vsMultiline)) n->States.Exclude(vsHeightMeasured);
    UpdateHorizontalScrollBar(true);
    if (Column >= 0) {
        TRect r{0, 0, ClientWidthOf(), FWindow->ClientHeight()};
        // Everything from the resized column to the right has moved, so that much is repainted.
        // With toAutoSpanColumns the whole width is, because cells further left can change as
        // well.
        if (!FOptions->AutoOptions().Has(toAutoSpanColumns) && FHeader->Columns().IsValidColumn(Column))
            r.Left = FHeader->Columns()[Column].ScrolledLeft();
        FWindow->InvalidateRect(r);
    }
    // DistributeWidth resizes several columns in one go and does not report them one by one.
    if (!FHeader->Distributing() && OnColumnResize) OnColumnResize(*this, Column);
}

} // namespace ramulo
