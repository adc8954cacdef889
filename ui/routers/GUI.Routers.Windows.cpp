#include "GUI.Routers.h"

#include "Forms.Forms.h"
#include "Rtl.Clock.h"

#include <windows.h>

#include <atomic>
#include <exception>
#include <optional>
#include <thread>

namespace tallyra {

using namespace platform;

namespace {

// The wait cursor for a scope, also when it is left by an exception.
class TWaitCursor {
public:
    TWaitCursor() : FSaved(Screen().Cursor()) { Screen().SetCursor(crHourGlass); }
    ~TWaitCursor() { Screen().SetCursor(FSaved); }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;

private:
    TCursor FSaved;
};

// The program's windows take no input meanwhile: a click could start a second exchange from inside
// the message loop of the first.
class TInputPause {
public:
    TInputPause()
    {
        if (TCustomForm* Form = Screen().ActiveForm())
            if (Form->HandleAllocated()) FWindow = static_cast<HWND>(Form->Handle());
        // EnableWindow returns whether the window was disabled before.
        if (FWindow && EnableWindow(FWindow, FALSE)) FWindow = nullptr;
    }
    ~TInputPause()
    {
        if (FWindow) EnableWindow(FWindow, TRUE);
    }
    TInputPause(const TInputPause&) = delete;
    TInputPause& operator=(const TInputPause&) = delete;

private:
    HWND FWindow = nullptr;
};

void PumpFor(uint32_t Ms)
{
    MsgWaitForMultipleObjects(0, nullptr, FALSE, Ms, QS_ALLINPUT);
    Application().ProcessMessages();
    CheckSynchronize();
}

} // namespace

bool RunSnmpExchangeWaiting(const std::function<bool()>& Exchange, const TSnmpCancelCheck& Cancel)
{
    TWaitCursor Cursor;
    std::optional<TInputPause> Pause;
    if (!Cancel) Pause.emplace();
    std::atomic<bool> Done{false};
    bool Result = false;
    std::exception_ptr Error;
    const DWORD MainThread = GetCurrentThreadId();
    std::thread Worker([&] {
        try {
            Result = Exchange();
        } catch (...) {
            Error = std::current_exception();
        }
        Done = true;
        // Ends the main thread's wait at once; a failed post leaves it to its next turn.
        PostThreadMessageW(MainThread, WM_NULL, 0, 0);
    });
    while (!Done) {
        PumpFor(50);
        if (Cancel) Cancel();
    }
    Worker.join();
    if (Error) std::rethrow_exception(Error);
    return Result;
}

void WaitWithMessages(uint64_t Ms)
{
    TWaitCursor Cursor;
    const uint64_t End = GetTickCount64Ms() + Ms;
    for (uint64_t Now = GetTickCount64Ms(); Now < End; Now = GetTickCount64Ms())
        PumpFor(static_cast<uint32_t>(std::min<uint64_t>(End - Now, 50)));
}

} // namespace tallyra
