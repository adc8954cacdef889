#pragma once
// The windows of the program's later layers as the shell reaches them: each registers a factory
// at start-up. The tray menu shows an entry only when its window is registered, and a step whose
// window is missing takes its documented default instead (the welcome dialog's default answer).

#include <functional>
#include <string>

namespace platform {
class TComponent;
class TCustomForm;
}

namespace tallyra {

enum class TShellWindow { SpeedTest, UsageReport, Quota, Settings, ConnectionMonitor, NetStat, About };
constexpr int ShellWindowCount = 7;

// Creates the window owned by Owner (not shown yet).
using TShellWindowFactory = std::function<platform::TCustomForm*(platform::TComponent* Owner)>;
void RegisterShellWindow(TShellWindow Window, TShellWindowFactory Factory);
const TShellWindowFactory& ShellWindowFactory(TShellWindow Window);
bool IsShellWindowRegistered(TShellWindow Window);

// The first-start dialog: shown without waiting; Closed gets the chosen monitoring mode (0 network
// adapters, 1 applications, -1 no choice) when the dialog closes.
using TWelcomeFactory = std::function<void(std::function<void(int Mode)> Closed)>;
void RegisterWelcomeDialog(TWelcomeFactory Factory);
const TWelcomeFactory& WelcomeDialog();

// The summary card pop-up of the tray icon: Show (card kind, its HTML on demand), Close, IsShown.
struct TTrayPopupHandlers {
    std::function<void(int Kind, std::function<std::string(int Kind)> GetContent)> Show;
    std::function<void()> Close;
    std::function<bool()> IsShown;
};
void RegisterTrayPopup(TTrayPopupHandlers Handlers);
const TTrayPopupHandlers& TrayPopup();

// The settings password prompt: returns false when the entry was cancelled or wrong.
using TPasswordCheck = std::function<bool()>;
void RegisterPasswordCheck(TPasswordCheck Check);
// True without a password; with one, the registered prompt decides, and without a prompt the
// protected operation is refused, as a wrong entry would be.
bool PasswordAccepted();

// Removes every registration (tests).
void ClearShellRegistrations();

} // namespace tallyra
