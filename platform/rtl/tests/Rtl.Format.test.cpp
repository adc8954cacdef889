/*
 * Checks text formatting with % specifiers and the conversions between numbers and text, largely
 * by tables of input and expected result. Separators come from a TFormatSettings object where one
 * is passed. Bad input shows up in three ways that must agree: the Try forms return false, the Def
 * forms return the given default, and the plain forms raise EConvertError with the input quoted in
 * the message.
 */
#include "Rtl.Format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace platform;

// Rounding works on the decimal digits, with halves going up: 2.675 gives 2.68 although the
// nearest double lies slightly below it. Width and precision count characters, not bytes, so a
// three-byte character padded to 3 gets two spaces.
TEST(Format, SpecifiersAgainstTable)
{
    const std::string Text = "abc";
    struct TCase {
        // Results are computed while the table is built, so one call that raises ends the test
        // before any row is compared.
        std::string Result;
        const char* Expected;
    };
    // An index also moves the cursor for the plain specifiers after it: in '%1:s %0:s %s' the last
    // one follows index 0 and takes argument 1, so b prints again. %u and %x use the width of the
    // argument's own type, so an int -1 gives 4294967295 and an int16_t -1 gives FFFF. %e counts
    // all significant digits, so %.3e prints 1.23.
    const TCase Cases[] = {
        {Format("plain"), "plain"},
        {Format("100%%"), "100%"},
        {Format("%d", 42), "42"},
        {Format("%d", -42), "-42"},
        {Format("%d", std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
        {Format("%d", std::numeric_limits<uint64_t>::max()), "18446744073709551615"},
        {Format("%.3d", 7), "007"},
        {Format("%.3d", -7), "-007"},
        {Format("%5d|%-5d|", 42, 42), "   42|42   |"},
        {Format("%*d", 4, 1), "   1"},
        {Format("%-*d|", 3, 1), "1  |"},
        {Format("%*.*f|", 6, 1, 2.25), "   2.3|"},
        {Format("%u", -1), "4294967295"},
        {Format("%u", int64_t(-1)), "18446744073709551615"},
        {Format("%x", 255), "FF"},
        {Format("%x", int16_t(-1)), "FFFF"},
        {Format("%.8x", 0xBEEFu), "0000BEEF"},
        {Format("%s", Text), "abc"},
        {Format("%s", "lit"), "lit"},
        {Format("%s", std::string_view("view")), "view"},
        {Format("%s", 'c'), "c"},
        {Format("%s", true), "True"},
        {Format("%.2s", Text), "ab"},
        {Format("%.1s", "\xC3\xA4\xC3\xB6"), "\xC3\xA4"},
        {Format("%5s|%-5s|", "ab", "ab"), "   ab|ab   |"},
        {Format("%3s|", "\xE2\x96\xBC"), "  \xE2\x96\xBC|"},
        {Format("%f", 1.5), "1.50"},
        {Format("%.0f", 2.5), "3"},
        {Format("%.1f", 0.05), "0.1"},
        {Format("%.1f", 0.15), "0.2"},
        {Format("%.2f", 2.675), "2.68"},
        {Format("%.2f", -0.001), "0.00"},
        {Format("%.2f", 3), "3.00"},
        {Format("%.3f", 1e-10), "0.000"},
        {Format("%.1f", 9.96), "10.0"},
        {Format("%n", 1234567.891), "1,234,567.89"},
        {Format("%.0n", 999.5), "1,000"},
        {Format("%.0n", 1234567), "1,234,567"},
        {Format("%.0n", uint64_t(18446744073709551615u)), "18,446,744,073,709,551,615"},
        {Format("%.1n", -1234.56), "-1,234.6"},
        {Format("%e", 1234.5), "1.23450000000000E+003"},
        {Format("%.3e", 1234.5), "1.23E+003"},
        {Format("%.3e", -0.00012345), "-1.23E-004"},
        {Format("%g", 1.5), "1.5"},
        {Format("%g", 100.0), "100"},
        {Format("%g", 1e20), "1E20"},
        {Format("%g", 0.00001), "0.00001"},
        {Format("%g", 0.000001), "1E-6"},
        {Format("%f", std::nan("")), "NAN"},
        {Format("%f", -INFINITY), "-INF"},
        {Format("%p", reinterpret_cast<void*>(0x1234)), sizeof(void*) == 8 ? "0000000000001234" : "00001234"},
        {Format("%1:s %0:s %s", "a", "b", "c"), "b a b"},
        {Format("%0:s-%0:s", "x"), "x-x"},
        {Format("%0:.2d %1:s", 5, "Mar"), "05 Mar"},
        {Format("%1:s %0:.2d, %2:d", 7, "Mar", 2026), "Mar 07, 2026"},
        {Format("%dh %dm", 25, 1), "25h 1m"},
        {Format("%s%%", "50"), "50%"},
        {Format("%D %S", 1, "x"), "1 x"},
    };
    for (const auto& c : Cases) EXPECT_EQ(c.Result, c.Expected);
}

TEST(Format, SettingsDecideSeparators)
{
    TFormatSettings German;
    German.DecimalSeparator = ",";
    German.ThousandSeparator = ".";
    EXPECT_EQ(Format(German, "%.2n", 1234567.891), "1.234.567,89");
    EXPECT_EQ(Format(German, "%.1f", 0.25), "0,3");
    TFormatSettings Narrow;
    Narrow.ThousandSeparator = "\xC2\xA0";
    // The separator is a two-byte no-break space in UTF-8, inserted whole. The literal is split
    // because \xA0 followed by 234 would be read as one longer hex escape.
    EXPECT_EQ(Format(Narrow, "%.0n", 1234), "1\xC2\xA0"
                                            "234");
}

TEST(Format, RejectsMismatchedAndMissingArguments)
{
    struct TCase {
        // The call is wrapped so that it runs inside the try block below and not while the table
        // is built.
        std::function<std::string()> Call;
        const char* Message;
    };
    // Arguments are not converted to fit: %d refuses 1.5 and %s refuses 5. A width or precision
    // passed as an argument is range-checked, so -1, 1000000 and UINT64_MAX all raise; narrowed to
    // int, UINT64_MAX would look like -1.
    const TCase Cases[] = {
        {[] { return Format("%d"); }, "No argument for format '%d'"},
        {[] { return Format("%s %s", "a"); }, "No argument for format '%s %s'"},
        {[] { return Format("%2:s", "a", "b"); }, "No argument for format '%2:s'"},
        {[] { return Format("%d", "text"); }, "Format '%d' invalid or incompatible with argument"},
        {[] { return Format("%d", 1.5); }, "Format '%d' invalid or incompatible with argument"},
        {[] { return Format("%s", 5); }, "Format '%s' invalid or incompatible with argument"},
        {[] { return Format("%f", "1.5"); }, "Format '%f' invalid or incompatible with argument"},
        {[] { return Format("%x", true); }, "Format '%x' invalid or incompatible with argument"},
        {[] { return Format("%p", 5); }, "Format '%p' invalid or incompatible with argument"},
        {[] { return Format("%*d", "w", 1); }, "Format '%*d' invalid or incompatible with argument"},
        {[] { return Format("%*d", -1, 1); }, "Format '%*d' invalid or incompatible with argument"},
        {[] { return Format("%q", 1); }, "Format '%q' invalid or incompatible with argument"},
        {[] { return Format("50%"); }, "Format '50%' invalid or incompatible with argument"},
        {[] { return Format("%5"); }, "Format '%5' invalid or incompatible with argument"},
        {[] { return Format("%999999d", 1); }, "Format '%999999d' invalid or incompatible with argument"},
        {[] { return Format("%*d", 1000000, 1); }, "Format '%*d' invalid or incompatible with argument"},
        {[] { return Format("%.*f", UINT64_MAX, 1.0); }, "Format '%.*f' invalid or incompatible with argument"},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Message);
        try {
            c.Call();
            ADD_FAILURE() << "no exception";
        } catch (const EConvertError& e) {
            EXPECT_STREQ(e.what(), c.Message);
        }
    }
}

TEST(Format, ArgumentCopiesKeepTheirCharacter)
{
    // Copy must hold its own character. If its text still pointed into First, assigning y to First
    // would change Copy as well.
    TFormatArg First('x');
    TFormatArg Copy(First);
    First = TFormatArg('y');
    EXPECT_EQ(Copy.Text(), "x");
    EXPECT_EQ(First.Text(), "y");
}

TEST(IntegerText, ParsesDecimalAndHexWithinRange)
{
    struct TCase {
        const char* Text;
        bool Valid;
        int32_t Value;
    };
    // Hex may fill all 32 bits, so $FFFFFFFF is -1, while $100000000 is refused; decimal must fit
    // the signed range, so 2147483648 fails. Spaces around the number and one leading sign are
    // accepted, also before hex: -$10 is -16.
    const TCase Cases[] = {
        {"0", true, 0},
        {"  42 ", true, 42},
        {"+7", true, 7},
        {"-2147483648", true, INT32_MIN},
        {"2147483647", true, INT32_MAX},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"$FF", true, 255},
        {"0x1f", true, 31},
        {"$FFFFFFFF", true, -1},
        {"$100000000", false, 0},
        {"-$10", true, -16},
        {"", false, 0},
        {" ", false, 0},
        {"-", false, 0},
        {"12a", false, 0},
        {"1 2", false, 0},
        {"--1", false, 0},
        {"+-1", false, 0},
        {"$", false, 0},
        {"1.0", false, 0},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Text);
        int32_t Value = 99;
        EXPECT_EQ(TryStrToInt(c.Text, Value), c.Valid);
        if (c.Valid) { EXPECT_EQ(Value, c.Value); }
        // No valid row has the value -5, so it can only be the default.
        EXPECT_EQ(StrToIntDef(c.Text, -5), c.Valid ? c.Value : -5);
    }
    try {
        StrToInt("12a");
        ADD_FAILURE();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'12a' is not a valid integer value");
    }
    EXPECT_EQ(StrToInt64("-9223372036854775808"), INT64_MIN);
    EXPECT_THROW(StrToInt64("9223372036854775808"), EConvertError);
    uint64_t Big = 0;
    EXPECT_TRUE(TryStrToUInt64("18446744073709551615", Big));
    EXPECT_EQ(Big, UINT64_MAX);
    // One past the maximum must fail rather than wrap to 0, and -1 must fail rather than become
    // the maximum.
    EXPECT_FALSE(TryStrToUInt64("18446744073709551616", Big));
    EXPECT_FALSE(TryStrToUInt64("-1", Big));
    EXPECT_EQ(IntToStr(-12), "-12");
    EXPECT_EQ(UIntToStr(UINT64_MAX), "18446744073709551615");
}

TEST(FloatText, ParsesWithTheSettingsSeparatorOnly)
{
    struct TCase {
        const char* Text;
        bool Valid;
        double Value;
    };
    // Too small a number becomes 0 and is accepted, too large a one is refused. Digits may be
    // missing on one side of the point but not on both, and nan, inf and hex are refused.
    const TCase Cases[] = {
        {"1.5", true, 1.5},      {" -0.25 ", true, -0.25}, {"+3", true, 3},   {"1e3", true, 1000},
        {"2.5E-2", true, 0.025}, {".5", true, 0.5},        {"5.", true, 5},   {"1e-400", true, 0},
        {"1e400", false, 0},     {"1,5", false, 0},        {"", false, 0},    {".", false, 0},
        {"1e", false, 0},        {"nan", false, 0},        {"inf", false, 0}, {"1.2.3", false, 0},
        {"0x10", false, 0},      {"1 000", false, 0},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Text);
        double Value = 0;
        EXPECT_EQ(TryStrToFloat(c.Text, Value), c.Valid);
        if (c.Valid) { EXPECT_DOUBLE_EQ(Value, c.Value); }
    }
    TFormatSettings German;
    German.DecimalSeparator = ",";
    EXPECT_DOUBLE_EQ(StrToFloat("1,5", German), 1.5);
    // The comma replaces the point instead of joining it, so 1.5 is refused here and the default
    // comes back.
    EXPECT_DOUBLE_EQ(StrToFloatDef("1.5", -1, German), -1);
    try {
        StrToFloat("x1");
        ADD_FAILURE();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'x1' is not a valid floating point value");
    }
}

TEST(FloatText, ShortestAndFixedForms)
{
    EXPECT_EQ(FloatToStr(0.1), "0.1");
    EXPECT_EQ(FloatToStr(-3), "-3");
    // Only 15 significant digits are kept. The 18-digit value below needs more, so it is rounded
    // and switches to an exponent.
    EXPECT_EQ(FloatToStr(1.0 / 3), "0.333333333333333");
    EXPECT_EQ(FloatToStr(123456789012345678.0), "1.23456789012346E17");
    EXPECT_EQ(FloatToStr(0), "0");
    EXPECT_EQ(FloatToStrF(1234.5678, TFloatFormat::ffFixed, 15, 2), "1234.57");
    EXPECT_EQ(FloatToStrF(1234.5678, TFloatFormat::ffNumber, 15, 1), "1,234.6");
    // Four significant digits round 1.2345678 to 1.235, and the last argument 2 gives two exponent
    // digits.
    EXPECT_EQ(FloatToStrF(1234.5678, TFloatFormat::ffExponent, 4, 2), "1.235E+03");
    EXPECT_EQ(FloatToStrF(std::nan(""), TFloatFormat::ffFixed, 15, 2), "NAN");
    EXPECT_EQ(BoolToStr(true), "-1");
    EXPECT_EQ(BoolToStr(false, true), "False");
}
