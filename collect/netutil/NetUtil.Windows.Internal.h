#pragma once
// Helpers shared by the Windows units of NetUtil; includes the Windows networking headers.

#include "NetUtil.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <icmpapi.h>
#include <netioapi.h>

#include <string>
#include <vector>

namespace tallyra::netwin {

std::string WideToUtf8(const wchar_t* Text);

// A socket address as a TIPAddr; the scope id is kept only for IPv6 link-local addresses.
TIPAddr SockaddrToIPAddr(const sockaddr* Addr);
TIPAddr SockaddrInetToIPAddr(const SOCKADDR_INET& Addr);
// Unspecified family for a record of neither family.
SOCKADDR_INET IPAddrToSockaddrInet(const TIPAddr& Addr);

// GetAdaptersAddresses for both families, growing the buffer while the call asks for more;
// empty when the call fails.
std::vector<uint8_t> ReadAdapterTable(ULONG Flags);

inline const IP_ADAPTER_ADDRESSES* FirstAdapter(const std::vector<uint8_t>& Table)
{
    return Table.empty() ? nullptr : reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(Table.data());
}

// The IP Helper calls that not every system exports, bound when first needed: Wine 8 has none of
// them, and a missing import there ends the process at its first call. A null entry reads as
// "not supported".
struct TOptionalIpHelper {
    decltype(&::GetOwnerModuleFromTcpEntry) GetOwnerModuleFromTcpEntry = nullptr;
    decltype(&::GetOwnerModuleFromUdpEntry) GetOwnerModuleFromUdpEntry = nullptr;
    decltype(&::GetOwnerModuleFromTcp6Entry) GetOwnerModuleFromTcp6Entry = nullptr;
    decltype(&::GetOwnerModuleFromUdp6Entry) GetOwnerModuleFromUdp6Entry = nullptr;
    decltype(&::GetIpNetEntry2) GetIpNetEntry2 = nullptr;
    decltype(&::ResolveIpNetEntry2) ResolveIpNetEntry2 = nullptr;
    decltype(&::Icmp6ParseReplies) Icmp6ParseReplies = nullptr;
};
const TOptionalIpHelper& OptionalIpHelper();

// What the rows of the route and neighbour calls mean; apart from the calls so that tests can
// feed rows of every kind (Wine 8 answers no route and resolves no neighbour).
bool HasNextHop(const SOCKADDR_INET& NextHop);
bool IsResolved(NL_NEIGHBOR_STATE State); // probe to permanent: the row holds a MAC
bool IsUnresolved(NL_NEIGHBOR_STATE State); // unreachable or incomplete
void RouteInfoFromRow(const MIB_IPFORWARD_ROW2& Route, const SOCKADDR_INET& Source, TRouteInfo& Info);
TResolveResult RouteErrorResult(DWORD Error); // of GetBestRoute2
TResolveResult ResolveErrorResult(DWORD Error); // of ResolveIpNetEntry2
TResolveResult MacFromResolvedRow(const MIB_IPNET_ROW2& Row, THWAddr& Mac);
// Adds a row of GetIpNetTable2 unless it holds no usable neighbour.
void AddNeighbourRow(TPhysMap& Map, const MIB_IPNET_ROW2& Row);

// Reads a table that is sized by a first call without a buffer (GetExtendedTcpTable and its
// kin): Query(buffer or nullptr, in/out size) answers a system error code. The table changes
// while it is read: connections opened between the two calls make the read ask for more room,
// and Wine's own reader gives up with ERROR_OUTOFMEMORY when it loses that race itself. Reads
// get a quarter more room than asked, so a busy table is read in one go; a read that still finds
// too little room tries again with the room it then asked for. Any other answer, or that many
// lost races, gives no table.
constexpr int TableReadAttempts = 5;

inline bool TableChangedWhileRead(DWORD Error)
{
    return Error == ERROR_INSUFFICIENT_BUFFER || Error == ERROR_OUTOFMEMORY || Error == ERROR_NOT_ENOUGH_MEMORY;
}

inline DWORD RoomToRead(DWORD Asked)
{
    const DWORD Spare = Asked / 4 + 1024;
    return Asked > MAXDWORD - Spare ? MAXDWORD : Asked + Spare;
}

template <typename TQuery> std::vector<uint8_t> ReadSizedTable(TQuery&& Query)
{
    DWORD Size = 0;
    DWORD Error = Query(nullptr, &Size);
    for (int Attempt = 0; Attempt < TableReadAttempts; ++Attempt) {
        if (Error == ERROR_INSUFFICIENT_BUFFER && Size != 0) {
            std::vector<uint8_t> Table(RoomToRead(Size), 0);
            Size = static_cast<DWORD>(Table.size());
            Error = Query(Table.data(), &Size);
            if (Error == NO_ERROR) return Table;
            if (Error == ERROR_INSUFFICIENT_BUFFER && Size != 0) continue;
        }
        if (!TableChangedWhileRead(Error)) return {};
        Size = 0;
        Error = Query(nullptr, &Size);
    }
    return {};
}

} // namespace tallyra::netwin
