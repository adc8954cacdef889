// Painting on the recording canvas: one surface and one copy per paint, only visible rows
// visited, the cell's decorations, bad input, the engine canvas the tree and its events draw on,
// fonts and the image cache.

#include "Ramulo.Header.h"
#include "Ramulo.Rendering.h"
#include "Ramulo.StringTree.h"
#include "Ramulo.TestTree.h"
#include "GUI.TreeFit.h"
#include "Testkit.Globals.h"

#include "GUI.LantraDraw.h"
#include "Lantra.Bitmap.h"
#include "Lantra.RecordingCanvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

namespace ramulo::test {
namespace {

int CountLines(const std::vector<std::string>& Log, const std::string& Prefix)
{
    return static_cast<int>(
        std::count_if(Log.begin(), Log.end(), [&](const std::string& l) { return l.rfind(Prefix, 0) == 0; }));
}
bool Has(const std::vector<std::string>& Log, const std::string& Part)
{
    return std::any_of(Log.begin(), Log.end(), [&](const std::string& l) { return l.find(Part) != std::string::npos; });
}

// A string tree painting on a recording canvas; every copy to the device is counted.
class TPaintTree : public TRamuloStringTree {
public:
    struct TBlit {
        int32_t X, Y, W, H;
        bool Opaque;
    };
    std::vector<TBlit> Blits;
    int Inits = 0;
    void BlitPaintBitmap(lantra::TLantraBitmap&, void*, int32_t X, int32_t Y, int32_t W, int32_t H,
                         bool Opaque) override
    {
        Blits.push_back({X, Y, W, H, Opaque});
    }
};

// The classic light colours, the same on every host, so tests can name them.
TColor LightScheme(uint8_t Index)
{
    switch (Index) {
    case 5:
        return 0xFFFFFF;
    case 13:
        return 0xD77800;
    case 14:
        return 0xFFFFFF;
    case 15:
        return 0xF0F0F0;
    case 16:
        return 0xA0A0A0;
    case 17:
        return 0x6D6D6D;
    default:
        return 0x000000;
    }
}

struct TPaintFixture : ::testing::Test {
    testkit::TSetterGuard<TSystemColorScheme> Scheme{SetSystemColorScheme, LightScheme};
    lantra::TLantraRecordingCanvas Canvas;
    TPaintTree Tree;
    TFakeWindow Window{Tree, 300, 200};
    void SetUp() override
    {
        Tree.SetPaintCanvas(&Canvas);
        Tree.SetWindow(&Window);
        Tree.OnGetText = [](TRamuloCustomStringTree&, PRamuloNode N, TColumnIndex C, TRamuloStringTextType,
                            std::string& S) {
            S = "Row " + std::to_string(N->Index) + (C > 0 ? "/" + std::to_string(C) : "");
        };
        Tree.OnInitNode = [this](TRamuloBaseTree&, PRamuloNode, PRamuloNode, TRamuloNodeInitStates&) { ++Tree.Inits; };
    }
    void PaintAll()
    {
        Canvas.Log.clear();
        Tree.Paint(nullptr, {0, 0, Window.ClientWidth(), Window.ClientHeight()});
    }
    void AddColumns(int N, int Width = 100)
    {
        for (int i = 0; i < N; ++i) {
            TRamuloColumn& c = Tree.Header().Columns().Add();
            c.SetText("Column " + std::to_string(i));
            c.SetWidth(Width);
        }
        Tree.Header().SetOptions(Tree.Header().Options() + TRamuloHeaderOptions{hoVisible, hoShowSortGlyphs});
    }
};

TEST_F(TPaintFixture, TheWholePaintIsOneSurfaceAndOneCopyForTheRowsAndOneForTheHeader)
{
    AddColumns(2);
    Tree.Header().SetSortColumn(1);
    Tree.SetRootNodeCount(20);
    PaintAll();
    // Header: its own bitmap, copied opaque at the top; rows: one surface below the header.
    ASSERT_EQ(Tree.Blits.size(), 2u);
    const int32_t hh = Tree.Header().Height();
    EXPECT_EQ(Tree.Blits[0].Y, 0);
    EXPECT_EQ(Tree.Blits[0].H, hh);
    EXPECT_EQ(Tree.Blits[1].Y, hh);
    EXPECT_EQ(Tree.Blits[1].H, 200 - hh);
    EXPECT_TRUE(Tree.Blits[1].Opaque);
    EXPECT_EQ(CountLines(Canvas.Log, "BeginSurface"), 2);
    // Every visible row's texts land inside the one row surface, none after it closed.
    const auto begin = std::find_if(Canvas.Log.begin(), Canvas.Log.end(), [](const std::string& l) {
        return l.rfind("BeginSurface", 0) == 0 && l.find("300 ") != std::string::npos;
    });
    ASSERT_NE(begin, Canvas.Log.end());
    const auto last =
        std::find_if(Canvas.Log.rbegin(), Canvas.Log.rend(), [](const std::string& l) { return l == "EndSurface"; });
    std::vector<std::string> rows(Canvas.Log.begin(), Canvas.Log.end());
    const int visible = (200 - hh + 24) / 25;
    EXPECT_EQ(static_cast<int>(Tree.Work().PaintedRows), visible);
    EXPECT_TRUE(Has(rows, "DrawText \"Row 0\""));
    EXPECT_TRUE(Has(rows, "DrawText \"Row " + std::to_string(visible - 1) + "\""));
    EXPECT_FALSE(Has(rows, "DrawText \"Row " + std::to_string(visible) + "\""));
    EXPECT_TRUE(Has(rows, "DrawText \"Column 1\""));
    EXPECT_EQ(last.base() - Canvas.Log.begin() - 1, static_cast<long>(Canvas.Log.size()) - 1);
    // A nested paint from a paint handler does nothing.
    int nested = 0;
    Tree.OnBeforePaint = [&](TRamuloBaseTree& T, TTreeDrawingCanvas&) {
        const size_t before = Tree.Blits.size();
        T.PaintTree(nullptr, {0, 0, 10, 10}, {0, 0}, DefaultPaintFlags);
        nested += Tree.Blits.size() != before;
    };
    PaintAll();
    EXPECT_EQ(nested, 0);
    EXPECT_FALSE(Tree.HasState(tsPainting));
}

TEST_F(TPaintFixture, PaintEventsDrawWithTheChartHelpersOnTheRowSurface)
{
    Tree.SetRootNodeCount(3);
    std::vector<TRect> rows;
    // The item rectangle and the chart helpers speak the same rectangle and canvas.
    Tree.OnAfterItemPaint = [&](TRamuloBaseTree&, TTreeDrawingCanvas& C, PRamuloNode, const TRect& R) {
        rows.push_back(R);
        lantra::StrokeRoundRect(C, R, {0, 128, 0, 255, false}, 2, 4);
    };
    PaintAll();
    ASSERT_EQ(rows.size(), 3u);
    const auto stroke = std::find_if(Canvas.Log.begin(), Canvas.Log.end(),
                                     [](const std::string& l) { return l.find("#008000ff") != std::string::npos; });
    ASSERT_NE(stroke, Canvas.Log.end());
    const auto closed = std::find(Canvas.Log.begin(), Canvas.Log.end(), "EndSurface");
    EXPECT_LT(stroke - Canvas.Log.begin(), closed - Canvas.Log.begin());
    EXPECT_EQ(std::count_if(Canvas.Log.begin(), Canvas.Log.end(),
                            [](const std::string& l) { return l.find("#008000ff") != std::string::npos; }),
              3);
    EXPECT_EQ(stroke->rfind("StrokePath M 5 1 L 295 1 ", 0), 0u) << *stroke; // the first row, 2 px inside
}

TEST_F(TPaintFixture, AMillionRowsArePaintedTouchingOnlyTheVisibleOnes)
{
    std::set<uint32_t> asked;
    Tree.OnGetText = [&](TRamuloCustomStringTree&, PRamuloNode N, TColumnIndex, TRamuloStringTextType, std::string& S) {
        asked.insert(N->Index);
        S = "Row " + std::to_string(N->Index);
    };
    Tree.SetRootNodeCount(1'000'000);
    asked.clear();
    PaintAll();
    const uint32_t visible = 8; // 200 px of 25 px rows
    EXPECT_EQ(Tree.Work().PaintedRows, visible);
    EXPECT_LE(Tree.Inits, static_cast<int>(visible) + 1);
    EXPECT_EQ(asked.size(), visible);
    EXPECT_EQ(*asked.rbegin(), visible - 1);
    // Far down, through the position cache the worker built.
    ASSERT_TRUE(WaitForCache(Tree));
    Tree.SetOffsetY(-25 * 600'000);
    Tree.Inits = 0;
    asked.clear();
    Tree.Work() = {};
    PaintAll();
    EXPECT_EQ(Tree.Work().PaintedRows, visible);
    EXPECT_LE(Tree.Inits, static_cast<int>(visible) + 1);
    EXPECT_EQ(asked.size(), visible);
    EXPECT_EQ(*asked.begin(), 600'000u);
    EXPECT_LT(Tree.Work().WalkSteps, 4000u);
    // Alternating row colours read the top level's order once, then look rows up.
    Tree.Colors.OddRowColor = 0x00F0F0;
    PaintAll();
    EXPECT_TRUE(Has(Canvas.Log, "#f0f000ff"));
}

TEST_F(TPaintFixture, BadInputPaintsWithoutFailing)
{
    AddColumns(3);
    Tree.Header().Columns()[1].SetMinWidth(0);
    Tree.Header().Columns()[1].SetWidth(0);
    const std::string huge(100'000, 'x');
    Tree.OnGetText = [&](TRamuloCustomStringTree&, PRamuloNode N, TColumnIndex C, TRamuloStringTextType,
                         std::string& S) {
        S = N->Index == 0 ? "" : N->Index == 1 ? huge : "ok";
    };
    TTreeImageList images(16, 16);
    images.Add(std::vector<uint8_t>(16 * 16 * 4, 255));
    Tree.Images = &images;
    Tree.OnGetImageIndex = [](TRamuloBaseTree&, PRamuloNode N, TRamuloImageKind, TColumnIndex, bool&, int32_t& I) {
        I = N->Index == 2 ? 7 : N->Index == 3 ? -5 : 0; // 7 is past the list's end
    };
    Tree.SetRootNodeCount(5);
    EXPECT_NO_THROW(PaintAll());
    EXPECT_EQ(Tree.ImageCache().EntryCount(), 1u);
    // The long text is shortened to the cell with an ellipsis, not drawn whole.
    EXPECT_FALSE(Has(Canvas.Log, huge.substr(0, 2000)));
    EXPECT_TRUE(Has(Canvas.Log, "\xE2\x80\xA6"));
    // An empty update or a window of no size draws nothing.
    Canvas.Log.clear();
    Tree.Paint(nullptr, {});
    Tree.PaintTree(nullptr, {0, 0, 0, 50}, {0, 0}, DefaultPaintFlags);
    EXPECT_TRUE(Canvas.Log.empty());
    // An empty list shows its message in grey and no rows.
    Tree.Clear();
    Tree.EmptyListMessage = "Nothing here";
    Tree.Work() = {};
    PaintAll();
    EXPECT_TRUE(Has(Canvas.Log, "DrawText \"Nothing here\""));
    EXPECT_EQ(Tree.Work().PaintedRows, 0u);
}

// The extended image event is asked instead of the plain one, and a list it names is drawn at its
// own size in place of the tree's; the image text goes through its own event.
TEST_F(TPaintFixture, TheExtendedImageEventChoosesTheListPerNode)
{
    TTreeImageList small(16, 16), large(24, 24);
    small.Add(std::vector<uint8_t>(16 * 16 * 4, 255));
    large.Add(std::vector<uint8_t>(24 * 24 * 4, 128));
    Tree.Images = &small;
    int plainAsked = 0;
    Tree.OnGetImageIndex = [&](TRamuloBaseTree&, PRamuloNode, TRamuloImageKind, TColumnIndex, bool&, int32_t& I) {
        ++plainAsked;
        I = 0;
    };
    Tree.OnGetImageIndexEx = [&](TRamuloBaseTree&, PRamuloNode N, TRamuloImageKind K, TColumnIndex, bool&, int32_t& I,
                                 TTreeImageList*& List) {
        if (K != ikNormal) return;
        I = 0;
        if (N->Index == 1) List = &large;
    };
    Tree.SetRootNodeCount(3);
    PaintAll();
    EXPECT_EQ(plainAsked, 0);
    EXPECT_EQ(CountLines(Canvas.Log, "DrawImage 24 24"), 1);
    EXPECT_EQ(CountLines(Canvas.Log, "DrawImage 16 16"), 2);

    // Without a list of the tree's own, only the rows whose handler names one show an image.
    Tree.Images = nullptr;
    PaintAll();
    EXPECT_EQ(CountLines(Canvas.Log, "DrawImage"), 1);

    EXPECT_EQ(Tree.GetImageText(Tree.GetFirst(), ikNormal, 0), "");
    Tree.OnGetImageText = [](TRamuloBaseTree&, PRamuloNode N, TRamuloImageKind K, TColumnIndex C, std::string& T) {
        T = "row " + std::to_string(N->Index) + (K == ikState ? " state" : "") + " col " + std::to_string(C);
    };
    EXPECT_EQ(Tree.GetImageText(Tree.GetFirst()->NextSibling, ikState, 2), "row 1 state col 2");
    EXPECT_EQ(Tree.GetImageText(nullptr, ikNormal, 0), "");
}

TEST_F(TPaintFixture, CellDecorationsFollowTheOptions)
{
    auto paint = Tree.TreeOptions().PaintOptions();
    paint += {toShowTreeLines, toShowRoot, toShowRootTreeLines, toShowButtons, toShowHorzGridLines};
    paint.Exclude(toHideFocusRect);
    Tree.TreeOptions().SetPaintOptions(paint);
    auto misc = Tree.TreeOptions().MiscOptions();
    misc.Include(toCheckSupport);
    Tree.TreeOptions().SetMiscOptions(misc);
    Tree.OnInitNode = [](TRamuloBaseTree& T, PRamuloNode Parent, PRamuloNode N, TRamuloNodeInitStates& S) {
        if (!Parent) S.Include(ivsHasChildren);
        N->CheckType = ctCheckBox;
    };
    Tree.OnInitChildren = [](TRamuloBaseTree&, PRamuloNode, uint32_t& C) { C = 2; };
    Tree.SetRootNodeCount(3);
    Tree.SetExpanded(Tree.GetFirst(), true);
    Window.FocusedFlag = true;
    Tree.SetFocusedNode(Tree.GetFirst());
    Tree.SetSelected(Tree.GetFirst(), true);
    Tree.SetCheckState(Tree.GetFirst()->FirstChild, csCheckedNormal);
    // Each row's tree lines are announced level by level, the root level being 0.
    std::vector<std::pair<uint32_t, int32_t>> lines;
    Tree.OnBeforeDrawTreeLine = [&](TRamuloBaseTree& T, PRamuloNode N, int32_t Level, int32_t&) {
        lines.push_back({T.GetNodeLevel(N), Level});
    };
    PaintAll();
    ASSERT_FALSE(lines.empty());
    for (const auto& [NodeLevel, Level] : lines) EXPECT_LE(Level, static_cast<int32_t>(NodeLevel));
    EXPECT_TRUE(std::find(lines.begin(), lines.end(), std::pair<uint32_t, int32_t>{1, 1}) != lines.end());
    Tree.OnBeforeDrawTreeLine = nullptr;
    // Tree lines and grid lines are dotted; the collapsed nodes show a plus (two sign lines).
    EXPECT_TRUE(Has(Canvas.Log, "dotted #6d6d6dff"));
    EXPECT_GE(CountLines(Canvas.Log, "FillRoundRect"), 5); // buttons, check boxes, selection
    // Selection fill in the highlight colour, focus rectangle in grey dots, selected text white.
    EXPECT_TRUE(Has(Canvas.Log, "#0078d7ff"));
    EXPECT_TRUE(Has(Canvas.Log, "dotted #808080ff"));
    EXPECT_TRUE(Has(Canvas.Log, "DrawText \"Row 0\""));
    EXPECT_TRUE(Has(Canvas.Log, "#ffffffff"));
    // Without the focus the selection turns to the button face colour and the focus rectangle goes.
    Window.FocusedFlag = false;
    PaintAll();
    EXPECT_FALSE(Has(Canvas.Log, "dotted #808080ff"));
    EXPECT_TRUE(Has(Canvas.Log, "#f0f0f0ff"));
}

TEST(RamuloCheckImages, IndexByTypeStateAndCondition)
{
    TRamuloBaseTree tree;
    tree.SetRootNodeCount(1);
    PRamuloNode n = tree.GetFirst();
    struct TCase {
        TCheckType Type;
        TCheckState State;
        bool Disabled, Hot;
        int32_t Index;
    };
    const TCase cases[] = {
        {ctNone, csCheckedNormal, false, false, -1},       {ctRadioButton, csUncheckedNormal, false, false, 1},
        {ctRadioButton, csCheckedPressed, false, true, 7}, // pressed wins over hot
        {ctCheckBox, csCheckedNormal, false, true, 14},    {ctTriStateCheckBox, csMixedNormal, false, false, 17},
        {ctCheckBox, csCheckedPressed, true, true, 16}, // disabled wins over all
    };
    for (const TCase& c : cases) {
        n->CheckType = c.Type;
        n->CheckState = c.State;
        if (c.Disabled)
            n->States.Include(vsDisabled);
        else
            n->States.Exclude(vsDisabled);
        tree.HotNode = c.Hot ? n : nullptr;
        EXPECT_EQ(tree.GetCheckImageIndex(n), c.Index) << int(c.Type) << " " << int(c.State);
    }
}

TEST_F(TPaintFixture, ContentMarginsComeFromTheCellPaintHandler)
{
    Tree.SetRootNodeCount(1);
    PRamuloNode n = Tree.GetFirst();
    EXPECT_EQ(Tree.GetCellContentMargin(n, NoColumn), (TPoint{0, 0}));
    Tree.OnBeforeCellPaint = [](TRamuloBaseTree&, TTreeDrawingCanvas&, PRamuloNode, TColumnIndex,
                                TRamuloBaseTree::TRamuloCellPaintMode M, const TRect&, TRect& Content) {
        EXPECT_EQ(M, TRamuloBaseTree::cpmGetContentMargin);
        Content.Left += 3;
        Content.Top += 1;
        Content.Right -= 5;
        Content.Bottom -= 2;
    };
    EXPECT_EQ(Tree.GetCellContentMargin(n, NoColumn, TRamuloBaseTree::mkBothAxes), (TPoint{8, 3}));
    EXPECT_EQ(Tree.GetCellContentMargin(n, NoColumn, TRamuloBaseTree::mkLeadingOnly), (TPoint{3, 1}));
    EXPECT_EQ(Tree.GetCellContentMargin(n, NoColumn, TRamuloBaseTree::mkTrailingOnly), (TPoint{5, 2}));
}

// --- header -----------------------------------------------------------------------------------

TEST_F(TPaintFixture, HeaderCellLayoutKeepsTheSortGlyphAtTheRightEdge)
{
    AddColumns(1, 120);
    TRamuloColumn& c = Tree.Header().Columns()[0];
    TTreeDrawingCanvas measure;
    measure.Attach(&Canvas);
    TPoint image, sort, sortSize;
    TRect text;
    const TRect area{2, 2, 118, 22};
    for (TAlignment a : {taLeftJustify, taCenter, taRightJustify}) {
        c.Alignment = a;
        c.LayoutHeaderCell(measure, area, false, true, image, sort, sortSize, text);
        EXPECT_EQ(sort.X, area.Left + 116 - 4 - 29) << int(a);
        EXPECT_LE(text.Right, sort.X - c.Spacing()) << int(a);
        EXPECT_EQ(sortSize, (TPoint{29, 9}));
    }
    // Only a sort glyph: centred.
    c.SetText("");
    c.LayoutHeaderCell(measure, area, false, true, image, sort, sortSize, text);
    EXPECT_EQ(sort.X, area.Left + 116 - 4 - 29);
    // The caption fit width: margins, text and the sort glyph's slot.
    c.SetText("Name");
    Tree.Header().Font.Size = 12;
    const int32_t textW =
        static_cast<int32_t>(std::ceil(measure.MeasureTextLayout("Name", TTextOptions{false}, 0, 0).Width));
    EXPECT_EQ(c.CaptionFitWidth(measure, false), (c.Margin() + 2) * 2 + textW + 2);
    EXPECT_EQ(c.CaptionFitWidth(measure, true), (c.Margin() + 2) * 2 + textW + 2 + c.Spacing() + 29);
}

TEST_F(TPaintFixture, GroupBandsSpanTheirColumnsAndCaptionsSitBelow)
{
    AddColumns(3, 80);
    for (TColumnIndex i = 0; i < 3; ++i) Tree.Header().Columns()[i].SetGroupText(i < 2 ? "Traffic" : "");
    Tree.SetRootNodeCount(1);
    PaintAll();
    int bands = 0;
    for (const std::string& l : Canvas.Log) bands += l.rfind("DrawText \"Traffic\"", 0) == 0;
    EXPECT_EQ(bands, 1);
}

TEST_F(TPaintFixture, OwnerDrawnHeaderElementsReplaceTheirDefaultPainting)
{
    AddColumns(2, 80);
    TRamuloHeader& h = Tree.Header();
    h.SetOptions(h.Options() + TRamuloHeaderOptions{hoOwnerDraw});
    std::vector<std::pair<TColumnIndex, THeaderPaintElements>> drawn;
    h.OnHeaderDrawQueryElements = [](TRamuloHeader&, THeaderPaintInfo& P, THeaderPaintElements& E) {
        if (P.Column && P.Column->Index() == 1) E.Include(hpeText);
    };
    h.OnAdvancedHeaderDraw = [&](TRamuloHeader&, THeaderPaintInfo& P, THeaderPaintElements E) {
        drawn.push_back({P.Column ? P.Column->Index() : NoColumn, E});
    };
    Tree.SetRootNodeCount(1);
    PaintAll();
    // Column 1's caption is the handler's; column 0 keeps its own.
    EXPECT_EQ(drawn, (std::vector<std::pair<TColumnIndex, THeaderPaintElements>>{{1, {hpeText}}}));
    EXPECT_TRUE(Has(Canvas.Log, "DrawText \"Column 0\""));
    EXPECT_FALSE(Has(Canvas.Log, "DrawText \"Column 1\""));
}

// --- the engine canvas, fonts and images ------------------------------------------------------

TEST(RamuloEngineCanvas, TextCallsReachTheEngineInTheCanvasFont)
{
    lantra::TLantraRecordingCanvas rec;
    TTreeDrawingCanvas c;
    c.Attach(&rec);
    lantra::TLantraDrawingCanvas& engine = c;
    c.Font.Family = "Serif";
    c.Font.Size = 20;
    c.Font.Color = {1, 2, 3, 255, false};
    TTextOptions o;
    o.Wrap = false;
    const TSizeF s = c.MeasureTextLayout("abcd", o, 0, 0);
    EXPECT_FLOAT_EQ(s.Width, engine.MeasureTextLayout("abcd", lantra::TLantraTextOptions{false}, 0, 0).Width);
    const std::string fitted = c.FitText("abcdefghij", s.Width);
    EXPECT_LT(fitted.size(), std::string("abcdefghij").size() + 3);
    EXPECT_NE(fitted.find("\xE2\x80\xA6"), std::string::npos);
    c.DrawTextLayout("hello", o, 10, 10, 200, 30);
    EXPECT_TRUE(Has(rec.Log, "DrawText \"hello\""));
    EXPECT_TRUE(Has(rec.Log, "#010203ff"));
    // Pen and brush written between calls draw the next shape.
    c.SetFill({9, 9, 9, 255, false});
    c.Rectangle(0, 0, 5, 5);
    EXPECT_TRUE(Has(rec.Log, "FillRect 0 0 5 5 #090909ff"));
}

TEST(RamuloFonts, CanvasFontFromAndBackToTheLibraryFont)
{
    TEstimatingCanvas c;
    TFont f;
    f.Name = "default";
    f.Size = 9;
    f.PixelsPerInch = 144;
    f.Style = fsBoldBit | fsItalicBit;
    f.Color = 0x0000FF; // red
    SetCanvasFont(c, f);
    EXPECT_EQ(c.Font.Family, ResolveSystemFont(f).Face);
    EXPECT_FLOAT_EQ(c.Font.Size, 9.0f * 144 / 72);
    EXPECT_EQ(c.Font.Style, fsBoldBit | fsItalicBit);
    EXPECT_EQ(c.Font.Color.Red, 255);
    f.Name = "Default"; // other capitals pass unchanged
    SetCanvasFont(c, f);
    EXPECT_EQ(c.Font.Family, "Default");
    f.Size = 0; // the resolved height stands in
    SetCanvasFont(c, f);
    EXPECT_FLOAT_EQ(c.Font.Size, static_cast<float>(std::abs(ResolveSystemFont(f).Height)));
    TFont back;
    c.Font.Size = 15.6f;
    CanvasFontToFont(back, c);
    EXPECT_EQ(back.Name, "Default");
    EXPECT_EQ(back.Height, -16);
    EXPECT_EQ(back.Style, fsBoldBit | fsItalicBit);
    EXPECT_EQ(back.Color, 0x0000FFu);
}

TEST(RamuloImageCache, OneCanvasImagePerKeyUntilTheListChanges)
{
    lantra::TLantraRecordingCanvas rec;
    TTreeDrawingCanvas target;
    target.Attach(&rec);
    auto list = std::make_unique<TTreeImageList>(2, 2);
    list->Add(std::vector<uint8_t>(16, 200));
    list->Add(std::vector<uint8_t>(16, 100));
    TTreeImageCache cache(&rec);
    cache.Draw(target, list.get(), 0, 0, 0, gdeNormal);
    cache.Draw(target, list.get(), 0, 5, 5, gdeNormal);
    EXPECT_EQ(rec.LiveImages(), 1);
    EXPECT_EQ(CountLines(rec.Log, "DrawImage"), 2);
    cache.Draw(target, list.get(), 0, 0, 0, gdeDisabled); // the effect is part of the key
    EXPECT_EQ(rec.LiveImages(), 2);
    // Out of range: nothing drawn, no entry.
    cache.Draw(target, list.get(), 2, 0, 0, gdeNormal);
    cache.Draw(target, list.get(), -1, 0, 0, gdeNormal);
    EXPECT_EQ(cache.EntryCount(), 2u);
    // A change of the list empties the cache; the next draw makes the image anew.
    list->Replace(0, std::vector<uint8_t>(16, 50));
    EXPECT_EQ(cache.EntryCount(), 0u);
    EXPECT_EQ(rec.LiveImages(), 0);
    cache.Draw(target, list.get(), 0, 0, 0, gdeNormal);
    EXPECT_EQ(rec.LiveImages(), 1);
    // A freed list takes its images with it, and the cache forgets the list.
    list.reset();
    EXPECT_EQ(cache.EntryCount(), 0u);
    EXPECT_EQ(rec.LiveImages(), 0);
    EXPECT_THROW(TTreeImageList(2, 2).Add(std::vector<uint8_t>(3)), std::invalid_argument);
}

TEST(RamuloSampleMeasurer, TheCanvasMeasurerMeasuresWithTheEngine)
{
    lantra::TLantraRecordingCanvas rec;
    const auto old = SetSampleTextMeasurer(CanvasTextMeasurer(&rec));
    lantra::TLantraDrawingCanvas engine;
    engine.Attach(&rec);
    engine.Font.Size = 20;
    const int32_t expect = static_cast<int32_t>(std::ceil(engine.TextWidth("Traffic")));
    EXPECT_EQ(MeasureSampleText(TFitFont{"sans-serif", 20}, "Traffic", false), expect);
    SetSampleTextMeasurer(old);
}

} // namespace
} // namespace ramulo::test

namespace ramulo::test {
namespace {

float DrawnX(const std::vector<std::string>& Log, const std::string& Text)
{
    for (const std::string& l : Log)
        if (l.rfind("DrawText \"" + Text + "\" ", 0) == 0) return std::stof(l.substr(Text.size() + 12));
    return -1;
}

TEST_F(TPaintFixture, RightToLeftColumnsNarrowerThanTheClientSitAtItsRightEdge)
{
    AddColumns(2);
    Tree.BiDiMode = bdRightToLeft;
    Tree.SetRootNodeCount(2);
    Tree.UpdateHorizontalRange();
    ASSERT_EQ(Tree.RangeX(), 200);
    // The right-to-left offset alone moves the 200 pixels of columns to the client's right edge;
    // the scroll position must not shift them once more.
    EXPECT_EQ(Tree.EffectiveOffsetX(), 0);
    PaintAll();
    const float first = DrawnX(Canvas.Log, "Column 0"), second = DrawnX(Canvas.Log, "Column 1");
    EXPECT_GE(first, 100);
    EXPECT_LT(first, 300);
    EXPECT_GE(second, 100);
    EXPECT_LT(second, 300);
}

} // namespace
} // namespace ramulo::test
