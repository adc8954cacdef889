/*
 * Runs the read queries of TTallyraDB against a real database file in a scratch folder, with a
 * fake clock in place of the system's. A test fills the tables with plain SQL through Exec or
 * Seed, sets the clock where the answer depends on the present, and compares the totals with sums
 * worked out by hand. The amounts are mostly separate powers of ten, so a wrong sum shows which
 * row was missed or counted too often.
 */
#include "Core.DB.h"

#include "Core.TestUtil.h"
#include "Rtl.DateTime.h"

#include "Testkit.Globals.h"

#include <gtest/gtest.h>

namespace tallyra {
namespace {

using platform::EncodeDate;
using platform::EncodeTime;

// 2024-03-04 is a Monday.
const TDateTime Monday = EncodeDate(2024, 3, 4);

// Member order matters: the clock override is in place before DB opens, and on the way out DB is
// destroyed first, while the override and the folder with its file still exist.
class QueriesTest : public ::testing::Test {
protected:
    test::TScratchFolder Folder;
    platform::TFakeClock Clock;
    platform::TClockOverride Override{Clock};
    TTallyraDB DB{Folder.File("q.db3")};

    // The lock is held just for this call, so the queries that follow start without it.
    void Exec(const std::string& Sql)
    {
        TDBLock Guard(DB);
        DB.Execute(Sql);
    }

    // Rows 1 to 4 receive 1, 100, 10000 and 1000000 bytes and send ten times as much, so a total
    // such as 10101 can only be rows 1, 2 and 3. Row 5 belongs to "Applications" and adds 700 in
    // and 70 out. The wlan0 adapter is inactive on purpose: its usage must still count.
    void Seed()
    {
        Exec(
            "INSERT INTO ADAPTER (ID, NAME, KIND, DESC, ACTIVE) VALUES (1, 'eth0', 0, 'E', 1), (2, 'wlan0', 0, 'W', 0),"
            " (3, 'Applications', 3, 'A', 1);"
            "INSERT INTO USER (ID, NAME) VALUES (1, 'alice'), (2, 'bob');"
            "UPDATE HOUR SET STATUS = 'I' WHERE WEEK_DAY = 1 AND HOUR_DAY = 12;"
            // Monday: 08 off-peak, 10 on-peak, 12 ignored; Tuesday 10 on-peak.
            "INSERT INTO USAGE (ID, ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES"
            " (1, 1, 1, '2024-03-04', 8, 1, 10), (2, 1, 1, '2024-03-04', 10, 100, 1000),"
            " (3, 1, 2, '2024-03-04', 12, 10000, 100000), (4, 2, 1, '2024-03-05', 10, 1000000, 10000000),"
            " (5, 3, 1, '2024-03-05', 10, 700, 70)");
    }
};

TEST_F(QueriesTest, EmptyDatabaseGivesZerosAndFalse)
{
    const TUsageItem Item = DB.GetUsageTotals(sfAll, "", "", Monday, Monday + 6);
    EXPECT_EQ(Item.DataIn, 0u);
    EXPECT_EQ(Item.DataOut, 0u);
    EXPECT_EQ(Item.PeriodStart, 0);
    EXPECT_EQ(Item.PeriodEnd, 0);
    // The range repeats the dates asked for, while the period above stays 0 because no row was
    // found.
    EXPECT_EQ(Item.RangeStart, Monday);
    EXPECT_EQ(Item.RangeEnd, Monday + 6);
    // The out parameters start at 1 so that the zeros below prove the call writes them even when
    // it returns false.
    uint64_t Total = 1, In = 1, Out = 1;
    int Days = 1;
    EXPECT_FALSE(DB.GetAllTimeTotals(Total, In, Out, Days));
    EXPECT_EQ(Total + In + Out + static_cast<uint64_t>(Days), 0u);
    // Without observations the result is -1, which keeps "unknown" apart from a real 0 percent.
    EXPECT_EQ(DB.GetUptimePercent(), -1);
    int64_t MaxIn = 1, MaxOut = 1;
    EXPECT_FALSE(DB.GetMaxSpeeds(MaxIn, MaxOut));
    EXPECT_EQ(MaxIn + MaxOut, 0);
    EXPECT_TRUE(DB.GetProcessUsage(sfAll, "", "", Monday, Monday).empty());
    EXPECT_EQ(DB.GetProcessCount(), 0);
}

TEST_F(QueriesTest, RangeTotalsFollowStatusUserAndSourceFilters)
{
    Seed();
    struct TCase {
        int Status;
        const char* User;
        const char* Source;
        TDateTime First, Last;
        uint64_t In, Out;
        TDateTime PeriodStart, PeriodEnd;
    };
    // The first case adds rows 2, 4 and 5: 100 + 1000000 + 700 = 1000800 in. Status 7 is no known
    // filter and acts like sfAll. The period covers the days that had matching usage, not the
    // range asked for: wlan0 over 20 days gives Tuesday alone. The name with quotes must be taken
    // as plain text and match nobody.
    const TCase Cases[] = {
        {sfOnPeak, "", "", Monday, Monday + 1, 1000800, 10001070, Monday, Monday + 1},
        {sfOffPeak, "", "", Monday, Monday + 1, 1, 10, Monday, Monday},
        {sfNotIgnored, "", "", Monday, Monday, 101, 1010, Monday, Monday},
        {sfAll, "", "", Monday, Monday, 10101, 101010, Monday, Monday},
        {7, "", "", Monday, Monday, 10101, 101010, Monday, Monday},
        {sfAll, "bob", "", Monday, Monday + 1, 10000, 100000, Monday, Monday},
        {sfAll, "", "wlan0", Monday - 10, Monday + 10, 1000000, 10000000, Monday + 1, Monday + 1},
        {sfAll, "alice", "eth0", Monday, Monday + 1, 101, 1010, Monday, Monday},
        {sfAll, "", "", Monday + 2, Monday + 3, 0, 0, 0, 0},
        {sfAll, "nobody' OR '1'='1", "", Monday, Monday + 1, 0, 0, 0, 0},
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(testing::Message() << c.Status << " " << c.User << " " << c.Source << " " << c.First);
        const TUsageItem Item = DB.GetUsageTotals(c.Status, c.User, c.Source, c.First, c.Last);
        EXPECT_EQ(Item.DataIn, c.In);
        EXPECT_EQ(Item.DataOut, c.Out);
        EXPECT_EQ(Item.PeriodStart, c.PeriodStart);
        EXPECT_EQ(Item.PeriodEnd, c.PeriodEnd);
    }
}

TEST_F(QueriesTest, RecentTotalsCountTheLastHoursUpToNow)
{
    Exec("INSERT INTO ADAPTER (ID, NAME, KIND, DESC, ACTIVE) VALUES (1, 'eth0', 0, 'E', 1);"
         "INSERT INTO USER (ID, NAME) VALUES (1, 'alice');"
         "INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES"
         " (1, 1, '2024-03-03', 10, 1, 0), (1, 1, '2024-03-03', 11, 10, 0), (1, 1, '2024-03-04', 10, 100, 0),"
         " (1, 1, '2024-03-04', 11, 1000, 0), (1, 1, '1999-01-01', 0, 10000, 0), (1, 1, '2024-03-05', 1, 100000, 0)");
    // At 10:30 the current hour's row counts as the first of the 24, so the window starts at 11:00
    // on Sunday. That leaves out Sunday's 10:00 row and Monday's 11:00 row, which is still to
    // come: 10 + 100 = 110.
    Clock.SetNow(Monday + EncodeTime(10, 30, 0, 0));
    const TUsageItem Item = DB.GetRecentUsageTotals(sfAll, "", "", 24);
    EXPECT_EQ(Item.DataIn, 110u); // 11:00 yesterday to 10:00 today
    EXPECT_EQ(Item.PeriodStart, Monday - 1);
    EXPECT_EQ(Item.PeriodEnd, Monday);
    EXPECT_EQ(Item.RangeStart, 0);
    EXPECT_EQ(Item.RangeEnd, 0);

    // Windows that reach over midnight and over days; the hour in the future never counts.
    Clock.SetNow(Monday + 1 + EncodeTime(0, 30, 0, 0)); // Tuesday 00:30
    struct TCase {
        double Hours;
        uint64_t In;
    };
    // The row of Tuesday 00:00 is the first hour of the window, so 14 hours reach back to Monday
    // 11:00 (1000) and 13 stop just short of it. 38 hours reach Sunday 11:00 and 39 take in 10:00
    // as well. 1e8 hours go back beyond year 1 and must still give every past row; a negative
    // length gives nothing.
    const TCase Cases[] = {{0.4, 0},   {1, 0},     {13, 0},      {14, 1000}, {15, 1100},
                           {38, 1110}, {39, 1111}, {1e8, 11111}, {-1, 0}};
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Hours);
        EXPECT_EQ(DB.GetRecentUsageTotals(sfAll, "", "", c.Hours).DataIn, c.In);
    }
}

TEST_F(QueriesTest, ProcessUsageGroupsByBaseNameAndDescription)
{
    Seed();
    Exec("INSERT INTO PROCESS (ID, FILE_NAME, FILE_DESC, FILE_BASE, EXCLUDED) VALUES"
         " (1, 'C:\\A\\tool.exe', 'Tool', 'tool.exe', 0), (2, 'D:\\B\\tool.exe', 'Tool', 'tool.exe', 0),"
         " (3, 'C:\\blank.exe', '   ', 'blank.exe', 1), (4, 'C:\\idle.exe', 'Idle', 'idle.exe', 0);"
         "INSERT INTO PROCESS_USAGE (USAGE_ID, PROCESS_ID, DATA_IN, DATA_OUT) VALUES"
         " (5, 1, 100, 10), (5, 2, 200, 20), (5, 3, 1000, 0), (5, 4, 0, 0)");
    // The "Applications" source turned inactive still counts.
    Exec("UPDATE ADAPTER SET ACTIVE = 0 WHERE ID = 3");
    // The two tool.exe paths share base name and description and merge into one item of 300 bytes
    // in. A blank description is replaced by the base name, and idle.exe drops out because it has
    // no traffic. Excluded programs stay in a list without a limit.
    const auto Items = DB.GetProcessUsage(sfAll, "", "", Monday, Monday + 1);
    ASSERT_EQ(Items.size(), 2u);
    EXPECT_EQ(Items[0].FileName, "C:\\blank.exe");
    EXPECT_EQ(Items[0].FileDesc, "blank.exe");
    EXPECT_TRUE(Items[0].Excluded);
    EXPECT_EQ(Items[1].FileName, "D:\\B\\tool.exe");
    EXPECT_EQ(Items[1].FileBase, "tool.exe");
    EXPECT_EQ(Items[1].FileDesc, "Tool");
    EXPECT_EQ(Items[1].DataIn, 300u);
    EXPECT_EQ(Items[1].DataOut, 30u);
    EXPECT_FALSE(Items[1].Excluded);
    // A top list skips the excluded ones before it counts.
    for (const bool Summary : {true, false}) {
        // The answer must be the same with the summary tables and without them. Were the limit
        // applied first, blank.exe with its 1000 bytes would take the single place.
        DB.UseSummaryTables = Summary;
        const auto Top = DB.GetProcessUsage(sfAll, "", "", Monday, Monday + 1, 1);
        ASSERT_EQ(Top.size(), 1u);
        EXPECT_EQ(Top[0].FileName, "D:\\B\\tool.exe");
    }
    DB.UseSummaryTables = true;
    // The process rows all hang on usage row 5, an on-peak hour on Tuesday, so off-peak finds
    // none.
    EXPECT_TRUE(DB.GetProcessUsage(sfOffPeak, "", "", Monday, Monday + 1).empty());
    EXPECT_EQ(DB.GetProcessUsage(sfAll, "alice", "Applications", Monday + 1, Monday + 1).size(), 2u);
    // The count covers the PROCESS table itself, so the idle and the excluded program are
    // included.
    EXPECT_EQ(DB.GetProcessCount(), 4);
}

TEST_F(QueriesTest, AllTimeTotalsFirstDayAndSpeeds)
{
    Seed();
    uint64_t Total, In, Out;
    int Days;
    ASSERT_TRUE(DB.GetAllTimeTotals(Total, In, Out, Days));
    // Ignored hours count here too: 1 + 100 + 10000 + 1000000 + 700.
    EXPECT_EQ(In, 1010801u);
    EXPECT_EQ(Out, 10101080u);
    EXPECT_EQ(Total, In + Out);
    EXPECT_EQ(Days, 2);
    Clock.SetNow(Monday + 3 + EncodeTime(9, 0, 0, 0));
    EXPECT_EQ(DB.GetFirstDayText(sfAll, "", "", platform::DefaultFormatSettings()), "03/04/2024");
    EXPECT_EQ(DB.GetFirstDayText(sfAll, "", "wlan0", platform::DefaultFormatSettings()), "03/05/2024");
    // The short date format is the locale's.
    platform::TFormatSettings German;
    German.DateSeparator = ".";
    // The slash stands for DateSeparator, which is why the text below has dots.
    German.ShortDateFormat = "dd/MM/yyyy";
    {
        testkit::TFormatSettingsGuard Guard(German);
        EXPECT_EQ(DB.GetFirstDayText(sfAll, "", ""), "04.03.2024");
    }

    Exec("INSERT INTO SPEEDTEST (TIMESTAMP, PING, AVG_IN, AVG_OUT, MAX_IN, MAX_OUT) VALUES"
         " ('2024-03-04 10:00:00', 5, 1, 1, 0, 300), ('2024-03-04 11:00:00', 5, 1, 1, 0, 200)");
    // Each direction has its own maximum over the rows, and one non-zero direction is enough for
    // true.
    int64_t MaxIn, MaxOut;
    EXPECT_TRUE(DB.GetMaxSpeeds(MaxIn, MaxOut));
    EXPECT_EQ(MaxIn, 0);
    EXPECT_EQ(MaxOut, 300);
}

// Each ping stands for 10 seconds observed: 3600 pings are 36000 s.
TEST_F(QueriesTest, UptimePercent)
{
    struct TCase {
        int Pings, Downtime;
        double Percent;
    };
    // 7200 s down of 36000 s observed is 20 percent, which leaves 80. In the third case 2000 s
    // down exceed the 1000 s observed, and the result stops at 0 instead of going negative.
    const TCase Cases[] = {{3600, 7200, 80}, {3600, 720, 98}, {100, 2000, 0}, {100, 0, 100}};
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Pings);
        // The pings are split over two rows, so the query has to sum them.
        Exec("DELETE FROM UPTIME; DELETE FROM DOWNTIME;"
             "INSERT INTO UPTIME VALUES ('2024-03-04', 1, 5, 50, " +
             std::to_string(c.Pings / 2) +
             "),"
             " ('2024-03-04', 2, 5, 50, " +
             std::to_string(c.Pings - c.Pings / 2) +
             ");"
             "INSERT INTO DOWNTIME VALUES ('2024-03-04', '01:00:00', " +
             std::to_string(c.Downtime) + ")");
        EXPECT_FLOAT_EQ(static_cast<float>(DB.GetUptimePercent()), static_cast<float>(c.Percent));
    }
}

// The table is read again at every change of the hour and of the day, not only of the hour.
TEST_F(QueriesTest, HourStatusIsCachedPerDayAndHour)
{
    // Writes the table directly, so the cached class is not told of the change.
    auto SetStatus = [&](int WeekDay, int Hour, char Status) {
        Exec("UPDATE HOUR SET STATUS = '" + std::string(1, Status) + "' WHERE WEEK_DAY = " + std::to_string(WeekDay) +
             " AND HOUR_DAY = " + std::to_string(Hour));
    };
    Clock.SetNow(Monday + EncodeTime(14, 5, 0, 0));
    DB.ResetHourStatus();
    EXPECT_EQ(DB.GetHourStatus(), THourStatus::hsOnPeakHour);
    SetStatus(1, 14, 'N');
    Clock.SetNow(Monday + EncodeTime(14, 59, 0, 0));
    EXPECT_EQ(DB.GetHourStatus(), THourStatus::hsOnPeakHour); // cached
    SetStatus(1, 15, 'I');
    Clock.SetNow(Monday + EncodeTime(15, 0, 0, 0));
    EXPECT_EQ(DB.GetHourStatus(), THourStatus::hsIgnoreHour);
    // Tuesday at the same hour has a class of its own.
    SetStatus(2, 15, 'N');
    // The hour is 15 again but the day is not; a cache keyed by hour alone would still answer
    // hsIgnoreHour.
    Clock.SetNow(Monday + 1 + EncodeTime(15, 30, 0, 0));
    EXPECT_EQ(DB.GetHourStatus(), THourStatus::hsOffPeakHour);
    // The reset just forgets the cached class. The table is read at the next GetHourStatus, so the
    // change made in between is seen.
    DB.ResetHourStatus();
    SetStatus(2, 15, 'P');
    EXPECT_EQ(DB.GetHourStatus(), THourStatus::hsOnPeakHour);
}

} // namespace
} // namespace tallyra
