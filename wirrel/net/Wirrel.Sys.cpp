/*
 * Wraps the platform's socket functions in calls that return a TSocketStatus and leave the
 * detailed code in the last socket error. Endpoints are converted to native addresses on the way
 * in and back on the way out, and error codes pass through MapSocketError, so callers see the same
 * few outcomes on each platform. The socket library is started once, at load or on first use. The
 * last error is shared state: a caller must read it before another socket call replaces it.
 */
#include "Wirrel.Sys.h"

#include <climits>
#include <cstring>

namespace wirrel {

using namespace platform;

namespace {

// Windows Sockets 2.2 start with the library and end with it, and only when they started.
struct TSocketsStartup {
    int32_t Result;
    TSocketsStartup() : Result(SocketStartup()) {}
    ~TSocketsStartup()
    {
        if (Result == 0) SocketCleanup();
    }
};

// The local static is built on first use, so a caller that runs during another file's static
// initialisation still finds the sockets started. Later calls get the same instance and do not
// start them again.
TSocketsStartup& Startup()
{
    static TSocketsStartup Instance;
    return Instance;
}

// Taken at load time so that the start-up happens before any other code of the library runs.
const int32_t StartupAtLoad = Startup().Result;

constexpr uint64_t MaxTransfer = uint64_t(INT32_MAX);

// The platform calls take a 32-bit count. A request of 3000000000 bytes is cut to 2147483647, and
// the caller sees a partial transfer, which TWirrelTcpSocket::Send continues in its loop.
int32_t Clamp(uint64_t Count)
{
    return int32_t(Count > MaxTransfer ? MaxTransfer : Count);
}

// Has to follow the failed call directly, before anything else can change the last error.
TSocketStatus LastStatus(bool Connect = false)
{
    return MapSocketError(LastSocketError(), Connect);
}

// Splits the platform's single result into status and count: negative is an error with count 0,
// anything else is a byte count. 0 is therefore ssOk, and the receiver must recognise the closed
// peer itself.
TSocketStatus TransferResult(int32_t Result, uint64_t& Count)
{
    if (Result < 0) {
        Count = 0;
        return LastStatus();
    }
    Count = uint64_t(Result);
    return ssOk;
}

} // namespace

int32_t SocketStartupResult()
{
    return Startup().Result;
}

// A failed start-up does not raise at load time; it is kept in Result and reported here.
void CheckSocketsStarted()
{
    (void)StartupAtLoad;
    if (Startup().Result != 0) throw EWirrelSocketError("WSAStartup failed", Startup().Result);
}

int32_t LastSocketError()
{
    return SocketLastError();
}
void SetLastSocketError(int32_t Code)
{
    SocketSetLastError(Code);
}

// Connect tells whether the code comes from a connect, where two codes read differently: "would
// block" means the connect is under way, and a refusal is a plain failure rather than a lost peer.
// Code 0 falls to the default and gives ssFailed, so callers that may hold 0 use
// MapSocketErrorIfAny.
TSocketStatus MapSocketError(int32_t Code, bool Connect)
{
    switch (Code) {
    case weOperationAborted:
    case weIntr:
        return ssInterrupted;
    case weWouldBlock:
        return Connect ? ssInProgress : ssWouldBlock;
    case weInProgress:
        return ssInProgress;
    case weConnAborted:
    case weConnReset:
    case weNotConn:
    case weShutdown:
        return ssDisconnected;
    case weTimedOut:
        return ssTimedOut;
    case weConnRefused:
        return Connect ? ssFailed : ssDisconnected;
    default:
        return ssFailed;
    }
}

TSocketStatus MapSocketErrorIfAny(int32_t Code, bool Connect)
{
    return Code == 0 ? ssOk : MapSocketError(Code, Connect);
}

TSocketStatus ResolveEndpoints(const std::string& Host, uint16_t Port, bool Datagram, TEndpointArray& Out)
{
    Out.clear();
    std::vector<TResolvedAddress> Answers;
    if (SocketResolve(Host, std::to_string(Port), Datagram, Answers) != 0) {
        SetLastSocketError(weInval); // the resolver's own code is not kept
        return ssFailed;
    }
    for (const TResolvedAddress& Answer : Answers) {
        // An answer whose length does not fit the address buffer is skipped, as is one that is
        // neither IPv4 nor IPv6. The resolver's order is kept for the rest.
        if (Answer.Length <= 0 || Answer.Length > int32_t(sizeof Answer.Addr.Bytes)) continue;
        TEndpoint Endpoint;
        if (SockAddrToEndpoint(Answer.Addr, Endpoint)) Out.push_back(Endpoint);
    }
    // A lookup that leaves no usable address is a failure too, so ssOk guarantees a non-empty
    // list.
    if (Out.empty()) {
        SetLastSocketError(weInval);
        return ssFailed;
    }
    return ssOk;
}

// Address must have room for 16 bytes with IPv6 and 4 with IPv4. Empty text and text over 63
// characters are refused without asking the platform.
bool ParseAddress(bool IPv6, const std::string& Text, uint8_t* Address)
{
    if (Text.empty() || Text.size() > 63) return false;
    return SocketParseAddress(IPv6, Text, Address);
}

std::string FormatAddress(bool IPv6, const uint8_t* Address)
{
    std::string Text = SocketFormatAddress(IPv6, Address);
    return Text.size() < 64 ? Text : std::string();
}

bool EndpointToSockAddr(const TEndpoint& Endpoint, TSockAddr& Addr, int32_t& Length)
{
    // Cleared first, so that a failed conversion leaves no old address or length behind.
    Addr = TSockAddr{};
    Length = 0;
    uint8_t Bytes[16] = {};
    const bool IPv6 = Endpoint.Family == afIPv6;
    if (!ParseAddress(IPv6, Endpoint.Address, Bytes)) {
        // No system call has failed at this point, so the code is set by hand; callers return
        // ssFailed and their callers read the last error.
        SetLastSocketError(weInval);
        return false;
    }
    Length = IPv6 ? MakeSockAddrIPv6(Addr, Bytes, Endpoint.Port, Endpoint.ScopeId)
                  : MakeSockAddrIPv4(Addr, Bytes, Endpoint.Port);
    return true;
}

bool SockAddrToEndpoint(const TSockAddr& Addr, TEndpoint& Endpoint)
{
    Endpoint = TEndpoint{};
    const uint16_t Family = SockAddrFamily(Addr);
    // For another family the endpoint stays at its defaults: IPv4, empty address, port 0.
    if (Family != SockFamilyIPv4 && Family != SockFamilyIPv6) return false;
    const bool IPv6 = Family == SockFamilyIPv6;
    Endpoint.Family = IPv6 ? afIPv6 : afIPv4;
    Endpoint.Port = SockAddrPort(Addr);
    Endpoint.ScopeId = SockAddrScopeId(Addr);
    Endpoint.Address = FormatAddress(IPv6, SockAddrAddress(Addr));
    return true;
}

TEndpoint MapToIPv6(const TEndpoint& Endpoint)
{
    if (Endpoint.Family == afIPv6) return Endpoint;
    uint8_t Bytes[16] = {};
    Bytes[10] = 0xFF;
    Bytes[11] = 0xFF;
    // An unparsable address comes back unchanged, still marked IPv4, so on an IPv6 socket SendTo
    // then raises in EnsureSocket.
    if (!ParseAddress(false, Endpoint.Address, Bytes + 12)) return Endpoint;
    TEndpoint Mapped;
    Mapped.Family = afIPv6;
    Mapped.Address = FormatAddress(true, Bytes);
    Mapped.Port = Endpoint.Port;
    return Mapped;
}

TSocketStatus GetLocalHostName(std::string& Name)
{
    const int32_t Code = SocketHostName(Name);
    if (Code != 0) {
        Name.clear();
        // The code comes from the return value here, not from the last socket error.
        return MapSocketError(Code, false);
    }
    return ssOk;
}

TSocketStatus SockCreate(bool IPv6, bool Datagram, TSocketHandle& Handle)
{
    Handle = SocketCreate(IPv6, Datagram);
    return Handle == InvalidSocket ? LastStatus() : ssOk;
}

TSocketStatus SockClose(TSocketHandle Handle)
{
    if (SocketClose(Handle)) return ssOk;
    const TSocketStatus Status = LastStatus();
    // An interrupted close counts as done. Repeating it could hit a handle number that has been
    // reused meanwhile.
    return Status == ssInterrupted ? ssOk : Status;
}

TSocketStatus SockBind(TSocketHandle Handle, const TEndpoint& Endpoint)
{
    TSockAddr Addr;
    int32_t Length;
    if (!EndpointToSockAddr(Endpoint, Addr, Length)) return ssFailed;
    return SocketBind(Handle, Addr, Length) ? ssOk : LastStatus();
}

TSocketStatus SockConnect(TSocketHandle Handle, const TEndpoint& Endpoint)
{
    TSockAddr Addr;
    int32_t Length;
    if (!EndpointToSockAddr(Endpoint, Addr, Length)) return ssFailed;
    // Passing true turns "would block" into ssInProgress, the status on which AttemptConnect
    // starts to wait.
    return SocketConnect(Handle, Addr, Length) ? ssOk : LastStatus(true);
}

TSocketStatus SockListen(TSocketHandle Handle, int32_t Backlog)
{
    return SocketListen(Handle, Backlog) ? ssOk : LastStatus();
}

TSocketStatus SockAccept(TSocketHandle Handle, TSocketHandle& NewHandle, TEndpoint* Peer, bool NonBlocking)
{
    TSockAddr Addr;
    int32_t Length = int32_t(sizeof Addr.Bytes);
    NewHandle = SocketAccept(Handle, &Addr, &Length);
    if (NewHandle == InvalidSocket) return LastStatus();
    // Windows hands the listener's mode down to the new socket, Linux does not: set it either way.
    if (!SocketSetNonBlocking(NewHandle, NonBlocking)) {
        const TSocketStatus Status = LastStatus();
        // Closing the new socket may replace the last error, so the code is saved before and
        // restored after.
        const int32_t Code = LastSocketError();
        SocketClose(NewHandle); // the mode failure is what gets reported
        SetLastSocketError(Code);
        NewHandle = InvalidSocket;
        return Status;
    }
    if (Peer) SockAddrToEndpoint(Addr, *Peer);
    return ssOk;
}

TSocketStatus SockSend(TSocketHandle Handle, const void* Data, uint64_t Count, uint64_t& Sent)
{
    return TransferResult(SocketSend(Handle, Data, Clamp(Count)), Sent);
}

TSocketStatus SockRecv(TSocketHandle Handle, void* Buffer, uint64_t Size, uint64_t& Received)
{
    return TransferResult(SocketRecv(Handle, Buffer, Clamp(Size)), Received);
}

TSocketStatus SockSendTo(TSocketHandle Handle, const TEndpoint& Endpoint, const void* Data, uint64_t Count,
                         uint64_t& Sent)
{
    TSockAddr Addr;
    int32_t Length;
    if (!EndpointToSockAddr(Endpoint, Addr, Length)) {
        // TransferResult is not reached on this path, so the count is cleared here.
        Sent = 0;
        return ssFailed;
    }
    return TransferResult(SocketSendTo(Handle, Data, Clamp(Count), Addr, Length), Sent);
}

TSocketStatus SockRecvFrom(TSocketHandle Handle, void* Buffer, uint64_t Size, uint64_t& Received, TEndpoint* Sender)
{
    TSockAddr Addr;
    int32_t Length = int32_t(sizeof Addr.Bytes);
    const TSocketStatus Status = TransferResult(SocketRecvFrom(Handle, Buffer, Clamp(Size), &Addr, &Length), Received);
    if (Status == ssOk && Sender) SockAddrToEndpoint(Addr, *Sender); // other families: the empty endpoint
    return Status;
}

TSocketStatus SockSetNonBlocking(TSocketHandle Handle, bool On)
{
    return SocketSetNonBlocking(Handle, On) ? ssOk : LastStatus();
}

TSocketStatus SockSetOption(TSocketHandle Handle, int32_t Level, int32_t Option, const void* Value, int32_t Length)
{
    return SocketSetOption(Handle, Level, Option, Value, Length) ? ssOk : LastStatus();
}

TSocketStatus SockSetTimeout(TSocketHandle Handle, bool Send, int32_t Milliseconds)
{
    // Zero and negative values both write 0, which means no limit.
    const uint32_t Value = Milliseconds > 0 ? uint32_t(Milliseconds) : 0;
    return SockSetOption(Handle, sockopt::LevelSocket, Send ? sockopt::SndTimeo : sockopt::RcvTimeo, &Value,
                         int32_t(sizeof Value));
}

// The returned status tells whether the query worked; Error holds the socket's own pending error,
// 0 if there is none. Reading it clears it in the system, so a second query would not see it
// again.
TSocketStatus SockGetError(TSocketHandle Handle, int32_t& Error)
{
    Error = 0;
    int32_t Length = int32_t(sizeof Error);
    return SocketGetOption(Handle, sockopt::LevelSocket, sockopt::Error, &Error, &Length) ? ssOk : LastStatus();
}

TSocketStatus SockPoll(TPollItemArray& Items, int32_t TimeoutMs, int32_t& ReadyCount)
{
    ReadyCount = 0;
    if (Items.empty()) return ssOk;
    std::vector<TSocketPollFd> Native(Items.size());
    for (size_t i = 0; i < Items.size(); ++i) {
        // Cleared before the poll, so a failed call leaves no bits from an earlier round.
        Items[i].REvents = 0;
        Native[i].Handle = Items[i].Handle;
        int16_t Events = 0;
        if (Items[i].Events & PollReadable) Events |= pollev::RdNorm | pollev::RdBand;
        if (Items[i].Events & PollWritable) Events |= pollev::WrNorm;
        Native[i].Events = Events;
    }
    const int32_t Result = SocketPoll(Native.data(), Native.size(), TimeoutMs);
    if (Result < 0) return LastStatus();
    for (size_t i = 0; i < Items.size(); ++i) {
        const int16_t R = Native[i].REvents;
        uint8_t Out = 0;
        if (R & (pollev::RdNorm | pollev::RdBand)) Out |= PollReadable;
        if (R & pollev::WrNorm) Out |= PollWritable;
        // Error, hang-up and invalid-handle bits are passed on although they were not requested,
        // so a caller polling for writability also wakes on a broken socket.
        if (R & pollev::Err) Out |= PollError;
        if (R & pollev::Hup) Out |= PollHangUp;
        if (R & pollev::Nval) Out |= PollInvalid;
        Items[i].REvents = Out;
    }
    ReadyCount = Result;
    return ssOk;
}

} // namespace wirrel
