// The window's texts and choices that do not need a window: the range, the header, the off
// notices, the users section, the overview's cards and where a reset's starting amount goes.

#include "GUI.UsageReport.h"

#include "Core.Formatter.h"
#include "Core.Lang.h"
#include "Core.ProcessTrack.h"
#include "GUI.Adapters.h"
#include "Rtl.DateTime.h"

#include <gtest/gtest.h>

namespace tallyra {
namespace {

// ReplaceLang hands back the language it displaces. The fixture keeps that one for the length of a
// test and puts it back in TearDown, so tests that run later do not see this language, which has a
// section header and no entries.
class UsageReportTexts : public ::testing::Test {
protected:
    std::unique_ptr<TLanguage> SavedLang;
    void SetUp() override { SavedLang = ReplaceLang(std::make_unique<TLanguage>("[English]\n")); }
    void TearDown() override { ReplaceLang(std::move(SavedLang)); }
};

TEST_F(UsageReportTexts, RangeAndHeader)
{
    const TDateTime Today = platform::Date();
    EXPECT_EQ(DayRangeText(0, Today), "");
    // The fractions are times of day, 06:00 and 18:00, and both ends fall on the same date, so one
    // word stands for the range. A range of zero, above, gives an empty text.
    EXPECT_EQ(DayRangeText(Today + 0.25, Today + 0.75), "Today");
    EXPECT_EQ(DayRangeText(Today - 1, Today), "Yesterday \xE2\x80\x93 Today");
    // An empty range leaves no separator in front; the bytes C2 B7 are the middle dot in UTF-8.
    // The computers page below shows the range alone, although hours, connection and user are
    // given too.
    EXPECT_EQ(UsageHeaderText(PageDay, "", "All Hours", "eth0", "alice"), "All Hours \xC2\xB7 eth0 \xC2\xB7 alice");
    EXPECT_EQ(UsageHeaderText(PageWeek, "Today", "Peak Hours", "All Connections", "bob"),
              "Today \xC2\xB7 Peak Hours \xC2\xB7 All Connections \xC2\xB7 bob");
    EXPECT_EQ(UsageHeaderText(PageComputers, "Today", "Peak Hours", "eth0", "bob"), "Today");
}

TEST_F(UsageReportTexts, OffNotices)
{
    EXPECT_NE(UsageOffNoticeText(PageApps, false, 1, true).find("not available"), std::string::npos);
    EXPECT_NE(UsageOffNoticeText(PageApps, true, 0, true).find("is off"), std::string::npos);
    EXPECT_EQ(UsageOffNoticeText(PageApps, true, 1, false), "");
    // The last flag counts for the computers page, which gives no notice on the next line although
    // the first flag is false and the number is 0. The applications page above has no notice with
    // the last flag false, and the day page below none with all three off.
    EXPECT_NE(UsageOffNoticeText(PageComputers, true, 1, false).find("Synchronisation"), std::string::npos);
    EXPECT_EQ(UsageOffNoticeText(PageComputers, false, 0, true), "");
    EXPECT_EQ(UsageOffNoticeText(PageDay, false, 0, false), "");
}

TEST_F(UsageReportTexts, UsersSectionHoldsAtMostSevenLinks)
{
    struct TCase {
        size_t Users, Links;
        bool More;
    };
    // With fewer than two users there is nothing to choose, so no links. From two on, a leading
    // link user:0 joins the names: 2 users give 3 links and 6 give 7. Seven would need 8, so the
    // seventh place goes to user:more, as it does for 30.
    for (const TCase& C : {TCase{0, 0, false}, TCase{1, 0, false}, TCase{2, 3, false}, TCase{6, 7, false},
                           TCase{7, 7, true}, TCase{30, 7, true}}) {
        std::vector<std::string> Names;
        for (size_t I = 0; I < C.Users; ++I) Names.push_back("u" + std::to_string(I));
        const std::vector<TUserLink> Links = UserLinks(Names);
        ASSERT_EQ(Links.size(), C.Links) << C.Users;
        if (Links.empty()) continue;
        EXPECT_EQ(Links[0].Href, "user:0");
        EXPECT_EQ(Links.back().Href == "user:more", C.More) << C.Users;
        EXPECT_EQ(Links[1].Caption, "u0");
        // The numbers run one ahead of the names: u0, the first name, is user:1 because user:0 is
        // taken by the leading link.
        EXPECT_EQ(Links[1].Href, "user:1");
    }
}

TEST_F(UsageReportTexts, OverviewCardsShowTheFiguresAndTheApplicationsByTheirShownNames)
{
    TFormatter& F = GetFormatter();
    TOverviewFigures Figures;
    Figures.Today = {0, 0, 0, 0, 3000, 1000};
    Figures.Month = {0, 0, 0, 0, 40000, 20000};
    Figures.Previous = {0, 0, 0, 0, 100000, 20000};
    Figures.MonthText = "December";
    Figures.PreviousText = "Nov <2026>";
    Figures.DaysElapsed = 10;
    Figures.DaysInPeriod = 31;
    TProcessUsageItem Browser, Tool;
    Browser.FileBase = "b.exe";
    Browser.FileDesc = "Browser & Co";
    Browser.DataIn = 9000;
    Tool.FileBase = "tool.exe";
    Tool.DataOut = 100;
    Figures.TopApps = {Browser, Tool};

    const std::string Totals = OverviewTotalsHtml(Figures);
    EXPECT_NE(Totals.find(">" + F.FormatBytes(4000) + "<"), std::string::npos) << Totals;
    EXPECT_NE(Totals.find("December"), std::string::npos);
    const std::string Month = OverviewMonthHtml(Figures, "", "page:6");
    // The forecast spreads the month so far over its whole length: 40000 + 20000 bytes in 10 of 31
    // days give 60000 * 31 / 10 = 186000. The parts also cover HTML escaping and an application
    // without a description, which goes by its file name.
    for (const std::string& Part :
         {std::string("Browser &amp; Co"), std::string(">tool.exe<"), std::string("href=\"page:6\""),
          std::string("Nov &lt;2026&gt;"), F.FormatBytes(60000ull * 31 / 10)})
        EXPECT_NE(Month.find(Part), std::string::npos) << Part << "\n" << Month;
    // The notice takes the list's place, and the link goes with the list.
    const std::string Off = OverviewMonthHtml(Figures, "Monitoring is off", "page:6");
    EXPECT_NE(Off.find("Monitoring is off"), std::string::npos);
    EXPECT_EQ(Off.find("Browser"), std::string::npos);
    EXPECT_EQ(Off.find("page:6"), std::string::npos);
}

TEST(UsageStartingAmountBooking, GoesToTheFirstActiveSourceAndOnApplicationsToTheProgramItself)
{
    auto Source = [](TAdapterListEx& List, uint8_t Kind, bool Active) -> TAdapterItemEx& {
        TAdapterItemEx& Item = List.Add(std::make_unique<TAdapterItemEx>());
        Item.Kind = Kind;
        Item.SetActive(Active);
        return Item;
    };
    // Finds the program's own entry under the key UINT64_MAX and its connection 0. A missing entry
    // or connection gives nullptr without a failure, so a caller can expect either outcome.
    auto Own = [](TProcessTrack& Track) -> const TConnectionItem* {
        TProcessTableLock Lock(Track);
        auto It = Lock.Processes().find(UINT64_MAX);
        if (It == Lock.Processes().end()) return nullptr;
        EXPECT_EQ(It->second.Description, "Tallyra");
        EXPECT_EQ(It->second.FileName, "C:\\Tallyra\\tallyra.exe");
        EXPECT_EQ(It->second.ProcessId, 77u);
        auto C = It->second.Connections.find(0);
        return C == It->second.Connections.end() ? nullptr : &C->second;
    };
    {
        TAdapterListEx List;
        TProcessTrack Track;
        TAdapterItemEx& Off = Source(List, akInterface, false);
        TAdapterItemEx& Apps = Source(List, akApplications, true);
        // An active source after the applications' one, so that a booking to the last or to all
        // active sources would show up in the sum below.
        TAdapterItemEx& Later = Source(List, akInterface, true);
        BookStartingAmount(List, Track, 5000, 700, "C:\\Tallyra\\tallyra.exe", 77);
        EXPECT_EQ(Off.PendingIn + Off.PendingOut + Later.PendingIn + Later.PendingOut, 0u);
        EXPECT_EQ(Apps.PendingIn, 5000u);
        EXPECT_EQ(Apps.PendingOut, 700u);
        const TConnectionItem* C = Own(Track);
        ASSERT_NE(C, nullptr) << "the applications' sum includes the starting amount";
        EXPECT_EQ(C->PendingIn, 5000u);
        EXPECT_EQ(C->PendingOut, 700u);
        // Bytes the program's own entry already holds stay; the amount comes on top.
        BookStartingAmount(List, Track, 1, 2, "C:\\Tallyra\\tallyra.exe", 77);
        EXPECT_EQ(Own(Track)->PendingIn, 5001u);
        EXPECT_EQ(Own(Track)->PendingOut, 702u);
    }
    {
        TAdapterListEx List;
        TProcessTrack Track;
        TAdapterItemEx& Wire = Source(List, akInterface, true);
        BookStartingAmount(List, Track, 9, 3, "C:\\Tallyra\\tallyra.exe", 77);
        EXPECT_EQ(Wire.PendingIn, 9u);
        EXPECT_EQ(Own(Track), nullptr) << "no application traffic for an interface";
        BookStartingAmount(List, Track, 0, 0, "", 0);
        EXPECT_EQ(Wire.PendingIn, 9u) << "no amount, no booking";
    }
}

} // namespace
} // namespace tallyra
