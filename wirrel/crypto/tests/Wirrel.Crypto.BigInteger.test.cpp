/*
 * Checks TBigInteger against small fixed values and known identities: text and byte conversion,
 * signed arithmetic, inverses, modular powers and Barrett reduction. Dec builds the operands and
 * Str turns results back into decimal text, so failures print readable numbers. Refusals are
 * compared by error code through CodeOf. One case depends on call order, because a modulus has to
 * pass through ModPow before BarrettReduce accepts it, and the last test shares one modulus
 * between two threads.
 */
#include "Wirrel.Crypto.BigInteger.h"

#include <thread>

#include "CryptoTestUtil.h"

using namespace wirrel;
using namespace wirrel::test;

namespace {

TBigInteger Dec(const std::string& s)
{
    return TBigInteger::CreateFromString(s, 10);
}
std::string Str(const TBigInteger& v)
{
    return v.ToString();
}

// A call that does not throw is recorded as a failure here, and seInternalError is returned so
// that the caller's comparison still has a value. Exceptions of other types pass through to the
// test framework.
template <class F> TWirrelCryptoErrorCode CodeOf(F&& f)
{
    try {
        f();
    } catch (const EWirrelCryptoError& e) {
        return e.Code();
    }
    ADD_FAILURE() << "no exception";
    return seInternalError;
}

} // namespace

TEST(BigInteger, TextConversions)
{
    EXPECT_EQ(Str(TBigInteger::CreateFromString("  ff \t", 16)), "255");
    EXPECT_EQ(CodeOf([] { TBigInteger::CreateFromString("+5", 10); }), seInvalidInputArgs);
    EXPECT_EQ(CodeOf([] { TBigInteger::CreateFromString("12x4", 10); }), seInvalidInputArgs);
    // Radix 9 has the digits 0 to 8, so the 9 is refused.
    EXPECT_EQ(CodeOf([] { TBigInteger::CreateFromString("19", 9); }), seInvalidInputArgs);
    EXPECT_EQ(CodeOf([] { TBigInteger::CreateFromString("1", 1); }), seInvalidIntegerRadix);
    EXPECT_EQ(CodeOf([] { TBigInteger::CreateFromString("", 37); }), seInvalidIntegerRadix);
    EXPECT_EQ(CodeOf([] { TBigInteger::CreateFromString("", 10); }), seInvalidInputArgs);
    EXPECT_EQ(CodeOf([] { TBigInteger::CreateFromString("-", 10); }), seInvalidInputArgs);
    // A minus sign needs a nonzero magnitude after it, while leading zeros are dropped: "-00012"
    // reads as -12.
    EXPECT_EQ(CodeOf([] { TBigInteger::CreateFromString("-0", 10); }), seNegativeUnderflow);
    EXPECT_EQ(Str(TBigInteger::CreateFromString("-00012", 10)), "-12");
    EXPECT_EQ(Str(Dec("0")), "0");
    EXPECT_EQ(TBigInteger::CreateFromInt64(-255).ToString(16), "-FF");
    EXPECT_EQ(TBigInteger::CreateFromInt64(35).ToString(36), "Z");
    EXPECT_EQ(CodeOf([] { Dec("5").ToString(37); }), seInvalidIntegerRadix);
    // The magnitude 2^63 does not fit in int64_t, so the conversion cannot simply negate its
    // argument.
    EXPECT_EQ(Str(TBigInteger::CreateFromInt64(INT64_MIN)), "-9223372036854775808");
}

TEST(BigInteger, BytesConversions)
{
    EXPECT_EQ(Str(TBigInteger::CreateFromBytes({})), "0");
    // A set top bit is not a sign: 0x80 followed by four zero bytes is 128 * 2^32 = 549755813888.
    EXPECT_EQ(Str(TBigInteger::CreateFromBytes(Hex("8000000000"))), "549755813888");
    // 3 plus 2 runs past the end of the 4-byte buffer.
    EXPECT_EQ(CodeOf([] { TBigInteger::CreateFromBytes(TBytes(4), 3, 2); }), seInvalidInputArgs);
    TBytes Out;
    // -1 asks for the shortest form, in which zero still takes one byte. A positive length is a
    // fixed width, and a value that does not fit is refused, not cut: 256 needs two bytes.
    Dec("0").ToBytes(Out, -1);
    EXPECT_EQ(ToHex(Out), "00");
    Dec("0").ToBytes(Out, 4);
    EXPECT_EQ(ToHex(Out), "00000000");
    Dec("256").ToBytes(Out, -1);
    EXPECT_EQ(ToHex(Out), "0100");
    EXPECT_EQ(CodeOf([&] { Dec("256").ToBytes(Out, 1); }), seInvalidInputArgs);
    EXPECT_EQ(CodeOf([&] { Dec("7").ToBytes(Out, 0); }), seInvalidInputArgs);
    EXPECT_EQ(CodeOf([&] { Dec("-7").ToBytes(Out, -1); }), seNegativeUnderflow);
}

TEST(BigInteger, SignedArithmeticAndShapes)
{
    // Divide truncates toward zero while Modulo gives a non-negative result, so the two do not
    // recombine for negative operands: -7 / 3 truncates to -2, yet -7 mod 3 is 2, and -2 * 3 + 2
    // is -4.
    EXPECT_EQ(Str(TBigInteger::Divide(Dec("-7"), Dec("2"))), "-3");
    EXPECT_EQ(Str(TBigInteger::Divide(Dec("7"), Dec("-2"))), "-3");
    EXPECT_EQ(Str(TBigInteger::Modulo(Dec("-7"), Dec("3"))), "2");
    EXPECT_EQ(Str(TBigInteger::Modulo(Dec("7"), Dec("-3"))), "1");
    EXPECT_EQ(Str(TBigInteger::Divide(Dec("3"), Dec("5"))), "0");
    EXPECT_THROW(TBigInteger::Divide(Dec("3"), Dec("0")), EDivByZero);
    // Shifting right rounds down, unlike Divide: -1 stays -1, where truncation would give 0.
    EXPECT_EQ(Str(TBigInteger::ShiftRight(Dec("-1"), 1)), "-1");
    EXPECT_EQ(Str(TBigInteger::ShiftRight(Dec("-8"), 1)), "-4");
    EXPECT_EQ(Str(TBigInteger::ShiftLeft(Dec("1"), 64)), "18446744073709551616");
    const TBigInteger Zero = TBigInteger::Negate(Dec("0"));
    EXPECT_FALSE(Zero.IsNegative());
    EXPECT_EQ(Str(Zero), "0");
    const TBigInteger Sum = TBigInteger::Add(Dec("-1"), Dec("1"));
    EXPECT_EQ(Str(Sum), "0");
    // A zero result shrinks to a single word.
    EXPECT_EQ(Sum.WordCount, 1);
    EXPECT_EQ(Str(TBigInteger::Subtract(Dec("0"), Dec("4294967296"))), "-4294967296");
    EXPECT_TRUE(TBigInteger::IsGreater(Dec("-1"), Dec("-4294967296")));
    EXPECT_TRUE(TBigInteger::IsLess(Dec("-5"), Dec("3")));
    EXPECT_FALSE(TBigInteger::IsEqual(Dec("3"), nullptr));
    EXPECT_EQ(Dec("0").BitCount(), 0);
    EXPECT_EQ(Dec("1").BitCount(), 1);
    EXPECT_EQ(Dec("4294967296").BitCount(), 33);
    EXPECT_EQ(CodeOf([] { Dec("-1").BitCount(); }), seNegativeUnderflow);
    EXPECT_TRUE(TBigInteger().IsZeroOrNegative());
}

TEST(BigInteger, InverseAndPower)
{
    EXPECT_EQ(Str(TBigInteger::ModInverse(Dec("1"), Dec("12345"))), "1");
    EXPECT_EQ(Str(TBigInteger::ModInverse(Dec("3"), Dec("7"))), "5");
    EXPECT_EQ(CodeOf([] { TBigInteger::ModInverse(Dec("2"), Dec("4")); }), seValueHasNoInverse);
    EXPECT_EQ(CodeOf([] { TBigInteger::ModInverse(Dec("0"), Dec("7")); }), seValueHasNoInverse);
    EXPECT_EQ(Str(TBigInteger::ModPow(Dec("5"), Dec("0"), Dec("7"))), "1");
    // Modulo 1 every value is 0, so even a zero exponent gives 0 and not 1.
    EXPECT_EQ(Str(TBigInteger::ModPow(Dec("5"), Dec("0"), Dec("1"))), "0");
    EXPECT_EQ(Str(TBigInteger::ModPow(Dec("4"), Dec("13"), Dec("497"))), "445");
    EXPECT_EQ(CodeOf([] { TBigInteger::ModPow(Dec("4"), Dec("-1"), Dec("497")); }), seNegativeExponent);
    // A negative base is reported with the same code as a negative exponent.
    EXPECT_EQ(CodeOf([] { TBigInteger::ModPow(Dec("-4"), Dec("1"), Dec("497")); }), seNegativeExponent);
    const TBigInteger m = Dec("340282366920938463463374607431768211507");
    // The order matters: m is refused until ModPow has run with it, and is accepted afterwards
    // although it is const. The last argument is m + 3, which leaves 3.
    EXPECT_EQ(CodeOf([&] { TBigInteger::BarrettReduce(Dec("5"), m); }), seInvalidInputArgs);
    TBigInteger::ModPow(Dec("3"), Dec("5"), m);
    EXPECT_EQ(Str(TBigInteger::BarrettReduce(Dec("340282366920938463463374607431768211510"), m)), "3");
}

TEST(BigInteger, SharedModulusAcrossThreads)
{
    const TBigInteger m =
        TBigInteger::CreateFromString("FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF", 16);
    // m is prime, so by Fermat's little theorem a^(m-2) is the inverse of a, and multiplying by a
    // again must give 1.
    const TBigInteger e = TBigInteger::Subtract(m, Dec("2"));
    const std::string Expected = "1";
    std::string r1, r2;
    // No ModPow has used m yet, so both threads may meet its first use together. Each writes its
    // own string, which is read after the joins.
    std::thread a([&] {
        r1 = Str(TBigInteger::Modulo(TBigInteger::Multiply(TBigInteger::ModPow(Dec("7"), e, m), Dec("7")), m));
    });
    std::thread b([&] {
        r2 = Str(TBigInteger::Modulo(TBigInteger::Multiply(TBigInteger::ModPow(Dec("11"), e, m), Dec("11")), m));
    });
    a.join();
    b.join();
    EXPECT_EQ(r1, Expected);
    EXPECT_EQ(r2, Expected);
}
