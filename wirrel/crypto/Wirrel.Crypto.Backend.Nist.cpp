// Fixed-width, constant-time arithmetic of the NIST prime curves P-256, P-384 and P-521
// (FIPS 186-4, D.1.2): public keys, ECDH and ECDSA signing.

#include <cstring>

#include "Wirrel.Crypto.Backend.h"
#include "Wirrel.Crypto.Functions.h"
#include "Wirrel.Crypto.P256.h"
#include "Wirrel.Crypto.Rng.h"

namespace wirrel {

namespace {

// P-521 decides the size: 521 bits need 17 limbs of 32 bits, which hold 544.
constexpr int MaxLimbs = 17;

// Least significant limb first. Arithmetic covers the first LimbCount limbs, so P-384 leaves the
// upper five unused.
struct TNistLimbs {
    uint32_t w[MaxLimbs];
};

// Describes a modulus for the Montgomery routines, and is used for the field as well as for the
// group order. After LoadCurve, B, Gx, Gy and One are in Montgomery form while Modulus and Order
// stay plain integers.
struct TNistCurveParams {
    int32_t LimbCount;
    int32_t ByteSize;
    uint32_t MontFactor;
    TNistLimbs Modulus;
    TNistLimbs Order;
    TNistLimbs B;
    TNistLimbs Gx;
    TNistLimbs Gy;
    TNistLimbs One;
};

// Stands for the affine point (X / Z^2, Y / Z^3). Z = 0 means the point at infinity, whatever X
// and Y hold.
struct TNistPoint {
    TNistLimbs X, Y, Z;
};

struct TCurveText {
    int32_t LimbCount, ByteSize, OrderBits;
    const char *P, *N, *B, *Gx, *Gy;
};

// LoadCurve indexes this table with the curve number, so the row order is fixed. The strings are
// big-endian hex with whole bytes, which is why the P-521 values carry leading zeros.
const TCurveText CurveTexts[3] = {
    {8, 32, 256, "FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF",
     "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551",
     "5AC635D8AA3A93E7B3EBBD55769886BC651D06B0CC53B0F63BCE3C3E27D2604B",
     "6B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296",
     "4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5"},
    {12, 48, 384, "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFF0000000000000000FFFFFFFF",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFC7634D81F4372DDF581A0DB248B0A77AECEC196ACCC52973",
     "B3312FA7E23EE7E4988E056BE3F82D19181D9C6EFE8141120314088F5013875AC656398D8A2ED19D2A85C8EDD3EC2AEF",
     "AA87CA22BE8B05378EB1C71EF320AD746E1D3B628BA79B9859F741E082542A385502F25DBF55296C3A545E3872760AB7",
     "3617DE4A96262C6F5D9E98BF9292DC29F8F41DBD289A147CE9DA3113B5F0B8C00A60B1CE1D7E819D7A431D7C90EA0E5F"},
    {17, 66, 521,
     "01FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"
     "FFFFFFFFFFFFFFFFFFF",
     "01FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFA51868783BF2F966B7FCC0148F709A5D03BB5C9B8899C4"
     "7AEBB6FB71E91386409",
     "0051953EB9618E1C9A1F929A21A0B68540EEA2DA725B99B315F3B8B489918EF109E156193951EC7E937B1652C0BD3BB1BF073573DF883D2C3"
     "4F1EF451FD46B503F00",
     "00C6858E06B70404E9CD9E3ECB662395B4429C648139053FB521F828AF606B4D3DBAA14B5E77EFE75928FE1DC127A2FFA8DE3348B3C1856A4"
     "29BF97E7E31C2E5BD66",
     "011839296A789A3BC0045C8A5FB42C7D1BD998F54449579B446817AFBD17273E662C97EE72995EF42640C550B9013FAD0761353C7086A272C"
     "24088BE94769FD16650"},
};

// ---- limb primitives (all over exactly n limbs, no value-dependent branches) ----

inline uint32_t MaskFromBit(uint32_t Bit)
{
    // Turns 1 into 0xFFFFFFFF and 0 into 0. Bit must be 0 or 1: a 2 would give 0xFFFFFFFE, which
    // is no usable mask.
    return 0u - Bit;
}
inline uint32_t IsZeroMask(const TNistLimbs& a, int n)
{
    uint32_t Acc = 0;
    for (int i = 0; i < n; ++i) Acc |= a.w[i];
    // For a nonzero Acc, either Acc or its negation has the top bit set; for zero neither has. Acc
    // = 1 gives 0xFFFFFFFF, top bit 1, flipped to 0, so the mask is 0; Acc = 0 ends in a mask of
    // all ones.
    return MaskFromBit(((Acc | (0u - Acc)) >> 31) ^ 1);
}
inline uint32_t EqualMask(const TNistLimbs& a, const TNistLimbs& b, int n)
{
    uint32_t Acc = 0;
    for (int i = 0; i < n; ++i) Acc |= a.w[i] ^ b.w[i];
    return MaskFromBit(((Acc | (0u - Acc)) >> 31) ^ 1);
}
// Mask must be all ones or all zeros. r may be the same object as either input, and its limbs from
// n upwards are left untouched.
inline void Select(TNistLimbs& r, uint32_t Mask, const TNistLimbs& IfSet, const TNistLimbs& IfClear, int n)
{
    for (int i = 0; i < n; ++i) r.w[i] = (IfSet.w[i] & Mask) | (IfClear.w[i] & ~Mask);
}
// Returns 1 when a < b, and r then holds a - b + 2^(32 n). Callers use the borrow as a comparison
// as well as the difference.
inline uint32_t SubBorrow(TNistLimbs& r, const TNistLimbs& a, const TNistLimbs& b, int n)
{
    uint64_t Borrow = 0;
    for (int i = 0; i < n; ++i) {
        const uint64_t d = uint64_t(a.w[i]) - b.w[i] - Borrow;
        r.w[i] = static_cast<uint32_t>(d);
        // A negative step wraps in 64 bits: 0 - 1 leaves 0xFFFFFFFF in the limb and sets bit 32,
        // which becomes the borrow.
        Borrow = (d >> 32) & 1;
    }
    return static_cast<uint32_t>(Borrow);
}
// Strictly less: equal values give no borrow and therefore mask 0.
inline uint32_t LessMask(const TNistLimbs& a, const TNistLimbs& b, int n)
{
    TNistLimbs t;
    const uint32_t Borrow = SubBorrow(t, a, b, n);
    SecureWipe(&t, sizeof(t));
    return MaskFromBit(Borrow);
}

// Both inputs must already be below the modulus, so the sum is below twice the modulus and one
// subtraction reduces it.
void ModAdd(TNistLimbs& r, const TNistLimbs& a, const TNistLimbs& b, const TNistCurveParams& c)
{
    const int n = c.LimbCount;
    TNistLimbs s = {}, t = {};
    uint64_t Carry = 0;
    for (int i = 0; i < n; ++i) {
        const uint64_t v = uint64_t(a.w[i]) + b.w[i] + Carry;
        s.w[i] = static_cast<uint32_t>(v);
        Carry = v >> 32;
    }
    const uint32_t w = SubBorrow(t, s, c.Modulus, n);
    // The reduced value is right if the sum overflowed n limbs or if subtracting did not borrow.
    // With 4-bit numbers and modulus 13, 12 + 12 leaves 8 with a carry; 8 - 13 borrows to 11, and
    // the carry still selects that 11, which is 24 - 13.
    const uint32_t UseT = MaskFromBit(static_cast<uint32_t>(Carry)) | ~MaskFromBit(w);
    Select(r, UseT, t, s, n);
    SecureWipe(&s, sizeof(s));
    SecureWipe(&t, sizeof(t));
}

void ModSub(TNistLimbs& r, const TNistLimbs& a, const TNistLimbs& b, const TNistCurveParams& c)
{
    const int n = c.LimbCount;
    TNistLimbs d;
    // On a borrow the modulus is added back under this mask, and the final carry cancels the
    // borrow. In 4 bits with modulus 13, 3 - 5 wraps to 14, and 14 + 13 = 27 leaves 11.
    const uint32_t Mask = MaskFromBit(SubBorrow(d, a, b, n));
    uint64_t Carry = 0;
    for (int i = 0; i < n; ++i) {
        const uint64_t v = uint64_t(d.w[i]) + (c.Modulus.w[i] & Mask) + Carry;
        r.w[i] = static_cast<uint32_t>(v);
        Carry = v >> 32;
    }
    // r is often an uninitialised local, so its unused upper limbs are cleared here.
    for (int i = n; i < MaxLimbs; ++i) r.w[i] = 0;
    SecureWipe(&d, sizeof(d));
}

// Yields a b / R mod m with R = 2^(32 n): first the full product, then n rounds that clear one low
// limb at a time. Two factors in Montgomery form give a product in that form.
void NistMontMul(TNistLimbs& r, const TNistLimbs& a, const TNistLimbs& b, const TNistCurveParams& c)
{
    const int n = c.LimbCount;
    // One limb more than the double-width product, because adding multiples of the modulus can
    // carry past 2 n limbs.
    uint32_t t[2 * MaxLimbs + 1] = {};
    for (int i = 0; i < n; ++i) {
        uint64_t Carry = 0;
        for (int j = 0; j < n; ++j) {
            // Cannot overflow: with every operand at 2^32 - 1 the sum is exactly 2^64 - 1.
            const uint64_t v = uint64_t(t[i + j]) + uint64_t(a.w[i]) * b.w[j] + Carry;
            t[i + j] = static_cast<uint32_t>(v);
            Carry = v >> 32;
        }
        // The carry is always pushed up to the top limb, even when it is already zero, so the
        // running time does not depend on the values.
        for (int k = i + n; k <= 2 * n; ++k) {
            const uint64_t v = uint64_t(t[k]) + Carry;
            t[k] = static_cast<uint32_t>(v);
            Carry = v >> 32;
        }
    }
    for (int i = 0; i < n; ++i) {
        // MontFactor is -1/m modulo 2^32, so adding u times the modulus makes limb i zero.
        const uint32_t u = t[i] * c.MontFactor;
        uint64_t Carry = 0;
        for (int j = 0; j < n; ++j) {
            const uint64_t v = uint64_t(t[i + j]) + uint64_t(u) * c.Modulus.w[j] + Carry;
            t[i + j] = static_cast<uint32_t>(v);
            Carry = v >> 32;
        }
        for (int k = i + n; k <= 2 * n; ++k) {
            const uint64_t v = uint64_t(t[k]) + Carry;
            t[k] = static_cast<uint32_t>(v);
            Carry = v >> 32;
        }
    }
    TNistLimbs u = {}, d = {};
    // The low n limbs are zero by now; taking the upper half is the division by R.
    for (int i = 0; i < n; ++i) u.w[i] = t[n + i];
    const uint32_t w = SubBorrow(d, u, c.Modulus, n);
    const uint32_t Top = t[2 * n];
    // The value is below twice the modulus, so one subtraction is enough. It is taken when the
    // extra top limb is set or when it did not borrow, as in ModAdd.
    const uint32_t UseD = MaskFromBit(((Top | (0u - Top)) >> 31)) | ~MaskFromBit(w);
    TNistLimbs Out = {};
    Select(Out, UseD, d, u, n);
    // Written at the end, so r may be the same object as a or b; the in-place calls in the
    // inversion and signing code need that.
    r = Out;
    SecureWipe(t, sizeof(t));
    SecureWipe(&u, sizeof(u));
    SecureWipe(&d, sizeof(d));
    SecureWipe(&Out, sizeof(Out));
}

// v R mod m by doubling v modulo m 32 n times.
void ToMont(TNistLimbs& r, const TNistLimbs& v, const TNistCurveParams& c)
{
    // v must be below the modulus, as ModAdd requires. The copy lets LoadCurve convert its
    // parameters in place. For P-384 the loop doubles 384 times, which multiplies by R = 2^384.
    TNistLimbs x = v;
    for (int i = 0; i < 32 * c.LimbCount; ++i) ModAdd(x, x, x, c);
    r = x;
    SecureWipe(&x, sizeof(x));
}

// Multiplying by a plain 1 leaves just the division by R, which takes a value out of Montgomery
// form.
void FromMont(TNistLimbs& r, const TNistLimbs& a, const TNistCurveParams& c)
{
    TNistLimbs One = {};
    One.w[0] = 1;
    NistMontMul(r, a, One, c);
}

// Fermat: a^(m - 2), the exponent scanned over all 32 n bits, every step squaring and multiplying.
void ModInvert(TNistLimbs& r, const TNistLimbs& a, const TNistCurveParams& c)
{
    const int n = c.LimbCount;
    // Takes and returns Montgomery form and needs a prime modulus, which both the field prime and
    // the group order are. Zero has no inverse and comes out as zero.
    TNistLimbs e = c.Modulus, Two = {};
    Two.w[0] = 2;
    SubBorrow(e, c.Modulus, Two, n);
    // One is the Montgomery form of 1, so leading zero bits of the exponent leave the accumulator
    // at 1.
    TNistLimbs Acc = c.One, Sq, Prod;
    for (int i = 32 * n - 1; i >= 0; --i) {
        NistMontMul(Sq, Acc, Acc, c);
        NistMontMul(Prod, Sq, a, c);
        const uint32_t Bit = (e.w[i / 32] >> (i % 32)) & 1;
        Select(Acc, MaskFromBit(Bit), Prod, Sq, n);
    }
    r = Acc;
    SecureWipe(&Acc, sizeof(Acc));
    SecureWipe(&Sq, sizeof(Sq));
    SecureWipe(&Prod, sizeof(Prod));
}

// Newton iteration for the inverse of m0 modulo 2^32: x = 1 is right in one bit, and five steps
// double that to 32. For m0 = 0xFFFFFFFF, x runs through 3, 15, 255, 65535 and 0xFFFFFFFF, and the
// negated result is 1.
uint32_t ComputeMontFactor(uint32_t m0)
{
    // An even number has no inverse modulo 2^32, and the iteration would return a meaningless
    // factor.
    if ((m0 & 1) == 0) throw EWirrelCryptoError("Montgomery modulus must be odd");
    uint32_t x = 1;
    for (int i = 0; i < 5; ++i) x = x * (2 - m0 * x);
    return 0u - x;
}

// Modulus and LimbCount must be set before the call. Computing One through ToMont works although
// One is not ready, because ToMont does nothing but modular doublings.
void PrepareMontgomery(TNistCurveParams& c)
{
    c.MontFactor = ComputeMontFactor(c.Modulus.w[0]);
    TNistLimbs One = {};
    One.w[0] = 1;
    ToMont(c.One, One, c);
}

void ParseHex(TNistLimbs& r, const char* Text, int32_t LimbCount)
{
    std::memset(&r, 0, sizeof(r));
    const size_t Length = std::strlen(Text);
    if (Length % 2 != 0) throw EWirrelCryptoError("Curve parameters must contain complete bytes");
    auto Digit = [](char ch) -> uint32_t {
        if (ch >= '0' && ch <= '9') return ch - '0';
        if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
        if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
        throw EWirrelCryptoError("Invalid hexadecimal curve parameter");
    };
    size_t ByteIndex = 0;
    // Walks from the end of the text so that its last byte lands in the low bits of w[0]: a text
    // ending in 27D2604B gives w[0] = 0x27D2604B. Bytes beyond LimbCount limbs are dropped.
    for (size_t Pos = Length; Pos >= 2; Pos -= 2, ++ByteIndex) {
        const uint32_t Byte = (Digit(Text[Pos - 2]) << 4) | Digit(Text[Pos - 1]);
        if (ByteIndex / 4 < static_cast<size_t>(LimbCount)) r.w[ByteIndex / 4] |= Byte << (8 * (ByteIndex % 4));
    }
}

void LoadCurve(uint8_t Curve, TNistCurveParams& c, int32_t& OrderBits)
{
    if (Curve > ncP521) throw EWirrelCryptoError("Unsupported NIST elliptic curve");
    std::memset(&c, 0, sizeof(c));
    const TCurveText& t = CurveTexts[Curve];
    c.LimbCount = t.LimbCount;
    c.ByteSize = t.ByteSize;
    OrderBits = t.OrderBits;
    ParseHex(c.Modulus, t.P, t.LimbCount);
    ParseHex(c.Order, t.N, t.LimbCount);
    ParseHex(c.B, t.B, t.LimbCount);
    ParseHex(c.Gx, t.Gx, t.LimbCount);
    ParseHex(c.Gy, t.Gy, t.LimbCount);
    // Has to follow the parsing of the modulus. B and the base point are converted afterwards,
    // since the point formulas and the curve check expect Montgomery form.
    PrepareMontgomery(c);
    ToMont(c.B, c.B, c);
    ToMont(c.Gx, c.Gx, c);
    ToMont(c.Gy, c.Gy, c);
}

// Sets up the same arithmetic modulo the group order. B, Gx and Gy stay zero, so the result serves
// scalar calculations and not the point routines.
void ScalarContext(const TNistCurveParams& Field, TNistCurveParams& s)
{
    std::memset(&s, 0, sizeof(s));
    s.LimbCount = Field.LimbCount;
    s.ByteSize = Field.ByteSize;
    s.Modulus = Field.Order;
    PrepareMontgomery(s);
}

// Reads a big-endian number of Count bytes; a Count of 0 gives zero.
void BytesToLimbs(TNistLimbs& r, const uint8_t* Bytes, size_t Count)
{
    std::memset(&r, 0, sizeof(r));
    for (size_t k = 0; k < Count; ++k) {
        const size_t i = Count - 1 - k;
        if (k / 4 < MaxLimbs) r.w[k / 4] |= uint32_t(Bytes[i]) << (8 * (k % 4));
    }
}

// Fixed width and big-endian, leading zeros included. Count may not exceed the 68 bytes the limbs
// hold.
void LimbsToBytes(uint8_t* Out, const TNistLimbs& a, size_t Count)
{
    for (size_t k = 0; k < Count; ++k) Out[Count - 1 - k] = static_cast<uint8_t>(a.w[k / 4] >> (8 * (k % 4)));
}

// ---- point arithmetic in Jacobian coordinates, Montgomery form ----

void SetInfinity(TNistPoint& p, const TNistCurveParams& c)
{
    // Z = 0 is what marks infinity; the sums and doublings test or propagate Z.
    std::memset(&p, 0, sizeof(p));
    p.Y = c.One;
}

void SelectPoint(TNistPoint& r, uint32_t Mask, const TNistPoint& IfSet, const TNistPoint& IfClear, int n)
{
    Select(r.X, Mask, IfSet.X, IfClear.X, n);
    Select(r.Y, Mask, IfSet.Y, IfClear.Y, n);
    Select(r.Z, Mask, IfSet.Z, IfClear.Z, n);
}

// a = -3 doubling in Jacobian coordinates.
void NistPointDouble(TNistPoint& r, const TNistPoint& p, const TNistCurveParams& c)
{
    // Results are collected in locals, so r may be p itself, as in the scalar multiplication.
    TNistLimbs Delta, Gamma, Beta, Alpha, t1, t2, X3, Y3, Z3;
    NistMontMul(Delta, p.Z, p.Z, c);
    NistMontMul(Gamma, p.Y, p.Y, c);
    NistMontMul(Beta, p.X, Gamma, c);
    ModSub(t1, p.X, Delta, c);
    ModAdd(t2, p.X, Delta, c);
    NistMontMul(Alpha, t1, t2, c);
    ModAdd(t1, Alpha, Alpha, c);
    // Alpha = 3 (X - Z^2)(X + Z^2) = 3 X^2 - 3 Z^4. The curve coefficient -3 is built in here, so
    // another coefficient would need another formula.
    ModAdd(Alpha, t1, Alpha, c);
    NistMontMul(X3, Alpha, Alpha, c);
    ModAdd(t1, Beta, Beta, c); // 2 beta
    ModAdd(t1, t1, t1, c); // 4 beta
    ModAdd(t2, t1, t1, c); // 8 beta
    ModSub(X3, X3, t2, c);
    // (Y + Z)^2 - Y^2 - Z^2 = 2 Y Z. With Z = 0 the result is 0 again, so infinity doubles to
    // infinity without a special case.
    ModAdd(t2, p.Y, p.Z, c);
    NistMontMul(Z3, t2, t2, c);
    ModSub(Z3, Z3, Gamma, c);
    ModSub(Z3, Z3, Delta, c);
    ModSub(t1, t1, X3, c); // 4 beta - X3
    NistMontMul(Y3, Alpha, t1, c);
    NistMontMul(t2, Gamma, Gamma, c);
    ModAdd(t2, t2, t2, c);
    ModAdd(t2, t2, t2, c);
    ModAdd(t2, t2, t2, c); // 8 gamma^2
    ModSub(Y3, Y3, t2, c);
    r.X = X3;
    r.Y = Y3;
    r.Z = Z3;
    for (auto* v : {&Delta, &Gamma, &Beta, &Alpha, &t1, &t2, &X3, &Y3, &Z3}) SecureWipe(v, sizeof(*v));
}

// Complete addition: the general formula, the doubling and the special cases, chosen by masks
// applied one after another (later selections override earlier ones).
void NistPointAdd(TNistPoint& r, const TNistPoint& p1, const TNistPoint& p2, const TNistCurveParams& c)
{
    const int n = c.LimbCount;
    TNistLimbs Z1Z1, Z2Z2, U1, U2, S1, S2, H, R, HH, HHH, V, t;
    NistMontMul(Z1Z1, p1.Z, p1.Z, c);
    NistMontMul(Z2Z2, p2.Z, p2.Z, c);
    // Scales both points to a common denominator, which makes them comparable without an
    // inversion: H = 0 means equal x, and R = 0 then means equal y.
    NistMontMul(U1, p1.X, Z2Z2, c);
    NistMontMul(U2, p2.X, Z1Z1, c);
    NistMontMul(t, p2.Z, Z2Z2, c);
    NistMontMul(S1, p1.Y, t, c);
    NistMontMul(t, p1.Z, Z1Z1, c);
    NistMontMul(S2, p2.Y, t, c);
    ModSub(H, U2, U1, c);
    ModSub(R, S2, S1, c);
    NistMontMul(HH, H, H, c);
    NistMontMul(HHH, HH, H, c);
    NistMontMul(V, U1, HH, c);
    TNistPoint Sum;
    NistMontMul(Sum.X, R, R, c);
    ModSub(Sum.X, Sum.X, HHH, c);
    ModSub(Sum.X, Sum.X, V, c);
    ModSub(Sum.X, Sum.X, V, c);
    ModSub(t, V, Sum.X, c);
    NistMontMul(Sum.Y, R, t, c);
    NistMontMul(t, S1, HHH, c);
    ModSub(Sum.Y, Sum.Y, t, c);
    NistMontMul(t, p1.Z, p2.Z, c);
    // H is a factor of Z, so for two equal points this formula would give infinity rather than the
    // double; that is why the doubling is needed as well.
    NistMontMul(Sum.Z, t, H, c);
    TNistPoint Dbl, Inf;
    // Computed even when it is not selected, so the time does not reveal which case applies.
    NistPointDouble(Dbl, p1, c);
    SetInfinity(Inf, c);
    const uint32_t HZero = IsZeroMask(H, n), RZero = IsZeroMask(R, n);
    TNistPoint Out = Sum;
    // Equal x but different y: the points are opposite and their sum is infinity.
    SelectPoint(Out, HZero & ~RZero, Inf, Out, n);
    SelectPoint(Out, HZero & RZero, Dbl, Out, n);
    // The infinity cases must come last. With p1 at infinity U2 and S2 are zero, so H and R say
    // nothing about the points, and this choice has to replace the earlier ones. If both are at
    // infinity, the last selection returns p1, which is infinity too.
    SelectPoint(Out, IsZeroMask(p1.Z, n), p2, Out, n);
    SelectPoint(Out, IsZeroMask(p2.Z, n), p1, Out, n);
    r = Out;
    for (auto* v : {&Z1Z1, &Z2Z2, &U1, &U2, &S1, &S2, &H, &R, &HH, &HHH, &V, &t}) SecureWipe(v, sizeof(*v));
    for (auto* p : {&Sum, &Dbl, &Out}) SecureWipe(p, sizeof(*p));
}

// The result refers to the caller's p, which must outlive its use. With Z = 1 the affine
// coordinates serve as Jacobian ones unchanged.
const TNistPoint& BasePoint(TNistPoint& p, const TNistCurveParams& c)
{
    p.X = c.Gx;
    p.Y = c.Gy;
    p.Z = c.One;
    return p;
}

// Double and always add, every bit of the ByteSize-byte scalar, no window and no early exit.
void NistScalarMultiply(TNistPoint& r, const TNistPoint& p, const uint8_t* k, const TNistCurveParams& c)
{
    TNistPoint R, T;
    SetInfinity(R, c);
    for (int i = 0; i < c.ByteSize; ++i)
        for (int b = 7; b >= 0; --b) {
            // Bits come most significant first. For a scalar ending in binary 101, R goes from
            // infinity to P, then to 2P with the computed sum discarded, then to 4P + P = 5P.
            // Leading zeros just double infinity.
            NistPointDouble(R, R, c);
            NistPointAdd(T, R, p, c);
            SelectPoint(R, MaskFromBit((k[i] >> b) & 1), T, R, c.LimbCount);
        }
    r = R;
    SecureWipe(&R, sizeof(R));
    SecureWipe(&T, sizeof(T));
}

// The point must not be infinity, since the inverse of Z = 0 comes out as 0 and would yield (0,
// 0). Key derivation, ECDH and point addition test Z beforehand; signing cannot meet this case,
// because its nonce lies between 1 and the group order minus 1.
void ToAffine(TNistLimbs& x, TNistLimbs& y, const TNistPoint& p, const TNistCurveParams& c)
{
    TNistLimbs Zi, Zi2, Zi3, t;
    ModInvert(Zi, p.Z, c);
    NistMontMul(Zi2, Zi, Zi, c);
    NistMontMul(Zi3, Zi2, Zi, c);
    NistMontMul(t, p.X, Zi2, c);
    FromMont(x, t, c);
    NistMontMul(t, p.Y, Zi3, c);
    FromMont(y, t, c);
    for (auto* v : {&Zi, &Zi2, &Zi3, &t}) SecureWipe(v, sizeof(*v));
}

// The uncompressed point of SEC 1, 2.3.3 (0x04, x, y); x and y are the caller's scratch.
TBytes EncodeAffine(TNistLimbs& x, TNistLimbs& y, const TNistPoint& p, const TNistCurveParams& c)
{
    ToAffine(x, y, p, c);
    TBytes Out(2 * c.ByteSize + 1);
    Out[0] = 0x04;
    LimbsToBytes(&Out[1], x, c.ByteSize);
    LimbsToBytes(&Out[1 + c.ByteSize], y, c.ByteSize);
    return Out;
}

// y^2 = x^3 - 3x + b, x and y in Montgomery form.
uint32_t OnCurveMask(const TNistLimbs& x, const TNistLimbs& y, const TNistCurveParams& c)
{
    TNistLimbs Lhs, Rhs, t;
    NistMontMul(Lhs, y, y, c);
    NistMontMul(t, x, x, c);
    NistMontMul(Rhs, t, x, c);
    ModAdd(t, x, x, c);
    ModAdd(t, t, x, c);
    ModSub(Rhs, Rhs, t, c);
    ModAdd(Rhs, Rhs, c.B, c);
    // Comparing limbs is a valid equality test because both sides are fully reduced, so a field
    // element has one representation.
    const uint32_t Mask = EqualMask(Lhs, Rhs, c.LimbCount);
    for (auto* v : {&Lhs, &Rhs, &t}) SecureWipe(v, sizeof(*v));
    return Mask;
}

// Accepts scalars from 1 to the group order minus 1 and leaves the plain value in d. The exact
// length matters because the scalar multiplication reads ByteSize bytes straight from the key.
void CheckPrivateKey(const TBytes& Key, const TNistCurveParams& c, TNistLimbs& d)
{
    if (static_cast<int32_t>(Key.size()) != c.ByteSize)
        throw EWirrelCryptoError::CreateFmt("EC private key must be %d bytes", {std::to_string(c.ByteSize)});
    BytesToLimbs(d, Key.data(), Key.size());
    // Both conditions are always evaluated and merged, so the branch reveals just valid or
    // invalid.
    const uint32_t Bad = IsZeroMask(d, c.LimbCount) | ~LessMask(d, c.Order, c.LimbCount);
    if (Bad != 0) {
        SecureWipe(&d, sizeof(d));
        throw EWirrelCryptoError("EC private key is outside the valid range");
    }
}

void CheckPublicKey(const TBytes& Key, const TNistCurveParams& c, TNistPoint& q)
{
    const size_t B = static_cast<size_t>(c.ByteSize);
    if (Key.size() != 2 * B + 1 || Key[0] != 0x04)
        throw EWirrelCryptoError("EC public key must be an uncompressed point");
    TNistLimbs x, y;
    BytesToLimbs(x, Key.data() + 1, B);
    BytesToLimbs(y, Key.data() + 1 + B, B);
    // Must precede ToMont, whose additions assume values below the modulus. It also rules out a
    // second encoding of the same point.
    if ((LessMask(x, c.Modulus, c.LimbCount) & LessMask(y, c.Modulus, c.LimbCount)) == 0)
        throw EWirrelCryptoError("EC public key coordinates are outside the field");
    ToMont(q.X, x, c);
    ToMont(q.Y, y, c);
    q.Z = c.One;
    // The addition and doubling formulas never use b, so a point of a different curve would be
    // multiplied without any error; this test is what keeps such points out.
    if (OnCurveMask(q.X, q.Y, c) == 0) throw EWirrelCryptoError("EC public key is not on the selected curve");
}

// Wipes a set of stack records on every exit path.
struct TNistScope {
    TNistCurveParams Curve;
    TNistCurveParams Scalar;
    TNistLimbs a[8];
    TNistPoint p[3];
    // Works on the raw memory, which is possible because the members are plain integers and
    // arrays. Results are returned in separate byte arrays.
    ~TNistScope() { SecureWipe(this, sizeof(*this)); }
};

// SEC 1, C.5: SEQUENCE of the two INTEGERs, each in its shortest form.
TBytes EncodeSignature(const uint8_t* R, const uint8_t* S, size_t Size)
{
    auto EncodeInteger = [&](const uint8_t* v) {
        // The last byte is never skipped, so a zero value would still be encoded as one 00 byte.
        size_t Skip = 0;
        while (Skip + 1 < Size && v[Skip] == 0) ++Skip;
        TBytes Out{0x02};
        // DER integers are signed: a first byte of 0x80 or more would read as negative. A 32-byte
        // value starting with 0x80 therefore becomes 02 21 00 80 and so on.
        const bool Pad = (v[Skip] & 0x80) != 0;
        Out.push_back(static_cast<uint8_t>(Size - Skip + (Pad ? 1 : 0)));
        if (Pad) Out.push_back(0);
        Out.insert(Out.end(), v + Skip, v + Size);
        return Out;
    };
    TBytes Content = EncodeInteger(R);
    const TBytes SPart = EncodeInteger(S);
    Content.insert(Content.end(), SPart.begin(), SPart.end());
    TBytes Sig{0x30};
    // Lengths from 128 need the long form. At most, P-384 reaches 2 (2 + 49) = 102 bytes and P-521
    // reaches 2 (2 + 66) = 136, so the prefix matters for P-521 alone and one length byte is
    // enough.
    if (Content.size() >= 128) Sig.push_back(0x81);
    Sig.push_back(static_cast<uint8_t>(Content.size()));
    Sig.insert(Sig.end(), Content.begin(), Content.end());
    return Sig;
}

// P-256 runs on its own 64-bit arithmetic; the checks and their messages are the same.
void CheckP256PrivateKey(const TBytes& Key)
{
    if (Key.size() != 32) throw EWirrelCryptoError::CreateFmt("EC private key must be %d bytes", {"32"});
    if (!P256ScalarInRange(Key.data())) throw EWirrelCryptoError("EC private key is outside the valid range");
}

void CheckP256PublicKey(const TBytes& Key)
{
    if (Key.size() != 65 || Key[0] != 0x04) throw EWirrelCryptoError("EC public key must be an uncompressed point");
    // 0 means the point passed, 1 a coordinate outside the field, 2 a point off the curve. The
    // coordinates start at offsets 1 and 33, after the 0x04 byte.
    const int Check = P256CheckPoint(Key.data() + 1, Key.data() + 33);
    if (Check == 1) throw EWirrelCryptoError("EC public key coordinates are outside the field");
    if (Check == 2) throw EWirrelCryptoError("EC public key is not on the selected curve");
}

TBytes P256PublicKey(const TBytes& PrivateKey)
{
    CheckP256PrivateKey(PrivateKey);
    TBytes Out(65);
    Out[0] = 0x04;
    // No point is passed, so the multiplication uses the base point, as a public key is the
    // private scalar times that point.
    if (!P256ScalarMultiply(PrivateKey.data(), nullptr, nullptr, &Out[1], &Out[33]))
        throw EWirrelCryptoError("EC public-key derivation produced the point at infinity");
    return Out;
}

TBytes P256SharedSecret(const TBytes& PrivateKey, const TBytes& PeerPublicKey)
{
    CheckP256PrivateKey(PrivateKey);
    CheckP256PublicKey(PeerPublicKey);
    TBytes X(32);
    uint8_t Y[32];
    const bool Finite = P256ScalarMultiply(PrivateKey.data(), &PeerPublicKey[1], &PeerPublicKey[33], X.data(), Y);
    // Y can be computed from X up to its sign, so it is as sensitive as the secret and is wiped
    // before the result is examined.
    SecureWipe(Y, sizeof(Y));
    if (!Finite) {
        WipeBytes(X);
        throw EWirrelCryptoError("ECDH produced the point at infinity");
    }
    return X;
}

// e: the leftmost 256 bits of the digest (SEC 1, 4.1.3 step 5), right-aligned. An empty digest
// has no data pointer to copy from.
void CopyDigestRightAligned(const TBytes& Digest, uint8_t (&E)[32])
{
    // A 20-byte digest fills E[12] to E[31] and a 48-byte one contributes its first 32 bytes. E
    // must be zeroed by the caller, since the bytes in front are not written.
    const size_t Take = std::min<size_t>(Digest.size(), 32);
    if (Take > 0) std::memcpy(E + 32 - Take, Digest.data(), Take);
}

TBytes P256Sign(const TBytes& Digest, const TBytes& PrivateKey)
{
    CheckP256PrivateKey(PrivateKey);
    uint8_t E[32] = {};
    CopyDigestRightAligned(Digest, E);
    uint8_t K[32], R[32], S[32];
    bool Found = false;
    // A nonce that is out of range or rejected by the signing core is replaced by a new random
    // one. The limit turns a random source that keeps failing into an exception instead of an
    // endless loop. R and S are meaningful once Found is true.
    for (int Attempt = 0; Attempt < 128 && !Found; ++Attempt) {
        FillRandom(K, sizeof(K));
        Found = P256ScalarInRange(K) && P256EcdsaSignCore(E, PrivateKey.data(), K, R, S);
    }
    // Anyone who knows the nonce can compute the private key from the signature, so it is wiped
    // before the failure test and thus on both outcomes.
    SecureWipe(K, sizeof(K));
    SecureWipe(E, sizeof(E));
    if (!Found) throw EWirrelCryptoError("Unable to generate an ECDSA nonce");
    TBytes Sig = EncodeSignature(R, S, 32);
    SecureWipe(S, sizeof(S));
    return Sig;
}

} // namespace

// R and S are 32-byte big-endian values, and PublicKey must already have the 65-byte form that
// NistP256PointValid accepts, because its coordinates are addressed by fixed offsets.
bool NistP256EcdsaVerify(const TBytes& Digest, const uint8_t* R, const uint8_t* S, const TBytes& PublicKey)
{
    uint8_t E[32] = {};
    CopyDigestRightAligned(Digest, E);
    return P256EcdsaVerifyCore(E, R, S, &PublicKey[1], &PublicKey[33]);
}

bool NistP256PointValid(const TBytes& Point)
{
    // The size test comes first so that an empty array is never indexed.
    return Point.size() == 65 && Point[0] == 0x04 && P256CheckPoint(&Point[1], &Point[33]) == 0;
}

TBytes NistEcPublicKey(uint8_t Curve, const TBytes& PrivateKey)
{
    if (Curve == ncP256) return P256PublicKey(PrivateKey);
    TNistScope s;
    int32_t OrderBits;
    LoadCurve(Curve, s.Curve, OrderBits);
    const TNistCurveParams& c = s.Curve;
    CheckPrivateKey(PrivateKey, c, s.a[0]);
    const TNistPoint& G = BasePoint(s.p[0], c);
    // Reads the key bytes directly; the limbs in s.a[0] served the range check.
    NistScalarMultiply(s.p[1], G, PrivateKey.data(), c);
    if (IsZeroMask(s.p[1].Z, c.LimbCount) != 0)
        throw EWirrelCryptoError("EC public-key derivation produced the point at infinity");
    return EncodeAffine(s.a[1], s.a[2], s.p[1], c);
}

TBytes NistEcdhSharedSecret(uint8_t Curve, const TBytes& PrivateKey, const TBytes& PeerPublicKey)
{
    if (Curve == ncP256) return P256SharedSecret(PrivateKey, PeerPublicKey);
    TNistScope s;
    int32_t OrderBits;
    LoadCurve(Curve, s.Curve, OrderBits);
    const TNistCurveParams& c = s.Curve;
    CheckPrivateKey(PrivateKey, c, s.a[0]);
    CheckPublicKey(PeerPublicKey, c, s.p[0]);
    NistScalarMultiply(s.p[1], s.p[0], PrivateKey.data(), c);
    if (IsZeroMask(s.p[1].Z, c.LimbCount) != 0) throw EWirrelCryptoError("ECDH produced the point at infinity");
    ToAffine(s.a[1], s.a[2], s.p[1], c);
    // The shared secret is the x coordinate alone, at full field width: 48 bytes for P-384 and 66
    // for P-521, leading zeros kept. Trimming them would break agreement with the peer.
    TBytes Out(c.ByteSize);
    LimbsToBytes(Out.data(), s.a[1], c.ByteSize);
    return Out;
}

TBytes NistAddEncodedPoints(uint8_t Curve, const TBytes& A, const TBytes& B)
{
    TNistScope s;
    int32_t OrderBits;
    LoadCurve(Curve, s.Curve, OrderBits);
    const TNistCurveParams& c = s.Curve;
    auto Decode = [&](const TBytes& Encoded, TNistPoint& p) {
        // A single 00 byte is the SEC 1 encoding of infinity; the sum below uses it too, so a
        // point plus its opposite returns {0x00} and can be passed in again.
        if (Encoded.size() == 1 && Encoded[0] == 0)
            SetInfinity(p, c);
        else
            CheckPublicKey(Encoded, c, p);
    };
    Decode(A, s.p[0]);
    Decode(B, s.p[1]);
    NistPointAdd(s.p[2], s.p[0], s.p[1], c);
    if (IsZeroMask(s.p[2].Z, c.LimbCount) != 0) return TBytes{0x00};
    return EncodeAffine(s.a[0], s.a[1], s.p[2], c);
}

TBytes NistEcdsaSign(uint8_t Curve, const TBytes& Digest, const TBytes& PrivateKey)
{
    if (Curve == ncP256) return P256Sign(Digest, PrivateKey);
    TNistScope s;
    int32_t OrderBits;
    LoadCurve(Curve, s.Curve, OrderBits);
    const TNistCurveParams& c = s.Curve;
    // Two moduli are in play from here on: c for curve points and q for scalars. Values in
    // Montgomery form of one must not be passed to routines running on the other.
    ScalarContext(c, s.Scalar);
    const TNistCurveParams& q = s.Scalar;
    const int n = c.LimbCount;
    // Names for slots of the scope object, so these secrets are wiped on return and on exceptions
    // alike.
    TNistLimbs &d = s.a[0], &e = s.a[1], &dM = s.a[2], &eM = s.a[3], &k = s.a[4], &r = s.a[5], &sv = s.a[6],
               &t = s.a[7];
    CheckPrivateKey(PrivateKey, c, d);

    // e: the leftmost bits of the digest, as many as n has (SEC 1, 4.1.3 step 5).
    const size_t Take = std::min<size_t>(Digest.size(), static_cast<size_t>(c.ByteSize));
    TBytes E(Digest.begin(), Digest.begin() + Take);
    TBytesWiper WipeE(E);
    // Positive for P-521 with a digest of 66 bytes or more: 528 - 521 = 7. SHA-512 gives 512 - 521
    // = -9 and is used whole, and P-384 never gets above 0.
    const int Shift = static_cast<int>(8 * Take) - OrderBits;
    if (Shift > 0) {
        // Runs from the last byte backwards so that E[i - 1] is still unshifted when its low bits
        // are needed. With a shift of 7, the bytes 01 80 become 00 03.
        for (size_t i = E.size(); i-- > 0;) {
            const uint32_t Hi = i > 0 ? E[i - 1] : 0;
            E[i] = static_cast<uint8_t>(((Hi << 8) | E[i]) >> Shift);
        }
    }
    BytesToLimbs(e, E.data(), E.size());
    // e has at most as many bits as the order and is thus below twice the order, so one
    // conditional subtraction brings it into the range ToMont needs.
    SubBorrow(t, e, q.Modulus, n);
    Select(e, ~LessMask(e, q.Modulus, n), t, e, n);
    ToMont(dM, d, q);
    ToMont(eM, e, q);

    TBytes K(c.ByteSize);
    TBytesWiper WipeK(K);
    // For P-521 this is 0xFF >> 7 = 1, for P-384 it is 0xFF. Without it, about 127 of 128 random
    // P-521 nonces would be too large and the attempts could run out.
    const uint8_t TopMask = static_cast<uint8_t>(0xFF >> (8 * c.ByteSize - OrderBits));
    const TNistPoint& G = BasePoint(s.p[0], c);
    bool Found = false;
    for (int Attempt = 0; Attempt < 128 && !Found; ++Attempt) {
        FillRandom(K.data(), K.size());
        K[0] &= TopMask;
        BytesToLimbs(k, K.data(), K.size());
        // Values out of range are drawn again instead of being reduced, which would favour some
        // nonces over others.
        if ((IsZeroMask(k, n) | ~LessMask(k, q.Modulus, n)) != 0) continue;
        NistScalarMultiply(s.p[1], G, K.data(), c);
        ToAffine(r, t, s.p[1], c);
        // x is reduced modulo the field prime, not the order, so it may still be too large; the
        // prime is below twice the order, and one subtraction suffices. t, which held the unused
        // y, is overwritten.
        SubBorrow(t, r, q.Modulus, n);
        Select(r, ~LessMask(r, q.Modulus, n), t, r, n);
        // With r = 0 the private key would drop out of the equation, so ECDSA requires a new
        // nonce.
        if (IsZeroMask(r, n) != 0) continue;
        // s = k^-1 (e + r d) mod n, in Montgomery form modulo n.
        ToMont(t, k, q);
        ModInvert(sv, t, q);
        ToMont(t, r, q);
        // t holds r in Montgomery form; the product with dM, the sum with eM and the product with
        // the inverse all stay in that form until FromMont.
        NistMontMul(t, t, dM, q);
        ModAdd(t, t, eM, q);
        NistMontMul(sv, sv, t, q);
        FromMont(sv, sv, q);
        // A verifier has to invert s, so zero is not allowed and another nonce is drawn.
        if (IsZeroMask(sv, n) != 0) continue;
        Found = true;
    }
    if (!Found) throw EWirrelCryptoError("Unable to generate an ECDSA nonce");

    TBytes Rb(c.ByteSize), Sb(c.ByteSize);
    TBytesWiper WipeS(Sb);
    LimbsToBytes(Rb.data(), r, c.ByteSize);
    LimbsToBytes(Sb.data(), sv, c.ByteSize);
    return EncodeSignature(Rb.data(), Sb.data(), Rb.size());
}

} // namespace wirrel
