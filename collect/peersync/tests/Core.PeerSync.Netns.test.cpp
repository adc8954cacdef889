// Peer synchronisation between separate network stacks: two network namespaces made by the test
// and joined by a veth pair, each with one instance of the program (tallyra_peersync_node) on the
// real port 8703 and its own database, or one instance and the scripted fake peer. Nothing leaves
// the two namespaces; where the sandbox does not allow them the tests are skipped.

#include "Core.DB.h"
#include "Testkit.Scratch.h"
#include "Core.PeerSync.TestUtil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tallyra {
namespace {

using test::WaitUntil;

// Runs a command through the shell; its exit status, with its output in Output.
int Shell(const std::string& Command, std::string& Output)
{
    Output.clear();
    FILE* Pipe = popen((Command + " 2>&1").c_str(), "r");
    if (!Pipe) return -1;
    std::array<char, 256> Buffer;
    while (fgets(Buffer.data(), Buffer.size(), Pipe)) Output += Buffer.data();
    const int Status = pclose(Pipe);
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

// Two namespaces A (192.0.2.1/24) and B (192.0.2.2/24) on the two ends of one veth pair; B also
// holds 198.51.100.7, outside A's networks, which A reaches over the pair.
class TNamespacePair {
public:
    const std::string A = "tallyra-ps-" + std::to_string(getpid()) + "-a";
    const std::string B = "tallyra-ps-" + std::to_string(getpid()) + "-b";
    static constexpr const char* AddressA = "192.0.2.1";
    static constexpr const char* AddressB = "192.0.2.2";
    static constexpr const char* Outsider = "198.51.100.7";

    // False with the reason when the sandbox does not allow it.
    bool Create(std::string& Why)
    {
        if (geteuid() != 0) {
            Why = "network namespaces need root";
            return false;
        }
        std::string Output;
        if (Shell("ip netns add " + A, Output) != 0) {
            Why = "network namespaces are not available here: " + Output;
            return false;
        }
        FCreatedA = true;
        if (Shell("ip netns add " + B, Output) != 0) {
            Why = "network namespaces are not available here: " + Output;
            return false;
        }
        FCreatedB = true;
        const std::vector<std::string> Steps = {
            "ip -n " + A + " link add veth0 type veth peer name veth1 netns " + B,
            "ip -n " + A + " link set lo up",
            "ip -n " + B + " link set lo up",
            "ip -n " + A + " addr add " + AddressA + "/24 dev veth0",
            "ip -n " + B + " addr add " + AddressB + "/24 dev veth1",
            "ip -n " + B + " addr add " + Outsider + "/32 dev veth1",
            "ip -n " + A + " link set veth0 up",
            "ip -n " + B + " link set veth1 up",
            "ip -n " + A + " route add " + Outsider + "/32 dev veth0",
        };
        for (const std::string& Step : Steps)
            if (Shell(Step, Output) != 0) {
                Why = "cannot join the namespaces by a veth pair (" + Step + "): " + Output;
                return false;
            }
        return true;
    }

    ~TNamespacePair()
    {
        std::string Ignored; // deleting a namespace also removes its end of the pair
        if (FCreatedA) Shell("ip netns del " + A, Ignored);
        if (FCreatedB) Shell("ip netns del " + B, Ignored);
    }

private:
    bool FCreatedA = false, FCreatedB = false;
};

// A program run inside a namespace, its output going to a log file.
class TNamespaceProcess {
public:
    TNamespaceProcess(const std::string& Namespace, std::vector<std::string> Command, const std::string& LogFile)
        : FLogFile(LogFile)
    {
        std::vector<std::string> Args = {"ip", "netns", "exec", Namespace};
        Args.insert(Args.end(), Command.begin(), Command.end());
        std::vector<char*> Argv;
        for (std::string& a : Args) Argv.push_back(a.data());
        Argv.push_back(nullptr);
        posix_spawn_file_actions_t Actions;
        posix_spawn_file_actions_init(&Actions);
        posix_spawn_file_actions_addopen(&Actions, 1, LogFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&Actions, 1, 2);
        if (posix_spawnp(&FPid, "ip", &Actions, nullptr, Argv.data(), environ) != 0) FPid = 0;
        posix_spawn_file_actions_destroy(&Actions);
    }

    ~TNamespaceProcess() { Wait(0); }

    bool Started() const { return FPid != 0; }

    // The exit code once the program has ended, waiting up to Ms for it; a program still running
    // then is killed and gives -1.
    int Wait(int Ms)
    {
        for (int Waited = 0; FPid != 0; Waited += 20) {
            int Status = 0;
            if (waitpid(FPid, &Status, WNOHANG) == FPid) {
                FPid = 0;
                FExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
                break;
            }
            if (Waited >= Ms) {
                kill(FPid, SIGKILL);
                waitpid(FPid, &Status, 0);
                FPid = 0;
                FExitCode = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return FExitCode;
    }

    bool Running()
    {
        if (FPid == 0) return false;
        int Status = 0;
        if (waitpid(FPid, &Status, WNOHANG) != FPid) return true;
        FPid = 0;
        FExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
        return false;
    }

    std::string Log() const
    {
        std::ifstream In(FLogFile);
        std::stringstream Text;
        Text << In.rdbuf();
        return Text.str();
    }

private:
    std::string FLogFile;
    pid_t FPid = 0;
    int FExitCode = -1;
};

// One instance of the program in a namespace, with its own database folder.
class TNode {
public:
    TNode(const std::string& Namespace, const std::string& Name, const std::vector<std::string>& Usage,
          const std::string& Expect)
    {
        std::vector<std::string> Command = {
            TALLYRA_PEERSYNC_NODE, "--folder", Folder.Path(),  "--name", Name, "--expect", Expect,
            "--announce-ms",       "300",      "--timeout-ms", "30000"};
        for (const std::string& Row : Usage) {
            Command.push_back("--usage");
            Command.push_back(Row);
        }
        Process = std::make_unique<TNamespaceProcess>(Namespace, Command, Folder.File("node.log"));
    }

    bool Got() const { return std::filesystem::exists(Folder.File("got")); }

    // Asks the instance to stop; its exit code.
    int Stop()
    {
        std::ofstream(Folder.File("stop")) << "stop\n";
        return Process->Wait(5000);
    }

    // The peer rows the instance stored, as "name|day|hour|in|out" lines.
    std::string PeerRows()
    {
        TTallyraDB DB(Folder.File("Tallyra.db3"));
        TDBLock Lock(DB);
        TQueryCloser Closer(DB);
        DB.Prepare("SELECT NAME, DAY, HOUR, DATA_IN, DATA_OUT FROM PEER_USAGE JOIN PEER ON PEER_ID = ID"
                   " ORDER BY NAME, DAY, HOUR");
        std::string Text;
        while (DB.Step()) {
            for (int i = 0; i < 5; ++i) Text += (i ? "|" : "") + DB.ColumnText(i);
            Text += "\n";
        }
        return Text;
    }

    std::string PeerNames()
    {
        TTallyraDB DB(Folder.File("Tallyra.db3"));
        TDBLock Lock(DB);
        TQueryCloser Closer(DB);
        DB.Prepare("SELECT NAME FROM PEER ORDER BY NAME");
        std::string Text;
        while (DB.Step()) Text += DB.ColumnText(0) + "\n";
        return Text;
    }

    testkit::TScratchFolder Folder;
    std::unique_ptr<TNamespaceProcess> Process;
};

TEST(PeerSyncNamespaces, TwoInstancesExchangeTheirUsage)
{
    TNamespacePair Net;
    std::string Why;
    if (!Net.Create(Why)) GTEST_SKIP() << Why;

    TNode A(Net.A, "alpha", {"2024-01-01,8,100,10", "2024-01-02,0,7,8"}, "beta:1");
    TNode B(Net.B, "beta", {"2024-02-01,12,9,99"}, "alpha:2");
    ASSERT_TRUE(A.Process->Started() && B.Process->Started());
    EXPECT_TRUE(
        WaitUntil([&] { return (A.Got() && B.Got()) || !A.Process->Running() || !B.Process->Running(); }, 20000));
    EXPECT_EQ(A.Stop(), 0) << A.Process->Log();
    EXPECT_EQ(B.Stop(), 0) << B.Process->Log();
    EXPECT_EQ(A.PeerRows(), "beta|2024-02-01|12|9|99\n");
    EXPECT_EQ(B.PeerRows(), "alpha|2024-01-01|8|100|10\nalpha|2024-01-02|0|7|8\n");
}

TEST(PeerSyncNamespaces, ScriptedPeerWithMalformedDatagramsRepliesAndAnOutsider)
{
    TNamespacePair Net;
    std::string Why;
    if (!Net.Create(Why)) GTEST_SKIP() << Why;
    if (access("/usr/bin/python3", X_OK) != 0) FAIL() << "/usr/bin/python3 is missing: the fake peer needs it";

    TNode A(Net.A, "alpha", {"2024-01-01,8,100,10", "2024-01-02,0,7,8", "2024-01-02,5,1,2"}, "scripted:2");
    const std::string Arguments = std::string("{\"target\": \"") + TNamespacePair::AddressA + "\", \"outsider\": \"" +
                                  TNamespacePair::Outsider +
                                  "\", \"name\": \"alpha\", \"latest\": \"2024-01-02\", \"timeout\": 20, \"usage\": "
                                  "[[\"2024-01-01\", 8, 100, 10],"
                                  " [\"2024-01-02\", 0, 7, 8], [\"2024-01-02\", 5, 1, 2]]}";
    TNamespaceProcess Peer(
        Net.B, {"/usr/bin/python3", std::string(TALLYRA_TEST_DIR) + "/Core.PeerSync.FakePeer.py", Arguments},
        A.Folder.File("peer.log"));
    ASSERT_TRUE(A.Process->Started() && Peer.Started());
    EXPECT_EQ(Peer.Wait(30000), 0) << Peer.Log() << A.Process->Log();
    EXPECT_EQ(A.Stop(), 0) << A.Process->Log();
    // Only the good reply was stored; the outsider and the malformed announcements left no row.
    EXPECT_EQ(A.PeerNames(), "scripted\n");
    EXPECT_EQ(A.PeerRows(), "scripted|2024-01-01|5|10|20\nscripted|2024-01-02|7|30|40\n");
}

} // namespace
} // namespace tallyra
