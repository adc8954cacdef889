/*
 * Checks how a notification rule adds up traffic in a time window and what happens when it fires.
 * The fixture swaps the handler's callbacks and services for ones that count or record, so nothing
 * is really played, started or mailed. A test sets the rule with Rule, feeds traffic through
 * Second, which moves the test clock and calls Check, and then reads the counters or the handler's
 * window totals.
 */
#include "Core.Notify.h"

#include "Core.Monitoring.TestUtil.h"

#include <gtest/gtest.h>

namespace tallyra {
namespace {

constexpr uint64_t KiB = 1024;

class Notify : public test::TCollectTest {
protected:
    TNotifyHandler Handler;
    int Notices = 0, Graphs = 0, Shutdowns = 0, Beeps = 0;
    std::vector<std::string> Played, Started, EmailErrors;
    std::vector<std::vector<std::string>> Arguments;
    bool Admin = false;

    void SetUp() override
    {
        TCollectTest::SetUp();
        TSettings& S = GetSettings();
        S.NotificationEnabled = true;
        S.NotifyHours = 2;
        S.NotifyActions = naNotice;
        Handler.OnNotice = [this](TNotifyHandler&) { ++Notices; };
        Handler.OnShowGraphs = [this](TNotifyHandler&) { ++Graphs; };
        Handler.OnShutdown = [this](TNotifyHandler&) { ++Shutdowns; };
        Handler.OnEmailError = [this](TNotifyHandler&, const std::string& E) { EmailErrors.push_back(E); };
        Handler.Services.IsAdmin = [this] { return Admin; };
        Handler.Services.PlaySound = [this](const std::string& F) {
            Played.push_back(F);
            return true;
        };
        Handler.Services.StartProgram = [this](const std::string& P, const std::vector<std::string>& A) {
            Started.push_back(P);
            Arguments.push_back(A);
            return true;
        };
        Handler.Services.ExpandEnvironment = [](const std::string& T) { return T; };
        Handler.Services.Beep = [this] { ++Beeps; };
        Handler.Services.ComputerName = [] { return std::string("DESK"); };
        Handler.ResetWindow();
    }

    // As the cases below use the codes: condition 0 is sent and 1 received, comparison 0 is more
    // than and 1 less than, size unit 0 is KB and 1 MB, time unit 1 is minutes. The window is not
    // reset here, so bytes already counted stay in it.
    void Rule(uint8_t Condition, uint8_t Comparison, int32_t Size, uint8_t SizeUnit, int32_t Time, uint8_t TimeUnit)
    {
        TSettings& S = GetSettings();
        S.NotifyCondition = Condition;
        S.NotifyComparison = Comparison;
        S.NotifySizeValue = Size;
        S.NotifySizeUnit = SizeUnit;
        S.NotifyTimeValue = Time;
        S.NotifyTimeUnit = TimeUnit;
    }

    // The clock moves first, so the bytes count as the traffic of the second that has just ended.
    void Second(uint64_t In, uint64_t Out)
    {
        Clock.Advance(1000);
        Handler.Check(In, Out);
    }
};

TEST_F(Notify, MoreThanFiresAtOnceAndRestartsTheWindow)
{
    Rule(1, 0, 1, 1, 1, 1); // more than 1 MB received within 1 min
    Second(600 * KiB, 0);
    EXPECT_EQ(Notices, 0);
    // 600 + 500 = 1100 KB passes the limit of 1024 KB, and the same check empties the window.
    Second(500 * KiB, 0);
    EXPECT_EQ(Notices, 1);
    EXPECT_EQ(Handler.WindowIn, 0u);
    // A steady 100 KB a second: fires in the eleventh second of a window, never in the tenth.
    for (int Window = 0; Window < 2; ++Window) {
        for (int S = 1; S <= 10; ++S) Second(100 * KiB, 0);
        EXPECT_EQ(Notices, 1 + Window);
        Second(100 * KiB, 0);
        EXPECT_EQ(Notices, 2 + Window);
    }
}

TEST_F(Notify, ConditionsAreStrictAndChooseTheDirections)
{
    struct TCase {
        uint8_t Condition;
        uint64_t In, Out;
        bool Fires;
    };
    // The limit is 1 KB: 1024 bytes do not fire, 1025 do. Condition 2 needs either direction above
    // it, 3 needs both. Under 2, 1024 bytes each way stay quiet, so the directions are not summed.
    const TCase Cases[] = {
        {0, 0, 1025, true},     {0, 1025, 1024, false}, {1, 1025, 0, true},     {1, 1024, 5000, false},
        {2, 0, 1025, true},     {2, 1025, 0, true},     {2, 1024, 1024, false}, {3, 1025, 1025, true},
        {3, 1025, 1024, false}, {4, 5000, 5000, false},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(testing::Message() << int(C.Condition) << " " << C.In << " " << C.Out);
        Rule(C.Condition, 0, 1, 0, 1, 2);
        // A case that does not fire leaves its bytes in the window, and they would count towards
        // the next case.
        Handler.ResetWindow();
        Notices = 0;
        Second(C.In, C.Out);
        EXPECT_EQ(Notices, C.Fires ? 1 : 0);
    }
}

TEST_F(Notify, LessThanIsJudgedAtTheEndOfTheWindow)
{
    Rule(0, 1, 10, 0, 5, 1); // less than 10 KB sent within 5 min
    // 2990 bytes in 299 seconds are under the limit, but more could still come, so the rule has to
    // wait for the last second.
    for (int S = 1; S < 300; ++S) Second(0, 10);
    EXPECT_EQ(Notices, 0);
    Second(0, 10);
    EXPECT_EQ(Notices, 1);
    // A window with 10 KB sent does not fire, and a new one starts after it.
    for (int S = 1; S <= 300; ++S) Second(0, S == 7 ? 10 * KiB : 0);
    EXPECT_EQ(Notices, 1);
    EXPECT_EQ(Handler.WindowOut, 0u);
}

TEST_F(Notify, LeftOutHoursNeitherCountNorAgeTheWindow)
{
    GetSettings().NotifyHours = 0; // on-peak (from 9:00) only
    Rule(1, 1, 10, 0, 10, 1); // less than 10 KB received within 10 min
    Clock.SetNow(platform::EncodeDateTime(2024, 3, 4, 8, 55, 0, 0));
    Handler.ResetWindow();
    Second(50 * KiB, 0); // off-peak: not counted
    EXPECT_EQ(Handler.WindowIn, 0u);
    Clock.SetNow(platform::EncodeDateTime(2024, 3, 4, 23, 55, 0, 0));
    // Starts the window afresh at 23:55, so that the jump from 8:55 does not age it.
    Handler.ResetWindow();
    for (int S = 0; S < 4 * 60; ++S) // 23:55 to 23:59 on-peak
        Second(1, 0);
    // Off-peak from midnight to 9:00: a quiet night must not end the window.
    Clock.SetNow(platform::EncodeDateTime(2024, 3, 5, 0, 0, 1, 0));
    for (int S = 0; S < 100; ++S) Second(0, 0);
    EXPECT_EQ(Notices, 0);
    Clock.SetNow(platform::EncodeDateTime(2024, 3, 5, 9, 0, 0, 0));
    Second(1, 0);
    EXPECT_EQ(Notices, 0); // about four counted minutes so far
    // 240 seconds before midnight, 1 at nine and 365 here make 606, just past the 600 of the
    // window; the night between adds nothing.
    for (int S = 0; S < 6 * 60 + 5; ++S) Second(1, 0);
    EXPECT_EQ(Notices, 1);
}

TEST_F(Notify, ActionsRunInOrderAndProgramsAreSplitIntoWords)
{
    TSettings& S = GetSettings();
    S.NotifyActions = naShowGraphs | naNotice | naRunFile | naShutdown | naBeep;
    Rule(1, 0, 0, 0, 1, 1);
    // The extension in capitals must still count as a sound, which goes to PlaySound and not to
    // StartProgram.
    S.NotifyExecFile = "C:\\Sounds\\Alarm.WAV";
    Second(1, 0);
    EXPECT_EQ(Graphs + Notices + Shutdowns + Beeps, 4);
    EXPECT_EQ(Played, std::vector<std::string>{"C:\\Sounds\\Alarm.WAV"});
    // The quotes keep the path with spaces in one argument and are themselves removed.
    S.NotifyExecFile = "C:\\Tools\\tool.exe \"C:\\My Files\\a b.txt\"";
    Second(1, 0);
    ASSERT_EQ(Started, std::vector<std::string>{"C:\\Tools\\tool.exe"});
    EXPECT_EQ(Arguments[0], std::vector<std::string>{"C:\\My Files\\a b.txt"});
    // With administrator rights the rule fires again but no program is started, so Started keeps
    // its one entry.
    Admin = true;
    Second(1, 0);
    EXPECT_EQ(Started.size(), 1u);
    EXPECT_TRUE(TNotifyHandler::SplitCommandLine("   ").empty());
    // The end of the whole path decides, not a folder named like a sound file.
    EXPECT_FALSE(TNotifyHandler::IsSoundFile("C:\\x.wav\\prog.exe"));
}

TEST_F(Notify, EmailBodySubjectAndFailure)
{
    TSettings& S = GetSettings();
    S.NotifyActions = naEmail;
    S.NotifyMessage = "Look";
    Rule(1, 0, 0, 0, 1, 1);
    Second(1, 0); // no address: nothing
    EXPECT_TRUE(EmailErrors.empty());
    S.SmtpAddr = "me@example.org";
    Second(1, 0); // no e-mail service linked: the failure is reported
    EXPECT_EQ(EmailErrors.size(), 1u);
    std::string Subject, Body, To;
    // Calls Done before returning, so the refusal is already in EmailErrors when Second returns.
    Handler.Services.SendEmail = [&](const TEmailSettings&, const std::string& A, const std::string& Su,
                                     const std::string& B, TNotifyServices::TDone Done) {
        To = A;
        Subject = Su;
        Body = B;
        Done(false, "refused");
    };
    Second(1, 2);
    EXPECT_EQ(To, "me@example.org");
    EXPECT_EQ(Subject, "[DESK] Tallyra Notification");
    EXPECT_EQ(Body.rfind("Look\r\n\r\n▲ ", 0), 0u) << Body;
    EXPECT_NE(Body.find("\t▼ "), std::string::npos);
    EXPECT_EQ(EmailErrors.back(), "refused");
}

TEST_F(Notify, DisabledRuleDoesNothing)
{
    GetSettings().NotificationEnabled = false;
    Rule(1, 0, 0, 0, 1, 1);
    Second(5000, 5000);
    // Switching the rule off stops the counting too, not just the notice.
    EXPECT_EQ(Handler.WindowIn, 0u);
    EXPECT_EQ(Notices, 0);
}

} // namespace
} // namespace tallyra
