// The ServerHello of every version and the rest of the TLS 1.3 handshake (RFC 8446, 4).

#include "Wirrel.Tls.h"

#include "Wirrel.Tls.Messages.h"

#include <algorithm>

namespace wirrel {

namespace {

// RFC 8446, 4.1.3: SHA-256 of "HelloRetryRequest".
const TBytes HelloRetryRandom{0xCF, 0x21, 0xAD, 0x74, 0xE5, 0x9A, 0x61, 0x11, 0xBE, 0x1D, 0x8C,
                              0x02, 0x1E, 0x65, 0xB8, 0x91, 0xC2, 0xA2, 0x11, 0x16, 0x7A, 0xBB,
                              0x8C, 0x5E, 0x07, 0x9E, 0x09, 0xE2, 0xC8, 0xA8, 0x33, 0x9C};

// A retry request has the same layout as a ServerHello, so this fixed random value is what tells
// the two apart.
bool IsHelloRetryRandom(const TBytes& Random)
{
    return Random == HelloRetryRandom;
}

// The types of one extension list: a repeated type and a list of more than 64 are refused.
void NoteExtensionType(std::vector<uint16_t>& Seen, uint16_t Type)
{
    // The size test runs before the push, so the 64th type is still accepted and the 65th throws.
    // The cap also bounds the linear search below.
    if (Seen.size() >= 64) throw EWirrelTlsError("Too many TLS extensions", taDecodeError);
    if (std::find(Seen.begin(), Seen.end(), Type) != Seen.end())
        throw EWirrelTlsError("Duplicate TLS extension", taIllegalParameter);
    Seen.push_back(Type);
}

// RFC 8446, 4.4.3: what the server's CertificateVerify signs.
TBytes CertificateVerifyContent(const TBytes& TranscriptHash)
{
    // The layout is 64 spaces, the 33-character context string, a zero byte and the transcript
    // hash. With SHA-256 that makes 64 + 33 + 1 + 32 = 130 bytes.
    TBytes Content(64, 0x20);
    const std::string Context = "TLS 1.3, server CertificateVerify";
    Content.insert(Content.end(), Context.begin(), Context.end());
    Content.push_back(0);
    Content.insert(Content.end(), TranscriptHash.begin(), TranscriptHash.end());
    return Content;
}

// Accepts a body that is exactly one vector with a 16-bit length, holding at least one two-byte
// item. The bytes 00 02 04 03 pass, while 00 00 (empty) and a list of three bytes both throw.
void CheckNonEmptyEvenVector16(const TBytes& Body, const char* Error)
{
    TWirrelTlsReader R(Body);
    TBytes List;
    // Reader errors are replaced by the caller's text, so a truncated body and an odd list are
    // reported in the same way.
    try {
        List = R.ReadVector16();
        R.ExpectEnd();
    } catch (const EWirrelTlsError&) {
        throw EWirrelTlsError(Error, taDecodeError);
    }
    if (List.empty() || List.size() % 2 != 0) throw EWirrelTlsError(Error, taDecodeError);
}

} // namespace

// Calls Visit in wire order while it is still parsing, so a visitor may already have acted on
// early extensions when a later one throws. An empty block makes no call.
void ForEachExtension(const TBytes& Block, const std::function<void(uint16_t Type, const TBytes& Body)>& Visit)
{
    TWirrelTlsReader R(Block);
    std::vector<uint16_t> Seen;
    while (R.Remaining() > 0) {
        const uint16_t Type = R.ReadUInt16();
        // Noting the type before its body is read means that Visit never sees a type twice.
        NoteExtensionType(Seen, Type);
        Visit(Type, R.ReadVector16());
    }
}

// The empty visitor leaves just the structural checks: framing, repeated types and the limit on
// their number.
void CheckExtensionBlock(const TBytes& Block)
{
    ForEachExtension(Block, [](uint16_t, const TBytes&) {});
}

// Parses the fields shared by all versions, settles the version and cipher suite, then hands over
// to one of three paths: the legacy handshake, a retry request or the final TLS 1.3 ServerHello.
// The two TLS 1.3 handlers add the message to the transcript themselves, because a retry has to
// rewrite the transcript first.
void TWirrelTlsClient::HandleServerHello(const TBytes& Message)
{
    TWirrelTlsReader R = HandshakeBody(Message);
    const uint16_t LegacyVersion = R.ReadUInt16();
    // TLS 1.3 also puts 0x0303 in this field; its real version comes in extension 43 below.
    if (LegacyVersion < 0x0301 || LegacyVersion > 0x0303)
        throw EWirrelTlsError("Invalid TLS ServerHello version", taProtocolVersion);
    const TBytes Random = R.ReadBytes(32);
    const bool IsRetry = IsHelloRetryRandom(Random);
    const TBytes SessionEcho = R.ReadVector8();
    const uint16_t Suite = R.ReadUInt16();
    if (R.ReadUInt8() != 0) throw EWirrelTlsError("TLS compression is unsupported", taIllegalParameter);
    TBytes Extensions;
    // Older servers may leave the extension block out. Extensions then stays empty, no flag is set
    // and the version comes from the legacy field.
    if (R.Remaining() > 0) Extensions = R.ReadVector16();
    R.ExpectEnd();

    // Extensions may come in any order, so the version is not known while they are being read. The
    // flags record what was present, and the rules that depend on the version are applied after
    // the loop.
    bool HasServerName = false, HasPointFormats = false, HasEms = false, HasVersions = false, HasCookie = false,
         HasKeyShare = false, HasRenegotiation = false;
    uint16_t Selected = 0;
    TBytes Cookie, KeyShare;
    ForEachExtension(Extensions, [&](uint16_t Type, const TBytes& Body) {
        TWirrelTlsReader B(Body);
        switch (Type) {
        case 0:
            if (!Body.empty()) throw EWirrelTlsError("Malformed server-name response", taDecodeError);
            HasServerName = true;
            break;
        case 11: {
            const TBytes Formats = B.ReadVector8();
            B.ExpectEnd();
            bool Uncompressed = false;
            // One entry of 0 (uncompressed) is enough; other formats beside it are tolerated.
            for (const uint8_t F : Formats) Uncompressed = Uncompressed || F == 0;
            if (!Uncompressed) throw EWirrelTlsError("Unsupported EC point format", taIllegalParameter);
            HasPointFormats = true;
            break;
        }
        case 23:
            if (!Body.empty()) throw EWirrelTlsError("Malformed extended-master-secret extension", taDecodeError);
            HasEms = true;
            break;
        case 43:
            Selected = B.ReadUInt16();
            B.ExpectEnd();
            HasVersions = true;
            break;
        case 44:
            Cookie = B.ReadVector16();
            B.ExpectEnd();
            if (Cookie.empty()) throw EWirrelTlsError("Empty TLS retry cookie", taIllegalParameter);
            HasCookie = true;
            break;
        case 51:
            // The body is kept raw because its layout differs between a retry and a final
            // ServerHello; it is parsed at the end of this method.
            KeyShare = Body;
            HasKeyShare = true;
            break;
        case 0xFF01: {
            const TBytes Renegotiated = B.ReadVector8();
            B.ExpectEnd();
            if (!Renegotiated.empty()) throw EWirrelTlsError("TLS renegotiation is unsupported", taHandshakeFailure);
            HasRenegotiation = true;
            break;
        }
        default:
            throw EWirrelTlsError("Unsolicited TLS ServerHello extension", taUnsupportedExtension);
        }
    });

    if (HasVersions) {
        // Extension 43 can select TLS 1.3 and nothing else. A server that wants an older version
        // has to omit it.
        if (Selected != 0x0304 || LegacyVersion != 0x0303)
            throw EWirrelTlsError("Unsupported selected TLS version", taProtocolVersion);
        Version = tvTls13;
    } else {
        if (IsRetry) throw EWirrelTlsError("HelloRetryRequest has no TLS version", taMissingExtension);
        // RFC 8446, 4.1.4: the ServerHello after a retry keeps the retry's version.
        if (RetryReceived) throw EWirrelTlsError("TLS retry changed the version", taIllegalParameter);
        // The range check above leaves 0x0301 as the one value that can reach the last case.
        Version = LegacyVersion == 0x0303 ? tvTls12 : LegacyVersion == 0x0302 ? tvTls11 : tvTls10;
    }
    // Version must be set first, since the lookup depends on it. The SuiteInfo used here supplies
    // the hash, key length and IV length for the later key derivation.
    if (!LookupCipherSuite(Suite, Version, SuiteInfo))
        throw EWirrelTlsError("Server selected an unoffered cipher", taIllegalParameter);

    if (Version != tvTls13) {
        FinishLegacyServerHello(Message, SessionEcho, HasKeyShare || HasCookie, HasServerName, HasEms, Random);
        return;
    }
    // TLS 1.3 has no session IDs of its own, but the server must return the one from the
    // ClientHello unchanged.
    if (!ConstantTimeEqual(SessionEcho, SessionId))
        throw EWirrelTlsError("TLS 1.3 session ID was not echoed", taIllegalParameter);
    if (!HasKeyShare) throw EWirrelTlsError("TLS ServerHello has no key share", taMissingExtension);
    // These extensions are legal in older ServerHellos, so the loop accepts them; they can be
    // refused only now that the version is known.
    if (HasEms || HasRenegotiation || HasServerName || HasPointFormats)
        throw EWirrelTlsError("Invalid TLS 1.3 ServerHello extension", taUnsupportedExtension);
    TWirrelTlsReader K(KeyShare);
    const uint16_t Group = K.ReadUInt16();
    TBytes KeyExchange;
    // A retry carries the two-byte group alone, while a final ServerHello adds the server's public
    // key as a vector. ExpectEnd then rejects a retry that has a key attached.
    if (!IsRetry) KeyExchange = K.ReadVector16();
    K.ExpectEnd();
    if (IsRetry)
        HandleHelloRetryRequest(Message, Suite, Group, Cookie);
    else
        HandleServerHello13(Message, Suite, Group, KeyExchange, Random, HasCookie);
}

// Restarts the exchange with the group the server asked for: it rewrites the transcript, makes a
// new key share, sends a second ClientHello and waits for another ServerHello.
void TWirrelTlsClient::HandleHelloRetryRequest(const TBytes& Message, uint16_t Suite, uint16_t Group,
                                               const TBytes& Cookie)
{
    // The server has to wait for the second ClientHello, so bytes already queued behind the retry
    // cannot be a valid reply to it.
    if (HandshakeInput.Count() > 0)
        throw EWirrelTlsError("Handshake data follows TLS HelloRetryRequest", taUnexpectedMessage);
    if (RetryReceived) throw EWirrelTlsError("Second TLS HelloRetryRequest", taUnexpectedMessage);
    if (RetrySuite != 0 && RetrySuite != Suite)
        throw EWirrelTlsError("TLS retry changed cipher suite", taIllegalParameter);
    // The groups are X25519 (29), P-256 (23) and P-384 (24). A retry naming the group whose share
    // was already sent would change nothing, so it is refused.
    if ((Group != 29 && Group != 23 && Group != 24) || Group == KeyShareGroup)
        throw EWirrelTlsError("Invalid TLS retry key-share group", taIllegalParameter);
    // The first ClientHello must be collapsed into its hash before the retry is added. In the
    // other order the retry would be hashed away too, and later transcript hashes would no longer
    // match the server's.
    Transcript.ReplaceWithMessageHash(SuiteInfo.Hash);
    Transcript.AddMessage(Message);
    RetryReceived = true;
    RetrySuite = Suite;
    WipeBytes(RetryCookie);
    // The cookie and the new key share are in place before BuildClientHello runs, because the
    // second ClientHello has to reflect both.
    RetryCookie = Cookie;
    GenerateKeyShare(Group);
    const TBytes Hello = BuildClientHello();
    Transcript.AddMessage(Hello);
    SendHandshake(Hello, false);
    // A TLS 1.3 retry leaves the version open until the real ServerHello.
    HandshakeStep = hsServerHello;
}

// Checks the final ServerHello against what the client offered and any earlier retry, computes the
// shared secret and switches both directions to handshake keys.
void TWirrelTlsClient::HandleServerHello13(const TBytes& Message, uint16_t Suite, uint16_t Group,
                                           const TBytes& KeyExchange, const TBytes& Random, bool HasCookie)
{
    if (HasCookie) throw EWirrelTlsError("Cookie in final TLS ServerHello", taUnsupportedExtension);
    if (RetryReceived && Suite != RetrySuite)
        throw EWirrelTlsError("TLS retry changed cipher suite", taIllegalParameter);
    if (Group != KeyShareGroup) throw EWirrelTlsError("Server selected the wrong key share", taIllegalParameter);
    // What follows this message must be encrypted under the keys derived below, so bytes already
    // queued here would have arrived unprotected.
    if (HandshakeInput.Count() > 0)
        throw EWirrelTlsError("Handshake data follows TLS ServerHello", taUnexpectedMessage);
    CipherSuite = Suite;
    WipeBytes(ServerRandom);
    ServerRandom = Random;
    // This has to come before DeriveHandshakeKeys, whose traffic secrets cover the transcript up
    // to and including the ServerHello.
    Transcript.AddMessage(Message);
    if (Group == 29 && KeyExchange.size() != 32)
        throw EWirrelTlsError("Invalid X25519 server key share", taIllegalParameter);
    TBytes Shared;
    // Declared before the secret is computed, so the guard also covers the paths that throw.
    const TBytesWiper WipeShared(Shared);
    try {
        Shared = Group == 29 ? X25519SharedSecret(KeySharePrivate, KeyExchange)
                             : EcdhSharedSecret(Group == 23 ? weP256 : weP384, KeySharePrivate, KeyExchange);
    } catch (const EWirrelCryptoError&) {
        // The input that fails here is the peer's key, so the error is reported as an illegal
        // parameter from the server.
        throw EWirrelTlsError("Invalid TLS server key share", taIllegalParameter);
    }
    DeriveHandshakeKeys(Shared);
    WipeBytes(KeySharePrivate);
    HandshakeStep = hsEncryptedExtensions;
}

// Expands one traffic secret into the key and IV for one direction, with the lengths the cipher
// suite asks for. Handshake and application secrets both pass through here.
std::unique_ptr<TWirrelTlsRecordProtection> TWirrelTlsClient::TrafficProtection(const TBytes& Secret) const
{
    const TWirrelCryptoHashId H = SuiteInfo.Hash;
    TBytes Key = HkdfExpandLabel(H, Secret, "key", {}, SuiteInfo.KeyLength);
    const TBytesWiper WipeKey(Key);
    TBytes Iv = HkdfExpandLabel(H, Secret, "iv", {}, SuiteInfo.FixedIvLength);
    const TBytesWiper WipeIv(Iv);
    return std::make_unique<TWirrelTlsRecordProtection>(tvTls13, SuiteInfo, Key, Iv, TBytes{});
}

// RFC 8446, 7.1, without a PSK.
void TWirrelTlsClient::DeriveHandshakeKeys(const TBytes& Shared)
{
    const TWirrelCryptoHashId H = SuiteInfo.Hash;
    const int32_t HashLen = TlsHashSize(H);
    const TBytes Zeros(static_cast<size_t>(HashLen), 0);
    const TBytes EmptyHash = HashBytes(H, {});
    // HKDF-Extract is an HMAC keyed with the salt. Without a PSK, both the salt and the input are
    // zeros of the hash length, for example 32 bytes for SHA-256.
    TBytes Early = ComputeHmac(H, Zeros, Zeros);
    TBytes Derived = DeriveSecret(H, Early, "derived", EmptyHash);
    WipeBytes(Early);
    WipeBytes(MasterSecret);
    // For now MasterSecret holds the handshake secret. It becomes the real master secret further
    // down, once the two traffic secrets and the next "derived" value have been taken from it.
    MasterSecret = ComputeHmac(H, Derived, Shared);
    WipeBytes(Derived);
    const TBytes Th = Transcript.Hash(H);
    ClientHandshakeSecret = DeriveSecret(H, MasterSecret, "c hs traffic", Th);
    ServerHandshakeSecret = DeriveSecret(H, MasterSecret, "s hs traffic", Th);
    Derived = DeriveSecret(H, MasterSecret, "derived", EmptyHash);
    WipeBytes(MasterSecret);
    // No further key material enters at this stage, so zeros stand in for the input.
    // DeriveApplicationKeys reads this value after the server's Finished.
    MasterSecret = ComputeHmac(H, Derived, Zeros);
    WipeBytes(Derived);
    WriteProtection = TrafficProtection(ClientHandshakeSecret);
    ReadProtection = TrafficProtection(ServerHandshakeSecret);
}

// Accepts extensions 0 and 10 and refuses the rest, because a server may answer only what the
// client sent. Extension 0 must be empty and needs a server name in the ClientHello.
void TWirrelTlsClient::HandleEncryptedExtensions(const TBytes& Message)
{
    TWirrelTlsReader R = HandshakeBody(Message);
    const TBytes Extensions = R.ReadVector16();
    R.ExpectEnd();
    ForEachExtension(Extensions, [&](uint16_t Type, const TBytes& Body) {
        if (Type == 0) {
            if (!ServerNameSent || !Body.empty())
                throw EWirrelTlsError("Invalid server-name response", taUnsupportedExtension);
        } else if (Type == 10) {
            // The group list is checked for form alone; its values are not kept.
            CheckNonEmptyEvenVector16(Body, "Malformed supported-groups response");
        } else {
            throw EWirrelTlsError("Unsolicited encrypted extension", taUnsupportedExtension);
        }
    });
    Transcript.AddMessage(Message);
    HandshakeStep = hsCertificateOrRequest;
}

// Records that the server asked for a certificate; SendClientFinished13 later answers with an
// empty one. The algorithm list must be present and well formed, but its values are not stored.
void TWirrelTlsClient::HandleCertificateRequest13(const TBytes& Message)
{
    TWirrelTlsReader R = HandshakeBody(Message);
    if (!R.ReadVector8().empty()) throw EWirrelTlsError("Invalid handshake certificate context", taIllegalParameter);
    const TBytes Extensions = R.ReadVector16();
    R.ExpectEnd();
    bool HasAlgorithms = false;
    ForEachExtension(Extensions, [&](uint16_t Type, const TBytes& Body) {
        // Other extensions are skipped, not refused: this message is a request from the server and
        // not a reply to the client's offer.
        if (Type != 13) return;
        CheckNonEmptyEvenVector16(Body, "Malformed certificate-request signature algorithms");
        HasAlgorithms = true;
    });
    if (!HasAlgorithms) throw EWirrelTlsError("CertificateRequest has no signature algorithms", taMissingExtension);
    Transcript.AddMessage(Message);
    CertificateRequested = true;
    HandshakeStep = hsCertificate;
}

// Total is the caller's running byte count for one chain. Up to 64 certificates and exactly 4 MiB
// in sum are accepted; anything beyond either limit throws.
void TWirrelTlsClient::StorePeerCertificate(const TBytes& Certificate, size_t& Total)
{
    if (Certificate.empty()) throw EWirrelTlsError("Empty server certificate", taBadCertificate);
    if (PeerCertificates.size() >= 64) throw EWirrelTlsError("Too many server certificates", taBadCertificate);
    if (Total + Certificate.size() > 4194304)
        throw EWirrelTlsError("Server certificate chain is too large", taBadCertificate);
    Total += Certificate.size();
    PeerCertificates.push_back(Certificate);
}

void TWirrelTlsClient::AcceptPeerCertificates()
{
    if (PeerCertificates.empty()) throw EWirrelTlsError("Server sent no certificate", taBadCertificate);
    // Validation comes before the key is extracted. Certificates are stored in wire order, and TLS
    // puts the server's own first, so index 0 supplies the key that must verify the handshake
    // signature.
    ValidateServerCertificates(PeerCertificates, ServerName);
    try {
        PeerKey = TWirrelTlsPeerKey::FromCertificate(PeerCertificates[0]);
    } catch (const platform::Exception& E) {
        throw EWirrelTlsError("Invalid server certificate: " + E.Message(), taBadCertificate);
    }
}

// Starts from an empty chain, so nothing from an earlier certificate message mixes with this one.
// The message joins the transcript only after the chain is accepted.
void TWirrelTlsClient::HandleCertificate13(const TBytes& Message)
{
    ClearPeerCertificates();
    TWirrelTlsReader R = HandshakeBody(Message);
    if (!R.ReadVector8().empty()) throw EWirrelTlsError("Invalid server certificate context", taIllegalParameter);
    const TBytes List = R.ReadVector24();
    R.ExpectEnd();
    TWirrelTlsReader L(List);
    size_t Total = 0;
    while (L.Remaining() > 0) {
        const TBytes Certificate = L.ReadVector24();
        // Tested before the entry's extensions are parsed, so an empty certificate is reported as
        // such even if malformed extensions follow.
        if (Certificate.empty()) throw EWirrelTlsError("Empty server certificate", taBadCertificate);
        // Each entry has its own extension block, which is checked for structure and then dropped.
        CheckExtensionBlock(L.ReadVector16());
        StorePeerCertificate(Certificate, Total);
    }
    AcceptPeerCertificates();
    Transcript.AddMessage(Message);
    HandshakeStep = hsCertificateVerify;
}

void TWirrelTlsClient::HandleCertificateVerify13(const TBytes& Message)
{
    TWirrelTlsReader R = HandshakeBody(Message);
    const uint16_t Algorithm = R.ReadUInt16();
    const TBytes Signature = R.ReadVector16();
    R.ExpectEnd();
    if (Signature.empty()) throw EWirrelTlsError("Empty TLS CertificateVerify signature", taDecodeError);
    // The signature covers the messages up to Certificate, so the hash is taken before this
    // message is added.
    const TBytes Content = CertificateVerifyContent(Transcript.Hash(SuiteInfo.Hash));
    // The final argument limits the server to schemes allowed in TLS 1.3. A missing key and a bad
    // signature give the same error.
    if (!PeerKey || !PeerKey->VerifySignature(Algorithm, Content, Signature, true))
        throw EWirrelTlsError("TLS CertificateVerify failed", taDecryptError);
    Transcript.AddMessage(Message);
    HandshakeStep = hsFinished;
}

void TWirrelTlsClient::HandleFinished13(const TBytes& Message)
{
    const TWirrelCryptoHashId H = SuiteInfo.Hash;
    // Skips the header of one type byte and three length bytes, so Message must hold at least four
    // bytes.
    const TBytes VerifyData(Message.begin() + 4, Message.end());
    if (static_cast<int32_t>(VerifyData.size()) != TlsHashSize(H))
        throw EWirrelTlsError("Invalid TLS Finished size", taDecodeError);
    // The server changes to application keys right after Finished, so further bytes read under the
    // handshake keys are an error.
    if (HandshakeInput.Count() > 0) throw EWirrelTlsError("Handshake data follows TLS Finished", taUnexpectedMessage);
    // The hash stops short of this Finished, because the MAC cannot cover the message that carries
    // it.
    TBytes Expected = FinishedVerifyData(H, ServerHandshakeSecret, Transcript.Hash(H));
    const bool Ok = ConstantTimeEqual(Expected, VerifyData);
    WipeBytes(Expected);
    if (!Ok) throw EWirrelTlsError("TLS Finished verification failed", taDecryptError);
    Transcript.AddMessage(Message);
    // The application secrets cover the server's Finished but not the client's, so they are
    // derived between the two.
    DeriveApplicationKeys();
    SendClientFinished13();
}

void TWirrelTlsClient::DeriveApplicationKeys()
{
    const TWirrelCryptoHashId H = SuiteInfo.Hash;
    const TBytes Th = Transcript.Hash(H);
    ClientApplicationSecret = DeriveSecret(H, MasterSecret, "c ap traffic", Th);
    ServerApplicationSecret = DeriveSecret(H, MasterSecret, "s ap traffic", Th);
    // Only reading switches here. The client's Finished still has to go out under the handshake
    // keys, so SendClientFinished13 replaces the write side afterwards.
    ReadProtection = TrafficProtection(ServerApplicationSecret);
}

void TWirrelTlsClient::SendClientFinished13()
{
    const TWirrelCryptoHashId H = SuiteInfo.Hash;
    if (CertificateRequested) {
        // One zero byte is the empty request context and three are the length of an empty
        // certificate list. No CertificateVerify follows, as there is no key to sign with.
        const TBytes Empty = BuildHandshakeMessage(htCertificate, {0x00, 0x00, 0x00, 0x00});
        Transcript.AddMessage(Empty);
        SendHandshake(Empty, true);
    }
    // This hash includes the server's Finished and the empty Certificate, if one was sent.
    TBytes VerifyData = FinishedVerifyData(H, ClientHandshakeSecret, Transcript.Hash(H));
    const TBytes Finished = BuildHandshakeMessage(htFinished, VerifyData);
    WipeBytes(VerifyData);
    Transcript.AddMessage(Finished);
    SendHandshake(Finished, true);
    // The switch must wait until Finished has been sent; any earlier and the server could not
    // decrypt it.
    WriteProtection = TrafficProtection(ClientApplicationSecret);
    CompleteHandshake();
}

} // namespace wirrel
