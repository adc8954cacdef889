#pragma once
// The quota window: a summary of the quota's options, the gauge panel of the current period
// (recomputed from the database at every paint), and the reminder's switch and threshold, which
// the window stores when it goes. Its settings button opens the set-up dialog after the password
// check. Windows only.

#include "GUI.ButtonDialog.h"
#include "GUI.LantraDraw.h"

#include "Forms.ComCtrls.h"
#include "Forms.ExtCtrls.h"
#include "Forms.StdCtrls.h"

namespace tallyra {

class TFormHtmlView;

// The gauge panel's paint box: the quota's use, allowances and period at the time of the paint.
class TQuotaInfo : public lantra::TDevicePaintBox {
public:
    explicit TQuotaInfo(platform::TComponent* AOwner);

protected:
    void DrawDevice(lantra::TLantraDrawingCanvas& Canvas, int32_t Width, int32_t Height, float Scale) override;
};

class TfmQuota : public TButtonDialog {
public:
    explicit TfmQuota(platform::TComponent* AOwner);
    void AfterConstruction() override;

    void BuildSummary();
    // The set-up dialog: after the password check; on OK the quota takes its six values.
    void btSetupClick();

    TFormHtmlView* hvSummary = nullptr;
    platform::TPanel* pnInfo = nullptr;
    TQuotaInfo* QuotaInfo = nullptr;
    platform::TCheckBox* cbQuotaNotify = nullptr;
    platform::TSpinEdit* seThreshold = nullptr;
    platform::TButton* btSetup = nullptr;

protected:
    void DoShow() override;
    void VisibleChanged() override;
    void DoClose(platform::TCloseAction& Action) override;
    void BeforeDestruction() override;

private:
    void LayOut();
    bool FStored = false;
};

// The quota window as the tray menu's quota entry.
void RegisterQuotaWindow();

} // namespace tallyra
