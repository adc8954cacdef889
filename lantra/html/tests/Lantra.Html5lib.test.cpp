// The parser against the reference tree builder of Python's html5lib (Debian python3-html5lib),
// run at test time over a corpus: the program's page shapes, the constructs of tree construction,
// and seeded random tag soup. Both trees are dumped in html5lib's test-tree format.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "Lantra.HtmlParser.h"

using namespace lantra;

namespace {

// Differences applied to every comparison (the trees are normalised before they are compared):
// - no DOCTYPE node: a DOCTYPE only sets the document mode, so html5lib's DOCTYPE line is skipped;
// - SVG element names stay as the tokenizer gives them ("clippath"), html5lib camel-cases them;
// - text foster-parented in front of a table is a node of its own even next to another text node;
//   adjacent text nodes are merged in both dumps.
// Differences case by case: these inputs must give a tree other than html5lib's.
struct TKnownDifference {
    // The input as a plain C string, so an entry cannot contain a NUL character: the conversion to
    // std::string would end there.
    const char* Html;
    // Shown only when the two trees turn out equal, to tell which expected difference has gone.
    const char* Reason;
};
// These entries are appended to the document list last and found by counting back from its end, so
// adding or removing one moves no other index. Each must still give two different trees; once our
// tree equals the reference, its entry makes the test fail and has to be taken out.
const TKnownDifference KnownDifferences[] = {
    {"<p><b>x</p><table>y</table>",
     "text collected in a table is foster-parented without reconstructing formatting elements (no b around y)"},
    {"<table><b><tr><td>aaa</td></tr>bbb</table>ccc",
     "table text is inserted without reconstructing the formatting elements in front of it"},
    {"<style>a</style> <script>b</script> x",
     "text is flushed when the next element is inserted, by then into html, not into the head it followed"},
    {"<table><colgroup> <col> x</table>",
     "white space in a column group is flushed by the next tag, by then into the table"},
    {"<table><tr><td><textarea>\nx</textarea>",
     "html5lib 1.1 keeps this line feed after <textarea>; the standard drops it"},
    {"<ruby>a<rb>b<rt>c<rp>d</ruby>", "rb has an implied end tag (the living standard); html5lib predates it"},
    // html5lib 1.1 does not implement template: it keeps the element in body and parses its
    // contents as ordinary body content.
    {"<head><template><p>x</template></head>", "template in head, html5lib has no template"},
    {"<template><tr><td>x</template>", "template table-body mode, html5lib has no template"},
    {"<template><td>x</template>", "template row mode, html5lib has no template"},
    {"<template><col></template>", "template column-group mode, html5lib has no template"},
    {"<template><template><template>", "nested templates closed at end of file, html5lib has no template"},
    {"<template>a<template>b</template>c", "nested templates, html5lib has no template"},
    {"<table><template><td>x</template></table>", "template in a table, html5lib has no template"},
    {"<head>\nx", "white space in the head is flushed when body is inserted, by then into html"},
    {"<pre></em>\nx", "html5lib drops the line feed after pre even when another token came between"},
    {"<frameset>a b<!--c-->", "html5lib drops the space of a mixed text run in a frameset; each character counts"},
    {"<p><nobr><span><desc></nobr>x",
     "special names are tested by name alone: an HTML desc counts as special (a furthest block)"},
    {"<table><dd><dt>", "html5lib 1.1 loses foster parenting after the implied dd end tag, and puts dt into the table"},
    {"<a><math></b><button>x</a>y", "special names are tested by name alone: a MathML button is a furthest block"},
    {"<svg><desc><s></svg>x", "html5lib 1.1 does not count SVG desc (nor the MathML text integration points) as "
                              "special, so its end tag walk passes them; the standard stops there"},
    {"<table><math><mi>x<!--c-->y",
     "html5lib 1.1 collects table text even when the current node is not a table element"},
    {"<a><svg><desc><code>e</a>b",
     "an SVG desc bounds the scope, so the a end tag has no effect; html5lib 1.1 runs the "
     "adoption agency"},
    {"<p><search>x</search>", "search closes an open p (the living standard); html5lib predates search"},
    {"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" \"\"><p><table>",
     "an empty system identifier counts as none: quirks mode, so the table nests in the p"},
};

// Tag-soup documents (by their index in TagSoup) that differ for one of the reasons above.
const std::pair<size_t, const char*> KnownSoup[] = {
    {10, "special by name alone (a MathML button is a furthest block)"},
    {18, "html5lib does not count SVG desc as special"},
    {59, "html5lib loses foster parenting after the implied dd end tag"},
    {157, "html5lib collects table text under a foreign current node"},
    {173, "html5lib does not count MathML and SVG integration points as special"},
    {315, "html5lib does not count MathML and SVG integration points as special"},
    {340, "html5lib runs the adoption agency across an SVG desc scope boundary"},
};

// Writes one element or comment and, by recursion, everything below it. A text child is written by
// its parent and not by a call of its own, because only the parent sees the siblings it has to be
// merged with. A text node passed in directly would add nothing to the dump, which is why OurDump
// handles text at the top level itself.
void DumpMerged(const TLantraHtmlNode& N, int Depth, std::string& Out)
{
    // Two spaces are added per level behind the "| " mark: an element at depth 0 gives "| <p>",
    // and its child at depth 1 gives "|   <b>".
    const std::string Indent = "| " + std::string(static_cast<size_t>(Depth) * 2, ' ');
    if (N.Kind == nkElement) {
        Out += Indent + "<" + (N.Namespace == nsSvg ? "svg " : N.Namespace == nsMathMl ? "math " : "") + N.Name + ">\n";
        // The node is const, so a copy is sorted. Sorting by name makes the dump independent of
        // the order in which the attributes were written.
        std::vector<TLantraHtmlAttribute> A = N.Attributes;
        std::sort(A.begin(), A.end(), [](auto& X, auto& Y) { return X.Name < Y.Name; });
        for (auto& X : A) Out += Indent + "  " + X.Name + "=\"" + X.Value + "\"\n";
    } else if (N.Kind == nkComment) {
        Out += Indent + "<!-- " + N.Data + " -->\n";
    }
    for (size_t i = 0; i < N.Children.size(); ++i) {
        const TLantraHtmlNode& C = *N.Children[i];
        if (C.Kind == nkText || C.Kind == nkSpace) {
            std::string Text = C.Data;
            // The inner loop moves i itself, so the outer loop goes on behind the whole run. The
            // nodes text "a", space " " and text "b" come out as the single line "a b"; without
            // the merge, a mere difference in how text is split into nodes would count as a
            // different tree.
            while (i + 1 < N.Children.size() &&
                   (N.Children[i + 1]->Kind == nkText || N.Children[i + 1]->Kind == nkSpace))
                Text += N.Children[++i]->Data;
            // The two extra spaces put the text at the depth of a child element, since the indent
            // was made for the parent.
            Out += Indent + "  \"" + Text + "\"\n";
            continue;
        }
        DumpMerged(C, Depth + 1, Out);
    }
}

// Parses the input and dumps the children of the document one after the other; the document node
// itself gets no line. An input that yields no nodes gives an empty string.
std::string OurDump(const std::string& Html)
{
    std::string Out;
    auto Doc = ParseHtml(Html);
    for (const auto& C : Doc->Children) {
        if (C->Kind == nkText || C->Kind == nkSpace)
            Out += "| \"" + C->Data + "\"\n";
        else
            DumpMerged(*C, 0, Out);
    }
    return Out;
}

// html5lib's dump with its camel-cased SVG element names lowered and its DOCTYPE line dropped.
std::string Normalise(const std::string& Dump)
{
    std::istringstream In(Dump);
    std::string Line, Out;
    while (std::getline(In, Line)) {
        const size_t Svg = Line.find("<svg ");
        // The line is changed only if "<svg " is the first thing behind the indent, which is where
        // an element name stands. A text line such as "| \"<svg X\"" has a quotation mark there
        // and keeps its capitals.
        if (Svg != std::string::npos && Line.find_first_not_of("| ") == Svg)
            for (size_t i = Svg + 5; i < Line.size() && Line[i] != '>'; ++i)
                if (Line[i] >= 'A' && Line[i] <= 'Z') Line[i] = static_cast<char>(Line[i] + 32);
        // getline takes the line feed away and it is put back here, so the result ends with one
        // even if the last line of the input did not, as our own dump does.
        Out += Line + "\n";
    }
    return Out;
}

// Adjacent string literals join into one document, and the comma ends it; a forgotten comma would
// silently merge two pages. The pages leave many p, li, tr and td elements unclosed, so they
// depend on implied end tags, and one has "<p>" inside a script, where it must stay text.
const char* const PageShapes[] = {
    // Message box.
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Tallyra</title>"
    "<style>body{margin:0} .msg{padding:8px}</style></head><body><div class=\"msg\">"
    "<img src=\"data:image/png;base64,iVBORw0KGgo=\" width=32 height=32><p>The database file <b>C:\\Data\\t.db</b> "
    "could not be opened.<br>The program works in memory.</p><div class=buttons><button id=ok>OK</button>"
    "<button id=cancel disabled>Cancel</button></div></div></body></html>",
    // Notice.
    "<!DOCTYPE html><body class=notice><h1>Traffic limit</h1><p>Host <a href=\"#h1\">10.0.0.5</a> sent "
    "1.2&nbsp;GB today &mdash; 120&#37; of its limit.<p>Next check in 5&nbsp;min &amp; counting"
    "<ul><li>Upload: 800 MB<li>Download: 400 MB</ul><hr><small>&copy; Tallyra</small>",
    // Card.
    "<!DOCTYPE html><div class=card><div class=head><span class=title>Today</span><span class=value>3.4 GB"
    "</span></div><table class=top><tr><th>Host<th>Sent<th>Received<tr><td>alpha<td>1.1 GB<td>200 MB"
    "<tr><td>beta<td>900 MB<td>1.2 GB</table><svg width=100 height=20 viewbox=\"0 0 100 20\"><path d=\"M0 20L50 5\"/>"
    "<rect x=1 y=1 width=10 height=10 /></svg></div>",
    // Dialog page with a form and tables.
    "<!DOCTYPE html><html><head><title>Alert</title><script>var a = '<p>' < 2 && 1;</script></head>"
    "<body><form action=\"#\" method=post><table><caption>Rule</caption><colgroup><col width=30%><col>"
    "</colgroup><tbody><tr><td><label for=n>Name</label><td><input id=n name=n value=\"Rule &quot;1&quot;\">"
    "<tr><td>Direction<td><select name=d><option value=0 selected>In<option value=1>Out<optgroup label=B>"
    "<option>Both</optgroup></select><tr><td>Limit<td><input type=number name=l min=0> <input type=checkbox"
    " checked> MB<tr><td colspan=2><textarea name=t rows=3>Note &lt;here&gt;</textarea></table>"
    "<input type=hidden name=id value=7><p><button type=submit>Save</button> <button type=button>Cancel"
    "</button></form></body></html>",
};

// Short inputs, each aimed at one rule of tree construction, whose trees must equal the reference
// exactly; an input that is meant to differ belongs in KnownDifferences. Failures are reported by
// position with the page shapes counted first, so the first entry here is case 4. Adding entries
// shifts the later case numbers, but not the tag-soup numbers, which are counted from their own
// start.
const char* const Constructs[] = {
    // Misnested formatting and the adoption agency.
    "<b>1<p>2</b>3</p>",
    "<a><p>x<a>y</a>z",
    "<b><i>x</b>y</i>",
    "<b><table><td></b><i></table>x",
    "<a href=a>1<div>2<div>3</a>4</div>5</div>6",
    "<b><b><b><b>x</b></b></b></b>y",
    "<p><b class=x><b class=x><b class=x><b class=x>x</p>y",
    "<nobr>a<nobr>b",
    "<b><p><i>x</b>y",
    "<div><b><u><i><s><code>x</div>y",
    "<a><table><a>",
    "<b><div><div><div><div><div>x</b>y",
    "<b><em><foo><foo><foo><aside></b>",
    // Foster parenting and tables.
    "<table>a<tr>b</table>",
    "<table> <tr> </table>",
    "<table><td>x",
    "<table><col>",
    "<table><table>",
    "<table><input type=hidden><input type=text></table>",
    "<table><form><form></table>",
    "<table><div>x</div></table>",
    "<table><tr><td>a<td>b</table>",
    "<table><caption>c<td>x</table>",
    "<table><tr><td><select><option>x<td>y</table>",
    "<table><tr><td><select><option>x<tr>",
    "<table><tr><td><select></table>z",
    "<table><tbody><tr></tbody><p>",
    "<table><tr><th>a</th><td>b</tr></table>",
    "<table>\0x</table>",
    // Implied end tags and body rules.
    "<p>a<p>b<div>c</p>d",
    "<li>a<li>b<ul><li>c</ul>",
    "<dl><dt>a<dd>b<dt>c</dl>",
    "<h1>a<h2>b</h1>c",
    "</p>x",
    "</br>",
    "<div><span>x</div>y",
    "<span><div>x</span>y",
    "<pre>\nx</pre>",
    "<pre>\n\nx</pre>",
    "<listing>\nx</listing>",
    "<textarea>\nx</textarea>",
    "<button>a<button>b",
    "<image src=x>",
    "<p><hr>",
    "<input type=HiDdEn><frameset>",
    "<div>x<frameset>",
    "<html a=1><html a=2 b=3>",
    "<body><body c=1>",
    "<form><form>x</form>",
    "</html>x",
    "x</body>y",
    "<p>x</html><!--c-->",
    "<select><option>a<optgroup><option>b</select>",
    "<select><input>",
    "<select><textarea>",
    "<marquee>x<b>y</marquee>z",
    "<object><b>x</object>y",
    "<plaintext>a</plaintext><b>",
    "<xmp><b></xmp>",
    "<iframe><b></iframe>",
    "<noembed><b></noembed>",
    "<noframes><b></noframes>",
    "<frameset><frame><noframes>x</noframes></frameset>x",
    // Head.
    "<head><title>a<b></title><base><link><meta></head>",
    "<title>x</title><p>",
    "<noscript><p>x</noscript>",
    "<head><noscript><link></noscript></head>",
    "<head></head> <p>",
    // Foreign content.
    "<svg><p>x",
    "<svg><font>x</font><font color=red>y",
    "<svg><foreignObject><section>x</section></foreignObject><g><section>y</section><div>z",
    "<math><mi><b>x</b><mglyph></mi></math>",
    "<math><annotation-xml encoding=TEXT/HTML><div>x</div></annotation-xml></math>",
    "<math><annotation-xml><svg><circle/></svg><foo/></annotation-xml></math>",
    "<svg viewbox=\"0 0 1 1\" xlink:href=x><clipPath/></svg>",
    "<math definitionurl=x></math>",
    "<svg><path/><path></path></svg>",
    "<svg><![CDATA[a<b]]></svg>",
    "<p><![CDATA[x]]>",
    "<svg><title><b>x</b></title></svg>",
    "<svg><desc>x</desc></svg><math><mtext>y</mtext></math>",
    "<svg>\0x</svg>",
    "<svg><g></G></svg>",
    "<math><mo>x</math>y",
    "<table><svg><desc><td>x</table>",
    // Character references and attributes.
    "&amp;&lt&gt;&copy&notin;&notit;&NotEqualTilde;&#x41;&#65;&#0;&#x110000;&#128;&#xD800;&fjlig;",
    "<a href=\"?a=1&amp=2&lang=3&copy=4&not;\">",
    "<a title='a\"b' alt=\"c'd\" x=`y` z=a=b>",
    "<a b\"c=1 d<e=2 =f>",
    "<p class=a class=b id=x ID=y>",
    "<a x=\"&#x26;&amp;\">",
    // Comments and DOCTYPEs.
    "<!--a--><!----><!---><!--a--!b--><!--a-b-->",
    "<?php x ?>",
    "<!x>",
    "</ x>",
    "<!--x",
    "<!DOCTYPE html><p><table>",
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"><p><table>",
    ("<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
     "\"http://www.w3.org/TR/html4/loose.dtd\"><p><table>"),
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 3.2 Final//EN\"><p><table>",
    "<!DOCTYPE svg><p><table>",
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\"><p><table>",
    "<p><table>",
    // Text and whitespace.
    "a\r\nb\rc",
    " \n<p> a b </p> ",
    "<p>\xff\xc3(\xe2\x82</p>",
    "<div>\0</div>",
};

// Seeded tag soup: every run generates the same documents. Half of them mix tables with lists and
// forms, half mix formatting elements with everything else but tables; neither uses the head
// elements, pre, textarea or frameset. That keeps them clear of the differences listed above,
// which the fixed cases cover one by one; foreign names only appear inside svg or math.
std::vector<std::string> TagSoup(size_t Count)
{
    // Some entries hold two tags in one string: "svg><desc" put between angle brackets becomes
    // "<svg><desc>", so the inner name always appears with its foreign parent in front of it.
    static const std::vector<std::string_view> Common = {"div",       "p",
                                                         "span",      "select",
                                                         "option",    "optgroup",
                                                         "svg",       "math",
                                                         "svg><desc", "svg><foreignObject",
                                                         "math><mi",  "math><annotation-xml encoding=text/html",
                                                         "li",        "ul",
                                                         "dd",        "dt",
                                                         "br",        "img",
                                                         "input",     "form",
                                                         "h1",        "h2",
                                                         "button",    "body",
                                                         "html",      "path",
                                                         "hr",        "center",
                                                         "g"};
    static const std::vector<std::string_view> TableTags = {"table", "tr",      "td",  "th",
                                                            "tbody", "caption", "col", "colgroup"};
    static const std::vector<std::string_view> Formatting = {"b", "i", "a", "font", "nobr", "em", "u", "code", "s"};
    static const char* const Texts[] = {"x", " ", "\n", "a b", "&amp;", "&lt", "&#65;", "\xc3\xa9", "&notit;", "\t"};
    // The standard fixes the sequence of mt19937 for a given seed, and plain remainders are used
    // below because the results of the library's distributions may differ between implementations.
    // The indices in KnownSoup rely on this: changing the seed, a list above or the order of the
    // draws gives other documents and makes those indices meaningless. A larger Count only adds
    // documents at the end.
    std::mt19937 Rng(20261217);
    std::vector<std::string> Docs;
    for (size_t d = 0; d < Count; ++d) {
        std::vector<std::string_view> Tags = Common;
        // Documents with an odd index get the table tags, those with an even index the formatting
        // tags, so the parity of a reported number tells which kind of soup it is.
        const auto& Extra = d % 2 ? TableTags : Formatting;
        Tags.insert(Tags.end(), Extra.begin(), Extra.end());
        std::string S = "<body>";
        // The remainder runs from 0 to 39, so a document has between 3 and 42 pieces.
        const int Pieces = 3 + static_cast<int>(Rng() % 40);
        for (int k = 0; k < Pieces; ++k) {
            const std::string Tag(Tags[Rng() % Tags.size()]);
            const std::string EndName = Tag.substr(Tag.rfind('>') == std::string::npos ? 0 : Tag.rfind('>') + 1);
            // Of eight equally likely cases, three write a start tag, two an end tag, two a piece
            // of text and one a comment or a self-closing tag. Start tags outnumber end tags, and
            // an end tag is drawn without regard to what is open, so unclosed and misnested
            // elements are common.
            switch (Rng() % 8) {
            case 0:
            case 1:
            case 2:
                // About one start tag in four carries a class. The brackets around the choice are
                // needed, since + binds more tightly than the comparison and the question mark.
                S += "<" + Tag + (Rng() % 4 == 0 ? " class=c" : "") + ">";
                break;
            case 3:
            case 4:
                S += "</" + EndName.substr(0, EndName.find(' ')) + ">";
                break;
            case 5:
            case 6:
                S += Texts[Rng() % std::size(Texts)];
                break;
            default:
                S += Rng() % 2 ? "<!--c-->" : "<" + Tag + "/>";
                break;
            }
        }
        Docs.push_back(S);
    }
    return Docs;
}

// The lines around the first difference of two dumps.
std::string FirstDifference(const std::string& A, const std::string& B)
{
    // Splits at line feeds; a line feed at the very end does not produce an extra empty line.
    auto Lines = [](const std::string& S) {
        std::vector<std::string> L;
        std::istringstream In(S);
        for (std::string X; std::getline(In, X);) L.push_back(X);
        return L;
    };
    const auto La = Lines(A), Lb = Lines(B);
    // Becomes the index of the first line that differs. If one dump is the beginning of the other,
    // it is the length of the shorter one, and the excerpt then shows what the longer one has in
    // addition.
    size_t i = 0;
    while (i < La.size() && i < Lb.size() && La[i] == Lb[i]) ++i;
    std::string Out;
    for (const auto* L : {&La, &Lb}) {
        Out += L == &La ? "--- ours\n" : "--- html5lib\n";
        for (size_t k = i > 4 ? i - 4 : 0; k < std::min(L->size(), i + 6); ++k) Out += (*L)[k] + "\n";
    }
    return Out;
}

// Hands all documents to the Python script in one file and reads all dumps back from another, so
// the interpreter starts only once. The dumps come back in the order of the documents, which is
// how the caller pairs them. If the command fails, the result is empty, and the caller notices
// that from the count.
std::vector<std::string> ReferenceDumps(const std::vector<std::string>& Docs)
{
    // The working files go to the build directory named by the environment, or to /tmp if the
    // variable is not set.
    const std::string Dir = std::getenv("TALLYRA_BUILD_DIR") ? std::getenv("TALLYRA_BUILD_DIR") : "/tmp";
    const std::string CasesFile = Dir + "/html5lib-cases.bin", OutFile = Dir + "/html5lib-dumps.bin";
    {
        // The stream lives in a block of its own, so it is closed and its buffer written out
        // before the script opens the file. Binary mode keeps line feeds and carriage returns as
        // they are, which matters because some inputs test exactly those.
        std::ofstream F(CasesFile, std::ios::binary);
        // Each document is written as its length in bytes, a line feed and then the bytes. With
        // the length known in advance, a document may itself contain line feeds or NUL characters
        // without ending early.
        for (const std::string& D : Docs) F << D.size() << "\n" << D;
    }
    const std::string Cmd =
        std::string("/usr/bin/python3 ") + TALLYRA_TEST_DIR + "/html5lib-dump.py '" + CasesFile + "' '" + OutFile + "'";
    // Any exit status other than 0 counts as a failure; a dump file left over from an earlier run
    // is then not read.
    if (std::system(Cmd.c_str()) != 0) return {};
    std::ifstream F(OutFile, std::ios::binary);
    std::vector<std::string> Dumps;
    size_t N;
    // Reads the same form back: a length, a line feed, that many bytes. The loop ends when no
    // further number can be read, which is the normal case at the end of the file.
    while (F >> N) {
        // Reading the number stops in front of the line feed, which has to be skipped here.
        // Otherwise it would become the first character of the dump, and every later length would
        // be read one byte too early.
        F.get();
        // The string gets its full size first, because read writes straight into its storage. An
        // empty dump has length 0 and is still added, so the positions keep matching the
        // documents.
        std::string S(N, '\0');
        F.read(S.data(), static_cast<std::streamsize>(N));
        Dumps.push_back(S);
    }
    return Dumps;
}

} // namespace

TEST(LantraHtml5lib, TreesMatchTheReference)
{
    // The list has three parts, and the index alone tells which part a document belongs to: the
    // fixed cases come first, then the tag soup, then the known differences. The loop below relies
    // on this order.
    std::vector<std::string> Docs(std::begin(PageShapes), std::end(PageShapes));
    Docs.insert(Docs.end(), std::begin(Constructs), std::end(Constructs));
    // The explicit length lets this text hold NUL characters; building the string from the bare
    // literal would stop at the first of them. It covers such characters in body text, in a table
    // and in foreign content.
    Docs.push_back(std::string("<p>a\0b<table>\0</table><svg>\0</svg>", 33));
    // Taken before the soup is added, so i - Fixed is the index of a soup document within TagSoup,
    // the number that KnownSoup uses.
    const size_t Fixed = Docs.size();
    for (std::string& S : TagSoup(400)) Docs.push_back(std::move(S));
    for (const TKnownDifference& K : KnownDifferences) Docs.push_back(K.Html);
    const std::vector<std::string> Reference = ReferenceDumps(Docs);
    // This has to stop the test and not merely report, because the loop reads Reference at every
    // index of Docs. It also catches a script that ran but returned too few dumps.
    ASSERT_EQ(Reference.size(), Docs.size()) << "html5lib did not run (Debian python3-html5lib)";
    const size_t Known = std::size(KnownDifferences);
    size_t Compared = 0, Failed = 0;
    for (size_t i = 0; i < Docs.size(); ++i) {
        const std::string Ours = OurDump(Docs[i]), Theirs = Normalise(Reference[i]);
        // The last Known documents are the listed differences, and subtracting the start of that
        // part gives the matching entry and its reason. For these the check is reversed: equal
        // trees are the failure.
        if (i >= Docs.size() - Known) {
            EXPECT_NE(Ours, Theirs) << "no longer a difference: " << Docs[i] << "\n("
                                    << KnownDifferences[i - (Docs.size() - Known)].Reason << ")";
            continue;
        }
        // A listed soup document must differ as well, so an entry that has become outdated is
        // noticed. Without the first condition, i - Fixed would wrap around for the fixed cases,
        // as both are unsigned.
        if (i >= Fixed &&
            std::any_of(std::begin(KnownSoup), std::end(KnownSoup), [&](auto& K) { return K.first == i - Fixed; })) {
            EXPECT_NE(Ours, Theirs) << "tag soup " << i - Fixed << " matches now: take it off KnownSoup";
            continue;
        }
        ++Compared;
        // Failed goes up only when the trees differ, since the right side is skipped otherwise.
        // Every difference is counted, but only the first 20 are printed, so that a broad change
        // in the parser does not bury the output in excerpts.
        if (Ours != Theirs && ++Failed <= 20)
            ADD_FAILURE() << (i < Fixed ? "case " : "tag soup ") << (i < Fixed ? i : i - Fixed) << ": " << Docs[i]
                          << "\n"
                          << FirstDifference(Ours, Theirs);
    }
    EXPECT_EQ(Failed, 0u);
    // Every fixed document is compared, so Compared - Fixed is the number of soup documents that
    // went through the equality check: 400 less the 7 listed ones, 393.
    std::printf("html5lib comparison: %zu documents equal (%zu fixed, %zu tag soup), %zu known differences, "
                "%zu tag-soup documents with a listed difference\n",
                Compared, Fixed, Compared - Fixed, Known, std::size(KnownSoup));
}
