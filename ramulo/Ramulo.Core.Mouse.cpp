// Mouse buttons: focusing and selecting on a press, expanding, checking, clicking with Shift and
// Ctrl, double clicks, popup menus along the parent chain, hot tracking and the cursor. The
// gestures that continue while the mouse moves (rubber band, row heights, drag and drop) start
// here and live in Ramulo.Core.Gestures.cpp.

#include "Ramulo.Core.h"
#include "Ramulo.Header.h"

namespace ramulo {

namespace {
// Translates button presses, releases and double clicks into focus, selection, expanding, checking
// and menus. MouseDown records the button and finds what was hit, and HandleMouseDown deals with
// row edges, expand buttons and check boxes before it turns to selection. What cannot be decided
// on the press is left as state flags, such as tsClearPending, tsToggleFocusedSelection and
// tsMouseCheckPending, which HandleMouseUp settles and clears. Hot tracking remembers the node
// under the mouse between moves, and the menu methods ask OnGetPopupMenu up the parent chain.
constexpr uint32_t TimerExpand = 1, TimerScroll = 4, TimerSearch = 7;
bool OnLabel(const THitInfo& H)
{
    return H.HitPositions.Has(hiOnItemLabel) || H.HitPositions.Has(hiOnNormalIcon);
}
bool OnRowEdge(const THitInfo& H)
{
    // A splitter hit counts only on an item, so the two callers can treat it as belonging to a
    // row.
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
    const TRamuloSelectionOptions Sel = FOptions->SelectionOptions();
    if (Button == mbLeft) {
        DoStateChange({tsLeftButtonDown});
    } else {
        // Set even if the press is ignored below, because MouseUp clears the flag without asking
        // whether the press was used.
        DoStateChange({Button == mbRight ? tsRightButtonDown : tsMiddleButtonDown});
        if (FHeader->MouseState() != hmsNone) return;
        if (!Sel.Has(Button == mbRight ? toRightClickSelect : toMiddleClickSelect)) return;
    }
    THitInfo h;
    GetHitTestInfoAt(X, Y, true, h);
    if (FWindow && !FWindow->Focused() && FWindow->CanFocus()) {
        FWindow->SetFocus();
        // Taking the focus can run code that scrolls or changes the tree, so the first hit may be
        // out of date.
        GetHitTestInfoAt(X, Y, true, h);
    }
    h.HitPoint = {X, Y};
    HandleMouseDown(Button, Shift, h);
}

// The release clears its button flag before any early return. The left button also ends row height
// tracking here, whatever lies under the mouse.
void TRamuloBaseTree::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)
{
    const TRamuloSelectionOptions Sel = FOptions->SelectionOptions();
    THitInfo h;
    if (Button == mbLeft) {
        DoStateChange({}, {tsLeftButtonDown, tsNodeHeightTracking, tsNodeHeightTrackPending});
    } else if (Button == mbMiddle) {
        DoStateChange({}, {tsMiddleButtonDown});
        if (!Sel.Has(toMiddleClickSelect)) return;
    } else {
        DoStateChange({}, {tsRightButtonDown, tsPopupMenuShown});
        if (FHeader->MouseState() != hmsNone) return;
        if (FWindow) FWindow->CancelHint();
        const bool OwnMenu = FWindow && FWindow->PopupMenu();
        // The window's own menu would cut off a running rubber band, so the band is ended and its
        // frame painted away first.
        if (OwnMenu && States().Intersects({tsDrawSelPending, tsDrawSelecting})) {
            DoStateChange({}, {tsDrawSelPending, tsDrawSelecting});
            Repaint();
        }
        GetHitTestInfoAt(X, Y, true, h);
        // The selection is settled before the menu opens, so the menu works on the final one.
        if (Sel.Has(toRightClickSelect)) HandleMouseUp(Shift, h);
        if (!OwnMenu) ShowPopupMenu(h.HitNode, h.HitColumn, {X, Y});
        return;
    }
    GetHitTestInfoAt(X, Y, true, h);
    HandleMouseUp(Shift, h);
}

void TRamuloBaseTree::MouseDblClick(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)
{
    const TRamuloSelectionOptions Sel = FOptions->SelectionOptions();
    if ((Button == mbRight && !Sel.Has(toRightClickSelect)) || (Button == mbMiddle && !Sel.Has(toMiddleClickSelect)))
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
        // The double-click flag must not outlive the call, so it is also removed when a handler
        // throws.
        DoStateChange({}, {s});
        throw;
    }
    DoStateChange({}, {s});
}

// The mouse counterpart of Space in OtherKey: it stores the next state and shows the box pressed,
// and HandleMouseUp completes or drops the change. False means that a check is already pending,
// the node is disabled, or, when asking, that the change was refused.
bool TRamuloBaseTree::StartMouseCheck(PRamuloNode Node, bool Ask)
{
    if (States().Intersects({tsKeyCheckPending, tsMouseCheckPending}) || Node->States.Has(vsDisabled)) return false;
    TCheckState Next = DetermineNextCheckState(Node->CheckType, Node->CheckState);
    if (Ask && (FOptions->MiscOptions().Has(toReadOnly) || !DoChecking(Node, Next))) return false;
    DoStateChange({tsMouseCheckPending});
    FCheckNode = Node;
    FPendingCheckState = Next;
    Node->CheckState = static_cast<TCheckState>(Node->CheckState | 1u);
    InvalidateNode(Node);
    return true;
}

// Row edges, expand buttons and check boxes return early and leave focus and selection alone. For
// the rest the order is to prepare a rubber band, drop the old selection, move the focus, select
// the node and finally prepare a drag.
void TRamuloBaseTree::HandleMouseDown(TMouseButton Button, TShiftState Shift, const THitInfo& HitInfo)
{
    const TRamuloSelectionOptions Sel = FOptions->SelectionOptions();
    const TRamuloMiscOptions Misc = FOptions->MiscOptions();
    const THitPositions Pos = HitInfo.HitPositions;
    PRamuloNode Node = HitInfo.HitNode;
    const TPoint p = HitInfo.HitPoint;
    // Kept for the release, which reports a column click only if it lands in the same column.
    FClickColumn = HitInfo.HitColumn;
    bool ColumnChange = false;
    TColumnIndex NewColumn = FFocusedColumn;
    if (Pos.Has(hiOnItemLabel) || Sel.Has(toFullRowSelect) || Misc.Has(toGridExtensions)) {
        ColumnChange = HitInfo.HitColumn != FFocusedColumn;
        // Without toExtendedFocus the focus goes to the main column, whichever column was pressed.
        NewColumn = Sel.Has(toExtendedFocus) ? HitInfo.HitColumn : FHeader->MainColumn();
        if (NewColumn >= 0 && !FHeader->AllowFocus(NewColumn)) ColumnChange = false;
    }
    const bool NodeChange = Node != FFocusedNode;
    // The rubber band gets the modifiers with Alt. The code below works without it, so that an Alt
    // press counts as one without modifiers.
    const TShiftState PressShift = Shift;
    const bool Alt = Shift.Has(ssAlt);
    Shift.Exclude(ssAlt);
    const bool LabelHit = !Alt && !Sel.Has(toSimpleDrawSelection) && OnLabel(HitInfo);
    // A cell hit lets a press beside the label act on the node. It excludes a label hit, so at
    // most one of the two is set.
    const bool CellHit = !Alt && !LabelHit && Node && !Pos.Has(hiOnItemButton) && !Pos.Has(hiOnItemCheckbox) &&
                         (Sel.Has(toFullRowSelect) || (Misc.Has(toGridExtensions) && HitInfo.HitColumn >= 0));
    const bool AnyHit = LabelHit || CellHit;
    const bool NodeSelected = AnyHit && Node->States.Has(vsSelected);
    const bool Multi = Sel.Has(toMultiSelect);
    const bool ShiftEmpty = Shift.Empty();

    bool FullRowDrag;
    // A full-row drag rules out a rubber band. Where bands are possible, the drag therefore needs
    // a cell that is already selected or a press on the label or icon.
    if (!Multi || Sel.Has(toDisableDrawSelection))
        FullRowDrag = Misc.Has(toFullRowDrag);
    else
        FullRowDrag = CellHit && Misc.Has(toFullRowDrag) && !Pos.Has(hiNowhere) && (NodeSelected || OnLabel(HitInfo));
    const bool Dragging = States().Intersects({tsDragging, tsDragPending});
    bool DragStart = (DragMode == dmAutomatic || Dragging) && (!CellHit || FullRowDrag);
    if (DragMode == dmManual && Node) {
        // In manual mode a drag needs the consent of OnDragAllowed, so without a handler none
        // starts.
        bool Allowed = false;
        if (OnDragAllowed) OnDragAllowed(*this, Node, NewColumn, Allowed);
        DragStart = Allowed && (FullRowDrag || LabelHit);
    }

    if (Button == mbLeft && OnRowEdge(HitInfo)) {
        StartHeightTracking(HitInfo, p);
        return;
    }
    if (Node && Pos.Has(hiOnItemButton) && GetHasChildren(Node)) {
        ToggleNode(Node);
        return;
    }
    if (Node && Pos.Has(hiOnItemCheckbox)) {
        // The press shows the box pressed and asks first; only the release changes the state.
        if (Button == mbLeft) StartMouseCheck(Node, true);
        return;
    }
    // A fresh selection takes its level from the pressed node, or from the last visible node for a
    // press on empty space. Later presses with modifiers keep that level while something is
    // selected.
    if (FRoot->ChildCount > 0 && (ShiftEmpty || FSelectionCount == 0)) {
        PRamuloNode Level = Node ? Node : GetLastVisible();
        FSelectionLevel = Level ? static_cast<int32_t>(GetNodeLevel(Level)) : -1;
    }
    // A press on a selected node of a multi-selection keeps the others until the release.
    if (Multi && ShiftEmpty && AnyHit && DragStart && NodeSelected && !SelectionLocked) DoStateChange({tsClearPending});
    const bool RightDown = HasState(tsRightButtonDown);
    // A press that may begin a drag or open a menu must not reduce the selection, since both may
    // apply to all the selected nodes.
    const bool KeepSelection = DragStart || (RightDown && HasPopupMenu(Node, HitInfo.HitColumn, p));
    const bool RubberBand = !FullRowDrag && !LabelHit && !Sel.Has(toDisableDrawSelection) && Multi;
    if (RubberBand) StartRubberBand(PressShift, p.X, p.Y);

    // Asked before the selection is touched, so a refused focus change keeps the old selection. A
    // press that hits a node asks again further down, so the answer has to be repeatable.
    const bool Allowed = DoFocusChanging(FFocusedNode, Node, FFocusedColumn, NewColumn);
    // Two cases drop the old selection: a press without modifiers on no item in multi-select mode,
    // and a press on a node, unless that node is selected and kept for a drag or menu. In
    // multi-select mode presses with modifiers are left to ApplyClickSelection.
    if (!SelectionLocked && Allowed &&
        ((!FullRowDrag && !AnyHit && Multi && ShiftEmpty) ||
         (AnyHit && (!NodeSelected || !KeepSelection) && (!Multi || ShiftEmpty)))) {
        const bool MainColumn = HitInfo.HitColumn == FHeader->MainColumn() || HitInfo.HitColumn == NoColumn;
        if (NodeSelected || (Alt && Node && MainColumn && !Pos.Has(hiNowhere))) {
            // Read before the clearing. If the node was the single selected one, the result is the
            // same as before and neither Repaint nor Change is needed.
            const bool Several = FSelectionCount > 1;
            InternalClearSelection();
            InternalAddToSelection(&Node, 1, true);
            if (Several) {
                Repaint();
                Change(nullptr);
            }
        } else if (!(Node == nullptr && Sel.Has(toAlwaysSelectNode))) {
            // Not reached for a press on no node under toAlwaysSelectNode, as that would leave
            // nothing selected.
            ClearSelection();
        }
    }
    // A band begun outside a cell leaves the focus where it is.
    if (RubberBand && (!CellHit || Pos.Has(hiNowhere))) return;

    if (AnyHit && DoFocusChanging(FFocusedNode, Node, FFocusedColumn, NewColumn)) {
        if (ColumnChange) {
            // The old column has to be invalidated while FFocusedColumn still names it.
            InvalidateColumn(FFocusedColumn);
            InvalidateColumn(NewColumn);
            FFocusedColumn = NewColumn;
        }
        if (DragKind == dkDock) {
            if (FWindow) FWindow->StopTimer(TimerScroll);
            DoStateChange({}, {tsScrolling, tsScrollPending});
        }
        PRamuloNode LastFocused = FFocusedNode;
        if (NodeChange) DoFocusNode(Node, false);
        if (Multi && !ShiftEmpty) {
            ApplyClickSelection(LastFocused, Node, Shift, DragStart);
        } else {
            // A press without modifiers makes this node the start of the next Shift range.
            if (ShiftEmpty) FRangeAnchor = Node;
            if (!Node->States.Has(vsSelected)) AddToSelection(Node);
        }
        if (NodeChange || ColumnChange) {
            ScrollIntoView(FFocusedNode, Sel.Has(toCenterScrollIntoView), !Sel.Has(toFullRowSelect));
            // Comes after the selection has been updated, so listeners see focus and selection
            // agree.
            DoFocusChange(FFocusedNode, FFocusedColumn);
        }
        Repaint();
    }
    const bool ButtonForDrag = States().Intersects({tsLeftButtonDown, tsMiddleButtonDown}) ||
                               (RightDown && !HasPopupMenu(Node, HitInfo.HitColumn, p));
    if (DragStart && AnyHit && ButtonForDrag) {
        // From here until the flag is cleared, HandleMouseUp returns before its deferred selection
        // steps.
        DoStateChange({tsDragPending});
        if (FWindow) FWindow->BeginDrag();
    }
}

// Applies a press with modifiers: Ctrl toggles one node, Shift selects from the anchor to the
// node, and both together do so with the flag for SelectNodes set. The anchor moves with Ctrl
// alone, so several Shift clicks in a row measure from the same node.
void TRamuloBaseTree::ApplyClickSelection(PRamuloNode, PRamuloNode NewNode, TShiftState Shift, bool DragPending)
{
    const bool CtrlDown = Shift.Has(ssCtrl), ShiftDown = Shift.Has(ssShift);
    if (CtrlDown && ShiftDown) {
        SelectNodes(FRangeAnchor ? FRangeAnchor : NewNode, NewNode, true);
    } else if (CtrlDown) {
        if (!FOptions->SelectionOptions().Has(toSiblingSelectConstraint)) FRangeAnchor = NewNode;
        // A Ctrl press may turn into a drag, so the toggle waits for the release; otherwise the
        // press would deselect a node about to be dragged.
        if (DragPending)
            DoStateChange({tsToggleFocusedSelection});
        else if (NewNode->States.Has(vsSelected))
            RemoveFromSelection(NewNode);
        else
            AddToSelection(NewNode);
    } else if (ShiftDown) {
        // With no anchor yet, the range starts at the first top-level node.
        if (!FRangeAnchor) FRangeAnchor = FRoot->FirstChild;
        SelectNodes(FRangeAnchor, NewNode, false);
    } else {
        if (!NewNode->States.Has(vsSelected)) AddToSelection(NewNode);
        FRangeAnchor = NewNode;
    }
    Repaint();
}

// Settles what the press left open. Each flag is read before it is cleared, and the click events
// come last, when selection and check state are up to date.
void TRamuloBaseTree::HandleMouseUp(TShiftState Shift, const THitInfo& HitInfo)
{
    if (FWindow) FWindow->SetCapture(false);
    if (HasState(tsDragPending)) return;
    if (States().Intersects({tsDrawSelPending, tsDrawSelecting})) {
        // Dropping tsToggleFocusedSelection here keeps the end of a rubber band from also toggling
        // the focused node.
        DoStateChange({}, {tsToggleFocusedSelection, tsDrawSelPending, tsDrawSelecting});
        Repaint();
    }
    if (HasState(tsClearPending)) {
        // Read before the clearing removes the flag. With nodes 1, 2 and 3 selected, pressing and
        // releasing on 2 without a drag leaves 2 alone selected.
        const bool Had = FFocusedNode && FFocusedNode->States.Has(vsSelected);
        ClearSelection();
        if (Had) AddToSelection(FFocusedNode);
    }
    // The postponed Ctrl toggle applies only when the release is on the focused node; releasing
    // elsewhere calls it off.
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
            // Letting go away from the node cancels the check, and the box just loses its pressed
            // look.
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
    PRamuloNode Node = HitInfo.HitNode;
    if (Node) DoNodeDblClick(HitInfo);
    if (!Node) return;
    const THitPositions Pos = HitInfo.HitPositions;
    const TRamuloColumns& Columns = FHeader->Columns();
    if (OnRowEdge(HitInfo) && Columns.IsValidColumn(HitInfo.HitColumn) && Columns[HitInfo.HitColumn].Fixed()) {
        // The upper edge of a row is the lower edge of the one above, so the resize applies to
        // that node.
        PRamuloNode n = Pos.Has(hiUpperSplitter) ? GetPreviousVisible(Node) : Node;
        // Starts as true, so without a handler the height is reset.
        bool Allowed = true;
        if (FOptions->MiscOptions().Has(toNodeHeightDblClickResize) && n && n != FRoot) {
            if (OnNodeHeightDblClickResize)
                OnNodeHeightDblClickResize(*this, n, HitInfo.HitColumn, Shift, HitInfo.HitPoint, Allowed);
            if (Allowed) {
                SetNodeHeight(n, FDefaultNodeHeight);
                if (FWindow) FWindow->UpdateWindow();
            }
        }
        return;
    }
    if (Pos.Has(hiOnItemCheckbox)) {
        // The second press of a quick pair starts a check as a single press does, and its release
        // completes it.
        StartMouseCheck(Node, true);
        return;
    }
    const bool OnContent = Pos.Has(hiOnItemLabel) || Pos.Has(hiOnNormalIcon) || Pos.Has(hiOnStateIcon) ||
                           (FOptions->SelectionOptions().Has(toFullRowSelect) && Pos.Has(hiOnItem));
    // The expand button toggles in any case, the label, the icons and a full row only with
    // toToggleOnDblClick.
    if (Pos.Has(hiOnItemButton) || (FOptions->MiscOptions().Has(toToggleOnDblClick) && OnContent)) ToggleNode(Node);
}

void TRamuloBaseTree::UpdateHotNode(int32_t X, int32_t Y)
{
    THitInfo h;
    GetHitTestInfoAt(X, Y, true, h);
    if (FWindow && FWindow->HintsEnabled() && (h.HitNode != FLastHintNode || h.HitColumn != FLastHintColumn)) {
        // Moving to another cell ends the hint of the previous one.
        FWindow->CancelHint();
        FLastHintNode = h.HitNode;
        FLastHintColumn = h.HitColumn;
    }
    const bool OnNode = h.HitPositions.Has(hiOnItemLabel) || h.HitPositions.Has(hiOnItemCheckbox) ||
                        (FOptions->SelectionOptions().Has(toFullRowSelect) && h.HitNode);
    PRamuloNode Hot = OnNode ? h.HitNode : nullptr;
    PRamuloNode Button =
        h.HitPositions.Has(hiOnItemButton) || h.HitPositions.Has(hiOnItemButtonExact) ? h.HitNode : nullptr;
    // The hot button is tracked apart from the hot node, as the mouse can be on a button without
    // being on the label. Both the old and the new node are redrawn.
    if (Button != HotButtonNode) {
        if (HotButtonNode) InvalidateNode(HotButtonNode);
        HotButtonNode = Button;
        if (Button) InvalidateNode(Button);
    }
    if (Hot == HotNode && h.HitColumn == HotColumn) return;
    // Called while HotNode still holds the old node, so the handler gets both. It also runs when
    // just the column changes, and then both may be the same node.
    if (OnHotChange) OnHotChange(*this, HotNode, Hot);
    const bool Repaint = FOptions->PaintOptions().Has(toHotTrack) || FOptions->MiscOptions().Has(toCheckSupport);
    if (Repaint && HotNode) InvalidateNode(HotNode);
    HotNode = Hot;
    HotColumn = h.HitColumn;
    if (Repaint && HotNode) InvalidateNode(HotNode);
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
    // The handler is told about the loss of the hot node just once, because HotNode is cleared
    // afterwards.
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

// Breaks off the search, the rubber band and a prepared drag together with their timers, so a
// later release or character finds no half-finished work.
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
    platform::TPopupMenu* Menu = nullptr;
    if (!OnGetPopupMenu) return nullptr;
    // On empty space the handler is asked once, with a null node and no column.
    if (!Node || Node == FRoot) {
        bool Ask = true;
        OnGetPopupMenu(*this, nullptr, NoColumn, Position, Ask, Menu);
        return Menu;
    }
    // A node without a menu of its own takes over one from an ancestor. For a node two levels
    // below the top the handler may be asked three times, unless it clears Ask.
    for (PRamuloNode n = Node; n && n != FRoot; n = n->Parent) {
        bool Ask = true;
        OnGetPopupMenu(*this, n, Column, Position, Ask, Menu);
        if (Menu || !Ask) break;
    }
    return Menu;
}

bool TRamuloBaseTree::HasPopupMenu(PRamuloNode Node, TColumnIndex Column, TPoint Position)
{
    // The window's menu settles the question without an event. Otherwise OnGetPopupMenu runs,
    // possibly several times in one right press, so a handler has to expect calls that open
    // nothing.
    return (FWindow && FWindow->PopupMenu()) || DoGetPopupMenu(Node, Column, Position);
}

void TRamuloBaseTree::ShowPopupMenu(PRamuloNode Node, TColumnIndex Column, TPoint Position)
{
    platform::TPopupMenu* Menu = DoGetPopupMenu(Node, Column, Position);
    if (!Menu || !FWindow) return;
    // Set before the menu opens, so HandleContextMenu can tell that one has been shown. The next
    // right release clears it.
    DoStateChange({tsPopupMenuShown});
    FWindow->PopupMenuAt(Menu, Position);
}

bool TRamuloBaseTree::HandleContextMenu(TPoint P)
{
    DoStateChange({}, {tsClearPending, tsDragPending});
    // The pair (-1, -1) stands for a request from the keyboard, which has no point to test against
    // the header.
    if (P.X != -1 || P.Y != -1) {
        if (FHeader->Options().Has(hoVisible) && FHeader->InHeader(P)) return true;
    }
    return HasState(tsPopupMenuShown);
}

} // namespace ramulo
