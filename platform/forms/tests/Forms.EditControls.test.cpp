// The tool bar, check group, up-down, masked edit, file name box, date field, colour button and
// value list through their windows: state set and read back, a message that changes it, the
// event it fires.

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>

#include <cmath>
#include <fstream>

#include "Forms.ActnList.h"
#include "Forms.ComCtrls.h"
#include "Forms.EditButtons.h"
#include "Forms.ExtCtrls.h"
#include "Forms.Forms.h"
#include "Forms.GuiTest.h"
#include "Forms.StdCtrls.h"
#include "Forms.ToolBar.h"
#include "Forms.ValueList.h"
#include "Forms.Win32.h"
#include "Rtl.DateTime.h"

using namespace platform;
using namespace platform::test;
using platform::win32::Narrow;
using platform::win32::Wide;

namespace {

using EditControlsTest = FormTest;

// Asks the window itself, so a test can tell what is displayed from what the control object
// reports. Text beyond 255 characters is cut, and a failed read gives an empty string because the
// buffer starts zeroed.
std::wstring WindowTextOf(HWND H)
{
    wchar_t Buf[256] = {};
    GetWindowTextW(H, Buf, 256);
    return Buf;
}

} // namespace

TEST_F(EditControlsTest, ToolBarWrapsItsButtonsAndRunsTheirActions)
{
    TImageList Images(F.get(), 16, 16);
    TBitmap Red(16, 16);
    Red.Canvas().Brush.Color = clRed;
    Red.Canvas().FillRect(Bounds(0, 0, 16, 16));
    Red.MakeOpaque();
    Images.Add(Red);
    TActionList Actions(F.get());
    std::vector<std::string> Ran;
    // Caption is captured by value because the parameter is gone by the time the action runs; Ran
    // is captured by reference so that all actions log into one list.
    auto MakeAction = [&](const std::string& Caption) {
        auto* A = new TAction(F.get());
        A->SetActionList(&Actions);
        A->SetCaption(Caption);
        A->SetImageIndex(0);
        A->OnExecute = [&Ran, Caption](TObject*) { Ran.push_back(Caption); };
        return A;
    };
    auto* Bar = new TToolBar(F.get());
    Bar->SetParent(F.get());
    Bar->SetImages(&Images);
    Bar->SetButtonSize(48, 40);
    Bar->SetShowCaptions(true);
    Bar->SetAutoSize(true);
    std::vector<TAction*> Acts;
    for (const char* C : {"Start", "Schedule", "Save", "A caption wider than forty-eight"}) {
        Acts.push_back(MakeAction(C));
        auto* B = new TToolButton(F.get());
        B->SetParent(Bar);
        B->SetAction(Acts.back());
    }
    ShowForm();

    ASSERT_EQ(Bar->ButtonCount(), 4);
    TToolButton* First = Bar->Buttons(0);
    EXPECT_EQ(First->Caption(), "Start");
    EXPECT_EQ(First->ImageIndex(), 0);
    EXPECT_EQ(First->Width(), 48);
    EXPECT_GT(Bar->Buttons(3)->Width(), 48) << "a long caption widens its button";
    EXPECT_EQ(Bar->Buttons(2)->Left(), Bar->Buttons(1)->Left() + Bar->Buttons(1)->Width());
    int Sum = 0;
    for (int i = 0; i < 4; ++i) Sum += Bar->Buttons(i)->Width();
    // 32767 is wide enough to keep the buttons in a single row, so the width needed is just the
    // sum of theirs.
    EXPECT_EQ(Bar->WrapButtonsSize(32767).cx, Sum);
    EXPECT_EQ(Bar->Height(), 40) << "one row at this width";

    // Clicking the first button runs its action; a disabled action's button does nothing.
    PostClick(Bar->Handle(), First->Left() + 10, First->Top() + 10);
    ASSERT_TRUE(PumpUntil([&] { return Ran.size() == 1; }));
    EXPECT_EQ(Ran[0], "Start");
    // Only the actions are changed here; the buttons have to pick up the enabled and checked
    // states from them.
    Acts[1]->SetEnabled(false);
    EXPECT_FALSE(Bar->Buttons(1)->Enabled());
    Acts[2]->SetChecked(true);
    EXPECT_TRUE(Bar->Buttons(2)->Down()) << "a checked action shows pressed";
    PostClick(Bar->Handle(), Bar->Buttons(1)->Left() + 10, 10);
    // There is no event to wait for when nothing should happen, so the loop simply runs for a
    // while before the count is checked.
    Pump(60);
    EXPECT_EQ(Ran.size(), 1u);

    // A narrow form wraps the buttons onto more rows and the auto-sized bar grows.
    F->SetClientSize(120, 300);
    Pump(20);
    // Two buttons of the set width, 48 + 48 = 96, fit into 120, but a third would need 144 and
    // starts a new row. The long caption needs another row of its own, hence at least three rows
    // of 40.
    EXPECT_EQ(Bar->Buttons(2)->Left(), 0);
    EXPECT_GT(Bar->Buttons(2)->Top(), 0);
    EXPECT_GE(Bar->Height(), 3 * 40);
    EXPECT_THROW(Bar->Buttons(4), EArgumentOutOfRange);
}

TEST_F(EditControlsTest, CheckGroupsUpDownsAndMaskedEdits)
{
    auto* Group = Add<TCheckGroup>(10, 10, 300, 90);
    Group->SetCaption("Content");
    Group->SetColumns(2);
    Group->Items.Assign({"Usage Data", "Application Data", "Speed Test Data"});
    auto* Edit = Add<TEdit>(10, 120, 60, 23);
    auto* Arrows = Add<TUpDown>(0, 0, 17, 23);
    Arrows->SetRange(10, 100);
    Arrows->Increment = 5;
    // The up-down was placed at 0, 0 and the edit was given no text. Associating them moves the
    // arrows to the edit's right side and writes the position into it, which the range of 10 to
    // 100 has raised to 10.
    Arrows->SetAssociate(Edit);
    auto* Secret = Add<TMaskEdit>(10, 160, 120, 23);
    Secret->SetText("public");
    ShowForm();

    std::vector<int> Clicked;
    Group->OnItemClick = [&](TObject*, int i) { Clicked.push_back(i); };
    Group->SetChecked(2, true); // no click
    EXPECT_TRUE(Group->Checked(2));
    PostMessageW(Group->CheckBoxes(0)->Handle(), BM_CLICK, 0, 0);
    // Had SetChecked(2) above raised the event as well, the first entry would be 2 and not 0.
    ASSERT_TRUE(PumpUntil([&] { return Clicked.size() == 1; }));
    EXPECT_EQ(Clicked[0], 0);
    EXPECT_TRUE(Group->Checked(0));
    EXPECT_FALSE(Group->Checked(1));
    // Items fill the columns row by row: 0 and 1 stand side by side, and 2 goes below 0.
    EXPECT_GT(Group->CheckBoxes(1)->Left(), Group->CheckBoxes(0)->Left()) << "two columns";
    EXPECT_EQ(Group->CheckBoxes(1)->Top(), Group->CheckBoxes(0)->Top());
    EXPECT_GT(Group->CheckBoxes(2)->Top(), Group->CheckBoxes(0)->Top());
    EXPECT_THROW(Group->Checked(3), EArgumentOutOfRange);

    EXPECT_EQ(Arrows->Left(), Edit->Left() + Edit->Width()) << "beside its edit";
    EXPECT_EQ(Edit->Text(), "10");
    std::vector<TUDBtnType> Steps;
    Arrows->OnClick = [&](TObject*, TUDBtnType B) { Steps.push_back(B); };
    PostClick(Arrows->Handle(), 8, 3); // the upper arrow
    ASSERT_TRUE(PumpUntil([&] { return Steps.size() == 1; }));
    EXPECT_EQ(Steps[0], btNext);
    EXPECT_EQ(Arrows->Position(), 15);
    EXPECT_EQ(Edit->Text(), "15");
    // The native control must agree with the object after the step: 10 + 5 = 15 in both.
    EXPECT_EQ(SendMessageW(Arrows->Handle(), UDM_GETPOS32, 0, 0), 15);
    // The step is taken from the edit's text, 40 + 5 = 45, and not from the last position, which
    // would give 20.
    Edit->SetText("40"); // typed: the next step starts there
    PostClick(Arrows->Handle(), 8, 3);
    ASSERT_TRUE(PumpUntil([&] { return Steps.size() == 2; }));
    EXPECT_EQ(Arrows->Position(), 45);
    // A position outside the range is clamped to its limit instead of throwing.
    Arrows->SetPosition(1000);
    EXPECT_EQ(Arrows->Position(), 100);

    EXPECT_EQ(SendMessageW(Secret->Handle(), EM_GETPASSWORDCHAR, 0, 0), 0);
    Secret->SetPasswordChar(U'*');
    EXPECT_EQ(SendMessageW(Secret->Handle(), EM_GETPASSWORDCHAR, 0, 0), '*');
    // Masking changes only what is drawn; the text stays readable to the program.
    EXPECT_EQ(Secret->Text(), "public");
    Secret->SetPasswordChar(0);
    EXPECT_EQ(SendMessageW(Secret->Handle(), EM_GETPASSWORDCHAR, 0, 0), 0);
}

TEST_F(EditControlsTest, FileNameBoxTakesThePathTheOpenDialogChose)
{
    wchar_t Temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, Temp);
    // The path from GetTempPathW ends with a backslash, so the name can be appended directly.
    const std::string File = Narrow(Temp) + "forms-pick.exe";
    // The file has to exist, because ofFileMustExist makes the dialog refuse a missing one. The
    // unnamed stream closes at the end of this statement, so the file is complete before the
    // dialog looks for it.
    std::ofstream(Wide(File).c_str()) << "x";
    auto* Box = Add<TFileNameEdit>(10, 10, 250, 23);
    Box->DialogOptions |= ofFileMustExist;
    Box->InitialDir = Narrow(Temp);
    Box->SetTextHint("Program");
    ShowForm();
    int Changes = 0;
    Box->OnChange = [&](TObject*) { ++Changes; };
    ASSERT_NE(Box->ButtonHandle(), nullptr);
    RECT B;
    GetWindowRect(static_cast<HWND>(Box->ButtonHandle()), &B);
    RECT E;
    GetWindowRect(Box->Handle(), &E);
    EXPECT_LE(B.right, E.right);
    EXPECT_GT(B.left, (E.left + E.right) / 2) << "at the right end";
    EXPECT_TRUE(IsWindowVisible(static_cast<HWND>(Box->ButtonHandle())));

    // The answer must be arranged before the click, because the click does not return while the
    // dialog is open. IDOK is posted, not sent, so this callback finishes before the dialog starts
    // to close.
    AnswerNextDialog([](HWND D) {
        SendMessageW(D, CDM_SETCONTROLTEXT, 0x47C, reinterpret_cast<LPARAM>(L"forms-pick.exe"));
        PostMessageW(D, WM_COMMAND, IDOK, 0);
    });
    // Sent, not posted: it returns once the dialog is over, so the file can be deleted and the
    // result checked straight away.
    SendMessageW(static_cast<HWND>(Box->ButtonHandle()), BM_CLICK, 0, 0);
    DeleteFileW(Wide(File).c_str());
    EXPECT_EQ(Box->FileName(), File);
    EXPECT_EQ(Narrow(WindowTextOf(Box->Handle())), File);
    EXPECT_GE(Changes, 1);

    AnswerNextDialog([](HWND D) { PostMessageW(D, WM_COMMAND, IDCANCEL, 0); });
    // A cancelled dialog returns false and leaves the earlier file name in place.
    EXPECT_FALSE(Box->RunDialog());
    EXPECT_EQ(Box->FileName(), File);
    Box->SetEnabled(false);
    EXPECT_FALSE(IsWindowEnabled(static_cast<HWND>(Box->ButtonHandle())));
}

TEST_F(EditControlsTest, DateFieldShowsTheLocalesShortDateAndReportsTheUsersChange)
{
    auto* Field = Add<TDateEdit>(10, 10, 160, 23);
    const TDateTime Day = EncodeDate(2024, 2, 29);
    std::vector<TDateTime> Changes;
    Field->OnChange = [&](TObject*) { Changes.push_back(Field->Date()); };
    // A TDateTime counts days, with the time of day as its fraction: 0.75 is 18:00, and the field
    // keeps only the whole day.
    Field->SetDate(Day + 0.75); // the time of day goes
    ShowForm();
    EXPECT_EQ(Field->Date(), Day);
    // SetDate in code raises OnChange too, exactly once here, and showing the form adds no second
    // event.
    EXPECT_EQ(Changes, (std::vector<TDateTime>{Day}));
    SYSTEMTIME S{};
    ASSERT_EQ(SendMessageW(Field->Handle(), DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&S)), GDT_VALID);
    EXPECT_EQ(S.wYear, 2024);
    EXPECT_EQ(S.wMonth, 2);
    EXPECT_EQ(S.wDay, 29);
    wchar_t Want[64] = {};
    // The expected text is formed with the user's own regional settings, so the check does not
    // depend on the machine's date format.
    GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &S, nullptr, Want, 64, nullptr);
    EXPECT_EQ(WindowTextOf(Field->Handle()), Want);
    EXPECT_EQ(GetWindowLongW(Field->Handle(), GWL_STYLE) & DTS_SHORTDATEFORMAT, DTS_SHORTDATEFORMAT);

    // An arrow key steps the focused part of the date: the control reports a new date.
    PostClick(Field->Handle(), 6, Field->Height() / 2);
    Pump(30);
    PostKey(Field->Handle(), VK_UP);
    ASSERT_TRUE(PumpUntil([&] { return Changes.size() == 2; }));
    // Which part of the date comes first, and so which one the key steps, depends on the locale.
    // The test therefore asks only for a different date without a time of day.
    EXPECT_NE(Field->Date(), Day);
    EXPECT_EQ(Field->Date(), std::floor(Field->Date()));
    // The year 1500 lies before 1601, where the years of SYSTEMTIME begin; the field throws
    // instead of moving to the nearest date it can hold.
    EXPECT_THROW(Field->SetDate(EncodeDate(1500, 1, 1)), EArgumentOutOfRange);
}

TEST_F(EditControlsTest, ColourButtonPicksWithTheColourDialog)
{
    auto* Button = Add<TColorButton>(10, 10, 120, 25);
    Button->SetCaption("Data in");
    Button->SetButtonColor(clRed);
    ShowForm();
    std::vector<TColor> Changes;
    Button->OnColorChanged = [&](TObject*) { Changes.push_back(Button->ButtonColor()); };
    TBitmap Shot(Button->Width(), Button->Height());
    // The button draws itself into the bitmap, so the colour can be read even if another window
    // covers the button on screen.
    SendMessageW(Button->Handle(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(Shot.Canvas().Handle()), PRF_CLIENT);
    EXPECT_EQ(Shot.Canvas().Pixel(10, Button->Height() / 2), clRed) << "the swatch";

    // Cancel keeps the colour; OK after typing red, green and blue takes the new one.
    AnswerNextDialog([](HWND D) { PostMessageW(D, WM_COMMAND, IDCANCEL, 0); });
    PostClick(Button->Handle(), 10, 10);
    // Cancelling should raise no event, so the loop is given a fixed time for the dialog to open
    // and close.
    Pump(300);
    EXPECT_TRUE(Changes.empty());
    EXPECT_EQ(Button->ButtonColor(), clRed);
    AnswerNextDialog([](HWND D) {
        // Three different values show up a mix-up of the channels: 10, 20 and 30 have to come back
        // as RGBToColor(10, 20, 30).
        SetDlgItemInt(D, 706, 10, FALSE);
        SetDlgItemInt(D, 707, 20, FALSE);
        SetDlgItemInt(D, 708, 30, FALSE);
        PostMessageW(D, WM_COMMAND, IDOK, 0);
    });
    PostClick(Button->Handle(), 10, 10);
    ASSERT_TRUE(PumpUntil([&] { return Changes.size() == 1; }));
    EXPECT_EQ(Button->ButtonColor(), RGBToColor(10, 20, 30));
}

TEST_F(EditControlsTest, ValueListEditsInPlaceWithPickListsAndValidation)
{
    F->SetClientSize(420, 200);
    auto* Grid = Add<TValueListEditor>(10, 10, 300, 150);
    Grid->TitleCaptions[0] = "Parameter";
    Grid->TitleCaptions[1] = "Value";
    Grid->KeyUnique = true;
    // Rows follow this order below the title row 0, and the test relies on it: Smooth graph is row
    // 1, Mean samples 2, Graph data period 3 and Custom LAN ranges 4. Nine keys and the titles
    // make a RowCount of 10.
    const char* Keys[] = {
        "Smooth graph", "Mean samples", "Graph data period", "Custom LAN ranges", "A", "B", "C", "D", "E"};
    for (const char* K : Keys) Grid->InsertRow(K, "1", true);
    Grid->SetCells(1, 1, "True");
    Grid->ItemProps("Smooth graph").EditStyle = esPickList;
    std::vector<std::string> PickAsked;
    Grid->OnGetPickList = [&](TObject*, const std::string& Key, std::vector<std::string>& Values) {
        PickAsked.push_back(Key);
        Values = {"True", "False"};
    };
    std::vector<std::pair<int, int>> Prepared;
    Grid->OnPrepareCanvas = [&](TObject*, int Col, int Row) {
        Prepared.emplace_back(Col, Row);
        if (Grid->Cells(1, Row) != "1") Grid->Canvas().Font.SetStyle(fsBold);
    };
    // Throwing is how a handler refuses an entry. New is passed by reference, so a handler could
    // also change the text before it is stored.
    Grid->OnValidateEntry = [&](TObject*, int, int Row, const std::string&, std::string& New) {
        if (Grid->Keys(Row) == "Custom LAN ranges" && New == "bad") throw EArgumentException("Erroneus string: bad");
    };
    TExceptionTrap Trap;
    Grid->SetRow(2);
    ShowForm();

    EXPECT_EQ(Grid->RowCount(), 10);
    EXPECT_EQ(Grid->Values("Graph data period"), "1");
    EXPECT_EQ(Grid->Cells(0, 0), "Parameter");
    EXPECT_THROW(Grid->InsertRow("A", "x", true), EArgumentException);
    EXPECT_FALSE(Prepared.empty());
    EXPECT_EQ(Prepared.front().second, 1) << "data rows only, the first one first";

    // The editor sits on the value cell of the current row; text typed there lands in the row
    // when the row changes by the arrow key.
    TWinControl* Ed = Grid->Editor();
    ASSERT_NE(Ed, nullptr);
    EXPECT_EQ(Ed->Text(), "1");
    const TRect Cell = Grid->CellRect(1, 2);
    EXPECT_EQ(Ed->BoundsRect(), Cell);
    // This changes only the editor's text; the grid takes it over when the Down key leaves row 2,
    // so the value is read back from that row's key.
    SendMessageW(Ed->Handle(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"abc"));
    Ed->SetFocus();
    PostKey(Ed->Handle(), VK_DOWN);
    ASSERT_TRUE(PumpUntil([&] { return Grid->Row() == 3; }));
    EXPECT_EQ(Grid->Values("Mean samples"), "abc");

    // A refused entry keeps the old value and reaches the application's handler.
    Grid->SetRow(4);
    SendMessageW(Grid->Editor()->Handle(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"bad"));
    // The exception from OnValidateEntry does not reach this call: it goes to the application's
    // handler, where Trap collects it, and CommitEditor reports the refusal by returning false.
    EXPECT_FALSE(Grid->CommitEditor());
    EXPECT_EQ(Grid->Values("Custom LAN ranges"), "1");
    EXPECT_EQ(Grid->Editor()->Text(), "1");
    EXPECT_EQ(Trap.Messages, (std::vector<std::string>{"Erroneus string: bad"}));

    // A pick-list row edits in a drop-down box filled by OnGetPickList.
    Grid->SetRow(1);
    // The cast yields null if the grid still uses its plain edit here, and the assertion below
    // then stops the test before Pick is used.
    auto* Pick = dynamic_cast<TComboBox*>(Grid->Editor());
    ASSERT_NE(Pick, nullptr);
    EXPECT_EQ(PickAsked, (std::vector<std::string>{"Smooth graph"}));
    EXPECT_EQ(SendMessageW(Pick->Handle(), CB_GETCOUNT, 0, 0), 2);
    // CB_SETCURSEL sends no notification, so the CBN_SELCHANGE a user's choice would cause is sent
    // by hand to the form. Index 1 is the second entry of the pick list, False.
    SendMessageW(Pick->Handle(), CB_SETCURSEL, 1, 0);
    SendMessageW(F->Handle(), WM_COMMAND, MAKEWPARAM(0, CBN_SELCHANGE), reinterpret_cast<LPARAM>(Pick->Handle()));
    EXPECT_EQ(Grid->Values("Smooth graph"), "False");

    // Dragging the line between the titles resizes the key column; the bar scrolls the rows,
    // and the editor goes with its row.
    const int Line = Grid->ColWidths(0);
    // The key column starts at 0, so its width is also the x of the dividing line, and y = 5 lies
    // in the title row. Moving 30 to the right must widen the column by 30.
    PostMessageW(Grid->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(Line, 5));
    PostMessageW(Grid->Handle(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(Line + 30, 5));
    PostMessageW(Grid->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(Line + 30, 5));
    ASSERT_TRUE(PumpUntil([&] { return Grid->ColWidths(0) == Line + 30; }));
    // Fits the column to its content: narrower than after the drag, but no less than the widest
    // key needs in the grid's own font.
    Grid->AutoSizeColumn(0);
    EXPECT_LT(Grid->ColWidths(0), Line + 30);
    TBitmap Measure(1, 1);
    Measure.Canvas().Font.Assign(Grid->Font());
    EXPECT_GE(Grid->ColWidths(0), Measure.Canvas().TextWidth("Custom LAN ranges"));
    SendMessageW(Grid->Handle(), WM_VSCROLL, SB_BOTTOM, 0);
    EXPECT_GT(Grid->TopRow(), 1);
    EXPECT_FALSE(Grid->Editor()->Visible()) << "row 1 scrolled out of view";
    SCROLLINFO SI{sizeof(SI), SIF_POS, 0, 0, 0, 0, 0};
    GetScrollInfo(Grid->Handle(), SB_VERT, &SI);
    // The scroll bar counts in rows, with the same numbering as TopRow.
    EXPECT_EQ(SI.nPos, Grid->TopRow());
    EXPECT_THROW(Grid->Keys(10), EArgumentOutOfRange);
}

namespace {

// Rows of Bitmap holding a pixel darker than mid-grey.
int InkRows(TBitmap& Bitmap)
{
    // Counts a row once however many dark pixels it has: two text lines with 12 inked rows each
    // give 24, and the blank rows between add nothing. Only the low byte of a pixel is tested,
    // which is enough for dark text on a light ground.
    int Rows = 0;
    for (int y = 0; y < Bitmap.Height(); ++y)
        for (int x = 0; x < Bitmap.Width(); ++x)
            if ((Bitmap.ScanLine(y)[x] & 0xFF) < 0x80) {
                ++Rows;
                break;
            }
    return Rows;
}

// The bitmap is made to the form's present client size, so the count covers the whole area both
// before and after scaling.
int PaintedInkRows(TForm& Form)
{
    TBitmap B(Form.ClientWidth(), Form.ClientHeight());
    SendMessageW(Form.Handle(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(B.Canvas().Handle()), PRF_CLIENT);
    return InkRows(B);
}

} // namespace

TEST_F(EditControlsTest, WrappingLabelsKeepTheirWidthAndPaintedTextScalesWithTheForm)
{
    auto* Wrap = Add<TLabel>(10, 10, 160, 17);
    Wrap->WordWrap = true;
    Wrap->SetCaption("Enter your router's IP address and choose the interface that connects it.");
    auto* Hint = Add<TEdit>(10, 120, 150, 23);
    Hint->SetTextHint("Search");
    auto* Radios = Add<TRadioGroup>(200, 10, 200, 80);
    Radios->Items.Assign({"Adapters", "Applications"});
    Radios->Buttons(1)->SetEnabled(false);
    ShowForm();
    EXPECT_EQ(Wrap->Width(), 160) << "auto-sized, it keeps its width";
    // 3 * 17 / 2 is 25, so the label must have grown well beyond its single line of 17.
    EXPECT_GT(Wrap->Height(), 3 * 17 / 2) << "and grows to its lines";
    Wrap->SetCaption(Wrap->Caption() + " Once more.");
    EXPECT_EQ(Wrap->Width(), 160);
    // Anchored at both sides in an auto-sized panel, it wraps at the panel's width.
    auto* Details = Add<TPanel>(10, 160, 150, 30);
    Details->SetAutoSize(true);
    auto* Stretched = new TLabel(F.get());
    Stretched->SetParent(Details);
    Stretched->WordWrap = true;
    Stretched->SetBounds(4, 4, 142, 17);
    Stretched->SetAnchors(akLeft | akTop | akRight);
    Stretched->SetCaption(Wrap->Caption());
    Pump(20);
    const int Narrow = Stretched->Height();
    // Auto-sizing is off while the width is set, so that the panel does not fit itself to its
    // content in between. The label keeps its margins of 4 at each side: 300 - 8 = 292, and the
    // wider lines make it lower.
    Details->SetAutoSize(false);
    Details->SetWidth(300);
    Details->SetAutoSize(true);
    Pump(20);
    EXPECT_GT(Stretched->Width(), 280);
    EXPECT_LT(Stretched->Height(), Narrow);
    wchar_t Cue[32] = {};
    SendMessageW(Hint->Handle(), EM_GETCUEBANNER, reinterpret_cast<WPARAM>(Cue), 32);
    EXPECT_STREQ(Cue, L"Search");
    EXPECT_FALSE(IsWindowEnabled(Radios->Buttons(1)->Handle())) << "one item of the group disabled";
    EXPECT_TRUE(IsWindowEnabled(Radios->Buttons(0)->Handle()));

    // The label's painted text is half as high again at 144 DPI as at 96.
    Radios->SetVisible(false);
    // With the radio group and the edit hidden, the count that follows is about the labels' text.
    Hint->SetVisible(false);
    Pump(20);
    const int Rows96 = PaintedInkRows(*F);
    F->AutoAdjustLayout(96, 144);
    Pump(20);
    EXPECT_EQ(Wrap->Width(), 240);
    // Glyph heights are rounded at each size, so a fifth of the first count is allowed either way:
    // 60 rows at 96 DPI would have to become 90, give or take 12.
    EXPECT_NEAR(PaintedInkRows(*F), Rows96 * 3 / 2, Rows96 / 5);
}
