/*
 * Decides whether the network the machine is on is one the user has enabled, recognising networks
 * by the hardware addresses of their gateways. A monitor thread takes a snapshot of the interfaces
 * about once a second, resolves the gateways and publishes the list under a lock. The dictionary
 * compares that list with its stored entries and records unknown gateways as disabled. Both
 * objects are created on first use, and a replaceable source can stand in for the monitor's list.
 * The dictionary starts empty, so Load has to run before the stored choices count.
 */
#include "Core.NetSelection.h"

#include "Core.Common.h"
#include "Core.DB.h"
#include "Rtl.DateTime.h"

#include <algorithm>

#include <zlib.h>

namespace tallyra {

namespace {

std::unique_ptr<TNetSelectionDict> GNetSelection;
std::mutex GMonitorLock;
std::unique_ptr<TNetConfigMonitor> GMonitor;
TGatewaySource GGatewaySource;

// A set source bypasses the monitor entirely. Otherwise the first call starts the monitor and gets
// an empty list, since its first pass comes a second later.
std::vector<THWAddr> CurrentGateways()
{
    if (GGatewaySource)
        return GGatewaySource();
    std::vector<THWAddr> List;
    GetNetConfigMonitor().GetGateways(List);
    return List;
}

} // namespace

// The dictionary keeps ownership. The pointer survives later Adds, because items are held by
// pointer, but not a Load, which clears them.
TNetSelectionItem* TNetSelectionDict::Find(const THWAddr& Addr) const
{
    const auto It = FItems.find(Addr.ToInt64());
    return It == FItems.end() ? nullptr : It->second.get();
}

// Returns the existing item when the address is already known, so adding twice neither duplicates
// nor resets it.
TNetSelectionItem& TNetSelectionDict::Add(const THWAddr& Addr)
{
    auto& Slot = FItems[Addr.ToInt64()];
    if (!Slot) {
        Slot = std::make_unique<TNetSelectionItem>();
        Slot->HWAddr = Addr;
    }
    return *Slot;
}

void TNetSelectionDict::Load()
{
    TTallyraDB& DB = GetDatabase();
    TDBLock Guard(DB);
    FItems.clear();
    // Declared after Guard and so destroyed first: the query is closed while the database lock is
    // still held.
    TQueryCloser Closer(DB);
    DB.Prepare("SELECT * FROM GATEWAY ORDER BY LAST_SEEN DESC");
    while (DB.Step()) {
        const THWAddr Addr = StrToHWAddr(DB.ColumnTextByName("HWADDR"));
        TNetSelectionItem& Item = Add(Addr);
        Item.Enabled = DB.ColumnBoolByName("ENABLED");
        Item.LastSeen = DB.ColumnDateByName("LAST_SEEN");
        Item.Name = DB.ColumnTextByName("NAME");
    }
}

// Writes every item, changed or not, replacing rows that conflict. It deletes nothing, so a row
// without an item in memory stays in the table.
void TNetSelectionDict::Save()
{
    TTallyraDB& DB = GetDatabase();
    TDBLock Guard(DB);
    TQueryCloser Closer(DB);
    DB.Prepare("INSERT OR REPLACE INTO GATEWAY (HWADDR, ENABLED, LAST_SEEN, NAME) VALUES (:HWADDR, :ENABLED, "
               ":LAST_SEEN, :NAME)");
    for (const auto& [Key, Item] : FItems) {
        DB.BindTextByName("HWADDR", HWAddrToStr(Item->HWAddr, 0));
        DB.BindBoolByName("ENABLED", Item->Enabled);
        DB.BindDateByName("LAST_SEEN", Item->LastSeen);
        DB.BindTextByName("NAME", Item->Name);
        DB.ExecuteStatement();
    }
}

// Returns true at the first enabled gateway; those after it in the list are neither dated nor
// recorded in that call. An unknown gateway is stored as disabled, so a new network gives false
// until someone enables it.
bool TNetSelectionDict::CheckCurrentNetwork()
{
    const TDateTime Today = platform::Date();
    for (const THWAddr& Mac : CurrentGateways()) {
        if (TNetSelectionItem* Known = Find(Mac)) {
            // Only the day counts, so frequent checks write a known gateway to the database at
            // most once a day.
            if (platform::DateOf(Known->LastSeen) != Today) {
                Known->LastSeen = Today;
                Save();
            }
            if (Known->Enabled)
                return true;
        } else {
            TNetSelectionItem& Item = Add(Mac);
            Item.Enabled = false;
            Item.LastSeen = Today;
            Save();
        }
    }
    return false;
}

TNetSelectionDict& GetNetSelection()
{
    if (!GNetSelection)
        GNetSelection = std::make_unique<TNetSelectionDict>();
    return *GNetSelection;
}

// Invalidates references from GetNetSelection. A later call there creates a new, empty dictionary.
void FreeNetSelection()
{
    GNetSelection.reset();
}

TNetConfigMonitor::TNetConfigMonitor() : TSignalledThread(true) {}

TNetConfigMonitor::~TNetConfigMonitor()
{
    try {
        // The thread has to end while the members it uses still exist. Only then can the queued
        // notifications, which hold this pointer, be removed for good, as no new ones can follow.
        TerminateAndWait();
    } catch (...) {
        // A destructor must not throw; the thread has ended or was never started.
    }
    platform::TThread::RemoveQueuedEvents(this);
}

void TNetConfigMonitor::GetGateways(std::vector<THWAddr>& List)
{
    std::lock_guard<std::mutex> Guard(FGatewaysLock);
    List = FGateways;
}

// Chains all addresses, masks and gateways into one CRC, so the order of interfaces and addresses
// matters too. It serves only to notice a difference between two snapshots.
uint32_t TNetConfigMonitor::ConfigChecksum(const TIfList& List)
{
    uLong Crc = crc32(0L, Z_NULL, 0);
    const auto Chain = [&Crc](const void* Data, size_t Size) {
        Crc = crc32(Crc, static_cast<const Bytef*>(Data), static_cast<uInt>(Size));
    };
    for (const auto& Item : List.Items()) {
        for (const uint32_t Addr : Item->IPv4Addrs)
            Chain(&Addr, 4);
        for (const uint32_t Mask : Item->IPv4Masks)
            Chain(&Mask, 4);
        for (const TIn6_addr& Addr : Item->IPv6Addrs)
            Chain(Addr.Bytes, 16);
        for (const TIPAddr& Gateway : Item->Gateways) {
            const std::vector<uint8_t> Bytes = Gateway.ToBytes();
            Chain(Bytes.data(), Bytes.size());
        }
    }
    return static_cast<uint32_t>(Crc);
}

void TNetConfigMonitor::CheckConfig()
{
    const std::unique_ptr<TIfList> List = CreateIfList();
    const uint32_t Crc = ConfigChecksum(*List);
    // Unchanged addresses normally end the pass here, which spares the hardware address lookups.
    // FRetry forces them while a gateway is still unresolved.
    if (Crc == FCrc && !FRetry)
        return;
    std::vector<THWAddr> Found;
    bool Unresolved = false;
    for (const auto& Item : List->Items())
        for (const TIPAddr& Gateway : Item->Gateways) {
            THWAddr Mac;
            if (GetMACAddress(Gateway, Mac))
                Found.push_back(Mac);
            else
                Unresolved = true;
        }
    bool Changed = false;
    {
        // The lookups above run without the lock, so GetGateways never waits for a slow gateway.
        // The size test comes first because std::equal would otherwise read past a shorter
        // FGateways.
        std::lock_guard<std::mutex> Guard(FGatewaysLock);
        Changed = Found.size() != FGateways.size() ||
                  !std::equal(Found.begin(), Found.end(), FGateways.begin(), THWAddr::Equal);
        FGateways = std::move(Found);
    }
    // Notifies for a new checksum even if the gateways are the same, but on a retry only when the
    // resolved list has changed.
    if (Crc != FCrc || Changed)
        Queue([this] {
            if (OnChange)
                OnChange(*this);
        });
    // Stored last: if something above throws, the old checksum remains and the next pass does the
    // work again.
    FCrc = Crc;
    // A gateway that does not answer yet (just after connecting) is asked again next pass instead
    // of being forgotten until the addresses change.
    FRetry = Unresolved;
}

void TNetConfigMonitor::Run()
{
    while (!Terminated()) {
        // The wait is both the one-second pace and the stop signal; any result but a timeout ends
        // the thread.
        if (WakeEvent().WaitFor(1000) != platform::TWaitResult::wrTimeout)
            return;
        try {
            CheckConfig();
        } catch (...) {
            // A failed snapshot is tried again next second.
        }
    }
}

TNetConfigMonitor& GetNetConfigMonitor()
{
    // Creation and start share the lock, so simultaneous first callers get the same monitor and a
    // single thread.
    std::lock_guard<std::mutex> Guard(GMonitorLock);
    if (!GMonitor) {
        GMonitor = std::make_unique<TNetConfigMonitor>();
        GMonitor->Start();
    }
    return *GMonitor;
}

void FreeNetConfigMonitor()
{
    std::unique_ptr<TNetConfigMonitor> Old;
    {
        std::lock_guard<std::mutex> Guard(GMonitorLock);
        // Moved out so that the destructor, which waits for the thread, runs after the lock is
        // released. Waiting under the lock would block every caller of GetNetConfigMonitor and
        // could deadlock with one the thread depends on.
        Old = std::move(GMonitor);
    }
}

// An empty source switches back to the monitor.
void SetGatewaySource(TGatewaySource Source)
{
    GGatewaySource = std::move(Source);
}

} // namespace tallyra
