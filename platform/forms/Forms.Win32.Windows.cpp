/*
 * Converts text between UTF-8 and UTF-16 and answers DPI questions for the Windows units. Each DPI
 * function looks its system call up by name once, keeps the pointer in a function-local static,
 * and takes another route when the lookup yields null. DpiForSystem is the last resort of the
 * window and monitor queries and the base from which MessageFont scales.
 */
#include "Forms.Win32.h"

#include <algorithm>

namespace platform::win32 {

std::wstring Wide(std::string_view Utf8)
{
    if (Utf8.empty()) return {};
    // The explicit length keeps a terminating zero out of the count and lets zeros inside the text
    // through. This call only measures, the second one fills; a length of 0 would make it fail,
    // hence the early return.
    const int N = MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), static_cast<int>(Utf8.size()), nullptr, 0);
    std::wstring Result(static_cast<size_t>(N), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), static_cast<int>(Utf8.size()), Result.data(), N);
    return Result;
}

std::string Narrow(std::wstring_view Text)
{
    if (Text.empty()) return {};
    const int N =
        WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0, nullptr, nullptr);
    std::string Result(static_cast<size_t>(N), '\0');
    WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), Result.data(), N, nullptr, nullptr);
    return Result;
}

HINSTANCE ModuleInstance()
{
    return GetModuleHandleW(nullptr);
}

namespace {

template <class F> F User32(const char* Name)
{
    static HMODULE User = GetModuleHandleW(L"user32.dll");
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(User, Name)));
}

} // namespace

UINT DpiForWindow(HWND Window)
{
    static auto Fn = User32<UINT(WINAPI*)(HWND)>("GetDpiForWindow");
    // A null window, like a call that returns 0, ends in the system DPI, so callers never get 0
    // from here.
    const UINT Dpi = Fn && Window ? Fn(Window) : 0;
    return Dpi ? Dpi : DpiForSystem();
}

UINT DpiForSystem()
{
    static auto Fn = User32<UINT(WINAPI*)()>("GetDpiForSystem");
    if (Fn) return Fn();
    const TWindowDC DC(nullptr);
    const int Dpi = GetDeviceCaps(DC.Get(), LOGPIXELSY);
    return Dpi > 0 ? static_cast<UINT>(Dpi) : 96;
}

UINT DpiForMonitor(HMONITOR Monitor)
{
    using TFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    static HMODULE Shcore = LoadLibraryW(L"shcore.dll");
    static auto Fn =
        Shcore ? reinterpret_cast<TFn>(reinterpret_cast<void*>(GetProcAddress(Shcore, "GetDpiForMonitor"))) : nullptr;
    UINT X = 0, Y = 0;
    if (Fn && Monitor && SUCCEEDED(Fn(Monitor, 0 /* MDT_EFFECTIVE_DPI */, &X, &Y)) && Y) return Y;
    return DpiForSystem();
}

bool AdjustWindowRectForDpi(RECT& Rect, DWORD Style, DWORD ExStyle, UINT Dpi, bool HasMenu)
{
    static auto Fn = User32<BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT)>("AdjustWindowRectExForDpi");
    if (Fn) return Fn(&Rect, Style, HasMenu, ExStyle, Dpi) != 0;
    // This call takes no DPI, so the frame is then measured without regard to Dpi.
    return AdjustWindowRectEx(&Rect, Style, HasMenu, ExStyle) != 0;
}

int SystemMetricsForDpi(int Index, UINT Dpi)
{
    static auto Fn = User32<int(WINAPI*)(int, UINT)>("GetSystemMetricsForDpi");
    return Fn ? Fn(Index, Dpi) : GetSystemMetrics(Index);
}

LOGFONTW MessageFont(UINT Dpi)
{
    NONCLIENTMETRICSW M{};
    M.cbSize = sizeof(M);
    static auto Fn = User32<BOOL(WINAPI*)(UINT, UINT, void*, UINT, UINT)>("SystemParametersInfoForDpi");
    if (Fn && Fn(SPI_GETNONCLIENTMETRICS, sizeof(M), &M, 0, Dpi)) return M.lfMessageFont;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(M), &M, 0)) {
        const UINT Sys = DpiForSystem();
        // The older call knows nothing of Dpi, so the height is rescaled from the system's: -12 at
        // 96 becomes -18 at 144.
        M.lfMessageFont.lfHeight = MulDiv(M.lfMessageFont.lfHeight, static_cast<int>(Dpi), static_cast<int>(Sys));
        return M.lfMessageFont;
    }
    LOGFONTW Fallback{};
    // A negative height asks for character height rather than cell height; 9 points at 96 DPI give
    // -12.
    Fallback.lfHeight = -MulDiv(9, static_cast<int>(Dpi), 72);
    wcscpy(Fallback.lfFaceName, L"Segoe UI");
    return Fallback;
}

void PlaceAtRightEnd(HWND Edit, HWND Child, int Width)
{
    RECT RC;
    GetClientRect(Edit, &RC);
    // Child gets at most half the client width: asked for 80 in an edit 100 wide, it is 50 wide at
    // x 50, and the right margin becomes 52.
    Width = std::min<int>(Width, RC.right / 2);
    SetWindowPos(Child, nullptr, RC.right - Width, 0, Width, RC.bottom, SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(Edit, EM_SETMARGINS, EC_RIGHTMARGIN, MAKELPARAM(0, Width + 2));
}

} // namespace platform::win32
