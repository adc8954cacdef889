// x86-64: SHA-1 and SHA-256 with the SHA instructions (FIPS 180-4), ChaCha20 with SSE2 and AVX2 and
// the four-lane Poly1305 with AVX2 and the eight-lane one with AVX-512 IFMA (RFC 8439). Each
// routine has its own target attribute.

#include "Wirrel.Crypto.Cpu.h"

#if defined(__x86_64__)

// GCC 12's 512-bit intrinsics start from an undefined register, which it then reports.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <cstring>

#include "Wirrel.Crypto.Functions.h"
#include "Wirrel.Crypto.ShaConstants.h"

#define WIRREL_TARGET_SHANI __attribute__((target("sha,sse4.1")))
#define WIRREL_TARGET_AVX2 __attribute__((target("avx2")))
#define WIRREL_TARGET_AVX512 __attribute__((target("avx2,avx512f,avx512vl")))

namespace wirrel {

// ---------------------------------------------------------------- SHA-1

namespace {

// Four rounds with function F (0: Ch, 1: Parity, 2: Maj, 3: Parity) and the schedule of group g + 4.
// Unrolled, so that every W index is a constant and the schedule stays in registers.
#define WIRREL_SHA1_GROUPS(F, First)                                                                                   \
    _Pragma("GCC unroll 5") for (int g = First; g < First + 5; ++g)                                                    \
    {                                                                                                                  \
        const __m128i e = g == 0 ? _mm_add_epi32(E, W[0]) : _mm_sha1nexte_epu32(Before, W[g & 3]);                     \
        Before = Abcd;                                                                                                 \
        Abcd = _mm_sha1rnds4_epu32(Abcd, e, F);                                                                        \
        if (g < 16)                                                                                                    \
            W[g & 3] = _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(W[g & 3], W[(g + 1) & 3]), W[(g + 2) & 3]), \
                                          W[(g + 3) & 3]);                                                             \
    }

} // namespace

WIRREL_TARGET_SHANI bool ShaniSha1Blocks(uint32_t* State, const uint8_t* Data, size_t Count)
{
    const __m128i Reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    // A in the top lane, E alone in the top lane of its own register.
    __m128i Abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(State)), 0x1B);
    __m128i E = _mm_set_epi32(static_cast<int>(State[4]), 0, 0, 0);
    for (size_t b = 0; b < Count; ++b, Data += 64) {
        const __m128i SavedAbcd = Abcd, SavedE = E;
        __m128i W[4], Before = Abcd;
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i)
            W[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Data + 16 * i)), Reverse);
        WIRREL_SHA1_GROUPS(0, 0)
        WIRREL_SHA1_GROUPS(1, 5)
        WIRREL_SHA1_GROUPS(2, 10)
        WIRREL_SHA1_GROUPS(3, 15)
        E = _mm_sha1nexte_epu32(Before, SavedE);
        Abcd = _mm_add_epi32(Abcd, SavedAbcd);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(State), _mm_shuffle_epi32(Abcd, 0x1B));
    State[4] = static_cast<uint32_t>(_mm_extract_epi32(E, 3));
    return true;
}

#undef WIRREL_SHA1_GROUPS

// ---------------------------------------------------------------- SHA-256
// The instructions keep the state as ABEF and CDGH (A and C in the top lanes).

WIRREL_TARGET_SHANI bool ShaniSha256Blocks(uint32_t* State, const uint8_t* Data, size_t Count)
{
    const __m128i Swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    const __m128i* K = reinterpret_cast<const __m128i*>(sha::K256);
    __m128i t = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(State)), 0xB1);
    __m128i Cdgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(State + 4)), 0x1B);
    __m128i Abef = _mm_alignr_epi8(t, Cdgh, 8);
    Cdgh = _mm_blend_epi16(Cdgh, t, 0xF0);
    for (size_t b = 0; b < Count; ++b, Data += 64) {
        const __m128i SavedAbef = Abef, SavedCdgh = Cdgh;
        __m128i W[4];
        for (int i = 0; i < 4; ++i)
            W[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Data + 16 * i)), Swap);
#pragma GCC unroll 16
        for (int g = 0; g < 16; ++g) {
            const __m128i Kw = _mm_add_epi32(W[g & 3], _mm_loadu_si128(K + g));
            Cdgh = _mm_sha256rnds2_epu32(Cdgh, Abef, Kw);
            Abef = _mm_sha256rnds2_epu32(Abef, Cdgh, _mm_shuffle_epi32(Kw, 0x0E));
            if (g < 12)
                W[g & 3] = _mm_sha256msg2_epu32(_mm_add_epi32(_mm_sha256msg1_epu32(W[g & 3], W[(g + 1) & 3]),
                                                              _mm_alignr_epi8(W[(g + 3) & 3], W[(g + 2) & 3], 4)),
                                                W[(g + 3) & 3]);
        }
        Abef = _mm_add_epi32(Abef, SavedAbef);
        Cdgh = _mm_add_epi32(Cdgh, SavedCdgh);
    }
    t = _mm_shuffle_epi32(Abef, 0x1B);
    Cdgh = _mm_shuffle_epi32(Cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(State), _mm_blend_epi16(t, Cdgh, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(State + 4), _mm_alignr_epi8(Cdgh, t, 8));
    return true;
}

// ---------------------------------------------------------------- ChaCha20 (RFC 8439, 2.3)

namespace {

template <int N> inline __m128i Rotl(__m128i x)
{
    return _mm_or_si128(_mm_slli_epi32(x, N), _mm_srli_epi32(x, 32 - N));
}

inline void Quarter(__m128i& a, __m128i& b, __m128i& c, __m128i& d)
{
    a = _mm_add_epi32(a, b);
    d = Rotl<16>(_mm_xor_si128(d, a));
    c = _mm_add_epi32(c, d);
    b = Rotl<12>(_mm_xor_si128(b, c));
    a = _mm_add_epi32(a, b);
    d = Rotl<8>(_mm_xor_si128(d, a));
    c = _mm_add_epi32(c, d);
    b = Rotl<7>(_mm_xor_si128(b, c));
}

// Four 4 x 32-bit rows (one word of four blocks each) to four rows of one block each.
inline void Transpose4(__m128i& a, __m128i& b, __m128i& c, __m128i& d)
{
    const __m128i t0 = _mm_unpacklo_epi32(a, b), t1 = _mm_unpackhi_epi32(a, b);
    const __m128i t2 = _mm_unpacklo_epi32(c, d), t3 = _mm_unpackhi_epi32(c, d);
    a = _mm_unpacklo_epi64(t0, t2);
    b = _mm_unpackhi_epi64(t0, t2);
    c = _mm_unpacklo_epi64(t1, t3);
    d = _mm_unpackhi_epi64(t1, t3);
}

} // namespace

bool Sse2ChaCha20Block(uint32_t* Block, const uint32_t* State)
{
    const __m128i* s = reinterpret_cast<const __m128i*>(State);
    __m128i* o = reinterpret_cast<__m128i*>(Block);
    __m128i a = _mm_loadu_si128(o), b = _mm_loadu_si128(o + 1), c = _mm_loadu_si128(o + 2), d = _mm_loadu_si128(o + 3);
    for (int i = 0; i < 10; ++i) {
        Quarter(a, b, c, d);
        b = _mm_shuffle_epi32(b, 0x39);
        c = _mm_shuffle_epi32(c, 0x4E);
        d = _mm_shuffle_epi32(d, 0x93);
        Quarter(a, b, c, d);
        b = _mm_shuffle_epi32(b, 0x93);
        c = _mm_shuffle_epi32(c, 0x4E);
        d = _mm_shuffle_epi32(d, 0x39);
    }
    _mm_storeu_si128(o, _mm_add_epi32(a, _mm_loadu_si128(s)));
    _mm_storeu_si128(o + 1, _mm_add_epi32(b, _mm_loadu_si128(s + 1)));
    _mm_storeu_si128(o + 2, _mm_add_epi32(c, _mm_loadu_si128(s + 2)));
    _mm_storeu_si128(o + 3, _mm_add_epi32(d, _mm_loadu_si128(s + 3)));
    return true;
}

bool Sse2ChaCha20Blocks4(uint8_t* Data, uint32_t* State, size_t BlockCount)
{
    for (size_t g = 0; g < BlockCount / 4; ++g, Data += 256) {
        __m128i x[16], In[16];
        for (int i = 0; i < 16; ++i) In[i] = _mm_set1_epi32(static_cast<int>(State[i]));
        In[12] = _mm_add_epi32(In[12], _mm_set_epi32(3, 2, 1, 0));
        for (int i = 0; i < 16; ++i) x[i] = In[i];
        for (int r = 0; r < 10; ++r) {
            Quarter(x[0], x[4], x[8], x[12]);
            Quarter(x[1], x[5], x[9], x[13]);
            Quarter(x[2], x[6], x[10], x[14]);
            Quarter(x[3], x[7], x[11], x[15]);
            Quarter(x[0], x[5], x[10], x[15]);
            Quarter(x[1], x[6], x[11], x[12]);
            Quarter(x[2], x[7], x[8], x[13]);
            Quarter(x[3], x[4], x[9], x[14]);
        }
        for (int i = 0; i < 16; ++i) x[i] = _mm_add_epi32(x[i], In[i]);
        for (int q = 0; q < 4; ++q) {
            // Words 4q..4q+3 of blocks 0..3.
            Transpose4(x[4 * q], x[4 * q + 1], x[4 * q + 2], x[4 * q + 3]);
            for (int blk = 0; blk < 4; ++blk) {
                __m128i* p = reinterpret_cast<__m128i*>(Data + 64 * blk + 16 * q);
                _mm_storeu_si128(p, _mm_xor_si128(_mm_loadu_si128(p), x[4 * q + blk]));
            }
        }
        State[12] += 4;
    }
    return true;
}

namespace {

WIRREL_TARGET_AVX2 inline __m256i Rotl8x(__m256i x, int n)
{
    return _mm256_or_si256(_mm256_slli_epi32(x, n), _mm256_srli_epi32(x, 32 - n));
}

WIRREL_TARGET_AVX2 inline void Quarter8(__m256i& a, __m256i& b, __m256i& c, __m256i& d)
{
    const __m256i Rot16 = _mm256_set_epi8(13, 12, 15, 14, 9, 8, 11, 10, 5, 4, 7, 6, 1, 0, 3, 2, 13, 12, 15, 14, 9, 8,
                                          11, 10, 5, 4, 7, 6, 1, 0, 3, 2);
    const __m256i Rot8 = _mm256_set_epi8(14, 13, 12, 15, 10, 9, 8, 11, 6, 5, 4, 7, 2, 1, 0, 3, 14, 13, 12, 15, 10, 9, 8,
                                         11, 6, 5, 4, 7, 2, 1, 0, 3);
    a = _mm256_add_epi32(a, b);
    d = _mm256_shuffle_epi8(_mm256_xor_si256(d, a), Rot16);
    c = _mm256_add_epi32(c, d);
    b = Rotl8x(_mm256_xor_si256(b, c), 12);
    a = _mm256_add_epi32(a, b);
    d = _mm256_shuffle_epi8(_mm256_xor_si256(d, a), Rot8);
    c = _mm256_add_epi32(c, d);
    b = Rotl8x(_mm256_xor_si256(b, c), 7);
}

// With AVX-512VL: rotations are one instruction and 32 registers hold the whole state without spills.
WIRREL_TARGET_AVX512 inline void Quarter8Vl(__m256i& a, __m256i& b, __m256i& c, __m256i& d)
{
    a = _mm256_add_epi32(a, b);
    d = _mm256_rol_epi32(_mm256_xor_si256(d, a), 16);
    c = _mm256_add_epi32(c, d);
    b = _mm256_rol_epi32(_mm256_xor_si256(b, c), 12);
    a = _mm256_add_epi32(a, b);
    d = _mm256_rol_epi32(_mm256_xor_si256(d, a), 8);
    c = _mm256_add_epi32(c, d);
    b = _mm256_rol_epi32(_mm256_xor_si256(b, c), 7);
}

WIRREL_TARGET_AVX2 inline void Transpose4x8(__m256i& a, __m256i& b, __m256i& c, __m256i& d)
{
    const __m256i t0 = _mm256_unpacklo_epi32(a, b), t1 = _mm256_unpackhi_epi32(a, b);
    const __m256i t2 = _mm256_unpacklo_epi32(c, d), t3 = _mm256_unpackhi_epi32(c, d);
    a = _mm256_unpacklo_epi64(t0, t2);
    b = _mm256_unpackhi_epi64(t0, t2);
    c = _mm256_unpacklo_epi64(t1, t3);
    d = _mm256_unpackhi_epi64(t1, t3);
}

WIRREL_TARGET_AVX2 inline void XorStore(uint8_t* Out, const uint8_t* In, __m256i v)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Out),
                        _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(In)), v));
}

// The eight blocks' rounds done: the input state added back, the lanes turned into blocks and
// 512 bytes of In XORed with them into Out (the same place or apart).
WIRREL_TARGET_AVX2 __attribute__((always_inline)) inline void FinishBlocks8(uint8_t* Out, const uint8_t* In, __m256i* x,
                                                                            const uint32_t* State)
{
    const __m256i Lanes = _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0);
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) x[i] = _mm256_add_epi32(x[i], _mm256_set1_epi32(static_cast<int>(State[i])));
    x[12] = _mm256_add_epi32(x[12], Lanes);
    // Per group of four words: low halves belong to blocks 0..3, high halves to 4..7.
#pragma GCC unroll 4
    for (int q = 0; q < 4; ++q) Transpose4x8(x[4 * q], x[4 * q + 1], x[4 * q + 2], x[4 * q + 3]);
#pragma GCC unroll 4
    for (int b = 0; b < 4; ++b) {
        XorStore(Out + 64 * b, In + 64 * b, _mm256_permute2x128_si256(x[b], x[4 + b], 0x20));
        XorStore(Out + 64 * b + 32, In + 64 * b + 32, _mm256_permute2x128_si256(x[8 + b], x[12 + b], 0x20));
        XorStore(Out + 64 * (b + 4), In + 64 * (b + 4), _mm256_permute2x128_si256(x[b], x[4 + b], 0x31));
        XorStore(Out + 64 * (b + 4) + 32, In + 64 * (b + 4) + 32, _mm256_permute2x128_si256(x[8 + b], x[12 + b], 0x31));
    }
}

// Eight blocks, lane j with block counter State[12] + j; the input is added again from the state
// rather than kept in sixteen more registers.
#define WIRREL_CHACHA8(Name, Target, QuarterRound)                                                                     \
    Target bool Name(uint8_t* Data, uint32_t* State, size_t BlockCount)                                                \
    {                                                                                                                  \
        for (; BlockCount >= 8; BlockCount -= 8, Data += 512) {                                                        \
            const __m256i Lanes = _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0);                                            \
            __m256i x[16];                                                                                             \
            _Pragma("GCC unroll 16") for (int i = 0; i < 16; ++i) x[i] =                                               \
                _mm256_set1_epi32(static_cast<int>(State[i]));                                                         \
            x[12] = _mm256_add_epi32(x[12], Lanes);                                                                    \
            for (int r = 0; r < 10; ++r) {                                                                             \
                QuarterRound(x[0], x[4], x[8], x[12]);                                                                 \
                QuarterRound(x[1], x[5], x[9], x[13]);                                                                 \
                QuarterRound(x[2], x[6], x[10], x[14]);                                                                \
                QuarterRound(x[3], x[7], x[11], x[15]);                                                                \
                QuarterRound(x[0], x[5], x[10], x[15]);                                                                \
                QuarterRound(x[1], x[6], x[11], x[12]);                                                                \
                QuarterRound(x[2], x[7], x[8], x[13]);                                                                 \
                QuarterRound(x[3], x[4], x[9], x[14]);                                                                 \
            }                                                                                                          \
            FinishBlocks8(Data, Data, x, State);                                                                       \
            State[12] += 8;                                                                                            \
        }                                                                                                              \
        _mm256_zeroupper();                                                                                            \
        return Sse2ChaCha20Blocks4(Data, State, BlockCount);                                                           \
    }

} // namespace

namespace {

WIRREL_CHACHA8(Avx512VlChaCha20Blocks, WIRREL_TARGET_AVX512, Quarter8Vl)

WIRREL_TARGET_AVX512 inline void Quarter16(__m512i& a, __m512i& b, __m512i& c, __m512i& d)
{
    a = _mm512_add_epi32(a, b);
    d = _mm512_rol_epi32(_mm512_xor_si512(d, a), 16);
    c = _mm512_add_epi32(c, d);
    b = _mm512_rol_epi32(_mm512_xor_si512(b, c), 12);
    a = _mm512_add_epi32(a, b);
    d = _mm512_rol_epi32(_mm512_xor_si512(d, a), 8);
    c = _mm512_add_epi32(c, d);
    b = _mm512_rol_epi32(_mm512_xor_si512(b, c), 7);
}

WIRREL_TARGET_AVX512 inline void Transpose4x16(__m512i& a, __m512i& b, __m512i& c, __m512i& d)
{
    const __m512i t0 = _mm512_unpacklo_epi32(a, b), t1 = _mm512_unpackhi_epi32(a, b);
    const __m512i t2 = _mm512_unpacklo_epi32(c, d), t3 = _mm512_unpackhi_epi32(c, d);
    a = _mm512_unpacklo_epi64(t0, t2);
    b = _mm512_unpackhi_epi64(t0, t2);
    c = _mm512_unpacklo_epi64(t1, t3);
    d = _mm512_unpackhi_epi64(t1, t3);
}

WIRREL_TARGET_AVX512 inline void XorStore64(uint8_t* p, __m512i v)
{
    _mm512_storeu_si512(p, _mm512_xor_si512(_mm512_loadu_si512(p), v));
}

} // namespace

WIRREL_CHACHA8(Avx2ChaCha20Blocks, WIRREL_TARGET_AVX2, Quarter8)

namespace {

// Poly1305 (RFC 8439, 2.5.1) on one 16-byte block in radix 2^64: h = (h + m + 2^128) r mod 2^130 - 5,
// partly reduced (h2 stays below 8). r1's low two bits are clear, so r1 2^128 = 5/4 r1 = S1 mod p.
struct TPoly64 {
    uint64_t H0, H1, H2, R0, R1, S1;
};

#define WIRREL_TARGET_AVX2_BMI2 __attribute__((target("avx2,bmi2")))

// With MULX and explicit carries, so that no 128-bit temporary goes through the stack.
WIRREL_TARGET_AVX2_BMI2 __attribute__((always_inline)) inline void Poly64Block(TPoly64& p, const uint8_t* m)
{
    unsigned long long m0, m1, h0, h1, Lo0, Hi0, Lo1, Hi1, Lo2, Hi2, Lo3, Hi3;
    std::memcpy(&m0, m, 8);
    std::memcpy(&m1, m + 8, 8);
    unsigned char c = _addcarry_u64(0, p.H0, m0, &h0);
    c = _addcarry_u64(c, p.H1, m1, &h1);
    const uint64_t h2 = p.H2 + c + 1;
    Lo0 = _mulx_u64(h0, p.R0, &Hi0);
    Lo1 = _mulx_u64(h1, p.S1, &Hi1);
    Lo2 = _mulx_u64(h0, p.R1, &Hi2);
    Lo3 = _mulx_u64(h1, p.R0, &Hi3);
    unsigned long long d0, d0h, d1, d1h;
    c = _addcarry_u64(0, Lo0, Lo1, &d0);
    _addcarry_u64(c, Hi0, Hi1, &d0h);
    c = _addcarry_u64(0, Lo2, Lo3, &d1);
    _addcarry_u64(c, Hi2, Hi3, &d1h);
    // h2 is below 8 and S1 below 2^61: the product fits one word.
    c = _addcarry_u64(0, d1, h2 * p.S1, &d1);
    _addcarry_u64(c, d1h, 0, &d1h);
    c = _addcarry_u64(0, d1, d0h, &d1);
    _addcarry_u64(c, d1h, 0, &d1h);
    const uint64_t d2 = h2 * p.R0 + d1h;
    // The bits from 2^130 up come back in times 5.
    c = _addcarry_u64(0, d0, (d2 >> 2) + (d2 & ~uint64_t(3)), &h0);
    c = _addcarry_u64(c, d1, 0, &h1);
    p.H0 = h0;
    p.H1 = h1;
    p.H2 = (d2 & 3) + c;
}

} // namespace

// The vector unit makes eight keystream blocks while the scalar multiplier authenticates 512 bytes:
// when opening, the run being decrypted (read before it is written, so the buffers may coincide);
// when sealing, the run before it, and the last run after the loop.
WIRREL_TARGET_AVX2_BMI2 size_t Avx2ChaCha20Poly1305(uint8_t* Output, const uint8_t* Input, size_t Length,
                                                    uint32_t* State, uint64_t* Poly, bool Sealing)
{
    TPoly64 p{Poly[0], Poly[1], Poly[2], Poly[3], Poly[4], Poly[4] + (Poly[4] >> 2)};
    const size_t Runs = Length / 512;
    const __m256i Lanes = _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    for (size_t k = 0; k < Runs; ++k) {
        const uint8_t* In = Input + 512 * k;
        uint8_t* Out = Output + 512 * k;
        const uint8_t* Auth = Sealing ? (k > 0 ? Out - 512 : nullptr) : In;
        __m256i x[16];
#pragma GCC unroll 16
        for (int i = 0; i < 16; ++i) x[i] = _mm256_set1_epi32(static_cast<int>(State[i]));
        x[12] = _mm256_add_epi32(x[12], Lanes);
        for (int r = 0; r < 10; ++r) {
            Quarter8(x[0], x[4], x[8], x[12]);
            Quarter8(x[1], x[5], x[9], x[13]);
            Quarter8(x[2], x[6], x[10], x[14]);
            if (Auth != nullptr) Poly64Block(p, Auth + 48 * r);
            Quarter8(x[3], x[7], x[11], x[15]);
            Quarter8(x[0], x[5], x[10], x[15]);
            Quarter8(x[1], x[6], x[11], x[12]);
            if (Auth != nullptr) Poly64Block(p, Auth + 48 * r + 16);
            Quarter8(x[2], x[7], x[8], x[13]);
            Quarter8(x[3], x[4], x[9], x[14]);
            if (Auth != nullptr) Poly64Block(p, Auth + 48 * r + 32);
        }
        if (Auth != nullptr) {
            Poly64Block(p, Auth + 480);
            Poly64Block(p, Auth + 496);
        }
        FinishBlocks8(Out, In, x, State);
        State[12] += 8;
    }
    _mm256_zeroupper();
    if (Sealing && Runs > 0)
        for (size_t b = 0; b < 32; ++b) Poly64Block(p, Output + 512 * (Runs - 1) + 16 * b);
    Poly[0] = p.H0;
    Poly[1] = p.H1;
    Poly[2] = p.H2;
    return 512 * Runs;
}

#undef WIRREL_CHACHA8

// Sixteen blocks in 512-bit registers, then eight in 256-bit ones, then four.
WIRREL_TARGET_AVX512 bool Avx512ChaCha20Blocks(uint8_t* Data, uint32_t* State, size_t BlockCount)
{
    const __m512i Lanes = _mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    for (; BlockCount >= 16; BlockCount -= 16, Data += 1024) {
        __m512i x[16];
        // Every index constant once unrolled, so that the state lives in registers, not on the stack.
#pragma GCC unroll 16
        for (int i = 0; i < 16; ++i) x[i] = _mm512_set1_epi32(static_cast<int>(State[i]));
        x[12] = _mm512_add_epi32(x[12], Lanes);
        for (int r = 0; r < 10; ++r) {
            Quarter16(x[0], x[4], x[8], x[12]);
            Quarter16(x[1], x[5], x[9], x[13]);
            Quarter16(x[2], x[6], x[10], x[14]);
            Quarter16(x[3], x[7], x[11], x[15]);
            Quarter16(x[0], x[5], x[10], x[15]);
            Quarter16(x[1], x[6], x[11], x[12]);
            Quarter16(x[2], x[7], x[8], x[13]);
            Quarter16(x[3], x[4], x[9], x[14]);
        }
#pragma GCC unroll 16
        for (int i = 0; i < 16; ++i) x[i] = _mm512_add_epi32(x[i], _mm512_set1_epi32(static_cast<int>(State[i])));
        x[12] = _mm512_add_epi32(x[12], Lanes);
        // Register 4 q + j of group q then holds words 4q..4q+3 of blocks j, j + 4, j + 8, j + 12
        // in its four 128-bit lanes; a 4 x 4 transposition of lanes gathers each block.
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q) Transpose4x16(x[4 * q], x[4 * q + 1], x[4 * q + 2], x[4 * q + 3]);
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
            const __m512i t0 = _mm512_shuffle_i32x4(x[j], x[4 + j], 0x44),
                          t1 = _mm512_shuffle_i32x4(x[j], x[4 + j], 0xEE);
            const __m512i t2 = _mm512_shuffle_i32x4(x[8 + j], x[12 + j], 0x44),
                          t3 = _mm512_shuffle_i32x4(x[8 + j], x[12 + j], 0xEE);
            XorStore64(Data + 64 * j, _mm512_shuffle_i32x4(t0, t2, 0x88));
            XorStore64(Data + 64 * (j + 4), _mm512_shuffle_i32x4(t0, t2, 0xDD));
            XorStore64(Data + 64 * (j + 8), _mm512_shuffle_i32x4(t1, t3, 0x88));
            XorStore64(Data + 64 * (j + 12), _mm512_shuffle_i32x4(t1, t3, 0xDD));
        }
        State[12] += 16;
    }
    return Avx512VlChaCha20Blocks(Data, State, BlockCount);
}

// ---------------------------------------------------------------- Poly1305, four lanes (RFC 8439, 2.5)
// Lane j accumulates blocks j, j + 4, ...; the contract is that of Poly1305Blocks at level 3.

namespace {

// Five 26-bit limbs of four lanes, named rather than indexed so that they stay in registers.
struct TLimbs4 {
    __m256i l0, l1, l2, l3, l4;
};

WIRREL_TARGET_AVX2 __attribute__((always_inline)) inline TLimbs4 LoadBlocks4(const uint8_t* p)
{
    const __m256i M26 = _mm256_set1_epi64x(0x3FFFFFF);
    const __m256i d0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i d1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    // Lanes in block order 0, 1, 2, 3: low and high 64 bits of each block.
    const __m256i Lo = _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(d0, d1), 0xD8);
    const __m256i Hi = _mm256_permute4x64_epi64(_mm256_unpackhi_epi64(d0, d1), 0xD8);
    return {_mm256_and_si256(Lo, M26), _mm256_and_si256(_mm256_srli_epi64(Lo, 26), M26),
            _mm256_and_si256(_mm256_or_si256(_mm256_srli_epi64(Lo, 52), _mm256_slli_epi64(Hi, 12)), M26),
            _mm256_and_si256(_mm256_srli_epi64(Hi, 14), M26),
            _mm256_or_si256(_mm256_srli_epi64(Hi, 40), _mm256_set1_epi64x(1 << 24))};
}

WIRREL_TARGET_AVX2 __attribute__((always_inline)) inline __m256i Add(__m256i a, __m256i b)
{
    return _mm256_add_epi64(a, b);
}

WIRREL_TARGET_AVX2 __attribute__((always_inline)) inline __m256i Mul(__m256i a, __m256i b)
{
    return _mm256_mul_epu32(a, b);
}

// a * b per lane with the limbs above 2^130 folded back times 5 (s = 5 b for limbs 1..4), not carried.
WIRREL_TARGET_AVX2 __attribute__((always_inline)) inline TLimbs4 Products4(const TLimbs4& a, const TLimbs4& b,
                                                                           const TLimbs4& s)
{
    return {Add(Add(Mul(a.l0, b.l0), Mul(a.l1, s.l4)), Add(Add(Mul(a.l2, s.l3), Mul(a.l3, s.l2)), Mul(a.l4, s.l1))),
            Add(Add(Mul(a.l0, b.l1), Mul(a.l1, b.l0)), Add(Add(Mul(a.l2, s.l4), Mul(a.l3, s.l3)), Mul(a.l4, s.l2))),
            Add(Add(Mul(a.l0, b.l2), Mul(a.l1, b.l1)), Add(Add(Mul(a.l2, b.l0), Mul(a.l3, s.l4)), Mul(a.l4, s.l3))),
            Add(Add(Mul(a.l0, b.l3), Mul(a.l1, b.l2)), Add(Add(Mul(a.l2, b.l1), Mul(a.l3, b.l0)), Mul(a.l4, s.l4))),
            Add(Add(Mul(a.l0, b.l4), Mul(a.l1, b.l3)), Add(Add(Mul(a.l2, b.l2), Mul(a.l3, b.l1)), Mul(a.l4, b.l0)))};
}

// A partial carry of limbs below 2^60 back to about 26 bits each.
WIRREL_TARGET_AVX2 __attribute__((always_inline)) inline TLimbs4 Carry4(TLimbs4 d)
{
    const __m256i M26 = _mm256_set1_epi64x(0x3FFFFFF);
    // Two interleaved carry chains (0 -> 1 -> 2, 3 -> 4 -> 0) halve the latency.
    __m256i c = _mm256_srli_epi64(d.l0, 26), e = _mm256_srli_epi64(d.l3, 26);
    d.l0 = _mm256_and_si256(d.l0, M26);
    d.l3 = _mm256_and_si256(d.l3, M26);
    d.l1 = Add(d.l1, c);
    d.l4 = Add(d.l4, e);
    c = _mm256_srli_epi64(d.l1, 26);
    e = _mm256_srli_epi64(d.l4, 26);
    d.l1 = _mm256_and_si256(d.l1, M26);
    d.l4 = _mm256_and_si256(d.l4, M26);
    d.l2 = Add(d.l2, c);
    d.l0 = Add(d.l0, Add(e, _mm256_slli_epi64(e, 2)));
    c = _mm256_srli_epi64(d.l2, 26);
    e = _mm256_srli_epi64(d.l0, 26);
    d.l2 = _mm256_and_si256(d.l2, M26);
    d.l0 = _mm256_and_si256(d.l0, M26);
    d.l3 = Add(d.l3, c);
    d.l1 = Add(d.l1, e);
    c = _mm256_srli_epi64(d.l3, 26);
    d.l3 = _mm256_and_si256(d.l3, M26);
    d.l4 = Add(d.l4, c);
    return d;
}

WIRREL_TARGET_AVX2 __attribute__((always_inline)) inline TLimbs4 Add4(const TLimbs4& a, const TLimbs4& b)
{
    return {Add(a.l0, b.l0), Add(a.l1, b.l1), Add(a.l2, b.l2), Add(a.l3, b.l3), Add(a.l4, b.l4)};
}

WIRREL_TARGET_AVX2 __attribute__((always_inline)) inline TLimbs4 MulMod4(const TLimbs4& a, const TLimbs4& b,
                                                                         const TLimbs4& s)
{
    return Carry4(Products4(a, b, s));
}

WIRREL_TARGET_AVX2 __attribute__((always_inline)) inline __m256i Five(__m256i v)
{
    return _mm256_add_epi64(v, _mm256_slli_epi64(v, 2));
}

WIRREL_TARGET_AVX2 __attribute__((always_inline)) inline TLimbs4 Times5(const TLimbs4& a)
{
    return {a.l0, Five(a.l1), Five(a.l2), Five(a.l3), Five(a.l4)};
}

WIRREL_TARGET_AVX2 __attribute__((always_inline)) inline __m256i Cell(const uint32_t* Table, int Row, int Col)
{
    return _mm256_set1_epi64x(Table[Row * 8 + Col]);
}

WIRREL_TARGET_AVX2 __attribute__((always_inline)) inline TLimbs4 Broadcast(const uint32_t* Table, int FirstRow, int Col)
{
    return {Cell(Table, FirstRow, Col), Cell(Table, FirstRow + 1, Col), Cell(Table, FirstRow + 2, Col),
            Cell(Table, FirstRow + 3, Col), Cell(Table, FirstRow + 4, Col)};
}

// Lane j from column 2 j + 1: r^4, r^3, r^2, r.
WIRREL_TARGET_AVX2 __attribute__((always_inline)) inline __m256i OddCells(const uint32_t* Table, int Row)
{
    const uint32_t* r = Table + Row * 8;
    return _mm256_set_epi64x(r[7], r[5], r[3], r[1]);
}

WIRREL_TARGET_AVX2 __attribute__((always_inline)) inline TLimbs4 OddColumns(const uint32_t* Table, int FirstRow)
{
    return {OddCells(Table, FirstRow), OddCells(Table, FirstRow + 1), OddCells(Table, FirstRow + 2),
            OddCells(Table, FirstRow + 3), OddCells(Table, FirstRow + 4)};
}

WIRREL_TARGET_AVX2 inline uint64_t LaneSum(__m256i v)
{
    const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    return static_cast<uint64_t>(_mm_cvtsi128_si64(s)) + static_cast<uint64_t>(_mm_extract_epi64(s, 1));
}

} // namespace

WIRREL_TARGET_AVX2 size_t Avx2Poly1305Blocks(uint32_t* VS, const uint32_t* Table, const uint8_t* Data, size_t Length)
{
    const size_t Done = Length / 64 * 64;
    if (Done == 0) return 0;
    TLimbs4 Acc = LoadBlocks4(Data);
    Acc.l0 = Add(Acc.l0, _mm256_set_epi64x(0, 0, 0, VS[9]));
    Acc.l1 = Add(Acc.l1, _mm256_set_epi64x(0, 0, 0, VS[10]));
    Acc.l2 = Add(Acc.l2, _mm256_set_epi64x(0, 0, 0, VS[11]));
    Acc.l3 = Add(Acc.l3, _mm256_set_epi64x(0, 0, 0, VS[12]));
    Acc.l4 = Add(Acc.l4, _mm256_set_epi64x(0, 0, 0, VS[13]));
    // Rows 0..4: limbs of r^4 (column 0); rows 5..8: 5 times limbs 1..4 (row "4" stands for 0).
    const TLimbs4 R4 = Broadcast(Table, 0, 0), S4 = Broadcast(Table, 4, 0);
    // Two steps at once: Acc r^8 + m r^4 + m', one carry. Only the first product waits on Acc, so
    // the loop runs at the multipliers' rate rather than at the carry chain's latency.
    const TLimbs4 R8 = MulMod4(R4, R4, S4), S8 = Times5(R8);
    size_t Pos = 64;
    for (; Pos + 128 <= Done; Pos += 128)
        Acc = Add4(Carry4(Add4(Products4(Acc, R8, S8), Products4(LoadBlocks4(Data + Pos), R4, S4))),
                   LoadBlocks4(Data + Pos + 64));
    if (Pos < Done) Acc = Add4(MulMod4(Acc, R4, S4), LoadBlocks4(Data + Pos));
    Acc = MulMod4(Acc, OddColumns(Table, 0), OddColumns(Table, 4));
    uint64_t Sum[5] = {LaneSum(Acc.l0), LaneSum(Acc.l1), LaneSum(Acc.l2), LaneSum(Acc.l3), LaneSum(Acc.l4)};
    _mm256_zeroupper();
    uint64_t c;
    for (int i = 0; i < 4; ++i) {
        c = Sum[i] >> 26;
        Sum[i] &= 0x3FFFFFF;
        Sum[i + 1] += c;
    }
    c = Sum[4] >> 26;
    Sum[4] &= 0x3FFFFFF;
    Sum[0] += c * 5;
    c = Sum[0] >> 26;
    Sum[0] &= 0x3FFFFFF;
    Sum[1] += c;
    for (int i = 0; i < 5; ++i) VS[9 + i] = static_cast<uint32_t>(Sum[i]);
    return Done;
}

// ---------------------------------------------------------------- Poly1305, eight lanes with IFMA

namespace {

constexpr uint64_t M44 = (uint64_t(1) << 44) - 1, M42 = (uint64_t(1) << 42) - 1;

// Radix 2^44: limbs of 44, 44 and 42 bits; 2^132 = 20 mod 2^130 - 5, so the limbs of b that meet
// above it come in as s = 20 b.
struct TLimbs44 {
    uint64_t l0, l1, l2;
};

TLimbs44 MulMod44(const TLimbs44& a, const TLimbs44& b)
{
    using TWide = unsigned __int128;
    const uint64_t s1 = 20 * b.l1, s2 = 20 * b.l2;
    const TWide d0 = TWide(a.l0) * b.l0 + TWide(a.l1) * s2 + TWide(a.l2) * s1;
    TWide d1 = TWide(a.l0) * b.l1 + TWide(a.l1) * b.l0 + TWide(a.l2) * s2;
    TWide d2 = TWide(a.l0) * b.l2 + TWide(a.l1) * b.l1 + TWide(a.l2) * b.l0;
    TLimbs44 r;
    r.l0 = static_cast<uint64_t>(d0) & M44;
    d1 += d0 >> 44;
    r.l1 = static_cast<uint64_t>(d1) & M44;
    d2 += d1 >> 44;
    r.l2 = static_cast<uint64_t>(d2) & M42;
    r.l0 += static_cast<uint64_t>(d2 >> 42) * 5;
    r.l1 += r.l0 >> 44;
    r.l0 &= M44;
    return r;
}

struct TLanes44 {
    __m512i l0, l1, l2;
};

#define WIRREL_TARGET_IFMA __attribute__((target("avx2,avx512f,avx512vl,avx512ifma")))

// Low and high halves of the 52-bit products that make each limb of a b.
struct TProducts8 {
    __m512i d0, e0, d1, e1, d2, e2;
};

WIRREL_TARGET_IFMA __attribute__((always_inline)) inline __m512i Lo(__m512i Acc, __m512i a, __m512i b)
{
    return _mm512_madd52lo_epu64(Acc, a, b);
}
WIRREL_TARGET_IFMA __attribute__((always_inline)) inline __m512i Hi(__m512i Acc, __m512i a, __m512i b)
{
    return _mm512_madd52hi_epu64(Acc, a, b);
}

// p + a b per lane, s = 20 b.
WIRREL_TARGET_IFMA __attribute__((always_inline)) inline TProducts8 Products8(const TProducts8& p, const TLanes44& a,
                                                                              const TLanes44& b, const TLanes44& s)
{
    return {Lo(Lo(Lo(p.d0, a.l0, b.l0), a.l1, s.l2), a.l2, s.l1), Hi(Hi(Hi(p.e0, a.l0, b.l0), a.l1, s.l2), a.l2, s.l1),
            Lo(Lo(Lo(p.d1, a.l0, b.l1), a.l1, b.l0), a.l2, s.l2), Hi(Hi(Hi(p.e1, a.l0, b.l1), a.l1, b.l0), a.l2, s.l2),
            Lo(Lo(Lo(p.d2, a.l0, b.l2), a.l1, b.l1), a.l2, b.l0), Hi(Hi(Hi(p.e2, a.l0, b.l2), a.l1, b.l1), a.l2, b.l0)};
}

WIRREL_TARGET_IFMA __attribute__((always_inline)) inline TProducts8 Products8(const TLanes44& a, const TLanes44& b,
                                                                              const TLanes44& s)
{
    const __m512i Z = _mm512_setzero_si512();
    return Products8(TProducts8{Z, Z, Z, Z, Z, Z}, a, b, s);
}

// Products (of at most two multiplications summed) mod 2^130 - 5, carried to limbs of about 44, 44
// and 42 bits. The high halves weigh 2^52 = 2^8 times the next limb.
WIRREL_TARGET_IFMA __attribute__((always_inline)) inline TLanes44 Carry8(const TProducts8& p)
{
    const __m512i m44 = _mm512_set1_epi64(static_cast<long long>(M44));
    const __m512i m42 = _mm512_set1_epi64(static_cast<long long>(M42));
    __m512i t0 = p.d0, t1 = _mm512_add_epi64(p.d1, _mm512_slli_epi64(p.e0, 8));
    __m512i t2 = _mm512_add_epi64(p.d2, _mm512_slli_epi64(p.e1, 8));
    t1 = _mm512_add_epi64(t1, _mm512_srli_epi64(t0, 44));
    t0 = _mm512_and_si512(t0, m44);
    t2 = _mm512_add_epi64(t2, _mm512_srli_epi64(t1, 44));
    t1 = _mm512_and_si512(t1, m44);
    // Above 2^130: t2's bits from 42 on and e2, which weighs 2^132 (2^10 times t2's bit 42).
    const __m512i c = _mm512_add_epi64(_mm512_srli_epi64(t2, 42), _mm512_slli_epi64(p.e2, 10));
    t2 = _mm512_and_si512(t2, m42);
    t0 = _mm512_add_epi64(t0, _mm512_add_epi64(c, _mm512_slli_epi64(c, 2)));
    t1 = _mm512_add_epi64(t1, _mm512_srli_epi64(t0, 44));
    t0 = _mm512_and_si512(t0, m44);
    return {t0, t1, t2};
}

WIRREL_TARGET_IFMA __attribute__((always_inline)) inline TLanes44 MulMod8(const TLanes44& a, const TLanes44& b,
                                                                          const TLanes44& s)
{
    return Carry8(Products8(a, b, s));
}

// Eight 16-byte blocks as limbs, with the 2^128 bit; lane j is block j.
WIRREL_TARGET_IFMA __attribute__((always_inline)) inline TLanes44 LoadBlocks8(const uint8_t* p)
{
    const __m512i a = _mm512_loadu_si512(p), b = _mm512_loadu_si512(p + 64);
    const __m512i Lo64 = _mm512_permutex2var_epi64(a, _mm512_set_epi64(14, 12, 10, 8, 6, 4, 2, 0), b);
    const __m512i Hi64 = _mm512_permutex2var_epi64(a, _mm512_set_epi64(15, 13, 11, 9, 7, 5, 3, 1), b);
    const __m512i m44 = _mm512_set1_epi64(static_cast<long long>(M44));
    return {_mm512_and_si512(Lo64, m44),
            _mm512_and_si512(_mm512_or_si512(_mm512_srli_epi64(Lo64, 44), _mm512_slli_epi64(Hi64, 20)), m44),
            _mm512_or_si512(_mm512_srli_epi64(Hi64, 24), _mm512_set1_epi64(int64_t(1) << 40))};
}

WIRREL_TARGET_IFMA __attribute__((always_inline)) inline TLanes44 Add8(const TLanes44& a, const TLanes44& b)
{
    return {_mm512_add_epi64(a.l0, b.l0), _mm512_add_epi64(a.l1, b.l1), _mm512_add_epi64(a.l2, b.l2)};
}

WIRREL_TARGET_IFMA __attribute__((always_inline)) inline __m512i Twenty(__m512i v)
{
    return _mm512_add_epi64(_mm512_slli_epi64(v, 4), _mm512_slli_epi64(v, 2));
}

WIRREL_TARGET_IFMA __attribute__((always_inline)) inline TLanes44 Times20(const TLanes44& a)
{
    return {Twenty(a.l0), Twenty(a.l1), Twenty(a.l2)};
}

} // namespace

// Lane j accumulates blocks j, j + 8, ...; each step multiplies by r^8, the last one lane j by
// r^(8 - j). The powers come from r itself (VS[0..4]); h is read and written as 26-bit limbs.
WIRREL_TARGET_IFMA size_t IfmaPoly1305Blocks(uint32_t* VS, const uint8_t* Data, size_t Length)
{
    const size_t Done = Length / 128 * 128;
    if (Done == 0) return 0;
    uint64_t v[5];
    for (int i = 0; i < 5; ++i) v[i] = VS[9 + i];
    for (int i = 0; i < 4; ++i) {
        v[i + 1] += v[i] >> 26;
        v[i] &= 0x3FFFFFF;
    }
    v[0] += (v[4] >> 26) * 5;
    v[4] &= 0x3FFFFFF;
    // Sums, not ORs: a limb may still hold a bit above its 26.
    TLimbs44 h = {v[0] + ((v[1] & 0x3FFFF) << 26), (v[1] >> 18) + (v[2] << 8) + ((v[3] & 0x3FF) << 34),
                  (v[3] >> 10) + (v[4] << 16)};
    h.l1 += h.l0 >> 44;
    h.l0 &= M44;
    h.l2 += h.l1 >> 44;
    h.l1 &= M44;
    const TLimbs44 r = {VS[0] | (uint64_t(VS[1] & 0x3FFFF) << 26),
                        (VS[1] >> 18) | (uint64_t(VS[2]) << 8) | (uint64_t(VS[3] & 0x3FF) << 34),
                        (VS[3] >> 10) | (uint64_t(VS[4]) << 16)};
    TLimbs44 Pow[8]; // Pow[k] = r^(k + 1)
    Pow[0] = r;
    for (int k = 1; k < 8; ++k) Pow[k] = MulMod44(Pow[k - 1], r);
    const TLanes44 R8 = {_mm512_set1_epi64(static_cast<long long>(Pow[7].l0)),
                         _mm512_set1_epi64(static_cast<long long>(Pow[7].l1)),
                         _mm512_set1_epi64(static_cast<long long>(Pow[7].l2))};
    const TLanes44 S8 = Times20(R8);
    const TLimbs44 r16 = MulMod44(Pow[7], Pow[7]);
    const TLanes44 R16 = {_mm512_set1_epi64(static_cast<long long>(r16.l0)),
                          _mm512_set1_epi64(static_cast<long long>(r16.l1)),
                          _mm512_set1_epi64(static_cast<long long>(r16.l2))};
    const TLanes44 S16 = Times20(R16);
    TLanes44 Acc = LoadBlocks8(Data);
    Acc.l0 = _mm512_add_epi64(Acc.l0, _mm512_set_epi64(0, 0, 0, 0, 0, 0, 0, static_cast<long long>(h.l0)));
    Acc.l1 = _mm512_add_epi64(Acc.l1, _mm512_set_epi64(0, 0, 0, 0, 0, 0, 0, static_cast<long long>(h.l1)));
    Acc.l2 = _mm512_add_epi64(Acc.l2, _mm512_set_epi64(0, 0, 0, 0, 0, 0, 0, static_cast<long long>(h.l2)));
    // Two steps at once, m r^8 + Acc r^16 + m', with one carry; only the second product waits on Acc.
    size_t Pos = 128;
    for (; Pos + 256 <= Done; Pos += 256)
        Acc = Add8(Carry8(Products8(Products8(LoadBlocks8(Data + Pos), R8, S8), Acc, R16, S16)),
                   LoadBlocks8(Data + Pos + 128));
    if (Pos < Done) Acc = Add8(MulMod8(Acc, R8, S8), LoadBlocks8(Data + Pos));
    TLanes44 Last;
    __m512i* Limbs[3] = {&Last.l0, &Last.l1, &Last.l2};
    for (int i = 0; i < 3; ++i) {
        uint64_t Lanes[8];
        for (int j = 0; j < 8; ++j) Lanes[j] = i == 0 ? Pow[7 - j].l0 : i == 1 ? Pow[7 - j].l1 : Pow[7 - j].l2;
        *Limbs[i] = _mm512_loadu_si512(Lanes);
    }
    Acc = MulMod8(Acc, Last, Times20(Last));
    uint64_t t0 = static_cast<uint64_t>(_mm512_reduce_add_epi64(Acc.l0));
    uint64_t t1 = static_cast<uint64_t>(_mm512_reduce_add_epi64(Acc.l1));
    uint64_t t2 = static_cast<uint64_t>(_mm512_reduce_add_epi64(Acc.l2));
    _mm256_zeroupper();
    for (int Pass = 0; Pass < 2; ++Pass) {
        t1 += t0 >> 44;
        t0 &= M44;
        t2 += t1 >> 44;
        t1 &= M44;
        t0 += (t2 >> 42) * 5;
        t2 &= M42;
    }
    t1 += t0 >> 44;
    t0 &= M44;
    VS[9] = static_cast<uint32_t>(t0 & 0x3FFFFFF);
    // Sums again: t1 may have reached 2^44 exactly.
    VS[10] = static_cast<uint32_t>((t0 >> 26) + ((t1 & 0xFF) << 18));
    VS[11] = static_cast<uint32_t>((t1 >> 8) & 0x3FFFFFF);
    VS[12] = static_cast<uint32_t>((t1 >> 34) + ((t2 & 0xFFFF) << 10));
    VS[13] = static_cast<uint32_t>(t2 >> 16);
    SecureWipe(Pow, sizeof(Pow));
    return Done;
}

#undef WIRREL_TARGET_IFMA

} // namespace wirrel

#endif
