// The notices as real windows under Wine: shown without taking the foreground, stacked by the
// taskbar with the oldest closing, reused per kind, counted down on a clock the test moves, the
// action button's program action after the close, and the quota reminder's choice saved.

#include <gtest/gtest.h>

#include "GUI.Notice.h"

#include "Core.DB.h"
#include "Core.Lang.h"
#include "Core.Quota.h"
#include "Core.Settings.h"
#include "GUI.DialogButtonRow.h"
#include "GUI.FormHtmlView.h"
#include "GUI.ProgramActions.h"

#include "Forms.GuiTest.h"
#include "Testkit.Scratch.h"

#include <windows.h>

using namespace tallyra;
using namespace platform;
using namespace platform::test;

namespace {

// The fixture gives each test a scratch database folder, a language without translations and a
// notice clock that stands still until the test moves it. Captions are therefore compared with
// their English source texts, and a countdown can be played through without waiting for it.
class NoticeTest : public ::testing::Test {
protected:
    testkit::TScratchFolder Folder{"tallyra-notices"};
    // The notice clock's time in milliseconds. The clock function reads this field through the
    // fixture, so adding to it moves the clock.
    uint64_t Tick = 1'000'000;
    TNoticeClock Previous;

    void SetUp() override
    {
        Application().Initialize();
        const std::string Path = Folder.Path();
        // The function keeps its own copy of the path, since it is called after SetUp has
        // returned. It is set before the database and the settings are dropped, so that what is
        // loaded next comes from the scratch folder.
        SetDatabaseFolderFunc([Path] { return Path; });
        FreeDatabase();
        FreeSettings();
        ReplaceLang(std::make_unique<TLanguage>("[English]\n"));
        Previous = SetNoticeClock([this] { return Tick; });
        // A pointer resting over a notice pauses its countdown, so it is moved out of the way
        // before any test counts.
        ParkPointer();
    }
    void TearDown() override
    {
        // ShownNotices returns a list of its own, so closing notices inside the loop does not
        // disturb the iteration.
        for (TfmNotice* N : ShownNotices()) N->Close();
        // Messages that the closing left behind run here, while the clock, the language and the
        // database are still in place.
        Pump(30);
        ClearProgramActions();
        // The clock function refers to this fixture, so it has to be replaced before the fixture
        // goes.
        SetNoticeClock(Previous);
        FreeLang();
        FreeQuota();
        FreeSettings();
        FreeDatabase();
        SetDatabaseFolderFunc({});
    }
    // The countdown's timer steps with the clock moved by Ms each.
    static void Run(TfmNotice& N, uint64_t& Tick, int Steps, uint64_t Ms)
    {
        // The clock moves before the step, so each step sees Ms milliseconds gone by. Twenty steps
        // of 1000 take 20 seconds off the countdown, while one step of 60000 takes off a single
        // second.
        for (int I = 0; I < Steps; ++I) {
            Tick += Ms;
            N.tmCountdownTimer();
        }
    }
    static RECT Outer(TfmNotice* N)
    {
        RECT R{};
        GetWindowRect(static_cast<HWND>(N->Handle()), &R);
        return R;
    }
};

std::string TextOf(const lantra::TLantraElement* E)
{
    std::string Text;
    E->GetText(Text);
    return Text;
}

bool Gone(TfmNotice* N)
{
    // The pointer is compared and not followed, so the question may be asked about a notice that
    // has been freed already.
    const std::vector<TfmNotice*> Shown = ShownNotices();
    return std::find(Shown.begin(), Shown.end(), N) == Shown.end();
}

} // namespace

TEST_F(NoticeTest, ShowsOnTopWithoutTakingTheForegroundOrATaskbarButton)
{
    // The form has no owner, so the test frees it itself at the end.
    auto* Work = Create<TForm>(nullptr);
    Work->SetBounds(40, 40, 300, 200);
    auto* Edit = new TEdit(Work);
    Edit->SetParent(Work);
    Work->Show();
    const HWND WorkWnd = static_cast<HWND>(Work->Handle());
    SetForegroundWindow(WorkWnd);
    Edit->SetFocus();
    // The work window has to be in front with its edit focused before the notice appears; the
    // checks below compare against this state.
    PumpUntil([&] { return GetForegroundWindow() == WorkWnd; });
    const HWND Focus = GetFocus();

    TfmNotice* N = ShowTrafficNotice("More than 500 MB within an hour", 3 << 20, 1 << 20);
    Pump(100);
    const HWND Wnd = static_cast<HWND>(N->Handle());
    EXPECT_TRUE(IsWindowVisible(Wnd));
    // Tests beside this one share the desktop: a window of another program may come to the front
    // meanwhile, but none of ours other than the one in front before.
    const HWND Front = GetForegroundWindow();
    DWORD FrontProcess = 0;
    GetWindowThreadProcessId(Front, &FrontProcess);
    EXPECT_NE(Front, Wnd);
    if (FrontProcess == GetCurrentProcessId()) {
        EXPECT_EQ(Front, WorkWnd);
        EXPECT_EQ(GetFocus(), Focus);
    }
    // The styles are read once the notice is up: it stays topmost, has no taskbar button of its
    // own, and no longer carries the style that kept it from being activated.
    const LONG_PTR Ex = GetWindowLongPtrW(Wnd, GWL_EXSTYLE);
    EXPECT_TRUE(Ex & WS_EX_TOPMOST);
    EXPECT_FALSE(Ex & WS_EX_APPWINDOW);
    EXPECT_FALSE(Ex & WS_EX_NOACTIVATE) << "the style is only there while it appears";
    EXPECT_NE(N->BodyHtml().find("More than 500 MB within an hour"), std::string::npos);
    EXPECT_NE(N->BodyHtml().find("@NOTICE_TRAFFIC"), std::string::npos);
    EXPECT_TRUE(N->btAction->Visible());
    EXPECT_EQ(N->btAction->Caption(), "Usage Report");
    EXPECT_GT(N->hvBody->Height(), 20);
    N->Close();
    Work->Free();
}

TEST_F(NoticeTest, StacksThreeByTheTaskbarAndTheFourthClosesTheOldest)
{
    // The shutdown notice is shown first and is thus the oldest of them, yet it has to survive
    // when the stack overflows further down.
    TfmNotice* Shutdown = ShowShutdownNotice({});
    TfmNotice* Email = ShowEmailNotice("550 mailbox unavailable");
    TfmNotice* Error = ShowErrorNotice("C:\\logs\\traffic.csv", "Disk full");
    TfmNotice* Hotkey = ShowHotkeyNotice(0x4000 | 'G', false);
    Pump(30);
    // Three stacked notices and the shutdown notice, which does not count towards the limit of
    // three.
    EXPECT_EQ(ShownNotices().size(), 4u);
    // Newest nearest the corner: each older one stands above the newer, 10 px apart.
    const TMonitor Primary = Screen().PrimaryMonitor();
    const RECT H = Outer(Hotkey), R = Outer(Error), E = Outer(Email);
    // The newest notice keeps 12 px from the right and bottom edges of the work area, which leaves
    // out the taskbar.
    EXPECT_EQ(H.right, Primary.WorkareaRect.Right - 12);
    EXPECT_EQ(H.bottom, Primary.WorkareaRect.Bottom - 12);
    EXPECT_EQ(R.bottom, H.top - 10);
    EXPECT_EQ(E.bottom, R.top - 10);

    // The fourth stacked notice pushes out the e-mail notice, the oldest of the stack. The close
    // may need messages to run, hence the wait.
    TfmNotice* Traffic = ShowTrafficNotice("", 1, 2);
    PumpUntil([&] { return Gone(Email); });
    EXPECT_TRUE(Gone(Email));
    EXPECT_FALSE(Gone(Shutdown)) << "the shutdown notice is not one of the stack";
    const std::vector<TfmNotice*> Shown = ShownNotices();
    // Still four: shutdown, error, hot key and traffic. The assertion stops the test before the
    // list is indexed if there are fewer.
    ASSERT_EQ(Shown.size(), 4u);
    EXPECT_EQ(Shown[0], Traffic);
    // The stack moved up by one: the error notice is now the farthest from the corner.
    EXPECT_EQ(Outer(Error).bottom, Outer(Hotkey).top - 10);
    EXPECT_EQ(Outer(Hotkey).bottom, Outer(Traffic).top - 10);
    // An empty rule text leaves the statistic block alone.
    EXPECT_EQ(Traffic->BodyHtml().find("<div><div"), Traffic->BodyHtml().find("<div><div class=\"title\">"));
}

TEST_F(NoticeTest, ASecondNoticeOfAKindTakesTheNewTextAndKeepsItsTime)
{
    TfmNotice* First = ShowTrafficNotice("first rule", 1, 1);
    Run(*First, Tick, 20, 1000);
    const int32_t Left = First->Model().Countdown.RemainingMs;
    // The countdown starts at 60000 ms, and 20 steps of 1000 ms leave 40000.
    EXPECT_EQ(Left, 40000);
    TfmNotice* Second = ShowTrafficNotice("second rule", 1, 1);
    // The same object comes back with its body replaced; the time left is not reset to a full
    // minute.
    EXPECT_EQ(Second, First);
    EXPECT_NE(First->BodyHtml().find("second rule"), std::string::npos);
    EXPECT_EQ(First->Model().Countdown.RemainingMs, Left);
    EXPECT_EQ(ShownNotices().size(), 1u);
}

TEST_F(NoticeTest, CountdownPausesUnderThePointerAndALateTickTakesOneSecond)
{
    TfmNotice* N = ShowEmailNotice("timeout");
    // A full minute passes in a single step, but a step takes off at most 1000 ms, so 59000
    // remain. A timer that was held up does not close the notice at once.
    Run(*N, Tick, 1, 60'000);
    EXPECT_EQ(N->Model().Countdown.RemainingMs, 59000);
    const RECT R = Outer(N);
    SetCursorPos((R.left + R.right) / 2, (R.top + R.bottom) / 2);
    // Ten seconds pass with the pointer in the middle of the notice, and none of them count.
    Run(*N, Tick, 10, 1000);
    EXPECT_EQ(N->Model().Countdown.RemainingMs, 59000);
    ParkPointer();
    // The paused seconds are not made up for later: the first step after the pause takes just its
    // own 100 ms, 59000 to 58900.
    Run(*N, Tick, 1, 100);
    EXPECT_EQ(N->Model().Countdown.RemainingMs, 58900);
}

TEST_F(NoticeTest, ShutdownNoticeCountsDownWithItsClockAndTellsHowItClosed)
{
    struct TCase {
        const char* Name;
        int How; // 0 the countdown, 1 Cancel Shutdown, 2 Esc
        bool Cancelled;
    };
    for (const TCase& C : {TCase{"countdown", 0, false}, TCase{"button", 1, true}, TCase{"escape", 2, true}}) {
        SCOPED_TRACE(C.Name);
        int Calls = 0;
        // Starts as the opposite of the expected answer, so a callback that does not set it cannot
        // pass the check.
        bool Cancelled = !C.Cancelled;
        TfmNotice* N = ShowShutdownNotice([&](bool Before) {
            ++Calls;
            Cancelled = Before;
        });
        Pump(30);
        EXPECT_EQ(N->btOk->Caption(), "Cancel Shutdown");
        EXPECT_FALSE(N->btAction->Visible());
        lantra::TLantraElement* Clock = N->hvBody->GetDocument()->GetElementById("clock");
        ASSERT_NE(Clock, nullptr);
        EXPECT_EQ(TextOf(Clock), "1:00");
        // 59100 ms are left and the clock still reads 1:00, because it rounds up to whole seconds.
        // The next 200 ms leave 58900, which reads 0:59.
        Run(*N, Tick, 1, 900);
        EXPECT_EQ(TextOf(Clock), "1:00");
        Run(*N, Tick, 1, 200);
        EXPECT_EQ(TextOf(Clock), "0:59");
        // From 58900 ms, 58 steps of a second leave 900, and the 59th uses up the rest, so the
        // countdown closes the notice on the last step.
        if (C.How == 0)
            Run(*N, Tick, 59, 1000);
        else if (C.How == 1)
            PostClick(static_cast<HWND>(N->btOk->Handle()), 4, 4);
        else {
            N->btOk->SetFocus();
            PostKey(static_cast<HWND>(N->btOk->Handle()), VK_ESCAPE);
        }
        PumpUntil([&] { return Calls > 0; });
        // The wait ends at the first call; the count then tells whether the close reported itself
        // more than once.
        EXPECT_EQ(Calls, 1);
        EXPECT_EQ(Cancelled, C.Cancelled);
        EXPECT_TRUE(Gone(N));
        Pump(30);
    }
}

TEST_F(NoticeTest, ActionButtonRunsItsProgramActionAfterTheNoticeClosed)
{
    std::vector<std::string> Ran;
    // The action notes whether a notice still shows at the moment it runs, which is how the order
    // of close and action becomes visible.
    RegisterProgramAction(TProgramAction::UsageReport,
                          [&] { Ran.push_back(ShownNotices().empty() ? "closed" : "open"); });
    RegisterProgramAction(TProgramAction::Settings, [&] { Ran.push_back("settings"); });
    TfmNotice* N = ShowTrafficNotice("rule", 1, 1);
    Pump(30);
    PostClick(static_cast<HWND>(N->btAction->Handle()), 4, 4);
    PumpUntil([&] { return !Ran.empty(); });
    EXPECT_EQ(Ran, std::vector<std::string>{"closed"});
    // Without a settings window that shows options, the hot-key notice's button opens the settings.
    TfmNotice* H = ShowHotkeyNotice(0x4000 | 'U', true);
    // The second argument selects the kind: true gives the second hot key's notice, a kind of its
    // own.
    EXPECT_EQ(H->Kind(), nkHotkey2);
    Pump(30);
    PostClick(static_cast<HWND>(H->btAction->Handle()), 4, 4);
    PumpUntil([&] { return Ran.size() == 2; });
    EXPECT_EQ(Ran.back(), "settings");
}

TEST_F(NoticeTest, QuotaNoticeOffersTheRemindersAndSavesTheChoiceOnClose)
{
    TSettings& S = GetSettings();
    // The starting point is a threshold of 80 with the reminder by time, which is why the notice
    // opens with the time choice checked.
    S.QuotaNotifyThreshold = 80;
    S.QuotaReminderType = 0;
    S.QuotaNextNotify = 0;
    TQuotaStatus Status;
    // 850 MB of 1000 MB is 85 percent, above the threshold of 80.
    Status.UsedPeak = 850ull << 20;
    Status.AllowancePeak = 1000ull << 20;
    Status.PercentPeak = 85;
    TfmNotice* N = ShowQuotaNotice(Status, "85%");
    Pump(30);
    EXPECT_TRUE(N->rbRemindTime->Visible());
    EXPECT_TRUE(N->rbRemindTime->Checked());
    EXPECT_EQ(N->cmbRemindTime->ItemIndex(), 0);
    EXPECT_EQ(N->btAction->Caption(), "Show Quota");
    // The radio buttons and lists come between the body and the buttons.
    EXPECT_GT(N->cmbRemindSize->Top(), N->rbRemindSize->Top());
    EXPECT_GT(N->bpButtons->Top(), N->cmbRemindSize->Top() + N->cmbRemindSize->Height());
    ASSERT_GT(N->cmbRemindSize->Items.Count(), 0);
    EXPECT_EQ(N->cmbRemindSize->Items[N->cmbRemindSize->Items.Count() - 1], "100%");

    N->cmbRemindSize->SetItemIndex(N->cmbRemindSize->Items.Count() - 1);
    N->rbRemindSize->SetChecked(true);
    N->Close();
    Pump(30);
    // The size choice is stored as type 1, and the chosen item "100%" becomes the new threshold of
    // 100.
    EXPECT_EQ(S.QuotaReminderType, 1);
    EXPECT_EQ(S.QuotaNotifyThreshold, 100);

    // Closed with a time choice: the next reminder an hour from now.
    TfmNotice* Again = ShowQuotaNotice(Status, "85%");
    Pump(30);
    // The next notice starts from the choice the first one saved.
    EXPECT_TRUE(Again->rbRemindSize->Checked());
    Again->rbRemindTime->SetChecked(true);
    const TDateTime Before = Now();
    Again->Close();
    Pump(30);
    EXPECT_EQ(S.QuotaReminderType, 0);
    // TDateTime counts in days, so 1.0 / 24 is an hour, and the tolerance of 1.0 / 24 / 60 is a
    // minute.
    EXPECT_NEAR(S.QuotaNextNotify, Before + 1.0 / 24, 1.0 / 24 / 60);
}
