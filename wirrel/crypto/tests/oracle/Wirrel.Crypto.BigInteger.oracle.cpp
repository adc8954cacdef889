/*
 * Compares the big integer arithmetic with Python's integers. A script prints records of an
 * operation, two operands and a result in hexadecimal; the test repeats each operation and
 * compares the result as text, so leading zeros and letter case count.
 */
#include "Wirrel.Crypto.BigInteger.h"

#include <sstream>
#include <unistd.h>

#include "../CryptoTestUtil.h"
#include "OracleUtil.h"

using namespace wirrel;
using namespace wirrel::test;

namespace {

TBigInteger FromHex(const std::string& s)
{
    return TBigInteger::CreateFromString(s, 16);
}

} // namespace

TEST(BigIntegerOracle, AgreesWithPythonIntegers)
{
    if (!HaveTool("python3")) FAIL() << "python3 is missing (run scripts/setup)";
    std::string Out;
    ASSERT_TRUE(RunTool(std::string("python3 ") + TALLYRA_TEST_DIR + "/oracle/bigint_cases.py 9 300", Out));
    std::istringstream In(Out);
    std::string Op, a, b, c, d;
    size_t Cases = 0;
    // Every record supplies four fields, noinv included, or the reader would lose step. Only pow
    // has a fifth, the expected value, read in its own branch.
    while (In >> Op >> a >> b >> c) {
        SCOPED_TRACE(Op + " " + a + " " + b + " " + c);
        const TBigInteger A = FromHex(a), B = FromHex(b);
        if (Op == "div")
            ASSERT_EQ(TBigInteger::Divide(A, B).ToString(16), c);
        else if (Op == "mod")
            ASSERT_EQ(TBigInteger::Modulo(A, B).ToString(16), c);
        else if (Op == "mul")
            ASSERT_EQ(TBigInteger::Multiply(A, B).ToString(16), c);
        else if (Op == "add")
            ASSERT_EQ(TBigInteger::Add(A, B).ToString(16), c);
        else if (Op == "sub")
            ASSERT_EQ(TBigInteger::Subtract(A, B).ToString(16), c);
        else if (Op == "shr")
            ASSERT_EQ(TBigInteger::ShiftRight(A, std::stoi(b, nullptr, 16)).ToString(16), c);
        else if (Op == "inv")
            ASSERT_EQ(TBigInteger::ModInverse(A, B).ToString(16), c);
        else if (Op == "noinv")
            EXPECT_THROW(TBigInteger::ModInverse(A, B), EWirrelCryptoError);
        else if (Op == "pow") {
            In >> d;
            ASSERT_EQ(TBigInteger::ModPow(A, B, FromHex(c)).ToString(16), d);
        } else if (Op == "barrett") {
            // The modulus has to be prepared before BarrettReduce can use it.
            B.PrepareBarrett();
            ASSERT_EQ(TBigInteger::BarrettReduce(A, B).ToString(16), c);
        }
        ++Cases;
    }
    // Guards against a script that ends cleanly but prints too little, which the loop alone would
    // accept.
    EXPECT_GT(Cases, 2500u);
}
