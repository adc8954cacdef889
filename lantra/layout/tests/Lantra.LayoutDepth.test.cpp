// Layout work against nesting depth, counted in layout calls per box: a box laid out again with
// constraints it had before in the pass gives back what it gave then, so no shape of nested boxes
// grows exponentially with the depth.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "Lantra.FlexGridPage.h"
#include "Testkit.LantraLayout.h"

using namespace lantra;
using namespace lantra::test;

namespace {

const TNestedShape& Shape(const std::string& Name)
{
    for (const TNestedShape& S : NestedShapes)
        if (S.Name == Name) return S;
    throw std::invalid_argument(Name);
}

double CallsPerBox(const TNestedShape& S, int Depth)
{
    TFlexGridPage P(NestedBody(S, Depth), 1024);
    const uint64_t Before = LayoutCallCount();
    P.Doc->Render(1024);
    return static_cast<double>(LayoutCallCount() - Before) / NestedBoxes(S, Depth);
}

} // namespace

TEST(LayoutDepth, TablesCostTheSamePerBoxAtAnyDepth)
{
    for (const char* Name : {"tables", "css-tables"}) {
        SCOPED_TRACE(Name);
        const TNestedShape& S = Shape(Name);
        const double Shallow = CallsPerBox(S, 4);
        EXPECT_LE(CallsPerBox(S, 16), 2 * Shallow);
        EXPECT_LE(CallsPerBox(S, 64), 2 * Shallow);
    }
}

// Boxes that shrink to fit, and flex and grid items, are still laid out once for each width an
// ancestor tries, so the cost per box grows with the depth; it grew by two to four times a level.
TEST(LayoutDepth, ShrinkingBoxesCostAtMostAFewLayoutsPerBoxAndLevel)
{
    for (const char* Name : {"flex-rows", "flex-columns", "floats", "grids", "inline-blocks"}) {
        SCOPED_TRACE(Name);
        EXPECT_LE(CallsPerBox(Shape(Name), 64), 4 * 64);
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
