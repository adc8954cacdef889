// What happens when an option set of a tree is assigned.

#include "Ramulo.Core.h"
#include "Ramulo.Header.h"

namespace ramulo {

void TRamuloCustomTreeOptions::SetPaintOptions(TRamuloPaintOptions Value)
{
    if (Value == FPaintOptions) return;
    TRamuloPaintOptions toBeSet = Value - FPaintOptions;
    const TRamuloPaintOptions changed = (Value - FPaintOptions) + (FPaintOptions - Value);
    FPaintOptions = Value;
    if (toBeSet.Has(toFixedIndent)) FPaintOptions.Include(toShowRoot);
    TRamuloBaseTree& t = *FOwner;
    if (!t.Loading && changed.Has(toShowFilteredNodes)) {
        const bool shown = FPaintOptions.Has(toShowFilteredNodes);
        const bool bracket = t.HandleAllocated();
        if (bracket) t.BeginUpdate();
        t.StopValidation();
        for (PRamuloNode n = t.GetFirstNoInit(); n; n = t.GetNextNoInit(n)) {
            if (!n->States.Has(vsFiltered)) continue;
            if (t.GetFullyVisible(n)) {
                if (shown)
                    ++t.FVisibleCount;
                else
                    --t.FVisibleCount;
            }
            t.AdjustTotalHeight(n, shown ? n->NodeHeight : -static_cast<int64_t>(n->NodeHeight), true);
        }
        t.InvalidateCache();
        if (bracket) t.EndUpdate();
    }
    if (t.HandleAllocated() && !t.Loading) {
        if (changed.Has(toChildrenAbove)) {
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
    const bool spanChanged = Value.Has(toAutoSpanColumns) != FAutoOptions.Has(toAutoSpanColumns);
    FAutoOptions = Value;
    if (spanChanged && !FOwner->Loading) FOwner->Repaint();
}

void TRamuloCustomTreeOptions::SetSelectionOptions(TRamuloSelectionOptions Value)
{
    if (Value == FSelectionOptions) return;
    const TRamuloSelectionOptions toBeSet = Value - FSelectionOptions;
    const TRamuloSelectionOptions toBeCleared = FSelectionOptions - Value;
    FSelectionOptions = Value;
    TRamuloBaseTree& t = *FOwner;
    if (toBeSet.Has(toMultiSelect) || toBeCleared.Has(toMultiSelect) || toBeSet.Has(toLevelSelectConstraint) ||
        toBeSet.Has(toSiblingSelectConstraint))
        t.ClearSelection();
    if (toBeCleared.Has(toExtendedFocus) && t.FFocusedColumn > 0 && t.HandleAllocated()) {
        t.FFocusedColumn = t.FHeader->MainColumn();
        t.Repaint();
    }
    if (!Value.Has(toExtendedFocus)) t.FFocusedColumn = t.FHeader->MainColumn();
}

void TRamuloCustomTreeOptions::SetMiscOptions(TRamuloMiscOptions Value)
{
    if (Value == FMiscOptions) return;
    const bool checkChanged = Value.Has(toCheckSupport) != FMiscOptions.Has(toCheckSupport);
    FMiscOptions = Value;
    if (checkChanged && !FOwner->Loading) FOwner->Repaint();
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
