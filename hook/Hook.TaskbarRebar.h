#pragma once
// tallyra.dll: mapped into the shell by the program's WH_SHELL hook, it subclasses the taskbar's
// rebar so that the shell cannot grow the rebar back over the program's taskbar widget.

#include <windows.h>

#include <cstdint>

// The library's only export (by name, ordinal 1). Its existence as a valid shell hook procedure is
// what makes the system map the library into the thread that owns the rebar.
extern "C" LRESULT CALLBACK HookProc(int Code, WPARAM wParam, LPARAM lParam);

namespace tallyra {

inline constexpr char TaskbarClassName[] = "Shell_TrayWnd";
inline constexpr char RebarClassName[] = "ReBarWindow32";
inline constexpr char TrayNotifyClassName[] = "TrayNotifyWnd";
// Posted by the program to the rebar: wParam = largest width, lParam = largest height, each its
// low 32 bits; (0, 0) or either one 0 lifts the limit. The high 32 bits of wParam may carry the
// program's process id: the library then lets the rebar go when that process ends.
inline constexpr char SetRebarSizeMessageName[] = "SetRebarSize";
// Sent by the library to the rebar from the pool thread that saw the program end: on the rebar's
// thread it lifts the limit, removes the subclass and gives the room back.
inline constexpr char ReleaseRebarMessageName[] = "TallyraReleaseRebar";
// x or y of a WINDOWPOS that marks the program's own resize of the rebar, which always passes.
inline constexpr int ProgramResizeMarker = 0x7FFFFFFF;

// Runs at process attach in every process that maps the library; never fails the load.
void AttachToTaskbarRebar();
// Runs at process detach, only when the attach installed the subclass.
void DetachFromTaskbarRebar();
LRESULT CALLBACK RebarSubclassProc(HWND Window, UINT Message, WPARAM wParam, LPARAM lParam, UINT_PTR SubclassId,
                                   DWORD_PTR RefData);

// Applies the width and height limits to a pending change of the rebar's position and size.
void ClampRebarWindowPos(WINDOWPOS* Pos, int32_t MaxWidth, int32_t MaxHeight);

} // namespace tallyra
