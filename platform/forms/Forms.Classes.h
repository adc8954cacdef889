#pragma once
// Object model of the component layer: persistent objects, components with ownership and free
// notification, collections, and the form translation hook run while a form is loaded.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class TObject {
public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

class TPersistent : public TObject {
public:
    // Copies the state of Source; throws EConvertError when the classes do not fit.
    virtual void Assign(const TPersistent& Source);

protected:
    // Second chance for Assign: a destination that knows the source's class copies itself.
    virtual void AssignTo(TPersistent& Dest) const;
};

enum class TComponentState : uint8_t { Loading = 1, Destroying = 2, Designing = 4 };

class TComponent : public TPersistent {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return FOwner; }
    const std::string& Name() const { return FName; }
    // Names are unique among the components of one owner (compared without ASCII case).
    void SetName(const std::string& Value);
    intptr_t Tag = 0;

    int ComponentCount() const { return static_cast<int>(FComponents.size()); }
    TComponent* Components(int Index) const { return FComponents.at(static_cast<size_t>(Index)); }
    TComponent* FindComponent(const std::string& AName) const;
    // Adopts a component of another owner (or none).
    void InsertComponent(TComponent* AComponent);
    void RemoveComponent(TComponent* AComponent);
    // Frees every owned component, last created first.
    void DestroyComponents();

    bool Destroying() const { return (FState & static_cast<uint8_t>(TComponentState::Destroying)) != 0; }
    bool Loading() const { return (FState & static_cast<uint8_t>(TComponentState::Loading)) != 0; }

    // AComponent's Notification(this, opRemove) runs when this component is freed, so that
    // references held outside the ownership tree can be cleared.
    void FreeNotification(TComponent* AComponent);
    void RemoveFreeNotification(TComponent* AComponent);

    // Runs after the constructor of the most derived class: the load step of the component and
    // every component it owns (translation hook first), then the class's own completion.
    virtual void AfterConstruction();
    // Runs before the destructor of the most derived class, while the object is still whole
    // (a form's OnDestroy). The owner and Free call it; a plain delete skips it.
    virtual void BeforeDestruction() {}
    // BeforeDestruction, then delete.
    void Free();

    // Visits every translatable string of the component; see Forms.Translation.h.
    virtual void TranslateProperties();

    enum TOperation { opInsert, opRemove };

protected:
    virtual void Notification(TComponent* AComponent, TOperation Operation);
    // End of loading: called once for every component by AfterConstruction of the root.
    virtual void Loaded();
    void BeginDestroy() { FState |= static_cast<uint8_t>(TComponentState::Destroying); }
    // Calls the translation hook for one string property and stores a changed value.
    void TranslateString(const char* PropName, std::string& Value);
    void TranslateLines(const char* PropName, std::vector<std::string>& Lines);

private:
    void LoadTree();

    TComponent* FOwner = nullptr;
    std::string FName;
    std::vector<TComponent*> FComponents;
    std::vector<TComponent*> FFreeNotifies;
    uint8_t FState = 0;
};

// Creates a component and completes it (AfterConstruction), as reading a form does.
template <class T, class... TArgs> T* Create(TArgs&&... Args)
{
    T* Result = new T(std::forward<TArgs>(Args)...);
    try {
        Result->AfterConstruction();
    } catch (...) {
        delete Result;
        throw;
    }
    return Result;
}

class TCollection;

class TCollectionItem : public TPersistent {
public:
    explicit TCollectionItem(TCollection* ACollection);
    ~TCollectionItem() override;
    TCollection* Collection() const { return FCollection; }
    int Index() const;
    void SetIndex(int Value);
    virtual std::string DisplayName() const { return {}; }

protected:
    // Tells the collection that this item changed (AllItems false: only this one).
    void Changed(bool AllItems);

private:
    friend class TCollection;
    TCollection* FCollection = nullptr;
};

class TCollection : public TPersistent {
public:
    using TItemFactory = std::function<TCollectionItem*(TCollection*)>;
    explicit TCollection(TItemFactory Factory);
    ~TCollection() override;

    int Count() const { return static_cast<int>(FItems.size()); }
    TCollectionItem* Items(int Index) const;
    TCollectionItem* Add();
    TCollectionItem* Insert(int Index);
    void Delete(int Index);
    void Clear();
    void Exchange(int A, int B);
    // Update batches: change notification is held back until the last EndUpdate.
    void BeginUpdate();
    void EndUpdate();
    void Assign(const TPersistent& Source) override;

    // Item is the changed item, or nullptr when the whole collection changed.
    std::function<void(TCollection* Sender, TCollectionItem* Item)> OnChange;

protected:
    virtual void Update(TCollectionItem* Item);

private:
    friend class TCollectionItem;
    void NotifyChange(TCollectionItem* Item);

    TItemFactory FFactory;
    std::vector<TCollectionItem*> FItems;
    int FUpdateCount = 0;
    bool FPendingChange = false;
};

} // namespace platform
