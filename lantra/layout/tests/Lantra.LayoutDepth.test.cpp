// Layout work against nesting depth, counted in layout calls per box: a box laid out again with
// constraints it had before in the pass gives back what it gave then, so no shape of nested boxes
// grows exponentially with the depth.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Lantra.FlexGridPage.h"
#include "Testkit.LantraLayout.h"

using namespace lantra;
using namespace lantra::test;

namespace {

// Positioned: the nest inside an absolutely positioned box, laid out again after the flow.
double CallsPerBox(const TNestedShape& S, int Depth, bool Positioned = false)
{
    const std::string Body = NestedBody(S, Depth);
    TFlexGridPage P(Positioned ? "<div style='position:absolute'>" + Body + "</div>" : Body, 1024);
    const uint64_t Before = LayoutCallCount();
    P.Doc->Render(1024);
    return static_cast<double>(LayoutCallCount() - Before) / NestedBoxes(S, Depth);
}

} // namespace

// A measurement or a shrink-to-fit layout made at one width serves the others its content fits
// in, so no box is laid out once for each width its ancestors try.
TEST(LayoutDepth, EveryShapeCostsTheSamePerBoxAtAnyDepth)
{
    for (const TNestedShape& S : NestedShapes)
        for (const bool Positioned : {false, true}) {
            SCOPED_TRACE(std::string(S.Name) + (Positioned ? " in a positioned box" : ""));
            const double Shallow = CallsPerBox(S, 4, Positioned);
            EXPECT_LE(CallsPerBox(S, 16, Positioned), 2 * Shallow);
            EXPECT_LE(CallsPerBox(S, 64, Positioned), 2 * Shallow);
        }
}

// Kept layouts give the boxes a fresh layout gives, stale content laid out again included: nested
// shapes, and a page mixing them with cells whose content is centred and items aligned on
// baselines.
TEST(LayoutDepth, KeptLayoutsGiveWhatAFreshLayoutGives)
{
    std::vector<std::string> Pages;
    for (const TNestedShape& S : NestedShapes) Pages.push_back(NestedBody(S, 6));
    Pages.push_back(
        "<div style='display:flex;align-items:baseline'><table style='display:inline-table'><tr><td "
        "style='height:60px'>a<td><div style='float:left'>b c <span style='display:inline-block'>d "
        "<table><tr><td style='vertical-align:bottom;height:40px'>e</table></span></div></table><div "
        "style='display:grid;grid-template-columns:auto 1fr'><div style='display:inline-block;padding:3%'>f "
        "g</div><div style='display:flex;flex-direction:column;align-items:center'><span>h</span><table><tr>"
        "<td style='vertical-align:middle;height:30px'><div style='display:inline-flex'>i</div></table></div></div>"
        "<td></div>");
    // Percentage heights read the height a box is given, which differs between its layouts.
    Pages.push_back("<div style='display:flex;flex-direction:column;height:300px'><div style='display:flex;height:50%'>"
                    "<div style='height:50%;max-height:80%'>a <div style='display:inline-block;height:40%'>b</div>"
                    "</div><div style='display:flex;flex-direction:column;min-height:30%'><div "
                    "style='display:grid;height:60%'>c</div></div></div><div style='flex:1'><div "
                    "style='display:flex'><div style='height:100%'>d</div></div></div></div>"
                    "<div style='display:flex;height:200px'><div><div style='display:flow-root;height:50%'>e</div>"
                    "</div></div>");
    // A measurement made at one width serves another only when nothing read the width: nested rows
    // and grids, measured wide and then laid out narrower, with what reads it deep inside (text
    // that wraps only at the narrower width, percentages, alignments, right floats, room shared
    // out).
    const std::string Deep[] = {
        "<div>bb cc dd ee ff gg hh</div>",
        "<div style='width:40%'>bb</div><div style='padding-left:10%'>cc</div>",
        "<div style='text-align:center'>bb<br>c</div><div><div style='float:right'>dd</div>e</div>",
        "<div style='display:grid;grid-template-columns:auto 1fr'><div>bb</div><div>cc dd</div></div>",
        "<div style='display:flex;justify-content:flex-end'><div style='flex-grow:1'>bb</div><div>cc</div></div>",
        "<div style='display:flex;flex-wrap:wrap'><div>bbbb</div><div>cccc</div><div>dddd</div></div>",
        "<div style='margin:0 auto;width:20px'>bb</div><div style='display:flex;flex-direction:column'>cc dd</div>",
        "<div style='flex-shrink:0'><div style='float:right'>dd</div>e</div>",
        "<div style='display:flex;flex-shrink:0'><div style='flex-grow:1'>bb</div><div>cc</div></div>",
        "<div style='display:flex;flex-shrink:0;justify-content:center'><div>bb</div><div>cc</div></div>",
        "<div style='display:grid;flex-shrink:0;grid-template-columns:1fr auto'><div>bb</div><div>cc</div></div>",
        "<div style='flex-shrink:0;text-align:right'>bb<br>c</div>",
        "<div style='display:flex;flex-shrink:0'><div style='flex:1 1 0'>bb cc dd</div></div>",
        "<div style='display:grid;flex-shrink:0;grid-template-columns:1fr'><div>bb cc dd</div></div>",
    };
    // Each level: a box that measures or shrinks its content, holding a word and the next level;
    // the first is an item that shrinks beside a wide one.
    const char* Levels[] = {"display:flex'><div>a</div>", "display:flex;flex-shrink:0'><div>a</div>",
                            "display:grid;grid-template-columns:auto auto'><div>a</div>", "float:left'>a ",
                            "display:inline-block'>a "};
    for (const std::string& Inner : Deep)
        for (const char* Level : Levels) {
            std::string Page = "<div style='width:300px;display:flex'><div>aaaa aaaa aaaa aaaa aaaa aaaa</div><div>";
            for (int I = 0; I < 3; ++I) Page += "<div style='" + std::string(Level);
            Pages.push_back(Page + Inner + "</div></div></div></div></div>");
        }
    // Positioned boxes are laid out after the flow, shrinking to fit.
    std::string Positioned = "<div style='position:relative'><div style='position:absolute;left:5px;top:3px'>";
    for (int I = 0; I < 4; ++I)
        Positioned += "<div style='display:inline-block'>a <div style='float:left'>b</div><table><tr><td "
                      "style='height:30px'>c<div style='position:absolute;right:0'>d e</div>";
    Pages.push_back(Positioned);
    for (const std::string& Page : Pages) {
        SCOPED_TRACE(Page);
        std::string Kept, Fresh;
        {
            TFlexGridPage P(Page, 700);
            P.Doc->Render(700);
            DumpRenderTree(*P.Doc->RootRender(), Kept);
        }
        {
            const bool Was = SetLayoutReuse(false);
            TFlexGridPage P(Page, 700);
            P.Doc->Render(700);
            DumpRenderTree(*P.Doc->RootRender(), Fresh);
            SetLayoutReuse(Was);
        }
        EXPECT_EQ(Kept, Fresh);
    }
}

// The parser keeps 512 elements open: the deepest document of nested tables it gives.
TEST(LayoutDepth, TablesAsDeepAsTheParserAllows)
{
    std::string Html;
    for (int I = 0; I < 100000; ++I) Html += "<table><tr><td>";
    TFlexGridPage P(Html + "x", 1024);
    const uint64_t Before = LayoutCallCount();
    P.Doc->Render(1024);
    const uint64_t Calls = LayoutCallCount() - Before;
    // About three layouts for each of the 512 boxes; it did not finish before.
    EXPECT_LE(Calls, 2500u);
    EXPECT_GT(Calls, 512u);
}

// Rows of flex boxes over content that reads the width it is given (text that wraps) gave every
// box a layout for each width its ancestors tried; past the parser's 512 open elements the words
// of every dropped level gather in the deepest box, which made 600 levels take seconds. A box keeps
// a bounded number of layouts, so the calls grow with the boxes, not with their square.
TEST(LayoutDepth, NestedFlexOverWrappingTextStaysLinear)
{
    auto CallsPerLevel = [](int Depth, int Words) {
        std::string Html;
        for (int I = 0; I < Depth; ++I) Html += "<div style='display:flex'>a ";
        Html += "<div>";
        for (int I = 0; I < Words; ++I) Html += "bb ";
        Html += "</div>";
        for (int I = 0; I < Depth; ++I) Html += "</div>";
        TFlexGridPage P(Html, 1024);
        const uint64_t Before = LayoutCallCount();
        P.Doc->Render(1024);
        return static_cast<double>(LayoutCallCount() - Before) / std::min(Depth, 512);
    };
    const double Shallow = CallsPerLevel(16, 100);
    EXPECT_LE(CallsPerLevel(256, 100), 2 * Shallow);
    EXPECT_LE(CallsPerLevel(600, 0), 2 * Shallow);
}
