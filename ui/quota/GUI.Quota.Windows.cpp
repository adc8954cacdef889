/*
 * Shows the quota window and keeps its parts in step with the stored quota. The paint box fetches
 * use, allowances and period afresh at each paint, so a change needs no more than an invalidate to
 * appear in the gauge. The summary is HTML with a height of its own, so the gauge panel and the
 * button row are placed beneath it again when it is rebuilt in a visible window. The reminder's
 * switch and threshold are loaded when the window is created and written back as it is destroyed.
 */
#include "GUI.Quota.h"

#include "Core.Lang.h"
#include "Core.Quota.h"
#include "Core.Settings.h"
#include "GUI.Adapters.h"
#include "GUI.Common.h"
#include "GUI.FormHtmlView.h"
#include "GUI.ProgramActions.h"
#include "GUI.Quota.Text.h"
#include "GUI.QuotaGauge.h"
#include "GUI.QuotaModify.h"
#include "GUI.SharedStyle.h"
#include "GUI.Singletons.h"
#include "Rtl.DateTime.h"

#include <algorithm>
#include <memory>

namespace tallyra {

using namespace platform;

TQuotaInfo::TQuotaInfo(TComponent* AOwner) : TDevicePaintBox(AOwner) {}

void TQuotaInfo::DrawDevice(lantra::TLantraDrawingCanvas& Canvas, int32_t Width, int32_t Height, float Scale)
{
    const TQuota& Quota = GetQuota();
    uint64_t Allowance = 0, AllowanceOffPeak = 0, Used = 0, UsedOffPeak = 0;
    Quota.GetAllowances(Allowance, AllowanceOffPeak);
    Quota.GetUsed(Used, UsedOffPeak);
    // One reading of the time serves the whole paint. Start and End begin at it, so they hold a
    // defined value before GetPeriod is asked.
    const TDateTime Now = platform::Now();
    TDateTime Start = Now, End = Now;
    Quota.GetPeriod(Start, End);
    TGaugeData Data =
        QuotaGaugeData(Quota, Used, UsedOffPeak, Allowance, AllowanceOffPeak, Start, End, Now, GetSettings().DarkMode);
    // The control's font replaces the palette's, unless it is unnamed or merely "default".
    if (!Font().Name().empty() && Font().Name() != "default") Data.Palette.FontFamily = Font().Name();
    TQuotaGauge::Draw(Canvas, Width, Height, Data, GetScaleFactor() * Scale);
}

TfmQuota::TfmQuota(TComponent* AOwner) : TButtonDialog(AOwner)
{
    SetName("fmQuota");
    SetCaption(Translate("My Quota"));
    Position = poScreenCenter;
    SetClientSize(600, 408);

    hvSummary = new TFormHtmlView(this);
    hvSummary->SetName("hvSummary");
    hvSummary->SetParent(this);
    hvSummary->SetBounds(20, 20, 560, 80);
    hvSummary->TabStop = false;

    pnInfo = new TPanel(this);
    pnInfo->SetName("pnInfo");
    pnInfo->SetBevelOuter(bvNone);
    pnInfo->SetCaption("");
    pnInfo->SetParent(this);
    pnInfo->SetBounds(20, 112, 560, 220);

    bpModalResult->SetShowButtons(0);
    cbQuotaNotify = new TCheckBox(bpModalResult);
    cbQuotaNotify->SetName("cbQuotaNotify");
    cbQuotaNotify->SetCaption(Translate("Notify when quota reaches, %"));
    cbQuotaNotify->SetParent(bpModalResult);
    seThreshold = new TSpinEdit(bpModalResult);
    seThreshold->SetName("seThreshold");
    // The limits are set before the first value, which is the minimum.
    seThreshold->MinValue = 10;
    seThreshold->MaxValue = 100;
    seThreshold->Increment = 5;
    seThreshold->SetParent(bpModalResult);
    seThreshold->SetWidth(90);
    seThreshold->SetValue(10);
    btSetup = bpModalResult->AddButton(Translate("Settings..."));
    btSetup->SetName("btSetup");
    btSetup->OnClick = [this](TObject*) { btSetupClick(); };

    OnCreate = [this](TObject*) {
        QuotaInfo = new TQuotaInfo(pnInfo);
        QuotaInfo->SetParent(pnInfo);
        QuotaInfo->SetAlign(alClient);
        const TSettings& Settings = GetSettings();
        cbQuotaNotify->SetChecked(Settings.QuotaNotifyEnabled);
        seThreshold->SetValue(Settings.QuotaNotifyThreshold);
        // The running minute's traffic counts in the gauge too.
        AdapterList().SaveToDatabase();
    };
}

void TfmQuota::AfterConstruction()
{
    TButtonDialog::AfterConstruction();
    BuildSummary();
}

void TfmQuota::BuildSummary()
{
    // The base sheet comes first, so that the summary's rules win over equally specific ones in
    // it.
    hvSummary->SetContent(QuotaSummaryHtml(GetQuota()), SharedBaseCss() + QuotaSummaryCss);
}

void TfmQuota::LayOut()
{
    // The height follows the content at its present width and is kept at 1 or more. The panel
    // hangs off the summary and the button row off the panel, so the order of these three steps
    // matters.
    hvSummary->SetHeight(std::max(1, hvSummary->MeasureHeight()));
    pnInfo->SetBounds(pnInfo->Left(), hvSummary->Top() + hvSummary->Height() + Scale96ToForm(12), pnInfo->Width(),
                      pnInfo->Height());
    PlaceButtonRowBelow(*this, *pnInfo);
}

void TfmQuota::DoShow()
{
    // Placed before the base class shows the form, so the window appears with its final layout.
    LayOut();
    TButtonDialog::DoShow();
}

void TfmQuota::VisibleChanged()
{
    TButtonDialog::VisibleChanged();
    // The gauge reads the database as it paints: drawn at once, the window never shows a panel
    // still waiting for its first paint.
    if (Visible()) PaintWindowNow(*this);
}

void TfmQuota::DoClose(TCloseAction& Action)
{
    // The action is set after the base class has had its turn, so the form is freed whatever that
    // chose. Freeing leads to BeforeDestruction, where the settings are saved.
    TButtonDialog::DoClose(Action);
    Action = caFree;
}

void TfmQuota::BeforeDestruction()
{
    // The controls still exist at this point, so their values can be read. The flag is set before
    // saving, so a repeated call does not store them again.
    if (!FStored) {
        FStored = true;
        TSettings& Settings = GetSettings();
        Settings.QuotaNotifyEnabled = cbQuotaNotify->Checked();
        Settings.QuotaNotifyThreshold = seThreshold->Value();
        Settings.Save();
    }
    TButtonDialog::BeforeDestruction();
}

void TfmQuota::btSetupClick()
{
    if (!PasswordAccepted()) return;
    // Freed on every way out, including a cancelled dialog.
    std::unique_ptr<TfmQuotaModify, void (*)(TfmQuotaModify*)> Dialog(Create<TfmQuotaModify>(this),
                                                                      [](TfmQuotaModify* D) { D->Free(); });
    TQuota& Quota = GetQuota();
    Dialog->SetSetup(QuotaSetupOf(Quota));
    // Anything but OK leaves the quota as it was.
    if (Dialog->ShowModal() != mrOK) return;
    ApplyQuotaSetup(Dialog->Setup(), Quota);
    BuildSummary();
    // The new set-up can change the summary's height, for example when two allowances replace one.
    // A hidden window is laid out by DoShow instead.
    if (Visible()) LayOut();
    QuotaInfo->Invalidate();
}

void RegisterQuotaWindow()
{
    RegisterSingletonForm<TfmQuota>("TfmQuota", TMenuWindow::Quota);
}

} // namespace tallyra
