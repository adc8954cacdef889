#pragma once
// The data files of the database benchmarks: one and ten years of hourly rows of ten sources and
// two hundred applications, built in the temporary folder by the first run and kept for later runs.

#include "Core.DB.h"

#include "Rtl.Clock.h"
#include "Rtl.DateTime.h"

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tallyra::bench {

inline constexpr int Sources = 10; // nine interfaces and the "Applications" source
inline constexpr int Applications = 200;
inline constexpr int AppsPerHour = 20; // applications with traffic in any one hour, rotating
inline const TDateTime LastDay = platform::EncodeDate(2025, 12, 31);

// The layout of the rows is part of the name, so that a file of an older layout is not reused.
inline std::string DataFile(int Years)
{
    return (std::filesystem::temp_directory_path() / ("tallyra-core-bench-v3-" + std::to_string(Years) + "y.db3"))
        .string();
}

inline bool HasRows(TTallyraDB& DB)
{
    TDBLock Guard(DB);
    DB.QueryTable("SELECT EXISTS (SELECT 1 FROM USAGE)");
    const bool Rows = DB.TableValue(1) == "1";
    DB.FreeTable();
    return Rows;
}

inline void Fill(TTallyraDB& DB, int Years)
{
    const TDateTime FirstDay = platform::IncYear(LastDay, -Years) + 1;
    TDBLock Guard(DB);
    // The rows go in without the summary tables' triggers, which are built once at the end.
    DB.QueryTable("SELECT name FROM sqlite_master WHERE type = 'trigger'");
    std::vector<std::string> Triggers;
    for (int Row = 1; Row <= DB.TableRows(); ++Row) Triggers.push_back(DB.TableValue(Row));
    DB.FreeTable();
    for (const std::string& Name : Triggers) DB.Execute("DROP TRIGGER " + Name);
    DB.BeginTransaction();
    DB.Execute("INSERT INTO USER (ID, NAME) VALUES (1, 'user')");
    for (int s = 1; s <= Sources; ++s)
        DB.Execute("INSERT INTO ADAPTER (ID, NAME, KIND, DESC, ACTIVE) VALUES (" + std::to_string(s) + ", 'source" +
                   std::to_string(s) + "', " + (s == Sources ? "3" : "0") + ", 'd', 1)");
    for (int a = 1; a <= Applications; ++a)
        DB.Execute("INSERT INTO PROCESS (ID, FILE_NAME, FILE_BASE, FILE_DESC) VALUES (" + std::to_string(a) +
                   ", 'C:\\Apps\\app" + std::to_string(a) + ".exe', 'app" + std::to_string(a) + ".exe', 'App " +
                   std::to_string(a) + "')");
    DB.Prepare(
        "INSERT INTO USAGE (ID, ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES (?, ?, 1, ?, ?, ?, ?)");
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
                if (s == Sources) AppUsageIds.push_back(UsageId);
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

inline TTallyraDB& Database(int Years)
{
    static std::map<int, std::unique_ptr<TTallyraDB>> Open;
    auto& Slot = Open[Years];
    if (!Slot) {
        // An interrupted fill was rolled back and leaves an empty file, which is filled again.
        Slot = std::make_unique<TTallyraDB>(DataFile(Years));
        if (Slot->InMemory()) throw std::runtime_error(Slot->OpenError());
        if (!HasRows(*Slot)) Fill(*Slot, Years);
    }
    return *Slot;
}

} // namespace tallyra::bench
