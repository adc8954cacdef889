/*
 * Shows name and value rows in a tree that stores no text itself: it knows only the row count and
 * asks OnGetText for each cell, which reads FProperties by node index. AddProperty fills the rows
 * and the name samples, and DoShow then sizes the first column and the form from them, so rows
 * have to be added before showing.
 */
#include <windows.h>

#include "GUI.ProcessProperties.h"

#include "Core.Lang.h"
#include "GUI.CommonTree.h"
#include "Ramulo.Control.h"
#include "Ramulo.Header.h"

namespace tallyra {

using namespace ramulo;

TfmProcessProperties::TfmProcessProperties(platform::TComponent* AOwner) : platform::TDialogBase(AOwner)
{
    SetCaption(Translate("Properties"));
    Position = platform::poOwnerFormCenter;
    SetClientSize(432, 192);
    auto List = std::make_unique<TRamuloStringTree>();
    // Taken before the move below empties List; from then on FList is a plain pointer that does
    // not own the tree.
    FList = List.get();
    stProperties = new TRamuloTreeControl(this, std::move(List));
    stProperties->SetParent(this);
    stProperties->SetAlign(platform::alClient);
    TRamuloColumns& Columns = FList->Header().Columns();
    Columns.Add().SetWidth(120);
    Columns.Add().SetWidth(256);
    FList->Header().SetAutoSizeIndex(1);
    FList->Header().SetOptions(FList->Header().Options() + TRamuloHeaderOptions{hoAutoResize});
    FList->SetOptionFlags(0x16);
    FList->OnGetText = [this](TRamuloCustomStringTree&, PRamuloNode Node, TColumnIndex Column, TRamuloStringTextType,
                              std::string& Text) {
        Text.clear();
        if (!Node || Node->Index >= FProperties.size()) return;
        const TProcessProperty& P = FProperties[Node->Index];
        if (Column == 0) Text = P.Name;
        if (Column == 1) Text = P.Value;
    };
    // Closing frees the form, so it must be created on the heap and its pointer not used after
    // closing.
    OnClose = [](platform::TObject*, platform::TCloseAction& Action) { Action = platform::caFree; };
}

void TfmProcessProperties::AddProperty(const std::string& Name, const std::string& Value)
{
    FProperties.push_back({Name, Value});
    NameSamples.push_back(Name);
    // Raised only after the row is stored, so every node index has its entry in FProperties.
    FList->SetRootNodeCount(static_cast<uint32_t>(FProperties.size()));
}

void TfmProcessProperties::DoShow()
{
    platform::TDialogBase::DoShow();
    FList->SetColumnSamples(0, NameSamples, false);
    FList->GrowFormToFit();
}

} // namespace tallyra
