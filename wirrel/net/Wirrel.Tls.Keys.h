#pragma once
// The handshake transcript, the key derivations of TLS 1.3 (RFC 8446, 7.1) and TLS 1.0 to 1.2
// (RFC 5246, 5; RFC 2246, 5), and what the client does with the server's certificates.

#include "Wirrel.Tls.Types.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace wirrel {

class TWirrelTlsTranscript {
public:
    TWirrelTlsTranscript() = default;
    ~TWirrelTlsTranscript() { Clear(); }
    TWirrelTlsTranscript(const TWirrelTlsTranscript&) = delete;
    TWirrelTlsTranscript& operator=(const TWirrelTlsTranscript&) = delete;

    void Reserve(int32_t N);
    void AddMessage(const TBytes& Message);
    TBytes Hash(TWirrelCryptoHashId Id) const;
    // MD5 followed by SHA-1 (TLS 1.0 and 1.1).
    TBytes LegacyHash() const;
    // RFC 8446, 4.4.1: the transcript becomes one message_hash message.
    void ReplaceWithMessageHash(TWirrelCryptoHashId Id);
    void Clear();
    int32_t Length() const { return FLength; }
    TBytes Content() const { return TBytes(Data.begin(), Data.begin() + FLength); }

private:
    TBytes Data;
    int32_t FLength = 0;
};

TBytes TlsLabelBytes(const std::string& Text);
TBytes ConcatBytes(const TBytes& A, const TBytes& B);
TBytes ConcatBytes(std::initializer_list<const TBytes*> Parts);
int32_t TlsHashSize(TWirrelCryptoHashId Id);

// RFC 8446, 7.1.
TBytes HkdfExpandLabel(TWirrelCryptoHashId Id, const TBytes& Secret, const std::string& Label, const TBytes& Context,
                       int32_t Length);
TBytes DeriveSecret(TWirrelCryptoHashId Id, const TBytes& Secret, const std::string& Label,
                    const TBytes& TranscriptHash);
// RFC 8446, 4.4.4.
TBytes FinishedVerifyData(TWirrelCryptoHashId Id, const TBytes& BaseKey, const TBytes& TranscriptHash);
// RFC 5246, 5.
TBytes Tls12Prf(TWirrelCryptoHashId Id, const TBytes& Secret, const std::string& Label, const TBytes& Seed,
                int32_t Length);
// RFC 2246, 5.
TBytes Tls10Prf(const TBytes& Secret, const std::string& Label, const TBytes& Seed, int32_t Length);

struct TWirrelTlsSignatureSchemeInfo {
    TWirrelTlsKeyKind Kind = kkNone;
    TWirrelCryptoHashId Hash = 0;
    TWirrelCryptoCurveId Curve = 0;
    TWirrelCryptoRsaPadding Padding = 0;
    bool AllowedInTls13 = false;
};

bool LookupSignatureScheme(uint16_t Code, TWirrelTlsSignatureSchemeInfo& Info);
// a < b as big-endian magnitudes; a shorter array is smaller.
bool BytesLess(const TBytes& A, const TBytes& B);

class TWirrelTlsPeerKey {
public:
    TWirrelTlsPeerKey() = default;
    ~TWirrelTlsPeerKey();
    TWirrelTlsPeerKey(const TWirrelTlsPeerKey&) = delete;
    TWirrelTlsPeerKey& operator=(const TWirrelTlsPeerKey&) = delete;

    static std::unique_ptr<TWirrelTlsPeerKey> FromCertificate(const TBytes& Certificate);
    bool VerifySignature(uint16_t Scheme, const TBytes& Content, const TBytes& Signature, bool Tls13) const;
    bool VerifyLegacySignature(const TBytes& Content, const TBytes& Signature) const;
    TBytes EncryptPremaster(const TBytes& Premaster) const;

    TWirrelTlsKeyKind Kind = kkNone;
    TWirrelCryptoCurveId Curve = 0;
    TBytes Modulus;
    TBytes Exponent;
    TBytes Point;
};

// Raises EWirrelTlsError "Invalid server certificate: ..." (bad_certificate) unless the chain,
// leaf first, leads to a trusted root, every certificate is valid now, and the leaf names the host.
void ValidateServerCertificates(const std::vector<TBytes>& Certificates, const std::string& ServerName);
// The same at a given Unix time, against the given roots only (DER).
void ValidateCertificateChain(const std::vector<TBytes>& Certificates, const std::string& ServerName,
                              const std::vector<TBytes>& Roots, int64_t NowSeconds);

// The trusted roots: the platform's store, read once, plus roots added here (a test CA, a private CA).
void AddTrustedRootCertificate(const TBytes& Der);
void ClearAddedTrustedRoots();
std::vector<TBytes> TrustedRootCertificates();
// The platform's root store (one half per platform).
std::vector<TBytes> LoadPlatformRootCertificates();

} // namespace wirrel
