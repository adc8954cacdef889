/*
 * Carries the seam's basic socket calls over to Winsock, converting handles and address buffers on
 * the way in and results on the way out. The static assertions tie the seam's constants and sizes
 * to the Winsock ones, so options, poll bits and addresses need no translation and a mismatch
 * stops the build. SocketStartup has to succeed before the other calls can work. Failure codes sit
 * in Winsock's per-thread last error, so read SocketLastError before another socket call can
 * replace it.
 */
#include "Os.Socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <climits>
#include <cstring>

namespace platform {

// The seam's numbers are the Winsock ones, so this half passes them through unchanged.
static_assert(sockopt::LevelSocket == SOL_SOCKET && sockopt::LevelIp == IPPROTO_IP &&
              sockopt::LevelTcp == IPPROTO_TCP && sockopt::LevelIPv6 == IPPROTO_IPV6);
static_assert(sockopt::ReuseAddr == SO_REUSEADDR && sockopt::KeepAlive == SO_KEEPALIVE &&
              sockopt::Broadcast == SO_BROADCAST && sockopt::SndBuf == SO_SNDBUF && sockopt::RcvBuf == SO_RCVBUF &&
              sockopt::SndTimeo == SO_SNDTIMEO && sockopt::RcvTimeo == SO_RCVTIMEO && sockopt::Error == SO_ERROR);
static_assert(sockopt::IpMulticastIf == IP_MULTICAST_IF && sockopt::IpMulticastTtl == IP_MULTICAST_TTL &&
              sockopt::IpMulticastLoop == IP_MULTICAST_LOOP && sockopt::IpAddMembership == IP_ADD_MEMBERSHIP &&
              sockopt::IpDropMembership == IP_DROP_MEMBERSHIP);
static_assert(sockopt::TcpNoDelay == TCP_NODELAY && sockopt::IPv6V6Only == IPV6_V6ONLY);
static_assert(SockFamilyIPv4 == AF_INET && SockFamilyIPv6 == AF_INET6);
static_assert(pollev::Err == POLLERR && pollev::Hup == POLLHUP && pollev::Nval == POLLNVAL &&
              pollev::WrNorm == POLLWRNORM && pollev::RdNorm == POLLRDNORM && pollev::RdBand == POLLRDBAND);
// Equal sizes let a TSockAddr buffer be handed to Winsock as a sockaddr: accept, recvfrom and
// getsockname may write up to sizeof(SOCKADDR_STORAGE) bytes into it.
static_assert(sizeof(TSockAddr) == sizeof(SOCKADDR_STORAGE) && sizeof(sockaddr_in6) == SockAddrLenIPv6 &&
              sizeof(sockaddr_in) == SockAddrLenIPv4);
static_assert(InvalidSocketHandle == TSocketHandle(INVALID_SOCKET));

namespace {

SOCKET S(TSocketHandle Handle)
{
    return SOCKET(Handle);
}

const sockaddr* Native(const TSockAddr& Addr)
{
    return reinterpret_cast<const sockaddr*>(Addr.Bytes);
}
sockaddr* Native(TSockAddr* Addr)
{
    return Addr ? reinterpret_cast<sockaddr*>(Addr->Bytes) : nullptr;
}

} // namespace

int32_t SocketStartup()
{
    WSADATA Data;
    // WSAStartup returns its error code directly, as WSAGetLastError cannot be relied on after a
    // failed start-up. Winsock counts successful start-ups, and each needs its own WSACleanup.
    return WSAStartup(MAKEWORD(2, 2), &Data);
}

void SocketCleanup()
{
    WSACleanup(); // only ever called after a successful start-up; nothing to do about a failure
}

int32_t SocketLastError()
{
    return WSAGetLastError();
}
void SocketSetLastError(int32_t Code)
{
    WSASetLastError(Code);
}

TSocketHandle SocketCreate(bool IPv6, bool Datagram)
{
    const SOCKET Handle =
        socket(IPv6 ? AF_INET6 : AF_INET, Datagram ? SOCK_DGRAM : SOCK_STREAM, Datagram ? IPPROTO_UDP : IPPROTO_TCP);
    return Handle == INVALID_SOCKET ? InvalidSocketHandle : TSocketHandle(Handle);
}

bool SocketClose(TSocketHandle Handle)
{
    return closesocket(S(Handle)) == 0;
}

bool SocketBind(TSocketHandle Handle, const TSockAddr& Addr, int32_t Length)
{
    return bind(S(Handle), Native(Addr), Length) == 0;
}

bool SocketConnect(TSocketHandle Handle, const TSockAddr& Addr, int32_t Length)
{
    // On a non-blocking socket a connect that has merely begun also gives false, with
    // WSAEWOULDBLOCK as the last error; SocketConnectWithin depends on telling that apart from a
    // real failure.
    return connect(S(Handle), Native(Addr), Length) == 0;
}

bool SocketListen(TSocketHandle Handle, int32_t Backlog)
{
    return listen(S(Handle), Backlog) == 0;
}

TSocketHandle SocketAccept(TSocketHandle Handle, TSockAddr* Peer, int32_t* PeerLength)
{
    // A full-size local buffer has room for either address family and lets Peer and PeerLength be
    // null independently. Both outputs stay untouched when accept fails.
    TSockAddr Local;
    int Length = int(sizeof Local.Bytes);
    const SOCKET New = accept(S(Handle), Native(&Local), &Length);
    if (New == INVALID_SOCKET) return InvalidSocketHandle;
    if (Peer) *Peer = Local;
    if (PeerLength) *PeerLength = Length;
    return TSocketHandle(New);
}

bool SocketShutdown(TSocketHandle Handle, bool Send, bool Receive)
{
    const int How = Send && Receive ? SD_BOTH : Send ? SD_SEND : SD_RECEIVE;
    return shutdown(S(Handle), How) == 0;
}

int32_t SocketSend(TSocketHandle Handle, const void* Data, int32_t Count)
{
    // A non-blocking stream socket may take fewer than Count bytes, so callers must continue from
    // the returned count. SOCKET_ERROR is already -1.
    return send(S(Handle), static_cast<const char*>(Data), Count, 0);
}

int32_t SocketRecv(TSocketHandle Handle, void* Buffer, int32_t Size)
{
    return recv(S(Handle), static_cast<char*>(Buffer), Size, 0);
}

int32_t SocketSendTo(TSocketHandle Handle, const void* Data, int32_t Count, const TSockAddr& To, int32_t ToLength)
{
    return sendto(S(Handle), static_cast<const char*>(Data), Count, 0, Native(To), ToLength);
}

int32_t SocketRecvFrom(TSocketHandle Handle, void* Buffer, int32_t Size, TSockAddr* From, int32_t* FromLength)
{
    TSockAddr Local;
    int Length = int(sizeof Local.Bytes);
    const int Result = recvfrom(S(Handle), static_cast<char*>(Buffer), Size, 0, Native(&Local), &Length);
    // Copied before the result is judged, so a datagram that was cut short (-1 with WSAEMSGSIZE)
    // still tells the caller who sent it.
    if (From) *From = Local;
    if (FromLength) *FromLength = Length;
    return Result;
}

bool SocketSetNonBlocking(TSocketHandle Handle, bool On)
{
    u_long Mode = On ? 1 : 0;
    return ioctlsocket(S(Handle), FIONBIO, &Mode) == 0;
}

bool SocketSetOption(TSocketHandle Handle, int32_t Level, int32_t Option, const void* Value, int32_t Length)
{
    return setsockopt(S(Handle), Level, Option, static_cast<const char*>(Value), Length) == 0;
}

bool SocketGetOption(TSocketHandle Handle, int32_t Level, int32_t Option, void* Value, int32_t* Length)
{
    // Length is read below, so null is refused first, with a last error set as for other failures.
    // It carries the buffer size in and, on success only, the bytes written out.
    if (!Length) {
        WSASetLastError(WSAEFAULT);
        return false;
    }
    int Size = *Length;
    const bool Ok = getsockopt(S(Handle), Level, Option, static_cast<char*>(Value), &Size) == 0;
    if (Ok) *Length = Size;
    return Ok;
}

bool SocketGetLocalAddress(TSocketHandle Handle, TSockAddr& Addr, int32_t& Length)
{
    int Size = int(sizeof Addr.Bytes);
    Addr = TSockAddr{};
    if (getsockname(S(Handle), Native(&Addr), &Size) != 0) return false;
    Length = Size;
    return true;
}

int32_t SocketPoll(TSocketPollFd* Items, size_t Count, int32_t TimeoutMs)
{
    // An empty set returns at once without waiting out TimeoutMs; WSAPoll itself rejects a zero
    // count.
    if (Count == 0) return 0;
    std::vector<WSAPOLLFD> Native(Count);
    for (size_t i = 0; i < Count; ++i) {
        Native[i].fd = S(Items[i].Handle);
        Native[i].events = Items[i].Events;
        Native[i].revents = 0;
        Items[i].REvents = 0;
    }
    const int Result = WSAPoll(Native.data(), ULONG(Count), TimeoutMs < 0 ? -1 : TimeoutMs);
    if (Result < 0) return -1;
    for (size_t i = 0; i < Count; ++i) Items[i].REvents = Native[i].revents;
    return Result;
}

int32_t SocketResolve(const std::string& Host, const std::string& Service, bool Datagram,
                      std::vector<TResolvedAddress>& Out)
{
    Out.clear();
    addrinfo Hints{};
    Hints.ai_family = AF_UNSPEC;
    Hints.ai_socktype = Datagram ? SOCK_DGRAM : SOCK_STREAM;
    Hints.ai_protocol = Datagram ? IPPROTO_UDP : IPPROTO_TCP;
    addrinfo* List = nullptr;
    const int Result = getaddrinfo(Host.c_str(), Service.c_str(), &Hints, &List);
    if (Result != 0) {
        // getaddrinfo returns its error as the result; storing it keeps SocketLastError in step.
        // No list was allocated, so nothing needs freeing.
        WSASetLastError(Result);
        return Result;
    }
    for (const addrinfo* a = List; a; a = a->ai_next) {
        // Answers too long for Item.Addr or of another family are skipped, so a result of 0 can
        // come with an empty Out.
        if (!a->ai_addr || a->ai_addrlen > sizeof(TSockAddr::Bytes)) continue;
        if (a->ai_family != AF_INET && a->ai_family != AF_INET6) continue;
        TResolvedAddress Item;
        std::memcpy(Item.Addr.Bytes, a->ai_addr, a->ai_addrlen);
        Item.Length = int32_t(a->ai_addrlen);
        Out.push_back(Item);
    }
    freeaddrinfo(List);
    return 0;
}

bool SocketParseAddress(bool IPv6, const std::string& Text, uint8_t* Address)
{
    std::wstring Wide(Text.begin(), Text.end()); // numeric text is ASCII; bytes above it never parse
    // Where char is signed, widening sign-extends: byte 0xE9 becomes 0xFFE9, and this cast brings
    // it back to 0x00E9.
    for (wchar_t& c : Wide) c = wchar_t(static_cast<unsigned char>(c));
    if (Wide.find(L'\0') != std::wstring::npos) return false;
    return InetPtonW(IPv6 ? AF_INET6 : AF_INET, Wide.c_str(), Address) == 1;
}

std::string SocketFormatAddress(bool IPv6, const uint8_t* Address)
{
    wchar_t Buffer[64] = {};
    // The longest IPv6 text is 45 characters, so 64 leaves ample room. Failure gives an empty
    // string.
    if (!InetNtopW(IPv6 ? AF_INET6 : AF_INET, const_cast<uint8_t*>(Address), Buffer, 64)) return {};
    std::string Result;
    for (const wchar_t* p = Buffer; *p; ++p) Result += char(*p);
    return Result;
}

int32_t SocketHostName(std::string& Name)
{
    char Buffer[256] = {};
    if (gethostname(Buffer, int(sizeof Buffer)) != 0) {
        Name.clear();
        return WSAGetLastError();
    }
    Buffer[sizeof Buffer - 1] = 0;
    Name = Buffer;
    return 0;
}

} // namespace platform
