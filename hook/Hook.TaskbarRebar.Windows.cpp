#include "Hook.TaskbarRebar.h"

#include <commctrl.h>

// This code runs inside the shell's process: no exceptions, no allocation, no static constructors.
// All state is plain zero-initialised data, one copy per process that maps the library, and is
// only touched on the thread that owns the rebar (attach, detach and the subclass procedure all
// run there), so it needs no lock. The one exception is the program's end, seen on a thread-pool
// thread: that callback touches the state only before it hands the rebar back to the rebar's own
// thread, and the library is unmapped after it returns.

namespace tallyra {
namespace {

constinit HWND RebarWindow = nullptr;
constinit UINT SizeMessage = 0;
constinit DWORD TaskbarProcessId = 0;
constinit int32_t WidthLimit = 0;
constinit int32_t HeightLimit = 0;
using TDetachAction = void (*)();
constinit TDetachAction DetachAction = nullptr;
constinit HMODULE ThisLibrary = nullptr;
constinit UINT ReleaseMessage = 0;
// The program that posted the limit, watched so that a killed program does not leave the rebar
// clamped for good: the system drops a dead thread's hook but keeps the library mapped.
constinit DWORD ProgramProcessId = 0;
constinit HANDLE ProgramProcess = nullptr;
constinit PTP_WAIT ProgramWait = nullptr;

int32_t Low32(uintptr_t Value)
{
    return static_cast<int32_t>(static_cast<uint32_t>(Value));
}

DWORD High32(uintptr_t Value)
{
    return static_cast<DWORD>(static_cast<uint64_t>(Value) >> 32);
}

void CloseProgramWatch()
{
    if (ProgramWait != nullptr) {
        SetThreadpoolWait(ProgramWait, nullptr, nullptr);
        CloseThreadpoolWait(ProgramWait);
        ProgramWait = nullptr;
    }
    if (ProgramProcess != nullptr) {
        CloseHandle(ProgramProcess);
        ProgramProcess = nullptr;
    }
}

// Runs on a pool thread once the program's process has ended. The rebar can only lose its subclass
// on its own thread, so that thread is asked to; only when it has (or the rebar is gone with its
// subclass list) may the library leave the process.
void CALLBACK ProgramEnded(PTP_CALLBACK_INSTANCE Instance, PVOID, PTP_WAIT, TP_WAIT_RESULT)
{
    DWORD_PTR Released = 0;
    const bool Answered =
        SendMessageTimeoutA(RebarWindow, ReleaseMessage, 0, 0, SMTO_BLOCK, 5000, &Released) != 0 && Released != 0;
    if (!Answered && IsWindow(RebarWindow)) return;
    CloseProgramWatch();
    FreeLibraryWhenCallbackReturns(Instance, ThisLibrary);
}

void WatchProgram(DWORD ProcessId)
{
    // One program per mapping: the first that posts a limit. When it ends the library goes, and
    // the next program's hook maps a fresh copy.
    if (ProcessId == 0 || ProgramProcessId != 0 || ThisLibrary == nullptr) return;
    ProgramProcessId = ProcessId;
    ProgramProcess = OpenProcess(SYNCHRONIZE, FALSE, ProcessId);
    if (ProgramProcess == nullptr) return;
    TP_CALLBACK_ENVIRON Environment;
    InitializeThreadpoolEnvironment(&Environment);
    // Keeps the library mapped while the callback runs, whatever the rebar's thread does meanwhile.
    SetThreadpoolCallbackLibrary(&Environment, ThisLibrary);
    ProgramWait = CreateThreadpoolWait(ProgramEnded, nullptr, &Environment);
    DestroyThreadpoolEnvironment(&Environment);
    if (ProgramWait == nullptr) {
        CloseProgramWatch();
        return;
    }
    SetThreadpoolWait(ProgramWait, ProgramProcess, nullptr);
}

// The room the program's widget took goes back to the rebar: up to the notification area, as the
// shell lays it out when nothing holds it.
void GiveRoomBack(HWND Rebar)
{
    const HWND Tray = FindWindowExA(GetParent(Rebar), nullptr, TrayNotifyClassName, nullptr);
    RECT Bar{}, Notify{};
    if (Tray == nullptr || !GetWindowRect(Rebar, &Bar) || !GetWindowRect(Tray, &Notify)) return;
    const bool Vertical = Bar.bottom - Bar.top > Bar.right - Bar.left;
    const int Cx = Vertical ? Bar.right - Bar.left : Notify.left - Bar.left;
    const int Cy = Vertical ? Notify.top - Bar.top : Bar.bottom - Bar.top;
    if (Cx <= 0 || Cy <= 0) return;
    SetWindowPos(Rebar, nullptr, 0, 0, Cx, Cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

} // namespace

void AttachToTaskbarRebar()
{
    const HWND Taskbar = FindWindowA(TaskbarClassName, nullptr);
    RebarWindow = FindWindowExA(Taskbar, nullptr, RebarClassName, nullptr);
    if (GetWindowThreadProcessId(Taskbar, &TaskbarProcessId) == 0) return;
    SizeMessage = RegisterWindowMessageA(SetRebarSizeMessageName);
    ReleaseMessage = RegisterWindowMessageA(ReleaseRebarMessageName);
    // Only the shell itself subclasses; the program's own process (which loads the library first)
    // and any other process that maps it stay inert.
    if (GetCurrentProcessId() != TaskbarProcessId) return;
    if (!SetWindowSubclass(RebarWindow, RebarSubclassProc, 0, 0)) return;
    DetachAction = DetachFromTaskbarRebar;
}

void DetachFromTaskbarRebar()
{
    // A failure means the rebar is already gone, and its subclass list with it.
    RemoveWindowSubclass(RebarWindow, RebarSubclassProc, 0);
    CloseProgramWatch();
}

void ClampRebarWindowPos(WINDOWPOS* Pos, int32_t MaxWidth, int32_t MaxHeight)
{
    if (Pos == nullptr || (Pos->flags & SWP_NOSIZE) != 0) return;
    if (MaxWidth == 0 || MaxHeight == 0) return;
    // The program marks its own resize this way; it passes as asked, even before the limit it
    // posted has arrived.
    if (Pos->x == ProgramResizeMarker || Pos->y == ProgramResizeMarker) return;
    if (Pos->cy < Pos->cx && MaxWidth < Pos->cx) Pos->cx = MaxWidth;
    // Compared with the width as just clamped: a square result is left alone.
    if (Pos->cx < Pos->cy && MaxHeight < Pos->cy) Pos->cy = MaxHeight;
}

LRESULT CALLBACK RebarSubclassProc(HWND Window, UINT Message, WPARAM wParam, LPARAM lParam, UINT_PTR SubclassId,
                                   DWORD_PTR RefData)
{
    if (Message == WM_WINDOWPOSCHANGING) {
        ClampRebarWindowPos(reinterpret_cast<WINDOWPOS*>(lParam), WidthLimit, HeightLimit);
    } else if (Message == SizeMessage) {
        WidthLimit = Low32(wParam);
        HeightLimit = Low32(static_cast<uintptr_t>(lParam));
        WatchProgram(High32(wParam));
    } else if (Message == ReleaseMessage && ProgramProcessId != 0 &&
               WaitForSingleObject(ProgramProcess, 0) == WAIT_OBJECT_0) {
        // Only for a program that has really ended: the message is open to every process.
        WidthLimit = HeightLimit = 0;
        RemoveWindowSubclass(Window, RebarSubclassProc, 0);
        DetachAction = nullptr;
        GiveRoomBack(Window);
        DefSubclassProc(Window, Message, wParam, lParam);
        return 1;
    }
    // Nothing is swallowed: the rebar's own procedure sees every message, the limit included.
    return DefSubclassProc(Window, Message, wParam, lParam);
}

} // namespace tallyra

extern "C" LRESULT CALLBACK HookProc(int Code, WPARAM wParam, LPARAM lParam)
{
    return CallNextHookEx(nullptr, Code, wParam, lParam);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE Instance, DWORD Reason, LPVOID)
{
    switch (Reason) {
    case DLL_PROCESS_ATTACH:
        tallyra::ThisLibrary = Instance;
        tallyra::AttachToTaskbarRebar();
        break;
    case DLL_PROCESS_DETACH:
        if (tallyra::DetachAction != nullptr) tallyra::DetachAction();
        break;
    default:
        break;
    }
    // Whatever the attach found, the load succeeds: an inert library is the fallback.
    return TRUE;
}
