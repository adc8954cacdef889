// The Windows half of the system seam, and the conversions its units share.

#include "NetUtil.Windows.h"
#include "NetUtil.Windows.Internal.h"

#include "Rtl.Unicode.h"

#include <cstring>

namespace tallyra {

namespace netwin {

// Gives the Windows units their shared conversions and system access, and supplies the default
// platform object. Socket addresses are translated to and from TIPAddr here, the adapter table is
// read into a buffer that the caller owns, and optional IP Helper functions are looked up once and
// then shared. The platform object creates a new Windows implementation for each factory call and
// passes interface name lookups on.
std::string WideToUtf8(const wchar_t* Text)
{
    return Text ? platform::WideToUtf8Lossy(Text) : std::string();
}

TIPAddr SockaddrToIPAddr(const sockaddr* Addr)
{
    if (!Addr) return TIPAddr();
    // The IPv4 address stays in network byte order in both directions, which is also the order in
    // which PingIPv4 hands it to the ICMP call.
    if (Addr->sa_family == AF_INET)
        return TIPAddr::FromIPv4(reinterpret_cast<const sockaddr_in*>(Addr)->sin_addr.s_addr);
    if (Addr->sa_family == AF_INET6) {
        const auto* In6 = reinterpret_cast<const sockaddr_in6*>(Addr);
        TIn6_addr Bytes;
        std::memcpy(Bytes.Bytes, &In6->sin6_addr, 16);
        TIPAddr Result = TIPAddr::FromIPv6(Bytes);
        // A scope on any other address is dropped, since BestRoute and TPhysMap::Find would take
        // it as a limit to one interface.
        if (Result.IsLinkLocal()) Result.ScopeId = In6->sin6_scope_id;
        return Result;
    }
    return TIPAddr();
}

TIPAddr SockaddrInetToIPAddr(const SOCKADDR_INET& Addr)
{
    return SockaddrToIPAddr(reinterpret_cast<const sockaddr*>(&Addr));
}

SOCKADDR_INET IPAddrToSockaddrInet(const TIPAddr& Addr)
{
    SOCKADDR_INET Result;
    // AF_UNSPEC is 0, so an address of neither family leaves here as unspecified.
    std::memset(&Result, 0, sizeof(Result));
    if (Addr.AddrType == atIPv4) {
        Result.Ipv4.sin_family = AF_INET;
        Result.Ipv4.sin_addr.s_addr = Addr.IPv4;
    } else if (Addr.AddrType == atIPv6) {
        Result.Ipv6.sin6_family = AF_INET6;
        std::memcpy(&Result.Ipv6.sin6_addr, Addr.IPv6.Bytes, 16);
        Result.Ipv6.sin6_scope_id = Addr.ScopeId;
    }
    return Result;
}

std::vector<uint8_t> ReadAdapterTable(ULONG Flags)
{
    ULONG Size = 16384;
    // The table can grow between two calls; a few rounds settle it.
    for (int Attempt = 0; Attempt < 8; ++Attempt) {
        // Size is both input and output: if the call asks for 20000 bytes, the next round
        // allocates exactly that.
        std::vector<uint8_t> Table(Size, 0);
        const ULONG Error = GetAdaptersAddresses(AF_UNSPEC, Flags, nullptr,
                                                 reinterpret_cast<IP_ADAPTER_ADDRESSES*>(Table.data()), &Size);
        // The entries link to each other by pointers into this buffer. Returning the vector keeps
        // its storage in place, but a copy would still point into the original, which has to
        // outlive every entry read from it.
        if (Error == NO_ERROR) return Table;
        if (Error != ERROR_BUFFER_OVERFLOW || Size == 0) return {};
    }
    return {};
}

namespace {

// A name the library does not export leaves Function null, which callers must test before calling.
template <typename T> void Bind(HMODULE Module, const char* Name, T& Function)
{
    // GetProcAddress answers one function type for every name; void* carries it to the real one.
    Function = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(Module, Name)));
}

} // namespace

const TOptionalIpHelper& OptionalIpHelper()
{
    // Filled on first use, once for all threads; a function missing then stays null for the rest
    // of the process.
    static const TOptionalIpHelper Api = [] {
        TOptionalIpHelper Result;
        // The library stays loaded for the life of the process (the program imports it anyway).
        HMODULE Module = GetModuleHandleW(L"iphlpapi.dll");
        // The search is limited to the system directory, so a library of the same name elsewhere
        // is not picked up.
        if (!Module) Module = LoadLibraryExW(L"iphlpapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!Module) return Result;
        Bind(Module, "GetOwnerModuleFromTcpEntry", Result.GetOwnerModuleFromTcpEntry);
        Bind(Module, "GetOwnerModuleFromUdpEntry", Result.GetOwnerModuleFromUdpEntry);
        Bind(Module, "GetOwnerModuleFromTcp6Entry", Result.GetOwnerModuleFromTcp6Entry);
        Bind(Module, "GetOwnerModuleFromUdp6Entry", Result.GetOwnerModuleFromUdp6Entry);
        Bind(Module, "GetIpNetEntry2", Result.GetIpNetEntry2);
        Bind(Module, "ResolveIpNetEntry2", Result.ResolveIpNetEntry2);
        Bind(Module, "Icmp6ParseReplies", Result.Icmp6ParseReplies);
        return Result;
    }();
    return Api;
}

} // namespace netwin

namespace {

class TWindowsNetUtilPlatform final : public TNetUtilPlatform {
public:
    std::unique_ptr<TIfList> NewIfList() override { return std::make_unique<TPlatformIfList>(); }
    std::unique_ptr<TNetStat> NewNetStat() override { return std::make_unique<TPlatformNetStat>(); }
    std::unique_ptr<TPing> NewPing() override { return std::make_unique<TPlatformPing>(); }
    std::unique_ptr<TRoute> NewRoute() override { return std::make_unique<TPlatformRoute>(); }
    std::unique_ptr<TPhysMap> NewPhysMap() override { return std::make_unique<TPlatformPhysMap>(); }
    uint32_t NameToIndex(const std::string& Name) override { return TPlatformIfItem::NameToIndex(Name); }
    std::string IndexToName(uint32_t Index) override { return TPlatformIfItem::IndexToName(Index); }
};

} // namespace

TNetUtilPlatform& DefaultNetUtilPlatform()
{
    // Built on first use and kept until the process ends; callers get a reference and must not
    // delete it.
    static TWindowsNetUtilPlatform Instance;
    return Instance;
}

} // namespace tallyra
