// The remote sources and their configuration texts: the SNMP source against a scripted agent, the
// UPnP source against a gateway on 127.0.0.1, the applications source against a scratch database.
#include "Core.RemoteDevices.h"

#include "Core.Adapters.h"
#include "Core.MultiSync.h"
#include "Core.Secrets.h"

#include "Core.Monitoring.TestUtil.h"
#include "Wirrel.Snmp.FakeAgent.test.h"
#include "Testkit.ScriptedServer.h"

#include "Rtl.Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <string>

using namespace tallyra;
using namespace wirrel;

namespace {

// Protected texts that show what they hold and which call made them, so that a test sees both
// the secret and whether it was protected again.
class TCountingProtector : public IDataProtector {
public:
    // Counts the secrets protected so far. The number goes into the text, so a secret protected
    // again no longer equals its earlier text.
    int Calls = 0;
    std::string Protect(const std::string& Clear) override
    {
        // The first call with "tallypub" gives the Base64 form of "p1:tallypub". An empty secret
        // stays empty and uses up no number.
        return Clear.empty() ? std::string() : Base64Encode("p" + std::to_string(++Calls) + ":" + Clear);
    }
    bool Unprotect(const std::string& Protected, std::string& Clear) override
    {
        std::string Blob;
        if (Protected.empty()) {
            Clear.clear();
            return true;
        }
        // False stands for a text that Protect did not make, such as a secret stored in clear.
        if (!Base64Decode(Protected, Blob) || Blob.empty() || Blob[0] != 'p' || Blob.find(':') == std::string::npos)
            return false;
        // Cuts at the first colon, so a secret with colons of its own comes back whole.
        Clear = Blob.substr(Blob.find(':') + 1);
        return true;
    }
};

// Puts a protector in place for a scope and restores the previous one afterwards, so one test's
// protector does not reach the next test.
class TProtectorScope {
public:
    explicit TProtectorScope(IDataProtector& P) : FPrevious(SetDataProtector(&P)) {}
    ~TProtectorScope() { SetDataProtector(FPrevious); }

private:
    IDataProtector* FPrevious;
};

// The text the counting protector gives for Clear on its call number Call; tests use it to say
// which call they expect.
std::string P(int Call, const std::string& Clear)
{
    return Base64Encode("p" + std::to_string(Call) + ":" + Clear);
}

class ConfigTest : public ::testing::Test {
protected:
    // Declared before Scope, so it is destroyed after Scope has taken it out of use.
    TCountingProtector Protector;
    TProtectorScope Scope{Protector};
};

} // namespace

TEST_F(ConfigTest, SnmpTextsHoldProtectedSecretsInAFixedOrder)
{
    TSNMPConfig V2;
    V2.CommInfo.Host = "10.0.0.138";
    V2.CommInfo.Community = "tallypub";
    // The quotes check that the name is escaped in the JSON text.
    V2.WanIfName = "ppp0 \"WAN\"";
    const std::string Text = V2.Save();
    EXPECT_EQ(Text, "{\"wanifname\":\"ppp0 \\\"WAN\\\"\",\"target\":\"10.0.0.138\",\"version\":2,\"community\":\"" +
                        P(1, "tallypub") + "\"}");
    // The second Save reuses the text of call 1. Protecting again would give "p2:" and a different
    // result.
    EXPECT_EQ(V2.Save(), Text) << "the same configuration, the same text";
    EXPECT_EQ(V2.ToString(), "10.0.0.138 ppp0 \"WAN\"");

    TSNMPConfig V3;
    V3.CommInfo.Host = "gw";
    V3.CommInfo.Version = 3;
    V3.CommInfo.UserName = "ops";
    V3.CommInfo.AuthPass = "authpass1";
    V3.CommInfo.PrivPass = "privpass1";
    V3.CommInfo.SecLevel = 2;
    V3.CommInfo.AuthAlg = 2;
    V3.CommInfo.PrivAlg = 4;
    V3.WanIfName = "eth1";
    const std::string Text3 = V3.Save();
    // The numbers go on from the first configuration: the authentication password is call 2 and
    // the privacy password call 3. A version 3 text has no community.
    EXPECT_EQ(Text3, "{\"wanifname\":\"eth1\",\"target\":\"gw\",\"version\":3,\"username\":\"ops\",\"authpass\":\"" +
                         P(2, "authpass1") + "\",\"privpass\":\"" + P(3, "privpass1") +
                         "\",\"authpriv\":2,\"authtype\":2,\"privtype\":4}");

    // A loaded text saves to itself; only a changed secret is protected again.
    TSNMPConfig Loaded;
    Loaded.Load(Text3);
    EXPECT_EQ(Loaded.CommInfo.AuthPass, "authpass1");
    EXPECT_EQ(Loaded.CommInfo.PrivPass, "privpass1");
    EXPECT_EQ(Loaded.Save(), Text3);
    // One of two secrets changes, so the next Save makes one call, number 4, and the other keeps
    // the text of call 2.
    Loaded.CommInfo.PrivPass = "other";
    const std::string Changed = Loaded.Save();
    EXPECT_NE(Changed.find(P(2, "authpass1")), std::string::npos);
    EXPECT_NE(Changed.find(P(4, "other")), std::string::npos);
    // One call for the community, two for the first version 3 save, one for the changed password;
    // loading and unchanged saves add none.
    EXPECT_EQ(Protector.Calls, 4);
}

TEST_F(ConfigTest, SnmpLoadRules)
{
    // A configuration text and the fields expected after loading it into a fresh configuration.
    struct TCase {
        const char* Text;
        int32_t Version;
        const char* Community;
        const char* User;
        uint8_t Level, AuthAlg, PrivAlg;
    };
    // Version 3 rows leave the community at its default and read the three numbers, where a value
    // out of range or of another JSON type becomes 0. The Auto values 6 and 7 count as out of
    // range here, and 5 and 6 are the highest algorithms accepted. Versions 1 and 2 read the
    // community and keep 6 and 7 as the algorithm defaults. A missing version or one that is no
    // number gives 1, while an unknown one such as 9 is kept with the other fields at their
    // defaults.
    const TCase Cases[] = {
        {R"({"version":3,"username":"u","authpriv":1,"authtype":6,"privtype":7})", 3, "public", "u", 1, 0, 0},
        {R"({"version":3,"authpriv":3,"authtype":7,"privtype":8})", 3, "public", "", 0, 0, 0},
        {R"({"version":3,"authpriv":-1,"authtype":"2","privtype":4.0})", 3, "public", "", 0, 0, 0},
        {R"({"version":3,"authpriv":2,"authtype":5,"privtype":6})", 3, "public", "", 2, 5, 6},
        {R"({"version":2,"username":"u","authpriv":2,"authtype":1,"privtype":1})", 2, "", "", 0, 6, 7},
        {R"({"version":1,"community":"c"})", 1, "c", "", 0, 6, 7},
        {R"({"target":"gw"})", 1, "", "", 0, 6, 7},
        {R"({"version":"2"})", 1, "", "", 0, 6, 7},
        {R"( { "version" : 2 , "community" : "c\u00e9\ud83d\ude00" } )", 2, "c\xC3\xA9\xF0\x9F\x98\x80", "", 0, 6, 7},
        {R"({"version":9,"community":"c","username":"u"})", 9, "public", "", 0, 6, 7},
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Text);
        // A new object per row, so that the defaults seen are not left over from the row before.
        TSNMPConfig Config;
        Config.Load(c.Text);
        const TCommInfo& I = Config.CommInfo;
        EXPECT_EQ(I.Version, c.Version);
        EXPECT_EQ(I.Community, c.Community);
        EXPECT_EQ(I.UserName, c.User);
        EXPECT_EQ(I.SecLevel, c.Level);
        EXPECT_EQ(I.AuthAlg, c.AuthAlg);
        EXPECT_EQ(I.PrivAlg, c.PrivAlg);
    }

    // A secret that does not unprotect is an older version's clear text: protected at the next save.
    TSNMPConfig Old;
    // "public" carries no "p" and colon mark, so unprotecting fails and the text itself becomes
    // the secret. Protect has not run yet, which is why the save shows call 1.
    Old.Load(R"({"wanifname":"ppp0","target":"gw","version":2,"community":"public"})");
    EXPECT_EQ(Old.CommInfo.Community, "public");
    EXPECT_EQ(Old.Save(),
              "{\"wanifname\":\"ppp0\",\"target\":\"gw\",\"version\":2,\"community\":\"" + P(1, "public") + "\"}");
}

TEST_F(ConfigTest, TextsThatAreNoJsonObjectChangeNothing)
{
    // Most of these break one JSON rule, such as a trailing comma, a leading zero, an unknown
    // escape or a raw tab inside a string. "[]" and "\"text\"" are valid JSON but no objects, and
    // they are turned down as well.
    const char* const Texts[] = {
        "",
        "[]",
        "{}x",
        "{\"version\":3,}",
        "{'version':3}",
        "{\"version\":03}",
        "{\"version\":3",
        "{\"version\":+3}",
        "{\"a\":\"\\x\"}",
        "{\"a\":\"tab\there\"}",
        // Bytes that are no UTF-8 would make the next settings save fail.
        "{\"target\":\"\xff\"}",
        "{\"target\":\"\xc0\xaf\"}",
        "{\"target\":\"\xed\xa0\x80\"}",
        "{\"a\":tru}",
        "{\"a\":[1,]}",
        "{\"a\":1.}",
        "{\"a\":1e}",
        "ppp0",
        "{\"a\" 1}",
        "\"text\"",
    };
    for (const char* Text : Texts) {
        SCOPED_TRACE(Text);
        TSNMPConfig Config;
        // Values other than the defaults, so that a load that cleared the fields before failing
        // would show.
        Config.CommInfo.Host = "kept";
        Config.WanIfName = "wan";
        Config.Load(Text);
        EXPECT_EQ(Config.CommInfo.Host, "kept");
        EXPECT_EQ(Config.WanIfName, "wan");
        TUPnPConfig UPnP;
        UPnP.Name = "kept";
        UPnP.Load(Text);
        EXPECT_EQ(UPnP.Name, "kept");
        EXPECT_NO_THROW(UPnP.Save());
    }
    // An escaped lone surrogate is text JSON allows but UTF-8 cannot hold: it reads as U+FFFD.
    for (const char* Text : {"{\"name\":\"\\ud800\"}", "{\"name\":\"\\udc00x\"}"}) {
        SCOPED_TRACE(Text);
        TUPnPConfig UPnP;
        UPnP.Load(Text);
        // The first three bytes are U+FFFD in UTF-8. Only the prefix is compared, because the
        // second text has an "x" after the surrogate.
        EXPECT_EQ(UPnP.Name.substr(0, 3), "\xEF\xBF\xBD");
        EXPECT_NO_THROW(UPnP.Save());
    }
    // Deep nesting is refused without recursing through it.
    TSNMPConfig Config;
    Config.CommInfo.Host = "kept";
    // A parser that calls itself for each of the 100000 brackets could run out of stack here
    // instead of refusing the text.
    Config.Load("{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}");
    EXPECT_EQ(Config.CommInfo.Host, "kept");
    // Unknown members of all JSON kinds are passed over, and the known one after them is still
    // read. The version is missing, so it becomes 1.
    Config.Load(R"({"x":{"y":[1,-2.5e+3,true,false,null,{"z":"w"}]},"target":"nested-ok"})");
    EXPECT_EQ(Config.CommInfo.Host, "nested-ok");
    EXPECT_EQ(Config.CommInfo.Version, 1);
}

TEST_F(ConfigTest, UPnPTexts)
{
    TUPnPConfig Config;
    EXPECT_EQ(Config.Save(), "{\"udn\":\"\",\"name\":\"\"}");
    Config.UDN = "uuid:gw";
    Config.Name = "Box \xC3\xA9";
    const std::string Text = Config.Save();
    EXPECT_EQ(Text, "{\"udn\":\"uuid:gw\",\"name\":\"Box \xC3\xA9\"}");
    TUPnPConfig Loaded;
    Loaded.Load(Text);
    EXPECT_EQ(Loaded.UDN, "uuid:gw");
    EXPECT_EQ(Loaded.Name, "Box \xC3\xA9");
    // Load sets both fields and does not merge: the name is missing from this text and is emptied
    // too.
    Loaded.Load(R"({"udn":7})");
    EXPECT_EQ(Loaded.UDN, "") << "another JSON type counts as the default";
    EXPECT_EQ(Loaded.Name, "");
}

// The machine's own protector (the system's data protection under Wine): no secret in clear.
TEST(RemoteConfig, SecretsGoThroughTheMachinesProtector)
{
    // No TProtectorScope here, so the protector in use is the one the program itself would have.
    TSNMPConfig Config;
    Config.CommInfo.Host = "gw";
    Config.CommInfo.Version = 3;
    Config.CommInfo.UserName = "ops";
    Config.CommInfo.AuthPass = "auth-secret-1";
    Config.CommInfo.PrivPass = "priv-secret-2";
    Config.CommInfo.SecLevel = 2;
    Config.CommInfo.AuthAlg = 1;
    Config.CommInfo.PrivAlg = 2;
    const std::string Text = Config.Save();
    // Both passwords contain the word "secret", so one search covers the two.
    EXPECT_EQ(Text.find("secret"), std::string::npos) << Text;
    TSNMPConfig Loaded;
    Loaded.Load(Text);
    EXPECT_EQ(Loaded.CommInfo.AuthPass, "auth-secret-1");
    EXPECT_EQ(Loaded.CommInfo.PrivPass, "priv-secret-2");
    // The protected texts that were loaded are written back as they are, so this holds even for a
    // protector that gives a different text on each call.
    EXPECT_EQ(Loaded.Save(), Text);
}

// ---- the SNMP source ----------------------------------------------------------------------------

namespace {

class SnmpDeviceTest : public ::testing::Test {
protected:
    TCountingProtector Protector;
    TProtectorScope Scope{Protector};
    // Declared before Device, which reaches it through its client; it therefore outlives the
    // device.
    snmptest::TFakeAgent Agent;
    std::unique_ptr<TSNMPDevice> Device;

    void SetUp() override
    {
        // One interface with index 4, the last number of the three OIDs: its description, then its
        // 64-bit counters for bytes in and out. Both counts exceed 4294967295, so a 32-bit reading
        // could not give them.
        Agent.Add("1.3.6.1.2.1.2.2.1.2.4", SnmpTagOctetString, snmptest::Text("ppp0"));
        Agent.Add("1.3.6.1.2.1.31.1.1.1.6.4", SnmpTagCounter64, snmptest::U64(5000000000ull));
        Agent.Add("1.3.6.1.2.1.31.1.1.1.10.4", SnmpTagCounter64, snmptest::U64(6000000000ull));
        Device = std::make_unique<TSNMPDevice>(
            std::make_unique<TSnmpQuery>(std::make_unique<snmptest::TScriptedClient>(Agent)));
    }
};

} // namespace

TEST_F(SnmpDeviceTest, PublishesTheWanCountersOfItsConfiguration)
{
    TSNMPConfig Config;
    Config.CommInfo.Host = "127.0.0.1";
    Config.WanIfName = "ppp0";
    // The configuration goes in as a saved text, the form in which the device takes it and gives
    // it back.
    const std::string Text = Config.Save();
    Device->SetConfig(Text);
    EXPECT_EQ(Device->GetConfig(), Text) << "the stored name comes back unchanged";
    EXPECT_EQ(Device->GetText(), "127.0.0.1 ppp0");

    Device->Poll();
    TDeviceSample Sample;
    ASSERT_TRUE(Device->TakeSample(Sample));
    EXPECT_EQ(Sample.Kind, ck64Bit);
    EXPECT_EQ(Sample.BytesIn, 5000000000ull);
    EXPECT_EQ(Sample.BytesOut, 6000000000ull);
    // The agent has no packet counters to offer, and the sample says so instead of showing zeros
    // as counts.
    EXPECT_FALSE(Sample.HasPackets);

    // A router that does not answer is a second without data, not a failure.
    Agent.Silent = true;
    EXPECT_NO_THROW(Device->Poll());
    // The sample of the first poll was taken above and is not handed out a second time.
    EXPECT_FALSE(Device->TakeSample(Sample));
    EXPECT_EQ(Device->GetConfig(), Text);
}

// ---- the UPnP source ----------------------------------------------------------------------------

namespace {

using namespace wirrel::test;

// A complete HTTP reply for one action. The length must be exact, because the connection stays
// open and the client cannot take its closing as the end of the body.
std::string SoapReply(const std::string& Name, const std::string& Value)
{
    const std::string Body = "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                             "<s:Body><u:Get" +
                             Name +
                             "Response xmlns:u=\"urn:schemas-upnp-org:service:"
                             "WANCommonInterfaceConfig:1\"><New" +
                             Name + ">" + Value + "</New" + Name + "></u:Get" + Name +
                             "Response></s:Body></s:Envelope>";
    return "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(Body.size()) + "\r\n\r\n" +
           Body;
}

// The zero length ends the reply at once, so the connection can carry the next request after a
// failure.
const std::string ServerError = "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n";

// A gateway's control URL: each SOAP action answers as scripted, "" with status 500.
class TSoapGateway {
public:
    // The test sets the two flags while the server reads them in another thread, hence atomic.
    std::atomic<bool> PacketsFail{false};
    std::atomic<bool> BytesFail{false};

    std::string Url() const { return FServer.Url("/ctl"); }
    // How many requests named this action so far. The quote that closes the SOAPAction value is
    // part of the search, so an action whose name merely begins the same is not counted.
    int Asked(const std::string& Action)
    {
        int Count = 0;
        for (const std::string& Request : FServer.Requests())
            Count += Request.find("#Get" + Action + "\"") != std::string::npos;
        return Count;
    }

private:
    void Serve(TWirrelTcpSocket& Connection)
    {
        for (;;) {
            const std::string Request = ReadRequest(Connection);
            // An empty request means that the client has closed the connection; until then one
            // connection serves many requests.
            if (Request.empty()) return;
            FServer.Record(Request);
            // The error stands unless an action below matches and its group is not set to fail, so
            // an unknown action is answered with status 500 too.
            std::string Reply = ServerError;
            for (const auto& [Action, Value] : {std::pair<std::string, std::string>{"TotalBytesReceived", "1000"},
                                                {"TotalBytesSent", "2000"},
                                                {"TotalPacketsReceived", "10"},
                                                {"TotalPacketsSent", "20"}}) {
                const bool Packets = Action.starts_with("TotalPackets");
                if (Request.find("#Get" + Action + "\"") != std::string::npos &&
                    !(Packets ? PacketsFail.load() : BytesFail.load()))
                    Reply = SoapReply(Action, Value);
            }
            SendText(Connection, Reply);
        }
    }

    // Declared after the flags: it starts when they exist and is destroyed before them, so its
    // handler does not read flags that are gone.
    TScriptedServer FServer{[this](TWirrelTcpSocket& Connection, int) { Serve(Connection); }};
};

class UPnPDeviceTest : public ::testing::Test {
protected:
    platform::TFakeClock Clock;
    // The override comes before the list and the device, so the times they take come from the fake
    // clock.
    platform::TClockOverride ClockGuard{Clock};
    TSoapGateway Gateway;
    TUPnPServiceRoot Root;
    std::unique_ptr<TUPnPDevice> Device;

    void SetUp() override
    {
        // Without a client nothing is fetched; the service is added by hand and the test needs no
        // discovery.
        auto List = std::make_unique<TUPnPServiceList>("http://127.0.0.1/desc.xml", nullptr);
        auto Item = std::make_unique<TUPnPServiceItem>();
        Item->ServiceId = "urn:upnp-org:serviceId:WANCommonIFC1";
        Item->ControlURL = Gateway.Url();
        Item->FriendlyName = "Home Gateway";
        List->Add("uuid:wan", std::move(Item));
        Root.Store("uuid:root::urn:schemas-upnp-org:device:InternetGatewayDevice:1", std::move(List));
        // The device is given this root in place of the one the discovery thread fills.
        Device = std::make_unique<TUPnPDevice>([this]() -> TUPnPServiceRoot& { return Root; });
    }

    void Configure(const std::string& Udn, const std::string& Name)
    {
        TUPnPConfig Config;
        Config.UDN = Udn;
        Config.Name = Name;
        Device->SetConfig(Config.Save());
    }
};

} // namespace

TEST_F(UPnPDeviceTest, ClientSettings)
{
    // The device keeps its connection from one poll to the next, where discovery closes its own
    // after each fetch.
    EXPECT_TRUE(Device->Http().KeepAlive);
    EXPECT_EQ(Device->Http().IoTimeout, 1000);
    EXPECT_EQ(Device->Http().ConnectTimeout, 1000);
    EXPECT_EQ(Device->Http().TotalTimeout, 2000);
    EXPECT_EQ(Device->Http().MaxBodySize, 1048576);
    // Zero means that packets are asked for at the first poll.
    EXPECT_EQ(Device->NextPacketQuery(), 0u);
}

TEST_F(UPnPDeviceTest, PublishesBytesAndPackets)
{
    Configure("uuid:wan", "Home Gateway");
    EXPECT_EQ(Device->GetText(), "Home Gateway");
    Device->Poll();
    TDeviceSample Sample;
    ASSERT_TRUE(Device->TakeSample(Sample));
    // The reply does not tell whether the gateway counts in 32 or 64 bits, and the kind passes
    // that doubt on.
    EXPECT_EQ(Sample.Kind, ckUnknownWidth);
    EXPECT_EQ(Sample.BytesIn, 1000u);
    EXPECT_EQ(Sample.BytesOut, 2000u);
    EXPECT_TRUE(Sample.HasPackets);
    EXPECT_EQ(Sample.PacketsIn, 10u);
    EXPECT_EQ(Sample.PacketsOut, 20u);
    Device->Poll();
    EXPECT_EQ(Gateway.Asked("TotalPacketsReceived"), 2) << "while they work, packets are read every poll";
}

TEST_F(UPnPDeviceTest, FailingPacketCountersAreAskedForAgainAfterAMinute)
{
    Configure("uuid:wan", "Home Gateway");
    Gateway.PacketsFail = true;
    TDeviceSample Sample;
    Device->Poll();
    ASSERT_TRUE(Device->TakeSample(Sample));
    EXPECT_FALSE(Sample.HasPackets);
    EXPECT_EQ(Sample.BytesIn, 1000u);
    // The fake clock stands still during the poll, so the time of the next attempt can be compared
    // exactly.
    EXPECT_EQ(Device->NextPacketQuery(), Clock.TickCount64() + 60000);
    // One millisecond short of the minute: the poll reads the bytes but leaves the packets alone,
    // and the count stays at 1.
    Clock.Advance(59999);
    Device->Poll();
    EXPECT_EQ(Gateway.Asked("TotalPacketsReceived"), 1);
    Gateway.PacketsFail = false;
    // Brings the clock to exactly 60000 after the failure, which is enough for the next attempt.
    Clock.Advance(1);
    Device->Poll();
    EXPECT_EQ(Gateway.Asked("TotalPacketsReceived"), 2);
    // The sample of the second poll was not taken; that packets show here means the third poll's
    // sample took its place.
    ASSERT_TRUE(Device->TakeSample(Sample));
    EXPECT_TRUE(Sample.HasPackets);
}

// Byte counters are required where packet counters are optional: without them the poll throws and
// publishes nothing.
TEST_F(UPnPDeviceTest, FailingByteCountersFailThePoll)
{
    Configure("uuid:wan", "Home Gateway");
    Gateway.BytesFail = true;
    try {
        Device->Poll();
        // Reached when nothing was thrown. The test catches by hand because it checks the message
        // as well as the type.
        FAIL() << "the poll returned";
    } catch (const platform::EAbort& E) {
        EXPECT_EQ(E.Message(), "Operation aborted");
    }
    TDeviceSample Sample;
    EXPECT_FALSE(Device->TakeSample(Sample));
}

TEST_F(UPnPDeviceTest, AGatewayFoundByNameLendsItsUdn)
{
    // The UDN matches no stored service but the name does, as after a gateway has changed its UDN.
    Configure("uuid:old", "Home Gateway");
    Device->Poll();
    TDeviceSample Sample;
    EXPECT_FALSE(Device->TakeSample(Sample)) << "the first poll only adopts the UDN";
    // The adopted UDN is part of the configuration text, so it is kept when that text is stored,
    // and the next poll finds the service by it.
    EXPECT_EQ(Device->GetConfig(), "{\"udn\":\"uuid:wan\",\"name\":\"Home Gateway\"}");
    Device->Poll();
    EXPECT_TRUE(Device->TakeSample(Sample));

    Configure("uuid:gone", "Somebody else");
    EXPECT_NO_THROW(Device->Poll()) << "a gateway not (yet) discovered is no failure";
    EXPECT_FALSE(Device->TakeSample(Sample));
    // Neither the UDN nor the name matches, so there is nothing to adopt and the configuration
    // stays as entered.
    EXPECT_EQ(Device->GetConfig(), "{\"udn\":\"uuid:gone\",\"name\":\"Somebody else\"}");
}

// ---- the applications source ------------------------------------------------------------------

namespace {

// A collector that leaves traffic on the connections of the process table, as the driver's does.
class TScriptedCollector : public TProcessCollector {
public:
    // The count lives in the fixture, so it can be read without reaching into the device that owns
    // the collector.
    explicit TScriptedCollector(int& Ticks) : FTicks(Ticks) {}
    void Tick() override
    {
        ++FTicks;
        // The table is locked for the whole walk, as the connections are changed in place.
        TProcessTableLock Table(ProcessTrack());
        for (auto& [Number, Process] : Table.Processes())
            for (auto& [Key, Connection] : Process.Connections) Connection.AddTraffic(100, 10);
    }

private:
    int& FTicks;
};

// Says whether this instance is the elected collector. The query function holds no state, so the
// tests steer it through this variable.
bool Elected = false;
bool ElectedQuery()
{
    return Elected;
}

class ProcessDeviceTest : public tallyra::test::TCollectTest {
protected:
    int Ticks = 0;
    int Created = 0;
    bool CreateFails = false;

    void SetUp() override
    {
        // The base goes first: it sets up what the fixture builds on.
        TCollectTest::SetUp();
        SetCollectorQuery(ElectedQuery);
        Elected = true;
    }
    void TearDown() override
    {
        SetCollectorQuery(nullptr);
        // The process table is shared by the whole test program, so entries left in it would add
        // to the sums of later tests.
        ProcessTrack().Clear();
        TCollectTest::TearDown();
    }

    std::unique_ptr<TProcessDevice> MakeDevice()
    {
        return std::make_unique<TProcessDevice>([this]() -> std::unique_ptr<TProcessCollector> {
            // Counted before the failure is thrown, so Created holds attempts and not successes.
            ++Created;
            if (CreateFails) throw platform::EOSError("the driver is not there", 2);
            return std::make_unique<TScriptedCollector>(Ticks);
        });
    }

    // Number serves as both the table key and the process id. The reference returned stays in use
    // after the lock here is released, so a test must not use it once the table has been cleared.
    static TConnectionItem& AddProcess(uint64_t Number, const std::string& FileName)
    {
        TProcessTableLock Table(ProcessTrack());
        TProcessItem Process;
        Process.FileName = FileName;
        Process.ProcessId = uint32_t(Number);
        TConnectionEndpoint Endpoint{};
        // 17 is the IP protocol number of UDP.
        Endpoint.Protocol = 17;
        Process.Connections.try_emplace(1, "udp", Endpoint);
        // A connection stays where it is while other applications are added.
        return Table.Processes().try_emplace(Number, std::move(Process)).first->second.Connections.at(1);
    }
};

} // namespace

TEST_F(ProcessDeviceTest, SumsTheApplicationsThatAreNotExcluded)
{
    auto Device = MakeDevice();
    EXPECT_TRUE(Device->HasCollector()) << "made at once by the elected collector";
    Device->SetConfig(ApplicationsAdapterName);
    EXPECT_EQ(Device->GetConfig(), ApplicationsAdapterName);

    Exec("INSERT INTO PROCESS (FILE_NAME, FILE_DESC, EXCLUDED) VALUES ('c:\\bad.exe', 'Bad', 1)");
    Exec("INSERT INTO PROCESS (FILE_NAME, FILE_DESC, EXCLUDED) VALUES ('c:\\good.exe', 'Good', 0)");
    TConnectionItem& Good = AddProcess(1, "c:\\good.exe");
    TConnectionItem& Bad = AddProcess(2, "c:\\bad.exe");
    AddProcess(3, "c:\\unknown.exe");
    TConnectionItem& Nameless = AddProcess(4, "");

    Device->Poll();
    TDeviceSample Sample;
    ASSERT_TRUE(Device->TakeSample(Sample));
    EXPECT_EQ(Sample.Kind, ck64Bit);
    // Three applications with 100 bytes from one tick. An application without a row in PROCESS
    // counts as not excluded.
    EXPECT_EQ(Sample.BytesIn, 300u) << "good, unknown and nameless";
    EXPECT_EQ(Sample.BytesOut, 30u);
    EXPECT_EQ(Bad.RecvWindow.Count, 1) << "an excluded application's second is closed all the same";
    EXPECT_EQ(Good.RecvWindow.Count, 1);

    Exec("UPDATE PROCESS SET EXCLUDED = 0 WHERE FILE_NAME = 'c:\\bad.exe'");
    {
        TProcessTableLock Table(ProcessTrack());
        // Set by hand, because a process without a file name has no row in PROCESS from which its
        // flag could be read.
        Table.Processes().at(4).Excluded = true;
    }
    Device->Poll();
    ASSERT_TRUE(Device->TakeSample(Sample));
    // 300 from the first poll plus 100 each for good, bad and unknown; the nameless one is now
    // left out. The sample holds running totals, not the bytes of one second.
    EXPECT_EQ(Sample.BytesIn, 600u) << "flags follow the table; a nameless process keeps its own";
    EXPECT_EQ(Nameless.RecvWindow.Count, 2);
    EXPECT_EQ(Ticks, 2);

    Device->Reset();
    // LockProcesses returns with the table still locked, so the unlock on the next line has to
    // follow.
    EXPECT_TRUE(ProcessTrack().LockProcesses().empty());
    ProcessTrack().UnlockProcesses();
}

// A second in which PROCESS did not change runs no statement: the poll goes through while
// another thread holds the database lock. A change through this connection shows in the next
// second; one through another connection (another instance) within the refresh time.
TEST_F(ProcessDeviceTest, ExcludedFlagsAreReadOnlyWhenProcessChanged)
{
    auto Device = MakeDevice();
    Exec("INSERT INTO PROCESS (FILE_NAME, FILE_DESC, EXCLUDED) VALUES ('c:\\a.exe', 'A', 0)");
    AddProcess(1, "c:\\a.exe");
    TDeviceSample Sample;
    Device->Poll();
    ASSERT_TRUE(Device->TakeSample(Sample));
    EXPECT_EQ(Sample.BytesIn, 100u);

    // Polls while another thread holds the database lock and tells whether the poll came through.
    // A poll that ran a statement would wait for that lock and miss the five seconds.
    const auto PollWhileLocked = [&] {
        std::promise<void> Locked, Release;
        std::thread Holder([&] {
            TDBLock Guard(GetDatabase());
            Locked.set_value();
            Release.get_future().wait();
        });
        // The poll must not start before the lock is really held, or it would prove nothing.
        Locked.get_future().wait();
        auto Done = std::async(std::launch::async, [&] { Device->Poll(); });
        const bool Finished = Done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        // Released before the poll's result is fetched: a poll stuck on the lock can then finish,
        // and the test fails instead of hanging.
        Release.set_value();
        Holder.join();
        // Passes on an exception that the poll raised in its own thread.
        Done.get();
        return Finished;
    };
    Clock.Advance(1000);
    EXPECT_TRUE(PollWhileLocked()) << "nothing changed: no statement";
    ASSERT_TRUE(Device->TakeSample(Sample));
    EXPECT_EQ(Sample.BytesIn, 200u);

    Exec("UPDATE PROCESS SET EXCLUDED = 1 WHERE FILE_NAME = 'c:\\a.exe'");
    Clock.Advance(1000);
    Device->Poll();
    ASSERT_TRUE(Device->TakeSample(Sample));
    EXPECT_EQ(Sample.BytesIn, 200u) << "this connection's change shows at once";

    {
        // A second connection to the same file, in the place of another instance. Its schema step
        // is empty because the tables are already there.
        struct TOther : TSQLiteDB {
            using TSQLiteDB::TSQLiteDB;
            void InitSchema() override {}
        } Other(GetDatabase().FileName());
        Other.Execute("UPDATE PROCESS SET EXCLUDED = 0");
    }
    Clock.Advance(1000);
    Device->Poll();
    ASSERT_TRUE(Device->TakeSample(Sample));
    // The flag is already 0 in the file, but the device still uses the 1 it read before, so this
    // second adds nothing.
    EXPECT_EQ(Sample.BytesIn, 200u) << "another connection's change is not looked for every second";
    Clock.Advance(TProcessDevice::ExcludedRefreshMs);
    Device->Poll();
    ASSERT_TRUE(Device->TakeSample(Sample));
    // One tick more than before, not three: what passed during the two excluded seconds is not
    // added afterwards.
    EXPECT_EQ(Sample.BytesIn, 300u) << "but within the refresh time";
}

TEST_F(ProcessDeviceTest, WaitsForTheElectionAndFailsWithoutADriver)
{
    Elected = false;
    auto Device = MakeDevice();
    // The device can be made before the election is won; it creates no collector then and waits.
    EXPECT_TRUE(Device->CollectorPending());
    EXPECT_EQ(Created, 0);
    Device->Poll();
    TDeviceSample Sample;
    EXPECT_FALSE(Device->TakeSample(Sample)) << "another instance collects";
    EXPECT_EQ(Created, 0);

    Elected = true;
    // The poll that finds the election won creates the collector and already gives a sample.
    Device->Poll();
    EXPECT_EQ(Created, 1);
    EXPECT_FALSE(Device->CollectorPending());
    ASSERT_TRUE(Device->TakeSample(Sample));
    EXPECT_EQ(Sample.Kind, ck64Bit);

    CreateFails = true;
    auto Broken = MakeDevice();
    // The constructor tried at once, since this instance is elected, and kept the failure to
    // itself; the polls report it.
    EXPECT_FALSE(Broken->HasCollector());
    EXPECT_THROW(Broken->Poll(), platform::EAbort);
    EXPECT_THROW(Broken->Poll(), platform::EAbort);
    // One attempt for each of the two devices; the two failing polls add none.
    EXPECT_EQ(Created, 2) << "a failed creation is not tried again";
}

TEST(RemoteDevices, FactoriesForTheThreeKinds)
{
    RegisterRemoteDevices();
    // Not elected, so the applications device does not try to create its real collector during the
    // test.
    SetCollectorQuery([] { return false; });
    auto Snmp = CreateRemoteDevice(akSnmpRouter);
    auto UPnP = CreateRemoteDevice(akUpnpRouter);
    auto Applications = CreateRemoteDevice(akApplications);
    EXPECT_NE(dynamic_cast<TSNMPDevice*>(Snmp.get()), nullptr);
    EXPECT_NE(dynamic_cast<TUPnPDevice*>(UPnP.get()), nullptr);
    EXPECT_NE(dynamic_cast<TProcessDevice*>(Applications.get()), nullptr);
    SetCollectorQuery(nullptr);
    // The factories are registered for the whole process; they are removed again so that other
    // tests start without them.
    for (const uint8_t Kind : {akSnmpRouter, akUpnpRouter, akApplications}) RegisterRemoteDeviceFactory(Kind, nullptr);
}
