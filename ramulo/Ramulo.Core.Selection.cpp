// The selection (sorted by address, so membership is a binary search), focus and the delayed
// change notifications.

#include "Ramulo.Core.h"
#include "Ramulo.Header.h"

#include <algorithm>
#include <cstdint>

namespace ramulo {

namespace {
constexpr uint32_t TimerChange = 5, TimerStructure = 6;
// A removed entry is marked in place by its lowest bit, which an aligned record never has.
bool IsMarked(PRamuloNode n)
{
    return (reinterpret_cast<uintptr_t>(n) & 1) != 0;
}
PRamuloNode Marked(PRamuloNode n)
{
    return reinterpret_cast<PRamuloNode>(reinterpret_cast<uintptr_t>(n) | 1);
}
} // namespace

std::vector<PRamuloNode> TRamuloBaseTree::SelectionArray() const
{
    std::vector<PRamuloNode> r;
    for (uint32_t i = 0; i < FSelectionCount; ++i)
        if (!IsMarked(FSelection[i])) r.push_back(FSelection[i]);
    return r;
}

void TRamuloBaseTree::CompactSelection()
{
    uint32_t w = 0;
    for (uint32_t i = 0; i < FSelectionCount; ++i)
        if (!IsMarked(FSelection[i])) FSelection[w++] = FSelection[i];
    FSelectionCount = w;
    FSelection.resize(w);
}

void TRamuloBaseTree::MarkSelectionEntry(PRamuloNode Node)
{
    auto end = FSelection.begin() + FSelectionCount;
    auto it = std::lower_bound(FSelection.begin(), end, Node);
    if (it != end && *it == Node) *it = Marked(Node);
}

bool TRamuloBaseTree::InternalAddToSelection(PRamuloNode* Nodes, uint32_t Count, bool ForceInsert)
{
    std::vector<PRamuloNode> accepted;
    accepted.reserve(Count);
    const auto opts = FOptions->SelectionOptions();
    if (ForceInsert) {
        for (uint32_t i = 0; i < Count; ++i) {
            Nodes[i]->States.Include(vsSelected);
            DoAddToSelection(Nodes[i]);
            accepted.push_back(Nodes[i]);
        }
    } else {
        if (Count == 0) return false;
        if (opts.Has(toLevelSelectConstraint) && FSelectionLevel == -1)
            FSelectionLevel = static_cast<int32_t>(GetNodeLevel(Nodes[0]));
        if (opts.Has(toSiblingSelectConstraint) && !FRangeAnchor) FRangeAnchor = Nodes[0];
        for (uint32_t i = 0; i < Count; ++i) {
            PRamuloNode n = Nodes[i];
            const bool refused =
                n->States.Has(vsSelected) || n->States.Has(vsDisabled) ||
                (opts.Has(toLevelSelectConstraint) && static_cast<int32_t>(GetNodeLevel(n)) != FSelectionLevel) ||
                (opts.Has(toSiblingSelectConstraint) && FRangeAnchor && n->Parent != FRangeAnchor->Parent);
            if (refused) continue;
            n->States.Include(vsSelected);
            DoAddToSelection(n);
            accepted.push_back(n);
        }
    }
    if (accepted.empty()) return false;
    std::sort(accepted.begin(), accepted.end());
    CompactSelection();
    std::vector<PRamuloNode> merged;
    merged.reserve(FSelectionCount + accepted.size());
    std::merge(FSelection.begin(), FSelection.begin() + FSelectionCount, accepted.begin(), accepted.end(),
               std::back_inserter(merged));
    merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
    FSelection = std::move(merged);
    FSelectionCount = static_cast<uint32_t>(FSelection.size());
    return true;
}

void TRamuloBaseTree::InternalRemoveFromSelection(PRamuloNode Node)
{
    auto end = FSelection.begin() + FSelectionCount;
    auto it = std::lower_bound(FSelection.begin(), end, Node);
    if (it == end || *it != Node) return;
    Node->States.Exclude(vsSelected);
    *it = Marked(Node);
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
    CompactSelection();
    auto it = std::lower_bound(FSelection.begin(), FSelection.end(), Node);
    if (it == FSelection.end() || *it != Node) return;
    Node->States.Exclude(vsSelected);
    FSelection.erase(it);
    --FSelectionCount;
    if (FSelectionCount == 0) ResetRangeAnchor();
    if (FSelectionCount <= 1) UpdateNextNodeToSelect(Node);
    DoRemoveFromSelection(Node);
    Change(Node);
}

void TRamuloBaseTree::InternalClearSelection()
{
    CompactSelection();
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
    if (!StartNode || !GetFullyVisible(StartNode)) {
        PRamuloNode prev = StartNode ? GetPreviousVisible(StartNode) : nullptr;
        StartNode = prev ? prev : GetFirstVisible();
    }
    if (!StartNode || !EndNode) return;
    OrderEnds(*this, StartNode, EndNode);
    FTempNodes.clear();
    PRamuloNode anchor = FRangeAnchor;
    if (!AddOnly) InternalClearSelection();
    for (PRamuloNode n = StartNode; n; n = GetNextVisible(n)) {
        FTempNodes.push_back(n);
        if (n == EndNode) break;
    }
    AddToSelection(FTempNodes.data(), static_cast<uint32_t>(FTempNodes.size()), false);
    FTempNodes.clear();
    if (anchor && anchor->States.Has(vsSelected)) FRangeAnchor = anchor;
}

void TRamuloBaseTree::ToggleSelection(PRamuloNode StartNode, PRamuloNode EndNode)
{
    if (!StartNode)
        StartNode = FRoot->FirstChild;
    else if (!GetFullyVisible(StartNode))
        StartNode = GetPreviousVisible(StartNode);
    if (!StartNode || !EndNode || StartNode == EndNode) return;
    OrderEnds(*this, StartNode, EndNode);
    FTempNodes.clear();
    auto toggle = [this](PRamuloNode n) {
        if (n->States.Has(vsSelected))
            InternalRemoveFromSelection(n);
        else
            FTempNodes.push_back(n);
    };
    const bool firstBefore = FRangeAnchor && CompareNodePositions(StartNode, FRangeAnchor, true) < 0;
    const bool lastAfter = FRangeAnchor && CompareNodePositions(EndNode, FRangeAnchor, true) > 0;
    if (firstBefore) toggle(StartNode);
    for (PRamuloNode n = GetNextVisible(StartNode); n && n != EndNode; n = GetNextVisible(n)) toggle(n);
    if (lastAfter) toggle(EndNode);
    CompactSelection();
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
        if (FSelectionCount == 0)
            FRangeAnchor = Node;
        else if (!FOptions->SelectionOptions().Has(toMultiSelect))
            ClearSelection();
        AddToSelection(Node);
        TRamuloColumns& cols = FHeader->Columns();
        if ((FFocusedColumn == NoColumn || (cols.IsValidColumn(FFocusedColumn) && !cols[FFocusedColumn].Visible())) &&
            FHeader->MainColumn() >= 0) {
            const TRamuloColumn& main = cols[FHeader->MainColumn()];
            FFocusedColumn = main.Visible() && main.Options().Has(coAllowFocus) ? FHeader->MainColumn()
                                                                                : cols.FirstVisibleColumn(true);
        }
        if (!FRangeAnchor) FRangeAnchor = Node;
    } else {
        RemoveFromSelection(Node);
        if (FSelectionCount == 0) ResetRangeAnchor();
    }
    if (FullyVisibleNotFiltered(Node)) InvalidateNode(Node);
}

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
    if (!n && FWindow && FWindow->Focused()) n = GetFirstVisible();
    if (n) SetSelected(n, true);
}

void TRamuloBaseTree::ResetRangeAnchor()
{
    FRangeAnchor = FFocusedNode;
    FSelectionLevel = -1;
}

// --- focus ------------------------------------------------------------------------------------

bool TRamuloBaseTree::DoFocusChanging(PRamuloNode OldNode, PRamuloNode NewNode, TColumnIndex OldColumn,
                                      TColumnIndex NewColumn)
{
    bool allowed = OldColumn == NewColumn || FHeader->AllowFocus(NewColumn);
    if (OnFocusChanging) OnFocusChanging(*this, OldNode, NewNode, OldColumn, NewColumn, allowed);
    return allowed;
}

bool TRamuloBaseTree::DoFocusNode(PRamuloNode Node, bool Ask)
{
    if (Node == FRoot) Node = nullptr;
    if (Node != FFocusedNode && Ask && !DoFocusChanging(FFocusedNode, Node, FFocusedColumn, FFocusedColumn))
        return false;
    if (Node != FFocusedNode) {
        PRamuloNode old = FFocusedNode;
        if (old && Node && FOptions->AutoOptions().Has(toAutoExpand) && old->Parent == Node->Parent &&
            old->States.Has(vsExpanded))
            ToggleNode(old);
        else
            InvalidateNode(old);
        FFocusedNode = Node;
    }
    if (FFocusedNode) {
        if (FHeader->UseColumns() && !FHeader->Columns().IsValidColumn(FFocusedColumn))
            FFocusedColumn = FHeader->MainColumn();
        if (FOptions->AutoOptions().Has(toAutoExpand) && !FFocusedNode->States.Has(vsExpanded))
            ToggleNode(FFocusedNode);
        InvalidateNode(FFocusedNode);
        if (FUpdateCount == 0) {
            const bool buttons =
                HasState(tsLeftButtonDown) || HasState(tsMiddleButtonDown) || HasState(tsRightButtonDown);
            ScrollIntoView(FFocusedNode, FOptions->SelectionOptions().Has(toCenterScrollIntoView) && !buttons,
                           !FOptions->SelectionOptions().Has(toFullRowSelect));
        }
    }
    if (FSelectionCount == 0) ResetRangeAnchor();
    return true;
}

void TRamuloBaseTree::SetFocusedNode(PRamuloNode Value)
{
    PRamuloNode old = FFocusedNode;
    DoFocusNode(Value, true);
    if (FFocusedNode == (Value == FRoot ? nullptr : Value) && old != FFocusedNode)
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
    if (!FHeader->AllowFocus(Column)) Column = FFocusedColumn;
    const TColumnIndex oldColumn = FFocusedColumn;
    PRamuloNode oldNode = FFocusedNode;
    FFocusedColumn = Column;
    DoFocusNode(Node, true);
    if (FFocusedNode != Node) {
        FFocusedColumn = oldColumn;
        return;
    }
    if (oldNode != Node || oldColumn != Column) DoFocusChange(FFocusedNode, FFocusedColumn);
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
        for (uint32_t id : {1u, 4u, 7u}) FWindow->StopTimer(id);
    DoStateChange({}, {tsNodeHeightTracking, tsNodeHeightTrackPending, tsIncrementalSearching, tsLeftButtonDown,
                       tsMiddleButtonDown, tsRightButtonDown, tsScrolling, tsScrollPending, tsDragPending, tsHint});
    FSearchBuffer.clear();
    FLastSearchNode = nullptr;
    Repaint();
}

// --- change notifications ---------------------------------------------------------------------

void TRamuloBaseTree::RegisterChange(PRamuloNode Node)
{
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
    if (FUpdateCount > 0) return;
    if (ChangeDelay == 0 || HasState(tsSynchMode) || !FWindow || !FWindow->StartTimer(TimerChange, ChangeDelay))
        DeliverChange();
}

void TRamuloBaseTree::DeliverChange()
{
    if (FWindow) FWindow->StopTimer(TimerChange);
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
    PRamuloNode n = FLastStructureChangeNode;
    const TChangeReason r = FLastStructureChangeReason;
    DoStateChange({}, {tsStructureChangePending});
    FLastStructureChangeNode = nullptr;
    FLastStructureChangeReason = crIgnore;
    DoStructureChange(n, r);
}

} // namespace ramulo
