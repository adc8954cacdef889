#include "Wirrel.Crypto.P256.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <x86intrin.h>
#endif

#include "Wirrel.Crypto.Backend.h"
#include "Wirrel.Crypto.Functions.h"

namespace wirrel {

namespace {

using TWide = unsigned __int128;

// Four limbs, least significant first; in Montgomery form (times 2^256) unless said otherwise.
struct TFe {
    uint64_t v[4];
};

struct TMod {
    uint64_t m[4];
    uint64_t m0inv; // -m^-1 mod 2^64
    TFe One; // 2^256 mod m
    TFe R2; // 2^512 mod m
    uint64_t Exp[4]; // m - 2, the Fermat exponent
    bool IsP = false; // the field prime, whose form saves most of the reduction
    bool Bmi2 = false; // multiply with MULX (chosen per call from the backend's record)
    bool Adx = false; // with MULX, ADCX and ADOX
};

// Carry and borrow chains; on x86-64 with the carry flag (the compiler's 128-bit arithmetic moves
// far more).
// The carry stays a byte from one step to the next, so that the compiler keeps it in the flag.
using TCarry = unsigned char;
#if defined(__x86_64__)
inline uint64_t Adc(uint64_t a, uint64_t b, TCarry& Carry)
{
    unsigned long long s;
    Carry = _addcarry_u64(Carry, a, b, &s);
    return s;
}

inline uint64_t Sbb(uint64_t a, uint64_t b, TCarry& Borrow)
{
    unsigned long long d;
    Borrow = _subborrow_u64(Borrow, a, b, &d);
    return d;
}
#else
inline uint64_t Adc(uint64_t a, uint64_t b, TCarry& Carry)
{
    const TWide s = static_cast<TWide>(a) + b + Carry;
    Carry = static_cast<TCarry>(s >> 64);
    return static_cast<uint64_t>(s);
}

inline uint64_t Sbb(uint64_t a, uint64_t b, TCarry& Borrow)
{
    const TWide d = static_cast<TWide>(a) - b - Borrow;
    Borrow = static_cast<TCarry>(d >> 127);
    return static_cast<uint64_t>(d);
}
#endif

// t (with top word t4) minus m when that does not go below zero: t < 2m on entry.
inline void Reduce(TFe& r, uint64_t t0, uint64_t t1, uint64_t t2, uint64_t t3, uint64_t t4, const uint64_t* m)
{
    TCarry b = 0;
    const uint64_t s0 = Sbb(t0, m[0], b), s1 = Sbb(t1, m[1], b), s2 = Sbb(t2, m[2], b), s3 = Sbb(t3, m[3], b);
    Sbb(t4, 0, b);
    const uint64_t Keep = 0 - static_cast<uint64_t>(b); // all ones when t < m
    r.v[0] = (t0 & Keep) | (s0 & ~Keep);
    r.v[1] = (t1 & Keep) | (s1 & ~Keep);
    r.v[2] = (t2 & Keep) | (s2 & ~Keep);
    r.v[3] = (t3 & Keep) | (s3 & ~Keep);
}

// a b 2^-256 mod m (operands below m), word by word: add a b_i, then the multiple q m of the
// modulus that clears the lowest word, and drop that word. Each row's low halves go in one carry
// chain, its high halves in another.
#define WIRREL_MONTMUL_ROW(MulHiLo, x, y)                                                                              \
    {                                                                                                                  \
        const uint64_t y_ = (y);                                                                                       \
        uint64_t h0, h1, h2, h3;                                                                                       \
        TCarry c = 0;                                                                                                  \
        const uint64_t l0 = MulHiLo((x)[0], y_, h0), l1 = MulHiLo((x)[1], y_, h1), l2 = MulHiLo((x)[2], y_, h2),       \
                       l3 = MulHiLo((x)[3], y_, h3);                                                                   \
        t0 = Adc(t0, l0, c);                                                                                           \
        t1 = Adc(t1, l1, c);                                                                                           \
        t2 = Adc(t2, l2, c);                                                                                           \
        t3 = Adc(t3, l3, c);                                                                                           \
        t4 = Adc(t4, 0, c);                                                                                            \
        t5 = Adc(t5, 0, c);                                                                                            \
        c = 0;                                                                                                         \
        t1 = Adc(t1, h0, c);                                                                                           \
        t2 = Adc(t2, h1, c);                                                                                           \
        t3 = Adc(t3, h2, c);                                                                                           \
        t4 = Adc(t4, h3, c);                                                                                           \
        t5 = Adc(t5, 0, c);                                                                                            \
    }
// One word of Montgomery reduction: t0 becomes zero and the window moves down by a word.
#define WIRREL_MONT_REDUCE_WORD(MulHiLo, IsP)                                                                          \
    if (IsP) {                                                                                                         \
        const uint64_t q = t0;                                                                                         \
        uint64_t Hi;                                                                                                   \
        TCarry c = 0;                                                                                                  \
        const uint64_t Lo = MulHiLo(q, 0xFFFFFFFF00000001ULL, Hi);                                                     \
        t0 = Adc(t1, q << 32, c);                                                                                      \
        t1 = Adc(t2, q >> 32, c);                                                                                      \
        t2 = Adc(t3, Lo, c);                                                                                           \
        t3 = Adc(t4, Hi, c);                                                                                           \
        t4 = t5 + c;                                                                                                   \
    } else {                                                                                                           \
        WIRREL_MONTMUL_ROW(MulHiLo, md.m, t0* md.m0inv)                                                                \
        t0 = t1;                                                                                                       \
        t1 = t2;                                                                                                       \
        t2 = t3;                                                                                                       \
        t3 = t4;                                                                                                       \
        t4 = t5;                                                                                                       \
    }

// For p = 2^256 - 2^224 + 2^192 + 2^96 - 1, q = t0 (p = -1 mod 2^64) and (t + q p) / 2^64 is the
// upper words of t plus q 2^32 plus q (2^64 - 2^32 + 1) 2^128: one multiplication in place of four.
#define WIRREL_MONTMUL_BODY(MulHiLo, IsP)                                                                              \
    uint64_t t0 = 0, t1 = 0, t2 = 0, t3 = 0, t4 = 0, t5 = 0;                                                           \
    _Pragma("GCC unroll 4") for (int i = 0; i < 4; ++i)                                                                \
    {                                                                                                                  \
        WIRREL_MONTMUL_ROW(MulHiLo, a.v, b.v[i])                                                                       \
        WIRREL_MONT_REDUCE_WORD(MulHiLo, IsP)                                                                          \
        t5 = 0;                                                                                                        \
    }                                                                                                                  \
    Reduce(r, t0, t1, t2, t3, t4, md.m);

// a^2 2^-256 mod m: the six products off the diagonal once, doubled, the four squares added, then
// the same reduction as above with one product word joining the window at each step.
#define WIRREL_MONTSQR_BODY(MulHiLo, IsP)                                                                              \
    uint64_t s[8];                                                                                                     \
    {                                                                                                                  \
        uint64_t h01, h02, h03, h12, h13, h23;                                                                         \
        const uint64_t l01 = MulHiLo(a.v[0], a.v[1], h01), l02 = MulHiLo(a.v[0], a.v[2], h02),                         \
                       l03 = MulHiLo(a.v[0], a.v[3], h03), l12 = MulHiLo(a.v[1], a.v[2], h12),                         \
                       l13 = MulHiLo(a.v[1], a.v[3], h13), l23 = MulHiLo(a.v[2], a.v[3], h23);                         \
        TCarry c = 0;                                                                                                  \
        s[1] = l01;                                                                                                    \
        s[2] = Adc(h01, l02, c);                                                                                       \
        s[3] = Adc(h02, l03, c);                                                                                       \
        s[4] = Adc(h03, 0, c);                                                                                         \
        c = 0;                                                                                                         \
        s[3] = Adc(s[3], l12, c);                                                                                      \
        s[4] = Adc(s[4], l13, c);                                                                                      \
        s[5] = Adc(h13, 0, c);                                                                                         \
        c = 0;                                                                                                         \
        s[4] = Adc(s[4], h12, c);                                                                                      \
        s[5] = Adc(s[5], l23, c);                                                                                      \
        s[6] = Adc(h23, 0, c);                                                                                         \
        s[7] = s[6] >> 63;                                                                                             \
        s[6] = (s[6] << 1) | (s[5] >> 63);                                                                             \
        s[5] = (s[5] << 1) | (s[4] >> 63);                                                                             \
        s[4] = (s[4] << 1) | (s[3] >> 63);                                                                             \
        s[3] = (s[3] << 1) | (s[2] >> 63);                                                                             \
        s[2] = (s[2] << 1) | (s[1] >> 63);                                                                             \
        s[1] <<= 1;                                                                                                    \
        uint64_t d0, d1, d2, d3;                                                                                       \
        s[0] = MulHiLo(a.v[0], a.v[0], d0);                                                                            \
        const uint64_t e1 = MulHiLo(a.v[1], a.v[1], d1), e2 = MulHiLo(a.v[2], a.v[2], d2),                             \
                       e3 = MulHiLo(a.v[3], a.v[3], d3);                                                               \
        c = 0;                                                                                                         \
        s[1] = Adc(s[1], d0, c);                                                                                       \
        s[2] = Adc(s[2], e1, c);                                                                                       \
        s[3] = Adc(s[3], d1, c);                                                                                       \
        s[4] = Adc(s[4], e2, c);                                                                                       \
        s[5] = Adc(s[5], d2, c);                                                                                       \
        s[6] = Adc(s[6], e3, c);                                                                                       \
        s[7] = Adc(s[7], d3, c);                                                                                       \
    }                                                                                                                  \
    uint64_t t0 = s[0], t1 = s[1], t2 = s[2], t3 = s[3], t4 = 0, t5 = 0;                                               \
    _Pragma("GCC unroll 4") for (int i = 0; i < 4; ++i)                                                                \
    {                                                                                                                  \
        WIRREL_MONT_REDUCE_WORD(MulHiLo, IsP)                                                                          \
        TCarry c = 0;                                                                                                  \
        t3 = Adc(t3, s[4 + i], c);                                                                                     \
        t4 += c;                                                                                                       \
        t5 = 0;                                                                                                        \
    }                                                                                                                  \
    Reduce(r, t0, t1, t2, t3, t4, md.m);

inline uint64_t MulHiLo(uint64_t a, uint64_t b, uint64_t& Hi)
{
    const TWide p = static_cast<TWide>(a) * b;
    Hi = static_cast<uint64_t>(p >> 64);
    return static_cast<uint64_t>(p);
}

void MontMulPortable(TFe& r, const TFe& a, const TFe& b, const TMod& md)
{
    WIRREL_MONTMUL_BODY(MulHiLo, false)
}
void MontMulPortableP(TFe& r, const TFe& a, const TFe& b, const TMod& md)
{
    WIRREL_MONTMUL_BODY(MulHiLo, true)
}
void MontSqrPortable(TFe& r, const TFe& a, const TMod& md)
{
    WIRREL_MONTSQR_BODY(MulHiLo, false)
}
void MontSqrPortableP(TFe& r, const TFe& a, const TMod& md)
{
    WIRREL_MONTSQR_BODY(MulHiLo, true)
}

#if defined(__x86_64__)
// With BMI2 the product goes to any two registers, which leaves the compiler room for the rows.
__attribute__((target("bmi2"), always_inline)) inline uint64_t MulxHiLo(uint64_t a, uint64_t b, uint64_t& Hi)
{
    unsigned long long h;
    const uint64_t l = _mulx_u64(a, b, &h);
    Hi = h;
    return l;
}

__attribute__((target("bmi2"))) void MontMulBmi2(TFe& r, const TFe& a, const TFe& b, const TMod& md)
{
    WIRREL_MONTMUL_BODY(MulxHiLo, false)
}

__attribute__((target("bmi2"))) void MontMulBmi2P(TFe& r, const TFe& a, const TFe& b, const TMod& md)
{
    WIRREL_MONTMUL_BODY(MulxHiLo, true)
}

__attribute__((target("bmi2"))) void MontSqrBmi2(TFe& r, const TFe& a, const TMod& md)
{
    WIRREL_MONTSQR_BODY(MulxHiLo, false)
}
__attribute__((target("bmi2"))) void MontSqrBmi2P(TFe& r, const TFe& a, const TMod& md)
{
    WIRREL_MONTSQR_BODY(MulxHiLo, true)
}

// Modulo p with MULX, ADCX and ADOX: the low half of the 512-bit product t0..t7 is reduced word by
// word in p's shape (q = t0; t1 += q 2^32 and q (2^64 - 2^32 + 1) two words up, one product in
// place of four), the window rotating; the high half is added after, which leaves t < 2p in t0..t3
// and the carry.
#define WIRREL_P256_REDUCE_WORD(W0, W1, W2, W3)                                                                        \
    "movq %[" W0 "], %%rdx\n\t"                                                                                        \
    "mulxq %[c3], %[lo], %[hi]\n\t"                                                                                    \
    "movq %[" W0 "], %[z]\n\t"                                                                                         \
    "shlq $32, %[z]\n\t"                                                                                               \
    "shrq $32, %[" W0 "]\n\t"                                                                                          \
    "addq %[z], %[" W1 "]\n\t"                                                                                         \
    "adcq %[" W0 "], %[" W2 "]\n\t"                                                                                    \
    "adcq %[lo], %[" W3 "]\n\t"                                                                                        \
    "adcq $0, %[hi]\n\t"                                                                                               \
    "movq %[hi], %[" W0 "]\n\t"

// The same for any odd modulus below 2^256 (the group order): q = t0 m0inv and the four products
// of q m in the two chains.
#define WIRREL_MONT_REDUCE_WORD_ADX(W0, W1, W2, W3)                                                                    \
    "movq %[" W0 "], %%rdx\n\t"                                                                                        \
    "imulq %[m0inv], %%rdx\n\t"                                                                                        \
    "xorl %k[z], %k[z]\n\t"                                                                                            \
    "mulxq 0(%[m]), %[lo], %[hi]\n\t"                                                                                  \
    "adcxq %[lo], %[" W0 "]\n\t"                                                                                       \
    "adoxq %[hi], %[" W1 "]\n\t"                                                                                       \
    "mulxq 8(%[m]), %[lo], %[hi]\n\t"                                                                                  \
    "adcxq %[lo], %[" W1 "]\n\t"                                                                                       \
    "adoxq %[hi], %[" W2 "]\n\t"                                                                                       \
    "mulxq 16(%[m]), %[lo], %[hi]\n\t"                                                                                 \
    "adcxq %[lo], %[" W2 "]\n\t"                                                                                       \
    "adoxq %[hi], %[" W3 "]\n\t"                                                                                       \
    "mulxq 24(%[m]), %[lo], %[" W0 "]\n\t"                                                                             \
    "adcxq %[lo], %[" W3 "]\n\t"                                                                                       \
    "adoxq %[z], %[" W0 "]\n\t"                                                                                        \
    "adcxq %[z], %[" W0 "]\n\t"

template <bool IsP>
__attribute__((target("bmi2,adx"), always_inline)) inline void ReduceWide(TFe& r, uint64_t t0, uint64_t t1, uint64_t t2,
                                                                          uint64_t t3, uint64_t t4, uint64_t t5,
                                                                          uint64_t t6, uint64_t t7, const TMod& md)
{
    uint64_t lo, hi, z;
    if constexpr (IsP)
        asm(WIRREL_P256_REDUCE_WORD("t0", "t1", "t2", "t3") WIRREL_P256_REDUCE_WORD("t1", "t2", "t3", "t0")
                WIRREL_P256_REDUCE_WORD("t2", "t3", "t0", "t1") WIRREL_P256_REDUCE_WORD("t3", "t0", "t1", "t2")
            :
            [t0] "+&r"(t0), [t1] "+&r"(t1), [t2] "+&r"(t2), [t3] "+&r"(t3), [lo] "=&r"(lo), [hi] "=&r"(hi), [z] "=&r"(z)
            : [c3] "rm"(0xFFFFFFFF00000001ULL)
            : "rdx", "cc");
    else
        asm(WIRREL_MONT_REDUCE_WORD_ADX("t0", "t1", "t2", "t3") WIRREL_MONT_REDUCE_WORD_ADX("t1", "t2", "t3", "t0")
                WIRREL_MONT_REDUCE_WORD_ADX("t2", "t3", "t0", "t1") WIRREL_MONT_REDUCE_WORD_ADX("t3", "t0", "t1", "t2")
            :
            [t0] "+&r"(t0), [t1] "+&r"(t1), [t2] "+&r"(t2), [t3] "+&r"(t3), [lo] "=&r"(lo), [hi] "=&r"(hi), [z] "=&r"(z)
            : [m] "r"(md.m), [m0inv] "rm"(md.m0inv), "m"(md.m)
            : "rdx", "cc");
    TCarry c = 0;
    t0 = Adc(t0, t4, c);
    t1 = Adc(t1, t5, c);
    t2 = Adc(t2, t6, c);
    t3 = Adc(t3, t7, c);
    Reduce(r, t0, t1, t2, t3, c, md.m);
}
#undef WIRREL_MONT_REDUCE_WORD_ADX
#undef WIRREL_P256_REDUCE_WORD

// a^2: the six products off the diagonal in one chain, then doubled (ADCX) while the four squares
// go in (ADOX): 10 products where the multiplication has 16.
template <bool IsP> __attribute__((target("bmi2,adx"))) void MontSqrAdx(TFe& r, const TFe& a, const TMod& md)
{
    uint64_t t0, t1, t2, t3, t4, t5, t6, t7, lo, hi, z;
    asm("movq 0(%[a]), %%rdx\n\t"
        "mulxq 8(%[a]), %[t1], %[t2]\n\t"
        "mulxq 16(%[a]), %[lo], %[t3]\n\t"
        "addq %[lo], %[t2]\n\t"
        "mulxq 24(%[a]), %[lo], %[t4]\n\t"
        "adcq %[lo], %[t3]\n\t"
        "movq 8(%[a]), %%rdx\n\t"
        "mulxq 24(%[a]), %[lo], %[t5]\n\t"
        "adcq %[lo], %[t4]\n\t"
        "adcq $0, %[t5]\n\t"
        "mulxq 16(%[a]), %[lo], %[hi]\n\t"
        "movq 24(%[a]), %%rdx\n\t"
        "mulxq 16(%[a]), %[z], %[t6]\n\t"
        "addq %[lo], %[t3]\n\t"
        "adcq %[hi], %[t4]\n\t"
        "adcq %[z], %[t5]\n\t"
        "adcq $0, %[t6]\n\t"
        "xorl %k[z], %k[z]\n\t"
        "movq 0(%[a]), %%rdx\n\t"
        "mulxq %%rdx, %[t0], %[hi]\n\t"
        "adcxq %[t1], %[t1]\n\t"
        "adoxq %[hi], %[t1]\n\t"
        "movq 8(%[a]), %%rdx\n\t"
        "mulxq %%rdx, %[lo], %[hi]\n\t"
        "adcxq %[t2], %[t2]\n\t"
        "adoxq %[lo], %[t2]\n\t"
        "adcxq %[t3], %[t3]\n\t"
        "adoxq %[hi], %[t3]\n\t"
        "movq 16(%[a]), %%rdx\n\t"
        "mulxq %%rdx, %[lo], %[hi]\n\t"
        "adcxq %[t4], %[t4]\n\t"
        "adoxq %[lo], %[t4]\n\t"
        "adcxq %[t5], %[t5]\n\t"
        "adoxq %[hi], %[t5]\n\t"
        "movq 24(%[a]), %%rdx\n\t"
        "mulxq %%rdx, %[lo], %[t7]\n\t"
        "adcxq %[t6], %[t6]\n\t"
        "adoxq %[lo], %[t6]\n\t"
        "adcxq %[z], %[t7]\n\t"
        "adoxq %[z], %[t7]\n\t"
        : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4), [t5] "=&r"(t5),
          [t6] "=&r"(t6), [t7] "=&r"(t7), [lo] "=&r"(lo), [hi] "=&r"(hi), [z] "=&r"(z)
        : [a] "r"(a.v), "m"(a)
        : "rdx", "cc");
    ReduceWide<IsP>(r, t0, t1, t2, t3, t4, t5, t6, t7, md);
}

// The whole product first (row by row, low halves with ADCX and high halves with ADOX), then the
// same reduction.
#define WIRREL_P256_PRODUCT_ROW(Off, T0, T1, T2, T3, T4)                                                               \
    "movq " Off "(%[b]), %%rdx\n\t"                                                                                    \
    "xorl %k[z], %k[z]\n\t"                                                                                            \
    "mulxq 0(%[a]), %[lo], %[hi]\n\t"                                                                                  \
    "adcxq %[lo], %[" T0 "]\n\t"                                                                                       \
    "adoxq %[hi], %[" T1 "]\n\t"                                                                                       \
    "mulxq 8(%[a]), %[lo], %[hi]\n\t"                                                                                  \
    "adcxq %[lo], %[" T1 "]\n\t"                                                                                       \
    "adoxq %[hi], %[" T2 "]\n\t"                                                                                       \
    "mulxq 16(%[a]), %[lo], %[hi]\n\t"                                                                                 \
    "adcxq %[lo], %[" T2 "]\n\t"                                                                                       \
    "adoxq %[hi], %[" T3 "]\n\t"                                                                                       \
    "mulxq 24(%[a]), %[lo], %[" T4 "]\n\t"                                                                             \
    "adcxq %[lo], %[" T3 "]\n\t"                                                                                       \
    "adoxq %[z], %[" T4 "]\n\t"                                                                                        \
    "adcxq %[z], %[" T4 "]\n\t"

template <bool IsP>
__attribute__((target("bmi2,adx"))) void MontMulAdx(TFe& r, const TFe& a, const TFe& b, const TMod& md)
{
    uint64_t t0, t1, t2, t3, t4, t5, t6, t7, lo, hi, z;
    asm("movq 0(%[b]), %%rdx\n\t"
        "mulxq 0(%[a]), %[t0], %[t1]\n\t"
        "mulxq 8(%[a]), %[lo], %[t2]\n\t"
        "addq %[lo], %[t1]\n\t"
        "mulxq 16(%[a]), %[lo], %[t3]\n\t"
        "adcq %[lo], %[t2]\n\t"
        "mulxq 24(%[a]), %[lo], %[t4]\n\t"
        "adcq %[lo], %[t3]\n\t"
        "adcq $0, %[t4]\n\t" WIRREL_P256_PRODUCT_ROW("8", "t1", "t2", "t3", "t4", "t5")
            WIRREL_P256_PRODUCT_ROW("16", "t2", "t3", "t4", "t5", "t6")
                WIRREL_P256_PRODUCT_ROW("24", "t3", "t4", "t5", "t6", "t7")
        : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4), [t5] "=&r"(t5),
          [t6] "=&r"(t6), [t7] "=&r"(t7), [lo] "=&r"(lo), [hi] "=&r"(hi), [z] "=&r"(z)
        : [a] "r"(a.v), [b] "r"(b.v), "m"(a), "m"(b)
        : "rdx", "cc");
    ReduceWide<IsP>(r, t0, t1, t2, t3, t4, t5, t6, t7, md);
}
#undef WIRREL_P256_PRODUCT_ROW
#endif

#undef WIRREL_MONTSQR_BODY
#undef WIRREL_MONTMUL_BODY
#undef WIRREL_MONTMUL_ROW
#undef WIRREL_MONT_REDUCE_WORD

inline void MontMul(TFe& r, const TFe& a, const TFe& b, const TMod& md)
{
#if defined(__x86_64__)
    if (md.Adx) {
        (md.IsP ? MontMulAdx<true> : MontMulAdx<false>)(r, a, b, md);
        return;
    }
    if (md.Bmi2) {
        (md.IsP ? MontMulBmi2P : MontMulBmi2)(r, a, b, md);
        return;
    }
#endif
    (md.IsP ? MontMulPortableP : MontMulPortable)(r, a, b, md);
}

inline void MontSqr(TFe& r, const TFe& a, const TMod& md)
{
#if defined(__x86_64__)
    if (md.Adx) {
        (md.IsP ? MontSqrAdx<true> : MontSqrAdx<false>)(r, a, md);
        return;
    }
    if (md.Bmi2) {
        (md.IsP ? MontSqrBmi2P : MontSqrBmi2)(r, a, md);
        return;
    }
#endif
    (md.IsP ? MontSqrPortableP : MontSqrPortable)(r, a, md);
}

// The field multiplication and squaring as the point formulas call them: chosen per call from the
// modulus' record, or (TAdxOpsP) fixed, so that the ADX routines compile into the formulas.
struct TDispatchOps {
    static void Mul(TFe& r, const TFe& a, const TFe& b, const TMod& md) { MontMul(r, a, b, md); }
    static void Sqr(TFe& r, const TFe& a, const TMod& md) { MontSqr(r, a, md); }
};

#if defined(__x86_64__)
struct TAdxOpsP {
    __attribute__((target("bmi2,adx"))) static void Mul(TFe& r, const TFe& a, const TFe& b, const TMod& md)
    {
        MontMulAdx<true>(r, a, b, md);
    }
    __attribute__((target("bmi2,adx"))) static void Sqr(TFe& r, const TFe& a, const TMod& md)
    {
        MontSqrAdx<true>(r, a, md);
    }
};
#endif

#if defined(__x86_64__)
// One carry chain each, the choice by CMOV (the compiler's version moves each carry through a byte).
inline void ModAdd(TFe& r, const TFe& a, const TFe& b, const TMod& md)
{
    uint64_t r0 = a.v[0], r1 = a.v[1], r2 = a.v[2], r3 = a.v[3], c = 0, t0, t1, t2, t3;
    asm("addq 0(%[b]), %[r0]\n\t"
        "adcq 8(%[b]), %[r1]\n\t"
        "adcq 16(%[b]), %[r2]\n\t"
        "adcq 24(%[b]), %[r3]\n\t"
        "adcq $0, %[c]\n\t"
        "movq %[r0], %[t0]\n\t"
        "movq %[r1], %[t1]\n\t"
        "movq %[r2], %[t2]\n\t"
        "movq %[r3], %[t3]\n\t"
        "subq 0(%[m]), %[t0]\n\t"
        "sbbq 8(%[m]), %[t1]\n\t"
        "sbbq 16(%[m]), %[t2]\n\t"
        "sbbq 24(%[m]), %[t3]\n\t"
        "sbbq $0, %[c]\n\t"
        "cmovncq %[t0], %[r0]\n\t"
        "cmovncq %[t1], %[r1]\n\t"
        "cmovncq %[t2], %[r2]\n\t"
        "cmovncq %[t3], %[r3]\n\t"
        : [r0] "+&r"(r0), [r1] "+&r"(r1), [r2] "+&r"(r2), [r3] "+&r"(r3), [c] "+&r"(c), [t0] "=&r"(t0), [t1] "=&r"(t1),
          [t2] "=&r"(t2), [t3] "=&r"(t3)
        : [b] "r"(b.v), [m] "r"(md.m), "m"(b), "m"(md.m)
        : "cc");
    r.v[0] = r0;
    r.v[1] = r1;
    r.v[2] = r2;
    r.v[3] = r3;
}

inline void ModSub(TFe& r, const TFe& a, const TFe& b, const TMod& md)
{
    uint64_t r0 = a.v[0], r1 = a.v[1], r2 = a.v[2], r3 = a.v[3], Mask, t0, t1, t2, t3;
    asm("subq 0(%[b]), %[r0]\n\t"
        "sbbq 8(%[b]), %[r1]\n\t"
        "sbbq 16(%[b]), %[r2]\n\t"
        "sbbq 24(%[b]), %[r3]\n\t"
        "sbbq %[mask], %[mask]\n\t"
        "movq 0(%[m]), %[t0]\n\t"
        "movq 8(%[m]), %[t1]\n\t"
        "movq 16(%[m]), %[t2]\n\t"
        "movq 24(%[m]), %[t3]\n\t"
        "andq %[mask], %[t0]\n\t"
        "andq %[mask], %[t1]\n\t"
        "andq %[mask], %[t2]\n\t"
        "andq %[mask], %[t3]\n\t"
        "addq %[t0], %[r0]\n\t"
        "adcq %[t1], %[r1]\n\t"
        "adcq %[t2], %[r2]\n\t"
        "adcq %[t3], %[r3]\n\t"
        : [r0] "+&r"(r0), [r1] "+&r"(r1), [r2] "+&r"(r2), [r3] "+&r"(r3), [mask] "=&r"(Mask), [t0] "=&r"(t0),
          [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3)
        : [b] "r"(b.v), [m] "r"(md.m), "m"(b), "m"(md.m)
        : "cc");
    r.v[0] = r0;
    r.v[1] = r1;
    r.v[2] = r2;
    r.v[3] = r3;
}
#else
void ModAdd(TFe& r, const TFe& a, const TFe& b, const TMod& md)
{
    TCarry c = 0;
    const uint64_t t0 = Adc(a.v[0], b.v[0], c), t1 = Adc(a.v[1], b.v[1], c), t2 = Adc(a.v[2], b.v[2], c),
                   t3 = Adc(a.v[3], b.v[3], c);
    Reduce(r, t0, t1, t2, t3, c, md.m);
}

void ModSub(TFe& r, const TFe& a, const TFe& b, const TMod& md)
{
    TCarry bo = 0;
    const uint64_t t0 = Sbb(a.v[0], b.v[0], bo), t1 = Sbb(a.v[1], b.v[1], bo), t2 = Sbb(a.v[2], b.v[2], bo),
                   t3 = Sbb(a.v[3], b.v[3], bo);
    const uint64_t Mask = 0 - static_cast<uint64_t>(bo);
    TCarry c = 0;
    r.v[0] = Adc(t0, md.m[0] & Mask, c);
    r.v[1] = Adc(t1, md.m[1] & Mask, c);
    r.v[2] = Adc(t2, md.m[2] & Mask, c);
    r.v[3] = Adc(t3, md.m[3] & Mask, c);
}
#endif

inline uint64_t ZeroMask(const TFe& a)
{
    const uint64_t x = a.v[0] | a.v[1] | a.v[2] | a.v[3];
    return ((x | (0 - x)) >> 63) - 1;
}

inline bool Equal(const TFe& a, const TFe& b)
{
    return ((a.v[0] ^ b.v[0]) | (a.v[1] ^ b.v[1]) | (a.v[2] ^ b.v[2]) | (a.v[3] ^ b.v[3])) == 0;
}

inline void Select(TFe& r, uint64_t Mask, const TFe& IfSet, const TFe& IfClear)
{
    for (int i = 0; i < 4; ++i) r.v[i] = (IfSet.v[i] & Mask) | (IfClear.v[i] & ~Mask);
}

// a < b as plain integers, as a mask.
inline uint64_t LessMask(const TFe& a, const uint64_t* b)
{
    TCarry bo = 0;
    for (int i = 0; i < 4; ++i) Sbb(a.v[i], b[i], bo);
    return 0 - static_cast<uint64_t>(bo);
}

TFe FromBytes(const uint8_t* p)
{
    return {{ReadUInt64BE(p + 24), ReadUInt64BE(p + 16), ReadUInt64BE(p + 8), ReadUInt64BE(p)}};
}

void ToBytes(uint8_t* p, const TFe& a)
{
    for (int i = 0; i < 4; ++i) WriteUInt64BE(a.v[3 - i], p, 8 * i);
}

void ToMont(TFe& r, const TFe& a, const TMod& md)
{
    MontMul(r, a, md.R2, md);
}

void FromMont(TFe& r, const TFe& a, const TMod& md)
{
    const TFe One = {{1, 0, 0, 0}};
    MontMul(r, a, One, md);
}

// a^(2^n) x: n squarings, then one multiplication.
void SqrThenMul(TFe& r, const TFe& a, int n, const TFe& x, const TMod& md)
{
    MontSqr(r, a, md);
    for (int i = 1; i < n; ++i) MontSqr(r, r, md);
    MontMul(r, r, x, md);
}

// a^(p - 2) modulo p by the ones runs of p - 2 = 2^256 - 2^224 + 2^192 + 2^96 - 3 (x_k = a^(2^k - 1)):
// 255 squarings and 12 multiplications.
void InvertP(TFe& r, const TFe& a, const TMod& md)
{
    TFe x2, x3, x6, x12, x15, x30, x32, t;
    SqrThenMul(x2, a, 1, a, md);
    SqrThenMul(x3, x2, 1, a, md);
    SqrThenMul(x6, x3, 3, x3, md);
    SqrThenMul(x12, x6, 6, x6, md);
    SqrThenMul(x15, x12, 3, x3, md);
    SqrThenMul(x30, x15, 15, x15, md);
    SqrThenMul(x32, x30, 2, x2, md);
    SqrThenMul(t, x32, 32, a, md);
    SqrThenMul(t, t, 128, x32, md);
    SqrThenMul(t, t, 32, x32, md);
    SqrThenMul(t, t, 30, x30, md);
    SqrThenMul(r, t, 2, a, md);
    for (auto* v : {&x2, &x3, &x6, &x12, &x15, &x30, &x32, &t}) SecureWipe(v, sizeof(*v));
}

// a^(m - 2) = a^-1 (a in Montgomery form) with a fixed window over the public exponent.
void Invert(TFe& r, const TFe& a, const TMod& md)
{
    if (md.IsP) {
        InvertP(r, a, md);
        return;
    }
    TFe T[16], x = md.One;
    T[0] = md.One;
    T[1] = a;
    for (int i = 2; i < 16; ++i) MontMul(T[i], T[i - 1], a, md);
    for (int w = 63; w >= 0; --w) {
        for (int i = 0; i < 4; ++i) MontSqr(x, x, md);
        MontMul(x, x, T[(md.Exp[w / 16] >> (4 * (w % 16))) & 15], md);
    }
    r = x;
    SecureWipe(T, sizeof(T));
    SecureWipe(&x, sizeof(x));
}

// Jacobian coordinates (X / Z^2, Y / Z^3); Z = 0 is the point at infinity.
struct TPoint {
    TFe X, Y, Z;
};

struct TAffine {
    TFe X, Y;
};

// Signed windows of five bits: 52 digits in -16 .. 16 cover 256 bits.
constexpr int CombWindows = 52;

struct TCurve {
    TMod P, N;
    TFe B; // b, Montgomery form modulo p
    TPoint G[2]; // the point at infinity and the base point
    TAffine GOdd[32]; // 1, 3, .. 63 times the base point, for the public multiplication
    // Comb[w][d - 1] = d 32^w G for 1 <= d <= 16, affine: a multiple of G is a sum of 52 table
    // entries or their negatives.
    TAffine Comb[CombWindows][16];
    uint64_t NPlusRLimit[4]; // p - n: r + n < p exactly when r < p - n
    TCurve();
};

template <class Ops = TDispatchOps> void Double(TPoint& r, const TPoint& a, const TMod& f);
template <class Ops = TDispatchOps> void AddVar(TPoint& r, const TPoint& a, const TPoint& b, const TMod& f);
void BuildComb(TAffine (*Comb)[16], const TPoint& G, const TMod& f);
void ToAffineAll(TAffine* Out, const TPoint* All, int Count, const TMod& f);

void Parse(uint64_t* Out, const char* Hex)
{
    const TBytes b = HexToBytes(Hex);
    const TFe v = FromBytes(b.data());
    std::memcpy(Out, v.v, 32);
}

void Prepare(TMod& md, const char* Hex)
{
    Parse(md.m, Hex);
    uint64_t x = md.m[0];
    for (int i = 0; i < 6; ++i) x *= 2 - md.m[0] * x;
    md.m0inv = 0 - x;
    // m > 2^255, so 2^256 mod m = 2^256 - m; then 256 doublings give 2^512 mod m.
    TCarry bo = 0;
    for (int i = 0; i < 4; ++i) md.One.v[i] = Sbb(0, md.m[i], bo);
    md.R2 = md.One;
    for (int i = 0; i < 256; ++i) ModAdd(md.R2, md.R2, md.R2, md);
    bo = 0;
    md.Exp[0] = Sbb(md.m[0], 2, bo);
    for (int i = 1; i < 4; ++i) md.Exp[i] = Sbb(md.m[i], 0, bo);
}

TCurve::TCurve()
{
    Prepare(P, "FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF");
    P.IsP = true;
    Prepare(N, "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551");
    TFe t;
    Parse(t.v, "5AC635D8AA3A93E7B3EBBD55769886BC651D06B0CC53B0F63BCE3C3E27D2604B");
    ToMont(B, t, P);
    G[0] = {P.One, P.One, {{0, 0, 0, 0}}};
    Parse(t.v, "6B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296");
    ToMont(G[1].X, t, P);
    Parse(t.v, "4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5");
    ToMont(G[1].Y, t, P);
    G[1].Z = P.One;
    TPoint Odd[32], G2;
    Odd[0] = G[1];
    Double(G2, G[1], P);
    for (int i = 1; i < 32; ++i) AddVar(Odd[i], Odd[i - 1], G2, P);
    ToAffineAll(GOdd, Odd, 32, P);
    TCarry bo = 0;
    for (int i = 0; i < 4; ++i) NPlusRLimit[i] = Sbb(P.m[i], N.m[i], bo);
    BuildComb(Comb, G[1], P);
}

const TCurve& Curve()
{
    static const TCurve c;
    return c;
}

// a / 2 modulo the odd m: a + m where a is odd, then one shift (the carry as the top bit).
inline void ModHalf(TFe& r, const TFe& a, const TMod& md)
{
    const uint64_t Odd = 0 - (a.v[0] & 1);
    TCarry c = 0;
    const uint64_t t0 = Adc(a.v[0], md.m[0] & Odd, c), t1 = Adc(a.v[1], md.m[1] & Odd, c),
                   t2 = Adc(a.v[2], md.m[2] & Odd, c), t3 = Adc(a.v[3], md.m[3] & Odd, c);
    r.v[0] = (t0 >> 1) | (t1 << 63);
    r.v[1] = (t1 >> 1) | (t2 << 63);
    r.v[2] = (t2 >> 1) | (t3 << 63);
    r.v[3] = (t3 >> 1) | (static_cast<uint64_t>(c) << 63);
}

// a = -3 doubling from 2Y: alpha = 3 (X - Z^2)(X + Z^2), B = X (2Y)^2 = 4 X Y^2, X3 = alpha^2 - 2B,
// Y3 = alpha (B - X3) - (2Y)^4 / 2, Z3 = 2Y Z (so the point at infinity doubles to itself): four
// squarings, four multiplications and ten additions, where the textbook form has sixteen.
template <class Ops> void Double(TPoint& r, const TPoint& a, const TMod& f)
{
    TFe Y2, Delta, S, Alpha, B, t, u;
    ModAdd(Y2, a.Y, a.Y, f);
    Ops::Sqr(Delta, a.Z, f);
    Ops::Sqr(S, Y2, f);
    ModSub(t, a.X, Delta, f);
    ModAdd(u, a.X, Delta, f);
    Ops::Mul(Alpha, t, u, f);
    ModAdd(t, Alpha, Alpha, f);
    ModAdd(Alpha, Alpha, t, f);
    Ops::Mul(B, a.X, S, f);
    Ops::Mul(r.Z, Y2, a.Z, f);
    Ops::Sqr(r.X, Alpha, f);
    ModAdd(t, B, B, f);
    ModSub(r.X, r.X, t, f);
    Ops::Sqr(u, S, f);
    ModHalf(u, u, f);
    ModSub(t, B, r.X, f);
    Ops::Mul(r.Y, Alpha, t, f);
    ModSub(r.Y, r.Y, u, f);
}

// X3 = R^2 - J - 2V, Y3 = R(V - X3) - 2 S1 J: shared by the general and the mixed addition.
template <class Ops = TDispatchOps>
void AddTail(TPoint& o, const TFe& Rr, const TFe& J, const TFe& V, const TFe& S1, const TMod& f)
{
    TFe t;
    Ops::Sqr(o.X, Rr, f);
    ModSub(o.X, o.X, J, f);
    ModSub(o.X, o.X, V, f);
    ModSub(o.X, o.X, V, f);
    ModSub(t, V, o.X, f);
    Ops::Mul(o.Y, Rr, t, f);
    Ops::Mul(t, S1, J, f);
    ModAdd(t, t, t, f);
    ModSub(o.Y, o.Y, t, f);
}

// The general addition (add-2007-bl); H and R' = S2 - S1 are handed back for the special cases.
template <class Ops = TDispatchOps>
void AddGeneral(TPoint& r, const TPoint& a, const TPoint& b, const TMod& f, TFe& H, TFe& Rr)
{
    TFe Z1Z1, Z2Z2, U1, U2, S1, S2, I, J, V, t;
    Ops::Sqr(Z1Z1, a.Z, f);
    Ops::Sqr(Z2Z2, b.Z, f);
    Ops::Mul(U1, a.X, Z2Z2, f);
    Ops::Mul(U2, b.X, Z1Z1, f);
    Ops::Mul(t, b.Z, Z2Z2, f);
    Ops::Mul(S1, a.Y, t, f);
    Ops::Mul(t, a.Z, Z1Z1, f);
    Ops::Mul(S2, b.Y, t, f);
    ModSub(H, U2, U1, f);
    ModSub(Rr, S2, S1, f);
    ModAdd(t, H, H, f);
    Ops::Sqr(I, t, f);
    Ops::Mul(J, H, I, f);
    ModAdd(Rr, Rr, Rr, f);
    Ops::Mul(V, U1, I, f);
    TPoint o;
    AddTail<Ops>(o, Rr, J, V, S1, f);
    ModAdd(t, a.Z, b.Z, f);
    Ops::Sqr(o.Z, t, f);
    ModSub(o.Z, o.Z, Z1Z1, f);
    ModSub(o.Z, o.Z, Z2Z2, f);
    Ops::Mul(o.Z, o.Z, H, f);
    r = o;
}

void SelectPoint(TPoint& r, uint64_t Mask, const TPoint& IfSet, const TPoint& IfClear)
{
    Select(r.X, Mask, IfSet.X, IfClear.X);
    Select(r.Y, Mask, IfSet.Y, IfClear.Y);
    Select(r.Z, Mask, IfSet.Z, IfClear.Z);
}

// Addition without a branch for the multiplications by a secret scalar: either operand may be the
// point at infinity (chosen by mask). a = b and a = -b cannot occur there: with 0 < k < n the
// running point is 32 s P for the digits s above the current one, d P the entry (|d| <= 16), and
// 32 s + d a prefix of k. Below the last digit 32 s < n / 32 + 32; at the last 0 <= 32 s < n + 32,
// where 32 s = n - |d| is impossible (n = 17 mod 32) and 32 s = n + |d| makes k = n or more.
template <class Ops = TDispatchOps> void AddCt(TPoint& r, const TPoint& a, const TPoint& b, const TMod& f)
{
    TPoint t;
    TFe H, Rr;
    AddGeneral<Ops>(t, a, b, f, H, Rr);
    SelectPoint(t, ZeroMask(b.Z), a, t);
    SelectPoint(r, ZeroMask(a.Z), b, t);
}

// r = t, the sum of a and b by the formulas, but for their special cases, told by H and R': a = b
// (the doubling) and a = -b (the point at infinity).
template <class Ops>
void FinishVar(TPoint& r, const TPoint& t, const TPoint& a, const TFe& H, const TFe& Rr, const TMod& f)
{
    if (ZeroMask(H) != 0) {
        if (ZeroMask(Rr) != 0)
            Double<Ops>(r, a, f);
        else
            r = {f.One, f.One, {{0, 0, 0, 0}}};
        return;
    }
    r = t;
}

// Addition with every case, for public points.
template <class Ops> void AddVar(TPoint& r, const TPoint& a, const TPoint& b, const TMod& f)
{
    if (ZeroMask(a.Z) != 0) {
        r = b;
        return;
    }
    if (ZeroMask(b.Z) != 0) {
        r = a;
        return;
    }
    TPoint t;
    TFe H, Rr;
    AddGeneral<Ops>(t, a, b, f, H, Rr);
    FinishVar<Ops>(r, t, a, H, Rr, f);
}

// The odd multiples by addition, the even ones by doubling (cheaper): Row[i] = (i + 1) Base.
void BuildMultiples(TPoint* Row, const TPoint& Base, const TMod& f)
{
    Row[0] = Base;
    for (int i = 1; i < 16; ++i)
        if (i % 2 == 1)
            Double(Row[i], Row[i / 2], f);
        else
            AddVar(Row[i], Row[i - 1], Base, f);
}

// Affine forms of public points (none the point at infinity) with one inversion for all of them
// (Montgomery's trick).
void ToAffineAll(TAffine* Out, const TPoint* All, int Count, const TMod& f)
{
    std::vector<TFe> Prefix(Count);
    TFe Acc = f.One;
    for (int i = 0; i < Count; ++i) {
        Prefix[i] = Acc;
        MontMul(Acc, Acc, All[i].Z, f);
    }
    TFe Inv;
    Invert(Inv, Acc, f);
    for (int i = Count - 1; i >= 0; --i) {
        TFe Zi, Zi2, Zi3;
        MontMul(Zi, Inv, Prefix[i], f); // 1 / Z_i
        MontMul(Inv, Inv, All[i].Z, f); // 1 / (Z_0 .. Z_i-1)
        MontSqr(Zi2, Zi, f);
        MontMul(Zi3, Zi2, Zi, f);
        MontMul(Out[i].X, All[i].X, Zi2, f);
        MontMul(Out[i].Y, All[i].Y, Zi3, f);
    }
}

// All 832 comb points in Jacobian form, then in affine form.
void BuildComb(TAffine (*Comb)[16], const TPoint& G, const TMod& f)
{
    std::vector<TPoint> Jac(CombWindows * 16);
    TPoint Base = G;
    for (int w = 0; w < CombWindows; ++w) {
        BuildMultiples(&Jac[16 * w], Base, f);
        for (int i = 0; i < 5; ++i) Double(Base, Base, f);
    }
    ToAffineAll(&Comb[0][0], Jac.data(), CombWindows * 16, f);
}

// Out = Table[Index - 1] of 16 entries (zeros for Index 0), every entry read; the sum is kept in
// locals (registers) rather than in Out, which the compiler would store to at each entry, and the
// stack is swept at the end of the operation.
template <class T> inline void ScanSelect(T& Out, const T* Table, uint64_t Index)
{
    constexpr int Words = sizeof(T) / 8;
    static_assert(sizeof(T) == Words * 8, "whole words");
    uint64_t Sum[Words] = {};
    const uint64_t* Entry = reinterpret_cast<const uint64_t*>(Table);
    for (uint64_t i = 0; i < 16; ++i, Entry += Words) {
        const uint64_t x = (i + 1) ^ Index;
        const uint64_t Mask = ((x | (0 - x)) >> 63) - 1;
        _Pragma("GCC unroll 12") for (int j = 0; j < Words; ++j) Sum[j] |= Entry[j] & Mask;
    }
    std::memcpy(&Out, Sum, sizeof(T));
}

// Digit w of the signed radix-32 form of k (k = sum d_w 32^w): from bits 5w - 1 .. 5w + 4, the
// lowest read as zero for w = 0; |d| is returned and Negative set to all ones for d < 0, without a
// branch on k.
inline uint64_t BoothDigit(const TFe& k, int w, uint64_t& Negative)
{
    uint64_t In;
    if (w == 0) {
        In = (k.v[0] << 1) & 63;
    } else {
        const int Bit = 5 * w - 1, Word = Bit / 64, Shift = Bit % 64;
        In = k.v[Word] >> Shift;
        if (Shift > 58 && Word < 3) In |= k.v[Word + 1] << (64 - Shift);
        In &= 63;
    }
    const uint64_t Top = 0 - (In >> 5);
    const uint64_t d = ((63 - In) & Top) | (In & ~Top);
    Negative = Top;
    return (d >> 1) + (d & 1);
}

// y := -y where Mask is all ones.
inline void NegateIf(TFe& y, uint64_t Mask, const TMod& f)
{
    TFe Neg;
    const TFe Zero = {{0, 0, 0, 0}};
    ModSub(Neg, Zero, y, f);
    Select(y, Mask, Neg, y);
}

// Jacobian plus affine (madd-2007-bl); H and R' are handed back for the special cases.
template <class Ops = TDispatchOps>
void AddMixed(TPoint& o, const TPoint& a, const TAffine& b, const TMod& f, TFe& H, TFe& Rr)
{
    TFe Z1Z1, U2, S2, HH, I, J, V, t;
    Ops::Sqr(Z1Z1, a.Z, f);
    Ops::Mul(U2, b.X, Z1Z1, f);
    Ops::Mul(t, a.Z, Z1Z1, f);
    Ops::Mul(S2, b.Y, t, f);
    ModSub(H, U2, a.X, f);
    Ops::Sqr(HH, H, f);
    ModAdd(I, HH, HH, f);
    ModAdd(I, I, I, f);
    Ops::Mul(J, H, I, f);
    ModSub(Rr, S2, a.Y, f);
    ModAdd(Rr, Rr, Rr, f);
    Ops::Mul(V, a.X, I, f);
    AddTail<Ops>(o, Rr, J, V, a.Y, f);
    ModAdd(t, a.Z, H, f);
    Ops::Sqr(o.Z, t, f);
    ModSub(o.Z, o.Z, Z1Z1, f);
    ModSub(o.Z, o.Z, HH, f);
}

// The mixed addition for the constant-time comb: the Jacobian point may be the
// point at infinity and the affine one is left out when Skip is all ones, both chosen by mask;
// a = b and a = -b cannot occur: the running sum is s G with |s| < 32^w and the entry d 32^w G with
// 1 <= |d| <= 16, which for w < 51 are apart as integers below n / 2, and for the top digit (1 or
// 2, k >= 2^254) s = +-d 2^255 mod n would need k = 0 or k = d 2^256 mod n, both below 2^226.
template <class Ops = TDispatchOps>
void AddMixedCt(TPoint& r, const TPoint& a, const TAffine& b, uint64_t Skip, const TMod& f)
{
    TPoint o;
    TFe H, Rr;
    AddMixed<Ops>(o, a, b, f, H, Rr);
    const TPoint Lifted = {b.X, b.Y, f.One};
    SelectPoint(o, ZeroMask(a.Z), Lifted, o);
    SelectPoint(r, Skip, a, o);
}

// Mixed addition with every case, for public points.
template <class Ops = TDispatchOps> void AddMixedVar(TPoint& r, const TPoint& a, const TAffine& b, const TMod& f)
{
    if (ZeroMask(a.Z) != 0) {
        r = {b.X, b.Y, f.One};
        return;
    }
    TPoint t;
    TFe H, Rr;
    AddMixed<Ops>(t, a, b, f, H, Rr);
    FinishVar<Ops>(r, t, a, H, Rr, f);
}

// d_w 32^w G summed over the 52 signed digits of k, each entry found by reading the whole row.
template <class Ops = TDispatchOps> void MultiplyBaseCt(TPoint& r, const TFe& k, const TCurve& c, const TMod& f)
{
    TPoint R = c.G[0];
    TAffine A;
    for (int w = 0; w < CombWindows; ++w) {
        uint64_t Negative;
        const uint64_t d = BoothDigit(k, w, Negative);
        ScanSelect(A, c.Comb[w], d);
        NegateIf(A.Y, Negative, f);
        const uint64_t Skip = ((d | (0 - d)) >> 63) - 1; // all ones when d = 0
        AddMixedCt<Ops>(R, R, A, Skip, f);
    }
    r = R;
    SecureWipe(&R, sizeof(R));
    SecureWipe(&A, sizeof(A));
}

// The width-w non-adjacent form of a public k: each digit 0 or odd below 2^(w-1) in magnitude,
// k = sum D[i] 2^i; returns the index of the highest digit (-1 for k = 0).
int Naf(int8_t* D, const TFe& k, int Width)
{
    uint64_t v[5] = {k.v[0], k.v[1], k.v[2], k.v[3], 0};
    int Top = -1;
    for (int i = 0; i < 257; ++i) {
        int d = 0;
        if (v[0] & 1) {
            d = static_cast<int>(v[0] & ((1u << Width) - 1));
            if (d >= 1 << (Width - 1)) d -= 1 << Width;
            // v - d: the low bits become zero and v stays at least zero.
            TCarry c = 0;
            if (d > 0) {
                v[0] = Sbb(v[0], static_cast<uint64_t>(d), c);
                for (int j = 1; j < 5; ++j) v[j] = Sbb(v[j], 0, c);
            } else {
                v[0] = Adc(v[0], static_cast<uint64_t>(-d), c);
                for (int j = 1; j < 5; ++j) v[j] = Adc(v[j], 0, c);
            }
            Top = i;
        }
        D[i] = static_cast<int8_t>(d);
        for (int j = 0; j < 4; ++j) v[j] = (v[j] >> 1) | (v[j + 1] << 63);
        v[4] >>= 1;
    }
    return Top;
}

// Affine x and y (plain form); zeros for the point at infinity.
void ToAffine(TFe& x, TFe& y, const TPoint& p, const TMod& f)
{
    TFe Zi, Zi2, t;
    Invert(Zi, p.Z, f);
    MontSqr(Zi2, Zi, f);
    MontMul(t, p.X, Zi2, f);
    FromMont(x, t, f);
    MontMul(Zi2, Zi2, Zi, f);
    MontMul(t, p.Y, Zi2, f);
    FromMont(y, t, f);
    SecureWipe(&Zi, sizeof(Zi));
    SecureWipe(&Zi2, sizeof(Zi2));
    SecureWipe(&t, sizeof(t));
}

// Signed windows of five bits over the 52 digits of k, the table holding 1 .. 16 times the point.
template <class Ops = TDispatchOps> void MultiplyCt(TPoint& r, const TFe& k, const TPoint* Table, const TMod& f)
{
    TPoint R = {f.One, f.One, {{0, 0, 0, 0}}}, Q;
    for (int w = CombWindows - 1; w >= 0; --w) {
        if (w != CombWindows - 1)
            for (int i = 0; i < 5; ++i) Double<Ops>(R, R, f);
        uint64_t Negative;
        ScanSelect(Q, Table, BoothDigit(k, w, Negative));
        NegateIf(Q.Y, Negative, f);
        AddCt<Ops>(R, R, Q, f);
    }
    r = R;
    SecureWipe(&R, sizeof(R));
    SecureWipe(&Q, sizeof(Q));
}

// Body(Ops) with the field routines of f's path modulo p: on the ADX path called directly, else
// chosen at each call.
template <class F> void WithOps(const TMod& f, F&& Body)
{
#if defined(__x86_64__)
    if (f.Adx) {
        Body(TAdxOpsP());
        return;
    }
#endif
    Body(TDispatchOps());
}

// Acc = sum (D1[i] G + D2[i] Q) 2^i from i = Top down, Tq holding Q's odd multiples 1 .. 15.
template <class Ops = TDispatchOps>
void CombineVar(TPoint& Acc, const int8_t* D1, const int8_t* D2, int Top, const TPoint* Tq, const TCurve& c,
                const TMod& f)
{
    const TFe Zero = {{0, 0, 0, 0}};
    for (int i = Top; i >= 0; --i) {
        Double<Ops>(Acc, Acc, f);
        if (const int d = D1[i]) {
            TAffine g = c.GOdd[std::abs(d) / 2];
            if (d < 0) ModSub(g.Y, Zero, g.Y, f);
            AddMixedVar<Ops>(Acc, Acc, g, f);
        }
        if (const int d = D2[i]) {
            TPoint q = Tq[std::abs(d) / 2];
            if (d < 0) ModSub(q.Y, Zero, q.Y, f);
            AddVar<Ops>(Acc, Acc, q, f);
        }
    }
}

// The point operations leave coordinates of secret multiples on the stack; one sweep of the area
// below the caller's frame, at the end of each secret operation, takes the place of a wipe in every
// step (the deepest chain of calls uses well under this).
__attribute__((noinline)) void ScrubStack()
{
    uint8_t Area[4096];
    std::memset(Area, 0, sizeof(Area));
    asm volatile("" : : "r"(Area) : "memory");
}

// The modulus with the multiplication the backend selects (MULX where BMI2 is present).
TMod WithRoutine(const TMod& m)
{
    TMod r = m;
#if defined(WIRREL_CRYPTO_X86)
    const TCpuFeatures Cpu = BackendCpuFeatures();
    r.Bmi2 = Cpu.HasBMI2;
    r.Adx = Cpu.HasBMI2 && Cpu.HasADX;
#endif
    return r;
}

// a mod n for a below 2^256 < 2n.
void ReduceOnce(TFe& r, const TFe& a, const TMod& n)
{
    Reduce(r, a.v[0], a.v[1], a.v[2], a.v[3], 0, n.m);
}

} // namespace

bool P256ScalarInRange(const uint8_t* K)
{
    TFe k = FromBytes(K);
    const bool Ok = (~ZeroMask(k) & LessMask(k, Curve().N.m)) != 0;
    SecureWipe(&k, sizeof(k));
    return Ok;
}

int P256CheckPoint(const uint8_t* X, const uint8_t* Y)
{
    const TCurve& c = Curve();
    const TMod P = WithRoutine(c.P);
    const TFe x = FromBytes(X), y = FromBytes(Y);
    if ((LessMask(x, P.m) & LessMask(y, P.m)) == 0) return 1;
    TFe xm, ym, Lhs, Rhs, t;
    ToMont(xm, x, P);
    ToMont(ym, y, P);
    MontSqr(Lhs, ym, P);
    MontSqr(t, xm, P);
    MontMul(Rhs, t, xm, P);
    ModAdd(t, xm, xm, P);
    ModAdd(t, t, xm, P);
    ModSub(Rhs, Rhs, t, P);
    ModAdd(Rhs, Rhs, c.B, P);
    return Equal(Lhs, Rhs) ? 0 : 2;
}

bool P256ScalarMultiply(const uint8_t* K, const uint8_t* PX, const uint8_t* PY, uint8_t* QX, uint8_t* QY)
{
    const TCurve& c = Curve();
    const TMod P = WithRoutine(c.P);
    const TMod& f = P;
    TFe k = FromBytes(K), x, y;
    TPoint R, Own[16];
    if (PX != nullptr) {
        TPoint Base;
        ToMont(Base.X, FromBytes(PX), f);
        ToMont(Base.Y, FromBytes(PY), f);
        Base.Z = f.One;
        BuildMultiples(Own, Base, f);
        WithOps(f, [&](auto Ops) { MultiplyCt<decltype(Ops)>(R, k, Own, f); });
    } else {
        WithOps(f, [&](auto Ops) { MultiplyBaseCt<decltype(Ops)>(R, k, c, f); });
    }
    // Written either way, so that no branch depends on the result (Z = 0 inverts to 0).
    const bool Finite = ZeroMask(R.Z) == 0;
    ToAffine(x, y, R, f);
    ToBytes(QX, x);
    ToBytes(QY, y);
    SecureWipe(&k, sizeof(k));
    SecureWipe(&R, sizeof(R));
    SecureWipe(Own, sizeof(Own));
    SecureWipe(&x, sizeof(x));
    SecureWipe(&y, sizeof(y));
    ScrubStack();
    return Finite;
}

bool P256EcdsaSignCore(const uint8_t* E, const uint8_t* D, const uint8_t* K, uint8_t* R, uint8_t* S)
{
    const TCurve& c = Curve();
    const TMod P = WithRoutine(c.P), N = WithRoutine(c.N);
    const TMod& n = N;
    TPoint Q;
    TFe k = FromBytes(K), x, y, r, e, t, u, s;
    WithOps(P, [&](auto Ops) { MultiplyBaseCt<decltype(Ops)>(Q, k, c, P); });
    ToAffine(x, y, Q, P);
    ReduceOnce(r, x, n);
    const uint64_t RZero = ZeroMask(r);
    // s = k^-1 (e + r d) mod n.
    ReduceOnce(e, FromBytes(E), n);
    ToMont(t, k, n);
    Invert(s, t, n);
    ToMont(t, r, n);
    ToMont(u, FromBytes(D), n);
    MontMul(t, t, u, n);
    ToMont(u, e, n);
    ModAdd(t, t, u, n);
    MontMul(s, s, t, n);
    FromMont(s, s, n);
    const bool Ok = (RZero | ZeroMask(s)) == 0;
    ToBytes(R, r);
    ToBytes(S, s);
    for (auto* v : {&k, &x, &y, &r, &e, &t, &u, &s}) SecureWipe(v, sizeof(*v));
    SecureWipe(&Q, sizeof(Q));
    ScrubStack();
    return Ok;
}

bool P256EcdsaVerifyCore(const uint8_t* E, const uint8_t* R, const uint8_t* S, const uint8_t* QX, const uint8_t* QY)
{
    const TCurve& c = Curve();
    const TMod P = WithRoutine(c.P), N = WithRoutine(c.N);
    const TMod &f = P, &n = N;
    TFe e, r = FromBytes(R), w, u1, u2, t;
    ReduceOnce(e, FromBytes(E), n);
    ToMont(t, FromBytes(S), n);
    Invert(w, t, n);
    // A plain operand times w in Montgomery form gives the plain product.
    MontMul(u1, e, w, n);
    MontMul(u2, r, w, n);
    if (ZeroMask(u1) != 0) return false;
    // u1 G + u2 Q in one run of doublings, with digits of width 7 for G (its odd multiples are in
    // the curve's table) and of width 5 for Q.
    int8_t D1[257], D2[257];
    const int Top = std::max(Naf(D1, u1, 7), Naf(D2, u2, 5));
    TPoint Tq[8], Q2, Acc = c.G[0];
    ToMont(Tq[0].X, FromBytes(QX), f);
    ToMont(Tq[0].Y, FromBytes(QY), f);
    Tq[0].Z = f.One;
    Double(Q2, Tq[0], f);
    for (int i = 1; i < 8; ++i) AddVar(Tq[i], Tq[i - 1], Q2, f);
    WithOps(f, [&](auto Ops) { CombineVar<decltype(Ops)>(Acc, D1, D2, Top, Tq, c, f); });
    if (ZeroMask(Acc.Z) != 0) return false;
    // x mod n = r: X = x Z^2 with x = r, or x = r + n when that is still below p.
    TFe Z2, Cand;
    MontSqr(Z2, Acc.Z, f);
    ToMont(t, r, f);
    MontMul(Cand, t, Z2, f);
    if (Equal(Cand, Acc.X)) return true;
    if (LessMask(r, c.NPlusRLimit) == 0) return false;
    TCarry Carry = 0;
    for (int i = 0; i < 4; ++i) t.v[i] = Adc(r.v[i], n.m[i], Carry);
    ToMont(t, t, f);
    MontMul(Cand, t, Z2, f);
    return Equal(Cand, Acc.X);
}

} // namespace wirrel
