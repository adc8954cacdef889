// The settings save under injected I/O faults: for every N, the N-th write and, apart, the N-th
// sync of one save fails. After each, the file must pass SQLite's integrity check and hold either
// the options committed before or the whole new set, and the next save must write every change
// the failed one could not.
#include "Core.SettingsTestUtil.h"
#include "Testkit.SqliteFaults.h"

#include <gtest/gtest.h>

namespace tallyra::test {
namespace {

using testkit::TSqliteFault;

class SettingsSaveFaults : public TSettingsEnvironment, public ::testing::WithParamInterface<TSqliteFault> {
protected:
    testkit::TSqliteFaultVfs Faults; // before the database opens, so that it opens through it

    void TearDown() override
    {
        Faults.Disarm();
        TSettingsEnvironment::TearDown();
    }

    // Three options of different kinds, for round R.
    static void Change(TSettings& S, int R)
    {
        S.FontSize = 8 + R % 20;
        S.GraphOpacity = 100 - R % 50;
        S.CurrLang = "Lang" + std::to_string(R);
    }
    std::string StoredRound() { return Stored("FontSize") + " " + Stored("GraphOpacity") + " " + Stored("CurrLang"); }
    static std::string Expected(int R)
    {
        return "integer:" + std::to_string(8 + R % 20) + " integer:" + std::to_string(100 - R % 50) + " text:Lang" +
               std::to_string(R);
    }
};

TEST_P(SettingsSaveFaults, EveryFailedWriteOrSyncKeepsTheFileWholeAndTheChangesPending)
{
    TSettings& S = GetSettings();
    S.Load();
    Change(S, 0);
    S.Save();
    int Failures = 0;
    for (int N = 1;; ++N) {
        ASSERT_LT(N, 1000) << "the save never got through";
        SCOPED_TRACE("fault at call " + std::to_string(N));
        Change(S, N);
        Faults.Arm(GetParam(), N);
        bool Failed = false;
        try {
            S.Save();
        } catch (const ESQLiteException&) {
            Failed = true;
        }
        const bool Fired = Faults.Fired();
        Faults.Disarm();
        EXPECT_EQ(GetDatabase().LockCount(), 0);
        EXPECT_EQ(testkit::SqliteIntegrity(DbFile()), "ok");
        EXPECT_EQ(StoredRound(), Expected(Failed ? N - 1 : N)) << "the file holds a part of a save";
        if (!Fired) {
            EXPECT_FALSE(Failed);
            break;
        }
        Failures += Failed;
        S.Save();
        EXPECT_EQ(StoredRound(), Expected(N)) << "a change of the failed save was lost";
        if (HasFailure()) break;
    }
    EXPECT_GT(Failures, 0) << "no injected fault reached the save";
    RecordProperty("failed_saves", Failures);
}

INSTANTIATE_TEST_SUITE_P(Faults, SettingsSaveFaults, ::testing::Values(TSqliteFault::sfWrite, TSqliteFault::sfSync),
                         [](const auto& Info) { return Info.param == TSqliteFault::sfWrite ? "Write" : "Sync"; });

} // namespace
} // namespace tallyra::test
