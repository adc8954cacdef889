/*
 * Splits elliptic-curve work into an abstract interface, a big-integer layer and a prime-field
 * subclass. Callers hold a curve through the base class to decode, multiply, encode and verify,
 * passing points as base pointers. The big-integer layer overrides those calls and leaves the
 * group law, normalisation and the curve test to its subclass. Parameters arrive as a plain record
 * of strings and are held as owned big integers. A curve made by its default constructor is marked
 * uninitialised and has null parameters.
 */
#pragma once
// Elliptic curves over a prime field on big integers: points in Jacobian coordinates, scalar
// multiplication, point encoding (SEC 1) and ECDSA verification. Not constant time: public values only.

#include <memory>
#include <string>

#include "Wirrel.Crypto.BigInteger.h"
#include "Wirrel.Crypto.Errors.h"
#include "Wirrel.Crypto.Rng.h"

namespace wirrel {

class TWirrelCryptoCustomECCryptography;

using TWirrelCryptoECCryptographyClass = const char*;

// Text form of a curve's constants. CryptographyClass is a borrowed pointer, so the characters it
// points to must outlive the record.
struct TWirrelCryptoECParameters {
    uint8_t CurveTag = 0;
    TWirrelCryptoECCryptographyClass CryptographyClass = nullptr;
    int32_t Size = 0;
    std::string P, A, B, Gx, Gy, N;
};

class TWirrelCryptoCustomECPoint {
public:
    // Points are handed out as unique_ptr to this base, so the destructor must be virtual for the
    // derived coordinates to be freed.
    virtual ~TWirrelCryptoCustomECPoint() = default;
    virtual const char* ClassName() const = 0;
    virtual void Assign(const TWirrelCryptoCustomECPoint* Source) = 0;
    virtual bool IsEqual(const TWirrelCryptoCustomECPoint* Other) const = 0;
};

// Jacobian triple: affine x is X/Z^2 and affine y is Y/Z^3, so (8, 24, 2) stands for the point (2,
// 3), and with Z = 1 X and Y are already affine. The unique_ptr members rule out implicit copying;
// Assign takes its place.
class TWirrelCryptoECPointBI : public TWirrelCryptoCustomECPoint {
public:
    TWirrelCryptoECPointBI() = default;
    TWirrelCryptoECPointBI(const TBigInteger& x, const TBigInteger& y, const TBigInteger& z);
    const char* ClassName() const override { return "TWirrelCryptoECPointBI"; }
    void Assign(const TWirrelCryptoCustomECPoint* Source) override;
    bool IsEqual(const TWirrelCryptoCustomECPoint* Other) const override;
    // A default-built point has a null Z and so counts as infinity, as does Z <= 0. Test this
    // before dividing by Z, since zero has no inverse.
    bool AtInfinity() const { return !Z || Z->IsZeroOrNegative(); }

    std::unique_ptr<TBigInteger> X, Y, Z;
};

class TWirrelCryptoCustomECCryptography {
public:
    TWirrelCryptoCustomECCryptography() = default;
    // Sets the flag that tells a configured curve from a default-built one, whose Size stays 0.
    explicit TWirrelCryptoCustomECCryptography(const TWirrelCryptoECParameters& Params)
        : Initialized(true), Size(Params.Size)
    {}
    virtual ~TWirrelCryptoCustomECCryptography() = default;
    virtual const char* ClassName() const = 0;

    virtual int32_t FieldBitCount() const = 0;
    virtual void Assign(const TWirrelCryptoCustomECCryptography* Source);
    virtual bool IsEqual(const TWirrelCryptoCustomECCryptography* Other) const = 0;
    virtual const char* PointClass() const = 0;
    virtual const char* IntegerClass() const = 0;
    virtual std::unique_ptr<TWirrelCryptoCustomECPoint> Multiply(const TWirrelCryptoCustomECPoint* Point,
                                                                 const TBigInteger* Scalar) = 0;
    virtual std::unique_ptr<TWirrelCryptoCustomECPoint> DecodePoint(const TBytes& Data, int32_t Offset,
                                                                    int32_t Count) = 0;
    virtual TBytes EncodePoint(const TWirrelCryptoCustomECPoint* Point) = 0;
    virtual void GenerateKeyPair(IWirrelRandomSource& Random, std::unique_ptr<TBigInteger>& PrivateKey,
                                 std::unique_ptr<TWirrelCryptoCustomECPoint>& PublicKey) = 0;
    virtual TBytes Sign(const TBytes& Digest, const TBigInteger* PrivateKey) = 0;
    virtual bool Verify(const TBytes& Digest, const TBytes& Signature, const TWirrelCryptoCustomECPoint* PublicKey) = 0;

    bool Initialized = false;
    int32_t Size = 0;
};

class TWirrelCryptoECCryptographyBI : public TWirrelCryptoCustomECCryptography {
public:
    TWirrelCryptoECCryptographyBI() = default;
    explicit TWirrelCryptoECCryptographyBI(const TWirrelCryptoECParameters& Params);

    // Dereferences P, so the parameters must be set first; after the default constructor P is
    // null.
    int32_t FieldBitCount() const override { return P->BitCount(); }
    void Assign(const TWirrelCryptoCustomECCryptography* Source) override;
    bool IsEqual(const TWirrelCryptoCustomECCryptography* Other) const override;
    const char* PointClass() const override { return "TWirrelCryptoECPointBI"; }
    const char* IntegerClass() const override { return "TBigInteger"; }
    std::unique_ptr<TWirrelCryptoCustomECPoint> Multiply(const TWirrelCryptoCustomECPoint* Point,
                                                         const TBigInteger* Scalar) override;
    std::unique_ptr<TWirrelCryptoCustomECPoint> DecodePoint(const TBytes& Data, int32_t Offset, int32_t Count) override;
    TBytes EncodePoint(const TWirrelCryptoCustomECPoint* Point) override;
    void GenerateKeyPair(IWirrelRandomSource& Random, std::unique_ptr<TBigInteger>& PrivateKey,
                         std::unique_ptr<TWirrelCryptoCustomECPoint>& PublicKey) override;
    TBytes Sign(const TBytes& Digest, const TBigInteger* PrivateKey) override;
    bool Verify(const TBytes& Digest, const TBytes& Signature, const TWirrelCryptoCustomECPoint* PublicKey) override;

    // Negate and Normalize change their argument in place, while Add and Double take const inputs
    // and write to Result.
    virtual void Negate(TWirrelCryptoECPointBI& Point) = 0;
    virtual void Add(const TWirrelCryptoECPointBI& P1, const TWirrelCryptoECPointBI& P2,
                     TWirrelCryptoECPointBI& Result) = 0;
    virtual void Double(const TWirrelCryptoECPointBI& P1, TWirrelCryptoECPointBI& Result) = 0;
    virtual void Normalize(TWirrelCryptoECPointBI& Point) = 0;
    virtual bool NormalizesPrecomputed() const { return false; }
    virtual bool IsOnCurve(const TWirrelCryptoECPointBI& Point) = 0;
    // Pure virtual at this level, so the constructor of this class cannot run it; the call has to
    // wait until the prime-field part of the object exists.
    virtual void PrepareField() = 0;

    // Static because the digits depend on the scalar alone, not on the curve. Digits are signed: a
    // negative one calls for a negated point, which is cheap because negation changes just Y. In
    // signed form 7 = 8 - 1 has two non-zero digits where binary has three.
    static TIntArr ComputeWnaf(const TBigInteger& Scalar);

    std::unique_ptr<TBigInteger> P, A, B, N;
    std::unique_ptr<TWirrelCryptoECPointBI> G;
};

class TWirrelCryptoECCryptographyFp : public TWirrelCryptoECCryptographyBI {
public:
    TWirrelCryptoECCryptographyFp() = default;
    explicit TWirrelCryptoECCryptographyFp(const TWirrelCryptoECParameters& Params);
    const char* ClassName() const override { return "TWirrelCryptoECCryptographyFp"; }

    void Negate(TWirrelCryptoECPointBI& Point) override;
    void Add(const TWirrelCryptoECPointBI& P1, const TWirrelCryptoECPointBI& P2,
             TWirrelCryptoECPointBI& Result) override;
    void Double(const TWirrelCryptoECPointBI& P1, TWirrelCryptoECPointBI& Result) override;
    void Normalize(TWirrelCryptoECPointBI& Point) override;
    bool IsOnCurve(const TWirrelCryptoECPointBI& Point) override;
    void PrepareField() override;

private:
    TBigInteger MulMod(const TBigInteger& a, const TBigInteger& b) const;
    TBigInteger AddMod(const TBigInteger& a, const TBigInteger& b) const;
    TBigInteger SubMod(const TBigInteger& a, const TBigInteger& b) const;
};

// Strict DER of an ECDSA signature: SEQUENCE of two non-negative minimal INTEGERs.
bool ParseEcdsaSignature(const TBytes& Signature, TBytes& R, TBytes& S);

} // namespace wirrel
