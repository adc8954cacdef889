// Frame and timed cursors, and the timer rule of animations.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Lantra.AnimatedImage.h"

using namespace lantra;

TEST(LantraAnimatedImage, FrameCursorPlaysItsLoopsAndStops)
{
    TLantraAnimatedImage Image(4, 4, 2);
    Image.AddFrame(11, 100);
    Image.AddFrame(12, 0); // plays as 20 ms
    Image.AddFrame(13, 50);
    EXPECT_EQ(Image.GetFrame(1).Delay, 20);
    EXPECT_EQ(Image.GetFrame(3).Image, 0u);

    TLantraAnimationCursor C(&Image, nullptr, 1000);
    // The first frame starts at 1000 and lasts 100 ms, so it is due at 1100 and 1099 is still too
    // early.
    EXPECT_EQ(C.NextTime(), 1100);
    EXPECT_FALSE(C.Advance(1099));
    std::vector<TLantraImageHandle> Shown{C.CurrentFrame()};
    uint64_t Now = 1000;
    // The changes fall at 1100, 1120, 1170, 1270 and 1290; at 1340 the second loop is over and
    // Advance returns false. The bound of 10 ends the test even if the cursor never stops.
    for (int I = 0; I < 10; I++) {
        Now = static_cast<uint64_t>(C.NextTime());
        if (!C.Advance(Now)) break;
        Shown.push_back(C.CurrentFrame());
    }
    EXPECT_EQ(Shown, (std::vector<TLantraImageHandle>{11, 12, 13, 11, 12, 13}));
    EXPECT_TRUE(C.Finished);
    EXPECT_EQ(C.CurrentFrame(), 13u);
    EXPECT_EQ(C.NextTime(), NoAnimationDue);
}

TEST(LantraAnimatedImage, LateTimerRestartsTheScheduleAndPausesDoNotCount)
{
    TLantraAnimatedImage Image;
    Image.AddFrame(1, 100);
    Image.AddFrame(2, 100);
    TLantraAnimationCursor C(&Image, nullptr, 0);
    ASSERT_TRUE(C.Advance(300)); // 200 ms late
    // The next delay counts from the late call, 300 + 100, and not from the missed time at 100.
    EXPECT_EQ(C.NextChange, 400u);
    C.Pause(350);
    // A second pause must not move the start of the first: 450 - 350 = 100 ms are added to 400.
    C.Pause(360);
    C.Resume(450);
    EXPECT_EQ(C.NextChange, 500u);
    EXPECT_EQ(C.PausedAt, 0u);

    TLantraAnimatedImage Still;
    Still.AddFrame(1, 100);
    TLantraAnimationCursor S(&Still, nullptr, 0);
    EXPECT_FALSE(S.Advance(1000));
    EXPECT_EQ(S.NextTime(), NoAnimationDue);
}

TEST(LantraAnimatedImage, TimedCursorFollowsItsTimeline)
{
    // Changes at every whole second up to 2 s.
    struct TTimeline : TLantraAnimTimelineBase {
        double NextEventTime(double T) const override
        {
            const double Next = std::floor(T) + 1;
            return Next > 2 ? std::numeric_limits<double>::infinity() : Next;
        }
    };
    TLantraTimedAnimationCursor C(nullptr, 5000, std::make_unique<TTimeline>());
    EXPECT_EQ(C.NextTime(), 6000);
    EXPECT_FALSE(C.Advance(5999));
    EXPECT_TRUE(C.Advance(6000));
    EXPECT_DOUBLE_EQ(C.CurrentTime(), 1.0);
    C.Pause(6100);
    EXPECT_FALSE(C.Advance(9000));
    EXPECT_EQ(C.NextTime(), NoAnimationDue);
    C.Resume(6600);
    // The event at 2 s was due at 7000, and the pause of 500 ms moves it to 7500.
    EXPECT_EQ(C.NextTime(), 7500);
    EXPECT_TRUE(C.Advance(7500));
    EXPECT_TRUE(C.Finished);
    EXPECT_EQ(C.NextTime(), NoAnimationDue);
}

TEST(LantraAnimatedImage, TimerIntervalNeverBelowFifteen)
{
    struct TCase {
        uint64_t Now, Due;
        int32_t Interval;
    };
    // A due time in the past must not wrap around in unsigned arithmetic, and a distant one is
    // capped at the largest int32_t.
    for (const TCase& T : {TCase{1000, 1010, 15}, {1000, 1100, 100}, {1000, 900, 15}, {0, 1ull << 40, 2147483647}})
        EXPECT_EQ(TimerInterval(T.Now, T.Due), T.Interval) << T.Now << " " << T.Due;
}
