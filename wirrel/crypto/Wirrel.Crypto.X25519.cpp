#include "Wirrel.Crypto.X25519.h"

#include <cstring>

#include "Wirrel.Crypto.Functions.h"

namespace wirrel {

namespace {

const int Position[10] = {0, 26, 51, 77, 102, 128, 153, 179, 204, 230};

// Balanced carries: even limbs keep 26 bits, odd limbs 25.
inline void CarryAt(int64_t* h, int i)
{
    const int Bits = (i & 1) ? 25 : 26;
    const int64_t c = (h[i] + (int64_t(1) << (Bits - 1))) >> Bits;
    if (i == 9)
        h[0] += c * 19;
    else
        h[i + 1] += c;
    h[i] -= c * (int64_t(1) << Bits);
}

void FieldCarry(TX25519FieldElement& r, int64_t* h)
{
    static const int Order[] = {0, 4, 1, 5, 2, 6, 3, 7, 4, 8, 9, 0};
    for (int i : Order)
        CarryAt(h, i);
    for (int i = 0; i < 10; ++i)
        r.h[i] = static_cast<int32_t>(h[i]);
}

inline uint64_t Load3(const uint8_t* s) { return uint64_t(s[0]) | (uint64_t(s[1]) << 8) | (uint64_t(s[2]) << 16); }
inline uint64_t Load4(const uint8_t* s) { return Load3(s) | (uint64_t(s[3]) << 24); }

} // namespace

void FieldZero(TX25519FieldElement& f) { std::memset(f.h, 0, sizeof(f.h)); }

void FieldOne(TX25519FieldElement& f)
{
    FieldZero(f);
    f.h[0] = 1;
}

void FieldAdd(TX25519FieldElement& r, const TX25519FieldElement& a, const TX25519FieldElement& b)
{
    for (int i = 0; i < 10; ++i)
        r.h[i] = a.h[i] + b.h[i];
}

void FieldSub(TX25519FieldElement& r, const TX25519FieldElement& a, const TX25519FieldElement& b)
{
    for (int i = 0; i < 10; ++i)
        r.h[i] = a.h[i] - b.h[i];
}

void FieldMul(TX25519FieldElement& r, const TX25519FieldElement& a, const TX25519FieldElement& b)
{
    int64_t h[10] = {};
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j) {
            // Two odd limbs sit half a bit higher than their sum's limb; 2^255 folds down as 19.
            int64_t p = int64_t(a.h[i]) * b.h[j];
            if ((i & 1) && (j & 1))
                p *= 2;
            if (i + j >= 10)
                h[i + j - 10] += p * 19;
            else
                h[i + j] += p;
        }
    FieldCarry(r, h);
    SecureWipe(h, sizeof(h));
}

void FieldSquare(TX25519FieldElement& r, const TX25519FieldElement& a)
{
    int64_t h[10] = {};
    for (int i = 0; i < 10; ++i)
        for (int j = i; j < 10; ++j) {
            int64_t p = int64_t(a.h[i]) * a.h[j];
            if (j != i)
                p *= 2;
            if ((i & 1) && (j & 1))
                p *= 2;
            if (i + j >= 10)
                h[i + j - 10] += p * 19;
            else
                h[i + j] += p;
        }
    FieldCarry(r, h);
    SecureWipe(h, sizeof(h));
}

void FieldMul121666(TX25519FieldElement& r, const TX25519FieldElement& a)
{
    int64_t h[10];
    for (int i = 0; i < 10; ++i)
        h[i] = int64_t(a.h[i]) * 121666;
    static const int Order[] = {9, 1, 3, 5, 7, 0, 2, 4, 6, 8};
    for (int i : Order)
        CarryAt(h, i);
    for (int i = 0; i < 10; ++i)
        r.h[i] = static_cast<int32_t>(h[i]);
    SecureWipe(h, sizeof(h));
}

void FieldInvert(TX25519FieldElement& out, const TX25519FieldElement& z)
{
    // z^(2^255 - 21): the exponent is public, so the chain is the same for every input.
    TX25519FieldElement z2, z9, z11, z2_5_0, z2_10_0, z2_20_0, z2_50_0, z2_100_0, t;
    auto SquareTimes = [](TX25519FieldElement& r, const TX25519FieldElement& a, int n) {
        FieldSquare(r, a);
        for (int i = 1; i < n; ++i)
            FieldSquare(r, r);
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
    for (auto* e : {&z2, &z9, &z11, &z2_5_0, &z2_10_0, &z2_20_0, &z2_50_0, &z2_100_0, &t})
        SecureWipe(e, sizeof(*e));
}

void FieldSwap(TX25519FieldElement& a, TX25519FieldElement& b, uint32_t Flag)
{
    const int32_t Mask = -static_cast<int32_t>(Flag);
    for (int i = 0; i < 10; ++i) {
        const int32_t x = (a.h[i] ^ b.h[i]) & Mask;
        a.h[i] ^= x;
        b.h[i] ^= x;
    }
}

void FieldFromBytes(TX25519FieldElement& r, const uint8_t* s)
{
    int64_t h[10];
    h[0] = static_cast<int64_t>(Load4(s));
    h[1] = static_cast<int64_t>(Load3(s + 4) << 6);
    h[2] = static_cast<int64_t>(Load3(s + 7) << 5);
    h[3] = static_cast<int64_t>(Load3(s + 10) << 3);
    h[4] = static_cast<int64_t>(Load3(s + 13) << 2);
    h[5] = static_cast<int64_t>(Load4(s + 16));
    h[6] = static_cast<int64_t>(Load3(s + 20) << 7);
    h[7] = static_cast<int64_t>(Load3(s + 23) << 5);
    h[8] = static_cast<int64_t>(Load3(s + 26) << 4);
    h[9] = static_cast<int64_t>((Load3(s + 29) & 0x7FFFFF) << 2);
    static const int Order[] = {9, 1, 3, 5, 7, 0, 2, 4, 6, 8};
    for (int i : Order)
        CarryAt(h, i);
    for (int i = 0; i < 10; ++i)
        r.h[i] = static_cast<int32_t>(h[i]);
    SecureWipe(h, sizeof(h));
}

void FieldToBytes(uint8_t* s, const TX25519FieldElement& f)
{
    int64_t h[10];
    for (int i = 0; i < 10; ++i)
        h[i] = f.h[i];
    // q = floor(value / p) in {0, 1}, found by rippling an estimate up through the limbs.
    int64_t q = (19 * h[9] + (int64_t(1) << 24)) >> 25;
    for (int i = 0; i < 10; ++i)
        q = (h[i] + q) >> ((i & 1) ? 25 : 26);
    h[0] += 19 * q;
    for (int i = 0; i < 9; ++i) {
        const int Bits = (i & 1) ? 25 : 26;
        const int64_t c = h[i] >> Bits;
        h[i + 1] += c;
        h[i] -= c * (int64_t(1) << Bits);
    }
    h[9] &= (int64_t(1) << 25) - 1;
    std::memset(s, 0, 32);
    for (int i = 0; i < 10; ++i) {
        const auto v = static_cast<uint64_t>(h[i]);
        const int Bits = (i & 1) ? 25 : 26;
        for (int b = 0; b < Bits; ++b) {
            const int Pos = Position[i] + b;
            s[Pos >> 3] |= static_cast<uint8_t>(((v >> b) & 1) << (Pos & 7));
        }
    }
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
    for (auto* f : {&x1, &x2, &z2, &x3, &z3, &A, &B})
        SecureWipe(f, sizeof(*f));
    SecureWipe(&Swap, sizeof(Swap));
}

} // namespace wirrel
