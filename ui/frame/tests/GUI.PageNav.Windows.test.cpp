// The side bar and the page header in a real HTML view: a click on a link names its page, the
// accent watch loads the pages again after the accent changed, and their pictures.

#include "GUI.PageNav.h"

#include "GUI.FormHtmlView.h"
#include "GUI.SharedStyle.h"

#include "Forms.ExtCtrls.h"
#include "Forms.Forms.h"
#include "Forms.StdCtrls.h"
#include "Forms.GuiTest.h"
#include "Lantra.HtmlView.h"
#include "Testkit.Pixels.h"
#include "Testkit.Window.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

using namespace tallyra;
using namespace lantra;
using namespace platform;
using namespace platform::test;

namespace {

// A row's index is its page number: PageLinksHtml gets 1 for "Graph" as the current page, and a
// click on the third row has to parse to 2. Reordering the rows changes what the click test
// expects.
const std::vector<TSettingsPage> Pages = {
    {"", "Main", "Start-up and monitoring"}, {"", "Graph", "The floating graph"}, {"", "Notifications", "Alerts"}};

// Every test gets a fresh form with two views. Load reads Accent and Dark each time it runs, so a
// test sets them first and then makes the watch load. Paints and Loads are totals over both views,
// and Clicked holds the last link's address.
class PageNavWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        Application().Initialize();
        ParkPointer();
        F.reset(Create<TForm>(nullptr));
        F->SetBounds(40, 40, 420, 220);
        Nav = new TLantraHtmlView(F.get());
        Nav->SetParent(F.get());
        Nav->SetBounds(0, 0, 160, 200);
        Header = new TLantraHtmlView(F.get());
        Header->SetParent(F.get());
        Header->SetBounds(170, 0, 240, 70);
        // Both views add to the same counter, which is what WaitForPaint waits on.
        for (TLantraHtmlView* V : {Nav, Header}) V->SetOnAfterPaint([this](TObject*) { ++Paints; });
        Nav->SetOnAnchorClick([this](TObject*, TLantraElement*, const std::string& Url) { Clicked = Url; });
        F->Show();
    }
    // The palette's few entries these pages use, as the program's pages get them.
    std::string Variables() const
    {
        return Dark ? ":root{--system-accent:" + Accent +
                          ";--chip:#3a3a3a;--plain-bg:#333333;--plain-bd:#525252}"
                          "html{background:#202020}body{color:#e8e8e8;font:13px sans-serif}"
                    : ":root{--system-accent:" + Accent +
                          ";--chip:#e5e5e5;--plain-bg:#f5f5f5;--plain-bd:#d6d6d6}"
                          "html{background:#ffffff}body{color:#1c1c1c;font:13px sans-serif}";
    }
    // The watch's callback passes views as void*, so the cast holds only while TLantraHtmlView
    // pointers are what gets registered with it. Variables() comes before Css, so a page's own
    // rule wins over a base rule of equal specificity.
    void Load(void* View, const std::string& Html, const std::string& Css)
    {
        static_cast<TLantraHtmlView*>(View)->SetHtml("<style>" + Variables() + Css + "</style>" + Html, "");
        ++Loads;
    }
    void WaitForPaint()
    {
        Nav->Invalidate();
        Header->Invalidate();
        // The total is taken after both views are invalidated, and the wait ends once it has grown
        // by two. ASSERT_TRUE leaves only this helper on a timeout; the calling test goes on.
        const int Before = Paints;
        ASSERT_TRUE(PumpUntil([&] { return Paints >= Before + 2; }));
    }
    // Copies what the window shows at that moment, so call it after WaitForPaint. Pictures go
    // below TALLYRA_BUILD_DIR, or below the current folder when that is not set.
    void Save(TLantraHtmlView* View, const std::string& Name)
    {
        const char* Build = std::getenv("TALLYRA_BUILD_DIR");
        const std::string Folder = std::string(Build ? Build : ".") + "/pictures/ui";
        std::filesystem::create_directories(Folder);
        RECT Client;
        // A client rectangle starts at 0, 0, so Right and Bottom are the width and height.
        GetClientRect(static_cast<HWND>(View->Handle()), &Client);
        TBitmap Picture(Client.right, Client.bottom);
        HDC Screen = GetDC(static_cast<HWND>(View->Handle()));
        BitBlt(static_cast<HDC>(Picture.Canvas().Handle()), 0, 0, Client.right, Client.bottom, Screen, 0, 0, SRCCOPY);
        ReleaseDC(static_cast<HWND>(View->Handle()), Screen);
        // GDI may batch drawing calls; the flush makes sure the copy has reached the bitmap before
        // its pixels are read for the file.
        GdiFlush();
        Picture.SaveToPngFile(Folder + "/" + Name + ".png");
    }

    std::unique_ptr<TForm> F;
    TLantraHtmlView* Nav = nullptr;
    TLantraHtmlView* Header = nullptr;
    int Paints = 0, Loads = 0;
    std::string Clicked;
    std::string Accent = "#0078d4";
    bool Dark = false;
};

} // namespace

TEST_F(PageNavWindowTest, AClickOnALinkNamesItsPageAndANewAccentReloadsThePages)
{
    bool Changed = false;
    // Changed plays the part of the system's accent check, so the test decides what the watch
    // finds out when the program is activated.
    TAccentWatch Watch([this](void* V, const std::string& Html, const std::string& Css) { Load(V, Html, Css); },
                       [&] { return Changed; });
    Watch.Register(Nav, NavBodyHtml(PageLinksHtml(Pages, 1)), SideBarCss);
    Watch.Register(Header, PageHeaderHtml(Pages[1].Icon, Pages[1].Title, Pages[1].Description), PageHeaderCss);
    WaitForPaint();
    // The third link's row: the links are about 30 pixels high, from the top.
    const HWND Window = static_cast<HWND>(Nav->Handle());
    // With rows of about 30 pixels, y 75 lies in the middle of the third one (60 to 90), which
    // leaves room for small font differences. SendMessage returns after the window has handled the
    // message, so Clicked is read without pumping.
    SendMessageW(Window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(40, 75));
    SendMessageW(Window, WM_LBUTTONUP, 0, MAKELPARAM(40, 75));
    EXPECT_EQ(ParsePageLink(Clicked, static_cast<int>(Pages.size())), 2) << Clicked;

    // Each Register loads its view once, hence two. Activation with Changed false adds none; with
    // it true both views load again, which makes four.
    EXPECT_EQ(Loads, 2);
    Watch.Activated();
    EXPECT_EQ(Loads, 2);
    // The new colour must be in place before Activated, because Load writes it into the style
    // sheet during that call.
    Accent = "#c42b1c";
    Changed = true;
    Watch.Activated();
    EXPECT_EQ(Loads, 4);
    Watch.ViewFreed(Header);
    Watch.ViewFreed(Nav);
}

TEST_F(PageNavWindowTest, PicturesOfTheSideBarAndTheHeaderInLightAndDark)
{
    // This watch never sees a change, so the pages load through Register alone, once per view in
    // each round.
    TAccentWatch Watch([this](void* V, const std::string& Html, const std::string& Css) { Load(V, Html, Css); },
                       [] { return false; });
    for (const int Dpi : {96, 144})
        for (const bool IsDark : {false, true}) {
            // Set before Register, which loads the page and so picks the light or dark colours.
            Dark = IsDark;
            // The views follow their form's resolution; the zoom stands in for a 144-dpi monitor.
            for (TLantraHtmlView* V : {Nav, Header}) V->SetZoom(Dpi / 96.0);
            // Multiplying before dividing keeps the integer arithmetic exact: 160 * 144 / 96 is
            // 240, while 144 / 96 first would give 1.
            Nav->SetBounds(0, 0, 160 * Dpi / 96, 200 * Dpi / 96);
            Header->SetBounds(170 * Dpi / 96, 0, 240 * Dpi / 96, 70 * Dpi / 96);
            F->SetClientSize(420 * Dpi / 96, 210 * Dpi / 96);
            Watch.Register(
                Nav,
                NavBodyHtml(NavSectionHtml("Pages", {{"", "Main", "page:0"}, {"", "Graph", "page:1"}}, 1, true) +
                            NavLinkHtml("", "Disabled", "page:2", false, false)),
                SideBarCss);
            Watch.Register(Header, PageHeaderHtml("", "Graph", "The floating graph"), PageHeaderCss);
            WaitForPaint();
            const std::string Suffix = std::to_string(Dpi) + (IsDark ? "-dark" : "-light");
            Save(Nav, "page-nav-" + Suffix);
            Save(Header, "page-header-" + Suffix);
        }
}

// The form owns every control here, so only the parent chain can tell them apart: Check leads
// through Panel to Second, while Loose sits directly on the form and has no page.
TEST_F(PageNavWindowTest, AControlFindsItsPageUnlessHiddenOnTheWay)
{
    auto* Book = new TNotebook(F.get());
    Book->SetParent(F.get());
    TPage* First = Book->AddPage("First");
    TPage* Second = Book->AddPage("Second");
    Book->SetPageIndex(0);
    auto* Panel = new TPanel(F.get());
    Panel->SetParent(Second);
    auto* Check = new TCheckBox(F.get());
    Check->SetParent(Panel);
    auto* Loose = new TButton(F.get());
    Loose->SetParent(F.get());
    // The page itself may be hidden (it is not the active one); what lies on the way may not.
    EXPECT_EQ(FindParentPage(Check), Second);
    EXPECT_EQ(FindParentPage(Panel), Second);
    EXPECT_EQ(FindParentPage(Loose), nullptr);
    EXPECT_EQ(FindParentPage(nullptr), nullptr);
    Panel->SetVisible(false);
    EXPECT_EQ(FindParentPage(Check), nullptr);
    Panel->SetVisible(true);
    // The control's own visibility counts too, not just that of the panels above it.
    Check->SetVisible(false);
    EXPECT_EQ(FindParentPage(Check), nullptr);
    EXPECT_NE(First, Second);
    // The gap is 5 pixels at 96 dpi and rounds down elsewhere: at 144 dpi, 7.5 becomes 7.
    EXPECT_EQ(LayoutGap(Check), 5 * F->PixelsPerInch() / 96);
}

TEST_F(PageNavWindowTest, ALoosenedPageGainsOneGapAroundItsContent)
{
    auto* Page = new TPanel(F.get());
    Page->SetParent(F.get());
    Page->SetBounds(0, 0, 400, 200);
    auto* Top = new TPanel(F.get());
    Top->SetParent(Page);
    Top->SetAlign(alTop);
    Top->SetHeight(40);
    auto* Inside = new TButton(F.get());
    Inside->SetParent(Top);
    Inside->SetBounds(8, 8, 80, 24);
    auto* Next = new TPanel(F.get());
    Next->SetParent(Page);
    Next->SetAlign(alTop);
    // This top spacing is what makes Next the spaced panel, for which Top is later expected to
    // grow by one gap.
    Next->BorderSpacing.Top = 5;
    Next->SetHeight(30);
    Next->SetTop(60);
    auto* Grid = new TPanel(F.get());
    Grid->SetParent(Next);
    Grid->SetBounds(0, 0, 100, 20);
    // A grid that lays out its own children is expected to get the gap as spacing between cells.
    Grid->ChildSizing.Layout = cclLeftToRightThenTopToBottom;
    Grid->SetAutoSize(true);
    auto* Cell = new TButton(F.get());
    Cell->SetParent(Grid);
    auto* Loose = new TButton(F.get());
    Loose->SetParent(Page);
    Loose->SetBounds(10, 150, 80, 24);
    auto* Stretched = new TButton(F.get());
    Stretched->SetParent(Page);
    Stretched->SetBounds(100, 150, 200, 24);
    Stretched->SetAnchors(akLeft | akTop | akRight);
    Pump(20);

    // Gap and the old height are read after the first pump has settled the alignment and before
    // the page is loosened, so the checks below measure only what LoosenPageLayout adds.
    const int Gap = LayoutGap(Page);
    const int TopHeight = Top->Height();
    LoosenPageLayout(Page);
    Pump(20);
    EXPECT_EQ(Inside->Left(), 8 + Gap);
    EXPECT_EQ(Loose->Left(), 10 + Gap);
    EXPECT_EQ(Grid->ChildSizing.HorizontalSpacing, Gap);
    EXPECT_EQ(Grid->ChildSizing.VerticalSpacing, Gap);
    EXPECT_EQ(Top->Height(), TopHeight + Gap); // the spaced panel below it
    EXPECT_EQ(Top->BorderSpacing.Left, Gap); // its children moved in; the side margins move it
    EXPECT_EQ(Top->BorderSpacing.Right, Gap);
    // Anchored on both sides, this button gets the gap as side margins; Loose, anchored by
    // default, is moved by its Left and keeps a margin of 0.
    EXPECT_EQ(Stretched->BorderSpacing.Left, Gap);
    EXPECT_EQ(Stretched->BorderSpacing.Right, Gap);
    EXPECT_EQ(Loose->BorderSpacing.Left, 0);
}

// The program's own views: the side bar and header through the program-wide accent watch.
TEST_F(PageNavWindowTest, TheProgramsViewsFitTheirPagesAndFollowTheAccent)
{
    auto* Side = new TFormHtmlView(F.get());
    Side->SetParent(F.get());
    // Automatic height is off in both views, leaving their size to the bounds set here and to
    // FitPageNav.
    Side->AutoHeight = false;
    Side->SetBounds(0, 0, 40, 200);
    auto* Head = new TFormHtmlView(F.get());
    Head->SetParent(F.get());
    Head->AutoHeight = false;
    Head->SetBounds(170, 0, 240, 60);
    const std::vector<TSettingsPage> Table = {
        {"", "Main", "Start-up"},
        {"", "Notifications", "A description long enough to need a second and a third line in a header this narrow"}};
    FitPageNav(Side, Head, Table, 0);
    Pump(20);
    // Wide enough for the boldest caption, and the tallest header fits whichever page is shown.
    EXPECT_GT(Side->Width(), 40);
    ShowPageHeader(Head, "", Table[1].Title, Table[1].Description);
    const int Tallest = Head->MeasureHeight();
    EXPECT_EQ(Head->Constraints.MinHeight, Tallest);
    // Back on the page with the short description the content measures less, which shows that the
    // minimum height came from the tallest page and not from the one shown first.
    UpdatePageNav(Side, Head, Table, 0);
    EXPECT_LT(Head->MeasureHeight(), Tallest);

    // Back from another program: pages load again only when the accent changed meanwhile.
    const int Loaded = Side->PageLoads();
    // Leaving and coming back is played by this pair of calls; the accent is looked at on
    // activation, not when it is set.
    Application().ActiveChanged(false);
    Application().ActiveChanged(true);
    EXPECT_EQ(Side->PageLoads(), Loaded);
    SetSystemAccent(0x010203, 0x040506);
    Application().ActiveChanged(false);
    Application().ActiveChanged(true);
    EXPECT_EQ(Side->PageLoads(), Loaded + 1);
    // A freed view is forgotten: the next change reloads the other one alone.
    Side->Free();
    SetSystemAccent(0x010203, 0x040506);
    // Read after Side is gone and just before the activation, so the difference of one belongs to
    // Head alone.
    const int HeadLoaded = Head->PageLoads();
    Application().ActiveChanged(false);
    Application().ActiveChanged(true);
    EXPECT_EQ(Head->PageLoads(), HeadLoaded + 1);
}

TEST_F(PageNavWindowTest, ASearchMarkFollowsItsControlAndGoesWithIt)
{
    auto* Box = new TPanel(F.get());
    Box->SetParent(F.get());
    Box->SetBounds(180, 100, 120, 24);
    auto* Mark = new TSearchMark(F.get(), Box);
    const int Pad = Box->Scale96ToForm(3);
    // At 96 dpi the pad is 3, so a box from 180, 100 to 300, 124 gets a mark from 177, 97 to 303,
    // 127.
    EXPECT_EQ(Mark->BoundsRect(), (TRect{180 - Pad, 100 - Pad, 300 + Pad, 124 + Pad}));
    EXPECT_FALSE(Mark->Enabled());
    const int Right = F->ClientWidth();
    Box->SetBounds(Right - 100, 140, 100, 24);
    // Clipped to the parent's client area on the right.
    EXPECT_EQ(Mark->BoundsRect(), (TRect{Right - 100 - Pad, 140 - Pad, Right, 164 + Pad}));
    Pump(20);
    // Its outline, in the mark's colour, shows in the ring around the control.
    const uint32_t Want = static_cast<uint32_t>(tallyra::ColorToRgb(Mark->MarkColor()));
    const testkit::TPixels Shot = testkit::CaptureClient(static_cast<HWND>(F->Handle()));
    // The middle of the top edge, one pixel down, lies in the ring outside the control, so the
    // control cannot cover it.
    const uint32_t Got = Shot.At(Mark->Left() + Mark->Width() / 2, Mark->Top() + 1);
    // Allows a difference of 40 per channel. The sums avoid unsigned subtraction, which would wrap
    // when A is below B. The two colours hold red and blue at opposite ends, so the shifts below
    // are crossed.
    const auto Near = [](uint32_t A, uint32_t B) { return A + 40 >= B && B + 40 >= A; };
    EXPECT_TRUE(Near((Got >> 16) & 0xFF, Want & 0xFF) && Near((Got >> 8) & 0xFF, (Want >> 8) & 0xFF) &&
                Near(Got & 0xFF, (Want >> 16) & 0xFF))
        << std::hex << Got << " " << Want;
    // The mark outlives its control: it drops the pointer and hides, but remains a component of
    // the form until ClearSearchMarks.
    Box->Free();
    EXPECT_EQ(Mark->Target(), nullptr);
    EXPECT_FALSE(Mark->Visible());

    auto* Other = new TButton(F.get());
    Other->SetParent(F.get());
    new TSearchMark(F.get(), Other);
    ClearSearchMarks(F.get());
    // Searching the form's components covers both the orphaned mark and the new one, to which the
    // test keeps no pointer.
    for (int I = 0; I < F->ComponentCount(); ++I) EXPECT_EQ(dynamic_cast<TSearchMark*>(F->Components(I)), nullptr);
}

TEST_F(PageNavWindowTest, RuleLinesTakeThePalettesRuleColour)
{
    auto* Rule = new TShape(F.get());
    Rule->SetParent(F.get());
    Rule->SetBounds(10, 190, 300, 1);
    ApplyRuleColour(F.get());
    EXPECT_EQ(Rule->Pen.Color, SharedColor(15, IsBtnFaceDark()));
    // Pen and brush must match, or the outline and the fill of the thin shape could show different
    // colours.
    EXPECT_EQ(Rule->Brush.Color, Rule->Pen.Color);
}
