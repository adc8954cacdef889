// Inline layout of real documents with the test container's exact text widths: a 10px font is
// 12px tall (ascent 8, descent 4, x-height 5) and every byte is 10px wide.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Lantra.CssProperties.h"
#include "Lantra.LineBox.h"
#include "Lantra.RenderInline.h"
#include "Lantra.RenderInlineContext.h"
#include "Testkit.LantraContainer.h"
#include "Testkit.LantraTag.h"

namespace lantra {
namespace {

template <class T> T* FindItem(TLantraRenderItem* Root, const TLantraElement* E)
{
    if (!Root) return nullptr;
    if (auto* R = dynamic_cast<T*>(Root); R && (!E || Root->Element() == E)) return R;
    for (const auto& C : Root->Children())
        if (T* R = FindItem<T>(C.get(), E)) return R;
    return nullptr;
}

class CountingContainer : public test::TTestContainer {
public:
    int Calls = 0;
    float TextWidth(const std::string& Text, TLantraFontHandle Font) override
    {
        ++Calls;
        return TTestContainer::TextWidth(Text, Font);
    }
    void FillRect(TLantraDrawContext, const TLantraWebColor&, const TLantraPosition& Box) override
    {
        Drawn.push_back("fill " + BoxText(Box));
    }
    void DrawLine(TLantraDrawContext, const TLantraWebColor&, TLantraTextDecorationStyle, float X1, float Y1, float X2,
                  float Y2, float) override
    {
        Drawn.push_back("line " + BoxText(Position(X1, Y1, X2 - X1, Y2 - Y1)));
    }
};

class InlineLayout : public ::testing::Test {
protected:
    CountingContainer Host;
    std::unique_ptr<TLantraHtmlDocument> Doc;

    InlineLayout() { Host.CharWidth = 10; }

    void Load(const std::string& Body, float Width)
    {
        Doc = TLantraHtmlDocument::LoadHtml(
            "<html><head><style>body { margin: 0; font: 10px serif }</style></head><body>" + Body + "</body></html>",
            &Host);
        Render(Width);
    }
    void Render(float Width) { Doc->Render(Width); }
    TLantraRenderItem* Root() const { return Doc->RootRender(); }
    TLantraElement* El(const std::string& Id) const
    {
        TLantraElement* E = Doc->GetElementById(Id);
        EXPECT_NE(E, nullptr) << Id;
        return E;
    }
    TLantraRenderInlineContext* Context(const std::string& Id) const
    {
        auto* C = FindItem<TLantraRenderInlineContext>(Root(), El(Id));
        EXPECT_NE(C, nullptr) << Id;
        return C;
    }
    TLantraRenderItem* Box(const std::string& Id) const
    {
        auto* R = FindItem<TLantraRenderItem>(Root(), El(Id));
        EXPECT_NE(R, nullptr) << Id;
        return R;
    }
    std::vector<TLantraPosition> Fragments(const std::string& Id) const
    {
        std::vector<TLantraPosition> R;
        if (TLantraRenderItem* B = Box(Id)) B->GetFragmentRects(R);
        return R;
    }
    // The text of every line, its runs joined.
    std::vector<std::string> LineTexts(const std::string& Id) const
    {
        std::vector<std::string> R;
        for (const auto& L : Context(Id)->Lines()) {
            std::string T;
            for (const auto& I : L->Items()) {
                if (I->IsEdge()) continue;
                if (auto* Run = dynamic_cast<TLantraRenderText*>(I->RenderItem())) {
                    std::string S;
                    Run->GetText(S);
                    T += S;
                } else {
                    T += "[]";
                }
            }
            R.push_back(T);
        }
        return R;
    }
    std::vector<float> LineTops(const std::string& Id) const
    {
        std::vector<float> R;
        for (const auto& L : Context(Id)->Lines()) R.push_back(L->Top());
        return R;
    }
    // The x of every text run of the first line.
    std::vector<float> FirstLineXs(const std::string& Id) const
    {
        std::vector<float> R;
        for (const auto& I : Context(Id)->Lines().front()->Items())
            if (!I->IsEdge()) R.push_back(I->RenderItem()->Pos.X);
        return R;
    }
};

using Lines = std::vector<std::string>;

TEST_F(InlineLayout, BreaksAtSpacesAndDropsCollapsedSpaces)
{
    Load("<p id=p style='margin:0'>  aaa bbb   ccc <b>dd</b>ee\n fff</p>", 85);
    EXPECT_EQ(LineTexts("p"), (Lines{"aaa bbb", "ccc ddee", "fff"}));
    EXPECT_EQ(LineTops("p"), (std::vector<float>{0, 12, 24}));
    EXPECT_EQ(Context("p")->Pos.Height, 36);
    // The trailing space left the first line; the second holds two runs of one word.
    EXPECT_FLOAT_EQ(Context("p")->Lines()[0]->Width(), 70);
    EXPECT_FLOAT_EQ(Context("p")->Lines()[1]->Width(), 80);
}

TEST_F(InlineLayout, CjkBreaksBetweenIdeographsButNotAtPunctuation)
{
    // Every character is three bytes, 30px, and two fit a line. The ideographs of 一二。三「四五
    // may part, but the full stop (in an element of its own) may not begin a line and the opening
    // bracket may not end one.
    Load("<p id=p style='margin:0'>\xE4\xB8\x80\xE4\xBA\x8C<b>\xE3\x80\x82</b>\xE4\xB8\x89<b>\xE3\x80\x8C</b>"
         "\xE5\x9B\x9B\xE4\xBA\x94</p>",
         65);
    EXPECT_EQ(LineTexts("p"), (Lines{"\xE4\xB8\x80", "\xE4\xBA\x8C\xE3\x80\x82", "\xE4\xB8\x89",
                                     "\xE3\x80\x8C\xE5\x9B\x9B", "\xE4\xBA\x94"}));
}

TEST_F(InlineLayout, NowrapAndPreKeepLinesWhole)
{
    Load("<p id=a style='margin:0;white-space:nowrap'>aaa bbb ccc</p>"
         "<p id=b style='margin:0;white-space:pre'>aa  bb\n\ncc </p>"
         "<p id=c style='margin:0;white-space:pre-wrap'>aa    bb cc</p>",
         55);
    EXPECT_EQ(LineTexts("a"), (Lines{"aaa bbb ccc"}));
    // The breaks end their lines and leave them; the empty line keeps its height.
    EXPECT_EQ(LineTexts("b"), (Lines{"aa  bb", "", "cc "}));
    EXPECT_EQ(LineTops("b"), (std::vector<float>{0, 12, 24}));
    // Preserved spaces hang at the end of a wrapped line.
    EXPECT_EQ(LineTexts("c"), (Lines{"aa    ", "bb cc"}));
}

TEST_F(InlineLayout, OverflowWrapCutsLongWordsOnlyWhereAllowed)
{
    const std::string Word(30, 'x'); // 300px
    Load("<p id=n style='margin:0'>" + Word + "</p><p id=b style='margin:0;overflow-wrap:break-word'>a " + Word +
             "</p>",
         100);
    EXPECT_EQ(LineTexts("n"), (Lines{Word}));
    EXPECT_EQ(LineTexts("b"), (Lines{"a", std::string(10, 'x'), std::string(10, 'x'), std::string(10, 'x')}));

    // A second layout merges the cut runs back before cutting again.
    Render(150);
    EXPECT_EQ(LineTexts("b"), (Lines{"a", std::string(15, 'x'), std::string(15, 'x')}));

    // Measuring takes break-word words whole (the min-content width stays); anywhere cuts them.
    for (const char* Wrap : {"normal", "break-word", "anywhere"}) {
        SCOPED_TRACE(Wrap);
        Load(std::string("<p id=p style='margin:0;overflow-wrap:") + Wrap + "'>" + Word + "</p>", 100);
        EXPECT_FLOAT_EQ(Doc->MeasureWidth(100), std::string(Wrap) == "anywhere" ? 100 : 300);
    }
}

TEST_F(InlineLayout, WordBreakingNeverCutsAGraphemeCluster)
{
    // e + combining acute: three bytes, 30px a cluster.
    std::string Word;
    for (int I = 0; I < 4; ++I) Word += "e\xCC\x81";
    Load("<p id=p style='margin:0;overflow-wrap:anywhere'>" + Word + "</p>", 45);
    EXPECT_EQ(LineTexts("p"), (Lines(4, "e\xCC\x81")));
    // Narrower than one cluster: still one a line, and the layout ends.
    Load("<p id=p style='margin:0;overflow-wrap:anywhere'>" + Word + "</p>", 5);
    EXPECT_EQ(LineTexts("p"), (Lines(4, "e\xCC\x81")));
}

TEST_F(InlineLayout, WordsAcrossElementsMoveWholeUnlessWbrSplitsThem)
{
    Load("<p id=a style='margin:0'>aaaa foo<b id=ba>bar</b></p><p id=b style='margin:0'>aaaa foo<wbr><b>bar</b></p>",
         80);
    EXPECT_EQ(LineTexts("a"), (Lines{"aaaa", "foobar"}));
    EXPECT_EQ(LineTexts("b"), (Lines{"aaaa foo", "bar"}));
    // The b's start edge went with its word: its only fragment is on the second line.
    const std::vector<TLantraPosition> R = Fragments("ba");
    ASSERT_EQ(R.size(), 1u);
    EXPECT_FLOAT_EQ(R[0].X, 30);
    EXPECT_FLOAT_EQ(R[0].Y, 12);
    EXPECT_FLOAT_EQ(R[0].Width, 30);
}

TEST_F(InlineLayout, SpanOverThreeLinesGetsThreeFragments)
{
    Load("<p id=p style='margin:0'>a <span id=s style='padding:0 5px'>bbb ccc ddd</span> e</p>", 55);
    EXPECT_EQ(LineTexts("p"), (Lines{"a bbb", "ccc", "ddd e"}));
    const std::vector<TLantraPosition> R = Fragments("s");
    ASSERT_EQ(R.size(), 3u);
    // Left padding on the first fragment, right padding on the last; font height tall.
    EXPECT_FLOAT_EQ(R[0].X, 20);
    EXPECT_FLOAT_EQ(R[0].Width, 35);
    EXPECT_FLOAT_EQ(R[1].X, 0);
    EXPECT_FLOAT_EQ(R[1].Width, 30);
    EXPECT_FLOAT_EQ(R[2].Width, 35);
    EXPECT_FLOAT_EQ(R[1].Y, 12);
    EXPECT_FLOAT_EQ(R[1].Height, 12);
}

TEST_F(InlineLayout, JustifySpreadsTheFreeSpaceOverTheGaps)
{
    // The first line holds five items (three words, two spaces), 180px wide in 220px: each space
    // takes half of the 40px, the last word ends flush right.
    Load("<p id=p style='margin:0;text-align:justify'>aaaaaa bbbbbb cccc dddddd</p>"
         "<p id=w style='margin:0;text-align:justify'>a b cccccccccccccccccccc</p>",
         220);
    EXPECT_EQ(FirstLineXs("p"), (std::vector<float>{0, 60, 90, 150, 180}));
    // More than a quarter of the content free: left as it is; so is the last line.
    EXPECT_EQ(FirstLineXs("w"), (std::vector<float>{0, 10, 20}));
    EXPECT_FLOAT_EQ(Context("p")->Lines().back()->Items().front()->RenderItem()->Pos.X, 0);
    // A word split over elements stays whole: no gap at the box's edges (30px free, two spaces).
    Load("<p id=e style='margin:0;text-align:justify'>aaaaaa bb<b>cc</b> dddd eeeeeeeeee</p>", 190);
    EXPECT_EQ(FirstLineXs("e"), (std::vector<float>{0, 60, 85, 105, 125, 150}));
}

TEST_F(InlineLayout, RightAndCenterShiftTheLine)
{
    Load("<p id=r style='margin:0;text-align:right'>aa bb</p><p id=c style='margin:0;text-align:center'>aa bb</p>",
         101);
    EXPECT_EQ(FirstLineXs("r"), (std::vector<float>{51, 71, 81}));
    EXPECT_EQ(FirstLineXs("c"), (std::vector<float>{25.5f, 45.5f, 55.5f}));
}

struct TVaCase {
    const char* Align;
    float LineHeight, BoxY, TextY;
};

TEST_F(InlineLayout, VerticalAlignOfAnInlineBlock)
{
    // A box 20px tall (its padding; its content box is 10px down) beside text whose baseline is 8
    // below its top.
    const TVaCase Cases[] = {
        {"baseline", 24, 10, 12}, // box bottom on the baseline
        {"sub", 22, 10, 10}, // 0.25 x ascent lower
        {"super", 26.8f, 10, 14.8f},
        {"top", 20, 10, 0},
        {"text-top", 20, 10, 0},
        {"middle", 20, 10, 4.5f}, // centre 2.5 (half the x-height) above the baseline
        {"bottom", 20, 10, 8},
        {"text-bottom", 20, 10, 8},
        // Lengths raise the box; a percentage is of its own line height (12px here).
        {"5px", 29, 10, 17},
        {"-0.5em", 20, 10, 7},
        {"-50%", 20, 10, 6},
    };
    for (const TVaCase& C : Cases) {
        SCOPED_TRACE(C.Align);
        Load(std::string("<p id=p style='margin:0'>x<span id=b style='display:inline-block;width:20px;padding:10px 0;"
                         "vertical-align:") +
                 C.Align + "'></span></p>",
             200);
        const auto& L = Context("p")->Lines().front();
        EXPECT_NEAR(L->Height(), C.LineHeight, 1e-3);
        EXPECT_NEAR(Box("b")->Pos.Y, C.BoxY, 1e-3);
        EXPECT_NEAR(L->Items().front()->RenderItem()->Pos.Y, C.TextY, 1e-3);
    }
}

TEST_F(InlineLayout, SubAndSuperShiftRunsByTheParentsAscent)
{
    Load("<p id=p style='margin:0'>x<span id=u style='vertical-align:super'>u</span>"
         "<span id=d style='vertical-align:sub'>d</span></p>",
         200);
    const auto& Items = Context("p")->Lines().front()->Items();
    std::vector<float> Ys;
    for (const auto& I : Items)
        if (!I->IsEdge()) Ys.push_back(I->RenderItem()->Pos.Y);
    ASSERT_EQ(Ys.size(), 3u);
    EXPECT_NEAR(Ys[1] - Ys[0], -2.8f, 1e-3);
    EXPECT_NEAR(Ys[2] - Ys[0], 2, 1e-3);
    EXPECT_NEAR(Context("p")->Lines().front()->Height(), 16.8f, 1e-3);
}

TEST_F(InlineLayout, VerticalAlignOfInlineBoxes)
{
    // Each span's run against the x before it (ascent 8 of a 12px font box at 10px): middle puts
    // the box's middle (not its baseline) half the x-height above the baseline; lengths raise it.
    const struct {
        const char* Style;
        float Dy;
    } Cases[] = {
        {"vertical-align:middle;font-size:20px", -6.5f}, // font box 24 high, middle at -2.5
        {"vertical-align:3px", -3},
        {"vertical-align:50%", -6}, // of its line height, 12
        {"vertical-align:-0.2em;font-size:20px", 4 - 8}, // -4, and its ascent is 16
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Style);
        Load(std::string("<p id=p style='margin:0'>x<span id=s style='") + C.Style + "'>m</span></p>", 200);
        const auto& Items = Context("p")->Lines().front()->Items();
        std::vector<float> Ys;
        for (const auto& I : Items)
            if (!I->IsEdge()) Ys.push_back(I->RenderItem()->Pos.Y);
        ASSERT_EQ(Ys.size(), 2u);
        EXPECT_NEAR(Ys[1] - Ys[0], C.Dy, 1e-3);
    }
}

TEST_F(InlineLayout, ClippingInlineBlockSitsOnItsBottomMarginEdge)
{
    // 30px tall with a line of text inside: overflow hidden puts the baseline at the bottom of its
    // margin box (2px margin), so the line holds the box above the baseline and the x's descent.
    Load("<p id=p style='margin:0'>x<span id=b style='display:inline-block;height:30px;margin-bottom:2px;"
         "overflow:hidden'>y</span></p>",
         200);
    EXPECT_FLOAT_EQ(Context("p")->Lines().front()->Height(), 32 + 4);
    EXPECT_FLOAT_EQ(Box("b")->Pos.Y, 0);
    Load("<p id=p style='margin:0'>x<span id=b style='display:inline-block;height:30px;margin-bottom:2px'>y</span></p>",
         200);
    EXPECT_FLOAT_EQ(Context("p")->Lines().front()->Height(), 32); // on its text's baseline, 8 below its top
}

struct TLineHeightCase {
    const char* Value;
    float Height, TextY;
};

TEST_F(InlineLayout, LineHeightAddsHalfLeading)
{
    const TLineHeightCase Cases[] = {
        {"normal", 12, 0}, {"30px", 30, 9}, {"2", 20, 4}, {"150%", 15, 1.5f}, {"8px", 8, -2},
    };
    for (const TLineHeightCase& C : Cases) {
        SCOPED_TRACE(C.Value);
        Load(std::string("<p id=p style='margin:0;line-height:") + C.Value + "'>x y</p>", 200);
        const auto& L = Context("p")->Lines().front();
        EXPECT_FLOAT_EQ(L->Height(), C.Height);
        EXPECT_FLOAT_EQ(L->Items().front()->RenderItem()->Pos.Y, C.TextY);
        EXPECT_FLOAT_EQ(Context("p")->Pos.Height, C.Height);
    }
}

TEST_F(InlineLayout, TallInlineBlockMovesTheBaselineDown)
{
    // With a set line height, a 50px box on the baseline makes the line 50 + descent and half-leading
    // tall, and the baseline the line reports is where the items sit.
    Load("<div id=o style='display:inline-block;line-height:20px'>x<span id=b style='display:inline-block;"
         "padding:50px 5px 0'></span></div>y",
         200);
    const auto& L = Context("o")->Lines().front();
    EXPECT_FLOAT_EQ(L->Height(), 58);
    EXPECT_FLOAT_EQ(Box("b")->Pos.Y, 50);
    EXPECT_FLOAT_EQ(Context("o")->FirstBaseline(), 50);
}

TEST_F(InlineLayout, InlineBlockShrinksToItsContent)
{
    Load("<p id=p style='margin:0'>aa <span id=b style='display:inline-block;padding:2px'>hello</span> cc</p>", 300);
    EXPECT_FLOAT_EQ(Box("b")->Pos.Width, 50);
    EXPECT_FLOAT_EQ(Box("b")->Pos.X, 32);
    EXPECT_EQ(LineTexts("p"), (Lines{"aa [] cc"}));
    // Its baseline (2 + 8 below its margin top) sits on the line's.
    EXPECT_FLOAT_EQ(Box("b")->Pos.Y, 2);
    EXPECT_FLOAT_EQ(Context("p")->Lines().front()->Height(), 16);
    // Starting a line, or wrapped to the next, it shrinks all the same.
    Load("<p id=p style='margin:0'><span id=a style='display:inline-block'>hello</span> "
         "<span id=b style='display:inline-block'>world</span></p>",
         100);
    EXPECT_FLOAT_EQ(Box("a")->Pos.Width, 50);
    EXPECT_FLOAT_EQ(Box("b")->Pos.Width, 50);
    EXPECT_FLOAT_EQ(Box("b")->Pos.Y, 12);
}

TEST_F(InlineLayout, WrappedContentShrinksToTheWholeWidth)
{
    // An inline-block or a float whose words wrap takes all the width it had, not its widest line.
    Load("<div style='width:100px'><span id=b style='display:inline-block'>aaa bbb cc</span></div>"
         "<div style='width:100px'><div id=f style='float:left'>aaa bbb cc</div></div>",
         300);
    EXPECT_FLOAT_EQ(Box("b")->Pos.Width, 100);
    EXPECT_FLOAT_EQ(Box("f")->Pos.Width, 100);
    Load("<div style='width:100px'><span id=b style='display:inline-block'>aaa bbb</span></div>", 300);
    EXPECT_FLOAT_EQ(Box("b")->Pos.Width, 70);
    // Floats that go below each other for want of room wrap too.
    Load("<div style='width:100px'><div id=g style='float:left'><div style='float:left;width:60px;height:5px'></div>"
         "<div style='float:left;width:60px;height:5px'></div></div></div>",
         300);
    EXPECT_FLOAT_EQ(Box("g")->Pos.Width, 100);
    EXPECT_FLOAT_EQ(Box("g")->Pos.Height, 10);
}

TEST_F(InlineLayout, AnAbsoluteBoxInTheTextSitsWhereItWouldHaveStarted)
{
    // At the end of the line so far, on that line's top; a space before it counts only if
    // something follows on the line.
    Load("<div id=p style='width:70px'><span><span id=s style='position:absolute'>xx</span>aaa bbb ccc "
         "<span id=a style='position:absolute'>xx</span>ddd</span></div>",
         300);
    EXPECT_EQ(LineTexts("p"), (Lines{"aaa bbb", "ccc ddd"}));
    EXPECT_FLOAT_EQ(Box("s")->Pos.X, 0);
    EXPECT_FLOAT_EQ(Box("s")->Pos.Y, 0);
    EXPECT_FLOAT_EQ(Box("a")->Pos.X, 40);
    EXPECT_FLOAT_EQ(Box("a")->Pos.Y, LineTops("p")[1]);
    EXPECT_FLOAT_EQ(Box("a")->Pos.Width, 20);
    Load("<div id=p><span>aaa <span id=a style='position:absolute'>xx</span></span></div>", 300);
    EXPECT_FLOAT_EQ(Box("a")->Pos.X, 30);
}

TEST_F(InlineLayout, AWordTooWideBesideAFloatGoesBelowIt)
{
    // Inside a span, so that the line starts with the span's edge: the word still moves down.
    Load("<div id=p><div style='float:left;width:80px;height:30px'></div><span>aaaaa</span></div>", 100);
    EXPECT_EQ(LineTexts("p"), (Lines{"aaaaa"}));
    EXPECT_FLOAT_EQ(Context("p")->Lines()[0]->Top(), 30);
    EXPECT_FLOAT_EQ(Context("p")->Lines()[0]->Left(), 0);
}

TEST_F(InlineLayout, LinesBesideAFloatAreShortened)
{
    Load("<div id=p><div style='float:left;width:50px;height:30px'></div>aaa bbb ccc ddd eee</div>", 130);
    EXPECT_EQ(LineTexts("p"), (Lines{"aaa bbb", "ccc ddd", "eee"}));
    EXPECT_EQ(FirstLineXs("p").front(), 50);
    EXPECT_FLOAT_EQ(Context("p")->Lines()[1]->Left(), 50);
    EXPECT_FLOAT_EQ(Context("p")->Lines()[2]->Left(), 50); // 24 < 30: still beside it
    Load("<div id=p><div style='float:right;width:50px;height:20px'></div>aaa bbb ccc ddd eee</div>", 130);
    EXPECT_EQ(LineTexts("p"), (Lines{"aaa bbb", "ccc ddd", "eee"}));
    EXPECT_FLOAT_EQ(Context("p")->Lines()[2]->Right(), 130);
}

TEST_F(InlineLayout, AFloatMetMidLineRebuildsTheLine)
{
    Load("<p id=p style='margin:0'>aaa <span id=f style='float:left;width:30px;height:10px'></span>bbb ccc</p>", 100);
    EXPECT_EQ(LineTexts("p"), (Lines{"aaa bbb", "ccc"}));
    EXPECT_EQ(FirstLineXs("p").front(), 30);
    EXPECT_FLOAT_EQ(Box("f")->Pos.X, 0);
    EXPECT_FLOAT_EQ(Box("f")->Pos.Y, 0);
}

TEST_F(InlineLayout, BreaksAndEmptyLines)
{
    Load("<p id=p style='margin:0;line-height:15px'>a<br><br>b  <span> </span></p>", 200);
    EXPECT_EQ(LineTexts("p"), (Lines{"a", "", "b"}));
    EXPECT_EQ(LineTops("p"), (std::vector<float>{0, 15, 30}));
    // Only collapsed spaces: no line at all, and the height stays as it was.
    Load("<p id=p style='margin:0'>  <span> </span> </p>", 200);
    EXPECT_TRUE(Context("p")->Lines().empty());
    EXPECT_FLOAT_EQ(Context("p")->Pos.Height, 0);
}

TEST_F(InlineLayout, TextIndentAndInsideMarkersIndentTheFirstLineOnly)
{
    Load("<p id=p style='margin:0;text-indent:10px'>aaa bbb</p>"
         "<ul style='margin:0;padding:0'><li id=l style='list-style-position:inside'>aaa bbb</li></ul>",
         75);
    EXPECT_FLOAT_EQ(Context("p")->Lines()[0]->Left(), 10);
    EXPECT_FLOAT_EQ(Context("p")->Lines()[1]->Left(), 0);
    EXPECT_FLOAT_EQ(Context("l")->Lines()[0]->Left(), 10); // one font size for the marker
    EXPECT_EQ(LineTexts("p"), (Lines{"aaa", "bbb"}));
}

TEST_F(InlineLayout, CellContentMovesForVerticalAlign)
{
    // The table layout asks a cell to move its content; a block with a height stands in for the cell.
    Load("<div id=c style='height:52px;vertical-align:middle'>aa <span id=s>bb</span></div>", 200);
    Context("c")->Pos.Height = 52;
    Context("c")->AlignContentVertically();
    EXPECT_FLOAT_EQ(Context("c")->Lines().front()->Top(), 20);
    const std::vector<TLantraPosition> R = Fragments("s");
    ASSERT_EQ(R.size(), 1u);
    EXPECT_FLOAT_EQ(R[0].Y, 20);
}

TEST_F(InlineLayout, HalfAPixelOfToleranceAtTheLineEnd)
{
    for (const auto& [Width, Lines] : {std::pair{"30.5px", 1u}, std::pair{"30.6px", 2u}}) {
        SCOPED_TRACE(Width);
        Load(std::string("<p id=p style='margin:0'>aaaaaa <span style='display:inline-block;width:") + Width +
                 "'></span></p>",
             100);
        EXPECT_EQ(LineTexts("p").size(), Lines);
    }
}

TEST_F(InlineLayout, RunsSplitMergeBackAndFindTheNearestFragment)
{
    Load("<p id=p style='margin:0;overflow-wrap:anywhere'>" + std::string(25, 'x') + "</p>", 100);
    auto* A = FindItem<TLantraRenderText>(Context("p"), nullptr);
    ASSERT_NE(A, nullptr);
    TLantraRenderText* B = A->Next();
    ASSERT_NE(B, nullptr);
    TLantraRenderText* C = B->Next();
    ASSERT_NE(C, nullptr);
    EXPECT_EQ(C->Next(), nullptr);
    EXPECT_EQ(B->Previous(), A);
    EXPECT_EQ(A->TextStart(), 0);
    EXPECT_EQ(B->TextStart(), 10);
    EXPECT_EQ(C->TextStart(), 20);
    EXPECT_EQ(C->TextEnd(), TLantraRenderText::ToTheEnd);
    std::string T;
    B->GetText(T);
    EXPECT_EQ(T, std::string(10, 'x'));
    EXPECT_FALSE(A->IsWhole());
    EXPECT_FLOAT_EQ(C->Pos.Width, 50);
    EXPECT_FLOAT_EQ(B->Pos.Y, 12);

    // Halfway between the first two lines' centres the earlier wins.
    EXPECT_EQ(A->NearestFragment(12), A);
    EXPECT_EQ(A->NearestFragment(12.5f), B);
    EXPECT_EQ(A->NearestFragment(100), C);

    const size_t Children = A->Parent()->Children().size();
    C->MergeBack();
    B->MergeBack();
    EXPECT_TRUE(A->IsWhole());
    EXPECT_EQ(A->Next(), nullptr);
    EXPECT_EQ(A->Parent()->Children().size(), Children - 2);
}

TEST_F(InlineLayout, FittingALongWordMeasuresLogarithmically)
{
    Load("<p id=p style='margin:0;overflow-wrap:anywhere'>" + std::string(20000, 'x') + "</p>", 100);
    Host.Calls = 0;
    Render(995); // 99 bytes a line, 203 lines
    // A byte-by-byte search would measure some 20,000 prefixes a line.
    EXPECT_GT(Host.Calls, 203);
    EXPECT_LT(Host.Calls, 203 * 16);
}

TEST_F(InlineLayout, HostileSizesEnd)
{
    // An indent far past the line, and a breakable word in a box with no room at all.
    Load("<p id=a style='margin:0;text-indent:1e9px'>aa bb</p>", 100);
    EXPECT_FLOAT_EQ(Context("a")->Lines().front()->Left(), 10000000);
    EXPECT_EQ(LineTexts("a"), (Lines{"aa", "bb"}));
    Load("<p id=b style='margin:0;overflow-wrap:anywhere'>" + std::string(1000, 'x') + "</p>", 0);
    EXPECT_EQ(LineTexts("b").size(), 1000u);
}

TEST_F(InlineLayout, TextRunsPaintTheirTextSelectionAndBlockDecorations)
{
    Load("<p id=p style='margin:0;text-decoration:underline'>abcdef <span>gh</span></p>", 200);
    std::vector<TLantraRenderText*> Runs;
    for (const auto& I : Context("p")->Lines().front()->Items())
        if (auto* R = dynamic_cast<TLantraRenderText*>(I->RenderItem()); R && !I->IsEdge()) Runs.push_back(R);
    ASSERT_EQ(Runs.size(), 3u);
    TLantraElement* Word = Runs[0]->Element();
    Doc->StartSelectionAt(Word, 2);
    Doc->ExtendSelectionTo(Word, 6);
    Host.Drawn.clear();
    for (TLantraRenderText* R : Runs) R->Element()->Draw(nullptr, TLantraPosition(), R, 5, 7);
    // The underline of the p is drawn under its own runs; the span's run is left to the span.
    EXPECT_EQ(Host.Drawn, (std::vector<std::string>{"fill 25,7,40,12", "text abcdef 5,7,60,12", "line 5,17,60,0",
                                                    "text   65,7,10,12", "line 65,17,10,0", "text gh 75,7,20,12"}));
}

TEST_F(InlineLayout, TopAlignedBoxTallerThanTheBottomGroupLeavesTheTextAtTheTop)
{
    Load("<p id=p style='margin:0;line-height:12px'>x<span style='display:inline-block;width:5px;padding-top:40px;"
         "vertical-align:top'></span><span style='display:inline-block;width:5px;padding-top:10px;"
         "vertical-align:bottom'></span></p>",
         200);
    const auto& L = Context("p")->Lines().front();
    EXPECT_FLOAT_EQ(L->Height(), 40);
    EXPECT_FLOAT_EQ(L->Items().front()->RenderItem()->Pos.Y, 0);
}

TEST_F(InlineLayout, RelativeSpanMovesItsRunsAndFragmentsOncePerLayout)
{
    Load("<p id=p style='margin:0'>aa <span id=s style='position:relative;left:10px;top:5px;padding:0 "
         "3px'>bb</span></p>",
         200);
    for (int Pass = 0; Pass < 2; ++Pass) {
        SCOPED_TRACE(Pass);
        if (Pass) Render(200);
        const std::vector<TLantraPosition> R = Fragments("s");
        ASSERT_EQ(R.size(), 1u);
        EXPECT_FLOAT_EQ(R[0].X, 40);
        EXPECT_FLOAT_EQ(R[0].Y, 5);
        EXPECT_FLOAT_EQ(R[0].Width, 26);
        // The run moves with the span's box, not a second time by itself.
        const TLantraRenderItem* Run = Box("s")->Children().front().get();
        EXPECT_FLOAT_EQ(Run->AbsoluteRect().X, 43);
        EXPECT_FLOAT_EQ(Run->AbsoluteRect().Y, 5);
    }
}

TEST_F(InlineLayout, AFloatOnALaterLineLeavesTheLinesBeforeIt)
{
    // Room beside the line's words (its trailing space hangs): the float goes to the line's top
    // and the line is laid out again beside it.
    Load("<p id=p style='margin:0'>aaaa bbbb cccc dddd <span id=f style='float:left;width:10px;height:10px'></span>"
         "eeee</p>",
         100);
    EXPECT_EQ(LineTexts("p"), (Lines{"aaaa bbbb", "cccc dddd", "eeee"}));
    EXPECT_FLOAT_EQ(Context("p")->Lines()[1]->Left(), 10);
    EXPECT_FLOAT_EQ(Box("f")->Pos.Y, 12);
    // No room: the float goes below the line, beside the next one.
    Load("<p id=p style='margin:0'>aaaa bbbb cccc dddd <span id=f style='float:left;width:20px;height:10px'></span>"
         "eeee</p>",
         100);
    EXPECT_EQ(LineTexts("p"), (Lines{"aaaa bbbb", "cccc dddd", "eeee"}));
    EXPECT_FLOAT_EQ(Context("p")->Lines()[1]->Left(), 0);
    EXPECT_FLOAT_EQ(Context("p")->Lines()[2]->Left(), 20);
    EXPECT_FLOAT_EQ(Box("f")->Pos.Y, 24);
}

TEST_F(InlineLayout, LayoutIsLinearInRuns)
{
    auto Visits = [&](int Words) {
        std::string Text;
        for (int I = 0; I < Words; ++I) Text += (I % 7 == 0 ? "<b>word</b> " : "word ");
        Load("<p id=p>" + Text + "</p>", 300);
        LineItemVisits = 0;
        Render(300);
        EXPECT_GT(Context("p")->Lines().size(), size_t(Words / 7));
        return double(LineItemVisits);
    };
    const double Small = Visits(1000), Large = Visits(100000);
    EXPECT_LT(Large / Small, 120);
    EXPECT_GT(Large / Small, 80);
}

} // namespace
} // namespace lantra
