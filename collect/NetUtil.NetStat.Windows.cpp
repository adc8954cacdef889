// The connection table from GetExtendedTcpTable / GetExtendedUdpTable with the owning modules.

#include "NetUtil.Windows.h"
#include "NetUtil.Windows.Internal.h"

#include <cstddef>
#include <cstring>
#include <vector>

namespace tallyra {

using namespace netwin;

namespace {

// The port sits in network order in the low 16 bits, and the cast drops the rest. Port 80 arrives
// as 0x5000 and becomes 0x0050.
uint16_t PortFromNetwork(DWORD Port) { return ntohs(u_short(Port)); }

TIPAddr V6Addr(const UCHAR (&Bytes)[16])
{
    TIn6_addr a;
    std::memcpy(a.Bytes, Bytes, 16);
    return TIPAddr::FromIPv6(a);
}

// UDP rows have no remote end; this fills the column with the all-zero address of the matching
// family.
TIPAddr UnspecifiedOf(TAddrType Family)
{
    return Family == atIPv6 ? TIPAddr::FromIPv6(TIn6_addr{}) : TIPAddr::FromIPv4(0);
}

// The system's table of one kind, or empty when the size query or the read fails.
template <typename TQuery> std::vector<uint8_t> ReadTable(TQuery Query)
{
    // The first call, without a buffer, must fail with ERROR_INSUFFICIENT_BUFFER and thereby tell
    // the size. If the table outgrows that size before the second call, that one fails and the
    // result is empty, not a partial table.
    DWORD Size = 0;
    if (Query(nullptr, &Size) != ERROR_INSUFFICIENT_BUFFER || Size == 0)
        return {};
    std::vector<uint8_t> Table(Size, 0);
    if (Query(Table.data(), &Size) != NO_ERROR)
        return {};
    return Table;
}

// The rows of a table whose first field is the row count, bounded by the buffer it came in.
template <typename TTable, typename TRow> size_t RowCount(const std::vector<uint8_t>& Buffer)
{
    // Covers the empty buffer of a failed read, before the count field is touched.
    if (Buffer.size() < offsetof(TTable, table))
        return 0;
    const size_t Count = reinterpret_cast<const TTable*>(Buffer.data())->dwNumEntries;
    // The table starts after the count and its padding, hence offsetof and not sizeof(DWORD). For
    // IPv4 TCP that is 8 bytes with rows of 160, so a 1000-byte buffer has room for 6 rows, and a
    // count of 9 would be cut to 6.
    const size_t Room = (Buffer.size() - offsetof(TTable, table)) / sizeof(TRow);
    return Count < Room ? Count : Room;
}

struct TOwner {
    std::string Name;
    std::string Path;
};

// Asks for the module behind one row, again with a size call first. Each failure returns empty
// texts, so the connection is still listed, just without a name and path.
template <typename TRow, typename TGetOwner> TOwner OwnerOf(const TRow& Row, TGetOwner GetOwner)
{
    TOwner Owner;
    if (!OwnerModuleQueriesAvailable())
        return Owner;
    TRow Copy = Row;  // the query takes a mutable row
    DWORD Size = 0;
    if (GetOwner(&Copy, TCPIP_OWNER_MODULE_INFO_BASIC, nullptr, &Size) != ERROR_INSUFFICIENT_BUFFER || Size == 0)
        return Owner;
    // 8-byte units: the buffer holds a structure of pointers followed by the texts.
    std::vector<uint64_t> Buffer((Size + 7) / 8, 0);
    // Size still counts bytes although the buffer is made of 8-byte units: 100 bytes take 13
    // units, or 104 bytes, so the buffer is never smaller than announced.
    if (GetOwner(&Copy, TCPIP_OWNER_MODULE_INFO_BASIC, Buffer.data(), &Size) != NO_ERROR)
        return Owner;
    const auto* Info = reinterpret_cast<const TCPIP_OWNER_MODULE_BASIC_INFO*>(Buffer.data());
    // Both pointers lead into Buffer, so the texts must be converted before it is destroyed on
    // return.
    Owner.Name = WideToUtf8(Info->pModuleName);
    Owner.Path = WideToUtf8(Info->pModulePath);
    return Owner;
}

} // namespace

// Reads four separate tables, TCP and UDP for IPv4 and then for IPv6, and passes each row to
// AddRow. A table that can't be read yields no rows and doesn't stop the others. They are read one
// after another, so the result is not a snapshot of a single moment.
void TPlatformNetStat::Refresh()
{
    {
        const auto Buffer = ReadTable([](void* Table, DWORD* Size) {
            return GetExtendedTcpTable(Table, Size, FALSE, AF_INET, TCP_TABLE_OWNER_MODULE_ALL, 0);
        });
        // The table and row types must fit the address family and table class requested above. The
        // compiler can't check this, as the buffer is plain bytes, and a wrong pair would misplace
        // every row after the first.
        const size_t Count = RowCount<MIB_TCPTABLE_OWNER_MODULE, MIB_TCPROW_OWNER_MODULE>(Buffer);
        for (size_t i = 0; i < Count; ++i) {
            // Row refers into Buffer, which therefore has to live until the loop ends.
            const auto& Row = reinterpret_cast<const MIB_TCPTABLE_OWNER_MODULE*>(Buffer.data())->table[i];
            const TOwner Owner = OwnerOf(Row, GetOwnerModuleFromTcpEntry);
            // IPv4 addresses are passed on just as the system delivers them; only the ports are
            // converted from network order.
            AddRow(TIPAddr::FromIPv4(Row.dwLocalAddr), TIPAddr::FromIPv4(Row.dwRemoteAddr),
                   PortFromNetwork(Row.dwLocalPort), PortFromNetwork(Row.dwRemotePort), npTCP,
                   TcpStateFromNumber(Row.dwState), Row.dwOwningPid, Owner.Name, Owner.Path);
        }
    }
    {
        const auto Buffer = ReadTable([](void* Table, DWORD* Size) {
            return GetExtendedUdpTable(Table, Size, FALSE, AF_INET, UDP_TABLE_OWNER_MODULE, 0);
        });
        const size_t Count = RowCount<MIB_UDPTABLE_OWNER_MODULE, MIB_UDPROW_OWNER_MODULE>(Buffer);
        for (size_t i = 0; i < Count; ++i) {
            const auto& Row = reinterpret_cast<const MIB_UDPTABLE_OWNER_MODULE*>(Buffer.data())->table[i];
            const TOwner Owner = OwnerOf(Row, GetOwnerModuleFromUdpEntry);
            // UDP has no connection state or peer, so the remote side is the zero address with
            // port 0 and the state is tsNone.
            AddRow(TIPAddr::FromIPv4(Row.dwLocalAddr), UnspecifiedOf(atIPv4), PortFromNetwork(Row.dwLocalPort), 0,
                   npUDP, tsNone, Row.dwOwningPid, Owner.Name, Owner.Path);
        }
    }
    {
        const auto Buffer = ReadTable([](void* Table, DWORD* Size) {
            return GetExtendedTcpTable(Table, Size, FALSE, AF_INET6, TCP_TABLE_OWNER_MODULE_ALL, 0);
        });
        const size_t Count = RowCount<MIB_TCP6TABLE_OWNER_MODULE, MIB_TCP6ROW_OWNER_MODULE>(Buffer);
        for (size_t i = 0; i < Count; ++i) {
            const auto& Row = reinterpret_cast<const MIB_TCP6TABLE_OWNER_MODULE*>(Buffer.data())->table[i];
            const TOwner Owner = OwnerOf(Row, GetOwnerModuleFromTcp6Entry);
            // The scope ids in IPv6 rows are not carried over, so the same link-local address on
            // two interfaces looks identical here.
            AddRow(V6Addr(Row.ucLocalAddr), V6Addr(Row.ucRemoteAddr), PortFromNetwork(Row.dwLocalPort),
                   PortFromNetwork(Row.dwRemotePort), npTCP, TcpStateFromNumber(Row.dwState), Row.dwOwningPid,
                   Owner.Name, Owner.Path);
        }
    }
    {
        const auto Buffer = ReadTable([](void* Table, DWORD* Size) {
            return GetExtendedUdpTable(Table, Size, FALSE, AF_INET6, UDP_TABLE_OWNER_MODULE, 0);
        });
        const size_t Count = RowCount<MIB_UDP6TABLE_OWNER_MODULE, MIB_UDP6ROW_OWNER_MODULE>(Buffer);
        for (size_t i = 0; i < Count; ++i) {
            const auto& Row = reinterpret_cast<const MIB_UDP6TABLE_OWNER_MODULE*>(Buffer.data())->table[i];
            // Each row type has its own owner function. A mismatch here doesn't compile, because
            // OwnerOf passes a pointer to the exact row type.
            const TOwner Owner = OwnerOf(Row, GetOwnerModuleFromUdp6Entry);
            AddRow(V6Addr(Row.ucLocalAddr), UnspecifiedOf(atIPv6), PortFromNetwork(Row.dwLocalPort), 0, npUDP,
                   tsNone, Row.dwOwningPid, Owner.Name, Owner.Path);
        }
    }
}

} // namespace tallyra
