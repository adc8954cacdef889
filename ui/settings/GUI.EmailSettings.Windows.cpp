/*
 * Edits the mail server settings and one address, and can send a test message with the values on
 * screen. Execute runs the whole cycle: load from the settings, show, and on OK store and save;
 * the address comes and goes through its parameter. The automatic check box hides the server
 * fields, and together with the host and address texts it decides whether a test is possible.
 * While a test runs, FTesting blocks a second one, and FAlive tells a late result whether the
 * dialog still exists.
 */
#include "GUI.EmailSettings.h"

#include "Core.EmailSettings.h"
#include "Core.Lang.h"
#include "Core.Settings.h"
#include "GUI.Common.h"
#include "GUI.DialogFields.h"
#include "General.Email.h"

#include "Forms.Forms.h"

namespace tallyra {

using namespace platform;

TfmEmailSettings::TfmEmailSettings(TComponent* AOwner)
    : TButtonDialog(AOwner), FAlive(std::make_shared<TfmEmailSettings*>(this))
{
    SetCaption("Email Settings");
    SetAutoSize(true);
    cbSmtpAuto = new TCheckBox(this);
    cbSmtpAuto->SetCaption("Use automatic settings");
    StackTop(cbSmtpAuto);
    cbSmtpAuto->TabStop = true;
    cbSmtpAuto->BorderSpacing.Around = 12;
    cbSmtpAuto->SetParent(this);
    auto* Grid = new TPanel(this);
    Grid->SetBevelOuter(bvNone);
    Grid->ShowCaption = false;
    StackTop(Grid);
    Grid->SetAutoSize(true);
    Grid->ChildSizing.Layout = cclLeftToRightThenTopToBottom;
    Grid->ChildSizing.ControlsPerLine = 2;
    Grid->ChildSizing.HorizontalSpacing = 12;
    Grid->ChildSizing.VerticalSpacing = 8;
    Grid->ChildSizing.LeftRightSpacing = 12;
    Grid->ChildSizing.EnlargeHorizontal = crsHomogenousChildResize;
    Grid->SetParent(this);
    // The cells are kept in members so that EnableDisableItems can hide a label and its field in
    // one step.
    edSmtpHost = LabelledField<TEdit>(this, Grid, pnHost, lbSmtpHost, "SMTP server");
    edSmtpHost->Constraints.MinWidth = 214;
    edSmtpAddr = LabelledField<TEdit>(this, Grid, pnAddr, lbSmtpAddr, "Email address");
    edSmtpAddr->Constraints.MinWidth = 214;
    edSmtpUser = LabelledField<TEdit>(this, Grid, pnUser, lbSmtpUser, "Username");
    edSmtpPass = LabelledField<TMaskEdit>(this, Grid, pnPass, lbSmtpPass, "Password");
    edSmtpPass->PasswordChar = U'*';
    auto* Conn = new TPanel(this);
    Conn->SetBevelOuter(bvNone);
    Conn->ShowCaption = false;
    StackTop(Conn);
    Conn->SetAutoSize(true);
    Conn->BorderSpacing.Left = 12;
    Conn->BorderSpacing.Right = 12;
    Conn->BorderSpacing.Top = 8;
    Conn->BorderSpacing.Bottom = 12;
    Conn->SetParent(this);
    pnConn = Conn;
    lbConnType = new TLabel(this);
    lbConnType->SetCaption("Connection");
    StackTop(lbConnType);
    lbConnType->BorderSpacing.Bottom = 3;
    lbConnType->SetParent(Conn);
    cmbSmtpConn = new TComboBox(this);
    cmbSmtpConn->SetStyle(csDropDownList);
    // The position is stored as SmtpConn, so the order of the items must not change.
    cmbSmtpConn->Items.Assign({"Regular", "Secure to standard port (STARTTLS)", "Secure to dedicated port (TLS)"});
    StackTop(cmbSmtpConn);
    cmbSmtpConn->TabStop = true;
    cmbSmtpConn->SetParent(Conn);
    lbConnType->SetFocusControl(cmbSmtpConn);
    btTest = bpModalResult->AddButton(Translate("Test"));
    btTest->OnClick = [this](TObject*) { RunTest(); };
    cbSmtpAuto->OnChange = [this](TObject*) { EnableDisableItems(); };
    // Of the texts only these two count in CanTest, so the others need no handler.
    for (TEdit* E : {edSmtpHost, edSmtpAddr}) E->OnChange = [this](TObject*) { UpdateTestButton(); };
}

TfmEmailSettings::~TfmEmailSettings()
{
    *FAlive = nullptr;
}

bool TfmEmailSettings::Execute(std::string& Address)
{
    std::unique_ptr<TfmEmailSettings, void (*)(TfmEmailSettings*)> Dialog(Create<TfmEmailSettings>(nullptr),
                                                                          [](TfmEmailSettings* D) { D->Free(); });
    Dialog->LoadFromSettings(Address);
    if (Dialog->ShowModal() != mrOK) return false;
    Dialog->StoreToSettings(Address);
    GetSettings().Save();
    return true;
}

void TfmEmailSettings::LoadFromSettings(const std::string& Address)
{
    const TSettings& S = GetSettings();
    edSmtpAddr->SetText(Address);
    edSmtpHost->SetText(S.SmtpHost);
    edSmtpUser->SetText(S.SmtpUser);
    edSmtpPass->SetText(S.GetSmtpPassword());
    cbSmtpAuto->SetChecked(S.SmtpAuto);
    // A value beyond the list selects nothing, and StoreToSettings then keeps the stored one.
    cmbSmtpConn->SetItemIndex(S.SmtpConn <= 2 ? S.SmtpConn : -1);
    EnableDisableItems();
}

// The server fields are stored even when the automatic settings hide them, so the user's own
// server is there again when the box is unchecked later.
void TfmEmailSettings::StoreToSettings(std::string& Address)
{
    TSettings& S = GetSettings();
    Address = edSmtpAddr->Text();
    S.SmtpHost = edSmtpHost->Text();
    S.SmtpUser = edSmtpUser->Text();
    S.SetSmtpPassword(edSmtpPass->Text());
    if (cmbSmtpConn->ItemIndex() >= 0) S.SmtpConn = static_cast<uint8_t>(cmbSmtpConn->ItemIndex());
    S.SmtpAuto = cbSmtpAuto->Checked();
}

void TfmEmailSettings::EnableDisableItems()
{
    const bool Own = !cbSmtpAuto->Checked();
    // pnAddr is left out: the address is needed in both modes.
    for (TPanel* P : {pnHost, pnUser, pnPass, pnConn}) P->SetVisible(Own);
    UpdateTestButton();
}

bool TfmEmailSettings::CanTest() const
{
    // With automatic settings off, an empty host fails whatever the address; with them on, a@b is
    // enough.
    return (cbSmtpAuto->Checked() || !edSmtpHost->Text().empty()) && edSmtpAddr->Text().find('@') != std::string::npos;
}

void TfmEmailSettings::UpdateTestButton()
{
    btTest->SetEnabled(!FTesting && CanTest());
}

void TfmEmailSettings::GetTestSettings(TEmailSettings& Settings) const
{
    Settings.Automatic = cbSmtpAuto->Checked();
    Settings.SetServer(edSmtpHost->Text());
    Settings.User = edSmtpUser->Text();
    Settings.Password = edSmtpPass->Text();
    // No selection (-1) is sent as 0, the Regular entry.
    Settings.Security = static_cast<uint8_t>(cmbSmtpConn->ItemIndex() < 0 ? 0 : cmbSmtpConn->ItemIndex());
}

// The send runs on the sender's own thread, so that the program's heartbeat goes on while a slow
// server takes its time; the dialog waits with its Test button off and the hourglass shown.
void TfmEmailSettings::RunTest()
{
    // The method is public, so the button's rule is checked again here.
    if (FTesting || !CanTest()) return;
    TEmailSettings Settings;
    GetTestSettings(Settings);
    auto Message = std::make_unique<TEmailMessage>();
    Message->Subject = Translate("Test message from Tallyra");
    Message->Body = Message->Subject;
    Message->Recipients = edSmtpAddr->Text();
    // Set before the send starts, so the button is already off and a second call returns at the
    // top.
    FTesting = true;
    UpdateTestButton();
    SetCursor(crHourGlass);
    std::weak_ptr<TfmEmailSettings*> Alive = FAlive;
    EmailSender().SendInBackground(
        Settings, std::move(Message),
        [Alive](bool Success, const std::string& Error, intptr_t) {
            // The lock fails once the dialog's members are gone, and the null test covers a cell
            // the destructor has cleared but something still holds. Either way the result is
            // dropped without a box.
            auto Dialog = Alive.lock();
            if (!Dialog || !*Dialog) return;
            TfmEmailSettings& D = **Dialog;
            // The dialog is ready for another test before a box appears, and D is not touched
            // after it.
            D.FTesting = false;
            D.SetCursor(crDefault);
            D.UpdateTestButton();
            D.LastTestOk = Success;
            D.LastTestError = Error;
            ++D.TestsDone;
            if (Success)
                ShowSuccess(Translate("Email sent successfully"));
            else
                ShowErrorDetail(Translate("Email sending failed"), Error);
        },
        0);
}

void TfmEmailSettings::ValidateInput(bool& Valid)
{
    // A field the automatic settings hide is not asked for.
    std::vector<TLabel*> Required;
    // LabelledField links each label to its field. IsVisible is asked because the panel around the
    // field is hidden, not the field itself.
    for (TLabel* Label : {lbSmtpHost, lbSmtpAddr})
        if (Label->FocusControl()->IsVisible()) Required.push_back(Label);
    Valid = CheckRequiredFields(Required);
}

} // namespace tallyra
