// The whole collection work of one second with 10 interfaces and 200 applications: the
// "Applications" source's second (over a fake driver), the heartbeat's refresh of the interfaces,
// both together beside the floor of the same data movement, and the peers: the fake driver's own
// part, and the same second reading every application's excluded flag with a statement.
#include "AdapterRoad.Bench.h"
#include "Core.MultiSync.h"
#include "Core.ProcessTrack.Fakes.h"
#include "Core.ProcessTrack.Windows.h"
#include "Core.RemoteDevices.h"
#include "GUI.Adapters.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace tallyra {
namespace {

using namespace bench;

// The (fake) driver of 200 applications with 3 sockets each, 100 of which move every second.
class TDriverScene {
public:
    test::TFakeDriver Driver;
    test::TFakeCollectorOS OS;

    TDriverScene()
    {
        for (uint32_t P = 1; P <= Applications; ++P) {
            std::u16string Path = u"\\Device\\HarddiskVolume3\\app";
            for (const char C : std::to_string(P)) Path += char16_t(C);
            Path += u".exe";
            Driver.AddProcess(P, 1000 + P, Path);
            for (int S = 0; S < SocketsPerApplication; ++S) {
                const uint64_t Id = Driver.OpenSocket(P, 1000 + P, 6, OS.Now + 1);
                const uint8_t Local[4] = {192, 168, 1, 2}, Remote[4] = {203, 0, 113, uint8_t(P)};
                test::PutIPv4(Driver.Socket(Id).LocalAddress, Local, uint16_t(40000 + P * 4 + S));
                test::PutIPv4(Driver.Socket(Id).RemoteAddress, Remote, 443);
                FSockets.push_back(Id);
            }
        }
    }

    void Move()
    {
        for (int S = 0; S < MovingSockets; ++S) Driver.Move(FSockets[(FNext++ * 7) % FSockets.size()], 1400, 60);
    }

private:
    std::vector<uint64_t> FSockets;
    size_t FNext = 0;
};

// The "Applications" source's second over that driver: the changed sockets read, closed into the
// connections' rate windows and summed.
class TApplicationsSecond {
public:
    std::unique_ptr<TProcessDevice> Device;

    TApplicationsSecond()
    {
        SetCollectorQuery([] { return true; });
        Device = std::make_unique<TProcessDevice>([this]() -> std::unique_ptr<TProcessCollector> {
            return std::make_unique<TPlatformProcessCollector>(
                std::make_unique<TTlyDevice>(std::make_unique<test::TFakeChannel>(FScene.Driver)), FScene.OS,
                ProcessTrack());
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
        for (int I = 0; I < 3; ++I) Second(); // the table as in a steady second: every application and connection known
    }
    ~TApplicationsSecond()
    {
        Device.reset();
        SetCollectorQuery(nullptr);
    }

    void Second()
    {
        FScene.Move();
        Device->Poll();
    }

private:
    TDriverScene FScene;
};

void BM_ApplicationsSecond(benchmark::State& State)
{
    TBenchDatabase Database;
    TApplicationsSecond Apps;
    for (auto _ : State) Apps.Second();
}
BENCHMARK(BM_ApplicationsSecond);

// The fake driver's own part of that second, which the real one does in the kernel: the sockets
// moved and the two replies written.
void BM_ApplicationsSecondDriverPart(benchmark::State& State)
{
    TDriverScene Scene;
    std::vector<uint8_t> Sockets(256 * 1024), Processes(64 * 1024);
    uint64_t SocketCursor = 0, ProcessCursor = 0;
    for (auto _ : State) {
        Scene.Move();
        Scene.Driver.AnswerProcesses(ProcessCursor, Processes.data(), uint32_t(Processes.size()));
        ProcessCursor = Scene.Driver.ProcessCounter;
        Scene.Driver.AnswerSockets(SocketCursor, Sockets.data(), uint32_t(Sockets.size()));
        SocketCursor = Scene.Driver.ChangeCounter;
        benchmark::DoNotOptimize(Sockets.data());
    }
}
BENCHMARK(BM_ApplicationsSecondDriverPart);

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
    for (int C = 0; C < Applications * SocketsPerApplication; ++C) Connections.emplace_back("", TConnectionEndpoint());
    std::vector<uint64_t> Counters(Interfaces), Totals(Interfaces);
    uint64_t Sum = 0;
    size_t Next = 0;
    for (auto _ : State) {
        for (int S = 0; S < MovingSockets; ++S) Connections[(Next++ * 7) % Connections.size()].AddTraffic(1400, 60);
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

} // namespace
} // namespace tallyra
