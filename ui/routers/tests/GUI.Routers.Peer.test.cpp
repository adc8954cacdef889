// The router and SNMP settings dialogs' exchanges against Debian's snmpd on 127.0.0.1: the WAN
// interfaces with the version retry, the SNMPv3 algorithm detection for every user of the kit's
// agent, the connection test's box (device texts escaped) and the refusals of a wrong community
// or user. The boxes are caught by a presenter of the test's own.
#include "GUI.Routers.h"

#include "Core.Lang.h"
#include "GUI.MessageBox.h"
#include "Testkit.Globals.h"
#include "Testkit.SnmpProbe.h"
#include "Testkit.Snmpd.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tallyra;
using namespace testkit;

namespace {

// Served as the system description, so that a box which failed to escape device texts would
// contain a real tag.
const char* const Markup = "<img src=x onerror=alert(1)>";

std::string AgentConfig()
{
    // The com2sec, group and access lines form a chain: the community onlyv1 becomes the name
    // v1only, gv1 takes that name for v1 alone, and access lets gv1 read the view. Nothing binds
    // it under v2c, so a v2c request with onlyv1 gets no answer. tallypub works on both versions.
    return std::string("rocommunity tallypub 127.0.0.1\n"
                       // Communities that one version only reaches.
                       "com2sec v1only 127.0.0.1 onlyv1\n"
                       "com2sec v2only 127.0.0.1 onlyv2\n"
                       "group gv1 v1 v1only\n"
                       "group gv2 v2c v2only\n"
                       "view all included .1\n"
                       "access gv1 \"\" v1 noauth exact all none none\n"
                       "access gv2 \"\" v2c noauth exact all none none\n"
                       "sysName tally<b>gate</b>\n"
                       "sysLocation Test Lab\n"
                       "sysContact ops@example.test\n"
                       "sysDescr ") +
           Markup + "\n" + SnmpdUserLines();
}

bool AgentAnswers(uint16_t Port)
{
    return SnmpAgentAnswers(Port, "tallypub");
}

// Two codes can stand for the same key length: 3 and 5 both give 192, 4 and 6 both give 256.
// Comparing lengths lets the detection return either one of a pair.
int KeyBits(uint8_t PrivAlg)
{
    switch (PrivAlg) {
    case 2:
        return 128;
    case 3:
    case 5:
        return 192;
    case 4:
    case 6:
        return 256;
    default:
        return 56;
    }
}

struct TShownBox {
    TBoxKind Kind;
    std::string Html;
};

// The agent is static and serves the whole suite, while the boxes, the count and the hooks belong
// to the fixture object, which gtest creates anew for each test. As members, the hooks are in
// place before SetUp() runs.
class RouterPeer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Agent = std::make_unique<TSnmpdAgent>(AgentConfig(), AgentAnswers); }
    static void TearDownTestSuite() { Agent.reset(); }

    void SetUp() override
    {
        // An agent that is not installed skips the test; one that is there but does not come up
        // fails it.
        if (Agent->Missing) GTEST_SKIP() << Agent->Error << " to run the router peer tests";
        ASSERT_TRUE(Agent->Ready()) << Agent->Error;
        // The English section has no entries, so no translation replaces the texts the tests
        // compare.
        ReplaceLang(std::make_unique<TLanguage>("[English]\n"));
    }
    // gtest also calls this after a skipped SetUp(), when no language was set.
    void TearDown() override { FreeLang(); }

    std::vector<TShownBox> Boxes;
    int Exchanges = 0;
    // Records the box and returns at once with the result untouched, so nothing waits for a click.
    TSetterGuard<TBoxPresenter> Presenter{SetBoxPresenter,
                                          [this](const TBoxLayout& Box, const TBoxValidator&, TBoxResult&) {
                                              Boxes.push_back({Box.Kind, Box.Html});
                                          }};
    // The port is read when a query is made, by which time the suite's agent has been created.
    TSetterGuard<TSnmpQueryFactory> Factory{SetSnmpQueryFactory, [] {
                                                auto Client = std::make_unique<wirrel::TWirrelSnmpClient>();
                                                Client->Port = Agent->Port;
                                                return std::make_unique<TSnmpQuery>(std::move(Client));
                                            }};
    // Runs the exchange on the calling thread and counts it, which lets the tests tell a retry
    // from a single request.
    TSetterGuard<TSnmpRunner> Runner{SetSnmpRunner, [this](const std::function<bool()>& Exchange) {
                                         ++Exchanges;
                                         return Exchange();
                                     }};

    // The passwords follow from the user's name, so a test only needs to pick an entry of
    // SnmpdUsers().
    static TSnmpSettingsValues User(const TSnmpdUser& U)
    {
        TSnmpSettingsValues V;
        V.Host = "127.0.0.1";
        V.Page = spV3;
        V.UserName = U.Name;
        V.AuthPass = SnmpdAuthPass(U.Name);
        V.PrivPass = SnmpdPrivPass(U.Name);
        V.SecLevel = U.SecLevel;
        return V; // both algorithms on Auto
    }

    static inline std::unique_ptr<TSnmpdAgent> Agent;
};

TEST_F(RouterPeer, WanInterfacesAnswerOnTheOtherVersion)
{
    // For onlyv1 configured as version 2, the first exchange goes unanswered and the second, on
    // version 1, succeeds: two exchanges, and Version becomes 1. The wrong community also takes
    // two, but leaves the version and the names as they were.
    const struct {
        const char* Community;
        int32_t Configured;
        int32_t Answered; // 0: no answer
        int Exchanges;
    } Cases[] = {{"tallypub", 2, 2, 1}, {"onlyv1", 2, 1, 2}, {"onlyv2", 1, 2, 2}, {"wrong", 2, 0, 2}};
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Community);
        Exchanges = 0;
        TCommInfo Info;
        Info.Version = c.Configured;
        Info.Community = c.Community;
        std::vector<std::string> Names = {"as before"};
        const auto Query = NewSnmpQuery();
        EXPECT_EQ(QuerySnmpWanInterfaces(*Query, Info, "127.0.0.1", Names), c.Answered != 0);
        // The host is filled in even when the router does not answer.
        EXPECT_EQ(Info.Host, "127.0.0.1");
        EXPECT_EQ(Exchanges, c.Exchanges);
        // Each exchange is one request that waits a second at most.
        EXPECT_EQ(Query->Client().Timeout, 1000);
        EXPECT_EQ(Query->Client().Attempts, 1);
        if (c.Answered) {
            EXPECT_EQ(Info.Version, c.Answered);
            EXPECT_NE(std::find(Names.begin(), Names.end(), "lo"), Names.end());
        } else {
            EXPECT_EQ(Info.Version, c.Configured);
            EXPECT_EQ(Names, std::vector<std::string>{"as before"});
        }
    }
    EXPECT_TRUE(Boxes.empty()) << "a failed query shows no message";
}

TEST_F(RouterPeer, SnmpV3IsAskedOnlyAsConfigured)
{
    TCommInfo Info;
    Info.Version = 3;
    Info.UserName = "nobody";
    Info.SecLevel = 0;
    std::vector<std::string> Names;
    EXPECT_FALSE(QuerySnmpWanInterfaces(*NewSnmpQuery(), Info, "127.0.0.1", Names));
    // One exchange, where a wrong community takes two: SNMPv3 has no other version to fall back
    // on.
    EXPECT_EQ(Exchanges, 1);
    Info.UserName = "plain";
    EXPECT_TRUE(QuerySnmpWanInterfaces(*NewSnmpQuery(), Info, "127.0.0.1", Names));
    EXPECT_EQ(Info.Version, 3);
}

TEST_F(RouterPeer, DetectionPicksEveryUsersAlgorithms)
{
    for (const TSnmpdUser& U : SnmpdUsers()) {
        // Users at level 0 have neither authentication nor privacy, so there is nothing to detect.
        if (U.SecLevel == 0) continue;
        SCOPED_TRACE(U.Name);
        TSnmpSettingsValues V = User(U);
        const auto Query = NewSnmpQuery();
        // A failure here ends the whole test, so the users after this one are not tried.
        ASSERT_TRUE(DetectSnmpAlgorithms(*Query, V));
        const TCommInfo Found = GetSnmpValues(V);
        EXPECT_EQ(Found.SecLevel, U.SecLevel);
        EXPECT_EQ(Found.AuthAlg, U.AuthAlg);
        // Where the hash gives enough key bytes, both ways of extending a key give the same key and
        // either is right; the detected pair must answer.
        if (U.SecLevel == 2) { EXPECT_EQ(KeyBits(Found.PrivAlg), KeyBits(U.PrivAlg)) << int(Found.PrivAlg); }
        EXPECT_FALSE(Found.NeedsProbe());
        std::vector<std::string> Texts;
        Query->SetCommInfo(Found);
        EXPECT_TRUE(Query->GetSystemInfo(Texts));
    }
    EXPECT_TRUE(Boxes.empty());

    // Nothing on Auto, or no SNMPv3: the router is not asked.
    Exchanges = 0;
    // Code 0 need not be this user's algorithm: with both lists off Auto nothing is sent, so a
    // wrong choice cannot show.
    TSnmpSettingsValues Fixed = User(SnmpdUsers()[1]);
    Fixed.AuthType = AuthPositionOfCode(0);
    Fixed.PrivType = PrivPositionOfCode(0);
    EXPECT_TRUE(DetectSnmpAlgorithms(*NewSnmpQuery(), Fixed));
    TSnmpSettingsValues V2;
    V2.Page = spV2c;
    EXPECT_TRUE(DetectSnmpAlgorithms(*NewSnmpQuery(), V2));
    EXPECT_EQ(Exchanges, 0);
}

TEST_F(RouterPeer, WrongCredentialsGetTheirMessage)
{
    TSnmpSettingsValues V = User(SnmpdUsers()[1]);
    V.AuthPass = "not the password";
    const auto Query = NewSnmpQuery();
    EXPECT_FALSE(DetectSnmpAlgorithms(*Query, V));
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Kind, bkError);
    EXPECT_EQ(Boxes[0].Html,
              "Could not detect the SNMPv3 algorithms on <b>127.0.0.1</b>. Check the user name and passwords.");
    EXPECT_EQ(GetSnmpValues(V).AuthAlg, AuthAlgAuto) << "the lists stay on Auto";

    // Emptied so that the count below covers the community's box alone.
    Boxes.clear();
    TSnmpSettingsValues Community;
    Community.Host = "127.0.0.1";
    Community.Page = spV2c;
    Community.CommunityV2 = "wrong";
    EXPECT_FALSE(TestSnmpConnection(Community));
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Kind, bkError);
    EXPECT_EQ(Boxes[0].Html, "Connection error");
}

TEST_F(RouterPeer, TestShowsTheSystemTextsAsText)
{
    // The algorithms start on Auto, so the test has to detect them first; the last check finds
    // them in V.
    TSnmpSettingsValues V = User(SnmpdUsers()[4]);
    V.Host = "127.0.0.1";
    EXPECT_TRUE(TestSnmpConnection(V));
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Kind, bkInformation);
    // The order is name, description, contact, location, not that of the agent's configuration.
    // Only the device texts are escaped; the br tags between them belong to the box.
    EXPECT_EQ(Boxes[0].Html, "tally&lt;b&gt;gate&lt;/b&gt;<br>&lt;img src=x onerror=alert(1)&gt;<br>"
                             "ops@example.test<br>Test Lab");
    EXPECT_EQ(Boxes[0].Html.find("<img"), std::string::npos);
    EXPECT_EQ(GetSnmpValues(V).AuthAlg, SnmpdUsers()[4].AuthAlg) << "detected before the test";
}

} // namespace
