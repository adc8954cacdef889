/*
 * Covers the program-wide registries that let code start actions, option pages, dialogs, the
 * password check and single-instance windows without knowing who provides them. Each test
 * registers small recording handlers, calls the public function and looks at what arrived. An
 * action or dialog without a handler raises an error naming it, while a missing password prompt
 * counts as a refusal.
 */
#include "GUI.ProgramActions.h"
#include "GUI.Singletons.h"

#include "Core.Settings.h"

#include <gtest/gtest.h>

using namespace tallyra;

namespace {

class ProgramActionsTest : public testing::Test {
protected:
    // The registries outlive a test, and the handlers capture locals of its body by reference. One
    // left behind would write to dead variables if a later test ran it.
    void TearDown() override
    {
        ClearProgramActions();
        ClearSingletonForms();
        GetSettings().UserPass.clear();
    }
};

// Compares the whole message, so the name of the action in it matters. An exception of another
// type is not caught here and fails the test.
void ExpectUnregistered(const std::function<void()>& Run, const std::string& Message)
{
    try {
        Run();
        ADD_FAILURE() << "no exception";
    } catch (const EProgramAction& E) {
        EXPECT_EQ(E.Message(), Message);
    }
}

// Empty types that serve only as keys for the registry; no object of them is made.
struct TFormA {};
struct TFormB {};

} // namespace

TEST_F(ProgramActionsTest, RegisteredActionRunsAndAMissingOneIsAnError)
{
    int Runs = 0;
    RegisterProgramAction(TProgramAction::Quota, [&] { ++Runs; });
    EXPECT_TRUE(IsProgramActionRegistered(TProgramAction::Quota));
    RunProgramAction(TProgramAction::Quota);
    EXPECT_EQ(Runs, 1);

    EXPECT_FALSE(IsProgramActionRegistered(TProgramAction::QuitNow));
    ExpectUnregistered([] { RunProgramAction(TProgramAction::QuitNow); },
                       "No handler is registered for the program action QuitNow");
    // The error names ShowSettingsOption because the option functions share one handler that
    // receives the option as its argument.
    ExpectUnregistered([] { ShowHotKeyOption(true); },
                       "No handler is registered for the program action ShowSettingsOption");
    ClearProgramActions();
    ExpectUnregistered([] { RunProgramAction(TProgramAction::Quota); },
                       "No handler is registered for the program action Quota");
}

TEST_F(ProgramActionsTest, SettingsOptionsReachTheRegisteredHandler)
{
    std::vector<TSettingsOption> Shown;
    RegisterSettingsOptionHandler([&](TSettingsOption Option) { Shown.push_back(Option); });
    // The flag selects the option: false gives AppMonitoring and true PeerSync here, and for the
    // hot keys false gives GraphHotKey and true UsageHotKey.
    ShowOption(false);
    ShowOption(true);
    ShowHotKeyOption(false);
    ShowHotKeyOption(true);
    ShowEmailOption();
    EXPECT_EQ(Shown, (std::vector<TSettingsOption>{TSettingsOption::AppMonitoring, TSettingsOption::PeerSync,
                                                   TSettingsOption::GraphHotKey, TSettingsOption::UsageHotKey,
                                                   TSettingsOption::Email}));
}

TEST_F(ProgramActionsTest, TheSourcesDialogGetsItsOwnerAndAnswersAndIsAnErrorUntilRegistered)
{
    // Handed through, never used here.
    auto* const Owner = reinterpret_cast<platform::TComponent*>(uintptr_t{0x1000});
    ExpectUnregistered([&] { RunAdaptersDialog(Owner); },
                       "No handler is registered for the program action RunAdaptersDialog");
    std::vector<platform::TComponent*> Owners;
    RegisterAdaptersDialogHandler([&](platform::TComponent* Asker) {
        Owners.push_back(Asker);
        // True for the first call only, so that both answers are seen to come back to the caller.
        return Owners.size() == 1;
    });
    EXPECT_TRUE(RunAdaptersDialog(Owner));
    EXPECT_FALSE(RunAdaptersDialog(nullptr));
    EXPECT_EQ(Owners, (std::vector<platform::TComponent*>{Owner, nullptr}));
    ClearProgramActions();
    ExpectUnregistered([&] { RunAdaptersDialog(Owner); },
                       "No handler is registered for the program action RunAdaptersDialog");
}

TEST_F(ProgramActionsTest, PasswordCheckOnlyWithAPasswordAndRefusedWithoutAPrompt)
{
    int Asked = 0;
    RegisterPasswordCheck([&] {
        ++Asked;
        throw platform::EAbort("cancelled");
    });
    // The registered check would refuse, yet the answer is yes: with no password stored it is not
    // called.
    EXPECT_TRUE(PasswordAccepted());
    EXPECT_EQ(Asked, 0);

    GetSettings().UserPass = "salted-hash";
    EXPECT_FALSE(PasswordAccepted());
    EXPECT_EQ(Asked, 1);
    // RunPasswordCheck lets the abort through to its caller, whereas PasswordAccepted turns the
    // same abort into false.
    EXPECT_THROW(RunPasswordCheck(), platform::EAbort);
    RegisterPasswordCheck([&] { ++Asked; });
    EXPECT_TRUE(PasswordAccepted());
    // One call from the refused PasswordAccepted, one from RunPasswordCheck and one from the
    // accepted attempt.
    EXPECT_EQ(Asked, 3);
    // An empty function removes the prompt. As a password is still set, the guarded action stays
    // closed instead of going ahead unasked.
    RegisterPasswordCheck({});
    EXPECT_FALSE(PasswordAccepted());
}

TEST_F(ProgramActionsTest, SingletonRegistryKeepsOneEntryPerClassAndPerMenuEntry)
{
    // Registration only stores the factory, so one that creates nothing is enough here.
    auto Factory = [](platform::TComponent*) -> platform::TCustomForm* { return nullptr; };
    RegisterSingletonForm({FormKey<TFormA>(), "TFormA", TMenuWindow::Quota, Factory});
    RegisterSingletonForm({FormKey<TFormB>(), "TFormB", TMenuWindow::Other, Factory});
    EXPECT_TRUE(IsMenuWindowRegistered(TMenuWindow::Quota));
    EXPECT_FALSE(IsMenuWindowRegistered(TMenuWindow::Settings));
    // Other stands for no menu entry: TFormB is registered with it, but it does not count as a
    // menu window.
    EXPECT_FALSE(IsMenuWindowRegistered(TMenuWindow::Other));
    ASSERT_EQ(SingletonForms().size(), 2u);
    EXPECT_EQ(SingletonForms()[0].Name, "TFormA");

    // The same class again replaces its entry; another class for a taken menu entry takes it over.
    RegisterSingletonForm({FormKey<TFormA>(), "TFormA again", TMenuWindow::Settings, Factory});
    // TFormA has just moved to Settings, so Quota now leads to TFormB, and there are still two
    // entries.
    RegisterSingletonForm({FormKey<TFormB>(), "TFormB for quota", TMenuWindow::Quota, Factory});
    ASSERT_EQ(SingletonForms().size(), 2u);
    EXPECT_EQ(FindSingletonRegistration(TMenuWindow::Settings)->Name, "TFormA again");
    EXPECT_EQ(FindSingletonRegistration(FormKey<TFormB>())->Entry, TMenuWindow::Quota);
    // An unknown class gives null, so callers have to test the result before using it.
    EXPECT_EQ(FindSingletonRegistration(FormKey<int>()), nullptr);
}
