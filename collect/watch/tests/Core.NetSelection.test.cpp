/*
 * Checks which networks are allowed by their gateways' hardware addresses, and when a change of
 * the network configuration is noticed. The first fixture supplies the current gateways, lets
 * CheckCurrentNetwork decide and compares the GATEWAY table, also after saves that fail midway.
 * The second simulates interfaces, routes and address resolution for TNetConfigMonitor and counts
 * its requests and change reports. Each CheckConfig call is one pass, so the order and number of
 * these calls matter.
 */
#include "Core.NetSelection.h"

#include "Core.Monitoring.TestUtil.h"
#include "Testkit.SqliteFaults.h"

#include <gtest/gtest.h>

namespace tallyra {
namespace {

const THWAddr MacA{{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}};
const THWAddr MacB{{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x01}};

class NetSelection : public test::TCollectTest {
protected:
    std::vector<THWAddr> Gateways;
    TNetSelectionDict Dict;

    void SetUp() override
    {
        TCollectTest::SetUp();
        // Reads Gateways at each call, so a test changes network by assigning the member. The
        // lambda holds this, so TearDown removes it before the fixture goes.
        SetGatewaySource([this] { return Gateways; });
    }
    void TearDown() override
    {
        SetGatewaySource(nullptr);
        TCollectTest::TearDown();
    }
};

TEST_F(NetSelection, FirstSeenGatewayIsRecordedDisabledAndDoesNotAllow)
{
    Gateways = {MacA};
    EXPECT_FALSE(Dict.CheckCurrentNetwork());
    EXPECT_EQ(Rows("SELECT HWADDR, ENABLED, LAST_SEEN, IFNULL(NAME, '-') FROM GATEWAY"),
              std::vector<std::string>{"001122334455|0|2024-03-04|-"});
    // Enabling the entry in memory is enough: the next check passes without a Save or Load in the
    // test.
    Dict.Find(MacA)->Enabled = true;
    EXPECT_TRUE(Dict.CheckCurrentNetwork());
}

// The save of the known networks under injected I/O faults: for every N the N-th write or, apart,
// sync fails. The table holds the networks saved before or the whole new set.
TEST_F(NetSelection, AFailedSaveKeepsTheNetworksBeforeOrTheWholeNewSet)
{
    testkit::TSqliteFaultVfs Faults;
    const test::TReopenThroughFaults Reopen;
    const char* const Table = "SELECT HWADDR, ENABLED, IFNULL(NAME, '-') FROM GATEWAY ORDER BY HWADDR";
    Dict.Add(MacA).Name = "home";
    Dict.Add(MacB).Name = "office";
    // Gives the first round a saved state to fall back on.
    Dict.Save();
    int Round = 0;
    std::vector<std::string> Before;
    for (const testkit::TSqliteFault Kind : {testkit::TSqliteFault::sfWrite, testkit::TSqliteFault::sfSync}) {
        const int Failures = testkit::RunFaultLoop(
            Faults, Kind,
            [&] {
                // Taken anew each round, because the check below saves the changed set.
                Before = Rows(Table);
                ++Round;
                for (const THWAddr& Mac : {MacA, MacB}) {
                    Dict.Find(Mac)->Name = "round " + std::to_string(Round);
                    // Both columns change in both rows from one round to the next, ENABLED as 1,
                    // 0, 1, so a mixture of old and new rows equals neither set.
                    Dict.Find(Mac)->Enabled = Round % 2;
                }
            },
            [&] {
                Dict.Save();
                return true;
            },
            [&](bool Failed, bool) {
                EXPECT_EQ(testkit::SqliteIntegrity(GetDatabase().FileName()), "ok");
                // Must be read before the second Save, which writes the new set in full and so
                // gives the table expected after a save that did not fail.
                const std::vector<std::string> After = Rows(Table);
                Dict.Save();
                EXPECT_EQ(After, Failed ? Before : Rows(Table)) << "the table holds a part of a save";
            },
            200);
        EXPECT_GT(Failures, 0) << "no injected fault reached the save";
    }
}

TEST_F(NetSelection, AnyEnabledCurrentNetworkAllowsAndLastSeenIsWrittenOnceADay)
{
    Exec("INSERT INTO GATEWAY (HWADDR, ENABLED, LAST_SEEN, NAME) VALUES ('001122334455', 0, '2024-03-01', 'Cafe'),"
         " ('AABBCCDDEE01', 1, '2024-03-02', 'Home')");
    Dict.Load();
    ASSERT_EQ(Dict.Items().size(), 2u);
    EXPECT_EQ(Dict.Find(MacB)->Name, "Home");
    Gateways = {MacA, MacB};
    EXPECT_TRUE(Dict.CheckCurrentNetwork());
    EXPECT_EQ(Rows("SELECT LAST_SEEN FROM GATEWAY ORDER BY HWADDR"),
              (std::vector<std::string>{"2024-03-04", "2024-03-04"}));
    // Later the same day nothing is written.
    Exec("UPDATE GATEWAY SET LAST_SEEN = '2000-01-01'");
    Clock.Advance(3600 * 1000);
    EXPECT_TRUE(Dict.CheckCurrentNetwork());
    // The planted date is still in both rows, so the check an hour later wrote nothing.
    EXPECT_EQ(Rows("SELECT DISTINCT LAST_SEEN FROM GATEWAY"), std::vector<std::string>{"2000-01-01"});
    Gateways.clear();
    EXPECT_FALSE(Dict.CheckCurrentNetwork());
}

class ConfigMonitor : public test::TCollectTest {
protected:
    void SetUp() override
    {
        TCollectTest::SetUp();
        Interfaces = {{"{eth0}", "Ethernet", 0, 0, 0, 0, true}};
        Net.ResolvedMac = MacA;
        Net.RouteFound = true;
        Net.Route.Kind = rkOnLink;
        Net.Route.IfIndex = 1;
    }
};

TEST_F(ConfigMonitor, ChecksumCoversAddressesMasksAndGatewaysOnly)
{
    // A fresh list per call reads the simulated interfaces as they are at that moment.
    const auto Checksum = [] { return TNetConfigMonitor::ConfigChecksum(*TIfList::New()); };
    const uint32_t Base = Checksum();
    EXPECT_NE(Base, 0u);
    EXPECT_EQ(Checksum(), Base);
    If("{eth0}").Description = "renamed"; // like a DNS server change: not an address
    EXPECT_EQ(Checksum(), Base);
    If("{eth0}").HasGateway = false;
    EXPECT_NE(Checksum(), Base);
}

TEST_F(ConfigMonitor, GatewayThatDoesNotAnswerAtFirstIsAskedAgain)
{
    TNetConfigMonitor Monitor;
    int Changes = 0;
    Monitor.OnChange = [&Changes](TNetConfigMonitor&) { ++Changes; };
    std::vector<THWAddr> List;

    Net.ResolveResult = rrTimedOut;
    Monitor.CheckConfig();
    Monitor.GetGateways(List);
    EXPECT_TRUE(List.empty());
    EXPECT_EQ(Changes, 1); // the first pass always reports

    Net.ResolveResult = rrResolved;
    Monitor.CheckConfig(); // addresses unchanged, but the gateway is asked again
    Monitor.GetGateways(List);
    ASSERT_EQ(List.size(), 1u);
    EXPECT_TRUE(THWAddr::Equal(List[0], MacA));
    EXPECT_EQ(Changes, 2);

    // An equal count after the next pass proves that it asked for no address.
    const size_t Asked = Net.Resolutions.size();
    Monitor.CheckConfig(); // nothing changed and nothing is missing: no work
    EXPECT_EQ(Net.Resolutions.size(), Asked);
    EXPECT_EQ(Changes, 2);
}

TEST_F(ConfigMonitor, RetryKeepsTheGatewaysFoundAndBacksOff)
{
    // Two interfaces, each with its own gateway: A is in the neighbour table, B never answers.
    const TIPAddr GatewayA = TIPAddr::FromIPv4(0xFE00000Au), GatewayB = TIPAddr::FromIPv4(0xFE01000Au);
    Net.FillIfList = [&](TIfList& List) {
        for (const auto& [Name, Gateway] : {std::pair{"{a}", GatewayA}, std::pair{"{b}", GatewayB}}) {
            TIfItem& Item = List.FindOrAdd(Name);
            // The first octet sits in the lowest byte, so the mask clears the last octet, 254, and
            // puts the interface in its gateway's subnet.
            Item.IPv4Addrs = {Gateway.IPv4 & 0x00FFFFFFu};
            Item.IPv4Masks = {0x00FFFFFFu};
            Item.Gateways = {Gateway};
        }
    };
    TPhysMapItem Row;
    Row.Addr = GatewayA;
    Row.HWAddr = MacA;
    Row.Kind = pkReachable;
    Net.Neighbours = {Row};
    Net.ResolveResult = rrTimedOut;
    TNetConfigMonitor Monitor;
    std::vector<THWAddr> List;
    Monitor.CheckConfig();
    Monitor.GetGateways(List);
    ASSERT_EQ(List.size(), 1u);

    // A's entry has gone from the table meanwhile: the retries for B must not lose it.
    Net.Neighbours.clear();
    // Only the retries from here on are counted.
    Net.Resolutions.clear();
    for (int Pass = 0; Pass < 200; ++Pass) Monitor.CheckConfig();
    Monitor.GetGateways(List);
    ASSERT_EQ(List.size(), 1u);
    EXPECT_TRUE(THWAddr::Equal(List[0], MacA));
    // Asked after 1, 2, 4 ... 64 passes, then every 64: not every second.
    for (const auto& [Addr, Timeout] : Net.Resolutions) EXPECT_TRUE(TIPAddr::Equal(Addr, GatewayB));
    // Gaps of 1, 2, 4, 8, 16, 32, 64 and 64 put the requests at passes 1, 3, 7, 15, 31, 63, 127
    // and 191. The next would fall on pass 255, beyond the 200 that were run.
    EXPECT_EQ(Net.Resolutions.size(), 8u);

    // An address change starts over at once.
    Net.ResolveResult = rrResolved;
    Net.ResolvedMac = MacB;
    // The resolver now answers with MacB, so A has to be found in the neighbour table again to
    // keep its own address.
    Net.Neighbours = {Row};
    // Fill is a copy of the old function; calling Net.FillIfList by name in here would recurse
    // without end.
    Net.FillIfList = [Fill = Net.FillIfList](TIfList& List) {
        Fill(List);
        List.FindOrAdd("{b}").IPv4Addrs.push_back(0x0201000Au);
    };
    Monitor.CheckConfig();
    Monitor.GetGateways(List);
    ASSERT_EQ(List.size(), 2u);
    EXPECT_TRUE(THWAddr::Equal(List[1], MacB));
}

} // namespace
} // namespace tallyra
