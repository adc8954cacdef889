/*
 * Pins down how the small XML parser treats good and broken markup. Parse turns a text into a tree
 * and Dump flattens the tree into one line, so a table of input and expected line covers most
 * rules. A second test builds very deep nesting and walks the tree directly to find where it
 * stops.
 */
#include <gtest/gtest.h>

#include "Lantra.SimpleXml.h"

#include <string>

using namespace lantra;

namespace {

// Writes a tree as tag[name=value,...](children), with text nodes in quotes and children parted by
// a space, so <a><b></a> gives a(b). Text is not escaped in the output.
std::string Dump(const TDOMNode* N)
{
    if (N->Kind == dnText) return "\"" + N->Text + "\"";
    // The cast relies on a node being an element whenever it is not text.
    const auto* E = static_cast<const TDOMElement*>(N);
    std::string R = E->TagName;
    if (!E->AttrNames.empty()) {
        R += "[";
        for (size_t i = 0; i < E->AttrNames.size(); ++i) R += (i ? "," : "") + E->AttrNames[i] + "=" + E->AttrValues[i];
        R += "]";
    }
    if (E->FirstChild) {
        R += "(";
        for (const TDOMNode* C = E->FirstChild; C; C = C->NextSibling) R += (C != E->FirstChild ? " " : "") + Dump(C);
        R += ")";
    }
    return R;
}

std::string Parse(const std::string& Text)
{
    // A null document means that no root element was found; it is shown as nil to tell it from an
    // empty element.
    const auto Doc = ParseXmlDocument(Text);
    return Doc ? Dump(Doc->DocumentElement) : "nil";
}

} // namespace

TEST(LantraSimpleXml, Trees)
{
    struct TCase {
        const char* Text;
        const char* Tree;
    };
    // References are decoded once, so &amp;lt; ends as &lt;. Unknown ones and &#0; stay as
    // written, while surrogates and numbers beyond the last code point, 1114111, become U+FFFD.
    // Blank text is dropped inside g but kept inside text, tspan and CDATA. An unquoted value is
    // not a value: width=100 gives an empty width and a second attribute named 100.
    const TCase Cases[] = {
        {"", "nil"},
        {"  \n ", "nil"},
        {"<?xml version='1.0'?><!-- c -->", "nil"},
        {"word <svg/>", "nil"},
        {"<svg/>", "svg"},
        {"<SVG:Rect Fill=\"red\">", "rect[Fill=red]"},
        {"<use xlink:href='#a'/>", "use[href=#a]"},
        {"<rect hidden/>", "rect[hidden=hidden]"},
        {"<rect width=100/>", "rect[width=,100=100]"},
        {"<t a='&amp;lt;' b='&#65;&#x41;' c='&#0;&nbsp;&;& x'/>", "t[a=&lt;,b=AA,c=&#0;&nbsp;&;& x]"},
        {"<t a='&#xD800;&#1114112;'/>", "t[a=\xEF\xBF\xBD\xEF\xBF\xBD]"},
        {"<t a='&aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa;'/>", "t[a=&aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa;]"},
        {"<t a='&#99999999999999999999;'/>", "t[a=\xEF\xBF\xBD]"},
        {"<g> <rect/> </g>", "g(rect)"},
        {"<text> A <tspan> </tspan></text>", "text(\" A \" tspan(\" \"))"},
        {"<g><![CDATA[ ]]></g>", "g(\" \")"},
        {"<g><![CDATA[]]></g>", "g"},
        {"<g><![CDATA[<b>&amp;]]></g>", "g(\"<b>&amp;\")"},
        {"<a><b></a>", "a(b)"},
        {"<a><b></x>text</a>", "a(b \"text\")"},
        {"\xEF\xBB\xBF<!DOCTYPE svg [<!ENTITY a 'xy'>]><svg/>", "svg"},
        // Quotes do not hide a ">" from the declaration skip; the renderer removes such a DOCTYPE first.
        {"<!DOCTYPE svg [<!ENTITY a 'x>y'>]><svg/>", "nil"},
        {"<svg a='\xFF'/>", "svg[a=\xEF\xBF\xBD]"},
        {"<svg a='1' a='2'/>", "svg[a=1,a=2]"},
        {"<g><!-- unterminated", "g"},
        {"<g a='unterminated", "g[a=unterminated]"},
        {"<g><?pi x?><!decl <inner> >t</g>", "g(\"t\")"},
        {"<g>< b/></g>", "g(\" b/>\")"},
    };
    for (const TCase& C : Cases) EXPECT_EQ(Parse(C.Text), C.Tree) << C.Text;
    // Both duplicates stay in the attribute arrays, but a lookup by name gives the first. A
    // missing attribute reads as an empty string, the same as an empty one.
    const auto Doc = ParseXmlDocument("<svg a='1' a='2'/>");
    EXPECT_EQ(Doc->DocumentElement->GetAttribute("a"), "1");
    EXPECT_EQ(Doc->DocumentElement->GetAttribute("b"), "");
}

TEST(LantraSimpleXml, NestingStopsAtTheDepthBound)
{
    // 300 is just past the bound and 200000 far past it, where recursion per level could exhaust
    // the stack.
    for (const int Levels : {300, 200000}) {
        std::string Text;
        for (int i = 0; i < Levels; ++i) Text += "<g id='g" + std::to_string(i) + "'>";
        for (int i = 0; i < Levels; ++i) Text += "</g>";
        Text = "<svg>" + Text + "<after/></svg>";
        const auto Doc = ParseXmlDocument(Text);
        ASSERT_TRUE(Doc);
        int Depth = 1;
        const TDOMNode* N = Doc->DocumentElement;
        while (N->FirstChild) {
            N = N->FirstChild;
            ++Depth;
        }
        // The svg root counts as 1 and is followed by g0 to g255, hence 1 + 256 = 257. Deeper
        // elements are left out of the tree.
        EXPECT_EQ(Depth, 257);
        EXPECT_EQ(static_cast<const TDOMElement*>(N)->GetAttribute("id"), "g255");
        // The content after the skipped part is read normally.
        ASSERT_TRUE(Doc->DocumentElement->LastChild);
        // The end tags of the skipped elements must be matched with their skipped start tags;
        // otherwise they would close kept ones and after would land somewhere other than directly
        // under svg.
        EXPECT_EQ(static_cast<const TDOMElement*>(Doc->DocumentElement->LastChild)->TagName, "after");
    }
}
