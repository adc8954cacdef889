// The connections window as a user meets it: it opens with its list drawn and the link to the
// database; the download through a scripted server replaces the link and brings flags, a failed
// one shows why, and a window closed during a download hears nothing of it. In the lab, under
// connections opened and closed 200 a second, every row shows once and in time.

#include "GUI.NetStat.h"

#include "Core.Formatter.h"
#include "Core.GeoLocation.h"
#include "Forms.GuiTest.h"
#include "NetUtil.Fakes.h"
#include "NetUtil.h"
#include "Lantra.SvgRenderer.Canvas.h"
#include "Ramulo.Control.h"
#include "Testkit.Scratch.h"
#include "Testkit.Pixels.h"
#include "Testkit.Process.h"
#include "Testkit.TestNet.h"
#include "Testkit.Window.h"

#include <gtest/gtest.h>

#include <winsock2.h>

#include <objbase.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

using namespace tallyra;
using namespace platform;
using platform::test::Pump;
using platform::test::PumpUntil;

namespace {

std::string Fixture(const std::string& Name)
{
    std::ifstream In(std::string(TALLYRA_SOURCE_DIR) + "/core/tests/mmdb/" + Name, std::ios::binary);
    std::stringstream S;
    S << In.rdbuf();
    return S.str();
}

// Answers at once, or once Release is set (a transfer still running when the window closes),
// reporting the body's size meanwhile; Stopped tells that the fetcher cut the transfer short.
std::atomic<bool> Held{false};
std::atomic<bool> Release{false};
std::atomic<bool> Stopped{false};

class TScriptedHttp : public IGeoHttp {
public:
    TScriptedHttp(int32_t AStatus, std::string ABody) : Status(AStatus), Body(std::move(ABody)) {}
    bool Get(const std::string&, int32_t& S, std::string& B, const TGeoProgress& Progress) override
    {
        do {
            if (Progress && !Progress(int64_t(Body.size()))) {
                Stopped = true;
                return false;
            }
            Sleep(5);
        } while (Held && !Release);
        S = Status;
        B = Body;
        return true;
    }
    int32_t Status;
    std::string Body;
};

class NetStatWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        lantra::RegisterSvgCanvasRenderer();
        RegisterNetUtilFactories(); // as start-up does: the system's connection table
        Application().Initialize();
        platform::test::ParkPointer();
        TfmNetStat::DatabaseFolder() = Dir.Path();
    }
    void TearDown() override
    {
        TfmNetStat::DatabaseFolder().clear();
        TfmNetStat::HttpFactory() = [] { return std::make_unique<TGeoUrlHttp>(); };
    }
    void Serve(int32_t Status, const std::string& Body)
    {
        TfmNetStat::HttpFactory() = [=] { return std::make_unique<TScriptedHttp>(Status, Body); };
    }
    testkit::TScratchFolder Dir{"netstat"};
};

} // namespace

TEST_F(NetStatWindowTest, OpensDrawnWithTheDatabaseLinkAndTheDownloadBringsFlags)
{
    // A socket of this program, listening on every address: a row of the list.
    WSADATA Wsa;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &Wsa), 0);
    SOCKET Listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in Any{};
    Any.sin_family = AF_INET;
    ASSERT_EQ(bind(Listener, reinterpret_cast<sockaddr*>(&Any), sizeof Any), 0);
    ASSERT_EQ(listen(Listener, 1), 0);
    auto* F = Create<TfmNetStat>(nullptr);
    F->Show();
    Pump(50);

    EXPECT_EQ(F->Caption(), "Netstat");
    EXPECT_TRUE(F->lbEnableGeolocation->Visible());
    EXPECT_FALSE(F->DatabaseLoaded());
    // The list is drawn: its header and background, not an unpainted black.
    const testkit::TPixels List = testkit::CaptureClient(static_cast<HWND>(F->stNetStatControl->Handle()));
    ASSERT_FALSE(List.Empty());
    int Black = 0;
    for (uint32_t P : List.Words) Black += (P & 0xFFFFFF) == 0;
    EXPECT_LT(Black, static_cast<int>(List.Words.size()) / 10);

    Serve(200, Fixture("ipv4-24.mmdb"));
    F->lbEnableGeolocation->Click();
    EXPECT_TRUE(F->Downloading());
    ASSERT_TRUE(PumpUntil([&] { return !F->Downloading(); }));
    EXPECT_TRUE(F->DatabaseLoaded());
    EXPECT_FALSE(F->lbEnableGeolocation->Visible());
    F->Free();
    closesocket(Listener);
}

TEST_F(NetStatWindowTest, AFailedDownloadSaysWhyAndAClosedWindowHearsNothing)
{
    auto* F = Create<TfmNetStat>(nullptr);
    F->Show();
    Serve(404, "");
    F->lbEnableGeolocation->Click();
    ASSERT_TRUE(PumpUntil([&] { return !F->Downloading(); }));
    EXPECT_FALSE(F->DatabaseLoaded());
    EXPECT_NE(F->lbEnableGeolocation->Caption().find("404"), std::string::npos) << F->lbEnableGeolocation->Caption();
    F->Free();

    auto* G = Create<TfmNetStat>(nullptr);
    G->Show();
    const std::string Body = Fixture("ipv4-24.mmdb");
    Serve(200, Body);
    Held = true;
    G->lbEnableGeolocation->Click();
    // The link counts the bytes while the transfer runs, and closing the window ends the transfer.
    const std::string Shown = "Download: " + GetFormatter().FormatBytes(Body.size());
    EXPECT_TRUE(PumpUntil([&] { return G->lbEnableGeolocation->Caption() == Shown; }))
        << G->lbEnableGeolocation->Caption();
    G->Free();
    EXPECT_TRUE(PumpUntil([&] { return Stopped.load(); }));
    Release = true;
    Held = false;
    EXPECT_FALSE(std::ifstream(Dir.File(GeoDatabaseFileName)).good());
}

namespace {

double Seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Connections to Address:Port opened about 200 a second, most closed after 20 to 220 ms, one in
// twenty after 1 to 2 s and the first eight at the end, their local ports and times kept: opened
// once connected, closed just before the socket goes.
class TChurn {
public:
    struct TConnection {
        SOCKET Socket;
        uint16_t LocalPort;
        double Opened, Deadline, Closed;
    };
    TChurn(const std::string& Address, uint16_t Port) : FThread([this, Address, Port] { Run(Address, Port); }) {}
    ~TChurn() { Stop(); }
    void Stop()
    {
        FStop = true;
        if (FThread.joinable()) FThread.join();
    }
    std::vector<TConnection> Connections;
    int Failures = 0;

private:
    void Run(const std::string& Address, uint16_t Port)
    {
        sockaddr_in To{};
        To.sin_family = AF_INET;
        To.sin_port = htons(Port);
        To.sin_addr.s_addr = inet_addr(Address.c_str());
        uint32_t Random = 12345;
        std::vector<size_t> Open;
        while (!FStop) {
            const double Start = Seconds();
            SOCKET S = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
            sockaddr_in Local{};
            int Size = sizeof Local;
            if (S != INVALID_SOCKET && connect(S, reinterpret_cast<sockaddr*>(&To), sizeof To) == 0 &&
                getsockname(S, reinterpret_cast<sockaddr*>(&Local), &Size) == 0) {
                Random = Random * 1103515245 + 12345;
                const double Now = Seconds();
                Open.push_back(Connections.size());
                // The first few stay to the end: rows that must show in every refresh.
                const double Deadline = Connections.size() < 8 ? 1e300 : Now + Lifetime(Random);
                Connections.push_back({S, ntohs(Local.sin_port), Now, Deadline, 1e300});
            } else {
                ++Failures;
                if (S != INVALID_SOCKET) closesocket(S);
            }
            CloseDue(Open, false);
            const double Left = 0.005 - (Seconds() - Start);
            if (Left > 0) Sleep(static_cast<DWORD>(Left * 1000));
        }
        CloseDue(Open, true);
    }
    static double Lifetime(uint32_t Random)
    {
        const uint32_t R = Random >> 8;
        return R % 20 == 0 ? 1.0 + (R / 20) % 1000 / 1000.0 : 0.02 + (R / 20) % 200 / 1000.0;
    }
    void CloseDue(std::vector<size_t>& Open, bool All)
    {
        const double Now = Seconds();
        for (auto It = Open.begin(); It != Open.end();) {
            TConnection& C = Connections[*It];
            if (!All && C.Deadline > Now) {
                ++It;
                continue;
            }
            C.Closed = Seconds();
            // Reset, not a close that leaves the socket waiting out its time: the system's table
            // would keep it (unowned) for a minute, and Wine looks the owner of each such row up
            // through every process's files.
            const linger Abort{1, 0};
            setsockopt(C.Socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&Abort), sizeof Abort);
            closesocket(C.Socket);
            It = Open.erase(It);
        }
    }
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

// The system's table with the owner Wine cannot tell (it answers process 0 for every row) given to
// the rows to one peer, which only this process reaches; the rest as the system has them.
class TOwnedToPeerNetStat : public TNetStat {
public:
    TOwnedToPeerNetStat(TNetUtilPlatform& System, std::string APeer)
        : FSystem(System.NewNetStat()), FPeer(std::move(APeer))
    {}
    void Refresh() override
    {
        FSystem->Update();
        for (size_t I = 0; I < FSystem->Count(); ++I) {
            const TNetStatItem& R = (*FSystem)[I];
            const bool Ours = R.ProcessId == 0 && R.RemoteText() == FPeer;
            AddRow(R.LocalAddr, R.RemoteAddr, R.LocalPort, R.RemotePort, R.Protocol, R.State,
                   Ours ? GetCurrentProcessId() : R.ProcessId, Ours ? "churn.exe" : R.ModuleName, R.ModulePath);
        }
    }

private:
    std::unique_ptr<TNetStat> FSystem;
    std::string FPeer;
};

class TOwnedToPeerPlatform : public TNetUtilPlatform {
public:
    TOwnedToPeerPlatform(TNetUtilPlatform& ASystem, std::string APeer) : System(ASystem), Peer(std::move(APeer)) {}
    std::unique_ptr<TIfList> NewIfList() override { return System.NewIfList(); }
    std::unique_ptr<TNetStat> NewNetStat() override { return std::make_unique<TOwnedToPeerNetStat>(System, Peer); }
    std::unique_ptr<TPing> NewPing() override { return System.NewPing(); }
    std::unique_ptr<TRoute> NewRoute() override { return System.NewRoute(); }
    std::unique_ptr<TPhysMap> NewPhysMap() override { return System.NewPhysMap(); }
    uint32_t NameToIndex(const std::string& Name) override { return System.NameToIndex(Name); }
    std::string IndexToName(uint32_t Index) override { return System.IndexToName(Index); }
    TNetUtilPlatform& System;
    std::string Peer;
};

} // namespace

TEST_F(NetStatWindowTest, UnderChurnNoRowIsDoubledOrMissingForMoreThanOneRefresh)
{
    // Between the test pair's two ends: the table leaves loopback out.
    testkit::TTestNet Net("nsc");
    if (!Net.Ready) GTEST_SKIP() << Net.Error;
    testkit::TScratchFolder PeerDir("netstat-churn", testkit::TScratchPlace::spShared);
    const std::string PortFile = PeerDir.UnixFile("port");
    testkit::TPeerProcess Peer;
    ASSERT_TRUE(Peer.Start({"/usr/sbin/ip", "netns", "exec", Net.Namespace, "/usr/bin/python3",
                            std::string(TALLYRA_SOURCE_DIR) + "/ui/connections/tests/netstat_churn_peer.py", Net.Far,
                            PortFile}))
        << Peer.Error();
    ASSERT_TRUE(Peer.WaitForPorts(PortFile)) << Peer.Error();
    WSADATA Wsa;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &Wsa), 0);
    const std::string Remote = Net.Far + ":" + std::to_string(Peer.Port());
    TOwnedToPeerPlatform Owned(NetUtilPlatform(), Remote);
    const TScopedNetUtilPlatform UseOwned(Owned);
    // Refreshed by the program's heartbeat alone (none beats here but this test's), each refresh's
    // time known; the window's end ends its subscription.
    const size_t Listeners = SubscriberCount(TProgramEvent::Heartbeat);
    auto* F = Create<TfmNetStat>(nullptr);
    EXPECT_EQ(SubscriberCount(TProgramEvent::Heartbeat), Listeners + 1);
    F->Show();

    // After each refresh: the local ports of the rows to the far end, one entry per row.
    struct TSnapshot {
        double Before, After;
        std::map<uint16_t, int> Rows;
        int Strangers = 0; // rows of another remote port
    };
    std::vector<TSnapshot> Snapshots;
    {
        TChurn Churn(Net.Far, Peer.Port());
        // Four seconds, and on a slow machine as long as six refreshes take (at most half a minute).
        const double End = Seconds() + 4, Latest = End + 30;
        while (Seconds() < End || (Snapshots.size() < 6 && Seconds() < Latest)) {
            TSnapshot S;
            S.Before = Seconds();
            NotifyProgramEvent(TProgramEvent::Heartbeat);
            S.After = Seconds();
            for (PRamuloNode N = F->stNetStat->GetFirst(); N; N = F->stNetStat->GetNext(N)) {
                const std::string Local = F->stNetStat->Text(N, ncLocalAddress);
                if (Local.rfind(Net.Near + ":", 0) != 0) continue;
                if (F->stNetStat->Text(N, ncRemoteAddress) != Remote) {
                    ++S.Strangers;
                    continue;
                }
                ++S.Rows[static_cast<uint16_t>(std::stoi(Local.substr(Net.Near.size() + 1)))];
            }
            Snapshots.push_back(std::move(S));
            Pump(100);
        }
        Churn.Stop();
        F->Free();
        EXPECT_EQ(SubscriberCount(TProgramEvent::Heartbeat), Listeners);
        Peer.Stop(0);

        ASSERT_GE(Snapshots.size(), 4u);
        ASSERT_GE(Churn.Connections.size(), 300u) << Churn.Failures << " connections failed";
        std::map<uint16_t, const TChurn::TConnection*> ByPort;
        for (const auto& C : Churn.Connections) ByPort[C.LocalPort] = &C;
        int Shown = 0, Doubled = 0, Missing = 0, Stale = 0, Unknown = 0, Lasting = 0;
        for (size_t K = 0; K < Snapshots.size(); ++K) {
            const TSnapshot& S = Snapshots[K];
            EXPECT_EQ(S.Strangers, 0) << "refresh " << K;
            for (const auto& [Port, Count] : S.Rows) {
                Doubled += Count > 1;
                const auto Found = ByPort.find(Port);
                if (Found == ByPort.end()) {
                    ++Unknown;
                    continue;
                }
                ++Shown;
                // Closed before the refresh ahead of this one began: left over for two refreshes.
                Stale += K > 0 && Found->second->Closed < Snapshots[K - 1].Before;
            }
            if (K == 0) continue;
            const TSnapshot& Prev = Snapshots[K - 1];
            for (const auto& C : Churn.Connections)
                if (C.Opened < Prev.Before && C.Closed > S.After) {
                    ++Lasting;
                    Missing += !Prev.Rows.count(C.LocalPort) && !S.Rows.count(C.LocalPort);
                }
        }
        std::cout << "[   NOTE   ] " << Snapshots.size() << " refreshes, " << Churn.Connections.size()
                  << " connections, " << Shown << " rows shown, " << Lasting << " open over two refreshes\n";
        EXPECT_GT(Shown, 100);
        EXPECT_GT(Lasting, 20);
        EXPECT_EQ(Doubled, 0);
        EXPECT_EQ(Missing, 0);
        EXPECT_EQ(Stale, 0);
        EXPECT_EQ(Unknown, 0);
    }
    WSACleanup();
}
