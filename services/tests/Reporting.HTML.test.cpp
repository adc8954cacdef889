/*
 * Checks the page a THTMLReportWriter leaves in a stream, first as exact text and then through
 * html5lib. Page makes a writer with a given title, hands it to a callback and reads the stream
 * after the writer is destroyed, because the closing tags belong to the expected text. Prologue
 * and Epilogue hold the parts around the tables, so an exact comparison spells out just the tables
 * between them. The title can also come from the global set by SetHTMLTitle, which one test
 * changes and puts back to empty.
 */
#include "Reporting.HTML.h"

#include "Reporting.TestUtil.h"

#include <gtest/gtest.h>

#include <functional>

namespace tallyra {
namespace {

using platform::TMemoryStream;
using test::Text;

// The title is part of this text in its escaped form, so a test that compares against Prologue has
// to create its writer with "Tallyra & Co".
const std::string Prologue = "<!DOCTYPE html>\r\n"
                             "<html>\r\n"
                             " <head>\r\n"
                             "  <meta charset=\"UTF-8\">\r\n"
                             "  <title>Tallyra &amp; Co</title>\r\n"
                             "  <style>th { background-color: gold; }\r\n"
                             "td { background-color: lightyellow; padding: 10px; }\r\n"
                             ".sum {font-weight: bold; }\r\n"
                             "table { border-spacing: 2px; }</style>\r\n"
                             " </head>\r\n"
                             " <body>\r\n";
const std::string Epilogue = " </body>\r\n"
                             "</html>\r\n";

std::string Page(const std::string& Title, const std::function<void(TReportWriter&)>& Feed)
{
    TMemoryStream Stream;
    {
        // The block ends the writer's life before Text reads the stream; read inside it, the page
        // could lack its end.
        THTMLReportWriter Writer(Stream, Title);
        Feed(Writer);
    }
    return Text(Stream);
}

TEST(HTMLWriter, SampleTable)
{
    const std::string Doc =
        Page("Tallyra & Co", [](TReportWriter& Writer) { test::WriteTable(Writer, test::TSampleTable()); });
    // The five characters & < > " ' come out as named references in captions and cells alike. An
    // empty value still gets its td, or the cells after it would move one column to the left. The
    // summary is an ordinary row marked with the class "sum", which the style sheet sets in bold.
    EXPECT_EQ(Doc, Prologue +
                       "  <table id=\"usage\">\r\n"
                       "   <caption>Daily &lt;usage&gt; &amp; more</caption>\r\n"
                       "   <tr>\r\n"
                       "    <th>Day</th>\r\n"
                       "    <th>User Name</th>\r\n"
                       "    <th>\xC3\x89rt\xC3\xA9k</th>\r\n"
                       "    <th>Sent</th>\r\n"
                       "   </tr>\r\n"
                       "   <tr>\r\n"
                       "    <td>2024-03-01</td>\r\n"
                       "    <td>Ann &amp; Bob</td>\r\n"
                       "    <td>x,y</td>\r\n"
                       "    <td>1048576</td>\r\n"
                       "   </tr>\r\n"
                       "   <tr>\r\n"
                       "    <td>2024-03-02</td>\r\n"
                       "    <td>Zo\xC3\xAB &quot;Z&quot; &lt;admin&gt;</td>\r\n"
                       "    <td></td>\r\n"
                       "    <td>-5</td>\r\n"
                       "   </tr>\r\n"
                       "   <tr class=\"sum\">\r\n"
                       "    <td>Total</td>\r\n"
                       "    <td>it&apos;s</td>\r\n"
                       "    <td>3.5</td>\r\n"
                       "    <td>18446744073709551615</td>\r\n"
                       "   </tr>\r\n"
                       "  </table>\r\n" +
                       Epilogue);
}

TEST(HTMLWriter, TitleIsHTMLTitleWhenTheWriterIsCreated)
{
    TMemoryStream Stream;
    SetHTMLTitle("Tallyra & Co");
    {
        THTMLReportWriter Writer(Stream);
        // Changed while the writer is alive: the page must still show the title that was set when
        // the writer was made, so "Later" may not appear.
        SetHTMLTitle("Later");
    }
    // Puts the global back to empty, both for the untitled writer below and for tests that run
    // later in the same process.
    SetHTMLTitle("");
    // A writer that got no table still leaves a complete page.
    EXPECT_EQ(Text(Stream), Prologue + Epilogue);

    TMemoryStream Untitled;
    {
        THTMLReportWriter Writer(Untitled);
    }
    // With no title set the element stays in the head, empty, instead of being left out.
    EXPECT_NE(Text(Untitled).find("  <title></title>\r\n"), std::string::npos) << Text(Untitled);
}

TEST(HTMLWriter, EmptyIdAndCaptionAreLeftOut)
{
    const std::string Doc = Page("Tallyra & Co", [](TReportWriter& Writer) {
        // An empty id gives a plain table tag and an empty caption gives no caption element. The
        // second table gets no header either, so nothing stands between its tags.
        Writer.BeginTable("", "");
        Writer.WriteHeader({"a"});
        Writer.EndTable();
        Writer.BeginTable("second", "");
        Writer.EndTable();
    });
    EXPECT_EQ(Doc, Prologue +
                       "  <table>\r\n"
                       "   <tr>\r\n"
                       "    <th>a</th>\r\n"
                       "   </tr>\r\n"
                       "  </table>\r\n"
                       "  <table id=\"second\">\r\n"
                       "  </table>\r\n" +
                       Epilogue);
}

#ifndef _WIN32
// The HTML parser of the standard reads the page without a single parse error and finds every
// text where it was put, a line break inside its cell included.
TEST(HTMLWriter, StandardParserReadsThePageBack)
{
    test::TSampleTable Sample;
    // These values would change if they were escaped wrongly: "'&amp;'" already looks like a
    // reference and has to come back with its five characters &amp; intact, and "<td>" must stay
    // text instead of opening a cell.
    Sample.Rows.push_back({"two\nlines", "'&amp;'", "\xE2\x82\xAC", "<td>"});
    const std::string Doc = Page("Tallyra & Co", [&](TReportWriter& Writer) {
        test::WriteTable(Writer, Sample);
        Writer.BeginTable("second", "");
        Writer.EndTable();
    });
    // strict=True makes the parser raise at the first error, so the script exits with a failure
    // that RunPython reports. The file is opened as bytes, which leaves the decoding to the
    // parser. An empty cell has no text node, hence the "or ''".
    const std::string Script = "import html5lib, json, sys\n"
                               "p = html5lib.HTMLParser(strict=True, namespaceHTMLElements=False)\n"
                               "d = p.parse(open(sys.argv[1], 'rb'))\n"
                               "print(d.find('head/meta').get('charset'), d.find('head/title').text)\n"
                               "for t in d.iter('table'):\n"
                               "    print(t.get('id'), json.dumps(t.findtext('caption')))\n"
                               "    for r in t.iter('tr'):\n"
                               "        print(r.get('class'), json.dumps([c.text or '' for c in r]))\n";
    // "None" marks rows without a class attribute, and "null" is the missing caption of the second
    // table.
    EXPECT_EQ(test::RunPython(Script, Doc), "UTF-8 Tallyra & Co\n"
                                            "usage \"Daily <usage> & more\"\n"
                                            "None [\"Day\", \"User Name\", \"\\u00c9rt\\u00e9k\", \"Sent\"]\n"
                                            "None [\"2024-03-01\", \"Ann & Bob\", \"x,y\", \"1048576\"]\n"
                                            "None [\"2024-03-02\", \"Zo\\u00eb \\\"Z\\\" <admin>\", \"\", \"-5\"]\n"
                                            "None [\"two\\nlines\", \"'&amp;'\", \"\\u20ac\", \"<td>\"]\n"
                                            "sum [\"Total\", \"it's\", \"3.5\", \"18446744073709551615\"]\n"
                                            "second null\n");
}

// A CR inside a name comes back as a CR, not as the line feed a raw one turns into. The standard
// counts a reference to it as a parse error all the same (browsers keep the character), so the
// parser here is the forgiving one and only that error may show; a raw control character would
// add one of its own.
TEST(HTMLWriter, CarriageReturnAndControlsComeBackAsWritten)
{
    const std::string Doc = Page("Tallyra", [](TReportWriter& Writer) {
        Writer.BeginTable("usage", "");
        Writer.WriteHeader({"Name"});
        Writer.BeginRow();
        // The literal is split because a hex escape takes as many hex digits as follow: "\x01c"
        // would be the single character 0x1C.
        Writer.WriteValue(std::string("a\r\nb\x01") + "c\x0B");
        Writer.EndRow();
        Writer.EndTable();
    });
    // The set folds repeated errors into one entry, so the result does not depend on how often the
    // parser reports the same one.
    const std::string Script = "import html5lib, json, sys\n"
                               "p = html5lib.HTMLParser(namespaceHTMLElements=False)\n"
                               "d = p.parse(open(sys.argv[1], 'rb'))\n"
                               "print(json.dumps([c.text for c in d.iter('td')]))\n"
                               "print(sorted(set((e[1], e[2].get('charAsInt')) for e in p.errors)))\n";
    // CR and LF both survive, while 0x01 and 0x0B come back as the replacement character U+FFFD.
    // The single error names code 13, the CR.
    EXPECT_EQ(test::RunPython(Script, Doc), "[\"a\\r\\nb\\ufffdc\\ufffd\"]\n"
                                            "[('illegal-codepoint-for-numeric-entity', 13)]\n");
}
#endif

} // namespace
} // namespace tallyra
