// The list's context menu: "Copy Row", "Copy All" and "Save to File" as actions in the tree's own
// menu (or appended to the control's), the clipboard copy and the export through the save dialog.

#include "GUI.CommonTree.h"

#include "Core.Lang.h"
#include "Forms.ActnList.h"
#include "Forms.Clipbrd.h"
#include "Forms.Dialogs.h"
#include "Forms.Forms.h"
#include "Forms.Menus.h"
#include "Ramulo.Control.h"
#include "Reporting.HTML.h"

namespace tallyra {

using namespace ramulo;

platform::TPopupMenu* TRamuloStringTree::DoGetPopupMenu(PRamuloNode Node, TColumnIndex Column, TPoint Position)
{
    platform::TPopupMenu* menu = TTreeFitStringTree::DoGetPopupMenu(Node, Column, Position);
    // A menu from the inherited lookup wins. The tree's own menu is made only when there is none
    // and a copy or save bit is set.
    if (menu || !(FOptionFlags & (ofCopyItems | ofSaveItem))) return menu;
    // The owner component is made on first need, here or in AddPopupItems, whichever runs first.
    // It has no owner itself; the unique_ptr frees it with the tree.
    if (!FMenuOwner) FMenuOwner = std::make_unique<platform::TComponent>(nullptr);
    if (!FOwnPopup) FOwnPopup = new platform::TPopupMenu(FMenuOwner.get());
    AddPopupItems(FOwnPopup);
    // The items show the enabled state of the moment.
    if (FActions) FActions->UpdateActions();
    return FOwnPopup;
}

void TRamuloStringTree::AddPopupItems(platform::TPopupMenu* Menu)
{
    // DoGetPopupMenu calls this each time it offers the own menu, so the flag keeps the items from
    // being added again.
    if (FPopupBuilt || !Menu) return;
    if (!FMenuOwner) FMenuOwner = std::make_unique<platform::TComponent>(nullptr);
    FActions = new platform::TActionList(FMenuOwner.get());
    if (FOptionFlags & (ofCopyItems | ofSaveItem)) {
        platform::TMenuItem* items = Menu->Items();
        // Looks for the first existing item whose action is visible and puts one separator after
        // the present items. An empty menu, or one whose actions are all hidden, gets none;
        // without the break each visible action would add a line.
        for (int i = 0; i < items->Count(); ++i) {
            platform::TCustomAction* a = items->Items(i)->Action();
            // Update runs before Visible is read, because an action's update handler may change
            // its visibility.
            if (a && a->Update() && a->Visible()) {
                auto* line = new platform::TMenuItem(Menu);
                line->SetCaption("-");
                items->Add(line);
                break;
            }
        }
        // The handlers take Enabled and Run by value, as they outlive this call. Each action
        // belongs to FMenuOwner and each item to Menu, which may be a menu the tree does not own.
        auto add = [&](const char* Caption, std::function<bool()> Enabled, std::function<void()> Run) {
            auto* action = new platform::TAction(FMenuOwner.get());
            action->SetCaption(Translate(Caption));
            action->SetActionList(FActions);
            action->OnUpdate = [action, Enabled](platform::TObject*) { action->SetEnabled(Enabled()); };
            action->OnExecute = [Run](platform::TObject*) { Run(); };
            auto* item = new platform::TMenuItem(Menu);
            item->SetAction(action);
            items->Add(item);
        };
        if (FOptionFlags & ofCopyItems) {
            add(
                "Copy Row", [this] { return CopyRowEnabled(); }, [this] { CopyRowsToClipboard(true); });
            add(
                "Copy All", [this] { return CopyAllEnabled(); }, [this] { CopyRowsToClipboard(false); });
        }
        if (FOptionFlags & ofSaveItem)
            add(
                "Save to File", [this] { return CopyAllEnabled(); }, [this] { SaveWithDialog(); });
    }
    // Set even when no bit asked for items, so the first call settles the menu for the life of the
    // tree.
    FPopupBuilt = true;
}

void TRamuloStringTree::CopyRowsToClipboard(bool SelectedOnly)
{
    platform::Clipboard().SetAsText(CopyText(SelectedOnly));
}

void TRamuloStringTree::SaveWithDialog()
{
    platform::TSaveDialog dialog(nullptr);
    dialog.Filter = Lang().TranslateList("Plain text|*.txt|CSV|*.csv|HTML|*.htm|XML|*.xml|JSON|*.json", '|');
    dialog.DefaultExt = ".txt";
    dialog.Options |= platform::ofOverwritePrompt;
    // The format follows from the extension of the chosen name, which SaveToFile examines, and not
    // from the filter picked in the dialog.
    if (!dialog.Execute()) return;
    // The control's caption becomes the HTML title, while the form's caption goes to the writer as
    // the table's caption.
    SetHTMLTitle(ControlCaption());
    SaveToFile(dialog.FileName, OwnerFormCaption());
}

std::string TRamuloStringTree::OwnerFormCaption() const
{
    // A tree whose window is not a tree control, or is absent, has no parent chain to walk and
    // yields an empty caption.
    auto* control = dynamic_cast<TRamuloTreeControl*>(Window());
    for (platform::TWinControl* p = control ? control->Parent() : nullptr; p; p = p->Parent())
        if (auto* form = dynamic_cast<platform::TCustomForm*>(p)) return form->Caption();
    return {};
}

std::string TRamuloStringTree::ControlCaption() const
{
    auto* control = dynamic_cast<TRamuloTreeControl*>(Window());
    return control ? control->Caption() : std::string();
}

} // namespace tallyra
