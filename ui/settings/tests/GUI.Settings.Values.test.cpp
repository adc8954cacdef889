// The settings window's lists against their stored values, the edits' text rules, the hour grid's
// rows in table HOUR (with the statistics' peak/off-peak split following an edit), the advanced
// values' read-back and the start-up entry's command.

#include "GUI.Settings.Values.h"

#include "Core.DB.h"
#include "Core.DBFaults.h"
#include "Rtl.Clock.h"
#include "Rtl.DateTime.h"
#include "Testkit.Scratch.h"

#include <gtest/gtest.h>

#include <memory>

using namespace tallyra;

TEST(SettingsValuesTest, ListsShowTheirValuesInTheirOwnOrder)
{
    struct TCase {
        const TValueList& List;
        int Value, Index;
    };
    // Stored value and list position differ on purpose: volume unit 4 sits at index 5 while 5 sits
    // at index 1, so a combo box index must go through ValueAt before it is stored.
    const TCase Cases[] = {
        {VolumeUnitList(), 5, 1}, // Terabyte second
        {VolumeUnitList(), 4, 5}, // Byte last
        {VolumeUnitList(), 0, 0},  {TrayClickList(), 10, 5}, // Applications sixth
        {TrayClickList(), 5, 6}, // Usage Report after it
        {TrayClickList(), 9, 10},  {NotifyHoursList(), 2, 0}, // All traffic first
        {NotifyHoursList(), 0, 1}, // Peak
        {NotifyHoursList(), 1, 2},
    };
    for (const TCase& C : Cases) {
        EXPECT_EQ(C.List.IndexOf(C.Value), C.Index) << C.Value;
        // The fallback -7 is none of the values in the table, so a lookup that fell back cannot
        // pass for a match.
        EXPECT_EQ(C.List.ValueAt(C.Index, -7), C.Value) << C.Index;
    }
    // No entry for the value; no selection keeps the stored value.
    EXPECT_EQ(VolumeUnitList().IndexOf(6), -1);
    EXPECT_EQ(TrayClickList().ValueAt(-1, 3), 3);
    // 9 sits at index 10, so 11 is just past it and gives the fallback, as -1 does.
    EXPECT_EQ(TrayClickList().ValueAt(11, 3), 3);
}

TEST(SettingsValuesTest, SpeedUnitListIsBytesThenBits)
{
    // The expected indices follow Unit * 4 + Format, so unit 1 with format 2 gives 6.
    EXPECT_EQ(DisplayFormatIndex(0, 3), 3); // GB/s
    EXPECT_EQ(DisplayFormatIndex(1, 0), 4); // automatic bits
    EXPECT_EQ(DisplayFormatIndex(1, 2), 6); // Mbit/s, the default
    // The formula alone would give 8 here, one past the last index 7; an unknown unit has to yield
    // no selection instead.
    EXPECT_EQ(DisplayFormatIndex(2, 0), -1);
    for (int Index = 0; Index < 8; ++Index) {
        // Both start at 9, which belongs to no entry, so a call that returned true without setting
        // them would fail the round trip.
        uint8_t Unit = 9, Format = 9;
        ASSERT_TRUE(DisplayFormatFromIndex(Index, Unit, Format));
        EXPECT_EQ(DisplayFormatIndex(Unit, Format), Index);
    }
    uint8_t Unit = 1, Format = 2;
    // A refused index leaves both outputs as they were, so the caller's earlier values survive a
    // combo box without a selection.
    EXPECT_FALSE(DisplayFormatFromIndex(-1, Unit, Format));
    EXPECT_EQ(Unit, 1);
    EXPECT_EQ(Format, 2);
}

TEST(SettingsValuesTest, TextRules)
{
    // 11 to 13 take "th" despite their last digit, while 21 to 23 go by it again.
    const std::pair<int, const char*> Ordinals[] = {{1, "1st"},   {2, "2nd"},   {3, "3rd"},   {4, "4th"},
                                                    {11, "11th"}, {12, "12th"}, {13, "13th"}, {21, "21st"},
                                                    {22, "22nd"}, {23, "23rd"}, {30, "30th"}, {31, "31st"}};
    for (const auto& [Day, Text] : Ordinals) EXPECT_EQ(MonthStartText(Day, true), Text);
    EXPECT_EQ(MonthStartText(21, false), "21");

    EXPECT_EQ(WholeNumberOr("abc", 0), 0);
    EXPECT_EQ(WholeNumberOr(" 250 ", 0), 250);
    // Too large for a 32-bit int: the fallback is returned, not a truncated number.
    EXPECT_EQ(WholeNumberOr("99999999999", 0), 0);
    EXPECT_EQ(ClampLineStep(0), 1);
    EXPECT_EQ(ClampLineStep(11), 10);
    EXPECT_EQ(EmailCaption("Send email", ""), "Send email");
    EXPECT_EQ(EmailCaption("Send email", "a@example.org"), "Send email \u2192 a@example.org");
}

TEST(SettingsValuesTest, HiddenValuesReadBack)
{
    // Rows are picked by position, so adding or moving one in HiddenRows means renumbering the
    // indices here.
    const auto& Rows = HiddenRows();
    const THiddenRow& Period = Rows[5];
    ASSERT_STREQ(Period.Parameter, "Graph data period");
    // Numbers outside the range move to the nearer bound: 0 becomes 1 and 10000 becomes 3600.
    EXPECT_EQ(HiddenNumber(Period, "0"), 1);
    EXPECT_EQ(HiddenNumber(Period, "10000"), 3600);
    EXPECT_EQ(HiddenNumber(Period, "abc"), 1);
    const THiddenRow& Mean = Rows[1];
    EXPECT_EQ(HiddenNumber(Mean, "abc"), 5);
    // The comparison uses the value as read, not the text: "abc" reads as 5, the same as the
    // default.
    EXPECT_FALSE(HiddenDiffers(Mean, "abc")); // reads as the default: not bold
    EXPECT_TRUE(HiddenDiffers(Mean, "7"));
    // Text that is not a recognised false spelling counts as true, even "no".
    EXPECT_TRUE(HiddenBool("no"));
    EXPECT_TRUE(HiddenBool("True"));
    EXPECT_FALSE(HiddenBool("False"));
    EXPECT_FALSE(HiddenBool("0"));
    EXPECT_TRUE(HiddenDiffers(Rows[0], "False"));
    EXPECT_FALSE(HiddenDiffers(Rows[0], "True"));
    EXPECT_FALSE(HiddenDiffers(Rows[4], ""));
    EXPECT_TRUE(HiddenDiffers(Rows[4], "C:\\data.txt"));
}

TEST(SettingsValuesTest, AdapterIconsByKindThenMedium)
{
    struct TCase {
        uint8_t Kind;
        bool Wireless;
        const char* Icon;
    };
    // A router's kind wins over the medium it was found on.
    for (const TCase& C : {TCase{0, false, "IF_ETHERNET"}, TCase{0, true, "IF_WIRELESS"}, TCase{1, false, "IF_SNMP"},
                           TCase{1, true, "IF_SNMP"}, TCase{2, true, "IF_UPNP"}, TCase{4, false, "IF_ETHERNET"}})
        EXPECT_EQ(AdapterIconName(C.Kind, C.Wireless), C.Icon) << int(C.Kind) << C.Wireless;
}

TEST(SettingsValuesTest, AutoStartCommandQuotesThePath)
{
    // The outer quotes keep the /d data one argument; the escaped inner pair is stored with the
    // entry, so a path with spaces still starts as one program and /auto stays its argument.
    EXPECT_EQ(AutoStartParameters(true, "C:\\Program Files\\Tallyra\\tallyra.exe"),
              "ADD HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run /v Tallyra /t REG_SZ /d "
              "\"\\\"C:\\Program Files\\Tallyra\\tallyra.exe\\\" /auto\"");
    // Removal goes by the value name, so the path is not used; /f suppresses the confirmation
    // prompt.
    EXPECT_EQ(AutoStartParameters(false, "C:\\x.exe"),
              "DELETE HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run /v Tallyra /f");
}

TEST(SettingsValuesTest, HourCellsCycleAndMapToWeekDays)
{
    EXPECT_EQ(WeekDayOfRow(6), 0); // Sunday is the last row
    EXPECT_EQ(WeekDayOfRow(0), 1);
    for (int Row = 0; Row < 7; ++Row) EXPECT_EQ(RowOfWeekDay(WeekDayOfRow(Row)), Row);
    uint8_t Cell = hcPeak;
    for (int I = 0; I < 3; ++I) Cell = NextHourCell(Cell);
    EXPECT_EQ(Cell, hcPeak);
    EXPECT_EQ(HourCellOfStatus('X'), hcPeak);
    EXPECT_EQ(HourCellOfStatus('N'), hcOffPeak);
    EXPECT_EQ(HourCellOfStatus('I'), hcUnmetered);
    const THourCells Placeholder = PlaceholderHourCells();
    EXPECT_EQ(Placeholder[0][0], 0);
    EXPECT_EQ(Placeholder[0][23], 2);
    EXPECT_EQ(Placeholder[1][0], 0); // 24 is a multiple of 3
}

namespace {

class HourTableTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so DB goes first, while the folder holding its file
    // and the clock override still exist.
    testkit::TScratchFolder Folder;
    platform::TFakeClock Clock;
    platform::TClockOverride ClockOverride{Clock};
    std::unique_ptr<TTallyraDB> DB;

    void SetUp() override
    {
        // Set before the database is created, so the time is already fixed at noon (half a day
        // past midnight) when it opens.
        Clock.SetNow(platform::EncodeDate(2026, 3, 4) + 0.5);
        DB = std::make_unique<TTallyraDB>(Folder.File("hours.db3"));
    }
    void Exec(const std::string& Sql)
    {
        TDBLock Guard(*DB);
        DB->Execute(Sql);
    }
    std::string Status(int WeekDay, int Hour)
    {
        TDBLock Guard(*DB);
        DB->Prepare("SELECT STATUS FROM HOUR WHERE WEEK_DAY = ? AND HOUR_DAY = ?");
        // Declared after Guard and so destroyed before it, while the lock is still held.
        TQueryCloser Closer(*DB);
        DB->BindInt(1, WeekDay);
        DB->BindInt(2, Hour);
        return DB->Step() ? DB->ColumnText(0) : "absent";
    }
};

} // namespace

TEST_F(HourTableTest, GridReadsAndWritesTableHour)
{
    Exec("UPDATE HOUR SET STATUS = 'P'");
    Exec("UPDATE HOUR SET STATUS = 'N' WHERE WEEK_DAY = 3 AND HOUR_DAY = 7");
    Exec("UPDATE HOUR SET STATUS = 'I' WHERE WEEK_DAY = 0 AND HOUR_DAY = 23");
    Exec("DELETE FROM HOUR WHERE WEEK_DAY = 1 AND HOUR_DAY = 0");
    THourCells Cells = PlaceholderHourCells();
    Cells[0][0] = hcUnmetered; // Monday 0:00 has no row: keeps its value
    LoadHourCells(*DB, Cells);
    EXPECT_EQ(Cells[RowOfWeekDay(3)][7], hcOffPeak);
    EXPECT_EQ(Cells[6][23], hcUnmetered); // Sunday, last row
    EXPECT_EQ(Cells[0][0], hcUnmetered);

    // Unchanged cells change no row.
    EXPECT_EQ(SaveHourCells(*DB, Cells), 0);
    Cells[6][10] = hcOffPeak;
    // Only the edited cell counts. The Monday cell without a row is neither counted nor inserted,
    // which the last check confirms.
    EXPECT_EQ(SaveHourCells(*DB, Cells), 1);
    EXPECT_EQ(Status(0, 10), "N");
    EXPECT_EQ(Status(1, 0), "absent");
}

TEST_F(HourTableTest, PeakSplitOfTheStatisticsFollowsTheGrid)
{
    Exec("UPDATE HOUR SET STATUS = 'P'");
    Exec("INSERT INTO ADAPTER (ID, NAME, KIND, DESC, ACTIVE) VALUES (1, 'eth0', 0, 'E', 1)");
    Exec("INSERT INTO USER (ID, NAME) VALUES (1, 'alice')");
    // Wednesday 2026-03-04, 9:00 and 22:00.
    Exec("INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES "
         "(1, 1, '2026-03-04', 9, 100, 10), (1, 1, '2026-03-04', 22, 200, 20)");
    const TDateTime Day = platform::EncodeDate(2026, 3, 4);
    auto Totals = [&](int Filter) { return DB->GetUsageTotals(Filter, "", "", Day, Day).Total(); };
    // Both hours are peak at first: 100 + 10 + 200 + 20 = 330.
    EXPECT_EQ(Totals(sfOnPeak), 330u);
    EXPECT_EQ(Totals(sfOffPeak), 0u);

    THourCells Cells = PlaceholderHourCells();
    // Loading first makes the grid match the table, so the save below counts just the two edits
    // and not leftover placeholder cells.
    LoadHourCells(*DB, Cells);
    Cells[RowOfWeekDay(3)][22] = hcOffPeak;
    Cells[RowOfWeekDay(3)][9] = hcUnmetered;
    EXPECT_EQ(SaveHourCells(*DB, Cells), 2);
    EXPECT_EQ(Totals(sfOnPeak), 0u);
    // Only the 22:00 row remains, 200 + 20. The 110 of 9:00 is unmetered and drops out of all
    // three totals, although the usage was recorded before the edit.
    EXPECT_EQ(Totals(sfOffPeak), 220u);
    EXPECT_EQ(Totals(sfNotIgnored), 220u);
}

// The week's grid saved under I/O faults: the table keeps the old week or takes the whole new one.
TEST(HourTableFaults, SavingIsWholeOrAbsent)
{
    THourCells Cells = PlaceholderHourCells();
    for (auto& Row : Cells)
        for (auto& Cell : Row) Cell = hcUnmetered;
    Cells[2][5] = hcOffPeak;
    test::ExpectDatabaseWriteWholeOrAbsent(
        [](TTallyraDB&) {}, [&](TTallyraDB& DB) { SaveHourCells(DB, Cells); },
        [](TTallyraDB& DB) {
            return test::Query(DB, "SELECT STATUS, COUNT(*) FROM HOUR GROUP BY STATUS ORDER BY STATUS");
        });
}
