// Border planning: one ring or a wedge per side, fitted dot and dash patterns, the halves of
// groove and ridge, and the conic gradient's colours.

#include <gtest/gtest.h>

#include "Lantra.CanvasBorders.h"
#include "Lantra.RecordingCanvas.h"

using namespace lantra;

namespace {

TLantraBorderSide Side(float Width, uint8_t Style, TLantraWebColor Color = WebColorBlack())
{
    TLantraBorderSide S;
    S.Width = Width;
    S.Style = Style;
    S.Color = Color;
    return S;
}

// Uses a new canvas for each call, so no state or log lines carry over from one border to the
// next.
std::string Paint(const TLantraBorders& B, TLantraPosition Box = Position(0, 0, 100, 50))
{
    TLantraRecordingCanvas C;
    C.DrawBorders(B, Box, false);
    return C.TakeLog();
}

const TLantraWebColor Red = MakeWebColor(255, 0, 0), Blue = MakeWebColor(0, 0, 255);

} // namespace

TEST(LantraCanvasBorders, UniformSidesAreOneRingWhateverTheirWidths)
{
    TLantraBorders B;
    B.Top = Side(1, bsSolid);
    B.Right = Side(2, bsSolid);
    B.Bottom = Side(3, bsSolid);
    B.Left = Side(4, bsSolid);
    // The first outline is the outer edge and the second the inner one, from 4,1 to 98,47, each
    // side moved in by its own width. A corner appears twice because a square corner starts and
    // ends at the same point. The range 0 to 1 means the full thickness.
    EXPECT_EQ(Paint(B), "Ring 0 1 #000000ff: M 0 0 L 0 0 L 100 0 L 100 0 L 100 50 L 100 50 L 0 50 L 0 50 Z "
                        "M 4 1 L 4 1 L 98 1 L 98 1 L 98 47 L 98 47 L 4 47 L 4 47 Z\n");
    // Sides that are none or hidden with a width are not visible: nothing at all.
    TLantraBorders Hidden;
    Hidden.Top = Side(3, bsHidden);
    Hidden.Left = Side(3, bsNone);
    EXPECT_EQ(Paint(Hidden), "");
}

TEST(LantraCanvasBorders, DifferentColoursMeetOnTheDiagonals)
{
    TLantraBorders B;
    B.Top = Side(2, bsSolid, Red);
    B.Right = B.Bottom = B.Left = Side(2, bsSolid, Blue);
    // Each side lists its two outer corners and then the two inner ones, so neighbours share the
    // diagonal from 10,0 to 8,2 and leave no gap.
    EXPECT_EQ(Paint(B, Position(0, 0, 10, 10)), "Quad 0,0 10,0 8,2 2,2 #ff0000ff\n"
                                                "Quad 10,0 10,10 8,8 8,2 #0000ffff\n"
                                                "Quad 10,10 0,10 2,8 8,8 #0000ffff\n"
                                                "Quad 0,10 0,0 2,2 2,8 #0000ffff\n");
}

TEST(LantraCanvasBorders, DotAndDashPatternsFitTheSide)
{
    // A dotted top 100 wide and 2 thick: from the middle of the corners, 98 long, 24 periods.
    TLantraBorders Dotted;
    Dotted.Top = Side(2, bsDotted);
    Dotted.Left = Dotted.Right = Side(2, bsSolid);
    const std::string Log = Paint(Dotted);
    // A period of two widths is 4, and 98 / 4 = 24.5 gives 24 whole ones, stretched to fill the
    // length. The last division by 2 turns the result into line widths.
    EXPECT_NE(Log.find("Line 1 1 99 1 w 2 dots 0 " + NumberText(98.0f / 24 / 2) + " offset 0 #000000ff\n"),
              std::string::npos)
        << Log;

    struct TCase {
        float Length, Width;
        uint8_t Style;
        float Dash, Gap, Offset;
    };
    // Dashes, gaps and offset are in line widths, not canvas units. The offset is half a dash, so
    // a dashed side begins and ends with half a dash and the corners look alike. For the length 2
    // a single period is squeezed in: two thirds dash and one third gap.
    const TCase Cases[] = {
        {30, 2, bsDashed, 2, 1, 1}, // 5 periods of 6: dash 4, gap 2
        {98, 2, bsDotted, 0, 98.0f / 48, 0},
        {2, 2, bsDashed, 2.0f / 3 / 2 * 2, 1.0f / 3, 2.0f / 3 / 2 * 2 / 2}, // at least one period
    };
    for (const TCase& T : Cases) {
        const TLantraBorderDash D = BorderDashPattern(Side(T.Width, T.Style), T.Length);
        EXPECT_TRUE(D.Custom);
        EXPECT_FLOAT_EQ(D.Dashes[0], T.Dash) << T.Length;
        EXPECT_FLOAT_EQ(D.Dashes[1], T.Gap) << T.Length;
        EXPECT_FLOAT_EQ(D.Offset, T.Offset) << T.Length;
    }
    // A side without length has nothing to fit a pattern to.
    EXPECT_FALSE(BorderDashPattern(Side(2, bsDashed), 0).Custom);
}

TEST(LantraCanvasBorders, DashedSidesRunTheOuterLengthAndClipWhenTheyMustNot)
{
    TLantraBorders B;
    B.Top = B.Right = B.Bottom = B.Left = Side(2, bsDashed);
    const std::string Uniform = Paint(B, Position(0, 0, 30, 20));
    EXPECT_EQ(Uniform.find("PushClip"), std::string::npos);
    // The line lies at half the width, y = 1, and covers the full 30 units, corners included.
    EXPECT_EQ(Uniform.substr(0, 16), "Line 0 1 30 1 w ");
    // One different colour is enough: the overlapping corners would now show, so each side is
    // clipped to its wedge.
    B.Top.Color = Red;
    const std::string Mixed = Paint(B, Position(0, 0, 30, 20));
    EXPECT_EQ(Mixed.substr(0, Mixed.find('\n')), "PushClip 0,0 30,0 28,2 2,2");
}

TEST(LantraCanvasBorders, DoubleGrooveAndRidge)
{
    TLantraBorders Thin;
    Thin.Top = Thin.Right = Thin.Bottom = Thin.Left = Side(2, bsDouble);
    // Below 3 units there is no room for two lines and a gap, so a thin double border is drawn as
    // one solid ring.
    EXPECT_EQ(Paint(Thin).substr(0, 9), "Ring 0 1 ");
    TLantraBorders Thick;
    Thick.Top = Thick.Right = Thick.Bottom = Thick.Left = Side(3, bsDouble);
    const std::string Log = Paint(Thick);
    EXPECT_EQ(Log.substr(0, 16), "Ring 0 0.333333 ");
    EXPECT_NE(Log.find("\nRing 0.666667 1 "), std::string::npos);

    // Groove: the outer half inset (top and left darker), the inner half outset (lighter).
    TLantraBorders Groove;
    Groove.Top = Groove.Right = Groove.Bottom = Groove.Left = Side(4, bsGroove, MakeWebColor(200, 200, 200));
    std::vector<std::string> Rings;
    std::string G = Paint(Groove, Position(0, 0, 10, 10));
    // Moving At one character on keeps find from returning the same match forever. The text is cut
    // at the colon, which leaves out the outlines.
    for (size_t At = 0; (At = G.find("Ring ", At)) != std::string::npos; At++)
        Rings.push_back(G.substr(At, G.find(':', At) - At));
    ASSERT_EQ(Rings.size(), 8u) << G;
    // Half of 200 is 100 (0x64), and halfway from 200 to 255 is 227 (0xe3). The four outer halves
    // come first, so index 4 is the top side again.
    EXPECT_EQ(Rings[0], "Ring 0 0.5 #646464ff"); // top, outer half, darker
    EXPECT_EQ(Rings[4], "Ring 0.5 1 #e3e3e3ff"); // top, inner half, lighter
    TLantraBorders Ridge = Groove;
    Ridge.Top.Style = Ridge.Right.Style = Ridge.Bottom.Style = Ridge.Left.Style = bsRidge;
    const std::string R = Paint(Ridge, Position(0, 0, 10, 10));
    EXPECT_EQ(R.substr(R.find("Ring"), 20), "Ring 0 0.5 #e3e3e3ff");
}

TEST(LantraCanvasBorders, RoundedCornersClipEachSideToItsWedge)
{
    TLantraBorders B;
    B.Top = Side(2, bsDashed);
    B.Right = B.Bottom = B.Left = Side(2, bsSolid);
    B.Radii.TopLeftX = B.Radii.TopLeftY = 5;
    const std::string Log = Paint(B, Position(0, 0, 20, 10));
    // The radius of 5 is deeper than the border's 2, so the wedge reaches in to 5,5 and the clip
    // contains the whole curve.
    EXPECT_EQ(Log.substr(0, Log.find('\n')), "PushClip 0,0 20,0 15,5 5,5");
    // The dashes follow the middle of the border: the radius of 5 less half the width of 2 gives
    // an arc of radius 4.
    EXPECT_NE(Log.find("\nMiddleLine dashes #000000ff: M 1 5 A 5 1 4 4 "), std::string::npos) << Log;
    size_t Pushes = 0, Pops = 0;
    for (size_t At = 0; (At = Log.find("PushClip", At)) != std::string::npos; At++) Pushes++;
    for (size_t At = 0; (At = Log.find("PopClip", At)) != std::string::npos; At++) Pops++;
    // The three solid sides are clipped as well, and each clip has to be popped before the next
    // side.
    EXPECT_EQ(Pushes, 4u);
    EXPECT_EQ(Pops, 4u);
}

TEST(LantraCanvasBorders, ConicColours)
{
    const std::vector<TLantraColorPoint> P = {
        MakeColorPoint(MakeWebColor(0, 0, 0, 255), 0), MakeColorPoint(MakeWebColor(255, 100, 0, 255), 0.5f),
        MakeColorPoint(MakeWebColor(255, 100, 0, 255), 0.5f), MakeColorPoint(MakeWebColor(0, 0, 255, 0), 1)};
    struct TCase {
        float T;
        int R, G, B, A;
    };
    // At 0.75, halfway between the last two points, 255 becomes 127.5 and rounds up to 128. Beyond
    // the last point, as at 1.5, the first point's colour is expected.
    for (const TCase& T : {TCase{0, 0, 0, 0, 255},
                           {0.25f, 128, 50, 0, 255},
                           {0.5f, 255, 100, 0, 255},
                           {0.75f, 128, 50, 128, 128},
                           {1.5f, 0, 0, 0, 255}}) {
        const TLantraWebColor C = ConicColorAt(P, T.T);
        EXPECT_EQ((std::vector<int>{C.Red, C.Green, C.Blue, C.Alpha}), (std::vector<int>{T.R, T.G, T.B, T.A})) << T.T;
    }
}
