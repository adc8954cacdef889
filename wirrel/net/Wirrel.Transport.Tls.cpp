/*
 * Runs TLS over an inner transport by moving bytes between it and the engine's queues. Handshake,
 * Read and Write start a fresh deadline and complete the handshake if needed, so the first Read or
 * Write may do it implicitly. FlushOutgoing carries engine output to the inner transport, and Feed
 * hands received bytes to the engine and turns its failure into an exception. The three buffers
 * belong to the object and are reused by every call, so calls must not overlap.
 */
#include "Wirrel.Transport.Tls.h"

#include "Rtl.Clock.h"

#include <algorithm>
#include <cstring>

namespace wirrel {

namespace {
constexpr size_t InnerChunk = 32768;
constexpr size_t PlainChunk = 65536;
} // namespace

TWirrelTlsTransport::TWirrelTlsTransport(std::unique_ptr<TWirrelStreamTransport> Inner, const std::string& ServerName)
{
    if (!Inner) throw platform::EArgumentException("inner transport");
    FTls = CreateTlsClient(ServerName);
    ReceiveBuffer.assign(InnerChunk, 0);
    SendBuffer.assign(InnerChunk, 0);
    PlainBuffer.assign(PlainChunk, 0);
    FInner = std::move(Inner);
}

// A null socket is refused by the socket transport's constructor, before any TLS state exists.
std::unique_ptr<TWirrelTlsTransport> TWirrelTlsTransport::CreateOverSocket(std::unique_ptr<TWirrelTcpSocket> Socket,
                                                                           const std::string& ServerName)
{
    return std::make_unique<TWirrelTlsTransport>(std::make_unique<TWirrelSocketTransport>(std::move(Socket)),
                                                 ServerName);
}

TWirrelTlsTransport::~TWirrelTlsTransport()
{
    try {
        Close();
    } catch (...) {
        // A destructor cannot report the inner transport's failure to close.
    }
    std::fill(PlainBuffer.begin(), PlainBuffer.end(), 0);
}

void TWirrelTlsTransport::StartDeadline()
{
    // The timeout covers the whole call, handshake included, and not each inner read. Zero means
    // no deadline, here and in the engine.
    Deadline = Timeout > 0 ? platform::GetTickCount64Ms() + static_cast<uint64_t>(Timeout) : 0;
    FTls->SetDeadline(Deadline);
}

// Gives the inner transport what is left of the deadline. With a timeout of 5000 started at tick
// 100000, a call at tick 103200 gets 1800. The inner timeout is set again just when the value
// differs from the last one applied.
void TWirrelTlsTransport::ApplyRemainingTime()
{
    int32_t Value = 0;
    if (Deadline != 0) {
        const uint64_t Now = platform::GetTickCount64Ms();
        if (Now >= Deadline) throw EWirrelTimeoutError("the operation timed out", 0);
        Value = static_cast<int32_t>(std::clamp<uint64_t>(Deadline - Now, 1, 0x7FFFFFFF));
    }
    if (Value != AppliedTimeout) {
        FInner->SetTimeout(Value);
        AppliedTimeout = Value;
    }
}

void TWirrelTlsTransport::FlushOutgoing()
{
    while (FTls->PendingOutputCount() > 0) {
        const int32_t Moved = FTls->ReadOutput(SendBuffer.data(), static_cast<int32_t>(SendBuffer.size()), 0,
                                               static_cast<int32_t>(SendBuffer.size()));
        // Without this check, pending output that does not move would keep the loop running
        // forever.
        if (Moved < 1) throw EWirrelException("TLS: outgoing pump stalled", 0);
        // Earlier writes of this loop have used up time, so the remainder is computed anew before
        // each one.
        ApplyRemainingTime();
        FInner->Write(SendBuffer.data(), static_cast<uint64_t>(Moved));
    }
}

void TWirrelTlsTransport::DrainSwallowing() noexcept
{
    try {
        FlushOutgoing();
    } catch (...) {
        // The fatal alert goes out if it can; the failure itself is what gets reported.
    }
}

// Raises within the EWirrelException family, so TlsGuarded passes it on without adding a second
// "TLS: ".
void TWirrelTlsTransport::RaiseFailure()
{
    const std::string& Message = FTls->FailureMessage();
    throw EWirrelException("TLS: " + (Message.empty() ? std::string("the TLS session failed") : Message), 0);
}

void TWirrelTlsTransport::Feed(uint64_t Count)
{
    // The cast cannot overflow: Count comes from a read into ReceiveBuffer, which holds 32768
    // bytes.
    if (FTls->ProcessInput(ReceiveBuffer.data(), static_cast<int32_t>(Count)) == irFailed) {
        DrainSwallowing();
        // Comes before RaiseFailure so that a key computation cut short by the deadline surfaces
        // as a timeout and not as a TLS error.
        if (FTls->DeadlinePassed()) throw EWirrelTimeoutError("the operation timed out", 0);
        RaiseFailure();
    }
}

void TWirrelTlsTransport::EnsureHandshake()
{
    // Comes before the completion test so that a session that failed after its handshake still
    // raises on later calls.
    if (FTls->State() == tcsFailed) RaiseFailure();
    if (FTls->HandshakeComplete()) return;
    if (FTls->State() == tcsNew) FTls->StartHandshake();
    while (!FTls->HandshakeComplete()) {
        // The ClientHello must leave before the first read, or both sides would wait for each
        // other.
        FlushOutgoing();
        if (FTls->State() == tcsFailed) RaiseFailure();
        if (FTls->State() == tcsClosing || FTls->State() == tcsClosed)
            throw EWirrelException("TLS: the peer closed during the handshake", 0);
        ApplyRemainingTime();
        const uint64_t Got = FInner->Read(ReceiveBuffer.data(), ReceiveBuffer.size());
        if (Got == 0) throw EWirrelException("TLS: the peer closed during the handshake", 0);
        Feed(Got);
        // The input just fed may complete the handshake and end the loop, so the client's last
        // messages have to be sent here.
        FlushOutgoing();
    }
}

void TWirrelTlsTransport::Handshake()
{
    TlsGuarded([&] {
        StartDeadline();
        EnsureHandshake();
    });
}

uint64_t TWirrelTlsTransport::Read(void* Buffer, uint64_t Count)
{
    // Returns without touching the handshake. For a nonzero Count, 0 means the end of the stream.
    if (Count == 0) return 0;
    return TlsGuarded([&]() -> uint64_t {
        StartDeadline();
        EnsureHandshake();
        while (true) {
            // Buffered plaintext goes out before the PeerClosed test, so data that arrived
            // together with the peer's close is still delivered.
            if (FTls->ApplicationDataCount() > 0) {
                // One call returns at most 65536 bytes, whatever Count is; callers that need more
                // must loop.
                const int32_t Want = static_cast<int32_t>(std::min<uint64_t>(Count, PlainChunk));
                const int32_t Moved =
                    FTls->ReadApplicationData(PlainBuffer.data(), static_cast<int32_t>(PlainBuffer.size()), 0, Want);
                if (Moved > 0) {
                    std::memcpy(Buffer, PlainBuffer.data(), static_cast<size_t>(Moved));
                    std::fill(PlainBuffer.begin(), PlainBuffer.begin() + Moved, 0);
                    return static_cast<uint64_t>(Moved);
                }
            }
            if (FTls->PeerClosed()) return 0;
            ApplyRemainingTime();
            const uint64_t Got = FInner->Read(ReceiveBuffer.data(), ReceiveBuffer.size());
            if (Got == 0) {
                FTruncated = true;
                return 0;
            }
            Feed(Got);
            // Received records can make the engine queue a reply, which would otherwise wait until
            // the next write.
            FlushOutgoing();
        }
    });
}

void TWirrelTlsTransport::Write(const void* Data, uint64_t Count)
{
    if (Count == 0) return;
    TlsGuarded([&] {
        StartDeadline();
        EnsureHandshake();
        const uint8_t* P = static_cast<const uint8_t*>(Data);
        uint64_t Done = 0;
        while (Done < Count) {
            // A write of 150000 bytes goes out as 65536, 65536 and 18928, with the output flushed
            // after each chunk so that the engine's queue does not grow with Count.
            const int32_t Chunk = static_cast<int32_t>(std::min<uint64_t>(Count - Done, PlainChunk));
            std::memcpy(PlainBuffer.data(), P + Done, static_cast<size_t>(Chunk));
            int32_t Accepted = 0;
            try {
                Accepted =
                    FTls->WriteApplicationData(PlainBuffer.data(), static_cast<int32_t>(PlainBuffer.size()), 0, Chunk);
            } catch (...) {
                // Wipes the plaintext copy on the error path too, then lets TlsGuarded convert the
                // exception.
                std::fill(PlainBuffer.begin(), PlainBuffer.begin() + Chunk, 0);
                throw;
            }
            std::fill(PlainBuffer.begin(), PlainBuffer.begin() + Chunk, 0);
            if (Accepted != Chunk) throw EWirrelException("TLS: plaintext write stalled", 0);
            FlushOutgoing();
            Done += static_cast<uint64_t>(Chunk);
        }
    });
}

void TWirrelTlsTransport::Close()
{
    // CloseSent keeps a second Close, such as the destructor's, from closing the engine again; the
    // inner Close still runs each time.
    if (FTls && !FTls->CloseSent()) {
        try {
            FTls->Close();
            FlushOutgoing();
        } catch (...) {
            // Closing goes on to the inner transport whatever the engine did.
        }
    }
    if (FInner) FInner->Close();
}

bool TWirrelTlsTransport::Connected()
{
    // Plaintext already decrypted can still be read after the connection has gone, so it counts as
    // connected.
    if (FTls->ApplicationDataCount() > 0) return true;
    return FInner->Connected() && FTls->State() == tcsEstablished && !FTls->CloseSent();
}

void TWirrelTlsTransport::SetTimeout(int32_t Milliseconds)
{
    if (Milliseconds < 0) throw platform::EArgumentOutOfRange("timeout");
    Timeout = Milliseconds;
    // No computed value is -1, so the next ApplyRemainingTime must set the inner timeout. A
    // deadline already running keeps its old end.
    AppliedTimeout = -1;
}

bool TWirrelTlsTransport::IsSecure()
{
    // False before the handshake as well, since the session is established later than the object.
    return FTls->State() == tcsEstablished;
}

int32_t TWirrelTlsTransport::PeerCertificateCount()
{
    return FTls->PeerCertificateCount();
}

std::vector<uint8_t> TWirrelTlsTransport::PeerCertificate(int32_t Index)
{
    if (Index < 0 || Index >= FTls->PeerCertificateCount())
        throw platform::EArgumentOutOfRange("TLS peer-certificate index is out of bounds");
    return FTls->PeerCertificate(Index);
}

} // namespace wirrel
