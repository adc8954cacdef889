#pragma once
// The advanced values editor: eight values without a control elsewhere, in a parameter and value
// grid. It edits a copy the settings window holds, which reaches the settings only with the
// window's OK or Apply. Windows only.

#include "GUI.ButtonDialog.h"

#include "Forms.ValueList.h"

namespace tallyra {

class THidden;

class TfmHiddenSettings : public TButtonDialog {
public:
    // Values is read now and written back when the dialog goes, however it was closed.
    TfmHiddenSettings(platform::TComponent* AOwner, THidden& Values);
    void BeforeDestruction() override;

    platform::TValueListEditor* veHiddenSettings;
    // Whether row ARow (1 to 8) is drawn bold: its value differs from its default.
    bool RowBold(int ARow) const;

protected:
    void DoShow() override;

private:
    THidden& FValues;
};

} // namespace tallyra
