/*
 * Shows the adapters as a check list and carries out on them what the user does with a line.
 * FItems holds each line's adapter at the line's own index, and the handlers find the adapter
 * through it, so lines and pointers must be added and removed together. The actions' update
 * handlers enable them by the selected adapter, and the execute handlers check the selection again
 * before acting. Routers are entered through RunRouterDialog, which returns plain values, and the
 * results go to the adapter list before the lines, the details and the graph menu follow.
 */
#include "GUI.AdaptersDialog.h"

#include "Core.Lang.h"
#include "GUI.Common.h"
#include "GUI.MessageBox.h"
#include "GUI.ProgramActions.h"
#include "GUI.RouterSelect.h"

#include <algorithm>
#include <memory>

namespace tallyra {

using namespace platform;

namespace {

// Controls outside the aligned button row are placed inside the dialog's border themselves.
constexpr int Edge = 20;

// The one runner shared by SetRouterDialogRunner and RunRouterDialog. While it is empty it tests
// false and the real dialog is opened.
TRouterDialogRunner& RouterDialogRunner()
{
    static TRouterDialogRunner Runner;
    return Runner;
}

// A null EditConfig asks for a new router; otherwise it points to the configuration to edit. The
// values are copied out before the dialog is freed on return, and after a cancel they keep their
// defaults with Accepted false.
TRouterDialogResult RunRouterDialog(TComponent* Owner, const std::string* EditConfig)
{
    if (RouterDialogRunner()) return RouterDialogRunner()(Owner, EditConfig);
    std::unique_ptr<TfmRouterSelect, void (*)(TfmRouterSelect*)> Dialog(
        EditConfig ? TfmRouterSelect::CreateForEdit(Owner, *EditConfig) : Create<TfmRouterSelect>(Owner),
        [](TfmRouterSelect* D) { D->Free(); });
    TRouterDialogResult Result;
    Result.Accepted = Dialog->ShowModal() == mrOK;
    if (Result.Accepted) {
        Result.Config = Dialog->GetConfigText();
        Result.Kind = Dialog->GetKind();
        Result.Description = Dialog->GetDescription();
    }
    return Result;
}

void RebuildGraphMenu()
{
    // Without a registered action this does nothing, so the dialog also works where there is no
    // graph menu.
    if (IsProgramActionRegistered(TProgramAction::BuildGraphMenu)) RunProgramAction(TProgramAction::BuildGraphMenu);
}

TAction* AddAction(TfmAdapters* Form, TActionList* List, const char* Name, const char* Caption)
{
    auto* Action = new TAction(Form);
    Action->SetName(Name);
    Action->SetCaption(Caption);
    Action->SetActionList(List);
    return Action;
}

TMenuItem* AddMenuItem(TfmAdapters* Form, TPopupMenu* Menu, const char* Name, TAction* Action)
{
    auto* Item = new TMenuItem(Form);
    Item->SetName(Name);
    // The item gets no caption or handler of its own; both come from the action, which keeps menu
    // and action in step.
    Item->SetAction(Action);
    Menu->Items()->Add(Item);
    return Item;
}

} // namespace

TRouterDialogRunner SetRouterDialogRunner(TRouterDialogRunner Runner)
{
    // After the swap the parameter holds the previous runner, so a caller can put it back later;
    // an empty runner brings the real dialog back.
    std::swap(RouterDialogRunner(), Runner);
    return Runner;
}

TfmAdapters::TfmAdapters(TComponent* AOwner) : TButtonDialog(AOwner)
{
    SetName("fmAdapters");
    SetCaption("All Connections");
    SetClientSize(480, 360);
    SetAutoSize(true);

    alAdapterActions = new TActionList(this);
    alAdapterActions->SetName("alAdapterActions");
    acEdit = AddAction(this, alAdapterActions, "acEdit", "Edit...");
    acRename = AddAction(this, alAdapterActions, "acRename", "Rename...");
    acDeleteAdapter = AddAction(this, alAdapterActions, "acDeleteAdapter", "Delete");
    acEdit->OnExecute = [this](TObject* Sender) { acEditExecute(Sender); };
    acEdit->OnUpdate = [this](TObject* Sender) { acEditUpdate(Sender); };
    acRename->OnExecute = [this](TObject* Sender) { acRenameExecute(Sender); };
    acRename->OnUpdate = [this](TObject* Sender) { acRenameUpdate(Sender); };
    acDeleteAdapter->OnExecute = [this](TObject* Sender) { acDeleteAdapterExecute(Sender); };
    acDeleteAdapter->OnUpdate = [this](TObject* Sender) { acDeleteAdapterUpdate(Sender); };

    pmAdapterActions = new TPopupMenu(this);
    pmAdapterActions->SetName("pmAdapterActions");
    pmiEdit = AddMenuItem(this, pmAdapterActions, "pmiEdit", acEdit);
    pmiRename = AddMenuItem(this, pmAdapterActions, "pmiRename", acRename);
    pmiDeleteAdapter = AddMenuItem(this, pmAdapterActions, "pmiDeleteAdapter", acDeleteAdapter);

    clAdapters = new TCheckListBox(this);
    clAdapters->SetName("clAdapters");
    clAdapters->SetParent(this);
    clAdapters->SetBounds(Edge, Edge, 440, 240);
    // The minimum sizes repeat the bounds, so the automatic layout cannot make the list smaller.
    clAdapters->Constraints.MinWidth = 440;
    clAdapters->Constraints.MinHeight = 240;
    clAdapters->SetAnchors(akLeft | akTop | akRight);
    clAdapters->SetPopupMenu(pmAdapterActions);
    clAdapters->OnSelectionChange = [this](TObject* Sender) { clAdaptersSelectionChange(Sender); };

    pnDetails = new TPanel(this);
    pnDetails->SetName("pnDetails");
    pnDetails->SetCaption("");
    pnDetails->ShowCaption = false;
    pnDetails->SetBevelOuter(bvLowered);
    pnDetails->SetParent(this);
    // The top of 0 is provisional: the anchor below puts the panel 12 pixels under the list, at 20
    // + 240 + 12 = 272 with the list at its minimum height.
    pnDetails->SetBounds(Edge, 0, 440, 24);
    pnDetails->Constraints.MinHeight = 24;
    pnDetails->SetAnchors(akLeft | akTop | akRight);
    pnDetails->BorderSpacing.Top = 12;
    pnDetails->SetAnchorSideTop(clAdapters, asrBottom);

    lbDetails = new TLabel(this);
    lbDetails->SetName("lbDetails");
    lbDetails->SetCaption("");
    lbDetails->WordWrap = true;
    lbDetails->Layout = tlCenter;
    lbDetails->SetParent(pnDetails);
    lbDetails->SetBounds(4, 0, 432, 16);
    lbDetails->SetAutoSize(true);
    lbDetails->SetAnchors(akLeft | akTop | akRight);
    lbDetails->SetAnchorSideTop(pnDetails, asrCenter);

    btRouterMonitoring = bpModalResult->AddButton(Translate("Router Monitoring"));
    btRouterMonitoring->SetName("btRouterMonitoring");
    btRouterMonitoring->OnClick = [this](TObject* Sender) { RouterMonitoringClick(Sender); };
}

void TfmAdapters::AfterConstruction()
{
    TButtonDialog::AfterConstruction();
    FormCreate();
}

void TfmAdapters::FormCreate()
{
    // Pointer and line are appended in the same step, which gives both the same index. A sorted
    // list, or a line added elsewhere without its pointer, would break this.
    for (TAdapterItemEx* Item : ListedAdapters(AdapterList())) {
        FItems.push_back(Item);
        const int Line = clAdapters->Items.Add(Item->GetDisplayName());
        clAdapters->SetChecked(Line, Item->Active());
    }
}

TAdapterItemEx* TfmAdapters::ItemAt(int Index) const
{
    // The -1 of an empty selection and an index past the end both give null, so callers must test
    // the result.
    return Index >= 0 && Index < static_cast<int>(FItems.size()) ? FItems[static_cast<size_t>(Index)] : nullptr;
}

TAdapterItemEx* TfmAdapters::SelectedItem() const
{
    return ItemAt(clAdapters->ItemIndex());
}

int TfmAdapters::IndexOfItem(const TAdapterItemEx* Item) const
{
    const auto It = std::find(FItems.begin(), FItems.end(), Item);
    // An adapter without a line gives -1, which SelectLine turns into no selection.
    return It == FItems.end() ? -1 : static_cast<int>(It - FItems.begin());
}

void TfmAdapters::SelectLine(int Index)
{
    clAdapters->SetItemIndex(Index);
    // Called here so that the details are right whether or not setting the index from code raises
    // the selection event.
    ShowDetails();
}

void TfmAdapters::RefreshLine(int Index)
{
    if (TAdapterItemEx* Item = ItemAt(Index)) clAdapters->Items.SetStrings(Index, Item->GetDisplayName());
}

void TfmAdapters::ShowDetails()
{
    lbDetails->SetCaption("");
    if (TAdapterItemEx* Item = SelectedItem()) lbDetails->SetCaption(AdapterDetailsText(*Item));
}

void TfmAdapters::clAdaptersSelectionChange(TObject*)
{
    ShowDetails();
}

void TfmAdapters::acEditUpdate(TObject*)
{
    // The states are asked for even when no line is selected; the pointer passed is then null.
    acEdit->SetEnabled(AdapterActionStates(SelectedItem()).Edit);
}

void TfmAdapters::acRenameUpdate(TObject*)
{
    acRename->SetEnabled(AdapterActionStates(SelectedItem()).Rename);
}

void TfmAdapters::acDeleteAdapterUpdate(TObject*)
{
    acDeleteAdapter->SetEnabled(AdapterActionStates(SelectedItem()).Delete);
}

void TfmAdapters::acRenameExecute(TObject*)
{
    TAdapterItemEx* Item = SelectedItem();
    if (!Item) return;
    std::string Value = Item->GetDisplayName();
    // Stored as entered: no trimming, and an empty name is the user's choice too.
    if (!BoxInput(Translate("Rename"), Translate("Connection"), Value, nullptr, true)) return;
    // Renaming changes Description alone. Name stays, since for an SNMP router it holds the
    // configuration that acEditExecute hands to the router dialog.
    Item->Description = Value;
    RefreshLine(clAdapters->ItemIndex());
}

void TfmAdapters::acEditExecute(TObject*)
{
    TAdapterItemEx* Item = SelectedItem();
    if (!Item || Item->Kind != akSnmpRouter) return;
    const TRouterDialogResult Result = RunRouterDialog(this, &Item->Name);
    if (!Result.Accepted) return;
    TAdapterItemEx* Duplicate = nullptr;
    switch (ApplyRouterEdit(AdapterList(), *Item, Result.Config, Duplicate)) {
    case TRouterEdit::reUnchanged:
        return;
    case TRouterEdit::reDuplicate:
        // The line that already has the interface is selected before the warning, so the user sees
        // behind the message which one is meant.
        SelectLine(IndexOfItem(Duplicate));
        ShowWarning(Translate("This interface is already being monitored"));
        return;
    case TRouterEdit::reChanged:
        break;
    }
    // A changed configuration can show in the line, the details and the graph menu, so all three
    // are brought up to date.
    RefreshLine(IndexOfItem(Item));
    ShowDetails();
    RebuildGraphMenu();
}

void TfmAdapters::RouterMonitoringClick(TObject*)
{
    const TRouterDialogResult Result = RunRouterDialog(this, nullptr);
    if (!Result.Accepted) return;
    bool Added = false;
    // FItems keeps the address of this adapter, so it must not move while the dialog is open.
    TAdapterItemEx& Item =
        AddRouterAdapter(AdapterList(), Result.Config, Result.Description, static_cast<uint8_t>(Result.Kind), Added);
    if (!Added) {
        // The router was there already: its line is selected and neither a second line nor a
        // second pointer is added.
        SelectLine(IndexOfItem(&Item));
        return;
    }
    FItems.push_back(&Item);
    const int Line = clAdapters->Items.Add(Item.GetDisplayName());
    clAdapters->SetChecked(Line, true);
    SelectLine(Line);
}

void TfmAdapters::acDeleteAdapterExecute(TObject*)
{
    TAdapterItemEx* Item = SelectedItem();
    if (!Item || !AdapterActionStates(Item).Delete) return;
    if (!AskWarning(Translate("This will delete all usage data associated with this network interface. Do you want "
                              "to continue?"),
                    Translate("Delete"), Translate("Cancel")))
        return;
    const int Line = clAdapters->ItemIndex();
    FItems.erase(FItems.begin() + Line);
    clAdapters->Items.Delete(Line);
    ShowDetails();
    // Comes after the line, the pointer and the details are gone, because the adapter may no
    // longer exist once this returns. Nothing below may use Item.
    DeleteAdapter(AdapterList(), *Item);
    RebuildGraphMenu();
}

void TfmAdapters::ValidateInput(bool& Valid)
{
    TButtonDialog::ValidateInput(Valid);
    // Tick i is written to FItems[i]. Until this runs, ticking a line changes nothing in its
    // adapter.
    for (size_t i = 0; i < FItems.size(); ++i) FItems[i]->SetActive(clAdapters->Checked(static_cast<int>(i)));
}

bool ShowAdaptersDialog(TComponent* AOwner)
{
    // The deleter calls Free also when ShowModal throws.
    std::unique_ptr<TfmAdapters, void (*)(TfmAdapters*)> Dialog(Create<TfmAdapters>(AOwner),
                                                                [](TfmAdapters* D) { D->Free(); });
    return Dialog->ShowModal() == mrOK;
}

void RegisterAdaptersDialog()
{
    RegisterAdaptersDialogHandler(ShowAdaptersDialog);
}

} // namespace tallyra
