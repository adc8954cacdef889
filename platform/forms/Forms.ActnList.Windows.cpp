/*
 * Links actions to the controls and menu items that present them, and groups actions in lists that
 * refresh them and match shortcuts. Each link has two ends, the client's FAction and the action's
 * FClients, and SetAction on the client changes both. A property setter that alters a value calls
 * Changed, which has the linked clients take over the new state. A list runs Update on its actions
 * when the application is idle, and again on a matching action before a shortcut executes it.
 */
#include "Forms.ActnList.h"

#include <algorithm>

#include "Forms.Forms.h"

namespace platform {

bool TBasicAction::Execute()
{
    if (!OnExecute) return false;
    OnExecute(this);
    return true;
}

bool TBasicAction::Update()
{
    if (!OnUpdate) return false;
    OnUpdate(this);
    return true;
}

// ---- TCustomAction

TCustomAction::TCustomAction(TComponent* AOwner) : TBasicAction(AOwner) {}

TCustomAction::~TCustomAction()
{
    BeginDestroy();
    // For controls and menu items the loop advances only because SetAction(nullptr) calls back
    // into RemoveClient, which shortens FClients. A client listed here whose FAction is already
    // null would return early and keep the loop running.
    while (!FClients.empty()) {
        TComponent* C = FClients.back();
        if (auto* Ctl = dynamic_cast<TControl*>(C))
            Ctl->SetAction(nullptr);
        else if (auto* Item = dynamic_cast<TMenuItem*>(C))
            Item->SetAction(nullptr);
        else
            FClients.pop_back();
    }
    SetActionList(nullptr);
}

void TCustomAction::SetActionList(TActionList* Value)
{
    if (Value == FActionList) return;
    if (FActionList) {
        auto& L = FActionList->FActions;
        L.erase(std::remove(L.begin(), L.end(), this), L.end());
    }
    FActionList = Value;
    if (Value) Value->FActions.push_back(this);
}

void TCustomAction::Changed()
{
    const auto Clients = FClients; // a client may drop its link while it updates
    for (TComponent* C : Clients) {
        if (auto* Ctl = dynamic_cast<TControl*>(C))
            Ctl->ActionChanged();
        else if (auto* Item = dynamic_cast<TMenuItem*>(C))
            Item->ActionChanged();
    }
}

void TCustomAction::AddClient(TComponent* Client)
{
    if (std::find(FClients.begin(), FClients.end(), Client) == FClients.end()) FClients.push_back(Client);
}

void TCustomAction::RemoveClient(TComponent* Client)
{
    FClients.erase(std::remove(FClients.begin(), FClients.end(), Client), FClients.end());
}

void TCustomAction::SetCaption(const std::string& Value)
{
    if (Value == FCaption) return;
    FCaption = Value;
    Changed();
}

void TCustomAction::SetHint(const std::string& Value)
{
    if (Value == FHint) return;
    FHint = Value;
    Changed();
}

void TCustomAction::SetChecked(bool Value)
{
    if (Value == FChecked) return;
    FChecked = Value;
    // Siblings are cleared through the same setter, but with false, so the recursion stops one
    // level down. With A checked in group 2, checking B updates A's clients first, then B's.
    // Unchecking selects no replacement, so a group may have none checked.
    if (Value && GroupIndex > 0 && FActionList) {
        for (TCustomAction* A : FActionList->FActions)
            if (A != this && A->GroupIndex == GroupIndex) A->SetChecked(false);
    }
    Changed();
}

void TCustomAction::SetEnabled(bool Value)
{
    if (Value == FEnabled) return;
    FEnabled = Value;
    Changed();
}

void TCustomAction::SetVisible(bool Value)
{
    if (Value == FVisible) return;
    FVisible = Value;
    Changed();
}

void TCustomAction::SetShortCut(TShortCut Value)
{
    if (Value == FShortCut) return;
    FShortCut = Value;
    Changed();
}

void TCustomAction::SetImageIndex(int Value)
{
    if (Value == FImageIndex) return;
    FImageIndex = Value;
    Changed();
}

bool TCustomAction::Execute()
{
    // The check flips before OnExecute runs, so the handler sees the new state. A grouped action
    // that is already checked stays checked when executed again.
    if (AutoCheck && !(GroupIndex > 0 && FChecked)) SetChecked(!FChecked);
    return TBasicAction::Execute();
}

void TCustomAction::TranslateProperties()
{
    TranslateString("Caption", FCaption);
    TranslateString("Hint", FHint);
    Changed(); // the linked items and controls show the translated texts
}

bool ExecuteAction(TCustomAction* Action, TObject* Sender)
{
    if (!Action) return false;
    // OnUpdate may change the enabled state, so it runs before that state is tested.
    Action->Update();
    if (!Action->Enabled()) return false;
    return Action->Execute();
}

// ---- TActionList

TActionList::TActionList(TComponent* AOwner) : TComponent(AOwner)
{
    Application().AddIdleHandler(this, [this] { UpdateActions(); });
}

TActionList::~TActionList()
{
    Application().RemoveIdleHandler(this);
    // The list does not delete its actions. It clears their back pointers so that a later
    // SetActionList does not reach into a destroyed list.
    for (TCustomAction* A : FActions) A->FActionList = nullptr;
}

void TActionList::UpdateActions()
{
    const auto Actions = FActions;
    for (TCustomAction* A : Actions) A->Update();
}

bool TActionList::IsShortCut(uint16_t Key, TShiftState Shift)
{
    const TShortCut S = ShortCut(Key, Shift);
    if (S == scNone) return false;
    for (TCustomAction* A : FActions) {
        if (A->ShortCut() != S) continue;
        A->Update();
        // The first action with this shortcut decides: if it is disabled, later ones with the same
        // keys are not tried.
        if (!A->Enabled()) return false;
        A->Execute();
        return true;
    }
    return false;
}

// ---- links of controls and menu items

void TControl::SetAction(TCustomAction* Value)
{
    if (Value == FAction) return;
    if (FAction) {
        FAction->RemoveClient(this);
        FAction->RemoveFreeNotification(this);
    }
    FAction = Value;
    if (FAction) {
        FAction->AddClient(this);
        FAction->FreeNotification(this);
        // A new link takes over the action's properties at once; unlinking leaves the last copied
        // values in place.
        ActionChanged();
    }
}

void TControl::ActionChanged()
{
    if (FAction) ActionChange(*FAction);
}

void TControl::ActionChange(const TCustomAction& A)
{
    SetCaption(A.Caption());
    Hint = A.Hint();
    SetEnabled(A.Enabled());
    SetVisible(A.Visible());
}

void TMenuItem::SetAction(TCustomAction* Value)
{
    if (Value == FAction) return;
    if (FAction) {
        FAction->RemoveClient(this);
        FAction->RemoveFreeNotification(this);
    }
    FAction = Value;
    if (FAction) {
        FAction->AddClient(this);
        FAction->FreeNotification(this);
        ActionChanged();
    }
}

} // namespace platform
