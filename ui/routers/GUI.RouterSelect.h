#pragma once
// The "Router" dialog: a router to monitor over SNMP (its address, SNMP settings and a WAN
// interface read from its interface table) or over UPnP (a discovered gateway and its WAN
// service). The adapters dialog reads the configuration text, kind and description after OK.
// Windows only.

#include "GUI.ButtonDialog.h"
#include "GUI.FormHtmlView.h"
#include "GUI.Routers.h"

#include "Forms.ActnList.h"
#include "Forms.ExtCtrls.h"
#include "Forms.StdCtrls.h"

#include <memory>
#include <string>
#include <vector>

namespace tallyra {

class TfmRouterSelect : public TButtonDialog {
public:
    explicit TfmRouterSelect(platform::TComponent* AOwner);
    // For an SNMP router's edit: EditConfig is loaded from ConfigText before the creation steps.
    static TfmRouterSelect* CreateForEdit(platform::TComponent* AOwner, const std::string& ConfigText);
    void AfterConstruction() override;

    std::string GetConfigText();
    int GetKind() const;
    std::string GetDescription() const;

    void FormCreate();
    void rbSNMPChange(platform::TObject* Sender);
    void rbUPnPChange(platform::TObject* Sender);
    void edSNMPTargetChange(platform::TObject* Sender);
    void tmGetSnmpWanTimer(platform::TObject* Sender);
    void cmbUPnPTargetChange(platform::TObject* Sender);
    void acSettingsExecute(platform::TObject* Sender);
    void acSettingsUpdate(platform::TObject* Sender);

    TFormHtmlView* hvRouterInfo;
    platform::TRadioButton *rbSNMP, *rbUPnP;
    platform::TPanel *pnSNMP, *pnUPnP;
    platform::TLabel *lbSNMPTarget, *lbSNMPWanIf, *lbUPnPTarget, *lbUPnPWanIf;
    platform::TEdit* edSNMPTarget;
    platform::TComboBox *cmbSNMPWanIf, *cmbUPnPTarget, *cmbUPnPWanIf;
    platform::TActionList* alRouter;
    platform::TAction* acSettings;
    platform::TButton* btSettings;
    platform::TTimer* tmGetSnmpWan;

    std::vector<std::string> UpnpUdns;
    int32_t QueryCountdown = 0;
    TCommInfo CommInfo;
    std::unique_ptr<TSnmpQuery> SnmpQuery;
    std::unique_ptr<TSNMPConfig> EditConfig;

protected:
    void ValidateInput(bool& Valid) override;

private:
    void QueryWanInterfaces();
    void ListGateways();
    void ListGatewayServices();
    void UpdateEnabled();
    TSNMPConfig& SnmpConfig();

    // The configuration a new router's text is saved from (its protected secrets stay with it).
    std::unique_ptr<TSNMPConfig> FNewConfig;
    // A WAN query runs: the dialog stays usable meanwhile, but starts no second one.
    bool FQuerying = false;
};

} // namespace tallyra
