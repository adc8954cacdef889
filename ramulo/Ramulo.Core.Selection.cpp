// The selection (sorted by address, so membership is a binary search), focus and the delayed
// change notifications.

#include "Ramulo.Core.h"
#include "Ramulo.Header.h"

#include <algorithm>
#include <cstdint>

namespace ramulo {

namespace {
// Keeps the selected nodes as an address-ordered pointer array mirrored by each node's vsSelected
// flag, and moves the focused node and column. Additions are merged in as a batch. Range removals
// mark entries in place and CompactSelection squeezes them out afterwards, so code that needs
// exact counts or plain entries compacts first. Selection edits end in Change or RegisterChange,
// which fold a burst of edits into one pending notification, delivered by timer or at once.
// FTempNodes is scratch shared by the range methods, and the range anchor falls back to the
// focused node whenever the selection empties.
constexpr uint32_t TimerChange = 5, TimerStructure = 6;
// A removed entry is marked in place by its lowest bit, which an aligned record never has.
bool IsMarked(PRamuloNode n)
{
    return (reinterpret_cast<uintptr_t>(n) & 1) != 0;
}
// Setting the bit keeps the array sorted: 0x1000 becomes 0x1001, still below the next aligned
// record. Binary searches for other nodes therefore keep working while marked entries are present,
// but a marked entry no longer equals its node and must not be dereferenced.
PRamuloNode Marked(PRamuloNode n)
{
    return reinterpret_cast<PRamuloNode>(reinterpret_cast<uintptr_t>(n) | 1);
}
} // namespace

// Filters out marked entries, so the result is right even between a removal and the next
// CompactSelection.
std::vector<PRamuloNode> TRamuloBaseTree::SelectionArray() const
{
    std::vector<PRamuloNode> r;
    for (uint32_t i = 0; i < FSelectionCount; ++i)
        if (!IsMarked(FSelection[i])) r.push_back(FSelection[i]);
    return r;
}

// Slides the unmarked entries down in one pass, preserving their order. Afterwards FSelectionCount
// and FSelection.size() agree again, which RemoveFromSelection relies on when it searches the
// whole vector.
void TRamuloBaseTree::CompactSelection()
{
    uint32_t w = 0;
    for (uint32_t i = 0; i < FSelectionCount; ++i)
        if (!IsMarked(FSelection[i])) FSelection[w++] = FSelection[i];
    FSelectionCount = w;
    FSelection.resize(w);
}

// Changes the array entry alone: the node's vsSelected flag stays set and no notification is
// raised.
void TRamuloBaseTree::MarkSelectionEntry(PRamuloNode Node)
{
    auto End = FSelection.begin() + FSelectionCount;
    auto It = std::lower_bound(FSelection.begin(), End, Node);
    if (It != End && *It == Node) *It = Marked(Node);
}

// Returns true if at least one node was accepted. ForceInsert skips the constraints and the
// already-selected test; repaint and Change are left to the callers.
bool TRamuloBaseTree::InternalAddToSelection(PRamuloNode* Nodes, uint32_t Count, bool ForceInsert)
{
    std::vector<PRamuloNode> Accepted;
    Accepted.reserve(Count);
    const auto Opts = FOptions->SelectionOptions();
    if (ForceInsert) {
        for (uint32_t i = 0; i < Count; ++i) {
            Nodes[i]->States.Include(vsSelected);
            DoAddToSelection(Nodes[i]);
            Accepted.push_back(Nodes[i]);
        }
    } else {
        if (Count == 0) return false;
        // A level of -1 means none is fixed yet, so the first node offered decides it. With
        // Nodes[0] at level 2, a level 3 node later in the batch is refused.
        if (Opts.Has(toLevelSelectConstraint) && FSelectionLevel == -1)
            FSelectionLevel = static_cast<int32_t>(GetNodeLevel(Nodes[0]));
        if (Opts.Has(toSiblingSelectConstraint) && !FRangeAnchor) FRangeAnchor = Nodes[0];
        for (uint32_t i = 0; i < Count; ++i) {
            PRamuloNode n = Nodes[i];
            const bool Refused =
                n->States.Has(vsSelected) || n->States.Has(vsDisabled) ||
                (Opts.Has(toLevelSelectConstraint) && static_cast<int32_t>(GetNodeLevel(n)) != FSelectionLevel) ||
                (Opts.Has(toSiblingSelectConstraint) && FRangeAnchor && n->Parent != FRangeAnchor->Parent);
            if (Refused) continue;
            // Setting the flag at once also makes a second occurrence of the same node in this
            // batch fail the test above.
            n->States.Include(vsSelected);
            DoAddToSelection(n);
            Accepted.push_back(n);
        }
    }
    if (Accepted.empty()) return false;
    std::sort(Accepted.begin(), Accepted.end());
    // Marked entries must go before the merge, or stale pointers with the low bit set would be
    // carried into the new array.
    CompactSelection();
    std::vector<PRamuloNode> Merged;
    Merged.reserve(FSelectionCount + Accepted.size());
    std::merge(FSelection.begin(), FSelection.begin() + FSelectionCount, Accepted.begin(), Accepted.end(),
               std::back_inserter(Merged));
    // Forced nodes may already be in the selection; both ranges are sorted, so duplicates end up
    // adjacent and unique removes them.
    Merged.erase(std::unique(Merged.begin(), Merged.end()), Merged.end());
    FSelection = std::move(Merged);
    FSelectionCount = static_cast<uint32_t>(FSelection.size());
    return true;
}

// Leaves FSelectionCount unchanged, so a loop can remove many nodes without shifting the array
// each time. The caller must run CompactSelection when it is done.
void TRamuloBaseTree::InternalRemoveFromSelection(PRamuloNode Node)
{
    auto End = FSelection.begin() + FSelectionCount;
    auto It = std::lower_bound(FSelection.begin(), End, Node);
    if (It == End || *It != Node) return;
    Node->States.Exclude(vsSelected);
    *It = Marked(Node);
    // The flag and the entry are already updated here, so a handler sees the node as unselected.
    DoRemoveFromSelection(Node);
    RegisterChange(Node);
}

void TRamuloBaseTree::AddToSelection(PRamuloNode Node)
{
    if (SelectionLocked || !Node) return;
    if (InternalAddToSelection(&Node, 1, false)) {
        InvalidateNode(Node);
        Change(Node);
    }
}

void TRamuloBaseTree::AddToSelection(PRamuloNode* Nodes, uint32_t Count, bool ForceInsert)
{
    if (InternalAddToSelection(Nodes, Count, ForceInsert)) {
        // Count is the number offered, not accepted: three nodes offered with one accepted still
        // gives a full repaint and a change without a node.
        if (Count == 1) {
            InvalidateNode(Nodes[0]);
            Change(Nodes[0]);
        } else {
            Repaint();
            Change(nullptr);
        }
    }
}

void TRamuloBaseTree::RemoveFromSelection(PRamuloNode Node)
{
    if (SelectionLocked || !Node || !Node->States.Has(vsSelected)) return;
    // Compacting first makes end() the true end of the selection and lets the erase and the count
    // decrement stay in step.
    CompactSelection();
    auto It = std::lower_bound(FSelection.begin(), FSelection.end(), Node);
    if (It == FSelection.end() || *It != Node) return;
    Node->States.Exclude(vsSelected);
    FSelection.erase(It);
    --FSelectionCount;
    if (FSelectionCount == 0) ResetRangeAnchor();
    // Runs while the node still has its links, so a neighbour can be remembered as the replacement
    // selection.
    if (FSelectionCount <= 1) UpdateNextNodeToSelect(Node);
    DoRemoveFromSelection(Node);
    Change(Node);
}

// Clears flags and calls the removal hook for each node, but raises no Change; ClearSelection or a
// following add does that.
void TRamuloBaseTree::InternalClearSelection()
{
    CompactSelection();
    // Testing before the decrement lets the unsigned index run down to 0 without wrapping, and an
    // empty selection skips the loop.
    for (uint32_t i = FSelectionCount; i-- > 0;) {
        PRamuloNode n = FSelection[i];
        n->States.Exclude(vsSelected);
        DoRemoveFromSelection(n);
    }
    ResetRangeAnchor();
    FSelection.clear();
    FSelectionCount = 0;
    DoStateChange({}, {tsClearPending});
}

void TRamuloBaseTree::ClearSelection()
{
    if (SelectionLocked || FSelectionCount == 0 || FDestroying) return;
    Repaint();
    InternalClearSelection();
    Change(nullptr);
}

void TRamuloBaseTree::SelectAll(bool VisibleOnly)
{
    if (SelectionLocked || !FOptions->SelectionOptions().Has(toMultiSelect)) return;
    FTempNodes.clear();
    for (PRamuloNode n = VisibleOnly ? GetFirstVisible() : GetFirst(); n;
         n = VisibleOnly ? GetNextVisible(n) : GetNext(n))
        if (!n->States.Has(vsSelected)) FTempNodes.push_back(n);
    // When nothing is left to select, Count is 0 and the add returns before touching the pointer.
    AddToSelection(FTempNodes.data(), static_cast<uint32_t>(FTempNodes.size()), false);
    FTempNodes.clear();
    Repaint();
}

namespace {
// Orders the two ends of a range by their place in the tree.
void OrderEnds(TRamuloBaseTree& T, PRamuloNode& A, PRamuloNode& B)
{
    if (T.CompareNodePositions(A, B, true) > 0) std::swap(A, B);
}
} // namespace

void TRamuloBaseTree::SelectNodes(PRamuloNode StartNode, PRamuloNode EndNode, bool AddOnly)
{
    // A start that is missing or not fully visible is replaced by the visible node before it, or
    // failing that by the first visible node.
    if (!StartNode || !GetFullyVisible(StartNode)) {
        PRamuloNode Prev = StartNode ? GetPreviousVisible(StartNode) : nullptr;
        StartNode = Prev ? Prev : GetFirstVisible();
    }
    if (!StartNode || !EndNode) return;
    OrderEnds(*this, StartNode, EndNode);
    FTempNodes.clear();
    // Saved because InternalClearSelection resets the anchor to the focused node. It is put back
    // at the end if the new range selected it, so the next range extends from the same place.
    PRamuloNode Anchor = FRangeAnchor;
    if (!AddOnly) InternalClearSelection();
    for (PRamuloNode n = StartNode; n; n = GetNextVisible(n)) {
        FTempNodes.push_back(n);
        if (n == EndNode) break;
    }
    AddToSelection(FTempNodes.data(), static_cast<uint32_t>(FTempNodes.size()), false);
    FTempNodes.clear();
    if (Anchor && Anchor->States.Has(vsSelected)) FRangeAnchor = Anchor;
}

// Inverts the nodes between the two ends, treating the ends by their position relative to the
// anchor. Equal ends leave nothing to do.
void TRamuloBaseTree::ToggleSelection(PRamuloNode StartNode, PRamuloNode EndNode)
{
    if (!StartNode)
        StartNode = FRoot->FirstChild;
    else if (!GetFullyVisible(StartNode))
        StartNode = GetPreviousVisible(StartNode);
    if (!StartNode || !EndNode || StartNode == EndNode) return;
    OrderEnds(*this, StartNode, EndNode);
    FTempNodes.clear();
    // Selected nodes are marked immediately, while unselected ones are collected and added in one
    // merge at the end.
    auto Toggle = [this](PRamuloNode n) {
        if (n->States.Has(vsSelected))
            InternalRemoveFromSelection(n);
        else
            FTempNodes.push_back(n);
    };
    // An end is toggled only on the far side of the anchor. With the anchor at row 5 and a range
    // of 7 to 9, rows 8 and 9 flip but 7 does not; for 1 to 3, rows 1 and 2 flip but 3 does not.
    const bool FirstBefore = FRangeAnchor && CompareNodePositions(StartNode, FRangeAnchor, true) < 0;
    const bool LastAfter = FRangeAnchor && CompareNodePositions(EndNode, FRangeAnchor, true) > 0;
    if (FirstBefore) Toggle(StartNode);
    for (PRamuloNode n = GetNextVisible(StartNode); n && n != EndNode; n = GetNextVisible(n)) Toggle(n);
    if (LastAfter) Toggle(EndNode);
    // Needed even though the add compacts too, because the add returns early when it accepts no
    // node.
    CompactSelection();
    // The anchor has to stay selected. If the toggle already collected it, the second copy is
    // refused during the add.
    if (FRangeAnchor && !FRangeAnchor->States.Has(vsSelected)) FTempNodes.push_back(FRangeAnchor);
    AddToSelection(FTempNodes.data(), static_cast<uint32_t>(FTempNodes.size()), false);
    FTempNodes.clear();
}

void TRamuloBaseTree::UnselectNodes(PRamuloNode StartNode, PRamuloNode EndNode)
{
    if (!StartNode)
        StartNode = FRoot->FirstChild;
    else if (!GetFullyVisible(StartNode))
        StartNode = GetPreviousVisible(StartNode);
    if (!StartNode || !EndNode) return;
    OrderEnds(*this, StartNode, EndNode);
    // Nodes that are not selected pass through unchanged; the marked ones are squeezed out once
    // after the loop rather than one by one.
    for (PRamuloNode n = StartNode; n; n = GetNextVisible(n)) {
        InternalRemoveFromSelection(n);
        if (n == EndNode) break;
    }
    CompactSelection();
}

void TRamuloBaseTree::SetSelected(PRamuloNode Node, bool Value)
{
    if (SelectionLocked || !Node || Node == FRoot || Node->States.Has(vsSelected) == Value) return;
    if (Value) {
        // The first selected node becomes the range anchor. Without toMultiSelect an existing
        // selection is cleared first, which moves the anchor to the focused node, or to null if
        // there is none.
        if (FSelectionCount == 0)
            FRangeAnchor = Node;
        else if (!FOptions->SelectionOptions().Has(toMultiSelect))
            ClearSelection();
        AddToSelection(Node);
        TRamuloColumns& Cols = FHeader->Columns();
        // Selecting also repairs a missing or hidden focused column: the main column is used if it
        // is visible and allows focus, otherwise the first visible one.
        if ((FFocusedColumn == NoColumn || (Cols.IsValidColumn(FFocusedColumn) && !Cols[FFocusedColumn].Visible())) &&
            FHeader->MainColumn() >= 0) {
            const TRamuloColumn& Main = Cols[FHeader->MainColumn()];
            FFocusedColumn = Main.Visible() && Main.Options().Has(coAllowFocus) ? FHeader->MainColumn()
                                                                                : Cols.FirstVisibleColumn(true);
        }
        if (!FRangeAnchor) FRangeAnchor = Node;
    } else {
        RemoveFromSelection(Node);
        if (FSelectionCount == 0) ResetRangeAnchor();
    }
    if (FullyVisibleNotFiltered(Node)) InvalidateNode(Node);
}

// Prefers the next sibling, then the previous one, then the parent. A lone top-level node falls
// back to its first child, which can be null.
void TRamuloBaseTree::UpdateNextNodeToSelect(PRamuloNode Node)
{
    if (!FOptions->SelectionOptions().Has(toAlwaysSelectNode)) return;
    if (Node->NextSibling)
        FNextNodeToSelect = Node->NextSibling;
    else if (Node->PrevSibling)
        FNextNodeToSelect = Node->PrevSibling;
    else if (Node->Parent != FRoot)
        FNextNodeToSelect = Node->Parent;
    else
        FNextNodeToSelect = Node->FirstChild;
}

void TRamuloBaseTree::EnsureNodeSelected()
{
    if (!FOptions->SelectionOptions().Has(toAlwaysSelectNode) || FSelectionCount > 0 || SelectionLocked) return;
    PRamuloNode n = FNextNodeToSelect;
    // With no remembered candidate, a node is picked only while the window has the focus.
    if (!n && FWindow && FWindow->Focused()) n = GetFirstVisible();
    if (n) SetSelected(n, true);
}

// A level of -1 lets the next constrained add choose its level afresh.
void TRamuloBaseTree::ResetRangeAnchor()
{
    FRangeAnchor = FFocusedNode;
    FSelectionLevel = -1;
}

// --- focus ------------------------------------------------------------------------------------

bool TRamuloBaseTree::DoFocusChanging(PRamuloNode OldNode, PRamuloNode NewNode, TColumnIndex OldColumn,
                                      TColumnIndex NewColumn)
{
    // This is the starting answer: staying in the same column is allowed, moving asks the header.
    // The handler may then override it either way.
    bool Allowed = OldColumn == NewColumn || FHeader->AllowFocus(NewColumn);
    if (OnFocusChanging) OnFocusChanging(*this, OldNode, NewNode, OldColumn, NewColumn, Allowed);
    return Allowed;
}

// Returns false only when the change was asked about and refused, in which case nothing has been
// altered. Callers send DoFocusChange themselves.
bool TRamuloBaseTree::DoFocusNode(PRamuloNode Node, bool Ask)
{
    if (Node == FRoot) Node = nullptr;
    if (Node != FFocusedNode && Ask && !DoFocusChanging(FFocusedNode, Node, FFocusedColumn, FFocusedColumn))
        return false;
    if (Node != FFocusedNode) {
        PRamuloNode Old = FFocusedNode;
        // With toAutoExpand, moving between siblings collapses the one being left; the new node is
        // expanded further down.
        if (Old && Node && FOptions->AutoOptions().Has(toAutoExpand) && Old->Parent == Node->Parent &&
            Old->States.Has(vsExpanded))
            ToggleNode(Old);
        else
            InvalidateNode(Old);
        FFocusedNode = Node;
    }
    if (FFocusedNode) {
        if (FHeader->UseColumns() && !FHeader->Columns().IsValidColumn(FFocusedColumn))
            FFocusedColumn = FHeader->MainColumn();
        if (FOptions->AutoOptions().Has(toAutoExpand) && !FFocusedNode->States.Has(vsExpanded))
            ToggleNode(FFocusedNode);
        InvalidateNode(FFocusedNode);
        if (FUpdateCount == 0) {
            const bool Buttons =
                HasState(tsLeftButtonDown) || HasState(tsMiddleButtonDown) || HasState(tsRightButtonDown);
            // Centring is suppressed while a mouse button is down, so a click does not move the
            // clicked row to the middle.
            ScrollIntoView(FFocusedNode, FOptions->SelectionOptions().Has(toCenterScrollIntoView) && !Buttons,
                           !FOptions->SelectionOptions().Has(toFullRowSelect));
        }
    }
    if (FSelectionCount == 0) ResetRangeAnchor();
    return true;
}

void TRamuloBaseTree::SetFocusedNode(PRamuloNode Value)
{
    PRamuloNode Old = FFocusedNode;
    DoFocusNode(Value, true);
    // Reports only a focus that really moved and arrived; a refusal leaves the old node in place
    // and stays silent.
    if (FFocusedNode == (Value == FRoot ? nullptr : Value) && Old != FFocusedNode)
        DoFocusChange(FFocusedNode, FFocusedColumn);
}

void TRamuloBaseTree::SetFocusedColumn(TColumnIndex Value)
{
    if (Value == FFocusedColumn) return;
    if (!DoFocusChanging(FFocusedNode, FFocusedNode, FFocusedColumn, Value)) return;
    FFocusedColumn = Value;
    Repaint();
    if (FFocusedNode && ScrollIntoView(FFocusedNode, FOptions->SelectionOptions().Has(toCenterScrollIntoView), true))
        Repaint();
    DoFocusChange(FFocusedNode, FFocusedColumn);
}

void TRamuloBaseTree::SetFocusedNodeAndColumn(PRamuloNode Node, TColumnIndex Column)
{
    // A column that cannot take the focus is replaced by the current one, so the node can still
    // change.
    if (!FHeader->AllowFocus(Column)) Column = FFocusedColumn;
    const TColumnIndex OldColumn = FFocusedColumn;
    PRamuloNode OldNode = FFocusedNode;
    // Set before DoFocusNode so that focusing works with the new column; a refused node restores
    // the old column below.
    FFocusedColumn = Column;
    DoFocusNode(Node, true);
    if (FFocusedNode != Node) {
        FFocusedColumn = OldColumn;
        return;
    }
    if (OldNode != Node || OldColumn != Column) DoFocusChange(FFocusedNode, FFocusedColumn);
}

void TRamuloBaseTree::EnsureNodeFocused()
{
    if (!FFocusedNode) SetFocusedNode(GetFirstVisible());
}

void TRamuloBaseTree::HandleFocusChange(bool Gained)
{
    if (Gained) {
        EnsureNodeSelected();
        Repaint();
        return;
    }
    if (FWindow)
        for (uint32_t Id : {1u, 4u, 7u}) FWindow->StopTimer(Id);
    // The end of a drag, scroll or button press may never reach a window without focus, so these
    // states are dropped here along with the partial search text.
    DoStateChange({}, {tsNodeHeightTracking, tsNodeHeightTrackPending, tsIncrementalSearching, tsLeftButtonDown,
                       tsMiddleButtonDown, tsRightButtonDown, tsScrolling, tsScrollPending, tsDragPending, tsHint});
    FSearchBuffer.clear();
    FLastSearchNode = nullptr;
    Repaint();
}

// --- change notifications ---------------------------------------------------------------------

void TRamuloBaseTree::RegisterChange(PRamuloNode Node)
{
    // Stopping the running timer makes the delay count from the latest change. Changes to A, B and
    // then C within the delay give one notification, for C.
    if (HasState(tsChangePending)) {
        if (FWindow) FWindow->StopTimer(TimerChange);
    } else {
        DoStateChange({tsChangePending});
    }
    FLastChangedNode = Node;
}

void TRamuloBaseTree::Change(PRamuloNode Node)
{
    RegisterChange(Node);
    // During an update the change stays pending with its node recorded, and no timer is started.
    if (FUpdateCount > 0) return;
    // Delivers at once when there is no delay, in synchronous mode, without a window, or if the
    // timer cannot be started.
    if (ChangeDelay == 0 || HasState(tsSynchMode) || !FWindow || !FWindow->StartTimer(TimerChange, ChangeDelay))
        DeliverChange();
}

void TRamuloBaseTree::DeliverChange()
{
    if (FWindow) FWindow->StopTimer(TimerChange);
    // The pending state is copied and cleared before the handler runs, so a change made inside it
    // registers as a new one and is not wiped afterwards.
    PRamuloNode n = FLastChangedNode;
    DoStateChange({}, {tsChangePending});
    FLastChangedNode = nullptr;
    DoChange(n);
}

void TRamuloBaseTree::DoChange(PRamuloNode Node)
{
    if (OnChange) OnChange(*this, Node);
}

void TRamuloBaseTree::StructureChange(PRamuloNode Node, TChangeReason Reason)
{
    if (HasState(tsStructureChangePending)) {
        if (FWindow) FWindow->StopTimer(TimerStructure);
        // crIgnore gives way to a real reason, and a later crIgnore leaves that reason alone. Two
        // real reasons, even equal ones, become crAccumulated, while the node kept is the latest.
        if (FLastStructureChangeReason == crIgnore)
            FLastStructureChangeReason = Reason;
        else if (Reason != crIgnore)
            FLastStructureChangeReason = crAccumulated;
    } else {
        DoStateChange({tsStructureChangePending});
        FLastStructureChangeReason = Reason;
    }
    FLastStructureChangeNode = Node;
    if (FUpdateCount > 0) return;
    if (ChangeDelay == 0 || HasState(tsSynchMode) || !FWindow || !FWindow->StartTimer(TimerStructure, ChangeDelay))
        DeliverStructureChange();
}

void TRamuloBaseTree::DeliverStructureChange()
{
    if (FWindow) FWindow->StopTimer(TimerStructure);
    // Node and reason are taken and reset before the call for the same reason as in DeliverChange:
    // the handler may cause further structure changes.
    PRamuloNode n = FLastStructureChangeNode;
    const TChangeReason r = FLastStructureChangeReason;
    DoStateChange({}, {tsStructureChangePending});
    FLastStructureChangeNode = nullptr;
    FLastStructureChangeReason = crIgnore;
    DoStructureChange(n, r);
}

} // namespace ramulo
