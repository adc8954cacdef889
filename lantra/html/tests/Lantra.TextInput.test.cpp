#include <gtest/gtest.h>

#include <algorithm>

#include "Lantra.ElTextInput.h"
#include "LantraHtmlTestUtil.h"
#include "Testkit.LantraLayout.h"

using namespace lantra;
using namespace lantra::test;

namespace {

constexpr int32_t Shift = 1, Ctrl = 4;

TLantraElTextBase* Field(const TPage& P, const char* Id)
{
    return dynamic_cast<TLantraElTextBase*>(P(Id));
}

// A laid-out page on the recording host (a control host with the square font): fields of 10 px
// glyphs whose content boxes are easy to place.
struct TLaidOut {
    TRecordingContainer Host;
    std::unique_ptr<TLantraHtmlDocument> Doc;
    explicit TLaidOut(const std::string& Body)
    {
        Doc = LoadLaidOut("<style>body{margin:0;font-size:10px} "
                          "input,textarea{font-size:10px;margin:0;border:0;padding:2px}</style>" +
                              Body,
                          Host, 400);
    }
    TLantraElTextBase* operator()(const char* Id) const
    {
        return dynamic_cast<TLantraElTextBase*>(Doc->GetElementById(Id));
    }
    void Paint() { Doc->Paint(nullptr, Position(0, 0, 400, 300), 0, 0); }
    bool Down(float X, float Y, bool Double = false)
    {
        const bool R = Doc->MouseDown(Double, X, Y, X, Y);
        Doc->MouseUp(X, Y, X, Y);
        return R;
    }
};

} // namespace

TEST(TextInput, FactoryValuesAndAttributes)
{
    TPage P(R"(<input id=t value="a
b"><input id=p type=PASSWORD><input id=s type=search><input id=x type=color><textarea id=a rows=0 cols=5000>one
two</textarea><input id=m maxlength=3 value=ab>)");
    EXPECT_EQ(Field(P, "t")->Value, "ab");
    EXPECT_TRUE(Field(P, "p")->Password);
    EXPECT_TRUE(Field(P, "s"));
    EXPECT_FALSE(Field(P, "x"));
    auto* A = dynamic_cast<TLantraElTextArea*>(P("a"));
    ASSERT_TRUE(A);
    EXPECT_EQ(A->Value, "one\ntwo");
    EXPECT_EQ(A->Rows, 2);
    EXPECT_EQ(A->Cols, 1000);
    EXPECT_EQ(Field(P, "m")->MaxLength, 3);
    TLantraSizeF S;
    P("t")->GetContentSize(S, 0);
    EXPECT_FLOAT_EQ(S.Width, 20 * P.Host.CharWidth);
}

TEST(TextInput, EditingByCodePointsWordsAndUndo)
{
    TPage P("<input id=t><input id=m maxlength=3 value=ab><input id=w value='hello, world'>");
    auto* T = Field(P, "t");
    P.Doc->SetFocusedElement(T);
    EXPECT_TRUE(P.Doc->TextInput("\xC3\xA9"));
    EXPECT_EQ(T->CaretPos, 2);
    EXPECT_FALSE(P.Doc->TextInput("\t"));
    EXPECT_TRUE(P.Doc->TextInput("x\r\ny"));
    EXPECT_EQ(T->Value, "\xC3\xA9x y");
    P.Doc->KeyDown(36, 0);
    P.Doc->KeyDown(39, 0);
    EXPECT_EQ(T->CaretPos, 2);
    P.Doc->KeyDown(8, 0);
    EXPECT_EQ(T->Value, "x y");
    EXPECT_TRUE(P.Doc->KeyDown(90, Ctrl));
    EXPECT_EQ(T->Value, "\xC3\xA9x y");
    EXPECT_FALSE(P.Doc->KeyDown(90, Ctrl));

    auto* M = Field(P, "m");
    M->CaretPos = 2;
    M->InsertText("xyz");
    EXPECT_EQ(M->Value, "abx");
    M->SelAnchor = 1;
    M->SelEnd = 2;
    M->InsertText("pq");
    EXPECT_EQ(M->Value, "apx"); // the selection goes, then as much as the limit leaves room for

    auto* W = Field(P, "w");
    W->CaretPos = static_cast<int32_t>(W->Value.size());
    W->MoveCaretWord(-1, false);
    EXPECT_EQ(W->CaretPos, 7);
    W->CaretPos = 0;
    W->MoveCaretWord(1, false);
    EXPECT_EQ(W->CaretPos, 7);
    W->CaretPos = 5;
    W->SelectWordAtCaret();
    EXPECT_EQ(W->SelectedText(), "hello");
    W->ClearSelection();
    W->CaretPos = 6;
    W->SelectWordAtCaret();
    EXPECT_FALSE(W->HasSelection());
    W->CaretPos = 0;
    W->MoveLineEnd(true);
    EXPECT_EQ(W->SelectedText(), "hello, world");
}

TEST(TextInput, TextAreaLinesAndReadOnly)
{
    TPage P("<textarea id=a>ab\ncdef\ng</textarea><textarea id=r readonly>x</textarea><input id=d disabled>");
    auto* A = dynamic_cast<TLantraElTextArea*>(P("a"));
    A->CaretPos = 4; // after the c of the second line
    EXPECT_TRUE(A->OnKeyDown(38, 0));
    EXPECT_EQ(A->CaretPos, 1);
    EXPECT_TRUE(A->OnKeyDown(40, 0));
    EXPECT_TRUE(A->OnKeyDown(40, 0));
    EXPECT_EQ(A->CaretPos, 9);
    EXPECT_TRUE(A->OnKeyDown(36, Ctrl));
    EXPECT_EQ(A->CaretPos, 0);
    EXPECT_TRUE(A->OnKeyDown(13, 0));
    EXPECT_EQ(A->Value, "\nab\ncdef\ng");
    auto* R = Field(P, "r");
    EXPECT_FALSE(R->OnKeyDown(13, 0));
    EXPECT_TRUE(R->OnKeyDown(8, 0));
    EXPECT_FALSE(R->OnKeyDown(86, Ctrl));
    EXPECT_EQ(R->Value, "x");
    EXPECT_FALSE(P("d")->CanFocus());
    EXPECT_FALSE(P("d")->OnKeyDown(39, 0));
}

// Under Wine this goes through the system clipboard.
TEST(TextInput, CopyCutAndPasteThroughTheClipboard)
{
    TPage P("<input id=a value='one two'><input id=b><input id=p type=password value=secret>");
    auto* A = Field(P, "a");
    auto* B = Field(P, "b");
    A->SelAnchor = 0;
    A->SelEnd = 3;
    ASSERT_TRUE(A->OnKeyDown(88, Ctrl));
    EXPECT_EQ(A->Value, " two");
    ASSERT_TRUE(B->OnKeyDown(86, Ctrl));
    EXPECT_EQ(B->Value, "one");
    B->SelectAllText();
    EXPECT_TRUE(B->OnKeyDown(67, Ctrl | Shift));
    auto* Pw = Field(P, "p");
    Pw->SelectAllText();
    EXPECT_FALSE(Pw->OnKeyDown(67, Ctrl));
    A->CaretPos = 0;
    A->OnKeyDown(86, Ctrl);
    EXPECT_EQ(A->Value, "one two");
}

TEST(TextInput, ClicksPlaceTheCaretAndTheCaretRectFollowsIt)
{
    // Content box of t: x 2..58, y 2..12 (width 60 with border-box sizing).
    TLaidOut P("<input id=t value='hello world' style='width:60px'><br><input id=p type=password value=abc "
               "style='width:60px'><br>"
               "<input id=c value=ab style='width:60px;text-align:center;line-height:20px'>");
    auto* T = P("t");
    float X = 0, Y = 0, H = 0;
    EXPECT_FALSE(P.Doc->GetCaretRect(X, Y, H));
    P.Down(2 + 23, 5); // nearest boundary: after "he"
    EXPECT_EQ(P.Doc->FocusedElement(), T);
    EXPECT_EQ(T->CaretPos, 2);
    EXPECT_EQ(T->SelAnchor, 2);
    EXPECT_FALSE(T->HasSelection());
    ASSERT_TRUE(P.Doc->GetCaretRect(X, Y, H));
    EXPECT_FLOAT_EQ(X, 22);
    EXPECT_FLOAT_EQ(Y, 2);
    EXPECT_FLOAT_EQ(H, 10);
    // End scrolls at the next paint so that the caret stays 4 px inside; Home scrolls back.
    P.Doc->KeyDown(35, 0);
    P.Paint();
    EXPECT_FLOAT_EQ(T->ScrollX, 110 - 56 + 4);
    ASSERT_TRUE(P.Doc->GetCaretRect(X, Y, H));
    EXPECT_FLOAT_EQ(X, 2 + 52);
    P.Down(2 + 5, 5); // on the scrolled text: 5 + 58 px into it
    EXPECT_EQ(T->CaretPos, 6);
    P.Doc->KeyDown(36, 0);
    P.Paint();
    EXPECT_FLOAT_EQ(T->ScrollX, 0);
    // A password field hits its bullets and maps them back to code points; a tie takes the
    // earlier boundary.
    auto* Pw = P("p");
    const float Row = Pw->FirstRender()->AbsoluteRect().Y + 3;
    P.Down(2 + 15, Row);
    EXPECT_EQ(Pw->CaretPos, 1);
    P.Down(2 + 16, Row);
    EXPECT_EQ(Pw->CaretPos, 2);
    // A centred field with half-leading: the rectangle is where the caret is drawn, 18 px in
    // (half of 56 - 20) past "ab" and 5 px down.
    auto* Ce = P("c");
    const TLantraPosition Cb = Ce->FirstRender()->AbsoluteRect();
    P.Down(Cb.X + 50, Cb.Y + 5);
    EXPECT_EQ(Ce->CaretPos, 2);
    ASSERT_TRUE(P.Doc->GetCaretRect(X, Y, H));
    EXPECT_FLOAT_EQ(X, Cb.X + 18 + 20);
    EXPECT_FLOAT_EQ(Y, Cb.Y + 5);
    P.Paint();
    const std::string X0 = std::to_string(int(Cb.X + 38));
    const std::string Caret = "DrawLine " + X0 + " " + std::to_string(int(Cb.Y + 6)) + " " + X0 + " " +
                              std::to_string(int(Cb.Y + 14)) + " w 1 #000000ff";
    EXPECT_NE(std::find(P.Host.Log.begin(), P.Host.Log.end(), Caret), P.Host.Log.end()) << Caret;
    // Without a control host there is no caret to report.
    TPage Plain("<input id=t value=x>");
    Plain.Doc->SetFocusedElement(Plain("t"));
    EXPECT_FALSE(Plain.Doc->GetCaretRect(X, Y, H));
}

TEST(TextInput, DragAndDoubleClickSelectInsideAField)
{
    TLaidOut P(
        "<input id=t value='hello big world' style='width:200px'><input id=d disabled value=off style='width:50px'>");
    auto* T = P("t");
    P.Doc->MouseDown(false, 2 + 1, 5, 0, 0);
    EXPECT_FALSE(P.Doc->FocusedMouseDrag(2 + 2, 5)); // the same boundary: nothing changes
    EXPECT_TRUE(P.Doc->FocusedMouseDrag(2 + 41, 5));
    EXPECT_EQ(T->SelectedText(), "hell");
    EXPECT_TRUE(P.Doc->FocusedMouseDrag(2 + 300, 5)); // beyond the text: to its end
    EXPECT_EQ(T->SelectedText(), "hello big world");
    P.Doc->MouseUp(2 + 300, 5, 0, 0);
    // Double click on "big", then a word-wise drag: forwards to the end of the word reached,
    // backwards from the end of the first word to the start of the word reached.
    P.Doc->MouseDown(true, 2 + 71, 5, 0, 0);
    EXPECT_TRUE(P.Doc->FocusedDblClick());
    EXPECT_EQ(T->SelectedText(), "big");
    EXPECT_TRUE(T->WordSelect);
    P.Doc->FocusedMouseDrag(2 + 112, 5);
    EXPECT_EQ(T->SelectedText(), "big world");
    P.Doc->FocusedMouseDrag(2 + 12, 5);
    EXPECT_EQ(T->SelectedText(), "hello big");
    EXPECT_EQ(T->CaretPos, 0);
    P.Doc->MouseUp(2 + 12, 5, 0, 0);
    // A new press ends word-wise dragging.
    P.Down(2 + 10, 5);
    EXPECT_FALSE(T->WordSelect);
    // A disabled field takes neither focus nor caret.
    auto* D = P("d");
    P.Down(D->FirstRender()->AbsoluteRect().X + 5, 5);
    EXPECT_NE(P.Doc->FocusedElement(), D);
    EXPECT_EQ(D->CaretPos, 0);
    EXPECT_FALSE(D->OnDblClick());
    EXPECT_FALSE(D->OnMouseDrag(0, 0));
}

TEST(TextInput, TextAreaScrollsByWheelThumbAndCaret)
{
    std::string Lines;
    for (int I = 0; I < 30; ++I) Lines += (I ? "\n" : "") + std::string("l") + std::to_string(I);
    // Content box 2..102 x 2..52: five 10 px lines of thirty.
    TLaidOut P("<textarea id=a rows=5 style='width:104px;height:54px'>" + Lines + "</textarea>");
    auto* A = dynamic_cast<TLantraElTextArea*>(P("a"));
    TLantraElTextBase::TScrollBar Bar;
    ASSERT_TRUE(A->ScrollbarGeometry(100, 50, Bar));
    EXPECT_FLOAT_EQ(Bar.ThumbHeight, 24); // 50 * 50 / 300 is less
    EXPECT_FLOAT_EQ(Bar.Overflow, 250);
    EXPECT_TRUE(A->OnMouseWheel(-120));
    EXPECT_FLOAT_EQ(A->ScrollY, 30);
    for (int I = 0; I < 20; ++I) A->OnMouseWheel(-120);
    EXPECT_FLOAT_EQ(A->ScrollY, 250); // stops at the last line
    EXPECT_TRUE(A->OnMouseWheel(240));
    EXPECT_FLOAT_EQ(A->ScrollY, 220);
    A->ScrollY = 0;
    // The bar: a click outside the thumb centres it on the point, a drag carries it.
    EXPECT_EQ(A->GetCursor(2 + 95, 2 + 30), "default");
    EXPECT_EQ(A->GetCursor(2 + 50, 2 + 30), "text");
    P.Down(2 + 95, 2 + 30);
    EXPECT_TRUE(A->ThumbDrag);
    EXPECT_FLOAT_EQ(A->ThumbGrab, 12);
    EXPECT_NEAR(A->ScrollY, 18.0f / 26 * 250, 1e-3);
    P.Doc->MouseDown(false, 2 + 95, 2 + 30, 0, 0);
    EXPECT_TRUE(P.Doc->FocusedMouseDrag(2 + 95, 2 + 200));
    EXPECT_FLOAT_EQ(A->ScrollY, 250);
    P.Doc->MouseUp(2 + 95, 2 + 200, 0, 0);
    // Left of the bar a click places the caret on the scrolled line under it.
    P.Down(2 + 21, 2 + 5);
    EXPECT_FALSE(A->ThumbDrag);
    EXPECT_EQ(A->CaretPos, A->LineStart(25) + 2);
    // Ctrl+End: the caret goes to the end and the next paint keeps its line in view.
    A->ScrollY = 0;
    A->OnKeyDown(35, Ctrl);
    P.Paint();
    EXPECT_FLOAT_EQ(A->ScrollY, 250);
    // A box its lines do not overflow has no bar and leaves the wheel to the page.
    TLaidOut Short("<textarea id=s rows=5>a</textarea>");
    EXPECT_FALSE(dynamic_cast<TLantraElTextArea*>(Short("s"))->OnMouseWheel(-120));
}
