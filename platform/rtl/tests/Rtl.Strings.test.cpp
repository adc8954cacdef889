/*
 * Checks the free string functions as tables of direct calls, each independent of the others. The
 * ones that ignore case fold ASCII letters only and pass UTF-8 bytes through untouched, which
 * several expectations pin down.
 */
#include "Rtl.Strings.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Strings, TrimRemovesControlCharactersAndBlanksOnly)
{
    // The explicit length 2 keeps the NUL in the tail, where a plain literal would end. The bytes
    // C2 A0 are a no-break space, which Trim must keep.
    const std::string Text = std::string("\t\r\n \x01") + "a b\xC2\xA0" + std::string("\0 ", 2);
    EXPECT_EQ(Trim(Text), "a b\xC2\xA0");
    EXPECT_EQ(TrimLeft("  a  "), "a  ");
    EXPECT_EQ(TrimRight("  a  "), "  a");
    EXPECT_EQ(Trim("   "), "");
    EXPECT_EQ(Trim(""), "");
}

TEST(Strings, AsciiCaseFolding)
{
    EXPECT_EQ(UpperCase("abc\xC3\xA4z"), "ABC\xC3\xA4Z");
    EXPECT_EQ(LowerCase("ABC\xC3\x84Z"), "abc\xC3\x84z");
    EXPECT_TRUE(SameText("Hello", "hELLO"));
    EXPECT_FALSE(SameText("Hello", "Hell"));
    EXPECT_FALSE(SameText("\xC3\xA4", "\xC3\x84"));
    EXPECT_LT(CompareText("apple", "Banana"), 0);
    EXPECT_GT(CompareText("b", "A"), 0);
    EXPECT_EQ(CompareText("ABC", "abc"), 0);
    EXPECT_LT(CompareText("ab", "abc"), 0);
    // Shows that folding goes to upper case: "_" is 5F, above "A" at 41 but below "a" at 61.
    EXPECT_GT(CompareText("_", "a"), 0);
    EXPECT_LT(CompareStr("B", "a"), 0);
    EXPECT_TRUE(StartsText("HTTP", "http://x"));
    EXPECT_FALSE(StartsStr("HTTP", "http://x"));
    EXPECT_TRUE(EndsText(".EXE", "tallyra.exe"));
    EXPECT_TRUE(EndsStr(".exe", "tallyra.exe"));
    EXPECT_FALSE(EndsStr("long.exe", ".exe"));
    EXPECT_TRUE(ContainsText("Hello World", "o w"));
    EXPECT_FALSE(ContainsStr("Hello World", "o w"));
}

TEST(Strings, Replace)
{
    EXPECT_EQ(StringReplace("a-b-c", "-", "+"), "a+b-c");
    EXPECT_EQ(StringReplace("a-b-c", "-", "+", rfReplaceAll), "a+b+c");
    EXPECT_EQ(StringReplace("xAx", "a", "b", rfIgnoreCase), "xbx");
    EXPECT_EQ(StringReplace("AaA", "a", "", rfReplaceAllIgnoreCase), "");
    // Replaced text is not searched again: the first two letters become "a", and the remaining one
    // has no partner.
    EXPECT_EQ(StringReplace("aaa", "aa", "a", rfReplaceAll), "aa");
    // An empty search text matches nowhere, so the input comes back unchanged.
    EXPECT_EQ(StringReplace("abc", "", "x", rfReplaceAll), "abc");
    EXPECT_EQ(StringReplace("abc", "abc", "", rfReplaceAll), "");
}

TEST(Strings, SplitJoinQuote)
{
    EXPECT_EQ(Split("a,,b", ","), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(Split("", ","), (std::vector<std::string>{""}));
    EXPECT_EQ(Split("a||b|", "||"), (std::vector<std::string>{"a", "b|"}));
    EXPECT_EQ(SplitAny("a;b,c", ",;"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(Join({"a", "", "b"}, ", "), "a, , b");
    EXPECT_EQ(Join({}, ","), "");
    EXPECT_EQ(QuotedStr("it's"), "'it''s'");
    std::string Back;
    std::string_view Rest;
    EXPECT_TRUE(TryDequote("'it''s' tail", Back, '\'', &Rest));
    EXPECT_EQ(Back, "it's");
    EXPECT_EQ(Rest, " tail");
    EXPECT_FALSE(TryDequote("'open", Back));
    EXPECT_FALSE(TryDequote("bare", Back));
    EXPECT_EQ(IntToHex(255, 4), "00FF");
    EXPECT_EQ(IntToHex(0), "0");
    // The digit count is a minimum width and never cuts the number.
    EXPECT_EQ(IntToHex(UINT64_MAX, 1), "FFFFFFFFFFFFFFFF");
    // Offset and result count from 0: searching from index 2 skips the "b" at 1.
    EXPECT_EQ(PosEx("b", "abcb", 2), 3u);
    EXPECT_EQ(PosEx("b", "abc", 9), std::string::npos);
    EXPECT_EQ(DupeString("ab", 3), "ababab");
    EXPECT_EQ(StringOfChar('-', 3), "---");
}
