/*
 * Implements object ownership, free notification, name lookup, load-time translation and
 * change-notifying collections for the component layer. A component registers with its owner on
 * construction, and the destructor first tells linked components, then deletes what it owns, then
 * leaves its owner. AfterConstruction drives loading: strings pass through the process-wide
 * translation hook before any Loaded call runs. Collections create items through a factory, and
 * items and collection point at each other, so either side can unlink on deletion. Collection
 * changes pass through NotifyChange, which a positive update count holds back until the outermost
 * EndUpdate.
 */
#include "Forms.Classes.h"

#include <algorithm>
#include <atomic>
#include <cxxabi.h>
#include <cstdlib>
#include <typeinfo>

#include "Rtl.Exception.h"
#include "Forms.Translation.h"

namespace platform {

namespace {

std::atomic<TFormTranslateHook> GTranslateHook{nullptr};

bool SameTextAscii(const std::string& A, const std::string& B)
{
    // The size test comes first because std::equal takes no end for B. Only A to Z are folded ('A'
    // 65 becomes 'a' 97), so non-ASCII bytes must match exactly.
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char x, char y) {
               auto Lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
               return Lower(x) == Lower(y);
           });
}

// The class name as written in the source ("platform::TFont"), for messages.
std::string ClassName(const std::type_info& Type)
{
    int Status = 0;
    char* Plain = abi::__cxa_demangle(Type.name(), nullptr, nullptr, &Status);
    std::string Result = Status == 0 && Plain ? Plain : Type.name();
    // The demangler allocates its result with malloc, so it is released with free; on failure
    // Plain is null and free does nothing.
    std::free(Plain);
    return Result;
}

bool IsValidIdent(const std::string& S)
{
    if (S.empty()) return false;
    auto Alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (!Alpha(S[0])) return false;
    return std::all_of(S.begin(), S.end(), [&](char c) { return Alpha(c) || (c >= '0' && c <= '9'); });
}

} // namespace

TFormTranslateHook SetFormTranslateHook(TFormTranslateHook Hook)
{
    // Returns the previous hook in the same atomic step, so a caller can restore it later.
    return GTranslateHook.exchange(Hook);
}
TFormTranslateHook GetFormTranslateHook()
{
    return GTranslateHook.load();
}

// ---- TPersistent

void TPersistent::Assign(const TPersistent& Source)
{
    // Reached when the destination's class does not handle Source itself. The source gets its turn
    // through AssignTo, whose base version throws, so an unsupported pair ends in an exception.
    Source.AssignTo(*this);
}

void TPersistent::AssignTo(TPersistent& Dest) const
{
    throw EConvertError("Cannot assign a " + ClassName(typeid(*this)) + " to a " + ClassName(typeid(Dest)));
}

// ---- TComponent

TComponent::TComponent(TComponent* AOwner)
{
    if (AOwner) AOwner->InsertComponent(this);
}

TComponent::~TComponent()
{
    BeginDestroy();
    // Free notification first: those holding references must not see a half-destroyed object.
    while (!FFreeNotifies.empty()) {
        // The link is cut on both sides before the call, so neither list still names this object.
        // The loop reads back() afresh because a handler may change the list.
        TComponent* Other = FFreeNotifies.back();
        FFreeNotifies.pop_back();
        auto& Theirs = Other->FFreeNotifies;
        Theirs.erase(std::remove(Theirs.begin(), Theirs.end(), this), Theirs.end());
        Other->Notification(this, opRemove);
    }
    DestroyComponents();
    // FOwner is already null when the owner's DestroyComponents runs this delete; only a direct
    // delete has to unregister here.
    if (FOwner) FOwner->RemoveComponent(this);
}

void TComponent::SetName(const std::string& Value)
{
    if (Value == FName) return;
    if (!Value.empty() && !IsValidIdent(Value))
        throw EArgumentException("\"" + Value + "\" is not a valid component name");
    if (FOwner && !Value.empty()) {
        TComponent* Same = FOwner->FindComponent(Value);
        // Finding itself is allowed, so a component can change just the case of its name, as from
        // "edit1" to "Edit1".
        if (Same && Same != this) throw EArgumentException("A component named " + Value + " already exists");
    }
    FName = Value;
}

TComponent* TComponent::FindComponent(const std::string& AName) const
{
    // Unnamed components store an empty name, so an empty search must not match the first of them.
    if (AName.empty()) return nullptr;
    for (TComponent* C : FComponents)
        if (SameTextAscii(C->FName, AName)) return C;
    return nullptr;
}

void TComponent::InsertComponent(TComponent* AComponent)
{
    if (AComponent->FOwner == this) return;
    // Checked before the old owner lets go, so a name clash leaves both owners unchanged.
    if (!AComponent->FName.empty() && FindComponent(AComponent->FName))
        throw EArgumentException("A component named " + AComponent->FName + " already exists");
    if (AComponent->FOwner) AComponent->FOwner->RemoveComponent(AComponent);
    FComponents.push_back(AComponent);
    AComponent->FOwner = this;
    // When called from the TComponent constructor, AComponent has only its base part so far; an
    // opInsert handler must not use its derived class.
    Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent)
{
    auto It = std::find(FComponents.begin(), FComponents.end(), AComponent);
    if (It == FComponents.end()) return;
    FComponents.erase(It);
    AComponent->FOwner = nullptr;
    Notification(AComponent, opRemove);
}

void TComponent::Free()
{
    // Virtual calls still reach the most derived class here, which is no longer so once the base
    // destructor runs.
    BeforeDestruction();
    delete this;
}

void TComponent::DestroyComponents()
{
    while (!FComponents.empty()) {
        // The last entry is read again on each turn because BeforeDestruction may free components
        // and change the list.
        TComponent* C = FComponents.back();
        C->BeforeDestruction();
        if (FComponents.empty() || FComponents.back() != C) continue; // it removed itself
        // Unlinked before the delete, so its destructor does not search this list again.
        FComponents.pop_back();
        C->FOwner = nullptr;
        Notification(C, opRemove);
        delete C;
    }
}

void TComponent::FreeNotification(TComponent* AComponent)
{
    if (!AComponent || AComponent == this) return;
    // Links are kept in mirrored pairs, so checking one list is enough to avoid duplicates, and
    // whichever object dies first can tell the other.
    if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end()) {
        FFreeNotifies.push_back(AComponent);
        AComponent->FFreeNotifies.push_back(this);
    }
}

void TComponent::RemoveFreeNotification(TComponent* AComponent)
{
    if (!AComponent) return;
    FFreeNotifies.erase(std::remove(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent), FFreeNotifies.end());
    auto& Theirs = AComponent->FFreeNotifies;
    Theirs.erase(std::remove(Theirs.begin(), Theirs.end(), this), Theirs.end());
}

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {}

void TComponent::AfterConstruction()
{
    LoadTree();
}

void TComponent::LoadTree()
{
    FState |= static_cast<uint8_t>(TComponentState::Loading);
    // A copy: a Loaded handler may create further components, which are not part of this load.
    const std::vector<TComponent*> Owned = FComponents;
    // All strings are translated before the first Loaded call, so a Loaded handler sees its
    // siblings' final texts. The root's own Loaded runs last.
    TranslateProperties();
    for (TComponent* C : Owned) C->TranslateProperties();
    for (TComponent* C : Owned) {
        C->FState &= static_cast<uint8_t>(~static_cast<uint8_t>(TComponentState::Loading));
        C->Loaded();
    }
    FState &= static_cast<uint8_t>(~static_cast<uint8_t>(TComponentState::Loading));
    Loaded();
}

void TComponent::TranslateProperties() {}

void TComponent::Loaded() {}

void TComponent::TranslateString(const char* PropName, std::string& Value)
{
    // The hook is read once into a local, so replacing it meanwhile cannot turn it null between
    // test and call.
    if (TFormTranslateHook Hook = GetFormTranslateHook()) Hook(this, PropName, TTranslatedKind::String, Value);
}

void TComponent::TranslateLines(const char* PropName, std::vector<std::string>& Lines)
{
    TFormTranslateHook Hook = GetFormTranslateHook();
    if (!Hook) return;
    for (std::string& Line : Lines) Hook(this, PropName, TTranslatedKind::ListLine, Line);
}

// ---- TCollectionItem

TCollectionItem::TCollectionItem(TCollection* ACollection) : FCollection(ACollection) {}

TCollectionItem::~TCollectionItem()
{
    if (FCollection) {
        auto& Items = FCollection->FItems;
        Items.erase(std::remove(Items.begin(), Items.end(), this), Items.end());
        // Passes nullptr because the items behind the removed one have moved down by one.
        FCollection->NotifyChange(nullptr);
    }
}

int TCollectionItem::Index() const
{
    if (!FCollection) return -1;
    const auto& Items = FCollection->FItems;
    auto It = std::find(Items.begin(), Items.end(), this);
    // An item still being built by the factory is not in the list yet and also gives -1.
    return It == Items.end() ? -1 : static_cast<int>(It - Items.begin());
}

void TCollectionItem::SetIndex(int Value)
{
    const int Cur = Index();
    if (Cur < 0 || Value == Cur) return;
    auto& Items = FCollection->FItems;
    if (Value < 0 || Value >= static_cast<int>(Items.size())) throw EArgumentOutOfRange("List index out of bounds");
    // Value is the final position: moving A to 2 in A, B, C leaves B, C, then inserts at 2 to give
    // B, C, A.
    Items.erase(Items.begin() + Cur);
    Items.insert(Items.begin() + Value, this);
    FCollection->NotifyChange(nullptr);
}

void TCollectionItem::Changed(bool AllItems)
{
    if (FCollection) FCollection->NotifyChange(AllItems ? nullptr : this);
}

// ---- TCollection

TCollection::TCollection(TItemFactory Factory) : FFactory(std::move(Factory))
{
    if (!FFactory) FFactory = [](TCollection* C) { return new TCollectionItem(C); };
}

TCollection::~TCollection()
{
    // Clear raises the count to 2 and its EndUpdate lowers it to 1, so Update is not reached.
    FUpdateCount = 1; // no notifications from a collection being freed
    Clear();
}

TCollectionItem* TCollection::Items(int Index) const
{
    if (Index < 0 || Index >= Count()) throw EArgumentOutOfRange("List index out of bounds");
    return FItems[static_cast<size_t>(Index)];
}

TCollectionItem* TCollection::Add()
{
    return Insert(Count());
}

TCollectionItem* TCollection::Insert(int Index)
{
    if (Index < 0 || Index > Count()) throw EArgumentOutOfRange("List index out of bounds");
    // Holds the item until nothing more can throw; on an exception its destructor also takes it
    // out of FItems.
    std::unique_ptr<TCollectionItem> Item(FFactory(this));
    Item->FCollection = this;
    FItems.insert(FItems.begin() + Index, Item.get());
    NotifyChange(nullptr);
    return Item.release();
}

void TCollection::Delete(int Index)
{
    TCollectionItem* Item = Items(Index);
    delete Item; // unlinks itself and notifies
}

void TCollection::Clear()
{
    if (FItems.empty()) return;
    BeginUpdate();
    while (!FItems.empty()) {
        TCollectionItem* Item = FItems.back();
        FItems.pop_back();
        // Detached first, so the item's destructor neither searches the list nor notifies for
        // itself.
        Item->FCollection = nullptr;
        delete Item;
    }
    FPendingChange = true;
    EndUpdate();
}

void TCollection::Exchange(int A, int B)
{
    Items(A);
    Items(B); // bounds checks
    std::swap(FItems[static_cast<size_t>(A)], FItems[static_cast<size_t>(B)]);
    NotifyChange(nullptr);
}

void TCollection::BeginUpdate()
{
    ++FUpdateCount;
}

void TCollection::EndUpdate()
{
    if (FUpdateCount == 0) return;
    if (--FUpdateCount == 0 && FPendingChange) {
        // Reset before the call, so changes made by the handler are tracked anew.
        FPendingChange = false;
        Update(nullptr);
    }
}

void TCollection::Assign(const TPersistent& Source)
{
    auto* Src = dynamic_cast<const TCollection*>(&Source);
    if (!Src) {
        TPersistent::Assign(Source);
        return;
    }
    BeginUpdate();
    try {
        Clear();
        // Copies come from this collection's factory, so its item class must accept the source's
        // items in Assign.
        for (TCollectionItem* Item : Src->FItems) Add()->Assign(*Item);
    } catch (...) {
        // Keeps the update count balanced; items copied before the exception stay.
        EndUpdate();
        throw;
    }
    // Forces a notification even when both collections were empty.
    FPendingChange = true;
    EndUpdate();
}

void TCollection::NotifyChange(TCollectionItem* Item)
{
    if (FUpdateCount > 0) {
        FPendingChange = true;
        return;
    }
    Update(Item);
}

void TCollection::Update(TCollectionItem* Item)
{
    if (OnChange) OnChange(this, Item);
}

} // namespace platform
