// The header's share of the mouse: resizing a column by its border (a 7-pixel zone), changing the
// header height by its lower edge, moving a column by its caption, and clicks with the sort cycle.

#include "Ramulo.Header.h"

#include <algorithm>
#include <cstdlib>

namespace ramulo {

// Turns mouse, focus and escape messages into header actions through one state machine kept in
// FMouseState. HandleMouse is the entry: a left press arms height tracking, width tracking or a
// column drag, TrackMouseMove advances that state on each move, and the release ends in DropColumn
// or HandleClick. Between messages the columns object remembers which column is pressed, tracked,
// dragged or targeted. The splitter tests write TrackedColumn and FTrackStart as a side effect, so
// they must not run while a width is being tracked. Several steps can be vetoed by event handlers.
void TRamuloHeader::RepaintHeader()
{
    if (FTree.HandleAllocated() && FOptions.Has(hoVisible)) FTree.Window()->InvalidateRect(HeaderRect());
}

// The options give the first answer and the handler, if set, has the last word. It is asked even
// when the options say no, and also for an invalid column, which the short-circuit keeps from
// being indexed.
bool TRamuloHeader::CanSplitterResize(TPoint P, TColumnIndex Column)
{
    bool Allowed = FColumns->IsValidColumn(Column) && (*FColumns)[Column].Options().Has(coResizable) &&
                   (*FColumns)[Column].Options().Has(coVisible);
    if (OnCanSplitterResizeColumn) OnCanSplitterResizeColumn(*this, P, Column, Allowed);
    return Allowed;
}

bool TRamuloHeader::DoCanSplitterResizeHeader(TPoint P)
{
    bool Allowed = FOptions.Has(hoHeightResize);
    if (OnCanSplitterResizeHeader) OnCanSplitterResizeHeader(*this, P, Allowed);
    return Allowed;
}

// TrackPoint is the caller's FTrackStart itself, so a change made to it shifts the base of every
// later width in this drag. P is a copy and affects nothing outside.
bool TRamuloHeader::DoColumnWidthTracking(TColumnIndex Column, TShiftState Shift, TPoint& TrackPoint, TPoint P)
{
    bool Allowed = true;
    if (OnColumnWidthTracking) OnColumnWidthTracking(*this, Column, Shift, TrackPoint, P, Allowed);
    return Allowed;
}

bool TRamuloHeader::DoHeightTracking(TPoint& P, TShiftState Shift)
{
    bool Allowed = true;
    if (OnHeaderHeightTracking) OnHeaderHeightTracking(*this, P, Shift, Allowed);
    return Allowed;
}

bool TRamuloHeader::DoHeightDblClickResize(TPoint& P, TShiftState Shift)
{
    bool Allowed = true;
    if (OnHeaderHeightDblClickResize) OnHeaderHeightDblClickResize(*this, P, Shift, Allowed);
    return Allowed;
}

// Finds the visible column whose border lies under P by summing widths along the position order.
// On success it leaves the column in TrackedColumn and the column's opposite, unmoving edge in
// FTrackStart; on failure TrackedColumn is NoColumn.
bool TRamuloHeader::FindColumnSplitter(TPoint P)
{
    TRamuloColumns& Cols = *FColumns;
    Cols.TrackedColumn = NoColumn;
    if (!UseColumns()) return false;
    const int32_t Fixed = Cols.VisibleFixedWidth();
    const int32_t Off = FTree.EffectiveOffsetX();
    const auto& Order = Cols.PositionOrder();
    const bool Resizable = FOptions.Has(hoColumnResize);
    // Called only after the zone test has passed, so the resize event is raised for borders near
    // the pointer and not for every column on every move.
    auto CanResize = [&](TColumnIndex C) { return Resizable && CanSplitterResize(P, C); };
    if (!FTree.UseRightToLeftAlignment()) {
        int32_t Edge = std::max(FTree.RangeX(), Cols.TotalWidth()) - Off;
        // Walks from the last column back, with Edge as the right border of the current one. Where
        // the zones of two narrow columns overlap, the later column is therefore tried first.
        for (auto It = Order.rbegin(); It != Order.rend(); ++It) {
            const TRamuloColumn& c = Cols[*It];
            if (!c.Visible()) continue;
            int32_t e = Edge;
            // Edge has the scroll offset taken off, but fixed columns do not scroll, so it is
            // added back for them.
            if (c.Fixed()) e += Off;
            // The zone is e - 2 to e + 4: a border at 250 is caught from 248 to 254. A scrolling
            // column also needs P.X beyond the fixed width, or a border scrolled underneath the
            // fixed columns could be grabbed through them.
            const bool InZone = e - 3 < P.X && P.X < e + 5 && (c.Fixed() || P.X > Fixed);
            if (InZone && CanResize(*It)) {
                Cols.TrackedColumn = *It;
                // Stores the left edge, so the new width is simply P.X minus this. With the border
                // at 250 and a width of 100 the start is 150, and moving to 260 gives 110.
                FTrackStart = {e - c.Width(), P.Y};
                return true;
            }
            Edge -= c.Width();
        }
        return false;
    }
    const int32_t Client = FTree.ClientWidthOf();
    // Right to left, Edge is the left border of each column. Content narrower than the client area
    // is pushed to the right: client 500, range 400 and no scrolling start the walk at 100.
    int32_t Edge = -Off + (FTree.RangeX() < Client ? Client - FTree.RangeX() : 0);
    for (TColumnIndex i : Order) {
        const TRamuloColumn& c = Cols[i];
        if (!c.Visible()) continue;
        int32_t e = Edge;
        if (c.Fixed()) e += Off;
        // Mirror image of the other direction: e - 4 to e + 2, again 7 pixels, with the right edge
        // kept as the start point.
        const bool InZone = e - 5 < P.X && P.X < e + 3 && (c.Fixed() || P.X > Fixed);
        if (InZone && CanResize(i)) {
            Cols.TrackedColumn = i;
            FTrackStart = {e + c.Width(), P.Y};
            return true;
        }
        Edge += c.Width();
    }
    return false;
}

// Refreshes TrackedColumn and FTrackStart on the way. TrackedColumn may stay set even when the
// answer is false, so callers must go by the result.
bool TRamuloHeader::ColumnSplitterHit(TPoint P)
{
    if (!FOptions.Has(hoColumnResize) || !FindColumnSplitter(P)) return false;
    if (InHeader(P)) return true;
    // Below the header only the edge between the fixed and the scrolling columns can be grabbed.
    TRamuloColumns& Cols = *FColumns;
    const TColumnIndex t = Cols.TrackedColumn;
    const TColumnIndex Next = Cols.NextVisibleColumn(t);
    return Cols[t].Fixed() && Next >= 0 && !Cols[Next].Fixed() && P.Y <= FTree.RangeY();
}

// Ends width or height tracking when it is cancelled. The size reached so far stays, since nothing
// here restores the old one. The events must come before the reset because they depend on
// FMouseState.
void TRamuloHeader::EndMouseStates()
{
    TRamuloColumns& Cols = *FColumns;
    if (FMouseState == hmsColumnTracking && OnAfterColumnWidthTracking)
        OnAfterColumnWidthTracking(*this, Cols.TrackedColumn);
    if (FMouseState == hmsHeightTracking && OnAfterHeaderHeightTracking) OnAfterHeaderHeightTracking(*this);
    FMouseState = hmsNone;
    Cursor = hcDefault;
    ReleaseCapture = true;
}

// Force accepts a click without a matching press, as right, middle and double clicks need.
// Otherwise the pointer must be released over the column that was pressed.
void TRamuloHeader::HandleClick(TPoint P, TRamuloBaseTree::TMouseButton Button, bool Force, bool DblClick,
                                TShiftState Shift)
{
    TRamuloColumns& Cols = *FColumns;
    const TColumnIndex Column = Cols.ColumnAtPoint(P, true);
    THeaderHitInfo Hit;
    Hit.X = P.X;
    Hit.Y = P.Y;
    Hit.Button = Button;
    Hit.Shift = Shift;
    Hit.Double = DblClick;
    if (Column >= 0 && Cols[Column].Options().Has(coAllowClick) && (Force || Column == Cols.PressedColumn)) {
        TRamuloColumn& c = Cols[Column];
        Cols.ClickedColumn = Column;
        Hit.Column = Column;
        Hit.HitPositions.Include(hhiOnColumn);
        const TRect& r = c.ImageRect;
        if (c.HasImage && P.X >= r.Left && P.X < r.Right && P.Y >= r.Top && P.Y < r.Bottom) {
            Hit.HitPositions.Include(hhiOnIcon);
            if (c.CheckBox) {
                // Only the left button advances the check state, but the hit reports the checkbox
                // for every button.
                if (Button == TRamuloBaseTree::mbLeft)
                    c.CheckState = TRamuloBaseTree::DetermineNextCheckState(c.CheckType, c.CheckState);
                Hit.HitPositions.Include(hhiOnCheckbox);
            }
        }
    } else {
        Cols.ClickedColumn = NoColumn;
        Hit.HitPositions.Include(hhiNoWhere);
    }
    // A click on the checkbox does not sort. Sorting is done before OnHeaderClick is raised, so a
    // handler already sees the new sort column and direction.
    if (FOptions.Has(hoHeaderClickAutoSort) && Button == TRamuloBaseTree::mbLeft && !DblClick &&
        !Hit.HitPositions.Has(hhiOnCheckbox) && Hit.Column >= 0) {
        // A new column starts with its own default direction. A further click on the same column
        // flips it: descending becomes ascending, anything else becomes descending.
        if (FSortColumn != Hit.Column) {
            SetSortColumn(Hit.Column);
            SetSortDirection(Cols[Hit.Column].DefaultSortDirection);
        } else {
            SetSortDirection(FSortDirection == sdDescending ? sdAscending : sdDescending);
        }
    }
    if (DblClick) {
        if (OnHeaderDblClick) OnHeaderDblClick(*this, Hit);
    } else if (OnHeaderClick) {
        OnHeaderClick(*this, Hit);
    }
    if (!Hit.HitPositions.Has(hhiNoWhere)) RepaintHeader();
}

// The result tells whether the move was used up. A pending track state only turns active on the
// first move; sizes change from the next one, and a press released without moving never reaches
// the tracking state.
bool TRamuloHeader::TrackMouseMove(TPoint P, TShiftState Shift)
{
    TRamuloColumns& Cols = *FColumns;
    switch (FMouseState) {
    case hmsColumnTrackPending:
        FMouseState = hmsColumnTracking;
        return true;
    case hmsHeightTrackPending:
        FMouseState = hmsHeightTracking;
        return true;
    case hmsColumnTracking: {
        const TColumnIndex t = Cols.TrackedColumn;
        if (t < 0 || !DoColumnWidthTracking(t, Shift, FTrackStart, P)) return true;
        const bool Rtl = FTree.UseRightToLeftAlignment();
        const int32_t Width = Rtl ? FTrackStart.X - P.X : P.X - FTrackStart.X;
        const TColumnIndex n = Rtl ? Cols.PreviousVisibleColumn(t) : Cols.NextVisibleColumn(t);
        TRamuloColumn& c = Cols[t];
        // When the auto-size column is dragged within its limits, its visible neighbour takes the
        // difference instead. With widths 100 and 80 and a new width of 110, the neighbour is set
        // to 80 + 100 - 110 = 70.
        if (FOptions.Has(hoAutoResize) && t == Cols.AutoSizeColumn() && n >= 0 && Cols[n].Options().Has(coResizable) &&
            c.MinWidth() < Width && Width < c.MaxWidth())
            Cols[n].SetWidth(Cols[n].Width() + c.Width() - Width);
        else
            c.SetWidth(Width);
        RepaintHeader();
        return true;
    }
    case hmsHeightTracking: {
        // The handler gets the distance from the present lower edge and may alter it. With height
        // 20 and P.Y 27, Relative.Y is 7 and the height becomes 27, but never less than
        // FMinHeight.
        TPoint Relative{P.X, P.Y - FHeight};
        if (!DoHeightTracking(Relative, Shift)) return true;
        SetHeight(std::max(FMinHeight, FHeight + Relative.Y));
        FHeightSet = true;
        return true;
    }
    case hmsDragPending:
        // A drag starts only when the pointer is more than DragThreshold away on one axis, so a
        // slightly shaky click still counts as a click.
        if (!FOptions.Has(hoDrag) ||
            (std::abs(P.X - FDragStart.X) <= DragThreshold && std::abs(P.Y - FDragStart.Y) <= DragThreshold))
            return false;
        if (OnHeaderDragging) {
            bool Allowed = true;
            OnHeaderDragging(*this, Cols.PressedColumn, Allowed);
            // The state stays pending after a refusal, so the handler is asked again on the next
            // move beyond the threshold.
            if (!Allowed) return false;
        }
        // Clearing PressedColumn keeps the button release from being handled as a click as well.
        Cols.PressedColumn = Cols.HoverColumn = NoColumn;
        Cols.DropTargetColumn = NoColumn;
        // Looks up the press point, as the pointer has already moved and may be over another
        // column.
        Cols.DraggedColumn = Cols.ColumnAtPoint(FDragStart, true);
        Cursor = hcDrag;
        FMouseState = hmsDragging;
        RepaintHeader();
        return true;
    case hmsDragging: {
        const TPoint q{P.X, P.Y + FHeight};
        const TColumnIndex Target = Cols.ColumnAtPoint(q, true);
        // InvalidColumn keeps the last drop target, while other negative results clear it below.
        bool Changed = Target != InvalidColumn && Target != Cols.DropTargetColumn;
        if (Target >= 0) {
            int32_t l, r;
            Cols.ColumnAndBoundsAtX(q.X, l, r, true);
            // The half under the pointer decides the side. For bounds 100 to 180 the middle is
            // 140: 139 drops before the target, 140 after it.
            const bool LeftHalf = q.X < (l + r) / 2;
            if (LeftHalf != DropBefore) {
                DropBefore = LeftHalf;
                Changed = true;
            }
        }
        if (Changed) {
            Cols.DropTargetColumn = Target >= 0 ? Target : NoColumn;
            RepaintHeader();
        }
        return true;
    }
    case hmsNone:
        break;
    }
    return false;
}

void TRamuloHeader::DropColumn(TPoint P)
{
    TRamuloColumns& Cols = *FColumns;
    Cursor = hcDefault;
    const TColumnIndex Target = Cols.DropTargetColumn, Dragged = Cols.DraggedColumn;
    const bool Inside = P.X >= 0 && P.Y >= 0 && P.X < FTree.ClientWidthOf() &&
                        P.Y < (FTree.HandleAllocated() ? FTree.Window()->ClientHeight() : FTree.Height);
    if (Target >= 0 && Dragged >= 0 && Target != Dragged && Inside) {
        const TColumnPosition Old = Cols[Dragged].Position();
        const TColumnPosition p = Cols[Target].Position();
        // Taking out a column that stood left of the target moves the target down by one. In A B C
        // D, dropping A before C gives position 1 (B A C D) and after C gives 2; dropping D before
        // B gives 1 and after B gives 2.
        const bool WasLeft = Old < p;
        TColumnPosition To;
        if (DropBefore)
            To = WasLeft ? (p > 0 ? p - 1 : 0) : p;
        else
            To = WasLeft ? p : p + 1;
        Cols[Dragged].SetPosition(To);
        if (OnHeaderDragged) OnHeaderDragged(*this, Dragged, Old);
    } else if (Dragged >= 0 && OnHeaderDraggedOut) {
        OnHeaderDraggedOut(*this, Dragged, P);
    }
    Cols.DropTargetColumn = NoColumn;
    Cols.DraggedColumn = NoColumn;
    RepaintHeader();
}

bool TRamuloHeader::HandleMouse(THeaderMessage Message, TPoint P, TShiftState Shift)
{
    TRamuloColumns& Cols = *FColumns;
    const bool OverHeader = InHeader(P);
    // Both flags are requests that belong to this one message, so they are cleared before anything
    // can set them.
    ReleaseCapture = Capture = false;
    switch (Message) {
    case hmKillFocus:
    case hmEscape:
        if (FMouseState == hmsDragging || FMouseState == hmsDragPending) {
            FMouseState = hmsNone;
            Cursor = hcDefault;
            ReleaseCapture = true;
            Cols.DropTargetColumn = Cols.DraggedColumn = NoColumn;
            RepaintHeader();
            return true;
        }
        if (FMouseState != hmsNone) {
            EndMouseStates();
            return true;
        }
        return false;
    case hmMouseMove: {
        const bool Handled = TrackMouseMove(P, Shift);
        if (OverHeader) {
            if (OnHeaderMouseMove) OnHeaderMouseMove(*this, Shift, P.X, P.Y);
            const TColumnIndex Hover = Cols.ColumnAtPoint(P, true);
            const TColumnIndex h = Hover >= 0 ? Hover : NoColumn;
            // Also repaints while a column is held and the pointer is over a different one, even
            // if the hover column has not changed.
            if (h != Cols.HoverColumn || (Cols.PressedColumn >= 0 && Cols.PressedColumn != h)) {
                Cols.HoverColumn = h;
                RepaintHeader();
            }
        } else if (Cols.HoverColumn >= 0 || Cols.PressedColumn >= 0) {
            // Leaving the header drops the press, so coming back and releasing does not count as a
            // click.
            Cols.HoverColumn = Cols.ClickedColumn = Cols.PressedColumn = NoColumn;
            PressOnCheckBox = false;
            RepaintHeader();
        }
        // Must come before the splitter tests: ColumnSplitterHit would overwrite TrackedColumn and
        // FTrackStart in the middle of a drag.
        if (FMouseState != hmsNone) return true;
        if (InHeightSplitterArea(P) && DoCanSplitterResizeHeader(P))
            Cursor = hcVSplit;
        else if (ColumnSplitterHit(P))
            Cursor = hcHSplit;
        else
            Cursor = hcDefault;
        if (OnGetHeaderCursor) OnGetHeaderCursor(*this, Cursor);
        return Handled || Cursor != hcDefault;
    }
    case hmLButtonDown: {
        FDragStart = P;
        // The lower edge is tested before the column borders, in the same order as for the cursor,
        // so the press does what the cursor announced.
        const bool HSplit = InHeightSplitterArea(P) && DoCanSplitterResizeHeader(P);
        const bool CSplit = !HSplit && ColumnSplitterHit(P);
        if (HSplit || CSplit) {
            Cols.HoverColumn = NoColumn;
            if (HSplit && OnBeforeHeaderHeightTracking) OnBeforeHeaderHeightTracking(*this, Shift);
            if (!HSplit && OnBeforeColumnWidthTracking) OnBeforeColumnWidthTracking(*this, Cols.TrackedColumn, Shift);
            FMouseState = HSplit ? hmsHeightTrackPending : hmsColumnTrackPending;
            Capture = true;
            if (OverHeader && OnHeaderMouseDown) OnHeaderMouseDown(*this, TRamuloBaseTree::mbLeft, Shift, P.X, P.Y);
            return true;
        }
        if (!OverHeader) return false;
        const TColumnIndex c = Cols.ColumnAtPoint(P, true);
        Cols.PressedColumn = c >= 0 ? c : NoColumn;
        PressOnCheckBox = false;
        if (c >= 0) {
            const TRect& r = Cols[c].ImageRect;
            PressOnCheckBox = Cols[c].CheckBox && Cols[c].HasImage && P.X >= r.Left && P.X < r.Right && P.Y >= r.Top &&
                              P.Y < r.Bottom;
            RepaintHeader();
            if (FOptions.Has(hoDrag) && Cols[c].Options().Has(coDraggable)) {
                FMouseState = hmsDragPending;
                Capture = true;
            }
        }
        if (OnHeaderMouseDown) OnHeaderMouseDown(*this, TRamuloBaseTree::mbLeft, Shift, P.X, P.Y);
        return true;
    }
    case hmLButtonUp: {
        const THeaderMouseState State = FMouseState;
        bool Handled = false;
        if (State != hmsNone) {
            ReleaseCapture = true;
            if (State == hmsDragging) DropColumn(P);
            Handled = true;
        }
        // PressedColumn is still set after a drag that never passed the threshold, so such a press
        // ends as a normal click.
        if (Cols.PressedColumn >= 0) HandleClick(P, TRamuloBaseTree::mbLeft, false, false, Shift);
        if (State != hmsNone && OnHeaderMouseUp) OnHeaderMouseUp(*this, TRamuloBaseTree::mbLeft, Shift, P.X, P.Y);
        if (State == hmsColumnTracking && OnAfterColumnWidthTracking)
            OnAfterColumnWidthTracking(*this, Cols.TrackedColumn);
        if (State == hmsHeightTracking && OnAfterHeaderHeightTracking) OnAfterHeaderHeightTracking(*this);
        // Cleared only now because the width event above still passes TrackedColumn.
        Cols.TrackedColumn = NoColumn;
        if (Cols.PressedColumn >= 0) RepaintHeader();
        Cols.PressedColumn = NoColumn;
        PressOnCheckBox = false;
        FMouseState = hmsNone;
        if (Cursor != hcDefault && !OverHeader) Cursor = hcDefault;
        return Handled || OverHeader;
    }
    case hmLButtonDblClk:
    case hmRButtonDblClk:
    case hmMButtonDblClk: {
        if (!OverHeader && !(Message == hmLButtonDblClk && ColumnSplitterHit(P))) return false;
        if (FOptions.Has(hoHeightDblClickResize) && InHeightSplitterArea(P) && FDefaultHeight > 0) {
            TPoint q = P;
            // The default height is tested again because the handler may have changed it. Changes
            // to the point stay in the copy q.
            if (DoHeightDblClickResize(q, Shift) && FDefaultHeight > 0) {
                SetHeight(FDefaultHeight);
                FHeightSet = true;
            }
            return true;
        }
        if (Message == hmLButtonDblClk) {
            // The hit test has to come first, as it sets the TrackedColumn used below.
            if (ColumnSplitterHit(P) && FOptions.Has(hoDblClickResize) && Cols.TrackedColumn >= 0) {
                const TColumnIndex t = Cols.TrackedColumn;
                // Both bounds are the column's position, not its index, so just this one column is
                // fitted.
                if (DoColumnWidthDblClickResize(t, P, Shift))
                    AutoFitColumns(smaUseColumnOption, static_cast<TColumnIndex>(Cols[t].Position()),
                                   static_cast<TColumnIndex>(Cols[t].Position()));
            }
            return true;
        }
        HandleClick(P, Message == hmRButtonDblClk ? TRamuloBaseTree::mbRight : TRamuloBaseTree::mbMiddle, true, true,
                    Shift);
        return true;
    }
    case hmRButtonUp:
    case hmMButtonUp:
        if (!OverHeader) return false;
        HandleClick(P, Message == hmRButtonUp ? TRamuloBaseTree::mbRight : TRamuloBaseTree::mbMiddle, true, false,
                    Shift);
        if (OnHeaderMouseUp)
            OnHeaderMouseUp(*this, Message == hmRButtonUp ? TRamuloBaseTree::mbRight : TRamuloBaseTree::mbMiddle, Shift,
                            P.X, P.Y);
        Cols.PressedColumn = Cols.TrackedColumn = NoColumn;
        PressOnCheckBox = false;
        // The click is handled before the menu opens. A right click counts as consumed only if a
        // menu was shown, a middle click never does.
        return Message == hmRButtonUp && PopupMenuShown(P);
    case hmMouseLeave:
        // Has to be tested before HoverColumn is cleared. FMouseState is left alone, so a running
        // drag survives the pointer leaving.
        if (Cols.HoverColumn >= 0) RepaintHeader();
        Cols.HoverColumn = Cols.ClickedColumn = Cols.PressedColumn = NoColumn;
        return false;
    case hmRButtonDown:
    case hmMButtonDown:
        if (OverHeader && OnHeaderMouseDown)
            OnHeaderMouseDown(*this, Message == hmRButtonDown ? TRamuloBaseTree::mbRight : TRamuloBaseTree::mbMiddle,
                              Shift, P.X, P.Y);
        return false;
    }
    return false;
}

platform::TPopupMenu* TRamuloHeader::DoGetPopupMenu(TColumnIndex Column, TPoint P)
{
    platform::TPopupMenu* Menu = nullptr;
    bool AskParent = false;
    if (FTree.OnGetPopupMenu) FTree.OnGetPopupMenu(FTree, nullptr, Column, P, AskParent, Menu);
    return Menu;
}

bool TRamuloHeader::PopupMenuShown(TPoint P)
{
    // The header's own PopupMenu wins; the tree's event is asked only when none is assigned.
    platform::TPopupMenu* Menu = PopupMenu ? PopupMenu : DoGetPopupMenu(FColumns->ColumnAtPoint(P, true), P);
    TTreeWindow* w = FTree.Window();
    if (!Menu || !w) return false;
    w->StopTimer(4);
    FColumns->HoverColumn = NoColumn;
    FTree.DoStateChange({}, {tsScrolling, tsScrollPending});
    w->PopupMenuAt(Menu, P);
    FTree.DoStateChange({}, {tsDrawSelPending, tsDrawSelecting});
    ReleaseCapture = true;
    return true;
}

} // namespace ramulo
