// The one-of-a-kind windows and a window's ties to the program's life, with real forms.

#include "GUI.ProgramEvents.h"
#include "GUI.Singletons.h"

#include "Core.Settings.h"
#include "Forms.Forms.h"
#include "Forms.GuiTest.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace platform;
using namespace platform::test;

namespace {

class TFormOne : public TForm {
public:
    explicit TFormOne(TComponent* AOwner) : TForm(AOwner) {}
};

class TFormTwo : public TForm {
public:
    explicit TFormTwo(TComponent* AOwner) : TForm(AOwner) {}
};

// A form derived from another is a class of its own.
class TFormOneMore : public TFormOne {
public:
    explicit TFormOneMore(TComponent* AOwner) : TFormOne(AOwner) {}
};

// Counts heartbeats and queued calls in the caller's integers, which it holds by reference, so
// both must outlive the form. The subscription and the queued calls go through Life, which ends
// them when the form is destroyed.
class TLivingForm : public TForm {
public:
    explicit TLivingForm(TComponent* AOwner, int& Beats, int& Queued) : TForm(AOwner), FQueued(Queued)
    {
        Life.On(TProgramEvent::Heartbeat, [&Beats] { ++Beats; });
    }
    void QueueOne()
    {
        // The call captures the form itself, so it must not run once the form is freed; queueing
        // through Life is what drops it then.
        Life.Queue([this] { ++FQueued; });
    }
    int& FQueued;
    TWindowLife Life{this};
};

// Counts by the exact dynamic type: typeid of the form object gives its most derived class, so an
// open TFormOneMore does not count as a TFormOne.
int OpenCount(TFormKey Key)
{
    int Count = 0;
    for (int I = 0; I < Screen().FormCount(); ++I)
        if (TFormKey(typeid(*Screen().Forms(I))) == Key) ++Count;
    return Count;
}

struct SingletonsTest : testing::Test {
    void SetUp() override { Application().Initialize(); }
    void TearDown() override
    {
        // Runs from the last form to the first because a freed form leaves the screen's list;
        // counting upwards would skip the one that moves into its place.
        for (int I = Screen().FormCount() - 1; I >= 0; --I) Screen().Forms(I)->Free();
        // Registrations, actions and the stored password are shared by the whole process, so each
        // test must leave them empty for the next.
        ClearSingletonForms();
        ClearProgramActions();
        GetSettings().UserPass.clear();
    }
};

} // namespace

TEST_F(SingletonsTest, AnOpenFormOfTheClassIsBroughtForwardAndNoSecondOneOpens)
{
    RegisterSingletonForm<TFormOne>("TFormOne", TMenuWindow::UsageReport);
    TCustomForm* First = ShowSingletonForm(TMenuWindow::UsageReport, false);
    ASSERT_NE(First, nullptr);
    EXPECT_TRUE(First->Visible());
    EXPECT_TRUE(First->ShowInTaskBar);
    EXPECT_EQ(First->Owner(), &Application());
    // The same window is found by its menu entry, by its class key and by the template, and each
    // route hands back the first form instead of a new one.
    EXPECT_EQ(ShowSingletonForm(FormKey<TFormOne>(), false), First);
    EXPECT_EQ(ShowSingletonForm<TFormOne>(false), First);
    EXPECT_EQ(OpenCount(FormKey<TFormOne>()), 1);

    // A subclass is another kind; an unregistered class the caller names opens all the same.
    TFormOneMore* More = ShowSingletonForm<TFormOneMore>(false);
    ASSERT_NE(More, nullptr);
    EXPECT_NE(static_cast<TCustomForm*>(More), First);
    EXPECT_EQ(FindSingletonForm(FormKey<TFormOneMore>()), More);

    // Freeing the form is enough for the lookup to forget it. The next call then creates another,
    // which is compared with null and not with First, since the new form may lie at the old
    // address.
    First->Free();
    EXPECT_EQ(FindSingletonForm(FormKey<TFormOne>()), nullptr);
    TCustomForm* Again = ShowSingletonForm(TMenuWindow::UsageReport, false);
    EXPECT_NE(Again, nullptr);
    EXPECT_EQ(OpenCount(FormKey<TFormOne>()), 1);
}

TEST_F(SingletonsTest, ARefusedPasswordOpensNothingAndAnUnknownClassIsAnError)
{
    RegisterSingletonForm<TFormTwo>("TFormTwo", TMenuWindow::Settings);
    GetSettings().UserPass = "salted-hash";
    int Asked = 0;
    // With a password set, the check runs before the form is created. A thrown EAbort means
    // refusal: the caller gets null rather than the exception.
    RegisterPasswordCheck([&] {
        ++Asked;
        throw EAbort("cancelled");
    });
    EXPECT_EQ(ShowSingletonForm(TMenuWindow::Settings, true), nullptr);
    EXPECT_EQ(Asked, 1);
    EXPECT_EQ(OpenCount(FormKey<TFormTwo>()), 0);

    // Replaces the refusing check; one that returns normally lets the window open, which brings
    // Asked to 2.
    RegisterPasswordCheck([&] { ++Asked; });
    TCustomForm* Open = ShowSingletonForm(TMenuWindow::Settings, true);
    ASSERT_NE(Open, nullptr);
    // An open window is only brought forward: no second prompt.
    EXPECT_EQ(ShowSingletonForm(TMenuWindow::Settings, true), Open);
    EXPECT_EQ(Asked, 2);

    // A bare key holds no way to create a form, so a class must be registered to be opened by it.
    // TFormOne is not registered in this test, and no form is tied to Quota.
    EXPECT_THROW(ShowSingletonForm(FormKey<TFormOne>(), false), EProgramAction);
    EXPECT_THROW(ShowSingletonForm(TMenuWindow::Quota, false), EProgramAction);
}

TEST_F(SingletonsTest, EveryRegisteredWindowOpensFromTheList)
{
    RegisterSingletonForm<TFormOne>("TFormOne", TMenuWindow::Quota);
    // Registered without a menu entry, so the loop below reaches it by its key.
    RegisterSingletonForm<TFormTwo>("TFormTwo");
    for (const TSingletonForm& Form : SingletonForms()) {
        SCOPED_TRACE(Form.Name);
        TCustomForm* Open = ShowSingletonForm(Form.Key, false);
        ASSERT_NE(Open, nullptr);
        EXPECT_EQ(TFormKey(typeid(*Open)), Form.Key);
    }
    EXPECT_EQ(OpenCount(FormKey<TFormOne>()) + OpenCount(FormKey<TFormTwo>()), 2);
}

TEST_F(SingletonsTest, AFreedWindowEndsItsSubscriptionsAndItsQueuedCalls)
{
    int Beats = 0, Queued = 0;
    auto* Form = Create<TLivingForm>(nullptr, Beats, Queued);
    NotifyProgramEvent(TProgramEvent::Heartbeat);
    EXPECT_EQ(Beats, 1);
    Form->QueueOne();
    Pump();
    EXPECT_EQ(Queued, 1);

    // Queued but not yet pumped when the form goes: the call is still pending at that moment, and
    // Queued staying at 1 shows it was dropped.
    Form->QueueOne();
    Form->Free();
    Pump();
    EXPECT_EQ(Queued, 1);
    NotifyProgramEvent(TProgramEvent::Heartbeat);
    EXPECT_EQ(Beats, 1);
    EXPECT_EQ(SubscriberCount(TProgramEvent::Heartbeat), 0u);
}

// A notice's button: the action runs after the notice is gone.
TEST_F(SingletonsTest, AQueuedActionOutlivesTheWindowThatAskedForIt)
{
    int Runs = 0;
    RegisterProgramAction(TProgramAction::Quota, [&] { ++Runs; });
    int Beats = 0, Queued = 0;
    auto* Notice = Create<TLivingForm>(nullptr, Beats, Queued);
    // Queued with the program and not through the notice's Life, so freeing the notice leaves the
    // call pending. Runs is still 0 until the messages are pumped.
    QueueProgramAction(TProgramAction::Quota);
    Notice->Free();
    EXPECT_EQ(Runs, 0);
    Pump();
    EXPECT_EQ(Runs, 1);

    // Nothing registered: the failure reaches the message loop's exception handler.
    TExceptionTrap Trap;
    QueueProgramAction(TProgramAction::About);
    Pump();
    ASSERT_EQ(Trap.Messages.size(), 1u);
    EXPECT_EQ(Trap.Messages[0], "No handler is registered for the program action About");
}
