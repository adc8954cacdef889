#include "Wirrel.Http.Protocol.h"

#include "Rtl.Exception.h"

#include <gtest/gtest.h>

using namespace wirrel;

namespace {

struct TOutcome {
    TWirrelHttpFeedResult Result = frNeedMore;
    int Heads = 0;
    std::string Body;
    std::string Rest; // input after the response, never consumed
};

// Drives the parser as the client does: Piece bytes at a time, Finish when the input is used up.
TOutcome Drive(TWirrelHttpResponseParser& Parser, const std::string& Input, size_t Piece = SIZE_MAX,
               bool FinishAtEnd = true)
{
    TOutcome Out;
    std::string Pending;
    size_t Position = 0;
    for (;;) {
        size_t Consumed = 0;
        const auto Result = Parser.Feed(reinterpret_cast<const uint8_t*>(Pending.data()), Pending.size(), Consumed);
        EXPECT_LE(Consumed, Pending.size());
        if (Result == frBody) { // the piece points into Pending
            EXPECT_GT(Parser.ChunkLength(), 0);
            Out.Body.append(reinterpret_cast<const char*>(Parser.ChunkData()), size_t(Parser.ChunkLength()));
        }
        Pending.erase(0, Consumed);
        switch (Result) {
        case frHead:
            ++Out.Heads;
            continue;
        case frBody:
            continue;
        case frComplete:
        case frFailed:
            Out.Result = Result;
            Out.Rest = Pending + Input.substr(std::min(Position, Input.size()));
            return Out;
        case frNeedMore:
            break;
        }
        if (Position < Input.size()) {
            const size_t n = std::min(Piece, Input.size() - Position);
            Pending.append(Input, Position, n);
            Position += n;
            continue;
        }
        Out.Result = FinishAtEnd ? Parser.Finish() : frNeedMore;
        return Out;
    }
}

std::string Lines(std::initializer_list<const char*> Parts)
{
    std::string Text;
    for (const char* p : Parts) Text += std::string(p) + "\r\n";
    return Text;
}

// Interim responses as a server might send them before its answer.
std::string Interims(int Count)
{
    std::string Text;
    for (int i = 0; i < Count; ++i) Text += Lines({"HTTP/1.1 103 Early Hints", "Link: </a.css>", ""});
    return Text;
}

} // namespace

TEST(WirrelUrl, ParsesTheAcceptedForms)
{
    struct TCase {
        const char* Text;
        const char *Scheme, *Host;
        uint16_t Port;
        const char *Path, *User, *Password;
        bool Bracketed;
    };
    const TCase Cases[] = {
        {"HTTP://Example.COM", "http", "Example.COM", 80, "/", "", "", false},
        {"https://host", "https", "host", 443, "/", "", "", false},
        {"http://host?q=1", "http", "host", 80, "/?q=1", "", "", false},
        {"http://host/a b?c d#frag ment", "http", "host", 80, "/a%20b?c%20d", "", "", false},
        {"http://user:p%40ss@host/", "http", "host", 80, "/", "user", "p@ss", false},
        {"http://a@b@host:81/", "http", "host", 81, "/", "a@b", "", false},
        {"http://us%zzer:pw:x@host/", "http", "host", 80, "/", "us%zzer", "pw:x", false},
        {"https://[2001:db8::1]:8443/x", "https", "2001:db8::1", 8443, "/x", "", "", true},
        {"http://[::1]", "http", "::1", 80, "/", "", "", true},
        {"http://host:00080/", "http", "host", 80, "/", "", "", false},
        {"http://host:65535", "http", "host", 65535, "/", "", "", false},
        {"http://h\xC3\xA9st/\xC3\xA9", "http", "h\xC3\xA9st", 80, "/\xC3\xA9", "", "", false},
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Text);
        TWirrelUrl Url;
        ASSERT_TRUE(ParseUrl(c.Text, Url));
        EXPECT_EQ(Url.Scheme, c.Scheme);
        EXPECT_EQ(Url.Host, c.Host);
        EXPECT_EQ(Url.Port, c.Port);
        EXPECT_EQ(Url.Path, c.Path);
        EXPECT_EQ(Url.UserName, c.User);
        EXPECT_EQ(Url.Password, c.Password);
        EXPECT_EQ(Url.Bracketed, c.Bracketed);
    }
}

TEST(WirrelUrl, RejectsMalformedAndUnsupported)
{
    for (const char* Text : {"",
                             "host/path",
                             "://host",
                             "ftp://host",
                             "http:/host",
                             "http://",
                             "http://:80/",
                             "http://user@/",
                             "http://ho st/",
                             "http://host:",
                             "http://host:0",
                             "http://host:65536",
                             "http://host:+80",
                             "http://host:8o",
                             "http://host:1234567890123456789",
                             "http://[::1",
                             "http://[]:80",
                             "http://[::1]x",
                             "http://[::1]:",
                             "http://host/\x01",
                             "http://host/\x7F",
                             "http://host/\t"}) {
        SCOPED_TRACE(Text);
        TWirrelUrl Url;
        Url.Host = "stale";
        EXPECT_FALSE(ParseUrl(Text, Url));
        EXPECT_EQ(Url.Host, "") << "a failed parse leaves the empty record";
    }
}

TEST(WirrelUrl, HostHeaderValueShowsOnlyAnOtherThanDefaultPort)
{
    TWirrelUrl Url;
    ASSERT_TRUE(ParseUrl("https://host:443/", Url));
    EXPECT_EQ(HostHeaderValue(Url), "host");
    ASSERT_TRUE(ParseUrl("http://host:8080/", Url));
    EXPECT_EQ(HostHeaderValue(Url), "host:8080");
    ASSERT_TRUE(ParseUrl("https://[::1]:80/", Url));
    EXPECT_EQ(HostHeaderValue(Url), "[::1]:80");
}

TEST(WirrelHttpText, SmallRoutines)
{
    EXPECT_TRUE(SameTextAscii("Content-LENGTH", "content-length"));
    EXPECT_FALSE(SameTextAscii("\xC3\x89", "\xC3\xA9")); // only A to Z fold
    EXPECT_FALSE(SameTextAscii("ab", "abc"));
    EXPECT_EQ(DefaultPort("HTTPS"), 443);
    EXPECT_EQ(DefaultPort("ftp"), 0);
    EXPECT_EQ(HexDigitValue('f'), 15);
    EXPECT_EQ(HexDigitValue('G'), -1);
    EXPECT_EQ(PercentDecode("a%41%4a%zz%4"), "aAJ%zz%4");
    EXPECT_EQ(PercentDecode("%"), "%");

    struct TDecimal {
        const char* Text;
        bool Ok;
        int64_t Value;
    };
    const TDecimal Decimals[] = {{"", false, 0},
                                 {"0", true, 0},
                                 {"007", true, 7},
                                 {"000", true, 0},
                                 {"999999999999999999", true, 999999999999999999},
                                 {"1000000000000000000", false, 0},
                                 {"00000000000000000000012", true, 12},
                                 {"+1", false, 0},
                                 {" 1", false, 0},
                                 {"1 ", false, 0},
                                 {"-1", false, 0}};
    for (const TDecimal& d : Decimals) {
        SCOPED_TRACE(d.Text);
        int64_t Value = -1;
        EXPECT_EQ(ParseDecimal(d.Text, Value), d.Ok);
        if (d.Ok) { EXPECT_EQ(Value, d.Value); }
    }

    std::vector<std::string> Tokens;
    std::string Token;
    size_t Position = 0;
    while (NextListToken(",a, b ,, ,c", Position, Token)) Tokens.push_back(Token);
    EXPECT_EQ(Tokens, (std::vector<std::string>{"a", "b", "", "c"}));
    EXPECT_EQ(Token, "");
    EXPECT_EQ(LastListToken("gzip, chunked, "), "chunked");
    EXPECT_EQ(LastListToken(" , "), "");
    EXPECT_EQ(SanitizeHeaderText("a\r\nb"), "a  b");
    EXPECT_EQ(SanitizeTarget("/a b\n"), "/a%20b%20");
    EXPECT_EQ(TextToBytes("ab"), (std::vector<uint8_t>{'a', 'b'}));
}

TEST(WirrelHttpHeaders, OrderDuplicatesAndTokens)
{
    TWirrelHttpHeaders h;
    for (int i = 0; i < 20; ++i) h.Add("X-" + std::to_string(i), "v"); // grows past its first capacity
    h.Clear();
    EXPECT_EQ(h.Count(), 0);
    h.Add("Connection", "keep-alive");
    h.Add("Accept", "");
    h.Add("connection", "Upgrade, CLOSE");
    EXPECT_EQ(h.Count(), 3);
    EXPECT_EQ(h.IndexOf("CONNECTION"), 0);
    EXPECT_EQ(h.IndexOf("Missing"), -1);
    EXPECT_EQ(h.Value("connection"), "keep-alive");
    EXPECT_EQ(h.CombinedValue("Connection"), "keep-alive, Upgrade, CLOSE");
    EXPECT_TRUE(h.HasToken("Connection", "close"));
    EXPECT_FALSE(h.HasToken("Connection", "clos"));
    EXPECT_EQ(h.NameAt(2), "connection");
    EXPECT_TRUE(h.AppendToLast("more"));
    EXPECT_EQ(h.ValueAt(2), "Upgrade, CLOSE more");
    EXPECT_THROW(h.NameAt(3), platform::EArgumentOutOfRange);
    TWirrelHttpHeaders Empty;
    EXPECT_FALSE(Empty.AppendToLast("x"));
    Empty.Add("A", "");
    EXPECT_TRUE(Empty.AppendToLast("x"));
    EXPECT_EQ(Empty.ValueAt(0), "x");
}

TEST(WirrelHttpRequest, WritesTheHead)
{
    auto Head = [](TWirrelHttpRequest& r) {
        const std::vector<uint8_t> Bytes = r.WriteHead();
        return std::string(Bytes.begin(), Bytes.end());
    };
    TWirrelHttpRequest r;
    ASSERT_TRUE(ParseUrl("http://127.0.0.1:8080/a b#frag", r.Url));
    r.UserAgent = "Wirrel";
    EXPECT_EQ(Head(r),
              "GET /a%20b HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nConnection: close\r\nUser-Agent: Wirrel\r\n\r\n");

    r.Method = "POST";
    r.KeepAlive = true;
    r.UserAgent = "";
    r.ContentType = "application/json";
    EXPECT_EQ(Head(r),
              "POST /a%20b HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nConnection: keep-alive\r\nContent-Length: 0\r\n\r\n");
    r.ContentLength = -1;
    EXPECT_THROW(Head(r), platform::EArgumentOutOfRange) << "neither -1 nor 0 goes out";
    r.ContentLength = 0;

    r.Method = "get";
    r.ContentLength = 10;
    r.UserName = "Aladdin";
    r.Password = "open sesame"; // RFC 7617, section 2
    r.Headers().Add("host", "other\r\nInjected: 1");
    r.Headers().Add("X-Dup", "1");
    r.Headers().Add("X-Dup", "2");
    EXPECT_EQ(Head(r), "get /a%20b HTTP/1.1\r\nConnection: keep-alive\r\nContent-Type: application/json\r\n"
                       "Content-Length: 10\r\nAuthorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"
                       "host: other  Injected: 1\r\nX-Dup: 1\r\nX-Dup: 2\r\n\r\n");

    for (const auto& [User, Expected] : std::initializer_list<std::pair<const char*, const char*>>{
             {"a", "YTo="}, {"ab", "YWI6"}, {"abc", "YWJjOg=="}}) {
        TWirrelHttpRequest b;
        ParseUrl("https://h/", b.Url);
        b.UserName = User;
        EXPECT_NE(Head(b).find(std::string("Authorization: Basic ") + Expected + "\r\n"), std::string::npos) << User;
        EXPECT_NE(Head(b).find("Host: h\r\n"), std::string::npos);
    }
}

TEST(WirrelHttpResponseParser, FramingCases)
{
    struct TCase {
        const char* Name;
        std::string Input;
        const char* Method;
        TWirrelHttpFeedResult Result;
        int Status;
        const char* Body;
        bool KeepAlive;
        const char* Error;
    };
    const TCase Cases[] = {
        {"length", Lines({"HTTP/1.1 200 OK", "Content-Length: 5", ""}) + "hello", "GET", frComplete, 200, "hello", true,
         ""},
        {"no reason", Lines({"HTTP/1.1 200", "Content-Length: 0", ""}), "GET", frComplete, 200, "", true, ""},
        {"blank lines first", Lines({"", "", "HTTP/1.1 204 No Content", ""}), "GET", frComplete, 204, "", true, ""},
        {"interim dropped",
         Lines({"HTTP/1.1 100 Continue", "X-Interim: 1", "", "HTTP/1.1 201 Created", "Content-Length: 2", ""}) + "ok",
         "POST", frComplete, 201, "ok", true, ""},
        {"chunked",
         Lines({"HTTP/1.1 200 OK", "Transfer-Encoding: chunked", "", "5;ext=1", "hello", "6", " world", "0",
                "Trailer: x", ""}),
         "GET", frComplete, 200, "hello world", true, ""},
        {"chunked with length",
         Lines({"HTTP/1.1 200 OK", "Transfer-Encoding: gzip, chunked", "Content-Length: 3", "", "3", "abc", "0", ""}),
         "GET", frComplete, 200, "abc", false, ""},
        {"other coding", Lines({"HTTP/1.1 200 OK", "Transfer-Encoding: gzip", ""}) + "raw", "GET", frComplete, 200,
         "raw", false, ""},
        {"until close 1.0", Lines({"HTTP/1.0 200 OK", ""}) + "all of it", "GET", frComplete, 200, "all of it", false,
         ""},
        {"1.0 keep-alive", Lines({"HTTP/1.0 200 OK", "Connection: Keep-Alive", "Content-Length: 1", ""}) + "x", "GET",
         frComplete, 200, "x", true, ""},
        {"1.1 close", Lines({"HTTP/1.1 200 OK", "Connection: close", "Content-Length: 1", ""}) + "x", "GET", frComplete,
         200, "x", false, ""},
        {"head has no body", Lines({"HTTP/1.1 200 OK", "Content-Length: 100", ""}), "head", frComplete, 200, "", true,
         ""},
        {"304 has no body", Lines({"HTTP/1.1 304 Not Modified", "Content-Length: 100", ""}), "GET", frComplete, 304, "",
         true, ""},
        {"101 ends the connection", Lines({"HTTP/1.1 101 Switching Protocols", ""}), "GET", frComplete, 101, "", false,
         ""},
        {"equal lengths", Lines({"HTTP/1.1 200 OK", "Content-Length: 2, 2", "Content-Length: 2", ""}) + "ab", "GET",
         frComplete, 200, "ab", true, ""},
        {"space before another colon", Lines({"HTTP/1.1 200 OK", "X-Name : v", "Content-Length: 0", ""}), "GET",
         frComplete, 200, "", true, ""},
        {"folded", Lines({"HTTP/1.1 200 OK", "X-A: a", "\t b", "Content-Length: 0", ""}), "GET", frComplete, 200, "",
         true, ""},
        {"404 with body", Lines({"HTTP/1.1 404 Not Found", "Content-Length: 4", ""}) + "gone", "GET", frComplete, 404,
         "gone", true, ""},

        {"http/2", Lines({"HTTP/2 200 OK"}), "GET", frFailed, 0, "", false, "not an HTTP/1.x response"},
        {"short status line", Lines({"HTTP/1.1 20"}), "GET", frFailed, 0, "", false, "not an HTTP/1.x response"},
        {"version", Lines({"HTTP/1.2 200 OK"}), "GET", frFailed, 0, "", false, "unsupported HTTP version"},
        {"no space", Lines({"HTTP/1.1200 OK"}), "GET", frFailed, 0, "", false, "malformed status line"},
        {"code cut", Lines({"HTTP/1.1     20"}), "GET", frFailed, 0, "", false, "malformed status line"},
        {"four digits", Lines({"HTTP/1.1 2000 OK"}), "GET", frFailed, 0, "", false, "malformed status code"},
        {"letter in code", Lines({"HTTP/1.1 2x0 OK"}), "GET", frFailed, 0, "", false, "malformed status code"},
        {"continuation first", Lines({"HTTP/1.1 200 OK", " folded"}), "GET", frFailed, 200, "", false,
         "continuation line before any header"},
        {"smuggled length", Lines({"HTTP/1.1 200 OK", "Content-Length : 5", ""}), "GET", frFailed, 200, "", false,
         "whitespace before the colon on Content-Length"},
        {"smuggled coding", Lines({"HTTP/1.1 200 OK", "Transfer-Encoding\t: chunked", ""}), "GET", frFailed, 200, "",
         false, "whitespace before the colon on Transfer-Encoding"},
        {"space in a name", Lines({"HTTP/1.1 200 OK", "X Bad: 1", ""}), "GET", frFailed, 200, "", false,
         "invalid header field name"},
        {"separator in a name", Lines({"HTTP/1.1 200 OK", "Set(Cookie): 1", ""}), "GET", frFailed, 200, "", false,
         "invalid header field name"},
        {"non-ASCII name", Lines({"HTTP/1.1 200 OK", "X-\xC3\xA9: 1", ""}), "GET", frFailed, 200, "", false,
         "invalid header field name"},
        {"NUL in a name", Lines({"HTTP/1.1 200 OK"}) + std::string("X-\0y: 1\r\n\r\n", 11), "GET", frFailed, 200, "",
         false, "invalid header field name"},
        {"16 interim responses", Interims(16) + Lines({"HTTP/1.1 204 No Content", ""}), "GET", frComplete, 204, "",
         true, ""},
        {"17 interim responses", Interims(17) + Lines({"HTTP/1.1 204 No Content", ""}), "GET", frFailed, 103, "", false,
         "more than 16 interim responses"},
        {"conflicting", Lines({"HTTP/1.1 200 OK", "Content-Length: 5, 6", ""}), "GET", frFailed, 200, "", false,
         "conflicting Content-Length values"},
        {"malformed length", Lines({"HTTP/1.1 200 OK", "Content-Length: 5x", ""}), "GET", frFailed, 200, "", false,
         "malformed Content-Length"},
        {"blank element", Lines({"HTTP/1.1 200 OK", "Content-Length: 5, ,5", ""}), "GET", frFailed, 200, "", false,
         "malformed Content-Length"},
        {"empty length", Lines({"HTTP/1.1 200 OK", "Content-Length:", ""}), "GET", frFailed, 200, "", false,
         "empty Content-Length"},
        {"chunk size", Lines({"HTTP/1.1 200 OK", "Transfer-Encoding: chunked", "", "zz"}), "GET", frFailed, 200, "",
         false, "malformed chunk size"},
        {"16 hex digits", Lines({"HTTP/1.1 200 OK", "Transfer-Encoding: chunked", "", "0000000000000001"}), "GET",
         frFailed, 200, "", false, "malformed chunk size"},
        {"chunk terminator", Lines({"HTTP/1.1 200 OK", "Transfer-Encoding: chunked", "", "2", "abX"}), "GET", frFailed,
         200, "ab", false, "malformed chunk terminator"},
        {"cut in body", Lines({"HTTP/1.1 200 OK", "Content-Length: 10", ""}) + "hello", "GET", frFailed, 200, "hello",
         false, "connection closed before the response was complete"},
        {"cut in chunk", Lines({"HTTP/1.1 200 OK", "Transfer-Encoding: chunked", "", "5"}) + "he", "GET", frFailed, 200,
         "he", false, "connection closed before the response was complete"},
        {"cut in head", "HTTP/1.1 200 OK\r\nContent-Le", "GET", frFailed, 200, "", false,
         "connection closed before the response was complete"},
        {"cut before the empty line", Lines({"HTTP/1.1 200 OK", "Content-Length: 0"}), "GET", frFailed, 200, "", false,
         "connection closed before the response was complete"},
        {"nothing at all", "", "GET", frFailed, 0, "", false, "connection closed before the response was complete"},
    };
    for (const TCase& c : Cases) {
        for (size_t Piece : {SIZE_MAX, size_t(1), size_t(7)}) {
            SCOPED_TRACE(std::string(c.Name) + " piece " + std::to_string(Piece));
            TWirrelHttpResponseParser Parser;
            Parser.Reset(c.Method);
            const TOutcome Out = Drive(Parser, c.Input, Piece);
            EXPECT_EQ(Out.Result, c.Result);
            EXPECT_EQ(Parser.StatusCode(), c.Status);
            EXPECT_EQ(Out.Body, c.Body);
            EXPECT_EQ(Parser.KeepAlive(), c.KeepAlive);
            EXPECT_EQ(Parser.ErrorText(), c.Error);
            EXPECT_EQ(Parser.State(), c.Result == frComplete ? psComplete : psFailed);
            if (c.Result == frComplete) { EXPECT_EQ(Out.Heads, 1); }
        }
    }
}

TEST(WirrelHttpResponseParser, HeadDetails)
{
    TWirrelHttpResponseParser Parser;
    Parser.Reset("GET");
    const TOutcome Out = Drive(Parser, Lines({"HTTP/1.1 100 Continue", "X-Interim: 1", "", "HTTP/1.0 200  Fine  Day ",
                                              "X-A: a", "   b  ", "Content-Length: 0", "", "garbage"}));
    EXPECT_EQ(Out.Result, frComplete);
    EXPECT_EQ(Parser.Version(), 1);
    EXPECT_EQ(Parser.ReasonPhrase(), "Fine  Day");
    EXPECT_FALSE(Parser.Headers().Has("X-Interim"));
    EXPECT_EQ(Parser.Headers().Value("x-a"), "a b");
    EXPECT_EQ(Parser.Headers().Count(), 2);
    EXPECT_EQ(Parser.BodyMode(), bmLength);
    EXPECT_EQ(Out.Rest, "garbage\r\n") << "bytes after a complete response are left for the next one";

    // Trailers join the fields; a later Reset clears everything but the limits.
    Parser.MaxHeaderCount = 5;
    Parser.Reset("GET");
    EXPECT_EQ(Drive(Parser, Lines({"HTTP/1.1 200 OK", "Transfer-Encoding: chunked", "", "0", "X-Sum: 1", ""})).Result,
              frComplete);
    EXPECT_EQ(Parser.Headers().Value("X-Sum"), "1");
    EXPECT_EQ(Parser.MaxHeaderCount, 5);
    EXPECT_EQ(Parser.BodyReceived(), 0);
}

TEST(WirrelHttpResponseParser, LineHeaderAndBodyLimits)
{
    auto WithFieldOf = [](size_t LineBytes) { // a field line of LineBytes before its LF
        return "HTTP/1.1 200 OK\r\nX: " + std::string(LineBytes - 4, 'a') + "\r\nContent-Length: 0\r\n\r\n";
    };
    struct TCase {
        std::string Input;
        const char* Error;
    };
    std::string Fields100 = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n", Fields101;
    for (int i = 1; i < 100; ++i) Fields100 += "X-" + std::to_string(i) + ": v\r\n \tfolded\r\n";
    Fields101 = Fields100 + "X-101: v\r\n\r\n";
    Fields100 += "\r\n";
    auto HeadOf = [](size_t Total) { // a complete head of exactly Total bytes
        std::string Head = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n";
        while (Head.size() + 2 < Total) {
            const size_t Line = std::min<size_t>(8000, Total - 2 - Head.size());
            Head += Line >= 6 ? "X: " + std::string(Line - 5, 'b') + "\r\n" : std::string(Line, ' ');
        }
        return Head + "\r\n";
    };
    ASSERT_EQ(HeadOf(65536).size(), 65536u);
    const TCase Cases[] = {
        {WithFieldOf(8192), ""},
        {WithFieldOf(8193), "header line exceeds 8192 bytes"},
        {Fields100, ""},
        {Fields101, "more than 100 header fields"},
        {HeadOf(65536), ""},
        {HeadOf(65537), "header block exceeds 65536 bytes"},
        // Both limits crossed by one line: the line limit wins, in one piece or in many; a line
        // within its limit that fills the head up reports the head.
        {HeadOf(60000).substr(0, 59998) + "X: " + std::string(9000, 'a') + "\r\n\r\n",
         "header line exceeds 8192 bytes"},
        {HeadOf(60000).substr(0, 59998) + "X: " + std::string(8000, 'a') + "\r\n\r\n",
         "header block exceeds 65536 bytes"},
    };
    for (const TCase& c : Cases) {
        for (size_t Piece : {SIZE_MAX, size_t(1000), size_t(1)}) {
            SCOPED_TRACE(std::string(c.Error) + " " + std::to_string(c.Input.size()));
            TWirrelHttpResponseParser Parser;
            Parser.Reset("GET");
            const TOutcome Out = Drive(Parser, c.Input, Piece);
            EXPECT_EQ(Parser.ErrorText(), c.Error);
            EXPECT_EQ(Out.Result, *c.Error ? frFailed : frComplete);
        }
    }

    struct TBody {
        int64_t Limit;
        std::string Input;
        const char* Error;
    };
    const TBody Bodies[] = {
        {10, Lines({"HTTP/1.1 200 OK", "Content-Length: 10", ""}) + "0123456789", ""},
        {10, Lines({"HTTP/1.1 200 OK", "Content-Length: 11", ""}) + "0123456789a", "Content-Length exceeds 10 bytes"},
        {0, Lines({"HTTP/1.1 200 OK", "Content-Length: 11", ""}) + "0123456789a", ""},
        {10, Lines({"HTTP/1.1 200 OK", "Transfer-Encoding: chunked", "", "6", "012345", "5", "6789a", "0", ""}),
         "body exceeds 10 bytes"},
        {10, Lines({"HTTP/1.0 200 OK", ""}) + "0123456789a", "body exceeds 10 bytes"},
        {-1, Lines({"HTTP/1.0 200 OK", ""}) + "0123456789a", ""},
    };
    for (const TBody& b : Bodies) {
        SCOPED_TRACE(b.Error);
        TWirrelHttpResponseParser Parser;
        Parser.Reset("GET");
        Parser.MaxBodyBytes = b.Limit;
        const TOutcome Out = Drive(Parser, b.Input);
        EXPECT_EQ(Parser.ErrorText(), b.Error);
        EXPECT_EQ(Out.Result, *b.Error ? frFailed : frComplete);
    }
}

TEST(WirrelHttpResponseParser, FailedStaysFailedAndKeepsTheFirstText)
{
    TWirrelHttpResponseParser Parser;
    Parser.Reset("GET");
    EXPECT_EQ(Drive(Parser, Lines({"HTTP/9.9 200 OK"})).Result, frFailed);
    size_t Consumed = 1;
    const uint8_t More[] = {'x'};
    EXPECT_EQ(Parser.Feed(More, 1, Consumed), frFailed);
    EXPECT_EQ(Consumed, 0u);
    EXPECT_EQ(Parser.Finish(), frFailed);
    EXPECT_EQ(Parser.ErrorText(), "not an HTTP/1.x response");
    Parser.Reset("GET");
    EXPECT_EQ(Parser.ErrorText(), "");
    EXPECT_EQ(Parser.State(), psStatusLine);
}
