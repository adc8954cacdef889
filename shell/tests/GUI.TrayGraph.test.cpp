/*
 * Renders traffic histories into small tray pictures and checks them as text, one letter a pixel,
 * either against golden files or by counting letters. The fixture writes known colours and display
 * options into the global settings, which the drawing code reads, so a test changes a setting
 * first and draws afterwards. Samples go into the two histories, Draw turns them into pixels and
 * Letters reads those back. The scale rule is also tested on its own, without drawing.
 */
#include "GUI.TrayGraph.h"

#include "Core.Common.h"
#include "Core.Settings.h"
#include "Testkit.Globals.h"
#include "Testkit.Golden.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <string>

using namespace tallyra;

namespace {

// The four colours must differ from one another, because Letters identifies a pixel by its colour
// alone and takes the first match.
constexpr TColor Back = 0x101010, Text = 0xF0F0F0, Recv = 0x00C000, Send = 0x0000C0;

// Fixed sample count that the fixture installs as the mean samples reader, so that the pictures
// rest on a known number.
int32_t TenSamples()
{
    return 10;
}

class TrayGraph : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every option is set here, so a test starts from the same state whatever an earlier one
        // changed.
        TSettings& S = GetSettings();
        S.BackColor = Back;
        S.TextColor = Text;
        S.RecvColor = Recv;
        S.SendColor = Send;
        S.DisplayOrder = 0;
        S.DisplayFormat = 0;
        S.DisplayUnit = 0;
        S.FixedScale = false;
        S.GraphIconKind = uint8_t(TGraphIconKind::ikHistogram);
    }
    void TearDown() override { FreeSettings(); }

    // Replaces the history. Push takes the oldest sample first, so the list is walked backwards:
    // {1000, 1024} pushes 1024 and then 1000, which leaves 1000 as the newest.
    static void Fill(TTrafficHistory& History, std::initializer_list<uint64_t> NewestFirst)
    {
        History.Clear();
        for (auto It = std::rbegin(NewestFirst); It != std::rend(NewestFirst); ++It) History.Push(*It);
    }

    // One letter a pixel: B back, T text, R received, S sent.
    std::string Picture(TGraphIconKind Kind, int Size)
    {
        // The kind stays in the global settings after the call, as do options that a test set
        // before it.
        GetSettings().GraphIconKind = uint8_t(Kind);
        Graph.SetSize(Size, Size);
        Graph.Draw(Received, Sent);
        return Letters();
    }
    std::string Letters() const
    {
        std::string Out;
        for (int y = 0; y < Graph.Height(); ++y) {
            for (int x = 0; x < Graph.Width(); ++x) {
                const TColor C = Graph.Pixel(x, y);
                // A colour outside the four becomes '?', so a blended or wrong pixel shows up in a
                // comparison instead of passing for a known one.
                Out += C == Back ? 'B' : C == Text ? 'T' : C == Recv ? 'R' : C == Send ? 'S' : '?';
            }
            // The line break makes a row Width + 1 characters long: in a 16 pixel picture, pixel
            // (x, y) is at y * 17 + x.
            Out += '\n';
        }
        return Out;
    }
    static std::string GoldenPath(const std::string& Name)
    {
        return testkit::TestDirectory() + std::string("/golden/traygraph/") + Name + ".txt";
    }

    // Declared before the graph, so the replacement reader is in place before the graph is built
    // and until after it is destroyed.
    testkit::TSetterGuard<TMeanSamplesReader> Mean{SetMeanSamplesReader, &TenSamples};
    TTrafficHistory Received, Sent;
    TTrayGraph Graph;
};

// Newest first: received above sent, sent above received, equal heights in either direction,
// equal bytes, a gap, and a peak (2048) that sets the scale of both.
void Traffic(TTrafficHistory& R, TTrafficHistory& S)
{
    R.Clear();
    S.Clear();
    const uint64_t Rs[] = {2048, 1024, 300, 1000, 1000, 0, 512, 1500, 0, 100, 2000};
    const uint64_t Ss[] = {512, 1800, 1000, 1010, 1000, 0, 512, 1500, 2048, 0, 30};
    // Runs from the oldest entry to the newest at index 0. The index is signed so that the loop
    // can end below zero, and both arrays must have the same length.
    for (int i = int(std::size(Rs)) - 1; i >= 0; --i) {
        R.Push(Rs[i]);
        S.Push(Ss[i]);
    }
}

TEST_F(TrayGraph, HistogramAndBarsMatchTheirPictures)
{
    Traffic(Received, Sent);
    testkit::ExpectGolden(GoldenPath("histogram-16"), Picture(TGraphIconKind::ikHistogram, 16));
    testkit::ExpectGolden(GoldenPath("histogram-32"), Picture(TGraphIconKind::ikHistogram, 32));
    testkit::ExpectGolden(GoldenPath("thick-16"), Picture(TGraphIconKind::ikThickBars, 16));
    testkit::ExpectGolden(GoldenPath("thin-16"), Picture(TGraphIconKind::ikThinBars, 16));
    testkit::ExpectGolden(GoldenPath("thick-32"), Picture(TGraphIconKind::ikThickBars, 32));
    // Set after the other pictures because it stays in force for everything drawn later in the
    // test.
    GetSettings().DisplayOrder = 1;
    testkit::ExpectGolden(GoldenPath("thin-32-sent-first"), Picture(TGraphIconKind::ikThinBars, 32));
}

TEST_F(TrayGraph, QuietTrafficDrawsOnlyTheFramedBackground)
{
    Fill(Received, {0, 0, 0});
    Fill(Sent, {0, 0, 0});
    for (TGraphIconKind Kind : {TGraphIconKind::ikHistogram, TGraphIconKind::ikThickBars}) {
        const std::string P = Picture(Kind, 16);
        // The first 17 characters are the top row of 16 frame pixels and its line break.
        EXPECT_EQ(std::string(16, 'T') + "\n", P.substr(0, 17));
        EXPECT_EQ(std::string::npos, P.find_first_of("RS?"));
        // The frame takes one pixel on each side, which leaves 14 x 14 for the background.
        EXPECT_EQ(14 * 14, std::count(P.begin(), P.end(), 'B'));
    }
}

TEST_F(TrayGraph, BarsStopAtTheSegmentsThatFit)
{
    // A full rate on both sides: 4 thick or 6 thin segments a stack, 5 and 6 pixels wide.
    Fill(Received, {5000});
    Fill(Sent, {5000});
    struct {
        TGraphIconKind Kind;
        int Segments, Height;
    } Cases[] = {{TGraphIconKind::ikThickBars, 4, 2}, {TGraphIconKind::ikThinBars, 6, 1}};
    for (const auto& C : Cases) {
        const std::string P = Picture(C.Kind, 16);
        // Received stacks are 5 pixels wide and sent stacks 6: four thick segments of height 2
        // give 40 and 48 pixels, six thin ones of height 1 give 30 and 36.
        EXPECT_EQ(C.Segments * C.Height * 5, std::count(P.begin(), P.end(), 'R'));
        EXPECT_EQ(C.Segments * C.Height * 6, std::count(P.begin(), P.end(), 'S'));
    }
    // Display order 2 draws neither direction, even at a full rate.
    GetSettings().DisplayOrder = 2;
    const std::string P = Picture(TGraphIconKind::ikThickBars, 16);
    EXPECT_EQ(std::string::npos, P.find_first_of("RS"));
}

TEST_F(TrayGraph, PictureKindsLeaveThePixelsAlone)
{
    Traffic(Received, Sent);
    const std::string Before = Picture(TGraphIconKind::ikHistogram, 16);
    for (TGraphIconKind Kind : {TGraphIconKind::ikColor, TGraphIconKind::ikMonoDark, TGraphIconKind::ikMonoLight}) {
        GetSettings().GraphIconKind = uint8_t(Kind);
        // Drawn without Picture, so that no SetSize comes between. The histories are swapped, so a
        // redraw would give a different picture and be noticed.
        Graph.Draw(Sent, Received);
        EXPECT_EQ(Before, Letters());
    }
}

// Column height of the newest second in a 16 x 16 histogram (13 pixels available).
int NewestColumn(const TTrayGraph& G)
{
    int N = 0;
    // Skips the frame rows and reads the column just inside the right frame, where the newest
    // sample is drawn.
    for (int y = 1; y < G.Height() - 1; ++y) N += G.Pixel(G.Width() - 2, y) != Back;
    return N;
}

// The top of the scale is the larger of the peak and one display unit, unless a fixed value
// replaces both. Bit units are counted in bytes: one million bits is 125000 bytes, so a peak of
// 50000 leaves the top at 125000 while 200000 raises it.
TEST_F(TrayGraph, ScaleFollowsTheDisplayUnitAndTheFixedScale)
{
    struct {
        uint8_t Format, Unit;
        bool Fixed;
        uint8_t FixedUnit;
        int32_t FixedValue;
        uint64_t Peak, Top;
    } Cases[] = {
        {0, 0, false, 0, 0, 10, 1024},
        {0, 0, false, 0, 0, 5000000000ull, 5000000000ull}, // beyond 32 bits
        {1, 0, false, 0, 0, 10, 1024},
        {2, 0, false, 0, 0, 10, 1048576},
        {3, 0, false, 0, 0, 10, 1073741824},
        {1, 1, false, 0, 0, 10, 125},
        {2, 1, false, 0, 0, 50000, 125000},
        {3, 1, false, 0, 0, 10, 125000000},
        {2, 1, false, 0, 0, 200000, 200000},
        {0, 0, true, 1, 2, 10, 2 * 1048576}, // 2 MB/s
        {0, 0, true, 1, 2, 9000000, 2 * 1048576}, // the peak above is cut
        {2, 0, true, 1, 0, 10, 1048576}, // fixed value 0: the display unit decides
    };
    for (const auto& C : Cases) {
        TSettings& S = GetSettings();
        S.DisplayFormat = C.Format;
        S.DisplayUnit = C.Unit;
        S.FixedScale = C.Fixed;
        S.FixedScaleUnit = C.FixedUnit;
        S.FixedScaleValue = C.FixedValue;
        EXPECT_EQ(C.Top, TrayGraphScaleTop(C.Peak)) << int(C.Format) << "/" << int(C.Unit) << " peak " << C.Peak;
    }
}

// The height is the sample's share of the scale top times 13, rounded to the nearest pixel and
// capped at 13. For 552 bytes on a top of 1024 that is 7.008, so 7.
TEST_F(TrayGraph, ColumnHeightsScaleAndClip)
{
    TSettings& S = GetSettings();
    struct {
        uint8_t Format, Unit;
        bool Fixed;
        uint64_t Bytes;
        int Height;
    } Cases[] = {
        {2, 1, false, 50000, 5}, // 40 % of 13 = 5.2
        {0, 0, false, 3000000000ull, 13}, // its own peak
        {0, 0, true, 1u << 30, 13}, // far above the fixed 1 KB/s: the full height, no more
        {0, 0, false, 512, 6}, // 6.5 rounds to even
        {0, 0, false, 552, 7},
    };
    for (const auto& C : Cases) {
        S.DisplayFormat = C.Format;
        S.DisplayUnit = C.Unit;
        S.FixedScale = C.Fixed;
        S.FixedScaleUnit = 0;
        S.FixedScaleValue = 1;
        Fill(Received, {C.Bytes});
        Fill(Sent, {0});
        // Called for its drawing; the returned text is not needed, since NewestColumn reads the
        // graph itself.
        Picture(TGraphIconKind::ikHistogram, 16);
        EXPECT_EQ(C.Height, NewestColumn(Graph)) << C.Bytes;
    }
}

// All three cases round to the same height: 1000, 1001 and 1002 of 1024 give about 12.7 of 13
// pixels, so both columns are 13 high. The colour therefore comes from comparing the byte counts,
// with the text colour for a tie.
TEST_F(TrayGraph, EqualColumnsTakeTheColourOfTheLargerDirection)
{
    struct {
        uint64_t R, S;
        char Colour;
    } Cases[] = {{1000, 1000, 'T'}, {1001, 1000, 'R'}, {1000, 1002, 'S'}};
    for (const auto& C : Cases) {
        Fill(Received, {C.R, 1024});
        Fill(Sent, {C.S, 1024});
        const std::string P = Picture(TGraphIconKind::ikHistogram, 16);
        // Column 14 holds the newest sample. Row 14 is the bottom of the 13 pixel column and row 2
        // its top, so both ends must have the same colour.
        EXPECT_EQ(C.Colour, P[14 * 17 + 14]) << C.R << "/" << C.S;
        EXPECT_EQ(C.Colour, P[2 * 17 + 14]);
    }
}

} // namespace
