#include "Wirrel.Crypto.Montgomery.h"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#if defined(__x86_64__)
// GCC 12's 512-bit intrinsics start from an undefined register, which it then reports.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>
#endif

#include "Wirrel.Crypto.Backend.h"
#include "Wirrel.Crypto.BigInteger.h"
#include "Wirrel.Crypto.Functions.h"

namespace wirrel {

namespace {

using TWide = unsigned __int128;
using TLimbs = std::vector<uint64_t>;

// t[0..n-1] += a * b[0..n-1] for n >= 1; returns the word that carries out, which never overflows
// (t + a b < 2^(64(n+1))).
using TRowRoutine = uint64_t (*)(uint64_t* t, const uint64_t* b, uint64_t a, size_t n);

uint64_t RowPortable(uint64_t* t, const uint64_t* b, uint64_t a, size_t n)
{
    uint64_t c = 0;
    for (size_t j = 0; j < n; ++j) {
        const TWide p = static_cast<TWide>(a) * b[j] + t[j] + c;
        t[j] = static_cast<uint64_t>(p);
        c = static_cast<uint64_t>(p >> 64);
    }
    return c;
}

#if defined(__x86_64__)
// Two carry chains at once: ADCX adds the low halves into t, ADOX the high halves of the step
// before; JRCXZ ends the loop without touching either flag.
#define WIRREL_ROW_STEP(Off, Lo, HiIn, HiOut)                                                                          \
    "mulxq " Off "(%[b],%[i],8), %[" Lo "], %[" HiOut "]\n\t"                                                          \
    "adcxq " Off "(%[t],%[i],8), %[" Lo "]\n\t"                                                                        \
    "adoxq %[" HiIn "], %[" Lo "]\n\t"                                                                                 \
    "movq %[" Lo "], " Off "(%[t],%[i],8)\n\t"

#define WIRREL_ROW_PAIR(Off, Next) WIRREL_ROW_STEP(Off, "lo", "hi", "next") WIRREL_ROW_STEP(Next, "lo", "next", "hi")

// The n mod 4 first steps, then four steps a turn until i reaches 0 (a branch a word costs more
// than the multiplications), then the two carries into the top word.
#define WIRREL_ROW_LOOP                                                                                                \
    "jrcxz 2f\n\t"                                                                                                     \
    "1:\n\t" WIRREL_ROW_PAIR("", "8") WIRREL_ROW_PAIR("16", "24") "leaq 4(%[i]), %[i]\n\t"                             \
                                                                  "jrcxz 2f\n\t"                                       \
                                                                  "jmp 1b\n\t"                                         \
                                                                  "2:\n\t"                                             \
                                                                  "movl $0, %k[lo]\n\t"                                \
                                                                  "adcxq %[lo], %[hi]\n\t"                             \
                                                                  "adoxq %[lo], %[hi]\n\t"

__attribute__((target("bmi2,adx"))) uint64_t RowAdx(uint64_t* t, const uint64_t* b, uint64_t a, size_t n)
{
    uint64_t Hi = 0, Lo, Next;
    int64_t i = -static_cast<int64_t>(n);
    t += n;
    b += n;
    // The head steps index from -n up; each keeps the register roles, so the loop starts as if fresh.
#define WIRREL_ROW_ONE WIRREL_ROW_STEP("", "lo", "hi", "next") "movq %[next], %[hi]\n\t leaq 1(%[i]), %[i]\n\t"
#define WIRREL_ROW_TWO WIRREL_ROW_PAIR("", "8") "leaq 2(%[i]), %[i]\n\t"
#define WIRREL_ROW_ASM(Head)                                                                                           \
    asm volatile("xorl %k[lo], %k[lo]\n\t" Head WIRREL_ROW_LOOP                                                        \
                 : [hi] "+&r"(Hi), [lo] "=&r"(Lo), [next] "=&r"(Next), [i] "+&c"(i)                                    \
                 : [t] "r"(t), [b] "r"(b), "d"(a)                                                                      \
                 : "cc", "memory")
    switch (n & 3) {
    case 0:
        WIRREL_ROW_ASM("");
        break;
    case 1:
        WIRREL_ROW_ASM(WIRREL_ROW_ONE);
        break;
    case 2:
        WIRREL_ROW_ASM(WIRREL_ROW_TWO);
        break;
    default:
        WIRREL_ROW_ASM(WIRREL_ROW_ONE WIRREL_ROW_TWO);
        break;
    }
    return Hi;
}
#undef WIRREL_ROW_ASM
#undef WIRREL_ROW_TWO
#undef WIRREL_ROW_ONE
#undef WIRREL_ROW_LOOP
#undef WIRREL_ROW_PAIR
#undef WIRREL_ROW_STEP
#endif

#if defined(__x86_64__)
// Montgomery multiplication by columns (product scanning, with the reduction folded in): each
// column sums its products in a three-word accumulator, so the carries stay in registers and
// nothing is stored but one word a column. r = a b / R mod m (a, b below m; r may be a or b);
// q is s words of scratch. Loops and the final subtraction depend on s alone.
struct TAcc {
    uint64_t c0 = 0, c1 = 0, c2 = 0;
};

// In assembly, as the compiler keeps an accumulator whose words go through the carry intrinsics
// in memory.
__attribute__((target("bmi2"), always_inline)) inline void MulAdd(TAcc& z, uint64_t x, uint64_t y)
{
    uint64_t Lo, Hi;
    asm("mulxq %[y], %[lo], %[hi]\n\t"
        "addq %[lo], %[c0]\n\t"
        "adcq %[hi], %[c1]\n\t"
        "adcq $0, %[c2]"
        : [c0] "+r"(z.c0), [c1] "+r"(z.c1), [c2] "+r"(z.c2), [lo] "=&r"(Lo), [hi] "=&r"(Hi)
        : "d"(x), [y] "rm"(y)
        : "cc");
}

__attribute__((always_inline)) inline void AddAcc(TAcc& z, const TAcc& y)
{
    asm("addq %[y0], %[c0]\n\t"
        "adcq %[y1], %[c1]\n\t"
        "adcq %[y2], %[c2]"
        : [c0] "+r"(z.c0), [c1] "+r"(z.c1), [c2] "+r"(z.c2)
        : [y0] "r"(y.c0), [y1] "r"(y.c1), [y2] "r"(y.c2)
        : "cc");
}

// The column's low word is final: m_k makes it zero (k < s), or it is the result word (k >= s).
__attribute__((always_inline)) inline void Shift(TAcc& z)
{
    z.c0 = z.c1;
    z.c1 = z.c2;
    z.c2 = 0;
}

// r = z_top, t - m when that does not borrow or the top word is set, chosen by mask.
inline void FinalSubtract(uint64_t* r, const uint64_t* t, uint64_t Top, const uint64_t* m, size_t s)
{
    unsigned char Borrow = 0;
    for (size_t i = 0; i < s; ++i) {
        unsigned long long d;
        Borrow = _subborrow_u64(Borrow, t[i], m[i], &d);
        r[i] = d;
    }
    const uint64_t Keep = 0 - (static_cast<uint64_t>(Borrow) & (Top ^ 1));
    for (size_t i = 0; i < s; ++i) r[i] = (t[i] & Keep) | (r[i] & ~Keep);
}

__attribute__((target("bmi2"))) void ScanMultiply(uint64_t* r, const uint64_t* a, const uint64_t* b, const uint64_t* m,
                                                  uint64_t mInv, size_t s, uint64_t* q, uint64_t* u)
{
    TAcc z;
    for (size_t k = 0; k < s; ++k) {
#pragma GCC unroll 4
        for (size_t i = 0; i < k; ++i) {
            MulAdd(z, a[i], b[k - i]);
            MulAdd(z, q[i], m[k - i]);
        }
        MulAdd(z, a[k], b[0]);
        q[k] = z.c0 * mInv;
        MulAdd(z, q[k], m[0]);
        Shift(z);
    }
    for (size_t k = s; k < 2 * s; ++k) {
#pragma GCC unroll 4
        for (size_t i = k - s + 1; i < s; ++i) {
            MulAdd(z, a[i], b[k - i]);
            MulAdd(z, q[i], m[k - i]);
        }
        u[k - s] = z.c0;
        Shift(z);
    }
    FinalSubtract(r, u, z.c0, m, s);
}

// Column k of a^2 into z: the products a_i a_(k-i) for From <= i < k - i once, doubled, then the
// square on the diagonal.
__attribute__((target("bmi2"), always_inline)) inline void SquareColumn(TAcc& z, const uint64_t* a, size_t k,
                                                                        size_t From)
{
    TAcc d;
#pragma GCC unroll 4
    for (size_t i = From; i < k - i; ++i) MulAdd(d, a[i], a[k - i]);
    d.c2 = (d.c2 << 1) | (d.c1 >> 63);
    d.c1 = (d.c1 << 1) | (d.c0 >> 63);
    d.c0 <<= 1;
    if (k % 2 == 0) MulAdd(d, a[k / 2], a[k / 2]);
    AddAcc(z, d);
}

// The same for a^2, with about half the products of a b.
__attribute__((target("bmi2"))) void ScanSquare(uint64_t* r, const uint64_t* a, const uint64_t* m, uint64_t mInv,
                                                size_t s, uint64_t* q, uint64_t* u)
{
    TAcc z;
    for (size_t k = 0; k < s; ++k) {
        SquareColumn(z, a, k, 0);
#pragma GCC unroll 4
        for (size_t i = 0; i < k; ++i) MulAdd(z, q[i], m[k - i]);
        q[k] = z.c0 * mInv;
        MulAdd(z, q[k], m[0]);
        Shift(z);
    }
    for (size_t k = s; k < 2 * s; ++k) {
        SquareColumn(z, a, k, k - s + 1);
#pragma GCC unroll 4
        for (size_t i = k - s + 1; i < s; ++i) MulAdd(z, q[i], m[k - i]);
        u[k - s] = z.c0;
        Shift(z);
    }
    FinalSubtract(r, u, z.c0, m, s);
}
#endif

class TMontgomery {
public:
    explicit TMontgomery(const TBytes& Modulus);
    ~TMontgomery();
    TMontgomery(const TMontgomery&) = delete;
    TMontgomery& operator=(const TMontgomery&) = delete;

    size_t Size() const { return FSize; }
    // r = a b / R mod m and r = a^2 / R mod m for a, b below m; r may be a or b.
    void Multiply(uint64_t* r, const uint64_t* a, const uint64_t* b);
    void Square(uint64_t* r, const uint64_t* a);
    void ToMont(uint64_t* r, const uint64_t* a) { Multiply(r, a, FR2.data()); }
    const uint64_t* One() const { return FOne.data(); }
    // Whether this context serves the modulus with the row routine the processor record now selects.
    bool Serves(const TBytes& Modulus) const { return FRow == SelectRow() && FModulus == Modulus; }
    TLimbs FromBytes(const TBytes& Bytes) const;
    // a / R mod m, leaving Montgomery form, and a as it is, as ByteCount big-endian bytes.
    TBytes ToBytes(const uint64_t* a, size_t ByteCount);
    TBytes PlainToBytes(const uint64_t* a, size_t ByteCount) const;

private:
    static TRowRoutine SelectRow();
#if defined(__x86_64__)
    // With BMI2 and ADX the products go by columns; the rows serve the reduction on its own.
    bool Scanning() const
    {
        return FRow == RowAdx;
    }
#endif
    void Reduce(uint64_t* r);

    TBytes FModulus;
    size_t FSize = 0;
    TLimbs FM, FOne, FR2, FT;
    uint64_t FM0Inv = 0;
    TRowRoutine FRow = RowPortable;
};

TMontgomery::TMontgomery(const TBytes& Modulus) : FModulus(Modulus)
{
    FM = FromBytes(Modulus);
    while (!FM.empty() && FM.back() == 0) FM.pop_back();
    FSize = FM.size();
    FT.assign(2 * FSize, 0);
    FRow = SelectRow();
    // Newton's iteration doubles the correct low bits: 1, 2, 4, ..., 64 after six steps (m odd).
    uint64_t x = 1;
    for (int i = 0; i < 6; ++i) x *= 2 - FM[0] * x;
    FM0Inv = 0 - x;

    // R^2 mod m by one division (the modulus is public), then R mod m = R^2 / R.
    TBytes Power(16 * FSize + 1, 0), R2Bytes;
    Power[0] = 1;
    TBigInteger::Modulo(TBigInteger::CreateFromBytes(Power), TBigInteger::CreateFromBytes(Modulus))
        .ToBytes(R2Bytes, static_cast<int32_t>(8 * FSize));
    FR2 = FromBytes(R2Bytes);
    TLimbs Unit(FSize, 0);
    Unit[0] = 1;
    FOne.assign(FSize, 0);
    Multiply(FOne.data(), FR2.data(), Unit.data());
}

TRowRoutine TMontgomery::SelectRow()
{
#if defined(__x86_64__)
    const TCpuFeatures Cpu = BackendCpuFeatures();
    if (Cpu.HasBMI2 && Cpu.HasADX) return RowAdx;
#endif
    return RowPortable;
}

TMontgomery::~TMontgomery()
{
    SecureWipe(FT.data(), FT.size() * sizeof(uint64_t));
}

void TMontgomery::Multiply(uint64_t* r, const uint64_t* a, const uint64_t* b)
{
    const size_t s = FSize;
    uint64_t* t = FT.data();
#if defined(__x86_64__)
    if (Scanning()) {
        ScanMultiply(r, a, b, FM.data(), FM0Inv, s, t, t + s);
        return;
    }
#endif
    for (size_t i = 0; i < 2 * s; ++i) t[i] = 0;
    for (size_t i = 0; i < s; ++i) t[s + i] = FRow(t + i, b, a[i], s);
    Reduce(r);
}

// The products below the diagonal once, doubled, then the squares on it: about half the rows.
void TMontgomery::Square(uint64_t* r, const uint64_t* a)
{
    const size_t s = FSize;
    uint64_t* t = FT.data();
#if defined(__x86_64__)
    if (Scanning()) {
        ScanSquare(r, a, FM.data(), FM0Inv, s, t, t + s);
        return;
    }
#endif
    for (size_t i = 0; i < 2 * s; ++i) t[i] = 0;
    for (size_t i = 0; i + 1 < s; ++i) t[s + i] = FRow(t + 2 * i + 1, a + i + 1, a[i], s - 1 - i);
    uint64_t Top = 0;
    for (size_t k = 0; k < 2 * s; ++k) {
        const uint64_t v = t[k];
        t[k] = (v << 1) | Top;
        Top = v >> 63;
    }
    uint64_t c = 0;
    for (size_t i = 0; i < s; ++i) {
        const TWide p = static_cast<TWide>(a[i]) * a[i];
        const TWide x = static_cast<TWide>(t[2 * i]) + static_cast<uint64_t>(p) + c;
        const TWide y =
            static_cast<TWide>(t[2 * i + 1]) + static_cast<uint64_t>(p >> 64) + static_cast<uint64_t>(x >> 64);
        t[2 * i] = static_cast<uint64_t>(x);
        t[2 * i + 1] = static_cast<uint64_t>(y);
        c = static_cast<uint64_t>(y >> 64);
    }
    Reduce(r);
}

// r = t / R mod m for the 2s words of t below m R: a row of m per word, then one masked subtraction.
void TMontgomery::Reduce(uint64_t* r)
{
    const size_t s = FSize;
    const uint64_t* m = FM.data();
    uint64_t* t = FT.data();
    uint64_t Hi = 0;
    for (size_t i = 0; i < s; ++i) {
        const uint64_t Top = FRow(t + i, m, t[i] * FM0Inv, s);
        const TWide x = static_cast<TWide>(t[i + s]) + Top + Hi;
        t[i + s] = static_cast<uint64_t>(x);
        Hi = static_cast<uint64_t>(x >> 64);
    }
    uint64_t Borrow = 0;
    for (size_t i = 0; i < s; ++i) {
        const TWide d = static_cast<TWide>(t[s + i]) - m[i] - Borrow;
        r[i] = static_cast<uint64_t>(d);
        Borrow = static_cast<uint64_t>(d >> 127);
    }
    const uint64_t Keep = 0 - (Borrow & (Hi ^ 1));
    for (size_t i = 0; i < s; ++i) r[i] = (t[s + i] & Keep) | (r[i] & ~Keep);
}

TLimbs TMontgomery::FromBytes(const TBytes& Bytes) const
{
    TLimbs w(FSize != 0 ? FSize : (Bytes.size() + 7) / 8, 0);
    for (size_t k = 0; k < Bytes.size() && k / 8 < w.size(); ++k)
        w[k / 8] |= uint64_t(Bytes[Bytes.size() - 1 - k]) << (8 * (k % 8));
    return w;
}

TBytes TMontgomery::ToBytes(const uint64_t* a, size_t ByteCount)
{
    // a / R mod m: the reduction alone, of a with zero upper words.
    TLimbs Plain(FSize, 0);
    std::copy(a, a + FSize, FT.begin());
    std::fill(FT.begin() + static_cast<std::ptrdiff_t>(FSize), FT.end(), 0);
    Reduce(Plain.data());
    TBytes Out = PlainToBytes(Plain.data(), ByteCount);
    SecureWipe(Plain.data(), Plain.size() * sizeof(uint64_t));
    return Out;
}

TBytes TMontgomery::PlainToBytes(const uint64_t* a, size_t ByteCount) const
{
    TBytes Out(ByteCount, 0);
    for (size_t k = 0; k < ByteCount && k / 8 < FSize; ++k)
        Out[ByteCount - 1 - k] = static_cast<uint8_t>(a[k / 8] >> (8 * (k % 8)));
    return Out;
}

#if defined(__x86_64__)
// ---- public exponentiation on 52-bit limbs with AVX-512 IFMA ----

constexpr uint64_t Mask52 = (uint64_t(1) << 52) - 1;
// Moduli up to 8 vectors of eight limbs (3328 bits: RSA-3072); wider ones take the 64-bit path,
// as more accumulators than registers would spill to the stack, which MinGW does not align.
constexpr size_t IfmaMaxVectors = 8;

// r = a b / 2^(416 V) as 8 V lanes of up to 62 bits, not yet carried, for limbs below 2^52 and
// a, b below m. The accumulator stays in registers: each step adds a_i b and q m (low halves),
// drops the lowest lane, which those made divisible by 2^52, and adds the high halves.
template <size_t V>
__attribute__((target("avx512f,avx512vl,avx512ifma"))) void IfmaMultiplyLanes(uint64_t* r, const uint64_t* a,
                                                                              const uint64_t* b, const uint64_t* m,
                                                                              uint64_t k0)
{
    __m512i Acc[V];
#pragma GCC unroll 32
    for (size_t k = 0; k < V; ++k) Acc[k] = _mm512_setzero_si512();
    const __m512i Zero = _mm512_setzero_si512();
    const uint64_t b0 = b[0], m0 = m[0];
    for (size_t i = 0; i < 8 * V; ++i) {
        const uint64_t ai = a[i];
        const uint64_t t0 =
            static_cast<uint64_t>(_mm_cvtsi128_si64(_mm512_castsi512_si128(Acc[0]))) + ((ai * b0) & Mask52);
        const uint64_t qi = (t0 * k0) & Mask52;
        const uint64_t Carry = (t0 + ((qi * m0) & Mask52)) >> 52;
        const __m512i va = _mm512_set1_epi64(static_cast<long long>(ai));
        const __m512i vq = _mm512_set1_epi64(static_cast<long long>(qi));
#pragma GCC unroll 32
        for (size_t k = 0; k < V; ++k)
            Acc[k] = _mm512_madd52lo_epu64(_mm512_madd52lo_epu64(Acc[k], va, _mm512_loadu_si512(b + 8 * k)), vq,
                                           _mm512_loadu_si512(m + 8 * k));
#pragma GCC unroll 32
        for (size_t k = 0; k < V; ++k) {
            Acc[k] = _mm512_alignr_epi64(k + 1 < V ? Acc[k + 1] : Zero, Acc[k], 1);
            Acc[k] = _mm512_madd52hi_epu64(_mm512_madd52hi_epu64(Acc[k], va, _mm512_loadu_si512(b + 8 * k)), vq,
                                           _mm512_loadu_si512(m + 8 * k));
        }
        Acc[0] = _mm512_mask_add_epi64(Acc[0], 1, Acc[0], _mm512_set1_epi64(static_cast<long long>(Carry)));
    }
#pragma GCC unroll 32
    for (size_t k = 0; k < V; ++k) _mm512_storeu_si512(r + 8 * k, Acc[k]);
}

using TIfmaLanesRoutine = void (*)(uint64_t*, const uint64_t*, const uint64_t*, const uint64_t*, uint64_t);

template <size_t... V> constexpr std::array<TIfmaLanesRoutine, sizeof...(V)> IfmaTable(std::index_sequence<V...>)
{
    return {&IfmaMultiplyLanes<V + 1>...};
}

class TIfmaMontgomery {
public:
    // False when the modulus is too wide for the table.
    bool Init(const TBytes& Modulus);
    // r = a b / R mod m, below m; r may be a or b.
    void Multiply(uint64_t* r, const uint64_t* a, const uint64_t* b)
    {
        FLanes(FT.data(), a, b, FM.data(), FK0);
        Normalize(r);
    }
    size_t Limbs() const { return FM.size(); }
    TLimbs FromBytes(const TBytes& Bytes) const;
    TBytes ToBytes(const uint64_t* a, size_t ByteCount) const;
    const uint64_t* R2() const { return FR2.data(); }

private:
    void Normalize(uint64_t* r);

    TLimbs FM, FR2, FT;
    uint64_t FK0 = 0;
    TIfmaLanesRoutine FLanes = nullptr;
};

bool TIfmaMontgomery::Init(const TBytes& Modulus)
{
    size_t First = 0;
    while (First < Modulus.size() && Modulus[First] == 0) ++First;
    const size_t Bits = 8 * (Modulus.size() - First);
    const size_t V = (Bits + 415) / 416;
    if (V == 0 || V > IfmaMaxVectors) return false;
    static constexpr auto Table = IfmaTable(std::make_index_sequence<IfmaMaxVectors>());
    FLanes = Table[V - 1];
    FM.assign(8 * V, 0);
    FT.assign(8 * V, 0);
    FM = FromBytes(Modulus);
    uint64_t x = 1;
    for (int i = 0; i < 6; ++i) x *= 2 - FM[0] * x;
    FK0 = (0 - x) & Mask52;
    // R^2 mod m for R = 2^(52 L), L = 8 V: 52 L = 32 (13 V), so 2^(13 V) R mod m, squared five
    // times in Montgomery form, is R^2 mod m, with a division of a far shorter number than R^2.
    TBytes Power((52 * 8 * V + 13 * V) / 8 + 1, 0), Start;
    Power[0] = static_cast<uint8_t>(1u << ((52 * 8 * V + 13 * V) % 8));
    TBigInteger::Modulo(TBigInteger::CreateFromBytes(Power), TBigInteger::CreateFromBytes(Modulus))
        .ToBytes(Start, static_cast<int32_t>(Modulus.size()));
    FR2 = FromBytes(Start);
    for (int i = 0; i < 5; ++i) Multiply(FR2.data(), FR2.data(), FR2.data());
    return true;
}

// Carries the lanes into 52-bit limbs; the value lies below 2m, so one subtraction of m at most.
void TIfmaMontgomery::Normalize(uint64_t* r)
{
    const size_t n = FM.size();
    uint64_t c = 0;
    for (size_t j = 0; j < n; ++j) {
        const uint64_t v = FT[j] + c;
        r[j] = v & Mask52;
        c = v >> 52;
    }
    bool Subtract = c != 0;
    if (!Subtract) {
        size_t j = n;
        while (j-- > 0 && r[j] == FM[j]) {}
        Subtract = j == static_cast<size_t>(-1) || r[j] > FM[j];
    }
    if (!Subtract) return;
    uint64_t Borrow = 0;
    for (size_t j = 0; j < n; ++j) {
        const uint64_t v = r[j] - FM[j] - Borrow;
        r[j] = v & Mask52;
        Borrow = v >> 63;
    }
}

TLimbs TIfmaMontgomery::FromBytes(const TBytes& Bytes) const
{
    TLimbs w(FM.empty() ? 0 : FM.size(), 0);
    for (size_t k = 0; k < Bytes.size(); ++k) {
        const uint64_t v = Bytes[Bytes.size() - 1 - k];
        const size_t Limb = 8 * k / 52, Off = 8 * k % 52;
        if (v == 0 || Limb >= w.size()) continue;
        w[Limb] |= (v << Off) & Mask52;
        if (Off > 44 && Limb + 1 < w.size()) w[Limb + 1] |= v >> (52 - Off);
    }
    return w;
}

TBytes TIfmaMontgomery::ToBytes(const uint64_t* a, size_t ByteCount) const
{
    const size_t n = FM.size();
    TBytes Out(ByteCount, 0);
    for (size_t k = 0; k < ByteCount; ++k) {
        const size_t Limb = 8 * k / 52, Off = 8 * k % 52;
        if (Limb >= n) break;
        uint64_t v = a[Limb] >> Off;
        if (Off > 44 && Limb + 1 < n) v |= a[Limb + 1] << (52 - Off);
        Out[ByteCount - 1 - k] = static_cast<uint8_t>(v);
    }
    return Out;
}

// Square and multiply as the 64-bit path does; false when the modulus is too wide.
bool ModPowPublicIfma(const TBytes& Base, const TBytes& Exponent, const TBytes& Modulus, TBytes& Out)
{
    size_t First = 0;
    while (First < Exponent.size() && Exponent[First] == 0) ++First;
    TIfmaMontgomery Mont;
    if (First == Exponent.size() || !Mont.Init(Modulus)) return false;
    TLimbs b = Mont.FromBytes(Base), Unit(Mont.Limbs(), 0);
    Mont.Multiply(b.data(), b.data(), Mont.R2());
    TLimbs Acc = b;
    int Bit = 31 - __builtin_clz(Exponent[First]);
    for (size_t i = First; i < Exponent.size(); ++i, Bit = 8)
        while (Bit-- > 0) {
            Mont.Multiply(Acc.data(), Acc.data(), Acc.data());
            if ((Exponent[i] >> Bit) & 1) Mont.Multiply(Acc.data(), Acc.data(), b.data());
        }
    Unit[0] = 1;
    Mont.Multiply(Acc.data(), Acc.data(), Unit.data());
    Out = Mont.ToBytes(Acc.data(), Modulus.size());
    return true;
}
#endif

// The contexts of the last public moduli this thread used: a peer's key and its chain come back
// with every connection, and each context costs a division to build. One cache a thread, so that
// the routines share nothing and take no lock; a modulus is public, so nothing here is secret.
TMontgomery& PublicContext(const TBytes& Modulus)
{
    constexpr size_t Slots = 4;
    thread_local std::array<std::unique_ptr<TMontgomery>, Slots> Cache;
    thread_local size_t Next = 0;
    for (auto& c : Cache)
        if (c != nullptr && c->Serves(Modulus)) return *c;
    auto& Slot = Cache[Next];
    Next = (Next + 1) % Slots;
    Slot = std::make_unique<TMontgomery>(Modulus);
    return *Slot;
}

} // namespace

TBytes ModPowVariableTime64(const TBytes& Base, const TBytes& Exponent, const TBytes& Modulus)
{
#if defined(__x86_64__)
    const TCpuFeatures Cpu = BackendCpuFeatures();
    TBytes Out;
    if (Cpu.HasAVX512 && Cpu.HasIFMA && ModPowPublicIfma(Base, Exponent, Modulus, Out)) return Out;
#endif
    TMontgomery& Mont = PublicContext(Modulus);
    const size_t s = Mont.Size();
    const TLimbs Plain = Mont.FromBytes(Base);
    TLimbs b = Plain, Acc(Mont.One(), Mont.One() + s);
    Mont.ToMont(b.data(), b.data());
    size_t First = 0;
    while (First < Exponent.size() && Exponent[First] == 0) ++First;
    if (First < Exponent.size()) {
        // The top bit sets the accumulator to the base; each further bit squares, and a set bit multiplies.
        int Bit = 31 - __builtin_clz(Exponent[First]);
        Acc = b;
        for (size_t i = First; i < Exponent.size(); ++i, Bit = 8)
            while (Bit-- > 0) {
                Mont.Square(Acc.data(), Acc.data());
                if (((Exponent[i] >> Bit) & 1) == 0) continue;
                // A set last bit (every RSA exponent's) multiplies by the base as it is, which
                // leaves Montgomery form in the same step.
                if (i + 1 == Exponent.size() && Bit == 0) {
                    Mont.Multiply(Acc.data(), Acc.data(), Plain.data());
                    return Mont.PlainToBytes(Acc.data(), Modulus.size());
                }
                Mont.Multiply(Acc.data(), Acc.data(), b.data());
            }
    }
    return Mont.ToBytes(Acc.data(), Modulus.size());
}

TBytes ModPowConstantTime64(const TBytes& Base, const TBytes& Exponent, const TBytes& Modulus)
{
    TMontgomery Mont(Modulus);
    const size_t s = Mont.Size();
    TLimbs Table(16 * s), Acc(Mont.One(), Mont.One() + s), Entry(s);
    struct TWipe {
        std::vector<TLimbs*> All;
        ~TWipe()
        {
            for (auto* v : All) SecureWipe(v->data(), v->size() * sizeof(uint64_t));
        }
    } Wipe{{&Table, &Acc, &Entry}};
    // Table[k] = b^k in Montgomery form.
    Entry = Mont.FromBytes(Base);
    std::copy(Mont.One(), Mont.One() + s, Table.begin());
    Mont.ToMont(&Table[s], Entry.data());
    for (size_t k = 2; k < 16; ++k) Mont.Multiply(&Table[k * s], &Table[(k - 1) * s], &Table[s]);
    for (size_t i = 0; i < 2 * Exponent.size(); ++i) {
        const uint64_t Window = (Exponent[i / 2] >> (i % 2 == 0 ? 4 : 0)) & 15;
        for (int k = 0; k < 4; ++k) Mont.Square(Acc.data(), Acc.data());
        for (size_t j = 0; j < s; ++j) Entry[j] = 0;
        for (uint64_t k = 0; k < 16; ++k) {
            const uint64_t Mask = 0 - (((k ^ Window) - 1) >> 63);
            const uint64_t* e = &Table[k * s];
            for (size_t j = 0; j < s; ++j) Entry[j] |= e[j] & Mask;
        }
        Mont.Multiply(Acc.data(), Acc.data(), Entry.data());
    }
    return Mont.ToBytes(Acc.data(), Modulus.size());
}

} // namespace wirrel
