/*
 * Checks the style sheet and colour helpers that HTML pages share. A palette entry has a light and
 * a dark value, and SharedCssVariables writes both schemes into one text. SetSystemAccent changes
 * the accent entry and reports whether anything changed. The accent outlives a test, so tests that
 * alter it set 0x0078d4 for both schemes at the end.
 */
#include "GUI.SharedStyle.h"

#include "Core.TestUtil.h"

#include <gtest/gtest.h>

using namespace tallyra;

TEST(SharedStyleTest, PaletteVariablesHoldBothSchemesAndFollowTheAccent)
{
    const std::string Start = SharedCssVariables();
    EXPECT_EQ(Start.rfind("html{--accent:#4f8a00;--system-accent:#0078d4;--link:#0070a8;", 0), 0u);
    const size_t Media =
        Start.find("}@media (prefers-color-scheme: dark){html{--accent:#8cc63f;--system-accent:#0078d4;");
    ASSERT_NE(Media, std::string::npos);
    EXPECT_NE(Start.find("--bad-bd:#efbbb4;}"), std::string::npos);
    // The last 19 characters close both the html rule and the media block around it.
    EXPECT_EQ(Start.substr(Start.size() - 19), "--bad-bd:#a85550;}}");
    // The low byte is red here, so 0x1823b4 is #b42318 in CSS; PaletteColor gives the usual order
    // with red on top.
    EXPECT_EQ(SharedColor(7, false), 0x1823b4u); // red, as the component library stores it
    EXPECT_EQ(PaletteColor(21, true), 0xa85550u);

    EXPECT_FALSE(SetSystemAccent(0x0078d4, 0x0078d4));
    EXPECT_EQ(SharedCssVariables(), Start);
    EXPECT_TRUE(SetSystemAccent(0x0078d4, 0x4cc2ff)); // only the dark value
    EXPECT_NE(SharedCssVariables().find("{html{--accent:#8cc63f;--system-accent:#4cc2ff;"), std::string::npos);
    EXPECT_NE(SharedCssVariables().find("html{--accent:#4f8a00;--system-accent:#0078d4;"), std::string::npos);
    EXPECT_EQ(PaletteColor(PaletteSystemAccent, true), 0x4cc2ffu);
    EXPECT_TRUE(SetSystemAccent(0x0078d4, 0x0078d4));
    EXPECT_EQ(SharedCssVariables(), Start);
}

TEST(SharedStyleTest, BaseSheetFontsAndColours)
{
    const std::string& Css = SharedBaseCss();
    EXPECT_EQ(Css.size(), 1333u);
    EXPECT_EQ(Css.rfind("body{margin:0}a{color:var(--link);", 0), 0u);
    EXPECT_EQ(FontFamilyCss("Segoe UI"), "\"Segoe UI\",sans-serif");
    EXPECT_EQ(FontFamilyCss("Default"), "sans-serif");
    EXPECT_EQ(FontFamilyCss(""), "sans-serif");
    // A face name from the settings file stays one CSS string inside the page's style element.
    EXPECT_EQ(FontFamilyCss("A\"B\\C"), "\"A\\\"B\\\\C\",sans-serif");
    // A blank ends each hex escape, so a following letter cannot be read as another digit. "<"
    // must be escaped even within a CSS string, because "</style>" would end the element.
    EXPECT_EQ(FontFamilyCss("x\n}</style><script>"), "\"x\\A }\\3C /style\\3E \\3C script\\3E \",sans-serif");
    EXPECT_EQ(FontFamilyCss("Noto Sans \xe4\xb8\xad"), "\"Noto Sans \xe4\xb8\xad\",sans-serif");
    EXPECT_EQ(ColorToCss(0x0a0bfc), "#fc0b0a");
    EXPECT_FALSE(IsColorDark(0x808080)); // 1000 times 128 is not below 128000
    // One step less blue is enough to bring the weighted sum below the limit.
    EXPECT_TRUE(IsColorDark(0x7f8080));
    EXPECT_FALSE(IsBtnFaceDark()); // the host's button face is the light default
    // The font height is divided by the scale: 18 / 1.5 = 12 pixels. A height of 0 gives 12 as
    // well.
    EXPECT_EQ(BodyFontRule(-18, 1.5, "Tahoma", 0x000000), "font:12px \"Tahoma\",sans-serif;color:#000000");
    EXPECT_EQ(BodyFontRule(0, 1.0, "default", 0xffffff), "font:12px sans-serif;color:#ffffff");
}

TEST(SharedStyleTest, MissingResourcesGiveEmptyTexts)
{
    EXPECT_EQ(LoadResourceText("NO_SUCH_RESOURCE"), "");
    EXPECT_EQ(CachedResourceText(""), "");
    EXPECT_EQ(StatBlock("NO_SUCH_RESOURCE", "5 days"), "<div class=\"stat\"><span>5 days</span></div>");
}

TEST(SharedStyleTest, RefreshAccentColorTakesTheSystemsColours)
{
    struct TAccentOS : tallyra::test::TFakeOSUtil {
        TRgbColor Accent = 0xc42b1c;
        bool GetThemeColors(TThemeColors& Colors, platform::TStringList*) override
        {
            Colors = MakeThemeColors(Accent, TThemeColorSource::tcsWindowsPalette);
            return true;
        }
    } Os;
    // Os is a local object, so the former utility must be back in place before the test returns.
    TOSUtil* Saved = SetOSUtil(&Os);
    const TThemeColors Expected = MakeThemeColors(Os.Accent, TThemeColorSource::tcsWindowsPalette);
    EXPECT_TRUE(RefreshAccentColor());
    EXPECT_EQ(PaletteColor(PaletteSystemAccent, false), Expected.OnLight);
    EXPECT_EQ(PaletteColor(PaletteSystemAccent, true), Expected.OnDark);
    EXPECT_FALSE(RefreshAccentColor()); // unchanged
    SetOSUtil(Saved);
    SetSystemAccent(0x0078d4, 0x0078d4);
}
