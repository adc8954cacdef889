/*
 * Exercises the XPath subset from parsing to selection, along with the reading of numbers from XML
 * text. The fixture loads one small document whose elements carry ids, and Names flattens a
 * selection into a string of names and ids, so one comparison covers both which nodes were found
 * and their order. Syntax errors are compared by message and position, and the parser and union
 * splitter are also tested without a document. The number tests parse a small document for each
 * row.
 */
#include "Struvel.XPath.h"
#include "Struvel.XmlValues.h"

#include "Rtl.Unicode.h"

#include <gtest/gtest.h>

#include <string>

using namespace tallyra;

namespace {

std::u16string U(const std::string& Text)
{
    return platform::Utf8ToUtf16(Text);
}
std::string Utf8(const std::u16string& Text)
{
    return platform::Utf16ToUtf8Lossy(Text);
}

// Each node as its name and, when it has one, its id attribute: "c#3", "@id=7".
std::string Names(const TXmlNodeList& Nodes)
{
    std::string Out;
    for (const TXmlNode* N : Nodes) {
        if (!Out.empty()) Out += " ";
        // Attributes end here because the id lookup below is meant for elements; they show their
        // own value instead.
        if (N->Kind == TXmlNodeKind::xnAttribute) {
            Out += "@" + Utf8(N->Name) + "=" + Utf8(N->Value);
            continue;
        }
        Out += N->Kind == TXmlNodeKind::xnDocument ? "#doc" : Utf8(N->Name);
        if (const TXmlNode* Id = N->FindAttribute(u"id")) Out += "#" + Utf8(Id->Value);
    }
    return Out;
}

class XPathTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The ids rise in document order, so a result out of order is easy to spot. Few nodes
        // carry the extra attributes: only c#4 has k, and only item#7 has x. The last two elements
        // are in namespaces, one through a prefix and one through a default declaration.
        Document.LoadFromText(U("<a id='1'>"
                                "<b id='2'><c id='3'/><c id='4' k='x'/></b>"
                                "<b id='5'><c id='6'/><item id='7' x='1'/><item id='8' id2='7'/></b>"
                                "<d id='9'><e id='10' f='y'/></d>"
                                "<p:q xmlns:p='urn:p' id='11'/><r xmlns='urn:d' id='12'/>"
                                "</a>"));
    }

    TXmlDocument Document;
};

} // namespace

TEST_F(XPathTest, SelectsByPathsPredicatesAndUnions)
{
    struct TCase {
        const char* Path;
        const char* Expected;
    };
    const TCase Cases[] = {
        {"/a/b[2]", "b#5"},
        {"/a/*/c[1]", "c#3 c#6"},
        {"(//c)[2]", "c#4"},
        {"( //c )[ 3 ]", "c#6"},
        {"(//c)[4]", ""},
        {"//c[1]", "c#3"},
        {"/a/b//c", "c#3 c#4 c#6"},
        {"//item[@id='7']", "item#7"},
        {"//item[@id = \"8\"]", "item#8"},
        {"//item[@*]", "item#7 item#8"},
        {"//c[@k]", "c#4"},
        {"//b[c/@k]", "b#2"},
        {"//d[ e / @f ]", "d#9"},
        {"//*[@f='y']", "e#10"},
        {"//item[@id][2]", "item#8"},
        {"//item[2][@x]", ""},
        {"//a|//a", "a#1"},
        {"//e | //b | //a", "a#1 b#2 b#5 e#10"},
        {"/a/b/@id", "@id=2 @id=5"},
        {"//item/@*", "@id=7 @x=1 @id=8 @id2=7"},
        {"//@k", "@k=x"},
        {"/a/@id | /a/b[1]", "@id=1 b#2"},
        {"/b", ""},
        {"/a/zz/c", ""},
        {"//r", ""},
        {"//p:q", "p:q#11"},
        {"//q", ""},
        {"b", ""},
        {" /a ", "a#1"},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Path);
        EXPECT_EQ(Names(SelectNodes(Document.Root(), U(c.Path))), c.Expected);
    }
    // A relative path starts at the context node, an absolute one at the top of its tree.
    TXmlNode* B = SelectNode(Document.Root(), u"/a/b[2]");
    // The lookups below start from this node, and a null start selects nothing, so going on
    // without it would only blur the failure.
    ASSERT_NE(B, nullptr);
    EXPECT_EQ(Names(SelectNodes(B, u"c")), "c#6");
    EXPECT_EQ(Names(SelectNodes(B, u"//c[1]")), "c#3");
    EXPECT_EQ(Names(SelectNodes(B, u"item[2]")), "item#8");
    EXPECT_EQ(SelectNode(nullptr, u"//a"), nullptr);
    EXPECT_EQ(SelectNode(Document.Root(), u"//none"), nullptr);
}

TEST_F(XPathTest, NamespaceNameTests)
{
    // The prefixes belong to the query, not the document: x:q finds the element written p:q
    // because both stand for urn:p. A mapped prefix with the wrong namespace, as in d:q, finds
    // nothing even though the local name exists.
    const TXPathPrefixTable Prefixes{{u"x", u"urn:p"}, {u"d", u"urn:d"}};
    EXPECT_EQ(Names(SelectNodes(Document.Root(), u"//x:q", &Prefixes)), "p:q#11");
    EXPECT_EQ(Names(SelectNodes(Document.Root(), u"//d:r", &Prefixes)), "r#12");
    EXPECT_EQ(Names(SelectNodes(Document.Root(), u"//p:q", &Prefixes)), "p:q#11")
        << "an unmapped prefix compares the name";
    EXPECT_EQ(Names(SelectNodes(Document.Root(), u"//d:q", &Prefixes)), "");
}

TEST_F(XPathTest, RejectsSyntaxErrorsWithTheirPosition)
{
    struct TCase {
        const char* Path;
        const char* Message;
        int Position;
    };
    // Positions are one-based, and an expression that stops early is reported one past its end, as
    // in "a|(b" at 5. In a[2147483648] the digits fill places 3 to 12, and the last one overflows.
    // The step parser counts within its own part of the expression: in "a|/" the second member is
    // just "/", so the position is 2, not 4. An empty message marks a path that must be accepted.
    const TCase Cases[] = {
        {"", "XPath has no steps", 1},
        {"/", "XPath has no steps", 2},
        {"//", "XPath has no steps", 3},
        {"/a/", "Expected node name", 4},
        {"/a/ b", "Expected node name", 4},
        {"a b", "Unexpected XPath token", 3},
        {"a[0]", "XPath positions are one-based", 4},
        {"a[2147483648]", "Integer is too large", 12},
        {"a[2147483647]", "", 0},
        {"a[1 2]", "Expected closing predicate bracket", 5},
        {"a[@b=c]", "Expected quoted string", 6},
        {"a[@b='c]", "Unbalanced XPath expression", 9},
        {"a[b]", "Only child attribute existence predicates are supported", 4},
        {"a[b/c]", "Expected attribute in predicate", 5},
        {"a:", "Invalid qualified node name", 3},
        {"a::b", "Invalid qualified node name", 5},
        {"1a", "Expected node name", 1},
        {"(//a)", "Grouped expression requires a position predicate", 6},
        {"(//a)[1] x", "Unexpected text after grouped expression", 10},
        {"(//a)[x]", "Expected integer", 7},
        {"(//a)[1", "Unbalanced XPath expression", 8},
        {"(//a", "Unbalanced XPath expression", 5},
        {"a|(b", "Unbalanced XPath expression", 5},
        {"a|/", "XPath has no steps", 2},
        {"(/)[1]", "XPath has no steps", 2},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Path);
        try {
            SelectNodes(Document.Root(), U(c.Path));
            // Reached only if nothing was thrown, so it passes just for the row with an empty
            // message.
            EXPECT_STREQ(c.Message, "") << "selected";
        } catch (const EXPathError& E) {
            EXPECT_EQ(E.Message(), std::string(c.Message) + " at XPath character " + std::to_string(c.Position));
            EXPECT_EQ(E.Position(), c.Position);
        }
    }
    // Two positions in one step are refused when the step is evaluated.
    try {
        SelectNodes(Document.Root(), u"//b[1][2]");
        FAIL();
    } catch (const EXPathError& E) {
        // Unlike the syntax errors, this message carries no character position.
        EXPECT_EQ(E.Message(), "Only one position predicate is supported");
    }
    EXPECT_EQ(Names(SelectNodes(Document.Root(), u"//zz/b[1][2]")), "") << "a step never reached is not evaluated";
}

TEST(XPathParser, ParsedForm)
{
    // Parsing alone accepts predicates on an attribute step and keeps them in the order written.
    // GroupPosition is 0 when the expression is not a group, which cannot clash with a real
    // position because those start at 1.
    const TXPathExpression E = TXPathParser(u"//a/@b:c[1][@x='y'][d/@e]").Parse();
    EXPECT_TRUE(E.Absolute);
    EXPECT_EQ(E.GroupPosition, 0);
    ASSERT_EQ(E.Steps.size(), 2u);
    EXPECT_TRUE(E.Steps[0].Descendant);
    EXPECT_FALSE(E.Steps[0].Attribute);
    EXPECT_FALSE(E.Steps[1].Descendant);
    EXPECT_TRUE(E.Steps[1].Attribute);
    EXPECT_EQ(E.Steps[1].Name, u"b:c");
    ASSERT_EQ(E.Steps[1].Predicates.size(), 3u);
    EXPECT_EQ(E.Steps[1].Predicates[0].Kind, TXPathPredicateKind::xpPosition);
    EXPECT_EQ(E.Steps[1].Predicates[0].Position, 1);
    EXPECT_EQ(E.Steps[1].Predicates[1].Kind, TXPathPredicateKind::xpAttributeEquals);
    EXPECT_EQ(E.Steps[1].Predicates[1].AttrName, u"x");
    EXPECT_EQ(E.Steps[1].Predicates[1].Value, u"y");
    EXPECT_EQ(E.Steps[1].Predicates[2].Kind, TXPathPredicateKind::xpChildHasAttribute);
    EXPECT_EQ(E.Steps[1].Predicates[2].ChildName, u"d");
    EXPECT_EQ(E.Steps[1].Predicates[2].AttrName, u"e");
    // Only bars at the top level split: the one inside quotes and the one inside parentheses stay
    // in their members.
    const std::vector<std::u16string> Members = SplitXPathUnion(u"a[@x='|']|(b|c)[1]|d");
    EXPECT_EQ(Members, (std::vector<std::u16string>{u"a[@x='|']", u"(b|c)[1]", u"d"}));
}

TEST(XmlValues, ReadsTrimmedNumbers)
{
    struct TCase {
        const char* Xml;
        bool Int64Ok;
        int64_t Int64;
        bool UInt64Ok;
        uint64_t UInt64;
    };
    // Comments and CDATA do not break up the text, so 4 and 2 around a comment read as 42. The
    // limits are tried for both types: -5 fails only as unsigned, and 2^64 - 1 only as signed.
    const TCase Cases[] = {
        {"<v> 42 </v>", true, 42, true, 42},
        {"<v>\r\n\t42\n</v>", true, 42, true, 42},
        {"<v>-5</v>", true, -5, false, 0},
        {"<v>18446744073709551615</v>", false, 0, true, UINT64_MAX},
        {"<v>18446744073709551616</v>", false, 0, false, 0},
        {"<v>9223372036854775807</v>", true, INT64_MAX, true, 9223372036854775807ull},
        {"<v>-9223372036854775808</v>", true, INT64_MIN, false, 0},
        {"<v>4x2</v>", false, 0, false, 0},
        {"<v></v>", false, 0, false, 0},
        {"<v>   </v>", false, 0, false, 0},
        {"<v>4<!-- c -->2</v>", true, 42, true, 42},
        {"<v><![CDATA[7]]></v>", true, 7, true, 7},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Xml);
        TXmlDocument Document;
        Document.LoadFromText(U(c.Xml));
        // Starting from 99 shows that a failed read sets the value to 0 and does not leave it
        // alone; the failing rows expect 0 for that reason.
        int64_t I = 99;
        uint64_t N = 99;
        EXPECT_EQ(TryGetInt64(Document.DocumentElement(), I), c.Int64Ok);
        EXPECT_EQ(I, c.Int64);
        EXPECT_EQ(TryGetUInt64(Document.DocumentElement(), N), c.UInt64Ok);
        EXPECT_EQ(N, c.UInt64);
    }
    int64_t I = 1;
    uint64_t N = 1;
    EXPECT_FALSE(TryGetInt64(nullptr, I));
    EXPECT_FALSE(TryGetUInt64(nullptr, N));
    EXPECT_EQ(I, 0);
    EXPECT_EQ(N, 0u);
}
