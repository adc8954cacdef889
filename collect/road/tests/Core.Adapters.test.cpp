/*
 * Feeds counter samples to a TAdapterItem and checks the histories, pending bytes and session
 * totals that come out, then does the same for items whose readings come from a remote worker. The
 * plain cases call AddSample by hand and need no database. The AdapterItemRemote cases need
 * ADAPTER rows and a registered factory, because there a text travels from the worker through Poll
 * into both the row and the item's Name.
 */
#include "Core.Adapters.h"

#include "Core.Monitoring.TestUtil.h"

#include <gtest/gtest.h>

#include <atomic>

namespace tallyra {
namespace {

using test::TCollectTest;

// Utc counts days, so callers add seconds as a fraction of 86400. In and Out are running counter
// values, not the bytes of one second.
TDeviceSample SampleAt(TDateTime Utc, uint64_t In, uint64_t Out)
{
    TDeviceSample Sample;
    Sample.Kind = ck64Bit;
    Sample.BytesIn = In;
    Sample.BytesOut = Out;
    Sample.Time = Utc;
    return Sample;
}

TEST(AdapterItem, GapRuleKeepsTotalsButShowsAQuietSecond)
{
    struct TCase {
        double Seconds;
        bool Pushed;
    };
    // The limit is inclusive and works in both directions: 15 s still reaches the graph and 15.5 s
    // does not, and a clock set back by 15 or 16 s is treated alike.
    const TCase Cases[] = {{1, true}, {15, true}, {15.5, false}, {16, false}, {-16, false}, {-15, true}};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Seconds);
        TAdapterItem Item;
        const TDateTime T0 = 45000.5;
        Item.AddSample(SampleAt(T0, 1000, 100));
        // The first sample is the baseline: zeros pushed, nothing counted.
        EXPECT_EQ(Item.InHistory.Count, 1);
        EXPECT_EQ(Item.InHistory.GetItem(0), 0u);
        EXPECT_EQ(Item.PendingIn, 0u);
        Item.AddSample(SampleAt(T0 + C.Seconds / 86400.0, 1500, 300));
        // 1500 - 1000 = 500 is booked whatever the gap; only the history entries below depend on
        // it.
        EXPECT_EQ(Item.PendingIn, 500u);
        EXPECT_EQ(Item.SessionOut, 200u);
        EXPECT_EQ(Item.InHistory.GetItem(0), C.Pushed ? 500u : 0u);
        EXPECT_EQ(Item.OutHistory.GetItem(0), C.Pushed ? 200u : 0u);
    }
}

TEST(AdapterItem, ResetClearsTotalsHistoriesAndBaseline)
{
    TAdapterItem Item;
    Item.AddSample(SampleAt(45000.5, 10, 10));
    Item.AddSample(SampleAt(45000.5 + 1 / 86400.0, 20, 30));
    Item.Reset();
    // The fields are unsigned, so one nonzero field cannot be cancelled by a negative one.
    EXPECT_EQ(Item.PendingIn + Item.PendingOut + Item.SessionIn + Item.SessionOut, 0u);
    EXPECT_EQ(Item.InHistory.Count, 0);
    EXPECT_EQ(Item.LastSampleTime, 0);
    // The next sample is a first reading again.
    Item.AddSample(SampleAt(45000.5 + 2 / 86400.0, 1000, 1000));
    // With the old baseline of 20 still in place this would be 980.
    EXPECT_EQ(Item.PendingIn, 0u);
}

// A worker whose configuration text the test sets.
class TConfigDevice : public TRemoteDevice {
public:
    // Stopping here, and not in the base destructor, ends the worker while Config and the
    // overrides still exist.
    ~TConfigDevice() override { TerminateAndWait(); }
    // Static, so that a test can read the count while the item holds no worker.
    static inline std::atomic<int> Created{0};
    static inline std::atomic<int> Resets{0};
    std::string Config;
    void Poll() override { PublishSample(MakeDeviceSample(ck64Bit, 0, 0)); }
    void SetConfig(const std::string& Text) override
    {
        platform::TCriticalSectionGuard Guard(Lock());
        Config = Text;
    }
    std::string GetConfig() override
    {
        platform::TCriticalSectionGuard Guard(Lock());
        // The returned copy is made before the guard is released, so no caller reads Config
        // outside the lock.
        return Config;
    }
    void Reset() override { ++Resets; }
};

class AdapterItemRemote : public TCollectTest {
protected:
    void SetUp() override
    {
        TCollectTest::SetUp();
        TConfigDevice::Created = 0;
        RegisterRemoteDeviceFactory(akUpnpRouter, [] {
            ++TConfigDevice::Created;
            return std::make_unique<TConfigDevice>();
        });
        // The second row exists to own 'gw-b', the name that the rename tests run into.
        Exec(
            "INSERT INTO ADAPTER (ID, NAME, KIND, DESC, ACTIVE) VALUES (1, 'gw-a', 2, 'A', 1), (2, 'gw-b', 2, 'B', 1)");
    }
    void TearDown() override
    {
        // The registration outlives the fixture object, so it is taken back here.
        RegisterRemoteDeviceFactory(akUpnpRouter, nullptr);
        TCollectTest::TearDown();
    }
};

TEST_F(AdapterItemRemote, ActivationStartsOneWorkerWithTheNameAsConfig)
{
    TAdapterItem Item;
    Item.Kind = akUpnpRouter;
    Item.Name = "gw-a";
    Item.SetActive(false); // inactive already: nothing
    EXPECT_EQ(TConfigDevice::Created, 0);
    Item.SetActive(true);
    // A repeated activation must keep the running worker; a second one would raise Created to 2.
    Item.SetActive(true);
    EXPECT_EQ(TConfigDevice::Created, 1);
    ASSERT_NE(Item.Device(), nullptr);
    EXPECT_EQ(Item.Device()->GetConfig(), "gw-a");
    Item.Reset();
    EXPECT_EQ(TConfigDevice::Resets, 1);
    Item.SetActive(false);
    EXPECT_EQ(Item.Device(), nullptr);
}

// Poll compares the worker's text with what the item knows and renames on a change. The row and
// Name must move together, or both stay as they were.
TEST_F(AdapterItemRemote, FollowConfigRenamesTheRowAndAConflictIsReportedOnce)
{
    TAdapterItem Item;
    Item.Kind = akUpnpRouter;
    Item.Name = "gw-a";
    Item.SetActive(true);
    // This reference is used until the end of the test, so it relies on a followed rename keeping
    // the same worker.
    auto& Device = static_cast<TConfigDevice&>(*Item.Device());
    Device.SetConfig("gw-a2");
    Item.Poll();
    EXPECT_EQ(Item.Name, "gw-a2");
    EXPECT_EQ(Rows("SELECT ID, NAME FROM ADAPTER ORDER BY ID"), (std::vector<std::string>{"1|gw-a2", "2|gw-b"}));

    // Both sources adopted one gateway: the name is taken.
    Device.SetConfig("gw-b");
    // Row 2 holds 'gw-b'. Only the first poll raises the error; the next ones meet the same
    // refused text and stay quiet, so a regular poll does not repeat it.
    EXPECT_THROW(Item.Poll(), ESQLiteException);
    EXPECT_NO_THROW(Item.Poll());
    EXPECT_NO_THROW(Item.Poll());
    EXPECT_EQ(Item.Name, "gw-a2");
    // A new text is tried again.
    Device.SetConfig("gw-c");
    Item.Poll();
    EXPECT_EQ(Item.Name, "gw-c");
    // A worker that has no text (yet) must not blank the row's configuration.
    Device.SetConfig("");
    Item.Poll();
    EXPECT_EQ(Item.Name, "gw-c");
    EXPECT_EQ(Rows("SELECT NAME FROM ADAPTER WHERE ID = 1"), std::vector<std::string>{"gw-c"});
}

// Rename writes the row at once, even for an inactive item, and must not activate it as a side
// effect.
TEST_F(AdapterItemRemote, RenameOfAnInactiveItemStartsNoWorker)
{
    TAdapterItem Item;
    Item.Kind = akUpnpRouter;
    Item.Name = "gw-a";
    Item.Rename("gw-z");
    EXPECT_EQ(Item.Name, "gw-z");
    EXPECT_EQ(Item.Device(), nullptr);
    EXPECT_EQ(TConfigDevice::Created, 0);
    EXPECT_EQ(Rows("SELECT NAME FROM ADAPTER WHERE ID = 1"), std::vector<std::string>{"gw-z"});
    // A failed rename leaves an active item running under its old name.
    Item.SetActive(true);
    EXPECT_THROW(Item.Rename("gw-b"), ESQLiteException);
    EXPECT_TRUE(Item.Active());
    // This asks only that a worker is present, not that it is the one from before the failed
    // rename.
    EXPECT_NE(Item.Device(), nullptr);
    EXPECT_EQ(Item.Name, "gw-z");
}

TEST(AdapterItem, RemoteItemWithoutAWorkerReportsFailedAndPushesZeros)
{
    TAdapterItem Item;
    Item.Kind = akSnmpRouter;
    Item.SetActive(true);
    EXPECT_TRUE(Item.DeviceFailed());
    Item.Poll();
    // The history still gets its entry, so the graph moves on without a worker.
    EXPECT_EQ(Item.InHistory.Count, 1);
    TAdapterItem Local;
    Local.SetActive(true);
    // An active item of the default kind has no worker either, yet that is no failure: it does not
    // depend on one.
    EXPECT_FALSE(Local.DeviceFailed());
    EXPECT_EQ(Local.GetDisplayName(), "");
    Local.Kind = akApplications;
    EXPECT_EQ(Local.GetDisplayName(), "Applications");
}

} // namespace
} // namespace tallyra
