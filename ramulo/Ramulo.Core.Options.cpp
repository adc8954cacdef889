// What happens when an option set of a tree is assigned.

#include "Ramulo.Core.h"
#include "Ramulo.Header.h"

namespace ramulo {

// Applies new option sets and brings the owning tree in line with them. The paint, auto, selection
// and misc setters first compare the old and new sets and return when they are equal. They store
// the new set before touching the tree, so tree code called afterwards reads the new options.
// Animation options are simply stored. AssignTo goes through the setters of the target, so the
// target's tree gets the same side effects.
void TRamuloCustomTreeOptions::SetPaintOptions(TRamuloPaintOptions Value)
{
    if (Value == FPaintOptions) return;
    TRamuloPaintOptions ToBeSet = Value - FPaintOptions;
    // Options switched on plus options switched off. This needs the old set, so it comes before
    // the assignment.
    const TRamuloPaintOptions Changed = (Value - FPaintOptions) + (FPaintOptions - Value);
    FPaintOptions = Value;
    // Acts on the switch from off to on; a later set may drop toShowRoot while toFixedIndent
    // stays.
    if (ToBeSet.Has(toFixedIndent)) FPaintOptions.Include(toShowRoot);
    TRamuloBaseTree& t = *FOwner;
    if (!t.Loading && Changed.Has(toShowFilteredNodes)) {
        const bool Shown = FPaintOptions.Has(toShowFilteredNodes);
        const bool Bracket = t.HandleAllocated();
        if (Bracket) t.BeginUpdate();
        t.StopValidation();
        for (PRamuloNode n = t.GetFirstNoInit(); n; n = t.GetNextNoInit(n)) {
            if (!n->States.Has(vsFiltered)) continue;
            // A filtered node under a collapsed or hidden parent was not counted, but its height
            // is still adjusted below.
            if (t.GetFullyVisible(n)) {
                if (Shown)
                    ++t.FVisibleCount;
                else
                    --t.FVisibleCount;
            }
            t.AdjustTotalHeight(n, Shown ? n->NodeHeight : -static_cast<int64_t>(n->NodeHeight), true);
        }
        t.InvalidateCache();
        if (Bracket) t.EndUpdate();
    }
    if (t.HandleAllocated() && !t.Loading) {
        if (Changed.Has(toChildrenAbove)) {
            t.InvalidateCache();
            if (t.UpdateCount() == 0) t.ValidateCache();
        }
        t.Repaint();
    }
}

void TRamuloCustomTreeOptions::SetAnimationOptions(TRamuloAnimationOptions Value)
{
    FAnimationOptions = Value;
}

void TRamuloCustomTreeOptions::SetAutoOptions(TRamuloAutoOptions Value)
{
    if (Value == FAutoOptions) return;
    // Of the auto options, a change of toAutoSpanColumns alone repaints.
    const bool SpanChanged = Value.Has(toAutoSpanColumns) != FAutoOptions.Has(toAutoSpanColumns);
    FAutoOptions = Value;
    if (SpanChanged && !FOwner->Loading) FOwner->Repaint();
}

void TRamuloCustomTreeOptions::SetSelectionOptions(TRamuloSelectionOptions Value)
{
    if (Value == FSelectionOptions) return;
    const TRamuloSelectionOptions ToBeSet = Value - FSelectionOptions;
    const TRamuloSelectionOptions ToBeCleared = FSelectionOptions - Value;
    FSelectionOptions = Value;
    TRamuloBaseTree& t = *FOwner;
    // Switching a constraint off leaves the selection alone, as whatever met the stricter rule
    // still fits.
    if (ToBeSet.Has(toMultiSelect) || ToBeCleared.Has(toMultiSelect) || ToBeSet.Has(toLevelSelectConstraint) ||
        ToBeSet.Has(toSiblingSelectConstraint))
        t.ClearSelection();
    if (ToBeCleared.Has(toExtendedFocus) && t.FFocusedColumn > 0 && t.HandleAllocated()) {
        t.FFocusedColumn = t.FHeader->MainColumn();
        t.Repaint();
    }
    // Without extended focus the focused column is pinned to the main column.
    if (!Value.Has(toExtendedFocus)) t.FFocusedColumn = t.FHeader->MainColumn();
}

void TRamuloCustomTreeOptions::SetMiscOptions(TRamuloMiscOptions Value)
{
    if (Value == FMiscOptions) return;
    const bool CheckChanged = Value.Has(toCheckSupport) != FMiscOptions.Has(toCheckSupport);
    FMiscOptions = Value;
    if (CheckChanged && !FOwner->Loading) FOwner->Repaint();
}

void TRamuloCustomTreeOptions::AssignTo(TRamuloCustomTreeOptions& Dest) const
{
    Dest.SetPaintOptions(FPaintOptions);
    Dest.SetAnimationOptions(FAnimationOptions);
    Dest.SetAutoOptions(FAutoOptions);
    Dest.SetSelectionOptions(FSelectionOptions);
    Dest.SetMiscOptions(FMiscOptions);
}

} // namespace ramulo
