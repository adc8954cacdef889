#pragma once
// What start-up includes of the tray pop-up (its form's header brings the engine's style headers,
// which clash with the SVG renderer's that start-up includes too).

#include "GUI.Windows.h"

namespace tallyra {

// What the main view's tray pop-up does (start-up registers it, GUI.Windows.h).
TTrayPopupHandlers TrayClickPopupHandlers();

} // namespace tallyra
