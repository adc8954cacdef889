/*
 * Pins the small value types used for layout and the text helpers shared by parsing code. The
 * records are checked for what they carry over or leave behind when changed, since callers rely on
 * those leftovers. The string tests fix the edge cases: empty input, misses, nesting, and which
 * argument has to be in lower case already. List markers come last, with their numeral systems and
 * the fallback to decimal.
 */
#include <gtest/gtest.h>

#include "Lantra.TextBasics.h"
#include "Lantra.Types.h"

using namespace lantra;

TEST(LantraTypes, BoxGeometry)
{
    // Intersects counts touching edges, whereas Contains takes the left and top edge but not the
    // right and bottom, so of two adjoining boxes just one contains a point on their common edge.
    const TLantraPosition A = Position(0, 0, 10, 10);
    EXPECT_TRUE(A.Intersects(Position(10, 0, 5, 5))); // shares an edge
    EXPECT_TRUE(A.Intersects(Position(10, 10, 0, 0))); // empty box on the corner
    EXPECT_FALSE(A.Intersects(Position(10.5f, 0, 5, 5)));
    EXPECT_TRUE(A.Contains(0, 0));
    EXPECT_FALSE(A.Contains(10, 5));
    EXPECT_FALSE(A.Contains(5, 10));

    // The edges are rounded, not the size: left 0.5 goes to 0 and right 1.5 to 2, which makes a
    // width of 2 out of 1.
    TLantraPosition R = Position(0.5f, 2.5f, 1.0f, 1.0f);
    R.Round();
    EXPECT_EQ(R.X, 0);
    EXPECT_EQ(R.Width, 2); // round(1.5) = 2, halves to even
    EXPECT_EQ(R.Y, 2);
    EXPECT_EQ(R.Height, 2); // round(3.5) = 4

    TLantraPosition D = Position(0, 0, 4, 4);
    // 4 - 3 - 3 gives -2. Clamping at 0 would lose the amount, and the Inflate below could not get
    // back to 4.
    D.Deflate({3, 3, 3, 3});
    EXPECT_EQ(D.Width, -2); // no clamping
    D.Inflate({3, 3, 3, 3});
    EXPECT_EQ(D.Width, 4);
}

TEST(LantraTypes, Records)
{
    TLantraContainingBlock Cb;
    Cb.Init();
    EXPECT_EQ(Cb.WidthKind, 2);
    EXPECT_EQ(Cb.MaxHeightKind, 3);
    Cb.Width = 100;
    Cb.RenderWidth = 80;
    Cb.SizeMode = 4 | 1;
    // The gap between width and render width carries over: 100 - 80 = 20, so 50 becomes 30. In the
    // mode, bit 4 stays and the 1 is replaced by the 2 passed in, which gives 6.
    const TLantraContainingBlock N = Cb.NewWidthHeight(2, 50, 30);
    EXPECT_EQ(N.RenderWidth, 30);
    EXPECT_EQ(N.Width, 50);
    EXPECT_EQ(N.Height, 30);
    EXPECT_EQ(N.SizeMode, 6);

    TLantraBaseline B;
    // This baseline is measured from the bottom, so in a height of 20 it lies 20 - 5 = 15 below
    // the top. Apply then takes its second argument; after SetTop it takes the first with the sign
    // turned.
    B.SetValue(5, 2);
    EXPECT_EQ(B.OffsetFromTop(20), 15);
    B.Apply(3, 7);
    EXPECT_EQ(B.Value, 7);
    B.SetTop(2);
    B.Apply(3, 7);
    EXPECT_EQ(B.Value, -3);

    // An unassigned limit leaves the value alone; once 20 is assigned, 50 is cut down to it.
    TLantraDefValue V;
    float S = 50;
    V.LimitMax(S);
    EXPECT_EQ(S, 50);
    V.Assign(20);
    V.LimitMax(S);
    EXPECT_EQ(S, 20);

    TLantraEdgeCache C;
    C.SetValue(1, 2);
    C.NoFloat = true;
    // Invalidate leaves the number in place, so Value means nothing unless Valid is set.
    C.Invalidate();
    EXPECT_FALSE(C.Valid || C.NoFloat);
    EXPECT_EQ(C.Value, 2);
}

TEST(LantraTypes, BinaryContent)
{
    EXPECT_FALSE(IsBinaryContent("a\tb\r\n\v\f\x80\xff"));
    // The explicit length keeps the zero byte, at which a plain literal would end.
    EXPECT_TRUE(IsBinaryContent(std::string("ab\0c", 4)));
    // The scan covers the first 4096 bytes: a zero byte at index 4096 goes unseen, a control byte
    // at 4095 is still found.
    std::string Late(4096, 'a');
    Late += '\0';
    EXPECT_FALSE(IsBinaryContent(Late));
    Late[4095] = '\x01';
    EXPECT_TRUE(IsBinaryContent(Late));
}

TEST(LantraTypes, StringUtilities)
{
    EXPECT_EQ(TrimChars("xxaxbxx", "x"), "axb");
    EXPECT_EQ(TrimChars("xxx", "x"), "");
    EXPECT_EQ(LowerCaseAscii("AbC\xc3\x84"), "abc\xc3\x84");
    EXPECT_TRUE(SameTextAscii("DiV", "dIv"));
    // Just the first argument is lowered, so the second has to be in lower case already.
    EXPECT_FALSE(SameTextLowered("DIV", "DIV"));
    EXPECT_TRUE(SameTextLowered("DIV", "div"));

    // A negative position counts from the end: -1 is the last character, and -4 lies before the
    // start of a text of three.
    EXPECT_TRUE(MatchesAt("abc", -1, "c"));
    EXPECT_TRUE(MatchesAt("abc", 3, ""));
    EXPECT_FALSE(MatchesAt("abc", -4, "a"));
    EXPECT_FALSE(MatchesAt("abc", 2, "cd"));
    EXPECT_TRUE(MatchesAt("abc", 1, "bc"));

    EXPECT_EQ(KeywordIndex("disc", "none;circle;disc"), 2);
    // The last argument is the result for a word that is not in the list; without it a miss gives
    // -1.
    EXPECT_EQ(KeywordIndex("", "none;circle;disc", 7), 7);
    EXPECT_EQ(KeywordIndex("x", "a;;x"), 2); // empty entries count
    EXPECT_EQ(KeywordIndex("Disc", "disc"), -1);

    // The start is the opening bracket itself. The inner pair at 3 and 5 is counted and skipped,
    // which leaves 7.
    EXPECT_EQ(FindClosingBracket("f(a(b)c)d", 1, '(', ')'), 7u);
    EXPECT_EQ(FindClosingBracket("f(a", 1, '(', ')'), std::string::npos);
    EXPECT_EQ(LeadingDigits("12.5px"), "12");
    EXPECT_EQ(LeadingNumber("12.5px"), "12.5");
}

TEST(LantraTypes, SplitQuoted)
{
    struct TCase {
        const char* Text;
        const char* Delims;
        const char* Kept;
        const char* Quotes;
        std::vector<std::string> Expected;
    };
    // Delims are dropped together with empty pieces, Kept characters become pieces of their own,
    // and nothing is split inside Quotes, which stay on the piece. An opening bracket in Quotes
    // runs to its closing partner.
    const TCase Cases[] = {
        {"a \"b c\" d", " \n\r\t\f", "", "\"", {"a", "\"b c\"", "d"}},
        {"f(a, b), c", ",", "", "(", {"f(a, b)", " c"}},
        {"a,,b,", ",", "", "", {"a", "b"}},
        {"a+b", "", "+", "", {"a", "+", "b"}},
        {"a \"b c", " ", "", "\"", {"a", "\"b c"}}, // unterminated quote takes the rest
        {"[a,b],c", ",", "", "[", {"[a,b]", "c"}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Text);
        std::vector<std::string> L;
        SplitQuoted(C.Text, L, C.Delims, C.Kept, C.Quotes);
        EXPECT_EQ(L, C.Expected);
    }
}

TEST(LantraTypes, NormalizeColorAttribute)
{
    // Three digits are padded rather than doubled: F, 0, A become 0F, 00, 0A. Five digits fit no
    // form and stay as they are.
    EXPECT_EQ(NormalizeColorAttribute(" F0A "), "#0F000A");
    EXPECT_EQ(NormalizeColorAttribute("ff0000"), "#ff0000");
    EXPECT_EQ(NormalizeColorAttribute("12345"), "12345");
    EXPECT_EQ(NormalizeColorAttribute(" #fff"), "#fff");
    EXPECT_EQ(NormalizeColorAttribute("red"), "red");
}

TEST(LantraTextBasics, ListMarkers)
{
    EXPECT_EQ(FormatListMarker(5, 17), "v");
    // Styles without a marker of their own (none, disc, ...) give decimal; whether a marker shows
    // at all is the caller's decision.
    EXPECT_EQ(FormatListMarker(3, 0), "3");
    EXPECT_EQ(FormatListMarker(-5, 2), "-5");
    EXPECT_EQ(FormatListMarker(1994, 20), "MCMXCIV");
    EXPECT_EQ(FormatListMarker(28, 14), "ab");
    EXPECT_EQ(FormatListMarker(3, 7), "03");
    EXPECT_EQ(FormatListMarker(12, 6), "12");
    // Bijective numerals roll over without a zero digit; out-of-range values fall back to decimal.
    const struct {
        // Style 14 counts in 26 letters: 702 = 26 * 26 + 26 is zz, and 703 needs a third letter.
        // Style 15 has 24 letters, so 25 starts over with two alphas. Style 17 ends at 3999, and
        // an unknown style such as 200 gives decimal.
        int32_t Value;
        uint8_t Style;
        const char* Text;
    } Cases[] = {
        {26, 14, "z"},      {27, 14, "aa"},      {52, 14, "az"},       {53, 14, "ba"},
        {702, 14, "zz"},    {703, 14, "aaa"},    {0, 14, "0"},         {-3, 14, "-3"},
        {28, 19, "AB"},     {1, 15, "\xCE\xB1"}, {24, 15, "\xCF\x89"}, {25, 15, "\xCE\xB1\xCE\xB1"},
        {4, 17, "iv"},      {9, 17, "ix"},       {14, 17, "xiv"},      {3999, 17, "mmmcmxcix"},
        {4000, 17, "4000"}, {0, 17, "0"},        {10, 7, "10"},        {0, 7, "00"},
        {-5, 7, "-5"},      {12, 9, "12"},       {12, 4, "12"},        {7, 200, "7"},
    };
    for (const auto& C : Cases) EXPECT_EQ(FormatListMarker(C.Value, C.Style), C.Text) << C.Value << " " << int(C.Style);
}
