// The list's context menu, clipboard and save dialog without a window system: there is no menu
// to show, so the items are never built and the menu actions do nothing.

#include "GUI.CommonTree.h"

namespace tallyra {

platform::TPopupMenu* TRamuloStringTree::DoGetPopupMenu(PRamuloNode Node, TColumnIndex Column, ramulo::TPoint Position)
{
    return TTreeFitStringTree::DoGetPopupMenu(Node, Column, Position);
}

void TRamuloStringTree::AddPopupItems(platform::TPopupMenu*)
{
    FPopupBuilt = true;
}
void TRamuloStringTree::CopyRowsToClipboard(bool) {}
void TRamuloStringTree::SaveWithDialog() {}
std::string TRamuloStringTree::OwnerFormCaption() const
{
    return {};
}
std::string TRamuloStringTree::ControlCaption() const
{
    return {};
}

} // namespace tallyra
