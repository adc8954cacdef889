#pragma once
// Helpers of the window tests: pumping the message loop until something happened, real input
// messages, a form to put controls on, and the picture of a window as the screen shows it.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "Forms.Forms.h"
#include "Forms.Graphics.h"
#include "Rtl.Threads.h"

namespace platform::test {

// The pointer stays where the last test (or process) left it, and the system reports its
// moves over windows that appear under it: tests start with it in the far corner of the
// screen, away from their windows.
inline void ParkPointer()
{
    SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1);
}

// Handles messages until Done() or the time-out; false on time-out.
inline bool PumpUntil(const std::function<bool()>& Done, int TimeoutMs = 5000)
{
    const auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (!Done()) {
        if (std::chrono::steady_clock::now() > End) return false;
        Application().ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// As PumpUntil, and the calls other threads queued for the main thread run too.
inline bool ServeUntil(const std::function<bool()>& Done, int TimeoutMs = 5000)
{
    return PumpUntil(
        [&] {
            CheckSynchronize(0);
            return Done();
        },
        TimeoutMs);
}

inline void Pump(int Ms = 50)
{
    const auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
    while (std::chrono::steady_clock::now() < End) {
        Application().ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

inline void PostClick(HWND Window, int X = 5, int Y = 5)
{
    PostMessageW(Window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(X, Y));
    PostMessageW(Window, WM_LBUTTONUP, 0, MAKELPARAM(X, Y));
}

inline void PostKey(HWND Window, WPARAM Key)
{
    PostMessageW(Window, WM_KEYDOWN, Key, 1);
    PostMessageW(Window, WM_KEYUP, Key, static_cast<LPARAM>(0xC0000001u));
}

// Presses Keys in the next menu the system shows: a thread timer, which the menu's own loop
// runs, waits for the menu window and posts the keys to it.
inline void PressKeysInNextMenu(std::vector<WPARAM> Keys)
{
    static std::vector<WPARAM> Pending;
    Pending = std::move(Keys);
    SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR Id, DWORD) {
        HWND Menu = FindWindowW(L"#32768", nullptr);
        if (!Menu || !IsWindowVisible(Menu)) return;
        KillTimer(nullptr, Id);
        for (WPARAM K : Pending) PostKey(Menu, K);
    });
}

// Answers the next system dialog (a common dialog's "#32770" window) of this thread: a timer,
// which the dialog's own loop runs, waits for it to show and hands it to Answer.
inline void AnswerNextDialog(std::function<void(HWND Dialog)> Answer)
{
    static std::function<void(HWND)> Pending;
    Pending = std::move(Answer);
    SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR Id, DWORD) {
        HWND Dialog = nullptr;
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND W, LPARAM Found) -> BOOL {
                wchar_t Class[16] = {};
                GetClassNameW(W, Class, 16);
                if (!IsWindowVisible(W) || wcscmp(Class, L"#32770") != 0) return TRUE;
                *reinterpret_cast<HWND*>(Found) = W;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&Dialog));
        if (!Dialog) return;
        KillTimer(nullptr, Id);
        Pending(Dialog);
    });
}

// Every exception that reaches the message loop is kept here during a test.
struct TExceptionTrap {
    std::vector<std::string> Messages;
    TExceptionTrap()
    {
        Application().OnException = [this](TObject*, const std::exception& E) { Messages.push_back(E.what()); };
    }
    ~TExceptionTrap() { Application().OnException = nullptr; }
};

// The client area as the screen shows it.
inline std::unique_ptr<TBitmap> CaptureClient(TWinControl& C)
{
    const TPoint P = C.ClientToScreen({0, 0});
    auto B = std::make_unique<TBitmap>(C.ClientWidth(), C.ClientHeight());
    HDC Screen = GetDC(nullptr);
    BitBlt(B->Canvas().Handle(), 0, 0, B->Width(), B->Height(), Screen, P.X, P.Y, SRCCOPY);
    ReleaseDC(nullptr, Screen);
    B->MakeOpaque();
    return B;
}

// A shown form of 400 x 300 to put controls on.
class FormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Application().Initialize();
        ParkPointer();
        F.reset(Create<TForm>(nullptr));
        F->SetBounds(40, 40, 400, 300);
    }
    template <class T> T* Add(int L, int T_, int W, int H)
    {
        auto* C = new T(F.get());
        C->SetParent(F.get());
        C->SetBounds(L, T_, W, H);
        return C;
    }
    void ShowForm()
    {
        F->Show();
        Pump(20);
    }
    std::unique_ptr<TForm> F;
};

} // namespace platform::test
