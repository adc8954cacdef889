// The connections window's per-second refresh over a fake table of 2,000 sockets (forty programs of
// fifty sockets each, their rates looked up in a process table as the window does): the table
// read and sorted, the list brought in step, and the texts of a window's worth of rows, as a paint
// asks for them. Steady (every row's rates change, as under load) and with a twentieth of the
// rows replaced each second, unsorted and sorted by the remote address as a header click leaves it.
// Beside them, their floor: the same rows copied into a vector and sorted. Goal: within three
// times the floor.

#include "Core.Lang.h"
#include "Core.ProcessTrack.h"
#include "Core.Settings.h"
#include "GUI.NetStat.List.h"
#include "NetUtil.Fakes.h"
#include "Ramulo.Header.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <tuple>
#include <vector>

namespace {

using namespace tallyra;

constexpr int Programs = 40;
constexpr int SocketsPerProgram = 50;
constexpr int ShownRows = 40;

TIPAddr Remote(uint32_t N)
{
    // Spread over public /8s, none of them private.
    return TIPAddr::FromIPv4((20 + N % 150) | ((N * 7919 % 251) << 8) | ((N % 97) << 16) | ((N % 89 + 1) << 24));
}

class TBenchTable {
public:
    TBenchTable()
    {
        ReplaceLang(std::make_unique<TLanguage>("[English]\n"));
        for (int P = 0; P < Programs; ++P) {
            TProcessItem Process;
            Process.ProcessId = 1000 + P;
            Process.FileName = "C:\\Programs\\app" + std::to_string(P) + ".exe";
            Processes.try_emplace(P, std::move(Process));
            for (int S = 0; S < SocketsPerProgram; ++S) Add(P, S < 2);
        }
    }

    // Replaces Count rows with new connections of the same programs.
    void Churn(int Count)
    {
        for (int I = 0; I < Count; ++I) {
            const size_t At = (FNext * 7) % Platform.Sockets.size();
            const TFakeSocketRow Old = Platform.Sockets[At];
            Forget(Old);
            Platform.Sockets.erase(Platform.Sockets.begin() + static_cast<ptrdiff_t>(At));
            Add(static_cast<int>(Old.ProcessId - 1000), false);
        }
    }

    TFakeNetUtilPlatform Platform;
    TProcessDict Processes;

private:
    void Add(int Program, bool Listening)
    {
        TFakeSocketRow R;
        R.LocalAddr = TIPAddr::FromIPv4(0x0500000A); // 10.0.0.5
        R.LocalPort = static_cast<uint16_t>(Listening ? 8000 + FNext % 1000 : 30000 + FNext % 30000);
        if (!Listening) {
            R.RemoteAddr = Remote(FNext);
            R.RemotePort = 443;
        }
        R.State = Listening ? tsListen : tsEstab;
        R.ProcessId = static_cast<uint32_t>(1000 + Program);
        R.ModuleName = "app" + std::to_string(Program) + ".exe";
        R.ModulePath = "C:\\Programs\\" + R.ModuleName;
        Platform.Sockets.push_back(R);
        TConnectionEndpoint E;
        E.LocalAddress = R.LocalAddr;
        E.RemoteAddress = R.RemoteAddr;
        E.LocalPort = R.LocalPort;
        E.RemotePort = R.RemotePort;
        E.Protocol = 6;
        Processes[static_cast<uint64_t>(Program)].Connections.try_emplace(FNext, R.ModuleName, E);
        ++FNext;
    }
    void Forget(const TFakeSocketRow& R)
    {
        auto& Connections = Processes[R.ProcessId - 1000].Connections;
        for (auto It = Connections.begin(); It != Connections.end(); ++It)
            if (It->second.Endpoint.LocalPort == R.LocalPort &&
                TIPAddr::Equal(It->second.Endpoint.RemoteAddress, R.RemoteAddr)) {
                Connections.erase(It);
                return;
            }
    }
    uint64_t FNext = 0;
};

void Refresh(benchmark::State& State, int Churned, bool Sorted)
{
    TBenchTable Table;
    TRamuloStringTree Tree;
    TNetStatList List;
    List.Setup(Tree);
    if (Sorted) Tree.Header().SetSortColumn(ncRemoteAddress);
    std::unique_ptr<TNetStat> Socks = Table.Platform.NewNetStat();
    Socks->SortBy = 1;
    Socks->StateMask = static_cast<uint16_t>((1u << tsListen) | (1u << tsEstab));
    uint64_t Second = 0;
    const auto RefreshOnce = [&] {
        Socks->Update();
        // Every row's rates move each second: each row is redrawn, the costliest steady second.
        const TConnectionRates Rates(Table.Processes);
        List.Refresh(*Socks, [&](const TNetStatItem& Row) {
            TRatePair R = Rates(Row);
            R.Recv += Second;
            return R;
        });
        int Shown = 0;
        for (PRamuloNode Node : Tree.EnumerateVisible()) {
            if (++Shown > ShownRows) break;
            for (int C = 0; C < NetStatColumnCount; ++C) benchmark::DoNotOptimize(Tree.Text(Node, C));
        }
    };
    RefreshOnce();
    for (auto _ : State) {
        State.PauseTiming();
        ++Second;
        if (Churned) Table.Churn(Churned);
        State.ResumeTiming();
        RefreshOnce();
    }
    if (List.Count() != Table.Platform.Sockets.size()) State.SkipWithError("the list lost rows");
    State.SetItemsProcessed(int64_t(State.iterations()) * int64_t(Table.Platform.Sockets.size()));
}

void Floor(benchmark::State& State)
{
    TBenchTable Table;
    for (auto _ : State) {
        std::vector<TFakeSocketRow> Rows(Table.Platform.Sockets.begin(), Table.Platform.Sockets.end());
        std::sort(Rows.begin(), Rows.end(), [](const TFakeSocketRow& A, const TFakeSocketRow& B) {
            return std::tie(A.ModuleName, A.LocalPort) < std::tie(B.ModuleName, B.LocalPort);
        });
        benchmark::DoNotOptimize(Rows.data());
    }
    State.SetItemsProcessed(int64_t(State.iterations()) * int64_t(Table.Platform.Sockets.size()));
}

void BM_Floor(benchmark::State& State)
{
    Floor(State);
}
void BM_RefreshSteady(benchmark::State& State)
{
    Refresh(State, 0, false);
}
void BM_RefreshChurned(benchmark::State& State)
{
    Refresh(State, 100, false);
}
void BM_RefreshSteadySorted(benchmark::State& State)
{
    Refresh(State, 0, true);
}
void BM_RefreshChurnedSorted(benchmark::State& State)
{
    Refresh(State, 100, true);
}
BENCHMARK(BM_Floor);
BENCHMARK(BM_RefreshSteady);
BENCHMARK(BM_RefreshChurned);
BENCHMARK(BM_RefreshSteadySorted);
BENCHMARK(BM_RefreshChurnedSorted);

} // namespace
