/*
 * Builds the first-run dialog and reports the mode picked in it. OpenWelcomeDialog asks the
 * process collector whether it is available and hands the answer to ShowWelcomeDialog, which
 * creates the form, hooks its close event and returns while the dialog is still open. The choice
 * comes back only through the Closed callback, run from that event.
 */
#include "GUI.Welcome.h"

#include "Core.Lang.h"
#include "Core.ProcessTrack.h"
#include "Core.Settings.h"
#include "GUI.LantraDraw.h"
#include "GUI.SpeedTestStart.h"

namespace tallyra {

using namespace platform;

TfmWelcome::TfmWelcome(TComponent* AOwner, bool AppsAvailable) : TButtonDialog(AOwner)
{
    SetName("fmWelcome");
    SetCaption(ProductName);
    Position = poScreenCenter;
    SetAutoSize(true);
    SetClientSize(608, 294);

    rgMode = new TRadioGroup(this);
    rgMode->SetName("rgMode");
    rgMode->SetCaption(Translate("Mode"));
    rgMode->SetAlign(alTop);
    rgMode->SetAutoSize(true);
    rgMode->ChildSizing.LeftRightSpacing = 12;
    rgMode->ChildSizing.TopBottomSpacing = 8;
    rgMode->ChildSizing.VerticalSpacing = 8;
    rgMode->SetParent(this);
    rgMode->Items.Add(Translate("Monitor a network adapter on this computer or a remote router."));
    rgMode->Items.Add(Translate("Monitor application Internet usage while excluding local network traffic."));
    rgMode->SetItemIndex(0);
    // The applications item stays visible when it cannot be used. Item 0 is preselected, so
    // closing at once reports 0.
    rgMode->Buttons(1)->SetEnabled(AppsAvailable);

    hvFinish = new TFormHtmlView(this);
    hvFinish->SetName("hvFinish");
    // The rising Top values, 200 here and 300 for the picture, order the top-aligned controls
    // below the radio group.
    hvFinish->SetTop(200);
    hvFinish->SetAlign(alTop);
    hvFinish->BorderSpacing.Top = 12;
    hvFinish->Constraints.MinWidth = 440;
    hvFinish->SetParent(this);
    hvFinish->SetCaption(Translate("Once you close this window, Tallyra will start and will be available through the "
                                   "icon in the notification area."));

    pbTray = new lantra::TLantraPaintBox(this);
    pbTray->SetName("pbTray");
    pbTray->SetTop(300);
    pbTray->SetHeight(64);
    pbTray->SetAlign(alTop);
    pbTray->BorderSpacing.Top = 12;
    pbTray->Constraints.MinHeight = 64;
    pbTray->SetBuffered(true);
    pbTray->SetColor(clDefault);
    pbTray->SetParent(this);
    pbTray->OnPaint = [this](TObject*, lantra::TLantraDrawingCanvas& Canvas) { pbTrayPaint(Canvas); };

    bpModalResult->SetShowButtons(DialogButtonBit(dbOK));
    bpModalResult->OKButton()->SetCaption(Translate("Continue"));
    bpModalResult->OKButton()->OnClick = [this](TObject*) { Close(); };
}

void TfmWelcome::pbTrayPaint(lantra::TLantraDrawingCanvas& Canvas)
{
    int32_t Width = 0, Height = 0;
    Canvas.GetSize(Width, Height);
    lantra::DrawResourceImage(Canvas, "WELCOME_WINDOWS", TRect(0, 0, Width, Height), 0, 2);
}

TfmWelcome* ShowWelcomeDialog(std::function<void(int Mode)> Closed, bool AppsAvailable)
{
    auto* Dialog = Create<TfmWelcome>(nullptr, AppsAvailable);
    // The callback is moved into the handler because it runs after this function has returned. The
    // form has no owner, so caFree is what releases it; the returned pointer must not be used
    // after the close.
    Dialog->OnClose = [Dialog, Closed = std::move(Closed)](TObject*, TCloseAction& Action) {
        Action = caFree;
        const int Index = Dialog->rgMode->ItemIndex();
        if (Closed) Closed(Index == 0 || Index == 1 ? Index : -1);
    };
    Dialog->Show();
    return Dialog;
}

void OpenWelcomeDialog(std::function<void(int Mode)> Closed)
{
    ShowWelcomeDialog(std::move(Closed), TProcessCollector::Available());
}

} // namespace tallyra
