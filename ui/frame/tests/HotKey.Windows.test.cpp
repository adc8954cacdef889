// The hot-key box as a real window: keys pressed into it, focus, and what it paints.

#include "HotKey.h"

#include "Forms.Forms.h"
#include "Forms.GuiTest.h"
#include "Forms.Menus.h"
#include "Forms.StdCtrls.h"
#include "OSUtil.h"
#include "Testkit.Window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

using namespace tallyra;
using namespace platform;
using namespace platform::test;

namespace {

// Replaces the thread's whole keyboard table: the listed keys get the high bit, which means down,
// and all others are up. An empty list therefore releases everything.
void HoldKeys(std::initializer_list<int> Keys)
{
    BYTE State[256] = {};
    for (int K : Keys) State[K] = 0x80;
    SetKeyboardState(State);
}

class HotKeyTest : public testing::Test {
protected:
    void SetUp() override
    {
        Application().Initialize();
        ParkPointer();
        HoldKeys({});
        F.reset(Create<TForm>(nullptr));
        F->SetBounds(40, 40, 240, 90);
        // The form owns both controls, so resetting F frees them too; Box and Next are plain
        // pointers that must not be deleted.
        Box = new THotKey(F.get());
        Box->SetParent(F.get());
        Box->SetBounds(10, 10, 150, 23);
        Next = new TButton(F.get());
        Next->SetParent(F.get());
        Next->SetBounds(10, 45, 80, 25);
        F->Show();
        // Focus comes after Show, since a window that is not visible cannot take it.
        Box->SetFocus();
        Pump(20);
    }
    void TearDown() override
    {
        // The key table belongs to the thread and not to the form, so a key left down here would
        // reach the next test.
        HoldKeys({});
        F.reset();
    }
    // The key goes through the message loop, as typed keys do (Tab is the dialog's there).
    void Press(WPARAM Key, std::initializer_list<int> Held = {})
    {
        // The modifiers must stay down until the posted key has been pumped, because the box
        // handles it only then; releasing them before Pump would turn Shift+F5 into plain F5.
        HoldKeys(Held);
        PostKey(static_cast<HWND>(Box->Handle()), Key);
        Pump(20);
        HoldKeys({});
    }
    std::vector<uint32_t> Pixels() { return testkit::PaintedClient(static_cast<HWND>(Box->Handle())).Words; }
    // Writes a picture for people to look at; nothing is compared with it. Without
    // TALLYRA_BUILD_DIR it goes below the current folder.
    void SavePicture()
    {
        const char* Build = std::getenv("TALLYRA_BUILD_DIR");
        const std::string Folder = std::string(Build ? Build : ".") + "/pictures/ui";
        std::filesystem::create_directories(Folder);
        const HWND Window = static_cast<HWND>(Box->Handle());
        RECT Client;
        GetClientRect(Window, &Client);
        TBitmap Picture(Client.right, Client.bottom);
        SendMessageW(Window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(Picture.Canvas().Handle()), PRF_CLIENT);
        // GDI may hold drawing back in a batch, so it is flushed before the bitmap's pixels are
        // read.
        GdiFlush();
        Picture.SaveToPngFile(Folder + "/hot-key-96-light.png");
    }

    std::unique_ptr<TForm> F;
    THotKey* Box = nullptr;
    TButton* Next = nullptr;
};

} // namespace

TEST_F(HotKeyTest, KeysPressedBecomeTheValue)
{
    ASSERT_TRUE(Box->Focused());
    Press('G');
    EXPECT_EQ(Box->HotKey, tallyra::scCtrl | 'G'); // a key alone gets Ctrl
    EXPECT_EQ(THotKey::HotKeyText(Box->HotKey), "Ctrl+G");
    Press(VK_F5, {VK_SHIFT});
    EXPECT_EQ(Box->HotKey, tallyra::scShift | VK_F5);
    // Backspace and Delete pressed alone clear the value, while Backspace with Ctrl is a hot key
    // like any other.
    Press(VK_BACK);
    EXPECT_EQ(Box->HotKey, 0);
    Press(VK_BACK, {VK_CONTROL});
    EXPECT_EQ(Box->HotKey, tallyra::scCtrl | VK_BACK);
    EXPECT_EQ(THotKey::HotKeyText(Box->HotKey), "Ctrl+BkSp");
    Press(VK_DELETE);
    EXPECT_EQ(Box->HotKey, 0);
    Press('U', {VK_CONTROL, VK_MENU});
    EXPECT_EQ(Box->HotKey, tallyra::scCtrl | tallyra::scAlt | 'U');
    // Alt held: the system's key messages, whose default would close the window.
    HoldKeys({VK_MENU});
    // Bit 29 of the parameter says that Alt is down, and the low word is a repeat count of 1. The
    // key-up below also sets bits 30 and 31: the key was down and is being released.
    PostMessageW(static_cast<HWND>(Box->Handle()), WM_SYSKEYDOWN, VK_F4, 1 | (1 << 29));
    PostMessageW(static_cast<HWND>(Box->Handle()), WM_SYSKEYUP, VK_F4, static_cast<LPARAM>(0xE0000001u));
    Pump(20);
    HoldKeys({});
    EXPECT_EQ(Box->HotKey, tallyra::scAlt | VK_F4);
    EXPECT_TRUE(F->Visible());
    Press('W', {VK_LWIN});
    EXPECT_EQ(Box->HotKey, tallyra::scMeta | 'W');
    EXPECT_EQ(THotKey::HotKeyText(Box->HotKey), "Meta+W");
}

TEST_F(HotKeyTest, AModifierAloneAndTabLeaveTheValue)
{
    Press('K', {VK_CONTROL, VK_SHIFT});
    const uint16_t Value = tallyra::scCtrl | tallyra::scShift | 'K';
    ASSERT_EQ(Box->HotKey, Value);
    Press(VK_CONTROL, {VK_CONTROL}); // no text of its own
    Press(VK_SHIFT, {VK_SHIFT});
    EXPECT_EQ(Box->HotKey, Value);
    // Tab goes to the dialog's navigation and moves the focus to the button, the form's other
    // control, without becoming a hot key.
    Press(VK_TAB);
    EXPECT_EQ(Box->HotKey, Value);
    EXPECT_TRUE(Next->Focused());
}

TEST_F(HotKeyTest, AnEmptyBoxPaintsOnlyItsBackgroundAndAValueInGreyText)
{
    const uint32_t Window = ColorToRGB(clWindow);
    // System colours have red in the low byte and the bitmap's words have it in bits 16 to 23, so
    // red and blue change places: 0x0000FF becomes 0xFF0000.
    const uint32_t Background = ((Window & 0xFF) << 16) | (Window & 0xFF00) | ((Window >> 16) & 0xFF);
    auto Count = [&](const std::vector<uint32_t>& P) {
        size_t Other = 0;
        for (uint32_t Px : P) Other += (Px & 0xFFFFFF) != Background;
        return Other;
    };
    // The box has had the focus since SetUp, so this also shows that focus alone leaves no mark in
    // the painted client area.
    EXPECT_EQ(Count(Pixels()), 0u);
    Box->HotKey = tallyra::scCtrl | 'G';
    // A loose lower bound, because the number of text pixels varies with the font and its
    // smoothing.
    EXPECT_GT(Count(Pixels()), 20u);
    SavePicture();
    // The text starts 5 pixels in: the first columns stay background.
    const std::vector<uint32_t> P = Pixels();
    RECT Client;
    GetClientRect(static_cast<HWND>(Box->Handle()), &Client);
    for (int Y = 0; Y < Client.bottom; ++Y)
        for (int X = 0; X < 5; ++X) EXPECT_EQ(P[size_t(Y * Client.right + X)] & 0xFFFFFF, Background) << X << "," << Y;
}
