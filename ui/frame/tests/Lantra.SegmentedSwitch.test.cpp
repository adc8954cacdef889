/*
 * Checks the switch's layout, hit test, keys, colours and painting as plain functions, without a
 * window. LayoutSwitch turns captions, width, scale, direction and a measuring function into
 * segments, and SwitchIndexAt and PaintSwitch both work from that result. Measure gives fixed
 * widths, so each expected position can be worked out by hand. Painting goes to a recording
 * canvas, whose text log shows what was drawn and in which order.
 */
#include "Lantra.SegmentedSwitch.h"

#include "Lantra.RecordingCanvas.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace lantra;

namespace {

// 7 pixels a code point.
float Measure(const std::string& Text)
{
    float W = 0;
    // A byte of the form 10xxxxxx continues a UTF-8 character and adds nothing, so a two-byte
    // letter still measures 7.
    for (unsigned char C : Text) W += (C & 0xC0) != 0x80 ? 7.0f : 0.0f;
    return W;
}

std::vector<std::string> Displays(const TSwitchLayout& L)
{
    std::vector<std::string> Result;
    for (const auto& S : L.Segments) Result.push_back(S.Display);
    return Result;
}

// Three bytes but one code point, so the ellipsis measures 7 like a letter.
const std::string Ell = "\xE2\x80\xA6";

} // namespace

TEST(SegmentedSwitchTest, NaturalWidthAndExtraSpaceShared)
{
    // With no items only the outer padding is left, 2 on each side, and it grows with the scale: 4
    // at 1 and 6 at 1.5.
    EXPECT_EQ(LayoutSwitch({}, 160, 1, false, Measure).NaturalWidth, 4);
    EXPECT_EQ(LayoutSwitch({}, 160, 1.5f, false, Measure).NaturalWidth, 6);
    // 5 and 3 characters: 35 + 21 + 2 x 24 + 4 + 2.
    const TSwitchLayout L = LayoutSwitch({"Alpha", "Bet"}, 160, 1, false, Measure);
    EXPECT_EQ(L.NaturalWidth, 110);
    ASSERT_EQ(L.Segments.size(), 2u);
    // Inner 154 of which 104 are needed: 25 more for each segment.
    EXPECT_FLOAT_EQ(L.Segments[0].Left, 2);
    EXPECT_FLOAT_EQ(L.Segments[0].Right, 2 + 35 + 24 + 25);
    // The first segment ends at 86 and a gap of 2 follows. The second is 21 + 24 + 25 = 70 wide,
    // which ends it at 158, 2 short of the full width.
    EXPECT_FLOAT_EQ(L.Segments[1].Left, 88);
    EXPECT_FLOAT_EQ(L.Segments[1].Right, 158);
    EXPECT_EQ(Displays(L), (std::vector<std::string>{"Alpha", "Bet"}));
}

TEST(SegmentedSwitchTest, NarrowingShrinksMarginsThenCutsTheWidestCaptionsToOneWidth)
{
    const std::vector<std::string> Items = {"Average Speed", "Max", "Maximum Speed"}; // 91, 21, 91
    // The inner width is 243 less 4 for the padding and 4 for the two gaps. The 32 pixels left
    // beside the text are shared by six margins, so they shrink from 12 before any caption is cut.
    TSwitchLayout L = LayoutSwitch(Items, 243, 1, false, Measure); // inner 235, text 203: margins 16/6 = 5.33
    EXPECT_FALSE(L.Segments[0].Truncated);
    EXPECT_NEAR(L.Segments[0].Right - L.Segments[0].Left, 91 + 2 * 32.0f / 6, 0.001);

    // Margins stop shrinking at 4, so six of them take 24 of the 142 and the captions must give up
    // the rest. "Max" is below the cap and keeps its full 21. Five letters and the ellipsis take
    // 42; a sixth letter would make 49, over the cap of 48.5.
    L = LayoutSwitch(Items, 150, 1, false, Measure); // inner 142, margins 4: 118 for text, 21 for "Max"
    EXPECT_TRUE(L.Segments[0].Truncated);
    EXPECT_FALSE(L.Segments[1].Truncated);
    EXPECT_TRUE(L.Segments[2].Truncated);
    // The cap is (118 - 21) / 2 = 48.5: five characters and the ellipsis.
    EXPECT_EQ(Displays(L), (std::vector<std::string>{"Avera" + Ell, "Max", "Maxim" + Ell}));
    // The segment takes the cap and two margins of 4, not the 42 pixels of the cut text, so the
    // row still fills the whole width.
    EXPECT_FLOAT_EQ(L.Segments[0].Right - L.Segments[0].Left, 48.5f + 8);
    EXPECT_FLOAT_EQ(L.Segments[2].Right, 150 - 2);

    // A caption exactly at the cap keeps its text: cap = (available - 21) / 2 = 91 at width 236.
    L = LayoutSwitch({"Average Speed", "Max", "Maximum Speed"}, 236 - 1 + 1, 1, false, Measure);
    EXPECT_FALSE(L.Segments[0].Truncated);

    // A blank before the cut goes; nothing fits: the ellipsis alone, then nothing.
    EXPECT_EQ(FitSwitchText("Ab cd", 28, Measure), "Ab" + Ell);
    EXPECT_EQ(FitSwitchText("Abc", 7, Measure), Ell);
    EXPECT_EQ(FitSwitchText("Abc", 6, Measure), "");
    // Of the 21 pixels the ellipsis takes 7, which leaves two letters. The cut falls between code
    // points and never inside a two-byte letter.
    EXPECT_EQ(FitSwitchText("\xC3\xA9t\xC3\xA9s", 21, Measure), "\xC3\xA9t" + Ell);
}

TEST(SegmentedSwitchTest, RightToLeftMirrorsAndTheHitTestFollowsTheScreen)
{
    const TSwitchLayout L = LayoutSwitch({"One", "Two", "Six"}, 120, 1, true, Measure);
    EXPECT_GT(L.Segments[0].Left, L.Segments[2].Left);
    EXPECT_FLOAT_EQ(L.Segments[0].Right, 118);
    struct TCase {
        int X, Y, Index;
    };
    // In right-to-left order the last item stands on the left, so X 0 gives item 2. The outer
    // padding counts as part of the nearest segment. Y runs from 0 to 27 for a height of 28, and a
    // point above or below gives -1.
    const TCase Cases[] = {{0, 5, 2}, {119, 5, 0}, {60, 5, 1}, {119, -1, -1}, {119, 28, -1}, {119, 27, 0}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.X << "," << C.Y);
        EXPECT_EQ(SwitchIndexAt(L, 120, 28, C.X, C.Y), C.Index);
    }
    // The border between two segments lies halfway through their gap.
    const TSwitchLayout Ltr = LayoutSwitch({"One", "Two"}, 100, 1, false, Measure);
    // Each segment is 47 wide here, 2 to 49 and 51 to 98, so the border is at 50: pixel 49 belongs
    // to the first item and pixel 50 to the second.
    const int Mid = static_cast<int>(std::lround((Ltr.Segments[0].Right + Ltr.Segments[1].Left) / 2));
    EXPECT_EQ(SwitchIndexAt(Ltr, 100, 28, Mid - 1, 3), 0);
    EXPECT_EQ(SwitchIndexAt(Ltr, 100, 28, Mid, 3), 1);
    EXPECT_EQ(SwitchIndexAt(LayoutSwitch({}, 100, 1, false, Measure), 100, 28, 5, 5), -1);
}

TEST(SegmentedSwitchTest, KeysByTheTable)
{
    constexpr uint16_t Home = 0x24, End = 0x23, Left = 0x25, Up = 0x26, Right = 0x27, Down = 0x28, Space = 0x20,
                       A = 'A';
    struct TCase {
        uint16_t Key;
        bool Modifier;
        int Index, Count;
        bool Rtl;
        int Result;
    };
    // A result of -1 means the key is not the switch's: Space with an item already selected, a
    // held modifier, an empty switch or a letter. Right-to-left swaps Left and Right but not Up
    // and Down. Moves stop at the ends, so Right at item 2 of 3 stays at 2. An index outside the
    // items counts as no selection, so Right at 7 gives 0.
    const TCase Cases[] = {
        {Home, false, 2, 3, false, 0},   {End, false, 0, 3, false, 2},    {Right, false, 0, 3, false, 1},
        {Right, false, 2, 3, false, 2},  {Left, false, 0, 3, false, 0},   {Left, false, 0, 3, true, 1},
        {Right, false, 1, 3, true, 0},   {Up, false, 1, 3, true, 0},      {Down, false, 1, 3, true, 2},
        {Space, false, 1, 3, false, -1}, {Space, false, -1, 3, false, 0}, {Right, false, 7, 3, false, 0},
        {End, false, -1, 3, false, 2},   {Right, true, 0, 3, false, -1},  {Home, false, 0, 0, false, -1},
        {A, false, 0, 3, false, -1},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Key << " at " << C.Index << (C.Rtl ? " rtl" : ""));
        EXPECT_EQ(SwitchIndexForKey(C.Key, C.Modifier, C.Index, C.Count, C.Rtl), C.Result);
    }
}

TEST(SegmentedSwitchTest, LibraryColoursFromBackgroundAndFont)
{
    // The arguments are the background, the font colour and the accent; the accent comes back
    // unchanged as the focus colour.
    const TSegmentColors Light =
        DefaultSegmentColors(MakeWebColor(240, 240, 240), MakeWebColor(0, 0, 0), MakeWebColor(0, 120, 215));
    EXPECT_TRUE(WebColorsEqual(Light.Track, MakeWebColor(211, 211, 211)));
    EXPECT_TRUE(WebColorsEqual(Light.Thumb, WebColorWhite()));
    EXPECT_TRUE(WebColorsEqual(Light.Shadow, MakeWebColor(0, 0, 0, 36)));
    EXPECT_TRUE(WebColorsEqual(Light.Focus, MakeWebColor(0, 120, 215)));
    const TSegmentColors Dark =
        DefaultSegmentColors(MakeWebColor(32, 32, 32), MakeWebColor(255, 255, 255), MakeWebColor(0, 120, 215));
    EXPECT_TRUE(WebColorsEqual(Dark.Thumb, MakeWebColor(110, 110, 110)));
    // Only the alpha is checked, since the other channels of a fully transparent colour cannot be
    // seen.
    EXPECT_EQ(Dark.Shadow.Alpha, 0);
    EXPECT_EQ(SwitchFontFamily("default"), "system-ui,sans-serif");
    // A named family is quoted and put before the fallbacks, while "default" leaves the fallbacks
    // alone.
    EXPECT_EQ(SwitchFontFamily("Segoe UI"), "\"Segoe UI\",system-ui,sans-serif");
}

TEST(SegmentedSwitchTest, PaintDrawsTrackThumbAndCaptions)
{
    TLantraRecordingCanvas Canvas;
    TLantraFontDescription Desc;
    Desc.Size = 14;
    TLantraFontMetrics Metrics;
    const TLantraFontHandle Normal = Canvas.CreateFont(Desc, Metrics);
    Desc.Weight = 600;
    // The braces fix the order from left to right, so Metrics.Height is read after the second
    // CreateFont has filled it.
    TSwitchFonts Fonts{Normal, Canvas.CreateFont(Desc, Metrics), Metrics.Height};
    TSwitchPaint State;
    State.Width = 100;
    State.Height = 28;
    State.Colors = DefaultSegmentColors(MakeWebColor(240, 240, 240), MakeWebColor(0, 0, 0), MakeWebColor(0, 0, 255));
    State.ParentBackground = MakeWebColor(240, 240, 240);

    // An empty switch: only the background and its track.
    PaintSwitch(Canvas, LayoutSwitch({}, 100, 1, false, Measure), Fonts, State);
    const std::string Empty = Canvas.TakeLog();
    // The log has one line for each canvas call, so two line breaks mean exactly two calls.
    EXPECT_EQ(std::count(Empty.begin(), Empty.end(), '\n'), 2) << Empty;

    EXPECT_EQ(Empty.find("DrawText"), std::string::npos);

    State.ItemIndex = 1;
    State.Enabled = false;
    // With margins the captions need 38 and 45, and the 11 pixels to spare are halved. The second
    // segment therefore runs from 47.5 to 98, and its thumb is drawn from 48 with a width of 50.
    PaintSwitch(Canvas, LayoutSwitch({"On", "Off"}, 100, 1, false, Measure), Fonts, State);
    const std::string Log = Canvas.TakeLog();

    EXPECT_NE(Log.find("DrawText \"On\""), std::string::npos) << Log;
    EXPECT_NE(Log.find("DrawText \"Off\""), std::string::npos);
    // The layer opens on the second line of the log: the parent's background is painted first at
    // full strength, and only the switch itself is faded for the disabled state.
    EXPECT_EQ(Log.find("PushLayer opacity 0.5"), Log.find('\n') + 1) << Log;
    // "PopLayer" and its line break are 9 characters, so this holds only when closing the layer is
    // the last call.
    EXPECT_EQ(Log.rfind("PopLayer"), Log.size() - 9);
    // The shadow, its offset copy and the white thumb over the second segment, before the captions.
    EXPECT_NE(Log.find("FillRoundRect 47 2 52 26 r 7 7 7 7 7 7 7 7 #00000012\n"
                       "FillRoundRect 48 3 50 24 r 6 6 6 6 6 6 6 6 #00000024\n"
                       "FillRoundRect 48 2 50 24 r 6 6 6 6 6 6 6 6 #ffffffff\nDrawText"),
              std::string::npos)
        << Log;
}
