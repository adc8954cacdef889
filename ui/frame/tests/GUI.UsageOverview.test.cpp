// The summary cards as HTML text, against golden files: what the tray pop-up and the usage report
// window load.

#include "GUI.UsageOverview.h"

#include "Core.SettingsTestUtil.h"
#include "Testkit.Golden.h"
#include "Testkit.Paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace tallyra;

namespace {

// Golden pages are read from the source tree, so the result does not depend on the folder the test
// is started in.
std::string Golden(const std::string& Name)
{
    return std::string(TALLYRA_SOURCE_DIR) + "/ui/frame/tests/golden/cards/" + Name + ".html";
}

TUsageItem Usage(uint64_t In, uint64_t Out)
{
    TUsageItem U;
    U.DataIn = In;
    U.DataOut = Out;
    return U;
}

// The colours and order the cards read, on fresh settings with the shipped language file.
class CardsTest : public test::TSettingsEnvironment {
protected:
    void SetUp() override
    {
        // The base class must set up first: it provides the fresh settings that the lines below
        // then fill in.
        TSettingsEnvironment::SetUp();
        TSettings& S = GetSettings();
        // Order 0 is the default for these tests; the sent-first test switches to 1 before it
        // builds any card.
        S.DisplayOrder = 0;
        S.BackColor = 0xF0E0D0; // the component library's order: red in the low byte
        S.RecvColor = 0x00AA00;
        S.SendColor = 0x0000CC;
        S.TextColor = 0x202020;
        S.GradientColor = 0xFFFFFF;
        S.EnableGradient = false;
    }
};

} // namespace

TEST_F(CardsTest, TrayCardsMatchTheirGoldenPages)
{
    const uint64_t MiB = 1024 * 1024;
    std::string Text;
    Text += TotalsCardHtml({"Today", "17/12/2026", Usage(700 * MiB, 300 * MiB)}) + "\n";
    // Nothing yet: both parts of the split bar grow by 0; no subtitle keeps its line.
    Text += TotalsCardHtml({"Current session", "", Usage(0, 0)}) + "\n";
    // Outside text never reaches the page unescaped.
    Text += TotalsCardHtml({"<b>\"Week\" & more</b>", "<i>", Usage(1, 0)}) + "\n";
    Text += RateCardHtml("Current transfer rate", 125000, 4096) + "\n";
    // The three rows cover a plain name, a name that needs escaping and a program with no traffic;
    // the next call covers an empty list.
    Text += AppsCardHtml("Applications", {{"browser.exe", 200, 100}, {"<mail>", 100, 50}, {"idle", 0, 0}}) + "\n";
    Text += AppsCardHtml("Applications", {}) + "\n";
    // All the cards share one golden page, each ended by a line break, so adding or moving a call
    // above changes that page.
    testkit::ExpectGolden(Golden("tray"), Text);
}

TEST_F(CardsTest, SentFirstListsEveryPairSentBeforeReceived)
{
    GetSettings().DisplayOrder = 1;
    std::string Text;
    Text += TotalsCardHtml({"Today", "", Usage(3000, 1000)}) + "\n";
    Text += RateCardHtml("Rate", 10, 20) + "\n";
    Text += UsageCardsHtml({{"Today", "", Usage(1, 2)}}) + "\n";
    testkit::ExpectGolden(Golden("sent-first"), Text);
}

TEST_F(CardsTest, UsageReportBlocksMatchTheirGoldenPages)
{
    const uint64_t GiB = uint64_t(1) << 30;
    std::string Text;
    Text += UsageCardsHtml({{"Today", "Thu", Usage(GiB, GiB / 2)}, {"This Week", "", Usage(5 * GiB, GiB)}}) + "\n";
    TMonthCompare Month{Usage(3 * GiB, GiB), Usage(6 * GiB, 2 * GiB), "November", 10, 31};
    // The same month block is built with programs, with an empty list, and with a message that
    // itself needs escaping.
    Text += MonthCardsHtml({{"browser.exe", 4 * GiB}, {"a & b", GiB}}, "", "page://6", Month) + "\n";
    Text += MonthCardsHtml({}, "", "page://6", Month) + "\n";
    Text += MonthCardsHtml({{"x", 1}}, "Application monitoring is <off>", "page://6", Month) + "\n";
    // Totals beyond 64 bits stay at the largest value rather than wrap round.
    const uint64_t Max = std::numeric_limits<uint64_t>::max();
    Text += MonthCompareCardHtml({Usage(Max, Max), Usage(0, 0), "", 0, 31}) + "\n";
    testkit::ExpectGolden(Golden("usage-report"), Text);
}

TEST_F(CardsTest, StyleTakesTheColoursOfTheSettings)
{
    // Settings colours keep red in the low byte, so the bytes are turned round for CSS and an
    // opaque alpha is added: 0x123456 has red 0x56, green 0x34 and blue 0x12, which gives
    // #563412FF.
    EXPECT_EQ(CardColorCss(0x0000FF), "#FF0000FF");
    EXPECT_EQ(CardColorCss(0x123456), "#563412FF");
    const std::string Plain = CardsColorCss();
    EXPECT_NE(Plain.find("html{--recv:#00AA00FF;--send:#CC0000FF}.card{background:#D0E0F0FF;color:#202020FF}"),
              std::string::npos)
        << Plain;
    GetSettings().EnableGradient = true;
    // The gradient runs from GradientColor to BackColor, in that order; with the gradient off,
    // BackColor alone fills the card.
    EXPECT_NE(CardsColorCss().find(".card{background:linear-gradient(#FFFFFFFF,#D0E0F0FF);"), std::string::npos);
    const std::string Style = CardsStyle();
    // The rule is 23 characters long, so this holds only when it is the very last text of the
    // style. Changing the rule means changing the number too.
    EXPECT_EQ(Style.rfind(".split div{opacity:.78}"), Style.size() - 23);
    EXPECT_NE(Style.find(".cards{display:grid;"), std::string::npos);
}

// Exact halves go to the even neighbour: 1/8 is 12.5 and gives 12, 3/8 is 37.5 and gives 38, 1/200
// is 0.5 and gives 0. A whole of 0 gives 0 whatever the part, and 8/7 is held at 100. The rows
// with Max fail if the part is simply multiplied by 100 in 64 bits, because that wraps.
TEST(CardPercentTest, RoundsHalfToEvenAndCapsAt100)
{
    struct TCase {
        uint64_t Part, Whole;
        int Expected;
    };
    const uint64_t Max = std::numeric_limits<uint64_t>::max();
    const TCase Cases[] = {
        {0, 0, 0},   {5, 0, 0},   {0, 7, 0},       {1, 2, 50},         {1, 8, 12},
        {3, 8, 38},  {1, 200, 0}, {3, 200, 2},     {1, 3, 33},         {2, 3, 67},
        {7, 7, 100}, {8, 7, 100}, {Max, Max, 100}, {Max / 2, Max, 50}, {Max, 1, 100},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Part << "/" << C.Whole);
        EXPECT_EQ(CardPercent(C.Part, C.Whole), C.Expected);
    }
    // The filled and empty parts add up to 100, so 30 leaves 70 for the rest.
    EXPECT_EQ(
        TrackBarHtml(30),
        "<div class=\"trk\"><div style=\"flex-grow:30\"></div><div class=\"e\" style=\"flex-grow:70\"></div></div>");
}
