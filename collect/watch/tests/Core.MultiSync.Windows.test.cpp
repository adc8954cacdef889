// The election between two real processes: this test executable started twice in child mode; the
// first collects, it is killed holding the mutex, and the second takes over.
#include "Core.MultiSync.h"

#include "Os.Win32Handle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>

namespace tallyra {
namespace {

// Start hands the state file and the mutex name to the child in these two variables; without them
// the child test skips, as in an ordinary run.
constexpr const char* ChildVariable = "TALLYRA_MULTISYNC_CHILD";
constexpr const char* NameVariable = "TALLYRA_MULTISYNC_NAME";

// A missing or still empty file reads as an empty string, which matches no awaited state, so
// WaitState simply polls again.
std::string ReadFile(const std::string& Path)
{
    std::ifstream In(Path);
    std::string Text;
    std::getline(In, Text);
    return Text;
}

// Child mode: report the election's state to a file until killed (60 s at most).
TEST(MultiSyncChild, Run)
{
    const char* File = std::getenv(ChildVariable);
    const char* Name = std::getenv(NameVariable);
    if (!File || !Name) GTEST_SKIP() << "runs only as the child of MultiSyncProcesses";
    TMultiSync Election(Name);
    {
        // The temporary stream closes at the end of the statement, so the parent can read the line
        // at once.
        std::ofstream(File) << "waiting\n";
    }
    for (int I = 0; I < 6000; ++I) {
        if (Election.IsCollector()) {
            std::ofstream(File) << "collector\n";
            break;
        }
        Sleep(10);
    }
    // Returning would destroy Election and give the mutex up in the normal way; the process must
    // stay alive to be killed while it holds it.
    Sleep(60000);
}

struct TChild {
    platform::TUniqueHandle Process, Thread;
    std::string File;

    ~TChild()
    {
        if (Process) {
            TerminateProcess(Process.Get(), 1);
            // Termination is only requested above; the wait lets the process end before its state
            // file is deleted.
            WaitForSingleObject(Process.Get(), 5000);
        }
        DeleteFileA(File.c_str());
    }

    void Start(const std::string& MutexName, const std::string& StateFile)
    {
        File = StateFile;
        // A file left by an earlier run could be read as this child's state.
        DeleteFileA(File.c_str());
        char Self[MAX_PATH];
        ASSERT_GT(GetModuleFileNameA(nullptr, Self, MAX_PATH), 0u);
        // The null environment passed to CreateProcessA makes the child inherit these. They are
        // cleared again before the assertion, so a failed start leaves nothing behind either.
        SetEnvironmentVariableA(ChildVariable, File.c_str());
        SetEnvironmentVariableA(NameVariable, MutexName.c_str());
        std::string CommandLine = std::string("\"") + Self + "\" --gtest_filter=MultiSyncChild.Run";
        STARTUPINFOA Startup{};
        Startup.cb = sizeof(Startup);
        PROCESS_INFORMATION Info{};
        const BOOL Ok =
            CreateProcessA(nullptr, CommandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &Startup, &Info);
        Process.Reset(Info.hProcess);
        Thread.Reset(Info.hThread);
        SetEnvironmentVariableA(ChildVariable, nullptr);
        SetEnvironmentVariableA(NameVariable, nullptr);
        ASSERT_TRUE(Ok) << "CreateProcessA failed: " << GetLastError();
    }

    bool WaitState(const std::string& State, int Milliseconds) const
    {
        for (int Waited = 0; Waited < Milliseconds; Waited += 20) {
            if (ReadFile(File) == State) return true;
            Sleep(20);
        }
        return false;
    }

    void Kill()
    {
        TerminateProcess(Process.Get(), 9);
        WaitForSingleObject(Process.Get(), 10000);
    }
};

TEST(MultiSyncProcesses, KilledCollectorIsReplacedByTheWaitingProcess)
{
    std::random_device Random;
    const std::string Name = "Global\\TMultiSyncTallyraProc" + std::to_string(Random());
    char Temp[MAX_PATH];
    ASSERT_GT(GetTempPathA(MAX_PATH, Temp), 0u);
    const std::string Base = std::string(Temp) + "tallyra-multisync-" + std::to_string(GetCurrentProcessId());

    TChild First, Second;
    First.Start(Name, Base + "-1.txt");
    // The first must hold the mutex before the second starts, or either of them could win.
    ASSERT_TRUE(First.WaitState("collector", 30000)) << "the first process never collected";
    Second.Start(Name, Base + "-2.txt");
    ASSERT_TRUE(Second.WaitState("waiting", 30000)) << "the second process did not start";
    // Leaves the second process time to collect wrongly before its state is checked.
    Sleep(1000);
    EXPECT_EQ(ReadFile(Second.File), "waiting");
    First.Kill(); // dies holding the mutex: abandoned
    EXPECT_TRUE(Second.WaitState("collector", 10000)) << "the second process did not take over";
}

} // namespace
} // namespace tallyra
