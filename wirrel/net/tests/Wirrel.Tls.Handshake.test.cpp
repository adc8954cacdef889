// The handshake steps after the ServerHello, fed scripted server messages: the engine is placed at
// the step under test as the earlier steps would have left it, and its records are read without
// protection where that shows the parser, or with the keys the test installs where it shows the
// key schedule. Every reject names its text and alert; a failed engine stays failed.
#include "Wirrel.Tls.h"

#include "Wirrel.Tls.Messages.h"

#include "Testkit.TlsClientAtStep.h"

#include "Rtl.Clock.h"

#include <gtest/gtest.h>

#include <functional>

using namespace wirrel;

namespace {

// Joins the parts in the order given. The other builders nest through it, so a whole message is
// written inside out: the innermost body first, then the length in front of it.
TBytes Cat(std::initializer_list<TBytes> Parts)
{
    TBytes R;
    for (const TBytes& P : Parts) R.insert(R.end(), P.begin(), P.end());
    return R;
}
TBytes U16(uint16_t V)
{
    // High byte first, as TLS sends its integers: 0x0804 becomes 08 04.
    return {uint8_t(V >> 8), uint8_t(V)};
}
// Puts a one-byte length before B. The size is cut to its low eight bits, so B must stay within
// 255 bytes; the longest used here is the 133-byte point.
TBytes V8(const TBytes& B)
{
    return Cat({{uint8_t(B.size())}, B});
}
// As V8 with a two-byte length, so B may have at most 65535 bytes. An empty B gives 00 00, which
// stands for an empty list or extension block.
TBytes V16(const TBytes& B)
{
    return Cat({U16(uint16_t(B.size())), B});
}
// The three-byte length that certificates and certificate lists carry. It reaches 16777215, which
// leaves room for the chain of just over 4 MiB that the 1.3 rejects send.
TBytes V24(const TBytes& B)
{
    return Cat({{uint8_t(B.size() >> 16), uint8_t(B.size() >> 8), uint8_t(B.size())}, B});
}
// The message header takes four bytes, the type and a 24-bit length, so Hs(20, ...) with a 12-byte
// body is 16 bytes long. Tests below count on that sum.
TBytes Hs(uint8_t Type, const TBytes& Body)
{
    return BuildHandshakeMessage(Type, Body);
}
// An extension as type, 16-bit length and body: Ext(0, {1}) is 00 00 00 01 01. The caller still
// wraps the extensions in V16 for the length of the whole block.
TBytes Ext(uint16_t Type, const TBytes& Body)
{
    return Cat({U16(Type), V16(Body)});
}

// An engine at step At of a handshake of suite Code, its ClientHello already read.
class TAtStep : public test::TTlsClientAtStep {
public:
    TAtStep(TWirrelTlsVersion V, uint16_t Code, TWirrelTlsHandshakeStep At)
        : TTlsClientAtStep("example.org", V, Code, At)
    {
        // Takes the ClientHello out of the pending output. Left there, it would come ahead of the
        // alert in the next Drain and the seven-byte comparison in ExpectRejects would fail.
        Drain();
    }
    using TWirrelTlsClient::CertificateRequested;
    using TWirrelTlsClient::ClientApplicationSecret;
    using TWirrelTlsClient::ClientHandshakeSecret;
    using TWirrelTlsClient::DhGenerator;
    using TWirrelTlsClient::DhPrime;
    using TWirrelTlsClient::PeerCertificates;
    using TWirrelTlsClient::ServerHandshakeSecret;
    using TWirrelTlsClient::ServerKeyShare;
    using TWirrelTlsClient::SuiteInfo;
    using TWirrelTlsClient::TrafficProtection;
    using TWirrelTlsClient::Transcript;
    using TWirrelTlsClient::WriteProtection;

    // The messages in as many plaintext records as they need, one record per call.
    TWirrelTlsInputResult Send(const TBytes& Messages)
    {
        // Holds the result of the last record only, and stays irNeedMoreInput when Messages is
        // empty, since then no call is made.
        TWirrelTlsInputResult Result = irNeedMoreInput;
        // 16384 bytes is the most plaintext a TLS record may carry. The oversized chain makes a
        // message of 4194323 bytes and so needs 257 records, the last with 19 bytes. The loop ends
        // at the first irFailed, so the engine may refuse before it has seen everything.
        for (size_t At = 0; At < Messages.size() && Result != irFailed; At += 16384) {
            const TBytes Piece(Messages.begin() + At, Messages.begin() + std::min(Messages.size(), At + 16384));
            // TLS 1.3 keeps 0x0303 in its record header whatever was negotiated; the older
            // versions put their own number there.
            const TBytes R = BuildPlaintextRecord(22, Version == tvTls13 ? 0x0303 : TlsWireVersion(Version), Piece);
            Result = ProcessInput(R, 0, int32_t(R.size()));
        }
        return Result;
    }
    // Returns the raw records, still protected if the engine protected them, and empty when
    // nothing is pending. The count is asked first because it sizes the buffer.
    TBytes Drain()
    {
        TBytes Out(static_cast<size_t>(PendingOutputCount()));
        ReadOutput(Out.data(), int32_t(Out.size()), 0, int32_t(Out.size()));
        return Out;
    }
};

// One scripted refusal. Alert is checked twice, as the engine's own FailureAlert and as the last
// byte of the record it sends.
struct TReject {
    const char* Why;
    TWirrelTlsHandshakeStep At;
    TBytes Messages;
    const char* Failure;
    uint8_t Alert;
};

void ExpectRejects(TWirrelTlsVersion V, uint16_t Suite, const std::vector<TReject>& Cases)
{
    for (const TReject& C : Cases) {
        SCOPED_TRACE(C.Why);
        // A new engine for each case, because a failed one would refuse the next case whatever it
        // contained.
        TAtStep E(V, Suite, C.At);
        EXPECT_EQ(E.Send(C.Messages), irFailed);
        EXPECT_EQ(E.FailureMessage(), C.Failure);
        EXPECT_EQ(E.FailureAlert(), C.Alert);
        // Content type 21, version 3.3, length 2, level 2 for fatal, then the description. With
        // alert 50 the record is 21 3 3 0 2 2 50.
        EXPECT_EQ(E.Drain(), (TBytes{21, 3, 3, 0, 2, 2, C.Alert})) << "one fatal alert, in plaintext";
        // Once failed, further input must give irFailed again without a second alert; the drain
        // above has already taken the first.
        EXPECT_EQ(E.Send(Hs(20, {})), irFailed);
        EXPECT_TRUE(E.Drain().empty()) << "a failed engine stays silent";
    }
}

// Builds the TLS 1.3 form, in which each certificate is followed by its own extension block, here
// empty. Without certificates the body is four zero bytes, one for the context length and three
// for the list length.
TBytes Certificate13(const std::vector<TBytes>& Certs, const TBytes& Context = {})
{
    TBytes List;
    for (const TBytes& C : Certs) List = Cat({List, V24(C), V16({})});
    return Hs(11, Cat({V8(Context), V24(List)}));
}

TEST(TlsHandshake13, Rejects)
{
    // Well formed in scheme and length, so the case that uses it gets past the parser and fails in
    // the verification, with 51 rather than 50.
    const TBytes Sig = Cat({U16(0x0804), V16(TBytes(256, 1))});
    // One more than the engine takes. The table also sends 64, which must get as far as the
    // certificate parser and fail there with another text.
    std::vector<TBytes> Many(65, TBytes{0x30, 0});
    // 4194303 + 2 = 4194305 bytes, one over 4 MiB. Neither certificate is over the limit alone, so
    // it is the sum over the chain that is tested.
    std::vector<TBytes> Big{TBytes(4194304 - 1, 0x30), TBytes(2, 0x30)};
    // Suite 0x1301 hashes with SHA-256, so a Finished has 32 bytes: 31 fail on size with 50, 32
    // zeros fail on content with 51. The step matters as much as the message:
    // hsCertificateOrRequest takes a CertificateRequest, while at hsCertificate the same message
    // is out of order and gives alert 10.
    ExpectRejects(
        tvTls13, 0x1301,
        {
            {"ALPN was never offered", hsEncryptedExtensions, Hs(8, V16(Ext(16, V16(V8({'h', '2'}))))),
             "Unsolicited encrypted extension", 110},
            {"a server_name answer with a body", hsEncryptedExtensions, Hs(8, V16(Ext(0, {1}))),
             "Invalid server-name response", 110},
            {"odd supported_groups", hsEncryptedExtensions, Hs(8, V16(Ext(10, V16({0, 29, 0})))),
             "Malformed supported-groups response", 50},
            {"a repeated extension", hsEncryptedExtensions,
             Hs(8, V16(Cat({Ext(10, V16(U16(29))), Ext(10, V16(U16(29)))}))), "Duplicate TLS extension", 47},
            {"trailing bytes", hsEncryptedExtensions, Hs(8, Cat({V16({}), {0}})), "Trailing data in TLS message", 50},
            {"a Certificate in place of EncryptedExtensions", hsEncryptedExtensions, Certificate13({}),
             "Expected TLS EncryptedExtensions", 10},
            {"a request context", hsCertificateOrRequest, Hs(13, Cat({V8({1}), V16(Ext(13, V16(U16(0x0804))))})),
             "Invalid handshake certificate context", 47},
            {"a request without signature algorithms", hsCertificateOrRequest,
             Hs(13, Cat({V8({}), V16(Ext(50, V16(U16(0x0804))))})), "CertificateRequest has no signature algorithms",
             109},
            {"a request with an empty algorithm list", hsCertificateOrRequest,
             Hs(13, Cat({V8({}), V16(Ext(13, V16({})))})), "Malformed certificate-request signature algorithms", 50},
            {"a second CertificateRequest", hsCertificate, Hs(13, Cat({V8({}), V16(Ext(13, V16(U16(0x0804))))})),
             "Expected TLS Certificate", 10},
            {"a certificate context", hsCertificateOrRequest, Certificate13({{0x30, 0}}, {7}),
             "Invalid server certificate context", 47},
            {"no certificate", hsCertificateOrRequest, Certificate13({}), "Server sent no certificate", 42},
            {"an empty certificate", hsCertificateOrRequest, Certificate13({{}}), "Empty server certificate", 42},
            {"65 certificates", hsCertificateOrRequest, Certificate13(Many), "Too many server certificates", 42},
            {"4 MiB and a byte", hsCertificateOrRequest, Certificate13(Big), "Server certificate chain is too large",
             42},
            {"64 certificates reach the validation", hsCertificateOrRequest,
             Certificate13(std::vector<TBytes>(64, TBytes{0x30, 0})),
             "Invalid server certificate: malformed certificate", 42},
            {"a certificate length one past its data", hsCertificateOrRequest, Certificate13({{0x30, 2, 0x30}}),
             "Invalid server certificate: malformed certificate", 42},
            {"an empty signature", hsCertificateVerify, Hs(15, Cat({U16(0x0804), V16({})})),
             "Empty TLS CertificateVerify signature", 50},
            {"a signature that does not verify", hsCertificateVerify, Hs(15, Sig), "TLS CertificateVerify failed", 51},
            {"rsa_pkcs1_sha256 under TLS 1.3", hsCertificateVerify, Hs(15, Cat({U16(0x0401), V16(TBytes(256, 1))})),
             "TLS CertificateVerify failed", 51},
            {"a Finished of the wrong size", hsFinished, Hs(20, TBytes(31, 0)), "Invalid TLS Finished size", 50},
            {"a Finished that does not verify", hsFinished, Hs(20, TBytes(32, 0)), "TLS Finished verification failed",
             51},
            {"a message before the server's Finished", hsFinished, Hs(4, {}), "Expected TLS Finished", 10},
        });
}

// Suite 0x1302 uses SHA-384, hence whSHA384 throughout and secrets of 48 bytes.
TEST(TlsHandshake13, FinishedInstallsTheApplicationKeys)
{
    for (const bool Requested : {false, true}) {
        SCOPED_TRACE(Requested ? "after a CertificateRequest" : "without a CertificateRequest");
        TAtStep E(tvTls13, 0x1302, hsFinished);
        E.CertificateRequested = Requested;
        // The client's answer to the Finished must go out under its handshake keys, which an
        // engine put straight at this step is given here by hand.
        E.WriteProtection = E.TrafficProtection(E.ClientHandshakeSecret);
        // The reading side of the same keys, as a server would hold it. It has to be made now,
        // because the engine empties ClientHandshakeSecret when the handshake completes, and it is
        // a second object so that it counts its records from zero by itself.
        auto ServerRead = E.TrafficProtection(E.ClientHandshakeSecret);
        // Computed before Send: the server's verify data covers the transcript up to its own
        // Finished, and the engine changes and then clears the transcript when that message
        // arrives.
        const TBytes Verify = FinishedVerifyData(whSHA384, E.ServerHandshakeSecret, E.Transcript.Hash(whSHA384));
        // Data after the Finished in the same flight is refused; alone it is accepted.
        TAtStep Early(tvTls13, 0x1302, hsFinished);
        // The verify data is right, so only the message behind it can cause the refusal. The keys
        // change at the Finished, and bytes after it in the same record would still belong to the
        // old ones.
        EXPECT_EQ(Early.Send(Cat({Hs(20, FinishedVerifyData(whSHA384, Early.ServerHandshakeSecret,
                                                            Early.Transcript.Hash(whSHA384))),
                                  Hs(4, {})})),
                  irFailed);
        EXPECT_EQ(Early.FailureMessage(), "Handshake data follows TLS Finished");

        ASSERT_EQ(E.Send(Hs(20, Verify)), irProgress) << E.FailureMessage();
        EXPECT_EQ(E.State(), tcsEstablished);
        EXPECT_TRUE(E.HandshakeComplete());
        EXPECT_EQ(E.Transcript.Length(), 0) << "cleared: no resumption";
        EXPECT_TRUE(E.ClientHandshakeSecret.empty());
        EXPECT_EQ(E.ClientApplicationSecret.size(), 48u);
        // The client's flight under its handshake keys: an empty Certificate when asked, then Finished.
        const TBytes Out = E.Drain();
        TWirrelTlsReader R(Out);
        std::vector<uint8_t> Types;
        while (R.Remaining() > 0) {
            // Type and version are read into locals first, since the order in which function
            // arguments are evaluated is not fixed and the reader must advance field by field.
            const uint8_t Outer = R.ReadUInt8();
            const uint16_t Version = R.ReadUInt16();
            uint8_t Inner = 0;
            // Records have to be opened in the order they were sent, as the nonce follows the
            // record count. Inner receives the real content type, which TLS 1.3 hides inside the
            // protection.
            const TBytes Plain = ServerRead->Unprotect(Outer, Version, R.ReadVector16(), Inner);
            EXPECT_EQ(Inner, 22);
            Types.push_back(Plain[0]);
            // Header 11 0 0 4, then an empty context and an empty list.
            if (Plain[0] == 11) { EXPECT_EQ(Plain, (TBytes{11, 0, 0, 4, 0, 0, 0, 0})); }
        }
        EXPECT_EQ(Types, Requested ? (std::vector<uint8_t>{11, 20}) : (std::vector<uint8_t>{20}));
        const uint8_t Data[2] = {'o', 'k'};
        EXPECT_EQ(E.WriteApplicationData(Data, 2, 0, 2), 2);
        auto AppRead = E.TrafficProtection(E.ClientApplicationSecret);
        // The client's flight was drained above, so this holds the application record alone; its
        // first five bytes are the header, skipped below.
        const TBytes Record = E.Drain();
        uint8_t Inner = 0;
        EXPECT_EQ(AppRead->Unprotect(23, 0x0303, TBytes(Record.begin() + 5, Record.end()), Inner), (TBytes{'o', 'k'}))
            << "application data goes out under the application keys";
    }
}

// Curve type 3 means a named group; the point follows with a one-byte length.
TBytes EcdheParams(uint8_t CurveType, uint16_t Group, const TBytes& Point)
{
    return Cat({{CurveType}, U16(Group), V8(Point)});
}
TBytes DheParams(const TBytes& P, const TBytes& G, const TBytes& Ys)
{
    return Cat({V16(P), V16(G), V16(Ys)});
}
// TLS 1.2 names the signature scheme before the signature; with Tls12 false those two bytes are
// left out. The default signature does not verify, so parameters that pass their checks show up as
// a signature failure with alert 51.
TBytes Ske(const TBytes& Params, bool Tls12 = true, const TBytes& Signature = TBytes(256, 9))
{
    return Hs(12, Cat({Params, Tls12 ? U16(0x0804) : TBytes{}, V16(Signature)}));
}

TEST(TlsHandshake12, Rejects)
{
    // Not truly a prime: the engine is only shown a modulus of accepted size and parity, as the
    // last DHE case proves by reaching the signature.
    const TBytes Prime(128, 0xFF); // odd, 1024 bits
    TBytes PMinus1 = Prime;
    PMinus1.back() = 0xFE;
    TBytes Even = Prime;
    // The same bytes as PMinus1 in another role: there a value just below the modulus, here the
    // modulus itself.
    Even.back() = 0xFE;
    const TBytes Good = EcdheParams(3, 29, TBytes(32, 9));
    // Each share is wrong in one way only. The 133 bytes for group 25 are the proper length for
    // that curve, so the group itself is refused. The compressed P-384 point has 1 + 96 = 97
    // bytes, the length of an uncompressed one, so only its leading 2 instead of 4 gives it away.
    ExpectRejects(
        tvTls12, 0xC02F,
        {
            {"explicit curve parameters", hsServerKeyExchange, Ske(EcdheParams(1, 29, TBytes(32, 9))),
             "Unsupported TLS ECDHE curve type", 47},
            {"an unoffered group", hsServerKeyExchange, Ske(EcdheParams(3, 25, TBytes(133, 4))),
             "Unsupported TLS ECDHE group", 47},
            {"a P-256 point of 64 bytes", hsServerKeyExchange, Ske(EcdheParams(3, 23, TBytes(64, 4))),
             "Invalid P-256 server key share", 47},
            {"a compressed P-384 point", hsServerKeyExchange, Ske(EcdheParams(3, 24, Cat({{2}, TBytes(96, 1)}))),
             "Invalid P-384 server key share", 47},
            {"an x25519 share of 31 bytes", hsServerKeyExchange, Ske(EcdheParams(3, 29, TBytes(31, 9))),
             "Invalid X25519 server key share", 47},
            {"an empty signature", hsServerKeyExchange, Ske(Good, true, {}), "Empty ServerKeyExchange signature", 50},
            {"a signature that does not verify", hsServerKeyExchange, Ske(Good),
             "TLS ServerKeyExchange signature failed", 51},
            {"ServerHelloDone before the key exchange", hsServerKeyExchange, Hs(14, {}),
             "Expected TLS ServerKeyExchange", 10},
            {"a second CertificateRequest", hsServerHelloDone,
             Cat({Hs(13, Cat({V8({1}), V16(U16(0x0401)), V16({})})),
                  Hs(13, Cat({V8({1}), V16(U16(0x0401)), V16({})}))}),
             "Duplicate TLS CertificateRequest", 10},
            {"no certificate types", hsServerHelloDone, Hs(13, Cat({V8({}), V16(U16(0x0401)), V16({})})),
             "Empty TLS certificate-type list", 50},
            {"an odd algorithm list", hsServerHelloDone, Hs(13, Cat({V8({1}), V16({4}), V16({})})),
             "Malformed TLS signature-algorithm list", 50},
            {"a cut authority name", hsServerHelloDone, Hs(13, Cat({V8({1}), V16(U16(0x0401)), V16({0, 5, 1})})),
             "Truncated TLS message", 50},
            {"data after ServerHelloDone", hsServerHelloDone, Cat({Hs(14, {}), Hs(20, TBytes(12, 0))}),
             "Handshake data follows TLS ServerHelloDone", 10},
            {"a ServerHelloDone with a body", hsServerHelloDone, Hs(14, {0}), "Trailing data in TLS message", 50},
        });
    // The modulus is checked first, then the generator, then the share. The values 1 and p - 1 are
    // refused because their powers never leave 1 and p - 1, which would make the shared secret
    // guessable.
    ExpectRejects(
        tvTls12, 0x009E,
        {
            {"a 127-byte prime", hsServerKeyExchange, Ske(DheParams(TBytes(127, 0xFF), {2}, {2})),
             "Unsupported TLS DHE modulus", 47},
            {"a 1025-byte prime", hsServerKeyExchange, Ske(DheParams(TBytes(1025, 0xFF), {2}, {2})),
             "Unsupported TLS DHE modulus", 47},
            {"an even prime", hsServerKeyExchange, Ske(DheParams(Even, {2}, {2})), "Unsupported TLS DHE modulus", 47},
            {"g = 1", hsServerKeyExchange, Ske(DheParams(Prime, {1}, {2})), "Invalid TLS DHE generator", 47},
            {"g = p - 1", hsServerKeyExchange, Ske(DheParams(Prime, PMinus1, {2})), "Invalid TLS DHE generator", 47},
            {"Ys = p - 1", hsServerKeyExchange, Ske(DheParams(Prime, {2}, PMinus1)), "Invalid TLS DHE server share",
             47},
            {"g = 2 and a leading zero pass the checks", hsServerKeyExchange,
             Ske(DheParams(Cat({{0}, Prime}), {0, 2}, {2})), "TLS ServerKeyExchange signature failed", 51},
        });
    // With RSA key transport the server has no key exchange to send, so even well-formed
    // parameters are refused for their place in the order.
    ExpectRejects(tvTls12, 0x009C,
                  {
                      {"a ServerKeyExchange for RSA key transport", hsServerHelloDone, Ske(Good),
                       "Expected TLS ServerHelloDone", 10},
                  });
}

TEST(TlsHandshake12, ClientFlightAndServerFinished)
{
    TAtStep E(tvTls12, 0x009C, hsServerHelloDone);
    // Both messages share one record; the engine must take the request, go on to ServerHelloDone
    // and only then write its flight.
    ASSERT_EQ(E.Send(Cat({Hs(13, Cat({V8({1}), V16(U16(0x0401)), V16({})})), Hs(14, {})})), irProgress)
        << E.FailureMessage();
    EXPECT_TRUE(E.CertificateRequested);
    // Certificate (empty), ClientKeyExchange, ChangeCipherSpec in plaintext, then the protected Finished.
    const TBytes Out = E.Drain();
    TWirrelTlsReader R(Out);
    std::vector<std::pair<uint8_t, size_t>> Records;
    TBytes First;
    while (R.Remaining() > 0) {
        const uint8_t Type = R.ReadUInt8();
        EXPECT_EQ(R.ReadUInt16(), 0x0303);
        const TBytes Body = R.ReadVector16();
        // Keeps the body of the first record, the only one whose bytes are compared in full.
        if (Records.empty()) First = Body;
        Records.emplace_back(Type, Body.size());
    }
    // An assertion, since the lines below index all four records.
    ASSERT_EQ(Records.size(), 4u);
    // Seven bytes where TLS 1.3 has eight: the older Certificate has no context, only the
    // three-byte list length.
    EXPECT_EQ(First, (TBytes{11, 0, 0, 3, 0, 0, 0}));
    // Four bytes of message header, two of length and the RSA block: 262 in all.
    EXPECT_EQ(Records[1], (std::pair<uint8_t, size_t>{22, 4 + 2 + 256})) << "a 256-byte encrypted premaster";
    EXPECT_EQ(Records[2], (std::pair<uint8_t, size_t>{20, 1}));
    EXPECT_EQ(Records[3].first, 22);
    EXPECT_EQ(E.Step(), hsChangeCipherSpec);

    // The server's ChangeCipherSpec may not carry anything but 01, and Finished must verify.
    TAtStep Bad(tvTls12, 0x009C, hsServerKeyExchange);
    // The record is well formed, five header bytes and a single 1; it is refused because this
    // engine still waits for the ServerKeyExchange.
    EXPECT_EQ(Bad.ProcessInput(BuildPlaintextRecord(20, 0x0303, {1}), 0, 6), irFailed);
    EXPECT_EQ(Bad.FailureMessage(), "Unexpected TLS ChangeCipherSpec");
    ASSERT_EQ(E.ProcessInput(BuildPlaintextRecord(20, 0x0303, {1}), 0, 6), irProgress) << E.FailureMessage();
    EXPECT_EQ(E.Step(), hsLegacyFinished);
    // A plaintext Finished gives a record body of 16 bytes. Read as TLS 1.2 GCM it would need at
    // least 8 for the explicit nonce and 16 for the tag, so it is refused as truncated before any
    // decryption.
    EXPECT_EQ(E.ProcessInput(BuildPlaintextRecord(22, 0x0303, Hs(20, TBytes(12, 0))), 0, 5 + 16), irFailed)
        << "the server's records are protected from its ChangeCipherSpec on";
    EXPECT_EQ(E.FailureMessage(), "Truncated TLS 1.2 GCM record");
}

TEST(TlsHandshake12, DheKeyComputationKeepsTheDeadline)
{
    platform::TFakeClock Clock;
    // Declared after Clock, so the override is gone before the clock it points to.
    platform::TClockOverride UseClock{Clock};
    // No deadline, one tick ahead, and the present tick.
    for (const uint64_t Deadline : {uint64_t(0), Clock.TickCount64() + 1, Clock.TickCount64()}) {
        SCOPED_TRACE(Deadline);
        TAtStep E(tvTls12, 0x009E, hsServerHelloDone);
        // What a ServerKeyExchange would have left behind, set directly: a 2048-bit modulus,
        // generator 2 and share 5. ServerHelloDone then starts the key computation at once.
        E.DhPrime.assign(256, 0xFF);
        E.DhGenerator = {2};
        E.ServerKeyShare = {5};
        E.SetDeadline(Deadline);
        // Zero means no limit, and a deadline equal to the current tick has already passed.
        const bool Passed = Deadline != 0 && Deadline <= Clock.TickCount64();
        ASSERT_EQ(E.Send(Hs(14, {})), Passed ? irFailed : irProgress) << E.FailureMessage();
        EXPECT_EQ(E.DeadlinePassed(), Passed);
        if (Passed) { EXPECT_EQ(E.FailureMessage(), "TLS key exchange ran past the time-out"); }
    }
}

} // namespace
