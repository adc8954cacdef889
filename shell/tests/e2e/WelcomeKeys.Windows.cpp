// Answers tallyra.exe's welcome dialog from outside, as a user at the keyboard would: waits for
// the dialog (a shown window titled "Tallyra" holding the monitoring choice), brings it to the
// front and gives its focused control the keys ("down", "up", "enter", "escape", "space"), one
// after another.
//   tallyra_welcome_keys.exe KEY...     exit 0 once typed (and, after "enter" or "escape", the
//                                       dialog closed), 1 when no dialog showed within 60 s or it
//                                       stayed open

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

bool HasChoice(HWND Window)
{
    bool Found = false;
    EnumChildWindows(
        Window,
        [](HWND C, LPARAM L) -> BOOL {
            wchar_t Text[128] = {};
            GetWindowTextW(C, Text, 128);
            if (wcsncmp(Text, L"Monitor a network adapter", 25) != 0) return TRUE;
            *reinterpret_cast<bool*>(L) = true;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&Found));
    return Found;
}

HWND FindWelcome()
{
    HWND Found = nullptr;
    EnumWindows(
        [](HWND W, LPARAM L) -> BOOL {
            wchar_t Title[64] = {};
            GetWindowTextW(W, Title, 64);
            if (!IsWindowVisible(W) || wcscmp(Title, L"Tallyra") != 0 || !HasChoice(W)) return TRUE;
            *reinterpret_cast<HWND*>(L) = W;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&Found));
    return Found;
}

WORD KeyOf(const wchar_t* Name)
{
    if (!wcscmp(Name, L"down")) return VK_DOWN;
    if (!wcscmp(Name, L"up")) return VK_UP;
    if (!wcscmp(Name, L"enter")) return VK_RETURN;
    if (!wcscmp(Name, L"escape")) return VK_ESCAPE;
    if (!wcscmp(Name, L"space")) return VK_SPACE;
    return 0;
}

} // namespace

int wmain(int Argc, wchar_t** Argv)
{
    HWND Dialog = nullptr;
    for (int I = 0; I < 600 && !Dialog; ++I) {
        Dialog = FindWelcome();
        if (!Dialog) Sleep(100);
    }
    if (!Dialog) {
        std::fprintf(stderr, "no welcome dialog within 60 s\n");
        return 1;
    }
    Sleep(500); // its first layout and focus
    SetForegroundWindow(Dialog);
    // Posted to the control that holds the dialog's focus, the keys reach it through its message
    // loop as typed ones do, whichever window of another program is in front on a shared display.
    const DWORD Thread = GetWindowThreadProcessId(Dialog, nullptr);
    for (int I = 1; I < Argc; ++I) {
        const WORD Key = KeyOf(Argv[I]);
        if (!Key) {
            std::fprintf(stderr, "unknown key %ls\n", Argv[I]);
            return 2;
        }
        GUITHREADINFO Info{};
        Info.cbSize = sizeof Info;
        HWND Target = GetGUIThreadInfo(Thread, &Info) && Info.hwndFocus ? Info.hwndFocus : Dialog;
        const UINT Scan = MapVirtualKeyW(Key, MAPVK_VK_TO_VSC);
        PostMessageW(Target, WM_KEYDOWN, Key, 1 | (LPARAM(Scan) << 16));
        PostMessageW(Target, WM_KEYUP, Key, 1 | (LPARAM(Scan) << 16) | (LPARAM(3) << 30));
        Sleep(200);
    }
    const bool Closes = Argc > 1 && (!wcscmp(Argv[Argc - 1], L"enter") || !wcscmp(Argv[Argc - 1], L"escape"));
    for (int I = 0; Closes && I < 100 && IsWindow(Dialog) && IsWindowVisible(Dialog); ++I) Sleep(100);
    if (Closes && IsWindow(Dialog) && IsWindowVisible(Dialog)) {
        std::fprintf(stderr, "the welcome dialog stayed open after the keys\n");
        return 1;
    }
    return 0;
}
