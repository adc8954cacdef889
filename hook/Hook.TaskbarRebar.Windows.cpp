#include "Hook.TaskbarRebar.h"

#include <commctrl.h>

// This code runs inside the shell's process: no exceptions, no allocation, no static constructors.
// All state is plain zero-initialised data, one copy per process that maps the library, and is
// only touched on the thread that owns the rebar (attach, detach and the subclass procedure all
// run there), so it needs no lock.

namespace tallyra {
namespace {

constinit HWND RebarWindow = nullptr;
constinit UINT SizeMessage = 0;
constinit DWORD TaskbarProcessId = 0;
constinit int32_t WidthLimit = 0;
constinit int32_t HeightLimit = 0;
using TDetachAction = void (*)();
constinit TDetachAction DetachAction = nullptr;

int32_t Low32(uintptr_t Value)
{
    return static_cast<int32_t>(static_cast<uint32_t>(Value));
}

} // namespace

void AttachToTaskbarRebar()
{
    const HWND Taskbar = FindWindowA(TaskbarClassName, nullptr);
    RebarWindow = FindWindowExA(Taskbar, nullptr, RebarClassName, nullptr);
    if (GetWindowThreadProcessId(Taskbar, &TaskbarProcessId) == 0) return;
    SizeMessage = RegisterWindowMessageA(SetRebarSizeMessageName);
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
    }
    // Nothing is swallowed: the rebar's own procedure sees every message, the limit included.
    return DefSubclassProc(Window, Message, wParam, lParam);
}

} // namespace tallyra

extern "C" LRESULT CALLBACK HookProc(int Code, WPARAM wParam, LPARAM lParam)
{
    return CallNextHookEx(nullptr, Code, wParam, lParam);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD Reason, LPVOID)
{
    switch (Reason) {
    case DLL_PROCESS_ATTACH:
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
