/*
 * Orders the period rows by date and hands the selected row's days to whoever set
 * OnShowApplications.
 */
#include "GUI.GeneralUsageFrame.h"

namespace tallyra {

int32_t TGeneralUsageFrame::CompareRows(PRamuloNode Node1, PRamuloNode Node2, TColumnIndex Column)
{
    if (Column != 0) return TUsageFrame::CompareRows(Node1, Node2, Column);
    const TTreeUsageItem *A = Item(Node1), *B = Item(Node2);
    if (A == nullptr || B == nullptr) return 0;
    // The first column compares PeriodStart and not the text, since formatted dates need not sort
    // by time.
    return A->Usage.PeriodStart < B->Usage.PeriodStart ? -1 : A->Usage.PeriodStart > B->Usage.PeriodStart ? 1 : 0;
}

void TGeneralUsageFrame::EndFill()
{
    // Newest period first; the rows were added oldest first for the chart.
    Tree().SortTree(0, ramulo::sdDescending);
    TUsageFrame::EndFill();
}

bool TGeneralUsageFrame::ProcessInfoEnabled()
{
    const TTreeUsageItem* I = SelectedItem();
    // An unset callback also disables the command, and ProcessInfo checks it again before the
    // call.
    return Tree().SelectionCount() == 1 && OnShowApplications && I != nullptr && !I->IsTotal;
}

void TGeneralUsageFrame::ProcessInfo()
{
    const TTreeUsageItem* I = SelectedItem();
    if (I != nullptr && OnShowApplications) OnShowApplications(I->Usage.RangeStart, I->Usage.RangeEnd);
}

} // namespace tallyra
