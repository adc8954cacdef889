#pragma once
// The scene of the hook tests: a stand-in for the shell's taskbar and rebar, and tallyra.dll loaded
// and hooked the way the program does it.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

inline bool operator==(const SIZE& A, const SIZE& B)
{
    return A.cx == B.cx && A.cy == B.cy;
}
inline void PrintTo(const SIZE& S, std::ostream* Out)
{
    *Out << S.cx << "x" << S.cy;
}

namespace tallyra::test {

UINT SetRebarSizeMessage();
void PumpMessages();
SIZE WindowSize(HWND Window);
// SetWindowPos as the shell and the program resize the rebar: size only, x and y passed as given.
SIZE ResizeRebar(HWND Rebar, int Cx, int Cy, int X = 0, int Y = 0);
// Posts "SetRebarSize" and lets this thread's message loop deliver it.
void PostLimits(HWND Rebar, WPARAM Width, LPARAM Height);

// Requests that the fake shell's taskbar window answers, when another process plays the shell.
enum : UINT {
    // Creates and destroys a top-level window, which raises shell hook events on its thread.
    WM_FAKESHELL_RAISEEVENT = WM_APP + 1,
    // Handles the messages posted so far, then answers whether tallyra.dll is mapped.
    WM_FAKESHELL_SYNC,
};

// A top-level "Shell_TrayWnd" window with a "ReBarWindow32" child, owned by this thread. The rebar
// is comctl32's own where the system offers it.
class TFakeShell {
public:
    TFakeShell() = default;
    TFakeShell(const TFakeShell&) = delete;
    TFakeShell& operator=(const TFakeShell&) = delete;
    ~TFakeShell();

    // With ExistingTaskbar, only a rebar is added to that window.
    void Create(bool WithRebar, HWND ExistingTaskbar = nullptr);
    // The same without test assertions, for the shell process; the error text or "".
    std::string Build(bool WithRebar, HWND ExistingTaskbar = nullptr);

    HWND Taskbar = nullptr;
    HWND Rebar = nullptr;

private:
    bool OwnsTaskbar = false;
};

// tallyra.dll loaded by its bare file name and, with Load, hooked as a shell hook on the rebar's
// thread.
class TLoadedHook {
public:
    TLoadedHook() = default;
    TLoadedHook(const TLoadedHook&) = delete;
    TLoadedHook& operator=(const TLoadedHook&) = delete;
    ~TLoadedHook() { Unload(); }

    void LoadOnly();
    void Load(HWND Rebar);
    // Unhooks and frees the library.
    void Unload();

    HMODULE Module = nullptr;
    HOOKPROC Proc = nullptr;
    HHOOK Hook = nullptr;
};

// The body of the child process that plays the shell: a fake shell and its message loop, until its
// taskbar window is closed.
int RunFakeShellProcess();
// The body of the child process that plays the program: hooks Rebar's thread as the program does,
// maps the library there, posts a limit of 800 x 30 with its process id and makes its own resize
// to 800 x 40, sets the event named Ready and waits until it is killed.
int RunProgramProcess(HWND Rebar, const char* Ready);

// The notification area of the shell process's taskbar: from this x to the taskbar's end.
inline constexpr int FakeTrayLeft = 1080;

} // namespace tallyra::test
