// The adapters, router and SNMP settings dialogs as real windows under Wine, driven by clicks and
// keys inside their modal loops: against Debian's snmpd and the lab's stand-in gateway
// (scripts/lab-gateway) on 127.0.0.1, over a scratch database and scripted interfaces whose
// gateway is 127.0.0.1. Boxes are answered by a presenter of the test's own.
#include "GUI.AdaptersDialog.h"
#include "GUI.RouterSelect.h"
#include "GUI.Settings.Snmp.h"

#include "Core.Monitoring.TestUtil.h"
#include "GUI.HtmlError.h"
#include "GUI.MessageBox.h"
#include "Rtl.Clock.h"
#include "Testkit.Pixels.h"
#include "Testkit.SnmpProbe.h"
#include "Testkit.Snmpd.h"
#include "Wirrel.Snmp.FakeAgent.test.h"
#include "Testkit.Window.h"

#include <windows.h>

#include "Forms.GuiTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <optional>
#include <thread>

using namespace tallyra;
using namespace testkit;
using namespace platform;
using namespace platform::test;

namespace {

// The component layer's helpers, not the kit's namesakes.
using platform::test::PostClick;
using platform::test::PostKey;
using platform::test::Pump;
using platform::test::PumpUntil;

// public answers on v1 and v2c, onlyv1 on v1 alone, which the edit test needs for its retry. The
// location and the description carry angle brackets, so that the connection test's box shows
// whether they are escaped.
std::string AgentConfig()
{
    return "rocommunity public 127.0.0.1\n"
           "com2sec v1only 127.0.0.1 onlyv1\n"
           "group gv1 v1 v1only\n"
           "view all included .1\n"
           "access gv1 \"\" v1 noauth exact all none none\n"
           "sysName lab-router\n"
           "sysLocation Rack <2>\n"
           "sysContact noc@lab.test\n"
           "sysDescr <img src=x onerror=alert(1)>\n" +
           SnmpdUserLines();
}

bool AgentAnswers(uint16_t Port)
{
    return SnmpAgentAnswers(Port, "public");
}

struct TShownBox {
    TBoxKind Kind;
    std::string Html;
};

class RouterWindows : public tallyra::test::TCollectTest {
protected:
    static void SetUpTestSuite()
    {
        Agent = std::make_unique<TSnmpdAgent>(AgentConfig(), AgentAnswers);
        Gateway = std::make_unique<TPeerProcess>();
        GatewayFolder = std::make_unique<TScratchFolder>("lab-gateway", TScratchPlace::spShared);
        // A Unix path, because the script is run by the system's Python outside Wine. The folder
        // has to exist before the gateway starts, since that is where it writes its ports.
        PortFile = GatewayFolder->UnixPath() + "/ports";
        // A failed start is not reported here: the ports then stay 0, and DiscoverGateway() fails
        // with the process's error.
        if (Gateway->Start({"/usr/bin/python3", std::string(TALLYRA_SOURCE_DIR) + "/scripts/lab-gateway", "--name",
                            "Lab <Gateway>", PortFile}))
            Gateway->WaitForPorts(PortFile, 2);
    }
    static void TearDownTestSuite()
    {
        // The second port takes HTTP requests, and /quit asks the gateway to end by itself before
        // Stop() is called. Port 0 means that it never reported one, so there is nothing to ask.
        if (Gateway->Port(1)) {
            wirrel::TWirrelHttpClient Quit;
            Quit.IoTimeout = 2000;
            Quit.Execute("GET", "http://127.0.0.1:" + std::to_string(Gateway->Port(1)) + "/quit");
        }
        Gateway->Stop(2000);
        Gateway.reset();
        // The folder goes after the process has been stopped, because the port file lies in it.
        GatewayFolder.reset();
        Agent.reset();
    }

    void SetUp() override
    {
        if (Agent->Missing) GTEST_SKIP() << Agent->Error;
        ASSERT_TRUE(Agent->Ready()) << Agent->Error;
        // The base class comes first: the interface script wrapped below has to be in place by
        // then.
        tallyra::test::TCollectTest::SetUp();
        Application().Initialize();
        RegisterDialogButtonRow();
        ParkPointer();
        // The scripted interface's gateway is this machine: the new router dialog asks it first.
        const auto Fill = Net.FillIfList;
        // Calls the earlier function through the copy taken above; calling Net.FillIfList here
        // would make it call itself.
        Net.FillIfList = [Fill](TIfList& List) {
            Fill(List);
            // Interfaces without a gateway stay without one. The address keeps its first octet in
            // the lowest byte: 0x0100007F reads 7F 00 00 01 from the bottom up, which is
            // 127.0.0.1.
            for (const auto& Item : List.Items())
                if (!Item->Gateways.empty()) Item->Gateways = {TIPAddr::FromIPv4(0x0100007Fu)};
        };
        Interfaces = {{"{eth0}", "Ethernet", 0, 0, 0, 0, true}, {"{wlan0}", "Wi-Fi", 0, 0, 0, 0, false}};
        AdapterList().LoadFromDatabase();
        AdapterList().SyncWithInterfaces();
        Exceptions.clear();
        // An exception thrown while a dialog handles a message arrives here instead of in the test
        // body, so it is kept for the test to check. An EFormattedError gives its HTML text,
        // anything else its what().
        Application().OnException = [this](TObject*, const std::exception& E) {
            const auto* F = dynamic_cast<const EFormattedError*>(&E);
            Exceptions.push_back(F ? F->HtmlMessage() : E.what());
        };
    }
    void TearDown() override
    {
        // Root goes first because its function dereferences Discovery.
        Root.reset();
        Discovery.reset();
        // The handler captures this fixture and must not outlive it.
        Application().OnException = {};
        FreeAdapterList();
        tallyra::test::TCollectTest::TearDown();
    }

    // Answers the boxes in turn with the button of the given index (and an edit value).
    std::vector<TShownBox> Boxes;
    // The first part is the index of the button, the second the text for the box's edit field,
    // which is ignored when the box has none.
    std::deque<std::pair<int, std::string>> Answers;
    std::vector<std::string> Exceptions;
    TSetterGuard<TBoxPresenter> Presenter{SetBoxPresenter,
                                          [this](const TBoxLayout& Box, const TBoxValidator&, TBoxResult& Result) {
                                              Boxes.push_back({Box.Kind, Box.Html});
                                              // With no answer queued, the box is only recorded
                                              // and its result stays as it came.
                                              if (Answers.empty()) return;
                                              // Copies the pair, so the values remain usable after
                                              // the entry is removed from the queue.
                                              auto [Button, Value] = Answers.front();
                                              Answers.pop_front();
                                              Result.Button = Button;
                                              if (!Result.Values.empty()) Result.Values[0] = Value;
                                          }};
    TSetterGuard<TSnmpQueryFactory> Factory{SetSnmpQueryFactory, [] {
                                                auto Client = std::make_unique<wirrel::TWirrelSnmpClient>();
                                                Client->Port = Agent->Port;
                                                return std::make_unique<TSnmpQuery>(std::move(Client));
                                            }};

    // A discovery of the process's own against the stand-in, which the router dialog lists.
    void DiscoverGateway()
    {
        // An ASSERT in a helper leaves only the helper: the calling test goes on and fails at its
        // own checks.
        ASSERT_NE(Gateway->Port(0), 0) << Gateway->Error();
        TUPnPDiscoveryOptions Options;
        // The search is aimed at the gateway's first port, with the loopback address as the only
        // local one.
        Options.Target = wirrel::TEndpoint{wirrel::afIPv4, "127.0.0.1", Gateway->Port(0), 0};
        Options.LocalAddresses = [] { return std::vector<std::string>{"127.0.0.1"}; };
        Discovery = std::make_unique<TUPnPDiscovery>(Options);
        Discovery->Start();
        // From here the dialogs see this discovery's services in place of the program's.
        // TearDown() removes the source again.
        Root.emplace(SetUPnPRootSource, [this]() -> TUPnPServiceRoot& { return Discovery->Services(); });
        ASSERT_TRUE(PumpUntil([this] { return !UPnPFoundNothing(Discovery->Services()); }, 10000))
            << "the stand-in gateway was not found";
    }

    // Returns the configuration as stored text. The same text opens the router dialog for editing
    // and is the NAME of a router's row in the ADAPTER table.
    std::string SnmpRouter(const std::string& Community, int32_t Version, const std::string& Wan)
    {
        TSNMPConfig Config;
        Config.CommInfo.Host = "127.0.0.1";
        Config.CommInfo.Version = Version;
        Config.CommInfo.Community = Community;
        Config.WanIfName = Wan;
        return Config.Save();
    }

    std::unique_ptr<TUPnPDiscovery> Discovery;
    std::optional<TSetterGuard<TUPnPRootSource>> Root;

    static inline std::unique_ptr<TSnmpdAgent> Agent;
    static inline std::unique_ptr<TPeerProcess> Gateway;
    static inline std::unique_ptr<TScratchFolder> GatewayFolder;
    static inline std::string PortFile;
};

using TDialogDrive = std::function<void()>;

// Shows Dialog modally and runs Drive inside its loop once it is on the screen; a dialog Drive left
// open is aborted, so that a fault fails the test instead of hanging it.
template <class T> TModalResult RunModal(T& Dialog, TDialogDrive Drive)
{
    // Queued before ShowModal(), which does not return until the dialog closes; the call runs once
    // the modal loop handles messages. Checks made after RunModal() therefore see the closed
    // dialog, whose controls can still be read.
    Application().QueueAsyncCall([&Dialog, Drive] {
        PumpUntil([&Dialog] { return Dialog.Visible() && Dialog.Showing(); });
        Pump(60);
        Drive();
        // A result that Drive has already brought about, such as mrOK after a click on OK, is left
        // alone.
        if (Dialog.Visible() && Dialog.ModalResult() == mrNone) Dialog.SetModalResult(mrAbort);
    });
    return Dialog.ShowModal();
}

// Runs Step from a thread timer once Ready holds, checked every 50 ms from whatever message loop
// runs (a nested modal one too).
inline void WhenReady(std::function<bool()> Ready, std::function<void()> Step)
{
    // Static because the timer callback is a plain function pointer and cannot capture. Only one
    // wait can be pending: a second call before the first has run replaces it.
    static std::function<bool()> PendingReady;
    static std::function<void()> PendingStep;
    PendingReady = std::move(Ready);
    PendingStep = std::move(Step);
    SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR Id, DWORD) {
        if (!PendingReady || !PendingReady()) return;
        // The timer is stopped and the pending step cleared before the step runs. The step may
        // enter a message loop of its own, where another tick would otherwise start it a second
        // time. Moving it to a local also lets it call WhenReady() again.
        KillTimer(nullptr, Id);
        PendingReady = nullptr;
        auto Run = std::move(PendingStep);
        Run();
    });
}

// Gives the first form of type T that is on the screen and passes over those merely created.
// Returns null if there is none, which makes it usable as the condition of WhenReady().
template <class T> T* ShownForm()
{
    for (int i = 0; i < Screen().FormCount(); ++i)
        if (auto* F = dynamic_cast<T*>(Screen().Forms(i)); F && F->Visible() && F->Showing()) return F;
    return nullptr;
}

template <class T> using TOwned = std::unique_ptr<T, void (*)(T*)>;
// For forms created without an owner, which nobody else would release. They end through Free(),
// not through delete.
template <class T> TOwned<T> Own(T* Form)
{
    return TOwned<T>(Form, [](T* F) { F->Free(); });
}

void Escape(TCustomForm& Form)
{
    // The key goes to the focused control, as a real one would, or to the form itself when nothing
    // has the focus.
    HWND Focus = GetFocus();
    PostKey(Focus ? Focus : static_cast<HWND>(Form.Handle()), VK_ESCAPE);
    Pump(60);
}

// The click is posted, so it takes effect only while messages are pumped. The 60 ms suit immediate
// results; a test waiting for the router adds a PumpUntil() of its own. If the click opens a modal
// dialog, this does not return before that dialog has closed.
void ClickButton(TWinControl* Button)
{
    PostClick(static_cast<HWND>(Button->Handle()), 6, 6);
    Pump(60);
}

TEST_F(RouterWindows, SnmpSettingsDetectOnOkWhileTheLoopGoesOn)
{
    auto D = Own(Create<TfmSnmpSettings>(nullptr));
    TCommInfo Info;
    Info.Host = "127.0.0.1";
    Info.Version = 3;
    Info.UserName = "shaaes256";
    Info.AuthPass = SnmpdAuthPass("shaaes256");
    Info.PrivPass = SnmpdPrivPass("shaaes256");
    // Starts at authentication without privacy, so that the later switch to level 2 can be seen to
    // enable the privacy controls.
    Info.SecLevel = 1;
    D->SetCommInfo(Info);
    EXPECT_EQ(D->pcDeviceInfo->ActivePageIndex(), spV3);
    EXPECT_TRUE(D->edAuthPass->Enabled());
    EXPECT_FALSE(D->edPrivPass->Enabled()) << "authNoPriv";
    D->cmbAuthPriv->SetItemIndex(2);
    // Called by hand, since the level was set in code and not chosen by a user.
    D->cmbAuthPrivChange(nullptr);
    EXPECT_TRUE(D->cmbPrivType->Enabled());

    // A timer stands in for the heartbeat: its ticks go on during the detection. (The program's
    // clock is the test's fake one here.)
    const auto Ms = [] {
        return static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
    };
    TTimer Beat(nullptr);
    Beat.SetInterval(100);
    uint64_t Last = Ms(), LongestGap = 0;
    int Ticks = 0;
    // Measures the time since the previous tick. If the detection held up the message loop for 700
    // ms, the next tick would record a gap of at least that length.
    Beat.OnTimer = [&](TObject*) {
        const uint64_t Now = Ms();
        LongestGap = std::max(LongestGap, Now - Last);
        Last = Now;
        ++Ticks;
    };
    uint64_t OkTook = 0;
    const TModalResult Result = RunModal(*D, [&] {
        Beat.SetEnabled(true);
        // Restarted together with the timer, so that the time taken to open the dialog does not
        // count as a gap.
        Last = Ms();
        LongestGap = 0;
        const uint64_t Start = Last;
        ClickButton(D->ButtonRow()->OKButton());
        // The click returns to this loop, and the dialog gets its result only after every
        // algorithm on Auto has been settled with the agent.
        PumpUntil([&] { return D->ModalResult() != mrNone; }, 20000);
        OkTook = Ms() - Start;
        Beat.SetEnabled(false);
    });
    EXPECT_EQ(Result, mrOK);
    EXPECT_TRUE(Boxes.empty());
    // Read from the controls of the closed dialog, which is how a caller gets the detected
    // algorithms.
    const TCommInfo Found = D->GetCommInfo();
    EXPECT_EQ(Found.AuthAlg, 1); // SHA1
    EXPECT_FALSE(Found.NeedsProbe());
    EXPECT_EQ(D->cmbAuthType->Text(), "SHA1");
    std::printf("detection on OK: %llu ms, %d ticks, longest gap between ticks %llu ms\n",
                static_cast<unsigned long long>(OkTook), Ticks, static_cast<unsigned long long>(LongestGap));
    // A single tick shows that messages were handled during the detection. The durations are
    // printed but not checked.
    EXPECT_GT(Ticks, 0);
}

TEST_F(RouterWindows, SnmpSettingsTestShowsTheSystemTextsAndTheFailures)
{
    auto D = Own(Create<TfmSnmpSettings>(nullptr));
    TCommInfo Info;
    Info.Host = "127.0.0.1";
    Info.Version = 2;
    Info.Community = "";
    D->SetCommInfo(Info);
    RunModal(*D, [&] {
        // Asked for explicitly, so the check does not depend on when the dialog next updates its
        // actions.
        D->acSNMP->UpdateActions();
        EXPECT_FALSE(D->acTest->Enabled()) << "no community";
        D->edCommunityV2->SetText("public");
        D->acSNMP->UpdateActions();
        EXPECT_TRUE(D->acTest->Enabled());
        ClickButton(D->btTest);
        PumpUntil([&] { return !Boxes.empty(); }, 10000);
        D->edCommunityV2->SetText("wrong");
        ClickButton(D->btTest);
        // The boxes add up over the test, so each wait names the total it expects: one, then two,
        // then three.
        PumpUntil([&] { return Boxes.size() == 2; }, 10000);
        // SNMPv3 with a wrong password: the detection's message, and the dialog stays open.
        D->pcDeviceInfo->SetActivePageIndex(spV3);
        D->edUserName->SetText("md5des");
        // Position 1 calls for no privacy password, so the wrong authentication password is the
        // only thing amiss.
        D->cmbAuthPriv->SetItemIndex(1);
        D->edAuthPass->SetText("wrong password");
        ClickButton(D->ButtonRow()->OKButton());
        PumpUntil([&] { return Boxes.size() == 3; }, 10000);
        // The failed detection refused the OK. RunModal() then closes the dialog with mrAbort.
        EXPECT_TRUE(D->Visible());
    });
    ASSERT_EQ(Boxes.size(), 3u);
    EXPECT_EQ(Boxes[0].Kind, bkInformation);
    EXPECT_EQ(Boxes[0].Html, "lab-router<br>&lt;img src=x onerror=alert(1)&gt;<br>noc@lab.test<br>Rack &lt;2&gt;");
    EXPECT_EQ(Boxes[1].Html, "Connection error");
    EXPECT_EQ(Boxes[2].Html,
              "Could not detect the SNMPv3 algorithms on <b>127.0.0.1</b>. Check the user name and passwords.");
}

TEST_F(RouterWindows, NewRouterStartsAtTheDefaultGatewayAndListsTheUPnPGateway)
{
    // Before the dialog is created, because the gateway has to be in its list as soon as it opens.
    DiscoverGateway();
    auto D = Own(Create<TfmRouterSelect>(nullptr));
    // Comes from the gateway address that SetUp() put into the scripted interfaces. The agent
    // answers there, so the list of WAN interfaces is filled without any input.
    EXPECT_EQ(D->edSNMPTarget->Text(), "127.0.0.1");
    EXPECT_NE(D->cmbSNMPWanIf->Items.IndexOf("lo"), -1);
    EXPECT_EQ(D->cmbSNMPWanIf->ItemIndex(), 0);
    EXPECT_EQ(D->CommInfo.Version, 2);
    EXPECT_TRUE(D->rbUPnP->Enabled());
    // SNMP is the choice at the start, so the UPnP list is filled but stays disabled until its
    // radio button is clicked.
    EXPECT_FALSE(D->cmbUPnPTarget->Enabled());
    ASSERT_EQ(D->cmbUPnPTarget->Items.Count(), 1);
    EXPECT_EQ(D->cmbUPnPTarget->Text(), "Lab <Gateway>");
    EXPECT_EQ(D->UpnpUdns, std::vector<std::string>{"uuid:7a1b-lab-gateway"});
    EXPECT_EQ(D->cmbUPnPWanIf->Text(), "WANCommonIFC1");
    EXPECT_EQ(D->GetKind(), rkSnmp);
    EXPECT_EQ(D->GetDescription(), "127.0.0.1 " + D->cmbSNMPWanIf->Text());

    const TModalResult Result = RunModal(*D, [&] {
        ClickButton(D->rbUPnP);
        EXPECT_TRUE(D->cmbUPnPTarget->Enabled());
        EXPECT_FALSE(D->edSNMPTarget->Enabled());
        ClickButton(D->ButtonRow()->OKButton());
    });
    EXPECT_EQ(Result, mrOK);
    EXPECT_EQ(D->GetKind(), rkUPnP);
    EXPECT_EQ(D->GetDescription(), "Lab <Gateway> WANCommonIFC1");
    // Loading the text again shows what would be stored: the gateway's UDN and its name, with the
    // angle brackets unescaped.
    TUPnPConfig Config;
    Config.Load(D->GetConfigText());
    EXPECT_EQ(Config.UDN, "uuid:7a1b-lab-gateway");
    EXPECT_EQ(Config.Name, "Lab <Gateway>");
}

TEST_F(RouterWindows, EditFindsTheStoredInterfaceOnTheOtherVersion)
{
    TUPnPServiceRoot Empty;
    // An empty root means no UPnP gateway to offer, so the UPnP choice is disabled below. Empty is
    // declared before the guard whose function refers to it and so outlives it.
    TSetterGuard<TUPnPRootSource> NoGateway(SetUPnPRootSource, [&Empty]() -> TUPnPServiceRoot& { return Empty; });
    // Stored as version 2 with a community that answers on version 1 alone: the first request
    // fails, the retry succeeds, and the text given back by the dialog carries version 1.
    auto D = Own(TfmRouterSelect::CreateForEdit(nullptr, SnmpRouter("onlyv1", 2, "lo")));
    EXPECT_EQ(D->cmbSNMPWanIf->Text(), "lo");
    EXPECT_EQ(D->CommInfo.Version, 1) << "answered on the retry";
    EXPECT_FALSE(D->rbUPnP->Enabled());
    TSNMPConfig Config;
    Config.Load(D->GetConfigText());
    EXPECT_EQ(Config.CommInfo.Version, 1);
    EXPECT_EQ(Config.CommInfo.Community, "onlyv1");
    EXPECT_EQ(Config.WanIfName, "lo");

    // Nothing changed: the same text, secrets included, so that the edit changes nothing.
    const std::string Unchanged = SnmpRouter("public", 2, "lo");
    auto Same = Own(TfmRouterSelect::CreateForEdit(nullptr, Unchanged));
    EXPECT_EQ(Same->GetConfigText(), Unchanged);

    // A router that does not answer: the list stays empty and OK says why.
    auto Silent = Own(TfmRouterSelect::CreateForEdit(nullptr, SnmpRouter("nobody", 2, "lo")));
    EXPECT_EQ(Silent->cmbSNMPWanIf->Items.Count(), 0);
    RunModal(*Silent, [&] {
        // The refusal is an exception, which the application's handler records while the dialog
        // stays open.
        ClickButton(Silent->ButtonRow()->OKButton());
        EXPECT_TRUE(Silent->Visible());
    });
    ASSERT_EQ(Exceptions.size(), 1u);
    EXPECT_EQ(Exceptions[0], "Router interface cannot be empty. Your router probably does not support the "
                             "<b>SNMP</b> protocol, which is required for this feature.");
}

TEST_F(RouterWindows, SnmpSettingsFromTheRouterDialogQueryAgain)
{
    TUPnPServiceRoot Empty;
    TSetterGuard<TUPnPRootSource> NoGateway(SetUPnPRootSource, [&Empty]() -> TUPnPServiceRoot& { return Empty; });
    auto D = Own(TfmRouterSelect::CreateForEdit(nullptr, SnmpRouter("nobody", 2, "lo")));
    EXPECT_EQ(D->cmbSNMPWanIf->Items.Count(), 0);
    std::string Shown;
    RunModal(*D, [&] {
        // Set up before the click: btSettings opens a nested modal dialog, and ClickButton() does
        // not return until that one has closed. The timer runs in the nested loop and operates the
        // settings from there.
        WhenReady([] { return ShownForm<TfmSnmpSettings>() != nullptr; },
                  [&] {
                      TfmSnmpSettings* S = ShownForm<TfmSnmpSettings>();
                      // Notes what the settings opened with: the router dialog has to pass on both
                      // its community and its host.
                      Shown = S->edCommunityV2->Text() + "@" + S->Host;
                      S->edCommunityV2->SetText("public");
                      ClickButton(S->ButtonRow()->OKButton());
                  });
        ClickButton(D->btSettings);
        // No further click is needed: accepting the settings makes the router dialog ask again
        // with the new community.
        PumpUntil([&] { return D->cmbSNMPWanIf->Items.Count() > 0; }, 10000);
    });
    EXPECT_EQ(Shown, "nobody@127.0.0.1");
    EXPECT_EQ(D->CommInfo.Community, "public");
    EXPECT_EQ(D->cmbSNMPWanIf->Text(), "lo") << "the stored interface, found again";
}

TEST_F(RouterWindows, TypingAKnownRoutersAddressTakesItsCredentials)
{
    DiscoverGateway();
    bool Added = false;
    // Stored with version 1 and onlyv1, so that its credentials can be told from the default
    // version 2 and from the public set below.
    AddRouterAdapter(AdapterList(), SnmpRouter("onlyv1", 1, "lo"), "127.0.0.1 lo", akSnmpRouter, Added);
    auto D = Own(Create<TfmRouterSelect>(nullptr));
    EXPECT_EQ(D->edSNMPTarget->Text(), "") << "a known router's credentials, no address";
    EXPECT_EQ(D->CommInfo.Community, "onlyv1");
    EXPECT_EQ(D->cmbSNMPWanIf->Items.Count(), 0);
    RunModal(*D, [&] {
        // As after another router's settings: other credentials for another host.
        D->CommInfo.Community = "public";
        D->CommInfo.Host = "router.invalid";
        D->edSNMPTarget->SetFocus();
        // Posted character by character, so the field changes nine times, as it does when a user
        // types.
        for (const char C : std::string("127.0.0.1"))
            PostMessageW(static_cast<HWND>(D->edSNMPTarget->Handle()), WM_CHAR, static_cast<WPARAM>(C), 1);
        Pump(100);
        // Shortly after the typing the countdown still stands at 2; the list only has to fill
        // within the 6 seconds that follow.
        EXPECT_EQ(D->QueryCountdown, 2);
        PumpUntil([&] { return D->cmbSNMPWanIf->Items.Count() > 0; }, 6000);
    });
    EXPECT_EQ(D->CommInfo.Community, "onlyv1") << "taken over before the query";
    EXPECT_EQ(D->CommInfo.Version, 1);
    EXPECT_EQ(D->cmbSNMPWanIf->Text(), "lo");
}

// An agent that answers a row at a time keeps a walk going for its whole deadline: meanwhile the
// dialog takes input, and Escape ends the query at once and closes it.
TEST_F(RouterWindows, ASlowQueryLeavesTheDialogUsableAndEscapeEndsIt)
{
    DiscoverGateway();
    auto D = Own(TfmRouterSelect::CreateForEdit(nullptr, SnmpRouter("public", 2, "lo")));
    snmptest::TFakeAgent SlowAgent;
    SlowAgent.EndlessUnder = "1.3.6.1.2.1.2.2.1.2"; // ifDescr
    // Atomic so that the count can be read from the message loop while the walk goes on, whichever
    // thread the answers come from.
    std::atomic<int> Asked{0};
    auto Client = std::make_unique<snmptest::TScriptedClient>(SlowAgent);
    Client->WalkTimeout = 5000; // so that a dialog that cannot be closed still ends the test
    Client->BeforeAnswer = [&Asked] {
        ++Asked;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    };
    // Moving the pointer does not move the client, so this reference stays valid for as long as
    // the dialog keeps the query.
    snmptest::TScriptedClient& Slow = *Client;
    // Put in after the dialog was created, so the opening query still went to the real agent and
    // only the next one is slow.
    D->SnmpQuery = std::make_unique<TSnmpQuery>(std::move(Client));
    bool EnabledMeanwhile = false;
    const TModalResult Result = RunModal(*D, [&] {
        // From the query's own message loop, once the walk is under way.
        WhenReady([&] { return Asked > 0; },
                  [&] {
                      // Taken while the walk is running and checked after the dialog has closed.
                      EnabledMeanwhile = IsWindowEnabled(static_cast<HWND>(D->Handle())) != FALSE;
                      PostKey(static_cast<HWND>(D->edSNMPTarget->Handle()), VK_ESCAPE);
                  });
        // The changed address is what makes the dialog ask again, this time through the slow
        // client.
        D->edSNMPTarget->SetText("127.0.0.2");
        PumpUntil([&] { return D->ModalResult() != mrNone; }, 20000);
    });
    EXPECT_TRUE(EnabledMeanwhile);
    EXPECT_EQ(Result, mrCancel);
    EXPECT_EQ(Slow.Status(), wirrel::soCancelled) << Slow.StatusText();
    // At 100 ms an answer, a walk that ran to its 5000 ms deadline would collect about 50, so
    // fewer than 30 means that it was cut short.
    EXPECT_LT(Asked.load(), 30) << "the walk ended at the Escape, not at its deadline";
}

TEST_F(RouterWindows, NewRouterGivesTheDiscoveryThreeSeconds)
{
    TUPnPServiceRoot Empty;
    TSetterGuard<TUPnPRootSource> NoGateway(SetUPnPRootSource, [&Empty]() -> TUPnPServiceRoot& { return Empty; });
    // The program's clock is the test's: a timer moves it while the dialog waits.
    TTimer Mover(nullptr);
    Mover.SetInterval(20);
    // Each tick of 20 ms moves the program's clock by 250 ms, so three seconds pass in 12 ticks,
    // about a quarter of a second. The timer needs a message loop: the clock moves only if the
    // dialog handles messages while it waits.
    Mover.OnTimer = [this](TObject*) { Clock.Advance(250); };
    Mover.SetEnabled(true);
    const uint64_t Before = GetTickCount64Ms();
    auto D = Own(Create<TfmRouterSelect>(nullptr));
    Mover.SetEnabled(false);
    EXPECT_GE(GetTickCount64Ms() - Before, UPnPFirstAnswerMs);
    // The clock moves in steps of 250 ms, so the wait overshoots a little; the 1000 ms allow for
    // four steps.
    EXPECT_LT(GetTickCount64Ms() - Before, UPnPFirstAnswerMs + 1000);
    EXPECT_EQ(D->cmbUPnPTarget->Items.Count(), 0);
}

// ---- The adapters dialog ---------------------------------------------------------------------

class AdaptersWindow : public RouterWindows {
protected:
    // The router dialog as scripted: its answers in turn, and what it was opened with.
    std::deque<TRouterDialogResult> RouterAnswers;
    // A null Edit in the runner below stands for a new router.
    std::vector<std::string> RouterOpened; // "new" or the edited configuration
    // Replaces the real router dialog, so that a click on Router Monitoring returns at once with
    // the next scripted result. When none is left, a default TRouterDialogResult is returned.
    TSetterGuard<TRouterDialogRunner> RouterRunner{SetRouterDialogRunner, [this](TComponent*, const std::string* Edit) {
                                                       RouterOpened.push_back(Edit ? *Edit : "new");
                                                       TRouterDialogResult R;
                                                       if (!RouterAnswers.empty()) {
                                                           R = RouterAnswers.front();
                                                           RouterAnswers.pop_front();
                                                       }
                                                       return R;
                                                   }};

    // Puts tick, text and order into one list of strings, so that a single comparison covers all
    // three.
    std::vector<std::string> Lines(TfmAdapters& D)
    {
        std::vector<std::string> Out;
        for (int i = 0; i < D.clAdapters->Items.Count(); ++i)
            Out.push_back((D.clAdapters->Checked(i) ? "[x] " : "[ ] ") + D.clAdapters->Items[i]);
        return Out;
    }
    // Matches the whole description, so a renamed entry is found under its new name only. The
    // pointer belongs to the adapter list and is void once the entry is deleted; null means no
    // such entry.
    TAdapterItemEx* Find(const std::string& Description)
    {
        for (const auto& Item : AdapterList().Items())
            if (Item->Description == Description) return Item.get();
        return nullptr;
    }
};

TEST_F(AdaptersWindow, TicksTakeEffectOnOkOnly)
{
    auto D = Own(Create<TfmAdapters>(nullptr));
    EXPECT_EQ(Lines(*D), (std::vector<std::string>{"[x] Ethernet", "[ ] Wi-Fi"})) << "no Applications line";
    EXPECT_EQ(D->btRouterMonitoring->Caption(), "Router Monitoring");
    RunModal(*D, [&] {
        D->clAdapters->SetChecked(0, false);
        D->clAdapters->SetChecked(1, true);
        Escape(*D);
    });
    // The adapter list is asked, not the dialog, whose boxes still show the abandoned ticks.
    EXPECT_TRUE(Find("Ethernet")->Active());
    EXPECT_FALSE(Find("Wi-Fi")->Active());

    // A new dialog takes its ticks from the adapter list again, so the same two changes are made
    // once more, this time with OK.
    auto Again = Own(Create<TfmAdapters>(nullptr));
    const TModalResult Result = RunModal(*Again, [&] {
        Again->clAdapters->SetChecked(0, false);
        Again->clAdapters->SetChecked(1, true);
        ClickButton(Again->ButtonRow()->OKButton());
    });
    EXPECT_EQ(Result, mrOK);
    EXPECT_FALSE(Find("Ethernet")->Active());
    EXPECT_TRUE(Find("Wi-Fi")->Active());
}

TEST_F(AdaptersWindow, RenameKeepsTheTextAsEnteredAndActionsFollowTheKind)
{
    RouterAnswers.push_back({true, SnmpRouter("public", 2, "lo"), rkSnmp, "127.0.0.1 lo"});
    auto D = Own(Create<TfmAdapters>(nullptr));
    RunModal(*D, [&] {
        D->alAdapterActions->UpdateActions();
        EXPECT_FALSE(D->acRename->Enabled()) << "nothing selected";
        ClickButton(D->btRouterMonitoring);
        D->alAdapterActions->UpdateActions();
        EXPECT_EQ(D->clAdapters->ItemIndex(), 2);
        EXPECT_TRUE(D->acEdit->Enabled());
        EXPECT_TRUE(D->acDeleteAdapter->Enabled());
        D->clAdapters->SetItemIndex(0);
        // Called by hand because the line was selected in code; it brings the details label up to
        // date.
        D->clAdaptersSelectionChange(nullptr);
        D->alAdapterActions->UpdateActions();
        EXPECT_FALSE(D->acEdit->Enabled());
        EXPECT_FALSE(D->acDeleteAdapter->Enabled());
        EXPECT_TRUE(D->acRename->Enabled());
        EXPECT_EQ(D->lbDetails->Caption(), "IP address: 10.0.0.1");
        // Queued before the rename, since the presenter answers the box while Execute() is still
        // running. The spaces around the name must survive.
        Answers.push_back({0, "  Office <LAN>  "});
        D->acRename->Execute();
        Escape(*D);
    });
    EXPECT_EQ(Lines(*D), (std::vector<std::string>{"[x]   Office <LAN>  ", "[ ] Wi-Fi", "[x] 127.0.0.1 lo"}));
    // The name holds although the dialog was cancelled: renaming takes effect at once, unlike the
    // ticks.
    EXPECT_NE(Find("  Office <LAN>  "), nullptr);
    // Cancelled: the added router stays, inactive.
    TAdapterItemEx* Router = Find("127.0.0.1 lo");
    ASSERT_NE(Router, nullptr);
    EXPECT_FALSE(Router->Active());
    EXPECT_EQ(RouterOpened, std::vector<std::string>{"new"});
}

TEST_F(AdaptersWindow, EditsAndAdditionsMeetTheirDuplicates)
{
    const std::string First = SnmpRouter("public", 2, "lo");
    const std::string Second = SnmpRouter("public", 2, "eth9");
    // An entry counts as the same router by its host and WAN interface. The third result has
    // another community and version but names the first entry's interface, and the fourth differs
    // from the second in its community alone, so both meet an existing entry.
    RouterAnswers = {{true, First, rkSnmp, "127.0.0.1 lo"},
                     {true, Second, rkSnmp, "127.0.0.1 eth9"},
                     {true, SnmpRouter("other", 1, "lo"), rkSnmp, "127.0.0.1 lo"}, // the edit: the first's router
                     {true, SnmpRouter("x", 2, "eth9"), rkSnmp, "again"}}; // added again: selected
    auto D = Own(Create<TfmAdapters>(nullptr));
    RunModal(*D, [&] {
        ClickButton(D->btRouterMonitoring);
        ClickButton(D->btRouterMonitoring);
        EXPECT_EQ(D->clAdapters->ItemIndex(), 3);
        D->acEdit->Execute();
        EXPECT_EQ(D->clAdapters->ItemIndex(), 2) << "the entry monitoring that router";
        D->clAdapters->SetItemIndex(0);
        ClickButton(D->btRouterMonitoring);
        EXPECT_EQ(D->clAdapters->ItemIndex(), 3);
        ClickButton(D->ButtonRow()->OKButton());
    });
    // The one box is from the refused edit; the repeated addition shows none.
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Kind, bkWarning);
    EXPECT_EQ(Boxes[0].Html, "This interface is already being monitored");
    EXPECT_EQ(RouterOpened, (std::vector<std::string>{"new", "new", Second, "new"}));
    EXPECT_EQ(Find("127.0.0.1 eth9")->Name, Second) << "the edited entry did not change";
    EXPECT_EQ(Lines(*D).size(), 4u);
    EXPECT_TRUE(Find("127.0.0.1 eth9")->Active());
}

TEST_F(AdaptersWindow, DeleteAsksFirstAndTakesTheUsageAlong)
{
    const std::string Gate = SnmpRouter("public", 2, "lo");
    Exec("INSERT INTO USER (NAME) VALUES ('alice')");
    // The row goes straight into the table, with the router's configuration text as its name and 1
    // as its kind, which the checks at the end count by.
    Exec("INSERT INTO ADAPTER (NAME, KIND, DESC, ACTIVE) VALUES ('" + Gate + "', 1, 'Router', 0)");
    Exec("INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) SELECT ID, 1, '2024-03-04', 5, 1, 2 "
         "FROM ADAPTER WHERE KIND = 1");
    // The rows were added behind the list's back, after SetUp() had loaded it, so it has to be
    // loaded again before the dialog is created.
    AdapterList().LoadFromDatabase();
    auto D = Own(Create<TfmAdapters>(nullptr));
    const int Line = D->clAdapters->Items.IndexOf("Router");
    ASSERT_GE(Line, 0);
    RunModal(*D, [&] {
        D->clAdapters->SetItemIndex(Line);
        // Button 1 cancels the first question and button 0 confirms the second.
        Answers = {{1, ""}, {0, ""}};
        D->acDeleteAdapter->Execute(); // Cancel
        EXPECT_EQ(D->clAdapters->Items.IndexOf("Router"), Line);
        D->acDeleteAdapter->Execute(); // Delete
        // The dialog itself is cancelled, yet the entry and its usage stay deleted: the deletion
        // does not wait for OK.
        Escape(*D);
    });
    ASSERT_EQ(Boxes.size(), 2u);
    EXPECT_EQ(Boxes[0].Kind, bkWarning);
    EXPECT_EQ(Boxes[0].Html, "This will delete all usage data associated with this network interface. Do you want "
                             "to continue?");
    EXPECT_EQ(D->clAdapters->Items.IndexOf("Router"), -1);
    EXPECT_EQ(Find("Router"), nullptr);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM USAGE"), std::vector<std::string>{"0"});
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM ADAPTER WHERE KIND = 1"), std::vector<std::string>{"0"});
}

TEST_F(AdaptersWindow, AGatewayChosenInTheRouterDialogJoinsTheList)
{
    DiscoverGateway();
    // An empty runner takes the place of the fixture's scripted one for this test, so the button
    // opens the real router dialog.
    TSetterGuard<TRouterDialogRunner> Real(SetRouterDialogRunner, {});
    auto D = Own(Create<TfmAdapters>(nullptr));
    bool Chosen = false;
    const TModalResult Result = RunModal(*D, [&] {
        WhenReady([] { return ShownForm<TfmRouterSelect>() != nullptr; },
                  [&] {
                      TfmRouterSelect* R = ShownForm<TfmRouterSelect>();
                      R->rbUPnP->SetChecked(true);
                      // Noted here because the router dialog is gone by the time the test can
                      // check it.
                      Chosen = R->cmbUPnPWanIf->Text() == "WANCommonIFC1";
                      ClickButton(R->ButtonRow()->OKButton());
                  });
        ClickButton(D->btRouterMonitoring);
        // Two interfaces and the new gateway make three lines. OK is clicked only after that, so
        // that the new entry becomes active.
        PumpUntil([&] { return D->clAdapters->Items.Count() == 3; }, 10000);
        ClickButton(D->ButtonRow()->OKButton());
    });
    EXPECT_TRUE(Chosen);
    EXPECT_EQ(Result, mrOK);
    ASSERT_EQ(Lines(*D).size(), 3u);
    EXPECT_EQ(Lines(*D)[2], "[x] Lab <Gateway> WANCommonIFC1");
    TAdapterItemEx* Item = Find("Lab <Gateway> WANCommonIFC1");
    ASSERT_NE(Item, nullptr);
    EXPECT_EQ(Item->Kind, akUpnpRouter);
    EXPECT_TRUE(Item->Active());
}

// ---- Pictures ----------------------------------------------------------------------------------

// With TALLYRA_ROUTER_PICTURES naming a folder (ui/routers/tests/router-pictures.sh): the three dialogs,
// light and dark, at the display's resolution.
TEST_F(AdaptersWindow, Pictures)
{
    const char* Folder = std::getenv("TALLYRA_ROUTER_PICTURES");
    if (!Folder || !*Folder) GTEST_SKIP() << "TALLYRA_ROUTER_PICTURES names no folder for the pictures";
    DiscoverGateway();
    bool Added = false;
    AddRouterAdapter(AdapterList(), SnmpRouter("public", 2, "lo"), "127.0.0.1 lo", akSnmpRouter, Added);
    for (const bool Dark : {false, true}) {
        // Created before the dialogs of this pass and destroyed after them, so they are built and
        // painted in the dark colours throughout.
        std::unique_ptr<testkit::TDarkSystemColors> Colors;
        if (Dark) Colors = std::make_unique<testkit::TDarkSystemColors>();
        const auto Save = [&](TCustomForm& Form, const std::string& Name) {
            // Painted afresh and given 200 ms of messages, so that the capture shows a finished
            // window. At 96 pixels per inch the dark adapters dialog is written as
            // adapters-dark-96.png.
            Form.Repaint();
            Pump(200);
            WritePng(std::string(Folder) + "/" + Name + (Dark ? "-dark-" : "-light-") +
                         std::to_string(Form.PixelsPerInch()) + ".png",
                     CaptureWindow(static_cast<HWND>(Form.Handle())));
        };
        auto A = Own(Create<TfmAdapters>(nullptr));
        RunModal(*A, [&] {
            A->clAdapters->SetItemIndex(0);
            A->clAdaptersSelectionChange(nullptr);
            Save(*A, "adapters");
        });
        auto R = Own(Create<TfmRouterSelect>(nullptr));
        // The picture needs the window on the screen, hence the modal run; nothing closes the
        // dialog here, so RunModal() aborts it after the capture.
        RunModal(*R, [&] { Save(*R, "router-select"); });
        auto S = Own(Create<TfmSnmpSettings>(nullptr));
        TCommInfo Info;
        Info.Host = "127.0.0.1";
        Info.Version = 3;
        Info.UserName = "tallyv3";
        Info.AuthPass = "authpass123";
        // Level 1 shows both states in one picture: the authentication fields enabled and the
        // privacy fields disabled.
        Info.SecLevel = 1;
        S->SetCommInfo(Info);
        RunModal(*S, [&] { Save(*S, "snmp-settings"); });
    }
}

} // namespace
