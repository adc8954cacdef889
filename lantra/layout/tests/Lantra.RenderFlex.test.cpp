// Flex containers laid out from real documents; every number is derived by hand. Boxes are border
// boxes "x,y,w,h" in document coordinates.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Lantra.FlexGridPage.h"
#include "Lantra.RenderFlex.h"

using namespace lantra;
using lantra::test::TFlexGridPage;

namespace {

std::string Flex(const std::string& Style, const std::vector<std::string>& Items)
{
    return lantra::test::ContainerHtml("f", "display:flex;" + Style, Items);
}

void RunCases(const std::vector<lantra::test::TBoxCase>& Cases, float Width = 400)
{
    lantra::test::RunBoxCases("f", "flex", Cases, Width);
}

const std::string H10 = "height:10px;";

} // namespace

TEST(LantraRenderFlex, FlexibleLengths)
{
    RunCases({
        // Factors summing to 0.7 use only 70 of the 100 free pixels.
        {"grow below one",
         "width:300px",
         {"width:100px;flex-grow:0.5;" + H10, "width:100px;flex-grow:0.2;" + H10},
         "0,0,150,10 150,0,120,10"},
        {"grow", "", {"flex-grow:1;" + H10, "flex-grow:3;" + H10}, "0,0,100,10 100,0,300,10"},
        {"shrink evenly",
         "",
         {"flex-basis:200px;" + H10, "flex-basis:200px;" + H10, "flex-basis:200px;" + H10},
         "0,0,133.33,10 133.33,0,133.33,10 266.67,0,133.33,10"},
        {"shrink 0 keeps its size",
         "",
         {"flex-basis:200px;flex-shrink:0;" + H10, "flex-basis:200px;" + H10, "flex-basis:200px;" + H10},
         "0,0,200,10 200,0,100,10 300,0,100,10"},
        // Shrinking is weighted by the base size.
        {"shrink weighted", "", {"flex-basis:300px;" + H10, "flex-basis:100px;" + H10}, "0,0,300,10 300,0,100,10"},
        {"shrink weighted over",
         "width:300px",
         {"flex-basis:300px;" + H10, "flex-basis:100px;" + H10},
         "0,0,225,10 225,0,75,10"},
        // A min-width violation freezes that item; the others share the rest.
        {"min violation",
         "",
         {"flex-grow:1;flex-basis:0;min-width:250px;" + H10, "flex-grow:1;flex-basis:0;" + H10},
         "0,0,250,10 250,0,150,10"},
        {"max violation", "", {"flex-grow:1;max-width:100px;" + H10, "flex-grow:1;" + H10}, "0,0,100,10 100,0,300,10"},
        // The automatic minimum is the smaller of the content and the width set: empty boxes with
        // a definite width shrink all the way; a word (8px a character) keeps its width.
        {"min content of a definite width",
         "width:100px",
         {"width:80px;" + H10, "width:80px;" + H10},
         "0,0,50,10 50,0,50,10"},
        {"min content of a word",
         "width:100px",
         {"width:80px;" + H10, "width:80px;" + H10 + "|wordword"},
         "0,0,36,10 36,0,64,10"},
        {"percentage basis", "", {"flex-basis:25%;" + H10, "flex-basis:50%;" + H10}, "0,0,100,10 100,0,200,10"},
        {"border-box basis",
         "",
         {"flex-basis:100px;box-sizing:border-box;padding:0 10px;" + H10, "flex-grow:1;" + H10},
         "0,0,100,10 100,0,300,10"},
        // A border box below its paddings counts them in the free space.
        {"border-box basis below its paddings",
         "",
         {"flex:1 1 0;box-sizing:border-box;padding:0 20px;" + H10, "flex:1 1 0;" + H10},
         "0,0,220,10 220,0,180,10"},
        // Percentage paddings resolve against the container, also after the items were measured.
        {"percentage padding",
         "",
         {"flex-basis:100px;padding:0 10%;" + H10, "flex-grow:1;" + H10},
         "0,0,180,10 180,0,220,10"},
        {"content-box basis",
         "",
         {"flex-basis:100px;padding:0 10px;" + H10, "flex-grow:1;" + H10},
         "0,0,120,10 120,0,280,10"},
    });
}

TEST(LantraRenderFlex, JustifyContentAndAutoMargins)
{
    const std::vector<std::string> Three(3, "width:50px;" + H10);
    RunCases({
        {"flex-start", "", Three, "0,0,50,10 50,0,50,10 100,0,50,10"},
        {"flex-end", "justify-content:flex-end", Three, "250,0,50,10 300,0,50,10 350,0,50,10"},
        {"end", "justify-content:end", Three, "250,0,50,10 300,0,50,10 350,0,50,10"},
        {"center", "justify-content:center", Three, "125,0,50,10 175,0,50,10 225,0,50,10"},
        {"space-between", "justify-content:space-between", Three, "0,0,50,10 175,0,50,10 350,0,50,10"},
        {"space-between with gaps", "justify-content:space-between;column-gap:10px", Three,
         "0,0,50,10 175,0,50,10 350,0,50,10"},
        // Shares that do not divide evenly place every item exactly, no pixel pushed along.
        {"space-around", "justify-content:space-around", Three, "41.67,0,50,10 175,0,50,10 308.33,0,50,10"},
        {"space-evenly", "justify-content:space-evenly", Three, "62.5,0,50,10 175,0,50,10 287.5,0,50,10"},
        {"space-between one item", "justify-content:space-between", {"width:50px;" + H10}, "0,0,50,10"},
        {"space-around one item", "justify-content:space-around", {"width:50px;" + H10}, "175,0,50,10"},
        {"space-between overflowing",
         "justify-content:space-between",
         {"width:200px;flex-shrink:0;" + H10, "width:200px;flex-shrink:0;" + H10, "width:200px;flex-shrink:0;" + H10},
         "0,0,200,10 200,0,200,10 400,0,200,10"},
        {"center overflowing",
         "justify-content:center",
         {"width:300px;flex-shrink:0;" + H10, "width:300px;flex-shrink:0;" + H10},
         "-100,0,300,10 200,0,300,10"},
        {"gap", "column-gap:10px", Three, "0,0,50,10 60,0,50,10 120,0,50,10"},
        // row-reverse packs at the right end, the first child rightmost.
        {"row-reverse", "flex-direction:row-reverse", Three, "350,0,50,10 300,0,50,10 250,0,50,10"},
        {"row-reverse flex-end", "flex-direction:row-reverse;justify-content:flex-end", Three,
         "100,0,50,10 50,0,50,10 0,0,50,10"},
        // An auto margin takes all free space before justify-content sees it.
        {"auto margin",
         "justify-content:center",
         {"width:100px;" + H10, "width:100px;margin-left:auto;" + H10},
         "0,0,100,10 300,0,100,10"},
        {"auto margins both sides", "", {"width:100px;margin:0 auto;" + H10}, "150,0,100,10"},
        {"order",
         "",
         {"width:50px;" + H10, "width:50px;" + H10, "width:50px;order:-1;" + H10},
         "50,0,50,10 100,0,50,10 0,0,50,10"},
    });
}

TEST(LantraRenderFlex, CrossAxisAlignment)
{
    RunCases({
        {"single line stretches to the container",
         "height:100px",
         {"width:50px", "width:50px;height:30px"},
         "0,0,50,100 50,0,50,30"},
        {"stretch to the tallest", "", {"width:50px", "width:50px;height:30px"}, "0,0,50,30 50,0,50,30"},
        {"center", "height:100px;align-items:center", {"width:50px;height:20px"}, "0,40,50,20"},
        {"flex-end", "height:100px;align-items:flex-end", {"width:50px;height:20px"}, "0,80,50,20"},
        // Taller than the line: overflows both sides.
        {"center overflowing", "height:50px", {"width:10px;height:80px;align-self:center"}, "0,-15,10,80"},
        {"cross auto margins", "height:100px", {"width:10px;height:20px;margin:auto 0"}, "0,40,10,20"},
        {"cross auto margin top", "height:100px", {"width:10px;height:20px;margin-top:auto"}, "0,80,10,20"},
        // The line's cross size is the largest ascent plus the largest descent.
        {"baseline",
         "align-items:baseline",
         {"width:50px;height:20px", "width:50px;height:40px;margin-top:10px",
          "width:50px;height:10px;align-self:flex-start"},
         "0,30,50,20 50,10,50,40 100,0,50,10"},
    });
    TFlexGridPage P(Flex("align-items:baseline;padding-top:5px", {"width:50px;height:20px", "width:50px;height:40px"}));
    EXPECT_EQ(P.Box("f"), "0,0,400,45");
    EXPECT_FLOAT_EQ(P.Item("f")->FirstBaseline(), 45);
}

TEST(LantraRenderFlex, LinesAndAlignContent)
{
    const std::string Wrap = "flex-wrap:wrap;height:200px;";
    const std::vector<std::string> Four(4, "width:150px;height:50px");
    auto Lines = [](const char* A, const char* C) {
        return std::string("0,") + A + ",150,50 150," + A + ",150,50 0," + C + ",150,50 150," + C + ",150,50";
    };
    const std::string Stretch = Lines("0", "100"), Start = Lines("0", "50"), End = Lines("100", "150"),
                      Center = Lines("50", "100"), Between = Lines("0", "150"), Around = Lines("25", "125"),
                      Evenly = Lines("33.33", "116.67"), Reverse = Lines("150", "100"), Gap = Lines("0", "60");
    RunCases({
        {"stretch", Wrap, Four, Stretch.c_str()},
        {"flex-start", Wrap + "align-content:flex-start", Four, Start.c_str()},
        {"flex-end", Wrap + "align-content:flex-end", Four, End.c_str()},
        {"center", Wrap + "align-content:center", Four, Center.c_str()},
        {"space-between", Wrap + "align-content:space-between", Four, Between.c_str()},
        {"space-around", Wrap + "align-content:space-around", Four, Around.c_str()},
        {"space-evenly", Wrap + "align-content:space-evenly", Four, Evenly.c_str()},
        // The first line goes to the cross end.
        {"wrap-reverse", "flex-wrap:wrap-reverse;height:200px;align-content:flex-start", Four, Reverse.c_str()},
        {"row gap", Wrap + "align-content:flex-start;row-gap:10px", Four, Gap.c_str()},
        {"space-between one line",
         "flex-wrap:wrap;height:200px;align-content:space-between",
         {"width:150px;height:50px"},
         "0,0,150,50"},
        // Items that fit within 0.01 px stay on one line.
        {"exact fit",
         "flex-wrap:wrap",
         {"width:200.004px;" + H10, "width:200.004px;" + H10},
         "0,0,200,10 200,0,200,10"},
        {"just over",
         "flex-wrap:wrap",
         {"width:200.02px;" + H10, "width:200.02px;" + H10},
         "0,0,200.02,10 0,10,200.02,10"},
    });
    // A br ends the line and is no item.
    TFlexGridPage P("<div id=f style=\"display:flex;flex-wrap:wrap\"><div id=a style=\"width:50px;height:10px\"></div>"
                    "<br><div id=b style=\"width:50px;height:10px\"></div></div>");
    EXPECT_EQ(P.Boxes({"a", "b", "f"}), "0,0,50,10 0,10,50,10 0,0,400,20");
}

TEST(LantraRenderFlex, ColumnContainers)
{
    RunCases({
        // An auto height holds one line of all items, whatever the wrap.
        {"auto height",
         "flex-direction:column;flex-wrap:wrap;width:300px",
         {"height:30px", "height:40px", "height:50px"},
         "0,0,300,30 0,30,300,40 0,70,300,50"},
        {"justify center",
         "flex-direction:column;height:200px;justify-content:center",
         {"height:30px", "height:40px"},
         "0,65,400,30 0,95,400,40"},
        {"grow", "flex-direction:column;height:200px", {"flex-grow:1", "flex-grow:3"}, "0,0,400,50 0,50,400,150"},
        // Shrinking below a set height down to the content; min-height stops it.
        {"shrink",
         "flex-direction:column;height:60px",
         {"height:50px;min-height:40px", "height:50px"},
         "0,0,400,40 0,40,400,20"},
        {"column-reverse",
         "flex-direction:column-reverse;height:200px",
         {"height:30px", "height:40px"},
         "0,170,400,30 0,130,400,40"},
        {"align center", "flex-direction:column;align-items:center", {"width:100px;height:10px"}, "150,0,100,10"},
        {"align end", "flex-direction:column;align-items:flex-end", {"width:100px;height:10px"}, "300,0,100,10"},
        // Not stretched, an auto width shrinks to the content.
        {"align center auto width",
         "flex-direction:column;align-items:center",
         {"padding:0 5px;|<div style=\"width:100px;height:10px\"></div>"},
         "145,0,110,10"},
        {"main auto margin",
         "flex-direction:column;height:100px",
         {"height:10px", "height:10px;margin-top:auto"},
         "0,0,400,10 0,90,400,10"},
        {"wrapping with a definite height",
         "flex-direction:column;flex-wrap:wrap;height:100px",
         {"height:60px;width:50px", "height:60px;width:50px"},
         "0,0,50,60 200,0,50,60"},
    });
    TFlexGridPage P(Flex("flex-direction:column", {"height:30px", "height:40px"}));
    EXPECT_EQ(P.Box("f"), "0,0,400,70");
}

TEST(LantraRenderFlex, ContainerWidthAndMinContent)
{
    // Shrink-to-fit: as an item of another container, a container is as wide as its items' base sizes.
    TFlexGridPage P(
        "<div style=\"display:flex\"><div id=f style=\"display:flex;column-gap:5px\"><div id=a "
        "style=\"width:50px;height:5px\"></div><div id=b style=\"width:70px;height:5px\"></div></div></div>");
    EXPECT_EQ(P.Boxes({"f", "a", "b"}), "0,0,125,5 0,0,50,5 55,0,70,5");
    // The min-content width of a row container: its items' min sizes and gaps.
    auto* Flex = dynamic_cast<TLantraRenderFlex*>(P.Item("f"));
    ASSERT_NE(Flex, nullptr);
    EXPECT_FLOAT_EQ(Flex->FlexWidth, 125);
}

TEST(LantraRenderFlex, PrepareWrapsTextAndInlineChildren)
{
    TFlexGridPage P("<div id=f style=\"display:flex\"> a <span>s</span> b </div>"
                    "<div id=d style=\"display:flex\">\n  <div></div>\n  <div></div>\n</div>");
    // The span is made a block by the style layer; the text on either side gets a box of its own.
    const auto& Kids = P.Item("f")->Children();
    ASSERT_EQ(Kids.size(), 3u);
    EXPECT_TRUE(Kids[0]->Element()->IsAnonymous);
    EXPECT_EQ(Kids[1]->Element()->TagName(), "span");
    EXPECT_TRUE(Kids[2]->Element()->IsAnonymous);
    EXPECT_EQ(P.Item("d")->Children().size(), 2u);
}

TEST(LantraRenderFlex, HostileValuesStayBounded)
{
    // Huge factors do not overflow the sums; huge lengths are clamped.
    RunCases({
        {"huge grow",
         "",
         {"flex-grow:1e30;flex-basis:0;" + H10, "flex-grow:1e30;flex-basis:0;" + H10},
         "0,0,200,10 200,0,200,10"},
        {"huge width",
         "",
         {"width:1e12px;flex-shrink:0;" + H10, "width:10px;" + H10},
         "0,0,10000000,10 10000000,0,0,10"},
    });
    // Many items in a wrapping container: one line each, in linear time.
    std::string Html = "<div id=f style=\"display:flex;flex-wrap:wrap;width:100px\">";
    for (int i = 0; i < 5000; ++i) Html += "<div style=\"width:60px;height:1px\"></div>";
    TFlexGridPage P(Html + "</div>");
    EXPECT_EQ(P.Box("f"), "0,0,100,5000");
}

// A flex or grid item laid out again with constraints it had before in the same pass gives back
// what it gave then: one box in nested containers took 855 layouts at five row levels, 3283 at
// five column levels and 285 at five grid levels before, and the count grew by four to five
// times a level. Every box with a formatting context of its own now keeps all its layouts of the
// pass (Lantra.LayoutDepth.test.cpp follows the growth to 64 levels).
TEST(LantraRenderFlex, NestedContainersReuseTheirItemsLayouts)
{
    struct TCase {
        const char* Name;
        const char* Open;
        uint64_t MaxFive, MaxTen;
    };
    const TCase Cases[] = {
        {"rows", "<div style=\"display:flex\">", 250, 35000},
        {"columns", "<div style=\"display:flex;flex-direction:column\">", 650, 45000},
        {"grids", "<div style=\"display:grid;grid-template-columns:auto\">", 150, 18000},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        auto Calls = [&](int Depth) {
            std::string Html;
            for (int I = 0; I < Depth; ++I) Html += C.Open;
            Html += "<div id=x style=\"width:10px;height:10px\"></div>";
            for (int I = 0; I < Depth; ++I) Html += "</div>";
            TFlexGridPage P(Html);
            const uint64_t Before = LayoutCallCount();
            P.Doc->Render(400);
            EXPECT_EQ(P.Box("x"), "0,0,10,10");
            return LayoutCallCount() - Before;
        };
        EXPECT_LE(Calls(5), C.MaxFive);
        EXPECT_LE(Calls(10), C.MaxTen);
    }
}
