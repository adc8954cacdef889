// The tray pop-up's cards from their sources: the periods' totals of a seeded database plus what
// the adapter list has not saved yet, the session, and the busiest applications.

#include "GUI.MainView.Tray.h"

#include "Core.ProcessTrack.h"
#include "Core.SettingsTestUtil.h"
#include "GUI.Adapters.h"
#include "GUI.UsageOverview.h"

#include <gtest/gtest.h>

namespace tallyra::test {
namespace {

TUsageItem Usage(uint64_t In, uint64_t Out)
{
    TUsageItem U;
    U.DataIn = In;
    U.DataOut = Out;
    return U;
}

class TrayCardsTest : public TSettingsEnvironment {
protected:
    void SetUp() override
    {
        TSettingsEnvironment::SetUp();
        GetSettings().WeekStartsOn = 1; // Monday: the week of Wednesday 2026-03-04 is 03-02 to 03-08
        GetSettings().MonthStartsOn = 1;
        // Hour 2 is "ignore": its bytes count in no card.
        Exec("UPDATE HOUR SET STATUS = CASE WHEN HOUR_DAY = 2 THEN 'I' ELSE 'N' END;"
             "INSERT INTO ADAPTER (ID, NAME, KIND, DESC, ACTIVE) VALUES (1, 'eth0', 0, 'E', 1);"
             "INSERT INTO USER (ID, NAME) VALUES (1, 'me');"
             "INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES"
             " (1, 1, '2026-03-04', 9, 1000, 100), (1, 1, '2026-03-04', 2, 7, 7),"
             " (1, 1, '2026-03-02', 13, 200, 20), (1, 1, '2026-03-01', 9, 30000, 3000),"
             " (1, 1, '2026-02-27', 9, 400000, 40000)");
        auto Item = std::make_unique<TAdapterItemEx>();
        Item->Name = "eth0";
        Item->PendingIn = 5;
        Item->PendingOut = 6;
        Item->SessionIn = 70;
        Item->SessionOut = 80;
        Eth = &List.Add(std::move(Item));
        Eth->SetActive(true);
    }
    void TearDown() override
    {
        List.Clear();
        TSettingsEnvironment::TearDown();
    }

    std::string Card(int Kind) { return BuildTrayCardHtml(Kind, List, GetDatabase(), Processes, Clock.Now()); }
    std::string Period(int Kind)
    {
        platform::TDateTime First = 0, Last = 0;
        return GetSettings().GetPeriod(Kind, Clock.Now(), First, Last);
    }

    TAdapterListEx List;
    TAdapterItemEx* Eth = nullptr;
    TProcessTrack Processes;
};

TEST_F(TrayCardsTest, PeriodCardsAddWhatIsPendingToTheFilesTotals)
{
    EXPECT_EQ(Card(2), TotalsCardHtml({"Today", Period(pkDay), Usage(1005, 106)}));
    EXPECT_EQ(Card(3), TotalsCardHtml({"This Week", Period(pkWeek), Usage(1205, 126)}));
    EXPECT_EQ(Card(4), TotalsCardHtml({"This Month", Period(pkMonth), Usage(31205, 3126)}));
    // An inactive source has nothing pending to show.
    Eth->SetActive(false);
    EXPECT_EQ(Card(2), TotalsCardHtml({"Today", Period(pkDay), Usage(1000, 100)}));
}

TEST_F(TrayCardsTest, SessionRateAndUnknownKinds)
{
    List.StartTime = Clock.Now() - 65.0 / 86400;
    EXPECT_EQ(Card(1), TotalsCardHtml({"Current session", GetFormatter().FormatDuration(65), Usage(70, 80)}));
    // A start in the future (the clock was set back) counts as none.
    List.StartTime = Clock.Now() + 1;
    EXPECT_EQ(Card(1), TotalsCardHtml({"Current session", GetFormatter().FormatDuration(0), Usage(70, 80)}));
    EXPECT_EQ(Card(0), RateCardHtml("Current transfer rate", 0, 0));
    EXPECT_EQ(Card(6), "");
    EXPECT_EQ(Card(-1), "");
}

TEST_F(TrayCardsTest, ApplicationsCardListsTheThreeBusiestByDescription)
{
    uint64_t Unit = 0;
    auto AddProcess = [this, &Unit](uint64_t Number, const char* Description, const char* File, int Seconds,
                                    bool Excluded) {
        TProcessItem Process;
        Process.Description = Description;
        Process.FileName = File;
        Process.Excluded = Excluded;
        TConnectionItem Connection("c", TConnectionEndpoint{});
        // Full seconds of 100 bytes received and 10 sent; the rate is their mean.
        for (int S = 0; S < Seconds; ++S) {
            Connection.RecvWindow.AddBytes(100);
            Connection.SendWindow.AddBytes(10);
            Connection.RecvWindow.Advance();
            Connection.SendWindow.Advance();
        }
        Unit = std::max(Unit, Connection.RecvRate());
        Process.Connections.try_emplace(1, std::move(Connection));
        TProcessTableLock Table(Processes);
        Table.Processes().try_emplace(Number, std::move(Process));
    };
    EXPECT_EQ(Card(5), AppsCardHtml("Applications", {}));
    // Two processes of one description count as one application.
    AddProcess(1, "Browser", "C:\\b\\b.exe", 60, false);
    AddProcess(2, "Browser", "D:\\b\\b.exe", 60, false);
    AddProcess(3, "", "C:\\t\\tool.exe", 60, false);
    AddProcess(4, "Mail", "C:\\m\\m.exe", 60, false);
    AddProcess(5, "Hidden", "C:\\h\\h.exe", 60, true);
    AddProcess(6, "Zed", "C:\\z\\z.exe", 0, false);
    ASSERT_GT(Unit, 0u);
    const std::vector<TAppRate> Apps = BusiestApplications(Processes, 3);
    ASSERT_EQ(Apps.size(), 3u);
    EXPECT_EQ(Apps[0].Name, "Browser");
    EXPECT_EQ(Apps[0].InRate, 2 * Unit);
    EXPECT_EQ(Apps[1].Name, "C:\\t\\tool.exe"); // no description: the file name; ties keep the names' order
    EXPECT_EQ(Apps[2].Name, "Mail");
    EXPECT_EQ(Card(5), AppsCardHtml("Applications", Apps));
    EXPECT_EQ(BusiestApplications(Processes, 10).size(), 4u); // the excluded one never
}

} // namespace
} // namespace tallyra::test
