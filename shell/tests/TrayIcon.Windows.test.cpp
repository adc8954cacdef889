#include "TrayIcon.Windows.h"

#include "Forms.Forms.h"
#include "Forms.Graphics.h"
#include "Forms.Menus.h"
#include "Testkit.Globals.h"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace tallyra;

namespace {

struct TCall {
    uint32_t Message;
    NOTIFYICONDATAW Data;
};
std::vector<TCall> GCalls;

int RecordCall(uint32_t Message, void* Data)
{
    GCalls.push_back({Message, *static_cast<NOTIFYICONDATAW*>(Data)});
    return TRUE;
}

std::vector<uint32_t> Messages()
{
    std::vector<uint32_t> Out;
    for (const TCall& C : GCalls)
        Out.push_back(C.Message);
    return Out;
}

HICON MakeIcon()
{
    platform::TBitmap B(16, 16);
    platform::TIcon I;
    I.FromBitmap(B);
    return CopyIcon(I.Handle());
}

class TrayIcon : public ::testing::Test {
protected:
    void SetUp() override
    {
        GCalls.clear();
        platform::Application().Initialize();
    }
    void TearDown() override { platform::Application().SetTitle(""); }
    LRESULT Tray(UINT Event, int X = 10, int Y = 20)
    {
        return SendMessageW(Icon->Handle(), TrayIconMessage, MAKEWPARAM(X, Y), MAKELPARAM(Event, 0));
    }
    // Takes the deferred menu message from the queue without running it.
    int TakeMenuMessages()
    {
        int N = 0;
        MSG M;
        while (PeekMessageW(&M, Icon->Handle(), TrayMenuMessage, TrayMenuMessage, PM_REMOVE))
            ++N;
        return N;
    }

    testkit::TSetterGuard<TShellNotifyIconCall> Shell{SetShellNotifyIconCall, &RecordCall};
    std::unique_ptr<TTrayIcon> Icon = std::make_unique<TTrayIcon>(nullptr);
};

TEST_F(TrayIcon, CreationFillsTheRecordAndAddsNothing)
{
    const std::string Title(200, 'x');
    platform::Application().SetTitle(Title);
    Icon.reset();
    GCalls.clear();
    Icon = std::make_unique<TTrayIcon>(nullptr);
    EXPECT_TRUE(GCalls.empty());
    const auto& D = *static_cast<const NOTIFYICONDATAW*>(Icon->NotifyData());
    EXPECT_EQ(976u, D.cbSize);
    EXPECT_EQ(4u, D.uVersion);
    EXPECT_EQ(0xA7u, D.uFlags);
    EXPECT_EQ(0x8000u, D.uCallbackMessage);
    EXPECT_EQ(Icon->Handle(), D.hWnd);
    EXPECT_EQ(0u, D.uID);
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
    ASSERT_EQ((std::vector<uint32_t>{NIM_ADD, NIM_SETVERSION}), Messages());
    EXPECT_EQ(Picture, GCalls[0].Data.hIcon);
    EXPECT_EQ(4u, GCalls[1].Data.uVersion);

    GCalls.clear();
    Icon->Icon().SetHandle(MakeIcon());
    Icon->SetHoverPopup(true);
    Icon->SetHoverPopup(true);
    ASSERT_EQ((std::vector<uint32_t>{NIM_MODIFY, NIM_MODIFY}), Messages());
    EXPECT_EQ(Icon->Icon().Handle(), GCalls[0].Data.hIcon);
    EXPECT_EQ(0x27u, GCalls[1].Data.uFlags);

    GCalls.clear();
    Icon->SetVisible(false);
    EXPECT_EQ((std::vector<uint32_t>{NIM_DELETE}), Messages());
}

TEST_F(TrayIcon, ShellRestartAddsTheShownIconAgain)
{
    SendMessageW(Icon->Handle(), TaskbarCreatedMessage(), 0, 0);
    EXPECT_TRUE(GCalls.empty());
    Icon->SetVisible(true);
    GCalls.clear();
    ASSERT_NE(0u, TaskbarCreatedMessage());
    EXPECT_EQ(UINT(RegisterWindowMessageW(L"TaskbarCreated")), TaskbarCreatedMessage());
    SendMessageW(Icon->Handle(), TaskbarCreatedMessage(), 0, 0);
    EXPECT_EQ((std::vector<uint32_t>{NIM_ADD, NIM_SETVERSION}), Messages());
}

TEST_F(TrayIcon, SessionEndAndDestructionRemoveTheIcon)
{
    Icon->SetVisible(true);
    GCalls.clear();
    EXPECT_EQ(1, SendMessageW(Icon->Handle(), WM_QUERYENDSESSION, 0, 0));
    SendMessageW(Icon->Handle(), WM_ENDSESSION, FALSE, 0);
    EXPECT_TRUE(GCalls.empty());
    SendMessageW(Icon->Handle(), WM_ENDSESSION, TRUE, 0);
    EXPECT_EQ((std::vector<uint32_t>{NIM_DELETE}), Messages());
    GCalls.clear();
    const HWND Window = Icon->Handle();
    Icon.reset();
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
    EXPECT_EQ((std::vector<std::string>{"open", "close", "close"}), Events);
    EXPECT_EQ(1, TakeMenuMessages());

    // The menu runs from its message and ends the pending state; a timer of the menu's own loop
    // closes it.
    int Shown = 0;
    Menu.OnPopup = [&](platform::TObject*) {
        ++Shown;
        SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR Id, DWORD) {
            KillTimer(nullptr, Id);
            EndMenu();
        });
    };
    SendMessageW(Icon->Handle(), TrayMenuMessage, MAKEWPARAM(30, 40), 0);
    EXPECT_EQ(1, Shown);
    Events.clear();
    Tray(NIN_POPUPOPEN);
    Tray(WM_CONTEXTMENU);
    EXPECT_EQ((std::vector<std::string>{"open", "close"}), Events);
    EXPECT_EQ(1, TakeMenuMessages());
    Icon->PopupMenu = nullptr;
}

TEST_F(TrayIcon, OtherEventsAreIgnored)
{
    int Calls = 0;
    Icon->OnClick = Icon->OnPopupOpen = Icon->OnPopupClose = [&](platform::TObject*) { ++Calls; };
    for (UINT Event : {UINT(WM_MOUSEMOVE), UINT(WM_RBUTTONDOWN), UINT(NIN_SELECT), UINT(WM_LBUTTONDBLCLK)})
        EXPECT_EQ(0, Tray(Event));
    EXPECT_EQ(0, Calls);
    EXPECT_TRUE(GCalls.empty());
}

} // namespace
