#pragma once
// Tool bars: a row (or rows) of flat buttons showing an image of the bar's image list and, when
// the bar says so, a caption below it. Buttons usually take caption, image and click from an
// action.

#include <cstdint>
#include <vector>

#include "Forms.Controls.h"

namespace platform {

class TToolBar;
class TImageList;

class TToolButton : public TGraphicControl {
public:
    explicit TToolButton(TComponent* AOwner);
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int Value);
    // Drawn pressed (a checked action shows so too).
    bool Down() const { return FDown; }
    void SetDown(bool Value);
    TToolBar* ToolBar() const;
    void SetParent(TWinControl* AParent) override;

protected:
    void Paint() override;
    void CalculatePreferredSize(int& PreferredWidth, int& PreferredHeight) override;
    void ActionChange(const TCustomAction& Sender) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseEnter() override;
    void MouseLeave() override;
    void TextChanged() override;
    void VisibleChanged() override;
    void FontChanged() override;

private:
    friend class TToolBar;
    int FImageIndex = -1;
    bool FDown = false;
    bool FPressed = false;
};

class TToolBar : public TCustomControl {
public:
    explicit TToolBar(TComponent* AOwner);
    ~TToolBar() override;
    TImageList* Images() const { return FImages; }
    void SetImages(TImageList* Value);
    // In the bar's pixels (scaled with it); a caption wider than ButtonWidth widens its button.
    int ButtonWidth() const { return FButtonWidth; }
    int ButtonHeight() const { return FButtonHeight; }
    void SetButtonSize(int AWidth, int AHeight);
    bool ShowCaptions() const { return FShowCaptions; }
    void SetShowCaptions(bool Value);
    // Only a hot or pressed button shows its face.
    bool Flat = true;
    // Buttons that do not fit the width go to a new row.
    bool Wrapable = true;
    // Space before the first button of each row.
    int Indent = 0;

    int ButtonCount() const;
    TToolButton* Buttons(int Index) const;
    // The size the visible buttons take laid out in rows of RowWidth.
    TSize WrapButtonsSize(int RowWidth) const;
    void AutoAdjustLayout(int FromPPI, int ToPPI) override;

protected:
    friend class TToolButton;
    void AlignControls() override;
    void CalculatePreferredSize(int& PreferredWidth, int& PreferredHeight) override;
    void Notification(TComponent* AComponent, TOperation Operation) override;
    TSize ButtonSizeOf(TToolButton& Button) const;

private:
    std::vector<TToolButton*> VisibleButtons() const;
    TImageList* FImages = nullptr;
    int FButtonWidth = 23;
    int FButtonHeight = 22;
    bool FShowCaptions = false;
};

} // namespace platform
