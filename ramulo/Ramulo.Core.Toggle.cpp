// Expanding and collapsing, row heights, filtering and the hidden-children flag.

#include "Ramulo.Core.h"
#include "Ramulo.Header.h"

namespace ramulo {

uint32_t TRamuloBaseTree::CountVisibleChildren(PRamuloNode Node) const {
    if (!Node->States.Has(vsExpanded)) return 0;
    uint32_t count = 0;
    for (PRamuloNode c = Node->FirstChild; c; c = c->NextSibling) {
        if (!c->States.Has(vsVisible)) continue;
        count += CountVisibleChildren(c) + (IsEffectivelyFiltered(c) ? 0 : 1);
    }
    return count;
}

void TRamuloBaseTree::UpdateHiddenChildrenFlag(PRamuloNode Node) {
    if (!Node || Node == FRoot) return;
    bool hidden;
    if (Node->ChildCount > 0) {
        hidden = true;
        for (PRamuloNode c = Node->FirstChild; c; c = c->NextSibling)
            if (IsEffectivelyVisible(c)) { hidden = false; break; }
    } else {
        hidden = !Node->States.Has(vsHasChildren);
    }
    if (hidden) Node->States.Include(vsAllChildrenHidden); else Node->States.Exclude(vsAllChildrenHidden);
}

void TRamuloBaseTree::UpdateHiddenChildrenFlags() {
    for (PRamuloNode n = GetFirstNoInit(); n; n = GetNextNoInit(n)) UpdateHiddenChildrenFlag(n);
}

void TRamuloBaseTree::SetExpanded(PRamuloNode Node, bool Value) {
    if (Node && Node != FRoot && Node->States.Has(vsExpanded) != Value) ToggleNode(Node);
}

void TRamuloBaseTree::ToggleNode(PRamuloNode Node) {
    if (!Node || Node == FRoot || Node->States.Has(vsToggling) || Node->States.Has(vsDeleting)) return;
    StopValidation();
    DoStateChange({tsToggling});
    Node->States.Include(vsToggling);
    bool done = false;
    int64_t heightDelta = 0;
    try {
        if (Node->States.Has(vsExpanded)) {
            if (DoCollapsing(Node)) {
                done = true;
                heightDelta = static_cast<int64_t>(Node->NodeHeight) - Node->TotalHeight;
                // The animation only changes how the change looks; the window repaints instead.
                const bool visible = GetFullyVisible(Node);
                const uint32_t hiddenRows = visible ? CountVisibleChildren(Node) : 0;
                AdjustTotalHeight(Node, IsEffectivelyFiltered(Node) ? 0 : Node->NodeHeight, false);
                FVisibleCount -= hiddenRows;
                Node->States.Exclude(vsExpanded);
                DoCollapsed(Node);
                if (FOptions->SelectionOptions().Has(toAlwaysSelectNode)) {
                    if (FSelectionCount > 0 && !GetFullyVisible(FSelection[0])) {
                        PRamuloNode hidden = FSelection[0];
                        PRamuloNode parent = GetVisibleParent(hidden, false);
                        if (parent && parent != FRoot) SetSelected(parent, true);
                        SetSelected(hidden, false);
                    }
                    if (FSelectionCount == 0) EnsureNodeSelected();
                }
                if (FOptions->AutoOptions().Has(toAutoFreeOnCollapse) && Node->ChildCount > 0) {
                    DeleteChildren(Node, false);
                    Node->States.Include(vsHasChildren);
                }
            }
        } else if (DoExpanding(Node)) {
            done = true;
            if (!Node->States.Has(vsInitialized)) InitNode(Node);
            if (Node->States.Has(vsHasChildren) && Node->ChildCount == 0) InitChildren(Node);
            for (PRamuloNode c = Node->FirstChild; c; c = c->NextSibling) {
                if (!c->States.Has(vsVisible)) continue;
                MeasureNode(c);
                heightDelta += c->TotalHeight;
            }
            if (FUpdateCount == 0 && AutoSortWanted())
                Sort(Node, FHeader->SortColumn(), FHeader->SortDirection(), false);
            Node->States.Include(vsExpanded);
            AdjustTotalHeight(Node, heightDelta, true);
            if (GetFullyVisible(Node)) FVisibleCount += CountVisibleChildren(Node);
            DoExpanded(Node);
        }
    } catch (...) {
        Node->States.Exclude(vsToggling);
        DoStateChange({}, {tsToggling});
        throw;
    }
    Node->States.Exclude(vsToggling);
    DoStateChange({}, {tsToggling});
    if (!done) return;
    InvalidateCache();
    if (FUpdateCount > 0) {
        UpdateVerticalRange();
        UpdateHorizontalRange();
        return;
    }
    ValidateCache();
    if (Node->ChildCount > 0) {
        UpdateScrollBars(true);
        const bool fullExpand = HasState(tsExpanding), painting = HasState(tsPainting);
        if (painting) {
            InvalidateToBottom(Node);
        } else if (!fullExpand && Node->States.Has(vsExpanded) && FOptions->AutoOptions().Has(toAutoScrollOnExpand)) {
            if (heightDelta + Node->NodeHeight <= ClientHeightOf()) {
                if (ScrollIntoView(GetLastVisible(Node, true), false)) Repaint(); else InvalidateToBottom(Node);
            } else {
                SetTopNode(Node);
                Repaint();
            }
        } else {
            Repaint();
        }
    } else {
        InvalidateNode(Node);
    }
}

void TRamuloBaseTree::FullExpand(PRamuloNode Node) {
    if (FRoot->TotalCount <= 1) return;
    DoStateChange({tsExpanding});
    BeginUpdate();
    try {
        PRamuloNode stop = nullptr;
        PRamuloNode run;
        if (Node && Node != FRoot) {
            run = Node;
            for (PRamuloNode p = Node; p && p != FRoot; p = p->Parent)
                if (p->NextSibling) { stop = p->NextSibling; break; }
        } else {
            run = FRoot->FirstChild;
        }
        if (run && !run->States.Has(vsInitialized)) InitNode(run);
        while (run && run != stop) {
            if (!run->States.Has(vsExpanded)) ToggleNode(run);
            run = GetNext(run);
        }
    } catch (...) {
        EndUpdate();
        DoStateChange({}, {tsExpanding});
        throw;
    }
    EndUpdate();
    DoStateChange({}, {tsExpanding});
}

void TRamuloBaseTree::FullCollapse(PRamuloNode Node) {
    if (FRoot->TotalCount <= 1) return;
    if (Node == FRoot) Node = nullptr;
    DoStateChange({tsCollapsing});
    BeginUpdate();
    try {
        // Deepest first, backwards in tree order, so nothing is initialised.
        PRamuloNode run = Node ? GetLastNoInit(Node) : GetLastNoInit(nullptr);
        while (run && run != Node) {
            if (run->States.Has(vsExpanded) && run->States.Has(vsHasChildren)) ToggleNode(run);
            run = GetPreviousNoInit(run);
        }
        if (Node && Node->States.Has(vsExpanded) && Node->States.Has(vsHasChildren)) ToggleNode(Node);
    } catch (...) {
        EndUpdate();
        DoStateChange({}, {tsCollapsing});
        throw;
    }
    EndUpdate();
    DoStateChange({}, {tsCollapsing});
}

uint32_t TRamuloBaseTree::GetNodeHeight(PRamuloNode Node) {
    if (!Node || Node == FRoot) return 0;
    if (FOptions->MiscOptions().Has(toVariableNodeHeight) && !Node->States.Has(vsDeleting) && platform::IsMainThread()) {
        if (!Node->States.Has(vsInitialized)) InitNode(Node);
        MeasureNode(Node);
    }
    return Node->NodeHeight;
}

uint32_t TRamuloBaseTree::HeightForWalk(PRamuloNode Node) {
    // The worker and the no-init walks read the stored height and never measure.
    return Node->NodeHeight;
}

void TRamuloBaseTree::MeasureNode(PRamuloNode Node) {
    if (Node->States.Has(vsHeightMeasured) || !platform::IsMainThread()) return;
    Node->States.Include(vsHeightMeasured);
    if (FOptions->MiscOptions().Has(toVariableNodeHeight)) {
        int32_t h = Node->NodeHeight;
        DoMeasureItem(Node, h);
        SetNodeHeight(Node, static_cast<uint32_t>(h));
    }
}

void TRamuloBaseTree::SetNodeHeight(PRamuloNode Node, uint32_t Value) {
    if (!Node || Node == FRoot || Value == Node->NodeHeight || ReadOnly()) return;
    const int64_t old = Node->NodeHeight;
    Node->NodeHeight = static_cast<uint16_t>(Value);
    if (IsEffectivelyFiltered(Node)) return;
    StopValidation();
    AdjustTotalHeight(Node, static_cast<int64_t>(Node->NodeHeight) - old, true);
    InvalidateCache();
    if (HasState(tsValidating) || !GetFullyVisible(Node) || FUpdateCount > 0 || HasState(tsPainting) ||
        HasState(tsSizing))
        return;
    ValidateCache();
    InvalidateToBottom(Node);
    UpdateScrollBars(true);
}

void TRamuloBaseTree::SetFiltered(PRamuloNode Node, bool Value) {
    if (!Node || Node == FRoot) return;
    if (!Node->States.Has(vsInitialized)) InitNode(Node);
    if (Node->States.Has(vsFiltered) == Value) return;
    StopValidation();
    const bool show = FOptions->PaintOptions().Has(toShowFilteredNodes);
    const uint32_t oldVisible = FVisibleCount;
    PRamuloNode parent = Node->Parent;
    if (Value) {
        Node->States.Include(vsFiltered);
        if (!show) {
            AdjustTotalHeight(Node, -static_cast<int64_t>(GetNodeHeight(Node)), true);
            if (GetFullyVisible(Node)) --FVisibleCount;
        }
        if (FUpdateCount > 0) FStates.Include(tsUpdateHiddenChildrenNeeded); else UpdateHiddenChildrenFlag(parent);
    } else {
        Node->States.Exclude(vsFiltered);
        if (!show) {
            AdjustTotalHeight(Node, GetNodeHeight(Node), true);
            if (GetFullyVisible(Node)) ++FVisibleCount;
        }
        if (Node->States.Has(vsVisible)) parent->States.Exclude(vsAllChildrenHidden);
    }
    InvalidateCache();
    if (oldVisible != FVisibleCount && FUpdateCount == 0) {
        ValidateCache();
        UpdateScrollBars(true);
        Repaint();
    }
}

void TRamuloBaseTree::SetDefaultNodeHeight(uint32_t Value) {
    if (Value == 0) Value = static_cast<uint32_t>(Scale96ToFont(25));
    if (Value == FDefaultNodeHeight) return;
    StopValidation();
    const int64_t diff = static_cast<int64_t>(Value) - FDefaultNodeHeight;
    FRoot->TotalHeight = static_cast<uint32_t>(FRoot->TotalHeight + diff);
    FRoot->NodeHeight = static_cast<uint16_t>(FRoot->NodeHeight + diff);
    FDefaultNodeHeight = Value;
    InvalidateCache();
    UpdateVerticalRange();
    if (FUpdateCount == 0 && FWindow && !Loading) {
        ValidateCache();
        UpdateScrollBars(true);
        if (FFocusedNode) ScrollIntoView(FFocusedNode, FOptions->SelectionOptions().Has(toCenterScrollIntoView), true);
        Repaint();
    }
}

void TRamuloBaseTree::SetDensity(TRamuloDensity Value) {
    if (Value == FDensity) return;
    FDensity = Value;
    const uint32_t h = static_cast<uint32_t>(Scale96ToFont(Value == vdCompact ? 18 : Value == vdStandard ? 24 : 30));
    BeginUpdate();
    StopValidation();
    for (PRamuloNode n = GetFirstNoInit(); n; n = GetNextNoInit(n)) {
        if (n->NodeHeight == h) continue;
        const int64_t diff = static_cast<int64_t>(h) - n->NodeHeight;
        n->NodeHeight = static_cast<uint16_t>(h);
        if (!IsEffectivelyFiltered(n)) AdjustTotalHeight(n, diff, true);
    }
    FRoot->TotalHeight = static_cast<uint32_t>(FRoot->TotalHeight + (static_cast<int64_t>(h) - FRoot->NodeHeight));
    FRoot->NodeHeight = static_cast<uint16_t>(h);
    FDefaultNodeHeight = h;
    FHeader->ApplyDensity();
    InvalidateCache();
    EndUpdate();
}

void TRamuloBaseTree::SetAnimationDuration(uint32_t Value) {
    FAnimationDuration = Value;
    auto a = FOptions->AnimationOptions();
    if (Value != 0) a.Include(toAnimatedToggle); else a.Exclude(toAnimatedToggle);
    FOptions->SetAnimationOptions(a);
}

void TRamuloBaseTree::ChangeScale(int32_t M, int32_t D) {
    if (M == D || !FOptions->AutoOptions().Has(toAutoChangeScale)) return;
    SetDefaultNodeHeight(static_cast<uint32_t>(MulDivRound(static_cast<int32_t>(FDefaultNodeHeight), M, D)));
    FHeader->ChangeScale(M, D);
}

} // namespace ramulo
