#pragma once
// The taskbars of the monitors that show one, kept in one process-wide list that the taskbar
// widget, its automation worker and the tray menu read. The main thread and the worker both
// rebuild it, so it sits behind a reader/writer lock: readers hold the shared lock while they
// look items up and copy what they need, and use no item after EndRead.

#include "Rtl.Exception.h"

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

namespace tallyra {

// Every failure of the taskbar widget and its worker.
class ETaskbarException : public platform::Exception {
public:
    using platform::Exception::Exception;
};

class TTaskbarLayoutItem {
public:
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0; // the taskbar window, screen pixels
    bool IsPrimary = false; // class "Shell_TrayWnd"
    void* Handle = nullptr; // the taskbar's window
    std::string MonitorName; // the monitor's device name
};

using TTaskbarItems = std::vector<std::unique_ptr<TTaskbarLayoutItem>>;

// Fills the list with the taskbars there are now, in any order (the system's top-level windows;
// tests put in their own).
using TTaskbarEnumerator = void (*)(TTaskbarItems& Items);
TTaskbarEnumerator SetTaskbarEnumerator(TTaskbarEnumerator Enumerator);
// The system's: top-level windows of class "Shell_TrayWnd" or "Shell_SecondaryTrayWnd" that lie
// on a monitor. Nothing where there is no such shell.
void EnumerateSystemTaskbars(TTaskbarItems& Items);

class TMultimonTray {
public:
    // Filled at once.
    TMultimonTray();
    TMultimonTray(const TMultimonTray&) = delete;
    TMultimonTray& operator=(const TMultimonTray&) = delete;

    // Rebuilds the list under the exclusive lock, sorted by MonitorName (ordinal). Any thread.
    void Refresh();
    void BeginRead() { FLock.lock_shared(); }
    void EndRead() { FLock.unlock_shared(); }

    // These take no lock: hold the shared one around them and around any use of their items.
    int Count() const { return int(FItems.size()); }
    TTaskbarLayoutItem* Items(int Index) const { return FItems.at(size_t(Index)).get(); }
    // The taskbar on the named monitor (exact name), else the primary one, else nullptr.
    TTaskbarLayoutItem* FindByMonitor(const std::string& Name) const;

private:
    std::shared_mutex FLock;
    TTaskbarItems FItems;
};

// The process-wide list, made and filled on first use.
TMultimonTray& MultimonTray();

} // namespace tallyra
