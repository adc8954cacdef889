// Answers tallyra.exe's welcome dialog from outside, as a user at the keyboard would: waits for
// the dialog (a shown window titled "Tallyra" holding the monitoring choice), brings it to the
// front and types the keys given ("down", "up", "enter", "escape", "space"), one after another.
//   tallyra_welcome_keys.exe KEY...     exit 0 once typed, 1 when no dialog showed within 60 s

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
    Sleep(200);
    for (int I = 1; I < Argc; ++I) {
        const WORD Key = KeyOf(Argv[I]);
        if (!Key) {
            std::fprintf(stderr, "unknown key %ls\n", Argv[I]);
            return 2;
        }
        INPUT In[2]{};
        In[0].type = In[1].type = INPUT_KEYBOARD;
        In[0].ki.wVk = In[1].ki.wVk = Key;
        In[1].ki.dwFlags = KEYEVENTF_KEYUP;
        SendInput(2, In, sizeof(INPUT));
        Sleep(200);
    }
    return 0;
}
