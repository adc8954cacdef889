/*
 * Checks how absolutely positioned and fixed boxes are collected, ordered and placed, apart from
 * the in-flow layout that precedes them. A page is loaded and rendered once so that its render
 * tree exists; the tests then overwrite the in-flow content boxes with known numbers and run the
 * positioned pass alone, so each expected rectangle can be worked out from the style. Results are
 * compared as short strings of rounded numbers. The last test takes the other way and goes through
 * the document's full render, because it is about boxes whose content must be laid out a second
 * time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "Lantra.CssProperties.h"
#include "Testkit.LantraTag.h"
#include "Lantra.RenderItem.h"
#include "Testkit.LantraContainer.h"

using namespace lantra;

namespace {

// Gives "x,y WxH" in whole pixels, so that small float errors do not fail a comparison. Halves
// round away from zero: the cast cuts towards zero, hence the 0.5 is taken off a negative value,
// and -2.5 gives -3.
std::string Text(const TLantraPosition& P)
{
    auto N = [](float V) { return std::to_string(static_cast<int>(V < 0 ? V - 0.5f : V + 0.5f)); };
    return N(P.X) + "," + N(P.Y) + " " + N(P.Width) + "x" + N(P.Height);
}

// A page whose in-flow geometry the test sets by hand (the content boxes, relative to their
// parents' content boxes, as the in-flow layout would leave them), so that only the positioned
// pass is under test. The viewport is the test container's 1024 × 768.
struct TPositionedPage {
    // Declared before the document, which is given its address, so that it is destroyed after it.
    test::TTestContainer Host;
    std::unique_ptr<TLantraHtmlDocument> Doc;

    // Renders once at the viewport's width, as Item() needs the render items to exist; the
    // positions this leaves are then replaced through Set(). The style text comes after the body
    // rule, so a case can add rules of its own.
    explicit TPositionedPage(const std::string& Body, const std::string& Style = "")
    {
        Doc = TLantraHtmlDocument::LoadHtml("<style>body{margin:0}" + Style + "</style><body>" + Body, &Host);
        Doc->Render(1024);
    }
    TLantraRenderItem* Root() const { return Doc->RootRender(); }
    TLantraRenderItem* Item(const char* Id) const
    {
        TLantraElement* E = Doc->GetElementById(Id);
        return E ? E->FirstRender() : nullptr;
    }
    void Set(TLantraRenderItem* I, float X, float Y, float W, float H) const { I->Pos = Position(X, Y, W, H); }
    // The id must belong to an element with a render item, since the result of Item() is used
    // unchecked.
    void Set(const char* Id, float X, float Y, float W, float H) const { Set(Item(Id), X, Y, W, H); }
    // Repeats the collecting and placing on the positions set by hand. Collecting comes first
    // because placing works on the lists it fills. The document's fixed rectangles are dropped in
    // between, so that FixedBoxes() holds those of one pass even after the constructor's render or
    // an earlier Place().
    void Place() const
    {
        if (Root()->CollectPositioned()) {
            Doc->ClearFixedBoxes();
            Root()->LayoutPositioned(0);
        }
    }
    // The border box in document coordinates.
    std::string Box(const char* Id) const
    {
        // Pos and AbsoluteRect() describe the content box, so paddings and then borders are added
        // around it.
        const TLantraRenderItem* I = Item(Id);
        TLantraPosition R = I->AbsoluteRect();
        R.Inflate(I->Paddings);
        R.Inflate(I->Borders);
        return Text(R);
    }
    // The ids in the owner's list, in list order; an owner without a list gives an empty string.
    std::string List(const TLantraRenderItem* Owner) const
    {
        std::string S;
        if (Owner->PositionedList)
            for (const TLantraRenderItem* B : *Owner->PositionedList)
                S += (S.empty() ? "" : " ") + B->Element()->GetAttr("id", "?");
        return S;
    }
};

} // namespace

TEST(LantraPositioned, PlacementAgainstTheContainingBlock)
{
    struct TBox {
        const char* Id;
        float X, Y, W, H;
    };
    // Flow holds the content boxes that a case sets by hand, Box the border box expected for the
    // element "a".
    struct TCase {
        const char* Name;
        const char* Style;
        const char* Html;
        std::initializer_list<TBox> Flow;
        const char* Box;
    };
    // Percentages, for example: the owner's 200 x 100 content with 5px of padding makes a 210 x
    // 110 padding box at 20,0. Left 10% is 21, so x is 41; top 50% gives 55, width 50% gives 105
    // and height 20% gives 22. With right:10px and a right margin of 5px, a 120px box in 300px
    // starts at 300 - 10 - 5 - 120 = 165. For max-height, 100px are left of 200, and the two auto
    // margins take 50 each.
    const TCase Cases[] = {
        {"right edge of the viewport",
         "",
         "<div id=a style='position:absolute; right:10px; width:100px; height:50px'></div>",
         {},
         "914,0 100x50"},
        {"bottom edge of the viewport",
         "",
         "<div id=a style='position:absolute; bottom:8px; width:10px; height:10px'></div>",
         {},
         "0,750 10x10"},
        {"percentages of the owner's padding box",
         "",
         "<div id=o style='position:relative; margin-left:20px; padding:5px; width:200px; height:100px'>"
         "<div id=a style='position:absolute; left:10%; top:50%; width:50%; height:20%'></div></div>",
         {{"o", 25, 5, 200, 100}},
         "41,55 105x22"},
        {"all three auto: the static position and the content's size",
         "",
         "<div id=p style='padding-left:7px'><div id=a style='position:absolute; margin:0 auto'>"
         "<div style='width:40px; height:5px'></div></div></div>",
         {{"p", 7, 30, 1017, 0}, {"a", 0, 0, 1017, 0}},
         "7,30 40x5"},
        {"left set, width and right auto: the content's width",
         "",
         "<div id=o style='position:relative'><div id=a style='position:absolute; left:10px; top:0'>"
         "<div style='width:120px; height:4px'></div></div></div>",
         {{"o", 0, 0, 300, 0}},
         "10,0 120x4"},
        {"right set, left and width auto: the margin box 10px inside",
         "",
         "<div id=o style='position:relative'><div id=a style='position:absolute; right:10px; margin-right:5px'>"
         "<div style='width:120px; height:4px'></div></div></div>",
         {{"o", 0, 0, 300, 0}},
         "165,0 120x4"},
        {"an auto width shrinks to the room right of the offset",
         "",
         "<div id=o style='position:relative'><div id=a style='position:absolute; left:250px; top:0'>"
         "<div style='float:left; width:40px; height:4px'></div><div style='float:left; width:40px; height:4px'></div>"
         "</div></div>",
         {{"o", 0, 0, 300, 0}},
         "250,0 50x8"},
        {"top and bottom stretch an auto height",
         "",
         "<div id=o style='position:relative'><div id=a style='position:absolute; top:20px; bottom:30px; width:10px; "
         "padding:5px'></div></div>",
         {{"o", 0, 0, 1024, 200}, {"a", 5, 5, 10, 0}},
         "0,20 20x150"},
        {"max-height limits the stretch and feeds the auto margins",
         "",
         "<div id=o style='position:relative'><div id=a style='position:absolute; top:0; bottom:0; margin:auto 0; "
         "max-height:100px; width:10px'></div></div>",
         {{"o", 0, 0, 1024, 200}},
         "0,50 10x100"},
        {"auto margins centre between left and right",
         "",
         "<div id=o style='position:relative'><div id=a style='position:absolute; left:0; right:0; margin:0 auto; "
         "width:100px; height:10px'></div></div>",
         {{"o", 0, 0, 300, 10}},
         "100,0 100x10"},
        {"a box wider than the space keeps margin-left 0",
         "",
         "<div id=o style='position:relative'><div id=a style='position:absolute; left:0; right:0; margin:0 auto; "
         "width:300px; height:10px'></div></div>",
         {{"o", 0, 0, 100, 10}},
         "0,0 300x10"},
        {"a replaced box keeps its height between top and bottom",
         "",
         "<div id=o style='position:relative'><img id=a style='position:absolute; top:0; bottom:0; margin:auto "
         "0'></div>",
         {{"o", 0, 0, 100, 100}, {"a", 0, 0, 30, 40}},
         "0,30 30x40"},
        {"a positioned root element contains with its padding box",
         "html{position:relative; padding:4px}",
         "<div id=a style='position:absolute; right:0; bottom:0; width:24px; height:4px'></div>",
         {},
         "1000,4 24x4"},
        {"min-width wins over max-width",
         "",
         "<div id=a style='position:absolute; left:0; top:0; width:10px; min-width:50px; max-width:20px; "
         "height:1px'></div>",
         {},
         "0,0 50x1"},
        {"offsets past the length clamp",
         "",
         "<div id=a style='position:absolute; left:100000000000px; top:-1e30px; width:1px; height:1px'></div>",
         {},
         "10000000,-10000000 1x1"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TPositionedPage P(C.Html, C.Style);
        TLantraRenderItem* Html = P.Root();
        // The root's content box starts inside its paddings and has no height. With 4px of padding
        // it is 1016 x 0 at 4,4, so its padding box is 1024 x 8, and a 24 x 4 box at its bottom
        // right lands on 1000,4.
        P.Set(Html, Html->Paddings.Left, Html->Paddings.Top, 1024 - Html->Paddings.Width(), 0);
        P.Set(Html->Children().front().get(), 0, 0, Html->Pos.Width, 0);
        // Wipes what the first render left in the box, so that a stale position cannot pass for a
        // result of Place(). A replaced box, or one that the case lists itself, is left alone.
        if (!P.Item("a")->Element()->IsReplaced() &&
            !std::any_of(C.Flow.begin(), C.Flow.end(), [](const TBox& B) { return std::string(B.Id) == "a"; }))
            P.Set("a", 0, 0, 0, 0);
        for (const TBox& B : C.Flow) P.Set(B.Id, B.X, B.Y, B.W, B.H);
        P.Place();
        EXPECT_EQ(P.Box("a"), C.Box);
    }
}

TEST(LantraPositioned, OwnersZIndexOrderAndFixedBoxes)
{
    // Mixes the kinds of box the pass tells apart: relative and sticky ones, which are listed but
    // stay put, an absolute one with a negative z-index, and fixed ones inside and outside a
    // positioned ancestor. The boxes without a z-index sort together with the explicit 0 of "z".
    TPositionedPage P("<div id=r style='position:relative; z-index:2; left:3px'>"
                      "<div id=f style='position:fixed; left:5px; top:6px; width:10px; height:10px'></div>"
                      "<div id=ab style='position:absolute'></div></div>"
                      "<div id=s style='position:sticky; top:0'></div>"
                      "<div id=n style='position:absolute; z-index:-3'></div>"
                      "<div id=z style='position:relative; z-index:0'></div>"
                      "<div id=f2 style='position:fixed; left:0; top:100px; width:10px; height:10px'>"
                      "<div id=t style='transform:translate(100px, 0); width:20px; height:20px'></div></div>"
                      "<div id=f3 style='position:fixed; left:0; top:300px; width:10px; height:10px'>"
                      "<div id=flat style='transform:scale(0); width:500px; height:20px'></div>"
                      "<div id=clip style='overflow:hidden; width:30px; height:5px'><div id=wide style='width:800px; "
                      "height:1px'></div></div></div>");
    P.Set("r", 10, 20, 100, 30);
    P.Set("s", 0, 50, 1024, 0);
    P.Set("z", 0, 60, 1024, 0);
    P.Set("t", 0, 0, 20, 20);
    P.Set("flat", 0, 0, 500, 20);
    P.Set("clip", 0, 20, 30, 5);
    P.Set("wide", 0, 0, 800, 1);
    P.Place();
    // The root's list by z-index, tree order kept among equals; the relative box owns its own.
    EXPECT_EQ(P.List(P.Root()), "n s z f2 f3 r");
    // ... and again after a second pass: lists are emptied, not appended to.
    P.Place();
    EXPECT_EQ(P.List(P.Root()), "n s z f2 f3 r");
    EXPECT_EQ(P.List(P.Item("r")), "f ab");
    EXPECT_TRUE(P.Item("s")->Positioned);
    // A transform alone does not make a box positioned.
    EXPECT_FALSE(P.Item("t")->Positioned);
    // Relative and sticky boxes are not moved by the positioned pass.
    EXPECT_EQ(Text(P.Item("r")->Pos), "10,20 100x30");
    EXPECT_EQ(Text(P.Item("s")->Pos), "0,50 1024x0");
    // A fixed box inside a positioned ancestor holds viewport coordinates.
    EXPECT_EQ(Text(P.Item("f")->Pos), "5,6 10x10");
    // Sorted as text, so the order of gathering does not matter. For f2, its own 10 x 10 joined
    // with the child at 100 .. 120 gives 120 x 20. For f3, the clip box reaches 30 across and 25
    // down, so the result is 30 x 25.
    std::vector<std::string> Fixed;
    for (const TLantraPosition& R : P.Doc->FixedBoxes()) Fixed.push_back(Text(R));
    std::sort(Fixed.begin(), Fixed.end());
    // f2's child is moved 100px by its transform; f3's collapsed child adds nothing and its
    // clipped grandchild nothing beyond the clip box.
    EXPECT_EQ(Fixed, (std::vector<std::string>{"0,100 120x20", "0,300 30x25", "5,6 10x10"}));
}

// Through the document's render: a box stretched between its offsets is laid out again, so its
// content sees the new size.
TEST(LantraPositioned, StretchedBoxesAreLaidOutAgain)
{
    test::TTestContainer Host;
    auto Doc =
        TLantraHtmlDocument::LoadHtml("<style>body{margin:0}</style><body><div style='position:relative; height:200px'>"
                                      "<div id=a style='position:absolute; top:20px; bottom:30px; left:10px; "
                                      "right:20px'><div id=k style='height:100%'></div></div>"
                                      "<div id=b style='position:absolute; top:0; left:0; width:40px; "
                                      "height:40px'><div id=j style='height:50%'></div></div></div>",
                                      &Host);
    // Nothing is set by hand here. Box "a" gets 200 - 20 - 30 = 150 of height and 1024 - 10 - 20 =
    // 994 of width. Its child's 100% can only become 150 if the content is laid out after the
    // stretch.
    Doc->Render(1024);
    auto Box = [&](const char* Id) { return Text(Doc->GetElementById(Id)->FirstRender()->AbsoluteRect()); };
    EXPECT_EQ(Box("a"), "10,20 994x150");
    EXPECT_EQ(Box("k"), "10,20 994x150");
    EXPECT_EQ(Box("j"), "0,0 40x20");
}
