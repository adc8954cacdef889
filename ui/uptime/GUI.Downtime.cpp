/*
 * Reads one day's records and words them without touching any window. The two loaders follow the
 * same path: take the database lock, prepare the query, bind the day and step through the rows.
 * The text functions work on values already loaded and need no lock.
 */
#include "GUI.Downtime.h"

#include "Core.DB.h"
#include "Core.Formatter.h"
#include "Core.Lang.h"
#include "GUI.UsageChart.Base.h"

namespace tallyra {

std::vector<TDowntimeItem> LoadDowntimeItems(TTallyraDB& DB, TDateTime Day)
{
    std::vector<TDowntimeItem> Items;
    TDBLock Guard(DB);
    DB.Prepare("SELECT * FROM DOWNTIME WHERE DAY = :DAY ORDER BY STARTED");
    // Declared after the lock guard, so it is destroyed before it and the query ends while the
    // lock is still held.
    TQueryCloser Closer(DB);
    DB.BindDateByName("DAY", Day);
    while (DB.Step()) Items.push_back({DB.ColumnTimeByName("STARTED"), DB.ColumnIntByName("DURATION")});
    return Items;
}

void LoadHourlyPings(TTallyraDB& DB, TDateTime Day, TUsageChartBase& Chart)
{
    TDBLock Guard(DB);
    DB.Prepare("SELECT * FROM UPTIME WHERE DAY = :DAY ORDER BY HOUR");
    TQueryCloser Closer(DB);
    DB.BindDateByName("DAY", Day);
    while (DB.Step()) {
        // A damaged row without pings or with a negative sum charts nothing rather than dividing by 0.
        const int64_t Count = DB.ColumnInt64ByName("PING_COUNT"), Total = DB.ColumnInt64ByName("PING_TOTAL");
        // The division drops the fraction: a total of 1000 over 3 pings gives 333.
        const uint64_t Average = Count > 0 && Total > 0 ? static_cast<uint64_t>(Total / Count) : 0;
        const int32_t Hour = DB.ColumnIntByName("HOUR");
        // The double modulo brings any stored hour into 0 to 23 before EncodeTime sees it: 24
        // becomes 0 and -1 becomes 23.
        Chart.AddPoint(Average, 0, platform::FormatDateTime("t", platform::EncodeTime((Hour % 24 + 24) % 24, 0, 0, 0)));
    }
}

std::string DowntimeCellText(TDateTime Day, const TDowntimeItem& Item, TDowntimeColumn Column, int TextType)
{
    const bool Data = TextType == 3;
    if (Column == dcTime) {
        if (!Data) return platform::FormatDateTime("t", Item.Started);
        // Started holds only a time, so the day is added to make a full timestamp. The quoted
        // separators are literal and do not follow the regional settings.
        return platform::FormatDateTime("yyyy\"-\"mm\"-\"dd hh\":\"nn\":\"ss",
                                        platform::DateOf(Day) + platform::TimeOf(Item.Started));
    }
    if (Column == dcDuration)
        return Data ? std::to_string(Item.Duration) : GetFormatter().FormatDuration(Item.Duration);
    return {};
}

std::string PingValueText(uint64_t Value)
{
    return std::to_string(Value) + " " + Translate("ms");
}

} // namespace tallyra
