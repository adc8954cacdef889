/*
 * Turns tariff classes into their stored letters and back, formats the times of a period, and
 * keeps the two factory pointers through which NewIfList and NewNetStat make their objects, so
 * registration has to come first.
 */
#include "Core.Common.h"

#include "Rtl.DateTime.h"
#include "Rtl.Exception.h"

#include <atomic>

namespace tallyra {

std::string TUsageItem::TimeRangeText(const platform::TFormatSettings& Settings) const
{
    return platform::FormatDateTime("t", PeriodStart, Settings) + " - " +
           platform::FormatDateTime("t", PeriodEnd, Settings);
}

char HourStatusLetter(THourStatus Status)
{
    switch (Status) {
    case THourStatus::hsOnPeakHour:
        return 'P';
    case THourStatus::hsOffPeakHour:
        return 'N';
    // Takes in a value outside the enum as well, so an unknown class is stored as ignored.
    default:
        return 'I';
    }
}

THourStatus HourStatusOfLetter(char Letter)
{
    if (Letter == 'P') return THourStatus::hsOnPeakHour;
    if (Letter == 'N') return THourStatus::hsOffPeakHour;
    return THourStatus::hsIgnoreHour;
}

namespace {
std::atomic<TIfListFactory> IfListFactory{nullptr};
std::atomic<TNetStatFactory> NetStatFactory{nullptr};
} // namespace

void RegisterIfListFactory(TIfListFactory Factory)
{
    IfListFactory.store(Factory);
}
void RegisterNetStatFactory(TNetStatFactory Factory)
{
    NetStatFactory.store(Factory);
}

TIfList* NewIfList()
{
    // Read once, so that the test and the call use the same pointer even if another thread
    // registers a factory in between.
    const TIfListFactory Factory = IfListFactory.load();
    if (!Factory) throw platform::EInvalidOperation("No interface list factory is registered");
    return Factory();
}

TNetStat* NewNetStat()
{
    const TNetStatFactory Factory = NetStatFactory.load();
    if (!Factory) throw platform::EInvalidOperation("No connection table factory is registered");
    return Factory();
}

} // namespace tallyra
