#include "Wirrel.Crypto.X25519.h"

#include <cstring>

#include "Wirrel.Crypto.Functions.h"

namespace wirrel {

namespace {

constexpr uint64_t Mask51 = (uint64_t(1) << 51) - 1;
using TWide = unsigned __int128;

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
    for (int i = 0; i < 5; ++i) r.v[i] = a.v[i] + b.v[i];
}

// a + 4p - b: no limb goes below zero for b below 2^53.
void FieldSub(TX25519FieldElement& r, const TX25519FieldElement& a, const TX25519FieldElement& b)
{
    r.v[0] = a.v[0] + 0x1FFFFFFFFFFFB4ULL - b.v[0];
    for (int i = 1; i < 5; ++i) r.v[i] = a.v[i] + 0x1FFFFFFFFFFFFCULL - b.v[i];
}

void FieldMul(TX25519FieldElement& r, const TX25519FieldElement& a, const TX25519FieldElement& b)
{
    const uint64_t a0 = a.v[0], a1 = a.v[1], a2 = a.v[2], a3 = a.v[3], a4 = a.v[4];
    const uint64_t b0 = b.v[0], b1 = b.v[1], b2 = b.v[2], b3 = b.v[3], b4 = b.v[4];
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

void FieldInvert(TX25519FieldElement& out, const TX25519FieldElement& z)
{
    // z^(2^255 - 21): the exponent is public, so the chain is the same for every input.
    TX25519FieldElement z2, z9, z11, z2_5_0, z2_10_0, z2_20_0, z2_50_0, z2_100_0, t;
    auto SquareTimes = [](TX25519FieldElement& r, const TX25519FieldElement& a, int n) {
        FieldSquare(r, a);
        for (int i = 1; i < n; ++i) FieldSquare(r, r);
    };
    FieldSquare(z2, z);
    SquareTimes(t, z2, 2);
    FieldMul(z9, t, z);
    FieldMul(z11, z9, z2);
    FieldSquare(t, z11);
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
    SquareTimes(t, t, 5);
    FieldMul(out, t, z11);
    for (auto* e : {&z2, &z9, &z11, &z2_5_0, &z2_10_0, &z2_20_0, &z2_50_0, &z2_100_0, &t}) SecureWipe(e, sizeof(*e));
}

void FieldSwap(TX25519FieldElement& a, TX25519FieldElement& b, uint32_t Flag)
{
    const uint64_t Mask = 0 - static_cast<uint64_t>(Flag);
    for (int i = 0; i < 5; ++i) {
        const uint64_t x = (a.v[i] ^ b.v[i]) & Mask;
        a.v[i] ^= x;
        b.v[i] ^= x;
    }
}

void FieldFromBytes(TX25519FieldElement& r, const uint8_t* s)
{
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
    h[0] += 19 * q;
    for (int i = 0; i < 4; ++i) {
        h[i + 1] += h[i] >> 51;
        h[i] &= Mask51;
    }
    h[4] &= Mask51;
    const uint64_t w[4] = {h[0] | (h[1] << 51), (h[1] >> 13) | (h[2] << 38), (h[2] >> 26) | (h[3] << 25),
                           (h[3] >> 39) | (h[4] << 12)};
    std::memcpy(s, w, 32);
    SecureWipe(h, sizeof(h));
}

void X25519ScalarMult(uint8_t* Result, const uint8_t* Scalar, const uint8_t* U)
{
    uint8_t e[32];
    std::memcpy(e, Scalar, 32);
    e[0] &= 248;
    e[31] &= 127;
    e[31] |= 64;
    TX25519FieldElement x1, x2, z2, x3, z3, A, B;
    FieldFromBytes(x1, U);
    FieldOne(x2);
    FieldZero(z2);
    x3 = x1;
    FieldOne(z3);
    uint32_t Swap = 0;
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
    FieldToBytes(Result, x2);
    SecureWipe(e, sizeof(e));
    for (auto* f : {&x1, &x2, &z2, &x3, &z3, &A, &B}) SecureWipe(f, sizeof(*f));
    SecureWipe(&Swap, sizeof(Swap));
}

} // namespace wirrel
