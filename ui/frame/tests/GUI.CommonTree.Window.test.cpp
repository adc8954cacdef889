// The program's list as a real window driven by messages: the header's border and sort click,
// the context menu with its copy and save items, the save dialog in every format, the rubber
// band, a drag and drop inside the tree, the tooltip over a clipped cell and an owner-drawn hint
// that fails to paint.

#include "GUI.CommonTree.h"
#include "Ramulo.Control.h"
#include "Ramulo.Header.h"
#include "Testkit.Window.h"

#include "Core.Lang.h"
#include "Forms.Clipbrd.h"
#include "Forms.Forms.h"
#include "Forms.GuiTest.h"
#include "Forms.Menus.h"
#include "Forms.Win32.h"
#include "Testkit.Globals.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <commdlg.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace ramulo;
using platform::test::Pump;
using platform::test::PumpUntil;

namespace {

// What the next file dialog is answered with: a file name typed into its name box, then OK.
std::wstring GTyped;

void CALLBACK AnswerFileDialog(HWND, UINT, UINT_PTR Id, DWORD)
{
    HWND dialog = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND W, LPARAM Found) -> BOOL {
            wchar_t cls[16] = {};
            GetClassNameW(W, cls, 16);
            if (!IsWindowVisible(W) || wcscmp(cls, L"#32770") != 0) return TRUE;
            *reinterpret_cast<HWND*>(Found) = W;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&dialog));
    if (!dialog) return;
    KillTimer(nullptr, Id);
    constexpr int FileNameBox = 0x47C; // the explorer-style dialog's file name combo box
    SendMessageW(dialog, CDM_SETCONTROLTEXT, FileNameBox, reinterpret_cast<LPARAM>(GTyped.c_str()));
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
}

std::string ReadFile(const std::string& Name)
{
    std::ifstream f(platform::win32::Wide(Name).c_str(), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class TListForm : public platform::TForm {
public:
    TRamuloTreeControl* Control;
    tallyra::TRamuloStringTree* List;
    explicit TListForm(platform::TComponent* AOwner) : platform::TForm(AOwner)
    {
        SetCaption("Processes");
        SetBounds(40, 40, 420, 300);
        auto list = std::make_unique<tallyra::TRamuloStringTree>();
        List = list.get();
        Control = new TRamuloTreeControl(this, std::move(list));
        Control->SetParent(this);
        Control->SetBounds(0, 0, 400, 250);
    }
};

const char* const Names[] = {"alpha", "beta", "gamma", "delta", "epsilon"};

class RamuloListWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        FSavedLang = tallyra::ReplaceLang(std::make_unique<tallyra::TLanguage>("[English]\n"));
        platform::Application().Initialize();
        platform::test::ParkPointer();
        F.reset(platform::Create<TListForm>(nullptr));
        tallyra::TRamuloStringTree& l = *F->List;
        TRamuloColumns& c = l.Header().Columns();
        c.Add().SetText("Name");
        c.Add().SetText("Size");
        l.OnGetText = [](TRamuloCustomStringTree&, PRamuloNode N, TColumnIndex C, TRamuloStringTextType,
                         std::string& S) { S = C == 1 ? std::to_string((N->Index + 1) * 100) : Names[N->Index % 5]; };
        F->Show();
        Pump(20);
        l.SetOptionFlags(tallyra::ofSortingHeader | tallyra::ofCopyItems | tallyra::ofSaveItem |
                         tallyra::ofMultiSelect);
        // Column widths stay as the tests set them.
        l.Header().SetOptions(l.Header().Options() - TRamuloHeaderOptions{hoAutoResize});
        c[0].SetWidth(120);
        c[1].SetWidth(80);
        l.SetRootNodeCount(5);
        platform::Clipboard().SetAsText("");
    }
    void TearDown() override
    {
        F.reset();
        tallyra::ReplaceLang(std::move(FSavedLang));
    }
    tallyra::TRamuloStringTree& L() { return *F->List; }
    HWND H() { return F->Control->Handle(); }
    int32_t RowY(int I) { return L().Header().Height() + I * static_cast<int32_t>(L().DefaultNodeHeight()) + 5; }
    void Send(UINT Msg, WPARAM W, int32_t X, int32_t Y) { SendMessageW(H(), Msg, W, MAKELPARAM(X, Y)); }
    void Click(int32_t X, int32_t Y, WPARAM Keys = 0)
    {
        Send(WM_LBUTTONDOWN, MK_LBUTTON | Keys, X, Y);
        Send(WM_LBUTTONUP, Keys, X, Y);
    }
    // Right-clicks at (X, Y) and presses Keys in the menu that opens.
    void MenuAt(int32_t X, int32_t Y, std::vector<WPARAM> Keys)
    {
        platform::test::PressKeysInNextMenu(std::move(Keys));
        Send(WM_RBUTTONDOWN, MK_RBUTTON, X, Y);
        Send(WM_RBUTTONUP, 0, X, Y);
    }
    std::unique_ptr<TListForm> F;
    std::unique_ptr<tallyra::TLanguage> FSavedLang;
};

} // namespace

// Wine's clipboard is served by another of its processes, which may not have taken the copy yet
// on a busy machine: the text once it differs from Before (within five seconds).
std::string ClipboardWhenSet(const std::string& Before = "")
{
    std::string Text;
    PumpUntil([&] { return (Text = platform::Clipboard().AsText()) != Before; }, 5000);
    return Text;
}

TEST_F(RamuloListWindow, TheHeaderResizesByItsBorderAndSortsOnAClick)
{
    TRamuloHeader& h = L().Header();
    ASSERT_TRUE(h.Options().Has(hoVisible));
    Send(WM_MOUSEMOVE, 0, 121, 5);
    Send(WM_LBUTTONDOWN, MK_LBUTTON, 121, 5);
    Send(WM_MOUSEMOVE, MK_LBUTTON, 130, 5);
    Send(WM_MOUSEMOVE, MK_LBUTTON, 150, 5);
    Send(WM_LBUTTONUP, 0, 150, 5);
    EXPECT_EQ(h.Columns()[0].Width(), 150);
    EXPECT_NE(GetCapture(), H());

    Click(190, 5);
    EXPECT_EQ(h.SortColumn(), 1);
    EXPECT_EQ(h.SortDirection(), sdAscending);
    Click(190, 5);
    EXPECT_EQ(h.SortDirection(), sdDescending);
}

TEST_F(RamuloListWindow, TheContextMenuCopiesRowsAndSavesEveryFormat)
{
    platform::Clipboard().Clear();
    Click(20, RowY(1));
    Click(20, RowY(3), MK_CONTROL);
    ASSERT_EQ(L().SelectionCount(), 2u);
    MenuAt(20, RowY(3), {VK_DOWN, VK_RETURN}); // "Copy Row"
    ASSERT_NE(L().OwnPopup(), nullptr);
    EXPECT_EQ(L().OwnPopup()->PopupComponent(), F->Control);
    EXPECT_EQ(ClipboardWhenSet(), "beta\t200\r\ndelta\t400");
    // A right click without toRightClickSelect keeps the selection.
    EXPECT_EQ(L().SelectionCount(), 2u);
    MenuAt(20, RowY(0), {VK_DOWN, VK_DOWN, VK_RETURN}); // "Copy All"
    EXPECT_EQ(ClipboardWhenSet("beta\t200\r\ndelta\t400"),
              "alpha\t100\r\nbeta\t200\r\ngamma\t300\r\ndelta\t400\r\nepsilon\t500");
    EXPECT_EQ(L().OwnPopup()->Items()->Count(), 3);

    // "Save to File" through the save dialog, once per format; each file read back.
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    struct TCase {
        const char* Ext;
        const char* Expect;
    };
    const TCase cases[] = {
        {".txt", "epsilon"}, {".csv", "Name"}, {".htm", "<table"}, {".xml", "<"}, {".json", "\"epsilon\""}};
    for (const TCase& c : cases) {
        const std::string file = platform::win32::Narrow(temp) + "ramulo-export" + c.Ext;
        DeleteFileW(platform::win32::Wide(file).c_str());
        GTyped = platform::win32::Wide(file);
        SetTimer(nullptr, 0, 20, AnswerFileDialog);
        MenuAt(20, RowY(0), {VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN});
        const std::string text = ReadFile(file);
        EXPECT_NE(text.find(c.Expect), std::string::npos) << c.Ext << ": " << text.substr(0, 200);
        EXPECT_NE(text.find("500"), std::string::npos) << c.Ext;
        DeleteFileW(platform::win32::Wide(file).c_str());
    }
    EXPECT_EQ(L().OwnerFormCaption(), "Processes");
}

TEST_F(RamuloListWindow, ARubberBandFromTheEmptyAreaSelectsTheRowsItCrosses)
{
    const int32_t below = RowY(4) + 40;
    Send(WM_LBUTTONDOWN, MK_LBUTTON, 300, below);
    Send(WM_MOUSEMOVE, MK_LBUTTON, 200, RowY(3));
    Send(WM_MOUSEMOVE, MK_LBUTTON, 20, RowY(2));
    EXPECT_TRUE(L().HasState(tsDrawSelecting));
    Send(WM_LBUTTONUP, 0, 20, RowY(2));
    std::vector<uint32_t> selected;
    for (PRamuloNode n : L().EnumerateSelected(false)) selected.push_back(n->Index);
    EXPECT_EQ(selected, (std::vector<uint32_t>{2, 3, 4}));
    EXPECT_FALSE(L().HasState(tsDrawSelecting));
}

TEST_F(RamuloListWindow, ADragInsideTheTreeDropsOnTheNodeUnderTheMouse)
{
    // Whole rows drag (a press on a selected row's text would otherwise start a rubber band).
    L().DragMode = TRamuloBaseTree::dmAutomatic;
    L().TreeOptions().SetMiscOptions(L().TreeOptions().MiscOptions() + TRamuloMiscOptions{toFullRowDrag});
    std::vector<PRamuloNode> targets;
    L().OnDragOver = [](TRamuloBaseTree&, platform::TObject*, ramulo::TShiftState, TRamuloBaseTree::TDragState, TPoint,
                        TRamuloBaseTree::TDropMode, bool& Accept) { Accept = true; };
    platform::TObject* source = nullptr;
    L().OnDragDrop = [&](TRamuloBaseTree& T, platform::TObject* S, ramulo::TShiftState, TPoint,
                         TRamuloBaseTree::TDropMode) {
        targets.push_back(T.DropTargetNode);
        source = S;
    };
    Click(20, RowY(0));
    Send(WM_LBUTTONDOWN, MK_LBUTTON, 20, RowY(0));
    EXPECT_EQ(TRamuloTreeControl::DragSource(), F->Control);
    Send(WM_MOUSEMOVE, MK_LBUTTON, 25, RowY(1));
    EXPECT_TRUE(L().HasState(tsDragging));
    Send(WM_MOUSEMOVE, MK_LBUTTON, 25, RowY(3));
    ASSERT_NE(L().DropTargetNode, nullptr);
    EXPECT_EQ(L().DropTargetNode->Index, 3u);
    Send(WM_LBUTTONUP, 0, 25, RowY(3));
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0]->Index, 3u);
    EXPECT_EQ(source, F->Control);
    EXPECT_EQ(TRamuloTreeControl::DragSource(), nullptr);
    EXPECT_FALSE(L().States().Intersects({tsDragging, tsDragPending, tsLeftButtonDown}));

    // A press and release without moving is an ordinary click.
    targets.clear();
    Click(20, RowY(2));
    EXPECT_TRUE(targets.empty());
    EXPECT_EQ(L().FocusedNode()->Index, 2u);
    EXPECT_EQ(TRamuloTreeControl::DragSource(), nullptr);
}

TEST_F(RamuloListWindow, AClippedCellShowsItsTextInATooltipOverIt)
{
    static_cast<platform::TControl*>(F->Control)->ShowHint = true;
    platform::Application().HintPause = 10;
    L().Header().Columns()[0].SetWidth(30);
    SetForegroundWindow(F->Handle());
    ::SetFocus(H());
    POINT s{15, RowY(2)};
    ClientToScreen(H(), &s);
    SetCursorPos(s.x, s.y);
    Send(WM_MOUSEMOVE, 0, 15, RowY(2));
    // Other test programs on the display park the pointer as they start: put it back if moved.
    const bool shown = PumpUntil([&] {
        POINT Now{};
        if (GetCursorPos(&Now) && (Now.x != s.x || Now.y != s.y)) {
            SetCursorPos(s.x, s.y);
            Send(WM_MOUSEMOVE, 0, 15, RowY(2));
        }
        return F->Control->HintWindow() && F->Control->HintWindow()->Visible();
    });
    ASSERT_TRUE(shown);
    const TRamuloHintData& d = F->Control->HintWindow()->Data();
    EXPECT_EQ(d.HintText, "gamma");
    EXPECT_TRUE(d.Tooltip);
    RECT r;
    GetWindowRect(F->Control->HintWindow()->Handle(), &r);
    EXPECT_GT(r.right - r.left, 30); // wider than the clipped column
    Send(WM_MOUSELEAVE, 0, 0, 0);
    EXPECT_FALSE(F->Control->HintWindow()->Visible());
}

namespace {
// A 40 × 20 owner-drawn hint over the first row, shown at (100, 100).
void ShowOwnerDrawnHint(TRamuloHintWindow& Hint, TRamuloBaseTree& Tree)
{
    TRamuloHintData data;
    data.Tree = &Tree;
    data.Node = Tree.GetFirst();
    data.HintKind = vhkOwnerDraw;
    data.HintRect = {0, 0, 40, 20};
    Hint.CalcHintRect(0, data);
    Hint.ActivateHint({100, 100}, data);
}
} // namespace

TEST_F(RamuloListWindow, AnOwnerDrawnHintThatFailsToPaintIsToldAndTheWindowGoesOn)
{
    // The hint window's procedure is called by the system: what OnDrawHint throws must end there.
    std::vector<std::string> told;
    const testkit::TValueGuard<platform::TExceptionEvent> guard(
        platform::Application().OnException,
        [&](platform::TObject*, const std::exception& E) { told.push_back(E.what()); });
    L().OnDrawHint = [](TRamuloBaseTree&, TTreeDrawingCanvas&, PRamuloNode, const TRect&, TColumnIndex) {
        throw std::runtime_error("hint drawing failed");
    };
    TRamuloHintWindow hint;
    ShowOwnerDrawnHint(hint, L());
    EXPECT_NO_THROW(UpdateWindow(hint.Handle()));
    EXPECT_EQ(told, std::vector<std::string>{"hint drawing failed"});
    EXPECT_TRUE(hint.Visible());
}

TEST_F(RamuloListWindow, AnOwnerDrawnHintDrawsOnTheEnginesCanvas)
{
    TRect given;
    L().OnDrawHint = [&](TRamuloBaseTree&, TTreeDrawingCanvas& C, PRamuloNode, const TRect& R, TColumnIndex) {
        given = R;
        lantra::TLantraDrawingCanvas& engine = C;
        engine.SetFill({255, 0, 0, 255, false});
        engine.FillRect(0, 0, static_cast<float>(R.Width()) / 2, static_cast<float>(R.Height()));
    };
    TRamuloHintWindow hint;
    ShowOwnerDrawnHint(hint, L());
    UpdateWindow(hint.Handle());
    EXPECT_EQ(given, (TRect{0, 0, 40, 20}));
    const std::vector<uint32_t> pixels = testkit::CaptureClient(hint.Handle()).Words;
    ASSERT_EQ(pixels.size(), 40u * 20u);
    EXPECT_EQ(pixels[10 * 40 + 5] & 0xFFFFFFu, 0xFF0000u); // the owner's red half
    EXPECT_NE(pixels[10 * 40 + 35] & 0xFFFFFFu, 0xFF0000u); // the hint's background
}
