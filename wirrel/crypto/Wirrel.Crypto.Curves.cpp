// Domain parameters of the big-integer curve classes (FIPS 186-4, D.1.2) and ECDSA verification.

#include <cstring>
#include <utility>

#include "Wirrel.Crypto.Backend.h"
#include "Wirrel.Crypto.EcCryptography.h"
#include "Wirrel.Crypto.P256.h"
#include "Wirrel.Crypto.h"

namespace wirrel {

namespace {

// Parameters are kept as big-endian hex text, since the big-integer curve class parses each of
// them in base 16.
struct TCurveTexts {
    // Field width in bytes, rounded up: 521 bits need 66 bytes, hence 132 hex digits per value in
    // the last row.
    int32_t Size;
    const char *P, *A, *B, *Gx, *Gy, *N;
};

// Indexed directly by the curve identifier, so the rows must stay in the order of its values. In
// each row A equals P - 3.
const TCurveTexts Curves[3] = {
    {32, "FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF",
     "FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFC",
     "5AC635D8AA3A93E7B3EBBD55769886BC651D06B0CC53B0F63BCE3C3E27D2604B",
     "6B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296",
     "4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5",
     "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551"},
    {48, "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFF0000000000000000FFFFFFFF",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFF0000000000000000FFFFFFFC",
     "B3312FA7E23EE7E4988E056BE3F82D19181D9C6EFE8141120314088F5013875AC656398D8A2ED19D2A85C8EDD3EC2AEF",
     "AA87CA22BE8B05378EB1C71EF320AD746E1D3B628BA79B9859F741E082542A385502F25DBF55296C3A545E3872760AB7",
     "3617DE4A96262C6F5D9E98BF9292DC29F8F41DBD289A147CE9DA3113B5F0B8C00A60B1CE1D7E819D7A431D7C90EA0E5F",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFC7634D81F4372DDF581A0DB248B0A77AECEC196ACCC52973"},
    {66,
     "01FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"
     "FFFFFFFFFFFFFFFFFFF",
     "01FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"
     "FFFFFFFFFFFFFFFFFFC",
     "0051953EB9618E1C9A1F929A21A0B68540EEA2DA725B99B315F3B8B489918EF109E156193951EC7E937B1652C0BD3BB1BF073573DF883D2C3"
     "4F1EF451FD46B503F00",
     "00C6858E06B70404E9CD9E3ECB662395B4429C648139053FB521F828AF606B4D3DBAA14B5E77EFE75928FE1DC127A2FFA8DE3348B3C1856A4"
     "29BF97E7E31C2E5BD66",
     "011839296A789A3BC0045C8A5FB42C7D1BD998F54449579B446817AFBD17273E662C97EE72995EF42640C550B9013FAD0761353C7086A272C"
     "24088BE94769FD16650",
     "01FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFA51868783BF2F966B7FCC0148F709A5D03BB5C9B8899C4"
     "7AEBB6FB71E91386409"},
};

} // namespace

void FillCurveParameters(TWirrelCryptoCurveId Curve, TWirrelCryptoECParameters& Params)
{
    // Must come before the lookup, because a larger identifier would index past the last row.
    if (Curve > weP521) throw EWirrelCryptoError("Unsupported elliptic curve");
    const TCurveTexts& c = Curves[Curve];
    Params.CurveTag = static_cast<uint8_t>(Curve + 1);
    Params.CryptographyClass = "TWirrelCryptoECCryptographyFp";
    Params.Size = c.Size;
    Params.P = c.P;
    Params.A = c.A;
    Params.B = c.B;
    Params.Gx = c.Gx;
    Params.Gy = c.Gy;
    Params.N = c.N;
}

// Each call parses the texts and prepares the field again, so a caller doing repeated work should
// keep the object.
std::unique_ptr<TWirrelCryptoECCryptographyFp> CreateCurve(TWirrelCryptoCurveId Curve)
{
    TWirrelCryptoECParameters Params;
    FillCurveParameters(Curve, Params);
    return std::make_unique<TWirrelCryptoECCryptographyFp>(Params);
}

// A bad signature gives false, but on the big-integer path a malformed or off-curve key makes
// DecodePoint throw EWirrelCryptoError.
bool EcdsaVerify(TWirrelCryptoCurveId Curve, const TBytes& Digest, const TBytes& Signature, const TBytes& PublicPoint)
{
    // The single byte 0 encodes the point at infinity. DecodePoint would accept it and Multiply
    // would then throw because Z is not 1, so it is turned into a plain false here.
    if (PublicPoint.size() == 1 && PublicPoint[0] == 0) return false;
    // P-256 with a valid uncompressed key: the 64-bit arithmetic, with the same answers as the
    // big-integer curve below (which still decides every other case).
    if (Curve == weP256 && NistP256PointValid(PublicPoint)) {
        TBytes rb, sb;
        if (!ParseEcdsaSignature(Signature, rb, sb)) return false;
        uint8_t R[32] = {}, S[32] = {};
        // Turns both integers into fixed 32-byte big-endian form: leading zeros are dropped and
        // the rest is right-aligned. A 31-byte r lands in R[1..31], and R[0] stays 0 from the
        // initializer.
        for (auto [From, To] : {std::pair<TBytes*, uint8_t*>{&rb, R}, {&sb, S}}) {
            size_t Skip = 0;
            while (Skip < From->size() && (*From)[Skip] == 0) ++Skip;
            const size_t Length = From->size() - Skip;
            // A longer value cannot be below the 256-bit order, and it would make the offset 32 -
            // Length wrap around.
            if (Length > 32) return false;
            std::memcpy(To + 32 - Length, From->data() + Skip, Length);
        }
        if (!P256ScalarInRange(R) || !P256ScalarInRange(S)) return false;
        return NistP256EcdsaVerify(Digest, R, S, PublicPoint);
    }
    // Reached by P-384, P-521 and any P-256 key that the check above did not accept.
    auto c = CreateCurve(Curve);
    auto Point = c->DecodePoint(PublicPoint, 0, static_cast<int32_t>(PublicPoint.size()));
    return c->Verify(Digest, Signature, Point.get());
}

} // namespace wirrel
