#pragma once
// What the shell includes of the speed-test window, the about box and the welcome dialog: their
// registrations and the first-start dialog, without the windows' headers. Windows only.

#include <functional>

namespace tallyra {

// The speed-test window under the tray menu's entry.
void RegisterSpeedTestWindow();
// The about action.
void RegisterAboutBox();
// The welcome dialog, shown modeless, its applications item offered when the driver answers;
// Closed gets the chosen mode when it closes.
void OpenWelcomeDialog(std::function<void(int Mode)> Closed);

} // namespace tallyra
