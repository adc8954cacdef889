// The level meters' portable half: the shaded segments of a bar and the glide of its level.

#include "GUI.Anibars.h"

#include <gtest/gtest.h>

namespace tallyra {
namespace {

TEST(BarSegments, LevelOfMaxStackedFromTheBottom)
{
    // Nothing to show while the maximum is unknown, or in a bar too small to hold a segment.
    EXPECT_TRUE(BarSegments(50, 0, 14, 80, 0x800000, 0xFFFFFF).empty());
    EXPECT_TRUE(BarSegments(50, 100, 14, 10, 0x800000, 0xFFFFFF).empty());

    // Half of the 70 pixels of room: five whole segments of 5 pixels with 2 between them.
    const auto Half = BarSegments(50, 100, 14, 80, 0x800000, 0xFFFFFF);
    ASSERT_EQ(Half.size(), 5u);
    EXPECT_EQ(Half[0].Rect, (platform::TRect{1, 70, 13, 75}));
    EXPECT_EQ(Half[4].Rect, (platform::TRect{1, 42, 13, 47}));

    // Above the maximum the bar stays full; a rate near 2^64 neither wraps nor overflows.
    const auto Full = BarSegments(1000, 100, 14, 80, 0x800000, 0xFFFFFF);
    EXPECT_EQ(Full.size(), 10u);
    EXPECT_EQ(BarSegments(~0ull, 1, 14, 80, 0x800000, 0xFFFFFF).size(), 10u);

    // A level between segments ends in a shorter one.
    const auto Partial = BarSegments(11, 70, 14, 80, 0x800000, 0xFFFFFF); // 11 pixels
    ASSERT_EQ(Partial.size(), 2u);
    EXPECT_EQ(Partial[1].Rect, (platform::TRect{1, 66, 13, 68}));
}

TEST(BarSegments, ShadingFollowsTheBackground)
{
    // On a light background the segments fade towards the top, on a dark one they brighten.
    const auto Light = BarSegments(100, 100, 14, 80, 0x0000C8, 0xFFFFFF);
    EXPECT_EQ(Light.front().Color, 0x0000C8);
    EXPECT_EQ(Light.back().Color, 0x000064);
    const auto Dark = BarSegments(100, 100, 14, 80, 0x0000C8, 0x202020);
    EXPECT_EQ(Dark.front().Color, 0x000064);
    EXPECT_EQ(Dark.back().Color, 0x0000C8);
}

TEST(BarMover, GlidesToTheTargetInItsSteps)
{
    TProgressBarMover Mover;
    std::vector<uint64_t> Values;
    Mover.OnStep = [&](TProgressBarMover*, uint64_t V) { Values.push_back(V); };
    Mover.SetTarget(1000);
    for (int I = 0; I < 5; ++I) Mover.Step();
    EXPECT_EQ(Values, (std::vector<uint64_t>{200, 400, 600, 800, 1000}));
    // Settled: further steps report nothing until a new target comes.
    Mover.Step();
    EXPECT_EQ(Values.size(), 5u);

    // Downwards, from near 2^64 to 0, without wrapping.
    Values.clear();
    Mover.SetTarget(~0ull);
    for (int I = 0; I < 5; ++I) Mover.Step();
    Mover.SetTarget(0);
    Values.clear();
    for (int I = 0; I < 5; ++I) Mover.Step();
    ASSERT_EQ(Values.size(), 5u);
    for (size_t I = 1; I < Values.size(); ++I) EXPECT_LT(Values[I], Values[I - 1]);
    EXPECT_EQ(Values.back(), 0u);
}

} // namespace
} // namespace tallyra
