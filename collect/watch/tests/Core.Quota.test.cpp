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
    const TCase Cases[] = {
        {0, 0, 0, 1111, 0},            // today, all hours, both directions
        {0, 0, 1, 1100, 0},            // downloads only
        {0, 0, 2, 11, 0},              // uploads only
        {0, 1, 0, 1010, 101},          // split into on-peak and off-peak
        {1, 0, 0, 1111, 0},            // the week starts on Monday: Sunday's row is last week
        {2, 0, 0, 1111 + 100000, 0},   // the month
        {3, 0, 0, 1111, 0},            // the last 24 hours from 10:00: Sunday 9:00 is out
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
    EXPECT_EQ(TQuota::Percent(0, 0), 100);
    EXPECT_EQ(TQuota::Percent(1, 200), 0);   // 0.5 to even
    EXPECT_EQ(TQuota::Percent(3, 200), 2);   // 1.5 to even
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
    EXPECT_EQ(On, UINT64_MAX);
    EXPECT_EQ(Off, 16777215 * GiB * 1024);
    Q.QuotaOnPeakAllowance = 3;
    GetSettings().Hidden->VolumeMult = 1; // kilo base 1000
    Q.QuotaUnit = 0;
    Q.GetAllowances(On, Off);
    EXPECT_EQ(On, 3000000u);
}

TEST_F(Quota, ReminderAndStatus)
{
    TQuota& Q = GetQuota();
    Q.QuotaKind = 0;
    Q.QuotaHours = 1;
    Q.QuotaUnit = 0;
    Q.QuotaOnPeakAllowance = 1;   // 1 MiB, 1010 bytes used: 0 %
    Q.QuotaOffPeakAllowance = 0;  // 0: always 100 %
    const TQuotaStatus Status = Q.GetStatus();
    EXPECT_TRUE(Status.Split);
    EXPECT_EQ(Status.AllowancePeak, MiB);
    EXPECT_EQ(Status.PercentPeak, 0);
    EXPECT_EQ(Status.PercentOffPeak, 100);
    EXPECT_EQ(Status.PeriodEnd, platform::EncodeDate(2024, 3, 4));
    std::string Text;
    for (const int32_t T : {1, 80, 100}) {
        GetSettings().QuotaNotifyThreshold = T;
        EXPECT_TRUE(Q.CheckReminder(Status, Text)) << T;
    }
    GetSettings().QuotaNotifyThreshold = 101;
    EXPECT_FALSE(Q.CheckReminder(Status, Text));
    EXPECT_EQ(Text, "0% peak / 100% off-peak");

    Q.QuotaHours = 0;
    Q.QuotaKind = 3;
    GetSettings().SlidingWindowHours = 24;
    const TQuotaStatus Flat = Q.GetStatus();
    EXPECT_FALSE(Flat.Split);
    EXPECT_EQ(Flat.PeriodEnd, 0);
    GetSettings().QuotaNotifyThreshold = 1;
    EXPECT_FALSE(Q.CheckReminder(Flat, Text)); // 1111 bytes of 1 MiB
    EXPECT_EQ(Text, "0%");
    Q.QuotaKind = 2;
    GetSettings().QuotaNotifyThreshold = 10;
    EXPECT_TRUE(Q.CheckReminder(Q.GetStatus(), Text)); // 101111 bytes of 1 MiB this month
    EXPECT_EQ(Text, "10%");
    EXPECT_EQ(Q.KindText(), "Per Month");
    Q.QuotaKind = 3;
    EXPECT_EQ(Q.KindText(), "Last 24 hours");
}

TEST_F(Quota, OptionsTravelWithTheSettings)
{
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
