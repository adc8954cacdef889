/*
 * Checks the gauge's sums directly and its drawing through a recording canvas, whose log of
 * drawing calls is compared as text. Flat builds the data for a case, the test changes what it
 * needs, Draw turns it into a log and Golden names the text file to compare with. The fixture
 * installs an English language without translations before each picture test and frees it after.
 */
#include "GUI.QuotaGauge.h"

#include "Core.Lang.h"
#include "Lantra.RecordingCanvas.h"
#include "Testkit.Golden.h"

#include <gtest/gtest.h>

namespace tallyra {
namespace {

constexpr uint64_t MiB = 1024 * 1024, GiB = MiB * 1024;

TEST(QuotaGauge, BudgetStateByPaceOfUseAgainstTime)
{
    struct TCase {
        uint64_t Used, Allowance;
        double Elapsed;
        TBudgetState State;
    };
    // Half the period gone with 1000 allowed makes 500 the pace. 425 (15 % below) and 525 (5 %
    // above) still count as on budget; of 10000, 4245 and 5255 lie just outside 4250 and 5250.
    const TCase Cases[] = {
        {500, 1000, 0.5, bsOn},     {425, 1000, 0.5, bsOn}, {525, 1000, 0.5, bsOn}, {4245, 10000, 0.5, bsUnder},
        {5255, 10000, 0.5, bsOver}, {0, 1000, 0.001, bsOn}, {900, 1000, 0.0, bsOn}, // the period has just begun
        {5000, 0, 0.5, bsUnder}, // no allowance
        {2000, 1000, 1.0, bsOver},
    };
    for (const TCase& C : Cases)
        EXPECT_EQ(TQuotaGauge::BudgetState(C.Used, C.Allowance, C.Elapsed), C.State)
            << C.Used << "/" << C.Allowance << " at " << C.Elapsed;
}

TEST(QuotaGauge, FallbackSizeTexts)
{
    EXPECT_EQ(TQuotaGauge::FormatSize(1023), "1023 B");
    EXPECT_EQ(TQuotaGauge::FormatSize(1024), "1 KB");
    EXPECT_EQ(TQuotaGauge::FormatSize(MiB), "1.0 MB");
    EXPECT_EQ(TQuotaGauge::FormatSize(GiB + GiB / 2), "1.5 GB");
    EXPECT_EQ(TQuotaGauge::FormatSize(GiB * 1024 * 3), "3.00 TB");
    // Without an allowance the ratio is 0 instead of a division by zero.
    EXPECT_EQ(TQuotaGauge::Ratio(5, 0), 0.0);
}

class QuotaGaugePicture : public ::testing::Test {
protected:
    void SetUp() override { ReplaceLang(std::make_unique<TLanguage>("[English]\n")); }
    void TearDown() override { FreeLang(); }

    static std::string Draw(const TGaugeData& Data, int32_t W, int32_t H, double Scale)
    {
        lantra::TLantraRecordingCanvas Recording;
        TLantraDrawingCanvas Canvas;
        Canvas.SetTarget(&Recording, static_cast<float>(W), static_cast<float>(H), 1);
        TQuotaGauge::Draw(Canvas, W, H, Data, Scale);
        return Recording.TakeLog() + "\n";
    }
    static std::string Golden(const std::string& Name)
    {
        return testkit::TestDirectory() + std::string("/golden/quotagauge/") + Name + ".txt";
    }
    static TGaugeData Flat(uint64_t Used, double Elapsed)
    {
        TGaugeData Data = TQuotaGauge::InitData();
        Data.Used = Used;
        Data.Allowance = GiB;
        Data.Elapsed = Elapsed;
        Data.Footer = "From 4 Mar to 10 Mar (7 days left)";
        return Data;
    }
};

// Under budget: a short arc; on budget on pace; over the allowance a full ring, not more.
TEST_F(QuotaGaugePicture, OneGaugeUnderOnAndOverBudget)
{
    testkit::ExpectGolden(Golden("flat-under"), Draw(Flat(GiB / 5, 0.5), 560, 220, 1));
    testkit::ExpectGolden(Golden("flat-on"), Draw(Flat(GiB / 2, 0.5), 560, 220, 1));
    testkit::ExpectGolden(Golden("flat-over"), Draw(Flat(GiB * 3 / 2, 0.5), 560, 220, 1));
}

TEST_F(QuotaGaugePicture, PeakOnTheLeftAndOffPeakOnTheRightEachWithItsState)
{
    // With a quarter of the time gone, peak use is 0.1 of its allowance (under) and off-peak use
    // 0.5 (over), so the two states differ.
    TGaugeData Data = Flat(GiB / 10, 0.25);
    Data.Split = true;
    Data.UsedOffPeak = GiB;
    Data.AllowanceOffPeak = 2 * GiB;
    TQuotaGauge::MakePalette(Data.Palette, true);
    testkit::ExpectGolden(Golden("split-dark-144dpi"), Draw(Data, 840, 330, 1.5));
}

TEST_F(QuotaGaugePicture, ALongFooterShrinksButNotBelowNinePixels)
{
    TGaugeData Data = Flat(0, 0.5);
    Data.Allowance = 0;
    Data.Footer = std::string(120, 'x');
    // 120 characters take 540 px at 9 px, 4.5 each, so the left edge is (560 - 540) / 2 = 10.
    const std::string Log = Draw(Data, 560, 220, 1);
    // 9 px: 540 px wide, centred past the inner edge, its top 9 px above the inner bottom.
    EXPECT_NE(Log.find("DrawText \"" + Data.Footer + "\" 10 196 "), std::string::npos) << Log;
    // These 113 characters would need 565 px at size 10 but 508.5 at size 9.
    Data.Footer = std::string(100, 'x') + " (1 day left)";
    testkit::ExpectGolden(Golden("footer-shrunk"), Draw(Data, 560, 220, 1));
}

} // namespace
} // namespace tallyra
