/*
 * Builds the SNMP settings dialog in code and moves its contents to and from a plain
 * TSnmpSettingsValues. The setters share one path: Values() reads the controls, a helper changes
 * that copy, and ShowValues() writes it back and refreshes which SNMPv3 controls are enabled. The
 * connection test and the check on OK wrap the same round trip around an exchange with the router,
 * so algorithms found there end up in the lists. Host has no control and travels along as a field.
 */
#include "GUI.Settings.Snmp.h"

#include "Core.Lang.h"

namespace tallyra {

using namespace platform;

namespace {

// Controls outside the aligned button row are placed inside the dialog's border themselves.
constexpr int Edge = 20;
constexpr int PageWidth = 400;
constexpr int PageHeight = 260;
constexpr int Inner = 12;
// 400 - 24 - 8 = 368; the password fields leave 120 + 8 of it to the list beside them and are 240
// wide.
constexpr int FieldWidth = PageWidth - 2 * Inner - 8;
constexpr int ListWidth = 120;

TLabel* AddLabel(TWinControl* Parent, const char* Name, const char* Caption, TControl* Below, int Gap)
{
    auto* Label = new TLabel(Parent->Owner());
    Label->SetName(Name);
    Label->SetCaption(Caption);
    Label->SetAutoSize(true);
    Label->SetParent(Parent);
    Label->SetLeft(Inner);
    // Without a control above, the label starts the page at Inner; otherwise it hangs on that
    // control's bottom edge.
    if (Below) {
        Label->BorderSpacing.Top = Gap;
        Label->SetAnchorSideTop(Below, asrBottom);
    } else {
        Label->SetTop(Inner);
    }
    return Label;
}

template <class TField> TField* AddField(TWinControl* Parent, const char* Name, TLabel* Label, int Width)
{
    auto* Field = new TField(Parent->Owner());
    Field->SetName(Name);
    Field->SetParent(Parent);
    // The top of 0 gives way to the anchor below the label.
    Field->SetBounds(Inner, 0, Width, 23);
    Field->BorderSpacing.Top = 4;
    Field->SetAnchorSideTop(Label, asrBottom);
    if (Label) Label->SetFocusControl(Field);
    return Field;
}

TComboBox* AddList(TWinControl* Parent, const char* Name, const std::vector<std::string>& Items)
{
    auto* List = new TComboBox(Parent->Owner());
    List->SetName(Name);
    List->SetStyle(csDropDownList);
    List->SetParent(Parent);
    List->Items.Assign(Items);
    // After the items, since an index can only select an entry that is there.
    List->SetItemIndex(0);
    return List;
}

} // namespace

TfmSnmpSettings::TfmSnmpSettings(TComponent* AOwner) : TButtonDialog(AOwner)
{
    SetName("fmSnmpSettings");
    SetCaption("SNMP settings");
    SetClientSize(440, 344);
    SetAutoSize(true);

    pcDeviceInfo = new TPageControl(this);
    pcDeviceInfo->SetName("pcDeviceInfo");
    pcDeviceInfo->SetParent(this);
    pcDeviceInfo->SetBounds(Edge, Edge, PageWidth, PageHeight);
    const auto AddPage = [this](const char* Name, const char* Caption) {
        TTabSheet* Page = pcDeviceInfo->AddTabSheet();
        Page->SetName(Name);
        Page->SetCaption(Caption);
        return Page;
    };
    tsSNMPv1 = AddPage("tsSNMPv1", "SNMPv1");
    tsSNMPv2 = AddPage("tsSNMPv2", "SNMPv2c");
    tsSNMPv3 = AddPage("tsSNMPv3", "SNMPv3");

    lbCommunityV1 = AddLabel(tsSNMPv1, "lbCommunityV1", "Community string", nullptr, 0);
    edCommunityV1 = AddField<TMaskEdit>(tsSNMPv1, "edCommunityV1", lbCommunityV1, FieldWidth);
    lbCommunityV2 = AddLabel(tsSNMPv2, "lbCommunityV2", "Community string", nullptr, 0);
    edCommunityV2 = AddField<TMaskEdit>(tsSNMPv2, "edCommunityV2", lbCommunityV2, FieldWidth);

    cmbAuthPriv = AddList(tsSNMPv3, "cmbAuthPriv", SnmpSecurityLevelItems());
    cmbAuthPriv->SetBounds(Inner, Inner, FieldWidth, 23);
    // Attached after AddList() has selected the first entry: the handler reaches controls that are
    // created further down.
    cmbAuthPriv->OnChange = [this](TObject* Sender) { cmbAuthPrivChange(Sender); };
    lbUserName = AddLabel(tsSNMPv3, "lbUserName", "Username", cmbAuthPriv, 12);
    edUserName = AddField<TEdit>(tsSNMPv3, "edUserName", lbUserName, FieldWidth);
    lbAuthPass = AddLabel(tsSNMPv3, "lbAuthPass", "Authentication password", edUserName, 12);
    edAuthPass = AddField<TMaskEdit>(tsSNMPv3, "edAuthPass", lbAuthPass, FieldWidth - ListWidth - 8);
    cmbAuthType = AddList(tsSNMPv3, "cmbAuthType", SnmpAuthTypeItems());
    lbPrivPass = AddLabel(tsSNMPv3, "lbPrivPass", "Privacy (encryption) password", edAuthPass, 12);
    edPrivPass = AddField<TMaskEdit>(tsSNMPv3, "edPrivPass", lbPrivPass, FieldWidth - ListWidth - 8);
    cmbPrivType = AddList(tsSNMPv3, "cmbPrivType", SnmpPrivTypeItems());
    // Beside their passwords: same line, right edge of the fields.
    for (const auto& [List, Edit] : {std::pair{cmbAuthType, edAuthPass}, std::pair{cmbPrivType, edPrivPass}}) {
        // The list starts at 12 + 368 - 120 = 260 and the password field ends at 12 + 240 = 252,
        // which leaves a gap of 8.
        List->SetBounds(Inner + FieldWidth - ListWidth, 0, ListWidth, 23);
        List->SetAnchorSideTop(Edit, asrTop);
    }
    for (TMaskEdit* Edit : {edCommunityV1, edCommunityV2, edAuthPass, edPrivPass}) Edit->PasswordChar = U'\u25CF';

    acSNMP = new TActionList(this);
    acSNMP->SetName("acSNMP");
    acTest = new TAction(this);
    acTest->SetName("acTest");
    acTest->SetCaption("Test Connection");
    acTest->SetActionList(acSNMP);
    acTest->OnExecute = [this](TObject* Sender) { acTestExecute(Sender); };
    acTest->OnUpdate = [this](TObject* Sender) { acTestUpdate(Sender); };
    btTest = bpModalResult->AddButton(Translate("Test Connection"));
    btTest->SetName("btTest");
    btTest->SetAction(acTest);

    pcDeviceInfo->SetActivePageIndex(0);
    // Comes last because it touches the six password controls, which must all exist by then.
    UpdateEnabled();
}

// The lists are read as positions, not as SNMP codes; GetSnmpValues() does that conversion.
TSnmpSettingsValues TfmSnmpSettings::Values() const
{
    TSnmpSettingsValues V;
    V.Host = Host;
    V.Page = pcDeviceInfo->ActivePageIndex();
    V.CommunityV1 = edCommunityV1->Text();
    V.CommunityV2 = edCommunityV2->Text();
    V.UserName = edUserName->Text();
    V.AuthPass = edAuthPass->Text();
    V.PrivPass = edPrivPass->Text();
    V.SecLevel = cmbAuthPriv->ItemIndex();
    V.AuthType = cmbAuthType->ItemIndex();
    V.PrivType = cmbPrivType->ItemIndex();
    return V;
}

void TfmSnmpSettings::ShowValues(const TSnmpSettingsValues& V)
{
    Host = V.Host;
    if (V.Page != pcDeviceInfo->ActivePageIndex()) pcDeviceInfo->SetActivePageIndex(V.Page);
    edCommunityV1->SetText(V.CommunityV1);
    edCommunityV2->SetText(V.CommunityV2);
    edUserName->SetText(V.UserName);
    edAuthPass->SetText(V.AuthPass);
    edPrivPass->SetText(V.PrivPass);
    cmbAuthPriv->SetItemIndex(V.SecLevel);
    cmbAuthType->SetItemIndex(V.AuthType);
    cmbPrivType->SetItemIndex(V.PrivType);
    // Called directly, so that the enabled state follows the new level without depending on the
    // list's OnChange.
    UpdateEnabled();
}

// Starts from what is shown, so whatever SetSnmpValues() leaves alone stays in the controls.
void TfmSnmpSettings::SetCommInfo(const TCommInfo& Info)
{
    TSnmpSettingsValues V = Values();
    SetSnmpValues(V, Info);
    ShowValues(V);
}

TCommInfo TfmSnmpSettings::GetCommInfo() const
{
    return GetSnmpValues(Values());
}

// Takes codes, not list positions, and keeps the user name, passwords and host.
void TfmSnmpSettings::SetAlgorithms(uint8_t Level, uint8_t AuthCode, uint8_t PrivCode)
{
    TSnmpSettingsValues V = Values();
    SetSnmpAlgorithms(V, Level, AuthCode, PrivCode);
    ShowValues(V);
}

void TfmSnmpSettings::UpdateEnabled()
{
    // Position 1 leaves the privacy controls disabled and position 2 enables them. A disabled
    // field keeps its text, and Values() still reads it.
    const TSnmpV3Enabled E = SnmpV3EnabledAt(cmbAuthPriv->ItemIndex());
    for (TControl* C : std::initializer_list<TControl*>{lbAuthPass, edAuthPass, cmbAuthType}) C->SetEnabled(E.Auth);
    for (TControl* C : std::initializer_list<TControl*>{lbPrivPass, edPrivPass, cmbPrivType}) C->SetEnabled(E.Priv);
}

void TfmSnmpSettings::cmbAuthPrivChange(TObject*)
{
    UpdateEnabled();
}

// Reads the controls afresh at each update, so the fields need no change handlers of their own for
// the button to follow them.
void TfmSnmpSettings::acTestUpdate(TObject*)
{
    acTest->SetEnabled(GetCommInfo().IsComplete());
}

void TfmSnmpSettings::acTestExecute(TObject*)
{
    // The test may fill in detected algorithms, so the values are shown again whatever its result.
    TSnmpSettingsValues V = Values();
    TestSnmpConnection(V);
    ShowValues(V);
}

// A refusal by the base class ends the check before the router is asked. A failed detection clears
// Valid, which keeps the dialog open. The values must go back into the controls, because
// GetCommInfo() reads the algorithms from there after OK.
void TfmSnmpSettings::ValidateInput(bool& Valid)
{
    TButtonDialog::ValidateInput(Valid);
    if (!Valid) return;
    const std::unique_ptr<TSnmpQuery> Query = NewSnmpQuery();
    TSnmpSettingsValues V = Values();
    Valid = DetectSnmpAlgorithms(*Query, V);
    ShowValues(V);
}

} // namespace tallyra
