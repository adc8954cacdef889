/*
 * Holds one client session from the first handshake message to the close: byte queues, record
 * protections, transcript and secrets. A caller runs StartHandshake, then alternates ReadOutput
 * and ProcessInput until HandshakeComplete. After that, plaintext goes in through
 * WriteApplicationData and comes out through ReadApplicationData. Output has to be drained after
 * failed input too, because an alert may be waiting there.
 */
#pragma once
// The TLS client engine: a state machine for TLS 1.3 (RFC 8446) and TLS 1.2, 1.1, 1.0 (RFC 5246,
// 4346, 2246) that owns no socket. Bytes go in through ProcessInput and out through ReadOutput;
// the transport around it does all waiting.

#include "Wirrel.Tls.Keys.h"
#include "Wirrel.Tls.RecordLayer.h"
#include "Wirrel.Tls.Types.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace wirrel {

// The TLS transport acts on these: tcsNew makes it start the handshake, tcsFailed makes it raise
// the stored message, and tcsClosing or tcsClosed before completion counts as a close by the peer.
enum TWirrelTlsClientState : uint8_t {
    tcsNew = 0,
    tcsHandshaking = 1,
    tcsEstablished = 2,
    tcsClosing = 3,
    tcsClosed = 4,
    tcsFailed = 5
};

// ServerHello is shared because the version is settled there. Values 2 to 6 then follow the
// server's TLS 1.3 flight, and 7 to 11 that of TLS 1.2 and below.
enum TWirrelTlsHandshakeStep : uint8_t {
    hsNone = 0,
    hsServerHello = 1,
    hsEncryptedExtensions = 2,
    // CertificateRequest is optional in TLS 1.3, so either message may come at this point.
    hsCertificateOrRequest = 3,
    hsCertificate = 4,
    hsCertificateVerify = 5,
    hsFinished = 6,
    hsLegacyCertificate = 7,
    hsServerKeyExchange = 8,
    hsServerHelloDone = 9,
    hsChangeCipherSpec = 10,
    hsLegacyFinished = 11,
    hsComplete = 12
};

// The transport tests for irFailed alone; after the other two it looks at the state and the queues
// to decide whether to read more.
enum TWirrelTlsInputResult : uint8_t { irProgress = 0, irNeedMoreInput = 1, irFailed = 2 };

class TWirrelTlsClient {
public:
    explicit TWirrelTlsClient(const std::string& ServerName);
    virtual ~TWirrelTlsClient();
    TWirrelTlsClient(const TWirrelTlsClient&) = delete;
    TWirrelTlsClient& operator=(const TWirrelTlsClient&) = delete;

    void StartHandshake();
    TWirrelTlsInputResult ProcessInput(const TBytes& Data, int32_t Offset, int32_t Count);
    TWirrelTlsInputResult ProcessInput(const uint8_t* Data, int32_t Count);
    int32_t PendingOutputCount() const { return Output.Count(); }
    // The transport takes a result below 1 while output is pending as a stall and raises.
    int32_t ReadOutput(uint8_t* Buffer, int32_t BufferLength, int32_t Offset, int32_t Count);
    int32_t ApplicationDataCount() const { return ApplicationData.Count(); }
    int32_t ReadApplicationData(uint8_t* Buffer, int32_t BufferLength, int32_t Offset, int32_t Count);
    // The transport expects the whole Count to be accepted and treats a smaller result as an
    // error.
    int32_t WriteApplicationData(const uint8_t* Data, int32_t DataLength, int32_t Offset, int32_t Count);
    void Close();
    int32_t PeerCertificateCount() const { return static_cast<int32_t>(PeerCertificates.size()); }
    TBytes PeerCertificate(int32_t Index) const;

    TWirrelTlsClientState State() const { return FState; }
    TWirrelTlsHandshakeStep Step() const { return HandshakeStep; }
    TWirrelTlsVersion NegotiatedVersion() const { return Version; }
    uint16_t NegotiatedCipherSuite() const { return CipherSuite; }
    bool HandshakeComplete() const { return FHandshakeComplete; }
    // Lets the transport tell an orderly end of stream from a connection that was cut off.
    bool PeerClosed() const { return FPeerClosed; }
    bool CloseSent() const { return FCloseSent; }
    const std::string& FailureMessage() const { return FFailureMessage; }
    uint8_t FailureAlert() const { return FFailureAlert; }
    bool UsedExtendedMasterSecret() const { return ExtendedMasterSecret; }
    // Tick (platform clock, ms) past which the slow key computations give up; 0 for none.
    void SetDeadline(uint64_t TickMs) { FDeadline = TickMs; }
    // The handshake failed because the deadline passed during a key computation.
    bool DeadlinePassed() const { return FDeadlinePassed; }

protected:
    // Shared by the handshake steps.
    void CheckDeadline();
    void Fail(const std::string& Message, uint8_t Alert, bool SendAlertRecord);
    void SendAlert(uint8_t Level, uint8_t Description);
    void SendHandshake(const TBytes& Message, bool Protected);
    // Takes the group as an argument since a HelloRetryRequest can ask for a different one than
    // the first ClientHello offered.
    void GenerateKeyShare(uint16_t Group);
    TBytes BuildClientHello();
    void ClearSecrets();
    void ClearPeerCertificates();
    // The server's Finished (1.2) or the client's (1.3) ended the handshake.
    void CompleteHandshake();

    void ProcessRecords(bool& Consumed);
    // Type is the one in the record header. A protected TLS 1.3 record carries its real content
    // type inside the encrypted part, which is why DispatchContent takes a type of its own.
    void HandleRecord(uint8_t Type, uint16_t RecordVersion, const TBytes& Fragment);
    void DispatchContent(uint8_t Type, const TBytes& Payload);
    // Messages and records do not line up: a 20000-byte Certificate message needs at least two
    // records (16384 + 3616), and one record may hold several messages. HandshakeInput bridges the
    // two.
    void ProcessHandshakeMessages();
    void HandleHandshakeMessage(const TBytes& Message);

    // TLS 1.3 and the ServerHello of every version.
    void HandleServerHello(const TBytes& Message);
    // RFC 8446 allows one retry per handshake and requires the following ServerHello to keep the
    // retry's cipher suite; RetryReceived and RetrySuite carry this over.
    void HandleHelloRetryRequest(const TBytes& Message, uint16_t Suite, uint16_t Group, const TBytes& Cookie);
    void HandleServerHello13(const TBytes& Message, uint16_t Suite, uint16_t Group, const TBytes& KeyExchange,
                             const TBytes& Random, bool HasCookie);
    void DeriveHandshakeKeys(const TBytes& Shared);
    void HandleEncryptedExtensions(const TBytes& Message);
    void HandleCertificateRequest13(const TBytes& Message);
    void HandleCertificate13(const TBytes& Message);
    void HandleCertificateVerify13(const TBytes& Message);
    void HandleFinished13(const TBytes& Message);
    // In the RFC 8446 key schedule these secrets cover the transcript up to the server's Finished,
    // so the client's Finished must not be in it yet.
    void DeriveApplicationKeys();
    void SendClientFinished13();
    void AcceptPeerCertificates();
    // Total is a reference so that one sum can run over the whole certificate list.
    void StorePeerCertificate(const TBytes& Certificate, size_t& Total);
    std::unique_ptr<TWirrelTlsRecordProtection> TrafficProtection(const TBytes& Secret) const;

    // TLS 1.2 and below.
    void FinishLegacyServerHello(const TBytes& Message, const TBytes& SessionEcho, bool HasKeyShareOrCookie,
                                 bool HasServerName, bool HasEms, const TBytes& Random);
    void HandleLegacyHandshakeMessage(const TBytes& Message);
    void HandleCertificate12(const TBytes& Message);
    void HandleServerKeyExchange(const TBytes& Message);
    void HandleCertificateRequest12(const TBytes& Message);
    void HandleServerHelloDone(const TBytes& Message);
    void SendClientFlight12();
    // In these versions ChangeCipherSpec is a record type of its own, not a handshake message, and
    // stays out of the transcript.
    void HandleChangeCipherSpec12(const TBytes& Payload);
    void HandleFinished12(const TBytes& Message);

    // After the handshake.
    void HandlePostHandshake(const TBytes& Message);
    void HandleAlert(const TBytes& Payload);
    // Takes secret and protection by reference as a pair, so one routine serves either direction.
    // They must change together: new keys come from the new secret, and the record sequence number
    // restarts at 0.
    void UpdateTrafficSecret(TBytes& Secret, std::unique_ptr<TWirrelTlsRecordProtection>& Protection);
    // RFC 8446 has the KeyUpdate message itself go out under the old keys; the sending keys change
    // after it.
    void SendKeyUpdate();

    std::string ServerName;
    TWirrelTlsClientState FState = tcsNew;
    TWirrelTlsHandshakeStep HandshakeStep = hsNone;
    TWirrelTlsVersion Version = tvNone;
    uint16_t CipherSuite = 0;
    TWirrelTlsCipherSuiteInfo SuiteInfo;
    uint16_t RetrySuite = 0;
    bool RetryReceived = false;
    bool ServerNameSent = false;
    bool ExtendedMasterSecret = false;
    bool CertificateRequested = false;
    bool FPeerClosed = false;
    bool FCloseSent = false;
    bool FHandshakeComplete = false;
    std::string FFailureMessage;
    uint8_t FFailureAlert = 0;
    uint64_t FDeadline = 0;
    bool FDeadlinePassed = false;
    // Transport reads end at arbitrary points, so a partial record waits here for its remaining
    // bytes.
    TWirrelTlsByteQueue RecordInput;
    TWirrelTlsByteQueue HandshakeInput;
    TWirrelTlsByteQueue Output;
    TWirrelTlsByteQueue ApplicationData;
    TWirrelTlsTranscript Transcript;
    std::unique_ptr<TWirrelTlsRecordProtection> ReadProtection;
    std::unique_ptr<TWirrelTlsRecordProtection> WriteProtection;
    // The legacy key derivation uses both randoms, in client-server order for the master secret
    // and server-client order for the key block.
    TBytes ClientRandom;
    TBytes ServerRandom;
    TBytes SessionId;
    uint16_t KeyShareGroup = 0;
    TBytes KeySharePrivate;
    TBytes KeySharePublic;
    TBytes RetryCookie;
    TBytes ClientHandshakeSecret, ServerHandshakeSecret;
    TBytes MasterSecret;
    TBytes ClientApplicationSecret, ServerApplicationSecret;
    TBytes ServerKeyShare;
    TBytes DhPrime, DhGenerator;
    // Server keys of the legacy handshake, kept apart from ReadProtection because they apply from
    // the server's ChangeCipherSpec on.
    TBytes PendingServerKey, PendingServerIv, PendingServerMacKey;
    std::vector<TBytes> PeerCertificates;
    std::unique_ptr<TWirrelTlsPeerKey> PeerKey;
};

std::unique_ptr<TWirrelTlsClient> CreateTlsClient(const std::string& ServerName);

// Helpers of the handshakes.
bool IsValidDhElement(const TBytes& Value, const TBytes& Prime);
bool IsAddressLiteral(const std::string& Name);
// Walks an extension list: type and vector16 body each; at most 64 types, none twice.
void ForEachExtension(const TBytes& Block, const std::function<void(uint16_t Type, const TBytes& Body)>& Visit);
// The same checks without looking at the bodies.
void CheckExtensionBlock(const TBytes& Block);
// Version matters beside H: TLS 1.2 runs the PRF on one hash, while 1.0 and 1.1 combine MD5 and
// SHA-1.
TBytes LegacyPrf(TWirrelTlsVersion Version, TWirrelCryptoHashId H, const TBytes& Secret, const std::string& Label,
                 const TBytes& Seed, int32_t Length);

} // namespace wirrel
