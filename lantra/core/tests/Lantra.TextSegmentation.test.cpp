#include <gtest/gtest.h>

#include "Lantra.TextSegmentation.h"

using namespace lantra;

TEST(LantraTextSegmentation, Utf8)
{
    struct TCase { const char* Bytes; uint32_t Cp; size_t Next; };
    const TCase Cases[] = {
        {"A", 'A', 1}, {"\xc3\xa4", 0xE4, 2}, {"\xe2\x82\xac", 0x20AC, 3}, {"\xf0\x9f\x98\x80", 0x1F600, 4},
        {"\xc1\x80", 0xFFFD, 1}, {"\xe0\x80\x80", 0xFFFD, 1}, {"\xed\xa0\x80", 0xFFFD, 1},
        {"\xe2\x82", 0xFFFD, 2}, {"\xf4\x90\x80\x80", 0xFFFD, 1}, {"\xff", 0xFFFD, 1},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Bytes);
        size_t P = 0;
        EXPECT_EQ(DecodeUtf8At(C.Bytes, P), C.Cp);
        EXPECT_EQ(P, C.Next);
    }
    size_t P = 3;
    EXPECT_EQ(DecodeUtf8At("abc", P), 0u);
    EXPECT_EQ(P, 3u);
    P = 4;
    StepBackUtf8("a\xe2\x82\xac", P);
    EXPECT_EQ(P, 1u);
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
    EXPECT_EQ(SanitizeUtf8("a\xc0\x80z"), "a\xef\xbf\xbd\xef\xbf\xbdz");
    EXPECT_EQ(SanitizeUtf8("\xe2\x82"), "\xef\xbf\xbd");
    EXPECT_EQ(SanitizeUtf8("\xed\xa0\x80\xc3\xa4"), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xc3\xa4");
    const std::string Emoji = "\xf0\x9f\x98\x80x";
    EXPECT_EQ(AdvanceUtf16Units(Emoji, 0, 1), 4u);
    EXPECT_EQ(AdvanceUtf16Units(Emoji, 0, 3), 5u);
    EXPECT_EQ(AdvanceUtf16Units(Emoji, 0, 99), 5u);
}

TEST(LantraTextSegmentation, Classes)
{
    EXPECT_EQ(HangulSyllableType(0xAC00), 4);
    EXPECT_EQ(HangulSyllableType(0xAC01), 5);
    EXPECT_EQ(HangulSyllableType(0x302E), 6);
    EXPECT_TRUE(HangulJoins(0xAC00, 0x302E));
    EXPECT_TRUE(HangulJoins(0x1100, 0x1161));
    EXPECT_FALSE(HangulJoins(0x11A8, 0x1100));
    EXPECT_EQ(IdeographicClass(0x200B), 1);
    EXPECT_EQ(IdeographicClass(0x4E00), 1);
    EXPECT_EQ(IdeographicClass('a'), 0);
    EXPECT_FALSE(IsNoBreakBefore(' '));
}
