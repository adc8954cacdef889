// The import of the old database with the N-th write and, apart, the N-th sync of the program's
// database failing, for every N: the file must stay whole, what was committed before must stay,
// and the import must be there in full or not at all, with the database free for the next write.
#include "Core.Legacy.h"

#include "Core.Monitoring.TestUtil.h"
#include "Testkit.SqliteFaults.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tallyra {
namespace {

using testkit::TSqliteFault;

class LegacyImportFaults : public test::TCollectTest {
protected:
    testkit::TSqliteFaultVfs Faults; // before the database opens, so that it opens through it

    void SetUp() override
    {
        TCollectTest::SetUp();
        Exec("INSERT INTO ADAPTER (ID, NAME, KIND, DESC, ACTIVE) VALUES (1, 'eth0', 0, 'E', 1);"
             "INSERT INTO USER (NAME) VALUES ('alice')");
        // Rows over several pages of both tables and their indexes.
        TLegacyData::TImport Old(TLegacyData::OldDatabasePath());
        Old.Execute("CREATE TABLE USAGE (USER_NAME TEXT, DAY INTEGER, HOUR INTEGER, DATA_IN BIGINT, DATA_OUT BIGINT)");
        std::string Values;
        for (int Day = 0; Day < 4; ++Day)
            for (int H = 0; H < 24; ++H)
                for (const char* User : {"alice", "bob", "carol"})
                    Values += std::string(Values.empty() ? "" : ",") + "('" + User + "', " +
                              std::to_string(45300 + Day) + ", " + std::to_string(H) + ", 1000, 10)";
        Old.Execute("INSERT INTO USAGE VALUES " + Values);
    }
};

TEST_F(LegacyImportFaults, EveryFailedWriteOrSyncLeavesTheFileWholeAndTheImportWholeOrAbsent)
{
    const std::vector<std::string> Committed{"alice|2024-03-04|7|5"};
    const std::string CommittedQuery =
        "SELECT U.NAME, DAY, DATA_IN, DATA_OUT FROM USAGE JOIN USER U ON U.ID = USER_ID WHERE DAY = '2024-03-04'";
    const std::string ImportQuery = "SELECT COUNT(*), COALESCE(SUM(DATA_IN), 0) FROM USAGE WHERE DAY <> '2024-03-04'";
    for (const TSqliteFault Kind : {TSqliteFault::sfWrite, TSqliteFault::sfSync}) {
        const int Failures = testkit::RunFaultLoop(
            Faults, Kind,
            [&] {
                Exec("DELETE FROM USAGE; DELETE FROM USER WHERE NAME <> 'alice';"
                     "INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES "
                     "(1, (SELECT ID FROM USER WHERE NAME = 'alice'), '2024-03-04', 10, 7, 5)");
            },
            [&] { return TLegacyData::Import(); },
            [&](bool Failed, bool Last) {
                EXPECT_EQ(testkit::SqliteIntegrity(GetDatabase().FileName()), "ok");
                EXPECT_EQ(GetDatabase().LockCount(), 0);
                EXPECT_EQ(Rows(CommittedQuery), Committed);
                const std::vector<std::string> Imported = Rows(ImportQuery);
                const std::vector<std::string> Users = Rows("SELECT NAME FROM USER ORDER BY NAME");
                const std::vector<std::string> Whole{"288|288000"};
                const std::vector<std::string> AllUsers{"alice", "bob", "carol"};
                if (Failed) {
                    EXPECT_TRUE(Imported == Whole || Imported == std::vector<std::string>{"0|0"}) << Imported[0];
                    EXPECT_EQ(Users == AllUsers, Imported == Whole) << "users and rows apart";
                } else {
                    EXPECT_EQ(Imported, Whole);
                    EXPECT_EQ(Users, AllUsers);
                }
                // Nothing stays open: the next write of the program goes through.
                EXPECT_NO_THROW(Exec("UPDATE ADAPTER SET DESC = 'E' WHERE ID = 1"));
                if (Last) { EXPECT_EQ(Imported, Whole); }
            },
            400);
        EXPECT_GT(Failures, 0) << "no injected fault reached the import";
        RecordProperty(Kind == TSqliteFault::sfWrite ? "failed_writes" : "failed_syncs", Failures);
    }
}

} // namespace
} // namespace tallyra
