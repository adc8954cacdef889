/*
 * Turns key presses into one 16-bit hot-key value and paints its text in an edit-like box. KeyDown
 * passes each key with the modifiers to Capture, which decides on the new value without touching
 * the control, and Paint shows it through HotKeyText. Capture also uses HotKeyText as its test:
 * what has no text is not accepted. The caret exists only between DoEnter and DoExit.
 */
#include "HotKey.h"

#include "Forms.Graphics.h"
#include "Forms.Menus.h"
#include "OSUtil.h"

#include <windows.h>

namespace tallyra {

using namespace platform;

namespace {

bool IsModifierKey(uint16_t Key)
{
    switch (Key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    case VK_RMENU:
        return true;
    default:
        return false;
    }
}

// The shift state passed to KeyDown is not used for the Windows keys; the high bit of GetKeyState
// tells that a key is down.
bool WindowsKeyHeld()
{
    return (GetKeyState(VK_LWIN) & 0x8000) != 0 || (GetKeyState(VK_RWIN) & 0x8000) != 0;
}

} // namespace

THotKey::THotKey(TComponent* AOwner) : TCustomControl(AOwner)
{
    SetCursor(crIBeam);
    TabStop = true;
    SetBounds(0, 0, 121, 23);
    SetColor(clWindow);
}

void THotKey::CreateParams(TCreateParams& Params)
{
    TCustomControl::CreateParams(Params);
    Params.Style |= WS_BORDER;
}

std::string THotKey::HotKeyText(uint16_t Value)
{
    const uint16_t Key = Value & 0xFF;
    // A modifier pressed on its own is the start of a combination, not one.
    if (Key == 0 || IsModifierKey(Key)) return {};
    // The Meta flag is taken out before the conversion and put in front as text afterwards.
    const std::string Text = ShortCutToText(static_cast<TShortCut>(Value & ~scMeta));
    return (Value & scMeta) && !Text.empty() ? "Meta+" + Text : Text;
}

uint16_t THotKey::Capture(uint16_t Current, uint16_t Key, TShiftState Shift, bool Meta)
{
    if (Key == VK_TAB) return Current;
    uint16_t Modifiers = 0;
    if (Shift & ssShift) Modifiers |= scShift;
    if (Shift & ssCtrl) Modifiers |= scCtrl;
    if (Shift & ssAlt) Modifiers |= scAlt;
    if (Meta) Modifiers |= scMeta;
    // Only the bare keys clear the value; with a modifier they are captured like other keys.
    if ((Key == VK_BACK || Key == VK_DELETE) && Modifiers == 0) return 0;
    // A alone becomes 0x41 with scCtrl, the same value as Ctrl+A.
    if (Modifiers == 0) Modifiers = scCtrl;
    const uint16_t Value = static_cast<uint16_t>((Key & 0xFF) | Modifiers);
    return HotKeyText(Value).empty() ? Current : Value;
}

// Tab is left out so that it can still move the focus.
bool THotKey::WantsKey(uint16_t Key) const
{
    return Key != VK_TAB;
}

void THotKey::KeyDown(uint16_t& Key, TShiftState Shift)
{
    TCustomControl::KeyDown(Key, Shift);
    // A key set to 0 by the inherited handling is already used up and must not be captured.
    if (Key == 0) return;
    HotKey = Capture(HotKey, Key, Shift, WindowsKeyHeld());
    // A key the box took is no command besides: Alt+F4 is a hot key here, not the end of the dialog.
    if (Key != VK_TAB) Key = 0;
    Invalidate();
}

void THotKey::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TCustomControl::MouseDown(Button, Shift, X, Y);
    if (CanFocus()) SetFocus();
}

void THotKey::FontChanged()
{
    Invalidate();
    TCustomControl::FontChanged();
}

void THotKey::EnabledChanged()
{
    Invalidate();
    TCustomControl::EnabledChanged();
}

void THotKey::DoEnter()
{
    TCustomControl::DoEnter();
    // The caret is made anew at each entry, 4 pixels shorter than the client area.
    const TRect Client = ClientRect();
    // A caret the system cannot make leaves the box without one; the key capture does not need it.
    if (CreateCaret(static_cast<HWND>(Handle()), nullptr, 1, Client.Height() - 4)) {
        SetCaretPos(2, 1);
        ShowCaret(static_cast<HWND>(Handle()));
    }
    Invalidate();
}

void THotKey::DoExit()
{
    DestroyCaret(); // false only when there is none
    TCustomControl::DoExit();
}

void THotKey::Paint()
{
    TCanvas& C = Canvas();
    const TRect Client = ClientRect();
    C.Brush.Color = clWindow;
    C.Brush.Style = bsSolid;
    C.FillRect(Client);
    if (HotKey == 0) return;
    C.Font.Assign(Font());
    C.Font.SetColor(clGrayText);
    TTextStyle Style;
    Style.Layout = tlCenter;
    C.Brush.Style = bsClear;
    C.TextRect(Client, Client.Left + 5, Client.Top, HotKeyText(HotKey), Style);
}

} // namespace tallyra
