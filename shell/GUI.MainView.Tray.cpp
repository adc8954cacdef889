/*
 * Holds the tray icon's decisions and the content of its cards: which card or command a click or
 * hover setting means, which menu entries show, and which arguments a shutdown kind takes. Click
 * and hover settings are first mapped to a card number, and BuildTrayCardHtml turns that number
 * into HTML from the live adapter list, the database or the process table. The numbers 0 to 5 are
 * thus shared between the mapping functions and the builder and must change together.
 */
#include "GUI.MainView.Tray.h"

#include "Core.DB.h"
#include "Core.Formatter.h"
#include "Core.Lang.h"
#include "Core.ProcessTrack.h"
#include "Core.Settings.h"
#include "GUI.Adapters.h"
#include "GUI.UsageOverview.h"

#include <algorithm>
#include <map>

namespace tallyra {

namespace {

constexpr int ApplicationsCard = 5;
constexpr uint8_t TrackApplications = 1;

constexpr int AppsOnCard = 3;

uint64_t Rate(int64_t Average)
{
    // A negative average would turn into a huge number when cast to unsigned.
    return Average > 0 ? static_cast<uint64_t>(Average) : 0;
}

// The database's totals of the period plus what is pending, under one hold of the database lock:
// a minute save commits under it, so every byte counts once.
TTotalsCard PeriodCard(const char* Title, int PeriodKind, TAdapterListEx& List, TTallyraDB& DB, platform::TDateTime Now)
{
    TTotalsCard Card;
    Card.Title = Translate(Title);
    platform::TDateTime First = 0, Last = 0;
    // GetPeriod sets First and Last, which bound the query below, and returns the text for the
    // subtitle.
    Card.Subtitle = GetSettings().GetPeriod(PeriodKind, Now, First, Last);
    TDBLock Guard(DB);
    Card.Usage = DB.GetUsageTotals(sfNotIgnored, "", "", First, Last);
    Card.Usage.AddItem(List.GetPendingTotals());
    return Card;
}

} // namespace

std::vector<TAppRate> BusiestApplications(TProcessTrack& Processes, size_t Limit)
{
    std::map<std::string, TAppRate> ByName;
    {
        // The table is locked only while the rates are summed; sorting works on copies after the
        // lock is released.
        TProcessTableLock Table(Processes);
        for (const auto& [Number, Process] : Table.Processes()) {
            if (Process.Excluded) continue;
            uint64_t In = 0, Out = 0;
            Process.GetRates(In, Out);
            const std::string& Name = Process.Description.empty() ? Process.FileName : Process.Description;
            // Processes with the same name share one entry. Two with rates 100 in, 20 out and 50
            // in, 30 out become one with 150 in, 50 out, ranked by 200.
            TAppRate& App = ByName[Name];
            App.Name = Name;
            App.InRate += In;
            App.OutRate += Out;
        }
    }
    std::vector<TAppRate> Apps;
    // The map yields the names in sorted order, which is the order the stable sort below keeps for
    // equal rates.
    for (auto& [Name, App] : ByName) Apps.push_back(std::move(App));
    // Equal rates keep the names' order, so that the card does not flicker between them.
    std::stable_sort(Apps.begin(), Apps.end(),
                     [](const TAppRate& A, const TAppRate& B) { return A.InRate + A.OutRate > B.InRate + B.OutRate; });
    if (Apps.size() > Limit) Apps.resize(Limit);
    return Apps;
}

std::string BuildTrayCardHtml(int Kind, TAdapterListEx& List, TTallyraDB& DB, TProcessTrack& Processes,
                              platform::TDateTime Now)
{
    switch (Kind) {
    case 0:
        return RateCardHtml(Translate("Current transfer rate"), Rate(List.InHistory.Average()),
                            Rate(List.OutHistory.Average()));
    case 1: {
        // An unset start time, or a clock set back before the start, gives 0 seconds and not a
        // negative duration.
        const int64_t Seconds =
            List.StartTime > 0 && Now > List.StartTime ? platform::SecondsBetween(Now, List.StartTime) : 0;
        return TotalsCardHtml(
            {Translate("Current session"),
             GetFormatter().FormatDuration(static_cast<int32_t>(std::min<int64_t>(Seconds, INT32_MAX))),
             List.GetSessionTotals()});
    }
    case 2:
        return TotalsCardHtml(PeriodCard("Today", pkDay, List, DB, Now));
    case 3:
        return TotalsCardHtml(PeriodCard("This Week", pkWeek, List, DB, Now));
    case 4:
        return TotalsCardHtml(PeriodCard("This Month", pkMonth, List, DB, Now));
    case ApplicationsCard:
        return AppsCardHtml(Translate("Applications"), BusiestApplications(Processes, AppsOnCard));
    // An unknown kind, such as the -1 of TrayHoverCard, gives an empty string.
    default:
        return {};
    }
}

TTrayAction TrayClickAction(uint8_t TrayClick, uint8_t TrackMode)
{
    switch (TrayClick) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
        // Settings 0 to 4 are the card numbers themselves.
        return {TTrayCommand::Card, TrayClick};
    case 5:
        return {TTrayCommand::UsageReport};
    case 6:
        return {TTrayCommand::ToggleGraphs};
    case 7:
        return {TTrayCommand::Quota};
    case 8:
        return {TTrayCommand::Netstat};
    case 9:
        return {TTrayCommand::ConnectionMonitor};
    case 10:
        // The applications card needs application tracking; without it the click gets the same
        // default action as an unknown setting.
        return TrackMode == TrackApplications ? TTrayAction{TTrayCommand::Card, ApplicationsCard} : TTrayAction{};
    default:
        return {};
    }
}

int TrayHoverCard(uint8_t TrayHover, uint8_t TrackMode)
{
    // Hover settings lie one above the card numbers, as 0 means no card: 1 gives card 0, 5 gives
    // card 4, and 6 gives card 5 while applications are tracked.
    if (TrayHover >= 1 && TrayHover <= 5) return TrayHover - 1;
    if (TrayHover == 6 && TrackMode == TrackApplications) return ApplicationsCard;
    return -1;
}

// Hides separators that would lead, trail or double up. For separator, A, separator, separator,
// hidden B, separator, C, separator, LastItem is 7 and the menu shows A, one separator, C.
std::vector<bool> MenuEntriesShown(const std::vector<TMenuEntry>& Entries)
{
    std::vector<bool> Shown(Entries.size());
    bool ItemBefore = false; // an item shows since the last separator that shows
    size_t LastItem = 0; // one past the last item that shows
    for (size_t I = 0; I < Entries.size(); ++I)
        if (!Entries[I].Separator && Entries[I].Visible) LastItem = I + 1;
    for (size_t I = 0; I < Entries.size(); ++I) {
        if (!Entries[I].Separator) {
            Shown[I] = Entries[I].Visible;
            ItemBefore = ItemBefore || Shown[I];
            continue;
        }
        // Shows only with a visible item since the last shown separator and another still to come;
        // clearing ItemBefore then hides a separator that follows directly.
        Shown[I] = ItemBefore && I < LastItem;
        if (Shown[I]) ItemBefore = false;
    }
    return Shown;
}

std::vector<std::string> ShutdownArguments(uint8_t NotifyShutdown)
{
    // /s powers off, /r restarts, /h hibernates and /f forces running programs to close. Kinds 1
    // and 2 both hibernate.
    switch (NotifyShutdown) {
    case 0:
        return {"/s", "/f"};
    case 1:
    case 2:
        return {"/h", "/f"};
    case 3:
        return {"/r", "/f"};
    default:
        return {"/f"};
    }
}

bool ShutdownClosesProgram(uint8_t NotifyShutdown)
{
    // Power off and restart end the session, so the program closes itself; after hibernation it is
    // still running and carries on.
    return NotifyShutdown == 0 || NotifyShutdown == 3;
}

} // namespace tallyra
