// Columns fitted to sample texts, with a measurer of 7 pixels per character.

#include "GUI.TreeFit.h"
#include "Ramulo.TestTree.h"
#include "Testkit.Globals.h"
#include "Testkit.Throw.h"

#include <gtest/gtest.h>

using namespace ramulo;

namespace {

int32_t Seven(const TFitFont&, const std::string& Text, bool Bold)
{
    return static_cast<int32_t>(Text.size()) * (Bold ? 8 : 7);
}

struct TFitFixture : ::testing::Test {
    testkit::TSetterGuard<TSampleTextMeasurer> measurer{SetSampleTextMeasurer, Seven};
    TTreeFitStringTree t;
    TRamuloColumns& cols = t.Header().Columns();
    void SetUp() override
    {
        for (int i = 0; i < 3; ++i) cols.Add().SetWidth(60);
    }
    // Margins: 2 x TextMargin (4) + 2 x column margin (4) + 2 = 18 around the text.
    static int32_t SampleWidth(size_t Chars) { return static_cast<int32_t>(Chars) * 7 + 18; }
};

} // namespace

TEST_F(TFitFixture, ColumnsWidenToSamplesAndNeverNarrow)
{
    t.SetColumnSample(0, "12345678901234", false); // 98 + 18
    EXPECT_EQ(cols[0].Width(), SampleWidth(14));
    EXPECT_EQ(cols[0].MinWidth(), SampleWidth(14));
    t.SetColumnSample(1, "ab", false);
    EXPECT_EQ(cols[1].Width(), 60) << "narrower samples keep the width";
    EXPECT_EQ(cols[1].MinWidth(), SampleWidth(2));
    EXPECT_EQ(cols[2].MinWidth(), 10) << "no caption, no samples: unchanged";
    t.ImagesWidth = 16;
    t.SetColumnSample(1, "12345678", true);
    EXPECT_EQ(cols[1].Width(), SampleWidth(8) + 18);
}

TEST_F(TFitFixture, TheAutoSizeColumnOnlyGetsAMinimum)
{
    t.Header().SetAutoSizeIndex(2);
    t.Header().SetOptions(t.Header().Options() + TRamuloHeaderOptions{hoAutoResize});
    const int32_t before = cols[2].Width();
    t.SetColumnSample(2, std::string(30, 'x'), false);
    EXPECT_EQ(cols[2].MinWidth(), SampleWidth(30));
    EXPECT_GE(cols[2].Width(), before);
    EXPECT_TRUE(t.Header().Options().Has(hoAutoResize));
    EXPECT_EQ(t.TotalColumnsWidth(), 60 + 60 + SampleWidth(30) + 17);
}

TEST_F(TFitFixture, SignatureChangesRefitAndWidthDragsDoNot)
{
    // A caption-only column has no minimum, so a drag can narrow it below its fit and only a refit
    // widens it again: its width tells a refit from none.
    cols[0].SetText("A much longer caption"); // a new signature: refit
    const int32_t fitted = cols[0].Width();
    EXPECT_GT(fitted, 60);
    cols[0].SetWidth(50);
    EXPECT_EQ(cols[0].Width(), 50) << "a width drag refitted";
    cols[1].SetWidth(300);
    // Moving a column reaches the refit hook with the signature unchanged.
    cols[2].SetPosition(0);
    EXPECT_EQ(cols[0].Width(), 50) << "a column move refitted";
    cols[2].SetVisible(false);
    EXPECT_EQ(cols[0].Width(), fitted) << "hiding a column did not refit";
    EXPECT_EQ(cols[1].Width(), 300) << "a refit never narrows";
    cols[0].SetWidth(50);
    cols[2].SetText("Other");
    EXPECT_EQ(cols[0].Width(), fitted) << "a caption change did not refit";
}

TEST_F(TFitFixture, GroupCaptionWidensTheLastColumnOfItsRun)
{
    cols[0].SetGroupText("A very wide group caption text");
    cols[1].SetGroupText("A very wide group caption text");
    t.FitColumns();
    const int32_t need = 30 * 8 + 10 - 120;
    EXPECT_EQ(cols[0].Width(), 60);
    EXPECT_EQ(cols[1].Width(), 60 + need);
}

TEST_F(TFitFixture, DeferredSamplesWaitForTheForm)
{
    t.FitDeferred = true;
    t.SetColumnSample(0, std::string(20, 'x'), false);
    EXPECT_EQ(cols[0].Width(), 60);
    t.FormAboutToShow();
    EXPECT_EQ(cols[0].Width(), SampleWidth(20));
}

TEST(RamuloFit, BadColumnIndexIsAnError)
{
    TTreeFitStringTree t;
    EXPECT_THROW_MSG(t.SetColumnSample(3, "x", false), ERamuloTreeError, "Invalid column index 3");
}

TEST(RamuloFit, TheFormGrowsByHalfToEachSideWithinTheWorkArea)
{
    struct TCase {
        int32_t Total, Client, FormLeft, FormWidth, WorkLeft, WorkRight;
        int32_t Need, Left;
    };
    const TCase cases[] = {
        {500, 400, 300, 420, 0, 1920, 100, 250}, // half the growth to the left
        {500, 400, 20, 420, 0, 1920, 100, 0}, // not past the work area's left edge
        {500, 400, 1500, 420, 0, 1920, 100, 1400}, // touching the right edge: moves left
        {500, 400, 0, 1920, 0, 1920, 0, 0}, // as wide as the work area: nothing
        {400, 400, 100, 420, 0, 1920, 0, 0}, // the columns fit already
        {900, 400, 100, 420, 0, 800, 380, 0}, // capped by the work area
    };
    for (const TCase& c : cases) {
        int32_t left = 0;
        EXPECT_EQ(FormGrowth(c.Total, c.Client, c.FormLeft, c.FormWidth, c.WorkLeft, c.WorkRight, left), c.Need)
            << c.FormLeft;
        if (c.Need) { EXPECT_EQ(left, c.Left) << c.FormLeft; }
    }
}
