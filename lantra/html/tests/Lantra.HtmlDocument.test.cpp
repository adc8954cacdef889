/*
 * Checks how HTML text becomes an element tree with computed styles. The tests load a page through
 * TPage, or through LoadHtml with a TTestContainer they fill first, because sheets and media are
 * consulted during the load. They then look elements up by id and compare class, text, lengths or
 * colors. Later changes to media, pseudo-classes or text go through the document's own calls
 * before the styles are read again. The final tests feed it broken markup and compare work
 * counters for two page sizes.
 */
#include <gtest/gtest.h>

#include "Lantra.ElMisc.h"
#include "Lantra.ElText.h"
#include "Lantra.StringId.h"
#include "LantraHtmlTestUtil.h"

using namespace lantra;
using namespace lantra::test;

namespace {

// Reads the dynamic class from typeid and cuts off what precedes "TLantra", so a mangled
// "N6lantra11TLantraElTrE" becomes "TLantraElTr". A name without "TLantra" comes back uncut.
std::string ClassName(const TLantraElement* E)
{
    // Dereferencing null inside typeid would throw std::bad_typeid; returning "null" turns a
    // missing element into an ordinary mismatch.
    if (!E) return "null";
    const std::string N = typeid(*E).name();
    const size_t P = N.find("TLantra");
    if (P == std::string::npos) return N;
    std::string R = N.substr(P);
    if (!R.empty() && R.back() == 'E') R.pop_back(); // mangled names end the nesting with E
    return R;
}

// Tags nested in brackets, text by its dump name: the shape of the tree.
std::string Outline(const TLantraElement* E)
{
    std::string R = E->TagName().empty() ? E->DumpName() : E->TagName();
    if (E->Children().empty()) return R;
    R += "(";
    for (size_t I = 0; I < E->Children().size(); ++I) R += (I ? "," : "") + Outline(E->Children()[I]);
    return R + ")";
}

} // namespace

TEST(HtmlDocument, FactoryPicksTheClassByTagAndInputType)
{
    // Three titles compete: "One", the svg title with id s, and the later t2. The checks below
    // expect the first to be the document's title and the other two to be plain TLantraHtmlTag
    // elements.
    TPage P(R"(<title>One</title><svg><title id=s>x</title></svg><title id=t2>Two</title>
        <p id=p></p><a id=a></a><table id=t><tr id=tr><td id=td></td></tr></table>
        <input id=c type=Checkbox><input id=h type=hidden><input id=n><span id=sp></span>
        <details id=d><summary id=su></summary></details><img id=i><video id=v></video><audio id=au></audio>
        <label id=l></label><button id=b></button><textarea id=ta></textarea><progress id=pr></progress>
        <meter id=m></meter><br id=br><ul id=ul></ul><ol id=ol></ol><font id=f></font>)");
    const struct {
        const char* Id;
        const char* Class;
    } Cases[] = {
        {"p", "TLantraElPara"},      {"a", "TLantraElAnchor"},    {"t", "TLantraElTable"},  {"tr", "TLantraElTr"},
        {"td", "TLantraElTd"},       {"h", "TLantraHtmlTag"},     {"sp", "TLantraHtmlTag"}, {"d", "TLantraElDetails"},
        {"su", "TLantraElSummary"},  {"i", "TLantraElImage"},     {"v", "TLantraElVideo"},  {"s", "TLantraHtmlTag"},
        {"t2", "TLantraHtmlTag"},    {"au", "TLantraElVideo"},    {"l", "TLantraElLabel"},  {"b", "TLantraElButton"},
        {"ta", "TLantraElTextArea"}, {"pr", "TLantraElProgress"}, {"m", "TLantraElMeter"},  {"br", "TLantraElBreak"},
        {"ul", "TLantraElUl"},       {"ol", "TLantraElOl"},       {"f", "TLantraElFont"},
    };
    // The id is streamed into the message because all rows share this one expectation.
    for (const auto& C : Cases) EXPECT_EQ(ClassName(P(C.Id)), C.Class) << C.Id;
    ASSERT_TRUE(P.Doc->TitleElement());
    EXPECT_EQ(P.Doc->TitleElement()->TextContent(), "One");
    // The caption has to be the very first event the host records, so an event added ahead of it
    // breaks this check.
    EXPECT_EQ(P.Host.Events.front(), "caption:One");
    EXPECT_EQ(P.Css("h").Display, dispNone);
    EXPECT_EQ(P.Doc->Root()->TagName(), "html");
}

TEST(HtmlDocument, TextIsSplitIntoWordsExceptInScriptStyleAndTitle)
{
    TPage P("<p id=p>two  words</p><script id=s>a b</script>");
    const auto& Kids = P("p")->Children();
    // Stops the test on a wrong count, since the lines below index three children.
    ASSERT_EQ(Kids.size(), 3u);
    EXPECT_EQ(Kids[0]->DumpName(), "text: \"two\"");
    // The dump keeps both source spaces, while GetOwnText, two lines down, gives them as one.
    EXPECT_EQ(Kids[1]->DumpName(), "space: \"  \"");
    EXPECT_TRUE(Kids[1]->IsWhiteSpace());
    EXPECT_EQ(Kids[1]->GetOwnText(), " ");
    auto* Script = dynamic_cast<TLantraElScript*>(P.Doc->GetElementById("s"));
    ASSERT_EQ(Script, nullptr); // script is no tag element and has no id lookup
    bool Found = false;
    // The script can't be reached by id, so the document's flat element list is walked instead.
    // Found guards against a loop that passes because it met no script.
    for (size_t I = 0; I < P.Doc->ElementCount(); ++I)
        if (auto* S = dynamic_cast<TLantraElScript*>(P.Doc->ElementAt(I))) {
            EXPECT_EQ(S->Text(), "a b");
            Found = true;
        }
    EXPECT_TRUE(Found);
}

TEST(HtmlDocument, CascadeOrderOfOriginsAndImportance)
{
    // UA < presentational < author < user < style attribute, !important above all but a later !important.
    TPage P(R"(<style>
        div { color: #010101 }
        #b { color: #020202 !important }
        .c { color: #030303 } .c { color: #040404 }
        #u { color: #050505 }
      </style>
      <div id=a align=center style="color:#090909">x</div>
      <div id=b style="color:#090909">x</div>
      <div id=c class=c>x</div>
      <div id=u>x</div>
      <div id=al align=center></div><div id=al2 align=center style="text-align:right"></div>)",
            "#u { color: #060606 }");
    EXPECT_EQ(RgbText(P.Css("a").Color), "9,9,9");
    // The author's !important rule beats even the style attribute, which asks for 9,9,9.
    EXPECT_EQ(RgbText(P.Css("b").Color), "2,2,2");
    EXPECT_EQ(RgbText(P.Css("c").Color), "4,4,4");
    // Both sheets use the selector #u, so specificity ties and origin decides: the user sheet,
    // passed as TPage's second argument, wins over the author's 5,5,5.
    EXPECT_EQ(RgbText(P.Css("u").Color), "6,6,6");
    EXPECT_EQ(P.Css("al").TextAlign, TLantraTextAlign::WebkitCenter); // -webkit-center
    EXPECT_EQ(P.Css("al2").TextAlign, TLantraTextAlign::Right);
}

TEST(HtmlDocument, QuirksModeTableCellsGetMediumFontAndIdsIgnoreCase)
{
    // With no doctype the page is in quirks mode: the body's 30px doesn't reach the cell, which
    // gets 16px, and ids match in any case.
    TPage Q("<body style='font-size:30px'><table><tr><td id=Cell>x</td></tr></table>");
    EXPECT_EQ(Q.Doc->Mode(), 1);
    EXPECT_FLOAT_EQ(Q.Css("cell").FontSizePx(), 16);
    EXPECT_EQ(Q.Doc->GetElementById("CELL"), Q.Doc->GetElementById("cell"));
    // The same page with a doctype: the cell inherits 30px, and "cell" no longer finds id=Cell.
    TPage S("<!doctype html><body style='font-size:30px'><table><tr><td id=Cell>x</td></tr></table>");
    EXPECT_FLOAT_EQ(S.Css("Cell").FontSizePx(), 30);
    EXPECT_EQ(S.Doc->GetElementById("cell"), nullptr);
}

TEST(HtmlDocument, StyleAndLinkSheetsWithMedia)
{
    TTestContainer Host;
    // Registered under the href before loading, so that the linked sheet's text is there when the
    // page asks for it.
    Host.Sheets["a.css"] = "#x { color: #0a0a0a }";
    auto Doc = TLantraHtmlDocument::LoadHtml(R"(<link rel=StyleSheet href=a.css><link rel=icon href=i.png>
        <style media="print">#y { color: #0b0b0b }</style><style type=t nonce=n media="screen">#y { margin-left: 3px }</style>
        <p id=x></p><p id=y></p>)",
                                             &Host);
    EXPECT_EQ(RgbText(Doc->GetElementById("x")->Css().Color), "10,10,10");
    // The print sheet doesn't apply, so the color stays black, while the screen sheet below it
    // still sets the margin.
    EXPECT_EQ(RgbText(Doc->GetElementById("y")->Css().Color), "0,0,0");
    EXPECT_FLOAT_EQ(Doc->GetElementById("y")->Css().MarginLeft.Value, 3);
    EXPECT_EQ(std::count(Host.Events.begin(), Host.Events.end(), "link"), 1);
    // The linked sheet and both style elements are listed, in document order; the print sheet is
    // kept at index 1 even though it doesn't apply now.
    ASSERT_EQ(Doc->CssTexts().size(), 3u);
    EXPECT_EQ(Doc->CssTexts()[1].Media, "print");
}

TEST(HtmlDocument, SheetsAreParsedOncePerText)
{
    const std::string Css = "p { color: #010203 } @font-face { font-family: F; src: url(f.ttf) }";
    const auto Sheet = ParsedSheet(Css, "", "", 0);
    EXPECT_EQ(ParsedSheet(Css, "", "", 0), Sheet);
    // Each variant changes one argument of the first call, and a single difference is enough to
    // get another sheet.
    for (const auto& Other :
         {ParsedSheet(Css, "base/", "", 0), ParsedSheet(Css, "", "print", 0), ParsedSheet(Css, "", "", 1)})
        EXPECT_NE(Other, Sheet);
    // Documents share the parsed rules; each has font-face entries of its own for the host to fill.
    const std::string Html = "<style>" + Css + "</style><p id=p>x</p>";
    TPage A(Html), B(Html);
    EXPECT_EQ(RgbText(A.Css("p").Color), "1,2,3");
    EXPECT_EQ(RgbText(B.Css("p").Color), "1,2,3");
    ASSERT_EQ(A.Doc->FontFaces().Entries.size(), 1u);
    ASSERT_EQ(B.Doc->FontFaces().Entries.size(), 1u);
    // Compares addresses: equal contents are expected, a shared object is not.
    EXPECT_NE(A.Doc->FontFaces().Entries[0].get(), B.Doc->FontFaces().Entries[0].get());
    EXPECT_EQ(Sheet->FontFaces.size(), 1u);
    // The sheets of one origin are one cascade: specificity first, then the later sheet.
    TPage C(
        "<style>#x { color: #010101 } p { color: #020202 }</style><style>p { color: #030303 } p { margin-left: 1px }"
        "</style><style>.y { color: #040404 }</style><p id=x>x</p><p id=z class=y>z</p><p id=w>w</p>");
    // The id selector wins although a p rule comes in a later sheet. Element w matches just the
    // two p rules, so there the later sheet gives 3,3,3.
    EXPECT_EQ(RgbText(C.Css("x").Color), "1,1,1");
    EXPECT_EQ(RgbText(C.Css("z").Color), "4,4,4");
    EXPECT_EQ(RgbText(C.Css("w").Color), "3,3,3");
    // The cache lets go of the oldest texts past its limit; a sheet still held stays whole.
    for (char Fill = 'a'; Fill < 'f'; ++Fill) ParsedSheet("/*" + std::string(1 << 20, Fill) + "*/", "", "", 0);
    // Five texts of just over 1 MiB each have pushed the first one out, so it is parsed anew.
    // Holding Sheet keeps the old object alive, so the new one can't reuse its address and pass
    // for it.
    EXPECT_NE(ParsedSheet(Css, "", "", 0), Sheet);
    EXPECT_EQ(Sheet->Sheet.StyleCount(), 1u);
}

TEST(HtmlDocument, SharedSheetsKeepEachDocumentsMedia)
{
    // The same sheet in a narrow and a wide document: a later change of state in the narrow one
    // must not take the wide one's answer to the query.
    const std::string Html = "<style>@media (min-width: 500px) { p { color: #ff0000 } } p:hover { margin-left: 1px }"
                             "</style><p id=p>x</p>";
    // Declared before the documents that receive their addresses, so the hosts are destroyed after
    // them. The widths 300 and 800 lie on either side of the 500px query.
    TTestContainer NarrowHost, WideHost;
    NarrowHost.Media.Width = 300;
    WideHost.Media.Width = 800;
    auto Narrow = TLantraHtmlDocument::LoadHtml(Html, &NarrowHost);
    auto Wide = TLantraHtmlDocument::LoadHtml(Html, &WideHost);
    TLantraElement* P = Narrow->GetElementById("p");
    EXPECT_EQ(RgbText(P->Css().Color), "0,0,0");
    EXPECT_EQ(RgbText(Wide->GetElementById("p")->Css().Color), "255,0,0");
    P->SetPseudoClass(lsid_hover, true);
    Narrow->RefreshDynamicStyles();
    // Shows that the refresh really recomputed this element; without that, the unchanged black
    // below would prove nothing.
    EXPECT_FLOAT_EQ(P->Css().MarginLeft.Value, 1);
    EXPECT_EQ(RgbText(P->Css().Color), "0,0,0");
}

TEST(HtmlDocument, RestyleAppliesEveryOriginWithTheNewMedia)
{
    // A restyle after the viewport grew: the user-agent origin's @media rules answer for the new
    // width, as the author origin's do.
    TTestContainer Host;
    Host.Media.Width = 300;
    // The third argument to LoadHtml is the user-agent sheet, here with a media rule of its own,
    // so both origins have one element that depends on the width.
    auto Doc = TLantraHtmlDocument::LoadHtml(
        "<style>@media (min-width: 500px) { #a { color: #00ff00 } }</style>"
        "<p id=u>x</p><p id=a>y</p>",
        &Host, "html, p { display: block } @media (min-width: 500px) { #u { color: #ff0000 } }");
    EXPECT_EQ(RgbText(Doc->GetElementById("u")->Css().Color), "0,0,0");
    Host.Media.Width = 800;
    // The host's width was changed directly, so the document has to be told through MediaChanged
    // before Restyle. At 800 both 500px queries match.
    EXPECT_TRUE(Doc->MediaChanged());
    Doc->Restyle();
    EXPECT_EQ(RgbText(Doc->GetElementById("u")->Css().Color), "255,0,0");
    EXPECT_EQ(RgbText(Doc->GetElementById("a")->Css().Color), "0,255,0");
}

TEST(HtmlDocument, ToPixelsAndLangMatches)
{
    TPage P("<html lang=EN-us><p id=p>");
    TLantraFontMetrics M;
    M.FontSize = 10;
    const struct {
        TLantraCssUnits U;
        float V, Px;
    } Cases[] = {
        {cssUnitsIn, 1, 96},       {cssUnitsPt, 3, 4},    {cssUnitsPc, 1, 16},
        {cssUnitsEm, 2, 20},       {cssUnitsVw, 50, 512}, {cssUnitsPercentage, 50, 100},
        {cssUnitsPx, 1e12f, 1e7f},
    };
    P.Doc->Media.Width = 1024;
    // Traced: 3pt is 3 * 96 / 72 = 4, 2em is 2 * 10 = 20, 50vw is half of 1024, 50% is half of the
    // 200 passed in, and 1e12px is capped at 1e7.
    for (const auto& C : Cases) EXPECT_FLOAT_EQ(P.Doc->ToPixels(TLantraCssLength::FromValue(C.U, C.V), M, 200), C.Px);
    // With no host and no page loaded, 1rem falls back to 16 and not to the 10 in M.
    TLantraDocument Bare(nullptr);
    EXPECT_FLOAT_EQ(Bare.ToPixels(TLantraCssLength::FromValue(cssUnitsRem, 1), M, 0), 16);
    // The tag "EN-us" matches "en" regardless of case because the prefix ends at a hyphen. "e"
    // stops in mid-subtag, and "eng" merely starts with the same letters.
    EXPECT_TRUE(P.Doc->LangMatches("en"));
    EXPECT_FALSE(P.Doc->LangMatches("e"));
    TPage Eng("<html lang=eng>");
    EXPECT_FALSE(Eng.Doc->LangMatches("en"));
}

TEST(HtmlDocument, ChangeProtocol)
{
    TPage P("<div id=d>x</div>");
    int Calls = 0;
    // Installed after the load, so Calls counts later changes alone.
    P.Doc->OnChange = [&](TLantraDocument*) { ++Calls; };
    P.Doc->InvalidateStyles();
    // The styles are already invalid, so the second call reports nothing and Calls stays at 1.
    P.Doc->InvalidateStyles();
    EXPECT_EQ(Calls, 1);
    P.Doc->SetElementText(P("d"), "new text");
    EXPECT_EQ(P("d")->TextContent(), "new text");
    EXPECT_EQ(Calls, 2);
    // Setting the text reported one change and also left the styles valid again, ending the
    // invalidation above.
    EXPECT_FALSE(P.Doc->StylesInvalid());
    // A null element is ignored without a report.
    P.Doc->SetElementText(nullptr, "x");
    EXPECT_EQ(Calls, 2);
}

TEST(HtmlDocument, BadInputIsRepairedNotFatal)
{
    // The tree the parser repairs each page into, laid out without harm.
    const struct {
        const char* Html;
        const char* Tree;
    } Pages[] = {
        {"", "html(head,body)"},
        {"text only", "html(head,body(text: \"text\",space: \" \",text: \"only\"))"},
        {"<table id=t width=-5 height=1e40 cellspacing=x border=99999999999 bgcolor=zz><tr><td id=d colspan=-1 "
         "width=abc>",
         "html(head,body(table(tbody(tr(td)))))"},
        {"<font size=+99999999999999>x</font><hr id=h size=-3 width=%>", "html(head,body(font(text: \"x\"),hr))"},
        {"<img id=i width=nan height=-1 hspace=1e9>", "html(head,body(img))"},
        {"<p id=p style='color:'>", "html(head,body(p))"},
        {"<ol id=o type=Q><li>", "html(head,body(ol(li)))"},
    };
    // Keeps the pages alive for the checks after the loop, which pick them by row number: 2 is the
    // table, 3 the font and hr, 4 the image, 5 the p, 6 the list. A row inserted earlier shifts
    // these indexes.
    std::vector<std::unique_ptr<TPage>> Loaded;
    for (const auto& Page : Pages) {
        Loaded.push_back(std::make_unique<TPage>(Page.Html));
        TPage& P = *Loaded.back();
        ASSERT_TRUE(P.Doc);
        EXPECT_EQ(Outline(P.Doc->Root()), Page.Tree) << Page.Html;
        // Nothing is compared here: layout just has to finish on the repaired tree.
        P.Doc->Render(640);
    }
    // Bad numbers fall back to the defaults; leading digits count ("1e40" is 1), as in HTML.
    auto Px = [](const TLantraCssLength& X) { return X.IsPredefined() ? -1.0f : X.Value; };
    const TPage& T = *Loaded[2];
    // Px gives -1 for a predefined length, so -1 here means that width=-5 set no width.
    EXPECT_EQ(Px(T.Css("t").Width), -1);
    EXPECT_EQ(Px(T.Css("t").Height), 1);
    EXPECT_EQ(Px(T.Css("t").BorderSpacingX), 2);
    EXPECT_EQ(Px(T.Css("t").Borders.Left.Width), 1);
    EXPECT_EQ(Px(T.Css("d").Width), -1);
    EXPECT_EQ(Px(Loaded[3]->Css("h").Width), -1);
    EXPECT_EQ(Px(Loaded[3]->Css("h").Height), -1);
    EXPECT_EQ(Px(Loaded[4]->Css("i").Width), -1);
    EXPECT_EQ(Px(Loaded[4]->Css("i").Height), -1);
    // hspace=1e9 reads as 1, by the same leading-digits rule as the table's height.
    EXPECT_EQ(Px(Loaded[4]->Css("i").MarginLeft), 1);
    EXPECT_EQ(RgbText(Loaded[5]->Css("p").Color), "0,0,0");
    EXPECT_EQ(Loaded[6]->Css("o").ListStyleType, TLantraListStyleType::Decimal) << "decimal";
    // Open elements stop at 512 (html, body and 510 divs): deeper start tags are dropped, their text
    // lands in the deepest element kept.
    std::string Deep;
    for (int I = 0; I < 2000; ++I) Deep += "<div>";
    TPage D(Deep + "end");
    // The root's last child is the body, where the chain of divs starts.
    const TLantraElement* E = D.Doc->Root()->Children().back();
    int Depth = 0;
    while (!E->Children().empty() && E->Children()[0]->TagName() == "div") {
        E = E->Children()[0];
        ++Depth;
    }
    EXPECT_EQ(Depth, 510);
    // Outlines the deepest div alone, which shows that the text landed there and keeps the
    // recursion short.
    EXPECT_EQ(Outline(E), "div(text: \"end\")");
    D.Doc->Render(640);
}

TEST(HtmlDocument, WorkGrowsLinearlyWithElements)
{
    // Returns the work of one load and its element count. SiblingWalkSteps is a running total, so
    // its value before the load is subtracted.
    auto Work = [](int N) {
        // The nth-child, last-child, only-child and + selectors depend on siblings, which would
        // make the work quadratic if every p walked its whole row.
        std::string Html = "<style>.a { color: red } div > p:nth-child(2n+1) { margin-left: 1px } p:last-child, "
                           "p:only-child { color: blue } p + p { padding-left: 2px }</style><div>";
        for (int I = 0; I < N; ++I) Html += "<p class=a>word</p>";
        TTestContainer Host;
        const uint64_t Walk0 = SiblingWalkSteps();
        auto Doc = TLantraHtmlDocument::LoadHtml(Html, &Host);
        return std::pair<uint64_t, size_t>(Doc->BuildWork() + SiblingWalkSteps() - Walk0, Doc->ElementCount());
    };
    const auto Small = Work(1000), Large = Work(100000);
    // Confirms that the large page really has about 100 times the elements; the 1000 is slack for
    // the fixed ones, such as html and body, which don't multiply.
    EXPECT_GT(Large.second, 100 * Small.second - 1000);
    // 100 times the paragraphs may cost less than 110 times the work, where quadratic growth would
    // near 10000.
    EXPECT_LT(double(Large.first) / double(Small.first), 110.0);
}
