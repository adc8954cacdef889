/*
 * Drives real windows through the Win32 message queue and copies what they draw into pixel
 * buffers. The window procedure finds its test object through the window's user data, records
 * input there and paints through the object's callback. Posted keys, text and clicks only wait in
 * the queue, so a test has to pump messages on the window's thread before it looks at Received.
 * Pictures go through a memory bitmap, filled either by a drawing call or by a copy from the
 * window's device context.
 */
#include "Testkit.Window.h"

#include "Testkit.DibSection.h"

#include <windows.h>

#include <stdexcept>

namespace testkit {

namespace {

const wchar_t* const TestWindowClass = L"TestkitWindow";

// The first call measures and the second converts. With an explicit length no terminator is
// counted, so the two bytes of "é" give a string of one unit. Empty text returns early because the
// API treats a length of 0 as an error.
std::wstring Wide(const std::string& Utf8)
{
    if (Utf8.empty()) return {};
    std::wstring W(size_t(MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), int(Utf8.size()), nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), int(Utf8.size()), W.data(), int(W.size()));
    return W;
}

std::string Narrow(const wchar_t* W, int Length)
{
    if (Length <= 0) return {};
    std::string S(size_t(WideCharToMultiByte(CP_UTF8, 0, W, Length, nullptr, 0, nullptr, nullptr)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, W, Length, S.data(), int(S.size()), nullptr, nullptr);
    return S;
}

LRESULT CALLBACK TestWindowProc(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam)
{
    // Null while CreateWindowExW is still running and again once the destructor has cleared it;
    // such messages get only the default handling.
    auto* Self = reinterpret_cast<TTestWindow*>(GetWindowLongPtrW(Window, GWLP_USERDATA));
    if (Self) {
        if ((Msg >= WM_KEYFIRST && Msg <= WM_KEYLAST) || (Msg >= WM_MOUSEFIRST && Msg <= WM_MOUSELAST))
            Self->Received.push_back({Msg, WParam, LParam});
        if (Msg == WM_PAINT || Msg == WM_PRINTCLIENT) {
            PAINTSTRUCT PS;
            // BeginPaint also validates the update region, without which WM_PAINT would keep
            // coming. WM_PRINTCLIENT brings its own device context in WParam and must not be
            // paired with EndPaint.
            HDC DC = Msg == WM_PAINT ? BeginPaint(Window, &PS) : reinterpret_cast<HDC>(WParam);
            RECT R;
            GetClientRect(Window, &R);
            if (Self->Paint)
                Self->Paint(DC, R.right, R.bottom);
            else
                FillRect(DC, &R, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
            if (Msg == WM_PAINT) EndPaint(Window, &PS);
            return 0;
        }
        if (Msg == WM_ERASEBKGND) return 1;
    }
    return DefWindowProcW(Window, Msg, WParam, LParam);
}

// From the window's own device context (Whole: with the frame). Under Wine a window of this
// process keeps its own surface, so other windows above it do not show.
TPixels FromWindow(HWND Window, bool Whole, int32_t W, int32_t H)
{
    if (W <= 0 || H <= 0) return {};
    TDibSection S(W, H);
    HDC DC = Whole ? GetWindowDC(Window) : GetDC(Window);
    BitBlt(S.DC, 0, 0, W, H, DC, 0, 0, SRCCOPY);
    ReleaseDC(Window, DC);
    return S.Pixels();
}

} // namespace

void PumpMessages(int Ms)
{
    PumpUntil([] { return false; }, Ms);
}

bool PumpUntil(const std::function<bool()>& Done, int TimeoutMs)
{
    // Done is asked after each dispatched message and once more when the queue is empty; only then
    // is the deadline compared. A timeout of 0 therefore still serves what is queued.
    const ULONGLONG End = GetTickCount64() + ULONGLONG(TimeoutMs);
    for (;;) {
        MSG M;
        while (PeekMessageW(&M, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&M);
            DispatchMessageW(&M);
            if (Done()) return true;
        }
        if (Done()) return true;
        if (GetTickCount64() >= End) return false;
        // Wakes early for new input, and after 10 ms at the latest, so a Done that depends on
        // something other than messages is still polled.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

TTestWindow::TTestWindow(int32_t ClientWidth, int32_t ClientHeight, TPaint APaint, const std::string& Title)
    : Paint(std::move(APaint))
{
    WNDCLASSEXW WC{};
    WC.cbSize = sizeof WC;
    WC.lpfnWndProc = TestWindowProc;
    WC.hInstance = GetModuleHandleW(nullptr);
    WC.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    WC.lpszClassName = TestWindowClass;
    // The class stays registered after a window is gone, so a second window in the process finds
    // it existing, which is fine.
    if (!RegisterClassExW(&WC) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        throw std::runtime_error("RegisterClassExW failed");
    RECT R{0, 0, ClientWidth, ClientHeight};
    const DWORD Style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
    // Grows the client size to the outer size; left and top turn negative, hence the differences
    // below.
    AdjustWindowRectEx(&R, Style, FALSE, WS_EX_TOPMOST);
    // Top-most, so that its screen captures hold, and in the screen's bottom-right corner, where
    // the windows of tests running beside it (placed from the top left) do not lie below it.
    const int W = R.right - R.left, H = R.bottom - R.top;
    const int X = GetSystemMetrics(SM_CXSCREEN) - W - 16, Y = GetSystemMetrics(SM_CYSCREEN) - H - 16;
    FHandle = CreateWindowExW(WS_EX_TOPMOST, TestWindowClass, Wide(Title).c_str(), Style, X, Y, W, H, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    if (!FHandle) throw std::runtime_error("CreateWindowExW failed");
    // Must precede showing the window, so that the first paint finds the object.
    SetWindowLongPtrW(FHandle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // Not activated: tests beside this one keep their keyboard focus.
    ShowWindow(FHandle, SW_SHOWNOACTIVATE);
    // Sends a pending WM_PAINT directly, so Paint can run before the constructor returns.
    UpdateWindow(FHandle);
}

TTestWindow::~TTestWindow()
{
    // Cleared first, so that messages sent during destruction no longer reach the object.
    SetWindowLongPtrW(FHandle, GWLP_USERDATA, 0);
    DestroyWindow(FHandle);
}

void PostKey(HWND Window, uint32_t Key)
{
    const UINT Scan = MapVirtualKeyW(Key, MAPVK_VK_TO_VSC);
    // Bits 0-15 hold the repeat count and the scan code starts at bit 16; the release adds bits 30
    // (was down) and 31 (going up). Scan code 0x1E gives 0x001E0001, then 0xC01E0001.
    PostMessageW(Window, WM_KEYDOWN, Key, LPARAM(1 | Scan << 16));
    PostMessageW(Window, WM_KEYUP, Key, LPARAM(1 | Scan << 16 | 0xC0000000u));
}

void PostText(HWND Window, const std::string& Utf8)
{
    for (wchar_t C : Wide(Utf8)) PostMessageW(Window, WM_CHAR, WPARAM(C), 1);
}

void PostClick(HWND Window, int32_t X, int32_t Y, TMouseButton Button)
{
    // X goes in the low word and Y in the high word: (10, 20) becomes 0x0014000A.
    const LPARAM At = MAKELPARAM(X, Y);
    const bool Left = Button == TMouseButton::mbLeft;
    PostMessageW(Window, WM_MOUSEMOVE, 0, At);
    PostMessageW(Window, Left ? WM_LBUTTONDOWN : WM_RBUTTONDOWN, Left ? MK_LBUTTON : MK_RBUTTON, At);
    PostMessageW(Window, Left ? WM_LBUTTONUP : WM_RBUTTONUP, 0, At);
}

TPixels DrawnClient(HWND Window, const std::function<void(HDC, int32_t, int32_t)>& Draw)
{
    RECT R;
    GetClientRect(Window, &R);
    if (R.right <= 0 || R.bottom <= 0) return {};
    TDibSection S(R.right, R.bottom);
    Draw(S.DC, R.right, R.bottom);
    return S.Pixels();
}

TPixels PaintedClient(HWND Window)
{
    return DrawnClient(Window, [Window](HDC Target, int32_t, int32_t) {
        // Sent, not posted: the painting is finished before the pixels are read.
        SendMessageW(Window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(Target), PRF_CLIENT);
    });
}

TPixels CaptureClient(HWND Window)
{
    RECT R;
    GetClientRect(Window, &R);
    return FromWindow(Window, false, R.right, R.bottom);
}

TPixels CaptureWindow(HWND Window)
{
    // Screen coordinates, unlike the client rectangle, which starts at (0, 0); the size is
    // therefore a difference.
    RECT R;
    GetWindowRect(Window, &R);
    return FromWindow(Window, true, R.right - R.left, R.bottom - R.top);
}

std::string WindowClassName(HWND Window)
{
    wchar_t Name[256];
    return Narrow(Name, GetClassNameW(Window, Name, 256));
}

std::string WindowTitle(HWND Window)
{
    wchar_t Title[512];
    return Narrow(Title, GetWindowTextW(Window, Title, 512));
}

HWND FindShownWindow(uint32_t ProcessId, const std::string& ClassPart, const std::string& TitlePart)
{
    // Carries the criteria through EnumWindows' single LPARAM. Its references stay valid because
    // the enumeration ends before this function returns.
    struct TSearch {
        uint32_t Pid;
        const std::string &Class, &Title;
        HWND Found = nullptr;
    } Search{ProcessId, ClassPart, TitlePart};
    EnumWindows(
        [](HWND W, LPARAM P) -> BOOL {
            auto& S = *reinterpret_cast<TSearch*>(P);
            DWORD Pid = 0;
            GetWindowThreadProcessId(W, &Pid);
            if (!IsWindowVisible(W) || (S.Pid && Pid != S.Pid)) return TRUE;
            if (WindowClassName(W).find(S.Class) == std::string::npos ||
                WindowTitle(W).find(S.Title) == std::string::npos)
                return TRUE;
            // Returning FALSE ends the enumeration at the first match.
            S.Found = W;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&Search));
    return Search.Found;
}

namespace {
// The saved and the dark colours follow this order, so a change here must be made in both.
const int DarkIndexes[4] = {COLOR_BTNFACE, COLOR_BTNTEXT, COLOR_WINDOW, COLOR_WINDOWTEXT};
}

TDarkSystemColors::TDarkSystemColors()
{
    for (int I = 0; I < 4; ++I) FSaved[I] = GetSysColor(DarkIndexes[I]);
    const COLORREF Dark[] = {RGB(0x2b, 0x2b, 0x2b), RGB(0xf0, 0xf0, 0xf0), RGB(0x20, 0x20, 0x20),
                             RGB(0xf0, 0xf0, 0xf0)};
    SetSysColors(4, DarkIndexes, Dark);
}

TDarkSystemColors::~TDarkSystemColors()
{
    const COLORREF Saved[] = {FSaved[0], FSaved[1], FSaved[2], FSaved[3]};
    SetSysColors(4, DarkIndexes, Saved);
}

} // namespace testkit
