// The pages' lists on the seeded database: every row and the total row, as "Copy All" and the
// CSV export give them, against sums computed from the seed; rows expanding into days and hours;
// sorting with the total row; excluded applications outside the total.

#include "GUI.ComputerUsageFrame.h"
#include "GUI.GeneralUsageFrame.h"
#include "GUI.ProcessUsageFrame.h"
#include "GUI.UsageData.Seed.h"
#include "GUI.UsageRankChart.h"
#include "GUI.UsageTimeChart.h"

#include "Core.Formatter.h"
#include "Core.Settings.h"

#include <cstring>
#include <fstream>
#include <sstream>

namespace tallyra::test {
namespace {

using platform::DecodeDate;

// A pane as the window holds one: the list, the chart, the frame bound to both.
template <class TFrame> struct TPane {
    // Members are built in this order and destroyed in reverse, so Frame exists when Chart's
    // initializer asks it for a chart, and Tree outlives both the chart and the frame bound to it.
    TRamuloStringTree Tree;
    TFrame Frame;
    std::unique_ptr<TUsageChartBase> Chart = Frame.CreateChart();
    TUsageFilter Filter;
    TPane(TTallyraDB& DB, const std::string& Title)
    {
        // The filter is handed over as a function that returns a copy of Filter, so a test assigns
        // Pane.Filter before filling a page and the frame reads the present value. The function
        // holds this pane's address, so a pane must stay where it was built and not be copied or
        // moved.
        Frame.Setup(Tree, *Chart, DB, Title, [this] { return Filter; });
    }
};

// Builds the expected text of one copied row: the name, then received, sent and total bytes,
// separated by tabs. The amounts go through the shared formatter, so the expectation follows the
// formatter's current units instead of fixing them here.
[[maybe_unused]] std::string Line(const std::string& Text, const TUsageItem& U)
{
    TFormatter& F = GetFormatter();
    return Text + "\t" + F.FormatBytes(U.DataIn) + "\t" + F.FormatBytes(U.DataOut) + "\t" + F.FormatBytes(U.Total());
}

// Cuts at each separator and keeps empty pieces: "a\r\nb" gives two lines, an empty text gives one
// empty line, and a text ending in a separator gives an empty last line. The row counts below
// therefore also prove that the copied text has no line break after the total.
[[maybe_unused]] std::vector<std::string> SplitLines(const std::string& Text, const char* Separator = "\r\n")
{
    std::vector<std::string> Out;
    size_t Pos = 0;
    for (;;) {
        const size_t End = Text.find(Separator, Pos);
        Out.push_back(Text.substr(Pos, End == std::string::npos ? std::string::npos : End - Pos));
        if (End == std::string::npos) break;
        Pos = End + std::strlen(Separator);
    }
    return Out;
}

// Adds to the seeded database the fixed settings that decide where periods begin, and the helpers
// that work out expected sums and read an export back. Periods sums the seed in memory without
// querying the database, so it checks the pages independently.
class UsageFrameTest : public UsageSeed {
protected:
    void SetUp() override
    {
        UsageSeed::SetUp();
        // Week and month boundaries are pinned before a page is filled. The pages and Periods both
        // take them from these settings, so both sides cut the same days into the same periods.
        GetSettings().WeekStartsOn = 1;
        GetSettings().MonthStartsOn = 1;
    }
    void TearDown() override
    {
        FreeSettings();
        UsageSeed::TearDown();
    }

    // The seed's periods of a kind with traffic, newest first, each with its own days' sums.
    std::vector<std::pair<TDateTime, TUsageItem>> Periods(const TUsageFilter& F, int Kind) const
    {
        // Keyed by the period's first day, so the rows of one period add up in one entry and the
        // map keeps the periods in date order.
        std::map<TDateTime, TUsageItem> Sums;
        for (const TSeedRow& R : Rows) {
            // A row with no bytes is skipped before it can create an entry, so a period holding
            // nothing but such rows is not expected on the page either.
            if (!Matches(F, R.Adapter, R.User, R.Status) || R.In + R.Out == 0) continue;
            TDateTime Lo = R.Day, Hi = R.Day;
            // A day is its own period, so Lo stays at the row's day. For the other kinds GetPeriod
            // replaces it with the start of the period around that day: with months starting on
            // the 1st, 3 April and 5 April both go to the key 1 April.
            if (Kind != pkDay) GetSettings().GetPeriod(Kind, R.Day, Lo, Hi);
            Sums[Lo].AddBytes(R.In, R.Out);
        }
        // Walking the map backwards turns its ascending dates into the newest-first order of the
        // pages.
        return {Sums.rbegin(), Sums.rend()};
    }

    // Saves the list to a file in the scratch folder and returns its bytes. It is read in binary
    // mode, so the line ends arrive as written and CsvRows removes the carriage returns itself.
    std::string Csv(TRamuloStringTree& Tree)
    {
        const std::string File = Folder.File("page.csv");
        Tree.SaveToFile(File, "Usage");
        std::ifstream In(File, std::ios::binary);
        std::stringstream S;
        S << In.rdbuf();
        return S.str();
    }
};

// The byte columns of the CSV export's rows (after its caption and header), and the first field.
std::vector<std::string> CsvRows(const std::string& Csv)
{
    // Turns each exported row into "name|in,out,total", so a test can split off the name at the
    // bar even when the name contains commas. Empty lines, such as the one after the last line
    // break, are dropped.
    std::vector<std::string> Out;
    std::vector<std::string> Lines = SplitLines(Csv, "\n");
    for (size_t I = 2; I < Lines.size(); ++I) {
        std::string L = Lines[I];
        if (!L.empty() && L.back() == '\r') L.pop_back();
        if (L.empty()) continue;
        std::string Name;
        size_t Pos = 0;
        // A quoted name ends at the first quote followed by a comma, not at the first comma. For
        // "a, b",1,2,3 that is position 5, so the name is a, b and, two characters further on, the
        // rest is 1,2,3.
        if (L[0] == '"') {
            Pos = L.find("\",", 1);
            Name = L.substr(1, Pos - 1);
            Pos += 2;
        } else {
            Pos = L.find(',');
            Name = L.substr(0, Pos);
            ++Pos;
        }
        Out.push_back(Name + "|" + L.substr(Pos));
    }
    return Out;
}

// The counterpart of Line for the export, with plain byte counts instead of formatted amounts.
// With an empty Text the result starts at the bar, which lets a test compare the figures of a row
// whose name it does not know.
std::string CsvRow(const std::string& Text, const TUsageItem& U)
{
    return Text + "|" + std::to_string(U.DataIn) + "," + std::to_string(U.DataOut) + "," + std::to_string(U.Total());
}

// Each entry gives status, user and source in that order. The last user name has a zero byte
// inside it, so its length of 3 is passed explicitly; built from the bare literal it would end at
// that byte and be just "x".
const std::vector<TUsageFilter> Filters{
    {sfNotIgnored, "", ""},
    {sfOnPeak, "alice", ""},
    {sfOffPeak, "", "eth0"},
    {sfAll, "o'brien", "router"},
    {sfAll, std::string("x\0y", 3), ""},
};

TEST_F(UsageFrameTest, PeriodPagesShowTheSeedsSumsNewestFirstAndTheTotalLast)
{
    // One pane serves all twenty combinations of five filters and four kinds, so the test also
    // shows that ShowPage replaces the previous rows: leftovers would break the row counts.
    TPane<TGeneralUsageFrame> Pane(*DB, "Period");
    for (const TUsageFilter& F : Filters)
        for (int Kind : {pkDay, pkWeek, pkMonth, pkYear}) {
            SCOPED_TRACE("kind " + std::to_string(Kind) + " user " + F.UserName + " source " + F.AdapterName);
            Pane.Filter = F;
            Pane.Frame.ShowPage(FillPeriodPage(*DB, GetSettings(), F, Kind));
            const std::vector<std::string> Copied = SplitLines(Pane.Tree.CopyText(false));
            const std::vector<std::string> Exported = CsvRows(Csv(Pane.Tree));
            const auto Expected = Periods(F, Kind);
            // One row more than the periods, for the total. These two checks stop the test on a
            // mismatch because the loop below indexes both lists by the number of expected
            // periods.
            ASSERT_EQ(Copied.size(), Expected.size() + 1);
            ASSERT_EQ(Exported.size(), Expected.size() + 1);
            TUsageItem Sum;
            for (size_t I = 0; I < Expected.size(); ++I) {
                // The name comes from the export and is not worked out here. The loop thus proves
                // the figures and their order, and that the copy and the export name a row alike,
                // but not the wording of the name.
                const std::string Name = Exported[I].substr(0, Exported[I].find('|'));
                EXPECT_EQ(Exported[I], CsvRow(Name, Expected[I].second));
                EXPECT_EQ(Copied[I], Line(Name, Expected[I].second));
                Sum.AddItem(Expected[I].second);
            }
            EXPECT_EQ(Copied.back(), Line("Total", Sum));
            EXPECT_EQ(Exported.back(), CsvRow("Total", Sum));
            // The periods must lose nothing and count nothing twice: together they equal the
            // seed's sum for the filter over all days up to today.
            EXPECT_EQ(Sum.Total(), Expect(F, 0, Today).Total());
            // The chart: one point per row, oldest first, and the same bytes.
            EXPECT_EQ(Pane.Chart->PointCount(), Expected.size());
            EXPECT_EQ(Pane.Chart->GetTotal(), Sum.Total());
            if (Kind == pkDay && !Expected.empty() && Expected[0].first == Today) {
                EXPECT_EQ(Copied[0].substr(0, 6), "Today\t");
            }
        }
    // The custom range: a row per day with traffic in it.
    const TDateTime Lo = EncodeDate(2024, 12, 30), Hi = EncodeDate(2025, 1, 2);
    Pane.Filter = {};
    Pane.Frame.ShowPage(FillCustomPage(*DB, {}, Lo, Hi));
    const std::vector<std::string> Rows = CsvRows(Csv(Pane.Tree));
    ASSERT_EQ(Rows.size(), 5u);
    EXPECT_EQ(Rows[4], CsvRow("Total", Expect({}, Lo, Hi)));
    EXPECT_EQ(Rows[0].substr(Rows[0].find('|')), CsvRow("", Expect({}, Hi, Hi)));
    // Nothing in range: only the total row, at zero.
    Pane.Frame.ShowPage(FillCustomPage(*DB, {}, Hi, Lo));
    EXPECT_EQ(Pane.Tree.CopyText(false), Line("Total", {}));
    EXPECT_EQ(Pane.Chart->PointCount(), 0u);
}

TEST_F(UsageFrameTest, RowsExpandIntoDaysAndHoursFromTheDatabaseEveryTime)
{
    TPane<TGeneralUsageFrame> Pane(*DB, "Month");
    Pane.Filter = {sfAll, "", ""};
    Pane.Frame.ShowPage(FillPeriodPage(*DB, GetSettings(), Pane.Filter, pkMonth));
    PRamuloNode Month = Pane.Tree.GetFirstChild(nullptr); // April 2025
    Pane.Tree.SetExpanded(Month, true);
    std::vector<std::string> Lines = SplitLines(Pane.Tree.CopyText(false));
    // The month, its days from the 5th back to the 1st, then the other months and the total.
    ASSERT_GE(Lines.size(), 6u);
    // A copied child row is indented by one space for its level, and today's row is the month's
    // first child because days too run newest first.
    EXPECT_EQ(Lines[1], " " + Line("Today", Expect(Pane.Filter, Today, Today)));
    TUsageItem Days;
    for (PRamuloNode D = Pane.Tree.GetFirstChild(Month); D != nullptr; D = Pane.Tree.GetNextSibling(D))
        Days.AddItem(Pane.Frame.Item(D)->Usage);
    EXPECT_EQ(Days.Total(), Pane.Frame.Item(Month)->Usage.Total());
    // A day lists its stored hourly rows, newest first, one per source and user.
    PRamuloNode Day = Pane.Tree.GetFirstChild(Month);
    Pane.Tree.SetExpanded(Day, true);
    size_t Hours = 0;
    TUsageItem HourSum;
    // Starts above every hour of today, so the first comparison holds for whichever hour comes
    // first. Equal hours are allowed afterwards, since several sources and users can have a row
    // for the same hour.
    TDateTime Previous = Today + 1;
    for (PRamuloNode H = Pane.Tree.GetFirstChild(Day); H != nullptr; H = Pane.Tree.GetNextSibling(H)) {
        const TUsageItem& U = Pane.Frame.Item(H)->Usage;
        EXPECT_LE(U.PeriodStart, Previous);
        Previous = U.PeriodStart;
        HourSum.AddItem(U);
        ++Hours;
    }
    EXPECT_EQ(HourSum.Total(), Expect(Pane.Filter, Today, Today).Total());
    EXPECT_EQ(Hours, static_cast<size_t>(std::count_if(Rows.begin(), Rows.end(), [&](const TSeedRow& R) {
                  return R.Day == Today && R.In + R.Out > 0;
              })));
    EXPECT_FALSE(Pane.Tree.GetHasChildren(Pane.Tree.GetFirstChild(Day)));
    // Traffic saved meanwhile shows at the next expansion.
    Pane.Tree.SetExpanded(Day, false);
    // Both levels are closed before the row is inserted behind the list's back. If the next
    // expansion reused the old children, today's total would miss the 5 + 5 bytes added here.
    Pane.Tree.SetExpanded(Month, false);
    Exec("INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES (1, 1, '" +
         TSQLiteDB::DateText(Today) + "', 23, 5, 5)");
    Pane.Tree.SetExpanded(Month, true);
    // The day's node is fetched again instead of using Day, so the check does not rely on the
    // earlier node surviving the new expansion.
    EXPECT_EQ(Pane.Frame.Item(Pane.Tree.GetFirstChild(Month))->Usage.Total(),
              Expect(Pane.Filter, Today, Today).Total() + 10);
    // The total row never expands.
    PRamuloNode Total = Pane.Tree.GetLast(nullptr);
    while (Pane.Tree.GetNodeParent(Total) != nullptr) Total = Pane.Tree.GetNodeParent(Total);
    EXPECT_TRUE(Pane.Frame.Item(Total)->IsTotal);
    EXPECT_FALSE(Pane.Tree.GetHasChildren(Total));
    EXPECT_FALSE(Pane.Frame.ProcessInfoEnabled());
    TDateTime From = 0, To = 0;
    // The handler stores into locals of this test, which is enough because ProcessInfo calls it
    // before returning. The month row passes its full calendar range, up to the 30th, although the
    // seed's today is the 5th.
    Pane.Frame.OnShowApplications = [&](TDateTime A, TDateTime B) { From = A, To = B; };
    Pane.Tree.AddToSelection(Month);
    ASSERT_TRUE(Pane.Frame.ProcessInfoEnabled());
    Pane.Frame.ProcessInfo();
    EXPECT_EQ(From, EncodeDate(2025, 4, 1));
    EXPECT_EQ(To, EncodeDate(2025, 4, 30));
}

TEST_F(UsageFrameTest, ApplicationsListTheExcludedOutsideTheTotalAndExcludeEveryCopy)
{
    TPane<TProcessUsageFrame> Pane(*DB, "Application");
    const TDateTime Lo = EncodeDate(2025, 1, 1), Hi = EncodeDate(2025, 12, 31);
    std::map<std::string, TUsageItem> Sums;
    // Processes 1 and 2 are two paths shown under one name, so their bytes share a single entry
    // and the page must merge them into one row.
    for (const TSeedApp& A : Apps)
        if (A.Day >= Lo) Sums[A.Process <= 2 ? "App" : A.Process == 3 ? "tool.exe" : "Ex"].AddBytes(A.In, A.Out);
    Pane.Frame.ShowPage(FillApplicationsPage(*DB, {sfAll, "", ""}, Lo, Hi));
    std::vector<std::string> Exported = CsvRows(Csv(Pane.Tree));
    ASSERT_EQ(Exported.size(), 4u);
    TUsageItem Counted;
    for (size_t I = 0; I < 3; ++I) {
        const std::string Name = Exported[I].substr(0, Exported[I].find('|'));
        EXPECT_EQ(Exported[I], CsvRow(Name, Sums[Name]));
        // "Ex" has its own row with its own figures, but its bytes stay out of the expected total.
        if (Name != "Ex") Counted.AddItem(Sums[Name]);
    }
    EXPECT_EQ(Exported[3], CsvRow("Total", Counted));
    // The excluded one is grey and charted; the chart ranks all three.
    PRamuloNode Ex = nullptr;
    for (PRamuloNode N = Pane.Tree.GetFirstChild(nullptr); N != nullptr; N = Pane.Tree.GetNextSibling(N))
        if (Pane.Frame.Item(N)->ToString() == "Ex") Ex = N;
    ASSERT_NE(Ex, nullptr);
    ramulo::TColor Grey = 0;
    EXPECT_TRUE(Pane.Frame.GetRowColor(*Pane.Frame.Item(Ex), Grey));
    EXPECT_EQ(Grey, 0xC0C0C0);
    EXPECT_EQ(Pane.Chart->PointCount(), 3u);
    // Excluding "App" covers both of its paths: the total drops all of it, here and in the database.
    for (PRamuloNode N = Pane.Tree.GetFirstChild(nullptr); N != nullptr; N = Pane.Tree.GetNextSibling(N))
        if (Pane.Frame.Item(N)->ToString() == "App") Pane.Tree.AddToSelection(N);
    ASSERT_NE(Pane.Frame.SelectedApp(), nullptr);
    // The row is expanded first so that its children already exist when the exclusion is set; the
    // child's colour checked further down shows that the change reaches them too.
    Pane.Tree.SetExpanded(Pane.Tree.GetFirstSelected(), true);
    Pane.Frame.SetExcluded(true);
    // Read without filling the page again, so the total must have been recomputed in place. The
    // later ShowPage and the totals query then show that the exclusion was also stored.
    Exported = CsvRows(Csv(Pane.Tree));
    TUsageItem Tool = Sums["tool.exe"];
    EXPECT_EQ(Exported.back(), CsvRow("Total", Tool));
    PRamuloNode Child = Pane.Tree.GetFirstChild(Pane.Tree.GetFirstSelected());
    ASSERT_NE(Child, nullptr);
    EXPECT_TRUE(Pane.Frame.GetRowColor(*Pane.Frame.Item(Child), Grey));
    Pane.Frame.ShowPage(FillApplicationsPage(*DB, {sfAll, "", ""}, Lo, Hi));
    EXPECT_EQ(CsvRows(Csv(Pane.Tree)).back(), CsvRow("Total", Tool));
    EXPECT_EQ(DB->GetUsageTotals(sfAll, "", "apps", Lo, Hi).Total(), Tool.Total());
}

TEST_F(UsageFrameTest, ComputersPageThisComputerAndThePeersWithTheTotalSortedLast)
{
    TPane<TComputerUsageFrame> Pane(*DB, "Computer");
    const TDateTime Lo = EncodeDate(2025, 3, 25), Hi = Today;
    Pane.Frame.ShowPage(FillComputersPage(*DB, Lo, Hi));
    std::map<std::string, TUsageItem> Peer;
    for (const TSeedPeer& P : Peers)
        if (P.Day >= Lo && P.Day <= Hi) Peer[P.Peer].AddBytes(P.In, P.Out);
    // The page takes no filter, so this computer's row is expected with the not-ignored status and
    // every user and source.
    const TUsageItem Self = Expect({sfNotIgnored, "", ""}, Lo, Hi);
    std::vector<std::string> Rows = CsvRows(Csv(Pane.Tree));
    ASSERT_EQ(Rows.size(), 4u);
    EXPECT_EQ(Rows[0], CsvRow("This Computer", Self));
    TUsageItem Sum = Self;
    for (size_t I = 1; I < 3; ++I) {
        const std::string Name = Rows[I].substr(0, Rows[I].find('|'));
        EXPECT_EQ(Rows[I], CsvRow(Name, Peer[Name]));
        Sum.AddItem(Peer[Name]);
    }
    EXPECT_EQ(Rows[3], CsvRow("Total", Sum));
    EXPECT_EQ(Pane.Chart->GetTotal(), Sum.Total());
    // By name the total stays last ascending and comes first descending; by bytes it sorts by value.
    Pane.Tree.SortTree(0, ramulo::sdAscending);
    Rows = CsvRows(Csv(Pane.Tree));
    EXPECT_EQ(Rows.back().substr(0, 6), "Total|");
    EXPECT_EQ(Rows[0].substr(0, 5), "desk|");
    Pane.Tree.SortTree(0, ramulo::sdDescending);
    EXPECT_EQ(CsvRows(Csv(Pane.Tree))[0].substr(0, 6), "Total|");
    // Column 3 holds the total bytes. Sorted by value, the total row comes last ascending because
    // it is the sum of the others and no row exceeds it.
    Pane.Tree.SortTree(3, ramulo::sdAscending);
    EXPECT_EQ(CsvRows(Csv(Pane.Tree)).back().substr(0, 6), "Total|");
}

// The overview's day cache is read by one statement; every day equals its own totals query.
TEST_F(UsageFrameTest, OverviewDaysEqualOneTotalsQueryPerDay)
{
    for (const TUsageFilter& F : Filters) {
        TOverviewCache Cache;
        Cache.Refresh(*DB, GetSettings(), F, true);
        const std::vector<TUsageItem>& Days = Cache.Figures().LastDays;
        ASSERT_EQ(Days.size(), 30u);
        for (size_t I = 0; I < Days.size(); ++I) {
            // Index 0 is 29 days ago and index 29 is today, so the thirty entries include today
            // and run oldest first, unlike the lists.
            const TDateTime D = Today - 29 + static_cast<double>(I);
            const TUsageItem U = DB->GetUsageTotals(F.Status, F.UserName, F.AdapterName, D, D);
            EXPECT_EQ(Days[I].DataIn, U.DataIn) << I;
            EXPECT_EQ(Days[I].DataOut, U.DataOut) << I;
            EXPECT_EQ(Days[I].PeriodStart, U.PeriodStart) << I;
            EXPECT_EQ(Days[I].RangeStart, U.RangeStart) << I;
        }
        EXPECT_EQ(Cache.Figures().Month.Total(), Expect(F, EncodeDate(2025, 4, 1), Today).Total());
        EXPECT_EQ(Cache.Figures().Since.Total(), Expect(F, 0, Today).Total());
    }
}

TEST_F(UsageFrameTest, SentBeforeReceivedWithDisplayOrderOne)
{
    // Has to be set before the pane is built, because the pane's constructor calls Setup, which
    // lays out the columns.
    GetSettings().DisplayOrder = 1;
    TPane<TGeneralUsageFrame> Pane(*DB, "Year");
    auto& Columns = Pane.Tree.Header().Columns();
    EXPECT_EQ(Columns[1].Position(), 2);
    EXPECT_EQ(Columns[2].Position(), 1);
    EXPECT_EQ(Columns[0].Text(), "Year");
    Pane.Frame.ShowPage(FillPeriodPage(*DB, GetSettings(), {sfAll, "", ""}, pkYear));
    // Text follows the columns: the received bytes stay in column 1.
    PRamuloNode First = Pane.Tree.GetFirstChild(nullptr);
    std::string Text;
    // Calls the list's text handler directly for the export type, which gives the plain number.
    // Only the position of the column has moved; its index still selects the received bytes.
    Pane.Tree.OnGetText(Pane.Tree, First, 1, ramulo::ttExportData, Text);
    EXPECT_EQ(Text, std::to_string(Pane.Frame.Item(First)->Usage.DataIn));
}

} // namespace
} // namespace tallyra::test
