// The HTTP client against a real server of the Linux side: Python's http.server, started by the
// test on its own port (under Wine too, so the Windows socket layer meets a Linux peer).
#include "Wirrel.Http.Sync.h"

#include "Testkit.Process.h"

#include "Os.Error.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

using namespace wirrel;
using namespace testkit;

namespace {

// Takes the length from the stream, so a zero byte in the body does not cut the text short.
std::string BodyText(TWirrelHttpClient& Client)
{
    return std::string(reinterpret_cast<const char*>(Client.Body().Memory()), size_t(Client.Body().Size()));
}

// Shares one server process among all tests of the suite, which is why its members are static.
// Each test makes its own client, so connections and settings do not carry over.
class HttpPeer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        PortFile = TempName("wirrel-net-peer") + ".port";
        const std::string Script = std::string(TALLYRA_TEST_DIR) + "/http_peer.py";
        Peer = std::make_unique<TPeerProcess>();
        // The port is known once the server has written PortFile. On failure Port stays 0 and the
        // reason is kept for SetUp to report.
        if (Peer->Start({"/usr/bin/python3", Script, PortFile}) && Peer->WaitForPorts(PortFile))
            Port = Peer->Port();
        else
            StartError = Peer->Error();
    }

    static void TearDownTestSuite()
    {
        // Asks the server to quit by itself first; the result is ignored because Stop ends the
        // process anyway.
        if (Port != 0) {
            TWirrelHttpClient Client;
            Client.Execute("GET", Url("/quit"));
        }
        if (Peer) Peer->Stop(3000);
        Peer.reset();
        std::remove(LocalPath(PortFile).c_str());
    }

    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, so each test reports the start error and
        // not a misleading connection error.
        ASSERT_TRUE(StartError.empty()) << StartError;
        ASSERT_NE(Port, 0);
    }

    static std::string Url(const std::string& Path) { return "http://127.0.0.1:" + std::to_string(Port) + Path; }

    static inline std::string PortFile, StartError;
    static inline std::unique_ptr<TPeerProcess> Peer;
    static inline uint16_t Port = 0;
};

// The /hello text names a port that differs between connections. Equal bodies therefore show that
// a connection was reused, and unequal ones that a new one was opened.
TEST_F(HttpPeer, GetAndKeepAliveReuse)
{
    TWirrelHttpClient Client;
    Client.KeepAlive = true;
    ASSERT_TRUE(Client.Execute("GET", Url("/hello"))) << Client.LastError();
    EXPECT_EQ(Client.StatusCode(), 200);
    const std::string First = BodyText(Client);
    // rfind with position 0 is a prefix test: it yields 0 just when the text starts with the
    // pattern.
    EXPECT_EQ(First.rfind("hello from port ", 0), 0u) << First;
    ASSERT_TRUE(Client.Execute("GET", Url("/hello"))) << Client.LastError();
    EXPECT_EQ(BodyText(Client), First) << "the second request came over the same connection";
    EXPECT_EQ(Client.Response().Headers().Value("Server").rfind("BaseHTTP", 0), 0u);

    TWirrelHttpClient Fresh;
    ASSERT_TRUE(Fresh.Execute("GET", Url("/hello")));
    const std::string A = BodyText(Fresh);
    ASSERT_TRUE(Fresh.Execute("GET", Url("/hello")));
    EXPECT_NE(BodyText(Fresh), A) << "without keep-alive each request has its own connection";
}

TEST_F(HttpPeer, BodyFramings)
{
    TWirrelHttpClient Client;
    ASSERT_TRUE(Client.Execute("GET", Url("/chunked"))) << Client.LastError();
    EXPECT_EQ(BodyText(Client), "chunked from python");
    // This body has no length and ends with the connection, so the request after it also shows
    // that the client connects again.
    ASSERT_TRUE(Client.Execute("GET", Url("/close"))) << Client.LastError();
    EXPECT_EQ(BodyText(Client), "until the end");
    // Execute succeeds on a 404, since a complete response arrived; the status has to be checked
    // separately.
    ASSERT_TRUE(Client.Execute("GET", Url("/missing")));
    EXPECT_EQ(Client.StatusCode(), 404);
    EXPECT_EQ(BodyText(Client), "no such page");

    // Clears what the GET requests left before the body for the POST is written.
    Client.Reset();
    Client.ContentType = "text/plain";
    Client.Body().WriteBuffer("payload", 7);
    ASSERT_TRUE(Client.Execute("POST", Url("/echo"))) << Client.LastError();
    EXPECT_EQ(BodyText(Client), "got payload");
    EXPECT_EQ(Client.Response().Headers().Value("Content-Type"), "text/plain");
}

TEST_F(HttpPeer, FailuresOfARealServer)
{
    TWirrelHttpClient Client;
    // A short limit keeps the stalled request from holding up the run; it is raised again below so
    // that the later failures are not timeouts.
    Client.IoTimeout = 400;
    EXPECT_FALSE(Client.Execute("GET", Url("/stall")));
    EXPECT_EQ(Client.LastError(), "recv timed out [10060]: " + platform::SystemErrorMessage(10060));

    Client.IoTimeout = 5000;
    EXPECT_FALSE(Client.Execute("GET", Url("/midbody")));
    EXPECT_EQ(Client.LastError(), "connection closed before the response was complete");
    // The ten bytes that arrived before the cut stay readable although Execute returned false.
    EXPECT_EQ(BodyText(Client), "only ten b");

    // The same client is used after two failures, so this also checks that they leave it able to
    // send another request.
    EXPECT_FALSE(Client.Execute("GET", Url("/bighead")));
    EXPECT_EQ(Client.LastError(), "header block exceeds 65536 bytes");
}

} // namespace
