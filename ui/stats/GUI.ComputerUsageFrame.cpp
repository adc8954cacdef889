/*
 * Gives the computers page a rank chart and sorts its first column by name, leaving the other
 * columns to TUsageFrame.
 */
#include "GUI.ComputerUsageFrame.h"

#include "GUI.UsageRankChart.h"
#include "Rtl.Strings.h"

namespace tallyra {

std::unique_ptr<TUsageChartBase> TComputerUsageFrame::CreateChart()
{
    return std::make_unique<TUsageRankChart>();
}

int32_t TComputerUsageFrame::CompareRows(PRamuloNode Node1, PRamuloNode Node2, TColumnIndex Column)
{
    if (Column != 0) return TUsageFrame::CompareRows(Node1, Node2, Column);
    const TTreeUsageItem *A = Item(Node1), *B = Item(Node2);
    if (A == nullptr || B == nullptr) return 0;
    // The total counts as the greatest row, so an ascending sort puts it last.
    if (A->IsTotal != B->IsTotal) return A->IsTotal ? 1 : -1;
    const int C = platform::CompareText(A->ToString(), B->ToString());
    return C < 0 ? -1 : C > 0 ? 1 : 0;
}

} // namespace tallyra
