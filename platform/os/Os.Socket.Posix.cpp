/*
 * Runs the program's socket calls on POSIX descriptors and makes their results look like
 * Winsock's. Addresses are converted by ToNative and FromNative, options by MapOption and errno
 * values by MapErrnoToWsa, so callers deal with one layout and one set of codes. Send, receive,
 * connect and option calls leave a failure code in a thread-local variable, which the caller
 * fetches with SocketLastError on the same thread. Expired time-outs, cut datagrams and broken
 * pipes are treated apart, because Linux reports them differently.
 */
#include "Os.Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace platform {

namespace {

// Success paths do not reset this, so it means something only right after a call has reported
// failure. SocketParseAddress and SocketFormatAddress fail without setting it.
thread_local int32_t LastError = 0;

// Records errno as the thread's Winsock code; returns the given failure value for brevity.
template <typename T> T FailErrno(T Result)
{
    LastError = MapErrnoToWsa(errno);
    return Result;
}

// For a code that is already a Winsock one, or a failure found before any system call; errno is
// not read.
template <typename T> T FailCode(int32_t Code, T Result)
{
    LastError = Code;
    return Result;
}

int Fd(TSocketHandle Handle)
{
    return int(Handle);
}

// A blocking call that ran into SO_RCVTIMEO/SO_SNDTIMEO fails on Linux with EAGAIN (a transfer)
// or EINPROGRESS (a connect); Winsock reports the same event as WSAETIMEDOUT, which is what
// callers expect of a timed-out call.
bool Blocking(TSocketHandle Handle)
{
    const int Flags = fcntl(Fd(Handle), F_GETFL, 0);
    // If fcntl itself fails, the socket counts as non-blocking, so the caller's original error is
    // mapped as it is and not taken for a time-out.
    return Flags >= 0 && !(Flags & O_NONBLOCK);
}

int32_t FailTransfer(TSocketHandle Handle)
{
    // Saved first, because the fcntl call inside Blocking can overwrite errno.
    const int Error = errno;
    LastError = (Error == EAGAIN || Error == EWOULDBLOCK) && Blocking(Handle) ? weTimedOut : MapErrnoToWsa(Error);
    return -1;
}

// Fd narrows the handle to int, which could turn a larger value into the number of some other open
// descriptor. SocketClose and SocketPoll therefore test the range first.
bool ValidHandle(TSocketHandle Handle)
{
    return Handle >= 0 && Handle <= INT_MAX;
}

// Winsock layout to the native sockaddr; false for a family or length that does not fit.
bool ToNative(const TSockAddr& Addr, int32_t Length, sockaddr_storage& Native, socklen_t& NativeLength)
{
    // Clears the fields that are not set below, such as the IPv6 flow information.
    std::memset(&Native, 0, sizeof Native);
    const uint16_t Family = SockAddrFamily(Addr);
    // Length may exceed what the layout needs but not fall short of it. An IPv4 family with too
    // small a Length matches neither branch and ends in false, which callers report as weFault.
    if (Family == SockFamilyIPv4 && Length >= SockAddrLenIPv4) {
        auto* sin = reinterpret_cast<sockaddr_in*>(&Native);
        sin->sin_family = AF_INET;
        // Only the port changes byte order; the address bytes are in network order on both sides
        // and are copied unchanged.
        sin->sin_port = htons(SockAddrPort(Addr));
        std::memcpy(&sin->sin_addr, SockAddrAddress(Addr), 4);
        NativeLength = sizeof(sockaddr_in);
        return true;
    }
    if (Family == SockFamilyIPv6 && Length >= SockAddrLenIPv6) {
        auto* sin6 = reinterpret_cast<sockaddr_in6*>(&Native);
        sin6->sin6_family = AF_INET6;
        sin6->sin6_port = htons(SockAddrPort(Addr));
        std::memcpy(&sin6->sin6_addr, SockAddrAddress(Addr), 16);
        sin6->sin6_scope_id = SockAddrScopeId(Addr);
        NativeLength = sizeof(sockaddr_in6);
        return true;
    }
    return false;
}

// Native sockaddr to the Winsock layout; other families keep only their family number.
int32_t FromNative(const sockaddr* Native, TSockAddr& Addr)
{
    if (Native->sa_family == AF_INET) {
        const auto* sin = reinterpret_cast<const sockaddr_in*>(Native);
        return MakeSockAddrIPv4(Addr, reinterpret_cast<const uint8_t*>(&sin->sin_addr), ntohs(sin->sin_port));
    }
    // The address is rebuilt field by field because the family numbers differ: AF_INET6 is 10 on
    // Linux and 23 in Winsock.
    if (Native->sa_family == AF_INET6) {
        const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(Native);
        return MakeSockAddrIPv6(Addr, reinterpret_cast<const uint8_t*>(&sin6->sin6_addr), ntohs(sin6->sin6_port),
                                sin6->sin6_scope_id);
    }
    Addr = TSockAddr{};
    // The family goes in low byte first, and the returned length of 2 tells the caller that
    // nothing follows it. Family 1 becomes the bytes 1, 0.
    Addr.Bytes[0] = uint8_t(Native->sa_family);
    Addr.Bytes[1] = uint8_t(Native->sa_family >> 8);
    return 2;
}

void ReturnAddress(const sockaddr_storage& Native, TSockAddr* Addr, int32_t* Length)
{
    // A caller that passes no address buffer gets no length either; *Length stays as it was.
    if (!Addr) return;
    TSockAddr Converted;
    const int32_t Size = FromNative(reinterpret_cast<const sockaddr*>(&Native), Converted);
    *Addr = Converted;
    if (Length) *Length = Size;
}

struct TOptionMap {
    int Level;
    int Name;
};

// Translates a level and option pair by name, since the numbers differ between the systems. On
// false, Native may be half filled and must not be used; both callers then fail with weNoProtoOpt
// without a system call. A new option needs a case here, and its value needs conversion in
// SocketSetOption and SocketGetOption if the two systems store it differently.
bool MapOption(int32_t Level, int32_t Option, TOptionMap& Native)
{
    using namespace sockopt;
    if (Level == LevelSocket) {
        Native.Level = SOL_SOCKET;
        switch (Option) {
        case ReuseAddr:
            Native.Name = SO_REUSEADDR;
            return true;
        case KeepAlive:
            Native.Name = SO_KEEPALIVE;
            return true;
        case Broadcast:
            Native.Name = SO_BROADCAST;
            return true;
        case SndBuf:
            Native.Name = SO_SNDBUF;
            return true;
        case RcvBuf:
            Native.Name = SO_RCVBUF;
            return true;
        case SndTimeo:
            Native.Name = SO_SNDTIMEO;
            return true;
        case RcvTimeo:
            Native.Name = SO_RCVTIMEO;
            return true;
        case Error:
            Native.Name = SO_ERROR;
            return true;
        }
        return false;
    }
    if (Level == LevelIp) {
        Native.Level = IPPROTO_IP;
        switch (Option) {
        case IpMulticastIf:
            Native.Name = IP_MULTICAST_IF;
            return true;
        case IpMulticastTtl:
            Native.Name = IP_MULTICAST_TTL;
            return true;
        case IpMulticastLoop:
            Native.Name = IP_MULTICAST_LOOP;
            return true;
        case IpAddMembership:
            Native.Name = IP_ADD_MEMBERSHIP;
            return true;
        case IpDropMembership:
            Native.Name = IP_DROP_MEMBERSHIP;
            return true;
        }
        return false;
    }
    if (Level == LevelTcp && Option == TcpNoDelay) {
        Native = {IPPROTO_TCP, TCP_NODELAY};
        return true;
    }
    if (Level == LevelIPv6 && Option == IPv6V6Only) {
        Native = {IPPROTO_IPV6, IPV6_V6ONLY};
        return true;
    }
    return false;
}

} // namespace

int32_t SocketStartup()
{
    // POSIX sockets need no start-up, so this succeeds at once and SocketCleanup has nothing to
    // undo.
    return 0;
}
void SocketCleanup() {}

int32_t SocketLastError()
{
    return LastError;
}
void SocketSetLastError(int32_t Code)
{
    LastError = Code;
}

TSocketHandle SocketCreate(bool IPv6, bool Datagram)
{
    // SOCK_CLOEXEC is set in the same call, so a program started by another thread at that moment
    // cannot inherit the descriptor.
    const int Fd = socket(IPv6 ? AF_INET6 : AF_INET, (Datagram ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC,
                          Datagram ? IPPROTO_UDP : IPPROTO_TCP);
    if (Fd < 0) return FailErrno(InvalidSocketHandle);
    if (IPv6) {
        // Windows opens IPv6 sockets IPv6-only; Linux follows a system setting. Pin the Windows rule.
        const int On = 1;
        setsockopt(Fd, IPPROTO_IPV6, IPV6_V6ONLY, &On, sizeof On); // a failure leaves the system's rule
    }
    return Fd;
}

bool SocketClose(TSocketHandle Handle)
{
    if (!ValidHandle(Handle)) return FailCode(weNotSock, false);
    // Linux frees the descriptor even when close reports EINTR; retrying could close another one.
    if (close(Fd(Handle)) != 0) return FailErrno(false);
    return true;
}

bool SocketBind(TSocketHandle Handle, const TSockAddr& Addr, int32_t Length)
{
    sockaddr_storage Native;
    socklen_t NativeLength = 0;
    if (!ToNative(Addr, Length, Native, NativeLength)) return FailCode(weFault, false);
    if (bind(Fd(Handle), reinterpret_cast<sockaddr*>(&Native), NativeLength) != 0) return FailErrno(false);
    return true;
}

bool SocketConnect(TSocketHandle Handle, const TSockAddr& Addr, int32_t Length)
{
    sockaddr_storage Native;
    socklen_t NativeLength = 0;
    if (!ToNative(Addr, Length, Native, NativeLength)) return FailCode(weFault, false);
    if (connect(Fd(Handle), reinterpret_cast<sockaddr*>(&Native), NativeLength) == 0) return true;
    // Kept before Blocking runs, as its fcntl call can change errno.
    const int Error = errno;
    // On a blocking socket EINPROGRESS means that the send time-out ran out. On a non-blocking one
    // the table turns it into weWouldBlock; the caller can then wait for pollev::WrNorm with
    // SocketPoll and read the outcome through the sockopt::Error option.
    return FailCode(Error == EINPROGRESS && Blocking(Handle) ? weTimedOut : MapErrnoToWsa(Error), false);
}

bool SocketListen(TSocketHandle Handle, int32_t Backlog)
{
    if (listen(Fd(Handle), Backlog) != 0) return FailErrno(false);
    return true;
}

TSocketHandle SocketAccept(TSocketHandle Handle, TSockAddr* Peer, int32_t* PeerLength)
{
    sockaddr_storage Native{};
    socklen_t NativeLength = sizeof Native;
    // On Linux the new descriptor does not inherit O_NONBLOCK, so it starts out blocking even if
    // the listener is not.
    const int NewFd = accept4(Fd(Handle), reinterpret_cast<sockaddr*>(&Native), &NativeLength, SOCK_CLOEXEC);
    if (NewFd < 0) return FailErrno(InvalidSocketHandle);
    ReturnAddress(Native, Peer, PeerLength);
    return NewFd;
}

bool SocketShutdown(TSocketHandle Handle, bool Send, bool Receive)
{
    // Shutting down only the sending side tells the peer that no more data will come, while
    // replies can still be received.
    const int How = Send && Receive ? SHUT_RDWR : Send ? SHUT_WR : SHUT_RD;
    if (shutdown(Fd(Handle), How) != 0) return FailErrno(false);
    return true;
}

int32_t SocketSend(TSocketHandle Handle, const void* Data, int32_t Count)
{
    if (Count < 0) return FailCode(weInval, -1);
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE, which
    // ends the process by default. With it the call fails with EPIPE, which the table maps to
    // weConnReset.
    const ssize_t Sent = send(Fd(Handle), Data, size_t(Count), MSG_NOSIGNAL);
    if (Sent < 0) return FailTransfer(Handle);
    return int32_t(Sent);
}

int32_t SocketRecv(TSocketHandle Handle, void* Buffer, int32_t Size)
{
    if (Size < 0) return FailCode(weInval, -1);
    // Zero is not a failure: on a stream it means that the peer has finished sending, on a
    // datagram socket that an empty datagram arrived.
    const ssize_t Received = recv(Fd(Handle), Buffer, size_t(Size), 0);
    if (Received < 0) return FailTransfer(Handle);
    return int32_t(Received);
}

int32_t SocketSendTo(TSocketHandle Handle, const void* Data, int32_t Count, const TSockAddr& To, int32_t ToLength)
{
    if (Count < 0) return FailCode(weInval, -1);
    sockaddr_storage Native;
    socklen_t NativeLength = 0;
    if (!ToNative(To, ToLength, Native, NativeLength)) return FailCode(weFault, -1);
    const ssize_t Sent =
        sendto(Fd(Handle), Data, size_t(Count), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&Native), NativeLength);
    if (Sent < 0) return FailTransfer(Handle);
    return int32_t(Sent);
}

int32_t SocketRecvFrom(TSocketHandle Handle, void* Buffer, int32_t Size, TSockAddr* From, int32_t* FromLength)
{
    if (Size < 0) return FailCode(weInval, -1);
    // Zeroed because a connected TCP socket supplies no sender address. FromNative then sees
    // family 0 and gives a length of 2 instead of reading stale memory.
    sockaddr_storage Native{};
    iovec Vector{Buffer, size_t(Size)};
    msghdr Message{};
    Message.msg_name = &Native;
    Message.msg_namelen = sizeof Native;
    Message.msg_iov = &Vector;
    Message.msg_iovlen = 1;
    // Used in place of recvfrom because only the message header reports, through msg_flags, that a
    // datagram was cut.
    const ssize_t Received = recvmsg(Fd(Handle), &Message, 0);
    if (Received < 0) return FailTransfer(Handle);
    // Done before the truncation test, so the sender is known even when the call fails. A 100-byte
    // datagram read into 60 bytes leaves its first 60 in Buffer, fills From and returns -1; the
    // other 40 are lost.
    ReturnAddress(Native, From, FromLength);
    // Linux cuts an oversized datagram silently; Winsock fails the receive with WSAEMSGSIZE.
    if (Message.msg_flags & MSG_TRUNC) return FailCode(weMsgSize, -1);
    return int32_t(Received);
}

bool SocketSetNonBlocking(TSocketHandle Handle, bool On)
{
    const int Flags = fcntl(Fd(Handle), F_GETFL, 0);
    if (Flags < 0) return FailErrno(false);
    // Changes one bit and keeps the other status flags, since F_SETFL replaces the whole set.
    const int Wanted = On ? (Flags | O_NONBLOCK) : (Flags & ~O_NONBLOCK);
    if (Wanted != Flags && fcntl(Fd(Handle), F_SETFL, Wanted) != 0) return FailErrno(false);
    return true;
}

bool SocketSetOption(TSocketHandle Handle, int32_t Level, int32_t Option, const void* Value, int32_t Length)
{
    TOptionMap Native{};
    if (!MapOption(Level, Option, Native)) return FailCode(weNoProtoOpt, false);
    if (!Value || Length < 0) return FailCode(weFault, false);
    int Result;
    // Winsock passes these time-outs as a 32-bit count of milliseconds, Linux wants a timeval, so
    // they cannot go through unchanged.
    if (Level == sockopt::LevelSocket && (Option == sockopt::RcvTimeo || Option == sockopt::SndTimeo)) {
        if (Length < 4) return FailCode(weFault, false);
        uint32_t Ms;
        std::memcpy(&Ms, Value, 4);
        // 2500 ms becomes 2 s and 500,000 µs. Zero stays zero, which means no time-out on both
        // systems.
        timeval Tv{time_t(Ms / 1000), suseconds_t((Ms % 1000) * 1000)};
        Result = setsockopt(Fd(Handle), Native.Level, Native.Name, &Tv, sizeof Tv);
    } else {
        Result = setsockopt(Fd(Handle), Native.Level, Native.Name, Value, socklen_t(Length));
    }
    if (Result != 0) return FailErrno(false);
    return true;
}

bool SocketGetOption(TSocketHandle Handle, int32_t Level, int32_t Option, void* Value, int32_t* Length)
{
    TOptionMap Native{};
    if (!MapOption(Level, Option, Native)) return FailCode(weNoProtoOpt, false);
    if (!Value || !Length || *Length < 0) return FailCode(weFault, false);
    // The value itself is an errno here, so it has to be mapped as well. Reading SO_ERROR also
    // clears it: a second read gives 0 unless a new error has come up.
    if (Level == sockopt::LevelSocket && Option == sockopt::Error) {
        if (*Length < 4) return FailCode(weFault, false);
        int Pending = 0;
        socklen_t Size = sizeof Pending;
        if (getsockopt(Fd(Handle), SOL_SOCKET, SO_ERROR, &Pending, &Size) != 0) return FailErrno(false);
        const int32_t Code = MapErrnoToWsa(Pending);
        std::memcpy(Value, &Code, 4);
        *Length = 4;
        return true;
    }
    if (Level == sockopt::LevelSocket && (Option == sockopt::RcvTimeo || Option == sockopt::SndTimeo)) {
        if (*Length < 4) return FailCode(weFault, false);
        timeval Tv{};
        socklen_t Size = sizeof Tv;
        if (getsockopt(Fd(Handle), Native.Level, Native.Name, &Tv, &Size) != 0) return FailErrno(false);
        // The reverse of the conversion in SocketSetOption: 2 s and 500,000 µs give 2500.
        // Fractions of a millisecond are dropped.
        const uint32_t Ms = uint32_t(Tv.tv_sec * 1000 + Tv.tv_usec / 1000);
        std::memcpy(Value, &Ms, 4);
        *Length = 4;
        return true;
    }
    // In: the room in Value; out: the bytes written. Linux reports SndBuf and RcvBuf at twice the
    // size that was set, as it counts its own bookkeeping.
    socklen_t Size = socklen_t(*Length);
    if (getsockopt(Fd(Handle), Native.Level, Native.Name, Value, &Size) != 0) return FailErrno(false);
    *Length = int32_t(Size);
    return true;
}

bool SocketGetLocalAddress(TSocketHandle Handle, TSockAddr& Addr, int32_t& Length)
{
    sockaddr_storage Native{};
    socklen_t NativeLength = sizeof Native;
    // After a bind to port 0 this is the way to learn which port the system chose.
    if (getsockname(Fd(Handle), reinterpret_cast<sockaddr*>(&Native), &NativeLength) != 0) return FailErrno(false);
    Length = FromNative(reinterpret_cast<const sockaddr*>(&Native), Addr);
    return true;
}

int32_t SocketPoll(TSocketPollFd* Items, size_t Count, int32_t TimeoutMs)
{
    // An empty set returns at once, whatever the time-out.
    if (Count == 0) return 0;
    std::vector<pollfd> Native(Count);
    for (size_t i = 0; i < Count; ++i) {
        // INT_MAX stands in for a handle out of range, so that poll flags the item with POLLNVAL.
        // A negative descriptor would be skipped without a word.
        Native[i].fd = ValidHandle(Items[i].Handle) ? Fd(Items[i].Handle) : INT_MAX;
        short Events = 0;
        if (Items[i].Events & (pollev::RdNorm | pollev::RdBand)) Events |= POLLIN | POLLPRI;
        if (Items[i].Events & pollev::WrNorm) Events |= POLLOUT;
        Native[i].events = Events;
        Items[i].REvents = 0;
    }
    int Result;
    do {
        Result = poll(Native.data(), nfds_t(Count), TimeoutMs < 0 ? -1 : TimeoutMs);
        // WSAPoll is not interrupted by signals; a signal here is no reason to fail the wait.
    } while (Result < 0 && errno == EINTR && TimeoutMs < 0);
    if (Result < 0) return FailErrno(-1);
    for (size_t i = 0; i < Count; ++i) {
        const short R = Native[i].revents;
        int16_t Out = 0;
        if (R & POLLIN) Out |= pollev::RdNorm;
        if (R & POLLPRI) Out |= pollev::RdBand;
        if (R & POLLOUT) Out |= pollev::WrNorm;
        // Err, Hup and Nval can be set without having been asked for in Events.
        if (R & POLLERR) Out |= pollev::Err;
        if (R & POLLHUP) Out |= pollev::Hup;
        if (R & POLLNVAL) Out |= pollev::Nval;
        Items[i].REvents = Out;
    }
    // The number of items with at least one event, 0 when the time-out ran out.
    return Result;
}

int32_t SocketResolve(const std::string& Host, const std::string& Service, bool Datagram,
                      std::vector<TResolvedAddress>& Out)
{
    // Emptied first, so a failed lookup does not leave addresses from an earlier one.
    Out.clear();
    addrinfo Hints{};
    Hints.ai_family = AF_UNSPEC;
    // Fixing the socket type keeps getaddrinfo from listing the same address once for each type.
    Hints.ai_socktype = Datagram ? SOCK_DGRAM : SOCK_STREAM;
    Hints.ai_protocol = Datagram ? IPPROTO_UDP : IPPROTO_TCP;
    addrinfo* List = nullptr;
    const int Result = getaddrinfo(Host.c_str(), Service.c_str(), &Hints, &List);
    if (Result != 0) {
        // Also the answer for resolver errors without a case below.
        int32_t Code = weNoRecovery;
        switch (Result) {
        case EAI_NONAME:
            Code = weHostNotFound;
            break;
        case EAI_AGAIN:
            Code = weTryAgain;
            break;
        case EAI_FAIL:
            Code = weNoRecovery;
            break;
        case EAI_FAMILY:
            Code = weAfNoSupport;
            break;
        case EAI_SOCKTYPE:
            Code = weSocktNoSupport;
            break;
        case EAI_SERVICE:
            Code = weTypeNotFound;
            break;
        case EAI_MEMORY:
            Code = weNoBufs;
            break;
#ifdef EAI_NODATA
        case EAI_NODATA:
            Code = weNoData;
            break;
#endif
#ifdef EAI_ADDRFAMILY
        case EAI_ADDRFAMILY:
            Code = weNoData;
            break;
#endif
        case EAI_SYSTEM:
            // Here the resolver's own code says only that a system call failed; the cause is in
            // errno, which must be read before another call changes it.
            Code = MapErrnoToWsa(errno);
            break;
        }
        LastError = Code;
        return Code;
    }
    for (const addrinfo* a = List; a; a = a->ai_next) {
        if (!a->ai_addr || (a->ai_family != AF_INET && a->ai_family != AF_INET6)) continue;
        TResolvedAddress Item;
        // Copied into the item by value, so the results outlive the list freed below.
        Item.Length = FromNative(a->ai_addr, Item.Addr);
        Out.push_back(Item);
    }
    freeaddrinfo(List);
    return 0;
}

bool SocketParseAddress(bool IPv6, const std::string& Text, uint8_t* Address)
{
    if (Text.find('\0') != std::string::npos) return false;
    // Address must have room for 16 bytes with IPv6 and 4 without. Malformed text makes inet_pton
    // return 0.
    return inet_pton(IPv6 ? AF_INET6 : AF_INET, Text.c_str(), Address) == 1;
}

std::string SocketFormatAddress(bool IPv6, const uint8_t* Address)
{
    char Buffer[INET6_ADDRSTRLEN + 1] = {};
    if (!inet_ntop(IPv6 ? AF_INET6 : AF_INET, Address, Buffer, sizeof Buffer)) return {};
    return Buffer;
}

int32_t SocketHostName(std::string& Name)
{
    char Buffer[256] = {};
    // One byte is held back and the buffer starts zeroed, so the name is terminated even if
    // gethostname cuts it without adding a NUL.
    if (gethostname(Buffer, sizeof Buffer - 1) != 0) {
        Name.clear();
        LastError = MapErrnoToWsa(errno);
        return LastError;
    }
    Name = Buffer;
    return 0;
}

} // namespace platform
