#pragma once
// The quota set-up dialog: the quota's kind, the traffic that counts, flat rate or on/off-peak
// hours, the unit and the allowances. The caller loads the six values, shows the dialog modally
// and reads them back after OK; an allowance that is not a whole number in range keeps the dialog
// open with a message. Windows only.

#include "GUI.ButtonDialog.h"
#include "GUI.QuotaModify.Values.h"

#include "Forms.ExtCtrls.h"
#include "Forms.StdCtrls.h"

namespace tallyra {

// Puts the dialog's button row 20 pixels below Above, across Above's width, and ends the client
// area 20 pixels below it (the quota window and its set-up dialog lay themselves out so).
void PlaceButtonRowBelow(TButtonDialog& Dialog, platform::TControl& Above);

class TfmQuotaModify : public TButtonDialog {
public:
    explicit TfmQuotaModify(platform::TComponent* AOwner);

    // In the dialog's order: kind, hours, traffic, unit, on-peak and off-peak allowance.
    void SetSetup(const TQuotaSetup& Setup);
    // The values shown; the allowances as the last accepted OK read them.
    TQuotaSetup Setup() const;

    void SetQuotaKind(int32_t Value);
    void SetQuotaHours(int32_t Value);
    void SetQuotaTraffic(int32_t Value);
    void SetQuotaUnit(int32_t Value);
    void SetOnPeakAllowance(uint32_t Value);
    void SetOffPeakAllowance(uint32_t Value);
    // Flat rate: one field, "Allowance"; on/off-peak: "Peak allowance" and the off-peak field.
    void ApplyHoursLayout();

    platform::TPanel* pnQuota = nullptr;
    platform::TComboBox* cmbQuotaKind = nullptr;
    platform::TComboBox* cmbQuotaTraffic = nullptr;
    platform::TComboBox* cmbQuotaHours = nullptr;
    platform::TComboBox* cmbAllowanceUnit = nullptr;
    platform::TPanel* pnOnPeak = nullptr;
    platform::TPanel* pnOffPeak = nullptr;
    platform::TLabel* lbOnPeakAllowance = nullptr;
    platform::TEdit* edOnPeakAllowance = nullptr;
    platform::TEdit* edOffPeakAllowance = nullptr;

protected:
    void ValidateInput(bool& Valid) override;
    void DoShow() override;

private:
    TQuotaSetup FAccepted;
};

} // namespace tallyra
