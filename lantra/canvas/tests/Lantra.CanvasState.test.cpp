// Transforms, snapping, the saved-state and clip/layer stacks and the path builder, as every
// canvas keeps them (driven through the recording canvas where the order of calls matters).

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Lantra.CanvasState.h"
#include "Lantra.RecordingCanvas.h"

using namespace lantra;

namespace {

// Fills the radii in the order of the struct's members from TopLeftX on, X before Y for a corner.
// It takes at most eight values; those not given keep their default.
TLantraCornerRadii Radii(std::initializer_list<float> R)
{
    TLantraCornerRadii Out;
    float* F = &Out.TopLeftX;
    for (float V : R) *F++ = V;
    return Out;
}

} // namespace

TEST(LantraCanvasState, TransformsMultiplyNewFirstAndRefuseNonFinite)
{
    TLantraRecordingCanvas C;
    C.Transform(2, 0, 0, 2, 10, 0);
    EXPECT_EQ(C.Matrix(), (TLantraMatrix{2, 0, 0, 2, 10, 0}));
    C.Transform(1, 0, 0, 1, 5, 5); // a translation inside the scaling: doubled
    // The new offset goes through the matrix already there: 2 * 5 + 10 = 20 and 2 * 5 + 0 = 10.
    EXPECT_EQ(C.Matrix(), (TLantraMatrix{2, 0, 0, 2, 20, 10}));
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    C.Transform(1, 0, 0, 1, NaN, 0);
    // 2 * 3e38 is beyond the largest float, about 3.4e38. The whole call is refused, not just the
    // bad entry, so the matrix stays as it was.
    C.Transform(3e38f, 0, 0, 3e38f, 0, 0); // the product overflows
    EXPECT_EQ(C.Matrix(), (TLantraMatrix{2, 0, 0, 2, 20, 10}));
    float Sx, Sy;
    C.GetScale(Sx, Sy);
    EXPECT_FLOAT_EQ(Sx, 2);
    TLantraRecordingCanvas R;
    // A quarter turn has zeros on the diagonal, so the scale must come from the length of the
    // matrix's vectors, not from its first and fourth entries.
    R.Transform(0, 1, -1, 0, 0, 0);
    R.GetScale(Sx, Sy);
    EXPECT_FLOAT_EQ(Sx, 1);
    EXPECT_FLOAT_EQ(Sy, 1);
}

TEST(LantraCanvasState, SnapRectRoundsEdgesHalfToEven)
{
    const TLantraRectF A = SnapRect(0.5f, 0.5f, 10, 10, 1.5f);
    // Edges are rounded in device pixels and divided back: 0.5 * 1.5 = 0.75 becomes 1, and 10.5 *
    // 1.5 = 15.75 becomes 16.
    EXPECT_FLOAT_EQ(A.Left, 1 / 1.5f);
    EXPECT_FLOAT_EQ(A.Right, 16 / 1.5f);
    const TLantraRectF B = SnapRect(0.5f, 0.5f, 10, 10, 1);
    // At scale 1 the edges are exact halves: 0.5 goes to 0 and 10.5 to 10, while 1.5 below goes to
    // 2.
    EXPECT_EQ(B.Left, 0);
    EXPECT_EQ(B.Top, 0);
    EXPECT_EQ(B.Right, 10);
    EXPECT_EQ(B.Bottom, 10);
    EXPECT_EQ(SnapRect(1.5f, 0, 1, 1, 1).Left, 2);
}

TEST(LantraCanvasState, ClipsPickAxisAlignedOrGeometry)
{
    TLantraRecordingCanvas C;
    C.BeginPaint(nullptr);
    C.Log.clear();
    // A corner is round only if both its radii are above 0. Here each X radius is 0, so the cheap
    // axis-aligned clip will do; the next clip has one round corner and needs a geometry layer.
    C.PushClip(Position(0, 0, 20, 10), Radii({0, 5, 0, 5, 0, 5, 0, 5}));
    C.PushClip(Position(0, 0, 20, 10), Radii({5, 5, 0, 0, 0, 0, 0, 0}));
    // An empty box takes the axis-aligned clip whatever its radii, since nothing is left to round.
    C.PushClip(Position(3, 3, 0, 10), Radii({5, 5, 5, 5, 5, 5, 5, 5}));
    C.PopClip();
    C.PopLayer(); // pops whatever is on top
    C.PopClip();
    C.PopClip(); // below the floor: nothing
    EXPECT_EQ(C.TakeLog(), "PushAxisClip 0 0 20 10\n"
                           "PushLayer geometry M 0 5 A 5 0 5 5 L 20 0 L 20 0 L 20 10 L 20 10 L 0 10 L 0 10 Z\n"
                           "PushAxisClip 3 3 3 13\n"
                           "PopAxisClip\nPopLayer\nPopAxisClip\n");
}

TEST(LantraCanvasState, ClipStackCountsPastItsRecordedDepth)
{
    TLantraRecordingCanvas C;
    C.BeginPaint(nullptr);
    for (int I = 0; I < 300; I++) C.PushClip(Position(0, 0, 10, 10), TLantraCornerRadii());
    EXPECT_EQ(C.Clips().Depth, 300);
    for (int I = 0; I < 300; I++) C.PopClip();
    EXPECT_EQ(C.Clips().Depth, 0);
    int Pushed = 0, Popped = 0;
    for (const std::string& L : C.Log) {
        Pushed += L.rfind("PushAxisClip", 0) == 0;
        Popped += L == "PopAxisClip";
    }
    // The 44 pushes past 256 are counted but not passed on, and their pops come first and stay
    // silent too. Pushes and pops that reach the target still match.
    EXPECT_EQ(Pushed, 256);
    EXPECT_EQ(Popped, 256);
}

TEST(LantraCanvasState, SavesBeyondSixtyFourAreIgnored)
{
    TLantraRecordingCanvas C;
    C.BeginPaint(nullptr);
    for (int I = 1; I <= 70; I++) {
        C.Transform(1, 0, 0, 1, 1, 0);
        C.SaveState(); // save I holds Dx = I
    }
    EXPECT_EQ(C.SavedStates(), 64);
    for (int I = 1; I <= 64; I++) {
        C.RestoreState();
        // The first restore brings back save 64, the last one kept, and the 64th brings back save
        // 1. Saves 65 to 70 left no trace.
        EXPECT_EQ(C.Matrix().Dx, 65 - I);
    }
    C.RestoreState();
    EXPECT_EQ(C.Matrix().Dx, 1);
}

TEST(LantraCanvasState, RestoreClosesWhatWasPushedSinceItsSaveButNotBelowTheFloor)
{
    TLantraRecordingCanvas C;
    C.BeginPaint(nullptr);
    C.PushOpacityLayer(0.5f);
    C.SaveState();
    C.PushClip(Position(0, 0, 5, 5), TLantraCornerRadii());
    C.PushOpacityLayer(0.25f);
    C.RestoreState();
    // The clip and the inner layer pushed after the save are closed; the outer layer was there
    // before it and stays.
    EXPECT_EQ(C.Clips().Depth, 1);
    // An off-screen image raises the floor: a restore of an older save stops there.
    C.SaveState();
    ASSERT_TRUE(C.BeginOffscreenImage(4, 4));
    C.PushClip(Position(0, 0, 5, 5), TLantraCornerRadii());
    C.Log.clear();
    C.RestoreState();
    // The save was made at depth 1. Within the off-screen image the restore closes the clip and
    // leaves the outer layer, which belongs to the paint around it.
    EXPECT_EQ(C.TakeLog(), "PopAxisClip\n");
    EXPECT_EQ(C.Clips().Depth, 1);
    EXPECT_FALSE(C.BeginOffscreenImage(4, 4)) << "one at a time";
    const TLantraImageHandle Image = C.EndOffscreenImage();
    EXPECT_NE(Image, 0u);
    C.EndPaint();
    // EndPaint closes the outer layer that was never popped, and its own line comes last.
    EXPECT_EQ(C.Clips().Depth, 0);
    EXPECT_EQ(C.Log.back(), "EndPaint");
}

TEST(LantraCanvasState, MaskLayersBalanceEvenWithoutAnImage)
{
    TLantraRecordingCanvas C;
    C.BeginPaint(nullptr);
    // Handle 0 names no image. The entry is still counted, so the caller's PopLayer has its match,
    // but neither push nor pop shows in the log.
    C.PushMaskLayer(0, 0, 0, 10, 10);
    EXPECT_EQ(C.Clips().Depth, 1);
    const uint32_t Pixel = 0;
    const TLantraImageHandle Mask = C.ImageFromPixels(1, 1, &Pixel, 4);
    C.PushMaskLayer(Mask, 0, 0, 10, 10);
    C.PopLayer();
    C.PopLayer();
    EXPECT_EQ(C.TakeLog(), "BeginPaint 800 600 1\nPushLayer mask 0 0 10 10\nPopLayer\n");
}

TEST(LantraCanvasState, PathBuilder)
{
    TLantraRecordingCanvas C;
    C.BeginPath();
    C.LineTo(5, 5); // nothing without a MoveTo
    C.MoveTo(0, 0);
    C.LineTo(10, 0);
    C.ClosePath();
    C.LineTo(0, 10); // goes on from the closed figure's start
    C.CurveTo(1, 2, 3, 4, 5, 6);
    C.FillPath(MakeWebColor(1, 2, 3), 0);
    EXPECT_EQ(C.TakeLog(), "FillPath nonzero M 0 0 L 10 0 Z M 0 0 L 0 10 C 1 2 3 4 5 6 #010203ff\n");

    // MoveTo alone starts a path; a transparent fill consumes it.
    C.MoveTo(1, 1);
    C.LineTo(2, 2);
    C.FillPath(WebColorTransparent(), 1);
    // The transparent fill drew nothing yet used up the path, so the stroke and the path clip find
    // none.
    C.StrokePath(WebColorBlack(), 1);
    C.PushPathClip(0);
    EXPECT_TRUE(C.Log.empty());
    EXPECT_EQ(C.Clips().Depth, 0) << "no path, no clip entry";

    // Strokes take cap, join and dashes in stroke widths.
    C.SetLineCapJoin(1, 2);
    // Dash lengths are divided by the stroke width of 2: 6 and 3 become 3 and 1.5, and the offset
    // 2 becomes 1.
    C.SetLineDash({6, 3}, 2);
    C.MoveTo(0, 0);
    C.LineTo(4, 0);
    C.FillAndStrokePath(WebColorWhite(), WebColorBlack(), 2, 1);
    EXPECT_EQ(C.TakeLog(), "FillPath evenodd M 0 0 L 4 0 #ffffffff\n"
                           "StrokePath M 0 0 L 4 0 w 2 cap 1 join 2 dash 3 1.5 offset 1 #000000ff\n");
}

TEST(LantraCanvasState, PolylinesAndLines)
{
    TLantraRecordingCanvas C;
    const float Five[] = {0, 0, 10, 10, 99};
    // Five floats make two points and the odd one is dropped. Three make a single point, which is
    // no line, so the next call logs nothing.
    C.DrawPolyline(Five, 5, WebColorBlack(), 1);
    C.DrawPolyline(Five, 3, WebColorBlack(), 1);
    C.DrawLine(0, 0, 5, 0, WebColorBlack(), 1, 2);
    C.DrawLine(0, 0, 5, 0, WebColorBlack(), 1, 0x103); // compared as a byte: dashed
    C.DrawLine(0, 0, 5, 0, WebColorTransparent(), 1, 1);
    EXPECT_EQ(C.TakeLog(), "DrawPolyline 0,0 10,10 w 1 #000000ff\nDrawLine 0 0 5 0 w 1 dotted #000000ff\n"
                           "DrawLine 0 0 5 0 w 1 dashed #000000ff\n");
}
