#pragma once
// The control tree over Win32: TControl (bounds, visibility, layout properties, mouse),
// TWinControl (a window: children, focus, keyboard, the layout pass), TCustomControl and
// TGraphicControl (painted with a canvas; graphic controls have no window of their own and are
// painted and hit-tested by their parent).
//
// Layout properties (BorderSpacing, Constraints, ChildSizing) are plain fields: change them
// before the control is shown, or call ReAlign on the parent afterwards.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Forms.Classes.h"
#include "Forms.Graphics.h"
#include "Forms.Layout.h"

struct HWND__;

namespace platform {

using TWindowHandle = HWND__*;

// A window message as the window procedure received it; Result is what it returns.
struct TMessage {
    uint32_t Msg = 0;
    uintptr_t WParam = 0;
    intptr_t LParam = 0;
    intptr_t Result = 0;
};

enum TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle, mbExtra1, mbExtra2 };
enum TShiftStateFlag : uint16_t {
    ssShift = 1,
    ssAlt = 2,
    ssCtrl = 4,
    ssLeft = 8,
    ssRight = 16,
    ssMiddle = 32,
    ssDouble = 64,
    // The third and fourth press of a quick series at one place (the second is ssDouble).
    ssTriple = 128,
    ssQuad = 256
};
using TShiftState = uint16_t;

using TCursor = int16_t;
constexpr TCursor crDefault = 0, crNone = -1, crArrow = -2, crCross = -3, crIBeam = -4, crSizeNESW = -6, crSizeNS = -7,
                  crSizeNWSE = -8, crSizeWE = -9, crUpArrow = -10, crHourGlass = -11, crNo = -18, crAppStart = -19,
                  crHelp = -20, crHandPoint = -21, crSizeAll = -22;

using TModalResult = int;
constexpr TModalResult mrNone = 0, mrOK = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7,
                       mrAll = 8, mrNoToAll = 9, mrYesToAll = 10, mrClose = 11;

using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
using TMouseWheelEvent =
    std::function<void(TObject* Sender, TShiftState Shift, int WheelDelta, TPoint MousePos, bool& Handled)>;
using TKeyEvent = std::function<void(TObject* Sender, uint16_t& Key, TShiftState Shift)>;
using TUTF8KeyPressEvent = std::function<void(TObject* Sender, std::string& UTF8Key)>;

class TWinControl;
class TCustomForm;
class TControl;

// A side of a control tied to a sibling (or the parent) instead of a fixed position.
enum TAnchorSideReference : uint8_t { asrTop, asrBottom, asrCenter };
constexpr TAnchorSideReference asrLeft = asrTop, asrRight = asrBottom;
struct TAnchorSide {
    TControl* Control = nullptr;
    TAnchorSideReference Side = asrTop;
};
class TPopupMenu;
class TCustomAction;

class TControl : public TComponent {
public:
    explicit TControl(TComponent* AOwner);
    ~TControl() override;

    TWinControl* Parent() const { return FParent; }
    virtual void SetParent(TWinControl* AParent);

    int Left() const { return FLeft; }
    int Top() const { return FTop; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    void SetLeft(int Value) { SetBounds(Value, FTop, FWidth, FHeight); }
    void SetTop(int Value) { SetBounds(FLeft, Value, FWidth, FHeight); }
    void SetWidth(int Value) { SetBounds(FLeft, FTop, Value, FHeight); }
    void SetHeight(int Value) { SetBounds(FLeft, FTop, FWidth, Value); }
    // Bounds set here are the control's base bounds: anchors keep them relative to the parent.
    virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
    TRect BoundsRect() const { return Bounds(FLeft, FTop, FWidth, FHeight); }
    void SetBoundsRect(const TRect& R) { SetBounds(R.Left, R.Top, R.Width(), R.Height()); }
    // Client area in client coordinates.
    virtual TRect ClientRect() const;
    int ClientWidth() const { return ClientRect().Width(); }
    int ClientHeight() const { return ClientRect().Height(); }
    virtual void SetClientSize(int AWidth, int AHeight);

    bool Visible() const { return FVisible; }
    void SetVisible(bool Value);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    // Visible with every parent.
    bool IsVisible() const;
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    bool IsEnabled() const;
    // On the screen: visible with every parent, on a form that is shown and not minimised.
    bool Showing() const { return FShowing; }

    const std::string& Caption() const { return FCaption; }
    void SetCaption(const std::string& Value);
    const std::string& Text() const { return Caption(); }
    void SetText(const std::string& Value) { SetCaption(Value); }

    std::string Hint;
    bool ShowHint = false;
    bool ParentShowHint = true;
    bool EffectiveShowHint() const;

    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign Value);
    TAnchors Anchors() const { return FAnchors; }
    void SetAnchors(TAnchors Value);
    TBorderSpacingValues BorderSpacing;
    TSizeConstraintsValues Constraints;
    // Left (or top) follows the given side of Control (a sibling, or the parent for its client
    // area), at this control's border spacing; nullptr unties it.
    const TAnchorSide& AnchorSideLeft() const { return FAnchorSideLeft; }
    const TAnchorSide& AnchorSideTop() const { return FAnchorSideTop; }
    void SetAnchorSideLeft(TControl* Control, TAnchorSideReference Side);
    void SetAnchorSideTop(TControl* Control, TAnchorSideReference Side);
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool Value);

    TFont& Font() { return FFont; }
    const TFont& Font() const { return FFont; }
    bool ParentFont() const { return FParentFont; }
    void SetParentFont(bool Value);
    TColor Color() const { return FColor; }
    void SetColor(TColor Value);
    bool ParentColor() const { return FParentColor; }
    void SetParentColor(bool Value);
    // The colour painted: the parent's while ParentColor is set.
    TColor EffectiveColor() const;

    TCursor Cursor() const { return FCursor; }
    // Takes effect at once when the mouse is over the control.
    void SetCursor(TCursor Value);
    TPopupMenu* PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(TPopupMenu* Value);
    TCustomAction* Action() const { return FAction; }
    void SetAction(TCustomAction* Value);

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TMouseWheelEvent OnMouseWheel;
    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;
    TNotifyEvent OnResize;

    virtual void Click();
    // Its accelerator (Alt and the letter after "&" in the caption) was pressed; true when
    // the control took it. A windowed control takes the focus.
    virtual bool ExecuteAccelerator();
    // The size the control wants at its current font and content, within its constraints.
    void GetPreferredSize(int& PreferredWidth, int& PreferredHeight);
    // Resizes an auto-sizing control to its preferred size, or has its parent lay it out again.
    void AdjustSize();
    virtual void Invalidate();
    void Repaint();
    TPoint ClientToScreen(TPoint P) const;
    TPoint ScreenToClient(TPoint P) const;
    // Client coordinates of this control to those of Ancestor (the parent when nullptr).
    TPoint ClientToParent(TPoint P, const TWinControl* Ancestor = nullptr) const;
    void BringToFront();
    void SendToBack();
    // Pixels per inch of the form the control is on (96 before it has one).
    int CurrentPPI() const;
    // A length designed at 96 DPI at the control's current resolution.
    int Scale96ToForm(int Value) const { return ScaleLength(Value, CurrentPPI()); }
    // Rescales every length designed at FromPPI to ToPPI: bounds, spacing, constraints, font.
    virtual void AutoAdjustLayout(int FromPPI, int ToPPI);
    // Sends a message to the control's window procedure.
    intptr_t Perform(uint32_t Msg, uintptr_t WParam = 0, intptr_t LParam = 0);
    virtual void WndProc(TMessage& Message);
    bool MouseInClient() const { return FMouseInside; }
    // Runs after the control's size or place changed (controls that follow another one).
    void AddHandlerBoundsChanged(const void* Owner, std::function<void()> Handler);
    void RemoveHandlerBoundsChanged(const void* Owner);

protected:
    friend class TWinControl;
    virtual void CalculatePreferredSize(int& PreferredWidth, int& PreferredHeight);
    // The colour clDefault stands for in this class.
    virtual TColor DefaultColor() const { return clBtnFace; }
    virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void MouseMove(TShiftState Shift, int X, int Y);
    virtual bool DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos);
    virtual void MouseEnter();
    virtual void MouseLeave();
    virtual void DblClick();
    virtual void TextChanged();
    virtual void VisibleChanged();
    virtual void EnabledChanged();
    virtual void FontChanged();
    virtual void ColorChanged();
    // The parent's colour changed (which this control shows while ParentColor is set).
    virtual void ParentColorChanged();
    virtual void BoundsChanged();
    // The size changed (not while loading): OnResize.
    virtual void Resize();
    // Showing() changed.
    virtual void ShowingChanged() {}
    // Recomputes Showing() for this control and its children.
    void UpdateShowing();
    virtual void ActionChange(const TCustomAction& Sender);
    void Notification(TComponent* AComponent, TOperation Operation) override;
    void TranslateProperties() override;
    void Loaded() override;
    // Bounds from the parent's layout pass: the base bounds stay.
    void SetLayoutBounds(const TRect& R);
    virtual void DoSetBounds(int ALeft, int ATop, int AWidth, int AHeight);
    // Called by the action when it changes (the link is kept by the action).
    friend class TCustomAction;
    void ActionChanged();
    // Text extent in the control's font (the height of one line for an empty text).
    TSize MeasureText(const std::string& Text) const;
    // Stores a caption the window already shows (no TextChanged).
    void SetCaptionQuiet(const std::string& Value) { FCaption = Value; }

    int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
    TRect FBaseBounds;
    TSize FBaseParentClient{-1, -1};
    bool FVisible = true;
    bool FEnabled = true;
    bool FMouseInside = false;
    std::vector<std::pair<const void*, std::function<void()>>> FBoundsHandlers;
    bool FMouseDownHere = false;
    bool FShowing = false;

private:
    void ParentFontChanged();
    // Showing() of this control and its children, given whether the parent is on the screen.
    void SetShowing(bool ParentShowing);
    TWinControl* FParent = nullptr;
    std::string FCaption;
    TAlign FAlign = alNone;
    TAnchors FAnchors = DefaultAnchors;
    bool FAutoSize = false;
    TFont FFont;
    bool FParentFont = true;
    TColor FColor = clDefault;
    bool FParentColor = false;
    TCursor FCursor = crDefault;
    TPopupMenu* FPopupMenu = nullptr;
    TCustomAction* FAction = nullptr;
    TAnchorSide FAnchorSideLeft;
    TAnchorSide FAnchorSideTop;
};

// Parameters of the window a control creates.
struct TCreateParams {
    std::wstring ClassName; // our own class when empty
    std::wstring Caption;
    uint32_t Style = 0;
    uint32_t ExStyle = 0;
    int X = 0, Y = 0, Width = 0, Height = 0;
    TWindowHandle WndParent = nullptr;
};

class TWinControl : public TControl {
public:
    explicit TWinControl(TComponent* AOwner);
    // Frees the child controls too (as their parent, not their owner).
    ~TWinControl() override;

    int ControlCount() const { return static_cast<int>(FControls.size()); }
    TControl* Controls(int Index) const { return FControls.at(static_cast<size_t>(Index)); }
    // The child whose rectangle contains P (client coordinates); graphic controls first found
    // topmost. nullptr when none.
    TControl* ControlAtPos(TPoint P, bool AllowDisabled = false, bool WinControls = true) const;

    TWindowHandle Handle();
    bool HandleAllocated() const { return FHandle != nullptr; }
    void HandleNeeded() { Handle(); }
    static TWinControl* FromHandle(TWindowHandle Window);

    int TabOrder() const;
    void SetTabOrder(int Value);
    bool TabStop = false;
    bool Focused() const;
    virtual bool CanFocus() const;
    virtual void SetFocus();
    // The next windowed control after Current in tab order (wrapping), among the descendants.
    TWinControl* FindNextControl(TWinControl* Current, bool GoForward, bool CheckTabStop) const;
    void SelectNext(TWinControl* Current, bool GoForward, bool CheckTabStop);

    TChildSizingValues ChildSizing;
    int BorderWidth() const { return FBorderWidth; }
    void SetBorderWidth(int Value);
    bool DoubleBuffered = true;

    // Lays the children out again (and auto-sizes this control).
    void ReAlign();
    void DisableAlign() { ++FAlignLock; }
    void EnableAlign();

    TRect ClientRect() const override;
    void AutoAdjustLayout(int FromPPI, int ToPPI) override;
    void Invalidate() override;
    void WndProc(TMessage& Message) override;

    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;
    TKeyEvent OnKeyDown;
    TKeyEvent OnKeyUp;
    TUTF8KeyPressEvent OnUTF8KeyPress;

    // Keyboard entry points; the application's message loop calls them too (key preview).
    virtual void KeyDown(uint16_t& Key, TShiftState Shift);
    virtual void KeyUp(uint16_t& Key, TShiftState Shift);
    virtual void UTF8KeyPress(std::string& UTF8Key);
    // Whether the control handles Key itself instead of the dialog (Tab, Return, Escape, arrows).
    virtual bool WantsKey(uint16_t Key) const { return false; }

protected:
    friend class TControl;
    virtual void CreateParams(TCreateParams& Params);
    // Creates the window, then the windows of the children.
    virtual void CreateWnd();
    // After the window exists: font, text and state go to it.
    virtual void InitializeWnd();
    virtual void DestroyWnd();
    void DefaultHandler(TMessage& Message);
    // Inner client rectangle for the layout of children (border width, bevels, captions).
    virtual TRect AdjustedClientRect() const;
    virtual void AlignControls();
    void CalculatePreferredSize(int& PreferredWidth, int& PreferredHeight) override;
    // Content size the children need (without this control's frame).
    TSize ChildrenContentSize();
    void DoSetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    void VisibleChanged() override;
    void EnabledChanged() override;
    void FontChanged() override;
    void TextChanged() override;
    void ColorChanged() override;
    virtual void DoEnter();
    virtual void DoExit();
    // Messages a child's window sent to this window, reflected to the child.
    virtual void CNCommand(uint16_t NotifyCode) {}
    virtual void CNNotify(TMessage& Message) {}
    virtual void CNScroll(TMessage& Message) {}
    virtual bool CNCtlColor(TMessage& Message);
    virtual bool CNDrawItem(TMessage& Message) { return false; }
    // Paints background, Paint and the graphic children; used by our own window classes.
    virtual void PaintWindow(TCanvas& Canvas);
    void PaintControls(TCanvas& Canvas);
    // The brush painting EffectiveColor (owned by the control).
    void* BackgroundBrush();
    // Our own window class draws itself; a standard control's class does.
    bool IsOwnClass() const { return FDefWndProc == nullptr; }
    // Screen position for a child window created now.
    TPoint WindowOrigin() const;
    void UpdateWindowBounds();
    void DestroyHandle();
    static void SetLayoutBoundsOf(TControl* C, const TRect& R) { C->SetLayoutBounds(R); }

    TWindowHandle FHandle = nullptr;
    void* FDefWndProc = nullptr;

private:
    friend intptr_t ControlWindowProc(TWindowHandle, uint32_t, uintptr_t, intptr_t);
    void InsertControl(TControl* C);
    void RemoveControl(TControl* C);
    void ChildChanged();
    // Moves children tied to a sibling by their anchor sides; Items parallel FControls.
    void ApplyAnchorSides(std::vector<TLayoutChild>& Items, const std::vector<TControl*>& Controls) const;
    void HandleMouse(TMessage& M);
    void HandlePaint(TMessage& M);
    void CollectTabOrder(std::vector<TWinControl*>& List) const;

    std::vector<TControl*> FControls;
    std::vector<TWinControl*> FTabList;
    int FBorderWidth = 0;
    int FAlignLock = 0;
    int FAligning = 0;
    bool FRealignPending = false;
    TControl* FCaptureControl = nullptr;
    TControl* FMouseControl = nullptr;
    void* FBrush = nullptr;
    TColor FBrushColor = clNone;
    char16_t FHighSurrogate = 0;
    // The series of quick presses the last button press belongs to.
    int FClickCount = 0;
    uint32_t FLastPressTime = 0;
    TPoint FLastPressPos;
    TMouseButton FLastPressButton = mbLeft;
};

class TCustomControl : public TWinControl {
public:
    explicit TCustomControl(TComponent* AOwner);
    ~TCustomControl() override;
    TCanvas& Canvas() { return *FCanvas; }
    TNotifyEvent OnPaint;

protected:
    // Paints the control's client area on Canvas (the background is painted already).
    virtual void Paint();
    void PaintWindow(TCanvas& Canvas) override;

private:
    std::unique_ptr<TCanvas> FCanvas;
};

class TGraphicControl : public TControl {
public:
    explicit TGraphicControl(TComponent* AOwner);
    ~TGraphicControl() override;
    TCanvas& Canvas() { return *FCanvas; }
    TNotifyEvent OnPaint;
    // Paints on the parent's canvas (origin and clip set to this control).
    void PaintOn(TCanvas& ParentCanvas);

protected:
    virtual void Paint();

private:
    std::unique_ptr<TCanvas> FCanvas;
};

// The window procedure of every control window (the messages go to the control's WndProc).
intptr_t ControlWindowProc(TWindowHandle Window, uint32_t Msg, uintptr_t WParam, intptr_t LParam);

// The form the control is on (its top-level parent that is a form), or nullptr.
TCustomForm* GetParentForm(const TControl* Control);

// Key state at the time of the current message.
TShiftState KeyboardShiftState();

// Whether Caption marks Key (a letter or digit key) as its accelerator: "&" before it; "&&"
// stands for "&" itself.
bool IsAccel(uint16_t Key, const std::string& Caption);
// The first control under Parent, in child order, that is visible, enabled and has Key as
// its accelerator.
TControl* FindAccelControl(const TWinControl& Parent, uint16_t Key);

} // namespace platform
