/*
 * Implements elliptic-curve arithmetic on big integers, with point encoding, DER signature parsing
 * and ECDSA verification built on it. A curve object owns its parameters and base point, and
 * PrepareField must run on P before field multiplication. Points are Jacobian triples: a finite
 * decoded point has Z = 1, Double and Add let Z vary to avoid inversions, and Normalize restores Z
 * = 1. Verification recodes two scalars into signed digits, multiplies, adds the two points and
 * compares x modulo N with r. Signing is handed to the backend, chosen by curve size.
 */
#include "Wirrel.Crypto.EcCryptography.h"

#include "Wirrel.Crypto.Backend.h"
#include "Wirrel.Crypto.Functions.h"

namespace wirrel {

namespace {

using BI = TBigInteger;

BI Zero()
{
    return BI::CreateFromInt64(0);
}
// IsZeroOrNegative alone would also accept negative values, so those are excluded.
bool IsZero(const BI& v)
{
    return v.IsZeroOrNegative() && !v.IsNegative();
}
bool IsOne(const BI& v)
{
    return v.WordCount == 1 && !v.IsNegative() && v.Words[0] == 1;
}
// Deep copy that keeps null as null, so a point with unset coordinates can be copied too.
std::unique_ptr<BI> Copy(const std::unique_ptr<BI>& v)
{
    return v ? std::make_unique<BI>(*v) : nullptr;
}
std::unique_ptr<BI> Own(BI v)
{
    return std::make_unique<BI>(std::move(v));
}

// Must not return: Assign dereferences its cast result straight after the check that calls this.
[[noreturn]] void CannotAssign(const char* From, const char* To)
{
    throw platform::EConvertError(std::string("Cannot assign ") + From + " to " + To);
}

// Stores infinity as (0, 0, 0). All three coordinates are allocated, so later code can dereference
// them.
void SetInfinity(TWirrelCryptoECPointBI& p)
{
    p.X = Own(Zero());
    p.Y = Own(Zero());
    p.Z = Own(Zero());
}

} // namespace

// ---------------------------------------------------------------- points

TWirrelCryptoECPointBI::TWirrelCryptoECPointBI(const TBigInteger& x, const TBigInteger& y, const TBigInteger& z)
    : X(std::make_unique<BI>(x)), Y(std::make_unique<BI>(y)), Z(std::make_unique<BI>(z))
{}

void TWirrelCryptoECPointBI::Assign(const TWirrelCryptoCustomECPoint* Source)
{
    if (Source == nullptr) return;
    const auto* s = dynamic_cast<const TWirrelCryptoECPointBI*>(Source);
    if (s == nullptr) CannotAssign(Source->ClassName(), ClassName());
    if (s == this) return;
    X = Copy(s->X);
    Y = Copy(s->Y);
    Z = Copy(s->Z);
}

// Compares stored coordinates, not the points they represent: (X, Y, 1) and (4X, 8Y, 2) are the
// same curve point but differ here. Add catches that case with its own W and R test.
bool TWirrelCryptoECPointBI::IsEqual(const TWirrelCryptoCustomECPoint* Other) const
{
    const auto* o = dynamic_cast<const TWirrelCryptoECPointBI*>(Other);
    if (o == nullptr) return false;
    auto Same = [](const std::unique_ptr<BI>& a, const std::unique_ptr<BI>& b) {
        return !a || BI::IsEqual(*a, b.get());
    };
    return Same(X, o->X) && Same(Y, o->Y) && Same(Z, o->Z);
}

// ---------------------------------------------------------------- base classes

void TWirrelCryptoCustomECCryptography::Assign(const TWirrelCryptoCustomECCryptography* Source)
{
    if (Source == nullptr) return;
    // Requires the same class name on both sides; the derived Assign relies on this for its
    // static_cast.
    if (std::string(Source->ClassName()) != ClassName()) CannotAssign(Source->ClassName(), ClassName());
    Initialized = Source->Initialized;
    Size = Source->Size;
}

// Does not prepare the field, because a virtual call here would not reach the derived class; the
// derived constructor does it.
TWirrelCryptoECCryptographyBI::TWirrelCryptoECCryptographyBI(const TWirrelCryptoECParameters& Params)
    : TWirrelCryptoCustomECCryptography(Params)
{
    P = Own(BI::CreateFromString(Params.P, 16));
    A = Own(BI::CreateFromString(Params.A, 16));
    B = Own(BI::CreateFromString(Params.B, 16));
    N = Own(BI::CreateFromString(Params.N, 16));
    G = std::make_unique<TWirrelCryptoECPointBI>(BI::CreateFromString(Params.Gx, 16),
                                                 BI::CreateFromString(Params.Gy, 16), BI::CreateFromInt64(1));
}

void TWirrelCryptoECCryptographyBI::Assign(const TWirrelCryptoCustomECCryptography* Source)
{
    if (Source == nullptr) return;
    // Runs first so that a class mismatch throws before any parameter is replaced.
    TWirrelCryptoCustomECCryptography::Assign(Source);
    const auto* s = static_cast<const TWirrelCryptoECCryptographyBI*>(Source);
    P = Copy(s->P);
    A = Copy(s->A);
    B = Copy(s->B);
    N = Copy(s->N);
    G = std::make_unique<TWirrelCryptoECPointBI>();
    G->Assign(s->G.get());
    // P is now a new object, and MulMod needs the Barrett preparation done on it.
    PrepareField();
}

bool TWirrelCryptoECCryptographyBI::IsEqual(const TWirrelCryptoCustomECCryptography* Other) const
{
    if (Other == nullptr) throw EWirrelCryptoError(seInvalidInputArgs);
    if (std::string(Other->ClassName()) != ClassName() || Other->Size != Size) return false;
    const auto* o = static_cast<const TWirrelCryptoECCryptographyBI*>(Other);
    auto Same = [](const std::unique_ptr<BI>& a, const std::unique_ptr<BI>& b) {
        return a && b ? BI::IsEqual(*a, *b) : !a && !b;
    };
    return Same(P, o->P) && Same(A, o->A) && Same(B, o->B) && Same(N, o->N) && G && G->IsEqual(o->G.get());
}

void TWirrelCryptoECCryptographyBI::GenerateKeyPair(IWirrelRandomSource&, std::unique_ptr<TBigInteger>&,
                                                    std::unique_ptr<TWirrelCryptoCustomECPoint>&)
{
    throw EWirrelCryptoError("Use the Wirrel.Crypto facade to generate NIST EC keys");
}

// The byte size alone selects the backend curve, so a curve with other parameters but the same
// size would be signed as the NIST one.
TBytes TWirrelCryptoECCryptographyBI::Sign(const TBytes& Digest, const TBigInteger* PrivateKey)
{
    if (PrivateKey == nullptr) throw EWirrelCryptoError(seInvalidInputArgs);
    uint8_t Curve;
    switch (Size) {
    case 32:
        Curve = ncP256;
        break;
    case 48:
        Curve = ncP384;
        break;
    case 66:
        Curve = ncP521;
        break;
    default:
        throw EWirrelCryptoError("Unsupported ECDSA curve size");
    }
    TBytes Key;
    // Bound before the key bytes are written, so it is already in scope if ToBytes throws.
    TBytesWiper Wipe(Key);
    PrivateKey->ToBytes(Key, Size);
    return NistEcdsaSign(Curve, Digest, Key);
}

std::unique_ptr<TWirrelCryptoCustomECPoint> TWirrelCryptoECCryptographyBI::DecodePoint(const TBytes& Data,
                                                                                       int32_t Offset, int32_t Count)
{
    // The subtraction is done in 64 bits and only after Offset is known to lie within the data, so
    // neither a negative nor an overflowing sum can slip past.
    if (Offset < 0 || Count < 0 || Offset > static_cast<int64_t>(Data.size()) ||
        static_cast<int64_t>(Data.size()) - Offset < Count)
        throw EWirrelCryptoError(seInvalidEcPointFormat);
    auto Point = std::make_unique<TWirrelCryptoECPointBI>();
    if (Count == 1 && Data[Offset] == 0x00) {
        SetInfinity(*Point);
        return Point;
    }
    // Only the uncompressed form is accepted: 0x04, X, Y. For Size = 32 that is 65 bytes.
    if (Count != 2 * Size + 1 || Data[Offset] != 0x04) throw EWirrelCryptoError(seInvalidEcPointFormat);
    Point->X = Own(BI::CreateFromBytes(Data, Offset + 1, Size));
    Point->Y = Own(BI::CreateFromBytes(Data, Offset + 1 + Size, Size));
    Point->Z = Own(BI::CreateFromInt64(IsZero(*Point->X) && IsZero(*Point->Y) ? 0 : 1));
    // The range checks are needed besides IsOnCurve, which reduces modulo P and would therefore
    // accept X + P as another encoding of X. The pair (0, 0) fails the curve equation whenever B
    // is nonzero.
    if (!BI::IsLess(*Point->X, *P) || !BI::IsLess(*Point->Y, *P) || !IsOnCurve(*Point))
        throw EWirrelCryptoError(seInvalidEcPointFormat);
    return Point;
}

// Z is not applied, so a finite point must already be normalized or the bytes will not be its
// affine coordinates.
TBytes TWirrelCryptoECCryptographyBI::EncodePoint(const TWirrelCryptoCustomECPoint* Point)
{
    const auto* p = dynamic_cast<const TWirrelCryptoECPointBI*>(Point);
    if (p == nullptr) throw EWirrelCryptoError(seInvalidInputArgs);
    if (p->AtInfinity()) return TBytes{0x00};
    TBytes Out{0x04}, x, y;
    p->X->ToBytes(x, Size);
    p->Y->ToBytes(y, Size);
    Out.insert(Out.end(), x.begin(), x.end());
    Out.insert(Out.end(), y.begin(), y.end());
    return Out;
}

// Width-5 non-adjacent form, least significant digit first.
TIntArr TWirrelCryptoECCryptographyBI::ComputeWnaf(const TBigInteger& Scalar)
{
    // Recodes the magnitude and puts the sign on each digit.
    const int32_t Sign = Scalar.IsNegative() ? -1 : 1;
    const BI k = Scalar.IsNegative() ? BI::Negate(Scalar) : Scalar;
    const int32_t Bits = k.BitCount();
    // The form can be one digit longer than the scalar: 63 has 6 bits but becomes 64 - 1, which
    // takes 7 digits.
    TIntArr Digits(Bits + 1, 0);
    // Holds the five bits from position i upwards, plus any carry left by a negative digit, so it
    // can reach 32.
    int32_t Window = static_cast<int32_t>(k.LowWord() & 31);
    int32_t i = 0;
    for (;;) {
        // A zero scalar stops here at once and yields no digits, which Multiply turns into
        // infinity.
        if (Window == 0 && i + 5 >= Bits) break;
        int32_t Digit = 0;
        if (Window & 1) {
            // With bit 4 set the digit goes negative and carries 32 upwards: 31 becomes -1. Near
            // the top no bits remain to absorb a carry, so the low four bits are used: scalar 31
            // gives 15 and later 1 at position 4, that is 15 + 16.
            if (Window & 16)
                Digit = i + 5 >= Bits ? (Window & 15) : Window - 32;
            else
                Digit = Window;
            const int32_t Rest = Window - Digit;
            // Digits must be odd and within -15..15, since Multiply has table entries for just
            // these multiples.
            if ((Digit & 1) == 0 || Digit <= -16 || Digit >= 16 || (Rest != 0 && Rest != 16 && Rest != 32))
                throw EWirrelCryptoError(seWnafFailure);
            Window = Rest;
        }
        if (i > Bits) throw EWirrelCryptoError(seWnafFailure);
        Digits[i] = Sign * Digit;
        ++i;
        // Moves up one position and brings in the next scalar bit as bit 4.
        Window = (Window >> 1) + 16 * static_cast<int32_t>(k.TestBit(i + 4));
        if (Window > 32) throw EWirrelCryptoError(seWnafFailure);
    }
    Digits.resize(i);
    return Digits;
}

// Left-to-right double-and-add over the signed digits. The result is infinity or a normalized
// point, so it can be encoded or multiplied again.
std::unique_ptr<TWirrelCryptoCustomECPoint> TWirrelCryptoECCryptographyBI::Multiply(
    const TWirrelCryptoCustomECPoint* Point, const TBigInteger* Scalar)
{
    const auto* p = dynamic_cast<const TWirrelCryptoECPointBI*>(Point);
    // Z = 1 is required, which also rejects the point at infinity.
    if (p == nullptr || Scalar == nullptr || !p->Z || !IsOne(*p->Z)) throw EWirrelCryptoError(seInvalidInputArgs);
    const TIntArr Digits = ComputeWnaf(*Scalar);
    std::vector<TWirrelCryptoECPointBI> Table(8);
    Table[0].Assign(p);
    TWirrelCryptoECPointBI D;
    Double(*p, D);
    // Table[k] becomes (2k + 1) times the point, from 1 up to 15, by adding the doubled point each
    // time.
    for (int k = 1; k < 8; ++k) {
        Add(D, Table[k - 1], Table[k]);
        // Entries with Z = 1 let Add skip the scaling by Z2 in the main loop, at the price of one
        // inversion each.
        if (NormalizesPrecomputed() && !Table[k].AtInfinity()) Normalize(Table[k]);
    }
    auto R = std::make_unique<TWirrelCryptoECPointBI>();
    bool AtInfinity = true, Negated = false;
    for (size_t n = Digits.size(); n-- > 0;) {
        if (!AtInfinity) Double(*R, *R);
        const int32_t d = Digits[n];
        if (d == 0) continue;
        // The accumulator changes sign instead of the table entry. For 63, digits 1 then -1: R
        // reaches 64P, is negated to -64P, gains P to become -63P, and the final negation gives
        // 63P.
        if ((d < 0) != Negated) {
            if (!AtInfinity) Negate(*R);
            Negated = !Negated;
        }
        const TWirrelCryptoECPointBI& Entry = Table[std::abs(d) / 2];
        if (AtInfinity) {
            R->Assign(&Entry);
            AtInfinity = false;
        } else {
            Add(*R, Entry, *R);
        }
    }
    if (AtInfinity) {
        SetInfinity(*R);
        return R;
    }
    if (Negated) Negate(*R);
    if (!R->AtInfinity()) Normalize(*R);
    return R;
}

// Accepts strict DER only: SEQUENCE of two positive INTEGERs with nothing after them. The outputs
// are big-endian without the sign byte, and both are empty on failure.
bool ParseEcdsaSignature(const TBytes& Sig, TBytes& R, TBytes& S)
{
    R.clear();
    S.clear();
    size_t Pos = 0;
    auto Length = [&](size_t& Value) {
        if (Pos >= Sig.size()) return false;
        const uint8_t b = Sig[Pos++];
        if (b < 0x80) {
            Value = b;
            return true;
        }
        if (b != 0x81 && b != 0x82) return false;
        const size_t n = b - 0x80;
        // A leading zero length byte is not minimal and is refused.
        if (Pos + n > Sig.size() || Sig[Pos] == 0) return false;
        Value = 0;
        for (size_t i = 0; i < n; ++i) Value = (Value << 8) | Sig[Pos++];
        // Lengths below 128 must use the short form. A P-521 signature with two 66-byte integers
        // has 136 content bytes, written 0x81 0x88.
        return Value >= 128;
    };
    auto Integer = [&](TBytes& Out, size_t End) {
        if (Pos >= End || Sig[Pos++] != 0x02) return false;
        size_t L;
        if (!Length(L) || L < 1 || Pos + L > End) return false;
        if (Sig[Pos] & 0x80) return false;
        // A leading zero is allowed only when the next byte has its top bit set: 00 80 gives 80,
        // while 00 7F and a lone 00 are refused.
        if (Sig[Pos] == 0 && (L < 2 || !(Sig[Pos + 1] & 0x80))) return false;
        const size_t Skip = Sig[Pos] == 0 ? 1 : 0;
        Out.assign(Sig.begin() + Pos + Skip, Sig.begin() + Pos + L);
        Pos += L;
        return true;
    };
    size_t SeqLength;
    // Evaluation order matters: each step advances Pos, and the length comparison must see Pos
    // just after the header.
    const bool Ok = Sig.size() >= 2 && Sig[Pos++] == 0x30 && Length(SeqLength) && SeqLength == Sig.size() - Pos &&
                    Integer(R, Sig.size()) && Integer(S, Sig.size()) && Pos == Sig.size();
    if (!Ok) {
        R.clear();
        S.clear();
    }
    return Ok;
}

// SEC 1, 4.1.4.
bool TWirrelCryptoECCryptographyBI::Verify(const TBytes& Digest, const TBytes& Signature,
                                           const TWirrelCryptoCustomECPoint* PublicKey)
{
    const size_t Take = std::min<size_t>(Digest.size(), static_cast<size_t>(Size));
    BI e = BI::CreateFromBytes(Digest, 0, static_cast<int32_t>(Take));
    // Keeps the leftmost bits of the digest, up to the bit length of N. On P-521 a digest of 66 or
    // more bytes gives 528 - 521 = 7 bits to drop; a 64-byte one gives a negative excess and is
    // left whole.
    const int32_t Excess = static_cast<int32_t>(8 * Take) - N->BitCount();
    if (Excess > 0) e = BI::ShiftRight(e, Excess);
    TBytes rb, sb;
    if (!ParseEcdsaSignature(Signature, rb, sb)) return false;
    const BI r = BI::CreateFromBytes(rb), s = BI::CreateFromBytes(sb), One = BI::CreateFromInt64(1);
    // Both must lie in 1..N-1; a zero s would have no inverse.
    if (BI::IsLess(r, One) || !BI::IsLess(r, *N) || BI::IsLess(s, One) || !BI::IsLess(s, *N)) return false;
    const BI w = BI::ModInverse(s, *N);
    const BI u1 = BI::Modulo(BI::Multiply(e, w), *N);
    const BI u2 = BI::Modulo(BI::Multiply(r, w), *N);
    auto P1 = Multiply(G.get(), &u1);
    // Throws rather than returning false if the key is null, infinite or not normalized.
    auto P2 = Multiply(PublicKey, &u2);
    auto& p1 = static_cast<TWirrelCryptoECPointBI&>(*P1);
    auto& p2 = static_cast<TWirrelCryptoECPointBI&>(*P2);
    if (p1.AtInfinity() || p2.AtInfinity()) return false;
    TWirrelCryptoECPointBI R;
    Add(p1, p2, R);
    if (R.AtInfinity()) return false;
    Normalize(R);
    // x is below P but may be N or more, so it is reduced before the comparison with r.
    return BI::IsEqual(BI::Modulo(*R.X, *N), r);
}

// ---------------------------------------------------------------- prime-field arithmetic (IEEE 1363-2000, A.10)

TWirrelCryptoECCryptographyFp::TWirrelCryptoECCryptographyFp(const TWirrelCryptoECParameters& Params)
    : TWirrelCryptoECCryptographyBI(Params)
{
    PrepareField();
}

void TWirrelCryptoECCryptographyFp::PrepareField()
{
    if (!P) throw EWirrelCryptoError(seEcNotInitialized);
    P->PrepareBarrett();
}

TBigInteger TWirrelCryptoECCryptographyFp::MulMod(const TBigInteger& a, const TBigInteger& b) const
{
    return BI::MulModBarrett(a, b, *P);
}

TBigInteger TWirrelCryptoECCryptographyFp::AddMod(const TBigInteger& a, const TBigInteger& b) const
{
    // Expects both inputs in 0..P-1, so one subtraction is enough: modulo 7, 5 + 6 = 11 gives 4.
    BI r = BI::Add(a, b);
    if (!BI::IsLess(r, *P)) r = BI::Subtract(r, *P);
    return r;
}

TBigInteger TWirrelCryptoECCryptographyFp::SubMod(const TBigInteger& a, const TBigInteger& b) const
{
    BI r = BI::Subtract(a, b);
    // Inputs below P give a difference above -P, so one addition suffices: modulo 7, 2 - 5 = -3
    // gives 4.
    if (r.IsNegative()) r = BI::Add(r, *P);
    return r;
}

void TWirrelCryptoECCryptographyFp::Negate(TWirrelCryptoECPointBI& Point)
{
    // A zero Y is left alone, as P - 0 would be P and fall outside 0..P-1.
    if (Point.Y && Point.Z && !IsZero(*Point.Y) && !IsZero(*Point.Z)) Point.Y = Own(BI::Subtract(*P, *Point.Y));
}

// A.10.4 with a general coefficient a.
void TWirrelCryptoECCryptographyFp::Double(const TWirrelCryptoECPointBI& p, TWirrelCryptoECPointBI& Result)
{
    if (p.AtInfinity()) {
        SetInfinity(Result);
        return;
    }
    const bool ZOne = IsOne(*p.Z);
    const BI X2 = MulMod(*p.X, *p.X);
    // M = 3X^2 + A Z^4, with the Z powers skipped when Z is 1.
    BI M = AddMod(AddMod(X2, X2), X2);
    if (ZOne) {
        M = AddMod(M, *A);
    } else {
        const BI Z2 = MulMod(*p.Z, *p.Z);
        M = AddMod(M, MulMod(*A, MulMod(Z2, Z2)));
    }
    BI Z3 = ZOne ? AddMod(*p.Y, *p.Y) : MulMod(AddMod(*p.Y, *p.Y), *p.Z);
    const BI Y2 = MulMod(*p.Y, *p.Y);
    // S = 4XY^2 by two doublings; T below is 8Y^4 by three.
    BI S = MulMod(*p.X, Y2);
    S = AddMod(S, S);
    S = AddMod(S, S);
    BI X3 = SubMod(MulMod(M, M), AddMod(S, S));
    BI T = MulMod(Y2, Y2);
    T = AddMod(T, T);
    T = AddMod(T, T);
    T = AddMod(T, T);
    BI Y3 = SubMod(MulMod(M, SubMod(S, X3)), T);
    // Written only after all reads of p, because Multiply passes the same point as input and
    // result.
    Result.X = Own(std::move(X3));
    Result.Y = Own(std::move(Y3));
    Result.Z = Own(std::move(Z3));
}

// A.10.5.
void TWirrelCryptoECCryptographyFp::Add(const TWirrelCryptoECPointBI& p1, const TWirrelCryptoECPointBI& p2,
                                        TWirrelCryptoECPointBI& Result)
{
    if (&p1 == &p2 || p1.IsEqual(&p2)) {
        Double(p1, Result);
        return;
    }
    if (p1.AtInfinity()) {
        Result.Assign(&p2);
        return;
    }
    if (p2.AtInfinity()) {
        Result.Assign(&p1);
        return;
    }
    const bool Z1One = IsOne(*p1.Z), Z2One = IsOne(*p2.Z);
    // Brings both points to a common denominator: U0 = X1 Z2^2 and S0 = Y1 Z2^3, and likewise U1,
    // S1 with Z1.
    BI U0 = *p1.X, S0 = *p1.Y, U1 = *p2.X, S1 = *p2.Y;
    if (!Z2One) {
        const BI Z2Sq = MulMod(*p2.Z, *p2.Z);
        U0 = MulMod(U0, Z2Sq);
        S0 = MulMod(S0, MulMod(Z2Sq, *p2.Z));
    }
    if (!Z1One) {
        const BI Z1Sq = MulMod(*p1.Z, *p1.Z);
        U1 = MulMod(U1, Z1Sq);
        S1 = MulMod(S1, MulMod(Z1Sq, *p1.Z));
    }
    const BI W = SubMod(U0, U1), R = SubMod(S0, S1);
    // Equal x means the general formula would give Z3 = 0. Equal y as well means the same point
    // under different Z, which must be doubled; otherwise the points are opposite and sum to
    // infinity.
    if (IsZero(W)) {
        if (IsZero(R)) {
            const TWirrelCryptoECPointBI Copy1 = [&] {
                TWirrelCryptoECPointBI c;
                c.Assign(&p1);
                return c;
            }();
            Double(Copy1, Result);
        } else {
            SetInfinity(Result);
        }
        return;
    }
    const BI T = AddMod(U0, U1), M = AddMod(S0, S1);
    BI Z3 = W;
    if (!Z1One) Z3 = MulMod(Z3, *p1.Z);
    if (!Z2One) Z3 = MulMod(Z3, *p2.Z);
    const BI W2 = MulMod(W, W);
    const BI TW2 = MulMod(T, W2);
    BI X3 = SubMod(MulMod(R, R), TW2);
    const BI V = SubMod(TW2, AddMod(X3, X3));
    BI Y3 = SubMod(MulMod(V, R), MulMod(M, MulMod(W2, W)));
    // Halves modulo P: adding the odd P makes an odd value even without changing its residue.
    // Modulo 7, 3 becomes 10 and then 5, and 2 * 5 = 10 is 3 again.
    if (Y3.IsOdd()) Y3 = BI::Add(Y3, *P);
    Y3 = BI::ShiftRight(Y3, 1);
    Result.X = Own(std::move(X3));
    Result.Y = Own(std::move(Y3));
    Result.Z = Own(std::move(Z3));
}

void TWirrelCryptoECCryptographyFp::Normalize(TWirrelCryptoECPointBI& Point)
{
    // Z = 0 has no inverse, so callers test for infinity first.
    if (Point.AtInfinity()) throw EWirrelCryptoError(sePointAtInfinity);
    if (IsOne(*Point.Z)) return;
    // One inversion yields the affine x = X / Z^2 and y = Y / Z^3.
    const BI Zi = BI::ModInverse(*Point.Z, *P);
    const BI Zi2 = MulMod(Zi, Zi);
    Point.X = Own(MulMod(*Point.X, Zi2));
    Point.Y = Own(MulMod(*Point.Y, MulMod(Zi2, Zi)));
    Point.Z = Own(BI::CreateFromInt64(1));
}

// Checks y^2 = x^3 + Ax + B and ignores Z, so it is meaningful for affine coordinates only.
bool TWirrelCryptoECCryptographyFp::IsOnCurve(const TWirrelCryptoECPointBI& Point)
{
    if (!P || !A || !B) throw EWirrelCryptoError("The EC curve is not initialized");
    if (!Point.X || !Point.Y) return false;
    const BI x = BI::Modulo(*Point.X, *P), y = BI::Modulo(*Point.Y, *P);
    const BI Rhs = BI::Modulo(BI::Add(BI::Add(MulMod(MulMod(x, x), x), MulMod(*A, x)), *B), *P);
    return BI::IsEqual(Rhs, MulMod(y, y));
}

} // namespace wirrel
