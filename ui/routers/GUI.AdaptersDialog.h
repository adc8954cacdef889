#pragma once
// The "All Connections" dialog: every monitored source but the applications, ticked when
// monitored; routers are added, an SNMP router's settings edited, any source renamed and a router
// deleted with its usage data. Additions, edits, names and deletions act at once; the ticks on OK.
// Windows only.

#include "GUI.ButtonDialog.h"
#include "GUI.Routers.h"

#include "Forms.ActnList.h"
#include "Forms.ExtCtrls.h"
#include "Forms.Menus.h"
#include "Forms.StdCtrls.h"

#include <functional>

namespace tallyra {

class TfmAdapters : public TButtonDialog {
public:
    explicit TfmAdapters(platform::TComponent* AOwner);
    void AfterConstruction() override;

    void FormCreate();
    void clAdaptersSelectionChange(platform::TObject* Sender);
    void acEditExecute(platform::TObject* Sender);
    void acEditUpdate(platform::TObject* Sender);
    void acRenameExecute(platform::TObject* Sender);
    void acRenameUpdate(platform::TObject* Sender);
    void acDeleteAdapterExecute(platform::TObject* Sender);
    void acDeleteAdapterUpdate(platform::TObject* Sender);
    void RouterMonitoringClick(platform::TObject* Sender);

    TAdapterItemEx* SelectedItem() const;
    TAdapterItemEx* ItemAt(int Index) const;

    platform::TCheckListBox* clAdapters;
    platform::TPanel* pnDetails;
    platform::TLabel* lbDetails;
    platform::TButton* btRouterMonitoring;
    platform::TPopupMenu* pmAdapterActions;
    platform::TMenuItem *pmiEdit, *pmiRename, *pmiDeleteAdapter;
    platform::TActionList* alAdapterActions;
    platform::TAction *acEdit, *acRename, *acDeleteAdapter;

protected:
    void ValidateInput(bool& Valid) override;

private:
    int IndexOfItem(const TAdapterItemEx* Item) const;
    void SelectLine(int Index);
    void RefreshLine(int Index);
    void ShowDetails();

    std::vector<TAdapterItemEx*> FItems; // the lines' items
};

// Shows the dialog modally (the settings window's "manage connections"); true when closed with OK.
bool ShowAdaptersDialog(platform::TComponent* AOwner);
// Makes it the dialog the settings window opens (GUI.ProgramActions).
void RegisterAdaptersDialog();

// How the dialogs open the router dialog; tests give a scripted one. Returns the previous one.
struct TRouterDialogResult {
    bool Accepted = false;
    std::string Config;
    int Kind = rkNone;
    std::string Description;
};
using TRouterDialogRunner =
    std::function<TRouterDialogResult(platform::TComponent* Owner, const std::string* EditConfig)>;
TRouterDialogRunner SetRouterDialogRunner(TRouterDialogRunner Runner);

} // namespace tallyra
