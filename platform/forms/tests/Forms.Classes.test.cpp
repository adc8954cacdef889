/*
 * Checks how components own, name, notify, translate and copy each other, with no window involved.
 * Small subclasses write to a shared log when they are freed or loaded, and the tests compare that
 * log with the exact order expected. The log is reached through a global pointer that a scope
 * object sets for the length of one test, so components freed while no scope is active record
 * nothing. The later tests cover collections: items report their changes to the collection, which
 * passes them on singly or as one batch.
 */
#include "Forms.Classes.h"
#include "Forms.Translation.h"

#include <gtest/gtest.h>

#include "Rtl.Exception.h"

using namespace platform;

namespace {

// Null outside a TLogScope. It has to be global because destructors and Loaded take no arguments
// through which a log could be passed.
std::vector<std::string>* GLog = nullptr;

class TLogged : public TComponent {
public:
    TLogged(TComponent* AOwner, std::string ALabel) : TComponent(AOwner), Label(std::move(ALabel)) {}
    ~TLogged() override
    {
        if (GLog) GLog->push_back("free " + Label);
    }
    std::string Label;
    std::string Caption;
    std::vector<std::string> Items;
    TComponent* Watched = nullptr;
    // Both values are handed over by reference, so a hook can rewrite them in place.
    void TranslateProperties() override
    {
        TranslateString("Caption", Caption);
        TranslateLines("Items", Items);
    }

protected:
    void Notification(TComponent* C, TOperation Op) override
    {
        // Clears the pointer when the watched component announces its removal; otherwise Watched
        // would point at freed memory.
        if (Op == opRemove && C == Watched) Watched = nullptr;
    }
    void Loaded() override
    {
        if (GLog) GLog->push_back("loaded " + Label + " " + Caption);
    }
};

// Must outlive the components whose log lines are wanted, since leaving the scope sets the pointer
// back to null.
struct TLogScope {
    std::vector<std::string> Lines;
    TLogScope() { GLog = &Lines; }
    ~TLogScope() { GLog = nullptr; }
};

} // namespace

TEST(TComponent, OwnerFreesComponentsLastFirstAndChildLeavesOwnerOnDelete)
{
    TLogScope Log;
    auto* Root = new TLogged(nullptr, "root");
    new TLogged(Root, "a");
    auto* B = new TLogged(Root, "b");
    new TLogged(B, "b1");
    auto* C = new TLogged(Root, "c");
    delete C; // leaves its owner's list
    EXPECT_EQ(Root->ComponentCount(), 2);
    delete Root;
    // A derived destructor's body runs before its base frees the owned components, so each owner
    // is logged ahead of its children. After c, root comes first, then b as the last one left, b's
    // own child b1, and finally a.
    EXPECT_EQ(Log.Lines, (std::vector<std::string>{"free c", "free root", "free b", "free b1", "free a"}));
}

TEST(TComponent, OwnerAndFreeRunBeforeDestructionWhileTheObjectIsWhole)
{
    struct TWhole : TComponent {
        std::string State = "whole";
        std::vector<std::string>* Seen;
        TWhole(TComponent* O, std::vector<std::string>* S) : TComponent(O), Seen(S) {}
        // Called from a base destructor, this override would no longer be reached, because the
        // TWhole part would already be gone. Seeing "whole" twice shows that both ways of freeing
        // call it early enough.
        void BeforeDestruction() override { Seen->push_back(State); }
        ~TWhole() override { State = "gone"; }
    };
    std::vector<std::string> Seen;
    auto* Root = new TComponent(nullptr);
    new TWhole(Root, &Seen);
    (new TWhole(nullptr, &Seen))->Free();
    delete Root;
    EXPECT_EQ(Seen, (std::vector<std::string>{"whole", "whole"}));
}

TEST(TComponent, NamesAreUniquePerOwnerIgnoringCaseAndMustBeIdentifiers)
{
    TComponent Root(nullptr);
    auto* A = new TComponent(&Root);
    A->SetName("btOk");
    EXPECT_EQ(Root.FindComponent("BTOK"), A);
    auto* B = new TComponent(&Root);
    try {
        // The name differs from btOk in case alone, which counts as a duplicate within one owner.
        B->SetName("BtOK");
        FAIL();
    } catch (const EArgumentException& E) {
        EXPECT_STREQ(E.what(), "A component named BtOK already exists");
    }
    EXPECT_THROW(B->SetName("1x"), EArgumentException);
    EXPECT_THROW(B->SetName("a b"), EArgumentException);
    B->SetName("_b2");
    EXPECT_EQ(B->Name(), "_b2");
}

TEST(TComponent, FreeNotificationClearsReferencesOutsideTheOwnerTree)
{
    TLogged Holder(nullptr, "holder");
    auto* Target = new TLogged(nullptr, "target");
    Holder.Watched = Target;
    // Neither component owns the other, so this request is the only link through which Holder
    // learns that Target goes away.
    Target->FreeNotification(&Holder);
    delete Target;
    EXPECT_EQ(Holder.Watched, nullptr);

    // The link goes both ways: freeing the holder first must not leave a dangling entry.
    auto* Holder2 = new TLogged(nullptr, "h2");
    TLogged Target2(nullptr, "t2");
    Holder2->Watched = &Target2;
    Target2.FreeNotification(Holder2);
    // There is no expectation to check here: Target2 is destroyed at the end of the test and would
    // then notify a freed holder if the link were still there.
    delete Holder2;
}

TEST(TComponent, AfterConstructionTranslatesEveryComponentThenRunsLoaded)
{
    TLogScope Log;
    auto Hook = [](TPersistent* Instance, const char* Prop, TTranslatedKind Kind, std::string& Text) {
        // Empty texts are left alone, which is why the second item stays empty in the result
        // below.
        if (Text.empty()) return;
        Text = std::string(Kind == TTranslatedKind::ListLine ? "line:" : "") + Prop + ":" + Text;
    };
    TFormTranslateHook Old = SetFormTranslateHook(Hook);
    struct TForm1 : TLogged {
        TLogged* Child;
        // The texts are set in the constructor body, after the child exists. Create runs the
        // translation once construction is complete, so the hook sees them.
        TForm1() : TLogged(nullptr, "form"), Child(new TLogged(this, "child"))
        {
            Caption = "Title";
            Child->Caption = "OK";
            Child->Items = {"Per Day", ""};
        }
    };
    std::unique_ptr<TForm1> F(Create<TForm1>());
    // The hook is global, so the previous one is put back as soon as the form is built.
    SetFormTranslateHook(Old);
    EXPECT_EQ(F->Caption, "Caption:Title");
    EXPECT_EQ(F->Child->Items, (std::vector<std::string>{"line:Items:Per Day", ""}));
    // The child is loaded before its form, and both already see their translated captions in
    // Loaded.
    EXPECT_EQ(Log.Lines, (std::vector<std::string>{"loaded child Caption:OK", "loaded form Caption:Title"}));
}

namespace {

class TNamedItem : public TCollectionItem {
public:
    using TCollectionItem::TCollectionItem;
    std::string Text;
    void SetText(std::string V)
    {
        Text = std::move(V);
        // Reports a change of this one item, so OnChange receives the item itself and not null.
        Changed(false);
    }
    // A source of another class goes on to the base class, which is left to deal with it.
    void Assign(const TPersistent& Source) override
    {
        if (auto* S = dynamic_cast<const TNamedItem*>(&Source))
            Text = S->Text;
        else
            TCollectionItem::Assign(Source);
    }
};

} // namespace

TEST(TCollection, ChangeNotificationPerItemAndBatchedInUpdates)
{
    TCollection C([](TCollection* Owner) { return new TNamedItem(Owner); });
    std::vector<std::string> Seen;
    C.OnChange = [&](TCollection*, TCollectionItem* Item) {
        Seen.push_back(Item ? static_cast<TNamedItem*>(Item)->Text : "*");
    };
    auto* A = static_cast<TNamedItem*>(C.Add());
    A->SetText("a");
    C.BeginUpdate();
    static_cast<TNamedItem*>(C.Add())->SetText("b");
    static_cast<TNamedItem*>(C.Add())->SetText("c");
    C.EndUpdate();
    // The first Add reports "*", a change of the collection as a whole, and SetText reports the
    // item "a". Two more adds and two texts inside the update shrink to a single "*".
    EXPECT_EQ(Seen, (std::vector<std::string>{"*", "a", "*"}));
    // Moving the last item to the front turns a, b, c into c, a, b. Delete(1) then removes a,
    // which leaves c and b.
    C.Items(2)->SetIndex(0);
    EXPECT_EQ(static_cast<TNamedItem*>(C.Items(0))->Text, "c");
    EXPECT_EQ(A->Index(), 1);
    C.Delete(1);
    EXPECT_EQ(C.Count(), 2);
    EXPECT_THROW(C.Items(2), EArgumentOutOfRange);

    TCollection Copy([](TCollection* Owner) { return new TNamedItem(Owner); });
    // The copy makes its own items through its own factory and fills them with TNamedItem::Assign,
    // so Text is carried over.
    Copy.Assign(C);
    ASSERT_EQ(Copy.Count(), 2);
    EXPECT_EQ(static_cast<TNamedItem*>(Copy.Items(1))->Text, "b");
}

TEST(TPersistent, AssignBetweenUnrelatedClassesIsAConvertError)
{
    TCollection C(nullptr);
    TComponent X(nullptr);
    try {
        C.Assign(X);
        FAIL();
    } catch (const EConvertError& E) {
        // The message names the source first and the target second, each with its namespace.
        EXPECT_STREQ(E.what(), "Cannot assign a platform::TComponent to a platform::TCollection");
    }
}
