/*
 * Builds and reads socket addresses byte by byte, so the Winsock layout comes out the same
 * whatever the host's byte order or native sockaddr. It also adds a connect with a time limit,
 * made from the seam's own non-blocking, poll and option calls.
 */
#include "Os.Socket.h"

#include <cstring>

namespace platform {

namespace {

uint16_t ReadU16Le(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}
uint16_t ReadU16Be(const uint8_t* p)
{
    return uint16_t((p[0] << 8) | p[1]);
}
uint32_t ReadU32Le(const uint8_t* p)
{
    // Each byte is widened before shifting; as an int, a top byte of 0x80 or more would be shifted
    // into the sign bit.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void WriteU16Le(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void WriteU16Be(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
void WriteU32Le(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

} // namespace

uint16_t SockAddrFamily(const TSockAddr& Addr)
{
    return ReadU16Le(Addr.Bytes);
}
uint16_t SockAddrPort(const TSockAddr& Addr)
{
    return ReadU16Be(Addr.Bytes + 2);
}

uint32_t SockAddrScopeId(const TSockAddr& Addr)
{
    return SockAddrFamily(Addr) == SockFamilyIPv6 ? ReadU32Le(Addr.Bytes + 24) : 0;
}

const uint8_t* SockAddrAddress(const TSockAddr& Addr)
{
    return SockAddrFamily(Addr) == SockFamilyIPv6 ? Addr.Bytes + 8 : Addr.Bytes + 4;
}

int32_t MakeSockAddrIPv4(TSockAddr& Addr, const uint8_t Address[4], uint16_t Port)
{
    Addr = TSockAddr{};
    WriteU16Le(Addr.Bytes, SockFamilyIPv4);
    // Port 8080 (0x1F90) is stored as 1F 90, while family 2 just before it is stored low byte
    // first, as 02 00.
    WriteU16Be(Addr.Bytes + 2, Port);
    std::memcpy(Addr.Bytes + 4, Address, 4);
    return SockAddrLenIPv4;
}

int32_t MakeSockAddrIPv6(TSockAddr& Addr, const uint8_t Address[16], uint16_t Port, uint32_t ScopeId)
{
    Addr = TSockAddr{};
    WriteU16Le(Addr.Bytes, SockFamilyIPv6);
    WriteU16Be(Addr.Bytes + 2, Port);
    std::memcpy(Addr.Bytes + 8, Address, 16);
    WriteU32Le(Addr.Bytes + 24, ScopeId);
    return SockAddrLenIPv6;
}

bool SocketConnectWithin(TSocketHandle Handle, const TSockAddr& Addr, int32_t Length, int32_t TimeoutMs)
{
    if (TimeoutMs <= 0) return SocketConnect(Handle, Addr, Length);
    if (!SocketSetNonBlocking(Handle, true)) return false;
    int32_t Error = 0;
    if (!SocketConnect(Handle, Addr, Length)) {
        Error = SocketLastError();
        if (Error == weWouldBlock || Error == weInProgress) {
            TSocketPollFd Item{Handle, pollev::WrNorm, 0};
            const int32_t Ready = SocketPoll(&Item, 1, TimeoutMs);
            int32_t Pending = 0, Size = 4;
            // SO_ERROR is read even after a poll time-out, so a failure recorded on the socket
            // wins: a refusal gives 10061, and weTimedOut is reported only when nothing is
            // pending.
            if (Ready < 0)
                Error = SocketLastError();
            else if (!SocketGetOption(Handle, sockopt::LevelSocket, sockopt::Error, &Pending, &Size))
                Error = SocketLastError();
            else if (Pending != 0)
                Error = Pending;
            else
                Error = Ready == 0 ? weTimedOut : 0;
        }
    }
    SocketSetNonBlocking(Handle, false); // the connect's own result is what the caller needs
    // Must follow the switch back to blocking mode, which may itself change the last error. The
    // handle stays open on failure and is still the caller's to close.
    SocketSetLastError(Error);
    return Error == 0;
}

} // namespace platform
