/*
 * Edits one scheduled report in a dialog: a grid of labelled fields for type, target, format and
 * frequency, with a group of content check boxes below it. SetReport fills the controls from a
 * report and GetReport writes them back, so a caller sets first and reads once the user is done.
 * The list positions are the report's enumeration values, which ties the order of the list items
 * to those types. ReportTypeChange keeps the target's label, buttons and hint in step with the
 * chosen type.
 */
#include "GUI.AutoReports.Edit.h"

#include "Core.AutoReports.h"
#include "Core.Lang.h"
#include "GUI.Common.h"
#include "GUI.DialogFields.h"
#include "GUI.EmailSettings.h"
#include "OSUtil.h"
#include "Rtl.Strings.h"

#include "Forms.Forms.h"

#include <windows.h>

namespace tallyra {

using namespace platform;

TfmAutoReportsEdit::TfmAutoReportsEdit(TComponent* AOwner) : TButtonDialog(AOwner)
{
    SetCaption("Add/Edit");
    SetAutoSize(true);
    auto* Grid = new TPanel(this);
    Grid->SetBevelOuter(bvNone);
    Grid->ShowCaption = false;
    Grid->SetAutoSize(true);
    Grid->SetAlign(alTop);
    Grid->ChildSizing.Layout = cclLeftToRightThenTopToBottom;
    Grid->ChildSizing.ControlsPerLine = 2;
    Grid->ChildSizing.HorizontalSpacing = 12;
    Grid->ChildSizing.VerticalSpacing = 8;
    Grid->ChildSizing.LeftRightSpacing = 12;
    Grid->ChildSizing.TopBottomSpacing = 12;
    Grid->SetParent(this);
    TPanel* Cell = nullptr;
    cmbReportType = LabelledField<TComboBox>(this, Grid, Cell, lbReportType, "Type");
    cmbReportType->SetStyle(csDropDownList);
    // Item order is data here and in the format and frequency lists: GetReport casts the position
    // to the enumeration, so a new item must go where its value says.
    cmbReportType->Items.Assign({"Email", "File", "HTTP POST"});
    edReportTarget = LabelledField<TEdit>(this, Grid, Cell, lbReportTarget, "Target");
    edReportTarget->Constraints.MinWidth = 180;
    cmbReportFormat = LabelledField<TComboBox>(this, Grid, Cell, lbReportFormat, "Format");
    cmbReportFormat->SetStyle(csDropDownList);
    cmbReportFormat->Items.Assign({"HTML", "CSV", "TXT", "XML", "JSON"});
    cmbReportFrequency = LabelledField<TComboBox>(this, Grid, Cell, lbReportFrequency, "Frequency");
    cmbReportFrequency->SetStyle(csDropDownList);
    cmbReportFrequency->Items.Assign({"Daily", "Weekly", "Monthly"});
    sbBrowse = new TButton(this);
    sbBrowse->SetCaption("...");
    sbBrowse->SetAlign(alRight);
    sbBrowse->SetWidth(28);
    // Each later LabelledField call has overwritten Cell, which now means the frequency's cell, so
    // the target's own cell is reached through its field.
    sbBrowse->SetParent(edReportTarget->Parent());
    sbBrowse->TabStop = true;
    cgContent = new TCheckGroup(this);
    cgContent->SetCaption("Content");
    cgContent->Items.Assign({"Usage Data", "Application Data", "Speed Test Data", "Uptime Data", "Downtime Data"});
    cgContent->SetColumns(2);
    cgContent->SetAutoSize(true);
    cgContent->SetAlign(alTop);
    // Top-aligned controls stack by position; the large value puts the group below the grid.
    cgContent->SetTop(1000);
    cgContent->BorderSpacing.Left = 12;
    cgContent->BorderSpacing.Right = 12;
    cgContent->BorderSpacing.Bottom = 12;
    cgContent->SetParent(this);
    btEmailSettings = bpModalResult->AddButton(Translate("Email Settings"));
    for (TComboBox* C : {cmbReportType, cmbReportFormat, cmbReportFrequency}) C->SetItemIndex(0);
    cmbReportType->OnChange = [this](TObject*) { ReportTypeChange(); };
    sbBrowse->OnClick = [this](TObject*) {
        std::string Path;
        const std::string Filter =
            Lang().TranslateList("Plain text|*.txt|CSV|*.csv|HTML|*.htm|XML|*.xml|JSON|*.json", '|');
        if (SelectFile(Path, Filter, ".txt", "", "", true)) FileChosen(Path);
    };
    btEmailSettings->OnClick = [this](TObject*) {
        std::string Address = edReportTarget->Text();
        if (TfmEmailSettings::Execute(Address)) edReportTarget->SetText(Address);
    };
    ReportTypeChange();
}

// A stored value beyond its list selects nothing (-1), and GetReport then leaves that member
// alone, so an unknown value survives the round trip.
void TfmAutoReportsEdit::SetReport(const TAutoReport& Report)
{
    cmbReportType->SetItemIndex(Report.Output <= 2 ? Report.Output : -1);
    cmbReportFrequency->SetItemIndex(Report.Period <= 2 ? Report.Period : -1);
    cmbReportFormat->SetItemIndex(Report.Format <= 4 ? Report.Format : -1);
    edReportTarget->SetText(Report.Target);
    for (int I = 0; I < 5; ++I) cgContent->SetChecked(I, (Report.Content >> I) & 1);
    ReportTypeChange();
}

void TfmAutoReportsEdit::GetReport(TAutoReport& Report) const
{
    if (cmbReportType->ItemIndex() >= 0) Report.Output = static_cast<TAutoReportOutput>(cmbReportType->ItemIndex());
    if (cmbReportFrequency->ItemIndex() >= 0)
        Report.Period = static_cast<TAutoReportPeriod>(cmbReportFrequency->ItemIndex());
    if (cmbReportFormat->ItemIndex() >= 0) Report.Format = static_cast<TAutoReportFormat>(cmbReportFormat->ItemIndex());
    Report.Target = edReportTarget->Text();
    // Rebuilt from zero, so bits above the fifth in the old value are dropped.
    uint8_t Content = 0;
    for (int I = 0; I < 5; ++I)
        if (cgContent->Checked(I)) Content |= static_cast<uint8_t>(1 << I);
    Report.Content = Content;
}

void TfmAutoReportsEdit::ReportTypeChange()
{
    const int Type = cmbReportType->ItemIndex();
    sbBrowse->SetVisible(Type == roFile);
    btEmailSettings->SetVisible(Type == roEmail);
    if (Type >= 0) lbReportTarget->SetCaption(cmbReportType->Items[Type]);
    std::string Hint;
    if (Type == roEmail) Hint = "someone@example.org";
    if (Type == roHttpPost) Hint = "https://example.org/reports";
    if (Type == roFile) {
        // A folder C:\Data with CSV chosen gives C:\Data\example.csv; the backslash is added only
        // when missing, and an empty folder leaves the bare file name.
        std::string Folder = GetOSUtil().ExpandEnvironment("%USERPROFILE%");
        if (!Folder.empty() && Folder.back() != '\\') Folder += '\\';
        const int Format = cmbReportFormat->ItemIndex();
        Hint = Folder + "example." + (Format >= 0 ? LowerCase(cmbReportFormat->Items[Format]) : std::string("txt"));
    }
    edReportTarget->SetTextHint(Hint);
}

void TfmAutoReportsEdit::FileChosen(const std::string& Path)
{
    edReportTarget->SetText(Path);
    // The numbers are positions in cmbReportFormat: report.json selects 4, JSON. Another ending
    // keeps the format already chosen.
    const std::pair<const char*, int> Endings[] = {{".htm", 0}, {".csv", 1}, {".txt", 2}, {".xml", 3}, {".json", 4}};
    for (const auto& [Ending, Format] : Endings)
        if (EndsStr(Ending, Path)) {
            cmbReportFormat->SetItemIndex(Format);
            return;
        }
}

// Painted whole as it becomes visible, inside the call that shows it: a window shows black where
// its controls have not painted yet, and on a busy system the loop came to them late.
void TfmAutoReportsEdit::WndProc(TMessage& Message)
{
    TButtonDialog::WndProc(Message);
    // The message is tested first because LParam points to a WINDOWPOS only for this one. The flag
    // is set when the window is being shown, so plain moves and resizes do not repaint everything.
    if (Message.Msg == WM_WINDOWPOSCHANGED &&
        (reinterpret_cast<const WINDOWPOS*>(Message.LParam)->flags & SWP_SHOWWINDOW) != 0)
        RedrawWindow(static_cast<HWND>(Handle()), nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void TfmAutoReportsEdit::ValidateInput(bool& Valid)
{
    // The target comes first and ends the check, so the user sees one message at a time. Valid is
    // only cleared here, never set to true.
    if (!CheckRequiredFields({lbReportTarget})) {
        Valid = false;
        return;
    }
    for (int I = 0; I < 5; ++I)
        if (cgContent->Checked(I)) return;
    ShowErrorFmt(Translate("%s is required"), Translate("Content"));
    Valid = false;
}

} // namespace tallyra
