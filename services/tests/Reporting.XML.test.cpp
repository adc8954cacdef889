/*
 * Checks the XML report writer from two sides. Some tests compare a whole document, byte for byte,
 * with an expected text; others, outside Windows, run xmllint and a Python script on it to show
 * that the values survive a real parser. XmlDocument produces each document from a callback that
 * feeds the writer, while the column name rules are checked on XMLColumnKey directly.
 */
#include "Reporting.XML.h"

#include "Reporting.TestUtil.h"

#include <gtest/gtest.h>

#include <functional>

namespace tallyra {
namespace {

using platform::TMemoryStream;
using test::Text;

const std::string Declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                "<root>\r\n";

std::string XmlDocument(const std::function<void(TReportWriter&)>& Feed)
{
    return test::Document<TXMLReportWriter>(Feed);
}

// Markup characters and both kinds of quote come out as entities in element text, and an empty
// value still gets its opening and closing tag. The summary uses the same column elements but
// stands after the records. 18446744073709551615 is the largest unsigned 64-bit value and must
// appear digit for digit.
TEST(XMLWriter, SampleTable)
{
    EXPECT_EQ(XmlDocument([](TReportWriter& Writer) { test::WriteTable(Writer, test::TSampleTable()); }),
              Declaration + " <table id=\"usage\">\r\n"
                            "  <caption>Daily &lt;usage&gt; &amp; more</caption>\r\n"
                            "  <records>\r\n"
                            "   <record>\r\n"
                            "    <day>2024-03-01</day>\r\n"
                            "    <user-name>Ann &amp; Bob</user-name>\r\n"
                            "    <\xC3\xA9rt\xC3\xA9k>x,y</\xC3\xA9rt\xC3\xA9k>\r\n"
                            "    <sent>1048576</sent>\r\n"
                            "   </record>\r\n"
                            "   <record>\r\n"
                            "    <day>2024-03-02</day>\r\n"
                            "    <user-name>Zo\xC3\xAB &quot;Z&quot; &lt;admin&gt;</user-name>\r\n"
                            "    <\xC3\xA9rt\xC3\xA9k></\xC3\xA9rt\xC3\xA9k>\r\n"
                            "    <sent>-5</sent>\r\n"
                            "   </record>\r\n"
                            "  </records>\r\n"
                            "  <summary>\r\n"
                            "   <day>Total</day>\r\n"
                            "   <user-name>it&apos;s</user-name>\r\n"
                            "   <\xC3\xA9rt\xC3\xA9k>3.5</\xC3\xA9rt\xC3\xA9k>\r\n"
                            "   <sent>18446744073709551615</sent>\r\n"
                            "  </summary>\r\n"
                            " </table>\r\n"
                            "</root>\r\n");
}

TEST(XMLWriter, TablesWithoutRowsOrSummaryAndANewHeaderEach)
{
    // An empty id or caption leaves out the attribute or the element, while the records element is
    // written even without rows. The second header replaces the first one's keys: 12 lands in
    // ping, not in average-speed.
    const std::string Doc = XmlDocument([](TReportWriter& Writer) {
        Writer.BeginTable("", "");
        Writer.WriteHeader({"Average Speed"});
        Writer.EndTable();
        Writer.BeginTable("speed", "");
        Writer.WriteHeader({"Ping"});
        Writer.BeginRow();
        Writer.WriteValue("12");
        Writer.EndRow();
        Writer.EndTable();
    });
    EXPECT_EQ(Doc, Declaration + " <table>\r\n"
                                 "  <records>\r\n"
                                 "  </records>\r\n"
                                 " </table>\r\n"
                                 " <table id=\"speed\">\r\n"
                                 "  <records>\r\n"
                                 "   <record>\r\n"
                                 "    <ping>12</ping>\r\n"
                                 "   </record>\r\n"
                                 "  </records>\r\n"
                                 " </table>\r\n"
                                 "</root>\r\n");
}

// Spaces become hyphens, letters become lower case beyond ASCII too, and characters not kept in a
// key become underscores. A key that could not start an XML name gets an underscore in front, so
// "5 min" gives _5-min, while "%" is already _ and gets no second one. Keys need not be unique:
// "%" and "" both give _.
TEST(XMLWriter, ColumnKeysAreXMLNames)
{
    struct TCase {
        const char* Name;
        const char* Key;
    };
    const TCase Cases[] = {
        {"Average Speed", "average-speed"},
        {"\xC3\x81RAM", "\xC3\xA1ram"}, // ÁRAM
        {"data_in.max", "data_in.max"},
        {"Received (MB)", "received-_mb_"},
        {"%", "_"},
        {"5 min", "_5-min"},
        {"-x", "_-x"},
        {"a:b", "a_b"},
        {"", "_"},
        {" ", "_-"},
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(XMLColumnKey(c.Name), c.Key);
    }
}

#ifndef _WIN32
// xmllint accepts the document, list-export captions as column names included, and Python's
// reader finds every value where it was put.
TEST(XMLWriter, XMLReadersReadTheDocumentBack)
{
    test::TSampleTable Sample;
    Sample.Header = {"Day", "User Name", "Received (MB)", "5 %"};
    // The &amp; in this value is data, so its ampersand has to be escaped once more; otherwise the
    // reader would return a bare &.
    Sample.Rows.push_back({"two\nlines", "'&amp;'", "\xE2\x82\xAC", "<td>"});
    const std::string Doc = XmlDocument([&](TReportWriter& Writer) { test::WriteTable(Writer, Sample); });
    std::string Output;
    EXPECT_EQ(test::RunOnFile("xmllint --noout --nonet", Doc, Output), 0) << Output << Doc;

    // ElementTree gives None for an empty element, hence the fallback to an empty string. The
    // summary is printed as one more row after the records, and json.dumps escapes non-ASCII
    // characters, which keeps the expected output plain ASCII.
    const std::string Script = "import json, sys, xml.etree.ElementTree as ET\n"
                               "t = ET.parse(sys.argv[1]).getroot().find('table')\n"
                               "print(t.get('id'), json.dumps(t.findtext('caption')))\n"
                               "for r in list(t.find('records')) + [t.find('summary')]:\n"
                               "    print(json.dumps([(c.tag, c.text or '') for c in r]))\n";
    EXPECT_EQ(
        test::RunPython(Script, Doc),
        "usage \"Daily <usage> & more\"\n"
        "[[\"day\", \"2024-03-01\"], [\"user-name\", \"Ann & Bob\"], [\"received-_mb_\", \"x,y\"], "
        "[\"_5-_\", \"1048576\"]]\n"
        "[[\"day\", \"2024-03-02\"], [\"user-name\", \"Zo\\u00eb \\\"Z\\\" <admin>\"], [\"received-_mb_\", \"\"], "
        "[\"_5-_\", \"-5\"]]\n"
        "[[\"day\", \"two\\nlines\"], [\"user-name\", \"'&amp;'\"], [\"received-_mb_\", \"\\u20ac\"], "
        "[\"_5-_\", \"<td>\"]]\n"
        "[[\"day\", \"Total\"], [\"user-name\", \"it's\"], [\"received-_mb_\", \"3.5\"], "
        "[\"_5-_\", \"18446744073709551615\"]]\n");
}

// Names from an executable's version information may hold any character: xmllint still accepts
// the document, and a CR inside a name comes back as a CR.
TEST(XMLWriter, ControlCharactersKeepTheDocumentWellFormed)
{
    test::TSampleTable Sample;
    // The literals are split because a hex escape takes in every hex digit that follows: \x01b in
    // one piece would be the single character 0x1B. The last value is U+FFFF, which XML does not
    // allow.
    Sample.Rows.push_back({"a\x01"
                           "b",
                           "c\x0B"
                           "d",
                           "line\rbreak\r\n", "\xEF\xBF\xBF"});
    const std::string Doc = XmlDocument([&](TReportWriter& Writer) { test::WriteTable(Writer, Sample); });
    std::string Output;
    EXPECT_EQ(test::RunOnFile("xmllint --noout --nonet", Doc, Output), 0) << Output << Doc;
    // Index 2 is the row added above, behind the sample's two.
    const std::string Script = "import json, sys, xml.etree.ElementTree as ET\n"
                               "r = ET.parse(sys.argv[1]).getroot().find('table/records')[2]\n"
                               "print(json.dumps([c.text for c in r]))\n";
    // Each forbidden character comes back as U+FFFD. The CR survives only if it is written as a
    // character reference, because a parser turns a raw CR or CRLF into LF.
    EXPECT_EQ(test::RunPython(Script, Doc), "[\"a\\ufffdb\", \"c\\ufffdd\", \"line\\rbreak\\r\\n\", \"\\ufffd\"]\n");
}
#endif

} // namespace
} // namespace tallyra
