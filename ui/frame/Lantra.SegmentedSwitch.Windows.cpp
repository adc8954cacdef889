/*
 * A row of captions of which one is selected, by mouse, by keyboard or through a linked action.
 * Mouse and keys go through SelectIndex, which sets the index and then notifies by DoChange, while
 * SetItemIndex changes it silently. Painting, hit testing and the preferred size share one cached
 * layout, which Layout rebuilds after a change of items, fonts, direction or width. Fonts belong
 * to the engine canvas and are made on demand by EnsureFonts.
 */
#include "Lantra.SegmentedSwitch.h"

#include "Forms.ActnList.h"
#include "Forms.Graphics.h"
#include "Os.Time.h"

#include <windows.h>
#undef CreateFont

#include <cmath>
#include <cstdlib>

namespace lantra {

using namespace platform;

namespace {

// A focus taken by a click this recent shows no focus ring.
constexpr uint64_t ClickFocusMs = 500;

// The first colour that is not a default one up from Control; the button face when none has one.
TColor EffectiveColorOf(const TControl* Control)
{
    while (Control && IsDefaultColor(Control->Color())) Control = Control->Parent();
    return Control ? Control->Color() : clBtnFace;
}

} // namespace

TLantraSegmentedSwitch::TLantraSegmentedSwitch(TComponent* AOwner) : TLantraCustomControl(AOwner)
{
    TabStop = true;
    SetBounds(0, 0, 160, 28);
}

TLantraSegmentedSwitch::~TLantraSegmentedSwitch()
{
    FreeFonts();
}

void TLantraSegmentedSwitch::SetItems(const std::vector<std::string>& Value)
{
    FItems = Value;
    ItemsChanged();
}

void TLantraSegmentedSwitch::ItemsChanged()
{
    // A hover index beyond a shortened list would point at no item.
    if (FHoverIndex >= static_cast<int>(FItems.size())) FHoverIndex = -1;
    SetCaptionQuiet(FItemIndex >= 0 && FItemIndex < static_cast<int>(FItems.size()) ? FItems[size_t(FItemIndex)] : "");
    FLayoutValid = false;
    if (AutoSize()) AdjustSize();
    Invalidate();
}

// An index past the end is kept with an empty caption, so it can be set before the items;
// ItemsChanged then fills the caption in. Negative values all become -1.
void TLantraSegmentedSwitch::SetItemIndex(int Value)
{
    if (Value < 0) Value = -1;
    if (Value == FItemIndex) return;
    FItemIndex = Value;
    SetCaptionQuiet(Value >= 0 && Value < static_cast<int>(FItems.size()) ? FItems[size_t(Value)] : "");
    Invalidate();
}

// The path for user input: invalid indexes, such as the result of a miss, and the current one are
// ignored, so OnChange fires only for a real change.
void TLantraSegmentedSwitch::SelectIndex(int Index)
{
    if (Index < 0 || Index >= static_cast<int>(FItems.size()) || Index == FItemIndex) return;
    SetItemIndex(Index);
    DoChange();
}

void TLantraSegmentedSwitch::DoChange()
{
    if (OnChange) OnChange(this);
    // While the flag is set, ActionChange does not write the action's state back into the index.
    // The destructor resets it even when a handler throws.
    struct TChanging {
        bool& Flag;
        explicit TChanging(bool& F) : Flag(F) { Flag = true; }
        ~TChanging() { Flag = false; }
    } Changing(FChanging);
    // An auto-checking action flips Checked when it executes, so it ends equal to "index 1".
    if (TCustomAction* A = Action()) A->SetChecked((FItemIndex == 1) != A->AutoCheck);
    // With index 1 and AutoCheck on, Checked was set to false above and executing turns it to
    // true; without AutoCheck it was set to true directly.
    TLantraCustomControl::Click();
}

void TLantraSegmentedSwitch::ActionChange(const TCustomAction& Sender)
{
    TLantraCustomControl::ActionChange(Sender);
    // An action knows only two states, so checked selects index 1 and unchecked index 0.
    if (!FChanging) SetItemIndex(Sender.Checked() ? 1 : 0);
}

void TLantraSegmentedSwitch::SetRightToLeft(bool Value)
{
    if (Value == FRightToLeft) return;
    FRightToLeft = Value;
    FLayoutValid = false;
    Invalidate();
}

void TLantraSegmentedSwitch::EnsureFonts()
{
    const float S = ScaleFactor();
    // Fonts are kept until the scale moves by more than 0.01; a changed font is not noticed here,
    // which is why FontChanged frees them.
    if (FFonts.Selected && std::fabs(S - FFontScale) <= 0.01f) return;
    FreeFonts();
    TLantraFontDescription Desc;
    Desc.Init();
    Desc.Family = SwitchFontFamily(Font().Name());
    // An explicit font height is used as it stands, its sign dropped; 0 means 12 logical pixels
    // times the scale.
    Desc.Size = Font().Height() != 0 ? static_cast<float>(std::abs(Font().Height())) : 12 * S;
    TLantraFontMetrics Metrics;
    Desc.Weight = 400;
    FFonts.Normal = EngineCanvas()->CreateFont(Desc, Metrics);
    Desc.Weight = 600;
    FFonts.Selected = EngineCanvas()->CreateFont(Desc, Metrics);
    // Metrics were last filled by the 600 weight, so the line height is that of the selected font.
    FFonts.LineHeight = Metrics.Height;
    FFontScale = S;
    FLayoutValid = false;
}

// Fonts go back to the canvas that made them; the handles are then reset, so a second call
// releases nothing.
void TLantraSegmentedSwitch::FreeFonts()
{
    if (TLantraCanvas* Canvas = EngineCanvas()) {
        if (FFonts.Normal) Canvas->ReleaseFont(FFonts.Normal);
        if (FFonts.Selected) Canvas->ReleaseFont(FFonts.Selected);
    }
    FFonts = TSwitchFonts();
    FLayoutValid = false;
}

// Captions are measured in the heavier selected font, so segment widths do not depend on which one
// is selected.
float TLantraSegmentedSwitch::MeasureSelected(const std::string& Text)
{
    return FFonts.Selected ? EngineCanvas()->TextWidth(Text, FFonts.Selected) : 0.0f;
}

const TSwitchLayout& TLantraSegmentedSwitch::Layout()
{
    // Must come before the cache test, because new fonts make the cached layout invalid.
    EnsureFonts();
    const float W = static_cast<float>(Width());
    if (FLayoutValid && W == FLayoutWidth) return FLayout;
    FLayout = LayoutSwitch(FItems, W, ScaleFactor(), FRightToLeft,
                           [this](const std::string& Text) { return MeasureSelected(Text); });
    FLayoutValid = true;
    FLayoutWidth = W;
    return FLayout;
}

int TLantraSegmentedSwitch::IndexAt(int X, int Y)
{
    return SwitchIndexAt(Layout(), Width(), Height(), X, Y);
}

TSegmentColors TLantraSegmentedSwitch::GetColors()
{
    const TColor FontColour = Font().Color() == clDefault ? clWindowText : Font().Color();
    return DefaultSegmentColors(GetBackgroundColor(), ColorToWebColor(FontColour), ColorToWebColor(clHighlight));
}

void TLantraSegmentedSwitch::PaintCanvas()
{
    TLantraCanvas* Canvas = EngineCanvas();
    const TSwitchLayout& L = Layout();
    TSwitchPaint State;
    State.Width = ClientWidth();
    State.Height = ClientHeight();
    State.Scale = ScaleFactor();
    State.ParentBackground = ColorToWebColor(EffectiveColorOf(Parent()));
    State.Colors = GetColors();
    State.ItemIndex = FItemIndex;
    State.HoverIndex = FHoverIndex;
    State.Enabled = Enabled();
    State.Focused = Focused();
    State.FocusVisible = FFocusVisible;
    Canvas->SetSize(State.Width, State.Height);
    const float OldScale = Canvas->Scale();
    // The layout is already in scaled pixels, so the canvas must not scale it again; the old scale
    // returns when painting ends.
    Canvas->SetScale(1);
    struct TEnd {
        TLantraCanvas* Canvas;
        float OldScale;
        ~TEnd()
        {
            Canvas->EndPaint();
            Canvas->SetScale(OldScale);
        }
    } Ending{Canvas, OldScale};
    Canvas->BeginPaint(GetPaintDC());
    PaintSwitch(*Canvas, L, FFonts, State);
}

void TLantraSegmentedSwitch::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TLantraCustomControl::MouseDown(Button, Shift, X, Y);
    if (Button != mbLeft) return;
    FFocusVisible = false;
    Invalidate();
    if (!Focused() && CanFocus()) {
        // Set before SetFocus, because DoEnter reads it to tell a click from a focus by keyboard.
        FMouseFocusTick = MonotonicMs();
        SetFocus();
    }
    SelectIndex(IndexAt(X, Y));
}

void TLantraSegmentedSwitch::MouseMove(TShiftState Shift, int X, int Y)
{
    TLantraCustomControl::MouseMove(Shift, X, Y);
    const int Hover = IndexAt(X, Y);
    if (Hover == FHoverIndex) return;
    FHoverIndex = Hover;
    Invalidate();
}

void TLantraSegmentedSwitch::MouseLeft()
{
    FHoverIndex = -1;
    Invalidate();
}

bool TLantraSegmentedSwitch::WantsKey(uint16_t Key) const
{
    return Key == VK_HOME || Key == VK_END || Key == VK_LEFT || Key == VK_RIGHT || Key == VK_UP || Key == VK_DOWN;
}

void TLantraSegmentedSwitch::KeyDown(uint16_t& Key, TShiftState Shift)
{
    TLantraCustomControl::KeyDown(Key, Shift);
    if (Key == 0) return;
    const bool Modifier =
        (Shift & (ssAlt | ssCtrl)) != 0 || (GetKeyState(VK_LWIN) & 0x8000) != 0 || (GetKeyState(VK_RWIN) & 0x8000) != 0;
    const int Index = SwitchIndexForKey(Key, Modifier, FItemIndex, static_cast<int>(FItems.size()), FRightToLeft);
    if (Index < 0) return;
    // The key counts as used even when it leads to the item already selected.
    Key = 0;
    FFocusVisible = true;
    Invalidate();
    SelectIndex(Index);
}

void TLantraSegmentedSwitch::DoEnter()
{
    TLantraCustomControl::DoEnter();
    // A click at tick 1000 that brings focus at 1010 shows no ring, as 10 is below 500. Without a
    // click the tick is 0 and the ring shows; clearing it below keeps an old click from affecting
    // a later entry.
    FFocusVisible = FMouseFocusTick == 0 || MonotonicMs() - FMouseFocusTick >= ClickFocusMs;
    FMouseFocusTick = 0;
    Invalidate();
}

void TLantraSegmentedSwitch::DoExit()
{
    FFocusVisible = false;
    Invalidate();
    TLantraCustomControl::DoExit();
}

void TLantraSegmentedSwitch::CalculatePreferredSize(int& PreferredWidth, int& PreferredHeight)
{
    const TSwitchLayout& L = Layout();
    PreferredWidth = static_cast<int>(L.NaturalWidth);
    // The 0.01 absorbs float noise: 28.004 gives 28 rather than 29, while 28.5 still rounds up to
    // 29.
    PreferredHeight = static_cast<int>(std::ceil(FFonts.LineHeight + 12 * ScaleFactor() - 0.01f));
}

void TLantraSegmentedSwitch::FontChanged()
{
    // Freed first, so the next layout measures with the new font.
    FreeFonts();
    TLantraCustomControl::FontChanged();
    Invalidate();
}

void TLantraSegmentedSwitch::EnabledChanged()
{
    // The hover mark is dropped when the control is enabled or disabled; the next mouse move finds
    // it again.
    FHoverIndex = -1;
    TLantraCustomControl::EnabledChanged();
    Invalidate();
}

void TLantraSegmentedSwitch::BoundsChanged()
{
    TLantraCustomControl::BoundsChanged();
    Invalidate();
}

} // namespace lantra
