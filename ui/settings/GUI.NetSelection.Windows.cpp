/*
 * Shows the known networks as a tick list and edits which of them are recorded. The constructor
 * builds the controls, notes the gateways in use and puts its own handler in front of the
 * monitor's. FillList turns the store into lines, with FRows holding pointers into the store in
 * the same order. Changed ticks wait in FTicks, so a refill keeps them, and reach the store when
 * the dialog closes with OK; RunNetSelection then saves it.
 */
#include "GUI.NetSelection.h"

#include "Core.Formatter.h"
#include "Core.Lang.h"
#include "Core.NetSelection.h"
#include "GUI.MessageBox.h"

#include "Forms.Forms.h"

#include <algorithm>

namespace tallyra {

using namespace platform;

TfmNetSelection::TfmNetSelection(TComponent* AOwner) : TButtonDialog(AOwner)
{
    SetCaption("Networks");
    SetClientSize(480, 360);
    rgNetSelection = new TRadioGroup(this);
    rgNetSelection->SetCaption("Monitor usage in");
    rgNetSelection->Items.Assign({"All networks I connect to", "Only networks selected below"});
    rgNetSelection->SetAlign(alTop);
    rgNetSelection->SetAutoSize(true);
    rgNetSelection->BorderSpacing.Around = 12;
    rgNetSelection->SetParent(this);
    stNetworks = new TCheckListBox(this);
    stNetworks->SetAlign(alClient);
    stNetworks->BorderSpacing.Left = 12;
    stNetworks->BorderSpacing.Right = 12;
    stNetworks->BorderSpacing.Bottom = 8;
    stNetworks->Constraints.MinWidth = 440;
    stNetworks->Constraints.MinHeight = 180;
    stNetworks->TabStop = true;
    stNetworks->SetParent(this);
    // The tick is noted by gateway address, not by row, so it still finds its network when a
    // refill changes the order of the rows.
    stNetworks->OnItemClick = [this](TObject*, int Index) {
        if (Index >= 0 && Index < static_cast<int>(FRows.size()))
            FTicks[FRows[static_cast<size_t>(Index)]->HWAddr.ToInt64()] = stNetworks->Checked(Index);
    };
    stNetworks->OnDblClick = [this](TObject*) { RenameRow(stNetworks->ItemIndex()); };

    TNetConfigMonitor& Monitor = GetNetConfigMonitor();
    std::vector<THWAddr> Gateways;
    Monitor.GetGateways(Gateways);
    for (const THWAddr& G : Gateways) FCurrent.push_back(G.ToInt64());
    // The main view listens too: its handler runs first, then the list follows.
    FPreviousHandler = Monitor.OnChange;
    Monitor.OnChange = [this](TNetConfigMonitor& Sender) {
        if (FPreviousHandler) FPreviousHandler(Sender);
        ConfigChange();
    };
    FSubscribed = true;
    FillList();
}

void TfmNetSelection::BeforeDestruction()
{
    // Puts back the handler found at construction; left in place, the lambda would call into a
    // form that is gone. FSubscribed keeps a second call from restoring it again.
    if (FSubscribed) GetNetConfigMonitor().OnChange = FPreviousHandler;
    FSubscribed = false;
    TButtonDialog::BeforeDestruction();
}

std::string TfmNetSelection::RowText(const TNetSelectionItem& Item) const
{
    const std::string Name = Item.Name.empty() ? Translate("Unnamed") : Item.Name;
    const bool Current = std::find(FCurrent.begin(), FCurrent.end(), Item.HWAddr.ToInt64()) != FCurrent.end();
    return Name + (Current ? " \u25CF" : "") + "  \u2013  " + HWAddrToStr(Item.HWAddr, '-') + "  \u2013  " +
           GetFormatter().FormatDay(Item.LastSeen, true);
}

void TfmNetSelection::FillList()
{
    FRows.clear();
    std::vector<std::string> Lines;
    for (const auto& [Key, Item] : GetNetSelection().Items()) {
        FRows.push_back(Item.get());
        Lines.push_back(RowText(*Item));
    }
    stNetworks->Items.Assign(Lines);
    for (size_t I = 0; I < FRows.size(); ++I) {
        const auto Tick = FTicks.find(FRows[I]->HWAddr.ToInt64());
        // A tick changed here wins over the stored flag: a network stored as enabled and unticked
        // in the dialog stays unticked after a refill.
        stNetworks->SetChecked(static_cast<int>(I), Tick != FTicks.end() ? Tick->second : FRows[I]->Enabled);
    }
}

void TfmNetSelection::ConfigChange()
{
    std::vector<THWAddr> Gateways;
    GetNetConfigMonitor().GetGateways(Gateways);
    FCurrent.clear();
    for (const THWAddr& G : Gateways) FCurrent.push_back(G.ToInt64());
    // Comes before FillList, so that the rows are read from the store after the check has run.
    GetNetSelection().CheckCurrentNetwork();
    FillList();
}

void TfmNetSelection::RenameRow(int Index)
{
    if (Index < 0 || Index >= static_cast<int>(FRows.size())) return;
    TNetSelectionItem& Item = *FRows[static_cast<size_t>(Index)];
    std::string Name = Item.Name;
    // Name is a copy, so a cancelled box leaves the network's name alone.
    if (!BoxInput(Translate("Rename"), Translate("Name"), Name, nullptr, true)) return;
    Item.Name = Name;
    FillList();
}

void TfmNetSelection::DoClose(TCloseAction& Action)
{
    TButtonDialog::DoClose(Action);
    if (ModalResult() != mrOK) return;
    for (size_t I = 0; I < FRows.size(); ++I) FRows[I]->Enabled = stNetworks->Checked(static_cast<int>(I));
}

bool RunNetSelection(TComponent* Owner, uint8_t& Selection)
{
    std::unique_ptr<TfmNetSelection, void (*)(TfmNetSelection*)> Dialog(Create<TfmNetSelection>(Owner),
                                                                        [](TfmNetSelection* D) { D->Free(); });
    // A stored rule above 1 selects neither button; Selection then keeps its value unless the user
    // picks one.
    Dialog->rgNetSelection->SetItemIndex(Selection <= 1 ? Selection : -1);
    if (Dialog->ShowModal() != mrOK) return false;
    if (Dialog->rgNetSelection->ItemIndex() >= 0) Selection = static_cast<uint8_t>(Dialog->rgNetSelection->ItemIndex());
    GetNetSelection().Save();
    return true;
}

} // namespace tallyra
