// The program switch's colours: the shared palette's track and pill, the window text, and the
// live accent for the focus, in light and dark.

#include <gtest/gtest.h>

#include "GUI.SegmentedSwitch.h"
#include "GUI.SharedStyle.h"

using namespace tallyra;
using namespace lantra;

TEST(ProgramSegmentColorsTest, LightAndDarkPalettes)
{
    const tallyra::TColor Text = 0x203040; // red 0x40, green 0x30, blue 0x20
    struct TCase {
        bool Dark;
        TLantraWebColor Track, Thumb, SelectedText, Shadow;
    };
    // The normal caption takes the window text in both rows, but the selected one follows it only
    // in light: on the dark thumb it is white. Dark also expects no shadow.
    const TCase Cases[] = {
        {false, MakeWebColor(0xE2, 0xE2, 0xE2), WebColorWhite(), MakeWebColor(0x40, 0x30, 0x20),
         MakeWebColor(0, 0, 0, 36)},
        {true, MakeWebColor(0x44, 0x44, 0x44), MakeWebColor(0x6A, 0x6A, 0x6A), WebColorWhite(), WebColorTransparent()},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Dark ? "dark" : "light");
        const TSegmentColors Colors = ProgramSegmentColors(C.Dark, Text);
        EXPECT_EQ(Colors.Track, C.Track);
        EXPECT_EQ(Colors.Thumb, C.Thumb);
        EXPECT_EQ(Colors.NormalText, MakeWebColor(0x40, 0x30, 0x20));
        EXPECT_EQ(Colors.SelectedText, C.SelectedText);
        EXPECT_EQ(Colors.Shadow, C.Shadow);
    }
}

TEST(ProgramSegmentColorsTest, FocusFollowsTheLiveAccent)
{
    // The accent pair outlives this test, so the current values are kept here and put back once
    // both colour sets are taken. Unlike the text colour above, these numbers have red in the high
    // byte: 0x112233 is red 0x11, green 0x22, blue 0x33.
    const TRgbColor Light = PaletteColor(PaletteSystemAccent, false), Dark = PaletteColor(PaletteSystemAccent, true);
    SetSystemAccent(0x112233, 0x445566);
    const TSegmentColors OnLight = ProgramSegmentColors(false, 0), OnDark = ProgramSegmentColors(true, 0);
    SetSystemAccent(Light, Dark);
    EXPECT_EQ(OnLight.Focus, MakeWebColor(0x11, 0x22, 0x33));
    EXPECT_EQ(OnDark.Focus, MakeWebColor(0x44, 0x55, 0x66));
}
