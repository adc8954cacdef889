// Range totals, recent totals and per-application usage over one and ten years of hourly rows of
// ten sources and two hundred applications. The time of a query must follow the size of the range
// asked for, not the rows outside it: compare the 1-year and 10-year files at equal range lengths.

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
    return (std::filesystem::temp_directory_path() / ("tallyra-core-bench-v2-" + std::to_string(Years) + "y.db3"))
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

// Arguments: years of data in the file, days in the range asked for (ending at the last day).
void BM_UsageTotals(benchmark::State& State)
{
    TTallyraDB& DB = Database(static_cast<int>(State.range(0)));
    const TDateTime First = LastDay - static_cast<double>(State.range(1) - 1);
    uint64_t Sum = 0;
    for (auto _ : State)
        Sum += DB.GetUsageTotals(sfAll, "", "", First, LastDay).Total();
    benchmark::DoNotOptimize(Sum);
}

void BM_UsageTotalsOneSource(benchmark::State& State)
{
    TTallyraDB& DB = Database(static_cast<int>(State.range(0)));
    const TDateTime First = LastDay - static_cast<double>(State.range(1) - 1);
    uint64_t Sum = 0;
    for (auto _ : State)
        Sum += DB.GetUsageTotals(sfOnPeak, "user", "source3", First, LastDay).Total();
    benchmark::DoNotOptimize(Sum);
}

void BM_UsageTotalsSourceOnly(benchmark::State& State)
{
    TTallyraDB& DB = Database(static_cast<int>(State.range(0)));
    const TDateTime First = LastDay - static_cast<double>(State.range(1) - 1);
    uint64_t Sum = 0;
    for (auto _ : State)
        Sum += DB.GetUsageTotals(sfAll, "", "source3", First, LastDay).Total();
    benchmark::DoNotOptimize(Sum);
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

void BM_ProcessUsage(benchmark::State& State)
{
    TTallyraDB& DB = Database(static_cast<int>(State.range(0)));
    const TDateTime First = LastDay - static_cast<double>(State.range(1) - 1);
    size_t Items = 0;
    for (auto _ : State)
        Items += DB.GetProcessUsage(sfAll, "", "", First, LastDay).size();
    benchmark::DoNotOptimize(Items);
}

void Ranges(benchmark::internal::Benchmark* B)
{
    for (int Years : {1, 10})
        for (int Days : {1, 31, 365})
            B->Args({Years, Days});
    B->ArgNames({"years", "days"})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_UsageTotals)->Apply(Ranges);
BENCHMARK(BM_UsageTotalsOneSource)->Apply(Ranges);
BENCHMARK(BM_UsageTotalsSourceOnly)->Apply(Ranges);
BENCHMARK(BM_RecentUsageTotals)->ArgName("years")->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessUsage)->Apply(Ranges);

} // namespace
