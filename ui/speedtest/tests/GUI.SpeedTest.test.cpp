// The speed-test window's portable half: the rating (ties to even, a result without a ping), the
// history read back from SPEEDTEST with its maxima, the cell texts of every text type, the order
// the switch gives, the service's HTML and the gauge's bar; and the schedule dialog's interval.

#include "GUI.SchedSpeedTest.h"
#include "GUI.SpeedTest.h"

#include "Core.DB.h"
#include "Core.DBFaults.h"
#include "Core.Lang.h"
#include "Core.Settings.h"
#include "Rtl.DateTime.h"
#include "Testkit.Scratch.h"

#include <gtest/gtest.h>

#include <memory>

namespace tallyra {
namespace {

constexpr uint64_t Mbit = 125000; // one megabit per second in bytes per second

TEST(SpeedRatingTest, TheSmallestScoreWins)
{
    struct TCase {
        int32_t Ping;
        uint64_t Down, Up;
        int32_t Rating;
    } Cases[] = {
        {20, 95 * Mbit, 4 * Mbit, 2}, // the upload score is the smallest
        {10, 4 * Mbit + Mbit / 2, 50 * Mbit, 1}, // 4.5 rounds to 4
        {10, 5 * Mbit + Mbit / 2, 50 * Mbit, 2}, // 5.5 rounds to 6
        {10, 200 * Mbit, 25 * Mbit, 5},
        {19, 200 * Mbit, 25 * Mbit, 5},
        {49, 200 * Mbit, 25 * Mbit, 4},
        {99, 200 * Mbit, 25 * Mbit, 3},
        {150, 200 * Mbit, 25 * Mbit, 2},
        {151, 200 * Mbit, 25 * Mbit, 1},
        {-1, 200 * Mbit, 25 * Mbit, 1},
        {10, 200 * Mbit, 0, 1},
        {10, 200 * Mbit, Mbit / 2, 1}, // 0.5 rounds to 0
        {10, 200 * Mbit, Mbit + Mbit / 2, 3 - 1}, // 1.5 rounds to 2: score 2
        {10, 200 * Mbit, 9 * Mbit, 3},
        {10, 200 * Mbit, 19 * Mbit, 4},
        // No ping: the transfers alone, not the best ping score.
        {0, 200 * Mbit, 25 * Mbit, 5},
        {0, 60 * Mbit, 25 * Mbit, 4},
        {0, 200 * Mbit, 7 * Mbit, 3},
    };
    for (const TCase& C : Cases)
        EXPECT_EQ(SpeedRating(C.Ping, C.Down, C.Up), C.Rating) << C.Ping << " " << C.Down << " " << C.Up;
    EXPECT_EQ(RateToMegabits(UINT64_MAX),
              static_cast<uint64_t>((static_cast<unsigned __int128>(UINT64_MAX) * 8 + 500000) / 1000000));
}

class EnglishTest : public ::testing::Test {
protected:
    std::unique_ptr<TLanguage> SavedLang = ReplaceLang(std::make_unique<TLanguage>("[English]\n"));
    ~EnglishTest() override { ReplaceLang(std::move(SavedLang)); }
};
using SpeedTestHtmlTest = EnglishTest;
using SpeedGaugeTest = EnglishTest;

class SpeedHistoryTest : public EnglishTest {
protected:
    testkit::TScratchFolder Folder;
    std::unique_ptr<TTallyraDB> DB;

    void SetUp() override
    {
        DB = std::make_unique<TTallyraDB>(Folder.File("speed.db3"));
        GetSettings().DisplayUnit = 0;
        TDBLock Guard(*DB);
        DB->Execute("INSERT INTO SPEEDTEST (TIMESTAMP, PING, AVG_IN, AVG_OUT, MAX_IN, MAX_OUT, IP_ADDRESS, LOCATION) "
                    "VALUES ('2025-04-05 09:30:00', 12, 1000000, 250000, 3000000, 400000, '198.51.100.7', 'Oslo'),"
                    " ('2025-04-06 10:15:00', 0, 2000000, 100000, 2500000, 900000, '198.51.100.7', 'Bergen'),"
                    " ('2025-04-04 08:00:00', 40, 500000, 300000, 600000, 350000, '', '')");
    }
    void TearDown() override
    {
        DB.reset();
        FreeSettings();
    }
};

TEST_F(SpeedHistoryTest, LoadsNewestFirstWithTheMaxima)
{
    TSpeedHistory H;
    H.Load(*DB);
    ASSERT_EQ(H.Records.size(), 3u);
    EXPECT_EQ(H.Records[0]->Location, "Bergen");
    EXPECT_EQ(H.Records[2]->Ping, 40);
    EXPECT_EQ(H.MaxAvgIn, 2000000u);
    EXPECT_EQ(H.MaxAvgOut, 300000u);
    EXPECT_EQ(H.MaxMaxIn, 3000000u);
    EXPECT_EQ(H.MaxMaxOut, 900000u);
    EXPECT_EQ(H.DownMaximum(stAverage), 2000000u);
    EXPECT_EQ(H.UpMaximum(stMaximum), 900000u);
    ClearSpeedHistory(*DB);
    H.Load(*DB);
    EXPECT_TRUE(H.Records.empty());
    EXPECT_EQ(H.MaxMaxIn, 0u);
}

TEST_F(SpeedHistoryTest, CellTextsByTextType)
{
    TSpeedHistory H;
    H.Load(*DB);
    const TSpeedTestItem& NoPing = *H.Records[0];
    const TSpeedTestItem& Oslo = *H.Records[1];
    EXPECT_EQ(SpeedCellText(H, Oslo, scPing, 0, stMaximum), "12 ms");
    EXPECT_EQ(SpeedCellText(H, NoPing, scPing, 0, stMaximum), "");
    EXPECT_EQ(SpeedCellText(H, NoPing, scPing, 3, stMaximum), "0");
    EXPECT_EQ(SpeedCellText(H, Oslo, scTime, 3, stMaximum), "2025-04-05 09:30");
    // Oslo at maximum: 24 Mbit/s down (3), 3.2 up (2); at average 8 down (2), 2 up (2); ping 12.
    EXPECT_EQ(SpeedCellText(H, Oslo, scRating, 3, stMaximum), "2");
    EXPECT_EQ(SpeedCellText(H, Oslo, scRating, 2, stMaximum), "\xE2\x98\x85\xE2\x98\x85");
    EXPECT_EQ(SpeedCellText(H, Oslo, scRating, 0, stMaximum), "");
    // Bergen without a ping: 20 down (3), 7.2 up (3) at maximum; the ping does not lift it.
    EXPECT_EQ(SpeedCellText(H, NoPing, scRating, 3, stMaximum), "3");
    EXPECT_EQ(SpeedCellText(H, Oslo, scDownload, 3, stAverage), "1000000");
    EXPECT_EQ(SpeedCellText(H, Oslo, scDownload, 3, stMaximum), "3000000");
    EXPECT_EQ(SpeedCellText(H, Oslo, scUpload, 3, stMaximum), "400000");
    const std::string Bytes = SpeedCellText(H, Oslo, scDownload, 0, stMaximum);
    // Machine-readable numbers keep their unit when the display shows bits.
    GetSettings().DisplayUnit = 1;
    EXPECT_EQ(SpeedCellText(H, Oslo, scDownload, 3, stMaximum), "3000000");
    EXPECT_NE(SpeedCellText(H, Oslo, scDownload, 0, stMaximum), Bytes);
    GetSettings().DisplayUnit = 2;
    EXPECT_EQ(SpeedCellText(H, Oslo, scUpload, 3, stMaximum), "400000");
    EXPECT_EQ(SpeedColumnCaption(scDownload, true), "Download (bytes/s)");
    EXPECT_EQ(SpeedColumnCaption(scDownload, false), "Download");
}

TEST_F(SpeedHistoryTest, TheSwitchChangesTheOrderOfTheSpeedColumns)
{
    TSpeedHistory H;
    H.Load(*DB);
    const TSpeedTestItem& Bergen = *H.Records[0];
    const TSpeedTestItem& Oslo = *H.Records[1];
    // Average: Bergen downloads faster; maximum: Oslo.
    EXPECT_GT(CompareSpeedItems(H, Bergen, Oslo, scDownload, stAverage), 0);
    EXPECT_LT(CompareSpeedItems(H, Bergen, Oslo, scDownload, stMaximum), 0);
    EXPECT_GT(CompareSpeedItems(H, Bergen, Oslo, scUpload, stMaximum), 0);
    EXPECT_GT(CompareSpeedItems(H, Bergen, Oslo, scTime, stMaximum), 0);
    EXPECT_LT(CompareSpeedItems(H, Bergen, Oslo, scPing, stMaximum), 0);
    EXPECT_EQ(CompareSpeedItems(H, Oslo, Oslo, scRating, stMaximum), 0);
}

TEST_F(SpeedTestHtmlTest, ServiceTextsAreEscaped)
{
    const std::string Info = ConnInfoHtml("203.0.113.9", "A&B <Net>", "Z\xC3\xBCrich", "CH");
    EXPECT_NE(Info.find("<b>203.0.113.9</b><span class=\"dim\">A&amp;B &lt;Net&gt;</span>"), std::string::npos);
    EXPECT_NE(Info.find("<span class=\"dim\">CH</span>"), std::string::npos);
    // The host build has no resources: no flag picture.
    EXPECT_EQ(Info.find("<img"), std::string::npos);
    EXPECT_NE(ConnErrorHtml("").find("Connection error"), std::string::npos);
    EXPECT_NE(ConnErrorHtml("a < b").find("a &lt; b"), std::string::npos);
}

TEST_F(SpeedGaugeTest, TheBarStartsAfterTheTextAndGrowsAThirtiethPerSecond)
{
    // R 10, box 10..590: the text ends at 10 + 75 = 85, the bar starts at 10 + 20 * ceil(85 / 20) = 110.
    TGaugeBar Bar = GaugeBarPlace(10, 590, 0, 32, 10, 75, 3);
    EXPECT_TRUE(Bar.Shown);
    EXPECT_EQ(Bar.Left, 110);
    EXPECT_EQ(Bar.Width, 16 * 3); // round(480 / 30) per second
    EXPECT_EQ(Bar.Top, 13);
    EXPECT_EQ(Bar.Bottom, 19);
    EXPECT_EQ(GaugeBarPlace(10, 590, 0, 32, 10, 75, 3600).Width, 480); // never past the right edge
    EXPECT_FALSE(GaugeBarPlace(10, 100, 0, 32, 10, 75, 3).Shown); // no room after the text
    EXPECT_EQ(GaugeText(spIdle, 0, 0), "");
    EXPECT_EQ(GaugeText(spPing, 0, 6), "\xE2\x8C\x9B Ping..");
}

TEST(SchedSpeedTestTest, OnlyWholeNumbersInTheRangeAreAccepted)
{
    for (const char* Bad : {"4", "1441", "12x", "", "-5"})
        EXPECT_FALSE(IntervalTextValid(Bad, SpeedTestMinutesMin, SpeedTestMinutesMax)) << Bad;
    for (const char* Good : {"5", "1440", "37"})
        EXPECT_TRUE(IntervalTextValid(Good, SpeedTestMinutesMin, SpeedTestMinutesMax)) << Good;
}

// Clearing the history under I/O faults: every test stays or none does.
TEST(SpeedHistoryFaults, ClearingIsWholeOrAbsent)
{
    test::ExpectDatabaseWriteWholeOrAbsent(
        [](TTallyraDB& DB) {
            TDBLock Guard(DB);
            DB.Execute("INSERT INTO SPEEDTEST (TIMESTAMP, PING, AVG_IN, AVG_OUT, MAX_IN, MAX_OUT) VALUES"
                       " ('2024-03-03 08:30:00', 12, 1, 2, 3, 4), ('2024-03-04 08:30:00', 13, 5, 6, 7, 8)");
        },
        [](TTallyraDB& DB) { ClearSpeedHistory(DB); },
        [](TTallyraDB& DB) { return test::Query(DB, "SELECT * FROM SPEEDTEST ORDER BY 1"); });
}

} // namespace
} // namespace tallyra
