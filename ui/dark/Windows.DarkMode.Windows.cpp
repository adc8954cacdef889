/*
 * Darkens a running process by redirecting entries in the import tables of the program and the
 * common controls to replacement functions, then switching the system's own dark mode on.
 * LoadDarkSystem gathers the system's entry points as closures; ApplyDarkModeToProcess stores them
 * and drives the installation, at most once per process. The patch helpers find entries through
 * ListImports and hand back the function's real address, which the installer keeps in SystemCalls
 * so that replacements can pass calls on. The colour replacements answer from a palette that has
 * to be built before they are patched in. Theme handles opened by the replacement are recorded
 * with their class list, which ThemeClassOf looks up.
 */
#include "Windows.DarkHooks.h"

#include <commctrl.h>
#include <dwmapi.h>

#include <cstring>
#include <map>

#include "Forms.Controls.h"
#include "Forms.Forms.h"
#include "Forms.Win32.h"

namespace tallyra {

using namespace dark;

namespace {

using TRtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);

// Asks ntdll directly, because GetVersionEx reports an older version to a program whose manifest
// does not name the newer one. A missing function, a failure or a major version below 10 gives 0,
// which falls under the 17763 limit in LoadDarkSystem.
uint32_t WindowsBuild()
{
    HMODULE Ntdll = GetModuleHandleW(L"ntdll.dll");
    auto Get = Ntdll ? reinterpret_cast<TRtlGetVersion>(reinterpret_cast<void*>(GetProcAddress(Ntdll, "RtlGetVersion")))
                     : nullptr;
    OSVERSIONINFOW V{};
    V.dwOSVersionInfoSize = sizeof(V);
    if (!Get || Get(&V) != 0 || V.dwMajorVersion < 10) return 0;
    return V.dwBuildNumber;
}

// GetProcAddress takes a name pointer with only its low word set as an ordinal. A missing ordinal
// stays null through both casts, so callers can test the result in an if.
template <typename F> F Ordinal(HMODULE Module, int Number)
{
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(Module, MAKEINTRESOURCEA(Number))));
}

// Built on first use, so it does not depend on the order in which statics are initialised.
TDarkSystem& Applied()
{
    static TDarkSystem S;
    return S;
}
bool AppliedFlag = false;

} // namespace

// Each member is set only when its entry point is found, so users of the result have to test a
// member before calling it. Below build 17763 only Build is filled in.
TDarkSystem LoadDarkSystem()
{
    TDarkSystem S;
    S.Build = WindowsBuild();
    if (S.Build < 17763) return S;
    S.WindowStyle = [](void* W) { return static_cast<uint32_t>(GetWindowLongPtrW(static_cast<HWND>(W), GWL_STYLE)); };
    // Kept for the life of the process: the ordinals and the attribute call are used until it ends.
    if (HMODULE Dwm = LoadLibraryW(L"dwmapi.dll")) {
        if (auto Set = reinterpret_cast<decltype(&DwmSetWindowAttribute)>(
                reinterpret_cast<void*>(GetProcAddress(Dwm, "DwmSetWindowAttribute"))))
            S.SetWindowAttribute = [Set](void* W, uint32_t A, const void* V, uint32_t N) {
                return static_cast<long>(Set(static_cast<HWND>(W), A, V, N));
            };
    }
    HMODULE Ux = GetModuleHandleW(L"uxtheme.dll");
    if (!Ux) Ux = LoadLibraryW(L"uxtheme.dll");
    if (!Ux) return S;
    if (auto F = Ordinal<BOOL(WINAPI*)(HWND, BOOL)>(Ux, 133))
        S.AllowDarkModeForWindow = [F](void* W, bool A) { return F(static_cast<HWND>(W), A) != FALSE; };
    if (auto F = Ordinal<void(WINAPI*)()>(Ux, 104)) S.RefreshImmersiveColorPolicyState = [F] { F(); };
    if (auto F = Ordinal<void(WINAPI*)()>(Ux, 136)) S.FlushMenuThemes = [F] { F(); };
    // Ordinal 135 takes an int from build 18362 on and a BOOL before, so the build decides which
    // type the same address is cast to. At most one of the two members is therefore set.
    if (S.Build >= 18362) {
        if (auto F = Ordinal<int(WINAPI*)(int)>(Ux, 135)) S.SetPreferredAppMode = [F](int M) { return F(M); };
    } else if (auto F = Ordinal<BOOL(WINAPI*)(BOOL)>(Ux, 135)) {
        S.AllowDarkModeForApp = [F](bool A) { return F(A) != FALSE; };
    }
    return S;
}

bool DarkModeApplied()
{
    return AppliedFlag;
}

namespace dark {

// ---- The module's import tables

namespace {

// Reads the headers of a module that is already mapped. Nt stays null unless both signatures and
// the 64-bit optional header match; Directory then returns nullptr and ListImports comes out
// empty.
struct TImage {
    BYTE* Base = nullptr;
    const IMAGE_NT_HEADERS* Nt = nullptr;

    // An HMODULE is the address the module is mapped at, so the DOS header lies right there and
    // e_lfanew is the offset from it to the PE header.
    explicit TImage(HMODULE Module) : Base(reinterpret_cast<BYTE*>(Module))
    {
        if (!Base) return;
        const auto* Dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(Base);
        if (Dos->e_magic != IMAGE_DOS_SIGNATURE) return;
        const auto* N = reinterpret_cast<const IMAGE_NT_HEADERS*>(Base + Dos->e_lfanew);
        if (N->Signature != IMAGE_NT_SIGNATURE || N->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) return;
        Nt = N;
    }
    // The header states how many directory entries it carries. The delay-load directory has index
    // 13, so a module with 13 entries or fewer has none to read.
    const IMAGE_DATA_DIRECTORY* Directory(int Index) const
    {
        if (!Nt || Nt->OptionalHeader.NumberOfRvaAndSizes <= static_cast<DWORD>(Index)) return nullptr;
        const IMAGE_DATA_DIRECTORY& D = Nt->OptionalHeader.DataDirectory[Index];
        return D.VirtualAddress && D.Size ? &D : nullptr;
    }
    // An RVA counts from the load address, not from the start of the file on disk, so this is
    // valid only for a mapped module.
    template <typename T> T* At(DWORD Rva) const { return reinterpret_cast<T*>(Base + Rva); }
};

// A set top bit marks an import by ordinal, which has no name. Otherwise the thunk is the RVA of a
// two-byte hint followed by the name. Thunk has to come from the name table, since a filled
// address table holds pointers instead of RVAs.
std::string NameOf(const TImage& I, ULONGLONG Thunk)
{
    if (IMAGE_SNAP_BY_ORDINAL64(Thunk)) return {};
    return I.At<IMAGE_IMPORT_BY_NAME>(static_cast<DWORD>(Thunk))->Name;
}

} // namespace

std::vector<TImportEntry> ListImports(HMODULE Module)
{
    std::vector<TImportEntry> List;
    const TImage I(Module);
    if (const auto* D = I.Directory(IMAGE_DIRECTORY_ENTRY_IMPORT)) {
        // The descriptor array has no count; one with a zero Name ends it.
        for (auto* Desc = I.At<IMAGE_IMPORT_DESCRIPTOR>(D->VirtualAddress); Desc->Name; ++Desc) {
            auto* Slot = I.At<ULONGLONG>(Desc->FirstThunk);
            // The loader overwrites FirstThunk with addresses, while OriginalFirstThunk keeps the
            // names. Without the latter the entry is listed with an empty name, because the values
            // left are no longer name RVAs.
            const auto* Names = I.At<ULONGLONG>(Desc->OriginalFirstThunk ? Desc->OriginalFirstThunk : Desc->FirstThunk);
            // The address and name arrays run in parallel, so both pointers must advance together;
            // a zero slot ends the pair.
            for (; *Slot; ++Slot, ++Names)
                List.push_back({I.At<char>(Desc->Name), Desc->OriginalFirstThunk ? NameOf(I, *Names) : std::string(),
                                reinterpret_cast<void**>(Slot), reinterpret_cast<void*>(*Slot), false});
        }
    }
    if (const auto* D = I.Directory(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT)) {
        for (auto* Desc = I.At<IMAGE_DELAYLOAD_DESCRIPTOR>(D->VirtualAddress); Desc->DllNameRVA; ++Desc) {
            auto* Slot = I.At<ULONGLONG>(Desc->ImportAddressTableRVA);
            const auto* Names = I.At<ULONGLONG>(Desc->ImportNameTableRVA);
            // Until its first call a delay-load slot holds the address of a loading stub, so
            // Address here need not be the function's own. That is why PatchDelayImport matches by
            // name.
            for (; *Slot; ++Slot, ++Names)
                List.push_back({I.At<char>(Desc->DllNameRVA), NameOf(I, *Names), reinterpret_cast<void**>(Slot),
                                reinterpret_cast<void*>(*Slot), true});
        }
    }
    return List;
}

void* PatchImportSlot(void** Slot, void* New)
{
    DWORD Old = 0;
    // Import entries commonly lie in read-only pages once loading is done, where a plain write
    // would fault.
    if (!VirtualProtect(Slot, sizeof(void*), PAGE_READWRITE, &Old)) return nullptr;
    void* Previous = *Slot;
    *Slot = New;
    DWORD Ignored = 0;
    // Failing to put the old protection back leaves the entry writable, which harms nothing.
    (void)VirtualProtect(Slot, sizeof(void*), Old, &Ignored);
    return Previous;
}

// Matches by address instead of by name, which also finds entries imported by ordinal. Once
// patched, the entry no longer holds that address, so repeating the call finds nothing and returns
// nullptr.
void* PatchImport(HMODULE Module, const char* Dll, const char* Function, void* New)
{
    // This only looks the DLL up and does not load it: an ordinary import of Module would already
    // have brought it in.
    HMODULE Target = GetModuleHandleA(Dll);
    void* Address = Target ? reinterpret_cast<void*>(GetProcAddress(Target, Function)) : nullptr;
    if (!Address) return nullptr;
    for (const TImportEntry& E : ListImports(Module))
        if (!E.Delayed && _stricmp(E.Dll.c_str(), Dll) == 0 && E.Address == Address)
            return PatchImportSlot(E.Slot, New);
    return nullptr;
}

void* PatchDelayImport(HMODULE Module, const char* Dll, const char* Function, void* New)
{
    for (const TImportEntry& E : ListImports(Module)) {
        // An entry imported by ordinal has an empty name and so never equals Function.
        if (!E.Delayed || _stricmp(E.Dll.c_str(), Dll) != 0 || E.Function != Function) continue;
        // Loads the DLL if need be. The reference is not released, so the address returned stays
        // valid for later calls through SystemCalls.
        HMODULE Target = LoadLibraryA(Dll);
        void* Address = Target ? reinterpret_cast<void*>(GetProcAddress(Target, Function)) : nullptr;
        if (!Address || !PatchImportSlot(E.Slot, New)) return nullptr;
        return Address;
    }
    return nullptr;
}

// ---- State of the replacements

TSystemCalls& SystemCalls()
{
    // The values follow the order of the struct's fields. The three theme calls start null, and
    // DrawStateW, left out at the end, takes its nullptr default; it has to be set before
    // DarkDrawStateW runs.
    static TSystemCalls C{&::CreateWindowExW, &::DeleteObject, nullptr, nullptr, nullptr, &::DrawFrameControl};
    return C;
}

namespace {

TDarkColor PaletteValues[DarkPaletteCount];
// Filled on demand by DarkGetSysColorBrush and kept for the whole process. DarkDeleteObject
// compares against this array to protect them.
HBRUSH Brushes[DarkPaletteCount];

// Has to run before GetSysColor is patched: the two gradient colours are to come from the system,
// whereas the replacement would read them back from this still empty table.
void BuildPalette()
{
    for (int I = 0; I < DarkPaletteCount; ++I)
        PaletteValues[I] =
            DarkPaletteEntry(I, GetSysColor(COLOR_GRADIENTACTIVECAPTION), GetSysColor(COLOR_GRADIENTINACTIVECAPTION));
}

// Keyed by the numeric value of the handle. Recording a value again, as when the system reuses a
// handle, replaces the old class list.
std::map<uint64_t, std::string>& ThemeClassMap()
{
    static std::map<uint64_t, std::string> Map;
    return Map;
}

} // namespace

std::string ThemeClassOf(HTHEME Theme)
{
    const auto I = ThemeClassMap().find(reinterpret_cast<uint64_t>(Theme));
    return I == ThemeClassMap().end() ? std::string() : I->second;
}

void RecordThemeClass(HTHEME Theme, const std::string& ClassList)
{
    ThemeClassMap()[reinterpret_cast<uint64_t>(Theme)] = ClassList;
}

const TDarkSystem& AppliedSystem()
{
    return Applied();
}

void AllowDarkModeFor(HWND Window)
{
    if (Applied().AllowDarkModeForWindow) Applied().AllowDarkModeForWindow(Window, true);
}

namespace {
// Whether the common controls' theme calls reach the dark painters. Wine's common controls call
// the theme library without a delay-load directory, so there they cannot: its light theme would
// paint them. They are then drawn classic, in the replaced system colours.
bool ThemeHooked = false;
} // namespace

bool ThemeCallsHooked()
{
    return ThemeHooked;
}

void AllowDarkWindow(HWND Window)
{
    AllowDarkModeFor(Window);
    // The theme's result only shows in the look: a refused one leaves the light look.
    if (ThemeHooked)
        (void)SetWindowTheme(Window, L"DarkMode_Explorer", nullptr);
    else
        DrawClassic(Window);
}

void DrawClassic(HWND Window)
{
    // A class list no theme has: the control opens no theme and draws classic. (Empty names
    // would read as "no choice" and keep the default theme.)
    if (!ThemeHooked) (void)SetWindowTheme(Window, L" ", L" ");
}

// ---- The replacements

DWORD WINAPI DarkGetSysColor(int Index)
{
    // An index outside the table gives 0, the value GetSysColor itself returns for an invalid
    // index.
    return Index >= 0 && Index < DarkPaletteCount ? PaletteValues[Index] : 0;
}

HBRUSH WINAPI DarkGetSysColorBrush(int Index)
{
    if (Index < 0 || Index >= DarkPaletteCount) return CreateSolidBrush(0);
    // Created once and then shared, so repeated calls return the same handle, as callers of
    // GetSysColorBrush expect.
    if (!Brushes[Index]) Brushes[Index] = CreateSolidBrush(PaletteValues[Index]);
    return Brushes[Index];
}

// Reports success for a palette brush without deleting it, since others still use the shared
// handle. Null skips the comparison because brushes not yet created are null too and would match.
BOOL WINAPI DarkDeleteObject(HGDIOBJ Object)
{
    if (Object)
        for (HBRUSH B : Brushes)
            if (B == Object) return TRUE;
    return SystemCalls().DeleteObject(Object);
}

BOOL WINAPI DarkDrawEdge(HDC DC, LPRECT Rect, UINT Edge, UINT Flags)
{
    if (!Rect || IsRectEmpty(Rect)) return FALSE;
    RECT R = *Rect;
    // Moves right and bottom onto the last pixels inside the rectangle. LineTo leaves out its end
    // point, hence the extra 1 in the calls below: for 0,0,10,10 the top line runs from 0 to 10
    // and covers pixels 0 to 9.
    R.right -= 1;
    R.bottom -= 1;
    // The stock DC pen takes its colour from the DC, so lines can change colour without pens being
    // created and freed. The old pen and colour are put back at the end.
    HGDIOBJ OldPen = SelectObject(DC, GetStockObject(DC_PEN));
    const COLORREF OldColor = GetDCPenColor(DC);
    // Draws the requested sides one pixel wide, then shrinks R so that the next ring falls inside
    // this one. The outer ring therefore has to be drawn first.
    auto Ring = [&](bool Raised) {
        const COLORREF TopLeft = Raised ? DarkHighlight : DarkShadow, BottomRight = Raised ? DarkShadow : DarkHighlight;
        auto Line = [&](COLORREF C, int X1, int Y1, int X2, int Y2) {
            SetDCPenColor(DC, C);
            MoveToEx(DC, X1, Y1, nullptr);
            LineTo(DC, X2, Y2);
        };
        if (Flags & BF_LEFT) Line(TopLeft, R.left, R.bottom, R.left, R.top - 1);
        if (Flags & BF_TOP) Line(TopLeft, R.left, R.top, R.right + 1, R.top);
        if (Flags & BF_RIGHT) Line(BottomRight, R.right, R.top, R.right, R.bottom + 1);
        if (Flags & BF_BOTTOM) Line(BottomRight, R.left, R.bottom, R.right + 1, R.bottom);
        InflateRect(&R, -1, -1);
    };
    // EDGE_RAISED sets both raised bits and gives two raised rings; EDGE_ETCHED gives a sunken
    // outer and a raised inner one.
    if (Edge & (BDR_RAISEDOUTER | BDR_SUNKENOUTER)) Ring((Edge & BDR_RAISEDOUTER) != 0);
    if (Edge & (BDR_RAISEDINNER | BDR_SUNKENINNER)) Ring((Edge & BDR_RAISEDINNER) != 0);
    SetDCPenColor(DC, OldColor);
    SelectObject(DC, OldPen);
    // Undoes the shift by one before handing R back: 0,0,10,10 with two rings stands at 2,2,7,7
    // here and is returned as 2,2,8,8.
    if (Flags & BF_ADJUST) {
        R.right += 1;
        R.bottom += 1;
        *Rect = R;
    }
    return TRUE;
}

HWND WINAPI DarkCreateWindowEx(DWORD ExStyle, LPCWSTR ClassName, LPCWSTR WindowName, DWORD Style, int X, int Y,
                               int Width, int Height, HWND Parent, HMENU Menu, HINSTANCE Instance, LPVOID Param)
{
    // Only the control the component layer is making now is taken as one: any other creation
    // parameter may point anywhere.
    platform::TWinControl* C = platform::ControlBeingCreated();
    // WS_EX_CONTEXTHELP serves as the mark DarkOpenThemeData looks for. Forms get another class
    // name and no mark; other windows get it when they are children or lack a full caption.
    // WS_CAPTION is two bits, so the whole mask is compared: a window with only a border still
    // counts as having no caption.
    if (C && Param == C && dynamic_cast<platform::TCustomForm*>(C))
        ClassName = L"TCustomForm";
    else if ((Style & WS_CAPTION) != WS_CAPTION || (Style & WS_CHILD))
        // A top-level window with a caption would show a help button for the mark.
        ExStyle |= WS_EX_CONTEXTHELP;
    return SystemCalls().CreateWindowExW(ExStyle, ClassName, WindowName, Style, X, Y, Width, Height, Parent, Menu,
                                         Instance, Param);
}

// Unmarked windows and the month calendar get the system's theme, unrecorded. Otherwise the handle
// is recorded under the class list really used: "BUTTON" on a marked window is opened and recorded
// as "DarkMode_Explorer::Button", while a list without a dark counterpart keeps its own name. A
// null Window takes this second route too.
HTHEME WINAPI DarkOpenThemeData(HWND Window, LPCWSTR ClassList)
{
    auto Open = SystemCalls().OpenThemeData;
    if (!Open) return nullptr;
    const bool Marked = Window && (GetWindowLongPtrW(Window, GWL_EXSTYLE) & WS_EX_CONTEXTHELP);
    const std::string Classes = ClassList ? platform::win32::Narrow(ClassList) : std::string();
    if ((Window && !Marked) || _stricmp(Classes.c_str(), "MONTHCAL") == 0) return Open(Window, ClassList);
    std::string Used = Classes;
    if (std::string Dark = DarkThemeClass(Classes); !Dark.empty()) {
        // Has to happen before Window is cleared for the Open call below.
        if (Window) AllowDarkModeFor(Window);
        Used = Dark;
        Window = nullptr;
    }
    HTHEME Theme = Open(Window, platform::win32::Wide(Used).c_str());
    if (Theme) RecordThemeClass(Theme, Used);
    return Theme;
}

BOOL WINAPI DarkDrawFrameControl(HDC DC, LPRECT Rect, UINT Type, UINT State)
{
    // The low five bits name the kind of control; the state flags lie above them.
    const UINT Kind = State & 0x1F;
    if (Type == DFC_BUTTON && Rect && Kind == DFCS_BUTTONPUSH) {
        RECT R = *Rect;
        FillRect(DC, &R, DarkGetSysColorBrush((State & DFCS_PUSHED) ? COLOR_3DDKSHADOW : COLOR_BTNFACE));
        DarkDrawEdge(DC, &R, (State & DFCS_PUSHED) ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_ADJUST);
        if (State & DFCS_ADJUSTRECT) *Rect = R;
        return TRUE;
    }
    if (Type == DFC_BUTTON && Rect && (Kind == DFCS_BUTTONCHECK || Kind == DFCS_BUTTONRADIO)) {
        // The themed states: 1 to 4 normal, hot, pressed, disabled; 5 to 8 the same checked.
        int Part = (State & DFCS_INACTIVE) ? 4 : (State & DFCS_PUSHED) ? 3 : (State & DFCS_HOT) ? 2 : 1;
        // A pressed checked box becomes 3 + 4 = 7, for which CheckImagePrefix names the unchecked
        // image.
        if (State & DFCS_CHECKED) Part += 4;
        DrawDarkCheckBox(DC, Kind == DFCS_BUTTONRADIO, Part, *Rect);
        return TRUE;
    }
    // The upper limit keeps Kind within the six entries of Direction; higher kinds such as the
    // size grip go on to the system.
    if (Type == DFC_SCROLL && Rect && Kind <= DFCS_SCROLLCOMBOBOX) {
        RECT R = *Rect;
        FillRect(DC, &R, DarkGetSysColorBrush(COLOR_BTNFACE));
        DarkDrawEdge(DC, &R, (State & DFCS_PUSHED) ? BDR_SUNKENOUTER : EDGE_RAISED, BF_RECT | BF_ADJUST);
        // Up 0, down 1, left 2, right 3, the combo box's button down.
        static const int Direction[] = {2, 3, 0, 1, 3, 3};
        // BF_ADJUST has already shrunk R, so the arrow is centred inside the edge.
        DrawDarkArrow(DC, R, Direction[Kind], !(State & DFCS_INACTIVE));
        return TRUE;
    }
    return SystemCalls().DrawFrameControl(DC, Rect, Type, State);
}

// The system draws a disabled caption embossed, in its own light colours where the call comes from
// inside it: on the dark face that reads as bright as an enabled one. A disabled text is drawn flat
// in the dark grey text colour instead; pictures keep the system's disabled look.
BOOL WINAPI DarkDrawStateW(HDC DC, HBRUSH Brush, DRAWSTATEPROC Output, LPARAM Data, WPARAM Length, int X, int Y,
                           int Width, int Height, UINT Flags)
{
    // DST_COMPLEX is 0, so a call that names no type counts as text.
    const UINT Type = Flags & 0x000F;
    const bool Text = Type == DST_COMPLEX || Type == DST_TEXT || Type == DST_PREFIXTEXT;
    if (!(Flags & DSS_DISABLED) || !Text)
        return SystemCalls().DrawStateW(DC, Brush, Output, Data, Length, X, Y, Width, Height, Flags);
    // With DSS_DISABLED removed the system draws plain text in the DC's text colour, which is why
    // the grey is set here and the old colour restored afterwards.
    const COLORREF Old = SetTextColor(DC, DarkGetSysColor(COLOR_GRAYTEXT));
    const BOOL Done =
        SystemCalls().DrawStateW(DC, Brush, Output, Data, Length, X, Y, Width, Height, Flags & ~UINT(DSS_DISABLED));
    SetTextColor(DC, Old);
    return Done;
}

// Draws on a copy because Dest is read-only to the callee. Content receives the inner rectangle
// only when BF_ADJUST asks for it.
HRESULT WINAPI DarkDrawThemeEdge(HTHEME, HDC DC, int, int, LPCRECT Dest, UINT Edge, UINT Flags, LPRECT Content)
{
    RECT R = *Dest;
    DarkDrawEdge(DC, &R, Edge, Flags);
    if ((Flags & BF_ADJUST) && Content) *Content = R;
    return S_OK;
}

namespace {

// Previous keeps its value when nothing was patched, so a null that the caller put there tells it
// to leave SystemCalls as it was.
template <typename F> void Patch(void*& Previous, HMODULE Module, const char* Dll, const char* Name, F New, bool Delay)
{
    void* Old = Delay ? PatchDelayImport(Module, Dll, Name, reinterpret_cast<void*>(New))
                      : PatchImport(Module, Dll, Name, reinterpret_cast<void*>(New));
    if (Old) Previous = Old;
}

void RegisterDarkFormClassOnce()
{
    RegisterDarkFormClass();
}

// Handles the program's imports first, then those of the common controls. Addresses that a
// replacement passes calls on to go into SystemCalls; Ignored takes the rest, where the
// replacement needs no original or already has it.
void InstallDarkHooks()
{
    BuildPalette();
    RegisterDarkFormClassOnce();
    // Constructs the map now, ahead of the first hooked call.
    ThemeClassMap();
    TSystemCalls& S = SystemCalls();
    HMODULE Program = GetModuleHandleW(nullptr);
    void* Ignored = nullptr;
    void* Create = nullptr;
    Patch(Create, Program, "user32.dll", "CreateWindowExW", &DarkCreateWindowEx, false);
    if (Create) S.CreateWindowExW = reinterpret_cast<decltype(S.CreateWindowExW)>(Create);
    Patch(Ignored, Program, "user32.dll", "DrawEdge", &DarkDrawEdge, false);
    Patch(Ignored, Program, "user32.dll", "GetSysColor", &DarkGetSysColor, false);
    Patch(Ignored, Program, "user32.dll", "GetSysColorBrush", &DarkGetSysColorBrush, false);
    // The component layer draws its own check list boxes' boxes and buttons as frame controls.
    void* Frame = nullptr;
    Patch(Frame, Program, "user32.dll", "DrawFrameControl", &DarkDrawFrameControl, false);
    if (Frame) S.DrawFrameControl = reinterpret_cast<decltype(S.DrawFrameControl)>(Frame);
    void* Delete = nullptr;
    Patch(Delete, Program, "gdi32.dll", "DeleteObject", &DarkDeleteObject, false);
    if (Delete) S.DeleteObject = reinterpret_cast<decltype(S.DeleteObject)>(Delete);

    HMODULE Comctl = GetModuleHandleW(L"comctl32.dll");
    // Leaves ThemeHooked false, so AllowDarkWindow will choose classic drawing.
    if (!Comctl) return;
    void* P = nullptr;
    Patch(P, Comctl, "uxtheme.dll", "OpenThemeData", &DarkOpenThemeData, true);
    if (P) S.OpenThemeData = reinterpret_cast<decltype(S.OpenThemeData)>(P);
    P = nullptr;
    Patch(P, Comctl, "uxtheme.dll", "DrawThemeText", &DarkDrawThemeText, true);
    if (P) S.DrawThemeText = reinterpret_cast<decltype(S.DrawThemeText)>(P);
    P = nullptr;
    Patch(P, Comctl, "uxtheme.dll", "DrawThemeBackground", &DarkDrawThemeBackground, true);
    if (P) S.DrawThemeBackground = reinterpret_cast<decltype(S.DrawThemeBackground)>(P);
    Patch(Ignored, Comctl, "uxtheme.dll", "DrawThemeEdge", &DarkDrawThemeEdge, true);
    Patch(Ignored, Comctl, "gdi32.dll", "DeleteObject", &DarkDeleteObject, false);
    Patch(Ignored, Comctl, "user32.dll", "DrawEdge", &DarkDrawEdge, false);
    // All three are needed: opening records the classes, the other two draw. If one is missing,
    // windows are sent down the classic route instead.
    ThemeHooked = S.OpenThemeData && S.DrawThemeBackground && S.DrawThemeText;
    if (!ThemeHooked) {
        // The classic drawing that stands in asks the system colours and frame controls itself.
        Patch(Ignored, Comctl, "user32.dll", "GetSysColor", &DarkGetSysColor, false);
        Patch(Ignored, Comctl, "user32.dll", "GetSysColorBrush", &DarkGetSysColorBrush, false);
        Patch(Ignored, Comctl, "user32.dll", "DrawFrameControl", &DarkDrawFrameControl, false);
        void* State = nullptr;
        Patch(State, Comctl, "user32.dll", "DrawStateW", &DarkDrawStateW, false);
        if (State) S.DrawStateW = reinterpret_cast<decltype(S.DrawStateW)>(State);
        // The common controls keep the colours they read at their start; a colour change makes
        // them read the replaced ones.
        for (const wchar_t* Class : {WC_TABCONTROLW, TOOLBARCLASSNAMEW, WC_HEADERW, WC_LISTVIEWW}) {
            // A hidden window that exists only to receive the message. It is created through S,
            // not the patched entry, so it carries no mark.
            if (HWND W = S.CreateWindowExW(0, Class, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr)) {
                SendMessageW(W, WM_SYSCOLORCHANGE, 0, 0);
                DestroyWindow(W);
            }
        }
    }
}

} // namespace

} // namespace dark

bool ApplyDarkModeToProcess(const TDarkSystem& System)
{
    // Later calls change nothing, even with a different System; patching twice would serve no
    // purpose as the entries already hold the replacements.
    if (AppliedFlag) return false;
    AppliedFlag = true;
    // Stored before the hooks go in, because DarkOpenThemeData reaches AllowDarkModeForWindow
    // through it.
    Applied() = System;
    // The common controls must be loaded for their tables to be patched (the manifest picks v6).
    INITCOMMONCONTROLSEX Init{sizeof(Init), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS};
    (void)InitCommonControlsEx(&Init);
    dark::InstallDarkHooks();
    dark::SubclassUpDownClass();
    SwitchSystemToDark(System);
    dark::InstallDarkControlHooks();
    return true;
}

} // namespace tallyra
