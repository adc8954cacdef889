// The client and the router query against a real agent: Debian's snmpd, started by the test on
// 127.0.0.1 with a port and a configuration of its own (under Wine too, so the Windows socket
// layer meets a Linux agent).
#include "Core.Snmp.h"

#include "Testkit.Process.h"
#include "Testkit.Scratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

using namespace tallyra;
using namespace wirrel;
using namespace testkit;

namespace {

const char* const SnmpdPath = "/usr/sbin/snmpd";
// The agent never outlives this, even when the test process dies before its teardown.
const char* const AgentLifetime = "300";

// One SNMPv3 user of the agent's configuration and the settings that reach it.
struct TPeerUser {
    const char* Name;
    const char* Create; // the rest of snmpd's createUser line
    uint8_t SecLevel;
    uint8_t AuthAlg;
    uint8_t PrivAlg;
};

const TPeerUser Users[] = {
    {"plain", "", 0, 6, 7},
    {"md5des", "MD5 authpass123 DES privpass456", 2, 0, 0},
    {"md5aes192", "MD5 authpass123 AES-192 privpass456", 2, 0, 5}, // 16 bytes extended by hashing
    {"md5aes192c", "MD5 authpass123 AES-192-C privpass456", 2, 0, 3}, // 16 bytes extended by localising
    {"shaaes256", "SHA authpass123 AES-256 privpass456", 2, 1, 6},
    {"shaaes256c", "SHA authpass123 AES-256-C privpass456", 2, 1, 4},
    {"sha224", "SHA-224 authpass123", 1, 5, 7},
    {"sha384", "SHA-384 authpass123", 1, 3, 7},
    {"sha512aes192", "SHA-512 authpass123 AES-192 privpass456", 2, 4, 5},
    {"tallyv3", "SHA authpass123 AES privpass456", 2, 1, 2},
    {"tally256", "SHA-256 authpass256 AES-256 privpass256", 2, 2, 6},
};

class SnmpPeer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!std::ifstream(LocalPath(SnmpdPath))) {
            Missing = true;
            return;
        }
        Folder = std::make_unique<TScratchFolder>("snmp-peer", TScratchPlace::spShared);
        Dir = Folder->UnixPath();
        Config = Dir + "/snmpd.conf";
        PidFile = Dir + "/snmpd.pid";
        {
            std::ofstream Out(LocalPath(Config));
            Out << "[snmp] persistentDir " << Dir << "\n"
                << "rocommunity tallypub 127.0.0.1\n"
                << "sysName tallytest\n"
                << "sysLocation Test Lab\n"
                << "sysContact ops@example.test\n";
            for (const TPeerUser& U : Users) {
                Out << "createUser " << U.Name << " " << U.Create << "\n";
                Out << "rouser " << U.Name << " "
                    << (U.SecLevel == 0   ? "noauth"
                        : U.SecLevel == 1 ? "auth"
                                          : "priv")
                    << "\n";
            }
            if (!Out) {
                StartError = "cannot write " + Config;
                return;
            }
        }
        for (int Try = 0; Try < 3 && Port == 0; ++Try) {
            // snmpd cannot report a port it chose itself: a free one is probed, and another tried
            // when something took it in between.
            const uint16_t Candidate = FreeLoopbackPort(true);
            const std::string Listen = "udp:127.0.0.1:" + std::to_string(Candidate);
            // No logging, no SMUX listener on its fixed port, no configuration but ours.
            if (!StartUnixProcess({"/usr/bin/timeout", AgentLifetime, SnmpdPath, "-f", "-Ln", "-C", "-c", Config, "-M",
                                   "/dev/null", "-I", "-smux", "-p", PidFile, Listen},
                                  Process, StartError))
                return;
            Started = true;
            if (WaitForAgent(Candidate)) {
                Port = Candidate;
            } else {
                StopAgent();
            }
        }
        if (Port == 0) StartError = "snmpd did not answer on any port tried";
    }

    static bool WaitForAgent(uint16_t Candidate)
    {
        TWirrelSnmpClient Client;
        Client.SetHost("127.0.0.1");
        Client.Port = Candidate;
        Client.Community = "tallypub";
        Client.Timeout = 200;
        Client.Attempts = 1;
        for (int i = 0; i < 50; ++i)
            if (Client.Get({"1.3.6.1.2.1.1.5.0"})) return true;
        return false;
    }

    // Under Wine a Unix program started by the test is no Windows process (its handle is null),
    // so the agent is told to stop by its process id, in both builds alike.
    static void StopAgent()
    {
        if (!Started) return;
        Started = false;
        int Pid = 0;
        for (int i = 0; i < 50 && Pid == 0; ++i) {
            std::ifstream In(LocalPath(PidFile));
            if (!(In >> Pid)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::string Error;
        intptr_t Killer = 0;
        const std::string Kill = "import os, signal; os.kill(" + std::to_string(Pid) + ", signal.SIGTERM)";
        if (Pid > 0 && StartUnixProcess({"/usr/bin/python3", "-c", Kill}, Killer, Error)) {
            EndUnixProcess(Killer, 3000);
            const std::string Alive = LocalPath("/proc/" + std::to_string(Pid));
            for (int i = 0; i < 150 && std::filesystem::exists(Alive); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EndUnixProcess(Process, 1000);
        Process = 0;
        std::remove(LocalPath(PidFile).c_str());
    }

    static void TearDownTestSuite()
    {
        StopAgent();
        Folder.reset();
    }

    void SetUp() override
    {
        if (Missing)
            GTEST_SKIP() << SnmpdPath << " is missing: install Debian's snmpd package to run the SNMP peer tests";
        ASSERT_TRUE(StartError.empty()) << StartError;
    }

    static std::unique_ptr<TSnmpQuery> MakeQuery(const TCommInfo& Info)
    {
        auto Client = std::make_unique<TWirrelSnmpClient>();
        Client->Port = Port;
        auto Query = std::make_unique<TSnmpQuery>(std::move(Client));
        Query->SetCommInfo(Info);
        return Query;
    }

    static TCommInfo Community(int32_t Version)
    {
        TCommInfo Info;
        Info.Host = "127.0.0.1";
        Info.Version = Version;
        Info.Community = "tallypub";
        return Info;
    }

    static TCommInfo User(const TPeerUser& U)
    {
        TCommInfo Info;
        Info.Host = "127.0.0.1";
        Info.Version = 3;
        Info.UserName = U.Name;
        Info.AuthPass = std::string(U.Name) == "tally256" ? "authpass256" : "authpass123";
        Info.PrivPass = std::string(U.Name) == "tally256" ? "privpass256" : "privpass456";
        Info.SecLevel = U.SecLevel;
        Info.AuthAlg = U.AuthAlg;
        Info.PrivAlg = U.PrivAlg;
        return Info;
    }

    static const TPeerUser& Named(const char* Name)
    {
        return *std::find_if(std::begin(Users), std::end(Users),
                             [Name](const TPeerUser& U) { return std::string(U.Name) == Name; });
    }

    static inline std::string Dir, Config, PidFile, StartError;
    static inline bool Missing = false, Started = false;
    static inline intptr_t Process = 0;
    static inline uint16_t Port = 0;
    static inline std::unique_ptr<TScratchFolder> Folder;
};

TEST_F(SnmpPeer, CommunitySystemInfoInterfacesAndCounters)
{
    auto Query = MakeQuery(Community(2));
    std::vector<std::string> Texts;
    ASSERT_TRUE(Query->GetSystemInfo(Texts)) << Query->Client().StatusText();
    ASSERT_EQ(Texts.size(), 4u);
    EXPECT_EQ(Texts[0], "tallytest");
    EXPECT_EQ(Texts[2], "ops@example.test");
    EXPECT_EQ(Texts[3], "Test Lab");

    for (const int32_t Version : {1, 2}) {
        SCOPED_TRACE(Version);
        auto Walker = MakeQuery(Community(Version));
        std::vector<std::string> Up;
        ASSERT_TRUE(Walker->GetInterfaces(Up)) << Walker->Client().StatusText();
        EXPECT_NE(std::find(Up.begin(), Up.end(), "lo"), Up.end());
        EXPECT_GE(Walker->Interfaces().size(), Up.size());
        EXPECT_EQ(Walker->Client().Status(), soOk) << "the SNMPv1 end of the table is no failure";
    }

    TDeviceSample First, Second;
    ASSERT_TRUE(Query->ReadCounters("lo", First)) << Query->Client().StatusText();
    EXPECT_EQ(First.Kind, ck64Bit) << "snmpd serves ifXTable";
    EXPECT_TRUE(First.HasPackets);
    EXPECT_GT(First.BytesIn, 0u) << "our own requests went over lo";
    ASSERT_TRUE(Query->ReadCounters("lo", Second));
    EXPECT_GE(Second.BytesIn, First.BytesIn);
    EXPECT_FALSE(Query->ReadCounters("no-such-interface", Second));

    auto V1 = MakeQuery(Community(1));
    TDeviceSample Old;
    ASSERT_TRUE(V1->ReadCounters("lo", Old)) << V1->Client().StatusText();
    EXPECT_EQ(Old.Kind, ck32Bit);

    TCommInfo Wrong = Community(2);
    Wrong.Community = "not-the-community";
    auto Refused = MakeQuery(Wrong);
    EXPECT_FALSE(Refused->GetSystemInfo(Texts));
    EXPECT_EQ(Refused->Client().Status(), soTimeout) << "snmpd drops a wrong community";
}

// Every hash, both key extensions and every cipher snmpd offers, with the algorithms given.
TEST_F(SnmpPeer, EverySecurityLevelAndAlgorithm)
{
    for (const TPeerUser& U : Users) {
        SCOPED_TRACE(U.Name);
        auto Query = MakeQuery(User(U));
        std::vector<std::string> Texts;
        ASSERT_TRUE(Query->GetSystemInfo(Texts)) << Query->Client().StatusText();
        EXPECT_EQ(Texts.at(0), "tallytest");
        EXPECT_EQ(Query->Client().Authenticated(), U.SecLevel > 0);
    }
    auto Query = MakeQuery(User(Named("tallyv3")));
    TDeviceSample S;
    ASSERT_TRUE(Query->ReadCounters("lo", S)) << Query->Client().StatusText();
    EXPECT_EQ(S.Kind, ck64Bit);

    // snmpd drops what does not decrypt rather than reporting it.
    TCommInfo Info = User(Named("tallyv3"));
    Info.PrivPass = "wrong-privacy";
    Query->SetCommInfo(Info);
    std::vector<std::string> Texts;
    EXPECT_FALSE(Query->GetSystemInfo(Texts));
    EXPECT_EQ(Query->Client().Status(), soTimeout) << Query->Client().StatusText();
}

TEST_F(SnmpPeer, ProbeResolvesAutoAlgorithms)
{
    TCommInfo Auto = User(Named("tallyv3"));
    Auto.AuthAlg = 6;
    Auto.PrivAlg = 7;
    auto Query = MakeQuery(Auto);
    ASSERT_TRUE(Query->ProbeAlgorithms()) << Query->Client().StatusText();
    EXPECT_EQ(Query->CommInfo().AuthAlg, 1);
    EXPECT_EQ(Query->CommInfo().PrivAlg, 2);
    EXPECT_EQ(Query->CommInfo().SecLevel, 2);
    std::vector<std::string> Texts;
    EXPECT_TRUE(Query->GetSystemInfo(Texts)) << Query->Client().StatusText();

    // With a 32-byte SHA-256 key neither AES-256 variant extends it, so the first one tried fits.
    TCommInfo Sha2 = User(Named("tally256"));
    Sha2.AuthAlg = 6;
    Sha2.PrivAlg = 7;
    auto Sha2Query = MakeQuery(Sha2);
    ASSERT_TRUE(Sha2Query->ProbeAlgorithms()) << Sha2Query->Client().StatusText();
    EXPECT_EQ(Sha2Query->CommInfo().AuthAlg, 2);
    EXPECT_EQ(Sha2Query->CommInfo().PrivAlg, 4);
    EXPECT_TRUE(Sha2Query->GetSystemInfo(Texts)) << Sha2Query->Client().StatusText();

    TCommInfo Wrong = Auto;
    Wrong.AuthPass = "not-the-password";
    auto WrongQuery = MakeQuery(Wrong);
    EXPECT_FALSE(WrongQuery->ProbeAlgorithms());
    EXPECT_EQ(WrongQuery->Client().Status(), soWrongDigest);

    TCommInfo Stranger = Auto;
    Stranger.UserName = "nobody";
    auto StrangerQuery = MakeQuery(Stranger);
    EXPECT_FALSE(StrangerQuery->ProbeAlgorithms());
    EXPECT_EQ(StrangerQuery->Client().Status(), soUnknownUser);
}

} // namespace
