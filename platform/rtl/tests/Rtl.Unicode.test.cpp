/*
 * Verifies conversion between UTF-8 and UTF-16 in its strict, Try and lossy forms, plus
 * validation, single code point encoding and iteration. Each malformed sample goes through all the
 * UTF-8 decoders, which must agree on where the first bad byte is and how many replacement
 * characters result.
 */
#include "Rtl.Unicode.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Unicode, ValidTextRoundTrips)
{
    // The length 10 on the last sample keeps the NUL and the text after it.
    const std::string Samples[] = {
        "",
        "plain ASCII",
        "\xC3\xA4\xC3\xB6\xC3\xBC \xE2\x96\xBC\xE2\x96\xB2", // äöü ▼▲
        "\xF0\x9F\x98\x80 emoji", // U+1F600
        "\xEF\xBF\xBF \xF4\x8F\xBF\xBF", // U+FFFF, U+10FFFF
        std::string("nul\0inside", 10),
    };
    for (const std::string& s : Samples) {
        const std::u16string Wide = Utf8ToUtf16(s);
        EXPECT_EQ(Utf16ToUtf8(Wide), s);
        EXPECT_TRUE(IsValidUtf8(s));
    }
    // Subtracting 10000 hex from 1F600 leaves F600. Its upper ten bits, 3D, are added to D800 and
    // its lower ten, 200, to DC00.
    EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80"), (std::u16string{0xD83D, 0xDE00}));
    // Counts code points, not bytes: one, two and four bytes make three.
    EXPECT_EQ(Utf8Length("a\xC3\xA4\xF0\x9F\x98\x80"), 3u);
}

TEST(Unicode, InvalidUtf8IsReportedOrReplacedPerMaximalSubpart)
{
    struct TCase {
        std::string Input;
        size_t FirstBad;
        std::u16string Lossy;
    };
    const char16_t R = 0xFFFD;
    // A cut-off but so far valid start such as E2 96 gives one replacement. In E0 80 AF the second
    // byte can never follow E0, so each byte gets its own. Some literals are split because a hex
    // escape would otherwise swallow the following "b" or "A" as a digit.
    const TCase Cases[] = {
        {"a\x80"
         "b",
         1,
         {u'a', R, u'b'}}, // lone continuation byte
        {"\xC0\xAF", 0, {R, R}}, // overlong, C0 never valid
        {"\xE0\x80\xAF", 0, {R, R, R}}, // overlong three-byte form
        {"\xED\xA0\x80", 0, {R, R, R}}, // encoded surrogate D800
        {"\xF4\x90\x80\x80", 0, {R, R, R, R}}, // above U+10FFFF
        {"\xF5\x80", 0, {R, R}}, // lead byte out of range
        {"x\xE2\x96", 1, {u'x', R}}, // truncated at the end
        {"\xE2\x96"
         "A",
         0,
         {R, u'A'}}, // truncated before ASCII
        {"\xF0\x9F\x98"
         "\xC3\xA4",
         0,
         {R, 0xE4}}, // truncated before a valid one
        {"\xFF\xFE", 0, {R, R}},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(testing::PrintToString(c.Input));
        EXPECT_EQ(FindInvalidUtf8(c.Input), c.FirstBad);
        EXPECT_FALSE(IsValidUtf8(c.Input));
        EXPECT_EQ(Utf8ToUtf16Lossy(c.Input), c.Lossy);
        std::u16string Out;
        EXPECT_FALSE(TryUtf8ToUtf16(c.Input, Out));
        try {
            Utf8ToUtf16(c.Input);
            ADD_FAILURE();
        } catch (const EConvertError& e) {
            EXPECT_EQ(std::string(e.what()), "Invalid UTF-8 sequence at byte " + std::to_string(c.FirstBad));
        }
        // Sanitized text contains the replacement character itself, so the strict decoder accepts
        // it and must match the lossy result.
        EXPECT_EQ(Utf8ToUtf16(SanitizeUtf8(c.Input)), c.Lossy);
    }
}

TEST(Unicode, UnpairedSurrogatesInUtf16)
{
    const std::u16string HighAlone = {u'a', 0xD800, u'b'};
    const std::u16string LowAlone = {0xDC00};
    const std::u16string HighAtEnd = {u'a', 0xDBFF};
    const std::u16string Reversed = {0xDC00, 0xD800};
    for (const auto& s : {HighAlone, LowAlone, HighAtEnd, Reversed}) {
        std::string Out;
        EXPECT_FALSE(TryUtf16ToUtf8(s, Out));
        EXPECT_THROW(Utf16ToUtf8(s), EConvertError);
    }
    EXPECT_EQ(Utf16ToUtf8Lossy(HighAlone), "a\xEF\xBF\xBD"
                                           "b");
    // Low before high is no pair, so each unit is replaced separately.
    EXPECT_EQ(Utf16ToUtf8Lossy(Reversed), "\xEF\xBF\xBD\xEF\xBF\xBD");
    try {
        Utf16ToUtf8(HighAtEnd);
        ADD_FAILURE();
    } catch (const EConvertError& e) {
        // The position counts 16-bit units from 0: "a" is 0 and the lone high surrogate is 1.
        EXPECT_STREQ(e.what(), "Unpaired UTF-16 surrogate at unit 1");
    }
}

TEST(Unicode, EncodersRefuseNonCharacters)
{
    std::string Out;
    EXPECT_THROW(AppendUtf8(Out, 0xD800), EConvertError);
    EXPECT_THROW(AppendUtf8(Out, 0x110000), EConvertError);
    std::u16string Wide;
    EXPECT_THROW(AppendUtf16(Wide, 0xDFFF), EConvertError);
    // The values sit at the edges of the encoded lengths: 7F is the last single byte, 80 and 7FF
    // bound two bytes, 800 starts three and 10000 four. The comparison also shows that the refused
    // calls appended nothing.
    AppendUtf8(Out, 0x7F);
    AppendUtf8(Out, 0x80);
    AppendUtf8(Out, 0x7FF);
    AppendUtf8(Out, 0x800);
    AppendUtf8(Out, 0x10000);
    EXPECT_EQ(Out, "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xF0\x90\x80\x80");
}

TEST(Unicode, CodePointIteration)
{
    const std::string Text = "a\xC3\xA4\x80\xF0\x9F\x98\x80";
    std::u32string Seen;
    std::vector<size_t> Offsets;
    TUtf8CodePoints Points(Text);
    for (auto It = Points.begin(); It != Points.end(); ++It) {
        Seen.push_back(*It);
        Offsets.push_back(It.Offset());
    }
    EXPECT_EQ(Seen, (std::u32string{U'a', 0xE4, 0xFFFD, 0x1F600}));
    // Offsets are byte positions: the two-byte letter starts at 1, the stray byte at 3 gives one
    // replacement, and the four-byte character follows at 4.
    EXPECT_EQ(Offsets, (std::vector<size_t>{0, 1, 3, 4}));
    size_t Count = 0;
    for (char32_t c : TUtf8CodePoints("")) {
        (void)c;
        ++Count;
    }
    EXPECT_EQ(Count, 0u);
}

#ifdef _WIN32
TEST(Unicode, WideStringsOfWin32)
{
    EXPECT_EQ(Utf8ToWide("\xC3\xA4"), L"\x00E4");
    EXPECT_EQ(WideToUtf8(L"\x00E4"), "\xC3\xA4");
    EXPECT_THROW(Utf8ToWide("\xC3"), EConvertError);
    // Built from a count and a unit, since a lone surrogate cannot be written as a universal
    // character name.
    EXPECT_EQ(WideToUtf8Lossy(std::wstring(1, wchar_t(0xD800))), "\xEF\xBF\xBD");
}
#endif
