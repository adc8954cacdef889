// The SNMP client against a scripted agent: retries, request matching, SNMPv3 discovery and
// keys, reports, walks that adapt their GetBulk size, and the algorithm search.
#include "Wirrel.Snmp.FakeAgent.test.h"

#include "Rtl.Clock.h"
#include "Testkit.LocalNameLookup.h"
#include "Wirrel.Sync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

using namespace wirrel;
using namespace snmptest;

namespace {

// The column without a row index; a row's OID is this text, a dot and the index.
const std::string IfDescr = "1.3.6.1.2.1.2.2.1.2";

// Fills two columns with rows 1 to Count, so a walk over both yields twice Count rows.
void AddInterfaces(TFakeAgent& Agent, int Count)
{
    for (int i = 1; i <= Count; ++i) {
        Agent.Add(IfDescr + "." + std::to_string(i), SnmpTagOctetString, Text("if" + std::to_string(i)));
        Agent.Add("1.3.6.1.2.1.2.2.1.8." + std::to_string(i), SnmpTagInteger, {1});
    }
    // With an object behind the table, a walk has to notice that an answer has left its column and
    // cannot rely on the agent running out of objects.
    Agent.Add("1.3.6.1.2.1.4.1.0", SnmpTagInteger, {2}); // something after the table
}

// The port bound on 127.0.0.1, 0 when none was free.
uint16_t BindSomeLoopbackPort(TWirrelUdpSocket& Socket)
{
    // Candidates run from 20000 to 59999. A port that is taken makes Bind throw, and the loop
    // tries another one, up to 200 times. On success the socket stays bound for the caller to use.
    for (uint16_t Try = 0; Try < 200; ++Try) {
        const uint16_t Candidate = uint16_t(20000 + (uint32_t(std::random_device()()) % 40000));
        try {
            Socket.Bind("127.0.0.1", Candidate);
            return Candidate;
        } catch (const EWirrelException&) {}
    }
    return 0;
}

// What a walk delivered: the position of the root in the list of roots, and the OID of the row. A
// negative StopAfter lets the walk run to its own end.
struct TCollected {
    std::vector<std::pair<int32_t, std::string>> Rows;
    int32_t StopAfter = -1;
};

// An SNMPv3 user; types left at none are for the algorithm search to find.
void UseV3(TWirrelSnmpClient& Client, const std::string& User, TWirrelSnmpAuthType Auth, const std::string& AuthPass,
           TWirrelSnmpPrivType Priv = sptNone, const std::string& PrivPass = "")
{
    Client.Version = SnmpV3;
    Client.UserName = User;
    Client.AuthType = Auth;
    Client.AuthPassword = AuthPass;
    Client.PrivType = Priv;
    Client.PrivPassword = PrivPass;
}

// Collects rows through the walk's untyped context pointer, so Out has to outlive the call, which
// it does as Walk returns before it goes. The result is the walk's own: the number of rows, or -1
// when it did not finish.
int32_t WalkInto(TWirrelSnmpClient& Client, const std::vector<std::string>& Roots, TCollected& Out)
{
    return Client.Walk(
        Roots,
        [](void* Context, int32_t Column, const TWirrelSnmpVarBind& Vb) {
            auto& C = *static_cast<TCollected*>(Context);
            C.Rows.emplace_back(Column, Vb.Oid);
            // The row is stored before the count is compared, so StopAfter = 1 delivers one row
            // and then returns false, which ends the walk.
            return C.StopAfter < 0 || int32_t(C.Rows.size()) < C.StopAfter;
        },
        &Out);
}

// Settings that cannot work raise an exception, while failures on the network end as false with a
// status. Sent shows that neither kind let a datagram out here.
TEST(SnmpClient, ConfigurationErrorsRaiseBeforeSending)
{
    TFakeAgent Agent;
    TScriptedClient Client(Agent);
    Client.Timeout = 0;
    try {
        Client.Get({"1.3.6.1.2.1.1.5.0"});
        FAIL();
    } catch (const EWirrelException& E) {
        EXPECT_EQ(E.Message(), "SNMP timeout must be positive; 0 does not mean \"wait forever\" here");
    }
    EXPECT_EQ(Client.Sent, 0);

    Client.Timeout = 100;
    // No attempts is not treated as a wrong setting: the request ends like one that nobody
    // answered.
    Client.Attempts = 0;
    EXPECT_FALSE(Client.Get({"1.3.6.1.2.1.1.5.0"}));
    EXPECT_EQ(Client.Status(), soTimeout);
    EXPECT_EQ(Client.StatusText(), "no response");
    EXPECT_EQ(Client.Sent, 0);

    TWirrelSnmpClient Unset;
    try {
        Unset.Get({"1.3.6.1.2.1.1.5.0"});
        FAIL();
    } catch (const EWirrelException& E) {
        EXPECT_EQ(E.Message(), "SNMP target host is not set");
    }

    TCollected Out;
    // A walk needs at least one root and a handler that can be called; both are refused with an
    // exception, not with -1.
    EXPECT_THROW(Client.Walk(
                     {}, [](void*, int32_t, const TWirrelSnmpVarBind&) { return true; }, nullptr),
                 EWirrelException);
    EXPECT_THROW(Client.Walk({IfDescr}, TSnmpWalkHandler(), nullptr), EWirrelException);
}

TEST(SnmpClient, UnknownHostRaisesBeforeSending)
{
    // The lookup must not leave the machine, so the test is skipped where it would. The name
    // itself ends in .invalid, a domain reserved for names that do not exist.
    if (!testkit::NameLookupStaysLocal()) GTEST_SKIP() << testkit::NameLookupLeavesMachine;
    TWirrelSnmpClient Unknown;
    Unknown.SetHost("no-such-host.invalid");
    EXPECT_THROW(Unknown.Get({"1.3.6.1.2.1.1.5.0"}), EWirrelResolveError);
}

TEST(SnmpClient, SilentAgentAndRetries)
{
    TFakeAgent Agent;
    Agent.Silent = true;
    TScriptedClient Client(Agent);
    Client.Attempts = 3;
    EXPECT_FALSE(Client.Get({"1.3.6.1.2.1.1.5.0"}));
    // Three attempts are three datagrams in total, not one and three repeats.
    EXPECT_EQ(Client.Sent, 3);
    EXPECT_EQ(Client.StatusText(), "no response");

    // A reply with a wrong request-id is ignored; the next attempt resends the same request-id.
    TFakeAgent Answering;
    Answering.Add("1.3.6.1.2.1.1.5.0", SnmpTagOctetString, Text("gw"));
    Answering.WrongRequestIdOnce = true;
    TScriptedClient Retrying(Answering);
    ASSERT_TRUE(Retrying.Get({"1.3.6.1.2.1.1.5.0"})) << Retrying.StatusText();
    ASSERT_EQ(Answering.RequestIds.size(), 2u);
    // Keeping the id across attempts means that a late reply to the first one still matches.
    EXPECT_EQ(Answering.RequestIds[0], Answering.RequestIds[1]);
    EXPECT_EQ(Retrying.Status(), soOk);
    EXPECT_EQ(VarBindAsText(Retrying.ResponseVarBinds().at(0)), "gw");
    EXPECT_TRUE(Retrying.AgentAnswered());
}

TEST(SnmpClient, StrayRepliesDoNotUseUpTheAttempt)
{
    for (const bool V3 : {false, true}) {
        TFakeAgent Agent;
        Agent.Add("1.3.6.1.2.1.1.5.0", SnmpTagOctetString, Text("gw"));
        Agent.SetCredentials(satSha1, "authpass1", sptNone, "");
        TScriptedClient Client(Agent);
        if (V3) UseV3(Client, "ops", satSha1, "authpass1");
        // With a single attempt, a stray reply that used it up would make the Get fail.
        Client.Attempts = 1;
        // The first Get runs without strays, so in the SNMPv3 round discovery is over before they
        // are switched on and they meet an ordinary request.
        ASSERT_TRUE(Client.Get({"1.3.6.1.2.1.1.5.0"})) << V3 << " " << Client.StatusText();
        Agent.StraysFirst = 3;
        ASSERT_TRUE(Client.Get({"1.3.6.1.2.1.1.5.0"})) << V3 << " " << Client.StatusText();
        EXPECT_EQ(Client.Status(), soOk);
        EXPECT_EQ(VarBindAsText(Client.ResponseVarBinds().at(0)), "gw");
    }
}

// The same over a real socket: the client keeps reading until the attempt's time-out.
TEST(SnmpClient, StrayRepliesOnLoopbackAreDropped)
{
    TWirrelUdpSocket Peer;
    const uint16_t Port = BindSomeLoopbackPort(Peer);
    ASSERT_NE(Port, 0) << "no free UDP port";
    TFakeAgent Agent;
    Agent.Add("1.3.6.1.2.1.1.5.0", SnmpTagOctetString, Text("gw"));
    Agent.StraysFirst = 2;
    // The thread uses Peer and Agent by reference, so it has to be joined while both exist.
    std::thread Answering([&] {
        // The limited wait lets the thread end even if no request arrives, so the join below
        // cannot hang on it.
        if (!Peer.WaitReadable(5000)) return;
        TSnmpBytes Request(65536);
        TEndpoint Sender;
        Request.resize(size_t(Peer.ReceiveFrom(Sender, Request.data(), Request.size())));
        for (const TSnmpBytes& Reply : Agent.Answers(Request)) {
            Peer.SendTo(Sender, Reply.data(), Reply.size());
            // The pause spreads the replies out, so the client has to go back to waiting after a
            // stray one and does not find them all queued.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    TWirrelSnmpClient Client;
    Client.SetHost("127.0.0.1");
    Client.Port = Port;
    Client.Attempts = 1;
    // Three replies 20 ms apart fit well into this time-out, so the right one still belongs to the
    // single attempt.
    Client.Timeout = 3000;
    const bool Got = Client.Get({"1.3.6.1.2.1.1.5.0"});
    // Join before the assertion: a failing ASSERT returns from the function, and destroying a
    // thread that is still joinable ends the whole program.
    Answering.join();
    ASSERT_TRUE(Got) << Client.StatusText();
    EXPECT_EQ(VarBindAsText(Client.ResponseVarBinds().at(0)), "gw");
}

TEST(SnmpClient, ErrorStatusKeepsTrue)
{
    TFakeAgent Agent;
    Agent.V1 = true;
    TScriptedClient Client(Agent);
    Client.Version = SnmpV1;
    Agent.Add("1.3.6.1.2.1.1.5.0", SnmpTagOctetString, Text("gw"));
    // SNMPv1 has no GetBulk, so this setting must have no effect; the log below shows two GetNext
    // requests.
    Client.SetMaxRepetitions(10);
    TCollected Out;
    // The first GetNext finds the one object and the second is answered with noSuchName. That
    // error is how an SNMPv1 agent says that nothing follows, so the walk counts it as its end and
    // the status stays soOk.
    EXPECT_EQ(WalkInto(Client, {"1.3.6.1.2.1.1"}, Out), 1) << "SNMPv1 walk ends at noSuchName";
    EXPECT_EQ(Client.Status(), soOk);
    EXPECT_EQ(Client.StatusText(), "");
    EXPECT_EQ(Agent.PduLog, std::vector<uint8_t>({SnmpPduGetNext, SnmpPduGetNext}));
}

TEST(SnmpClient, WalkTwoColumnsWithBulk)
{
    TFakeAgent Agent;
    AddInterfaces(Agent, 12);
    TScriptedClient Client(Agent);
    Client.SetMaxRepetitions(5);
    TCollected Out;
    // Twelve rows in each of two columns, although five repetitions per request do not divide
    // twelve evenly.
    EXPECT_EQ(WalkInto(Client, {IfDescr, "1.3.6.1.2.1.2.2.1.8"}, Out), 24);
    int Descr = 0;
    // The comparison adds 1 for each row of the first root, which has column number 0.
    for (const auto& Row : Out.Rows) Descr += Row.first == 0;
    EXPECT_EQ(Descr, 12);
    EXPECT_EQ(Out.Rows.front(), std::make_pair(0, IfDescr + ".1"));
    EXPECT_EQ(Client.MaxRepetitions(), 5) << "put back after the walk";
    for (uint8_t Pdu : Agent.PduLog) EXPECT_EQ(Pdu, SnmpPduGetBulk);

    TCollected First;
    First.StopAfter = 1;
    EXPECT_EQ(WalkInto(Client, {IfDescr}, First), 1) << "the handler stops the walk";
}

TEST(SnmpClient, WalkOfATableThatNeverEndsStopsAtItsBound)
{
    TFakeAgent Agent;
    Agent.EndlessUnder = IfDescr;
    TScriptedClient Client(Agent);
    TCollected Out;
    // -1 marks a walk that was cut short. The rows handed over before that remain with the caller,
    // so a result of -1 does not mean that nothing was delivered.
    EXPECT_EQ(WalkInto(Client, {IfDescr}, Out), -1);
    EXPECT_EQ(Out.Rows.size(), size_t(Client.MaxWalkRows)) << "the default bound";
    EXPECT_EQ(Client.Status(), soWalkLimit);
    EXPECT_NE(Client.StatusText().find("walk stopped after 100000 rows"), std::string::npos) << Client.StatusText();

    // The first rows are 24 bytes of OID and value each.
    Client.MaxWalkBytes = 24 * 5;
    TCollected Few;
    EXPECT_EQ(WalkInto(Client, {IfDescr}, Few), -1);
    EXPECT_EQ(Few.Rows.size(), 5u);
    EXPECT_EQ(Client.Status(), soWalkLimit);
}

// An agent that answers one row per 0.9 s stays under the row and byte bounds for a day; the walk
// ends at its deadline instead, and a client without one still walks on.
TEST(SnmpClient, PacedWalkEndsAtItsDeadline)
{
    // Time stands still unless the test moves it, so the outcome does not depend on how fast the
    // machine is.
    platform::TFakeClock Clock;
    platform::TClockOverride Override(Clock);
    TFakeAgent Agent;
    Agent.EndlessUnder = IfDescr;
    TScriptedClient Client(Agent);
    // One repetition gives one row per request, which ties the row count to the 900 ms that each
    // answer costs.
    Client.SetMaxRepetitions(1);
    Client.BeforeAnswer = [&] { Clock.Advance(900); };
    const uint64_t Start = Clock.TickCount64();
    TCollected Out;
    EXPECT_EQ(WalkInto(Client, {IfDescr}, Out), -1);
    EXPECT_EQ(Client.Status(), soWalkDeadline);
    // After 33 rows 29700 ms have passed, so one more request goes out; its answer arrives at
    // 30600 ms, is still delivered, and the walk ends before the next one.
    EXPECT_EQ(Out.Rows.size(), 34u) << "30 s of rows, one each 0.9 s";
    EXPECT_EQ(Client.StatusText(), "walk stopped after 34 rows: the agent had not finished within 30000 ms");
    // The deadline can be overrun by the one answer already being waited for, here 900 ms.
    EXPECT_LE(Clock.TickCount64() - Start, 30000u + 900u);

    // Zero switches the deadline off. A thousand rows take 900 s on the fake clock, far beyond the
    // former 30 s, and the row bound is what ends this walk.
    Client.WalkTimeout = 0;
    Client.MaxWalkRows = 1000;
    TCollected Unbounded;
    EXPECT_EQ(WalkInto(Client, {IfDescr}, Unbounded), -1);
    EXPECT_EQ(Client.Status(), soWalkLimit);
    EXPECT_EQ(Unbounded.Rows.size(), 1000u);
}

// A cancel ends a walk before its next request and a Get before its first datagram.
TEST(SnmpClient, CancelEndsWalksAndRequests)
{
    TFakeAgent Agent;
    Agent.EndlessUnder = IfDescr;
    TScriptedClient Client(Agent);
    Client.SetMaxRepetitions(1);
    bool Cancel = false;
    Client.CancelRequested = [&] { return Cancel; };
    // The cancel is raised while the third answer is on its way. That answer still counts, so
    // three rows arrive, and the client sees the cancel before it sends a fourth request.
    Client.BeforeAnswer = [&] { Cancel = Client.Sent == 3; };
    TCollected Out;
    EXPECT_EQ(WalkInto(Client, {IfDescr}, Out), -1);
    EXPECT_EQ(Client.Status(), soCancelled);
    EXPECT_EQ(Client.StatusText(), "cancelled");
    EXPECT_EQ(Out.Rows.size(), 3u);
    EXPECT_EQ(Client.Sent, 3);

    // Cancel is still true from the walk, so the Get ends before its first datagram and Sent stays
    // at 3.
    EXPECT_FALSE(Client.Get({"1.3.6.1.2.1.1.5.0"}));
    EXPECT_EQ(Client.Status(), soCancelled);
    EXPECT_EQ(Client.Sent, 3) << "nothing sent";
}

// Over a real socket the wait for a reply that does not come is cut by the cancel, not by the
// attempt's time-out: a single attempt could only end as cancelled after polling in between.
TEST(SnmpClient, CancelCutsTheWaitForAReply)
{
    // The socket is bound but not read. On a closed port the system could report the datagram as
    // undeliverable, and the wait would end for another reason.
    TWirrelUdpSocket Silent;
    const uint16_t Port = BindSomeLoopbackPort(Silent);
    ASSERT_NE(Port, 0) << "no free UDP port";
    TWirrelSnmpClient Client;
    Client.SetHost("127.0.0.1");
    Client.Port = Port;
    Client.Attempts = 1;
    // With a minute for the single attempt, a client that did not poll would stand out by its
    // delay and by ending as a time-out.
    Client.Timeout = 60000;
    int Asked = 0;
    // The first two questions are answered no, so the client has to come back and ask again during
    // the wait.
    Client.CancelRequested = [&] { return ++Asked >= 3; };
    EXPECT_FALSE(Client.Get({"1.3.6.1.2.1.1.5.0"}));
    EXPECT_EQ(Client.Status(), soCancelled);
    // Exactly three calls: after the first yes the client must not ask again.
    EXPECT_EQ(Asked, 3);
}

TEST(SnmpClient, TooBigShrinksUntilGetNext)
{
    TFakeAgent Agent;
    AddInterfaces(Agent, 3);
    Agent.TooBigAbove = 1; // every GetBulk above one repetition is too big
    TScriptedClient Client(Agent);
    Client.SetMaxRepetitions(25);
    TCollected Out;
    EXPECT_EQ(WalkInto(Client, {IfDescr}, Out), 3);
    // 25, 15, 5 are refused; 5 - 10 is below 5, so the walk goes on with GetNext.
    ASSERT_GE(Agent.PduLog.size(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(Agent.PduLog.begin(), Agent.PduLog.begin() + 3),
              std::vector<uint8_t>(3, SnmpPduGetBulk));
    EXPECT_TRUE(Client.BulkSettled());
    // BulkSize keeps the last size tried, although it was refused too; BulkSettled tells that the
    // search for a size is over.
    EXPECT_EQ(Client.BulkSize(), 5);
    for (size_t i = 3; i < Agent.PduLog.size(); ++i) EXPECT_EQ(Agent.PduLog[i], SnmpPduGetNext);

    // Emptying the log makes its first entry the first request of the second walk.
    Agent.PduLog.clear();
    TCollected Again;
    EXPECT_EQ(WalkInto(Client, {IfDescr}, Again), 3);
    EXPECT_EQ(Agent.PduLog.front(), SnmpPduGetNext) << "later walks stay on GetNext";
    // What was learned belongs to one agent, and the reset forgets it so that the search for a
    // size can start again.
    Client.ResetAgentState();
    EXPECT_FALSE(Client.BulkSettled());
}

TEST(SnmpClient, UnansweredBulkFallsBackToGetNext)
{
    TFakeAgent Agent;
    AddInterfaces(Agent, 2);
    Agent.AnswerBulk = false;
    TScriptedClient Client(Agent);
    Client.Attempts = 1;
    // This answer is what the fallback rests on: an agent that replied to a Get but not to a
    // GetBulk is taken to be alive and unable to serve the bulk request. It also takes entry 0 of
    // the log.
    ASSERT_TRUE(Client.Get({IfDescr + ".1"}));
    TCollected Out;
    EXPECT_EQ(WalkInto(Client, {IfDescr}, Out), 2);
    EXPECT_EQ(Agent.PduLog[1], SnmpPduGetBulk);
    EXPECT_EQ(Agent.PduLog[2], SnmpPduGetNext);

    TFakeAgent Fresh;
    Fresh.AnswerBulk = false;
    TScriptedClient NeverAnswered(Fresh);
    // No Get goes first here, so silence might just as well mean that nobody is there, and the
    // walk does not go on to GetNext.
    NeverAnswered.Attempts = 1;
    TCollected None;
    EXPECT_EQ(WalkInto(NeverAnswered, {IfDescr}, None), -1) << "without an earlier answer the walk fails";
}

TEST(SnmpClientV3, DiscoveryThenKeyedRequest)
{
    TFakeAgent Agent;
    Agent.SetCredentials(satSha256, "authpass1", sptAes128, "privpass1");
    Agent.Add("1.3.6.1.2.1.1.5.0", SnmpTagOctetString, Text("router"));
    TScriptedClient Client(Agent);
    UseV3(Client, "ops", satSha256, "authpass1", sptAes128, "privpass1");
    ASSERT_TRUE(Client.Get({"1.3.6.1.2.1.1.5.0"})) << Client.StatusText();
    EXPECT_TRUE(Client.Authenticated());
    EXPECT_EQ(VarBindAsText(Client.ResponseVarBinds().at(0)), "router");
    EXPECT_EQ(Client.EngineId(), Agent.EngineId);

    TWirrelSnmpMessage Discovery;
    // The discovery message is neither authenticated nor encrypted, so it decodes without keys. It
    // names no user and no engine, as the client knows no engine ID yet and keys depend on it.
    ASSERT_EQ(Discovery.Decode(Agent.Datagrams[0].data(), Agent.Datagrams[0].size()), 0);
    EXPECT_TRUE(Discovery.UserName.empty());
    EXPECT_TRUE(Discovery.EngineId.empty());
    // The reportable flag asks the agent to answer with a report, and that report carries the
    // engine ID, boots and time the next message needs.
    EXPECT_EQ(Discovery.MsgFlags, SnmpFlagReportable);
    EXPECT_TRUE(Discovery.VarBinds.empty());

    TWirrelSnmpMessage Real;
    // Decode succeeds although the PDU is encrypted, since the header with flags, boots and time
    // travels in the clear.
    ASSERT_EQ(Real.Decode(Agent.Datagrams[1].data(), Agent.Datagrams[1].size()), 0);
    EXPECT_EQ(Real.MsgFlags, SnmpFlagAuth | SnmpFlagPriv | SnmpFlagReportable);
    EXPECT_EQ(Real.EngineBoots, Agent.Boots);
    EXPECT_EQ(Real.EngineTime, Agent.Time);

    // A second request needs no discovery; each carries a fresh salt.
    ASSERT_TRUE(Client.Get({"1.3.6.1.2.1.1.5.0"}));
    // Two datagrams for the first Get and one for the second: the engine data is kept between
    // requests.
    EXPECT_EQ(Agent.Datagrams.size(), 3u);
    TWirrelSnmpMessage Third;
    ASSERT_EQ(Third.Decode(Agent.Datagrams[2].data(), Agent.Datagrams[2].size()), 0);
    // The salt travels in PrivParams. Using one twice with AES in CFB mode under the same key and
    // engine time would repeat the key stream.
    EXPECT_NE(Third.PrivParams, Real.PrivParams);
}

TEST(SnmpClientV3, ReportsEndOrRepeatTheRequest)
{
    TFakeAgent Agent;
    Agent.SetCredentials(satSha1, "authpass1", sptNone, "");
    Agent.Add("1.3.6.1.2.1.1.5.0", SnmpTagOctetString, Text("router"));
    TScriptedClient Client(Agent);
    UseV3(Client, "ops", satSha1, "authpass1");

    // An authenticated notInTimeWindow report: one more pass with the report's time.
    Agent.StaleTimeReports = 1;
    ASSERT_TRUE(Client.Get({"1.3.6.1.2.1.1.5.0"})) << Client.StatusText();
    Agent.StaleTimeReports = 2;
    // Two stale reports in a row are one more than the single repeat allows, so the request fails
    // instead of looping.
    EXPECT_FALSE(Client.Get({"1.3.6.1.2.1.1.5.0"}));
    EXPECT_EQ(Client.Status(), soNotInTimeWindow);
    EXPECT_EQ(Client.StatusText(), "agent reported not in time window (1.3.6.1.6.3.15.1.1.2.0)");
    EXPECT_EQ(Client.ReportOid(), "1.3.6.1.6.3.15.1.1.2.0");
    Agent.StaleTimeReports = 1;
    // Without authentication anybody could send a false time, so the report ends the request and
    // its time is not taken over; one more datagram shows that there was no repeat.
    Agent.AuthenticateTimeReports = false;
    const size_t Sent = Agent.Datagrams.size();
    EXPECT_FALSE(Client.Get({"1.3.6.1.2.1.1.5.0"})) << "an unauthenticated time report is not believed";
    EXPECT_EQ(Client.Status(), soNotInTimeWindow);
    EXPECT_EQ(Agent.Datagrams.size(), Sent + 1);
    Agent.StaleTimeReports = 0;

    // The agent came back with another engine: the report makes the client discover it again.
    Agent.EngineId = {0x80, 0x00, 0x1F, 0x88, 0x04, 'n', 'e', 'w'};
    // USM keys are derived from the password and the engine ID together, so the agent's
    // credentials have to be set again after its ID has changed.
    Agent.SetCredentials(satSha1, "authpass1", sptNone, "");
    ASSERT_TRUE(Client.Get({"1.3.6.1.2.1.1.5.0"})) << Client.StatusText();
    EXPECT_EQ(Client.EngineId(), Agent.EngineId);
    // Sent was taken before the unauthenticated report, whose request is the first of the four;
    // the three named in the message follow.
    EXPECT_EQ(Agent.Datagrams.size(), Sent + 4) << "request, discovery, request again";

    // A password changed between two requests takes effect at once, with no reset, so the client
    // cannot go on with keys made from the old one.
    Client.AuthPassword = "wrongpass";
    EXPECT_FALSE(Client.Get({"1.3.6.1.2.1.1.5.0"}));
    EXPECT_EQ(Client.Status(), soWrongDigest);

    Client.AuthPassword = "authpass1";
    Client.UserName = "nobody";
    EXPECT_FALSE(Client.Get({"1.3.6.1.2.1.1.5.0"}));
    EXPECT_EQ(Client.Status(), soUnknownUser);

    // USM has no level with privacy but without authentication, so this combination is raised as a
    // wrong setting before it can become a request.
    EXPECT_THROW(
        {
            Client.PrivType = sptAes128;
            Client.AuthType = satNone;
            Client.Get({"1.3.6.1.2.1.1.5.0"});
        },
        EWirrelException);
}

TEST(SnmpClientV3, ProbeAlgorithms)
{
    TFakeAgent Agent;
    Agent.SetCredentials(satSha1, "authpass1", sptAes256Cisco, "privpass1");
    Agent.Add("1.3.6.1.2.1.1.3.0", SnmpTagTimeTicks, U32(100));
    TScriptedClient Client(Agent);
    // Both types are left at none and the passwords alone are given, which leaves the choice of
    // algorithms to the search.
    UseV3(Client, "ops", satNone, "authpass1", sptNone, "privpass1");
    // Level 2 asks for privacy on top of authentication, level 1 for authentication alone. The
    // search fixes the authentication type first and then tries the privacy types with it.
    Client.RequiredLevel = 2;
    TSnmpProbeResult Result;
    ASSERT_TRUE(Client.ProbeAlgorithms(Result)) << Client.StatusText();
    EXPECT_TRUE(Result.Found);
    EXPECT_EQ(Result.AuthType, satSha1);
    EXPECT_EQ(Result.PrivType, sptAes256Cisco);
    // SHA-256 and SHA-512 fail, SHA-1 succeeds without privacy, then AES-128 fails and AES-256-C works.
    EXPECT_EQ(Result.Probes, 5);
    // The pauses fall between probes, so five probes make four.
    EXPECT_EQ(Client.Pauses, 4);
    // After a success the found types stay set in the client, ready for ordinary requests.
    EXPECT_EQ(Client.AuthType, satSha1);

    TScriptedClient Wrong(Agent);
    UseV3(Wrong, "ops", satNone, "not-it");
    Wrong.RequiredLevel = 1;
    EXPECT_FALSE(Wrong.ProbeAlgorithms(Result));
    // Result still held the five probes of the first search, so a count of 6 and not 11 shows that
    // each search starts from zero.
    EXPECT_EQ(Result.Probes, 6) << "all six authentication types";
    EXPECT_EQ(Wrong.Status(), soWrongDigest);
    EXPECT_EQ(Wrong.AuthType, satNone) << "types put back";

    TScriptedClient Stranger(Agent);
    UseV3(Stranger, "stranger", satNone, "authpass1");
    Stranger.RequiredLevel = 1;
    EXPECT_FALSE(Stranger.ProbeAlgorithms(Result));
    // An unknown user gets the same answer whatever algorithm is tried, so further probes would
    // tell nothing.
    EXPECT_EQ(Result.Probes, 1) << "an unknown user stops the search";

    TScriptedClient NoPriv(Agent);
    UseV3(NoPriv, "ops", satNone, "authpass1");
    NoPriv.RequiredLevel = 2;
    // The search finds SHA-1 and then lacks a privacy password. It fails because level 2 is
    // required, but the text passes on the half that was found.
    EXPECT_FALSE(NoPriv.ProbeAlgorithms(Result));
    EXPECT_EQ(NoPriv.StatusText(),
              "authentication is SHA, but no privacy passphrase was given to find the privacy algorithm with");

    TScriptedClient V2(Agent);
    // The search makes sense for SNMPv3 alone, so a client left at its default version gets an
    // exception.
    EXPECT_THROW(V2.ProbeAlgorithms(Result), EWirrelException);
}

} // namespace
