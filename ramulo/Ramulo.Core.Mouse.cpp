// Mouse buttons: focusing and selecting on a press, expanding, checking, clicking with Shift and
// Ctrl, double clicks, popup menus along the parent chain, hot tracking and the cursor. The
// gestures that continue while the mouse moves (rubber band, row heights, drag and drop) start
// here and live in Ramulo.Core.Gestures.cpp.

#include "Ramulo.Core.h"
#include "Ramulo.Header.h"

namespace ramulo {

namespace {
constexpr uint32_t TimerExpand = 1, TimerScroll = 4, TimerSearch = 7;
bool OnLabel(const THitInfo& H)
{
    return H.HitPositions.Has(hiOnItemLabel) || H.HitPositions.Has(hiOnNormalIcon);
}
bool OnRowEdge(const THitInfo& H)
{
    return H.HitPositions.Has(hiOnItem) && (H.HitPositions.Has(hiUpperSplitter) || H.HitPositions.Has(hiLowerSplitter));
}
} // namespace

void TRamuloBaseTree::DoNodeClick(const THitInfo& HitInfo)
{
    if (OnNodeClick) OnNodeClick(*this, HitInfo);
}

void TRamuloBaseTree::DoNodeDblClick(const THitInfo& HitInfo)
{
    if (OnNodeDblClick) OnNodeDblClick(*this, HitInfo);
}

void TRamuloBaseTree::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)
{
    const TRamuloSelectionOptions sel = FOptions->SelectionOptions();
    if (Button == mbLeft) {
        DoStateChange({tsLeftButtonDown});
    } else {
        DoStateChange({Button == mbRight ? tsRightButtonDown : tsMiddleButtonDown});
        if (FHeader->MouseState() != hmsNone) return;
        if (!sel.Has(Button == mbRight ? toRightClickSelect : toMiddleClickSelect)) return;
    }
    THitInfo h;
    GetHitTestInfoAt(X, Y, true, h);
    if (FWindow && !FWindow->Focused() && FWindow->CanFocus()) {
        FWindow->SetFocus();
        GetHitTestInfoAt(X, Y, true, h);
    }
    h.HitPoint = {X, Y};
    HandleMouseDown(Button, Shift, h);
}

void TRamuloBaseTree::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)
{
    const TRamuloSelectionOptions sel = FOptions->SelectionOptions();
    THitInfo h;
    if (Button == mbLeft) {
        DoStateChange({}, {tsLeftButtonDown, tsNodeHeightTracking, tsNodeHeightTrackPending});
    } else if (Button == mbMiddle) {
        DoStateChange({}, {tsMiddleButtonDown});
        if (!sel.Has(toMiddleClickSelect)) return;
    } else {
        DoStateChange({}, {tsRightButtonDown, tsPopupMenuShown});
        if (FHeader->MouseState() != hmsNone) return;
        if (FWindow) FWindow->CancelHint();
        const bool ownMenu = FWindow && FWindow->PopupMenu();
        if (ownMenu && States().Intersects({tsDrawSelPending, tsDrawSelecting})) {
            DoStateChange({}, {tsDrawSelPending, tsDrawSelecting});
            Repaint();
        }
        GetHitTestInfoAt(X, Y, true, h);
        if (sel.Has(toRightClickSelect)) HandleMouseUp(Shift, h);
        if (!ownMenu) ShowPopupMenu(h.HitNode, h.HitColumn, {X, Y});
        return;
    }
    GetHitTestInfoAt(X, Y, true, h);
    HandleMouseUp(Shift, h);
}

void TRamuloBaseTree::MouseDblClick(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)
{
    const TRamuloSelectionOptions sel = FOptions->SelectionOptions();
    if ((Button == mbRight && !sel.Has(toRightClickSelect)) || (Button == mbMiddle && !sel.Has(toMiddleClickSelect)))
        return;
    const TRamuloTreeState s = Button == mbLeft    ? tsLeftDblClick
                               : Button == mbRight ? tsRightDblClick
                                                   : tsMiddleDblClick;
    DoStateChange({s});
    THitInfo h;
    GetHitTestInfoAt(X, Y, true, h);
    h.HitPoint = {X, Y};
    try {
        HandleMouseDblClick(Shift, h);
    } catch (...) {
        DoStateChange({}, {s});
        throw;
    }
    DoStateChange({}, {s});
}

bool TRamuloBaseTree::StartMouseCheck(PRamuloNode Node, bool Ask)
{
    if (States().Intersects({tsKeyCheckPending, tsMouseCheckPending}) || Node->States.Has(vsDisabled)) return false;
    TCheckState next = DetermineNextCheckState(Node->CheckType, Node->CheckState);
    if (Ask && (FOptions->MiscOptions().Has(toReadOnly) || !DoChecking(Node, next))) return false;
    DoStateChange({tsMouseCheckPending});
    FCheckNode = Node;
    FPendingCheckState = next;
    Node->CheckState = static_cast<TCheckState>(Node->CheckState | 1u);
    InvalidateNode(Node);
    return true;
}

void TRamuloBaseTree::HandleMouseDown(TMouseButton Button, TShiftState Shift, const THitInfo& HitInfo)
{
    const TRamuloSelectionOptions sel = FOptions->SelectionOptions();
    const TRamuloMiscOptions misc = FOptions->MiscOptions();
    const THitPositions pos = HitInfo.HitPositions;
    PRamuloNode node = HitInfo.HitNode;
    const TPoint p = HitInfo.HitPoint;
    FClickColumn = HitInfo.HitColumn;
    bool columnChange = false;
    TColumnIndex newColumn = FFocusedColumn;
    if (pos.Has(hiOnItemLabel) || sel.Has(toFullRowSelect) || misc.Has(toGridExtensions)) {
        columnChange = HitInfo.HitColumn != FFocusedColumn;
        newColumn = sel.Has(toExtendedFocus) ? HitInfo.HitColumn : FHeader->MainColumn();
        if (newColumn >= 0 && !FHeader->AllowFocus(newColumn)) columnChange = false;
    }
    const bool nodeChange = node != FFocusedNode;
    const TShiftState pressShift = Shift;
    const bool alt = Shift.Has(ssAlt);
    Shift.Exclude(ssAlt);
    const bool labelHit = !alt && !sel.Has(toSimpleDrawSelection) && OnLabel(HitInfo);
    const bool cellHit = !alt && !labelHit && node && !pos.Has(hiOnItemButton) && !pos.Has(hiOnItemCheckbox) &&
                         (sel.Has(toFullRowSelect) || (misc.Has(toGridExtensions) && HitInfo.HitColumn >= 0));
    const bool anyHit = labelHit || cellHit;
    const bool nodeSelected = anyHit && node->States.Has(vsSelected);
    const bool multi = sel.Has(toMultiSelect);
    const bool shiftEmpty = Shift.Empty();

    bool fullRowDrag;
    if (!multi || sel.Has(toDisableDrawSelection))
        fullRowDrag = misc.Has(toFullRowDrag);
    else
        fullRowDrag = cellHit && misc.Has(toFullRowDrag) && !pos.Has(hiNowhere) && (nodeSelected || OnLabel(HitInfo));
    const bool dragging = States().Intersects({tsDragging, tsDragPending});
    bool dragStart = (DragMode == dmAutomatic || dragging) && (!cellHit || fullRowDrag);
    if (DragMode == dmManual && node) {
        bool allowed = false;
        if (OnDragAllowed) OnDragAllowed(*this, node, newColumn, allowed);
        dragStart = allowed && (fullRowDrag || labelHit);
    }

    if (Button == mbLeft && OnRowEdge(HitInfo)) {
        StartHeightTracking(HitInfo, p);
        return;
    }
    if (node && pos.Has(hiOnItemButton) && GetHasChildren(node)) {
        ToggleNode(node);
        return;
    }
    if (node && pos.Has(hiOnItemCheckbox)) {
        // The press shows the box pressed and asks first; only the release changes the state.
        if (Button == mbLeft) StartMouseCheck(node, true);
        return;
    }
    if (FRoot->ChildCount > 0 && (shiftEmpty || FSelectionCount == 0)) {
        PRamuloNode level = node ? node : GetLastVisible();
        FSelectionLevel = level ? static_cast<int32_t>(GetNodeLevel(level)) : -1;
    }
    // A press on a selected node of a multi-selection keeps the others until the release.
    if (multi && shiftEmpty && anyHit && dragStart && nodeSelected && !SelectionLocked) DoStateChange({tsClearPending});
    const bool rightDown = HasState(tsRightButtonDown);
    const bool keepSelection = dragStart || (rightDown && HasPopupMenu(node, HitInfo.HitColumn, p));
    const bool rubberBand = !fullRowDrag && !labelHit && !sel.Has(toDisableDrawSelection) && multi;
    if (rubberBand) StartRubberBand(pressShift, p.X, p.Y);

    const bool allowed = DoFocusChanging(FFocusedNode, node, FFocusedColumn, newColumn);
    if (!SelectionLocked && allowed &&
        ((!fullRowDrag && !anyHit && multi && shiftEmpty) ||
         (anyHit && (!nodeSelected || !keepSelection) && (!multi || shiftEmpty)))) {
        const bool mainColumn = HitInfo.HitColumn == FHeader->MainColumn() || HitInfo.HitColumn == NoColumn;
        if (nodeSelected || (alt && node && mainColumn && !pos.Has(hiNowhere))) {
            const bool several = FSelectionCount > 1;
            InternalClearSelection();
            InternalAddToSelection(&node, 1, true);
            if (several) {
                Repaint();
                Change(nullptr);
            }
        } else if (!(node == nullptr && sel.Has(toAlwaysSelectNode))) {
            ClearSelection();
        }
    }
    if (rubberBand && (!cellHit || pos.Has(hiNowhere))) return;

    if (anyHit && DoFocusChanging(FFocusedNode, node, FFocusedColumn, newColumn)) {
        if (columnChange) {
            InvalidateColumn(FFocusedColumn);
            InvalidateColumn(newColumn);
            FFocusedColumn = newColumn;
        }
        if (DragKind == dkDock) {
            if (FWindow) FWindow->StopTimer(TimerScroll);
            DoStateChange({}, {tsScrolling, tsScrollPending});
        }
        PRamuloNode lastFocused = FFocusedNode;
        if (nodeChange) DoFocusNode(node, false);
        if (multi && !shiftEmpty) {
            ApplyClickSelection(lastFocused, node, Shift, dragStart);
        } else {
            if (shiftEmpty) FRangeAnchor = node;
            if (!node->States.Has(vsSelected)) AddToSelection(node);
        }
        if (nodeChange || columnChange) {
            ScrollIntoView(FFocusedNode, sel.Has(toCenterScrollIntoView), !sel.Has(toFullRowSelect));
            DoFocusChange(FFocusedNode, FFocusedColumn);
        }
        Repaint();
    }
    const bool buttonForDrag = States().Intersects({tsLeftButtonDown, tsMiddleButtonDown}) ||
                               (rightDown && !HasPopupMenu(node, HitInfo.HitColumn, p));
    if (dragStart && anyHit && buttonForDrag) {
        DoStateChange({tsDragPending});
        if (FWindow) FWindow->BeginDrag();
    }
}

void TRamuloBaseTree::ApplyClickSelection(PRamuloNode, PRamuloNode NewNode, TShiftState Shift, bool DragPending)
{
    const bool ctrl = Shift.Has(ssCtrl), shift = Shift.Has(ssShift);
    if (ctrl && shift) {
        SelectNodes(FRangeAnchor ? FRangeAnchor : NewNode, NewNode, true);
    } else if (ctrl) {
        if (!FOptions->SelectionOptions().Has(toSiblingSelectConstraint)) FRangeAnchor = NewNode;
        if (DragPending)
            DoStateChange({tsToggleFocusedSelection});
        else if (NewNode->States.Has(vsSelected))
            RemoveFromSelection(NewNode);
        else
            AddToSelection(NewNode);
    } else if (shift) {
        if (!FRangeAnchor) FRangeAnchor = FRoot->FirstChild;
        SelectNodes(FRangeAnchor, NewNode, false);
    } else {
        if (!NewNode->States.Has(vsSelected)) AddToSelection(NewNode);
        FRangeAnchor = NewNode;
    }
    Repaint();
}

void TRamuloBaseTree::HandleMouseUp(TShiftState Shift, const THitInfo& HitInfo)
{
    if (FWindow) FWindow->SetCapture(false);
    if (HasState(tsDragPending)) return;
    if (States().Intersects({tsDrawSelPending, tsDrawSelecting})) {
        DoStateChange({}, {tsToggleFocusedSelection, tsDrawSelPending, tsDrawSelecting});
        Repaint();
    }
    if (HasState(tsClearPending)) {
        const bool had = FFocusedNode && FFocusedNode->States.Has(vsSelected);
        ClearSelection();
        if (had) AddToSelection(FFocusedNode);
    }
    if (HasState(tsToggleFocusedSelection) && FFocusedNode && HitInfo.HitNode == FFocusedNode) {
        if (!FFocusedNode->States.Has(vsSelected))
            AddToSelection(FFocusedNode);
        else if (!(FOptions->SelectionOptions().Has(toAlwaysSelectNode) && FSelectionCount == 1))
            RemoveFromSelection(FFocusedNode);
        InvalidateNode(FFocusedNode);
    }
    DoStateChange(
        {}, {tsToggleFocusedSelection, tsClearPending, tsDrawSelPending, tsScrolling, tsScrollPending, tsDragPending});
    if (FWindow) FWindow->StopTimer(TimerScroll);
    if (HasState(tsMouseCheckPending)) {
        DoStateChange({}, {tsMouseCheckPending});
        PRamuloNode n = FCheckNode;
        FCheckNode = nullptr;
        if (n) {
            n->CheckState = static_cast<TCheckState>(n->CheckState & ~1u);
            if (HitInfo.HitNode == n && HitInfo.HitPositions.Has(hiOnItem)) CheckNode(n, FPendingCheckState);
            InvalidateNode(n);
        }
    }
    if (FClickColumn >= 0 && FClickColumn == HitInfo.HitColumn && OnColumnClick)
        OnColumnClick(*this, HitInfo.HitColumn, Shift);
    if (HitInfo.HitNode) DoNodeClick(HitInfo);
}

void TRamuloBaseTree::HandleMouseDblClick(TShiftState Shift, const THitInfo& HitInfo)
{
    if (FClickColumn == HitInfo.HitColumn && OnColumnDblClick) OnColumnDblClick(*this, HitInfo.HitColumn, Shift);
    PRamuloNode node = HitInfo.HitNode;
    if (node) DoNodeDblClick(HitInfo);
    if (!node) return;
    const THitPositions pos = HitInfo.HitPositions;
    const TRamuloColumns& columns = FHeader->Columns();
    if (OnRowEdge(HitInfo) && columns.IsValidColumn(HitInfo.HitColumn) && columns[HitInfo.HitColumn].Fixed()) {
        PRamuloNode n = pos.Has(hiUpperSplitter) ? GetPreviousVisible(node) : node;
        bool allowed = true;
        if (FOptions->MiscOptions().Has(toNodeHeightDblClickResize) && n && n != FRoot) {
            if (OnNodeHeightDblClickResize)
                OnNodeHeightDblClickResize(*this, n, HitInfo.HitColumn, Shift, HitInfo.HitPoint, allowed);
            if (allowed) {
                SetNodeHeight(n, FDefaultNodeHeight);
                if (FWindow) FWindow->UpdateWindow();
            }
        }
        return;
    }
    if (pos.Has(hiOnItemCheckbox)) {
        StartMouseCheck(node, true);
        return;
    }
    const bool onContent = pos.Has(hiOnItemLabel) || pos.Has(hiOnNormalIcon) || pos.Has(hiOnStateIcon) ||
                           (FOptions->SelectionOptions().Has(toFullRowSelect) && pos.Has(hiOnItem));
    if (pos.Has(hiOnItemButton) || (FOptions->MiscOptions().Has(toToggleOnDblClick) && onContent)) ToggleNode(node);
}

void TRamuloBaseTree::UpdateHotNode(int32_t X, int32_t Y)
{
    THitInfo h;
    GetHitTestInfoAt(X, Y, true, h);
    if (FWindow && FWindow->HintsEnabled() && (h.HitNode != FLastHintNode || h.HitColumn != FLastHintColumn)) {
        FWindow->CancelHint();
        FLastHintNode = h.HitNode;
        FLastHintColumn = h.HitColumn;
    }
    const bool onNode = h.HitPositions.Has(hiOnItemLabel) || h.HitPositions.Has(hiOnItemCheckbox) ||
                        (FOptions->SelectionOptions().Has(toFullRowSelect) && h.HitNode);
    PRamuloNode hot = onNode ? h.HitNode : nullptr;
    PRamuloNode button =
        h.HitPositions.Has(hiOnItemButton) || h.HitPositions.Has(hiOnItemButtonExact) ? h.HitNode : nullptr;
    if (button != HotButtonNode) {
        if (HotButtonNode) InvalidateNode(HotButtonNode);
        HotButtonNode = button;
        if (button) InvalidateNode(button);
    }
    if (hot == HotNode && h.HitColumn == HotColumn) return;
    if (OnHotChange) OnHotChange(*this, HotNode, hot);
    const bool repaint = FOptions->PaintOptions().Has(toHotTrack) || FOptions->MiscOptions().Has(toCheckSupport);
    if (repaint && HotNode) InvalidateNode(HotNode);
    HotNode = hot;
    HotColumn = h.HitColumn;
    if (repaint && HotNode) InvalidateNode(HotNode);
}

void TRamuloBaseTree::MouseEnter()
{
    if (OnMouseEnter) OnMouseEnter(*this);
}

void TRamuloBaseTree::MouseLeave()
{
    FLastHintRect = {};
    if (FWindow) FWindow->StopTimer(TimerScroll);
    DoStateChange({}, {tsHint, tsScrolling, tsScrollPending});
    if (HotNode) {
        if (OnHotChange) OnHotChange(*this, HotNode, nullptr);
        if (FOptions->PaintOptions().Has(toHotTrack) || FOptions->MiscOptions().Has(toCheckSupport))
            InvalidateNode(HotNode);
        HotNode = nullptr;
    }
    HotButtonNode = nullptr;
    HotColumn = NoColumn;
    FHeader->Columns().HoverColumn = FHeader->Columns().PressedColumn = NoColumn;
    if (OnMouseLeave) OnMouseLeave(*this);
}

void TRamuloBaseTree::CancelMode()
{
    if (FWindow) {
        FWindow->StopTimer(TimerExpand);
        FWindow->StopTimer(TimerScroll);
        FWindow->StopTimer(TimerSearch);
    }
    FSearchBuffer.clear();
    FLastSearchNode = nullptr;
    DoStateChange({}, {tsClearPending, tsDrawSelPending, tsDrawSelecting, tsIncrementalSearching, tsDragPending});
}

// --- popup menus ------------------------------------------------------------------------------

platform::TPopupMenu* TRamuloBaseTree::DoGetPopupMenu(PRamuloNode Node, TColumnIndex Column, TPoint Position)
{
    platform::TPopupMenu* menu = nullptr;
    if (!OnGetPopupMenu) return nullptr;
    if (!Node || Node == FRoot) {
        bool ask = true;
        OnGetPopupMenu(*this, nullptr, NoColumn, Position, ask, menu);
        return menu;
    }
    for (PRamuloNode n = Node; n && n != FRoot; n = n->Parent) {
        bool ask = true;
        OnGetPopupMenu(*this, n, Column, Position, ask, menu);
        if (menu || !ask) break;
    }
    return menu;
}

bool TRamuloBaseTree::HasPopupMenu(PRamuloNode Node, TColumnIndex Column, TPoint Position)
{
    return (FWindow && FWindow->PopupMenu()) || DoGetPopupMenu(Node, Column, Position);
}

void TRamuloBaseTree::ShowPopupMenu(PRamuloNode Node, TColumnIndex Column, TPoint Position)
{
    platform::TPopupMenu* menu = DoGetPopupMenu(Node, Column, Position);
    if (!menu || !FWindow) return;
    DoStateChange({tsPopupMenuShown});
    FWindow->PopupMenuAt(menu, Position);
}

bool TRamuloBaseTree::HandleContextMenu(TPoint P)
{
    DoStateChange({}, {tsClearPending, tsDragPending});
    if (P.X != -1 || P.Y != -1) {
        if (FHeader->Options().Has(hoVisible) && FHeader->InHeader(P)) return true;
    }
    return HasState(tsPopupMenuShown);
}

} // namespace ramulo
