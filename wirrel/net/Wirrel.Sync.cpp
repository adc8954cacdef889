/*
 * Turns socket calls that return a status into classes that raise exceptions. The base object owns
 * one handle and remembers its family and options; options may be set before a socket exists, and
 * ApplyOptions writes them once EnsureSocket, BindAny or AttachHandle has a handle. A TCP connect
 * resolves the host, gives each address an attempt on a fresh socket, and ends connected or with
 * one exception. A server goes through Bind, Listen and Accept, in that order. Close drops the
 * handle but keeps the options, so a reopened socket gets them again.
 */
#include "Wirrel.Sync.h"

#include <algorithm>
#include <climits>

namespace wirrel {

using namespace platform;

namespace {

// For error messages: an IPv6 address is not bracketed, so ::1 with port 25 reads "::1:25".
std::string EndpointText(const std::string& Address, uint16_t Port)
{
    return Address + ":" + std::to_string(Port);
}

// Restores blocking mode on every path out of a timed connect.
struct TBlockingRestorer {
    TSocketHandle Handle;
    ~TBlockingRestorer()
    {
        // Switching the mode may overwrite the last socket error, so the code is read first and
        // put back afterwards.
        const int32_t Code = LastSocketError();
        SockSetNonBlocking(Handle, false); // best effort; the connect's own result is what counts
        SetLastSocketError(Code);
    }
};

} // namespace

// ---- TWirrelSocketBase ----

TWirrelSocketBase::TWirrelSocketBase() : TWirrelSocketBase(false) {}

// The single poll item is allocated here once, and Wait reuses it for every call.
TWirrelSocketBase::TWirrelSocketBase(bool Datagram) : FPollItems(1), FDatagram(Datagram) {}

TWirrelSocketBase::~TWirrelSocketBase()
{
    // Close is virtual, but during destruction the base's version is the one that runs, which
    // is all a handle needs.
    TWirrelSocketBase::Close();
}

void TWirrelSocketBase::SetTimeout(int32_t Milliseconds)
{
    FTimeout = Milliseconds < 0 ? 0 : Milliseconds;
    // Without a socket the value just waits in FTimeout until ApplyOptions writes it to the next
    // one.
    if (!IsOpen()) return;
    CheckSocketStatus<EWirrelSocketError>(SockSetTimeout(FHandle, false, FTimeout), "SO_RCVTIMEO");
    CheckSocketStatus<EWirrelSocketError>(SockSetTimeout(FHandle, true, FTimeout), "SO_SNDTIMEO");
}

void TWirrelSocketBase::SetBroadcast(bool On)
{
    FBroadcast = On;
    if (!IsOpen()) return;
    const int32_t Value = On ? 1 : 0;
    CheckSocketStatus<EWirrelSocketError>(
        SockSetOption(FHandle, sockopt::LevelSocket, sockopt::Broadcast, &Value, int32_t(sizeof Value)), "setsockopt");
}

void TWirrelSocketBase::EnsureSocket(TAddressFamily Family)
{
    if (IsOpen()) {
        // FFamily is compared only while a socket is open; after Close the next socket may have
        // the other family.
        if (FFamily != Family) throw EWirrelSocketError("socket already open for a different address family", 0);
        return;
    }
    TSocketHandle Handle;
    CheckSocketStatus<EWirrelSocketError>(SockCreate(Family == afIPv6, FDatagram, Handle), "socket");
    // The handle is stored before the options are applied, because ApplyOptions works on FHandle
    // and the catch block closes it from there.
    FHandle = Handle;
    FFamily = Family;
    try {
        ApplyOptions();
    } catch (...) {
        // A socket whose options failed is not the socket the caller asked for.
        const int32_t Code = LastSocketError();
        TWirrelSocketBase::Close();
        SetLastSocketError(Code);
        throw;
    }
}

void TWirrelSocketBase::ApplyOptions()
{
    if (FBroadcast) {
        const int32_t On = 1;
        CheckSocketStatus<EWirrelSocketError>(
            SockSetOption(FHandle, sockopt::LevelSocket, sockopt::Broadcast, &On, int32_t(sizeof On)), "setsockopt");
    }
    // IPv6 sockets may default to IPv6 only. The option has to be cleared before the bind, which
    // is why it belongs to opening the socket.
    if (FDualStack && FFamily == afIPv6) {
        const int32_t Off = 0;
        CheckSocketStatus<EWirrelSocketError>(
            SockSetOption(FHandle, sockopt::LevelIPv6, sockopt::IPv6V6Only, &Off, int32_t(sizeof Off)), "IPV6_V6ONLY");
    }
    // A new socket has no time-out, so 0 needs no call here. SetTimeout does write 0 to an open
    // socket, to lift an earlier limit.
    if (FTimeout > 0) {
        CheckSocketStatus<EWirrelSocketError>(SockSetTimeout(FHandle, false, FTimeout), "SO_RCVTIMEO");
        CheckSocketStatus<EWirrelSocketError>(SockSetTimeout(FHandle, true, FTimeout), "SO_SNDTIMEO");
    }
}

void TWirrelSocketBase::Bind(const std::string& Address, uint16_t Port)
{
    if (Address.empty()) {
        BindAny(Port);
        return;
    }
    TEndpoint Endpoint;
    Endpoint.Family = Address.find(':') != std::string::npos ? afIPv6 : afIPv4;
    Endpoint.Address = Address;
    Endpoint.Port = Port;
    BindEndpoint(Endpoint);
}

void TWirrelSocketBase::BindAny(uint16_t Port)
{
    // A socket that is already open keeps its family and is bound to that family's wildcard.
    if (!IsOpen()) {
        // Set before ApplyOptions, which reads it to clear the IPv6-only option.
        FDualStack = true;
        TSocketHandle Handle;
        if (SockCreate(true, FDatagram, Handle) != ssOk) {
            // Without an IPv6 socket nothing is open yet, and BindEndpoint opens one of FFamily,
            // which is IPv4 in a fresh object.
            FDualStack = false;
        } else {
            FHandle = Handle;
            FFamily = afIPv6;
            try {
                ApplyOptions();
            } catch (...) {
                TWirrelSocketBase::Close();
                throw;
            }
        }
    }
    TEndpoint Endpoint;
    Endpoint.Family = FFamily;
    Endpoint.Address = FFamily == afIPv6 ? "::" : "0.0.0.0";
    Endpoint.Port = Port;
    BindEndpoint(Endpoint);
}

void TWirrelSocketBase::BindEndpoint(const TEndpoint& Endpoint)
{
    EnsureSocket(Endpoint.Family);
    const TSocketStatus Status = SockBind(FHandle, Endpoint);
    if (Status != ssOk)
        RaiseSocketStatus<EWirrelBindError>(Status, LastSocketError(),
                                            "bind " + EndpointText(Endpoint.Address, Endpoint.Port));
}

bool TWirrelSocketBase::WaitReadable(int32_t Milliseconds)
{
    return Wait(wkReadable, Milliseconds);
}

bool TWirrelSocketBase::Wait(TWaitKind Kind, int32_t Milliseconds)
{
    if (!IsOpen()) throw EWirrelSocketError("socket is not open", 0);
    TPollItem& Item = FPollItems[0];
    Item.Handle = FHandle;
    Item.Events = Kind == wkReadable ? PollReadable : PollWritable;
    Item.REvents = 0;
    int32_t Ready = 0;
    CheckSocketStatus<EWirrelSocketError>(SockPoll(FPollItems, Milliseconds, Ready), "poll");
    // Error and hang-up bits count as ready too, so true means that there is something to learn
    // from the socket, not that the operation succeeded. A time-out gives false, a failed poll
    // raises.
    return Ready > 0 && Item.REvents != 0;
}

// May be called repeatedly: the handle is reset to InvalidSocket, so a second call returns at once
// and cannot close a handle number the system has since given to another socket.
void TWirrelSocketBase::Close()
{
    if (!IsOpen()) return;
    SockClose(FHandle); // the handle is gone whatever the platform says
    FHandle = InvalidSocket;
}

TEndpointArray TWirrelSocketBase::Resolve(const std::string& Host, uint16_t Port)
{
    TEndpointArray Endpoints;
    // Success implies at least one endpoint, since ResolveEndpoints reports an empty result as a
    // failure.
    if (ResolveEndpoints(Host, Port, FDatagram, Endpoints) != ssOk)
        throw EWirrelResolveError("cannot resolve " + Host, LastSocketError());
    return Endpoints;
}

void TWirrelSocketBase::AttachHandle(TSocketHandle Handle, TAddressFamily Family)
{
    TWirrelSocketBase::Close();
    // Ownership passes before the options are applied. If ApplyOptions raises, this object still
    // holds the handle and its destructor closes it.
    FHandle = Handle;
    FFamily = Family;
    ApplyOptions();
}

// ---- TWirrelTcpSocket ----

TWirrelTcpSocket::TWirrelTcpSocket() : TWirrelSocketBase(false) {}

void TWirrelTcpSocket::SetConnectTimeout(int32_t Milliseconds)
{
    FConnectTimeout = Milliseconds < 0 ? 0 : Milliseconds;
}

// Needs an open socket of the endpoint's family. A failed status leaves the socket open, and the
// callers close it; only an exception closes it here.
TWirrelTcpSocket::TConnectResult TWirrelTcpSocket::TryConnect(const TEndpoint& Endpoint)
{
    TConnectResult Result;
    try {
        Result = AttemptConnect(Endpoint);
    } catch (...) {
        Close();
        throw;
    }
    if (Result.Status == ssOk) {
        FConnected = true;
        FRemoteEndpoint = Endpoint;
    }
    return Result;
}

TWirrelTcpSocket::TConnectResult TWirrelTcpSocket::AttemptConnect(const TEndpoint& Endpoint)
{
    // With no limit the platform's blocking connect decides how long to wait. Otherwise the socket
    // is made non-blocking, the connect is started, and Wait bounds the time.
    if (FConnectTimeout == 0) {
        const TSocketStatus Status = SockConnect(FHandle, Endpoint);
        return {Status, Status == ssOk ? 0 : LastSocketError()};
    }
    TSocketStatus Status = SockSetNonBlocking(FHandle, true);
    if (Status != ssOk) return {Status, LastSocketError()};
    // Created only after the switch succeeded. It runs after the return value has been built, so
    // the reported status and code are already fixed.
    TBlockingRestorer Restore{FHandle};

    Status = SockConnect(FHandle, Endpoint);
    // Anything but "in progress" is final: an immediate success or an immediate failure.
    if (Status != ssInProgress) return {Status, Status == ssOk ? 0 : LastSocketError()};

    int32_t Pending = 0;
    if (!Wait(wkWritable, FConnectTimeout)) {
        // The wait may end without an event although the connect has failed, so the socket's
        // pending error is asked for before this counts as a time-out.
        if (SockGetError(FHandle, Pending) == ssOk && Pending != 0) return {MapSocketError(Pending, true), Pending};
        return {ssTimedOut, 0};
    }
    if (SockGetError(FHandle, Pending) != ssOk) return {ssFailed, LastSocketError()};
    // Writable only means that the connect has finished. The pending error tells how: 0 becomes
    // ssOk, a refusal becomes ssFailed.
    return {MapSocketErrorIfAny(Pending, true), Pending};
}

void TWirrelTcpSocket::ConnectTo(const TEndpoint& Endpoint)
{
    EnsureSocket(Endpoint.Family);
    const TConnectResult Result = TryConnect(Endpoint);
    if (Result.Status != ssOk) {
        // The code was saved in Result, so closing first cannot change what the exception reports.
        Close();
        RaiseSocketStatus<EWirrelConnectError>(Result.Status, Result.Code,
                                               "connect " + EndpointText(Endpoint.Address, Endpoint.Port));
    }
}

void TWirrelTcpSocket::Connect(const std::string& Host, uint16_t Port)
{
    ConnectEndpoints(Host, Port, Resolve(Host, Port));
}

void TWirrelTcpSocket::ConnectEndpoints(const std::string& HostText, uint16_t Port, const TEndpointArray& Endpoints)
{
    TSocketStatus LastStatus = ssFailed;
    int32_t LastCode = 0;
    for (const TEndpoint& Endpoint : Endpoints) {
        // Each address starts with a new socket, because the family may differ and a socket whose
        // connect failed should not be reused. This also drops a connection that was open before
        // the call.
        Close();
        // A family the machine cannot open (IPv6 switched off) is one failed address, not the
        // end of the connect: the next address may well be reachable.
        try {
            EnsureSocket(Endpoint.Family);
        } catch (const EWirrelException& E) {
            Close();
            LastStatus = MapSocketErrorIfAny(E.Code(), true);
            // An exception without a system code maps to ssOk, which must not pass for success
            // when the loop ends.
            if (LastStatus == ssOk) LastStatus = ssFailed;
            if (E.Code() != 0) LastCode = E.Code();
            continue;
        }
        const TConnectResult Result = TryConnect(Endpoint);
        if (Result.Status == ssOk) return;
        LastStatus = Result.Status;
        // A later failure without a code does not erase an earlier one: if the first address is
        // refused and the second times out with code 0, the exception gets the time-out status and
        // the refusal's code.
        if (Result.Code != 0) LastCode = Result.Code;
    }
    Close();
    RaiseSocketStatus<EWirrelConnectError>(LastStatus, LastCode, "connect " + EndpointText(HostText, Port));
}

std::unique_ptr<TWirrelTcpSocket> ConnectTcpSocket(const std::string& Host, uint16_t Port, int32_t IoTimeout,
                                                   int32_t ConnectTimeout, uint64_t RemainingMs)
{
    auto Socket = std::make_unique<TWirrelTcpSocket>();
    Socket->SetTimeout(IoTimeout);
    int32_t Connect = ConnectTimeout;
    // The smaller limit wins: 10000 with 3000 ms remaining gives 3000. A ConnectTimeout of 0 also
    // becomes 3000, since 0 would select the unbounded blocking connect. The cap at INT32_MAX
    // keeps the cast in range.
    if (RemainingMs > 0 && (Connect <= 0 || uint64_t(Connect) > RemainingMs))
        Connect = int32_t(std::min<uint64_t>(RemainingMs, INT32_MAX));
    Socket->SetConnectTimeout(Connect);
    Socket->Connect(Host, Port);
    return Socket;
}

void TWirrelTcpSocket::Listen(int32_t Backlog)
{
    // No socket is opened here, so Bind has to come first.
    CheckSocketStatus<EWirrelSocketError>(SockListen(FHandle, Backlog), "listen");
}

std::unique_ptr<TWirrelTcpSocket> TWirrelTcpSocket::Accept()
{
    TSocketHandle NewHandle = InvalidSocket;
    TEndpoint Peer;
    TSocketStatus Status;
    // A peer that gave up before it was accepted is no fault of the listener, so the loop waits
    // for the next one. Peer is cleared each round.
    do {
        Peer = TEndpoint{};
        Status = SockAccept(FHandle, NewHandle, &Peer, false);
    } while (Status == ssDisconnected);
    if (Status != ssOk) RaiseSocketStatus<EWirrelSocketError>(Status, LastSocketError(), "accept");

    std::unique_ptr<TWirrelTcpSocket> Socket;
    try {
        Socket = std::make_unique<TWirrelTcpSocket>();
    } catch (...) {
        // Until AttachHandle runs no object owns the new handle, so a failed allocation has to
        // close it here.
        SockClose(NewHandle);
        throw;
    }
    // Must precede AttachHandle, whose ApplyOptions writes this inherited time-out to the new
    // socket.
    Socket->FTimeout = FTimeout;
    Socket->AttachHandle(NewHandle, FFamily); // on failure the new object owns and closes the handle
    Socket->FConnected = true;
    Socket->FRemoteEndpoint = Peer;
    return Socket;
}

uint64_t TWirrelTcpSocket::Send(const void* Data, uint64_t Count)
{
    const auto* p = static_cast<const uint8_t*>(Data);
    uint64_t Done = 0;
    // One call may take fewer bytes than offered, so the rest is sent from p + Done. The method
    // returns Count or raises; the exception does not tell how many bytes had gone out.
    while (Done < Count) {
        uint64_t Sent = 0;
        CheckSocketStatus<EWirrelSendError>(SockSend(FHandle, p + Done, Count - Done, Sent), "send");
        Done += Sent;
    }
    return Count;
}

uint64_t TWirrelTcpSocket::Receive(void* Buffer, uint64_t Size)
{
    uint64_t Received = 0;
    CheckSocketStatus<EWirrelReceiveError>(SockRecv(FHandle, Buffer, Size, Received), "recv");
    // A receive into a buffer of size 0 also yields 0 and says nothing about the peer. The handle
    // stays open until Close.
    if (Received == 0 && Size > 0) FConnected = false;
    return Received;
}

uint64_t TWirrelTcpSocket::ReceiveExact(void* Buffer, uint64_t Count)
{
    auto* p = static_cast<uint8_t*>(Buffer);
    uint64_t Done = 0;
    while (Done < Count) {
        uint64_t Received = 0;
        CheckSocketStatus<EWirrelReceiveError>(SockRecv(FHandle, p + Done, Count - Done, Received), "recv");
        // The end of the stream before Count bytes is an error here, unlike in Receive. Bytes
        // already read stay in Buffer but are gone from the stream.
        if (Received == 0) {
            FConnected = false;
            throw EWirrelDisconnected(
                "peer closed after " + std::to_string(Done) + " of " + std::to_string(Count) + " bytes", 0);
        }
        Done += Received;
    }
    return Count;
}

void TWirrelTcpSocket::Close()
{
    TWirrelSocketBase::Close();
    FConnected = false;
}

// ---- TWirrelUdpSocket ----

TWirrelUdpSocket::TWirrelUdpSocket() : TWirrelSocketBase(true) {}

uint64_t TWirrelUdpSocket::SendTo(const TEndpoint& Endpoint, const void* Data, uint64_t Count)
{
    const TEndpoint Destination = IsOpen() && FFamily == afIPv6 ? MapToIPv6(Endpoint) : Endpoint;
    EnsureSocket(Destination.Family);
    uint64_t Sent = 0;
    const TSocketStatus Status = SockSendTo(FHandle, Destination, Data, Count, Sent);
    if (Status != ssOk)
        RaiseSocketStatus<EWirrelSendError>(Status, LastSocketError(),
                                            "sendto " + EndpointText(Destination.Address, Destination.Port));
    return Sent;
}

uint64_t TWirrelUdpSocket::ReceiveFrom(TEndpoint& Sender, void* Buffer, uint64_t Size)
{
    uint64_t Received = 0;
    // Received into a local first, so Sender keeps its value when the call fails. A result of 0 is
    // an empty datagram, not a closed peer.
    TEndpoint From;
    CheckSocketStatus<EWirrelReceiveError>(SockRecvFrom(FHandle, Buffer, Size, Received, &From), "recvfrom");
    Sender = From;
    FRemoteEndpoint = From;
    return Received;
}

} // namespace wirrel
