// The taskbar widget and the tray pop-up against a fake shell in a process of its own (Wine has no
// taskbar): the widget on each side at four resolutions, the rebar limited through the real
// tallyra.dll mapped into the shell and released at the end, the widget back after the shell
// restarts, the hover and click forwarding, the pop-up by the taskbar's edge, and the bad inputs
// (no taskbar, a rebar that refuses, no hook library, a saved width beyond the taskbar). Every wait
// is on messages and events, bounded.

#include "GUI.Adapters.h"
#include "GUI.Histogram.h"
#include "GUI.TrayClickPopup.h"
#include "GUI.Windows.h"
#include "GUI.Windows.Taskbar.Form.h"
#include "Windows.Taskbar.Element.h"
#include "Windows.Taskbar.h"

#include "Core.SettingsTestUtil.h"
#include "Forms.Forms.h"
#include "OSUtil.h"
#include "Rtl.Threads.h"
#include "Testkit.Pixels.h"
#include "fakeshell/FakeShell.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace tallyra::test {
namespace {

using platform::Application;

bool WaitUntil(const std::function<bool()>& Done, DWORD TimeoutMs)
{
    const ULONGLONG End = GetTickCount64() + TimeoutMs;
    for (;;) {
        Application().ProcessMessages();
        platform::CheckSynchronize(0);
        if (Done()) return true;
        if (GetTickCount64() >= End) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

void Settle(DWORD Ms)
{
    WaitUntil([] { return false; }, Ms);
}

RECT WindowRectOf(HWND W)
{
    RECT R{};
    GetWindowRect(W, &R);
    return R;
}

bool Inside(const RECT& In, const RECT& Outer)
{
    return In.left >= Outer.left && In.top >= Outer.top && In.right <= Outer.right && In.bottom <= Outer.bottom;
}

bool Overlap(const RECT& A, const RECT& B)
{
    return A.left < B.right && B.left < A.right && A.top < B.bottom && B.top < A.bottom;
}

std::string Text(const RECT& R)
{
    return "(" + std::to_string(R.left) + "," + std::to_string(R.top) + "," + std::to_string(R.right) + "," +
           std::to_string(R.bottom) + ")";
}

// The fake shell's process, started beside this test and ended with it.
class TFakeShell {
public:
    explicit TFakeShell(const std::string& Args) : FArgs(Args) { Launch(Args); }
    void Launch(const std::string& Args)
    {
        const std::string Event = "TallyraFakeShellReady" + std::to_string(GetCurrentProcessId());
        FReady = CreateEventA(nullptr, FALSE, FALSE, Event.c_str());
        char Self[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, Self, MAX_PATH);
        std::string Folder = Self;
        Folder.resize(Folder.find_last_of("\\/") + 1);
        std::string Command = "\"" + Folder + "tallyra_fake_shell.exe\" " + Args + " --ready " + Event;
        STARTUPINFOA Start{};
        Start.cb = sizeof(Start);
        if (!CreateProcessA(nullptr, Command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &Start, &FInfo)) {
            ADD_FAILURE() << "the fake shell did not start: " << GetLastError();
            return;
        }
        CloseHandle(FInfo.hThread);
        if (!WaitReady()) ADD_FAILURE() << "the fake shell did not come up";
    }
    // Killed, as a crashed shell, and started again: a new process that announces itself.
    void Restart()
    {
        TerminateProcess(FInfo.hProcess, 1);
        WaitServing(FInfo.hProcess, 5000);
        CloseHandle(FInfo.hProcess);
        CloseHandle(FReady);
        FInfo = {};
        Launch(FArgs + " --announce");
    }
    ~TFakeShell()
    {
        if (FInfo.hProcess) {
            if (HWND T = Taskbar()) PostMessageW(T, fakeshell::WM_FAKESHELL_QUIT, 0, 0);
            // The widget may still be a child of its taskbar: its destruction needs this thread.
            if (!WaitServing(FInfo.hProcess, 5000)) TerminateProcess(FInfo.hProcess, 1);
            CloseHandle(FInfo.hProcess);
        }
        if (FReady) CloseHandle(FReady);
    }
    // Serving this thread's messages meanwhile: the shell destroys the widget, a window of this
    // thread, when it restarts.
    bool WaitReady() { return WaitServing(FReady, 10000); }
    static bool WaitServing(HANDLE Object, DWORD TimeoutMs)
    {
        const ULONGLONG End = GetTickCount64() + TimeoutMs;
        while (GetTickCount64() < End) {
            if (MsgWaitForMultipleObjects(1, &Object, FALSE, 50, QS_ALLINPUT) == WAIT_OBJECT_0) return true;
            Application().ProcessMessages();
            platform::CheckSynchronize(0);
        }
        return false;
    }
    // The first top-level window of the class that belongs to the fake shell.
    HWND Find(const wchar_t* Class) const
    {
        for (HWND W = FindWindowExW(nullptr, nullptr, Class, nullptr); W;
             W = FindWindowExW(nullptr, W, Class, nullptr)) {
            DWORD Pid = 0;
            GetWindowThreadProcessId(W, &Pid);
            if (Pid == FInfo.dwProcessId) return W;
        }
        return nullptr;
    }
    HWND Taskbar() const { return Find(L"Shell_TrayWnd"); }
    HWND Rebar() const { return FindWindowExW(Taskbar(), nullptr, L"ReBarWindow32", nullptr); }
    HWND Tray() const { return FindWindowExW(Taskbar(), nullptr, L"TrayNotifyWnd", nullptr); }
    LRESULT Send(UINT Message) const
    {
        DWORD_PTR Result = 0;
        SendMessageTimeoutW(Taskbar(), Message, 0, 0, SMTO_ABORTIFHUNG, 5000, &Result);
        return static_cast<LRESULT>(Result);
    }

private:
    std::string FArgs;
    PROCESS_INFORMATION FInfo{};
    HANDLE FReady = nullptr;
};

class WidgetTest : public TSettingsEnvironment {
protected:
    void SetUp() override
    {
        TSettingsEnvironment::SetUp();
        Application().Initialize();
        TSettings& S = GetSettings();
        S.Load(); // the defaults: colours of the scheme
        S.TaskBar = true;
        S.TaskMonitor = "";
        S.TaskAnchor = 2;
        S.TaskShowRates = true;
        S.TaskShowGraph = true;
        S.Transparent = false;
        S.TrayHover = 1;
        S.TaskWidth = 180;
        S.TaskHeight = 100;
        SetCursorPos(0, 0);
    }
    void TearDown() override
    {
        Element.reset();
        Settle(50);
        MultimonTray().Refresh();
        TSettingsEnvironment::TearDown();
    }

    // The element as the main view makes it; false when it did not stand within the time.
    bool Place(DWORD TimeoutMs = 10000)
    {
        Element = std::make_unique<TTaskbarElement>([this](TTaskbarElement&) { ++Created; },
                                                    [this](TTaskbarElement&) { ++Failed; }, Events);
        return WaitUntil([this] { return Created > 0 || Failed > 0; }, TimeoutMs) && Created > 0;
    }

    TWidgetEvents Events;
    std::unique_ptr<TTaskbarElement> Element;
    int Created = 0, Failed = 0;
};

// What the widget's layered window shows over a taskbar of colour Backdrop (0xRRGGBB). Wine on the
// test display keeps other processes' windows off a screen read, so this is the form's own surface.
testkit::TPixels WidgetPicture(const TfmTaskbar& Form, uint32_t Backdrop)
{
    testkit::TPixels P;
    P.Words = Form.Picture(Backdrop, P.Width, P.Height);
    return P;
}

int AlongTaskbar(const RECT& R, bool Vertical)
{
    return Vertical ? R.bottom - R.top : R.right - R.left;
}

// The shell grows its rebar over the widget once the library is in it and a heartbeat has posted
// the limit again (the one posted before the library was mapped reached no subclass).
void ExpectRebarHeld(TFakeShell& Shell, TTaskbarElement& Element, bool Vertical, int Limited)
{
    EXPECT_TRUE(WaitUntil([&] { return Shell.Send(fakeshell::WM_FAKESHELL_HOOKED) == 1; }, 5000))
        << "tallyra.dll is not in the shell";
    Element.Heartbeat();
    Settle(30);
    EXPECT_EQ(Shell.Send(fakeshell::WM_FAKESHELL_GROW), Limited) << "the library let the rebar grow";
    EXPECT_EQ(AlongTaskbar(WindowRectOf(Shell.Rebar()), Vertical), Limited);
}

TEST_F(WidgetTest, StandsInsideEachTaskbarBesideTheTrayAndLimitsTheRebarUntilItCloses)
{
    for (const char* Edge : {"bottom", "top", "left", "right"})
        for (int Dpi : {96, 120, 144, 192}) {
            SCOPED_TRACE(std::string(Edge) + " at " + std::to_string(Dpi) + " dpi");
            TFakeShell Shell(std::string("--edge ") + Edge + " --scale " + std::to_string(Dpi));
            const bool Vertical = std::string(Edge) == "left" || std::string(Edge) == "right";
            GetSettings().TaskWidth = MulDiv(180, Dpi, 96);
            GetSettings().TaskHeight = MulDiv(100, Dpi, 96);
            const int FullRebar = AlongTaskbar(WindowRectOf(Shell.Rebar()), Vertical);
            ASSERT_TRUE(Place()) << "failed " << Failed;
            TfmTaskbar* Form = Element->Form();
            ASSERT_NE(Form, nullptr);
            EXPECT_EQ(Element->Vertical(), Vertical);
            const HWND W = static_cast<HWND>(Form->Handle());
            EXPECT_EQ(GetParent(W), Shell.Taskbar());
            EXPECT_TRUE(IsWindowVisible(W));
            const RECT Widget = WindowRectOf(W), Taskbar = WindowRectOf(Shell.Taskbar());
            const RECT Tray = WindowRectOf(Shell.Tray()), Rebar = WindowRectOf(Shell.Rebar());
            EXPECT_TRUE(Inside(Widget, Taskbar)) << Text(Widget) << " in " << Text(Taskbar);
            EXPECT_FALSE(Overlap(Widget, Tray)) << Text(Widget) << " over the tray " << Text(Tray);
            EXPECT_FALSE(Overlap(Widget, Rebar)) << Text(Widget) << " over the buttons " << Text(Rebar);
            EXPECT_EQ(AlongTaskbar(Widget, Vertical), Vertical ? MulDiv(100, Dpi, 96) : MulDiv(180, Dpi, 96));
            // Both rates inside the widget, in full across a horizontal taskbar (a side taskbar of the
            // default thickness is narrower than "0.0 Mbit ▼" at 96 dpi: the text ends in an ellipsis).
            const TWidgetLayout& L = Form->LastLayout();
            EXPECT_GT(Form->Paints(), 0);
            if (!Vertical) { EXPECT_GE(L.Down.Width(), Form->LastTextWidth()) << Form->DownText(); }
            EXPECT_GE(L.Down.Left, 0);
            EXPECT_LE(L.Down.Right, Form->ClientWidth());
            EXPECT_LE(L.Up.Bottom, Form->ClientHeight());
            // The library is in the shell and holds the rebar where the widget begins.
            EXPECT_TRUE(Element->HookInstalled());
            const int Limited = AlongTaskbar(WindowRectOf(Shell.Rebar()), Vertical);
            EXPECT_EQ(Limited, FullRebar - AlongTaskbar(Widget, Vertical));
            ExpectRebarHeld(Shell, *Element, Vertical, Limited);
            // TALLYRA_WIDGET_PICTURES=<folder> (a Wine path): the widget over a dark and a light taskbar.
            if (const char* Folder = std::getenv("TALLYRA_WIDGET_PICTURES")) {
                const std::string Name = std::string(Folder) + "/widget-" + Edge + "-" + std::to_string(Dpi);
                testkit::WritePng(Name + "-opaque.png", WidgetPicture(*Form, 0x202020));
                GetSettings().Transparent = true;
                Form->Redraw();
                testkit::WritePng(Name + "-dark.png", WidgetPicture(*Form, 0x202020));
                testkit::WritePng(Name + "-light.png", WidgetPicture(*Form, 0xEEEEEE));
                GetSettings().Transparent = false;
            }
            // Closing gives the room back and lifts the limit.
            Element.reset();
            Settle(50);
            EXPECT_EQ(AlongTaskbar(WindowRectOf(Shell.Rebar()), Vertical), FullRebar);
            EXPECT_EQ(Shell.Send(fakeshell::WM_FAKESHELL_GROW), FullRebar);
            Created = Failed = 0;
        }
}

TEST_F(WidgetTest, ComesBackOnceAtTheSamePlaceAfterTheShellRestarts)
{
    TFakeShell Shell("--edge bottom --scale 96");
    GetSettings().TaskWidth = 180;
    ASSERT_TRUE(Place());
    const RECT Before = WindowRectOf(static_cast<HWND>(Element->Form()->Handle()));
    const int Rebuilds = Element->Rebuilds();
    const ULONGLONG Start = GetTickCount64();
    Shell.Restart();
    ASSERT_TRUE(WaitUntil(
        [&] {
            return Element->Rebuilds() > Rebuilds && Element->Form() && Element->TaskbarWnd() == Shell.Taskbar() &&
                   IsWindowVisible(static_cast<HWND>(Element->Form()->Handle()));
        },
        5000))
        << "not back within 5 s";
    EXPECT_LT(GetTickCount64() - Start, 5000u);
    Settle(300);
    EXPECT_EQ(Element->Rebuilds(), Rebuilds + 1) << "rebuilt more than once";
    const RECT After = WindowRectOf(static_cast<HWND>(Element->Form()->Handle()));
    EXPECT_EQ(Text(After), Text(Before));
    EXPECT_TRUE(Element->HookInstalled());
    ExpectRebarHeld(Shell, *Element, false, AlongTaskbar(WindowRectOf(Shell.Rebar()), false));
    RecordProperty("win_events", Element->WinEvents());
}

// The scale changes while the program runs (or the taskbar moves to a monitor of another scale):
// the widget's width and its text follow, and what is stored is what a first start at the new
// scale stores (180 pixels at 96 dpi, scaled).
TEST_F(WidgetTest, FollowsAResolutionChangeAsAFirstStartThereWouldStand)
{
    int Dpi = 96;
    TWidgetDpiQuery Previous = SetWidgetDpiQuery([&](platform::TWindowHandle) { return Dpi; });
    struct TRestore {
        TWidgetDpiQuery& Query;
        ~TRestore() { SetWidgetDpiQuery(std::move(Query)); }
    } Restore{Previous};
    TFakeShell Shell("--edge bottom --scale 96");
    GetSettings().TaskWidth = 180;
    GetSettings().TaskHeight = 100;
    ASSERT_TRUE(Place());
    const HWND W = static_cast<HWND>(Element->Form()->Handle());
    EXPECT_EQ(AlongTaskbar(WindowRectOf(W), false), 180);
    Element->Form()->Redraw();
    const int TextAt96 = Element->Form()->LastTextWidth();

    for (const int To : {192, 144, 96}) {
        SCOPED_TRACE("at " + std::to_string(To) + " dpi");
        Dpi = To;
        // What a move of the taskbar's windows (the shell's own answer to a new scale) asks.
        Element->Reposition();
        Settle(30);
        EXPECT_EQ(AlongTaskbar(WindowRectOf(W), false), MulDiv(180, To, 96));
        GetSettings().Load();
        EXPECT_EQ(GetSettings().TaskWidth, MulDiv(180, To, 96)) << "the stored width";
        EXPECT_EQ(GetSettings().TaskHeight, MulDiv(100, To, 96)) << "the stored height";
        Element->Form()->Redraw();
        EXPECT_NEAR(Element->Form()->LastTextWidth(), TextAt96 * To / 96.0, TextAt96 * To / 96.0 * 0.2)
            << "the text did not follow the scale";
    }
}

// A slow log-on: the program starts before the shell has made its taskbar. The element waits for
// the shell's "TaskbarCreated" and builds the widget then; the owner (which would switch the
// option off) hears of no failure.
TEST_F(WidgetTest, ALateTaskbarGetsTheWidgetWhenTheShellAnnouncesIt)
{
    EXPECT_FALSE(Place(3000)) << "a widget without a taskbar";
    EXPECT_EQ(Failed, 0) << "a missing taskbar was taken for a failure";
    ASSERT_NE(Element, nullptr);
    EXPECT_TRUE(Element->AwaitingTaskbar());
    EXPECT_EQ(Element->Form(), nullptr);

    TFakeShell Shell("--edge bottom --announce");
    ASSERT_TRUE(WaitUntil([&] { return Created > 0 || Failed > 0; }, 10000)) << "no widget after the shell came";
    EXPECT_EQ(Created, 1);
    EXPECT_EQ(Failed, 0);
    ASSERT_NE(Element->Form(), nullptr);
    EXPECT_EQ(GetParent(static_cast<HWND>(Element->Form()->Handle())), Shell.Taskbar());
    EXPECT_FALSE(Element->AwaitingTaskbar());
    EXPECT_TRUE(Element->HookInstalled());
}

// The same late shell with a taskbar the widget cannot go into: that failure is reported, as at
// an ordinary start.
TEST_F(WidgetTest, ALateTaskbarThatCannotHoldTheWidgetIsStillAFailure)
{
    GetSettings().TaskWidth = 5000;
    EXPECT_FALSE(Place(3000));
    EXPECT_EQ(Failed, 0);
    TFakeShell Shell("--edge bottom --announce");
    ASSERT_TRUE(WaitUntil([&] { return Created > 0 || Failed > 0; }, 10000));
    EXPECT_EQ(Failed, 1);
    EXPECT_EQ(Created, 0);
}

TEST_F(WidgetTest, BadInputsGiveTheBehaviourOfThePartOrAClearFailure)
{
    {
        SCOPED_TRACE("no hook library: the widget stands, the element sizes the rebar alone");
        TFakeShell Shell("--edge bottom");
        const char* Previous = SetHookLibraryName("tallyra-absent.dll");
        const int Full = AlongTaskbar(WindowRectOf(Shell.Rebar()), false);
        EXPECT_TRUE(Place());
        SetHookLibraryName(Previous);
        ASSERT_NE(Element->Form(), nullptr);
        EXPECT_FALSE(Element->HookInstalled());
        EXPECT_EQ(AlongTaskbar(WindowRectOf(Shell.Rebar()), false), Full - GetSettings().TaskWidth)
            << Text(WindowRectOf(static_cast<HWND>(Element->Form()->Handle())));
        Element.reset();
        Created = Failed = 0;
    }
    {
        SCOPED_TRACE("a rebar that refuses to shrink: the widget still stands beside the tray");
        TFakeShell Shell("--edge bottom --refuse");
        EXPECT_TRUE(Place());
        ASSERT_NE(Element->Form(), nullptr);
        const RECT Widget = WindowRectOf(static_cast<HWND>(Element->Form()->Handle()));
        EXPECT_TRUE(Inside(Widget, WindowRectOf(Shell.Taskbar())));
        EXPECT_FALSE(Overlap(Widget, WindowRectOf(Shell.Tray())));
        Element.reset();
        Created = Failed = 0;
    }
    {
        SCOPED_TRACE("a saved width beyond the taskbar: the limit is lifted and the widget given up");
        TFakeShell Shell("--edge bottom");
        GetSettings().TaskWidth = 5000;
        const int Full = AlongTaskbar(WindowRectOf(Shell.Rebar()), false);
        EXPECT_FALSE(Place());
        EXPECT_EQ(Failed, 1);
        Element.reset();
        Settle(50);
        EXPECT_EQ(Shell.Send(fakeshell::WM_FAKESHELL_GROW), Full);
    }
}

TEST_F(WidgetTest, AnUnknownMonitorPutsTheWidgetOnThePrimaryTaskbar)
{
    TFakeShell Shell("--edge bottom --secondary");
    ASSERT_NE(Shell.Find(L"Shell_SecondaryTrayWnd"), nullptr);
    GetSettings().TaskMonitor = "\\\\.\\DISPLAY9";
    ASSERT_TRUE(Place());
    EXPECT_EQ(Element->TaskbarWnd(), Shell.Taskbar());
}

TEST_F(WidgetTest, TheGraphFillsTheRestOfTheWidgetWithLabelsOnlyWhereItIsWide)
{
    TFakeShell Shell("--edge bottom");
    TAdapterListEx& List = AdapterList();
    for (int32_t I = 0; I < TTrafficHistory::Capacity; ++I) {
        List.InHistory.Push(static_cast<uint64_t>(4e6 + 3e6 * std::sin(I / 7.0)));
        List.OutHistory.Push(static_cast<uint64_t>(1e6 + 8e5 * std::cos(I / 5.0)));
    }
    struct TCase {
        const char* Name;
        int Width;
        uint8_t LineType;
        bool ShowGraph, Painted, Labels;
    };
    // The rates take about 80 pixels: 110 leaves the graph 30 (no room), 180 leaves it room but no
    // labels, 320 both. Line type 2 and the setting off show no graph wherever there is room.
    for (const TCase& C : {TCase{"no room", 110, 0, true, false, false}, TCase{"narrow", 180, 0, true, true, false},
                           TCase{"wide", 320, 1, true, true, true}, TCase{"line type 2", 320, 2, true, false, false},
                           TCase{"graph off", 320, 0, false, false, false}}) {
        SCOPED_TRACE(C.Name);
        TSettings& S = GetSettings();
        S.TaskWidth = C.Width;
        S.LineType = C.LineType;
        S.TaskShowGraph = C.ShowGraph;
        S.TaskShowLabels = true;
        S.Transparent = true;
        Created = Failed = 0;
        ASSERT_TRUE(Place());
        TfmTaskbar* Form = Element->Form();
        ASSERT_NE(Form, nullptr);
        Form->ApplySettings();
        Form->UpdateData();
        Form->UpdateData();
        EXPECT_EQ(Form->GraphPainted(), C.Painted);
        if (C.Painted) { EXPECT_EQ(Form->Graph()->ShowLabels(), C.Labels); }
        // What shows in the graph's box over a dark taskbar: the graph's colours, or the taskbar alone.
        const testkit::TPixels P = WidgetPicture(*Form, 0x202020);
        const TRect G = Form->LastLayout().Graph;
        int Drawn = 0;
        for (int Y = std::max(G.Top, 0); Y < std::min(G.Bottom, P.Height); ++Y)
            for (int X = std::max(G.Left, 0); X < std::min(G.Right, P.Width); ++X)
                if ((P.Words[size_t(Y) * size_t(P.Width) + size_t(X)] & 0xFFFFFFu) != 0x202020u) ++Drawn;
        if (C.Painted) {
            EXPECT_GT(Drawn, G.Width() * G.Height() / 10)
                << "too little of the graph in " << G.Width() << "x" << G.Height();
        } else {
            EXPECT_EQ(Drawn, 0);
        }
        if (const char* Folder = std::getenv("TALLYRA_WIDGET_PICTURES"))
            testkit::WritePng(std::string(Folder) + "/graph-" + C.Name + ".png", P);
        Element.reset();
        Settle(50);
    }
    List.InHistory.Clear();
    List.OutHistory.Clear();
}

// The rates stay readable on the taskbar they stand on (4.5:1, measured in the picture) and whole
// on a narrow vertical one: a smaller font, the arrow kept.
TEST_F(WidgetTest, RatesAreReadableOnTheTaskbarsColourAndFitItsWidth)
{
    TAdapterListEx& List = AdapterList();
    for (int32_t I = 0; I < TTrafficHistory::Capacity; ++I) {
        List.InHistory.Push(1600000);
        List.OutHistory.Push(170000);
    }
    struct TCase {
        const char* Edge;
        const char* Theme;
        uint32_t Taskbar; // the fake shell's colour
        int Dpi;
    };
    for (const TCase& C : {TCase{"bottom", "light", 0xEEEEEE, 96}, TCase{"bottom", "dark", 0x202020, 144},
                           TCase{"left", "light", 0xEEEEEE, 96}, TCase{"left", "dark", 0x202020, 144}}) {
        SCOPED_TRACE(std::string(C.Edge) + " " + C.Theme + " at " + std::to_string(C.Dpi));
        TFakeShell Shell(std::string("--edge ") + C.Edge + " --scale " + std::to_string(C.Dpi) + " --theme " + C.Theme);
        const int Dpi = C.Dpi;
        SetWidgetDpiQuery([Dpi](platform::TWindowHandle) { return Dpi; });
        GetSettings().Transparent = true;
        GetSettings().TaskHeight = MulDiv(100, C.Dpi, 96);
        Created = Failed = 0;
        ASSERT_TRUE(Place());
        TfmTaskbar* Form = Element->Form();
        ASSERT_NE(Form, nullptr);
        Form->UpdateData();
        const testkit::TPixels P = WidgetPicture(*Form, C.Taskbar);
        EXPECT_NEAR(ContrastRatio(Form->TextBackground(), C.Taskbar), 1.0, 0.05) << "the taskbar's colour";
        const TWidgetLayout& L = Form->LastLayout();
        for (const TRect& Box : {L.Up, L.Down}) {
            double Best = 1;
            for (int Y = std::max(Box.Top, 0); Y < std::min(Box.Bottom, P.Height); ++Y)
                for (int X = std::max(Box.Left, 0); X < std::min(Box.Right, P.Width); ++X)
                    Best = std::max(
                        Best, ContrastRatio(P.Words[size_t(Y) * size_t(P.Width) + size_t(X)] & 0xFFFFFFu, C.Taskbar));
            EXPECT_GE(Best, 4.5) << "the text's strongest pixels in the box at " << Box.Left << "," << Box.Top;
        }
        EXPECT_LE(Form->ShownTextWidth(), std::min(L.Up.Width(), L.Down.Width())) << Form->ShownUpText();
        EXPECT_NE(Form->ShownUpText().find("\u25B2"), std::string::npos);
        EXPECT_NE(Form->ShownDownText().find("\u25BC"), std::string::npos);
        if (const char* Folder = std::getenv("TALLYRA_WIDGET_PICTURES"))
            testkit::WritePng(std::string(Folder) + "/rates-" + C.Edge + "-" + C.Theme + ".png", P);
        SetWidgetDpiQuery({});
        Element.reset();
        Settle(50);
    }
    List.InHistory.Clear();
    List.OutHistory.Clear();
}

TEST_F(WidgetTest, ClicksAndRestingTheMouseAreForwardedAsTheTrayIconsAre)
{
    TFakeShell Shell("--edge bottom");
    int Clicks = 0, Hovers = 0, Leaves = 0, Menus = 0;
    Events.Click = [&](platform::TObject*) { ++Clicks; };
    Events.Hover = [&](platform::TObject*) { ++Hovers; };
    Events.Leave = [&](platform::TObject*) { ++Leaves; };
    Events.ContextPopup = [&](platform::TObject*) { ++Menus; };
    ASSERT_TRUE(Place());
    TfmTaskbar& Form = *Element->Form();
    const HWND W = static_cast<HWND>(Form.Handle());
    const RECT R = WindowRectOf(W);
    const TPoint Mid{(R.left + R.right) / 2, (R.top + R.bottom) / 2};
    Form.HoverTick(Mid);
    EXPECT_EQ(Hovers, 0); // the first tick only remembers where the mouse is
    Form.HoverTick(Mid);
    Form.HoverTick(Mid);
    EXPECT_EQ(Hovers, 1);
    Form.HoverTick({R.left - 50, R.top - 50});
    EXPECT_EQ(Leaves, 1);
    // A click: no pop-up until the mouse has left.
    SendMessageW(W, WM_LBUTTONUP, 0, MAKELPARAM(40, 5));
    EXPECT_EQ(Clicks, 1);
    Form.HoverTick(Mid);
    Form.HoverTick(Mid);
    EXPECT_EQ(Hovers, 1);
    Form.HoverTick({R.left - 50, R.top - 50});
    Form.HoverTick(Mid);
    Form.HoverTick(Mid);
    EXPECT_EQ(Hovers, 2);
    SendMessageW(W, WM_RBUTTONUP, 0, MAKELPARAM(40, 5));
    EXPECT_EQ(Menus, 1);
    // Over the resize edge (the left strip, the anchor being right): highlighted, no pop-up.
    Form.HoverTick({R.left - 50, R.top - 50});
    const LPARAM Edge = MAKELPARAM(R.left + 3, R.top + 5);
    EXPECT_EQ(SendMessageW(W, WM_NCHITTEST, 0, Edge), HTLEFT);
    EXPECT_TRUE(Form.HotEdge());
    Form.HoverTick({R.left + 3, R.top + 5});
    Form.HoverTick({R.left + 3, R.top + 5});
    EXPECT_EQ(Hovers, 2);
    EXPECT_EQ(SendMessageW(W, WM_NCHITTEST, 0, MAKELPARAM(Mid.X, Mid.Y)), HTCLIENT)
        << Text(R) << " at " << Mid.X << "," << Mid.Y;
    EXPECT_FALSE(Form.HotEdge());
}

TEST_F(WidgetTest, ThePopupStandsByTheTaskbarsEdgeAndReloadsOnlyChangedCards)
{
    TFakeShell Shell("--edge bottom");
    MultimonTray().Refresh();
    TRect Taskbar;
    TTaskbarEdge Edge = teNone;
    const bool Found = TfmTrayClickPopup::FindTaskbarEdge(Taskbar, Edge);
    if (!Found) GTEST_SKIP() << "Wine's shell answers no taskbar position (ABM_GETTASKBARPOS)";
    EXPECT_EQ(Edge, teBottom);
    const RECT T = WindowRectOf(Shell.Taskbar());
    EXPECT_EQ(Taskbar.Top, T.top);

    std::string Html = "<div class=\"card\"><div class=\"t\">One</div></div>";
    int Asked = 0;
    auto* Popup = platform::Create<TfmTrayClickPopup>(&Application());
    Popup->OnGetContent = [&](TfmTrayClickPopup&) {
        ++Asked;
        return Html;
    };
    SetCursorPos(T.right - 5, T.top + 5);
    Popup->ShowPopup();
    const HWND P = static_cast<HWND>(Popup->Handle());
    ASSERT_TRUE(IsWindowVisible(P));
    RECT R = WindowRectOf(P);
    EXPECT_EQ(R.bottom, T.top) << "just above the taskbar";
    EXPECT_EQ(R.right, T.right) << "its right edge at the taskbar's right end";
    EXPECT_GE(R.right - R.left, 200);
    EXPECT_TRUE(GetWindowLongPtrW(P, GWL_EXSTYLE) & WS_EX_TOPMOST);
    const int Loads = Popup->Card->PageLoads();
    Popup->UpdatePopup();
    EXPECT_EQ(Popup->Card->PageLoads(), Loads) << "the same HTML was loaded again";
    EXPECT_EQ(Text(WindowRectOf(P)), Text(R));
    Html = "<div class=\"card\"><div class=\"t\">A much longer title that needs more room than before</div></div>";
    Popup->UpdatePopup();
    EXPECT_EQ(Popup->Card->PageLoads(), Loads + 1);
    const int Wider = Popup->PopupWidth();
    Html = "<div class=\"card\">x</div>";
    Popup->UpdatePopup();
    EXPECT_EQ(Popup->PopupWidth(), Wider) << "it narrowed while shown";
    // Ten updates in all, then it closes itself.
    for (int I = Popup->UpdateCount(); I < 10; ++I) Popup->UpdatePopup();
    EXPECT_NE(CurrentTrayPopup(), nullptr);
    Popup->UpdatePopup();
    ASSERT_TRUE(WaitUntil([] { return CurrentTrayPopup() == nullptr; }, 2000));
    EXPECT_GT(Asked, 10);
}

} // namespace
} // namespace tallyra::test

namespace tallyra::test {
namespace {

bool AlwaysNewTaskbar()
{
    return true;
}

TAutomationLayout LayoutWithStartAt(int Left)
{
    TAutomationLayout L;
    L.TaskbarRect = {0, 1032, 1920, 1080};
    L.TrayRect = {1690, 1032, 1908, 1080};
    for (auto& B : L.Buttons) B = {bkStart, {Left, 1032, Left + 44, 1080}};
    return L;
}

TEST(AutomationWorkerTest, ReadyOnceAndChangesOnlyForADifferentLayout)
{
    Application().Initialize();
    int Ready = 0, Changes = 0;
    TAutomation Worker([&](TAutomation&) { ++Ready; });
    Worker.OnChange = [&](TAutomation&) { ++Changes; };
    EXPECT_FALSE(Worker.Found());
    EXPECT_EQ(Worker.RightGap(), TGap{});
    Worker.Record(LayoutWithStartAt(938));
    Worker.Record(LayoutWithStartAt(938));
    Settle(50);
    EXPECT_TRUE(Worker.Found());
    EXPECT_EQ(Ready, 1);
    EXPECT_EQ(Changes, 1) << "an identical pass queued a change";
    EXPECT_EQ(Worker.RightGap(), (TGap{982, 1690}));
    Worker.Record(LayoutWithStartAt(900));
    Worker.Record(LayoutWithStartAt(900));
    Settle(50);
    EXPECT_EQ(Changes, 2);
    EXPECT_EQ(Ready, 1);
    EXPECT_EQ(Worker.LeftGap(), (TGap{10, 900}));
}

// Wine reports an older build: the worker reports ready at once and finds nothing. On the newer
// taskbar's road (forced here) it gets as far as Wine's UI Automation goes, which the test records.
TEST(AutomationWorkerTest, UnderWineReadyArrivesOnceWithTheOlderTaskbarAndWithTheNewerOnesRoad)
{
    Application().Initialize();
    {
        int Ready = 0;
        TAutomation Worker([&](TAutomation&) { ++Ready; });
        Worker.Start();
        ASSERT_TRUE(WaitUntil([&] { return Ready > 0; }, 5000));
        Settle(100);
        EXPECT_EQ(Ready, 1);
        EXPECT_FALSE(Worker.Found());
        EXPECT_EQ(Worker.Passes(), 0);
    }
    TFakeShell Shell("--edge bottom");
    MultimonTray().Refresh();
    const TNewTaskbarCheck Previous = SetNewTaskbarCheck(&AlwaysNewTaskbar);
    int Ready = 0;
    {
        TAutomation Worker([&](TAutomation&) { ++Ready; });
        Worker.Start();
        ASSERT_TRUE(WaitUntil([&] { return Ready > 0; }, 10000));
        Settle(100);
        EXPECT_EQ(Ready, 1);
        // The fake shell has no automation tree of a newer taskbar: no frame, nothing recorded.
        EXPECT_FALSE(Worker.Found());
        EXPECT_EQ(Worker.FramePasses(), 0);
        RecordProperty("automation_made", Worker.AutomationMade() ? 1 : 0);
        RecordProperty("passes", Worker.Passes());
        std::printf("Wine's UI Automation: object %s, %d passes, %d reached the frame\n",
                    Worker.AutomationMade() ? "made" : "not made", Worker.Passes(), Worker.FramePasses());
    }
    SetNewTaskbarCheck(Previous);
}

} // namespace
} // namespace tallyra::test
