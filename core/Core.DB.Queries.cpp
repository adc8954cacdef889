// The summary queries of the program database.

#include "Core.DB.h"
#include "Core.Settings.h"

#include "Rtl.DateTime.h"
#include "Rtl.Format.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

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
        if (Key == FStatusHour) return FStatus;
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

namespace {

// A stored day text, "yyyy-mm-dd", as numbers; only real calendar dates of years 1 to 9999.
struct TDay {
    int Y = 0, M = 0, D = 0;
};

bool IsLeap(int Y)
{
    return (Y % 4 == 0 && Y % 100 != 0) || Y % 400 == 0;
}

int DaysIn(int Y, int M)
{
    static const int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return M == 2 && IsLeap(Y) ? 29 : Days[M - 1];
}

bool ParseDay(const std::string& Text, TDay& Day)
{
    if (Text.size() != 10 || Text[4] != '-' || Text[7] != '-') return false;
    const auto Number = [&Text](size_t From, size_t Length, int& Value) {
        Value = 0;
        for (size_t i = From; i < From + Length; ++i) {
            if (Text[i] < '0' || Text[i] > '9') return false;
            Value = Value * 10 + (Text[i] - '0');
        }
        return true;
    };
    return Number(0, 4, Day.Y) && Number(5, 2, Day.M) && Number(8, 2, Day.D) && Day.Y >= 1 && Day.M >= 1 &&
           Day.M <= 12 && Day.D >= 1 && Day.D <= DaysIn(Day.Y, Day.M);
}

std::string DayText(const TDay& Day)
{
    return platform::Format("%.4d-%.2d-%.2d", Day.Y, Day.M, Day.D);
}

bool AtOrBefore(const TDay& A, const TDay& B)
{
    return A.Y != B.Y ? A.Y < B.Y : A.M != B.M ? A.M < B.M : A.D <= B.D;
}

TDay MonthEnd(const TDay& Day)
{
    return {Day.Y, Day.M, DaysIn(Day.Y, Day.M)};
}
TDay NextMonth(const TDay& Day)
{
    return Day.M == 12 ? TDay{Day.Y + 1, 1, 1} : TDay{Day.Y, Day.M + 1, 1};
}

// Cuts the days Lo to Hi into whole years, whole months and single days: the days up to the end
// of the first month, the months up to the first new year, the whole years, then the months and
// days that are left. At most five runs, whatever the length of the range.
std::vector<TTotalsPiece> SplitRange(TDay Cur, const TDay& Hi)
{
    std::vector<TTotalsPiece> Pieces;
    if (!AtOrBefore(Cur, Hi)) return Pieces;
    if (Cur.D != 1 || !AtOrBefore(MonthEnd(Cur), Hi)) {
        const TDay End = AtOrBefore(MonthEnd(Cur), Hi) ? MonthEnd(Cur) : Hi;
        Pieces.push_back({0, DayText(Cur), DayText(End)});
        Cur = NextMonth(Cur);
    }
    const auto Months = [&](bool ToNewYear) {
        const TDay First = Cur;
        TDay Last;
        bool Any = false;
        while (AtOrBefore(Cur, Hi) && AtOrBefore(MonthEnd(Cur), Hi) && !(ToNewYear && Cur.M == 1)) {
            Last = Cur;
            Any = true;
            Cur = NextMonth(Cur);
        }
        if (Any) Pieces.push_back({1, DayText(First), DayText(Last)});
    };
    Months(true);
    {
        const TDay First = Cur;
        TDay Last;
        bool Any = false;
        while (Cur.M == 1 && AtOrBefore(TDay{Cur.Y, 12, 31}, Hi)) {
            Last = Cur;
            Any = true;
            Cur = TDay{Cur.Y + 1, 1, 1};
        }
        if (Any) Pieces.push_back({2, DayText(First), DayText(Last)});
    }
    Months(false);
    if (AtOrBefore(Cur, Hi)) Pieces.push_back({0, DayText(Cur), DayText(Hi)});
    return Pieces;
}

// The sums of the days up to Day from the start of its year, as signed periods: the months before
// it and its days, or its whole month less the days after it, or either from the whole year less
// the months after; whichever takes the fewest periods.
void AddYearToDay(const TDay& Day, int Sign, std::map<std::tuple<int, int, int, int>, int>& Periods)
{
    const int Days = DaysIn(Day.Y, Day.M);
    const int Costs[4] = {(Day.M - 1) + Day.D, Day.M + (Days - Day.D), 1 + (13 - Day.M) + Day.D,
                          1 + (12 - Day.M) + (Days - Day.D)};
    const int Way = int(std::min_element(Costs, Costs + 4) - Costs);
    const auto Add = [&Periods](int Level, int Y, int M, int D, int By) { Periods[{Level, Y, M, D}] += By; };
    const bool WholeMonth = Way == 1 || Way == 3;
    if (Way >= 2) {
        Add(2, Day.Y, 1, 1, Sign);
        for (int M = WholeMonth ? Day.M + 1 : Day.M; M <= 12; ++M) Add(1, Day.Y, M, 1, -Sign);
    } else {
        for (int M = 1; M < (WholeMonth ? Day.M + 1 : Day.M); ++M) Add(1, Day.Y, M, 1, Sign);
    }
    if (WholeMonth)
        for (int D = Day.D + 1; D <= Days; ++D) Add(0, Day.Y, Day.M, D, -Sign);
    else
        for (int D = 1; D <= Day.D; ++D) Add(0, Day.Y, Day.M, D, Sign);
}

TDay NextDay(const TDay& Day)
{
    return Day.D < DaysIn(Day.Y, Day.M) ? TDay{Day.Y, Day.M, Day.D + 1} : NextMonth(Day);
}
bool SameDay(const TDay& A, const TDay& B)
{
    return A.Y == B.Y && A.M == B.M && A.D == B.D;
}

// The days Lo to Hi as periods added and taken away: the years from Lo's to the one before Hi's,
// plus Hi's year up to Hi, less Lo's year before Lo. Each end takes at most 16 periods of days
// and 7 of months, however long the range.
std::vector<TTotalsPiece> SignedRange(const TDay& Lo, const TDay& Hi)
{
    std::vector<TTotalsPiece> Pieces;
    if (!AtOrBefore(Lo, Hi)) return Pieces;
    std::map<std::tuple<int, int, int, int>, int> Periods;
    for (int Y = Lo.Y; Y < Hi.Y; ++Y) Periods[{2, Y, 1, 1}] += 1;
    AddYearToDay(Hi, 1, Periods);
    if (Lo.M != 1 || Lo.D != 1)
        AddYearToDay(Lo.D > 1 ? TDay{Lo.Y, Lo.M, Lo.D - 1} : TDay{Lo.Y, Lo.M - 1, DaysIn(Lo.Y, Lo.M - 1)}, -1, Periods);
    // Periods of a level and sign that follow one another make one run.
    int LastLevel = -1, LastSign = 0;
    TDay Last;
    for (const auto& [Key, Sign] : Periods) {
        if (Sign == 0) continue;
        const auto [Level, Y, M, D] = Key;
        const TDay Day{Y, M, D};
        // Last is a day only once a period was seen, so the level is compared first.
        const bool Follows = Level == LastLevel && Sign == LastSign &&
                             SameDay(Level == 0   ? NextDay(Last)
                                     : Level == 1 ? NextMonth(Last)
                                                  : TDay{Last.Y + 1, 1, 1},
                                     Day);
        if (Follows)
            Pieces.back().Hi = DayText(Day);
        else
            Pieces.push_back({Level, DayText(Day), DayText(Day), Sign});
        LastLevel = Level;
        LastSign = Sign;
        Last = Day;
    }
    return Pieces;
}

// The runs as one UNION ALL over a summary table, their bounds bound as :P<n>_LO and :P<n>_HI; a
// run counted n times comes n times, one taken away brings its byte columns negated.
// Wrap, when given, makes each run's select the source of an outer one.
std::string PiecesSql(const std::vector<TTotalsPiece>& Pieces, const std::string& Select,
                      const std::string& NegatedSelect = "",
                      const std::function<std::string(const std::string&)>& Wrap = nullptr)
{
    const auto Wrapped = [&Wrap](const std::string& Arm) { return Wrap ? Wrap(Arm) : Arm; };
    std::string Sql;
    for (size_t i = 0; i < Pieces.size(); ++i)
        for (int Times = 0; Times < std::abs(Pieces[i].Sign); ++Times)
            Sql += (Sql.empty() ? "" : " UNION ALL ") +
                   Wrapped((Pieces[i].Sign < 0 ? NegatedSelect : Select) +
                           " WHERE LEVEL = " + std::to_string(Pieces[i].Level) + " AND PERIOD BETWEEN :P" +
                           std::to_string(i) + "_LO AND :P" + std::to_string(i) + "_HI");
    return Sql.empty() ? Wrapped(Select + " WHERE 0") : Sql;
}

// The rows whose day the summary tables do not hold, with their tariff class, as the views join
// them (the partial index finds them).
const char* const OddUsageFrom =
    " FROM USAGE G JOIN HOUR H ON H.WEEK_DAY = strftime('%w', G.DAY) AND H.HOUR_DAY = G.HOUR";
const char* const OddUsageWhere = " WHERE date(julianday(G.DAY)) IS NOT G.DAY AND G.DAY BETWEEN :DAY_LO AND :DAY_HI";

// The status condition over a summary row T: only rows with an hour, as the views join them.
std::string TotalsStatusSql(int StatusFilter)
{
    std::string Sql = " WHERE T.STATUS <> '-'";
    switch (StatusFilter) {
    case sfOnPeak:
        Sql += " AND T.STATUS = 'P'";
        break;
    case sfOffPeak:
        Sql += " AND T.STATUS = 'N'";
        break;
    case sfNotIgnored:
        Sql += " AND T.STATUS <> 'I'";
        break;
    default:
        break;
    }
    return Sql;
}

// The status, user and source conditions over a summary row T joined to its source A and user U.
std::string TotalsFilterSql(int StatusFilter, const std::string& UserName, const std::string& SourceName)
{
    std::string Sql = TotalsStatusSql(StatusFilter);
    if (!UserName.empty()) Sql += " AND U.NAME = :USER_NAME";
    if (!SourceName.empty()) Sql += " AND A.NAME = :ADAPTER_NAME";
    return Sql;
}

} // namespace

// The day range as runs of the summary tables; false when they cannot serve it (not usable, or
// a bound that is not a day of years 1 to 9999), so that the rows themselves are read.
bool TTallyraDB::TotalsPieces(TDateTime FirstDay, TDateTime LastDay, std::vector<TTotalsPiece>& Pieces, bool Signed)
{
    TDay Lo, Hi;
    if (!UseSummaryTables || !ParseDay(DateText(FirstDay), Lo) || !ParseDay(DateText(LastDay), Hi) || !TotalsUsable())
        return false;
    Pieces = Signed ? SignedRange(Lo, Hi) : SplitRange(Lo, Hi);
    return true;
}

void TTallyraDB::BindPieces(const std::vector<TTotalsPiece>& Pieces)
{
    for (size_t i = 0; i < Pieces.size(); ++i) {
        BindTextByName("P" + std::to_string(i) + "_LO", Pieces[i].Lo);
        BindTextByName("P" + std::to_string(i) + "_HI", Pieces[i].Hi);
    }
}

// User and source names are bound as parameters, never pasted into the SQL text.
std::string TTallyraDB::FilterSql(int StatusFilter, const std::string& UserName, const std::string& SourceName) const
{
    std::string Sql;
    switch (StatusFilter) {
    case sfOnPeak:
        Sql += " AND STATUS = 'P'";
        break;
    case sfOffPeak:
        Sql += " AND STATUS = 'N'";
        break;
    case sfNotIgnored:
        Sql += " AND STATUS <> 'I'";
        break;
    default:
        break;
    }
    if (!UserName.empty()) Sql += " AND USER_NAME = :USER_NAME";
    // With a user the unique index (source, user, day) serves source and range together. Without
    // one, an indexed source name would make SQLite walk the source's whole history by that index;
    // the unary plus keeps the day index in charge, so the cost follows the range asked for.
    if (!SourceName.empty())
        Sql += UserName.empty() ? " AND +ADAPTER_NAME = :ADAPTER_NAME" : " AND ADAPTER_NAME = :ADAPTER_NAME";
    return Sql;
}

void TTallyraDB::BindFilter(const std::string& UserName, const std::string& SourceName)
{
    if (!UserName.empty()) BindTextByName("USER_NAME", UserName);
    if (!SourceName.empty()) BindTextByName("ADAPTER_NAME", SourceName);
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
    TDBLock Guard(*this);
    std::vector<TTotalsPiece> Pieces;
    std::string Sql;
    if (TotalsPieces(FirstDay, LastDay, Pieces)) {
        Sql = "SELECT COALESCE(SUM(T.DATA_IN), 0) AS DATA_IN, COALESCE(SUM(T.DATA_OUT), 0) AS DATA_OUT,"
              " COALESCE(MIN(T.DAY_LO), 0) AS DAY_LO, COALESCE(MAX(T.DAY_HI), 0) AS DAY_HI FROM (" +
              PiecesSql(Pieces,
                        "SELECT DATA_IN, DATA_OUT, DAY_LO, DAY_HI, ADAPTER_ID, USER_ID, STATUS FROM USAGE_TOTALS") +
              " UNION ALL SELECT G.DATA_IN, G.DATA_OUT, G.DAY, G.DAY, G.ADAPTER_ID, G.USER_ID, H.STATUS" +
              OddUsageFrom + OddUsageWhere +
              ") T JOIN ADAPTER A ON A.ID = T.ADAPTER_ID JOIN USER U ON U.ID = T.USER_ID" +
              TotalsFilterSql(StatusFilter, UserName, SourceName);
    } else {
        Pieces.clear();
        Sql = std::string(TotalsColumns) + "DAY BETWEEN :DAY_LO AND :DAY_HI" +
              FilterSql(StatusFilter, UserName, SourceName);
    }
    Prepare(Sql);
    TQueryCloser Closer(*this);
    BindDateByName("DAY_LO", FirstDay);
    BindDateByName("DAY_HI", LastDay);
    BindPieces(Pieces);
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

// Rows whose day text the summary tables do not hold cannot be put into a period by text, so a
// range that has any is left to the totals queries.
bool TTallyraDB::GetPeriodTotals(int Level, int StatusFilter, const std::string& UserName,
                                 const std::string& SourceName, TDateTime FirstDay, TDateTime LastDay,
                                 std::vector<TUsageItem>& Periods)
{
    Periods.clear();
    TDBLock Guard(*this);
    std::vector<TTotalsPiece> Pieces;
    if (Level < 0 || Level > 2 || !TotalsPieces(FirstDay, LastDay, Pieces)) return false;
    {
        Prepare("SELECT EXISTS (SELECT 1 FROM USAGE WHERE date(julianday(DAY)) IS NOT DAY"
                " AND DAY BETWEEN :DAY_LO AND :DAY_HI)");
        TQueryCloser Closer(*this);
        BindDateByName("DAY_LO", FirstDay);
        BindDateByName("DAY_HI", LastDay);
        if (!Step() || ColumnInt(0) != 0) return false;
    }
    int Year, Month, Day;
    platform::DecodeDate(FirstDay, Year, Month, Day);
    const TDateTime PeriodLo = Level == 0   ? std::floor(FirstDay)
                               : Level == 1 ? platform::EncodeDate(Year, Month, 1)
                                            : platform::EncodeDate(Year, 1, 1);
    Prepare("SELECT T.PERIOD AS PERIOD, SUM(T.DATA_IN) AS DATA_IN, SUM(T.DATA_OUT) AS DATA_OUT,"
            " MIN(T.DAY_LO) AS DAY_LO, MAX(T.DAY_HI) AS DAY_HI FROM USAGE_TOTALS T"
            " JOIN ADAPTER A ON A.ID = T.ADAPTER_ID JOIN USER U ON U.ID = T.USER_ID" +
            TotalsFilterSql(StatusFilter, UserName, SourceName) +
            " AND T.LEVEL = :LEVEL AND T.PERIOD BETWEEN :PERIOD_LO AND :PERIOD_HI GROUP BY T.PERIOD ORDER BY T.PERIOD");
    TQueryCloser Closer(*this);
    BindIntByName("LEVEL", Level);
    BindDateByName("PERIOD_LO", PeriodLo);
    BindDateByName("PERIOD_HI", LastDay);
    BindFilter(UserName, SourceName);
    while (Step()) {
        TUsageItem Item;
        Item.RangeStart = ColumnDateByName("PERIOD");
        Item.PeriodStart = ColumnDateByName("DAY_LO");
        Item.PeriodEnd = ColumnDateByName("DAY_HI");
        Item.DataIn = static_cast<uint64_t>(ColumnInt64ByName("DATA_IN"));
        Item.DataOut = static_cast<uint64_t>(ColumnInt64ByName("DATA_OUT"));
        Periods.push_back(Item);
    }
    return true;
}

// ---- per application ---------------------------------------------------------------------------

namespace {

// Leading and trailing characters below code 33 removed.
std::string TrimBelow33(const std::string& Text)
{
    size_t First = 0, Last = Text.size();
    while (First < Last && static_cast<unsigned char>(Text[First]) < 33) ++First;
    while (Last > First && static_cast<unsigned char>(Text[Last - 1]) < 33) --Last;
    return Text.substr(First, Last - First);
}

// The item as the statistics show it: the description trimmed, the file's name when it has none.
TProcessUsageItem UsageItem(std::string FileName, std::string FileBase, const std::string& FileDesc, int64_t DataIn,
                            int64_t DataOut, bool Excluded)
{
    TProcessUsageItem Item;
    Item.FileName = std::move(FileName);
    Item.FileBase = std::move(FileBase);
    Item.FileDesc = TrimBelow33(FileDesc);
    if (Item.FileDesc.empty()) Item.FileDesc = Item.FileBase;
    Item.DataIn = static_cast<uint64_t>(DataIn);
    Item.DataOut = static_cast<uint64_t>(DataOut);
    Item.Excluded = Excluded;
    return Item;
}

// The database's SUM adds integers without bound and stops the result at the 64-bit limits.
__extension__ typedef __int128 TWideSum;

int64_t ClampedSum(TWideSum Sum)
{
    constexpr TWideSum Max = std::numeric_limits<int64_t>::max(), Min = std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(std::clamp(Sum, Min, Max));
}

struct TUsageSums {
    TWideSum In = 0, Out = 0, Both = 0;
};

} // namespace

// The grouping by name, done here over the rows of one statement instead of by the engine: the
// engine sorts every row of the summary tables for it, which took most of the time of a range of
// years. Traffic: the selects of the traffic rows (1, PROCESS_ID, four NULLs, DATA_IN, DATA_OUT).
// False, with nothing read, for a value the statement would treat otherwise (a real, a row whose
// two counts add up past 64 bits, an ID that is not an integer, a name that is not text); the
// statement then decides.
bool TTallyraDB::GroupProcessUsage(const std::string& Traffic, const std::vector<TTotalsPiece>& Pieces,
                                   TDateTime FirstDay, TDateTime LastDay, const std::string& UserName,
                                   const std::string& SourceName, int Top, std::vector<TProcessUsageItem>& Result)
{
    struct TProcessRow {
        int64_t Id;
        std::string FileName, FileBase, FileDesc;
        bool Excluded;
    };
    std::vector<TProcessRow> Processes;
    std::unordered_map<int64_t, TUsageSums> Sums;
    // One statement, so that the executables and their traffic come from one snapshot.
    Prepare("SELECT 0, ID, FILE_NAME, FILE_BASE, FILE_DESC, EXCLUDED, 0, 0 FROM PROCESS UNION ALL " + Traffic);
    TQueryCloser Closer(*this);
    BindDateByName("DAY_LO", FirstDay);
    BindDateByName("DAY_HI", LastDay);
    BindFilter(UserName, SourceName);
    BindPieces(Pieces);
    while (Step()) {
        if (ColumnInt(0) == 0) {
            if (!ColumnIsText(3) || !ColumnIsText(4)) return false;
            Processes.push_back({ColumnInt64(1), ColumnText(2), ColumnText(3), ColumnText(4), ColumnBool(5)});
            continue;
        }
        if (!ColumnIsInteger(1) || !ColumnIsInteger(6) || !ColumnIsInteger(7)) return false;
        const int64_t In = ColumnInt64(6), Out = ColumnInt64(7);
        int64_t Both = 0;
        if (__builtin_add_overflow(In, Out, &Both)) return false;
        TUsageSums& Sum = Sums[ColumnInt64(1)];
        Sum.In += In;
        Sum.Out += Out;
        Sum.Both += Both;
    }
    struct TGroup {
        const TProcessRow* Latest = nullptr;
        TUsageSums Sums;
    };
    // Names in the engine's binary order, which std::string's comparison is.
    std::map<std::pair<std::string_view, std::string_view>, TGroup> Groups;
    for (const TProcessRow& Process : Processes) {
        TGroup& Group = Groups[{Process.FileBase, Process.FileDesc}];
        if (Group.Latest == nullptr || Process.Id > Group.Latest->Id) Group.Latest = &Process;
        const auto Found = Sums.find(Process.Id);
        if (Found == Sums.end()) continue;
        Group.Sums.In += Found->second.In;
        Group.Sums.Out += Found->second.Out;
        Group.Sums.Both += Found->second.Both;
    }
    struct TRanked {
        const TGroup* Group;
        int64_t Both;
    };
    std::vector<TRanked> Ranked;
    for (const auto& [Name, Group] : Groups) {
        const int64_t Both = ClampedSum(Group.Sums.Both);
        if (Both > 0 && (Top <= 0 || !Group.Latest->Excluded)) Ranked.push_back({&Group, Both});
    }
    // Stable: ties stay in name order.
    std::stable_sort(Ranked.begin(), Ranked.end(), [](const TRanked& A, const TRanked& B) { return A.Both > B.Both; });
    if (Top > 0 && Ranked.size() > static_cast<size_t>(Top)) Ranked.resize(static_cast<size_t>(Top));
    Result.clear();
    for (const TRanked& Row : Ranked) {
        const TProcessRow& Latest = *Row.Group->Latest;
        Result.push_back(UsageItem(Latest.FileName, Latest.FileBase, Latest.FileDesc, ClampedSum(Row.Group->Sums.In),
                                   ClampedSum(Row.Group->Sums.Out), Latest.Excluded));
    }
    return true;
}

std::vector<TProcessUsageItem> TTallyraDB::GetProcessUsage(int StatusFilter, const std::string& UserName,
                                                           const std::string& SourceName, TDateTime FirstDay,
                                                           TDateTime LastDay, int Top)
{
    std::vector<TProcessUsageItem> Result;
    // Every application's executables, without traffic, beside the traffic: one grouping gives
    // each name its sums and its latest executable (the greatest ID), whose path and flag are shown.
    const auto Summary = [](const std::string& Traffic) {
        return "WITH USAGE_SUMMARY AS (SELECT FILE_BASE, FILE_DESC, MAX(ID) AS MAX_ID, SUM(DATA_IN) AS DATA_IN,"
               " SUM(DATA_OUT) AS DATA_OUT, SUM(DATA_IN + DATA_OUT) AS DATA_BOTH FROM ("
               "SELECT FILE_BASE, FILE_DESC, ID, 0 AS DATA_IN, 0 AS DATA_OUT FROM PROCESS UNION ALL " +
               Traffic + ") GROUP BY FILE_BASE, FILE_DESC HAVING DATA_BOTH > 0)";
    };
    // Ties of DATA_BOTH come in name order, so that the order is one the rows alone decide.
    const std::string Output =
        std::string(" SELECT P.FILE_NAME AS FILE_NAME, S.FILE_BASE AS FILE_BASE, S.FILE_DESC AS FILE_DESC,"
                    " P.EXCLUDED AS EXCLUDED, S.DATA_IN AS DATA_IN, S.DATA_OUT AS DATA_OUT, S.DATA_BOTH AS DATA_BOTH"
                    " FROM USAGE_SUMMARY S JOIN PROCESS P ON P.ID = S.MAX_ID") +
        (Top > 0 ? " WHERE P.EXCLUDED = 0" : "") + " ORDER BY S.DATA_BOTH DESC, S.FILE_BASE, S.FILE_DESC" +
        (Top > 0 ? " LIMIT " + std::to_string(Top) : "");
    TDBLock Guard(*this);
    std::vector<TTotalsPiece> Pieces;
    std::string Sql;
    if (TotalsPieces(FirstDay, LastDay, Pieces, true)) {
        // A run taken away brings its bytes negated; the sums are whole numbers, so the order of
        // adding changes none of them.
        const std::string Select =
            "SELECT PROCESS_ID, ADAPTER_ID, USER_ID, STATUS, DATA_IN, DATA_OUT FROM PROCESS_TOTALS";
        const std::string Negated = "SELECT PROCESS_ID, ADAPTER_ID, USER_ID, STATUS, -DATA_IN AS DATA_IN,"
                                    " -DATA_OUT AS DATA_OUT FROM PROCESS_TOTALS";
        const std::string Odd = "SELECT PU.PROCESS_ID, G.ADAPTER_ID, G.USER_ID, H.STATUS, PU.DATA_IN, PU.DATA_OUT" +
                                std::string(OddUsageFrom) + " JOIN PROCESS_USAGE PU ON PU.USAGE_ID = G.ID" +
                                OddUsageWhere;
        const std::string Filter = " JOIN ADAPTER A ON A.ID = T.ADAPTER_ID JOIN USER U ON U.ID = T.USER_ID" +
                                   TotalsFilterSql(StatusFilter, UserName, SourceName) + " AND A.KIND = 3";
        // The filter inside every run: over their union it would have the engine copy the union
        // into a table first.
        const auto Arm = [&Filter](const std::string& Rows) {
            return "SELECT 1, T.PROCESS_ID, NULL, NULL, NULL, NULL, T.DATA_IN, T.DATA_OUT FROM (" + Rows + ") T" +
                   Filter;
        };
        if (GroupProcessUsage(PiecesSql(Pieces, Select, Negated, Arm) + " UNION ALL " + Arm(Odd), Pieces, FirstDay,
                              LastDay, UserName, SourceName, Top, Result))
            return Result;
        const std::string Traffic = " FROM (" + PiecesSql(Pieces, Select, Negated) + " UNION ALL " + Odd +
                                    ") T JOIN PROCESS P ON P.ID = T.PROCESS_ID" + Filter;
        Sql = Summary("SELECT P.FILE_BASE, P.FILE_DESC, 0, T.DATA_IN, T.DATA_OUT" + Traffic) + Output;
    } else {
        Pieces.clear();
        Sql = Summary("SELECT FILE_BASE, FILE_DESC, 0, DATA_IN, DATA_OUT FROM PROCESS_USAGE_WITH_STATUS"
                      " WHERE DAY BETWEEN :DAY_LO AND :DAY_HI" +
                      FilterSql(StatusFilter, UserName, SourceName)) +
              Output;
    }
    Prepare(Sql);
    TQueryCloser Closer(*this);
    BindDateByName("DAY_LO", FirstDay);
    BindDateByName("DAY_HI", LastDay);
    BindFilter(UserName, SourceName);
    BindPieces(Pieces);
    while (Step())
        Result.push_back(UsageItem(ColumnTextByName("FILE_NAME"), ColumnTextByName("FILE_BASE"),
                                   ColumnTextByName("FILE_DESC"), ColumnInt64ByName("DATA_IN"),
                                   ColumnInt64ByName("DATA_OUT"), ColumnBoolByName("EXCLUDED")));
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
    // Every row of USAGE counts: the summary tables' years, all classes and sources, and the rows
    // whose day they do not hold.
    if (UseSummaryTables && TotalsUsable())
        Prepare("SELECT COALESCE(SUM(DATA_IN), 0) AS DATA_IN, COALESCE(SUM(DATA_OUT), 0) AS DATA_OUT,"
                " COALESCE(MIN(DAY_LO), 0) AS DAY_LO, COALESCE(MAX(DAY_HI), 0) AS DAY_HI FROM ("
                "SELECT DATA_IN, DATA_OUT, DAY_LO, DAY_HI FROM USAGE_TOTALS WHERE LEVEL = 2 UNION ALL"
                " SELECT DATA_IN, DATA_OUT, DAY, DAY FROM USAGE WHERE date(julianday(DAY)) IS NOT DAY)");
    else
        Prepare("SELECT COALESCE(SUM(DATA_IN), 0) AS DATA_IN, COALESCE(SUM(DATA_OUT), 0) AS DATA_OUT,"
                " COALESCE(MIN(DAY), 0) AS DAY_LO, COALESCE(MAX(DAY), 0) AS DAY_HI FROM USAGE");
    TQueryCloser Closer(*this);
    if (!Step()) return false;
    Received = static_cast<uint64_t>(ColumnInt64ByName("DATA_IN"));
    Sent = static_cast<uint64_t>(ColumnInt64ByName("DATA_OUT"));
    Total = Received + Sent;
    if (Total == 0) return false;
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
        if (Step()) Pings = ColumnInt64ByName("TOTAL");
    }
    if (Pings <= 0) return -1;
    {
        Prepare("SELECT COALESCE(SUM(DURATION), 0) AS TOTAL FROM DOWNTIME");
        TQueryCloser Closer(*this);
        if (Step()) Downtime = ColumnInt64ByName("TOTAL");
    }
    float Percent =
        static_cast<float>((1.0 - static_cast<double>(Downtime) / (static_cast<double>(Pings) * 10.0)) * 100.0);
    if (Percent < 0) Percent = 0;
    return Percent;
}

} // namespace tallyra
