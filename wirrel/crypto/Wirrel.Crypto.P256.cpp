#include "Wirrel.Crypto.P256.h"

#include <cstring>

#if defined(__x86_64__)
#include <x86intrin.h>
#endif

#include "Wirrel.Crypto.Functions.h"

namespace wirrel {

namespace {

using TWide = unsigned __int128;

// Four limbs, least significant first; in Montgomery form (times 2^256) unless said otherwise.
struct TFe {
    uint64_t v[4];
};

struct TMod {
    uint64_t m[4];
    uint64_t m0inv;  // -m^-1 mod 2^64
    TFe One;         // 2^256 mod m
    TFe R2;          // 2^512 mod m
    uint64_t Exp[4]; // m - 2, the Fermat exponent
};

inline uint64_t Adc(uint64_t a, uint64_t b, uint64_t& Carry)
{
    const TWide s = static_cast<TWide>(a) + b + Carry;
    Carry = static_cast<uint64_t>(s >> 64);
    return static_cast<uint64_t>(s);
}

inline uint64_t Sbb(uint64_t a, uint64_t b, uint64_t& Borrow)
{
    const TWide d = static_cast<TWide>(a) - b - Borrow;
    Borrow = static_cast<uint64_t>(d >> 127);
    return static_cast<uint64_t>(d);
}

// t (with top word t4) minus m when that does not go below zero: t < 2m on entry.
inline void Reduce(TFe& r, uint64_t t0, uint64_t t1, uint64_t t2, uint64_t t3, uint64_t t4, const uint64_t* m)
{
    uint64_t b = 0;
    const uint64_t s0 = Sbb(t0, m[0], b), s1 = Sbb(t1, m[1], b), s2 = Sbb(t2, m[2], b), s3 = Sbb(t3, m[3], b);
    Sbb(t4, 0, b);
    const uint64_t Keep = 0 - b;  // all ones when t < m
    r.v[0] = (t0 & Keep) | (s0 & ~Keep);
    r.v[1] = (t1 & Keep) | (s1 & ~Keep);
    r.v[2] = (t2 & Keep) | (s2 & ~Keep);
    r.v[3] = (t3 & Keep) | (s3 & ~Keep);
}

// (c2 c1 c0) += a b; on x86-64 with the carry flag (the compiler's 128-bit additions move far more).
inline void MulAcc(uint64_t& c0, uint64_t& c1, uint64_t& c2, uint64_t a, uint64_t b)
{
    const TWide p = static_cast<TWide>(a) * b;
#if defined(__x86_64__)
    unsigned long long s0, s1;
    const unsigned char Cf = _addcarry_u64(0, c0, static_cast<uint64_t>(p), &s0);
    c2 += _addcarry_u64(Cf, c1, static_cast<uint64_t>(p >> 64), &s1);
    c0 = s0;
    c1 = s1;
#else
    TWide s = static_cast<TWide>(c0) + static_cast<uint64_t>(p);
    c0 = static_cast<uint64_t>(s);
    s = static_cast<TWide>(c1) + static_cast<uint64_t>(p >> 64) + static_cast<uint64_t>(s >> 64);
    c1 = static_cast<uint64_t>(s);
    c2 += static_cast<uint64_t>(s >> 64);
#endif
}

// a b 2^-256 mod m (operands below m), column by column: each column of the product takes the
// matching terms of q m, where q is chosen word by word to clear the low half.
void MontMul(TFe& r, const TFe& a, const TFe& b, const TMod& md)
{
    const uint64_t* x = a.v;
    const uint64_t* y = b.v;
    const uint64_t* m = md.m;
    uint64_t q[4], o[4], c0 = 0, c1 = 0, c2 = 0;
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i)
            if (k - i >= 0 && k - i < 4)
                MulAcc(c0, c1, c2, x[i], y[k - i]);
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i)
            if (i < k && k - i < 4)
                MulAcc(c0, c1, c2, q[i], m[k - i]);
        if (k < 4) {
            q[k] = c0 * md.m0inv;
            MulAcc(c0, c1, c2, q[k], m[0]);
        } else {
            o[k - 4] = c0;
        }
        c0 = c1;
        c1 = c2;
        c2 = 0;
    }
    Reduce(r, o[0], o[1], o[2], o[3], c0, m);
}

void ModAdd(TFe& r, const TFe& a, const TFe& b, const TMod& md)
{
    uint64_t c = 0;
    const uint64_t t0 = Adc(a.v[0], b.v[0], c), t1 = Adc(a.v[1], b.v[1], c), t2 = Adc(a.v[2], b.v[2], c),
                   t3 = Adc(a.v[3], b.v[3], c);
    Reduce(r, t0, t1, t2, t3, c, md.m);
}

void ModSub(TFe& r, const TFe& a, const TFe& b, const TMod& md)
{
    uint64_t bo = 0;
    const uint64_t t0 = Sbb(a.v[0], b.v[0], bo), t1 = Sbb(a.v[1], b.v[1], bo), t2 = Sbb(a.v[2], b.v[2], bo),
                   t3 = Sbb(a.v[3], b.v[3], bo);
    const uint64_t Mask = 0 - bo;
    uint64_t c = 0;
    r.v[0] = Adc(t0, md.m[0] & Mask, c);
    r.v[1] = Adc(t1, md.m[1] & Mask, c);
    r.v[2] = Adc(t2, md.m[2] & Mask, c);
    r.v[3] = Adc(t3, md.m[3] & Mask, c);
}

inline uint64_t ZeroMask(const TFe& a)
{
    const uint64_t x = a.v[0] | a.v[1] | a.v[2] | a.v[3];
    return ((x | (0 - x)) >> 63) - 1;
}

inline bool Equal(const TFe& a, const TFe& b)
{
    return ((a.v[0] ^ b.v[0]) | (a.v[1] ^ b.v[1]) | (a.v[2] ^ b.v[2]) | (a.v[3] ^ b.v[3])) == 0;
}

inline void Select(TFe& r, uint64_t Mask, const TFe& IfSet, const TFe& IfClear)
{
    for (int i = 0; i < 4; ++i)
        r.v[i] = (IfSet.v[i] & Mask) | (IfClear.v[i] & ~Mask);
}

// a < b as plain integers, as a mask.
inline uint64_t LessMask(const TFe& a, const uint64_t* b)
{
    uint64_t bo = 0;
    for (int i = 0; i < 4; ++i)
        Sbb(a.v[i], b[i], bo);
    return 0 - bo;
}

TFe FromBytes(const uint8_t* p)
{
    return {{ReadUInt64BE(p + 24), ReadUInt64BE(p + 16), ReadUInt64BE(p + 8), ReadUInt64BE(p)}};
}

void ToBytes(uint8_t* p, const TFe& a)
{
    for (int i = 0; i < 4; ++i)
        WriteUInt64BE(a.v[3 - i], p, 8 * i);
}

void ToMont(TFe& r, const TFe& a, const TMod& md) { MontMul(r, a, md.R2, md); }

void FromMont(TFe& r, const TFe& a, const TMod& md)
{
    const TFe One = {{1, 0, 0, 0}};
    MontMul(r, a, One, md);
}

// a^(m - 2) = a^-1 (a in Montgomery form) with a fixed window over the public exponent.
void Invert(TFe& r, const TFe& a, const TMod& md)
{
    TFe T[16], x = md.One;
    T[0] = md.One;
    T[1] = a;
    for (int i = 2; i < 16; ++i)
        MontMul(T[i], T[i - 1], a, md);
    for (int w = 63; w >= 0; --w) {
        for (int i = 0; i < 4; ++i)
            MontMul(x, x, x, md);
        MontMul(x, x, T[(md.Exp[w / 16] >> (4 * (w % 16))) & 15], md);
    }
    r = x;
    SecureWipe(T, sizeof(T));
    SecureWipe(&x, sizeof(x));
}

// Jacobian coordinates (X / Z^2, Y / Z^3); Z = 0 is the point at infinity.
struct TPoint {
    TFe X, Y, Z;
};

struct TCurve {
    TMod P, N;
    TFe B;          // b, Montgomery form modulo p
    TPoint G[16];   // 0 .. 15 times the base point
    uint64_t NPlusRLimit[4];  // p - n: r + n < p exactly when r < p - n
    TCurve();
};

void Double(TPoint& r, const TPoint& a, const TMod& f);
void AddVar(TPoint& r, const TPoint& a, const TPoint& b, const TMod& f);

void Parse(uint64_t* Out, const char* Hex)
{
    const TBytes b = HexToBytes(Hex);
    const TFe v = FromBytes(b.data());
    std::memcpy(Out, v.v, 32);
}

void Prepare(TMod& md, const char* Hex)
{
    Parse(md.m, Hex);
    uint64_t x = md.m[0];
    for (int i = 0; i < 6; ++i)
        x *= 2 - md.m[0] * x;
    md.m0inv = 0 - x;
    // m > 2^255, so 2^256 mod m = 2^256 - m; then 256 doublings give 2^512 mod m.
    uint64_t bo = 0;
    for (int i = 0; i < 4; ++i)
        md.One.v[i] = Sbb(0, md.m[i], bo);
    md.R2 = md.One;
    for (int i = 0; i < 256; ++i)
        ModAdd(md.R2, md.R2, md.R2, md);
    bo = 0;
    md.Exp[0] = Sbb(md.m[0], 2, bo);
    for (int i = 1; i < 4; ++i)
        md.Exp[i] = Sbb(md.m[i], 0, bo);
}

TCurve::TCurve()
{
    Prepare(P, "FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF");
    Prepare(N, "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551");
    TFe t;
    Parse(t.v, "5AC635D8AA3A93E7B3EBBD55769886BC651D06B0CC53B0F63BCE3C3E27D2604B");
    ToMont(B, t, P);
    G[0] = {P.One, P.One, {{0, 0, 0, 0}}};
    Parse(t.v, "6B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296");
    ToMont(G[1].X, t, P);
    Parse(t.v, "4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5");
    ToMont(G[1].Y, t, P);
    G[1].Z = P.One;
    Double(G[2], G[1], P);
    for (int i = 3; i < 16; ++i)
        AddVar(G[i], G[i - 1], G[1], P);
    uint64_t bo = 0;
    for (int i = 0; i < 4; ++i)
        NPlusRLimit[i] = Sbb(P.m[i], N.m[i], bo);
}

const TCurve& Curve()
{
    static const TCurve c;
    return c;
}

// a = -3 doubling (dbl-2001-b); the point at infinity doubles to itself (Z3 = 2 Y Z).
void Double(TPoint& r, const TPoint& a, const TMod& f)
{
    TFe Delta, Gamma, Beta, Alpha, t, u;
    MontMul(Delta, a.Z, a.Z, f);
    MontMul(Gamma, a.Y, a.Y, f);
    MontMul(Beta, a.X, Gamma, f);
    ModSub(t, a.X, Delta, f);
    ModAdd(u, a.X, Delta, f);
    MontMul(Alpha, t, u, f);
    ModAdd(t, Alpha, Alpha, f);
    ModAdd(Alpha, Alpha, t, f);
    ModAdd(t, a.Y, a.Z, f);
    MontMul(r.Z, t, t, f);
    ModSub(r.Z, r.Z, Gamma, f);
    ModSub(r.Z, r.Z, Delta, f);
    ModAdd(Beta, Beta, Beta, f);
    ModAdd(Beta, Beta, Beta, f);  // 4 beta
    MontMul(r.X, Alpha, Alpha, f);
    ModAdd(t, Beta, Beta, f);
    ModSub(r.X, r.X, t, f);
    ModSub(t, Beta, r.X, f);
    MontMul(u, Gamma, Gamma, f);
    ModAdd(u, u, u, f);
    ModAdd(u, u, u, f);
    ModAdd(u, u, u, f);  // 8 gamma^2
    MontMul(r.Y, Alpha, t, f);
    ModSub(r.Y, r.Y, u, f);
}

// The general addition (add-2007-bl); H and R' = S2 - S1 are handed back for the special cases.
void AddGeneral(TPoint& r, const TPoint& a, const TPoint& b, const TMod& f, TFe& H, TFe& Rr)
{
    TFe Z1Z1, Z2Z2, U1, U2, S1, S2, I, J, V, t;
    MontMul(Z1Z1, a.Z, a.Z, f);
    MontMul(Z2Z2, b.Z, b.Z, f);
    MontMul(U1, a.X, Z2Z2, f);
    MontMul(U2, b.X, Z1Z1, f);
    MontMul(t, b.Z, Z2Z2, f);
    MontMul(S1, a.Y, t, f);
    MontMul(t, a.Z, Z1Z1, f);
    MontMul(S2, b.Y, t, f);
    ModSub(H, U2, U1, f);
    ModSub(Rr, S2, S1, f);
    ModAdd(t, H, H, f);
    MontMul(I, t, t, f);
    MontMul(J, H, I, f);
    ModAdd(Rr, Rr, Rr, f);
    MontMul(V, U1, I, f);
    TPoint o;
    MontMul(o.X, Rr, Rr, f);
    ModSub(o.X, o.X, J, f);
    ModSub(o.X, o.X, V, f);
    ModSub(o.X, o.X, V, f);
    ModSub(t, V, o.X, f);
    MontMul(o.Y, Rr, t, f);
    MontMul(t, S1, J, f);
    ModAdd(t, t, t, f);
    ModSub(o.Y, o.Y, t, f);
    ModAdd(t, a.Z, b.Z, f);
    MontMul(o.Z, t, t, f);
    ModSub(o.Z, o.Z, Z1Z1, f);
    ModSub(o.Z, o.Z, Z2Z2, f);
    MontMul(o.Z, o.Z, H, f);
    r = o;
    for (auto* v : {&Z1Z1, &Z2Z2, &U1, &U2, &S1, &S2, &I, &J, &V, &t})
        SecureWipe(v, sizeof(*v));
    SecureWipe(&o, sizeof(o));
}

void SelectPoint(TPoint& r, uint64_t Mask, const TPoint& IfSet, const TPoint& IfClear)
{
    Select(r.X, Mask, IfSet.X, IfClear.X);
    Select(r.Y, Mask, IfSet.Y, IfClear.Y);
    Select(r.Z, Mask, IfSet.Z, IfClear.Z);
}

// Addition without a branch for the multiplications by a secret scalar: either operand may be the
// point at infinity (chosen by mask). a = b and a = -b cannot occur there: with 0 < k < n the
// running point is j P and the table entry i P with 16 <= j and j + i <= k < n.
void AddCt(TPoint& r, const TPoint& a, const TPoint& b, const TMod& f)
{
    TPoint t;
    TFe H, Rr;
    AddGeneral(t, a, b, f, H, Rr);
    SelectPoint(t, ZeroMask(b.Z), a, t);
    SelectPoint(r, ZeroMask(a.Z), b, t);
    SecureWipe(&t, sizeof(t));
    SecureWipe(&H, sizeof(H));
    SecureWipe(&Rr, sizeof(Rr));
}

// Addition with every case, for public points.
void AddVar(TPoint& r, const TPoint& a, const TPoint& b, const TMod& f)
{
    if (ZeroMask(a.Z) != 0) {
        r = b;
        return;
    }
    if (ZeroMask(b.Z) != 0) {
        r = a;
        return;
    }
    TPoint t;
    TFe H, Rr;
    AddGeneral(t, a, b, f, H, Rr);
    if (ZeroMask(H) != 0) {
        if (ZeroMask(Rr) != 0)
            Double(r, a, f);
        else
            r = {f.One, f.One, {{0, 0, 0, 0}}};
        return;
    }
    r = t;
}

// The table entry at a secret index: every entry is read.
void Lookup(TPoint& r, const TPoint* Table, uint64_t Index)
{
    std::memset(&r, 0, sizeof(r));
    for (uint64_t i = 0; i < 16; ++i) {
        const uint64_t d = i ^ Index;
        const uint64_t Mask = ((d | (0 - d)) >> 63) - 1;
        for (int j = 0; j < 4; ++j) {
            r.X.v[j] |= Table[i].X.v[j] & Mask;
            r.Y.v[j] |= Table[i].Y.v[j] & Mask;
            r.Z.v[j] |= Table[i].Z.v[j] & Mask;
        }
    }
}

inline uint64_t Nibble(const TFe& k, int w) { return (k.v[w / 16] >> (4 * (w % 16))) & 15; }

// Affine x and y (plain form) of a point that is not the point at infinity.
void ToAffine(TFe& x, TFe& y, const TPoint& p, const TMod& f)
{
    TFe Zi, Zi2, t;
    Invert(Zi, p.Z, f);
    MontMul(Zi2, Zi, Zi, f);
    MontMul(t, p.X, Zi2, f);
    FromMont(x, t, f);
    MontMul(Zi2, Zi2, Zi, f);
    MontMul(t, p.Y, Zi2, f);
    FromMont(y, t, f);
    SecureWipe(&Zi, sizeof(Zi));
    SecureWipe(&Zi2, sizeof(Zi2));
    SecureWipe(&t, sizeof(t));
}

// Fixed window of four bits over all 64 digits of k.
void MultiplyCt(TPoint& r, const TFe& k, const TPoint* Table, const TMod& f)
{
    TPoint R = Table[0], Q;
    for (int w = 63; w >= 0; --w) {
        if (w != 63)
            for (int i = 0; i < 4; ++i)
                Double(R, R, f);
        Lookup(Q, Table, Nibble(k, w));
        AddCt(R, R, Q, f);
    }
    r = R;
    SecureWipe(&R, sizeof(R));
    SecureWipe(&Q, sizeof(Q));
}

// a mod n for a below 2^256 < 2n.
void ReduceOnce(TFe& r, const TFe& a, const TMod& n) { Reduce(r, a.v[0], a.v[1], a.v[2], a.v[3], 0, n.m); }

} // namespace

bool P256ScalarInRange(const uint8_t* K)
{
    TFe k = FromBytes(K);
    const bool Ok = (~ZeroMask(k) & LessMask(k, Curve().N.m)) != 0;
    SecureWipe(&k, sizeof(k));
    return Ok;
}

int P256CheckPoint(const uint8_t* X, const uint8_t* Y)
{
    const TCurve& c = Curve();
    const TFe x = FromBytes(X), y = FromBytes(Y);
    if ((LessMask(x, c.P.m) & LessMask(y, c.P.m)) == 0)
        return 1;
    TFe xm, ym, Lhs, Rhs, t;
    ToMont(xm, x, c.P);
    ToMont(ym, y, c.P);
    MontMul(Lhs, ym, ym, c.P);
    MontMul(t, xm, xm, c.P);
    MontMul(Rhs, t, xm, c.P);
    ModAdd(t, xm, xm, c.P);
    ModAdd(t, t, xm, c.P);
    ModSub(Rhs, Rhs, t, c.P);
    ModAdd(Rhs, Rhs, c.B, c.P);
    return Equal(Lhs, Rhs) ? 0 : 2;
}

bool P256ScalarMultiply(const uint8_t* K, const uint8_t* PX, const uint8_t* PY, uint8_t* QX, uint8_t* QY)
{
    const TCurve& c = Curve();
    const TMod& f = c.P;
    TFe k = FromBytes(K), x, y;
    TPoint R, Own[16];
    const TPoint* Table = c.G;
    if (PX != nullptr) {
        Own[0] = c.G[0];
        ToMont(Own[1].X, FromBytes(PX), f);
        ToMont(Own[1].Y, FromBytes(PY), f);
        Own[1].Z = f.One;
        Double(Own[2], Own[1], f);
        for (int i = 3; i < 16; ++i)
            AddCt(Own[i], Own[i - 1], Own[1], f);
        Table = Own;
    }
    MultiplyCt(R, k, Table, f);
    const bool Finite = ZeroMask(R.Z) == 0;
    if (Finite) {
        ToAffine(x, y, R, f);
        ToBytes(QX, x);
        ToBytes(QY, y);
    }
    SecureWipe(&k, sizeof(k));
    SecureWipe(&R, sizeof(R));
    SecureWipe(Own, sizeof(Own));
    SecureWipe(&x, sizeof(x));
    SecureWipe(&y, sizeof(y));
    return Finite;
}

bool P256EcdsaSignCore(const uint8_t* E, const uint8_t* D, const uint8_t* K, uint8_t* R, uint8_t* S)
{
    const TCurve& c = Curve();
    const TMod& n = c.N;
    TPoint Q;
    TFe k = FromBytes(K), x, y, r, e, t, u, s;
    MultiplyCt(Q, k, c.G, c.P);
    ToAffine(x, y, Q, c.P);
    ReduceOnce(r, x, n);
    bool Ok = ZeroMask(r) == 0;
    // s = k^-1 (e + r d) mod n.
    ReduceOnce(e, FromBytes(E), n);
    ToMont(t, k, n);
    Invert(s, t, n);
    ToMont(t, r, n);
    ToMont(u, FromBytes(D), n);
    MontMul(t, t, u, n);
    ToMont(u, e, n);
    ModAdd(t, t, u, n);
    MontMul(s, s, t, n);
    FromMont(s, s, n);
    Ok = Ok && ZeroMask(s) == 0;
    ToBytes(R, r);
    ToBytes(S, s);
    for (auto* v : {&k, &x, &y, &r, &e, &t, &u, &s})
        SecureWipe(v, sizeof(*v));
    SecureWipe(&Q, sizeof(Q));
    return Ok;
}

bool P256EcdsaVerifyCore(const uint8_t* E, const uint8_t* R, const uint8_t* S, const uint8_t* QX, const uint8_t* QY)
{
    const TCurve& c = Curve();
    const TMod &f = c.P, &n = c.N;
    TFe e, r = FromBytes(R), w, u1, u2, t;
    ReduceOnce(e, FromBytes(E), n);
    ToMont(t, FromBytes(S), n);
    Invert(w, t, n);
    // A plain operand times w in Montgomery form gives the plain product.
    MontMul(u1, e, w, n);
    MontMul(u2, r, w, n);
    if (ZeroMask(u1) != 0)
        return false;
    TPoint Tq[16], Acc = c.G[0];
    Tq[0] = c.G[0];
    ToMont(Tq[1].X, FromBytes(QX), f);
    ToMont(Tq[1].Y, FromBytes(QY), f);
    Tq[1].Z = f.One;
    Double(Tq[2], Tq[1], f);
    for (int i = 3; i < 16; ++i)
        AddVar(Tq[i], Tq[i - 1], Tq[1], f);
    for (int i = 63; i >= 0; --i) {
        if (i != 63)
            for (int j = 0; j < 4; ++j)
                Double(Acc, Acc, f);
        if (const uint64_t d = Nibble(u1, i))
            AddVar(Acc, Acc, c.G[d], f);
        if (const uint64_t d = Nibble(u2, i))
            AddVar(Acc, Acc, Tq[d], f);
    }
    if (ZeroMask(Acc.Z) != 0)
        return false;
    // x mod n = r: X = x Z^2 with x = r, or x = r + n when that is still below p.
    TFe Z2, Cand;
    MontMul(Z2, Acc.Z, Acc.Z, f);
    ToMont(t, r, f);
    MontMul(Cand, t, Z2, f);
    if (Equal(Cand, Acc.X))
        return true;
    if (LessMask(r, c.NPlusRLimit) == 0)
        return false;
    uint64_t Carry = 0;
    for (int i = 0; i < 4; ++i)
        t.v[i] = Adc(r.v[i], n.m[i], Carry);
    ToMont(t, t, f);
    MontMul(Cand, t, Z2, f);
    return Equal(Cand, Acc.X);
}

} // namespace wirrel
