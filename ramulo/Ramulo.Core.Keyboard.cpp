// Keys: navigation with selection extension, expanding and checking, and incremental search.

#include "Ramulo.Core.h"
#include "Ramulo.Header.h"

#include <algorithm>

namespace ramulo {

namespace {
constexpr uint32_t TimerSearch = 7;
constexpr int32_t FarRight = -2147483647;
bool IsNavigationKey(uint16_t Key)
{
    return Key == vkBack || Key == vkTab || (Key >= vkPrior && Key <= vkDown);
}
} // namespace

void TRamuloBaseTree::SetIncrementalSearch(TRamuloIncrementalSearch Value)
{
    if (FIncrementalSearch == Value) return;
    FIncrementalSearch = Value;
    if (Value == isNone) {
        if (FWindow) FWindow->StopTimer(TimerSearch);
        ResetIncrementalSearch();
    }
}

void TRamuloBaseTree::ResetIncrementalSearch()
{
    FSearchBuffer.clear();
    FLastSearchNode = nullptr;
}

int32_t TRamuloBaseTree::DoIncrementalSearch(PRamuloNode Node, const std::string& Text)
{
    int32_t result = 0;
    if (OnIncrementalSearch) OnIncrementalSearch(*this, Node, Text, result);
    return result;
}

void TRamuloBaseTree::HandleKeyDown(uint16_t Key, TShiftState Shift)
{
    bool doDefault = true;
    if (OnKeyAction) OnKeyAction(*this, Key, Shift, doDefault);
    if (!doDefault) return;
    if (HasState(tsKeyCheckPending) && Key != vkSpace) {
        DoStateChange({}, {tsKeyCheckPending});
        if (FCheckNode) {
            FCheckNode->CheckState = static_cast<TCheckState>(FCheckNode->CheckState & ~1u);
            InvalidateNode(FCheckNode);
        }
        FCheckNode = nullptr;
    }
    if (IsNavigationKey(Key) && FRoot->ChildCount > 0)
        NavigationKey(Key, Shift);
    else
        OtherKey(Key, Shift);
}

void TRamuloBaseTree::NavigationKey(uint16_t Key, TShiftState Shift)
{
    const TRamuloSelectionOptions sel = FOptions->SelectionOptions();
    const TRamuloMiscOptions misc = FOptions->MiscOptions();
    const bool multi = sel.Has(toMultiSelect);
    const bool extend = Shift.Has(ssShift) && multi;
    const bool byPage = extend && (Key == vkPrior || Key == vkNext || Key == vkEnd || Key == vkHome);
    const bool repaint = byPage || FSelectionCount > 1;
    const bool keep =
        !Shift.Empty() && (!misc.Has(toGridExtensions) || Shift.Has(ssShift)) && multi && Key != vkBack && Key != vkTab;
    const bool ctrlOnly = Shift == TShiftState{ssCtrl};
    PRamuloNode lastFocused = FFocusedNode;
    if (!lastFocused && !Shift.Empty()) lastFocused = GetFirstVisible();
    if (!FRangeAnchor) FRangeAnchor = FSelectionCount > 0 ? GetFirstSelected() : GetFirst();
    const int32_t dir = UseRightToLeftAlignment() ? -1 : 1;
    const int32_t clientH = ClientHeightOf();
    bool cleared = false;
    auto focus = [this](PRamuloNode N) {
        if (N) SetFocusedNode(N);
    };

    switch (Key) {
    case vkBack:
        if (HasState(tsIncrementalSearching)) {
            DoStateChange({tsIncrementalSearchPending});
            return;
        }
        if (FFocusedNode && FFocusedNode->Parent != FRoot) focus(FFocusedNode->Parent);
        break;
    case vkTab:
        // Column focus by Tab needs toExtendedFocus and columns; otherwise the key is not ours.
        if (!sel.Has(toExtendedFocus) || !FHeader->UseColumns()) return;
        {
            TRamuloColumns& cols = FHeader->Columns();
            const bool back = Shift.Has(ssShift);
            PRamuloNode node = FFocusedNode ? FFocusedNode : GetFirstVisible();
            TColumnIndex col = FFocusedColumn;
            while (node) {
                col = back ? cols.PreviousVisibleColumn(col, true) : cols.NextVisibleColumn(col, true);
                if (col < 0) {
                    node = back ? GetPreviousVisible(node) : GetNextVisible(node);
                    if (!node) return;
                    col = back ? cols.LastVisibleColumn(true) : cols.FirstVisibleColumn(true);
                }
                if (col >= 0 && DoFocusChanging(FFocusedNode, node, FFocusedColumn, col)) {
                    SetFocusedNodeAndColumn(node, col);
                    break;
                }
            }
        }
        break;
    case vkPrior:
    case vkNext: {
        const bool down = Key == vkNext;
        if (Shift == TShiftState{ssShift, ssCtrl}) {
            SetOffsetX(FOffsetX + (down ? -1 : 1) * ClientWidthOf());
            return;
        }
        if (ctrlOnly) {
            SetOffsetY(FOffsetY + (down ? -1 : 1) * clientH);
            return;
        }
        PRamuloNode n = FFocusedNode ? FFocusedNode : (down ? GetLastVisible() : GetFirstVisible());
        int64_t total = n ? GetNodeHeight(n) : 0;
        while (n && total < clientH) {
            PRamuloNode next = down ? GetNextVisible(n) : GetPreviousVisible(n);
            if (!next) break;
            n = next;
            total += GetNodeHeight(n);
        }
        focus(n);
        break;
    }
    case vkHome:
    case vkEnd: {
        bool home = Key == vkHome;
        if (ctrlOnly && !misc.Has(toGridExtensions)) {
            const bool rtl = UseRightToLeftAlignment();
            PRamuloNode target = (home != rtl) ? GetFirstVisible() : GetLastVisible();
            if (target) ScrollIntoView(target, sel.Has(toCenterScrollIntoView));
            SetOffsetX(home && !rtl ? 0 : FarRight);
            return;
        }
        PRamuloNode target = home ? GetFirstVisible() : GetLastVisible();
        TColumnIndex col = NoColumn;
        if (FHeader->UseColumns()) {
            TRamuloColumns& cols = FHeader->Columns();
            for (col = home ? cols.FirstVisibleColumn() : cols.LastVisibleColumn(); col >= 0;
                 col = home ? cols.NextVisibleColumn(col) : cols.PreviousVisibleColumn(col))
                if (DoFocusChanging(FFocusedNode, FFocusedNode, FFocusedColumn, col)) break;
            if (col < 0) return;
        }
        if (!misc.Has(toGridExtensions) || Shift.Has(ssCtrl)) focus(target);
        if (misc.Has(toGridExtensions) && !sel.Has(toFullRowSelect) && col >= 0) SetFocusedColumn(col);
        break;
    }
    case vkLeft:
    case vkRight: {
        const bool left = Key == vkLeft;
        if (Shift.Has(ssCtrl)) {
            SetOffsetX(FOffsetX + (left ? 1 : -1) * dir * FHeader->Columns().ScrollStep());
            return;
        }
        if (sel.Has(toExtendedFocus) && misc.Has(toGridExtensions)) {
            TRamuloColumns& cols = FHeader->Columns();
            const TColumnIndex c =
                left ? cols.PreviousVisibleColumn(FFocusedColumn, true) : cols.NextVisibleColumn(FFocusedColumn, true);
            if (c >= 0) SetFocusedColumn(c);
            break;
        }
        if (!FFocusedNode) {
            focus(GetFirstVisible());
            break;
        }
        PRamuloNode n = FFocusedNode;
        if (left) {
            if (Shift.Empty() && n->States.Has(vsExpanded) && GetHasChildren(n) && n->ChildCount > 0) {
                ToggleNode(n);
            } else if (n->Parent != FRoot) {
                if (extend && n->Index != 0) {
                    ToggleSelection(n->Parent, n);
                } else if (extend && FRangeAnchor && CompareNodePositions(n, FRangeAnchor, true) > 0) {
                    RemoveFromSelection(n);
                }
                focus(n->Parent);
            }
        } else {
            if (Shift.Empty() && !n->States.Has(vsExpanded) && GetHasChildren(n)) {
                ToggleNode(n);
            } else if (PRamuloNode child = GetFirstVisibleChild(n)) {
                if (extend && FRangeAnchor && CompareNodePositions(child, FRangeAnchor, true) < 0)
                    RemoveFromSelection(n);
                focus(child);
            }
        }
        break;
    }
    case vkUp:
    case vkDown: {
        const bool down = Key == vkDown;
        if (ctrlOnly) {
            SetOffsetY(FOffsetY + (down ? -1 : 1) * static_cast<int32_t>(FDefaultNodeHeight));
            return;
        }
        PRamuloNode target = !FFocusedNode ? (down ? GetFirstVisible() : GetLastVisible())
                                           : (down ? GetNextVisible(FFocusedNode) : GetPreviousVisible(FFocusedNode));
        if (!target) {
            InvalidateNode(FFocusedNode);
            break;
        }
        if (extend && FFocusedNode && FRangeAnchor &&
            CompareNodePositions(FFocusedNode, FRangeAnchor, true) * (down ? 1 : -1) < 0)
            RemoveFromSelection(FFocusedNode);
        if (FFocusedColumn == NoColumn && FHeader->UseColumns()) FFocusedColumn = FHeader->MainColumn();
        focus(target);
        break;
    }
    default:
        break;
    }

    if (!keep) {
        const bool stayedSingle = FFocusedNode == lastFocused && FSelectionCount == 1;
        if (!stayedSingle) {
            cleared = FSelectionCount > 0 || FFocusedNode != lastFocused;
            ClearSelection();
        }
    }
    if (Shift.Empty() && FFocusedNode) {
        FRangeAnchor = FFocusedNode;
        FSelectionLevel = static_cast<int32_t>(GetNodeLevel(FFocusedNode));
    }
    if (FFocusedNode) {
        if (byPage && lastFocused) ToggleSelection(lastFocused, FFocusedNode);
        if ((FFocusedNode != lastFocused || cleared) && !FFocusedNode->States.Has(vsSelected))
            AddToSelection(FFocusedNode);
    }
    if (repaint) Repaint();
}

void TRamuloBaseTree::OtherKey(uint16_t Key, TShiftState Shift)
{
    const bool searching = HasState(tsIncrementalSearching);
    const bool ctrl = Shift.Has(ssCtrl);
    auto searchChar = [this] { DoStateChange({tsIncrementalSearchPending}); };
    // Whatever key gives these characters in the current layout acts as the keypad's.
    if (FWindow) {
        switch (FWindow->KeyCharacter(Key)) {
        case '*':
            Key = vkMultiply;
            break;
        case '+':
            Key = vkAdd;
            break;
        case '-':
            Key = vkSubtract;
            break;
        case '/':
            Key = vkDivide;
            break;
        default:
            break;
        }
    }
    switch (Key) {
    case vkEscape:
        if (States().Intersects({tsDrawSelPending, tsDrawSelecting})) {
            DoStateChange({}, {tsDrawSelPending, tsDrawSelecting});
            Repaint();
        }
        return;
    case vkSpace:
        if (FOptions->MiscOptions().Has(toCheckSupport) && FFocusedNode && FFocusedNode->CheckType != ctNone) {
            if (States().Intersects({tsKeyCheckPending, tsMouseCheckPending}) || FFocusedNode->States.Has(vsDisabled))
                return;
            TCheckState next = DetermineNextCheckState(FFocusedNode->CheckType, FFocusedNode->CheckState);
            if (FOptions->MiscOptions().Has(toReadOnly) || !DoChecking(FFocusedNode, next)) return;
            DoStateChange({tsKeyCheckPending});
            FCheckNode = FFocusedNode;
            FPendingCheckState = next;
            FCheckNode->CheckState = static_cast<TCheckState>(FCheckNode->CheckState | 1u);
            InvalidateNode(FCheckNode);
            return;
        }
        break;
    case 'A':
        if (ctrl) {
            SelectAll(true);
            return;
        }
        break;
    case vkApps: {
        TPoint p{-1, -1};
        if (FFocusedNode) {
            // The middle of the focused cell's text.
            const TRect r = GetDisplayRect(FFocusedNode, FFocusedColumn, true);
            const bool columns = FHeader->Columns().IsValidColumn(FFocusedColumn);
            const int32_t limit = columns ? FHeader->Columns()[FFocusedColumn].Width() : ClientWidthOf();
            const int32_t w = std::min(DoGetNodeWidth(FFocusedNode, FFocusedColumn), limit);
            p = {r.Left + w / 2, (r.Top + r.Bottom) / 2};
        }
        if (FWindow && FWindow->PopupMenu())
            FWindow->PopupMenuAt(FWindow->PopupMenu(), p);
        else
            ShowPopupMenu(FFocusedNode, FFocusedColumn, p);
        return;
    }
    case vkF1: {
        if (!OnGetHelpContext) return;
        int32_t context = 0;
        for (PRamuloNode n = FFocusedNode; n && n != FRoot && context == 0; n = n->Parent)
            OnGetHelpContext(*this, n, FFocusedColumn < 0 ? 0 : FFocusedColumn, context);
        if (context == 0) context = HelpContext;
        if (context == 0 && ParentHelpContext) context = ParentHelpContext();
        if (context != 0 && ShowHelp) ShowHelp(context);
        return;
    }
    case vkMultiply:
        if (searching) return searchChar();
        if (FFocusedNode) FullExpand(FFocusedNode);
        return;
    case vkAdd:
        if (searching) return searchChar();
        if (ctrl) {
            if (!FOptions->MiscOptions().Has(toReverseFullExpandHotKey) && Shift.Has(ssShift))
                FullExpand();
            else
                FHeader->AutoFitColumns(smaUseColumnOption, NoColumn, NoColumn);
        } else if (FFocusedNode && !FFocusedNode->States.Has(vsExpanded)) {
            ToggleNode(FFocusedNode);
        }
        return;
    case vkSubtract:
        if (searching) return searchChar();
        if (ctrl) {
            if (!FOptions->MiscOptions().Has(toReverseFullExpandHotKey) && Shift.Has(ssShift))
                FullCollapse();
            else
                FHeader->RestoreColumnWidths();
        } else if (FFocusedNode && FFocusedNode->States.Has(vsExpanded)) {
            ToggleNode(FFocusedNode);
        }
        return;
    case vkDivide:
        if (searching) return searchChar();
        if (FFocusedNode) FullCollapse(FFocusedNode);
        return;
    default:
        break;
    }
    if (ctrl != Shift.Has(ssAlt)) return;
    if (Key < 32) return;
    searchChar();
}

void TRamuloBaseTree::HandleKeyUp(uint16_t Key, TShiftState)
{
    if (Key == vkTab) EnsureNodeFocused();
    if (Key == vkSpace && HasState(tsKeyCheckPending)) {
        DoStateChange({}, {tsKeyCheckPending});
        PRamuloNode n = FCheckNode;
        FCheckNode = nullptr;
        if (!n) return;
        n->CheckState = static_cast<TCheckState>(n->CheckState & ~1u);
        if (n == FFocusedNode) CheckNode(n, FPendingCheckState);
        InvalidateNode(n);
    }
}

void TRamuloBaseTree::HandleChar(const std::string& Char)
{
    if (!HasState(tsIncrementalSearchPending)) return;
    DoStateChange({}, {tsIncrementalSearchPending});
    IncrementalSearchStep(Char);
}

void TRamuloBaseTree::IncrementalSearchStep(const std::string& Char)
{
    if (FWindow) FWindow->StopTimer(TimerSearch);
    if (FIncrementalSearch == isNone) return;
    if (!Char.empty() && Char != std::string(1, '\0')) {
        DoStateChange({tsIncrementalSearching});
        const bool back = Char == "\b";
        if (back && FSearchBuffer.empty()) {
            if (FWindow) FWindow->StartTimer(TimerSearch, IncrementalSearchTimeout);
            return;
        }
        PRamuloNode start = IncrementalSearchStart == ssLastHit       ? FLastSearchNode
                            : IncrementalSearchStart == ssFocusedNode ? FFocusedNode
                                                                      : nullptr;
        if (start && FIncrementalSearch == isInitializedOnly && !start->States.Has(vsInitialized)) start = nullptr;
        if (start && FIncrementalSearch == isVisibleOnly && !FullyVisibleNotFiltered(start)) start = nullptr;
        const bool forward = (IncrementalSearchDirection == sdForward) != back;
        // Typing the same letter again cycles through the nodes that start with it.
        const bool single = !back && FSearchBuffer.size() == 1 && Char == FSearchBuffer && start &&
                            DoIncrementalSearch(start, FSearchBuffer + Char) != 0;
        auto step = [&](PRamuloNode N) -> PRamuloNode {
            PRamuloNode r = nullptr;
            switch (FIncrementalSearch) {
            case isVisibleOnly:
                r = forward ? GetNextVisible(N, true) : GetPreviousVisible(N, true);
                break;
            case isInitializedOnly:
                r = N;
                do r = forward ? GetNextNoInit(r) : GetPreviousNoInit(r);
                while (r && !r->States.Has(vsInitialized));
                break;
            default:
                r = forward ? GetNext(N) : GetPrevious(N);
                break;
            }
            return r;
        };
        auto wrap = [&]() -> PRamuloNode {
            PRamuloNode r = nullptr;
            switch (FIncrementalSearch) {
            case isVisibleOnly:
                r = forward ? GetFirstVisible(nullptr, true) : GetLastVisible(nullptr, true);
                break;
            case isInitializedOnly:
                r = forward ? GetFirstNoInit() : GetLastNoInit();
                while (r && !r->States.Has(vsInitialized)) r = forward ? GetNextNoInit(r) : GetPreviousNoInit(r);
                break;
            default:
                r = forward ? GetFirst() : GetLast();
                break;
            }
            return r;
        };
        PRamuloNode run;
        if (FSearchBuffer.empty() || !start || single || back) {
            run = start ? step(start) : nullptr;
            if (!run) run = wrap();
        } else {
            run = start;
        }
        std::string text = FSearchBuffer;
        if (back) {
            // Drop a whole UTF-8 sequence, not just its last byte.
            size_t cut = text.size() - 1;
            while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
            text.resize(cut);
        } else if (!single) {
            text += Char;
        }
        PRamuloNode first = run;
        PRamuloNode found = nullptr;
        while (run) {
            if (DoIncrementalSearch(run, text) == 0) {
                found = run;
                break;
            }
            run = step(run);
            if (!run) run = wrap();
            if (run == first || run == start) break;
        }
        if (found) {
            ClearSelection();
            FSearchBuffer = text;
            FLastSearchNode = found;
            SetFocusedNode(found);
            AddToSelection(found);
        } else if (FWindow && first) {
            FWindow->Beep();
        }
    }
    if (FWindow) FWindow->StartTimer(TimerSearch, IncrementalSearchTimeout);
}

} // namespace ramulo
