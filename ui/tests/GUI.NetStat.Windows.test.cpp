// The connections window as a user meets it: it opens with its list drawn and the link to the
// database; the download through a scripted server replaces the link and brings flags, a failed
// one shows why, and a window closed during a download hears nothing of it.

#include "GUI.NetStat.h"

#include "Core.GeoLocation.h"
#include "Forms.GuiTest.h"
#include "NetUtil.h"
#include "Lantra.SvgRenderer.Canvas.h"
#include "Ramulo.Control.h"
#include "Testkit.Scratch.h"
#include "Testkit.Pixels.h"
#include "Testkit.Window.h"

#include <gtest/gtest.h>

#include <winsock2.h>

#include <objbase.h>
#include <windows.h>

#include <atomic>
#include <fstream>
#include <sstream>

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

// Answers at once, or once Release is set (a transfer still running when the window closes).
std::atomic<bool> Held{false};
std::atomic<bool> Release{false};

class TScriptedHttp : public IGeoHttp {
public:
    TScriptedHttp(int32_t AStatus, std::string ABody) : Status(AStatus), Body(std::move(ABody)) {}
    bool Get(const std::string&, int32_t& S, std::string& B) override
    {
        while (Held && !Release) Sleep(5);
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
    Serve(200, Fixture("ipv4-24.mmdb"));
    Held = true;
    G->lbEnableGeolocation->Click();
    G->Free();
    Release = true;
    Pump(300);
    Held = false;
    // Cancelled before the answer was written: no database arrived.
    EXPECT_FALSE(std::ifstream(Dir.File(GeoDatabaseFileName)).good());
}
