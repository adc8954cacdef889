// Interfaces and counters from GetAdaptersAddresses and GetIfEntry2.

#include "NetUtil.Windows.h"
#include "NetUtil.Windows.Internal.h"
#include "Os.Win32Handle.h"

#include <algorithm>
#include <cstring>

namespace tallyra {

using namespace netwin;

namespace {

// Gateways are left out by default and must be asked for, since ReadAddresses walks them; the
// skipped lists are not used here.
constexpr ULONG IfListFlags =
    GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_INCLUDE_GATEWAYS;
constexpr DWORD IfTypeIeee80211 = 71;

void ReadCounters(TIfItem& Item)
{
    MIB_IF_ROW2 Row;
    // The interface is looked up by its LUID if that is set and otherwise by index, so the zeroed
    // row makes the index below the key.
    std::memset(&Row, 0, sizeof(Row));
    Row.InterfaceIndex = Item.IfIndex;
    if (GetIfEntry2(&Row) != NO_ERROR) {
        Item.InOctets = Item.OutOctets = Item.InPackets = Item.OutPackets = 0;
        return;
    }
    Item.InOctets = Row.InOctets;
    Item.OutOctets = Row.OutOctets;
    // Packet counts cover unicast packets only.
    Item.InPackets = Row.InUcastPkts;
    Item.OutPackets = Row.OutUcastPkts;
    Item.CountersValid = true;
}

void ReadAddresses(TIfItem& Item, const IP_ADAPTER_ADDRESSES& Adapter)
{
    for (auto* u = Adapter.FirstUnicastAddress; u; u = u->Next) {
        const sockaddr* Addr = u->Address.lpSockaddr;
        if (!Addr) continue;
        if (Addr->sa_family == AF_INET) {
            // Addresses and masks are pushed in pairs: the same position in both lists belongs to
            // one address. Both are in network byte order.
            Item.IPv4Addrs.push_back(reinterpret_cast<const sockaddr_in*>(Addr)->sin_addr.s_addr);
            Item.IPv4Masks.push_back(PrefixLengthToMask(u->OnLinkPrefixLength));
        } else if (Addr->sa_family == AF_INET6) {
            TIn6_addr a;
            std::memcpy(a.Bytes, &reinterpret_cast<const sockaddr_in6*>(Addr)->sin6_addr, 16);
            Item.IPv6Addrs.push_back(a);
        }
    }
    for (auto* g = Adapter.FirstGatewayAddress; g; g = g->Next) {
        const sockaddr* Addr = g->Address.lpSockaddr;
        if (!Addr || (Addr->sa_family != AF_INET && Addr->sa_family != AF_INET6)) continue;
        TIPAddr Gateway = SockaddrToIPAddr(Addr);
        // Without the scope, a gateway such as fe80::1 compares equal whichever interface it was
        // read from.
        Gateway.ScopeId = 0;
        Item.Gateways.push_back(Gateway);
    }
}

} // namespace

// Gives 0 when no interface has this name, which TryScope treats as a failure.
uint32_t TPlatformIfItem::NameToIndex(const std::string& Name)
{
    return if_nametoindex(Name.c_str());
}

std::string TPlatformIfItem::IndexToName(uint32_t Index)
{
    char Buffer[256] = {};
    return if_indextoname(Index, Buffer) ? std::string(Buffer) : std::string();
}

// The hint is read from the registry on each call, under the adapter name that Refresh passed to
// FindOrAdd, and is stored as hexadecimal text that DecodeNetworkHint turns back.
std::string TPlatformIfItem::GetNetworkHint() const
{
    if (!IsWireless) return {};
    const std::string Path = "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\" + Name;
    HKEY Opened = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, Path.c_str(), 0, KEY_READ, &Opened) != ERROR_SUCCESS) return {};
    const platform::TUniqueRegKey Key(Opened);
    wchar_t Value[512] = {};
    // One character is held back because a registry string may come without its terminator; the
    // zeroed buffer then ends it. A longer value makes the query fail and gives no hint.
    DWORD Type = 0, Size = sizeof(Value) - sizeof(wchar_t);
    const LONG Error =
        RegQueryValueExW(Key.Get(), L"DhcpNetworkHint", nullptr, &Type, reinterpret_cast<BYTE*>(Value), &Size);
    if (Error != ERROR_SUCCESS || (Type != REG_SZ && Type != REG_EXPAND_SZ)) return {};
    return DecodeNetworkHint(WideToUtf8(Value));
}

std::unique_ptr<TIfItem> TPlatformIfList::CreateItem(const std::string& Name)
{
    return std::make_unique<TPlatformIfItem>(Name);
}

void TPlatformIfList::Refresh()
{
    // The adapter entries and their address lists are linked by pointers into this buffer, so it
    // has to outlive the loop.
    const std::vector<uint8_t> Table = ReadAdapterTable(IfListFlags);
    for (const IP_ADAPTER_ADDRESSES* a = FirstAdapter(Table); a; a = a->Next) {
        // Skips adapters that are down or have no hardware address, such as the loopback
        // interface.
        if (a->PhysicalAddressLength == 0 || a->OperStatus != IfOperStatusUp) continue;
        TIfItem& Item = FindOrAdd(a->AdapterName ? a->AdapterName : "");
        Item.Description = WideToUtf8(a->FriendlyName);
        if (Item.Description.empty()) Item.Description = WideToUtf8(a->Description);
        // IfIndex is 0 on an interface without IPv4; the IPv6 index then stands in.
        Item.IfIndex = a->IfIndex != 0 ? a->IfIndex : a->Ipv6IfIndex;
        Item.IsWireless = a->IfType == IfTypeIeee80211;
        Item.HWAddr = ZeroHWAddr;
        // At most six bytes are kept, and a shorter address leaves the zeros set above in the
        // remaining places.
        std::memcpy(Item.HWAddr.Bytes.data(), a->PhysicalAddress, std::min<size_t>(a->PhysicalAddressLength, 6));
        ReadCounters(Item);
        ReadAddresses(Item, *a);
    }
}

} // namespace tallyra
