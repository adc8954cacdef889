#pragma once
// Actions: a command's caption, hint, shortcut, image and states in one place, shared by the
// menu items and controls linked to it; update handlers run when the application idles.

#include <string>
#include <vector>

#include "Forms.Classes.h"
#include "Forms.Controls.h"
#include "Forms.Menus.h"

namespace platform {

class TActionList;
class TImageList;

class TBasicAction : public TComponent {
public:
    explicit TBasicAction(TComponent* AOwner) : TComponent(AOwner) {}
    TNotifyEvent OnExecute;
    TNotifyEvent OnUpdate;
    // Runs OnExecute; false when there is none.
    virtual bool Execute();
    // Runs OnUpdate; false when there is none.
    virtual bool Update();
};

class TCustomAction : public TBasicAction {
public:
    explicit TCustomAction(TComponent* AOwner);
    ~TCustomAction() override;

    const std::string& Caption() const { return FCaption; }
    void SetCaption(const std::string& Value);
    const std::string& Hint() const { return FHint; }
    void SetHint(const std::string& Value);
    bool Checked() const { return FChecked; }
    // Checking a radio action (GroupIndex above 0) unchecks the others of its list and group.
    void SetChecked(bool Value);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    bool Visible() const { return FVisible; }
    void SetVisible(bool Value);
    TShortCut ShortCut() const { return FShortCut; }
    void SetShortCut(TShortCut Value);
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int Value);
    int GroupIndex = 0;
    bool AutoCheck = false;

    TActionList* ActionList() const { return FActionList; }
    void SetActionList(TActionList* Value);
    // AutoCheck toggles Checked first.
    bool Execute() override;

protected:
    friend class TControl;
    friend class TMenuItem;
    friend class TActionList;
    void TranslateProperties() override;
    void Changed();
    void AddClient(TComponent* Client);
    void RemoveClient(TComponent* Client);

private:
    std::string FCaption;
    std::string FHint;
    bool FChecked = false;
    bool FEnabled = true;
    bool FVisible = true;
    TShortCut FShortCut = scNone;
    int FImageIndex = -1;
    TActionList* FActionList = nullptr;
    std::vector<TComponent*> FClients;
};

class TAction : public TCustomAction {
public:
    explicit TAction(TComponent* AOwner) : TCustomAction(AOwner) {}
};

class TActionList : public TComponent {
public:
    explicit TActionList(TComponent* AOwner);
    ~TActionList() override;
    int ActionCount() const { return static_cast<int>(FActions.size()); }
    TCustomAction* Actions(int Index) const { return FActions.at(static_cast<size_t>(Index)); }
    TImageList* Images = nullptr;
    // Runs every action's update handler (the application calls it when idle).
    void UpdateActions();
    // Executes the enabled action with this shortcut; true when one ran.
    bool IsShortCut(uint16_t Key, TShiftState Shift);

private:
    friend class TCustomAction;
    std::vector<TCustomAction*> FActions;
};

// A linked control's click: runs the action's execute handler.
bool ExecuteAction(TCustomAction* Action, TObject* Sender);

} // namespace platform
