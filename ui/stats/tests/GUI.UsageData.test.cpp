// The pages' rows against sums computed from the seed, the two ways of reading day rows against
// each other, names that SQL must not reinterpret or cut, the exclusion of an application, the
// reset and its starting amounts, backup and restore.
#include "GUI.UsageData.Seed.h"

#include "Core.TestUtil.h"

#include "Testkit.SqliteFaults.h"
#include "Testkit.Throw.h"

#include <random>
#include <sstream>

namespace tallyra::test {
namespace {

using platform::DecodeDate;

// Both directions in one text, so that a failed comparison shows the two counts together.
std::string Bytes(const TUsageItem& U)
{
    return std::to_string(U.DataIn) + "/" + std::to_string(U.DataOut);
}

// "first..last in/out" of a usage, the form rows are compared in.
std::string Span(const TUsageItem& U)
{
    return TSQLiteDB::DateText(U.PeriodStart) + ".." + TSQLiteDB::DateText(U.PeriodEnd) + " " + Bytes(U);
}

// Keeps the page's own row order, so a comparison of two texts also checks the sorting. Labels and
// the excluded mark are not part of it.
std::string PageText(const TUsagePage& Page)
{
    std::string Text;
    for (const TUsageRow& R : Page.Rows) Text += Span(R.Usage) + "\n";
    return Text + "total " + Bytes(Page.Total);
}

// Each entry is status, user, source, with an empty name for no restriction. The name with a NUL
// is built with its length, since a plain literal would stop at "x".
const std::vector<TUsageFilter> Filters{
    {sfNotIgnored, "", ""},
    {sfOnPeak, "alice", ""},
    {sfOffPeak, "", "eth0"},
    {sfAll, "o'brien", "router"},
    {sfNotIgnored, "bob", "apps"},
    {sfAll, std::string("x\0y", 3), ""},
    {sfAll, "", ""},
};

// Adds the settings that decide where weeks and months begin. A test may change them freely, as
// each test gets a fixture of its own.
class UsageDataTest : public UsageSeed {
protected:
    TSettings Settings;

    void SetUp() override
    {
        // The base opens and seeds the database, so it has to run before anything that reads it.
        UsageSeed::SetUp();
        Settings.WeekStartsOn = 1;
        Settings.MonthStartsOn = 1;
    }

    // The seed grouped by a key of the day, oldest first, as the period pages must list it.
    std::string ExpectedPage(const TUsageFilter& F, int (*Key)(TDateTime)) const
    {
        // The keys grow with the date and the map sorts by key, which gives the oldest group
        // first. A row spans the first to the last day with traffic, not the bounds of the
        // calendar period.
        std::string Text;
        // Per group: the sums of the group's days only.
        std::map<int, TUsageItem> Sums;
        for (const TDateTime D : SeedDays()) {
            const TUsageItem U = Expect(F, D, D);
            // Must come before Sums[...], which would otherwise create an empty group for a period
            // without matching traffic.
            if (U.Total() == 0) continue;
            TUsageItem& S = Sums[Key(D)];
            S.AddItem(U);
            // The days arrive in ascending order, so the first one seen is the start and the
            // latest one seen is the end.
            S.PeriodStart = S.PeriodStart == 0 ? D : S.PeriodStart;
            S.PeriodEnd = D;
        }
        for (const auto& [K, S] : Sums) Text += Span(S) + "\n";
        return Text + "total " + Bytes(Expect(F, 0, Today));
    }
};

int DayKey(TDateTime D)
{
    return static_cast<int>(D);
}
// Weeks from Monday 2024-12-30.
int WeekKey(TDateTime D)
{
    // Rounds down rather than towards zero. 2024-12-28 is two days before the base, so -2 / 7
    // becomes week -1; a bare cast would give 0 and merge it with the week after. 2025-04-05 is 96
    // days on and falls in week 13.
    return static_cast<int>(std::floor((D - EncodeDate(2024, 12, 30)) / 7));
}
// The year comes first in the number, so December 2024 (202412) sorts before January 2025
// (202501).
int MonthKey(TDateTime D)
{
    int Y, M, Dd;
    DecodeDate(D, Y, M, Dd);
    return Y * 100 + M;
}
int YearKey(TDateTime D)
{
    // 202504 / 100 is 2025; the integer division drops the month.
    return MonthKey(D) / 100;
}

// Checks the four kinds of period page under all filters, first against the sums of the seed and
// then against the slower way of reading, one query per row.
TEST_F(UsageDataTest, PeriodPagesAddUpToTheSeed)
{
    const std::pair<int, int (*)(TDateTime)> Kinds[] = {
        {pkDay, DayKey}, {pkWeek, WeekKey}, {pkMonth, MonthKey}, {pkYear, YearKey}};
    std::vector<TUsageItem> Items;
    ASSERT_TRUE(DB->GetPeriodTotals(0, sfAll, "", "", 0, Today, Items)) << "the pages would not read the sums";
    for (const TUsageFilter& F : Filters)
        for (const auto& [Kind, Key] : Kinds) {
            SCOPED_TRACE("kind " + std::to_string(Kind) + " user " + F.UserName + " source " + F.AdapterName +
                         " status " + std::to_string(F.Status));
            const std::string Expected = ExpectedPage(F, Key);
            const TUsagePage Page = FillPeriodPage(*DB, Settings, F, Kind);
            EXPECT_EQ(PageText(Page), Expected);
            const TUsageItem All = Expect(F, 0, Today);
            // The page's range runs from the first to the last day with matching traffic, not over
            // all the days it could cover.
            EXPECT_EQ(Page.RangeStart, All.PeriodStart);
            EXPECT_EQ(Page.RangeEnd, All.PeriodEnd);
            EXPECT_EQ(PageText(FillPeriodPage(*DB, Settings, F, Kind, TFillMethod::fmPerRow)), PageText(Page));
        }
}

TEST_F(UsageDataTest, MonthRowsAreNamedByMonthOnlyWhenTheyAreCalendarMonths)
{
    const TUsageFilter F;
    std::vector<std::string> Texts;
    // Joins the two labels so that they can be compared after the page is gone; they are split
    // again at the bar.
    for (const TUsageRow& R : FillPeriodPage(*DB, Settings, F, pkMonth).Rows)
        Texts.push_back(R.Text + "|" + R.ChartLabel);
    // The seed touches December, January, March and April.
    ASSERT_EQ(Texts.size(), 4u);
    // From the 15th on, 28 December to 3 January lies in one period and 25 March to 5 April in
    // another, so a row no longer matches a calendar month.
    Settings.MonthStartsOn = 15;
    const TUsagePage Shifted = FillPeriodPage(*DB, Settings, F, pkMonth);
    ASSERT_FALSE(Shifted.Rows.empty());
    // A shifted month needs a longer row text than its chart label, while for a calendar month the
    // two are equal, as the next check shows.
    EXPECT_NE(Shifted.Rows[0].Text, Shifted.Rows[0].ChartLabel);
    EXPECT_EQ(Texts[0].substr(0, Texts[0].find('|')), Texts[0].substr(Texts[0].find('|') + 1));
    // The shifted periods regroup the same bytes.
    EXPECT_EQ(Bytes(Shifted.Total), Bytes(Expect(F, 0, Today)));
}

TEST_F(UsageDataTest, CustomAndComputersPagesAndTheOverviewAgreeWithThePeriodPages)
{
    for (const TUsageFilter& F : Filters) {
        SCOPED_TRACE("user " + F.UserName + " source " + F.AdapterName);
        // Lies within the second run of seed days and crosses both the night of the clock change
        // and the end of March.
        const TDateTime Lo = EncodeDate(2025, 3, 28), Hi = EncodeDate(2025, 4, 2);
        const TUsagePage Custom = FillCustomPage(*DB, F, Lo, Hi);
        EXPECT_EQ(Bytes(Custom.Total), Bytes(Expect(F, Lo, Hi)));
        // A custom page has a row per day, so the row's start serves as both ends of the expected
        // range.
        for (const TUsageRow& R : Custom.Rows)
            EXPECT_EQ(Span(R.Usage), Span(Expect(F, R.Usage.PeriodStart, R.Usage.PeriodStart)));
        EXPECT_EQ(PageText(FillCustomPage(*DB, F, Lo, Hi, TFillMethod::fmPerRow)), PageText(Custom));
        // A range given backwards yields an empty page; the ends are not swapped.
        EXPECT_EQ(PageText(FillCustomPage(*DB, F, Hi, Lo)), "total 0/0");

        // A new cache for each filter, so that no figure of the filter before can satisfy a check.
        TOverviewCache Cache;
        EXPECT_TRUE(Cache.Refresh(*DB, Settings, F, true));
        const TOverviewFigures& O = Cache.Figures();
        const TUsagePage Days = FillPeriodPage(*DB, Settings, F, pkDay);
        const TUsagePage Months = FillPeriodPage(*DB, Settings, F, pkMonth);
        EXPECT_EQ(Bytes(O.Today), Bytes(Expect(F, Today, Today)));
        // Today is a Saturday and weeks start on Monday, so this week began on 31 March, in the
        // month before.
        EXPECT_EQ(Bytes(O.Week), Bytes(Expect(F, EncodeDate(2025, 3, 31), Today)));
        EXPECT_EQ(Bytes(O.Month), Bytes(Expect(F, EncodeDate(2025, 4, 1), Today)));
        // The previous period is taken whole, not cut to the five days that have passed of the
        // present one.
        EXPECT_EQ(Bytes(O.Previous), Bytes(Expect(F, EncodeDate(2025, 3, 1), EncodeDate(2025, 3, 31))));
        EXPECT_EQ(O.Since.PeriodStart, Expect(F, 0, Today).PeriodStart);
        EXPECT_EQ(Bytes(O.Since), Bytes(Days.Total));
        // Today counts as elapsed: 1 to 5 April are five of the month's 30 days.
        EXPECT_EQ(O.DaysElapsed, 5);
        EXPECT_EQ(O.DaysInPeriod, 30);
        ASSERT_EQ(O.LastDays.size(), 30u);
        // Oldest first: index 0 is 7 March and index 29 is today. The 18 days before 25 March have
        // no seed rows and must still be there, with zero bytes.
        for (int i = 0; i < 30; ++i)
            EXPECT_EQ(Bytes(O.LastDays[i]), Bytes(Expect(F, Today - 29 + i, Today - 29 + i))) << i;
        // A filter may match nothing today, and the last row is then of an earlier day and not
        // comparable with the card.
        if (!Days.Rows.empty() && Days.Rows.back().Usage.PeriodStart == Today) {
            EXPECT_EQ(Bytes(Days.Rows.back().Usage), Bytes(O.Today));
        }
        if (!Months.Rows.empty()) { EXPECT_EQ(Bytes(Months.Rows.back().Usage), Bytes(O.Month)); }
    }

    // This computer counts every hour not ignored, of every user and source; peers every hour.
    const TDateTime Lo = EncodeDate(2025, 1, 1), Hi = Today;
    // The map sorts by name, so "desk" is expected before "lap", both after this computer.
    std::map<std::string, TUsageItem> PeerSums;
    for (const TSeedPeer& P : Peers)
        if (P.Day >= Lo && P.Day <= Hi) PeerSums[P.Peer].AddBytes(P.In, P.Out);
    std::string Expected = Bytes(Expect({}, Lo, Hi)) + "\n";
    TUsageItem Total = Expect({}, Lo, Hi);
    for (const auto& [Name, U] : PeerSums) {
        Expected += Name + " " + Bytes(U) + "\n";
        Total.AddItem(U);
    }
    const TUsagePage Computers = FillComputersPage(*DB, Lo, Hi);
    std::string Got;
    // The first expected line has no name, so the label of this computer's row is dropped here
    // before the comparison.
    for (const TUsageRow& R : Computers.Rows)
        Got += (R.Text == "This Computer" ? "" : R.Text + " ") + Bytes(R.Usage) + "\n";
    EXPECT_EQ(Got, Expected);
    EXPECT_EQ(Bytes(Computers.Total), Bytes(Total));
}

// Rows stored before counts were bounded may each hold up to 2^63-1 bytes: their sums stop at the
// largest count rather than fail the page.
TEST_F(UsageDataTest, ComputersPageOfOutsizedCountsIsFilled)
{
    {
        // The id 90 keeps clear of the seed's peers 1 and 2. Two values of 2^63-1 overflow a
        // signed 64-bit sum, on which SQLite's SUM over integers raises an error.
        TDBLock Guard(*DB);
        DB->Execute("INSERT INTO PEER (ID, NAME) VALUES (90, 'huge');"
                    "INSERT INTO PEER_USAGE (PEER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES"
                    " (90, '2025-04-05', 1, 9223372036854775807, 1), (90, '2025-04-05', 2, 9223372036854775807, 2)");
    }
    const TUsagePage Page = FillComputersPage(*DB, Today, Today);
    const auto Huge =
        std::find_if(Page.Rows.begin(), Page.Rows.end(), [](const TUsageRow& R) { return R.Text == "huge"; });
    // An assertion that ends the test, because the lines below read through the iterator.
    ASSERT_NE(Huge, Page.Rows.end());
    // The limit works on each direction apart: the incoming bytes stop at 2^63-1, while the
    // outgoing 1 + 2 still add up to 3.
    EXPECT_EQ(Huge->Usage.DataIn, uint64_t(INT64_MAX));
    EXPECT_EQ(Huge->Usage.DataOut, 3u);
}

// The two-second refresh: new traffic of today shows at once, the applications within 15
// refreshes, a new day reloads, and yesterday's last hour saved after midnight corrects "Since".
TEST_F(UsageDataTest, OverviewRefreshFollowsNewTrafficAndTheDay)
{
    const TUsageFilter F{sfAll, "", ""};
    // Adds traffic of user 1 to the "apps" source. Both inserts run under one lock, so that
    // last_insert_rowid() still means the USAGE row just written. The hours used below, 15 and 23,
    // are not among the seeded ones.
    const auto Add = [&](TDateTime Day, int Hour, int Process, uint64_t Bytes) {
        TDBLock Guard(*DB);
        DB->Execute("INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES (4, 1, '" +
                    TSQLiteDB::DateText(Day) + "', " + std::to_string(Hour) + ", " + std::to_string(Bytes) + ", 0)");
        DB->Execute(
            "INSERT INTO PROCESS_USAGE (USAGE_ID, PROCESS_ID, DATA_IN, DATA_OUT) VALUES (last_insert_rowid(), " +
            std::to_string(Process) + ", " + std::to_string(Bytes) + ", 0)");
    };
    TOverviewCache Cache;
    EXPECT_TRUE(Cache.Refresh(*DB, Settings, F, true));
    // A copy and not a reference, since the later refreshes change the cache's figures.
    const TOverviewFigures Before = Cache.Figures();
    // Nothing was written since the first refresh, so the second one reports no change.
    EXPECT_FALSE(Cache.Refresh(*DB, Settings, F, false));
    // The top application by far, from the third refresh.
    Add(Today, 15, 3, 1000000000);
    EXPECT_TRUE(Cache.Refresh(*DB, Settings, F, false));
    const TOverviewFigures& O = Cache.Figures();
    for (const auto& [Card, Old] : {std::pair{&O.Today, &Before.Today},
                                    {&O.Week, &Before.Week},
                                    {&O.Month, &Before.Month},
                                    {&O.Since, &Before.Since}})
        EXPECT_EQ(Card->DataIn, Old->DataIn + 1000000000);
    EXPECT_NE(O.TopApps.at(0).FileBase, "tool.exe");
    // Refreshes 4 to 15. The list of applications dates from the first one and must stay as it is
    // until the sixteenth, the fifteenth after it.
    for (int i = 3; i < 15; ++i) Cache.Refresh(*DB, Settings, F, false);
    EXPECT_NE(Cache.Figures().TopApps.at(0).FileBase, "tool.exe");
    Cache.Refresh(*DB, Settings, F, false);
    EXPECT_EQ(Cache.Figures().TopApps.at(0).FileBase, "tool.exe");

    // Half an hour past midnight on 6 April; Today keeps the date of the day before.
    Clock.SetNow(Today + 1 + 0.02);
    EXPECT_TRUE(Cache.Refresh(*DB, Settings, F, false));
    EXPECT_EQ(Cache.Figures().Today.Total(), 0u);
    EXPECT_EQ(Cache.Figures().LastDays.back().Total(), 0u);
    // Goes to the day that has just ended, so the card of the new day must not take it up while
    // "Since" must.
    Add(Today, 23, 3, 5000);
    EXPECT_TRUE(Cache.Refresh(*DB, Settings, F, false));
    // Compared with the database and not with Expect, because the rows added in this test are not
    // in the seed's lists.
    EXPECT_EQ(Bytes(Cache.Figures().Since), Bytes(DB->GetUsageTotals(sfAll, "", "", 0, Today + 1)));
    // The last entry, 29, is now the new day, so yesterday has moved to 28.
    EXPECT_EQ(Bytes(Cache.Figures().LastDays[28]), Bytes(DB->GetUsageTotals(sfAll, "", "", Today, Today)));
}

// Rows dated after today (a clock set back) are in the year's sums but in no figure up to today;
// with today's traffic alone, the history starts today.
TEST_F(UsageDataTest, FiguresUpToTodayLeaveOutLaterDays)
{
    const TUsageFilter F{sfAll, "", ""};
    // Read before the later row goes in, as the value the figures must keep.
    const TUsageItem UpToToday = DB->GetUsageTotals(sfAll, "", "", 0, Today);
    // Hour 22 is also a seeded hour, but neither call meets a seed row: Today + 3 has none, and
    // the second call follows the DELETE.
    const auto Insert = [&](TDateTime Day) {
        TDBLock Guard(*DB);
        DB->Execute("INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES (4, 1, '" +
                    TSQLiteDB::DateText(Day) + "', 22, 7777, 0)");
    };
    Insert(Today + 3);
    TOverviewCache Cache;
    Cache.Refresh(*DB, Settings, F, true);
    EXPECT_EQ(Bytes(Cache.Figures().Since), Bytes(UpToToday));
    EXPECT_EQ(Cache.Figures().Since.PeriodStart, UpToToday.PeriodStart);
    for (const int Kind : {pkDay, pkMonth, pkYear}) {
        SCOPED_TRACE(Kind);
        const TUsagePage Page = FillPeriodPage(*DB, Settings, F, Kind);
        // The range ends on today's date for all three kinds, even where the total takes in the
        // later day.
        EXPECT_EQ(Page.RangeEnd, UpToToday.PeriodEnd);
        // A month or year row sums its whole period, as its totals query does.
        EXPECT_EQ(Bytes(Page.Total),
                  Bytes(Kind == pkDay ? UpToToday : DB->GetUsageTotals(sfAll, "", "", 0, Today + 3)));
    }

    {
        TDBLock Guard(*DB);
        DB->Execute("DELETE FROM USAGE");
    }
    Insert(Today);
    Cache.Refresh(*DB, Settings, F, true);
    EXPECT_EQ(Cache.Figures().Since.DataIn, 7777u);
    EXPECT_EQ(Cache.Figures().Since.PeriodStart, Today);
}

// Follows each month row down to its days and each day down to its hours; the bytes must add up
// again at both steps.
TEST_F(UsageDataTest, RowsExpandIntoTheirDaysAndHours)
{
    for (const TUsageFilter& F : Filters) {
        SCOPED_TRACE("user " + F.UserName + " source " + F.AdapterName);
        for (const TUsageRow& Month : FillPeriodPage(*DB, Settings, F, pkMonth).Rows) {
            TDateTime Lo, Hi;
            // Asks for the bounds of the whole month, since the row itself knows just its days
            // with traffic.
            Settings.GetPeriod(pkMonth, Month.Usage.PeriodStart, Lo, Hi);
            TUsageItem Sum;
            // One day past the period, so that the first and newest day passes the check of the
            // order.
            TDateTime Previous = Hi + 1;
            for (const TUsageRow& Day : UsageDays(*DB, F, Lo, Hi)) {
                EXPECT_LT(Day.Usage.PeriodStart, Previous) << "newest first";
                Previous = Day.Usage.PeriodStart;
                Sum.AddItem(Day.Usage);
                TUsageItem HourSum;
                size_t Count = 0;
                for (const TUsageRow& Hour : UsageHours(*DB, F, Day.Usage.PeriodStart)) {
                    HourSum.AddItem(Hour.Usage);
                    ++Count;
                }
                EXPECT_EQ(Bytes(HourSum), Bytes(Day.Usage));
                // The hours are listed per user and source and not merged: a day has as many rows
                // as the seed has matching ones.
                EXPECT_EQ(Count, static_cast<size_t>(std::count_if(Rows.begin(), Rows.end(), [&](const TSeedRow& R) {
                              return R.Day == Day.Usage.PeriodStart && Matches(F, R.Adapter, R.User, R.Status);
                          })));
            }
            EXPECT_EQ(Bytes(Sum), Bytes(Month.Usage));
        }
    }
}

// Groups the seed's applications the way the page must, then opens each row into days and hours.
TEST_F(UsageDataTest, ApplicationsPageGroupsCopiesListsTheExcludedAndExpands)
{
    const TDateTime Lo = EncodeDate(2025, 1, 1), Hi = EncodeDate(2025, 12, 31);
    for (const TUsageFilter& F : Filters) {
        SCOPED_TRACE("user " + F.UserName + " source " + F.AdapterName);
        // Keyed by the text of the row: both copies of app.exe fall under "App", and the one
        // without a description under its file name. A filter on "eth0" or "router" leaves this
        // empty, and the page must then have no rows.
        std::map<std::string, TUsageItem> Sums;
        for (const TSeedApp& A : Apps)
            if (A.Day >= Lo && A.Day <= Hi && Matches(F, "apps", A.User, StatusOfHour(A.Hour)))
                Sums[A.Process <= 2 ? "App" : A.Process == 3 ? "tool.exe" : "Ex"].AddBytes(A.In, A.Out);
        const TUsagePage Page = FillApplicationsPage(*DB, F, Lo, Hi);
        ASSERT_EQ(Page.Rows.size(), Sums.size());
        for (size_t i = 0; i < Page.Rows.size(); ++i) {
            const TUsageRow& R = Page.Rows[i];
            EXPECT_EQ(Bytes(R.Usage), Bytes(Sums[R.Text])) << R.Text;
            if (i > 0) { EXPECT_GE(Page.Rows[i - 1].Usage.Total(), R.Usage.Total()); }
            // An excluded application stays on the page with its bytes and is merely marked.
            EXPECT_EQ(R.Excluded, R.Text == "Ex");
            // The group shows one path for its two copies, that of process 2.
            if (R.Text == "App") { EXPECT_EQ(R.FileName, "D:\\a\\app.exe"); }
            // Expanding reaches the same bytes, also for the one without a description.
            TUsageItem DaySum;
            // Passing the row narrows the days, and below them the hours, to that one application.
            for (const TUsageRow& Day : UsageDays(*DB, F, Lo, Hi, &R)) {
                DaySum.AddItem(Day.Usage);
                EXPECT_EQ(Day.Excluded, R.Excluded);
                TUsageItem HourSum;
                for (const TUsageRow& Hour : UsageHours(*DB, F, Day.Usage.PeriodStart, &R)) HourSum.AddItem(Hour.Usage);
                EXPECT_EQ(Bytes(HourSum), Bytes(Day.Usage));
            }
            EXPECT_EQ(Bytes(DaySum), Bytes(R.Usage)) << R.Text;
        }
        // The counted applications are the "Applications" source.
        TUsageFilter AppsOnly = F;
        // The total leaves out the excluded application, just as the rows of the "apps" source do.
        // For another source the page is empty and this comparison has no meaning.
        if (F.AdapterName.empty() || F.AdapterName == "apps") {
            AppsOnly.AdapterName = "apps";
            EXPECT_EQ(Bytes(Page.Total), Bytes(Expect(AppsOnly, Lo, Hi)));
        }
    }
}

// One statement over the summary tables against one totals query per row, after random writes.
TEST_F(UsageDataTest, OneStatementGivesTheRowsOfOneTotalsQueryPerRow)
{
    // A fixed start value makes a failure repeatable. The numbers may still differ between
    // standard libraries, which are free to implement the distribution in their own way.
    std::mt19937 Random(7);
    const auto Pick = [&](int Lo, int Hi) { return std::uniform_int_distribution<int>(Lo, Hi)(Random); };
    // With up to 120 days added, the writes reach from 20 December to 19 April, two weeks past
    // today.
    const TDateTime First = EncodeDate(2024, 12, 20);
    for (int Round = 0; Round < 6; ++Round) {
        {
            // The inner block ends the transaction and the lock before the pages are read.
            TDBLock Guard(*DB);
            TTransaction Transaction(*DB);
            for (int i = 0; i < 60; ++i) {
                const std::string Day = "'" + TSQLiteDB::DateText(First + Pick(0, 120)) + "'";
                // Of five equal chances two write a row, one deletes and two change an hour's
                // status. Nothing is recorded in the seed's lists, so the two ways of reading are
                // compared only with each other.
                switch (Pick(0, 4)) {
                case 0:
                case 1:
                    // The same source, user, day and hour can be drawn twice, hence the REPLACE.
                    // Zero bytes are a possible draw too.
                    DB->Execute("INSERT OR REPLACE INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT)"
                                " VALUES (" +
                                std::to_string(Pick(1, 3)) + ", " + std::to_string(Pick(1, 5)) + ", " + Day + ", " +
                                std::to_string(Pick(0, 23)) + ", " + std::to_string(Pick(0, 5000)) + ", " +
                                std::to_string(Pick(0, 5000)) + ")");
                    break;
                case 2:
                    DB->Execute("DELETE FROM USAGE WHERE DAY = " + Day + " AND HOUR < 10");
                    break;
                default:
                    // A new status applies to the rows already stored for that hour as well, so
                    // the sums by status have to follow it.
                    DB->Execute("UPDATE HOUR SET STATUS = '" + std::string(1, "PNI"[Pick(0, 2)]) +
                                "' WHERE HOUR_DAY = " + std::to_string(Pick(0, 23)));
                }
            }
            Transaction.Commit();
        }
        for (const TUsageFilter& F : Filters) {
            // The range can begin five days before the earliest written day and end after the
            // latest one.
            const TDateTime Lo = First + Pick(-5, 60), Hi = Lo + Pick(0, 90);
            EXPECT_EQ(PageText(FillCustomPage(*DB, F, Lo, Hi, TFillMethod::fmOneQuery)),
                      PageText(FillCustomPage(*DB, F, Lo, Hi, TFillMethod::fmPerRow)));
            Settings.WeekStartsOn = Pick(1, 7);
            // Half of the draws use calendar months. The others go up to day 31, which shorter
            // months do not have.
            Settings.MonthStartsOn = Pick(0, 1) ? 1 : Pick(2, 31);
            for (int Kind : {pkDay, pkWeek, pkMonth, pkYear})
                EXPECT_EQ(PageText(FillPeriodPage(*DB, Settings, F, Kind, TFillMethod::fmOneQuery)),
                          PageText(FillPeriodPage(*DB, Settings, F, Kind, TFillMethod::fmPerRow)))
                    << Kind;
        }
    }
}

// Names reach SQL as bound values: a quote is a character, and a NUL ends nothing.
TEST_F(UsageDataTest, NamesAreMatchedWholeAndNeverAsSql)
{
    const std::string Nul("x\0y", 3);
    const TDateTime D = EncodeDate(2025, 4, 1);
    // "x" and the name with a NUL are both users. If a name were cut at the NUL, the two would get
    // each other's rows and the counts would differ.
    for (const std::string& User : {std::string("x"), Nul, std::string("o'brien")}) {
        const TUsageFilter F{sfAll, User, ""};
        size_t Count = 0;
        for (const TSeedRow& R : Rows) Count += R.Day == D && R.User == User;
        EXPECT_EQ(UsageHours(*DB, F, D).size(), Count) << User;
        EXPECT_EQ(Bytes(FillCustomPage(*DB, F, D, D).Total), Bytes(Expect(F, D, D)));
    }
    // Pasted between quotes, this name would turn the condition into one that is true for all
    // rows. As a value it matches no user.
    EXPECT_TRUE(UsageHours(*DB, {sfAll, "o' OR ''='", ""}, D).empty());

    // Must not touch user "x", whose sums are compared with the seed right after.
    ResetUsage(*DB, Nul);
    EXPECT_EQ(Expect({sfAll, "x", ""}, 0, Today).Total(),
              FillPeriodPage(*DB, Settings, {sfAll, "x", ""}, pkDay).Total.Total());
    EXPECT_EQ(FillPeriodPage(*DB, Settings, {sfAll, Nul, ""}, pkDay).Total.Total(), 0u);
    ResetUsage(*DB, "o'brien");
    EXPECT_EQ(FillPeriodPage(*DB, Settings, {sfAll, "o'brien", ""}, pkDay).Total.Total(), 0u);
    EXPECT_GT(FillPeriodPage(*DB, Settings, {sfAll, "alice", ""}, pkDay).Total.Total(), 0u);
}

// Reads the stored rows of the "apps" source and the exclusion flags directly, without going
// through a page.
std::string AppSums(TTallyraDB& DB)
{
    TDBLock Guard(DB);
    DB.QueryTable("SELECT SUM(DATA_IN), SUM(DATA_OUT), (SELECT group_concat(EXCLUDED) FROM PROCESS)"
                  " FROM USAGE WHERE ADAPTER_ID = 4");
    // The first three values are the column headings, so the single result row starts at index 3.
    // The text is put together before the table is freed.
    const std::string Text = DB.TableValue(3) + "/" + DB.TableValue(4) + " " + DB.TableValue(5);
    DB.FreeTable();
    return Text;
}

TEST_F(UsageDataTest, ExcludingAnApplicationCoversEveryCopyAndIncludingRestoresTheSums)
{
    // Expected text with the flags of processes 1 to 4. Process 4 is excluded from the start and
    // adds nothing in either state; the two copies of app.exe change together.
    const auto Sums = [&](bool AppExcluded) {
        uint64_t In = 0, Out = 0;
        for (const TSeedApp& A : Apps)
            if (A.Process == 3 || (!AppExcluded && A.Process <= 2)) In += A.In, Out += A.Out;
        return std::to_string(In) + "/" + std::to_string(Out) + (AppExcluded ? " 1,1,0,1" : " 0,0,0,1");
    };
    ASSERT_EQ(AppSums(*DB), Sums(false));
    // Names the application by base name and description, without a path, which is how both copies
    // are reached. The stored sums of the source change along with the flags.
    SetApplicationExcluded(*DB, "app.exe", "App", true);
    EXPECT_EQ(AppSums(*DB), Sums(true));
    const TUsagePage Page = FillApplicationsPage(*DB, {sfAll, "", ""}, 0, Today);
    for (const TUsageRow& R : Page.Rows) EXPECT_EQ(R.Excluded, R.Text != "tool.exe") << R.Text;
    // A page has no list of flags, so the same text is appended on this side to allow the
    // comparison.
    EXPECT_EQ(Bytes(Page.Total) + " 1,1,0,1", Sums(true));
    SetApplicationExcluded(*DB, "app.exe", "App", false);
    EXPECT_EQ(AppSums(*DB), Sums(false));
    // The one listed under its base name is found by it.
    SetApplicationExcluded(*DB, "tool.exe", "tool.exe", true);
    // Compares just the flags from the space on: app.exe is included again, and tool.exe has
    // joined process 4.
    EXPECT_EQ(AppSums(*DB).substr(AppSums(*DB).find(' ')), " 0,0,1,1");
}

TEST_F(UsageDataTest, ResetDeletesTheUsersUsageAndKeepsTheRest)
{
    // A table name cannot be bound as a value, so it is joined to the text; the callers pass fixed
    // names.
    const auto Count = [&](const char* Table) {
        TDBLock Guard(*DB);
        DB->QueryTable(std::string("SELECT COUNT(*) FROM ") + Table);
        const std::string N = DB->TableValue(1);
        DB->FreeTable();
        return N;
    };
    // The seed's lists are untouched by a reset, so they still give the amount that must be
    // missing afterwards.
    const TUsageItem Alice = Expect({sfAll, "alice", ""}, 0, Today);
    const TUsageItem All = Expect({sfAll, "", ""}, 0, Today);
    ResetUsage(*DB, "alice");
    const TUsagePage After = FillPeriodPage(*DB, Settings, {sfAll, "", ""}, pkDay);
    EXPECT_EQ(After.Total.DataIn, All.DataIn - Alice.DataIn);
    EXPECT_EQ(After.Total.DataOut, All.DataOut - Alice.DataOut);
    // An empty name resets all users. Their usage goes, while the known applications and the peers
    // with their traffic stay.
    ResetUsage(*DB, "");
    for (const char* Table : {"USER", "USAGE", "PROCESS_USAGE"}) EXPECT_EQ(Count(Table), "0") << Table;
    for (const auto& [Table, N] : {std::pair{"PROCESS", "4"}, {"PEER", "2"}}) EXPECT_EQ(Count(Table), N) << Table;
    EXPECT_EQ(Count("PEER_USAGE"), std::to_string(Peers.size()));
    for (int Kind : {pkDay, pkWeek, pkMonth, pkYear})
        EXPECT_EQ(PageText(FillPeriodPage(*DB, Settings, {}, Kind)), "total 0/0");
    TOverviewCache Cache;
    Cache.Refresh(*DB, Settings, {}, true);
    const TOverviewFigures& O = Cache.Figures();
    EXPECT_EQ(O.Since.Total() + O.Month.Total() + O.Today.Total(), 0u);
    // A start of 0 stands for no history at all.
    EXPECT_EQ(O.Since.PeriodStart, 0);
    // The two peers keep their rows; this computer has no traffic left and gets none.
    EXPECT_EQ(FillComputersPage(*DB, 0, Today).Rows.size(), 2u);
}

// Needs no database and so does not use the fixture; it has to save and restore the language
// itself.
TEST(UsageStartingAmount, IsTheNumberTimesTheUnitOrRefused)
{
    std::unique_ptr<TLanguage> Saved = ReplaceLang(std::make_unique<TLanguage>("[English]\n"));
    struct TCase {
        const char* Text;
        int Unit, VolumeMult;
        bool Ok;
        uint64_t Bytes;
    };
    // Units 0, 1 and 2 raise the base to the first, second and third power; the base is 1024 for
    // VolumeMult 0 and 1000 for 1. 17179869183 is 2^34 - 1 and times 2^30 just fits in 64 bits,
    // while one more gives 2^64 and is refused. Text that is not wholly a number counts as 0, so
    // "12 MB" is not 12.
    const TCase Cases[] = {
        {"5", 2, 0, true, 5368709120ull},
        {"5", 2, 1, true, 5000000000ull},
        {"3", 0, 0, true, 3072},
        {"7", 1, 1, true, 7000000},
        {"", 1, 0, true, 0},
        {"12 MB", 1, 0, true, 0},
        {"abc", 1, 0, true, 0},
        {"-0", 1, 0, true, 0},
        {"-5", 1, 0, false, 0},
        {"17179869183", 2, 0, true, 18446744072635809792ull},
        {"17179869184", 2, 0, false, 0},
        {"18446744073709551615", 0, 1, false, 0},
        {"99999999999999999999999", 0, 0, false, 0},
    };
    for (const TCase& C : Cases) {
        // Starts at 1 so that an expected 0 proves the function has set it, also when it refuses.
        uint64_t Bytes = 1;
        std::string Error;
        EXPECT_EQ(StartingAmount(C.Text, C.Unit, C.VolumeMult, Bytes, Error), C.Ok) << C.Text;
        EXPECT_EQ(Bytes, C.Bytes) << C.Text;
        EXPECT_EQ(Error.empty(), C.Ok) << C.Text;
        // The message has to quote what was typed.
        if (!C.Ok) { EXPECT_NE(Error.find(C.Text), std::string::npos) << Error; }
    }
    ReplaceLang(std::move(Saved));
}

TEST_F(UsageDataTest, BackupIsAWholeCopyAndRestoreRefusesWhatItCannotUse)
{
    const TUsageItem All = Expect({sfAll, "", ""}, 0, Today);
    const std::string Copy = Folder.File("copy.DB3");
    BackupStatistics(*DB, Copy);
    EXPECT_EQ(testkit::SqliteIntegrity(Copy), "ok");
#ifndef _WIN32
    // The query joins the sums with a slash to match the form of Bytes.
    EXPECT_EQ(Sqlite3(Copy, "PRAGMA integrity_check; SELECT SUM(DATA_IN) || '/' || SUM(DATA_OUT) FROM USAGE;\n"),
              "ok\n" + Bytes(All) + "\n");
#endif
    {
        // The block closes this second database before its file is used for the restore.
        TTallyraDB Opened(Copy);
        EXPECT_EQ(Bytes(Opened.GetUsageTotals(sfAll, "", "", 0, Today)), Bytes(All));
    }

    // Emptied so that the sums found at the end can come only from the copy.
    ResetUsage(*DB, "");
    const std::string NotADatabase = Folder.Write("notes.DB3", std::string(4096, 'n'));
    const std::string Newer = Folder.File("newer.DB3");
    BackupStatistics(*DB, Newer);
    {
        // Raises the schema version by one in a copy that is otherwise sound. The block closes it
        // before the restore is tried.
        TTallyraDB Future(Newer);
        TDBLock Guard(Future);
        Future.Execute("PRAGMA user_version = " + std::to_string(DatabaseSchemaVersion + 1));
    }
    // Three reasons to refuse: no database at all, a newer schema and a file that does not exist.
    // After each, the open database must still answer queries and still be empty.
    for (const std::string& File : {NotADatabase, Newer, Folder.File("missing.DB3")}) {
        const std::string Message = testkit::MessageOf<std::exception>([&] { RestoreStatistics(*DB, File); });
        EXPECT_NE(Message, "<no exception>") << File;
        EXPECT_EQ(DB->GetUsageTotals(sfAll, "", "", 0, Today).Total(), 0u) << File;
        if (File == Newer) { EXPECT_NE(Message.find("newer version"), std::string::npos) << Message; }
    }
    // The refused attempts must not stand in the way of a good copy.
    RestoreStatistics(*DB, Copy);
    EXPECT_EQ(Bytes(FillPeriodPage(*DB, Settings, {sfAll, "", ""}, pkYear).Total), Bytes(All));
}

} // namespace
} // namespace tallyra::test
