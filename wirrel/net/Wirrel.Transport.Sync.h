#pragma once
// The byte pipe that the HTTP and SMTP clients talk through, so the same protocol code runs over
// plain TCP and over TLS.

#include "Wirrel.Sync.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace wirrel {

class TWirrelStreamTransport {
public:
    virtual ~TWirrelStreamTransport() = default;
    TWirrelStreamTransport() = default;
    TWirrelStreamTransport(const TWirrelStreamTransport&) = delete;
    TWirrelStreamTransport& operator=(const TWirrelStreamTransport&) = delete;

    // Returns the count read; 0 at the end of the stream.
    virtual uint64_t Read(void* Buffer, uint64_t Count) = 0;
    // True once Read returned 0 for an end the protocol did not confirm (TLS without close_notify,
    // RFC 8446 6.1): whoever relies on the close to frame data must treat it as cut off.
    virtual bool Truncated() { return false; }
    // Writes every byte or raises.
    virtual void Write(const void* Data, uint64_t Count) = 0;
    virtual void Close() = 0;
    virtual bool Connected() = 0;
    virtual void SetTimeout(int32_t Milliseconds) = 0;
    virtual bool IsSecure() { return false; }
    virtual int32_t PeerCertificateCount() { return 0; }
    // DER bytes of the certificate; platform::EArgumentOutOfRange for an index out of range.
    virtual std::vector<uint8_t> PeerCertificate(int32_t Index);
};

class TWirrelSocketTransport : public TWirrelStreamTransport {
public:
    // Takes the socket over; a null socket raises platform::EArgumentException "socket".
    explicit TWirrelSocketTransport(std::unique_ptr<TWirrelTcpSocket> Socket);

    uint64_t Read(void* Buffer, uint64_t Count) override;
    void Write(const void* Data, uint64_t Count) override;
    void Close() override;
    bool Connected() override;
    void SetTimeout(int32_t Milliseconds) override;

    TWirrelTcpSocket& Socket() { return *FSocket; }

private:
    std::unique_ptr<TWirrelTcpSocket> FSocket;
};

} // namespace wirrel
