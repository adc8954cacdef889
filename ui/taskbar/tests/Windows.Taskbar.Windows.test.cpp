/*
 * Creates real top-level windows and checks which of them a TMultimonTray read lists, and with
 * what bounds, primary flag and monitor name. MakeWindow supplies the windows, and Find picks them
 * out by handle, so the taskbars of a running shell may be in the list too without disturbing the
 * checks. The windows exist before the tray is read and are destroyed after EndRead.
 */
#include "Windows.Taskbar.h"

#include <windows.h>

#include <gtest/gtest.h>

using namespace tallyra;

namespace {

HWND MakeWindow(const wchar_t* Class, int Top)
{
    WNDCLASSEXW WC{};
    WC.cbSize = sizeof(WC);
    WC.lpfnWndProc = DefWindowProcW;
    WC.hInstance = GetModuleHandleW(nullptr);
    WC.lpszClassName = Class;
    RegisterClassExW(&WC);
    return CreateWindowExW(WS_EX_TOOLWINDOW, Class, L"", WS_POPUP, 0, Top, 320, 30, nullptr, nullptr, WC.hInstance,
                           nullptr);
}

const TTaskbarLayoutItem* Find(TMultimonTray& Tray, HWND Window)
{
    for (int i = 0; i < Tray.Count(); ++i)
        if (Tray.Items(i)->Handle == Window) return Tray.Items(i);
    return nullptr;
}

// Windows of the shell's classes (a shell of our own, as the system's taskbars look to us).
TEST(SystemTaskbars, TheShellClassesOnAMonitorAreTaken)
{
    const HWND Primary = MakeWindow(L"Shell_TrayWnd", 40);
    const HWND Secondary = MakeWindow(L"Shell_SecondaryTrayWnd", 80);
    // One letter longer than the primary class, so a match on the prefix alone would list it and
    // fail the test.
    const HWND Other = MakeWindow(L"Shell_TrayWndX", 120);
    ASSERT_TRUE(Primary && Secondary && Other);
    TMultimonTray Tray;
    Tray.BeginRead();
    const TTaskbarLayoutItem* P = Find(Tray, Primary);
    const TTaskbarLayoutItem* S = Find(Tray, Secondary);
    ASSERT_NE(nullptr, P);
    ASSERT_NE(nullptr, S);
    EXPECT_EQ(nullptr, Find(Tray, Other));
    EXPECT_TRUE(P->IsPrimary);
    EXPECT_FALSE(S->IsPrimary);
    EXPECT_EQ(40, P->Top);
    // Top 40 plus the height of 30 that MakeWindow gives.
    EXPECT_EQ(70, P->Bottom);
    EXPECT_EQ(320, P->Right);
    MONITORINFOEXW Info{};
    Info.cbSize = sizeof(Info);
    GetMonitorInfoW(MonitorFromWindow(Primary, MONITOR_DEFAULTTOPRIMARY), &Info);
    char Device[64] = {};
    WideCharToMultiByte(CP_UTF8, 0, Info.szDevice, -1, Device, sizeof(Device), nullptr, nullptr);
    EXPECT_EQ(Device, P->MonitorName);
    EXPECT_NE(nullptr, Tray.FindByMonitor(Device));
    Tray.EndRead();
    DestroyWindow(Primary);
    DestroyWindow(Secondary);
    DestroyWindow(Other);
}

} // namespace
