// Errors, shared byte routines, hexadecimal text, word buffers, curve classes and the fixed-width
// point addition.

#include "Wirrel.Crypto.Backend.h"
#include "Wirrel.Crypto.Buffer.h"
#include "Wirrel.Crypto.EcCryptography.h"
#include "Wirrel.Crypto.h"

#include "CryptoTestUtil.h"

using namespace wirrel;
using namespace wirrel::test;

TEST(Errors, CodesMessagesAndFamily)
{
    // Given only a code, the error supplies the message that belongs to it; given only a text, as
    // in the "plain" case, it falls back to seInternalError.
    const EWirrelCryptoError a(seElementNotFound);
    EXPECT_STREQ(a.what(), "ASN.1 element was not found");
    EXPECT_EQ(static_cast<int>(a.Code()), 17);
    EXPECT_EQ(EWirrelCryptoError("plain").Code(), seInternalError);
    // Arguments are passed as text even for %d, so "3" is inserted as it stands.
    const auto f = EWirrelCryptoError::CreateFmt("%s has %d", {"x", "3"});
    EXPECT_STREQ(f.what(), "x has 3");
    EXPECT_EQ(f.Code(), seInternalError);
    EXPECT_EQ(EWirrelCryptoError::CreateFmtCode("%s", {"y"}, seCannotConvert).Code(), seCannotConvert);
    EXPECT_STREQ(CryptoErrorName(seWnafFailure), "seWnafFailure");
    // Catching by the base type proves that the authentication error belongs to the same family,
    // so one handler covers both.
    try {
        throw EWirrelCryptoAuthenticationError("Ciphertext authentication failed");
    } catch (const EWirrelCryptoError& e) {
        EXPECT_STREQ(e.what(), "Ciphertext authentication failed");
    }
}

TEST(Errors, ObjectListOwnsItems)
{
    // Static because a local class cannot use automatic variables of the function around it. That
    // makes the value outlive a run, hence the reset to 0 before use.
    static int Alive;
    struct TItem {
        TItem() { ++Alive; }
        ~TItem() { --Alive; }
    };
    Alive = 0;
    std::unique_ptr<TItem> Kept;
    {
        TWirrelCryptoObjectList<TItem> List;
        for (int i = 0; i < 3; ++i) List.Add(std::make_unique<TItem>());
        // A null entry is accepted and creates no item, so the count of live items stays at 3.
        List.Add(nullptr);
        EXPECT_EQ(Alive, 3);
        // Extract hands ownership to Kept, so Clear destroys the other two items and the count
        // falls from 3 to 1.
        Kept = List.Extract(List[1]);
        List.Clear();
        EXPECT_EQ(Alive, 1);
        // This item is left in the list on purpose: the end of the scope must destroy it and bring
        // the count from 2 back to 1.
        List.Add(std::make_unique<TItem>());
    }
    EXPECT_EQ(Alive, 1);
}

TEST(Functions, HexTextAndByteRoutines)
{
    // An odd number of digits is read as if a leading zero stood in front, so abc becomes 0A BC.
    EXPECT_EQ(HexToBytes("abc"), (TBytes{0x0A, 0xBC}));
    EXPECT_TRUE(HexToBytes("").empty());
    EXPECT_THROW_MSG(HexToBytes("0g"), platform::EConvertError, "Invalid hexadecimal character: g");
    EXPECT_EQ(BytesToHex({0x01, 0xAB}, ":"), "01:AB");
    EXPECT_EQ(BytesToHex({}, ":"), "");
    // The separator is checked even when there are no bytes to separate.
    EXPECT_THROW_MSG(BytesToHex({}, ""), platform::EArgumentException, "Hexadecimal separator must be one character");
    EXPECT_THROW_MSG(BytesToHex({1}, "::"), platform::EArgumentException,
                     "Hexadecimal separator must be one character");
    // Counts of 0 and 32 must both return the input. They are the edge cases because shifting a
    // 32-bit value by 32 is undefined in C++.
    EXPECT_EQ(RotateLeft32(0x80000001u, 0), 0x80000001u);
    EXPECT_EQ(RotateLeft32(0x80000001u, 32), 0x80000001u);
    EXPECT_EQ(RotateLeft32(0x80000001u, 1), 0x00000003u);
    uint8_t Buf[12] = {};
    const uint8_t Ones[6] = {1, 1, 1, 1, 1, 1};
    // The offset counts 32-bit words while the length counts bytes: offset 1 starts at byte 4, and
    // six bytes reach up to byte 9.
    XorIntoWords(Buf, 1, Ones, 6);
    const uint8_t Expected[12] = {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0};
    EXPECT_EQ(std::memcmp(Buf, Expected, 12), 0);
    EXPECT_EQ(BytesDiffer(Buf, Expected, 12), 0);
    EXPECT_NE(BytesDiffer(Buf, Ones, 6), 0);
    // The last character lies beyond U+FFFF and becomes a surrogate pair, so 7 bytes of UTF-8 turn
    // into 4 UTF-16 units.
    EXPECT_EQ(Utf8ToText("a\xC3\xA9\xF0\x9F\x98\x80"), std::u16string(u"a\u00E9\U0001F600"));
}

TEST(Buffer, RangeTestedWordCopy)
{
    // On a little-endian machine these two words hold the bytes 01 to 08 in memory order, which
    // makes each copied byte easy to follow.
    TLongWordArr Src{0x04030201, 0x08070605}, Dst(2, 0);
    // Offsets and count are in bytes, not words. Bytes 02 to 06 land at positions 2 to 6, so the
    // destination reads 00 00 02 03 04 05 06 00.
    TWirrelCryptoBuffer::Copy(Src, 1, Dst, 2, 5);
    EXPECT_EQ(Dst[0], 0x03020000u);
    EXPECT_EQ(Dst[1], 0x00060504u);
    // An offset equal to the length, 8 bytes, is valid for an empty copy; offset 9 is refused
    // below even with a count of 0.
    EXPECT_NO_THROW(TWirrelCryptoBuffer::Copy(Src, 8, Dst, 8, 0));
    EXPECT_THROW_MSG(TWirrelCryptoBuffer::Copy(Src, 9, Dst, 0, 0), platform::EArgumentOutOfRange,
                     "Source buffer range is out of bounds");
    EXPECT_THROW_MSG(TWirrelCryptoBuffer::Copy(Src, 0, Dst, 0, -1), platform::EArgumentOutOfRange,
                     "Source buffer range is out of bounds");
    EXPECT_THROW_MSG(TWirrelCryptoBuffer::Copy(Src, 0, Dst, 5, 4), platform::EArgumentOutOfRange,
                     "Destination buffer range is out of bounds");
    // Bytes 0 to 3 move up by one, giving 01 01 02 03 04. A plain forward byte loop would smear
    // the first byte and leave 0x01010101.
    TWirrelCryptoBuffer::Copy(Src, 0, Src, 1, 4); // overlapping
    EXPECT_EQ(Src[0], 0x03020101u);
}

TEST(NistBackend, AdditionSpecialCases)
{
    // The complete addition's masked selections run one after another, later ones overriding: the
    // pins below fail if the infinity cases are chosen before the H = 0 cases or not at all.
    const struct {
        // Id selects the curve in the facade, Curve the same one in the backend. Size is the width
        // of a scalar in bytes; 521 bits need 66.
        TWirrelCryptoCurveId Id;
        uint8_t Curve;
        int32_t Size;
    } Curves[] = {{weP256, ncP256, 32}, {weP384, ncP384, 48}, {weP521, ncP521, 66}};
    for (const auto& c : Curves) {
        SCOPED_TRACE(c.Size);
        auto Scalar = [&](const TBigInteger& v) {
            TBytes b;
            v.ToBytes(b, c.Size);
            return b;
        };
        // The curve object is a temporary that dies at the end of this statement, so N is kept as
        // a value, not as a pointer into it.
        const TBigInteger N = *CreateCurve(c.Id)->N;
        auto Times = [&](int64_t k) { return EcPublicKey(c.Id, Scalar(TBigInteger::CreateFromInt64(k))); };
        const TBytes G = Times(1), G2 = Times(2), G3 = Times(3);
        // N times G is the point at infinity, so (N - 1) times G is the negative of G: same x,
        // opposite y.
        const TBytes MinusG = EcPublicKey(c.Id, Scalar(TBigInteger::Subtract(N, TBigInteger::CreateFromInt64(1))));
        const TBytes Inf{0x00};
        EXPECT_EQ(NistAddEncodedPoints(c.Curve, Inf, G), G);
        EXPECT_EQ(NistAddEncodedPoints(c.Curve, G, Inf), G);
        // Equal x on both sides makes H = 0. Equal y then calls for a doubling, while opposite y,
        // in the next two checks, must give infinity.
        EXPECT_EQ(NistAddEncodedPoints(c.Curve, G, G), G2);
        EXPECT_EQ(NistAddEncodedPoints(c.Curve, G, MinusG), Inf);
        EXPECT_EQ(NistAddEncodedPoints(c.Curve, MinusG, G), Inf);
        EXPECT_EQ(NistAddEncodedPoints(c.Curve, Inf, Inf), Inf);
        EXPECT_EQ(NistAddEncodedPoints(c.Curve, G2, G), G3);
        EXPECT_EQ(NistAddEncodedPoints(c.Curve, G, G2), G3);
    }
    // The curve number is refused even though both operands are infinity and the sum would need no
    // curve arithmetic.
    EXPECT_THROW_MSG(NistAddEncodedPoints(7, TBytes{0x00}, TBytes{0x00}), EWirrelCryptoError,
                     "Unsupported NIST elliptic curve");
}

TEST(EcCurves, PointsWnafAndAssign)
{
    auto c = CreateCurve(weP256);
    const TBytes Inf{0x00};
    auto P = c->DecodePoint(Inf, 0, 1);
    EXPECT_EQ(c->EncodePoint(P.get()), Inf);
    // Returns the code of the error f raises. If nothing is thrown it returns seInternalError,
    // which no check below expects, so a missing exception fails too.
    auto Code = [&](auto&& f) {
        try {
            f();
        } catch (const EWirrelCryptoError& e) {
            return e.Code();
        }
        return seInternalError;
    };
    TBytes ZeroPoint(65);
    ZeroPoint[0] = 0x04;
    // The prefix and length are right for an uncompressed point, but (0, 0) does not satisfy the
    // P-256 equation, so decoding must test that the point is on the curve.
    EXPECT_EQ(Code([&] { c->DecodePoint(ZeroPoint, 0, 65); }), seInvalidEcPointFormat);
    TBytes One(32);
    One[31] = 1;
    TBytes Gb = EcPublicKey(weP256, One);
    TBytes Compressed(Gb.begin(), Gb.begin() + 33);
    Compressed[0] = 0x02;
    // Compressed points are refused by their format, even where the x coordinate is that of a real
    // point.
    EXPECT_EQ(Code([&] { c->DecodePoint(Compressed, 0, 33); }), seInvalidEcPointFormat);
    // Offset 1 plus 65 bytes runs one byte past the 65-byte buffer.
    EXPECT_EQ(Code([&] { c->DecodePoint(Gb, 1, 65); }), seInvalidEcPointFormat);
    auto G = c->DecodePoint(Gb, 0, 65);
    EXPECT_EQ(c->EncodePoint(G.get()), Gb);
    const TBigInteger Zero = TBigInteger::CreateFromInt64(0), Seven = TBigInteger::CreateFromInt64(7);
    // Zero has no digits, so the multiplication loop has nothing to add and the result stays at
    // infinity, as it does for a multiple of the group order.
    EXPECT_TRUE(TWirrelCryptoECCryptographyBI::ComputeWnaf(Zero).empty());
    EXPECT_EQ(c->EncodePoint(c->Multiply(G.get(), &Zero).get()), Inf);
    EXPECT_EQ(c->EncodePoint(c->Multiply(G.get(), c->N.get()).get()), Inf);
    const TBigInteger OneBI = TBigInteger::CreateFromInt64(1);
    EXPECT_EQ(c->EncodePoint(c->Multiply(G.get(), &OneBI).get()), Gb);
    const TIntArr W7 = TWirrelCryptoECCryptographyBI::ComputeWnaf(Seven);
    // A single nonzero digit means the window is wide enough to hold 7 as one digit; the narrowest
    // signed form would need two, 8 - 1.
    EXPECT_EQ(std::count_if(W7.begin(), W7.end(), [](int32_t d) { return d != 0; }), 1);
    TBytes SevenKey(32);
    SevenKey[31] = 7;
    EXPECT_EQ(c->EncodePoint(c->Multiply(G.get(), &Seven).get()), EcPublicKey(weP256, SevenKey));
    // Assign copies; a different curve kind is refused.
    TWirrelCryptoECCryptographyFp Copy;
    Copy.Assign(c.get());
    EXPECT_TRUE(Copy.IsEqual(c.get()));
    std::unique_ptr<TBigInteger> Priv;
    std::unique_ptr<TWirrelCryptoCustomECPoint> Pub;
    EXPECT_THROW_MSG(c->GenerateKeyPair(SystemRandom(), Priv, Pub), EWirrelCryptoError,
                     "Use the Wirrel.Crypto facade to generate NIST EC keys");
    TWirrelCryptoECPointBI Affine;
    Affine.Assign(G.get());
    EXPECT_TRUE(Affine.IsEqual(G.get()));
    // Signature DER strictness.
    TBytes r, s;
    // A SEQUENCE of 6 content bytes holding two INTEGERs of value 1. Each refused variant below
    // departs from this one in a single point of encoding.
    EXPECT_TRUE(ParseEcdsaSignature(Hex("3006020101020101"), r, s));
    EXPECT_FALSE(ParseEcdsaSignature(Hex("300602010102010100"), r, s)); // trailing
    EXPECT_FALSE(ParseEcdsaSignature(Hex("3080020101020101"), r, s)); // 0x80
    EXPECT_FALSE(ParseEcdsaSignature(Hex("30810602010102 0101"), r, s)); // long form below 128
    EXPECT_FALSE(ParseEcdsaSignature(Hex("300702020001020101"), r, s)); // superfluous 00
    EXPECT_FALSE(ParseEcdsaSignature(Hex("3006020181020101"), r, s)); // negative
    // The first call filled r and s, so finding them empty here shows that a refused signature
    // clears the outputs.
    EXPECT_TRUE(r.empty() && s.empty());
}
