/*
 * Each test builds a small page from markup with TPage and checks what the library made of it.
 * P("id") gives the element, P.Css("id") its computed style, P.Doc the document, and P.Host
 * records what the document asked of its host, such as drawing calls, loaded images and anchor
 * events. No page is shared between tests, but the steps within a test depend on their order,
 * because clicks, hovering, key presses and added styles change the page for the checks after
 * them. Declared and Children turn an element's own style and its child list into short strings,
 * so one comparison covers a whole result.
 */
#include <gtest/gtest.h>

#include "Lantra.ElBeforeAfter.h"
#include "Lantra.ElControls.h"
#include "Lantra.ElImage.h"
#include "Lantra.ElText.h"
#include "Lantra.RenderItem.h"
#include "Lantra.Style.h"
#include "Lantra.StringId.h"
#include "LantraHtmlTestUtil.h"

using namespace lantra;
using namespace lantra::test;

namespace {

// Reads the element's own declared style, not the computed one, so a test can tell an attribute
// that was dropped ("-") from one that was stored as zero ("0").
std::string Declared(TLantraHtmlTag* E, int32_t Property)
{
    const TLantraPropertyValue* V = E->OwnStyle().GetProperty(Property);
    if (!V) return "-";
    switch (V->Kind) {
    case vkLength:
        // The cast cuts fractions off, so 1.9 would read "1", and a percent sign is the only unit
        // shown; any other length unit looks like a bare number.
        return std::to_string(int(V->Length.Value)) + (V->Length.Units == cssUnitsPercentage ? "%" : "");
    case vkKeyword:
        return "kw" + std::to_string(V->Keyword);
    default:
        return "kind" + std::to_string(V->Kind);
    }
}

// Only direct children are listed; a test that needs a deeper level calls this again on one of
// them.
std::string Children(const TLantraElement* E)
{
    std::string R;
    for (const TLantraElement* C : E->Children()) R += (R.empty() ? "" : "|") + C->DumpName();
    return R;
}

} // namespace

TEST(Elements, ClassAndIdAtoms)
{
    // P has a doctype and Q below has none, which decides case handling: P keeps "B" as written,
    // while Q, in quirks mode, gives "b" and finds id=Q when asked for "q".
    TPage P("<!doctype html><p id=p class='B  a'></p><p id=e class=''></p>");
    EXPECT_EQ(P("p")->ClassNames(), (std::vector<std::string>{"B", "a"}));
    auto Atoms = P("p")->ClassAtoms();
    // The atoms come sorted, while ClassNames keeps the order of the attribute ("B" before "a").
    EXPECT_TRUE(std::is_sorted(Atoms.begin(), Atoms.end()));
    EXPECT_TRUE(P("e")->ClassNames().empty());
    // Setting the attribute under an upper-case name must reach the same attribute and rebuild the
    // class list from it, not add a second one.
    P("p")->SetAttr("CLASS", "x");
    EXPECT_EQ(P("p")->ClassNames(), (std::vector<std::string>{"x"}));
    EXPECT_EQ(P("p")->GetAttr("CLASS", "d"), "x");
    // An attribute that is present but empty returns its empty value; the default "d" is for
    // absent attributes only.
    P("p")->SetAttr("title", "");
    EXPECT_EQ(P("p")->GetAttr("title", "d"), "");
    TPage Q("<p id=Q class='B a'>");
    EXPECT_EQ(Q("q")->ClassNames(), (std::vector<std::string>{"b", "a"}));
}

TEST(Elements, SelectorsOfEveryKind)
{
    // Each rule sets one side of margin or padding to its own small number, so the result shows
    // which rules matched. The 9px rules must match nothing here: 0n+0 asks for position 0 while
    // positions start at 1, and html has no parent element for "* > html". The comment and the
    // space in front of l1 must not count as children for :first-child.
    TPage P(R"(<!doctype html><html lang=fr><style>
        li:nth-child(2n+1) { margin-left: 1px } li:nth-child(-n+2) { margin-right: 1px }
        li:nth-child(0n+0) { margin-top: 9px } li:nth-child(2 of .x) { padding-left: 1px }
        li:first-child { padding-right: 1px } li:last-of-type { padding-top: 1px }
        [lang|=en] { margin-bottom: 1px } [data~=a] { margin-bottom: 2px } [t^=""] { margin-bottom: 9px }
        [k="text" i] { padding-bottom: 1px } p:empty { margin-left: 3px } p:lang(fr) { margin-right: 3px }
        p:is(.m, #zz) { padding-left: 3px } p:not(.m) { padding-right: 3px } li + li { padding-bottom: 2px }
        li ~ .x { margin-top: 4px } input:disabled { margin-left: 5px } input:enabled { margin-right: 5px }
        * > html { margin-left: 9px }
      </style><ul><!--c--> <li id=l1>a</li><li id=l2 class=x>b</li><li id=l3 class=x>c</li><li id=l4>d</li><li id=l5 class=x>e</li></ul>
      <p id=en lang=en-GB></p><p id=eng lang=english> </p><p id=d data="a b"></p><p id=ab data=ab class=m></p><p id=k k=Text></p>
      <fieldset disabled><legend><input id=in1></legend><legend><input id=in2></legend><input id=in3></fieldset>)");
    // Joins margin left, right, top, bottom, then a slash and padding in the same order, with no
    // separators. Two-digit values therefore run together: "331616/0301" reads as 3, 3, 16, 16 and
    // 0, 3, 0, 1.
    auto M = [&](const char* Id) {
        const auto& C = P.Css(Id);
        return std::to_string(int(C.MarginLeft.Value)) + std::to_string(int(C.MarginRight.Value)) +
               std::to_string(int(C.MarginTop.Value)) + std::to_string(int(C.MarginBottom.Value)) + "/" +
               std::to_string(int(C.PaddingLeft.Value)) + std::to_string(int(C.PaddingRight.Value)) +
               std::to_string(int(C.PaddingTop.Value)) + std::to_string(int(C.PaddingBottom.Value));
    };
    EXPECT_EQ(M("l1"), "1100/0100");
    EXPECT_EQ(M("l2"), "0140/0002");
    // l3 is child 3, so 2n+1 gives the left margin 1 and -n+2, which ends at child 2, gives
    // nothing. It follows another li and has class x (top margin 4), it is the second .x (left
    // padding 1), and "li + li" adds the bottom padding 2.
    EXPECT_EQ(M("l3"), "1040/1002");
    EXPECT_EQ(M("l4"), "0000/0002");
    EXPECT_EQ(M("l5"), "1040/0012");
    // p keeps the user-agent margins of 1em above and below unless a rule sets them.
    EXPECT_EQ(M("en"), "33161/0300");
    // |= accepts "en" or a value starting with "en-", so "english" keeps the 16px bottom margin.
    // The single space in this p is enough to stop :empty from matching.
    EXPECT_EQ(M("eng"), "031616/0300");
    EXPECT_EQ(M("d"), "33162/0300");
    // ~= compares whole words: "a b" on the element d holds the word a, while "ab" here does not,
    // so the bottom margin stays 16.
    EXPECT_EQ(M("ab"), "331616/3000");
    EXPECT_EQ(M("k"), "331616/0301");
    // Controls inside the first legend of a disabled fieldset stay enabled; those in a second
    // legend or outside a legend are disabled. Only the two horizontal margins are compared, since
    // the rules above set no other side for an input.
    EXPECT_EQ(M("in1").substr(0, 2), "05");
    EXPECT_EQ(M("in2").substr(0, 2), "50");
    EXPECT_EQ(M("in3").substr(0, 2), "50");
    EXPECT_FLOAT_EQ(P.Doc->Root()->Css().MarginLeft.Value, 0);
}

TEST(Elements, DynamicRulesAreRecordedAndAppliedOnRefresh)
{
    // p:hover does not match while the page loads, but the element must still remember the
    // selector, otherwise a later refresh would have nothing to test again.
    TPage P("<style>p:hover { margin-left: 4px } p.big { display: none }</style><p id=p>x</p>");
    TLantraHtmlTag* E = P("p");
    ASSERT_TRUE(E->UsedSelectors());
    bool SawHover = false;
    for (const auto& U : *E->UsedSelectors())
        if (U->Selector->Compound->Simple.size() == 1 && U->Selector->Compound->Simple[0]->Name == lsid_hover) {
            SawHover = true;
            EXPECT_FALSE(U->Applied);
        }
    EXPECT_TRUE(SawHover);
    // The return value tells whether the hover state changed, so the second call in a row gives
    // false. The new margin is read only after RefreshDynamicStyles.
    EXPECT_TRUE(E->OnMouseOver());
    EXPECT_FALSE(E->OnMouseOver());
    P.Doc->RefreshDynamicStyles();
    EXPECT_FLOAT_EQ(P.Css("p").MarginLeft.Value, 4);
    int Calls = 0;
    // The handler is set after the hover refresh, so the count covers just the switch to
    // display:none, which must be reported exactly once.
    P.Doc->OnChange = [&](TLantraDocument*) { ++Calls; };
    E->OwnStyle().AddDeclarations("display:none", "");
    E->ComputeStyles(false);
    EXPECT_EQ(Calls, 1);
}

TEST(Elements, CountersSurviveARefreshThatKeepsTheReset)
{
    // item starts at 2 and each li adds 1, so a has 3 and b has 4. A name without a number resets
    // to 0 and increments by 1: in .two, a is 2 + 1 = 3 and b is 0 + 3 = 3. The li:hover rule is
    // there to give the refresh something to restyle.
    TPage P(R"(<style>ol { counter-reset: item 2 other } li { counter-increment: item } li:hover { color: red }
        .two { counter-reset: a 2 b; counter-increment: a b 3 }</style>
        <ol id=o><li id=a>x</li><li id=b>y</li></ol><div id=t class=two></div>)");
    EXPECT_EQ(P("b")->GetCounterText("item", ""), "4");
    EXPECT_EQ(P("o")->GetCounterText("other", ""), "0");
    EXPECT_EQ(P("t")->GetCounterText("a", ""), "3");
    EXPECT_EQ(P("t")->GetCounterText("b", ""), "3");
    P("a")->OnMouseOver();
    P.Doc->RefreshDynamicStyles();
    // Restyling the first li must not apply its increment a second time, which would turn the 4
    // into 5.
    EXPECT_EQ(P("b")->GetCounterText("item", ""), "4");
}

TEST(Elements, GeneratedContent)
{
    TPage P(R"(<style>
        q::after { content: attr(title) } p::before { content: counter(n) ". " } p { counter-increment: n }
        .img::before { content: url("pic.png") } .none::before { content: none } ::before { content: "bare" }
        .esc::after { content: "\41 \  x" }
      </style><q id=q>a</q><p id=p>x</p><p id=i class=img>y</p><q id=n class=none>z</q><div id=d>w</div>
      <p id=e class=esc>v</p>)");
    // The ::after's attr() finds no title, so the children of the user-agent rule stay.
    EXPECT_EQ(Children(P("q")), "-tag-before [html_tag]|text: \"a\"|-tag-after [html_tag]");
    // The bytes are the UTF-8 forms of the opening and closing curly quotation marks.
    EXPECT_EQ(Children(P("q")->Children()[0]), "text: \"\xE2\x80\x9C\"");
    EXPECT_EQ(Children(P("q")->Children()[2]), "text: \"\xE2\x80\x9D\"");
    EXPECT_EQ(Children(P("p")), "-tag-before [html_tag]|text: \"x\"");
    // A content value becomes separate children: the counter gives "1", and the string ". " is
    // split into a text and a space.
    EXPECT_EQ(Children(P("p")->Children()[0]), "text: \"1\"|text: \".\"|space: \" \"");
    EXPECT_EQ(Children(P("i")->Children()[0]), "img src=\"pic.png\"");
    EXPECT_EQ(P("i")->Children()[0]->Children()[0]->GetAttr("style", ""), "display:inline-block");
    // content: none removes the box in front altogether instead of leaving an empty one, so the
    // ::after box is the last child that the code below takes.
    EXPECT_EQ(Children(P("n")), "text: \"z\"|-tag-after [html_tag]");
    EXPECT_EQ(Children(P("d")), "text: \"w\"");
    // The CSS escape \41 uses up the one space behind it and gives "A". The backslash with a space
    // is an escaped space, the next space is an ordinary one, and then comes x.
    EXPECT_EQ(Children(P("e")->Children().back()), "text: \"A\"|space: \" \"|space: \" \"|text: \"x\"");

    auto* After = dynamic_cast<TLantraElBeforeAfterBase*>(P("n")->Children().back());
    ASSERT_TRUE(After);
    // The rest of the test works whether or not the box has a child: the expected counts below are
    // 1 if it had one and 0 if not.
    TLantraElement* Kept = After->Children().empty() ? nullptr : After->Children()[0];
    TLantraStyle NoContent;
    NoContent.AddDeclarations("color: red", "");
    After->AddStyle(NoContent);
    // The pointers are compared, not the text: a style without content must leave the very same
    // child in place instead of building an equal one.
    EXPECT_EQ(After->Children().empty() ? nullptr : After->Children()[0], Kept);
    TLantraStyle Changed;
    Changed.AddDeclarations("content: 'y'", "");
    int Calls = 0;
    P.Doc->OnChange = [&](TLantraDocument*) { ++Calls; };
    // New content replaces the child. The old one is counted as retired, and the document reports
    // a single change.
    After->AddStyle(Changed);
    EXPECT_EQ(Children(After), "text: \"y\"");
    EXPECT_EQ(After->RetiredCount(), Kept ? 1u : 0u);
    EXPECT_EQ(Calls, Kept ? 1 : 0);
}

TEST(Elements, TableAttributes)
{
    // The attribute values mix upper case, a percent sign, zeros, words and empty strings to pin
    // down how each is read. For border, 2 is used as it is, 0 means no border, and "yes" falls
    // back to 1.
    TPage P(R"(<table id=t border=2 align=Center frame=HSIDES rules=rows cellpadding=4%><tr id=r align=right height=0>
        <td id=c>x</td><th id=h align=left width=0>y</th></tr></table>
        <table id=t0 border=0 width=0><tr><td id=c0>x</td></tr></table><table id=ty border=yes cellpadding=x><tr><td id=cy>x</td></tr></table>
        <table id=te border="" rules=groups><tr><th id=ce>x</th></tr></table>)");
    EXPECT_FLOAT_EQ(P.Css("t").Borders.Top.Width.Value, 2);
    EXPECT_EQ(P.Css("t").Borders.Left.Style, TLantraBorderStyle::None); // hsides
    EXPECT_EQ(P.Css("t").Borders.Top.Style, TLantraBorderStyle::Outset); // outset from the user-agent rule
    EXPECT_TRUE(P.Css("t").MarginLeft.IsPredefined());
    EXPECT_EQ(P.Css("t").BorderCollapse, TLantraBorderCollapse::Collapse);
    EXPECT_EQ(P.Css("c").Borders.Top.Style, TLantraBorderStyle::Solid); // rows: 1px solid above and below
    EXPECT_EQ(P.Css("c").Borders.Left.Style, TLantraBorderStyle::Inset); // inset from the table's border
    // cellpadding=4% is read up to its digits and gives 4, while cellpadding=x further down is
    // ignored and leaves the 1 that a cell has by default.
    EXPECT_FLOAT_EQ(P.Css("c").PaddingLeft.Value, 4);
    EXPECT_EQ(P.Css("c").TextAlign, TLantraTextAlign::WebkitRight); // -webkit-right from the row
    EXPECT_EQ(P.Css("h").TextAlign, TLantraTextAlign::WebkitLeft);
    // A width of 0 is dropped as if it were not written, on the cell as on the table t0 below, but
    // a height of 0 on the row is kept.
    EXPECT_EQ(Declared(P("h"), lsid_width), "-");
    EXPECT_EQ(Declared(P("r"), lsid_height), "0");
    EXPECT_FLOAT_EQ(P.Css("t0").Borders.Top.Width.Value, 0);
    EXPECT_EQ(P.Css("c0").Borders.Left.Style, TLantraBorderStyle::None);
    EXPECT_EQ(Declared(P("t0"), lsid_width), "-");
    EXPECT_FLOAT_EQ(P.Css("ty").Borders.Top.Width.Value, 1);
    EXPECT_EQ(P.Css("cy").Borders.Left.Style, TLantraBorderStyle::Inset);
    EXPECT_FLOAT_EQ(P.Css("cy").PaddingLeft.Value, 1);
    EXPECT_EQ(P.Css("ce").TextAlign, TLantraTextAlign::Center); // a bare th is centred
    EXPECT_EQ(P.Css("te").BorderCollapse, TLantraBorderCollapse::Collapse);
    EXPECT_EQ(P.Css("ce").Borders.Left.Style, TLantraBorderStyle::Inset); // table[border] td of the user-agent sheet
}

TEST(Elements, LegacyAttributesOfSimpleElements)
{
    TPage P(
        R"(<font id=f1 size=+2>a</font><font id=f2 size=-5>a</font><font id=f3 size=9>a</font><font id=f4 size=abc>a</font>
        <hr id=h1 size=1 noshade><hr id=h2 size=5><ol id=o1 type=I></ol><ol id=o2 type=i></ol><ul id=u1 type=CIRCLE></ul>
        <ul id=u2 type=1></ul><p id=p align=justify></p><body id=b bgcolor=ff0000 text="#00ff00" style="overflow:hidden">
        <a id=a href="">x</a><a id=l href=there>y</a><base href=b/><img id=i align=ABSMIDDLE><img id=il align=left>)");
    const float Medium = 16;
    // A signed size counts from 3, so +2 means size 5, which is 24 px at a 16 px medium. Sizes
    // beyond the scale, such as -5 and 9, are brought to its ends, and text that is no number
    // changes nothing.
    EXPECT_FLOAT_EQ(P.Css("f1").FontSizePx(), 24);
    EXPECT_LT(P.Css("f2").FontSizePx(), Medium);
    EXPECT_GT(P.Css("f3").FontSizePx(), 24);
    EXPECT_FLOAT_EQ(P.Css("f4").FontSizePx(), Medium);
    EXPECT_EQ(P.Css("h1").Borders.Left.Style, TLantraBorderStyle::Solid);
    // With size=1 the height and the bottom border are both 0, so the top border alone draws the
    // line. With size=5 the borders above and below take 1 px each and leave 3 for the height.
    EXPECT_FLOAT_EQ(P.Css("h1").Height.Value, 0);
    EXPECT_FLOAT_EQ(P.Css("h1").Borders.Bottom.Width.Value, 0);
    EXPECT_FLOAT_EQ(P.Css("h2").Height.Value, 3);
    EXPECT_EQ(P.Css("h2").Borders.Left.Style, TLantraBorderStyle::Inset);
    EXPECT_EQ(P.Css("o1").ListStyleType, TLantraListStyleType::UpperRoman);
    EXPECT_EQ(P.Css("o2").ListStyleType, TLantraListStyleType::LowerRoman);
    EXPECT_EQ(P.Css("u1").ListStyleType, TLantraListStyleType::Circle);
    EXPECT_EQ(P.Css("u2").ListStyleType, TLantraListStyleType::Disc);
    EXPECT_EQ(P.Css("p").TextAlign, TLantraTextAlign::Justify);
    EXPECT_EQ(RgbText(P.Css("b").Color), "0,255,0");
    // In CSS the overflow of the body is handed to the viewport, so the body itself ends up
    // visible although its style says hidden.
    EXPECT_EQ(P.Css("b").Overflow, TLantraOverflow::Visible);
    EXPECT_FALSE(P("a")->HasState(lsid_link));
    EXPECT_TRUE(P("l")->HasState(lsid_link));
    EXPECT_EQ(RgbText(P.Css("l").Color), "0,0,255");
    P("l")->OnClick();
    P("a")->OnClick();
    EXPECT_EQ(std::count(P.Host.Events.begin(), P.Host.Events.end(), "anchor:there"), 1);
    // The base element is reported even though it stands in the body, behind the links.
    EXPECT_EQ(std::count(P.Host.Events.begin(), P.Host.Events.end(), "base:b/"), 1);
    EXPECT_EQ(P.Css("i").VerticalAlign, TLantraVerticalAlign::Middle);
    EXPECT_EQ(P.Css("il").Float, 1);
}

TEST(Elements, ImageSizesFromAltText)
{
    TPage P(R"(<img id=a alt="two words" style="max-width:50px"><img id=b alt=x style="width:200px">
        <img id=c src=pic.png><video id=v poster=p.png></video><video id=w poster=p.png src=s.png></video>)");
    // The size is registered after the page was built, so the image has to ask the host for it
    // when it is measured.
    P.Host.ImageSizes["pic.png"] = {30, 20};
    TLantraSizeF S;
    // With 8 px characters "two words" needs 72 px and breaks at the 50 px limit into two lines of
    // 24 and 40 px. That is why the height is two lines and the width the limit itself.
    P("a")->GetContentSize(S, 500);
    EXPECT_FLOAT_EQ(S.Width, 50);
    EXPECT_FLOAT_EQ(S.Height, 2 * P.Css("a").FontMetrics.Height);
    P("b")->GetContentSize(S, 500);
    EXPECT_FLOAT_EQ(S.Width, 200);
    EXPECT_FLOAT_EQ(S.Height, P.Css("b").FontMetrics.Height);
    P("c")->GetContentSize(S, 500);
    EXPECT_FLOAT_EQ(S.Width, 30);
    // A video is shown as an image: its src is taken first, and the poster fills in when there is
    // none.
    EXPECT_EQ(dynamic_cast<TLantraElImage*>(P("v"))->Src, "p.png");
    EXPECT_EQ(dynamic_cast<TLantraElImage*>(P("w"))->Src, "s.png");
    EXPECT_NE(std::find(P.Host.Loaded.begin(), P.Host.Loaded.end(), "pic.png"), P.Host.Loaded.end());
}

TEST(Elements, CheckBoxesRadiosLabelsAndButtons)
{
    // A radio group is the set of equal names within one form, compared with case. Clicking r2
    // therefore clears r1 but leaves r3 (name G) and r4 (another form) checked.
    TPage P(R"(<style>:checked { margin-left: 2px }</style>
        <form><input id=r1 type=radio name=g checked><input id=r2 type=radio name=g><input id=r3 type=radio name=G checked></form>
        <form><input id=r4 type=radio name=g checked></form>
        <input id=c type=checkbox checked=""><label id=l><input id=lc type=checkbox> text</label>
        <label id=lf for=tx>t</label><input id=tx><button id=bd disabled>b</button>
        <input id=rs type=reset><input id=bt type=button><input id=ev type=submit value="">)");
    auto Box = [&](const char* Id) { return dynamic_cast<TLantraElCheckbox*>(P(Id)); };
    EXPECT_TRUE(Box("c")->Checked());
    EXPECT_FLOAT_EQ(P.Css("c").MarginLeft.Value, 2);
    P("c")->OnClick();
    EXPECT_FALSE(Box("c")->Checked());
    // The element state has to follow the box, because the :checked rule is matched against it.
    EXPECT_FALSE(P("c")->HasState(lsid_checked));
    P("r2")->OnClick();
    EXPECT_FALSE(Box("r1")->Checked());
    EXPECT_TRUE(Box("r2")->Checked());
    EXPECT_TRUE(Box("r3")->Checked());
    EXPECT_TRUE(Box("r4")->Checked());
    P("lc")->OnClick();
    EXPECT_TRUE(Box("lc")->Checked());
    // A click on the label passes to the box inside it, so the box that was just checked is
    // cleared again.
    P("l")->OnClick();
    EXPECT_FALSE(Box("lc")->Checked());
    P("lf")->OnClick(); // a text field target is left alone
    int Asked = 0;
    P.Host.ElementClick = [&](TLantraElement*) { return ++Asked, false; };
    // A disabled button reports the click as handled without asking the host, so the counter stays
    // at 0.
    EXPECT_TRUE(P("bd")->OnClick());
    EXPECT_EQ(Asked, 0);
    auto Caption = [&](const char* Id) { return dynamic_cast<TLantraElButton*>(P(Id))->Caption(); };
    EXPECT_EQ(Caption("rs"), "Reset");
    EXPECT_EQ(Caption("bt"), "");
    TLantraSizeF S;
    P("ev")->GetContentSize(S, 0);
    // An empty value on a submit button still takes the width of six characters, the length of
    // "Submit".
    EXPECT_FLOAT_EQ(S.Width, 6 * P.Host.CharWidth);
}

TEST(Elements, RangeValuesAndKeys)
{
    // The default value is the middle of the range. A max below min is raised to min, and a step
    // of 0 or less becomes 1. With max=10 and step=3 the stops are 0, 3, 6 and 9; 11 is nearer to
    // 12, but that lies past max, so it also ends at 9.
    const struct {
        const char* Attrs;
        float Min, Max, Step, Value;
    } Cases[] = {
        {"", 0, 100, 1, 50},          {"min=10 max=5", 10, 10, 1, 10},         {"step=0", 0, 100, 1, 50},
        {"step=-2", 0, 100, 1, 50},   {"max=10 step=3 value=10", 0, 10, 3, 9}, {"max=10 step=3 value=11", 0, 10, 3, 9},
        {"value=abc", 0, 100, 1, 50},
    };
    for (const auto& C : Cases) {
        TPage P(std::string("<input id=r type=range ") + C.Attrs + ">");
        auto* R = dynamic_cast<TLantraElRange*>(P("r"));
        ASSERT_TRUE(R) << C.Attrs;
        EXPECT_FLOAT_EQ(R->Min, C.Min) << C.Attrs;
        EXPECT_FLOAT_EQ(R->Max, C.Max) << C.Attrs;
        EXPECT_FLOAT_EQ(R->Step, C.Step) << C.Attrs;
        EXPECT_FLOAT_EQ(R->Value, C.Value) << C.Attrs;
    }
    TPage P(
        "<input id=r type=range value=95><input id=a type=range step=any value=3.3><input id=d type=range disabled>");
    auto* R = dynamic_cast<TLantraElRange*>(P("r"));
    // Keys sent to the document go to the focused element, so the first range has to receive the
    // focus before the KeyDown calls.
    EXPECT_TRUE(P.Doc->FocusNext(false));
    EXPECT_TRUE(P.Doc->KeyDown(33, 0));
    // The key raises 95 to 100 and no further, since the value is held at max; the next one takes
    // off one step.
    EXPECT_FLOAT_EQ(R->Value, 100);
    EXPECT_TRUE(P.Doc->KeyDown(37, 0));
    EXPECT_FLOAT_EQ(R->Value, 99);
    EXPECT_FALSE(P.Doc->KeyDown(65, 0));
    auto* A = dynamic_cast<TLantraElRange*>(P("a"));
    // step=any keeps 3.3 instead of rounding it to a whole step, yet a key press still moves the
    // value by 1.
    EXPECT_FLOAT_EQ(A->Value, 3.3f);
    A->OnKeyDown(39, 0);
    EXPECT_FLOAT_EQ(A->Value, 4.3f);
    auto* D = dynamic_cast<TLantraElRange*>(P("d"));
    EXPECT_FALSE(D->CanFocus());
    EXPECT_FALSE(D->OnKeyDown(35, 0));
}

TEST(Elements, ProgressAndMeterValues)
{
    TPage P(
        R"(<progress id=a value=0.5></progress><progress id=b value=1 max=-3></progress><progress id=c value=abc></progress>
        <meter id=m1 max=100 low=30 high=70 optimum=80 value=75></meter><meter id=m2 max=100 low=30 high=70 optimum=80 value=50></meter>
        <meter id=m3 max=100 low=30 high=70 optimum=80 value=20></meter><meter id=m4 max=100 low=30 high=70 optimum=50 value=75></meter>)");
    float F = 0;
    EXPECT_TRUE(dynamic_cast<TLantraElProgress*>(P("a"))->Fraction(F));
    EXPECT_FLOAT_EQ(F, 0.5f);
    // A negative max is replaced by 1, so value=1 is a full bar. A value that is no number leaves
    // the bar without a fraction, and Fraction returns false.
    EXPECT_TRUE(dynamic_cast<TLantraElProgress*>(P("b"))->Fraction(F));
    EXPECT_FLOAT_EQ(F, 1);
    EXPECT_FALSE(dynamic_cast<TLantraElProgress*>(P("c"))->Fraction(F));
    // One percent of 160 would be 1.6, but a bar that is not empty gets at least 16 here, twice
    // the 8 passed in. A fraction above 1 stops at the full width.
    EXPECT_FLOAT_EQ(FillBarWidth(160, 0.01f, 8), 16);
    EXPECT_FLOAT_EQ(FillBarWidth(160, 3, 8), 160);
    const struct {
        const char* Id;
        TLantraMeterLevel Level;
    } Meters[] = {
        {"m1", mlGreen},
        {"m2", mlYellow},
        {"m3", mlRed},
        {"m4", mlYellow},
    };
    // The level depends on how far the value is from the part that holds the optimum. With 80,
    // above high, that gives green for 75, yellow for 50 and red for 20; with 50, in the middle
    // part, 75 is one part away and yellow.
    for (const auto& M : Meters) {
        TLantraMeterLevel L = mlRed;
        dynamic_cast<TLantraElMeter*>(P(M.Id))->Values(F, L);
        EXPECT_EQ(L, M.Level) << M.Id;
    }
}

TEST(Elements, PaintingBackgroundsBordersOutlinesAndMarkers)
{
    TPage P(R"(<!doctype html><html style="background:none"><body id=b style="background:#eee;margin:0">
        <div id=d style="background:red;border:2px solid;outline:3px solid blue">x</div>
        <ol><li id=li>one</li></ol><ul><li id=ul>two</li></ul></body>)");
    // Draws one element with a hand-made render item, so the expected boxes follow from the
    // numbers passed in and not from layout. The drawing offset is 100,50, and the record is
    // cleared first so that only this call is returned.
    auto Paint = [&](const char* Id, TLantraPosition Pos, TLantraMargins Pad, TLantraMargins Bd) {
        TLantraRenderItem Item(P(Id));
        Item.Pos = Pos;
        Item.Paddings = Pad;
        Item.Borders = Bd;
        P.Host.Drawn.clear();
        P(Id)->Draw(nullptr, TLantraPosition(), &Item, 100, 50);
        return P.Host.Drawn;
    };
    // The border box starts at 100 + 10 - 2 = 108 and 50 + 10 - 2 = 58 and measures 50 + 4 by 20 +
    // 4. The outline lies 3 px outside it, 105,55 with 60 by 30, and is drawn last.
    EXPECT_EQ(Paint("d", Position(10, 10, 50, 20), {}, {2, 2, 2, 2}),
              (std::vector<std::string>{"fill 108,58,54,24", "borders 108,58,54,24", "borders 105,55,60,30"}));
    // The body's background is painted by the root, not by the body itself.
    EXPECT_TRUE(Paint("b", Position(0, 0, 100, 100), {}, {}).empty());
    EXPECT_NE(P.Doc->Root()->GetBackground(false), nullptr);
    P("li")->SetAttr("list_index", "3");
    const auto Ol = Paint("li", Position(40, 0, 200, 20), {}, {});
    ASSERT_EQ(Ol.size(), 1u);
    EXPECT_EQ(Ol[0].substr(0, 8), "text 3. ");
    // Right-aligned, ending one space left of the content box, on the item's first baseline (here
    // the bottom of the 20 px box).
    const TLantraFontMetrics& Fm = P.Css("li").FontMetrics;
    // The content box starts at 100 + 40 = 140; 8 is the width of the space and 16 that of "3.",
    // so the text starts at 116.
    EXPECT_EQ(Ol[0].substr(8), TTestContainer::BoxText(Position(140 - 8 - 16, 50 + 20 - Fm.Ascent, 16, Fm.Height)));
    const auto Ul = Paint("ul", Position(40, 0, 200, 20), {}, {});
    ASSERT_EQ(Ul.size(), 1u);
    EXPECT_EQ(Ul[0].substr(0, 9), "marker 2 ");
}

// Runs of equally styled parents share one computed record, also when runs of other parents come
// between them; a run whose parent differs keeps its own.
TEST(Elements, TextRunsShareTheRecordsOfEquallyStyledParents)
{
    TPage P("<!doctype html><p><b id=a>x</b><i id=b>y</i><b id=c>z</b><i id=d style='font-size:30px'>w</i></p>");
    // Returns the record of the text run inside the element, not that of the element. Comparing
    // the pointers shows sharing, which equal values alone would not prove.
    const auto Record = [&](const char* Id) { return P(Id)->Children().front()->CssRecord(); };
    EXPECT_EQ(Record("a"), Record("c"));
    EXPECT_NE(Record("a"), Record("b"));
    EXPECT_NE(Record("b"), Record("d"));
}

// Elements whose var() references resolve to the same value hold one parse of it; other values
// stay apart.
TEST(Elements, ResolvedVariablesAreSharedByValue)
{
    TPage P("<!doctype html><style>:root{--c:red;--m:1px 2px}.a{color:var(--c);margin:var(--m)}</style>"
            "<p class=a id=x></p><p class=a id=y></p><div style='--c:blue;--m:3px'><p class=a id=z></p></div>");
    // Returns the pointer to the stored value, so the comparisons below are about identity and not
    // about equal contents.
    const auto Value = [&](const char* Id, int32_t Property) { return P(Id)->OwnStyle().GetProperty(Property); };
    EXPECT_EQ(Value("x", lsid_color), Value("y", lsid_color));
    EXPECT_EQ(Value("x", lsid_margin_left), Value("y", lsid_margin_left));
    EXPECT_NE(Value("x", lsid_color), Value("z", lsid_color));
    EXPECT_EQ(RgbText(P.Css("x").Color), "255,0,0");
    EXPECT_EQ(RgbText(P.Css("z").Color), "0,0,255");
    // --m holds two values, and the second is the one for left and right, hence 2. In the div the
    // single 3px applies to all sides.
    EXPECT_EQ(Declared(P("y"), lsid_margin_left), "2");
    EXPECT_EQ(Declared(P("z"), lsid_margin_left), "3");
}
