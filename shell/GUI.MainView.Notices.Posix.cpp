#include "GUI.MainView.Notices.h"

namespace tallyra {

// The host build has no shutdown of its own to run.
TCommandOutcome RunSystemCommand(const std::string& Program, const std::vector<std::string>&)
{
    TCommandOutcome Outcome;
    Outcome.Error = Program + ": not available on this system";
    return Outcome;
}

bool SystemNoticesMustWait()
{
    return false;
}

} // namespace tallyra
