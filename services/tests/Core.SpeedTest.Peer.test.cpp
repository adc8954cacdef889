// The speed test over WinHTTP against a stand-in of the service on 127.0.0.1 (Python, started by
// the test): a whole test stored in SPEEDTEST, and servers that fail in each of their ways.
#include "Core.SpeedTest.Auto.h"

#include "Core.SpeedTest.TestUtil.h"

#include "Core.DB.h"
#include "Os.Error.h"
#include "Testkit.Process.h"
#include "Testkit.Scratch.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace tallyra {
namespace {

using fakes::PumpUntil;

// WinHTTP names its own time-out; Wine passes on the socket's.
bool IsTimeoutText(const std::string& Text)
{
    return Text == "The operation timed out" || Text == platform::SystemErrorMessage(10060);
}

class SpeedTestPeer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        PortFile = testkit::TempName("speed-peer") + ".port";
        Peer = std::make_unique<testkit::TPeerProcess>();
        if (Peer->Start({"/usr/bin/python3", std::string(TALLYRA_TEST_DIR) + "/speed_peer.py", PortFile}) &&
            Peer->WaitForPorts(PortFile))
            Port = Peer->Port();
        else
            StartError = Peer->Error();
    }
    static void TearDownTestSuite()
    {
        if (Port != 0) {
            TSpeedMeter Meter;
            std::string Body;
            Meter.Get(Url("quit"), Body);
        }
        if (Peer) Peer->Stop(3000);
        Peer.reset();
        std::remove(testkit::LocalPath(PortFile).c_str());
    }
    void SetUp() override
    {
        ASSERT_TRUE(StartError.empty()) << StartError;
        ASSERT_NE(Port, 0);
    }
    static std::string Url(const std::string& Path) { return "http://127.0.0.1:" + std::to_string(Port) + "/" + Path; }

    static inline std::string PortFile, StartError;
    static inline std::unique_ptr<testkit::TPeerProcess> Peer;
    static inline uint16_t Port = 0;
};

TEST_F(SpeedTestPeer, MeterAgainstBadServers)
{
    TSpeedMeter Meter;
    Meter.Timeout = 1;
    std::string Body;
    ASSERT_TRUE(Meter.Get(Url("meta"), Body)) << Meter.ErrorText();
    EXPECT_EQ(Body.rfind("{\"clientIp\":\"198.51.100.7\"", 0), 0u) << Body;

    EXPECT_FALSE(Meter.Get(Url("lying/meta"), Body));
    EXPECT_EQ(Meter.ErrorText(), "the transfer was cut short");
    EXPECT_EQ(Meter.StatusCode(), 200u);

    EXPECT_FALSE(Meter.Get(Url("redirect/meta"), Body));
    EXPECT_EQ(Meter.ErrorText(), "unexpected HTTP status");
    EXPECT_EQ(Meter.StatusCode(), 302u) << "not followed";

    EXPECT_FALSE(Meter.Get(Url("endless/__down"), nullptr, 4 * 1048576));
    EXPECT_EQ(Meter.ErrorText(), "the response body is too large");

    EXPECT_FALSE(Meter.Get(Url("stall/meta"), Body));
    EXPECT_EQ(Meter.StatusCode(), 0u);
    EXPECT_TRUE(IsTimeoutText(Meter.ErrorText())) << Meter.ErrorText();
    // Bytes that trickle in meet every per-call time-out; the request's total time ends them.
    Meter.TotalTimeout = 2;
    EXPECT_FALSE(Meter.Get(Url("drip/__down"), nullptr));
    EXPECT_EQ(Meter.ErrorText(), "the request took longer than its total time");
    EXPECT_FALSE(Meter.Post(Url("drip/__up"), 1000, nullptr));
    EXPECT_EQ(Meter.ErrorText(), "the request took longer than its total time");
    // Header lines that never end hold one call of the system's client; closing the request
    // under it ends that.
    EXPECT_FALSE(Meter.Get(Url("headers/meta"), Body));
    EXPECT_EQ(Meter.ErrorText(), "the request took longer than its total time");
    Meter.TotalTimeout = 60;

    // The transfers below hold back for longer than that.
    Meter.Timeout = 15;

    ASSERT_TRUE(Meter.Post(Url("__up?measId=1"), 3 * 262144 + 5, nullptr)) << Meter.ErrorText();
    EXPECT_EQ(Meter.Bytes(), 3 * 262144 + 5);
    ASSERT_TRUE(Meter.Get(Url("__down?measId=1&bytes=300000"), nullptr)) << Meter.ErrorText();
    EXPECT_EQ(Meter.Bytes(), 300000);
}

class SpeedTestPeerService : public SpeedTestPeer {
protected:
    testkit::TScratchFolder Folder;

    void SetUp() override
    {
        SpeedTestPeer::SetUp();
        SetDatabaseFolderFunc([this] { return Folder.Path(); });
        FreeDatabase();
    }
    void TearDown() override
    {
        FreeDatabase();
        SetDatabaseFolderFunc(nullptr);
    }

    // Loopback only, passes up to 8 MiB: the system takes the first megabytes of an upload at
    // once, so only a pass larger than its buffers spans two rate samples.
    std::unique_ptr<TAutoSpeedTest> Make(const std::string& Base)
    {
        auto T = std::make_unique<TAutoSpeedTest>();
        T->BaseUrl = Url(Base);
        const uint8_t Loopback[4] = {127, 0, 0, 1};
        std::memcpy(&T->PingTarget, Loopback, 4);
        T->MaxPassSize = 8388608;
        T->Meter().Timeout = 2;
        T->platform::TThread::Start();
        return T;
    }

    int64_t RowCount()
    {
        TTallyraDB& DB = GetDatabase();
        TDBLock Lock(DB);
        TQueryCloser Closer(DB);
        DB.Prepare("SELECT COUNT(*) AS N FROM SPEEDTEST WHERE AVG_IN > 0 AND AVG_OUT > 0 AND IP_ADDRESS = "
                   "'198.51.100.7' AND ISP_NAME = 'Example Net' AND LOCATION = 'Frankfurt'");
        return DB.Step() ? DB.ColumnInt64ByName("N") : -1;
    }
};

TEST_F(SpeedTestPeerService, WholeTestIsStored)
{
    auto T = Make("");
    ASSERT_TRUE(PumpUntil([&] { return T->Ready(); })) << T->ErrorText();
    EXPECT_EQ(T->CountryCode, "DE");
    bool Finished = false;
    T->FinishedListeners.Add(this, [&](TAutoSpeedTest&) { Finished = true; });
    T->Start();
    ASSERT_TRUE(PumpUntil([&] { return Finished; }));
    EXPECT_TRUE(T->Saved()) << T->ErrorText();
    EXPECT_EQ(RowCount(), 1);
}

TEST_F(SpeedTestPeerService, BadServicesStoreNothing)
{
    struct TCase {
        const char* Base;
        const char* Error;
    };
    const TCase Unreachable[] = {
        {"garbage/", "Unexpected character at byte 0"},
        {"lying/", "the transfer was cut short"},
        {"stall/", nullptr},
    };
    for (const TCase& c : Unreachable) {
        SCOPED_TRACE(c.Base);
        auto T = Make(c.Base);
        bool Failed = false;
        T->FailedListeners.Add(this, [&](TAutoSpeedTest&) { Failed = true; });
        ASSERT_TRUE(PumpUntil([&] { return Failed; }));
        if (c.Error)
            EXPECT_EQ(T->ErrorText(), c.Error);
        else
            EXPECT_TRUE(IsTimeoutText(T->ErrorText())) << T->ErrorText();
        EXPECT_FALSE(T->CanStart());
    }
    // Uploads refused: the test runs to its end and stores no row.
    auto T = Make("broken/");
    ASSERT_TRUE(PumpUntil([&] { return T->Ready(); })) << T->ErrorText();
    bool Finished = false;
    T->FinishedListeners.Add(this, [&](TAutoSpeedTest&) { Finished = true; });
    T->Start();
    ASSERT_TRUE(PumpUntil([&] { return Finished; }));
    EXPECT_FALSE(T->Saved());
    EXPECT_EQ(RowCount(), 0);
}

} // namespace
} // namespace tallyra
