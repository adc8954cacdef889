// Range totals, recent totals and per-application usage over one and ten years of hourly rows of
// ten sources and two hundred applications, for every range the statistics window asks (a day, a
// week, a month, a year, a custom range of years, all time), with and without user and source
// filters. Each query runs twice in the same process: from the summary tables (".../sums") and
// from the rows themselves, the statements before them (".../rows"), over the same file; and beside
// them the floor of any query through the wrapper (one trivial statement). The time of a query
// must not grow with the file for a fixed range (compare the 1-year and 10-year files) and must
// grow less than the file for all time.

#include "Core.DB.h"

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

constexpr int Sources = 10;       // nine interfaces and the "Applications" source
constexpr int Applications = 200;
constexpr int AppsPerHour = 20;   // applications with traffic in any one hour, rotating
const TDateTime LastDay = platform::EncodeDate(2025, 12, 31);

// The layout of the rows is part of the name, so that a file of an older layout is not reused.
std::string DataFile(int Years)
{
    return (std::filesystem::temp_directory_path() / ("tallyra-core-bench-v3-" + std::to_string(Years) + "y.db3"))
        .string();
}

bool HasRows(TTallyraDB& DB)
{
    TDBLock Guard(DB);
    DB.QueryTable("SELECT EXISTS (SELECT 1 FROM USAGE)");
    const bool Rows = DB.TableValue(1) == "1";
    DB.FreeTable();
    return Rows;
}

void Fill(TTallyraDB& DB, int Years)
{
    const TDateTime FirstDay = platform::IncYear(LastDay, -Years) + 1;
    TDBLock Guard(DB);
    // The rows go in without the summary tables' triggers, which are built once at the end.
    DB.QueryTable("SELECT name FROM sqlite_master WHERE type = 'trigger'");
    std::vector<std::string> Triggers;
    for (int Row = 1; Row <= DB.TableRows(); ++Row)
        Triggers.push_back(DB.TableValue(Row));
    DB.FreeTable();
    for (const std::string& Name : Triggers)
        DB.Execute("DROP TRIGGER " + Name);
    DB.BeginTransaction();
    DB.Execute("INSERT INTO USER (ID, NAME) VALUES (1, 'user')");
    for (int s = 1; s <= Sources; ++s)
        DB.Execute("INSERT INTO ADAPTER (ID, NAME, KIND, DESC, ACTIVE) VALUES (" + std::to_string(s) + ", 'source" +
                   std::to_string(s) + "', " + (s == Sources ? "3" : "0") + ", 'd', 1)");
    for (int a = 1; a <= Applications; ++a)
        DB.Execute("INSERT INTO PROCESS (ID, FILE_NAME, FILE_BASE, FILE_DESC) VALUES (" + std::to_string(a) +
                   ", 'C:\\Apps\\app" + std::to_string(a) + ".exe', 'app" + std::to_string(a) + ".exe', 'App " +
                   std::to_string(a) + "')");
    DB.Prepare("INSERT INTO USAGE (ID, ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES (?, ?, 1, ?, ?, ?, ?)");
    int64_t UsageId = 0;
    std::vector<int64_t> AppUsageIds;
    for (TDateTime Day = FirstDay; Day <= LastDay; Day += 1) {
        const std::string DayText = TSQLiteDB::DateText(Day);
        for (int Hour = 0; Hour < 24; ++Hour)
            for (int s = 1; s <= Sources; ++s) {
                DB.BindInt64(1, ++UsageId);
                DB.BindInt(2, s);
                DB.BindText(3, DayText);
                DB.BindInt(4, Hour);
                DB.BindInt64(5, 1000 + Hour);
                DB.BindInt64(6, 100 + s);
                DB.ExecuteStatement();
                if (s == Sources)
                    AppUsageIds.push_back(UsageId);
            }
    }
    DB.CloseQuery();
    DB.Prepare("INSERT INTO PROCESS_USAGE (USAGE_ID, PROCESS_ID, DATA_IN, DATA_OUT) VALUES (?, ?, ?, ?)");
    for (size_t i = 0; i < AppUsageIds.size(); ++i)
        for (int k = 0; k < AppsPerHour; ++k) {
            DB.BindInt64(1, AppUsageIds[i]);
            DB.BindInt(2, static_cast<int>((i * 7 + static_cast<size_t>(k) * 10) % Applications) + 1);
            DB.BindInt64(3, 10 + k);
            DB.BindInt64(4, 1 + k);
            DB.ExecuteStatement();
        }
    DB.CloseQuery();
    DB.Commit();
    DB.RebuildSummaryTables();
}

TTallyraDB& Database(int Years)
{
    static std::map<int, std::unique_ptr<TTallyraDB>> Open;
    auto& Slot = Open[Years];
    if (!Slot) {
        // An interrupted fill was rolled back and leaves an empty file, which is filled again.
        Slot = std::make_unique<TTallyraDB>(DataFile(Years));
        if (Slot->InMemory())
            throw std::runtime_error(Slot->OpenError());
        if (!HasRows(*Slot))
            Fill(*Slot, Years);
    }
    return *Slot;
}

// The ranges the statistics window asks, ending at the file's last day; "custom" runs over years
// from a day inside a month, "all time" from day 0 as the first-day text asks.
enum TRangeKind { rkDay, rkWeek, rkMonth, rkYear, rkCustom, rkAllTime };

void RangeOf(int Kind, TDateTime& First, TDateTime& Last)
{
    Last = LastDay;
    switch (Kind) {
    case rkDay: First = LastDay; break;
    case rkWeek: First = LastDay - 6; break;
    case rkMonth: First = platform::EncodeDate(2025, 12, 1); break;
    case rkYear: First = platform::EncodeDate(2025, 1, 1); break;
    case rkCustom:
        First = platform::EncodeDate(2019, 2, 2);
        Last = platform::EncodeDate(2025, 11, 29);
        break;
    default: First = 0; break;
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
    for (auto _ : State)
        Sum += Query(DB, First, Last);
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
    for (auto _ : State)
        Sum += DB.GetRecentUsageTotals(sfAll, "", "", 24).Total();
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
            for (int Sums : {1, 0})
                B->Args({Years, Kind, Sums});
    B->ArgNames({"years", "range", "sums"})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_UsageTotals)->Apply(Ranges);
BENCHMARK(BM_UsageTotalsUserAndSource)->Apply(Ranges);
BENCHMARK(BM_UsageTotalsSourceOnly)->Apply(Ranges);
BENCHMARK(BM_ProcessUsage)->Apply(Ranges);
BENCHMARK(BM_ProcessUsageUser)->Apply(Ranges);
BENCHMARK(BM_RecentUsageTotals)->ArgName("years")->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllTimeTotals)->ArgNames({"years", "sums"})->Args({1, 1})->Args({10, 1})->Args({1, 0})->Args({10, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryFloor)->ArgName("years")->Arg(10)->Unit(benchmark::kMillisecond);

} // namespace
