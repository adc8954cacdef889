// A recount from scratch of every counter the operations keep incrementally.

#include "Ramulo.Core.h"

#include <string>

namespace ramulo {

// Recomputes the tree's links, counts, heights, selection and row cache from the nodes themselves
// and compares them with the stored values. CheckInvariants starts a recursion at FRoot in which
// each node checks its children's links, adds up their totals and then compares the sums with its
// own fields; after that it checks the tree-wide values. The first mismatch goes into Error or
// straight back to the caller and ends the check, so an empty string means that no check failed.
void TRamuloBaseTree::CheckNodeInvariants(PRamuloNode Node, uint32_t& Visible, bool ParentShown, std::string& Error)
{
    if (!Error.empty()) return;
    auto Fail = [&](const std::string& what) {
        Error =
            what + " at node of level " + std::to_string(GetNodeLevel(Node)) + " index " + std::to_string(Node->Index);
    };
    uint32_t Count = 1, Children = 0;
    // A filtered node adds no height of its own, but its visible children still count when it is
    // expanded.
    uint64_t SubtreeHeight = Node == FRoot ? Node->NodeHeight : (IsEffectivelyFiltered(Node) ? 0 : Node->NodeHeight);
    const bool Shown = Node == FRoot || (ParentShown && Node->States.Has(vsVisible));
    if (Node != FRoot && Shown && IsEffectivelyVisible(Node)) ++Visible;
    PRamuloNode Prev = nullptr;
    uint32_t Index = 0;
    for (PRamuloNode c = Node->FirstChild; c; c = c->NextSibling) {
        if (c->Parent != Node) return Fail("child with a wrong parent");
        if (c->PrevSibling != Prev) return Fail("broken sibling link");
        if (c->Index != Index++) return Fail("index out of sequence");
        // A child counts as shown only if the whole chain above it is shown and expanded, so the
        // flag is narrowed at each level.
        CheckNodeInvariants(c, Visible, Shown && Node->States.Has(vsExpanded), Error);
        if (!Error.empty()) return;
        Count += c->TotalCount;
        ++Children;
        if (Node->States.Has(vsExpanded) && c->States.Has(vsVisible)) SubtreeHeight += c->TotalHeight;
        Prev = c;
    }
    if (Node->LastChild != Prev) return Fail("last child link");
    if (Children != Node->ChildCount)
        return Fail("child count " + std::to_string(Node->ChildCount) + " != " + std::to_string(Children));
    if (Children > 0 && !Node->States.Has(vsHasChildren)) return Fail("children without vsHasChildren");
    if (Count != Node->TotalCount)
        return Fail("total count " + std::to_string(Node->TotalCount) + " != " + std::to_string(Count));
    if (Node == FRoot && SubtreeHeight < FDefaultNodeHeight) SubtreeHeight = FDefaultNodeHeight;
    if (SubtreeHeight != Node->TotalHeight)
        return Fail("total height " + std::to_string(Node->TotalHeight) + " != " + std::to_string(SubtreeHeight));
}

std::string TRamuloBaseTree::CheckInvariants()
{
    std::string Error;
    uint32_t Visible = 0;
    CheckNodeInvariants(FRoot, Visible, true, Error);
    if (!Error.empty()) return Error;
    if (Visible != FVisibleCount)
        return "visible count " + std::to_string(FVisibleCount) + " != " + std::to_string(Visible);
    // The root's own row is not part of the range: with a root total of 90, a root row of 18 and
    // no bottom space it must be 72.
    if (FRangeY != static_cast<int64_t>(FRoot->TotalHeight) + FBottomSpace - FRoot->NodeHeight) return "vertical range";
    // The selection array and the vsSelected flags agree.
    uint32_t Selected = 0;
    for (PRamuloNode n = GetFirstNoInit(); n; n = GetNextNoInit(n))
        if (n->States.Has(vsSelected)) ++Selected;
    const auto Array = SelectionArray();
    if (Selected != Array.size())
        return "selection array holds " + std::to_string(Array.size()) + ", flags " + std::to_string(Selected);
    for (PRamuloNode n : Array)
        if (!n->States.Has(vsSelected)) return "selection entry without vsSelected";
    // Cache entries, when in use, sit at rows 0, 2000, 4000 ... at their summed tops.
    if (HasState(tsUseCache)) {
        // Entry e belongs to row 2000 * e, so with rows 20 high entry 1 must hold a top of 40000.
        // The walk stops when the entries run out, so a cache that covers just the first rows
        // passes.
        size_t e = 0;
        uint32_t Row = 0, Top = 0;
        for (PRamuloNode n = GetFirstVisibleNoInit(nullptr, true, false); n && e < FPositionCache.size();
             n = GetNextVisibleNoInit(n, true), ++Row) {
            if (Row % 2000 == 0) {
                if (FPositionCache[e].Node != n || FPositionCache[e].AbsoluteTop != Top)
                    return "cache entry " + std::to_string(e);
                ++e;
            }
            Top += n->NodeHeight;
        }
        if (e != FPositionCache.size()) return "cache has entries past the rows";
    }
    return {};
}

} // namespace ramulo
