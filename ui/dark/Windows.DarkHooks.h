#pragma once
// The Windows half of dark mode shared by its units and its tests (includes windows.h; include
// only from *.Windows.cpp): the import-table patches, the replaced system functions, the theme
// class map and the painters.

#include <windows.h>
#include <uxtheme.h>

#include <string>
#include <vector>

#include "Windows.DarkMode.h"

namespace tallyra::dark {

// One import address entry of a module: the DLL, the function's name (empty when imported by
// ordinal), the entry's place and what it holds.
struct TImportEntry {
    std::string Dll;
    std::string Function;
    void** Slot = nullptr;
    void* Address = nullptr;
    bool Delayed = false;
};
// Every entry of Module's import directory and its delay-load directory (walked through the
// "MZ" and "PE" headers).
std::vector<TImportEntry> ListImports(HMODULE Module);
// Makes the 8-byte entry writable, swaps in New and restores the protection; the old address, or
// nullptr with nothing written when the protection cannot be changed.
void* PatchImportSlot(void** Slot, void* New);
// Module's ordinary import of Function from Dll (the entry holding the address the system gives
// for it) set to New; the old address, nullptr when the DLL or the entry is not imported.
void* PatchImport(HMODULE Module, const char* Dll, const char* Function, void* New);
// Module's delay-load import of Function (by name) from Dll set to New; the function's own address
// (resolved here, so that a later call never binds the entry over the patch), nullptr when absent.
void* PatchDelayImport(HMODULE Module, const char* Dll, const char* Function, void* New);

// The replacements, also called directly by the tests.
DWORD WINAPI DarkGetSysColor(int Index);
HBRUSH WINAPI DarkGetSysColorBrush(int Index);
BOOL WINAPI DarkDeleteObject(HGDIOBJ Object);
BOOL WINAPI DarkDrawEdge(HDC DC, LPRECT Rect, UINT Edge, UINT Flags);
HWND WINAPI DarkCreateWindowEx(DWORD ExStyle, LPCWSTR ClassName, LPCWSTR WindowName, DWORD Style, int X, int Y,
                               int Width, int Height, HWND Parent, HMENU Menu, HINSTANCE Instance, LPVOID Param);
HTHEME WINAPI DarkOpenThemeData(HWND Window, LPCWSTR ClassList);
// Where the theme calls are not hooked (Wine), the classic push buttons, check boxes and radio
// buttons of the common controls: dark faces and the dark check images.
BOOL WINAPI DarkDrawFrameControl(HDC DC, LPRECT Rect, UINT Type, UINT State);
BOOL WINAPI DarkDrawStateW(HDC DC, HBRUSH Brush, DRAWSTATEPROC Output, LPARAM Data, WPARAM Length, int X, int Y,
                           int Width, int Height, UINT Flags);
HRESULT WINAPI DarkDrawThemeBackground(HTHEME Theme, HDC DC, int Part, int State, LPCRECT Rect, LPCRECT Clip);
HRESULT WINAPI DarkDrawThemeText(HTHEME Theme, HDC DC, int Part, int State, LPCWSTR Text, int Count, DWORD Flags,
                                 DWORD Flags2, LPCRECT Rect);
HRESULT WINAPI DarkDrawThemeEdge(HTHEME Theme, HDC DC, int Part, int State, LPCRECT Dest, UINT Edge, UINT Flags,
                                 LPRECT Content);

// The system's functions the replacements pass on to (the real ones until the hooks are in place;
// tests may point them at fakes).
struct TSystemCalls {
    decltype(&::CreateWindowExW) CreateWindowExW = nullptr;
    decltype(&::DeleteObject) DeleteObject = nullptr;
    HTHEME(WINAPI* OpenThemeData)(HWND, LPCWSTR) = nullptr;
    HRESULT(WINAPI* DrawThemeText)(HTHEME, HDC, int, int, LPCWSTR, int, DWORD, DWORD, LPCRECT) = nullptr;
    HRESULT(WINAPI* DrawThemeBackground)(HTHEME, HDC, int, int, LPCRECT, LPCRECT) = nullptr;
    decltype(&::DrawFrameControl) DrawFrameControl = nullptr;
    decltype(&::DrawStateW) DrawStateW = nullptr;
};
TSystemCalls& SystemCalls();

// The class list a recorded theme handle was opened with; empty for handles not recorded.
std::string ThemeClassOf(HTHEME Theme);
void RecordThemeClass(HTHEME Theme, const std::string& ClassList);

// The system's entry points dark mode was applied with (empty before).
const TDarkSystem& AppliedSystem();
// Ordinal 133 with TRUE, then the "DarkMode_Explorer" theme (no theme where the common controls'
// theme calls could not be hooked: they then draw classic, in the dark system colours).
void AllowDarkWindow(HWND Window);
bool ThemeCallsHooked();
// Where the theme calls are not hooked: the window draws without a theme (classic, in the dark
// system colours); elsewhere nothing.
void DrawClassic(HWND Window);
void AllowDarkModeFor(HWND Window);

// Painters (Windows.DarkPaint.Windows.cpp).
void InstallDarkControlHooks();
void SubclassUpDownClass();
void RegisterDarkFormClass();
void DrawDarkButtonPart(HTHEME Theme, HDC DC, int Part, int State, const RECT& R, LPCRECT Clip);
void DrawDarkCheckBox(HDC DC, bool Radio, int State, const RECT& R);
void DrawDarkGroupBox(HDC DC, const RECT& R);
// A filled arrow centred in R: direction 0 left, 1 right, 2 up, 3 down; white, or grey when disabled.
void DrawDarkArrow(HDC DC, const RECT& R, int Direction, bool Enabled);
void DrawDarkTab(HDC DC, int Part, int State, RECT R);
bool DrawDarkProgress(HDC DC, int Part, const RECT& R);
// The painters of the header (element 5), menu (7) and tool bar (18) parts; false when the part is
// not one of theirs.
bool DarkThemedBackground(int Element, HDC DC, int Part, int State, const RECT& R);
void DarkThemedText(int Element, HDC DC, int Part, int State, LPCWSTR Text, int Count, DWORD Flags, const RECT& R);

} // namespace tallyra::dark
