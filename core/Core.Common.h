#pragma once
// Small value types that many units exchange, and the factories of the interface list and the
// connection table.

#include "Rtl.Clock.h"
#include "Rtl.FormatSettings.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tallyra {

using platform::TDateTime;

// The traffic total of a period. The all-zero item is the empty item every producer starts from.
struct TUsageItem {
    TDateTime PeriodStart = 0; // first day with traffic in the queried range; 0 when none
    TDateTime PeriodEnd = 0; // last day with traffic in the queried range; 0 when none
    TDateTime RangeEnd = 0; // upper bound of the day range asked for (totals query only)
    TDateTime RangeStart = 0; // lower bound of the day range asked for (totals query only)
    uint64_t DataIn = 0;
    uint64_t DataOut = 0;

    uint64_t Total() const { return DataIn + DataOut; }
    void AddBytes(uint64_t In, uint64_t Out)
    {
        DataIn += In;
        DataOut += Out;
    }
    // Adds the other item's bytes; its dates are ignored.
    void AddItem(const TUsageItem& Other) { AddBytes(Other.DataIn, Other.DataOut); }
    // PeriodStart and PeriodEnd in the short time format ("t"), joined by " - ".
    std::string TimeRangeText(const platform::TFormatSettings& Settings = platform::LocaleFormatSettings()) const;
};

// One application's traffic in a period.
struct TProcessUsageItem {
    uint64_t DataIn = 0;
    uint64_t DataOut = 0;
    std::string FileName; // full path of the executable
    std::string FileBase; // file name without its folder
    std::string FileDesc; // file description (FileBase when the stored one is empty)
    bool Excluded = false;
};

// The tariff class of an hour of the week; stored as 'P', 'N' and 'I' in table HOUR.
enum class THourStatus : uint8_t { hsOnPeakHour, hsOffPeakHour, hsIgnoreHour };

char HourStatusLetter(THourStatus Status);
// 'P' and 'N' give their class, anything else hsIgnoreHour.
THourStatus HourStatusOfLetter(char Letter);

// The style of the tray icon: 0 to 2 static icons, 3 to 5 drawn every second.
enum class TGraphIconKind : uint8_t { ikColor, ikMonoDark, ikMonoLight, ikHistogram, ikThickBars, ikThinBars };

// The interface list and the connection table belong to the collection layer above this one; it
// registers their platform factories here at start-up, so the core hands them out without
// depending on it. A factory returns a new object that the caller owns (the list already filled).
class TIfList;
class TNetStat;
using TIfListFactory = TIfList* (*)();
using TNetStatFactory = TNetStat* (*)();
void RegisterIfListFactory(TIfListFactory Factory);
void RegisterNetStatFactory(TNetStatFactory Factory);
// Raise EInvalidOperation when no factory is registered.
TIfList* NewIfList();
TNetStat* NewNetStat();

// The owning forms. Templates so that the deleter is instantiated where the caller has the
// collection layer's complete types; call them as CreateIfList() and CreateNetStat().
template <class T = TIfList> std::unique_ptr<T> CreateIfList()
{
    return std::unique_ptr<T>(NewIfList());
}

template <class T = TNetStat> std::unique_ptr<T> CreateNetStat()
{
    return std::unique_ptr<T>(NewNetStat());
}

} // namespace tallyra
