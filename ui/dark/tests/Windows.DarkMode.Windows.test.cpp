// Dark mode in a process of its own: the light pictures of a form holding every control kind come
// first, then the switch-on (with the system's undocumented entry points recorded by fakes: Wine
// lacks them), then the dark pictures and the replaced functions, patched tables and painters.

#include "Windows.DarkHooks.h"

#include <gtest/gtest.h>

#include <commctrl.h>
#include <vssym32.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Forms.ComCtrls.h"
#include "Forms.ExtCtrls.h"
#include "Forms.Forms.h"
#include "Forms.GuiTest.h"
#include "Forms.Menus.h"
#include "Forms.StdCtrls.h"
#include "Forms.ToolBar.h"
#include "Testkit.DibSection.h"
#include "Testkit.Pixels.h"
#include "Testkit.Window.h"

namespace tallyra {
namespace {

using namespace platform;
using namespace platform::test;
using namespace tallyra::dark;

// What the fake system was asked.
std::vector<std::string>& Calls()
{
    // Created on first use and shared by the whole process. Nothing empties it, so a test that
    // compares the complete list depends on what ran before it.
    static std::vector<std::string> C;
    return C;
}
// Handles for which the fake SetWindowAttribute was asked to switch on a dark title bar. The
// gallery test looks up its form here, since a picture of the client area cannot show the title
// bar.
std::set<HWND>& DarkTitleBars()
{
    static std::set<HWND> W;
    return W;
}

// Build 19045 is new enough for SetPreferredAppMode and for title bar attribute 20, so those are
// the two paths this process exercises. AllowDarkModeForApp, which older builds use, stays unset.
TDarkSystem FakeSystem()
{
    TDarkSystem S;
    S.Build = 19045;
    // The style is read from the real window, so the decision whether a window has a caption runs
    // on true data although the rest of the system is faked.
    S.WindowStyle = [](void* W) { return static_cast<uint32_t>(GetWindowLongPtrW(static_cast<HWND>(W), GWL_STYLE)); };
    S.SetWindowAttribute = [](void* W, uint32_t A, const void* V, uint32_t N) {
        // A handle is recorded only for attribute 20 with a four-byte value that is not zero.
        // Another attribute number still gets the success result 0 but leaves the set alone, so a
        // wrong choice shows up as a missing handle.
        if (A == 20 && N == 4 && *static_cast<const BOOL*>(V)) DarkTitleBars().insert(static_cast<HWND>(W));
        return 0L;
    };
    S.AllowDarkModeForWindow = [](void*, bool) { return true; };
    S.RefreshImmersiveColorPolicyState = [] { Calls().push_back("104"); };
    S.FlushMenuThemes = [] { Calls().push_back("136"); };
    S.SetPreferredAppMode = [](int M) {
        // The mode becomes part of the recorded text: mode 2 is logged as "135 2", which lets one
        // list check both the argument and the order of the calls.
        Calls().push_back("135 " + std::to_string(M));
        return 0;
    };
    return S;
}

// Every control kind the dark painting knows, on a form with a menu bar.
class TDarkGallery : public TForm {
public:
    // The controls kept as members are those a test may want to reach after construction, for
    // instance to find their place in a picture. The form is passed to each as its owner, so the
    // tests never delete them one by one.
    TMainMenu* MainMenu;
    // Stays without items on purpose: the gallery test demands that its area shows a single flat
    // colour.
    TListBox* Empty;
    TListBox* Filled;
    TMemo* Memo;
    TComboBox* Combo;
    TTrackBar* Track;
    TUpDown* Across;
    TUpDown* Disabled;
    TCheckBox* Check;
    TPanel* Panel;
    TScrollBox* Scroll;

    // Positions, captions and states are all part of the reference pictures. A change to any of
    // them needs the four pictures written anew: light and dark, each at 96 and 144 dpi.
    explicit TDarkGallery(TComponent* AOwner) : TForm(AOwner)
    {
        SetCaption("Dark controls");
        SetBounds(20, 20, 520, 330);
        MainMenu = new TMainMenu(this);
        for (const char* C : {"&File", "&View", "&Help"}) {
            auto* I = new TMenuItem(this);
            I->SetCaption(C);
            MainMenu->Items()->Add(I);
        }
        SetMenu(MainMenu);
        auto* Edit = Add<TEdit>(10, 10, 160, 23);
        Edit->SetText("An edit");
        Combo = Add<TComboBox>(10, 42, 160, 23);
        Combo->SetStyle(csDropDownList);
        Combo->Items.Assign({"Regular", "STARTTLS", "TLS"});
        Combo->SetItemIndex(1);
        Memo = Add<TMemo>(10, 74, 160, 50);
        Memo->Lines.Assign({"A memo", "with two lines"});
        Empty = Add<TListBox>(10, 132, 160, 50);
        Filled = Add<TListBox>(10, 190, 160, 50);
        Filled->Items.Assign({"List item", "Second item"});
        auto* Checks = Add<TCheckListBox>(10, 248, 160, 50);
        Checks->Items.Assign({"Ethernet", "Wireless"});
        // One row is checked and the other is not, so the pictures hold both images of the list's
        // boxes.
        Checks->SetChecked(0, true);

        Track = Add<TTrackBar>(190, 10, 160, 30);
        Track->SetRange(1, 10);
        Track->SetPosition(4);
        auto* Progress = Add<TProgressBar>(190, 48, 160, 18);
        Progress->SetPosition(60);
        Across = Add<TUpDown>(190, 74, 40, 20);
        Disabled = Add<TUpDown>(240, 74, 17, 24);
        // Puts the grey arrows of a disabled up-down button into the pictures beside the enabled
        // ones.
        Disabled->SetEnabled(false);
        Check = Add<TCheckBox>(190, 104, 0, 0);
        Check->SetCaption("Check box");
        Check->SetChecked(true);
        Add<TRadioButton>(190, 128, 0, 0)->SetCaption("Radio button");
        Add<TButton>(190, 152, 75, 25)->SetCaption("Button");
        auto* Group = Add<TGroupBox>(190, 186, 160, 60);
        Group->SetCaption("Group box");
        Panel = Add<TPanel>(190, 254, 160, 44);
        Panel->SetCaption("Panel");

        Scroll = Add<TScrollBox>(370, 10, 130, 120);
        auto* Far = new TLabel(this);
        Far->SetParent(Scroll);
        // The label starts at 200 in a box only 120 high, so the content reaches beyond the
        // visible part and the box has something to scroll.
        Far->SetBounds(8, 200, 0, 0);
        Far->SetCaption("Scrolled");
        auto* Pages = Add<TPageControl>(370, 140, 130, 100);
        for (const char* C : {"One", "Two"}) Pages->AddTabSheet()->SetCaption(C);
        Pages->SetActivePageIndex(0);
    }

private:
    // Creates a control with the form as both owner and parent. A width or height of 0 keeps the
    // size the control already has, read after the parent is set; the check box and the radio
    // button use this.
    template <class T> T* Add(int L, int T_, int W, int H)
    {
        auto* C = new T(this);
        C->SetParent(this);
        C->SetBounds(L, T_, W ? W : C->Width(), H ? H : C->Height());
        return C;
    }
};

// The one TDarkMode for the tests of this process, built on first use with the fake system.
// Building it does not switch anything on: the gallery test relies on that to take its light
// pictures first.
TDarkMode& Dark()
{
    static TDarkMode M(nullptr, FakeSystem());
    return M;
}

// Drops the top byte of the pixel, which carries no colour, so that values can be compared as
// plain 0xRRGGBB.
uint32_t Rgb(const testkit::TPixels& P, int X, int Y)
{
    return P.At(X, Y) & 0xFFFFFF;
}
// The picture's 0xRRGGBB of a palette value.
constexpr uint32_t Px(TDarkColor C)
{
    // Palette values hold red in the lowest byte, pictures hold it in the highest of the three.
    // The blue 2A 82 DA is 0xDA822A as a palette value and 0x2A82DA here; the green byte keeps its
    // place.
    return (C & 0xFF) << 16 | (C & 0xFF00) | (C >> 16 & 0xFF);
}

// The child's client area inside the form's picture.
TRect InForm(TWinControl& Form, TWinControl& C)
{
    // Going through screen coordinates gives the right offset whatever borders or parents lie
    // between. The result fits a picture only if the form has not been moved to another scale
    // since it was taken.
    const TPoint O = Form.ScreenToClient(C.ClientToScreen({0, 0}));
    return Bounds(O.X, O.Y, C.ClientWidth(), C.ClientHeight());
}

// Reference pictures lie beside the tests, under golden/dark, one PNG for each name.
std::string Golden(const std::string& Name)
{
    return std::string(testkit::TestDirectory()) + "/golden/dark/" + Name + ".png";
}

void ExpectGolden(const testkit::TPixels& Shot, const std::string& Name)
{
    // With the variable set, the shot replaces the reference before the comparison below, which
    // then reads the file just written. The folder is created first because a new picture may be
    // the first one in it.
    if (std::getenv("TALLYRA_UPDATE_GOLDEN")) {
        std::filesystem::create_directories(std::filesystem::path(Golden(Name)).parent_path());
        testkit::WritePng(Golden(Name), Shot);
    }
    // Text may differ a little between font versions; the colours and the layout may not.
    EXPECT_TRUE(testkit::MatchesReference(Shot, Golden(Name), {64, 0.02}, "dark-" + Name));
}

// The form at 96 dpi, then at 144 after the system's DPI change.
std::vector<testkit::TPixels> PicturesOf(TDarkGallery& F)
{
    // The form is left at 144 dpi afterwards. Positions taken from its controls later therefore
    // match the second picture, not the first.
    std::vector<testkit::TPixels> Shots;
    F.Show();
    F.BringToFront();
    Pump(150);
    Shots.push_back(testkit::CaptureClient(F.Handle()));
    RECT W;
    GetWindowRect(F.Handle(), &W);
    // The factor 3/2 is 144 divided by 96: a window 520 wide becomes 780. The upper left corner
    // stays where it was.
    W.right = W.left + (W.right - W.left) * 3 / 2;
    W.bottom = W.top + (W.bottom - W.top) * 3 / 2;
    // The message carries the new dpi in both halves of wParam and the suggested window rectangle
    // in lParam. SendMessageW returns only after the form has handled it, so passing the address
    // of a local is fine.
    SendMessageW(F.Handle(), 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&W));
    Pump(150);
    Shots.push_back(testkit::CaptureClient(F.Handle()));
    return Shots;
}

// The pictures, looked at once: in light, Wine's light theme on every control. In dark the form
// is 35 35 35; edit, memo and lists 2A 2A 2A with white text; the empty list one flat colour; the
// check list's boxes, the check box and the radio button the dark images (blue with a white mark
// when checked); push button, combo box face and arrow, tabs, progress trough and track bar in
// dark faces with dark edges (Wine has no hookable theme calls, so they draw classic in the dark
// system colours); the up-down buttons dark rounded boxes with white arrows, grey when disabled;
// the scroll box has a dark frame, but its scroll bar stays light (the system draws it itself).
// At 144 dpi the same, larger.
TEST(DarkGallery, LightThenDarkAt96And144Dpi)
{
    Application().Initialize();
    ParkPointer();
    ASSERT_FALSE(Dark().Applied()) << "the light pictures must come before the switch-on";
    // Read before the switch, because afterwards the program's own GetSysColor import leads to the
    // dark replacement and no longer gives the light value.
    const DWORD LightFace = GetSysColor(COLOR_BTNFACE);
    {
        // The block destroys the light form before Apply(), so that no window created under the
        // light system lives on into the dark part.
        std::unique_ptr<TDarkGallery> F(Create<TDarkGallery>(nullptr));
        const auto Light = PicturesOf(*F);
        ExpectGolden(Light[0], "gallery-light-96");
        ExpectGolden(Light[1], "gallery-light-144");
    }
    ASSERT_TRUE(Dark().Apply());
    EXPECT_TRUE(Dark().Applied());
    EXPECT_FALSE(Dark().Apply()); // once a process
    // Compares the complete list after both calls, which also shows that the second Apply() asked
    // the system for nothing more. The app mode has to come first, then the colour policy, then
    // the menu themes.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"135 2", "104", "136"}));
    EXPECT_NE(GetSysColor(COLOR_BTNFACE), LightFace);
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), DarkRgb(0x35, 0x35, 0x35));

    // A second form is needed because the replaced CreateWindowExW acts when a window is created,
    // which the light form was too early for.
    std::unique_ptr<TDarkGallery> F(Create<TDarkGallery>(nullptr));
    const auto Shots = PicturesOf(*F);
    ExpectGolden(Shots[0], "gallery-dark-96");
    ExpectGolden(Shots[1], "gallery-dark-144");
    EXPECT_EQ(DarkTitleBars().count(F->Handle()), 1u);
    // The 144 dpi picture is used from here on, as the form is now at that scale and InForm()
    // measures it as it stands.
    const testkit::TPixels& P = Shots[1];
    // Each control starts at least 10 pixels from the left before scaling, so column 3 shows the
    // bare form.
    EXPECT_EQ(Rgb(P, 3, P.Height - 3), Px(DarkBackground));
    // The empty list: only its background.
    const TRect E = InForm(*F, *F->Empty);
    std::set<uint32_t> Seen;
    // Leaves out a strip on the right as wide as a scroll bar at 144 dpi: a system width of 17
    // gives 25 pixels. A bar there would otherwise add its own colours to the set.
    for (int Y = E.Top; Y < E.Bottom; ++Y)
        for (int X = E.Left; X < E.Right - GetSystemMetrics(SM_CXVSCROLL) * 3 / 2; ++X) Seen.insert(Rgb(P, X, Y));
    // The set must hold exactly the window colour. If the loops read no pixel at all, the empty
    // set would fail here too.
    EXPECT_EQ(Seen, std::set<uint32_t>{Px(DarkWindow)});
    const TRect M = InForm(*F, *F->Memo);
    EXPECT_EQ(Rgb(P, M.Right - 30, M.Bottom - 3), Px(DarkWindow));
    const TRect T = InForm(*F, *F->Track);
    // The corner of the track bar must blend into the form, so its background cannot be left in
    // the light colour.
    EXPECT_EQ(Rgb(P, T.Left + 1, T.Top + 1), Px(DarkBackground));
}

TEST(DarkHooks, OnlyTheNamedEntriesOfTheProgramAndTheCommonControlsArePatched)
{
    // Apply() returns false when the switch has already been made, so the second half lets this
    // test run alone as well as after the gallery test.
    ASSERT_TRUE(Dark().Apply() || Dark().Applied());
    struct TWant {
        // One expected patch: the import, found by library and function name, and the address its
        // table entry must now hold.
        const char* Dll;
        const char* Function;
        void* Replacement;
    };
    const TWant Program[] = {
        {"user32.dll", "CreateWindowExW", reinterpret_cast<void*>(&dark::DarkCreateWindowEx)},
        {"user32.dll", "DrawEdge", reinterpret_cast<void*>(&dark::DarkDrawEdge)},
        {"user32.dll", "GetSysColor", reinterpret_cast<void*>(&dark::DarkGetSysColor)},
        {"user32.dll", "GetSysColorBrush", reinterpret_cast<void*>(&dark::DarkGetSysColorBrush)},
        {"user32.dll", "DrawFrameControl", reinterpret_cast<void*>(&dark::DarkDrawFrameControl)},
        {"gdi32.dll", "DeleteObject", reinterpret_cast<void*>(&dark::DarkDeleteObject)},
    };
    // A vector rather than an array, because the list grows by four entries when the theme calls
    // are not hooked.
    std::vector<TWant> Comctl = {
        {"gdi32.dll", "DeleteObject", reinterpret_cast<void*>(&dark::DarkDeleteObject)},
        {"user32.dll", "DrawEdge", reinterpret_cast<void*>(&dark::DarkDrawEdge)},
        {"uxtheme.dll", "OpenThemeData", reinterpret_cast<void*>(&dark::DarkOpenThemeData)},
        {"uxtheme.dll", "DrawThemeText", reinterpret_cast<void*>(&dark::DarkDrawThemeText)},
        {"uxtheme.dll", "DrawThemeBackground", reinterpret_cast<void*>(&dark::DarkDrawThemeBackground)},
        {"uxtheme.dll", "DrawThemeEdge", reinterpret_cast<void*>(&dark::DarkDrawThemeEdge)},
    };
    // Where the theme calls cannot be reached (Wine), the classic drawing in their place asks the
    // common controls' own system colour imports, which are replaced then.
    if (!dark::ThemeCallsHooked()) {
        Comctl.push_back({"user32.dll", "GetSysColor", reinterpret_cast<void*>(&dark::DarkGetSysColor)});
        Comctl.push_back({"user32.dll", "GetSysColorBrush", reinterpret_cast<void*>(&dark::DarkGetSysColorBrush)});
        Comctl.push_back({"user32.dll", "DrawFrameControl", reinterpret_cast<void*>(&dark::DarkDrawFrameControl)});
        Comctl.push_back({"user32.dll", "DrawStateW", reinterpret_cast<void*>(&dark::DarkDrawStateW)});
    }
    // Walks the import table of one module and checks both directions: a wanted entry must hold
    // its replacement, and the others must not have been touched. MinPatched keeps the test from
    // passing when the wanted entries are not found.
    auto Check = [](HMODULE Module, const auto& Wanted, size_t MinPatched) {
        size_t Patched = 0, Entries = 0;
        for (const dark::TImportEntry& E : dark::ListImports(Module)) {
            ++Entries;
            SCOPED_TRACE(E.Dll + "!" + E.Function);
            const TWant* W = nullptr;
            // Library names are compared without regard to case, since import tables spell them
            // differently. Function names must match exactly.
            for (const TWant& Candidate : Wanted)
                if (_stricmp(Candidate.Dll, E.Dll.c_str()) == 0 && E.Function == Candidate.Function) W = &Candidate;
            if (W) {
                EXPECT_EQ(E.Address, W->Replacement);
                ++Patched;
                continue;
            }
            // Covers delayed and ordinal entries too, which the comparison with GetProcAddress
            // further down leaves out.
            EXPECT_NE(E.Address, reinterpret_cast<void*>(&dark::DarkGetSysColor));
            // An entry by name that the loader bound holds what the system gives for it.
            HMODULE From = GetModuleHandleA(E.Dll.c_str());
            // A delayed entry may still point to its loading stub, and an entry by ordinal has no
            // name to look up. In those cases, or when the library is not loaded under this name,
            // Real is null and the entry is not compared.
            void* Real = !E.Delayed && From && !E.Function.empty()
                             ? reinterpret_cast<void*>(GetProcAddress(From, E.Function.c_str()))
                             : nullptr;
            if (Real) { EXPECT_EQ(E.Address, Real); }
        }
        // Guards against a listing that stops early or comes back empty, where the loop above
        // would check next to nothing.
        EXPECT_GT(Entries, 20u);
        EXPECT_GE(Patched, MinPatched);
    };
    // A null name gives the module of the program itself. All six entries of its list have to be
    // found there.
    Check(GetModuleHandleW(nullptr), Program, std::size(Program));
    // Wine's common controls import DeleteObject, DrawEdge and the colours; they reach the theme
    // functions without a delay-load directory, so those entries are not there to patch.
    Check(GetModuleHandleW(L"comctl32.dll"), Comctl, dark::ThemeCallsHooked() ? 6 : 5);
}

TEST(DarkHooks, SystemColoursAndTheirBrushes)
{
    // Requires the switch but does not make it, so a test that calls Apply() must have run earlier
    // in the same process.
    ASSERT_TRUE(Dark().Applied());
    // Index 25 is a gap inside the system's range and 40 lies beyond it; both give black.
    EXPECT_EQ(GetSysColor(25), 0u);
    EXPECT_EQ(GetSysColor(40), 0u);
    EXPECT_EQ(GetSysColor(COLOR_INFOBK), DarkRgb(0xFF, 0xFF, 0xFF));
    HBRUSH Window = GetSysColorBrush(COLOR_WINDOW);
    ASSERT_NE(Window, nullptr);
    // The system colour brushes are shared, so deleting one must report success and yet leave it
    // alive. The next lines prove it: the same handle comes back, and GetObjectW can still read
    // its colour.
    EXPECT_TRUE(DeleteObject(Window));
    EXPECT_EQ(GetSysColorBrush(COLOR_WINDOW), Window);
    LOGBRUSH B{};
    ASSERT_EQ(GetObjectW(Window, sizeof(B), &B), static_cast<int>(sizeof(B))); // still alive
    EXPECT_EQ(B.lbColor, DarkRgb(0x2A, 0x2A, 0x2A));
    HBRUSH Beyond = GetSysColorBrush(40);
    EXPECT_NE(Beyond, GetSysColorBrush(40)); // a new one each time, which the caller deletes
    EXPECT_TRUE(DeleteObject(Beyond));
}

// A disabled caption drawn by the classic controls: flat in the grey text colour, with no embossed
// highlight brighter than it; the DC's text colour is left as it was. Pictures pass unchanged.
TEST(DarkHooks, DisabledCaptionsAreFlatGrey)
{
    ASSERT_TRUE(Dark().Applied());
    // The flat drawing belongs to the classic path, where the common controls' DrawStateW import
    // is replaced. With the theme calls hooked that import is left alone, so there is nothing to
    // check.
    if (dark::ThemeCallsHooked()) GTEST_SKIP() << "the themed controls draw their captions through the theme";
    testkit::TDibSection D(60, 20);
    RECT All{0, 0, 60, 20};
    HBRUSH Face = CreateSolidBrush(DarkBackground);
    FillRect(D.DC, &All, Face);
    DeleteObject(Face);
    // Without a text background, each pixel that differs from the filled face is ink from the
    // caption.
    SetBkMode(D.DC, TRANSPARENT);
    // White serves two ends: it must be restored after the call, and if the caption were drawn in
    // it instead of grey, the brightness check would fail.
    SetTextColor(D.DC, RGB(0xFF, 0xFF, 0xFF));
    const wchar_t* Text = L"MWM";
    // The 3 is the length of the text; the four numbers after it are the left, top, width and
    // height of its field.
    ASSERT_TRUE(dark::DarkDrawStateW(D.DC, nullptr, nullptr, reinterpret_cast<LPARAM>(Text), 3, 2, 2, 56, 16,
                                     DST_TEXT | DSS_DISABLED));
    EXPECT_EQ(GetTextColor(D.DC), RGB(0xFF, 0xFF, 0xFF));
    const testkit::TPixels P = D.Pixels();
    const uint32_t Grey = Px(GetSysColor(COLOR_GRAYTEXT));
    int Ink = 0;
    for (int Y = 0; Y < P.Height; ++Y)
        for (int X = 0; X < P.Width; ++X) {
            const uint32_t C = Rgb(P, X, Y);
            if (C == Px(DarkBackground)) continue;
            ++Ink;
            // Smoothed edges mix the face with the grey and so stay at or below the grey. An
            // embossed highlight would be brighter. Comparing the lowest byte, the blue, is enough
            // to notice it.
            EXPECT_LE(C & 0xFF, Grey & 0xFF) << X << "," << Y;
        }
    // A call that drew nothing would pass the loop, so a minimum of ink is demanded.
    EXPECT_GT(Ink, 20);
}

TEST(DarkPainters, EdgesRingsAndAdjust)
{
    testkit::TDibSection D(10, 10);
    // Left equals right, so the rectangle has no width: the painter must report false instead of
    // drawing.
    RECT Empty{3, 3, 3, 8};
    EXPECT_FALSE(dark::DarkDrawEdge(D.DC, &Empty, EDGE_RAISED, BF_RECT));
    RECT R{0, 0, 10, 10};
    // A sunken edge consists of two rings, each one pixel wide. BF_ADJUST then shrinks the
    // rectangle by both: 0 to 10 becomes 2 to 8 on each axis.
    ASSERT_TRUE(dark::DarkDrawEdge(D.DC, &R, EDGE_SUNKEN, BF_RECT | BF_ADJUST));
    const testkit::TPixels P = D.Pixels();
    EXPECT_EQ(Rgb(P, 0, 5), Px(DarkShadow)); // sunken: left and top in shadow
    EXPECT_EQ(Rgb(P, 9, 5), Px(DarkHighlight)); // right and bottom in highlight
    EXPECT_EQ(Rgb(P, 1, 5), Px(DarkShadow)); // the inner ring too
    EXPECT_EQ(Rgb(P, 5, 9), Px(DarkHighlight));
    EXPECT_EQ(R.left, 2);
    EXPECT_EQ(R.top, 2);
    EXPECT_EQ(R.right, 8);
    EXPECT_EQ(R.bottom, 8);
}

TEST(DarkPainters, ThemeHandlesAreMappedOnlyForMarkedWindows)
{
    // The system's theme functions as fakes: a handle per call, the class list it was asked for.
    static std::vector<std::wstring> Opened;
    // The table of system calls is shared by the process, so it is copied here and put back at the
    // end for the tests that follow.
    dark::TSystemCalls Saved = dark::SystemCalls();
    dark::SystemCalls().OpenThemeData = [](HWND, LPCWSTR Classes) {
        Opened.push_back(Classes);
        // The handle grows with each call, starting at 0x1001. Each opened theme is therefore
        // distinct, and none collides with the small invented handles of the other tests.
        return reinterpret_cast<HTHEME>(static_cast<intptr_t>(0x1000 + Opened.size()));
    };
    // Created through the program's patched import, which marks a window without a caption by the
    // WS_EX_CONTEXTHELP style. The theme replacement later looks at that mark to choose between
    // dark and light classes.
    HWND Marked = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    // Has a caption, so it must stay unmarked. It is only made once the hooks are in place.
    HWND Plain = Dark().Applied() ? ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_CAPTION, 0, 0, 10, 10, nullptr,
                                                      nullptr, nullptr, nullptr)
                                  : nullptr;
    ASSERT_NE(Marked, nullptr);
    EXPECT_TRUE(GetWindowLongPtrW(Marked, GWL_EXSTYLE) & WS_EX_CONTEXTHELP);
    HTHEME Tab = dark::DarkOpenThemeData(Marked, L"TAB");
    EXPECT_EQ(Opened.back(), L"BrowserTab::Tab");
    EXPECT_EQ(dark::ThemeClassOf(Tab), "BrowserTab::Tab");
    // No window is given here, and the class has no dark variant. It is still recorded under its
    // own name, which lets the painters recognise the handle.
    HTHEME Progress = dark::DarkOpenThemeData(nullptr, L"PROGRESS");
    EXPECT_EQ(dark::ThemeClassOf(Progress), "PROGRESS");
    HTHEME Calendar = dark::DarkOpenThemeData(Marked, L"MonthCal");
    EXPECT_EQ(Opened.back(), L"MonthCal");
    // A class the painters do not handle is opened unchanged and not recorded, so the lookup gives
    // an empty name.
    EXPECT_EQ(dark::ThemeClassOf(Calendar), "");
    if (Plain) {
        EXPECT_FALSE(GetWindowLongPtrW(Plain, GWL_EXSTYLE) & WS_EX_CONTEXTHELP);
        // For an unmarked window even a class with a dark variant is opened as asked and left
        // unrecorded.
        HTHEME Light = dark::DarkOpenThemeData(Plain, L"BUTTON");
        EXPECT_EQ(Opened.back(), L"BUTTON");
        EXPECT_EQ(dark::ThemeClassOf(Light), "");
        DestroyWindow(Plain);
    }
    DestroyWindow(Marked);
    dark::SystemCalls() = Saved;
}

TEST(DarkPainters, CheckBoxImagesBySizeStateAndGrey)
{
    ASSERT_TRUE(Dark().Applied());
    // The painter finds the class by the handle's value alone, so an invented handle is enough and
    // no theme has to be opened.
    dark::RecordThemeClass(reinterpret_cast<HTHEME>(0x77), "DarkMode_Explorer::Button");
    struct TCase {
        int Width, Height, State;
        int Want; // size of the drawn image
        bool Blue, Grey;
    };
    const TCase Cases[] = {
        {20, 20, CBS_UNCHECKEDNORMAL, 20, false, false},
        {40, 14, CBS_CHECKEDNORMAL, 16, true, false}, // a low row: the 16-pixel image, centred
        {24, 24, CBS_UNCHECKEDPRESSED, 24, true, false}, // pressing shows what a release makes
        {24, 24, CBS_CHECKEDPRESSED, 24, false, false},
        {24, 24, CBS_CHECKEDDISABLED, 24, false, true}, // the on-image in grey
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(std::to_string(C.Height) + " state " + std::to_string(C.State));
        testkit::TDibSection D(C.Width, C.Height);
        // A marker colour that the images are not expected to contain. Whatever still has it
        // afterwards was not painted, which includes transparent parts around an image.
        std::fill(D.Bits, D.Bits + D.Width * D.Height, 0x123456u);
        RECT R{0, 0, C.Width, C.Height};
        EXPECT_EQ(
            dark::DarkDrawThemeBackground(reinterpret_cast<HTHEME>(0x77), D.DC, BP_CHECKBOX, C.State, &R, nullptr),
            S_OK);
        const testkit::TPixels P = D.Pixels();
        // Finds the leftmost and rightmost painted columns. Right stays at -1 if nothing was
        // drawn.
        int Left = C.Width, Right = -1;
        for (int X = 0; X < C.Width; ++X)
            for (int Y = 0; Y < C.Height; ++Y)
                if (Rgb(P, X, Y) != 0x123456) Left = std::min(Left, X), Right = std::max(Right, X);
        ASSERT_GE(Right, 0) << "nothing drawn";
        // Inset is the number of empty columns inside the image, left and right together. For the
        // 16-pixel image in a width of 40, the image starts at 12; if columns 13 to 26 are
        // painted, Drawn is 14, Inset is 2, and 13 - 1 gives 12 again.
        const int Drawn = Right - Left + 1, Inset = (C.Want - Drawn);
        EXPECT_LE(Drawn, C.Want);
        EXPECT_GE(Drawn, C.Want * 3 / 4);
        EXPECT_NEAR(Left - Inset / 2, (C.Width - C.Want) / 2, 2); // centred
        // The sample lies a quarter across and a fifth down the image, inside the box but near its
        // top. For the 24-pixel image that is column 6, row 4; for the 16-pixel one in the low row
        // it is column 16, row 2.
        const uint32_t Middle =
            Rgb(P, (C.Width - C.Want) / 2 + C.Want / 4, std::max(0, (C.Height - C.Want) / 2 + C.Want / 5));
        const int R8 = Middle >> 16, G8 = Middle >> 8 & 0xFF, B8 = Middle & 0xFF;
        // Blue must exceed red by more than 60 to count: 2A 82 DA would differ by 176, while a
        // grey or white differs by 0.
        EXPECT_EQ(C.Blue, B8 > R8 + 60) << std::hex << Middle;
        if (C.Grey) { EXPECT_TRUE(R8 == G8 && G8 == B8) << std::hex << Middle; }
    }
}

TEST(DarkPainters, TabsProgressAndFallThrough)
{
    ASSERT_TRUE(Dark().Applied());
    dark::RecordThemeClass(reinterpret_cast<HTHEME>(0x78), "BrowserTab::Tab");
    dark::RecordThemeClass(reinterpret_cast<HTHEME>(0x79), "PROGRESS");
    // Static, so that the fake, a lambda without captures, can count in it.
    static int SystemCalls = 0;
    dark::TSystemCalls Saved = dark::SystemCalls();
    dark::SystemCalls().DrawThemeBackground = [](HTHEME, HDC, int, int, LPCRECT, LPCRECT) {
        ++SystemCalls;
        // S_FALSE differs from the S_OK of the dark painters, so the returned value alone tells
        // who handled a call.
        return S_FALSE;
    };
    testkit::TDibSection D(40, 20);
    RECT R{0, 0, 40, 20};
    EXPECT_EQ(dark::DarkDrawThemeBackground(reinterpret_cast<HTHEME>(0x78), D.DC, TABP_TABITEM, TIS_HOT, &R, nullptr),
              S_OK);
    testkit::TPixels P = D.Pixels();
    EXPECT_EQ(Rgb(P, 20, 10), Px(LightenColor(DarkBackground, 200)));
    EXPECT_EQ(Rgb(P, 20, 0), Px(LightenColor(DarkBackground, 160))); // the top border
    // Drawn on the same picture as the hot tab: the pane has to cover the lighter face, or the
    // pixel below would still show it.
    EXPECT_EQ(dark::DarkDrawThemeBackground(reinterpret_cast<HTHEME>(0x78), D.DC, TABP_PANE, 1, &R, nullptr), S_OK);
    P = D.Pixels();
    EXPECT_EQ(Rgb(P, 20, 10), Px(DarkBackground));
    EXPECT_EQ(dark::DarkDrawThemeBackground(reinterpret_cast<HTHEME>(0x79), D.DC, PP_TRANSPARENTBAR, 1, &R, nullptr),
              S_OK);
    P = D.Pixels();
    EXPECT_EQ(Rgb(P, 0, 10), Px(DarkShadow));
    // The three parts above must have been painted without the system; only the two calls that
    // follow may reach the fake.
    EXPECT_EQ(SystemCalls, 0);
    // The bar's fill and handles never recorded go to the system.
    EXPECT_EQ(dark::DarkDrawThemeBackground(reinterpret_cast<HTHEME>(0x79), D.DC, PP_FILL, 1, &R, nullptr), S_FALSE);
    EXPECT_EQ(dark::DarkDrawThemeBackground(reinterpret_cast<HTHEME>(0x7A), D.DC, 1, 1, &R, nullptr), S_FALSE);
    EXPECT_EQ(SystemCalls, 2);
    dark::SystemCalls() = Saved;
}

TEST(DarkForms, MenuBarMessagesDrawTheBarDark)
{
    ASSERT_TRUE(Dark().Applied());
    Application().Initialize();
    std::unique_ptr<TDarkGallery> F(Create<TDarkGallery>(nullptr));
    F->Show();
    Pump(100);
    MENUBARINFO Bar{};
    Bar.cbSize = sizeof(Bar);
    ASSERT_TRUE(GetMenuBarInfo(F->Handle(), OBJID_MENU, 0, &Bar));
    RECT W;
    GetWindowRect(F->Handle(), &W);
    // The picture is as large as the whole window, not just the client area, because the menu bar
    // lies outside that. Its origin is the window's upper left corner.
    testkit::TDibSection D(W.right - W.left, W.bottom - W.top);
    std::fill(D.Bits, D.Bits + D.Width * D.Height, 0xFFFFFFu);
    // The record that message 0x91 carries: the menu, the device context to draw on and the flags.
    // Its members have to keep this order, because the form reads them through the pointer in
    // lParam.
    struct {
        HMENU Menu;
        HDC DC;
        DWORD Flags;
    } Um{GetMenu(F->Handle()), D.DC, 0};
    EXPECT_EQ(SendMessageW(F->Handle(), 0x91, 0, reinterpret_cast<LPARAM>(&Um)), 0);
    // Message 0x92 carries the item's drawing data first, then the same menu record, then the
    // item's position. Position 1 is the second item, "View".
    struct {
        DRAWITEMSTRUCT Dis;
        decltype(Um) Um;
        int Position;
    } Item{};
    Item.Um = Um;
    Item.Position = 1;
    Item.Dis.itemState = ODS_HOTLIGHT;
    GetMenuItemRect(F->Handle(), GetMenu(F->Handle()), 1, &Item.Dis.rcItem);
    // The item's rectangle comes in screen coordinates, while the picture starts at the window's
    // corner.
    OffsetRect(&Item.Dis.rcItem, -W.left, -W.top);
    // Sent after the bar message, as the item is painted on top of the bar's background.
    EXPECT_EQ(SendMessageW(F->Handle(), 0x92, 0, reinterpret_cast<LPARAM>(&Item)), 0);
    const testkit::TPixels P = D.Pixels();
    // The middle row of the bar, which crosses the letters of the captions.
    const int Y = (Bar.rcBar.top + Bar.rcBar.bottom) / 2 - W.top;
    // Two pixels from the right end there is no item, so this is the bar's own colour.
    EXPECT_EQ(Rgb(P, Bar.rcBar.right - W.left - 2, Y), Px(DarkRgb(0x2A, 0x2A, 0x2A)));
    EXPECT_EQ(Rgb(P, Item.Dis.rcItem.left + 1, Y), Px(DarkRgb(0x41, 0x41, 0x41)));
    bool White = false;
    for (int X = Item.Dis.rcItem.left; X < Item.Dis.rcItem.right; ++X) White |= Rgb(P, X, Y) == 0xFFFFFF;
    EXPECT_TRUE(White) << "the item's text";
}

} // namespace
} // namespace tallyra

namespace tallyra {
namespace {

// The arrow of one button: the columns (or rows) at its two ends, by how many pixels of Ink they
// hold; the point is the end with fewer.
struct TArrow {
    int Pixels = 0, FirstEnd = 0, LastEnd = 0;
};
// Needs two passes, because the end columns are known only after the first. An arrow with columns
// of 1, 3 and 5 pixels gives Pixels 9, FirstEnd 1 and LastEnd 5, so it points towards the first
// end. Only exact matches of Ink count.
TArrow ArrowIn(const testkit::TPixels& P, const TRect& R, uint32_t Ink, bool Across)
{
    TArrow A;
    // Limits that no pixel can equal: without ink both ends stay unset and the counts remain 0.
    int First = 1 << 30, Last = -1;
    for (int Y = R.Top; Y < R.Bottom; ++Y)
        for (int X = R.Left; X < R.Right; ++X)
            if (Rgb(P, X, Y) == Ink) {
                ++A.Pixels;
                const int At = Across ? X : Y;
                First = std::min(First, At);
                Last = std::max(Last, At);
            }
    for (int Y = R.Top; Y < R.Bottom; ++Y)
        for (int X = R.Left; X < R.Right; ++X)
            if (Rgb(P, X, Y) == Ink) {
                const int At = Across ? X : Y;
                A.FirstEnd += At == First;
                A.LastEnd += At == Last;
            }
    return A;
}

TEST(DarkUpDown, HorizontalArrowsPointLeftAndRightAndGreyWhenDisabled)
{
    ASSERT_TRUE(Dark().Apply() || Dark().Applied());
    Application().Initialize();
    ParkPointer();
    std::unique_ptr<TForm> F(Create<TForm>(nullptr));
    F->SetBounds(40, 40, 200, 80);
    F->Show();
    F->BringToFront();
    // Raw up-down windows: the class procedure serves every up-down of the process.
    HWND On = CreateWindowExW(0, UPDOWN_CLASSW, L"", WS_CHILD | WS_VISIBLE | UDS_HORZ, 10, 10, 48, 24, F->Handle(),
                              nullptr, nullptr, nullptr);
    HWND Off = CreateWindowExW(0, UPDOWN_CLASSW, L"", WS_CHILD | WS_VISIBLE | UDS_HORZ | WS_DISABLED, 80, 10, 48, 24,
                               F->Handle(), nullptr, nullptr, nullptr);
    ASSERT_TRUE(On && Off);
    Pump(150);
    // Made after the form was shown, their first paint may not reach the screen under Wine.
    RedrawWindow(On, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    RedrawWindow(Off, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    Pump(50);
    const testkit::TPixels P = testkit::CaptureClient(F->Handle());
    // The control is 48 wide, so each button takes 24: one starts at column 10, the other at 34.
    const TArrow Left = ArrowIn(P, Bounds(10, 10, 24, 24), Px(DarkText), true);
    const TArrow Right = ArrowIn(P, Bounds(34, 10, 24, 24), Px(DarkText), true);
    EXPECT_GT(Left.Pixels, 8);
    EXPECT_LT(Left.FirstEnd, Left.LastEnd); // the point on the left
    EXPECT_GT(Right.FirstEnd, Right.LastEnd);
    EXPECT_EQ(Rgb(P, 12, 22), Px(DarkBackground)); // inside the frames: the dark face
    // A disabled control may not hold a single pixel in the normal text colour, on either button.
    EXPECT_EQ(ArrowIn(P, Bounds(80, 10, 48, 24), Px(DarkText), true).Pixels, 0);
    const TArrow Grey = ArrowIn(P, Bounds(80, 10, 24, 24), Px(DarkGrayText), true);
    EXPECT_GT(Grey.Pixels, 8);
    EXPECT_LT(Grey.FirstEnd, Grey.LastEnd);
    DestroyWindow(On);
    DestroyWindow(Off);
}

TEST(DarkListBox, AListWithItemsPaintsItsItems)
{
    ASSERT_TRUE(Dark().Apply() || Dark().Applied());
    Application().Initialize();
    std::unique_ptr<TForm> F(Create<TForm>(nullptr));
    F->SetBounds(40, 40, 200, 120);
    auto* L = new TListBox(F.get());
    L->SetParent(F.get());
    L->SetBounds(10, 10, 150, 80);
    F->Show();
    Pump(100);
    // The items arrive after the list has been shown and painted empty, so the flat painting of an
    // empty list must give way to the normal one.
    L->Items.Assign({"First item"});
    Pump(100);
    const testkit::TPixels P = testkit::CaptureClient(F->Handle());
    const TRect R = InForm(*F, *L);
    int White = 0;
    // The first row's text lies within these 20 rows and 80 columns; the check after the loop
    // looks below it, where the plain background must remain.
    for (int Y = R.Top; Y < R.Top + 20; ++Y)
        for (int X = R.Left; X < R.Left + 80; ++X) White += Rgb(P, X, Y) == 0xFFFFFF;
    EXPECT_GT(White, 20) << "the item's white text";
    EXPECT_EQ(Rgb(P, R.Left + 100, R.Bottom - 5), Px(DarkWindow));
}

} // namespace
} // namespace tallyra

namespace tallyra {
namespace {

// The header, menu and tool bar parts and the theme texts, each on a fresh picture.
TEST(DarkPainters, HeaderMenuToolBarPartsAndThemeTexts)
{
    ASSERT_TRUE(Dark().Apply() || Dark().Applied());
    // Invented handles again, with values not used by the other tests, so that their recorded
    // classes do not get mixed up.
    const auto Header = reinterpret_cast<HTHEME>(0x81), Menu = reinterpret_cast<HTHEME>(0x82),
               Bar = reinterpret_cast<HTHEME>(0x83), Button = reinterpret_cast<HTHEME>(0x84),
               Tip = reinterpret_cast<HTHEME>(0x85);
    dark::RecordThemeClass(Header, "HEADER");
    dark::RecordThemeClass(Menu, "MENU");
    dark::RecordThemeClass(Bar, "TOOLBAR");
    dark::RecordThemeClass(Button, "DarkMode_Explorer::Button");
    dark::RecordThemeClass(Tip, "TOOLTIP");
    struct TCase {
        const char* Name;
        HTHEME Theme;
        int Part, State, X, Y;
        TDarkColor Want;
    };
    // X and Y pick one pixel of a 40 by 20 part: row 0 is the top line, row 19 the bottom line,
    // column 39 the right edge and column 38 the line beside it.
    const TCase Cases[] = {
        {"header top line", Header, HP_HEADERITEM, HIS_NORMAL, 10, 0, LightenColor(DarkBackground, 164)},
        {"header separator", Header, HP_HEADERITEM, HIS_NORMAL, 39, 10, LightenColor(DarkBackground, 104)},
        {"header inner separator", Header, HP_HEADERITEM, HIS_NORMAL, 38, 10, LightenColor(DarkBackground, 158)},
        {"header bottom line", Header, HP_HEADERITEM, HIS_HOT, 10, 19, DarkenColor(DarkBackground, 140)},
        {"hot menu item", Menu, MENU_POPUPITEM, MPI_HOT, 20, 10, DarkMenuHighlight},
        {"menu item", Menu, MENU_POPUPITEM, MPI_NORMAL, 20, 10, DarkRgb(0x2D, 0x2D, 0x2D)},
        {"menu separator", Menu, MENU_POPUPSEPARATOR, 1, 20, 10, DarkRgb(0x70, 0x70, 0x70)},
        {"tool button", Bar, TP_BUTTON, TS_NORMAL, 20, 10, DarkBackground},
        {"hot tool button", Bar, TP_BUTTON, TS_HOT, 20, 10, LightenColor(DarkBackground, 116)},
        {"pressed tool button", Bar, TP_BUTTON, TS_PRESSED, 20, 10, DarkenColor(DarkBackground, 116)},
        {"group box frame", Button, BP_GROUPBOX, GBS_NORMAL, 20, 0, DarkHighlight},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        testkit::TDibSection D(40, 20);
        RECT R{0, 0, 40, 20};
        EXPECT_EQ(dark::DarkDrawThemeBackground(C.Theme, D.DC, C.Part, C.State, &R, nullptr), S_OK);
        // The match has to be exact, as some shades lie close together: the separator at 104
        // percent of the face 35 is 37, only two steps away.
        EXPECT_EQ(Rgb(D.Pixels(), C.X, C.Y), Px(C.Want));
    }

    struct TText {
        const char* Name;
        HTHEME Theme;
        int Part, State;
        TDarkColor Want;
    };
    // Disabled states take the grey text colour and hot ones the normal one. The tool tip needs
    // dark text because its background stays light.
    const TText Texts[] = {
        {"disabled check box", Button, BP_CHECKBOX, CBS_UNCHECKEDDISABLED, DarkGrayText},
        {"disabled radio button", Button, BP_RADIOBUTTON, RBS_CHECKEDDISABLED, DarkGrayText},
        {"hot check box", Button, BP_CHECKBOX, CBS_UNCHECKEDHOT, DarkText},
        {"tool tip", Tip, TTP_STANDARD, 1, DarkRgb(0x35, 0x35, 0x35)},
        {"menu item", Menu, MENU_POPUPITEM, MPI_NORMAL, DarkText},
    };
    for (const TText& T : Texts) {
        SCOPED_TRACE(T.Name);
        testkit::TDibSection D(80, 24);
        // A known background, so that each other colour in the picture comes from the text.
        std::fill(D.Bits, D.Bits + D.Width * D.Height, 0x808080u);
        RECT R{0, 0, 80, 24};
        EXPECT_EQ(dark::DarkDrawThemeText(T.Theme, D.DC, T.Part, T.State, L"MMMM", -1, DT_LEFT | DT_TOP, 0, &R), S_OK);
        const testkit::TPixels P = D.Pixels();
        std::set<uint32_t> Ink;
        for (uint32_t W : P.Words)
            if ((W & 0xFFFFFF) != 0x808080) Ink.insert(W & 0xFFFFFF);
        // Smoothing adds mixed colours at the edges, so the wanted one need not be alone; the
        // solid strokes of the letters must show it unmixed.
        EXPECT_EQ(Ink.count(Px(T.Want)), 1u) << Ink.size() << " colours";
    }
}

} // namespace
} // namespace tallyra
