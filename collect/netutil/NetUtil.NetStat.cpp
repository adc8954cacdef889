// The portable half of the connection table: row filters, texts, identity and order.

#include "NetUtil.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

namespace tallyra {

// Indexed by the state number, so the order must follow the values TcpStateFromNumber lets
// through: 2 is LISTENING, 5 is ESTABLISHED.
const std::array<const char*, 12> TcpStateTexts = {
    "",         "CLOSED",    "LISTENING",  "SYN_SENT", "SYN_RECEIVED", "ESTABLISHED",
    "FIN_WAIT", "FIN_WAIT2", "CLOSE_WAIT", "CLOSING",  "LAST_ACK",     "TIME_WAIT",
};

TNetStatTcpState TcpStateFromNumber(uint32_t State)
{
    // Numbers outside 1 to 11 become tsNone, among them 12, which Windows uses for a connection
    // being deleted.
    return State >= 1 && State <= 11 ? TNetStatTcpState(State) : tsNone;
}

namespace {

std::string EndpointText(const TIPAddr& Addr, uint16_t Port)
{
    // The brackets keep the colons of the address apart from the one before the port, as in
    // [fe80::1]:443.
    if (Addr.AddrType == atIPv6) return "[" + IPAddrToStr(Addr) + "]:" + std::to_string(Port);
    return IPAddrToStr(Addr) + ":" + std::to_string(Port);
}

int CompareTextAscii(std::string_view A, std::string_view B)
{
    // Folds ASCII letters only. Taking an unsigned char keeps bytes from 0x80 up positive, so
    // UTF-8 text sorts after ASCII.
    const auto Fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    const size_t n = std::min(A.size(), B.size());
    for (size_t i = 0; i < n; ++i) {
        const int a = Fold(A[i]), b = Fold(B[i]);
        if (a != b) return a < b ? -1 : 1;
    }
    // When one text begins the other, the shorter comes first.
    return A.size() < B.size() ? -1 : A.size() > B.size() ? 1 : 0;
}

// Most rows of a table share their local address: equal IPv4 addresses are told apart without a call.
int CompareAddr(const TIPAddr& A, const TIPAddr& B)
{
    if (A.AddrType == atIPv4 && B.AddrType == atIPv4 && A.IPv4 == B.IPv4) return 0;
    return TIPAddr::Compare(A, B);
}

template <typename T> int CompareNumber(T A, T B)
{
    return A < B ? -1 : A > B ? 1 : 0;
}

// Continues the running checksum, so the result depends on the order of the calls as well as on
// the data.
void HashBytes(uLong& Crc, const void* Data, size_t Size)
{
    Crc = crc32(Crc, static_cast<const Bytef*>(Data), uInt(Size));
}

// Hashes what TIPAddr::Equal compares, so equal rows always hash alike.
void HashAddr(uLong& Crc, const TIPAddr& Addr)
{
    HashBytes(Crc, &Addr.AddrType, 1);
    const std::vector<uint8_t> Bytes = Addr.ToBytes();
    HashBytes(Crc, Bytes.data(), Bytes.size());
    // The scope is hashed for IPv6 only, because Equal ignores it for IPv4.
    if (Addr.AddrType == atIPv6) HashBytes(Crc, &Addr.ScopeId, sizeof(Addr.ScopeId));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TNetStatItem

std::string TNetStatItem::LocalText() const
{
    return EndpointText(LocalAddr, LocalPort);
}

std::string TNetStatItem::RemoteText() const
{
    return Protocol == npUDP ? "*:*" : EndpointText(RemoteAddr, RemotePort);
}

std::string TNetStatItem::StateText() const
{
    return State < TcpStateTexts.size() ? TcpStateTexts[State] : "";
}

// Module names and paths must match exactly here, including case, although Sort ranks names that
// differ only in case as equal.
bool TNetStatItem::Equals(const TNetStatItem& Other) const
{
    return TIPAddr::Equal(LocalAddr, Other.LocalAddr) && TIPAddr::Equal(RemoteAddr, Other.RemoteAddr) &&
           LocalPort == Other.LocalPort && RemotePort == Other.RemotePort && Protocol == Other.Protocol &&
           State == Other.State && ProcessId == Other.ProcessId && ModuleName == Other.ModuleName &&
           ModulePath == Other.ModulePath;
}

// Covers the same fields as Equals. A field hashed here but not compared there would give equal
// rows different hashes, so change the two together.
uint32_t TNetStatItem::GetHashCode() const
{
    uLong Crc = crc32(0, nullptr, 0);
    HashBytes(Crc, &Protocol, 1);
    HashBytes(Crc, &State, 1);
    HashAddr(Crc, LocalAddr);
    HashAddr(Crc, RemoteAddr);
    HashBytes(Crc, &LocalPort, 2);
    HashBytes(Crc, &RemotePort, 2);
    HashBytes(Crc, &ProcessId, 4);
    HashBytes(Crc, ModulePath.data(), ModulePath.size());
    const uint8_t Separator = 0; // keeps ("ab", "c") apart from ("a", "bc")
    HashBytes(Crc, &Separator, 1);
    HashBytes(Crc, ModuleName.data(), ModuleName.size());
    return uint32_t(Crc);
}

void TNetStatItem::AssignTo(TNetStatItem& Dest) const
{
    Dest.LocalAddr = LocalAddr;
    Dest.RemoteAddr = RemoteAddr;
    Dest.LocalPort = LocalPort;
    Dest.RemotePort = RemotePort;
    Dest.Protocol = Protocol;
    Dest.State = State;
    Dest.ProcessId = ProcessId;
    Dest.ModuleName = ModuleName;
    Dest.ModulePath = ModulePath;
}

// ---------------------------------------------------------------------------------------------
// TNetStat

std::unique_ptr<TNetStat> TNetStat::New()
{
    return NetUtilPlatform().NewNetStat();
}

TNetStatItem& TNetStat::operator[](size_t Index) const
{
    // The limit is FCount, not the size of FItems: items beyond it are spares kept for reuse and
    // hold no current row.
    if (Index >= FCount)
        throw std::out_of_range("TNetStat: row " + std::to_string(Index) + " of " + std::to_string(FCount));
    return *FItems[Index];
}

// The order matters: Refresh only appends through AddRow, and Sort arranges just the rows counted
// by then.
void TNetStat::Update()
{
    Clear();
    Refresh();
    Sort();
}

// Applies the row filters, then stores a copy; null means the row was filtered out. The returned
// pointer survives further rows and Sort, since both move only the owning pointers and not the
// items.
TNetStatItem* TNetStat::AddRow(const TIPAddr& LocalAddr, const TIPAddr& RemoteAddr, uint16_t LocalPort,
                               uint16_t RemotePort, uint8_t Protocol, TNetStatTcpState State, uint32_t ProcessId,
                               const std::string& ModuleName, const std::string& ModulePath)
{
    if (LocalPort == 0 || LocalAddr.IsLoopback() || RemoteAddr.IsLoopback()) return nullptr;
    if (SkipUnowned && ModuleName.empty() && ModulePath.empty()) return nullptr;
    // Bit n of StateMask lets state n through, so 0x24 keeps LISTENING (2) and ESTABLISHED (5). A
    // mask of 0 keeps all states, and UDP rows are never filtered by state.
    if (Protocol == npTCP && StateMask != 0 && (StateMask & (1u << State)) == 0) return nullptr;

    // A spare item is reused before a new one is made, so every field has to be assigned below or
    // it would show an earlier row.
    if (FCount == FItems.size()) FItems.push_back(std::make_unique<TNetStatItem>());
    TNetStatItem& Item = *FItems[FCount++];
    Item.LocalAddr = LocalAddr;
    Item.RemoteAddr = RemoteAddr;
    Item.LocalPort = LocalPort;
    Item.RemotePort = RemotePort;
    Item.Protocol = Protocol;
    Item.State = State;
    Item.ProcessId = ProcessId;
    Item.ModuleName = ModuleName;
    Item.ModulePath = ModulePath;
    return &Item;
}

void TNetStat::Sort()
{
    // Programs are few beside rows: each name is ranked once, so the rows compare numbers only
    // (names equal but for case share a rank and fall through to the next key).
    struct TKey {
        // The process id or the rank of the module name; 0 for every row under any other SortBy,
        // which leaves the order to the later keys.
        uint32_t Primary;
        // It also tells, at the end, which place in FItems the row came from.
        uint32_t Order; // in the table as read: the sort is stable
        TNetStatItem* Item;
    };
    std::vector<TKey> Keys(FCount);
    for (size_t I = 0; I < FCount; ++I)
        Keys[I] = {SortBy == 0 ? FItems[I]->ProcessId : 0, static_cast<uint32_t>(I), FItems[I].get()};
    size_t Ranks = 0; // with names, the primary keys are ranks below this
    if (SortBy == 1) {
        // The keys are views of the texts inside the items, which must not change while the names
        // are ranked.
        std::unordered_map<std::string_view, uint32_t> Seen;
        std::vector<std::string_view> Names;
        for (TKey& K : Keys) {
            const auto [It, New] = Seen.emplace(K.Item->ModuleName, static_cast<uint32_t>(Names.size()));
            if (New) Names.push_back(It->first);
            // For now this is the position in Names, by first appearance; the rank replaces it
            // once the names are sorted.
            K.Primary = It->second;
        }
        std::vector<uint32_t> ByName(Names.size());
        for (uint32_t I = 0; I < ByName.size(); ++I) ByName[I] = I;
        std::sort(ByName.begin(), ByName.end(),
                  [&](uint32_t A, uint32_t B) { return CompareTextAscii(Names[A], Names[B]) < 0; });
        std::vector<uint32_t> Rank(Names.size());
        // A name equal to its predecessor takes over that rank, otherwise its own position:
        // "a.exe", "A.EXE", "b.exe" get 0, 0 and 2. Every rank therefore stays below Names.size().
        for (size_t I = 0; I < ByName.size(); ++I)
            Rank[ByName[I]] = I > 0 && CompareTextAscii(Names[ByName[I - 1]], Names[ByName[I]]) == 0
                                  ? Rank[ByName[I - 1]]
                                  : static_cast<uint32_t>(I);
        for (TKey& K : Keys) K.Primary = Rank[K.Primary];
        Ranks = Names.size();
    }
    const auto Less = [](const TKey& x, const TKey& y) {
        if (x.Primary != y.Primary) return x.Primary < y.Primary;
        const TNetStatItem& a = *x.Item;
        const TNetStatItem& b = *y.Item;
        int c = CompareNumber(a.Protocol, b.Protocol);
        if (c == 0) c = CompareNumber<int>(a.State, b.State);
        if (c == 0) c = CompareAddr(a.LocalAddr, b.LocalAddr);
        if (c == 0) c = CompareNumber(a.LocalPort, b.LocalPort);
        if (c == 0) c = CompareAddr(a.RemoteAddr, b.RemoteAddr);
        if (c == 0) c = CompareNumber(a.RemotePort, b.RemotePort);
        // Ending with the position as read means no two keys compare equal, so std::sort, which is
        // not stable itself, gives a stable result.
        return c != 0 ? c < 0 : x.Order < y.Order;
    };
    if (Ranks == 0) {
        std::sort(Keys.begin(), Keys.end(), Less);
    } else {
        // The ranks are dense: the rows go to their program's group in one pass, and each group is
        // sorted by itself.
        std::vector<uint32_t> Start(Ranks + 1, 0);
        // Counts each rank one place further on, so that the running sum turns counts into group
        // starts. Ranks 0, 2, 0 out of three give 0, 2, 0, 1 and then 0, 2, 2, 3: group 0 is rows
        // 0 and 1, group 1 is empty, group 2 is row 2.
        for (const TKey& K : Keys) ++Start[K.Primary + 1];
        for (size_t I = 1; I < Start.size(); ++I) Start[I] += Start[I - 1];
        // A separate copy of the starts serves as write positions, because Start is still needed
        // for the group bounds.
        std::vector<uint32_t> At(Start.begin(), Start.end() - 1);
        std::vector<TKey> Grouped(Keys.size());
        for (const TKey& K : Keys) Grouped[At[K.Primary]++] = K;
        for (size_t G = 0; G < Ranks; ++G) std::sort(Grouped.begin() + Start[G], Grouped.begin() + Start[G + 1], Less);
        Keys = std::move(Grouped);
    }
    std::vector<std::unique_ptr<TNetStatItem>> Sorted(FItems.size());
    // The Order values are a permutation of the current rows, so each item is moved exactly once.
    for (size_t I = 0; I < Keys.size(); ++I) Sorted[I] = std::move(FItems[Keys[I].Order]);
    // The spares move along to the same places. Left behind, they would leave null entries where
    // AddRow expects an item to reuse.
    for (size_t I = FCount; I < FItems.size(); ++I) Sorted[I] = std::move(FItems[I]);
    FItems = std::move(Sorted);
}

} // namespace tallyra
