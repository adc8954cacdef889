// Walking the tree in tree, children-above and display order; positions of rows.

#include "Ramulo.Core.h"
#include "Ramulo.Header.h"

#include <algorithm>

namespace ramulo {

namespace {
// The option alone is not enough: a caller also has to pass Consider as true, so a walk can ask
// for plain tree order even while toChildrenAbove is set.
bool ChildrenAbove(const TRamuloCustomTreeOptions& o, bool Consider)
{
    return Consider && o.PaintOptions().Has(toChildrenAbove);
}
} // namespace

void TRamuloBaseTree::EnsureChildren(PRamuloNode Node, bool Init)
{
    // Children are created only for a node that says it has some but holds none yet. The root is
    // left out, and with Init false nothing is created, so the NoInit walks see just the nodes
    // that exist.
    if (Init && Node != FRoot && Node->States.Has(vsHasChildren) && Node->ChildCount == 0) InitChildren(Node);
}

// --- plain order ------------------------------------------------------------------------------

// R itself, then down through first (or last) children as far as they go.
PRamuloNode TRamuloBaseTree::Deepest(PRamuloNode R, bool First, bool Init)
{
    // The node is initialised before its children are asked for, because EnsureChildren decides by
    // the vsHasChildren state. The loop keeps the same order for each node it steps down to.
    EnsureInit(R, Init);
    for (;;) {
        EnsureChildren(R, Init);
        PRamuloNode c = First ? R->FirstChild : R->LastChild;
        if (!c) return R;
        R = c;
        EnsureInit(R, Init);
    }
}

// Turns the hidden root into nullptr, so that a walk climbing off the top level ends instead of
// handing out FRoot. R must not be the root itself, since its Parent is compared and then used
// without a null test.
PRamuloNode TRamuloBaseTree::ParentOrNone(PRamuloNode R, bool Init)
{
    R = R->Parent;
    if (R == FRoot) return nullptr;
    EnsureInit(R, Init);
    return R;
}

// One step forward through the whole tree, ignoring expansion and visibility. In plain order a
// parent precedes its children; with children above it follows them. The root and nullptr both
// give nullptr, which ends a loop built on this step.
PRamuloNode TRamuloBaseTree::NextNode(PRamuloNode Node, bool CA, bool Init)
{
    if (!Node || Node == FRoot) return nullptr;
    PRamuloNode r = Node;
    if (ChildrenAbove(*FOptions, CA)) {
        // With children above, the subtree of Node has already been passed. The next sibling's
        // subtree starts at its deepest first descendant, and the parent comes only when no
        // sibling is left.
        if (r->NextSibling) return Deepest(r->NextSibling, true, Init);
        return ParentOrNone(r, Init);
    }
    EnsureChildren(r, Init);
    if (r->FirstChild) {
        r = r->FirstChild;
        EnsureInit(r, Init);
        return r;
    }
    // No children, so climb until some ancestor has a next sibling. For A with child A1, followed
    // by B, the step from A1 finds no sibling, moves to A and returns B. Reaching the root means
    // Node was the last one.
    while (r && r != FRoot) {
        if (r->NextSibling) {
            r = r->NextSibling;
            EnsureInit(r, Init);
            return r;
        }
        r = r->Parent;
    }
    return nullptr;
}

// The mirror of NextNode: for the same CA it undoes one forward step. With children above, the
// last child directly precedes its parent; in plain order the predecessor is the deepest last
// descendant of the previous sibling, or else the parent.
PRamuloNode TRamuloBaseTree::PreviousNode(PRamuloNode Node, bool CA, bool Init)
{
    if (!Node || Node == FRoot) return nullptr;
    PRamuloNode r = Node;
    if (ChildrenAbove(*FOptions, CA)) {
        EnsureChildren(r, Init);
        if (r->LastChild) {
            EnsureInit(r->LastChild, Init);
            return r->LastChild;
        }
        // A node without children is preceded by the nearest previous sibling found on the way up.
        // That sibling is returned as it is, without going down, because with children above it
        // comes after its own descendants.
        while (r && r != FRoot) {
            if (r->PrevSibling) {
                EnsureInit(r->PrevSibling, Init);
                return r->PrevSibling;
            }
            r = r->Parent;
        }
        return nullptr;
    }
    if (r->PrevSibling) return Deepest(r->PrevSibling, false, Init);
    return ParentOrNone(r, Init);
}

// Last node below Node, or of the whole tree when RootOr yields the root; nullptr when there is
// nothing below. Expansion is not looked at, so with Init the plain order also creates children
// along collapsed last branches.
PRamuloNode TRamuloBaseTree::LastNode(PRamuloNode Node, bool CA, bool Init)
{
    Node = RootOr(Node);
    if (ChildrenAbove(*FOptions, CA)) {
        EnsureChildren(Node, Init);
        // With children above, the direct last child closes the order, because its own descendants
        // all come before it. No descent is needed.
        EnsureInit(Node->LastChild, Init);
        return Node->LastChild;
    }
    PRamuloNode r = Node;
    for (;;) {
        EnsureChildren(r, Init);
        if (!r->LastChild) break;
        // Without Init the descent also stops at a node whose vsHasChildren is not set, even if a
        // last child is linked. The root is exempt from this test.
        if (!Init && r != FRoot && !r->States.Has(vsHasChildren)) break;
        r = r->LastChild;
        EnsureInit(r, Init);
    }
    // Still at the starting node means it has no descendants, and the start itself is not an
    // answer.
    return r == Node ? nullptr : r;
}

PRamuloNode TRamuloBaseTree::GetFirst(bool CA)
{
    PRamuloNode r = FRoot->FirstChild;
    // With children above, the first node is the leftmost one at the bottom, not the first
    // top-level node. Deepest initialises and fills each level on the way, since the path is not
    // known beforehand.
    if (r && ChildrenAbove(*FOptions, CA)) return Deepest(r, true, true);
    EnsureInit(r, true);
    return r;
}

PRamuloNode TRamuloBaseTree::GetFirstNoInit(bool CA) const
{
    PRamuloNode r = FRoot->FirstChild;
    if (r && ChildrenAbove(*FOptions, CA))
        while (r->FirstChild) r = r->FirstChild;
    return r;
}

PRamuloNode TRamuloBaseTree::GetNext(PRamuloNode Node, bool CA)
{
    return NextNode(Node, CA, true);
}
PRamuloNode TRamuloBaseTree::GetNextNoInit(PRamuloNode Node, bool CA) const
{
    // The walk is shared with the initialising variant and therefore not const. The cast goes
    // together with Init being false, which keeps EnsureChildren from creating nodes; passing true
    // here would change the tree from a const method.
    return const_cast<TRamuloBaseTree*>(this)->NextNode(Node, CA, false);
}
PRamuloNode TRamuloBaseTree::GetPrevious(PRamuloNode Node, bool CA)
{
    return PreviousNode(Node, CA, true);
}
PRamuloNode TRamuloBaseTree::GetPreviousNoInit(PRamuloNode Node, bool CA) const
{
    return const_cast<TRamuloBaseTree*>(this)->PreviousNode(Node, CA, false);
}
PRamuloNode TRamuloBaseTree::GetLast(PRamuloNode Node, bool CA)
{
    return LastNode(Node, CA, true);
}
PRamuloNode TRamuloBaseTree::GetLastNoInit(PRamuloNode Node, bool CA) const
{
    return const_cast<TRamuloBaseTree*>(this)->LastNode(Node, CA, false);
}

PRamuloNode TRamuloBaseTree::GetFirstChild(PRamuloNode Node)
{
    Node = RootOr(Node);
    // Node is initialised before its children are requested, as EnsureChildren reads its
    // vsHasChildren state. The root is replaced by nullptr so that it is not initialised like an
    // ordinary node.
    EnsureInit(Node == FRoot ? nullptr : Node, true);
    EnsureChildren(Node, true);
    EnsureInit(Node->FirstChild, true);
    return Node->FirstChild;
}

PRamuloNode TRamuloBaseTree::GetLastChild(PRamuloNode Node)
{
    Node = RootOr(Node);
    EnsureInit(Node == FRoot ? nullptr : Node, true);
    EnsureChildren(Node, true);
    EnsureInit(Node->LastChild, true);
    return Node->LastChild;
}

PRamuloNode TRamuloBaseTree::GetNextSibling(PRamuloNode Node)
{
    if (!Node || Node == FRoot) return nullptr;
    EnsureInit(Node->NextSibling, true);
    return Node->NextSibling;
}

PRamuloNode TRamuloBaseTree::GetPreviousSibling(PRamuloNode Node)
{
    if (!Node || Node == FRoot) return nullptr;
    EnsureInit(Node->PrevSibling, true);
    return Node->PrevSibling;
}

// --- display order ----------------------------------------------------------------------------

PRamuloNode TRamuloBaseTree::GetVisibleParent(PRamuloNode Node, bool IncludeFiltered) const
{
    if (!Node || Node == FRoot) return FRoot;
    for (PRamuloNode p = Node->Parent; p && p != FRoot; p = p->Parent)
        if (GetFullyVisible(p) && (IncludeFiltered || !IsEffectivelyFiltered(p))) return p;
    return FRoot;
}

// The common step of the walk below, kept small: from a shown row, without children above, one
// step down or along; what it finds not shown continues in the whole walk.
PRamuloNode TRamuloBaseTree::NextVisible(PRamuloNode Node, bool CA, bool Init)
{
    if (!Node || Node == FRoot) return nullptr;
    // The short path relies on all ancestors of Node being visible and expanded. Where that does
    // not hold, or where children come above, the whole walk has to work out its place first.
    if (ChildrenAbove(*FOptions, CA) || !GetFullyVisible(Node)) return NextVisibleWalk(Node, CA, Init);
    PRamuloNode r = Node;
    if (r->States.Has(vsExpanded)) {
        EnsureChildren(r, Init);
        if (r->FirstChild) {
            r = r->FirstChild;
            EnsureInit(r, Init);
            // A child that has vsVisible but is not effectively visible is still a valid place to
            // go on from, so the whole walk continues at it. If the first child is hidden, the
            // loop below carries on with its siblings.
            if (r->States.Has(vsVisible)) return IsEffectivelyVisible(r) ? r : NextVisibleWalk(r, CA, Init);
        }
    }
    for (;;) {
        if (r->NextSibling) {
            r = r->NextSibling;
            EnsureInit(r, Init);
            if (r->States.Has(vsVisible)) return IsEffectivelyVisible(r) ? r : NextVisibleWalk(r, CA, Init);
        } else {
            // The parent was already passed on the way down, so it is not returned; the next round
            // looks at its sibling.
            r = r->Parent;
            if (!r || r == FRoot) return nullptr;
        }
    }
}

// The full form of the forward step. Each round moves to the next candidate by its vsVisible
// state, and the outer condition repeats the round while that candidate is not effectively
// visible. Node may lie inside a collapsed or hidden branch.
PRamuloNode TRamuloBaseTree::NextVisibleWalk(PRamuloNode Node, bool CA, bool Init)
{
    const bool Above = ChildrenAbove(*FOptions, CA);
    PRamuloNode r = Node;
    do {
        bool Descend = true;
        if (!GetFullyVisible(r)) {
            // Continue after the collapsed (or hidden) branch that holds r.
            PRamuloNode p = GetVisibleParent(r, true);
            PRamuloNode Path = r;
            while (Path->Parent != p) Path = Path->Parent;
            // If the nearest visible ancestor is collapsed, the walk resumes from that ancestor.
            // If it is expanded or the root, then Path, its child on the way to r, is the hidden
            // one and the walk resumes there. Descend is cleared so that the branch just left is
            // not entered again.
            r = p != FRoot && !p->States.Has(vsExpanded) ? p : Path;
            Descend = false;
        }
        if (Above) {
            if (!Descend && !r->States.Has(vsVisible)) {
                // fall through to the sibling step from the hidden node
            }
            PRamuloNode Found = nullptr;
            PRamuloNode s = r;
            while (!Found) {
                if (s->NextSibling) {
                    s = s->NextSibling;
                    EnsureInit(s, Init);
                    if (!s->States.Has(vsVisible)) continue;
                    for (;;) {
                        if (!s->States.Has(vsExpanded)) break;
                        EnsureChildren(s, Init);
                        PRamuloNode c = s->FirstChild;
                        if (!c) break;
                        EnsureInit(c, Init);
                        if (!c->States.Has(vsVisible)) break;
                        s = c;
                    }
                    Found = s;
                } else {
                    s = s->Parent;
                    if (s == FRoot) return nullptr;
                    EnsureInit(s, Init);
                    if (s->States.Has(vsVisible)) Found = s;
                }
            }
            r = Found;
            // In a do loop, continue jumps to the condition at the end, so Found is still tested
            // there and the walk goes on if it is not effectively visible.
            continue;
        }
        PRamuloNode Found = nullptr;
        // A row that failed the outer test is still entered here on the next round when it is
        // expanded, so its children can be found although the row itself is passed over.
        if (Descend && r->States.Has(vsExpanded)) {
            EnsureChildren(r, Init);
            if (r->FirstChild) {
                r = r->FirstChild;
                EnsureInit(r, Init);
                if (r->States.Has(vsVisible)) Found = r;
            }
        }
        while (!Found) {
            if (r->NextSibling) {
                r = r->NextSibling;
                EnsureInit(r, Init);
                if (r->States.Has(vsVisible)) Found = r;
            } else {
                r = r->Parent;
                if (!r || r == FRoot) return nullptr;
            }
        }
        r = Found;
    } while (r && !IsEffectivelyVisible(r));
    return r;
}

PRamuloNode TRamuloBaseTree::PreviousVisible(PRamuloNode Node, bool CA, bool Init)
{
    if (!Node || Node == FRoot) return nullptr;
    const bool Above = ChildrenAbove(*FOptions, CA);
    PRamuloNode r = Node;
    do {
        if (!GetFullyVisible(r)) {
            PRamuloNode p = GetVisibleParent(r, true);
            if (p != FRoot && !p->States.Has(vsExpanded)) {
                r = p;
                if (IsEffectivelyVisible(r)) return r;
                continue;
            }
            while (r->Parent != p) r = r->Parent;
        }
        PRamuloNode Found = nullptr;
        if (Above) {
            // With children above, the rows directly before r are its own children, so the last
            // visible child is tried first. Only when there is none do previous siblings count,
            // first those of r and then those of each ancestor in turn.
            if (r->States.Has(vsExpanded)) {
                EnsureChildren(r, Init);
                for (PRamuloNode c = r->LastChild; c && !Found; c = c->PrevSibling) {
                    EnsureInit(c, Init);
                    if (c->States.Has(vsVisible)) Found = c;
                }
            }
            for (PRamuloNode s = r; !Found && s && s != FRoot; s = s->Parent) {
                for (PRamuloNode q = s->PrevSibling; q && !Found; q = q->PrevSibling) {
                    EnsureInit(q, Init);
                    if (q->States.Has(vsVisible)) Found = q;
                }
            }
            if (!Found) return nullptr;
        } else {
            PRamuloNode q = r->PrevSibling;
            while (q) {
                EnsureInit(q, Init);
                if (q->States.Has(vsVisible)) break;
                q = q->PrevSibling;
            }
            if (q) {
                // In plain order the row before r is the lowest shown row in the previous
                // sibling's branch. Go down through the last visible child while the rows are
                // expanded; a row that is collapsed or has no visible child is the result.
                for (;;) {
                    if (!q->States.Has(vsExpanded)) break;
                    EnsureChildren(q, Init);
                    PRamuloNode c = q->LastChild;
                    while (c) {
                        EnsureInit(c, Init);
                        if (c->States.Has(vsVisible)) break;
                        c = c->PrevSibling;
                    }
                    if (!c) break;
                    q = c;
                }
                Found = q;
            } else {
                // No visible sibling precedes r, so its parent is the row directly above. At the
                // top level that is the root, and there is no previous row.
                Found = r->Parent;
                if (!Found || Found == FRoot) return nullptr;
                EnsureInit(Found, Init);
            }
        }
        r = Found;
    } while (r && !IsEffectivelyVisible(r));
    return r;
}

// First shown row below Node. Node has to be expanded, the root included, otherwise the result is
// nullptr. Whether Node itself can be seen is not checked.
PRamuloNode TRamuloBaseTree::FirstVisible(PRamuloNode Node, bool CA, bool IncludeFiltered, bool Init)
{
    Node = RootOr(Node);
    if (!Node->States.Has(vsExpanded)) return nullptr;
    EnsureChildren(Node, Init);
    PRamuloNode r = Node->FirstChild;
    while (r) {
        EnsureInit(r, Init);
        if (r->States.Has(vsVisible)) break;
        r = r->NextSibling;
    }
    if (!r) return nullptr;
    if (ChildrenAbove(*FOptions, CA)) {
        for (;;) {
            if (!r->States.Has(vsExpanded)) break;
            EnsureChildren(r, Init);
            PRamuloNode c = r->FirstChild;
            if (!c) break;
            EnsureInit(c, Init);
            if (!c->States.Has(vsVisible)) break;
            r = c;
        }
    }
    if (!IncludeFiltered && IsEffectivelyFiltered(r)) {
        r = NextVisible(r, CA, Init);
        // NextVisible knows no lower bound and may run past the end of Node's branch, so a row
        // outside it counts as not found. For the root this check is not needed.
        if (r && Node != FRoot && !HasAsParent(r, Node)) return nullptr;
    }
    return r;
}

PRamuloNode TRamuloBaseTree::LastVisible(PRamuloNode Node, bool CA, bool IncludeFiltered, bool Init)
{
    Node = RootOr(Node);
    for (PRamuloNode r = LastNode(Node, CA, Init); r && r != Node; r = PreviousNode(r, CA, Init)) {
        if (GetFullyVisible(r) && (IncludeFiltered || !IsEffectivelyFiltered(r))) return r;
        // A collapsed ancestor hides everything below it: jump to it.
        PRamuloNode p = GetVisibleParent(r, true);
        if (p != FRoot && p != r->Parent && HasAsParent(p, Node)) r = p->FirstChild ? p->FirstChild : r;
    }
    return nullptr;
}

PRamuloNode TRamuloBaseTree::GetFirstVisible(PRamuloNode Node, bool CA, bool IF)
{
    return FirstVisible(Node, CA, IF, true);
}
PRamuloNode TRamuloBaseTree::GetFirstVisibleNoInit(PRamuloNode Node, bool CA, bool IF) const
{
    return const_cast<TRamuloBaseTree*>(this)->FirstVisible(Node, CA, IF, false);
}
PRamuloNode TRamuloBaseTree::GetNextVisibleNoInit(PRamuloNode Node, bool CA) const
{
    return const_cast<TRamuloBaseTree*>(this)->NextVisible(Node, CA, false);
}
PRamuloNode TRamuloBaseTree::GetPreviousVisible(PRamuloNode Node, bool CA)
{
    return PreviousVisible(Node, CA, true);
}
PRamuloNode TRamuloBaseTree::GetPreviousVisibleNoInit(PRamuloNode Node, bool CA) const
{
    return const_cast<TRamuloBaseTree*>(this)->PreviousVisible(Node, CA, false);
}
PRamuloNode TRamuloBaseTree::GetLastVisible(PRamuloNode Node, bool CA, bool IF)
{
    return LastVisible(Node, CA, IF, true);
}
PRamuloNode TRamuloBaseTree::GetLastVisibleNoInit(PRamuloNode Node, bool CA, bool IF) const
{
    return const_cast<TRamuloBaseTree*>(this)->LastVisible(Node, CA, IF, false);
}

// From First along the siblings (forwards or backwards): the first that is shown.
PRamuloNode TRamuloBaseTree::VisibleSibling(PRamuloNode First, bool Forward, bool IF, bool Init)
{
    for (PRamuloNode c = First; c; c = Forward ? c->NextSibling : c->PrevSibling) {
        EnsureInit(c, Init);
        if (c->States.Has(vsVisible) && (IF || !IsEffectivelyFiltered(c))) return c;
    }
    return nullptr;
}

PRamuloNode TRamuloBaseTree::GetFirstVisibleChild(PRamuloNode Node, bool IF)
{
    Node = RootOr(Node);
    EnsureChildren(Node, true);
    return VisibleSibling(Node->FirstChild, true, IF, true);
}
PRamuloNode TRamuloBaseTree::GetFirstVisibleChildNoInit(PRamuloNode Node, bool IF) const
{
    return const_cast<TRamuloBaseTree*>(this)->VisibleSibling(RootOr(Node)->FirstChild, true, IF, false);
}
PRamuloNode TRamuloBaseTree::GetNextVisibleSibling(PRamuloNode Node, bool IF)
{
    return Node ? VisibleSibling(Node->NextSibling, true, IF, true) : nullptr;
}
PRamuloNode TRamuloBaseTree::GetNextVisibleSiblingNoInit(PRamuloNode Node, bool IF) const
{
    return Node ? const_cast<TRamuloBaseTree*>(this)->VisibleSibling(Node->NextSibling, true, IF, false) : nullptr;
}
PRamuloNode TRamuloBaseTree::GetPreviousVisibleSibling(PRamuloNode Node, bool IF)
{
    return Node ? VisibleSibling(Node->PrevSibling, false, IF, true) : nullptr;
}
PRamuloNode TRamuloBaseTree::GetPreviousVisibleSiblingNoInit(PRamuloNode Node, bool IF) const
{
    return Node ? const_cast<TRamuloBaseTree*>(this)->VisibleSibling(Node->PrevSibling, false, IF, false) : nullptr;
}

// --- filtered walks ---------------------------------------------------------------------------

PRamuloNode TRamuloBaseTree::GetFirstSelected(bool CA)
{
    // The count saves a walk over the whole tree when nothing is selected.
    if (FSelectionCount == 0) return nullptr;
    // The search steps over existing nodes without initialising them; only the match is
    // initialised before it is returned. With the initialising walk, a search for one node would
    // create children throughout the part of the tree it passes.
    PRamuloNode r = GetFirstNoInit(CA);
    while (r && !r->States.Has(vsSelected)) r = GetNextNoInit(r, CA);
    EnsureInit(r, true);
    return r;
}
PRamuloNode TRamuloBaseTree::GetNextSelected(PRamuloNode Node, bool CA)
{
    if (FSelectionCount == 0) return nullptr;
    PRamuloNode r = GetNextNoInit(Node, CA);
    while (r && !r->States.Has(vsSelected)) r = GetNextNoInit(r, CA);
    EnsureInit(r, true);
    return r;
}
PRamuloNode TRamuloBaseTree::GetFirstChecked(TCheckState State, bool CA)
{
    PRamuloNode r = GetFirstNoInit(CA);
    while (r && r->CheckState != State) r = GetNextNoInit(r, CA);
    EnsureInit(r, true);
    return r;
}
PRamuloNode TRamuloBaseTree::GetNextChecked(PRamuloNode Node, TCheckState State, bool CA)
{
    PRamuloNode r = GetNextNoInit(Node, CA);
    while (r && r->CheckState != State) r = GetNextNoInit(r, CA);
    EnsureInit(r, true);
    return r;
}
PRamuloNode TRamuloBaseTree::GetFirstInitialized() const
{
    PRamuloNode r = GetFirstNoInit();
    while (r && !r->States.Has(vsInitialized)) r = GetNextNoInit(r);
    return r;
}
PRamuloNode TRamuloBaseTree::GetNextInitialized(PRamuloNode Node) const
{
    PRamuloNode r = GetNextNoInit(Node);
    while (r && !r->States.Has(vsInitialized)) r = GetNextNoInit(r);
    return r;
}
PRamuloNode TRamuloBaseTree::GetFirstLeaf()
{
    // Unlike the searches above, this uses the initialising walk, because vsHasChildren has to be
    // settled before a node can be taken for a leaf. Branches passed on the way get their children
    // created.
    PRamuloNode r = GetFirst();
    while (r && r->States.Has(vsHasChildren)) r = GetNext(r);
    return r;
}
PRamuloNode TRamuloBaseTree::GetNextLeaf(PRamuloNode Node)
{
    PRamuloNode r = GetNext(Node);
    while (r && r->States.Has(vsHasChildren)) r = GetNext(r);
    return r;
}

PRamuloNode TRamuloBaseTree::GetFirstLevel(uint32_t Level)
{
    PRamuloNode r = GetFirstNoInit(true);
    while (r && GetNodeLevel(r) != Level) r = GetNextNoInit(r, true);
    EnsureInit(r, true);
    return r;
}

// Searches forward from Node for the next node at Level, whatever the level of Node. Deeper nodes
// are left by climbing, shallower ones by single GetNext steps, which may create children.
PRamuloNode TRamuloBaseTree::GetNextLevel(PRamuloNode Node, uint32_t Level)
{
    if (!Node || Node == FRoot) return nullptr;
    PRamuloNode r = Node;
    for (;;) {
        const uint32_t NodeLevel = GetNodeLevel(r);
        if (NodeLevel < Level) {
            r = GetNext(r);
            if (!r) return nullptr;
            if (GetNodeLevel(r) == Level) break;
        } else if (NodeLevel == Level) {
            if (r != Node) break;
            if (r->NextSibling) {
                r = r->NextSibling;
                break;
            }
            // The last sibling at this level leads up to the nearest ancestor with a next sibling.
            // With Level 1 and Node as the last child of P, r becomes P's next sibling Q at level
            // 0, and the next round searches on from Q.
            PRamuloNode a = r->Parent;
            while (a && a != FRoot && !a->NextSibling) a = a->Parent;
            if (!a || a == FRoot) return nullptr;
            r = a->NextSibling;
            if (GetNodeLevel(r) == Level) break;
        } else {
            r = r->Parent;
            if (r == FRoot) return nullptr;
            // The parent itself was passed already; search on after it.
            while (r && r != FRoot && !r->NextSibling) r = r->Parent;
            if (!r || r == FRoot) return nullptr;
            r = r->NextSibling;
            if (GetNodeLevel(r) == Level) break;
        }
    }
    EnsureInit(r, true);
    return r;
}

// Counts the ancestors below the root, so a top-level node has level 0 and its child level 1. The
// root and nullptr also give 0. The level is not stored; each call climbs the parents.
uint32_t TRamuloBaseTree::GetNodeLevel(PRamuloNode Node) const
{
    uint32_t Level = 0;
    if (!Node || Node == FRoot) return 0;
    for (PRamuloNode p = Node->Parent; p && p != FRoot; p = p->Parent) ++Level;
    return Level;
}

// True for an ancestor at any depth, not just the direct parent. A node is not its own parent, and
// the root counts as parent of every other node.
bool TRamuloBaseTree::HasAsParent(PRamuloNode Node, PRamuloNode PotentialParent) const
{
    if (!Node || !PotentialParent || Node == PotentialParent) return false;
    if (PotentialParent == FRoot) return true;
    for (PRamuloNode p = Node->Parent; p && p != FRoot; p = p->Parent)
        if (p == PotentialParent) return true;
    return false;
}

int32_t TRamuloBaseTree::CountLevelDifference(PRamuloNode Node1, PRamuloNode Node2) const
{
    // Both levels are made signed before subtracting, so that going up gives a negative result:
    // from level 3 to level 1 it is -2.
    return static_cast<int32_t>(GetNodeLevel(Node2)) - static_cast<int32_t>(GetNodeLevel(Node1));
}

// Negative when Node1 comes first, positive when Node2 does, 0 for the same node. Only the sign
// has a general meaning; the size is an index distance between siblings. Both nodes must belong to
// this tree and must not be nullptr.
int32_t TRamuloBaseTree::CompareNodePositions(PRamuloNode Node1, PRamuloNode Node2, bool CA) const
{
    if (Node1 == Node2) return 0;
    const bool Above = ChildrenAbove(*FOptions, CA);
    // Ancestors are settled first, since lifting both nodes to one level would make them the same
    // node and lose the order. A parent comes before its descendants in plain order and after them
    // with children above.
    if (HasAsParent(Node1, Node2)) return Above ? -1 : 1;
    if (HasAsParent(Node2, Node1)) return Above ? 1 : -1;
    uint32_t L1 = GetNodeLevel(Node1), L2 = GetNodeLevel(Node2);
    while (L1 > L2) {
        Node1 = Node1->Parent;
        --L1;
    }
    while (L2 > L1) {
        Node2 = Node2->Parent;
        --L2;
    }
    // Both are now on one level; climb together until they are siblings, whose Index decides. A
    // grandchild under top-level node 0 against top-level node 3 is lifted to node 0 and gives 0 -
    // 3 = -3.
    while (Node1->Parent != Node2->Parent) {
        Node1 = Node1->Parent;
        Node2 = Node2->Parent;
    }
    // The difference is taken in 64 bits and then clamped, so a large distance cannot wrap and
    // change its sign.
    const int64_t d = static_cast<int64_t>(Node1->Index) - Node2->Index;
    return d < 0 ? static_cast<int32_t>(std::max<int64_t>(d, INT32_MIN))
                 : static_cast<int32_t>(std::min<int64_t>(d, INT32_MAX));
}

std::vector<PRamuloNode> TRamuloBaseTree::GetSortedSelection(bool TopOnly) const
{
    std::vector<PRamuloNode> Nodes = SelectionArray();
    std::sort(Nodes.begin(), Nodes.end(),
              [this](PRamuloNode a, PRamuloNode b) { return CompareNodePositions(a, b) < 0; });
    if (TopOnly) {
        // Drops each node that has a selected ancestor at any depth. The test reads the vsSelected
        // state in the tree and not the list, so removing entries does not affect the outcome for
        // the others.
        std::erase_if(Nodes, [this](PRamuloNode n) {
            for (PRamuloNode p = n->Parent; p && p != FRoot; p = p->Parent)
                if (p->States.Has(vsSelected)) return true;
            return false;
        });
    }
    return Nodes;
}

// --- enumerations -----------------------------------------------------------------------------

TNodeRange TRamuloBaseTree::EnumerateNodes(bool CA)
{
    // Both functions hold the tree by pointer and look nodes up when called, so the range must not
    // be used after the tree is gone.
    return TNodeRange([this, CA] { return GetFirst(CA); }, [this, CA](PRamuloNode n) { return GetNext(n, CA); });
}
TNodeRange TRamuloBaseTree::EnumerateChildren(PRamuloNode Node)
{
    return TNodeRange([this, Node] { return GetFirstChild(Node); },
                      [this](PRamuloNode n) { return GetNextSibling(n); });
}
TNodeRange TRamuloBaseTree::EnumerateSelected(bool CA)
{
    return TNodeRange([this, CA] { return GetFirstSelected(CA); },
                      [this, CA](PRamuloNode n) { return GetNextSelected(n, CA); });
}
TNodeRange TRamuloBaseTree::EnumerateVisible(PRamuloNode Node, bool CA, bool IF)
{
    return TNodeRange([this, Node, CA, IF] { return GetFirstVisible(Node, CA, IF); },
                      [this, CA, IF](PRamuloNode n) {
                          PRamuloNode r = GetNextVisible(n, CA);
                          if (IF) return r;
                          while (r && IsEffectivelyFiltered(r)) r = GetNextVisible(r, CA);
                          return r;
                      });
}

// --- positions --------------------------------------------------------------------------------

uint32_t TRamuloBaseTree::FindCacheEntryByY(uint32_t Y) const
{
    // The last entry whose top is not below Y; equal tops resolve to the later entry.
    auto It = std::upper_bound(FPositionCache.begin(), FPositionCache.end(), Y,
                               [](uint32_t y, const TCacheEntry& e) { return y < e.AbsoluteTop; });
    // This is the number of entries whose top is at or above Y, one more than the index of the
    // wanted entry. With tops 0, 40000 and 80000, Y = 50000 gives 2 and the caller uses entry 1; 0
    // means no entry fits.
    return static_cast<uint32_t>(It - FPositionCache.begin());
}

// Finds the row covering Y by starting at the nearest cached row and adding heights. NodeTop is
// given in the same coordinates as Y and is left unchanged when no row is found.
PRamuloNode TRamuloBaseTree::GetNodeAt(int32_t X, int32_t Y, bool Relative, int32_t& NodeTop)
{
    (void)X;
    if (Y < 0) Y = 0;
    // Scrolling down makes FOffsetY negative, so subtracting it turns a client position into a
    // tree position: Y = 10 at offset -100 becomes 110. The clamp above comes first, so a point
    // above the client area counts as its first pixel line.
    if (Relative) Y -= FOffsetY;
    const uint32_t y = static_cast<uint32_t>(Y);
    PRamuloNode n = nullptr;
    uint32_t Top = 0;
    if (HasState(tsUseCache) && !FPositionCache.empty()) {
        const uint32_t After = FindCacheEntryByY(y);
        if (After > 0) {
            n = FPositionCache[After - 1].Node;
            Top = FPositionCache[After - 1].AbsoluteTop;
        }
    }
    // Without a usable entry the walk starts at the first shown row with Top 0. Here and in the
    // steps below, the order and the treatment of filtered rows must match RebuildPositionCache,
    // or the cached tops would not fit the rows walked.
    if (!n) n = GetFirstVisibleNoInit(nullptr, true, false);
    while (n) {
        ++FWork.WalkSteps;
        const uint32_t h = GetNodeHeight(n);
        // The lower edge belongs to the next row: a row with top 100 and height 18 covers 100 to
        // 117. A row of height 0 is never hit.
        if (y < Top + h) {
            NodeTop = static_cast<int32_t>(Top) + (Relative ? FOffsetY : 0);
            return n;
        }
        Top += h;
        n = GetNextVisibleNoInit(n, true);
    }
    return nullptr;
}

PRamuloNode TRamuloBaseTree::GetNodeAt(int32_t X, int32_t Y)
{
    int32_t Top = 0;
    return GetNodeAt(X, Y, true, Top);
}

// Sum of the heights of the shown rows before Node, measured from the start of the tree and not
// from the scroll position. With a cache only the rows after the nearest entry are added up. Node
// should be a shown row, since the walk from an entry ends only at Node or after the last row.
uint32_t TRamuloBaseTree::GetNodeTop(PRamuloNode Node)
{
    if (HasState(tsUseCache) && !FPositionCache.empty()) {
        // The last entry whose node does not come after Node.
        size_t Lo = 0, Hi = FPositionCache.size();
        // The position of Node is not known yet, so the search compares places in the tree instead
        // of tops. It works because the entries were stored in this same order, with children
        // above considered. Afterwards Lo is the first entry behind Node, and Lo - 1 is the
        // starting point.
        while (Lo < Hi) {
            const size_t Mid = (Lo + Hi) / 2;
            if (CompareNodePositions(FPositionCache[Mid].Node, Node, true) <= 0)
                Lo = Mid + 1;
            else
                Hi = Mid;
        }
        if (Lo > 0) {
            uint32_t Top = FPositionCache[Lo - 1].AbsoluteTop;
            for (PRamuloNode n = FPositionCache[Lo - 1].Node; n && n != Node; n = GetNextVisibleNoInit(n, true)) {
                ++FWork.WalkSteps;
                Top += GetNodeHeight(n);
            }
            return Top;
        }
    }
    uint32_t Top = 0;
    // No entry to start from, so all shown rows before Node are added up backwards. The cost grows
    // with the distance from the first row.
    for (PRamuloNode n = GetPreviousVisibleNoInit(Node, true); n; n = GetPreviousVisibleNoInit(n, true)) {
        ++FWork.WalkSteps;
        Top += GetNodeHeight(n);
    }
    return Top;
}

PRamuloNode TRamuloBaseTree::GetTopNode()
{
    return GetNodeAt(0, 0);
}
PRamuloNode TRamuloBaseTree::GetBottomNode()
{
    // The last pixel line inside the client area is its height minus one. If the rows end above
    // it, the result is nullptr.
    return GetNodeAt(0, ClientHeightOf() - 1);
}

void TRamuloBaseTree::SetTopNode(PRamuloNode Node)
{
    if (!Node || Node == FRoot) return;
    // Collapsed ancestors are opened first, because the node needs to be a shown row and each
    // expansion can move it. Its top is read only after that.
    for (PRamuloNode p = Node->Parent; p && p != FRoot; p = p->Parent)
        if (!p->States.Has(vsExpanded)) ToggleNode(p);
    SetOffsetY(-static_cast<int32_t>(GetNodeTop(Node)));
}

void TRamuloBaseTree::SetBottomNode(PRamuloNode Node)
{
    if (!Node || Node == FRoot) return;
    for (PRamuloNode p = Node->Parent; p && p != FRoot; p = p->Parent)
        if (!p->States.Has(vsExpanded)) ToggleNode(p);
    // Puts the lower edge of the node at the lower edge of the client area. With a client height
    // of 200, a top of 360 and a height of 18, the offset is 200 - 378 = -178.
    SetOffsetY(ClientHeightOf() - static_cast<int32_t>(GetNodeTop(Node) + GetNodeHeight(Node)));
}

// Stores the top of every 2000th shown row, so that position lookups walk a short stretch instead
// of the whole tree. True means at least one row was met; false means an empty walk or a stop
// request. Entries are filled in walk order, which gives the ascending tops and node order that
// both lookups search by.
bool TRamuloBaseTree::RebuildPositionCache()
{
    auto Stopped = [this] { return HasState(tsStopValidation); };
    if (Stopped()) return false;
    const uint32_t Count = FVisibleCount;
    // Rounded up: 4500 rows need 3 entries, for rows 0, 2000 and 4000. With one row or none there
    // is nothing to gain, and the cache stays empty.
    std::vector<TCacheEntry> Entries(Count <= 1 ? 0 : (Count + 1999) / 2000);
    size_t Filled = 0;
    uint32_t Index = 0, Top = 0;
    bool Walked = false;
    for (PRamuloNode n = GetFirstVisibleNoInit(nullptr, true, false); n; n = GetNextVisibleNoInit(n, true)) {
        // Checked at each row so that a long walk ends soon after the request. The entries are
        // still local at this point, so FPositionCache keeps its former content.
        if (Stopped()) return false;
        Walked = true;
        if (Index % 2000 == 0) {
            // The size comes from FVisibleCount, and the walk must not write past it. With a size
            // of 0 this ends the walk at the first row, after Walked has been set.
            if (Filled == Entries.size()) break;
            Entries[Filled++] = {n, Top};
        }
        Top += HeightForWalk(n);
        ++Index;
    }
    // If the walk met fewer rows than were counted, the unfilled entries are cut off; their nodes
    // would otherwise be used by the lookups.
    Entries.resize(Filled);
    FPositionCache = std::move(Entries);
    return Walked;
}

} // namespace ramulo
