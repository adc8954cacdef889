#pragma once
// The networks dialog: record usage on every network or only on the ticked ones, each known
// network told apart by its default gateway's hardware address. Windows only.

#include "GUI.ButtonDialog.h"

#include "Forms.ExtCtrls.h"
#include "Forms.StdCtrls.h"

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace tallyra {

class TNetConfigMonitor;
class TNetSelectionItem;

class TfmNetSelection : public TButtonDialog {
public:
    explicit TfmNetSelection(platform::TComponent* AOwner);
    void BeforeDestruction() override;

    platform::TRadioGroup* rgNetSelection;
    platform::TCheckListBox* stNetworks;

    // The networks of the rows, in the store's order.
    const std::vector<TNetSelectionItem*>& Rows() const { return FRows; }
    // The list again from the store; ticks the user changed and did not confirm stay.
    void FillList();
    // A change of the network configuration (the monitor's event, or a test's call).
    void ConfigChange();
    // Renames the network of a row (the double-click's box asks for the name).
    void RenameRow(int Index);

protected:
    void DoClose(platform::TCloseAction& Action) override;

private:
    std::string RowText(const TNetSelectionItem& Item) const;
    std::vector<TNetSelectionItem*> FRows;
    // Ticks changed in the dialog, by gateway, until OK stores them.
    std::map<uint64_t, bool> FTicks;
    std::vector<uint64_t> FCurrent;
    std::function<void(TNetConfigMonitor&)> FPreviousHandler;
    bool FSubscribed = false;
};

// The settings window's "Networks": the dialog for Selection (0 all, 1 only the ticked); on OK
// the rule is set in Selection and the ticks are saved at once. True when confirmed.
bool RunNetSelection(platform::TComponent* Owner, uint8_t& Selection);

} // namespace tallyra
