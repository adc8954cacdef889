// The header's share of the mouse: resizing a column by its border (a 7-pixel zone), changing the
// header height by its lower edge, moving a column by its caption, and clicks with the sort cycle.

#include "Ramulo.Header.h"

#include <algorithm>
#include <cstdlib>

namespace ramulo {

void TRamuloHeader::RepaintHeader()
{
    if (FTree.HandleAllocated() && FOptions.Has(hoVisible)) FTree.Window()->InvalidateRect(HeaderRect());
}

bool TRamuloHeader::CanSplitterResize(TPoint P, TColumnIndex Column)
{
    bool allowed = FColumns->IsValidColumn(Column) && (*FColumns)[Column].Options().Has(coResizable) &&
                   (*FColumns)[Column].Options().Has(coVisible);
    if (OnCanSplitterResizeColumn) OnCanSplitterResizeColumn(*this, P, Column, allowed);
    return allowed;
}

bool TRamuloHeader::DoCanSplitterResizeHeader(TPoint P)
{
    bool allowed = FOptions.Has(hoHeightResize);
    if (OnCanSplitterResizeHeader) OnCanSplitterResizeHeader(*this, P, allowed);
    return allowed;
}

bool TRamuloHeader::DoColumnWidthTracking(TColumnIndex Column, TShiftState Shift, TPoint& TrackPoint, TPoint P)
{
    bool allowed = true;
    if (OnColumnWidthTracking) OnColumnWidthTracking(*this, Column, Shift, TrackPoint, P, allowed);
    return allowed;
}

bool TRamuloHeader::DoHeightTracking(TPoint& P, TShiftState Shift)
{
    bool allowed = true;
    if (OnHeaderHeightTracking) OnHeaderHeightTracking(*this, P, Shift, allowed);
    return allowed;
}

bool TRamuloHeader::DoHeightDblClickResize(TPoint& P, TShiftState Shift)
{
    bool allowed = true;
    if (OnHeaderHeightDblClickResize) OnHeaderHeightDblClickResize(*this, P, Shift, allowed);
    return allowed;
}

bool TRamuloHeader::FindColumnSplitter(TPoint P)
{
    TRamuloColumns& cols = *FColumns;
    cols.TrackedColumn = NoColumn;
    if (!UseColumns()) return false;
    const int32_t fixed = cols.VisibleFixedWidth();
    const int32_t off = FTree.EffectiveOffsetX();
    const auto& order = cols.PositionOrder();
    const bool resizable = FOptions.Has(hoColumnResize);
    auto canResize = [&](TColumnIndex C) { return resizable && CanSplitterResize(P, C); };
    if (!FTree.UseRightToLeftAlignment()) {
        int32_t edge = std::max(FTree.RangeX(), cols.TotalWidth()) - off;
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            const TRamuloColumn& c = cols[*it];
            if (!c.Visible()) continue;
            int32_t e = edge;
            if (c.Fixed()) e += off;
            const bool inZone = e - 3 < P.X && P.X < e + 5 && (c.Fixed() || P.X > fixed);
            if (inZone && canResize(*it)) {
                cols.TrackedColumn = *it;
                FTrackStart = {e - c.Width(), P.Y};
                return true;
            }
            edge -= c.Width();
        }
        return false;
    }
    const int32_t client = FTree.ClientWidthOf();
    int32_t edge = -off + (FTree.RangeX() < client ? client - FTree.RangeX() : 0);
    for (TColumnIndex i : order) {
        const TRamuloColumn& c = cols[i];
        if (!c.Visible()) continue;
        int32_t e = edge;
        if (c.Fixed()) e += off;
        const bool inZone = e - 5 < P.X && P.X < e + 3 && (c.Fixed() || P.X > fixed);
        if (inZone && canResize(i)) {
            cols.TrackedColumn = i;
            FTrackStart = {e + c.Width(), P.Y};
            return true;
        }
        edge += c.Width();
    }
    return false;
}

bool TRamuloHeader::ColumnSplitterHit(TPoint P)
{
    if (!FOptions.Has(hoColumnResize) || !FindColumnSplitter(P)) return false;
    if (InHeader(P)) return true;
    // Below the header only the edge between the fixed and the scrolling columns can be grabbed.
    TRamuloColumns& cols = *FColumns;
    const TColumnIndex t = cols.TrackedColumn;
    const TColumnIndex next = cols.NextVisibleColumn(t);
    return cols[t].Fixed() && next >= 0 && !cols[next].Fixed() && P.Y <= FTree.RangeY();
}

void TRamuloHeader::EndMouseStates()
{
    TRamuloColumns& cols = *FColumns;
    if (FMouseState == hmsColumnTracking && OnAfterColumnWidthTracking)
        OnAfterColumnWidthTracking(*this, cols.TrackedColumn);
    if (FMouseState == hmsHeightTracking && OnAfterHeaderHeightTracking) OnAfterHeaderHeightTracking(*this);
    FMouseState = hmsNone;
    Cursor = hcDefault;
    ReleaseCapture = true;
}

void TRamuloHeader::HandleClick(TPoint P, TRamuloBaseTree::TMouseButton Button, bool Force, bool DblClick,
                                TShiftState Shift)
{
    TRamuloColumns& cols = *FColumns;
    const TColumnIndex column = cols.ColumnAtPoint(P, true);
    THeaderHitInfo hit;
    hit.X = P.X;
    hit.Y = P.Y;
    hit.Button = Button;
    hit.Shift = Shift;
    hit.Double = DblClick;
    if (column >= 0 && cols[column].Options().Has(coAllowClick) && (Force || column == cols.PressedColumn)) {
        TRamuloColumn& c = cols[column];
        cols.ClickedColumn = column;
        hit.Column = column;
        hit.HitPositions.Include(hhiOnColumn);
        const TRect& r = c.ImageRect;
        if (c.HasImage && P.X >= r.Left && P.X < r.Right && P.Y >= r.Top && P.Y < r.Bottom) {
            hit.HitPositions.Include(hhiOnIcon);
            if (c.CheckBox) {
                if (Button == TRamuloBaseTree::mbLeft)
                    c.CheckState = TRamuloBaseTree::DetermineNextCheckState(c.CheckType, c.CheckState);
                hit.HitPositions.Include(hhiOnCheckbox);
            }
        }
    } else {
        cols.ClickedColumn = NoColumn;
        hit.HitPositions.Include(hhiNoWhere);
    }
    if (FOptions.Has(hoHeaderClickAutoSort) && Button == TRamuloBaseTree::mbLeft && !DblClick &&
        !hit.HitPositions.Has(hhiOnCheckbox) && hit.Column >= 0) {
        if (FSortColumn != hit.Column) {
            SetSortColumn(hit.Column);
            SetSortDirection(cols[hit.Column].DefaultSortDirection);
        } else {
            SetSortDirection(FSortDirection == sdDescending ? sdAscending : sdDescending);
        }
    }
    if (DblClick) {
        if (OnHeaderDblClick) OnHeaderDblClick(*this, hit);
    } else if (OnHeaderClick) {
        OnHeaderClick(*this, hit);
    }
    if (!hit.HitPositions.Has(hhiNoWhere)) RepaintHeader();
}

bool TRamuloHeader::TrackMouseMove(TPoint P, TShiftState Shift)
{
    TRamuloColumns& cols = *FColumns;
    switch (FMouseState) {
    case hmsColumnTrackPending:
        FMouseState = hmsColumnTracking;
        return true;
    case hmsHeightTrackPending:
        FMouseState = hmsHeightTracking;
        return true;
    case hmsColumnTracking: {
        const TColumnIndex t = cols.TrackedColumn;
        if (t < 0 || !DoColumnWidthTracking(t, Shift, FTrackStart, P)) return true;
        const bool rtl = FTree.UseRightToLeftAlignment();
        const int32_t width = rtl ? FTrackStart.X - P.X : P.X - FTrackStart.X;
        const TColumnIndex n = rtl ? cols.PreviousVisibleColumn(t) : cols.NextVisibleColumn(t);
        TRamuloColumn& c = cols[t];
        if (FOptions.Has(hoAutoResize) && t == cols.AutoSizeColumn() && n >= 0 && cols[n].Options().Has(coResizable) &&
            c.MinWidth() < width && width < c.MaxWidth())
            cols[n].SetWidth(cols[n].Width() + c.Width() - width);
        else
            c.SetWidth(width);
        RepaintHeader();
        return true;
    }
    case hmsHeightTracking: {
        TPoint relative{P.X, P.Y - FHeight};
        if (!DoHeightTracking(relative, Shift)) return true;
        SetHeight(std::max(FMinHeight, FHeight + relative.Y));
        FHeightSet = true;
        return true;
    }
    case hmsDragPending:
        if (!FOptions.Has(hoDrag) ||
            (std::abs(P.X - FDragStart.X) <= DragThreshold && std::abs(P.Y - FDragStart.Y) <= DragThreshold))
            return false;
        if (OnHeaderDragging) {
            bool allowed = true;
            OnHeaderDragging(*this, cols.PressedColumn, allowed);
            if (!allowed) return false;
        }
        cols.PressedColumn = cols.HoverColumn = NoColumn;
        cols.DropTargetColumn = NoColumn;
        cols.DraggedColumn = cols.ColumnAtPoint(FDragStart, true);
        Cursor = hcDrag;
        FMouseState = hmsDragging;
        RepaintHeader();
        return true;
    case hmsDragging: {
        const TPoint q{P.X, P.Y + FHeight};
        const TColumnIndex target = cols.ColumnAtPoint(q, true);
        bool changed = target != InvalidColumn && target != cols.DropTargetColumn;
        if (target >= 0) {
            int32_t l, r;
            cols.ColumnAndBoundsAtX(q.X, l, r, true);
            const bool leftHalf = q.X < (l + r) / 2;
            if (leftHalf != DropBefore) {
                DropBefore = leftHalf;
                changed = true;
            }
        }
        if (changed) {
            cols.DropTargetColumn = target >= 0 ? target : NoColumn;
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
    TRamuloColumns& cols = *FColumns;
    Cursor = hcDefault;
    const TColumnIndex target = cols.DropTargetColumn, dragged = cols.DraggedColumn;
    const bool inside = P.X >= 0 && P.Y >= 0 && P.X < FTree.ClientWidthOf() &&
                        P.Y < (FTree.HandleAllocated() ? FTree.Window()->ClientHeight() : FTree.Height);
    if (target >= 0 && dragged >= 0 && target != dragged && inside) {
        const TColumnPosition old = cols[dragged].Position();
        const TColumnPosition p = cols[target].Position();
        const bool wasLeft = old < p;
        TColumnPosition to;
        if (DropBefore)
            to = wasLeft ? (p > 0 ? p - 1 : 0) : p;
        else
            to = wasLeft ? p : p + 1;
        cols[dragged].SetPosition(to);
        if (OnHeaderDragged) OnHeaderDragged(*this, dragged, old);
    } else if (dragged >= 0 && OnHeaderDraggedOut) {
        OnHeaderDraggedOut(*this, dragged, P);
    }
    cols.DropTargetColumn = NoColumn;
    cols.DraggedColumn = NoColumn;
    RepaintHeader();
}

bool TRamuloHeader::HandleMouse(THeaderMessage Message, TPoint P, TShiftState Shift)
{
    TRamuloColumns& cols = *FColumns;
    const bool inHeader = InHeader(P);
    ReleaseCapture = Capture = false;
    switch (Message) {
    case hmKillFocus:
    case hmEscape:
        if (FMouseState == hmsDragging || FMouseState == hmsDragPending) {
            FMouseState = hmsNone;
            Cursor = hcDefault;
            ReleaseCapture = true;
            cols.DropTargetColumn = cols.DraggedColumn = NoColumn;
            RepaintHeader();
            return true;
        }
        if (FMouseState != hmsNone) {
            EndMouseStates();
            return true;
        }
        return false;
    case hmMouseMove: {
        const bool handled = TrackMouseMove(P, Shift);
        if (inHeader) {
            if (OnHeaderMouseMove) OnHeaderMouseMove(*this, Shift, P.X, P.Y);
            const TColumnIndex hover = cols.ColumnAtPoint(P, true);
            const TColumnIndex h = hover >= 0 ? hover : NoColumn;
            if (h != cols.HoverColumn || (cols.PressedColumn >= 0 && cols.PressedColumn != h)) {
                cols.HoverColumn = h;
                RepaintHeader();
            }
        } else if (cols.HoverColumn >= 0 || cols.PressedColumn >= 0) {
            cols.HoverColumn = cols.ClickedColumn = cols.PressedColumn = NoColumn;
            PressOnCheckBox = false;
            RepaintHeader();
        }
        if (FMouseState != hmsNone) return true;
        if (InHeightSplitterArea(P) && DoCanSplitterResizeHeader(P))
            Cursor = hcVSplit;
        else if (ColumnSplitterHit(P))
            Cursor = hcHSplit;
        else
            Cursor = hcDefault;
        if (OnGetHeaderCursor) OnGetHeaderCursor(*this, Cursor);
        return handled || Cursor != hcDefault;
    }
    case hmLButtonDown: {
        FDragStart = P;
        const bool hSplit = InHeightSplitterArea(P) && DoCanSplitterResizeHeader(P);
        const bool cSplit = !hSplit && ColumnSplitterHit(P);
        if (hSplit || cSplit) {
            cols.HoverColumn = NoColumn;
            if (hSplit && OnBeforeHeaderHeightTracking) OnBeforeHeaderHeightTracking(*this, Shift);
            if (!hSplit && OnBeforeColumnWidthTracking) OnBeforeColumnWidthTracking(*this, cols.TrackedColumn, Shift);
            FMouseState = hSplit ? hmsHeightTrackPending : hmsColumnTrackPending;
            Capture = true;
            if (inHeader && OnHeaderMouseDown) OnHeaderMouseDown(*this, TRamuloBaseTree::mbLeft, Shift, P.X, P.Y);
            return true;
        }
        if (!inHeader) return false;
        const TColumnIndex c = cols.ColumnAtPoint(P, true);
        cols.PressedColumn = c >= 0 ? c : NoColumn;
        PressOnCheckBox = false;
        if (c >= 0) {
            const TRect& r = cols[c].ImageRect;
            PressOnCheckBox = cols[c].CheckBox && cols[c].HasImage && P.X >= r.Left && P.X < r.Right && P.Y >= r.Top &&
                              P.Y < r.Bottom;
            RepaintHeader();
            if (FOptions.Has(hoDrag) && cols[c].Options().Has(coDraggable)) {
                FMouseState = hmsDragPending;
                Capture = true;
            }
        }
        if (OnHeaderMouseDown) OnHeaderMouseDown(*this, TRamuloBaseTree::mbLeft, Shift, P.X, P.Y);
        return true;
    }
    case hmLButtonUp: {
        const THeaderMouseState state = FMouseState;
        bool handled = false;
        if (state != hmsNone) {
            ReleaseCapture = true;
            if (state == hmsDragging) DropColumn(P);
            handled = true;
        }
        if (cols.PressedColumn >= 0) HandleClick(P, TRamuloBaseTree::mbLeft, false, false, Shift);
        if (state != hmsNone && OnHeaderMouseUp) OnHeaderMouseUp(*this, TRamuloBaseTree::mbLeft, Shift, P.X, P.Y);
        if (state == hmsColumnTracking && OnAfterColumnWidthTracking)
            OnAfterColumnWidthTracking(*this, cols.TrackedColumn);
        if (state == hmsHeightTracking && OnAfterHeaderHeightTracking) OnAfterHeaderHeightTracking(*this);
        cols.TrackedColumn = NoColumn;
        if (cols.PressedColumn >= 0) RepaintHeader();
        cols.PressedColumn = NoColumn;
        PressOnCheckBox = false;
        FMouseState = hmsNone;
        if (Cursor != hcDefault && !inHeader) Cursor = hcDefault;
        return handled || inHeader;
    }
    case hmLButtonDblClk:
    case hmRButtonDblClk:
    case hmMButtonDblClk: {
        if (!inHeader && !(Message == hmLButtonDblClk && ColumnSplitterHit(P))) return false;
        if (FOptions.Has(hoHeightDblClickResize) && InHeightSplitterArea(P) && FDefaultHeight > 0) {
            TPoint q = P;
            if (DoHeightDblClickResize(q, Shift) && FDefaultHeight > 0) {
                SetHeight(FDefaultHeight);
                FHeightSet = true;
            }
            return true;
        }
        if (Message == hmLButtonDblClk) {
            if (ColumnSplitterHit(P) && FOptions.Has(hoDblClickResize) && cols.TrackedColumn >= 0) {
                const TColumnIndex t = cols.TrackedColumn;
                if (DoColumnWidthDblClickResize(t, P, Shift))
                    AutoFitColumns(smaUseColumnOption, static_cast<TColumnIndex>(cols[t].Position()),
                                   static_cast<TColumnIndex>(cols[t].Position()));
            }
            return true;
        }
        HandleClick(P, Message == hmRButtonDblClk ? TRamuloBaseTree::mbRight : TRamuloBaseTree::mbMiddle, true, true,
                    Shift);
        return true;
    }
    case hmRButtonUp:
    case hmMButtonUp:
        if (!inHeader) return false;
        HandleClick(P, Message == hmRButtonUp ? TRamuloBaseTree::mbRight : TRamuloBaseTree::mbMiddle, true, false,
                    Shift);
        if (OnHeaderMouseUp)
            OnHeaderMouseUp(*this, Message == hmRButtonUp ? TRamuloBaseTree::mbRight : TRamuloBaseTree::mbMiddle, Shift,
                            P.X, P.Y);
        cols.PressedColumn = cols.TrackedColumn = NoColumn;
        PressOnCheckBox = false;
        return Message == hmRButtonUp && PopupMenuShown(P);
    case hmMouseLeave:
        if (cols.HoverColumn >= 0) RepaintHeader();
        cols.HoverColumn = cols.ClickedColumn = cols.PressedColumn = NoColumn;
        return false;
    case hmRButtonDown:
    case hmMButtonDown:
        if (inHeader && OnHeaderMouseDown)
            OnHeaderMouseDown(*this, Message == hmRButtonDown ? TRamuloBaseTree::mbRight : TRamuloBaseTree::mbMiddle,
                              Shift, P.X, P.Y);
        return false;
    }
    return false;
}

platform::TPopupMenu* TRamuloHeader::DoGetPopupMenu(TColumnIndex Column, TPoint P)
{
    platform::TPopupMenu* menu = nullptr;
    bool askParent = false;
    if (FTree.OnGetPopupMenu) FTree.OnGetPopupMenu(FTree, nullptr, Column, P, askParent, menu);
    return menu;
}

bool TRamuloHeader::PopupMenuShown(TPoint P)
{
    platform::TPopupMenu* menu = PopupMenu ? PopupMenu : DoGetPopupMenu(FColumns->ColumnAtPoint(P, true), P);
    TTreeWindow* w = FTree.Window();
    if (!menu || !w) return false;
    w->StopTimer(4);
    FColumns->HoverColumn = NoColumn;
    FTree.DoStateChange({}, {tsScrolling, tsScrollPending});
    w->PopupMenuAt(menu, P);
    FTree.DoStateChange({}, {tsDrawSelPending, tsDrawSelecting});
    ReleaseCapture = true;
    return true;
}

} // namespace ramulo
