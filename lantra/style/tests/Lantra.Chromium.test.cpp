// Computed styles of small pages compared with what headless Chromium reports through
// getComputedStyle, property by property. Where the engine deliberately differs, the difference
// is listed in KnownDifferences with its reason.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "Testkit.LantraTag.h"
#include "Lantra.Background.h"
#include "Testkit.LantraChromium.h"
#include "Testkit.Process.h"
#include "Testkit.LantraContainer.h"

using namespace lantra;
using namespace lantra::test;

namespace {

// The user-agent rules the pages rely on, as Chromium's default style sheet has them.
const char* UserAgentSheet = R"css(
html, body, div, p, ul, ol, pre, h1 { display: block }
head, style, script, title { display: none }
li { display: list-item }
body { margin: 8px }
p, ul, pre { margin-top: 1em; margin-bottom: 1em }
ul { padding-left: 40px; list-style-type: disc }
b, strong { font-weight: bolder }
pre { font-family: monospace; white-space: pre }
)css";

bool IsFlexOrGrid(uint8_t D)
{
    return D == dispFlex || D == dispInlineFlex || D == dispGrid || D == dispInlineGrid;
}

// Elements for which the engine does not compute the property and keeps the created value.
bool NotFlexOrGridContainer(const TLantraElement& E)
{
    return !IsFlexOrGrid(E.Css().Display);
}
bool NotFlexItem(const TLantraElement& E)
{
    // A root has no parent and so counts as no flex item, and so does the child of a grid, because
    // just the two flex display values are tested here.
    const TLantraElement* Parent = E.Parent();
    return !Parent || (Parent->Css().Display != dispFlex && Parent->Css().Display != dispInlineFlex);
}
bool WithoutOutline(const TLantraElement& E)
{
    // The comparison leans on the order of the enumerators: Hidden and whatever sorts before it
    // count as having no outline, so a visible style must stay after Hidden.
    return E.Css().OutlineStyle <= TLantraBorderStyle::Hidden;
}

// Deliberate differences of the engine, matched by page, element, property and both values. An
// entry for element "*" covers every element of every page, or only those its Where admits, so a
// real flex container with a wrong value still fails. Every entry for a named element must be met
// on its page, so the list cannot go stale.
struct TKnownDifference {
    // Left empty in the entries for "*", where FindKnown does not look at it. An empty page also
    // never equals a test parameter, which keeps those entries out of the check at the end of the
    // test that every listed difference was met.
    const char* Page;
    // The id attribute of the element without a hash sign, or "*".
    const char* Element;
    const char* Property;
    // Both values are compared as exact text, without the tolerance of SameValue, so they must be
    // spelled as getComputedStyle and LantraValue write them, for example "rgb(0, 128, 0)" with
    // its spaces.
    const char* Chromium;
    const char* Lantra;
    const char* Reason;
    // Read for "*" entries alone; null admits every element. A named entry is already tied to one
    // element and ignores it.
    bool (*Where)(const TLantraElement&) = nullptr;
};

const TKnownDifference KnownDifferences[] = {
    {"", "*", "text-align", "start", "left", "the engine lays out left to right only; its initial text-align is left"},
    {"", "*", "justify-content", "normal", "flex-start",
     "the initial justify-content is flex-start (Chromium reports normal only when none is declared)"},
    {"", "*", "row-gap", "normal", "0px", "gap normal computes to 0 px"},
    {"", "*", "column-gap", "normal", "0px", "gap normal computes to 0 px"},
    {"", "*", "align-items", "normal", "stretch",
     "computed for flex and grid containers only; others keep the created stretch", NotFlexOrGridContainer},
    {"", "*", "flex-basis", "auto", "0px", "computed for flex items only; other elements keep the created 0",
     NotFlexItem},
    {"", "*", "outline-width", "3px", "0px",
     "the computed outline width is the used one: 0 while the outline style is none", WithoutOutline},
    {"cascade.html", "layered", "color", "rgb(0, 128, 0)", "rgb(0, 0, 128)",
     "@layer has no effect: layered rules keep plain source order"},
    {"cascade.html", "layered", "border-top-color", "rgb(0, 128, 0)", "rgb(0, 0, 128)",
     "@layer has no effect (the border colour follows color)"},
    {"cascade.html", "layered", "border-left-color", "rgb(0, 128, 0)", "rgb(0, 0, 128)",
     "@layer has no effect (the border colour follows color)"},
    {"cascade.html", "layered", "outline-color", "rgb(0, 128, 0)", "rgb(0, 0, 128)",
     "@layer has no effect (the outline colour follows color)"},
    {"fonts.html", "ob", "font-style", "oblique", "italic", "oblique is stored as italic"},
    {"display.html", "img", "display", "inline", "inline-block",
     "replaced elements with display inline compute to inline-block"},
    {"display.html", "img", "overflow-x", "clip", "visible",
     "the engine has no overflow value clip, which Chromium's sheet gives replaced elements"},
    {"display.html", "img", "overflow-y", "clip", "visible",
     "the engine has no overflow value clip, which Chromium's sheet gives replaced elements"},
    {"display.html", "underchild", "text-decoration-line", "none", "underline",
     "decorations propagate to inline descendants as part of their computed record"},
    {"boxes.html", "bg2", "background-repeat", "space", "repeat",
     "background-repeat space and round are not supported"},
};

// The reported values of one element, keyed by property name.
struct TElementStyles {
    std::map<std::string, std::string> Values;
};

// Runs Chromium on the page with a script that writes id|property|value lines into the DOM.
std::map<std::string, TElementStyles> ChromiumStyles(const std::string& Page, const std::filesystem::path& Work)
{
    // Builds a JavaScript array literal such as ['color','width',]. The trailing comma adds no
    // element in JavaScript, and the names are not escaped, so none may contain a quote.
    std::string Props = "[";
    for (const char* P : ChromiumProperties) Props += std::string("'") + P + "',";
    Props += "]";
    // The elements are collected before the result element is created, so that element does not
    // report itself. The line break before the first record keeps it off the line of the opening
    // pre tag, where it would be read as part of the tag. The viewport travels as two records
    // under the made-up id __viewport.
    const std::string Script =
        "<script>(function(){var P=" + Props +
        ";var o=[];for(const e of document.querySelectorAll('[id]')){const s=getComputedStyle(e);"
        "for(const p of P)o.push(e.id+'|'+p+'|'+s.getPropertyValue(p));}"
        "o.push('__viewport|width|'+innerWidth);o.push('__viewport|height|'+innerHeight);"
        "var r=document.createElement('pre');r.id='lantra-result';r.textContent='\\n'+o.join('\\n')+'\\n';"
        "document.documentElement.appendChild(r);})();</script>";
    std::string Html = Page;
    // The script goes in just before the last closing body tag, so the page's elements are already
    // in the DOM when it runs. A page without that tag gets it at the end.
    const size_t End = Html.rfind("</body>");
    Html.insert(End == std::string::npos ? Html.size() : End, Script);
    const std::filesystem::path File = Work / "page.html";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before Chromium opens it.
    std::ofstream(File, std::ios::binary) << Html;
    const std::string Out = ChromiumDumpDom("file://" + File.string(), Work);
    std::map<std::string, TElementStyles> R;
    // The dump also holds the injected script, but its source spells the id with single quotes and
    // no pre tag, so this search finds the real element and not the script text.
    const size_t Start = Out.find("<pre id=\"lantra-result\">");
    // An empty map tells the caller that the script left no result; the test asserts on that.
    if (Start == std::string::npos) return R;
    std::istringstream Lines(Out.substr(Start, Out.find("</pre>", Start) - Start));
    std::string Line;
    while (std::getline(Lines, Line)) {
        // Splits at the first two bars only, so a value may itself contain a bar while an id may
        // not. "bg2|background-repeat|space" gives the id bg2, the property background-repeat and
        // the value space. Lines with fewer bars, such as the one with the pre tag, are skipped.
        const size_t A = Line.find('|'), B = Line.find('|', A + 1);
        if (A == std::string::npos || B == std::string::npos) continue;
        R[Line.substr(0, A)].Values[Line.substr(A + 1, B - A - 1)] = Line.substr(B + 1);
    }
    return R;
}

// A parser for the well-formed markup of the test pages: elements, attributes, text and style.
class TPageParser {
public:
    // Holds references to both arguments, so the builder and the string must outlive the parser.
    // The style text is appended to the string, not assigned.
    TPageParser(TTreeBuilder& B, std::string& Css) : FB(B), FCss(Css) {}

    // Walks the text once with I, keeping the open elements on Stack; a new tag or text goes under
    // the innermost one. Returns the first element met, or null if the markup has none. Entities
    // are not decoded and end tags are not implied, so a page has to close its own p and li
    // elements.
    TTestTag* Parse(const std::string& H)
    {
        TTestTag* Root = nullptr;
        std::vector<TTestTag*> Stack;
        size_t I = 0;
        while (I < H.size()) {
            // Must come before the test for "<!", which a comment would match as well; it would
            // then end at the first > inside the comment.
            if (H.compare(I, 4, "<!--") == 0) {
                I = H.find("-->", I) + 3;
                continue;
            }
            if (H.compare(I, 2, "<!") == 0) {
                I = H.find('>', I) + 1;
                continue;
            }
            if (H.compare(I, 2, "</") == 0) {
                const size_t E = H.find('>', I);
                // Lowered in the same way as the start tag's name, so that the two compare equal
                // whatever their case. The loop below also closes elements left open inside: with
                // html, body, ul and li open, an end tag for ul pops li and then ul.
                const std::string Name = LowerCaseAscii(H.substr(I + 2, E - I - 2));
                while (!Stack.empty() && Stack.back()->TagName() != Name) Stack.pop_back();
                if (!Stack.empty()) Stack.pop_back();
                I = E + 1;
                continue;
            }
            if (H[I] == '<') {
                size_t J = I + 1;
                while (J < H.size() && !std::isspace(static_cast<unsigned char>(H[J])) && H[J] != '>' && H[J] != '/')
                    ++J;
                const std::string Name = LowerCaseAscii(H.substr(I + 1, J - I - 1));
                TTestTag* T = FB.Tag(Name, Stack.empty() ? nullptr : Stack.back());
                // Only the first tag becomes the root. A later tag outside it would be made with a
                // null parent and could not be reached from the returned element.
                if (!Root) Root = T;
                while (J < H.size() && H[J] != '>') {
                    while (J < H.size() && (std::isspace(static_cast<unsigned char>(H[J])) || H[J] == '/')) ++J;
                    if (H[J] == '>') break;
                    size_t K = J;
                    while (K < H.size() && H[K] != '=' && H[K] != '>' &&
                           !std::isspace(static_cast<unsigned char>(H[K])))
                        ++K;
                    const std::string Attr = LowerCaseAscii(H.substr(J, K - J));
                    std::string Value;
                    // An attribute without an equals sign keeps an empty value. Otherwise the
                    // character after the sign is taken as the quote, single or double, and the
                    // value runs to its next occurrence, so values have to be quoted.
                    if (H[K] == '=') {
                        const char Q = H[K + 1];
                        const size_t VEnd = H.find(Q, K + 2);
                        Value = H.substr(K + 2, VEnd - K - 2);
                        K = VEnd + 1;
                    }
                    T->SetAttr(Attr, Value);
                    J = K;
                }
                I = J + 1;
                // These elements have no end tag. Pushing them would turn everything that follows
                // into their children.
                if (Name == "img" || Name == "br" || Name == "meta" || Name == "link") continue;
                // The contents are collected as CSS instead of becoming a text child, and a > or <
                // inside them is not read as markup. Several style elements are joined in document
                // order, which keeps the source order the cascade depends on. The step of 8 is the
                // length of the end tag.
                if (Name == "style") {
                    const size_t E = H.find("</style>", I);
                    FCss += H.substr(I, E - I);
                    I = E + 8;
                    continue;
                }
                Stack.push_back(T);
                continue;
            }
            // After the last tag E is npos; the substring then takes the rest and the loop ends.
            const size_t E = H.find('<', I);
            const std::string Text = H.substr(I, E - I);
            // Text of white space alone, as between indented tags, makes no node, and neither does
            // text outside the root. Other text is passed on untrimmed.
            if (!Stack.empty() && Text.find_first_not_of(" \n\r\t") != std::string::npos) FB.Text(Text, Stack.back());
            I = E;
        }
        return Root;
    }

private:
    TTreeBuilder& FB;
    std::string& FCss;
};

void CollectIds(TLantraElement* E, std::map<std::string, TLantraElement*>& Ids)
{
    const std::string Id = E->GetAttr("id", "");
    // With a repeated id the last element in document order wins. ChromiumStyles overwrites in the
    // same order, so both sides speak of the same element.
    if (!Id.empty()) Ids[Id] = E;
    for (TLantraElement* C : E->Children()) CollectIds(C, Ids);
}

// Returns a pointer into the static table, which the test uses as the identity of the entry, or
// null if the mismatch is not listed.
const TKnownDifference* FindKnown(const std::string& Page, const std::string& Id, const TLantraElement& E,
                                  const std::string& P, const std::string& Chromium, const std::string& Lantra)
{
    for (const TKnownDifference& K : KnownDifferences) {
        if (P != K.Property || Chromium != K.Chromium || Lantra != K.Lantra) continue;
        // The conditional picks the rule by kind of entry: "*" asks only Where, a named entry asks
        // only page and id.
        if (std::string(K.Element) == "*" ? !K.Where || K.Where(E) : Page == K.Page && Id == K.Element) return &K;
    }
    return nullptr;
}

class LantraChromium : public testing::TestWithParam<const char*> {};

} // namespace

TEST_P(LantraChromium, ComputedStylesMatch)
{
    // Fails instead of skipping, so a machine without the browser cannot report success for a
    // comparison that never ran.
    if (!HaveChromium()) FAIL() << "chromium is missing: install the Debian package chromium";
    const std::filesystem::path PagePath = std::filesystem::path(TALLYRA_TEST_DIR) / "chromium" / GetParam();
    const std::string Page = testkit::ReadFileText(PagePath.string());
    ASSERT_FALSE(Page.empty()) << PagePath;
    // The process id keeps test processes running at the same time from writing each other's
    // page.html.
    const std::filesystem::path Work =
        std::filesystem::temp_directory_path() / ("lantra-chromium-" + std::to_string(::getpid()));
    std::filesystem::create_directories(Work);
    const auto Expected = ChromiumStyles(Page, Work);
    // Removed before the assertions, which leave the test early on failure and would leave the
    // directory behind.
    std::filesystem::remove_all(Work);
    ASSERT_FALSE(Expected.empty()) << "Chromium reported nothing for " << GetParam();

    TTestContainer Host;
    ASSERT_TRUE(Expected.count("__viewport"));
    const auto& Vp = Expected.at("__viewport").Values;
    // The engine gets the viewport Chromium really had, so media queries and viewport units are
    // resolved against the same size on both sides. This has to be set before UpdateMedia and the
    // cascade use it.
    Host.Media.Width = Host.Media.DeviceWidth = std::stof(Vp.at("width"));
    Host.Media.Height = Host.Media.DeviceHeight = std::stof(Vp.at("height"));
    TTreeBuilder B(&Host);
    std::string Css;
    TTestTag* Root = TPageParser(B, Css).Parse(Page);
    ASSERT_TRUE(Root);
    TLantraStylesheet Ua, Author;
    Ua.Parse(UserAgentSheet, "", 0);
    Author.Parse(Css, "", 0);
    for (TLantraStylesheet* S : {&Ua, &Author}) {
        S->Prepare();
        S->UpdateMedia(Host.Media);
    }
    CascadeAndCompute(Root, {&Ua, &Author});
    std::map<std::string, TLantraElement*> Ids;
    CollectIds(Root, Ids);

    int Compared = 0;
    std::set<const TKnownDifference*> Met;
    for (const auto& [Id, Styles] : Expected) {
        if (Id == "__viewport") continue;
        // Stops here on a missing id, since the lookups with Ids[Id] below would otherwise insert
        // a null pointer and dereference it.
        ASSERT_TRUE(Ids.count(Id)) << "no element " << Id;
        for (const auto& [Property, Value] : Styles.Values) {
            const std::string Ours = LantraValue(*Ids[Id], Property);
            ++Compared;
            if (SameValue(Value, Ours)) continue;
            // Asked only after the values differ, so an entry lands in Met only while the engine
            // really shows that difference.
            if (const TKnownDifference* K = FindKnown(GetParam(), Id, *Ids[Id], Property, Value, Ours)) {
                Met.insert(K);
                continue;
            }
            ADD_FAILURE() << GetParam() << " #" << Id << " " << Property << ": Chromium " << Value << ", Lantra "
                          << Ours;
        }
    }
    // Keeps the test from passing on an almost empty report. Properties with a known difference
    // are counted too.
    EXPECT_GT(Compared, 100);
    for (const TKnownDifference& K : KnownDifferences)
        if (GetParam() == std::string(K.Page) && !Met.count(&K))
            ADD_FAILURE() << "listed difference no longer seen: #" << K.Element << " " << K.Property;
}

INSTANTIATE_TEST_SUITE_P(Pages, LantraChromium,
                         testing::Values("cascade.html", "lengths.html", "fonts.html", "display.html", "boxes.html",
                                         "colors.html"),
                         [](const testing::TestParamInfo<const char*>& I) {
                             // Cuts "cascade.html" to "cascade", because a GoogleTest name may not
                             // contain a dot.
                             std::string N = I.param;
                             return N.substr(0, N.find('.'));
                         });
