#include <gtest/gtest.h>

#include "Lantra.ElTextInput.h"
#include "LantraHtmlTestUtil.h"

using namespace lantra;
using namespace lantra::test;

namespace {

constexpr int32_t Shift = 1, Ctrl = 4;

TLantraElTextBase* Field(const TPage& P, const char* Id) { return dynamic_cast<TLantraElTextBase*>(P(Id)); }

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
    EXPECT_EQ(M->Value, "apx");   // the selection goes, then as much as the limit leaves room for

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
    A->CaretPos = 4;   // after the c of the second line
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
