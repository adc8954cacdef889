#include <gtest/gtest.h>

#include <string>

#include "Lantra.RenderItem.h"
#include "Lantra.ScrollView.h"
#include "PaintPage.h"
#include "Testkit.LantraContainer.h"
#include "Testkit.LantraTag.h"

using namespace lantra;

namespace {

struct TPage {
    test::TTestContainer Host;
    std::unique_ptr<TLantraHtmlDocument> Doc;

    explicit TPage(const std::string& Body) { Doc = test::LoadPaintPage(Body, &Host); }
    TLantraRenderItem* Item(const char* Id) const { return Doc->GetElementById(Id)->FirstRender(); }
    // What the pointer handling gets: the id, else the tag name, of the element under a point.
    std::string At(float X, float Y, float VX, float VY) const
    {
        return Name(Doc->HitTestHook ? Doc->HitTestHook(X, Y, VX, VY).Element : nullptr);
    }
    std::string At(float X, float Y) const { return At(X, Y, X, Y); }
    static std::string Name(const TLantraElement* E)
    {
        if (!E) return "nil";
        const std::string Id = E->GetAttr("id", "");
        return Id.empty() ? E->TagName() : Id;
    }
};

const char* StackPage = R"html(<html data-box="0 0 1024 340"><style>body{margin:0}</style><body data-box="0 0 1024 340">
<div id=bg data-box="0 0 400 300" style="position:relative">
  <div id=neg style="position:absolute; z-index:-1; left:0; top:0; width:100px; height:100px"></div>
  <div id=blk data-box="0 0 400 50"></div>
  <div id=a style="position:absolute; z-index:1; left:150px; top:0; width:100px; height:100px"></div>
  <div id=b style="position:absolute; z-index:1; left:200px; top:50px; width:100px; height:100px"></div>
  <div id=c style="position:absolute; left:220px; top:60px; width:20px; height:20px"></div>
  <div id=clip style="position:absolute; left:0; top:200px; width:50px; height:50px; overflow:hidden">
    <div id=out data-box="0 0 200 20"></div></div>
  <div id=rot style="position:absolute; left:300px; top:200px; width:100px; height:20px; transform:rotate(90deg)"></div>
  <div id=big style="position:absolute; left:0; top:260px; width:20px; height:20px; transform:translate(50px) scale(2)"></div>
  <div id=flat style="position:absolute; left:100px; top:200px; width:50px; height:50px; transform:scale(0)"></div>
</div>
<div id=first data-box="0 300 1024 40">
  <div id=pf style="position:absolute; left:0; top:300px; width:50px; height:40px"></div></div>
<div id=wrap data-box="0 300 1024 40"><div id=inner data-box="0 0 1024 40"></div>
  <div id=pw style="position:absolute; left:0; top:300px; width:50px; height:40px"></div></div>
<div id=sc style="position:absolute; left:500px; top:0; width:100px; height:50px; overflow:auto">
  <div id=s1 data-box="0 0 100 40"></div><div id=s2 data-box="0 40 100 100"></div></div>
<div id=fix style="position:fixed; left:700px; top:10px; width:50px; height:50px"></div>
)html";

} // namespace

TEST(LantraHitTest, ReversePaintingOrder)
{
    TPage P(StackPage);
    struct TCase {
        float X, Y;
        const char* Want;
        const char* Why;
    };
    const TCase Cases[] = {
        {10, 10, "blk", "in-flow blocks lie above negative z-indexes"},
        {10, 70, "neg", "a negative z-index lies above its context's own background"},
        {160, 10, "a", ""},
        {210, 60, "b", "equal z-indexes: the later box"},
        {225, 65, "b", "z-index 1 above z-index auto"},
        {235, 85, "b", ""},
        {20, 205, "out", "inside the clip"},
        {100, 205, "bg", "the part sticking out of overflow:hidden is not hit"},
        {350, 250, "rot", "found through the inverse of its rotation"},
        {390, 210, "bg", "where the unrotated box would be"},
        {45, 255, "big", "scaled about its centre and moved 50px: covers 40..80 wide, 250..290 high"},
        {5, 265, "bg", "its untransformed place"},
        {110, 210, "bg", "scale(0) is never found"},
        {100, 310, "inner", ""},
        {10, 310, "pw", "of two boxes at one place, the later in tree order"},
        {510, 5, "s1", ""},
        {720, 20, "fix", ""},
        {900, 500, "nil", "below the content"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.X << "," << C.Y << " " << C.Why);
        EXPECT_EQ(P.At(C.X, C.Y), C.Want);
    }
}

TEST(LantraHitTest, ScrollingFixedBoxesAndFilters)
{
    TPage P(StackPage);
    TLantraRenderItem* Sc = P.Item("sc");
    ASSERT_TRUE(Sc->ScrollView);
    Sc->ScrollView->ScrollYBy(40);
    EXPECT_EQ(P.At(510, 5), "s2");
    EXPECT_EQ(P.At(510, 45), "s2");
    EXPECT_EQ(P.At(510, 49.5f), "s2");
    // The document scrolled by 100: the fixed box stays at its place in the view.
    EXPECT_EQ(P.At(720, 120, 720, 20), "fix");
    EXPECT_NE(P.At(720, 20, 720, -80), "fix");

    // A filter that rejects the wrapper: what its phase walk found is dropped and the search goes on
    // with the earlier sibling.
    TLantraRenderItem* Root = P.Doc->RootRender();
    auto Reject = [](void* Datum, const TLantraRenderItem* Item) { return Item != Datum; };
    EXPECT_EQ(TPage::Name(Root->HitTestStackingContext(nullptr, nullptr, 10, 310, 10, 310)), "pw");
    EXPECT_EQ(TPage::Name(Root->HitTestStackingContext(Reject, P.Item("wrap"), 10, 310, 10, 310)), "pf");
}

// A sticky box is found where the last paint put it.
TEST(LantraHitTest, StickyBoxesWhereTheyWerePainted)
{
    TPage P(R"html(<html data-box="0 0 1024 400"><style>body{margin:0}</style><body data-box="0 0 1024 400">
        <div id=p data-box="0 50 1024 300"><div id=s data-box="0 50 1024 20" style="position:sticky; top:0"></div></div>)html");
    EXPECT_EQ(P.At(10, 110), "s");
    EXPECT_EQ(P.At(10, 160), "p");
    // Painted with the document scrolled by 150: the box sticks to the view's top, document y 150.
    P.Doc->Paint(nullptr, Position(0, 0, 1024, 768), 0, -150);
    EXPECT_EQ(P.At(10, 160), "s");
    EXPECT_EQ(P.At(10, 110), "p");
}

// Text runs placed by hand: the nearest-run query weighs lines far above columns.
TEST(LantraHitTest, TextRuns)
{
    test::TTreeBuilder T;
    TLantraHtmlTag* Div = T.Tag("div");
    T.Doc.SetRoot(Div);
    TLantraElement* Above = T.Text("above", Div);
    TLantraElement* Below = T.Text("below", Div);
    TLantraElement* Right = T.Text("right", Div);
    test::CascadeAndCompute(Div, {});
    TLantraRenderItem Root(Div);
    Root.Pos = Position(0, 0, 500, 500);
    auto Run = [&](TLantraElement* E, TLantraPosition P) {
        auto I = std::make_unique<TLantraRenderItem>(E);
        I->Pos = P;
        Root.AddChild(std::move(I));
    };
    Run(Above, Position(150, 80, 40, 19)); // ends 1px above y 100, 50px left of x 240
    Run(Below, Position(220, 102, 40, 20)); // starts 2px below, straight under
    Run(Right, Position(300, 150, 40, 20));
    EXPECT_EQ(Root.HitTestText(240, 100), Above);
    EXPECT_EQ(Root.HitTestText(330, 160), Right);
    EXPECT_EQ(Root.HitTestText(290, 160), Right);
    EXPECT_EQ(Root.HitTest(225, 110), Below);
    EXPECT_EQ(Root.HitTest(240, 100), nullptr);
}

// Text answers for its element where it runs out of the element's box, above the later box it
// runs over; a point meets a box when the pixel square from it does, so half a pixel above a
// box's top edge is on the box and its bottom edge is not.
TEST(LantraHitTest, OverflowingTextAndFractionalPoints)
{
    TPage P(R"html(<html><style>body{margin:0}</style><body>
        <div id=t style="width:20px; white-space:nowrap">aaaaaaaaaa</div>
        <div id=n style="height:20px"></div><div id=w style="height:20px; width:40px; background:red"></div>)html");
    const float H = P.Item("t")->Pos.Height;
    ASSERT_GT(H, 0);
    EXPECT_EQ(P.At(60, H / 2), "t"); // on the text, outside t's 20 px
    EXPECT_EQ(P.At(1000, H / 2), "body"); // past the text
    EXPECT_EQ(P.At(5, H - 0.5f), "t"); // the text above n's background
    EXPECT_EQ(P.At(100, H - 0.5f), "n");
    EXPECT_EQ(P.At(5, H + 20 - 0.5f), "w");
    EXPECT_EQ(P.At(39.5f, H + 25), "w");
    EXPECT_EQ(P.At(40, H + 25), "body");
    EXPECT_EQ(P.At(5, H + 40), "nil");
}

// Rounded corners take their corner off the box and off the clip of its content; an inline box
// answers on its border box, not the margins its fragments hold.
TEST(LantraHitTest, RoundedCornersAndInlineMargins)
{
    TPage P(R"html(<html><style>body{margin:0}</style><body>
        <div id=r style="width:100px; height:100px; border-radius:20px"></div>
        <div id=c style="width:100px; height:100px; border-radius:20px; overflow:hidden"><div id=k style="height:100px"></div></div>
        <div id=t style="height:20px"><span id=m style="margin-left:30px; margin-right:30px">ab</span></div>)html");
    struct TCase {
        float X, Y;
        const char* Want;
    };
    const TCase Cases[] = {
        {3, 3, "body"}, // outside the top-left corner's circle
        {10, 10, "r"}, // inside it
        {50, 0.5f, "r"}, // the straight edge between the corners
        {96.5f, 3, "body"}, // the top-right corner
        {3, 196, "body"}, // outside the clip's bottom-left corner: neither k nor c
        {50, 150, "k"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.X << "," << C.Y);
        EXPECT_EQ(P.At(C.X, C.Y), C.Want);
    }
    // "ab" is 16 px wide: the border box is 30..46, the margins 0..30 and 46..76.
    const float Y = P.Item("t")->AbsoluteRect().Y + 5;
    EXPECT_EQ(P.At(10, Y), "t");
    EXPECT_EQ(P.At(31, Y), "m");
    EXPECT_EQ(P.At(50, Y), "t");
}
