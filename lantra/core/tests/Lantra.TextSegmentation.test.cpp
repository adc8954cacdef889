/*
 * Pins how UTF-8 text is decoded, repaired and cut into user-visible characters, and how code
 * points are classed for line breaking. Positions are byte offsets throughout, even where the
 * distance is given in UTF-16 units. The decoding cases come first because malformed input has to
 * advance by a known number of bytes for the later steps to stay in step. The class tests then
 * probe range edges, and the last test joins decoding and classes in NextGraphemeEnd.
 */
#include <gtest/gtest.h>

#include "Lantra.TextSegmentation.h"

using namespace lantra;

TEST(LantraTextSegmentation, Utf8)
{
    struct TCase {
        const char* Bytes;
        uint32_t Cp;
        size_t Next;
    };
    // Malformed input gives U+FFFD and still moves on. Overlong forms (C1 80, E0 80 80), a
    // surrogate (ED A0 80) and a value above U+10FFFF (F4 90 80 80) use up the lead byte alone,
    // while a cut-off but so far valid E2 82 is taken as one unit of two bytes.
    const TCase Cases[] = {
        {"A", 'A', 1},
        {"\xc3\xa4", 0xE4, 2},
        {"\xe2\x82\xac", 0x20AC, 3},
        {"\xf0\x9f\x98\x80", 0x1F600, 4},
        {"\xc1\x80", 0xFFFD, 1},
        {"\xe0\x80\x80", 0xFFFD, 1},
        {"\xed\xa0\x80", 0xFFFD, 1},
        {"\xe2\x82", 0xFFFD, 2},
        {"\xf4\x90\x80\x80", 0xFFFD, 1},
        {"\xff", 0xFFFD, 1},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Bytes);
        size_t P = 0;
        EXPECT_EQ(DecodeUtf8At(C.Bytes, P), C.Cp);
        EXPECT_EQ(P, C.Next);
    }
    // At the end of the text the decoder returns 0 and leaves the position alone, so a loop that
    // waits for the position to move has to check the length itself.
    size_t P = 3;
    EXPECT_EQ(DecodeUtf8At("abc", P), 0u);
    EXPECT_EQ(P, 3u);
    // Stepping back from 4 crosses the three bytes of the euro sign and lands on its lead byte at
    // 1.
    P = 4;
    StepBackUtf8("a\xe2\x82\xac", P);
    EXPECT_EQ(P, 1u);
    // Surrogates and values above U+10FFFF append nothing, so the emoji is all that remains.
    std::string S;
    AppendUtf8(S, 0xD800);
    AppendUtf8(S, 0x110000);
    AppendUtf8(S, 0x1F600);
    EXPECT_EQ(S, "\xf0\x9f\x98\x80");
}

TEST(LantraTextSegmentation, SanitizeAndUtf16Units)
{
    EXPECT_EQ(SanitizeUtf8("plain"), "plain");
    EXPECT_EQ(SanitizeUtf8("a\xef\xbf\xbd b"), "a\xef\xbf\xbd b");
    // C0 can never start a sequence and 80 cannot stand alone, so each becomes its own U+FFFD; the
    // cut-off E2 82 below becomes a single one, in line with the decoder.
    EXPECT_EQ(SanitizeUtf8("a\xc0\x80z"), "a\xef\xbf\xbd\xef\xbf\xbdz");
    EXPECT_EQ(SanitizeUtf8("\xe2\x82"), "\xef\xbf\xbd");
    EXPECT_EQ(SanitizeUtf8("\xed\xa0\x80\xc3\xa4"), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xc3\xa4");
    const std::string Emoji = "\xf0\x9f\x98\x80x";
    // The emoji takes two UTF-16 units. One unit would end inside it, so the step covers all 4
    // bytes; three units also take the x and reach 5, and larger counts stop at the end of the
    // text.
    EXPECT_EQ(AdvanceUtf16Units(Emoji, 0, 1), 4u);
    EXPECT_EQ(AdvanceUtf16Units(Emoji, 0, 3), 5u);
    EXPECT_EQ(AdvanceUtf16Units(Emoji, 0, 99), 5u);
}

TEST(LantraTextSegmentation, Classes)
{
    // U+AC00 is a syllable without a final consonant, U+AC01 has one, and U+302E is a tone mark,
    // which joins to the syllable before it.
    EXPECT_EQ(HangulSyllableType(0xAC00), 4);
    EXPECT_EQ(HangulSyllableType(0xAC01), 5);
    EXPECT_EQ(HangulSyllableType(0x302E), 6);
    EXPECT_TRUE(HangulJoins(0xAC00, 0x302E));
    EXPECT_TRUE(HangulJoins(0x1100, 0x1161));
    // A final consonant followed by a leading one starts a new syllable, so the pair may be split.
    EXPECT_FALSE(HangulJoins(0x11A8, 0x1100));
    EXPECT_EQ(IdeographicClass(0x200B), 1);
    EXPECT_EQ(IdeographicClass(0x4E00), 1);
    EXPECT_EQ(IdeographicClass('a'), 0);
    EXPECT_FALSE(IsNoBreakBefore(' '));
}

TEST(LantraTextSegmentation, LineBreakClassRanges)
{
    // The edges of the ranges, where a table drifts first.
    struct TCase {
        uint32_t C;
        uint8_t Wide, Ideographic;
    };
    // The two classes agree on the Hangul ranges, where both are 2, but not everywhere: U+3000,
    // U+F900, U+FF66 and U+20000 are ideographic without being wide.
    const TCase Cases[] = {
        {0x10FF, 0, 0},  {0x1100, 2, 2},  {0x2E80, 0, 0},  {0x3000, 0, 1}, {0x3001, 0, 0}, {0x3040, 1, 1},
        {0x30FF, 1, 1},  {0x3130, 2, 2},  {0x3190, 0, 0},  {0x33FF, 0, 0}, {0x3400, 1, 1}, {0x4DBF, 1, 1},
        {0x9FFF, 1, 1},  {0xA960, 2, 2},  {0xD7A3, 2, 2},  {0xF900, 0, 1}, {0xFF01, 1, 1}, {0xFF60, 1, 1},
        {0xFF66, 0, 1},  {0xFFA0, 2, 2},  {0xFFDC, 2, 2},  {0xFFE0, 1, 1}, {0xFFE6, 1, 1}, {0xFFE7, 0, 0},
        {0x20000, 0, 1}, {0x3FFFF, 0, 1}, {0x40000, 0, 0},
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.C);
        EXPECT_EQ(WideCharClass(c.C), c.Wide);
        EXPECT_EQ(IdeographicClass(c.C), c.Ideographic);
    }
    for (uint32_t C : {0x21u, 0x2026u, 0x3003u, 0x3005u, 0x301Cu, 0x303Bu, 0x3095u, 0x309Bu, 0x30A0u, 0x30FBu, 0x31F0u,
                       0x31FFu, 0xFF60u, 0xFF65u, 0xFF67u, 0xFF70u, 0xFF9Fu})
        EXPECT_TRUE(IsNoBreakBefore(C)) << std::hex << C;
    // Several of these sit right beside a code point of the list above, such as U+3004 between
    // U+3003 and U+3005, or U+FF66 and U+FF71 around the range edges U+FF67 and U+FF70.
    for (uint32_t C : {0x20u, 0x28u, 0x3000u, 0x3004u, 0x30FAu, 0xFF66u, 0xFF71u, 0x30FFu})
        EXPECT_FALSE(IsNoBreakBefore(C)) << std::hex << C;
    EXPECT_TRUE(IsOpeningPunctuation(0xFF5F));
    EXPECT_FALSE(IsOpeningPunctuation(0x2018));
}

TEST(LantraTextSegmentation, GraphemeClusters)
{
    EXPECT_TRUE(IsGraphemeExtend(0x0301));
    EXPECT_TRUE(IsGraphemeExtend(0x200C));
    EXPECT_TRUE(IsGraphemeExtend(0xFE0F));
    EXPECT_TRUE(IsGraphemeExtend(0xE0100));
    EXPECT_TRUE(IsGraphemeExtend(0x200D));
    // Spacing marks extend too, apart from the Myanmar and Tai Tham ones that UAX #29 leaves out;
    // U+0E33 is a letter that extends all the same.
    EXPECT_TRUE(IsGraphemeExtend(0x093E));
    EXPECT_TRUE(IsGraphemeExtend(0x0E33));
    EXPECT_TRUE(IsGraphemeExtend(0x1F3FB));
    EXPECT_TRUE(IsGraphemeExtend(0xE007F));
    // Marks of scripts added after Unicode 15 (Garay, Tulu-Tigalari).
    for (uint32_t C : {0x10D69u, 0x113B8u}) EXPECT_TRUE(IsGraphemeExtend(C)) << std::hex << C;
    for (uint32_t C : {0x102Bu, 0x1038u, 0x1062u, 0x1A61u, 0xAA7Bu, 0x11720u})
        EXPECT_FALSE(IsGraphemeExtend(C)) << std::hex << C;
    EXPECT_FALSE(IsGraphemeExtend('e'));
    EXPECT_FALSE(IsGraphemeExtend(0x10FFFF));

    // From and End are byte offsets, and the End of one cluster serves as the From of the next.
    // Three regional indicators of 4 bytes each thus give 8 and then 12. A From at or past the end
    // comes back unchanged.
    struct TCase {
        const char* Text;
        size_t From, End;
    };
    const TCase Cases[] = {
        {"e\xCC\x81x", 0, 3}, // e + combining acute
        {"e\xCC\x81x", 3, 4},
        {"\r\nx", 0, 2}, // CR LF
        {"\n\rx", 0, 1},
        {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB!", 0, 11}, // woman + ZWJ + laptop
        {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB", 0, 8}, // two flags' worth of indicators
        {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB", 8, 12}, // the third starts anew
        {"\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8x", 0, 9}, // L V T jamo
        {"\xEA\xB0\x80\xE3\x80\xAEx", 0, 6}, // LV syllable + tone mark
        {"a", 1, 1}, // at the end
        {"a", 5, 5},
        {"\xFF\xCC\x81", 0, 3}, // a bad byte is a base too
        {"\xE0\xA4\x95\xE0\xA4\xBEx", 0, 6}, // ka + vowel sign aa
        {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBDx", 0, 8}, // thumbs up + skin tone
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(NextGraphemeEnd(c.Text, c.From), c.End);
    }
}
