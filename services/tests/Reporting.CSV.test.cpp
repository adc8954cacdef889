/*
 * Compares the exact bytes of a TCSVReportWriter's output, then lets Python's csv module read a
 * table back. The tests feed the writer through the report calls and read the stream after an
 * inner block has destroyed it. The separator and the encoding are global state, not constructor
 * arguments, so a test sets them before it makes a writer. The fixture holds the regional settings
 * in a guard and resets CSVEncoding after each test.
 */
#include "Reporting.CSV.h"

#include "Reporting.TestUtil.h"

#include <gtest/gtest.h>

#include <optional>

namespace tallyra {
namespace {

using platform::TMemoryStream;
using test::Text;

// Sets the regional list separator and CSVEncoding for one test.
class CSVWriter : public ::testing::Test {
protected:
    void UseSeparator(const std::string& Separator)
    {
        platform::TFormatSettings Region = test::InvariantSettings();
        Region.ListSeparator = Separator;
        // emplace destroys the guard already held before it builds the new one, so two guards
        // never overlap.
        FLocale.emplace(Region);
    }
    // Runs after a failed expectation too, so the UTF-16 choice of one test cannot reach the next.
    void TearDown() override { CSVEncoding = TCSVEncoding::ceDefault; }

    std::string Table(const test::TSampleTable& Sample)
    {
        return test::Document<TCSVReportWriter>([&](TReportWriter& Writer) { test::WriteTable(Writer, Sample); });
    }

private:
    // Built in place with the fixture, so a test that never calls UseSeparator still gets the
    // comma and not the machine's own separator.
    std::optional<test::TLocaleScope> FLocale{std::in_place, test::InvariantSettings()};
};

TEST_F(CSVWriter, SampleTable)
{
    // Names are quoted throughout, values by content: "Ann & Bob" for its blanks, "x,y" for the
    // comma. The empty value leaves two separators side by side, and the bare line break at the
    // end comes from EndTable.
    EXPECT_EQ(Table(test::TSampleTable()), "\xEF\xBB\xBF"
                                           "Daily <usage> & more\r\n"
                                           "\"Day\",\"User Name\",\"\xC3\x89rt\xC3\xA9k\",\"Sent\"\r\n"
                                           "2024-03-01,\"Ann & Bob\",\"x,y\",1048576\r\n"
                                           "2024-03-02,\"Zo\xC3\xAB \"\"Z\"\" <admin>\",,-5\r\n"
                                           "Total,it's,3.5,18446744073709551615\r\n"
                                           "\r\n");
}

TEST_F(CSVWriter, QuotesOnlyWhatWouldSplitOrMisreadTheValue)
{
    UseSeparator(";");
    struct TCase {
        const char* Value;
        const char* Written;
    };
    // A lone quote becomes four: one pair encloses the value and the quote itself is doubled. With
    // ";" as separator "a;b" needs quotes and "a,b" does not.
    const TCase Cases[] = {
        {"two words", "\"two words\""},
        {"letters", "letters"},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"", "\"\"\"\""},
        {"", ""},
        {"a;b", "\"a;b\""},
        {"a,b", "a,b"},
        {"two\r\nlines", "\"two\r\nlines\""},
        {"tab\there", "tab\there"},
        {"Zo\xC3\xAB", "Zo\xC3\xAB"},
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Value);
        TMemoryStream Stream;
        {
            TCSVReportWriter Writer(Stream);
            // Without a BeginTable before it, the header follows the byte order mark directly,
            // with no caption line.
            Writer.WriteHeader({"only"});
            Writer.BeginRow();
            Writer.WriteValue(c.Value);
            Writer.EndRow();
        }
        // A single column has no separator at all; its name is quoted though it has no blank.
        EXPECT_EQ(Text(Stream), std::string("\xEF\xBB\xBF\"only\"\r\n") + c.Written + "\r\n");
    }
}

TEST_F(CSVWriter, RegionalSeparatorBetweenNamesAndValues)
{
    UseSeparator(";");
    test::TSampleTable Sample;
    Sample.Caption = "";
    EXPECT_EQ(Table(Sample), "\xEF\xBB\xBF\r\n"
                             "\"Day\";\"User Name\";\"\xC3\x89rt\xC3\xA9k\";\"Sent\"\r\n"
                             "2024-03-01;\"Ann & Bob\";x,y;1048576\r\n"
                             "2024-03-02;\"Zo\xC3\xAB \"\"Z\"\" <admin>\";;-5\r\n"
                             "Total;it's;3.5;18446744073709551615\r\n"
                             "\r\n");
}

TEST_F(CSVWriter, AppendsWithoutPreambleAndKeepsTheCaptionLine)
{
    TMemoryStream Stream;
    // The stream is no longer empty when the writer is made, so no byte order mark may land in the
    // middle of it.
    Stream.WriteText("earlier\r\n");
    {
        TCSVReportWriter Writer(Stream);
        Writer.BeginTable("usage", "");
        Writer.WriteHeader({"a", "b"});
        Writer.EndTable();
        Writer.BeginTable("apps", "Second");
        Writer.EndTable();
    }
    EXPECT_EQ(Text(Stream), "earlier\r\n\r\n\"a\",\"b\"\r\n\r\nSecond\r\n\r\n");
}

TEST_F(CSVWriter, Utf16LittleEndian)
{
    CSVEncoding = TCSVEncoding::ceUTF16;
    TMemoryStream Stream;
    {
        TCSVReportWriter Writer(Stream);
        Writer.WriteHeader({"\xC3\xA9"});
    }
    // The length is given because the text contains NUL bytes: two for the mark, then five UTF-16
    // units (quote, é, quote, CR, LF) make 12.
    EXPECT_EQ(Text(Stream), std::string("\xFF\xFE\"\0\xE9\0\"\0\r\0\n\0", 12));
}

TEST_F(CSVWriter, RowsWithOtherValueCountsKeepTheirValuesApart)
{
    TMemoryStream Stream;
    {
        TCSVReportWriter Writer(Stream);
        Writer.WriteHeader({"a", "b", "c"});
        // The header sets three columns, yet a fourth value still gets its separator. Missing
        // values are not padded: "5" is followed by one separator, not two, and the empty row is a
        // bare line break.
        for (const std::vector<std::string>& Row :
             {std::vector<std::string>{"1", "2", "3", "4"}, {"x", "y"}, {"5"}, {}}) {
            Writer.BeginRow();
            for (const std::string& Value : Row) Writer.WriteValue(Value);
            Writer.EndRow();
        }
        Writer.BeginSummary();
        Writer.WriteValue("s");
        Writer.EndSummary();
    }
    // A short row keeps the separator after its last value.
    EXPECT_EQ(Text(Stream), "\xEF\xBB\xBF\"a\",\"b\",\"c\"\r\n1,2,3,4\r\nx,y,\r\n5,\r\n\r\ns,\r\n");
}

#ifndef _WIN32
// Python's csv module reads back every value as it was given.
TEST_F(CSVWriter, SpreadsheetReaderReadsTheValuesBack)
{
    test::TSampleTable Sample;
    Sample.Rows.push_back({"two\r\nlines", "\"", " lead", "a,\"b\""});
    // utf-8-sig drops the byte order mark, which would otherwise stick to the caption, and
    // newline='' keeps the CR LF inside a quoted value.
    const std::string Script = "import csv, json, sys\n"
                               "with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
                               "    print(json.dumps(list(csv.reader(f))))\n";
    // The empty list at the end is the blank line that closes the table.
    const std::string Expected =
        "[[\"Daily <usage> & more\"], [\"Day\", \"User Name\", \"\\u00c9rt\\u00e9k\", \"Sent\"], "
        "[\"2024-03-01\", \"Ann & Bob\", \"x,y\", \"1048576\"], "
        "[\"2024-03-02\", \"Zo\\u00eb \\\"Z\\\" <admin>\", \"\", \"-5\"], "
        "[\"two\\r\\nlines\", \"\\\"\", \" lead\", \"a,\\\"b\\\"\"], "
        "[\"Total\", \"it's\", \"3.5\", \"18446744073709551615\"], []]\n";
    EXPECT_EQ(test::RunPython(Script, Table(Sample)), Expected);
}
#endif

} // namespace
} // namespace tallyra
