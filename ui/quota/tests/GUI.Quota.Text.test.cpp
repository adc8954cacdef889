/*
 * Checks the texts and numbers behind the quota window without opening one: summary HTML,
 * allowance line, footer, gauge data and the set-up dialog's values. The fixture fixes the week
 * start, month start and sliding window, so that texts such as "Last 48 hours" are predictable.
 * The tests change the shared quota in place, and the fixture frees it after each one so that no
 * values carry over.
 */
#include "GUI.Quota.Text.h"
#include "GUI.QuotaModify.Values.h"

#include "Core.Monitoring.TestUtil.h"

#include <gtest/gtest.h>

namespace tallyra {
namespace {

// The ull suffix makes the product 64-bit. The tests multiply it by up to 95 before dividing by
// 100, about 102 billion, which would not fit in 32 bits.
constexpr uint64_t QuotaGiB = 1024ull * 1024 * 1024;

class QuotaText : public test::TCollectTest {
protected:
    void SetUp() override
    {
        // The base class goes first, so these three settings are written over whatever it
        // prepares; TearDown runs in the opposite order.
        TCollectTest::SetUp();
        GetSettings().WeekStartsOn = 1;
        GetSettings().MonthStartsOn = 1;
        GetSettings().SlidingWindowHours = 48;
    }
    void TearDown() override
    {
        FreeQuota();
        TCollectTest::TearDown();
    }
};

TEST_F(QuotaText, SummaryFactsFollowTheHoursMode)
{
    TQuota& Q = GetQuota();
    Q.QuotaKind = 2;
    Q.QuotaUnit = 1;
    Q.QuotaOnPeakAllowance = 50;
    EXPECT_EQ(QuotaSummaryHtml(Q), "<div class=\"note plain sum\"><div class=\"title\">Quota summary</div>"
                                   "<div class=\"facts\">"
                                   "<div><div class=\"dim\">Type</div><div class=\"val\">Per Month</div></div>"
                                   "<div><div class=\"dim\">Hours</div><div class=\"val\">Flat rate</div></div>"
                                   "<div><div class=\"dim\">Traffic</div><div class=\"val\">All traffic</div></div>"
                                   "<div><div class=\"dim\">Allowance</div><div class=\"val\">50 GB</div></div>"
                                   "</div></div>");
    Q.QuotaHours = 1;
    // Above 2147483647, so formatting the allowance as a signed 32-bit number would show up as a
    // negative value.
    Q.QuotaOffPeakAllowance = 4000000000u;
    const std::string Split = QuotaSummaryHtml(Q);
    EXPECT_NE(Split.find("Peak allowance</div><div class=\"val\">50 GB"), std::string::npos);
    EXPECT_NE(Split.find("Off-peak allowance</div><div class=\"val\">4000000000 GB"), std::string::npos);
    // The angle brackets tie the search to a whole title: the flat-rate fact must be gone once the
    // two split ones are there.
    EXPECT_EQ(Split.find(">Allowance<"), std::string::npos);
    EXPECT_EQ(QuotaFactHtml("<a>", "b&c"),
              "<div><div class=\"dim\">&lt;a&gt;</div><div class=\"val\">b&amp;c</div></div>");
}

TEST_F(QuotaText, AllowanceLineFormatFromTheTranslation)
{
    // The first placeholder and the white space after it are dropped, and the rest becomes the
    // allowance line. A pattern that does not leave text ending in its single %s falls back to "/
    // %s".
    EXPECT_EQ(OfFormatFromPattern("%s of %s"), "of %s");
    EXPECT_EQ(OfFormatFromPattern("%s \t/ %s"), "/ %s");
    EXPECT_EQ(OfFormatFromPattern("%s von %s"), "von %s");
    EXPECT_EQ(OfFormatFromPattern("von %s: %s"), "/ %s"); // the allowance first
    EXPECT_EQ(OfFormatFromPattern("%s of %s %s"), "/ %s"); // two placeholders after the first
    EXPECT_EQ(OfFormatFromPattern("%s of %d"), "/ %s");
    EXPECT_EQ(OfFormatFromPattern("%s"), "/ %s");
}

TEST_F(QuotaText, FooterCountsDaysForWeeksAndMonthsOnly)
{
    TQuota& Q = GetQuota();
    Q.QuotaKind = 1; // Monday 4 March 10:00: the whole week is left
    EXPECT_EQ(QuotaFooterText(Q, 7), Q.PeriodText() + " (7 days left)");
    EXPECT_EQ(QuotaFooterText(Q, 1), Q.PeriodText() + " (1 day left)");
    // The day and sliding-window kinds leave out the days, although 1 is passed for them too.
    Q.QuotaKind = 0;
    EXPECT_EQ(QuotaFooterText(Q, 1), "Today");
    Q.QuotaKind = 3;
    EXPECT_EQ(QuotaFooterText(Q, 1), "Last 48 hours");
}

TEST_F(QuotaText, TheGaugeMarksTheRealShareOfThePeriod)
{
    TQuota& Q = GetQuota();
    const TDateTime Monday = platform::EncodeDate(2024, 3, 4), Sunday = platform::EncodeDate(2024, 3, 10);
    // Last 48 hours with 55 % used: the window is whole, so this is under budget, not over.
    Q.QuotaKind = 3;
    // A full window gives 0.55 / 1.0 = 0.55, below 0.85. Taking noon of a single day as half the
    // period would give 0.55 / 0.5 = 1.1, which is over budget.
    TGaugeData Rolling = QuotaGaugeData(Q, QuotaGiB * 55 / 100, 0, QuotaGiB, 0, Monday, Monday, Monday + 0.5, false);
    EXPECT_DOUBLE_EQ(Rolling.Elapsed, 1.0);
    EXPECT_EQ(TQuotaGauge::BudgetState(Rolling.Used, Rolling.Allowance, Rolling.Elapsed), bsUnder);
    // Sunday noon of a weekly quota with 95 % used is on pace (13 of 14 half-days gone).
    Q.QuotaKind = 1;
    // Sunday noon is 6.5 of 7 days, or 0.929, and 0.95 / 0.929 is about 1.02, between the limits
    // 0.85 and 1.05.
    TGaugeData Week = QuotaGaugeData(Q, QuotaGiB * 95 / 100, 0, QuotaGiB, 0, Monday, Sunday, Sunday + 0.5, true);
    EXPECT_NEAR(Week.Elapsed, 13.0 / 14, 1e-9);
    EXPECT_EQ(TQuotaGauge::BudgetState(Week.Used, Week.Allowance, Week.Elapsed), bsOn);
    EXPECT_EQ(Week.Footer, Q.PeriodText() + " (1 day left)");
    EXPECT_EQ(Week.OfFormat, "of %s");
    // Differs from the struct's default of 38, so the palette must have been filled in.
    EXPECT_EQ(Week.Palette.BadgeAlpha, 60);
}

TEST_F(QuotaText, SetupValuesRoundTripThroughTheQuota)
{
    TQuota& Q = GetQuota();
    Q.QuotaKind = 3;
    Q.QuotaHours = 1;
    Q.QuotaTraffic = 2;
    Q.QuotaUnit = 1;
    // The largest uint32_t, to show that neither the text nor the way back narrows it.
    Q.QuotaOnPeakAllowance = 4294967295u;
    Q.QuotaOffPeakAllowance = 7;
    TQuotaSetup Setup = QuotaSetupOf(Q);
    EXPECT_EQ(AllowanceFieldText(Setup.OnPeakAllowance), "4294967295");

    // What the lists show and give back: values out of range keep or read as the first item.
    EXPECT_EQ(SetupSelection(3, 3, 0), 3);
    EXPECT_EQ(SetupSelection(4, 3, 2), 2);
    EXPECT_EQ(SetupSelection(-1, 1, 1), 1);
    EXPECT_EQ(SetupValue(2, 2), 2);
    EXPECT_EQ(SetupValue(-1, 2), 0);
    EXPECT_EQ(SetupValue(3, 2), 0);
    EXPECT_EQ(OnPeakAllowanceCaption(0), "Allowance");
    EXPECT_EQ(OnPeakAllowanceCaption(1), "Peak allowance");

    std::string Error;
    int32_t Field = -1;
    // The spaces around 12 are accepted, and Setup's off-peak value goes from 7 to 12.
    ASSERT_TRUE(ReadAllowanceFields(AllowanceFieldText(Setup.OnPeakAllowance), " 12 ", Setup, Error, Field));
    // A separate quota, so the values checked below come from ApplyQuotaSetup and are not left
    // over in Q.
    TQuota Copy;
    ApplyQuotaSetup(Setup, Copy);
    EXPECT_EQ(Copy.QuotaKind, 3);
    EXPECT_EQ(Copy.QuotaHours, 1);
    EXPECT_EQ(Copy.QuotaTraffic, 2);
    EXPECT_EQ(Copy.QuotaUnit, 1);
    EXPECT_EQ(Copy.QuotaOnPeakAllowance, 4294967295u);
    EXPECT_EQ(Copy.QuotaOffPeakAllowance, 12u);

    // A negative allowance is refused, naming its field, and nothing changes.
    EXPECT_FALSE(ReadAllowanceFields("5", "-1", Setup, Error, Field));
    EXPECT_EQ(Field, 1);
    EXPECT_EQ(Error, "The allowance must be a whole number from 0 to 4294967295.");
    EXPECT_FALSE(ReadAllowanceFields("abc", "1", Setup, Error, Field));
    EXPECT_EQ(Field, 0);
    // Still the 12 from the accepted read: the second refusal stopped at "abc" and never got to
    // the "1".
    EXPECT_EQ(Setup.OffPeakAllowance, 12u);
}

} // namespace
} // namespace tallyra
