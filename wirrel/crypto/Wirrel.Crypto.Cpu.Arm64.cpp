// ARMv8 cryptographic extension and Advanced SIMD routines (AArch64 builds only).

#include "Wirrel.Crypto.Cpu.h"

#if defined(__aarch64__)

#include <arm_neon.h>

#include <cstring>

#include "Wirrel.Crypto.Functions.h"
#include "Wirrel.Crypto.ShaConstants.h"

// Lets the compiler emit AES, PMULL, SHA-1 and SHA-256 instructions in the marked functions only.
// Those functions do not test the processor themselves, so the caller must know that the extension
// is present; without it they stop with an illegal instruction.
#define WIRREL_TARGET_CRYPTO __attribute__((target("+crypto")))
// The SHA-512 instructions are a separate optional extension; a processor that runs the SHA-256
// routine may still lack them.
#define WIRREL_TARGET_SHA512 __attribute__((target("arch=armv8.2-a+sha3")))

namespace wirrel {

// ---------------------------------------------------------------- AES with AESE/AESMC (FIPS 197)

WIRREL_TARGET_CRYPTO bool Arm64AesEncrypt(uint8_t* Block, const uint8_t* RoundKeys, int32_t Rounds)
{
    // AESE adds the round key before it substitutes and shifts, so key 0 needs no separate XOR.
    // With 10 rounds the loop uses keys 0 to 8, the step after it key 9 without MixColumns, and
    // the final XOR key 10.
    uint8x16_t s = vld1q_u8(Block);
    for (int32_t r = 0; r < Rounds - 1; ++r) s = vaesmcq_u8(vaeseq_u8(s, vld1q_u8(RoundKeys + 16 * r)));
    s = vaeseq_u8(s, vld1q_u8(RoundKeys + 16 * (Rounds - 1)));
    s = veorq_u8(s, vld1q_u8(RoundKeys + 16 * Rounds));
    vst1q_u8(Block, s);
    return true;
}

WIRREL_TARGET_CRYPTO bool Arm64AesDecrypt(uint8_t* Block, const uint8_t* RoundKeys, int32_t Rounds)
{
    // RoundKeys must be in decryption order, last encryption key first, with the inner keys run
    // through InvMixColumns, because AESIMC is applied before the next key is added.
    uint8x16_t s = vld1q_u8(Block);
    for (int32_t r = 0; r < Rounds - 1; ++r) s = vaesimcq_u8(vaesdq_u8(s, vld1q_u8(RoundKeys + 16 * r)));
    s = vaesdq_u8(s, vld1q_u8(RoundKeys + 16 * (Rounds - 1)));
    s = veorq_u8(s, vld1q_u8(RoundKeys + 16 * Rounds));
    vst1q_u8(Block, s);
    return true;
}

// ---------------------------------------------------------------- AES with register table lookups

namespace {

// Multiplies in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1. Masks of 0x00 or 0xFF replace branches, so
// the steps do not vary with the values. For GfMul(0x80, 2) the first pass turns a into 0x1B and
// the second adds it to r, giving 0x1B.
uint8_t GfMul(uint8_t a, uint8_t b)
{
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i) {
        r ^= static_cast<uint8_t>(-(b & 1)) & a;
        a = static_cast<uint8_t>((a << 1) ^ (static_cast<uint8_t>(-(a >> 7)) & 0x1B));
        b >>= 1;
    }
    return r;
}

// Computes both AES substitution tables. Because the forward box is a permutation, writing
// Inverse[s] for each x fills all 256 entries.
struct TSboxes {
    uint8_t Forward[256];
    uint8_t Inverse[256];
    TSboxes()
    {
        for (int x = 0; x < 256; ++x) {
            // The inverse of x is x^254: p runs through x^4, x^8 up to x^128, and inv gathers the
            // exponents 2 + 4 + ... + 128 = 254. Zero has no inverse and comes out as 0, as AES
            // defines it.
            uint8_t p = GfMul(static_cast<uint8_t>(x), static_cast<uint8_t>(x)), inv = p;
            for (int i = 0; i < 6; ++i) {
                p = GfMul(p, p);
                inv = GfMul(inv, p);
            }
            auto Rotl = [](uint8_t b, int n) { return static_cast<uint8_t>((b << n) | (b >> (8 - n))); };
            // For x = 1 the inverse is 1, the five rotations XOR to 0x1F, and 0x1F ^ 0x63 = 0x7C.
            const uint8_t s = inv ^ Rotl(inv, 1) ^ Rotl(inv, 2) ^ Rotl(inv, 3) ^ Rotl(inv, 4) ^ 0x63;
            Forward[x] = s;
            Inverse[s] = static_cast<uint8_t>(x);
        }
    }
};
// Filled during static initialization, whose order across source files is not fixed, so the Neon
// AES routines must not be called from constructors of static objects elsewhere.
const TSboxes Sboxes;

// Sixteen registers in groups of four, since one TBL or TBX instruction takes at most four table
// registers, 64 bytes.
struct TTable {
    uint8x16x4_t Q[4];
};

inline TTable LoadTable(const uint8_t* t)
{
    TTable r;
    for (int i = 0; i < 4; ++i) r.Q[i] = vld1q_u8_x4(t + 64 * i);
    return r;
}

// Four lookups over 64-byte quarters: every byte value costs the same.
inline uint8x16_t Lookup(const TTable& t, uint8x16_t Index)
{
    // TBL yields 0 for an index of 64 or more and TBX keeps the byte already there, so just one of
    // the four lookups supplies each byte. Index 200 becomes 136, 72 and then 8, which picks entry
    // 192 + 8. Index 10 hits at once and then wraps to 202, 138 and 74, all out of range.
    const uint8x16_t c64 = vdupq_n_u8(64);
    uint8x16_t r = vqtbl4q_u8(t.Q[0], Index);
    Index = vsubq_u8(Index, c64);
    r = vqtbx4q_u8(r, t.Q[1], Index);
    Index = vsubq_u8(Index, c64);
    r = vqtbx4q_u8(r, t.Q[2], Index);
    Index = vsubq_u8(Index, c64);
    return vqtbx4q_u8(r, t.Q[3], Index);
}

// Entry i names the source of output byte i. The state is stored by columns, so shifting row 1
// left by one column makes byte 1 come from byte 5; the inverse table takes byte 5 from byte 1.
const uint8_t ShiftRowsIndex[16] = {0, 5, 10, 15, 4, 9, 14, 3, 8, 13, 2, 7, 12, 1, 6, 11};
const uint8_t InvShiftRowsIndex[16] = {0, 13, 10, 7, 4, 1, 14, 11, 8, 5, 2, 15, 12, 9, 6, 3};
// Rotate each 4-byte column by one and by two positions; applied together they give the rotation
// by three in MixColumns.
const uint8_t Rot1Index[16] = {1, 2, 3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12};
const uint8_t Rot2Index[16] = {2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13};

inline uint8x16_t XTime(uint8x16_t x)
{
    // The arithmetic shift spreads the top bit of each byte into 0xFF or 0x00, so 0x1B is added
    // only where doubling overflows.
    const uint8x16_t Mask = vreinterpretq_u8_s8(vshrq_n_s8(vreinterpretq_s8_u8(x), 7));
    return veorq_u8(vshlq_n_u8(x, 1), vandq_u8(Mask, vdupq_n_u8(0x1B)));
}

inline uint8x16_t MixColumns(uint8x16_t a)
{
    const uint8x16_t r1 = vqtbl1q_u8(a, vld1q_u8(Rot1Index));
    const uint8x16_t r2 = vqtbl1q_u8(a, vld1q_u8(Rot2Index));
    const uint8x16_t r3 = vqtbl1q_u8(r2, vld1q_u8(Rot1Index));
    // Row 0 works out as 2(a0 ^ a1) ^ a1 ^ a2 ^ a3 = 2 a0 ^ 3 a1 ^ a2 ^ a3, so one doubling serves
    // both coefficients.
    return veorq_u8(veorq_u8(XTime(veorq_u8(a, r1)), r1), veorq_u8(r2, r3));
}

inline uint8x16_t InvMixColumns(uint8x16_t a)
{
    // The inverse matrix is MixColumns applied after adding 4(a0 ^ a2) to a0, and likewise for the
    // other rows. The coefficient of a0 becomes 2 * 5 ^ 1 * 4 = 0x0A ^ 0x04 = 0x0E, as the inverse
    // needs.
    const uint8x16_t r2 = vqtbl1q_u8(a, vld1q_u8(Rot2Index));
    const uint8x16_t t = XTime(XTime(veorq_u8(a, r2)));
    return MixColumns(veorq_u8(a, t));
}

} // namespace

bool NeonAesEncrypt(uint8_t* Block, const uint8_t* RoundKeys, int32_t Rounds)
{
    const TTable t = LoadTable(Sboxes.Forward);
    const uint8x16_t Shift = vld1q_u8(ShiftRowsIndex);
    // Here the key is added at the end of a round, so key 0 goes in up front and the loop starts
    // at 1. The last round stands apart because it has no MixColumns.
    uint8x16_t s = veorq_u8(vld1q_u8(Block), vld1q_u8(RoundKeys));
    for (int32_t r = 1; r < Rounds; ++r)
        s = veorq_u8(MixColumns(vqtbl1q_u8(Lookup(t, s), Shift)), vld1q_u8(RoundKeys + 16 * r));
    s = veorq_u8(vqtbl1q_u8(Lookup(t, s), Shift), vld1q_u8(RoundKeys + 16 * Rounds));
    vst1q_u8(Block, s);
    return true;
}

bool NeonAesDecrypt(uint8_t* Block, const uint8_t* RoundKeys, int32_t Rounds)
{
    // Equivalent inverse cipher (FIPS 197, 5.3.5) over the prepared decryption schedule.
    const TTable t = LoadTable(Sboxes.Inverse);
    const uint8x16_t Shift = vld1q_u8(InvShiftRowsIndex);
    uint8x16_t s = veorq_u8(vld1q_u8(Block), vld1q_u8(RoundKeys));
    for (int32_t r = 1; r < Rounds; ++r)
        s = veorq_u8(InvMixColumns(vqtbl1q_u8(Lookup(t, s), Shift)), vld1q_u8(RoundKeys + 16 * r));
    s = veorq_u8(vqtbl1q_u8(Lookup(t, s), Shift), vld1q_u8(RoundKeys + 16 * Rounds));
    vst1q_u8(Block, s);
    return true;
}

// ---------------------------------------------------------------- GF(2^128) with PMULL (SP 800-38D)

WIRREL_TARGET_CRYPTO bool Arm64GhashMultiplyPmull(uint8_t* X, const uint8_t* H)
{
    // Reversing the bits of each byte turns the GCM bit order into plain polynomial order, little-endian.
    const uint64x2_t a = vreinterpretq_u64_u8(vrbitq_u8(vld1q_u8(X)));
    const uint64x2_t b = vreinterpretq_u64_u8(vrbitq_u8(vld1q_u8(H)));
    const poly64_t a0 = vgetq_lane_u64(a, 0), a1 = vgetq_lane_u64(a, 1);
    const poly64_t b0 = vgetq_lane_u64(b, 0), b1 = vgetq_lane_u64(b, 1);
    // Four carry-less 64-bit products form the 255-bit result. Both cross products have weight
    // x^64, so they are merged in Mid and then split over L and U.
    const uint64x2_t Lo = vreinterpretq_u64_p128(vmull_p64(a0, b0));
    const uint64x2_t Hi = vreinterpretq_u64_p128(vmull_p64(a1, b1));
    const uint64x2_t Mid =
        veorq_u64(vreinterpretq_u64_p128(vmull_p64(a0, b1)), vreinterpretq_u64_p128(vmull_p64(a1, b0)));
    const uint64x2_t Zero = vdupq_n_u64(0);
    const uint64x2_t L = veorq_u64(Lo, vextq_u64(Zero, Mid, 1)); // Mid << 64
    const uint64x2_t U = veorq_u64(Hi, vextq_u64(Mid, Zero, 1)); // Mid >> 64
    // x^128 = x^7 + x^2 + x + 1: fold the upper half twice with the constant 0x87.
    const poly64_t R = 0x87;
    // The high lane of U has weight x^192, so T lands at x^64. Its low half goes into the high
    // lane of the result; its high half, at most 7 bits, passes x^128 again and is folded once
    // more as F1.
    const uint64x2_t T = vreinterpretq_u64_p128(vmull_p64(vgetq_lane_u64(U, 1), R));
    const uint64x2_t F0 = vreinterpretq_u64_p128(vmull_p64(vgetq_lane_u64(U, 0), R));
    const uint64x2_t F1 = vreinterpretq_u64_p128(vmull_p64(vgetq_lane_u64(T, 1), R));
    uint64x2_t Res = veorq_u64(L, F0);
    Res = veorq_u64(Res, vextq_u64(Zero, T, 1));
    Res = veorq_u64(Res, F1);
    vst1q_u8(X, vrbitq_u8(vreinterpretq_u8_u64(Res)));
    return true;
}

// ---------------------------------------------------------------- SHA-1 and SHA-256 (FIPS 180-4)

WIRREL_TARGET_CRYPTO bool Arm64Sha1Blocks(uint32_t* State, const uint8_t* Data, size_t Count)
{
    uint32x4_t Abcd = vld1q_u32(State);
    uint32_t E0 = State[4];
    for (size_t b = 0; b < Count; ++b, Data += 64) {
        const uint32x4_t AbcdSaved = Abcd;
        const uint32_t ESaved = E0;
        uint32x4_t Msg[4];
        for (int i = 0; i < 4; ++i) Msg[i] = vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(Data + 16 * i)));
        // Each pass does four rounds, so 20 passes make 80, and g / 5 selects one constant per 20
        // rounds.
        for (int g = 0; g < 20; ++g) {
            const uint32x4_t Wk = vaddq_u32(Msg[g % 4], vdupq_n_u32(sha::K1[g / 5]));
            // Taken before the rounds change Abcd: the present a, rotated by 30, is the e of four
            // rounds later.
            const uint32_t E1 = vsha1h_u32(vgetq_lane_u32(Abcd, 0));
            if (g < 5)
                Abcd = vsha1cq_u32(Abcd, E0, Wk);
            else if (g < 10 || g >= 15)
                Abcd = vsha1pq_u32(Abcd, E0, Wk);
            else
                Abcd = vsha1mq_u32(Abcd, E0, Wk);
            E0 = E1;
            // Replaces the words just used with those for four passes later. Pass 15 makes the
            // words of pass 19, the last, so later passes have nothing to prepare.
            if (g < 16)
                Msg[g % 4] =
                    vsha1su1q_u32(vsha1su0q_u32(Msg[g % 4], Msg[(g + 1) % 4], Msg[(g + 2) % 4]), Msg[(g + 3) % 4]);
        }
        Abcd = vaddq_u32(Abcd, AbcdSaved);
        E0 += ESaved;
    }
    vst1q_u32(State, Abcd);
    State[4] = E0;
    return true;
}

using sha::K256;
using sha::K512;

WIRREL_TARGET_CRYPTO bool Arm64Sha256Blocks(uint32_t* State, const uint8_t* Data, size_t Count)
{
    uint32x4_t S0 = vld1q_u32(State), S1 = vld1q_u32(State + 4);
    for (size_t b = 0; b < Count; ++b, Data += 64) {
        const uint32x4_t Save0 = S0, Save1 = S1;
        uint32x4_t Msg[4];
        for (int i = 0; i < 4; ++i) Msg[i] = vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(Data + 16 * i)));
        for (int g = 0; g < 16; ++g) {
            const uint32x4_t Wk = vaddq_u32(Msg[g % 4], vld1q_u32(K256 + 4 * g));
            // The second instruction needs a to d as they were before these four rounds, and the
            // first one overwrites S0.
            const uint32x4_t Prev = S0;
            S0 = vsha256hq_u32(S0, S1, Wk);
            S1 = vsha256h2q_u32(S1, Prev, Wk);
            // Pass 11 makes the words of pass 15, the last one.
            if (g < 12)
                Msg[g % 4] =
                    vsha256su1q_u32(vsha256su0q_u32(Msg[g % 4], Msg[(g + 1) % 4]), Msg[(g + 2) % 4], Msg[(g + 3) % 4]);
        }
        S0 = vaddq_u32(S0, Save0);
        S1 = vaddq_u32(S1, Save1);
    }
    vst1q_u32(State, S0);
    vst1q_u32(State + 4, S1);
    return true;
}

// ---------------------------------------------------------------- SHA-512 with the SHA512 instructions

WIRREL_TARGET_SHA512 bool Arm64Sha512Blocks(uint64_t* State, const uint8_t* Data, size_t Count)
{
    // Two rounds per step; the five state registers rotate roles with period 5, the eight message
    // registers with period 8.
    static const int Roles[5][5] = {
        {0, 1, 2, 3, 4}, {3, 0, 4, 2, 1}, {2, 3, 1, 4, 0}, {4, 2, 0, 1, 3}, {1, 4, 3, 0, 2}};
    uint64x2_t Saved[4];
    for (int i = 0; i < 4; ++i) Saved[i] = vld1q_u64(State + 2 * i);
    for (size_t b = 0; b < Count; ++b, Data += 128) {
        uint64x2_t S[5] = {Saved[0], Saved[1], Saved[2], Saved[3], vdupq_n_u64(0)};
        uint64x2_t M[8];
        for (int i = 0; i < 8; ++i) M[i] = vreinterpretq_u64_u8(vrev64q_u8(vld1q_u8(Data + 16 * i)));
        // 40 steps of two rounds make 80. As 40 is a multiple of 5, the roles are back at the
        // first row when the loop ends, so S[0] to S[3] can be added to Saved in plain order.
        for (int k = 0; k < 40; ++k) {
            const int* r = Roles[k % 5];
            uint64x2_t &i0 = S[r[0]], &i1 = S[r[1]], &i2 = S[r[2]], &i3 = S[r[3]], &i4 = S[r[4]];
            const int m = k % 8;
            uint64x2_t &in0 = M[m], &in1 = M[(m + 1) % 8], &in2 = M[(m + 7) % 8], &in3 = M[(m + 4) % 8],
                       &in4 = M[(m + 5) % 8];
            uint64x2_t t5 = vaddq_u64(vld1q_u64(K512 + 2 * k), in0);
            const uint64x2_t t6 = vextq_u64(i2, i3, 1);
            // Swaps the halves: the first of the two rounds consumes h, which sits in the upper
            // lane, while its message word was loaded into the lower one.
            t5 = vextq_u64(t5, t5, 1);
            const uint64x2_t t7 = vextq_u64(i1, i2, 1);
            i3 = vaddq_u64(i3, t5);
            uint64x2_t t8 = t5;
            // Step k prepares the pair for step k + 8, so the last useful update is at k = 31. The
            // old in0 is already in t5 and may be overwritten.
            if (k < 32) {
                t8 = vextq_u64(in3, in4, 1);
                in0 = vsha512su0q_u64(in0, in1);
            }
            i3 = vsha512hq_u64(i3, t6, t7);
            if (k < 32) in0 = vsha512su1q_u64(in0, in2, t8);
            // Must come before the next line, which overwrites the sums that i3 holds at this
            // point.
            i4 = vaddq_u64(i1, i3);
            i3 = vsha512h2q_u64(i3, i1, i0);
        }
        for (int i = 0; i < 4; ++i) Saved[i] = vaddq_u64(Saved[i], S[i]);
    }
    for (int i = 0; i < 4; ++i) vst1q_u64(State + 2 * i, Saved[i]);
    return true;
}

// ---------------------------------------------------------------- ChaCha20 (RFC 8439) with NEON

namespace {

inline uint32x4_t Rotl(uint32x4_t x, int n)
{
    // The shift intrinsics need constant counts, hence one case each; any count other than 16, 12
    // or 8 rotates by 7.
    switch (n) {
    case 16:
        return vreinterpretq_u32_u16(vrev32q_u16(vreinterpretq_u16_u32(x)));
    case 12:
        return vsriq_n_u32(vshlq_n_u32(x, 12), x, 20);
    case 8:
        return vsriq_n_u32(vshlq_n_u32(x, 8), x, 24);
    default:
        return vsriq_n_u32(vshlq_n_u32(x, 7), x, 25);
    }
}

inline void Quarter(uint32x4_t& a, uint32x4_t& b, uint32x4_t& c, uint32x4_t& d)
{
    a = vaddq_u32(a, b);
    d = Rotl(veorq_u32(d, a), 16);
    c = vaddq_u32(c, d);
    b = Rotl(veorq_u32(b, c), 12);
    a = vaddq_u32(a, b);
    d = Rotl(veorq_u32(d, a), 8);
    c = vaddq_u32(c, d);
    b = Rotl(veorq_u32(b, c), 7);
}

} // namespace

bool NeonChaCha20Block(uint32_t* Block, const uint32_t* State)
{
    // Block must hold a copy of State on entry. Each register is one row of the 4 x 4 state, so
    // one Quarter call runs four quarter rounds side by side.
    uint32x4_t a = vld1q_u32(Block), b = vld1q_u32(Block + 4), c = vld1q_u32(Block + 8), d = vld1q_u32(Block + 12);
    for (int i = 0; i < 10; ++i) {
        Quarter(a, b, c, d);
        // Rotating rows 1, 2 and 3 by one, two and three lanes lines the diagonals up as columns:
        // words 0, 5, 10 and 15 meet in lane 0. The rotations after the second Quarter put the
        // rows back.
        b = vextq_u32(b, b, 1);
        c = vextq_u32(c, c, 2);
        d = vextq_u32(d, d, 3);
        Quarter(a, b, c, d);
        b = vextq_u32(b, b, 3);
        c = vextq_u32(c, c, 2);
        d = vextq_u32(d, d, 1);
    }
    vst1q_u32(Block, vaddq_u32(a, vld1q_u32(State)));
    vst1q_u32(Block + 4, vaddq_u32(b, vld1q_u32(State + 4)));
    vst1q_u32(Block + 8, vaddq_u32(c, vld1q_u32(State + 8)));
    vst1q_u32(Block + 12, vaddq_u32(d, vld1q_u32(State + 12)));
    return true;
}

// XORs keystream into Data in place, in whole groups of four blocks. With BlockCount 6 it handles
// 256 bytes, raises the counter by 4 and leaves the last two blocks to the caller, while the
// result is still true.
bool NeonChaCha20Blocks4(uint8_t* Data, uint32_t* State, size_t BlockCount)
{
    for (size_t g = 0; g < BlockCount / 4; ++g, Data += 256) {
        uint32x4_t In[16], x[16];
        // Each register holds one state word for four blocks, one block per lane; only the counter
        // differs, by 0 to 3.
        for (int i = 0; i < 16; ++i) In[i] = vdupq_n_u32(State[i]);
        const uint32_t Lanes[4] = {0, 1, 2, 3};
        In[12] = vaddq_u32(In[12], vld1q_u32(Lanes));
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
        for (int i = 0; i < 16; ++i) x[i] = vaddq_u32(x[i], In[i]);
        // Transpose 4 x 4 words at a time: lane j of words 4q..4q+3 is block j, bytes 16q..16q+15.
        for (int q = 0; q < 4; ++q) {
            // For q = 0 the low half of t01.val[0] is word 0 and word 1 of block 0, and the low
            // half of t23.val[0] adds words 2 and 3. The high halves give the same words of block
            // 2.
            const uint32x4x2_t t01 = vtrnq_u32(x[4 * q], x[4 * q + 1]);
            const uint32x4x2_t t23 = vtrnq_u32(x[4 * q + 2], x[4 * q + 3]);
            const uint32x4_t Blk[4] = {
                vcombine_u32(vget_low_u32(t01.val[0]), vget_low_u32(t23.val[0])),
                vcombine_u32(vget_low_u32(t01.val[1]), vget_low_u32(t23.val[1])),
                vcombine_u32(vget_high_u32(t01.val[0]), vget_high_u32(t23.val[0])),
                vcombine_u32(vget_high_u32(t01.val[1]), vget_high_u32(t23.val[1])),
            };
            for (int j = 0; j < 4; ++j) {
                uint8_t* p = Data + 64 * j + 16 * q;
                vst1q_u8(p, veorq_u8(vld1q_u8(p), vreinterpretq_u8_u32(Blk[j])));
            }
        }
        // The counter is one 32-bit word and wraps to 0 without a carry into word 13.
        State[12] += 4;
    }
    return true;
}

// ---------------------------------------------------------------- Poly1305 with NEON (RFC 8439, 2.5)

namespace {

inline uint32x2_t Pair(uint32_t a, uint32_t b)
{
    const uint32_t v[2] = {a, b};
    return vld1_u32(v);
}

// Message limbs of two consecutive 16-byte blocks, one per lane, with the 2^128 bit.
inline void LoadPair(const uint8_t* p, uint32x2_t* m)
{
    uint32_t l[2][5];
    for (int k = 0; k < 2; ++k) {
        const uint8_t* b = p + 16 * k;
        const uint32_t w0 = ReadUInt32LE(b), w1 = ReadUInt32LE(b + 4), w2 = ReadUInt32LE(b + 8),
                       w3 = ReadUInt32LE(b + 12);
        // Cuts 128 bits into 26-bit limbs: limb 1 takes the top 6 bits of w0 and the low 20 of w1.
        // Limb 4 starts at bit 104, so 1 << 24 in it is bit 128. That bit is fixed, so only full
        // 16-byte blocks may come here.
        l[k][0] = w0 & 0x3FFFFFF;
        l[k][1] = ((w0 >> 26) | (w1 << 6)) & 0x3FFFFFF;
        l[k][2] = ((w1 >> 20) | (w2 << 12)) & 0x3FFFFFF;
        l[k][3] = ((w2 >> 14) | (w3 << 18)) & 0x3FFFFFF;
        l[k][4] = (w3 >> 8) | (1u << 24);
    }
    for (int i = 0; i < 5; ++i) m[i] = Pair(l[0][i], l[1][i]);
}

// h = h * r mod 2^130 - 5 on both lanes, r and 5 r per lane; the result is carried once.
inline void MulPair(uint32x2_t* h, const uint32x2_t* r, const uint32x2_t* s)
{
    // Products whose limb indexes add up to 5 or more have a weight of at least 2^130, which
    // equals 5 modulo the prime, so they use s, that is 5 r. For example h[1] * r[4] enters d0 as
    // h[1] * s[4]. s[0] is never read.
    uint64x2_t d0 = vmull_u32(h[0], r[0]);
    d0 = vmlal_u32(d0, h[1], s[4]);
    d0 = vmlal_u32(d0, h[2], s[3]);
    d0 = vmlal_u32(d0, h[3], s[2]);
    d0 = vmlal_u32(d0, h[4], s[1]);
    uint64x2_t d1 = vmull_u32(h[0], r[1]);
    d1 = vmlal_u32(d1, h[1], r[0]);
    d1 = vmlal_u32(d1, h[2], s[4]);
    d1 = vmlal_u32(d1, h[3], s[3]);
    d1 = vmlal_u32(d1, h[4], s[2]);
    uint64x2_t d2 = vmull_u32(h[0], r[2]);
    d2 = vmlal_u32(d2, h[1], r[1]);
    d2 = vmlal_u32(d2, h[2], r[0]);
    d2 = vmlal_u32(d2, h[3], s[4]);
    d2 = vmlal_u32(d2, h[4], s[3]);
    uint64x2_t d3 = vmull_u32(h[0], r[3]);
    d3 = vmlal_u32(d3, h[1], r[2]);
    d3 = vmlal_u32(d3, h[2], r[1]);
    d3 = vmlal_u32(d3, h[3], r[0]);
    d3 = vmlal_u32(d3, h[4], s[4]);
    uint64x2_t d4 = vmull_u32(h[0], r[4]);
    d4 = vmlal_u32(d4, h[1], r[3]);
    d4 = vmlal_u32(d4, h[2], r[2]);
    d4 = vmlal_u32(d4, h[3], r[1]);
    d4 = vmlal_u32(d4, h[4], r[0]);
    const uint64x2_t Mask = vdupq_n_u64(0x3FFFFFF);
    d1 = vaddq_u64(d1, vshrq_n_u64(d0, 26));
    d0 = vandq_u64(d0, Mask);
    d2 = vaddq_u64(d2, vshrq_n_u64(d1, 26));
    d1 = vandq_u64(d1, Mask);
    d3 = vaddq_u64(d3, vshrq_n_u64(d2, 26));
    d2 = vandq_u64(d2, Mask);
    d4 = vaddq_u64(d4, vshrq_n_u64(d3, 26));
    d3 = vandq_u64(d3, Mask);
    const uint64x2_t c = vshrq_n_u64(d4, 26);
    d4 = vandq_u64(d4, Mask);
    // The carry out of limb 4 returns to limb 0 times 5, formed as c + 4c. Limb 1 may end slightly
    // above 26 bits, which the 32-bit lanes have room for.
    d0 = vaddq_u64(d0, vaddq_u64(c, vshlq_n_u64(c, 2)));
    d1 = vaddq_u64(d1, vshrq_n_u64(d0, 26));
    d0 = vandq_u64(d0, Mask);
    h[0] = vmovn_u64(d0);
    h[1] = vmovn_u64(d1);
    h[2] = vmovn_u64(d2);
    h[3] = vmovn_u64(d3);
    h[4] = vmovn_u64(d4);
}

} // namespace

size_t NeonPoly1305Blocks(uint32_t* VS, const uint32_t* Table, const uint8_t* Data, size_t Length)
{
    // Only whole 64-byte groups are hashed, and the result is the number of bytes consumed: Length
    // 200 gives 192 and leaves 8 to the caller. Below 64 bytes VS stays unchanged.
    const size_t Done = Length / 64 * 64;
    if (Done == 0) return 0;
    auto Column = [&](int Col, uint32_t* Limbs, uint32_t* Fives) {
        // The table has eight columns. Rows 0 to 4 are the limbs of a power of r, rows 5 to 8 five
        // times limbs 1 to 4.
        for (int i = 0; i < 5; ++i) Limbs[i] = Table[i * 8 + Col];
        Fives[0] = 0;
        for (int i = 1; i < 5; ++i) Fives[i] = Table[(4 + i) * 8 + Col];
    };
    // Accumulators (A0, A1) and (A2, A3); lane j of the pair takes blocks 4k + j.
    uint32x2_t A01[5], A23[5], m[5], r[5], s[5], rf01[5], sf01[5], rf23[5], sf23[5];
    LoadPair(Data, A01);
    LoadPair(Data + 32, A23);
    // The hash so far, in VS[9] to VS[13], is added to the first block only.
    A01[0] = vadd_u32(A01[0], Pair(VS[9], 0));
    for (int i = 1; i < 5; ++i) A01[i] = vadd_u32(A01[i], Pair(VS[9 + i], 0));
    uint32_t c0[5], f0[5], c1[5], f1[5], c3[5], f3[5], c5[5], f5[5], c7[5], f7[5];
    // Column 0 must hold r^4, because each lane moves on by four blocks per pass. Columns 1, 3, 5
    // and 7 must hold r^4, r^3, r^2 and r for the last step.
    Column(0, c0, f0);
    Column(1, c1, f1);
    Column(3, c3, f3);
    Column(5, c5, f5);
    Column(7, c7, f7);
    for (int i = 0; i < 5; ++i) {
        r[i] = vdup_n_u32(c0[i]);
        s[i] = vdup_n_u32(f0[i]);
        rf01[i] = Pair(c1[i], c3[i]);
        sf01[i] = Pair(f1[i], f3[i]);
        rf23[i] = Pair(c5[i], c7[i]);
        sf23[i] = Pair(f5[i], f7[i]);
    }
    // With 128 bytes this runs once: block 0 gets r^4 here and r^4 again at the end, r^8 in total,
    // while block 7 gets only r.
    for (size_t Pos = 64; Pos < Done; Pos += 64) {
        MulPair(A01, r, s);
        MulPair(A23, r, s);
        LoadPair(Data + Pos, m);
        for (int i = 0; i < 5; ++i) A01[i] = vadd_u32(A01[i], m[i]);
        LoadPair(Data + Pos + 32, m);
        for (int i = 0; i < 5; ++i) A23[i] = vadd_u32(A23[i], m[i]);
    }
    // Last step: A0 r^4 + A1 r^3 + A2 r^2 + A3 r, summed over the lanes and carried into H.
    MulPair(A01, rf01, sf01);
    MulPair(A23, rf23, sf23);
    uint64_t Sum[5];
    for (int i = 0; i < 5; ++i)
        Sum[i] = uint64_t(vget_lane_u32(A01[i], 0)) + vget_lane_u32(A01[i], 1) + vget_lane_u32(A23[i], 0) +
                 vget_lane_u32(A23[i], 1);
    // The second pass takes up the carry that the first one brought back into limb 0. The limbs
    // stay partly reduced, with no final subtraction of 2^130 - 5 here.
    for (int k = 0; k < 2; ++k) {
        for (int i = 0; i < 4; ++i) {
            Sum[i + 1] += Sum[i] >> 26;
            Sum[i] &= 0x3FFFFFF;
        }
        Sum[0] += (Sum[4] >> 26) * 5;
        Sum[4] &= 0x3FFFFFF;
    }
    for (int i = 0; i < 5; ++i) VS[9 + i] = static_cast<uint32_t>(Sum[i]);
    SecureWipe(Sum, sizeof(Sum));
    return Done;
}

} // namespace wirrel

#endif
