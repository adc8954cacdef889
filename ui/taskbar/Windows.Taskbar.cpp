/*
 * Keeps the process-wide taskbar list: Refresh refills it through a replaceable enumerator, and
 * lookups rely on a lock the caller holds.
 */
#include "Windows.Taskbar.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace tallyra {

namespace {
std::atomic<TTaskbarEnumerator> GEnumerator{&EnumerateSystemTaskbars};
}

TTaskbarEnumerator SetTaskbarEnumerator(TTaskbarEnumerator Enumerator)
{
    // Null selects the system's enumerator, so Refresh can call the stored pointer unchecked.
    return GEnumerator.exchange(Enumerator ? Enumerator : &EnumerateSystemTaskbars);
}

TMultimonTray::TMultimonTray()
{
    Refresh();
}

void TMultimonTray::Refresh()
{
    const std::unique_lock<std::shared_mutex> Exclusive(FLock);
    // This destroys the old items, so pointers taken before a refresh dangle.
    FItems.clear();
    GEnumerator.load()(FItems);
    std::sort(FItems.begin(), FItems.end(),
              [](const auto& A, const auto& B) { return A->MonitorName < B->MonitorName; });
}

TTaskbarLayoutItem* TMultimonTray::FindByMonitor(const std::string& Name) const
{
    for (const auto& Item : FItems)
        if (Item->MonitorName == Name) return Item.get();
    for (const auto& Item : FItems)
        if (Item->IsPrimary) return Item.get();
    return nullptr;
}

TMultimonTray& MultimonTray()
{
    // C++ runs this initialisation once even when threads race to the first call.
    static TMultimonTray Tray;
    return Tray;
}

} // namespace tallyra
