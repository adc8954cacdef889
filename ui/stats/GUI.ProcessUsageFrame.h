#pragma once
// The applications page: a row per application, largest first, a rank chart; excluded ones are
// grey, without bars and outside the total.

#include "GUI.UsageFrame.h"

#include <functional>
#include <string>

namespace tallyra {

class TProcessUsageFrame : public TUsageFrame {
public:
    std::unique_ptr<TUsageChartBase> CreateChart() override;
    bool CountsInTotal(const TTableData& Data) const override;
    bool ShowsBar(const TTableData& Data) const override { return CountsInTotal(Data); }
    int32_t CompareRows(PRamuloNode Node1, PRamuloNode Node2, TColumnIndex Column) override;
    bool GetRowColor(const TTreeUsageItem& Item, ramulo::TColor& Color) const override;
    bool CanExpand() const override { return true; }
    // With AppIcon set, an application row shows its executable's picture (the tree's images are
    // the icons then) and the other rows none.
    int32_t RowImageIndex(const TTreeUsageItem& Item) override;
    std::function<int32_t(const std::string& FileName)> AppIcon;
    // The application of the first selected row, when it is an application row.
    TProcessData* SelectedApp();
    // Excludes or includes the selected application (and its shown child rows) and recounts.
    void SetExcluded(bool Excluded);

protected:
    void AddPageRow(const TUsageRow& Row) override;
    void GetDays(const TTableData& Data, std::vector<std::unique_ptr<TTreeUsageItem>>& List, TDateTime RangeStart,
                 TDateTime RangeEnd) override;
    void GetHours(const TTableData& Data, std::vector<std::unique_ptr<TTreeUsageItem>>& List, TDateTime Day,
                  TDateTime DayEnd) override;
};

} // namespace tallyra
