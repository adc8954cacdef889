// The portable half of the OS utilities: accent colour arithmetic (WCAG 2.x luminance and contrast),
// the accent palette reading, the restart command line, switches and hot-key shortcuts.

#include "OSUtil.h"

#include "Core.TestUtil.h"

#include <gtest/gtest.h>

namespace tallyra {
namespace {

TEST(ThemeColours, LuminanceAndContrast)
{
    EXPECT_DOUBLE_EQ(ColorLuminance(0xFFFFFF), 1.0);
    EXPECT_DOUBLE_EQ(ColorLuminance(0x000000), 0.0);
    EXPECT_NEAR(ColorLuminance(0x808080), 0.2158605, 1e-6);
    EXPECT_NEAR(ContrastRatio(0xFFFFFF, 0x000000), 21.0, 1e-12);
    EXPECT_NEAR(ContrastRatio(0x000000, 0xFFFFFF), 21.0, 1e-12);
    EXPECT_DOUBLE_EQ(ContrastRatio(0x123456, 0x123456), 1.0);
    EXPECT_EQ(ColorToHex(0x0078D4), "#0078d4");
    EXPECT_EQ(ColorToHex(0xABCDEF), "#abcdef");
    EXPECT_EQ(SwapRedBlue(0x00D47800), 0x0078D4u);
    EXPECT_EQ(ThemeSourceName(TThemeColorSource::tcsWindowsDwm), "windows-dwm");
    EXPECT_EQ(ThemeSourceName(TThemeColorSource::tcsHighContrast), "high-contrast");
}

TEST(ThemeColours, HslRoundTrip)
{
    // Black, white and grey have no hue of their own, the primaries sit at the corners of the
    // colour space, and the rest are ordinary mixed colours. Each must come back bit for bit, so
    // the conversion back has to round rather than truncate.
    for (TRgbColor C : {0x000000u, 0xFFFFFFu, 0xFF0000u, 0x00FF00u, 0x0000FFu, 0x0078D4u, 0x808080u, 0x9ACD32u,
                        0x3F406Cu, 0xFFF600u}) {
        SCOPED_TRACE(ColorToHex(C));
        double H, S, L;
        ColorToHsl(C, H, S, L);
        EXPECT_GE(H, 0.0);
        // Hue is a fraction of a full turn, with 1.0 excluded because it would be the same red as
        // 0.
        EXPECT_LT(H, 1.0);
        EXPECT_EQ(ColorFromHsl(H, S, L), C);
    }
    double H, S, L;
    ColorToHsl(0x0000FF, H, S, L);
    // Pure blue lies at 240 of 360 degrees, which is 2/3.
    EXPECT_NEAR(H, 2.0 / 3, 1e-12);
    EXPECT_DOUBLE_EQ(S, 1.0);
    EXPECT_DOUBLE_EQ(L, 0.5);
    EXPECT_EQ(ColorFromHsl(0, 0, 1.7), 0xFFFFFFu); // clamped
}

TEST(ThemeColours, EnsureContrast)
{
    for (TRgbColor C : {0x0078D4u, 0x000000u, 0xFFFFFFu, 0xFFF600u, 0x202020u, 0x9ACD32u}) {
        SCOPED_TRACE(ColorToHex(C));
        // The flag names the background: true for dark, false for light. Black on dark and white
        // on light are the extreme cases, where the colour has to move furthest to reach the ratio
        // of 3.
        EXPECT_GE(ContrastRatio(EnsureContrast(C, true), DarkBackground), 3.0);
        EXPECT_GE(ContrastRatio(EnsureContrast(C, false), LightBackground), 3.0);
    }
    // A colour that already stands out is left as it is.
    EXPECT_EQ(EnsureContrast(0x0078D4, false), 0x0078D4u);
    // The accent itself is kept as given; only OnLight and OnDark are adjusted for their
    // backgrounds.
    const TThemeColors T = MakeThemeColors(0x0078D4, TThemeColorSource::tcsDefault);
    EXPECT_EQ(T.Accent, 0x0078D4u);
    EXPECT_EQ(T.OnLight, 0x0078D4u);
    EXPECT_EQ(T.OnDark, EnsureContrast(0x0078D4, true));
    // Too dark for a dark background: lightened until it stands out.
    const TRgbColor Lightened = EnsureContrast(0x101040, true);
    EXPECT_NE(Lightened, 0x101040u);
    // On a dark background the contrast has to be gained by raising the luminance, not by
    // darkening further.
    EXPECT_GT(ColorLuminance(Lightened), ColorLuminance(0x101040));
}

// Fills whole entries only. 27 bytes get six entries and three zero bytes, 33 get eight entries
// and one stray zero. With up to eight entries no channel leaves the byte range: the last one is
// 71 27 50.
std::vector<uint8_t> Palette(size_t Size)
{
    std::vector<uint8_t> P(Size);
    for (size_t i = 0; i < Size / 4; ++i) {
        P[i * 4] = static_cast<uint8_t>(0x10 * i + 1);
        P[i * 4 + 1] = static_cast<uint8_t>(0x20 + i);
        P[i * 4 + 2] = static_cast<uint8_t>(0xC0 - 0x10 * i);
        // A non-zero fourth byte, so a reader that mixed it into a colour would fail the
        // comparisons.
        P[i * 4 + 3] = 0xEE;
    }
    return P;
}

TEST(ThemeColours, AccentPalette)
{
    platform::TStringList Log;
    TThemeColors C;
    const auto Good = Palette(32);
    ASSERT_TRUE(ThemeColorsFromPalette(&Good, nullptr, C, &Log));
    EXPECT_EQ(C.Source, TThemeColorSource::tcsWindowsPalette);
    EXPECT_EQ(C.Accent, 0x312390u);
    // Dark backgrounds start from the lighter entry 1 and light backgrounds from the darker entry
    // 4, not from the accent in entry 3.
    EXPECT_EQ(C.OnDark, EnsureContrast(0x1121B0u, true));
    EXPECT_EQ(C.OnLight, EnsureContrast(0x412480u, false));
    ASSERT_EQ(Log.Count(), 1);
    EXPECT_EQ(Log[0], "windows-palette: #312390 (light 2 #1121b0, dark 1 #412480)");

    // A menu colour that differs from entry 3 wins.
    Log.Clear();
    const uint32_t Menu = 0x00563412; // 0x00BBGGRR
    ASSERT_TRUE(ThemeColorsFromPalette(&Good, &Menu, C, &Log));
    EXPECT_EQ(C.Accent, 0x123456u);
    ASSERT_EQ(Log.Count(), 3);
    EXPECT_EQ(Log[0], "AccentColorMenu: #123456");
    EXPECT_EQ(Log[2], "windows-palette: differs from AccentColorMenu, which is used");

    // 27 is just below the accepted sizes, 33 just above a full palette of 32, and 0 is a value
    // that exists but is empty. 28 bytes, seven entries, pass further down.
    for (size_t Size : {27u, 33u, 0u}) {
        SCOPED_TRACE(Size);
        Log.Clear();
        const auto Bad = Palette(Size);
        EXPECT_FALSE(ThemeColorsFromPalette(&Bad, nullptr, C, &Log));
        EXPECT_EQ(Log[0], "windows-palette: AccentPalette is " + std::to_string(Size) + " bytes");
    }
    const auto Short = Palette(28);
    EXPECT_TRUE(ThemeColorsFromPalette(&Short, nullptr, C, nullptr));
    Log.Clear();
    // A null pointer means the value is absent, which is logged differently from an empty one. A
    // null log is accepted as well, as the call above shows.
    EXPECT_FALSE(ThemeColorsFromPalette(nullptr, nullptr, C, &Log));
    EXPECT_EQ(Log[0], "windows-palette: no AccentPalette value");
}

// High contrast keeps the default blue without asking a source; the palette goes before the window
// manager's colour; the default blue comes last.
TEST(ThemeColours, SourcesInOrder)
{
    std::string Asked;
    // Builds a fake source that appends its letter to Asked when called, so the string records
    // both which sources ran and in what order. The inner lambda copies Name, Answer and Color
    // because the outer call's parameters are gone by the time it runs.
    auto Source = [&Asked](const char* Name, bool Answer, TRgbColor Color) {
        return [&Asked, Name, Answer, Color](TThemeColors& C, platform::TStringList*) {
            Asked += Name;
            if (Answer) C = MakeThemeColors(Color, TThemeColorSource::tcsWindowsDwm);
            return Answer;
        };
    };
    platform::TStringList Log;
    TThemeColors C;
    // Both sources would answer, so the empty Asked proves they were skipped. The result is false
    // although C is filled: false means that no source supplied the accent.
    EXPECT_FALSE(ResolveThemeColors(true, Source("P", true, 0x112233), Source("D", true, 0x445566), C, &Log));
    EXPECT_EQ(Asked, "");
    EXPECT_EQ(C.Source, TThemeColorSource::tcsHighContrast);
    EXPECT_EQ(C.Accent, DefaultAccentColor);
    EXPECT_EQ(C.OnLight, EnsureContrast(DefaultAccentColor, false));
    EXPECT_EQ(C.OnDark, EnsureContrast(DefaultAccentColor, true));
    EXPECT_EQ(Log.Text(), "high-contrast: on\r\n");

    // The first answer ends the search, so D stays unasked.
    EXPECT_TRUE(ResolveThemeColors(false, Source("P", true, 0x112233), Source("D", true, 0x445566), C, nullptr));
    EXPECT_EQ(Asked, "P");
    EXPECT_EQ(C.Accent, 0x112233u);
    Asked.clear();
    EXPECT_TRUE(ResolveThemeColors(false, Source("P", false, 0), Source("D", true, 0x445566), C, nullptr));
    EXPECT_EQ(Asked, "PD");
    EXPECT_EQ(C.Accent, 0x445566u);
    Asked.clear();
    Log.Clear();
    EXPECT_FALSE(ResolveThemeColors(false, Source("P", false, 0), Source("D", false, 0), C, &Log));
    EXPECT_EQ(Asked, "PD");
    EXPECT_EQ(C.Source, TThemeColorSource::tcsDefault);
    EXPECT_EQ(C.Accent, DefaultAccentColor);
    // The fakes write nothing to the log, so these two lines come from ResolveThemeColors itself.
    EXPECT_EQ(Log.Text(), "high-contrast: off\r\ndefault: #0078d4\r\n");
}

// Replaces only the colour lookup, leaving the judgement in IsWindowColorDark to the inherited
// code under test.
class TWindowColouredOS : public test::TFakeOSUtil {
public:
    TRgbColor Window = 0;

protected:
    TRgbColor WindowColor() override { return Window; }
};

TEST(ThemeColours, WindowColourDarkness)
{
    // The grey pair 7F7F7F and 808080 pins the border between dark and light. Pure green counts as
    // light and pure red as dark although their channel averages are equal, so the channels must
    // be weighted.
    const std::pair<TRgbColor, bool> Cases[] = {
        {0x000000, true},  {0xFFFFFF, false}, {0x7F7F7F, true}, {0x808080, false},
        {0x00FF00, false}, {0xFF0000, true},  {0x2B2B2B, true}, {0xF0F0F0, false},
    };
    TWindowColouredOS Os;
    for (const auto& [Color, Dark] : Cases) {
        SCOPED_TRACE(ColorToHex(Color));
        Os.Window = Color;
        EXPECT_EQ(Os.IsWindowColorDark(), Dark);
    }
}

TEST(CommandLine, RestartParametersAndSwitches)
{
    // Only the argument with a space is quoted.
    EXPECT_EQ(RestartParameters({"auto", "C:\\Program Files\\x.txt"}), "/restart auto \"C:\\Program Files\\x.txt\"");
    // Restart switches already present are dropped whatever their case, so repeated restarts do
    // not pile them up.
    EXPECT_EQ(RestartParameters({"/RESTART", "auto", "/restart"}), "/restart auto");
    EXPECT_EQ(RestartParameters({}), "/restart");
    // Replaces the arguments for the whole process until ResetProgramArguments, which must follow
    // so later tests see the real ones.
    SetProgramArguments({"auto", "-nowidget", "/install"});
    EXPECT_TRUE(FindCmdLineSwitch("nowidget"));
    EXPECT_TRUE(FindCmdLineSwitch("install"));
    // Without a leading dash or slash an argument is no switch. The next line shows that names are
    // matched with case.
    EXPECT_FALSE(FindCmdLineSwitch("auto"));
    EXPECT_FALSE(FindCmdLineSwitch("Install"));
    ResetProgramArguments();
    EXPECT_FALSE(FindCmdLineSwitch("nowidget"));
}

// Counts registrations instead of claiming a system-wide hot key, so SetShortCut can be tested
// anywhere.
class TRecordingGrabber : public THotKeyGrabber {
public:
    int Registrations = 0;
    void Register() override { ++Registrations; }
};

TEST(HotKeys, ShortCutSplitsIntoKeyAndModifiers)
{
    TRecordingGrabber G;
    // The key code and the modifier flags share one value; SetShortCut splits them before it calls
    // Register.
    G.SetShortCut(scCtrl | scAlt | 'K');
    EXPECT_EQ(G.KeyCode(), 'K');
    EXPECT_EQ(G.Modifiers(), hmCtrl | hmAlt);
    EXPECT_EQ(G.Registrations, 1);
    G.SetShortCut(scShift | scMeta | 0x70);
    EXPECT_EQ(G.KeyCode(), 0x70);
    EXPECT_EQ(G.Modifiers(), hmShift | hmMeta);
    G.SetShortCut(0);
    EXPECT_EQ(G.KeyCode(), 0);
    // Clearing the shortcut also calls Register, so an implementation must treat key code 0 as
    // nothing to claim.
    EXPECT_EQ(G.Registrations, 3);
}

TEST(OSUtil, ProgramDataFolder)
{
    const std::string Common = GetOSUtil().GetCommonAppDataFolder();
    ASSERT_FALSE(Common.empty());
    // The separator is taken from the folder itself, so the same test holds on Windows and
    // elsewhere.
    const std::string Sep(1, Common.find('\\') != std::string::npos ? '\\' : '/');
    EXPECT_EQ(GetOSUtil().GetProgramDataFolder("Brindlecomb", "Tallyra"),
              Common + Sep + "Brindlecomb" + Sep + "Tallyra");
    // An empty part is left out together with its separator, so no doubled separator appears.
    EXPECT_EQ(GetOSUtil().GetProgramDataFolder("", "Tallyra"), Common + Sep + "Tallyra");
    EXPECT_EQ(GetOSUtil().GetProgramDataFolder("", ""), Common);
}

} // namespace
} // namespace tallyra
