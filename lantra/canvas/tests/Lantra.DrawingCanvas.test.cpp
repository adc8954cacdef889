// The pen-brush-font layer over the recording canvas: shapes as canvas calls, the font cache,
// fitting, wrapping and truncating text.

#include <gtest/gtest.h>

#include "Lantra.DrawingCanvas.h"
#include "Lantra.RecordingCanvas.h"

using namespace lantra;

namespace {

// Fonts of size 16 measure 8 per code point and have a line height of 16.
struct TFixture {
    // Declared before D, so it is destroyed after it: D holds a pointer to this canvas.
    TLantraRecordingCanvas Canvas;
    TLantraDrawingCanvas D;
    TFixture()
    {
        D.SetTarget(&Canvas, 200, 100, 1);
        D.Font.Size = 16;
    }
    // Lays the text out and copies the lines from LayoutLines, which holds the result of the
    // latest layout of D. The layout info is dropped, so tests that need it call MeasureTextLayout
    // themselves.
    std::vector<std::string> Lines(const std::string& Text, float W, float H, TLantraTextOptions O = {})
    {
        D.MeasureTextLayout(Text, O, W, H);
        std::vector<std::string> Out;
        for (const TLantraTextLayoutLine& L : D.LayoutLines()) Out.push_back(L.Text);
        return Out;
    }
};

int Count(const std::string& Log, const std::string& Word)
{
    int N = 0;
    // The search goes on behind each match, so overlapping matches count once. An empty Word would
    // keep At in place and not end the loop.
    for (size_t At = 0; (At = Log.find(Word, At)) != std::string::npos; At += Word.size()) N++;
    return N;
}

using TLines = std::vector<std::string>;

} // namespace

TEST(LantraDrawingCanvas, ShapesBecomeCanvasCalls)
{
    TFixture F;
    F.D.Brush.Color = MakeWebColor(1, 2, 3);
    // With this style no stroke is drawn: the log below holds fills alone.
    F.D.Pen.Style = 3;
    // The radius of 50 becomes 5, half the shorter side of 10. With radius 0 the call turns into a
    // plain FillRect.
    F.D.RoundRect(0, 0, 40, 10, 50); // the radius is clamped: a stadium
    F.D.RoundRect(0, 0, 40, 10, 0);
    EXPECT_EQ(F.Canvas.TakeLog(),
              "FillRoundRect 0 0 40 10 r 5 5 5 5 5 5 5 5 #010203ff\nFillRect 0 0 40 10 #010203ff\n");

    F.D.SetStroke(WebColorBlack(), 1, 2); // dashed
    F.D.Polyline({{0, 0}, {10, 0}, {10, 10}});
    F.D.Polyline({{0, 0}});
    // The dashed outline is drawn edge by edge: 2 lines for the three points, none for the single
    // point and 4 for the rectangle, 6 in all.
    F.D.Rectangle(0, 0, 4, 4);
    const std::string Dashed = F.Canvas.TakeLog();
    EXPECT_EQ(Count(Dashed, "DrawLine"), 6);
    EXPECT_EQ(Count(Dashed, " dashed "), 6);
    F.D.Pen.Style = 0;
    F.D.Polyline({{0, 0}, {10, 0}, {10, 10}});
    EXPECT_EQ(F.Canvas.TakeLog(), "DrawPolyline 0,0 10,0 10,10 w 2 #000000ff\n");

    struct TCase {
        float Sweep;
        int Curves;
        const char* Other;
    };
    // One curve covers at most 90 degrees, so 91 takes two and -270 takes three. A full turn or
    // more in either direction becomes an ellipse, and a sweep close to zero draws nothing.
    for (const TCase& T : {TCase{90, 1, ""},
                           {91, 2, ""},
                           {-270, 3, ""},
                           {360, 0, "DrawEllipse"},
                           {-400, 0, "DrawEllipse"},
                           {0.0005f, 0, ""}}) {
        F.D.Arc(0, 0, 20, 10, 0, T.Sweep);
        const std::string Log = F.Canvas.TakeLog();
        EXPECT_EQ(Count(Log, " C "), T.Curves) << T.Sweep;
        EXPECT_EQ(Count(Log, "DrawEllipse"), *T.Other ? 1 : 0) << T.Sweep;
    }
    // Angle 0 is the rightmost point of the box, (20, 5). The first control point lies 5 × 0.55228
    // further down, at 7.76142, so positive angles run clockwise on the screen. The compared text
    // ends inside the second control point.
    F.D.Arc(0, 0, 20, 10, 0, 90);
    EXPECT_EQ(F.Canvas.TakeLog().substr(0, 36), "StrokePath M 20 5 C 20 7.76142 15.52");

    // Fill and stroke of a polygon; nothing without a target.
    F.D.SetFill(WebColorWhite());
    F.D.Pen.Style = 0;
    // The fill comes first, so the stroke is drawn over its edge.
    F.D.Polygon({{0, 0}, {4, 0}, {4, 4}});
    EXPECT_EQ(F.Canvas.TakeLog(), "FillPath nonzero M 0 0 L 4 0 L 4 4 Z #ffffffff\n"
                                  "StrokePath M 0 0 L 4 0 L 4 4 Z w 2 cap 0 join 0 #000000ff\n");
    // Without a target, shapes and measuring must be harmless: nothing is logged and the width is
    // 0.
    F.D.ClearTarget();
    F.D.Rectangle(0, 0, 4, 4);
    EXPECT_EQ(F.D.TextWidth("abc"), 0);
    EXPECT_TRUE(F.Canvas.Log.empty());
}

TEST(LantraDrawingCanvas, FontsAreSharedAcrossDecorationsAndForgottenWithTheCanvas)
{
    TFixture F;
    F.D.Font.Style = 1 | 2 | 4;
    F.D.TextOut("ab", 0, 0);
    // Dropping the bit 4 takes the underline away but keeps the font: the underline is a line
    // drawn by the drawing canvas, so both texts share one created font.
    F.D.Font.Style = 1 | 2;
    F.D.TextOut("ab", 0, 20);
    EXPECT_EQ(F.Canvas.CreateFontCalls, 1);
    const std::string Log = F.Canvas.TakeLog();
    EXPECT_EQ(Count(Log, "DrawText"), 2);
    EXPECT_EQ(Count(Log, "DrawLine 0 15 16 15 w 1"), 1) << "the underline, 2 below the ascent of 13";

    TLantraRecordingCanvas Other;
    F.D.SetTarget(&Other, 10, 10, 1);
    EXPECT_FLOAT_EQ(F.D.TextWidth("ab"), 16);
    EXPECT_EQ(Other.CreateFontCalls, 1) << "a new canvas gets fonts of its own";
}

TEST(LantraDrawingCanvas, FitText)
{
    TFixture F;
    // Three characters are exactly 24 wide, so a text as wide as the limit is kept whole.
    EXPECT_EQ(F.D.FitText("abc", 24), "abc");
    // The ellipsis is 8 wide as well, which leaves 24 of the 32 for three letters.
    const std::string Cut = F.D.FitText("abcdef", 32);
    EXPECT_EQ(Cut, "abc\xE2\x80\xA6");
    EXPECT_LE(F.D.TextWidth(Cut), 32);
    // Even the ellipsis is wider than 4, yet it is returned, so the result can exceed the limit.
    EXPECT_EQ(F.D.FitText("abcdef", 4), "\xE2\x80\xA6");
}

TEST(LantraDrawingCanvas, ParagraphsWrappingAndTruncation)
{
    TFixture F;
    TLantraTextOptions NoWrap;
    NoWrap.WordWrap = false;
    EXPECT_EQ(F.Lines("a\r\nb\nc\rd", 100, 0), (TLines{"a", "b", "c", "d"}));
    EXPECT_EQ(F.Lines("a\n\nb", 100, 0), (TLines{"a", "", "b"}));
    // A break at the end opens no further line, unlike the empty paragraph between two breaks
    // above.
    EXPECT_EQ(F.Lines("a\n", 100, 0), (TLines{"a"}));

    // 8 per character: "aaa bbb" is 56 wide.
    EXPECT_EQ(F.Lines("aaa bbb ccc", 60, 0), (TLines{"aaa bbb", "ccc"}));
    EXPECT_EQ(F.Lines("abcdefghij", 40, 0), (TLines{"abcde", "fghij"})) << "a long word splits between clusters";
    // Two lines of 16 fit easily into the height of 100, so the overflow reported here comes from
    // the width: a cluster of 8 in a box of 4.
    TLantraTextLayoutInfo Info = F.D.MeasureTextLayout("ab", {}, 4, 100);
    EXPECT_EQ(Info.LineCount, 2) << "one cluster a line at least";
    EXPECT_TRUE(Info.Overflow);
    // Ideographs break anywhere; Latin and Hangul words only at blanks.
    EXPECT_EQ(F.Lines("\xE4\xB8\x80\xE4\xBA\x8C\xE4\xB8\x89\xE5\x9B\x9B", 16, 0),
              (TLines{"\xE4\xB8\x80\xE4\xBA\x8C", "\xE4\xB8\x89\xE5\x9B\x9B"}));
    EXPECT_EQ(F.Lines("\xED\x95\x9C\xEA\xB8\x80 \xED\x95\x9C", 20, 0),
              (TLines{"\xED\x95\x9C\xEA\xB8\x80", "\xED\x95\x9C"}));

    // Three lines in a box just under two line heights: one line, cut with an ellipsis.
    TLantraTextOptions E;
    E.Ellipsis = true;
    // 31 holds one whole line of 16; 32 would hold two. The ellipsis marks the dropped lines,
    // although "one" itself fits the width.
    Info = F.D.MeasureTextLayout("one\ntwo\nthree", E, 100, 31);
    EXPECT_EQ(Info.LineCount, 1);
    EXPECT_TRUE(Info.Truncated);
    EXPECT_EQ(F.D.LayoutLines()[0].Text, "one\xE2\x80\xA6");
    E.WordWrap = false;
    // Five characters fit into 40, so four letters and the ellipsis remain. A height of 0 sets no
    // limit, which is why the second line is kept.
    EXPECT_EQ(F.Lines("abcdefgh\nab", 40, 0, E), (TLines{"abcd\xE2\x80\xA6", "ab"})) << "only the wide line is cut";
}

TEST(LantraDrawingCanvas, DrawTextLayoutClipsAndAligns)
{
    TFixture F;
    TLantraTextOptions O;
    // The width of 0 is not taken as a wrapping limit: "abc" stays one line and its layout is
    // still returned, though nothing is drawn.
    TLantraTextLayoutInfo Info = F.D.DrawTextLayout("abc", O, 0, 0, 0, 50);
    EXPECT_EQ(Info.LineCount, 1);
    EXPECT_TRUE(F.Canvas.Log.empty()) << "a clip of no width draws nothing";
    O.HorzAlign = 1;
    O.VertAlign = 6;
    // The text is 24 wide and 16 high and is set against the right and bottom edges: 110 - 24 = 86
    // and 60 - 16 = 44. The clip is logged by its edges, not by its size.
    F.D.DrawTextLayout("abc", O, 10, 10, 100, 50);
    EXPECT_EQ(F.Canvas.TakeLog(),
              "PushAxisClip 10 10 110 60\nDrawText \"abc\" 86 44 1e+06 1e+06 #000000ff\nPopAxisClip\n");
}
