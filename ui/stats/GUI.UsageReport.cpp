/*
 * Turns usage figures and settings into the texts, links and HTML cards of the usage report, and
 * books a starting amount after a reset. Apart from that booking, the functions keep no state of
 * their own: they read their arguments, the shared formatter and the translations, and return
 * strings or links. The card functions only arrange the figures and leave the markup to the shared
 * card builders. The booking instead changes the adapter list and the process table it is given.
 */
#include "GUI.UsageReport.h"

#include "Core.Formatter.h"
#include "Core.Lang.h"
#include "Core.ProcessTrack.h"
#include "GUI.Adapters.h"
#include "GUI.UsageOverview.h"
#include "Rtl.Format.h"

#include <algorithm>
#include <cmath>

namespace tallyra {

// Entries stand in the order of the page constants, so index 6 must stay the applications page;
// reorder both together.
const TUsagePageInfo UsagePages[PageCount] = {
    {"PAGE_GENERAL", "Overview"},   {"PAGE_DAY", "Per Day"},         {"PAGE_WEEK", "Per Week"},
    {"PAGE_MONTH", "Per Month"},    {"PAGE_YEAR", "Per Year"},       {"PAGE_CUSTOM", "Custom"},
    {"STATS_APPS", "Applications"}, {"PAGE_COMPUTERS", "Computers"},
};

std::string DayRangeText(TDateTime Start, TDateTime End)
{
    if (std::fabs(Start) < 1e-12) return "";
    TFormatter& F = GetFormatter();
    // The whole part of a date is its day, so 45000.25 and 45000.75 give one day's text, not a
    // range.
    if (std::floor(Start) == std::floor(End)) return F.FormatDay(Start, true);
    return F.FormatDay(Start, true) + " \xE2\x80\x93 " + F.FormatDay(End, true);
}

std::string UsageHeaderText(int Page, const std::string& RangeText, const std::string& HoursText,
                            const std::string& AdapterText, const std::string& UserText)
{
    if (Page == PageComputers) return RangeText;
    const std::string Dot = " \xC2\xB7 ";
    return (RangeText.empty() ? "" : RangeText + Dot) + HoursText + Dot + AdapterText + Dot + UserText;
}

std::string UsageOffNoticeText(int Page, bool AppMonitoringAvailable, int TrackMode, bool EnablePeerSync)
{
    if (Page == PageApps) {
        // Unavailability is tested first, because turning monitoring on in Settings would not help
        // there.
        if (!AppMonitoringAvailable) return Translate("Application monitoring is not available on this computer.");
        if (TrackMode != 1) return Translate("Application monitoring is off. You can turn it on in Settings.");
    }
    if (Page == PageComputers && !EnablePeerSync)
        return Translate("Synchronisation with other computers is off. You can turn it on in Settings.");
    return "";
}

std::vector<TUserLink> UserLinks(const std::vector<std::string>& Users)
{
    std::vector<TUserLink> Links;
    if (Users.size() < 2) return Links;
    Links.push_back({Translate("All users"), "user:0", true});
    // Seven users give five names plus the "More users" link, so the list never exceeds seven
    // links, the same as with six users.
    const size_t Shown = Users.size() <= 6 ? Users.size() : 5;
    // Numbers in the links are the index plus one, since 0 stands for all users.
    for (size_t I = 0; I < Shown; ++I) Links.push_back({Users[I], "user:" + std::to_string(I + 1), false});
    if (Shown < Users.size()) Links.push_back({Translate("More users"), "user:more", true});
    return Links;
}

std::string OverviewTotalsHtml(const TOverviewFigures& F)
{
    TFormatter& Fmt = GetFormatter();
    return UsageCardsHtml({
        {Translate("Today"), "", F.Today},
        {Translate("This Week"), platform::Format(Translate("from %s"), Fmt.FormatDay(F.WeekLo, false)), F.Week},
        {Translate("This Month"), F.MonthText, F.Month},
        {Translate("Since"), F.Since.PeriodStart != 0 ? Fmt.FormatDay(F.Since.PeriodStart, false) : "\xE2\x80\x94",
         F.Since},
    });
}

std::string OverviewMonthHtml(const TOverviewFigures& F, const std::string& Notice, const std::string& Href)
{
    std::vector<TAppUsage> Apps;
    for (const TProcessUsageItem& A : F.TopApps)
        Apps.push_back({A.FileDesc.empty() ? A.FileBase : A.FileDesc, A.DataIn + A.DataOut});
    // Day 12 of 30 is passed on as 12 and 30; zero elapsed days become 1 of 1.
    TMonthCompare Month{F.Month, F.Previous, F.PreviousText, std::max(F.DaysElapsed, 1), F.DaysInPeriod};
    // Before the period's first day has passed, the month so far is all the course there is.
    if (F.DaysElapsed <= 0) Month.DaysInMonth = 1;
    return MonthCardsHtml(Apps, Notice, Href, Month);
}

void BookStartingAmount(TAdapterListEx& List, TProcessTrack& Track, uint64_t In, uint64_t Out,
                        const std::string& OwnFileName, uint32_t OwnProcessId)
{
    if (In == 0 && Out == 0) return;
    for (size_t I = 0; I < List.Count(); ++I) {
        TAdapterItemEx& Source = List[I];
        // Inactive sources are passed over; if none is active, the loop ends and nothing is
        // booked.
        if (!Source.Active()) continue;
        Source.SetPending(In, Out);
        if (Source.Kind != akApplications) return;
        // Held until the return, as the entry found below is used by reference while traffic is
        // added.
        TProcessTableLock Lock(Track);
        // An existing entry keeps its name, description and process id; only a new one is filled
        // in.
        const auto [Own, Added] = Lock.Processes().try_emplace(UINT64_MAX);
        if (Added) {
            Own->second.FileName = OwnFileName;
            Own->second.Description = "Tallyra";
            Own->second.ProcessId = OwnProcessId;
        }
        Own->second.Connections.try_emplace(0, "", TConnectionEndpoint{}).first->second.AddTraffic(In, Out);
        return;
    }
}

} // namespace tallyra
