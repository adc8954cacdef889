// The router query against a scripted agent: counter widths, WAN resolution and renumbering,
// interface lists, system texts, and the connection data's rules.
#include "Core.Snmp.h"

#include "Wirrel.Snmp.FakeAgent.test.h"

#include "Rtl.Clock.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace wirrel;
using namespace snmptest;

namespace {

// The agent here is an in-process table of OIDs, so each test decides exactly which rows exist and
// can take them away between two reads. AddInterface fills the table, TQueryFixture joins agent,
// client and query, and the tests read through the query and then look at the sample, the agent's
// PDU log or the client's status. A fake clock stands in for waiting. Rows must be added before
// the read that needs them, but may come after the client is built. The last two tests check the
// connection data and what it sets on the client, without the fixture.
const std::string Descr = "1.3.6.1.2.1.2.2.1.2.";

// The values carry the index, so a test can tell which row was read: interface 2 has 1002 and 2002
// in the 32-bit columns, 5000000002 and 6000000002 in the 64-bit ones. The latter exceed
// 4294967295 and cannot come from a 32-bit counter.
void AddInterface(TFakeAgent& Agent, int Index, const std::string& Name, int OperStatus, bool With64)
{
    const std::string I = std::to_string(Index);
    Agent.Add(Descr + I, SnmpTagOctetString, Text(Name));
    // ifOperStatus is 1 for up and 2 for down. The value is a single byte, so it has to stay
    // within 0 to 127 to be read as a positive INTEGER.
    Agent.Add("1.3.6.1.2.1.2.2.1.8." + I, SnmpTagInteger, {uint8_t(OperStatus)});
    Agent.Add("1.3.6.1.2.1.2.2.1.10." + I, SnmpTagCounter32, U32(1000u + Index));
    Agent.Add("1.3.6.1.2.1.2.2.1.11." + I, SnmpTagCounter32, U32(10u));
    Agent.Add("1.3.6.1.2.1.2.2.1.16." + I, SnmpTagCounter32, U32(2000u + Index));
    Agent.Add("1.3.6.1.2.1.2.2.1.17." + I, SnmpTagCounter32, U32(20u));
    if (With64) {
        Agent.Add("1.3.6.1.2.1.31.1.1.1.6." + I, SnmpTagCounter64, U64(5000000000ull + Index));
        // Packet counts differ by width, 30 and 40 here against 10 and 20 above, so a mix of the
        // two would show.
        Agent.Add("1.3.6.1.2.1.31.1.1.1.7." + I, SnmpTagCounter64, U64(30));
        Agent.Add("1.3.6.1.2.1.31.1.1.1.10." + I, SnmpTagCounter64, U64(6000000000ull + Index));
        Agent.Add("1.3.6.1.2.1.31.1.1.1.11." + I, SnmpTagCounter64, U64(40));
    }
}

// Member order matters: destruction runs backwards, so the query and the client it owns go first,
// then the clock override, the clock and the agent.
struct TQueryFixture : ::testing::Test {
    TFakeAgent Agent;
    platform::TFakeClock Clock;
    platform::TClockOverride Override{Clock};
    std::unique_ptr<TSnmpQuery> Query;
    // Not owned; it points into Query and is valid as long as Query lives.
    TScriptedClient* Client = nullptr;

    void SetUp() override
    {
        auto C = std::make_unique<TScriptedClient>(Agent);
        // Taken before the move, which leaves C null.
        Client = C.get();
        Query = std::make_unique<TSnmpQuery>(std::move(C));
        TCommInfo Info;
        Info.Host = "127.0.0.1";
        Query->SetCommInfo(Info);
    }
};

TEST_F(TQueryFixture, SixtyFourBitCountersWhenTheAgentHasThem)
{
    AddInterface(Agent, 1, "lan", 1, true);
    AddInterface(Agent, 2, "wan", 1, true);
    TDeviceSample S;
    ASSERT_TRUE(Query->ReadCounters("wan", S)) << Client->StatusText();
    EXPECT_EQ(S.Kind, ck64Bit);
    EXPECT_EQ(S.BytesIn, 5000000002ull);
    EXPECT_EQ(S.BytesOut, 6000000002ull);
    EXPECT_TRUE(S.HasPackets);
    EXPECT_EQ(S.PacketsIn, 30u);
    EXPECT_EQ(S.PacketsOut, 40u);
    EXPECT_EQ(Query->WanIndex(), "2");

    // Clearing the log leaves just the second read in it. Index 2 is already resolved, so no walk
    // may appear.
    Agent.PduLog.clear();
    ASSERT_TRUE(Query->ReadCounters("wan", S));
    EXPECT_EQ(Agent.PduLog, std::vector<uint8_t>{SnmpPduGet}) << "a steady poll is one GetRequest";
}

TEST_F(TQueryFixture, ThirtyTwoBitFallbackAndRetryAfterTenMinutes)
{
    AddInterface(Agent, 1, "wan", 1, false);
    TDeviceSample S;
    ASSERT_TRUE(Query->ReadCounters("wan", S));
    EXPECT_EQ(S.Kind, ck32Bit);
    EXPECT_EQ(S.BytesIn, 1001u);
    EXPECT_EQ(S.BytesOut, 2001u);
    EXPECT_FALSE(Query->Use64());

    Agent.PduLog.clear();
    // 599000 ms is one second short of ten minutes; the later step of 1000 ms reaches exactly
    // 600000, so the retry must happen at the limit and not after it.
    Clock.Advance(599000);
    ASSERT_TRUE(Query->ReadCounters("wan", S));
    EXPECT_EQ(Agent.PduLog.size(), 1u) << "before ten minutes only the 32-bit read";
    // Only the two byte columns appear. They are enough for a 64-bit sample, and the 32-bit packet
    // counts 10 and 20 must not be used to fill the gap.
    Agent.Add("1.3.6.1.2.1.31.1.1.1.6.1", SnmpTagCounter64, U64(7));
    Agent.Add("1.3.6.1.2.1.31.1.1.1.10.1", SnmpTagCounter64, U64(8));
    Clock.Advance(1000);
    ASSERT_TRUE(Query->ReadCounters("wan", S));
    EXPECT_EQ(S.Kind, ck64Bit);
    EXPECT_EQ(S.BytesIn, 7u);
    EXPECT_FALSE(S.HasPackets) << "64-bit packet columns are missing";
}

TEST_F(TQueryFixture, SnmpV1NeverAsksForSixtyFourBits)
{
    // The 64-bit rows are present, so it is the version and not a missing column that leads to the
    // 32-bit read.
    AddInterface(Agent, 1, "wan", 1, true);
    Agent.V1 = true;
    TCommInfo Info = Query->CommInfo();
    Info.Version = 1;
    Query->SetCommInfo(Info);
    TDeviceSample S;
    ASSERT_TRUE(Query->ReadCounters("wan", S)) << Client->StatusText();
    EXPECT_EQ(S.Kind, ck32Bit);
}

TEST_F(TQueryFixture, FirstOfTwoEqualDescriptionsAndRenumbering)
{
    // Both rows match the name; the walk meets index 3 before 7, and the first match counts.
    AddInterface(Agent, 3, "ppp0", 1, true);
    AddInterface(Agent, 7, "ppp0", 1, true);
    TDeviceSample S;
    ASSERT_TRUE(Query->ReadCounters("ppp0", S));
    EXPECT_EQ(Query->WanIndex(), "3");

    // The router renumbers: index 3 now names another interface.
    Agent.Mib.clear();
    // Index 3 still answers for every counter, so the description alone reveals the change.
    // Without that check the traffic of eth0 would be counted as that of ppp0.
    AddInterface(Agent, 3, "eth0", 1, true);
    AddInterface(Agent, 9, "ppp0", 1, true);
    ASSERT_TRUE(Query->ReadCounters("ppp0", S)) << "the same call walks again";
    EXPECT_EQ(Query->WanIndex(), "9");
    EXPECT_EQ(S.BytesIn, 5000000009ull);

    // Silence says nothing about the numbering, so index 9 is kept and the next poll needs no walk
    // on that account.
    Agent.Silent = true;
    EXPECT_FALSE(Query->ReadCounters("ppp0", S));
    EXPECT_TRUE(Query->WanResolved()) << "no reply keeps the resolution";
    Agent.Silent = false;
    EXPECT_FALSE(Query->ReadCounters("nowhere", S)) << "another description is not read at the old index";
    EXPECT_FALSE(Query->WanResolved());
}

TEST_F(TQueryFixture, AnAgentThatListsRowsForEverEndsTheReadWithAnError)
{
    AddInterface(Agent, 1, "wan", 1, false);
    // The description column now has no last row, and "unlisted" matches none, so the client's row
    // limit is what ends the walk. The limit is lowered to 2000 to keep the test short.
    Agent.EndlessUnder = "1.3.6.1.2.1.2.2.1.2";
    Client->MaxWalkRows = 2000;
    TDeviceSample S;
    EXPECT_FALSE(Query->ReadCounters("unlisted", S));
    EXPECT_EQ(Client->Status(), soWalkLimit);
    EXPECT_FALSE(Query->WanResolved());
    std::vector<std::string> List;
    EXPECT_FALSE(Query->GetInterfaces(List));
    EXPECT_EQ(Client->Status(), soWalkLimit);
}

TEST_F(TQueryFixture, InterfacesThatAreUpAndSystemTexts)
{
    AddInterface(Agent, 1, "lo", 1, false);
    AddInterface(Agent, 2, "eth0", 2, false);
    AddInterface(Agent, 3, "ppp0", 1, false);
    // This row has a description but no status. It counts among the four interfaces, yet is not
    // reported as up.
    Agent.Add(Descr + "4", SnmpTagOctetString, Text("nostatus"));
    std::vector<std::string> List;
    ASSERT_TRUE(Query->GetInterfaces(List));
    EXPECT_EQ(List, (std::vector<std::string>{"lo", "ppp0"}));
    EXPECT_EQ(Query->Interfaces().size(), 4u);

    Agent.Add("1.3.6.1.2.1.1.5.0", SnmpTagOctetString, Text("gw"));
    Agent.Add("1.3.6.1.2.1.1.1.0", SnmpTagOctetString, Text("Router OS"));
    // The empty text is dropped, not kept as a blank, so later texts move forward: "attic" is at
    // position 2 here, where a full answer has it at 3.
    Agent.Add("1.3.6.1.2.1.1.4.0", SnmpTagOctetString, {});
    Agent.Add("1.3.6.1.2.1.1.6.0", SnmpTagOctetString, Text("attic"));
    std::vector<std::string> Texts;
    ASSERT_TRUE(Query->GetSystemInfo(Texts));
    EXPECT_EQ(Texts, (std::vector<std::string>{"gw", "Router OS", "attic"})) << "an empty sysContact is left out";

    Agent.Silent = true;
    EXPECT_FALSE(Query->GetSystemInfo(Texts));
    // Texts still held three entries from the call before; a failed call must not leave them
    // there.
    EXPECT_TRUE(Texts.empty());
}

TEST_F(TQueryFixture, AutoMustBeProbedFirst)
{
    Agent.SetCredentials(satSha512, "authpass1", sptAes192Cisco, "privpass1");
    Agent.Add("1.3.6.1.2.1.1.3.0", SnmpTagTimeTicks, U32(100));
    // The algorithms are left at their defaults, which are Auto, and level 2 makes both of them
    // matter.
    TCommInfo Info = Query->CommInfo();
    Info.Version = 3;
    Info.UserName = "ops";
    Info.AuthPass = "authpass1";
    Info.PrivPass = "privpass1";
    Info.SecLevel = 2;
    Query->SetCommInfo(Info);
    TDeviceSample S;
    // Unresolved Auto is a mistake of the caller, so it must arrive as a platform::Exception and
    // not as an EWirrelException, which the first handler turns into a failure.
    try {
        Query->ReadCounters("wan", S);
        FAIL() << "Auto was accepted";
    } catch (const EWirrelException&) {
        FAIL() << "raised as a network error";
    } catch (const platform::Exception& E) {
        EXPECT_EQ(E.Message(), "SNMPv3 algorithms are still set to Auto; ProbeAlgorithms must resolve them first");
    }
    ASSERT_TRUE(Query->ProbeAlgorithms()) << Client->StatusText();
    // 4 and 3 are the numbers for satSha512 and sptAes192Cisco, the credentials given to the agent
    // above.
    EXPECT_EQ(Query->CommInfo().AuthAlg, 4);
    EXPECT_EQ(Query->CommInfo().PrivAlg, 3);
    EXPECT_EQ(Query->CommInfo().SecLevel, 2);
    EXPECT_FALSE(Query->CommInfo().NeedsProbe());
    EXPECT_TRUE(Query->ProbeAlgorithms()) << "nothing left to probe";
}

TEST(SnmpCommInfo, Rules)
{
    struct TCase {
        int32_t Version;
        uint8_t Level;
        const char* User;
        const char* Auth;
        const char* Priv;
        const char* Community;
        bool Complete;
    };
    // Versions 1 and 2 need a community, version 3 does not. Version 3 needs a user at every
    // level, the first password from level 1 and both at level 2. Level 3 and version 4 are out of
    // range and stay incomplete however much is filled in.
    const TCase Cases[] = {
        {2, 0, "", "", "", "public", true},     {1, 0, "", "", "", "", false},   {3, 0, "u", "", "", "", true},
        {3, 0, "", "", "", "", false},          {3, 1, "u", "", "", "", false},  {3, 1, "u", "a", "", "", true},
        {3, 2, "u", "a", "", "", false},        {3, 2, "u", "a", "p", "", true}, {3, 3, "u", "a", "p", "", false},
        {4, 0, "u", "a", "p", "public", false},
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(std::to_string(c.Version) + "/" + std::to_string(c.Level));
        TCommInfo I;
        I.Version = c.Version;
        I.SecLevel = c.Level;
        I.UserName = c.User;
        I.AuthPass = c.Auth;
        I.PrivPass = c.Priv;
        I.Community = c.Community;
        EXPECT_EQ(I.IsComplete(), c.Complete);
    }
    TCommInfo I;
    EXPECT_EQ(I.Version, 2);
    EXPECT_EQ(I.Community, "public");
    EXPECT_EQ(I.AuthAlg, 6);
    EXPECT_EQ(I.PrivAlg, 7);
    I.Version = 3;
    I.SecLevel = 1;
    // 0 is a fixed algorithm, so PrivAlg, still 7, is the one Auto left. It is ignored at level 1
    // and calls for a probe at level 2.
    I.AuthAlg = 0;
    EXPECT_FALSE(I.NeedsProbe()) << "privacy Auto does not matter at authNoPriv";
    I.SecLevel = 2;
    EXPECT_TRUE(I.NeedsProbe());
    I.SecLevel = 0;
    I.AuthAlg = 6;
    EXPECT_FALSE(I.NeedsProbe());

    // The numbers do not follow key length: 3 and 5 are both AES-192, and SHA-224 is 5 although
    // SHA-512 is 4. Sorting them would change the meaning of existing settings.
    EXPECT_EQ(PrivAlgToType(3), sptAes192Cisco);
    EXPECT_EQ(PrivAlgToType(5), sptAes192);
    EXPECT_EQ(AuthAlgToType(5), satSha224);
    // 99 is no result expected here, so the 6 below must have been written by the conversion.
    uint8_t Alg = 99;
    EXPECT_FALSE(AuthTypeToAlg(satNone, Alg));
    EXPECT_TRUE(PrivTypeToAlg(sptAes256, Alg));
    EXPECT_EQ(Alg, 6);
}

TEST(SnmpCommInfo, AuthNoPrivDropsThePrivacyPassword)
{
    TFakeAgent Agent;
    Agent.SetCredentials(satMd5, "authpass1", sptNone, "");
    auto C = std::make_unique<TScriptedClient>(Agent);
    TScriptedClient* Client = C.get();
    TSnmpQuery Query(std::move(C));
    TCommInfo Info;
    Info.Host = "127.0.0.1";
    Info.Version = 3;
    Info.UserName = "ops";
    Info.SecLevel = 1;
    Info.AuthAlg = 0;
    Info.AuthPass = "authpass1";
    // Given on purpose although level 1 has no privacy: the client must end up with an empty
    // password and sptNone. PrivAlg is still Auto, which at this level does not block the read.
    Info.PrivPass = "secret";
    Query.SetCommInfo(Info);
    std::vector<std::string> Texts;
    Agent.Add("1.3.6.1.2.1.1.5.0", SnmpTagOctetString, Text("gw"));
    EXPECT_TRUE(Query.GetSystemInfo(Texts)) << Client->StatusText();
    EXPECT_EQ(Client->PrivPassword, "");
    EXPECT_EQ(Client->PrivType, sptNone);
    EXPECT_EQ(Client->AuthType, satMd5);
    // The test sets none of these three, so they pin the values a client gets by default.
    EXPECT_EQ(Client->Timeout, 1000);
    EXPECT_EQ(Client->Attempts, 1);
    EXPECT_EQ(Client->MaxRepetitions(), 50);
}

} // namespace
