// The graph window as a real window under Wine: opened through the adapter list's factory, fed by
// the heartbeat, placed from its stored row (and back inside the desktop when that is off every
// monitor), its edges, lock, zoom and state saved; the applications mode with its list and
// properties window; and a second of traffic through a lab pair shown within two heartbeats.

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include "GUI.Graph.h"

#include "Core.DB.h"
#include "Core.Lang.h"
#include "Core.ProcessTrack.h"
#include "Core.Settings.h"
#include "Forms.Forms.h"
#include "GUI.Anibars.h"
#include "GUI.Histogram.h"
#include "GUI.ProcessProperties.h"
#include "Lantra.SvgRenderer.Canvas.h"
#include "NetUtil.h"
#include "Ramulo.Control.h"
#include "Testkit.Scratch.h"
#include "Testkit.TestNet.h"
#include "Testkit.Window.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tallyra {
namespace {

class GraphWindow : public ::testing::Test {
protected:
    testkit::TScratchFolder Folder;
    std::unique_ptr<TLanguage> SavedLang;

    void SetUp() override
    {
        SavedLang = ReplaceLang(std::make_unique<TLanguage>("[English]\n"));
        platform::Application().Initialize();
        // As at start-up: the tool bar's pictures are SVG.
        lantra::RegisterSvgCanvasRenderer();
        const std::string Path = Folder.Path();
        SetDatabaseFolderFunc([Path] { return Path; });
        FreeDatabase();
        FreeSettings();
        GetSettings().GraphToolbar = true;
        GetSettings().AlwaysOnTop = false;
        GetSettings().GraphTitleBar = true;
        // Colours apart from each other, so that a count of one colour's pixels means something.
        GetSettings().BackColor = 0xFFFFFF;
        GetSettings().TextColor = 0x202020;
        GetSettings().RecvColor = 0xC80000;
        GetSettings().SendColor = 0x00A000;
    }
    void TearDown() override
    {
        platform::Application().ProcessMessages();
        FreeAdapterList();
        FreeDatabase();
        SetDatabaseFolderFunc(nullptr);
        FreeSettings();
        ReplaceLang(std::move(SavedLang));
    }
    static void AddRow(const std::string& Name, const std::string& Extra = "")
    {
        TTallyraDB& DB = GetDatabase();
        TDBLock Guard(DB);
        DB.Execute("INSERT INTO ADAPTER (NAME, DESC, KIND, ACTIVE) VALUES ('" + Name + "', 'Test', 0, 1)");
        if (!Extra.empty()) DB.Execute("UPDATE ADAPTER SET " + Extra + " WHERE NAME = '" + Name + "'");
    }
    static HWND H(platform::TWinControl* C) { return reinterpret_cast<HWND>(C->Handle()); }
};

// Pixels near a colour (0x00BBGGRR) in a capture.
int64_t CountColor(const testkit::TPixels& P, int32_t Color)
{
    const int R = Color & 0xFF, G = (Color >> 8) & 0xFF, B = (Color >> 16) & 0xFF;
    int64_t N = 0;
    for (uint32_t W : P.Words) {
        const int PR = (W >> 16) & 0xFF, PG = (W >> 8) & 0xFF, PB = W & 0xFF;
        if (std::abs(PR - R) < 24 && std::abs(PG - G) < 24 && std::abs(PB - B) < 24) ++N;
    }
    return N;
}

TEST_F(GraphWindow, OpensFedByTheHeartbeatPlacedInsideTheDesktopAndSavesItsState)
{
    AddRow("eth-test", "GRAPH_LEFT = 50000, GRAPH_TOP = 40, GRAPH_WIDTH = 300, GRAPH_HEIGHT = 120");
    RegisterGraphWindows();
    uint64_t Rate = 5000;
    std::unique_ptr<IGraphWindow> Window;
    TfmGraph* Form = TfmGraph::CreateForAdapter("eth-test");
    Window.reset(Form);
    bool Closed = false;
    Window->OnGetData = [&Rate](TTrafficHistory& R, TTrafficHistory& S) {
        for (int I = 0; I < 120; ++I) R.Push(Rate);
        S.Push(Rate / 4);
    };
    Window->OnClose = [&] {
        Closed = true;
        (void)Window.release(); // the window frees itself
    };
    Window->SetCaption("Ethernet");
    Window->Show();
    testkit::PumpMessages(100);

    // The stored left is off every monitor: half the primary's width, a quarter of its height,
    // centred on it.
    const platform::TMonitor Primary = platform::Screen().PrimaryMonitor();
    EXPECT_EQ(Form->Width(), Primary.BoundsRect.Width() / 2);
    EXPECT_EQ(Form->Height(), Primary.BoundsRect.Height() / 4);
    EXPECT_EQ(Form->Left(), Primary.BoundsRect.Left + (Primary.BoundsRect.Width() - Form->Width()) / 2);
    EXPECT_EQ(Form->Caption(), "Ethernet");
    EXPECT_EQ(Form->ilToolbar->Count(), 10);
    EXPECT_EQ(Form->Graph->RecvHistory().GetItem(0), 5000u);

    Rate = 7000;
    NotifyProgramEvent(TProgramEvent::Heartbeat);
    EXPECT_EQ(Form->Graph->RecvHistory().GetItem(0), 7000u);
    EXPECT_EQ(Form->Graph->SendHistory().GetItem(0), 1750u);
    Form->Graph->Repaint();
    testkit::PumpMessages(50);
    const testkit::TPixels Picture = testkit::CaptureClient(H(Form->Graph));
    ASSERT_FALSE(Picture.Empty());
    EXPECT_GT(CountColor(Picture, Form->Graph->RecvColor), 50) << "received bars drawn";

    // A title bar by default: no edge of the client resizes; the zoom is saved.
    EXPECT_EQ(Form->EdgeHitTest(1, 1), HTCLIENT);
    Form->acFontPlus->Execute();
    EXPECT_DOUBLE_EQ(Form->Zoom, 1.2);
    EXPECT_DOUBLE_EQ(ReadGraphRow(GetDatabase(), "eth-test").Font, 1.2);
    // Borderless: the frame's 10 pixels resize, through the graph too; locked, nothing does.
    GetSettings().GraphTitleBar = false;
    Form->ApplySettings();
    testkit::PumpMessages(50);
    EXPECT_EQ(Form->BorderStyle(), platform::bsNone);
    EXPECT_EQ(Form->EdgeHitTest(2, 2), HTTOPLEFT);
    POINT Corner{2, 40};
    ClientToScreen(H(Form->Graph), &Corner);
    EXPECT_EQ(SendMessageW(H(Form->Graph), WM_NCHITTEST, 0, MAKELPARAM(Corner.x, Corner.y)), HTTRANSPARENT);
    EXPECT_EQ(SendMessageW(H(Form), WM_NCHITTEST, 0, MAKELPARAM(Corner.x, Corner.y)), HTLEFT);
    Form->acLockMode->Execute();
    EXPECT_TRUE(Form->Locked());
    EXPECT_EQ(SendMessageW(H(Form), WM_NCHITTEST, 0, MAKELPARAM(Corner.x, Corner.y)), HTCLIENT);

    Form->SetBounds(100, 120, 320, 140);
    Form->Close();
    testkit::PumpMessages(50);
    EXPECT_TRUE(Closed);
    const TGraphRow Row = ReadGraphRow(GetDatabase(), "eth-test");
    EXPECT_TRUE(Row.Geometry == (TGraphGeometry{100, 120, Row.Geometry.Width, Row.Geometry.Height}));
    EXPECT_TRUE(Row.Locked);
    SetGraphWindowFactory(nullptr);
}

TEST_F(GraphWindow, LevelMetersGlideToTheCurrentRatesAndGoWhenSwitchedOff)
{
    AddRow("eth-bars", "GRAPH_LEFT = 40, GRAPH_TOP = 40, GRAPH_WIDTH = 300, GRAPH_HEIGHT = 160");
    GetSettings().DisplayAnibars = true;
    RegisterGraphWindows();
    uint64_t Rate = 8000;
    std::unique_ptr<TfmGraph> Form(TfmGraph::CreateForAdapter("eth-bars"));
    Form->OnGetData = [&Rate](TTrafficHistory& R, TTrafficHistory& S) {
        R.Push(16000);
        R.Push(Rate);
        S.Push(Rate / 2);
    };
    Form->Show();
    testkit::PumpMessages(50);
    ASSERT_NE(Form->Bars, nullptr);
    EXPECT_EQ(Form->Bars->Align(), platform::alRight);
    EXPECT_EQ(Form->Bars->RecvBar()->Max(), Form->Graph->MaxValue());
    ASSERT_TRUE(testkit::PumpUntil(
        [&] {
            platform::CheckSynchronize();
            return Form->Bars->RecvBar()->Value() == 8000;
        },
        3000));

    // A new rate: the received bar passes through a value between the two on its way.
    Rate = 2000;
    NotifyProgramEvent(TProgramEvent::Heartbeat);
    bool Between = false;
    EXPECT_TRUE(testkit::PumpUntil(
        [&] {
            platform::CheckSynchronize();
            const uint64_t V = Form->Bars->RecvBar()->Value();
            Between |= V > 2000 && V < 8000;
            return V == 2000 && Form->Bars->SendBar()->Value() == 1000;
        },
        3000));
    EXPECT_TRUE(Between) << "glided, not jumped";
    Form->Bars->Repaint();
    testkit::PumpMessages(50);
    const testkit::TPixels Picture = testkit::CaptureClient(H(Form->Bars));
    ASSERT_FALSE(Picture.Empty());
    // Against the graph's maximum (16 KB) both levels are low: a segment or two at the bottom of
    // each bar in its own colour, the background above them.
    EXPECT_GT(CountColor(Picture, GetSettings().SendColor), 20) << "sent bar drawn";
    EXPECT_GT(CountColor(Picture, GetSettings().RecvColor), 20) << "received bar drawn";
    EXPECT_GT(CountColor(Picture, GetSettings().BackColor), Picture.Width * 10) << "background";

    GetSettings().DisplayAnibars = false;
    Form->ApplySettings();
    EXPECT_EQ(Form->Bars, nullptr);
    Form.reset();
    SetGraphWindowFactory(nullptr);
}

TEST_F(GraphWindow, ToolBarPicturesAreDrawnInTheInkThatShowsOnTheGraphsColour)
{
    AddRow("eth-ink", "GRAPH_LEFT = 40, GRAPH_TOP = 40, GRAPH_WIDTH = 300, GRAPH_HEIGHT = 160");
    std::unique_ptr<TfmGraph> Form(TfmGraph::CreateForAdapter("eth-ink"));
    Form->Show();
    testkit::PumpMessages(50);
    struct TCase {
        platform::TColor Back;
        int32_t Ink;
    };
    // White (the light schemes'), black (the dark scheme's) and the default mid grey, on which
    // the dark ink all but vanished. The other ink's strokes blend only between it and the
    // background, so pixels of this ink's colour show which one was drawn.
    for (const TCase& C : {TCase{0xFFFFFF, 0x555555}, TCase{0x000000, 0xD4D4D4}, TCase{0x808080, 0xD4D4D4}}) {
        GetSettings().BackColor = C.Back;
        Form->ApplySettings();
        Form->tbGraph->Repaint();
        testkit::PumpMessages(50);
        const testkit::TPixels Bar = testkit::CaptureClient(H(Form->tbGraph));
        ASSERT_FALSE(Bar.Empty());
        EXPECT_GT(CountColor(Bar, C.Back), Bar.Width * 10) << std::hex << C.Back << ": the bar on the graph's colour";
        EXPECT_GT(CountColor(Bar, C.Ink), 60) << std::hex << C.Back;
    }
}

TEST_F(GraphWindow, ApplicationsModeListsProgramsAndShowsTheirProperties)
{
    GetSettings().TrackMode = 1;
    AddRow("apps");
    TProcessTrack& Track = ProcessTrack();
    Track.Clear();
    for (uint32_t Pid : {41u, 42u}) {
        TProcessTableLock Lock(Track);
        TProcessItem Item;
        Item.ProcessId = Pid;
        Item.FileName = "C:\\windows\\system32\\notepad.exe";
        Item.Description = "Notepad";
        TConnectionItem Connection("tcp", TConnectionEndpoint{});
        Connection.AddTraffic(1000 * Pid, 10, 1000);
        uint64_t R = 0, S = 0;
        Connection.CloseSecond(R, S);
        Item.Connections.insert_or_assign(1, std::move(Connection));
        Lock.Processes().insert_or_assign(Pid, std::move(Item));
    }
    std::unique_ptr<TfmGraph> Form(TfmGraph::CreateForAdapter("apps"));
    Form->OnGetData = [](TTrafficHistory&, TTrafficHistory&) {};
    Form->Show();
    testkit::PumpMessages(50);
    ASSERT_NE(Form->Processes, nullptr);
    Form->acModeProcess->Execute();
    EXPECT_TRUE(Form->ProcessMode());
    EXPECT_FALSE(Form->Graph->Visible());
    Form->UpdateData();
    ASSERT_EQ(Form->Processes->RootNodeCount(), 1u); // the two processes of one program
    Form->Processes->SetSelected(Form->Processes->GetFirst(), true);
    Form->acProperties->Update();
    EXPECT_TRUE(Form->acProperties->Enabled());
    Form->acProperties->Execute();
    testkit::PumpMessages(100);
    TfmProcessProperties* Properties = nullptr;
    for (int I = 0; I < Form->ComponentCount(); ++I)
        if (auto* P = dynamic_cast<TfmProcessProperties*>(Form->Components(I))) Properties = P;
    ASSERT_NE(Properties, nullptr);
    ASSERT_EQ(Properties->Properties().size(), 3u);
    EXPECT_EQ(Properties->Properties()[0].Name, "Process ID");
    EXPECT_EQ(Properties->Properties()[0].Value, "41, 42");
    EXPECT_EQ(Properties->Properties()[1].Value, "C:\\windows\\system32\\notepad.exe");
    EXPECT_GE(Properties->Width(), 432) << "never narrower than designed";
    EXPECT_LE(Properties->Width(), platform::Screen().WorkAreaRect().Width());
    Track.Clear();
}

// UDP datagrams from the pair's near end to its far end.
bool SendDatagrams(const std::string& From, const std::string& To, int Count, int Size)
{
    WSADATA Data;
    if (WSAStartup(MAKEWORD(2, 2), &Data) != 0) return false;
    const SOCKET S = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in Local{}, Dest{};
    Local.sin_family = Dest.sin_family = AF_INET;
    Dest.sin_port = htons(9);
    bool Ok = S != INVALID_SOCKET && inet_pton(AF_INET, From.c_str(), &Local.sin_addr) == 1 &&
              inet_pton(AF_INET, To.c_str(), &Dest.sin_addr) == 1 &&
              bind(S, reinterpret_cast<sockaddr*>(&Local), sizeof Local) == 0;
    std::vector<char> Payload(static_cast<size_t>(Size), 'x');
    for (int I = 0; I < Count && Ok; ++I)
        Ok = sendto(S, Payload.data(), Size, 0, reinterpret_cast<sockaddr*>(&Dest), sizeof Dest) == Size;
    if (S != INVALID_SOCKET) closesocket(S);
    WSACleanup();
    return Ok;
}

TEST_F(GraphWindow, ASecondOfLabTrafficShowsWithinTwoHeartbeats)
{
    const testkit::TTestNet Net("gr", true);
    if (!Net.Ready) GTEST_SKIP() << "no test network pair: " << Net.Error;
    RegisterNetUtilFactories();
    RegisterGraphWindows();
    TAdapterListEx& List = AdapterList();
    // Wine lists the near end under a GUID name, with the Linux name as its description.
    std::string Name;
    for (int Waited = 0; Waited < 10000 && Name.empty(); Waited += 200, Sleep(200)) {
        const std::unique_ptr<TIfList> Interfaces = DefaultNetUtilPlatform().NewIfList();
        for (const auto& If : Interfaces->Items())
            if (If->Description == Net.Interface) Name = If->Name;
    }
    ASSERT_FALSE(Name.empty()) << "the pair's interface " << Net.Interface << " is not listed";
    TAdapterItemEx* Item = nullptr;
    for (int Waited = 0; Waited < 5000 && !Item; Waited += 200, Sleep(200)) {
        List.SyncWithInterfaces();
        for (const auto& I : List.Items())
            if (I->Name == Name) Item = I.get();
    }
    ASSERT_NE(Item, nullptr) << "the pair's interface " << Net.Interface << " is not listed";
    Item->SetActive(true);
    Item->ShowGraph();
    auto* Form = dynamic_cast<TfmGraph*>(Item->Graph());
    ASSERT_NE(Form, nullptr);
    testkit::PumpMessages(50);
    List.SyncWithInterfaces();
    NotifyProgramEvent(TProgramEvent::Heartbeat);

    ASSERT_TRUE(SendDatagrams(Net.Near, Net.Far, 200, 1000)) << "cannot send through the pair";
    uint64_t Shown = 0;
    for (int Beat = 0; Beat < 2 && Shown < 200 * 1000; ++Beat) {
        Sleep(Beat == 0 ? 1000 : 1000);
        List.SyncWithInterfaces();
        NotifyProgramEvent(TProgramEvent::Heartbeat);
        Shown = Form->Graph->SendHistory().GetItem(0) + Form->Graph->SendHistory().GetItem(1);
    }
    EXPECT_GE(Shown, 200u * 1000u) << "the graph's newest seconds hold the datagrams";
    Form->Graph->Repaint();
    testkit::PumpMessages(50);
    const testkit::TPixels Picture = testkit::CaptureClient(H(Form->Graph));
    EXPECT_GT(CountColor(Picture, Form->Graph->SendColor), 3) << "the sent second is drawn";
    Item->CloseGraph();
    SetGraphWindowFactory(nullptr);
}

} // namespace
} // namespace tallyra
