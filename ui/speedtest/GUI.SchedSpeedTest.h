#pragma once
// The dialog that schedules speed tests: whether one runs on its own and every how many minutes.
// The check of the interval text is portable; the dialog is Windows only.

#include <string>

#ifdef _WIN32
#include "GUI.ButtonDialog.h"
#include "GUI.FormHtmlView.h"

#include "Forms.ComCtrls.h"
#endif

namespace tallyra {

constexpr int SpeedTestMinutesMin = 5;
constexpr int SpeedTestMinutesMax = 1440;

// The text is a whole number within Min and Max, both included.
bool IntervalTextValid(const std::string& Text, int Min, int Max);

#ifdef _WIN32
class TfmSchedSpeedTest : public TButtonDialog {
public:
    explicit TfmSchedSpeedTest(platform::TComponent* AOwner);

    bool Enabled() const { return cbEnableScheduledTest->Checked(); }
    // The interval as the edit shows it (the up-down learns a typed number only when stepped).
    int Minutes() const;
    void SetValues(bool Enabled, int Minutes);

    TFormHtmlView* hvHeading;
    platform::TGroupBox* gbSettings;
    platform::TCheckBox* cbEnableScheduledTest;
    platform::TEdit* edInterval;
    platform::TUpDown* udInterval;

protected:
    void ValidateInput(bool& Valid) override;

private:
    void edIntervalChange(platform::TObject* Sender);
};

// Opens the dialog over Owner with the saved schedule; after OK stores and saves it. True on OK.
bool EditSpeedTestSchedule(platform::TComponent* Owner);
#endif

} // namespace tallyra
