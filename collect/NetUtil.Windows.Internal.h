#pragma once
// Helpers shared by the Windows units of NetUtil; includes the Windows networking headers.

#include "NetUtil.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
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

// Wine exports the owner-module queries (GetOwnerModuleFrom*Entry) as stubs that end the process
// when called; there the owner stays unnamed, as after any failed query.
bool OwnerModuleQueriesAvailable();

inline const IP_ADAPTER_ADDRESSES* FirstAdapter(const std::vector<uint8_t>& Table)
{
    return Table.empty() ? nullptr : reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(Table.data());
}

} // namespace tallyra::netwin
