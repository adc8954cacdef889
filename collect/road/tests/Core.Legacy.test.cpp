/*
 * Builds a small old database, imports it and checks where its users and hourly rows land in the
 * current one. Import has three outcomes here: false without an old file, true once the file was
 * processed, even with no rows, and an exception that must leave the current database as it was. A
 * separate test covers hiding the old desk band.
 */
#include "Core.Legacy.h"

#include "Core.Monitoring.TestUtil.h"
#include "GUI.Adapters.h"

#include <gtest/gtest.h>

namespace tallyra {
namespace {

class LegacyImport : public test::TCollectTest {
protected:
    void SetUp() override
    {
        TCollectTest::SetUp();
        // Applications mode: the "Applications" row comes first.
        Exec("INSERT INTO ADAPTER (ID, NAME, KIND, DESC, ACTIVE) VALUES (1, 'apps', 3, 'Applications', 1),"
             " (2, 'eth0', 0, 'E', 1); INSERT INTO USER (NAME) VALUES ('alice')");
    }

    // Rows is the text of a VALUES list. An empty one skips the INSERT, which would be a syntax
    // error, and leaves just the table. Call it before Import, once per test, since the table is
    // created without IF NOT EXISTS.
    void MakeOld(const std::string& Rows)
    {
        TLegacyData::TImport Old(TLegacyData::OldDatabasePath());
        Old.Execute("CREATE TABLE USAGE (USER_NAME TEXT, DAY INTEGER, HOUR INTEGER, DATA_IN BIGINT, DATA_OUT BIGINT)");
        if (!Rows.empty()) Old.Execute("INSERT INTO USAGE VALUES " + Rows);
    }
};

TEST_F(LegacyImport, NoOldFileChangesNothing)
{
    EXPECT_FALSE(TLegacyData::Import());
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM USAGE"), std::vector<std::string>{"0"});
}

// Adapter 1 is active and comes first but is of the applications kind, so the rows must go to
// adapter 2. The name 'alice' is already a user and must not be doubled.
TEST_F(LegacyImport, UsersAndHourlyRowsLandOnTheFirstActiveInterface)
{
    // 45355 is 2024-03-04.
    std::string Values;
    // 24 hours for 2 users make 48 rows, and 48 * 100 gives the 4800 bytes expected below.
    for (int H = 0; H < 24; ++H)
        for (const char* User : {"alice", "bob"})
            Values +=
                std::string(Values.empty() ? "" : ",") + "('" + User + "', 45355, " + std::to_string(H) + ", 100, 10)";
    MakeOld(Values);
    EXPECT_TRUE(TLegacyData::Import());
    EXPECT_EQ(Rows("SELECT NAME FROM USER ORDER BY NAME"), (std::vector<std::string>{"alice", "bob"}));
    EXPECT_EQ(Rows("SELECT ADAPTER_ID, MIN(DAY), COUNT(*), SUM(DATA_IN) FROM USAGE GROUP BY ADAPTER_ID"),
              std::vector<std::string>{"2|2024-03-04|48|4800"});
    EXPECT_TRUE(TLegacyData::Import()); // again: the same rows are replaced
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM USAGE"), std::vector<std::string>{"48"});
}

TEST_F(LegacyImport, EmptyOldTableImportsNothingAndSucceeds)
{
    MakeOld("");
    EXPECT_TRUE(TLegacyData::Import());
    // The one user is 'alice' from SetUp.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM USER"), std::vector<std::string>{"1"});
}

TEST_F(LegacyImport, FailedImportLeavesNoTransactionForTheMinuteSave)
{
    MakeOld("('carol', 45355, 1, 5, 5)");
    // The applications row stays active, which shows that it is no fallback target.
    Exec("UPDATE ADAPTER SET ACTIVE = 0 WHERE KIND = 0"); // no interface to take the rows
    EXPECT_THROW(TLegacyData::Import(), ESQLiteException);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM USER"), std::vector<std::string>{"1"}); // carol rolled back
    EXPECT_EQ(GetDatabase().LockCount(), 0);
    TAdapterListEx List;
    List.LoadFromDatabase();
    // SQLite refuses a BEGIN inside an open transaction, so one left behind by the import could
    // break this save.
    EXPECT_NO_THROW(List.SaveToDatabase());
}

TEST(LegacyDeskBand, HideWithoutAnOldBandReturnsFalse)
{
#ifdef _WIN32
    // A system that cannot provide the tray object raises EOSError; that skips the test instead of
    // failing it.
    try {
        EXPECT_FALSE(TLegacyDeskBand::Hide());
    } catch (const platform::EOSError&) {
        GTEST_SKIP() << "no tray desk band object in this system";
    }
#else
    EXPECT_FALSE(TLegacyDeskBand::Hide());
#endif
}

} // namespace
} // namespace tallyra
