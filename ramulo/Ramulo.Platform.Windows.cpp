// Windows half of the tree's platform services.

#include "Ramulo.Platform.h"

#include "Forms.Controls.h"

#include <windows.h>
#include <mmsystem.h>

#include <map>
#include <utility>

namespace ramulo {

namespace {
// Keeps what each timer expiry should run in a process-wide map, and passes the tree's clock,
// redraw and scroll calls to the system. SetTreeTimer stores an entry and starts the timer; on
// expiry SystemTimerProc forwards to TreeTimerProc, which finds the entry by window and id and
// runs its event or, without one, hands the control a WM_TIMER message. TTimerList has no fields
// of its own, so every instance works on the same map.
struct TTimerMap {
    std::map<std::pair<THwnd, uintptr_t>, TTimerList::TEntry> Entries;
};
TTimerMap& Map()
{
    static TTimerMap m;
    return m;
}
void CALLBACK SystemTimerProc(HWND Window, UINT Message, UINT_PTR TimerID, DWORD Time)
{
    TreeTimerProc(Window, Message, TimerID, Time);
}
} // namespace

uint32_t GetTickMs()
{
    // Subtract two readings as uint32_t to stay right across the wrap: 0x10 - 0xFFFFFFF0 is 0x20,
    // so 32 ms.
    return timeGetTime();
}

// Timers are delivered by the main thread's message loop, so the map needs no lock.
void TTimerList::Set(THwnd Window, uintptr_t TimerID, TEntry Entry)
{
    Map().Entries[{Window, TimerID}] = std::move(Entry);
}

const TTimerList::TEntry* TTimerList::Find(THwnd Window, uintptr_t TimerID) const
{
    auto It = Map().Entries.find({Window, TimerID});
    return It == Map().Entries.end() ? nullptr : &It->second;
}

size_t TTimerList::Count() const
{
    return Map().Entries.size();
}

TTimerList& TimerList()
{
    static TTimerList List;
    return List;
}

uintptr_t SetTreeTimer(THwnd Window, uintptr_t TimerID, uint32_t Elapse, TTimerEvent Event)
{
    if (Window) {
        // With a window the caller's id is the key, so the entry can be stored before the timer
        // starts; an empty Event leaves the expiry to the control.
        TimerList().Set(Window, TimerID, {std::move(Event), platform::TWinControl::FromHandle(Window)});
        return SetTimer(Window, TimerID, Elapse, SystemTimerProc);
    }
    if (!Event) return 0;
    // Without a window the id to use is SetTimer's result, so the entry can be stored only after
    // the call.
    const UINT_PTR Id = SetTimer(nullptr, TimerID, Elapse, SystemTimerProc);
    if (Id != 0) TimerList().Set(nullptr, Id, {std::move(Event), nullptr});
    return Id;
}

bool KillTreeTimer(THwnd Window, uintptr_t TimerID)
{
    return KillTimer(Window, TimerID) != 0;
}

void TreeTimerProc(THwnd Window, uint32_t, uintptr_t TimerID, uint32_t)
{
    const TTimerList::TEntry* e = TimerList().Find(Window, TimerID);
    if (!e) return;
    if (e->Event) {
        // The handler may register again and replace the entry it runs from.
        TTimerEvent Event = e->Event;
        Event(TimerID);
    } else if (e->Control) {
        platform::TMessage m;
        m.Msg = WM_TIMER;
        m.WParam = TimerID;
        e->Control->WndProc(m);
    }
}

bool RedrawTreeWindow(THwnd Window, const tagRECT* Rect, uint32_t Flags)
{
    return RedrawWindow(Window, Rect, nullptr, Flags) != 0;
}

bool UpdateTreeWindow(THwnd Window)
{
    return UpdateWindow(Window) != 0;
}

int ScrollTreeWindowEx(THwnd Window, int DX, int DY, const tagRECT* Scroll, const tagRECT* Clip)
{
    return ScrollWindowEx(Window, DX, DY, Scroll, Clip, nullptr, nullptr, SW_INVALIDATE | SW_SCROLLCHILDREN);
}

bool ScrollTreeDC(HDC DC, int DX, int DY, const RECT* Scroll, const RECT* Clip, HRGN Update, RECT* UpdateRect)
{
    return ScrollDC(DC, DX, DY, Scroll, Clip, Update, UpdateRect) != 0;
}

} // namespace ramulo
