// x86-64: the feature probe, AES with AES-NI (and VAES on 256-bit registers) and the GCM
// multiplication with PCLMULQDQ (and VPCLMULQDQ). Every routine carries its own target attribute, so
// the rest of the library stays baseline x86-64 and a routine runs only where the probe found it.

#include "Wirrel.Crypto.Cpu.h"

#if defined(__x86_64__)

#include <cpuid.h>
#include <immintrin.h>

#include <cstring>

#define WIRREL_TARGET_AESNI __attribute__((target("aes,sse4.1")))
#define WIRREL_TARGET_PCLMUL __attribute__((target("pclmul,sse4.1")))
#define WIRREL_TARGET_VAES __attribute__((target("vaes,aes,avx2")))
// The compiler inlines a helper only where the caller's target includes the helper's. Listing
// pclmul here, with avx2 implying sse4.1, lets Reflect, Reduce and Fold be inlined into
// VpclmulGhashBlocks.
#define WIRREL_TARGET_VPCLMUL __attribute__((target("vpclmulqdq,pclmul,avx2")))

namespace wirrel {

// XGETBV faults unless the system has turned on XSAVE, so the caller must test CPUID leaf 1, ECX
// bit 27 first.
__attribute__((target("xsave"))) static uint64_t EnabledStates()
{
    return _xgetbv(0);
}

// Writes only the flags it can determine: without CPUID f stays as passed in, and with a highest
// leaf below 7 the leaf 7 flags keep their incoming values.
void QueryX86Features(TCpuFeatures& f)
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(0, &a, &b, &c, &d) == 0) return;
    // The highest basic leaf must be saved here, because the next CPUID overwrites a.
    const unsigned MaxLeaf = a;
    __cpuid(1, a, b, c, d);
    f.HasSSE2 = (d >> 26) & 1;
    f.HasSSSE3 = (c >> 9) & 1;
    f.HasSSE41 = (c >> 19) & 1;
    f.HasAES = (c >> 25) & 1;
    f.HasPCLMUL = (c >> 1) & 1;
    // The 256- and 512-bit registers count only when the system saves them across task switches.
    const bool OsSaves = (c >> 27) & 1;
    const uint64_t States = OsSaves ? EnabledStates() : 0;
    // Bits 1 and 2 stand for the XMM and YMM state, bits 5 to 7 for the AVX-512 mask and ZMM
    // state. A value of 0x07 gives Ymm without Zmm, 0xE7 gives both.
    const bool Ymm = (States & 0x6) == 0x6, Zmm = Ymm && (States & 0xE0) == 0xE0;
    f.HasAVX = Ymm && ((c >> 28) & 1);
    // Asked for a leaf above its maximum, a processor may answer with the data of another leaf,
    // which would set random flags.
    if (MaxLeaf >= 7) {
        __cpuid_count(7, 0, a, b, c, d);
        f.HasAVX2 = f.HasAVX && ((b >> 5) & 1);
        f.HasBMI2 = (b >> 8) & 1;
        f.HasADX = (b >> 19) & 1;
        f.HasSHA = (b >> 29) & 1;
        f.HasAVX512 = Zmm && ((b >> 16) & 1) && ((b >> 31) & 1); // F and VL
        f.HasIFMA = f.HasAVX512 && ((b >> 21) & 1);
        // Tied to AVX2 rather than AVX-512, since the routines below use these instructions on
        // 256-bit registers only.
        f.HasVAES = f.HasAVX2 && ((c >> 9) & 1);
        f.HasVPCLMUL = f.HasAVX2 && ((c >> 10) & 1);
    }
}

// ---------------------------------------------------------------- AES (FIPS 197)

WIRREL_TARGET_AESNI bool AesniEncrypt(uint8_t* Block, const uint8_t* RoundKeys, int32_t Rounds)
{
    const __m128i* k = reinterpret_cast<const __m128i*>(RoundKeys);
    __m128i s = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Block)), _mm_loadu_si128(k));
    // Key 0 was XORed in above, keys 1 to Rounds - 1 serve the full rounds and key Rounds the last
    // one, which has no MixColumns. With Rounds = 10 that reads 11 keys, 176 bytes, at any
    // alignment.
    for (int32_t r = 1; r < Rounds; ++r) s = _mm_aesenc_si128(s, _mm_loadu_si128(k + r));
    s = _mm_aesenclast_si128(s, _mm_loadu_si128(k + Rounds));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Block), s);
    return true;
}

// AESDEC implements the equivalent inverse cipher, so RoundKeys must be the decryption schedule:
// the encryption keys in reverse order, with InvMixColumns applied to all but the first and last.
// The encryption schedule would give wrong plaintext.
WIRREL_TARGET_AESNI bool AesniDecrypt(uint8_t* Block, const uint8_t* RoundKeys, int32_t Rounds)
{
    const __m128i* k = reinterpret_cast<const __m128i*>(RoundKeys);
    __m128i s = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Block)), _mm_loadu_si128(k));
    for (int32_t r = 1; r < Rounds; ++r) s = _mm_aesdec_si128(s, _mm_loadu_si128(k + r));
    s = _mm_aesdeclast_si128(s, _mm_loadu_si128(k + Rounds));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Block), s);
    return true;
}

namespace {

// The whole block reversed: the big-endian counter in bytes 12..15 becomes the little-endian lane 0,
// where a 32-bit addition is exactly the GCM increment.
WIRREL_TARGET_AESNI inline __m128i ReverseBytes(__m128i v)
{
    return _mm_shuffle_epi8(v, _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}

} // namespace

// XORs the keystream into Data in place, so the same call encrypts and decrypts. Counter is the
// first counter block used and is not written back; a caller that continues the stream must
// advance it by Blocks itself.
WIRREL_TARGET_AESNI bool AesniCtr32(uint8_t* Data, size_t Blocks, const uint8_t* Counter, const uint8_t* RoundKeys,
                                    int32_t Rounds)
{
    const __m128i* k = reinterpret_cast<const __m128i*>(RoundKeys);
    __m128i* p = reinterpret_cast<__m128i*>(Data);
    // Only lane 0 is incremented, and it wraps from 0xFFFFFFFF to 0 without a carry into the other
    // 96 bits, as GCM requires.
    const __m128i One = _mm_set_epi32(0, 0, 0, 1);
    __m128i c = ReverseBytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Counter)));
    const __m128i k0 = _mm_loadu_si128(k), kLast = _mm_loadu_si128(k + Rounds);
    for (; Blocks >= 8; Blocks -= 8, p += 8) {
        __m128i s[8];
        for (int i = 0; i < 8; ++i) {
            s[i] = _mm_xor_si128(ReverseBytes(c), k0);
            c = _mm_add_epi32(c, One);
        }
        // Rounds outside and blocks inside: the eight states don't depend on each other, so their
        // AESENC instructions overlap in the pipeline instead of each waiting for the one before.
        for (int32_t r = 1; r < Rounds; ++r) {
            const __m128i kr = _mm_loadu_si128(k + r);
#pragma GCC unroll 8
            for (int i = 0; i < 8; ++i) s[i] = _mm_aesenc_si128(s[i], kr);
        }
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i)
            _mm_storeu_si128(p + i, _mm_xor_si128(_mm_loadu_si128(p + i), _mm_aesenclast_si128(s[i], kLast)));
    }
    // The 0 to 7 blocks left go one at a time, with c already at the next counter: 19 blocks make
    // two passes of eight and three turns here.
    for (; Blocks > 0; --Blocks, ++p) {
        __m128i s = _mm_xor_si128(ReverseBytes(c), k0);
        c = _mm_add_epi32(c, One);
        for (int32_t r = 1; r < Rounds; ++r) s = _mm_aesenc_si128(s, _mm_loadu_si128(k + r));
        _mm_storeu_si128(p, _mm_xor_si128(_mm_loadu_si128(p), _mm_aesenclast_si128(s, kLast)));
    }
    return true;
}

// Same contract and keystream as AesniCtr32, with two blocks per register. 35 blocks run as two
// passes of 16, one pair and one single block.
WIRREL_TARGET_VAES bool VaesCtr32(uint8_t* Data, size_t Blocks, const uint8_t* Counter, const uint8_t* RoundKeys,
                                  int32_t Rounds)
{
    // The byte shuffle works within each 128-bit lane, so the reversal pattern appears twice.
    const __m256i Rev = _mm256_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7, 8,
                                        9, 10, 11, 12, 13, 14, 15);
    // Room for Rounds + 1 keys, so Rounds must not exceed 14, the AES-256 count. Each key is
    // copied to both lanes because both blocks of a register use it.
    __m256i k[15];
    for (int32_t r = 0; r <= Rounds; ++r)
        k[r] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(RoundKeys) + r));
    const __m128i c0 =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Counter)), _mm256_castsi256_si128(Rev));
    // Lane pair (n, n + 1); each step moves both lanes on by two.
    __m256i c = _mm256_add_epi32(_mm256_broadcastsi128_si256(c0), _mm256_set_epi32(0, 0, 0, 1, 0, 0, 0, 0));
    const __m256i Two = _mm256_set_epi32(0, 0, 0, 2, 0, 0, 0, 2);
    __m256i* p = reinterpret_cast<__m256i*>(Data);
    for (; Blocks >= 16; Blocks -= 16, p += 8) {
        __m256i s[8];
        for (int i = 0; i < 8; ++i) {
            s[i] = _mm256_xor_si256(_mm256_shuffle_epi8(c, Rev), k[0]);
            c = _mm256_add_epi32(c, Two);
        }
        for (int32_t r = 1; r < Rounds; ++r)
#pragma GCC unroll 8
            for (int i = 0; i < 8; ++i) s[i] = _mm256_aesenc_epi128(s[i], k[r]);
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i)
            _mm256_storeu_si256(p + i,
                                _mm256_xor_si256(_mm256_loadu_si256(p + i), _mm256_aesenclast_epi128(s[i], k[Rounds])));
    }
    for (; Blocks >= 2; Blocks -= 2, ++p) {
        __m256i s = _mm256_xor_si256(_mm256_shuffle_epi8(c, Rev), k[0]);
        c = _mm256_add_epi32(c, Two);
        for (int32_t r = 1; r < Rounds; ++r) s = _mm256_aesenc_epi128(s, k[r]);
        _mm256_storeu_si256(p, _mm256_xor_si256(_mm256_loadu_si256(p), _mm256_aesenclast_epi128(s, k[Rounds])));
    }
    // The low lane of c holds the next counter at this point, so the low halves of c, Rev and the
    // keys suffice for one last 128-bit block.
    if (Blocks == 1) {
        __m128i s = _mm_xor_si128(_mm_shuffle_epi8(_mm256_castsi256_si128(c), _mm256_castsi256_si128(Rev)),
                                  _mm256_castsi256_si128(k[0]));
        for (int32_t r = 1; r < Rounds; ++r) s = _mm_aesenc_si128(s, _mm256_castsi256_si128(k[r]));
        __m128i* q = reinterpret_cast<__m128i*>(p);
        _mm_storeu_si128(q,
                         _mm_xor_si128(_mm_loadu_si128(q), _mm_aesenclast_si128(s, _mm256_castsi256_si128(k[Rounds]))));
    }
    // Clears the upper register halves, so that SSE code running afterwards pays no transition
    // penalty.
    _mm256_zeroupper();
    return true;
}

// ---------------------------------------------------------------- GCM multiplication (SP 800-38D)
// A block reversed byte-wise is the 128-bit integer whose bit 127 is the x^0 coefficient; the
// carry-less product of two such integers, shifted left by one, holds the product's coefficients
// x^0..x^127 in its upper half and x^128..x^255 in its lower half, reflected the same way.

namespace {

// The same reversal as ReverseBytes, but under the target that the GHASH routines share. Applying
// it twice restores the input, so it serves both loading and storing.
WIRREL_TARGET_PCLMUL inline __m128i Reflect(__m128i v)
{
    return _mm_shuffle_epi8(v, _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}

// An unreduced 256-bit product, Lo + Mid 2^64 + Hi 2^128. Addition is XOR here, so several
// products can be summed in this form and reduced once.
struct TWide {
    __m128i Lo, Mid, Hi;
};

WIRREL_TARGET_PCLMUL inline void MulAdd(TWide& w, __m128i a, __m128i b)
{
    // In the selector, bit 0 picks the half of a and bit 4 the half of b: 0x00 is low by low, 0x11
    // high by high, and 0x01 and 0x10 are the cross products that overlap in Mid.
    w.Lo = _mm_xor_si128(w.Lo, _mm_clmulepi64_si128(a, b, 0x00));
    w.Hi = _mm_xor_si128(w.Hi, _mm_clmulepi64_si128(a, b, 0x11));
    w.Mid = _mm_xor_si128(w.Mid, _mm_xor_si128(_mm_clmulepi64_si128(a, b, 0x01), _mm_clmulepi64_si128(a, b, 0x10)));
}

// Reduction modulo x^128 + x^7 + x^2 + x + 1 in the reflected order: the lower half L folds in as
// L + L x + L x^2 + L x^7, whose bits past x^127 fold once more.
WIRREL_TARGET_PCLMUL inline __m128i Reduce(const TWide& w)
{
    // Mid straddles the middle: its low 64 bits belong to the top of Lo, its high 64 bits to the
    // bottom of Hi.
    __m128i Lo = _mm_xor_si128(w.Lo, _mm_slli_si128(w.Mid, 8));
    __m128i Hi = _mm_xor_si128(w.Hi, _mm_srli_si128(w.Mid, 8));
    // The shift left by one across all 256 bits. Each lane's top bit moves to the next lane up, so
    // bit 127 of Lo becomes bit 0 of Hi. Nothing is lost at the top, since a product of two
    // 128-bit values reaches bit 254 at most.
    const __m128i CarryLo = _mm_srli_epi64(Lo, 63), CarryHi = _mm_srli_epi64(Hi, 63);
    Hi = _mm_or_si128(_mm_or_si128(_mm_slli_epi64(Hi, 1), _mm_slli_si128(CarryHi, 8)), _mm_srli_si128(CarryLo, 8));
    Lo = _mm_or_si128(_mm_slli_epi64(Lo, 1), _mm_slli_si128(CarryLo, 8));
    // In reflected order multiplying by x is a right shift, so the x, x^2 and x^7 terms push the
    // lowest 1, 2 and 7 bits out of Lo. The left shifts by 63, 62 and 57 put those bits at the
    // top, where they are added to Lo before it folds.
    const __m128i Spill =
        _mm_xor_si128(_mm_xor_si128(_mm_slli_epi64(Lo, 63), _mm_slli_epi64(Lo, 62)), _mm_slli_epi64(Lo, 57));
    Lo = _mm_xor_si128(Lo, _mm_slli_si128(Spill, 8));
    // Lo ^ Lo >> 1 ^ Lo >> 2 ^ Lo >> 7 as 128-bit shifts: within the lanes, then the high lane's
    // low bits into the low lane.
    const __m128i Within =
        _mm_xor_si128(_mm_xor_si128(_mm_srli_epi64(Lo, 1), _mm_srli_epi64(Lo, 2)), _mm_srli_epi64(Lo, 7));
    const __m128i HiLane = _mm_srli_si128(Lo, 8);
    const __m128i Cross = _mm_xor_si128(_mm_xor_si128(_mm_slli_epi64(HiLane, 63), _mm_slli_epi64(HiLane, 62)),
                                        _mm_slli_epi64(HiLane, 57));
    return _mm_xor_si128(_mm_xor_si128(Hi, Lo), _mm_xor_si128(Within, Cross));
}

WIRREL_TARGET_PCLMUL inline __m128i Multiply(__m128i a, __m128i b)
{
    TWide w = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    MulAdd(w, a, b);
    return Reduce(w);
}

} // namespace

WIRREL_TARGET_PCLMUL bool PclmulGhashMultiply(uint8_t* X, const uint8_t* H)
{
    // H is the plain hash key in block byte order here, not an entry of the reflected table. X is
    // both factor and result.
    const __m128i x = Reflect(_mm_loadu_si128(reinterpret_cast<const __m128i*>(X)));
    const __m128i h = Reflect(_mm_loadu_si128(reinterpret_cast<const __m128i*>(H)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(X), Reflect(Multiply(x, h)));
    return true;
}

// Table: H^8, H^7, ..., H^1 reflected, so that two neighbours load as one 256-bit register.
WIRREL_TARGET_PCLMUL void PclmulGhashInit(uint8_t* Table, const uint8_t* H)
{
    __m128i* t = reinterpret_cast<__m128i*>(Table);
    const __m128i h = Reflect(_mm_loadu_si128(reinterpret_cast<const __m128i*>(H)));
    __m128i p = h;
    // Slot i receives H^(8 - i): slot 7 is H itself, slot 0 is H^8. Table needs 128 bytes, and
    // both block routines depend on this order.
    for (int i = 7; i >= 0; --i) {
        _mm_storeu_si128(t + i, p);
        p = Multiply(p, h);
    }
}

// X carries the running hash in and out in block byte order, so consecutive calls continue one
// hash. Table must come from PclmulGhashInit.
WIRREL_TARGET_PCLMUL bool PclmulGhashBlocks(uint8_t* X, const uint8_t* Table, const uint8_t* Data, size_t Blocks)
{
    const __m128i* t = reinterpret_cast<const __m128i*>(Table);
    const __m128i* d = reinterpret_cast<const __m128i*>(Data);
    __m128i x = Reflect(_mm_loadu_si128(reinterpret_cast<const __m128i*>(X)));
    for (; Blocks >= 8; Blocks -= 8, d += 8) {
        TWide w = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
        // Eight steps of x = (x + d) H written out: (x + d0) H^8 + d1 H^7 + ... + d7 H. Only the
        // first block takes the previous hash, and one reduction serves all eight.
        MulAdd(w, _mm_xor_si128(x, Reflect(_mm_loadu_si128(d))), _mm_loadu_si128(t));
#pragma GCC unroll 7
        for (int i = 1; i < 8; ++i) MulAdd(w, Reflect(_mm_loadu_si128(d + i)), _mm_loadu_si128(t + i));
        x = Reduce(w);
    }
    // The last slot is H^1, the factor for single steps.
    const __m128i h = _mm_loadu_si128(t + 7);
    for (; Blocks > 0; --Blocks, ++d) x = Multiply(_mm_xor_si128(x, Reflect(_mm_loadu_si128(d))), h);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(X), Reflect(x));
    return true;
}

namespace {

// Two separate sums in TWide's layout, one per 128-bit lane.
struct TWide256 {
    __m256i Lo, Mid, Hi;
};

WIRREL_TARGET_VPCLMUL inline void MulAdd256(TWide256& w, __m256i a, __m256i b)
{
    w.Lo = _mm256_xor_si256(w.Lo, _mm256_clmulepi64_epi128(a, b, 0x00));
    w.Hi = _mm256_xor_si256(w.Hi, _mm256_clmulepi64_epi128(a, b, 0x11));
    w.Mid = _mm256_xor_si256(
        w.Mid, _mm256_xor_si256(_mm256_clmulepi64_epi128(a, b, 0x01), _mm256_clmulepi64_epi128(a, b, 0x10)));
}

// The two lanes' products summed into one.
WIRREL_TARGET_VPCLMUL inline TWide Fold(const TWide256& w)
{
    // Both lanes hold terms of the same sum, so XORing them gives what MulAdd would have
    // accumulated, and one Reduce is enough.
    return {_mm_xor_si128(_mm256_castsi256_si128(w.Lo), _mm256_extracti128_si256(w.Lo, 1)),
            _mm_xor_si128(_mm256_castsi256_si128(w.Mid), _mm256_extracti128_si256(w.Mid, 1)),
            _mm_xor_si128(_mm256_castsi256_si128(w.Hi), _mm256_extracti128_si256(w.Hi, 1))};
}

} // namespace

WIRREL_TARGET_VPCLMUL bool VpclmulGhashBlocks(uint8_t* X, const uint8_t* Table, const uint8_t* Data, size_t Blocks)
{
    const __m256i Rev = _mm256_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7, 8,
                                        9, 10, 11, 12, 13, 14, 15);
    const __m256i* t = reinterpret_cast<const __m256i*>(Table);
    const __m256i* d = reinterpret_cast<const __m256i*>(Data);
    // T0 holds H^8 in its low lane and H^7 in its high lane, matching blocks 0 and 1 of a data
    // register; T3 ends with H^2 and H^1.
    const __m256i T0 = _mm256_loadu_si256(t), T1 = _mm256_loadu_si256(t + 1), T2 = _mm256_loadu_si256(t + 2),
                  T3 = _mm256_loadu_si256(t + 3);
    __m128i x = Reflect(_mm_loadu_si128(reinterpret_cast<const __m128i*>(X)));
    for (; Blocks >= 8; Blocks -= 8, d += 4) {
        TWide256 w = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
        // The previous hash goes into the low lane only, because it belongs to block 0; the high
        // lane gets zero.
        const __m256i First = _mm256_xor_si256(_mm256_shuffle_epi8(_mm256_loadu_si256(d), Rev),
                                               _mm256_inserti128_si256(_mm256_setzero_si256(), x, 0));
        MulAdd256(w, First, T0);
        MulAdd256(w, _mm256_shuffle_epi8(_mm256_loadu_si256(d + 1), Rev), T1);
        MulAdd256(w, _mm256_shuffle_epi8(_mm256_loadu_si256(d + 2), Rev), T2);
        MulAdd256(w, _mm256_shuffle_epi8(_mm256_loadu_si256(d + 3), Rev), T3);
        x = Reduce(Fold(w));
    }
    _mm256_zeroupper();
    // X must be stored before the call below, which reads the hash from there and finishes the
    // last 1 to 7 blocks. Of 20 blocks the loop takes 16, leaving d at byte 256 and four blocks.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(X), Reflect(x));
    if (Blocks > 0) PclmulGhashBlocks(X, Table, reinterpret_cast<const uint8_t*>(d), Blocks);
    return true;
}

} // namespace wirrel

#endif
