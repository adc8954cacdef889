/*
 * Lets the user choose a router by SNMP address and interface or by UPnP gateway, and turns the
 * choice into configuration text, a kind and a description. FormCreate fills both halves before
 * the dialog shows; when a router is edited, EditConfig must be set by then, as it decides the
 * starting values. Later a typed address starts a countdown that the timer runs down before
 * QueryWanInterfaces asks that address for its interfaces. CommInfo carries the SNMP settings
 * between known adapters, the settings dialog, the query and the result. FQuerying keeps a second
 * timed query and the settings action out while a query runs.
 */
#include "GUI.RouterSelect.h"

#include "Core.Lang.h"
#include "GUI.Settings.Snmp.h"

#include "Rtl.Clock.h"

namespace tallyra {

using namespace platform;

namespace {

// Controls outside the aligned button row are placed inside the dialog's border themselves.
constexpr int Edge = 20;
// With an Edge on both sides this fills the client width: 20 + 440 + 20 = 480.
constexpr int ViewWidth = 440;
constexpr int Indent = 24;
// Two fields and the 12 pixels between them take 372; starting at 20 + 24 they end at 416, inside
// the right border at 460.
constexpr int FieldWidth = 180;

// A panel of two controls per line, 12 pixels between the columns and 4 between the lines.
TPanel* AddTwoColumnPanel(TWinControl* Parent, const char* Name, TControl* Below)
{
    auto* Panel = new TPanel(Parent);
    Panel->SetName(Name);
    Panel->SetCaption("");
    Panel->ShowCaption = false;
    Panel->SetBevelOuter(bvNone);
    Panel->SetAutoSize(true);
    Panel->ChildSizing.Layout = cclLeftToRightThenTopToBottom;
    Panel->ChildSizing.ControlsPerLine = 2;
    Panel->ChildSizing.HorizontalSpacing = 12;
    Panel->ChildSizing.VerticalSpacing = 4;
    Panel->ChildSizing.EnlargeHorizontal = crsHomogenousChildResize;
    Panel->SetParent(Parent);
    Panel->SetLeft(Edge + Indent);
    Panel->BorderSpacing.Top = 8;
    Panel->SetAnchorSideTop(Below, asrBottom);
    return Panel;
}

TLabel* AddColumnLabel(TPanel* Panel, const char* Name, const char* Caption)
{
    // The owner is the panel's owner, the dialog, while the panel is the parent that places the
    // label.
    auto* Label = new TLabel(Panel->Owner());
    Label->SetName(Name);
    Label->SetCaption(Caption);
    Label->SetParent(Panel);
    return Label;
}

TComboBox* AddColumnList(TPanel* Panel, const char* Name)
{
    auto* List = new TComboBox(Panel->Owner());
    List->SetName(Name);
    List->SetStyle(csDropDownList);
    List->SetParent(Panel);
    List->Constraints.MinWidth = FieldWidth;
    return List;
}

TRadioButton* AddRadio(TWinControl* Parent, const char* Name, const char* Caption, TControl* Below)
{
    auto* Radio = new TRadioButton(Parent);
    Radio->SetName(Name);
    Radio->SetCaption(Caption);
    Radio->SetAutoSize(true);
    Radio->SetParent(Parent);
    // Both radio buttons have the dialog as parent, which makes them one group: checking one
    // clears the other.
    Radio->SetLeft(Edge);
    Radio->BorderSpacing.Top = 12;
    Radio->SetAnchorSideTop(Below, asrBottom);
    return Radio;
}

void FillList(TComboBox* List, const std::vector<std::string>& Items, int Selected)
{
    List->Items.Assign(Items);
    List->SetItemIndex(Selected);
}

} // namespace

TfmRouterSelect::TfmRouterSelect(TComponent* AOwner) : TButtonDialog(AOwner)
{
    SetName("fmRouterSelect");
    SetCaption("Router");
    SetClientSize(480, 360);
    SetAutoSize(true);

    hvRouterInfo = new TFormHtmlView(this);
    hvRouterInfo->SetName("hvRouterInfo");
    hvRouterInfo->SetCaption(
        "Enter your router's IP address and choose the interface that connects it to the Internet.");
    hvRouterInfo->SetParent(this);
    hvRouterInfo->SetBounds(Edge, Edge, ViewWidth, 40);
    hvRouterInfo->Constraints.MinWidth = ViewWidth;

    rbSNMP = AddRadio(this, "rbSNMP", "SNMP", hvRouterInfo);
    rbSNMP->SetChecked(true);
    pnSNMP = AddTwoColumnPanel(this, "pnSNMP", rbSNMP);
    // The order in which controls join the panel is their layout: the two labels fill the first
    // line, the address and the list the second, each under its label.
    lbSNMPTarget = AddColumnLabel(pnSNMP, "lbSNMPTarget", "IP address");
    lbSNMPWanIf = AddColumnLabel(pnSNMP, "lbSNMPWanIf", "WAN interface");
    edSNMPTarget = new TEdit(this);
    edSNMPTarget->SetName("edSNMPTarget");
    edSNMPTarget->SetParent(pnSNMP);
    edSNMPTarget->Constraints.MinWidth = FieldWidth;
    cmbSNMPWanIf = AddColumnList(pnSNMP, "cmbSNMPWanIf");
    lbSNMPTarget->SetFocusControl(edSNMPTarget);
    lbSNMPWanIf->SetFocusControl(cmbSNMPWanIf);

    rbUPnP = AddRadio(this, "rbUPnP", "UPnP", pnSNMP);
    pnUPnP = AddTwoColumnPanel(this, "pnUPnP", rbUPnP);
    lbUPnPTarget = AddColumnLabel(pnUPnP, "lbUPnPTarget", "Gateway name");
    lbUPnPWanIf = AddColumnLabel(pnUPnP, "lbUPnPWanIf", "WAN interface");
    cmbUPnPTarget = AddColumnList(pnUPnP, "cmbUPnPTarget");
    cmbUPnPWanIf = AddColumnList(pnUPnP, "cmbUPnPWanIf");
    lbUPnPTarget->SetFocusControl(cmbUPnPTarget);
    lbUPnPWanIf->SetFocusControl(cmbUPnPWanIf);

    alRouter = new TActionList(this);
    alRouter->SetName("alRouter");
    acSettings = new TAction(this);
    acSettings->SetName("acSettings");
    acSettings->SetCaption("SNMP settings");
    acSettings->SetActionList(alRouter);
    btSettings = bpModalResult->AddButton(Translate("SNMP settings"));
    btSettings->SetName("btSettings");
    btSettings->SetAction(acSettings);

    tmGetSnmpWan = new TTimer(this);
    tmGetSnmpWan->SetName("tmGetSnmpWan");
    tmGetSnmpWan->SetInterval(1000);

    // Connected last, so that checking rbSNMP above calls no handler on a half-built dialog.
    // FormCreate sets the first enabled state itself.
    rbSNMP->OnChange = [this](TObject* Sender) { rbSNMPChange(Sender); };
    rbUPnP->OnChange = [this](TObject* Sender) { rbUPnPChange(Sender); };
    edSNMPTarget->OnChange = [this](TObject* Sender) { edSNMPTargetChange(Sender); };
    tmGetSnmpWan->OnTimer = [this](TObject* Sender) { tmGetSnmpWanTimer(Sender); };
    cmbUPnPTarget->OnChange = [this](TObject* Sender) { cmbUPnPTargetChange(Sender); };
    acSettings->OnExecute = [this](TObject* Sender) { acSettingsExecute(Sender); };
    acSettings->OnUpdate = [this](TObject* Sender) { acSettingsUpdate(Sender); };
}

// Builds the dialog by hand because EditConfig has to be loaded between the constructor and
// AfterConstruction, where FormCreate reads it. The caller frees the result.
TfmRouterSelect* TfmRouterSelect::CreateForEdit(TComponent* AOwner, const std::string& ConfigText)
{
    auto* Dialog = new TfmRouterSelect(AOwner);
    try {
        Dialog->EditConfig = std::make_unique<TSNMPConfig>();
        Dialog->EditConfig->Load(ConfigText);
        Dialog->AfterConstruction();
    } catch (...) {
        // Reached when loading the text or filling the dialog throws; the caller gets no pointer
        // then and could not free it.
        delete Dialog;
        throw;
    }
    return Dialog;
}

void TfmRouterSelect::AfterConstruction()
{
    TButtonDialog::AfterConstruction();
    FormCreate();
}

void TfmRouterSelect::FormCreate()
{
    SnmpQuery = NewSnmpQuery();
    TUPnPServiceRoot& Root = UPnPRoot();
    // Both are read before the SNMP query, so that the time it takes counts towards the wait for a
    // first UPnP answer.
    const bool NoGatewayYet = UPnPFoundNothing(Root);
    const uint64_t Started = GetTickCount64Ms();

    if (EditConfig) {
        edSNMPTarget->SetText(EditConfig->CommInfo.Host);
        CommInfo = EditConfig->CommInfo;
    } else if (!GetKnownCommInfo(AdapterList(), "", CommInfo)) {
        edSNMPTarget->SetText(FirstIPv4DefaultGateway());
    }
    QueryWanInterfaces();

    if (NoGatewayYet && !EditConfig) {
        const uint64_t Passed = GetTickCount64Ms() - Started;
        // The difference is unsigned: without the test, a query longer than the limit would wrap
        // round to an enormous wait.
        if (Passed < UPnPFirstAnswerMs) WaitWithMessages(UPnPFirstAnswerMs - Passed);
    }
    // The configuration being edited is an SNMP one, so the dialog cannot be switched to UPnP
    // then.
    rbUPnP->SetEnabled(!EditConfig);
    ListGateways();
    UpdateEnabled();
}

TSNMPConfig& TfmRouterSelect::SnmpConfig()
{
    // Editing returns the loaded configuration, so values that GetConfigText does not set are kept
    // when it is saved. A new one is made at the first call and reused after.
    if (EditConfig) return *EditConfig;
    if (!FNewConfig) FNewConfig = std::make_unique<TSNMPConfig>();
    return *FNewConfig;
}

std::string TfmRouterSelect::GetConfigText()
{
    if (rbSNMP->Checked()) {
        TSNMPConfig& Config = SnmpConfig();
        Config.CommInfo = CommInfo;
        // The host comes from the field because typing does not touch CommInfo, which can still
        // hold the address before.
        Config.CommInfo.Host = edSNMPTarget->Text();
        Config.WanIfName = cmbSNMPWanIf->Text();
        return Config.Save();
    }
    if (rbUPnP->Checked()) {
        TUPnPConfig Config;
        const int Index = cmbUPnPTarget->ItemIndex();
        // UpnpUdns runs parallel to the gateway list. With no gateway selected the index is -1 and
        // UDN keeps its default.
        if (Index >= 0 && Index < static_cast<int>(UpnpUdns.size())) Config.UDN = UpnpUdns[static_cast<size_t>(Index)];
        Config.Name = cmbUPnPTarget->Text();
        return Config.Save();
    }
    return "";
}

int TfmRouterSelect::GetKind() const
{
    // Tests the buttons in the same order as GetConfigText and GetDescription, so the three agree
    // on the kind.
    return rbSNMP->Checked() ? rkSnmp : rbUPnP->Checked() ? rkUPnP : rkNone;
}

std::string TfmRouterSelect::GetDescription() const
{
    if (rbSNMP->Checked()) return edSNMPTarget->Text() + " " + cmbSNMPWanIf->Text();
    if (rbUPnP->Checked()) return cmbUPnPTarget->Text() + " " + cmbUPnPWanIf->Text();
    return "";
}

void TfmRouterSelect::QueryWanInterfaces()
{
    const std::string Target = edSNMPTarget->Text();
    if (Target.empty()) return;
    std::vector<std::string> Names;
    // Shown, the dialog stays usable through the query, and closing it (Cancel, Escape, OK) ends
    // the query at once; before it shows, its owner takes no input meanwhile.
    TSnmpCancelCheck Cancel;
    if (Showing()) Cancel = [this] { return ModalResult() != mrNone; };
    // Messages can be handled during the query, so the timer and the settings action may come up
    // before it returns; both look at this flag.
    FQuerying = true;
    acSettings->SetEnabled(false);
    bool Found = false;
    try {
        Found = QuerySnmpWanInterfaces(*SnmpQuery, CommInfo, Target, Names, Cancel);
    } catch (...) {
        // Left set, the flag would make the timer put off each later query and keep the settings
        // disabled.
        FQuerying = false;
        throw;
    }
    FQuerying = false;
    acSettings->SetEnabled(rbSNMP->Checked());
    // A failed query leaves the interfaces listed before and their selection in place.
    if (!Found) return;
    // Read before FillList replaces the items, so the current choice can be found again among the
    // new names. The saved interface of an edited router is used when nothing is chosen yet.
    std::string Wanted = cmbSNMPWanIf->Text();
    if (Wanted.empty() && EditConfig) Wanted = EditConfig->WanIfName;
    FillList(cmbSNMPWanIf, Names, SnmpWanSelection(Names, Wanted, EditConfig != nullptr));
}

void TfmRouterSelect::ListGateways()
{
    const std::vector<TUPnPGateway> Gateways = ListUPnPGateways(UPnPRoot());
    // Rebuilt together with the names, so that an index in the list finds its UDN.
    UpnpUdns.clear();
    std::vector<std::string> Names;
    for (const TUPnPGateway& G : Gateways) {
        UpnpUdns.push_back(G.Udn);
        Names.push_back(G.Name);
    }
    FillList(cmbUPnPTarget, Names, Names.empty() ? -1 : 0);
    // Called directly instead of relying on the change event when the selection is set from code.
    ListGatewayServices();
}

void TfmRouterSelect::ListGatewayServices()
{
    const int Index = cmbUPnPTarget->ItemIndex();
    if (Index < 0 || Index >= static_cast<int>(UpnpUdns.size())) return;
    const std::vector<std::string> Services = ListUPnPWanServices(UPnPRoot(), UpnpUdns[static_cast<size_t>(Index)]);
    FillList(cmbUPnPWanIf, Services, Services.empty() ? -1 : 0);
}

void TfmRouterSelect::UpdateEnabled()
{
    for (TControl* C : std::initializer_list<TControl*>{lbSNMPTarget, edSNMPTarget, lbSNMPWanIf, cmbSNMPWanIf})
        C->SetEnabled(rbSNMP->Checked());
    for (TControl* C : std::initializer_list<TControl*>{lbUPnPTarget, cmbUPnPTarget, lbUPnPWanIf, cmbUPnPWanIf})
        C->SetEnabled(rbUPnP->Checked());
}

void TfmRouterSelect::rbSNMPChange(TObject*)
{
    UpdateEnabled();
}

void TfmRouterSelect::rbUPnPChange(TObject*)
{
    UpdateEnabled();
}

void TfmRouterSelect::edSNMPTargetChange(TObject*)
{
    // Each change starts the count again. At one tick a second, 2 becomes 1 and then 0, so the
    // query starts one to two seconds after the last key. Before the dialog is visible, FormCreate
    // sets the text and queries itself.
    if (Visible()) QueryCountdown = 2;
}

void TfmRouterSelect::tmGetSnmpWanTimer(TObject*)
{
    if (QueryCountdown <= 0) return;
    if (--QueryCountdown > 0) return;
    if (FQuerying) {
        // An address typed during a query is asked for once that one is over.
        QueryCountdown = 1;
        return;
    }
    const std::string Target = edSNMPTarget->Text();
    // For another address, settings already known for it are looked up first. The result is not
    // tested, as the query runs either way.
    if (Target != CommInfo.Host) GetKnownCommInfo(AdapterList(), Target, CommInfo);
    QueryWanInterfaces();
}

void TfmRouterSelect::cmbUPnPTargetChange(TObject*)
{
    ListGatewayServices();
}

void TfmRouterSelect::acSettingsUpdate(TObject*)
{
    // UpdateEnabled leaves this action out; its state is set here and around a query.
    acSettings->SetEnabled(rbSNMP->Checked() && !FQuerying);
}

void TfmRouterSelect::acSettingsExecute(TObject*)
{
    // Gives the settings dialog the address now in the field, even if the countdown has not run
    // out.
    CommInfo.Host = edSNMPTarget->Text();
    std::unique_ptr<TfmSnmpSettings, void (*)(TfmSnmpSettings*)> Dialog(Create<TfmSnmpSettings>(this),
                                                                        [](TfmSnmpSettings* D) { D->Free(); });
    Dialog->SetCommInfo(CommInfo);
    if (Dialog->ShowModal() != mrOK) return;
    // Taken over on OK alone, then tried at once without the countdown.
    CommInfo = Dialog->GetCommInfo();
    QueryWanInterfaces();
}

void TfmRouterSelect::ValidateInput(bool& Valid)
{
    TButtonDialog::ValidateInput(Valid);
    if (!Valid) return;
    // The check gets the kind, the counts and the SNMP selection as plain numbers, so it needs no
    // controls.
    CheckRouterChoice({GetKind(), cmbSNMPWanIf->Items.Count(), cmbSNMPWanIf->ItemIndex(), cmbUPnPTarget->Items.Count(),
                       cmbUPnPWanIf->Items.Count()});
}

} // namespace tallyra
