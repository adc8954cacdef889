/*
 * Checks the writers that reports are built from by comparing the exact bytes or texts they
 * produce. The plain writer encodes text and line ends, the BOM writer puts a preamble in front,
 * and the tag writer nests, indents and escapes elements. Streams with room for a few bytes bring
 * about the write errors. For the typed values, a recorder takes the place of a report format and
 * keeps what reaches WriteValue.
 */
#include "Reporting.Base.h"

#include "Reporting.TestUtil.h"
#include "Rtl.DateTime.h"

#include <gtest/gtest.h>

#include <limits>

namespace tallyra {
namespace {

using platform::TMemoryStream;
using test::Text;

// Building from iterators keeps zero bytes, which UTF-16 text is full of; a string made from a
// plain literal would stop at the first one.
std::string Bytes(std::initializer_list<uint8_t> List)
{
    return std::string(List.begin(), List.end());
}

TEST(StreamWriter, EncodesEachCallAtOnce)
{
    struct TCase {
        const TEncoding& Encoding;
        std::string Input;
        std::string Expected;
    };
    // The line end is encoded like the text, so it takes four bytes in UTF-16. For U+1F600,
    // subtracting 0x10000 leaves 0xF600; its upper ten bits 0x3D give D83D and its lower ten 0x200
    // give DE00, stored as 3D D8 00 DE.
    const TCase Cases[] = {
        {TEncoding::Unicode(), "abc", Bytes({0x61, 0, 0x62, 0, 0x63, 0, 0x0D, 0, 0x0A, 0})},
        // é, then U+1F600 as a surrogate pair, low unit first in each.
        {TEncoding::Unicode(), "\xC3\xA9\xF0\x9F\x98\x80", Bytes({0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE, 0x0D, 0, 0x0A, 0})},
        {TEncoding::UTF8(), "\xC3\xA9", "\xC3\xA9\r\n"},
        {TEncoding::Default(), "abc", "abc\r\n"},
        // A stray byte becomes U+FFFD in both encodings instead of failing the report.
        {TEncoding::UTF8(), "a\xFF", "a\xEF\xBF\xBD\r\n"},
        {TEncoding::Unicode(), "\xFF", Bytes({0xFD, 0xFF, 0x0D, 0, 0x0A, 0})},
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Input);
        TMemoryStream Stream;
        TStreamWriter Writer(Stream, c.Encoding);
        Writer.WriteLine(c.Input);
        EXPECT_EQ(Text(Stream), c.Expected);
    }
}

TEST(StreamWriter, EmptyTextWritesNothingAndShortWritesFail)
{
    // The stream has room for three bytes. The empty writes use none and "ab" takes two, so "cd"
    // with its line end needs four where one is left.
    test::TShortStream Full(3);
    TStreamWriter Writer(Full, TEncoding::UTF8());
    Writer.Write("");
    Writer.WriteBytes({});
    Writer.Write("ab");
    EXPECT_EQ(test::MessageOf<platform::EWriteError>([&] { Writer.WriteLine("cd"); }), "Stream write error");
    EXPECT_EQ(test::MessageOf<platform::EWriteError>([&] { Writer.WriteBytes({1, 2}); }), "Stream write error");
}

TEST(BOMStreamWriter, PreambleOnlyAtTheStart)
{
    TMemoryStream Empty;
    // The writer is a temporary that is gone at the end of the statement, before the stream is
    // read.
    TBOMStreamWriter(Empty, TEncoding::UTF8()).Write("x");
    EXPECT_EQ(Text(Empty), "\xEF\xBB\xBFx");

    TMemoryStream Wide;
    TBOMStreamWriter(Wide, TEncoding::Unicode()).Write("x");
    EXPECT_EQ(Text(Wide), Bytes({0xFF, 0xFE, 'x', 0}));

    TMemoryStream Existing;
    // The stream now holds text and stands at its end, so "x" must follow the old line with
    // nothing in between.
    Existing.WriteText("old\r\n");
    TBOMStreamWriter(Existing, TEncoding::Default()).Write("x");
    EXPECT_EQ(Text(Existing), "old\r\nx");
}

TEST(TagStreamWriter, IndentsOneBlankPerOpenElement)
{
    TMemoryStream Stream;
    {
        // The block ends the writer's life before the comparison, because the closing tags are
        // written by its destructor. The stream is declared outside and outlives it.
        TTagStreamWriter Writer(Stream, TEncoding::UTF8());
        Writer.OpenTag("html");
        Writer.OpenTag("table");
        EXPECT_EQ(Writer.Depth(), 2);
        Writer.OpenTag("tr", "class=\"sum\"");
        Writer.WriteTag("meta", "charset=\"UTF-8\"");
        // The content comes before the attributes here. Content is escaped, "a<b" becoming
        // "a&lt;b", while attributes are written as given, so the caller must escape them.
        Writer.WriteElement("td", "a<b", "id=\"x\"");
        Writer.WriteElement("td", "");
        // WriteTag and WriteElement leave nothing open, so the depth is still that of html, table
        // and tr, and the lines written at this level get three blanks.
        EXPECT_EQ(Writer.Depth(), 3);
        // Destruction closes the three elements still open, innermost first.
    }
    EXPECT_EQ(Text(Stream), "<html>\r\n"
                            " <table>\r\n"
                            "  <tr class=\"sum\">\r\n"
                            "   <meta charset=\"UTF-8\">\r\n"
                            "   <td id=\"x\">a&lt;b</td>\r\n"
                            "   <td></td>\r\n"
                            "  </tr>\r\n"
                            " </table>\r\n"
                            "</html>\r\n");
}

TEST(TagStreamWriter, CloseTagWithNothingOpenFails)
{
    TMemoryStream Stream;
    TTagStreamWriter Writer(Stream, TEncoding::UTF8());
    Writer.OpenTag("root");
    Writer.CloseAll();
    EXPECT_EQ(Writer.Depth(), 0);
    // With depth 0 the last element would have index -1, hence the message. The failed call must
    // not add to the stream.
    EXPECT_EQ(test::MessageOf<platform::EArgumentOutOfRange>([&] { Writer.CloseTag(); }),
              "List index out of bounds (-1)");
    EXPECT_EQ(Text(Stream), "<root>\r\n</root>\r\n");
}

TEST(TagStreamWriter, FailedCloseKeepsTheElementOpen)
{
    // "<root>" and its line end fill the eight bytes exactly, so opening succeeds and closing
    // finds no room.
    test::TShortStream Stream(8);
    TTagStreamWriter Writer(Stream, TEncoding::UTF8());
    Writer.OpenTag("root");
    EXPECT_THROW(Writer.CloseTag(), platform::EWriteError);
    // An element leaves the list only after its closing tag has been written, so a failure does
    // not change the depth.
    EXPECT_EQ(Writer.Depth(), 1);
    // The destructor meets the same full stream and must not throw.
}

TEST(TagStreamWriter, EscapesMarkupAndWhatXmlCannotHold)
{
    struct TCase {
        const char* Text;
        const char* Escaped;
    };
    // Text is not checked for earlier escaping: "&amp;" becomes "&amp;amp;", so Escape must be
    // applied once only. The cut-off sequence EF BF in the last row passes unchanged.
    const TCase Cases[] = {
        {"<a & \"b\" 'c'>", "&lt;a &amp; &quot;b&quot; &apos;c&apos;&gt;"},
        {"&amp;", "&amp;amp;"},
        // Non-ASCII letters, tab and line feed pass; CR as a reference, so that it comes back.
        {"Zo\xC3\xAB\t\nx;#", "Zo\xC3\xAB\t\nx;#"},
        {"a\r\nb\r", "a&#13;\nb&#13;"},
        // C0 controls, U+FFFE and U+FFFF to U+FFFD; U+FFFD itself and DEL stay.
        {"x\x01y\x0Bz\x1F", "x\xEF\xBF\xBDy\xEF\xBF\xBDz\xEF\xBF\xBD"},
        {"\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD\x7F", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\x7F"},
        {"\xEF\xBF", "\xEF\xBF"},
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(TTagStreamWriter::Escape(c.Text), c.Escaped);
    }
    // The zero byte needs a string with an explicit length, which the table's char pointers cannot
    // carry. The expected "b" is added separately because it is a hex digit and would be read as
    // part of the escape before it.
    EXPECT_EQ(TTagStreamWriter::Escape(std::string("a\0b", 3)), std::string("a\xEF\xBF\xBD") + "b");
}

// Records what the typed value operations hand to WriteValue.
class TValueRecorder : public TReportWriter {
public:
    explicit TValueRecorder(bool HumanReadable) : FHumanReadable(HumanReadable) {}
    void BeginTable(const std::string&, const std::string&) override {}
    void EndTable() override {}
    void BeginRow() override {}
    void EndRow() override {}
    void BeginSummary() override {}
    void EndSummary() override {}
    void WriteHeader(const std::vector<std::string>&) override {}
    void WriteValue(const std::string& Text) override { Values.push_back(Text); }
    // The base class decides by this answer between the region's formats and the fixed ones.
    bool IsHumanReadable() const override { return FHumanReadable; }

    std::vector<std::string> Values;

private:
    bool FHumanReadable;
};

TEST(ReportWriter, DatesAndTimesFollowTheReadersChoice)
{
    // The slash and colon in the formats are placeholders for the separators, so "dd/mm/yyyy"
    // gives 09.03.2024. All settings are made before Scope takes Region.
    platform::TFormatSettings Region = test::InvariantSettings();
    Region.DateSeparator = ".";
    Region.ShortDateFormat = "dd/mm/yyyy";
    Region.TimeSeparator = ".";
    Region.LongTimeFormat = "h:nn:ss ampm";
    const test::TLocaleScope Scope(Region);
    // Day, month and hour have one digit each, which shows the padding: the raw hour is 07, the
    // region's "h" gives 7.
    const TDateTime Value = platform::EncodeDateTime(2024, 3, 9, 7, 5, 2, 0);

    TValueRecorder Raw(false), Readable(true);
    for (TValueRecorder* Writer : {&Raw, &Readable}) {
        Writer->WriteDate(Value);
        Writer->WriteTime(Value);
    }
    // Raw dates are fixed; raw times still take the region's time separator.
    EXPECT_EQ(Raw.Values, (std::vector<std::string>{"2024-03-09", "07.05.02"}));
    EXPECT_EQ(Readable.Values, (std::vector<std::string>{"09.03.2024", "7.05.02 AM"}));
}

TEST(ReportWriter, IntegersAsPlainDecimals)
{
    TValueRecorder Writer(true);
    Writer.WriteInteger(-5);
    Writer.WriteInteger(std::numeric_limits<int32_t>::max());
    // The lowest int64 has no positive counterpart, so code that negates first would overflow. The
    // highest uint64 would come out as -1 if it passed through a signed type.
    Writer.WriteInt64(std::numeric_limits<int64_t>::min());
    Writer.WriteUInt64(std::numeric_limits<uint64_t>::max());
    Writer.WriteUInt64(0);
    EXPECT_EQ(Writer.Values,
              (std::vector<std::string>{"-5", "2147483647", "-9223372036854775808", "18446744073709551615", "0"}));
}

TEST(ReportWriter, ColumnKeysAndTableIds)
{
    // Keys are put in lower case, accented letters included. Each blank becomes its own hyphen, so
    // two blanks give "--", and an underscore stays.
    EXPECT_EQ(ReportColumnKey("Average Speed"), "average-speed");
    EXPECT_EQ(ReportColumnKey("\xC3\x89RT\xC3\x89K  In"), "\xC3\xA9rt\xC3\xA9k--in"); // ÉRTÉK -> érték
    EXPECT_EQ(ReportColumnKey("data_in"), "data_in");
    EXPECT_EQ(ReportTableIdAttribute("usage"), "id=\"usage\"");
    // The id is escaped inside its quotes, so a quote in the name cannot end the attribute early.
    EXPECT_EQ(ReportTableIdAttribute("a\"b&"), "id=\"a&quot;b&amp;\"");
    EXPECT_EQ(ReportTableIdAttribute(""), "");
}

} // namespace
} // namespace tallyra
