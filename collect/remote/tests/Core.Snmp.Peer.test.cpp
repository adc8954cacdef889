// The client and the router query against a real agent: Debian's snmpd, started by the test on
// 127.0.0.1 with a port and a configuration of its own (under Wine too, so the Windows socket
// layer meets a Linux agent).
#include "Core.Snmp.h"

#include "Testkit.SnmpProbe.h"
#include "Testkit.Snmpd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

using namespace tallyra;
using namespace wirrel;
using namespace testkit;

namespace {

// A single snmpd process serves the whole suite over loopback, and the tests talk to it through
// queries that each own a new client. SetUp gates every test on the agent's state and copies its
// port, so MakeQuery gives a usable query only after SetUp has run. Community and User turn plain
// settings or a row of the user table into connection data, which MakeQuery hands to the query.
// The tests then compare texts, interface lists and counters with the configuration, and read the
// client's status to tell one kind of refusal from another.
std::string AgentConfig()
{
    return "rocommunity tallypub 127.0.0.1\n"
           "sysName tallytest\n"
           "sysLocation Test Lab\n"
           "sysContact ops@example.test\n" +
           SnmpdUserLines();
}

bool AgentAnswers(uint16_t Port)
{
    return SnmpAgentAnswers(Port, "tallypub");
}

class SnmpPeer : public ::testing::Test {
protected:
    // Static because gtest calls it without a fixture object; the agent then outlives each single
    // test, so no test may leave it changed.
    static void SetUpTestSuite() { Agent = std::make_unique<TSnmpdAgent>(AgentConfig(), AgentAnswers); }
    static void TearDownTestSuite() { Agent.reset(); }

    // Missing is tested before Ready so that a machine without snmpd skips the tests, while an
    // agent that is there but does not come up fails them. A fatal failure here keeps the test
    // body from running.
    void SetUp() override
    {
        if (Agent->Missing) GTEST_SKIP() << Agent->Error << " to run the SNMP peer tests";
        ASSERT_TRUE(Agent->Ready()) << Agent->Error;
        Port = Agent->Port;
    }

    static std::unique_ptr<TSnmpQuery> MakeQuery(const TCommInfo& Info)
    {
        auto Client = std::make_unique<TWirrelSnmpClient>();
        // The port is set before the move, because Client is null afterwards.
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

    // Level and algorithms come from the same table row as the name, so a test that wants Auto has
    // to overwrite AuthAlg and PrivAlg afterwards.
    static TCommInfo User(const TSnmpdUser& U)
    {
        TCommInfo Info;
        Info.Host = "127.0.0.1";
        Info.Version = 3;
        Info.UserName = U.Name;
        Info.AuthPass = SnmpdAuthPass(U.Name);
        Info.PrivPass = SnmpdPrivPass(U.Name);
        Info.SecLevel = U.SecLevel;
        Info.AuthAlg = U.AuthAlg;
        Info.PrivAlg = U.PrivAlg;
        return Info;
    }

    // Name must be in SnmpdUsers(), since the iterator is dereferenced as it comes. The
    // std::string makes the comparison one of text, not of pointers.
    static const TSnmpdUser& Named(const char* Name)
    {
        return *std::find_if(SnmpdUsers().begin(), SnmpdUsers().end(),
                             [Name](const TSnmpdUser& U) { return std::string(U.Name) == Name; });
    }

    static inline std::unique_ptr<TSnmpdAgent> Agent;
    static inline uint16_t Port = 0;
};

TEST_F(SnmpPeer, CommunitySystemInfoInterfacesAndCounters)
{
    auto Query = MakeQuery(Community(2));
    std::vector<std::string> Texts;
    ASSERT_TRUE(Query->GetSystemInfo(Texts)) << Query->Client().StatusText();
    // The order is name, description, contact, location. Texts[1] is not compared because the
    // configuration sets no sysDescr.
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
        // Interfaces() also holds rows that are not up, so it may be longer than Up.
        EXPECT_GE(Walker->Interfaces().size(), Up.size());
        EXPECT_EQ(Walker->Client().Status(), soOk) << "the SNMPv1 end of the table is no failure";
    }

    TDeviceSample First, Second;
    ASSERT_TRUE(Query->ReadCounters("lo", First)) << Query->Client().StatusText();
    EXPECT_EQ(First.Kind, ck64Bit) << "snmpd serves ifXTable";
    EXPECT_TRUE(First.HasPackets);
    EXPECT_GT(First.BytesIn, 0u) << "our own requests went over lo";
    ASSERT_TRUE(Query->ReadCounters("lo", Second));
    // Equal values are allowed, because an agent may answer two quick reads from the same cached
    // counters.
    EXPECT_GE(Second.BytesIn, First.BytesIn);
    EXPECT_FALSE(Query->ReadCounters("no-such-interface", Second));

    // SNMPv1 has no Counter64 type, so the same agent must now yield 32-bit counters.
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
    for (const TSnmpdUser& U : SnmpdUsers()) {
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
    // This client has just succeeded with the right password, so the failure also shows that new
    // connection data takes effect on a client already in use.
    Query->SetCommInfo(Info);
    std::vector<std::string> Texts;
    EXPECT_FALSE(Query->GetSystemInfo(Texts));
    EXPECT_EQ(Query->Client().Status(), soTimeout) << Query->Client().StatusText();
}

TEST_F(SnmpPeer, ProbeResolvesAutoAlgorithms)
{
    // 6 and 7 are the Auto numbers for AuthAlg and PrivAlg.
    TCommInfo Auto = User(Named("tallyv3"));
    Auto.AuthAlg = 6;
    Auto.PrivAlg = 7;
    auto Query = MakeQuery(Auto);
    ASSERT_TRUE(Query->ProbeAlgorithms()) << Query->Client().StatusText();
    // The probe writes its findings into the query's own connection data, which the GetSystemInfo
    // below then uses.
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
    // This depends on the order of the candidates: 6, sptAes256, would decrypt as well, so trying
    // it before 4 would change the result.
    EXPECT_EQ(Sha2Query->CommInfo().PrivAlg, 4);
    EXPECT_TRUE(Sha2Query->GetSystemInfo(Texts)) << Sha2Query->Client().StatusText();

    // Auto still holds 6 and 7 here, as the probe changed the query's data and not this variable.
    TCommInfo Wrong = Auto;
    Wrong.AuthPass = "not-the-password";
    auto WrongQuery = MakeQuery(Wrong);
    EXPECT_FALSE(WrongQuery->ProbeAlgorithms());
    // The user exists but no hash matches, so the status must differ from that of an unknown name.
    EXPECT_EQ(WrongQuery->Client().Status(), soWrongDigest);

    TCommInfo Stranger = Auto;
    Stranger.UserName = "nobody";
    auto StrangerQuery = MakeQuery(Stranger);
    EXPECT_FALSE(StrangerQuery->ProbeAlgorithms());
    EXPECT_EQ(StrangerQuery->Client().Status(), soUnknownUser);
}

} // namespace
