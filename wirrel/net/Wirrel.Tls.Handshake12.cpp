// The TLS 1.2, 1.1 and 1.0 handshake (RFC 5246, 7.4; RFC 4346; RFC 2246) with the extended master
// secret (RFC 7627) and downgrade detection (RFC 8446, 4.1.3).

#include "Wirrel.Tls.h"

#include "Wirrel.Tls.Messages.h"

namespace wirrel {

namespace {

// Drives the client's side of the handshake for TLS 1.0 to 1.2 once a ServerHello has chosen one
// of them. HandshakeStep is the state machine: each handler accepts one message, adds it to
// Transcript and sets the step that may follow. When the server has finished speaking,
// SendClientFlight12 derives the keys and queues the whole reply; the server's ChangeCipherSpec
// then switches reading to the new keys, and its Finished proves both sides saw the same messages.
// The order of Transcript additions matters, since the hashes for the extended master secret and
// both Finished messages are taken at exact points between them.
const uint8_t DowngradeTls12[8] = {0x44, 0x4F, 0x57, 0x4E, 0x47, 0x52, 0x44, 0x01};
const uint8_t DowngradeTls11[8] = {0x44, 0x4F, 0x57, 0x4E, 0x47, 0x52, 0x44, 0x00};

// Looks at the last 8 of the 32 random bytes, so Random must hold at least 32.
bool HasDowngradeMarker(const TBytes& Random)
{
    const uint8_t* Tail = Random.data() + 24;
    return std::equal(Tail, Tail + 8, DowngradeTls12) || std::equal(Tail, Tail + 8, DowngradeTls11);
}

// Only TLS 1.2 lets the cipher suite choose the hash; for 1.1 and 1.0, H is ignored.
TBytes LegacyTranscriptHash(const TWirrelTlsTranscript& T, TWirrelTlsVersion Version, TWirrelCryptoHashId H)
{
    if (Version == tvTls12) return T.Hash(H);
    if (Version == tvTls11 || Version == tvTls10) return T.LegacyHash();
    throw EWirrelTlsError("Invalid legacy transcript version", taInternalError);
}

} // namespace

// As with the transcript hash, H matters only for TLS 1.2. All legacy secrets, keys and Finished
// values are derived through here.
TBytes LegacyPrf(TWirrelTlsVersion Version, TWirrelCryptoHashId H, const TBytes& Secret, const std::string& Label,
                 const TBytes& Seed, int32_t Length)
{
    if (Version == tvTls12) return Tls12Prf(H, Secret, Label, Seed, Length);
    if (Version == tvTls11 || Version == tvTls10) return Tls10Prf(Secret, Label, Seed, Length);
    throw EWirrelTlsError("Invalid legacy TLS PRF version", taInternalError);
}

// Accepts 2 to p - 2. The values 0, 1 and p - 1 are refused because their powers are confined to
// 0, 1 and p - 1, which would make the shared secret predictable.
bool IsValidDhElement(const TBytes& Value, const TBytes& Prime)
{
    const TBytes V = StripLeadingZeros(Value), P = StripLeadingZeros(Prime);
    if (V.empty() || (V.size() == 1 && V[0] < 2)) return false;
    // p - 2 (p is odd and large, so no borrow runs past the top byte).
    TBytes PMinus2 = P;
    int Borrow = 2;
    // Subtracts from the last byte upwards and stops once nothing is borrowed. For 01 01 (257) the
    // low byte gives -1, stored as FF with a borrow of 1, and the top byte becomes 0; stripped,
    // that is FF = 255.
    for (size_t i = PMinus2.size(); i-- > 0 && Borrow;) {
        const int D = PMinus2[i] - Borrow;
        PMinus2[i] = static_cast<uint8_t>(D & 0xFF);
        Borrow = D < 0 ? 1 : 0;
    }
    const TBytes Limit = StripLeadingZeros(PMinus2);
    // Negated so that a value equal to p - 2 still passes.
    return !BytesLess(Limit, V);
}

// Ends the ServerHello for the older versions. All refusals come before the first assignment, so a
// rejected message leaves these fields as they were. SuiteInfo must already describe the chosen
// suite.
void TWirrelTlsClient::FinishLegacyServerHello(const TBytes& Message, const TBytes& SessionEcho,
                                               bool HasKeyShareOrCookie, bool HasServerName, bool HasEms,
                                               const TBytes& Random)
{
    if (SessionEcho.size() > 32) throw EWirrelTlsError("TLS session ID is too long", taIllegalParameter);
    if (HasKeyShareOrCookie) throw EWirrelTlsError("Invalid legacy ServerHello extension", taUnsupportedExtension);
    // A server may only answer an extension the client sent.
    if (HasServerName && !ServerNameSent)
        throw EWirrelTlsError("Unsolicited server-name response", taUnsupportedExtension);
    // A server that supports TLS 1.3 puts the marker in its random when it settles for less, so
    // finding it means the version was pushed down on the way.
    if (HasDowngradeMarker(Random)) throw EWirrelTlsError("TLS downgrade marker received", taIllegalParameter);
    CipherSuite = SuiteInfo.Code;
    ExtendedMasterSecret = HasEms;
    WipeBytes(ServerRandom);
    ServerRandom = Random;
    Transcript.AddMessage(Message);
    HandshakeStep = hsLegacyCertificate;
}

// Message is one complete handshake message with its 4-byte header, and byte 0 is the type.
void TWirrelTlsClient::HandleLegacyHandshakeMessage(const TBytes& Message)
{
    const uint8_t Type = Message[0];
    if (FState == tcsEstablished || FState == tcsClosing || FState == tcsClosed) {
        // A HelloRequest has no body, hence exactly 4 bytes. It gets a warning-level refusal and
        // the connection goes on; any other handshake message at this stage is an error.
        if (Type == htHelloRequest && Message.size() == 4) {
            SendAlert(1, taNoRenegotiation);
            return;
        }
        throw EWirrelTlsError("TLS renegotiation is unsupported", taUnexpectedMessage);
    }
    switch (HandshakeStep) {
    case hsLegacyCertificate:
        if (Type != htCertificate) throw EWirrelTlsError("Expected TLS Certificate", taUnexpectedMessage);
        HandleCertificate12(Message);
        return;
    case hsServerKeyExchange:
        if (Type != htServerKeyExchange) throw EWirrelTlsError("Expected TLS ServerKeyExchange", taUnexpectedMessage);
        HandleServerKeyExchange(Message);
        return;
    case hsServerHelloDone:
        // The request is optional and leaves the step unchanged, so ServerHelloDone is still
        // awaited.
        if (Type == htCertificateRequest) {
            HandleCertificateRequest12(Message);
            return;
        }
        if (Type != htServerHelloDone) throw EWirrelTlsError("Expected TLS ServerHelloDone", taUnexpectedMessage);
        HandleServerHelloDone(Message);
        return;
    case hsLegacyFinished:
        if (Type != htFinished) throw EWirrelTlsError("Expected TLS Finished", taUnexpectedMessage);
        HandleFinished12(Message);
        return;
    // Also catches a Finished that arrives while ChangeCipherSpec is still due, so it can't be
    // accepted unencrypted.
    default:
        throw EWirrelTlsError("Unexpected legacy TLS handshake message", taUnexpectedMessage);
    }
}

void TWirrelTlsClient::HandleCertificate12(const TBytes& Message)
{
    ClearPeerCertificates();
    TWirrelTlsReader R = HandshakeBody(Message);
    const TBytes List = R.ReadVector24();
    R.ExpectEnd();
    TWirrelTlsReader L(List);
    // Passed through every StorePeerCertificate call, so it runs across the whole list.
    size_t Total = 0;
    while (L.Remaining() > 0) StorePeerCertificate(L.ReadVector24(), Total);
    AcceptPeerCertificates();
    // The suite fixes the kind of key that must authenticate the server, so a valid certificate
    // with another kind is still refused.
    if (PeerKey->Kind != SuiteInfo.Authentication)
        throw EWirrelTlsError("Certificate key does not match the selected cipher suite", taIllegalParameter);
    Transcript.AddMessage(Message);
    // With RSA key exchange the premaster is encrypted to the certificate's key, so no
    // ServerKeyExchange follows.
    HandshakeStep = SuiteInfo.KeyExchange == kxRsa ? hsServerHelloDone : hsServerKeyExchange;
}

void TWirrelTlsClient::HandleServerKeyExchange(const TBytes& Message)
{
    TWirrelTlsReader R = HandshakeBody(Message);
    // Collects the parameters again exactly as they were read, because the signature covers their
    // encoded form.
    TWirrelTlsWriter Params;
    uint16_t Group = 0;
    TBytes Public;
    if (SuiteInfo.KeyExchange == kxEcdhe) {
        const uint8_t CurveType = R.ReadUInt8();
        Group = R.ReadUInt16();
        Public = R.ReadVector8();
        Params.WriteUInt8(CurveType);
        Params.WriteUInt16(Group);
        Params.WriteVector8(Public);
        if (CurveType != 3) throw EWirrelTlsError("Unsupported TLS ECDHE curve type", taIllegalParameter);
        if (Group != 29 && Group != 23 && Group != 24)
            throw EWirrelTlsError("Unsupported TLS ECDHE group", taIllegalParameter);
        // An uncompressed point is the byte 4 followed by both coordinates: 1 + 2 * 32 = 65 bytes
        // for P-256, 1 + 2 * 48 = 97 for P-384.
        if (Group == 23 && (Public.size() != 65 || Public[0] != 4))
            throw EWirrelTlsError("Invalid P-256 server key share", taIllegalParameter);
        if (Group == 24 && (Public.size() != 97 || Public[0] != 4))
            throw EWirrelTlsError("Invalid P-384 server key share", taIllegalParameter);
        if (Group == 29 && Public.size() != 32)
            throw EWirrelTlsError("Invalid X25519 server key share", taIllegalParameter);
    } else if (SuiteInfo.KeyExchange == kxDhe) {
        const TBytes P = R.ReadVector16(), G = R.ReadVector16(), Ys = R.ReadVector16();
        Params.WriteVector16(P);
        Params.WriteVector16(G);
        Params.WriteVector16(Ys);
        const TBytes Prime = StripLeadingZeros(P);
        // The size is tested first, so back() never sees an empty prime. The odd, large modulus is
        // also what IsValidDhElement relies on, so this check must stay ahead of the two below.
        if (Prime.size() < 128 || Prime.size() > 1024 || (Prime.back() & 1) == 0)
            throw EWirrelTlsError("Unsupported TLS DHE modulus", taIllegalParameter);
        if (!IsValidDhElement(G, Prime)) throw EWirrelTlsError("Invalid TLS DHE generator", taIllegalParameter);
        if (!IsValidDhElement(Ys, Prime)) throw EWirrelTlsError("Invalid TLS DHE server share", taIllegalParameter);
        WipeBytes(DhPrime);
        WipeBytes(DhGenerator);
        DhPrime = Prime;
        DhGenerator = StripLeadingZeros(G);
        Public = StripLeadingZeros(Ys);
    } else {
        throw EWirrelTlsError("Unexpected TLS ServerKeyExchange", taUnexpectedMessage);
    }
    // Only TLS 1.2 names the signature algorithm on the wire; earlier versions fix it by key type.
    const uint16_t Algorithm = Version == tvTls12 ? R.ReadUInt16() : 0;
    const TBytes Signature = R.ReadVector16();
    R.ExpectEnd();
    if (Signature.empty()) throw EWirrelTlsError("Empty ServerKeyExchange signature", taDecodeError);
    const TBytes Signed = Params.TakeBytes();
    // Both randoms are signed along with the parameters, so a signature recorded in another
    // handshake doesn't fit this one.
    const TBytes Content = ConcatBytes({&ClientRandom, &ServerRandom, &Signed});
    const bool Ok = Version == tvTls12 ? PeerKey->VerifySignature(Algorithm, Content, Signature, false)
                                       : PeerKey->VerifyLegacySignature(Content, Signature);
    if (!Ok) throw EWirrelTlsError("TLS ServerKeyExchange signature failed", taDecryptError);
    if (SuiteInfo.KeyExchange == kxEcdhe) {
        // The key pair already held is reused if it is for the server's group; otherwise a new one
        // is made before the client's flight needs it.
        if (Group != KeyShareGroup) GenerateKeyShare(Group);
    } else {
        // An elliptic-curve pair is of no use to DHE; SendClientFlight12 draws the exponent into
        // KeySharePrivate.
        WipeBytes(KeySharePrivate);
        WipeBytes(KeySharePublic);
    }
    WipeBytes(ServerKeyShare);
    ServerKeyShare = Public;
    Transcript.AddMessage(Message);
    HandshakeStep = hsServerHelloDone;
}

void TWirrelTlsClient::HandleCertificateRequest12(const TBytes& Message)
{
    // The step doesn't change on a request, so this flag is what stops a second one.
    if (CertificateRequested) throw EWirrelTlsError("Duplicate TLS CertificateRequest", taUnexpectedMessage);
    TWirrelTlsReader R = HandshakeBody(Message);
    const TBytes Types = R.ReadVector8();
    TBytes Algorithms;
    if (Version == tvTls12) Algorithms = R.ReadVector16();
    const TBytes Authorities = R.ReadVector16();
    R.ExpectEnd();
    if (Types.empty()) throw EWirrelTlsError("Empty TLS certificate-type list", taDecodeError);
    if (Version == tvTls12 && (Algorithms.empty() || Algorithms.size() % 2 != 0))
        throw EWirrelTlsError("Malformed TLS signature-algorithm list", taDecodeError);
    // The names aren't used, but walking them makes a badly framed list fail here.
    TWirrelTlsReader A(Authorities);
    while (A.Remaining() > 0) A.ReadVector16();
    Transcript.AddMessage(Message);
    CertificateRequested = true;
}

void TWirrelTlsClient::HandleServerHelloDone(const TBytes& Message)
{
    HandshakeBody(Message).ExpectEnd();
    // The server must now wait for the client, so further handshake bytes behind this message are
    // a protocol error.
    if (HandshakeInput.Count() > 0)
        throw EWirrelTlsError("Handshake data follows TLS ServerHelloDone", taUnexpectedMessage);
    Transcript.AddMessage(Message);
    SendClientFlight12();
}

// Builds Certificate (if requested), ClientKeyExchange, ChangeCipherSpec and Finished as records
// and queues them together at the end, so a failure on the way leaves none of them in Output.
void TWirrelTlsClient::SendClientFlight12()
{
    const uint16_t Wire = TlsWireVersion(Version);
    const TWirrelCryptoHashId H = SuiteInfo.Hash;
    TBytes CertificateRecord;
    if (CertificateRequested) {
        // The body is a 24-bit list length of zero: the client answers the request but offers no
        // certificate.
        const TBytes Empty = BuildHandshakeMessage(htCertificate, {0x00, 0x00, 0x00});
        Transcript.AddMessage(Empty);
        CertificateRecord = BuildPlaintextRecord(ctHandshake, Wire, Empty);
    }

    TBytes Premaster;
    TWirrelTlsWriter Body;
    try {
        switch (SuiteInfo.KeyExchange) {
        case kxEcdhe:
            Body.WriteVector8(KeySharePublic);
            Premaster = KeyShareGroup == 29
                            ? X25519SharedSecret(KeySharePrivate, ServerKeyShare)
                            : EcdhSharedSecret(KeyShareGroup == 23 ? weP256 : weP384, KeySharePrivate, ServerKeyShare);
            break;
        case kxDhe: {
            // RFC 5246, 8.1.2: leading zero bytes of Z are stripped.
            do {
                WipeBytes(KeySharePrivate);
                KeySharePrivate = RandomBytes(32);
            } while (StripLeadingZeros(KeySharePrivate).empty());
            // Each exponentiation in a large group takes a good part of a time-out.
            CheckDeadline();
            const TBytes Yc = StripLeadingZeros(ModPowSecret(DhGenerator, KeySharePrivate, DhPrime));
            CheckDeadline();
            Premaster = StripLeadingZeros(ModPowSecret(ServerKeyShare, KeySharePrivate, DhPrime));
            CheckDeadline();
            if (Premaster.empty()) throw EWirrelTlsError("Invalid TLS DHE shared secret", taIllegalParameter);
            Body.WriteVector16(Yc);
            break;
        }
        case kxRsa:
            Premaster = RandomBytes(48);
            // These bytes are TLS 1.2's wire version whatever Version says: the premaster carries
            // the version the client offered, not the one negotiated.
            Premaster[0] = 3;
            Premaster[1] = 3;
            Body.WriteVector16(PeerKey->EncryptPremaster(Premaster));
            break;
        default:
            throw EWirrelTlsError("Unsupported TLS key exchange", taHandshakeFailure);
        }
    } catch (const EWirrelCryptoError&) {
        WipeBytes(Premaster);
        throw EWirrelTlsError("Invalid TLS server key share", taIllegalParameter);
    } catch (...) {
        WipeBytes(Premaster);
        throw;
    }
    const TBytes KeyExchange = BuildHandshakeMessage(htClientKeyExchange, Body.TakeBytes());
    // Must precede the seed below: the extended master secret hashes the handshake up to and
    // including ClientKeyExchange.
    Transcript.AddMessage(KeyExchange);
    const TBytes KeyExchangeRecord = BuildPlaintextRecord(ctHandshake, Wire, KeyExchange);
    // The premaster and the message body are complete, so the key-exchange inputs are no longer
    // needed.
    for (TBytes* B : {&KeySharePrivate, &KeySharePublic, &ServerKeyShare, &DhPrime, &DhGenerator}) WipeBytes(*B);

    TBytes Seed = ExtendedMasterSecret ? LegacyTranscriptHash(Transcript, Version, H)
                                       : ConcatBytes({&ClientRandom, &ServerRandom});
    WipeBytes(MasterSecret);
    MasterSecret =
        LegacyPrf(Version, H, Premaster, ExtendedMasterSecret ? "extended master secret" : "master secret", Seed, 48);
    WipeBytes(Seed);
    WipeBytes(Premaster);

    const int32_t MacLen = SuiteInfo.MacLength, KeyLen = SuiteInfo.KeyLength, IvLen = SuiteInfo.FixedIvLength;
    // The randoms go in server first here, the reverse of the master secret's seed. With a 20-byte
    // MAC key, a 16-byte key and no fixed IV, the block is 2 * (20 + 16 + 0) = 72 bytes.
    TBytes Block = LegacyPrf(Version, H, MasterSecret, "key expansion", ConcatBytes({&ServerRandom, &ClientRandom}),
                             2 * (MacLen + KeyLen + IvLen));
    size_t At = 0;
    auto Cut = [&](int32_t N) {
        TBytes Part(Block.begin() + static_cast<ptrdiff_t>(At), Block.begin() + static_cast<ptrdiff_t>(At + N));
        At += static_cast<size_t>(N);
        return Part;
    };
    // The order is fixed by the protocol, and Cut advances At on each call, so these declarators
    // must not be rearranged. A length of 0 yields an empty part.
    TBytes ClientMac = Cut(MacLen), ServerMac = Cut(MacLen), ClientKey = Cut(KeyLen), ServerKey = Cut(KeyLen),
           ClientIv = Cut(IvLen), ServerIv = Cut(IvLen);
    WipeBytes(Block);
    // Held locally until the flight is queued, because the records ahead of Finished go out in the
    // clear.
    std::unique_ptr<TWirrelTlsRecordProtection> Write;
    try {
        Write = std::make_unique<TWirrelTlsRecordProtection>(Version, SuiteInfo, ClientKey, ClientIv, ClientMac);
    } catch (...) {
        for (TBytes* B : {&ClientMac, &ServerMac, &ClientKey, &ServerKey, &ClientIv, &ServerIv}) WipeBytes(*B);
        throw;
    }
    for (TBytes* B : {&ClientMac, &ClientKey, &ClientIv}) WipeBytes(*B);
    // The server's keys wait here until its ChangeCipherSpec arrives; until then its records are
    // still unprotected.
    PendingServerKey = std::move(ServerKey);
    PendingServerIv = std::move(ServerIv);
    PendingServerMacKey = std::move(ServerMac);

    // ChangeCipherSpec is a record type of its own, not a handshake message, so it stays out of
    // Transcript.
    const TBytes ChangeCipherSpec = BuildPlaintextRecord(ctChangeCipherSpec, Wire, {0x01});
    TBytes VerifyData =
        LegacyPrf(Version, H, MasterSecret, "client finished", LegacyTranscriptHash(Transcript, Version, H), 12);
    const TBytes Finished = BuildHandshakeMessage(htFinished, VerifyData);
    WipeBytes(VerifyData);
    const TBytes FinishedRecord = Write->Protect(ctHandshake, Finished);
    // Added only after the client's own verify data was computed, but before the server's, which
    // covers this message too.
    Transcript.AddMessage(Finished);

    for (const TBytes* R : std::initializer_list<const TBytes*>{&CertificateRecord, &KeyExchangeRecord,
                                                                &ChangeCipherSpec, &FinishedRecord})
        Output.Append(R->data(), static_cast<int32_t>(R->size()));
    WriteProtection = std::move(Write);
    HandshakeStep = hsChangeCipherSpec;
}

void TWirrelTlsClient::HandleChangeCipherSpec12(const TBytes& Payload)
{
    // Accepted once, and only after the client's flight. Buffered handshake bytes are refused
    // because a message must not begin under the old keys and end under the new.
    if (HandshakeStep != hsChangeCipherSpec || ReadProtection || Payload.size() != 1 || Payload[0] != 1 ||
        HandshakeInput.Count() != 0)
        throw EWirrelTlsError("Unexpected TLS ChangeCipherSpec", taUnexpectedMessage);
    // Confirms that SendClientFlight12 left a full set of keys before they are put to use.
    if (static_cast<int32_t>(PendingServerKey.size()) != SuiteInfo.KeyLength ||
        static_cast<int32_t>(PendingServerIv.size()) != SuiteInfo.FixedIvLength ||
        static_cast<int32_t>(PendingServerMacKey.size()) != SuiteInfo.MacLength)
        throw EWirrelTlsError("TLS read keys are unavailable", taInternalError);
    ReadProtection = std::make_unique<TWirrelTlsRecordProtection>(Version, SuiteInfo, PendingServerKey, PendingServerIv,
                                                                  PendingServerMacKey);
    for (TBytes* B : {&PendingServerKey, &PendingServerIv, &PendingServerMacKey}) WipeBytes(*B);
    HandshakeStep = hsLegacyFinished;
}

void TWirrelTlsClient::HandleFinished12(const TBytes& Message)
{
    // Skips the type byte and the 24-bit length.
    const TBytes VerifyData(Message.begin() + 4, Message.end());
    if (VerifyData.size() != 12) throw EWirrelTlsError("Invalid TLS Finished size", taDecodeError);
    if (HandshakeInput.Count() > 0) throw EWirrelTlsError("Handshake data follows TLS Finished", taUnexpectedMessage);
    // Hashes the transcript before this message is added, since the server could not include its
    // own Finished.
    TBytes Expected = LegacyPrf(Version, SuiteInfo.Hash, MasterSecret, "server finished",
                                LegacyTranscriptHash(Transcript, Version, SuiteInfo.Hash), 12);
    // The comparison time must not reveal how many leading bytes were right.
    const bool Ok = ConstantTimeEqual(Expected, VerifyData);
    WipeBytes(Expected);
    if (!Ok) throw EWirrelTlsError("TLS Finished verification failed", taDecryptError);
    Transcript.AddMessage(Message);
    CompleteHandshake();
}

} // namespace wirrel
