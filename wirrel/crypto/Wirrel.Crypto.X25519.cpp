/*
 * Computes X25519: a secret scalar times a point given by its u coordinate, modulo p = 2^255 - 19.
 * X25519ScalarMult fixes certain scalar bits, then runs a Montgomery ladder on five 51-bit limbs,
 * or on four 64-bit limbs where the CPU has BMI2 and ADX. The ladder keeps two points as x:z
 * fractions and swaps them by mask, not by branching on scalar bits. One inversion at the end
 * turns x2:z2 into a plain coordinate, which is fully reduced before it is written. Sums of 51-bit
 * limbs stay uncarried until a multiplication brings them back down.
 */
#include "Wirrel.Crypto.X25519.h"

#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "Wirrel.Crypto.Backend.h"
#include "Wirrel.Crypto.Functions.h"

namespace wirrel {

namespace {

// Limb i has weight 2^(51 i), so five limbs span 255 bits, and the 13 spare bits in a word leave
// room for uncarried sums.
constexpr uint64_t Mask51 = (uint64_t(1) << 51) - 1;
using TWide = unsigned __int128;

// Takes the bytes in host order, which FieldFromBytes relies on being little-endian.
inline uint64_t Load8(const uint8_t* s)
{
    uint64_t v;
    std::memcpy(&v, s, 8);
    return v;
}

// Carries the five wide sums into limbs below 2^51 (limb 1 slightly above); 2^255 folds down as 19.
inline void CarryWide(TX25519FieldElement& r, TWide* t)
{
    t[1] += static_cast<uint64_t>(t[0] >> 51);
    t[2] += static_cast<uint64_t>(t[1] >> 51);
    t[3] += static_cast<uint64_t>(t[2] >> 51);
    t[4] += static_cast<uint64_t>(t[3] >> 51);
    // The carry out of limb 4 has weight 2^255 and returns to limb 0 times 19: a t[4] of 2^51 with
    // the rest zero gives r0 = 19. This product has to fit 64 bits, which limits how large
    // uncarried inputs may grow.
    uint64_t r0 = (static_cast<uint64_t>(t[0]) & Mask51) + 19 * static_cast<uint64_t>(t[4] >> 51);
    r.v[1] = (static_cast<uint64_t>(t[1]) & Mask51) + (r0 >> 51);
    r.v[0] = r0 & Mask51;
    r.v[2] = static_cast<uint64_t>(t[2]) & Mask51;
    r.v[3] = static_cast<uint64_t>(t[3]) & Mask51;
    r.v[4] = static_cast<uint64_t>(t[4]) & Mask51;
}

inline TWide M(uint64_t a, uint64_t b)
{
    return static_cast<TWide>(a) * b;
}

} // namespace

void FieldZero(TX25519FieldElement& f)
{
    std::memset(f.v, 0, sizeof(f.v));
}

void FieldOne(TX25519FieldElement& f)
{
    FieldZero(f);
    f.v[0] = 1;
}

void FieldAdd(TX25519FieldElement& r, const TX25519FieldElement& a, const TX25519FieldElement& b)
{
    // No carry is taken: two limbs near 2^51 give one near 2^52, which FieldMul and FieldSub still
    // accept.
    for (int i = 0; i < 5; ++i) r.v[i] = a.v[i] + b.v[i];
}

// a + 4p - b: no limb goes below zero for b below 2^53.
void FieldSub(TX25519FieldElement& r, const TX25519FieldElement& a, const TX25519FieldElement& b)
{
    // The constants are 4p limb by limb: 4(2^51 - 19) = 2^53 - 76 here and 4(2^51 - 1) = 2^53 - 4
    // for the others. Adding a multiple of p leaves the residue unchanged.
    r.v[0] = a.v[0] + 0x1FFFFFFFFFFFB4ULL - b.v[0];
    for (int i = 1; i < 5; ++i) r.v[i] = a.v[i] + 0x1FFFFFFFFFFFFCULL - b.v[i];
}

void FieldMul(TX25519FieldElement& r, const TX25519FieldElement& a, const TX25519FieldElement& b)
{
    // Reading the limbs first lets r be the same object as a or b, as the ladder needs.
    const uint64_t a0 = a.v[0], a1 = a.v[1], a2 = a.v[2], a3 = a.v[3], a4 = a.v[4];
    const uint64_t b0 = b.v[0], b1 = b.v[1], b2 = b.v[2], b3 = b.v[3], b4 = b.v[4];
    // Products whose limb numbers add up to 5 or more fold down with a factor of 19: a1 * b4 has
    // weight 2^(51 + 204) = 2^255, so it enters t[0] as a1 * c4.
    const uint64_t c1 = 19 * b1, c2 = 19 * b2, c3 = 19 * b3, c4 = 19 * b4;
    TWide t[5];
    t[0] = M(a0, b0) + M(a1, c4) + M(a2, c3) + M(a3, c2) + M(a4, c1);
    t[1] = M(a0, b1) + M(a1, b0) + M(a2, c4) + M(a3, c3) + M(a4, c2);
    t[2] = M(a0, b2) + M(a1, b1) + M(a2, b0) + M(a3, c4) + M(a4, c3);
    t[3] = M(a0, b3) + M(a1, b2) + M(a2, b1) + M(a3, b0) + M(a4, c4);
    t[4] = M(a0, b4) + M(a1, b3) + M(a2, b2) + M(a3, b1) + M(a4, b0);
    CarryWide(r, t);
}

void FieldSquare(TX25519FieldElement& r, const TX25519FieldElement& a)
{
    const uint64_t a0 = a.v[0], a1 = a.v[1], a2 = a.v[2], a3 = a.v[3], a4 = a.v[4];
    // Equal cross products are merged, so 15 wide products replace the 25 of FieldMul: a1 * a4 and
    // a4 * a1 become d1 * e4 = 38 a1 a4.
    const uint64_t d0 = 2 * a0, d1 = 2 * a1, d2 = 2 * a2, e3 = 19 * a3, e4 = 19 * a4;
    TWide t[5];
    t[0] = M(a0, a0) + M(d1, e4) + M(d2, e3);
    t[1] = M(d0, a1) + M(d2, e4) + M(a3, e3);
    t[2] = M(d0, a2) + M(a1, a1) + M(2 * a3, e4);
    t[3] = M(d0, a3) + M(d1, a2) + M(a4, e4);
    t[4] = M(d0, a4) + M(d1, a3) + M(a2, a2);
    CarryWide(r, t);
}

void FieldMul121666(TX25519FieldElement& r, const TX25519FieldElement& a)
{
    TWide t[5];
    for (int i = 0; i < 5; ++i) t[i] = M(a.v[i], 121666);
    CarryWide(r, t);
}

// By Fermat's little theorem z^(p - 2) is the inverse of z; zero has none and comes out as zero.
// The result is written last, so out may be z itself.
void FieldInvert(TX25519FieldElement& out, const TX25519FieldElement& z)
{
    // z^(2^255 - 21): the exponent is public, so the chain is the same for every input.
    TX25519FieldElement z2, z9, z11, z2_5_0, z2_10_0, z2_20_0, z2_50_0, z2_100_0, t;
    auto SquareTimes = [](TX25519FieldElement& r, const TX25519FieldElement& a, int n) {
        // n must be at least 1, since the first squaring is unconditional.
        FieldSquare(r, a);
        for (int i = 1; i < n; ++i) FieldSquare(r, r);
    };
    FieldSquare(z2, z);
    SquareTimes(t, z2, 2);
    FieldMul(z9, t, z);
    FieldMul(z11, z9, z2);
    FieldSquare(t, z11);
    // z2_n_0 holds z^(2^n - 1): here the exponent is 22 + 9 = 31 = 2^5 - 1. Five more squarings
    // and a product with itself give 31 * 32 + 31 = 1023 = 2^10 - 1, and so on up.
    FieldMul(z2_5_0, t, z9);
    SquareTimes(t, z2_5_0, 5);
    FieldMul(z2_10_0, t, z2_5_0);
    SquareTimes(t, z2_10_0, 10);
    FieldMul(z2_20_0, t, z2_10_0);
    SquareTimes(t, z2_20_0, 20);
    FieldMul(t, t, z2_20_0);
    SquareTimes(t, t, 10);
    FieldMul(z2_50_0, t, z2_10_0);
    SquareTimes(t, z2_50_0, 50);
    FieldMul(z2_100_0, t, z2_50_0);
    SquareTimes(t, z2_100_0, 100);
    FieldMul(t, t, z2_100_0);
    SquareTimes(t, t, 50);
    FieldMul(t, t, z2_50_0);
    // t is z^(2^250 - 1) by now; five squarings make the exponent 2^255 - 32, and z11 brings it to
    // 2^255 - 21.
    SquareTimes(t, t, 5);
    FieldMul(out, t, z11);
    for (auto* e : {&z2, &z9, &z11, &z2_5_0, &z2_10_0, &z2_20_0, &z2_50_0, &z2_100_0, &t}) SecureWipe(e, sizeof(*e));
}

void FieldSwap(TX25519FieldElement& a, TX25519FieldElement& b, uint32_t Flag)
{
    // Flag has to be 0 or 1, which gives a mask of all zeros or all ones; the same operations then
    // run whether or not the values change places.
    const uint64_t Mask = 0 - static_cast<uint64_t>(Flag);
    for (int i = 0; i < 5; ++i) {
        const uint64_t x = (a.v[i] ^ b.v[i]) & Mask;
        a.v[i] ^= x;
        b.v[i] ^= x;
    }
}

void FieldFromBytes(TX25519FieldElement& r, const uint8_t* s)
{
    // The limbs start at bits 0, 51, 102, 153 and 204, so limb 1 takes the top 13 bits of w0 and
    // the low 38 of w1. Values from p to 2^255 - 1 are accepted unreduced.
    const uint64_t w0 = Load8(s), w1 = Load8(s + 8), w2 = Load8(s + 16), w3 = Load8(s + 24);
    r.v[0] = w0 & Mask51;
    r.v[1] = ((w0 >> 51) | (w1 << 13)) & Mask51;
    r.v[2] = ((w1 >> 38) | (w2 << 26)) & Mask51;
    r.v[3] = ((w2 >> 25) | (w3 << 39)) & Mask51;
    r.v[4] = (w3 >> 12) & Mask51; // the top bit is ignored (RFC 7748, 5)
}

void FieldToBytes(uint8_t* s, const TX25519FieldElement& f)
{
    uint64_t h[5];
    for (int i = 0; i < 5; ++i) h[i] = f.v[i];
    // Two carry passes leave each limb below 2^51 and the value below 2^255 + 19.
    for (int Pass = 0; Pass < 2; ++Pass) {
        for (int i = 0; i < 4; ++i) {
            h[i + 1] += h[i] >> 51;
            h[i] &= Mask51;
        }
        h[0] += 19 * (h[4] >> 51);
        h[4] &= Mask51;
    }
    // q = 1 exactly when the value is at least p: rippling + 19 carries out of the top limb.
    uint64_t q = (h[0] + 19) >> 51;
    for (int i = 1; i < 5; ++i) q = (h[i] + q) >> 51;
    // When q is 1, adding 19 and dropping bit 255 subtracts p: a value of exactly p becomes 2^255
    // and then 0.
    h[0] += 19 * q;
    for (int i = 0; i < 4; ++i) {
        h[i + 1] += h[i] >> 51;
        h[i] &= Mask51;
    }
    h[4] &= Mask51;
    // Reverses the split of FieldFromBytes; h[4] ends at bit 62 of the last word, so bit 255 of
    // the output is zero.
    const uint64_t w[4] = {h[0] | (h[1] << 51), (h[1] >> 13) | (h[2] << 38), (h[2] >> 26) | (h[3] << 25),
                           (h[3] >> 39) | (h[4] << 12)};
    std::memcpy(s, w, 32);
    SecureWipe(h, sizeof(h));
}

#if defined(__x86_64__)
// ---- the same ladder on four 64-bit limbs, where MULX and ADX make wide carry chains cheap ----

namespace {

// Any value below 2^256 stands for itself mod p; 2^256 = 38 mod p.
struct TFe64 {
    uint64_t v[4];
};

// The target attribute confines BMI2 and ADX code to these functions, so the rest of the file does
// not depend on them; forced inlining puts them into X25519ScalarMultAdx, which has the same
// target.
#define WIRREL_FE64 __attribute__((target("bmi2,adx"), always_inline)) inline

// Carry goes in and comes out as 0 or 1, so it has to be zeroed before a new chain.
WIRREL_FE64 uint64_t AddCarry(uint64_t a, uint64_t b, uint64_t& Carry)
{
    unsigned long long r;
    Carry = _addcarry_u64(static_cast<unsigned char>(Carry), a, b, &r);
    return r;
}

WIRREL_FE64 uint64_t SubBorrow(uint64_t a, uint64_t b, uint64_t& Borrow)
{
    unsigned long long r;
    Borrow = _subborrow_u64(static_cast<unsigned char>(Borrow), a, b, &r);
    return r;
}

// r = x + 38 c over four limbs, c below 2^58; a carry out leaves limb 0 small, so the second fold
// of 38 cannot carry again.
WIRREL_FE64 void Fold38(TFe64& r, const uint64_t* x, uint64_t c)
{
    uint64_t Carry = 0;
    r.v[0] = AddCarry(x[0], c * 38, Carry);
    r.v[1] = AddCarry(x[1], 0, Carry);
    r.v[2] = AddCarry(x[2], 0, Carry);
    r.v[3] = AddCarry(x[3], 0, Carry);
    // With the limbs of x all at 2^64 - 1 and c = 1, the sum is 2^256 + 37: limb 0 holds 37 with a
    // carry out, and this line makes it 75.
    r.v[0] += Carry * 38;
}

// One row of the product: rdx = a[i] times b, low halves into the accumulators with ADCX and high
// halves with ADOX; A4 is zero on entry, A0 is final after it, is stored and becomes the next A4.
#define WIRREL_FE64_ROW(Off, A0, A1, A2, A3, A4)                                                                       \
    "movq " Off "(%[a]), %%rdx\n\t"                                                                                    \
    "xorl %k[z], %k[z]\n\t"                                                                                            \
    "mulxq 0(%[b]), %[lo], %[hi]\n\t"                                                                                  \
    "adcxq %[lo], %[" A0 "]\n\t"                                                                                       \
    "adoxq %[hi], %[" A1 "]\n\t"                                                                                       \
    "mulxq 8(%[b]), %[lo], %[hi]\n\t"                                                                                  \
    "adcxq %[lo], %[" A1 "]\n\t"                                                                                       \
    "adoxq %[hi], %[" A2 "]\n\t"                                                                                       \
    "mulxq 16(%[b]), %[lo], %[hi]\n\t"                                                                                 \
    "adcxq %[lo], %[" A2 "]\n\t"                                                                                       \
    "adoxq %[hi], %[" A3 "]\n\t"                                                                                       \
    "mulxq 24(%[b]), %[lo], %[hi]\n\t"                                                                                 \
    "adcxq %[lo], %[" A3 "]\n\t"                                                                                       \
    "adoxq %[hi], %[" A4 "]\n\t"                                                                                       \
    "adcxq %[z], %[" A4 "]\n\t"                                                                                        \
    "movq %[" A0 "], " Off "(%[t])\n\t"                                                                                \
    "xorl %k[" A0 "], %k[" A0 "]\n\t"

// The high half folds in times 38 in the same two chains; what carries out of limb 3 folds in
// once more, and a last carry leaves limb 0 small enough for a third 38.
#define WIRREL_FE64_FOLD                                                                                               \
    "movl $38, %%edx\n\t"                                                                                              \
    "xorl %k[lo], %k[lo]\n\t"                                                                                          \
    "movq 0(%[t]), %[T3]\n\t"                                                                                          \
    "mulxq %[T4], %[lo], %[hi]\n\t"                                                                                    \
    "adcxq %[lo], %[T3]\n\t"                                                                                           \
    "movq 8(%[t]), %[T4]\n\t"                                                                                          \
    "adoxq %[hi], %[T4]\n\t"                                                                                           \
    "mulxq %[T0], %[lo], %[hi]\n\t"                                                                                    \
    "adcxq %[lo], %[T4]\n\t"                                                                                           \
    "movq 16(%[t]), %[T0]\n\t"                                                                                         \
    "adoxq %[hi], %[T0]\n\t"                                                                                           \
    "mulxq %[T1], %[lo], %[hi]\n\t"                                                                                    \
    "adcxq %[lo], %[T0]\n\t"                                                                                           \
    "movq 24(%[t]), %[T1]\n\t"                                                                                         \
    "adoxq %[hi], %[T1]\n\t"                                                                                           \
    "mulxq %[T2], %[lo], %[hi]\n\t"                                                                                    \
    "adcxq %[lo], %[T1]\n\t"                                                                                           \
    "movl $0, %k[T2]\n\t"                                                                                              \
    "adoxq %[T2], %[hi]\n\t"                                                                                           \
    "adcxq %[T2], %[hi]\n\t"                                                                                           \
    "imulq $38, %[hi], %[hi]\n\t"                                                                                      \
    "addq %[hi], %[T3]\n\t"                                                                                            \
    "adcq $0, %[T4]\n\t"                                                                                               \
    "adcq $0, %[T0]\n\t"                                                                                               \
    "adcq $0, %[T1]\n\t"                                                                                               \
    "sbbq %[hi], %[hi]\n\t"                                                                                            \
    "andq $38, %[hi]\n\t"                                                                                              \
    "addq %[hi], %[T3]\n\t"

WIRREL_FE64 void Mul64(TFe64& r, const TFe64& a, const TFe64& b)
{
    // The accumulators rotate: a row stores its lowest one in t as a finished limb and hands it
    // on, zeroed, as the next row's top limb. After four rows the low half is in t and the high
    // half in T4, T0, T1, T2, ready for the fold.
    uint64_t t[4], T0 = 0, T1 = 0, T2 = 0, T3 = 0, T4 = 0, lo, hi, z;
    // The early-clobber marks keep the three pointers out of registers that are written while the
    // pointers are still needed; the memory operands tell the compiler that a and b are read and t
    // is written.
    asm(WIRREL_FE64_ROW("0", "T0", "T1", "T2", "T3", "T4") WIRREL_FE64_ROW("8", "T1", "T2", "T3", "T4", "T0")
            WIRREL_FE64_ROW("16", "T2", "T3", "T4", "T0", "T1") WIRREL_FE64_ROW("24", "T3", "T4", "T0", "T1", "T2")
                WIRREL_FE64_FOLD
        : [T0] "+&r"(T0), [T1] "+&r"(T1), [T2] "+&r"(T2), [T3] "+&r"(T3), [T4] "+&r"(T4), [lo] "=&r"(lo),
          [hi] "=&r"(hi), [z] "=&r"(z), "=m"(t)
        : [a] "r"(a.v), [b] "r"(b.v), [t] "r"(t), "m"(a), "m"(b)
        : "rdx", "cc");
    // r is written after the last read of a and b, so it may be either of them.
    r.v[0] = T3;
    r.v[1] = T4;
    r.v[2] = T0;
    r.v[3] = T1;
}
#undef WIRREL_FE64_FOLD
#undef WIRREL_FE64_ROW

WIRREL_FE64 void Add64(TFe64& r, const TFe64& a, const TFe64& b)
{
    uint64_t Carry = 0, s[4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) s[i] = AddCarry(a.v[i], b.v[i], Carry);
    Fold38(r, s, Carry);
}

// a - b; a borrow wraps by 2^256, which 38 less makes up (2^256 - 38 = 0 mod p). A second borrow
// leaves limb 0 near 2^64, so the last subtraction cannot borrow.
WIRREL_FE64 void Sub64(TFe64& r, const TFe64& a, const TFe64& b)
{
    uint64_t Borrow = 0, d[4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) d[i] = SubBorrow(a.v[i], b.v[i], Borrow);
    // For 0 - 1 the limbs wrap to 2^256 - 1 with a borrow, and taking off 38 gives 2^256 - 39,
    // which is -1 mod p.
    const uint64_t k = Borrow * 38;
    Borrow = 0;
    r.v[0] = SubBorrow(d[0], k, Borrow);
    r.v[1] = SubBorrow(d[1], 0, Borrow);
    r.v[2] = SubBorrow(d[2], 0, Borrow);
    r.v[3] = SubBorrow(d[3], 0, Borrow);
    r.v[0] -= Borrow * 38;
}

WIRREL_FE64 void Mul121666x64(TFe64& r, const TFe64& a)
{
    uint64_t c = 0, Low[4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        const TWide p = static_cast<TWide>(a.v[i]) * 121666 + c;
        Low[i] = static_cast<uint64_t>(p);
        c = static_cast<uint64_t>(p >> 64);
    }
    // 121666 is below 2^17, so the final c is too, well inside the bound of Fold38.
    Fold38(r, Low, c);
}

WIRREL_FE64 void Swap64(TFe64& a, TFe64& b, uint64_t Mask)
{
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        const uint64_t x = (a.v[i] ^ b.v[i]) & Mask;
        a.v[i] ^= x;
        b.v[i] ^= x;
    }
}

WIRREL_FE64 void SquareTimes64(TFe64& r, const TFe64& a, int n)
{
    Mul64(r, a, a);
    for (int i = 1; i < n; ++i) Mul64(r, r, r);
}

// z^(2^255 - 21), the chain of FieldInvert.
WIRREL_FE64 void Invert64(TFe64& out, const TFe64& z)
{
    TFe64 z2, z9, z11, z2_5_0, z2_10_0, z2_20_0, z2_50_0, z2_100_0, t;
    Mul64(z2, z, z);
    SquareTimes64(t, z2, 2);
    Mul64(z9, t, z);
    Mul64(z11, z9, z2);
    Mul64(t, z11, z11);
    Mul64(z2_5_0, t, z9);
    SquareTimes64(t, z2_5_0, 5);
    Mul64(z2_10_0, t, z2_5_0);
    SquareTimes64(t, z2_10_0, 10);
    Mul64(z2_20_0, t, z2_10_0);
    SquareTimes64(t, z2_20_0, 20);
    Mul64(t, t, z2_20_0);
    SquareTimes64(t, t, 10);
    Mul64(z2_50_0, t, z2_10_0);
    SquareTimes64(t, z2_50_0, 50);
    Mul64(z2_100_0, t, z2_50_0);
    SquareTimes64(t, z2_100_0, 100);
    Mul64(t, t, z2_100_0);
    SquareTimes64(t, t, 50);
    Mul64(t, t, z2_50_0);
    SquareTimes64(t, t, 5);
    Mul64(out, t, z11);
    for (auto* e : {&z2, &z9, &z11, &z2_5_0, &z2_10_0, &z2_20_0, &z2_50_0, &z2_100_0, &t}) SecureWipe(e, sizeof(*e));
}

// The canonical value below p, little-endian.
WIRREL_FE64 void ToBytes64(uint8_t* s, const TFe64& f)
{
    uint64_t h[4] = {f.v[0], f.v[1], f.v[2], f.v[3]}, Carry = 0;
    // Bit 255 folds in as 19: the value is then below 2^255 + 19 * 2.
    for (int Pass = 0; Pass < 2; ++Pass) {
        // One pass is not enough: 2^256 - 1 becomes 2^255 - 1 + 19 = 2^255 + 18 in the first, and
        // 18 + 19 = 37 in the second.
        const uint64_t Top = h[3] >> 63;
        h[3] &= ~(uint64_t(1) << 63);
        Carry = 0;
        h[0] = AddCarry(h[0], 19 * Top, Carry);
        h[1] = AddCarry(h[1], 0, Carry);
        h[2] = AddCarry(h[2], 0, Carry);
        h[3] = AddCarry(h[3], 0, Carry);
    }
    // h + 19 reaches 2^255 exactly when h >= p; then keep it with bit 255 cleared.
    uint64_t g[4];
    Carry = 0;
    g[0] = AddCarry(h[0], 19, Carry);
    g[1] = AddCarry(h[1], 0, Carry);
    g[2] = AddCarry(h[2], 0, Carry);
    g[3] = AddCarry(h[3], 0, Carry);
    // Use is all ones when h is at least p and then selects g, which is h - p: for h = p + 1, h +
    // 19 is 2^255 + 1 and g ends as 1. The mask avoids a branch on the value.
    const uint64_t Use = 0 - (g[3] >> 63);
    g[3] &= ~(uint64_t(1) << 63);
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) h[i] = (g[i] & Use) | (h[i] & ~Use);
    std::memcpy(s, h, 32);
    SecureWipe(h, sizeof(h));
    SecureWipe(g, sizeof(g));
}

#undef WIRREL_FE64

// Expects e already clamped and a CPU with BMI2 and ADX; it checks neither.
__attribute__((target("bmi2,adx"))) void X25519ScalarMultAdx(uint8_t* Result, const uint8_t* e, const uint8_t* U)
{
    // The ladder starts with the neutral element 1:0 in x2:z2 and the input point in x3:z3. Their
    // difference stays the input point throughout, which is why x1 must not change.
    TFe64 x1, x2 = {{1, 0, 0, 0}}, z2 = {{0, 0, 0, 0}}, x3, z3 = {{1, 0, 0, 0}}, A, B;
    std::memcpy(x1.v, U, 32);
    x1.v[3] &= ~(uint64_t(1) << 63); // the top bit is ignored (RFC 7748, 5)
    x3 = x1;
    uint64_t Swap = 0;
    for (int t = 254; t >= 0; --t) {
        const uint64_t Bit = (e[t >> 3] >> (t & 7)) & 1;
        // Combines undoing the previous step's swap with making this one's, so the points change
        // places just when the bit changes: bits 1, 1, 0 give swaps 1, 0, 1.
        Swap ^= Bit;
        Swap64(x2, x3, 0 - Swap);
        Swap64(z2, z3, 0 - Swap);
        Swap = Bit;
        // One step doubles x2:z2 and puts the sum of both points in x3:z3. The variables are
        // reused, so both differences must be taken before the sums overwrite x2 and z2.
        Sub64(A, x3, z3);
        Sub64(B, x2, z2);
        Add64(x2, x2, z2);
        Add64(z2, x3, z3);
        Mul64(z3, A, x2);
        Mul64(z2, z2, B);
        Mul64(A, B, B);
        Mul64(B, x2, x2);
        Add64(x3, z3, z2);
        Sub64(z2, z3, z2);
        Mul64(x2, B, A);
        Sub64(B, B, A);
        Mul64(z2, z2, z2);
        // With S and D for the squares of x2 + z2 and x2 - z2, B is S - D and A is D. D + 121666 B
        // equals S + 121665 B, the form in RFC 7748.
        Mul121666x64(z3, B);
        Mul64(x3, x3, x3);
        Add64(A, A, z3);
        Mul64(z3, x1, z2);
        Mul64(z2, B, A);
    }
    Swap64(x2, x3, 0 - Swap);
    Swap64(z2, z3, 0 - Swap);
    // A zero z2 inverts to zero, and the result is then 32 zero bytes.
    Invert64(z2, z2);
    Mul64(x2, x2, z2);
    ToBytes64(Result, x2);
    for (auto* f : {&x1, &x2, &z2, &x3, &z3, &A, &B}) SecureWipe(f, sizeof(*f));
    SecureWipe(&Swap, sizeof(Swap));
}

} // namespace
#endif

void X25519ScalarMult(uint8_t* Result, const uint8_t* Scalar, const uint8_t* U)
{
    uint8_t e[32];
    std::memcpy(e, Scalar, 32);
    // Clearing the low three bits makes the scalar a multiple of 8, the curve's cofactor. Clearing
    // bit 255 and setting bit 254 gives it a fixed length, so the ladder can start at bit 254: a
    // last byte of 0x00 becomes 0x40, and 0xFF becomes 0x7F.
    e[0] &= 248;
    e[31] &= 127;
    e[31] |= 64;
#if defined(__x86_64__)
    const TCpuFeatures Cpu = BackendCpuFeatures();
    // MULX belongs to BMI2, ADCX and ADOX to ADX, so both are required; otherwise the 51-bit
    // ladder below runs.
    if (Cpu.HasBMI2 && Cpu.HasADX) {
        X25519ScalarMultAdx(Result, e, U);
        SecureWipe(e, sizeof(e));
        return;
    }
#endif
    TX25519FieldElement x1, x2, z2, x3, z3, A, B;
    FieldFromBytes(x1, U);
    FieldOne(x2);
    FieldZero(z2);
    x3 = x1;
    FieldOne(z3);
    uint32_t Swap = 0;
    // These are the steps of X25519ScalarMultAdx in the other number format, so a change to one
    // ladder has to be made in both.
    for (int t = 254; t >= 0; --t) {
        const uint32_t Bit = (e[t >> 3] >> (t & 7)) & 1;
        Swap ^= Bit;
        FieldSwap(x2, x3, Swap);
        FieldSwap(z2, z3, Swap);
        Swap = Bit;
        FieldSub(A, x3, z3);
        FieldSub(B, x2, z2);
        FieldAdd(x2, x2, z2);
        FieldAdd(z2, x3, z3);
        // A may have limbs a little above 2^53 and x2 about 2^52; FieldMul takes them uncarried,
        // since five such products, even times 19, stay far below 2^128.
        FieldMul(z3, A, x2);
        FieldMul(z2, z2, B);
        FieldSquare(A, B);
        FieldSquare(B, x2);
        FieldAdd(x3, z3, z2);
        FieldSub(z2, z3, z2);
        FieldMul(x2, B, A);
        FieldSub(B, B, A);
        FieldSquare(z2, z2);
        FieldMul121666(z3, B);
        FieldSquare(x3, x3);
        FieldAdd(A, A, z3);
        FieldMul(z3, x1, z2);
        FieldMul(z2, B, A);
    }
    FieldSwap(x2, x3, Swap);
    FieldSwap(z2, z3, Swap);
    FieldInvert(z2, z2);
    FieldMul(x2, x2, z2);
    // Result is written after the last read of Scalar and U, so it may be the same buffer as
    // either.
    FieldToBytes(Result, x2);
    SecureWipe(e, sizeof(e));
    for (auto* f : {&x1, &x2, &z2, &x3, &z3, &A, &B}) SecureWipe(f, sizeof(*f));
    SecureWipe(&Swap, sizeof(Swap));
}

} // namespace wirrel
