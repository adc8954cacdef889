/*
 * Keeps the table of applications and their connections, and decides which TCP traffic is counted.
 * Traffic added to a connection goes both into its pending totals, which wait for a save, and into
 * rate windows, from which current speeds are read. Table access is bracketed by a lock; after a
 * save, the purge subtracts the bytes written and drops idle entries. The second half parses the
 * user's address ranges into a list with its own lock, and the counting rule consults that list
 * before falling back to public and private address checks.
 */
#include "Core.ProcessTrack.h"

#include "Core.ProcessTrack.Windows.h"
#include "Rtl.Clock.h"
#include "Rtl.Strings.h"

#include <algorithm>
#include <vector>

namespace tallyra {

// ---------------------------------------------------------------------------------------------
// Connections and processes

TConnectionItem::TConnectionItem(std::string AText, const TConnectionEndpoint& AEndpoint)
    : Text(std::move(AText)), Endpoint(AEndpoint)
{}

void TConnectionItem::AddTraffic(uint64_t Received, uint64_t Sent)
{
    AddTraffic(Received, Sent, platform::GetTickCount64Ms());
}

// Now must come from the same millisecond tick clock that PurgeAfterSave reads, because the idle
// time is the difference of the two.
void TConnectionItem::AddTraffic(uint64_t Received, uint64_t Sent, uint64_t Now)
{
    PendingIn += Received;
    RecvWindow.AddBytes(Received);
    PendingOut += Sent;
    SendWindow.AddBytes(Sent);
    LastActivity = Now;
}

uint64_t TConnectionItem::RecvRate() const
{
    return uint64_t(RecvWindow.Average());
}
uint64_t TConnectionItem::SendRate() const
{
    return uint64_t(SendWindow.Average());
}

void TProcessItem::GetRates(uint64_t& Received, uint64_t& Sent) const
{
    Received = Sent = 0;
    for (const auto& [Key, Connection] : Connections) {
        Received += Connection.RecvRate();
        Sent += Connection.SendRate();
    }
}

// The caller holds the table lock during the walk. The arguments are overwritten, not added to.
void TProcessItem::GetPending(uint64_t& Received, uint64_t& Sent) const
{
    Received = Sent = 0;
    for (const auto& [Key, Connection] : Connections) {
        Received += Connection.PendingIn;
        Sent += Connection.PendingOut;
    }
}

// ---------------------------------------------------------------------------------------------
// TProcessTrack

TProcessDict& TProcessTrack::LockProcesses()
{
    // The lock stays held after the return, so the reference is good only until the matching
    // UnlockProcesses.
    FLock.Enter();
    return FProcesses;
}

void TProcessTrack::UnlockProcesses()
{
    FLock.Leave();
}

void TProcessTrack::Clear()
{
    platform::TCriticalSectionGuard Guard(FLock);
    FProcesses.clear();
}

void TProcessTrack::PurgeAfterSave(const std::vector<TSavedPending>& Saved)
{
    platform::TCriticalSectionGuard Guard(FLock);
    // Subtracts instead of zeroing, so bytes that arrived during the save survive: 1000 pending
    // with 700 written leaves 300. The min keeps the unsigned value from wrapping when less is
    // pending than was written.
    const auto TakeOff = [](uint64_t& Pending, uint64_t Written) { Pending -= std::min(Pending, Written); };
    for (const TSavedPending& Bytes : Saved) {
        const auto Process = FProcesses.find(Bytes.Process);
        // The table may have been cleared between the save's reading and this call, so missing
        // entries are skipped.
        if (Process == FProcesses.end()) continue;
        const auto Connection = Process->second.Connections.find(Bytes.Connection);
        if (Connection == Process->second.Connections.end()) continue;
        TakeOff(Connection->second.PendingIn, Bytes.In);
        TakeOff(Connection->second.PendingOut, Bytes.Out);
    }
    const uint64_t Now = platform::GetTickCount64Ms();
    for (auto& [Number, Process] : FProcesses)
        erase_if(Process.Connections, [Now](const auto& Entry) {
            const TConnectionItem& Connection = Entry.second;
            const uint64_t Last = Connection.LastActivity;
            // Last <= Now guards the unsigned subtraction. A connection goes once 60000 ms have
            // passed with nothing pending; one that never had traffic (Last is 0) stays.
            return Last != 0 && Last <= Now && Now - Last > 59999 && Connection.PendingIn == 0 &&
                   Connection.PendingOut == 0;
        });
    // Runs after the connections are dropped, so a process emptied just above goes in the same
    // pass.
    erase_if(FProcesses, [](const auto& Entry) { return Entry.second.Connections.empty(); });
}

TProcessTrack& ProcessTrack()
{
    static TProcessTrack Instance;
    return Instance;
}

// ---------------------------------------------------------------------------------------------
// Custom ranges

namespace {

[[noreturn]] void RaiseBadItem(const std::string& Item)
{
    throw platform::EConvertError("Erroneus string: " + Item);
}

// A whole decimal prefix length, white space around it allowed.
bool TryParsePrefix(const std::string& Text, int& Prefix)
{
    const std::string t = platform::Trim(Text);
    // At most three digits, so the value cannot overflow; the upper limit depends on the address
    // family and is checked by the caller.
    if (t.empty() || t.size() > 3) return false;
    Prefix = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return false;
        Prefix = Prefix * 10 + (c - '0');
    }
    return true;
}

// Clears (Set false) or sets (Set true) the bits after the first Prefix ones.
TIPAddr WithHostBits(const TIPAddr& Addr, int Prefix, bool Set)
{
    TIPAddr Result = Addr;
    uint8_t* Bytes = Addr.AddrType == atIPv4 ? reinterpret_cast<uint8_t*>(&Result.IPv4) : Result.IPv6.Bytes;
    const int Bits = Addr.AddrType == atIPv4 ? 32 : 128;
    for (int i = Prefix; i < Bits; ++i) {
        const uint8_t Mask = uint8_t(0x80 >> (i % 8));
        if (Set)
            Bytes[i / 8] |= Mask;
        else
            Bytes[i / 8] &= uint8_t(~Mask);
    }
    return Result;
}

// Accepts "address/prefix" or "first-last"; a slash decides first, and a lone address is refused.
// RaiseBadItem does not return, so both ends are set when the pair is made.
TIPAddrPair ParseRangeItem(const std::string& Item)
{
    TIPAddr First, Last;
    const size_t Slash = Item.find('/');
    const size_t Hyphen = Item.find('-');
    if (Slash != std::string::npos) {
        TIPAddr Addr;
        int Prefix = 0;
        if (!TryStrToIPAddr(Item.substr(0, Slash), Addr) || !TryParsePrefix(Item.substr(Slash + 1), Prefix) ||
            Prefix > (Addr.AddrType == atIPv4 ? 32 : 128))
            RaiseBadItem(Item);
        First = WithHostBits(Addr, Prefix, false);
        Last = WithHostBits(Addr, Prefix, true);
    } else if (Hyphen != std::string::npos) {
        if (!TryStrToIPAddr(Item.substr(0, Hyphen), First) || !TryStrToIPAddr(Item.substr(Hyphen + 1), Last))
            RaiseBadItem(Item);
    } else {
        RaiseBadItem(Item);
    }
    const TIPAddrPair Pair = TIPAddrPair::Make(First, Last);
    if (!Pair.IsValid()) RaiseBadItem(Item);
    return Pair;
}

} // namespace

void TCustomRanges::Parse(const std::string& Text, bool ValidateOnly)
{
    // Parsed into a local list before the lock is taken, so a bad item throws with the current
    // ranges untouched.
    TIPAddrPairList NewRanges;
    if (!Text.empty())
        for (const std::string& Item : platform::Split(Text, ",")) NewRanges.push_back(ParseRangeItem(Item));
    if (ValidateOnly) return;
    platform::TCriticalSectionGuard Guard(FLock);
    FRanges = std::move(NewRanges);
    FHasRanges.store(!FRanges.empty(), std::memory_order_release);
    // Raised after the swap, even when the text was empty, so verdicts remembered under the
    // earlier count no longer match.
    FChanges.fetch_add(1, std::memory_order_acq_rel);
}

bool TCustomRanges::Contains(const TIPAddr& Addr)
{
    platform::TCriticalSectionGuard Guard(FLock);
    for (const TIPAddrPair& Range : FRanges)
        if (TIPAddr::InRange(Addr, Range.Low, Range.High)) return true;
    return false;
}

bool TCustomRanges::HasRanges()
{
    return FHasRanges.load(std::memory_order_acquire);
}

// Returns a copy, which the caller can walk without the lock.
TIPAddrPairList TCustomRanges::Ranges()
{
    platform::TCriticalSectionGuard Guard(FLock);
    return FRanges;
}

TCustomRanges& LanRanges()
{
    static TCustomRanges Instance;
    return Instance;
}

std::string ApplyCustomRanges(const std::string& Text)
{
    try {
        LanRanges().Parse(Text, false);
    } catch (const platform::EConvertError& e) {
        // The failed Parse left the previous ranges in force, so they are cleared explicitly.
        LanRanges().Parse("", false);
        return e.Message();
    }
    return "";
}

bool IsCountedTraffic(const TIPAddr& Local, const TIPAddr& Remote)
{
    return IsCountedTraffic(Local, Remote, LanRanges());
}

bool IsCountedTraffic(const TIPAddr& Local, const TIPAddr& Remote, TCustomRanges& Ranges)
{
    // Without a remote address there is nothing to compare, so the traffic counts unless the local
    // end is loopback.
    if (Remote.IsUnspecified()) return !Local.IsLoopback();
    if (Ranges.HasRanges()) return !(Ranges.Contains(Remote) && (Local.IsUnspecified() || Ranges.Contains(Local)));
    if (!Local.IsPublic() && !Remote.IsPublic()) return false;
    // Two IPv6 addresses sharing their first 64 bits are treated as one local network, even when
    // they are public.
    return !(Local.AddrType == atIPv6 && Remote.AddrType == atIPv6 && TIPAddr::SamePrefix(Local, Remote, 64));
}

// ---------------------------------------------------------------------------------------------
// TProcessCollector

bool TProcessCollector::Available()
{
    return TPlatformProcessCollector::Available();
}

std::unique_ptr<TProcessCollector> TProcessCollector::CreatePlatform()
{
    return std::make_unique<TPlatformProcessCollector>();
}

} // namespace tallyra
