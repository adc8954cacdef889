/*
 * Pins the strict conversions between UTF-8 and UTF-16, the growing text buffer, and the
 * whole-stream reads and writes. The conversion tests run malformed input through UnicodeErrorOf
 * and compare the full message, so both the wording and the reported place are fixed. The builder
 * and stream tests walk one object through a sequence of calls, where the checks depend on the
 * state left by earlier calls.
 */
#include "Struvel.Common.h"

#include "Testkit.Scratch.h"
#include "Testkit.Throw.h"

#include <gtest/gtest.h>

#include <functional>

namespace tallyra {
namespace {

std::string UnicodeErrorOf(const std::function<void()>& Action)
{
    return testkit::MessageOf<EStruvelUnicodeError>(Action);
}

std::u16string FromBytes(std::initializer_list<uint8_t> Bytes, bool SkipMark = false)
{
    const TBytes Data(Bytes);
    return Utf8ToUnicode(Data, SkipMark);
}

TEST(StruvelUtf8, DecodesStrictly)
{
    EXPECT_EQ(FromBytes({0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80}), u"A\u00E9\u20AC\U0001F600");
    EXPECT_EQ(FromBytes({0xEF, 0xBB, 0xBF, 0x41}, true), u"A");
    EXPECT_EQ(FromBytes({0xEF, 0xBB, 0xBF, 0x41}, false), u"\uFEFFA");
    // Two bytes are no mark: they are a truncated sequence.
    EXPECT_EQ(UnicodeErrorOf([] { FromBytes({0xEF, 0xBB}, true); }), "Invalid UTF-8 at byte 0");
    // Offset is where the bad sequence starts, not the byte that breaks it: C3 41 fails at 0,
    // although the 41 is what does not fit.
    struct TCase {
        std::initializer_list<uint8_t> Bytes;
        bool SkipMark;
        int Offset;
    };
    const TCase Bad[] = {
        {{0xC0, 0x80}, false, 0}, // overlong
        {{0xED, 0xA0, 0x80}, false, 0}, // encoded surrogate
        {{0x41, 0xE0, 0x9F, 0x80}, false, 1}, // overlong three-byte form
        {{0xF4, 0x90, 0x80, 0x80}, false, 0}, // above U+10FFFF
        {{0xF0, 0x8F, 0xBF, 0xBF}, false, 0}, // overlong four-byte form
        {{0x41, 0x42, 0xC3}, false, 2}, // truncated
        {{0x80}, false, 0}, // lone continuation
        {{0xF5, 0x80, 0x80, 0x80}, false, 0},
        {{0xEF, 0xBB, 0xBF, 0xFF}, true, 3}, // counted from the start, mark included
        {{0xC3, 0x41}, false, 0}, // continuation byte missing
    };
    for (const TCase& c : Bad) {
        SCOPED_TRACE(c.Offset);
        const TBytes Data(c.Bytes);
        EXPECT_EQ(UnicodeErrorOf([&] { Utf8ToUnicode(Data, c.SkipMark); }),
                  "Invalid UTF-8 at byte " + std::to_string(c.Offset));
    }
}

TEST(StruvelUtf8, EncodesStrictly)
{
    const TBytes Expected{0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80};
    EXPECT_EQ(UnicodeToUtf8(u"A\u00E9\u20AC\U0001F600"), Expected);
    EXPECT_TRUE(UnicodeToUtf8(u"").empty());
    // Position comes out as the zero-based unit index plus two: in "ab" followed by D800 the lone
    // unit has index 2 and is reported as 4.
    struct TCase {
        std::u16string Text;
        int Position;
    };
    const TCase Bad[] = {
        {std::u16string(1, char16_t(0xDC00)), 2},
        {u"ab" + std::u16string(1, char16_t(0xD800)), 4},
        {std::u16string(1, char16_t(0xD800)) + u"x", 2},
        {u"x" + std::u16string(1, char16_t(0xDFFF)) + std::u16string(1, char16_t(0xD800)), 3},
    };
    for (const TCase& c : Bad)
        EXPECT_EQ(UnicodeErrorOf([&] { UnicodeToUtf8(c.Text); }),
                  "Invalid UTF-16 at character " + std::to_string(c.Position));
}

TEST(StruvelBuilder, GrowsByDoublingFrom64)
{
    TUnicodeBuilder B;
    B.Init();
    EXPECT_EQ(B.ToText(), u"");
    B.AppendChar(u'a');
    EXPECT_EQ(B.Buffer.size(), 64u);
    // One character is held, so 65 are needed and 64 doubles once to 128. The next 300 make 365,
    // which takes two doublings, to 256 and then 512.
    B.Append(std::u16string(64, u'b'));
    EXPECT_EQ(B.Buffer.size(), 128u);
    B.Append(std::u16string(300, u'c'));
    EXPECT_EQ(B.Buffer.size(), 512u);
    EXPECT_EQ(B.Length, 365);
    EXPECT_EQ(B.ToText(), u"a" + std::u16string(64, u'b') + std::u16string(300, u'c'));
    B.Init();
    EXPECT_EQ(B.Length, 0);
}

TEST(StruvelStreams, ReadAndWriteWholeStreams)
{
    EXPECT_THROW(ReadStreamBytes(nullptr), EStruvelError);
    try {
        WriteStreamBytes(nullptr, {});
        ADD_FAILURE();
    } catch (const EStruvelError& E) {
        EXPECT_STREQ(E.what(), "Stream is not assigned");
    }
    platform::TMemoryStream Stream;
    TBytes Big(40000);
    // The cast wraps at 256 (index 37 gives 259, stored as 3), so the data covers every byte
    // value, zero included.
    for (size_t i = 0; i < Big.size(); ++i) Big[i] = static_cast<uint8_t>(i * 7);
    WriteStreamBytes(&Stream, Big);
    // Writing leaves the position at the end and reading starts at the current position, so
    // without the rewind this read would be as empty as the second one below.
    Stream.SetPosition(0);
    EXPECT_EQ(ReadStreamBytes(&Stream), Big);
    EXPECT_TRUE(ReadStreamBytes(&Stream).empty());
}

} // namespace
} // namespace tallyra
