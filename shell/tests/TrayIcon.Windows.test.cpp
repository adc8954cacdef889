/*
 * Tests the tray icon through a recorder that replaces the shell call, so the sequence of add,
 * modify and delete requests can be compared exactly. Window messages are sent straight to the
 * icon's window to play the shell's part: clicks, pop-up events, a restarted taskbar and the end
 * of the session. A second group draws the tray picture from the built program's resources and
 * checks its grey and failed variants pixel by pixel.
 */
#include "TrayIcon.Windows.h"

#include "Forms.Forms.h"
#include "Forms.Graphics.h"
#include "Forms.Menus.h"
#include "Testkit.Globals.h"
#include "Testkit.Process.h"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace tallyra;

namespace {

// The record is kept by value, as it was at the moment of the call; the icon goes on changing its
// own record afterwards.
struct TCall {
    uint32_t Message;
    NOTIFYICONDATAW Data;
};
// Global because the recorder is a plain function and has no object to store its calls in. SetUp
// empties it before each test.
std::vector<TCall> GCalls;
// The shell refuses an add by GUID, as it does once the program file has moved.
bool GRefuseGuidAdds = false;

// Records the call and then answers for the shell. With the refusal switched on, an add that
// carries NIF_GUID fails while the same add without that flag succeeds, as does every other
// message.
int RecordCall(uint32_t Message, void* Data)
{
    const auto& D = *static_cast<NOTIFYICONDATAW*>(Data);
    GCalls.push_back({Message, D});
    return GRefuseGuidAdds && Message == NIM_ADD && (D.uFlags & NIF_GUID) != 0 ? FALSE : TRUE;
}

std::vector<uint32_t> Messages()
{
    std::vector<uint32_t> Out;
    for (const TCall& C : GCalls) Out.push_back(C.Message);
    return Out;
}

HICON MakeIcon()
{
    platform::TBitmap B(16, 16);
    platform::TIcon I;
    I.FromBitmap(B);
    // Returns a copy, so that the handle does not depend on the local TIcon, which ends here.
    return CopyIcon(I.Handle());
}

class TrayIcon : public ::testing::Test {
protected:
    void SetUp() override
    {
        GCalls.clear();
        GRefuseGuidAdds = false;
        platform::Application().Initialize();
    }
    void TearDown() override
    {
        GRefuseGuidAdds = false;
        platform::Application().SetTitle("");
    }
    // Packs an event as the shell does for version 4 icons: the position in wParam, the event in
    // the low word of lParam and the icon id, here 0, in the high word. SendMessageW returns after
    // the handler has run, so results can be checked at once.
    LRESULT Tray(UINT Event, int X = 10, int Y = 20)
    {
        return SendMessageW(Icon->Handle(), TrayIconMessage, MAKEWPARAM(X, Y), MAKELPARAM(Event, 0));
    }
    // Takes the deferred menu message from the queue without running it.
    int TakeMenuMessages()
    {
        int N = 0;
        MSG M;
        while (PeekMessageW(&M, Icon->Handle(), TrayMenuMessage, TrayMenuMessage, PM_REMOVE)) ++N;
        return N;
    }

    // Must stand before Icon: members are built in order and destroyed in reverse, so the icon's
    // whole life is covered by the recorder.
    testkit::TSetterGuard<TShellNotifyIconCall> Shell{SetShellNotifyIconCall, &RecordCall};
    std::unique_ptr<TTrayIcon> Icon = std::make_unique<TTrayIcon>(nullptr);
};

TEST_F(TrayIcon, CreationFillsTheRecordAndAddsNothing)
{
    const std::string Title(200, 'x');
    platform::Application().SetTitle(Title);
    // The title is read at construction, so the fixture's icon is replaced by a new one. Anything
    // the old one sent while ending is cleared before the check.
    Icon.reset();
    GCalls.clear();
    Icon = std::make_unique<TTrayIcon>(nullptr);
    EXPECT_TRUE(GCalls.empty());
    const auto& D = *static_cast<const NOTIFYICONDATAW*>(Icon->NotifyData());
    // The size of the complete structure in a 64-bit build.
    EXPECT_EQ(976u, D.cbSize);
    EXPECT_EQ(4u, D.uVersion);
    // 0xA7 is message (1), icon (2), tip (4), GUID (0x20) and show tip (0x80).
    EXPECT_EQ(0xA7u, D.uFlags);
    EXPECT_EQ(0x8000u, D.uCallbackMessage);
    EXPECT_EQ(Icon->Handle(), D.hWnd);
    EXPECT_EQ(0u, D.uID);
    // The tip field has 128 characters including the terminating zero, so 127 of the 200 remain.
    EXPECT_EQ(std::wstring(127, L'x'), std::wstring(D.szTip));
    const auto Guid = TrayIconGuid(Title);
    EXPECT_EQ(0, std::memcmp(&D.guidItem, Guid.data(), 16));
    int W = 0, H = 0;
    Icon->GetIconSize(W, H);
    EXPECT_EQ(GetSystemMetrics(SM_CXSMICON), W);
    EXPECT_EQ(GetSystemMetrics(SM_CYSMICON), H);
    EXPECT_TRUE(Icon->SupportsClick());
}

TEST_F(TrayIcon, ShowingAddsWithVersion4AndOnlyChangesAreSent)
{
    Icon->SetVisible(false);
    EXPECT_TRUE(GCalls.empty());
    // A picture assigned while hidden is only stored, and the add carries it.
    const HICON Picture = MakeIcon();
    Icon->Icon().SetHandle(Picture);
    EXPECT_TRUE(GCalls.empty());
    Icon->SetVisible(true);
    Icon->SetVisible(true);
    // The second SetVisible(true) changes nothing and sends nothing. The version has to be set
    // after the add, because it applies to an icon the shell already knows.
    ASSERT_EQ((std::vector<uint32_t>{NIM_ADD, NIM_SETVERSION}), Messages());
    EXPECT_EQ(Picture, GCalls[0].Data.hIcon);
    EXPECT_EQ(4u, GCalls[1].Data.uVersion);

    GCalls.clear();
    Icon->Icon().SetHandle(MakeIcon());
    Icon->SetHoverPopup(true);
    Icon->SetHoverPopup(true);
    ASSERT_EQ((std::vector<uint32_t>{NIM_MODIFY, NIM_MODIFY}), Messages());
    EXPECT_EQ(Icon->Icon().Handle(), GCalls[0].Data.hIcon);
    // The hover pop-up drops the show tip flag, 0xA7 to 0x27, so the standard tip does not compete
    // with it. Repeating the same value sends no further call.
    EXPECT_EQ(0x27u, GCalls[1].Data.uFlags);

    GCalls.clear();
    Icon->SetVisible(false);
    EXPECT_EQ((std::vector<uint32_t>{NIM_DELETE}), Messages());
}

TEST_F(TrayIcon, ShellRestartAddsTheShownIconAgain)
{
    // While the icon is hidden a new taskbar has nothing to get back, so no call is made.
    SendMessageW(Icon->Handle(), TaskbarCreatedMessage(), 0, 0);
    EXPECT_TRUE(GCalls.empty());
    Icon->SetVisible(true);
    GCalls.clear();
    ASSERT_NE(0u, TaskbarCreatedMessage());
    EXPECT_EQ(UINT(RegisterWindowMessageW(L"TaskbarCreated")), TaskbarCreatedMessage());
    // Explorer broadcasts this message when it creates its taskbar, which starts without the icon.
    // The full add and version pair is therefore needed again, not a modify.
    SendMessageW(Icon->Handle(), TaskbarCreatedMessage(), 0, 0);
    EXPECT_EQ((std::vector<uint32_t>{NIM_ADD, NIM_SETVERSION}), Messages());
}

TEST_F(TrayIcon, ARefusedGuidAddsTheIconByWindowAndIdFromThenOn)
{
    GRefuseGuidAdds = true;
    Icon->SetVisible(true);
    // The first add carries the GUID and is refused; the second goes without it and succeeds, and
    // the version follows once.
    ASSERT_EQ((std::vector<uint32_t>{NIM_ADD, NIM_ADD, NIM_SETVERSION}), Messages());
    EXPECT_NE(0u, GCalls[0].Data.uFlags & NIF_GUID);
    for (size_t I = 1; I < GCalls.size(); ++I) {
        EXPECT_EQ(0u, GCalls[I].Data.uFlags & NIF_GUID) << "call " << I;
        EXPECT_EQ(Icon->Handle(), GCalls[I].Data.hWnd);
        EXPECT_EQ(0u, GCalls[I].Data.uID);
    }
    // Every later call names the icon the same way: the pop-up style, a shell restart, the removal.
    GCalls.clear();
    Icon->SetHoverPopup(true);
    // The recorder still refuses GUIDs, yet one add is enough here, which shows that the GUID is
    // not tried again.
    SendMessageW(Icon->Handle(), TaskbarCreatedMessage(), 0, 0);
    Icon->SetVisible(false);
    ASSERT_EQ((std::vector<uint32_t>{NIM_MODIFY, NIM_ADD, NIM_SETVERSION, NIM_DELETE}), Messages());
    // 0x07 is the pop-up style's 0x27 without the GUID flag 0x20.
    EXPECT_EQ(0x07u, GCalls[0].Data.uFlags);
    for (const TCall& C : GCalls) EXPECT_EQ(0u, C.Data.uFlags & NIF_GUID);
}

TEST_F(TrayIcon, SessionEndAndDestructionRemoveTheIcon)
{
    Icon->SetVisible(true);
    GCalls.clear();
    EXPECT_EQ(1, SendMessageW(Icon->Handle(), WM_QUERYENDSESSION, 0, 0));
    // FALSE means that the session does not end after all, so the icon has to stay.
    SendMessageW(Icon->Handle(), WM_ENDSESSION, FALSE, 0);
    EXPECT_TRUE(GCalls.empty());
    SendMessageW(Icon->Handle(), WM_ENDSESSION, TRUE, 0);
    EXPECT_EQ((std::vector<uint32_t>{NIM_DELETE}), Messages());
    GCalls.clear();
    // Kept in a variable because the icon is gone when the window is checked.
    const HWND Window = Icon->Handle();
    Icon.reset();
    // Destruction sends its own delete, even though the end of the session has already sent one.
    EXPECT_EQ((std::vector<uint32_t>{NIM_DELETE}), Messages());
    EXPECT_FALSE(IsWindow(Window));
}

TEST_F(TrayIcon, LeftClickNeedsItsButtonDownOnTheIcon)
{
    int Clicks = 0;
    Icon->OnClick = [&](platform::TObject* Sender) {
        EXPECT_EQ(Icon.get(), Sender);
        ++Clicks;
    };
    // A release alone may belong to a press that began elsewhere. One press allows one click, so
    // the second release below does not count either.
    Tray(WM_LBUTTONUP);
    EXPECT_EQ(0, Clicks);
    Tray(WM_LBUTTONDOWN);
    Tray(WM_LBUTTONUP);
    Tray(WM_LBUTTONUP);
    EXPECT_EQ(1, Clicks);
}

TEST_F(TrayIcon, RightClickClosesThePopupAndOpensOneMenu)
{
    std::vector<std::string> Events;
    Icon->OnPopupOpen = [&](platform::TObject*) { Events.push_back("open"); };
    Icon->OnPopupClose = [&](platform::TObject*) { Events.push_back("close"); };

    // Without a menu a right click does nothing.
    Tray(WM_CONTEXTMENU);
    EXPECT_EQ(0, TakeMenuMessages());
    EXPECT_TRUE(Events.empty());

    platform::TPopupMenu Menu(nullptr);
    auto* Item = new platform::TMenuItem(&Menu);
    Item->SetCaption("Item");
    Menu.Items()->Add(Item);
    Icon->PopupMenu = &Menu;
    Tray(NIN_POPUPOPEN);
    Tray(WM_CONTEXTMENU);
    Tray(WM_CONTEXTMENU);
    // The hover pop-up does not open while the menu is on its way.
    Tray(NIN_POPUPOPEN);
    // Each right click closes the pop-up, but the second one queues no further menu, so two clicks
    // leave one menu message.
    EXPECT_EQ((std::vector<std::string>{"open", "close", "close"}), Events);
    EXPECT_EQ(1, TakeMenuMessages());

    // The menu runs from its message and ends the pending state; a timer of the menu's own loop
    // closes it.
    int Shown = 0;
    Menu.OnPopup = [&](platform::TObject*) {
        ++Shown;
        // Without a window the timer gets a new id, which the callback receives and stops, so that
        // it fires once. The menu call blocks until the menu closes; without EndMenu the
        // SendMessageW below would not return.
        SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR Id, DWORD) {
            KillTimer(nullptr, Id);
            EndMenu();
        });
    };
    // The queued message was taken out above without being run, so it is sent here by hand; until
    // it has run, the icon counts the menu as pending.
    SendMessageW(Icon->Handle(), TrayMenuMessage, MAKEWPARAM(30, 40), 0);
    EXPECT_EQ(1, Shown);
    Events.clear();
    Tray(NIN_POPUPOPEN);
    Tray(WM_CONTEXTMENU);
    EXPECT_EQ((std::vector<std::string>{"open", "close"}), Events);
    EXPECT_EQ(1, TakeMenuMessages());
    // The menu is a local object and the icon outlives it, so the pointer is cleared before the
    // menu is destroyed.
    Icon->PopupMenu = nullptr;
}

TEST_F(TrayIcon, OtherEventsAreIgnored)
{
    int Calls = 0;
    Icon->OnClick = Icon->OnPopupOpen = Icon->OnPopupClose = [&](platform::TObject*) { ++Calls; };
    // NIN_SELECT can accompany a button release; acting on both would turn one click into two.
    for (UINT Event : {UINT(WM_MOUSEMOVE), UINT(WM_RBUTTONDOWN), UINT(NIN_SELECT), UINT(WM_LBUTTONDBLCLK)})
        EXPECT_EQ(0, Tray(Event));
    EXPECT_EQ(0, Calls);
    EXPECT_TRUE(GCalls.empty());
}

} // namespace

namespace {

// The program's own resources, read from its file.
class TrayPicture : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto Dir = testkit::GetEnvironment("TALLYRA_BUILD_DIR");
        // A failed assertion here skips the test body.
        ASSERT_TRUE(Dir.has_value());
        const std::string Path = testkit::LocalPath(*Dir + "/bin/tallyra.exe");
        Program = LoadLibraryExA(Path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(nullptr, Program) << Path;
    }
    void TearDown() override { FreeLibrary(Program); }
    // Draws into a fresh bitmap and joins its rows into one vector, so pixel (x, y) is at y * Size
    // + x. The low byte of a pixel is blue, then green, red and alpha.
    std::vector<uint32_t> Pixels(int Size, bool Grey, bool Failed)
    {
        platform::TBitmap B;
        DrawTrayPicture(B, Program, "MAIN_ICON", Size, Size, Grey, Failed);
        EXPECT_EQ(Size, B.Width());
        EXPECT_TRUE(B.HasAlpha);
        std::vector<uint32_t> Out;
        for (int y = 0; y < Size; ++y) Out.insert(Out.end(), B.ScanLine(y), B.ScanLine(y) + Size);
        return Out;
    }
    // Compares the three colour bytes and ignores alpha, so a fully transparent black pixel counts
    // as grey too.
    static bool IsGrey(uint32_t P) { return (P & 0xFF) == ((P >> 8) & 0xFF) && (P & 0xFF) == ((P >> 16) & 0xFF); }
    static bool IsRed(uint32_t P) { return ((P >> 16) & 0xFF) > 150 && (P & 0xFF) < 100 && ((P >> 8) & 0xFF) < 100; }
    HMODULE Program = nullptr;
};

TEST_F(TrayPicture, GreyKeepsAlphaAndWeighsTheColours)
{
    for (int Size : {16, 32}) {
        const auto Colour = Pixels(Size, false, false);
        const auto Grey = Pixels(Size, true, false);
        ASSERT_EQ(Colour.size(), Grey.size());
        // The source must contain some colour, or the comparison below could pass without any
        // conversion.
        EXPECT_FALSE(std::all_of(Colour.begin(), Colour.end(), IsGrey));
        for (size_t i = 0; i < Colour.size(); ++i) {
            const uint32_t C = Colour[i];
            // The weights 29, 150 and 77 add up to 256, so the shift by 8 keeps white at 255. Pure
            // green gives 150 * 255 / 256, cut to 149.
            const uint32_t G = (29 * (C & 0xFF) + 150 * ((C >> 8) & 0xFF) + 77 * ((C >> 16) & 0xFF)) >> 8;
            ASSERT_EQ((C & 0xFF000000u) | G << 16 | G << 8 | G, Grey[i]) << i;
        }
    }
}

TEST_F(TrayPicture, AFailedSourceMarksTheBottomRightQuarter)
{
    const int Size = 32;
    const auto Plain = Pixels(Size, false, false);
    for (bool Grey : {false, true}) {
        // Drawn with the same Grey value as the marked picture, so any difference between the two
        // comes from the mark.
        const auto Base = Pixels(Size, Grey, false);
        const auto Marked = Pixels(Size, Grey, true);
        int RedInQuarter = 0;
        for (int y = 0; y < Size; ++y)
            for (int x = 0; x < Size; ++x) {
                const size_t i = size_t(y * Size + x);
                // Outside the bottom right 16 x 16 pixels nothing may change. Inside, more than 50
                // of the 256 pixels must be red.
                if (x < 16 || y < 16)
                    ASSERT_EQ(Base[i], Marked[i]) << x << "," << y;
                else
                    RedInQuarter += IsRed(Marked[i]);
            }
        // The mark keeps its colour over a grey icon too.
        EXPECT_GT(RedInQuarter, 50);
    }
    // The unmarked colour picture has no red pixel, and a grey one cannot have any since its three
    // colour bytes are equal, so the red counted above belongs to the mark.
    EXPECT_EQ(0, std::count_if(Plain.begin(), Plain.end(), IsRed));
    platform::TBitmap Missing;
    // An unknown icon name is reported by an exception, not by an empty picture.
    EXPECT_THROW(DrawTrayPicture(Missing, Program, "NO_SUCH_ICON", 16, 16, false, false), std::exception);
}

} // namespace
