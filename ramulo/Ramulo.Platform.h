#pragma once
// The tree's direct uses of the Windows API in one place: the millisecond clock, window timers
// that reach a method or the control through one shared timer procedure, and thin wrappers of
// the window functions scrolling needs. Windows build only.

#include <cstdint>
#include <functional>

struct HWND__;
struct HDC__;
struct HRGN__;
struct tagRECT;

namespace platform {
class TWinControl;
}

namespace ramulo {

using THwnd = HWND__*;
// A method of the timer id; empty means unassigned.
using TTimerEvent = std::function<void(uintptr_t TimerID)>;

// Milliseconds of the multimedia timer; wraps after about 49.7 days.
uint32_t GetTickMs();

// The process-wide map from (window, timer id) to what the expiry runs. An entry is replaced when
// its key is registered again and stays after the timer is killed.
class TTimerList {
public:
    struct TEntry {
        TTimerEvent Event;
        platform::TWinControl* Control = nullptr;
    };
    void Set(THwnd Window, uintptr_t TimerID, TEntry Entry);
    const TEntry* Find(THwnd Window, uintptr_t TimerID) const;
    size_t Count() const;
};
TTimerList& TimerList();

// Starts a window timer whose expiry runs the shared timer procedure. Without a window and
// without an event nothing is started and the result is 0.
uintptr_t SetTreeTimer(THwnd Window, uintptr_t TimerID, uint32_t Elapse, TTimerEvent Event = {});
bool KillTreeTimer(THwnd Window, uintptr_t TimerID);
// What the system calls on expiry; public so tests can run it as the message loop would.
void TreeTimerProc(THwnd Window, uint32_t Message, uintptr_t TimerID, uint32_t Time);

bool RedrawTreeWindow(THwnd Window, const tagRECT* Rect, uint32_t Flags);
bool UpdateTreeWindow(THwnd Window);
// Always with SW_INVALIDATE and SW_SCROLLCHILDREN.
int ScrollTreeWindowEx(THwnd Window, int DX, int DY, const tagRECT* Scroll, const tagRECT* Clip);
bool ScrollTreeDC(HDC__* DC, int DX, int DY, const tagRECT* Scroll, const tagRECT* Clip, HRGN__* Update,
                  tagRECT* UpdateRect);

// Values that painting hands between the component library and the drawing code unchanged.
inline double PassDouble(double V)
{
    return V;
}
inline int64_t PassInt64(int64_t V)
{
    return V;
}

} // namespace ramulo
