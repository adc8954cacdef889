// x86-64: SHA-1 and SHA-256 with the SHA instructions (FIPS 180-4), ChaCha20 with SSE2 and AVX2 and
// the four-lane Poly1305 with AVX2 (RFC 8439). Each routine has its own target attribute.

#include "Wirrel.Crypto.Cpu.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include "Wirrel.Crypto.ShaConstants.h"

#define WIRREL_TARGET_SHANI __attribute__((target("sha,sse4.1")))
#define WIRREL_TARGET_AVX2 __attribute__((target("avx2")))

namespace wirrel {

// ---------------------------------------------------------------- SHA-1

namespace {

// Four rounds with function F (0: Ch, 1: Parity, 2: Maj, 3: Parity) and the schedule of group g + 4.
#define WIRREL_SHA1_GROUPS(F, First)                                                                    \
    for (int g = First; g < First + 5; ++g) {                                                           \
        const __m128i e = g == 0 ? _mm_add_epi32(E, W[0]) : _mm_sha1nexte_epu32(Before, W[g & 3]);     \
        Before = Abcd;                                                                                  \
        Abcd = _mm_sha1rnds4_epu32(Abcd, e, F);                                                         \
        if (g < 16)                                                                                     \
            W[g & 3] = _mm_sha1msg2_epu32(                                                              \
                _mm_xor_si128(_mm_sha1msg1_epu32(W[g & 3], W[(g + 1) & 3]), W[(g + 2) & 3]), W[(g + 3) & 3]); \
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

template <int N>
inline __m128i Rotl(__m128i x)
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
        for (int i = 0; i < 16; ++i)
            In[i] = _mm_set1_epi32(static_cast<int>(State[i]));
        In[12] = _mm_add_epi32(In[12], _mm_set_epi32(3, 2, 1, 0));
        for (int i = 0; i < 16; ++i)
            x[i] = In[i];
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
        for (int i = 0; i < 16; ++i)
            x[i] = _mm_add_epi32(x[i], In[i]);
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

WIRREL_TARGET_AVX2 inline void Quarter8(__m256i& a, __m256i& b, __m256i& c, __m256i& d, __m256i Rot16, __m256i Rot8)
{
    a = _mm256_add_epi32(a, b);
    d = _mm256_shuffle_epi8(_mm256_xor_si256(d, a), Rot16);
    c = _mm256_add_epi32(c, d);
    b = Rotl8x(_mm256_xor_si256(b, c), 12);
    a = _mm256_add_epi32(a, b);
    d = _mm256_shuffle_epi8(_mm256_xor_si256(d, a), Rot8);
    c = _mm256_add_epi32(c, d);
    b = Rotl8x(_mm256_xor_si256(b, c), 7);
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

} // namespace

WIRREL_TARGET_AVX2 bool Avx2ChaCha20Blocks(uint8_t* Data, uint32_t* State, size_t BlockCount)
{
    const __m256i Rot16 = _mm256_set_epi8(13, 12, 15, 14, 9, 8, 11, 10, 5, 4, 7, 6, 1, 0, 3, 2, 13, 12, 15, 14, 9, 8,
                                          11, 10, 5, 4, 7, 6, 1, 0, 3, 2);
    const __m256i Rot8 = _mm256_set_epi8(14, 13, 12, 15, 10, 9, 8, 11, 6, 5, 4, 7, 2, 1, 0, 3, 14, 13, 12, 15, 10, 9,
                                         8, 11, 6, 5, 4, 7, 2, 1, 0, 3);
    for (; BlockCount >= 8; BlockCount -= 8, Data += 512) {
        __m256i x[16], In[16];
        for (int i = 0; i < 16; ++i)
            In[i] = _mm256_set1_epi32(static_cast<int>(State[i]));
        In[12] = _mm256_add_epi32(In[12], _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0));
        for (int i = 0; i < 16; ++i)
            x[i] = In[i];
        for (int r = 0; r < 10; ++r) {
            Quarter8(x[0], x[4], x[8], x[12], Rot16, Rot8);
            Quarter8(x[1], x[5], x[9], x[13], Rot16, Rot8);
            Quarter8(x[2], x[6], x[10], x[14], Rot16, Rot8);
            Quarter8(x[3], x[7], x[11], x[15], Rot16, Rot8);
            Quarter8(x[0], x[5], x[10], x[15], Rot16, Rot8);
            Quarter8(x[1], x[6], x[11], x[12], Rot16, Rot8);
            Quarter8(x[2], x[7], x[8], x[13], Rot16, Rot8);
            Quarter8(x[3], x[4], x[9], x[14], Rot16, Rot8);
        }
        for (int i = 0; i < 16; ++i)
            x[i] = _mm256_add_epi32(x[i], In[i]);
        // Per group of four words: the low halves belong to blocks 0..3, the high halves to 4..7.
        for (int q = 0; q < 4; ++q)
            Transpose4x8(x[4 * q], x[4 * q + 1], x[4 * q + 2], x[4 * q + 3]);
        for (int blk = 0; blk < 4; ++blk) {
            XorStore(Data + 64 * blk, _mm256_permute2x128_si256(x[blk], x[4 + blk], 0x20));
            XorStore(Data + 64 * blk + 32, _mm256_permute2x128_si256(x[8 + blk], x[12 + blk], 0x20));
            XorStore(Data + 64 * (blk + 4), _mm256_permute2x128_si256(x[blk], x[4 + blk], 0x31));
            XorStore(Data + 64 * (blk + 4) + 32, _mm256_permute2x128_si256(x[8 + blk], x[12 + blk], 0x31));
        }
        State[12] += 8;
    }
    _mm256_zeroupper();
    return Sse2ChaCha20Blocks4(Data, State, BlockCount);
}

// ---------------------------------------------------------------- Poly1305, four lanes (RFC 8439, 2.5)
// Lane j accumulates blocks j, j + 4, ...; the contract is that of Poly1305Blocks at level 3.

namespace {

struct TLimbs4 {
    __m256i l[5];
};

WIRREL_TARGET_AVX2 inline TLimbs4 LoadBlocks4(const uint8_t* p)
{
    const __m256i M26 = _mm256_set1_epi64x(0x3FFFFFF);
    const __m256i d0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i d1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    // Lanes in block order 0, 1, 2, 3: low and high 64 bits of each block.
    const __m256i Lo = _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(d0, d1), 0xD8);
    const __m256i Hi = _mm256_permute4x64_epi64(_mm256_unpackhi_epi64(d0, d1), 0xD8);
    TLimbs4 m;
    m.l[0] = _mm256_and_si256(Lo, M26);
    m.l[1] = _mm256_and_si256(_mm256_srli_epi64(Lo, 26), M26);
    m.l[2] = _mm256_and_si256(_mm256_or_si256(_mm256_srli_epi64(Lo, 52), _mm256_slli_epi64(Hi, 12)), M26);
    m.l[3] = _mm256_and_si256(_mm256_srli_epi64(Hi, 14), M26);
    m.l[4] = _mm256_or_si256(_mm256_srli_epi64(Hi, 40), _mm256_set1_epi64x(1 << 24));
    return m;
}

// a * b mod 2^130 - 5 per lane, b with its multiples b5 = 5 b (limbs 1..4), then a partial carry.
WIRREL_TARGET_AVX2 inline void MulMod4(TLimbs4& a, const __m256i* b, const __m256i* b5)
{
    __m256i d[5];
    const __m256i* x = a.l;
#define WIRREL_MUL(p, q) _mm256_mul_epu32(p, q)
    d[0] = _mm256_add_epi64(_mm256_add_epi64(WIRREL_MUL(x[0], b[0]), WIRREL_MUL(x[1], b5[4])),
                            _mm256_add_epi64(_mm256_add_epi64(WIRREL_MUL(x[2], b5[3]), WIRREL_MUL(x[3], b5[2])),
                                             WIRREL_MUL(x[4], b5[1])));
    d[1] = _mm256_add_epi64(_mm256_add_epi64(WIRREL_MUL(x[0], b[1]), WIRREL_MUL(x[1], b[0])),
                            _mm256_add_epi64(_mm256_add_epi64(WIRREL_MUL(x[2], b5[4]), WIRREL_MUL(x[3], b5[3])),
                                             WIRREL_MUL(x[4], b5[2])));
    d[2] = _mm256_add_epi64(_mm256_add_epi64(WIRREL_MUL(x[0], b[2]), WIRREL_MUL(x[1], b[1])),
                            _mm256_add_epi64(_mm256_add_epi64(WIRREL_MUL(x[2], b[0]), WIRREL_MUL(x[3], b5[4])),
                                             WIRREL_MUL(x[4], b5[3])));
    d[3] = _mm256_add_epi64(_mm256_add_epi64(WIRREL_MUL(x[0], b[3]), WIRREL_MUL(x[1], b[2])),
                            _mm256_add_epi64(_mm256_add_epi64(WIRREL_MUL(x[2], b[1]), WIRREL_MUL(x[3], b[0])),
                                             WIRREL_MUL(x[4], b5[4])));
    d[4] = _mm256_add_epi64(_mm256_add_epi64(WIRREL_MUL(x[0], b[4]), WIRREL_MUL(x[1], b[3])),
                            _mm256_add_epi64(_mm256_add_epi64(WIRREL_MUL(x[2], b[2]), WIRREL_MUL(x[3], b[1])),
                                             WIRREL_MUL(x[4], b[0])));
#undef WIRREL_MUL
    const __m256i M26 = _mm256_set1_epi64x(0x3FFFFFF);
    __m256i c;
    for (int i = 0; i < 4; ++i) {
        c = _mm256_srli_epi64(d[i], 26);
        d[i] = _mm256_and_si256(d[i], M26);
        d[i + 1] = _mm256_add_epi64(d[i + 1], c);
    }
    c = _mm256_srli_epi64(d[4], 26);
    d[4] = _mm256_and_si256(d[4], M26);
    d[0] = _mm256_add_epi64(d[0], _mm256_add_epi64(c, _mm256_slli_epi64(c, 2)));
    c = _mm256_srli_epi64(d[0], 26);
    d[0] = _mm256_and_si256(d[0], M26);
    d[1] = _mm256_add_epi64(d[1], c);
    for (int i = 0; i < 5; ++i)
        a.l[i] = d[i];
}

} // namespace

WIRREL_TARGET_AVX2 size_t Avx2Poly1305Blocks(uint32_t* VS, const uint32_t* Table, const uint8_t* Data, size_t Length)
{
    const size_t Done = Length / 64 * 64;
    if (Done == 0)
        return 0;
    TLimbs4 Acc = LoadBlocks4(Data);
    Acc.l[0] = _mm256_add_epi64(Acc.l[0], _mm256_set_epi64x(0, 0, 0, VS[9]));
    Acc.l[1] = _mm256_add_epi64(Acc.l[1], _mm256_set_epi64x(0, 0, 0, VS[10]));
    Acc.l[2] = _mm256_add_epi64(Acc.l[2], _mm256_set_epi64x(0, 0, 0, VS[11]));
    Acc.l[3] = _mm256_add_epi64(Acc.l[3], _mm256_set_epi64x(0, 0, 0, VS[12]));
    Acc.l[4] = _mm256_add_epi64(Acc.l[4], _mm256_set_epi64x(0, 0, 0, VS[13]));
    __m256i b[5], b5[5];
    for (int i = 0; i < 5; ++i)
        b[i] = _mm256_set1_epi64x(Table[i * 8]);
    b5[0] = _mm256_setzero_si256();
    for (int i = 1; i < 5; ++i)
        b5[i] = _mm256_set1_epi64x(Table[(4 + i) * 8]);
    for (size_t Pos = 64; Pos < Done; Pos += 64) {
        MulMod4(Acc, b, b5);
        const TLimbs4 m = LoadBlocks4(Data + Pos);
        for (int i = 0; i < 5; ++i)
            Acc.l[i] = _mm256_add_epi64(Acc.l[i], m.l[i]);
    }
    // Lane j times r^(4 - j): table columns 1, 3, 5, 7.
    for (int i = 0; i < 5; ++i) {
        const uint32_t* Row = Table + i * 8;
        b[i] = _mm256_set_epi64x(Row[7], Row[5], Row[3], Row[1]);
    }
    for (int i = 1; i < 5; ++i) {
        const uint32_t* Row = Table + (4 + i) * 8;
        b5[i] = _mm256_set_epi64x(Row[7], Row[5], Row[3], Row[1]);
    }
    MulMod4(Acc, b, b5);
    uint64_t Sum[5];
    for (int i = 0; i < 5; ++i) {
        alignas(32) uint64_t Lanes[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(Lanes), Acc.l[i]);
        Sum[i] = Lanes[0] + Lanes[1] + Lanes[2] + Lanes[3];
        _mm256_store_si256(reinterpret_cast<__m256i*>(Lanes), _mm256_setzero_si256());
    }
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
    for (int i = 0; i < 5; ++i)
        VS[9 + i] = static_cast<uint32_t>(Sum[i]);
    return Done;
}

} // namespace wirrel

#endif
