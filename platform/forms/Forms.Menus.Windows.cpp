/*
 * Keeps a tree of menu items and mirrors it into native Windows menus. A property change climbs to
 * the root item and its menu, which rebuilds the whole native menu if one has been created. While
 * filling it, items get a command id in a map shared by all menus; a chosen command, and the
 * drawing of item images, find their item through that map. Keyboard shortcuts search the tree
 * instead, and both paths end in the item's click handling. Teardown depends on order: an object
 * marks itself as being destroyed first, so that removals no longer trigger rebuilds.
 */
#include "Forms.Menus.h"

#include <algorithm>
#include <map>

#include "Forms.ActnList.h"
#include "Forms.Forms.h"
#include "Forms.Graphics.h"
#include "Forms.Win32.h"

namespace platform {

using namespace win32;

namespace {

// Entries are added when an item first enters a native menu and erased by the item's destructor,
// so a found pointer refers to an item that still exists.
std::map<unsigned, TMenuItem*>& Commands()
{
    static std::map<unsigned, TMenuItem*> Map;
    return Map;
}

unsigned NextCommand()
{
    static unsigned Next = 0x100;
    // Command ids are 16 bits in WM_COMMAND; skip ids still in use after a wrap.
    do {
        // Steps before returning, so the first id is 0x101. The id is not reserved until the
        // caller stores it in Commands().
        Next = Next >= 0xFFF0 ? 0x100 : Next + 1;
    } while (Commands().count(Next));
    return Next;
}

} // namespace

TShortCut ShortCut(uint16_t Key, TShiftState Shift)
{
    // The virtual-key code takes the low byte and the modifiers are flags beside it, which is what
    // ShortCutToKey takes apart again.
    TShortCut S = static_cast<TShortCut>(Key & 0xFF);
    if (Shift & ssShift) S |= scShift;
    if (Shift & ssCtrl) S |= scCtrl;
    if (Shift & ssAlt) S |= scAlt;
    return S;
}

void ShortCutToKey(TShortCut S, uint16_t& Key, TShiftState& Shift)
{
    Key = S & 0xFF;
    Shift = 0;
    if (S & scShift) Shift |= ssShift;
    if (S & scCtrl) Shift |= ssCtrl;
    if (S & scAlt) Shift |= ssAlt;
}

std::string ShortCutToText(TShortCut S)
{
    if (S == scNone) return {};
    std::string R;
    if (S & scCtrl) R += "Ctrl+";
    if (S & scShift) R += "Shift+";
    if (S & scAlt) R += "Alt+";
    const unsigned Key = S & 0xFF;
    // Windows gives digits and capital letters virtual-key codes equal to their characters, so the
    // code can be appended as it is.
    if ((Key >= '0' && Key <= '9') || (Key >= 'A' && Key <= 'Z'))
        R += static_cast<char>(Key);
    else if (Key >= VK_F1 && Key <= VK_F24)
        R += "F" + std::to_string(Key - VK_F1 + 1);
    else {
        static const std::pair<unsigned, const char*> Names[] = {
            {VK_BACK, "BkSp"},  {VK_TAB, "Tab"},     {VK_RETURN, "Enter"}, {VK_ESCAPE, "Esc"}, {VK_SPACE, "Space"},
            {VK_PRIOR, "PgUp"}, {VK_NEXT, "PgDn"},   {VK_END, "End"},      {VK_HOME, "Home"},  {VK_LEFT, "Left"},
            {VK_UP, "Up"},      {VK_RIGHT, "Right"}, {VK_DOWN, "Down"},    {VK_INSERT, "Ins"}, {VK_DELETE, "Del"}};
        const char* Name = nullptr;
        for (const auto& [K, N] : Names)
            if (K == Key) Name = N;
        if (Name)
            R += Name;
        else {
            const UINT Scan = MapVirtualKeyW(Key, MAPVK_VK_TO_VSC);
            wchar_t Buf[32] = {};
            // GetKeyNameTextW expects the scan code from bit 16 up, hence the shift. A key without
            // a name is shown by its number, such as "#255".
            if (GetKeyNameTextW(static_cast<LONG>(Scan << 16), Buf, 32) > 0)
                R += Narrow(Buf);
            else
                R += "#" + std::to_string(Key);
        }
    }
    return R;
}

// ---- TMenuItem

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner) {}

TMenuItem::~TMenuItem()
{
    // Must come first: Remove and Changed test this state, so deleting the children below causes
    // no rebuild from this half-destroyed item.
    BeginDestroy();
    if (FAction) SetAction(nullptr);
    // Without this a late command or an image request could reach a deleted item through the map.
    if (FCommand) Commands().erase(FCommand);
    while (!FItems.empty()) delete FItems.back(); // each removes itself
    // The parent drops the pointer before it signals the change, so a rebuild from here no longer
    // sees this item.
    if (FParent) FParent->Remove(this);
}

void TMenuItem::SetCaption(const std::string& Value)
{
    if (Value == FCaption) return;
    FCaption = Value;
    Changed();
}

void TMenuItem::SetChecked(bool Value)
{
    if (Value == FChecked) return;
    // Stored before anything else is notified, so a call that comes back with the same value ends
    // at the test above.
    FChecked = Value;
    if (Value && RadioItem && FParent) {
        // Checking a radio item unchecks its siblings with the same GroupIndex. Those calls pass
        // false and so do not enter this branch again.
        for (TMenuItem* I : FParent->FItems)
            if (I != this && I->RadioItem && I->GroupIndex == GroupIndex) I->SetChecked(false);
    }
    if (FAction && FAction->Checked() != Value) FAction->SetChecked(Value);
    Changed();
}

void TMenuItem::SetEnabled(bool Value)
{
    if (Value == FEnabled) return;
    FEnabled = Value;
    Changed();
}

void TMenuItem::SetVisible(bool Value)
{
    if (Value == FVisible) return;
    FVisible = Value;
    Changed();
}

void TMenuItem::Add(TMenuItem* Item)
{
    Insert(Count(), Item);
}

void TMenuItem::Insert(int Index, TMenuItem* Item)
{
    if (!Item) throw EArgumentException("No menu item given");
    // An item has at most one parent; to move it, call Remove on the old parent first.
    if (Item->FParent) throw EInvalidOperation("Menu item is inserted already");
    // Index may equal Count(), which appends; Add relies on this.
    if (Index < 0 || Index > Count()) throw EArgumentOutOfRange("Menu index out of range");
    FItems.insert(FItems.begin() + Index, Item);
    Item->FParent = this;
    Changed();
}

void TMenuItem::Remove(TMenuItem* Item)
{
    auto It = std::find(FItems.begin(), FItems.end(), Item);
    if (It == FItems.end()) return;
    // Only unlinks the item without deleting it, unlike Clear, which deletes its children.
    FItems.erase(It);
    Item->FParent = nullptr;
    if (!Destroying()) Changed();
}

void TMenuItem::Clear()
{
    while (!FItems.empty()) delete FItems.back();
    Changed();
}

int TMenuItem::IndexOf(const TMenuItem* Item) const
{
    auto It = std::find(FItems.begin(), FItems.end(), Item);
    return It == FItems.end() ? -1 : static_cast<int>(It - FItems.begin());
}

TMenuItem* TMenuItem::Find(const std::string& ACaption) const
{
    auto Strip = [](const std::string& S) {
        std::string R;
        for (size_t i = 0; i < S.size(); ++i) {
            // Drops the mark before an access key and reduces a doubled one to a single character:
            // "Save && E&xit" becomes "Save & Exit". Both captions are stripped, so callers may
            // pass either form. Only direct children are searched.
            if (S[i] == '&' && i + 1 < S.size() && S[i + 1] != '&') continue;
            R += S[i];
        }
        return R;
    };
    for (TMenuItem* I : FItems)
        if (Strip(I->FCaption) == Strip(ACaption)) return I;
    return nullptr;
}

TMenu* TMenuItem::GetParentMenu() const
{
    const TMenuItem* I = this;
    while (I->FParent) I = I->FParent;
    // TMenu's constructor links its root item to the menu, so the climb has to reach the top
    // before reading FMenu.
    return I->FMenu;
}

void TMenuItem::Changed()
{
    if (Destroying()) return;
    if (TMenu* M = GetParentMenu(); M && !M->Destroying()) M->MenuChanged();
}

void TMenuItem::Click()
{
    if (!FEnabled) return;
    // A linked action checks itself (and so this item) when it auto-checks.
    if (FAction && !OnClick) {
        ExecuteAction(FAction, this);
        return;
    }
    // A checked radio item stays checked when clicked again. The state changes before OnClick
    // runs, so the handler sees the new value.
    if (AutoCheck && !(RadioItem && FChecked)) SetChecked(!FChecked);
    if (OnClick) OnClick(this);
}

void TMenuItem::TranslateProperties()
{
    TranslateString("Caption", FCaption);
    TranslateString("Hint", Hint);
}

// ---- TMenu

TMenu::TMenu(TComponent* AOwner) : TComponent(AOwner), FItems(new TMenuItem(nullptr))
{
    FItems->FMenu = this;
}

TMenu::~TMenu()
{
    BeginDestroy();
    // The native items carry pointers to the TMenuItem objects, so the native menu goes before the
    // tree.
    FreeHandle();
    delete FItems;
}

void TMenu::SetImages(TImageList* Value)
{
    // The notification lets the menu clear FImages when the image list is destroyed first;
    // otherwise the next Fill would use a dead pointer.
    if (FImages) FImages->RemoveFreeNotification(this);
    FImages = Value;
    if (FImages) FImages->FreeNotification(this);
    MenuChanged();
}

void TMenu::Notification(TComponent* AComponent, TOperation Operation)
{
    TComponent::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == FImages) {
        FImages = nullptr;
        if (!Destroying()) MenuChanged();
    }
}

void TMenu::TranslateProperties()
{
    // Menu items are owned by the form and translated as its components; the root has no text.
}

void TMenu::MenuChanged()
{
    // A menu without a handle needs no work, since Handle() builds it from the current items on
    // first use.
    if (FHandle) Rebuild();
}

void TMenuItem::ActionChanged()
{
    if (!FAction) return;
    // Fields are written directly rather than through the setters, so the copy leads to one
    // Changed call at the end and SetChecked does not write back to the action.
    FCaption = FAction->Caption();
    Hint = FAction->Hint();
    FChecked = FAction->Checked();
    FEnabled = FAction->Enabled();
    FVisible = FAction->Visible();
    ShortCut = FAction->ShortCut();
    ImageIndex = FAction->ImageIndex();
    AutoCheck = FAction->AutoCheck;
    if (FAction->GroupIndex > 0) {
        RadioItem = true;
        GroupIndex = static_cast<uint8_t>(FAction->GroupIndex);
    }
    Changed();
}

void TMenu::FreeHandle()
{
    // DestroyMenu also destroys the submenus attached to the menu, so their handles are not
    // tracked separately.
    if (FHandle) DestroyMenu(reinterpret_cast<HMENU>(FHandle));
    FHandle = nullptr;
}

HMENU__* TMenu::Handle()
{
    if (!FHandle) Rebuild();
    return FHandle;
}

void TMenu::Rebuild()
{
    HMENU Old = reinterpret_cast<HMENU>(FHandle);
    HMENU M = IsPopup() ? CreatePopupMenu() : CreateMenu();
    Win32Check(M != nullptr, "CreateMenu");
    Fill(reinterpret_cast<HMENU__*>(M), FItems);
    FHandle = reinterpret_cast<HMENU__*>(M);
    if (auto* Main = dynamic_cast<TMainMenu*>(this); Main && Main->WindowHandle) {
        SetMenu(Main->WindowHandle, M);
        DrawMenuBar(Main->WindowHandle);
    }
    // The old menu goes last, after the window has been given the new one, so the window is not
    // left holding a destroyed handle.
    if (Old) DestroyMenu(Old);
}

void TMenu::Fill(HMENU__* Menu, TMenuItem* Parent)
{
    HMENU H = reinterpret_cast<HMENU>(Menu);
    for (TMenuItem* I : Parent->FItems) {
        if (!I->FVisible) continue;
        MENUITEMINFOW MI{};
        MI.cbSize = sizeof(MI);
        if (I->IsLine()) {
            MI.fMask = MIIM_FTYPE;
            MI.fType = MFT_SEPARATOR;
            // Inserting at the current item count, by position, appends.
            InsertMenuItemW(H, GetMenuItemCount(H), TRUE, &MI);
            continue;
        }
        std::string Text = I->FCaption;
        // Windows shows the text after a tab in a column of its own, as in "Save\tCtrl+S".
        if (I->ShortCut != scNone) Text += "\t" + ShortCutToText(I->ShortCut);
        std::wstring W = Wide(Text);
        // The id is kept across rebuilds, so a command already on its way still finds its item.
        if (!I->FCommand) {
            I->FCommand = NextCommand();
            Commands()[I->FCommand] = I;
        }
        MI.fMask = MIIM_FTYPE | MIIM_STRING | MIIM_ID | MIIM_STATE;
        MI.fType = I->RadioItem ? MFT_RADIOCHECK : 0;
        // Points into W, which therefore has to live until InsertMenuItemW has copied the text.
        MI.dwTypeData = W.data();
        MI.wID = I->FCommand;
        MI.fState = (I->FChecked ? MFS_CHECKED : 0) | (I->FEnabled ? 0 : MFS_DISABLED) | (I->Default ? MFS_DEFAULT : 0);
        HMENU Sub = nullptr;
        if (!I->FItems.empty()) {
            Sub = CreatePopupMenu();
            Fill(reinterpret_cast<HMENU__*>(Sub), I);
            MI.fMask |= MIIM_SUBMENU;
            MI.hSubMenu = Sub;
        }
        if (FImages && I->ImageIndex >= 0 && I->ImageIndex < FImages->Count()) {
            // A 32-bit bitmap with premultiplied alpha; the item keeps it while the menu exists.
            // The menu asks its owner to draw it: not every menu blends a bitmap's alpha (Wine's
            // shows the transparent pixels black).
            std::shared_ptr<TBitmap> B(FImages->GetBitmap(I->ImageIndex, PixelsPerInch).release());
            I->FBitmap = B;
            MI.fMask |= MIIM_BITMAP | MIIM_DATA;
            MI.hbmpItem = HBMMENU_CALLBACK;
            // Comes back in the measure and draw requests, where ItemImage looks it up.
            MI.dwItemData = reinterpret_cast<ULONG_PTR>(I);
        } else {
            I->FBitmap.reset();
        }
        InsertMenuItemW(H, GetMenuItemCount(H), TRUE, &MI);
    }
}

TMenuItem* TMenu::FindItemByShortCut(TShortCut S) const
{
    std::vector<TMenuItem*> Stack{FItems};
    while (!Stack.empty()) {
        TMenuItem* I = Stack.back();
        Stack.pop_back();
        // A hidden or disabled item takes its whole submenu out of the search. The root is exempt,
        // as it only holds the others.
        if (I != FItems && (!I->FVisible || !I->FEnabled)) continue;
        if (I != FItems && I->ShortCut == S && S != scNone) return I;
        // Pushed in reverse so that they are popped in menu order; with duplicate shortcuts the
        // first one in the menu wins.
        for (auto It = I->FItems.rbegin(); It != I->FItems.rend(); ++It) Stack.push_back(*It);
    }
    return nullptr;
}

bool TMenu::IsShortCut(uint16_t Key, TShiftState Shift)
{
    TMenuItem* I = FindItemByShortCut(ShortCut(Key, Shift));
    if (!I) return false;
    I->Click();
    return true;
}

TMainMenu::~TMainMenu()
{
    // The form lets go of the menu while its window menu still exists.
    if (auto* F = dynamic_cast<TCustomForm*>(TWinControl::FromHandle(WindowHandle)); F && F->Menu() == this)
        F->SetMenu(nullptr);
}

// ---- TPopupMenu

void TPopupMenu::Popup(int X, int Y)
{
    // Runs before the rebuild so that items the handler adds or changes appear in this popup.
    if (OnPopup) OnPopup(this);
    TCustomForm* F = dynamic_cast<TCustomForm*>(Owner());
    if (!F) {
        if (auto* C = dynamic_cast<TControl*>(FPopupComponent)) F = GetParentForm(C);
    }
    // Set before Rebuild, because Fill asks for the images at this resolution.
    PixelsPerInch = F ? F->PixelsPerInch() : Screen().PixelsPerInch();
    Rebuild();
    Application().Initialize();
    HWND Owner = F && F->HandleAllocated() ? F->Handle() : Application().Handle();
    // The menu closes properly only when its owner is the foreground window.
    SetForegroundWindow(Owner);
    // TPM_RETURNCMD makes the call return the chosen id instead of sending WM_COMMAND, so the
    // command is dispatched below. 0 means nothing was chosen.
    const unsigned Command = static_cast<unsigned>(
        TrackPopupMenuEx(reinterpret_cast<HMENU>(Handle()), TPM_RETURNCMD | TPM_RIGHTBUTTON, X, Y, Owner, nullptr));
    // An empty message makes the owner's queue turn over after the menu closes, a known need of
    // popups shown this way.
    PostMessageW(Owner, WM_NULL, 0, 0);
    if (OnClose) OnClose(this);
    if (Command) DispatchMenuCommand(Command);
}

namespace {

const TBitmap* ItemImage(ULONG_PTR Data)
{
    // Only items of a menu that exists carry their pointer: a stale one was never given out.
    auto* Item = reinterpret_cast<TMenuItem*>(Data);
    // Compares the pointer with registered items before using it, so an unknown value is never
    // dereferenced.
    for (const auto& [Command, I] : Commands())
        if (I == Item) return Item->Image();
    return nullptr;
}

} // namespace

bool MeasureMenuItemImage(void* MeasureItem)
{
    auto* M = static_cast<MEASUREITEMSTRUCT*>(MeasureItem);
    // False tells the caller that the request was not for a menu image, leaving it free to handle
    // it otherwise.
    if (!M || M->CtlType != ODT_MENU) return false;
    const TBitmap* B = ItemImage(M->itemData);
    if (!B) return false;
    M->itemWidth = static_cast<UINT>(B->Width());
    M->itemHeight = static_cast<UINT>(B->Height());
    return true;
}

bool DrawMenuItemImage(const void* DrawItem)
{
    const auto* D = static_cast<const DRAWITEMSTRUCT*>(DrawItem);
    if (!D || D->CtlType != ODT_MENU) return false;
    const TBitmap* B = ItemImage(D->itemData);
    if (!B) return false;
    HDC Source = CreateCompatibleDC(D->hDC);
    HGDIOBJ Old = SelectObject(Source, B->Handle());
    // Centres the image: a rectangle from 10 to 34 and a 16 pixel bitmap give 10 + (24 - 16) / 2 =
    // 14.
    const int X = D->rcItem.left + (D->rcItem.right - D->rcItem.left - B->Width()) / 2;
    const int Y = D->rcItem.top + (D->rcItem.bottom - D->rcItem.top - B->Height()) / 2;
    const BLENDFUNCTION Blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    GdiAlphaBlend(D->hDC, X, Y, B->Width(), B->Height(), Source, 0, 0, B->Width(), B->Height(), Blend);
    // The bitmap belongs to the item and must be out of the temporary context before that is
    // deleted.
    SelectObject(Source, Old);
    DeleteDC(Source);
    return true;
}

bool DispatchMenuCommand(unsigned Command)
{
    auto It = Commands().find(Command);
    if (It == Commands().end()) return false;
    // The handler may change menus and so the map; nothing reads It after this call.
    It->second->Click();
    return true;
}

} // namespace platform
