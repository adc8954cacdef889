// The save under injected I/O faults, made by the caller and by the minute save's own thread: for
// every N, the N-th write and, apart, the N-th sync of one save fails. After each, the file must pass SQLite's integrity check, hold what was
// committed before or the whole new save (never a part), and every byte must be either in the
// file or still pending in memory, so that the next save books it exactly once.
#include "GUI.Adapters.h"

#include "Core.DBFaults.h"
#include "Core.Monitoring.TestUtil.h"
#include "Core.ProcessTrack.h"
#include "Testkit.SqliteFaults.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>

namespace tallyra {
namespace {

using testkit::TSqliteFault;

class AdapterSaveFaults : public test::TCollectTest,
                          public ::testing::WithParamInterface<std::tuple<TSqliteFault, bool>> {
protected:
    testkit::TSqliteFaultVfs Faults; // before the database opens, so that it opens through it
    TAdapterListEx List;
    const TDateTime Day = platform::EncodeDate(2024, 3, 4);
    uint64_t FedIn = 0, FedOut = 0, FedApps = 0;

    void SetUp() override
    {
        TCollectTest::SetUp();
        Interfaces = {{"{eth0}", "Ethernet", 1000000, 500000, 10, 10, true}};
        List.LoadFromDatabase();
        Find(ApplicationsAdapterName)->SetActive(true);
        List.SyncWithInterfaces();
    }
    void TearDown() override
    {
        Faults.Disarm();
        List.Clear();
        ProcessTrack().Clear();
        TCollectTest::TearDown();
    }

    TAdapterItemEx* Find(const std::string& Name)
    {
        for (const auto& Item : List.Items())
            if (Item->Name == Name) return Item.get();
        return nullptr;
    }

    // Two seconds of interface traffic and one new connection's bytes for an application.
    void Traffic(int Round)
    {
        for (int S = 0; S < 2; ++S) {
            If("{eth0}").In += 1000 + Round;
            If("{eth0}").Out += 10 + S;
            If("{eth0}").PacketsIn += 1;
            If("{eth0}").PacketsOut += 1;
            FedIn += 1000 + Round;
            FedOut += 10 + S;
            Clock.Advance(1000);
            List.SyncWithInterfaces();
        }
        TProcessTableLock Table(ProcessTrack());
        TProcessItem& Process = Table.Processes()[uint64_t(1 + Round % 3)];
        if (Process.FileName.empty()) {
            Process.FileName = "C:\\Apps\\app" + std::to_string(Round % 3) + ".exe";
            Process.Description = "App";
        }
        TConnectionItem Connection("c", TConnectionEndpoint());
        Connection.AddTraffic(100 + Round, 1);
        Process.Connections.insert_or_assign(uint64_t(Round), std::move(Connection));
        FedApps += 100 + Round;
    }

    uint64_t PendingApps()
    {
        uint64_t Sum = 0;
        TProcessTableLock Table(ProcessTrack());
        for (const auto& [Id, Process] : Table.Processes()) {
            uint64_t In = 0, Out = 0;
            Process.GetPending(In, Out);
            Sum += In;
        }
        return Sum;
    }

    // True when the save raised its error.
    bool SaveFailed()
    {
        try {
            if (std::get<1>(GetParam())) {
                List.MinuteSave();
                List.FinishSaving();
            } else {
                List.SaveToDatabase();
            }
        } catch (const ESQLiteException&) {
            return true;
        }
        return false;
    }

    TUsageItem Saved(const std::string& Source)
    {
        return GetDatabase().GetUsageTotals(sfAll, "alice", Source, Day, Day);
    }

    // Every byte fed is in the file or pending, once.
    void ExpectNothingLost()
    {
        const TAdapterItemEx* Eth = Find("{eth0}");
        EXPECT_EQ(Saved("{eth0}").DataIn + Eth->PendingIn, FedIn);
        EXPECT_EQ(Saved("{eth0}").DataOut + Eth->PendingOut, FedOut);
        EXPECT_EQ(Saved(ApplicationsAdapterName).DataIn + PendingApps(), FedApps);
    }
};

TEST_P(AdapterSaveFaults, EveryFailedWriteOrSyncKeepsTheFileWholeAndThePendingBytes)
{
    Traffic(0);
    List.SaveToDatabase();
    int Failures = 0;
    for (int N = 1;; ++N) {
        ASSERT_LT(N, 1000) << "the save never got through";
        SCOPED_TRACE("fault at call " + std::to_string(N));
        Traffic(N);
        const uint64_t Before = Saved("{eth0}").DataIn;
        const uint64_t Pending = Find("{eth0}")->PendingIn;
        Faults.Arm(std::get<0>(GetParam()), N);
        const bool Failed = SaveFailed();
        const bool Fired = Faults.Fired();
        Faults.Disarm();
        EXPECT_EQ(GetDatabase().LockCount(), 0);
        EXPECT_EQ(testkit::SqliteIntegrity(GetDatabase().FileName()), "ok");
        const uint64_t After = Saved("{eth0}").DataIn;
        if (Failed)
            EXPECT_EQ(After, Before) << "a failed save left a part of itself";
        else
            EXPECT_EQ(After, Before + Pending);
        ExpectNothingLost();
        if (!Fired) {
            EXPECT_FALSE(Failed);
            break;
        }
        Failures += Failed;
        // The next save, without a fault, books what the failed one kept.
        EXPECT_FALSE(SaveFailed());
        ExpectNothingLost();
        EXPECT_EQ(Find("{eth0}")->PendingIn, 0u);
        EXPECT_EQ(Saved("{eth0}").DataIn, FedIn);
        if (HasFailure()) break;
    }
    EXPECT_GT(Failures, 0) << "no injected fault reached the save";
    RecordProperty("failed_saves", Failures);
}

INSTANTIATE_TEST_SUITE_P(Faults, AdapterSaveFaults,
                         ::testing::Combine(::testing::Values(TSqliteFault::sfWrite, TSqliteFault::sfSync),
                                            ::testing::Bool()),
                         [](const auto& Info) {
                             return std::string(std::get<0>(Info.param) == TSqliteFault::sfWrite ? "Write" : "Sync") +
                                    (std::get<1>(Info.param) ? "OnTheMinuteThread" : "");
                         });

// Renaming a source under I/O faults: its row and the item take the new name, or both keep the old.
TEST(AdapterRenameFaults, ARenameIsWholeOrAbsent)
{
    std::unique_ptr<TAdapterItem> Item;
    test::ExpectDatabaseWriteWholeOrAbsent(
        [&](TTallyraDB& DB) {
            {
                TDBLock Guard(DB);
                DB.Execute("INSERT INTO ADAPTER (ID, NAME, KIND, DESC, ACTIVE) VALUES (1, 'gw-a', 2, 'G', 0)");
            }
            Item = std::make_unique<TAdapterItem>();
            Item->Kind = akUpnpRouter;
            Item->Name = "gw-a";
        },
        [&](TTallyraDB&) { Item->Rename("gw-z"); },
        [&](TTallyraDB& DB) { return test::Query(DB, "SELECT NAME FROM ADAPTER") + Item->Name; });
}

} // namespace
} // namespace tallyra
