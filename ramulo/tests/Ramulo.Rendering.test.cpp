// Colours and glyph shapes, drawn on a canvas that records its calls.

#include "Ramulo.Rendering.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ramulo;

namespace {

// Checks which shapes the tree's renderer draws and how colours and text options are converted.
// The drawing tests pass the renderer a canvas that paints nothing: it logs most calls by name, in
// order, and keeps the points of polygons, and the tests compare that log with the expected one.
// Save and Restore only log and move a depth counter, which is back at 0 when they are balanced.
// Translate and DrawImage leave no entry in the log. The colour test calls the conversion
// functions directly and needs no canvas.
class TRecordingCanvas : public TTreeDrawingCanvas {
public:
    std::vector<std::string> Calls;
    std::vector<std::vector<TPointF>> Polygons;
    int Depth = 0;
    bool HasTarget() const override { return true; }
    float Scale() const override { return 1; }
    void Save() override
    {
        ++Depth;
        Calls.push_back("save");
    }
    void Restore() override
    {
        --Depth;
        Calls.push_back("restore");
    }
    void ClipRect(float, float, float, float) override { Calls.push_back("clip"); }
    void Translate(float, float) override {}
    void Line(float, float, float, float) override { Calls.push_back("line"); }
    void Rectangle(float, float, float, float) override { Calls.push_back("rect"); }
    void RoundRect(float, float, float, float, float) override { Calls.push_back("roundrect"); }
    // The brush alpha goes into the entry so that a check image drawn at 128 can be told from one
    // drawn at 255.
    void Circle(float, float, float) override { Calls.push_back("circle a" + std::to_string(Brush.Color.Alpha)); }
    void Polygon(const TPointF* P, int High) override
    {
        Calls.push_back("polygon");
        // High is the last index, not the count, so the end pointer needs the extra 1: a triangle
        // arrives with High 2 and is stored as three points.
        Polygons.emplace_back(P, P + High + 1);
    }
    void Polyline(const TPointF*, int) override { Calls.push_back("polyline"); }
    void FillRect(TLantraWebColor, float, float, float, float) override { Calls.push_back("fill"); }
    TSizeF MeasureTextLayout(const std::string&, const TTextOptions&, float, float) override { return {}; }
    void DrawTextLayout(const std::string&, const TTextOptions&, float, float, float, float) override
    {
        Calls.push_back("text");
    }
    std::string FitText(const std::string& T, float) override { return T; }
    void DrawImage(uintptr_t, float, float, float, float) override {}
};

// Compares the floats exactly, which works because the expected points are small whole numbers.
// The order of the points matters too.
bool Same(const std::vector<TPointF>& A, const std::vector<TPointF>& B)
{
    if (A.size() != B.size()) return false;
    for (size_t i = 0; i < A.size(); ++i)
        if (A[i].X != B[i].X || A[i].Y != B[i].Y) return false;
    return true;
}

} // namespace

TEST(RamuloPainting, ColorsAndTextOptions)
{
    // A fixed highlight, so that the system colour's bytes are known in both builds.
    const TSystemColorScheme saved =
        SetSystemColorScheme([](uint8_t I) { return I == 13 ? TColor(0xD77800) : PlatformSystemColor(I); });
    struct TCase {
        TColor Color;
        uint8_t R, G, B;
    };
    // Red sits in the lowest byte of a TColor: 0x0000FF gives red 255, and the highlight 0xD77800
    // gives red 0, green 0x78 = 120 and blue 0xD7 = 215. clDefault comes out black and clNone
    // white.
    const TCase cases[] = {{0x0000FF, 255, 0, 0},   {0xFF0000, 0, 0, 255},     {clDefault, 0, 0, 0},
                           {clNone, 255, 255, 255}, {clWindow, 255, 255, 255}, {clHighlight, 0, 120, 215}};
    for (const auto& c : cases) {
        const TLantraWebColor w = ColorToWebColor(c.Color, 77);
        EXPECT_EQ(w.Red, c.R);
        EXPECT_EQ(w.Green, c.G);
        EXPECT_EQ(w.Blue, c.B);
        EXPECT_EQ(w.Alpha, 77);
        EXPECT_FALSE(w.IsCurrentColor);
    }
    SetSystemColorScheme(saved);
    const TTextOptions o = TextOptionsFor(taCenter, bdRightToLeft, true);
    EXPECT_TRUE(o.Wrap);
    EXPECT_TRUE(o.Ellipsis);
    EXPECT_EQ(o.HorizontalAlign, 2);
    EXPECT_EQ(o.VerticalAlign, 5);
    EXPECT_TRUE(o.RightToLeft);
    EXPECT_TRUE(o.Clip);
    EXPECT_FALSE(IsColorDark(0xFFFFFF));
    EXPECT_TRUE(IsColorDark(0x202020));
}

TEST(RamuloRendering, TriangleButtonsPointRightAndDown)
{
    TRecordingCanvas c;
    TTreeRenderer r(bsTriangle);
    r.DrawExpandButton(c, {0, 0, 16, 16}, false, false);
    r.DrawExpandButton(c, {0, 0, 16, 16}, true, false);
    // ASSERT stops the test here if a polygon is missing, because the next lines index into the
    // list.
    ASSERT_EQ(c.Polygons.size(), 2u);
    // The 16 pixel box is inset by 2, so the triangle spans 2 to 14 both ways, with its apex
    // halfway at 8. Collapsed it points right, expanded it points down.
    EXPECT_TRUE(Same(c.Polygons[0], {{2, 2}, {2, 14}, {14, 8}}));
    EXPECT_TRUE(Same(c.Polygons[1], {{2, 2}, {14, 2}, {8, 14}}));
    EXPECT_EQ(c.Depth, 0);
}

TEST(RamuloRendering, RectangleButtonsAndStateRestored)
{
    TRecordingCanvas c;
    // Unusual pen and brush values make a leftover change visible. Save and Restore of this canvas
    // do not keep them, so the checks at the end pass only if the renderer puts them back itself.
    c.Pen = {GrayColor(1, 2), 3.0f, psDash};
    c.Brush = {GrayColor(4, 5), true};
    TTreeRenderer r;
    r.DrawExpandButton(c, {0, 0, 13, 13}, false, true);
    // A collapsed button has two lines, forming a plus; the expanded one below has a single line,
    // the minus.
    EXPECT_EQ(c.Calls, (std::vector<std::string>{"save", "clip", "roundrect", "line", "line", "restore"}));
    c.Calls.clear();
    r.DrawExpandButton(c, {0, 0, 13, 13}, true, false);
    EXPECT_EQ(c.Calls, (std::vector<std::string>{"save", "clip", "roundrect", "line", "restore"}));
    EXPECT_EQ(c.Pen.Style, psDash);
    EXPECT_EQ(c.Pen.Width, 3.0f);
    EXPECT_TRUE(c.Brush.Clear);
    c.Calls.clear();
    // With zero width not even a save is logged, so the renderer returns before it touches the
    // canvas.
    r.DrawExpandButton(c, {0, 0, 0, 13}, true, false);
    EXPECT_TRUE(c.Calls.empty()) << "an empty box draws nothing";
}

TEST(RamuloRendering, CheckImageGroups)
{
    struct TCase {
        int Index;
        std::vector<std::string> Shapes;
    };
    // Index 0 and index 25 draw nothing, which pins both ends of the range. Only shapes are
    // listed; for circles the alpha is part of the name.
    const TCase cases[] = {
        {0, {}},
        {25, {}},
        {1, {"circle a255"}},
        {6, {"circle a255", "circle a255"}},
        {8, {"circle a128", "circle a128"}},
        {9, {"roundrect"}},
        {14, {"roundrect", "polyline"}},
        {17, {"roundrect", "line"}},
        {24, {"roundrect"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.Index);
        TRecordingCanvas c;
        TTreeRenderer().DrawCheckImage(c, {0, 0, 16, 16}, k.Index);
        std::vector<std::string> shapes;
        // State calls are dropped so that the table does not depend on how the renderer saves and
        // clips.
        for (const auto& s : c.Calls)
            if (s != "save" && s != "restore" && s != "clip") shapes.push_back(s);
        EXPECT_EQ(shapes, k.Shapes);
    }
}

TEST(RamuloRendering, DropMarkAndSortGlyph)
{
    TRecordingCanvas c;
    TTreeRenderer r;
    r.DrawDropMark(c, {10, 20, 110, 30}, false, GrayColor(0, 255));
    ASSERT_EQ(c.Polygons.size(), 1u);
    // The mark lies along the bottom edge of the rectangle, y 30. Its bar is 2 pixels thick, from
    // y 28 to 30, and both ends rise to y 24 over a width of 6, from x 10 to 16 and from 104 to
    // 110.
    EXPECT_TRUE(Same(c.Polygons[0], {{10, 30}, {110, 30}, {110, 24}, {104, 28}, {16, 28}, {10, 24}}));
    r.DrawSortGlyph(c, {0, 0, 22, 14}, true);
    // The canvas was not cleared, so the glyph is the second polygon. It is 20 wide and 8 high,
    // centred in the 22 by 14 box at (11, 7).
    EXPECT_TRUE(Same(c.Polygons[1], {{11, 11}, {1, 3}, {21, 3}})) << "apex down";
}
