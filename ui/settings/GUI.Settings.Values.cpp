/*
 * Converts between stored values and what the settings controls show, with no control involved.
 * The value lists and index functions map list entries to stored numbers both ways, the hour
 * functions carry the weekly grid to and from table HOUR, and the advanced rows are read back by
 * kind. Out-of-range input gives -1, the kept value or a default, so a caller can leave a stored
 * value alone.
 */
#include "GUI.Settings.Values.h"

#include "Core.Adapters.h"
#include "Core.DB.h"
#include "Rtl.Format.h"
#include "Rtl.Strings.h"

#include <algorithm>

namespace tallyra {

int TValueList::IndexOf(int Value) const
{
    const auto It = std::find(Values.begin(), Values.end(), Value);
    return It == Values.end() ? -1 : static_cast<int>(It - Values.begin());
}

int TValueList::ValueAt(int Index, int Keep) const
{
    if (Index < 0 || Index >= static_cast<int>(Values.size())) return Keep;
    return Values[static_cast<size_t>(Index)];
}

const TValueList& VolumeUnitList()
{
    // Terabyte is entry 1 but stored as 5, and Byte is entry 5 but stored as 4, so an entry index
    // must never be saved directly.
    static const TValueList List{{0, 5, 1, 2, 3, 4}};
    return List;
}

const TValueList& TrayClickList()
{
    // Entry 5 stands for stored 10; from entry 6 on, the stored value is the index less one.
    static const TValueList List{{0, 1, 2, 3, 4, 10, 5, 6, 7, 8, 9}};
    return List;
}

const TValueList& NotifyHoursList()
{
    // The first entry, all traffic, is stored as 2; peak is 0 and off-peak 1.
    static const TValueList List{{2, 0, 1}};
    return List;
}

int DisplayFormatIndex(int DisplayUnit, int DisplayFormat)
{
    if (DisplayUnit < 0 || DisplayUnit > 1 || DisplayFormat < 0 || DisplayFormat > 3) return -1;
    // Four formats for each unit: unit 1 with format 2 gives entry 6, and DisplayFormatFromIndex
    // takes 6 apart again as 6 / 4 = 1 and 6 % 4 = 2.
    return 4 * DisplayUnit + DisplayFormat;
}

bool DisplayFormatFromIndex(int Index, uint8_t& DisplayUnit, uint8_t& DisplayFormat)
{
    if (Index < 0 || Index > 7) return false;
    DisplayUnit = static_cast<uint8_t>(Index / 4);
    DisplayFormat = static_cast<uint8_t>(Index % 4);
    return true;
}

std::string MonthStartText(int Day, bool English)
{
    std::string Text = std::to_string(Day);
    if (!English) return Text;
    // The days are listed one by one so that 11, 12 and 13 fall through to "th".
    if (Day == 1 || Day == 21 || Day == 31) return Text + "st";
    if (Day == 2 || Day == 22) return Text + "nd";
    if (Day == 3 || Day == 23) return Text + "rd";
    return Text + "th";
}

int32_t WholeNumberOr(const std::string& Text, int32_t Default)
{
    int32_t Value = 0;
    return platform::TryStrToInt(Text, Value) ? Value : Default;
}

int32_t ClampLineStep(int Position)
{
    return std::clamp(Position, 1, 10);
}

std::string EmailCaption(const std::string& SendEmail, const std::string& Address)
{
    return Address.empty() ? SendEmail : SendEmail + " \u2192 " + Address;
}

// ---- hour grid ----------------------------------------------------------------------------------

char HourStatusChar(uint8_t Cell)
{
    // A cell value that is neither unmetered nor off-peak is written as peak, just as
    // HourCellOfStatus reads an unknown letter as peak.
    return Cell == hcUnmetered ? 'I' : Cell == hcOffPeak ? 'N' : 'P';
}

uint8_t HourCellOfStatus(char Status)
{
    return Status == 'I' ? hcUnmetered : Status == 'N' ? hcOffPeak : hcPeak;
}

int WeekDayOfRow(int Row)
{
    // Row 0, Monday, gives 1; row 6, Sunday, gives 7 % 7 = 0.
    return (Row + 1) % 7;
}

int RowOfWeekDay(int WeekDay)
{
    // Adds 6 instead of taking 1 away, so that Sunday's 0 gives 6 and not a negative remainder.
    return (WeekDay + 6) % 7;
}

uint8_t NextHourCell(uint8_t Cell)
{
    return static_cast<uint8_t>((Cell + 1) % 3);
}

THourCells PlaceholderHourCells()
{
    THourCells Cells{};
    // N runs on across the rows; as 24 divides by 3, each row starts at 0 again.
    int N = 0;
    for (auto& Row : Cells)
        for (uint8_t& Cell : Row) Cell = static_cast<uint8_t>(N++ % 3);
    return Cells;
}

void LoadHourCells(TTallyraDB& DB, THourCells& Cells)
{
    TDBLock Guard(DB);
    DB.Prepare("SELECT WEEK_DAY, HOUR_DAY, STATUS FROM HOUR");
    TQueryCloser Closer(DB);
    while (DB.Step()) {
        const int Day = DB.ColumnInt(0), Hour = DB.ColumnInt(1);
        // A row outside the grid is skipped, as it would index past the arrays.
        if (Day < 0 || Day > 6 || Hour < 0 || Hour > 23) continue;
        const std::string Status = DB.ColumnText(2);
        Cells[static_cast<size_t>(RowOfWeekDay(Day))][static_cast<size_t>(Hour)] =
            HourCellOfStatus(Status.empty() ? 'P' : Status[0]);
    }
}

int SaveHourCells(TTallyraDB& DB, const THourCells& Cells)
{
    TDBLock Guard(DB);
    TTransaction Transaction(DB);
    // The new status is bound twice, to set it and to compare it, so an unchanged hour adds 0 to
    // Changed. A cell with no row in HOUR is not inserted.
    DB.Prepare("UPDATE HOUR SET STATUS = ? WHERE WEEK_DAY = ? AND HOUR_DAY = ? AND STATUS <> ?");
    TQueryCloser Closer(DB);
    int Changed = 0;
    for (int Row = 0; Row < 7; ++Row)
        for (int Hour = 0; Hour < 24; ++Hour) {
            const std::string Status(1, HourStatusChar(Cells[static_cast<size_t>(Row)][static_cast<size_t>(Hour)]));
            DB.BindText(1, Status);
            DB.BindInt(2, WeekDayOfRow(Row));
            DB.BindInt(3, Hour);
            DB.BindText(4, Status);
            DB.ExecuteStatement();
            Changed += DB.Changes();
        }
    // The statement is closed before the transaction commits.
    DB.CloseQuery();
    Transaction.Commit();
    return Changed;
}

// ---- advanced values ----------------------------------------------------------------------------

const std::array<THiddenRow, 8>& HiddenRows()
{
    static const std::array<THiddenRow, 8> Rows = {{
        {"Smooth graph", THiddenKind::Boolean, 1},
        {"Mean samples", THiddenKind::Number, 5},
        {"Number of decimals", THiddenKind::Number, 0},
        {"Thousand separator", THiddenKind::Boolean, 1},
        {"Graph data file", THiddenKind::Text, 0},
        {"Graph data period", THiddenKind::Number, 1},
        {"Custom LAN ranges", THiddenKind::Text, 0},
        {"Y-axis at graph origin", THiddenKind::Boolean, 1},
    }};
    return Rows;
}

bool HiddenBool(const std::string& Text)
{
    // Surrounding blanks and case do not count. "0" reads as false, "2" as true, and a text that
    // is no number at all as true.
    const std::string T = platform::LowerCase(platform::Trim(Text));
    if (T == "false") return false;
    if (T == "true") return true;
    int32_t Number = 0;
    if (platform::TryStrToInt(T, Number)) return Number != 0;
    return true;
}

int32_t HiddenNumber(const THiddenRow& Row, const std::string& Text)
{
    const int32_t Value = WholeNumberOr(Text, Row.Default);
    // Compared as a string_view, since == on the bare pointers would compare addresses. A period
    // of 0 becomes 1 and one of 5000 becomes 3600.
    if (std::string_view(Row.Parameter) == "Graph data period") return std::clamp(Value, 1, 3600);
    return Value;
}

bool HiddenDiffers(const THiddenRow& Row, const std::string& Text)
{
    switch (Row.Kind) {
    case THiddenKind::Boolean:
        // The Boolean rows all default to true, so differing means reading as false.
        return !HiddenBool(Text);
    case THiddenKind::Number:
        return WholeNumberOr(Text, Row.Default) != Row.Default;
    case THiddenKind::Text:
        return !Text.empty();
    }
    return false;
}

// ---- start with Windows -------------------------------------------------------------------------

std::string AutoStartParameters(bool Enable, const std::string& Program)
{
    if (!Enable) return platform::Format("DELETE HKLM\\%s /v %s /f", AutoStartKey, AutoStartValue);
    // The inner quotes stay escaped because the whole text is quoted once more below: the data
    // arrives as the quoted program path followed by /auto.
    const std::string Data = platform::Format("\\\"%s\\\" /auto", Program);
    return platform::Format("ADD HKLM\\%s /v %s /t REG_SZ /d \"%s\"", AutoStartKey, AutoStartValue, Data);
}

std::string AdapterIconName(uint8_t Kind, bool Wireless)
{
    // The router kinds are tested first, so Wireless counts only for the other adapters.
    if (Kind == akSnmpRouter) return "IF_SNMP";
    if (Kind == akUpnpRouter) return "IF_UPNP";
    return Wireless ? "IF_WIRELESS" : "IF_ETHERNET";
}

} // namespace tallyra
