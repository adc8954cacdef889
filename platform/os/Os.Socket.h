#pragma once
// Berkeley sockets behind one interface for both builds. The seam speaks Windows Sockets terms on
// every platform: error codes are Winsock codes (the POSIX half maps errno onto them), option
// levels and names are the Winsock numbers, and socket addresses are kept in the Winsock layout
// (family 2 for IPv4, 23 for IPv6), so code above it is written once against one set of rules.
//
// Every call reports failure the way Winsock does (false, or -1 for counts and handles) and leaves
// the Winsock error code as the thread's last socket error, read with SocketLastError.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Windows SOCKET is pointer-sized; POSIX descriptors fit in it too.
using TSocketHandle = intptr_t;
constexpr TSocketHandle InvalidSocketHandle = -1;

// Winsock error codes (and the Win32 code for an aborted operation) used by the seam.
enum TWsaError : int32_t {
    weNone = 0,
    weOperationAborted = 995,
    weIntr = 10004,
    weBadF = 10009,
    weAcces = 10013,
    weFault = 10014,
    weInval = 10022,
    weMFile = 10024,
    weWouldBlock = 10035,
    weInProgress = 10036,
    weAlready = 10037,
    weNotSock = 10038,
    weDestAddrReq = 10039,
    weMsgSize = 10040,
    weProtoType = 10041,
    weNoProtoOpt = 10042,
    weProtoNoSupport = 10043,
    weSocktNoSupport = 10044,
    weOpNotSupp = 10045,
    wePfNoSupport = 10046,
    weAfNoSupport = 10047,
    weAddrInUse = 10048,
    weAddrNotAvail = 10049,
    weNetDown = 10050,
    weNetUnreach = 10051,
    weNetReset = 10052,
    weConnAborted = 10053,
    weConnReset = 10054,
    weNoBufs = 10055,
    weIsConn = 10056,
    weNotConn = 10057,
    weShutdown = 10058,
    weTimedOut = 10060,
    weConnRefused = 10061,
    weHostDown = 10064,
    weHostUnreach = 10065,
    weNotInitialised = 10093,
    weTypeNotFound = 10109,
    weHostNotFound = 11001,
    weTryAgain = 11002,
    weNoRecovery = 11003,
    weNoData = 11004,
};

// Socket option levels and names, Winsock numbering. Values are passed as the Winsock API takes
// them: a 32-bit int for flags, TTLs and SO_ERROR, a 32-bit millisecond count for SO_RCVTIMEO and
// SO_SNDTIMEO, and two IPv4 addresses (group, interface; 8 bytes) for the membership options.
namespace sockopt {
constexpr int32_t LevelSocket = 0xFFFF;
constexpr int32_t LevelIp = 0;
constexpr int32_t LevelTcp = 6;
constexpr int32_t LevelIPv6 = 41;

constexpr int32_t ReuseAddr = 0x0004;
constexpr int32_t KeepAlive = 0x0008;
constexpr int32_t Broadcast = 0x0020;
constexpr int32_t SndBuf = 0x1001;
constexpr int32_t RcvBuf = 0x1002;
constexpr int32_t SndTimeo = 0x1005;
constexpr int32_t RcvTimeo = 0x1006;
constexpr int32_t Error = 0x1007;

constexpr int32_t IpMulticastIf = 9;
constexpr int32_t IpMulticastTtl = 10;
constexpr int32_t IpMulticastLoop = 11;
constexpr int32_t IpAddMembership = 12;
constexpr int32_t IpDropMembership = 13;

constexpr int32_t TcpNoDelay = 1;

constexpr int32_t IPv6V6Only = 27;
} // namespace sockopt

// Address families in Winsock numbering.
constexpr uint16_t SockFamilyIPv4 = 2;
constexpr uint16_t SockFamilyIPv6 = 23;

// A socket address in the Winsock layout (SOCKADDR_IN / SOCKADDR_IN6 inside a 128-byte
// SOCKADDR_STORAGE): family little-endian at 0, port big-endian at 2; IPv4 address at 4; IPv6
// flow information at 4, address at 8, scope id at 24.
struct TSockAddr {
    alignas(8) uint8_t Bytes[128] = {};
};
constexpr int32_t SockAddrLenIPv4 = 16;
constexpr int32_t SockAddrLenIPv6 = 28;

uint16_t SockAddrFamily(const TSockAddr& Addr);
uint16_t SockAddrPort(const TSockAddr& Addr); // host order
uint32_t SockAddrScopeId(const TSockAddr& Addr); // IPv6 only, 0 otherwise
const uint8_t* SockAddrAddress(const TSockAddr& Addr); // 4 or 16 bytes by family
// Fills Addr (zeroed first) and returns its length: 16 for IPv4, 28 for IPv6.
int32_t MakeSockAddrIPv4(TSockAddr& Addr, const uint8_t Address[4], uint16_t Port);
int32_t MakeSockAddrIPv6(TSockAddr& Addr, const uint8_t Address[16], uint16_t Port, uint32_t ScopeId);

// Poll event bits, Winsock numbering (WSAPOLLFD).
namespace pollev {
constexpr int16_t Err = 0x0001;
constexpr int16_t Hup = 0x0002;
constexpr int16_t Nval = 0x0004;
constexpr int16_t WrNorm = 0x0010;
constexpr int16_t RdNorm = 0x0100;
constexpr int16_t RdBand = 0x0200;
} // namespace pollev

struct TSocketPollFd {
    TSocketHandle Handle = InvalidSocketHandle;
    int16_t Events = 0;
    int16_t REvents = 0;
};

// One answer of the resolver, already in the Winsock layout (IPv4 and IPv6 answers only).
struct TResolvedAddress {
    TSockAddr Addr;
    int32_t Length = 0;
};

// Windows Sockets 2.2 start-up (WSAStartup) and its clean-up; the POSIX half has nothing to start
// and returns 0. The result is the Winsock error code, 0 on success.
int32_t SocketStartup();
void SocketCleanup();

int32_t SocketLastError();
void SocketSetLastError(int32_t Code);

// Creates a TCP stream or UDP datagram socket of IPv4 or IPv6.
TSocketHandle SocketCreate(bool IPv6, bool Datagram);
bool SocketClose(TSocketHandle Handle);
bool SocketBind(TSocketHandle Handle, const TSockAddr& Addr, int32_t Length);
bool SocketConnect(TSocketHandle Handle, const TSockAddr& Addr, int32_t Length);
// Connects within TimeoutMs (0 or less: the platform's blocking connect) and leaves the socket
// in blocking mode. A connect that does not complete in time fails with weTimedOut.
bool SocketConnectWithin(TSocketHandle Handle, const TSockAddr& Addr, int32_t Length, int32_t TimeoutMs);
bool SocketListen(TSocketHandle Handle, int32_t Backlog);
// Peer and PeerLength may be null. PeerLength is in/out, as in Winsock.
TSocketHandle SocketAccept(TSocketHandle Handle, TSockAddr* Peer, int32_t* PeerLength);
bool SocketShutdown(TSocketHandle Handle, bool Send, bool Receive);

// Transfers move at most INT32_MAX bytes; the result is the count or -1. Sending never raises
// SIGPIPE on POSIX: a broken connection is reported as weConnReset/weShutdown like Winsock does.
int32_t SocketSend(TSocketHandle Handle, const void* Data, int32_t Count);
int32_t SocketRecv(TSocketHandle Handle, void* Buffer, int32_t Size);
int32_t SocketSendTo(TSocketHandle Handle, const void* Data, int32_t Count, const TSockAddr& To, int32_t ToLength);
// From and FromLength may be null. A datagram larger than the buffer fails with weMsgSize on both
// platforms (its first Size bytes are in the buffer).
int32_t SocketRecvFrom(TSocketHandle Handle, void* Buffer, int32_t Size, TSockAddr* From, int32_t* FromLength);

bool SocketSetNonBlocking(TSocketHandle Handle, bool On);
bool SocketSetOption(TSocketHandle Handle, int32_t Level, int32_t Option, const void* Value, int32_t Length);
// SO_ERROR reads back as a Winsock code on both platforms.
bool SocketGetOption(TSocketHandle Handle, int32_t Level, int32_t Option, void* Value, int32_t* Length);
bool SocketGetLocalAddress(TSocketHandle Handle, TSockAddr& Addr, int32_t& Length);

// WSAPoll: the result is the number of ready entries, 0 on time-out or -1. A negative time-out
// waits without limit, 0 only looks.
int32_t SocketPoll(TSocketPollFd* Items, size_t Count, int32_t TimeoutMs);

// getaddrinfo with the family unspecified and no flags. Service is decimal port text. The result
// is 0, or a Winsock error code (11001 and the like) when resolution failed.
int32_t SocketResolve(const std::string& Host, const std::string& Service, bool Datagram,
                      std::vector<TResolvedAddress>& Out);

// Numeric address text of 4 (IPv4) or 16 (IPv6) bytes and back (inet_pton / inet_ntop, which on
// Windows are InetPtonW and InetNtopW). Parsing accepts only the platform's numeric forms; an IPv6
// text with a zone suffix is refused.
bool SocketParseAddress(bool IPv6, const std::string& Text, uint8_t* Address);
std::string SocketFormatAddress(bool IPv6, const uint8_t* Address);

// gethostname; 0 or a Winsock error code.
int32_t SocketHostName(std::string& Name);

// Maps an errno value onto the Winsock code that Windows reports for the same condition. Values
// without a counterpart keep errno in the low bits of an application-defined code (bit 29 set),
// which SystemErrorMessage turns back into strerror's text.
int32_t MapErrnoToWsa(int Errno);

} // namespace platform
