/*
 * Works out form, column and page sizes from plain numbers, without touching a window. Form widths
 * and heights are client sizes, so the frame is taken off the work area before comparing and added
 * back before placing. EnsureFormWidth hands its result to FitFormToWorkArea, which has the last
 * word on size and place.
 */
#include "Forms.DialogFit.h"

#include <algorithm>

namespace platform {

int DialogBorderWidth(int PixelsPerInch)
{
    return MulDiv(20, PixelsPerInch, 96);
}

TSize MaxFormSize(const TRect& WorkArea, TSize Frame)
{
    return {WorkArea.Width() - std::max(0, Frame.cx), WorkArea.Height() - std::max(0, Frame.cy)};
}

void FitFormToWorkArea(TFormFit& F)
{
    const TRect& WA = F.WorkArea;
    const TSize Max = MaxFormSize(WA, F.Frame);
    // Lowered before the size is constrained, so that a designed minimum cannot demand more than
    // the work area holds.
    F.Constraints.MinWidth = std::min(F.Constraints.MinWidth, Max.cx);
    F.Constraints.MinHeight = std::min(F.Constraints.MinHeight, Max.cy);
    if (F.AutoSize) {
        F.Constraints.MaxWidth = Max.cx;
        F.Constraints.MaxHeight = Max.cy;
    }
    // The form's size keeps within its constraints (auto-sizing within the new maximum too).
    F.Width = F.Constraints.ConstrainWidth(F.Width);
    F.Height = F.Constraints.ConstrainHeight(F.Height);
    if (!F.AutoSize && (F.Width > Max.cx || F.Height > Max.cy)) {
        F.Width = std::min(F.Width, Max.cx);
        F.Height = std::min(F.Height, Max.cy);
        // Both axes are centred even if one was too large. With a 1000 wide area and a 16 wide
        // frame, a 600 wide client gets Left 192, and its 616 wide window leaves 192 on the right
        // too.
        F.Left = WA.Left + (Max.cx - F.Width) / 2;
        F.Top = WA.Top + (Max.cy - F.Height) / 2;
    }
    const int OuterW = F.Width + std::max(0, F.Frame.cx), OuterH = F.Height + std::max(0, F.Frame.cy);
    if (F.Left + OuterW > WA.Right) F.Left = WA.Right - OuterW;
    if (F.Top + OuterH > WA.Bottom) F.Top = WA.Bottom - OuterH;
    // Clamped last, so a window larger than the area keeps its top left corner visible.
    F.Left = std::max(F.Left, WA.Left);
    F.Top = std::max(F.Top, WA.Top);
}

void EnsureFormWidth(TFormFit& F, int Width)
{
    const int Old = F.Width;
    F.Constraints.MinWidth = std::min(Width, MaxFormSize(F.WorkArea, F.Frame).cx);
    F.Width = F.Constraints.ConstrainWidth(F.Width);
    // Growing from 400 to 500 moves Left back by 50; an odd pixel goes to the right.
    F.Left -= (F.Width - Old) / 2;
    FitFormToWorkArea(F);
}

int FullWidthNeed(int ControlWidth, const TBorderSpacingValues& Spacing, int FormBorderWidth)
{
    return ControlWidth + Spacing.Left + Spacing.Right + 2 * Spacing.Around + 2 * FormBorderWidth;
}

bool TakesColumnPart(int VisibleNumber, bool Fill)
{
    return VisibleNumber % 2 == 0 || Fill;
}

int ColumnNeededWidth(bool AutoSize, int PreferredWidth, int CurrentWidth, int MinWidth)
{
    if (AutoSize) return std::max(PreferredWidth, MinWidth);
    return std::max({PreferredWidth, CurrentWidth, MinWidth});
}

bool SharedColumnWidths(const std::vector<std::vector<TColumnCell>>& Panels, int (&Widths)[2])
{
    if (Panels.size() < 2) return false;
    Widths[0] = Widths[1] = 0;
    for (const auto& Cells : Panels) {
        int Number = 0;
        for (const TColumnCell& C : Cells) {
            if (!C.Visible) continue;
            // Hidden children take no number, but a non-filling one does, so later cells keep
            // their column. Filling cells needing 80, 200, 95 and 150 give 95 and 200.
            if (TakesColumnPart(Number, C.Fill)) Widths[Number % 2] = std::max(Widths[Number % 2], C.Needed);
            ++Number;
        }
    }
    return true;
}

TSize GrowToLargestPage(TSize ControlSize, TSize ActivePageClient, TSize LargestPage, int TabRowWidth,
                        TSizeConstraintsValues& C)
{
    C.MinWidth = std::max(C.MinWidth, TabRowWidth);
    // A 300 wide control with a 290 wide page has 10 of its own around it, so a 400 wide page
    // needs 410.
    C.MinWidth = std::max(C.MinWidth, ControlSize.cx + LargestPage.cx - ActivePageClient.cx);
    C.MinHeight = std::max(C.MinHeight, ControlSize.cy + LargestPage.cy - ActivePageClient.cy);
    return {std::max(ControlSize.cx, C.MinWidth), std::max(ControlSize.cy, C.MinHeight)};
}

} // namespace platform
