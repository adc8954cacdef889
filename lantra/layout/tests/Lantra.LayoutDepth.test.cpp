// Layout work against nesting depth: each shape of nested boxes costs about the same number of
// layout calls per box however deep it goes, since a box laid out again with constraints it had
// before in the pass gives back what it gave then.
#include <gtest/gtest.h>

#include <string>

#include "Lantra.FlexGridPage.h"

using namespace lantra;
using namespace lantra::test;

namespace {

struct TShape {
    const char* Name;
    const char* Open;
    const char* Close;
    int BoxesPerLevel;
};

std::string Nest(const TShape& S, int Depth)
{
    std::string Html;
    for (int I = 0; I < Depth; ++I) Html += S.Open;
    Html += "<div id=x style=\"width:10px;height:10px\"></div>";
    for (int I = 0; I < Depth; ++I) Html += S.Close;
    return Html;
}

double CallsPerBox(const TShape& S, int Depth)
{
    TFlexGridPage P(Nest(S, Depth), 1024);
    const uint64_t Before = LayoutCallCount();
    P.Doc->Render(1024);
    return static_cast<double>(LayoutCallCount() - Before) / (S.BoxesPerLevel * Depth + 1);
}

} // namespace

TEST(LayoutDepth, TablesCostTheSamePerBoxAtAnyDepth)
{
    const TShape Shapes[] = {
        {"tables", "<table><tr><td>", "</td></tr></table>", 4},
        {"css tables", "<div style=\"display:table\"><div style=\"display:table-cell\">", "</div></div>", 2},
    };
    for (const TShape& S : Shapes) {
        SCOPED_TRACE(S.Name);
        const double Shallow = CallsPerBox(S, 4);
        EXPECT_LE(CallsPerBox(S, 16), 2 * Shallow);
        EXPECT_LE(CallsPerBox(S, 64), 2 * Shallow);
    }
}

// Boxes that shrink to fit, and flex and grid items, are still laid out once for each width an
// ancestor tries, so the cost per box grows with the depth; it grew by two to four times a level.
TEST(LayoutDepth, ShrinkingBoxesCostAtMostAFewLayoutsPerBoxAndLevel)
{
    const TShape Shapes[] = {
        {"flex rows", "<div style=\"display:flex\"><div>a</div>", "</div>", 2},
        {"flex columns", "<div style=\"display:flex;flex-direction:column\"><div>a</div>", "</div>", 2},
        {"floats", "<div style=\"float:left\">a ", "</div>", 1},
        {"grids", "<div style=\"display:grid;grid-template-columns:auto auto\"><div>a</div>", "</div>", 2},
        {"inline-blocks", "<div style=\"display:inline-block\">a ", "</div>", 1},
    };
    for (const TShape& S : Shapes) {
        SCOPED_TRACE(S.Name);
        EXPECT_LE(CallsPerBox(S, 64), 4 * 64);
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
