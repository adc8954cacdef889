// Stable sorting of sibling lists by relinking, and check states with three-state tracking.

#include "Ramulo.Core.h"
#include "Ramulo.Header.h"

#include <algorithm>
#include <new>
#include <vector>

namespace ramulo {

int32_t TRamuloBaseTree::DoCompare(PRamuloNode Node1, PRamuloNode Node2, TColumnIndex Column)
{
    int32_t result = 0;
    if (OnCompareNodes) OnCompareNodes(*this, Node1, Node2, Column, result);
    return result;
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
    PRamuloNode head = nullptr;
    PRamuloNode* tail = &head;
    PRamuloNode prev = nullptr;
    uint32_t index = 0;
    const auto append = [&](PRamuloNode& from) {
        PRamuloNode n = from;
        *tail = n;
        tail = &n->NextSibling;
        from = n->NextSibling;
        if (Last) {
            n->PrevSibling = prev;
            n->Index = index++;
            prev = n;
        }
    };
    if (Count <= 1) {
        if (List) {
            append(List);
            *tail = nullptr;
        }
    } else {
        PRamuloNode left = MergeSortNodes(List, Count / 2, Column, Ascending);
        PRamuloNode right = MergeSortNodes(List, (Count + 1) / 2, Column, Ascending);
        while (left && right) {
            const int32_t c = DoCompare(left, right, Column);
            const bool takeRight = Ascending ? c > 0 : c < 0;
            append(takeRight ? right : left);
        }
        PRamuloNode& rest = left ? left : right;
        if (Last)
            while (rest) append(rest);
        else
            *tail = rest;
    }
    if (Last) *Last = prev;
    return head;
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
    const uint32_t half = Count / 2;
    MergeSortArray(Into, From, half, Ascending, Compare);
    MergeSortArray(Into + half, From + half, Count - half, Ascending, Compare);
    PRamuloNode *left = From, *leftEnd = From + half, *right = leftEnd, *rightEnd = From + Count;
    PRamuloNode* out = Into;
    while (left != leftEnd && right != rightEnd) {
        const int32_t c = Compare(*left, *right);
        const bool takeRight = Ascending ? c > 0 : c < 0;
        *out++ = takeRight ? *right++ : *left++;
    }
    out = std::copy(left, leftEnd, out);
    std::copy(right, rightEnd, out);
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
        const bool ascending = Direction == sdAscending;
        PRamuloNode head = nullptr;
        PRamuloNode last = nullptr;
        std::vector<PRamuloNode> sorted, scratch;
        if (Node->ChildCount >= ArraySortMinimum) {
            try {
                sorted.reserve(Node->ChildCount);
                for (PRamuloNode c = Node->FirstChild; c; c = c->NextSibling) sorted.push_back(c);
                scratch = sorted;
            } catch (const std::bad_alloc&) {
                // Short of memory the chain is merged in place, as a small list is.
                sorted.clear();
                sorted.shrink_to_fit();
            }
        }
        if (!sorted.empty()) {
            auto compare = [&](PRamuloNode A, PRamuloNode B) { return DoCompare(A, B, Column); };
            MergeSortArray(scratch.data(), sorted.data(), static_cast<uint32_t>(sorted.size()), ascending, compare);
            PRamuloNode prev = nullptr;
            uint32_t index = 0;
            for (PRamuloNode n : sorted) {
                n->PrevSibling = prev;
                n->Index = index++;
                if (prev) prev->NextSibling = n;
                prev = n;
            }
            prev->NextSibling = nullptr;
            head = sorted.front();
            last = prev;
        } else {
            PRamuloNode list = Node->FirstChild;
            head = MergeSortNodes(list, Node->ChildCount, Column, ascending, &last);
        }
        EndOperation(okSortNode);
        Node->FirstChild = head;
        Node->LastChild = last;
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
    const bool onlyExpanded = FOptions->AutoOptions().Has(toAutoSort);
    for (PRamuloNode c = Node->FirstChild; c; c = c->NextSibling) {
        if (DoInit && !c->States.Has(vsInitialized)) InitNode(c);
        if (!c->States.Has(vsInitialized)) continue;
        if (onlyExpanded && !c->States.Has(vsExpanded)) continue;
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
    } guard{*this, Node};
    if (Node->States.Has(vsInitialized)) {
        if (Node->CheckState == Value) return false;
    } else {
        InitNode(Node);
    }
    if (FCheckNesting++ == 0) DoStateChange({tsCheckPropagation});
    guard.Counted = true;
    const bool tracking = FOptions->AutoOptions().Has(toAutoTristateTracking);
    if (Node->CheckType == ctTriStateCheckBox && tracking && (Value == csUncheckedNormal || Value == csCheckedNormal) &&
        Node->ChildCount > 0) {
        uint32_t checked = 0, unchecked = 0;
        bool mixed = false;
        for (PRamuloNode c = Node->FirstChild; c; c = c->NextSibling) {
            if (c->CheckType != ctTriStateCheckBox && c->CheckType != ctCheckBox) continue;
            SetCheckState(c, Value);
            if (IsChecked(c->CheckState))
                ++checked;
            else if (IsUnchecked(c->CheckState))
                ++unchecked;
            else
                mixed = true;
        }
        if (mixed)
            Value = csMixedNormal;
        else if (checked > 0)
            Value = unchecked > 0 ? csMixedNormal : csCheckedNormal;
    } else if (Node->CheckType == ctRadioButton && Value == csCheckedNormal) {
        for (PRamuloNode s = Node->Parent->FirstChild; s; s = s->NextSibling)
            if (s->CheckType == ctRadioButton) s->CheckState = csUncheckedNormal;
        Repaint();
    }
    Node->CheckState = Value;
    bool reported = true;
    PRamuloNode parent = Node->Parent;
    if (parent != FRoot && !parent->States.Has(vsInitialized)) InitNode(parent);
    if (tracking && (Node->CheckType == ctTriStateCheckBox || Node->CheckType == ctCheckBox) && parent != FRoot &&
        !parent->States.Has(vsChecking) && !parent->States.Has(vsDisabled) && parent->CheckType == ctTriStateCheckBox)
        reported = UpdateParentCheckState(Node, Value);
    InvalidateNode(Node);
    return reported;
}

bool TRamuloBaseTree::UpdateParentCheckState(PRamuloNode Node, TCheckState NewState)
{
    PRamuloNode parent = Node->Parent;
    uint32_t count = 0, checked = 0;
    bool anyMixed = false;
    for (PRamuloNode c = parent->FirstChild; c; c = c->NextSibling) {
        if (c->CheckType != ctTriStateCheckBox && c->CheckType != ctCheckBox) continue;
        const TCheckState s = c == Node ? NewState : c->CheckState;
        ++count;
        if (IsChecked(s)) ++checked;
        if (s == csMixedNormal) anyMixed = true;
    }
    TCheckState state;
    if (checked == 0 && !anyMixed)
        state = csUncheckedNormal;
    else
        state = checked < count ? csMixedNormal : csCheckedNormal;
    if (!DoChecking(parent, state)) return false;
    CheckNode(parent, state);
    return true;
}

void TRamuloBaseTree::SetCheckType(PRamuloNode Node, TCheckType Value)
{
    if (!Node || Node == FRoot || Node->CheckType == Value || ReadOnly()) return;
    Node->CheckType = Value;
    if (Value != ctTriStateCheckBox && IsMixed(Node->CheckState)) Node->CheckState = csUncheckedNormal;
    if (FOptions->AutoOptions().Has(toAutoTristateTracking) && (Value == ctTriStateCheckBox || Value == ctCheckBox) &&
        Node->Parent != FRoot) {
        PRamuloNode parent = Node->Parent;
        if (!parent->States.Has(vsInitialized)) InitNode(parent);
        if (parent->CheckType == ctTriStateCheckBox &&
            (parent->CheckState == csUncheckedNormal || parent->CheckState == csCheckedNormal))
            SetCheckState(Node, parent->CheckState);
    }
    InvalidateNode(Node);
}

} // namespace ramulo
