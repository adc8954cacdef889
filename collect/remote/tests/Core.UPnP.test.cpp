#include "Core.UPnP.h"

#include "Testkit.ScriptedServer.h"

#include "Rtl.Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace tallyra;
using namespace wirrel;
using namespace wirrel::test;

namespace {

TBytes Bytes(const std::string& Text)
{
    return TBytes(Text.begin(), Text.end());
}

std::string Replace(std::string Text, const std::string& From, const std::string& To)
{
    for (size_t At = Text.find(From); At != std::string::npos; At = Text.find(From, At + To.size()))
        Text.replace(At, From.size(), To);
    return Text;
}

std::string HttpResponse(int Status, const std::string& Body)
{
    return "HTTP/1.1 " + std::to_string(Status) + (Status == 200 ? " OK" : " Error") +
           "\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(Body.size()) + "\r\n\r\n" + Body;
}

std::string Service(const std::string& Type, const std::string& Id, const std::string& Control)
{
    return "<service><serviceType>" + Type + "</serviceType><serviceId>" + Id + "</serviceId><controlURL>" + Control +
           "</controlURL></service>";
}

const std::string Wcic = "urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1";

// A root device, a WAN device and a WAN connection device, as gateways describe themselves.
std::string Description(const std::string& UrlBase, const std::string& RootName, const std::string& Control)
{
    return "<?xml version=\"1.0\"?>\r\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\">" +
           (UrlBase.empty() ? "" : "<URLBase>" + UrlBase + "</URLBase>") +
           "<device><deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType>" +
           (RootName.empty() ? "" : "<friendlyName>" + RootName + "</friendlyName>") +
           "<UDN>uuid:root</UDN><serviceList>" +
           Service("urn:schemas-upnp-org:service:Layer3Forwarding:1", "urn:upnp-org:serviceId:L3F", "/l3f") +
           "</serviceList><deviceList><device><friendlyName>WAN Device</friendlyName><UDN>uuid:wan</UDN>"
           "<serviceList>" +
           Service(Wcic, "urn:upnp-org:serviceId:WANCommonIFC1", Control) + Service(Wcic + " ", "padded", "/never") +
           "</serviceList><deviceList><device><friendlyName>WAN Connection</friendlyName><UDN>uuid:wcd</UDN>"
           "<serviceList>" +
           Service(Wcic, "second", "ctl/second") +
           "</serviceList></device></deviceList></device></deviceList></device></root>";
}

struct TItemText {
    std::string ServiceId, ControlURL, FriendlyName;
    bool operator==(const TItemText&) const = default;
};

std::map<std::string, TItemText> Items(const TUPnPServiceList& List)
{
    std::map<std::string, TItemText> Out;
    for (const auto& [Udn, Item] : List) Out[Udn] = {Item->ServiceId, Item->ControlURL, Item->FriendlyName};
    return Out;
}

// A gateway on 127.0.0.1: an SSDP responder and an HTTP server for its description and SOAP
// control URL.
class TFakeGateway {
public:
    TFakeGateway()
    {
        FUdp.Bind("127.0.0.1", 0);
        FThread = std::thread([this] { RunSsdp(); });
    }
    ~TFakeGateway()
    {
        FStop = true;
        FThread.join();
    }

    TEndpoint SsdpEndpoint() const { return TEndpoint{afIPv4, "127.0.0.1", LocalPort(FUdp), 0}; }
    std::string Url(const std::string& Path) const { return FHttp.Url(Path); }

    // "%HTTP%" in the texts stands for the server's base URL.
    void SetSsdpReply(const std::string& Text) { Set(FSsdpReply, Text); }
    void SetDescription(int Status, const std::string& Body) { Set(FDescription, HttpResponse(Status, Body)); }
    void SetSoapResponse(const std::string& Response) { Set(FSoap, Response); }

    std::vector<std::string> Searches()
    {
        std::lock_guard<std::mutex> Guard(FLock);
        return FSearches;
    }
    std::vector<std::string> Requests() { return FHttp.Requests(); }

private:
    void Set(std::string& Field, const std::string& Text)
    {
        std::lock_guard<std::mutex> Guard(FLock);
        Field = Replace(Text, "%HTTP%", FHttp.Url(""));
    }
    std::string Get(const std::string& Field)
    {
        std::lock_guard<std::mutex> Guard(FLock);
        return Field;
    }

    void RunSsdp()
    {
        std::vector<uint8_t> Buffer(65535);
        while (!FStop) {
            try {
                if (!FUdp.WaitReadable(20)) continue;
                TEndpoint Sender;
                const uint64_t N = FUdp.ReceiveFrom(Sender, Buffer.data(), Buffer.size());
                {
                    std::lock_guard<std::mutex> Guard(FLock);
                    FSearches.emplace_back(reinterpret_cast<const char*>(Buffer.data()), N);
                }
                const std::string Reply = Get(FSsdpReply);
                if (!Reply.empty()) FUdp.SendTo(Sender, Reply.data(), Reply.size());
            } catch (const EWirrelException&) {}
        }
    }

    void Serve(TWirrelTcpSocket& Connection)
    {
        const std::string Request = ReadRequest(Connection);
        FHttp.Record(Request);
        SendText(Connection, Request.starts_with("GET ") ? Get(FDescription) : Get(FSoap));
    }

    std::mutex FLock;
    std::string FSsdpReply, FDescription, FSoap;
    std::vector<std::string> FSearches;
    TWirrelUdpSocket FUdp;
    std::atomic<bool> FStop{false};
    TScriptedServer FHttp{[this](TWirrelTcpSocket& Connection, int) { Serve(Connection); }};
    std::thread FThread;
};

std::string SsdpReply(const std::string& Location, const std::string& Usn)
{
    return "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nST: "
           "urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n"
           "LOCATION: " +
           Location + "\r\nSERVER: test/1.0 UPnP/1.1 gw/1.0\r\nUSN: " + Usn + "\r\n\r\n";
}

const TEndpoint Loopback{afIPv4, "127.0.0.1", 1900, 0};

void Reply(TUPnPDiscovery& Discovery, const std::string& Text, const TEndpoint& Sender = Loopback)
{
    Discovery.HandleReply(Sender, reinterpret_cast<const uint8_t*>(Text.data()), Text.size());
}

TUPnPServiceList* Find(TUPnPDiscovery& Discovery, const std::string& Usn)
{
    TUPnPServiceList* List = nullptr;
    Discovery.Services().TryGetValue(Usn, List);
    return List;
}

} // namespace

TEST(UPnP, SearchMessage)
{
    const std::string Message = UPnPSearchMessage();
    EXPECT_EQ(Message.size(), 137u);
    EXPECT_EQ(Message, "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\n"
                       "ST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n\r\n");
    const TUPnPDiscoveryOptions Defaults;
    EXPECT_EQ(Defaults.Target, (TEndpoint{afIPv4, "239.255.255.250", 1900, 0}));
}

// RFC 3986, 5.4 (normal and abnormal examples), and the shapes gateways use.
TEST(UPnP, ResolvesControlUrls)
{
    struct TCase {
        const char* Base;
        const char* Reference;
        const char* Expected;
    };
    const TCase Cases[] = {
        {"http://a/b/c/d;p?q", "g", "http://a/b/c/g"},
        {"http://a/b/c/d;p?q", "./g", "http://a/b/c/g"},
        {"http://a/b/c/d;p?q", "g/", "http://a/b/c/g/"},
        {"http://a/b/c/d;p?q", "/g", "http://a/g"},
        {"http://a/b/c/d;p?q", "//g", "http://g/"},
        {"http://a/b/c/d;p?q", "?y", "http://a/b/c/d;p?y"},
        {"http://a/b/c/d;p?q", "g?y", "http://a/b/c/g?y"},
        {"http://a/b/c/d;p?q", "#s", "http://a/b/c/d;p?q#s"},
        {"http://a/b/c/d;p?q", "", "http://a/b/c/d;p?q"},
        {"http://a/b/c/d;p?q", "..", "http://a/b/"},
        {"http://a/b/c/d;p?q", "../g", "http://a/b/g"},
        {"http://a/b/c/d;p?q", "../../g", "http://a/g"},
        {"http://a/b/c/d;p?q", "../../../g", "http://a/g"},
        {"http://a/b/c/d;p?q", "/./g", "http://a/g"},
        {"http://a/b/c/d;p?q", "g;x=1/../y", "http://a/b/c/y"},
        {"http://192.168.1.1:5000/rootDesc.xml", "/ctl/CmnIfCfg", "http://192.168.1.1:5000/ctl/CmnIfCfg"},
        {"http://192.168.1.1:5000/desc/root.xml", "ctl/1", "http://192.168.1.1:5000/desc/ctl/1"},
        {"http://192.168.1.1:5000", "ctl", "http://192.168.1.1:5000/ctl"},
        {"http://192.168.1.1:5000/x", "http://10.0.0.1:80/abs", "http://10.0.0.1:80/abs"},
        {"rootDesc.xml", "ctl/1", "ctl/1"},
        {"", "/ctl", "/ctl"},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(testing::Message() << c.Base << " + " << c.Reference);
        EXPECT_EQ(ResolveUPnPUrl(c.Base, c.Reference), c.Expected);
    }
    EXPECT_EQ(NormalizeUPnPUrl("HTTP://Router.LAN:80/a/../b/./c"), "http://router.lan:80/b/c");
    EXPECT_EQ(NormalizeUPnPUrl("http://192.168.1.1:5000"), "http://192.168.1.1:5000/");
}

TEST(UPnP, ReadsTheServicesOfADescription)
{
    TUPnPServiceList List("http://192.168.1.1:5000/rootDesc.xml", nullptr);
    List.ParseDescription(Bytes(Description("", "Gate", "/ctl/CmnIfCfg")));
    EXPECT_EQ(
        Items(List),
        (std::map<std::string, TItemText>{
            {"uuid:wan", {"urn:upnp-org:serviceId:WANCommonIFC1", "http://192.168.1.1:5000/ctl/CmnIfCfg", "Gate"}},
            {"uuid:wcd", {"second", "http://192.168.1.1:5000/ctl/second", "Gate"}},
        }))
        << "embedded devices two levels down, all named after the root device";

    TUPnPServiceList Based("http://192.168.1.1:5000/rootDesc.xml", nullptr);
    Based.ParseDescription(Bytes(Description("http://192.168.1.1:49152/base/", "", "http://192.168.1.1:80/abs")));
    EXPECT_EQ(Items(Based),
              (std::map<std::string, TItemText>{
                  {"uuid:wan", {"urn:upnp-org:serviceId:WANCommonIFC1", "http://192.168.1.1:80/abs", "WAN Device"}},
                  {"uuid:wcd", {"second", "http://192.168.1.1:49152/base/ctl/second", "WAN Connection"}},
              }))
        << "URLBase wins over the location; without a root name each device names its items";
    TUPnPServiceItem* Item = nullptr;
    EXPECT_TRUE(Based.TryGetValue("uuid:wcd", Item));
    ASSERT_NE(Item, nullptr);
    EXPECT_EQ(Item->ServiceId, "second");
    EXPECT_FALSE(Based.TryGetValue("uuid:root", Item));

    // A description cannot send the counter requests to another host, nor through URLBase.
    auto Udns = [](const std::string& Text) {
        TUPnPServiceList List("http://192.168.1.1:5000/rootDesc.xml", nullptr);
        List.ParseDescription(Bytes(Text));
        std::string Out;
        for (const auto& [Udn, Item] : Items(List)) Out += (Out.empty() ? "" : " ") + Udn;
        return Out;
    };
    EXPECT_EQ(Udns("<root><device><UDN>a</UDN><serviceList>" + Service(Wcic, "1", "http://127.0.0.1:8080/admin") +
                   "</serviceList></device></root>"),
              "");
    EXPECT_EQ(Udns(Description("http://10.9.9.9/", "Gate", "/ctl")), "");
    EXPECT_EQ(Udns(Description("", "Gate", "https://192.168.1.1/ctl")), "uuid:wcd");
    EXPECT_EQ(Udns(Description("", "Gate", "HTTP://192.168.1.1:81/ctl")), "uuid:wan uuid:wcd")
        << "scheme and host compare without case; the port may differ";

    TUPnPServiceList Nothing("http://h/", nullptr);
    Nothing.ParseDescription(Bytes("<root><nodevice/></root>"));
    EXPECT_EQ(Nothing.Count(), 0u);

    TUPnPServiceList Twice("http://h/", nullptr);
    try {
        Twice.ParseDescription(Bytes("<root><device><UDN>u</UDN><serviceList>" + Service(Wcic, "1", "/a") +
                                     Service(Wcic, "2", "/b") + "</serviceList></device></root>"));
        FAIL();
    } catch (const platform::Exception& E) {
        EXPECT_EQ(E.Message(), "Duplicates not allowed in dictionary");
    }
    try {
        Twice.ParseDescription(Bytes("<root><device>"));
        FAIL();
    } catch (const EXmlParseError& E) {
        EXPECT_EQ(E.BareMessage(), "Unterminated element");
    }
}

TEST(UPnP, RepliesFetchTheDescriptionFromTheirSender)
{
    TFakeGateway Gateway;
    Gateway.SetDescription(200, Description("", "Gate", "/ctl"));
    TUPnPDiscovery Discovery;
    const std::string Location = Gateway.Url("/rootDesc.xml");

    Reply(Discovery, "HTTP/1.1 200 OK\r\nlocation:  " + Location + " \r\nusn:\tuuid:gw::upnp:rootdevice\r\n\r\n");
    TUPnPServiceList* List = Find(Discovery, "uuid:gw::upnp:rootdevice");
    ASSERT_NE(List, nullptr) << "header names in any case, values trimmed";
    EXPECT_EQ(List->Location, Location);
    EXPECT_EQ(List->Error, "");
    EXPECT_EQ(Items(*List).at("uuid:wan").ControlURL, Gateway.Url("/ctl"));
    ASSERT_EQ(Gateway.Requests().size(), 1u);
    EXPECT_TRUE(Gateway.Requests()[0].starts_with("GET /rootDesc.xml HTTP/1.1\r\n"));

    // Later lines win; the reply is split on CR LF, CR or LF.
    Reply(Discovery, "HTTP/1.1 200 OK\nUSN: first\rLOCATION: " + Location + "\nUSN: second\n");
    EXPECT_EQ(Find(Discovery, "first"), nullptr);
    EXPECT_NE(Find(Discovery, "second"), nullptr);

    const size_t Before = Gateway.Requests().size();
    Reply(Discovery, "HTTP/1.1 200 OK\r\nLOCATION: " + Location + "\r\n\r\n");
    Reply(Discovery, "HTTP/1.1 200 OK\r\nUSN: nolocation\r\n\r\n");
    // Only the sender's own address is followed, so a reply cannot aim the fetch elsewhere.
    Reply(Discovery, SsdpReply(Replace(Location, "127.0.0.1", "127.0.0.2"), "elsewhere"));
    Reply(Discovery, SsdpReply(Location, "othersender"), TEndpoint{afIPv4, "192.0.2.1", 1900, 0});
    Reply(Discovery, SsdpReply(Replace(Location, "http:", "https:"), "tls"));
    Reply(Discovery, SsdpReply("ftp://127.0.0.1/x", "ftp"));
    EXPECT_EQ(Gateway.Requests().size(), Before) << "ignored replies fetch nothing";
    EXPECT_EQ(Discovery.Services().Count(), 2u);

    // A gateway that answers again replaces its list.
    Gateway.SetDescription(404, "");
    Reply(Discovery, SsdpReply(Location, "uuid:gw::upnp:rootdevice"));
    List = Find(Discovery, "uuid:gw::upnp:rootdevice");
    ASSERT_NE(List, nullptr);
    EXPECT_EQ(List->Count(), 0u) << "a failed fetch stores an empty list";
    EXPECT_EQ(List->Error, "HTTP status 404");

    // A broken description is that gateway's problem, not the end of discovery.
    Gateway.SetDescription(200, "<root><device>");
    Reply(Discovery, SsdpReply(Location, "broken"));
    ASSERT_NE(Find(Discovery, "broken"), nullptr);
    EXPECT_EQ(Find(Discovery, "broken")->Count(), 0u);
    EXPECT_EQ(Find(Discovery, "broken")->Error, "Unterminated element at line 1, column 15");
}

TEST(UPnP, GatewaysGoStaleAfterFiveMinutes)
{
    platform::TFakeClock Clock;
    platform::TClockOverride Override(Clock);
    TUPnPDiscovery Discovery(TUPnPDiscoveryOptions{Loopback, [] { return std::vector<std::string>{}; }});
    Discovery.Services().Store("old", std::make_unique<TUPnPServiceList>("http://h/", nullptr));
    Clock.Advance(200 * 1000);
    Discovery.Services().Store("new", std::make_unique<TUPnPServiceList>("http://h/", nullptr));
    Clock.Advance(99 * 1000 + 999);
    Discovery.RemoveStale();
    EXPECT_EQ(Discovery.Services().Count(), 2u) << "299.999 s are 299 whole seconds";
    Clock.Advance(1);
    Discovery.Search();
    EXPECT_EQ(Discovery.SocketCount(), 0u) << "no IPv4 address: nothing is sent, without error";
    EXPECT_EQ(Discovery.Services().Count(), 1u) << "a search removes what went stale";
    EXPECT_NE(Find(Discovery, "new"), nullptr);
}

TEST(UPnP, QueriesACounterWithSoap)
{
    TFakeGateway Gateway;
    TUPnPServiceItem Item{"id", Gateway.Url("/ctl"), "Gate"};
    TWirrelHttpClient Client;
    auto Envelope = [](const std::string& Inner) {
        return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
               "<u:GetTotalBytesReceivedResponse xmlns:u=\"" +
               Wcic + "\">" + Inner + "</u:GetTotalBytesReceivedResponse></s:Body></s:Envelope>";
    };
    struct TCase {
        int Status;
        std::string Body;
        bool Ok;
        uint64_t Value;
    };
    const TCase Cases[] = {
        {200, Envelope("<NewTotalBytesReceived>123456789</NewTotalBytesReceived>"), true, 123456789},
        {200, Envelope("<NewTotalBytesReceived>\r\n 42 \r\n</NewTotalBytesReceived>"), true, 42},
        {200, Envelope("<NewTotalBytesReceived>-5</NewTotalBytesReceived>"), true, 4294967291u},
        {200, Envelope("<NewTotalBytesReceived>-1</NewTotalBytesReceived>"), true, 4294967295u},
        {200, Envelope("<NewTotalBytesReceived>18446744073709551615</NewTotalBytesReceived>"), true, UINT64_MAX},
        {200, Envelope("<NewTotalBytesReceived>12a</NewTotalBytesReceived>"), false, 0},
        {200, Envelope("<NewTotalBytesReceived/>"), false, 0},
        {200, Envelope("<NewTotalBytesSent>1</NewTotalBytesSent>"), false, 0},
        {200, Envelope("<u:NewTotalBytesReceived>1</u:NewTotalBytesReceived>"), false, 0},
        {500, Envelope("<NewTotalBytesReceived>7</NewTotalBytesReceived>"), false, 0},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Body);
        Gateway.SetSoapResponse(HttpResponse(c.Status, c.Body));
        uint64_t Value = 99;
        EXPECT_EQ(Item.QueryValue(Client, "TotalBytesReceived", Value), c.Ok);
        EXPECT_EQ(Value, c.Value);
    }
    const std::string Body =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
        "<s:Envelope s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\" "
        "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">\r\n"
        "<s:Body>\r\n"
        "<u:GetTotalBytesReceived xmlns:u=\"urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1\" />\r\n"
        "</s:Body>\r\n"
        "</s:Envelope>\r\n";
    const std::string Request = Gateway.Requests().back();
    EXPECT_TRUE(Request.starts_with("POST /ctl HTTP/1.1\r\n")) << Request;
    EXPECT_NE(
        Request.find(
            "\r\nSOAPAction: \"urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1#GetTotalBytesReceived\"\r\n"),
        std::string::npos)
        << Request;
    EXPECT_NE(Request.find("\r\nContent-Type: text/xml\r\n"), std::string::npos) << Request;
    EXPECT_TRUE(Request.ends_with("\r\n\r\n" + Body)) << Request;

    Gateway.SetSoapResponse(HttpResponse(200, "<s:Envelope>"));
    uint64_t Value = 99;
    try {
        Item.QueryValue(Client, "TotalBytesReceived", Value);
        FAIL();
    } catch (const EXmlParseError& E) {
        EXPECT_EQ(E.BareMessage(), "Unterminated element");
    }
    TUPnPServiceItem Gone{"id", "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/ctl", "Gate"};
    try {
        Gone.QueryValue(Client, "TotalBytesReceived", Value);
        FAIL();
    } catch (const platform::EAbort& E) {
        EXPECT_EQ(E.Message(), "Operation aborted");
        EXPECT_EQ(Value, 0u);
    }
}

// The whole loop on its thread: a search from every local address to the injected target, the
// gateway's reply read on the next turn, its description fetched.
TEST(UPnP, DiscoversAGatewayOnLoopback)
{
    TFakeGateway Gateway;
    Gateway.SetDescription(200, Description("", "Loop Gate", "/ctl"));
    Gateway.SetSsdpReply(
        SsdpReply("%HTTP%/rootDesc.xml", "uuid:loop::urn:schemas-upnp-org:device:InternetGatewayDevice:1"));
    TUPnPDiscoveryOptions Options;
    Options.Target = Gateway.SsdpEndpoint();
    // An address that cannot be bound is skipped.
    Options.LocalAddresses = [] { return std::vector<std::string>{"256.1.1.1", "127.0.0.1"}; };
    auto Discovery = std::make_unique<TUPnPDiscovery>(Options);
    Discovery->Start();

    std::string ControlUrl, Name;
    for (int i = 0; i < 200 && ControlUrl.empty(); ++i) {
        SleepMs(50);
        Discovery->Services().Lock();
        for (const auto& [Usn, List] : Discovery->Services())
            for (const auto& [Udn, Item] : *List)
                if (Udn == "uuid:wan") {
                    ControlUrl = Item->ControlURL;
                    Name = Item->FriendlyName;
                }
        Discovery->Services().Unlock();
    }
    EXPECT_EQ(ControlUrl, Gateway.Url("/ctl"));
    EXPECT_EQ(Name, "Loop Gate");
    const auto Searches = Gateway.Searches();
    ASSERT_EQ(Searches.size(), 1u);
    EXPECT_EQ(Searches[0], UPnPSearchMessage());
    Discovery.reset();
}
