/*
 * Decides whether the computer is on a network the user has enabled, recognising networks by their
 * gateways' MAC addresses. The monitor's worker takes a snapshot of the interfaces each second,
 * resolves the gateways when the checksum changes or a retry is due, and publishes the list under
 * FGatewaysLock. CheckCurrentNetwork reads that list, or an installed source's, and looks each
 * address up in the dictionary, which Load and Save keep in the GATEWAY table. The dictionary and
 * the gateway source have no lock of their own, so callers must not use them from several threads
 * at once.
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

std::vector<THWAddr> CurrentGateways()
{
    if (GGatewaySource) return GGatewaySource();
    std::vector<THWAddr> List;
    // The first call starts the monitor, whose list stays empty until its first pass, at least a
    // second later; until then no network counts as current.
    GetNetConfigMonitor().GetGateways(List);
    return List;
}

} // namespace

TNetSelectionItem* TNetSelectionDict::Find(const THWAddr& Addr) const
{
    const auto It = FItems.find(Addr.ToInt64());
    return It == FItems.end() ? nullptr : It->second.get();
}

// An item already present is returned as it is, with its settings kept. Items are held by pointer,
// so a reference stays valid while others are added, until Load or Clear drops them.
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

// Writes the items held now and deletes nothing: the row of a network missing from the dictionary
// stays in the table.
void TNetSelectionDict::Save()
{
    TTallyraDB& DB = GetDatabase();
    TDBLock Guard(DB);
    // One transaction: a failed save leaves the networks saved before, not a part of the new set.
    TTransaction Transaction(DB);
    {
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
    Transaction.Commit();
}

// Goes through the gateways in order and stops at the first enabled one, so those after it are
// neither recorded nor dated in this call. An empty list gives false.
bool TNetSelectionDict::CheckCurrentNetwork()
{
    const TDateTime Today = platform::Date();
    for (const THWAddr& Mac : CurrentGateways()) {
        if (TNetSelectionItem* Known = Find(Mac)) {
            // Saving only when the day changes keeps repeated calls from writing to the database
            // each time.
            if (platform::DateOf(Known->LastSeen) != Today) {
                Known->LastSeen = Today;
                Save();
            }
            if (Known->Enabled) return true;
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
    if (!GNetSelection) GNetSelection = std::make_unique<TNetSelectionDict>();
    return *GNetSelection;
}

void FreeNetSelection()
{
    GNetSelection.reset();
}

TNetConfigMonitor::TNetConfigMonitor() : TSignalledThread(true) {}

TNetConfigMonitor::~TNetConfigMonitor()
{
    try {
        TerminateAndWait();
    } catch (...) {
        // A destructor must not throw; the thread has ended or was never started.
    }
    // Queued calls hold a plain pointer to this object. They are removed only after the thread has
    // ended, since until then it could queue another.
    platform::TThread::RemoveQueuedEvents(this);
}

void TNetConfigMonitor::GetGateways(std::vector<THWAddr>& List)
{
    std::lock_guard<std::mutex> Guard(FGatewaysLock);
    List = FGateways;
}

uint32_t TNetConfigMonitor::ConfigChecksum(const TIfList& List)
{
    // With nothing to add the sum stays 0, which is also the initial FCrc, so a computer without
    // addresses does not count as changed on the first pass.
    uLong Crc = crc32(0L, Z_NULL, 0);
    const auto Chain = [&Crc](const void* Data, size_t Size) {
        Crc = crc32(Crc, static_cast<const Bytef*>(Data), static_cast<uInt>(Size));
    };
    for (const auto& Item : List.Items()) {
        for (const uint32_t Addr : Item->IPv4Addrs) Chain(&Addr, 4);
        for (const uint32_t Mask : Item->IPv4Masks) Chain(&Mask, 4);
        for (const TIn6_addr& Addr : Item->IPv6Addrs) Chain(Addr.Bytes, 16);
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
    const bool ConfigChanged = Crc != FCrc;
    // The countdown runs only while some gateway is unresolved. With FRetryWait at 2, the next
    // pass lowers it to 1 and returns, and the one after reaches 0 and asks again.
    if (!ConfigChanged && (FUnresolved == 0 || --FRetryWait > 0)) return;
    // After a change the same IP address may belong to another network's router, so no earlier
    // answer may be reused.
    if (ConfigChanged) FResolved.clear();
    // Gateways resolved earlier under the same addresses are kept, so a retry for one that did not
    // answer never loses another that did.
    std::vector<THWAddr> Found;
    size_t Unresolved = 0;
    for (const auto& Item : List->Items())
        for (const TIPAddr& Gateway : Item->Gateways) {
            const auto Known = std::find_if(FResolved.begin(), FResolved.end(), [&Gateway](const auto& Pair) {
                return TIPAddr::Equal(Pair.first, Gateway);
            });
            THWAddr Mac;
            if (Known != FResolved.end()) {
                Found.push_back(Known->second);
            } else if (GetMACAddress(Gateway, Mac)) {
                FResolved.emplace_back(Gateway, Mac);
                Found.push_back(Mac);
            } else {
                ++Unresolved;
            }
        }
    bool Changed = false;
    {
        // The slow address lookups are over by now, so GetGateways waits only for this comparison
        // and move.
        std::lock_guard<std::mutex> Guard(FGatewaysLock);
        Changed = Found.size() != FGateways.size() ||
                  !std::equal(Found.begin(), Found.end(), FGateways.begin(), THWAddr::Equal);
        FGateways = std::move(Found);
    }
    // A change of addresses is reported even when the gateways came out the same.
    if (ConfigChanged || Changed)
        Queue([this] {
            if (OnChange) OnChange(*this);
        });
    // Stored only after the pass has succeeded: if a lookup threw, the old checksum remains and
    // the next pass sees the change again.
    FCrc = Crc;
    // A gateway that does not answer yet (just after connecting) is asked again instead of being
    // forgotten until the addresses change; one that never answers (a tunnel without neighbours) is
    // asked ever more rarely, down to about once a minute.
    FUnresolved = Unresolved;
    // With one gateway silent, the retries follow after 1, 2, 4 and so on up to 64 passes; a
    // change of addresses starts again at 1.
    FRetryDelay = ConfigChanged ? 1 : std::min(FRetryDelay * 2, MaxRetryDelay);
    FRetryWait = FRetryDelay;
}

void TNetConfigMonitor::Run()
{
    while (!Terminated()) {
        // Anything but a timeout means the thread was woken to end, so the wait serves both as the
        // one-second pace and as a prompt exit.
        if (WakeEvent().WaitFor(1000) != platform::TWaitResult::wrTimeout) return;
        try {
            CheckConfig();
        } catch (...) {
            // A failed snapshot is tried again next second.
        }
    }
}

TNetConfigMonitor& GetNetConfigMonitor()
{
    std::lock_guard<std::mutex> Guard(GMonitorLock);
    if (!GMonitor) {
        GMonitor = std::make_unique<TNetConfigMonitor>();
        GMonitor->Start();
    }
    return *GMonitor;
}

void FreeNetConfigMonitor()
{
    // The monitor is destroyed after GMonitorLock is released, as its destructor waits for a
    // worker that may be in the middle of a pass.
    std::unique_ptr<TNetConfigMonitor> Old;
    {
        std::lock_guard<std::mutex> Guard(GMonitorLock);
        Old = std::move(GMonitor);
    }
}

void SetGatewaySource(TGatewaySource Source)
{
    GGatewaySource = std::move(Source);
}

} // namespace tallyra
