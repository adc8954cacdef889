/*
 * Runs the client side of a TLS connection as a state machine that works on byte queues. Received
 * bytes enter through ProcessInput, are cut into records, decrypted once read keys exist, and
 * passed by content type to the alert, handshake or application-data path. Whatever must go to the
 * peer gathers in Output, from which the caller takes it with ReadOutput. StartHandshake has to
 * come before input, and application data can be written only once the connection is established.
 * FState tracks the connection and HandshakeStep the message expected next; errors during input
 * end in Fail, which wipes the secrets and closes both directions.
 */
#include "Wirrel.Tls.h"

#include "Wirrel.Tls.Messages.h"

#include "Rtl.Clock.h"

#include <cstring>

namespace wirrel {

namespace {

// Limit on received bytes waiting to be parsed, leftovers of earlier calls included.
constexpr int32_t MaxRecordInput = 4194304;
// 16384 bytes of plaintext plus the 2048 of expansion that TLS 1.2 permits.
constexpr int32_t MaxRecordLength = 18432;
// The largest 24-bit message length, 16777215, plus the 4-byte message header.
constexpr int64_t MaxHandshakeInput = 16777219;
constexpr int64_t MaxApplicationData = 16777216;

// In order of preference, TLS 1.3 suites first. The closing 0x00FF is the renegotiation signalling
// value, not a suite; it has no table row, so LookupCipherSuite rejects it as a server's choice.
const uint16_t OfferedSuites[] = {
    0x1301, 0x1303, 0x1302, 0xC02F, 0xC02B, 0xCCA8, 0xCCA9, 0xC030, 0xC02C, 0x009E, 0x009F, 0x009C,
    0x009D, 0xC027, 0xC028, 0xC013, 0xC014, 0xC012, 0xC023, 0xC024, 0xC009, 0xC00A, 0xC008, 0x0067,
    0x006B, 0x0033, 0x0039, 0x0016, 0x003C, 0x003D, 0x002F, 0x0035, 0x000A, 0x00FF,
};

// In order of preference; the SHA-1 schemes 0x0203 and 0x0201 come last.
const uint16_t OfferedSignatureSchemes[] = {0x0804, 0x0403, 0x0805, 0x0503, 0x0806, 0x0603,
                                            0x0401, 0x0501, 0x0601, 0x0203, 0x0201};

void AddExtension(TWirrelTlsWriter& W, uint16_t Type, const TBytes& Body)
{
    W.WriteUInt16(Type);
    W.WriteVector16(Body);
}

bool IsDottedIPv4(const std::string& Name)
{
    int Fields = 0;
    size_t i = 0;
    while (true) {
        size_t Digits = 0;
        int Value = 0;
        while (i < Name.size() && Name[i] >= '0' && Name[i] <= '9') {
            // The three-digit limit also keeps Value from overflowing on a long run of digits.
            if (++Digits > 3) return false;
            Value = Value * 10 + (Name[i++] - '0');
        }
        if (Digits == 0 || Value > 255) return false;
        ++Fields;
        if (i == Name.size()) break;
        if (Name[i] != '.') return false;
        ++i;
    }
    return Fields == 4;
}

} // namespace

// A DNS name holds no colon, so one is enough to take the text for an IPv6 address.
// BuildClientHello uses this to leave out the server name, which may not be an address.
bool IsAddressLiteral(const std::string& Name)
{
    return Name.find(':') != std::string::npos || IsDottedIPv4(Name);
}

TWirrelTlsClient::TWirrelTlsClient(const std::string& AServerName) : ServerName(AServerName) {}

std::unique_ptr<TWirrelTlsClient> CreateTlsClient(const std::string& ServerName)
{
    return std::make_unique<TWirrelTlsClient>(ServerName);
}

TWirrelTlsClient::~TWirrelTlsClient()
{
    ClearSecrets();
    ClearPeerCertificates();
    // These values travel in the clear and so are not part of ClearSecrets, but they are wiped
    // here as well.
    for (TBytes* B : {&ClientRandom, &ServerRandom, &SessionId, &KeySharePublic, &RetryCookie}) WipeBytes(*B);
}

// Covers key material held as bytes. The keys inside ReadProtection and WriteProtection are not
// touched, so Fail resets those separately.
void TWirrelTlsClient::ClearSecrets()
{
    for (TBytes* B : {&KeySharePrivate, &ClientHandshakeSecret, &ServerHandshakeSecret, &MasterSecret,
                      &ClientApplicationSecret, &ServerApplicationSecret, &ServerKeyShare, &DhPrime, &DhGenerator,
                      &PendingServerKey, &PendingServerIv, &PendingServerMacKey})
        WipeBytes(*B);
}

// The handshake secrets and the transcript go: no resumption secret is kept.
void TWirrelTlsClient::CompleteHandshake()
{
    // The two application secrets are kept, because a later KeyUpdate derives the next keys from
    // them.
    WipeBytes(ClientHandshakeSecret);
    WipeBytes(ServerHandshakeSecret);
    WipeBytes(MasterSecret);
    Transcript.Clear();
    HandshakeStep = hsComplete;
    FHandshakeComplete = true;
    FState = tcsEstablished;
}

void TWirrelTlsClient::ClearPeerCertificates()
{
    // Each array is wiped before clear() releases its storage.
    for (TBytes& C : PeerCertificates) WipeBytes(C);
    PeerCertificates.clear();
    PeerKey.reset();
}

TBytes TWirrelTlsClient::PeerCertificate(int32_t Index) const
{
    if (Index < 0 || Index >= PeerCertificateCount())
        throw EWirrelTlsError("TLS peer-certificate index is out of bounds", taInternalError);
    return CopyBytes(PeerCertificates[static_cast<size_t>(Index)]);
}

// Hands over bytes for the peer and removes them from the queue. Fail leaves Output alone, so a
// final alert can still be fetched after a failure.
int32_t TWirrelTlsClient::ReadOutput(uint8_t* Buffer, int32_t BufferLength, int32_t Offset, int32_t Count)
{
    return Output.Read(Buffer, BufferLength, Offset, Count);
}

int32_t TWirrelTlsClient::ReadApplicationData(uint8_t* Buffer, int32_t BufferLength, int32_t Offset, int32_t Count)
{
    return ApplicationData.Read(Buffer, BufferLength, Offset, Count);
}

// The first failure wins: later calls keep the original message and alert. SendAlertRecord is
// false when the peer's own alert is the cause.
void TWirrelTlsClient::Fail(const std::string& Message, uint8_t Alert, bool SendAlertRecord)
{
    if (FState == tcsFailed) return;
    FFailureMessage = Message;
    FFailureAlert = Alert;
    if (SendAlertRecord) {
        try {
            // The alert must be framed before WriteProtection is reset below, or it would go out
            // unencrypted on a protected connection.
            SendAlert(2, Alert);
        } catch (...) {
            // The connection fails whether or not the alert could be framed.
        }
    }
    FState = tcsFailed;
    HandshakeStep = hsNone;
    // With both flags set, a later Close returns at once and queues no close_notify.
    FPeerClosed = true;
    FCloseSent = true;
    RecordInput.Clear();
    HandshakeInput.Clear();
    ApplicationData.Clear();
    Transcript.Clear();
    ClearSecrets();
    ReadProtection.reset();
    WriteProtection.reset();
}

void TWirrelTlsClient::SendAlert(uint8_t Level, uint8_t Description)
{
    const TBytes Body{Level, Description};
    TBytes Record;
    if (WriteProtection) {
        Record = WriteProtection->Protect(ctAlert, Body);
    } else {
        // Before a version is negotiated, and for TLS 1.3, the plaintext record carries 0x0303.
        const bool Legacy = Version == tvTls12 || Version == tvTls11 || Version == tvTls10;
        Record = BuildPlaintextRecord(ctAlert, Legacy ? TlsWireVersion(Version) : 0x0303, Body);
    }
    Output.Append(Record.data(), static_cast<int32_t>(Record.size()));
}

void TWirrelTlsClient::SendHandshake(const TBytes& Message, bool Protected)
{
    TBytes Record;
    if (Protected) {
        if (!WriteProtection) throw EWirrelTlsError("TLS write keys are not installed", taInternalError);
        Record = WriteProtection->Protect(ctHandshake, Message);
    } else {
        // The first ClientHello goes out in a 0x0301 record, which older servers expect; after a
        // HelloRetryRequest the record version is 0x0303.
        Record = BuildPlaintextRecord(ctHandshake, RetryReceived ? 0x0303 : 0x0301, Message);
    }
    Output.Append(Record.data(), static_cast<int32_t>(Record.size()));
    WipeBytes(Record);
}

// Replaces the key pair with a new one for X25519 (29), P-256 (23) or P-384 (24). Other groups are
// refused before the old pair is wiped.
void TWirrelTlsClient::GenerateKeyShare(uint16_t Group)
{
    if (Group != 29 && Group != 23 && Group != 24)
        throw EWirrelTlsError("Unsupported TLS key-share group", taIllegalParameter);
    WipeBytes(KeySharePrivate);
    WipeBytes(KeySharePublic);
    KeyShareGroup = Group;
    if (Group == 29) {
        KeySharePrivate = RandomBytes(32);
        KeySharePublic = X25519PublicKey(KeySharePrivate);
        return;
    }
    const TWirrelCryptoCurveId Curve = Group == 23 ? weP256 : weP384;
    // A random string may fall outside the curve's range of private keys, so a rejected one is
    // wiped and drawn again, up to 128 times.
    for (int Attempt = 0; Attempt < 128; ++Attempt) {
        WipeBytes(KeySharePrivate);
        KeySharePrivate = RandomBytes(Group == 23 ? 32 : 48);
        try {
            KeySharePublic = EcPublicKey(Curve, KeySharePrivate);
            return;
        } catch (const EWirrelCryptoError&) {
            WipeBytes(KeySharePublic);
        }
    }
    WipeBytes(KeySharePrivate);
    throw EWirrelTlsError("Unable to generate a TLS key share", taInternalError);
}

// Needs ClientRandom, SessionId and the key share to be set already. The cookie is included only
// when RetryCookie has been filled.
TBytes TWirrelTlsClient::BuildClientHello()
{
    ServerNameSent = !ServerName.empty() && !IsAddressLiteral(ServerName);
    TWirrelTlsWriter W;
    // The legacy version field stays at TLS 1.2 even though 1.3 is offered; the real list is in
    // extension 43.
    W.WriteUInt16(0x0303);
    W.WriteBytes(ClientRandom);
    W.WriteVector8(SessionId);
    // The wire wants the length in bytes, which sizeof gives: 34 entries make 68.
    W.WriteUInt16(sizeof(OfferedSuites));
    for (const uint16_t S : OfferedSuites) W.WriteUInt16(S);
    // One compression method, and it is null.
    W.WriteUInt8(1);
    W.WriteUInt8(0);

    // Body is reused from one extension to the next, which relies on TakeBytes leaving the writer
    // empty.
    TWirrelTlsWriter Ext, Body;
    if (ServerNameSent) {
        if (ServerName.size() < 1 || ServerName.size() > 253)
            throw EWirrelTlsError("TLS server name has an invalid length", taInternalError);
        // Internationalised names must already be in their ASCII form.
        for (const char C : ServerName)
            if (static_cast<uint8_t>(C) < 0x01 || static_cast<uint8_t>(C) > 0x7F)
                throw EWirrelTlsError("TLS server name must be an ASCII DNS name", taInternalError);
        TWirrelTlsWriter Entry;
        // Name type 0 is a host name. For "ab" the entry is 5 bytes (type, two-byte length, name),
        // and the list around it adds another two-byte length, making 7.
        Entry.WriteUInt8(0);
        Entry.WriteVector16(TBytes(ServerName.begin(), ServerName.end()));
        Body.WriteVector16(Entry.TakeBytes());
        AddExtension(Ext, 0, Body.TakeBytes());
    }
    // Supported groups: 6 bytes listing 29, 23 and 24. They must match what GenerateKeyShare
    // accepts, since a server may ask for a share in another listed group.
    AddExtension(Ext, 10, {0x00, 0x06, 0x00, 0x1D, 0x00, 0x17, 0x00, 0x18});
    // Uncompressed is the one point format offered.
    AddExtension(Ext, 11, {0x01, 0x00});
    Body.WriteUInt16(sizeof(OfferedSignatureSchemes));
    for (const uint16_t S : OfferedSignatureSchemes) Body.WriteUInt16(S);
    AddExtension(Ext, 13, Body.TakeBytes());
    // An empty extended_master_secret extension, followed by an empty renegotiation_info, as suits
    // a first handshake.
    AddExtension(Ext, 23, {});
    AddExtension(Ext, 0xFF01, {0x00});
    // Supported versions: 8 bytes listing TLS 1.3, 1.2, 1.1 and 1.0, newest first.
    AddExtension(Ext, 43, {0x08, 0x03, 0x04, 0x03, 0x03, 0x03, 0x02, 0x03, 0x01});
    if (!RetryCookie.empty()) {
        Body.WriteVector16(RetryCookie);
        AddExtension(Ext, 44, Body.TakeBytes());
    }
    // A single share is sent, for the current KeyShareGroup.
    TWirrelTlsWriter Share;
    Share.WriteUInt16(KeyShareGroup);
    Share.WriteVector16(KeySharePublic);
    Body.WriteVector16(Share.TakeBytes());
    AddExtension(Ext, 51, Body.TakeBytes());
    W.WriteVector16(Ext.TakeBytes());
    return BuildHandshakeMessage(htClientHello, W.TakeBytes());
}

// Can run once per object. A failure leaves the state at tcsFailed and reaches the caller as an
// exception, with no alert, because nothing has been sent yet.
void TWirrelTlsClient::StartHandshake()
{
    if (FState != tcsNew) throw EWirrelTlsError("TLS handshake has already been started", taInternalError);
    try {
        ClientRandom = RandomBytes(32);
        SessionId = RandomBytes(32);
        GenerateKeyShare(29);
        const TBytes Hello = BuildClientHello();
        // The transcript takes the handshake message itself, without the record header that
        // SendHandshake adds.
        Transcript.AddMessage(Hello);
        SendHandshake(Hello, false);
        FState = tcsHandshaking;
        HandshakeStep = hsServerHello;
    } catch (const platform::Exception& E) {
        FFailureMessage = E.Message();
        FState = tcsFailed;
        HandshakeStep = hsNone;
        ClearSecrets();
        for (TBytes* B : {&ClientRandom, &SessionId, &KeySharePublic}) WipeBytes(*B);
        Transcript.Clear();
        Output.Clear();
        throw;
    }
}

TWirrelTlsInputResult TWirrelTlsClient::ProcessInput(const TBytes& Data, int32_t Offset, int32_t Count)
{
    if (!RangeIsValid(static_cast<int64_t>(Data.size()), Offset, Count))
        throw EWirrelTlsError("TLS input range is out of bounds", taInternalError);
    return ProcessInput(Data.data() + Offset, Count);
}

// A deadline of 0 means none. The flag is set before the throw so that a time-out can still be
// told from other failures once the exception has been handled.
void TWirrelTlsClient::CheckDeadline()
{
    if (FDeadline == 0 || platform::GetTickCount64Ms() < FDeadline) return;
    FDeadlinePassed = true;
    throw EWirrelTlsError("TLS key exchange ran past the time-out", taInternalError);
}

// Misuse, such as a negative Count or a call before StartHandshake, throws; protocol and crypto
// errors go through Fail and return irFailed. irProgress means at least one whole record was
// consumed, and irNeedMoreInput that any partial record stays queued.
TWirrelTlsInputResult TWirrelTlsClient::ProcessInput(const uint8_t* Data, int32_t Count)
{
    if (Count < 0) throw EWirrelTlsError("TLS input range is out of bounds", taInternalError);
    if (FState == tcsFailed) return irFailed;
    if (FState == tcsNew) throw EWirrelTlsError("Start the TLS handshake before input", taInternalError);
    // Subtracting avoids overflow: with 1000 bytes left over, up to 4193304 more are accepted.
    if (Count > MaxRecordInput - RecordInput.Count()) {
        Fail("TLS input queue is full", taRecordOverflow, true);
        return irFailed;
    }
    bool Consumed = false;
    try {
        RecordInput.Append(Data, Count);
        ProcessRecords(Consumed);
    } catch (const EWirrelTlsError& E) {
        // This type must be caught before platform::Exception, its base, or the alert it carries
        // would be replaced by an internal error.
        Fail(E.Message(), E.Alert, true);
        return irFailed;
    } catch (const EWirrelCryptoError& E) {
        Fail("TLS crypto failure: " + E.Message(), taInternalError, true);
        return irFailed;
    } catch (const platform::Exception& E) {
        Fail("TLS internal failure: " + E.Message(), taInternalError, true);
        return irFailed;
    } catch (const std::exception& E) {
        Fail(std::string("TLS internal failure: ") + E.what(), taInternalError, true);
        return irFailed;
    }
    if (FState == tcsFailed) return irFailed;
    return Consumed ? irProgress : irNeedMoreInput;
}

// Handles as many whole records as are queued. If a header announces 100 bytes and 60 have
// arrived, nothing is removed, and the same header is read again on the next call.
void TWirrelTlsClient::ProcessRecords(bool& Consumed)
{
    while (RecordInput.Count() >= 5 && FState != tcsFailed) {
        const TBytes Header = RecordInput.Peek(0, 5);
        platform::TByteReader In(Header);
        const uint8_t Type = In.ReadU8();
        const uint16_t RecordVersion = In.ReadU16Be();
        const int32_t Length = In.ReadU16Be();
        // Checked before waiting for the body, so an oversized record fails as soon as its five
        // header bytes are in.
        if (Length > MaxRecordLength) throw EWirrelTlsError("TLS record is too large", taRecordOverflow);
        if (RecordInput.Count() < Length + 5) return;
        TBytes Fragment = RecordInput.Peek(5, Length);
        const TBytesWiper WipeFragment(Fragment);
        // The record must leave the queue before it is handled: handling may call Fail, which
        // clears RecordInput, and a later Discard would then be out of range.
        RecordInput.Discard(Length + 5);
        HandleRecord(Type, RecordVersion, Fragment);
        Consumed = true;
    }
}

void TWirrelTlsClient::HandleRecord(uint8_t Type, uint16_t RecordVersion, const TBytes& Fragment)
{
    // TLS 1.3 also puts 0x0303 in its record headers, so a higher value is never expected here.
    if (RecordVersion < 0x0301 || RecordVersion > 0x0303)
        throw EWirrelTlsError("Unsupported TLS record version", taProtocolVersion);
    const bool Legacy = Version == tvTls12 || Version == tvTls11 || Version == tvTls10;
    if (Type == ctChangeCipherSpec) {
        // RFC 8446, 5: the middlebox-compatibility ChangeCipherSpec is dropped during the handshake.
        if (FState == tcsHandshaking && Fragment.size() == 1 && Fragment[0] == 1 &&
            (Version == tvTls13 || Version == tvNone)) {
            if (RecordVersion != 0x0303)
                throw EWirrelTlsError("Invalid TLS ChangeCipherSpec version", taProtocolVersion);
            return;
        }
        // A legacy ChangeCipherSpec is not dropped; it continues to DispatchContent, which passes
        // it to its handler.
        if (Legacy && RecordVersion != TlsWireVersion(Version))
            throw EWirrelTlsError("Invalid TLS ChangeCipherSpec version", taProtocolVersion);
    }
    if (ReadProtection) {
        uint8_t Inner = 0;
        // The type to act on comes back in Inner, because TLS 1.3 hides the true content type
        // inside the encrypted data.
        TBytes Plain = ReadProtection->Unprotect(Type, RecordVersion, Fragment, Inner);
        const TBytesWiper WipePlain(Plain);
        DispatchContent(Inner, Plain);
        return;
    }
    DispatchContent(Type, Fragment);
}

void TWirrelTlsClient::DispatchContent(uint8_t Type, const TBytes& Payload)
{
    switch (Type) {
    case ctChangeCipherSpec:
        if (Version == tvTls12 || Version == tvTls11 || Version == tvTls10) {
            HandleChangeCipherSpec12(Payload);
            return;
        }
        throw EWirrelTlsError("Unexpected TLS ChangeCipherSpec", taUnexpectedMessage);
    case ctAlert:
        HandleAlert(Payload);
        return;
    case ctHandshake:
        // A message may span several records and one record may hold several messages, so payloads
        // are joined in HandshakeInput first.
        if (static_cast<int64_t>(Payload.size()) > MaxHandshakeInput - HandshakeInput.Count())
            throw EWirrelTlsError("TLS handshake buffer is too large", taDecodeError);
        HandshakeInput.Append(Payload.data(), static_cast<int32_t>(Payload.size()));
        ProcessHandshakeMessages();
        return;
    case ctApplicationData:
        if (FState != tcsEstablished)
            throw EWirrelTlsError("Application data before TLS handshake", taUnexpectedMessage);
        // The caller has to drain this queue with ReadApplicationData; past 16 MiB of unread data
        // the connection fails.
        if (static_cast<int64_t>(Payload.size()) > MaxApplicationData - ApplicationData.Count())
            throw EWirrelTlsError("TLS application-data queue is full", taInternalError);
        ApplicationData.Append(Payload.data(), static_cast<int32_t>(Payload.size()));
        return;
    default:
        throw EWirrelTlsError("Unknown TLS record content type", taUnexpectedMessage);
    }
}

void TWirrelTlsClient::ProcessHandshakeMessages()
{
    while (HandshakeInput.Count() >= 4 && FState != tcsFailed) {
        const TBytes Header = HandshakeInput.Peek(0, 4);
        platform::TByteReader In(Header);
        In.Skip(1); // the type, read with the message
        const int32_t Length = static_cast<int32_t>(In.ReadU24Be());
        if (HandshakeInput.Count() < Length + 4) return;
        // The four header bytes stay with the message, so handlers can read the type from
        // Message[0].
        TBytes Message = HandshakeInput.Peek(0, Length + 4);
        const TBytesWiper WipeMessage(Message);
        // Removed before handling for the same reason as a record: Fail clears this queue too.
        HandshakeInput.Discard(Length + 4);
        HandleHandshakeMessage(Message);
    }
}

// Checks the message type against the step reached, so a message out of order ends the connection.
// ServerHello is tested first because no version is known until it has been handled.
void TWirrelTlsClient::HandleHandshakeMessage(const TBytes& Message)
{
    const uint8_t Type = Message[0];
    if (HandshakeStep == hsServerHello) {
        if (Type != htServerHello) throw EWirrelTlsError("Expected TLS ServerHello", taUnexpectedMessage);
        HandleServerHello(Message);
        return;
    }
    if (Version == tvTls12 || Version == tvTls11 || Version == tvTls10) {
        HandleLegacyHandshakeMessage(Message);
        return;
    }
    if (Version != tvTls13) throw EWirrelTlsError("TLS version is not negotiated", taUnexpectedMessage);
    // Once the handshake is over, the step no longer matters and just the post-handshake messages
    // are accepted.
    if (FState == tcsEstablished || FState == tcsClosing || FState == tcsClosed) {
        HandlePostHandshake(Message);
        return;
    }
    auto Expect = [&](uint8_t Wanted, const char* Text) {
        if (Type != Wanted) throw EWirrelTlsError(Text, taUnexpectedMessage);
    };
    switch (HandshakeStep) {
    case hsEncryptedExtensions:
        Expect(htEncryptedExtensions, "Expected TLS EncryptedExtensions");
        HandleEncryptedExtensions(Message);
        return;
    case hsCertificateOrRequest:
        // The request is optional and precedes the certificate; the hsCertificate step below no
        // longer accepts one.
        if (Type == htCertificateRequest) {
            HandleCertificateRequest13(Message);
            return;
        }
        Expect(htCertificate, "Expected TLS Certificate");
        HandleCertificate13(Message);
        return;
    case hsCertificate:
        Expect(htCertificate, "Expected TLS Certificate");
        HandleCertificate13(Message);
        return;
    case hsCertificateVerify:
        Expect(htCertificateVerify, "Expected TLS CertificateVerify");
        HandleCertificateVerify13(Message);
        return;
    case hsFinished:
        Expect(htFinished, "Expected TLS Finished");
        HandleFinished13(Message);
        return;
    default:
        throw EWirrelTlsError("Unexpected TLS handshake message", taUnexpectedMessage);
    }
}

// ---- after the handshake ----

void TWirrelTlsClient::HandlePostHandshake(const TBytes& Message)
{
    TWirrelTlsReader R = HandshakeBody(Message);
    switch (Message[0]) {
    case htNewSessionTicket: {
        // The ticket's lifetime and age offset are read past, since the ticket is not kept.
        R.ReadUInt32();
        R.ReadUInt32();
        TBytes Nonce = R.ReadVector8();
        WipeBytes(Nonce);
        TBytes Ticket = R.ReadVector16();
        if (Ticket.empty()) throw EWirrelTlsError("Empty TLS session ticket", taDecodeError);
        WipeBytes(Ticket);
        const TBytes Extensions = R.ReadVector16();
        R.ExpectEnd();
        // Only the shape of the block is checked; the client never resumes.
        CheckExtensionBlock(Extensions);
        return;
    }
    case htKeyUpdate: {
        const uint8_t Request = R.ReadUInt8();
        R.ExpectEnd();
        if (Request > 1) throw EWirrelTlsError("Invalid TLS KeyUpdate request", taIllegalParameter);
        // The peer's records after this message use its new keys, so the read side must change
        // before another record is decrypted.
        UpdateTrafficSecret(ServerApplicationSecret, ReadProtection);
        if (Request == 1) SendKeyUpdate();
        return;
    }
    default:
        throw EWirrelTlsError("Unsupported post-handshake message", taUnexpectedMessage);
    }
}

// RFC 8446, 7.2.
void TWirrelTlsClient::UpdateTrafficSecret(TBytes& Secret, std::unique_ptr<TWirrelTlsRecordProtection>& Protection)
{
    const TWirrelCryptoHashId H = SuiteInfo.Hash;
    TBytes Next = HkdfExpandLabel(H, Secret, "traffic upd", {}, TlsHashSize(H));
    // The new protection is built before anything is replaced, so an exception here leaves the old
    // secret and keys paired.
    auto Fresh = TrafficProtection(Next);
    Protection = std::move(Fresh);
    WipeBytes(Secret);
    Secret = std::move(Next);
}

void TWirrelTlsClient::SendKeyUpdate()
{
    // The message must go out under the old write keys, and the switch follows. Its 0x00 asks for
    // no update in return, which keeps the two sides from answering each other endlessly.
    SendHandshake(BuildHandshakeMessage(htKeyUpdate, {0x00}), true);
    UpdateTrafficSecret(ClientApplicationSecret, WriteProtection);
}

void TWirrelTlsClient::HandleAlert(const TBytes& Payload)
{
    if (Payload.size() != 2) throw EWirrelTlsError("Malformed TLS alert", taDecodeError);
    const uint8_t Level = Payload[0], Description = Payload[1];
    if (Description == taCloseNotify) {
        // Set before Close, which reads it to choose between tcsClosed and tcsClosing.
        FPeerClosed = true;
        // Answers the peer's close_notify with one of our own unless it has already gone out.
        if (!FCloseSent) Close();
        FState = FCloseSent ? tcsClosed : tcsClosing;
        return;
    }
    if (Level != 1 && Level != 2) throw EWirrelTlsError("Malformed TLS alert level", taDecodeError);
    // Warnings end the connection as well: only close_notify ends it gracefully.
    Fail("Peer sent TLS alert " + std::to_string(Description), Description, false);
}

// Queues a single close_notify however often it is called. Without a live connection it just marks
// the close as sent. Reading goes on until the peer closes too, so the state is tcsClosing until
// then.
void TWirrelTlsClient::Close()
{
    if (FCloseSent) return;
    if (FState == tcsNew || FState == tcsClosed || FState == tcsFailed) {
        FCloseSent = true;
        return;
    }
    SendAlert(1, taCloseNotify);
    FCloseSent = true;
    FState = FPeerClosed ? tcsClosed : tcsClosing;
}

// Encrypts the data into Output, and the caller still has to send it from there. The result is
// Count, as the whole range is taken or an exception is thrown; zero bytes produce no record.
int32_t TWirrelTlsClient::WriteApplicationData(const uint8_t* Data, int32_t DataLength, int32_t Offset, int32_t Count)
{
    if (!RangeIsValid(DataLength, Offset, Count))
        throw EWirrelTlsError("TLS plaintext range is out of bounds", taInternalError);
    if (FState != tcsEstablished || FCloseSent)
        throw EWirrelTlsError("TLS application-data writes are closed", taInternalError);
    int32_t Done = 0;
    bool First = true;
    while (Done < Count) {
        // 16384 bytes is the TLS limit for one record's plaintext: 40000 bytes become 16384, 16384
        // and 7232. Under TLS 1.0 with CBC they become 1, 16384, 16384 and 7231.
        int32_t Chunk = std::min<int32_t>(Count - Done, 16384);
        // 1/n-1 record splitting keeps the first block of a TLS 1.0 CBC record unpredictable.
        if (First && Version == tvTls10 && SuiteInfo.IsCbc && Count > 1) Chunk = 1;
        // Local to the call, so the one-byte split happens again on each write.
        First = false;
        TBytes Copy(Data + Offset + Done, Data + Offset + Done + Chunk);
        const TBytesWiper WipeCopy(Copy);
        TBytes Record = WriteProtection->Protect(ctApplicationData, Copy);
        const TBytesWiper WipeRecord(Record);
        Output.Append(Record.data(), static_cast<int32_t>(Record.size()));
        Done += Chunk;
    }
    return Count;
}

} // namespace wirrel
