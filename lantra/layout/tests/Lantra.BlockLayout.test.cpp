// Block flow of whole documents: widths, auto margins, margin collapsing, clearance, floats,
// min/max sizes, replaced images, the content extent and the render-tree preparation, in numbers
// derived by hand. Text is left out: its lines belong to the inline formatting context.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Lantra.CssProperties.h"
#include "Lantra.RenderBlock.h"
#include "Lantra.RenderItem.h"
#include "Lantra.ScrollView.h"
#include "Testkit.LantraContainer.h"
#include "Testkit.LantraTag.h"

using namespace lantra;
using lantra::test::TTestContainer;

namespace {

struct TPage {
    TTestContainer Host;
    std::unique_ptr<TLantraHtmlDocument> Doc;

    explicit TPage(const std::string& Body, float Width = 1000, const std::string& Head = std::string())
    {
        Host.ImageSizes["a.png"] = {200, 100};
        Host.ImageSizes["zero.png"] = {0, 40};
        Doc = TLantraHtmlDocument::LoadHtml("<!doctype html><html><head><style>body{margin:0}</style>" + Head +
                                                "</head><body>" + Body + "</body></html>",
                                            &Host);
        Doc->Render(Width);
    }
    TLantraElement* El(const std::string& Id) const
    {
        TLantraElement* E = Doc->GetElementById(Id);
        EXPECT_NE(E, nullptr) << Id;
        return E;
    }
    TLantraRenderItem* Item(const std::string& Id) const
    {
        TLantraElement* E = El(Id);
        return E ? E->FirstRender() : nullptr;
    }
    // The border box in document coordinates.
    TLantraPosition Box(const std::string& Id) const
    {
        TLantraRenderItem* I = Item(Id);
        if (!I) return {};
        TLantraPosition R = I->AbsoluteRect();
        R.Inflate(I->Paddings);
        R.Inflate(I->Borders);
        return R;
    }
};

std::string Text(const TLantraPosition& P)
{
    auto N = [](float V) {
        std::string S = std::to_string(V);
        S.erase(S.find_last_not_of('0') + 1);
        if (S.back() == '.') S.pop_back();
        return S;
    };
    return N(P.X) + "," + N(P.Y) + " " + N(P.Width) + "x" + N(P.Height);
}

} // namespace

TEST(BlockLayout, WidthsAndAutoMargins)
{
    const struct {
        const char* Body;
        const char* Want;
    } Cases[] = {
        {"<div id=x style='height:10px'></div>", "0,0 1000x10"},
        {"<div id=x style='width:200px;height:10px;margin:0 auto'></div>", "400,0 200x10"},
        {"<div id=x style='width:200px;height:10px;margin-left:auto'></div>", "800,0 200x10"},
        {"<div id=x style='width:200px;height:10px;margin:0 auto 0 50px'></div>", "50,0 200x10"},
        {"<div id=x style='width:200px;height:10px;padding:10px;border:5px solid'></div>", "0,0 230x40"},
        {"<div id=x style='width:200px;height:100px;padding:10px;border:5px solid;box-sizing:border-box'></div>",
         "0,0 200x100"},
        {"<div id=x style='width:50%;height:10px'></div>", "0,0 500x10"},
        {"<div id=x style='height:10px;margin:0 10%'></div>", "100,0 800x10"},
        {"<div id=x style='width:100px;min-width:600px;height:10px'></div>", "0,0 600x10"},
        {"<div id=x style='max-width:300px;height:10px'></div>", "0,0 300x10"},
        {"<div id=x style='width:300px;max-width:100px;min-width:200px;height:10px'></div>", "0,0 200x10"},
        // Wider than the space: both auto margins become 0, never negative.
        {"<div id=x style='width:1200px;height:10px;margin:0 auto'></div>", "0,0 1200x10"},
        // The parent's -webkit- alignment places a block even without auto margins.
        {"<div style='text-align:-webkit-center'><div id=x style='width:200px;height:10px'></div></div>",
         "400,0 200x10"},
        {"<div style='text-align:-webkit-right'><div id=x "
         "style='width:200px;height:10px;margin-left:30px'></div></div>",
         "800,0 200x10"},
        // Heights: min/max, aspect ratio, a percentage of an auto height is ignored.
        {"<div id=x style='height:10px;min-height:40px'></div>", "0,0 1000x40"},
        {"<div id=x style='height:10px;max-height:5px'></div>", "0,0 1000x5"},
        {"<div id=x style='width:300px;aspect-ratio:2'></div>", "0,0 300x150"},
        {"<div><div id=x style='height:50%'></div></div>", "0,0 1000x0"},
        {"<div style='height:200px'><div id=x style='height:50%'></div></div>", "0,0 1000x100"},
        // Lengths are clamped to 10,000,000 px.
        {"<div id=x style='width:99999999999px;height:99999999999px'></div>", "0,0 10000000x10000000"},
    };
    for (const auto& C : Cases) {
        TPage P(C.Body);
        EXPECT_EQ(Text(P.Box("x")), C.Want) << C.Body;
    }
}

TEST(BlockLayout, MarginCollapsing)
{
    const struct {
        const char* Body;
        const char* Id;
        float Y;
    } Cases[] = {
        // Adjacent siblings: the larger margin.
        {"<div style='height:10px;margin-bottom:30px'></div><div id=b style='height:10px;margin-top:20px'></div>", "b",
         40},
        {"<div style='height:10px;margin-bottom:20px'></div><div id=b style='height:10px;margin-top:30px'></div>", "b",
         40},
        // Parent and first child: the child sits at the parent's content top, the parent takes the
        // larger margin (here through the body as well).
        {"<div id=p style='margin-top:20px'><div id=c style='margin-top:10px;height:10px'></div></div>", "p", 20},
        {"<div id=p style='margin-top:20px'><div id=c style='margin-top:10px;height:10px'></div></div>", "c", 20},
        {"<div id=p style='margin-top:10px'><div id=c style='margin-top:20px;height:10px'></div></div>", "p", 20},
        {"<div id=p style='margin-top:10px'><div id=c style='margin-top:20px;height:10px'></div></div>", "c", 20},
        // Three levels deep.
        {"<div><div id=p style='margin-top:5px'><div style='margin-top:10px'><div id=c style='margin-top:30px;"
         "height:10px'></div></div></div></div>",
         "c", 30},
        // Padding or a formatting context of its own keeps the child's margin inside.
        {"<div id=p style='margin-top:20px;padding-top:5px'><div id=c style='margin-top:10px;height:10px'></div></div>",
         "c", 35},
        {"<div id=p style='margin-top:20px;overflow:hidden'><div id=c style='margin-top:10px;height:10px'></div></div>",
         "c", 30},
        {"<div id=p style='margin-top:20px;display:flow-root'><div id=c "
         "style='margin-top:10px;height:10px'></div></div>",
         "c", 30},
        // An empty box between two paragraphs: all four margins collapse into the largest.
        {"<p style='margin:16px 0;height:10px'></p><div style='margin:10px 0 25px'></div>"
         "<p id=b style='margin:16px 0;height:10px'></p>",
         "b", 16 + 10 + 25},
        {"<p style='margin:16px 0;height:10px'></p><div style='margin:10px 0'></div>"
         "<p id=b style='margin:16px 0;height:10px'></p>",
         "b", 16 + 10 + 16},
        // The last child's bottom margin passes through its parent to the next sibling.
        {"<div><div style='height:10px;margin-bottom:30px'></div></div><div id=b "
         "style='height:10px;margin-top:5px'></div>",
         "b", 40},
        {"<div style='padding-bottom:1px'><div style='height:10px;margin-bottom:30px'></div></div>"
         "<div id=b style='height:10px;margin-top:5px'></div>",
         "b", 46},
        // Negative margins: the largest positive plus the most negative of all that meet.
        {"<div style='height:10px'></div><div id=b style='height:10px;margin-top:-5px'></div>", "b", 5},
        {"<div style='height:10px;margin-bottom:20px'></div><div id=b style='height:10px;margin-top:-30px'></div>", "b",
         0},
        {"<div style='height:10px;margin-bottom:-25px'></div><div id=b style='height:10px;margin-top:-5px'></div>", "b",
         -15},
        {"<div style='height:10px;margin-bottom:10px'></div><div style='margin:-20px 0 5px'></div>"
         "<div id=b style='height:10px;margin-top:10px'></div>",
         "b", 0},
        {"<div style='padding-top:20px'><div id=p><div id=c style='margin-top:-10px;height:10px'></div></div></div>",
         "p", 10},
        {"<div style='padding-top:20px'><div id=p style='margin-top:-5px'><div id=c style='margin-top:15px;"
         "height:10px'></div></div></div>",
         "c", 30},
    };
    for (const auto& C : Cases) {
        TPage P(C.Body);
        EXPECT_EQ(P.Box(C.Id).Y, C.Y) << C.Body;
    }
    // The parent's height holds its children, not the collapsed margin.
    TPage P("<div id=p><div style='height:10px;margin:20px 0 30px'></div></div><div id=n style='height:1px'></div>");
    EXPECT_EQ(Text(P.Box("p")), "0,20 1000x10");
    EXPECT_EQ(P.Box("n").Y, 60);
}

TEST(BlockLayout, FloatsAndClearance)
{
    const struct {
        const char* Body;
        const char* Id;
        const char* Want;
    } Cases[] = {
        {"<div style='float:left;width:100px;height:50px'></div><div id=x style='clear:left;height:10px'></div>", "x",
         "0,50 1000x10"},
        {"<div style='float:right;width:100px;height:50px'></div><div id=x style='clear:both;height:10px'></div>", "x",
         "0,50 1000x10"},
        // clear:right ignores a left float.
        {"<div style='float:left;width:100px;height:50px'></div><div id=x style='clear:right;height:10px'></div>", "x",
         "0,0 1000x10"},
        {"<div id=x style='float:right;width:100px;height:50px'></div>", "x", "900,0 100x50"},
        {"<div style='float:left;width:100px;height:50px'></div><div id=x "
         "style='float:left;width:150px;height:20px'></div>",
         "x", "100,0 150x20"},
        {"<div style='float:right;width:100px;height:50px'></div><div id=x "
         "style='float:right;width:150px;height:20px'></div>",
         "x", "750,0 150x20"},
        // Too wide beside the first: below it.
        {"<div style='float:left;width:600px;height:50px'></div><div id=x "
         "style='float:left;width:600px;height:20px'></div>",
         "x", "0,50 600x20"},
        {"<div style='float:left;width:600px;height:50px'></div><div id=x "
         "style='float:right;width:600px;height:20px'></div>",
         "x", "400,50 600x20"},
        // A float that clears left sits below the left floats.
        {"<div style='float:left;width:100px;height:50px'></div><div id=x style='float:left;clear:left;width:100px;"
         "height:20px'></div>",
         "x", "0,50 100x20"},
        // A later float never starts above an earlier float that cleared.
        {"<div style='float:left;width:100px;height:50px'></div><div style='float:left;clear:left;width:100px;"
         "height:20px'></div><div id=x style='float:left;width:100px;height:20px'></div>",
         "x", "100,50 100x20"},
        // Clearance puts the border box at the float's bottom, the margin inside the clearance;
        // a margin that reaches below the float needs none.
        {"<div style='float:left;width:100px;height:50px'></div><div id=x style='clear:left;margin-top:10px;"
         "height:10px'></div>",
         "x", "0,50 1000x10"},
        {"<div style='height:1px'></div><div style='float:left;width:100px;height:30px'></div><div id=x "
         "style='clear:left;margin-top:50px;height:10px'></div>",
         "x", "0,51 1000x10"},
        // At a parent's top, its own floats would move down with a collapsed margin: clearance
        // keeps the parent in place.
        {"<div id=w><div style='float:left;width:100px;height:30px'></div><div style='clear:left;margin-top:50px;"
         "height:10px'></div></div>",
         "w", "0,0 1000x40"},
        // A float starts no higher than an earlier one.
        {"<div style='float:left;width:100px;height:50px'></div><div style='float:left;width:950px;height:20px'></div>"
         "<div id=x style='float:left;width:100px;height:10px'></div>",
         "x", "0,70 100x10"},
        // A box with a formatting context of its own is narrowed beside the float...
        {"<div style='float:left;width:100px;height:50px'></div><div id=x style='overflow:hidden;height:20px'></div>",
         "x", "100,0 900x20"},
        {"<div style='float:right;width:100px;height:50px'></div><div id=x style='overflow:hidden;height:20px'></div>",
         "x", "0,0 900x20"},
        // Its margin reaches under the float: a wider margin puts it further in, a narrower none.
        {"<div style='float:left;width:100px;height:50px'></div><div id=x style='overflow:hidden;height:20px;"
         "margin-left:150px'></div>",
         "x", "150,0 850x20"},
        {"<div style='float:left;width:100px;height:50px'></div><div id=x style='overflow:hidden;height:20px;"
         "margin-left:30px'></div>",
         "x", "100,0 900x20"},
        {"<div style='float:right;width:100px;height:50px'></div><div id=x style='overflow:hidden;height:20px;"
         "margin-right:150px'></div>",
         "x", "0,0 850x20"},
        // ... and moved below it when it does not fit.
        {"<div style='float:left;width:900px;height:50px'></div><div id=x style='overflow:hidden;width:200px;"
         "height:20px'></div>",
         "x", "0,50 200x20"},
        // A plain block ignores the float; floats shrink to their content.
        {"<div style='float:left;width:100px;height:50px'></div><div id=x style='height:20px'></div>", "x",
         "0,0 1000x20"},
        {"<div id=x style='float:left'><div style='width:120px;height:10px'></div></div>", "x", "0,0 120x10"},
        {"<div id=x style='float:left;padding:5px'><div style='width:120px;height:10px'></div></div>", "x",
         "0,0 130x20"},
        {"<div id=x style='float:left;max-width:50px'><div style='width:120px;height:10px'></div></div>", "x",
         "0,0 50x10"},
    };
    for (const auto& C : Cases) {
        // A block after the floats keeps the body a block formatting context.
        TPage P(std::string(C.Body) + "<div></div>");
        EXPECT_EQ(Text(P.Box(C.Id)), C.Want) << C.Body;
    }
    // A box that establishes a formatting context grows to contain its floats.
    TPage P("<div id=x style='overflow:hidden'><div style='float:left;width:10px;height:70px'></div><div></div></div>");
    EXPECT_EQ(P.Box("x").Height, 70);
}

TEST(BlockLayout, RelativeOffsetsAndFitContent)
{
    TPage P("<div id=r style='position:relative;left:10px;right:50px;top:5px;bottom:7px;height:10px'></div>"
            "<div id=s style='position:relative;right:20px;bottom:4px;height:10px'></div>"
            "<div id=f style='width:fit-content'><div style='width:120px;height:10px'></div></div>"
            // A percentage of an auto height is auto; of a set height, a share of it.
            "<div id=p style='position:relative;top:50%;bottom:5px;height:10px'></div>"
            "<div style='height:100px'><div id=q style='position:relative;top:50%;height:10px'></div></div>");
    EXPECT_EQ(Text(P.Box("p")), "0,25 1000x10");
    EXPECT_EQ(Text(P.Box("q")), "0,90 1000x10");
    EXPECT_EQ(Text(P.Box("r")), "10,5 1000x10");
    EXPECT_EQ(Text(P.Box("s")), "-20,6 1000x10");
    // The offset is added once per layout, however often it is asked for.
    TLantraRenderItem* R = P.Item("r");
    TLantraContainingBlock Cb;
    R->ApplyRelativeOffset(Cb);
    EXPECT_EQ(R->Pos.X, 10);
    EXPECT_EQ(Text(P.Box("f")), "0,20 120x10");
    // The offset does not take the box out of the flow.
    EXPECT_EQ(P.Box("f").Y, 20);
}

TEST(BlockLayout, EdgesAgainstTheConstraints)
{
    TPage P("<div id=a style='margin:0 10%;padding-left:5%;height:10px'></div>"
            "<div id=c style='display:table-cell;margin:10px;padding:2px'></div>");
    TLantraRenderItem* A = P.Item("a");
    EXPECT_EQ(A->Margins.Left, 100);
    EXPECT_EQ(A->Paddings.Left, 50);
    // A measuring pass resolves percentages against nothing.
    P.Doc->MeasureWidth(600);
    EXPECT_EQ(A->Margins.Left, 0);
    EXPECT_EQ(A->Paddings.Left, 0);
    // Table-internal boxes never have margins.
    TLantraRenderItem* C = P.Item("c");
    EXPECT_EQ(C->Margins.Left + C->Margins.Top, 0);
    EXPECT_EQ(C->Paddings.Left, 2);
    TLantraRenderItem Fresh(P.El("c"));
    EXPECT_EQ(Fresh.Margins.Left + Fresh.Margins.Right + Fresh.Margins.Top + Fresh.Margins.Bottom, 0);
    // Percentages wait for a width; the base of the first baseline is the bottom of the border box.
    TPage Q("<div id=e style='height:20px;padding:5px;border:1px solid;margin:3px;padding-left:10%'></div>");
    TLantraRenderItem E(Q.El("e"));
    EXPECT_EQ(E.Paddings.Left, 0);
    EXPECT_EQ(E.Paddings.Top, 5);
    E.Pos.Height = 20;
    EXPECT_EQ(E.FirstBaseline(), 20 + 10 + 2 + 6 - 3);
    // A caller that fixes the width keeps the edges of the earlier pass.
    E.Margins.Left = 7;
    TLantraContainingBlock Fixed;
    Fixed.Width = 300;
    Fixed.SizeMode = SizeWidthFixed;
    E.Layout(Fixed, nullptr, true, 0, 0);
    EXPECT_EQ(E.Margins.Left, 7);
    E.Layout(Fixed.NewWidth(0, 300), nullptr, true, 0, 0);
    EXPECT_EQ(E.Margins.Left, 3);
    EXPECT_EQ(E.Paddings.Left, 30);
    // Auto margins belong to block-level boxes in flow only.
    TPage M("<div id=a style='position:absolute;width:100px;margin:0 auto'></div>"
            "<div id=f style='float:left;width:100px;margin:0 auto'></div>"
            "<div id=x style='position:fixed;width:100px;margin:0 auto'></div>");
    for (const char* Id : {"a", "f"}) {
        TLantraRenderItem* I = M.Item(Id);
        EXPECT_EQ(I->ApplyAutoMargins(1000), 0) << Id;
        EXPECT_EQ(I->Margins.Left + I->Margins.Right, 0) << Id;
    }
    EXPECT_EQ(M.Item("x")->ApplyAutoMargins(1000), 450);
    // The specified-size clamps: max, then min, box-sizing, edges added.
    TPage K("<div id=c style='min-width:50px;max-width:100px;min-height:10%;padding:0 5px;border-left:2px solid;"
            "margin:0 3px'></div><div id=b style='max-width:100px;padding:0 5px;box-sizing:border-box'></div>");
    EXPECT_EQ(K.Item("c")->ClampWidth(200, 1000), 100 + 18);
    EXPECT_EQ(K.Item("c")->ClampWidth(10, 1000), 50 + 18);
    EXPECT_EQ(K.Item("c")->ClampHeight(10, 300), 30);
    EXPECT_EQ(K.Item("b")->ClampWidth(200, 1000), 100);
    // The layout width is the flex main size while a flex container set one.
    E.Pos.Width = 70;
    EXPECT_EQ(E.LayoutWidth(), 70);
    E.FlexWidth = 40;
    EXPECT_EQ(E.LayoutWidth(), 40);
}

TEST(BlockLayout, ReplacedImages)
{
    const struct {
        const char* Style;
        const char* Want;
    } Cases[] = {
        {"", "0,0 200x100"},
        {"width:100px", "0,0 100x50"},
        {"height:50px", "0,0 100x50"},
        {"max-width:100px", "0,0 100x50"},
        {"width:100px;height:30px", "0,0 100x30"},
        {"min-width:400px", "0,0 400x200"},
        {"height:50%", "0,0 200x100"},
        {"width:50%", "0,0 500x250"},
        {"max-height:20px", "0,0 40x20"},
        // A percentage of the body's auto height is none.
        {"max-height:10%", "0,0 200x100"},
        {"width:100px;padding:5px;border:2px solid", "0,0 114x64"},
    };
    for (const auto& C : Cases) {
        TPage P(std::string("<img id=i src=a.png style='display:block;") + C.Style + "'>");
        EXPECT_EQ(Text(P.Box("i")), C.Want) << C.Style;
    }
    // No intrinsic width: the CSS width, with the intrinsic height kept.
    TPage P("<img id=i src=zero.png style='display:block;width:100px'>");
    EXPECT_EQ(Text(P.Box("i")), "0,0 100x40");
}

TEST(BlockLayout, TreePreparation)
{
    // Inline content beside blocks goes into anonymous blocks; white space between blocks makes
    // no box; an inline box around a block is split in three.
    TPage P("<div id=d>one<div id=b style='height:10px'></div>two</div>\n<div id=w>\n<div></div>\n</div>"
            "<div id=s><span>a<em>b<div id=x style='height:5px'></div>c</em>d</span></div>"
            "<div id=f><span>a<div style='float:left'></div>c</span></div>");
    TLantraRenderItem* D = P.Item("d");
    ASSERT_EQ(D->Children().size(), 3u);
    EXPECT_EQ(D->Children()[1]->Element(), P.El("b"));
    EXPECT_TRUE(D->Children()[0]->Element()->IsAnonymous);
    EXPECT_EQ(D->Children()[0]->Element()->Css().Display, dispBlock);
    EXPECT_EQ(P.Item("w")->Children().size(), 1u);

    TLantraRenderItem* S = P.Item("s");
    ASSERT_EQ(S->Children().size(), 3u);
    EXPECT_EQ(S->Children()[1]->Element(), P.El("x"));
    // The text of the part behind the block keeps its order: the nested box's tail first.
    std::string After;
    std::vector<const TLantraRenderItem*> Stack{S->Children()[2].get()};
    while (!Stack.empty()) {
        const TLantraRenderItem* I = Stack.back();
        Stack.pop_back();
        if (I->Element() && I->Element()->IsText()) After += I->Element()->TextContent();
        for (auto It = I->Children().rbegin(); It != I->Children().rend(); ++It) Stack.push_back(It->get());
    }
    EXPECT_EQ(After, "cd");
    // A floated block does not split its inline box: the div stays an inline formatting context.
    ASSERT_EQ(P.Item("f")->Children().size(), 1u);
    EXPECT_EQ(P.Item("f")->Children()[0]->Children().size(), 3u);

    // List numbering: bulleted items count without a number.
    TPage L("<ol start=5><li id=a></li><li id=b style='list-style-type:disc'></li><li id=c></li></ol>"
            "<ol start=x><li id=d></li></ol>");
    EXPECT_EQ(L.El("a")->GetAttr("list_index", ""), "5");
    EXPECT_EQ(L.El("b")->GetAttr("list_index", ""), "");
    EXPECT_EQ(L.El("c")->GetAttr("list_index", ""), "7");
    EXPECT_EQ(L.El("d")->GetAttr("list_index", ""), "1");
}

TEST(BlockLayout, ContentExtentAndScrolling)
{
    TPage P("<div style='height:300px;margin-bottom:20px'></div>"
            "<div id=s style='overflow:auto;width:400px;height:50px'><div style='height:500px;width:900px'></div></div>"
            "<div style='overflow:hidden;height:10px'><div style='height:800px;width:5000px'></div></div>");
    EXPECT_EQ(P.Doc->ContentHeight, 300 + 20 + 50 + 10);
    EXPECT_EQ(P.Doc->ContentWidth, 1000);
    TLantraRenderItem* S = P.Item("s");
    ASSERT_NE(S->ScrollView, nullptr);
    EXPECT_EQ(S->ScrollView->ContentHeight(), 500);
    EXPECT_EQ(S->ScrollView->MaxScrollY(), 450);
    EXPECT_EQ(S->ScrollView->MaxScrollX(), 500);
    // The offsets survive a new render and are clamped to the new range.
    S->ScrollView->ScrollYBy(400);
    P.Doc->Render(1000);
    EXPECT_EQ(S->ScrollView->ScrollY(), 400);
    EXPECT_EQ(P.Item("s"), S);
}

TEST(BlockLayout, WorkIsLinearInBoxes)
{
    auto Calls = [](int N) {
        std::string Body;
        for (int I = 0; I < N; ++I) Body += "<div style='height:1px;margin:2px 0'></div>";
        TPage P(Body, 0);
        const uint64_t Before = LayoutCallCount();
        P.Doc->Render(800);
        return static_cast<double>(LayoutCallCount() - Before) / N;
    };
    const double Small = Calls(1000), Large = Calls(100000);
    EXPECT_LE(Large, Small * 1.01);
    EXPECT_LE(Small, 1.01);
}
