/*
 * Checks the logic behind the notices on models and plain values: countdown, stacking, placement,
 * quota reminders and HTML bodies. The countdown is driven by tick values passed in, the reminders
 * by a simulated clock and rows in USAGE. A reminder runs from QuotaReminderDue through the
 * choices of RemindSizeChoices to SaveReminderAnswer, which moves the threshold or the time that
 * the next check compares with. The steps inside a test therefore build on each other and cannot
 * be reordered.
 */
#include "Core.Notices.h"

#include "Core.Monitoring.TestUtil.h"
#include "Rtl.DateTime.h"

#include <gtest/gtest.h>

namespace tallyra {
namespace {

using platform::TPoint;
using platform::TRect;
using platform::TSize;

TEST(NoticeCountdown, LateTicksTakeASecondAtMostAndHoveringStopsTheClock)
{
    TNoticeCountdown C;
    C.Start(NoticeSeconds, 1000);
    EXPECT_EQ(C.ClockText(), "1:00");
    EXPECT_FALSE(C.Advance(1900, false)); // 59.1 s left still reads 1:00
    EXPECT_EQ(C.ClockText(), "1:00");
    EXPECT_FALSE(C.Advance(2100, false)); // 58.9 s
    // The text rounds the remaining time up to whole seconds, so 58900 ms reads 0:59 just as 59100
    // ms read 1:00.
    EXPECT_EQ(C.ClockText(), "0:59");
    // Almost 498 s have passed since the tick at 2100, but they are cut to 1000 ms: 58900 becomes
    // 57900.
    EXPECT_FALSE(C.Advance(500000, false)); // woke up after minutes: one second off
    EXPECT_EQ(C.RemainingMs, 57900);
    // A hovered tick takes nothing off but still moves the reference time. The next one therefore
    // counts 100 ms from 560000, not a full second for the gap since 500000.
    EXPECT_FALSE(C.Advance(560000, true)); // a minute under the pointer
    EXPECT_FALSE(C.Advance(560100, false));
    EXPECT_EQ(C.RemainingMs, 57800);
    // Integer division gives 385 of 400 pixels.
    EXPECT_EQ(C.BarWidth(400), 400 * 57800 / 60000);

    uint64_t Now = 560100;
    int Ticks = 0;
    while (!C.Advance(Now += 1000, false)) ++Ticks;
    // From 57800 ms, 57 ticks of a second leave 800 ms, and the 58th uses them up and ends the
    // loop without being counted.
    EXPECT_EQ(Ticks, 57);
    EXPECT_TRUE(C.Expired);
    EXPECT_EQ(C.BarWidth(400), 0);
    EXPECT_EQ(C.ClockText(), "0:00");

    // The left and top edges belong to the notice, the right and bottom edges do not.
    EXPECT_TRUE(PointerOverNotice({10, 20}, TRect{10, 20, 30, 40}));
    EXPECT_FALSE(PointerOverNotice({30, 20}, TRect{10, 20, 30, 40}));
    EXPECT_FALSE(PointerOverNotice({10, 40}, TRect{10, 20, 30, 40}));
}

TEST(NoticeStack, AFourthStackedNoticeClosesTheOldestAndTheShutdownNoticeStands)
{
    TNoticeModel Shutdown(nkShutdown), Traffic(nkTraffic), Quota(nkQuota), Hotkey(nkHotkey1), Email(nkEmail);
    TNoticeStack Stack;
    EXPECT_TRUE(Stack.Push(Shutdown).empty());
    EXPECT_TRUE(Stack.Push(Traffic).empty());
    EXPECT_TRUE(Stack.Push(Quota).empty());
    EXPECT_TRUE(Stack.Push(Hotkey).empty());
    EXPECT_EQ(Stack.Find(nkQuota), &Quota);
    EXPECT_EQ(Stack.Find(nkHotkey2), nullptr);
    // Traffic, Quota and Hotkey fill the three places; the shutdown notice, though older, takes
    // none. Push only names the notice to close and leaves it in the stack until Remove is called.
    EXPECT_EQ(Stack.Push(Email), std::vector<TNoticeModel*>{&Traffic});
    // The closing notice takes itself out, and only then are the others arranged.
    EXPECT_TRUE(Stack.Remove(Traffic));
    EXPECT_FALSE(Stack.Remove(Traffic));
    // The newest notice comes first.
    EXPECT_EQ(Stack.Stacked(), (std::vector<TNoticeModel*>{&Email, &Hotkey, &Quota}));
    EXPECT_EQ(Stack.Items().back(), &Shutdown);

    // A second quota notice while one shows: the text changes in place, the time left stays.
    Quota.BodyHtml = "a";
    Quota.Countdown.Start(NoticeSeconds, 0);
    Quota.Countdown.Advance(700, false);
    EXPECT_EQ(Stack.Find(nkQuota), &Quota);
    // The result tells whether the text changed, so the same body again gives false. The countdown
    // keeps its 60000 - 700 = 59300 ms.
    EXPECT_TRUE(Quota.ReplaceBody("b"));
    EXPECT_FALSE(Quota.ReplaceBody("b"));
    EXPECT_EQ(Quota.Countdown.RemainingMs, 59300);
}

TEST(NoticeStack, PlacesByTheTaskbarsSide)
{
    const TRect Monitor{0, 0, 1920, 1080};
    const std::vector<TSize> Sizes{{400, 150}, {400, 200}};
    struct TCase {
        TRect WorkArea;
        int32_t Dpi;
        TTaskbarSide Side;
        std::vector<TPoint> Places;
    };
    // In the first case x is 1920 - 400 - 12 = 1508 and y is 1040 - 150 - 12 = 878; the second
    // notice sits 10 above the first, at 878 - 200 - 10 = 668. At 144 dpi the margin grows to 18
    // and the gap to 15, while the sizes are taken as given: 1502, 872 and 657.
    const TCase Cases[] = {
        {{0, 0, 1920, 1040}, 96, tsBottomOrRight, {{1508, 878}, {1508, 668}}},
        {{0, 0, 1860, 1080}, 96, tsBottomOrRight, {{1448, 918}, {1448, 708}}},
        {{0, 40, 1920, 1080}, 96, tsTop, {{1508, 52}, {1508, 212}}}, // grows downward from the top right
        {{60, 0, 1920, 1080}, 96, tsLeft, {{72, 918}, {72, 708}}}, // grows upward in the bottom left
        {{0, 0, 1920, 1040}, 144, tsBottomOrRight, {{1502, 872}, {1502, 657}}},
    };
    for (const TCase& C : Cases) {
        EXPECT_EQ(TaskbarSideOf(Monitor, C.WorkArea), C.Side);
        EXPECT_EQ(StackedNoticePlaces(Sizes, C.WorkArea, C.Side, C.Dpi), C.Places);
    }
    // The halves are rounded down: 1920 + (1280 - 451) / 2 = 2334 and (1024 - 201) / 2 = 411.
    EXPECT_EQ(CentredNoticePlace({1920, 0, 3200, 1024}, {451, 201}), (TPoint{2334, 411}));
}

class Notices : public test::TCollectTest {
protected:
    void SetUp() override
    {
        TCollectTest::SetUp();
        Exec("INSERT INTO ADAPTER (ID, NAME, KIND, DESC, ACTIVE) VALUES (1, 'eth0', 0, 'E', 1);"
             "INSERT INTO USER (ID, NAME) VALUES (1, 'alice');");
        GetSettings().MonthStartsOn = 1;
        TQuota& Q = GetQuota();
        Q.QuotaKind = 2;
        Q.QuotaUnit = 0;
        Q.QuotaOnPeakAllowance = 1; // 1 MiB this month
    }
    void TearDown() override
    {
        FreeQuota();
        TCollectTest::TearDown();
    }
    void UseThisMonth(uint64_t Bytes)
    {
        // Replaces the use instead of adding to it. The day is fixed, so the row stays in March
        // when a test moves the clock on.
        Exec("DELETE FROM USAGE; INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES"
             " (1, 1, '2024-03-04', 8, " +
             std::to_string(Bytes) + ", 0)");
    }
    // The minute's check; a due reminder is answered as the notice's default size choice would be.
    bool Minute()
    {
        Clock.Advance(60 * 1000);
        TQuotaStatus Status;
        std::string Text;
        if (!QuotaReminderDue(GetSettings(), GetQuota(), platform::Now(), Status, Text)) return false;
        const std::vector<int32_t> Choices =
            RemindSizeChoices(GetSettings().QuotaNotifyThreshold, ReminderPercent(Status));
        // The first choice is the lowest step above both threshold and use, and becomes the new
        // threshold.
        SaveReminderAnswer({TReminderAnswer::raSize, 0, Choices.front()}, platform::Now());
        return true;
    }
};

TEST_F(Notices, RemindersAtAPercentageFireOncePerStep)
{
    TSettings& S = GetSettings();
    S.QuotaNotifyEnabled = true;
    S.QuotaNotifyThreshold = 80;
    S.QuotaReminderType = 1;
    constexpr uint64_t MiB = 1024 * 1024;
    // 79 percent of the allowance, just below the threshold of 80.
    UseThisMonth(MiB * 79 / 100);
    EXPECT_FALSE(Minute());
    UseThisMonth(MiB * 82 / 100);
    EXPECT_TRUE(Minute());
    EXPECT_EQ(S.QuotaNotifyThreshold, 85);
    EXPECT_FALSE(Minute());
    UseThisMonth(MiB * 93 / 100); // past 85 and 90 at once: one reminder, the next at 95
    EXPECT_TRUE(Minute());
    // At 93 percent the choices are 95 and 100, so the step at 90 gets no reminder of its own.
    EXPECT_EQ(S.QuotaNotifyThreshold, 95);
    EXPECT_FALSE(Minute());
    UseThisMonth(MiB * 120 / 100);
    EXPECT_TRUE(Minute());
    EXPECT_EQ(S.QuotaNotifyThreshold, 100);
    // Over the whole allowance no step is left: silent until the next period.
    EXPECT_FALSE(Minute());
    // The next reminder is put off to the last millisecond of the period.
    EXPECT_EQ(S.QuotaNextNotify, platform::EncodeDateTime(2024, 3, 31, 23, 59, 59, 999));
    Clock.SetNow(platform::EncodeDateTime(2024, 4, 1, 0, 0, 30, 0));
    UseThisMonth(0); // the row is March's; April starts empty
    EXPECT_FALSE(Minute());

    S.QuotaNotifyEnabled = false;
    UseThisMonth(MiB * 2);
    S.QuotaNextNotify = 0;
    EXPECT_FALSE(Minute());
    // Saved through the settings.
    EXPECT_EQ(Rows("SELECT PARAM_VALUE FROM CONFIG WHERE PARAM_NAME = 'QuotaNotifyThreshold'"),
              std::vector<std::string>{"100"});
}

TEST(NoticeReminder, SizeChoicesRunUpToAHundredAboveThresholdAndUse)
{
    struct TCase {
        int32_t Threshold, Used;
        std::vector<int32_t> Choices;
    };
    // The choices are the multiples of 5 above the larger of the two numbers: 80 and 91 start at
    // 95. Thresholds of 99, 100 and 150 each leave just 100, so the list is not empty even there
    // and its first element can be taken.
    const TCase Cases[] = {
        {80, 10, {85, 90, 95, 100}}, {83, 0, {85, 90, 95, 100}}, {99, 0, {100}}, {100, 0, {100}}, {150, 0, {100}},
        {80, 91, {95, 100}},         {80, 130, {100}},
    };
    for (const TCase& C : Cases)
        EXPECT_EQ(RemindSizeChoices(C.Threshold, C.Used), C.Choices) << C.Threshold << " " << C.Used;
}

TEST(NoticeReminder, TimeAnswersMoveTheNextReminder)
{
    TSettings S;
    const TDateTime Now = platform::EncodeDateTime(2024, 3, 4, 10, 0, 0, 0);
    const TDateTime End = platform::EncodeDate(2024, 3, 31);
    // A TDateTime counts days, so 1.0 / 24 is an hour. The last answer means the end of the
    // period: End is midnight at the start of its day, and the reminder goes to that day's last
    // millisecond.
    const TDateTime Expected[] = {Now + 1.0 / 24, Now + 1, Now + 3, Now + 7,
                                  platform::EncodeDateTime(2024, 3, 31, 23, 59, 59, 999)};
    for (int32_t Item = 0; Item < 5; ++Item) {
        // Set again in each round, so that the 0 checked below must come from the time answer.
        S.QuotaReminderType = 1;
        ApplyReminderAnswer({TReminderAnswer::raTime, Item, 0}, S, Now, End, 0);
        // The times are doubles; 1e-9 of a day is less than a tenth of a millisecond.
        EXPECT_NEAR(S.QuotaNextNotify, Expected[Item], 1e-9) << Item;
        EXPECT_EQ(S.QuotaReminderType, 0);
    }
    S.QuotaNotifyThreshold = 70;
    ApplyReminderAnswer({TReminderAnswer::raSize, 0, 90}, S, Now, End, 75);
    // A size answer clears the waiting time, so only the new threshold of 90 holds the next
    // reminder back.
    EXPECT_EQ(S.QuotaNextNotify, Now);
    EXPECT_EQ(S.QuotaReminderType, 1);
    EXPECT_EQ(S.QuotaNotifyThreshold, 90);
    // A default answer changes nothing: the next reminder stays at Now although Now + 5 is passed.
    ApplyReminderAnswer({}, S, Now + 5, End, 75);
    EXPECT_EQ(S.QuotaNextNotify, Now);
}

TEST_F(Notices, Bodies)
{
    EXPECT_EQ(NoticeBodyHtml(NoticeImageHtml("NOTICE_QUOTA"), QuotaNoticeTitleHtml("50%"), "<p>d</p>"),
              "<div class=\"row\"><img src=\"@NOTICE_QUOTA\" alt=\"\"><div><div class=\"title\">Quota: <b>50%</b> "
              "used</div><p>d</p></div></div>");
    TQuotaStatus Status;
    Status.Split = true;
    // The text shows the real 130 percent, while the bar's width stops at 100.
    Status.PercentPeak = 130;
    Status.PercentOffPeak = 5;
    EXPECT_EQ(QuotaNoticeDetailHtml(Status),
              "<div class=\"days\" style=\"padding:0;margin-top:8px\"><span>peak</span><span>130%</span></div>"
              "<div class=\"bar orange\" style=\"margin:8px 0 0\"><div style=\"width:100%\"></div></div>"
              "<div class=\"days\" style=\"padding:0;margin-top:8px\"><span>off-peak</span><span>5%</span></div>"
              "<div class=\"bar orange\" style=\"margin:8px 0 0\"><div style=\"width:5%\"></div></div>");
    Status.Split = false;
    Status.UsedPeak = 512;
    Status.AllowancePeak = 2048;
    Status.PercentPeak = 25;
    Status.PeriodEnd = platform::EncodeDate(2024, 3, 31);
    const std::string Flat = QuotaNoticeDetailHtml(Status);
    // Searching backwards from position 0 can match only at the start, so this checks the prefix.
    EXPECT_EQ(Flat.rfind("You have used <b>", 0), 0u) << Flat;
    EXPECT_NE(Flat.find("<div style=\"width:25%\">"), std::string::npos);
    // PeriodEnd is the last day of the period, 31 March, so the reset is shown for the day after,
    // 1 April.
    EXPECT_NE(Flat.find("<div class=\"detail\">Resets on " + GetFormatter().FormatDay(Status.PeriodEnd + 1, false)),
              std::string::npos);
    // The folder is dropped from the path and the angle brackets of the file name are escaped, so
    // they cannot act as markup.
    EXPECT_EQ(ErrorNoticeDetailHtml("C:\\logs\\<t>.csv", "Disk full"),
              "Unable to write <b>&lt;t&gt;.csv</b>.<div class=\"detail\">Disk full</div>");
    EXPECT_EQ(ShutdownNoticeTitleHtml(), "Shutting down in <span id=\"clock\"></span>");
    EXPECT_EQ(ShutdownNoticeDetailHtml(), "Your computer will shut down as set in <b>Settings &gt; Notifications</b>. "
                                          "Save your work, or cancel the shutdown.");
}

} // namespace
} // namespace tallyra
