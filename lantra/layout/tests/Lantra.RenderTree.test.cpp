// The document's render tree: the classes the element factory picks, the anonymous table boxes
// of the table fix-up, rebuilding, and the measure and render entries.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Lantra.CssProperties.h"
#include "Lantra.RenderItem.h"
#include "Testkit.Globals.h"
#include "Testkit.LantraContainer.h"
#include "Testkit.LantraTag.h"
#include "Testkit.Throw.h"

using namespace lantra;
using lantra::test::TTestContainer;

namespace {

const char* TableCss = "<style>body{margin:0} .t{display:table} .r{display:table-row} .c{display:table-cell}"
                       " .cap{display:table-caption} .g{display:table-row-group} .n{display:none}</style>";

std::string Name(const TLantraRenderItem& I)
{
    const TLantraElement* E = I.Element();
    if (E && E->IsSpace()) return "sp";
    std::string N;
    switch (I.Display()) {
    case dispTable:
        N = "table";
        break;
    case dispTableCaption:
        N = "caption";
        break;
    case dispTableCell:
        N = "cell";
        break;
    case dispTableRow:
        N = "row";
        break;
    case dispTableRowGroup:
        N = "group";
        break;
    case dispInlineText:
        N = "text";
        break;
    case dispBlock:
        N = "block";
        break;
    default:
        N = std::to_string(I.Display());
        break;
    }
    return (E && E->IsAnonymous ? "~" : "") + N;
}

// "name[child child]" down the tree.
std::string Dump(const TLantraRenderItem& I)
{
    std::string S = Name(I);
    if (I.Children().empty()) return S;
    S += "[";
    for (size_t K = 0; K < I.Children().size(); ++K) S += (K ? " " : "") + Dump(*I.Children()[K]);
    return S + "]";
}

struct TTreePage {
    TTestContainer Host;
    std::unique_ptr<TLantraHtmlDocument> Doc;
    explicit TTreePage(const std::string& Body)
        : Doc(TLantraHtmlDocument::LoadHtml(
              std::string("<!doctype html><html><head>") + TableCss + "</head><body>" + Body + "</body></html>", &Host))
    {}
    std::string Tree(const std::string& Id) const { return Dump(*Doc->GetElementById(Id)->FirstRender()); }
    size_t Anonymous() const
    {
        size_t N = 0;
        for (size_t I = 0; I < Doc->ElementCount(); ++I) N += Doc->ElementAt(I)->IsAnonymous;
        return N;
    }
};

} // namespace

TEST(RenderTree, AnonymousTableBoxes)
{
    const struct {
        const char* Body;
        const char* Want;
    } Cases[] = {
        // Rows straight in a table share one row group; a caption stays the table's, after it.
        {"<div id=x class=t><div class=r><div class=c>a</div></div><div class=cap>c</div>"
         "<div class=r><div class=c>b</div></div></div>",
         "table[~group[row[cell[text]] row[cell[text]]] caption[text]]"},
        // Text in a row gets a cell; cells in a table get a row and a row group.
        {"<div id=x class=t><div class=g><div class=r>hi<div class=c>x</div></div></div></div>",
         "table[group[row[~cell[text] cell[text]]]]"},
        {"<div id=x class=t><div class=c>x</div></div>", "table[~group[~row[cell[text]]]]"},
        // A cell in a block gets row, row group and table on successive passes.
        {"<div id=x><div class=c>x</div></div>", "block[~table[~group[~row[cell[text]]]]]"},
        // White space joins a run only after its first box; leading white space stays outside.
        {"<div id=x class=t> <div class=r><div class=c>a</div></div> <div class=r><div class=c>b</div></div> </div>",
         "table[sp ~group[row[cell[text]] sp row[cell[text]] sp]]"},
        // Rows that are not displayed make nothing.
        {"<div id=x class=t><div class='r n'><div class=c>a</div></div></div>", "table"},
    };
    for (const auto& C : Cases) {
        TTreePage P(C.Body);
        EXPECT_EQ(P.Tree("x"), C.Want) << C.Body;
    }
    // Every table-family item of the tree is registered with the document.
    TTreePage P(Cases[2].Body);
    EXPECT_EQ(P.Doc->TableItems().size(), 4u);
}

TEST(RenderTree, RebuildDropsThePreviousAnonymousBoxes)
{
    TTreePage P("<div class=t><div class=c>x</div></div><div>a<div></div>b</div>");
    const size_t Anonymous = P.Anonymous();
    EXPECT_EQ(Anonymous, 4u); // row group, row, two blocks around the inline text
    const size_t Elements = P.Doc->ElementCount();
    P.Doc->InvalidateStyles();
    P.Doc->Render(500);
    P.Doc->InvalidateStyles();
    P.Doc->Render(500);
    EXPECT_EQ(P.Anonymous(), Anonymous);
    EXPECT_EQ(P.Doc->ElementCount(), Elements);
    // A full restyle makes the tree again as well, anonymous cells included.
    TTreePage Cells("<div class=r>x</div>");
    const size_t CellElements = Cells.Doc->ElementCount();
    Cells.Doc->Restyle();
    Cells.Doc->Restyle();
    EXPECT_EQ(Cells.Doc->ElementCount(), CellElements);
    EXPECT_EQ(P.Doc->RootRender()->Element(), P.Doc->Root());
}

TEST(RenderTree, MeasureAndRender)
{
    TTreePage P("<div id=d style='width:50%;height:10px'></div><div style='width:300px;height:5px'></div>");
    // The width the content needs, whatever the maximum (0 stands for the viewport's).
    EXPECT_EQ(P.Doc->MeasureWidth(0), 300);
    EXPECT_EQ(P.Doc->MeasureWidth(200), 300);
    P.Doc->Render(0);
    EXPECT_EQ(P.Doc->GetElementById("d")->FirstRender()->Pos.Width, 0);
    P.Doc->Render(800);
    EXPECT_EQ(P.Doc->GetElementById("d")->FirstRender()->Pos.Width, 400);
    EXPECT_EQ(P.Doc->ContentHeight, 15);
    EXPECT_EQ(P.Doc->ContentWidth, 800);

    // Without a root there is nothing to measure, render or paint.
    TTestContainer Host;
    TLantraHtmlDocument Empty(&Host);
    EXPECT_EQ(Empty.MeasureWidth(100), 0);
    EXPECT_EQ(Empty.Render(100), 0);
    Empty.Paint(nullptr, TLantraPosition(), 0, 0);
    EXPECT_EQ(Empty.RootRender(), nullptr);
}

// The words of a paragraph are runs of one record; a run of another parent has its own, and a
// record written for one run (hidden) leaves the others as they were.
TEST(RenderTree, TextRunsShareTheirRecords)
{
    TTreePage P("<p id=p>one two three</p><p><b id=b>four</b> five</p>");
    const TLantraElement* Para = P.Doc->GetElementById("p");
    std::vector<const TLantraElement*> Runs;
    for (const TLantraElement* C : Para->Children())
        if (C->IsText()) Runs.push_back(C);
    ASSERT_GE(Runs.size(), 3u);
    for (const TLantraElement* R : Runs) EXPECT_EQ(R->CssRecord(), Runs.front()->CssRecord());
    TLantraElement* Bold = P.Doc->GetElementById("b");
    ASSERT_FALSE(Bold->Children().empty());
    EXPECT_NE(Bold->Children().front()->CssRecord(), Runs.front()->CssRecord());
    const_cast<TLantraElement*>(Runs.front())->CssWritable().Display = dispNone;
    EXPECT_EQ(Runs[1]->Css().Display, dispInlineText);
}

// Elements of equal computed style hold one record, wherever they stand; one that differs in a
// single value, or that a background image makes unshareable, holds its own.
TEST(RenderTree, EqualComputedStylesAreOneRecord)
{
    TTreePage P(
        "<style>.v{color:red;padding:2px}.i{background:url(x.png)}</style><div><span id=a class=v>1</span></div>"
        "<p><span id=b class=v>2</span><span id=c class=v style='padding-left:3px'>3</span></p>"
        "<div id=d class=i></div><div id=e class=i></div>");
    const auto Record = [&](const char* Id) { return P.Doc->GetElementById(Id)->CssRecord(); };
    EXPECT_EQ(Record("a"), Record("b"));
    EXPECT_NE(Record("a"), Record("c"));
    EXPECT_NE(Record("d"), Record("e"));
    // Written, a shared record is copied first.
    P.Doc->GetElementById("b")->CssWritable().Display = dispBlock;
    EXPECT_EQ(P.Doc->GetElementById("a")->Css().Display, dispInline);
    EXPECT_NE(Record("a"), Record("b"));
}

// A page with more elements than a document may hold is refused whole.
TEST(RenderTree, APageOverTheElementLimitIsRefused)
{
    testkit::TSetterGuard<size_t> Limit(SetMaxDocumentElements, 50);
    std::string Body;
    for (int I = 0; I < 60; ++I) Body += "<div></div>";
    TTestContainer Host;
    EXPECT_THROW_MSG(TLantraHtmlDocument::LoadHtml(Body, &Host), ELantraDocumentTooLarge,
                     "Document too large: more than 50 elements");
    EXPECT_NE(TLantraHtmlDocument::LoadHtml("<div></div>", &Host), nullptr);
}
