// x86-64: SHA-1 and SHA-256 with the SHA instructions (FIPS 180-4), ChaCha20 with SSE2 and AVX2 and
// the four-lane Poly1305 with AVX2 (RFC 8439). Each routine has its own target attribute.

#include "Wirrel.Crypto.Cpu.h"

#if defined(__x86_64__)

// GCC 12's 512-bit intrinsics start from an undefined register, which it then reports.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "Wirrel.Crypto.ShaConstants.h"

#define WIRREL_TARGET_SHANI __attribute__((target("sha,sse4.1")))
#define WIRREL_TARGET_AVX2 __attribute__((target("avx2")))
#define WIRREL_TARGET_AVX512 __attribute__((target("avx2,avx512f,avx512vl")))

namespace wirrel {

// ---------------------------------------------------------------- SHA-1

namespace {

// Four rounds with function F (0: Ch, 1: Parity, 2: Maj, 3: Parity) and the schedule of group g + 4.
#define WIRREL_SHA1_GROUPS(F, First)                                                                                   \
    for (int g = First; g < First + 5; ++g) {                                                                          \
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

WIRREL_TARGET_AVX2 inline void XorStore(uint8_t* p, __m256i v)
{
    __m256i* q = reinterpret_cast<__m256i*>(p);
    _mm256_storeu_si256(q, _mm256_xor_si256(_mm256_loadu_si256(q), v));
}

// Eight blocks, lane j with block counter State[12] + j; the input is added again from the state
// rather than kept in sixteen more registers.
#define WIRREL_CHACHA8(Name, Target, QuarterRound)                                                                     \
    Target bool Name(uint8_t* Data, uint32_t* State, size_t BlockCount)                                                \
    {                                                                                                                  \
        for (; BlockCount >= 8; BlockCount -= 8, Data += 512) {                                                        \
            const __m256i Lanes = _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0);                                            \
            __m256i x[16];                                                                                             \
            for (int i = 0; i < 16; ++i) x[i] = _mm256_set1_epi32(static_cast<int>(State[i]));                         \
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
            for (int i = 0; i < 16; ++i) x[i] = _mm256_add_epi32(x[i], _mm256_set1_epi32(static_cast<int>(State[i]))); \
            x[12] = _mm256_add_epi32(x[12], Lanes);                                                                    \
            /* Per group of four words: low halves belong to blocks 0..3, high halves to 4..7. */                      \
            for (int q = 0; q < 4; ++q) Transpose4x8(x[4 * q], x[4 * q + 1], x[4 * q + 2], x[4 * q + 3]);              \
            for (int blk = 0; blk < 4; ++blk) {                                                                        \
                XorStore(Data + 64 * blk, _mm256_permute2x128_si256(x[blk], x[4 + blk], 0x20));                        \
                XorStore(Data + 64 * blk + 32, _mm256_permute2x128_si256(x[8 + blk], x[12 + blk], 0x20));              \
                XorStore(Data + 64 * (blk + 4), _mm256_permute2x128_si256(x[blk], x[4 + blk], 0x31));                  \
                XorStore(Data + 64 * (blk + 4) + 32, _mm256_permute2x128_si256(x[8 + blk], x[12 + blk], 0x31));        \
            }                                                                                                          \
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

#undef WIRREL_CHACHA8

// Sixteen blocks in 512-bit registers, then eight in 256-bit ones, then four.
WIRREL_TARGET_AVX512 bool Avx512ChaCha20Blocks(uint8_t* Data, uint32_t* State, size_t BlockCount)
{
    const __m512i Lanes = _mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    for (; BlockCount >= 16; BlockCount -= 16, Data += 1024) {
        __m512i x[16];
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
        for (int i = 0; i < 16; ++i) x[i] = _mm512_add_epi32(x[i], _mm512_set1_epi32(static_cast<int>(State[i])));
        x[12] = _mm512_add_epi32(x[12], Lanes);
        // Register 4 q + j of group q then holds words 4q..4q+3 of blocks j, j + 4, j + 8, j + 12
        // in its four 128-bit lanes; a 4 x 4 transposition of lanes gathers each block.
        for (int q = 0; q < 4; ++q) Transpose4x16(x[4 * q], x[4 * q + 1], x[4 * q + 2], x[4 * q + 3]);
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

// a * b mod 2^130 - 5 per lane (s = 5 b for limbs 1..4), then a partial carry.
WIRREL_TARGET_AVX2 __attribute__((always_inline)) inline TLimbs4 MulMod4(const TLimbs4& a, const TLimbs4& b,
                                                                         const TLimbs4& s)
{
    __m256i d0 =
        Add(Add(Mul(a.l0, b.l0), Mul(a.l1, s.l4)), Add(Add(Mul(a.l2, s.l3), Mul(a.l3, s.l2)), Mul(a.l4, s.l1)));
    __m256i d1 =
        Add(Add(Mul(a.l0, b.l1), Mul(a.l1, b.l0)), Add(Add(Mul(a.l2, s.l4), Mul(a.l3, s.l3)), Mul(a.l4, s.l2)));
    __m256i d2 =
        Add(Add(Mul(a.l0, b.l2), Mul(a.l1, b.l1)), Add(Add(Mul(a.l2, b.l0), Mul(a.l3, s.l4)), Mul(a.l4, s.l3)));
    __m256i d3 =
        Add(Add(Mul(a.l0, b.l3), Mul(a.l1, b.l2)), Add(Add(Mul(a.l2, b.l1), Mul(a.l3, b.l0)), Mul(a.l4, s.l4)));
    __m256i d4 =
        Add(Add(Mul(a.l0, b.l4), Mul(a.l1, b.l3)), Add(Add(Mul(a.l2, b.l2), Mul(a.l3, b.l1)), Mul(a.l4, b.l0)));
    const __m256i M26 = _mm256_set1_epi64x(0x3FFFFFF);
    // Two interleaved carry chains (0 -> 1 -> 2, 3 -> 4 -> 0) halve the latency.
    __m256i c = _mm256_srli_epi64(d0, 26), e = _mm256_srli_epi64(d3, 26);
    d0 = _mm256_and_si256(d0, M26);
    d3 = _mm256_and_si256(d3, M26);
    d1 = Add(d1, c);
    d4 = Add(d4, e);
    c = _mm256_srli_epi64(d1, 26);
    e = _mm256_srli_epi64(d4, 26);
    d1 = _mm256_and_si256(d1, M26);
    d4 = _mm256_and_si256(d4, M26);
    d2 = Add(d2, c);
    d0 = Add(d0, Add(e, _mm256_slli_epi64(e, 2)));
    c = _mm256_srli_epi64(d2, 26);
    e = _mm256_srli_epi64(d0, 26);
    d2 = _mm256_and_si256(d2, M26);
    d0 = _mm256_and_si256(d0, M26);
    d3 = Add(d3, c);
    d1 = Add(d1, e);
    c = _mm256_srli_epi64(d3, 26);
    d3 = _mm256_and_si256(d3, M26);
    d4 = Add(d4, c);
    return {d0, d1, d2, d3, d4};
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
    for (size_t Pos = 64; Pos < Done; Pos += 64) {
        Acc = MulMod4(Acc, R4, S4);
        const TLimbs4 m = LoadBlocks4(Data + Pos);
        Acc = {Add(Acc.l0, m.l0), Add(Acc.l1, m.l1), Add(Acc.l2, m.l2), Add(Acc.l3, m.l3), Add(Acc.l4, m.l4)};
    }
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

} // namespace wirrel

#endif
