#pragma once
// Byte counts, rates, percentages, durations and dates as the program shows them, by the options
// of the settings (read at every call) and the translations of the current language.

#include "Rtl.Clock.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tallyra {

using platform::TDateTime;

class TFormatter {
public:
    std::string FormatBytes(uint64_t Count, std::string_view Prefix = {}, uint64_t Minimum = 0);
    std::string FormatSpeed(uint64_t BytesPerSec, std::string_view Prefix = {}, uint64_t Minimum = 0);
    std::string FormatSpeedBytes(uint64_t BytesPerSec);
    std::string FormatSpeedBits(uint64_t BitsPerSec);
    std::string FormatPercent(std::string_view Number);
    std::string FormatDuration(int32_t Seconds);
    std::string FormatDay(TDateTime Date, bool Relative);
    std::string FormatDayTime(TDateTime Value, bool Relative);
    std::string FormatMonth(bool Short, TDateTime Date);
    std::string FormatDayMonth(TDateTime Date);
    std::string FormatDayMonthYear(TDateTime Date);
    std::string FormatDateRange(bool WithYear, TDateTime First, TDateTime Last);
    // Index 0 Monday .. 6 Sunday; the translated list is read once per run.
    std::string ShortDayName(int Index);
    uint64_t GetKiloBase() const;
    static TDateTime SampleDate();

    // "%.<decimals><n|f> %s" for a value by NumberOfDecimals and ThousandSeparator.
    std::string FormatNumberPattern(double Value) const;
    // Digits with the locale's thousand separator when ThousandSeparator is on.
    std::string GroupDigits(const std::string& Digits) const;

private:
    std::string FormatValue(double Value, const char* Unit, bool Fixed2 = false) const;
    std::string ListMonthName(const char* ListKey, bool Long, TDateTime Date);

    std::array<std::string, 7> FShortDayNames;
    bool FShortDayNamesLoaded = false;
};

TFormatter& GetFormatter();
// Frees the formatter (exit and tests).
void FreeFormatter();

} // namespace tallyra
