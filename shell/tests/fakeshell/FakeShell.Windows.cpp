// A stand-in for the shell's taskbar under Wine, which has none: a process whose "Shell_TrayWnd"
// holds a rebar ("ReBarWindow32") with a task-switch child and a notification area
// ("TrayNotifyWnd") where the widget looks for them, and optionally a secondary taskbar
// ("Shell_SecondaryTrayWnd"). A restart is a new process (the test kills the old one) that
// broadcasts "TaskbarCreated" once its windows stand, as a restarted shell does. The test drives
// it by messages to its taskbar window.
//
//   tallyra_fake_shell.exe --edge bottom|top|left|right --scale DPI --ready EVENT [--secondary]
//                          [--refuse] [--announce]
// --scale sizes the taskbar as the shell does at that resolution; --refuse makes the rebar keep its
// size whatever anyone asks (a rebar that refuses); --ready names an event set once the windows
// stand (and again after every restart).

#include "FakeShell.h"

#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct TShell {
    std::string Edge = "bottom";
    int Scale = 96;
    bool Secondary = false;
    bool Refuse = false;
    HANDLE Ready = nullptr;
    bool Announce = false;
    HWND Taskbar = nullptr, Rebar = nullptr, Tasks = nullptr, Tray = nullptr, Other = nullptr;
} G;

int Px(int Value)
{
    return MulDiv(Value, G.Scale, 96);
}

bool IsVertical()
{
    return G.Edge == "left" || G.Edge == "right";
}

// The taskbar's rectangle on the screen, and its parts in its client area: the start button, the
// rebar up to the tray, the tray at the far end.
RECT TaskbarRect()
{
    const int W = GetSystemMetrics(SM_CXSCREEN), H = GetSystemMetrics(SM_CYSCREEN);
    const int Thick = IsVertical() ? Px(fakeshell::VerticalThickness) : Px(fakeshell::HorizontalThickness);
    if (G.Edge == "top") return {0, 0, W, Thick};
    if (G.Edge == "left") return {0, 0, Thick, H};
    if (G.Edge == "right") return {W - Thick, 0, W, H};
    return {0, H - Thick, W, H};
}

LRESULT CALLBACK RebarKeepsItsSize(HWND Window, UINT Message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR)
{
    if (Message == WM_WINDOWPOSCHANGING && lParam) reinterpret_cast<WINDOWPOS*>(lParam)->flags |= SWP_NOSIZE;
    return DefSubclassProc(Window, Message, wParam, lParam);
}

void Build();
void Tear();

// The rebar as the shell sizes it when its buttons change: up to the tray, over any widget.
LRESULT GrowRebar()
{
    RECT Bar{}, Tray{};
    GetClientRect(G.Taskbar, &Bar);
    GetWindowRect(G.Tray, &Tray);
    MapWindowPoints(nullptr, G.Taskbar, reinterpret_cast<POINT*>(&Tray), 2);
    const int Start = Px(fakeshell::StartButton);
    const int Cx = IsVertical() ? Bar.right : Tray.left - Start;
    const int Cy = IsVertical() ? Tray.top - Start : Bar.bottom;
    SetWindowPos(G.Rebar, nullptr, 0, 0, Cx, Cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT R{};
    GetWindowRect(G.Rebar, &R);
    return IsVertical() ? R.bottom - R.top : R.right - R.left;
}

LRESULT CALLBACK TaskbarProc(HWND Window, UINT Message, WPARAM wParam, LPARAM lParam)
{
    switch (Message) {
    case fakeshell::WM_FAKESHELL_GROW:
        return GrowRebar();
    case fakeshell::WM_FAKESHELL_HOOKED: {
        // A shell hook runs (and its library is mapped here) when this thread has a shell event:
        // a top-level window made and shown, as the shell sees them all the time.
        const HWND Other = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        if (Other) {
            ShowWindow(Other, SW_SHOWNOACTIVATE);
            DestroyWindow(Other);
        }
        MSG M;
        while (PeekMessageW(&M, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&M);
            DispatchMessageW(&M);
        }
        return GetModuleHandleA("tallyra.dll") != nullptr ? 1 : 0;
    }
    case fakeshell::WM_FAKESHELL_QUIT:
        PostQuitMessage(0);
        return 1;
    default:
        return DefWindowProcW(Window, Message, wParam, lParam);
    }
}

void RegisterClasses()
{
    INITCOMMONCONTROLSEX Init{sizeof(Init), ICC_COOL_CLASSES};
    InitCommonControlsEx(&Init);
    for (const wchar_t* Name : {L"Shell_TrayWnd", L"Shell_SecondaryTrayWnd", L"TrayNotifyWnd", L"MSTaskSwWClass"}) {
        WNDCLASSW C{};
        C.lpfnWndProc = std::wcscmp(Name, L"Shell_TrayWnd") == 0 ? TaskbarProc : DefWindowProcW;
        C.hInstance = GetModuleHandleW(nullptr);
        C.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNSHADOW + 1);
        C.lpszClassName = Name;
        RegisterClassW(&C);
    }
}

void Build()
{
    const RECT R = TaskbarRect();
    const int W = R.right - R.left, H = R.bottom - R.top;
    G.Taskbar = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, L"Shell_TrayWnd", L"", WS_POPUP | WS_CLIPCHILDREN,
                                R.left, R.top, W, H, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    const int Start = Px(fakeshell::StartButton), Tray = Px(fakeshell::TrayLength);
    // The tray stands 2 pixels off the rebar across the taskbar, as the shell's does.
    const int Inset = Px(2);
    if (IsVertical()) {
        G.Rebar = CreateWindowExW(0, L"ReBarWindow32", L"",
                                  WS_CHILD | WS_VISIBLE | CCS_NORESIZE | CCS_NOPARENTALIGN | CCS_NODIVIDER | CCS_VERT,
                                  0, Start, W, H - Start - Tray, G.Taskbar, nullptr, nullptr, nullptr);
        G.Tray = CreateWindowExW(0, L"TrayNotifyWnd", L"", WS_CHILD | WS_VISIBLE, Inset, H - Tray, W - Inset, Tray,
                                 G.Taskbar, nullptr, nullptr, nullptr);
    } else {
        G.Rebar = CreateWindowExW(0, L"ReBarWindow32", L"",
                                  WS_CHILD | WS_VISIBLE | CCS_NORESIZE | CCS_NOPARENTALIGN | CCS_NODIVIDER, Start, 0,
                                  W - Start - Tray, H, G.Taskbar, nullptr, nullptr, nullptr);
        G.Tray = CreateWindowExW(0, L"TrayNotifyWnd", L"", WS_CHILD | WS_VISIBLE, W - Tray, Inset, Tray, H - Inset,
                                 G.Taskbar, nullptr, nullptr, nullptr);
    }
    RECT Bar{};
    GetClientRect(G.Rebar, &Bar);
    G.Tasks = CreateWindowExW(0, L"MSTaskSwWClass", L"", WS_CHILD | WS_VISIBLE, 0, 0, Bar.right, Bar.bottom, G.Rebar,
                              nullptr, nullptr, nullptr);
    if (G.Refuse) SetWindowSubclass(G.Rebar, RebarKeepsItsSize, 1, 0);
    ShowWindow(G.Taskbar, SW_SHOWNOACTIVATE);
    if (G.Secondary) {
        // One monitor only under the virtual display: the second taskbar lies at the other edge.
        const int SW = GetSystemMetrics(SM_CXSCREEN), SH = GetSystemMetrics(SM_CYSCREEN);
        const int Thick = Px(fakeshell::HorizontalThickness);
        const bool Top = G.Edge != "top";
        G.Other = CreateWindowExW(WS_EX_TOOLWINDOW, L"Shell_SecondaryTrayWnd", L"", WS_POPUP, 0, Top ? 0 : SH - Thick,
                                  SW, Thick, nullptr, nullptr, nullptr, nullptr);
        ShowWindow(G.Other, SW_SHOWNOACTIVATE);
    }
}

void Tear()
{
    if (G.Other) DestroyWindow(G.Other);
    if (G.Taskbar) DestroyWindow(G.Taskbar);
    G.Other = G.Taskbar = G.Rebar = G.Tasks = G.Tray = nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    for (int I = 1; I < argc; ++I) {
        const std::string A = argv[I];
        const bool HasValue = I + 1 < argc;
        if (A == "--edge" && HasValue)
            G.Edge = argv[++I];
        else if (A == "--scale" && HasValue)
            G.Scale = std::atoi(argv[++I]);
        else if (A == "--ready" && HasValue)
            G.Ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[++I]);
        else if (A == "--secondary")
            G.Secondary = true;
        else if (A == "--refuse")
            G.Refuse = true;
        else if (A == "--announce")
            G.Announce = true;
    }
    RegisterClasses();
    Build();
    if (!G.Taskbar || !G.Rebar || !G.Tray) {
        std::fprintf(stderr, "fake shell: the taskbar's windows could not be made (%lu)\n", GetLastError());
        return 2;
    }
    if (G.Announce) PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    if (G.Ready) SetEvent(G.Ready);
    MSG M;
    while (GetMessageW(&M, nullptr, 0, 0) > 0) {
        TranslateMessage(&M);
        DispatchMessageW(&M);
    }
    Tear();
    return 0;
}
