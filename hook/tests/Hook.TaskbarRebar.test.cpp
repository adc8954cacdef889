// tallyra.dll driven the way the program drives it. Most tests let this process play the shell: it
// owns a "Shell_TrayWnd" window with a rebar child, so the library subclasses that rebar when it is
// loaded here, and the shell hook on this thread runs in-process. The last one starts a second
// process as the shell, as in real use.

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Hook.Test.h"

namespace tallyra::test {
namespace {

// The pending change the rebar's own procedure finally gets, seen by a subclass installed before
// the library's one (the newest subclass runs first, so this one runs after it).
struct TObserved {
    WINDOWPOS Pos{};
    int PosChanges = 0;
    int LimitMessages = 0;
    WPARAM LastWParam = 0;
    LPARAM LastLParam = 0;
};

LRESULT CALLBACK ObserverProc(HWND Window, UINT Message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR RefData)
{
    auto& Seen = *reinterpret_cast<TObserved*>(RefData);
    if (Message == WM_WINDOWPOSCHANGING && lParam != 0) {
        Seen.Pos = *reinterpret_cast<WINDOWPOS*>(lParam);
        ++Seen.PosChanges;
    } else if (Message == SetRebarSizeMessage()) {
        ++Seen.LimitMessages;
        Seen.LastWParam = wParam;
        Seen.LastLParam = lParam;
    }
    return DefSubclassProc(Window, Message, wParam, lParam);
}

class HookedRebar : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(Shell.Create(true));
        ASSERT_TRUE(SetWindowSubclass(Shell.Rebar, ObserverProc, 1, reinterpret_cast<DWORD_PTR>(&Seen)));
        ASSERT_NO_FATAL_FAILURE(Library.Load(Shell.Rebar));
    }
    void TearDown() override
    {
        Library.Unload();
        if (Shell.Rebar != nullptr) RemoveWindowSubclass(Shell.Rebar, ObserverProc, 1);
    }

    void Limit(WPARAM Width, LPARAM Height) { PostLimits(Shell.Rebar, Width, Height); }
    // Starts every case from the same size, with no limit.
    void Reset()
    {
        Limit(0, 0);
        EXPECT_EQ(ResizeRebar(Shell.Rebar, 100, 20), (SIZE{100, 20}));
    }

    TFakeShell Shell;
    TLoadedHook Library;
    TObserved Seen;
};

TEST_F(HookedRebar, ClampsTheSizeToTheLimitsOfItsOrientation)
{
    struct TCase {
        const char* Name;
        int32_t WidthLimit, HeightLimit;
        int Cx, Cy;
        SIZE Expected;
    };
    const TCase Cases[] = {
        {"horizontal over its width", 800, 30, 1200, 40, {800, 40}},
        {"horizontal one over", 800, 30, 801, 40, {800, 40}},
        {"horizontal at its width", 800, 300, 800, 40, {800, 40}},
        {"horizontal below its width", 800, 30, 799, 40, {799, 40}},
        {"vertical over its height", 800, 300, 40, 900, {40, 300}},
        {"vertical one over", 800, 300, 40, 301, {40, 300}},
        {"vertical at its height", 800, 300, 40, 300, {40, 300}},
        {"square is never clamped", 800, 300, 900, 900, {900, 900}},
        // The height test sees the width as just clamped: 1200x1100 turns vertical at 800.
        {"width clamp makes it vertical", 800, 300, 1200, 1100, {800, 300}},
        {"width clamp makes it square", 800, 300, 1200, 800, {800, 800}},
        {"width limit alone", 800, 0, 1200, 40, {1200, 40}},
        {"height limit alone", 0, 300, 40, 900, {40, 900}},
        {"no limit", 0, 0, 1200, 40, {1200, 40}},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Name);
        Reset();
        Limit(static_cast<WPARAM>(c.WidthLimit), static_cast<LPARAM>(c.HeightLimit));
        EXPECT_EQ(ResizeRebar(Shell.Rebar, c.Cx, c.Cy), c.Expected);
    }
}

TEST_F(HookedRebar, LetsTheProgramsOwnResizePassAndLeavesNoSizeChangesAlone)
{
    Reset();
    Limit(800, 30);
    // The program's resize carries x = y = 0x7FFFFFFF; either one alone marks it.
    EXPECT_EQ(ResizeRebar(Shell.Rebar, 1200, 40, 0x7FFFFFFF, 0x7FFFFFFF), (SIZE{1200, 40}));
    EXPECT_EQ(ResizeRebar(Shell.Rebar, 1300, 40, 0x7FFFFFFF, 0), (SIZE{1300, 40}));
    EXPECT_EQ(ResizeRebar(Shell.Rebar, 1400, 40, 0, 0x7FFFFFFF), (SIZE{1400, 40}));
    EXPECT_EQ(ResizeRebar(Shell.Rebar, 1200, 40), (SIZE{800, 40}));

    // A move without a size change keeps the record's size untouched.
    const int Before = Seen.PosChanges;
    ASSERT_TRUE(SetWindowPos(Shell.Rebar, nullptr, 5, 0, 1200, 40,
                             SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER));
    ASSERT_GT(Seen.PosChanges, Before);
    EXPECT_EQ(Seen.Pos.cx, 1200);
    EXPECT_EQ(Seen.Pos.cy, 40);
    EXPECT_EQ(WindowSize(Shell.Rebar), (SIZE{800, 40}));
}

TEST_F(HookedRebar, TakesTheLow32BitsOfEachLimitAndPassesTheMessageOn)
{
    Reset();
    // High bits above the low 32 are dropped, so this is (800, 30).
    Limit(static_cast<WPARAM>(0x1'0000'0320ull), static_cast<LPARAM>(0x7'0000'001Ell));
    EXPECT_EQ(ResizeRebar(Shell.Rebar, 1200, 40), (SIZE{800, 40}));
    // The rebar's own procedure gets the message too, unchanged.
    EXPECT_EQ(Seen.LastWParam, static_cast<WPARAM>(0x1'0000'0320ull));
    EXPECT_EQ(Seen.LastLParam, static_cast<LPARAM>(0x7'0000'001Ell));

    // Each message replaces both limits.
    Limit(1000, 30);
    EXPECT_EQ(ResizeRebar(Shell.Rebar, 1200, 40), (SIZE{1000, 40}));
    EXPECT_GE(Seen.LimitMessages, 3);
}

TEST_F(HookedRebar, UnhookingUnloadsTheLibraryAndRestoresTheRebar)
{
    Reset();
    Limit(800, 30);
    EXPECT_EQ(ResizeRebar(Shell.Rebar, 1200, 40), (SIZE{800, 40}));

    // The program lifts the limit before it unhooks; here the limit stays set, so only the removed
    // subclass lets the size pass.
    Library.Unload();
    EXPECT_EQ(GetModuleHandleA("tallyra.dll"), nullptr) << "the library is still mapped";
    // Were the subclass left behind, this would call into the unmapped library.
    EXPECT_EQ(ResizeRebar(Shell.Rebar, 1200, 40), (SIZE{1200, 40}));
    Limit(800, 30);
    EXPECT_EQ(ResizeRebar(Shell.Rebar, 1300, 40), (SIZE{1300, 40}));

    // A fresh mapping subclasses again and starts without a limit.
    ASSERT_NO_FATAL_FAILURE(Library.Load(Shell.Rebar));
    EXPECT_EQ(ResizeRebar(Shell.Rebar, 1200, 40), (SIZE{1200, 40}));
    Limit(800, 30);
    EXPECT_EQ(ResizeRebar(Shell.Rebar, 1300, 40), (SIZE{800, 40}));
}

int ShellEventsAfterHookProc = 0;

LRESULT CALLBACK CountingShellHook(int Code, WPARAM wParam, LPARAM lParam)
{
    ++ShellEventsAfterHookProc;
    return CallNextHookEx(nullptr, Code, wParam, lParam);
}

TEST_F(HookedRebar, HookProcOnlyPassesTheCallOn)
{
    // No other hook follows, so the next hook's answer is 0.
    EXPECT_EQ(Library.Proc(HSHELL_WINDOWCREATED, 0, 0), 0);

    // Hooks run newest first: a hook installed before the library's one sees what HookProc passes
    // on. Library.Load below installs the library's hook again, in front of this one.
    Library.Unload();
    const HHOOK Counter = SetWindowsHookExA(WH_SHELL, CountingShellHook, nullptr, GetCurrentThreadId());
    ASSERT_NE(Counter, nullptr);
    ASSERT_NO_FATAL_FAILURE(Library.Load(Shell.Rebar));
    ShellEventsAfterHookProc = 0;
    const HWND Other = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(Other, nullptr);
    ShowWindow(Other, SW_SHOWNOACTIVATE);
    PumpMessages();
    DestroyWindow(Other);
    PumpMessages();
    EXPECT_GT(ShellEventsAfterHookProc, 0) << "no shell event passed through HookProc";
    EXPECT_TRUE(UnhookWindowsHookEx(Counter));

    Limit(800, 30);
    EXPECT_EQ(ResizeRebar(Shell.Rebar, 1200, 40), (SIZE{800, 40}));
}

// Outside the shell the library stays inert: the load succeeds and no window is subclassed, not
// even one that appears after the load.
TEST(InertHook, LoadsWithoutATaskbarOrWithoutARebar)
{
    for (const bool WithTaskbar : {false, true}) {
        SCOPED_TRACE(WithTaskbar ? "taskbar without a rebar" : "no taskbar");
        TFakeShell Shell;
        if (WithTaskbar) { ASSERT_NO_FATAL_FAILURE(Shell.Create(false)); }
        TLoadedHook Library;
        ASSERT_NO_FATAL_FAILURE(Library.LoadOnly());

        TFakeShell Later;
        ASSERT_NO_FATAL_FAILURE(Later.Create(true, WithTaskbar ? Shell.Taskbar : nullptr));
        PostLimits(Later.Rebar, 800, 30);
        EXPECT_EQ(ResizeRebar(Later.Rebar, 1200, 40), (SIZE{1200, 40}));
        Library.Unload();
        EXPECT_EQ(GetModuleHandleA("tallyra.dll"), nullptr);
    }
}

} // namespace
} // namespace tallyra::test

namespace tallyra::test {
namespace {

// The road the program takes: the shell is another process, the library is loaded here first,
// and the shell hook on the rebar's thread is what maps it into the shell.
class ShellProcess : public testing::Test {
protected:
    void SetUp() override
    {
        char Path[MAX_PATH];
        ASSERT_GT(GetModuleFileNameA(nullptr, Path, MAX_PATH), 0u);
        std::string CommandLine = std::string("\"") + Path + "\" --fake-shell";
        STARTUPINFOA Startup{};
        Startup.cb = sizeof(Startup);
        ASSERT_TRUE(
            CreateProcessA(Path, CommandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &Startup, &Child))
            << "GetLastError " << GetLastError();
        // The fake shell creates its taskbar before the rebar inside it: wait for both.
        for (int Tries = 0; Tries < 200 && Rebar == nullptr; ++Tries) {
            DWORD Owner = 0;
            const HWND Found = FindWindowA("Shell_TrayWnd", nullptr);
            if (Found != nullptr && GetWindowThreadProcessId(Found, &Owner) != 0 && Owner == Child.dwProcessId) {
                Taskbar = Found;
                Rebar = FindWindowExA(Taskbar, nullptr, "ReBarWindow32", nullptr);
            }
            if (Rebar == nullptr) Sleep(50);
        }
        ASSERT_NE(Taskbar, nullptr) << "the shell process shows no taskbar";
        ASSERT_NE(Rebar, nullptr) << "the shell process's taskbar holds no rebar";
    }
    void TearDown() override
    {
        Library.Unload();
        if (Child.hProcess == nullptr) return;
        if (Taskbar != nullptr) PostMessageA(Taskbar, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(Child.hProcess, 5000) != WAIT_OBJECT_0) {
            ADD_FAILURE() << "the shell process did not end";
            TerminateProcess(Child.hProcess, 1);
            WaitForSingleObject(Child.hProcess, 5000);
        }
        DWORD Code = 1;
        GetExitCodeProcess(Child.hProcess, &Code);
        EXPECT_EQ(Code, 0u) << "the shell process failed";
        CloseHandle(Child.hThread);
        CloseHandle(Child.hProcess);
    }

    // Lets the shell handle what was posted to it; true when the library is mapped there.
    bool SyncShell()
    {
        DWORD_PTR Mapped = 0;
        EXPECT_TRUE(SendMessageTimeoutA(Taskbar, WM_FAKESHELL_SYNC, 0, 0, SMTO_ABORTIFHUNG, 5000, &Mapped));
        return Mapped != 0;
    }
    void Limit(WPARAM Width, LPARAM Height)
    {
        EXPECT_TRUE(PostMessageA(Rebar, SetRebarSizeMessage(), Width, Height));
        SyncShell();
    }

    PROCESS_INFORMATION Child{};
    HWND Taskbar = nullptr;
    HWND Rebar = nullptr;
    TLoadedHook Library;
};

TEST_F(ShellProcess, TheShellHookMapsTheLibraryThereAndItKeepsTheLimit)
{
    // Loaded here, outside the shell, the library registers the message and changes no window.
    ASSERT_NO_FATAL_FAILURE(Library.Load(Rebar));
    ASSERT_FALSE(SyncShell()) << "mapped into the shell before any shell event";
    Limit(800, 30);
    EXPECT_EQ(ResizeRebar(Rebar, 1200, 40), (SIZE{1200, 40}));

    // The first shell event on the rebar's thread maps the library into the shell.
    DWORD_PTR Raised = 0;
    ASSERT_TRUE(SendMessageTimeoutA(Taskbar, WM_FAKESHELL_RAISEEVENT, 0, 0, SMTO_ABORTIFHUNG, 5000, &Raised));
    ASSERT_EQ(Raised, 1u);
    ASSERT_TRUE(SyncShell()) << "the shell hook did not map tallyra.dll into the shell";

    // A fresh mapping starts without a limit; then the program's sequence: post the limit and make
    // its own resize, which passes whether or not the limit has arrived yet.
    EXPECT_EQ(ResizeRebar(Rebar, 1300, 40), (SIZE{1300, 40}));
    EXPECT_TRUE(PostMessageA(Rebar, SetRebarSizeMessage(), 800, 30));
    EXPECT_EQ(ResizeRebar(Rebar, 700, 40, 0x7FFFFFFF, 0x7FFFFFFF), (SIZE{700, 40}));
    SyncShell();
    // The shell growing the rebar back is held at the limit, lying down or standing up.
    EXPECT_EQ(ResizeRebar(Rebar, 1200, 40), (SIZE{800, 40}));
    EXPECT_EQ(ResizeRebar(Rebar, 40, 900), (SIZE{40, 30}));

    // Lifting the limit, as the program does before it unhooks.
    Limit(0, 0);
    EXPECT_EQ(ResizeRebar(Rebar, 1200, 40), (SIZE{1200, 40}));
}

// A killed program cannot lift its limit nor unhook: the library sees its process end, gives the
// rebar its room back up to the notification area and leaves the shell.
TEST_F(ShellProcess, AKilledProgramGivesTheTaskbarBack)
{
    const std::string ReadyName = "TallyraHookProgram" + std::to_string(GetCurrentProcessId());
    const HANDLE Ready = CreateEventA(nullptr, TRUE, FALSE, ReadyName.c_str());
    ASSERT_NE(Ready, nullptr);
    char Path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(nullptr, Path, MAX_PATH), 0u);
    char RebarText[32];
    std::snprintf(RebarText, sizeof(RebarText), "%llx", static_cast<unsigned long long>(uintptr_t(Rebar)));
    std::string CommandLine = std::string("\"") + Path + "\" --program " + RebarText + " " + ReadyName;
    STARTUPINFOA Startup{};
    Startup.cb = sizeof(Startup);
    PROCESS_INFORMATION Program{};
    ASSERT_TRUE(
        CreateProcessA(Path, CommandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &Startup, &Program));
    const DWORD Started = WaitForSingleObject(Ready, 10000);
    CloseHandle(Ready);
    if (Started != WAIT_OBJECT_0) TerminateProcess(Program.hProcess, 1);
    ASSERT_EQ(Started, WAIT_OBJECT_0) << "the program process did not hook the shell";
    ASSERT_TRUE(SyncShell()) << "the library is not mapped into the shell";
    EXPECT_EQ(ResizeRebar(Rebar, 1200, 40), (SIZE{800, 40})) << "the program's limit does not hold";

    ASSERT_TRUE(TerminateProcess(Program.hProcess, 9));
    WaitForSingleObject(Program.hProcess, 5000);
    CloseHandle(Program.hThread);
    CloseHandle(Program.hProcess);
    const DWORD Killed = GetTickCount();
    bool Mapped = true;
    SIZE Size{};
    while (GetTickCount() - Killed < 2000) {
        Mapped = SyncShell();
        Size = WindowSize(Rebar);
        if (!Mapped && Size.cx == FakeTrayLeft) break;
        Sleep(50);
    }
    EXPECT_FALSE(Mapped) << "tallyra.dll is still mapped into the shell 2 s after the kill";
    EXPECT_EQ(Size, (SIZE{FakeTrayLeft, 40})) << "the rebar did not get its room back";
    // No limit is left: the shell grows the rebar as it likes.
    EXPECT_EQ(ResizeRebar(Rebar, 1250, 40), (SIZE{1250, 40}));
}

} // namespace
} // namespace tallyra::test
