#include "Wirrel.Crypto.Cpu.h"

#include <cstring>

#include "Wirrel.Crypto.Functions.h"

namespace wirrel {

namespace {

TCpuFeatures GFeatures;

struct TCpuProbe {
    TCpuProbe() { ProbeCpuFeatures(); }
};
const TCpuProbe GProbe;

} // namespace

TCpuFeatures CpuFeatures()
{
    return GFeatures;
}

void ProbeCpuFeatures()
{
    GFeatures = TCpuFeatures();
    GFeatures = QueryCpuFeatures();
}

// NIST SP 800-38D: multiplication in GF(2^128) as 128 x 128 carry-less product and reduction by the
// bit-reflected GCM polynomial; each bit of X selects by mask, never by branch.
bool GhashMultiplyBitSerial(uint8_t* X, const uint8_t* H)
{
    const uint64_t xh = ReadUInt64BE(X), xl = ReadUInt64BE(X + 8);
    const uint64_t hh = ReadUInt64BE(H), hl = ReadUInt64BE(H + 8);
    // Carry-less 256-bit product in the GCM bit order: bit 0 of the string is the x^0 coefficient
    // and is the most significant bit, so the product of two reflected values is shifted by one.
    uint64_t p0 = 0, p1 = 0, p2 = 0, p3 = 0; // p0 most significant
    for (int i = 0; i < 128; ++i) {
        const uint64_t bit = i < 64 ? (xh >> (63 - i)) & 1 : (xl >> (127 - i)) & 1;
        const uint64_t m = 0 - bit;
        // add H shifted right by i (in big-endian bit numbering) into the 256-bit product
        uint64_t s0, s1, s2;
        if (i == 0) {
            s0 = hh;
            s1 = hl;
            s2 = 0;
        } else if (i < 64) {
            s0 = hh >> i;
            s1 = (hh << (64 - i)) | (hl >> i);
            s2 = hl << (64 - i);
        } else if (i == 64) {
            s0 = 0;
            s1 = hh;
            s2 = hl;
        } else {
            const int k = i - 64;
            s0 = 0;
            s1 = hh >> k;
            s2 = (hh << (64 - k)) | (hl >> k);
        }
        // s3 would hold bits shifted past 192; they only arise for i > 64
        const uint64_t s3 = i > 64 ? hl << (128 - i) : 0;
        p0 ^= s0 & m;
        p1 ^= s1 & m;
        p2 ^= s2 & m;
        p3 ^= s3 & m;
    }
    // The product occupies bit positions 0..254; reduce the upper 127 (positions 128..254) with
    // x^128 = x^7 + x^2 + x + 1, which in reflected order is the shifts 1, 2, 7 (and their 63, 62, 57).
    // Positions 128..255 are words p2, p3.
    uint64_t r0 = p0, r1 = p1;
    uint64_t t2 = p2, t3 = p3;
    // Fold the high half twice: first fold t = (t2,t3) gives contributions to (r0,r1) and to (t2',t3').
    for (int pass = 0; pass < 2; ++pass) {
        // multiply t (positions 128.., reflected) by x^128 mod P: t * (1 + x + x^2 + x^7)
        // shifting right by n in this bit order moves towards higher powers
        uint64_t a0 = t2, a1 = t3, a2 = 0;
        uint64_t b0 = 0, b1 = 0, b2 = 0;
        const int Shifts[4] = {0, 1, 2, 7};
        for (int s : Shifts) {
            if (s == 0) {
                b0 ^= a0;
                b1 ^= a1;
            } else {
                b0 ^= a0 >> s;
                b1 ^= (a0 << (64 - s)) | (a1 >> s);
                b2 ^= a1 << (64 - s);
            }
        }
        (void)a2;
        r0 ^= b0;
        r1 ^= b1;
        t2 = b2;
        t3 = 0;
    }
    WriteUInt64BE(r0, X, 0);
    WriteUInt64BE(r1, X, 8);
    return true;
}

} // namespace wirrel

// ---- Poly1305 in radix 2^26 over several blocks at once (RFC 8439, 2.5) ----

namespace wirrel {

namespace {

using TLimbs = uint64_t[5];

void Carry26(uint64_t* d)
{
    uint64_t c;
    c = d[0] >> 26;
    d[0] &= 0x3FFFFFF;
    d[1] += c;
    c = d[1] >> 26;
    d[1] &= 0x3FFFFFF;
    d[2] += c;
    c = d[2] >> 26;
    d[2] &= 0x3FFFFFF;
    d[3] += c;
    c = d[3] >> 26;
    d[3] &= 0x3FFFFFF;
    d[4] += c;
    c = d[4] >> 26;
    d[4] &= 0x3FFFFFF;
    d[0] += c * 5;
    c = d[0] >> 26;
    d[0] &= 0x3FFFFFF;
    d[1] += c;
}

// r = a * b mod 2^130 - 5, b given with its 5x multiples (b5[i] = 5 b[i], i = 1..4).
void MulMod(uint64_t* r, const uint64_t* a, const uint64_t* b, const uint64_t* b5)
{
    uint64_t d[5];
    d[0] = a[0] * b[0] + a[1] * b5[4] + a[2] * b5[3] + a[3] * b5[2] + a[4] * b5[1];
    d[1] = a[0] * b[1] + a[1] * b[0] + a[2] * b5[4] + a[3] * b5[3] + a[4] * b5[2];
    d[2] = a[0] * b[2] + a[1] * b[1] + a[2] * b[0] + a[3] * b5[4] + a[4] * b5[3];
    d[3] = a[0] * b[3] + a[1] * b[2] + a[2] * b[1] + a[3] * b[0] + a[4] * b5[4];
    d[4] = a[0] * b[4] + a[1] * b[3] + a[2] * b[2] + a[3] * b[1] + a[4] * b[0];
    Carry26(d);
    for (int i = 0; i < 5; ++i) r[i] = d[i];
}

void Times5(uint64_t* b5, const uint64_t* b)
{
    b5[0] = 0;
    for (int i = 1; i < 5; ++i) b5[i] = b[i] * 5;
}

void LoadBlock(uint64_t* m, const uint8_t* p)
{
    const uint32_t w0 = ReadUInt32LE(p), w1 = ReadUInt32LE(p + 4), w2 = ReadUInt32LE(p + 8), w3 = ReadUInt32LE(p + 12);
    m[0] = w0 & 0x3FFFFFF;
    m[1] = ((w0 >> 26) | (uint64_t(w1) << 6)) & 0x3FFFFFF;
    m[2] = ((w1 >> 20) | (uint64_t(w2) << 12)) & 0x3FFFFFF;
    m[3] = ((w2 >> 14) | (uint64_t(w3) << 18)) & 0x3FFFFFF;
    m[4] = (w3 >> 8) | (1u << 24);
}

void Column(const uint32_t* Table, size_t Columns, size_t Col, uint64_t* b, uint64_t* b5)
{
    for (int i = 0; i < 5; ++i) b[i] = Table[i * Columns + Col];
    b5[0] = 0;
    for (int i = 1; i < 5; ++i) b5[i] = Table[(4 + i) * Columns + Col];
}

} // namespace

void Poly1305PrepareTable(uint32_t* VS, uint32_t* Table, uint8_t Level)
{
    for (int i = 1; i <= 4; ++i) VS[4 + i] = VS[i] * 5;
    uint64_t r1[5], r2[5], r3[5], r4[5], t5[5];
    for (int i = 0; i < 5; ++i) r1[i] = VS[i];
    Times5(t5, r1);
    MulMod(r2, r1, r1, t5);
    MulMod(r3, r2, r1, t5);
    Times5(t5, r2);
    MulMod(r4, r2, r2, t5);
    SecureWipe(Table, Poly1305TableWords * sizeof(uint32_t));
    const uint64_t* Cols8[8] = {r4, r4, r4, r3, r4, r2, r4, r1};
    const uint64_t* Cols4[4] = {r2, r2, r2, r1};
    const size_t Columns = Level >= 2 ? 8 : 4;
    const uint64_t* const* Cols = Level >= 2 ? Cols8 : Cols4;
    for (size_t c = 0; c < Columns; ++c) {
        for (int i = 0; i < 5; ++i) Table[i * Columns + c] = static_cast<uint32_t>(Cols[c][i]);
        for (int i = 1; i < 5; ++i) Table[(4 + i) * Columns + c] = static_cast<uint32_t>(Cols[c][i] * 5);
    }
    SecureWipe(r2, sizeof(r2));
    SecureWipe(r3, sizeof(r3));
    SecureWipe(r4, sizeof(r4));
    SecureWipe(r1, sizeof(r1));
}

size_t Poly1305Blocks(uint32_t* VS, const uint32_t* Table, const uint8_t* Data, size_t Length, uint8_t Level)
{
    if (Level < 1 || Level > 4) return 0;
#if defined(WIRREL_CRYPTO_ARM64)
    if (Level >= 2) return NeonPoly1305Blocks(VS, Table, Data, Length);
#elif defined(WIRREL_CRYPTO_X86)
    if (Level == 4 && GFeatures.HasIFMA && Length >= 512) return IfmaPoly1305Blocks(VS, Data, Length);
    if (Level >= 3 && GFeatures.HasAVX2) return Avx2Poly1305Blocks(VS, Table, Data, Length);
#endif
    if (Level == 4) Level = 3;
    const size_t Lanes = Level == 1 ? 2 : 4;
    const size_t Columns = Level == 1 ? 4 : 8;
    const size_t Done = Length / (16 * Lanes) * (16 * Lanes);
    if (Done == 0) return 0;
    // Lane j accumulates blocks j, j + Lanes, ...; each step multiplies by r^Lanes.
    uint64_t Acc[4][5] = {}, m[5], b[5], b5[5];
    for (size_t j = 0; j < Lanes; ++j) LoadBlock(Acc[j], Data + 16 * j);
    for (int i = 0; i < 5; ++i) Acc[0][i] += VS[9 + i];
    Column(Table, Columns, 0, b, b5);
    for (size_t Pos = 16 * Lanes; Pos < Done; Pos += 16 * Lanes)
        for (size_t j = 0; j < Lanes; ++j) {
            MulMod(Acc[j], Acc[j], b, b5);
            LoadBlock(m, Data + Pos + 16 * j);
            for (int i = 0; i < 5; ++i) Acc[j][i] += m[i];
        }
    // Last step: lane j times r^(Lanes - j), summed.
    uint64_t Sum[5] = {};
    for (size_t j = 0; j < Lanes; ++j) {
        Column(Table, Columns, 2 * j + 1, b, b5);
        MulMod(Acc[j], Acc[j], b, b5);
        for (int i = 0; i < 5; ++i) Sum[i] += Acc[j][i];
    }
    Carry26(Sum);
    for (int i = 0; i < 5; ++i) VS[9 + i] = static_cast<uint32_t>(Sum[i]);
    SecureWipe(Acc, sizeof(Acc));
    SecureWipe(Sum, sizeof(Sum));
    SecureWipe(m, sizeof(m));
    return Done;
}

} // namespace wirrel
