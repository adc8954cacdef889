/*
 * Finds the taskbars by walking the top-level windows: EnumWindows calls the callback for one
 * window after another before it returns, and the callback appends an item for a taskbar it
 * accepts, through the list pointer passed as LPARAM.
 */
#include "Windows.Taskbar.h"

#include "Rtl.Unicode.h"

#include <windows.h>

#include <cstring>

namespace tallyra {

namespace {

BOOL CALLBACK EnumTaskbarProc(HWND Window, LPARAM Param)
{
    auto& Items = *reinterpret_cast<TTaskbarItems*>(Param);
    char Class[256] = {};
    // TRUE for a skipped window keeps the enumeration going; FALSE would end it and lose the
    // taskbars still to come.
    if (GetClassNameA(Window, Class, sizeof(Class)) <= 0) return TRUE;
    const bool Primary = std::strcmp(Class, "Shell_TrayWnd") == 0;
    if (!Primary && std::strcmp(Class, "Shell_SecondaryTrayWnd") != 0) return TRUE;
    const HMONITOR Monitor = MonitorFromWindow(Window, MONITOR_DEFAULTTONULL);
    if (!Monitor) return TRUE;
    MONITORINFOEXW Info{};
    // GetMonitorInfoW tells by cbSize that the extended structure, the one with szDevice, is
    // wanted.
    Info.cbSize = sizeof(Info);
    RECT Rect{};
    if (!GetMonitorInfoW(Monitor, &Info) || !GetWindowRect(Window, &Rect)) return TRUE;
    auto Item = std::make_unique<TTaskbarLayoutItem>();
    Item->IsPrimary = Primary;
    Item->MonitorName = platform::WideToUtf8Lossy(Info.szDevice);
    Item->Handle = Window;
    Item->Left = Rect.left;
    Item->Top = Rect.top;
    Item->Right = Rect.right;
    Item->Bottom = Rect.bottom;
    Items.push_back(std::move(Item));
    return TRUE;
}

static_assert(sizeof(MONITORINFOEXW) == 104, "the extended monitor information");

} // namespace

void EnumerateSystemTaskbars(TTaskbarItems& Items)
{
    EnumWindows(&EnumTaskbarProc, reinterpret_cast<LPARAM>(&Items));
}

} // namespace tallyra
