/*
 * Holds the keys and running state needed to protect or to open a series of TLS records. The
 * caller creates an object once the traffic keys are known and then passes records through Protect
 * or Unprotect in order. Both advance the same Sequence, and under TLS 1.0 the same Iv, so one
 * object can serve sending or receiving but not both.
 */
#pragma once
// Protection of the records of one direction under one set of traffic keys: TLS 1.3 AEAD,
// TLS 1.2 AEAD, and CBC with HMAC (MAC-then-encrypt) for TLS 1.0 to 1.2.

#include "Wirrel.Tls.Types.h"

#include <memory>

namespace wirrel {

class TWirrelTlsRecordProtection {
public:
    // Throws if a key, IV or MAC key does not have the length the suite states, or if Version
    // differs from Suite.Version.
    TWirrelTlsRecordProtection(TWirrelTlsVersion Version, const TWirrelTlsCipherSuiteInfo& Suite, const TBytes& Key,
                               const TBytes& Iv, const TBytes& MacKey);
    ~TWirrelTlsRecordProtection();
    // A copy would continue from the same sequence number under the same key and so repeat nonces.
    TWirrelTlsRecordProtection(const TWirrelTlsRecordProtection&) = delete;
    TWirrelTlsRecordProtection& operator=(const TWirrelTlsRecordProtection&) = delete;

    TBytes Protect(uint8_t ContentType, const TBytes& Plaintext);
    TBytes Unprotect(uint8_t ContentType, uint16_t RecordVersion, const TBytes& Fragment, uint8_t& InnerType);

    TBytes BuildRecord(uint8_t ContentType, const TBytes& Fragment) const;
    TBytes BuildMacInput(uint8_t ContentType, uint16_t Version, const TBytes& Fragment) const;
    TBytes SequenceBytes() const;
    TBytes BuildNonce() const;
    void CheckSequence() const;
    void AdvanceSequence();

    TWirrelTlsVersion Version;
    TWirrelTlsCipherSuiteInfo Suite;
    // The number of the next record, starting at 0 for a new set of keys.
    uint64_t Sequence = 0;
    bool SequenceExhausted = false;
    // A reference to the live member, whose content changes with the records under TLS 1.0 CBC.
    const TBytes& CurrentIv() const { return Iv; }

private:
    TBytes ProtectCbc(uint8_t ContentType, const TBytes& Plaintext);
    TBytes ProtectAead13(uint8_t ContentType, const TBytes& Plaintext);
    TBytes ProtectAead12(uint8_t ContentType, const TBytes& Plaintext);
    TBytes UnprotectCbc(uint8_t ContentType, uint16_t RecordVersion, const TBytes& Fragment);
    TBytes UnprotectAead13(uint8_t ContentType, uint16_t RecordVersion, const TBytes& Fragment, uint8_t& InnerType);
    TBytes UnprotectAead12(uint8_t ContentType, uint16_t RecordVersion, const TBytes& Fragment);
    void CheckSeal(const TBytes& Plaintext, const TBytes& Ciphertext, const TBytes& Tag) const;
    void Open(const TBytes& Ciphertext, const TBytes& Nonce, const TBytes& Aad, const TBytes& Tag, TBytes& Plain);

    std::unique_ptr<TWirrelCryptoCipher> Cipher;
    TBytes Iv;
    TBytes MacKey;
};

} // namespace wirrel
