#include <gtest/gtest.h>

#include <functional>

#include "Lantra.HtmlParser.h"
#include "Lantra.TextSegmentation.h"

using namespace lantra;

namespace {

std::string Tree(std::string_view Html)
{
    return DumpHtmlTree(*ParseHtml(Html));
}

std::string Repeat(std::string_view S, size_t N)
{
    std::string R;
    R.reserve(S.size() * N);
    for (size_t i = 0; i < N; ++i) R += S;
    return R;
}

const TLantraHtmlNode* Body(const TLantraHtmlNode& Doc)
{
    for (const auto& C : Doc.Children.back()->Children)
        if (C->Name == "body") return C.get();
    return nullptr;
}

// Depth of the deepest chain of elements named Name below N, and the node at its end.
size_t ChainDepth(const TLantraHtmlNode* N, std::string_view Name, const TLantraHtmlNode** End = nullptr)
{
    size_t D = 0;
    for (;;) {
        const TLantraHtmlNode* Next = nullptr;
        for (const auto& C : N->Children)
            if (C->Kind == nkElement && C->Name == Name) Next = C.get();
        if (!Next) break;
        N = Next;
        ++D;
    }
    if (End) *End = N;
    return D;
}

} // namespace

TEST(LantraHtmlParser, DocumentAndTextNodes)
{
    auto Doc = ParseHtml("");
    EXPECT_EQ(Doc->QuirksMode, qmQuirks);
    EXPECT_EQ(DumpHtmlTree(*Doc), "| <html>\n|   <head>\n|   <body>\n");
    Doc = ParseHtml("<!--first--><!DOCTYPE html><p>a b</p> \n <p>c</p>");
    EXPECT_EQ(Doc->QuirksMode, qmNoQuirks);
    ASSERT_EQ(Doc->Children.size(), 2u);
    EXPECT_EQ(Doc->Children[0]->Kind, nkComment);
    const TLantraHtmlNode* B = Body(*Doc);
    ASSERT_EQ(B->Children.size(), 3u);
    EXPECT_EQ(B->Children[0]->Children[0]->Kind, nkText);
    EXPECT_EQ(B->Children[1]->Kind, nkSpace);
    EXPECT_EQ(B->Children[1]->Parent, B);
    // A space node that receives other text becomes a text node.
    Doc = ParseHtml("<p> <!x>");
    EXPECT_EQ(Body(*Doc)->Children[0]->Children[0]->Kind, nkSpace);
    Doc = ParseHtml("<p> x");
    EXPECT_EQ(Body(*Doc)->Children[0]->Children[0]->Kind, nkText);
    EXPECT_EQ(Tree("<pre>\n\nx</pre>"), "| <html>\n|   <head>\n|   <body>\n|     <pre>\n|       \"\nx\"\n");
}

TEST(LantraHtmlParser, DocumentModes)
{
    struct TCase {
        const char *Name, *Public, *System;
        bool Force;
        TLantraQuirksMode Mode;
    };
    const TCase Cases[] = {
        {"html", "", "", false, qmNoQuirks},
        {"html", "", "", true, qmQuirks},
        {"svg", "", "", false, qmQuirks},
        {"HTML", "", "", false, qmNoQuirks},
        {"html", "-//W3C//DTD HTML 4.01 Transitional//EN", "", false, qmQuirks},
        {"html", "-//W3C//DTD HTML 4.01 Transitional//EN", "http://www.w3.org/TR/html4/loose.dtd", false,
         qmLimitedQuirks},
        {"html", "-//W3C//DTD HTML 3.2 Final//EN", "", false, qmQuirks},
        {"html", "-//W3C//DTD XHTML 1.0 Transitional//EN", "", false, qmLimitedQuirks},
        {"html", "-//W3C//DTD HTML 4.01//EN", "", false, qmNoQuirks},
        {"html", "HTML", "", false, qmQuirks},
        {"html", "", "http://www.ibm.com/data/dtd/v11/IBMXHTML1-transitional.dtd", false, qmQuirks},
    };
    for (const TCase& C : Cases)
        EXPECT_EQ(DoctypeQuirksMode(C.Name, C.Public, C.System, C.Force, C.System[0] != 0), C.Mode)
            << C.Name << " " << C.Public;
    EXPECT_EQ(ParseHtml("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Frameset//EN\">")->QuirksMode, qmLimitedQuirks);
}

TEST(LantraHtmlParser, DepthGuard)
{
    // html and body take two places: 510 divs nest; the next 90 start tags are dropped, the first
    // 64 of them remembered, and their end tags are dropped with them.
    auto Doc = ParseHtml(Repeat("<div>", 600) + Repeat("</div>", 600) + "<p>after");
    const TLantraHtmlNode* B = Body(*Doc);
    EXPECT_EQ(ChainDepth(B, "div"), 510u);
    ASSERT_FALSE(B->Children.empty());
    EXPECT_EQ(B->Children.back()->Name, "p");
    // Up to 519 open elements, void and text elements still enter.
    Doc = ParseHtml(Repeat("<span>", 515) + "<br><textarea>t</textarea><span><b>x");
    const TLantraHtmlNode* Deepest = nullptr;
    EXPECT_EQ(ChainDepth(Body(*Doc), "span", &Deepest), 510u);
    ASSERT_EQ(Deepest->Children.size(), 3u);
    EXPECT_EQ(Deepest->Children[0]->Name, "br");
    EXPECT_EQ(Deepest->Children[1]->Name, "textarea");
    EXPECT_EQ(Deepest->Children[2]->Data, "x");
    // Formatting elements are not re-created once 512 elements are open: the b closed with the p
    // stays in the formatting list, and is re-created for x only below that depth.
    for (size_t More : {1, 2}) {
        Doc = ParseHtml(Repeat("<div>", 508) + "<p><b></p>" + Repeat("<div>", More) + "x");
        const TLantraHtmlNode* Div = nullptr;
        EXPECT_EQ(ChainDepth(Body(*Doc), "div", &Div), 508 + More);
        ASSERT_EQ(Div->Children.size(), 1u);
        EXPECT_EQ(Div->Children[0]->Kind, More == 1 ? nkElement : nkText) << More;
    }
}

TEST(LantraHtmlParser, FormattingListCaps)
{
    // Seventeen distinct formatting elements: the list keeps 16, dropping the first pushed.
    std::string Html = "<p>";
    for (int i = 0; i < 17; ++i) Html += "<b id=" + std::to_string(i) + ">";
    Html += "</p>x";
    auto Doc = ParseHtml(Html);
    const TLantraHtmlNode* B = Body(*Doc);
    ASSERT_EQ(B->Children.size(), 2u);
    const TLantraHtmlNode* End = nullptr;
    EXPECT_EQ(ChainDepth(B->Children[1].get(), "b", &End) + 1, 16u);
    EXPECT_EQ(B->Children[1]->GetAttribute("id"), "1");
    EXPECT_EQ(End->Children.back()->Data, "x");
    // Templates nested at the end of the text close one per reprocessing of end of file.
    Doc = ParseHtml("<head><template><template><template>");
    EXPECT_EQ(ChainDepth(Doc->Children[0]->Children[0].get(), "template"), 3u);
    Doc = ParseHtml(Repeat("<template>", 700));
    EXPECT_TRUE(Body(*Doc) != nullptr);
}

// A template still open at the end is closed there, from whichever mode its content left: the mode
// goes back to the head, which then makes the body.
TEST(LantraHtmlParser, TemplateOpenAtEndOfFile)
{
    const std::pair<const char*, const char*> Cases[] = {
        {"<template><div>", "|     <template>\n|       <div>\n|   <body>\n"},
        {"<head><template><p><b>x", "|     <template>\n|       <p>\n|         <b>\n|           \"x\"\n|   <body>\n"},
        {"<template><table>", "|     <template>\n|       <table>\n|   <body>\n"},
        {"<template><select>", "|     <template>\n|       <select>\n|   <body>\n"},
        {"<template><frameset>", "|     <template>\n|   <body>\n"},
        {"<template><template><div>", "|     <template>\n|       <template>\n|         <div>\n|   <body>\n"},
        {"<template><template><script>var i",
         "|     <template>\n|       <template>\n|         <script>\n|           \"var i\"\n|   <body>\n"},
        {"<template><svg><template>", "|     <template>\n|       <svg svg>\n|         <svg template>\n|   <body>\n"},
        {"<template><a><table><a>", "|     <template>\n|       <a>\n|         <a>\n|         <table>\n|   <body>\n"},
    };
    for (const auto& [Html, Rest] : Cases) EXPECT_EQ(Tree(Html), std::string("| <html>\n|   <head>\n") + Rest) << Html;
    EXPECT_EQ(Tree("<body><template><div>"), "| <html>\n|   <head>\n|   <body>\n|     <template>\n|       <div>\n");
}

TEST(LantraHtmlParser, HostileInput)
{
    // A 10 MB attribute value arrives whole.
    const std::string Big(10 * 1024 * 1024, 'v');
    auto Doc = ParseHtml("<p title=\"" + Big + "\">x");
    EXPECT_EQ(Body(*Doc)->Children[0]->GetAttribute("title").size(), Big.size());
    // A million tiny tags.
    Doc = ParseHtml(Repeat("<b></b>", 1000000));
    EXPECT_EQ(Body(*Doc)->Children.size(), 1000000u);
    Doc.reset();
    // Invalid UTF-8 at every position: the tree holds only well-formed UTF-8.
    const std::string Page = "<!DOCTYPE html><p class='a'>t&amp;<!--c--><title>x</title><svg><![CDATA[d]]></svg>";
    for (const char* Bad : {"\xff", "\xe2\x82", "\xc0\x80", "\xed\xa0\x80"})
        for (size_t At = 0; At <= Page.size(); ++At) {
            std::string Html = Page;
            Html.insert(At, Bad);
            const std::string Dump = Tree(Html);
            ASSERT_EQ(SanitizeUtf8(Dump), Dump) << At;
        }
}

TEST(LantraHtmlParser, NulInEveryState)
{
    const std::string Page = "<!DOCTYPE html PUBLIC 'p' 's'><head><title>t</title><style>s</style><script>"
                             "<!--<script>x</script>--></script></head><body a=1 b='2' c=\"3\"><!--c--><textarea>"
                             "t</textarea><table>x<tr><td>y</table><select><option>o</select><svg><![CDATA[d]]>"
                             "<desc>e</desc></svg><math><mi>m</mi></math><plaintext>p";
    for (size_t At = 0; At <= Page.size(); ++At) {
        std::string Html = Page;
        Html.insert(At, 1, '\0');
        const std::string Dump = Tree(Html);
        ASSERT_EQ(Dump.find('\0'), std::string::npos) << At;
        ASSERT_NE(Dump.find("<body>"), std::string::npos) << At;
    }
}

// Work (tokenizer steps and tree operations) must grow in proportion to the input: going from n to
// 4n repetitions may at most multiply it by 5, where quadratic growth would give 16.
TEST(LantraHtmlParser, LinearWork)
{
    const std::pair<const char*, std::function<std::string(size_t)>> Shapes[] = {
        {"unclosed divs", [](size_t n) { return Repeat("<div>x", n); }},
        {"misnested formatting", [](size_t n) { return Repeat("<b><p>x</b>y</p>", n); }},
        {"unclosed formatting", [](size_t n) { return Repeat("<b><i><u>", n) + Repeat("<p>x", n); }},
        {"repeated a", [](size_t n) { return Repeat("<a>x", n); }},
        {"table text", [](size_t n) { return "<table>" + Repeat("x<tr><td>y<b>z", n); }},
        {"nested tables", [](size_t n) { return Repeat("<table><tr><td>", n); }},
        {"stray end tags", [](size_t n) { return Repeat("<span>", 600) + Repeat("</em></span>", n); }},
        {"deep and dropped", [](size_t n) { return Repeat("<div><i>", n); }},
        {"foreign", [](size_t n) { return Repeat("<svg><g><path/>", n); }},
        {"attributes",
         [](size_t n) { return Repeat("<p a=1 b=2 c=3 d=4 e=5 f=6 g=7 h=8 i=9 j=0 k l m n o p q r s a=1 b=2>", n); }},
        {"references", [](size_t n) { return Repeat("&amp;&notit;&#x41;&CounterClockwiseContourIntegralx", n); }},
        {"select", [](size_t n) { return "<select>" + Repeat("<option>x<optgroup>", n); }},
        {"comments", [](size_t n) { return "<!--" + Repeat("-- x <", n); }},
        {"templates", [](size_t n) { return Repeat("<template>", n); }},
        {"formatting with many attributes",
         [](size_t n) {
             std::string Tag = "<b";
             for (size_t i = 0; i < n; ++i) Tag += " a" + std::to_string(i);
             return Repeat(Tag + ">", 4);
         }},
    };
    for (const auto& [Name, Make] : Shapes) {
        uint64_t Small = 0, Large = 0;
        ParseHtml(Make(2000), &Small);
        ParseHtml(Make(8000), &Large);
        EXPECT_LE(Large, Small * 5) << Name << ": " << Small << " -> " << Large;
    }
}
