#pragma once
// The arithmetic of the taskbar widget and the tray pop-up, apart from the windows it measures:
// where the pop-up goes by the taskbar's edge, where the widget goes beside the notification area
// and how far the rebar must shrink, where it goes in a gap of the newer taskbar, which task buttons
// the automation tree's children are and what gaps they leave, and how the widget lays out its
// texts, graph and resize edge. All rectangles are in pixels, right and bottom exclusive.

#include "Forms.Layout.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tallyra {

using platform::TPoint;
using platform::TRect;

// ---- the tray pop-up --------------------------------------------------------------------------

// The taskbar's edge of the screen: 1 top, 2 bottom, 3 left, 4 right.
enum TTaskbarEdge : int { teNone = 0, teTop = 1, teBottom = 2, teLeft = 3, teRight = 4 };
// By the taskbar's rectangle and its monitor's full rectangle.
TTaskbarEdge TaskbarEdgeOf(const TRect& Taskbar, const TRect& Monitor);
// The pop-up's top-left corner for its size beside the taskbar, centred on the anchor along it
// and kept within the taskbar's ends; at the anchor when no taskbar was found (teNone).
TPoint PopupPosition(TTaskbarEdge Edge, const TRect& Taskbar, int Width, int Height, TPoint Anchor);

// ---- the widget in a rebar taskbar ------------------------------------------------------------

struct TBesideTray {
    TRect Widget; // screen
    int RebarWidth = 0;
    int RebarHeight = 0;
    // Both rebar dimensions at least 1: the rebar can be given that size.
    bool Valid() const { return RebarWidth >= 1 && RebarHeight >= 1; }
};
// The widget of Size pixels just before the notification area (Tray: its rectangle, or the
// dynamic content's), and what is left to the rebar from its start.
TBesideTray LayoutBesideTray(bool Vertical, const TRect& Tray, const TRect& Rebar, int Size);
// How far the notification area stands off the rebar across the taskbar; 0 for a secondary taskbar
// and for a horizontal one in gap mode.
int TrayInset(bool IsPrimary, bool Vertical, bool GapMode, const TRect& Tray, const TRect& Rebar);
// The form's bounds (Left, Top, Right, Bottom) in the taskbar's client area from the placed
// rectangle R (client coordinates): inset by TrayInset plus 2 pixels across the taskbar.
TRect WidgetFormBounds(bool Vertical, const TRect& R, int Inset);

// ---- gaps of the newer taskbar -----------------------------------------------------------------

// Screen x-coordinates of a free stretch of the taskbar.
struct TGap {
    int32_t X1 = 0;
    int32_t X2 = 0;
    bool operator==(const TGap&) const = default;
};
bool IsValidGap(const TGap& Gap);

enum TButtonKind : uint8_t { bkOther = 0, bkStart = 1, bkWidgets = 2, bkTask = 3 };
struct TButtonRecord {
    uint8_t Kind = bkOther;
    TRect Rect;
    bool operator==(const TButtonRecord&) const = default;
};
// The taskbar as the automation worker last recorded it: the first, second, next-to-last and last
// button of its row, and the notification area.
struct TAutomationLayout {
    TRect TaskbarRect;
    TRect TrayRect;
    std::array<TButtonRecord, 4> Buttons;
    bool operator==(const TAutomationLayout&) const = default;
};

// By automation id: "StartButton", "WidgetsButton", "Appid:..." or "Window:..." (task buttons).
TButtonKind ClassifyButton(const std::string& AutomationId);
bool IsTrayIcon(const std::string& AutomationId);

// (0, 0) while nothing is recorded (Found off) or no case applies.
TGap LeftGap(const TAutomationLayout& Layout, bool Found);
TGap RightGap(const TAutomationLayout& Layout, bool Found);

// A child of the taskbar's frame element as the walker met it.
struct TFrameChild {
    std::string AutomationId;
    TRect Rect;
};
// The four buttons of the row from the frame's children in order; raises the automation failure
// (ETaskbarException) the pass reports: "locating buttons failed", "unexpected set of same elements",
// "lone button outside the taskbar".
std::array<TButtonRecord, 4> PickButtons(const std::vector<TFrameChild>& Children, const TRect& TaskbarRect);
// The union of the tray icons' rectangles that lie wholly inside the taskbar, stretched to its full
// height; empty when there is none.
TRect TrayIconsRect(const std::vector<TRect>& Icons, const TRect& TaskbarRect);
// The widget's rectangle in the gap of its anchor (1 left, 2 right) and the tray band; false (and
// nothing placed) when that gap is not valid or the anchor is neither.
bool LayoutInGap(int Anchor, const TGap& Left, const TGap& Right, int BandTop, int BandBottom, int Size, TRect& Widget);

// ---- the widget's own layout ------------------------------------------------------------------

struct TWidgetLayout {
    TRect Down; // the received rate's text box
    TRect Up; // the sent rate's
    TRect Graph;
    TRect Edge; // the resize strip
    bool GraphVisible = false;
};
// TextWidth: the wider of the two rate texts; FontHeight: the font's pixel height.
TWidgetLayout WidgetLayout(bool Vertical, int ClientWidth, int ClientHeight, bool ShowRates, int TextWidth,
                           int FontHeight, uint8_t DisplayOrder, uint8_t TaskAnchor);
// The hit-test answer inside the client: 10 (left), 11 (right), 12 (top) over the resize edge,
// else 1 (client).
int WidgetHitTest(bool Vertical, uint8_t TaskAnchor, int X, int Y, int ClientWidth);

// ---- the widget's texts on the taskbar ----------------------------------------------------------

// Colours as 0xRRGGBB. The taskbar's own colour by the theme's values: the accent colour when the
// user shows it on the taskbar, else the light or the dark taskbar (dark when the value is missing,
// as on the Windows 10 releases before the light one).
uint32_t TaskbarBackground(const uint32_t* SystemUsesLightTheme, const uint32_t* ColorPrevalence,
                           const uint32_t* AccentColor);
// Color itself when it stands out from Background by at least MinRatio (WCAG 2's contrast ratio;
// 4.5 for text), else Color with its lightness stepped away from the background's until it does.
uint32_t ReadableTextColor(uint32_t Color, uint32_t Background, double MinRatio = 4.5);
// The font height (pixels) at which a text TextWidth wide at FontHeight fits Room: FontHeight
// when it fits, else smaller in proportion, never below MinHeight.
int FittingFontHeight(int FontHeight, int TextWidth, int Room, int MinHeight);

} // namespace tallyra
