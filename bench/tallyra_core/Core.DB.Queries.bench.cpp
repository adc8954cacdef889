// Range totals, recent totals and per-application usage over one and ten years of hourly rows of
// ten sources and two hundred applications, for every range the statistics window asks (a day, a
// week, a month, a year, a custom range of years, all time), with and without user and source
// filters. Each query runs twice in the same process: from the summary tables (".../sums") and
// from the rows themselves, the statements before them (".../rows"), over the same file; and beside
// them the floor of any query through the wrapper (one trivial statement). The time of a query
// must not grow with the file for a fixed range (compare the 1-year and 10-year files) and must
// grow less than the file for all time.

#include "Core.DB.BenchData.h"

#include "Rtl.Clock.h"
#include "Rtl.DateTime.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace tallyra;

using bench::Database;
using bench::LastDay;

// The ranges the statistics window asks, ending at the file's last day; "custom" runs over years
// from a day inside a month, "all time" from day 0 as the first-day text asks.
enum TRangeKind { rkDay, rkWeek, rkMonth, rkYear, rkCustom, rkAllTime };

void RangeOf(int Kind, TDateTime& First, TDateTime& Last)
{
    Last = LastDay;
    switch (Kind) {
    case rkDay:
        First = LastDay;
        break;
    case rkWeek:
        First = LastDay - 6;
        break;
    case rkMonth:
        First = platform::EncodeDate(2025, 12, 1);
        break;
    case rkYear:
        First = platform::EncodeDate(2025, 1, 1);
        break;
    case rkCustom:
        First = platform::EncodeDate(2019, 2, 2);
        Last = platform::EncodeDate(2025, 11, 29);
        break;
    default:
        First = 0;
        break;
    }
}

// State.range(0): years in the file; (1): the range kind; (2): 1 from the summary tables.
template <typename TQuery> void RunQuery(benchmark::State& State, TQuery Query)
{
    TTallyraDB& DB = Database(static_cast<int>(State.range(0)));
    TDateTime First = 0, Last = 0;
    RangeOf(static_cast<int>(State.range(1)), First, Last);
    DB.UseSummaryTables = State.range(2) != 0;
    uint64_t Sum = 0;
    for (auto _ : State) Sum += Query(DB, First, Last);
    DB.UseSummaryTables = true;
    benchmark::DoNotOptimize(Sum);
}

void BM_UsageTotals(benchmark::State& State)
{
    RunQuery(State, [](TTallyraDB& DB, TDateTime First, TDateTime Last) {
        return DB.GetUsageTotals(sfAll, "", "", First, Last).Total();
    });
}

void BM_UsageTotalsUserAndSource(benchmark::State& State)
{
    RunQuery(State, [](TTallyraDB& DB, TDateTime First, TDateTime Last) {
        return DB.GetUsageTotals(sfOnPeak, "user", "source3", First, Last).Total();
    });
}

void BM_UsageTotalsSourceOnly(benchmark::State& State)
{
    RunQuery(State, [](TTallyraDB& DB, TDateTime First, TDateTime Last) {
        return DB.GetUsageTotals(sfAll, "", "source3", First, Last).Total();
    });
}

void BM_ProcessUsage(benchmark::State& State)
{
    RunQuery(State, [](TTallyraDB& DB, TDateTime First, TDateTime Last) {
        return uint64_t(DB.GetProcessUsage(sfAll, "", "", First, Last).size());
    });
}

void BM_ProcessUsageUser(benchmark::State& State)
{
    RunQuery(State, [](TTallyraDB& DB, TDateTime First, TDateTime Last) {
        return uint64_t(DB.GetProcessUsage(sfNotIgnored, "user", "", First, Last).size());
    });
}

// The last 24 hours at noon of the last day, as the tray asks for them.
void BM_RecentUsageTotals(benchmark::State& State)
{
    TTallyraDB& DB = Database(static_cast<int>(State.range(0)));
    platform::TFakeClock Clock;
    Clock.SetNow(LastDay + 0.5);
    platform::TClockOverride Override(Clock);
    uint64_t Sum = 0;
    for (auto _ : State) Sum += DB.GetRecentUsageTotals(sfAll, "", "", 24).Total();
    benchmark::DoNotOptimize(Sum);
}

void BM_AllTimeTotals(benchmark::State& State)
{
    TTallyraDB& DB = Database(static_cast<int>(State.range(0)));
    DB.UseSummaryTables = State.range(1) != 0;
    uint64_t Sum = 0;
    for (auto _ : State) {
        uint64_t Total = 0, In = 0, Out = 0;
        int Days = 0;
        DB.GetAllTimeTotals(Total, In, Out, Days);
        Sum += Total;
    }
    DB.UseSummaryTables = true;
    benchmark::DoNotOptimize(Sum);
}

// The floor: one trivial statement through the wrapper, lock to close.
void BM_QueryFloor(benchmark::State& State)
{
    TTallyraDB& DB = Database(static_cast<int>(State.range(0)));
    int64_t Sum = 0;
    for (auto _ : State) {
        TDBLock Guard(DB);
        TQueryCloser Closer(DB);
        DB.Prepare("SELECT 1");
        DB.Step();
        Sum += DB.ColumnInt64(0);
    }
    benchmark::DoNotOptimize(Sum);
}

void Ranges(benchmark::internal::Benchmark* B)
{
    for (int Years : {1, 10})
        for (int Kind = rkDay; Kind <= rkAllTime; ++Kind)
            for (int Sums : {1, 0}) B->Args({Years, Kind, Sums});
    B->ArgNames({"years", "range", "sums"})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_UsageTotals)->Apply(Ranges);
BENCHMARK(BM_UsageTotalsUserAndSource)->Apply(Ranges);
BENCHMARK(BM_UsageTotalsSourceOnly)->Apply(Ranges);
BENCHMARK(BM_ProcessUsage)->Apply(Ranges);
BENCHMARK(BM_ProcessUsageUser)->Apply(Ranges);
BENCHMARK(BM_RecentUsageTotals)->ArgName("years")->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllTimeTotals)
    ->ArgNames({"years", "sums"})
    ->Args({1, 1})
    ->Args({10, 1})
    ->Args({1, 0})
    ->Args({10, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryFloor)->ArgName("years")->Arg(10)->Unit(benchmark::kMillisecond);

} // namespace
