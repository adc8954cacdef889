/*
 * Declares a signed integer value type whose arithmetic runs through static functions that take
 * const operands and return new objects. Copy, move and destruction are declared by hand because
 * each object can hold a pointer to Barrett state, and the atomic holding it cannot be copied by
 * default. That state hangs off a const modulus, so it can be built lazily during a reduction and
 * reused by later ones with the same modulus.
 */
#pragma once
// Arbitrary-precision signed integers in two's complement over 32-bit words, with Barrett reduction
// cached on the modulus.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "Wirrel.Crypto.Errors.h"

namespace wirrel {

// The run time's division-by-zero error.
class EDivByZero : public platform::Exception {
public:
    using Exception::Exception;
};

class TBigInteger {
public:
    TBigInteger();
    TBigInteger(const TBigInteger& Source);
    // Being noexcept lets standard containers move elements instead of copying them when they
    // grow.
    TBigInteger(TBigInteger&& Source) noexcept;
    TBigInteger& operator=(const TBigInteger& Source);
    TBigInteger& operator=(TBigInteger&& Source) noexcept;
    ~TBigInteger();

    static TBigInteger CreateFromInt64(int64_t Value);
    static TBigInteger CreateFromString(const std::string& Text, int32_t Radix);
    static TBigInteger CreateFromBytes(const TBytes& Bytes);
    static TBigInteger CreateFromBytes(const TBytes& Bytes, int32_t Offset, int32_t Count);
    static TBigInteger CreateCopy(const TBigInteger& Source) { return TBigInteger(Source); }

    static TBigInteger Add(const TBigInteger& a, const TBigInteger& b);
    static TBigInteger Subtract(const TBigInteger& a, const TBigInteger& b);
    static TBigInteger Negate(const TBigInteger& a);
    static TBigInteger Multiply(const TBigInteger& a, const TBigInteger& b);
    static TBigInteger MultiplyInt(const TBigInteger& a, int64_t n);
    static TBigInteger Divide(const TBigInteger& a, const TBigInteger& b);
    static TBigInteger Modulo(const TBigInteger& a, const TBigInteger& b);
    static TBigInteger ShiftLeft(const TBigInteger& a, int32_t n);
    static TBigInteger ShiftRight(const TBigInteger& a, int32_t n);
    static TBigInteger ModInverse(const TBigInteger& a, const TBigInteger& m);
    static TBigInteger ModPow(const TBigInteger& Base, const TBigInteger& Exponent, const TBigInteger& Modulus);
    static TBigInteger MulModBarrett(const TBigInteger& a, const TBigInteger& b, const TBigInteger& m);
    static TBigInteger BarrettReduce(const TBigInteger& x, const TBigInteger& m);

    bool IsNegative() const;
    bool IsZeroOrNegative() const;
    static bool IsEqual(const TBigInteger& a, const TBigInteger* b);
    static bool IsEqual(const TBigInteger& a, const TBigInteger& b) { return IsEqual(a, &b); }
    static bool IsGreater(const TBigInteger& a, const TBigInteger& b);
    static bool IsLess(const TBigInteger& a, const TBigInteger& b) { return IsGreater(b, a); }
    // Relies on IsGreater being strict: for two equal values IsGreater(b, a) is false, so this
    // returns true and IsLess returns false.
    static bool IsGreaterOrEqual(const TBigInteger& a, const TBigInteger& b) { return !IsGreater(b, a); }
    uint32_t TestBit(int32_t n) const;
    int32_t BitCount() const;
    bool IsOdd() const;
    uint32_t LowWord() const;
    std::string ToString() const { return ToString(10); }
    std::string ToString(int32_t Radix) const;
    void ToBytes(TBytes& Out, int32_t Length) const;
    void SetZero();
    // Const, so a modulus passed by const reference can be prepared; only the mutable FBarrett can
    // change through it.
    void PrepareBarrett() const;
    void Assign(const TBigInteger& Source);

    TLongWordArr Words;
    int32_t WordCount = 0;

private:
    // Kept behind a pointer because a mutex can be neither copied nor moved. Mu must itself be a
    // pointer, as TBigInteger is still incomplete at this point.
    struct TBarrettState {
        std::mutex Lock;
        std::atomic<bool> Ready{false};
        std::unique_ptr<TBigInteger> Mu;
    };
    // The lock and the cached constant of a value used as a modulus, created on first use: most
    // integers are temporaries that never serve as one.
    TBarrettState& Barrett() const;
    bool BarrettReady() const;
    void DropBarrett() noexcept;
    // A plain pointer inside an atomic frees nothing by itself, so replacing or abandoning a
    // stored state needs an explicit delete.
    mutable std::atomic<TBarrettState*> FBarrett{nullptr};
};

} // namespace wirrel
