#pragma once
// The TLS client's shared vocabulary: the alert-carrying error, the byte queue of received and
// pending bytes, byte routines, protocol versions and the cipher-suite table.

#include "Wirrel.Crypto.Functions.h"
#include "Wirrel.Crypto.h"

#include "Rtl.Exception.h"

#include <cstdint>
#include <string>

namespace wirrel {

// Alert descriptions (RFC 8446, 6).
constexpr uint8_t taCloseNotify = 0, taUnexpectedMessage = 10, taBadRecordMac = 20, taRecordOverflow = 22,
                  taHandshakeFailure = 40, taBadCertificate = 42, taIllegalParameter = 47, taDecodeError = 50,
                  taDecryptError = 51, taProtocolVersion = 70, taInternalError = 80, taNoRenegotiation = 100,
                  taMissingExtension = 109, taUnsupportedExtension = 110;

// Record content types (RFC 8446, 5.1; change_cipher_spec is TLS 1.2's, kept by 1.3 for middleboxes).
constexpr uint8_t ctChangeCipherSpec = 20, ctAlert = 21, ctHandshake = 22, ctApplicationData = 23;

// Handshake message types (RFC 8446, 4; hello_request, server_key_exchange, server_hello_done and
// client_key_exchange are TLS 1.2's, RFC 5246, 7.4; message_hash stands in for a hashed
// ClientHello in the transcript, RFC 8446, 4.4.1).
constexpr uint8_t htHelloRequest = 0, htClientHello = 1, htServerHello = 2, htNewSessionTicket = 4,
                  htEncryptedExtensions = 8, htCertificate = 11, htServerKeyExchange = 12, htCertificateRequest = 13,
                  htServerHelloDone = 14, htCertificateVerify = 15, htClientKeyExchange = 16, htFinished = 20,
                  htKeyUpdate = 24, htMessageHash = 254;

class EWirrelTlsError : public platform::Exception {
public:
    EWirrelTlsError(const std::string& Message, uint8_t Alert) : Exception(Message), Alert(Alert) {}
    uint8_t Alert;
};

// WipeBytes (zero-fill, then empty) and TBytesWiper are the crypto library's.

// Compares without early exit; arrays of different lengths are unequal at once.
bool ConstantTimeEqual(const TBytes& A, const TBytes& B);
TBytes CopyBytes(const TBytes& Source);
// A big-endian number without its leading zero bytes (zero becomes empty).
TBytes StripLeadingZeros(const TBytes& Value);
// offset >= 0, count >= 0 and the range within Length: the one range rule of the TLS buffers.
bool RangeIsValid(int64_t Length, int64_t Offset, int64_t Count);
// Grows Data to hold Needed bytes, keeping its first Used: the capacity starts from the current one
// raised to Minimum and doubles, taking Needed exactly once a candidate passes ExactAbove. The old
// storage is wiped rather than freed with its bytes.
void GrowWiped(TBytes& Data, int64_t Used, int64_t Needed, int64_t Minimum, int64_t ExactAbove);

class TWirrelTlsByteQueue {
public:
    TWirrelTlsByteQueue() = default;
    ~TWirrelTlsByteQueue() { Clear(); }
    TWirrelTlsByteQueue(const TWirrelTlsByteQueue&) = delete;
    TWirrelTlsByteQueue& operator=(const TWirrelTlsByteQueue&) = delete;

    int32_t Count() const { return Tail - Head; }
    int32_t Capacity() const { return static_cast<int32_t>(Data.size()); }
    void Reserve(int32_t N);
    void Append(const TBytes& Bytes, int32_t Offset, int32_t Count);
    void Append(const uint8_t* Bytes, int32_t Count);
    int32_t Read(uint8_t* Output, int32_t OutputLength, int32_t Offset, int32_t Count);
    int32_t Read(TBytes& Output, int32_t Offset, int32_t Count);
    TBytes Peek(int32_t Offset, int32_t Count) const;
    uint8_t ByteAt(int32_t Offset) const;
    void Discard(int32_t Count);
    void Clear();

    // For tests of the storage discipline.
    const TBytes& Storage() const { return Data; }
    int32_t HeadIndex() const { return Head; }
    int32_t TailIndex() const { return Tail; }

private:
    TBytes Data;
    int32_t Head = 0;
    int32_t Tail = 0;
};

enum TWirrelTlsVersion : uint8_t { tvNone = 0, tvTls12 = 1, tvTls13 = 2, tvTls11 = 3, tvTls10 = 4 };
enum TWirrelTlsKeyExchange : uint8_t { kxNone = 0, kxEcdhe = 1, kxDhe = 2, kxRsa = 3 };
enum TWirrelTlsKeyKind : uint8_t { kkNone = 0, kkRsa = 1, kkEc = 2 };

struct TWirrelTlsCipherSuiteInfo {
    uint16_t Code = 0;
    TWirrelTlsVersion Version = tvNone;
    TWirrelCryptoCipherId Cipher = 0;
    TWirrelCryptoHashId Hash = 0;
    int32_t KeyLength = 0;
    int32_t FixedIvLength = 0;
    int32_t BlockSize = 0;
    TWirrelCryptoHashId MacHash = 0;
    int32_t MacLength = 0;
    TWirrelTlsKeyExchange KeyExchange = kxNone;
    bool IsCbc = false;
    TWirrelTlsKeyKind Authentication = kkNone;
};

uint16_t TlsWireVersion(TWirrelTlsVersion Version);
bool LookupCipherSuite(uint16_t Code, TWirrelTlsVersion Version, TWirrelTlsCipherSuiteInfo& Info);

} // namespace wirrel
