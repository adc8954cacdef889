#pragma once
// The list-and-chart pane of the usage statistics window's pages: a chart, and below it a list
// of usage rows (received, sent, total) ending in a bold "Total" row. The owner fills it row by
// row; the pane keeps the totals, feeds the chart one point per row, draws proportional bars in
// the byte columns and reads the days of a period row or the hours of a day row when the row is
// expanded. This is the portable part: it works on a list and a chart it does not own, which the
// window's controls (or a test) hold.

#include "GUI.CommonTree.h"
#include "GUI.UsageChart.Base.h"
#include "GUI.UsageData.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tallyra {

class TTableData {
public:
    explicit TTableData(std::string AText) : Text(std::move(AText)) {}
    virtual ~TTableData() = default;
    virtual std::string ToString() const { return Text; }
    std::string Text;
};

// A row of the applications page, or one of its day and hour rows.
class TProcessData : public TTableData {
public:
    TProcessData(std::string AText, std::string AFileName, std::string AFileBase, std::string AFileDesc, bool AExcluded,
                 bool AIsAppRow)
        : TTableData(std::move(AText)), FileName(std::move(AFileName)), FileBase(std::move(AFileBase)),
          FileDesc(std::move(AFileDesc)), Excluded(AExcluded), IsAppRow(AIsAppRow)
    {}
    std::string FileName, FileBase, FileDesc;
    bool Excluded = false;
    bool IsAppRow = false;
};

struct TTreeUsageItem {
    std::unique_ptr<TTableData> Data;
    bool IsTotal = false;
    TUsageItem Usage;
    std::string ToString() const { return Data->ToString(); }
};

using TFilterProvider = std::function<TUsageFilter()>;

class TUsageFrame {
public:
    TUsageFrame();
    virtual ~TUsageFrame();
    TUsageFrame(const TUsageFrame&) = delete;
    TUsageFrame& operator=(const TUsageFrame&) = delete;

    // The chart this kind of pane shows; the caller holds it and passes it to Setup.
    virtual std::unique_ptr<TUsageChartBase> CreateChart();
    // Binds the pane to its list and chart: columns, option word, events. DB is the database the
    // expansions read.
    virtual void Setup(TRamuloStringTree& Tree, TUsageChartBase& Chart, TTallyraDB& DB, const std::string& Title,
                       TFilterProvider OnGetFilter);

    void BeginFill();
    void AddRow(const std::string& Text, const std::string& ChartLabel, const TUsageItem& Usage);
    void AddItem(std::unique_ptr<TTableData> Data, const std::string& ChartLabel, const TUsageItem& Usage);
    virtual void EndFill();
    // The rows of a filled page, in its order.
    void ShowPage(const TUsagePage& Page);
    // The totals again after rows changed without a new fill.
    void UpdateTotalRow();

    TRamuloStringTree& Tree() { return *FTree; }
    TUsageChartBase& Chart() { return *FChart; }
    TTreeUsageItem* Item(PRamuloNode Node);
    uint64_t TotalIn() const { return FTotalIn; }
    uint64_t TotalOut() const { return FTotalOut; }
    // The first selected row's item, or null.
    TTreeUsageItem* SelectedItem();

    // Column 0 is the title; 1 received, 2 sent, 3 total.
    virtual bool CountsInTotal(const TTableData& Data) const { return true; }
    virtual int32_t CompareRows(PRamuloNode Node1, PRamuloNode Node2, TColumnIndex Column);
    virtual bool GetRowColor(const TTreeUsageItem& Item, ramulo::TColor& Color) const { return false; }
    virtual bool ShowsBar(const TTableData& Data) const { return true; }
    virtual bool CanExpand() const { return false; }
    // The picture of a row's first column: 1 the total row, 0 any other; -1 none.
    virtual int32_t RowImageIndex(const TTreeUsageItem& Item) { return Item.IsTotal ? 1 : 0; }

protected:
    // One row of ShowPage.
    virtual void AddPageRow(const TUsageRow& Row);
    virtual void GetDays(const TTableData& Data, std::vector<std::unique_ptr<TTreeUsageItem>>& List,
                         TDateTime RangeStart, TDateTime RangeEnd);
    virtual void GetHours(const TTableData& Data, std::vector<std::unique_ptr<TTreeUsageItem>>& List, TDateTime Day,
                          TDateTime DayEnd);
    TUsageFilter Filter() const { return FOnGetFilter ? FOnGetFilter() : TUsageFilter{}; }
    TTallyraDB& DB() { return *FDB; }

private:
    void AddTotalRow();
    PRamuloNode TotalNode();
    void Expanding(PRamuloNode Node, bool& Allowed);
    void GetText(PRamuloNode Node, TColumnIndex Column, ramulo::TRamuloStringTextType Type, std::string& Text);
    void BeforeCellPaint(ramulo::TTreeDrawingCanvas& Canvas, PRamuloNode Node, TColumnIndex Column,
                         const ramulo::TRect& CellRect);

    TRamuloStringTree* FTree = nullptr;
    TUsageChartBase* FChart = nullptr;
    TTallyraDB* FDB = nullptr;
    TFilterProvider FOnGetFilter;
    uint64_t FTotalIn = 0, FTotalOut = 0;
};

} // namespace tallyra
