#include "Wirrel.Crypto.Portable.h"

#include <cstring>

#include "Wirrel.Crypto.Functions.h"

namespace wirrel {

// ======================================================================== bit-sliced AES (FIPS 197)
// Four blocks are held as eight 64-bit planes: plane i has bit i of every state byte, the byte of
// row r, column c of block b at bit 16 r + 4 c + b. A row turn of MixColumns is then a rotation by
// 16 and ShiftRows a rotation inside each 16-bit row; the S-box is a fixed circuit of logic gates.

namespace {

#define WIRREL_INLINE __attribute__((always_inline)) inline

// Planes of eight blocks: two four-block planes side by side (SSE2 on x86-64, NEON on ARM64).
using TPlanePair = uint64_t __attribute__((vector_size(16)));

template <class W> WIRREL_INLINE W Rotr(W x, int n)
{
    return (x >> n) | (x << (64 - n));
}

// Swaps the bits of a at the positions (m << n) with the bits of b at the positions m.
inline void DeltaSwap(uint64_t& a, uint64_t& b, uint64_t m, int n)
{
    const uint64_t t = ((a >> n) ^ b) & m;
    b ^= t;
    a ^= t << n;
}

// Word i, bit 8 k + p  <->  word p, bit 8 k + i: an 8 x 8 transposition inside each byte column.
// It is its own inverse.
void Transpose(uint64_t* w)
{
    for (int i = 0; i < 8; i += 2) DeltaSwap(w[i], w[i + 1], 0x5555555555555555ULL, 1);
    for (int i : {0, 1, 4, 5}) DeltaSwap(w[i], w[i + 2], 0x3333333333333333ULL, 2);
    for (int i = 0; i < 4; ++i) DeltaSwap(w[i], w[i + 4], 0x0F0F0F0F0F0F0F0FULL, 4);
}

// The bytes of a at the even byte positions, those of b at the odd ones.
inline uint64_t Interleave(uint32_t a, uint32_t b)
{
    uint64_t x = a, y = b;
    x = (x | (x << 16)) & 0x0000FFFF0000FFFFULL;
    x = (x | (x << 8)) & 0x00FF00FF00FF00FFULL;
    y = (y | (y << 16)) & 0x0000FFFF0000FFFFULL;
    y = (y | (y << 8)) & 0x00FF00FF00FF00FFULL;
    return x | (y << 8);
}

inline uint32_t EvenBytes(uint64_t w)
{
    uint64_t x = w & 0x00FF00FF00FF00FFULL;
    x = (x | (x >> 8)) & 0x0000FFFF0000FFFFULL;
    return static_cast<uint32_t>(x | (x >> 16));
}

inline uint32_t Column(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Word 4 h + b holds columns h and h + 2 of block b; after the transposition word i is plane i.
void Load(uint64_t* q, const uint8_t* Blocks, size_t Count)
{
    for (size_t b = 0; b < 4; ++b) {
        const uint8_t* s = Blocks + 16 * (b < Count ? b : 0);
        q[b] = Interleave(Column(s), Column(s + 8));
        q[4 + b] = Interleave(Column(s + 4), Column(s + 12));
    }
    Transpose(q);
}

void Store(uint64_t* q, uint8_t* Blocks, size_t Count)
{
    Transpose(q);
    for (size_t b = 0; b < Count; ++b) {
        uint8_t* s = Blocks + 16 * b;
        const uint32_t c0 = EvenBytes(q[b]), c2 = EvenBytes(q[b] >> 8), c1 = EvenBytes(q[4 + b]),
                       c3 = EvenBytes(q[4 + b] >> 8);
        std::memcpy(s, &c0, 4);
        std::memcpy(s + 4, &c1, 4);
        std::memcpy(s + 8, &c2, 4);
        std::memcpy(s + 12, &c3, 4);
    }
}

// The S-box circuit of Boyar and Peralta (113 gates); x0 is the most significant bit.
template <class W> WIRREL_INLINE void SubBytes(W* q)
{
    const W x0 = q[7], x1 = q[6], x2 = q[5], x3 = q[4], x4 = q[3], x5 = q[2], x6 = q[1], x7 = q[0];

    const W y14 = x3 ^ x5, y13 = x0 ^ x6, y9 = x0 ^ x3, y8 = x0 ^ x5;
    const W t0 = x1 ^ x2;
    const W y1 = t0 ^ x7, y4 = y1 ^ x3, y12 = y13 ^ y14, y2 = y1 ^ x0, y5 = y1 ^ x6, y3 = y5 ^ y8;
    const W t1 = x4 ^ y12;
    const W y15 = t1 ^ x5, y20 = t1 ^ x1, y6 = y15 ^ x7, y10 = y15 ^ t0, y11 = y20 ^ y9, y7 = x7 ^ y11;
    const W y17 = y10 ^ y11, y19 = y10 ^ y8, y16 = t0 ^ y11, y21 = y13 ^ y16, y18 = x0 ^ y16;

    const W t2 = y12 & y15, t3 = y3 & y6, t4 = t3 ^ t2, t5 = y4 & x7, t6 = t5 ^ t2;
    const W t7 = y13 & y16, t8 = y5 & y1, t9 = t8 ^ t7, t10 = y2 & y7, t11 = t10 ^ t7;
    const W t12 = y9 & y11, t13 = y14 & y17, t14 = t13 ^ t12, t15 = y8 & y10, t16 = t15 ^ t12;
    const W t17 = t4 ^ t14, t18 = t6 ^ t16, t19 = t9 ^ t14, t20 = t11 ^ t16;
    const W t21 = t17 ^ y20, t22 = t18 ^ y19, t23 = t19 ^ y21, t24 = t20 ^ y18;

    const W t25 = t21 ^ t22, t26 = t21 & t23, t27 = t24 ^ t26, t28 = t25 & t27, t29 = t28 ^ t22;
    const W t30 = t23 ^ t24, t31 = t22 ^ t26, t32 = t31 & t30, t33 = t32 ^ t24, t34 = t23 ^ t33;
    const W t35 = t27 ^ t33, t36 = t24 & t35, t37 = t36 ^ t34, t38 = t27 ^ t36, t39 = t29 & t38;
    const W t40 = t25 ^ t39;

    const W t41 = t40 ^ t37, t42 = t29 ^ t33, t43 = t29 ^ t40, t44 = t33 ^ t37, t45 = t42 ^ t41;
    const W z0 = t44 & y15, z1 = t37 & y6, z2 = t33 & x7, z3 = t43 & y16, z4 = t40 & y1, z5 = t29 & y7;
    const W z6 = t42 & y11, z7 = t45 & y17, z8 = t41 & y10, z9 = t44 & y12, z10 = t37 & y3;
    const W z11 = t33 & y4, z12 = t43 & y13, z13 = t40 & y5, z14 = t29 & y2, z15 = t42 & y9;
    const W z16 = t45 & y14, z17 = t41 & y8;

    const W t46 = z15 ^ z16, t47 = z10 ^ z11, t48 = z5 ^ z13, t49 = z9 ^ z10, t50 = z2 ^ z12;
    const W t51 = z2 ^ z5, t52 = z7 ^ z8, t53 = z0 ^ z3, t54 = z6 ^ z7, t55 = z16 ^ z17;
    const W t56 = z12 ^ t48, t57 = t50 ^ t53, t58 = z4 ^ t46, t59 = z3 ^ t54, t60 = t46 ^ t57;
    const W t61 = z14 ^ t57, t62 = t52 ^ t58, t63 = t49 ^ t58, t64 = z4 ^ t59, t65 = t61 ^ t62;
    const W t66 = z1 ^ t63;
    const W s0 = t59 ^ t63, s6 = t56 ^ ~t62, s7 = t48 ^ ~t60, t67 = t64 ^ t65;
    const W s3 = t53 ^ t66, s4 = t51 ^ t66, s5 = t47 ^ t65, s1 = t64 ^ ~s3, s2 = t55 ^ ~t67;

    q[7] = s0;
    q[6] = s1;
    q[5] = s2;
    q[4] = s3;
    q[3] = s4;
    q[2] = s5;
    q[1] = s6;
    q[0] = s7;
}

// B(x) = (x <<< 1) ^ (x <<< 3) ^ (x <<< 6) ^ 0x05, the inverse of the S-box's affine map; the
// inverse S-box is B(S(B(x))), since S = A o inverse and B = A^-1.
template <class W> WIRREL_INLINE void InverseAffine(W* q)
{
    W r[8];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) r[i] = q[(i + 7) & 7] ^ q[(i + 5) & 7] ^ q[(i + 2) & 7];
    r[0] = ~r[0];
    r[2] = ~r[2];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) q[i] = r[i];
}

template <class W> WIRREL_INLINE void InvSubBytes(W* q)
{
    InverseAffine(q);
    SubBytes(q);
    InverseAffine(q);
}

// New column c of row r is old column c + r (c - r for the inverse): a rotation inside each row.
template <class W> WIRREL_INLINE W ShiftRowsPlane(W x)
{
    return (x & 0x000000000000FFFFULL) | ((x & 0x00000000FFF00000ULL) >> 4) | ((x & 0x00000000000F0000ULL) << 12) |
           ((x & 0x0000FF0000000000ULL) >> 8) | ((x & 0x000000FF00000000ULL) << 8) |
           ((x & 0xF000000000000000ULL) >> 12) | ((x & 0x0FFF000000000000ULL) << 4);
}

template <class W> WIRREL_INLINE W InvShiftRowsPlane(W x)
{
    return (x & 0x000000000000FFFFULL) | ((x & 0x000000000FFF0000ULL) << 4) | ((x & 0x00000000F0000000ULL) >> 12) |
           ((x & 0x0000FF0000000000ULL) >> 8) | ((x & 0x000000FF00000000ULL) << 8) |
           ((x & 0x000F000000000000ULL) << 12) | ((x & 0xFFF0000000000000ULL) >> 4);
}

// Doubling in GF(2^8) on the planes: a shift by one plane, reduced by 0x1B.
template <class W> WIRREL_INLINE void XTime(const W* u, W* r)
{
    r[0] = u[7];
    r[1] = u[0] ^ u[7];
    r[2] = u[1];
    r[3] = u[2] ^ u[7];
    r[4] = u[3] ^ u[7];
    r[5] = u[4];
    r[6] = u[5];
    r[7] = u[6];
}

// out_r = 2 (a_r ^ a_r+1) ^ a_r+1 ^ (a_r+2 ^ a_r+3).
template <class W> WIRREL_INLINE void MixColumns(W* q)
{
    W t[8], u[8], d[8];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        t[i] = Rotr<W>(q[i], 16);
        u[i] = q[i] ^ t[i];
    }
    XTime(u, d);
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) q[i] = d[i] ^ t[i] ^ Rotr<W>(u[i], 32);
}

// a_r ^= 4 (a_r ^ a_r+2), then MixColumns.
template <class W> WIRREL_INLINE void InvMixColumns(W* q)
{
    W v[8], d[8], e[8];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) v[i] = q[i] ^ Rotr<W>(q[i], 32);
    XTime(v, d);
    XTime(d, e);
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) q[i] ^= e[i];
    MixColumns(q);
}

template <class W> WIRREL_INLINE void AddRoundKey(W* q, const uint64_t* k)
{
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) q[i] ^= k[i];
}

template <class W> void EncryptPlanes(W* q, const uint64_t* k, int32_t Rounds)
{
    AddRoundKey(q, k);
    for (int32_t r = 1; r < Rounds; ++r) {
        SubBytes(q);
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) q[i] = ShiftRowsPlane(q[i]);
        MixColumns(q);
        AddRoundKey(q, k + 8 * r);
    }
    SubBytes(q);
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) q[i] = ShiftRowsPlane(q[i]);
    AddRoundKey(q, k + 8 * Rounds);
}

template <class W> void DecryptPlanes(W* q, const uint64_t* k, int32_t Rounds)
{
    AddRoundKey(q, k + 8 * Rounds);
    for (int32_t r = Rounds - 1; r >= 1; --r) {
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) q[i] = InvShiftRowsPlane(q[i]);
        InvSubBytes(q);
        AddRoundKey(q, k + 8 * r);
        InvMixColumns(q);
    }
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) q[i] = InvShiftRowsPlane(q[i]);
    InvSubBytes(q);
    AddRoundKey(q, k);
}

} // namespace

void AesSliceKeys(uint64_t* Sliced, const uint8_t* RoundKeys, int32_t Rounds)
{
    for (int32_t r = 0; r <= Rounds; ++r) {
        uint8_t Four[64];
        for (int b = 0; b < 4; ++b) std::memcpy(Four + 16 * b, RoundKeys + 16 * r, 16);
        Load(Sliced + 8 * r, Four, 4);
        SecureWipe(Four, sizeof(Four));
    }
}

void AesSlicedEncrypt(uint8_t* Blocks, size_t Count, const uint64_t* Sliced, int32_t Rounds)
{
    uint64_t q[8];
    Load(q, Blocks, Count);
    EncryptPlanes(q, Sliced, Rounds);
    Store(q, Blocks, Count);
    SecureWipe(q, sizeof(q));
}

void AesSlicedDecrypt(uint8_t* Blocks, size_t Count, const uint64_t* Sliced, int32_t Rounds)
{
    uint64_t q[8];
    Load(q, Blocks, Count);
    DecryptPlanes(q, Sliced, Rounds);
    Store(q, Blocks, Count);
    SecureWipe(q, sizeof(q));
}

void AesSlicedCtr32(uint8_t* Data, size_t Blocks, const uint8_t* Counter, const uint64_t* Sliced, int32_t Rounds)
{
    uint8_t Stream[128];
    uint64_t q[8], q2[8];
    uint32_t c = ReadUInt32BE(Counter + 12);
    while (Blocks >= 8) {
        for (size_t b = 0; b < 8; ++b) {
            std::memcpy(Stream + 16 * b, Counter, 12);
            WriteUInt32BE(c++, Stream, 16 * b + 12);
        }
        Load(q, Stream, 4);
        Load(q2, Stream + 64, 4);
        TPlanePair p[8];
        for (int i = 0; i < 8; ++i) p[i] = TPlanePair{q[i], q2[i]};
        EncryptPlanes(p, Sliced, Rounds);
        for (int i = 0; i < 8; ++i) {
            q[i] = p[i][0];
            q2[i] = p[i][1];
        }
        SecureWipe(p, sizeof(p));
        Store(q, Stream, 4);
        Store(q2, Stream + 64, 4);
        XorIntoWords(Data, 0, Stream, 128);
        Data += 128;
        Blocks -= 8;
    }
    while (Blocks > 0) {
        const size_t n = Blocks < 4 ? Blocks : 4;
        for (size_t b = 0; b < n; ++b) {
            std::memcpy(Stream + 16 * b, Counter, 12);
            WriteUInt32BE(c++, Stream, 16 * b + 12);
        }
        Load(q, Stream, n);
        EncryptPlanes(q, Sliced, Rounds);
        Store(q, Stream, n);
        XorIntoWords(Data, 0, Stream, 16 * n);
        Data += 16 * n;
        Blocks -= n;
    }
    SecureWipe(Stream, sizeof(Stream));
    SecureWipe(q, sizeof(q));
    SecureWipe(q2, sizeof(q2));
}

// ======================================================================== GCM multiplication
// An integer product of operands whose bits are spread four apart collects at most 15 partial
// products in each bit position below 60 (16 above, whose carry leaves the word), so no carry
// reaches the next position of the same residue class: masking the class keeps the carry-less
// sum's low 64 bits. The high 64 bits are the low ones of the bit-reversed operands' product.

namespace {

constexpr uint64_t M0 = 0x1111111111111111ULL, M1 = 0x2222222222222222ULL, M2 = 0x4444444444444444ULL,
                   M3 = 0x8888888888888888ULL;

// An operand split by residue class, as the multiplication wants it.
struct TSpread {
    uint64_t p0, p1, p2, p3;
};

WIRREL_INLINE TSpread Spread(uint64_t y)
{
    return {y & M0, y & M1, y & M2, y & M3};
}

// Low 64 bits of the carry-less product of x and the spread y.
WIRREL_INLINE uint64_t MulLow(uint64_t x, const TSpread& y)
{
    const uint64_t x0 = x & M0, x1 = x & M1, x2 = x & M2, x3 = x & M3;
    const uint64_t z0 = (x0 * y.p0) ^ (x1 * y.p3) ^ (x2 * y.p2) ^ (x3 * y.p1);
    const uint64_t z1 = (x0 * y.p1) ^ (x1 * y.p0) ^ (x2 * y.p3) ^ (x3 * y.p2);
    const uint64_t z2 = (x0 * y.p2) ^ (x1 * y.p1) ^ (x2 * y.p0) ^ (x3 * y.p3);
    const uint64_t z3 = (x0 * y.p3) ^ (x1 * y.p2) ^ (x2 * y.p1) ^ (x3 * y.p0);
    return (z0 & M0) | (z1 & M1) | (z2 & M2) | (z3 & M3);
}

WIRREL_INLINE uint64_t Reverse64(uint64_t x)
{
    x = ByteSwap64(x);
    x = ((x >> 4) & 0x0F0F0F0F0F0F0F0FULL) | ((x & 0x0F0F0F0F0F0F0F0FULL) << 4);
    x = ((x >> 2) & 0x3333333333333333ULL) | ((x & 0x3333333333333333ULL) << 2);
    return ((x >> 1) & 0x5555555555555555ULL) | ((x & 0x5555555555555555ULL) << 1);
}

// The key side of a 64 x 64 product: the operand and its reversal, spread.
struct TKeyWord {
    TSpread Plain, Reversed;
};

WIRREL_INLINE TKeyWord MakeKeyWord(uint64_t y)
{
    return {Spread(y), Spread(Reverse64(y))};
}

// 128-bit carry-less product: the reversed product holds bits 126..63 in reverse order.
WIRREL_INLINE void MulWide(uint64_t x, const TKeyWord& y, uint64_t& High, uint64_t& Low)
{
    Low = MulLow(x, y.Plain);
    High = Reverse64(MulLow(Reverse64(x), y.Reversed)) >> 1;
}

// The 16-byte string as a 128-bit big-endian integer: bit 127 is the coefficient of x^0.
struct TGf128 {
    uint64_t Hi, Lo;
};

inline TGf128 LoadGf(const uint8_t* p)
{
    return {ReadUInt64BE(p), ReadUInt64BE(p + 8)};
}

// H prepared for Karatsuba: its high and low words and their sum.
struct TGhashKey {
    TKeyWord Hi, Lo, Sum;
};
static_assert(sizeof(TGhashKey) <= 512, "fits the GHASH table");

// Karatsuba over the halves, then the shift by one that the reflected order needs and the
// reduction modulo x^128 + x^7 + x^2 + x + 1 (lower half L folds in as L + L x + L x^2 + L x^7).
WIRREL_INLINE TGf128 GfMultiply(const TGf128& a, const TGhashKey& k)
{
    uint64_t h1, h0, l1, l0, m1, m0;
    MulWide(a.Hi, k.Hi, h1, h0);
    MulWide(a.Lo, k.Lo, l1, l0);
    MulWide(a.Hi ^ a.Lo, k.Sum, m1, m0);
    m1 ^= h1 ^ l1;
    m0 ^= h0 ^ l0;
    uint64_t z3 = h1, z2 = h0 ^ m1, z1 = l1 ^ m0, z0 = l0;
    z3 = (z3 << 1) | (z2 >> 63);
    z2 = (z2 << 1) | (z1 >> 63);
    z1 = (z1 << 1) | (z0 >> 63);
    z0 <<= 1;
    z1 ^= (z0 << 63) ^ (z0 << 62) ^ (z0 << 57);
    const uint64_t r1 = z1 ^ (z1 >> 1) ^ (z1 >> 2) ^ (z1 >> 7);
    const uint64_t r0 = z0 ^ (z0 >> 1) ^ (z0 >> 2) ^ (z0 >> 7) ^ (z1 << 63) ^ (z1 << 62) ^ (z1 << 57);
    return {z3 ^ r1, z2 ^ r0};
}

TGhashKey MakeKey(const uint8_t* H)
{
    const TGf128 h = LoadGf(H);
    return {MakeKeyWord(h.Hi), MakeKeyWord(h.Lo), MakeKeyWord(h.Hi ^ h.Lo)};
}

} // namespace

void CarrylessMultiply64(uint64_t A, uint64_t B, uint64_t& High, uint64_t& Low)
{
    MulWide(A, MakeKeyWord(B), High, Low);
}

void GhashMultiplyPortable(uint8_t* X, const uint8_t* H)
{
    TGhashKey k = MakeKey(H);
    const TGf128 r = GfMultiply(LoadGf(X), k);
    WriteUInt64BE(r.Hi, X, 0);
    WriteUInt64BE(r.Lo, X, 8);
    SecureWipe(&k, sizeof(k));
}

void GhashInitPortable(uint8_t* Table, const uint8_t* H)
{
    TGhashKey k = MakeKey(H);
    std::memcpy(Table, &k, sizeof(k));
    SecureWipe(&k, sizeof(k));
}

void GhashBlocksPortable(uint8_t* X, const uint8_t* Table, const uint8_t* Data, size_t Blocks)
{
    TGhashKey k;
    std::memcpy(&k, Table, sizeof(k));
    TGf128 x = LoadGf(X);
    for (size_t i = 0; i < Blocks; ++i, Data += 16) {
        const TGf128 d = LoadGf(Data);
        x = GfMultiply({x.Hi ^ d.Hi, x.Lo ^ d.Lo}, k);
    }
    WriteUInt64BE(x.Hi, X, 0);
    WriteUInt64BE(x.Lo, X, 8);
    SecureWipe(&x, sizeof(x));
    SecureWipe(&k, sizeof(k));
}

} // namespace wirrel
