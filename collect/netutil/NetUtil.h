#pragma once
// Network value types (IP and hardware addresses with their text forms) and the abstract
// snapshots of the system's network state: interfaces and counters, ping, routes, the neighbour
// table and the connection table. The Windows implementations live in NetUtil.Windows.h.

#include "Rtl.Exception.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tallyra {

// ---------------------------------------------------------------------------------------------
// Addresses

enum TAddrType : uint8_t { atIPv4 = 0, atIPv6 = 1 };

struct TIn6_addr {
    uint8_t Bytes[16];
};

// Containers of addresses (and of records holding them) compare and hash whole records byte by
// byte, so every TIPAddr starts all zero and every producer clears it before setting fields;
// the padding is an explicit field for the same reason.
struct TIPAddr {
    TAddrType AddrType;
    uint8_t Reserved[3];
    union {
        uint32_t IPv4; // network byte order
        TIn6_addr IPv6; // network byte order
    };
    uint32_t ScopeId; // IPv6 zone (interface index); 0 means none

    TIPAddr() { Clear(); }
    void Clear();

    static TIPAddr FromIPv4(uint32_t Addr);
    static TIPAddr FromIPv6(const TIn6_addr& Addr);
    // 4 or 16 bytes in network order; empty for a record of neither family.
    std::vector<uint8_t> ToBytes() const;

    static bool Equal(const TIPAddr& A, const TIPAddr& B);
    static bool GreaterThan(const TIPAddr& A, const TIPAddr& B);
    static bool LessThan(const TIPAddr& A, const TIPAddr& B);
    static int Compare(const TIPAddr& A, const TIPAddr& B);
    static bool InRange(const TIPAddr& A, const TIPAddr& Low, const TIPAddr& High);
    static bool SamePrefix(const TIPAddr& A, const TIPAddr& B, int Bits);

    bool IsUnspecified() const;
    bool IsLoopback() const;
    bool IsBroadcast() const;
    bool IsLinkLocal() const;
    bool IsMulticast() const;
    bool IsPrivate() const;
    bool IsPublic() const;
    bool IsUnicastTarget() const;
};
static_assert(sizeof(TIPAddr) == 24, "TIPAddr must have no hidden padding");

struct TIPAddrPair {
    TIPAddr Low;
    TIPAddr High;

    static TIPAddrPair Make(const TIPAddr& Low, const TIPAddr& High);
    bool IsValid() const;
};

using TIPAddrList = std::vector<TIPAddr>;
using TIPAddrPairList = std::vector<TIPAddrPair>;

using THWBytes = std::array<uint8_t, 6>;

struct THWAddr {
    THWBytes Bytes{};

    uint64_t ToInt64() const;
    bool IsZero() const { return ToInt64() == 0; }
    // The group bit (lowest bit of the first byte): multicast and broadcast MACs.
    bool IsGroup() const { return (Bytes[0] & 1) != 0; }
    static bool Equal(const THWAddr& A, const THWAddr& B) { return A.ToInt64() == B.ToInt64(); }
    static bool NotEqual(const THWAddr& A, const THWAddr& B) { return !Equal(A, B); }
    static THWAddr FromText(const std::string& Text);
};

inline constexpr THWAddr ZeroHWAddr{};
inline constexpr THWAddr BroadcastHWAddr{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};

std::string IPv4ToStr(uint32_t Addr);
std::string IPv6ToStr(const TIn6_addr& Addr);
std::string IPAddrToStr(const TIPAddr& Addr);

// Parsing never raises; on failure TryStrToIPAddr leaves its output cleared, the outputs of the
// other two are meaningful only when they return true.
bool TryStrToIPAddr(const std::string& Text, TIPAddr& Addr);
bool TryStrToIPv4(const std::string& Text, std::array<uint8_t, 4>& Bytes);
bool TryStrToIPv6(const std::string& Text, TIn6_addr& Addr);

// Drops every Unicode White_Space character from UTF-8 text, wherever it stands.
std::string RemoveWhiteSpace(const std::string& Text);

// Separator 0 writes the twelve digits without one.
std::string HWAddrToStr(const THWAddr& Mac, char Separator);
THWAddr StrToHWAddr(const std::string& Text);

// ---------------------------------------------------------------------------------------------
// Interfaces and their counters

class TIfItem {
public:
    explicit TIfItem(std::string AName) : Name(std::move(AName)) {}
    virtual ~TIfItem() = default;

    std::string Name;
    std::string Description;
    uint32_t IfIndex = 0;
    THWAddr HWAddr;
    bool IsWireless = false;
    uint64_t InOctets = 0;
    uint64_t OutOctets = 0;
    uint64_t InPackets = 0;
    uint64_t OutPackets = 0;
    bool CountersValid = false;
    std::vector<uint32_t> IPv4Addrs; // network byte order
    std::vector<uint32_t> IPv4Masks; // network byte order, one per entry of IPv4Addrs
    std::vector<TIn6_addr> IPv6Addrs;
    TIPAddrList Gateways;

    // Interface name lookups of the platform (0 / empty when there is no such interface).
    static uint32_t NameToIndex(const std::string& Name);
    static std::string IndexToName(uint32_t Index);

    virtual std::string GetNetworkHint() const = 0;
    std::string GetDisplayName() const;
    virtual std::string ToString() const;
};

class TIfList {
public:
    virtual ~TIfList() = default;

    // A new platform list, already filled.
    static std::unique_ptr<TIfList> New();

    virtual void Refresh() {}
    void Update() { Refresh(); }
    TIfItem& FindOrAdd(const std::string& Name);

    size_t Count() const { return FItems.size(); }
    TIfItem& operator[](size_t Index) const { return *FItems.at(Index); }
    const std::vector<std::unique_ptr<TIfItem>>& Items() const { return FItems; }

protected:
    virtual std::unique_ptr<TIfItem> CreateItem(const std::string& Name) = 0;

private:
    std::vector<std::unique_ptr<TIfItem>> FItems;
};

// The first link-local IPv6 address of the interface with that index, read from a new list.
bool FindLinkLocalAddress(uint32_t IfIndex, TIn6_addr& Addr);

// The registry's DhcpNetworkHint value: the network name in hexadecimal with the two digits of
// each byte swapped ("5465" is "EV"); empty for an odd length or a non-hexadecimal digit.
std::string DecodeNetworkHint(const std::string& Value);

// The on-link mask of a prefix length in network byte order (lengths above 32 give all ones).
uint32_t PrefixLengthToMask(uint32_t PrefixLength);

// ---------------------------------------------------------------------------------------------
// Ping, routes and neighbours

enum TPingStatus : uint8_t { psNotSent = 0, psReply = 1, psNoReply = 2, psAccessDenied = 3 };

struct TPingResult {
    uint8_t Status = psNotSent;
    double RoundTripTime = 0; // ms
    uint32_t TTL = 0; // IPv4 replies only
};

enum TResolveResult : uint8_t {
    rrResolved = 0,
    rrTimedOut = 1,
    rrAccessDenied = 2,
    rrNotSupported = 3,
    rrUnreachable = 4,
    rrUnusableAddress = 5,
    rrOtherFailure = 6,
};

class TPing {
public:
    virtual ~TPing() = default;
    static std::unique_ptr<TPing> New();

    virtual void PingIPv4(uint32_t Addr, uint32_t TimeoutMs, TPingResult& Result) = 0;
    virtual void PingIPv6(const TIn6_addr& Addr, uint32_t ScopeId, uint32_t TimeoutMs, TPingResult& Result) = 0;
    virtual bool ResolveNeighbour(const TIPAddr& Addr, uint32_t IfIndex, THWAddr& Mac) = 0;
    virtual TResolveResult ResolveMAC(const TIPAddr& Addr, uint32_t TimeoutMs, THWAddr& Mac) = 0;

    bool Ping(const TIPAddr& Addr, uint32_t TimeoutMs, TPingResult& Result);
    bool PingRtt(const TIPAddr& Addr, uint32_t TimeoutMs, uint32_t& RoundTripTime, uint32_t& TTL);
    bool GetMAC(const TIPAddr& Addr, THWAddr& Mac);

protected:
    // The checks every resolution makes before asking the system: rrUnusableAddress for
    // addresses without a neighbour, rrTimedOut for a zero time-out, else rrResolved.
    static TResolveResult CheckResolveTarget(const TIPAddr& Addr, uint32_t TimeoutMs);
};

bool PingAddress(const TIPAddr& Addr, uint32_t TimeoutMs, uint32_t& RoundTripTime, uint32_t& TTL);
bool GetMACAddress(const TIPAddr& Addr, THWAddr& Mac);

enum TRouteKind : uint8_t { rkLocal = 0, rkOnLink = 1, rkGateway = 2 };

struct TRouteInfo {
    TRouteKind Kind = rkLocal;
    uint32_t IfIndex = 0;
    TIPAddr NextHop;
    TIPAddr Source;
};

class TRoute {
public:
    virtual ~TRoute() = default;
    static std::unique_ptr<TRoute> New();

    virtual bool QueryBestRoute(const TIPAddr& Dest, TRouteInfo& Info) = 0;
    bool GetBestRoute(const TIPAddr& Dest, TRouteInfo& Info);
};

constexpr uint32_t NeighbourUnreachable = 0xFFFFFFFFu;

enum TPhysMapKind : uint8_t { pkNone = 0, pkReachable = 1, pkStale = 2, pkPermanent = 3 };

struct TPhysMapItem {
    TIPAddr Addr;
    THWAddr HWAddr;
    uint32_t IfIndex = 0;
    uint32_t LastReachable = 0; // ms; 0 permanent, NeighbourUnreachable when marked unreachable
    uint8_t Kind = pkNone;
};

class TPhysMap {
public:
    virtual ~TPhysMap() = default;
    static std::unique_ptr<TPhysMap> New();

    TAddrType Family = atIPv4;

    virtual void Refresh() = 0;
    void Update();
    void AddRow(const TIPAddr& Addr, const THWAddr& Mac, uint32_t IfIndex, uint32_t LastReachable, uint8_t Kind);
    bool Find(const TIPAddr& Addr, uint32_t IfIndex, THWAddr& Mac, uint32_t& LastReachable, uint8_t& Kind) const;

    size_t Count() const { return FItems.size(); }
    const TPhysMapItem& operator[](size_t Index) const { return FItems.at(Index); }
    void Clear() { FItems.clear(); }

private:
    std::vector<TPhysMapItem> FItems;
};

bool LookupNeighbour(const TIPAddr& Addr, uint32_t IfIndex, THWAddr& Mac, uint32_t& LastReachable);

// ---------------------------------------------------------------------------------------------
// Connection table

enum TNetStatTcpState : uint8_t {
    tsNone,
    tsClosed,
    tsListen,
    tsSynSent,
    tsSynRecv,
    tsEstab,
    tsFinWait1,
    tsFinWait2,
    tsCloseWait,
    tsClosing,
    tsLastAck,
    tsTimeWait,
};

extern const std::array<const char*, 12> TcpStateTexts;

// The system's TCP state numbers 1 to 11; anything else (the delete state 12) is tsNone.
TNetStatTcpState TcpStateFromNumber(uint32_t State);

enum TNetStatProtocol : uint8_t { npTCP = 0, npUDP = 1 };

class TNetStatItem {
public:
    virtual ~TNetStatItem() = default;

    TIPAddr LocalAddr;
    TIPAddr RemoteAddr;
    uint16_t LocalPort = 0; // host order
    uint16_t RemotePort = 0; // host order
    uint8_t Protocol = npTCP;
    TNetStatTcpState State = tsNone;
    uint32_t ProcessId = 0;
    std::string ModuleName;
    std::string ModulePath;

    std::string LocalText() const;
    std::string RemoteText() const;
    std::string StateText() const;
    virtual bool Equals(const TNetStatItem& Other) const;
    virtual uint32_t GetHashCode() const;
    virtual void AssignTo(TNetStatItem& Dest) const;
};

class TNetStat {
public:
    virtual ~TNetStat() = default;
    static std::unique_ptr<TNetStat> New();

    bool SkipUnowned = false;
    uint8_t SortBy = 0; // 0 process id, 1 module name, else no primary key
    uint16_t StateMask = 0; // bit n keeps TCP rows in the state of ordinal n; 0 keeps all

    virtual void Refresh() = 0;
    void Update();
    // nullptr when a filter rejects the row.
    TNetStatItem* AddRow(const TIPAddr& LocalAddr, const TIPAddr& RemoteAddr, uint16_t LocalPort, uint16_t RemotePort,
                         uint8_t Protocol, TNetStatTcpState State, uint32_t ProcessId, const std::string& ModuleName,
                         const std::string& ModulePath);
    void Sort();

    size_t Count() const { return FCount; }
    TNetStatItem& operator[](size_t Index) const;
    void Clear() { FCount = 0; }

private:
    // The rows past FCount are kept from earlier reads: the next read fills them, strings and
    // all, without allocating.
    std::vector<std::unique_ptr<TNetStatItem>> FItems;
    size_t FCount = 0;
};

// ---------------------------------------------------------------------------------------------
// The seam to the system. The platform half of the library supplies the default; tests install
// their own to run the portable logic over scripted interfaces, routes and neighbours.

class TNetUtilPlatform {
public:
    virtual ~TNetUtilPlatform() = default;
    virtual std::unique_ptr<TIfList> NewIfList() = 0;
    virtual std::unique_ptr<TNetStat> NewNetStat() = 0;
    virtual std::unique_ptr<TPing> NewPing() = 0;
    virtual std::unique_ptr<TRoute> NewRoute() = 0;
    virtual std::unique_ptr<TPhysMap> NewPhysMap() = 0;
    virtual uint32_t NameToIndex(const std::string& Name) = 0;
    virtual std::string IndexToName(uint32_t Index) = 0;
};

// Gives the core's CreateIfList / CreateNetStat these factories; part of start-up.
void RegisterNetUtilFactories();

TNetUtilPlatform& NetUtilPlatform();
// Installs a replacement (nullptr restores the default) and returns the one it replaced.
TNetUtilPlatform* SetNetUtilPlatform(TNetUtilPlatform* Platform);
// Defined by the platform half (NetUtil.Windows.cpp or NetUtil.Posix.cpp).
TNetUtilPlatform& DefaultNetUtilPlatform();

} // namespace tallyra
