/*
 * Lays out and paints tool bars whose buttons are not windows but graphics drawn on the bar. A
 * button change that can alter sizes or places (parent, visibility, or caption and font while
 * captions show) asks the bar to realign; one that alters only the look just repaints the button.
 * AlignControls and CalculatePreferredSize both take button sizes from ButtonSizeOf and rows from
 * WrapButtons. The bar's requested size and its actual rows thus follow the same rules, and a
 * change to either helper affects both.
 */
#include "Forms.ToolBar.h"

#include <algorithm>

#include "Forms.ActnList.h"
#include "Forms.Graphics.h"
#include "Forms.Win32.h"

namespace platform {

// ---- TToolButton

TToolButton::TToolButton(TComponent* AOwner) : TGraphicControl(AOwner)
{
    FWidth = 23;
    FHeight = 22;
    FBaseBounds = Bounds(0, 0, 23, 22);
}

TToolBar* TToolButton::ToolBar() const
{
    // Null when the button has no parent or sits on something other than a tool bar, so callers
    // have to check the result.
    return dynamic_cast<TToolBar*>(Parent());
}

void TToolButton::SetParent(TWinControl* AParent)
{
    // The inherited call comes first because ToolBar() looks at the current parent; the bar
    // realigned below is then the new one.
    TGraphicControl::SetParent(AParent);
    if (TToolBar* B = ToolBar()) B->ReAlign();
}

void TToolButton::TextChanged()
{
    TGraphicControl::TextChanged();
    // The caption affects the size only while captions are shown, see ButtonSizeOf; otherwise no
    // new layout is needed.
    if (TToolBar* B = ToolBar(); B && B->ShowCaptions()) B->ReAlign();
}

void TToolButton::FontChanged()
{
    TGraphicControl::FontChanged();
    if (TToolBar* B = ToolBar(); B && B->ShowCaptions()) B->ReAlign();
}

void TToolButton::VisibleChanged()
{
    TGraphicControl::VisibleChanged();
    if (TToolBar* B = ToolBar()) B->ReAlign();
}

void TToolButton::SetImageIndex(int Value)
{
    // ActionChange calls this and SetDown on every change of the action, so equal values return
    // early to save a repaint.
    if (Value == FImageIndex) return;
    FImageIndex = Value;
    Invalidate();
}

void TToolButton::SetDown(bool Value)
{
    if (Value == FDown) return;
    FDown = Value;
    Invalidate();
}

void TToolButton::ActionChange(const TCustomAction& A)
{
    TGraphicControl::ActionChange(A);
    SetImageIndex(A.ImageIndex());
    // The action's state replaces the button's own: a value given to SetDown by hand lasts only
    // until the action next changes.
    SetDown(A.Checked());
}

void TToolButton::CalculatePreferredSize(int& W, int& H)
{
    if (TToolBar* B = ToolBar()) {
        const TSize S = B->ButtonSizeOf(*this);
        W = S.cx;
        H = S.cy;
        return;
    }
    TGraphicControl::CalculatePreferredSize(W, H);
}

void TToolButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TGraphicControl::MouseDown(Button, Shift, X, Y);
    if (Button == mbLeft && IsEnabled()) {
        // Serves painting only; no click is raised from here.
        FPressed = true;
        Invalidate();
    }
}

void TToolButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TGraphicControl::MouseUp(Button, Shift, X, Y);
    if (FPressed) {
        FPressed = false;
        Invalidate();
    }
}

void TToolButton::MouseEnter()
{
    TGraphicControl::MouseEnter();
    // Paint asks whether the mouse is inside, so entering and leaving both need a repaint.
    Invalidate();
}

void TToolButton::MouseLeave()
{
    TGraphicControl::MouseLeave();
    Invalidate();
}

void TToolButton::Paint()
{
    TCanvas& C = Canvas();
    const TToolBar* Bar = ToolBar();
    const TRect R = ClientRect();
    const bool Hot = MouseInClient() && IsEnabled();
    // A pressed button rises again while the mouse is dragged off it and sinks when it returns, as
    // FPressed stays set until the release. A button that is down looks sunken wherever the mouse
    // is, even when disabled.
    const bool Sunken = FDown || (FPressed && Hot);
    // A flat bar shows a button's face only while it is hot or pressed.
    if (Sunken || Hot || (Bar && !Bar->Flat)) {
        C.Brush.Color = Sunken ? clBtnShadow : clBtnHighlight;
        C.Brush.Style = bsSolid;
        C.FillRect(R);
        C.Brush.Color = clBtnShadow;
        C.FrameRect(R);
    }
    const int PPI = CurrentPPI();
    const int Pad = ScaleLength(3, PPI);
    const TImageList* Images = Bar ? Bar->Images() : nullptr;
    const bool Captions = Bar && Bar->ShowCaptions();
    int TextTop = Pad;
    // An index of -1 or past the end of the list draws no image, and the caption then starts at
    // the top padding. With unscaled lengths and a 16 pixel high image, the image starts at 3 and
    // the caption at 3 + 16 + 1 = 20.
    if (Images && FImageIndex >= 0 && FImageIndex < Images->Count()) {
        const int IW = Images->WidthForPPI(PPI), IH = ScaleLength(Images->Height(), PPI);
        const int Y = Captions ? Pad : (R.Height() - IH) / 2;
        Images->Draw(C, (R.Width() - IW) / 2, Y, FImageIndex, PPI, IsEnabled());
        TextTop = Y + IH + ScaleLength(1, PPI);
    }
    if (!Captions || Caption().empty()) return;
    C.Font.Assign(Font());
    C.Font.SetColor(IsEnabled() ? clBtnText : clGrayText);
    C.Brush.Style = bsClear;
    TTextStyle S;
    S.Alignment = taCenter;
    S.EndEllipsis = true;
    C.TextRect(Bounds(0, TextTop, R.Width(), R.Height() - TextTop), 0, TextTop, Caption(), S);
}

// ---- TToolBar

TToolBar::TToolBar(TComponent* AOwner) : TCustomControl(AOwner)
{
    FWidth = 150;
    FHeight = 26;
    FBaseBounds = Bounds(0, 0, 150, 26);
    SetAlign(alTop);
    SetParentColor(true);
}

TToolBar::~TToolBar()
{
    // Runs while the bar's fields and overrides are still in place; once this body ends, virtual
    // calls reach only the base class.
    BeginDestroy();
}

void TToolBar::SetImages(TImageList* Value)
{
    if (Value == FImages) return;
    // The bar does not own the list. It cancels its request with the old list and registers with
    // the new one, so that Notification can clear the pointer when that list is freed.
    if (FImages) FImages->RemoveFreeNotification(this);
    FImages = Value;
    if (FImages) FImages->FreeNotification(this);
    ReAlign();
    Invalidate();
}

void TToolBar::Notification(TComponent* AComponent, TOperation Operation)
{
    TCustomControl::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == FImages) FImages = nullptr;
}

void TToolBar::SetButtonSize(int AWidth, int AHeight)
{
    FButtonWidth = AWidth;
    FButtonHeight = AHeight;
    ReAlign();
}

void TToolBar::SetShowCaptions(bool Value)
{
    FShowCaptions = Value;
    ReAlign();
    Invalidate();
}

int TToolBar::ButtonCount() const
{
    int N = 0;
    // Hidden buttons count too, here and in Buttons, but not in VisibleButtons, so the indexes of
    // the two lists can differ.
    for (int i = 0; i < ControlCount(); ++i) N += dynamic_cast<TToolButton*>(Controls(i)) != nullptr;
    return N;
}

TToolButton* TToolBar::Buttons(int Index) const
{
    // N advances only at tool buttons. For a button, a label and a button, index 1 finds the third
    // control. A negative index matches nothing and ends in the exception.
    int N = 0;
    for (int i = 0; i < ControlCount(); ++i)
        if (auto* B = dynamic_cast<TToolButton*>(Controls(i)); B && N++ == Index) return B;
    throw EArgumentOutOfRange("Tool button index (" + std::to_string(Index) + ") out of bounds");
}

std::vector<TToolButton*> TToolBar::VisibleButtons() const
{
    std::vector<TToolButton*> R;
    for (int i = 0; i < ControlCount(); ++i)
        if (auto* B = dynamic_cast<TToolButton*>(Controls(i)); B && B->Visible()) R.push_back(B);
    return R;
}

TSize TToolBar::ButtonSizeOf(TToolButton& Button) const
{
    int W = FButtonWidth;
    if (FShowCaptions && !Button.Caption().empty()) {
        const TSize T = Button.MeasureText(Button.Caption());
        // FButtonWidth is the least width: with 23 set and unscaled padding, a caption 40 wide
        // gives 40 + 2 * 4 = 48, while one 10 wide leaves 23. The height never grows, so a bar
        // with captions needs enough of it from SetButtonSize.
        W = std::max(W, T.cx + 2 * ScaleLength(4, CurrentPPI()));
    }
    return {W, FButtonHeight};
}

TSize TToolBar::WrapButtonsSize(int RowWidth) const
{
    std::vector<TSize> Sizes;
    for (TToolButton* B : VisibleButtons()) Sizes.push_back(ButtonSizeOf(*B));
    return WrapButtons(Sizes, RowWidth).Size;
}

void TToolBar::AlignControls()
{
    // The inherited pass runs first, so the places given to the buttons below are the ones that
    // stand.
    TCustomControl::AlignControls();
    const TRect Client = AdjustedClientRect();
    const std::vector<TToolButton*> Shown = VisibleButtons();
    std::vector<TSize> Sizes;
    for (TToolButton* B : Shown) Sizes.push_back(ButtonSizeOf(*B));
    // A bar narrower than its indent still gets a row width of 1. With Wrapable off, the large
    // width keeps the buttons in one row.
    const int RowWidth = Wrapable ? std::max(1, Client.Width() - Indent) : 32767;
    const TButtonWrap Wrap = WrapButtons(Sizes, RowWidth);
    for (size_t i = 0; i < Shown.size(); ++i) {
        // Positions, Sizes and Shown go by the same index, so they must come from the same list of
        // visible buttons.
        const TPoint P = Wrap.Positions[i];
        SetLayoutBoundsOf(Shown[i], Bounds(Client.Left + Indent + P.X, Client.Top + P.Y, Sizes[i].cx, Sizes[i].cy));
    }
}

void TToolBar::CalculatePreferredSize(int& W, int& H)
{
    const TRect CR = ClientRect(), Adj = AdjustedClientRect();
    const int Frame = CR.Width() - Adj.Width();
    const bool Across = Align() == alTop || Align() == alBottom;
    // Aligned across its parent the bar takes the parent's width and grows to hold its rows.
    int Width = FWidth;
    // Uses the width the bar is going to get, since its current one may be out of date and the
    // number of rows depends on it. With 200 available and no frame or indent, eight buttons of 23
    // fit (184), but ten (230) need a second row.
    if (Across && Parent())
        Width = Parent()->ClientWidth() - 2 * Parent()->BorderWidth() - BorderSpacing.SpaceLeft() -
                BorderSpacing.SpaceRight();
    const int Inner = Width - Frame - Indent;
    // With no room left, the width counts as unlimited, so the bar does not ask for a row per
    // button.
    const TSize S = WrapButtonsSize(Wrapable && Inner > 0 ? Inner : 32767);
    W = Across ? Width : S.cx + Indent + Frame;
    // Keeps a bar without visible buttons at least one pixel high inside its frame.
    H = std::max(S.cy, 1) + CR.Height() - Adj.Height();
}

void TToolBar::AutoAdjustLayout(int FromPPI, int ToPPI)
{
    // Scaled before the inherited call, so a layout it sets off already uses the new sizes. MulDiv
    // rounds to nearest: from 96 to 144, 23 becomes 35 (34.5 rounded up) and 22 becomes 33.
    FButtonWidth = MulDiv(FButtonWidth, ToPPI, FromPPI);
    FButtonHeight = MulDiv(FButtonHeight, ToPPI, FromPPI);
    Indent = MulDiv(Indent, ToPPI, FromPPI);
    TCustomControl::AutoAdjustLayout(FromPPI, ToPPI);
}

} // namespace platform
