/*
 * Exercises the XML reader and its node tree from the outside. Tests turn a literal into bytes,
 * load it into a TXmlDocument and compare either the resulting nodes or the type, text and
 * position of the error. Dump flattens a whole tree into one string, so a single comparison covers
 * structure, names and values. Other tests build nodes by hand, count name comparisons, or set the
 * reader's verdict beside that of xmllint. A successful load replaces the document's tree, so
 * several tests feed one document a series of inputs.
 */
#include "Struvel.Xml.h"

#include "Rtl.Streams.h"
#include "Rtl.Unicode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace tallyra;

namespace {

// Lets expectations be written as narrow literals and keeps gtest's mismatch output readable.
std::string S(const std::u16string& Text)
{
    return platform::Utf16ToUtf8Lossy(Text);
}

// Copies the full length of the string, embedded NUL bytes included. A char pointer converted to
// std::string stops at its first NUL, which is why inputs that contain one are built with an
// explicit length.
TBytes Bytes(const std::string& Text)
{
    return TBytes(Text.begin(), Text.end());
}

// The table is indexed by the numeric value of the enum, so its order has to follow TXmlNodeKind
// and each kind needs an entry; a value past the last name would read outside the array.
const char* KindName(TXmlNodeKind Kind)
{
    static const char* Names[] = {"document", "element", "attribute", "text", "cdata", "comment", "pi", "doctype"};
    return Names[static_cast<int>(Kind)];
}

// One line per node: indent, kind, name and value; attributes before children.
void Dump(const TXmlNode& Node, int Depth, std::string& Out)
{
    Out += std::string(Depth * 2, ' ') + KindName(Node.Kind);
    // Empty parts are left out, so an instruction without data prints as "pi tail" with no
    // brackets after it.
    if (!Node.Name.empty()) Out += " " + S(Node.Name);
    if (!Node.Value.empty()) Out += " [" + S(Node.Value) + "]";
    Out += "\n";
    for (const TXmlNode* A = Node.FirstAttribute(); A; A = A->NextSibling()) Dump(*A, Depth + 1, Out);
    for (const TXmlNode* C = Node.FirstChild(); C; C = C->NextSibling()) Dump(*C, Depth + 1, Out);
}

// Starts at the document node, not the document element, so that the DOCTYPE, comments and
// instructions at the top level appear as well.
std::string Dump(const TXmlDocument& Document)
{
    std::string Out;
    Dump(*Document.Root(), 0, Out);
    return Out;
}

// Each opening tag has three characters, so the content of the innermost element starts at offset
// Depth * 3. NestingLimit relies on this for both its expected column and its insertion point.
std::string NestedElements(int Depth)
{
    std::string Text;
    for (int i = 0; i < Depth; ++i) Text += "<e>";
    for (int i = 0; i < Depth; ++i) Text += "</e>";
    return Text;
}

} // namespace

TEST(XmlDocument, BuildsTheTreeOfADocument)
{
    TXmlDocument Document;
    // The quoted "]>" inside the ATTLIST must not end the DOCTYPE. White space between top-level
    // nodes yields no node, while the CR LF and blank after the start tag of r become the text "\n
    // ". The references &#x41;, &#66; and &#x1F600; turn into A, B and one character of four UTF-8
    // bytes.
    Document.LoadFromBytes(Bytes("<?xml version='1.0' encoding='utf-8' standalone='no'?>\r\n"
                                 "<!DOCTYPE r [<!ELEMENT r ANY><!ATTLIST r a CDATA '>]'>]>\n"
                                 "<!--head-->\n"
                                 "<r xmlns='urn:d' a=\"1&amp;2\" p:b='x' xmlns:p=\"urn:p\">\r\n"
                                 " <p:c>t&lt;&#x41;&#66;&#x1F600;</p:c><![CDATA[<raw>\r\n]]><?go now?>"
                                 "<e/></r>\n<?tail?>"));
    EXPECT_EQ(Dump(Document), "document\n"
                              "  doctype [<!DOCTYPE r [<!ELEMENT r ANY><!ATTLIST r a CDATA '>]'>]>]\n"
                              "  comment [head]\n"
                              "  element r\n"
                              "    attribute xmlns [urn:d]\n"
                              "    attribute a [1&2]\n"
                              "    attribute p:b [x]\n"
                              "    attribute xmlns:p [urn:p]\n"
                              "    text [\n ]\n"
                              "    element p:c\n"
                              "      text [t<AB\xF0\x9F\x98\x80]\n"
                              "    cdata [<raw>\n]\n"
                              "    pi go [now]\n"
                              "    element e\n"
                              "  pi tail\n");
    EXPECT_TRUE(Document.XmlDeclaration);
    EXPECT_EQ(S(Document.Encoding), "utf-8");
    // Standalone holds 0 when nothing usable was declared, 1 for yes and 2 for no; the table in
    // the next test covers the first two.
    EXPECT_EQ(Document.Standalone, 2);

    const TXmlNode* R = Document.DocumentElement();
    ASSERT_NE(R, nullptr);
    // The five are the white-space text, p:c, the CDATA section, the instruction and e. The four
    // attributes include both xmlns declarations, which stay in the list like ordinary ones.
    EXPECT_EQ(R->ChildCount(), 5);
    EXPECT_EQ(R->AttributeCount(), 4);
    // Text is gathered in document order through nested elements: "\n " from r, then the content
    // of p:c, then the CDATA. The data of the instruction, "now", does not take part.
    EXPECT_EQ(S(R->GetText()), "\n t<AB\xF0\x9F\x98\x80<raw>\n") << "white space, text and CDATA, nothing trimmed";
    const TXmlNode* C = R->FindChild(u"p:c");
    ASSERT_NE(C, nullptr);
    EXPECT_EQ(R->FindChild(u"c"), nullptr) << "the prefix is part of the name";
    EXPECT_EQ(S(C->Prefix()), "p");
    EXPECT_EQ(S(C->LocalName()), "c");
    EXPECT_EQ(S(C->NamespaceURI()), "urn:p");
    EXPECT_EQ(S(R->NamespaceURI()), "urn:d") << "the nearest default declaration";
    EXPECT_EQ(S(R->FindAttribute(u"a")->NamespaceURI()), "") << "unprefixed attributes have no namespace";
    EXPECT_EQ(S(R->FindAttribute(u"xmlns")->NamespaceURI()), S(XmlnsNamespaceURI));
    EXPECT_EQ(S(R->FindAttribute(u"p:b")->NamespaceURI()), "urn:p") << "looked up from the attribute's element";
    // The xml prefix resolves although the document never declares it; an undeclared prefix such
    // as q gives an empty string instead of an error.
    EXPECT_EQ(S(C->LookupNamespaceURI(u"xml")), "http://www.w3.org/XML/1998/namespace");
    EXPECT_EQ(S(C->LookupNamespaceURI(u"q")), "");
    // Steps over the CDATA section and the instruction that lie between p:c and e.
    // FirstChildElement likewise passes the leading white-space text.
    EXPECT_EQ(C->NextSiblingElement(), R->FindChild(u"e"));
    EXPECT_EQ(R->FirstChildElement(), C);
}

TEST(XmlDocument, DeclarationDefaultsAndPseudoAttributes)
{
    struct TCase {
        const char* Text;
        bool Declaration;
        const char* Encoding;
        uint8_t Standalone;
    };
    // An accepted encoding name keeps its spelling ("Utf-8"), whereas ISO-8859-1 leaves the
    // default name in place and the load still succeeds. The standalone value is matched without
    // regard to case, and an unknown one counts as absent. In the last row the target merely
    // begins with "xml", so it is an ordinary instruction and no declaration.
    const TCase Cases[] = {
        {"<a/>", false, "UTF-8", 0},
        {"<?xml version='1.0'?><a/>", true, "UTF-8", 0},
        {"<?xml version=\"1.0\" encoding = 'Utf-8' standalone='YES'?><a/>", true, "Utf-8", 1},
        {"<?xml version='1.0' encoding='ISO-8859-1'?><a/>", true, "UTF-8", 0},
        {"<?xml version='1.0' standalone='maybe'?><a/>", true, "UTF-8", 0},
        // The first malformed piece ends the reading.
        {"<?xml version=1.0 standalone='yes'?><a/>", true, "UTF-8", 0},
        {"<?xml-stylesheet href='s'?><a/>", false, "UTF-8", 0},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Text);
        TXmlDocument Document;
        Document.LoadFromBytes(Bytes(c.Text));
        EXPECT_EQ(Document.XmlDeclaration, c.Declaration);
        EXPECT_EQ(S(Document.Encoding), c.Encoding);
        EXPECT_EQ(Document.Standalone, c.Standalone);
    }
    // A document that was never loaded has a root but no element, and its XmlDeclaration starts
    // out true; loading text without a declaration sets it to false, as the first row shows.
    TXmlDocument Fresh;
    EXPECT_TRUE(Fresh.XmlDeclaration);
    EXPECT_EQ(Fresh.DocumentElement(), nullptr);
    ASSERT_NE(Fresh.Root(), nullptr);
    EXPECT_EQ(Fresh.Root()->Kind, TXmlNodeKind::xnDocument);
}

TEST(XmlDocument, CharacterDataAndAttributeNormalisation)
{
    TXmlDocument Document;
    // Traced through the attribute: the TAB becomes a blank, CR LF together become one blank, &#9;
    // and &#13; stay as TAB and CR, and the lone CR becomes a blank. In element text CR LF and a
    // lone CR both become LF, the TAB stays, and "]]>" is accepted as plain text.
    Document.LoadFromBytes(Bytes("<a v='x\ty\r\nz&#9;&#13;\rw'>1\r\n2\r3\n\t&#13;]]>&gt;</a>"));
    const TXmlNode* A = Document.DocumentElement();
    EXPECT_EQ(S(A->FindAttribute(u"v")->Value), "x y z\t\r w") << "literal TAB and line ends become blanks, "
                                                                  "characters from references stay";
    EXPECT_EQ(S(A->GetText()), "1\n2\n3\n\t\r]]>>");
    // The second load replaces the tree, so the nodes are fetched from the document again and not
    // through A. A "<" and the other kind of quote are both accepted inside a quoted value.
    Document.LoadFromBytes(Bytes("<a v=\"<'\" w='\"'/>"));
    EXPECT_EQ(S(Document.DocumentElement()->FindAttribute(u"v")->Value), "<'");
    EXPECT_EQ(S(Document.DocumentElement()->FindAttribute(u"w")->Value), "\"");
}

TEST(XmlDocument, DecodesByByteOrderMarkOrProbe)
{
    // Writes each UTF-16 code unit as two bytes in the chosen order, so a character beyond U+FFFF
    // goes out as its two surrogates. The mark is U+FEFF in the same order: FE FF for big-endian,
    // FF FE for little-endian.
    auto Utf16 = [](const std::u16string& Text, bool BigEndian, bool Mark) {
        TBytes Out;
        if (Mark) {
            Out.push_back(BigEndian ? 0xFE : 0xFF);
            Out.push_back(BigEndian ? 0xFF : 0xFE);
        }
        for (const char16_t C : Text) {
            Out.push_back(BigEndian ? uint8_t(C >> 8) : uint8_t(C));
            Out.push_back(BigEndian ? uint8_t(C) : uint8_t(C >> 8));
        }
        return Out;
    };
    // The leading "<?" is what lets the byte order be recognised when there is no mark. The
    // content has one character of a single code unit and one surrogate pair, so swapped bytes or
    // a split pair would show.
    const std::u16string Text = u"<?x?><a>\u00e9\U0001F600</a>";
    for (const bool BigEndian : {false, true})
        for (const bool Mark : {false, true}) {
            SCOPED_TRACE(testing::Message() << BigEndian << Mark);
            TXmlDocument Document;
            Document.LoadFromBytes(Utf16(Text, BigEndian, Mark));
            EXPECT_EQ(Document.DocumentElement()->GetText(), u"\u00e9\U0001F600");
        }
    TXmlDocument Document;
    Document.LoadFromBytes(Bytes("\xEF\xBB\xBF<a>\xC3\xA9</a>"));
    EXPECT_EQ(Document.DocumentElement()->GetText(), u"\u00e9");

    // UTF-16 without a mark that does not start with "<?" is read as UTF-8.
    try {
        // The bytes begin 20 00 3C 00. Read as UTF-8, the blank is column 1 and the NUL after it
        // is column 2, which is also the position counted from one.
        Document.LoadFromBytes(Utf16(u" <a/>", false, false));
        FAIL();
    } catch (const EXmlParseError& E) {
        EXPECT_EQ(E.Message(), "Null character is not allowed at line 1, column 2");
        EXPECT_EQ(E.Position(), 2);
    }
}

TEST(XmlDocument, RejectsBadEncodings)
{
    struct TCase {
        std::string Data;
        const char* Message;
        bool Unicode; // EStruvelUnicodeError rather than EXmlError
    };
    // Byte offsets count from zero over the whole input: "<a>" fills bytes 0 to 2, so the bad
    // sequence is at 3, and a three-byte mark in front moves it to 6. The UTF-8 rows are an
    // overlong NUL, an encoded surrogate and a value just above U+10FFFF. The UTF-16 rows leave
    // half a code unit over or a surrogate without its partner.
    const TCase Cases[] = {
        {std::string("\xFF\xFE<\0a", 5), "UTF-16 XML has an odd byte count", false},
        {std::string("\xFE\xFF\xD8\x00", 4), "Unpaired UTF-16 high surrogate", false},
        {std::string("\xFE\xFF\xD8\x00\x00\x41", 6), "Unpaired UTF-16 high surrogate", false},
        {std::string("\xFF\xFE\x00\xDC", 4), "Unpaired UTF-16 low surrogate", false},
        {"<a>\xC0\x80</a>", "Invalid UTF-8 at byte 3", true},
        {"\xEF\xBB\xBF<a>\xED\xA0\x80</a>", "Invalid UTF-8 at byte 6", true},
        {"<a>\xF4\x90\x80\x80</a>", "Invalid UTF-8 at byte 3", true},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Message);
        TXmlDocument Document;
        // Both the text and the exception type are checked; the Unicode flag says which of the two
        // handlers the row has to reach.
        try {
            Document.LoadFromBytes(Bytes(c.Data));
            ADD_FAILURE() << "loaded";
        } catch (const EStruvelUnicodeError& E) {
            EXPECT_TRUE(c.Unicode);
            EXPECT_EQ(E.Message(), c.Message);
        } catch (const EXmlError& E) {
            EXPECT_FALSE(c.Unicode);
            EXPECT_EQ(E.Message(), c.Message);
        }
    }
}

TEST(XmlDocument, RejectsSyntaxErrorsWithTheirPosition)
{
    struct TCase {
        std::string Text;
        const char* Message;
        // Both count from one. A row with 0, 0 expects an error that carries no position, which
        // the second handler below checks.
        int Line, Column;
    };
    const TCase Cases[] = {
        {"", "XML has no document element", 1, 1},
        {"  <!-- c -->  ", "XML has no document element", 1, 15},
        {"<a>", "Unterminated element", 1, 4},
        {"<a><b></a>", "Closing element does not match opening element", 1, 10},
        {"<a></a >x", "Text is not allowed outside the document element", 1, 9},
        {"<a></a", "Expected closing angle bracket", 1, 7},
        {"<a/><b/>", "XML can contain only one document element", 1, 5},
        {"<a b='1' b='2'/>", "Duplicate attribute", 1, 11},
        {"<a b/>", "Expected equals after attribute name", 1, 5},
        {"<a b=1/>", "Expected quoted attribute value", 1, 6},
        {"<a b='1/>", "Unterminated attribute value", 1, 10},
        {"<1/>", "Expected XML name", 1, 2},
        {"<a:b:c/>", "Invalid qualified XML name", 1, 7},
        {"<a:/>", "Invalid qualified XML name", 1, 4},
        {"<a>&nbsp;</a>", "Unknown entity reference", 1, 10},
        {"<a>&;</a>", "Unknown entity reference", 1, 6},
        {"<a>&amp</a>", "Unterminated entity reference", 1, 8},
        {"<a>&# ;</a>", "Unterminated entity reference", 1, 6},
        {"<a>&#x;</a>", "Empty numeric character reference", 1, 8},
        {"<a>&#12a;</a>", "Invalid numeric character reference", 1, 10},
        {"<a>&#x110000;</a>", "Numeric character reference is out of range", 1, 14},
        {"<a>\x01</a>", "Invalid XML character", 1, 4},
        {"<a>\xEF\xBF\xBE</a>", "Invalid XML character", 1, 4},
        {"<a><!-- x -- y --></a>", "Comment contains --", 1, 11},
        {"<a><!-- x ---></a>", "Comment contains --", 1, 11},
        {"<a><!-- x", "Unterminated comment", 1, 10},
        {"<a><![CDATA[x", "Unterminated CDATA section", 1, 14},
        {"<a><?pi x", "Unterminated processing instruction", 1, 10},
        {"<a><?pi/?></a>", "Expected whitespace in processing instruction", 1, 8},
        {"<?XML version='1.0'?><a/>", "XML declaration is not allowed here", 1, 6},
        {"<!--c--><?xml version='1.0'?><a/>", "XML declaration is not allowed here", 1, 14},
        {"<a><?xml version='1.0'?></a>", "XML declaration is not allowed here", 1, 9},
        {"<!DOCTYPE a [ '>' ", "Unterminated DOCTYPE", 1, 19},
        {"<a/><!DOCTYPE a>", "DOCTYPE must precede the document element", 1, 5},
        {"<a><!DOCTYPE a></a>", "DOCTYPE is only allowed before the document element", 1, 4},
        {"<a><!ENTITY x 'y'></a>", "Unsupported declaration inside element", 1, 4},
        {"<![CDATA[x]]><a/>", "Expected XML name", 1, 2},
        {"<a>\xED\xA0\x80", "Invalid UTF-8 at byte 3", 0, 0},
        // The third character of the second line after CR LF.
        {"<a>\r\n<b\x01/></a>", "Expected XML name", 2, 3},
        {"<a>\r\r\n\n<1/></a>", "Expected XML name", 4, 2},
        {std::string("<a>\n\0</a>", 9), "Null character is not allowed", 2, 1},
        // Entities declared in a DOCTYPE are never expanded, so nothing can multiply text.
        {"<!DOCTYPE a [<!ENTITY x 'lol'><!ENTITY y '&x;&x;&x;'>]><a>&y;</a>", "Unknown entity reference", 1, 62},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(testing::Message() << "'" << c.Text << "'");
        TXmlDocument Document;
        // Loaded first so that the check at the end of the loop can tell an untouched tree from
        // one that was cleared or half built.
        Document.LoadFromBytes(Bytes("<keep/>"));
        try {
            Document.LoadFromBytes(Bytes(c.Text));
            ADD_FAILURE() << "loaded";
        } catch (const EXmlParseError& E) {
            EXPECT_EQ(E.BareMessage(), c.Message);
            EXPECT_EQ(E.Line(), c.Line);
            EXPECT_EQ(E.Column(), c.Column);
            EXPECT_EQ(E.Message(), std::string(c.Message) + " at line " + std::to_string(c.Line) + ", column " +
                                       std::to_string(c.Column));
        } catch (const platform::Exception& E) {
            // Errors other than syntax errors arrive here, such as invalid UTF-8. A row that
            // expected a line number fails on this comparison.
            EXPECT_EQ(c.Line, 0) << E.Message();
            EXPECT_EQ(E.Message(), c.Message);
        }
        EXPECT_EQ(S(Document.DocumentElement()->Name), "keep") << "a failed load keeps the previous tree";
    }
}

TEST(XmlDocument, RejectsInvalidCharactersFromReferences)
{
    // The syntax of these references is correct and only the character they name is not allowed,
    // so the error names the code point and carries no line or column.
    const std::pair<const char*, const char*> Cases[] = {
        {"<a>&#0;</a>", "Invalid XML character U+0000"},
        {"<a>&#xD800;</a>", "Invalid XML character U+D800"},
        {"<a b='&#xFFFF;'/>", "Invalid XML character U+FFFF"},
        {"<a>&#x1;</a>", "Invalid XML character U+0001"},
    };
    for (const auto& [Text, Message] : Cases) {
        SCOPED_TRACE(Text);
        TXmlDocument Document;
        try {
            Document.LoadFromBytes(Bytes(Text));
            ADD_FAILURE() << "loaded";
        } catch (const EXmlParseError& E) {
            // This handler stands before the one for EXmlError so that a syntax error is reported
            // as the wrong type and not compared as if it were the expected one.
            ADD_FAILURE() << "a syntax error: " << E.Message();
        } catch (const EXmlError& E) {
            EXPECT_EQ(E.Message(), Message);
        }
    }
    TXmlDocument Document;
    // The hexadecimal marker is accepted as x or X. The two large values are the last and the
    // first code point that need a surrogate pair.
    Document.LoadFromBytes(Bytes("<a>&#x41;&#X10FFFF;&#x10000;</a>"));
    EXPECT_EQ(Document.DocumentElement()->GetText(), u"A\U0010FFFF\U00010000");
}

TEST(XmlDocument, NestingLimit)
{
    TXmlDocument Document;
    // Without MaxDepth being set, 256 levels load and 257 do not, so these two calls pin the
    // default from both sides.
    Document.LoadFromBytes(Bytes(NestedElements(256)));
    try {
        Document.LoadFromBytes(Bytes(NestedElements(257)));
        FAIL();
    } catch (const EXmlParseError& E) {
        EXPECT_EQ(E.BareMessage(), "Maximum nesting depth exceeded");
        // The 257 opening tags take 771 characters, so the next column is 772.
        EXPECT_EQ(E.Column(), 257 * 3 + 1) << "at the start of the innermost content";
    }
    std::string Deep = NestedElements(256);
    // Offset 768 lies right after the 256th opening tag, so the added element sits inside the
    // deepest one allowed.
    Deep.insert(256 * 3, "<e/>");
    Document.LoadFromBytes(Bytes(Deep));
    // An empty-element tag does not count (above); the caller may raise the limit far beyond
    // what a recursive reader's stack would take.
    Document.MaxDepth = 200000;
    Document.LoadFromBytes(Bytes(NestedElements(100000)));
    EXPECT_EQ(Document.DocumentElement()->GetText(), u"");
    // A limit below one is refused with a plain EXmlError, not a syntax error, even though the
    // document itself is well formed.
    Document.MaxDepth = 0;
    try {
        Document.LoadFromBytes(Bytes("<a/>"));
        FAIL();
    } catch (const EXmlParseError&) {
        FAIL();
    } catch (const EXmlError& E) {
        EXPECT_EQ(E.Message(), "MaxDepth must be at least one");
    }
}

// Work, not time: the duplicate check of a tag must cost about the same per attribute however
// many there are.
TEST(XmlDocument, DuplicateAttributeCheckIsLinear)
{
    // Returns the comparisons spent on one tag with Count distinct names. The optional repeat of
    // a0 comes last, so it is found only after all the other names have been read.
    auto ComparisonsFor = [](int Count, bool Duplicate) {
        std::string Text = "<r";
        for (int I = 0; I < Count; ++I) Text += " a" + std::to_string(I) + "='v'";
        if (Duplicate) Text += " a0='w'";
        Text += "/>";
        // The counter keeps running across loads, so only the difference between two readings
        // belongs to this one.
        const uint64_t Before = XmlAttributeNameComparisons();
        TXmlDocument Document;
        try {
            Document.LoadFromBytes(Bytes(Text));
            EXPECT_FALSE(Duplicate);
            EXPECT_EQ(Document.DocumentElement()->AttributeCount(), Count);
        } catch (const EXmlParseError& E) {
            EXPECT_TRUE(Duplicate);
            EXPECT_EQ(E.BareMessage(), "Duplicate attribute");
        }
        return XmlAttributeNameComparisons() - Before;
    };
    for (const bool Duplicate : {false, true}) {
        const uint64_t Small = ComparisonsFor(2000, Duplicate);
        const uint64_t Large = ComparisonsFor(16000, Duplicate);
        // Comparing each name with all earlier ones would take about 128 million comparisons for
        // 16000 attributes; the bound allows 32000.
        EXPECT_LE(Large, 16000u * 2) << Duplicate;
        // Eight times the attributes may cost eight times the comparisons, plus a little slack for
        // small counts. Quadratic work would grow about 64 times.
        EXPECT_LE(Large, Small * 8 + 100) << Duplicate;
    }
}

TEST(XmlDocument, LoadsFromAStreamPosition)
{
    platform::TMemoryStream Stream;
    const std::string Text = "junk<a>x</a>";
    Stream.WriteBuffer(Text.data(), Text.size());
    // Writing leaves the position at the end of the stream. Moving it to 4 skips "junk", which
    // would be refused as text outside the document element if the load rewound the stream.
    Stream.SetPosition(4);
    TXmlDocument Document;
    Document.LoadFromStream(&Stream);
    EXPECT_EQ(Document.DocumentElement()->GetText(), u"x");
}

TEST(XmlNode, TreeBuildingChecks)
{
    // Runs an action that has to be refused and compares the message. An exception of another type
    // is not caught here and fails the whole test.
    auto Expect = [](auto Action, const char* Message) {
        try {
            Action();
            ADD_FAILURE() << "no error, expected " << Message;
        } catch (const EXmlError& E) {
            EXPECT_EQ(E.Message(), Message);
        }
    };
    TXmlNode Root(TXmlNodeKind::xnElement, u"r");
    TXmlNode Text(TXmlNodeKind::xnText, u"", u"t");
    auto Attr = std::make_unique<TXmlNode>(TXmlNodeKind::xnAttribute, u"a", u"1");
    auto Free = std::make_unique<TXmlNode>(TXmlNodeKind::xnElement, u"f");

    // The refused calls get plain pointers from get(), because a node that was not accepted still
    // belongs to the caller. Ownership passes only with the release() calls further down.
    Expect([&] { Root.AppendChild(nullptr); }, "Child is not assigned");
    Expect([&] { Text.AppendChild(Free.get()); }, "Only documents and elements can have children");
    Expect([&] { Root.AppendChild(Attr.get()); }, "Attributes are not child nodes");
    Expect([&] { Text.AppendAttribute(Attr.get()); }, "Only elements can have attributes");
    Expect([&] { Root.AppendAttribute(nullptr); }, "Node is not an attribute");
    Expect([&] { Root.AppendAttribute(Free.get()); }, "Node is not an attribute");

    // Kept as a plain pointer because Free is empty after release(), while the node lives on
    // inside Root.
    TXmlNode* Child = Free.get();
    Root.AppendChild(Free.release());
    Root.AppendAttribute(Attr.release());
    EXPECT_EQ(Child->Parent(), &Root);
    EXPECT_EQ(Root.ChildCount(), 1);
    EXPECT_EQ(Root.AttributeCount(), 1);
    Expect([&] { Root.AppendChild(Child); }, "Child already has a parent");
    // The attribute is taken from Root, which still owns it; accepting it would give one node two
    // owners.
    Expect([&] { Child->AppendAttribute(Root.FirstAttribute()); }, "Attribute already has a parent");
    Expect([&] { Root.AddAttribute(u"a", u"2"); }, "Duplicate attribute \"a\"");
    // A node must not come to own its own ancestor.
    auto Top = std::make_unique<TXmlNode>(TXmlNodeKind::xnElement, u"top");
    // AddAttribute returns the new attribute, whose parent is the element it was added to.
    TXmlNode* Inner = Top->AddAttribute(u"x", u"y")->Parent();
    EXPECT_EQ(Inner, Top.get());
    Top->AddText(u"t");
    auto Sub = std::make_unique<TXmlNode>(TXmlNodeKind::xnElement, u"sub");
    TXmlNode* SubPtr = Sub.get();
    Top->AppendChild(Sub.release());
    // Top has no parent, so the check for an existing parent cannot be what refuses it. The
    // ancestor search begins with the node itself, which is why appending Top to itself gives the
    // same message.
    Expect([&] { SubPtr->AppendChild(Top.get()); }, "Child is an ancestor of this node");
    Expect([&] { Top->AppendChild(Top.get()); }, "Child is an ancestor of this node");

    Child->AddText(u"a");
    Child->AddCData(u"b");
    Child->AddComment(u"c");
    Child->AddProcessingInstruction(u"p", u"d");
    // Text and CDATA of a descendant are joined, while its comment and instruction are passed
    // over. Asked directly, a comment or an attribute returns its own value, as the lines below
    // show.
    EXPECT_EQ(Root.GetText(), u"ab");
    EXPECT_EQ(Child->LastChild()->Kind, TXmlNodeKind::xnProcessingInstruction);
    EXPECT_EQ(Child->LastChild()->PrevSibling()->GetText(), u"c");
    EXPECT_EQ(Root.FirstAttribute()->GetText(), u"1");
}

// libxml2's reader decides well-formedness of a table of documents on which XML 1.0 and this
// reader agree (this reader deliberately differs on DTD entities, "]]>" in text and "<" in
// attribute values, which stay out of the table).
TEST(XmlDocument, AgreesWithXmllintOnWellFormedness)
{
#ifdef _WIN32
    GTEST_SKIP() << "xmllint runs in the host build";
#else
    // A missing tool fails the test instead of skipping it, so the comparison cannot drop out
    // unnoticed.
    if (std::system("xmllint --version >/dev/null 2>&1") != 0)
        FAIL() << "xmllint is missing (Debian package libxml2-utils)";
    // No row states its expected outcome; the exit status of xmllint supplies it. A new row
    // therefore has to be one on which both readers should agree.
    const std::string Documents[] = {
        "<a/>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a b='1' c=\"2\">t&amp;&lt;&#65;&#x42;</a>",
        "<!-- c --><a><![CDATA[<x>]]></a><?pi data?>",
        "<!DOCTYPE a [<!ELEMENT a ANY>]><a/>",
        "<a>\r\n<b/>\t</a>",
        "\xEF\xBB\xBF<a>\xC3\xA9</a>",
        "<a xmlns:p='urn:u'><p:b p:c='1'/></a>",
        "<a b='x>y'/>",
        "<a>&#x10000;</a>",
        "<a\n b = '1'\n/>",
        "<a><b><c/></b><b/></a>\n<!-- after -->\n",
        "<_x.y-z\xC3\x80\xC2\xB7/>",
        "<a>",
        "<a></b>",
        "<a/><b/>",
        "text<a/>",
        "<a b='1' b='2'/>",
        "<a b=1/>",
        "<a>&nbsp;</a>",
        "<a>&#0;</a>",
        "<!-- a -- b --><a/>",
        "<a><!DOCTYPE a></a>",
        "<a/><!DOCTYPE a>",
        "<?XML version='1.0'?><a/>",
        "<!-- c --><?xml version='1.0'?><a/>",
        "<1a/>",
        "<a>&#xD800;</a>",
        "<a>\x01</a>",
        "",
        "   ",
        "<a>&amp</a>",
        "<![CDATA[x]]><a/>",
        "<a><![CDATA[x</a>",
        "<a><?xml version='1.0'?></a>",
        "<a>\xC0\x80</a>",
        "<a><!-- x ---></a>",
        "<a></a></a>",
    };
    // One file name serves all rows, so two runs sharing a temporary directory at the same time
    // would overwrite each other's document.
    const std::string Path = ::testing::TempDir() + "tallyra_xml_oracle.xml";
    for (const std::string& Text : Documents) {
        SCOPED_TRACE(testing::Message() << "'" << Text << "'");
        {
            // The inner block closes the file, and so flushes it, before xmllint opens it.
            // Truncation keeps the tail of a longer earlier document from staying behind.
            std::ofstream File(Path, std::ios::binary | std::ios::trunc);
            File << Text;
        }
        // Only the exit status counts: --noout suppresses the printed tree and --nonet keeps the
        // tool from fetching anything. The quotes protect a path that contains blanks.
        const bool OracleOk = std::system(("xmllint --noout --nonet '" + Path + "' 2>/dev/null").c_str()) == 0;
        bool Ours = true;
        try {
            TXmlDocument Document;
            Document.LoadFromBytes(Bytes(Text));
        } catch (const platform::Exception&) {
            Ours = false;
        }
        EXPECT_EQ(Ours, OracleOk);
    }
    std::remove(Path.c_str());
#endif
}
