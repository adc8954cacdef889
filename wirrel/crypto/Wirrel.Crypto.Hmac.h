/*
 * Declares the keyed hash base, which holds the key, and HMAC, which wraps a hash object it
 * creates and owns.
 */
#pragma once
// HMAC (RFC 2104) over any hash class.

#include "Wirrel.Crypto.HashAlgorithm.h"

namespace wirrel {

class TKeyedHashAlgorithm : public THashAlgorithm {
public:
    ~TKeyedHashAlgorithm() override;
    const TBytes& KeyValue() const { return FKeyValue; }

protected:
    TBytes FKeyValue;
};

class THMAC : public TKeyedHashAlgorithm {
public:
    THMAC(THashAlgorithmClass HashClass, const TBytes& Key);
    ~THMAC() override;

    void HashCore(const uint8_t* Data, int32_t Offset, int32_t Count) override;
    TBytes HashFinal() override;
    // ClassHashSize stays 0 here, as the digest length depends on the hash chosen at construction.
    int32_t HashSize() const override { return FInner->HashSize(); }
    void Initialize() override;
    int32_t BlockSize() const { return FBlockSize; }
    const TBytes& InnerPad() const { return FInnerPad; }
    const TBytes& OuterPad() const { return FOuterPad; }

private:
    std::unique_ptr<THashAlgorithm> FInner;
    bool FInnerStarted = false;
    // Both pads are the block-sized key XORed with a constant, so they are as secret as the key.
    TBytes FInnerPad;
    TBytes FOuterPad;
    int32_t FBlockSize = 64;
};

} // namespace wirrel
