#include "GUI.Adapters.h"

#include "Core.Monitoring.TestUtil.h"
#include "Core.ProcessTrack.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tallyra {
namespace {

using platform::EncodeDate;

class AdapterRoad : public test::TCollectTest {
protected:
    TAdapterListEx List;
    const TDateTime Day = EncodeDate(2024, 3, 4);

    void SetUp() override
    {
        TCollectTest::SetUp();
        Interfaces = {{"{eth0}", "Ethernet", 1000000, 500000, 10, 10, true},
                      {"{wlan0}", "Wi-Fi", 7000, 7000, 1, 1, false}};
        List.LoadFromDatabase();
    }
    void TearDown() override
    {
        List.Clear();
        ProcessTrack().Clear();
        TCollectTest::TearDown();
    }

    // One heartbeat: the counters move, a second passes, the list refreshes.
    void Second(uint64_t EthIn, uint64_t EthOut)
    {
        If("{eth0}").In += EthIn;
        If("{eth0}").Out += EthOut;
        If("{eth0}").PacketsIn += 1;
        If("{eth0}").PacketsOut += 1;
        Clock.Advance(1000);
        List.SyncWithInterfaces();
    }

    TAdapterItemEx* Find(const std::string& Name)
    {
        for (const auto& Item : List.Items())
            if (Item->Name == Name) return Item.get();
        return nullptr;
    }

    TUsageItem Saved(const std::string& Source)
    {
        return GetDatabase().GetUsageTotals(sfAll, "alice", Source, Day, Day);
    }
};

TEST_F(AdapterRoad, CountersBecomeHistoriesAndTheMinuteSaveWritesHourlyRows)
{
    List.SyncWithInterfaces(); // start-up refresh: baselines
    ASSERT_EQ(List.Count(), 3u); // Applications, then the interfaces in snapshot order
    TAdapterItemEx* Eth = Find("{eth0}");
    TAdapterItemEx* Wlan = Find("{wlan0}");
    ASSERT_TRUE(Eth && Wlan);
    EXPECT_TRUE(Eth->Active()); // it has a gateway
    EXPECT_FALSE(Wlan->Active()); // it has none
    EXPECT_EQ(Eth->Description, "Ethernet");

    uint64_t In = 0, Out = 0;
    for (int S = 1; S <= 60; ++S) {
        Second(1000 * S, 10 * S);
        In += 1000 * S;
        Out += 10 * S;
        If("{wlan0}").In += 5; // inactive: counted in the item, never summed or saved
    }
    EXPECT_EQ(Eth->InHistory.GetItem(0), 60000u);
    EXPECT_EQ(Eth->InHistory.GetItem(59), 1000u);
    EXPECT_EQ(List.InHistory.GetItem(0), 60000u);
    EXPECT_EQ(List.OutHistory.GetItem(0), 600u);
    EXPECT_EQ(List.InHistory.Count, 61);
    EXPECT_EQ(List.GetPendingTotals().DataIn, In);
    EXPECT_EQ(Wlan->PendingIn, 295u); // its last 5 bytes are not read yet

    List.SaveToDatabase();
    EXPECT_EQ(Saved("{eth0}").DataIn, In);
    EXPECT_EQ(Saved("{eth0}").DataOut, Out);
    EXPECT_EQ(List.GetPendingTotals().Total(), 0u);
    EXPECT_EQ(List.GetSessionTotals().DataIn, In);
    // An interface without a gateway has no row until it is activated.
    EXPECT_EQ(Rows("SELECT NAME, KIND, ACTIVE FROM ADAPTER ORDER BY ID"), (std::vector<std::string>{"{eth0}|0|1"}));

    // A second save in the same hour adds to the same row.
    Second(5, 6);
    List.SaveToDatabase();
    EXPECT_EQ(Saved("{eth0}").DataIn, In + 5);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM USAGE"), std::vector<std::string>{"1"});

    // A quiet minute writes nothing for the adapters.
    List.SaveToDatabase();
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM USAGE"), std::vector<std::string>{"1"});

    // The pending bytes are booked to the hour of the save.
    Clock.SetNow(platform::EncodeDateTime(2024, 3, 4, 11, 0, 30, 0));
    Second(7, 8);
    List.SaveToDatabase();
    EXPECT_EQ(Rows("SELECT HOUR, DATA_IN, DATA_OUT FROM USAGE ORDER BY HOUR"),
              (std::vector<std::string>{"10|" + std::to_string(In + 5) + "|" + std::to_string(Out + 6), "11|7|8"}));
}

// The sources' rows are written a batch at a time: more sources than one batch, some quiet, each
// to its own row in the list's order, and a second save adds to the same rows.
TEST_F(AdapterRoad, ManySourcesEachGetTheirOwnRow)
{
    Interfaces.clear();
    for (int I = 0; I < 40; ++I) Interfaces.push_back({"{if" + std::to_string(I) + "}", "If", 0, 0, 0, 0, true});
    List.SyncWithInterfaces();
    const auto Minute = [&](uint64_t Scale) {
        for (int I = 0; I < 40; ++I) {
            if (I % 7 == 3) continue; // quiet: no row
            test::TScriptedIf& Counters = If("{if" + std::to_string(I) + "}");
            Counters.In += Scale * (I + 1);
            Counters.Out += Scale;
            ++Counters.PacketsIn;
            ++Counters.PacketsOut;
        }
        Clock.Advance(1000);
        List.SyncWithInterfaces();
        List.SaveToDatabase();
    };
    Minute(1);
    Minute(10);
    std::vector<std::string> Expected;
    for (int I = 0; I < 40; ++I)
        if (I % 7 != 3) Expected.push_back("{if" + std::to_string(I) + "}|" + std::to_string(11 * (I + 1)) + "|11");
    EXPECT_EQ(Rows("SELECT A.NAME, G.DATA_IN, G.DATA_OUT FROM USAGE G JOIN ADAPTER A ON A.ID = G.ADAPTER_ID "
                   "WHERE A.KIND = 0 ORDER BY G.ID"),
              Expected);
    EXPECT_EQ(Saved("{if39}").DataIn, 11u * 40);
}

// The summed histories are advanced by one push while nothing but pushes happened; they must read
// as the full sum over the active items whatever happens to the items in between.
TEST_F(AdapterRoad, SummedHistoriesAreTheSumOfTheActiveItemsEverySecond)
{
    List.SyncWithInterfaces();
    TAdapterItemEx* Eth = Find("{eth0}");
    TAdapterItemEx* Wlan = Find("{wlan0}");
    for (int S = 1; S <= 4000; ++S) { // more than one turn of the rings
        If("{eth0}").In += uint64_t(S);
        If("{eth0}").Out += 3;
        If("{wlan0}").In += uint64_t(S % 17);
        If("{wlan0}").Out += 1;
        if (S == 100 || S == 3700) Wlan->SetActive(true);
        if (S == 2000) Eth->Reset();
        if (S == 2500) Eth->InHistory.SetItem(7, 1234567);
        if (S == 3000) Wlan->SetActive(false);
        If("{eth0}").Present = S < 3200 || S > 3300;
        if (S == 3400) List.OutHistory.Clear(); // a reader that scribbles on the sums is not followed
        Clock.Advance(S == 1500 ? 20000 : 1000); // one gap: a quiet second in the graphs
        List.SyncWithInterfaces();
        if (S % 7 != 0 && S != 3400 && S != 2500) continue;
        auto In = std::make_unique<TTrafficHistory>();
        auto Out = std::make_unique<TTrafficHistory>();
        for (const auto& Item : List.Items())
            if (Item->Active()) {
                In->AddFrom(Item->InHistory);
                Out->AddFrom(Item->OutHistory);
            }
        ASSERT_TRUE(List.InHistory.SameContent(*In)) << "second " << S;
        ASSERT_TRUE(List.OutHistory.SameContent(*Out)) << "second " << S;
    }
}

TEST_F(AdapterRoad, DisconnectedInterfaceShowsNoTrafficAndReconnectsWithoutASpike)
{
    List.SyncWithInterfaces();
    Second(100, 100);
    TAdapterItemEx* Eth = Find("{eth0}");
    EXPECT_EQ(Eth->InHistory.GetItem(0), 100u);
    If("{eth0}").Present = false;
    for (int S = 0; S < 20; ++S) {
        Clock.Advance(1000);
        List.SyncWithInterfaces();
    }
    EXPECT_EQ(Eth->InHistory.GetItem(0), 0u);
    // Back after 21 s with its counters moved on: the bytes count, the graph shows a quiet second.
    If("{eth0}").Present = true;
    Second(5000, 0);
    EXPECT_EQ(Eth->InHistory.GetItem(0), 0u);
    EXPECT_EQ(Eth->PendingIn, 5100u);
    Second(7, 0);
    EXPECT_EQ(Eth->InHistory.GetItem(0), 7u);
}

TEST_F(AdapterRoad, UnreadCountersPushZero)
{
    List.SyncWithInterfaces();
    If("{eth0}").CountersValid = false;
    Second(100, 100);
    EXPECT_EQ(Find("{eth0}")->InHistory.GetItem(0), 0u);
    EXPECT_EQ(Find("{eth0}")->PendingIn, 0u);
}

void AddApplications()
{
    TProcessTableLock Table(ProcessTrack());
    for (const auto& [Id, Path, In, Out] :
         {std::tuple{1, "C:\\Apps\\browser.exe", 700u, 70u}, std::tuple{2, "C:\\Apps\\mail.exe", 300u, 30u}}) {
        TProcessItem P;
        P.FileName = Path;
        P.Description = "App";
        TConnectionEndpoint End;
        TConnectionItem C("c", End);
        C.AddTraffic(In, Out);
        P.Connections.insert_or_assign(1, std::move(C));
        Table.Processes().insert_or_assign(static_cast<uint64_t>(Id), std::move(P));
    }
}

TEST_F(AdapterRoad, ApplicationsRowIsTheSumOfTheNotExcludedApplications)
{
    Find(ApplicationsAdapterName)->SetActive(true);
    AddApplications();
    List.SyncWithInterfaces();
    List.SaveToDatabase();
    EXPECT_EQ(Saved(ApplicationsAdapterName).DataIn, 1000u);
    EXPECT_EQ(Rows("SELECT FILE_BASE FROM PROCESS ORDER BY ID"), (std::vector<std::string>{"browser.exe", "mail.exe"}));
    // A quiet minute still writes the pair with 0 added and the row stays.
    List.SaveToDatabase();
    EXPECT_EQ(Saved(ApplicationsAdapterName).DataOut, 100u);
    Exec("UPDATE PROCESS SET EXCLUDED = 1");
    List.SaveToDatabase();
    EXPECT_EQ(Saved(ApplicationsAdapterName).Total(), 0u);
    EXPECT_EQ(Rows("SELECT SUM(DATA_IN) FROM PROCESS_USAGE"), std::vector<std::string>{"1000"});
}

TEST_F(AdapterRoad, FailedSaveRollsBackKeepsThePendingBytesAndReportsOnce)
{
    List.SyncWithInterfaces();
    Second(1000, 10);
    Exec("ALTER TABLE USAGE RENAME TO USAGE_AWAY");
    List.MinuteSave();
    EXPECT_THROW(List.FinishSaving(), ESQLiteException);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM ADAPTER"), std::vector<std::string>{"0"}); // rolled back
    Second(500, 5);
    List.MinuteSave();
    EXPECT_NO_THROW(List.FinishSaving()); // the same fault again: not raised a second time
    EXPECT_EQ(List.GetPendingTotals().DataIn, 1500u);
    EXPECT_EQ(GetDatabase().LockCount(), 0);
    // Left to the heartbeat, a new error is told in the first second after the failed save ended.
    Exec("ALTER TABLE USAGE_AWAY RENAME TO USAGE;"
         "CREATE TRIGGER REFUSE BEFORE INSERT ON USAGE BEGIN SELECT RAISE(ABORT, 'refused'); END");
    List.MinuteSave();
    Second(1, 1);
    bool Raised = false;
    for (int Tries = 0; Tries < 10000 && !Raised; ++Tries) try {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            List.ReportMinuteSave();
        } catch (const ESQLiteException& E) {
            Raised = std::string(E.what()).find("refused") != std::string::npos;
        }
    EXPECT_TRUE(Raised);
    EXPECT_NO_THROW(List.ReportMinuteSave()); // told once
    EXPECT_NO_THROW(List.MinuteSave()); // the same fault again, not told again
    EXPECT_NO_THROW(List.FinishSaving());
    Exec("DROP TRIGGER REFUSE");
    List.MinuteSave();
    EXPECT_NO_THROW(List.FinishSaving());
    EXPECT_EQ(Saved("{eth0}").DataIn, 1501u);
    EXPECT_EQ(List.GetPendingTotals().DataIn, 0u);
}

// The minute save does not wait for the database: what it read is written on its own thread, and
// every byte counts once, in the file or pending, before, while and after it is written.
TEST_F(AdapterRoad, MinuteSaveWritesOnItsOwnThread)
{
    List.SyncWithInterfaces();
    Second(1000, 10);
    {
        TDBLock Busy(GetDatabase()); // a long statement elsewhere, or a slow disk
        List.MinuteSave();
        Second(200, 2); // counted while the save waits
        EXPECT_EQ(List.GetPendingTotals().DataIn, 1200u);
    }
    // Once committed and before the list has booked it, a reader holding the lock sees it once.
    for (;;) {
        TDBLock Reading(GetDatabase());
        const uint64_t InFile = Saved("{eth0}").DataIn;
        const uint64_t Pending = List.GetPendingTotals().DataIn;
        EXPECT_EQ(InFile + Pending, 1200u);
        if (InFile != 0) break;
    }
    List.FinishSaving();
    EXPECT_EQ(Saved("{eth0}").DataIn, 1000u);
    EXPECT_EQ(Find("{eth0}")->PendingIn, 200u);
    // A minute save still writing when the next is due leaves this minute's bytes for later.
    {
        TDBLock Busy(GetDatabase());
        List.MinuteSave();
        Second(30, 3);
        List.MinuteSave();
    }
    List.FinishSaving();
    EXPECT_EQ(Saved("{eth0}").DataIn, 1200u);
    List.SaveToDatabase();
    EXPECT_EQ(Saved("{eth0}").DataIn, 1230u);
    EXPECT_EQ(List.GetPendingTotals().DataIn, 0u);
}

// The windows that show saved traffic hear of a minute save once it is in the file: not when it
// starts, once per save, and never for one that failed.
TEST_F(AdapterRoad, AMinuteSaveIsToldOnceCommittedAndNeverWhenItFailed)
{
    List.SyncWithInterfaces();
    std::vector<uint64_t> Told; // what the file held each time
    List.OnMinuteSaved = [&] { Told.push_back(Saved("{eth0}").DataIn); };
    Second(1000, 10);
    {
        TDBLock Busy(GetDatabase());
        List.MinuteSave();
        List.ReportMinuteSave();
        EXPECT_TRUE(Told.empty()) << "told before the save was written";
    }
    for (int Tries = 0; Tries < 10000 && Told.empty(); ++Tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        List.ReportMinuteSave();
    }
    EXPECT_EQ(Told, std::vector<uint64_t>{1000});
    List.ReportMinuteSave();
    List.MinuteSave(); // nothing pending: a save of nothing, told when booked
    List.FinishSaving();
    EXPECT_EQ(Told, (std::vector<uint64_t>{1000, 1000}));

    Exec("ALTER TABLE USAGE RENAME TO USAGE_AWAY");
    Second(500, 5);
    List.MinuteSave();
    EXPECT_THROW(List.FinishSaving(), ESQLiteException);
    EXPECT_EQ(Told.size(), 2u) << "a failed save was told";
}

TEST_F(AdapterRoad, FailedCommitKeepsEveryPendingByte)
{
    Find(ApplicationsAdapterName)->SetActive(true);
    List.SyncWithInterfaces();
    Second(1000, 10);
    AddApplications();
    // Every statement succeeds and COMMIT fails: a deferred foreign key left broken.
    Exec("CREATE TABLE DANGLING (ADAPTER_ID INTEGER REFERENCES ADAPTER (ID) DEFERRABLE INITIALLY DEFERRED);"
         "CREATE TRIGGER BREAK_COMMIT AFTER INSERT ON USAGE BEGIN INSERT INTO DANGLING VALUES (-1); END");
    EXPECT_THROW(List.SaveToDatabase(), ESQLiteException);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM USAGE"), std::vector<std::string>{"0"});
    EXPECT_EQ(List.GetPendingTotals().DataIn, 1000u);
    uint64_t In = 0, Out = 0;
    {
        TProcessTableLock Table(ProcessTrack());
        Table.Processes().at(1).GetPending(In, Out);
    }
    EXPECT_EQ(In, 700u);

    Exec("DROP TRIGGER BREAK_COMMIT");
    List.SaveToDatabase();
    EXPECT_EQ(Saved("{eth0}").DataIn, 1000u);
    EXPECT_EQ(Saved(ApplicationsAdapterName).DataIn, 1000u);
    EXPECT_EQ(List.GetPendingTotals().DataIn, 0u);
    List.SaveToDatabase(); // cleared once committed: nothing is booked twice
    EXPECT_EQ(Saved(ApplicationsAdapterName).DataIn, 1000u);
    EXPECT_EQ(Saved("{eth0}").DataIn, 1000u);
}

TEST_F(AdapterRoad, PausingSavesBeforeItResets)
{
    List.SyncWithInterfaces();
    Second(1234, 56);
    List.ResetActiveItems();
    EXPECT_EQ(Saved("{eth0}").DataIn, 1234u);
    EXPECT_EQ(Find("{eth0}")->SessionIn, 0u);
    EXPECT_EQ(Find("{eth0}")->InHistory.Count, 0);
    // When the save fails the reset keeps what is pending.
    Second(1, 1);
    Second(100, 1);
    Exec("ALTER TABLE USAGE RENAME TO USAGE_AWAY");
    EXPECT_THROW(List.ResetActiveItems(), ESQLiteException);
    EXPECT_EQ(Find("{eth0}")->PendingIn, 100u);
    EXPECT_EQ(Find("{eth0}")->InHistory.Count, 0);
    // The same fault at the next pause or minute is not reported again; nothing is lost.
    Second(5, 5);
    EXPECT_NO_THROW(List.ResetActiveItems());
    EXPECT_NO_THROW(List.MinuteSave());
    EXPECT_EQ(Find("{eth0}")->PendingIn, 100u);
}

TEST_F(AdapterRoad, LoadKeepsTableOrderAndActivation)
{
    Exec("INSERT INTO ADAPTER (ID, NAME, KIND, DESC, ACTIVE) VALUES (5, '{b}', 0, 'B', 0), (3, '{a}', 0, 'A', 1),"
         " (9, 'apps', 3, 'Apps', 0)");
    List.LoadFromDatabase();
    ASSERT_EQ(List.Count(), 3u);
    EXPECT_EQ(List[0].Name, "{a}");
    EXPECT_TRUE(List[0].Active());
    EXPECT_EQ(List[1].Name, "{b}");
    EXPECT_EQ(List[2].Kind, akApplications); // from the table: no second one added
    EXPECT_EQ(List.ActiveCount(), 1);
    EXPECT_TRUE(List.HasKind(akApplications));
    EXPECT_FALSE(List.HasKind(akSnmpRouter));
}

class TFakeGraph : public IGraphWindow {
public:
    static inline int Shown = 0, Raised = 0, Freed = 0;
    std::string Caption;
    ~TFakeGraph() override { ++Freed; }
    void SetCaption(const std::string& Text) override { Caption = Text; }
    void Show() override { ++Shown; }
    void BringToFront() override { ++Raised; }
};

TEST_F(AdapterRoad, GraphWindowIsSingleAndClosesWithDeactivation)
{
    SetGraphWindowFactory([](const std::string&) { return std::make_unique<TFakeGraph>(); });
    int Changes = 0;
    List.OnGraphChange = [&Changes](TAdapterItemEx&) { ++Changes; };
    List.SyncWithInterfaces();
    TAdapterItemEx* Eth = Find("{eth0}");
    Eth->ShowGraph();
    Eth->ShowGraph();
    EXPECT_EQ(TFakeGraph::Shown, 1);
    EXPECT_EQ(TFakeGraph::Raised, 1);
    EXPECT_EQ(Changes, 1);
    EXPECT_EQ(static_cast<TFakeGraph*>(Eth->Graph())->Caption, "Ethernet");
    TTrafficHistory R, S;
    Second(42, 0);
    Eth->Graph()->OnGetData(R, S);
    EXPECT_EQ(R.GetItem(0), 42u);
    EXPECT_TRUE(List.AnyGraphOpen());
    Eth->SetActive(false);
    EXPECT_FALSE(Eth->HasGraph());
    EXPECT_EQ(TFakeGraph::Freed, 1);
    SetGraphWindowFactory(nullptr);
}

} // namespace
} // namespace tallyra
