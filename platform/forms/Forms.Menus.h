#pragma once
// Menus: items with check marks, radio groups, separators, sub-menus, images and shortcuts; the
// form's main menu and popup menus. The Win32 menus are rebuilt from the items when shown.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Forms.Classes.h"
#include "Forms.Controls.h"

struct HMENU__;

namespace platform {

class TBitmap;
class TImageList;
class TMenu;
class TCustomAction;

// Virtual key plus modifier bits.
using TShortCut = uint16_t;
constexpr TShortCut scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000, scNone = 0;
TShortCut ShortCut(uint16_t Key, TShiftState Shift);
void ShortCutToKey(TShortCut ShortCut, uint16_t& Key, TShiftState& Shift);
// "Ctrl+Shift+F5", "Alt+X"; empty for scNone.
std::string ShortCutToText(TShortCut ShortCut);

class TMenuItem : public TComponent {
public:
    explicit TMenuItem(TComponent* AOwner);
    ~TMenuItem() override;

    const std::string& Caption() const { return FCaption; }
    void SetCaption(const std::string& Value);
    bool IsLine() const { return FCaption == "-"; }
    bool Checked() const { return FChecked; }
    void SetChecked(bool Value);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    bool Visible() const { return FVisible; }
    void SetVisible(bool Value);
    // Radio items of one GroupIndex under one parent: checking one unchecks the others.
    bool RadioItem = false;
    uint8_t GroupIndex = 0;
    bool AutoCheck = false;
    bool Default = false;
    TShortCut ShortCut = scNone;
    int ImageIndex = -1;
    std::string Hint;
    TNotifyEvent OnClick;

    int Count() const { return static_cast<int>(FItems.size()); }
    TMenuItem* Items(int Index) const { return FItems.at(static_cast<size_t>(Index)); }
    TMenuItem* Parent() const { return FParent; }
    void Add(TMenuItem* Item);
    void Insert(int Index, TMenuItem* Item);
    void Remove(TMenuItem* Item);
    void Clear(); // frees the sub-items
    int IndexOf(const TMenuItem* Item) const;
    TMenuItem* Find(const std::string& ACaption) const;
    int MenuIndex() const { return FParent ? FParent->IndexOf(this) : -1; }
    TMenu* GetParentMenu() const;

    TCustomAction* Action() const { return FAction; }
    void SetAction(TCustomAction* Value);
    virtual void Click();
    // The Win32 command id of this item while a menu holding it exists.
    unsigned Command() const { return FCommand; }
    // The image the shown menu draws for the item; null when it has none.
    const TBitmap* Image() const { return static_cast<const TBitmap*>(FBitmap.get()); }

protected:
    friend class TMenu;
    friend class TCustomAction;
    void TranslateProperties() override;
    void ActionChanged();
    void Changed();

private:
    std::string FCaption;
    bool FChecked = false;
    bool FEnabled = true;
    bool FVisible = true;
    std::vector<TMenuItem*> FItems;
    TMenuItem* FParent = nullptr;
    TMenu* FMenu = nullptr;
    TCustomAction* FAction = nullptr;
    unsigned FCommand = 0;
    std::shared_ptr<void> FBitmap; // the item's image in the menu, kept while shown
};

class TMenu : public TComponent {
public:
    explicit TMenu(TComponent* AOwner);
    ~TMenu() override;
    TMenuItem* Items() const { return FItems; }
    TImageList* Images() const { return FImages; }
    void SetImages(TImageList* Value);
    // The Win32 menu of the items (rebuilt on every change); owned by this object.
    HMENU__* Handle();
    // The item whose shortcut matches, enabled and visible; nullptr when none.
    TMenuItem* FindItemByShortCut(TShortCut ShortCut) const;
    bool IsShortCut(uint16_t Key, TShiftState Shift);
    // The resolution the menu's images are drawn at.
    int PixelsPerInch = 96;

protected:
    friend class TMenuItem;
    void Notification(TComponent* AComponent, TOperation Operation) override;
    virtual void MenuChanged();
    virtual bool IsPopup() const { return false; }
    void Rebuild();
    void FreeHandle();
    void TranslateProperties() override;

private:
    void Fill(HMENU__* Menu, TMenuItem* Parent);
    TMenuItem* FItems;
    TImageList* FImages = nullptr;
    HMENU__* FHandle = nullptr;
};

class TMainMenu : public TMenu {
public:
    explicit TMainMenu(TComponent* AOwner) : TMenu(AOwner) {}
    ~TMainMenu() override;
    TWindowHandle WindowHandle = nullptr; // the form window showing it
};

class TPopupMenu : public TMenu {
public:
    explicit TPopupMenu(TComponent* AOwner) : TMenu(AOwner) {}
    // Shows the menu at screen coordinates and runs the chosen item; returns when it closes.
    void Popup(int X, int Y);
    TComponent* PopupComponent() const { return FPopupComponent; }
    void SetPopupComponent(TComponent* Value) { FPopupComponent = Value; }
    TNotifyEvent OnPopup;
    TNotifyEvent OnClose;

protected:
    bool IsPopup() const override { return true; }

private:
    TComponent* FPopupComponent = nullptr;
};

// Runs the item with this command id; true when one was found.
bool DispatchMenuCommand(unsigned Command);
// A menu window's WM_MEASUREITEM and WM_DRAWITEM (MEASUREITEMSTRUCT, DRAWITEMSTRUCT) for an item's
// image; true when the message was one.
bool MeasureMenuItemImage(void* MeasureItem);
bool DrawMenuItemImage(const void* DrawItem);

} // namespace platform
