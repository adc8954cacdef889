/*
 * Gives the standard controls their Windows side: push buttons, check boxes and radio buttons,
 * labels, edits and memos, combo and list boxes, and group boxes. Each windowed control keeps its
 * state in fields, so it can be set before a window exists; CreateParams turns part of it into
 * window styles and InitializeWnd sends the rest once the handle is there. Setters update the
 * field first and message the window only when FHandle is set. In the other direction, CNCommand
 * takes the window's notification codes, copies the new state into the fields and then raises
 * events. TItems holds the lines of memos and lists and reports changes through OnChange, which
 * the owning control uses to refill its window. Flags such as FSettingText, FSyncing and FFilling
 * stop the two directions from feeding each other.
 */
#include "Forms.StdCtrls.h"

#include <algorithm>

#include "Forms.ActnList.h"
#include "Forms.Forms.h"
#include "Forms.Win32.h"
#include <commctrl.h>

namespace platform {

using namespace win32;

// ---- TItems

const std::string& TItems::Strings(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw EArgumentOutOfRange("List index (" + std::to_string(Index) + ") out of bounds");
    return FLines[static_cast<size_t>(Index)];
}

// The call to Strings is made only for its range check: it throws before anything is written, so a
// bad index leaves the lines as they were and raises no OnChange.
void TItems::SetStrings(int Index, std::string Value)
{
    Strings(Index);
    FLines[static_cast<size_t>(Index)] = std::move(Value);
    Changed();
}

int TItems::Add(std::string Value)
{
    FLines.push_back(std::move(Value));
    Changed();
    return Count() - 1;
}

// Index may equal Count, which appends; the other indexed methods stop at Count - 1.
void TItems::Insert(int Index, std::string Value)
{
    if (Index < 0 || Index > Count())
        throw EArgumentOutOfRange("List index (" + std::to_string(Index) + ") out of bounds");
    FLines.insert(FLines.begin() + Index, std::move(Value));
    Changed();
}

void TItems::Delete(int Index)
{
    Strings(Index);
    FLines.erase(FLines.begin() + Index);
    Changed();
}

void TItems::Clear()
{
    FLines.clear();
    Changed();
}

// Exact, case-sensitive comparison; with duplicates the first position is returned, and -1 when
// nothing matches.
int TItems::IndexOf(const std::string& Value) const
{
    auto It = std::find(FLines.begin(), FLines.end(), Value);
    return It == FLines.end() ? -1 : static_cast<int>(It - FLines.begin());
}

void TItems::Assign(std::vector<std::string> Lines)
{
    FLines = std::move(Lines);
    Changed();
}

// Every line gets a line break, the last one included, so the lines "a" and "b" give "a\r\nb\r\n".
// TMemo relies on this when it cuts the final two characters.
std::string TItems::Text() const
{
    std::string R;
    for (const std::string& L : FLines) R += L + "\r\n";
    return R;
}

// Accepts CR, LF and CRLF as line ends. A break closes the current line, so "a\r\n\r\nb" gives
// "a", "" and "b", while a break at the very end adds no empty line: "a\n" gives just "a".
// OnChange runs once, through Assign, after the whole text is split.
void TItems::SetText(const std::string& Value)
{
    std::vector<std::string> Lines;
    std::string Cur;
    for (size_t i = 0; i < Value.size(); ++i) {
        const char c = Value[i];
        if (c == '\r' || c == '\n') {
            Lines.push_back(Cur);
            Cur.clear();
            // Steps over the LF of a CRLF pair, which would otherwise count as a second break and
            // add an empty line.
            if (c == '\r' && i + 1 < Value.size() && Value[i + 1] == '\n') ++i;
        } else {
            Cur += c;
        }
    }
    if (!Cur.empty()) Lines.push_back(Cur);
    Assign(std::move(Lines));
}

void TItems::Changed()
{
    if (OnChange) OnChange();
}

namespace {

// The buffer has one character more than the length because GetWindowTextW also writes a
// terminating null; the resize then drops it. Text of 3 characters uses a buffer of 4.
std::string WindowText(HWND H)
{
    const int N = GetWindowTextLengthW(H);
    std::wstring W(static_cast<size_t>(N) + 1, L'\0');
    GetWindowTextW(H, W.data(), N + 1);
    W.resize(static_cast<size_t>(N));
    return Narrow(W);
}

// The check box square and its gap to the text.
int CheckSize(int PPI)
{
    return ScaleLength(13, PPI);
}

} // namespace

// ---- TButtonControl

TButtonControl::TButtonControl(TComponent* AOwner) : TWinControl(AOwner)
{
    TabStop = true;
    SetParentColor(true);
}

// The base class decides first whether the accelerator applies; only then is a click sent to the
// window.
bool TButtonControl::ExecuteAccelerator()
{
    if (!TWinControl::ExecuteAccelerator()) return false;
    // The button's own click, with the notification that a mouse click sends.
    Perform(BM_CLICK);
    return true;
}

// The button classes below start from these parameters and add their own BS_ type bits to Style,
// so they must call this first.
void TButtonControl::CreateParams(TCreateParams& P)
{
    TWinControl::CreateParams(P);
    P.ClassName = L"BUTTON";
    P.Style = (P.Style & ~static_cast<uint32_t>(WS_CLIPCHILDREN)) | WS_TABSTOP;
    P.ExStyle = 0;
}

// ---- TButton

TButton::TButton(TComponent* AOwner) : TButtonControl(AOwner)
{
    SetParentColor(false);
    FWidth = 75;
    FHeight = 25;
    // FBaseBounds is the designed size, kept in step with FWidth and FHeight here; TLabel, for
    // one, measures its wrapped text from it.
    FBaseBounds = Bounds(0, 0, 75, 25);
}

// The form holds plain pointers to its default and cancel buttons, so they have to be cleared
// before this object goes. They are reset only when they still point here, since another button
// may have taken the role.
TButton::~TButton()
{
    BeginDestroy();
    if (TCustomForm* F = GetParentForm(this)) {
        if (F->DefaultControl == this) F->DefaultControl = nullptr;
        if (F->CancelControl == this) F->CancelControl = nullptr;
    }
}

void TButton::CreateParams(TCreateParams& P)
{
    TButtonControl::CreateParams(P);
    P.Style |= FDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
}

// The old form must be looked up before the base call changes the parent, and the new one after
// it. The roles move along: the old form forgets this button, and the new one gets it when
// FDefault or FCancel is set, replacing whatever button held the role there.
void TButton::SetParent(TWinControl* AParent)
{
    TCustomForm* Old = GetParentForm(this);
    if (Old) {
        if (Old->DefaultControl == this) Old->DefaultControl = nullptr;
        if (Old->CancelControl == this) Old->CancelControl = nullptr;
    }
    TButtonControl::SetParent(AParent);
    if (TCustomForm* F = GetParentForm(this)) {
        if (FDefault) F->DefaultControl = this;
        if (FCancel) F->CancelControl = this;
    }
}

// Clearing the flag resets the form's pointer only if this button holds the role, so it doesn't
// take it from another one. Without a parent form only the flag is stored, and SetParent registers
// the button later.
void TButton::SetDefault(bool Value)
{
    FDefault = Value;
    if (TCustomForm* F = GetParentForm(this)) {
        if (Value)
            F->DefaultControl = this;
        else if (F->DefaultControl == this)
            F->DefaultControl = nullptr;
    }
    UpdateDefaultStyle();
}

void TButton::SetCancel(bool Value)
{
    FCancel = Value;
    if (TCustomForm* F = GetParentForm(this)) {
        if (Value)
            F->CancelControl = this;
        else if (F->CancelControl == this)
            F->CancelControl = nullptr;
    }
}

// Changes the style of a live window; without one, CreateParams picks the same style from FDefault
// at creation.
void TButton::UpdateDefaultStyle()
{
    if (FHandle) SendMessageW(FHandle, BM_SETSTYLE, FDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

// The click handlers run first, and only then is the form given the modal result. The Destroying
// check covers a handler that has begun to destroy this button.
void TButton::Click()
{
    TButtonControl::Click();
    if (ModalResult != mrNone && !Destroying()) {
        if (TCustomForm* F = GetParentForm(this)) F->SetModalResult(ModalResult);
    }
}

void TButton::CNCommand(uint16_t Code)
{
    if (Code == BN_CLICKED) Click();
}

// Text size plus fixed padding: a caption of 40 by 15 at 96 DPI asks for 60 by 25.
void TButton::CalculatePreferredSize(int& W, int& H)
{
    const TSize T = MeasureText(Caption());
    W = T.cx + Scale96ToForm(20);
    H = T.cy + Scale96ToForm(10);
}

// ---- TCheckBox

TCheckBox::TCheckBox(TComponent* AOwner) : TButtonControl(AOwner)
{
    FWidth = 90;
    FHeight = 19;
    FBaseBounds = Bounds(0, 0, 90, 19);
    SetAutoSize(true);
}

// Both styles are automatic ones: the window changes its own check mark on a click, and CNCommand
// reads the result back.
void TCheckBox::CreateParams(TCreateParams& P)
{
    TButtonControl::CreateParams(P);
    P.Style |= AllowGrayed ? BS_AUTO3STATE : BS_AUTOCHECKBOX;
}

void TCheckBox::InitializeWnd()
{
    TButtonControl::InitializeWnd();
    SendMessageW(FHandle, BM_SETCHECK,
                 FState == cbChecked  ? BST_CHECKED
                 : FState == cbGrayed ? BST_INDETERMINATE
                                      : BST_UNCHECKED,
                 0);
}

// Sets the state from code. An equal value ends the call early, which also stops a round trip: the
// field is stored before the action is told, so when the action comes back through ActionChange
// with the same state, nothing more happens. cbGrayed turns into cbUnchecked unless AllowGrayed is
// set.
void TCheckBox::SetState(TCheckBoxState Value)
{
    if (Value == cbGrayed && !AllowGrayed) Value = cbUnchecked;
    if (Value == FState) return;
    FState = Value;
    if (FHandle)
        SendMessageW(FHandle, BM_SETCHECK,
                     Value == cbChecked  ? BST_CHECKED
                     : Value == cbGrayed ? BST_INDETERMINATE
                                         : BST_UNCHECKED,
                     0);
    // An action knows only checked or not, so the grayed state counts as not checked. The
    // comparison avoids telling it what it already has.
    if (Action() && Action()->Checked() != (Value == cbChecked)) Action()->SetChecked(Value == cbChecked);
    if (OnChange) OnChange(this);
}

// The window has toggled before this arrives, so the new state is read with BM_GETCHECK and not
// computed here. OnChange runs before OnClick.
void TCheckBox::CNCommand(uint16_t Code)
{
    if (Code != BN_CLICKED) return;
    const LRESULT R = SendMessageW(FHandle, BM_GETCHECK, 0, 0);
    const TCheckBoxState S = R == BST_CHECKED ? cbChecked : R == BST_INDETERMINATE ? cbGrayed : cbUnchecked;
    if (S != FState) {
        FState = S;
        if (Action() && Action()->Checked() != (S == cbChecked)) Action()->SetChecked(S == cbChecked);
        if (OnChange) OnChange(this);
    }
    // An assigned OnClick takes the place of the action: the action's handler runs only when
    // OnClick is empty and the action is enabled.
    if (OnClick) OnClick(this);
    // The box has toggled already; the action only runs its handler.
    else if (Action() && Action()->Enabled())
        Action()->TBasicAction::Execute();
}

// Width is the box, a gap, the text and a small margin. At 96 DPI with text of 50 by 15 that is 13
// + 6 + 50 + 2 = 71, and the height is max(15, 13) + 4 = 19. The taller of text and box sets the
// height, so a small font can't clip the box.
void TCheckBox::CalculatePreferredSize(int& W, int& H)
{
    const TSize T = MeasureText(Caption());
    const int PPI = CurrentPPI();
    W = CheckSize(PPI) + ScaleLength(6, PPI) + T.cx + ScaleLength(2, PPI);
    H = std::max(T.cy, CheckSize(PPI)) + ScaleLength(4, PPI);
}

void TCheckBox::ActionChange(const TCustomAction& A)
{
    TButtonControl::ActionChange(A);
    SetChecked(A.Checked());
}

// ---- TRadioButton

TRadioButton::TRadioButton(TComponent* AOwner) : TButtonControl(AOwner)
{
    FWidth = 90;
    FHeight = 19;
    FBaseBounds = Bounds(0, 0, 90, 19);
    SetAutoSize(true);
}

// This is the non-automatic style: the window doesn't change its mark on a click, so SetChecked
// does that for the clicked button and its siblings.
void TRadioButton::CreateParams(TCreateParams& P)
{
    TButtonControl::CreateParams(P);
    P.Style |= BS_RADIOBUTTON;
}

void TRadioButton::InitializeWnd()
{
    TButtonControl::InitializeWnd();
    SendMessageW(FHandle, BM_SETCHECK, FChecked ? BST_CHECKED : BST_UNCHECKED, 0);
}

// Checking one button unchecks the other radio buttons that are direct children of the same
// parent. The nested calls pass false and so don't loop over siblings again. FChecked is set
// first, and the siblings' OnChange run before this button's, so a handler on the button losing
// its mark already sees the new one checked.
void TRadioButton::SetChecked(bool Value)
{
    if (Value == FChecked) return;
    FChecked = Value;
    if (FHandle) SendMessageW(FHandle, BM_SETCHECK, Value ? BST_CHECKED : BST_UNCHECKED, 0);
    if (Value && Parent()) {
        for (int i = 0; i < Parent()->ControlCount(); ++i)
            if (auto* R = dynamic_cast<TRadioButton*>(Parent()->Controls(i)); R && R != this) R->SetChecked(false);
    }
    if (OnChange) OnChange(this);
}

// SetChecked does nothing on a button that is already checked, so a repeated click raises OnClick
// but not OnChange.
void TRadioButton::CNCommand(uint16_t Code)
{
    if (Code != BN_CLICKED) return;
    SetChecked(true);
    if (OnClick) OnClick(this);
}

void TRadioButton::CalculatePreferredSize(int& W, int& H)
{
    const TSize T = MeasureText(Caption());
    const int PPI = CurrentPPI();
    W = CheckSize(PPI) + ScaleLength(6, PPI) + T.cx + ScaleLength(2, PPI);
    H = std::max(T.cy, CheckSize(PPI)) + ScaleLength(4, PPI);
}

// ---- TLabel

TLabel::TLabel(TComponent* AOwner) : TGraphicControl(AOwner)
{
    FWidth = 65;
    FHeight = 17;
    FBaseBounds = Bounds(0, 0, 65, 17);
    SetParentColor(true);
    SetAutoSize(true);
}

// The label asks the linked control to announce its removal, and Notification then clears the
// pointer. The old request is withdrawn before the new one is made, so passing the same control
// again leaves one registration.
void TLabel::SetFocusControl(TWinControl* Value)
{
    if (FFocusControl) FFocusControl->RemoveFreeNotification(this);
    FFocusControl = Value;
    if (Value) Value->FreeNotification(this);
}

void TLabel::Notification(TComponent* AComponent, TOperation Operation)
{
    TGraphicControl::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == FFocusControl) FFocusControl = nullptr;
}

// Returns true only when focus was passed on to the linked control. A label that shows no
// accelerator, or whose control can't take focus now, reports the key as not handled.
bool TLabel::ExecuteAccelerator()
{
    if (!ShowAccelChar || !FFocusControl || !FFocusControl->CanFocus()) return false;
    FFocusControl->SetFocus();
    return true;
}

void TLabel::Click()
{
    TGraphicControl::Click();
    if (FFocusControl && FFocusControl->CanFocus()) FFocusControl->SetFocus();
}

// DrawTextW honours DT_VCENTER and DT_BOTTOM only together with DT_SINGLELINE, so Layout has an
// effect only when the label doesn't wrap. Measuring and painting share these flags so that both
// break lines and treat "&" alike.
unsigned TLabel::DrawFlags() const
{
    unsigned F = WordWrap ? DT_WORDBREAK : DT_SINGLELINE;
    if (!ShowAccelChar) F |= DT_NOPREFIX;
    if (Alignment == taRightJustify) F |= DT_RIGHT;
    if (Alignment == taCenter) F |= DT_CENTER;
    if (!WordWrap && Layout == tlCenter) F |= DT_VCENTER;
    if (!WordWrap && Layout == tlBottom) F |= DT_BOTTOM;
    return F;
}

void TLabel::CalculatePreferredSize(int& W, int& H)
{
    // A wrapping label keeps its width and grows in height: taking the widest line as its width
    // would wrap the next measure narrower still, down to the widest word. Its width is the
    // designed one, or the parent's doing when anchors or an alignment stretch it.
    const bool Stretched = ((Anchors() & akLeft) && (Anchors() & akRight)) || Align() == alTop || Align() == alBottom ||
                           Align() == alClient;
    // Without stretching, a label designed 65 wide but now 40 wide still wraps at 65. A stretched
    // one, or one with no designed width, wraps at its current width.
    const int WrapWidth = Stretched || FBaseBounds.Width() <= 0 ? FWidth : FBaseBounds.Width();
    RECT R{0, 0, WordWrap ? WrapWidth : 0, 0};
    {
        // Locals are destroyed in reverse order, so the font selection ends while the device
        // context still exists.
        const TUniqueMemoryDC DC(CreateCompatibleDC(nullptr));
        const TSelectObject Selected(DC.Get(), Font().Handle());
        // An empty caption is measured as a space, so the label keeps the height of one line.
        const std::wstring T = Wide(Caption().empty() ? std::string(" ") : Caption());
        DrawTextW(DC.Get(), T.c_str(), static_cast<int>(T.size()), &R,
                  DT_CALCRECT | (DrawFlags() & ~static_cast<unsigned>(DT_VCENTER | DT_BOTTOM)));
    }
    // A wrapping label returns the width it wrapped at, not the width of its longest line. An
    // empty one that doesn't wrap asks for 1 pixel, not 0.
    W = WordWrap && WrapWidth > 0 ? WrapWidth : Caption().empty() ? 1 : R.right;
    H = R.bottom;
}

void TLabel::Paint()
{
    TCanvas& C = Canvas();
    if (!Transparent) {
        C.Brush.Color = EffectiveColor();
        C.FillRect(ClientRect());
    }
    // At the label's resolution: a default height (0) means the message font at that resolution.
    C.Font.SetPixelsPerInch(Font().PixelsPerInch());
    C.Font.Assign(Font());
    if (!IsEnabled()) C.Font.SetColor(clGrayText);
    HDC DC = C.Handle();
    // The previous font goes back into the device context at the end, so that the label's font
    // isn't left selected in it.
    HGDIOBJ Old = SelectObject(DC, C.Font.Handle());
    SetTextColor(DC, static_cast<COLORREF>(ColorToRGB(C.Font.Color())));
    SetBkMode(DC, TRANSPARENT);
    const std::wstring T = Wide(Caption());
    RECT R{0, 0, FWidth, FHeight};
    DrawTextW(DC, T.c_str(), static_cast<int>(T.size()), &R, DrawFlags());
    SelectObject(DC, Old);
}

// ---- TCustomEdit

TCustomEdit::TCustomEdit(TComponent* AOwner) : TWinControl(AOwner)
{
    TabStop = true;
    FWidth = 80;
    FHeight = 23;
    FBaseBounds = Bounds(0, 0, 80, 23);
}

// These bits are read when the window is created; of the properties behind them, read-only and the
// password character can also be changed later by message.
void TCustomEdit::CreateParams(TCreateParams& P)
{
    TWinControl::CreateParams(P);
    P.ClassName = L"EDIT";
    P.Style = (P.Style & ~static_cast<uint32_t>(WS_CLIPCHILDREN)) | WS_TABSTOP | ES_AUTOHSCROLL;
    if (FReadOnly) P.Style |= ES_READONLY;
    if (NumbersOnly) P.Style |= ES_NUMBER;
    if (PasswordChar) P.Style |= ES_PASSWORD;
    P.ExStyle = WS_EX_CLIENTEDGE;
}

// Sends what has no place in the creation parameters. A limit of 0 isn't sent, so the edit control
// keeps its default limit. The wide string is a temporary that lives until the end of the full
// expression, long enough because SendMessageW returns only after the message is handled.
void TCustomEdit::InitializeWnd()
{
    TWinControl::InitializeWnd();
    if (FMaxLength > 0) SendMessageW(FHandle, EM_LIMITTEXT, static_cast<WPARAM>(FMaxLength), 0);
    if (PasswordChar) SendMessageW(FHandle, EM_SETPASSWORDCHAR, static_cast<WPARAM>(PasswordChar), 0);
    if (!FTextHint.empty())
        SendMessageW(FHandle, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(Wide(FTextHint).c_str()));
}

void TCustomEdit::SetReadOnly(bool Value)
{
    FReadOnly = Value;
    if (FHandle) SendMessageW(FHandle, EM_SETREADONLY, Value, 0);
}

// Negative values become 0, which EM_LIMITTEXT takes as the control's largest limit. The limit
// applies to typing and pasting; it doesn't shorten text already there.
void TCustomEdit::SetMaxLength(int Value)
{
    FMaxLength = std::max(0, Value);
    if (FHandle) SendMessageW(FHandle, EM_LIMITTEXT, static_cast<WPARAM>(FMaxLength), 0);
}

void TCustomEdit::SetTextHint(const std::string& Value)
{
    FTextHint = Value;
    if (FHandle) SendMessageW(FHandle, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(Wide(Value).c_str()));
}

void TCustomEdit::SetPasswordChar(char32_t Value)
{
    PasswordChar = Value;
    if (!FHandle) return;
    SendMessageW(FHandle, EM_SETPASSWORDCHAR, static_cast<WPARAM>(Value), 0);
    InvalidateRect(FHandle, nullptr, TRUE);
}

// A start of 0 with an end of -1 is the edit control's way to select everything.
void TCustomEdit::SelectAll()
{
    if (FHandle) SendMessageW(FHandle, EM_SETSEL, 0, -1);
}

// The positions are fetched through pointers, since the packed return value of EM_GETSEL holds
// only 16 bits for each. Without a window the result is 0.
int TCustomEdit::SelStart() const
{
    DWORD S = 0, E = 0;
    if (FHandle) SendMessageW(FHandle, EM_GETSEL, reinterpret_cast<WPARAM>(&S), reinterpret_cast<LPARAM>(&E));
    return static_cast<int>(S);
}

int TCustomEdit::SelLength() const
{
    DWORD S = 0, E = 0;
    if (FHandle) SendMessageW(FHandle, EM_GETSEL, reinterpret_cast<WPARAM>(&S), reinterpret_cast<LPARAM>(&E));
    return static_cast<int>(E - S);
}

// EM_SETSEL takes an end position, not a length: Start 2 and Length 3 send 2 and 5, selecting the
// characters at 2, 3 and 4.
void TCustomEdit::SetSel(int Start, int Length)
{
    if (FHandle) SendMessageW(FHandle, EM_SETSEL, static_cast<WPARAM>(Start), static_cast<LPARAM>(Start + Length));
}

// FSettingText marks a change made by code, so CNCommand doesn't read the text back from the
// window while it is being set. The flag is reset on an exception too; if it stayed set, later
// typing would no longer reach Caption.
void TCustomEdit::TextChanged()
{
    FSettingText = true;
    try {
        TWinControl::TextChanged();
    } catch (...) {
        FSettingText = false;
        throw;
    }
    FSettingText = false;
    if (!FHandle && OnChange) OnChange(this); // with a window, EN_CHANGE reports it
}

// Takes typed text over into Caption; the comparison skips the update when the two already agree.
void TCustomEdit::WindowTextChanged()
{
    const std::string T = WindowText(FHandle);
    if (T != Caption()) SetCaptionQuiet(T);
}

// The text is read back only when the user changed it, but OnChange runs in both cases. Caption is
// updated first, so the handler sees the new text.
void TCustomEdit::CNCommand(uint16_t Code)
{
    if (Code != EN_CHANGE) return;
    if (!FSettingText) WindowTextChanged();
    if (OnChange) OnChange(this);
}

// No width is derived from the text. The height is one line plus 8 scaled pixels: 15 + 8 = 23 at
// 96 DPI.
void TCustomEdit::CalculatePreferredSize(int& W, int& H)
{
    W = 0;
    H = MeasureText("").cy + Scale96ToForm(8);
}

void TCustomEdit::TranslateProperties()
{
    TWinControl::TranslateProperties();
    TranslateString("TextHint", FTextHint);
}

// ---- TMemo

TMemo::TMemo(TComponent* AOwner) : TCustomEdit(AOwner)
{
    FWidth = 150;
    FHeight = 90;
    FBaseBounds = Bounds(0, 0, 150, 90);
    // Lines changed by code are joined into the caption. FSyncing is also set while
    // WindowTextChanged fills Lines from the window, and this handler then returns at once;
    // otherwise typing would write the text straight back.
    Lines.OnChange = [this] {
        if (FSyncing) return;
        FSyncing = true;
        std::string T = Lines.Text();
        if (T.size() >= 2) T.resize(T.size() - 2); // no line break after the last line
        SetCaption(T);
        FSyncing = false;
    };
}

// The base class has already set ES_AUTOHSCROLL, and a multi-line edit wraps words only without
// it, so WordWrap has to remove the bit.
void TMemo::CreateParams(TCreateParams& P)
{
    TCustomEdit::CreateParams(P);
    P.Style |= ES_MULTILINE;
    if (WantReturns) P.Style |= ES_WANTRETURN;
    if (!WordWrap)
        P.Style |= ES_AUTOHSCROLL;
    else
        P.Style &= ~static_cast<uint32_t>(ES_AUTOHSCROLL);
    if (ScrollBars == ssVertical || ScrollBars == ssBoth) P.Style |= WS_VSCROLL;
    if (ScrollBars == ssHorizontal || ScrollBars == ssBoth) P.Style |= WS_HSCROLL;
}

bool TMemo::WantsKey(uint16_t Key) const
{
    return (Key == VK_RETURN && WantReturns) || (Key == VK_TAB && WantTabs);
}

// Copies the window's text to Caption and then to Lines. Unlike TItems::SetText it keeps a
// trailing empty line: "a\r\n" gives "a" and "", so a caret on a fresh last line has its line in
// the list. Empty text gives no lines at all, not one empty line.
void TMemo::WindowTextChanged()
{
    TCustomEdit::WindowTextChanged();
    if (FSyncing) return;
    FSyncing = true;
    // The window's lines exactly: a line break at the end starts an empty last line.
    std::vector<std::string> L{""};
    const std::string& T = Caption();
    for (size_t i = 0; i < T.size(); ++i) {
        if (T[i] == '\r' || T[i] == '\n') {
            if (T[i] == '\r' && i + 1 < T.size() && T[i + 1] == '\n') ++i;
            L.emplace_back();
        } else {
            L.back() += T[i];
        }
    }
    if (T.empty()) L.clear();
    Lines.Assign(std::move(L));
    FSyncing = false;
}

void TMemo::CalculatePreferredSize(int& W, int& H)
{
    W = 0;
    H = 0;
}

// ---- TComboBox

TComboBox::TComboBox(TComponent* AOwner) : TWinControl(AOwner)
{
    TabStop = true;
    FWidth = 100;
    FHeight = 23;
    FBaseBounds = Bounds(0, 0, 100, 23);
    // Each change of the items refills the window. The index is checked first, because FillWindow
    // selects FItemIndex and must not get one past the end.
    Items.OnChange = [this] {
        if (FItemIndex >= Items.Count()) FItemIndex = -1;
        FillWindow();
        if (AutoSize() || Parent()) AdjustSize();
    };
}

// The kind of combo box is fixed when its window is created, so a live window is destroyed and
// created again. InitializeWnd then puts the items and the selection back from the fields.
void TComboBox::SetStyle(TComboBoxStyle Value)
{
    if (Value == FStyle) return;
    FStyle = Value;
    if (FHandle) {
        DestroyHandle();
        Handle();
    }
}

void TComboBox::CreateParams(TCreateParams& P)
{
    TWinControl::CreateParams(P);
    P.ClassName = L"COMBOBOX";
    P.Style = (P.Style & ~static_cast<uint32_t>(WS_CLIPCHILDREN)) | WS_TABSTOP | WS_VSCROLL | CBS_AUTOHSCROLL |
              (FStyle == csDropDownList ? CBS_DROPDOWNLIST : CBS_DROPDOWN);
    P.ExStyle = 0;
    // A combo box's creation height includes its drop-down list. With FHeight 23, text 15 high and
    // 8 rows, that is 23 + 8 * 17 + 2 = 161. At least one row is counted, and
    // UpdateWindowBoundsCombo uses the same formula.
    P.Height = FHeight + std::max(1, DropDownCount) * (MeasureText("").cy + 2) + 2;
}

void TComboBox::InitializeWnd()
{
    TWinControl::InitializeWnd();
    FillWindow();
    // The selection field's height comes from the font; the window reports it.
    RECT R;
    GetWindowRect(FHandle, &R);
    // FHeight takes the real height of the closed box, and the parent is laid out again because
    // neighbouring controls may depend on it.
    if (R.bottom - R.top > 0 && R.bottom - R.top != FHeight) {
        FHeight = R.bottom - R.top;
        if (Parent()) Parent()->ReAlign();
    }
}

// Rebuilds the window's list from Items. FFilling makes CNCommand ignore notifications that arrive
// meanwhile, so no events run for it.
void TComboBox::FillWindow()
{
    if (!FHandle) return;
    FFilling = true;
    SendMessageW(FHandle, CB_RESETCONTENT, 0, 0);
    for (const std::string& S : Items.Lines())
        SendMessageW(FHandle, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(S).c_str()));
    SendMessageW(FHandle, CB_SETCURSEL, static_cast<WPARAM>(FItemIndex), 0);
    // Selecting -1 empties the edit field, so text that matches no item has to be written back
    // from Caption, and after CB_SETCURSEL.
    if (FItemIndex < 0 && FStyle == csDropDown) SetWindowTextW(FHandle, Wide(Caption()).c_str());
    FFilling = false;
}

// Accepts -1 for no selection, which also empties the caption. FFilling keeps TextChanged from
// searching for the caption again; with duplicate items that search would find the first one, not
// the one asked for.
void TComboBox::SetItemIndex(int Value)
{
    if (Value < -1 || Value >= Items.Count())
        throw EArgumentOutOfRange("List index (" + std::to_string(Value) + ") out of bounds");
    FItemIndex = Value;
    FFilling = true;
    SetCaption(Value >= 0 ? Items[Value] : std::string());
    FFilling = false;
    if (FHandle) SendMessageW(FHandle, CB_SETCURSEL, static_cast<WPARAM>(Value), 0);
}

// When the caption is set from outside, the index follows the text: the first equal item, or -1.
// An editable box shows the text as it is, while a drop-down list can only select a matching item.
void TComboBox::TextChanged()
{
    if (FHandle && !FFilling && FStyle == csDropDown) SetWindowTextW(FHandle, Wide(Caption()).c_str());
    if (!FFilling) {
        FItemIndex = Items.IndexOf(Caption());
        if (FHandle && FStyle == csDropDownList)
            SendMessageW(FHandle, CB_SETCURSEL, static_cast<WPARAM>(FItemIndex), 0);
    }
}

bool TComboBox::DroppedDown() const
{
    return FHandle && SendMessageW(FHandle, CB_GETDROPPEDSTATE, 0, 0) != 0;
}

// Enter and Escape are claimed only while the list is open, where they accept or close it; with
// the list closed the combo box doesn't claim them.
bool TComboBox::WantsKey(uint16_t Key) const
{
    return (Key == VK_RETURN || Key == VK_ESCAPE) && DroppedDown();
}

void TComboBox::CNCommand(uint16_t Code)
{
    if (FFilling) return;
    if (Code == CBN_SELCHANGE) {
        FItemIndex = static_cast<int>(SendMessageW(FHandle, CB_GETCURSEL, 0, 0));
        // The caption comes from the window here, so FFilling stops TextChanged from acting on it.
        // It is cleared before the events, so a handler may set the text or index in the normal
        // way.
        FFilling = true;
        SetCaption(FItemIndex >= 0 && FItemIndex < Items.Count() ? Items[FItemIndex] : std::string());
        FFilling = false;
        if (OnSelect) OnSelect(this);
        if (OnChange) OnChange(this);
    } else if (Code == CBN_EDITCHANGE) {
        FFilling = true;
        SetCaption(WindowText(FHandle));
        FFilling = false;
        FItemIndex = Items.IndexOf(Caption());
        if (OnChange) OnChange(this);
    }
}

// Wide enough for the longest item plus the drop-down arrow, which has a scroll bar's width, and
// some padding. Once a window exists its reported height is used, not the estimate from the font.
void TComboBox::CalculatePreferredSize(int& W, int& H)
{
    int Widest = 0;
    for (const std::string& S : Items.Lines()) Widest = std::max(Widest, MeasureText(S).cx);
    W = Widest + SystemMetricsForDpi(SM_CXVSCROLL, static_cast<UINT>(CurrentPPI())) + Scale96ToForm(12);
    H = FHandle ? FHeight : MeasureText("").cy + Scale96ToForm(8);
}

// Calls TControl's version directly, passing over TWinControl's, and then sizes the window itself
// with the list height added.
void TComboBox::DoSetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    // The window's height is the selection field's plus the drop-down list's.
    TControl::DoSetBounds(ALeft, ATop, AWidth, AHeight);
    UpdateWindowBoundsCombo();
}

void TComboBox::UpdateWindowBoundsCombo()
{
    if (!FHandle) return;
    const int ListH = std::max(1, DropDownCount) * (MeasureText("").cy + 2) + 2;
    SetWindowPos(FHandle, nullptr, FLeft, FTop, FWidth, FHeight + ListH, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TComboBox::TranslateProperties()
{
    TWinControl::TranslateProperties();
    std::vector<std::string> L = Items.Lines();
    TranslateLines("Items", L);
    // Assign can reset FItemIndex, so the index is saved first. Setting it again also replaces the
    // caption with the translated text of the same item.
    const int Index = FItemIndex;
    Items.Assign(std::move(L));
    if (Index >= 0 && Index < Items.Count()) SetItemIndex(Index);
}

// ---- TListBox

TListBox::TListBox(TComponent* AOwner) : TWinControl(AOwner)
{
    TabStop = true;
    FWidth = 100;
    FHeight = 100;
    FBaseBounds = Bounds(0, 0, 100, 100);
    Items.OnChange = [this] {
        // FSelected has one flag for each line. Selected and SetSelected check the index against
        // Items alone, so the two sizes must agree.
        FSelected.resize(static_cast<size_t>(Items.Count()));
        if (FItemIndex >= Items.Count()) FItemIndex = -1;
        FillWindow();
    };
}

void TListBox::CreateParams(TCreateParams& P)
{
    TWinControl::CreateParams(P);
    P.ClassName = L"LISTBOX";
    P.Style = (P.Style & ~static_cast<uint32_t>(WS_CLIPCHILDREN)) | WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY |
              LBS_NOINTEGRALHEIGHT;
    if (MultiSelect) P.Style |= LBS_EXTENDEDSEL;
    P.ExStyle = WS_EX_CLIENTEDGE;
}

void TListBox::InitializeWnd()
{
    TWinControl::InitializeWnd();
    FillWindow();
}

// Rebuilds the list and restores the selection from FSelected or FItemIndex. Redrawing is off
// meanwhile to avoid flicker and a repaint for each string; the window must be invalidated
// afterwards to show the result. In single mode an index of -1 clears the selection.
void TListBox::FillWindow()
{
    if (!FHandle) return;
    SendMessageW(FHandle, WM_SETREDRAW, FALSE, 0);
    SendMessageW(FHandle, LB_RESETCONTENT, 0, 0);
    for (const std::string& S : Items.Lines())
        SendMessageW(FHandle, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(S).c_str()));
    if (MultiSelect) {
        for (size_t i = 0; i < FSelected.size(); ++i)
            if (FSelected[i]) SendMessageW(FHandle, LB_SETSEL, TRUE, static_cast<LPARAM>(i));
    } else {
        SendMessageW(FHandle, LB_SETCURSEL, static_cast<WPARAM>(FItemIndex), 0);
    }
    SendMessageW(FHandle, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(FHandle, nullptr, TRUE);
}

// With a window, the window's answer counts and FItemIndex is only a copy. In a multi-select list
// this is the item with the caret, which need not be selected.
int TListBox::ItemIndex() const
{
    if (FHandle) {
        const LRESULT R = SendMessageW(FHandle, MultiSelect ? LB_GETCARETINDEX : LB_GETCURSEL, 0, 0);
        return R == LB_ERR ? -1 : static_cast<int>(R);
    }
    return FItemIndex;
}

void TListBox::SetItemIndex(int Value)
{
    if (Value < -1 || Value >= Items.Count())
        throw EArgumentOutOfRange("List index (" + std::to_string(Value) + ") out of bounds");
    FItemIndex = Value;
    if (FHandle) {
        if (MultiSelect)
            SendMessageW(FHandle, LB_SETCARETINDEX, static_cast<WPARAM>(Value), FALSE);
        else
            SendMessageW(FHandle, LB_SETCURSEL, static_cast<WPARAM>(Value), 0);
    }
}

bool TListBox::Selected(int Index) const
{
    Items.Strings(Index);
    if (FHandle) return SendMessageW(FHandle, LB_GETSEL, static_cast<WPARAM>(Index), 0) > 0;
    return MultiSelect ? FSelected[static_cast<size_t>(Index)] : Index == FItemIndex;
}

// In single mode, deselecting matters only for the current item: with item 3 selected, clearing
// item 5 leaves 3 selected, and clearing 3 gives -1.
void TListBox::SetSelected(int Index, bool Value)
{
    Items.Strings(Index);
    if (!MultiSelect) {
        SetItemIndex(Value ? Index : (FItemIndex == Index ? -1 : FItemIndex));
        return;
    }
    FSelected[static_cast<size_t>(Index)] = Value;
    if (FHandle) SendMessageW(FHandle, LB_SETSEL, Value, static_cast<LPARAM>(Index));
}

// Asks for each line in turn, so with a window the cost is one message per item.
int TListBox::SelCount() const
{
    int N = 0;
    for (int i = 0; i < Items.Count(); ++i) N += Selected(i) ? 1 : 0;
    return N;
}

int TListBox::ItemHeight() const
{
    return FHandle ? static_cast<int>(SendMessageW(FHandle, LB_GETITEMHEIGHT, 0, 0)) : MeasureText("").cy;
}

int TListBox::TopIndex() const
{
    return FHandle ? static_cast<int>(SendMessageW(FHandle, LB_GETTOPINDEX, 0, 0)) : 0;
}

// Copies the window's selection into the fields before any event runs. FillWindow restores from
// these fields, so without the copy the user's choice would be lost when the list is refilled.
void TListBox::CNCommand(uint16_t Code)
{
    if (Code == LBN_SELCHANGE) {
        FItemIndex = ItemIndex();
        if (MultiSelect)
            for (int i = 0; i < Items.Count(); ++i) FSelected[static_cast<size_t>(i)] = Selected(i);
        if (OnSelectionChange) OnSelectionChange(this);
        Click();
    } else if (Code == LBN_DBLCLK) {
        DblClick();
    }
}

void TListBox::TranslateProperties()
{
    TWinControl::TranslateProperties();
    std::vector<std::string> L = Items.Lines();
    TranslateLines("Items", L);
    Items.Assign(std::move(L));
}

// ---- TCheckListBox

TCheckListBox::TCheckListBox(TComponent* AOwner) : TListBox(AOwner)
{
    // Replaces the handler set by the TListBox constructor, so its steps are repeated here.
    // FChecked is resized before FillWindow, because CNDrawItem indexes it for every row it draws.
    Items.OnChange = [this] {
        FSelected.resize(static_cast<size_t>(Items.Count()));
        FChecked.resize(static_cast<size_t>(Items.Count()));
        if (FItemIndex >= Items.Count()) FItemIndex = -1;
        FillWindow();
    };
}

// The rows are drawn by CNDrawItem. LBS_HASSTRINGS makes the window still store the strings, which
// an owner-drawn list box otherwise doesn't do.
void TCheckListBox::CreateParams(TCreateParams& P)
{
    TListBox::CreateParams(P);
    P.Style |= LBS_OWNERDRAWFIXED | LBS_HASSTRINGS;
}

void TCheckListBox::InitializeWnd()
{
    TListBox::InitializeWnd();
    UpdateItemHeight();
}

// In a list with fixed row heights, index 0 sets the height of all rows. It depends on font and
// resolution, so it is set at creation and again when the font changes. Text 15 high gives max(15,
// 13) + 4 = 19 at 96 DPI.
void TCheckListBox::UpdateItemHeight()
{
    if (!FHandle) return;
    SendMessageW(FHandle, LB_SETITEMHEIGHT, 0,
                 std::max(MeasureText("").cy, CheckSize(CurrentPPI())) + Scale96ToForm(4));
    InvalidateRect(FHandle, nullptr, TRUE);
}

void TCheckListBox::FontChanged()
{
    TListBox::FontChanged();
    UpdateItemHeight();
}

// The width of the check column. MouseDown uses it as the clickable area and CNDrawItem as the
// start of the text, so both stay aligned.
int TCheckListBox::CheckWidth() const
{
    return CheckSize(CurrentPPI()) + Scale96ToForm(6);
}

bool TCheckListBox::Checked(int Index) const
{
    Items.Strings(Index);
    return FChecked[static_cast<size_t>(Index)];
}

// Raises no events; those belong to Toggle, the path for user input. Only the row concerned is
// repainted.
void TCheckListBox::SetChecked(int Index, bool Value)
{
    Items.Strings(Index);
    FChecked[static_cast<size_t>(Index)] = Value;
    if (FHandle) {
        RECT R;
        if (SendMessageW(FHandle, LB_GETITEMRECT, static_cast<WPARAM>(Index), reinterpret_cast<LPARAM>(&R)) != LB_ERR)
            InvalidateRect(FHandle, &R, TRUE);
    }
}

// An index out of range is ignored without an exception, so KeyDown can pass the -1 that ItemIndex
// returns when there is no current item. The state changes before the events run.
void TCheckListBox::Toggle(int Index)
{
    if (Index < 0 || Index >= Items.Count()) return;
    SetChecked(Index, !Checked(Index));
    if (OnItemClick) OnItemClick(this, Index);
    if (OnClickCheck) OnClickCheck(this);
}

void TCheckListBox::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TListBox::MouseDown(Button, Shift, X, Y);
    if (Button != mbLeft || X >= CheckWidth() || !FHandle) return;
    // The low word of the answer is the item index and the high word is nonzero for a point
    // outside, in which case nothing is toggled.
    const LRESULT Hit = SendMessageW(FHandle, LB_ITEMFROMPOINT, 0, MAKELPARAM(X, Y));
    if (HIWORD(Hit) == 0) Toggle(LOWORD(Hit));
}

// The base class sees the key first; if a handler there sets Key to 0, nothing is toggled. Setting
// it to 0 here marks the space as used.
void TCheckListBox::KeyDown(uint16_t& Key, TShiftState Shift)
{
    TListBox::KeyDown(Key, Shift);
    if (Key == VK_SPACE) {
        Toggle(ItemIndex());
        Key = 0;
    }
}

bool TCheckListBox::CNDrawItem(TMessage& M)
{
    auto* D = reinterpret_cast<DRAWITEMSTRUCT*>(M.LParam);
    // An empty list box with focus sends an item ID of -1, stored unsigned; the cast makes it
    // negative again. Returning false leaves the message undrawn.
    if (static_cast<int>(D->itemID) < 0 || static_cast<int>(D->itemID) >= Items.Count()) return false;
    const bool Sel = (D->itemState & ODS_SELECTED) != 0;
    HBRUSH Back = GetSysColorBrush(Sel ? COLOR_HIGHLIGHT : COLOR_WINDOW);
    FillRect(D->hDC, &D->rcItem, Back);
    const int CS = CheckSize(CurrentPPI());
    // Centres the box in the row: a row from 40 to 60 with a 13 pixel box gives 40 + 7 / 2 = 43 in
    // whole numbers.
    const int Top = D->rcItem.top + (D->rcItem.bottom - D->rcItem.top - CS) / 2;
    RECT Box{D->rcItem.left + Scale96ToForm(2), Top, D->rcItem.left + Scale96ToForm(2) + CS, Top + CS};
    DrawFrameControl(D->hDC, &Box, DFC_BUTTON, DFCS_BUTTONCHECK | (FChecked[D->itemID] ? DFCS_CHECKED : 0));
    HGDIOBJ Old = SelectObject(D->hDC, Font().Handle());
    SetBkMode(D->hDC, TRANSPARENT);
    SetTextColor(D->hDC, GetSysColor(Sel ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    RECT T = D->rcItem;
    T.left += CheckWidth();
    const std::wstring W = Wide(Items[static_cast<int>(D->itemID)]);
    DrawTextW(D->hDC, W.c_str(), static_cast<int>(W.size()), &T, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    SelectObject(D->hDC, Old);
    // The focus rectangle is drawn last, since the background fill would cover it.
    if (D->itemState & ODS_FOCUS) DrawFocusRect(D->hDC, &D->rcItem);
    M.Result = TRUE;
    return true;
}

// ---- TGroupBox

TGroupBox::TGroupBox(TComponent* AOwner) : TCustomControl(AOwner)
{
    FWidth = 185;
    FHeight = 105;
    FBaseBounds = Bounds(0, 0, 185, 105);
    SetParentColor(true);
}

// The area left for child controls. With text 15 high at 96 DPI it loses 6 pixels at the left,
// right and bottom, and max(15, 6) + 2 = 17 at the top for the caption. In a box smaller than its
// borders the width or height becomes 0, not negative.
TRect TGroupBox::AdjustedClientRect() const
{
    TRect R = TCustomControl::AdjustedClientRect();
    const int Frame = Scale96ToForm(6);
    R.Left += Frame;
    R.Right -= Frame;
    R.Top += std::max(MeasureText("").cy, Frame) + Scale96ToForm(2);
    R.Bottom -= Frame;
    if (R.Right < R.Left) R.Right = R.Left;
    if (R.Bottom < R.Top) R.Bottom = R.Top;
    return R;
}

void TGroupBox::Paint()
{
    TCanvas& C = Canvas();
    const int TH = MeasureText("").cy;
    // The frame starts at half the text height, so its top line runs through the middle of the
    // caption.
    RECT Frame{0, TH / 2, FWidth, FHeight};
    DrawEdge(C.Handle(), &Frame, EDGE_ETCHED, BF_RECT);
    if (!Caption().empty()) {
        const TSize T = MeasureText(Caption());
        const int X = Scale96ToForm(8);
        C.Brush.Color = EffectiveColor();
        // Wipes the frame line behind the caption, with 2 pixels to spare on either side, so this
        // must come after DrawEdge. The clear brush then lets the text be drawn without its own
        // background, and the solid style is put back for later drawing on this canvas.
        C.FillRect(Bounds(X - 2, 0, T.cx + 4, TH));
        C.Brush.Style = bsClear;
        C.Font.Assign(Font());
        if (!IsEnabled()) C.Font.SetColor(clGrayText);
        C.TextOut(X, 0, Caption());
        C.Brush.Style = bsSolid;
    }
}

void TGroupBox::TextChanged()
{
    TCustomControl::TextChanged();
    ReAlign();
}

} // namespace platform
