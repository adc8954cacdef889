// A recount from scratch of every counter the operations keep incrementally.

#include "Ramulo.Core.h"

#include <string>

namespace ramulo {

void TRamuloBaseTree::CheckNodeInvariants(PRamuloNode Node, uint32_t& Visible, bool ParentShown, std::string& Error)
{
    if (!Error.empty()) return;
    auto fail = [&](const std::string& what) {
        Error =
            what + " at node of level " + std::to_string(GetNodeLevel(Node)) + " index " + std::to_string(Node->Index);
    };
    uint32_t count = 1, children = 0;
    uint64_t height = Node == FRoot ? Node->NodeHeight : (IsEffectivelyFiltered(Node) ? 0 : Node->NodeHeight);
    const bool shown = Node == FRoot || (ParentShown && Node->States.Has(vsVisible));
    if (Node != FRoot && shown && IsEffectivelyVisible(Node)) ++Visible;
    PRamuloNode prev = nullptr;
    uint32_t index = 0;
    for (PRamuloNode c = Node->FirstChild; c; c = c->NextSibling) {
        if (c->Parent != Node) return fail("child with a wrong parent");
        if (c->PrevSibling != prev) return fail("broken sibling link");
        if (c->Index != index++) return fail("index out of sequence");
        CheckNodeInvariants(c, Visible, shown && Node->States.Has(vsExpanded), Error);
        if (!Error.empty()) return;
        count += c->TotalCount;
        ++children;
        if (Node->States.Has(vsExpanded) && c->States.Has(vsVisible)) height += c->TotalHeight;
        prev = c;
    }
    if (Node->LastChild != prev) return fail("last child link");
    if (children != Node->ChildCount)
        return fail("child count " + std::to_string(Node->ChildCount) + " != " + std::to_string(children));
    if (children > 0 && !Node->States.Has(vsHasChildren)) return fail("children without vsHasChildren");
    if (count != Node->TotalCount)
        return fail("total count " + std::to_string(Node->TotalCount) + " != " + std::to_string(count));
    if (Node == FRoot && height < FDefaultNodeHeight) height = FDefaultNodeHeight;
    if (height != Node->TotalHeight)
        return fail("total height " + std::to_string(Node->TotalHeight) + " != " + std::to_string(height));
}

std::string TRamuloBaseTree::CheckInvariants()
{
    std::string error;
    uint32_t visible = 0;
    CheckNodeInvariants(FRoot, visible, true, error);
    if (!error.empty()) return error;
    if (visible != FVisibleCount)
        return "visible count " + std::to_string(FVisibleCount) + " != " + std::to_string(visible);
    if (FRangeY != static_cast<int64_t>(FRoot->TotalHeight) + FBottomSpace - FRoot->NodeHeight) return "vertical range";
    // The selection array and the vsSelected flags agree.
    uint32_t selected = 0;
    for (PRamuloNode n = GetFirstNoInit(); n; n = GetNextNoInit(n))
        if (n->States.Has(vsSelected)) ++selected;
    const auto array = SelectionArray();
    if (selected != array.size())
        return "selection array holds " + std::to_string(array.size()) + ", flags " + std::to_string(selected);
    for (PRamuloNode n : array)
        if (!n->States.Has(vsSelected)) return "selection entry without vsSelected";
    // Cache entries, when in use, sit at rows 0, 2000, 4000 ... at their summed tops.
    if (HasState(tsUseCache)) {
        size_t e = 0;
        uint32_t row = 0, top = 0;
        for (PRamuloNode n = GetFirstVisibleNoInit(nullptr, true, false); n && e < FPositionCache.size();
             n = GetNextVisibleNoInit(n, true), ++row) {
            if (row % 2000 == 0) {
                if (FPositionCache[e].Node != n || FPositionCache[e].AbsoluteTop != top)
                    return "cache entry " + std::to_string(e);
                ++e;
            }
            top += n->NodeHeight;
        }
        if (e != FPositionCache.size()) return "cache has entries past the rows";
    }
    return {};
}

} // namespace ramulo
