#pragma once
// What the settings window's controls stand for, apart from the controls: the order of the lists
// against the stored values, the text rules of the edits, the weekly hour grid's cells and their
// rows in table HOUR, the advanced values' read-back rules and the start-up entry's command.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tallyra {

class TTallyraDB;

// ---- lists against values -----------------------------------------------------------------------

// A list whose entries stand for stored values in an order of their own.
struct TValueList {
    std::vector<int> Values; // entry index -> stored value

    // -1 when no entry stands for Value.
    int IndexOf(int Value) const;
    // The value of entry Index; Keep when the index names no entry (no selection).
    int ValueAt(int Index, int Keep) const;
};

// "Automatic", "Terabyte", "Gigabyte", "Megabyte", "Kilobyte", "Byte".
const TValueList& VolumeUnitList();
// Entries in the order of the tray menu's card kinds first, the windows after.
const TValueList& TrayClickList();
// "All traffic", "Peak", "Off-peak".
const TValueList& NotifyHoursList();

// The speed-unit list: four byte entries, then four bit entries.
int DisplayFormatIndex(int DisplayUnit, int DisplayFormat);
// False (nothing changes) for an index outside the list.
bool DisplayFormatFromIndex(int Index, uint8_t& DisplayUnit, uint8_t& DisplayFormat);

// The month-start entry of Day (1 to 31): with an English ordinal suffix, else the bare number.
std::string MonthStartText(int Day, bool English);

// The fixed-scale edit: a whole number, 0 for any other text.
int32_t WholeNumberOr(const std::string& Text, int32_t Default);
int32_t ClampLineStep(int Position);

// A stored value a control's range is narrower than: the control shows it unchanged where it can
// (a spin box's text), and OK stores it back as it was while the control still shows what it
// showed after loading; only a change by the user puts the control's own (clamped) value in.
struct TKeptValue {
    int32_t Stored = 0;
    std::string Shown;
    int32_t ToStore(const std::string& ShownNow, int32_t ControlValue) const
    {
        return ShownNow == Shown ? Stored : ControlValue;
    }
};

// The "Send email" caption with the recipient, when there is one.
std::string EmailCaption(const std::string& SendEmail, const std::string& Address);

// ---- the weekly hour grid ---------------------------------------------------------------------

enum THourCell : uint8_t { hcPeak = 0, hcOffPeak = 1, hcUnmetered = 2 };
// Monday-first rows of 24 hours.
using THourCells = std::array<std::array<uint8_t, 24>, 7>;

char HourStatusChar(uint8_t Cell);
uint8_t HourCellOfStatus(char Status);
// HOUR counts week days from Sunday = 0.
int WeekDayOfRow(int Row);
int RowOfWeekDay(int WeekDay);
uint8_t NextHourCell(uint8_t Cell);
// The pattern shown before the table is read: 0, 1, 2, 0, ... in row order.
THourCells PlaceholderHourCells();
// Rows HOUR does not hold keep their value in Cells.
void LoadHourCells(TTallyraDB& DB, THourCells& Cells);
// One transaction; rows whose status already matches are left alone. Returns the rows changed.
int SaveHourCells(TTallyraDB& DB, const THourCells& Cells);

// ---- the advanced values ----------------------------------------------------------------------

enum class THiddenKind : uint8_t { Boolean, Number, Text };
struct THiddenRow {
    const char* Parameter;
    THiddenKind Kind;
    int32_t Default; // of Boolean and Number rows
};
// The eight rows in their order.
const std::array<THiddenRow, 8>& HiddenRows();
// Boolean rows: only a text the run time reads as false is false.
bool HiddenBool(const std::string& Text);
// "Graph data period" is clamped to 1 .. 3600; other numbers are taken as they are.
int32_t HiddenNumber(const THiddenRow& Row, const std::string& Text);
// Whether the row is shown bold: its value differs from its default.
bool HiddenDiffers(const THiddenRow& Row, const std::string& Text);

// ---- monitored adapters ------------------------------------------------------------------------

// The icon resource of a monitored adapter's row: the router kinds by kind, else by the medium.
std::string AdapterIconName(uint8_t Kind, bool Wireless);

// ---- start with Windows -------------------------------------------------------------------------

constexpr const char* AutoStartKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* AutoStartValue = "Tallyra";
// The parameters of reg.exe that add or delete the entry for Program.
std::string AutoStartParameters(bool Enable, const std::string& Program);

} // namespace tallyra
