/*
 * Shows one page of usage rows in a tree list and a matching chart, with a total row, sortable
 * columns and bars behind the received and sent cells. Setup must run first: it stores the tree,
 * chart, database and filter source and wires the tree's events to this object. A fill then goes
 * from BeginFill through AddItem to EndFill, with running sums that become the total row. Each
 * node's value holds a raw pointer to its item, which the tree's free event deletes. Expanding a
 * row queries the database for its days or hours, and collapsing drops them again.
 */
#include "GUI.UsageFrame.h"

#include "Core.Formatter.h"
#include "Core.Lang.h"
#include "Core.Settings.h"
#include "GUI.UsageTimeChart.h"
#include "Lantra.ControlBase.h"
#include "Ramulo.Header.h"
#include "Ramulo.Painting.h"
#include "Rtl.DateTime.h"

#include <cmath>

namespace tallyra {

using namespace ramulo;

namespace {

// Compares instead of subtracting, because a 64-bit difference cut to 32 bits can lie: two amounts
// exactly 4294967296 bytes apart would come out as equal.
int32_t CompareU64(uint64_t A, uint64_t B)
{
    return A < B ? -1 : A > B ? 1 : 0;
}

// Packs red into the lowest byte and blue into the third, so red 0x12, green 0x34, blue 0x56 gives
// 0x563412.
ramulo::TColor TreeColor(const lantra::TLantraWebColor& C)
{
    return static_cast<ramulo::TColor>(C.Red | (C.Green << 8) | (C.Blue << 16));
}

} // namespace

TUsageFrame::TUsageFrame() = default;

// Without a Setup call there is no tree and nothing to release.
TUsageFrame::~TUsageFrame()
{
    if (FTree == nullptr) return;
    // The list may outlive the pane inside its control: its items go now, and its events with them.
    FTree->Clear();
    // The handlers capture this object, so none may stay behind on a tree that lives longer. This
    // one has to be reset after Clear, since it is what deletes the items.
    FTree->OnFreeNode = nullptr;
    FTree->OnGetText = nullptr;
    FTree->OnCompareNodes = nullptr;
    FTree->OnExpanding = nullptr;
    FTree->OnCollapsing = nullptr;
    FTree->OnPaintText = nullptr;
    FTree->OnBeforeCellPaint = nullptr;
    FTree->OnGetImageIndex = nullptr;
}

std::unique_ptr<TUsageChartBase> TUsageFrame::CreateChart()
{
    auto Chart = std::make_unique<TUsageTimeChart>();
    // Set before the change handler is attached, so that applying the stored type does not save
    // the settings again.
    Chart->SetChartType(GetSettings().UsageChartType);
    Chart->OnChartTypeChange = [](TUsageTimeChart& Sender) {
        GetSettings().UsageChartType = Sender.ChartType();
        GetSettings().Save();
    };
    return Chart;
}

// Call once per tree: each call appends four columns. Tree, Chart and DB are kept as pointers and
// must stay valid while the frame uses them.
void TUsageFrame::Setup(TRamuloStringTree& Tree, TUsageChartBase& Chart, TTallyraDB& DB, const std::string& Title,
                        TFilterProvider OnGetFilter)
{
    FTree = &Tree;
    FChart = &Chart;
    FDB = &DB;
    FOnGetFilter = std::move(OnGetFilter);
    auto& Columns = Tree.Header().Columns();
    const char* Names[] = {"%TITLE%", "Received", "Sent", "Total"};
    const int32_t Widths[] = {236, 96, 96, 96};
    for (int I = 0; I < 4; ++I) {
        auto& Column = Columns.Add();
        Column.SetText(I == 0 ? Title : Translate(Names[I]));
        Column.SetWidth(Widths[I]);
    }
    Tree.Header().SetAutoSizeIndex(0);
    Tree.SetOptionFlags(CanExpand() ? 103 : 39);
    // Only the display positions swap. Received stays column 1 and sent column 2, which the text,
    // compare and paint handlers rely on.
    if (GetSettings().DisplayOrder == 1) {
        Columns[1].SetPosition(2);
        Columns[2].SetPosition(1);
    }
    Tree.OnFreeNode = [this](TRamuloBaseTree&, PRamuloNode Node) {
        delete Item(Node);
        // Zeroing the value makes Item return null for this node from here on, rather than a
        // deleted item.
        FTree->SetNodeValue(Node, 0);
    };
    Tree.OnGetText = [this](TRamuloCustomStringTree&, PRamuloNode Node, TColumnIndex Column, TRamuloStringTextType Type,
                            std::string& Text) { GetText(Node, Column, Type, Text); };
    Tree.OnCompareNodes = [this](TRamuloBaseTree&, PRamuloNode A, PRamuloNode B, TColumnIndex Column, int32_t& Result) {
        Result = CompareRows(A, B, Column);
    };
    Tree.OnExpanding = [this](TRamuloBaseTree&, PRamuloNode Node, bool& Allowed) { Expanding(Node, Allowed); };
    Tree.OnCollapsing = [this](TRamuloBaseTree&, PRamuloNode Node, bool&) {
        // Every expansion reads the database again.
        FTree->DeleteChildren(Node, false);
        // Expanding refuses a node without this flag, so it must be set again once the children
        // are gone.
        FTree->SetHasChildren(Node, true);
    };
    Tree.OnPaintText = [this](TRamuloCustomStringTree&, TTreeDrawingCanvas& Canvas, PRamuloNode Node, TColumnIndex,
                              TRamuloStringTextType) {
        const TTreeUsageItem* I = Item(Node);
        if (I == nullptr) return;
        if (I->IsTotal) Canvas.Font.Style |= 1;
        ramulo::TColor Color = 0;
        if (GetRowColor(*I, Color)) Canvas.Font.Color = lantra::ColorToWebColor(Color);
    };
    Tree.OnBeforeCellPaint = [this](TRamuloBaseTree&, TTreeDrawingCanvas& Canvas, PRamuloNode Node, TColumnIndex Column,
                                    TRamuloBaseTree::TRamuloCellPaintMode Mode, const TRect& CellRect, TRect&) {
        if (Mode == TRamuloBaseTree::cpmPaint) BeforeCellPaint(Canvas, Node, Column, CellRect);
    };
    Tree.OnGetImageIndex = [this](TRamuloBaseTree&, PRamuloNode Node, TRamuloImageKind Kind, TColumnIndex Column, bool&,
                                  int32_t& Index) {
        const TTreeUsageItem* I = Item(Node);
        if (Column == 0 && I != nullptr && (Kind == ikNormal || Kind == ikSelected)) Index = RowImageIndex(*I);
    };
}

TTreeUsageItem* TUsageFrame::Item(PRamuloNode Node)
{
    if (Node == nullptr || FTree == nullptr) return nullptr;
    return reinterpret_cast<TTreeUsageItem*>(static_cast<uintptr_t>(FTree->GetNodeValue(Node)));
}

TTreeUsageItem* TUsageFrame::SelectedItem()
{
    return Item(FTree->GetFirstSelected());
}

// Opens an update on the tree that EndFill closes; the two must be paired.
void TUsageFrame::BeginFill()
{
    FTotalIn = FTotalOut = 0;
    FChart->Clear();
    FTree->BeginUpdate();
    FTree->Clear();
}

void TUsageFrame::AddRow(const std::string& Text, const std::string& ChartLabel, const TUsageItem& Usage)
{
    if (Usage.Total() == 0) return;
    AddItem(std::make_unique<TTableData>(Text), ChartLabel, Usage);
}

// Takes ownership of Data. A row without traffic is dropped; one that CountsInTotal rejects is
// still listed and charted but left out of the sums.
void TUsageFrame::AddItem(std::unique_ptr<TTableData> Data, const std::string& ChartLabel, const TUsageItem& Usage)
{
    if (Usage.Total() == 0) return;
    if (CountsInTotal(*Data)) {
        FTotalIn += Usage.DataIn;
        FTotalOut += Usage.DataOut;
    }
    // Taken before Data is moved into the item on the next line; afterwards the pointer is empty.
    const std::string Label = ChartLabel.empty() ? Data->ToString() : ChartLabel;
    auto* I = new TTreeUsageItem{std::move(Data), false, Usage};
    PRamuloNode Node = FTree->AddChild(nullptr);
    FTree->SetNodeValue(Node, reinterpret_cast<uintptr_t>(I));
    if (CanExpand()) FTree->SetHasChildren(Node, true);
    FChart->AddPoint(Usage.DataIn, Usage.DataOut, Label);
}

void TUsageFrame::AddTotalRow()
{
    TUsageItem U;
    // Dated 365 days after today, so that in an order by period the total falls beyond rows of
    // past traffic.
    U.PeriodStart = U.PeriodEnd = std::floor(platform::Date()) + 365;
    U.DataIn = FTotalIn;
    U.DataOut = FTotalOut;
    auto* I = new TTreeUsageItem{std::make_unique<TTableData>(Translate("Total")), true, U};
    PRamuloNode Node = FTree->AddChild(nullptr);
    FTree->SetNodeValue(Node, reinterpret_cast<uintptr_t>(I));
}

void TUsageFrame::EndFill()
{
    AddTotalRow();
    FTree->EndUpdate();
    if (FTree->Window() != nullptr) FTree->Window()->Invalidate();
}

void TUsageFrame::ShowPage(const TUsagePage& Page)
{
    BeginFill();
    // The destructor ends the fill even if adding a row throws, so the tree is not left locked in
    // its update and still gets a total.
    struct TEnd {
        TUsageFrame& Frame;
        ~TEnd() { Frame.EndFill(); }
    } Ending{*this};
    for (const TUsageRow& Row : Page.Rows) AddPageRow(Row);
}

void TUsageFrame::AddPageRow(const TUsageRow& Row)
{
    AddRow(Row.Text, Row.ChartLabel, Row.Usage);
}

// Sums the rows again without refilling, picking up changed answers from CountsInTotal. Only
// top-level nodes are visited, as the children repeat their parent's traffic and would count
// twice.
void TUsageFrame::UpdateTotalRow()
{
    uint64_t In = 0, Out = 0;
    TTreeUsageItem* Total = nullptr;
    for (PRamuloNode N = FTree->GetFirstChild(nullptr); N != nullptr; N = FTree->GetNextSibling(N)) {
        TTreeUsageItem* I = Item(N);
        if (I == nullptr) continue;
        if (I->IsTotal)
            Total = I;
        else if (CountsInTotal(*I->Data)) {
            In += I->Usage.DataIn;
            Out += I->Usage.DataOut;
        }
    }
    if (Total == nullptr) return;
    Total->Usage.DataIn = In;
    Total->Usage.DataOut = Out;
    // The item was changed behind the tree's back, so the repaint has to be requested here.
    if (FTree->Window() != nullptr) FTree->Window()->Invalidate();
}

// Other columns, the title included, compare as equal here.
int32_t TUsageFrame::CompareRows(PRamuloNode Node1, PRamuloNode Node2, TColumnIndex Column)
{
    const TTreeUsageItem *A = Item(Node1), *B = Item(Node2);
    if (A == nullptr || B == nullptr) return 0;
    switch (Column) {
    case 1:
        return CompareU64(A->Usage.DataIn, B->Usage.DataIn);
    case 2:
        return CompareU64(A->Usage.DataOut, B->Usage.DataOut);
    case 3:
        return CompareU64(A->Usage.Total(), B->Usage.Total());
    default:
        return 0;
    }
}

void TUsageFrame::GetDays(const TTableData&, std::vector<std::unique_ptr<TTreeUsageItem>>& List, TDateTime RangeStart,
                          TDateTime RangeEnd)
{
    for (const TUsageRow& R : UsageDays(DB(), Filter(), RangeStart, RangeEnd))
        List.push_back(
            std::make_unique<TTreeUsageItem>(TTreeUsageItem{std::make_unique<TTableData>(R.Text), false, R.Usage}));
}

void TUsageFrame::GetHours(const TTableData&, std::vector<std::unique_ptr<TTreeUsageItem>>& List, TDateTime Day,
                           TDateTime)
{
    for (const TUsageRow& R : UsageHours(DB(), Filter(), Day))
        List.push_back(
            std::make_unique<TTreeUsageItem>(TTreeUsageItem{std::make_unique<TTableData>(R.Text), false, R.Usage}));
}

// A range within one day opens into hours, a longer one into days that can be opened in turn; hour
// rows are leaves.
void TUsageFrame::Expanding(PRamuloNode Node, bool& Allowed)
{
    TTreeUsageItem* I = Item(Node);
    if (I == nullptr || !FTree->GetHasChildren(Node)) {
        Allowed = false;
        return;
    }
    std::vector<std::unique_ptr<TTreeUsageItem>> List;
    FTree->BeginUpdate();
    // Closes the update on every way out, including a query that throws.
    struct TEnd {
        TRamuloStringTree& Tree;
        ~TEnd() { Tree.EndUpdate(); }
    } Ending{*FTree};
    // The whole part of a date is its day: 45000.0 to 45000.9 is one day, 45000.0 to 45006.9 is
    // not.
    const bool OneDay = std::floor(I->Usage.RangeStart) == std::floor(I->Usage.RangeEnd);
    if (OneDay)
        GetHours(*I->Data, List, I->Usage.RangeStart, I->Usage.RangeEnd);
    else
        GetDays(*I->Data, List, I->Usage.RangeStart, I->Usage.RangeEnd);
    for (std::unique_ptr<TTreeUsageItem>& Child : List) {
        PRamuloNode C = FTree->AddChild(Node);
        // Released only once the node exists; until then List still owns the item and frees it if
        // AddChild throws.
        FTree->SetNodeValue(C, reinterpret_cast<uintptr_t>(Child.release()));
        if (!OneDay) FTree->SetHasChildren(C, true);
    }
}

void TUsageFrame::GetText(PRamuloNode Node, TColumnIndex Column, TRamuloStringTextType Type, std::string& Text)
{
    Text.clear();
    const TTreeUsageItem* I = Item(Node);
    if (I == nullptr) return;
    if (Column == 0) {
        Text = I->ToString();
        return;
    }
    if (Column < 1 || Column > 3) return;
    const uint64_t V = Column == 1 ? I->Usage.DataIn : Column == 2 ? I->Usage.DataOut : I->Usage.Total();
    // Display and text export get the formatted amount, data export the plain byte count, such as
    // 1536. Other text types stay empty.
    if (Type == ttNormal || Type == ttExportText)
        Text = GetFormatter().FormatBytes(V);
    else if (Type == ttExportData)
        Text = std::to_string(V);
}

// Looks only at the two ends of the list, where sorting in either direction may put the total.
// This spares a full scan for each painted cell.
PRamuloNode TUsageFrame::TotalNode()
{
    PRamuloNode First = FTree->GetFirstChild(nullptr);
    if (const TTreeUsageItem* I = Item(First); I != nullptr && I->IsTotal) return First;
    PRamuloNode Last = FTree->GetLast();
    if (const TTreeUsageItem* I = Item(Last); I != nullptr && I->IsTotal) return Last;
    return nullptr;
}

// Each bar sets the row's amount against the page total of the same column, for example 250 of
// 1000. Child rows are also measured against that total, not against their parent.
void TUsageFrame::BeforeCellPaint(TTreeDrawingCanvas& Canvas, PRamuloNode Node, TColumnIndex Column,
                                  const TRect& CellRect)
{
    if (Column != 1 && Column != 2) return;
    PRamuloNode TotalRow = TotalNode();
    const TTreeUsageItem* Total = Item(TotalRow);
    const TTreeUsageItem* I = Item(Node);
    if (Total == nullptr || I == nullptr || I->IsTotal || !ShowsBar(*I->Data)) return;
    // Scale 1.5 gives 144.
    const int32_t PPI = static_cast<int32_t>(std::lround(96 * Canvas.Scale()));
    if (Column == 1)
        DrawCellBar(Canvas, PPI, CellRect, I->Usage.DataIn, Total->Usage.DataIn,
                    TreeColor(TUsageChartBase::RecvColor()));
    else
        DrawCellBar(Canvas, PPI, CellRect, I->Usage.DataOut, Total->Usage.DataOut,
                    TreeColor(TUsageChartBase::SendColor()));
}

} // namespace tallyra
