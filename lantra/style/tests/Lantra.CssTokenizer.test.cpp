/*
 * Turns CSS text into tokens and checks kinds, decoded text, numbers, serialisation back to text
 * and the lifetime of tokens across threads. Most cases compare a compact one-line rendering of
 * the token list, so one string covers both the split and the content. Larger sheets go through a
 * directory of golden dumps instead. The thread test compares serialised text before and after
 * tokens are freed on different threads.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Lantra.CssTokenizer.h"
#include "LantraTestUtil.h"
#include "Testkit.Golden.h"

using namespace lantra;

namespace {

// Compact one-line form: kinds with their text, "|" between tokens.
std::string Brief(const TLantraCssTokenList& L)
{
    std::string R;
    for (const auto& T : L) {
        if (!R.empty()) R += '|';
        switch (T->Kind) {
        case ctIdent:
            R += "id:" + T->Text;
            break;
        case ctFunction:
            R += "fn:" + T->Text;
            break;
        case ctAtKeyword:
            R += "at:" + T->Text;
            break;
        case ctHash:
            R += (T->HashIsId ? "#id:" : "#:") + T->Text;
            break;
        case ctString:
            R += "str:" + T->Text;
            break;
        case ctBadString:
            R += "badstr";
            break;
        case ctUrl:
            R += "url:" + T->Text;
            break;
        case ctBadUrl:
            R += "badurl";
            break;
        case ctWhitespace:
            R += "ws";
            break;
        case ctCdo:
            R += "cdo";
            break;
        case ctCdc:
            R += "cdc";
            break;
        // std::to_string prints six decimals, so 5 appears as "5.000000". The suffix tells whether
        // the number was written as a real or an integer; dimensions leave it out and show their
        // unit instead.
        case ctNumber:
            R += "num:" + std::to_string(T->Number) + (T->NumberIsReal ? "r" : "i");
            break;
        case ctPercentage:
            R += "pct:" + std::to_string(T->Number) + (T->NumberIsReal ? "r" : "i");
            break;
        case ctDimension:
            R += "dim:" + std::to_string(T->Number) + T->Text;
            break;
        // The remaining kinds are single characters whose Kind is the character code itself, so a
        // colon comes out as "d::".
        default:
            R += std::string("d:") + static_cast<char>(T->Kind);
            break;
        }
    }
    return R;
}

} // namespace

TEST(LantraCssTokenizer, Cases)
{
    struct TCase {
        // A std::string rather than a C string, because one case carries a NUL byte in its middle
        // and gives its length explicitly.
        std::string Css;
        const char* Expected;
    };
    // Large exponents stop at plus or minus 1e30, printed here with float rounding. In "1e" no
    // digit follows, so the e becomes a unit. A raw newline ends a string as bad, and the later
    // closing quote then opens a new, empty string. The space after a hex escape belongs to the
    // escape, so "\\31 a" is one identifier. A quoted url() stays a function, while an unquoted
    // one becomes a single token.
    const TCase Cases[] = {
        {"a/**/b", "id:a|id:b"},
        {"a /* x", "id:a|ws"},
        {"1e31", "num:1000000015047466219876688855040.000000r"},
        {"-1e400", "num:-1000000015047466219876688855040.000000r"},
        {"1e-61", "num:0.000000r"},
        {"0.5 5 50%", "num:0.500000r|ws|num:5.000000i|ws|pct:50.000000i"},
        {"1e", "dim:1.000000e"},
        {"1e+2 1E2x", "num:100.000000r|ws|dim:100.000000x"},
        {"#1a #a1 # a", "#:1a|ws|#id:a1|ws|d:#|ws|id:a"},
        {"--x --> <!-- @1 @-x", "id:--x|ws|cdc|ws|cdo|ws|d:@|num:1.000000i|ws|at:-x"},
        {"\"ab\nc\"", "badstr|ws|id:c|str:"},
        {"url( a.png )", "url:a.png"},
        {"url( a b )", "badurl"},
        {"url( \"a\" )", "fn:url|ws|str:a|ws|d:)"},
        {"URL(x)", "url:x"},
        {"url(a\\)b)c", "url:a)b|id:c"},
        {"url(a\"b) c", "badurl|ws|id:c"},
        {"\\31 a", "id:1a"},
        {"\\0 \\D800 x", "id:\xEF\xBF\xBD\xEF\xBF\xBDx"},
        {"a\r\nb", "id:a|ws|id:b"},
        {std::string("a\0b", 3), "id:a\xEF\xBF\xBD"
                                 "b"},
        {"\"a\\\nb\" 'c\\", "str:ab|ws|str:c"},
        {"+.5 -.5 .5 + .", "num:0.500000r|ws|num:-0.500000r|ws|num:0.500000r|ws|d:+|ws|d:."},
        {"-a -1px - 2", "id:-a|ws|dim:-1.000000px|ws|d:-|ws|num:2.000000i"},
        {"\\\n", "d:\\|ws"},
        {"f( x", "fn:f|ws|id:x"},
        {"\xc3\xa9t\xc3\xa9 \xff", "id:\xc3\xa9t\xc3\xa9|ws|id:\xEF\xBF\xBD"},
        {"12345678901234567890", "num:12345679395506094080.000000i"},
        {"a{b:c;}", "id:a|d:{|id:b|d::|id:c|d:;|d:}"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Css);
        EXPECT_EQ(Brief(Tokenize(C.Css)), C.Expected);
    }
}

TEST(LantraCssTokenizer, NumberConversion)
{
    // This function works in double precision; the token for the same digits in the table above
    // shows them rounded to float.
    EXPECT_DOUBLE_EQ(CssStrToNumber("12345678901234567890"), 123456789012345678.0 * 100);
    EXPECT_EQ(CssStrToNumber("-0.25"), -0.25);
    EXPECT_EQ(CssStrToNumber("000"), 0);
    EXPECT_EQ(CssStrToNumber("1e30"), 1e30);
    EXPECT_DOUBLE_EQ(CssStrToNumber("5e-60"), 5e-60);
}

TEST(LantraCssTokenizer, Serialisation)
{
    // The text makes three tokens: a, two spaces, b. An end of -1 means up to the last token. The
    // final argument puts one space between tokens, which turns the two spaces into four.
    const TLantraCssTokenList L = Tokenize("a  b");
    EXPECT_EQ(TokensToText(L, 0, -1, false), "a  b");
    EXPECT_EQ(TokensToText(L, 0, -1, true), "a    b");
    EXPECT_EQ(TokensToText(L, 1, 2, false), "  b");
    EXPECT_EQ(TokensToText(Tokenize("COLOR:\\72 ed"), 0, -1, false), "COLOR:\\72 ed");
    EXPECT_EQ(TokensToText(Tokenize("a/* c */b"), 0, -1, false), "ab");
    const TLantraCssTokenList S = Tokenize("\\72 ed");
    ASSERT_EQ(S.size(), 1u);
    EXPECT_EQ(S[0]->Text, "red");
    EXPECT_EQ(S[0]->LowerName(), "red");
    // Names that begin with two dashes keep their case, since custom properties are
    // case-sensitive. A string token has no name and gives an empty result.
    EXPECT_EQ(Tokenize("--AbC")[0]->LowerName(), "--AbC");
    EXPECT_EQ(Tokenize("AbC")[0]->LowerName(), "abc");
    EXPECT_EQ(Tokenize("\"AbC\"")[0]->LowerName(), "");
    EXPECT_EQ(ClosingBracketOf('['), ']');
    EXPECT_EQ(ClosingBracketOf('x'), 'x');
}

// Style sheets in tests/golden/css-tokens/input, their token dumps in expected/.
TEST(LantraCssTokenizer, GoldenSheets)
{
    testkit::RunGoldenArea(std::string(TALLYRA_TEST_DIR) + "/golden/css-tokens",
                           [](const std::string& Css, const std::string&) { return test::DumpTokens(Tokenize(Css)); });
}

TEST(LantraCssTokenizer, StrayContinuationBytesEndTheirToken)
{
    // Each stray continuation byte reads as one U+FFFD; reconsuming one must not step back over
    // the ones before it (which looped for ever).
    const TLantraCssTokenList L = Tokenize("(\x99\x99\x99(a)");
    ASSERT_EQ(L.size(), 4u); // "(", the function, "a", ")"
    EXPECT_EQ(L[0]->Kind, '(');
    EXPECT_EQ(L[1]->Kind, ctFunction);
    EXPECT_EQ(L[1]->Text, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(Brief(Tokenize("\x80 \xbf-x")), "id:\xEF\xBF\xBD|ws|id:\xEF\xBF\xBD-x");
}

// Tokens are carved from blocks of the making thread; a list made on a thread that has ended, or
// freed on another, must stay intact and free cleanly (the sanitizer build poisons freed slots).
TEST(LantraCssTokenizer, TokensOutliveAndLeaveTheirThread)
{
    std::string Css;
    for (int i = 0; i < 400; ++i) Css += ".c" + std::to_string(i) + " { margin: " + std::to_string(i) + "px }\n";
    const std::string Expected = TokensToText(Tokenize(Css));
    TLantraCssTokenList Made;
    // Joining at once both completes the write to Made before it is read here and ends the thread
    // that made the tokens.
    std::thread([&] { Made = Tokenize(Css); }).join();
    EXPECT_EQ(TokensToText(Made), Expected);
    // Half freed here, half on another thread, interleaved with blocks this thread is filling.
    TLantraCssTokenList Kept = Tokenize(Css);
    TLantraCssTokenList Odd;
    // Moving the odd entries out leaves the even ones for Made.clear() to free on this thread.
    for (size_t i = 1; i < Made.size(); i += 2) Odd.push_back(std::move(Made[i]));
    // The lambda owns its list through the init capture and must be mutable, or clear() could not
    // be called on it.
    std::thread([Odd = std::move(Odd)]() mutable { Odd.clear(); }).join();
    Made.clear();
    EXPECT_EQ(TokensToText(Kept), Expected);
}
