#pragma once
// The "SNMP settings" dialog: a router's SNMP connection data by version (a community for SNMPv1
// and SNMPv2c, user-based security for SNMPv3), with a connection test and, on OK, the SNMPv3
// algorithms left on Auto detected. Windows only.

#include "GUI.ButtonDialog.h"
#include "GUI.Routers.h"

#include "Forms.ActnList.h"
#include "Forms.ComCtrls.h"
#include "Forms.StdCtrls.h"

namespace tallyra {

class TfmSnmpSettings : public TButtonDialog {
public:
    explicit TfmSnmpSettings(platform::TComponent* AOwner);

    void SetCommInfo(const TCommInfo& Info);
    TCommInfo GetCommInfo() const;
    void SetAlgorithms(uint8_t Level, uint8_t AuthCode, uint8_t PrivCode);

    void cmbAuthPrivChange(platform::TObject* Sender);
    void acTestExecute(platform::TObject* Sender);
    void acTestUpdate(platform::TObject* Sender);

    platform::TPageControl* pcDeviceInfo;
    platform::TTabSheet *tsSNMPv1, *tsSNMPv2, *tsSNMPv3;
    platform::TLabel *lbCommunityV1, *lbCommunityV2, *lbUserName, *lbAuthPass, *lbPrivPass;
    platform::TMaskEdit *edCommunityV1, *edCommunityV2, *edAuthPass, *edPrivPass;
    platform::TEdit* edUserName;
    platform::TComboBox *cmbAuthPriv, *cmbAuthType, *cmbPrivType;
    platform::TActionList* acSNMP;
    platform::TAction* acTest;
    platform::TButton* btTest;
    std::string Host;

protected:
    void ValidateInput(bool& Valid) override;

private:
    TSnmpSettingsValues Values() const;
    void ShowValues(const TSnmpSettingsValues& V);
    void UpdateEnabled();
};

} // namespace tallyra
