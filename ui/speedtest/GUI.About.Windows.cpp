/*
 * Shows program facts in a modeless dialog: the facts are gathered, turned into one HTML page and
 * handed to a view above an OK button. Opening it goes through Execute(), which RegisterAboutBox()
 * ties to the program's About action. The constructor only lays out controls; AfterConstruction()
 * then reads the facts and fills the page. Links in the page go to the system shell.
 */
#include "GUI.About.h"

#include "Core.DB.h"
#include "Core.Lang.h"
#include "GUI.Common.h"
#include "GUI.ProgramActions.h"
#include "GUI.SharedStyle.h"
#include "GUI.SpeedTestStart.h"
#include "General.OnlineUpdate.h"
#include "OSUtil.h"

namespace tallyra {

using namespace platform;

namespace {

std::string VersionValue(const char* Name)
{
    // A version resource that cannot be read yields an empty string, so the box still opens.
    try {
        return PlatformVersionValue(Name);
    } catch (const ECannotReadLocal&) {
        return {};
    }
}

} // namespace

TAboutFacts ReadAboutFacts()
{
    // Architecture is not set here: it keeps the value from its default initializer.
    TAboutFacts Facts;
    Facts.ProductVersion = VersionValue("ProductVersion");
    Facts.Copyright = VersionValue("LegalCopyright");
    Facts.StatsHtml = StatsSinceInstallHtml();
    return Facts;
}

TfmAbout::TfmAbout(TComponent* AOwner) : TButtonDialog(AOwner)
{
    SetCaption(Translate("About Tallyra"));
    Position = poWorkAreaCenter;
    SetAutoSize(true);
    SetClientSize(600, 300);

    hvAbout = new TFormHtmlView(this);
    hvAbout->SetName("hvAbout");
    hvAbout->SetBounds(20, 20, 500, 220);
    hvAbout->SetAlign(alTop);
    hvAbout->Constraints.MinWidth = 500;
    hvAbout->SetParent(this);
    hvAbout->SetOnAnchorClick(
        [this](TObject*, lantra::TLantraElement*, const std::string& Url) { hvAboutAnchorClick(Url); });

    bpModalResult->SetShowButtons(DialogButtonBit(dbOK));
    bpModalResult->OKButton()->OnClick = [this](TObject* Sender) { btOkClick(Sender); };
    // Execute() hands nobody the duty to delete the box, so closing frees it.
    OnClose = [](TObject*, TCloseAction& Action) { Action = caFree; };
}

void TfmAbout::AfterConstruction()
{
    TButtonDialog::AfterConstruction();
    FFacts = ReadAboutFacts();
    hvAbout->SetContent(BuildAboutHtml(FFacts), SharedBaseCss());
}

TfmAbout* TfmAbout::Execute()
{
    auto* Box = Create<TfmAbout>(&Application());
    Box->Show();
    return Box;
}

void TfmAbout::btOkClick(TObject*)
{
    Close();
}

void TfmAbout::hvAboutAnchorClick(const std::string& Url)
{
    GetOSUtil().ShellOpen(Url);
}

void RegisterAboutBox()
{
    RegisterProgramAction(TProgramAction::About, [] { TfmAbout::Execute(); });
}

} // namespace tallyra
