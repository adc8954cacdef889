#pragma once
// The editor of one scheduled report: delivery and target, format, frequency and content.
// Windows only.

#include "GUI.ButtonDialog.h"

#include "Forms.ExtCtrls.h"
#include "Forms.StdCtrls.h"

namespace tallyra {

class TAutoReport;

class TfmAutoReportsEdit : public TButtonDialog {
public:
    explicit TfmAutoReportsEdit(platform::TComponent* AOwner);
    void SetReport(const TAutoReport& Report);
    void GetReport(TAutoReport& Report) const;
    // The type's label, the browse and e-mail buttons and the target's hint follow the type.
    void ReportTypeChange();
    // A chosen file name selects the format of its ending (compared with letter case).
    void FileChosen(const std::string& Path);

    platform::TLabel *lbReportType, *lbReportTarget, *lbReportFormat, *lbReportFrequency;
    platform::TComboBox *cmbReportType, *cmbReportFormat, *cmbReportFrequency;
    platform::TEdit* edReportTarget;
    platform::TButton* sbBrowse;
    platform::TCheckGroup* cgContent;
    platform::TButton* btEmailSettings;

protected:
    void ValidateInput(bool& Valid) override;
    void WndProc(platform::TMessage& Message) override;
};

} // namespace tallyra
