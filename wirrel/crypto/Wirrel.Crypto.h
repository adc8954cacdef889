/*
 * Lets callers use the library through plain ids, byte vectors and a few owning classes, without
 * including any algorithm header. The ids are aliases of uint8_t, so the compiler accepts any
 * small number and range checks have to happen at run time. Hash, HMAC and cipher objects hold
 * their algorithm through a unique_ptr, take data in calls and return fresh vectors or fill the
 * caller's. The one-shot functions cover the case where the whole input is at hand.
 */
#pragma once
// The one door to the cryptography library: algorithm ids, four object classes and one-shot routines.

#include <cstdint>
#include <memory>
#include <string>

#include "Wirrel.Crypto.Errors.h"

namespace wirrel {

// Forward declarations are enough for the unique_ptr members below, provided that constructors and
// destructors are defined where the types are complete.
class THashAlgorithm;
class THMAC;
class TSymmetricAlgorithm;
class TWirrelCryptoASN1Compiler;
class TWirrelCryptoECCryptographyFp;
struct TWirrelCryptoECParameters;

using TWirrelCryptoHashId = uint8_t;
// The values index the size table of DigestSize, and whSHA512 is its upper bound; a new id needs
// changes there and in HashClass.
constexpr TWirrelCryptoHashId whMD5 = 0, whSHA1 = 1, whSHA224 = 2, whSHA256 = 3, whSHA384 = 4, whSHA512 = 5;
using TWirrelCryptoCipherId = uint8_t;
constexpr TWirrelCryptoCipherId wcAES = 0, wcDES = 1, wc3DES = 2, wcChaCha20Poly1305 = 3;
using TWirrelCryptoCipherMode = uint8_t;
// The order is that of the table in the cipher constructor which translates these modes for the
// algorithm class, and wmAEAD must stay the highest.
constexpr TWirrelCryptoCipherMode wmECB = 0, wmCBC = 1, wmCTR = 2, wmCFB128 = 3, wmAEAD = 4;
using TWirrelCryptoCurveId = uint8_t;
// weP521 serves as the upper bound when curve ids are checked.
constexpr TWirrelCryptoCurveId weP256 = 0, weP384 = 1, weP521 = 2;
using TWirrelCryptoAsn1Format = uint8_t;
constexpr TWirrelCryptoAsn1Format wfCertificate = 0, wfEcSignature = 1, wfRsaPublicKey = 2, wfRsaPrivateKey = 3,
                                  wfRsaPssParams = 4;
using TWirrelCryptoRsaPadding = uint8_t;
constexpr TWirrelCryptoRsaPadding wrPkcs1v15 = 0, wrPss = 1;

int32_t DigestSize(TWirrelCryptoHashId Id);

// These three throw on bad input and return nothing otherwise; call them before a length is
// narrowed to int32_t.
void CheckBufferRange(const TBytes& Bytes, int32_t Offset, int32_t Count);
void CheckBufferSize(const void* Buffer, int64_t Size);
void CheckSizeLimit(const TBytes& Bytes, const std::string& Name);

// Feed data with any mix of the Update methods, then call Final, after which the object takes a
// new message. It can be neither copied nor moved, because the unique_ptr rules out copying and
// the declared destructor suppresses the implicit move.
class TWirrelCryptoHash {
public:
    explicit TWirrelCryptoHash(TWirrelCryptoHashId Id);
    ~TWirrelCryptoHash();
    int32_t HashSize() const;
    void Update(const TBytes& Bytes);
    void UpdateRange(const TBytes& Bytes, int32_t Offset, int32_t Count);
    void UpdateBuffer(const void* Buffer, int64_t Size);
    TBytes Final();

private:
    std::unique_ptr<THashAlgorithm> FHash;
};

// Works like the hash class with a key fixed at construction. Reset abandons a message half way;
// after Final it is not needed, since Final restarts the object itself.
class TWirrelCryptoHmac {
public:
    TWirrelCryptoHmac(TWirrelCryptoHashId Id, const TBytes& Key);
    ~TWirrelCryptoHmac();
    int32_t HashSize() const;
    void Update(const TBytes& Bytes);
    void UpdateRange(const TBytes& Bytes, int32_t Offset, int32_t Count);
    void UpdateBuffer(const void* Buffer, int64_t Size);
    void Reset();
    TBytes Final();

private:
    std::unique_ptr<THMAC> FHmac;
};

// The mode chosen at construction decides which pair of methods works: Seal and Open for wmAEAD,
// Encrypt and Decrypt for the rest. The wrong pair throws. Calls set the IV and other state on the
// shared FCipher, so one object must not be used by two threads at once.
class TWirrelCryptoCipher {
public:
    TWirrelCryptoCipher(TWirrelCryptoCipherId Cipher, TWirrelCryptoCipherMode Mode, const TBytes& Key);
    ~TWirrelCryptoCipher();
    int32_t BlockSize() const;
    TBytes Encrypt(const TBytes& Data, const TBytes& IV);
    TBytes Decrypt(const TBytes& Data, const TBytes& IV);
    // Ciphertext may be the same object as Plaintext, which encrypts in place. Tag is assigned
    // only on success.
    void Seal(const TBytes& Plaintext, const TBytes& Nonce, const TBytes& AdditionalData, TBytes& Ciphertext,
              TBytes& Tag);
    // False means that the tag is not 16 bytes long; other failures throw. Plaintext may be the
    // same object as Ciphertext.
    bool Open(const TBytes& Ciphertext, const TBytes& Nonce, const TBytes& AdditionalData, const TBytes& Tag,
              TBytes& Plaintext);

private:
    void CheckIv(const TBytes& IV) const;
    TBytes Transform(const TBytes& Data, const TBytes& IV, bool Encrypting);
    TBytes Cfb128(const TBytes& Data, const TBytes& IV, bool Encrypting);
    void AeadInto(TBytes& Target, const TBytes& Input, bool Sealing);

    std::unique_ptr<TSymmetricAlgorithm> FCipher;
    // Kept beside FCipher because the algorithm object cannot tell wmCFB128 from wmECB: both are
    // set up as ECB there.
    TWirrelCryptoCipherMode FMode;
};

class TWirrelCryptoAsn1Document {
public:
    TWirrelCryptoAsn1Document(TWirrelCryptoAsn1Format Format, const TBytes& Der);
    ~TWirrelCryptoAsn1Document();
    TBytes GetBytes(const std::string& Name) const;
    TBytes GetUnsignedInteger(const std::string& Name) const;
    std::string GetObjectIdentifier(const std::string& Name) const;

private:
    const class TWirrelCryptoLexemInfo* Element(const std::string& Name) const;
    std::unique_ptr<TWirrelCryptoASN1Compiler> FCompiler;
};

TBytes HashBytes(TWirrelCryptoHashId Id, const TBytes& Bytes);
TBytes HashBuffer(TWirrelCryptoHashId Id, const void* Buffer, int64_t Size);
TBytes HmacBytes(TWirrelCryptoHashId Id, const TBytes& Key, const TBytes& Data);
// Gives the same result as HmacBytes, to which it forwards.
TBytes ComputeHmac(TWirrelCryptoHashId Id, const TBytes& Key, const TBytes& Data);
// RFC 5869, 2.3 (the Expand step only).
TBytes HkdfExpand(TWirrelCryptoHashId Id, const TBytes& PseudoRandomKey, const TBytes& Info, int32_t Length);
TBytes RandomBytes(int32_t Count);
TBytes X25519PublicKey(const TBytes& PrivateKey);
// Throws if either key is not 32 bytes long or if the resulting secret is all zeros.
TBytes X25519SharedSecret(const TBytes& PrivateKey, const TBytes& PeerPublicKey);
TBytes EcPublicKey(TWirrelCryptoCurveId Curve, const TBytes& PrivateKey);
TBytes EcdhSharedSecret(TWirrelCryptoCurveId Curve, const TBytes& PrivateKey, const TBytes& PeerPublicPoint);
bool EcdsaVerify(TWirrelCryptoCurveId Curve, const TBytes& Digest, const TBytes& Signature, const TBytes& PublicPoint);

// Curve parameters of the big-integer curve classes.
void FillCurveParameters(TWirrelCryptoCurveId Curve, TWirrelCryptoECParameters& Params);
// A caller needs the full class definition in view to let the returned pointer be destroyed.
std::unique_ptr<TWirrelCryptoECCryptographyFp> CreateCurve(TWirrelCryptoCurveId Curve);

// RSA and modular exponentiation.
bool RsaVerify(TWirrelCryptoHashId Id, TWirrelCryptoRsaPadding Padding, const TBytes& Digest, const TBytes& Signature,
               const TBytes& Modulus, const TBytes& PublicExponent, int32_t SaltLength);
TBytes ModPowPublic(const TBytes& Base, const TBytes& Exponent, const TBytes& Modulus);
TBytes ModPowSecret(const TBytes& Base, const TBytes& Exponent, const TBytes& Modulus);
TBytes DigestInfoPrefix(TWirrelCryptoHashId Id);
TBytes Mgf1(TWirrelCryptoHashId Id, const TBytes& Seed, int32_t MaskLength);
bool VerifyPkcs1v15(TWirrelCryptoHashId Id, const TBytes& Digest, const TBytes& EncodedMessage);
bool VerifyPss(TWirrelCryptoHashId Id, const TBytes& Digest, const TBytes& EncodedMessage, int32_t ModulusBits,
               int32_t SaltLength);
TLongWordArr BytesToWords(const TBytes& Bytes, size_t WordCount);
uint32_t MontgomeryInverse(uint32_t LowWord);
TLongWordArr MontgomeryMultiply(const TLongWordArr& A, const TLongWordArr& B, const TLongWordArr& N, uint32_t NInv);
TLongWordArr MontgomeryR2(const TLongWordArr& N);
TBytes MontgomeryModPow(const TBytes& Base, const TBytes& Exponent, const TBytes& Modulus);

} // namespace wirrel
