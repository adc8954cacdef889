// The statistics' writes under injected I/O faults: for every N, the N-th write and, apart, the
// N-th sync fails. After each, the file must pass SQLite's integrity check and hold either the
// state before the command or the whole change, never a part of it.
#include "GUI.UsageData.Seed.h"

#include "Testkit.SqliteFaults.h"

namespace tallyra::test {
namespace {

using testkit::TSqliteFault;

class UsageDataFaults : public UsageSeed, public ::testing::WithParamInterface<TSqliteFault> {
protected:
    // Made before the database opens, so that it opens through it; the base opens in SetUp.
    testkit::TSqliteFaultVfs Faults;

    std::string State()
    {
        TDBLock Guard(*DB);
        DB->QueryTable("SELECT (SELECT group_concat(EXCLUDED) FROM PROCESS), (SELECT COUNT(*) FROM USER),"
                       " (SELECT COUNT(*) FROM USAGE), SUM(DATA_IN), SUM(DATA_OUT) FROM USAGE");
        std::string Text;
        for (int c = 0; c < DB->TableColumns(); ++c) Text += DB->TableValue(DB->TableColumns() + c) + " ";
        DB->FreeTable();
        return Text + Totals();
    }
    // What the pages read (the summary tables), beside the rows themselves above.
    std::string Totals()
    {
        const TUsageItem U = DB->GetUsageTotals(sfAll, "", "", 0, Today);
        return std::to_string(U.DataIn) + "/" + std::to_string(U.DataOut);
    }

    // Runs Command with the N-th write or sync failing, for every N until one run gets through;
    // Undo brings the database back to Before between the rounds.
    template <typename TCommand, typename TUndo> void Loop(TCommand Command, TUndo Undo)
    {
        const std::string Before = State();
        Command();
        const std::string After = State();
        ASSERT_NE(Before, After);
        Undo();
        ASSERT_EQ(State(), Before);
        int Failures = 0;
        for (int N = 1;; ++N) {
            ASSERT_LT(N, 1000) << "the command never got through";
            SCOPED_TRACE("fault at call " + std::to_string(N));
            Faults.Arm(GetParam(), N);
            bool Failed = false;
            try {
                Command();
            } catch (const ESQLiteException&) {
                Failed = true;
            }
            const bool Fired = Faults.Fired();
            Faults.Disarm();
            EXPECT_EQ(DB->LockCount(), 0);
            EXPECT_EQ(testkit::SqliteIntegrity(Folder.File("stats.db3")), "ok");
            EXPECT_EQ(State(), Failed ? Before : After) << "a part of the command stayed";
            if (!Fired) {
                EXPECT_FALSE(Failed);
                break;
            }
            Failures += Failed;
            if (!Failed) Undo();
            if (HasFailure()) break;
        }
        EXPECT_GT(Failures, 0) << "no injected fault reached the command";
    }
};

TEST_P(UsageDataFaults, ExclusionIsWholeOrNothing)
{
    Loop([&] { SetApplicationExcluded(*DB, "app.exe", "App", true); },
         [&] { SetApplicationExcluded(*DB, "app.exe", "App", false); });
}

TEST_P(UsageDataFaults, ResetIsWholeOrNothing)
{
    const std::string Copy = Folder.File("before.db3");
    BackupStatistics(*DB, Copy);
    Loop([&] { ResetUsage(*DB, "bob"); }, [&] { RestoreStatistics(*DB, Copy); });
}

INSTANTIATE_TEST_SUITE_P(Faults, UsageDataFaults, ::testing::Values(TSqliteFault::sfWrite, TSqliteFault::sfSync),
                         [](const auto& Info) { return Info.param == TSqliteFault::sfWrite ? "Write" : "Sync"; });

} // namespace
} // namespace tallyra::test
