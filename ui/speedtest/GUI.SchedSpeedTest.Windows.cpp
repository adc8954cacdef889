/*
 * Lets the user switch automatic speed tests on and choose their interval, then writes both to the
 * settings. EditSpeedTestSchedule() drives it: it fills the dialog from the settings, runs it
 * modally and copies the values back only on OK. The interval lives in two linked controls, an
 * edit and an up-down, and the edit's text has priority when read. The same range check both greys
 * out OK while typing and decides whether the dialog may close.
 */
#include "GUI.SchedSpeedTest.h"

#include "Core.Lang.h"
#include "Core.Settings.h"
#include "GUI.Common.h"

#include <memory>

namespace tallyra {

using namespace platform;

TfmSchedSpeedTest::TfmSchedSpeedTest(TComponent* AOwner) : TButtonDialog(AOwner)
{
    SetName("fmSchedSpeedTest");
    SetCaption(Translate("Scheduled Speed Tests"));
    SetAutoSize(true);
    SetClientSize(448, 184);

    hvHeading = new TFormHtmlView(this);
    hvHeading->SetName("hvHeading");
    hvHeading->SetAlign(alTop);
    hvHeading->Constraints.MinWidth = 440;
    hvHeading->SetParent(this);
    hvHeading->SetCaption(Translate("Here you can schedule speed tests to run automatically. Please note this will "
                                    "use a share of your usage allowance."));

    gbSettings = new TGroupBox(this);
    gbSettings->SetName("gbSettings");
    gbSettings->SetCaption(Translate("Settings"));
    gbSettings->SetAlign(alTop);
    // A top beyond the heading's keeps the group below it, since controls aligned to the top stack
    // by their Top value.
    gbSettings->SetTop(200);
    gbSettings->BorderSpacing.Top = 8;
    gbSettings->SetAutoSize(true);
    gbSettings->ChildSizing.LeftRightSpacing = 12;
    gbSettings->ChildSizing.TopBottomSpacing = 12;
    gbSettings->ChildSizing.Layout = cclLeftToRightThenTopToBottom;
    gbSettings->ChildSizing.ControlsPerLine = 3;
    gbSettings->SetParent(this);

    cbEnableScheduledTest = new TCheckBox(this);
    cbEnableScheduledTest->SetName("cbEnableScheduledTest");
    cbEnableScheduledTest->SetCaption(Translate("Run a speed test every (minutes)"));
    cbEnableScheduledTest->SetAutoSize(true);
    cbEnableScheduledTest->BorderSpacing.CellAlignVertical = ccaCenter;
    cbEnableScheduledTest->SetParent(gbSettings);

    edInterval = new TEdit(this);
    edInterval->SetName("edInterval");
    edInterval->NumbersOnly = true;
    edInterval->SetWidth(64);
    edInterval->BorderSpacing.Left = 12;
    edInterval->BorderSpacing.CellAlignHorizontal = ccaLeftTop;
    edInterval->BorderSpacing.CellAlignVertical = ccaCenter;
    edInterval->SetParent(gbSettings);
    edInterval->SetText("5");
    // Hooked up only after the first text is set: the handler reads udInterval, which does not
    // exist until the next statement.
    edInterval->OnChange = [this](TObject* Sender) { edIntervalChange(Sender); };

    udInterval = new TUpDown(this);
    udInterval->SetName("udInterval");
    udInterval->BorderSpacing.CellAlignHorizontal = ccaLeftTop;
    udInterval->BorderSpacing.CellAlignVertical = ccaCenter;
    udInterval->SetParent(gbSettings);
    udInterval->SetRange(SpeedTestMinutesMin, SpeedTestMinutesMax);
    udInterval->Increment = 5;
    udInterval->SetPosition(5);
    udInterval->SetAssociate(edInterval);

    bpModalResult->SetTop(400);
}

// A typed 7 is returned as 7 even though the up-down steps by 5. Text that is no number or lies
// out of range, such as 2000, falls back to the up-down's position.
int TfmSchedSpeedTest::Minutes() const
{
    int32_t Value = 0;
    if (TryStrToInt(edInterval->Text(), Value) && Value >= SpeedTestMinutesMin && Value <= SpeedTestMinutesMax)
        return Value;
    return udInterval->Position();
}

void TfmSchedSpeedTest::SetValues(bool Enabled, int Minutes)
{
    cbEnableScheduledTest->SetChecked(Enabled);
    udInterval->SetPosition(Minutes);
    // The text is read back from the up-down rather than taken from Minutes, so both controls show
    // the same number even if the up-down adjusted it.
    edInterval->SetText(std::to_string(udInterval->Position()));
}

void TfmSchedSpeedTest::edIntervalChange(TObject*)
{
    // Runs on each change of the text: typing 15 disables OK at "1" and enables it again at "15".
    bpModalResult->OKButton()->SetEnabled(IntervalTextValid(edInterval->Text(), udInterval->Min(), udInterval->Max()));
}

void TfmSchedSpeedTest::ValidateInput(bool& Valid)
{
    // Enter reaches OK even while it is disabled.
    Valid = IntervalTextValid(edInterval->Text(), udInterval->Min(), udInterval->Max());
}

bool EditSpeedTestSchedule(TComponent* Owner)
{
    // The deleter calls Free(), so the dialog goes away on the cancel path as well as after OK.
    std::unique_ptr<TfmSchedSpeedTest, void (*)(TfmSchedSpeedTest*)> Dialog(Create<TfmSchedSpeedTest>(Owner),
                                                                            [](TfmSchedSpeedTest* D) { D->Free(); });
    TSettings& Settings = GetSettings();
    Dialog->SetValues(Settings.EnableAutoSpeedTest, Settings.AutoSpeedTestMinutes);
    // Leaving by anything but OK returns before the settings are touched.
    if (Dialog->ShowModal() != mrOK) return false;
    Settings.EnableAutoSpeedTest = Dialog->Enabled();
    Settings.AutoSpeedTestMinutes = Dialog->Minutes();
    Settings.Save();
    return true;
}

} // namespace tallyra
