/*
 * Implements the control tree on top of Win32 windows: creation and destruction, layout, focus,
 * painting and message dispatch. A message enters at ControlWindowProc, which finds the control
 * through a window property and calls its WndProc; that calls the virtual handlers, hands
 * notifications back to the child that sent them, and passes the rest to DefaultHandler. Changes
 * of bounds, visibility or content lead to ReAlign on the parent, where AlignControls computes
 * places for all children and applies them. Controls without a window live on their parent's: it
 * paints them, routes the mouse to them and invalidates their area. FParent, FControls and
 * FTabList describe one tree and are changed together by InsertControl and RemoveControl.
 */
#include "Forms.Controls.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "Forms.ActnList.h"
#include "Forms.ControlHost.h"
#include "Forms.Menus.h"
#include "Forms.Win32.h"
#include <windowsx.h>

namespace platform {

using namespace win32;

namespace {

// The window property that holds the pointer to the control. FromHandle reads it, so a window
// without this property counts as foreign.
const wchar_t* const ControlProp = L"TallyraControl";
const wchar_t* const ControlClass = L"TallyraControl";

LRESULT CALLBACK GlobalWndProc(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam)
{
    return static_cast<LRESULT>(ControlWindowProc(Window, Msg, WParam, LParam));
}

void RegisterControlClass()
{
    static bool Done = false;
    if (Done) return;
    WNDCLASSEXW WC{};
    WC.cbSize = sizeof(WC);
    // Windows sends double-click messages only to classes with this style. Without it HandleMouse
    // would never see a second press as double, and its click count would stay at 1.
    WC.style = CS_DBLCLKS;
    WC.lpfnWndProc = GlobalWndProc;
    WC.hInstance = ModuleInstance();
    WC.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    WC.lpszClassName = ControlClass;
    // A class that is already registered is as good as a new one, so that error passes. Done is
    // set only after this check.
    Win32Check(RegisterClassExW(&WC) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS, "RegisterClassExW");
    Done = true;
}

// The WParam of a mouse message carries Shift, Ctrl and the buttons but not Alt, so Alt is read
// from the key state, which is negative while the key is down.
TShiftState MouseShift(WPARAM W)
{
    TShiftState S = 0;
    if (W & MK_SHIFT) S |= ssShift;
    if (W & MK_CONTROL) S |= ssCtrl;
    if (W & MK_LBUTTON) S |= ssLeft;
    if (W & MK_RBUTTON) S |= ssRight;
    if (W & MK_MBUTTON) S |= ssMiddle;
    if (GetKeyState(VK_MENU) < 0) S |= ssAlt;
    return S;
}

// A screen DC with a font selected, for measuring text without a window.
class TMeasureDC {
public:
    explicit TMeasureDC(const TFont& Font) : FDC(CreateCompatibleDC(nullptr)), FFont(FDC.Get(), Font.Handle()) {}
    HDC DC() const { return FDC.Get(); }

private:
    // Must stay declared before FFont, whose initialiser uses it. Members are destroyed in reverse
    // order, so the font selection ends before the DC is deleted.
    TUniqueMemoryDC FDC;
    TSelectObject FFont;
};

} // namespace

TShiftState KeyboardShiftState()
{
    TShiftState S = 0;
    if (GetKeyState(VK_SHIFT) < 0) S |= ssShift;
    if (GetKeyState(VK_CONTROL) < 0) S |= ssCtrl;
    if (GetKeyState(VK_MENU) < 0) S |= ssAlt;
    return S;
}

// Only the first single ampersand counts, because the function returns at the character after it.
// A double ampersand is a literal one and is skipped: "Save && &Quit" answers to Q. An ampersand
// at the very end is ignored.
bool IsAccel(uint16_t Key, const std::string& Caption)
{
    for (size_t i = 0; i + 1 < Caption.size(); ++i) {
        if (Caption[i] != '&') continue;
        if (Caption[i + 1] == '&') {
            ++i;
            continue;
        }
        char c = Caption[i + 1];
        // Virtual key codes of letters equal their upper-case ASCII codes, so for "E&xit" the x
        // (120) becomes 88, the code of the X key.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        return static_cast<uint16_t>(static_cast<unsigned char>(c)) == Key;
    }
    return false;
}

// Searches depth first, testing a child's own caption before its descendants. A hidden or disabled
// child is skipped with everything inside it, and the first match in FControls order wins.
TControl* FindAccelControl(const TWinControl& Parent, uint16_t Key)
{
    for (int i = 0; i < Parent.ControlCount(); ++i) {
        TControl* C = Parent.Controls(i);
        if (!C->Visible() || !C->Enabled()) continue;
        if (IsAccel(Key, C->Caption())) return C;
        if (auto* W = dynamic_cast<TWinControl*>(C))
            if (TControl* Inner = FindAccelControl(*W, Key)) return Inner;
    }
    return nullptr;
}

// ---- TControl

TControl::TControl(TComponent* AOwner) : TComponent(AOwner)
{
    // A change made directly to the font cuts the tie to the parent's font. Code here that adjusts
    // the font on the parent's behalf takes this handler out first, so that the tie survives.
    FFont.OnChange = [this](TObject*) {
        FParentFont = false;
        FontChanged();
    };
}

TControl::~TControl()
{
    // Comes first because SetShowing, AdjustSize and the layout methods test Destroying() and then
    // do nothing on a control that is half gone.
    BeginDestroy();
    host::ControlDestroyed(this);
    if (FAction) SetAction(nullptr);
    if (FPopupMenu) FPopupMenu->RemoveFreeNotification(this);
    if (FParent) FParent->RemoveControl(this);
}

void TControl::SetParent(TWinControl* AParent)
{
    if (AParent == FParent) return;
    if (AParent == this) throw EInvalidOperation("A control cannot have itself as parent");
    // A loop in the parent chain would make every walk up through FParent, such as IsVisible or
    // ClientToParent, run forever. Passing null is allowed and merely detaches the control.
    for (TControl* P = AParent; P; P = P->FParent)
        if (P == this) throw EInvalidOperation("A control cannot have one of its children as parent");
    if (FParent) FParent->RemoveControl(this);
    if (AParent) {
        AParent->InsertControl(this);
        ParentFontChanged();
    }
    UpdateShowing();
}

// Sets the bounds the control is designed to have. The wish is stored before the constraints
// apply, together with the parent's client size of the moment, and anchors measure from this pair
// later. A negative size becomes 0.
void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    AWidth = std::max(0, AWidth);
    AHeight = std::max(0, AHeight);
    FBaseBounds = Bounds(ALeft, ATop, AWidth, AHeight);
    // A width of -1 marks that no parent size is known yet; InsertControl or AlignControls fills
    // it in later.
    FBaseParentClient = FParent ? TSize{FParent->ClientWidth(), FParent->ClientHeight()} : TSize{-1, -1};
    DoSetBounds(ALeft, ATop, Constraints.ConstrainWidth(AWidth), Constraints.ConstrainHeight(AHeight));
    // While the parent is laying out its children it must not be asked to start again, hence the
    // test of FAligning.
    if (FParent && FParent->FAligning == 0) FParent->ReAlign();
}

// Applies a place computed by the layout and leaves FBaseBounds alone. If it went through
// SetBounds, each layout would become the new design and anchored controls would lose their
// original distances.
void TControl::SetLayoutBounds(const TRect& R)
{
    DoSetBounds(R.Left, R.Top, R.Width(), R.Height());
}

void TControl::DoSetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight) return;
    const bool Resized = AWidth != FWidth || AHeight != FHeight;
    // A control without a window is drawn on its parent, so both the area it leaves and the one it
    // enters need repainting; the same call therefore stands before and after the change. Controls
    // with a window are moved by Windows.
    if (FParent && !dynamic_cast<TWinControl*>(this) && FVisible) Invalidate();
    FLeft = ALeft;
    FTop = ATop;
    FWidth = AWidth;
    FHeight = AHeight;
    if (FParent && !dynamic_cast<TWinControl*>(this) && FVisible) Invalidate();
    BoundsChanged();
    if (!FBoundsHandlers.empty()) {
        const auto Handlers = FBoundsHandlers; // a handler may remove itself
        for (const auto& H : Handlers) H.second();
    }
    if (Resized && !Loading()) Resize();
}

void TControl::AddHandlerBoundsChanged(const void* Owner, std::function<void()> Handler)
{
    FBoundsHandlers.emplace_back(Owner, std::move(Handler));
}

// Removes every handler registered under Owner, however many there are, and does nothing when
// there is none.
void TControl::RemoveHandlerBoundsChanged(const void* Owner)
{
    std::erase_if(FBoundsHandlers, [&](const auto& H) { return H.first == Owner; });
}

void TControl::Resize()
{
    if (OnResize) OnResize(this);
}

TRect TControl::ClientRect() const
{
    return {0, 0, FWidth, FHeight};
}

void TControl::SetClientSize(int AWidth, int AHeight)
{
    SetBounds(FLeft, FTop, AWidth, AHeight);
}

void TControl::SetVisible(bool Value)
{
    if (Value == FVisible) return;
    FVisible = Value;
    VisibleChanged();
    UpdateShowing();
    // Hidden children take no part in the layout, so showing or hiding one can move its siblings.
    if (FParent && FParent->FAligning == 0) FParent->ReAlign();
}

void TControl::UpdateShowing()
{
    const TControl* Top = this;
    while (Top->FParent) Top = Top->FParent;
    // The top of the chain is a form with its window on the screen.
    auto* Form = host::IsForm(Top) ? const_cast<TWinControl*>(static_cast<const TWinControl*>(Top)) : nullptr;
    // The form must have its window on the screen; without a form at the top of the chain nothing
    // counts as showing. The ancestors' flags are tested in the next step and the control's own
    // flag in SetShowing.
    const bool FormShown = Form && host::FormOnScreen(*Form);
    SetShowing(FormShown && (!FParent || FParent->IsVisible()));
}

// Stores the new state and carries it down the branch. The children are visited even when this
// control's state did not change, and ShowingChanged runs only on those whose state did.
void TControl::SetShowing(bool ParentShowing)
{
    if (Destroying()) return;
    const bool Now = ParentShowing && FVisible;
    if (Now != FShowing) {
        FShowing = Now;
        ShowingChanged();
    }
    // Loops over a copy, since a ShowingChanged override may add or remove children and so
    // invalidate iterators into FControls.
    if (auto* W = dynamic_cast<TWinControl*>(this))
        for (TControl* C : std::vector<TControl*>(W->FControls)) C->SetShowing(Now);
}

// Requires the flag of this control and of each ancestor. Unlike FShowing, it says nothing about
// whether the form is on the screen.
bool TControl::IsVisible() const
{
    for (const TControl* C = this; C; C = C->FParent)
        if (!C->FVisible) return false;
    return true;
}

void TControl::SetEnabled(bool Value)
{
    if (Value == FEnabled) return;
    FEnabled = Value;
    EnabledChanged();
}

bool TControl::IsEnabled() const
{
    for (const TControl* C = this; C; C = C->FParent)
        if (!C->FEnabled) return false;
    return true;
}

void TControl::SetCaption(const std::string& Value)
{
    if (Value == FCaption) return;
    FCaption = Value;
    TextChanged();
}

// Climbs until a control either has ShowHint set or does not follow its parent; in the second case
// the answer is that control's false.
bool TControl::EffectiveShowHint() const
{
    // ShowHint is a plain field, so a control that sets it wins over its parent's setting.
    for (const TControl* C = this; C; C = C->FParent)
        if (C->ShowHint || !C->ParentShowHint) return C->ShowHint;
    return false;
}

void TControl::SetAlign(TAlign Value)
{
    if (Value == FAlign) return;
    FAlign = Value;
    if (FParent) FParent->ReAlign();
}

void TControl::SetAnchors(TAnchors Value)
{
    if (Value == FAnchors) return;
    FAnchors = Value;
    // The distances are those of now.
    FBaseBounds = BoundsRect();
    if (FParent) FBaseParentClient = {FParent->ClientWidth(), FParent->ClientHeight()};
}

void TControl::SetAnchorSideLeft(TControl* Control, TAnchorSideReference Side)
{
    // Both anchor sides share one free notification per control. It is given up only when the
    // other side does not refer to the same control, which would otherwise go unreported when
    // freed.
    if (FAnchorSideLeft.Control && FAnchorSideLeft.Control != FAnchorSideTop.Control)
        FAnchorSideLeft.Control->RemoveFreeNotification(this);
    FAnchorSideLeft = {Control, Side};
    if (Control) Control->FreeNotification(this);
    if (FParent) FParent->ReAlign();
}

void TControl::SetAnchorSideTop(TControl* Control, TAnchorSideReference Side)
{
    if (FAnchorSideTop.Control && FAnchorSideTop.Control != FAnchorSideLeft.Control)
        FAnchorSideTop.Control->RemoveFreeNotification(this);
    FAnchorSideTop = {Control, Side};
    if (Control) Control->FreeNotification(this);
    if (FParent) FParent->ReAlign();
}

void TControl::SetAutoSize(bool Value)
{
    if (Value == FAutoSize) return;
    FAutoSize = Value;
    if (Value) AdjustSize();
}

void TControl::SetParentFont(bool Value)
{
    FParentFont = Value;
    if (Value) ParentFontChanged();
}

void TControl::ParentFontChanged()
{
    if (!FParentFont || !FParent) return;
    // The handler is out of the way during the assignment, as it would take the parent's font for
    // the control's own and clear FParentFont. FontChanged is then called by hand to do the
    // remaining work.
    auto Saved = std::move(FFont.OnChange);
    FFont.SetPixelsPerInch(FParent->FFont.PixelsPerInch());
    FFont.Assign(FParent->FFont);
    FFont.OnChange = std::move(Saved);
    FontChanged();
}

void TControl::SetColor(TColor Value)
{
    // Setting the colour the control already has still matters while it follows its parent,
    // because it ends the following.
    if (Value == FColor && !FParentColor) return;
    FColor = Value;
    FParentColor = false;
    ColorChanged();
}

void TControl::SetParentColor(bool Value)
{
    if (Value == FParentColor) return;
    FParentColor = Value;
    ColorChanged();
}

// Climbs as long as the controls follow their parents. A control that follows but has no parent
// falls back to its own colour, with clDefault replaced by what DefaultColor gives.
TColor TControl::EffectiveColor() const
{
    if (FParentColor && FParent) return FParent->EffectiveColor();
    return FColor == clDefault ? DefaultColor() : FColor;
}

void TControl::SetCursor(TCursor Value)
{
    if (Value == FCursor) return;
    FCursor = Value;
    // WM_SETCURSOR arrives with mouse movement, so a pointer resting on the control would keep the
    // old shape. A cursor set for the whole screen takes precedence and is left in place.
    if (FMouseInside && host::ScreenCursor() == crDefault && Value != crDefault)
        ::SetCursor(static_cast<HCURSOR>(host::ScreenCursorHandle(Value)));
}

void TControl::SetPopupMenu(TPopupMenu* Value)
{
    if (Value == FPopupMenu) return;
    if (FPopupMenu) FPopupMenu->RemoveFreeNotification(this);
    FPopupMenu = Value;
    if (FPopupMenu) FPopupMenu->FreeNotification(this);
}

// Clears the bare pointers to a component that is going away. ApplyAnchorSides skips a side whose
// Control is null, so the control then simply keeps its computed place.
void TControl::Notification(TComponent* AComponent, TOperation Operation)
{
    TComponent::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == FPopupMenu) FPopupMenu = nullptr;
    if (Operation == opRemove && AComponent == FAnchorSideLeft.Control) FAnchorSideLeft.Control = nullptr;
    if (Operation == opRemove && AComponent == FAnchorSideTop.Control) FAnchorSideTop.Control = nullptr;
}

void TControl::Click()
{
    // An action's execute handler stands for the click handler when the control has no own.
    if (FAction && !OnClick) {
        ExecuteAction(FAction, this);
        return;
    }
    if (OnClick) OnClick(this);
}

bool TControl::ExecuteAccelerator()
{
    auto* W = dynamic_cast<TWinControl*>(this);
    if (!W || !W->CanFocus()) return false;
    W->SetFocus();
    return true;
}

// A width or height of 0 from CalculatePreferredSize means no preference, and the current size is
// used on that axis. The constraints apply in both cases.
void TControl::GetPreferredSize(int& PreferredWidth, int& PreferredHeight)
{
    int W = 0, H = 0;
    CalculatePreferredSize(W, H);
    PreferredWidth = Constraints.ConstrainWidth(W > 0 ? W : FWidth);
    PreferredHeight = Constraints.ConstrainHeight(H > 0 ? H : FHeight);
}

void TControl::CalculatePreferredSize(int& PreferredWidth, int& PreferredHeight)
{
    PreferredWidth = 0;
    PreferredHeight = 0;
}

// A control with a parent never resizes itself here: the parent's layout asks auto-sized children
// for their preferred size and sets it. If that layout is already running, nothing is started.
// Only a control without a parent sets its own bounds.
void TControl::AdjustSize()
{
    if (Destroying()) return;
    if (FParent) {
        if (FParent->FAligning == 0) FParent->ReAlign();
        return;
    }
    if (!FAutoSize) return;
    int W = 0, H = 0;
    GetPreferredSize(W, H);
    DoSetBounds(FLeft, FTop, W, H);
}

TSize TControl::MeasureText(const std::string& Text) const
{
    TMeasureDC M(FFont);
    // Empty text is measured with sample letters so that it still gets the height of a line, while
    // the width returned is 0. DT_NOPREFIX below makes ampersands count as ordinary characters.
    const std::wstring W = Wide(Text.empty() ? std::string("Ag") : Text);
    RECT R{0, 0, 0, 0};
    DrawTextW(M.DC(), W.c_str(), static_cast<int>(W.size()), &R, DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS);
    return {Text.empty() ? 0 : static_cast<int>(R.right), static_cast<int>(R.bottom)};
}

// This version serves controls drawn on their parent, so the rectangle is in the parent's client
// coordinates. Without a parent window there is nothing to repaint.
void TControl::Invalidate()
{
    if (FParent && FParent->HandleAllocated()) {
        const RECT R{FLeft, FTop, FLeft + FWidth, FTop + FHeight};
        InvalidateRect(FParent->FHandle, &R, FALSE);
    }
}

void TControl::Repaint()
{
    Invalidate();
    if (auto* W = dynamic_cast<TWinControl*>(this); W && W->HandleAllocated())
        UpdateWindow(W->Handle());
    else if (FParent && FParent->HandleAllocated())
        UpdateWindow(FParent->Handle());
}

// Adds up the offsets from this control to Ancestor, or to the direct parent when that is null.
// The point (1, 1) in a control at (10, 20) on a panel at (5, 5) is (16, 26) in the panel's
// parent. An ancestor that is not in the chain throws.
TPoint TControl::ClientToParent(TPoint P, const TWinControl* Ancestor) const
{
    if (!Ancestor) Ancestor = FParent;
    const TControl* C = this;
    while (C && C != Ancestor) {
        P.X += C->FLeft;
        P.Y += C->FTop;
        C = C->FParent;
    }
    if (C != Ancestor) throw EInvalidOperation("Control is not a descendant of the given ancestor");
    return P;
}

// A control without a window adds its offset and asks its parent, until one with a window lets
// Windows convert the point.
TPoint TControl::ClientToScreen(TPoint P) const
{
    if (auto* W = dynamic_cast<const TWinControl*>(this); W && W->FHandle) {
        POINT Q{P.X, P.Y};
        ::ClientToScreen(W->FHandle, &Q);
        return {Q.x, Q.y};
    }
    if (FParent) return FParent->ClientToScreen({P.X + FLeft, P.Y + FTop});
    return P;
}

TPoint TControl::ScreenToClient(TPoint P) const
{
    const TPoint Origin = ClientToScreen({0, 0});
    return {P.X - Origin.X, P.Y - Origin.Y};
}

void TControl::BringToFront()
{
    if (FParent) {
        auto& L = FParent->FControls;
        L.erase(std::find(L.begin(), L.end(), this));
        // The end of FControls is the front: PaintControls draws it last and ControlAtPos finds it
        // first. The window order set below has to agree with this list.
        L.push_back(this);
    }
    if (auto* W = dynamic_cast<TWinControl*>(this); W && W->FHandle)
        SetWindowPos(W->FHandle, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    Invalidate();
}

void TControl::SendToBack()
{
    if (FParent) {
        auto& L = FParent->FControls;
        L.erase(std::find(L.begin(), L.end(), this));
        L.insert(L.begin(), this);
    }
    if (auto* W = dynamic_cast<TWinControl*>(this); W && W->FHandle)
        SetWindowPos(W->FHandle, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    Invalidate();
}

int TControl::CurrentPPI() const
{
    if (TWinControl* F = host::ParentFormOf(this)) return host::FormPixelsPerInch(*F);
    return FFont.PixelsPerInch();
}

// Scales all lengths by ToPPI / FromPPI with rounding: from 96 to 144, 10 becomes 15. FromPPI must
// not be 0, for which MulDiv returns -1.
void TControl::AutoAdjustLayout(int FromPPI, int ToPPI)
{
    auto S = [&](int V) { return MulDiv(V, ToPPI, FromPPI); };
    auto SR = [&](const TRect& R) { return Bounds(S(R.Left), S(R.Top), S(R.Width()), S(R.Height())); };
    BorderSpacing.Left = S(BorderSpacing.Left);
    BorderSpacing.Top = S(BorderSpacing.Top);
    BorderSpacing.Right = S(BorderSpacing.Right);
    BorderSpacing.Bottom = S(BorderSpacing.Bottom);
    BorderSpacing.Around = S(BorderSpacing.Around);
    Constraints = {S(Constraints.MinWidth), S(Constraints.MinHeight), S(Constraints.MaxWidth),
                   S(Constraints.MaxHeight)};
    FBaseBounds = SR(FBaseBounds);
    // The base bounds and the parent size they refer to are scaled alike, which keeps anchor
    // distances in proportion. The -1 that stands for an unknown size must not be scaled.
    if (FBaseParentClient.cx >= 0) FBaseParentClient = {S(FBaseParentClient.cx), S(FBaseParentClient.cy)};
    {
        auto Saved = std::move(FFont.OnChange);
        FFont.SetPixelsPerInch(ToPPI);
        FFont.OnChange = std::move(Saved);
    }
    const TRect R = SR(BoundsRect());
    // Not SetBounds, which would replace the base bounds just scaled with constrained-layout
    // values and pair them with the parent's current client size.
    DoSetBounds(R.Left, R.Top, R.Width(), R.Height());
    FontChanged();
}

// With a window the message takes the normal route through the window procedure; otherwise it goes
// straight to WndProc, and the result stays 0 unless an override sets it.
intptr_t TControl::Perform(uint32_t Msg, uintptr_t WParam, intptr_t LParam)
{
    if (auto* W = dynamic_cast<TWinControl*>(this); W && W->FHandle)
        return SendMessageW(W->FHandle, Msg, WParam, LParam);
    TMessage M{Msg, WParam, LParam, 0};
    WndProc(M);
    return M.Result;
}

void TControl::WndProc(TMessage& Message) {}

void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}

void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}

void TControl::MouseMove(TShiftState Shift, int X, int Y)
{
    if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
}

bool TControl::DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos)
{
    bool Handled = false;
    if (OnMouseWheel) OnMouseWheel(this, Shift, WheelDelta, MousePos, Handled);
    return Handled;
}

void TControl::MouseEnter()
{
    FMouseInside = true;
    if (OnMouseEnter) OnMouseEnter(this);
}

void TControl::MouseLeave()
{
    FMouseInside = false;
    if (OnMouseLeave) OnMouseLeave(this);
}

void TControl::DblClick()
{
    if (OnDblClick) OnDblClick(this);
}

void TControl::TextChanged()
{
    if (FAutoSize) AdjustSize();
    Invalidate();
}

void TControl::VisibleChanged()
{
    if (FParent) FParent->Invalidate();
}

void TControl::EnabledChanged()
{
    Invalidate();
}

void TControl::FontChanged()
{
    if (FAutoSize) AdjustSize();
    Invalidate();
}

void TControl::ColorChanged()
{
    Invalidate();
}

void TControl::ParentColorChanged()
{
    if (FParentColor) ColorChanged();
}

void TControl::BoundsChanged() {}

void TControl::TranslateProperties()
{
    TranslateString("Caption", FCaption);
    TranslateString("Hint", Hint);
}

void TControl::Loaded()
{
    TComponent::Loaded();
    if (FAutoSize) AdjustSize();
}

// ---- TWinControl

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

TWinControl::~TWinControl()
{
    BeginDestroy();
    // The window goes while the children still exist, because Windows destroys their windows along
    // with it and the messages of that must find live controls. Virtual calls made here no longer
    // reach derived classes, whose part is already destroyed.
    if (FHandle) DestroyHandle();
    while (!FControls.empty()) delete FControls.back(); // each removes itself
    if (FBrush) DeleteObject(FBrush);
}

TWinControl* TWinControl::FromHandle(TWindowHandle Window)
{
    return Window ? static_cast<TWinControl*>(GetPropW(Window, ControlProp)) : nullptr;
}

// Links the child into the tree. FParent is set first because creating the child's window asks for
// the parent's handle. The window is made at once only if this control has one; otherwise
// CreateWnd makes it later through FTabList.
void TWinControl::InsertControl(TControl* C)
{
    C->FParent = this;
    FControls.push_back(C);
    if (auto* W = dynamic_cast<TWinControl*>(C)) {
        FTabList.push_back(W);
        if (FHandle && !W->FHandle) W->CreateWnd();
    } else {
        C->Invalidate();
    }
    // Covers a control whose bounds were set before it had a parent: its anchors measure from the
    // client size found at insertion.
    if (C->FBaseParentClient.cx < 0) C->FBaseParentClient = {ClientWidth(), ClientHeight()};
    ChildChanged();
}

void TWinControl::RemoveControl(TControl* C)
{
    // The mouse may be over or held by the child that leaves; these pointers would otherwise
    // outlive it and HandleMouse would call through them.
    if (C == FCaptureControl) FCaptureControl = nullptr;
    if (C == FMouseControl) FMouseControl = nullptr;
    if (auto* W = dynamic_cast<TWinControl*>(C)) {
        FTabList.erase(std::remove(FTabList.begin(), FTabList.end(), W), FTabList.end());
        // The window is a child of this control's window and cannot go along to another parent,
        // where InsertControl has a new one made.
        if (W->FHandle && !W->Destroying()) W->DestroyHandle();
        if (TWinControl* F = host::ParentFormOf(this)) {
            // The active control can be the leaving one or lie anywhere inside it, so the walk
            // starts there and climbs until it meets W.
            for (TControl* X = host::FormActiveControl(*F); X; X = X->Parent())
                if (X == W) {
                    host::NoteActiveControl(*F, nullptr);
                    break;
                }
        }
    } else {
        C->Invalidate();
    }
    FControls.erase(std::remove(FControls.begin(), FControls.end(), C), FControls.end());
    C->FParent = nullptr;
    if (!Destroying()) ChildChanged();
}

void TWinControl::ChildChanged()
{
    if (FAligning == 0 && !Destroying()) ReAlign();
}

// Searches from the end of the list, so the frontmost child wins. With WinControls false only
// children drawn on this control are found, which suits mouse messages, as Windows delivers those
// for child windows itself.
TControl* TWinControl::ControlAtPos(TPoint P, bool AllowDisabled, bool WinControls) const
{
    for (auto It = FControls.rbegin(); It != FControls.rend(); ++It) {
        TControl* C = *It;
        if (!C->FVisible || (!AllowDisabled && !C->FEnabled)) continue;
        if (!WinControls && dynamic_cast<TWinControl*>(C)) continue;
        if (C->BoundsRect().Contains(P)) return C;
    }
    return nullptr;
}

TWindowHandle TWinControl::Handle()
{
    if (!FHandle) {
        if (Destroying()) throw EInvalidOperation("Control is being destroyed");
        if (FParent) FParent->Handle(); // creating the parent creates this one too
        // A parent that already had its window creates nothing when asked, so this one can still
        // be missing and is created here.
        if (!FHandle) CreateWnd();
    }
    return FHandle;
}

void TWinControl::CreateParams(TCreateParams& P)
{
    // PaintWindow fills the whole client area; the clipping styles keep that off the windows of
    // children and of siblings lying in front.
    P.Style = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    if (FVisible) P.Style |= WS_VISIBLE;
    if (!Enabled()) P.Style |= WS_DISABLED;
    P.ExStyle = WS_EX_CONTROLPARENT;
    P.X = FLeft;
    P.Y = FTop;
    P.Width = FWidth;
    P.Height = FHeight;
    P.Caption = Wide(Caption());
    if (Parent()) P.WndParent = Parent()->Handle();
}

namespace {

TWindowHooks& WindowHooks()
{
    // Being local, the object is constructed at its first use, so hooks can be set from the
    // initialisers of other units.
    static TWindowHooks Hooks;
    return Hooks;
}

// The control whose window is being made on this thread, null at other times.
thread_local TWinControl* Creating = nullptr;

} // namespace

// Returns the hooks that were in place, which lets a caller put them back afterwards.
TWindowHooks SetWindowHooks(TWindowHooks Hooks)
{
    std::swap(WindowHooks(), Hooks);
    return Hooks;
}

TWinControl* ControlBeingCreated()
{
    return Creating;
}

// Create reads the same Params object, so what a hook changes before calling it takes effect. A
// hook that never calls it leaves the control without a window, and CreateWnd then throws.
void CreateWindowThroughHooks(TWinControl& Control, TCreateParams& Params, const std::function<void()>& Create)
{
    // Creation can nest, when making one window leads to another. The destructor restores the
    // outer control, also when an exception passes through.
    struct TScope {
        TWinControl* Outer;
        explicit TScope(TWinControl* C) : Outer(Creating) { Creating = C; }
        ~TScope() { Creating = Outer; }
    } Scope(&Control);
    if (WindowHooks().CreateHandle)
        WindowHooks().CreateHandle(Control, Params, Create);
    else
        Create();
}

// Creates the window, initialises it, then does the same for child controls that have none. For
// the control class used here, FHandle is set during WM_NCCREATE in ControlWindowProc; for a
// system class it is set after CreateWindowExW has returned.
void TWinControl::CreateWnd()
{
    if (!Parent() && !host::IsForm(this)) throw EInvalidOperation("Control \"" + Name() + "\" has no parent window");
    TCreateParams P;
    CreateParams(P);
    auto Create = [&] {
        static UINT NextId = 100;
        const bool Own = P.ClassName.empty();
        if (Own) RegisterControlClass();
        // For a child window this argument is its identifier, and each gets a new number from 100
        // up. For a top-level window it would mean a menu, so it stays null.
        HMENU Id = (P.Style & WS_CHILD) ? reinterpret_cast<HMENU>(static_cast<UINT_PTR>(NextId++)) : nullptr;
        HWND H = CreateWindowExW(P.ExStyle, Own ? ControlClass : P.ClassName.c_str(), P.Caption.c_str(), P.Style, P.X,
                                 P.Y, P.Width, P.Height, P.WndParent, Id, ModuleInstance(), this);
        Win32Check(H != nullptr, "CreateWindowExW");
        if (!Own) {
            FHandle = H;
            SetPropW(H, ControlProp, this);
            // Puts GlobalWndProc in front of the system class's own procedure and keeps the old
            // one, which DefaultHandler calls. Messages sent during creation have therefore not
            // passed through WndProc.
            FDefWndProc =
                reinterpret_cast<void*>(SetWindowLongPtrW(H, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&GlobalWndProc)));
        }
    };
    CreateWindowThroughHooks(*this, P, Create);
    if (!FHandle) throw EInvalidOperation("Control \"" + Name() + "\" got no window");
    InitializeWnd();
    for (TWinControl* C : FTabList)
        if (!C->FHandle) C->CreateWnd();
}

void TWinControl::InitializeWnd()
{
    SendMessageW(FHandle, WM_SETFONT, reinterpret_cast<WPARAM>(Font().Handle()), FALSE);
}

void TWinControl::DestroyWnd()
{
    if (FHandle) DestroyWindow(FHandle);
}

void TWinControl::DestroyHandle()
{
    if (!FHandle) return;
    // WM_NCDESTROY normally clears FHandle while DestroyWnd runs, so the value is kept to tell
    // whether that happened.
    HWND H = FHandle;
    DestroyWnd();
    // Standard controls lose their subclass with the window.
    if (FHandle == H) {
        RemovePropW(H, ControlProp);
        FHandle = nullptr;
    }
    FDefWndProc = nullptr;
    // The child windows died with this one. A handle that still names a dead window would keep
    // CreateWnd from making a new one, as it only serves children whose FHandle is null.
    for (TWinControl* C : FTabList) {
        if (C->FHandle && !IsWindow(C->FHandle)) {
            C->FHandle = nullptr;
            C->FDefWndProc = nullptr;
        }
    }
}

void TWinControl::DefaultHandler(TMessage& M)
{
    if (FDefWndProc)
        M.Result = CallWindowProcW(reinterpret_cast<WNDPROC>(FDefWndProc), FHandle, M.Msg, M.WParam, M.LParam);
    else
        M.Result = DefWindowProcW(FHandle, M.Msg, M.WParam, M.LParam);
}

TPoint TWinControl::WindowOrigin() const
{
    return {FLeft, FTop};
}

void TWinControl::UpdateWindowBounds()
{
    if (FHandle) SetWindowPos(FHandle, nullptr, FLeft, FTop, FWidth, FHeight, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TWinControl::DoSetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    // Compared before the inherited call, which overwrites the fields. The window is moved next,
    // and only then are the children laid out, against the new client size.
    const bool Resized = AWidth != FWidth || AHeight != FHeight;
    const bool Changed = Resized || ALeft != FLeft || ATop != FTop;
    TControl::DoSetBounds(ALeft, ATop, AWidth, AHeight);
    if (!Changed) return;
    UpdateWindowBounds();
    if (Resized) AlignControls();
}

TRect TWinControl::ClientRect() const
{
    return {0, 0, FWidth, FHeight};
}

TRect TWinControl::AdjustedClientRect() const
{
    TRect R = ClientRect();
    // The right and bottom edges never pass the left and top ones: at a width of 10 and a border
    // of 8 the result runs from 8 to max(8, 2) = 8 and is empty, not negative.
    return {R.Left + FBorderWidth, R.Top + FBorderWidth, std::max(R.Left + FBorderWidth, R.Right - FBorderWidth),
            std::max(R.Top + FBorderWidth, R.Bottom - FBorderWidth)};
}

void TWinControl::SetBorderWidth(int Value)
{
    if (Value == FBorderWidth) return;
    FBorderWidth = std::max(0, Value);
    ReAlign();
}

// Lock calls may nest, and only the last release lays out, once, if a request came in meanwhile. A
// release without a matching lock does nothing.
void TWinControl::EnableAlign()
{
    if (FAlignLock > 0 && --FAlignLock == 0 && FRealignPending) {
        FRealignPending = false;
        ReAlign();
    }
}

// Lays out the children and then lets an auto-sized control fit itself around them. Through
// AdjustSize this carries on to the parent, so a change deep in the tree can resize several
// levels.
void TWinControl::ReAlign()
{
    if (Destroying()) return;
    if (FAlignLock > 0) {
        FRealignPending = true;
        return;
    }
    AlignControls();
    if (AutoSize()) AdjustSize();
}

namespace {

// When the parent arranges its children in a grid, those without an alignment are its cells;
// aligned ones keep to their edges.
bool InGrid(const TWinControl& Parent, const TControl& C)
{
    return Parent.ChildSizing.Layout != cclNone && C.Align() == alNone;
}

} // namespace

// Computes all places first and applies them at the end: aligned children take their edges, a grid
// fills what is left, and ties between siblings come last because they need the others' final
// positions.
void TWinControl::AlignControls()
{
    if (FAlignLock > 0) {
        FRealignPending = true;
        return;
    }
    // Applying bounds runs resize handlers that may change siblings and ask for another layout.
    // FAligning stops that recursion, and the catch block below lowers it again, since a count
    // left raised would block each later layout.
    if (FAligning > 0 || Destroying()) return;
    ++FAligning;
    try {
        const TSize Client{ClientWidth(), ClientHeight()};
        std::vector<TLayoutChild> Items(FControls.size());
        for (size_t i = 0; i < FControls.size(); ++i) {
            TControl* C = FControls[i];
            TLayoutChild& It = Items[i];
            It.Visible = C->FVisible;
            It.Align = C->Align();
            It.Anchors = C->Anchors();
            It.Spacing = C->BorderSpacing;
            It.Constraints = C->Constraints;
            // A hidden child keeps its slot, so that Items and FControls stay matched by index,
            // but is neither measured nor moved.
            if (!It.Visible) {
                It.Bounds = C->BoundsRect();
                continue;
            }
            int PW = 0, PH = 0;
            if (C->AutoSize() || InGrid(*this, *C))
                C->GetPreferredSize(PW, PH);
            else
                PW = C->FWidth, PH = C->FHeight;
            It.Preferred = {PW, PH};
            if (It.Align != alNone) {
                TRect B = C->BoundsRect();
                if (C->AutoSize()) B = Bounds(B.Left, B.Top, PW, PH);
                It.Bounds = B;
                continue;
            }
            if (C->FBaseParentClient.cx < 0) {
                C->FBaseBounds = C->BoundsRect();
                C->FBaseParentClient = Client;
            }
            TRect B = AnchorBounds(C->FBaseBounds, C->Anchors(), C->FBaseParentClient, Client);
            if (C->AutoSize()) {
                // An auto-sized side follows the content unless anchors stretch it.
                const TAnchors A = C->Anchors();
                // Anchored on one side only, the size follows the content and the anchored edge
                // stays put. With only akRight, a right edge at 200 and a preferred width of 60,
                // the left edge becomes 140.
                const int W = (A & akLeft) && (A & akRight) ? B.Width() : PW;
                const int H = (A & akTop) && (A & akBottom) ? B.Height() : PH;
                const int L = (A & akRight) && !(A & akLeft) ? B.Right - W : B.Left;
                const int T = (A & akBottom) && !(A & akTop) ? B.Bottom - H : B.Top;
                B = Bounds(L, T, W, H);
            }
            It.Bounds = Bounds(B.Left, B.Top, C->Constraints.ConstrainWidth(B.Width()),
                               C->Constraints.ConstrainHeight(B.Height()));
        }
        const TRect Rest = AlignChildren(AdjustedClientRect(), Items);
        if (ChildSizing.Layout != cclNone) LayoutChildSizing(ChildSizing, Rest, Items);
        ApplyAnchorSides(Items, FControls);
        for (size_t i = 0; i < FControls.size(); ++i)
            if (Items[i].Visible) FControls[i]->SetLayoutBounds(Items[i].Bounds);
    } catch (...) {
        --FAligning;
        throw;
    }
    --FAligning;
}

// Moves children tied to another control, changing their position but not their size. Items and
// Controls must match index by index. Aligned children and those of a grid are left alone, as
// their place is already decided.
void TWinControl::ApplyAnchorSides(std::vector<TLayoutChild>& Items, const std::vector<TControl*>& Controls) const
{
    const TRect Client = AdjustedClientRect();
    auto IndexOf = [&](const TControl* C) {
        auto It = std::find(Controls.begin(), Controls.end(), C);
        return It == Controls.end() ? -1 : static_cast<int>(It - Controls.begin());
    };
    // A chain of ties settles in as many passes as it is long; a cycle stops after that.
    for (size_t Pass = 0; Pass < Items.size(); ++Pass) {
        bool Moved = false;
        for (size_t i = 0; i < Items.size(); ++i) {
            TControl* C = Controls[i];
            TLayoutChild& It = Items[i];
            if (!It.Visible || It.Align != alNone || (ChildSizing.Layout != cclNone)) continue;
            for (int Axis = 0; Axis < 2; ++Axis) {
                const TAnchorSide& A = Axis == 0 ? C->FAnchorSideLeft : C->FAnchorSideTop;
                if (!A.Control) continue;
                int RefStart, RefEnd;
                if (A.Control == this) {
                    RefStart = Axis == 0 ? Client.Left : Client.Top;
                    RefEnd = Axis == 0 ? Client.Right : Client.Bottom;
                } else {
                    const int j = IndexOf(A.Control);
                    // A reference that is hidden or not in the list gives no position, so the
                    // child stays where the earlier steps put it.
                    if (j < 0 || !Items[static_cast<size_t>(j)].Visible) continue;
                    const TRect& R = Items[static_cast<size_t>(j)].Bounds;
                    RefStart = Axis == 0 ? R.Left : R.Top;
                    RefEnd = Axis == 0 ? R.Right : R.Bottom;
                }
                // With a reference from 20 to 80, a size of 40 and a leading space of 6, the
                // bottom side starts the child at 86 and the centre at (20 + 80 - 40) / 2 = 30.
                const int Size = Axis == 0 ? It.Bounds.Width() : It.Bounds.Height();
                const int Before = Axis == 0 ? It.Spacing.SpaceLeft() : It.Spacing.SpaceTop();
                // Tied to the parent, the top side keeps the spacing inside its client area; tied
                // to a sibling's top, the two line up.
                const int Start = A.Side == asrTop      ? RefStart + (A.Control == this ? Before : 0)
                                  : A.Side == asrBottom ? RefEnd + Before
                                                        : (RefStart + RefEnd - Size) / 2;
                if ((Axis == 0 ? It.Bounds.Left : It.Bounds.Top) != Start) {
                    It.Bounds = Axis == 0 ? Bounds(Start, It.Bounds.Top, Size, It.Bounds.Height())
                                          : Bounds(It.Bounds.Left, Start, It.Bounds.Width(), Size);
                    Moved = true;
                }
            }
        }
        if (!Moved) break;
    }
}

// Works out the size the visible children need. It starts from designed sizes where there are any:
// a child's current size may only be the result of stretching it to this control, and counting
// that would keep an auto-sized container from shrinking.
TSize TWinControl::ChildrenContentSize()
{
    const TRect CR = ClientRect(), Adj = AdjustedClientRect();
    // Holds four widths rather than a rectangle: a border of 4 gives 4 on each side.
    const TRect Insets{Adj.Left - CR.Left, Adj.Top - CR.Top, CR.Right - Adj.Right, CR.Bottom - Adj.Bottom};
    std::vector<TLayoutChild> Items;
    std::vector<TControl*> Shown;
    for (TControl* C : FControls) {
        TLayoutChild It;
        It.Visible = C->FVisible;
        if (!It.Visible) continue;
        Shown.push_back(C);
        It.Align = C->Align();
        It.Anchors = C->Anchors();
        It.Spacing = C->BorderSpacing;
        It.Constraints = C->Constraints;
        int PW = 0, PH = 0;
        if (C->AutoSize() || InGrid(*this, *C)) {
            C->GetPreferredSize(PW, PH);
            const TAnchors A = C->Anchors();
            // A side stretched by anchors needs at least its designed length.
            if (!InGrid(*this, *C) && It.Align == alNone) {
                if ((A & akLeft) && (A & akRight)) PW = std::max(PW, C->FBaseBounds.Width());
                if ((A & akTop) && (A & akBottom)) PH = std::max(PH, C->FBaseBounds.Height());
            }
        } else if (It.Align == alNone) {
            // A designed size of 0 means none was given, so the current one stands in.
            PW = C->FBaseBounds.Width() ? C->FBaseBounds.Width() : C->FWidth;
            PH = C->FBaseBounds.Height() ? C->FBaseBounds.Height() : C->FHeight;
        } else {
            // The side an alignment stretches says nothing about the need: the designed length does.
            const int BaseW = C->FBaseBounds.Width() ? C->FBaseBounds.Width() : C->FWidth;
            const int BaseH = C->FBaseBounds.Height() ? C->FBaseBounds.Height() : C->FHeight;
            const bool Horizontal = It.Align == alTop || It.Align == alBottom || It.Align == alClient;
            const bool Vertical = It.Align == alLeft || It.Align == alRight || It.Align == alClient;
            PW = Horizontal ? BaseW : C->FWidth;
            PH = Vertical ? BaseH : C->FHeight;
        }
        It.Preferred = {C->Constraints.ConstrainWidth(PW), C->Constraints.ConstrainHeight(PH)};
        It.Bounds = It.Align == alNone && C->FBaseParentClient.cx >= 0 ? C->FBaseBounds : C->BoundsRect();
        It.Bounds = Bounds(It.Bounds.Left, It.Bounds.Top, It.Preferred.cx, It.Preferred.cy);
        Items.push_back(It);
    }
    ApplyAnchorSides(Items, Shown);
    // The grid is measured by itself and then enters the sum as a single client-aligned item, next
    // to the children aligned to the edges.
    if (ChildSizing.Layout != cclNone) {
        std::vector<TLayoutChild> Grid, Aligned;
        for (const TLayoutChild& It : Items) (It.Align == alNone ? Grid : Aligned).push_back(It);
        const TSize G = ChildSizingContentSize(ChildSizing, Grid);
        TLayoutChild GridItem;
        GridItem.Align = alClient;
        GridItem.Preferred = G;
        Aligned.push_back(GridItem);
        return AutoSizeContentSize(Aligned, Insets);
    }
    return AutoSizeContentSize(Items, Insets);
}

void TWinControl::CalculatePreferredSize(int& PreferredWidth, int& PreferredHeight)
{
    if (FControls.empty()) {
        // Zero stands for no preference, so GetPreferredSize keeps the current size of an empty
        // container instead of collapsing it.
        PreferredWidth = PreferredHeight = 0;
        return;
    }
    const TSize S = ChildrenContentSize();
    PreferredWidth = S.cx;
    PreferredHeight = S.cy;
}

int TWinControl::TabOrder() const
{
    if (!Parent()) return -1;
    const auto& L = Parent()->FTabList;
    return static_cast<int>(std::find(L.begin(), L.end(), this) - L.begin());
}

void TWinControl::SetTabOrder(int Value)
{
    if (!Parent()) return;
    auto& L = Parent()->FTabList;
    L.erase(std::remove(L.begin(), L.end(), this), L.end());
    // The limit is taken after the control has left the list. Among four controls, a Value of 9 is
    // cut to 3, the last place.
    const size_t At = static_cast<size_t>(std::clamp(Value, 0, static_cast<int>(L.size())));
    L.insert(L.begin() + static_cast<std::ptrdiff_t>(At), this);
}

bool TWinControl::Focused() const
{
    return FHandle && GetFocus() == FHandle;
}

bool TWinControl::CanFocus() const
{
    return IsVisible() && IsEnabled();
}

// Records the control as active before anything else, so on a hidden form the call only leaves
// that note. The test for a disabled or hidden control comes after that and throws only when the
// form is visible. Asking for Handle() creates a missing window.
void TWinControl::SetFocus()
{
    TWinControl* F = host::ParentFormOf(this);
    if (F && F != this) host::NoteActiveControl(*F, this);
    if (F && !F->Visible()) return; // focused when the form shows
    if (!CanFocus()) throw EInvalidOperation("Cannot focus a disabled or invisible window");
    ::SetFocus(Handle());
}

// Lists a control before its own children, in tab order. A hidden or disabled control leaves out
// its whole branch.
void TWinControl::CollectTabOrder(std::vector<TWinControl*>& List) const
{
    for (TWinControl* C : FTabList) {
        if (!C->FVisible || !C->Enabled()) continue;
        List.push_back(C);
        C->CollectTabOrder(List);
    }
}

TWinControl* TWinControl::FindNextControl(TWinControl* Current, bool GoForward, bool CheckTabStop) const
{
    std::vector<TWinControl*> All;
    CollectTabOrder(All);
    std::vector<TWinControl*> List;
    // Current stays in the list even if it could not take the focus itself, since its place is
    // where the search starts.
    for (TWinControl* C : All)
        if (C == Current || ((!CheckTabStop || C->TabStop) && C->CanFocus())) List.push_back(C);
    if (List.empty()) return nullptr;
    auto It = std::find(List.begin(), List.end(), Current);
    if (It == List.end()) return GoForward ? List.front() : List.back();
    const size_t N = List.size(), I = static_cast<size_t>(It - List.begin());
    // Wraps around at both ends: of three controls, going back from index 0 gives (0 + 3 - 1) % 3
    // = 2. If only Current is left the result is null, so SelectNext does nothing.
    TWinControl* Next = List[GoForward ? (I + 1) % N : (I + N - 1) % N];
    return Next == Current ? nullptr : Next;
}

void TWinControl::SelectNext(TWinControl* Current, bool GoForward, bool CheckTabStop)
{
    if (TWinControl* Next = FindNextControl(Current, GoForward, CheckTabStop)) Next->SetFocus();
}

void TWinControl::AutoAdjustLayout(int FromPPI, int ToPPI)
{
    // Layout is held back while the values change, because a layout halfway would combine scaled
    // and unscaled lengths. The pending flag set at the end makes the release lay out once, even
    // if nothing asked for it.
    DisableAlign();
    try {
        auto S = [&](int V) { return MulDiv(V, ToPPI, FromPPI); };
        ChildSizing.LeftRightSpacing = S(ChildSizing.LeftRightSpacing);
        ChildSizing.TopBottomSpacing = S(ChildSizing.TopBottomSpacing);
        ChildSizing.HorizontalSpacing = S(ChildSizing.HorizontalSpacing);
        ChildSizing.VerticalSpacing = S(ChildSizing.VerticalSpacing);
        FBorderWidth = S(FBorderWidth);
        TControl::AutoAdjustLayout(FromPPI, ToPPI);
        for (TControl* C : FControls) C->AutoAdjustLayout(FromPPI, ToPPI);
    } catch (...) {
        EnableAlign();
        throw;
    }
    FRealignPending = true;
    EnableAlign();
}

void TWinControl::Invalidate()
{
    // Windows of the control class here paint their whole background in PaintWindow and need no
    // erasing; system controls may rely on it.
    if (FHandle) InvalidateRect(FHandle, nullptr, IsOwnClass() ? FALSE : TRUE);
}

void TWinControl::VisibleChanged()
{
    // SW_SHOWNA shows the window without activating it, so making a control visible does not take
    // the activation from another window.
    if (FHandle) ShowWindow(FHandle, FVisible ? SW_SHOWNA : SW_HIDE);
    TControl::VisibleChanged();
}

void TWinControl::EnabledChanged()
{
    if (FHandle) EnableWindow(FHandle, Enabled());
    TControl::EnabledChanged();
}

void TWinControl::FontChanged()
{
    if (FHandle) SendMessageW(FHandle, WM_SETFONT, reinterpret_cast<WPARAM>(Font().Handle()), TRUE);
    // Children that follow this font take it over, and each passes it on through its own
    // FontChanged, so one change runs down the branch until it meets controls with a font of their
    // own.
    for (TControl* C : FControls)
        if (C->FParentFont) C->ParentFontChanged();
    TControl::FontChanged();
}

void TWinControl::TextChanged()
{
    if (FHandle) SetWindowTextW(FHandle, Wide(Caption()).c_str());
    TControl::TextChanged();
}

void TWinControl::ColorChanged()
{
    TControl::ColorChanged();
    // Each child decides for itself: ParentColorChanged does nothing unless the child follows its
    // parent's colour.
    for (TControl* C : FControls) C->ParentColorChanged();
}

void TWinControl::DoEnter()
{
    if (OnEnter) OnEnter(this);
}

void TWinControl::DoExit()
{
    if (OnExit) OnExit(this);
}

void TWinControl::KeyDown(uint16_t& Key, TShiftState Shift)
{
    if (OnKeyDown) OnKeyDown(this, Key, Shift);
}

void TWinControl::KeyUp(uint16_t& Key, TShiftState Shift)
{
    if (OnKeyUp) OnKeyUp(this, Key, Shift);
}

void TWinControl::UTF8KeyPress(std::string& UTF8Key)
{
    if (OnUTF8KeyPress) OnUTF8KeyPress(this, UTF8Key);
}

// The brush is kept and replaced only when the colour changes. It belongs to the control, whose
// destructor deletes it; Windows still uses it after CNCtlColor has returned, so callers must not
// delete it.
void* TWinControl::BackgroundBrush()
{
    const TColor C = ColorToRGB(EffectiveColor());
    if (!FBrush || FBrushColor != C) {
        if (FBrush) DeleteObject(FBrush);
        FBrush = CreateSolidBrush(static_cast<COLORREF>(C));
        FBrushColor = C;
    }
    return FBrush;
}

bool TWinControl::CNCtlColor(TMessage& M)
{
    HDC DC = reinterpret_cast<HDC>(M.WParam);
    // Disabled text turns grey only where the font has the standard window text colour; a colour
    // chosen for the control stays as it is.
    SetTextColor(DC, static_cast<COLORREF>(
                         ColorToRGB(Font().Color() == clWindowText && !IsEnabled() ? clGrayText : Font().Color())));
    SetBkColor(DC, static_cast<COLORREF>(ColorToRGB(EffectiveColor())));
    M.Result = reinterpret_cast<intptr_t>(BackgroundBrush());
    return true;
}

void TWinControl::PaintWindow(TCanvas& Canvas)
{
    if (EffectiveColor() != clNone) {
        Canvas.Brush.Color = EffectiveColor();
        Canvas.Brush.Style = bsSolid;
        Canvas.FillRect(ClientRect());
    }
    PaintControls(Canvas);
}

void TWinControl::PaintControls(TCanvas& Canvas)
{
    // List order is drawing order, so later children cover earlier ones. Children with a window
    // are passed over because they paint themselves, and those entirely outside the clip rectangle
    // are not drawn.
    for (TControl* C : FControls) {
        auto* G = dynamic_cast<TGraphicControl*>(C);
        if (!G || !G->FVisible || G->FWidth <= 0 || G->FHeight <= 0) continue;
        const TRect Clip = Canvas.ClipRect();
        if (G->FLeft >= Clip.Right || G->FTop >= Clip.Bottom || G->FLeft + G->FWidth <= Clip.Left ||
            G->FTop + G->FHeight <= Clip.Top)
            continue;
        G->PaintOn(Canvas);
    }
}

void TWinControl::HandlePaint(TMessage& M)
{
    PAINTSTRUCT PS;
    HDC DC = BeginPaint(FHandle, &PS);
    if (!DC) return;
    // Each BeginPaint needs its EndPaint, and the destructor provides it even when PaintWindow
    // throws.
    struct TEndPaint {
        HWND Window;
        PAINTSTRUCT& PS;
        ~TEndPaint() { EndPaint(Window, &PS); }
    } Ending{FHandle, PS};
    RECT RC;
    GetClientRect(FHandle, &RC);
    HDC Target = DC;
    // The order of these three matters: they are destroyed in reverse, so the bitmap is
    // deselected, then deleted, and the memory DC goes last. If either cannot be created, painting
    // goes straight to the window.
    TUniqueMemoryDC Mem;
    TUniqueGdiObject<HBITMAP> Bmp;
    std::optional<TSelectObject> MemBmp;
    if (DoubleBuffered && RC.right > 0 && RC.bottom > 0) {
        Mem.Reset(CreateCompatibleDC(DC));
        Bmp.Reset(CreateCompatibleBitmap(DC, RC.right, RC.bottom));
        if (Mem && Bmp) {
            MemBmp.emplace(Mem.Get(), Bmp.Get());
            // Only the invalid rectangle is copied back, so drawing is limited to it as well;
            // PaintControls also uses this clip to skip children.
            IntersectClipRect(Mem.Get(), PS.rcPaint.left, PS.rcPaint.top, PS.rcPaint.right, PS.rcPaint.bottom);
            Target = Mem.Get();
        }
    }
    TCanvas C;
    C.SetHandle(Target);
    C.Font.Assign(Font());
    PaintWindow(C);
    C.SetHandle(nullptr);
    if (MemBmp)
        BitBlt(DC, PS.rcPaint.left, PS.rcPaint.top, PS.rcPaint.right - PS.rcPaint.left,
               PS.rcPaint.bottom - PS.rcPaint.top, Mem.Get(), PS.rcPaint.left, PS.rcPaint.top, SRCCOPY);
    M.Result = 0;
}

// Finds the control a mouse message is meant for, either this one or a child drawn on it, converts
// the position to its coordinates and calls its handlers. The child that took a press receives
// everything until the release, even with the pointer outside it.
void TWinControl::HandleMouse(TMessage& M)
{
    const TPoint P{GET_X_LPARAM(M.LParam), GET_Y_LPARAM(M.LParam)};
    TShiftState Shift = MouseShift(M.WParam);
    TControl* Target = this;
    if (IsOwnClass()) {
        if (FCaptureControl)
            Target = FCaptureControl;
        else if (TControl* G = ControlAtPos(P, false, false))
            Target = G;
    }
    const TPoint L = Target == this ? P : TPoint{P.X - Target->FLeft, P.Y - Target->FTop};
    TMouseButton Button = mbLeft;
    switch (M.Msg) {
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
        Button = mbRight;
        break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
        Button = mbMiddle;
        break;
    default:
        break;
    }
    const bool Press = M.Msg == WM_LBUTTONDOWN || M.Msg == WM_RBUTTONDOWN || M.Msg == WM_MBUTTONDOWN;
    const bool Double = M.Msg == WM_LBUTTONDBLCLK || M.Msg == WM_RBUTTONDBLCLK || M.Msg == WM_MBUTTONDBLCLK;
    if (Press || Double) {
        // The system reports the second press of a series; the third and fourth are counted
        // here by the same rules of time and distance.
        const uint32_t Time = static_cast<uint32_t>(GetMessageTime());
        const bool Near = std::abs(P.X - FLastPressPos.X) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
                          std::abs(P.Y - FLastPressPos.Y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
        // The unsigned difference stays right when the tick count wraps around: a last press at
        // 0xFFFFFFFB and a new one at 5 are 10 ms apart.
        const bool Quick = Time - FLastPressTime <= GetDoubleClickTime();
        // Quick presses in one spot count 1, 2 (reported by the system), 3, 4 and then start at 1
        // again. Another button, a longer pause or a larger distance also restarts the count.
        if (Double)
            FClickCount = 2;
        else if (FClickCount >= 2 && FClickCount < 4 && Near && Quick && Button == FLastPressButton)
            ++FClickCount;
        else
            FClickCount = 1;
        FLastPressTime = Time;
        FLastPressPos = P;
        FLastPressButton = Button;
        if (FClickCount == 3) Shift |= ssTriple;
        if (FClickCount == 4) Shift |= ssQuad;
    }
    switch (M.Msg) {
    case WM_MOUSEMOVE:
        if (!FMouseInside) {
            // WM_MOUSELEAVE comes once per request, so it is asked for each time the pointer
            // enters the window.
            TRACKMOUSEEVENT T{sizeof(T), TME_LEAVE, FHandle, 0};
            TrackMouseEvent(&T);
        }
        if (FMouseControl != Target) {
            if (FMouseControl && FMouseControl != this) FMouseControl->MouseLeave();
            // Entering the window directly over a child still has to mark this control as entered;
            // otherwise the request above would be repeated with each move and no MouseLeave would
            // follow.
            if (Target != this && !FMouseInside) MouseEnter();
            FMouseControl = Target;
            Target->MouseEnter();
        }
        Target->MouseMove(Shift, L.X, L.Y);
        host::HintMouseMessage(Target);
        break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        host::CancelHint();
        if (IsOwnClass()) {
            if (TabStop && CanFocus() && !Focused()) SetFocus();
            // With the capture, moves and the release keep coming to this window when the pointer
            // is dragged outside it.
            SetCapture(FHandle);
            FCaptureControl = Target;
        }
        Target->FMouseDownHere = Button == mbLeft;
        Target->MouseDown(Button, Shift, L.X, L.Y);
        break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
        if (IsOwnClass()) {
            FCaptureControl = nullptr;
            if (GetCapture() == FHandle) ReleaseCapture();
        }
        // Read and cleared before MouseUp runs. A click needs the left press and the release on
        // the same control with the pointer inside its bounds, so dragging off before letting go
        // cancels it.
        const bool WasDown = Target->FMouseDownHere;
        Target->FMouseDownHere = false;
        Target->MouseUp(Button, Shift, L.X, L.Y);
        // Standard controls report their clicks through notifications instead.
        if (Button == mbLeft && WasDown && (IsOwnClass() || Target != this) && L.X >= 0 && L.Y >= 0 &&
            L.X < Target->FWidth && L.Y < Target->FHeight)
            Target->Click();
        break;
    }
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
        // FMouseDownHere is not set here, so the release that ends a double click does not cause
        // another Click.
        Target->MouseDown(Button, Shift | ssDouble, L.X, L.Y);
        if (Button == mbLeft) Target->DblClick();
        break;
    default:
        break;
    }
}

// A case that returns has answered the message; one that breaks goes on to DefaultHandler at the
// end, which runs the system's own handling.
void TWinControl::WndProc(TMessage& M)
{
    switch (M.Msg) {
    case WM_PAINT:
        if (IsOwnClass()) return HandlePaint(M);
        break;
    case WM_PRINTCLIENT:
        if (IsOwnClass()) {
            TCanvas C;
            C.SetHandle(reinterpret_cast<HDC>(M.WParam));
            C.Font.Assign(Font());
            PaintWindow(C);
            C.SetHandle(nullptr);
            M.Result = 0;
            return;
        }
        break;
    case WM_ERASEBKGND:
        if (IsOwnClass()) {
            // Reports the background as erased. PaintWindow fills it anyway, and erasing first
            // would show as flicker.
            M.Result = 1;
            return;
        }
        break;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
        HandleMouse(M);
        if (Destroying()) return;
        break;
    case WM_MOUSELEAVE:
        if (FMouseControl && FMouseControl != this) FMouseControl->MouseLeave();
        FMouseControl = nullptr;
        if (FMouseInside) MouseLeave();
        host::HintMouseMessage(nullptr);
        break;
    case WM_MOUSEWHEEL: {
        // Unlike the other mouse messages, the wheel message carries screen coordinates. If no
        // handler takes it, the default handling can pass it on to the parent window.
        const TPoint P = ScreenToClient({GET_X_LPARAM(M.LParam), GET_Y_LPARAM(M.LParam)});
        if (DoMouseWheel(MouseShift(GET_KEYSTATE_WPARAM(M.WParam)), GET_WHEEL_DELTA_WPARAM(M.WParam), P)) {
            M.Result = 0;
            return;
        }
        break;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP: {
        // Handlers get the key by reference: setting it to 0 swallows the message, and any other
        // value is what the default handling then sees.
        uint16_t Key = static_cast<uint16_t>(M.WParam);
        if (M.Msg == WM_KEYDOWN || M.Msg == WM_SYSKEYDOWN)
            KeyDown(Key, KeyboardShiftState());
        else
            KeyUp(Key, KeyboardShiftState());
        if (Key == 0) {
            M.Result = 0;
            return;
        }
        M.WParam = Key;
        break;
    }
    case WM_CHAR: {
        const char16_t Unit = static_cast<char16_t>(M.WParam);
        // A character beyond U+FFFF arrives as two messages, for instance D83D and DE00 for
        // U+1F600. The first half is held back so that UTF8KeyPress sees the whole character.
        if (Unit >= 0xD800 && Unit < 0xDC00) {
            FHighSurrogate = Unit; // completed by the next WM_CHAR
            M.Result = 0;
            return;
        }
        std::wstring Units;
        if (FHighSurrogate && Unit >= 0xDC00 && Unit < 0xE000) Units.push_back(static_cast<wchar_t>(FHighSurrogate));
        FHighSurrogate = 0;
        Units.push_back(static_cast<wchar_t>(Unit));
        const std::string Before = Narrow(Units);
        std::string Key = Before;
        UTF8KeyPress(Key);
        if (Key.empty()) {
            M.Result = 0;
            return;
        }
        if (Key != Before) {
            // The handler replaced the text, so each unit of the replacement is passed on as a
            // character message of its own and the original is dropped.
            for (wchar_t U : Wide(Key)) {
                TMessage Sub{WM_CHAR, static_cast<uintptr_t>(U), M.LParam, 0};
                DefaultHandler(Sub);
            }
            M.Result = 0;
            return;
        }
        // The pair was left unchanged but its first half never reached the default handling, so it
        // is sent now; the second half follows through the call at the end.
        if (Units.size() == 2) {
            TMessage High{WM_CHAR, static_cast<uintptr_t>(Units[0]), M.LParam, 0};
            DefaultHandler(High);
        }
        break;
    }
    case WM_SETFOCUS:
        // Noted before DoEnter, so that an OnEnter handler already finds this control recorded as
        // active.
        if (TWinControl* F = host::ParentFormOf(this); F && F != this) host::NoteActiveControl(*F, this);
        DefaultHandler(M);
        DoEnter();
        return;
    case WM_KILLFOCUS:
        DefaultHandler(M);
        DoExit();
        return;
    case WM_COMMAND:
        if (M.LParam != 0) {
            // Windows reports a control's events to its parent. Here they are handed back to the
            // control itself, whose window is in LParam; the same happens below for notifications,
            // scrolling, colours and owner drawing.
            if (TWinControl* C = FromHandle(reinterpret_cast<HWND>(M.LParam)); C && C != this) {
                C->CNCommand(HIWORD(M.WParam));
                M.Result = 0;
                return;
            }
        } else if (HIWORD(M.WParam) <= 1 && DispatchMenuCommand(LOWORD(M.WParam))) {
            M.Result = 0;
            return;
        }
        break;
    case WM_NOTIFY: {
        auto* N = reinterpret_cast<NMHDR*>(M.LParam);
        if (TWinControl* C = N ? FromHandle(N->hwndFrom) : nullptr; C && C != this) {
            // The hook sees the notification first, and CNNotify runs only if the hook does not
            // claim it.
            if (!WindowHooks().ReflectedNotify || !WindowHooks().ReflectedNotify(*C, M)) C->CNNotify(M);
            return;
        }
        break;
    }
    case WM_HSCROLL:
    case WM_VSCROLL:
        // A scroll message from the window's own scroll bars has no control in LParam; FromHandle
        // then gives null and the default handling goes on.
        if (TWinControl* C = FromHandle(reinterpret_cast<HWND>(M.LParam)); C && C != this) {
            C->CNScroll(M);
            return;
        }
        break;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORLISTBOX:
        if (TWinControl* C = FromHandle(reinterpret_cast<HWND>(M.LParam)); C && C != this && C->CNCtlColor(M)) return;
        break;
    case WM_DRAWITEM: {
        auto* D = reinterpret_cast<DRAWITEMSTRUCT*>(M.LParam);
        if (D && D->CtlType != ODT_MENU) {
            if (TWinControl* C = FromHandle(D->hwndItem); C && C != this && C->CNDrawItem(M)) return;
        } else if (DrawMenuItemImage(D)) {
            M.Result = TRUE;
            return;
        }
        break;
    }
    case WM_MEASUREITEM:
        if (MeasureMenuItemImage(reinterpret_cast<void*>(M.LParam))) {
            M.Result = TRUE;
            return;
        }
        break;
    case WM_CONTEXTMENU:
        if (PopupMenu()) {
            TPoint P{GET_X_LPARAM(M.LParam), GET_Y_LPARAM(M.LParam)};
            // An LParam of -1 means the menu was asked for from the keyboard, without a mouse
            // position, so it opens at the control's top left corner.
            if (M.LParam == -1) P = ClientToScreen({0, 0});
            PopupMenu()->SetPopupComponent(this);
            PopupMenu()->Popup(P.X, P.Y);
            M.Result = 0;
            return;
        }
        break;
    case WM_SETCURSOR:
        // Child windows forward this message to their parents, so the test makes sure that the
        // pointer is over this very window. The screen's cursor wins, then that of a child drawn
        // here, even a disabled one, then the control's own.
        if (LOWORD(M.LParam) == HTCLIENT && reinterpret_cast<HWND>(M.WParam) == FHandle) {
            TCursor C = host::ScreenCursor();
            if (C == crDefault) {
                POINT Pt;
                GetCursorPos(&Pt);
                ::ScreenToClient(FHandle, &Pt);
                TControl* Under = IsOwnClass() ? ControlAtPos({Pt.x, Pt.y}, true, false) : nullptr;
                C = Under && Under->FCursor != crDefault ? Under->FCursor : FCursor;
            }
            if (C != crDefault) {
                ::SetCursor(static_cast<HCURSOR>(host::ScreenCursorHandle(C)));
                M.Result = 1;
                return;
            }
        }
        break;
    default:
        break;
    }
    DefaultHandler(M);
}

// Ties a window to its control from WM_NCCREATE, where the pointer given to CreateWindowExW
// arrives, until WM_NCDESTROY. Messages outside that span get the system's default handling.
intptr_t ControlWindowProc(TWindowHandle Window, uint32_t Msg, uintptr_t WParam, intptr_t LParam)
{
    TWinControl* C = TWinControl::FromHandle(Window);
    if (!C && Msg == WM_NCCREATE) {
        C = static_cast<TWinControl*>(reinterpret_cast<CREATESTRUCTW*>(LParam)->lpCreateParams);
        if (C) {
            SetPropW(Window, ControlProp, C);
            C->FHandle = Window;
        }
    }
    if (!C) return DefWindowProcW(Window, Msg, WParam, LParam);
    TMessage M{Msg, WParam, LParam, 0};
    try {
        C->WndProc(M);
    } catch (...) {
        // An exception must not travel out through the system code that called this procedure, so
        // it ends here.
        host::HandleException(C);
    }
    // The last message a window receives. The tie is cut, and a system control gets its own
    // procedure back. The comparison leaves FHandle alone if it already names another window.
    if (Msg == WM_NCDESTROY) {
        RemovePropW(Window, ControlProp);
        if (C->FHandle == Window) {
            if (C->FDefWndProc) SetWindowLongPtrW(Window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(C->FDefWndProc));
            C->FHandle = nullptr;
            C->FDefWndProc = nullptr;
        }
    }
    return M.Result;
}

// ---- TCustomControl

TCustomControl::TCustomControl(TComponent* AOwner) : TWinControl(AOwner), FCanvas(std::make_unique<TCanvas>()) {}

TCustomControl::~TCustomControl() = default;

void TCustomControl::Paint()
{
    if (OnPaint) OnPaint(this);
}

// Draws in three layers: the background, what Paint draws, and the windowless children on top.
// FCanvas borrows the DC only while Paint runs and lets go of it even when Paint throws.
void TCustomControl::PaintWindow(TCanvas& C)
{
    if (EffectiveColor() != clNone) {
        C.Brush.Color = EffectiveColor();
        C.Brush.Style = bsSolid;
        C.FillRect(ClientRect());
    }
    FCanvas->SetHandle(C.Handle());
    // At the control's resolution, so that a font assigned in Paint keeps its pixel height.
    FCanvas->Font.SetPixelsPerInch(Font().PixelsPerInch());
    FCanvas->Font.Assign(Font());
    try {
        Paint();
    } catch (...) {
        FCanvas->SetHandle(nullptr);
        throw;
    }
    FCanvas->SetHandle(nullptr);
    PaintControls(C);
}

// ---- TGraphicControl

TGraphicControl::TGraphicControl(TComponent* AOwner) : TControl(AOwner), FCanvas(std::make_unique<TCanvas>()) {}

TGraphicControl::~TGraphicControl() = default;

void TGraphicControl::Paint()
{
    if (OnPaint) OnPaint(this);
}

// Draws the control on its parent's DC. The origin is moved so that (0, 0) is the control's own
// corner, and the clip keeps drawing inside its size. SaveDC and RestoreDC undo both, also after
// an exception, so the next sibling starts from the parent's coordinates.
void TGraphicControl::PaintOn(TCanvas& ParentCanvas)
{
    HDC DC = ParentCanvas.Handle();
    const int Saved = SaveDC(DC);
    POINT Old;
    OffsetViewportOrgEx(DC, FLeft, FTop, &Old);
    IntersectClipRect(DC, 0, 0, FWidth, FHeight);
    FCanvas->SetHandle(DC);
    FCanvas->Font.SetPixelsPerInch(Font().PixelsPerInch());
    FCanvas->Font.Assign(Font());
    try {
        Paint();
    } catch (...) {
        FCanvas->SetHandle(nullptr);
        RestoreDC(DC, Saved);
        throw;
    }
    FCanvas->SetHandle(nullptr);
    RestoreDC(DC, Saved);
}

} // namespace platform
