/*
 * Fills a scratch statistics database with known usage and keeps the same rows in memory, so that
 * tests can compare what the program reads with sums made without SQL. SetUp fixes the language
 * and the clock before it opens the database; Seed then writes the tables and records what it
 * writes in Rows, Apps and Peers. Expect adds up Rows under a filter through Matches. Rows that a
 * test writes or deletes later do not reach these lists, so Expect goes on describing the seed as
 * first written.
 */
#pragma once
// A statistics database of known hourly rows and the sums the pages must show, computed from the
// seed itself: three sources and the "Applications" source, users with a quote and with a NUL in
// their names, peak, off-peak and ignored hours (by hour, whatever the weekday), a DST change,
// two copies of one application, one without a description, one excluded, and two peers.

#include "Core.DB.h"
#include "Core.Lang.h"
#include "GUI.UsageData.h"
#include "Rtl.Clock.h"
#include "Rtl.DateTime.h"
#include "Testkit.Scratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tallyra::test {

using platform::EncodeDate;

// One USAGE row. Status is the hour's status at seeding, so it goes stale if a test changes HOUR.
struct TSeedRow {
    TDateTime Day;
    int Hour;
    std::string Adapter, User;
    uint64_t In, Out;
    char Status;
};

// One PROCESS_USAGE row. Process 4 is recorded here too, although its bytes are left out of the
// matching TSeedRow.
struct TSeedApp {
    TDateTime Day;
    int Hour;
    std::string User;
    int Process; // 1, 2: app.exe (two paths); 3: tool.exe without description; 4: ex.exe, excluded
    uint64_t In, Out;
};

struct TSeedPeer {
    TDateTime Day;
    int Hour;
    std::string Peer;
    uint64_t In, Out;
};

// Must give the same letters as the UPDATE of HOUR in Seed, or the expected sums and the database
// disagree.
inline char StatusOfHour(int Hour)
{
    return Hour == 9 || Hour == 13 ? 'P' : Hour == 2 ? 'I' : 'N';
}

// An empty name lets any user or source through, and sfAll any status. Under sfNotIgnored hour 2
// ('I') is turned away, while 9 ('P') and 22 ('N') pass.
inline bool Matches(const TUsageFilter& F, const std::string& Adapter, const std::string& User, char Status)
{
    if ((F.Status == sfOnPeak && Status != 'P') || (F.Status == sfOffPeak && Status != 'N') ||
        (F.Status == sfNotIgnored && Status == 'I'))
        return false;
    return (F.UserName.empty() || F.UserName == User) && (F.AdapterName.empty() || F.AdapterName == Adapter);
}

class UsageSeed : public ::testing::Test {
protected:
    testkit::TScratchFolder Folder;
    std::unique_ptr<TTallyraDB> DB;
    platform::TFakeClock Clock;
    platform::TClockOverride ClockOverride{Clock};
    std::unique_ptr<TLanguage> SavedLang;
    const TDateTime Today = EncodeDate(2025, 4, 5);
    // The position plus one is the ADAPTER.ID inserted in Seed, so both orders must stay the same.
    const std::vector<std::string> Adapters{"eth0", "wlan0", "router", "apps"};
    // The position plus one is the USER.ID. Without the length 3 the last name would end at its
    // NUL and be a second "x".
    const std::vector<std::string> Users{"alice", "bob", "o'brien", "x", std::string("x\0y", 3)};
    std::vector<TSeedRow> Rows;
    std::vector<TSeedApp> Apps;
    std::vector<TSeedPeer> Peers;

    void SetUp() override
    {
        SavedLang = ReplaceLang(std::make_unique<TLanguage>("[English]\n"));
        Clock.SetNow(Today + 0.5);
        DB = std::make_unique<TTallyraDB>(Folder.File("stats.db3"));
        Seed();
    }
    void TearDown() override
    {
        // Closed here and not left to the destructor: a derived fixture's members, such as a VFS
        // the database was opened through, are destroyed before this class's members.
        DB.reset();
        ReplaceLang(std::move(SavedLang));
    }

    // Two ascending runs of 7 and 12 days, one across the year's end and one across a month's end.
    // ExpectedPage relies on the order.
    std::vector<TDateTime> SeedDays() const
    {
        std::vector<TDateTime> Days;
        for (TDateTime D = EncodeDate(2024, 12, 28); D <= EncodeDate(2025, 1, 3); D += 1) Days.push_back(D);
        for (TDateTime D = EncodeDate(2025, 3, 25); D <= Today; D += 1) Days.push_back(D);
        return Days;
    }

    void Exec(const std::string& Sql)
    {
        TDBLock Guard(*DB);
        DB->Execute(Sql);
    }

    void Seed()
    {
        TDBLock Guard(*DB);
        TTransaction Transaction(*DB);
        DB->Execute("UPDATE HOUR SET STATUS = CASE WHEN HOUR_DAY IN (9, 13) THEN 'P' WHEN HOUR_DAY = 2 THEN 'I'"
                    " ELSE 'N' END;"
                    "INSERT INTO ADAPTER (ID, NAME, KIND, DESC, ACTIVE) VALUES (1, 'eth0', 0, 'E', 1),"
                    " (2, 'wlan0', 0, 'W', 1), (3, 'router', 1, 'R', 1), (4, 'apps', 3, 'A', 1);"
                    "INSERT INTO PROCESS (ID, FILE_NAME, FILE_BASE, FILE_DESC, EXCLUDED) VALUES"
                    " (1, 'C:\\a\\app.exe', 'app.exe', 'App', 0), (2, 'D:\\a\\app.exe', 'app.exe', 'App', 0),"
                    " (3, 'C:\\t\\tool.exe', 'tool.exe', '', 0), (4, 'C:\\x\\ex.exe', 'ex.exe', 'Ex', 1);"
                    "INSERT INTO PEER (ID, NAME) VALUES (1, 'desk'), (2, 'lap')");
        // Bound, not pasted into the text, because the names hold a quote and a NUL.
        DB->Prepare("INSERT INTO USER (ID, NAME) VALUES (?, ?)");
        for (size_t u = 0; u < Users.size(); ++u) {
            DB->BindInt(1, static_cast<int>(u + 1));
            DB->BindText(2, Users[u]);
            DB->ExecuteStatement();
        }
        DB->CloseQuery();
        const std::vector<TDateTime> Days = SeedDays();
        int64_t UsageId = 0;
        for (size_t d = 0; d < Days.size(); ++d)
            for (int Hour : {0, 2, 9, 13, 22}) {
                // The spring change: this hour does not exist that night.
                if (Days[d] == EncodeDate(2025, 3, 30) && Hour == 2) continue;
                for (size_t a = 0; a < Adapters.size(); ++a)
                    for (size_t u = 0; u < Users.size(); ++u) {
                        // Leaves out a third of the combinations, so that users and sources have
                        // gaps. With d, Hour and a at 0, users 0 and 3 are skipped and 1, 2 and 4
                        // kept.
                        if ((d + Hour + a + u) % 3 == 0) continue;
                        TSeedRow R{Days[d], Hour, Adapters[a], Users[u], 0, 0, StatusOfHour(Hour)};
                        if (Adapters[a] == "apps") {
                            for (int p = 1; p <= 4; ++p) {
                                const TSeedApp A{Days[d],
                                                 Hour,
                                                 Users[u],
                                                 p,
                                                 100 * d + 10 * p + u + 1,
                                                 static_cast<uint64_t>(Hour + p)};
                                // The source's row counts processes 1 to 3 only. The comma keeps
                                // both additions under the one condition.
                                if (p != 4) R.In += A.In, R.Out += A.Out;
                                Apps.push_back(A);
                            }
                        } else {
                            // For d = 2, hour 9, a = 1, u = 0 this gives 2000 + 333 + 7 + 0 + 1 =
                            // 2341 in and 1010 out. The final 1 keeps the row above zero bytes.
                            R.In = 1000 * d + 37 * Hour + 7 * a + u + 1;
                            R.Out = 500 * d + Hour + a;
                        }
                        InsertUsage(++UsageId, static_cast<int>(a + 1), static_cast<int>(u + 1), R);
                        // The last four entries of Apps are the ones just added for this row. They
                        // are written after it because they refer to its UsageId.
                        if (Adapters[a] == "apps")
                            for (auto It = Apps.end() - 4; It != Apps.end(); ++It)
                                DB->Execute("INSERT INTO PROCESS_USAGE (USAGE_ID, PROCESS_ID, DATA_IN, DATA_OUT)"
                                            " VALUES (" +
                                            std::to_string(UsageId) + ", " + std::to_string(It->Process) + ", " +
                                            std::to_string(It->In) + ", " + std::to_string(It->Out) + ")");
                        Rows.push_back(R);
                    }
            }
        // Every second day has peer traffic: d = 0, 4, 8 goes to "lap" and d = 2, 6, 10 to "desk",
        // in one ignored and one peak hour.
        for (size_t d = 0; d < Days.size(); d += 2)
            for (int Hour : {2, 13}) {
                const TSeedPeer P{Days[d], Hour, d % 4 ? "desk" : "lap", 3000 + d, 40 + static_cast<uint64_t>(Hour)};
                DB->Execute("INSERT INTO PEER_USAGE (PEER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES (" +
                            std::string(P.Peer == "desk" ? "1" : "2") + ", '" + TSQLiteDB::DateText(P.Day) + "', " +
                            std::to_string(Hour) + ", " + std::to_string(P.In) + ", " + std::to_string(P.Out) + ")");
                Peers.push_back(P);
            }
        Transaction.Commit();
    }

    // Takes no lock itself; the caller must hold it.
    void InsertUsage(int64_t Id, int Adapter, int User, const TSeedRow& R)
    {
        DB->Prepare(
            "INSERT INTO USAGE (ID, ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES (?, ?, ?, ?, ?, ?, ?)");
        DB->BindInt64(1, Id);
        DB->BindInt(2, Adapter);
        DB->BindInt(3, User);
        DB->BindDate(4, R.Day);
        DB->BindInt(5, R.Hour);
        DB->BindInt64(6, static_cast<int64_t>(R.In));
        DB->BindInt64(7, static_cast<int64_t>(R.Out));
        DB->ExecuteStatement();
        DB->CloseQuery();
    }

    // The seed's sums over the days Lo to Hi, with the first and last day that matched.
    TUsageItem Expect(const TUsageFilter& F, TDateTime Lo, TDateTime Hi) const
    {
        TUsageItem U;
        for (const TSeedRow& R : Rows)
            if (R.Day >= Lo && R.Day <= Hi && Matches(F, R.Adapter, R.User, R.Status) && R.In + R.Out > 0) {
                U.AddBytes(R.In, R.Out);
                // A start of 0 means no day has matched yet; a plain minimum would stay at 0.
                U.PeriodStart = U.PeriodStart == 0 ? R.Day : std::min(U.PeriodStart, R.Day);
                U.PeriodEnd = std::max(U.PeriodEnd, R.Day);
            }
        return U;
    }
};

} // namespace tallyra::test
