#pragma once
// Inside the program (the tour's hook): the captions of a window's shown controls that do not fit
// the room their control gives them, one a line ("label \"Text\" (93 px wide in 80)"), empty when
// all fit.

#include <windows.h>

#include <string>

namespace tour {

std::string CutCaptions(HWND Window);

} // namespace tour
