// The meter's exchange rules over a scripted client: completeness by Content-Length or by the end
// of the body, the body limits, abort and handler failures between chunks, and which session and
// connection a request uses, and the total time of a request whose chunks keep coming slowly.
#include "Core.SpeedTest.Transport.h"

#include "Core.SpeedTest.Fakes.h"

#include "Rtl.Clock.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tallyra {
namespace {

using fakes::TFakeResponse;
using fakes::TFakeServer;

// None of these inputs is refused: a part that cannot be read falls back to a default. Without a
// known scheme the result is secure on port 443, and an unreadable port becomes the scheme's own.
TEST(SpeedMeterUrl, SplitsSchemeHostPortAndPath)
{
    struct TCase {
        const char* Url;
        bool Secure;
        const char* Host;
        uint16_t Port;
        const char* Path;
    };
    const TCase Cases[] = {
        {"https://speed.example/meta?x=1", true, "speed.example", 443, "/meta?x=1"},
        {"speed.example", true, "speed.example", 443, "/"},
        {"http://h:8080/x", false, "h", 8080, "/x"},
        {"https://[::1]:8443", true, "::1", 8443, "/"},
        {"http://[::1]/a/b", false, "::1", 80, "/a/b"},
        {"https://[::1", true, "[::1", 443, "/"},
        {"http://h:abc/", false, "h", 80, "/"},
        {"http://h:70000/", false, "h", 80, "/"},
        {"http://h:/", false, "h", 80, "/"},
        {"HTTP://h/", true, "HTTP", 443, "//h/"},
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Url);
        const TUrlParts U = TSpeedMeter::SplitUrl(c.Url);
        EXPECT_EQ(U.Secure, c.Secure);
        EXPECT_EQ(U.Host, c.Host);
        EXPECT_EQ(U.Port, c.Port);
        EXPECT_EQ(U.Path, c.Path);
    }
}

class SpeedMeter : public ::testing::Test {
protected:
    // Declared before Meter, whose initialiser hands this server to the fake client; members are
    // built in this order.
    std::shared_ptr<TFakeServer> Server = std::make_shared<TFakeServer>();
    TSpeedMeter Meter{fakes::NewFakeHttp(Server)};
    int Chunks = 0;
    // One call per chunk moved. Chunks runs on from request to request unless a test sets it back
    // to 0.
    TSpeedMeterBytesEvent Count = [this](TSpeedMeter&, int32_t) { ++Chunks; };

    // Holds for the requests that follow until Respond is set again. The lambda keeps its own
    // copy, so a temporary passed in may die at once.
    void Answer(TFakeResponse Response)
    {
        Server->Respond = [Response](const fakes::TFakeRequest&) { return Response; };
    }
};

TEST_F(SpeedMeter, CollectedBodies)
{
    Meter.Referer = "https://speed.example/";
    Answer({200, 5, "hello"});
    // The old text must be replaced on success and emptied on failure, so that a caller cannot
    // take an earlier answer for the new one.
    std::string Body = "old";
    ASSERT_TRUE(Meter.Get("https://speed.example/meta", Body)) << Meter.ErrorText();
    EXPECT_EQ(Body, "hello");
    EXPECT_EQ(Meter.StatusCode(), 200u);
    EXPECT_EQ(Meter.Bytes(), 5);
    const fakes::TFakeRequest R = Server->RequestsSoFar().at(0);
    EXPECT_EQ(R.Verb, "GET");
    EXPECT_EQ(R.Path, "/meta");
    EXPECT_TRUE(R.Secure);
    EXPECT_TRUE(R.NoCookiesNoRedirects);
    EXPECT_EQ(R.Headers, std::vector<std::string>{"Referer: https://speed.example/"});

    struct TCase {
        TFakeResponse Response;
        bool Ok;
        const char* Error;
    };
    // A collected body without a length may have 262144 bytes and not one more. The nine bytes of
    // the 404 arrive whole, yet the status alone makes it a failure. "short" brings five of the
    // ten bytes announced.
    const TCase Cases[] = {
        {{200, -1, std::string(262144, 'x')}, true, ""},
        {{200, -1, std::string(262145, 'x')}, false, "the response body is too large"},
        {{404, 9, "not found"}, false, "unexpected HTTP status"},
        {{302, 0, ""}, false, "unexpected HTTP status"},
        {{200, 10, "short"}, false, "the transfer was cut short"},
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Error);
        Answer(c.Response);
        Body = "old";
        EXPECT_EQ(Meter.Get("http://h/meta", Body), c.Ok);
        EXPECT_EQ(Meter.ErrorText(), c.Error);
        EXPECT_EQ(Body, c.Ok ? c.Response.Text : "");
        EXPECT_EQ(Meter.StatusCode(), c.Response.Status);
    }
}

TEST_F(SpeedMeter, CompletenessOfCountedBodies)
{
    struct TCase {
        const char* Name;
        TFakeResponse Response;
        bool Ok;
        const char* Error;
        int64_t Bytes;
    };
    // The fourth value is the size of the generated body, the fifth the offset at which reading
    // fails. With a length, reaching it is enough, so the failure set at 300000 does no harm.
    // Without one only the end of the body proves completeness: a read that fails after 70000
    // bytes is an error, though those bytes stay counted.
    const TCase Cases[] = {
        {"length reached, later read fails", {200, 300000, "", 300000, 300000}, true, "", 300000},
        {"length not reached", {200, 300000, "", 1000}, false, "the transfer was cut short", 1000},
        {"no length, end of body", {200, -1, "", 600000}, true, "", 600000},
        {"no length, read fails", {200, -1, "", 600000, 70000}, false, "the transfer was cut short", 70000},
        {"error status is not counted", {500, -1, "", 5000}, false, "unexpected HTTP status", 0},
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Name);
        Answer(c.Response);
        Chunks = 0;
        EXPECT_EQ(Meter.Get("http://h/__down", Count), c.Ok);
        EXPECT_EQ(Meter.ErrorText(), c.Error);
        EXPECT_EQ(Meter.Bytes(), c.Bytes);
        // Rounds up to whole chunks of 262144 bytes: 300000 bytes take 2 calls, 600000 take 3,
        // 1000 take 1, and the uncounted error body takes none.
        EXPECT_EQ(Chunks, int((c.Bytes + 262143) / 262144));
    }
}

TEST_F(SpeedMeter, EndlessBodyStopsAtTheLimit)
{
    // Neither a length nor an end, so only the limit given to Get can stop this body. It equals
    // four chunks, and Bytes stops exactly on it.
    Answer({200, -1, "", -1});
    EXPECT_FALSE(Meter.Get("http://h/__down?bytes=1048576", Count, 1048576));
    EXPECT_EQ(Meter.ErrorText(), "the response body is too large");
    EXPECT_EQ(Meter.Bytes(), 1048576);
}

TEST_F(SpeedMeter, PostSizes)
{
    Answer({200, 3, "ok!"});
    ASSERT_TRUE(Meter.Post("http://h/__up", 600000, Count)) << Meter.ErrorText();
    EXPECT_EQ(Meter.Bytes(), 600000) << "the sent body, not the response";
    // The handler is called per chunk, not per write: 262144 + 262144 + 75712 makes three,
    // although the fake takes half a chunk at a time.
    EXPECT_EQ(Chunks, 3);
    EXPECT_EQ(Server->RequestsSoFar().back().Written, 600000);
    EXPECT_EQ(Server->RequestsSoFar().back().TotalLength, 600000u);

    // Without a body the response is counted like a GET's.
    Chunks = 0;
    ASSERT_TRUE(Meter.Post("http://h/__up", 0, Count));
    EXPECT_EQ(Meter.Bytes(), 3);
    EXPECT_EQ(Server->RequestsSoFar().back().Written, 0);

    const size_t Before = Server->RequestsSoFar().size();
    EXPECT_FALSE(Meter.Post("http://h/__up", -1, Count));
    EXPECT_EQ(Meter.ErrorText(), "negative size");
    EXPECT_FALSE(Meter.Post("http://h/__up", TSpeedMeter::MaxBodySize + 1, Count));
    EXPECT_EQ(Meter.ErrorText(), "body too large");
    EXPECT_EQ(Server->RequestsSoFar().size(), Before) << "refused before any request";

    Answer({200, 0, ""});
    // The limit itself is accepted. It is the largest unsigned 32-bit number, so one byte more
    // could not be stated in a total length of that width. Bytes are counted without a handler
    // too.
    ASSERT_TRUE(Meter.Post("http://h/__up", TSpeedMeter::MaxBodySize, nullptr)) << Meter.ErrorText();
    EXPECT_EQ(Server->RequestsSoFar().back().TotalLength, 4294967295u);
    EXPECT_EQ(Meter.Bytes(), TSpeedMeter::MaxBodySize);
}

TEST_F(SpeedMeter, SystemFailuresKeepTheSystemText)
{
    struct TCase {
        TFakeResponse Response;
        const char* Error;
    };
    // The trailing flags make sending, writing and receiving fail, in that order. The post has a
    // body of 10 bytes because without one there would be no write to fail.
    const TCase Cases[] = {
        {{200, 0, "", 0, -1, true}, "send failed"},
        {{200, 0, "", 0, -1, false, true}, "write failed"},
        {{200, 0, "", 0, -1, false, false, true}, "receive failed"},
    };
    for (const TCase& c : Cases) {
        Answer(c.Response);
        EXPECT_FALSE(Meter.Post("http://h/__up", 10, nullptr));
        EXPECT_EQ(Meter.ErrorText(), c.Error);
    }
    Server->FailConnect = true;
    EXPECT_FALSE(Meter.Get("http://h/", Count));
    EXPECT_EQ(Meter.ErrorText(), "cannot connect");
    Server->FailConnect = false;
    Server->FailOpenRequest = true;
    EXPECT_FALSE(Meter.Get("http://h/", Count));
    EXPECT_EQ(Meter.ErrorText(), "cannot connect");
    Server->FailOpenRequest = false;
    // An exception thrown inside the client must not leave Get. It turns into a fixed text, and
    // "boom" is not passed on.
    Server->Respond = [](const fakes::TFakeRequest&) -> TFakeResponse { throw std::runtime_error("boom"); };
    EXPECT_FALSE(Meter.Get("http://h/", Count));
    EXPECT_EQ(Meter.ErrorText(), "transport fault");
    EXPECT_TRUE(Server->OpenHandles.empty()) << "every failure closed what it opened";
}

TEST_F(SpeedMeter, SessionsAndConnections)
{
    Answer({200, 0, ""});
    // Given in seconds and handed on in milliseconds. The server notes it once per session, hence
    // three entries of 7000 at the end.
    Meter.Timeout = 7;
    ASSERT_TRUE(Meter.Get("http://a:1/", Count));
    ASSERT_TRUE(Meter.Get("http://a:1/again", Count));
    EXPECT_EQ(Server->Sessions, 1);
    EXPECT_EQ(Server->Connections, 1) << "a success leaves the connection for the next request";
    ASSERT_TRUE(Meter.Get("http://a:2/", Count));
    EXPECT_EQ(Server->Connections, 2) << "another port, another connection";
    EXPECT_EQ(Server->Sessions, 2);

    Answer({500, 0, ""});
    EXPECT_FALSE(Meter.Get("http://a:2/", Count));
    Answer({200, 0, ""});
    ASSERT_TRUE(Meter.Get("http://a:2/", Count));
    EXPECT_EQ(Server->Sessions, 3) << "a failure starts over with a new session";
    EXPECT_EQ(Server->Connections, 3);
    EXPECT_EQ(Server->Timeouts, (std::vector<uint32_t>{7000, 7000, 7000}));
    Meter.Disconnect();
    EXPECT_TRUE(Server->OpenHandles.empty());
}

TEST_F(SpeedMeter, HandlerFailureAndAbortStopBeforeTheNextChunk)
{
    Answer({200, 1000000, "", 1000000});
    int Calls = 0;
    const TSpeedMeterBytesEvent Raising = [&](TSpeedMeter&, int32_t) {
        ++Calls;
        throw std::runtime_error("handler");
    };
    EXPECT_FALSE(Meter.Get("http://h/", Raising));
    EXPECT_EQ(Meter.ErrorText(), "the byte handler failed") << "not the cut-short body that follows";
    EXPECT_EQ(Calls, 1);
    EXPECT_FALSE(Meter.Post("http://h/", 1000000, Raising));
    EXPECT_EQ(Meter.ErrorText(), "the byte handler failed");
    EXPECT_EQ(Calls, 2);

    // Abort from the byte handler's thread, as from any other, between chunks.
    const TSpeedMeterBytesEvent Aborting = [&](TSpeedMeter& M, int32_t) {
        // The chunk in hand is still counted, so two full chunks are reported. A failed handler
        // left the meter usable for the post above, but an abort holds for later requests until
        // Reset.
        if (++Chunks == 2) M.Abort();
    };
    EXPECT_FALSE(Meter.Get("http://h/", Aborting));
    EXPECT_EQ(Meter.ErrorText(), "aborted");
    EXPECT_EQ(Meter.Bytes(), 2 * 262144);
    const size_t Before = Server->RequestsSoFar().size();
    EXPECT_FALSE(Meter.Get("http://h/", Count));
    EXPECT_EQ(Meter.ErrorText(), "aborted");
    EXPECT_EQ(Server->RequestsSoFar().size(), Before) << "no request while aborted";
    Meter.Reset();
    EXPECT_FALSE(Meter.IsAborted());
    EXPECT_TRUE(Meter.Get("http://h/", Count)) << Meter.ErrorText();
}

TEST_F(SpeedMeter, SlowTransfersEndAtTheTotalTime)
{
    // Every chunk takes two seconds: within any per-call time-out, without end.
    platform::TFakeClock Clock;
    platform::TClockOverride Use(Clock);
    Server->OnChunk = [&](uint32_t) { Clock.Advance(2000); };
    Meter.TotalTimeout = 10;
    const char* TotalTimeText = "the request took longer than its total time";

    Answer({200, -1, "", -1});
    EXPECT_FALSE(Meter.Get("http://h/__down", Count));
    EXPECT_EQ(Meter.ErrorText(), TotalTimeText);
    // Two seconds a chunk against ten in total: the fifth chunk brings the clock to 10000 ms and
    // still counts, and no sixth follows.
    EXPECT_EQ(Meter.Bytes(), 5 * int64_t(TSpeedMeter::ChunkSize));

    Answer({200, 3, "ok!"});
    EXPECT_FALSE(Meter.Post("http://h/__up", TSpeedMeter::MaxBodySize, Count));
    EXPECT_EQ(Meter.ErrorText(), TotalTimeText);

    // The answer to an upload is not what is measured: an endless one fails at its size limit.
    Server->OnChunk = nullptr;
    // With OnChunk cleared the fake clock stands still, so the total time cannot be what ends this
    // request.
    Answer({200, -1, "", -1});
    EXPECT_FALSE(Meter.Post("http://h/__up", 1000, Count));
    EXPECT_EQ(Meter.ErrorText(), "the response body is too large");
}

// A single call that does not return by itself (header lines without end, each within the
// receive time-out) ends when the total time passes: the request is closed under it. A call that
// goes on after the close is left to end on its own thread, and the meter returns all the same.
TEST_F(SpeedMeter, CallOutlastingTheTotalTimeIsCut)
{
    // No fake clock is installed here, so this second passes in real time in each round.
    Meter.TotalTimeout = 1;
    // The order of the rounds matters because HungCallsEnded runs on over both. The first call
    // ends by the close and makes it 1; the second ignores the close, leaves it at 1 and brings it
    // to 2 only after ReleaseHungCalls.
    for (const bool IgnoreClose : {false, true}) {
        SCOPED_TRACE(IgnoreClose ? "the call goes on after the close" : "the close ends the call");
        TFakeResponse Hanging;
        Hanging.HangReceive = true;
        Hanging.IgnoreClose = IgnoreClose;
        Answer(Hanging);
        EXPECT_FALSE(Meter.Get("http://h/meta", Count));
        EXPECT_EQ(Meter.ErrorText(), "the request took longer than its total time");
        {
            // A hung call may still be running on its own thread, so the counters are read under
            // the lock. The block ends before the wait below, which must not hold the lock while
            // that thread finishes.
            std::lock_guard<std::mutex> Guard(Server->Lock);
            EXPECT_TRUE(Server->OpenHandles.empty()) << "request, connection and session closed";
            EXPECT_EQ(Server->HungCallsEnded, 1) << "the first call ended by the close, the second still running";
        }
        if (IgnoreClose) Server->ReleaseHungCalls();
        EXPECT_TRUE(Server->WaitHungCallsEnded(IgnoreClose ? 2 : 1));
    }
}

} // namespace
} // namespace tallyra
