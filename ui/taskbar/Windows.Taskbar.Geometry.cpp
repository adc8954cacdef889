/*
 * Computes places, sizes and colours for the widget and its popup from plain values, without
 * calling any window. For the newer taskbar, PickButtons reduces the automation children to four
 * records, LeftGap and RightGap read the free space from them, and LayoutInGap puts the widget
 * there. For the rebar taskbar, LayoutBesideTray divides the room between rebar and widget.
 * WidgetFormBounds, WidgetLayout and WidgetHitTest deal with positions inside a window. Anchor 1
 * means left and 2 means right throughout.
 */
#include "Windows.Taskbar.Geometry.h"

#include "OSUtil.h"
#include "Windows.Taskbar.h"

#include <algorithm>

namespace tallyra {

// One pixel of offset is tolerated: on a monitor starting at 0, a taskbar starting at 1 still
// counts as left or top, one starting at 2 as right or bottom.
TTaskbarEdge TaskbarEdgeOf(const TRect& Taskbar, const TRect& Monitor)
{
    if (Taskbar.Width() < Taskbar.Height()) return Monitor.Left + 1 < Taskbar.Left ? teRight : teLeft;
    return Monitor.Top + 1 < Taskbar.Top ? teBottom : teTop;
}

TPoint PopupPosition(TTaskbarEdge Edge, const TRect& Taskbar, int Width, int Height, TPoint Anchor)
{
    // Centres the popup on the anchor and keeps it within the taskbar's ends: on a taskbar from 0
    // to 1920, a width of 300 at anchor 1900 gives 1620, not 1750. A popup wider than the taskbar
    // starts at its left end.
    const int X = std::max(Taskbar.Left, std::min(Taskbar.Right - Width, Anchor.X - Width / 2));
    const int Y = std::max(Taskbar.Top, std::min(Taskbar.Bottom - Height, Anchor.Y - Height / 2));
    switch (Edge) {
    case teTop:
        return {X, Taskbar.Bottom};
    case teBottom:
        return {X, Taskbar.Top - Height};
    case teLeft:
        return {Taskbar.Right, Y};
    case teRight:
        return {Taskbar.Left - Width, Y};
    case teNone:
        break;
    }
    return Anchor;
}

// With the tray's left at 1700, the rebar's at 300 and Size 200, the widget gets 1500 to 1700 and
// the rebar a width of 1200. Too little room gives a negative size, so the caller has to test
// Valid.
TBesideTray LayoutBesideTray(bool Vertical, const TRect& Tray, const TRect& Rebar, int Size)
{
    TBesideTray R;
    if (Vertical) {
        R.Widget = {Tray.Left, Tray.Top - Size, Tray.Right, Tray.Top};
        R.RebarWidth = Rebar.Right - Rebar.Left;
        R.RebarHeight = Tray.Top - Size - Rebar.Top;
    } else {
        R.Widget = {Tray.Left - Size, Tray.Top, Tray.Left, Tray.Bottom};
        R.RebarWidth = Tray.Left - Size - Rebar.Left;
        R.RebarHeight = Rebar.Bottom - Rebar.Top;
    }
    return R;
}

int TrayInset(bool IsPrimary, bool Vertical, bool GapMode, const TRect& Tray, const TRect& Rebar)
{
    if (!IsPrimary || (!Vertical && GapMode)) return 0;
    // How far the tray and the rebar are offset from each other across the taskbar.
    return Vertical ? std::abs(Tray.Left - Rebar.Left) : std::abs(Tray.Top - Rebar.Top);
}

// Keeps R along the taskbar and replaces its position across it, leaving 2 pixels free at each
// side besides the inset. A height of 40 with inset 4 gives 6 to 38.
TRect WidgetFormBounds(bool Vertical, const TRect& R, int Inset)
{
    if (Vertical) return {Inset + 2, R.Top, Inset + 2 + R.Width() - Inset - 4, R.Bottom};
    return {R.Left, Inset + 2, R.Right, Inset + 2 + R.Height() - Inset - 4};
}

bool IsValidGap(const TGap& Gap)
{
    // Zero marks a missing edge, as in an empty TGap. Negative positions are valid, since a
    // monitor may lie left of the primary one.
    return Gap.X1 != 0 && Gap.X2 != 0 && Gap.X1 < Gap.X2;
}

TButtonKind ClassifyButton(const std::string& Id)
{
    if (Id == "StartButton") return bkStart;
    if (Id == "WidgetsButton") return bkWidgets;
    // Only the start is compared, because the rest of the id differs from button to button.
    if (Id.starts_with("Appid:") || Id.starts_with("Window:")) return bkTask;
    return bkOther;
}

bool IsTrayIcon(const std::string& Id)
{
    return Id == "SystemTrayIcon" || Id == "NotifyItemIcon";
}

TGap LeftGap(const TAutomationLayout& L, bool Found)
{
    if (!Found) return {};
    const TButtonRecord& B0 = L.Buttons[0];
    const TButtonRecord& B1 = L.Buttons[1];
    // The free space lies between the widgets button at the far left and the start button.
    if (B0.Kind == bkWidgets && B1.Kind == bkStart) return {B0.Rect.Right, B1.Rect.Left};
    // Centred buttons: the start button stands off the taskbar's left edge.
    if (B0.Kind == bkStart && L.TaskbarRect.Left < B0.Rect.Left) return {L.TaskbarRect.Left + 10, B0.Rect.Left};
    return {};
}

TGap RightGap(const TAutomationLayout& L, bool Found)
{
    if (!Found) return {};
    // Without a usable tray rectangle the gap ends 10 pixels before the taskbar's right end, at
    // 1910 for 1920.
    const int TrayLeft =
        !L.TrayRect.IsEmpty() && L.TaskbarRect.Left < L.TrayRect.Left ? L.TrayRect.Left : L.TaskbarRect.Right - 10;
    const TButtonRecord& B2 = L.Buttons[2];
    const TButtonRecord& B3 = L.Buttons[3];
    if (B2.Kind == bkTask && B3.Kind == bkWidgets) return {B2.Rect.Right, B3.Rect.Left};
    // The start button can be last when no task button follows it.
    if (B3.Kind == bkTask || B3.Kind == bkStart) return {B3.Rect.Right, TrayLeft};
    return {};
}

// Picks the first two children and the last two before the trailing tray icons. Start, two tasks,
// widgets and a tray icon give the indexes 0, 1, 2, 3; a start button and a tray icon give 0 four
// times, so one button may fill several records.
std::array<TButtonRecord, 4> PickButtons(const std::vector<TFrameChild>& Children, const TRect& TaskbarRect)
{
    const int N = static_cast<int>(Children.size());
    auto Tray = [&](int I) { return IsTrayIcon(Children[size_t(I)].AutomationId); };
    int E0 = N > 0 ? 0 : -1;
    int E1 = N > 1 ? 1 : -1;
    int E3 = N - 1;
    while (E3 >= 0 && Tray(E3)) --E3;
    int E2 = E3 >= 0 ? E3 - 1 : -1;
    if (E1 >= 0 && Tray(E1)) E1 = -1;
    // Counts the leading children that are no tray icons, up to four.
    int Count = 0;
    while (E0 >= 0 && Count < 4 && Count < N && !Tray(Count)) ++Count;
    if (E1 < 0) E1 = E0;
    if (E2 < 0) E2 = E3;
    const int Picked[4] = {E0, E1, E2, E3};
    std::array<TButtonRecord, 4> Buttons;
    for (int I = 0; I < 4; ++I) {
        // Reached when there are no children or all of them are tray icons.
        if (Picked[I] < 0) throw ETaskbarException("locating buttons failed");
        const TFrameChild& C = Children[size_t(Picked[I])];
        Buttons[size_t(I)] = {ClassifyButton(C.AutomationId), C.Rect};
    }
    if (Count > 3)
        for (int I = 0; I < 4; ++I)
            for (int J = I + 1; J < 4; ++J)
                if (Picked[I] == Picked[J]) throw ETaskbarException("unexpected set of same elements");
    const TRect& Lone = Buttons[0].Rect;
    // A single button is accepted only with a real size and within the taskbar's left and right
    // ends; otherwise its place would yield a wrong gap.
    if (Count < 2 &&
        (Lone.Width() < 1 || Lone.Height() < 1 || Lone.Left < TaskbarRect.Left || Lone.Right > TaskbarRect.Right))
        throw ETaskbarException("lone button outside the taskbar");
    return Buttons;
}

TRect TrayIconsRect(const std::vector<TRect>& Icons, const TRect& TaskbarRect)
{
    TRect R;
    for (const TRect& Icon : Icons) {
        if (Icon.IsEmpty()) continue;
        // Icons that reach outside the taskbar do not count.
        if (Icon.Left < TaskbarRect.Left || Icon.Top < TaskbarRect.Top || Icon.Right > TaskbarRect.Right ||
            Icon.Bottom > TaskbarRect.Bottom)
            continue;
        R = R.Union(Icon);
    }
    // Takes the taskbar's full height, as only the horizontal extent is measured from icons. With
    // no icon counted the result stays empty, and RightGap uses its fallback.
    if (!R.IsEmpty()) {
        R.Top = TaskbarRect.Top;
        R.Bottom = TaskbarRect.Bottom;
    }
    return R;
}

// Puts the widget at the gap's outer end and cuts it to the gap: anchored right with size 200, a
// gap of 900 to 1600 gives 1400 to 1600, and one of 1500 to 1600 is filled. It does not switch to
// the other side; on false, Widget is unchanged.
bool LayoutInGap(int Anchor, const TGap& Left, const TGap& Right, int BandTop, int BandBottom, int Size, TRect& Widget)
{
    if (Anchor == 2 && IsValidGap(Right)) {
        Widget = {std::max(Right.X1, Right.X2 - Size), BandTop, Right.X2, BandBottom};
        return true;
    }
    if (Anchor == 1 && IsValidGap(Left)) {
        Widget = {Left.X1, BandTop, std::min(Left.X1 + Size, Left.X2), BandBottom};
        return true;
    }
    return false;
}

TWidgetLayout WidgetLayout(bool Vertical, int ClientWidth, int ClientHeight, bool ShowRates, int TextWidth,
                           int FontHeight, uint8_t DisplayOrder, uint8_t TaskAnchor)
{
    const TRect Client{0, 0, ClientWidth, ClientHeight};
    TRect Text = Client;
    TWidgetLayout L;
    L.Graph = Client;
    // Rounding to tens keeps the graph's start still while the text width changes by a few pixels:
    // 41 to 50 all give 50, plus 20.
    auto RoundUp10 = [](int V) { return V <= 0 ? 0 : (V + 9) / 10 * 10; };
    if (ShowRates) {
        if (Vertical) {
            const int H = RoundUp10(2 * FontHeight) + 20;
            Text.Bottom = Text.Top + H;
            L.Graph.Top += H;
        } else {
            const int W = RoundUp10(TextWidth) + 20;
            Text.Right = Text.Left + W;
            L.Graph.Left += W;
        }
    }
    // With an odd height the lower half gets the extra pixel.
    const int Middle = Text.Top + Text.Height() / 2;
    const TRect TopHalf{Text.Left, Text.Top, Text.Right, Middle};
    const TRect BottomHalf{Text.Left, Middle, Text.Right, Text.Bottom};
    L.Down = DisplayOrder == 1 ? BottomHalf : TopHalf;
    L.Up = DisplayOrder == 1 ? TopHalf : BottomHalf;
    if (Vertical) {
        // The 10-pixel strips set here have to match those in WidgetHitTest.
        L.Edge = {0, 0, ClientWidth, 10};
        L.Down.Offset(0, 10);
        L.Up.Offset(0, 10);
        // The graph starts below the labels moved past the edge: else the lower label's text
        // stands over the graph's top.
        if (ShowRates) L.Graph.Top += 10;
    } else if (TaskAnchor == 2) {
        L.Edge = {0, 0, 10, ClientHeight};
        L.Down.Offset(10, 0);
        L.Up.Offset(10, 0);
    } else if (TaskAnchor == 1) {
        L.Edge = {ClientWidth - 10, 0, ClientWidth, ClientHeight};
        // Ends the graph before the strip, which lies at its right here.
        L.Graph.Right -= 10;
    }
    L.GraphVisible = Vertical ? L.Graph.Height() > 30 : L.Graph.Width() > 40;
    return L;
}

uint32_t TaskbarBackground(const uint32_t* SystemUsesLightTheme, const uint32_t* ColorPrevalence,
                           const uint32_t* AccentColor)
{
    // The registry keeps the accent as 0xAABBGGRR.
    if (ColorPrevalence && *ColorPrevalence == 1 && AccentColor) return SwapRedBlue(*AccentColor & 0xFFFFFF);
    // A missing theme value counts as dark.
    return SystemUsesLightTheme && *SystemUsesLightTheme != 0 ? 0xEEEEEE : 0x1F1F1F;
}

uint32_t ReadableTextColor(uint32_t Color, uint32_t Background, double MinRatio)
{
    if (ContrastRatio(Color, Background) >= MinRatio) return Color;
    // Towards white or black, whichever stands out more: one of them always reaches 4.5.
    const bool Lighter = ContrastRatio(0xFFFFFF, Background) > ContrastRatio(0x000000, Background);
    double H, S, L;
    ColorToHsl(Color, H, S, L);
    // Fifty steps of 0.02 cover the whole lightness range, so the loop can get as far as white or
    // black while hue and saturation are kept.
    for (int Step = 0; Step < 50; ++Step) {
        L = Lighter ? std::min(1.0, L + 0.02) : std::max(0.0, L - 0.02);
        const uint32_t Next = ColorFromHsl(H, S, L);
        if (ContrastRatio(Next, Background) >= MinRatio) return Next;
    }
    // Returned even when MinRatio is higher than this background allows.
    return Lighter ? 0xFFFFFF : 0x000000;
}

// Scales the height by room over text width, rounded down: 20 with a text of 100 and a room of 75
// gives 15. A text that fits keeps its height, even below MinHeight; otherwise MinHeight wins,
// also when there is no room at all.
int FittingFontHeight(int FontHeight, int TextWidth, int Room, int MinHeight)
{
    if (TextWidth <= Room || TextWidth <= 0) return FontHeight;
    const int Scaled = int(int64_t(FontHeight) * std::max(Room, 0) / TextWidth);
    return std::max(std::min(Scaled, FontHeight), MinHeight);
}

// The result differs from 1 only in the strip at the side away from the anchor, or at the top of a
// vertical widget.
int WidgetHitTest(bool Vertical, uint8_t TaskAnchor, int X, int Y, int ClientWidth)
{
    if (Vertical) return Y < 10 ? 12 : 1;
    if (TaskAnchor == 2 && X < 10) return 10;
    if (TaskAnchor == 1 && X > ClientWidth - 10) return 11;
    return 1;
}

} // namespace tallyra
