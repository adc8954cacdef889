// The summary queries of the program database.

#include "Core.DB.h"
#include "Core.Settings.h"

#include "Rtl.DateTime.h"
#include "Rtl.Format.h"

#include <cmath>

namespace tallyra {

// ---- tariff class of the current hour ----------------------------------------------------------

void TTallyraDB::ResetHourStatus()
{
    std::lock_guard Guard(FStatusLock);
    FStatusHour = -1;
    FStatus = THourStatus::hsIgnoreHour;
    ++FStatusResets;
}

// The cache is keyed by the local day and hour together: keyed by the hour alone, the first read
// after midnight at an unchanged hour would keep yesterday's week day and its tariff class. A
// cached answer takes only the cache's own lock, so the per-second check never waits for a
// statement of another thread.
THourStatus TTallyraDB::GetHourStatus()
{
    const TDateTime Now = platform::Now();
    const int64_t Key = static_cast<int64_t>(std::floor(Now)) * 24 + platform::HourOf(Now);
    uint64_t Resets = 0;
    {
        std::lock_guard Guard(FStatusLock);
        if (Key == FStatusHour)
            return FStatus;
        Resets = FStatusResets;
    }
    THourStatus Status = THourStatus::hsIgnoreHour;
    {
        TDBLock Guard(*this);
        // Week day and hour of the injectable clock, so that the tariff class follows the same
        // "now" as the rest of the program (0 is Sunday, as strftime('%w') counts).
        QueryTable(platform::Format("SELECT STATUS FROM HOUR WHERE\nWEEK_DAY = %d AND\nHOUR_DAY = %d",
                                    platform::DayOfWeek(Now) - 1, platform::HourOf(Now)));
        if (TableRows() > 0) {
            const std::string Value = TableValue(1);
            Status = HourStatusOfLetter(Value.empty() ? '\0' : Value[0]);
        }
        FreeTable();
    }
    // A reset while the table was read may follow an edit of the table: that read is not kept.
    std::lock_guard Guard(FStatusLock);
    if (Resets == FStatusResets) {
        FStatusHour = Key;
        FStatus = Status;
    }
    return Status;
}

// ---- range totals ------------------------------------------------------------------------------

// User and source names are bound as parameters, never pasted into the SQL text.
std::string TTallyraDB::FilterSql(int StatusFilter, const std::string& UserName, const std::string& SourceName) const
{
    std::string Sql;
    switch (StatusFilter) {
    case sfOnPeak: Sql += " AND STATUS = 'P'"; break;
    case sfOffPeak: Sql += " AND STATUS = 'N'"; break;
    case sfNotIgnored: Sql += " AND STATUS <> 'I'"; break;
    default: break;
    }
    if (!UserName.empty())
        Sql += " AND USER_NAME = :USER_NAME";
    // With a user the unique index (source, user, day) serves source and range together. Without
    // one, an indexed source name would make SQLite walk the source's whole history by that index;
    // the unary plus keeps the day index in charge, so the cost follows the range asked for.
    if (!SourceName.empty())
        Sql += UserName.empty() ? " AND +ADAPTER_NAME = :ADAPTER_NAME" : " AND ADAPTER_NAME = :ADAPTER_NAME";
    return Sql;
}

void TTallyraDB::BindFilter(const std::string& UserName, const std::string& SourceName)
{
    if (!UserName.empty())
        BindTextByName("USER_NAME", UserName);
    if (!SourceName.empty())
        BindTextByName("ADAPTER_NAME", SourceName);
}

namespace {

const char* const TotalsColumns =
    "SELECT COALESCE(SUM(DATA_IN), 0) AS DATA_IN, COALESCE(SUM(DATA_OUT), 0) AS DATA_OUT,"
    " COALESCE(MIN(DAY), 0) AS DAY_LO, COALESCE(MAX(DAY), 0) AS DAY_HI FROM USAGE_WITH_STATUS WHERE ";

} // namespace

// Binds the name filters of the prepared totals statement, runs it and reads its one row.
void TTallyraDB::StepTotals(TUsageItem& Item, const std::string& UserName, const std::string& SourceName)
{
    BindFilter(UserName, SourceName);
    if (Step()) {
        Item.PeriodStart = ColumnDateByName("DAY_LO");
        Item.PeriodEnd = ColumnDateByName("DAY_HI");
        Item.DataIn = static_cast<uint64_t>(ColumnInt64ByName("DATA_IN"));
        Item.DataOut = static_cast<uint64_t>(ColumnInt64ByName("DATA_OUT"));
    }
}

TUsageItem TTallyraDB::GetUsageTotals(int StatusFilter, const std::string& UserName, const std::string& SourceName,
                                      TDateTime FirstDay, TDateTime LastDay)
{
    TUsageItem Result;
    Result.RangeStart = FirstDay;
    Result.RangeEnd = LastDay;
    const std::string Sql = std::string(TotalsColumns) + "DAY BETWEEN :DAY_LO AND :DAY_HI" +
                            FilterSql(StatusFilter, UserName, SourceName);
    TDBLock Guard(*this);
    Prepare(Sql);
    TQueryCloser Closer(*this);
    BindDateByName("DAY_LO", FirstDay);
    BindDateByName("DAY_HI", LastDay);
    StepTotals(Result, UserName, SourceName);
    return Result;
}

// The age of a row's hour is measured from the injectable clock's "now" (bound as :NOW) rather
// than SQLite's own, so that it agrees with the rest of the program and can be tested. The age is
// an expression no index serves, so a day range that holds every row of the window (with a day to
// spare) keeps the day index in charge; it changes no result.
TUsageItem TTallyraDB::GetRecentUsageTotals(int StatusFilter, const std::string& UserName,
                                            const std::string& SourceName, double SlidingWindowHours)
{
    TUsageItem Result;
    const std::string Sql = std::string(TotalsColumns) +
                            "DAY BETWEEN :DAY_LO AND :DAY_HI"
                            " AND (julianday(:NOW) - (julianday(DAY) + HOUR / 24.0)) * 24 BETWEEN 0 AND :HOURS" +
                            FilterSql(StatusFilter, UserName, SourceName);
    const TDateTime Now = platform::Now();
    const double FirstDay = std::floor(Now - SlidingWindowHours / 24) - 1;
    TDBLock Guard(*this);
    Prepare(Sql);
    TQueryCloser Closer(*this);
    BindDateTimeByName("NOW", Now);
    BindDoubleByName("HOURS", SlidingWindowHours);
    // Before year 1 (a window of millions of hours) every stored day is inside.
    if (FirstDay > platform::EncodeDate(1, 1, 1))
        BindDateByName("DAY_LO", FirstDay);
    else
        BindTextByName("DAY_LO", "0000");
    BindDateByName("DAY_HI", std::floor(Now));
    StepTotals(Result, UserName, SourceName);
    return Result;
}

TUsageItem TTallyraDB::GetRecentUsageTotals(int StatusFilter, const std::string& UserName,
                                            const std::string& SourceName)
{
    return GetRecentUsageTotals(StatusFilter, UserName, SourceName, GetSettings().SlidingWindowHours);
}

// ---- per application ---------------------------------------------------------------------------

namespace {

// Leading and trailing characters below code 33 removed.
std::string TrimBelow33(const std::string& Text)
{
    size_t First = 0, Last = Text.size();
    while (First < Last && static_cast<unsigned char>(Text[First]) < 33)
        ++First;
    while (Last > First && static_cast<unsigned char>(Text[Last - 1]) < 33)
        --Last;
    return Text.substr(First, Last - First);
}

} // namespace

std::vector<TProcessUsageItem> TTallyraDB::GetProcessUsage(int StatusFilter, const std::string& UserName,
                                                           const std::string& SourceName, TDateTime FirstDay,
                                                           TDateTime LastDay)
{
    std::vector<TProcessUsageItem> Result;
    const std::string Sql =
        "WITH LATEST_PROCESS AS (SELECT FILE_BASE, FILE_DESC, MAX(ID) AS MAX_ID FROM PROCESS"
        " GROUP BY FILE_BASE, FILE_DESC),"
        " USAGE_SUMMARY AS (SELECT FILE_BASE, FILE_DESC, COALESCE(SUM(DATA_IN), 0) AS DATA_IN,"
        " COALESCE(SUM(DATA_OUT), 0) AS DATA_OUT, COALESCE(SUM(DATA_IN + DATA_OUT), 0) AS DATA_BOTH,"
        " MIN(DAY) AS DAY_LO, MAX(DAY) AS DAY_HI FROM PROCESS_USAGE_WITH_STATUS"
        " WHERE DAY BETWEEN :DAY_LO AND :DAY_HI" +
        FilterSql(StatusFilter, UserName, SourceName) +
        " GROUP BY FILE_BASE, FILE_DESC HAVING DATA_BOTH > 0)"
        " SELECT P.FILE_NAME AS FILE_NAME, S.FILE_BASE AS FILE_BASE, S.FILE_DESC AS FILE_DESC,"
        " P.EXCLUDED AS EXCLUDED, S.DATA_IN AS DATA_IN, S.DATA_OUT AS DATA_OUT, S.DATA_BOTH AS DATA_BOTH"
        " FROM USAGE_SUMMARY S"
        " JOIN LATEST_PROCESS L ON L.FILE_BASE = S.FILE_BASE AND L.FILE_DESC = S.FILE_DESC"
        " JOIN PROCESS P ON P.ID = L.MAX_ID"
        " ORDER BY S.DATA_BOTH DESC";
    TDBLock Guard(*this);
    Prepare(Sql);
    TQueryCloser Closer(*this);
    BindDateByName("DAY_LO", FirstDay);
    BindDateByName("DAY_HI", LastDay);
    BindFilter(UserName, SourceName);
    while (Step()) {
        TProcessUsageItem Item;
        Item.FileName = ColumnTextByName("FILE_NAME");
        Item.FileBase = ColumnTextByName("FILE_BASE");
        Item.FileDesc = TrimBelow33(ColumnTextByName("FILE_DESC"));
        if (Item.FileDesc.empty())
            Item.FileDesc = Item.FileBase;
        Item.DataIn = static_cast<uint64_t>(ColumnInt64ByName("DATA_IN"));
        Item.DataOut = static_cast<uint64_t>(ColumnInt64ByName("DATA_OUT"));
        Item.Excluded = ColumnBoolByName("EXCLUDED");
        Result.push_back(std::move(Item));
    }
    return Result;
}

// ---- whole-table figures -----------------------------------------------------------------------

std::string TTallyraDB::GetFirstDayText(int StatusFilter, const std::string& UserName, const std::string& SourceName,
                                        const platform::TFormatSettings& Settings)
{
    const TUsageItem Totals = GetUsageTotals(StatusFilter, UserName, SourceName, 0, platform::Date());
    return platform::DateToStr(Totals.PeriodStart, Settings);
}

bool TTallyraDB::GetAllTimeTotals(uint64_t& Total, uint64_t& Received, uint64_t& Sent, int& Days)
{
    Total = Received = Sent = 0;
    Days = 0;
    TDBLock Guard(*this);
    Prepare("SELECT COALESCE(SUM(DATA_IN), 0) AS DATA_IN, COALESCE(SUM(DATA_OUT), 0) AS DATA_OUT,"
            " COALESCE(MIN(DAY), 0) AS DAY_LO, COALESCE(MAX(DAY), 0) AS DAY_HI FROM USAGE");
    TQueryCloser Closer(*this);
    if (!Step())
        return false;
    Received = static_cast<uint64_t>(ColumnInt64ByName("DATA_IN"));
    Sent = static_cast<uint64_t>(ColumnInt64ByName("DATA_OUT"));
    Total = Received + Sent;
    if (Total == 0)
        return false;
    Days = static_cast<int>(platform::DaysBetween(ColumnDateByName("DAY_LO"), ColumnDateByName("DAY_HI"))) + 1;
    return true;
}

int32_t TTallyraDB::GetProcessCount()
{
    TDBLock Guard(*this);
    Prepare("SELECT COUNT(*) AS CNT FROM PROCESS");
    TQueryCloser Closer(*this);
    return Step() ? ColumnIntByName("CNT") : 0;
}

bool TTallyraDB::GetMaxSpeeds(int64_t& MaxIn, int64_t& MaxOut)
{
    MaxIn = MaxOut = 0;
    TDBLock Guard(*this);
    Prepare("SELECT COALESCE(MAX(MAX_IN), 0) AS MAX_IN, COALESCE(MAX(MAX_OUT), 0) AS MAX_OUT FROM SPEEDTEST");
    TQueryCloser Closer(*this);
    if (Step()) {
        MaxIn = ColumnInt64ByName("MAX_IN");
        MaxOut = ColumnInt64ByName("MAX_OUT");
    }
    return MaxIn != 0 || MaxOut != 0;
}

// Each ping stands for 10 seconds of observed time and DURATION counts seconds; not capped at 100.
double TTallyraDB::GetUptimePercent()
{
    TDBLock Guard(*this);
    int64_t Pings = 0, Downtime = 0;
    {
        Prepare("SELECT COALESCE(SUM(PING_COUNT), 0) AS TOTAL FROM UPTIME");
        TQueryCloser Closer(*this);
        if (Step())
            Pings = ColumnInt64ByName("TOTAL");
    }
    if (Pings <= 0)
        return -1;
    {
        Prepare("SELECT COALESCE(SUM(DURATION), 0) AS TOTAL FROM DOWNTIME");
        TQueryCloser Closer(*this);
        if (Step())
            Downtime = ColumnInt64ByName("TOTAL");
    }
    float Percent = static_cast<float>((1.0 - static_cast<double>(Downtime) / (static_cast<double>(Pings) * 10.0)) * 100.0);
    if (Percent < 0)
        Percent = 0;
    return Percent;
}

} // namespace tallyra
