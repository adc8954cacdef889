// The engine's arithmetic and its worker: rate samples under a fake clock, ping figures, the meta
// answer, the passes of a test and what an abort or a destruction leaves.
#include "Core.SpeedTest.h"

#include "Core.SpeedTest.TestUtil.h"

#include <gtest/gtest.h>

#include <atomic>

namespace tallyra {
namespace {

using namespace fakes;

TEST(RateSampler, SamplesOncePerSecond)
{
    platform::TFakeClock Clock;
    platform::TClockOverride Override(Clock);
    TRateSampler S;
    std::vector<int64_t> Rates;
    S.OnRate = [&](int64_t R) { Rates.push_back(R); };
    S.AddBytes(1000);
    Clock.Advance(1000);
    S.AddBytes(5000); // exactly a second later: not yet a sample
    EXPECT_EQ(S.Samples().size(), 1u);
    EXPECT_EQ(S.Average(), 0) << "one sample has no rate";
    EXPECT_EQ(S.Peak(), 0);
    Clock.Advance(1);
    S.AddBytes(1000);
    Clock.Advance(2000);
    S.AddBytes(3000);
    Clock.Advance(500);
    S.AddBytes(99999); // after the newest sample: counts for nothing
    ASSERT_EQ(S.Samples().size(), 3u);
    // The first call at 0 ms opens the series, and its 1000 bytes enter no rate. At 1001 ms the
    // 5000 + 1000 bytes since then give 5994 a second; at 3001 ms 3000 bytes over 2000 ms give
    // 1500. The average spans first to newest sample, 9000 bytes in 3001 ms, which is 2999.
    EXPECT_EQ(Rates, (std::vector<int64_t>{6000 * 1000 / 1001, 1500}));
    EXPECT_EQ(S.Average(), 9000 * 1000 / 3001);
    EXPECT_EQ(S.Peak(), 5994);
}

TEST(PingStats, AverageAndMaximumAtLeastOne)
{
    uint64_t Avg = 7, Max = 7;
    // The sum is 91 over five pings, 18.2 cut to 18. Zero times are raised to 1, while an empty
    // list returns false and sets the average to 0.
    EXPECT_TRUE(PingStats({12, 15, 11, 40, 13}, Avg, Max));
    EXPECT_EQ(Avg, 18u);
    EXPECT_EQ(Max, 40u);
    EXPECT_TRUE(PingStats({0, 0}, Avg, Max));
    EXPECT_EQ(Avg, 1u);
    EXPECT_EQ(Max, 1u);
    EXPECT_FALSE(PingStats({}, Avg, Max));
    EXPECT_EQ(Avg, 0u);
}

// Runs a real worker thread against the fake server. Make builds an engine whose notifications are
// recorded here and starts its thread, which asks for "/meta"; RunOneTest then starts a test and
// serves the main queue until OnFinished. The flags are not cleared by either, so a test that goes
// round again must do it first. The clock and the server belong to the base class and outlive the
// engine.
class SpeedTestEngine : public SpeedTestService {
protected:
    std::unique_ptr<TSpeedTest> Test;
    bool Ready = false, Failed = false, Finished = false;
    std::vector<std::string> Events;

    TSpeedTest& Make()
    {
        Test = std::make_unique<TSpeedTest>(NewFakeHttp(Server));
        Prepare(*Test);
        Test->OnReady = [this](TSpeedTest&) { Ready = true; };
        Test->OnMetaFailed = [this](TSpeedTest&) { Failed = true; };
        Test->OnFinished = [this](TSpeedTest& T) {
            Finished = true;
            EXPECT_EQ(T.Phase(), spIdle);
        };
        auto Record = [this](const char* Name) {
            return [this, Name](TSpeedTest&, uint64_t A, uint64_t B) {
                Events.push_back(std::string(Name) + " " + std::to_string(A) + " " + std::to_string(B));
            };
        };
        Test->OnPing = Record("ping");
        Test->OnUpload = Record("upload");
        Test->OnDownload = Record("download");
        // Qualified because TSpeedTest has a Start of its own, which begins a test. This one
        // starts the thread, after the handlers are in place.
        Test->platform::TThread::Start();
        return *Test;
    }

    void RunOneTest()
    {
        // Waiting for either outcome lets a failed "/meta" show its error text at once instead of
        // running into PumpUntil's minute.
        ASSERT_TRUE(PumpUntil([&] { return Ready || Failed; }));
        ASSERT_TRUE(Ready) << Test->ErrorText();
        Test->Start();
        ASSERT_TRUE(PumpUntil([&] { return Finished; }));
    }
};

TEST_F(SpeedTestEngine, MetaAnswers)
{
    struct TCase {
        std::string Meta;
        bool Ready;
        const char* Error;
        const char* Location;
    };
    // A city that is not a string gives way to the "iata" code. The location is kept even when the
    // missing client address makes the answer a failure. Byte offsets count from 0: the object
    // fills bytes 0 to 43, a blank is at 44, and "trailing" begins at 45.
    const TCase Cases[] = {
        {MetaAnswer, true, "", "Frankfurt"},
        {R"({"clientIp":"1.2.3.4","colo":{"iata":"FRA","city":7}})", true, "", "FRA"},
        {R"({"clientIp":"1.2.3.4"})", false, "The service's answer has no \"colo\" object", ""},
        {R"({"clientIp":"1.2.3.4","colo":"FRA"})", false, "The service's answer has no \"colo\" object", ""},
        {R"({"clientIp":"","colo":{"iata":"FRA"}})", false,
         "the service did not name the client's address and its own location", "FRA"},
        {R"({"clientIp":"1.2.3.4","colo":{"iata":""}})", false,
         "the service did not name the client's address and its own location", ""},
        {R"(["clientIp"])", false, "The service's answer is not a JSON object", ""},
        {"<html>busy</html>", false, "Unexpected character at byte 0", ""},
        {R"({"clientIp":"1.2.3.4","colo":{"iata":"FRA"}} trailing)", false,
         "Unexpected data after the JSON value at byte 45", ""},
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Meta);
        // Must be set before Make, since the worker asks for "/meta" as soon as it starts.
        Meta = c.Meta;
        Ready = Failed = false;
        Make();
        ASSERT_TRUE(PumpUntil([&] { return Ready || Failed; }));
        EXPECT_EQ(Ready, c.Ready);
        EXPECT_EQ(Test->ErrorText(), c.Error);
        EXPECT_EQ(Test->GetLocation(), c.Location);
        Test.reset();
    }
    UploadStatus = 0;
    Server->Respond = [](const TFakeRequest&) { return TFakeResponse{503, 4, "busy"}; };
    Failed = false;
    Make();
    ASSERT_TRUE(PumpUntil([&] { return Failed; }));
    EXPECT_EQ(Test->ErrorText(), "unexpected HTTP status");
}

TEST_F(SpeedTestEngine, OneTestPingUploadDownload)
{
    // Samples need more than a second between them. In the 4 MiB download the first chunk is at
    // 100 ms and the twelfth at 1200 ms: 11 * 262144 bytes in 1100 ms are 2621440 a second. The
    // upload moves 131072 bytes per 100 ms, which gives 1310720.
    Make();
    RunOneTest();
    // Download: 256 KiB per 100 ms. The 2 MiB pass lasts under a second, one sample, no rate; the
    // 4 MiB pass samples at its first and twelfth chunk. Upload moves at half that speed.
    EXPECT_EQ(Events, (std::vector<std::string>{"ping 990 990", "upload 1310720 1310720", "download 2621440 2621440"}));
    EXPECT_EQ(Test->CurrentRate(), 2621440u);
    EXPECT_EQ(Test->ErrorText(), "");
    EXPECT_EQ(Test->ClientIp, "198.51.100.7");
    EXPECT_EQ(Test->IspName, "Example Net");
    EXPECT_EQ(Test->CountryCode, "DE");

    EXPECT_EQ(RequestsTo("/meta").size(), 2u) << "at thread start and before the test";
    const std::vector<TFakeRequest> Up = RequestsTo("/__up"), Down = RequestsTo("/__down");
    ASSERT_EQ(Up.size(), 2u);
    ASSERT_EQ(Down.size(), 2u);
    EXPECT_EQ(Up[0].Verb, "POST");
    EXPECT_EQ(Up[0].TotalLength, 2097152u);
    EXPECT_EQ(Up[1].Written, 4194304);
    EXPECT_EQ(QueryNumber(Down[0].Path, "bytes"), 2097152);
    EXPECT_EQ(QueryNumber(Down[1].Path, "bytes"), 4194304);
    EXPECT_LT(QueryNumber(Down[0].Path, "measId"), QueryNumber(Down[1].Path, "measId"));
    EXPECT_EQ(Down[1].Host, "speed.test");
    EXPECT_EQ(Down[1].Headers, std::vector<std::string>{"Referer: http://speed.test/"});

    // A second test on the same object runs the same way.
    Finished = false;
    Events.clear();
    Test->Start();
    ASSERT_TRUE(PumpUntil([&] { return Finished; }));
    EXPECT_EQ(Events.size(), 3u);
}

TEST_F(SpeedTestEngine, PassesDoubleUntilTheLargestOrASlowOne)
{
    struct TCase {
        uint32_t MsPerChunk;
        std::vector<int64_t> Sizes;
        size_t Uploads;
    };
    // Eight doublings of 2 MiB would make 512 MiB, so the ninth pass is cut to the largest size,
    // 524288000. At 80 ms a chunk, 16 MiB down take 5.12 s and the test goes on, while 32 MiB take
    // 10.24 s and end the phase. Uploads need that time for 16 MiB, their fourth pass.
    const TCase Cases[] = {
        {1, {2097152, 4194304, 8388608, 16777216, 33554432, 67108864, 134217728, 268435456, 524288000}, 9},
        // Two seconds a chunk: the first pass takes 16 s.
        {2000, {2097152}, 1},
        // The 32 MiB download is the first to take ten seconds; uploads, twice as slow, stop at 16.
        {80, {2097152, 4194304, 8388608, 16777216, 33554432}, 4},
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.MsPerChunk);
        MsPerChunk = c.MsPerChunk;
        // No worker runs at this point, as each round ends by destroying its engine, so the list
        // is cleared without a lock.
        Server->Requests.clear();
        Ready = Finished = false;
        Make().MaxPassSize = TSpeedTest::LargestPass;
        RunOneTest();
        std::vector<int64_t> Sizes;
        for (const TFakeRequest& R : RequestsTo("/__down")) Sizes.push_back(QueryNumber(R.Path, "bytes"));
        EXPECT_EQ(Sizes, c.Sizes);
        EXPECT_EQ(RequestsTo("/__up").size(), c.Uploads);
        Test.reset();
    }
}

TEST_F(SpeedTestEngine, FailedPassesKeepTheLastGoodOne)
{
    MsPerChunk = 300;
    int Downloads = 0;
    Server->Respond = [&](const TFakeRequest& R) {
        // The count moves only for download requests, because the path is tested first. The second
        // download fails and the first one's rate stays. Its four chunks in 1200 ms give 1048576 *
        // 1000 / 1200 = 873813.
        if (R.Path.rfind("/__down", 0) == 0 && ++Downloads == 2) return TFakeResponse{500, 0, ""};
        if (R.Path.rfind("/__up", 0) == 0) return TFakeResponse{200, 0, "", 0, -1, false, true};
        return Route(R);
    };
    Make().MaxPassSize = 8388608;
    RunOneTest();
    // The 2 MiB download lasts 2.4 s and samples at its first and fifth chunk, 1.2 s apart.
    EXPECT_EQ(Events, (std::vector<std::string>{"ping 990 990", "upload 0 0", "download 873813 873813"}));
    EXPECT_EQ(Test->ErrorText(), "unexpected HTTP status");
    EXPECT_EQ(RequestsTo("/__up").size(), 1u) << "a failed first pass ends the phase";
}

TEST_F(SpeedTestEngine, AbortDuringUpload)
{
    int Chunks = 0;
    Server->OnChunk = [&](uint32_t) {
        Clock.Advance(MsPerChunk);
        // Runs on the worker's thread. Chunks are counted only once the second upload has begun,
        // so the first pass has already left the rate that the event reports.
        if (RequestsTo("/__up").size() == 2 && ++Chunks == 3) Test->Abort();
    };
    Make();
    RunOneTest();
    EXPECT_EQ(Events, (std::vector<std::string>{"ping 990 990", "upload 1310720 1310720"}));
    EXPECT_TRUE(Test->IsAborted());
    EXPECT_EQ(Test->Phase(), spIdle);
    EXPECT_TRUE(RequestsTo("/__down").empty());
    EXPECT_EQ(Test->ErrorText(), "aborted");
}

TEST_F(SpeedTestEngine, DestroyingEndsATransferWithinAChunk)
{
    std::atomic<bool> Downloading{false};
    std::atomic<int> ReadsAfterAbort{0};
    // The upload phase ends with its first pass, and the worker gets to the download sooner.
    UploadStatus = 500;
    TSpeedTest* Raw = nullptr;
    Server->OnChunk = [&](uint32_t) {
        if (RequestsTo("/__down").empty()) return;
        if (Raw->IsAborted()) {
            ++ReadsAfterAbort;
            return;
        }
        Downloading = true;
        // Hold the transfer here until the destruction has aborted the meter.
        while (!Raw->IsAborted()) platform::TThread::Sleep(1);
    };
    // The callback needs a plain pointer: reset() empties Test before it runs the destructor,
    // while the worker still asks IsAborted. Raw is set after the thread has started, but the
    // callback reads it only once a download exists, and that takes the Start below.
    Raw = &Make();
    Raw->MaxPassSize = TSpeedTest::LargestPass;
    ASSERT_TRUE(PumpUntil([&] { return Ready; }));
    Test->Start();
    ASSERT_TRUE(PumpUntil([&] { return Downloading.load(); }));
    Test.reset();
    EXPECT_FALSE(Finished) << "notifications still queued are dropped";
    EXPECT_EQ(ReadsAfterAbort, 0);
    EXPECT_EQ(RequestsTo("/__down").size(), 1u);
}

} // namespace
} // namespace tallyra
