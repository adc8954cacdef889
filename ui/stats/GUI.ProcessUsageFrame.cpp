/*
 * Shows traffic per application and lets one be left out of the total. Page rows and their day and
 * hour children carry the same TProcessData identity; a flag tells the two apart, so commands and
 * icons apply to the application row alone. Expanding a row queries by that identity through
 * UsageDays and UsageHours. The Excluded flag steers colour, bars and total, so SetExcluded
 * changes it in the database, then in the tree, and recounts last.
 */
#include "GUI.ProcessUsageFrame.h"

#include "Core.Settings.h"
#include "GUI.UsageRankChart.h"
#include "Rtl.Strings.h"

namespace tallyra {

namespace {

// Keeps just what names the application; UsageDays and UsageHours match on FileBase and FileDesc
// and copy the rest into their rows.
TUsageRow AppRow(const TProcessData& Data)
{
    TUsageRow Row;
    Row.FileName = Data.FileName;
    Row.FileBase = Data.FileBase;
    Row.FileDesc = Data.FileDesc;
    Row.Excluded = Data.Excluded;
    return Row;
}

// Children take Excluded from the parent as it stands at expansion, which is why SetExcluded must
// update the parent row as well.
void AddChildren(const std::vector<TUsageRow>& Rows, const TProcessData& Parent,
                 std::vector<std::unique_ptr<TTreeUsageItem>>& List)
{
    for (const TUsageRow& R : Rows)
        List.push_back(std::make_unique<TTreeUsageItem>(
            TTreeUsageItem{std::make_unique<TProcessData>(R.Text, Parent.FileName, Parent.FileBase, Parent.FileDesc,
                                                          Parent.Excluded, false),
                           false, R.Usage}));
}

} // namespace

std::unique_ptr<TUsageChartBase> TProcessUsageFrame::CreateChart()
{
    return std::make_unique<TUsageRankChart>();
}

void TProcessUsageFrame::AddPageRow(const TUsageRow& Row)
{
    AddItem(std::make_unique<TProcessData>(Row.Text, Row.FileName, Row.FileBase, Row.FileDesc, Row.Excluded, true),
            Row.Text, Row.Usage);
}

bool TProcessUsageFrame::CountsInTotal(const TTableData& Data) const
{
    // Data of another type counts, so only an excluded application is left out.
    const auto* P = dynamic_cast<const TProcessData*>(&Data);
    return P == nullptr || !P->Excluded;
}

int32_t TProcessUsageFrame::CompareRows(PRamuloNode Node1, PRamuloNode Node2, TColumnIndex Column)
{
    if (Column != 0) return TUsageFrame::CompareRows(Node1, Node2, Column);
    const TTreeUsageItem *A = Item(Node1), *B = Item(Node2);
    if (A == nullptr || B == nullptr) return 0;
    const int C = platform::CompareText(A->ToString(), B->ToString());
    return C < 0 ? -1 : C > 0 ? 1 : 0;
}

bool TProcessUsageFrame::GetRowColor(const TTreeUsageItem& Item, ramulo::TColor& Color) const
{
    const auto* P = dynamic_cast<const TProcessData*>(Item.Data.get());
    if (P == nullptr || !P->Excluded) return false;
    Color = GetSettings().DarkMode ? 0x808080 : 0xC0C0C0;
    return true;
}

int32_t TProcessUsageFrame::RowImageIndex(const TTreeUsageItem& Item)
{
    if (!AppIcon) return TUsageFrame::RowImageIndex(Item);
    const auto* P = dynamic_cast<const TProcessData*>(Item.Data.get());
    // An index of -1 means no picture: the total and the day and hour rows get none.
    return P != nullptr && P->IsAppRow && !Item.IsTotal ? AppIcon(P->FileName) : -1;
}

TProcessData* TProcessUsageFrame::SelectedApp()
{
    TTreeUsageItem* I = SelectedItem();
    auto* P = I != nullptr ? dynamic_cast<TProcessData*>(I->Data.get()) : nullptr;
    return P != nullptr && P->IsAppRow ? P : nullptr;
}

void TProcessUsageFrame::SetExcluded(bool Excluded)
{
    TProcessData* App = SelectedApp();
    if (App == nullptr) return;
    // The database first: when it fails, the rows keep showing what is stored.
    SetApplicationExcluded(DB(), App->FileBase, App->FileDesc, Excluded);
    // Walks the row and its descendants with an explicit stack, as each node holds its own copy of
    // the flag.
    PRamuloNode Node = Tree().GetFirstSelected();
    std::vector<PRamuloNode> Pending{Node};
    while (!Pending.empty()) {
        PRamuloNode N = Pending.back();
        Pending.pop_back();
        if (TTreeUsageItem* I = Item(N))
            if (auto* P = dynamic_cast<TProcessData*>(I->Data.get())) P->Excluded = Excluded;
        for (PRamuloNode C = Tree().GetFirstChild(N); C != nullptr; C = Tree().GetNextSibling(C)) Pending.push_back(C);
    }
    // Must follow the loop, because CountsInTotal reads the flags just written.
    UpdateTotalRow();
}

void TProcessUsageFrame::GetDays(const TTableData& Data, std::vector<std::unique_ptr<TTreeUsageItem>>& List,
                                 TDateTime RangeStart, TDateTime RangeEnd)
{
    // The reference cast throws std::bad_cast if the row holds another type.
    const auto& P = dynamic_cast<const TProcessData&>(Data);
    const TUsageRow App = AppRow(P);
    AddChildren(UsageDays(DB(), Filter(), RangeStart, RangeEnd, &App), P, List);
}

void TProcessUsageFrame::GetHours(const TTableData& Data, std::vector<std::unique_ptr<TTreeUsageItem>>& List,
                                  TDateTime Day, TDateTime)
{
    const auto& P = dynamic_cast<const TProcessData&>(Data);
    const TUsageRow App = AppRow(P);
    AddChildren(UsageHours(DB(), Filter(), Day, &App), P, List);
}

} // namespace tallyra
