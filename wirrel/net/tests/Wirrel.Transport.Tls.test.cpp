// The TLS transport over a scripted inner transport: the pump, deadlines and failure texts.
#include "Wirrel.Transport.Tls.h"

#include "Wirrel.Tls.Messages.h"

#include "Rtl.Clock.h"

#include "ErrorText.h"

#include <gtest/gtest.h>

#include <deque>

using namespace wirrel;
using namespace wirrel::test;

namespace {

// An inner transport held in memory. Each Read hands out one queued chunk, while writes and
// time-outs are recorded for the test to inspect.
class TScripted : public TWirrelStreamTransport {
public:
    uint64_t Read(void* Buffer, uint64_t Count) override
    {
        // Runs before the data is handed over, so a test can let time pass inside the read.
        if (OnRead) OnRead();
        // An exhausted script reads as zero bytes, which the TLS transport takes as the peer
        // closing.
        if (Reads.empty()) return 0;
        std::vector<uint8_t> Next = Reads.front();
        Reads.pop_front();
        // The chunk has already left the queue, so whatever exceeds Count is lost. Scripted chunks
        // must fit the reader's buffer.
        const size_t N = std::min<size_t>(Count, Next.size());
        std::copy(Next.begin(), Next.begin() + N, static_cast<uint8_t*>(Buffer));
        return N;
    }
    void Write(const void* Data, uint64_t Count) override
    {
        const uint8_t* P = static_cast<const uint8_t*>(Data);
        Written.insert(Written.end(), P, P + Count);
    }
    void Close() override { Closed = true; }
    bool Connected() override { return !Closed; }
    void SetTimeout(int32_t Ms) override { Timeouts.push_back(Ms); }

    std::deque<std::vector<uint8_t>> Reads;
    std::vector<uint8_t> Written;
    std::vector<int32_t> Timeouts;
    std::function<void()> OnRead;
    bool Closed = false;
};

struct TFixture {
    TFixture()
    {
        auto I = std::make_unique<TScripted>();
        // The raw pointer is taken before ownership moves to T, and is valid only as long as T
        // lives.
        Inner = I.get();
        T = std::make_unique<TWirrelTlsTransport>(std::move(I), "example.org");
    }
    platform::TFakeClock Clock;
    // Declared after Clock, which it refers to, so that it is destroyed before it.
    platform::TClockOverride UseClock{Clock};
    TScripted* Inner;
    std::unique_ptr<TWirrelTlsTransport> T;
};

TEST(TlsTransport, ZeroCountReadSendsNothing)
{
    TFixture F;
    char B[1];
    EXPECT_EQ(F.T->Read(B, 0), 0u);
    EXPECT_TRUE(F.Inner->Written.empty());
    EXPECT_FALSE(F.T->IsSecure());
}

TEST(TlsTransport, PeerClosingAfterTheHelloEndsTheHandshake)
{
    TFixture F;
    char B[1];
    // Read starts the handshake by itself; the empty script then ends it.
    EXPECT_EQ(MessageOf([&] { F.T->Read(B, 1); }), "TLS: the peer closed during the handshake");
    EXPECT_EQ(F.Inner->Written[0], 22) << "the ClientHello went out first";
    EXPECT_EQ(F.Inner->Timeouts, (std::vector<int32_t>{0})) << "no time-out means no limit below";
}

TEST(TlsTransport, FatalAlertIsReportedAgainWithoutTheNetwork)
{
    TFixture F;
    // An alert record (21) with level 2, fatal, and description 40, handshake_failure.
    F.Inner->Reads.push_back(BuildPlaintextRecord(21, 0x0303, {2, 40}));
    EXPECT_EQ(MessageOf([&] { F.T->Handshake(); }), "TLS: Peer sent TLS alert 40");
    // Taken after the failure, so an unchanged size proves that the later calls sent nothing.
    const size_t Sent = F.Inner->Written.size();
    char B[4];
    EXPECT_EQ(MessageOf([&] { F.T->Read(B, 4); }), "TLS: Peer sent TLS alert 40");
    EXPECT_EQ(MessageOf([&] { F.T->Write(B, 4); }), "TLS: Peer sent TLS alert 40");
    EXPECT_EQ(F.Inner->Written.size(), Sent);
    F.T->Close();
    EXPECT_TRUE(F.Inner->Closed);
}

TEST(TlsTransport, DeadlineCoversTheWholeCall)
{
    TFixture F;
    F.T->SetTimeout(2000);
    // A server that trickles one byte of a record every 1.5 s never finishes within 2 s.
    for (int i = 0; i < 5; ++i) F.Inner->Reads.push_back({22});
    F.Inner->OnRead = [&] { F.Clock.Advance(1500); };
    try {
        F.T->Handshake();
        ADD_FAILURE();
    } catch (const EWirrelTimeoutError& E) {
        EXPECT_EQ(E.Message(), "the operation timed out");
        EXPECT_EQ(E.Code(), 0);
    }
    // The first read gets the full 2000 ms and uses 1500, so the second gets 500. It ends at 3000
    // ms, past the deadline, and no third read is tried.
    EXPECT_EQ(F.Inner->Timeouts, (std::vector<int32_t>{2000, 500}));
    EXPECT_THROW(F.T->SetTimeout(-1), platform::EArgumentOutOfRange);
}

TEST(TlsTransport, ProtocolErrorBecomesTlsText)
{
    TFixture F;
    // Only a record header: length 0x4801 is 18433, one above the 18432 that TLS 1.2 allows. The
    // length alone must cause the refusal, with no wait for a body.
    F.Inner->Reads.push_back({22, 3, 3, 0x48, 0x01});
    EXPECT_EQ(MessageOf([&] { F.T->Handshake(); }), "TLS: TLS record is too large");
    // The fatal alert reached the peer after the ClientHello.
    const std::vector<uint8_t>& W = F.Inner->Written;
    ASSERT_GE(W.size(), 7u);
    // A five-byte record header for an alert of two bytes, then level 2 and description 22,
    // record_overflow.
    EXPECT_EQ(std::vector<uint8_t>(W.end() - 7, W.end()), (std::vector<uint8_t>{21, 3, 3, 0, 2, 2, 22}));
}

TEST(TlsTransport, NullInnerIsRefused)
{
    EXPECT_THROW(TWirrelTlsTransport(nullptr, "x"), platform::EArgumentException);
}

} // namespace
