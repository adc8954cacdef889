// Mouse buttons: expanding, checking, clicking with Shift and Ctrl, double clicks, hot tracking.

#include "Ramulo.Core.h"
#include "Ramulo.Header.h"

namespace ramulo {

namespace {
bool OnLabel(const THitInfo& H) { return H.HitPositions.Has(hiOnItemLabel) || H.HitPositions.Has(hiOnNormalIcon); }
} // namespace

void TRamuloBaseTree::DoNodeClick(const THitInfo& HitInfo) {
    if (OnNodeClick) OnNodeClick(*this, HitInfo);
}

void TRamuloBaseTree::DoNodeDblClick(const THitInfo& HitInfo) {
    if (OnNodeDblClick) OnNodeDblClick(*this, HitInfo);
}

void TRamuloBaseTree::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
    const TRamuloSelectionOptions sel = FOptions->SelectionOptions();
    if (Button == mbLeft) DoStateChange({tsLeftButtonDown});
    else if (Button == mbRight) DoStateChange({tsRightButtonDown});
    else DoStateChange({tsMiddleButtonDown});
    if ((Button == mbRight && !sel.Has(toRightClickSelect)) || (Button == mbMiddle && !sel.Has(toMiddleClickSelect))) return;
    THitInfo h;
    GetHitTestInfoAt(X, Y, true, h);
    HandleMouseDown(Button, Shift, h);
}

void TRamuloBaseTree::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
    const TRamuloSelectionOptions sel = FOptions->SelectionOptions();
    if (Button == mbLeft) DoStateChange({}, {tsLeftButtonDown, tsNodeHeightTracking, tsNodeHeightTrackPending});
    else if (Button == mbRight) DoStateChange({}, {tsRightButtonDown, tsPopupMenuShown});
    else DoStateChange({}, {tsMiddleButtonDown});
    if ((Button == mbRight && !sel.Has(toRightClickSelect)) || (Button == mbMiddle && !sel.Has(toMiddleClickSelect))) return;
    THitInfo h;
    GetHitTestInfoAt(X, Y, true, h);
    HandleMouseUp(Shift, h);
}

void TRamuloBaseTree::MouseDblClick(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
    const TRamuloSelectionOptions sel = FOptions->SelectionOptions();
    if ((Button == mbRight && !sel.Has(toRightClickSelect)) || (Button == mbMiddle && !sel.Has(toMiddleClickSelect))) return;
    const TRamuloTreeState s = Button == mbLeft ? tsLeftDblClick : Button == mbRight ? tsRightDblClick : tsMiddleDblClick;
    DoStateChange({s});
    THitInfo h;
    GetHitTestInfoAt(X, Y, true, h);
    try {
        HandleMouseDblClick(Shift, h);
    } catch (...) {
        DoStateChange({}, {s});
        throw;
    }
    DoStateChange({}, {s});
}

bool TRamuloBaseTree::StartMouseCheck(PRamuloNode Node, bool Ask) {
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

void TRamuloBaseTree::HandleMouseDown(TMouseButton Button, TShiftState Shift, const THitInfo& HitInfo) {
    const TRamuloSelectionOptions sel = FOptions->SelectionOptions();
    const TRamuloMiscOptions misc = FOptions->MiscOptions();
    const THitPositions pos = HitInfo.HitPositions;
    PRamuloNode node = HitInfo.HitNode;
    FClickColumn = HitInfo.HitColumn;
    bool columnChange = false;
    TColumnIndex newColumn = FFocusedColumn;
    if (pos.Has(hiOnItemLabel) || sel.Has(toFullRowSelect) || misc.Has(toGridExtensions)) {
        columnChange = HitInfo.HitColumn != FFocusedColumn;
        newColumn = sel.Has(toExtendedFocus) ? HitInfo.HitColumn : FHeader->MainColumn();
        if (newColumn >= 0 && !FHeader->AllowFocus(newColumn)) columnChange = false;
    }
    const bool nodeChange = node != FFocusedNode;
    const bool alt = Shift.Has(ssAlt);
    Shift.Exclude(ssAlt);
    const bool labelHit = !alt && !sel.Has(toSimpleDrawSelection) && OnLabel(HitInfo);
    const bool cellHit = !alt && !labelHit && node && !pos.Has(hiOnItemButton) && !pos.Has(hiOnItemCheckbox) &&
                         (sel.Has(toFullRowSelect) || (misc.Has(toGridExtensions) && HitInfo.HitColumn >= 0));
    const bool anyHit = labelHit || cellHit;
    const bool nodeSelected = anyHit && node->States.Has(vsSelected);
    const bool multi = sel.Has(toMultiSelect);
    const bool shiftEmpty = Shift.Empty();

    if (node && pos.Has(hiOnItemButton) && GetHasChildren(node)) {
        ToggleNode(node);
        return;
    }
    if (node && pos.Has(hiOnItemCheckbox)) {
        if (Button == mbLeft) StartMouseCheck(node, true);
        return;
    }
    if (FRoot->ChildCount > 0 && (shiftEmpty || FSelectionCount == 0)) {
        PRamuloNode level = node ? node : GetLastVisible();
        FSelectionLevel = level ? static_cast<int32_t>(GetNodeLevel(level)) : -1;
    }
    // A press on a selected node of a multi-selection keeps the others until the release.
    if (multi && shiftEmpty && anyHit && nodeSelected && !SelectionLocked) {
        DoStateChange({tsClearPending});
    }
    const bool allowed = DoFocusChanging(FFocusedNode, node, FFocusedColumn, newColumn);
    if (!SelectionLocked && allowed &&
        ((!anyHit && multi && shiftEmpty) || (anyHit && !nodeSelected && (!multi || shiftEmpty)))) {
        if (!(node == nullptr && sel.Has(toAlwaysSelectNode))) ClearSelection();
    } else if (!SelectionLocked && allowed && anyHit && !multi && nodeSelected) {
        ClearSelection();
    }
    if (anyHit && DoFocusChanging(FFocusedNode, node, FFocusedColumn, newColumn)) {
        if (columnChange) FFocusedColumn = newColumn;
        if (nodeChange) DoFocusNode(node, false);
        if (multi && !shiftEmpty) {
            ApplyClickSelection(node, Shift);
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
}

void TRamuloBaseTree::ApplyClickSelection(PRamuloNode NewNode, TShiftState Shift) {
    const bool ctrl = Shift.Has(ssCtrl), shift = Shift.Has(ssShift);
    if (ctrl && shift) {
        SelectNodes(FRangeAnchor ? FRangeAnchor : NewNode, NewNode, true);
    } else if (ctrl) {
        if (!FOptions->SelectionOptions().Has(toSiblingSelectConstraint)) FRangeAnchor = NewNode;
        if (NewNode->States.Has(vsSelected)) RemoveFromSelection(NewNode);
        else AddToSelection(NewNode);
    } else if (shift) {
        if (!FRangeAnchor) FRangeAnchor = FRoot->FirstChild;
        SelectNodes(FRangeAnchor, NewNode, false);
    } else {
        if (!NewNode->States.Has(vsSelected)) AddToSelection(NewNode);
        FRangeAnchor = NewNode;
    }
    Repaint();
}

void TRamuloBaseTree::HandleMouseUp(TShiftState Shift, const THitInfo& HitInfo) {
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
    DoStateChange({}, {tsToggleFocusedSelection, tsClearPending, tsDrawSelPending, tsScrolling, tsScrollPending, tsDragPending});
    if (FWindow) FWindow->StopTimer(4);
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
    if (FClickColumn >= 0 && FClickColumn == HitInfo.HitColumn && OnColumnClick) OnColumnClick(*this, HitInfo.HitColumn, Shift);
    if (HitInfo.HitNode) DoNodeClick(HitInfo);
}

void TRamuloBaseTree::HandleMouseDblClick(TShiftState Shift, const THitInfo& HitInfo) {
    if (FClickColumn == HitInfo.HitColumn && OnColumnDblClick) OnColumnDblClick(*this, HitInfo.HitColumn, Shift);
    PRamuloNode node = HitInfo.HitNode;
    if (node) DoNodeDblClick(HitInfo);
    if (!node) return;
    const THitPositions pos = HitInfo.HitPositions;
    if (pos.Has(hiOnItemCheckbox)) {
        StartMouseCheck(node, true);
        return;
    }
    const bool onContent = pos.Has(hiOnItemLabel) || pos.Has(hiOnNormalIcon) || pos.Has(hiOnStateIcon) ||
                           (FOptions->SelectionOptions().Has(toFullRowSelect) && pos.Has(hiOnItem));
    if (pos.Has(hiOnItemButton) || (FOptions->MiscOptions().Has(toToggleOnDblClick) && onContent)) ToggleNode(node);
}

void TRamuloBaseTree::UpdateHotNode(int32_t X, int32_t Y) {
    THitInfo h;
    GetHitTestInfoAt(X, Y, true, h);
    const bool onNode = h.HitPositions.Has(hiOnItemLabel) || h.HitPositions.Has(hiOnItemCheckbox) ||
                        (FOptions->SelectionOptions().Has(toFullRowSelect) && h.HitNode);
    PRamuloNode hot = onNode ? h.HitNode : nullptr;
    PRamuloNode button = h.HitPositions.Has(hiOnItemButton) || h.HitPositions.Has(hiOnItemButtonExact) ? h.HitNode : nullptr;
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

void TRamuloBaseTree::MouseLeave() {
    if (FWindow) FWindow->StopTimer(4);
    DoStateChange({}, {tsHint, tsScrolling, tsScrollPending});
    if (HotNode) {
        if (OnHotChange) OnHotChange(*this, HotNode, nullptr);
        if (FOptions->PaintOptions().Has(toHotTrack) || FOptions->MiscOptions().Has(toCheckSupport)) InvalidateNode(HotNode);
        HotNode = nullptr;
    }
    HotButtonNode = nullptr;
    HotColumn = NoColumn;
    FHeader->Columns().HoverColumn = FHeader->Columns().PressedColumn = NoColumn;
}

} // namespace ramulo
