// The standard controls through their windows: check boxes and radio buttons, list and combo
// boxes, memos, page controls, spin edits, track and progress bars, scroll boxes, splitters,
// group boxes, hints and the form's own properties.

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include "Forms.ComCtrls.h"
#include "Forms.ExtCtrls.h"
#include "Forms.Forms.h"
#include "Forms.GuiTest.h"
#include "Forms.StdCtrls.h"
#include "Forms.Win32.h"
#include "Rtl.Exception.h"

using namespace platform;
using namespace platform::test;
using platform::win32::Narrow;

namespace {

using StdCtrlsTest = FormTest;

} // namespace

TEST_F(StdCtrlsTest, CheckBoxesAndRadioButtons)
{
    auto* Box = Add<TCheckBox>(10, 10, 100, 20);
    Box->SetCaption("Box");
    auto* R1 = Add<TRadioButton>(10, 40, 100, 20);
    auto* R2 = Add<TRadioButton>(10, 70, 100, 20);
    // Gives the later click on R2 something to clear.
    R1->SetChecked(true);
    ShowForm();
    std::vector<std::string> Log;
    // The handlers are attached after the form is shown, so nothing from the setup gets into the
    // log.
    Box->OnChange = [&](TObject*) { Log.push_back(Box->Checked() ? "checked" : "unchecked"); };
    Box->OnClick = [&](TObject*) { Log.push_back("click"); };
    // Posted, so that it is handled in the message loop like user input. One click makes two
    // entries, the change before the click, and the wait is for both.
    PostMessageW(Box->Handle(), BM_CLICK, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return Log.size() == 2; }));
    EXPECT_EQ(Log, (std::vector<std::string>{"checked", "click"}));
    Box->SetChecked(false); // changes report, but are no click
    EXPECT_EQ(Log.back(), "unchecked");
    EXPECT_EQ(SendMessageW(Box->Handle(), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    Box->SetState(cbGrayed);
    EXPECT_EQ(Box->State(), cbUnchecked) << "grayed needs AllowGrayed";

    PostMessageW(R2->Handle(), BM_CLICK, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return R2->Checked(); }));
    // Both radio buttons have the form as their parent, so checking one clears the other, in the
    // property and in the native window.
    EXPECT_FALSE(R1->Checked());
    EXPECT_EQ(SendMessageW(R1->Handle(), BM_GETCHECK, 0, 0), BST_UNCHECKED);

    // Added when the form is already showing. The group makes its buttons from Items, and the
    // short pump lets them be created and placed before their positions are compared.
    auto* Group = Add<TRadioGroup>(150, 10, 200, 100);
    Group->SetCaption("Mode");
    Group->Items.Assign({"Adapters", "Applications"});
    int Clicks = 0;
    Group->OnClick = [&](TObject*) { ++Clicks; };
    Pump(10);
    ASSERT_EQ(Group->Items.Count(), 2);
    EXPECT_GT(Group->Buttons(0)->Top(), 0) << "below the caption";
    EXPECT_GT(Group->Buttons(1)->Top(), Group->Buttons(0)->Top());
    // The click goes to the inner button, but it is the group that reports it and takes the
    // button's index as its ItemIndex.
    PostMessageW(Group->Buttons(1)->Handle(), BM_CLICK, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return Clicks == 1; }));
    EXPECT_EQ(Group->ItemIndex(), 1);
    Group->SetItemIndex(0);
    EXPECT_TRUE(Group->Buttons(0)->Checked());
    EXPECT_FALSE(Group->Buttons(1)->Checked());
    // Two items allow the indexes 0 and 1; 2 is the first one past the end and is refused, not
    // clamped.
    EXPECT_THROW(Group->SetItemIndex(2), EArgumentOutOfRange);
}

TEST_F(StdCtrlsTest, ListBoxesAndCheckListBoxesAndEditableCombos)
{
    auto* List = Add<TListBox>(10, 10, 150, 100);
    List->Items.Assign({"one", "two", "three"});
    auto* Checks = Add<TCheckListBox>(170, 10, 150, 100);
    Checks->Items.Assign({"eth0", "wlan0"});
    auto* Combo = Add<TComboBox>(10, 150, 150, 23);
    Combo->Items.Assign({"Alpha", "Beta"});
    ShowForm();

    int Changes = 0;
    List->OnSelectionChange = [&](TObject*) { ++Changes; };
    RECT R;
    // The row's rectangle comes from the list box itself, so the click hits row 1 whatever the
    // font height.
    SendMessageW(List->Handle(), LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&R));
    PostClick(List->Handle(), R.left + 5, R.top + 2);
    ASSERT_TRUE(PumpUntil([&] { return Changes == 1; }));
    EXPECT_EQ(List->ItemIndex(), 1);
    EXPECT_TRUE(List->Selected(1));
    List->Items.Add("four"); // the window is filled again, the selection kept
    EXPECT_EQ(SendMessageW(List->Handle(), LB_GETCOUNT, 0, 0), 4);
    EXPECT_EQ(List->ItemIndex(), 1);

    std::vector<int> Toggled;
    Checks->OnItemClick = [&](TObject*, int Index) { Toggled.push_back(Index); };
    SendMessageW(Checks->Handle(), LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&R));
    // Four pixels from the left edge is on the check mark, not on the text; a click there toggles
    // the row.
    PostClick(Checks->Handle(), R.left + 4, (R.top + R.bottom) / 2);
    ASSERT_TRUE(PumpUntil([&] { return Toggled.size() == 1; }));
    EXPECT_TRUE(Checks->Checked(1));
    // The space key toggles the current row, so row 0 is made current and the list focused before
    // the key is posted. Together with the click before it, that gives the order 1, 0.
    Checks->SetItemIndex(0);
    Checks->SetFocus();
    PostKey(Checks->Handle(), VK_SPACE);
    ASSERT_TRUE(PumpUntil([&] { return Toggled.size() == 2; }));
    EXPECT_EQ(Toggled, (std::vector<int>{1, 0}));
    EXPECT_TRUE(Checks->Checked(0));

    int ComboChanges = 0;
    Combo->OnChange = [&](TObject*) { ++ComboChanges; };
    Combo->SetItemIndex(1);
    EXPECT_EQ(ComboChanges, 0) << "selecting in code fires no change";
    EXPECT_EQ(Combo->Text(), "Beta");
    // An editable combo box keeps its text in a child window of class Edit, and typed characters
    // have to go there, not to the combo itself.
    HWND Edit = FindWindowExW(Combo->Handle(), nullptr, L"Edit", nullptr);
    ASSERT_NE(Edit, nullptr);
    // Without clearing, the typed letters would be joined to the "Beta" selected just before.
    SetWindowTextW(Edit, L"");
    for (wchar_t c : std::wstring(L"Alpha")) PostMessageW(Edit, WM_CHAR, c, 1);
    ASSERT_TRUE(PumpUntil([&] { return Combo->Text() == "Alpha"; }));
    EXPECT_EQ(Combo->ItemIndex(), 0) << "free text equal to an item selects it";
    EXPECT_GT(ComboChanges, 0);
}

TEST_F(StdCtrlsTest, MemoLinesFollowTheWindowAndKeepReturn)
{
    auto* Memo = Add<TMemo>(10, 10, 200, 100);
    // A default button normally answers Return for the whole form. It is here only to show that
    // the memo gets the key first.
    auto* Ok = Add<TButton>(10, 200, 75, 25);
    Ok->SetDefault(true);
    int OkClicks = 0;
    Ok->OnClick = [&](TObject*) { ++OkClicks; };
    Memo->Lines.Assign({"first", "second"});
    ShowForm();
    wchar_t Buf[64];
    GetWindowTextW(Memo->Handle(), Buf, 64);
    // Lines are joined with carriage return and line feed, with no break after the last one.
    EXPECT_STREQ(Buf, L"first\r\nsecond");
    Memo->SetFocus();
    // Puts the caret at the end: 5 characters for "first", 2 for the line break and 6 for "second"
    // make 13. Return there starts an empty third line.
    SendMessageW(Memo->Handle(), EM_SETSEL, 13, 13);
    PostKey(Memo->Handle(), VK_RETURN);
    // The key's character is queued when the key is translated: wait for it before typing on.
    ASSERT_TRUE(PumpUntil([&] { return Memo->Lines.Count() == 3; }));
    for (wchar_t c : std::wstring(L"third")) PostMessageW(Memo->Handle(), WM_CHAR, c, 1);
    // The result is kept and the window text read before the assertion, so that a failure can show
    // what the window holds beside what Lines holds.
    const bool Typed = PumpUntil([&] { return Memo->Lines.Count() == 3 && Memo->Lines[2] == "third"; });
    GetWindowTextW(Memo->Handle(), Buf, 64);
    ASSERT_TRUE(Typed) << Memo->Lines.Count() << " lines; window: " << Narrow(Buf) << "; caption: " << Memo->Caption();
    EXPECT_EQ(OkClicks, 0) << "the memo takes Return itself";
}

TEST_F(StdCtrlsTest, PageControlFitsPagesAndReportsChanges)
{
    auto* Pages = Add<TPageControl>(10, 10, 300, 200);
    TTabSheet* General = Pages->AddTabSheet();
    General->SetCaption("General");
    TTabSheet* Advanced = Pages->AddTabSheet();
    Advanced->SetCaption("Advanced");
    auto* Big = new TPanel(F.get());
    Big->SetParent(Advanced);
    // Larger than the page control and on the page that is not showing, so the preferred size is
    // right only if hidden pages are measured too.
    Big->SetBounds(0, 0, 350, 250);
    ShowForm();
    // The first page added becomes active without being chosen.
    EXPECT_EQ(Pages->ActivePage(), General);
    EXPECT_TRUE(General->Visible());
    EXPECT_FALSE(Advanced->Visible());
    EXPECT_EQ(TabCtrl_GetItemCount(Pages->Handle()), 2);
    int W = 0, H = 0;
    Pages->GetPreferredSize(W, H);
    // The control's width less the page's is the room taken by its frame. If the frame took 8
    // pixels, for example, the preferred width would have to be at least 358. The height works the
    // same way, with the tabs included.
    EXPECT_GE(W, 350 + Pages->Width() - General->Width());
    EXPECT_GE(H, 250 + Pages->Height() - General->Height());

    std::vector<std::string> Log;
    bool Allow = false;
    // The handler's second argument decides: leaving it false keeps the old page. The request is
    // logged either way.
    Pages->OnChanging = [&](TObject*, bool& A) {
        Log.push_back("changing");
        A = Allow;
    };
    Pages->OnChange = [&](TObject*) { Log.push_back("change"); };
    Pages->SetActivePageIndex(1);
    EXPECT_EQ(Pages->ActivePageIndex(), 0) << "refused";
    Allow = true;
    RECT R;
    // The tab's place depends on its caption and font, so it is asked from the control and clicked
    // in the middle.
    TabCtrl_GetItemRect(Pages->Handle(), 1, &R);
    PostClick(Pages->Handle(), (R.left + R.right) / 2, (R.top + R.bottom) / 2);
    ASSERT_TRUE(PumpUntil([&] { return Pages->ActivePageIndex() == 1; }));
    EXPECT_TRUE(Advanced->Visible());
    EXPECT_FALSE(General->Visible());
    // The first "changing" is from the refused call, which has no "change" after it; the other two
    // entries are from the click.
    EXPECT_EQ(Log, (std::vector<std::string>{"changing", "changing", "change"}));
    // Pages share one area, so the one that was hidden has the same bounds as the one it replaced.
    EXPECT_EQ(Advanced->BoundsRect(), General->BoundsRect());

    // Removing a page before the active one keeps the active page.
    TTabSheet* Extra = Pages->AddTabSheet();
    Extra->SetCaption("Extra");
    // Allow is still true from the click test, or OnChanging would refuse this change as well.
    Pages->SetActivePage(Extra);
    delete General;
    EXPECT_EQ(Pages->ActivePage(), Extra);
    EXPECT_TRUE(Extra->Visible());
    EXPECT_EQ(TabCtrl_GetItemCount(Pages->Handle()), 2);
    // Extra was the third tab, index 2. With General gone it is index 1, and the native selection
    // must have moved with it.
    EXPECT_EQ(TabCtrl_GetCurSel(Pages->Handle()), 1);
}

TEST_F(StdCtrlsTest, NotebookShowsOnePageAndFitsTheLargest)
{
    auto* Book = Add<TNotebook>(10, 10, 200, 100);
    TPage* Small = Book->AddPage("Small");
    TPage* Large = Book->AddPage("Large");
    TPage* Third = Book->AddPage("Third");
    auto* Big = new TPanel(F.get());
    // Put on a page that starts hidden, so that the preferred size has to take account of it.
    Big->SetParent(Large);
    Big->SetBounds(0, 0, 260, 140);
    ShowForm();
    EXPECT_EQ(Book->PageIndex(), 0);
    EXPECT_TRUE(Small->Showing());
    EXPECT_FALSE(Large->Visible());
    // A hidden page is kept at the full size of the notebook. There is no frame or tab row, which
    // is why the preferred size below is exactly that of the panel.
    EXPECT_EQ(Large->BoundsRect(), Bounds(0, 0, 200, 100));
    int W = 0, H = 0;
    Book->GetPreferredSize(W, H);
    EXPECT_EQ(W, 260);
    EXPECT_EQ(H, 140);

    int Changes = 0;
    Book->OnPageChanged = [&](TObject*) { ++Changes; };
    Book->SetPageIndex(1);
    EXPECT_TRUE(Large->Visible());
    EXPECT_FALSE(Small->Visible());
    EXPECT_TRUE(Big->Showing());
    EXPECT_EQ(Changes, 1);
    // With three pages the last index is 2.
    EXPECT_THROW(Book->SetPageIndex(3), EArgumentOutOfRange);
    // Freeing the active page shows the one after it; freeing an earlier one keeps the active.
    delete Large;
    EXPECT_EQ(Book->ActivePage(), Third);
    EXPECT_TRUE(Third->Visible());
    delete Small;
    // Third began at index 2. Each of the two deletions in front of it moves it down by one, and
    // the active page stays the same while its index changes.
    EXPECT_EQ(Book->PageIndex(), 0);
    EXPECT_EQ(Book->ActivePage(), Third);
}

TEST_F(StdCtrlsTest, SpinEditTrackBarAndProgressBar)
{
    auto* Spin = Add<TSpinEdit>(10, 10, 80, 23);
    // The limits are set before the value, which is held between them.
    Spin->MinValue = 1;
    Spin->MaxValue = 5;
    Spin->SetValue(4);
    auto* Track = Add<TTrackBar>(10, 50, 200, 30);
    Track->SetRange(0, 20);
    auto* Progress = Add<TProgressBar>(10, 100, 200, 20);
    ShowForm();
    Spin->SetFocus();
    // Two steps up from 4 would give 6 if the maximum of 5 did not hold.
    PostKey(Spin->Handle(), VK_UP);
    PostKey(Spin->Handle(), VK_UP);
    ASSERT_TRUE(PumpUntil([&] { return Spin->Text() == "5"; }));
    EXPECT_EQ(Spin->Value(), 5) << "held at the maximum";
    // The arrows beside the field step the value down and up.
    HWND Arrows = FindWindowExW(Spin->Handle(), nullptr, UPDOWN_CLASSW, nullptr);
    ASSERT_NE(Arrows, nullptr);
    RECT A;
    GetClientRect(Arrows, &A);
    // The up-down control has its down arrow in the lower half and its up arrow in the upper one.
    // Three quarters and one quarter of the height are the middles of the two.
    PostClick(Arrows, A.right / 2, A.bottom * 3 / 4);
    ASSERT_TRUE(PumpUntil([&] { return Spin->Value() == 4; }));
    PostClick(Arrows, A.right / 2, A.bottom / 4);
    ASSERT_TRUE(PumpUntil([&] { return Spin->Value() == 5; }));
    Spin->SetText("abc");
    // Text that is not a number reads as the minimum. A value below the range, such as -7, is
    // raised to it, and the text follows.
    EXPECT_EQ(Spin->Value(), 1);
    Spin->SetValue(-7);
    EXPECT_EQ(Spin->Text(), "1");

    int Moves = 0;
    Track->OnChange = [&](TObject*) { ++Moves; };
    // Held at 20, the end of the range. Setting the position in code reports a change here, unlike
    // choosing a combo item in code, so this call and the Left key make up the two moves counted
    // below.
    Track->SetPosition(25);
    EXPECT_EQ(Track->Position(), 20);
    Track->SetFocus();
    PostKey(Track->Handle(), VK_LEFT);
    ASSERT_TRUE(PumpUntil([&] { return Track->Position() == 19; }));
    EXPECT_EQ(Moves, 2);

    Progress->SetRange(0, 50);
    Progress->SetPosition(30);
    EXPECT_EQ(SendMessageW(Progress->Handle(), PBM_GETPOS, 0, 0), 30);
    // Beyond the range, so the position stops at 50.
    Progress->SetPosition(99);
    EXPECT_EQ(Progress->Position(), 50);
}

TEST_F(StdCtrlsTest, ScrollBoxSplitterAndGroupBoxPlaceTheirChildren)
{
    auto* Box = Add<TScrollBox>(10, 10, 150, 100);
    auto* Far = new TButton(F.get());
    Far->SetParent(Box);
    Far->SetBounds(10, 300, 75, 25);
    auto* Left = new TPanel(F.get());
    Left->SetParent(F.get());
    Left->SetAlign(alLeft);
    // The left positions 0 and 150 only settle the order, panel first and then splitter. Alignment
    // then moves the splitter against the panel's right edge at 100, and it takes that panel as
    // the control to resize.
    Left->SetWidth(100);
    Left->SetLeft(0);
    auto* Split = new TSplitter(F.get());
    Split->SetParent(F.get());
    Split->SetLeft(150);
    auto* Group = Add<TGroupBox>(200, 150, 150, 100);
    Group->SetCaption("Group");
    auto* Inside = new TPanel(F.get());
    Inside->SetParent(Group);
    // Fills the group's client area, so its top and left show how much room the caption and frame
    // keep for themselves.
    Inside->SetAlign(alClient);
    Box->SetParent(Group); // keep it off the aligned panels
    Box->SetBounds(0, 0, 100, 60);
    Box->SetAlign(alNone);
    ShowForm();

    EXPECT_EQ(Split->Left(), 100);
    EXPECT_EQ(Split->ResizeControl(), Left);
    // Dragging the splitter (a graphic control: the form gets the mouse) widens the panel.
    PostMessageW(F->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(102, 50));
    // The press at 102 falls on the splitter, whose left edge is at 100. The move to 142 is 40
    // pixels, so the panel grows from 100 to 140.
    PostMessageW(F->Handle(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(142, 50));
    PostMessageW(F->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(142, 50));
    ASSERT_TRUE(PumpUntil([&] { return Left->Width() == 140; }));
    EXPECT_EQ(Split->Left(), 140);

    EXPECT_GT(Inside->Top(), 0) << "the caption keeps its room";
    EXPECT_GT(Inside->Left(), 0);
    // The button's lower edge, 300 + 25, far below the 60 pixels the box itself is high.
    EXPECT_EQ(Box->ContentSize().cy, 325);
    const int Top0 = Far->Top();
    SendMessageW(Box->Handle(), WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_LT(Far->Top(), Top0);
    // The size of a line step is left open. What counts is that the child moves up by exactly the
    // distance the box reports as scrolled.
    EXPECT_EQ(Box->ScrollPosition().Y, Top0 - Far->Top());
}

TEST_F(StdCtrlsTest, HintsFollowTheMouseAndFormsHonourTheirStyles)
{
    auto* B = Add<TButton>(10, 10, 75, 25);
    B->Hint = "Starts it|Starts the test now";
    B->ShowHint = true;
    F->SetFormStyle(fsStayOnTop);
    F->SetBorderStyle(bsDialog);
    F->Position = poScreenCenter;
    int Shows = 0;
    F->OnShow = [&](TObject*) { ++Shows; };
    int HintChanges = 0;
    Application().OnHint = [&](TObject*) { ++HintChanges; };
    // Short enough that the test need not wait long for the hint.
    Application().HintPause = 10;
    ShowForm();
    EXPECT_EQ(Shows, 1);
    const LONG_PTR Ex = GetWindowLongPtrW(F->Handle(), GWL_EXSTYLE);
    const LONG_PTR St = GetWindowLongPtrW(F->Handle(), GWL_STYLE);
    EXPECT_TRUE(Ex & WS_EX_TOPMOST);
    // A dialog border cannot be dragged to another size, so the window must lack the sizing frame.
    EXPECT_FALSE(St & WS_THICKFRAME);
    RECT W;
    GetWindowRect(F->Handle(), &W);
    const TRect Mon = Screen().PrimaryMonitor().BoundsRect;
    // One pixel of tolerance allows for halving odd widths.
    EXPECT_NEAR((W.left + W.right) / 2, (Mon.Left + Mon.Right) / 2, 1);

    // The pointer really is over the button, or the system reports at once that it left.
    POINT Over{3, 3};
    ClientToScreen(B->Handle(), &Over);
    SetCursorPos(Over.x, Over.y);
    PostMessageW(B->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
    Application().HintHidePause = 100;
    ASSERT_TRUE(PumpUntil([&] { return Application().HintVisible(); }));
    // Hint keeps the whole string, with both halves and the bar between them.
    EXPECT_EQ(Application().Hint, "Starts it|Starts the test now");
    EXPECT_GE(HintChanges, 1);
    // It goes by itself after its time, and comes back when the pointer enters again.
    ASSERT_TRUE(PumpUntil([&] { return !Application().HintVisible(); }));
    EXPECT_EQ(Application().Hint, "Starts it|Starts the test now");
    // Far longer than the hint should still be up, so that its next disappearance is owed to the
    // press and not to the time running out.
    Application().HintHidePause = 5000;
    // The button covers 10 to 85 across and 10 to 35 down, so (200, 200) on the form lies outside
    // it. The move after this one then counts as entering the button anew.
    PostMessageW(F->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(200, 200));
    PostMessageW(B->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
    ASSERT_TRUE(PumpUntil([&] { return Application().HintVisible(); }));
    // A press takes it away at once.
    PostMessageW(B->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    PostMessageW(B->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
    ASSERT_TRUE(PumpUntil([&] { return !Application().HintVisible(); }));
    // The application object is shared by the tests of the process, and this handler refers to a
    // local counter, so it must be removed before the test returns. The pauses are set to longer
    // values again for the same reason.
    Application().OnHint = nullptr;
    Application().HintPause = 500;
    Application().HintHidePause = 2500;

    F->Hide();
    F->Show();
    EXPECT_EQ(Shows, 2);
    // The first show placed the form; later shows keep where it is.
    RECT W2;
    GetWindowRect(F->Handle(), &W2);
    EXPECT_EQ(W2.left, W.left);
}

TEST_F(StdCtrlsTest, ImageSizesToItsPictureAndFitsItProportionally)
{
    auto* Image = Add<TImage>(10, 10, 50, 50);
    auto B = std::make_unique<TBitmap>(40, 20);
    // The picture takes over the bitmap; B is empty afterwards.
    Image->Picture.SetGraphic(std::move(B));
    // Without Stretch the picture is drawn in its own size at the top left of the larger control.
    EXPECT_EQ(Image->DestRect(), Bounds(0, 0, 40, 20));
    Image->Stretch = true;
    Image->Proportional = true;
    Image->Center = true;
    // The smaller of 50/40 and 50/20 is 1.25, so the picture becomes 50 by 25. The 25 pixels left
    // over in height are halved to 12, rounding down.
    EXPECT_EQ(Image->DestRect(), Bounds(0, 12, 50, 25));
    Image->SetAutoSize(true);
    // Auto-size takes the picture's own size, not the stretched one, although Stretch is still on.
    EXPECT_EQ(Image->Width(), 40);
    EXPECT_EQ(Image->Height(), 20);
}
