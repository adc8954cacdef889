#pragma once
// What the fake shell and the tests driving it agree on: its control messages (sent to its
// "Shell_TrayWnd") and the sizes of its taskbar at 96 dpi.

#include <windows.h>

namespace fakeshell {

enum : UINT {
    // Grows the rebar over the whole room up to the tray, as the shell does when its buttons
    // change; answers the rebar's length along the taskbar afterwards.
    WM_FAKESHELL_GROW = WM_APP + 40,
    // Whether tallyra.dll is mapped into the shell's process.
    WM_FAKESHELL_HOOKED,
    WM_FAKESHELL_QUIT,
    // Moves the taskbar to edge wParam (0 bottom, 1 top, 2 left, 3 right), as a user's drag does.
    WM_FAKESHELL_MOVE,
};

constexpr int HorizontalThickness = 40;
constexpr int VerticalThickness = 62;
constexpr int StartButton = 48;
constexpr int TrayLength = 200;

} // namespace fakeshell
