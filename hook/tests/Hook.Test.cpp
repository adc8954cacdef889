/*
 * Puts up windows with the class names of the shell's taskbar and rebar, and sets a tallyra.dll
 * shell hook on the rebar's thread. A test can do both in its own process with TFakeShell and
 * TLoadedHook, or leave the two roles to child processes running RunFakeShellProcess and
 * RunProgramProcess. Limits travel as a posted registered message, so they take effect only when
 * the rebar's thread pumps its queue. The window classes and the message number are obtained once
 * per process and then reused.
 */
#include "Hook.Test.h"

#include <commctrl.h>

#include <cstdio>

namespace tallyra::test {
namespace {

// Set only by RunFakeShellProcess. Elsewhere it stays false, so destroying a taskbar posts no
// WM_QUIT to the test's thread.
bool IsShellProcess = false;

LRESULT CALLBACK TaskbarProc(HWND Window, UINT Message, WPARAM wParam, LPARAM lParam)
{
    switch (Message) {
    case WM_FAKESHELL_RAISEEVENT: {
        const HWND Other = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        if (Other == nullptr) return 0;
        ShowWindow(Other, SW_SHOWNOACTIVATE);
        DestroyWindow(Other);
        return 1;
    }
    // A sent message overtakes posted ones, so the queue is emptied here first. When the sender
    // gets its answer, the limits posted earlier have been handled.
    case WM_FAKESHELL_SYNC:
        PumpMessages();
        return GetModuleHandleA("tallyra.dll") != nullptr ? 1 : 0;
    case WM_DESTROY:
        if (IsShellProcess) PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(Window, Message, wParam, lParam);
    }
}

const char* RegisterTaskbarClass()
{
    // Registered once per process, because registering the same class name again would fail. A
    // failure is remembered too, and each later call returns nullptr.
    static const char* const Name = [] {
        WNDCLASSA Class{};
        Class.lpfnWndProc = TaskbarProc;
        Class.hInstance = GetModuleHandleA(nullptr);
        Class.lpszClassName = "Shell_TrayWnd";
        return RegisterClassA(&Class) != 0 ? "Shell_TrayWnd" : nullptr;
    }();
    return Name;
}

// comctl32's rebar when the system has one; otherwise a plain window of the rebar's class name,
// which is all the library looks for.
const char* RegisterRebarClass()
{
    static const char* const Name = [] {
        INITCOMMONCONTROLSEX Init{sizeof(Init), ICC_COOL_CLASSES};
        WNDCLASSA Existing{};
        if (InitCommonControlsEx(&Init) && GetClassInfoA(nullptr, "ReBarWindow32", &Existing)) return "ReBarWindow32";
        WNDCLASSA Class{};
        Class.lpfnWndProc = DefWindowProcA;
        Class.hInstance = GetModuleHandleA(nullptr);
        Class.lpszClassName = "ReBarWindow32";
        return RegisterClassA(&Class) != 0 ? "ReBarWindow32" : static_cast<const char*>(nullptr);
    }();
    return Name;
}

} // namespace

UINT SetRebarSizeMessage()
{
    // Windows gives the same number for this string to every process of the session, which lets
    // separate processes agree on the message. Zero means that the registration failed.
    static const UINT Message = RegisterWindowMessageA("SetRebarSize");
    return Message;
}

// Never waits: it returns as soon as the queue is empty. It serves only windows of the calling
// thread, so it cannot make another thread handle its messages.
void PumpMessages()
{
    MSG Msg;
    while (PeekMessageA(&Msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&Msg);
        DispatchMessageA(&Msg);
    }
}

SIZE WindowSize(HWND Window)
{
    RECT R{};
    EXPECT_TRUE(GetWindowRect(Window, &R));
    return SIZE{R.right - R.left, R.bottom - R.top};
}

// Returns the size measured afterwards, not the one requested, so a caller sees whether the
// request was changed on its way. SWP_NOMOVE keeps the window in place, yet X and Y still reach it
// in the WINDOWPOS structure.
SIZE ResizeRebar(HWND Rebar, int Cx, int Cy, int X, int Y)
{
    EXPECT_TRUE(
        SetWindowPos(Rebar, nullptr, X, Y, Cx, Cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER));
    return WindowSize(Rebar);
}

void PostLimits(HWND Rebar, WPARAM Width, LPARAM Height)
{
    EXPECT_NE(SetRebarSizeMessage(), 0u);
    EXPECT_TRUE(PostMessageA(Rebar, SetRebarSizeMessage(), Width, Height));
    PumpMessages();
}

// The rebar goes first, since destroying the taskbar would take its child along and leave a dead
// handle. A taskbar passed in by the caller is left standing.
TFakeShell::~TFakeShell()
{
    if (Rebar != nullptr) DestroyWindow(Rebar);
    if (OwnsTaskbar && Taskbar != nullptr) DestroyWindow(Taskbar);
    PumpMessages();
}

// A failed assertion leaves only this method, so the caller has to check for fatal failures before
// using the windows.
void TFakeShell::Create(bool WithRebar, HWND ExistingTaskbar)
{
    ASSERT_EQ(Build(WithRebar, ExistingTaskbar), "");
    // The library takes the first taskbar; it must be this one, not one of the system's.
    ASSERT_EQ(FindWindowA("Shell_TrayWnd", nullptr), Taskbar) << "another \"Shell_TrayWnd\" window comes first";
}

std::string TFakeShell::Build(bool WithRebar, HWND ExistingTaskbar)
{
    if (ExistingTaskbar != nullptr) {
        Taskbar = ExistingTaskbar;
    } else {
        if (RegisterTaskbarClass() == nullptr) return "RegisterClassA(\"Shell_TrayWnd\") failed";
        // Without WS_VISIBLE neither the taskbar nor its children appear on screen.
        Taskbar = CreateWindowExA(WS_EX_TOOLWINDOW, "Shell_TrayWnd", "", WS_POPUP, 0, 984, 1280, 40, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
        if (Taskbar == nullptr) return "CreateWindowExA(\"Shell_TrayWnd\"): error " + std::to_string(GetLastError());
        OwnsTaskbar = true;
    }
    if (WithRebar) {
        if (RegisterRebarClass() == nullptr) return "no \"ReBarWindow32\" class";
        // No automatic sizing, so that the size a test asks for is the size the rebar takes.
        Rebar = CreateWindowExA(0, "ReBarWindow32", "",
                                WS_CHILD | WS_VISIBLE | CCS_NORESIZE | CCS_NOPARENTALIGN | CCS_NODIVIDER, 0, 0, 100, 20,
                                Taskbar, nullptr, GetModuleHandleA(nullptr), nullptr);
        if (Rebar == nullptr) return "CreateWindowExA(\"ReBarWindow32\"): error " + std::to_string(GetLastError());
    }
    PumpMessages();
    return "";
}

int RunFakeShellProcess()
{
    IsShellProcess = true;
    TFakeShell Shell;
    if (const std::string Error = Shell.Build(true); !Error.empty()) {
        std::fprintf(stderr, "fake shell: %s\n", Error.c_str());
        return 2;
    }
    // The notification area at the taskbar's far end, up to which the rebar may grow.
    WNDCLASSA TrayClass{};
    TrayClass.lpfnWndProc = DefWindowProcA;
    TrayClass.hInstance = GetModuleHandleA(nullptr);
    TrayClass.lpszClassName = "TrayNotifyWnd";
    // Starts at 1080 and is 1280 - 1080 = 200 wide, so it ends exactly at the taskbar's right
    // edge.
    if (RegisterClassA(&TrayClass) == 0 ||
        CreateWindowExA(0, "TrayNotifyWnd", "", WS_CHILD | WS_VISIBLE, FakeTrayLeft, 0, 1280 - FakeTrayLeft, 40,
                        Shell.Taskbar, nullptr, GetModuleHandleA(nullptr), nullptr) == nullptr) {
        std::fprintf(stderr, "fake shell: no notification area (%lu)\n", GetLastError());
        return 2;
    }
    MSG Msg;
    // GetMessageA gives 0 for the WM_QUIT posted by TaskbarProc and -1 for an error; both end the
    // loop.
    while (GetMessageA(&Msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&Msg);
        DispatchMessageA(&Msg);
    }
    // The taskbar window is gone; the destructor must not destroy it again.
    Shell.Rebar = nullptr;
    Shell.Taskbar = nullptr;
    return 0;
}

int RunProgramProcess(HWND Rebar, const char* Ready)
{
    const HMODULE Module = LoadLibraryA("tallyra.dll");
    const auto Proc = reinterpret_cast<HOOKPROC>(
        reinterpret_cast<void*>(Module != nullptr ? GetProcAddress(Module, "HookProc") : nullptr));
    const DWORD Thread = GetWindowThreadProcessId(Rebar, nullptr);
    // Thread 0 must be refused, because SetWindowsHookExA would take it as a request to hook all
    // threads of the desktop.
    if (Proc == nullptr || Thread == 0 || SetWindowsHookExA(WH_SHELL, Proc, Module, Thread) == nullptr) {
        std::fprintf(stderr, "program: the hook could not be set (%lu)\n", GetLastError());
        return 2;
    }
    // A shell event maps the library into the shell; a sent message is handled before the posted
    // limit behind it.
    DWORD_PTR Raised = 0;
    SendMessageTimeoutA(GetParent(Rebar), WM_FAKESHELL_RAISEEVENT, 0, 0, SMTO_ABORTIFHUNG, 5000, &Raised);
    // The process id fills the upper 32 bits and the width the lower ones: id 0x1234 with width
    // 800 (0x320) gives 0x123400000320. This needs a 64-bit WPARAM.
    const WPARAM Width = WPARAM(uint64_t(GetCurrentProcessId()) << 32 | 800u);
    PostMessageA(Rebar, SetRebarSizeMessage(), Width, 30);
    SetWindowPos(Rebar, nullptr, 0x7FFFFFFF, 0x7FFFFFFF, 800, 40,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    // The event must already exist, as OpenEventA does not create it. It is signalled only after
    // the hook, the limit and the resize.
    const HANDLE Event = OpenEventA(EVENT_MODIFY_STATE, FALSE, Ready);
    if (Event == nullptr || !SetEvent(Event)) return 2;
    // Windows removes a hook when the process that set it ends, so this one has to stay alive.
    for (;;) {
        PumpMessages();
        Sleep(50);
    }
}

void TLoadedHook::LoadOnly()
{
    Module = LoadLibraryA("tallyra.dll");
    ASSERT_NE(Module, nullptr) << "LoadLibraryA(\"tallyra.dll\"): GetLastError " << GetLastError();
    Proc = reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(Module, "HookProc")));
    ASSERT_NE(Proc, nullptr) << "no export HookProc";
}

// An assertion that fails in LoadOnly returns only from there; the wrapper stops this method as
// well, before it uses a null Proc.
void TLoadedHook::Load(HWND Rebar)
{
    ASSERT_NO_FATAL_FAILURE(LoadOnly());
    const DWORD Thread = GetWindowThreadProcessId(Rebar, nullptr);
    ASSERT_NE(Thread, 0u);
    Hook = SetWindowsHookExA(WH_SHELL, Proc, Module, Thread);
    ASSERT_NE(Hook, nullptr) << "SetWindowsHookExA: GetLastError " << GetLastError();
}

// The hook is removed before the library that holds its procedure is freed. Cleared handles make a
// second call harmless, such as the destructor's after an explicit Unload.
void TLoadedHook::Unload()
{
    if (Hook != nullptr) {
        EXPECT_TRUE(UnhookWindowsHookEx(Hook));
        Hook = nullptr;
    }
    if (Module != nullptr) {
        EXPECT_TRUE(FreeLibrary(Module));
        Module = nullptr;
        Proc = nullptr;
    }
    PumpMessages();
}

} // namespace tallyra::test
