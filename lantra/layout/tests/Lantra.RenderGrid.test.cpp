// Grid containers laid out from real documents; every number is derived by hand. Boxes are border
// boxes "x,y,w,h" in document coordinates.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Lantra.FlexGridPage.h"
#include "Lantra.RenderGrid.h"

using namespace lantra;
using lantra::test::TFlexGridPage;

namespace {

std::string Grid(const std::string& Style, const std::vector<std::string>& Items)
{
    return lantra::test::ContainerHtml("g", "display:grid;" + Style, Items);
}

// Content of a given min-content width.
std::string Wide(int W)
{
    return "<div style=\"width:" + std::to_string(W) + "px;height:10px\"></div>";
}
// Content whose min-content width is W and max-content width 2 W: two floats side by side.
std::string Two(int W)
{
    const std::string F = "<div style=\"float:left;width:" + std::to_string(W) + "px;height:10px\"></div>";
    return F + F;
}

void RunGridCases(const std::vector<lantra::test::TBoxCase>& Cases, float Width = 400)
{
    lantra::test::RunBoxCases("g", "grid", Cases, Width);
}

const std::string Height10 = "height:10px";

} // namespace

TEST(LantraRenderGrid, ColumnTracks)
{
    RunGridCases({
        {"fixed and fr",
         "grid-template-columns:100px 1fr 2fr",
         {Height10, Height10, Height10},
         "0,0,100,10 100,0,100,10 200,0,200,10"},
        // A flex sum below one leaves space free.
        {"fr below one", "grid-template-columns:0.25fr 0.25fr", {Height10, Height10}, "0,0,100,10 100,0,100,10"},
        {"repeat",
         "grid-template-columns:repeat(3, 1fr)",
         {Height10, Height10, Height10},
         "0,0,133.33,10 133.33,0,133.33,10 266.67,0,133.33,10"},
        {"percent and gap",
         "grid-template-columns:25% 1fr;column-gap:20px",
         {Height10, Height10},
         "0,0,100,10 120,0,280,10"},
        // A 1fr column never shrinks below its content.
        {"fr keeps min-content",
         "width:200px;grid-template-columns:1fr 1fr",
         {"|" + Wide(150), "|" + Wide(50)},
         "0,0,150,10 150,0,50,10"},
        {"minmax grows to its max",
         "width:500px;grid-template-columns:minmax(100px, 200px) minmax(100px, 200px)",
         {Height10, Height10},
         "0,0,200,10 200,0,200,10"},
        {"minmax centred",
         "width:500px;grid-template-columns:repeat(2, minmax(100px, 200px));justify-content:center",
         {Height10, Height10},
         "50,0,200,10 250,0,200,10"},
        // Auto columns share the free space, or keep their content size when the tracks are moved.
        {"auto stretch",
         "grid-template-columns:auto auto",
         {"|" + Wide(50), "|" + Wide(100)},
         "0,0,175,10 175,0,225,10"},
        {"auto centred",
         "grid-template-columns:auto auto;justify-content:center",
         {"|" + Wide(50), "|" + Wide(100)},
         "125,0,50,10 175,0,100,10"},
        {"space-between",
         "grid-template-columns:50px 50px 50px;justify-content:space-between",
         {Height10, Height10, Height10},
         "0,0,50,10 175,0,50,10 350,0,50,10"},
        {"min-content keyword",
         "grid-template-columns:min-content 1fr",
         {"|" + Wide(70), Height10},
         "0,0,70,10 70,0,330,10"},
        // A min-content track takes the item's narrowest size, a max-content one its widest; the
        // min-content item then wraps its floats onto two lines.
        {"min-content and max-content",
         "grid-template-columns:min-content max-content 1fr",
         {"|" + Two(60), "|" + Two(60), Height10},
         "0,0,60,20 60,0,120,20 180,0,220,10"},
        // Only auto tracks take the free space.
        {"content keywords keep their size",
         "grid-template-columns:min-content max-content auto",
         {"|" + Two(60), "|" + Two(60), "|" + Wide(10)},
         "0,0,60,20 60,0,120,20 180,0,220,20"},
        // An item over an auto and a fixed column adds its excess to the auto one.
        {"spanning item",
         "grid-template-columns:auto 100px;justify-content:start",
         {"grid-column:span 2|" + Wide(250)},
         "0,0,250,10"},
    });
}

TEST(LantraRenderGrid, RowTracksAndHeights)
{
    RunGridCases({
        {"row gap",
         "row-gap:10px",
         {"height:20px", "height:20px", "height:20px"},
         "0,0,400,20 0,30,400,20 0,60,400,20"},
        {"explicit rows", "grid-template-rows:30px 1fr;height:100px", {"", ""}, "0,0,400,30 0,30,400,70"},
        {"row of the tallest",
         "grid-template-columns:1fr 1fr",
         {"height:15px", "height:40px"},
         "0,0,200,15 200,0,200,40"},
        {"stretched to the row", "grid-template-columns:1fr 1fr", {"", "height:40px"}, "0,0,200,40 200,0,200,40"},
        {"rows from min-height", "grid-template-rows:1fr 1fr;min-height:60px", {"", ""}, "0,0,400,30 0,30,400,30"},
    });
    TFlexGridPage P(Grid("row-gap:10px", {"height:20px", "height:20px", "height:20px"}));
    EXPECT_EQ(P.Box("g"), "0,0,400,80");
    TFlexGridPage Empty("<div id=g style=\"display:grid;grid-template-columns:100px\"></div>");
    EXPECT_EQ(Empty.Box("g"), "0,0,400,0");
}

TEST(LantraRenderGrid, ItemAlignmentInItsArea)
{
    const std::string Cell = "grid-template-columns:100px;grid-template-rows:100px;";
    RunGridCases({
        {"stretch both", Cell, {""}, "0,0,100,100"},
        {"self end and center", Cell, {"width:40px;height:20px;justify-self:end;align-self:center"}, "60,40,40,20"},
        {"items start", Cell + "justify-items:start;align-items:start", {"width:40px;height:20px"}, "0,0,40,20"},
        {"shrinks to content when not stretched",
         Cell + "justify-items:center",
         {"height:10px|" + Wide(30)},
         "35,0,30,10"},
        // Auto margins centre a box that fits and start one that does not.
        {"auto margins", Cell, {"width:40px;height:20px;margin:auto"}, "30,40,40,20"},
        {"auto margins too wide", Cell, {"width:140px;height:20px;margin:0 auto"}, "0,0,140,20"},
        {"auto margin left", Cell, {"width:40px;height:20px;margin-left:auto"}, "60,0,40,20"},
    });
}

TEST(LantraRenderGrid, PlacementFromStyles)
{
    const std::string Three = "grid-template-columns:100px 100px 100px;";
    RunGridCases({
        {"swapped lines", Three, {"grid-column:3 / 1;" + Height10}, "0,0,200,10"},
        {"line from the end", Three, {"grid-column-end:-1;" + Height10}, "200,0,100,10"},
        // Starting at the last line makes a fourth, implicit auto column that takes the free space.
        {"implicit column", Three, {"grid-column-start:-1;" + Height10}, "300,0,100,10"},
        {"span from the next free cell", Three, {Height10, "grid-column:span 3;" + Height10}, "0,0,100,10 0,10,300,10"},
        {"fixed row first", Three, {Height10, "grid-row:1;" + Height10}, "100,0,100,10 0,0,100,10"},
        {"row span", Three + "grid-template-rows:10px 10px", {"grid-row:span 2", Height10}, "0,0,100,20 100,0,100,10"},
    });
}

TEST(LantraRenderGrid, PrepareWrapsTextRuns)
{
    TFlexGridPage P("<div id=g style=\"display:grid\">one<div></div>two three</div>"
                    "<div id=h style=\"display:grid\">\n  <div></div>\n</div>");
    const auto& Kids = P.Item("g")->Children();
    ASSERT_EQ(Kids.size(), 3u);
    EXPECT_TRUE(Kids[0]->Element()->IsAnonymous);
    EXPECT_FALSE(Kids[1]->Element()->IsAnonymous);
    EXPECT_TRUE(Kids[2]->Element()->IsAnonymous);
    EXPECT_EQ(P.Item("h")->Children().size(), 1u);
}

TEST(LantraRenderGrid, CapsOnTracksAndPlacement)
{
    // A template of 5000 tracks is cut at 1000; a line past the cap lands in the last of them.
    TFlexGridPage P(
        Grid("grid-template-columns:repeat(1000, 1px 1px 1px 1px 1px)", {"grid-column-start:5000;" + Height10}), 2000);
    auto* G = dynamic_cast<TLantraRenderGrid*>(P.Item("g"));
    ASSERT_NE(G, nullptr);
    EXPECT_EQ(G->ColumnTracks.size(), 1000u);
    EXPECT_EQ(P.Box("a"), "999,0,1,10");

    // Items spanning a thousand tracks each way: placement runs out of probes and stops.
    std::string Html = "<div id=g style=\"display:grid\">";
    for (int i = 0; i < 2000; ++i) Html += "<div style=\"grid-column:span 5000;grid-row:span 5000\"></div>";
    TFlexGridPage H(Html + "</div>");
    auto* HG = dynamic_cast<TLantraRenderGrid*>(H.Item("g"));
    ASSERT_NE(HG, nullptr);
    EXPECT_EQ(HG->ColumnTracks.size(), 1000u);
    EXPECT_LE(HG->RowTracks.size(), 10000u);
    EXPECT_LE(int64_t(HG->Occupancy.UsedRows) * HG->Occupancy.UsedCols, GridProbeBudget);

    // Huge lengths are clamped.
    RunGridCases({{"huge track",
                   "grid-template-columns:1e12px 10px",
                   {Height10, Height10},
                   "0,0,10000000,10 10000000,0,10,10"}});
}

TEST(LantraRenderGrid, ShrinkToFitAndBaseline)
{
    // A float or an inline grid is as wide as its columns want: fr tracks at the widest content
    // per fr, auto ones at theirs, neither stretched into the room.
    const std::string Items = "<div id=a>" + Wide(50) + "</div><div id=b>" + Wide(30) + "</div></div>";
    TFlexGridPage Float("<div id=g style=\"display:grid;float:left;grid-template-columns:1fr 1fr\">" + Items);
    EXPECT_EQ(Float.Boxes({"g", "a", "b"}), "0,0,100,10 0,0,50,10 50,0,50,10");
    TFlexGridPage Inline("<div id=g style=\"display:inline-grid;grid-template-columns:auto auto\">" + Items);
    EXPECT_EQ(Inline.Boxes({"g", "a", "b"}), "0,0,80,10 0,0,50,10 50,0,30,10");

    // A box beside an inline grid sits on the baseline of its first item (empty inline blocks
    // sit on their bottom edges).
    const std::string Dot = "display:inline-block;width:5px;height:5px";
    TFlexGridPage Line(
        "<div><div id=g style=\"display:inline-grid\"><div style=\"padding-top:10px\"><div id=in style=\"" + Dot +
        "\"></div></div><div>second<br>item</div></div><div id=out style=\"" + Dot + "\"></div></div>");
    EXPECT_EQ(Line.Box("in"), "0,10,5,5");
    EXPECT_EQ(Line.Item("out")->AbsoluteRect().Y, 10);
}
