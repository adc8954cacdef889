#pragma once
// The detail window of one day of the connection monitor: the average ping of each recorded hour
// as a chart and the day's outages as a list. It shows the day as it was when opened. The portable
// half reads and words the day; the Windows half is the dialog.

#include "Rtl.DateTime.h"

#include <cstdint>
#include <string>
#include <vector>

#ifdef _WIN32
#include "GUI.CommonTree.h"
#include "GUI.DialogBase.h"
#include "Forms.ExtCtrls.h"
#include "Forms.StdCtrls.h"
#include "Ramulo.Control.h"
#endif

namespace tallyra {

using platform::TDateTime;
class TTallyraDB;
class TUsageChartBase;

struct TDowntimeItem {
    TDateTime Started = 0; // a time of day
    int32_t Duration = 0; // seconds
};

enum TDowntimeColumn : int32_t { dcTime = 0, dcDuration = 1 };

// The day's outages in the order they began (under the database lock).
std::vector<TDowntimeItem> LoadDowntimeItems(TTallyraDB& DB, TDateTime Day);
// One point per recorded hour of the day, its integer average ping as the received value,
// labelled with the hour in the short time format; hours without a row get none.
void LoadHourlyPings(TTallyraDB& DB, TDateTime Day, TUsageChartBase& Chart);
// Text types: 0 display, 2 human-readable, 3 machine-readable.
std::string DowntimeCellText(TDateTime Day, const TDowntimeItem& Item, TDowntimeColumn Column, int TextType);
// A chart value as the number and the unit.
std::string PingValueText(uint64_t Value);

#ifdef _WIN32

class TUsageChartBox;
class TUsageTimeChart;

class TfmDowntime : public platform::TDialogBase {
public:
    TfmDowntime(platform::TComponent* AOwner, TDateTime Day);

    platform::TControl* dbTitle; // bold divider lines
    platform::TPanel* pnChart;
    platform::TControl* dbBottom;
    ramulo::TRamuloTreeControl* stDowntimeControl;
    TRamuloStringTree* stDowntime;
    TUsageChartBox* ChartBox;

    TDateTime Day() const { return FDay; }
    const std::vector<TDowntimeItem>& Items() const { return FItems; }
    TUsageTimeChart& Chart() const;

private:
    TDateTime FDay;
    std::vector<TDowntimeItem> FItems;
};

#endif

} // namespace tallyra
