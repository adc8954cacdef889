/*
 * Pages are loaded from HTML strings and driven through the document's mouse, focus and selection
 * calls; the tests then read back element states, computed styles, host events and selected text.
 * Tests on TPage have no real geometry: where they need a pointer, THits answers hit tests from a
 * list, so a "coordinate" there is an index. Tests on LoadLaidOut use real pixel positions in a
 * page 400 px wide. Document state carries over from one call to the next, so the order of calls
 * within a test matters.
 */
#include <gtest/gtest.h>

#include "Lantra.ElControls.h"
#include "Lantra.ElDetails.h"
#include "Lantra.ScrollView.h"
#include "Lantra.StringId.h"
#include "LantraHtmlTestUtil.h"
#include "Testkit.LantraLayout.h"

using namespace lantra;
using namespace lantra::test;

namespace {

// The render tree's hit test stands in as: x picks the n-th element of Targets, y the offset.
struct THits {
    // Tests address these by position: MouseMove(1, 0, 0, 0) means the second entry at offset 0. A
    // null entry or an index past the end stands for a point over no element.
    std::vector<TLantraElement*> Targets;
    void Install(TLantraDocument& D)
    {
        // The hook holds a pointer to this object, so it must stay alive and in place while the
        // document receives events. The list is read at call time and may change after Install().
        // X must not be negative, since it is cast to an unsigned index.
        D.HitTestHook = [this](float X, float Y, float, float) {
            const size_t I = static_cast<size_t>(X);
            return TLantraHit{I < Targets.size() ? Targets[I] : nullptr, static_cast<int32_t>(Y)};
        };
    }
};

// Looks at direct children only and returns null if none is text, so callers pass elements that
// hold their text themselves.
TLantraElement* FirstText(TLantraElement* E)
{
    for (TLantraElement* C : E->Children())
        if (C->IsText()) return C;
    return nullptr;
}

} // namespace

TEST(Interaction, HoverFollowsThePointerAndRestylesRules)
{
    TPage P(R"(<style>div:hover > span { color: #0c0c0c } span:hover { margin-left: 5px }</style>
        <div id=d><span id=s>x</span><b id=b>y</b></div>)");
    THits H;
    H.Targets = {P("s"), P("d"), P("b"), nullptr};
    H.Install(*P.Doc);
    EXPECT_EQ(RgbText(P.Css("s").Color), "0,0,0");
    // Only the span is hit, but hover also reaches its parent div, so both style rules start to
    // apply: the colour through the div, the margin through the span.
    EXPECT_TRUE(P.Doc->MouseMove(0, 0, 0, 0));
    EXPECT_TRUE(P("d")->HasState(lsid_hover));
    EXPECT_EQ(RgbText(P.Css("s").Color), "12,12,12");
    EXPECT_FLOAT_EQ(P.Css("s").MarginLeft.Value, 5);
    // The same element again changes nothing, which is reported as false.
    EXPECT_FALSE(P.Doc->MouseMove(0, 0, 0, 0));
    // Child to parent: only the child loses hover, and the parent gets no leave.
    P.Host.Events.clear();
    EXPECT_TRUE(P.Doc->MouseMove(1, 0, 0, 0));
    EXPECT_FALSE(P("s")->HasState(lsid_hover));
    EXPECT_TRUE(P("d")->HasState(lsid_hover));
    EXPECT_FLOAT_EQ(P.Css("s").MarginLeft.Value, 0);
    EXPECT_EQ(RgbText(P.Css("s").Color), "12,12,12");
    // The whole list is compared, so an extra event for the div would fail the test as well.
    EXPECT_EQ(P.Host.Events, (std::vector<std::string>{"leave", "enter"}));
    // Leaving the page clears hover on the div too, and the colour it gave the span goes with it.
    EXPECT_TRUE(P.Doc->MouseLeave());
    EXPECT_FALSE(P("d")->HasState(lsid_hover));
    EXPECT_EQ(RgbText(P.Css("s").Color), "0,0,0");
}

TEST(Interaction, ClicksBubbleToTheHostBelowTheRoot)
{
    TPage P("<div id=d><span id=s>x</span></div><p id=other>");
    THits H;
    H.Targets = {P("s"), P("d"), P("other")};
    H.Install(*P.Doc);
    std::vector<std::string> Asked;
    // Returning false means that the host did not take the click, so the next ancestor is asked.
    P.Host.ElementClick = [&](TLantraElement* E) {
        Asked.push_back(E->TagName());
        return false;
    };
    P.Doc->MouseDown(false, 0, 0, 0, 0);
    EXPECT_TRUE(P("d")->HasState(lsid_active));
    P.Doc->MouseUp(1, 0, 0, 0); // released on the parent: a click
    // The press was on the span and the release on its parent, so the click starts at the div they
    // share. It then bubbles to body and stops before the root element.
    EXPECT_EQ(Asked, (std::vector<std::string>{"div", "body"}));
    EXPECT_FALSE(P("s")->HasState(lsid_active));
    Asked.clear();
    P.Doc->MouseDown(false, 0, 0, 0, 0);
    P.Doc->MouseUp(2, 0, 0, 0); // unrelated element: none
    EXPECT_TRUE(Asked.empty());
    P.Host.ElementClick = [&](TLantraElement* E) {
        Asked.push_back(E->TagName());
        return true;
    };
    // With this trigger the press itself makes the click. The single entry below shows both that
    // returning true ends the bubbling at the span and that the release adds no second click.
    P.Host.ClickTrigger = lctMouseDown;
    P.Doc->MouseDown(false, 0, 0, 0, 0);
    P.Doc->MouseUp(0, 0, 0, 0);
    EXPECT_EQ(Asked, (std::vector<std::string>{"span"}));
}

TEST(Interaction, FocusWithinAndTabOrderSkipHiddenSubtrees)
{
    TPage P(R"(<style>:focus-within { margin-left: 7px }</style>
        <div id=d><input id=a type=range></div><div style="display:none"><input id=h type=range></div>
        <input id=b type=range><input id=x type=range disabled>)");
    ASSERT_TRUE(P("a")->CanFocus()) << "range inputs take focus";
    // With nothing focused yet, the search starts at the first focusable field.
    EXPECT_TRUE(P.Doc->FocusNext(false));
    EXPECT_EQ(P.Doc->FocusedElement(), P("a"));
    EXPECT_TRUE(P("d")->HasState(lsid_focus_within));
    EXPECT_FLOAT_EQ(P.Css("d").MarginLeft.Value, 7);
    EXPECT_TRUE(P.Doc->FocusNext(false));
    EXPECT_EQ(P.Doc->FocusedElement(), P("b"));
    // Focus moved out of the div, so it loses the state and, after restyling, the 7 px margin.
    EXPECT_FALSE(P("d")->HasState(lsid_focus_within));
    EXPECT_FLOAT_EQ(P.Css("d").MarginLeft.Value, 0);
    // The argument says whether to wrap around. Without wrapping, the last field keeps the focus
    // and the call returns false; h is hidden and x is disabled, so neither comes after b.
    EXPECT_FALSE(P.Doc->FocusNext(false));
    EXPECT_EQ(P.Doc->FocusedElement(), P("b"));
    EXPECT_TRUE(P.Doc->FocusNext(true));
    EXPECT_EQ(P.Doc->FocusedElement(), P("a"));
    // Wrapping works backwards too: from a, the first field, to b, the last.
    EXPECT_TRUE(P.Doc->FocusPrevious(true));
    EXPECT_EQ(P.Doc->FocusedElement(), P("b"));
}

TEST(Interaction, SelectedTextKeepsBlocksCellsAndBreaks)
{
    TPage P(R"(<p id=p1>one  two<br>three</p><p id=p2>four</p>
        <table><tr><td id=c1>left</td><td id=c2>right</td></tr></table>
        <p id=ns>a <span style="user-select:none">hidden</span> <span style="visibility:hidden">gone</span> b</p>)");
    TLantraElement* One = FirstText(P("p1"));
    TLantraElement* Four = FirstText(P("p2"));
    P.Doc->StartSelectionAt(One, 1);
    EXPECT_TRUE(P.Doc->ExtendSelectionTo(Four, 2));
    // The double space collapses to one, while the <br> and the paragraph boundary each give one
    // newline.
    EXPECT_EQ(P.Doc->GetSelectedText(), "ne two\nthree\nfo");
    int32_t S = 0, E = 0;
    // The first text child covers just "one", so its selected part runs from offset 1 to its end
    // at 3.
    EXPECT_TRUE(P.Doc->GetSelectionRange(One, S, E));
    EXPECT_EQ(S, 1);
    EXPECT_EQ(E, 3);
    // Backwards gives the same text.
    P.Doc->StartSelectionAt(Four, 2);
    P.Doc->ExtendSelectionTo(One, 1);
    EXPECT_EQ(P.Doc->GetSelectedText(), "ne two\nthree\nfo");
    P.Doc->StartSelectionAt(FirstText(P("c1")), 0);
    P.Doc->ExtendSelectionTo(FirstText(P("c2")), 5);
    // Cells of one row are joined by a tab, not by a newline.
    EXPECT_EQ(P.Doc->GetSelectedText(), "left\tright");
    P.Doc->StartSelectionAt(FirstText(P("ns")), 0);
    TLantraElement* Last = P("ns")->Children().back();
    P.Doc->ExtendSelectionTo(Last, 1);
    // Neither span adds text, one being unselectable and the other invisible, and the spaces
    // around them collapse into one.
    EXPECT_EQ(P.Doc->GetSelectedText(), "a b");
    P.Doc->ClearSelection();
    EXPECT_FALSE(P.Doc->HasSelection());
    P.Doc->SelectAll();
    EXPECT_EQ(P.Doc->GetSelectedText().substr(0, 7), "one two");
}

// Through the laid-out page: the text run under the point (or the nearest one) and the character
// boundary nearest to it, in a table cell and in a scrolled box too.
TEST(Interaction, PointerSelectionAcrossPageText)
{
    TRecordingContainer Host;
    auto Doc = LoadLaidOut(R"(<body style="margin:0;font-size:10px"><p style="margin:0">hello world</p>
        <p style="margin:0">second line</p><table style="border-spacing:0"><tr><td style="padding:0">cell</td></tr></table>
        <div id=box style="height:20px;overflow:auto"><p style="margin:0">a1</p><p style="margin:0">b2</p><p style="margin:0">c3</p></div>)",
                           Host, 400);
    // Glyphs are 10 px wide, so x = 13 lies between the boundaries at 10 and 20 and takes the
    // nearer one, offset 1.
    EXPECT_EQ(Doc->StartSelection(13, 5, 13, 5), 1); // nearer to the boundary after "h"
    // "second " takes 70 px, which leaves 18 px into "line"; the nearest boundary is at 20, after
    // two letters. One pixel further gives the same boundary, hence the false below.
    EXPECT_TRUE(Doc->ExtendSelection(88, 15, 88, 15)); // in "line", after "li"
    EXPECT_EQ(Doc->GetSelectedText(), "ello world\nsecond li");
    EXPECT_FALSE(Doc->ExtendSelection(89, 15, 89, 15)); // the same boundary
    Doc->EndSelection();
    Doc->StartSelection(88, 15, 88, 15);
    Doc->ExtendSelection(13, 5, 13, 5);
    EXPECT_EQ(Doc->GetSelectedText(), "ello world\nsecond li");
    // Right of a line's end: the end of its last run; then into a table cell (16 px glyphs: the
    // quirks-mode cell has the medium font).
    EXPECT_EQ(Doc->StartSelection(300, 4, 300, 4), 5);
    Doc->ExtendSelection(21, 25, 21, 25);
    // Nothing of the first line is selected, so no newline leads the text. In the cell, x = 21 is
    // nearest to the boundary at 16, after "c".
    EXPECT_EQ(Doc->GetSelectedText(), "second line\nc");
    // In a box scrolled by one line the point meets the line below the one it would unscrolled.
    TLantraRenderItem* Box = Doc->GetElementById("box")->FirstRender();
    ASSERT_TRUE(Box->ScrollView);
    // One line is 10 px high, so "b2" now sits at the top of the box, where "a1" was.
    Box->ScrollView->ScrollYBy(10);
    const float Top = Box->AbsoluteRect().Y;
    Doc->StartSelection(1, Top + 2, 1, Top + 2);
    Doc->ExtendSelection(20, Top + 2, 20, Top + 2);
    EXPECT_EQ(Doc->GetSelectedText(), "b2");
}

// The slider's track starts one radius (8 px) in from its left edge and is 144 px long, wherever
// the slider sits: in a table cell or in a box scrolled sideways.
TEST(Interaction, RangeFollowsThePointerInTablesAndScrolledBoxes)
{
    TRecordingContainer Host;
    auto Doc = LoadLaidOut(R"(<body style="margin:0"><table style="border-spacing:0"><tr><td style="padding:0 0 0 50px">
        <input id=t type=range style="margin:0"></td></tr></table>
        <div id=box style="width:100px;overflow:auto"><input id=s type=range style="margin:0 0 0 300px"></div>)",
                           Host, 400);
    auto* T = dynamic_cast<TLantraElRange*>(Doc->GetElementById("t"));
    auto* S = dynamic_cast<TLantraElRange*>(Doc->GetElementById("s"));
    // A cast gives null if the element is not a range control, and stopping here keeps the lines
    // below from dereferencing it.
    ASSERT_TRUE(T && S);
    const float TY = T->FirstRender()->AbsoluteRect().Y;
    // 50 px of cell padding and the 8 px radius lead to the start of the track; 36 of its 144 px
    // are a quarter, so the value is 25.
    EXPECT_TRUE(Doc->MouseDown(false, 50 + 8 + 36, TY + 4, 0, 0));
    Doc->MouseUp(0, 0, 0, 0);
    EXPECT_FLOAT_EQ(T->Value, 25);
    // 30 px beyond the end of the track: the value stops at its maximum.
    EXPECT_TRUE(Doc->FocusedMouseDrag(50 + 8 + 144 + 30, TY + 4));
    EXPECT_FLOAT_EQ(T->Value, 100);
    TLantraRenderItem* Box = Doc->GetElementById("box")->FirstRender();
    ASSERT_TRUE(Box->ScrollView);
    // The slider is 144 + 16 = 160 px wide after a 300 px margin, so the content is 460 px wide
    // and can scroll by 360 in the 100 px box; 340 is within that.
    Box->ScrollView->ScrollXBy(340);
    const TLantraPosition SR = S->FirstRender()->AbsoluteRect();
    // AbsoluteRect() leaves out the box's own scrolling, so it is subtracted to get the place on
    // screen. The slider then starts at -40, and the press at -40 + 8 + 72 = 40 falls inside the
    // box, half way along the track.
    const float SX = SR.X - Box->ScrollView->ScrollX(), SY = SR.Y + 4;
    EXPECT_TRUE(Doc->MouseDown(false, SX + 8 + 72, SY, SX + 8 + 72, SY));
    Doc->MouseUp(0, 0, 0, 0);
    EXPECT_EQ(Doc->FocusedElement(), S);
    EXPECT_FLOAT_EQ(S->Value, 50);
}

TEST(Interaction, RemovedElementsAreForgotten)
{
    TPage P("<div id=d><span id=s>x</span></div>");
    THits H;
    H.Targets = {P("s")};
    H.Install(*P.Doc);
    P.Doc->MouseMove(0, 0, 0, 0);
    P.Doc->StartSelectionAt(FirstText(P("s")), 0);
    // The pointer is fetched first because the lookup by id no longer finds the element once it is
    // removed.
    TLantraElement* S = P("s");
    P("d")->RemoveChild(S);
    // Detaching from the parent and telling the document are two separate steps, done in this
    // order. The second is given an element that was hovered and held the selection's start, and
    // neither may remain.
    P.Doc->RemoveElement(S);
    EXPECT_EQ(P.Doc->HoverElement(), nullptr);
    EXPECT_EQ(P.Doc->GetElementById("s"), nullptr);
    EXPECT_EQ(P.Doc->GetSelectedText(), "");
}

TEST(Interaction, DetailsToggleByItsSummaries)
{
    TPage P(R"(<details id=d><summary id=s1>a</summary>text<p id=p>b</p><summary id=s2>c</summary></details>
        <details id=o open=false><p id=q>x</p></details><summary id=lone>z</summary>)");
    // While closed, the details element hides its paragraph and its bare text, but the second
    // summary stays visible. The other one counts as open because the attribute is present,
    // whatever its value.
    EXPECT_EQ(P.Css("p").Display, dispNone);
    EXPECT_EQ(P.Css("s2").Display, dispBlock);
    EXPECT_EQ(P("d")->Children()[1]->Css().Display, dispNone);
    EXPECT_EQ(P.Css("q").Display, dispBlock);
    std::vector<TLantraElement*> Asked;
    P.Host.ElementClick = [&](TLantraElement* E) {
        Asked.push_back(E);
        return true;
    };
    P("s2")->OnClick();
    EXPECT_TRUE(P("d")->HasAttr("open"));
    EXPECT_EQ(P.Css("p").Display, dispBlock);
    EXPECT_EQ(P("d")->Children()[1]->Css().Display, dispInlineText);
    // The summary handles the click itself, so the host is not asked.
    EXPECT_TRUE(Asked.empty());
    P("s1")->OnClick();
    P("s1")->OnClick();
    // Two clicks close and reopen it. The fallback "absent" tells a missing attribute from one
    // that is set to an empty value.
    EXPECT_EQ(P("d")->GetAttr("open", "absent"), "");
    // A summary outside any details element has nothing to toggle, so its click goes to the host.
    P("lone")->OnClick();
    EXPECT_EQ(Asked, (std::vector<TLantraElement*>{P("lone")}));
}

TEST(Interaction, ARestyleForgetsGeneratedTextUnderThePointer)
{
    TPage P("<style>p::before { content: 'x' }</style><p id=p>y</p>");
    // The first child of the paragraph is the ::before element, and its own first child is the
    // generated text.
    TLantraElement* Generated = P("p")->Children()[0]->Children()[0];
    THits H;
    H.Targets = {Generated};
    H.Install(*P.Doc);
    P.Doc->MouseMove(0, 0, 0, 0);
    // The press makes the same text the active element as well, so both stored pointers are at
    // stake.
    P.Doc->MouseDown(false, 0, 0, 0, 0);
    ASSERT_EQ(P.Doc->HoverElement(), Generated);
    // Restyling may replace the generated text, so Generated is not used after this call; the last
    // check fetches the node from the tree again.
    P.Doc->Restyle();
    EXPECT_EQ(P.Doc->HoverElement(), nullptr);
    EXPECT_EQ(P.Doc->ActiveElement(), nullptr);
    EXPECT_EQ(P("p")->Children()[0]->Children()[0]->GetOwnText(), "x");
}
