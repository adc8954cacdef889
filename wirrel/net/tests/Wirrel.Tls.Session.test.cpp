// The engine after the handshake, with traffic keys installed by the test: post-handshake
// messages, key updates, renegotiation refusal, record splitting and close_notify.
#include "Wirrel.Tls.h"

#include "Wirrel.Tls.Messages.h"

#include <gtest/gtest.h>

using namespace wirrel;

namespace {

// An established engine whose peer is played by the test with matching protections.
class TEstablished : public TWirrelTlsClient {
public:
    // Skips the handshake by writing the state it would have left behind. LookupCipherSuite has to
    // come first, because the hash and key lengths used below are read from SuiteInfo.
    TEstablished(TWirrelTlsVersion V, uint16_t Code) : TWirrelTlsClient("example.org")
    {
        EXPECT_TRUE(LookupCipherSuite(Code, V, SuiteInfo));
        Version = V;
        CipherSuite = Code;
        FState = tcsEstablished;
        HandshakeStep = hsComplete;
        FHandshakeComplete = true;
        const int32_t HashLen = TlsHashSize(SuiteInfo.Hash);
        // The two directions get different fill bytes, so a mix-up of read and write keys shows as
        // a record that cannot be opened.
        ClientApplicationSecret = TBytes(static_cast<size_t>(HashLen), 0xC1);
        ServerApplicationSecret = TBytes(static_cast<size_t>(HashLen), 0x5E);
        if (V == tvTls13) {
            WriteProtection = TrafficProtection(ClientApplicationSecret);
            ReadProtection = TrafficProtection(ServerApplicationSecret);
            // The server's protections are separate objects made from the same secrets as the
            // client's, because each end of a direction counts its own records.
            ServerWrite = TrafficProtection(ServerApplicationSecret);
            ServerRead = TrafficProtection(ClientApplicationSecret);
        } else {
            // Before TLS 1.3 there is no traffic secret to expand, so key, IV and MAC key are
            // filled directly. Seed 1 serves client to server and seed 2 the way back.
            auto Make = [&](uint8_t Seed) {
                return std::make_unique<TWirrelTlsRecordProtection>(
                    V, SuiteInfo, TBytes(static_cast<size_t>(SuiteInfo.KeyLength), Seed),
                    TBytes(static_cast<size_t>(SuiteInfo.FixedIvLength), Seed),
                    TBytes(static_cast<size_t>(SuiteInfo.MacLength), Seed));
            };
            WriteProtection = Make(1);
            ServerRead = Make(1);
            ReadProtection = Make(2);
            ServerWrite = Make(2);
        }
    }

    // Seals one record and hands it over whole. Sealing advances ServerWrite, so every sealed
    // record has to be delivered, and in the order made.
    TWirrelTlsInputResult FromServer(uint8_t Type, const TBytes& Body)
    {
        const TBytes R = ServerWrite->Protect(Type, Body);
        return ProcessInput(R, 0, static_cast<int32_t>(R.size()));
    }
    // The client's records as the server opens them: (inner type, plaintext).
    std::vector<std::pair<uint8_t, TBytes>> ToServer()
    {
        // Drains the whole output, then walks it record by record: type, version and a 16-bit
        // length in front of each fragment. Records open under the keys ServerRead holds now, so
        // call this before moving those keys on.
        std::vector<std::pair<uint8_t, TBytes>> Result;
        TBytes Out(static_cast<size_t>(PendingOutputCount()));
        ReadOutput(Out.data(), static_cast<int32_t>(Out.size()), 0, static_cast<int32_t>(Out.size()));
        TWirrelTlsReader R(Out);
        while (R.Remaining() > 0) {
            const uint8_t Type = R.ReadUInt8();
            const uint16_t V = R.ReadUInt16();
            const TBytes Fragment = R.ReadVector16();
            uint8_t Inner = 0;
            TBytes Plain = ServerRead->Unprotect(Type, V, Fragment, Inner);
            Result.emplace_back(Inner, Plain);
        }
        return Result;
    }
    // The server side of a TLS 1.3 key update (RFC 8446, 7.2).
    void NextKeys(TBytes& Secret, std::unique_ptr<TWirrelTlsRecordProtection>& P)
    {
        // The secret is replaced in place, so a further call derives the generation after this
        // one.
        Secret = HkdfExpandLabel(SuiteInfo.Hash, Secret, "traffic upd", {}, TlsHashSize(SuiteInfo.Hash));
        P = TrafficProtection(Secret);
    }

    std::unique_ptr<TWirrelTlsRecordProtection> ServerWrite, ServerRead;
    // Starting points for NextKeys. They equal the constructor's secrets only for a suite with a
    // 32-byte hash, such as 0x1301.
    TBytes ServerSecretCopy = TBytes(32, 0x5E), ClientSecretCopy = TBytes(32, 0xC1);
};

TEST(TlsSession, KeyUpdateRequestedIsAnsweredOnce)
{
    TEstablished C(tvTls13, 0x1301);
    // Handshake type 24 is KeyUpdate, and body 1 asks the peer to update as well. The answer must
    // carry 0, or the two ends would go on asking each other.
    ASSERT_EQ(C.FromServer(22, BuildHandshakeMessage(24, {1})), irProgress) << C.FailureMessage();
    auto Sent = C.ToServer(); // still under the old write keys
    ASSERT_EQ(Sent.size(), 1u);
    EXPECT_EQ(Sent[0].first, 22);
    EXPECT_EQ(Sent[0].second, BuildHandshakeMessage(24, {0}));
    // Both directions move on only now: the request and its answer each travelled under the old
    // keys.
    C.NextKeys(C.ServerSecretCopy, C.ServerWrite);
    C.NextKeys(C.ClientSecretCopy, C.ServerRead);
    // Opening this record shows that the engine changed its read keys; the write that follows
    // shows the same for its write keys.
    ASSERT_EQ(C.FromServer(23, {'h', 'i'}), irProgress) << C.FailureMessage();
    EXPECT_EQ(C.ApplicationDataCount(), 2);
    const uint8_t Data[3] = {'a', 'b', 'c'};
    C.WriteApplicationData(Data, 3, 0, 3);
    Sent = C.ToServer();
    ASSERT_EQ(Sent.size(), 1u);
    EXPECT_EQ(Sent[0].second, (TBytes{'a', 'b', 'c'}));
}

TEST(TlsSession, PostHandshakeMessages)
{
    struct TCase {
        const char* Why;
        TBytes Message;
        const char* Failure;
    };
    TWirrelTlsWriter W;
    // A NewSessionTicket body: lifetime 0x1C20 (7200 seconds), age offset, nonce, ticket and an
    // empty extension list.
    W.WriteBytes({0, 0, 0x1C, 0x20});
    W.WriteBytes({0, 0, 0, 1});
    W.WriteVector8({1});
    W.WriteVector16({9, 9});
    W.WriteVector16({});
    const TBytes Ticket = BuildHandshakeMessage(4, W.TakeBytes());
    W.WriteBytes({0, 0, 0x1C, 0x20});
    W.WriteBytes({0, 0, 0, 1});
    W.WriteVector8({1});
    // The ticket itself is empty here, and the rest matches the valid message above.
    W.WriteVector16({});
    W.WriteVector16({});
    const TBytes EmptyTicket = BuildHandshakeMessage(4, W.TakeBytes());
    const TCase Cases[] = {
        {"a session ticket", Ticket, ""},
        {"an empty ticket", EmptyTicket, "Empty TLS session ticket"},
        {"request_update 2", BuildHandshakeMessage(24, {2}), "Invalid TLS KeyUpdate request"},
        {"a CertificateRequest", BuildHandshakeMessage(13, {0, 0, 0}), "Unsupported post-handshake message"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Why);
        // Each case gets a fresh engine, so that one failure cannot show up in the next.
        TEstablished C(tvTls13, 0x1303);
        C.FromServer(22, Case.Message);
        EXPECT_EQ(C.FailureMessage(), Case.Failure);
        if (!*Case.Failure) { EXPECT_EQ(C.PendingOutputCount(), 0); }
    }
}

TEST(TlsSession, LegacyRenegotiationIsRefused)
{
    TEstablished C(tvTls12, 0xC02F);
    // Type 0 is HelloRequest. The answer is alert {1, 100}, a no_renegotiation warning, which
    // leaves the connection in use.
    ASSERT_EQ(C.FromServer(22, BuildHandshakeMessage(0, {})), irProgress);
    auto Sent = C.ToServer();
    ASSERT_EQ(Sent.size(), 1u);
    EXPECT_EQ(Sent[0], (std::pair<uint8_t, TBytes>{21, {1, 100}}));
    EXPECT_EQ(C.State(), tcsEstablished);
    // A ServerHello on an established connection is no request that can be declined, so it fails
    // the engine.
    C.FromServer(22, BuildHandshakeMessage(2, {}));
    EXPECT_EQ(C.FailureMessage(), "TLS renegotiation is unsupported");
}

TEST(TlsSession, WritesAreCutIntoRecords)
{
    struct TCase {
        TWirrelTlsVersion V;
        uint16_t Suite;
        std::vector<size_t> Sizes;
    };
    // A record holds at most 16384 bytes of plaintext, so 40000 becomes 16384 + 16384 + 7232. TLS
    // 1.0 CBC takes its IV from the previous record, so one byte goes ahead alone to make the IV
    // of the rest unpredictable, leaving 16384 + 16384 + 7231.
    const TCase Cases[] = {
        {tvTls12, 0xC02F, {16384, 16384, 7232}},
        {tvTls10, 0x002F, {1, 16384, 16384, 7231}},
    };
    const std::vector<uint8_t> Data(40000, 'x');
    for (const TCase& Case : Cases) {
        TEstablished C(Case.V, Case.Suite);
        EXPECT_EQ(C.WriteApplicationData(Data.data(), 40000, 0, 40000), 40000);
        std::vector<size_t> Sizes;
        for (const auto& R : C.ToServer()) Sizes.push_back(R.second.size());
        EXPECT_EQ(Sizes, Case.Sizes);
    }
}

TEST(TlsSession, CloseNotifyBothWays)
{
    TEstablished C(tvTls13, 0x1301);
    C.FromServer(23, {'z'});
    // Alert {1, 0} is close_notify. The engine answers with its own and closes at once, which is
    // why the later Close must add no output.
    ASSERT_EQ(C.FromServer(21, {1, 0}), irProgress);
    EXPECT_EQ(C.State(), tcsClosed);
    EXPECT_TRUE(C.PeerClosed());
    auto Sent = C.ToServer();
    ASSERT_EQ(Sent.size(), 1u);
    EXPECT_EQ(Sent[0], (std::pair<uint8_t, TBytes>{21, {1, 0}}));
    C.Close();
    EXPECT_EQ(C.PendingOutputCount(), 0);
    EXPECT_EQ(C.ApplicationDataCount(), 1) << "data read before the close stays readable";
    const uint8_t B[1] = {1};
    try {
        C.WriteApplicationData(B, 1, 0, 1);
        ADD_FAILURE();
    } catch (const EWirrelTlsError& E) {
        EXPECT_EQ(E.Message(), "TLS application-data writes are closed");
    }
    // A record after the peer's close_notify is not dropped silently but turns the engine to
    // irFailed.
    EXPECT_EQ(C.FromServer(23, {'y'}), irFailed);
    EXPECT_EQ(C.FailureMessage(), "Application data before TLS handshake");
}

} // namespace
