#include "GUI.MainView.Tray.h"

namespace tallyra {

namespace {

constexpr int ApplicationsCard = 5;
constexpr uint8_t TrackApplications = 1;

} // namespace

TTrayAction TrayClickAction(uint8_t TrayClick, uint8_t TrackMode)
{
    switch (TrayClick) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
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
        return TrackMode == TrackApplications ? TTrayAction{TTrayCommand::Card, ApplicationsCard} : TTrayAction{};
    default:
        return {};
    }
}

int TrayHoverCard(uint8_t TrayHover, uint8_t TrackMode)
{
    if (TrayHover >= 1 && TrayHover <= 5) return TrayHover - 1;
    if (TrayHover == 6 && TrackMode == TrackApplications) return ApplicationsCard;
    return -1;
}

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
        Shown[I] = ItemBefore && I < LastItem;
        if (Shown[I]) ItemBefore = false;
    }
    return Shown;
}

std::vector<std::string> ShutdownArguments(uint8_t NotifyShutdown)
{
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
    return NotifyShutdown == 0 || NotifyShutdown == 3;
}

} // namespace tallyra
