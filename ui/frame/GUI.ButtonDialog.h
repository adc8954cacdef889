#pragma once
// The base of the program's OK/Cancel dialogs: the dialog base with the shared button row along
// the bottom, and a check of the input that OK consults before the dialog closes. Windows only.

#include "GUI.DialogBase.h"
#include "GUI.DialogButtonRow.h"

namespace tallyra {

class TButtonDialog : public platform::TDialogBase {
public:
    explicit TButtonDialog(platform::TComponent* AOwner);
    // OK no longer closes by itself, and the row comes last in the tab order, after the controls
    // descendants add.
    void AfterConstruction() override;

    TDialogButtonRow* ButtonRow() const { return bpModalResult; }

protected:
    // Called with Valid true. An override that clears it has told the user why; the dialog stays
    // open.
    virtual void ValidateInput(bool& Valid);
    void OKButtonClick(platform::TObject* Sender);

    TDialogButtonRow* bpModalResult;
};

// Lets the dialog base tell the button row from its other children; start-up calls it once.
void RegisterDialogButtonRow();

} // namespace tallyra
