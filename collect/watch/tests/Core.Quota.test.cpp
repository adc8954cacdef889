/*
 * Checks how quota use, allowances, percentages, reminders and pace are worked out, and how the
 * text of an allowance is parsed. The fixture stores four usage rows around Monday 2024-03-04, and
 * the tests set options on the quota object before asking it for figures. Options set early in a
 * test still hold further down, so the order of the steps matters. Pace and days left are plain
 * functions of dates and are tested without the fixture.
 */
#include "Core.Quota.h"

#include "Core.Monitoring.TestUtil.h"

#include <gtest/gtest.h>

namespace tallyra {
namespace {

constexpr uint64_t MiB = 1024 * 1024, GiB = MiB * 1024;

class Quota : public test::TCollectTest {
protected:
    void SetUp() override
    {
        TCollectTest::SetUp();
        // Monday 2024-03-04; hours from 9 are on-peak, earlier ones off-peak.
        Exec("INSERT INTO ADAPTER (ID, NAME, KIND, DESC, ACTIVE) VALUES (1, 'eth0', 0, 'E', 1);"
             "INSERT INTO USER (ID, NAME) VALUES (1, 'alice');"
             "INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES"
             " (1, 1, '2024-03-04', 8, 100, 1), (1, 1, '2024-03-04', 9, 1000, 10),"
             " (1, 1, '2024-03-03', 9, 50000, 50000), (1, 1, '2024-02-20', 9, 7000000, 0)");
        GetSettings().MonthStartsOn = 1;
        GetSettings().WeekStartsOn = 1;
    }
    // The quota goes first, while what the base class set up still stands.
    void TearDown() override
    {
        FreeQuota();
        TCollectTest::TearDown();
    }
};

TEST_F(Quota, UsedTrafficByPeriodHoursAndDirection)
{
    TQuota& Q = GetQuota();
    struct TCase {
        uint8_t Kind, Hours, Traffic;
        uint64_t Used, UsedOffPeak;
    };
    // Without a split the whole sum is in Used and UsedOffPeak is 0; with it, 1010 + 101 gives the
    // same 1111. February's row of 7000000 bytes would show at once in a period that wrongly took
    // it in.
    const TCase Cases[] = {
        {0, 0, 0, 1111, 0}, // today, all hours, both directions
        {0, 0, 1, 1100, 0}, // downloads only
        {0, 0, 2, 11, 0}, // uploads only
        {0, 1, 0, 1010, 101}, // split into on-peak and off-peak
        {1, 0, 0, 1111, 0}, // the week starts on Monday: Sunday's row is last week
        {2, 0, 0, 1111 + 100000, 0}, // the month
        {3, 0, 0, 1111, 0}, // the last 24 hours from 10:00: Sunday 9:00 is out
    };
    GetSettings().SlidingWindowHours = 24;
    for (const TCase& C : Cases) {
        SCOPED_TRACE(testing::Message() << int(C.Kind) << int(C.Hours) << int(C.Traffic));
        Q.QuotaKind = C.Kind;
        Q.QuotaHours = C.Hours;
        Q.QuotaTraffic = C.Traffic;
        uint64_t Used = 0, OffPeak = 0;
        Q.GetUsed(Used, OffPeak);
        EXPECT_EQ(Used, C.Used);
        EXPECT_EQ(OffPeak, C.UsedOffPeak);
    }
}

TEST_F(Quota, PercentagesRoundHalfToEvenAndAZeroAllowanceIsFull)
{
    EXPECT_EQ(TQuota::Percent(GiB + GiB / 2, 3 * GiB), 50);
    EXPECT_EQ(TQuota::Percent(1, GiB), 0);
    // An allowance of nothing counts as used up, which also settles the division by zero.
    EXPECT_EQ(TQuota::Percent(0, 0), 100);
    EXPECT_EQ(TQuota::Percent(1, 200), 0); // 0.5 to even
    EXPECT_EQ(TQuota::Percent(3, 200), 2); // 1.5 to even
    // The result stops at the largest 32-bit value instead of wrapping.
    EXPECT_EQ(TQuota::Percent(UINT64_MAX, 1), INT32_MAX);

    TQuota& Q = GetQuota();
    Q.QuotaUnit = 1;
    Q.QuotaOnPeakAllowance = 3;
    Q.QuotaOffPeakAllowance = 0;
    uint64_t On = 0, Off = 0;
    Q.GetAllowances(On, Off);
    EXPECT_EQ(On, 3 * GiB);
    Q.QuotaUnit = 2;
    Q.QuotaOnPeakAllowance = 16777216; // 2^24 TiB: one past what 64 bits hold
    Q.QuotaOffPeakAllowance = 16777215;
    Q.GetAllowances(On, Off);
    // Stops at the maximum: 2^24 times 2^40 would wrap to 0, and an allowance of 0 is always full.
    EXPECT_EQ(On, UINT64_MAX);
    EXPECT_EQ(Off, 16777215 * GiB * 1024);
    Q.QuotaOnPeakAllowance = 3;
    GetSettings().Hidden->VolumeMult = 1; // kilo base 1000
    Q.QuotaUnit = 0;
    Q.GetAllowances(On, Off);
    // Unit 0 with the base of 1000 gives 3 * 1000 * 1000 bytes.
    EXPECT_EQ(On, 3000000u);
}

TEST_F(Quota, ReminderAndStatus)
{
    TQuota& Q = GetQuota();
    Q.QuotaKind = 0;
    Q.QuotaHours = 1;
    Q.QuotaUnit = 0;
    Q.QuotaOnPeakAllowance = 1; // 1 MiB, 1010 bytes used: 0 %
    Q.QuotaOffPeakAllowance = 0; // 0: always 100 %
    // The threshold is not part of the status: CheckReminder reads it from the settings, so one
    // status serves all the thresholds below.
    const TQuotaStatus Status = Q.GetStatus();
    EXPECT_TRUE(Status.Split);
    EXPECT_EQ(Status.AllowancePeak, MiB);
    EXPECT_EQ(Status.PercentPeak, 0);
    EXPECT_EQ(Status.PercentOffPeak, 100);
    EXPECT_EQ(Status.PeriodEnd, platform::EncodeDate(2024, 3, 4));
    std::string Text;
    // One side at 100 % is enough although the other is at 0 %, and reaching the threshold counts,
    // so 100 still reminds and 101 does not.
    for (const int32_t T : {1, 80, 100}) {
        GetSettings().QuotaNotifyThreshold = T;
        EXPECT_TRUE(Q.CheckReminder(Status, Text)) << T;
    }
    GetSettings().QuotaNotifyThreshold = 101;
    EXPECT_FALSE(Q.CheckReminder(Status, Text));
    // The text is filled in even when no reminder is due.
    EXPECT_EQ(Text, "0% peak / 100% off-peak");

    Q.QuotaHours = 0;
    Q.QuotaKind = 3;
    GetSettings().SlidingWindowHours = 24;
    const TQuotaStatus Flat = Q.GetStatus();
    EXPECT_FALSE(Flat.Split);
    // A rolling window has no last day, which is given as 0.
    EXPECT_EQ(Flat.PeriodEnd, 0);
    GetSettings().QuotaNotifyThreshold = 1;
    EXPECT_FALSE(Q.CheckReminder(Flat, Text)); // 1111 bytes of 1 MiB
    EXPECT_EQ(Text, "0%");
    Q.QuotaKind = 2;
    GetSettings().QuotaNotifyThreshold = 10;
    // 101111 / 1048576 is 9.64 %, rounded to 10: it is the rounded percentage that meets the
    // threshold.
    EXPECT_TRUE(Q.CheckReminder(Q.GetStatus(), Text)); // 101111 bytes of 1 MiB this month
    EXPECT_EQ(Text, "10%");
    EXPECT_EQ(Q.KindText(), "Per Month");
    Q.QuotaKind = 3;
    EXPECT_EQ(Q.KindText(), "Last 24 hours");
}

TEST(QuotaPace, ElapsedShareCountsTheWholePeriodAndTheRollingWindowIsAlwaysWhole)
{
    using platform::EncodeDate;
    // Dates are day numbers with the time of day as the fraction. Sunday is the last day of the
    // period and belongs to it, so the week is over at Sunday + 1.
    const TDateTime Monday = EncodeDate(2024, 3, 4), Sunday = EncodeDate(2024, 3, 10);
    // A week of seven days: at Thursday 12:00, 3.5 of 7 days are gone.
    EXPECT_DOUBLE_EQ(QuotaElapsedShare(1, Monday, Sunday, Monday + 3.5), 0.5);
    EXPECT_DOUBLE_EQ(QuotaElapsedShare(1, Monday, Sunday, Monday), 0.0);
    EXPECT_DOUBLE_EQ(QuotaElapsedShare(1, Monday, Sunday, Sunday + 1), 1.0);
    // A day: 18:00 is three quarters.
    EXPECT_DOUBLE_EQ(QuotaElapsedShare(0, Monday, Monday, Monday + 0.75), 0.75);
    // The last 48 hours: the window is always full, at any hour of the day.
    EXPECT_DOUBLE_EQ(QuotaElapsedShare(3, Monday, Monday, Monday + 0.5), 1.0);
    EXPECT_DOUBLE_EQ(QuotaElapsedShare(3, Monday, Monday, Monday + 0.01), 1.0);

    // Today and the last day both count: 10 - 4 + 1 = 7. The last day itself therefore gives 1 and
    // not 0.
    EXPECT_EQ(QuotaDaysLeft(Sunday, Monday + 0.5), 7);
    EXPECT_EQ(QuotaDaysLeft(Sunday, Sunday - 0.5), 2);
    EXPECT_EQ(QuotaDaysLeft(Sunday, Sunday + 0.9), 1);
}

TEST_F(Quota, OnlyWholeNumberAllowancesThatFitAreTaken)
{
    struct TCase {
        const char* Text;
        bool Ok;
        uint32_t Value;
    };
    // Empty text means 0 and blanks around the number are ignored, but a sign is refused even
    // before a number that would fit.
    const TCase Cases[] = {
        {"0", true, 0},
        {" 250 ", true, 250},
        {"", true, 0},
        {"4294967295", true, UINT32_MAX},
        {"-1", false, 0},
        {"4294967296", false, 0},
        {"99999999999", false, 0},
        {"12a", false, 0},
        {"1.5", false, 0},
        {"+3", false, 0},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Text);
        // 77 is in none of the cases, so a refused text that still changed Value would show.
        uint32_t Value = 77;
        std::string Error;
        EXPECT_EQ(ParseQuotaAllowance(C.Text, Value, Error), C.Ok);
        EXPECT_EQ(Value, C.Ok ? C.Value : 77u);
        EXPECT_EQ(Error, C.Ok ? "" : "The allowance must be a whole number from 0 to 4294967295.");
    }
}

TEST_F(Quota, OptionsTravelWithTheSettings)
{
    // Both calls reach the same options, so a change made through one is seen through the other.
    GetSettings().Quota().QuotaOnPeakAllowance = 42;
    TQuota& Q = GetQuota();
    EXPECT_EQ(Q.QuotaOnPeakAllowance, 42u);
    Q.QuotaKind = 2;
    EXPECT_EQ(GetSettings().Quota().QuotaKind, 2);
    Q.QuotaUnit = 7;
    EXPECT_EQ(Q.UnitText(), "");
}

} // namespace
} // namespace tallyra
