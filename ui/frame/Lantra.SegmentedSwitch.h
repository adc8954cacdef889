#pragma once
// A custom-drawn choice control: a rounded track holding one segment per caption, the selected
// one raised as a lighter thumb. Chosen with the mouse or the keyboard, bound to a checked action
// if wanted (two segments: index 1 means checked), shortening its captions with an ellipsis when
// space runs short, following the device scale and right-to-left layout. It knows nothing of the
// program. The layout, hit test, keys, colours and painting stand apart from the window, so that
// they are tested on any host.

#include "Lantra.Canvas.h"
#include "Lantra.CustomControl.h"
#include "Lantra.WebColor.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lantra {

struct TSegmentColors {
    TLantraWebColor Track, Thumb, SelectedText, NormalText, Focus, Shadow;
};

struct TSwitchSegment {
    float NaturalWidth = 0;
    std::string Display;
    bool Truncated = false;
    float Left = 0, Right = 0;
};

struct TSwitchLayout {
    std::vector<TSwitchSegment> Segments;
    float NaturalWidth = 0;
};

// The width of a text in the measuring (weight 600) font.
using TMeasureSwitchText = std::function<float(const std::string& Text)>;

TSwitchLayout LayoutSwitch(const std::vector<std::string>& Captions, float Width, float Scale, bool RightToLeft,
                           const TMeasureSwitchText& Measure);
// The longest prefix of Caption that, without trailing blanks and with "…", fits MaxWidth; "…"
// alone when no character fits, empty when not even that does.
std::string FitSwitchText(const std::string& Caption, float MaxWidth, const TMeasureSwitchText& Measure);
// The segment under the point; -1 for none.
int SwitchIndexAt(const TSwitchLayout& Layout, int Width, int Height, int X, int Y);

// The index a key selects, or -1 when the key is not the switch's (held Alt, Ctrl or the Windows
// key, no items, another key, Space over a valid selection). Key is a virtual-key code.
int SwitchIndexForKey(uint16_t Key, bool ModifierHeld, int ItemIndex, int Count, bool RightToLeft);

// The library's colours: from the background, the font colour and the highlight.
TSegmentColors DefaultSegmentColors(const TLantraWebColor& Background, const TLantraWebColor& Font,
                                    const TLantraWebColor& Highlight);

struct TSwitchFonts {
    TLantraFontHandle Normal = 0; // weight 400
    TLantraFontHandle Selected = 0; // weight 600, also the measuring font
    float LineHeight = 0;
};
// "system-ui,sans-serif" for "default" or an empty name; else the name quoted before it.
std::string SwitchFontFamily(const std::string& FontName);

struct TSwitchPaint {
    int Width = 0, Height = 0;
    float Scale = 1;
    TLantraWebColor ParentBackground;
    TSegmentColors Colors;
    int ItemIndex = -1;
    int HoverIndex = -1;
    bool Enabled = true;
    bool Focused = false;
    bool FocusVisible = false;
};
void PaintSwitch(TLantraCanvas& Canvas, const TSwitchLayout& Layout, const TSwitchFonts& Fonts,
                 const TSwitchPaint& State);

// Windows half: the control.
class TLantraSegmentedSwitch : public TLantraCustomControl {
public:
    explicit TLantraSegmentedSwitch(platform::TComponent* AOwner);
    ~TLantraSegmentedSwitch() override;

    const std::vector<std::string>& Items() const { return FItems; }
    // Copies the captions; the selection stays, even beyond the new items (it then selects nothing).
    void SetItems(const std::vector<std::string>& Value);
    int ItemIndex() const { return FItemIndex; }
    // Negative values become -1; no event.
    void SetItemIndex(int Value);
    // The user's choice: ignored outside the items or when already selected; else DoChange.
    void SelectIndex(int Index);
    bool RightToLeft() const { return FRightToLeft; }
    void SetRightToLeft(bool Value);
    platform::TNotifyEvent OnChange;

    int HoverIndex() const { return FHoverIndex; }
    bool FocusVisible() const { return FFocusVisible; }
    const TSwitchLayout& Layout();
    int IndexAt(int X, int Y);

    bool WantsKey(uint16_t Key) const override;
    void KeyDown(uint16_t& Key, platform::TShiftState Shift) override;
    // A plain click does nothing: the choice is made on button down.
    void Click() override {}

protected:
    virtual TSegmentColors GetColors();
    virtual void DoChange();
    void PaintCanvas() override;
    void MouseDown(platform::TMouseButton Button, platform::TShiftState Shift, int X, int Y) override;
    void MouseMove(platform::TShiftState Shift, int X, int Y) override;
    void MouseLeft() override;
    void DoEnter() override;
    void DoExit() override;
    void CalculatePreferredSize(int& PreferredWidth, int& PreferredHeight) override;
    void ActionChange(const platform::TCustomAction& Sender) override;
    void FontChanged() override;
    void EnabledChanged() override;
    void BoundsChanged() override;

private:
    void ItemsChanged();
    void EnsureFonts();
    void FreeFonts();
    float MeasureSelected(const std::string& Text);

    std::vector<std::string> FItems;
    int FItemIndex = 0;
    int FHoverIndex = -1;
    bool FRightToLeft = false;
    bool FFocusVisible = false;
    uint64_t FMouseFocusTick = 0;
    bool FChanging = false;
    TSwitchFonts FFonts;
    float FFontScale = 0;
    TSwitchLayout FLayout;
    bool FLayoutValid = false;
    float FLayoutWidth = -1;
};

} // namespace lantra
