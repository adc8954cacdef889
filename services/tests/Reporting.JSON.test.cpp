/*
 * Tests JSON output on two levels. JsonDocument feeds a TJSONReportWriter through the report calls
 * and returns the finished document, which shows how tables, records and summaries are laid out.
 * The tests of single values and of nesting drive a TJsonWriter directly, which tracks its open
 * containers and refuses calls that do not fit the innermost one. The last test hands a document
 * to Python to prove that it parses and that numbers and strings keep their types.
 */
#include "Reporting.JSON.h"

#include "Reporting.TestUtil.h"

#include <gtest/gtest.h>

#include <functional>

namespace tallyra {
namespace {

using platform::TMemoryStream;
using test::Text;

std::string JsonDocument(const std::function<void(TReportWriter&)>& Feed)
{
    return test::Document<TJSONReportWriter>(Feed);
}

// Member names derive from the column names: lower case, with a hyphen for the blank, so "User
// Name" becomes "user-name". The lowering covers letters outside ASCII too, as É (C3 89) turns
// into é (C3 A9). Unlike the CSV and text output, the document starts without a byte order mark,
// and no line break follows the last brace.
const std::string SampleDocument = "{\r\n"
                                   " \"tables\": [\r\n"
                                   "  {\r\n"
                                   "   \"id\": \"usage\",\r\n"
                                   "   \"caption\": \"Daily <usage> & more\",\r\n"
                                   "   \"records\": [\r\n"
                                   "    {\r\n"
                                   "     \"day\": \"2024-03-01\",\r\n"
                                   "     \"user-name\": \"Ann & Bob\",\r\n"
                                   "     \"\xC3\xA9rt\xC3\xA9k\": \"x,y\",\r\n"
                                   "     \"sent\": 1048576\r\n"
                                   "    },\r\n"
                                   "    {\r\n"
                                   "     \"day\": \"2024-03-02\",\r\n"
                                   "     \"user-name\": \"Zo\xC3\xAB \\\"Z\\\" <admin>\",\r\n"
                                   "     \"\xC3\xA9rt\xC3\xA9k\": \"\",\r\n"
                                   "     \"sent\": -5\r\n"
                                   "    }\r\n"
                                   "   ],\r\n"
                                   "   \"summary\": {\r\n"
                                   "    \"day\": \"Total\",\r\n"
                                   "    \"user-name\": \"it's\",\r\n"
                                   "    \"\xC3\xA9rt\xC3\xA9k\": \"3.5\",\r\n"
                                   "    \"sent\": 18446744073709551615\r\n"
                                   "   }\r\n"
                                   "  }\r\n"
                                   " ]\r\n"
                                   "}";

TEST(JSONWriter, SampleTable)
{
    EXPECT_EQ(JsonDocument([](TReportWriter& Writer) { test::WriteTable(Writer, test::TSampleTable()); }),
              SampleDocument);
}

TEST(JSONWriter, TablesFollowEachOtherAndEmptyOnesStayValid)
{
    // Without tables the array is still written and closed; the blank line is what an empty
    // container leaves between its brackets.
    EXPECT_EQ(JsonDocument([](TReportWriter&) {}), "{\r\n \"tables\": [\r\n\r\n ]\r\n}");

    const std::string Doc = JsonDocument([](TReportWriter& Writer) {
        // An empty id or caption drops its member, but "records" is there even without rows, so a
        // reader can loop over it without a check.
        Writer.BeginTable("", "");
        Writer.WriteHeader({"Ping"});
        Writer.EndTable();
        Writer.BeginTable("speed", "");
        Writer.WriteHeader({"Average Speed"});
        Writer.BeginRow();
        Writer.WriteValue("12");
        Writer.EndRow();
        Writer.EndTable();
    });
    EXPECT_EQ(Doc, "{\r\n"
                   " \"tables\": [\r\n"
                   "  {\r\n"
                   "   \"records\": [\r\n"
                   "\r\n"
                   "   ]\r\n"
                   "  },\r\n"
                   "  {\r\n"
                   "   \"id\": \"speed\",\r\n"
                   "   \"records\": [\r\n"
                   "    {\r\n"
                   "     \"average-speed\": 12\r\n"
                   "    }\r\n"
                   "   ]\r\n"
                   "  }\r\n"
                   " ]\r\n"
                   "}");
}

TEST(JSONWriter, WholeNumbersBareEverythingElseQuoted)
{
    struct TCase {
        const char* Value;
        const char* Written;
    };
    // A value goes bare from -9223372036854775808 to 18446744073709551615, the lowest signed and
    // the highest unsigned 64-bit number. One step beyond either end it is quoted, so its digits
    // are kept as text.
    const TCase Cases[] = {
        {"0", "0"},
        {"-12", "-12"},
        {"9223372036854775807", "9223372036854775807"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"18446744073709551615", "18446744073709551615"},
        {"18446744073709551616", "\"18446744073709551616\""},
        {"-9223372036854775809", "\"-9223372036854775809\""},
        {"3.5", "\"3.5\""},
        {"2024-03-01", "\"2024-03-01\""},
        {"", "\"\""},
        {"-", "\"-\""},
        // Not numbers in their canonical form: written as the text they are.
        {"007", "\"007\""},
        {"-0", "\"-0\""},
        {"+5", "\"+5\""},
        {" 5", "\" 5\""},
        {"5 ", "\"5 \""},
        {"0x10", "\"0x10\""},
        {"$10", "\"$10\""},
        {"1e3", "\"1e3\""},
        // Escapes keep the value on one line; other characters pass as UTF-8.
        {"a\"b\\c\nd", "\"a\\\"b\\\\c\\nd\""},
        {"\b\f\r\t\x01\x1F/", "\"\\b\\f\\r\\t\\u0001\\u001F/\""},
        {"Zo\xC3\xAB \xE2\x82\xAC", "\"Zo\xC3\xAB \xE2\x82\xAC\""},
        {"bad\xFF", "\"bad\xEF\xBF\xBD\""},
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Value);
        TMemoryStream Stream;
        TJsonWriter Writer(Stream);
        // The object is left open on purpose: the stream is read while the writer is alive, so the
        // expected text stops right after the value, with no line break or closing brace.
        Writer.BeginObject("");
        Writer.WriteMember("v", c.Value);
        EXPECT_EQ(Text(Stream), std::string("{\r\n \"v\": ") + c.Written);
    }
}

TEST(JSONWriter, StructuralMistakesFailAndWriteNothing)
{
    TMemoryStream Stream;
    TJsonWriter Writer(Stream);
    // With no container open, both adding a member and closing must throw. The exact message is
    // compared, which tells these failures apart from the ones below.
    EXPECT_EQ(test::MessageOf<platform::Exception>([&] { Writer.WriteMember("a", "1"); }),
              "No open container to write a value.");
    EXPECT_EQ(test::MessageOf<platform::Exception>([&] { Writer.EndContainer(); }), "No open array or object to close");
    Writer.BeginArray("");
    // Taken after the opening bracket, so the comparison further down shows that the two refused
    // calls added no bytes, not even a separator or an indent.
    const std::string Before = Text(Stream);
    EXPECT_EQ(test::MessageOf<platform::Exception>([&] { Writer.BeginArray("inner"); }),
              "Arrays can only contain objects");
    EXPECT_EQ(test::MessageOf<platform::Exception>([&] { Writer.WriteMember("a", "1"); }),
              "Values can only be written within an object.");
    EXPECT_EQ(Text(Stream), Before);
    // The refused BeginArray must not count as opened. A depth of 2 here would make EndAll write
    // one bracket too many.
    EXPECT_EQ(Writer.Depth(), 1);
    // The same writer goes on after the errors. Three containers are now open, array, object and
    // array, and EndAll closes them from the inside out.
    Writer.BeginObject("");
    Writer.BeginArray("list");
    Writer.EndAll();
    EXPECT_EQ(Text(Stream), "[\r\n {\r\n  \"list\": [\r\n\r\n  ]\r\n }\r\n]");
}

#ifndef _WIN32
// Python's JSON reader takes the document, and every value comes back with the type the number
// rule gave it.
TEST(JSONWriter, JSONReadersReadTheDocumentBack)
{
    test::TSampleTable Sample;
    // Chosen for the reader: a line break, a control character, a quote and a backslash need
    // escapes, "-0" has to stay a string, and the lowest signed 64-bit number has to stay a
    // number.
    Sample.Rows.push_back({"two\r\nlines", "\x01\"\\", "-0", "-9223372036854775808"});
    const std::string Doc = JsonDocument([&](TReportWriter& Writer) {
        test::WriteTable(Writer, Sample);
        // Written without a summary, so that the script can check that the second table has no
        // such member.
        test::WriteTable(Writer, Sample, false);
    });
    std::string Output;
    // json.tool exits with a failure when the text does not parse; the message then shows its
    // output and the document.
    EXPECT_EQ(test::RunOnFile("python3 -m json.tool", Doc, Output), 0) << Output << Doc;

    // Python integers have no upper limit, so 18446744073709551615 is read without rounding.
    // json.dumps prints strings in quotes and numbers bare, which makes the type of a value
    // visible in the output.
    const std::string Script = "import json, sys\n"
                               "d = json.load(open(sys.argv[1], encoding='utf-8'))\n"
                               "t = d['tables'][0]\n"
                               "print(len(d['tables']), t['id'], t['caption'], 'summary' in d['tables'][1])\n"
                               "for r in t['records'] + [t['summary']]:\n"
                               "    print(json.dumps(r))\n";
    // "False" is the answer for the missing summary. The dictionaries keep the order of the file,
    // so the comparison covers the order of the members as well.
    EXPECT_EQ(
        test::RunPython(Script, Doc),
        "2 usage Daily <usage> & more False\n"
        "{\"day\": \"2024-03-01\", \"user-name\": \"Ann & Bob\", \"\\u00e9rt\\u00e9k\": \"x,y\", \"sent\": 1048576}\n"
        "{\"day\": \"2024-03-02\", \"user-name\": \"Zo\\u00eb \\\"Z\\\" <admin>\", \"\\u00e9rt\\u00e9k\": \"\", "
        "\"sent\": -5}\n"
        "{\"day\": \"two\\r\\nlines\", \"user-name\": \"\\u0001\\\"\\\\\", \"\\u00e9rt\\u00e9k\": \"-0\", "
        "\"sent\": -9223372036854775808}\n"
        "{\"day\": \"Total\", \"user-name\": \"it's\", \"\\u00e9rt\\u00e9k\": \"3.5\", \"sent\": "
        "18446744073709551615}\n");
}
#endif

} // namespace
} // namespace tallyra
