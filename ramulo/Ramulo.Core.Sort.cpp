// Stable sorting of sibling lists by relinking, and check states with three-state tracking.

#include "Ramulo.Core.h"
#include "Ramulo.Header.h"

#include <algorithm>
#include <new>
#include <vector>

namespace ramulo {

int32_t TRamuloBaseTree::DoCompare(PRamuloNode Node1, PRamuloNode Node2, TColumnIndex Column)
{
    int32_t Result = 0;
    if (OnCompareNodes) OnCompareNodes(*this, Node1, Node2, Column, Result);
    return Result;
}

void TRamuloBaseTree::BeginOperation(TRamuloOperationKind Kind)
{
    if (FOperationCount++ == 0) FOperationCanceled = false;
    DoStartOperation(Kind);
}

void TRamuloBaseTree::EndOperation(TRamuloOperationKind Kind)
{
    --FOperationCount;
    DoEndOperation(Kind);
}

// Takes Count nodes from the front of List (a chain through NextSibling) and returns them sorted.
// The right head is taken only when it compares strictly before the left one, so equal nodes keep
// their order. With Last (the outermost call), the merge also sets each node's PrevSibling and
// Index while it has the node at hand, instead of a pass over the sorted list in its new order,
// which in a large list is a cache miss per node; Last receives the final node.
PRamuloNode TRamuloBaseTree::MergeSortNodes(PRamuloNode& List, uint32_t Count, TColumnIndex Column, bool Ascending,
                                            PRamuloNode* Last)
{
    PRamuloNode Head = nullptr;
    PRamuloNode* Tail = &Head;
    PRamuloNode Prev = nullptr;
    uint32_t NextIndex = 0;
    const auto Append = [&](PRamuloNode& from) {
        PRamuloNode n = from;
        *Tail = n;
        Tail = &n->NextSibling;
        from = n->NextSibling;
        if (Last) {
            n->PrevSibling = Prev;
            n->Index = NextIndex++;
            Prev = n;
        }
    };
    if (Count <= 1) {
        if (List) {
            Append(List);
            *Tail = nullptr;
        }
    } else {
        PRamuloNode Left = MergeSortNodes(List, Count / 2, Column, Ascending);
        PRamuloNode Right = MergeSortNodes(List, (Count + 1) / 2, Column, Ascending);
        while (Left && Right) {
            const int32_t c = DoCompare(Left, Right, Column);
            const bool TakeRight = Ascending ? c > 0 : c < 0;
            Append(TakeRight ? Right : Left);
        }
        PRamuloNode& Rest = Left ? Left : Right;
        if (Last)
            while (Rest) Append(Rest);
        else
            *Tail = Rest;
    }
    if (Last) *Last = Prev;
    return Head;
}

namespace {

// Below this many siblings the list is merged in place: the arrays would cost more than they save.
constexpr uint32_t ArraySortMinimum = 256;

// Sorts From[0, Count) into Into, using From as scratch; both hold the same nodes on entry. The
// halves and the merge rule are those of MergeSortNodes, so the handler sees the same comparisons
// in the same order. Merging arrays of node pointers reads only each node's data for the
// comparison; merging the chain also reads each node's links, a second cache line per node and
// pass, which made a large list's sort half again as slow as a plain list's.
template <typename TCompare>
void MergeSortArray(PRamuloNode* From, PRamuloNode* Into, uint32_t Count, bool Ascending, TCompare& Compare)
{
    if (Count < 2) return;
    const uint32_t Half = Count / 2;
    MergeSortArray(Into, From, Half, Ascending, Compare);
    MergeSortArray(Into + Half, From + Half, Count - Half, Ascending, Compare);
    PRamuloNode *Left = From, *LeftEnd = From + Half, *Right = LeftEnd, *RightEnd = From + Count;
    PRamuloNode* Out = Into;
    while (Left != LeftEnd && Right != RightEnd) {
        const int32_t c = Compare(*Left, *Right);
        const bool TakeRight = Ascending ? c > 0 : c < 0;
        *Out++ = TakeRight ? *Right++ : *Left++;
    }
    Out = std::copy(Left, LeftEnd, Out);
    std::copy(Right, RightEnd, Out);
}

} // namespace

void TRamuloBaseTree::Sort(PRamuloNode Node, TColumnIndex Column, TSortDirection Direction, bool DoInit)
{
    StopValidation();
    Node = RootOr(Node);
    if (!Node->States.Has(vsHasChildren)) return;
    if (DoInit) {
        if (Node->ChildCount == 0)
            InitChildren(Node);
        else
            ValidateChildren(Node, false);
    }
    if (Node->ChildCount >= 2) {
        BeginOperation(okSortNode);
        const bool Ascending = Direction == sdAscending;
        PRamuloNode Head = nullptr;
        PRamuloNode Last = nullptr;
        std::vector<PRamuloNode> Sorted, Scratch;
        if (Node->ChildCount >= ArraySortMinimum) {
            try {
                Sorted.reserve(Node->ChildCount);
                for (PRamuloNode c = Node->FirstChild; c; c = c->NextSibling) Sorted.push_back(c);
                Scratch = Sorted;
            } catch (const std::bad_alloc&) {
                // Short of memory the chain is merged in place, as a small list is.
                Sorted.clear();
                Sorted.shrink_to_fit();
            }
        }
        if (!Sorted.empty()) {
            auto Compare = [&](PRamuloNode A, PRamuloNode B) { return DoCompare(A, B, Column); };
            MergeSortArray(Scratch.data(), Sorted.data(), static_cast<uint32_t>(Sorted.size()), Ascending, Compare);
            PRamuloNode Prev = nullptr;
            uint32_t Index = 0;
            for (PRamuloNode n : Sorted) {
                n->PrevSibling = Prev;
                n->Index = Index++;
                if (Prev) Prev->NextSibling = n;
                Prev = n;
            }
            Prev->NextSibling = nullptr;
            Head = Sorted.front();
            Last = Prev;
        } else {
            PRamuloNode List = Node->FirstChild;
            Head = MergeSortNodes(List, Node->ChildCount, Column, Ascending, &Last);
        }
        EndOperation(okSortNode);
        Node->FirstChild = Head;
        Node->LastChild = Last;
        InvalidateCache();
    }
    if (FUpdateCount == 0) {
        ValidateCache();
        Repaint();
    }
}

void TRamuloBaseTree::SortLevels(PRamuloNode Node, TColumnIndex Column, TSortDirection Direction, bool DoInit)
{
    Sort(Node, Column, Direction, DoInit);
    const bool OnlyExpanded = FOptions->AutoOptions().Has(toAutoSort);
    for (PRamuloNode c = Node->FirstChild; c; c = c->NextSibling) {
        if (DoInit && !c->States.Has(vsInitialized)) InitNode(c);
        if (!c->States.Has(vsInitialized)) continue;
        if (OnlyExpanded && !c->States.Has(vsExpanded)) continue;
        SortLevels(c, Column, Direction, DoInit);
    }
}

void TRamuloBaseTree::SortTree(TColumnIndex Column, TSortDirection Direction, bool DoInit)
{
    if (FRoot->TotalCount <= 2) return;
    ++FUpdateCount;
    try {
        if (Column >= NoColumn) {
            BeginOperation(okSortTree);
            SortLevels(FRoot, Column, Direction, DoInit);
            EndOperation(okSortTree);
        }
        InvalidateCache();
    } catch (...) {
        --FUpdateCount;
        throw;
    }
    if (FUpdateCount > 0) --FUpdateCount;
    if (FUpdateCount == 0) {
        ValidateCache();
        Repaint();
    }
}

// --- check states -----------------------------------------------------------------------------

TCheckState TRamuloBaseTree::DetermineNextCheckState(TCheckType CheckType, TCheckState CheckState)
{
    switch (CheckType) {
    case ctTriStateCheckBox:
        if (IsUnchecked(CheckState)) return csCheckedNormal;
        if (IsChecked(CheckState)) return csMixedNormal;
        return csUncheckedNormal;
    case ctCheckBox:
        return IsChecked(CheckState) ? csUncheckedNormal : csCheckedNormal;
    case ctRadioButton:
        return csCheckedNormal;
    case ctNone:
        break;
    }
    return CheckState;
}

void TRamuloBaseTree::SetCheckState(PRamuloNode Node, TCheckState Value)
{
    if (!Node || Node == FRoot || Node->CheckState == Value || Node->States.Has(vsDisabled)) return;
    if (DoChecking(Node, Value)) CheckNode(Node, Value);
}

void TRamuloBaseTree::CheckNode(PRamuloNode Node, TCheckState NewState)
{
    if (ApplyCheckState(Node, NewState)) DoChecked(Node);
}

bool TRamuloBaseTree::ApplyCheckState(PRamuloNode Node, TCheckState Value)
{
    if (Node->States.Has(vsChecking)) return false;
    Node->States.Include(vsChecking);
    struct TGuard {
        TRamuloBaseTree& T;
        PRamuloNode N;
        bool Counted = false;
        ~TGuard()
        {
            N->States.Exclude(vsChecking);
            if (Counted && --T.FCheckNesting == 0) T.DoStateChange({}, {tsCheckPropagation});
        }
    } Guard{*this, Node};
    if (Node->States.Has(vsInitialized)) {
        if (Node->CheckState == Value) return false;
    } else {
        InitNode(Node);
    }
    if (FCheckNesting++ == 0) DoStateChange({tsCheckPropagation});
    Guard.Counted = true;
    const bool Tracking = FOptions->AutoOptions().Has(toAutoTristateTracking);
    if (Node->CheckType == ctTriStateCheckBox && Tracking && (Value == csUncheckedNormal || Value == csCheckedNormal) &&
        Node->ChildCount > 0) {
        uint32_t Checked = 0, Unchecked = 0;
        bool Mixed = false;
        for (PRamuloNode c = Node->FirstChild; c; c = c->NextSibling) {
            if (c->CheckType != ctTriStateCheckBox && c->CheckType != ctCheckBox) continue;
            SetCheckState(c, Value);
            if (IsChecked(c->CheckState))
                ++Checked;
            else if (IsUnchecked(c->CheckState))
                ++Unchecked;
            else
                Mixed = true;
        }
        if (Mixed)
            Value = csMixedNormal;
        else if (Checked > 0)
            Value = Unchecked > 0 ? csMixedNormal : csCheckedNormal;
    } else if (Node->CheckType == ctRadioButton && Value == csCheckedNormal) {
        for (PRamuloNode s = Node->Parent->FirstChild; s; s = s->NextSibling)
            if (s->CheckType == ctRadioButton) s->CheckState = csUncheckedNormal;
        Repaint();
    }
    Node->CheckState = Value;
    bool Reported = true;
    PRamuloNode Parent = Node->Parent;
    if (Parent != FRoot && !Parent->States.Has(vsInitialized)) InitNode(Parent);
    if (Tracking && (Node->CheckType == ctTriStateCheckBox || Node->CheckType == ctCheckBox) && Parent != FRoot &&
        !Parent->States.Has(vsChecking) && !Parent->States.Has(vsDisabled) && Parent->CheckType == ctTriStateCheckBox)
        Reported = UpdateParentCheckState(Node, Value);
    InvalidateNode(Node);
    return Reported;
}

bool TRamuloBaseTree::UpdateParentCheckState(PRamuloNode Node, TCheckState NewState)
{
    PRamuloNode Parent = Node->Parent;
    uint32_t Count = 0, Checked = 0;
    bool AnyMixed = false;
    for (PRamuloNode c = Parent->FirstChild; c; c = c->NextSibling) {
        if (c->CheckType != ctTriStateCheckBox && c->CheckType != ctCheckBox) continue;
        const TCheckState s = c == Node ? NewState : c->CheckState;
        ++Count;
        if (IsChecked(s)) ++Checked;
        if (s == csMixedNormal) AnyMixed = true;
    }
    TCheckState State;
    if (Checked == 0 && !AnyMixed)
        State = csUncheckedNormal;
    else
        State = Checked < Count ? csMixedNormal : csCheckedNormal;
    if (!DoChecking(Parent, State)) return false;
    CheckNode(Parent, State);
    return true;
}

void TRamuloBaseTree::SetCheckType(PRamuloNode Node, TCheckType Value)
{
    if (!Node || Node == FRoot || Node->CheckType == Value || ReadOnly()) return;
    Node->CheckType = Value;
    if (Value != ctTriStateCheckBox && IsMixed(Node->CheckState)) Node->CheckState = csUncheckedNormal;
    if (FOptions->AutoOptions().Has(toAutoTristateTracking) && (Value == ctTriStateCheckBox || Value == ctCheckBox) &&
        Node->Parent != FRoot) {
        PRamuloNode Parent = Node->Parent;
        if (!Parent->States.Has(vsInitialized)) InitNode(Parent);
        if (Parent->CheckType == ctTriStateCheckBox &&
            (Parent->CheckState == csUncheckedNormal || Parent->CheckState == csCheckedNormal))
            SetCheckState(Node, Parent->CheckState);
    }
    InvalidateNode(Node);
}

} // namespace ramulo
