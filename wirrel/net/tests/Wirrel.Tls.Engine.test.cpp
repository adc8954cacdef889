// The TLS client engine fed scripted server bytes: the ClientHello it builds, record framing,
// alerts, the ServerHello checks and the HelloRetryRequest.
#include "Wirrel.Tls.h"

#include "Wirrel.Tls.Messages.h"

#include <gtest/gtest.h>

using namespace wirrel;

namespace {

// Opens the engine's fields to the tests.
class TProbe : public TWirrelTlsClient {
public:
    using TWirrelTlsClient::ClientRandom;
    using TWirrelTlsClient::KeySharePublic;
    using TWirrelTlsClient::SessionId;
    using TWirrelTlsClient::Transcript;
    using TWirrelTlsClient::TWirrelTlsClient;

    // Takes out the pending bytes, so the next call shows what was produced since. Tests drain the
    // ClientHello first to see the reply to their own input alone.
    TBytes Drain()
    {
        TBytes Out(static_cast<size_t>(PendingOutputCount()));
        ReadOutput(Out.data(), static_cast<int32_t>(Out.size()), 0, static_cast<int32_t>(Out.size()));
        return Out;
    }
    // Passes the whole array in one call; bad server bytes show up in the returned result, misuse
    // by the caller as an exception.
    TWirrelTlsInputResult Feed(const TBytes& Bytes)
    {
        return ProcessInput(Bytes, 0, static_cast<int32_t>(Bytes.size()));
    }
};

// Type and version are not checked here, which lets the tests frame deliberately wrong records
// such as type 24 or version 0x0300.
TBytes Record(uint8_t Type, uint16_t Version, const TBytes& Body)
{
    return BuildPlaintextRecord(Type, Version, Body);
}

// A ClientHello taken apart. Extensions stay a list, not a map, because their order is part of
// what is tested.
struct THello {
    std::vector<uint16_t> Suites;
    std::vector<std::pair<uint16_t, TBytes>> Extensions; // in order
    uint16_t RecordVersion = 0;
    TBytes Random, SessionId;
};

// Unwraps the record, then the handshake message, then the body, each with its own reader bounded
// by the length of the layer around it. It expects one complete ClientHello in one record.
// Mismatches are recorded without stopping, so the caller still gets a result.
THello ParseHello(const TBytes& Rec)
{
    THello H;
    TWirrelTlsReader R(Rec);
    EXPECT_EQ(R.ReadUInt8(), 22);
    H.RecordVersion = R.ReadUInt16();
    const TBytes Msg = R.ReadVector16();
    TWirrelTlsReader M(Msg);
    EXPECT_EQ(M.ReadUInt8(), 1);
    const TBytes Body = M.ReadVector24();
    TWirrelTlsReader B(Body);
    // The body says TLS 1.2 even when 1.3 is offered; the real offer is in extension 43.
    EXPECT_EQ(B.ReadUInt16(), 0x0303);
    H.Random = B.ReadBytes(32);
    H.SessionId = B.ReadVector8();
    const TBytes Suites = B.ReadVector16();
    // Two bytes form one suite, high byte first: 13 01 becomes 0x1301.
    for (size_t i = 0; i < Suites.size(); i += 2)
        H.Suites.push_back(static_cast<uint16_t>(Suites[i] << 8 | Suites[i + 1]));
    // One compression method, null.
    EXPECT_EQ(B.ReadVector8(), TBytes{0});
    const TBytes Ext = B.ReadVector16();
    B.ExpectEnd();
    TWirrelTlsReader E(Ext);
    while (E.Remaining() > 0) {
        const uint16_t T = E.ReadUInt16();
        H.Extensions.emplace_back(T, E.ReadVector16());
    }
    return H;
}

std::vector<uint16_t> Types(const THello& H)
{
    std::vector<uint16_t> T;
    for (const auto& E : H.Extensions) T.push_back(E.first);
    return T;
}

TEST(TlsEngine, ClientHelloLayout)
{
    TProbe C("example.org");
    C.StartHandshake();
    const THello H = ParseHello(C.Drain());
    // The first hello goes out in a record marked TLS 1.0, which old servers accept.
    EXPECT_EQ(H.RecordVersion, 0x0301);
    ASSERT_EQ(H.Suites.size(), 34u);
    EXPECT_EQ(H.Suites.front(), 0x1301);
    // 0x00FF is not a cipher but the signal for secure renegotiation, so it stands last, after the
    // real suites.
    EXPECT_EQ(H.Suites.back(), 0x00FF);
    EXPECT_EQ(Types(H), (std::vector<uint16_t>{0, 10, 11, 13, 23, 0xFF01, 43, 51}));
    // The list length 14 covers one name-type byte, two length bytes and the 11 characters of the
    // name.
    EXPECT_EQ(H.Extensions[0].second, (TBytes{0, 14, 0, 0, 11, 'e', 'x', 'a', 'm', 'p', 'l', 'e', '.', 'o', 'r', 'g'}));
    // Two bytes of list length, four for group and key length, then the 32-byte key.
    EXPECT_EQ(H.Extensions.back().second.size(), 2u + 4 + 32) << "one x25519 share";
    EXPECT_EQ(C.State(), tcsHandshaking);
    try {
        C.StartHandshake();
        ADD_FAILURE();
    } catch (const EWirrelTlsError& E) {
        EXPECT_EQ(E.Message(), "TLS handshake has already been started");
    }
}

TEST(TlsEngine, ServerNameRules)
{
    struct TCase {
        const char* Name;
        bool Sent;
    };
    const TCase Cases[] = {{"192.168.1.10", false}, {"::1", false}, {"", false}, {"256.1.1.1", true}, {"1.2.3", true}};
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TProbe C(Case.Name);
        C.StartHandshake();
        // The server name is extension 0 and comes first when sent, so the first type tells
        // whether it is there.
        EXPECT_EQ(Types(ParseHello(C.Drain()))[0] == 0, Case.Sent);
    }
    // 254 characters is one more than a DNS name may have; the second name holds a two-byte UTF-8
    // letter.
    for (const std::string& Bad : {std::string(254, 'a'), std::string("h\xC3\xA9.org")}) {
        TProbe C(Bad);
        try {
            C.StartHandshake();
            ADD_FAILURE();
        } catch (const EWirrelTlsError& E) {
            EXPECT_EQ(E.Message(), Bad.size() == 254 ? "TLS server name has an invalid length"
                                                     : "TLS server name must be an ASCII DNS name");
        }
        EXPECT_EQ(C.State(), tcsFailed);
        // The name is refused before a hello is queued, and with no connection begun there is no
        // alert to send either.
        EXPECT_EQ(C.PendingOutputCount(), 0);
    }
}

// Feeds Input to a started engine and returns its failure message ("" when it did not fail).
struct TRecordCase {
    const char* Why;
    TBytes Input;
    const char* Failure;
    // Expected value of FailureAlert, which is also the alert sent to the server unless the server
    // raised it.
    uint8_t Alert;
};

TEST(TlsEngine, RecordFramingRejects)
{
    // 0x4801 is 18433, one over the ciphertext limit of 16384 + 2048. Five header bytes are enough
    // for the refusal, so an oversized body is not waited for.
    TBytes Header18433{22, 3, 3, 0x48, 0x01};
    TBytes Header18432{22, 3, 3, 0x48, 0x00};
    const TRecordCase Cases[] = {
        {"record header over 18432", Header18433, "TLS record is too large", 22},
        {"record version 0x0300", Record(22, 0x0300, {1}), "Unsupported TLS record version", 70},
        {"record version 0x0304", Record(22, 0x0304, {1}), "Unsupported TLS record version", 70},
        {"compatibility CCS of the wrong version", Record(20, 0x0301, {1}), "Invalid TLS ChangeCipherSpec version", 70},
        {"application data first", Record(23, 0x0303, {1}), "Application data before TLS handshake", 10},
        {"unknown content type", Record(24, 0x0303, {1}), "Unknown TLS record content type", 10},
        {"three-byte alert", Record(21, 0x0303, {1, 2, 3}), "Malformed TLS alert", 50},
        {"alert level 3", Record(21, 0x0303, {3, 40}), "Malformed TLS alert level", 50},
        {"a message other than ServerHello", Record(22, 0x0303, BuildHandshakeMessage(11, {})),
         "Expected TLS ServerHello", 10},
        {"warning alert 90", Record(21, 0x0303, {1, 90}), "Peer sent TLS alert 90", 90},
    };
    for (const TRecordCase& Case : Cases) {
        SCOPED_TRACE(Case.Why);
        TProbe C("example.org");
        C.StartHandshake();
        C.Drain();
        EXPECT_EQ(C.Feed(Case.Input), irFailed);
        EXPECT_EQ(C.FailureMessage(), Case.Failure);
        EXPECT_EQ(C.FailureAlert(), Case.Alert);
        EXPECT_EQ(C.State(), tcsFailed);
        const TBytes Out = C.Drain();
        // 90 occurs in the one case where the alert came from the peer. In the others the engine
        // answers with a record of type 21, version 3.3 and length 2, holding level 2 (fatal) and
        // the alert.
        if (Case.Alert == 90)
            EXPECT_TRUE(Out.empty()) << "no answer to a peer's alert";
        else
            EXPECT_EQ(Out, (TBytes{21, 3, 3, 0, 2, 2, Case.Alert}));
        // Failure is final: more input fails again and queues no second alert.
        EXPECT_EQ(C.Feed(Record(22, 0x0303, {1})), irFailed);
        EXPECT_TRUE(C.Drain().empty()) << "a failed engine stays silent";
    }
    TProbe C("example.org");
    C.StartHandshake();
    // The largest allowed length passes the header check, and the engine waits for the body.
    EXPECT_EQ(C.Feed(Header18432), irNeedMoreInput);
    TProbe D("example.org");
    D.StartHandshake();
    EXPECT_EQ(D.Feed(Record(20, 0x0303, {1})), irProgress) << "the compatibility CCS is dropped";
    EXPECT_EQ(D.State(), tcsHandshaking);
}

// Calls in the wrong order throw to the caller. They are not protocol failures, so the engine
// stays tcsNew and can still be started.
TEST(TlsEngine, OrderAndRangeErrorsLeaveTheStateAlone)
{
    TProbe C("example.org");
    try {
        C.Feed({1});
        ADD_FAILURE();
    } catch (const EWirrelTlsError& E) {
        EXPECT_EQ(E.Message(), "Start the TLS handshake before input");
    }
    EXPECT_EQ(C.State(), tcsNew);
    uint8_t B[4] = {};
    try {
        C.WriteApplicationData(B, 4, 0, 4);
        ADD_FAILURE();
    } catch (const EWirrelTlsError& E) {
        EXPECT_EQ(E.Message(), "TLS application-data writes are closed");
    }
    try {
        // Index 0 is already out of bounds because no certificate has arrived.
        C.PeerCertificate(0);
        ADD_FAILURE();
    } catch (const EWirrelTlsError& E) {
        EXPECT_EQ(E.Message(), "TLS peer-certificate index is out of bounds");
    }
}

TEST(TlsEngine, CloseNotifyDuringTheHandshakeIsAnswered)
{
    TProbe C("example.org");
    C.StartHandshake();
    C.Drain();
    // Level 1 with description 0 is close_notify. It ends the connection in an orderly way, so the
    // result is progress, not failure.
    EXPECT_EQ(C.Feed(Record(21, 0x0303, {1, 0})), irProgress);
    EXPECT_TRUE(C.PeerClosed());
    EXPECT_TRUE(C.CloseSent());
    EXPECT_EQ(C.State(), tcsClosed);
    EXPECT_EQ(C.Drain(), (TBytes{21, 3, 3, 0, 2, 1, 0}));
    // The answer already counts as this side's close_notify, so closing again must not queue
    // another.
    C.Close();
    EXPECT_EQ(C.PendingOutputCount(), 0);
}

// A ServerHello body as a server would send it.
TBytes ServerHello(uint16_t Legacy, const TBytes& Random, const TBytes& Session, uint16_t Suite,
                   const std::vector<std::pair<uint16_t, TBytes>>& Extensions)
{
    // E collects the extensions apart from the body, because their total length has to be written
    // before them.
    TWirrelTlsWriter W, E;
    W.WriteUInt16(Legacy);
    W.WriteBytes(Random);
    W.WriteVector8(Session);
    W.WriteUInt16(Suite);
    W.WriteUInt8(0);
    for (const auto& X : Extensions) {
        E.WriteUInt16(X.first);
        E.WriteVector16(X.second);
    }
    W.WriteVector16(E.TakeBytes());
    return Record(22, 0x0303, BuildHandshakeMessage(2, W.TakeBytes()));
}

// A HelloRetryRequest has the layout of a ServerHello and is told apart by this fixed random, so
// the same builder serves for both.
const TBytes RetryRandom{0xCF, 0x21, 0xAD, 0x74, 0xE5, 0x9A, 0x61, 0x11, 0xBE, 0x1D, 0x8C,
                         0x02, 0x1E, 0x65, 0xB8, 0x91, 0xC2, 0xA2, 0x11, 0x16, 0x7A, 0xBB,
                         0x8C, 0x5E, 0x07, 0x9E, 0x09, 0xE2, 0xC8, 0xA8, 0x33, 0x9C};

TEST(TlsEngine, ServerHelloRejects)
{
    const TBytes Tls13{0x03, 0x04};
    // Filled with 7 and then marked at the end: the marker takes bytes 24 to 30, and byte 31 is 1
    // for a drop to TLS 1.2 and 0 for a drop to an older version.
    TBytes Sentinel12(32, 7), Sentinel11(32, 7);
    const TBytes Marker{0x44, 0x4F, 0x57, 0x4E, 0x47, 0x52, 0x44};
    std::copy(Marker.begin(), Marker.end(), Sentinel12.begin() + 24);
    Sentinel12[31] = 1;
    std::copy(Marker.begin(), Marker.end(), Sentinel11.begin() + 24);
    Sentinel11[31] = 0;
    struct TCase {
        const char* Why;
        // A function rather than ready bytes, since the session ID to echo is not known until that
        // engine has started its handshake.
        std::function<TBytes(TProbe&)> Make;
        const char* Failure;
    };
    const TCase Cases[] = {
        {"TLS 1.2 downgrade sentinel", [&](TProbe&) { return ServerHello(0x0303, Sentinel12, {}, 0xC02F, {}); },
         "TLS downgrade marker received"},
        {"TLS 1.1 downgrade sentinel", [&](TProbe&) { return ServerHello(0x0303, Sentinel11, {}, 0xC02F, {}); },
         "TLS downgrade marker received"},
        {"TLS 1.3 suite without supported_versions",
         [](TProbe&) { return ServerHello(0x0303, TBytes(32, 1), {}, 0x1301, {}); },
         "Server selected an unoffered cipher"},
        {"supported_versions with legacy 0x0301",
         [&](TProbe& C) {
             // With supported_versions present the legacy field must still be 0x0303.
             return ServerHello(0x0301, TBytes(32, 1), C.SessionId, 0x1301, {{43, Tls13}});
         },
         "Unsupported selected TLS version"},
        {"session id not echoed",
         [&](TProbe& C) {
             TBytes S = C.SessionId;
             S[5] ^= 1;
             // The key share announces 32 bytes and holds none, yet the session ID is what gets
             // reported, so that check comes first.
             return ServerHello(0x0303, TBytes(32, 1), S, 0x1301, {{43, Tls13}, {51, {0, 29, 0, 32}}});
         },
         "TLS 1.3 session ID was not echoed"},
        {"x25519 share of 31 bytes",
         [&](TProbe& C) {
             TBytes Share{0, 29, 0, 31};
             // The inner length agrees with the 31 bytes, which leaves the fixed X25519 size of 32
             // as the broken rule.
             Share.resize(4 + 31, 9);
             return ServerHello(0x0303, TBytes(32, 1), C.SessionId, 0x1301, {{43, Tls13}, {51, Share}});
         },
         "Invalid X25519 server key share"},
        {"all-zero x25519 share",
         [&](TProbe& C) {
             TBytes Share{0, 29, 0, 32};
             // The length is right, but X25519 with an all-zero point gives an all-zero secret
             // that does not depend on the client's key.
             Share.resize(4 + 32, 0);
             return ServerHello(0x0303, TBytes(32, 1), C.SessionId, 0x1301, {{43, Tls13}, {51, Share}});
         },
         "Invalid TLS server key share"},
        {"retry for the group already offered",
         [&](TProbe& C) {
             // Group 29 is x25519, whose share the first hello already carried, so such a retry
             // would change nothing.
             return ServerHello(0x0303, RetryRandom, C.SessionId, 0x1301, {{43, Tls13}, {51, {0, 29}}});
         },
         "Invalid TLS retry key-share group"},
        {"retry for group 30",
         [&](TProbe& C) {
             return ServerHello(0x0303, RetryRandom, C.SessionId, 0x1301, {{43, Tls13}, {51, {0, 30}}});
         },
         "Invalid TLS retry key-share group"},
        {"duplicate extension",
         [&](TProbe& C) {
             // Extension 23 was offered, so the repetition is the one thing wrong here.
             return ServerHello(0x0303, TBytes(32, 1), C.SessionId, 0xC02F, {{23, {}}, {23, {}}});
         },
         "Duplicate TLS extension"},
        {"unsolicited extension",
         [&](TProbe& C) {
             // The ClientHello carries no extension 16, and a server may answer only what was
             // offered.
             return ServerHello(0x0303, TBytes(32, 1), C.SessionId, 0xC02F, {{16, {}}});
         },
         "Unsolicited TLS ServerHello extension"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Why);
        TProbe C("example.org");
        C.StartHandshake();
        C.Drain();
        // Make runs after StartHandshake, when the session ID exists.
        EXPECT_EQ(C.Feed(Case.Make(C)), irFailed);
        EXPECT_EQ(C.FailureMessage(), Case.Failure);
    }
}

TEST(TlsEngine, HelloRetryRequestBuildsASecondHello)
{
    TProbe C("example.org");
    C.StartHandshake();
    const THello First = ParseHello(C.Drain());
    // The cookie body includes its own two-byte length, 3, and must be returned exactly so.
    const TBytes Cookie{0, 3, 'a', 'b', 'c'};
    const TBytes Retry =
        ServerHello(0x0303, RetryRandom, C.SessionId, 0x1301, {{43, {3, 4}}, {44, Cookie}, {51, {0, 23}}});
    // Split into single bytes: the outcome is the same as one block.
    for (const uint8_t B : Retry) ASSERT_NE(C.Feed({B}), irFailed) << C.FailureMessage();
    const THello Second = ParseHello(C.Drain());
    EXPECT_EQ(Second.RecordVersion, 0x0303);
    // Random and session ID must stay the same, because the server treats both hellos as one
    // attempt.
    EXPECT_EQ(Second.Random, First.Random);
    EXPECT_EQ(Second.SessionId, First.SessionId);
    // The cookie, 44, goes between supported_versions and the key share, which stays last.
    EXPECT_EQ(Types(Second), (std::vector<uint16_t>{0, 10, 11, 13, 23, 0xFF01, 43, 44, 51}));
    EXPECT_EQ(Second.Extensions[7].second, Cookie);
    // Group 23 replaces the x25519 share: an uncompressed point has one format byte and two
    // coordinates of 32.
    EXPECT_EQ(Second.Extensions[8].second.size(), 2u + 4 + 65) << "a secp256r1 point";
    // The first hello is no longer in the transcript as such; a synthetic message with its 32-byte
    // hash stands at the start, as TLS 1.3 requires after a retry.
    const TBytes T = C.Transcript.Content();
    EXPECT_EQ(TBytes(T.begin(), T.begin() + 4), (TBytes{0xFE, 0, 0, 32}));
    // A second retry is refused, and so is a ServerHello that falls back to TLS 1.2 after one.
    EXPECT_EQ(C.Feed(ServerHello(0x0303, RetryRandom, C.SessionId, 0x1301, {{43, {3, 4}}, {51, {0, 24}}})), irFailed);
    EXPECT_EQ(C.FailureMessage(), "Second TLS HelloRetryRequest");
    // A fresh engine is needed, since C has failed for good.
    TProbe D("example.org");
    D.StartHandshake();
    D.Drain();
    ASSERT_NE(D.Feed(ServerHello(0x0303, RetryRandom, D.SessionId, 0x1301, {{43, {3, 4}}, {51, {0, 23}}})), irFailed)
        << D.FailureMessage();
    // Without supported_versions this selects TLS 1.2. The retry had already settled on TLS 1.3,
    // so the change is refused with alert 47, illegal parameter.
    EXPECT_EQ(D.Feed(ServerHello(0x0303, TBytes(32, 1), {}, 0xC02F, {})), irFailed);
    EXPECT_EQ(D.FailureMessage(), "TLS retry changed the version");
    EXPECT_EQ(D.FailureAlert(), 47);
}

} // namespace
