/*
 * Builds a fixed-size dialog with the button row along its bottom and routes OK through a check:
 * the click handler asks ValidateInput and sets the modal result only when the input is accepted.
 */
#include "GUI.ButtonDialog.h"

namespace tallyra {

using namespace platform;

TButtonDialog::TButtonDialog(TComponent* AOwner) : TDialogBase(AOwner)
{
    SetBorderStyle(bsDialog);
    Position = poOwnerFormCenter;
    SetClientSize(256, 192);
    bpModalResult = new TDialogButtonRow(this);
    bpModalResult->SetName("bpModalResult");
    bpModalResult->SetAlign(alBottom);
    bpModalResult->SetParent(this);
    bpModalResult->OKButton()->OnClick = [this](TObject* Sender) { OKButtonClick(Sender); };
}

void TButtonDialog::AfterConstruction()
{
    TDialogBase::AfterConstruction();
    // With mrNone the button sets no result of its own, so OK closes the dialog only through
    // OKButtonClick.
    bpModalResult->OKButton()->ModalResult = mrNone;
    bpModalResult->SetTabOrder(32767);
}

void TButtonDialog::ValidateInput(bool& /*Valid*/) {}

void TButtonDialog::OKButtonClick(TObject* /*Sender*/)
{
    bool Valid = true;
    ValidateInput(Valid);
    if (Valid) SetModalResult(mrOK);
}

void RegisterDialogButtonRow()
{
    TDialogBase::SetButtonRowTest(
        [](const TControl& Control) { return dynamic_cast<const TDialogButtonRow*>(&Control) != nullptr; });
}

} // namespace tallyra
