// A stand-in for the shell's taskbar under Wine, which has none: a process whose "Shell_TrayWnd"
// holds a rebar ("ReBarWindow32") with a task-switch child and a notification area
// ("TrayNotifyWnd") where the widget looks for them, and optionally a secondary taskbar
// ("Shell_SecondaryTrayWnd"). A restart is a new process (the test kills the old one) that
// broadcasts "TaskbarCreated" once its windows stand, as a restarted shell does. The test drives
// it by messages to its taskbar window.
//
//   tallyra_fake_shell.exe --edge bottom|top|left|right --scale DPI --ready EVENT [--secondary]
//                          [--refuse] [--announce] [--theme light|dark]
// --scale sizes the taskbar as the shell does at that resolution; --refuse makes the rebar keep its
// size whatever anyone asks (a rebar that refuses); --ready names an event set once the windows
// stand (and again after every restart). The taskbar paints a start button, three task buttons and
// the notification area's icons and clock in the colours of --theme (dark unless told), so that
// a picture shows the widget among them, and it sets the theme's SystemUsesLightTheme to match.

#include "FakeShell.h"

#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace {

struct TShell {
    std::string Edge = "bottom";
    int Scale = 96;
    bool Secondary = false;
    bool Refuse = false;
    HANDLE Ready = nullptr;
    bool Announce = false;
    bool Light = false;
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

// ---- what the taskbar shows ------------------------------------------------------------------

COLORREF Back()
{
    return G.Light ? RGB(238, 238, 238) : RGB(32, 32, 32);
}
COLORREF Face()
{
    return G.Light ? RGB(252, 252, 252) : RGB(58, 58, 58);
}
COLORREF Ink()
{
    return G.Light ? RGB(26, 26, 26) : RGB(240, 240, 240);
}

void FillRound(HDC DC, const RECT& R, COLORREF Colour, int Corner)
{
    HBRUSH Brush = CreateSolidBrush(Colour);
    HPEN Pen = CreatePen(PS_SOLID, 1, Colour);
    const HGDIOBJ OldBrush = SelectObject(DC, Brush), OldPen = SelectObject(DC, Pen);
    RoundRect(DC, R.left, R.top, R.right, R.bottom, Corner, Corner);
    SelectObject(DC, OldBrush);
    SelectObject(DC, OldPen);
    DeleteObject(Pen);
    DeleteObject(Brush);
}

HFONT MakeFont(int Points)
{
    return CreateFontW(-MulDiv(Points, G.Scale, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, L"Tahoma");
}

// An application's icon on a button: a square of its colour with a lighter band.
void Icon(HDC DC, int CX, int CY, int Size, COLORREF Colour)
{
    const RECT R{CX - Size / 2, CY - Size / 2, CX - Size / 2 + Size, CY - Size / 2 + Size};
    FillRound(DC, R, Colour, Px(4));
    const RECT Band{R.left + Size / 5, R.top + Size / 5, R.right - Size / 5, R.top + Size * 2 / 5};
    FillRound(DC, Band, RGB(255, 255, 255), Px(2));
}

// A paint of Window: its client area in the taskbar's colour, then Draw with the taskbar's font
// and text colour.
void Paint(HWND Window, const std::function<void(HDC DC, const RECT& R)>& Draw)
{
    PAINTSTRUCT PS;
    HDC DC = BeginPaint(Window, &PS);
    RECT R{};
    GetClientRect(Window, &R);
    HBRUSH Brush = CreateSolidBrush(Back());
    FillRect(DC, &R, Brush);
    DeleteObject(Brush);
    HFONT Font = MakeFont(9);
    const HGDIOBJ OldFont = SelectObject(DC, Font);
    SetBkMode(DC, TRANSPARENT);
    SetTextColor(DC, Ink());
    Draw(DC, R);
    SelectObject(DC, OldFont);
    DeleteObject(Font);
    EndPaint(Window, &PS);
}

// The start button's space at the taskbar's near end.
void PaintTaskbar(HDC DC, const RECT& R)
{
    const int Start = Px(fakeshell::StartButton);
    const int CX = IsVertical() ? R.right / 2 : Start / 2, CY = IsVertical() ? Start / 2 : R.bottom / 2;
    const int Size = Px(22);
    const RECT Button{CX - Size / 2, CY - Size / 2, CX - Size / 2 + Size, CY - Size / 2 + Size};
    FillRound(DC, Button, RGB(0, 120, 212), Px(6));
}

// Three running programs: an icon and a title across a horizontal taskbar, the icon alone on a
// side one.
void PaintTasks(HDC DC, const RECT& R)
{
    static const struct {
        const wchar_t* Title;
        COLORREF Colour;
    } Tasks[] = {
        {L"Documents", RGB(230, 160, 30)}, {L"Mail - Inbox", RGB(30, 110, 200)}, {L"Notes", RGB(110, 170, 60)}};
    const int Gap = Px(4);
    for (int I = 0; I < 3; ++I) {
        RECT B;
        if (IsVertical())
            B = {Gap, Gap + I * Px(44), R.right - Gap, Gap + I * Px(44) + Px(40)};
        else
            B = {Gap + I * Px(164), Gap, Gap + I * Px(164) + Px(160), R.bottom - Gap};
        if (I == 0) FillRound(DC, B, Face(), Px(6));
        const int IconSize = Px(20);
        if (IsVertical()) {
            Icon(DC, (B.left + B.right) / 2, (B.top + B.bottom) / 2, IconSize, Tasks[I].Colour);
            continue;
        }
        Icon(DC, B.left + Px(18), (B.top + B.bottom) / 2, IconSize, Tasks[I].Colour);
        RECT Title{B.left + Px(34), B.top, B.right - Px(6), B.bottom};
        DrawTextW(DC, Tasks[I].Title, -1, &Title, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
        // The focused program's mark under its button.
        if (I == 0) {
            const RECT Mark{B.left + Px(60), B.bottom - Px(3), B.right - Px(60), B.bottom - Px(1)};
            FillRound(DC, Mark, RGB(0, 120, 212), Px(2));
        }
    }
}

// The notification area: three status icons and the clock at the far end.
void PaintTray(HDC DC, const RECT& R)
{
    const COLORREF Icons[] = {RGB(140, 140, 140), RGB(0, 150, 136), RGB(200, 70, 70)};
    const int Size = Px(14), Step = Px(24);
    RECT Clock;
    if (IsVertical()) {
        for (int I = 0; I < 3; ++I) Icon(DC, R.right / 2 - Step + I * Step, Px(20), Size, Icons[I]);
        Clock = {0, Px(40), R.right, R.bottom};
    } else {
        for (int I = 0; I < 3; ++I) Icon(DC, Px(20) + I * Step, R.bottom / 2, Size, Icons[I]);
        Clock = {Px(20) + 3 * Step, 0, R.right - Px(6), R.bottom};
    }
    // Two lines, centred in the rest: drawn line by line (a multi-line box does not centre across).
    // A side taskbar is too narrow for the year.
    const wchar_t* Lines[] = {L"09:41", IsVertical() ? L"19/12" : L"19/12/2026"};
    TEXTMETRICW TM{};
    GetTextMetricsW(DC, &TM);
    const int Top = (Clock.top + Clock.bottom) / 2 - TM.tmHeight;
    for (int I = 0; I < 2; ++I) {
        RECT Line{Clock.left, Top + I * TM.tmHeight, Clock.right, Top + (I + 1) * TM.tmHeight};
        DrawTextW(DC, Lines[I], -1, &Line, DT_CENTER | DT_SINGLELINE | DT_NOCLIP);
    }
}

LRESULT CALLBACK PaintedProc(HWND Window, UINT Message, WPARAM wParam, LPARAM lParam)
{
    if (Message == WM_ERASEBKGND) return 1;
    if (Message == WM_PAINT) {
        wchar_t Class[32] = {};
        GetClassNameW(Window, Class, 32);
        Paint(Window, std::wcscmp(Class, L"TrayNotifyWnd") == 0    ? PaintTray
                      : std::wcscmp(Class, L"MSTaskSwWClass") == 0 ? PaintTasks
                                                                   : PaintTaskbar);
        return 0;
    }
    return DefWindowProcW(Window, Message, wParam, lParam);
}

LRESULT CALLBACK RebarKeepsItsSize(HWND Window, UINT Message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR)
{
    if (Message == WM_WINDOWPOSCHANGING && lParam) reinterpret_cast<WINDOWPOS*>(lParam)->flags |= SWP_NOSIZE;
    return DefSubclassProc(Window, Message, wParam, lParam);
}

void Build();
void Layout();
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
    case fakeshell::WM_FAKESHELL_MOVE: {
        // As the user drags the taskbar to another edge: the same windows, moved.
        static const char* const Edges[] = {"bottom", "top", "left", "right"};
        if (wParam >= 4) return 0;
        G.Edge = Edges[wParam];
        Layout();
        // Windows tells the event hooks of a window's move itself; Wine 8 does not.
        NotifyWinEvent(EVENT_OBJECT_LOCATIONCHANGE, G.Taskbar, OBJID_WINDOW, CHILDID_SELF);
        return 1;
    }
    default:
        return PaintedProc(Window, Message, wParam, lParam);
    }
}

void RegisterClasses()
{
    INITCOMMONCONTROLSEX Init{sizeof(Init), ICC_COOL_CLASSES};
    InitCommonControlsEx(&Init);
    for (const wchar_t* Name : {L"Shell_TrayWnd", L"Shell_SecondaryTrayWnd", L"TrayNotifyWnd", L"MSTaskSwWClass"}) {
        WNDCLASSW C{};
        C.lpfnWndProc = std::wcscmp(Name, L"Shell_TrayWnd") == 0 ? TaskbarProc : PaintedProc;
        C.hInstance = GetModuleHandleW(nullptr);
        C.lpszClassName = Name;
        RegisterClassW(&C);
    }
}

// The taskbar's windows where the edge puts them: the rebar from the start button up to the tray,
// the task buttons over the whole rebar, the tray at the far end.
void Layout()
{
    const RECT R = TaskbarRect();
    const int W = R.right - R.left, H = R.bottom - R.top;
    SetWindowPos(G.Taskbar, nullptr, R.left, R.top, W, H, SWP_NOZORDER | SWP_NOACTIVATE);
    const int Start = Px(fakeshell::StartButton), Tray = Px(fakeshell::TrayLength);
    // The tray stands 2 pixels off the rebar across the taskbar, as the shell's does.
    const int Inset = Px(2);
    const LONG_PTR Style = GetWindowLongPtrW(G.Rebar, GWL_STYLE);
    SetWindowLongPtrW(G.Rebar, GWL_STYLE, IsVertical() ? Style | CCS_VERT : Style & ~LONG_PTR(CCS_VERT));
    const UINT Flags = SWP_NOZORDER | SWP_NOACTIVATE;
    if (IsVertical()) {
        SetWindowPos(G.Rebar, nullptr, 0, Start, W, H - Start - Tray, Flags);
        SetWindowPos(G.Tray, nullptr, Inset, H - Tray, W - Inset, Tray, Flags);
    } else {
        SetWindowPos(G.Rebar, nullptr, Start, 0, W - Start - Tray, H, Flags);
        SetWindowPos(G.Tray, nullptr, W - Tray, Inset, Tray, H - Inset, Flags);
    }
    RECT Bar{};
    GetClientRect(G.Rebar, &Bar);
    SetWindowPos(G.Tasks, nullptr, 0, 0, Bar.right, Bar.bottom, Flags);
    RedrawWindow(G.Taskbar, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void Build()
{
    G.Taskbar = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, L"Shell_TrayWnd", L"", WS_POPUP | WS_CLIPCHILDREN, 0,
                                0, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    G.Rebar = CreateWindowExW(0, L"ReBarWindow32", L"",
                              WS_CHILD | WS_VISIBLE | CCS_NORESIZE | CCS_NOPARENTALIGN | CCS_NODIVIDER, 0, 0, 0, 0,
                              G.Taskbar, nullptr, nullptr, nullptr);
    G.Tray = CreateWindowExW(0, L"TrayNotifyWnd", L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, G.Taskbar, nullptr, nullptr,
                             nullptr);
    G.Tasks = CreateWindowExW(0, L"MSTaskSwWClass", L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, G.Rebar, nullptr, nullptr,
                              nullptr);
    if (!G.Taskbar || !G.Rebar || !G.Tray) return;
    Layout();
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
        else if (A == "--theme" && HasValue)
            G.Light = std::string(argv[++I]) == "light";
    }
    // The theme's value that the shell follows and programs read to know the taskbar's colour.
    const DWORD Light = G.Light ? 1 : 0;
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                    L"SystemUsesLightTheme", REG_DWORD, &Light, sizeof Light);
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
