/*
 * Asks the user for a restart, for missing input or for a file name, and repaints a window at
 * once. The restart has two stages: PromptRestart stores the exit callback in one shared record
 * and queues its call, and what that call achieves sets the flag RestartRequested returns.
 */
#include "GUI.Common.h"

#include "Core.Lang.h"
#include "Forms.Dialogs.h"
#include "Forms.Forms.h"
#include "Forms.StdCtrls.h"
#include "GUI.FormTranslator.h"

#include <windows.h>

#include <memory>

namespace tallyra {

using namespace platform;

namespace {

// Only the edit kinds carry a text the user types.
bool HasEmptyText(TWinControl* Control)
{
    // Any other kind of control counts as filled in, so a label that points at one never fails the
    // check.
    if (dynamic_cast<TCustomEdit*>(Control) || dynamic_cast<TComboBox*>(Control)) return Control->Text().empty();
    return false;
}

struct TRestarter {
    std::function<void()> BeforeRestart;
    bool Requested = false;

    void Restart()
    {
        if (BeforeRestart) BeforeRestart();
        // The exit may have been refused (a cancelled password prompt): then nothing restarts.
        Requested = Application().Terminated();
    }
};

TRestarter& Restarter()
{
    static TRestarter Value;
    return Value;
}

} // namespace

void PromptRestart(std::function<void()> BeforeRestart)
{
    if (!AskQuestion(Translate("Your changes will take effect after a restart. Restart now?"), Translate("Restart Now"),
                     Translate("Later")))
        return;
    Restarter().BeforeRestart = std::move(BeforeRestart);
    // Queued, so PromptRestart returns to its caller before the exit begins.
    Application().QueueAsyncCall([] { Restarter().Restart(); });
}

bool RestartRequested()
{
    return Restarter().Requested;
}

bool CheckRequiredFields(const std::vector<TLabel*>& Labels)
{
    for (TLabel* Label : Labels) {
        TWinControl* Control = Label ? Label->FocusControl() : nullptr;
        if (!Control || !Control->Enabled() || !HasEmptyText(Control)) continue;
        ShowErrorFmt(Translate("%s is required"), StripAccelerators(Label->Caption()));
        // A field that cannot take the focus is still reported and still fails the check.
        if (Control->CanFocus()) Control->SetFocus();
        return false;
    }
    return true;
}

bool SelectFile(std::string& FileName, const std::string& Filter, const std::string& DefaultExt,
                const std::string& Title, const std::string& InitialDir, bool ForSaving)
{
    std::unique_ptr<TOpenDialog> Dialog(ForSaving ? new TSaveDialog(nullptr) : new TOpenDialog(nullptr));
    Dialog->Filter = Filter;
    // Accepts the extension with or without its dot: "txt" becomes ".txt", while ".txt" and an
    // empty string stay as they are.
    Dialog->DefaultExt = DefaultExt.empty() || DefaultExt[0] == '.' ? DefaultExt : "." + DefaultExt;
    Dialog->Title = Title;
    Dialog->InitialDir = InitialDir;
    Dialog->FileName = FileName;
    Dialog->Options |= ForSaving ? ofOverwritePrompt : ofFileMustExist;
    // On cancel the caller's FileName keeps its value.
    if (!Dialog->Execute()) return false;
    FileName = Dialog->FileName;
    return true;
}

void PaintWindowNow(TWinControl& Control)
{
    // A control without a window handle is skipped; RDW_UPDATENOW has the painting done before
    // RedrawWindow returns.
    if (Control.HandleAllocated())
        RedrawWindow(static_cast<HWND>(Control.Handle()), nullptr, nullptr,
                     RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

} // namespace tallyra
