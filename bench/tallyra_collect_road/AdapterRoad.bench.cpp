#include "Core.DB.h"
#include "Core.Monitoring.Env.h"
#include "Core.MultiSync.h"
#include "Core.ProcessTrack.Fakes.h"
#include "Core.ProcessTrack.Windows.h"
#include "Core.RemoteDevices.h"
#include "GUI.Adapters.h"
#include "NetUtil.Fakes.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

namespace tallyra {
namespace {

constexpr int Interfaces = 10;
constexpr int Applications = 200;
constexpr int SocketsPerApplication = 3;
constexpr int MovingSockets = 100; // sockets with traffic in a second

std::unique_ptr<TFakeIfList> MakeList()
{
    auto List = std::make_unique<TFakeIfList>();
    for (int I = 0; I < Interfaces; ++I) {
        TIfItem& Item = List->FindOrAdd("{if" + std::to_string(I) + "}");
        Item.Description = "Interface " + std::to_string(I);
        Item.CountersValid = true;
        Item.Gateways.push_back(TIPAddr::FromIPv4(0x0100000Au + I));
    }
    return List;
}

void MoveCounters(TIfList& List)
{
    for (const auto& Item : List.Items()) {
        Item->InOctets += 123456;
        Item->OutOctets += 7890;
        Item->InPackets += 90;
        Item->OutPackets += 12;
    }
}

std::string AppPath(int I)
{
    return "C:\\Program Files\\App " + std::to_string(I) + "\\app" + std::to_string(I) + ".exe";
}

// The program's database in a folder of its own, for one benchmark.
class TBenchDatabase {
public:
    TBenchDatabase()
    {
        std::random_device Random;
        FFolder = std::filesystem::temp_directory_path() / ("tallyra-bench-" + std::to_string(Random()));
        std::filesystem::create_directories(FFolder);
        SetDatabaseFolderFunc([Folder = FFolder] { return Folder.string(); });
        CollectEnv().UserName = [] { return std::string("bench"); };
    }
    ~TBenchDatabase()
    {
        FreeDatabase();
        SetDatabaseFolderFunc({});
        std::error_code Ignored;
        std::filesystem::remove_all(FFolder, Ignored);
    }

private:
    std::filesystem::path FFolder;
};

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
        if (Code != SQLITE_OK || !File->pMethods)
            return Code;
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

// The "Applications" source's second: 200 applications with 3 sockets each, 100 of them with
// traffic, read from the (fake) driver, closed into the connections' rate windows and summed.
class TApplicationsSecond {
public:
    std::unique_ptr<TProcessDevice> Device;

    TApplicationsSecond()
    {
        SetCollectorQuery([] { return true; });
        Device = std::make_unique<TProcessDevice>([this]() -> std::unique_ptr<TProcessCollector> {
            return std::make_unique<TPlatformProcessCollector>(
                std::make_unique<TTlyDevice>(std::make_unique<test::TFakeChannel>(FDriver)), FOS, ProcessTrack());
        });
        {
            TTallyraDB& DB = GetDatabase();
            TDBLock Guard(DB);
            TTransaction Transaction(DB);
            for (int P = 0; P < Applications; ++P)
                DB.Execute("INSERT INTO PROCESS (FILE_NAME, FILE_BASE, FILE_DESC, EXCLUDED) VALUES ('" + AppPath(P) +
                           "', 'app.exe', 'App', " + (P % 10 == 0 ? "1" : "0") + ")");
            Transaction.Commit();
        }
        for (uint32_t P = 1; P <= Applications; ++P) {
            std::u16string Path = u"\\Device\\HarddiskVolume3\\app";
            for (const char C : std::to_string(P))
                Path += char16_t(C);
            Path += u".exe";
            FDriver.AddProcess(P, 1000 + P, Path);
            for (int S = 0; S < SocketsPerApplication; ++S) {
                const uint64_t Id = FDriver.OpenSocket(P, 1000 + P, 6, FOS.Now + 1);
                const uint8_t Local[4] = {192, 168, 1, 2}, Remote[4] = {203, 0, 113, uint8_t(P)};
                test::PutIPv4(FDriver.Socket(Id).LocalAddress, Local, uint16_t(40000 + P * 4 + S));
                test::PutIPv4(FDriver.Socket(Id).RemoteAddress, Remote, 443);
                FSockets.push_back(Id);
            }
        }
        for (int I = 0; I < 3; ++I)
            Second(); // the table as in a steady second: every application and connection known
    }
    ~TApplicationsSecond()
    {
        Device.reset();
        SetCollectorQuery(nullptr);
    }

    void Second()
    {
        for (int S = 0; S < MovingSockets; ++S)
            FDriver.Move(FSockets[(FNext++ * 7) % FSockets.size()], 1400, 60);
        Device->Poll();
    }

private:
    test::TFakeDriver FDriver;
    test::TFakeCollectorOS FOS;
    std::vector<uint64_t> FSockets;
    size_t FNext = 0;
};

void BM_ApplicationsSecond(benchmark::State& State)
{
    TBenchDatabase Database;
    TApplicationsSecond Apps;
    for (auto _ : State)
        Apps.Second();
}
BENCHMARK(BM_ApplicationsSecond);

// The same second with the excluded flags read as before: one autocommit statement per application
// under the database lock (the peer of the statement-free second above).
void BM_ApplicationsSecondReadingEachFlag(benchmark::State& State)
{
    TBenchDatabase Database;
    TApplicationsSecond Apps;
    TTallyraDB& DB = GetDatabase();
    for (auto _ : State) {
        Apps.Second();
        TDBLock Guard(DB);
        for (int P = 0; P < Applications; ++P) {
            TQueryCloser Closer(DB);
            DB.Prepare("SELECT EXCLUDED FROM PROCESS WHERE FILE_NAME = :FILE_NAME");
            DB.BindTextByName("FILE_NAME", AppPath(P));
            benchmark::DoNotOptimize(DB.Step() && DB.ColumnBool(0));
        }
    }
}
BENCHMARK(BM_ApplicationsSecondReadingEachFlag);

// The whole collection work of a second: the heartbeat's refresh of 10 interfaces and the
// "Applications" source's second.
void BM_CollectionSecond(benchmark::State& State)
{
    TBenchDatabase Database;
    TApplicationsSecond Apps;
    TAdapterListEx List;
    auto Snapshot = MakeList();
    for (int I = 0; I < 3600; ++I) {
        MoveCounters(*Snapshot);
        List.SyncWithList(*Snapshot);
    }
    for (auto _ : State) {
        Apps.Second();
        MoveCounters(*Snapshot);
        List.SyncWithList(*Snapshot);
        benchmark::DoNotOptimize(List.InHistory.Ring[0]);
    }
}
BENCHMARK(BM_CollectionSecond);

// The floor of that second: one pass over the same 600 connections closing their second and over
// 10 interfaces adding a delta, with nothing else.
void BM_CollectionSecondFloor(benchmark::State& State)
{
    std::vector<TConnectionItem> Connections;
    for (int C = 0; C < Applications * SocketsPerApplication; ++C)
        Connections.emplace_back("", TConnectionEndpoint());
    std::vector<uint64_t> Counters(Interfaces), Totals(Interfaces);
    uint64_t Sum = 0;
    size_t Next = 0;
    for (auto _ : State) {
        for (int S = 0; S < MovingSockets; ++S)
            Connections[(Next++ * 7) % Connections.size()].AddTraffic(1400, 60);
        for (TConnectionItem& Connection : Connections) {
            uint64_t In = 0, Out = 0;
            Connection.CloseSecond(In, Out);
            Sum += In + Out;
        }
        for (int I = 0; I < Interfaces; ++I) {
            Counters[I] += 123456;
            Totals[I] += Counters[I] - Totals[I];
        }
        benchmark::DoNotOptimize(Sum);
        benchmark::DoNotOptimize(Totals.data());
    }
}
BENCHMARK(BM_CollectionSecondFloor);

// A minute's pending bytes: 10 adapters and 200 applications with traffic on every connection.
void FillMinute(TAdapterListEx& List)
{
    for (const auto& Item : List.Items())
        if (Item->Kind != akApplications)
            Item->SetPending(1000000, 20000);
    TProcessTableLock Table(ProcessTrack());
    if (Table.Processes().empty())
        for (int P = 0; P < Applications; ++P) {
            auto Process = std::make_unique<TProcessItem>();
            Process->FileName = AppPath(P);
            Process->Description = "App";
            for (int S = 0; S < SocketsPerApplication; ++S)
                Process->Connections[uint64_t(S)] = std::make_unique<TConnectionItem>("", TConnectionEndpoint());
            Table.Processes()[uint64_t(P + 1)] = std::move(Process);
        }
    for (const auto& [Number, Process] : Table.Processes())
        for (const auto& [Key, Connection] : Process->Connections)
            Connection->AddTraffic(5000, 500);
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

} // namespace
} // namespace tallyra
