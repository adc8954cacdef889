/*
 * Checks a form's required fields through their labels, and asks the user for a file to open or
 * save; both functions answer true when the caller may go on.
 */
#include "GUI.Common.h"

#include "Core.Lang.h"
#include "Forms.Dialogs.h"
#include "Forms.StdCtrls.h"
#include "GUI.FormTranslator.h"

#include <memory>

namespace tallyra {

using namespace platform;

namespace {

// Only the edit kinds carry a text the user types.
bool HasEmptyText(TWinControl* Control)
{
    if (dynamic_cast<TCustomEdit*>(Control) || dynamic_cast<TComboBox*>(Control)) return Control->Text().empty();
    return false;
}

} // namespace

bool CheckRequiredFields(const std::vector<TLabel*>& Labels)
{
    // Labels are tried in the order given and the first empty field ends the check, so the user
    // gets one message at a time. Null labels, labels without a focus control and disabled fields
    // are passed over.
    for (TLabel* Label : Labels) {
        TWinControl* Control = Label ? Label->FocusControl() : nullptr;
        if (!Control || !Control->Enabled() || !HasEmptyText(Control)) continue;
        ShowErrorFmt(Translate("%s is required"), StripAccelerators(Label->Caption()));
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
    // "csv" becomes ".csv"; an empty extension, or one that already starts with a dot, stays as it
    // is.
    Dialog->DefaultExt = DefaultExt.empty() || DefaultExt[0] == '.' ? DefaultExt : "." + DefaultExt;
    Dialog->Title = Title;
    Dialog->InitialDir = InitialDir;
    Dialog->FileName = FileName;
    Dialog->Options |= ForSaving ? ofOverwritePrompt : ofFileMustExist;
    // A cancelled dialog leaves the caller's FileName untouched.
    if (!Dialog->Execute()) return false;
    FileName = Dialog->FileName;
    return true;
}

} // namespace tallyra
