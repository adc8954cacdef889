#pragma once
// Small Win32 helpers shared by the Windows units of the component layer (includes windows.h;
// include only from *.Windows.cpp).

#include "Os.Win32Handle.h"
// The canvas has a TextOut of its own (see Forms.Graphics.h).
#ifdef TextOut
#undef TextOut
#endif

#include <string>
#include <string_view>

#include "Rtl.Exception.h"

namespace platform::win32 {

std::wstring Wide(std::string_view Utf8);
std::string Narrow(std::wstring_view Text);

// The instance of the program's module (resources, window classes).
HINSTANCE ModuleInstance();

// The system's DPI-aware calls are looked up at run time: older systems (and Wine versions)
// lack some of them.
UINT DpiForWindow(HWND Window);
UINT DpiForSystem();
UINT DpiForMonitor(HMONITOR Monitor);
bool AdjustWindowRectForDpi(RECT& Rect, DWORD Style, DWORD ExStyle, UINT Dpi, bool HasMenu = false);
int SystemMetricsForDpi(int Index, UINT Dpi);
// The message font (the default user-interface font) at Dpi.
LOGFONTW MessageFont(UINT Dpi);
// Puts Child (Width wide, as high as the edit's client area) at the right end of Edit and keeps
// the edit's text clear of it.
void PlaceAtRightEnd(HWND Edit, HWND Child, int Width);

} // namespace platform::win32
