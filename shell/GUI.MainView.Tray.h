#pragma once
// What a click on, or hovering over, the tray icon (or the taskbar widget) does by the settings,
// and the system command behind the shutdown notice.

#include "Rtl.DateTime.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tallyra {

class TAdapterListEx;
class TProcessTrack;
class TTallyraDB;
struct TAppRate;

enum class TTrayCommand : uint8_t { None, Card, UsageReport, ToggleGraphs, Quota, Netstat, ConnectionMonitor };

struct TTrayAction {
    TTrayCommand Command = TTrayCommand::None;
    int CardKind = -1; // 0 rate, 1 session, 2 today, 3 week, 4 month, 5 applications
};

TTrayAction TrayClickAction(uint8_t TrayClick, uint8_t TrackMode);
// The card that hovering shows; -1 for none.
int TrayHoverCard(uint8_t TrayHover, uint8_t TrackMode);

// The HTML of the tray pop-up's card of that kind (0 rate, 1 session, 2 today, 3 week, 4 month,
// 5 applications) at Now: the rates and session of the list, the periods' totals of the database
// plus what the list has not saved yet; "" for another kind.
std::string BuildTrayCardHtml(int Kind, TAdapterListEx& List, TTallyraDB& DB, TProcessTrack& Processes,
                              platform::TDateTime Now);
// The busiest applications by their current rates (received plus sent), busiest first, at most
// Limit: the processes of one description (their file name when it has none) count as one;
// excluded ones count not at all.
std::vector<TAppRate> BusiestApplications(TProcessTrack& Processes, size_t Limit);

// One entry of a menu level: a separator, or an item that shows or not.
struct TMenuEntry {
    bool Separator = false;
    bool Visible = true;
};
// Whether each entry shows: items as they are; a separator only between two items that show, and
// one separator for a run of them.
std::vector<bool> MenuEntriesShown(const std::vector<TMenuEntry>& Entries);

// Arguments of the "shutdown" program for the NotifyShutdown setting ("/f" always last).
std::vector<std::string> ShutdownArguments(uint8_t NotifyShutdown);
// Power off and restart end the program first, so that its data is saved.
bool ShutdownClosesProgram(uint8_t NotifyShutdown);

} // namespace tallyra
