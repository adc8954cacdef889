// The widget's and the pop-up's arithmetic: the pop-up by each taskbar edge, the widget beside the
// notification area, the gaps of the newer taskbar from automation layouts recorded on Windows 11
// (1920 x 1080 at 96 dpi, the taskbar 48 pixels high), and the widget's own boxes.

#include "Windows.Taskbar.Geometry.h"

#include "OSUtil.h"

#include "Testkit.Throw.h"
#include "Windows.Taskbar.h"

#include <gtest/gtest.h>

#include <ostream>

namespace platform {
inline void PrintTo(const TRect& R, std::ostream* Out)
{
    *Out << "(" << R.Left << "," << R.Top << "," << R.Right << "," << R.Bottom << ")";
}
inline void PrintTo(const TPoint& P, std::ostream* Out)
{
    *Out << "(" << P.X << "," << P.Y << ")";
}
} // namespace platform

namespace tallyra {
inline void PrintTo(const TGap& G, std::ostream* Out)
{
    *Out << "gap " << G.X1 << ".." << G.X2;
}
} // namespace tallyra

using namespace tallyra;

namespace {

const TRect Screen{0, 0, 1920, 1080};

TEST(TrayPopupPlacementTest, StandsBesideEachEdgeWithinTheTaskbarsEnds)
{
    const TRect Bottom{0, 1040, 1920, 1080}, Top{0, 0, 1920, 40}, Left{0, 0, 60, 1080}, Right{1860, 0, 1920, 1080};
    EXPECT_EQ(TaskbarEdgeOf(Bottom, Screen), teBottom);
    EXPECT_EQ(TaskbarEdgeOf(Top, Screen), teTop);
    EXPECT_EQ(TaskbarEdgeOf(Left, Screen), teLeft);
    EXPECT_EQ(TaskbarEdgeOf(Right, Screen), teRight);
    // A second monitor to the right: the edge is its own.
    EXPECT_EQ(TaskbarEdgeOf({1920, 1040, 3840, 1080}, {1920, 0, 3840, 1080}), teBottom);
    EXPECT_EQ(TaskbarEdgeOf({3780, 0, 3840, 1080}, {1920, 0, 3840, 1080}), teRight);

    struct TCase {
        const char* Name;
        TTaskbarEdge Edge;
        TRect Taskbar;
        TPoint Anchor, Expected;
    };
    const TCase Cases[] = {
        {"bottom, near the right end", teBottom, Bottom, {1910, 1060}, {1664, 848}},
        {"bottom, near the left end", teBottom, Bottom, {5, 1060}, {0, 848}},
        {"bottom, centred on the cursor", teBottom, Bottom, {900, 1060}, {772, 848}},
        {"top", teTop, Top, {900, 20}, {772, 40}},
        {"left", teLeft, Left, {30, 500}, {60, 404}},
        {"left, near the bottom", teLeft, Left, {30, 1075}, {60, 888}},
        {"right", teRight, Right, {1890, 10}, {1604, 0}},
        {"no taskbar: at the cursor", teNone, {}, {300, 400}, {300, 400}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(PopupPosition(C.Edge, C.Taskbar, 256, 192, C.Anchor), C.Expected);
    }
}

TEST(BesideTrayTest, TheWidgetTakesItsSizeOffTheRebarBeforeTheTray)
{
    // Horizontal: tray at the right end, rebar from after the start button up to the tray.
    const TRect Tray{1700, 1042, 1920, 1080}, Rebar{60, 1040, 1700, 1080};
    TBesideTray R = LayoutBesideTray(false, Tray, Rebar, 180);
    EXPECT_EQ(R.Widget, (TRect{1520, 1042, 1700, 1080}));
    EXPECT_EQ(R.RebarWidth, 1460);
    EXPECT_EQ(R.RebarHeight, 40);
    EXPECT_TRUE(R.Valid());
    // Inset 2 across the taskbar, then 2 more on each side, all inside the taskbar's 40 pixels.
    EXPECT_EQ(TrayInset(true, false, false, Tray, Rebar), 2);
    EXPECT_EQ(WidgetFormBounds(false, {1520, 2, 1700, 40}, 2), (TRect{1520, 4, 1700, 36}));
    EXPECT_EQ(TrayInset(false, false, false, Tray, Rebar), 0); // secondary taskbar
    EXPECT_EQ(TrayInset(true, false, true, Tray, Rebar), 0); // gap mode

    // Vertical at the right edge: the tray at the bottom, the widget above it.
    const TRect VTray{1860, 900, 1920, 1080}, VRebar{1860, 50, 1920, 900};
    R = LayoutBesideTray(true, VTray, VRebar, 100);
    EXPECT_EQ(R.Widget, (TRect{1860, 800, 1920, 900}));
    EXPECT_EQ(R.RebarWidth, 60);
    EXPECT_EQ(R.RebarHeight, 750);
    EXPECT_EQ(TrayInset(true, true, false, {1862, 900, 1920, 1080}, VRebar), 2);
    EXPECT_EQ(WidgetFormBounds(true, {2, 800, 60, 900}, 2), (TRect{4, 800, 56, 900}));

    // A saved width beyond the room the rebar has: no valid rebar size is left.
    for (int Size : {1640, 1641, 5000}) {
        SCOPED_TRACE(Size);
        EXPECT_FALSE(LayoutBesideTray(false, Tray, Rebar, Size).Valid());
    }
    EXPECT_TRUE(LayoutBesideTray(false, Tray, Rebar, 1639).Valid());
    EXPECT_FALSE(LayoutBesideTray(true, VTray, VRebar, 850).Valid());
}

TFrameChild Child(const char* Id, int Left, int Right)
{
    return {Id, {Left, 1032, Right, 1080}};
}

const TRect Taskbar11{0, 1032, 1920, 1080};

TAutomationLayout Recorded(const std::vector<TFrameChild>& Children, const std::vector<TRect>& Icons,
                           const TRect& Taskbar = Taskbar11)
{
    TAutomationLayout L;
    L.TaskbarRect = Taskbar;
    L.TrayRect = TrayIconsRect(Icons, Taskbar);
    L.Buttons = PickButtons(Children, Taskbar);
    return L;
}

// The notification area's icons of the recorded layouts; one of them lies off the taskbar (an
// overflow icon the shell keeps hidden), which the tray's extent leaves out.
const std::vector<TRect> TrayIcons = {
    {1690, 1036, 1722, 1076}, {1722, 1036, 1754, 1076}, {1760, 1032, 1908, 1080}, {1700, 900, 1732, 940}};

TEST(TaskbarGapsTest, RecordedWindows11LayoutsGiveTheirGaps)
{
    EXPECT_EQ(TrayIconsRect(TrayIcons, Taskbar11), (TRect{1690, 1032, 1908, 1080}));
    struct TCase {
        const char* Name;
        std::vector<TFrameChild> Children;
        std::vector<TRect> Icons;
        TGap Left, Right;
    };
    const TCase Cases[] = {
        {"centred, widgets at the left end",
         {Child("WidgetsButton", 0, 160), Child("StartButton", 812, 856), Child("SearchButton", 856, 900),
          Child("TaskViewButton", 900, 944), Child("Appid:Microsoft.Windows.Explorer", 944, 988),
          Child("Appid:MSEdge", 988, 1032), Child("Window:0x30A2E", 1032, 1076)},
         TrayIcons,
         {160, 812},
         {1076, 1690}},
        {"centred, no widgets button",
         {Child("StartButton", 834, 878), Child("Appid:MSEdge", 878, 922), Child("Appid:Mail", 922, 966),
          Child("Window:0x1", 966, 1010), Child("Window:0x2", 1010, 1054)},
         TrayIcons,
         {10, 834},
         {1054, 1690}},
        {"left-aligned, no widgets button: no left gap",
         {Child("StartButton", 0, 44), Child("SearchButton", 44, 88), Child("Appid:MSEdge", 88, 132),
          Child("Appid:Mail", 132, 176)},
         TrayIcons,
         {},
         {176, 1690}},
        {"left-aligned, widgets at the right end after the last task button",
         {Child("StartButton", 0, 44), Child("Appid:MSEdge", 44, 88), Child("Appid:Mail", 88, 132),
          Child("WidgetsButton", 1530, 1690)},
         TrayIcons,
         {},
         {132, 1530}},
        {"only the start button, centred", {Child("StartButton", 938, 982)}, TrayIcons, {10, 938}, {982, 1690}},
        {"tray icons at the end of the row are passed over",
         {Child("StartButton", 834, 878), Child("Appid:MSEdge", 878, 922), Child("Appid:Mail", 922, 966),
          Child("SystemTrayIcon", 1690, 1722), Child("NotifyItemIcon", 1722, 1754)},
         TrayIcons,
         {10, 834},
         {966, 1690}},
        {"secondary taskbar without tray icons: up to 10 pixels before its right edge",
         {Child("StartButton", 834, 878), Child("Appid:MSEdge", 878, 922)},
         {},
         {10, 834},
         {922, 1910}},
        {"the last button is neither a task nor the start button",
         {Child("StartButton", 834, 878), Child("Appid:MSEdge", 878, 922), Child("CopilotButton", 922, 966)},
         TrayIcons,
         {10, 834},
         {}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const TAutomationLayout L = Recorded(C.Children, C.Icons);
        EXPECT_EQ(LeftGap(L, true), C.Left);
        EXPECT_EQ(RightGap(L, true), C.Right);
        EXPECT_EQ(IsValidGap(LeftGap(L, true)), C.Left.X1 != 0);
        // Nothing recorded yet: no gap at all.
        EXPECT_EQ(LeftGap(L, false), TGap{});
        EXPECT_EQ(RightGap(L, false), TGap{});
    }
}

TEST(TaskbarGapsTest, PassesThatCannotBeTrustedRaise)
{
    EXPECT_THROW_MSG(PickButtons({}, Taskbar11), ETaskbarException, "locating buttons failed");
    // Only tray icons in the frame: no button at the end of the row.
    EXPECT_THROW_MSG(PickButtons({Child("SystemTrayIcon", 1690, 1722)}, Taskbar11), ETaskbarException,
                     "locating buttons failed");
    // A lone button off the taskbar or without a size (the shell restarting).
    for (const TFrameChild& Lone :
         {Child("StartButton", -50, -6), Child("StartButton", 1900, 1944), Child("StartButton", 900, 900)}) {
        SCOPED_TRACE(Lone.Rect.Left);
        EXPECT_THROW_MSG(PickButtons({Lone}, Taskbar11), ETaskbarException, "lone button outside the taskbar");
    }
    // With two buttons a row may run off an end (scrolled); it is taken as it is.
    EXPECT_NO_THROW(PickButtons({Child("StartButton", -50, -6), Child("Appid:A", -6, 38)}, Taskbar11));
}

TEST(TaskbarGapsTest, TheWidgetHugsTheTraySideOfTheRightGapOrTheStartOfTheLeftOne)
{
    const TGap Left{160, 812}, Right{1076, 1690};
    TRect W;
    ASSERT_TRUE(LayoutInGap(2, Left, Right, 1032, 1080, 180, W));
    EXPECT_EQ(W, (TRect{1510, 1032, 1690, 1080}));
    ASSERT_TRUE(LayoutInGap(2, Left, Right, 1032, 1080, 5000, W)); // no wider than the gap
    EXPECT_EQ(W, (TRect{1076, 1032, 1690, 1080}));
    ASSERT_TRUE(LayoutInGap(1, Left, Right, 1032, 1080, 180, W));
    EXPECT_EQ(W, (TRect{160, 1032, 340, 1080}));
    ASSERT_TRUE(LayoutInGap(1, Left, Right, 1032, 1080, 5000, W));
    EXPECT_EQ(W, (TRect{160, 1032, 812, 1080}));
    EXPECT_FALSE(LayoutInGap(1, {}, Right, 1032, 1080, 180, W));
    EXPECT_FALSE(LayoutInGap(0, Left, Right, 1032, 1080, 180, W)); // a stored anchor the program never sets
    EXPECT_FALSE(LayoutInGap(3, Left, Right, 1032, 1080, 180, W));
}

TEST(WidgetLayoutTest, TextsGraphAndResizeEdgeByOrientationOrderAndAnchor)
{
    // 40 pixels of text round to 40, plus 20: the graph starts at 60.
    TWidgetLayout L = WidgetLayout(false, 180, 36, true, 37, 12, 0, 2);
    EXPECT_EQ(L.Edge, (TRect{0, 0, 10, 36}));
    EXPECT_EQ(L.Down, (TRect{10, 0, 70, 18}));
    EXPECT_EQ(L.Up, (TRect{10, 18, 70, 36}));
    EXPECT_EQ(L.Graph, (TRect{60, 0, 180, 36}));
    EXPECT_TRUE(L.GraphVisible);
    L = WidgetLayout(false, 180, 36, true, 40, 12, 1, 1); // sent on top; the edge at the right
    EXPECT_EQ(L.Up, (TRect{0, 0, 60, 18}));
    EXPECT_EQ(L.Down, (TRect{0, 18, 60, 36}));
    EXPECT_EQ(L.Edge, (TRect{170, 0, 180, 36}));
    EXPECT_EQ(L.Graph, (TRect{60, 0, 170, 36}));
    // No room beside the text: no graph (40 pixels or less).
    EXPECT_FALSE(WidgetLayout(false, 100, 36, true, 40, 12, 0, 2).GraphVisible);
    EXPECT_TRUE(WidgetLayout(false, 101, 36, true, 40, 12, 0, 2).GraphVisible);
    EXPECT_TRUE(WidgetLayout(false, 41, 36, false, 40, 12, 0, 2).GraphVisible);
    // Vertical: two lines of text (26 pixels) rounded up to 30, plus 20; the edge at the top, the
    // labels and the graph below it (the graph does not start under the lower label).
    L = WidgetLayout(true, 56, 100, true, 40, 13, 0, 2);
    EXPECT_EQ(L.Edge, (TRect{0, 0, 56, 10}));
    EXPECT_EQ(L.Down, (TRect{0, 10, 56, 35}));
    EXPECT_EQ(L.Up, (TRect{0, 35, 56, 60}));
    EXPECT_EQ(L.Graph, (TRect{0, 60, 56, 100}));
    EXPECT_TRUE(L.GraphVisible);
    EXPECT_FALSE(WidgetLayout(true, 56, 90, true, 40, 13, 0, 2).GraphVisible);
    EXPECT_EQ(WidgetLayout(true, 56, 100, false, 40, 13, 0, 2).Graph, (TRect{0, 0, 56, 100}));

    EXPECT_EQ(WidgetHitTest(false, 2, 9, 5, 180), 10);
    EXPECT_EQ(WidgetHitTest(false, 2, 10, 5, 180), 1);
    EXPECT_EQ(WidgetHitTest(false, 1, 171, 5, 180), 11);
    EXPECT_EQ(WidgetHitTest(false, 1, 170, 5, 180), 1);
    EXPECT_EQ(WidgetHitTest(true, 2, 30, 9, 56), 12);
    EXPECT_EQ(WidgetHitTest(true, 2, 30, 10, 56), 1);
}

// The rates stand on the taskbar's colour: each comes out at 4.5:1 at least, as close to its own
// colour as that allows (a colour that already stands out is kept).
TEST(WidgetTextTest, RatesStayReadableOnEveryTaskbarAndShrinkToFit)
{
    const uint32_t Light = 1, Dark = 0, On = 1, Accent = 0xFF9E5A00; // 0xAABBGGRR: #005A9E
    EXPECT_EQ(TaskbarBackground(&Light, nullptr, nullptr), 0xEEEEEEu);
    EXPECT_EQ(TaskbarBackground(&Dark, nullptr, nullptr), 0x1F1F1Fu);
    EXPECT_EQ(TaskbarBackground(nullptr, nullptr, nullptr), 0x1F1F1Fu) << "no value: the dark taskbar";
    EXPECT_EQ(TaskbarBackground(&Light, &On, &Accent), 0x005A9Eu);
    EXPECT_EQ(TaskbarBackground(&Light, &On, nullptr), 0xEEEEEEu);

    const uint32_t Colours[] = {0x8CC63F, 0xF7A01D, 0xFFFF00, 0x00FF00, 0x0000FF, 0x808080, 0xFFFFFF, 0x000000};
    const uint32_t Backgrounds[] = {0xEEEEEE, 0x1F1F1F, 0x005A9E, 0x767676, 0xFFFFFF};
    for (uint32_t Back : Backgrounds)
        for (uint32_t Colour : Colours) {
            SCOPED_TRACE(ColorToHex(Colour) + " on " + ColorToHex(Back));
            const uint32_t Shown = ReadableTextColor(Colour, Back);
            EXPECT_GE(ContrastRatio(Shown, Back), 4.5);
            if (ContrastRatio(Colour, Back) >= 4.5) { EXPECT_EQ(Shown, Colour); }
        }
    // The light taskbar's default green is darkened, not turned black.
    const uint32_t Green = ReadableTextColor(0x8CC63F, 0xEEEEEE);
    EXPECT_NE(Green, 0x000000u);
    EXPECT_GT((Green >> 8) & 0xFF, Green >> 16) << "still green";

    EXPECT_EQ(FittingFontHeight(16, 60, 80, 8), 16);
    EXPECT_EQ(FittingFontHeight(16, 100, 75, 8), 12);
    EXPECT_EQ(FittingFontHeight(16, 400, 75, 8), 8);
    EXPECT_EQ(FittingFontHeight(16, 100, 0, 8), 8);
}

} // namespace
