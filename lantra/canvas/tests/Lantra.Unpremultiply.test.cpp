// Undoing premultiplied alpha for component bitmaps, and resource images that are not there.

#include <gtest/gtest.h>

#include <cstring>

#include "Lantra.PaintBox.h"
#include "Lantra.RecordingCanvas.h"

using namespace lantra;

TEST(PaintBoxRoutines, UnpremultiplyRoundsAndKeepsTheEnds)
{
    struct TCase {
        uint8_t In[4], Out[4];
    } Cases[] = {
        {{64, 32, 16, 128}, {128, 64, 32, 128}},
        {{255, 255, 255, 255}, {255, 255, 255, 255}},
        {{0, 0, 0, 0}, {0, 0, 0, 0}},
        {{9, 0, 0, 0}, {9, 0, 0, 0}}, // alpha 0 is copied, not divided
        {{200, 1, 0, 100}, {255, 3, 0, 100}}, // above alpha clamps at 255
    };
    for (const TCase& C : Cases) {
        uint8_t Out[4] = {};
        UnpremultiplyPixels(C.In, Out, 1);
        EXPECT_EQ(0, std::memcmp(Out, C.Out, 4)) << int(C.In[0]) << "," << int(C.In[3]);
    }
}

TEST(PaintBoxRoutines, AMissingResourceLoadsNothing)
{
    TLantraRecordingCanvas Canvas;
    EXPECT_EQ(0u, LoadResourceSvg("NO_SUCH_RESOURCE", &Canvas));
    EXPECT_EQ(0u, LoadResourceSvg("", &Canvas));
    EXPECT_TRUE(Canvas.Log.empty());
    EXPECT_EQ(0, Canvas.LiveImages());
}
