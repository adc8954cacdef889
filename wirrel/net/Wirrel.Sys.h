#pragma once
// Status codes, name resolution, endpoint conversion and thin wrappers around the socket calls.
// The wrappers never raise: they return a status and leave the platform's code as the thread's
// last socket error; callers raise through CheckSocketStatus / RaiseSocketStatus.

#include "Wirrel.Sys.Types.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace wirrel {

enum TSocketStatus : uint8_t {
    ssOk = 0,
    ssWouldBlock = 1,
    ssInProgress = 2,
    ssDisconnected = 3,
    ssInterrupted = 4,
    ssTimedOut = 5,
    ssFailed = 6,
};

using TSockAddr = platform::TSockAddr;

// Windows Sockets start once when the library is loaded; the result of that start-up, 0 when it
// succeeded. CheckSocketsStarted raises EWirrelSocketError "WSAStartup failed" with the result as
// the code when it did not; the program's start calls it before anything else of the library.
int32_t SocketStartupResult();
void CheckSocketsStarted();

int32_t LastSocketError();
void SetLastSocketError(int32_t Code);
TSocketStatus MapSocketError(int32_t Code, bool Connect);
TSocketStatus MapSocketErrorIfAny(int32_t Code, bool Connect);

// Raises the exception that belongs to a failed status: time-outs, disconnections and
// interruptions get their own classes and suffixes; any other status raises E with Text unchanged.
template <typename E> [[noreturn]] void RaiseSocketStatus(TSocketStatus Status, int32_t Code, const std::string& Text)
{
    switch (Status) {
    case ssWouldBlock:
    case ssTimedOut:
        throw EWirrelTimeoutError(Text + " timed out", Code);
    case ssDisconnected:
        throw EWirrelDisconnected(Text + ": connection lost", Code);
    case ssInterrupted:
        throw EWirrelInterrupted(Text + " interrupted", Code);
    default:
        throw E(Text, Code);
    }
}

template <typename E> void CheckSocketStatus(TSocketStatus Status, const std::string& Text)
{
    if (Status != ssOk) RaiseSocketStatus<E>(Status, LastSocketError(), Text);
}

template <typename E> [[noreturn]] void RaiseLastSocketError(const std::string& Text)
{
    throw E(Text, LastSocketError());
}

TSocketStatus ResolveEndpoints(const std::string& Host, uint16_t Port, bool Datagram, TEndpointArray& Out);
bool ParseAddress(bool IPv6, const std::string& Text, uint8_t* Address);
std::string FormatAddress(bool IPv6, const uint8_t* Address);
bool EndpointToSockAddr(const TEndpoint& Endpoint, TSockAddr& Addr, int32_t& Length);
bool SockAddrToEndpoint(const TSockAddr& Addr, TEndpoint& Endpoint);
TEndpoint MapToIPv6(const TEndpoint& Endpoint);
TSocketStatus GetLocalHostName(std::string& Name);

TSocketStatus SockCreate(bool IPv6, bool Datagram, TSocketHandle& Handle);
TSocketStatus SockClose(TSocketHandle Handle);
TSocketStatus SockBind(TSocketHandle Handle, const TEndpoint& Endpoint);
TSocketStatus SockConnect(TSocketHandle Handle, const TEndpoint& Endpoint);
TSocketStatus SockListen(TSocketHandle Handle, int32_t Backlog);
TSocketStatus SockAccept(TSocketHandle Handle, TSocketHandle& NewHandle, TEndpoint* Peer, bool NonBlocking);
TSocketStatus SockSend(TSocketHandle Handle, const void* Data, uint64_t Count, uint64_t& Sent);
TSocketStatus SockRecv(TSocketHandle Handle, void* Buffer, uint64_t Size, uint64_t& Received);
TSocketStatus SockSendTo(TSocketHandle Handle, const TEndpoint& Endpoint, const void* Data, uint64_t Count,
                         uint64_t& Sent);
TSocketStatus SockRecvFrom(TSocketHandle Handle, void* Buffer, uint64_t Size, uint64_t& Received, TEndpoint* Sender);
TSocketStatus SockSetNonBlocking(TSocketHandle Handle, bool On);
// Level and option in Winsock numbering (platform::sockopt).
TSocketStatus SockSetOption(TSocketHandle Handle, int32_t Level, int32_t Option, const void* Value, int32_t Length);
TSocketStatus SockSetTimeout(TSocketHandle Handle, bool Send, int32_t Milliseconds);
TSocketStatus SockGetError(TSocketHandle Handle, int32_t& Error);
TSocketStatus SockPoll(TPollItemArray& Items, int32_t TimeoutMs, int32_t& ReadyCount);

} // namespace wirrel
