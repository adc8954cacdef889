#pragma once
// Blocking sockets with time-outs. Every failed call raises an exception of the EWirrelException
// family. A socket is opened lazily, for the family of the first endpoint it needs.

#include "Wirrel.Sys.h"

#include <cstdint>
#include <memory>
#include <string>

namespace wirrel {

enum TWaitKind : uint8_t { wkReadable, wkWritable };

class TWirrelSocketBase {
public:
    TWirrelSocketBase();
    virtual ~TWirrelSocketBase();
    TWirrelSocketBase(const TWirrelSocketBase&) = delete;
    TWirrelSocketBase& operator=(const TWirrelSocketBase&) = delete;

    bool IsOpen() const { return FHandle != InvalidSocket; }
    TSocketHandle Handle() const { return FHandle; }
    TAddressFamily Family() const { return FFamily; }
    int32_t Timeout() const { return FTimeout; }
    bool Broadcast() const { return FBroadcast; }
    bool DualStack() const { return FDualStack; }
    bool Datagram() const { return FDatagram; }
    const TEndpoint& RemoteEndpoint() const { return FRemoteEndpoint; }

    // Send and receive time-out in ms; negative counts as 0 (no limit).
    void SetTimeout(int32_t Milliseconds);
    void SetBroadcast(bool On);
    // An empty address binds the wildcard, dual-stack IPv6 where the system has IPv6.
    void Bind(const std::string& Address, uint16_t Port);
    bool WaitReadable(int32_t Milliseconds);
    bool Wait(TWaitKind Kind, int32_t Milliseconds);
    virtual void Close();
    TEndpointArray Resolve(const std::string& Host, uint16_t Port);

protected:
    explicit TWirrelSocketBase(bool Datagram);

    // Opens a socket of the family unless one is open; an open socket of the other family raises.
    virtual void EnsureSocket(TAddressFamily Family);
    void ApplyOptions();
    void BindEndpoint(const TEndpoint& Endpoint);
    void BindAny(uint16_t Port);
    // Takes over an accepted handle and applies the options to it.
    void AttachHandle(TSocketHandle Handle, TAddressFamily Family);

    TSocketHandle FHandle = InvalidSocket;
    TAddressFamily FFamily = afIPv4;
    int32_t FTimeout = 0;
    bool FBroadcast = false;
    bool FDualStack = false;
    TPollItemArray FPollItems;
    bool FDatagram = false;
    TEndpoint FRemoteEndpoint;
};

class TWirrelTcpSocket : public TWirrelSocketBase {
public:
    TWirrelTcpSocket();

    bool Connected() const { return FConnected; }
    int32_t ConnectTimeout() const { return FConnectTimeout; }
    // 0 means the platform's blocking connect; negative counts as 0.
    void SetConnectTimeout(int32_t Milliseconds);

    // Resolves the host and connects to the first address that answers, in the resolver's order.
    void Connect(const std::string& Host, uint16_t Port);
    void ConnectTo(const TEndpoint& Endpoint);
    void Listen(int32_t Backlog);
    // Blocks until a connection arrives (wait with WaitReadable first); the caller owns the result.
    std::unique_ptr<TWirrelTcpSocket> Accept();
    uint64_t Send(const void* Data, uint64_t Count);
    // One receive; 0 means the peer closed.
    uint64_t Receive(void* Buffer, uint64_t Size);
    uint64_t ReceiveExact(void* Buffer, uint64_t Count);
    void Close() override;

protected:
    struct TConnectResult {
        TSocketStatus Status;
        int32_t Code;
    };
    // One attempt on the open socket; on success the socket is connected to Endpoint, and an
    // exception (a failed wait) closes the socket and passes on.
    TConnectResult TryConnect(const TEndpoint& Endpoint);
    // Connect's loop over resolved endpoints; HostText names the target in the error.
    void ConnectEndpoints(const std::string& HostText, uint16_t Port, const TEndpointArray& Endpoints);

private:
    TConnectResult AttemptConnect(const TEndpoint& Endpoint);

    bool FConnected = false;
    int32_t FConnectTimeout = 0;
};

// A socket connected to Host, with IoTimeout as its send and receive time-out. The connect waits
// ConnectTimeout ms (0 or less: the platform's blocking connect), and at most RemainingMs when an
// overall limit applies (0: none).
std::unique_ptr<TWirrelTcpSocket> ConnectTcpSocket(const std::string& Host, uint16_t Port, int32_t IoTimeout,
                                                   int32_t ConnectTimeout, uint64_t RemainingMs);

class TWirrelUdpSocket : public TWirrelSocketBase {
public:
    TWirrelUdpSocket();

    // One datagram. On a socket open as IPv6 an IPv4 endpoint goes to its IPv4-mapped form.
    uint64_t SendTo(const TEndpoint& Endpoint, const void* Data, uint64_t Count);
    // One datagram; a datagram larger than the buffer fails with the platform's error.
    uint64_t ReceiveFrom(TEndpoint& Sender, void* Buffer, uint64_t Size);
};

} // namespace wirrel
