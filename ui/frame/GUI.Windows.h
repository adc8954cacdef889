#pragma once
// What the shell reaches of the windows beyond the one-of-a-kind ones (GUI.Singletons.h): the
// first-start dialog and the tray icon's pop-up, registered at start-up. A step whose window is
// missing takes its documented default instead (the welcome dialog's default answer).

#include <functional>
#include <string>

namespace tallyra {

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

// Removes every registration (tests).
void ClearShellRegistrations();

} // namespace tallyra
