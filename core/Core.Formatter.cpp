/*
 * Turns byte counts, speeds, durations and dates into display text in the user's language, units
 * and number style. Numbers pass from a public method, which picks the unit and scales the value,
 * through FormatValue, which builds the pattern and fills it in using the locale. Settings,
 * translations and the locale are asked for on each call, so a change shows in the next text; the
 * short day names are the exception, being loaded once and kept in the formatter. One formatter
 * serves the whole process, created by the first GetFormatter and dropped by FreeFormatter.
 */
#include "Core.Formatter.h"

#include "Core.Lang.h"
#include "Core.Settings.h"
#include "Rtl.DateTime.h"
#include "Rtl.Format.h"
#include "Rtl.Strings.h"

#include <memory>
#include <mutex>

namespace tallyra {

namespace {

const platform::TFormatSettings& Locale()
{
    return platform::LocaleFormatSettings();
}

constexpr double Kibi = 1024.0;

// Items of a translated "|" list, trimmed.
std::vector<std::string> TranslatedList(const char* Key)
{
    // A key without a translated list simply yields some other number of items, so callers check
    // the count before indexing.
    std::vector<std::string> Items = platform::Split(Translate(Key), "|");
    for (std::string& Item : Items) Item = platform::Trim(Item);
    return Items;
}

// Guards the day names and their loaded flag, which ShortDayName fills on first use.
std::mutex DayNamesLock;

} // namespace

// Applies to volumes only; the speed methods use fixed divisors.
uint64_t TFormatter::GetKiloBase() const
{
    return GetSettings().Hidden->VolumeMult == 1 ? 1000 : 1024;
}

TDateTime TFormatter::SampleDate()
{
    return platform::EncodeDateTime(2026, 12, 28, 23, 58, 58, 0);
}

// Zero decimals in the settings means automatic: 9.5 is shown as 9.5, but 12.3 as 12. The choice
// looks at the value before rounding, so 9.96 still gets one decimal and becomes 10.0. The n
// format inserts thousand separators, f does not.
std::string TFormatter::FormatNumberPattern(double Value) const
{
    const THidden& H = *GetSettings().Hidden;
    const int Decimals = H.NumberOfDecimals != 0 ? H.NumberOfDecimals : (Value < 10 ? 1 : 0);
    return "%." + platform::IntToStr(Decimals) + (H.ThousandSeparator ? "n" : "f") + " %s";
}

// Works on the digits as text, so a large 64-bit count stays exact where a double would round it.
std::string TFormatter::GroupDigits(const std::string& Digits) const
{
    if (!GetSettings().Hidden->ThousandSeparator) return Digits;
    const std::string& Separator = Locale().ThousandSeparator;
    std::string Result;
    const size_t Length = Digits.size();
    for (size_t i = 0; i < Length; ++i) {
        // A separator goes where the digits left are a multiple of three: in 1234567 before index
        // 1 (six left) and index 4 (three left).
        if (i > 0 && (Length - i) % 3 == 0) Result += Separator;
        Result += Digits[i];
    }
    return Result;
}

// Unit is a translation key. Fixed2 forces two decimals and overrides the decimals setting, but
// still follows the separator setting.
std::string TFormatter::FormatValue(double Value, const char* Unit, bool Fixed2) const
{
    std::string Pattern = FormatNumberPattern(Value);
    if (Fixed2) Pattern = std::string("%.2") + (GetSettings().Hidden->ThousandSeparator ? "n" : "f") + " %s";
    return platform::Format(Locale(), Pattern, Value, Translate(Unit));
}

std::string TFormatter::FormatBytes(uint64_t Count, std::string_view Prefix, uint64_t Minimum)
{
    // A count equal to Minimum is still shown, and with Minimum 0 nothing is suppressed.
    if (Count < Minimum) return {};
    const double K = static_cast<double>(GetKiloBase());
    const double C = static_cast<double>(Count);
    std::string Text;
    switch (GetSettings().VolumeUnit) {
    // Automatic unit; below 1024 the bare number appears without a unit. With a kilo base of 1000,
    // 1000000 bytes are still under the MB threshold of 1048576 and read as 1000 KB.
    case 0:
        // The thresholds stay powers of 1024 whatever the kilo base.
        if (Count < 1024)
            Text = GroupDigits(platform::UIntToStr(Count));
        else if (C < Kibi * Kibi)
            Text = FormatValue(C / K, "KB");
        else if (C < Kibi * Kibi * Kibi)
            Text = FormatValue(C / (K * K), "MB");
        else if (C < Kibi * Kibi * Kibi * Kibi)
            Text = FormatValue(C / (K * K * K), "GB");
        else
            Text = FormatValue(C / (K * K * K * K), "TB");
        break;
    case 1:
        Text = FormatValue(C / (K * K * K), "GB", true);
        break;
    case 2:
        Text = FormatValue(C / (K * K), "MB", true);
        break;
    case 3:
        Text = FormatValue(C / K, "KB", true);
        break;
    case 4:
        Text = GroupDigits(platform::UIntToStr(Count));
        break;
    case 5:
        Text = FormatValue(C / (K * K * K * K), "TB", true);
        break;
    default:
        return {};
    }
    if (!Prefix.empty()) Text = std::string(Prefix) + " " + Text;
    return Text;
}

std::string TFormatter::FormatSpeed(uint64_t BytesPerSec, std::string_view Prefix, uint64_t Minimum)
{
    if (BytesPerSec < Minimum) return {};
    std::string Text;
    switch (GetSettings().DisplayUnit) {
    case 0:
        Text = FormatSpeedBytes(BytesPerSec);
        break;
    case 1:
        Text = FormatSpeedBits(BytesPerSec * 8);
        break;
    default:
        return {};
    }
    // An unknown display format gives an empty text, which must stay empty instead of becoming a
    // lone prefix.
    if (!Prefix.empty() && !Text.empty()) Text = std::string(Prefix) + " " + Text;
    return Text;
}

// Divides by 1024 whatever the volume kilo base is.
std::string TFormatter::FormatSpeedBytes(uint64_t BytesPerSec)
{
    const double R = static_cast<double>(BytesPerSec);
    switch (GetSettings().DisplayFormat) {
    case 0:
        if (R < Kibi * Kibi) return FormatValue(R / Kibi, "KB");
        if (R < Kibi * Kibi * Kibi) return FormatValue(R / (Kibi * Kibi), "MB");
        if (R < Kibi * Kibi * Kibi * Kibi) return FormatValue(R / (Kibi * Kibi * Kibi), "GB");
        return FormatValue(R / (Kibi * Kibi * Kibi * Kibi), "TB");
    case 1:
        return FormatValue(R / Kibi, "KB");
    case 2:
        return FormatValue(R / (Kibi * Kibi), "MB");
    case 3:
        return FormatValue(R / (Kibi * Kibi * Kibi), "GB");
    default:
        return {};
    }
}

// Bits scale by powers of 1000, unlike bytes: 125000 bytes per second arrive here as 1000000 bits
// and give 1 Mbit.
std::string TFormatter::FormatSpeedBits(uint64_t BitsPerSec)
{
    const double R = static_cast<double>(BitsPerSec);
    switch (GetSettings().DisplayFormat) {
    case 0:
        if (R < 1e6) return FormatValue(R / 1e3, "Kbit");
        if (R < 1e9) return FormatValue(R / 1e6, "Mbit");
        return FormatValue(R / 1e9, "Gbit");
    case 1:
        return FormatValue(R / 1e3, "Kbit");
    case 2:
        return FormatValue(R / 1e6, "Mbit");
    case 3:
        return FormatValue(R / 1e9, "Gbit");
    default:
        return {};
    }
}

std::string TFormatter::FormatPercent(std::string_view Number)
{
    return platform::Format(Translate("%s%%"), Number);
}

std::string TFormatter::FormatDuration(int32_t Seconds)
{
    // Only the two largest parts are shown: 3725 seconds give 1h 2m and lose the 5 seconds, 125
    // give 2m 5s.
    const int32_t H = Seconds / 3600, M = (Seconds % 3600) / 60, S = Seconds % 60;
    if (H >= 1) return platform::Format(Translate("%dh %dm"), H, M);
    if (M > 0) return platform::Format(Translate("%dm %ds"), M, S);
    return platform::Format(Translate("%ds"), S);
}

std::string TFormatter::FormatDay(TDateTime Date, bool Relative)
{
    if (Relative) {
        // The time of day is cut off first, so that whole days compare equal; a TDateTime counts
        // days, so minus 1 is yesterday.
        const TDateTime Day = platform::DateOf(Date), Today = platform::Date();
        if (Day == Today) return Translate("Today");
        if (Day == Today - 1) return Translate("Yesterday");
    }
    return platform::DateToStr(Date, Locale());
}

std::string TFormatter::FormatDayTime(TDateTime Value, bool Relative)
{
    return FormatDay(Value, Relative) + " " + platform::FormatDateTime(Locale().ShortTimeFormat, Value, Locale());
}

std::string TFormatter::ListMonthName(const char* ListKey, bool Long, TDateTime Date)
{
    const int Month = platform::MonthOf(Date);
    const std::vector<std::string> Items = TranslatedList(ListKey);
    // Anything but twelve translated names falls back to the locale's; Long matters only there.
    if (Items.size() == 12) return Items[static_cast<size_t>(Month - 1)];
    return Long ? Locale().LongMonthNames[static_cast<size_t>(Month - 1)]
                : Locale().ShortMonthNames[static_cast<size_t>(Month - 1)];
}

std::string TFormatter::FormatMonth(bool Short, TDateTime Date)
{
    const std::string Name =
        Short ? ListMonthName("Short month names", false, Date) : ListMonthName("Month names", true, Date);
    // The numbered placeholders let a translation put the year before the month.
    return platform::Format(Translate("Month %0:s of year %1:d"), Name, platform::YearOf(Date));
}

std::string TFormatter::FormatDayMonth(TDateTime Date)
{
    // This list is separate from the plain short names, so a language can use another form of the
    // month after a day number.
    return platform::Format(Translate("Day %0:d of month %1:s"), platform::DayOf(Date),
                            ListMonthName("Short month names after a day", false, Date));
}

std::string TFormatter::FormatDayMonthYear(TDateTime Date)
{
    return platform::Format(Translate("Day %0:d of month %1:s, year %2:d"), platform::DayOf(Date),
                            ListMonthName("Short month names after a day", false, Date), platform::YearOf(Date));
}

std::string TFormatter::FormatDateRange(bool WithYear, TDateTime First, TDateTime Last)
{
    const std::string A = WithYear ? FormatDayMonthYear(First) : FormatDayMonth(First);
    const std::string B = WithYear ? FormatDayMonthYear(Last) : FormatDayMonth(Last);
    return platform::Format(Translate("From %0:s to %1:s"), A, B);
}

// Index 0 is Monday and 6 is Sunday; anything else gives an empty text.
std::string TFormatter::ShortDayName(int Index)
{
    if (Index < 0 || Index > 6) return {};
    std::lock_guard Guard(DayNamesLock);
    if (!FShortDayNamesLoaded) {
        const std::vector<std::string> Items = TranslatedList("Short day names");
        if (Items.size() == 7)
            for (size_t i = 0; i < 7; ++i) FShortDayNames[i] = Items[i];
        else
            // The locale's list starts on Sunday.
            for (size_t i = 0; i < 7; ++i) FShortDayNames[i] = Locale().ShortDayNames[(i + 1) % 7];
        // Set last, so that a load ended by an exception is tried again on the next call.
        FShortDayNamesLoaded = true;
    }
    return FShortDayNames[static_cast<size_t>(Index)];
}

// ---- the instance ------------------------------------------------------------------------------

namespace {

std::mutex FormatterLock;
std::unique_ptr<TFormatter> Formatter;

} // namespace

// The lock covers creation only, not the use of the returned reference.
TFormatter& GetFormatter()
{
    std::lock_guard Guard(FormatterLock);
    if (!Formatter) Formatter = std::make_unique<TFormatter>();
    return *Formatter;
}

// References obtained earlier dangle after this; the next GetFormatter builds a new formatter,
// which loads the day names afresh.
void FreeFormatter()
{
    std::lock_guard Guard(FormatterLock);
    Formatter.reset();
}

} // namespace tallyra
