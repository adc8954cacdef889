// The URL client: splitting addresses, and requests against tests/http_peer.py (statuses with and
// without a body, a short body, redirects, an endless body, garbage, silence), and servers that
// answer a byte at a time.
#include "Net.UrlClient.h"

#include "Net.DripServer.h"
#include "Services.TestUtil.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;

namespace {

// SplitUrl ignores the case of the scheme and takes an address without one as https. A port that
// is no number, as in "host:abc" or "host:", falls back to the scheme's own, 443 or 80, and a
// missing path becomes "/".
TEST(UrlClient, SplitsAddresses)
{
    struct TCase {
        const char* Url;
        bool Secure;
        const char* Host;
        uint16_t Port;
        const char* Path;
    };
    const TCase Cases[] = {
        {"HTTP://www.example.org/a?b=c", false, "www.example.org", 80, "/a?b=c"},
        {"https://www.example.org/v.txt", true, "www.example.org", 443, "/v.txt"},
        {"www.example.org/v.txt", true, "www.example.org", 443, "/v.txt"},
        {"http://host:8080/x", false, "host", 8080, "/x"},
        {"https://host:abc/x", true, "host", 443, "/x"},
        {"http://host:", false, "host", 80, "/"},
        {"http://host", false, "host", 80, "/"},
    };
    for (const TCase& Case : Cases) {
        const TUrlParts P = SplitUrl(Case.Url);
        EXPECT_EQ(P.Secure, Case.Secure) << Case.Url;
        EXPECT_EQ(P.Host, Case.Host) << Case.Url;
        EXPECT_EQ(P.Port, Case.Port) << Case.Url;
        EXPECT_EQ(P.Path, Case.Path) << Case.Url;
    }
}

TEST(UrlClient, RedirectTargets)
{
    const struct {
        const char* Url;
        const char* Location;
        const char* Target;
    } Cases[] = {
        {"https://a.test:443/v.txt", "/w.txt", "https://a.test:443/w.txt"},
        {"http://a.test:80/v.txt?x=1", "/w/x.txt", "http://a.test:80/w/x.txt"},
        {"https://a.test:443/v.txt", "https://b.test/v.txt", "https://b.test/v.txt"},
        {"https://a.test:443/v.txt", "HTTPS://b.test/v.txt", "HTTPS://b.test/v.txt"},
        {"http://a.test:80/v.txt", "https://a.test/v.txt", "https://a.test/v.txt"},
        {"http://a.test:80/v.txt", "http://b.test/v.txt", "http://b.test/v.txt"},
        // Down from TLS, to the open network or a scheme-relative address, never.
        {"https://a.test:443/v.txt", "http://a.test/v.txt", ""},
        {"HTTPS://a.test:443/v.txt", "HTTP://a.test/v.txt", ""},
        {"https://a.test:443/v.txt", "//b.test/v.txt", ""},
        {"https://a.test:443/v.txt", "ftp://a.test/v.txt", ""},
        {"https://a.test:443/v.txt", "", ""},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(RedirectTarget(Case.Url, Case.Location), Case.Target) << Case.Url << " -> " << Case.Location;
}

// The peer and its version.txt are made once, since the tests here only read that file.
class UrlClientPeer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Peer = std::make_unique<THttpPeer>();
        Peer->Write("version.txt", "1.2.4\r\n");
    }
    static void TearDownTestSuite() { Peer.reset(); }
    void SetUp() override { ASSERT_TRUE(Peer->Error.empty()) << Peer->Error; }
    static inline std::unique_ptr<THttpPeer> Peer;
};

TEST_F(UrlClientPeer, ResponsesAndTheirBodies)
{
    struct TCase {
        const char* Path;
        bool Follow;
        bool Ok;
        int32_t Status;
        const char* Body;
    };
    // Ok tells that a complete response arrived, not that its status was a good one: 404 counts as
    // true and delivers its page. "/short" and "/endless" do get status 200, but the body fails,
    // so Get returns false and hands over nothing.
    const TCase Cases[] = {
        {"/file/version.txt", true, true, 200, "1.2.4\r\n"},
        {"/status/404", true, true, 404, "error page 404"},
        {"/status/204", true, true, 204, ""},
        {"/redirect/2/file/version.txt", true, true, 200, "1.2.4\r\n"},
        {"/redirect/1/file/version.txt", false, true, 302, ""},
        {"/short", true, false, 200, ""},
        {"/endless", true, false, 200, ""},
        {"/garbage", true, false, 0, ""},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Path);
        TUrlClient Client;
        Client.AutomaticProxy = false;
        Client.FollowRedirects = Case.Follow;
        // The old content shows that Get replaces the caller's string on failure too, so a partial
        // or earlier text is not taken for an answer.
        std::string Body = "stale";
        EXPECT_EQ(Client.Get(Peer->Url(Case.Path), Body), Case.Ok);
        // Only the "/garbage" row, with status 0 and Ok false, skips this comparison; its status
        // code is left open.
        if (Case.Status != 0 || Case.Ok) { EXPECT_EQ(Client.StatusCode, Case.Status); }
        EXPECT_EQ(Body, Case.Body);
    }
}

TEST_F(UrlClientPeer, PostCarriesBodyAndContentType)
{
    TUrlClient Client;
    Client.AutomaticProxy = false;
    Client.ContentType = "text/csv; charset=utf-8";
    std::string Out;
    // This must succeed before the peer is asked what it received. The body has to arrive byte for
    // byte, line end included.
    ASSERT_TRUE(Client.Post(Peer->Url("/status/201"), "a;b\r\n", Out));
    EXPECT_EQ(Client.StatusCode, 201);
    EXPECT_EQ(Peer->Body("status"), "a;b\r\n");
    EXPECT_NE(Peer->Head("status").find("Content-Type: text/csv; charset=utf-8"), std::string::npos)
        << Peer->Head("status");
}

TEST_F(UrlClientPeer, SilentServerTimesOut)
{
    TUrlClient Client;
    Client.AutomaticProxy = false;
    Client.Timeout = 1;
    std::string Out;
    EXPECT_FALSE(Client.Get(Peer->Url("/silent"), Out));
    // Without a status line from the server the code stays 0.
    EXPECT_EQ(Client.StatusCode, 0);
    EXPECT_EQ(Out, "");
}

// A byte comes every 50 ms, so a time-out that starts anew with each read would not expire. Only a
// limit on the whole exchange ends these requests.
TEST(UrlClientDrip, TricklingAnswersEndAtTheDeadline)
{
    // Neither answer ends by itself: the first stays inside a header value, and the second gives
    // no length, so its body lasts until the connection closes.
    const struct {
        const char* Name;
        std::string Before;
        const char* Pattern;
    } Cases[] = {
        {"head", "HTTP/1.1 200 OK\r\nX-Pad: ", "a"},
        {"body", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", "9"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TDripServer Server(TDripServer::Http(Case.Before, Case.Pattern));
        TUrlClient Client;
        Client.AutomaticProxy = false;
        Client.Timeout = 1;
        std::string Out = "left over";
        EXPECT_FALSE(Client.Get(Server.Url("/version.txt"), Out));
        EXPECT_EQ(Out, "");
        // Get could also fail because the server gave up, which it does after 60000 ms, or 1200
        // bytes. This makes sure that the client's own deadline came first.
        EXPECT_FALSE(Server.Exhausted());
    }
}

} // namespace
