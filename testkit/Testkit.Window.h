#pragma once
// Windows only: windows driven by real window messages and pictures of them. A plain top-level
// test window that records what reaches it, keys, text and clicks posted as the system posts
// them, and captures of a client area (as the screen shows it, as the window paints it anew, or
// as a callback draws it) or of a whole window with its frame, into testkit::TPixels.
// The system headers stay out, so the engine's tests may include this after their own headers.

#include "Testkit.Pixels.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct HWND__;
struct HDC__;

namespace testkit {

// Serves the calling thread's messages for Ms milliseconds.
void PumpMessages(int Ms);
// Serves them until Done answers true (checked between messages); false after TimeoutMs.
bool PumpUntil(const std::function<bool()>& Done, int TimeoutMs = 5000);

struct TWindowMessage {
    uint32_t Msg;
    uintptr_t WParam;
    intptr_t LParam;
};

// A shown top-level window of ClientWidth × ClientHeight; Paint draws its client area (white when
// none). Every key, character and mouse message that reaches it is kept in Received.
class TTestWindow {
public:
    using TPaint = std::function<void(HDC__* DC, int32_t Width, int32_t Height)>;
    TTestWindow(int32_t ClientWidth, int32_t ClientHeight, TPaint Paint = {}, const std::string& Title = "testkit");
    ~TTestWindow();
    TTestWindow(const TTestWindow&) = delete;
    TTestWindow& operator=(const TTestWindow&) = delete;

    HWND__* Handle() const { return FHandle; }
    std::vector<TWindowMessage> Received;
    TPaint Paint;

private:
    HWND__* FHandle = nullptr;
};

// Posted as the system posts input to the focused window; keys and text go to Window itself.
enum class TMouseButton { mbLeft, mbRight };
void PostKey(HWND__* Window, uint32_t VirtualKey);
// Each UTF-16 unit of Utf8 as one WM_CHAR.
void PostText(HWND__* Window, const std::string& Utf8);
// A press and release at (X, Y) of the client area, after a move there.
void PostClick(HWND__* Window, int32_t X, int32_t Y, TMouseButton Button = TMouseButton::mbLeft);

// The client area drawn by Draw into a 32-bit top-down section (white to begin with).
TPixels DrawnClient(HWND__* Window, const std::function<void(HDC__* Target, int32_t Width, int32_t Height)>& Draw);
// As the window paints it anew (WM_PRINTCLIENT).
TPixels PaintedClient(HWND__* Window);
// As it shows now, read from the window's device context: under Wine a window of this process
// keeps its own surface, so windows above it do not show; another process's window is read from
// the display, where they would.
TPixels CaptureClient(HWND__* Window);
// The whole window with its frame, likewise.
TPixels CaptureWindow(HWND__* Window);

// A shown top-level window of the process (0: any) whose class and title contain the given texts
// (empty: any), or nullptr. Titles and classes as UTF-8.
HWND__* FindShownWindow(uint32_t ProcessId, const std::string& ClassPart, const std::string& TitlePart);
std::string WindowClassName(HWND__* Window);
std::string WindowTitle(HWND__* Window);

// The system colours of a dark appearance (button face, window and their texts) for a scope; the
// component layer's controls follow them. For pictures, not for ctest: they are the whole Wine
// server's.
class TDarkSystemColors {
public:
    TDarkSystemColors();
    ~TDarkSystemColors();
    TDarkSystemColors(const TDarkSystemColors&) = delete;
    TDarkSystemColors& operator=(const TDarkSystemColors&) = delete;

private:
    uint32_t FSaved[4] = {};
};

} // namespace testkit
