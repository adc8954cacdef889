#pragma once
// The row of buttons at the bottom of dialogs and message boxes: the standard OK, Cancel, Close and
// Apply buttons, shown as the dialog needs, and buttons that code adds or a layout places in the
// row, alike in size, right-aligned in a fixed order, with the default and cancel roles and the tab
// order kept. Other children (a check box) stay at the left. Windows only.

#include "GUI.DialogButtons.h"

#include "Forms.ExtCtrls.h"
#include "Forms.StdCtrls.h"

#include <array>
#include <vector>

namespace tallyra {

using TControlArray = std::vector<platform::TControl*>;

class TDialogButtonRow : public platform::TCustomPanel {
public:
    explicit TDialogButtonRow(platform::TComponent* AOwner);

    platform::TButton* GetButton(int Index) const { return FButtons.at(static_cast<size_t>(Index)); }
    platform::TButton* OKButton() const { return GetButton(dbOK); }
    platform::TButton* CancelButton() const { return GetButton(dbCancel); }
    platform::TButton* CloseButton() const { return GetButton(dbClose); }
    platform::TButton* ApplyButton() const { return GetButton(dbApply); }
    TDialogButtonKinds ShowButtons() const { return FShowButtons; }
    void SetShowButtons(TDialogButtonKinds Value);
    const TControlArray& ExtraButtons() const { return FExtra; }

    // A button of the row with that caption, after the extras before it.
    platform::TButton* AddButton(const std::string& Caption);
    void UpdateButtons();

protected:
    void Loaded() override;
    void AlignControls() override;
    void CalculatePreferredSize(int& PreferredWidth, int& PreferredHeight) override;

private:
    bool IsRowButton(const platform::TControl* Control) const;
    // The row buttons in row order: extras, OK, Cancel, Close, Apply.
    TControlArray RowButtons() const;
    void Measure(std::vector<platform::TControl*>& Others, std::vector<TRowChild>& OtherSizes, TControlArray& Buttons,
                 std::vector<TRowChild>& ButtonSizes);
    void RenumberTabOrder();

    std::array<platform::TButton*, 4> FButtons{};
    TDialogButtonKinds FShowButtons = DefaultDialogButtons;
    TControlArray FExtra;
};

} // namespace tallyra
