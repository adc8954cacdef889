#pragma once
// The stream transport that runs the TLS client engine over any inner transport: it pumps bytes
// between the engine's queues and the inner transport, and does all waiting and time-keeping.

#include "Wirrel.Tls.h"
#include "Wirrel.Transport.Sync.h"

#include <memory>
#include <string>

namespace wirrel {

// Runs Body; an exception outside the EWirrelException family (the engine's EWirrelTlsError, a
// crypto or an argument error) leaves as EWirrelException "TLS: " and its message, code 0.
template <class F> auto TlsGuarded(F&& Body) -> decltype(Body())
{
    try {
        return Body();
    } catch (const EWirrelException&) {
        throw;
    } catch (const platform::Exception& E) {
        throw EWirrelException("TLS: " + E.Message(), 0);
    } catch (const std::exception& E) {
        throw EWirrelException(std::string("TLS: ") + E.what(), 0);
    }
}

class TWirrelTlsTransport : public TWirrelStreamTransport {
public:
    // Takes the inner transport over; a null one raises platform::EArgumentException "inner transport".
    TWirrelTlsTransport(std::unique_ptr<TWirrelStreamTransport> Inner, const std::string& ServerName);
    static std::unique_ptr<TWirrelTlsTransport> CreateOverSocket(std::unique_ptr<TWirrelTcpSocket> Socket,
                                                                 const std::string& ServerName);
    ~TWirrelTlsTransport() override;

    void Handshake();

    uint64_t Read(void* Buffer, uint64_t Count) override;
    void Write(const void* Data, uint64_t Count) override;
    void Close() override;
    bool Connected() override;
    void SetTimeout(int32_t Milliseconds) override;
    bool IsSecure() override;
    bool Truncated() override { return FTruncated; }
    int32_t PeerCertificateCount() override;
    std::vector<uint8_t> PeerCertificate(int32_t Index) override;

    TWirrelTlsClient& Tls() { return *FTls; }
    TWirrelStreamTransport& Inner() { return *FInner; }

private:
    void StartDeadline();
    void ApplyRemainingTime();
    void FlushOutgoing();
    void DrainSwallowing() noexcept;
    [[noreturn]] void RaiseFailure();
    void EnsureHandshake();
    void Feed(uint64_t Count);

    std::unique_ptr<TWirrelStreamTransport> FInner;
    std::unique_ptr<TWirrelTlsClient> FTls;
    std::vector<uint8_t> ReceiveBuffer;
    std::vector<uint8_t> SendBuffer;
    std::vector<uint8_t> PlainBuffer;
    int32_t Timeout = 0;
    uint64_t Deadline = 0;
    int32_t AppliedTimeout = -1;
    bool FTruncated = false;
};

} // namespace wirrel
