// The pages of the usage statistics window over ten years of hourly rows of ten sources and two
// hundred applications: Per Day over the whole history and Per Month, each by one statement over
// the summary tables and by one totals query per row, and Applications for a year. Beside each, its floor: the same rows read from the
// summary tables by one plain statement into a vector. Goals: each page under 300 ms, within three
// times its floor.

#include "Core.DB.BenchData.h"
#include "Core.Lang.h"
#include "GUI.GeneralUsageFrame.h"
#include "GUI.UsageData.h"
#include "GUI.UsageReport.h"

#include <benchmark/benchmark.h>

namespace {

using namespace tallyra;

struct TFloorRow {
    std::string Key;
    int64_t In, Out;
};

class TBenchEnvironment {
public:
    TBenchEnvironment() : FClock(), FOverride(FClock)
    {
        FClock.SetNow(bench::LastDay + 0.5);
        ReplaceLang(std::make_unique<TLanguage>("[English]\n"));
        Settings.WeekStartsOn = 1;
        Settings.MonthStartsOn = 1;
    }
    TSettings Settings;

private:
    platform::TFakeClock FClock;
    platform::TClockOverride FOverride;
};

TBenchEnvironment& Environment()
{
    static TBenchEnvironment Env;
    return Env;
}

std::vector<TFloorRow> Floor(TTallyraDB& DB, const std::string& Sql)
{
    std::vector<TFloorRow> Rows;
    TDBLock Guard(DB);
    DB.Prepare(Sql);
    TQueryCloser Closer(DB);
    while (DB.Step()) Rows.push_back({DB.ColumnText(0), DB.ColumnInt64(1), DB.ColumnInt64(2)});
    return Rows;
}

void RunPage(benchmark::State& State, int Kind, TFillMethod Method)
{
    TBenchEnvironment& Env = Environment();
    TTallyraDB& DB = bench::Database(10);
    size_t Rows = 0;
    for (auto _ : State) {
        const TUsagePage Page = FillPeriodPage(DB, Env.Settings, {}, Kind, Method);
        Rows = Page.Rows.size();
        benchmark::DoNotOptimize(Page.Total.DataIn);
    }
    State.counters["rows"] = static_cast<double>(Rows);
}

void RunFloor(benchmark::State& State, const std::string& Sql)
{
    Environment();
    TTallyraDB& DB = bench::Database(10);
    size_t Rows = 0;
    for (auto _ : State) {
        const std::vector<TFloorRow> Got = Floor(DB, Sql);
        Rows = Got.size();
        benchmark::DoNotOptimize(Got.data());
    }
    State.counters["rows"] = static_cast<double>(Rows);
}

// The day and month sums of every source and user and of the hours that count (not 'I').
std::string FloorSql(int Level)
{
    return "SELECT PERIOD, SUM(DATA_IN), SUM(DATA_OUT) FROM USAGE_TOTALS WHERE LEVEL = " + std::to_string(Level) +
           " AND STATUS <> 'I' GROUP BY PERIOD ORDER BY PERIOD";
}

void PerDayOneQuery(benchmark::State& State)
{
    RunPage(State, pkDay, TFillMethod::fmOneQuery);
}
void PerDayPerRow(benchmark::State& State)
{
    RunPage(State, pkDay, TFillMethod::fmPerRow);
}
void PerDayFloor(benchmark::State& State)
{
    RunFloor(State, FloorSql(0));
}
void PerMonthOneQuery(benchmark::State& State)
{
    RunPage(State, pkMonth, TFillMethod::fmOneQuery);
}
void PerMonthPerRow(benchmark::State& State)
{
    RunPage(State, pkMonth, TFillMethod::fmPerRow);
}
void PerMonthFloor(benchmark::State& State)
{
    RunFloor(State, FloorSql(1));
}

void ApplicationsYear(benchmark::State& State)
{
    Environment();
    TTallyraDB& DB = bench::Database(10);
    const TDateTime Lo = platform::EncodeDate(2025, 1, 1), Hi = bench::LastDay;
    size_t Rows = 0;
    for (auto _ : State) {
        const TUsagePage Page = FillApplicationsPage(DB, {}, Lo, Hi);
        Rows = Page.Rows.size();
        benchmark::DoNotOptimize(Page.Total.DataIn);
    }
    State.counters["rows"] = static_cast<double>(Rows);
}

void ApplicationsYearFloor(benchmark::State& State)
{
    // The applications by name with their sums, largest first.
    RunFloor(State, "SELECT P.FILE_BASE || P.FILE_DESC, SUM(T.DATA_IN) AS I, SUM(T.DATA_OUT) AS O, MAX(P.FILE_NAME),"
                    " MAX(P.EXCLUDED) FROM PROCESS_TOTALS T JOIN PROCESS P ON P.ID = T.PROCESS_ID WHERE T.LEVEL = 2"
                    " AND T.PERIOD = '2025-01-01' AND T.STATUS <> 'I' GROUP BY P.FILE_BASE, P.FILE_DESC"
                    " ORDER BY I + O DESC");
}

// Opening the window on the overview: the day cache built afresh (a forced refresh), and its cards.
void OverviewOpen(benchmark::State& State)
{
    TBenchEnvironment& Env = Environment();
    TTallyraDB& DB = bench::Database(10);
    size_t Bytes = 0;
    for (auto _ : State) {
        TOverviewCache Cache;
        Cache.Refresh(DB, Env.Settings, {}, true);
        const TOverviewFigures& F = Cache.Figures();
        const std::string Html = OverviewTotalsHtml(F) + OverviewMonthHtml(F, "", "page:6");
        Bytes = Html.size();
        benchmark::DoNotOptimize(Html.data());
    }
    State.counters["html_bytes"] = static_cast<double>(Bytes);
}

// Its floor: the same rows by one plain statement each: the days of the last 40, the whole
// history, and the month's applications.
void OverviewFloor(benchmark::State& State)
{
    Environment();
    TTallyraDB& DB = bench::Database(10);
    const std::string Last = TSQLiteDB::DateText(bench::LastDay);
    for (auto _ : State) {
        std::vector<TFloorRow> Rows =
            Floor(DB, "SELECT PERIOD, SUM(DATA_IN), SUM(DATA_OUT) FROM USAGE_TOTALS WHERE LEVEL = 0"
                      " AND STATUS <> 'I' AND PERIOD >= date('" +
                          Last +
                          "', '-40 days')"
                          " GROUP BY PERIOD ORDER BY PERIOD");
        const std::vector<TFloorRow> All = Floor(DB, "SELECT '', SUM(DATA_IN), SUM(DATA_OUT) FROM USAGE_TOTALS"
                                                     " WHERE LEVEL = 2 AND STATUS <> 'I'");
        const std::vector<TFloorRow> Apps = Floor(
            DB, "SELECT P.FILE_BASE || P.FILE_DESC, SUM(T.DATA_IN) AS I, SUM(T.DATA_OUT) AS O FROM PROCESS_TOTALS T"
                " JOIN PROCESS P ON P.ID = T.PROCESS_ID WHERE T.LEVEL = 1 AND T.PERIOD = date('" +
                    Last +
                    "', 'start of month') AND T.STATUS <> 'I' GROUP BY P.FILE_BASE, P.FILE_DESC"
                    " ORDER BY I + O DESC LIMIT 5");
        benchmark::DoNotOptimize(Rows.data());
        benchmark::DoNotOptimize(All.data());
        benchmark::DoNotOptimize(Apps.data());
    }
}

// The Per Day page as the window fills it: the rows read, then put into the list and its chart.
void PerDayIntoTheList(benchmark::State& State)
{
    TBenchEnvironment& Env = Environment();
    TTallyraDB& DB = bench::Database(10);
    TRamuloStringTree Tree;
    TGeneralUsageFrame Frame;
    std::unique_ptr<TUsageChartBase> Chart = Frame.CreateChart();
    Frame.Setup(Tree, *Chart, DB, "Date", [] { return TUsageFilter{}; });
    for (auto _ : State) {
        Frame.ShowPage(FillPeriodPage(DB, Env.Settings, {}, pkDay));
        benchmark::DoNotOptimize(Tree.RootNodeCount());
    }
    State.counters["rows"] = static_cast<double>(Tree.RootNodeCount());
}

BENCHMARK(OverviewOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(OverviewFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(PerDayIntoTheList)->Unit(benchmark::kMillisecond);
BENCHMARK(PerDayOneQuery)->Unit(benchmark::kMillisecond);
BENCHMARK(PerDayPerRow)->Unit(benchmark::kMillisecond);
BENCHMARK(PerDayFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(PerMonthOneQuery)->Unit(benchmark::kMillisecond);
BENCHMARK(PerMonthPerRow)->Unit(benchmark::kMillisecond);
BENCHMARK(PerMonthFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(ApplicationsYear)->Unit(benchmark::kMillisecond);
BENCHMARK(ApplicationsYearFloor)->Unit(benchmark::kMillisecond);

} // namespace
