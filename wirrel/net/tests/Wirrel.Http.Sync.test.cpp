#include "Wirrel.Http.Sync.h"

#include "Testkit.ScriptedServer.h"

#include "Os.Error.h"
#include "Os.Time.h"

#include "Testkit.LocalNameLookup.h"

#include <gtest/gtest.h>

using namespace wirrel;
using namespace wirrel::test;

namespace {

std::string HttpSyncSystemText(int32_t Code)
{
    return " [" + std::to_string(Code) + "]: " + platform::SystemErrorMessage(Code);
}

std::string HttpSyncBodyText(TWirrelHttpClient& Client)
{
    return std::string(reinterpret_cast<const char*>(Client.Body().Memory()), size_t(Client.Body().Size()));
}

void SetBody(TWirrelHttpClient& Client, const std::string& Text)
{
    Client.Body().Clear();
    Client.Body().WriteBuffer(Text.data(), Text.size());
}

std::string Response(const std::string& Body, const std::string& Extra = "")
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(Body.size()) + "\r\n" + Extra + "\r\n" + Body;
}

// Answers every request on a connection with the body "<n>:<connection index>", keeping it open.
TScriptedServer::THandler KeepAliveHandler(TScriptedServer*& Self)
{
    return [&Self](TWirrelTcpSocket& Connection, int Index) {
        for (int n = 0;; ++n) {
            const std::string Request = ReadRequest(Connection);
            if (Request.empty()) return;
            Self->Record(Request);
            SendText(Connection, Response(std::to_string(n) + ":" + std::to_string(Index)));
        }
    };
}

// Sends "https" over a plain connection, so tests can watch what goes out on a secure scheme.
class TPlainHttpsClient : public TWirrelHttpClient {
protected:
    std::unique_ptr<TWirrelStreamTransport> CreateTransport(const TWirrelUrl& Url) override
    {
        return std::make_unique<TWirrelSocketTransport>(ConnectSocket(Url));
    }
};

// A plain connection whose every end reads as a TLS stream cut without close_notify.
class TCutClient : public TWirrelHttpClient {
    class TCut : public TWirrelSocketTransport {
    public:
        using TWirrelSocketTransport::TWirrelSocketTransport;
        bool Truncated() override { return true; }
    };

protected:
    std::unique_ptr<TWirrelStreamTransport> CreateTransport(const TWirrelUrl& Url) override
    {
        return std::make_unique<TCut>(ConnectSocket(Url));
    }
};

} // namespace

TEST(WirrelHttpClient, PlainGetWithTheDefaults)
{
    TScriptedServer* Self = nullptr;
    TScriptedServer Server([&](TWirrelTcpSocket& Connection, int) {
        Self->Record(ReadRequest(Connection));
        SendText(Connection, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
    });
    Self = &Server;
    TWirrelHttpClient Client;
    ASSERT_TRUE(Client.Execute("GET", Server.Url("/a b?x=1#frag"))) << Client.LastError();
    EXPECT_EQ(Client.StatusCode(), 200);
    EXPECT_EQ(Client.GetReasonPhrase(), "OK");
    EXPECT_EQ(HttpSyncBodyText(Client), "hello");
    EXPECT_EQ(Client.Body().Position(), 0);
    EXPECT_EQ(Client.LastError(), "");

    ASSERT_TRUE(Client.Execute("GET", Server.Url()));
    EXPECT_EQ(Server.Connections(), 2) << "without keep-alive every exchange has its own connection";
    const auto Requests = Server.Requests();
    ASSERT_EQ(Requests.size(), 2u);
    EXPECT_EQ(Requests[0], "GET /a%20b?x=1 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(Server.Port()) +
                               "\r\nConnection: close\r\nUser-Agent: Wirrel\r\n\r\n");
}

TEST(WirrelHttpClient, KeepAliveReusesOneConnectionPerTarget)
{
    TScriptedServer *SelfA = nullptr, *SelfB = nullptr;
    TScriptedServer A(KeepAliveHandler(SelfA)), B(KeepAliveHandler(SelfB));
    SelfA = &A;
    SelfB = &B;
    TWirrelHttpClient Client;
    Client.KeepAlive = true;
    ASSERT_TRUE(Client.Execute("GET", A.Url())) << Client.LastError();
    EXPECT_EQ(HttpSyncBodyText(Client), "0:0");
    Client.Reset(); // the cached connection survives a reset
    ASSERT_TRUE(Client.Execute("GET", A.Url()));
    EXPECT_EQ(HttpSyncBodyText(Client), "1:0");
    ASSERT_TRUE(Client.Execute("GET", B.Url()));
    EXPECT_EQ(HttpSyncBodyText(Client), "0:0");
    ASSERT_TRUE(Client.Execute("GET", A.Url()));
    EXPECT_EQ(HttpSyncBodyText(Client), "0:1") << "going to B dropped the connection to A";
    EXPECT_NE(A.Requests().at(0).find("\r\nConnection: keep-alive\r\n"), std::string::npos);
}

TEST(WirrelHttpClient, ChunkedUntilCloseAnd404Bodies)
{
    TScriptedServer Server([](TWirrelTcpSocket& Connection, int Index) {
        ReadRequest(Connection);
        if (Index == 0)
            SendText(Connection,
                     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nchun\r\n3\r\nked\r\n0\r\n\r\n");
        if (Index == 1) {
            SendText(Connection, "HTTP/1.0 200 OK\r\n\r\nuntil ");
            SleepMs(50);
            SendText(Connection, "close");
        }
        if (Index == 2) SendText(Connection, "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone");
    });
    TWirrelHttpClient Client;
    std::vector<std::pair<int64_t, int64_t>> Progress;
    Client.OnProgress = [&](TWirrelHttpClient&, int64_t Expected, int64_t Received, bool&) {
        Progress.emplace_back(Expected, Received);
    };
    ASSERT_TRUE(Client.Execute("GET", Server.Url())) << Client.LastError();
    EXPECT_EQ(HttpSyncBodyText(Client), "chunked");
    ASSERT_FALSE(Progress.empty());
    EXPECT_EQ(Progress.back(), (std::pair<int64_t, int64_t>{-1, 7}));

    ASSERT_TRUE(Client.Execute("GET", Server.Url())) << Client.LastError();
    EXPECT_EQ(HttpSyncBodyText(Client), "until close");

    Progress.clear();
    ASSERT_TRUE(Client.Execute("GET", Server.Url())) << Client.LastError();
    EXPECT_EQ(Client.StatusCode(), 404);
    EXPECT_EQ(HttpSyncBodyText(Client), "gone");
    EXPECT_EQ(Progress.back(), (std::pair<int64_t, int64_t>{4, 4}));
}

TEST(WirrelHttpClient, CutStreamFailsOnlyWhereTheCloseFramesTheResponse)
{
    TScriptedServer Server([](TWirrelTcpSocket& Connection, int Index) {
        ReadRequest(Connection);
        if (Index == 0) SendText(Connection, "HTTP/1.0 200 OK\r\n\r\nuntil close");
        if (Index == 1) SendText(Connection, "HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\nlength");
        if (Index == 2) SendText(Connection, "HTTP/1.0 200 OK\r\nContent-Length: 9\r\n\r\nshort");
    });
    TCutClient Client;
    EXPECT_FALSE(Client.Execute("GET", Server.Url()));
    EXPECT_EQ(Client.LastError(), "connection closed without TLS close_notify; the response may be incomplete");
    ASSERT_TRUE(Client.Execute("GET", Server.Url())) << Client.LastError();
    EXPECT_EQ(HttpSyncBodyText(Client), "length");
    EXPECT_FALSE(Client.Execute("GET", Server.Url()));
    EXPECT_EQ(Client.LastError(), "connection closed before the response was complete") << "the framing's own text";
}

TEST(WirrelHttpClient, RequestBodyGoesOutAndTheResponseReplacesIt)
{
    TScriptedServer* Self = nullptr;
    TScriptedServer Server([&](TWirrelTcpSocket& Connection, int) {
        Self->Record(ReadRequest(Connection));
        SendText(Connection, Response("done"));
    });
    Self = &Server;
    TWirrelHttpClient Client;
    Client.ContentType = "application/json";
    SetBody(Client, "{\"a\":1}");
    Client.Body().SetPosition(3); // the whole body goes out whatever its position
    ASSERT_TRUE(Client.Execute("POST", Server.Url("/upload"))) << Client.LastError();
    EXPECT_EQ(HttpSyncBodyText(Client), "done");

    const std::string Large(10000, 'z');
    SetBody(Client, Large);
    ASSERT_TRUE(Client.Execute("PUT", Server.Url("/upload"))) << Client.LastError();

    const auto Requests = Server.Requests();
    ASSERT_EQ(Requests.size(), 2u);
    EXPECT_NE(Requests[0].find("\r\nContent-Type: application/json\r\nContent-Length: 7\r\n"), std::string::npos);
    EXPECT_EQ(Requests[0].substr(Requests[0].size() - 7), "{\"a\":1}");
    EXPECT_EQ(Requests[1].substr(Requests[1].size() - Large.size()), Large);
}

TEST(WirrelHttpClient, StallingServerRunsIntoTheTimeouts)
{
    TScriptedServer Server([](TWirrelTcpSocket& Connection, int Index) {
        ReadRequest(Connection);
        SleepMs(Index == 0 ? 700 : 500);
        SendText(Connection, Response("late"));
    });
    TWirrelHttpClient Client;
    Client.IoTimeout = 250;
    EXPECT_FALSE(Client.Execute("GET", Server.Url()));
    EXPECT_EQ(Client.LastError(), "recv timed out" + HttpSyncSystemText(10060));
    EXPECT_EQ(Client.LastErrorCode(), 10060);

    // Each wait is bounded by what remains of the total time, not by the I/O time-out.
    Client.IoTimeout = 250;
    Client.TotalTimeout = 1500;
    EXPECT_TRUE(Client.Execute("GET", Server.Url())) << Client.LastError();
    EXPECT_EQ(HttpSyncBodyText(Client), "late");
}

TEST(WirrelHttpClient, TotalTimeoutEndsTheExchange)
{
    TScriptedServer Server([](TWirrelTcpSocket& Connection, int) {
        ReadRequest(Connection);
        SendText(Connection, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nsome");
        SleepMs(800);
    });
    TWirrelHttpClient Client;
    Client.TotalTimeout = 300;
    const uint64_t Start = platform::MonotonicMs();
    EXPECT_FALSE(Client.Execute("GET", Server.Url()));
    const std::string Error = Client.LastError();
    EXPECT_TRUE(Error == "exchange exceeded its total timeout" || Error == "recv timed out" + HttpSyncSystemText(10060))
        << Error;
    EXPECT_LT(platform::MonotonicMs() - Start, 700u);
    EXPECT_EQ(HttpSyncBodyText(Client), "some") << "what arrived of the body stays";
}

TEST(WirrelHttpClient, TotalTimeoutBoundsTheConnect)
{
    TFullListener Listener;
    if (!Listener.Stalled()) GTEST_SKIP() << "this network stack completes every connect to a full listener";
    TWirrelHttpClient Client;
    Client.TotalTimeout = 600; // ConnectTimeout stays 10000
    const uint64_t Start = platform::MonotonicMs();
    EXPECT_FALSE(Client.Execute("GET", "http://127.0.0.1:" + std::to_string(Listener.Port()) + "/"));
    EXPECT_EQ(Client.LastError(), "connect 127.0.0.1:" + std::to_string(Listener.Port()) + " timed out");
    const uint64_t Elapsed = platform::MonotonicMs() - Start;
    EXPECT_GE(Elapsed, 500u);
    EXPECT_LT(Elapsed, 3000u);
}

TEST(WirrelHttpClient, BrokenResponsesFailWithTheParserText)
{
    TScriptedServer Server([](TWirrelTcpSocket& Connection, int Index) {
        ReadRequest(Connection);
        switch (Index) {
        case 0:
            SendText(Connection, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello");
            break;
        case 1:
            SendText(Connection, "HTTP/1.1 200 OK\r\nContent-Le");
            break;
        case 2: {
            std::string Head = "HTTP/1.1 200 OK\r\n";
            for (int i = 0; i < 90; ++i)
                Head += "X-Filler-" + std::to_string(i) + ": " + std::string(800, 'f') + "\r\n";
            SendText(Connection, Head);
            break;
        }
        case 3:
            SendText(Connection, "HTTP/1.1 200 OK\r\nX: " + std::string(9000, 'l') + "\r\n\r\n");
            break;
        case 4:
            SendText(Connection, "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n0123456789a");
            break;
        case 5:
            SendText(Connection, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nb\r\n0123456789a\r\n0\r\n\r\n");
            break;
        }
    });
    const char* Errors[] = {"connection closed before the response was complete",
                            "connection closed before the response was complete",
                            "header block exceeds 65536 bytes",
                            "header line exceeds 8192 bytes",
                            "Content-Length exceeds 10 bytes",
                            "body exceeds 10 bytes"};
    TWirrelHttpClient Client;
    Client.MaxBodySize = 10;
    for (const char* Expected : Errors) {
        SCOPED_TRACE(Expected);
        EXPECT_FALSE(Client.Execute("GET", Server.Url()));
        EXPECT_EQ(Client.LastError(), Expected);
        EXPECT_EQ(Client.LastErrorCode(), 0);
    }
}

TEST(WirrelHttpClient, AStaleKeptConnectionIsRetriedOnlyForIdempotentMethods)
{
    // Each connection answers one request with keep-alive, then closes without reading on.
    TScriptedServer* Self = nullptr;
    TScriptedServer Server([&](TWirrelTcpSocket& Connection, int Index) {
        Self->Record(ReadRequest(Connection));
        SendText(Connection, Response("answer " + std::to_string(Index)));
    });
    Self = &Server;
    TWirrelHttpClient Client;
    Client.KeepAlive = true;
    ASSERT_TRUE(Client.Execute("GET", Server.Url()));
    SleepMs(50);
    ASSERT_TRUE(Client.Execute("GET", Server.Url())) << Client.LastError();
    EXPECT_EQ(HttpSyncBodyText(Client), "answer 1") << "the retry's outcome is the result";
    EXPECT_EQ(Client.LastError(), "");

    // A POST on the stale connection is not sent a second time: the server may have acted on it.
    SleepMs(50);
    SetBody(Client, "report");
    EXPECT_FALSE(Client.Execute("POST", Server.Url()));
    EXPECT_FALSE(Client.LastError().empty());
    SleepMs(100);
    EXPECT_EQ(Server.Connections(), 2);
    EXPECT_EQ(HttpSyncBodyText(Client), "report") << "no response byte arrived, so the request body is still there";
}

TEST(WirrelHttpClient, HalfAResponseIsNotRetried)
{
    TScriptedServer Server([](TWirrelTcpSocket& Connection, int) {
        ReadRequest(Connection);
        SendText(Connection, Response("first"));
        ReadRequest(Connection);
        SendText(Connection, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhal");
    });
    TWirrelHttpClient Client;
    Client.KeepAlive = true;
    ASSERT_TRUE(Client.Execute("GET", Server.Url()));
    EXPECT_FALSE(Client.Execute("GET", Server.Url()));
    EXPECT_EQ(Client.LastError(), "connection closed before the response was complete");
    EXPECT_EQ(HttpSyncBodyText(Client), "hal");
    SleepMs(50);
    EXPECT_EQ(Server.Connections(), 1);
}

TEST(WirrelHttpClient, BytesAfterAResponseBeginTheNextOne)
{
    TScriptedServer Server([](TWirrelTcpSocket& Connection, int) {
        ReadRequest(Connection);
        SendText(Connection, Response("one") + Response("two"));
        ReadRequest(Connection);
        ReadRequest(Connection);
    });
    TWirrelHttpClient Client;
    Client.KeepAlive = true;
    ASSERT_TRUE(Client.Execute("GET", Server.Url()));
    EXPECT_EQ(HttpSyncBodyText(Client), "one");
    ASSERT_TRUE(Client.Execute("GET", Server.Url())) << Client.LastError();
    EXPECT_EQ(HttpSyncBodyText(Client), "two");
}

TEST(WirrelHttpClient, CancelFromTheProgressHandler)
{
    TScriptedServer Server([](TWirrelTcpSocket& Connection, int) {
        ReadRequest(Connection);
        SendText(Connection, "HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\nabcd");
        SleepMs(100);
        SendText(Connection, "efgh");
    });
    TWirrelHttpClient Client;
    Client.KeepAlive = true;
    int Calls = 0;
    Client.OnProgress = [&](TWirrelHttpClient& Sender, int64_t Expected, int64_t Received, bool& Cancel) {
        EXPECT_EQ(&Sender, &Client);
        EXPECT_EQ(Expected, 8);
        EXPECT_EQ(Received, 4);
        ++Calls;
        Cancel = true;
    };
    EXPECT_FALSE(Client.Execute("GET", Server.Url()));
    EXPECT_EQ(Client.LastError(), "request cancelled");
    EXPECT_EQ(Calls, 1);
}

TEST(WirrelHttpClient, FailuresBeforeAnyExchange)
{
    TWirrelHttpClient Client;
    EXPECT_FALSE(Client.Execute("GET", "ftp://host/"));
    EXPECT_EQ(Client.LastError(), "malformed or unsupported URL: ftp://host/");
    EXPECT_FALSE(Client.Execute("GET", "https://127.0.0.1:1/"));
    EXPECT_EQ(Client.LastError(), "https is not supported by this client");
    EXPECT_EQ(Client.LastErrorCode(), 0);

    const uint16_t Port = ClosedPort();
    EXPECT_FALSE(Client.Execute("GET", "http://127.0.0.1:" + std::to_string(Port) + "/"));
    EXPECT_EQ(Client.LastError(), "connect 127.0.0.1:" + std::to_string(Port) + HttpSyncSystemText(10061));
    EXPECT_EQ(Client.LastErrorCode(), 10061);

    Client.Reset();
    EXPECT_EQ(Client.LastError(), "");
    EXPECT_EQ(Client.LastErrorCode(), 0);
    EXPECT_EQ(Client.StatusCode(), 0);
}

TEST(WirrelHttpClient, UnknownHostFailsBeforeAnyExchange)
{
    if (!testkit::NameLookupStaysLocal()) GTEST_SKIP() << testkit::NameLookupLeavesMachine;
    TWirrelHttpClient Client;
    EXPECT_FALSE(Client.Execute("GET", "http://no-such-host.invalid/"));
    EXPECT_EQ(Client.LastError(), "cannot resolve no-such-host.invalid" + HttpSyncSystemText(10022));
    EXPECT_EQ(Client.LastErrorCode(), 10022);
}

TEST(WirrelHttpClient, CredentialsGoOnlyOverASecureScheme)
{
    TScriptedServer* Self = nullptr;
    TScriptedServer Server([&](TWirrelTcpSocket& Connection, int) {
        Self->Record(ReadRequest(Connection));
        SendText(Connection, Response(""));
    });
    Self = &Server;
    const std::string HostPort = "127.0.0.1:" + std::to_string(Server.Port());

    TWirrelHttpClient Plain;
    EXPECT_FALSE(Plain.Execute("GET", "http://user:secret@" + HostPort + "/"));
    EXPECT_EQ(Plain.LastError(), "credentials are not sent over plain http");
    Plain.UserName = "user";
    EXPECT_FALSE(Plain.Execute("GET", "http://" + HostPort + "/"));
    EXPECT_EQ(Plain.LastError(), "credentials are not sent over plain http");
    SleepMs(50);
    EXPECT_EQ(Server.Connections(), 0) << "nothing went out";
    Plain.RequestHeaders().Add("Authorization", "Bearer t"); // the caller's own field is the caller's call
    EXPECT_TRUE(Plain.Execute("GET", "http://" + HostPort + "/")) << Plain.LastError();

    TPlainHttpsClient Secure;
    Secure.UserName = "client";
    Secure.Password = "pw";
    ASSERT_TRUE(Secure.Execute("GET", "https://user:p%40ss@" + HostPort + "/")) << Secure.LastError();
    ASSERT_TRUE(Secure.Execute("GET", "https://" + HostPort + "/"));
    Secure.RequestHeaders().Add("authorization", "Custom");
    ASSERT_TRUE(Secure.Execute("GET", "https://" + HostPort + "/"));

    const auto Requests = Server.Requests();
    ASSERT_EQ(Requests.size(), 4u);
    EXPECT_NE(Requests[0].find("\r\nAuthorization: Bearer t\r\n"), std::string::npos);
    EXPECT_NE(Requests[1].find("\r\nAuthorization: Basic dXNlcjpwQHNz\r\n"), std::string::npos) << "user:p@ss";
    EXPECT_NE(Requests[2].find("\r\nAuthorization: Basic Y2xpZW50OnB3\r\n"), std::string::npos) << "client:pw";
    EXPECT_EQ(Requests[3].find("Basic"), std::string::npos);
    EXPECT_NE(Requests[3].find("\r\nauthorization: Custom\r\n"), std::string::npos);
}
