// The connection table from GetExtendedTcpTable / GetExtendedUdpTable with the owning modules.

#include "NetUtil.Windows.h"
#include "NetUtil.Windows.Internal.h"

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

namespace tallyra {

using namespace netwin;

namespace {

// The port sits in the low 16 bits in network order and the cast drops the rest: port 80 arrives
// as 0x5000 and becomes 0x0050.
uint16_t PortFromNetwork(DWORD Port)
{
    return ntohs(u_short(Port));
}

TIPAddr V6Addr(const UCHAR (&Bytes)[16])
{
    TIn6_addr a;
    std::memcpy(a.Bytes, Bytes, 16);
    return TIPAddr::FromIPv6(a);
}

// Stands in for the remote side of UDP rows, which have none, in the family of the local address.
TIPAddr UnspecifiedOf(TAddrType Family)
{
    return Family == atIPv6 ? TIPAddr::FromIPv6(TIn6_addr{}) : TIPAddr::FromIPv4(0);
}

// The rows of a table whose first field is the row count, bounded by the buffer it came in.
template <typename TTable, typename TRow> size_t RowCount(const std::vector<uint8_t>& Buffer)
{
    // A buffer too short for the header gives no rows, so ForEachRow needs no check of its own
    // after an empty read.
    if (Buffer.size() < offsetof(TTable, table)) return 0;
    const size_t Count = reinterpret_cast<const TTable*>(Buffer.data())->dwNumEntries;
    // If the table claims ten rows but the buffer has room for eight, only eight are read.
    const size_t Room = (Buffer.size() - offsetof(TTable, table)) / sizeof(TRow);
    return Count < Room ? Count : Room;
}

struct TOwner {
    std::string Name;
    std::string Path;
};

// The owning program of a row; unnamed when the system lacks the query or cannot tell.
template <typename TRow, typename TGetOwner> TOwner OwnerOf(const TRow& Row, TGetOwner GetOwner)
{
    TOwner Owner;
    // GetOwner is null when the system does not offer the function.
    if (!GetOwner) return Owner;
    TRow Copy = Row; // the query takes a mutable row
    DWORD Size = 0;
    // The first call passes no buffer and only asks for the size, so "insufficient buffer" is the
    // expected answer; anything else leaves the row unnamed.
    if (GetOwner(&Copy, TCPIP_OWNER_MODULE_INFO_BASIC, nullptr, &Size) != ERROR_INSUFFICIENT_BUFFER || Size == 0)
        return Owner;
    // 8-byte units: the buffer holds a structure of pointers followed by the texts.
    std::vector<uint64_t> Buffer((Size + 7) / 8, 0);
    // This call can still fail after the first succeeded, for instance when the process has ended
    // in between.
    if (GetOwner(&Copy, TCPIP_OWNER_MODULE_INFO_BASIC, Buffer.data(), &Size) != NO_ERROR) return Owner;
    // The name pointers lead into Buffer, so the texts are converted to strings before it goes
    // away.
    const auto* Info = reinterpret_cast<const TCPIP_OWNER_MODULE_BASIC_INFO*>(Buffer.data());
    Owner.Name = WideToUtf8(Info->pModuleName);
    Owner.Path = WideToUtf8(Info->pModulePath);
    return Owner;
}

// The rows of one of the four tables with their owners, in table order.
template <typename TTable, typename TQuery, typename TGetOwner, typename TEmit>
void ForEachRow(TQuery&& Query, TGetOwner GetOwner, TEmit&& Emit)
{
    using TRow = std::remove_cv_t<std::remove_reference_t<decltype(std::declval<TTable>().table[0])>>;
    const std::vector<uint8_t> Buffer = ReadSizedTable(Query);
    const size_t Count = RowCount<TTable, TRow>(Buffer);
    const auto* Table = reinterpret_cast<const TTable*>(Buffer.data());
    // The owner is looked up before Emit runs, also for rows that AddRow then filters out. The row
    // lies in Buffer and the owner is a temporary, so Emit must copy what it keeps.
    for (size_t i = 0; i < Count; ++i) Emit(Table->table[i], OwnerOf(Table->table[i], GetOwner));
}

auto TcpTable(ULONG Family)
{
    // Family is captured by value because the lambda outlives this call. FALSE asks for no
    // sorting, as TNetStat::Sort orders the rows later. The owner-module table class supplies the
    // rows that the owner queries need.
    return [Family](void* Table, DWORD* Size) {
        return GetExtendedTcpTable(Table, Size, FALSE, Family, TCP_TABLE_OWNER_MODULE_ALL, 0);
    };
}

auto UdpTable(ULONG Family)
{
    return [Family](void* Table, DWORD* Size) {
        return GetExtendedUdpTable(Table, Size, FALSE, Family, UDP_TABLE_OWNER_MODULE, 0);
    };
}

} // namespace

// Only adds rows; Update clears before it and sorts after it. The order of the four tables is the
// order in which AddRow sees the rows, which Sort uses as its last key.
void TPlatformNetStat::Refresh()
{
    const TOptionalIpHelper& Api = OptionalIpHelper();
    ForEachRow<MIB_TCPTABLE_OWNER_MODULE>(
        TcpTable(AF_INET), Api.GetOwnerModuleFromTcpEntry, [this](const auto& Row, const TOwner& Owner) {
            // The addresses are already in network order and pass unchanged, unlike the ports.
            AddRow(TIPAddr::FromIPv4(Row.dwLocalAddr), TIPAddr::FromIPv4(Row.dwRemoteAddr),
                   PortFromNetwork(Row.dwLocalPort), PortFromNetwork(Row.dwRemotePort), npTCP,
                   TcpStateFromNumber(Row.dwState), Row.dwOwningPid, Owner.Name, Owner.Path);
        });
    ForEachRow<MIB_UDPTABLE_OWNER_MODULE>(
        UdpTable(AF_INET), Api.GetOwnerModuleFromUdpEntry, [this](const auto& Row, const TOwner& Owner) {
            // UDP has no connection: the remote side is the unspecified address with port 0, and
            // there is no state.
            AddRow(TIPAddr::FromIPv4(Row.dwLocalAddr), UnspecifiedOf(atIPv4), PortFromNetwork(Row.dwLocalPort), 0,
                   npUDP, tsNone, Row.dwOwningPid, Owner.Name, Owner.Path);
        });
    ForEachRow<MIB_TCP6TABLE_OWNER_MODULE>(
        TcpTable(AF_INET6), Api.GetOwnerModuleFromTcp6Entry, [this](const auto& Row, const TOwner& Owner) {
            AddRow(V6Addr(Row.ucLocalAddr), V6Addr(Row.ucRemoteAddr), PortFromNetwork(Row.dwLocalPort),
                   PortFromNetwork(Row.dwRemotePort), npTCP, TcpStateFromNumber(Row.dwState), Row.dwOwningPid,
                   Owner.Name, Owner.Path);
        });
    ForEachRow<MIB_UDP6TABLE_OWNER_MODULE>(
        UdpTable(AF_INET6), Api.GetOwnerModuleFromUdp6Entry, [this](const auto& Row, const TOwner& Owner) {
            AddRow(V6Addr(Row.ucLocalAddr), UnspecifiedOf(atIPv6), PortFromNetwork(Row.dwLocalPort), 0, npUDP, tsNone,
                   Row.dwOwningPid, Owner.Name, Owner.Path);
        });
}

} // namespace tallyra
