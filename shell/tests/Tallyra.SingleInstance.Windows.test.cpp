/*
 * Checks how program starts that share a name find one another. An instance claims the name and
 * then publishes a window handle; a later claim of that name is refused and reaches the published
 * window as a tray click. A restart instead waits for the name to come free. The tests use real
 * kernel names and a real message queue, so clicks are counted after the queue has been pumped.
 */
#include "Tallyra.SingleInstance.h"

#include "Forms.Forms.h"
#include "Testkit.Globals.h"
#include "TrayIcon.Windows.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

using namespace tallyra;

namespace {

// A name of this test run's own, so that no running program or earlier run holds it.
std::string ScratchInstanceName(const char* Case)
{
    // The process id separates parallel runs, and Case separates the tests within one run.
    return "Local\\Tallyra.InstanceTest." + std::to_string(GetCurrentProcessId()) + "." + Case;
}

// Dispatches what is queued and returns once the queue is empty, without waiting for more.
void PumpInstanceMessages()
{
    MSG M;
    while (PeekMessageW(&M, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&M);
}

// Reports success for each shell call without making it, so no icon appears in the real tray.
int NoShellCall(uint32_t, void*)
{
    return TRUE;
}

class SingleInstance : public testing::Test {
protected:
    void SetUp() override
    {
        platform::Application().Initialize();
        Icon = std::make_unique<TTrayIcon>(nullptr);
        Icon->OnClick = [this](platform::TObject*) { ++Clicks; };
    }

    // Declared before Icon, so the replacement is still in place when the icon is destroyed.
    testkit::TSetterGuard<TShellNotifyIconCall> Shell{SetShellNotifyIconCall, &NoShellCall};
    std::unique_ptr<TTrayIcon> Icon;
    int Clicks = 0;
};

TEST_F(SingleInstance, ASecondStartTellsTheRunningOneWhichAnswersAsAClick)
{
    const std::string Name = ScratchInstanceName("second");
    TSingleInstance First(Name);
    ASSERT_TRUE(First.Claim(1000, false));

    // Still starting: nothing to tell yet, and the second start ends all the same.
    {
        TSingleInstance Early(Name);
        EXPECT_FALSE(Early.Claim(200, false));
    }
    PumpInstanceMessages();
    EXPECT_EQ(0, Clicks);

    First.Publish(Icon->Handle());
    // Both refused starts must arrive, so two starts give two clicks.
    for (int Start = 0; Start < 2; ++Start) {
        TSingleInstance Second(Name);
        EXPECT_FALSE(Second.Claim(1000, false));
    }
    PumpInstanceMessages();
    EXPECT_EQ(2, Clicks);
}

TEST_F(SingleInstance, ARestartWaitsForTheEndingProgramAndThenHoldsTheName)
{
    const std::string Name = ScratchInstanceName("restart");
    auto Ending = std::make_unique<TSingleInstance>(Name);
    ASSERT_TRUE(Ending->Claim(1000, false));
    Ending->Publish(Icon->Handle());
    // The name is released on another thread because this one is waiting inside Claim. Ending is
    // not touched here again, and the join comes before the thread object goes out of scope.
    std::thread Exit([&] {
        Sleep(300);
        Ending.reset();
    });
    TSingleInstance Restarted(Name);
    EXPECT_TRUE(Restarted.Claim(5000, true));
    Exit.join();
    PumpInstanceMessages();
    EXPECT_EQ(0, Clicks) << "the restart was taken for a second start";

    // Refusal here proves that the restarted instance really holds the name and did not just stop
    // waiting.
    TSingleInstance Later(Name);
    EXPECT_FALSE(Later.Claim(200, false));
}

TEST(SingleInstanceName, OneNamePerUserAndSession)
{
    std::string Plain, Lab1, Lab2;
    {
        // Without a value the variable is absent, which gives the plain name. Each guard has its
        // own block, so the settings do not overlap.
        testkit::TEnvironmentGuard Guard("TALLYRA_LAB_SESSION", std::nullopt);
        Plain = InstanceName();
    }
    {
        testkit::TEnvironmentGuard Guard("TALLYRA_LAB_SESSION", std::string("1"));
        Lab1 = InstanceName();
    }
    {
        testkit::TEnvironmentGuard Guard("TALLYRA_LAB_SESSION", std::string("2"));
        Lab2 = InstanceName();
    }
    // "S-1-" is how the text form of a Windows user SID begins.
    EXPECT_EQ(0u, Plain.find("Local\\Tallyra.Instance.S-1-")) << Plain;
    EXPECT_NE(Plain, Lab1);
    EXPECT_NE(Lab1, Lab2);

    // Other users' and sessions' programs run side by side.
    TSingleInstance One(ScratchInstanceName("user1")), Other(ScratchInstanceName("user2"));
    EXPECT_TRUE(One.Claim(200, false));
    EXPECT_TRUE(Other.Claim(200, false));
}

} // namespace
