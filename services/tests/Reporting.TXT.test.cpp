#include "Reporting.TXT.h"

#include "Reporting.TestUtil.h"

#include <gtest/gtest.h>

#include <functional>

namespace tallyra {
namespace {

using platform::TMemoryStream;
using test::Text;

std::string Document(const std::function<void(TReportWriter&)>& Feed)
{
    return test::Document<TTextReportWriter>(Feed);
}

// Each code point counts as one character: "Zoë" and "Érték" are as wide as their letters.
TEST(TextWriter, SampleTableRightAlignedUnderARule)
{
    EXPECT_EQ(Document([](TReportWriter& Writer) { test::WriteTable(Writer, test::TSampleTable()); }),
              "\xEF\xBB\xBF"
              "Daily <usage> & more\r\n"
              "       Day       User Name \xC3\x89rt\xC3\xA9k                 Sent\r\n"
              "========== =============== ===== ====================\r\n"
              "2024-03-01       Ann & Bob   x,y              1048576\r\n"
              "2024-03-02 Zo\xC3\xAB \"Z\" <admin>                         -5\r\n"
              "     Total            it's   3.5 18446744073709551615\r\n");
}

TEST(TextWriter, ColumnWidthIsItsLongestText)
{
    // A four-letter header over ten-letter values: ten wide first, eleven with the blank after.
    const std::string Doc = Document([](TReportWriter& Writer) {
        Writer.BeginTable("t", "");
        Writer.WriteHeader({"Name", "Name"});
        Writer.BeginRow();
        Writer.WriteValue("abcdefghij");
        Writer.WriteValue("abcdefghij");
        Writer.EndRow();
        Writer.EndTable();
    });
    EXPECT_EQ(Doc, "\xEF\xBB\xBF\r\n"
                   "      Name       Name\r\n"
                   "========== ==========\r\n"
                   "abcdefghij abcdefghij\r\n");
}

TEST(TextWriter, TablesWithoutRowsOrHeader)
{
    const std::string Doc = Document([](TReportWriter& Writer) {
        Writer.BeginTable("a", "Header only");
        Writer.WriteHeader({"x", "Long"});
        Writer.EndTable();
        Writer.BeginTable("b", "No header");
        Writer.EndTable();
        // An empty caption still gets its line, which parts this table from the one before.
        Writer.BeginTable("c", "");
        Writer.WriteHeader({"", ""});
        Writer.EndTable();
    });
    EXPECT_EQ(Doc, "\xEF\xBB\xBF"
                   "Header only\r\n"
                   "x Long\r\n"
                   "= ====\r\n"
                   "No header\r\n"
                   "\r\n"
                   " \r\n"
                   " \r\n");
}

TEST(TextWriter, NothingIsWrittenBeforeTheTableEnds)
{
    TMemoryStream Stream;
    {
        TTextReportWriter Writer(Stream);
        Writer.BeginTable("t", "Caption");
        Writer.WriteHeader({"a"});
        Writer.BeginRow();
        Writer.WriteValue("1");
        Writer.EndRow();
        EXPECT_EQ(Text(Stream), "\xEF\xBB\xBF"
                                "Caption\r\n");
    }
    // Never ended: the collected table is dropped with the writer.
    EXPECT_EQ(Text(Stream), "\xEF\xBB\xBF"
                            "Caption\r\n");
}

TEST(TextWriter, ShortRowLeavesItsCellsBlank)
{
    const std::string Doc = Document([](TReportWriter& Writer) {
        Writer.BeginTable("t", "");
        Writer.WriteHeader({"a", "b"});
        for (const char* Value : {"1", "22"}) {
            Writer.BeginRow();
            Writer.WriteValue(Value);
            Writer.EndRow();
        }
        Writer.EndTable();
    });
    EXPECT_EQ(Doc, "\xEF\xBB\xBF\r\n"
                   " a b\r\n"
                   "== =\r\n"
                   " 1  \r\n"
                   "22  \r\n");
}

TEST(TextWriter, FailedWriteDoesNotCarryTheTableIntoTheNext)
{
    test::TShortStream Stream(16);
    TTextReportWriter Writer(Stream);
    Writer.BeginTable("t", "");
    Writer.WriteHeader({"a long header name"});
    EXPECT_THROW(Writer.EndTable(), platform::EWriteError);
    // The next table has no columns, so nothing beyond its caption line is written.
    Stream.SetSize(3);
    Stream.SetPosition(3);
    Writer.BeginTable("u", "");
    Writer.EndTable();
    EXPECT_EQ(Text(Stream), "\xEF\xBB\xBF\r\n");
}

} // namespace
} // namespace tallyra
