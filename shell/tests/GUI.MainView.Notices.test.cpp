/*
 * Raises the main view's notices through the notify handler's events and checks where they end up.
 * With notices registered they reach those callbacks directly, or wait while the user must not be
 * disturbed; with none registered each becomes a message box run from the queue. The fixture
 * replaces the message loop, the box presenter and the command runner with recorders, so no window
 * opens and no shutdown command runs. A test has to call RunQueue before it can expect a box.
 */
#include "GUI.MainView.Notices.h"

#include "Core.Monitoring.TestUtil.h"
#include "Core.Notify.h"
#include "GUI.MessageBox.h"
#include "Rtl.DateTime.h"
#include "Testkit.Globals.h"

#include <gtest/gtest.h>

#include <deque>

namespace tallyra {
namespace {

// One command line that the replaced runner was asked to run.
struct TCommand {
    std::string Program;
    std::vector<std::string> Arguments;
};

// Holds the recorders and the state they answer from. The replaced functions read BoxAnswer,
// Outcome and Busy at the time of the call, so a test can change them between steps.
class MainViewNotices : public test::TCollectTest {
protected:
    // Stands in for the message loop: calls stay here until RunQueue, which lets a test check that
    // nothing was shown too early.
    std::deque<std::function<void()>> Queue;
    int Closes = 0;
    TMainViewNotices Notices{[this](std::function<void()> Call) { Queue.push_back(std::move(Call)); },
                             [this] { ++Closes; }};
    std::vector<TBoxLayout> Boxes;
    // The index of the button that every box is closed with.
    int32_t BoxAnswer = 0;
    std::vector<TCommand> Commands;
    TCommandOutcome Outcome{true, false, 0, {}};
    // Installed for as long as the fixture lives; TearDown therefore has no line for it, unlike
    // the box presenter.
    testkit::TSetterGuard<TCommandRunner> Runner{SetCommandRunner,
                                                 [this](const std::string& P, const std::vector<std::string>& A) {
                                                     Commands.push_back({P, A});
                                                     return Outcome;
                                                 }};
    TBoxPresenter SavedPresenter;
    TNotifyHandler Handler;
    // The user's state: a full-screen program, a presentation or quiet hours when set.
    bool Busy = false;
    testkit::TSetterGuard<TNoticesMustWait> MustWait{SetNoticesMustWait, [this] { return Busy; }};

    void SetUp() override
    {
        TCollectTest::SetUp();
        // Answers at once without a window. The earlier presenter is kept because TearDown must
        // put it back: this one captures the fixture.
        SavedPresenter = SetBoxPresenter([this](const TBoxLayout& Box, const TBoxValidator&, TBoxResult& Result) {
            Boxes.push_back(Box);
            Result.Button = BoxAnswer;
        });
        Notices.Wire(Handler);
    }
    void TearDown() override
    {
        // Waiting notices are held outside the fixture, so they are released here, with Busy off
        // and before the handlers go, and do not reach the next test.
        Busy = false;
        ShowWaitingNotices();
        RegisterNotices({});
        SetBoxPresenter(std::move(SavedPresenter));
        FreeQuota();
        TCollectTest::TearDown();
    }
    void RunQueue()
    {
        // Each call is taken out of the queue before it runs, so it may queue further calls, which
        // then run in the same loop.
        while (!Queue.empty()) {
            auto Call = std::move(Queue.front());
            Queue.pop_front();
            Call();
        }
    }
};

TEST_F(MainViewNotices, TheHandlersEventsReachTheRegisteredNotices)
{
    std::vector<std::string> Shown;
    TShutdownClosed Closed;
    // The callbacks are given by position: traffic, quota, e-mail error, shutdown, error. The
    // shutdown one keeps OnClosed, so the test can close the notice later with the answer it
    // wants.
    RegisterNotices(
        {[&](const std::string& Text, uint64_t In, uint64_t Out) {
             Shown.push_back("traffic " + Text + " " + std::to_string(In) + " " + std::to_string(Out));
         },
         [&](const TQuotaStatus&, const std::string& Used) { Shown.push_back("quota " + Used); },
         [&](const std::string& Error) { Shown.push_back("email " + Error); },
         [&](TShutdownClosed OnClosed) {
             Shown.push_back("shutdown");
             Closed = std::move(OnClosed);
         },
         [&](const std::string& File, const std::string& Error) { Shown.push_back("error " + File + " " + Error); }});
    ASSERT_TRUE(AreNoticesRegistered());
    GetSettings().NotifyMessage = "Big download";
    Handler.WindowIn = 1500;
    Handler.WindowOut = 20;
    Handler.OnNotice(Handler);
    Handler.OnEmailError(Handler, "550 no such user");
    Handler.OnShutdown(Handler);
    Notices.ShowErrorNotice("C:\\logs\\traffic.csv", "Disk full");
    EXPECT_EQ(Shown, (std::vector<std::string>{"traffic Big download 1500 20", "email 550 no such user", "shutdown",
                                               "error C:\\logs\\traffic.csv Disk full"}));
    // Registered notices are called directly, with no detour through the queue or a box.
    EXPECT_TRUE(Queue.empty());
    EXPECT_TRUE(Boxes.empty());

    // Cancelled in time: nothing runs. Sleep: "/h /f" and the program stays.
    Closed(true);
    EXPECT_TRUE(Commands.empty());
    // Set after the notice was raised and still decisive: the kind of shutdown is read when the
    // notice closes.
    GetSettings().NotifyShutdown = 2;
    Closed(false);
    ASSERT_EQ(Commands.size(), 1u);
    EXPECT_EQ(Commands[0].Program, "shutdown");
    EXPECT_EQ(Commands[0].Arguments, (std::vector<std::string>{"/h", "/f"}));
    EXPECT_EQ(Closes, 0);
}

TEST_F(MainViewNotices, NoticesWaitWhileTheUserMustNotBeDisturbedAndTheRulesSoundStillPlays)
{
    std::vector<std::string> Shown;
    RegisterNotices({[&](const std::string& Text, uint64_t, uint64_t) { Shown.push_back("traffic " + Text); },
                     [&](const TQuotaStatus&, const std::string& Used) { Shown.push_back("quota " + Used); },
                     [&](const std::string& Error) { Shown.push_back("email " + Error); },
                     [&](TShutdownClosed) { Shown.push_back("shutdown"); },
                     [&](const std::string& File, const std::string&) { Shown.push_back("error " + File); }});
    // The rule: more than 0 bytes received within a minute, with a notice and a sound.
    TSettings& S = GetSettings();
    S.NotificationEnabled = true;
    S.NotifyHours = 2;
    S.NotifyCondition = 1;
    S.NotifyComparison = 0;
    S.NotifySizeValue = 0;
    S.NotifySizeUnit = 0;
    S.NotifyTimeValue = 1;
    S.NotifyTimeUnit = 1;
    S.NotifyActions = naNotice | naRunFile;
    S.NotifyExecFile = "C:\\Sounds\\Alarm.wav";
    std::vector<std::string> Played;
    // Replaces the sound with a record of the file. The .wav named as the file to run arrives here
    // and is not started as a program.
    Handler.Services.PlaySound = [&](const std::string& File) {
        Played.push_back(File);
        return true;
    };
    Handler.Services.ExpandEnvironment = [](const std::string& Text) { return Text; };
    Handler.Services.IsAdmin = [] { return false; };
    Handler.ResetWindow();

    Busy = true;
    for (const char* Text : {"first", "second"}) {
        S.NotifyMessage = Text;
        Clock.Advance(1000);
        // One byte received is more than 0, so the rule fires in both rounds, a second apart.
        Handler.Check(1, 0);
    }
    EXPECT_EQ(Played.size(), 2u) << "the sound waited with the notice";
    Handler.OnEmailError(Handler, "timed out");
    // The shutdown notice counts down to what the user asked for: it does not wait.
    Handler.OnShutdown(Handler);
    // Asking for the waiting notices while the user is still busy must release none of them.
    ShowWaitingNotices();
    EXPECT_EQ(Shown, std::vector<std::string>{"shutdown"});
    // Three notices were held back but two wait: one is kept per kind, and the second traffic
    // notice took the first one's place.
    EXPECT_EQ(WaitingNotices(), 2u);

    // The full-screen program ends: the waiting notices show once, the newer traffic text.
    Busy = false;
    ShowWaitingNotices();
    EXPECT_EQ(Shown, (std::vector<std::string>{"shutdown", "traffic second", "email timed out"}));
    EXPECT_EQ(WaitingNotices(), 0u);
    Notices.ShowErrorNotice("C:\\logs\\traffic.csv", "Disk full");
    EXPECT_EQ(Shown.back(), "error C:\\logs\\traffic.csv");
    EXPECT_TRUE(Boxes.empty());
}

TEST(NotificationState, FullScreenPresentationQuietHoursAndAwayHoldNotices)
{
    // QUNS_*: 1 not present, 2 busy, 3 Direct3D full screen, 4 presentation, 5 accepts
    // notifications, 6 quiet time, 7 a full-screen app.
    const bool Holds[] = {false, true, true, true, true, false, true, true, false};
    // States 0 and 8 lie outside the documented 1 to 7 and hold nothing; within that range only 5
    // lets notices through.
    for (int State = 0; State < 9; ++State)
        EXPECT_EQ(NotificationStateHoldsNotices(State), Holds[State]) << "state " << State;
}

// The program closes only if the kind calls for it and the command did not fail. A failure is an
// exit code other than 0 or a command that did not start, and brings one error box instead.
TEST_F(MainViewNotices, PowerOffAndRestartEndTheProgramUnlessTheCommandFailed)
{
    struct TCase {
        uint8_t Kind;
        TCommandOutcome Outcome;
        int Closes;
        size_t Boxes;
    };
    const TCase Cases[] = {
        {0, {true, false, 0, {}}, 1, 0},
        {3, {true, true, 0, {}}, 1, 0}, // still running: the system is on its way down
        {1, {true, false, 0, {}}, 0, 0}, // hibernate: the program goes on
        {0, {true, false, 1190, {}}, 0, 1}, // refused: told, and the program goes on
        {3, {false, false, 0, "Access is denied."}, 0, 1},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(testing::Message() << int(C.Kind) << " " << C.Outcome.ExitCode);
        // Counters are set back for each case, so the expected numbers are those of one action
        // alone.
        Closes = 0;
        Boxes.clear();
        GetSettings().NotifyShutdown = C.Kind;
        Outcome = C.Outcome;
        Notices.RunShutdownAction(false);
        EXPECT_EQ(Closes, C.Closes);
        // An assertion that stops the test, as the next line reads the first box.
        ASSERT_EQ(Boxes.size(), C.Boxes);
        if (C.Boxes) { EXPECT_EQ(Boxes[0].Kind, bkError); }
    }
    // Boxes still holds the last case's box, whose text must carry the reason the command did not
    // start.
    EXPECT_NE(Boxes[0].Html.find("Access is denied."), std::string::npos);
}

TEST_F(MainViewNotices, WithoutTheNoticesWindowEachNoticeIsOneBoxFromTheMessageLoop)
{
    GetSettings().NotifyMessage = "";
    // Queues a box. Until that box is closed another traffic notice is dropped, while the e-mail
    // error is a different kind and gets its own, which makes two boxes from three events.
    Handler.OnNotice(Handler);
    Handler.OnNotice(Handler); // one of a kind: the second waits for nothing
    Handler.OnEmailError(Handler, "timed out");
    EXPECT_TRUE(Boxes.empty());
    RunQueue();
    ASSERT_EQ(Boxes.size(), 2u);
    EXPECT_EQ(Boxes[0].Caption, "Traffic threshold reached");
    EXPECT_EQ(Boxes[1].Kind, bkError);
    EXPECT_NE(Boxes[1].Html.find("<div class=\"detail\">timed out</div>"), std::string::npos);
    Handler.OnNotice(Handler); // closed, so the next one shows again
    RunQueue();
    EXPECT_EQ(Boxes.size(), 3u);

    // The shutdown question: the default and Esc cancel; only "Shut Down Now" runs the command.
    GetSettings().NotifyShutdown = 0;
    // Button 1 is the cancelling one, so no command runs. The question can be asked again
    // afterwards, and button 0 then confirms it.
    BoxAnswer = 1;
    Handler.OnShutdown(Handler);
    RunQueue();
    EXPECT_EQ(Boxes.back().DefaultButton, 1);
    EXPECT_EQ(Boxes.back().CancelButton, 1);
    EXPECT_TRUE(Commands.empty());
    BoxAnswer = 0;
    Handler.OnShutdown(Handler);
    RunQueue();
    ASSERT_EQ(Commands.size(), 1u);
    EXPECT_EQ(Commands[0].Arguments, (std::vector<std::string>{"/s", "/f"}));
    // Kind 0 powers off, so the confirmed command also closes the program, once.
    EXPECT_EQ(Closes, 1);
}

TEST_F(MainViewNotices, TheMinutesQuotaCheckShowsTheNoticeWhenTheReminderIsDue)
{
    Exec("INSERT INTO ADAPTER (ID, NAME, KIND, DESC, ACTIVE) VALUES (1, 'eth0', 0, 'E', 1);"
         "INSERT INTO USER (ID, NAME) VALUES (1, 'alice');"
         "INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES (1, 1, '2024-03-04', 8, "
         "943718, 0)"); // 90 % of a megabyte
    TQuota& Q = GetQuota();
    Q.QuotaKind = 0;
    Q.QuotaOnPeakAllowance = 1;
    TSettings& S = GetSettings();
    S.QuotaNotifyThreshold = 80;
    std::vector<std::string> Shown;
    TNoticeHandlers Handlers;
    Handlers.Quota = [&](const TQuotaStatus& Status, const std::string& Used) {
        Shown.push_back(Used + " " + std::to_string(Status.PercentPeak));
    };
    RegisterNotices(Handlers);

    const TDateTime Now = platform::Now();
    Notices.CheckQuotaReminder(Now); // the reminder is off
    S.QuotaNotifyEnabled = true;
    // 0.01 of a day is a little over 14 minutes, so the reminder is first that far ahead and then
    // that long overdue.
    S.QuotaNextNotify = Now + 0.01;
    Notices.CheckQuotaReminder(Now); // not yet
    S.QuotaNextNotify = Now - 0.01;
    Notices.CheckQuotaReminder(Now);
    // Three checks, one notice: only the last had the reminder both switched on and due.
    EXPECT_EQ(Shown, std::vector<std::string>{"90% 90"});

    // As a box: closing it stores what the notice's controls preselect (in an hour, here).
    RegisterNotices({});
    // Still due, because the callback above left QuotaNextNotify as it was; only closing the box
    // moves it.
    Notices.CheckQuotaReminder(Now);
    RunQueue();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Caption, "Quota: 90% used");
    // An hour is 1/24 of a day; the tolerance of 1e-6 days is just under a tenth of a second.
    EXPECT_NEAR(S.QuotaNextNotify, Now + 1.0 / 24, 1e-6);
    EXPECT_EQ(S.QuotaReminderType, 0);
    // Half an hour on, the reminder stored for a full hour is not due, so no second box appears.
    Notices.CheckQuotaReminder(Now + 0.5 / 24);
    RunQueue();
    EXPECT_EQ(Boxes.size(), 1u);
}

} // namespace
} // namespace tallyra
