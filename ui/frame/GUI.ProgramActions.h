#pragma once
// What a window reaches above itself: the program's actions, which the shell registers at start
// and windows run by name, so that no window includes the shell. Running an action nobody
// registered is an error, never a quiet nothing.

#include "Rtl.Exception.h"

#include <cstdint>
#include <functional>

namespace platform {
class TComponent;
}

namespace tallyra {

class EProgramAction : public platform::Exception {
public:
    using Exception::Exception;
};

enum class TProgramAction : uint8_t {
    UsageReport, // open the usage statistics window
    Quota, // open the quota window
    Settings, // open the settings window, after the password check
    SpeedTest, // open the speed-test window
    ConnectionMonitor, // open the connection monitor window
    NetStat, // open the connections window
    About, // show the about box
    ToggleGraphs, // show every active source's graph, or close them all
    ApplySettings, // apply the saved settings to the running program
    BuildGraphMenu, // list the monitored sources in the graph menu again (after they changed)
    CheckUpdates, // check for a new version now
    Help, // open the online manual
    Exit, // end the program after the password check
    QuitNow, // end the program without asking
};

void RegisterProgramAction(TProgramAction Action, std::function<void()> Handler);
bool IsProgramActionRegistered(TProgramAction Action);
// EProgramAction when none is registered; the handler's own exceptions pass through.
void RunProgramAction(TProgramAction Action);
const char* ProgramActionName(TProgramAction Action);
// Windows half: runs the action from the message loop, after the window asking has closed (a
// notice's button); the call belongs to no window, so the asker's end does not remove it.
void QueueProgramAction(TProgramAction Action);

// An option of the settings window to show: its page selected and the option marked or focused.
enum class TSettingsOption : uint8_t {
    AppMonitoring, // the choice to monitor applications
    PeerSync, // the synchronisation with other computers
    GraphHotKey, // the hot key that shows the graph
    UsageHotKey, // the hot key that opens the usage statistics
    Email, // the e-mail recipient of notifications
};
// The settings window registers it; it opens the window (password check included) and shows the
// option there. EProgramAction when none is registered.
void RegisterSettingsOptionHandler(std::function<void(TSettingsOption Option)> Handler);
void ShowSettingsOption(TSettingsOption Option);
inline void ShowOption(bool PeerSync)
{
    ShowSettingsOption(PeerSync ? TSettingsOption::PeerSync : TSettingsOption::AppMonitoring);
}
inline void ShowHotKeyOption(bool Usage)
{
    ShowSettingsOption(Usage ? TSettingsOption::UsageHotKey : TSettingsOption::GraphHotKey);
}
inline void ShowEmailOption()
{
    ShowSettingsOption(TSettingsOption::Email);
}

// The notice that another program holds one of the program's hot keys (Second: the usage
// statistics key, else the graph key), registered by the notices. EProgramAction when none is.
void RegisterHotKeyInUseNotice(std::function<void(uint16_t ShortCut, bool Second)> Notice);
void ShowHotKeyInUseNotice(uint16_t ShortCut, bool Second);

// The sources dialog that the settings window opens (modal, owned by the window asking; true when
// it was closed with OK), registered by its unit. EProgramAction when none is.
void RegisterAdaptersDialogHandler(std::function<bool(platform::TComponent* Owner)> Dialog);
bool RunAdaptersDialog(platform::TComponent* Owner);

// The settings password prompt, registered by its unit: it returns when the password was given
// and raises EAbort when the entry was cancelled or wrong. Without a password set it is not
// asked; with one and no prompt registered the guarded operation is refused (EAbort) as a wrong
// entry would be.
void RegisterPasswordCheck(std::function<void()> Check);
void RunPasswordCheck();
// The same as a Boolean: false where RunPasswordCheck raises EAbort.
bool PasswordAccepted();

// Removes every action, the settings option handler, the notice, the sources dialog and the
// password check (tests).
void ClearProgramActions();

} // namespace tallyra
