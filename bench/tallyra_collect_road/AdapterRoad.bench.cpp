// The main thread's share of the road: one heartbeat's refresh of 10 interfaces, and the minute
// save's time on a slow disk, made on the caller's thread and on its own.
#include "AdapterRoad.Bench.h"
#include "Core.ProcessTrack.h"
#include "GUI.Adapters.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <map>
#include <thread>
#include <vector>

namespace tallyra {
namespace {

using namespace bench;

// A disk whose every sync takes SyncTime: the default file system, each file's sync delayed.
class TSlowDisk {
public:
    static constexpr std::chrono::milliseconds SyncTime{5};

    TSlowDisk()
    {
        FBase = sqlite3_vfs_find(nullptr);
        FVfs = *FBase;
        FVfs.zName = "tallyra-slow-disk";
        FVfs.xOpen = Open;
        GDisk = this;
        sqlite3_vfs_register(&FVfs, 1);
    }
    ~TSlowDisk()
    {
        sqlite3_vfs_unregister(&FVfs);
        GDisk = nullptr;
    }

private:
    // The file's own methods with the sync replaced; Original first member, for the way back.
    struct TMethods {
        sqlite3_io_methods Methods;
        const sqlite3_io_methods* Original;
    };

    static int Open(sqlite3_vfs*, sqlite3_filename Name, sqlite3_file* File, int Flags, int* OutFlags)
    {
        const int Code = GDisk->FBase->xOpen(GDisk->FBase, Name, File, Flags, OutFlags);
        if (Code != SQLITE_OK || !File->pMethods) return Code;
        auto [Entry, Added] = GDisk->FMethods.try_emplace(File->pMethods);
        if (Added) {
            Entry->second.Methods = *File->pMethods;
            Entry->second.Methods.xSync = Sync;
            Entry->second.Original = File->pMethods;
        }
        File->pMethods = &Entry->second.Methods;
        return Code;
    }
    static int Sync(sqlite3_file* File, int Flags)
    {
        std::this_thread::sleep_for(SyncTime);
        return reinterpret_cast<const TMethods*>(File->pMethods)->Original->xSync(File, Flags);
    }

    static inline TSlowDisk* GDisk = nullptr;
    sqlite3_vfs* FBase = nullptr;
    sqlite3_vfs FVfs{};
    std::map<const sqlite3_io_methods*, TMethods> FMethods;
};

// One heartbeat: deltas of 10 interfaces into their histories and the summed histories rebuilt.
void BM_HeartbeatCollection(benchmark::State& State)
{
    TAdapterListEx List;
    auto Snapshot = MakeList();
    for (int I = 0; I < 3600; ++I) { // full histories, as after the first hour
        MoveCounters(*Snapshot);
        List.SyncWithList(*Snapshot);
    }
    for (auto _ : State) {
        MoveCounters(*Snapshot);
        List.SyncWithList(*Snapshot);
        benchmark::DoNotOptimize(List.InHistory.Ring[0]);
    }
}
BENCHMARK(BM_HeartbeatCollection);

// A minute's pending bytes: 10 adapters and 200 applications with traffic on every connection.
void FillMinute(TAdapterListEx& List)
{
    for (const auto& Item : List.Items())
        if (Item->Kind != akApplications) Item->SetPending(1000000, 20000);
    TProcessTableLock Table(ProcessTrack());
    if (Table.Processes().empty())
        for (int P = 0; P < Applications; ++P) {
            TProcessItem Process;
            Process.FileName = AppPath(P);
            Process.Description = "App";
            for (int S = 0; S < SocketsPerApplication; ++S)
                Process.Connections.try_emplace(uint64_t(S), "", TConnectionEndpoint());
            Table.Processes().insert_or_assign(uint64_t(P + 1), std::move(Process));
        }
    for (auto& [Number, Process] : Table.Processes())
        for (auto& [Key, Connection] : Process.Connections) Connection.AddTraffic(5000, 500);
}

// The minute save's time on the main thread, with a disk that takes 5 ms a sync. Argument 0: the
// save made by the caller, waiting for COMMIT's syncs; 1: the minute save, which leaves them to its
// thread (the wait for that thread is outside the timing).
void BM_MinuteSave(benchmark::State& State)
{
    const bool OnItsThread = State.range(0) != 0;
    TSlowDisk Disk;
    TBenchDatabase Database;
    {
        TAdapterListEx List;
        auto Snapshot = MakeList();
        List.SyncWithList(*Snapshot);
        auto Apps = std::make_unique<TAdapterItemEx>();
        Apps->Kind = akApplications;
        Apps->Name = ApplicationsAdapterName;
        List.Add(std::move(Apps)).SetActive(true);
        for (auto _ : State) {
            State.PauseTiming();
            List.FinishSaving();
            FillMinute(List);
            State.ResumeTiming();
            if (OnItsThread)
                List.MinuteSave();
            else
                List.SaveToDatabase();
        }
        List.FinishSaving();
    }
    ProcessTrack().Clear();
}
BENCHMARK(BM_MinuteSave)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The writing itself, on this machine's disk, as CPU: with the summary tables kept (sums:1) and,
// as the peer of what they cost, without the tables and their triggers (sums:0).
void BM_MinuteSaveWriting(benchmark::State& State)
{
    TBenchDatabase Database;
    {
        TAdapterListEx List;
        auto Snapshot = MakeList();
        List.SyncWithList(*Snapshot);
        auto Apps = std::make_unique<TAdapterItemEx>();
        Apps->Kind = akApplications;
        Apps->Name = ApplicationsAdapterName;
        List.Add(std::move(Apps)).SetActive(true);
        if (State.range(0) == 0) {
            TTallyraDB& DB = GetDatabase();
            TDBLock Guard(DB);
            DB.QueryTable("SELECT type, name FROM sqlite_master WHERE type IN ('trigger', 'table') AND (name LIKE "
                          "'TOTALS_%' OR name LIKE '%_TOTALS') ORDER BY type DESC");
            std::vector<std::string> Drops;
            for (int Row = 1; Row <= DB.TableRows(); ++Row)
                Drops.push_back("DROP " + DB.TableValue(Row * 2) + " " + DB.TableValue(Row * 2 + 1));
            DB.FreeTable();
            for (const std::string& Drop : Drops) DB.Execute(Drop);
        }
        for (auto _ : State) {
            State.PauseTiming();
            FillMinute(List);
            State.ResumeTiming();
            List.SaveToDatabase();
        }
    }
    ProcessTrack().Clear();
}
BENCHMARK(BM_MinuteSaveWriting)->ArgName("sums")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tallyra
