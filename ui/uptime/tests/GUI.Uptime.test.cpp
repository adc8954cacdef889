// The connection monitor's portable half: the days read from UPTIME and DOWNTIME, the rating, the
// cell texts of every text type, the status strip's texts, the exports (whole or not at all) and
// the clearing of the log; and the downtime window's day: its chart points and outage texts.

#include "GUI.Downtime.h"
#include "GUI.Uptime.h"

#include "Core.DB.h"
#include "Core.DBFaults.h"
#include "Core.Lang.h"
#include "Core.Uptime.h"
#include "GUI.UsageTimeChart.h"
#include "Rtl.DateTime.h"
#include "Rtl.Streams.h"
#include "Testkit.FileFaults.h"
#include "Testkit.Globals.h"
#include "Testkit.Scratch.h"

#include <gtest/gtest.h>

#include <memory>

namespace tallyra {
namespace {

using platform::EncodeDate;
using platform::EncodeTime;

// The rating is the lower of a score for the ping and a score for the downtime, so one bad value
// is enough to pull a day down. With ping 50 and downtime 119 the ping decides and gives 3; with
// ping 0 and downtime 600 the downtime decides and gives 1.
TEST(UptimeRatingTest, TheSmallerScoreWins)
{
    // The pairs sit on both sides of the steps: ping 19 still rates 5 where 20 rates 4, and
    // downtime 599 rates 2 where 600 rates 1. A negative ping or downtime rates 1 instead of
    // counting as a very good value.
    struct TCase {
        int32_t Ping, Downtime, Rating;
    } Cases[] = {
        {15, 45, 4},  {15, 0, 5},   {160, 0, 1},   {-1, 0, 1},    {10, -5, 1}, {19, 29, 5}, {20, 0, 4},  {49, 30, 4},
        {50, 119, 3}, {99, 120, 3}, {100, 299, 2}, {150, 300, 2}, {151, 0, 1}, {0, 599, 2}, {0, 600, 1},
    };
    for (const TCase& C : Cases) EXPECT_EQ(UptimeRating(C.Ping, C.Downtime), C.Rating) << C.Ping << " " << C.Downtime;
}

// Gives each test its own database file in a scratch folder, filled with the same three days. The
// functions under test receive this database as an argument, so the program's global one stays out
// of play.
class UptimeLogTest : public ::testing::Test {
protected:
    // Swapped in while the fixture is constructed and put back in its destructor, so the English
    // texts expected below do not depend on the language that was set before.
    std::unique_ptr<TLanguage> SavedLang = ReplaceLang(std::make_unique<TLanguage>("[English]\n"));
    testkit::TScratchFolder Folder;
    std::unique_ptr<TTallyraDB> DB;

    void SetUp() override
    {
        DB = std::make_unique<TTallyraDB>(Folder.File("uptime.db3"));
        // Held to the end of SetUp only. The tests then call the load and export functions without
        // taking the lock themselves.
        TDBLock Guard(*DB);
        // 1 May: two hours (averages 20 and 83) and two outages; 2 May: one hour, no outage; 3 May:
        // an outage without pings, which lists no day.
        DB->Execute("INSERT INTO UPTIME (DAY, HOUR, BEST_PING, PING_TOTAL, PING_COUNT) VALUES"
                    " ('2024-05-01', 0, 12, 60, 3), ('2024-05-01', 5, 30, 250, 3), ('2024-05-02', 13, 9, 40, 4)");
        // The 13:45 outage goes in before the 02:10 one on purpose: a reader that returns rows in
        // insertion order fails the order checks below.
        DB->Execute("INSERT INTO DOWNTIME (DAY, STARTED, DURATION) VALUES ('2024-05-01', '13:45:00', 90),"
                    " ('2024-05-01', '02:10:05', 45), ('2024-05-03', '08:00:00', 700)");
    }
    // Closes the database while the folder that holds its file still exists.
    void TearDown() override { DB.reset(); }
    ~UptimeLogTest() override { ReplaceLang(std::move(SavedLang)); }
};

// UPTIME decides which days are listed and DOWNTIME only adds to them: 3 May has an outage but no
// pings, so two days come back from three dates.
TEST_F(UptimeLogTest, DaysNewestFirstWithTheirDowntime)
{
    const std::vector<TUptimeItem> Days = LoadUptimeDays(*DB);
    ASSERT_EQ(Days.size(), 2u);
    EXPECT_EQ(Days[0].Day, EncodeDate(2024, 5, 2));
    EXPECT_EQ(Days[0].BestPing, 9);
    EXPECT_EQ(Days[0].AveragePing, 10);
    EXPECT_EQ(Days[0].Downtime, 0); // no outage reads 0
    EXPECT_EQ(Days[1].Day, EncodeDate(2024, 5, 1));
    EXPECT_EQ(Days[1].BestPing, 12);
    // (20 + 83) / 2 is 51.5 and 51 is expected, so the fraction is dropped, not rounded up.
    EXPECT_EQ(Days[1].AveragePing, 51); // the mean of 20 and 83
    EXPECT_EQ(Days[1].Downtime, 135);
    // The comparison is ascending by the column's value: the older day sorts first by date, and
    // its 135 seconds of downtime sort after 0.
    EXPECT_LT(CompareUptimeItems(Days[1], Days[0], ucDate), 0);
    EXPECT_GT(CompareUptimeItems(Days[1], Days[0], ucDowntime), 0);
    EXPECT_GT(CompareUptimeItems(Days[0], Days[1], ucRating), 0);
    EXPECT_EQ(CompareUptimeItems(Days[0], Days[0], ucBestPing), 0);
}

// The same value reads differently by text type: 135 seconds are "2m 15s" in type 0 and the bare
// number in type 3. The rating has no text in type 0, stars in type 2 and a digit in type 3.
TEST_F(UptimeLogTest, CellTextsOfEachTextType)
{
    const TUptimeItem Day{EncodeDate(2024, 5, 1), 12, 51, 135};
    struct TCase {
        TUptimeColumn Column;
        int TextType;
        std::string Text;
    } Cases[] = {
        {ucDate, 3, "2024-05-01"}, {ucDowntime, 0, "2m 15s"},
        {ucDowntime, 3, "135"},    {ucBestPing, 0, "12 ms"},
        {ucBestPing, 3, "12"},     {ucAveragePing, 2, "51 ms"},
        {ucRating, 0, ""},         {ucRating, 2, "\xE2\x98\x85\xE2\x98\x85\xE2\x98\x85"},
        {ucRating, 3, "3"},
    };
    for (const TCase& C : Cases)
        EXPECT_EQ(UptimeCellText(Day, C.Column, C.TextType), C.Text) << C.Column << " " << C.TextType;
    // A day without an outage leaves the cell empty instead of showing a zero duration.
    EXPECT_EQ(UptimeCellText({EncodeDate(2024, 5, 1), 1, 1, 0}, ucDowntime, 0), "");
    EXPECT_EQ(UptimeCellText({platform::Date(), 1, 1, 0}, ucDate, 0), "Today");
    // Type 2 must not say "Today", which would be wrong as soon as the text is read on another
    // day.
    EXPECT_NE(UptimeCellText({platform::Date(), 1, 1, 0}, ucDate, 2), "Today");
}

// Covers the strip's states: monitor off, on but without a result yet, link up and link down. Off
// wins over the link state, so even lsUp with a ping gives no picture.
TEST_F(UptimeLogTest, StatusStripTexts)
{
    EXPECT_EQ(UptimeStatus(false, lsUp, 12, 5).Image, "");
    // Before the first result the strip already shows the online picture, but claims no ping or
    // duration.
    const TUptimeStatus First = UptimeStatus(true, lsUndetermined, TUptimeMonitor::NoAnswer, 0);
    EXPECT_EQ(First.Image, "ONLINE");
    EXPECT_EQ(First.Upper + First.Lower, "");
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds; the expected text leaves the seconds out.
    const TUptimeStatus Up = UptimeStatus(true, lsUp, 14, 3725);
    EXPECT_EQ(Up.Image, "ONLINE");
    EXPECT_EQ(Up.Upper, "Online: Ping 14 ms");
    EXPECT_EQ(Up.Lower, "Uptime: 1h 2m");
    const TUptimeStatus Down = UptimeStatus(true, lsDown, TUptimeMonitor::NoAnswer, 42);
    EXPECT_EQ(Down.Image, "OFFLINE");
    EXPECT_EQ(Down.Upper, "Offline");
    EXPECT_EQ(Down.Lower, "Downtime: 42s");
}

// The last argument picks the table (false for pings, true for outages), and the format follows
// the file name's extension.
TEST_F(UptimeLogTest, ExportsWriteTheRawRecords)
{
    const std::string Pings = Folder.File("pings.csv"), Outages = Folder.File("outages.json");
    ExportUptimeRecords(*DB, Pings, "Connection Monitor", false);
    ExportUptimeRecords(*DB, Outages, "Connection Monitor", true);
    const std::string Csv = Folder.Read("pings.csv");
    EXPECT_NE(Csv.find("date"), std::string::npos) << Csv;
    EXPECT_NE(Csv.find("2024-05-01"), std::string::npos) << Csv;
    EXPECT_NE(Csv.find("83"), std::string::npos) << Csv; // 250 / 3 rounded
    const std::string Json = Folder.Read("outages.json");
    EXPECT_NE(Json.find("13:45:00"), std::string::npos) << Json;
    // The 700 second outage belongs to 3 May, which the day list leaves out; the export must still
    // carry it.
    EXPECT_NE(Json.find("700"), std::string::npos) << Json;
    EXPECT_LT(Json.find("02:10:05"), Json.find("13:45:00")) << Json;
    // The HTML page carries the caption, escaped.
    ExportUptimeRecords(*DB, Folder.File("pings.htm"), "A <b> & C", false);
    EXPECT_NE(Folder.Read("pings.htm").find("A &lt;b&gt; &amp; C"), std::string::npos);
}

// Either export that fails at any step of its write keeps the old file whole.
TEST_F(UptimeLogTest, AFailedExportWriteKeepsTheOldFile)
{
    for (const bool Downtime : {false, true}) {
        SCOPED_TRACE(Downtime ? "downtime" : "pings");
        testkit::TScratchFolder Out;
        const std::string Path = Out.File("log.csv");
        ExportUptimeRecords(*DB, Path, "Connection Monitor", Downtime);
        // A run without faults supplies the reference that each successful run in the loop is
        // compared with.
        const std::string Whole = testkit::ReadWholeFile(Path);
        testkit::TFileFaults Faults(Out.Path());
        // The first callback puts the old content back, the second exports, and the third checks
        // the outcome: the file holds either "before" or the complete export, and no temporary
        // file is left beside it.
        const int Failures = testkit::RunFileFaultLoop(
            Faults, [&] { platform::WriteFileAtomically(Path, "before"); },
            [&] {
                ExportUptimeRecords(*DB, Path, "Connection Monitor", Downtime);
                return true;
            },
            [&](bool Failed, bool) {
                EXPECT_EQ(testkit::ReadWholeFile(Path), Failed ? "before" : Whole);
                EXPECT_EQ(testkit::StrayFiles(Out.Path(), {"log.csv"}), "");
            });
        // Without at least one injected failure the loop would have proved nothing.
        EXPECT_GT(Failures, 0);
    }
}

TEST_F(UptimeLogTest, FailedExportSaysWhyAndKeepsTheOldFile)
{
    const std::string Target = Folder.Write("old.txt", "before");
    {
        // The inner block releases the lock before the export runs on the same database.
        TDBLock Guard(*DB);
        DB->Execute("DROP TABLE DOWNTIME");
    }
    EXPECT_ANY_THROW(ExportUptimeRecords(*DB, Target, "Connection Monitor", true));
    EXPECT_EQ(Folder.Read("old.txt"), "before");
    try {
        // The folder does not exist, so here the file side fails, not the query; the message has
        // to name the file.
        ExportUptimeRecords(*DB, Folder.File("missing/sub/file.txt"), "Connection Monitor", false);
        ADD_FAILURE() << "no error";
    } catch (const std::exception& E) {
        EXPECT_NE(std::string(E.what()).find("file.txt"), std::string::npos) << E.what();
    }
    // The database is usable afterwards: the lock and the statement were given back.
    TUsageTimeChart Chart;
    LoadHourlyPings(*DB, EncodeDate(2024, 5, 1), Chart);
    EXPECT_EQ(Chart.PointCount(), 2u);
}

// Reads both tables back. 3 May is asked for because its outage never appears in the day list.
TEST_F(UptimeLogTest, ClearingEmptiesBothTables)
{
    ClearUptimeLog(*DB);
    EXPECT_TRUE(LoadUptimeDays(*DB).empty());
    EXPECT_TRUE(LoadDowntimeItems(*DB, EncodeDate(2024, 5, 3)).empty());
}

TEST_F(UptimeLogTest, DowntimeDayChartAndOutages)
{
    TUsageTimeChart Chart;
    LoadHourlyPings(*DB, EncodeDate(2024, 5, 1), Chart);
    ASSERT_EQ(Chart.PointCount(), 2u); // hours 0 and 5 only, nothing between
    // The chart plots hourly averages: 60 / 3 is 20 and 250 / 3 rounds to 83, which is the
    // maximum.
    EXPECT_EQ(Chart.MaxValue(), 83u);
    EXPECT_EQ(PingValueText(83), "83 ms");

    const std::vector<TDowntimeItem> Items = LoadDowntimeItems(*DB, EncodeDate(2024, 5, 1));
    ASSERT_EQ(Items.size(), 2u);
    EXPECT_EQ(Items[0].Duration, 45); // in the order they began
    const TDateTime Day = EncodeDate(2024, 5, 1);
    EXPECT_EQ(DowntimeCellText(Day, Items[1], dcTime, 3), "2024-05-01 13:45:00");
    EXPECT_EQ(DowntimeCellText(Day, Items[1], dcDuration, 3), "90");
    EXPECT_EQ(DowntimeCellText(Day, Items[1], dcDuration, 0), "1m 30s");
    {
        // The user's time format, as the speed test's list shows it, not a fixed one.
        platform::TFormatSettings Twelve;
        Twelve.ShortTimeFormat = "h:nn AM/PM";
        testkit::TFormatSettingsGuard Guard(Twelve);
        EXPECT_EQ(DowntimeCellText(Day, Items[1], dcTime, 0), "1:45 PM");
        TUsageTimeChart Hours;
        LoadHourlyPings(*DB, Day, Hours);
        ASSERT_EQ(Hours.PointCount(), 2u);
        // Index 1 is the second point, hour 5, since hours without pings add no points.
        Hours.SetHoverIndex(1);
        ASSERT_NE(Hours.HoverPoint(), nullptr);
        EXPECT_EQ(Hours.HoverPoint()->Label, "5:00 AM");
    }
    EXPECT_TRUE(LoadDowntimeItems(*DB, EncodeDate(2024, 5, 2)).empty());
}

// Clearing the log under I/O faults: both tables keep their rows or both lose them.
TEST(UptimeLogFaults, ClearingIsWholeOrAbsent)
{
    // The three callbacks seed a row in each table, run the clearing, and describe the state
    // afterwards.
    test::ExpectDatabaseWriteWholeOrAbsent(
        [](TTallyraDB& DB) {
            TDBLock Guard(DB);
            DB.Execute("INSERT INTO UPTIME (DAY, HOUR, BEST_PING, PING_TOTAL, PING_COUNT) VALUES"
                       " ('2024-03-03', 9, 10, 31, 2);"
                       "INSERT INTO DOWNTIME (DAY, STARTED, DURATION) VALUES ('2024-03-03', '09:15:00', 60)");
        },
        [](TTallyraDB& DB) { ClearUptimeLog(DB); },
        [](TTallyraDB& DB) {
            // Both counts come back in one row, so a clearing that emptied just one table gives a
            // state that matches neither the old nor the new one.
            return test::Query(DB, "SELECT (SELECT COUNT(*) FROM UPTIME), (SELECT COUNT(*) FROM DOWNTIME)");
        });
}

} // namespace
} // namespace tallyra
