/*
 * Turns the usage tables into the rows and totals of the statistics pages and holds the reset,
 * exclusion, backup and restore of the same data. The Fill functions shape sums into TUsageRow
 * objects and pass them through AddRow, which keeps the page total. A fast path reads the periods
 * with one statement; when the summaries can't answer, one totals query per period takes over. SQL
 * text and bindings are built by paired helpers that must agree on the parameters. TOverviewCache
 * keeps day sums between calls, so a refresh within the same day normally rereads today alone.
 */
#include "GUI.UsageData.h"

#include "Core.Formatter.h"
#include "Core.Lang.h"
#include "Rtl.DateTime.h"
#include "Rtl.Format.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <limits>

namespace tallyra {

using platform::Format;

namespace {

// The description an application is listed under (as GetProcessUsage gives it): the stored one
// without control characters and blanks at its ends, the base name when nothing is left. Rows are
// matched by it, so that an application whose description is empty or padded still expands and
// can be excluded.
std::string ShownDescSql()
{
    // Builds char(1,2,...,32). SQLite's trim strips only spaces unless given such a list. With it
    // a description of a tab and a blank becomes empty, and the row goes by its FILE_BASE.
    std::string Chars = "char(";
    for (int c = 1; c <= 32; ++c) Chars += std::to_string(c) + (c < 32 ? "," : ")");
    const std::string Trimmed = "trim(IFNULL(FILE_DESC, ''), " + Chars + ")";
    return "(CASE WHEN " + Trimmed + " = '' THEN FILE_BASE ELSE " + Trimmed + " END)";
}

const std::string& ShownDesc()
{
    static const std::string Sql = ShownDescSql();
    return Sql;
}

std::string JoinLines(const std::vector<std::string>& Lines)
{
    std::string Sql;
    for (const std::string& Line : Lines) Sql += Line + "\n";
    return Sql;
}

TUsageItem Totals(TTallyraDB& DB, const TUsageFilter& F, TDateTime Lo, TDateTime Hi)
{
    return DB.GetUsageTotals(F.Status, F.UserName, F.AdapterName, Lo, Hi);
}

// The statements of one fill in one read transaction: its figures come from one state of the
// file, whose lock is then taken once instead of by every statement. Committed, not rolled back,
// unless an exception leaves, so that summary tables rebuilt meanwhile are kept.
class TReadSnapshot {
public:
    explicit TReadSnapshot(TTallyraDB& DB) : FGuard(DB), FTransaction(DB) {}
    ~TReadSnapshot()
    {
        // More uncaught exceptions than at construction mean that this scope is being left by a
        // throw; the commit is then skipped. Comparing counts rather than testing for any
        // exception also works when the object is created during another unwinding.
        if (std::uncaught_exceptions() != FExceptions) return;
        try {
            FTransaction.Commit();
        } catch (...) {
            // Only a rebuild of the summary tables is lost then, and the next query makes it again.
        }
    }
    TReadSnapshot(const TReadSnapshot&) = delete;
    TReadSnapshot& operator=(const TReadSnapshot&) = delete;

private:
    // The lock is declared before the transaction, so it is taken first and released last.
    TDBLock FGuard;
    TTransaction FTransaction;
    int FExceptions = std::uncaught_exceptions();
};

// The totals of Lo to Hi from the year sums when these hold exactly those days (no row before Lo
// or after Hi in the years they meet); false otherwise, and the caller asks the totals query.
bool YearTotals(TTallyraDB& DB, const TUsageFilter& F, TDateTime Lo, TDateTime Hi, TUsageItem& Sum)
{
    std::vector<TUsageItem> Years;
    if (!DB.GetPeriodTotals(2, F.Status, F.UserName, F.AdapterName, Lo, Hi, Years)) return false;
    // A year sum can't be cut. With Hi on 10 June and a row dated 12 June, the last year's
    // PeriodEnd lies past Hi and the sums are refused. The test relies on the years coming oldest
    // first.
    if (!Years.empty() && (Years.front().PeriodStart < std::floor(Lo) || Years.back().PeriodEnd > Hi)) return false;
    Sum = TUsageItem{};
    Sum.RangeStart = Lo;
    Sum.RangeEnd = Hi;
    for (const TUsageItem& Y : Years) {
        Sum.AddItem(Y);
        if (Sum.PeriodStart == 0) Sum.PeriodStart = Y.PeriodStart;
        Sum.PeriodEnd = Y.PeriodEnd;
    }
    return true;
}

TUsageItem SpanTotals(TTallyraDB& DB, const TUsageFilter& F, TDateTime Lo, TDateTime Hi)
{
    TUsageItem Sum;
    return YearTotals(DB, F, Lo, Hi, Sum) ? Sum : Totals(DB, F, Lo, Hi);
}

// The calendar months (Level 1) or years (2) of the whole history to the end of this year, when
// they hold only days up to today: a page of them then takes its span and its rows from one
// statement. False otherwise (the span and the rows are read apart then).
bool ReadCalendarPeriods(TTallyraDB& DB, const TUsageFilter& F, int Level, std::vector<TUsageItem>& Items)
{
    const TDateTime Today = platform::Date();
    int Y, M, D;
    platform::DecodeDate(Today, Y, M, D);
    // Reads to 31 December so that rows dated later this year show up in the last PeriodEnd; the
    // test below then refuses the result, as the page ends today.
    if (!DB.GetPeriodTotals(Level, F.Status, F.UserName, F.AdapterName, 0, platform::EncodeDate(Y, 12, 31), Items))
        return false;
    return Items.empty() || (Items.front().PeriodStart >= 0 && Items.back().PeriodEnd <= Today);
}

// The frame's AddRow: a row without traffic is not listed; an excluded application is listed but
// not counted.
void AddRow(TUsagePage& Page, TUsageRow Row)
{
    if (Row.Usage.Total() == 0) return;
    if (!Row.Excluded) Page.Total.AddItem(Row.Usage);
    if (Row.ChartLabel.empty()) Row.ChartLabel = Row.Text;
    Page.Rows.push_back(std::move(Row));
}

TUsageRow DayRow(const TUsageItem& U)
{
    TUsageRow Row;
    Row.Text = GetFormatter().FormatDay(U.PeriodStart, true);
    Row.ChartLabel = GetFormatter().FormatDayMonth(U.PeriodStart);
    Row.Usage = U;
    return Row;
}

// App is null for rows that belong to no application; otherwise the child row takes on its
// identity and Excluded flag.
void CopyApp(TUsageRow& Row, const TUsageRow* App)
{
    if (!App) return;
    Row.FileName = App->FileName;
    Row.FileBase = App->FileBase;
    Row.FileDesc = App->FileDesc;
    Row.Excluded = App->Excluded;
}

// The parameters added here are bound by BindApp, which tests the same App; changing one without
// the other breaks the statement.
void AppFilterLine(std::vector<std::string>& Lines, const TUsageRow* App)
{
    if (App) Lines.push_back("AND FILE_BASE = :FILE_BASE AND " + ShownDesc() + " = :FILE_DESC");
}

void BindApp(TSQLiteDB& DB, const TUsageRow* App)
{
    if (App) {
        DB.BindTextByName("FILE_BASE", App->FileBase);
        DB.BindTextByName("FILE_DESC", App->FileDesc);
    }
}

// The days with traffic from Lo to Hi, newest first, in one statement grouped by day.
std::vector<TUsageItem> GroupedDays(TTallyraDB& DB, const TUsageFilter& Filter, TDateTime Lo, TDateTime Hi,
                                    const TUsageRow* App)
{
    std::vector<std::string> Lines{"SELECT DAY,", "SUM(DATA_IN) AS DATA_IN,", "SUM(DATA_OUT) AS DATA_OUT",
                                   App ? "FROM PROCESS_USAGE_WITH_STATUS" : "FROM USAGE_WITH_STATUS",
                                   "WHERE DAY BETWEEN :DAY_LO AND :DAY_HI"};
    // The lines are joined in order, and the conditions begin with AND, so they have to stand
    // between WHERE and GROUP BY.
    AppFilterLine(Lines, App);
    AppendFilterSql(Lines, Filter);
    Lines.push_back("GROUP BY DAY");
    Lines.push_back("ORDER BY DAY DESC");
    std::vector<TUsageItem> Days;
    TDBLock Guard(DB);
    DB.Prepare(JoinLines(Lines));
    TQueryCloser Closer(DB);
    DB.BindDateByName("DAY_LO", Lo);
    DB.BindDateByName("DAY_HI", Hi);
    BindApp(DB, App);
    BindUsageFilter(DB, Filter);
    while (DB.Step()) {
        TUsageItem U;
        U.DataIn = static_cast<uint64_t>(DB.ColumnInt64ByName("DATA_IN"));
        U.DataOut = static_cast<uint64_t>(DB.ColumnInt64ByName("DATA_OUT"));
        if (U.Total() == 0) continue;
        U.PeriodStart = U.PeriodEnd = U.RangeStart = U.RangeEnd = DB.ColumnDateByName("DAY");
        Days.push_back(U);
    }
    return Days;
}

void FillDays(TUsagePage& Page, TTallyraDB& DB, const TUsageFilter& Filter, TDateTime Lo, TDateTime Hi,
              TFillMethod Method)
{
    std::vector<TUsageItem> Days;
    // Level 0 asks for day sums. If the call returns false, the loop below asks for each day by
    // itself, at one totals query per day.
    if (Method == TFillMethod::fmOneQuery &&
        DB.GetPeriodTotals(0, Filter.Status, Filter.UserName, Filter.AdapterName, Lo, Hi, Days)) {
        for (TUsageItem& U : Days) {
            U.RangeStart = U.RangeEnd = U.PeriodStart;
            AddRow(Page, DayRow(U));
        }
        return;
    }
    for (TDateTime D = std::floor(Lo); D <= Hi; D += 1) {
        const TUsageItem U = Totals(DB, Filter, D, D);
        if (U.PeriodStart != 0) AddRow(Page, DayRow(U));
    }
}

// True for exactly one calendar month. 1 January to 31 January differ by 30 and pass; 1 January to
// 28 February in a common year also ends before a first, but the difference of 58 fails.
bool WholeMonth(TDateTime Lo, TDateTime Hi)
{
    int Y, M, D;
    platform::DecodeDate(Lo, Y, M, D);
    if (D != 1) return false;
    int Y2, M2, D2;
    platform::DecodeDate(Hi + 1, Y2, M2, D2);
    return D2 == 1 && Hi - Lo < 31;
}

} // namespace

// The status goes in as a fixed literal, the names as parameters that BindUsageFilter must fill
// under the same conditions. An empty name means no restriction, and any other status adds no
// line.
void AppendFilterSql(std::vector<std::string>& Lines, const TUsageFilter& Filter)
{
    switch (Filter.Status) {
    case sfOnPeak:
        Lines.push_back("AND STATUS = 'P'");
        break;
    case sfOffPeak:
        Lines.push_back("AND STATUS = 'N'");
        break;
    case sfNotIgnored:
        Lines.push_back("AND STATUS <> 'I'");
        break;
    default:
        break;
    }
    if (!Filter.UserName.empty()) Lines.push_back("AND USER_NAME = :USER_NAME");
    if (!Filter.AdapterName.empty()) Lines.push_back("AND ADAPTER_NAME = :ADAPTER_NAME");
}

void BindUsageFilter(TSQLiteDB& DB, const TUsageFilter& Filter)
{
    if (!Filter.UserName.empty()) DB.BindTextByName("USER_NAME", Filter.UserName);
    if (!Filter.AdapterName.empty()) DB.BindTextByName("ADAPTER_NAME", Filter.AdapterName);
}

// Finds the span with traffic, cuts it into periods by the settings, fills their sums and turns
// them into rows, oldest first. Days skip the cutting and go through FillDays.
TUsagePage FillPeriodPage(TTallyraDB& DB, TSettings& Settings, const TUsageFilter& Filter, int Kind, TFillMethod Method)
{
    TReadSnapshot Snapshot(DB);
    TUsagePage Page;
    // Only calendar years and months starting on the 1st match a summary level; a month starting
    // on the 15th has to be summed from days, as do weeks.
    const int CalendarLevel = Kind == pkYear ? 2 : Kind == pkMonth && Settings.MonthStartsOn == 1 ? 1 : 0;
    std::vector<TUsageItem> Calendar;
    const bool PreRead = Method == TFillMethod::fmOneQuery && CalendarLevel != 0 &&
                         ReadCalendarPeriods(DB, Filter, CalendarLevel, Calendar);
    TUsageItem Span;
    if (!PreRead)
        Span = SpanTotals(DB, Filter, 0, platform::Date());
    else if (!Calendar.empty()) {
        Span.PeriodStart = Calendar.front().PeriodStart;
        Span.PeriodEnd = Calendar.back().PeriodEnd;
    }
    Page.RangeStart = Span.PeriodStart;
    Page.RangeEnd = Span.PeriodEnd;
    if (Kind == pkDay) {
        if (Span.PeriodStart != 0) FillDays(Page, DB, Filter, Span.PeriodStart, Span.PeriodEnd, Method);
        return Page;
    }
    // The periods as the settings cut them, from the first day with traffic to the last.
    std::vector<std::pair<TDateTime, TDateTime>> Periods;
    // Each new period is looked up from the day after the last one's end. A span from 15 January
    // to 3 March with months from the 1st gives January, February and March; the next Lo, 1 April,
    // is past the end and stops the loop.
    for (TDateTime D = Span.PeriodStart;;) {
        TDateTime Lo = 0, Hi = 0;
        Settings.GetPeriod(Kind, D, Lo, Hi);
        if (Lo > Span.PeriodEnd) break;
        Periods.emplace_back(Lo, Hi);
        D = Hi + 1;
    }
    std::vector<TUsageItem> Sums(Periods.size());
    bool Read = false;
    if (Method == TFillMethod::fmOneQuery && !Periods.empty()) {
        // The summary level whose periods lie inside the page's ones.
        int Level = Kind == pkYear ? 2 : 0;
        if (Kind == pkMonth &&
            std::all_of(Periods.begin(), Periods.end(), [](const auto& P) { return WholeMonth(P.first, P.second); }))
            Level = 1;
        std::vector<TUsageItem> Items;
        if (PreRead && Level == CalendarLevel) {
            Items = std::move(Calendar);
            Read = true;
        } else
            Read = DB.GetPeriodTotals(Level, Filter.Status, Filter.UserName, Filter.AdapterName, Periods.front().first,
                                      Periods.back().second, Items);
        // Items and periods both run oldest first, so one index moves through them together. For
        // weeks 6 to 12 and 13 to 19, days 8 and 12 land in the first, and day 14 moves p on to
        // the second.
        size_t p = 0;
        for (const TUsageItem& Item : Items) {
            while (p < Periods.size() && Periods[p].second < Item.PeriodStart) ++p;
            if (p == Periods.size() || Item.PeriodStart < Periods[p].first) continue;
            TUsageItem& S = Sums[p];
            // 0 marks a start not yet set; a plain minimum would stay at 0.
            S.PeriodStart = S.PeriodStart == 0 ? Item.PeriodStart : std::min(S.PeriodStart, Item.PeriodStart);
            S.PeriodEnd = std::max(S.PeriodEnd, Item.PeriodEnd);
            S.AddItem(Item);
        }
    }
    TFormatter& Fmt = GetFormatter();
    for (size_t p = 0; p < Periods.size(); ++p) {
        const auto [Lo, Hi] = Periods[p];
        TUsageRow Row;
        if (Read) {
            Row.Usage = Sums[p];
            // The sums know only the days found, so the range is set to the full period here;
            // AddRow later drops periods without traffic.
            Row.Usage.RangeStart = Lo;
            Row.Usage.RangeEnd = Hi;
        } else {
            Row.Usage = Totals(DB, Filter, Lo, Hi);
        }
        if (Kind == pkWeek) {
            Row.Text = Fmt.FormatDateRange(true, Lo, Hi);
            Row.ChartLabel = Fmt.FormatDayMonth(Lo);
        } else if (Kind == pkMonth) {
            Row.ChartLabel = Fmt.FormatMonth(true, Lo);
            // A month cut by another start day, such as 15 January to 14 February, is listed as a
            // range, while the chart keeps the name of the month it starts in.
            Row.Text = WholeMonth(Lo, Hi) ? Row.ChartLabel : Fmt.FormatDateRange(true, Lo, Hi);
        } else {
            int Y, M, Dd;
            platform::DecodeDate(Lo, Y, M, Dd);
            Row.Text = Row.ChartLabel = std::to_string(Y);
        }
        AddRow(Page, std::move(Row));
    }
    return Page;
}

TUsagePage FillCustomPage(TTallyraDB& DB, const TUsageFilter& Filter, TDateTime Lo, TDateTime Hi, TFillMethod Method)
{
    TUsagePage Page;
    Page.RangeStart = Lo;
    Page.RangeEnd = Hi;
    // A reversed range gives an empty page that still reports the dates asked for.
    if (Lo <= Hi) FillDays(Page, DB, Filter, Lo, Hi, Method);
    return Page;
}

TUsagePage FillApplicationsPage(TTallyraDB& DB, const TUsageFilter& Filter, TDateTime Lo, TDateTime Hi)
{
    TUsagePage Page;
    Page.RangeStart = Lo;
    Page.RangeEnd = Hi;
    for (TProcessUsageItem& P : DB.GetProcessUsage(Filter.Status, Filter.UserName, Filter.AdapterName, Lo, Hi)) {
        TUsageRow Row;
        Row.Usage.RangeStart = Lo;
        Row.Usage.RangeEnd = Hi;
        Row.Usage.DataIn = P.DataIn;
        Row.Usage.DataOut = P.DataOut;
        Row.Text = P.FileDesc;
        Row.FileName = std::move(P.FileName);
        Row.FileBase = std::move(P.FileBase);
        Row.FileDesc = std::move(P.FileDesc);
        Row.Excluded = P.Excluded;
        AddRow(Page, std::move(Row));
    }
    return Page;
}

TUsagePage FillComputersPage(TTallyraDB& DB, TDateTime Lo, TDateTime Hi)
{
    TUsagePage Page;
    Page.RangeStart = Lo;
    Page.RangeEnd = Hi;
    TUsageRow Self;
    Self.Text = Translate("This Computer");
    // This page takes no filter: the own row always asks for traffic that is not ignored, with
    // empty user and adapter names.
    Self.Usage = DB.GetUsageTotals(sfNotIgnored, "", "", Lo, Hi);
    AddRow(Page, std::move(Self));
    TDBLock Guard(DB);
    // Grouping by PEER_ID and not by name keeps two computers of the same name on separate rows.
    DB.Prepare("SELECT (SELECT NAME FROM PEER WHERE ID = PEER_ID) AS NAME, SUM(DATA_IN) AS DATA_IN,"
               " SUM(DATA_OUT) AS DATA_OUT FROM PEER_USAGE WHERE DAY BETWEEN :DATE_LO AND :DATE_HI GROUP BY PEER_ID");
    TQueryCloser Closer(DB);
    DB.BindDateByName("DATE_LO", Lo);
    DB.BindDateByName("DATE_HI", Hi);
    while (DB.Step()) {
        TUsageRow Row;
        Row.Text = DB.ColumnTextByName("NAME");
        Row.Usage.RangeStart = Lo;
        Row.Usage.RangeEnd = Hi;
        Row.Usage.DataIn = static_cast<uint64_t>(DB.ColumnInt64ByName("DATA_IN"));
        Row.Usage.DataOut = static_cast<uint64_t>(DB.ColumnInt64ByName("DATA_OUT"));
        AddRow(Page, std::move(Row));
    }
    return Page;
}

std::vector<TUsageRow> UsageDays(TTallyraDB& DB, const TUsageFilter& Filter, TDateTime Lo, TDateTime Hi,
                                 const TUsageRow* App)
{
    std::vector<TUsageRow> Rows;
    for (const TUsageItem& U : GroupedDays(DB, Filter, Lo, Hi, App)) {
        TUsageRow Row;
        Row.Text = GetFormatter().FormatDay(U.PeriodStart, true);
        Row.Usage = U;
        CopyApp(Row, App);
        Rows.push_back(std::move(Row));
    }
    return Rows;
}

std::vector<TUsageRow> UsageHours(TTallyraDB& DB, const TUsageFilter& Filter, TDateTime Day, const TUsageRow* App)
{
    std::vector<std::string> Lines{"SELECT DATA_IN, DATA_OUT, HOUR",
                                   App ? "FROM PROCESS_USAGE_WITH_STATUS" : "FROM USAGE_WITH_STATUS",
                                   "WHERE DAY = :DAY"};
    AppFilterLine(Lines, App);
    AppendFilterSql(Lines, Filter);
    Lines.push_back("ORDER BY HOUR DESC");
    // Day may carry a time of day; the column is matched by the whole day, and the hours are added
    // to it below.
    const TDateTime Whole = std::floor(Day);
    std::vector<TUsageRow> Rows;
    TDBLock Guard(DB);
    DB.Prepare(JoinLines(Lines));
    TQueryCloser Closer(DB);
    DB.BindDateByName("DAY", Whole);
    BindApp(DB, App);
    BindUsageFilter(DB, Filter);
    while (DB.Step()) {
        TUsageRow Row;
        Row.Usage.DataIn = static_cast<uint64_t>(DB.ColumnInt64ByName("DATA_IN"));
        Row.Usage.DataOut = static_cast<uint64_t>(DB.ColumnInt64ByName("DATA_OUT"));
        if (Row.Usage.Total() == 0) continue;
        const int Hour = DB.ColumnIntByName("HOUR");
        Row.Usage.RangeStart = Row.Usage.RangeEnd = Whole;
        Row.Usage.PeriodStart = Whole + platform::EncodeTime(Hour, 0, 0, 0);
        Row.Usage.PeriodEnd = Whole + platform::EncodeTime(Hour, 59, 0, 0);
        Row.Text = Row.Usage.TimeRangeText();
        CopyApp(Row, App);
        Rows.push_back(std::move(Row));
    }
    return Rows;
}

// Returns true after a rebuild or when a reread day has another total. A rebuild reads days,
// previous month and history anew. The filter is not compared with the last one, so the caller has
// to pass Forced when it changes.
bool TOverviewCache::Refresh(TTallyraDB& DB, TSettings& Settings, const TUsageFilter& Filter, bool Forced,
                             bool WithApps)
{
    TReadSnapshot Snapshot(DB);
    TOverviewFigures& O = FFigures;
    const TDateTime Now = platform::Now();
    const TDateTime Today = std::floor(Now);
    TDateTime MonthLo = 0, MonthHi = 0;
    O.MonthText = Settings.GetPeriod(pkMonth, Today, MonthLo, MonthHi);
    bool Changed = true;
    // The last element stands for the day of the last rebuild, so the first refresh of a new day
    // fails this test and rebuilds, as does a new month start.
    if (Forced || FDays.empty() || FCacheStart + static_cast<double>(FDays.size() - 1) != Today ||
        MonthLo != O.MonthLo) {
        O.MonthLo = MonthLo;
        O.MonthHi = MonthHi;
        // At least the last 30 days and the whole month so far.
        FCacheStart = std::min(Today - 29, MonthLo);
        FDays.assign(static_cast<size_t>(Today - FCacheStart) + 1, TUsageItem{});
        // One statement over the day sums; days without traffic stay empty, as their totals are.
        std::vector<TUsageItem> Days;
        if (DB.GetPeriodTotals(0, Filter.Status, Filter.UserName, Filter.AdapterName, FCacheStart, Today, Days)) {
            for (size_t I = 0; I < FDays.size(); ++I) {
                FDays[I].RangeStart = FDays[I].RangeEnd = FCacheStart + static_cast<double>(I);
            }
            for (const TUsageItem& U : Days) {
                const double Index = std::floor(U.PeriodStart) - FCacheStart;
                if (Index < 0 || Index >= static_cast<double>(FDays.size())) continue;
                TUsageItem& Day = FDays[static_cast<size_t>(Index)];
                Day.PeriodStart = U.PeriodStart;
                Day.PeriodEnd = U.PeriodEnd;
                Day.DataIn = U.DataIn;
                Day.DataOut = U.DataOut;
            }
        } else
            for (size_t I = 0; I < FDays.size(); ++I) {
                const TDateTime D = FCacheStart + static_cast<double>(I);
                FDays[I] = Totals(DB, Filter, D, D);
            }
        O.DaysInPeriod = static_cast<int>(MonthHi - MonthLo) + 1;
        O.PreviousText = Settings.GetPeriod(pkMonth, MonthLo - 1, O.PreviousLo, O.PreviousHi);
        O.Previous = Totals(DB, Filter, O.PreviousLo, O.PreviousHi);
        // The whole history by its year sums less today, read just before; the days' totals where
        // those sums hold other days too.
        TUsageItem All;
        if (YearTotals(DB, Filter, 0, Today, All)) {
            FHistory = All;
            // The sum includes today, which is kept apart in FDays and added back for Since.
            FHistory.DataIn -= FDays.back().DataIn;
            FHistory.DataOut -= FDays.back().DataOut;
            // If today is the first day with traffic, nothing is left before it and the history
            // has no span.
            if (FHistory.PeriodStart >= Today) FHistory.PeriodStart = FHistory.PeriodEnd = 0;
        } else
            FHistory = Totals(DB, Filter, 0, Today - 1);
        FRefreshCount = 0;
        FDirty = true;
    } else {
        const TUsageItem Current = Totals(DB, Filter, Today, Today);
        Changed = Current.Total() != FDays.back().Total();
        FDays.back() = Current;
        // During the first hour yesterday is read again, so traffic booked late still arrives. If
        // it grew from 100 to 130, the history gains 30 and the cached day becomes 130, so the
        // same growth isn't added twice.
        if (platform::HourOf(Now) == 0 && FDays.size() >= 2) {
            const TUsageItem Yesterday = Totals(DB, Filter, Today - 1, Today - 1);
            TUsageItem& Cached = FDays[FDays.size() - 2];
            if (Yesterday.Total() != Cached.Total()) {
                // Unsigned differences wrap back to the right sums.
                FHistory.DataIn += Yesterday.DataIn - Cached.DataIn;
                FHistory.DataOut += Yesterday.DataOut - Cached.DataOut;
                Cached = Yesterday;
                Changed = true;
            }
        }
    }
    FDirty = FDirty || Changed;
    // The applications are read right after a rebuild, when the count is 0, and then at every
    // fifteenth refresh if something changed since the last read; FDirty remembers a change until
    // that turn comes.
    if (FDirty && FRefreshCount % 15 == 0) {
        O.TopApps.clear();
        if (WithApps)
            O.TopApps = DB.GetProcessUsage(Filter.Status, Filter.UserName, Filter.AdapterName, O.MonthLo,
                                           O.MonthLo + O.DaysInPeriod - 1, 5);
        FDirty = false;
    }
    ++FRefreshCount;
    const auto SumCache = [&](TDateTime A, TDateTime B) {
        TUsageItem Sum;
        // Starting no earlier than the cache keeps the index from going negative. B must not lie
        // past today, the last day held.
        for (TDateTime D = std::max(A, FCacheStart); D <= B; D += 1)
            Sum.AddItem(FDays[static_cast<size_t>(D - FCacheStart)]);
        return Sum;
    };
    TDateTime WeekHi = 0;
    Settings.GetPeriod(pkWeek, Today, O.WeekLo, WeekHi);
    O.Today = FDays.back();
    O.Week = SumCache(O.WeekLo, Today);
    O.Month = SumCache(O.MonthLo, Today);
    O.Since = FHistory;
    O.Since.AddItem(O.Today);
    if (O.Since.PeriodStart == 0 && O.Today.Total() != 0) O.Since.PeriodStart = Today;
    O.DaysElapsed = static_cast<int>(Today - O.MonthLo) + 1;
    O.LastDays.assign(FDays.end() - 30, FDays.end());
    return Changed;
}

// Changes the flag and recounts USAGE in one transaction, so that stored sums and flags agree even
// when a statement fails.
void SetApplicationExcluded(TTallyraDB& DB, const std::string& FileBase, const std::string& FileDesc, bool Excluded)
{
    TDBLock Guard(DB);
    TTransaction Transaction(DB);
    DB.Prepare("UPDATE PROCESS SET EXCLUDED = :EXCLUDED WHERE FILE_BASE = :FILE_BASE AND " + ShownDesc() +
               " = :FILE_DESC");
    DB.BindBoolByName("EXCLUDED", Excluded);
    DB.BindTextByName("FILE_BASE", FileBase);
    DB.BindTextByName("FILE_DESC", FileDesc);
    DB.ExecuteStatement();
    DB.CloseQuery();
    const char* const Counted = " FROM PROCESS_USAGE JOIN PROCESS ON PROCESS_USAGE.PROCESS_ID = PROCESS.ID"
                                " WHERE USAGE_ID = USAGE.ID AND EXCLUDED = 0)";
    // USAGE holds the sum of the applications that count: with 300 and 200 bytes, excluding the
    // second leaves 300. IFNULL gives 0 when none is left. The EXISTS condition spares rows
    // without per-application data, which would otherwise drop to 0.
    DB.Execute(std::string("UPDATE USAGE SET DATA_IN = (SELECT IFNULL(SUM(DATA_IN), 0)") + Counted +
               ", DATA_OUT = (SELECT IFNULL(SUM(DATA_OUT), 0)" + Counted +
               " WHERE EXISTS (SELECT * FROM PROCESS_USAGE WHERE USAGE_ID = USAGE.ID)");
    Transaction.Commit();
}

void ResetUsage(TTallyraDB& DB, const std::string& UserName)
{
    TDBLock Guard(DB);
    // An empty name stands for all users. Only USER is named here, so other tables follow just as
    // far as the schema ties them to it.
    if (UserName.empty()) {
        DB.Execute("DELETE FROM USER");
        return;
    }
    DB.Prepare("DELETE FROM USER WHERE NAME = :NAME");
    TQueryCloser Closer(DB);
    DB.BindTextByName("NAME", UserName);
    DB.ExecuteStatement();
}

// Returns false only for a negative or too large number, with the message in Error. Empty text, a
// lone sign and text such as 12x pass as 0 bytes, and so does -0.
bool StartingAmount(const std::string& Text, int Unit, int VolumeMult, uint64_t& Bytes, std::string& Error)
{
    Bytes = 0;
    Error.clear();
    size_t i = 0;
    const bool Negative = !Text.empty() && Text[0] == '-';
    if (!Text.empty() && (Text[0] == '-' || Text[0] == '+')) i = 1;
    if (i == Text.size()) return true;
    uint64_t Value = 0;
    bool Overflow = false;
    for (; i < Text.size(); ++i) {
        if (Text[i] < '0' || Text[i] > '9') return true; // not a whole number: counts as 0
        const uint64_t Digit = static_cast<uint64_t>(Text[i] - '0');
        // Tests before multiplying, as the product would wrap. After 1844674407370955161 a next
        // digit 5 still fits and gives the 64-bit maximum, 6 does not. The loop goes on after an
        // overflow, since a later letter still makes the text count as 0.
        if (Value > (std::numeric_limits<uint64_t>::max() - Digit) / 10)
            Overflow = true;
        else
            Value = Value * 10 + Digit;
    }
    if (Negative && (Value != 0 || Overflow)) {
        Error = Format(Translate("The starting amount %s is negative."), Text);
        return false;
    }
    const uint64_t Kilo = VolumeMult == 1 ? 1000 : 1024;
    // With 1024 bytes to the KB, 5 MB gives 5 * 1048576 = 5242880. A unit below 0 counts as KB.
    const uint64_t Mult = Unit <= 0 ? Kilo : Unit == 1 ? Kilo * Kilo : Kilo * Kilo * Kilo;
    // The division finds the largest value that can be multiplied: for GB in steps of 1024 it is
    // 17179869183.
    if (Overflow || Value > std::numeric_limits<uint64_t>::max() / Mult) {
        Error = Format(Translate("The starting amount %s is too large."), Text);
        return false;
    }
    Bytes = Value * Mult;
    return true;
}

void BackupStatistics(TTallyraDB& DB, const std::string& FileName)
{
    DB.BackupTo(FileName, true);
}

namespace {

// A connection to a file about to be restored, only to read its schema version.
struct TVersionProbe : TSQLiteDB {
    using TSQLiteDB::TSQLiteDB;
    void InitSchema() override {}
};

} // namespace

void RestoreStatistics(TTallyraDB& DB, const std::string& FileName)
{
    // With an error code is_regular_file reports a failure as false instead of throwing; the name
    // is passed as UTF-8, whatever the system's narrow encoding.
    std::error_code Ignored;
    int Version = -1;
    // A missing file or one that is no database is left to the restore, which names the fault.
    if (std::filesystem::is_regular_file(std::filesystem::path(std::u8string(FileName.begin(), FileName.end())),
                                         Ignored)) {
        try {
            // The probe lives only inside the try block, so it is destroyed before RestoreFrom
            // runs.
            TVersionProbe Probe(FileName);
            Version = Probe.GetUserVersion();
        } catch (const ESQLiteException&) {
            Version = -1;
        }
    }
    if (Version > DatabaseSchemaVersion)
        throw ESQLiteException(
            Format(Translate("The file \"%s\" was written by a newer version of Tallyra (database version %d); this "
                             "version reads up to version %d."),
                   FileName, Version, DatabaseSchemaVersion));
    DB.RestoreFrom(FileName);
}

} // namespace tallyra
