// Menus and actions: what the system menu shows, running items, shortcuts, and action states
// reaching linked menu items and controls.

#include <gtest/gtest.h>

#include "Forms.ActnList.h"
#include "Forms.ExtCtrls.h"
#include "Forms.Forms.h"
#include "Forms.GuiTest.h"
#include "Forms.Menus.h"
#include "Forms.StdCtrls.h"

using namespace platform;
using namespace platform::test;

namespace {

// One native menu item as the system reports it, so the tests compare the real menu and not the
// properties of TMenuItem.
struct TItemState {
    std::wstring Text;
    UINT Type = 0;
    UINT State = 0;
    bool SubMenu = false;
    bool Bitmap = false;
};

// Asks by position (the TRUE argument), not by command id, so separators and sub-menu entries can
// be read as well. The result of the call is not looked at: where it fails, the zeroed buffer and
// structure come back as empty text and zero flags.
TItemState ReadItem(HMENU Menu, int Pos)
{
    wchar_t Buf[128] = {};
    MENUITEMINFOW MI{};
    MI.cbSize = sizeof(MI);
    MI.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_STRING | MIIM_SUBMENU | MIIM_BITMAP;
    MI.dwTypeData = Buf;
    // One less than the buffer holds, so the last element stays zero and the text is always
    // terminated.
    MI.cch = 127;
    GetMenuItemInfoW(Menu, static_cast<UINT>(Pos), TRUE, &MI);
    return {Buf, MI.fType, MI.fState, MI.hSubMenu != nullptr, MI.hbmpItem != nullptr};
}

// Items take their position from the order of the calls, which the tests rely on when they read by
// index. Owner and Parent are separate: Parent is the item whose sub-menu receives the new one, as
// with "English" under "Language".
TMenuItem* Item(TComponent* Owner, TMenuItem* Parent, const char* Caption)
{
    auto* I = new TMenuItem(Owner);
    I->SetCaption(Caption);
    Parent->Add(I);
    return I;
}

struct MenusTest : ::testing::Test {
    void SetUp() override
    {
        Application().Initialize();
        ParkPointer();
    }
};

} // namespace

TEST_F(MenusTest, PopupMenuShowsChecksRadiosSeparatorsSubMenusAndImages)
{
    TComponent Owner(nullptr);
    auto* Images = new TImageList(&Owner, 16, 16);
    TBitmap Icon(16, 16);
    Icon.Canvas().Brush.Color = clGreen;
    Icon.Canvas().FillRect(Bounds(0, 0, 16, 16));
    Icon.MakeOpaque();
    Images->Add(Icon);
    auto* Menu = new TPopupMenu(&Owner);
    Menu->SetImages(Images);
    TMenuItem* Show = Item(&Owner, Menu->Items(), "&Show");
    Show->ImageIndex = 0;
    Show->Default = true;
    TMenuItem* Check = Item(&Owner, Menu->Items(), "Check");
    Check->AutoCheck = true;
    Item(&Owner, Menu->Items(), "-");
    TMenuItem* Sub = Item(&Owner, Menu->Items(), "Language");
    TMenuItem* En = Item(&Owner, Sub, "English");
    TMenuItem* De = Item(&Owner, Sub, "Deutsch");
    // English and Deutsch sit in the same sub-menu and so form one radio group. English starts
    // checked, which lets the later choice of Deutsch prove that the other is cleared.
    for (TMenuItem* R : {En, De}) {
        R->RadioItem = true;
        R->AutoCheck = true;
    }
    En->SetChecked(true);
    TMenuItem* Off = Item(&Owner, Menu->Items(), "Off");
    Off->SetEnabled(false);
    // Six items are added at the top level, but a hidden one gets no native entry, so the count
    // below is 5 and "Off" stands at position 4.
    Item(&Owner, Menu->Items(), "Hidden")->SetVisible(false);
    Off->ShortCut = ShortCut(VK_F5, ssCtrl);

    std::vector<std::string> Clicks;
    // The item is captured by value because the handlers run long after the loop variable is gone;
    // the log is captured by reference and outlives the popups.
    for (TMenuItem* I : {Show, Check, En, De}) I->OnClick = [&, I](TObject*) { Clicks.push_back(I->Caption()); };
    int Popups = 0;
    Menu->OnPopup = [&](TObject*) { ++Popups; };
    int Closes = 0;
    Menu->OnClose = [&](TObject*) { ++Closes; };
    // The keys must be arranged before Popup, which returns only when the menu has closed: both
    // counters are already 1 on the next lines.
    PressKeysInNextMenu({VK_ESCAPE});
    Menu->Popup(10, 10);
    EXPECT_EQ(Popups, 1);
    EXPECT_EQ(Closes, 1);
    EXPECT_TRUE(Clicks.empty());

    HMENU H = reinterpret_cast<HMENU>(Menu->Handle());
    ASSERT_EQ(GetMenuItemCount(H), 5);
    // Positions count the separator too: 0 Show, 1 Check, 2 the separator, 3 Language, 4 Off.
    const TItemState S0 = ReadItem(H, 0), S1 = ReadItem(H, 1), S2 = ReadItem(H, 2), S3 = ReadItem(H, 3),
                     S4 = ReadItem(H, 4);
    EXPECT_EQ(S0.Text, L"&Show");
    EXPECT_TRUE(S0.Bitmap);
    EXPECT_TRUE(S0.State & MFS_DEFAULT);
    EXPECT_FALSE(S1.State & MFS_CHECKED);
    EXPECT_TRUE(S2.Type & MFT_SEPARATOR);
    EXPECT_TRUE(S3.SubMenu);
    EXPECT_TRUE(S4.State & MFS_DISABLED);
    // The shortcut is part of the native text, set off by a tab, though the caption itself is only
    // "Off".
    EXPECT_EQ(S4.Text, L"Off\tCtrl+F5");
    HMENU SubH = GetSubMenu(H, 3);
    EXPECT_TRUE(ReadItem(SubH, 0).Type & MFT_RADIOCHECK);
    EXPECT_TRUE(ReadItem(SubH, 0).State & MFS_CHECKED);

    // Choosing with the keyboard runs the item: auto-check toggles, a radio item unchecks its
    // group. The arrows skip the separator and step into the sub-menu.
    PressKeysInNextMenu({VK_DOWN, VK_DOWN, VK_RETURN});
    // The first Down lands on Show and the second on Check, which Return then runs.
    Menu->Popup(0, 0);
    // Three Downs reach Language, as the separator takes no stop. Right opens the sub-menu on
    // English, and one more Down moves to Deutsch.
    PressKeysInNextMenu({VK_DOWN, VK_DOWN, VK_DOWN, VK_RIGHT, VK_DOWN, VK_RETURN});
    Menu->Popup(0, 0);
    PressKeysInNextMenu({VK_DOWN, VK_RETURN});
    Menu->Popup(0, 0);
    // The popup left with Escape counts as well: one plus the three choices.
    EXPECT_EQ(Popups, 4);
    // Captions keep their ampersand, hence "&Show".
    EXPECT_EQ(Clicks, (std::vector<std::string>{"Check", "Deutsch", "&Show"}));
    EXPECT_TRUE(Check->Checked());
    EXPECT_TRUE(De->Checked());
    EXPECT_FALSE(En->Checked());
    // The handle is asked for again, and the native item must show the check that S1 did not have
    // before.
    EXPECT_TRUE(ReadItem(reinterpret_cast<HMENU>(Menu->Handle()), 1).State & MFS_CHECKED);
    // An id 1000 past one in use belongs to none of these items, and the dispatcher reports that
    // by returning false.
    EXPECT_FALSE(DispatchMenuCommand(Off->Command() + 1000));
}

TEST_F(MenusTest, MainMenuCommandsArriveThroughTheFormWindow)
{
    std::unique_ptr<TForm> F(Create<TForm>(nullptr));
    auto* Main = new TMainMenu(F.get());
    TMenuItem* File = Item(F.get(), Main->Items(), "&File");
    TMenuItem* Exit = Item(F.get(), File, "E&xit");
    int Exits = 0;
    Exit->OnClick = [&](TObject*) { ++Exits; };
    // This menu is set before the form is first shown; the second one further down is given to a
    // window that already exists.
    F->SetMenu(Main);
    F->SetBounds(0, 0, 200, 100);
    auto* Client = new TPanel(F.get());
    Client->SetParent(F.get());
    Client->SetAlign(alClient);
    F->Show();
    EXPECT_EQ(GetMenu(F->Handle()), reinterpret_cast<HMENU>(Main->Handle()));
    // A high word of zero marks the command as coming from a menu. Posting it sends it through the
    // message loop and the form's window procedure, the path a real choice takes.
    PostMessageW(F->Handle(), WM_COMMAND, MAKEWPARAM(Exit->Command(), 0), 0);
    ASSERT_TRUE(PumpUntil([&] { return Exits == 1; }));
    // The menu bar is added outside the client area, so the height of 100 given to SetBounds is
    // still all client height.
    EXPECT_EQ(F->ClientHeight(), 100);

    // A freed menu leaves the form and its window, which keeps its client size.
    delete Main;
    EXPECT_EQ(F->Menu(), nullptr);
    EXPECT_EQ(GetMenu(F->Handle()), nullptr);
    EXPECT_EQ(F->ClientHeight(), 100);
    RECT C;
    // The window's own rectangle, the form's property and the aligned panel are checked apart,
    // since each could keep a stale height after the menu bar goes.
    GetClientRect(F->Handle(), &C);
    EXPECT_EQ(C.bottom, 100);
    EXPECT_EQ(Client->Height(), 100);
    // So does a menu given to the shown form.
    auto* Second = new TMainMenu(F.get());
    Item(F.get(), Second->Items(), "&View");
    F->SetMenu(Second);
    EXPECT_EQ(GetMenu(F->Handle()), reinterpret_cast<HMENU>(Second->Handle()));
    GetClientRect(F->Handle(), &C);
    EXPECT_EQ(C.bottom, 100);
    EXPECT_EQ(F->ClientHeight(), 100);
    EXPECT_EQ(Client->Height(), 100);
}

TEST_F(MenusTest, ActionsDriveMenuItemsAndButtonsAndRunFromShortcuts)
{
    // Placed first so that it covers the whole test; the last line expects that it has collected
    // nothing.
    TExceptionTrap Trap;
    std::unique_ptr<TForm> F(Create<TForm>(nullptr));
    F->SetBounds(0, 0, 200, 100);
    auto* List = new TActionList(F.get());
    auto* Act = new TAction(F.get());
    Act->SetActionList(List);
    Act->SetCaption("Refresh");
    Act->SetShortCut(ShortCut(VK_F5, 0));
    bool Allowed = true;
    int Runs = 0;
    Act->OnExecute = [&](TObject*) { ++Runs; };
    // Changing Allowed does nothing by itself: the action reads it only when this handler runs,
    // which the test brings about with Idle.
    Act->OnUpdate = [&](TObject* Sender) { static_cast<TAction*>(Sender)->SetEnabled(Allowed); };
    auto* Toggle = new TAction(F.get());
    Toggle->SetActionList(List);
    Toggle->SetCaption("Show Graph");
    // Toggle has no OnExecute; AutoCheck alone flips it when it is run.
    Toggle->AutoCheck = true;

    auto* Menu = new TPopupMenu(F.get());
    auto* MRefresh = new TMenuItem(F.get());
    // No caption or shortcut is set on the item itself, so what is checked below can only have
    // come from the action.
    MRefresh->SetAction(Act);
    Menu->Items()->Add(MRefresh);
    auto* MToggle = new TMenuItem(F.get());
    MToggle->SetAction(Toggle);
    Menu->Items()->Add(MToggle);
    auto* Button = new TButton(F.get());
    Button->SetParent(F.get());
    Button->SetAction(Act);
    auto* Box = new TCheckBox(F.get());
    Box->SetParent(F.get());
    Box->SetTop(40);
    Box->SetAction(Toggle);
    F->Show();

    EXPECT_EQ(MRefresh->Caption(), "Refresh");
    EXPECT_EQ(MRefresh->ShortCut, ShortCut(VK_F5, 0));
    EXPECT_EQ(Button->Caption(), "Refresh");
    EXPECT_EQ(Box->Caption(), "Show Graph");

    // The update handler runs when the application idles, and the state reaches every client.
    Allowed = false;
    Application().Idle(false);
    EXPECT_FALSE(Act->Enabled());
    EXPECT_FALSE(MRefresh->Enabled());
    EXPECT_FALSE(Button->Enabled());
    EXPECT_FALSE(IsWindowEnabled(Button->Handle()));
    PostKey(Button->Handle(), VK_F5);
    // Nothing is meant to happen, so there is no condition to wait for and a fixed time is pumped
    // instead.
    Pump(30);
    EXPECT_EQ(Runs, 0);

    Allowed = true;
    Application().Idle(false);
    EXPECT_TRUE(Act->Enabled());
    // The key goes to the check box, which is linked to the other action. Refresh still runs, so
    // the shortcut does not depend on which control receives it.
    PostKey(Box->Handle(), VK_F5);
    ASSERT_TRUE(PumpUntil([&] { return Runs == 1; }));
    PostMessageW(Button->Handle(), BM_CLICK, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return Runs == 2; }));

    // Checked travels both ways: from the menu item to the action and on to the check box.
    MToggle->Click();
    EXPECT_TRUE(Toggle->Checked());
    EXPECT_TRUE(MToggle->Checked());
    EXPECT_TRUE(Box->Checked());
    EXPECT_EQ(SendMessageW(Box->Handle(), BM_GETCHECK, 0, 0), BST_CHECKED);
    // Now the other way: a click in the check box's window clears the action, which in turn clears
    // the menu item.
    PostMessageW(Box->Handle(), BM_CLICK, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return !Toggle->Checked(); }));
    EXPECT_FALSE(MToggle->Checked());

    // A freed action leaves its clients unlinked.
    delete Act;
    // The menu item and the button outlive the action, so their links must be null and not left
    // pointing at freed memory.
    EXPECT_EQ(MRefresh->Action(), nullptr);
    EXPECT_EQ(Button->Action(), nullptr);
    EXPECT_TRUE(Trap.Messages.empty());
}

// Plain conversions, so neither the fixture nor a window is needed.
TEST(ShortCuts, TextAndKeyRoundTrip)
{
    struct TCase {
        uint16_t Key;
        TShiftState Shift;
        const char* Text;
    };
    // Letters and digits are their own virtual key codes. The text has a fixed order of modifiers:
    // Shift and Ctrl are combined here with Shift first, yet Ctrl is written first.
    const TCase Cases[] = {{'A', ssCtrl, "Ctrl+A"},
                           {VK_F12, ssShift | ssCtrl, "Ctrl+Shift+F12"},
                           {VK_DELETE, 0, "Del"},
                           {'7', ssAlt, "Alt+7"}};
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Text);
        const TShortCut S = ShortCut(c.Key, c.Shift);
        EXPECT_EQ(ShortCutToText(S), c.Text);
        uint16_t Key;
        TShiftState Shift;
        // Both results are written through references, so they are declared without a value.
        ShortCutToKey(S, Key, Shift);
        EXPECT_EQ(Key, c.Key);
        EXPECT_EQ(Shift, c.Shift);
    }
    // No shortcut gives empty text, not a lone modifier or separator.
    EXPECT_EQ(ShortCutToText(scNone), "");
}
