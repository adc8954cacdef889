// Keys: navigation with selection extension, expanding and checking, and incremental search.

#include "Ramulo.Core.h"
#include "Ramulo.Header.h"

#include <algorithm>

namespace ramulo {

namespace {
// Turns key presses into moves of the focus and selection, scrolling, expanding, check changes and
// search text. HandleKeyDown lets OnKeyAction veto a key, then passes it to NavigationKey or
// OtherKey. Two jobs span several calls: Space marks a box as pressed in OtherKey and HandleKeyUp
// applies the new state, while a text key sets tsIncrementalSearchPending, which HandleChar needs
// before it gives the character to IncrementalSearchStep. The range anchor and the focused node
// carry a selection from one key to the next.
constexpr uint32_t TimerSearch = 7;
// Offsets fall as the view moves right, hence the negative value. It is one above the smallest
// int32_t, so negating it does not overflow.
constexpr int32_t FarRight = -2147483647;
bool IsNavigationKey(uint16_t Key)
{
    // The range test depends on the page, End, Home and arrow keys being numbered without a gap
    // from vkPrior to vkDown.
    return Key == vkBack || Key == vkTab || (Key >= vkPrior && Key <= vkDown);
}
} // namespace

// Switching the search off drops the typed text and the last hit; changing between two active
// modes keeps both.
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

// Zero means that the node matches. Without a handler the result stays zero, so the first node
// tried is taken as a hit.
int32_t TRamuloBaseTree::DoIncrementalSearch(PRamuloNode Node, const std::string& Text)
{
    int32_t Result = 0;
    if (OnIncrementalSearch) OnIncrementalSearch(*this, Node, Text, Result);
    return Result;
}

void TRamuloBaseTree::HandleKeyDown(uint16_t Key, TShiftState Shift)
{
    bool DoDefault = true;
    if (OnKeyAction) OnKeyAction(*this, Key, Shift, DoDefault);
    if (!DoDefault) return;
    // Another key pressed while Space is held calls off the check: the box returns to its
    // unpressed look, and with the state flag gone HandleKeyUp applies nothing.
    if (HasState(tsKeyCheckPending) && Key != vkSpace) {
        DoStateChange({}, {tsKeyCheckPending});
        if (FCheckNode) {
            // The lowest bit marks the pressed look. A state of 2 becomes 3 on the press and 2
            // again here.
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

// The switch moves the focus and the code after it brings the selection into line by comparing the
// new focus with LastFocused. Cases that merely scroll return early, so they leave the selection
// and the anchor alone; cases that break go through the selection step even if the focus stayed.
void TRamuloBaseTree::NavigationKey(uint16_t Key, TShiftState Shift)
{
    const TRamuloSelectionOptions Sel = FOptions->SelectionOptions();
    const TRamuloMiscOptions Misc = FOptions->MiscOptions();
    const bool Multi = Sel.Has(toMultiSelect);
    const bool Extend = Shift.Has(ssShift) && Multi;
    // These keys can jump over many rows, so the selection has to be extended over a span instead
    // of by one node.
    const bool ByPage = Extend && (Key == vkPrior || Key == vkNext || Key == vkEnd || Key == vkHome);
    // Taken before the move, because the selection may be down to one node by the time the repaint
    // is decided.
    const bool NeedsRepaint = ByPage || FSelectionCount > 1;
    // The old selection survives when a modifier is held in multi-select mode. With
    // toGridExtensions that modifier has to include Shift.
    const bool Keep =
        !Shift.Empty() && (!Misc.Has(toGridExtensions) || Shift.Has(ssShift)) && Multi && Key != vkBack && Key != vkTab;
    const bool CtrlOnly = Shift == TShiftState{ssCtrl};
    PRamuloNode LastFocused = FFocusedNode;
    // A key with a modifier needs a starting point for its range, so the first visible node stands
    // in for a missing focus.
    if (!LastFocused && !Shift.Empty()) LastFocused = GetFirstVisible();
    if (!FRangeAnchor) FRangeAnchor = FSelectionCount > 0 ? GetFirstSelected() : GetFirst();
    const int32_t Dir = UseRightToLeftAlignment() ? -1 : 1;
    const int32_t ClientH = ClientHeightOf();
    bool Cleared = false;
    // Ignoring null lets a move past either end leave the focus where it is.
    auto Focus = [this](PRamuloNode N) {
        if (N) SetFocusedNode(N);
    };

    switch (Key) {
    case vkBack:
        // During a search Back edits the typed text: the flag lets the character that follows
        // reach IncrementalSearchStep, which shortens the buffer.
        if (HasState(tsIncrementalSearching)) {
            DoStateChange({tsIncrementalSearchPending});
            return;
        }
        if (FFocusedNode && FFocusedNode->Parent != FRoot) Focus(FFocusedNode->Parent);
        break;
    case vkTab:
        // Column focus by Tab needs toExtendedFocus and columns; otherwise the key is not ours.
        if (!Sel.Has(toExtendedFocus) || !FHeader->UseColumns()) return;
        {
            TRamuloColumns& Cols = FHeader->Columns();
            const bool Back = Shift.Has(ssShift);
            PRamuloNode Node = FFocusedNode ? FFocusedNode : GetFirstVisible();
            TColumnIndex Col = FFocusedColumn;
            // Cells are tried one after another until DoFocusChanging accepts one, going on to the
            // next visible row at the end of a row. With columns visited in the order 0, 1, 2, Tab
            // from column 2 asks about column 0 of the row below. Running out of rows returns with
            // nothing changed.
            while (Node) {
                Col = Back ? Cols.PreviousVisibleColumn(Col, true) : Cols.NextVisibleColumn(Col, true);
                if (Col < 0) {
                    Node = Back ? GetPreviousVisible(Node) : GetNextVisible(Node);
                    if (!Node) return;
                    Col = Back ? Cols.LastVisibleColumn(true) : Cols.FirstVisibleColumn(true);
                }
                if (Col >= 0 && DoFocusChanging(FFocusedNode, Node, FFocusedColumn, Col)) {
                    SetFocusedNodeAndColumn(Node, Col);
                    break;
                }
            }
        }
        break;
    case vkPrior:
    case vkNext: {
        const bool Down = Key == vkNext;
        if (Shift == TShiftState{ssShift, ssCtrl}) {
            SetOffsetX(FOffsetX + (Down ? -1 : 1) * ClientWidthOf());
            return;
        }
        if (CtrlOnly) {
            SetOffsetY(FOffsetY + (Down ? -1 : 1) * ClientH);
            return;
        }
        PRamuloNode n = FFocusedNode ? FFocusedNode : (Down ? GetLastVisible() : GetFirstVisible());
        // The focused row counts towards the page, so one row stays in common. With a client
        // height of 100 and rows of 20 the sum starts at 20 and reaches 100 after four steps.
        int64_t Total = n ? GetNodeHeight(n) : 0;
        while (n && Total < ClientH) {
            PRamuloNode Next = Down ? GetNextVisible(n) : GetPreviousVisible(n);
            if (!Next) break;
            n = Next;
            Total += GetNodeHeight(n);
        }
        Focus(n);
        break;
    }
    case vkHome:
    case vkEnd: {
        bool Home = Key == vkHome;
        if (CtrlOnly && !Misc.Has(toGridExtensions)) {
            const bool Rtl = UseRightToLeftAlignment();
            PRamuloNode Target = (Home != Rtl) ? GetFirstVisible() : GetLastVisible();
            if (Target) ScrollIntoView(Target, Sel.Has(toCenterScrollIntoView));
            SetOffsetX(Home && !Rtl ? 0 : FarRight);
            return;
        }
        PRamuloNode Target = Home ? GetFirstVisible() : GetLastVisible();
        TColumnIndex Col = NoColumn;
        if (FHeader->UseColumns()) {
            TRamuloColumns& Cols = FHeader->Columns();
            // Starts at the outer column and moves inwards until one accepts the focus. If none
            // does, the key is dropped before the node or the selection changes.
            for (Col = Home ? Cols.FirstVisibleColumn() : Cols.LastVisibleColumn(); Col >= 0;
                 Col = Home ? Cols.NextVisibleColumn(Col) : Cols.PreviousVisibleColumn(Col))
                if (DoFocusChanging(FFocusedNode, FFocusedNode, FFocusedColumn, Col)) break;
            if (Col < 0) return;
        }
        // With toGridExtensions Home and End move within the row, and Ctrl is needed to change the
        // row as well.
        if (!Misc.Has(toGridExtensions) || Shift.Has(ssCtrl)) Focus(Target);
        if (Misc.Has(toGridExtensions) && !Sel.Has(toFullRowSelect) && Col >= 0) SetFocusedColumn(Col);
        break;
    }
    case vkLeft:
    case vkRight: {
        const bool Left = Key == vkLeft;
        if (Shift.Has(ssCtrl)) {
            // Dir mirrors the scrolling: with a step of 10, Left adds 10 to the offset in a
            // left-to-right tree and subtracts 10 in a right-to-left one.
            SetOffsetX(FOffsetX + (Left ? 1 : -1) * Dir * FHeader->Columns().ScrollStep());
            return;
        }
        if (Sel.Has(toExtendedFocus) && Misc.Has(toGridExtensions)) {
            TRamuloColumns& Cols = FHeader->Columns();
            const TColumnIndex c =
                Left ? Cols.PreviousVisibleColumn(FFocusedColumn, true) : Cols.NextVisibleColumn(FFocusedColumn, true);
            if (c >= 0) SetFocusedColumn(c);
            break;
        }
        if (!FFocusedNode) {
            Focus(GetFirstVisible());
            break;
        }
        PRamuloNode n = FFocusedNode;
        if (Left) {
            // Left first collapses an open node and goes to the parent on the next press. With a
            // modifier held it goes straight to the parent, so a range can grow without closing
            // nodes.
            if (Shift.Empty() && n->States.Has(vsExpanded) && GetHasChildren(n) && n->ChildCount > 0) {
                ToggleNode(n);
            } else if (n->Parent != FRoot) {
                // From a later sibling the jump to the parent passes other nodes, so the whole
                // span is toggled. A first child directly follows its parent, so at most that one
                // node has to leave the selection.
                if (Extend && n->Index != 0) {
                    ToggleSelection(n->Parent, n);
                } else if (Extend && FRangeAnchor && CompareNodePositions(n, FRangeAnchor, true) > 0) {
                    RemoveFromSelection(n);
                }
                Focus(n->Parent);
            }
        } else {
            if (Shift.Empty() && !n->States.Has(vsExpanded) && GetHasChildren(n)) {
                ToggleNode(n);
            } else if (PRamuloNode Child = GetFirstVisibleChild(n)) {
                // A child still above the anchor means that the range shrinks from its upper end,
                // so the node being left drops out.
                if (Extend && FRangeAnchor && CompareNodePositions(Child, FRangeAnchor, true) < 0)
                    RemoveFromSelection(n);
                Focus(Child);
            }
        }
        break;
    }
    case vkUp:
    case vkDown: {
        const bool Down = Key == vkDown;
        if (CtrlOnly) {
            SetOffsetY(FOffsetY + (Down ? -1 : 1) * static_cast<int32_t>(FDefaultNodeHeight));
            return;
        }
        PRamuloNode Target = !FFocusedNode ? (Down ? GetFirstVisible() : GetLastVisible())
                                           : (Down ? GetNextVisible(FFocusedNode) : GetPreviousVisible(FFocusedNode));
        // At the first or last row there is nowhere to go, but the selection step below still
        // runs.
        if (!Target) {
            InvalidateNode(FFocusedNode);
            break;
        }
        // Moving towards the anchor shrinks the range. With the anchor on row 5 and the focus on
        // row 8, Shift+Up compares as positive, the factor -1 makes it negative, and row 8 is
        // deselected.
        if (Extend && FFocusedNode && FRangeAnchor &&
            CompareNodePositions(FFocusedNode, FRangeAnchor, true) * (Down ? 1 : -1) < 0)
            RemoveFromSelection(FFocusedNode);
        if (FFocusedColumn == NoColumn && FHeader->UseColumns()) FFocusedColumn = FHeader->MainColumn();
        Focus(Target);
        break;
    }
    default:
        break;
    }

    if (!Keep) {
        // If the focus did not move and one node is selected, the selection is left as it is
        // instead of being cleared and filled again.
        const bool StayedSingle = FFocusedNode == LastFocused && FSelectionCount == 1;
        if (!StayedSingle) {
            // Must be read before ClearSelection, since it tells the code below to select the
            // focused node again even if the focus stayed.
            Cleared = FSelectionCount > 0 || FFocusedNode != LastFocused;
            ClearSelection();
        }
    }
    // A key without modifiers starts a new range here. With a modifier the anchor stays, so that
    // repeated Shift moves extend from the same node.
    if (Shift.Empty() && FFocusedNode) {
        FRangeAnchor = FFocusedNode;
        FSelectionLevel = static_cast<int32_t>(GetNodeLevel(FFocusedNode));
    }
    if (FFocusedNode) {
        // The span is toggled first; the next test then adds the focused node if the toggling left
        // it unselected.
        if (ByPage && LastFocused) ToggleSelection(LastFocused, FFocusedNode);
        if ((FFocusedNode != LastFocused || Cleared) && !FFocusedNode->States.Has(vsSelected))
            AddToSelection(FFocusedNode);
    }
    if (NeedsRepaint) Repaint();
}

// Keys that are no command here, or whose case does not apply, break out of the switch and may
// become search text. While a search is running the four operator keys count as text too.
void TRamuloBaseTree::OtherKey(uint16_t Key, TShiftState Shift)
{
    const bool Searching = HasState(tsIncrementalSearching);
    const bool Ctrl = Shift.Has(ssCtrl);
    auto SearchChar = [this] { DoStateChange({tsIncrementalSearchPending}); };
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
            // Holding Space repeats the key-down. The pending flag makes the repeats return before
            // DoChecking is asked again.
            if (States().Intersects({tsKeyCheckPending, tsMouseCheckPending}) || FFocusedNode->States.Has(vsDisabled))
                return;
            // Has to be worked out before the pressed bit is set below, as the next state follows
            // from the resting one.
            TCheckState Next = DetermineNextCheckState(FFocusedNode->CheckType, FFocusedNode->CheckState);
            if (FOptions->MiscOptions().Has(toReadOnly) || !DoChecking(FFocusedNode, Next)) return;
            DoStateChange({tsKeyCheckPending});
            FCheckNode = FFocusedNode;
            FPendingCheckState = Next;
            FCheckNode->CheckState = static_cast<TCheckState>(FCheckNode->CheckState | 1u);
            InvalidateNode(FCheckNode);
            return;
        }
        break;
    case 'A':
        if (Ctrl) {
            SelectAll(true);
            return;
        }
        break;
    case vkApps: {
        // Stays at (-1, -1) without a focused node, the same pair that HandleContextMenu treats as
        // no position.
        TPoint p{-1, -1};
        if (FFocusedNode) {
            // The middle of the focused cell's text.
            const TRect r = GetDisplayRect(FFocusedNode, FFocusedColumn, true);
            const bool Columns = FHeader->Columns().IsValidColumn(FFocusedColumn);
            const int32_t Limit = Columns ? FHeader->Columns()[FFocusedColumn].Width() : ClientWidthOf();
            // Wide text is cut at the column: text of 300 in a column of 100 gives 100, so the
            // menu opens 50 from the left edge.
            const int32_t w = std::min(DoGetNodeWidth(FFocusedNode, FFocusedColumn), Limit);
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
        int32_t Context = 0;
        // Climbs from the focused node to its top-level ancestor until the handler supplies a
        // context other than zero; the tree's own value and then the parent's serve as fallbacks.
        for (PRamuloNode n = FFocusedNode; n && n != FRoot && Context == 0; n = n->Parent)
            OnGetHelpContext(*this, n, FFocusedColumn < 0 ? 0 : FFocusedColumn, Context);
        if (Context == 0) Context = HelpContext;
        if (Context == 0 && ParentHelpContext) Context = ParentHelpContext();
        if (Context != 0 && ShowHelp) ShowHelp(Context);
        return;
    }
    case vkMultiply:
        if (Searching) return SearchChar();
        if (FFocusedNode) FullExpand(FFocusedNode);
        return;
    case vkAdd:
        if (Searching) return SearchChar();
        if (Ctrl) {
            if (!FOptions->MiscOptions().Has(toReverseFullExpandHotKey) && Shift.Has(ssShift))
                FullExpand();
            else
                FHeader->AutoFitColumns(smaUseColumnOption, NoColumn, NoColumn);
        } else if (FFocusedNode && !FFocusedNode->States.Has(vsExpanded)) {
            // The test for vsExpanded matters because ToggleNode would collapse a node that is
            // already open.
            ToggleNode(FFocusedNode);
        }
        return;
    case vkSubtract:
        if (Searching) return SearchChar();
        if (Ctrl) {
            if (!FOptions->MiscOptions().Has(toReverseFullExpandHotKey) && Shift.Has(ssShift))
                FullCollapse();
            else
                FHeader->RestoreColumnWidths();
        } else if (FFocusedNode && FFocusedNode->States.Has(vsExpanded)) {
            ToggleNode(FFocusedNode);
        }
        return;
    case vkDivide:
        if (Searching) return SearchChar();
        if (FFocusedNode) FullCollapse(FFocusedNode);
        return;
    default:
        break;
    }
    // Ctrl or Alt alone marks a shortcut. Both together pass, since AltGr characters arrive that
    // way on Windows keyboards.
    if (Ctrl != Shift.Has(ssAlt)) return;
    if (Key < 32) return;
    SearchChar();
}

void TRamuloBaseTree::HandleKeyUp(uint16_t Key, TShiftState)
{
    if (Key == vkTab) EnsureNodeFocused();
    if (Key == vkSpace && HasState(tsKeyCheckPending)) {
        DoStateChange({}, {tsKeyCheckPending});
        PRamuloNode n = FCheckNode;
        // Cleared before CheckNode runs, so code called from there finds no check in progress.
        FCheckNode = nullptr;
        if (!n) return;
        n->CheckState = static_cast<TCheckState>(n->CheckState & ~1u);
        // If the focus has moved since the press, the box merely gets its old look back.
        if (n == FFocusedNode) CheckNode(n, FPendingCheckState);
        InvalidateNode(n);
    }
}

void TRamuloBaseTree::HandleChar(const std::string& Char)
{
    // The flag is used up by one character, so text arriving without a key that OtherKey or
    // NavigationKey let through is ignored.
    if (!HasState(tsIncrementalSearchPending)) return;
    DoStateChange({}, {tsIncrementalSearchPending});
    IncrementalSearchStep(Char);
}

// Builds the new search text, walks from the starting node through the candidates of the current
// mode, wraps round at the end and focuses the first match. The timer is stopped for the duration
// of the step and started again on the way out, unless searching is off.
void TRamuloBaseTree::IncrementalSearchStep(const std::string& Char)
{
    if (FWindow) FWindow->StopTimer(TimerSearch);
    if (FIncrementalSearch == isNone) return;
    if (!Char.empty() && Char != std::string(1, '\0')) {
        DoStateChange({tsIncrementalSearching});
        const bool Back = Char == "\b";
        if (Back && FSearchBuffer.empty()) {
            if (FWindow) FWindow->StartTimer(TimerSearch, IncrementalSearchTimeout);
            return;
        }
        PRamuloNode Start = IncrementalSearchStart == ssLastHit       ? FLastSearchNode
                            : IncrementalSearchStart == ssFocusedNode ? FFocusedNode
                                                                      : nullptr;
        // A start node that the mode's own walk would skip is dropped, and the search then begins
        // at the edge of the tree.
        if (Start && FIncrementalSearch == isInitializedOnly && !Start->States.Has(vsInitialized)) Start = nullptr;
        if (Start && FIncrementalSearch == isVisibleOnly && !FullyVisibleNotFiltered(Start)) Start = nullptr;
        // Back turns the direction round, so a forward search looks backwards when a character is
        // removed.
        const bool Forward = (IncrementalSearchDirection == sdForward) != Back;
        // Typing the same letter again cycles through the nodes that start with it.
        const bool Single = !Back && FSearchBuffer.size() == 1 && Char == FSearchBuffer && Start &&
                            DoIncrementalSearch(Start, FSearchBuffer + Char) != 0;
        auto Step = [&](PRamuloNode N) -> PRamuloNode {
            PRamuloNode r = nullptr;
            switch (FIncrementalSearch) {
            case isVisibleOnly:
                r = Forward ? GetNextVisible(N, true) : GetPreviousVisible(N, true);
                break;
            case isInitializedOnly:
                r = N;
                do r = Forward ? GetNextNoInit(r) : GetPreviousNoInit(r);
                while (r && !r->States.Has(vsInitialized));
                break;
            default:
                r = Forward ? GetNext(N) : GetPrevious(N);
                break;
            }
            return r;
        };
        auto Wrap = [&]() -> PRamuloNode {
            PRamuloNode r = nullptr;
            switch (FIncrementalSearch) {
            case isVisibleOnly:
                r = Forward ? GetFirstVisible(nullptr, true) : GetLastVisible(nullptr, true);
                break;
            case isInitializedOnly:
                r = Forward ? GetFirstNoInit() : GetLastNoInit();
                while (r && !r->States.Has(vsInitialized)) r = Forward ? GetNextNoInit(r) : GetPreviousNoInit(r);
                break;
            default:
                r = Forward ? GetFirst() : GetLast();
                break;
            }
            return r;
        };
        PRamuloNode Run;
        // When the text grows, the current node may still match and is tried first: with "a" found
        // on a node "abc", typing "b" stays there. Otherwise the walk begins one step further on.
        if (FSearchBuffer.empty() || !Start || Single || Back) {
            Run = Start ? Step(Start) : nullptr;
            if (!Run) Run = Wrap();
        } else {
            Run = Start;
        }
        std::string Text = FSearchBuffer;
        if (Back) {
            // Drop a whole UTF-8 sequence, not just its last byte.
            size_t Cut = Text.size() - 1;
            while (Cut > 0 && (static_cast<unsigned char>(Text[Cut]) & 0xC0) == 0x80) --Cut;
            // For "aé", three bytes long, Cut goes from 2 to 1 and one byte remains.
            Text.resize(Cut);
        } else if (!Single) {
            // Skipped when the same letter is repeated, so the text stays "a" instead of becoming
            // "aa", which the start node did not match.
            Text += Char;
        }
        PRamuloNode First = Run;
        PRamuloNode Found = nullptr;
        while (Run) {
            if (DoIncrementalSearch(Run, Text) == 0) {
                Found = Run;
                break;
            }
            Run = Step(Run);
            if (!Run) Run = Wrap();
            // Coming back to the first candidate or to the start node means that the round is
            // complete, which keeps the loop finite.
            if (Run == First || Run == Start) break;
        }
        if (Found) {
            ClearSelection();
            // The text is stored on a hit alone. A mistyped character is forgotten, and the next
            // one extends the text that last matched.
            FSearchBuffer = Text;
            FLastSearchNode = Found;
            SetFocusedNode(Found);
            AddToSelection(Found);
        } else if (FWindow && First) {
            FWindow->Beep();
        }
    }
    if (FWindow) FWindow->StartTimer(TimerSearch, IncrementalSearchTimeout);
}

} // namespace ramulo
