/*
 * Checks the rules of the dark mode that can be decided without a window: palette, colour
 * arithmetic, theme names, check images, arrow sizes and what depends on the Windows build. Where
 * the system is involved, TFakeSystem::Make() supplies a TDarkSystem whose functions write each
 * call as text into Calls. The tests then compare that list, so arguments and order are checked
 * together. The functions point back to their fake, which must therefore outlive the TDarkSystem
 * made from it.
 */
#include "Windows.DarkMode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tallyra {
namespace {

// The second and third arguments are the two gradient colours, returned only for 27 and 28.
// Elsewhere the tests pass 1 and 2, values that would stand out if they leaked into another entry.
TEST(DarkPalette, EntriesByIndexAndTheSystemsGradients)
{
    EXPECT_EQ(DarkPaletteEntry(15, 1, 2), DarkRgb(0x35, 0x35, 0x35)); // button face
    EXPECT_EQ(DarkPaletteEntry(5, 1, 2), DarkRgb(0x2A, 0x2A, 0x2A)); // window
    EXPECT_EQ(DarkPaletteEntry(24, 1, 2), DarkRgb(0xFF, 0xFF, 0xFF)); // tool tips stay light
    EXPECT_EQ(DarkPaletteEntry(23, 1, 2), DarkRgb(0x35, 0x35, 0x35));
    EXPECT_EQ(DarkPaletteEntry(29, 1, 2), DarkRgb(0x2A, 0x82, 0xDA));
    EXPECT_EQ(DarkPaletteEntry(27, 0x123456, 2), 0x123456u);
    EXPECT_EQ(DarkPaletteEntry(28, 1, 0x654321), 0x654321u);
    // A gap within the range, indexes past its end and a negative one must all give 0 rather than
    // read outside the table.
    for (int Index : {25, 32, 40, -1}) EXPECT_EQ(DarkPaletteEntry(Index, 1, 2), 0u) << Index;
    EXPECT_EQ(DarkPaletteEntry(31, 1, 2), DarkRgb(0x35, 0x35, 0x35));
}

TEST(DarkSystem, BuildDecidesTheAppModeCallAndTheTitleBarAttribute)
{
    struct TCase {
        uint32_t Build;
        TAppModeCall Call;
        uint32_t Attribute;
    };
    // Each threshold is tested on both sides: 17762 and 17763, 18361 and 18362, 18984 and 18985.
    // Build 0 must behave like a system that is too old.
    const TCase Cases[] = {
        {0, TAppModeCall::None, 0},
        {17762, TAppModeCall::None, 0},
        {17763, TAppModeCall::AllowForApp, 19},
        {18361, TAppModeCall::AllowForApp, 19},
        {18362, TAppModeCall::PreferredAppMode, 19},
        {18984, TAppModeCall::PreferredAppMode, 19},
        {18985, TAppModeCall::PreferredAppMode, 20},
        {22631, TAppModeCall::PreferredAppMode, 20},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Build);
        EXPECT_EQ(AppModeCallFor(C.Build), C.Call);
        EXPECT_EQ(DarkTitleBarAttribute(C.Build), C.Attribute);
    }
}

// The system's entry points as recorded calls.
struct TFakeSystem {
    std::vector<std::string> Calls;
    uint32_t Style = 0x00C00000; // WS_CAPTION

    // With Ordinals false, the undocumented functions stay empty, which is how the code under test
    // learns that a system lacks them. The style and attribute functions are set in either case.
    TDarkSystem Make(uint32_t Build, bool Ordinals = true)
    {
        TDarkSystem S;
        S.Build = Build;
        S.WindowStyle = [this](void*) { return Style; };
        S.SetWindowAttribute = [this](void*, uint32_t A, const void* V, uint32_t N) {
            Calls.push_back("attribute " + std::to_string(A) + "=" + std::to_string(*static_cast<const int*>(V)) +
                            " size " + std::to_string(N));
            return 0L;
        };
        if (!Ordinals) return S;
        S.AllowDarkModeForWindow = [this](void*, bool A) {
            Calls.push_back("133 " + std::to_string(A));
            return true;
        };
        S.RefreshImmersiveColorPolicyState = [this] { Calls.push_back("104"); };
        S.FlushMenuThemes = [this] { Calls.push_back("136"); };
        // Only one of the two app mode functions is set, matching the build, so the test also
        // shows that the switch-on picks the right one.
        if (Build >= 18362)
            S.SetPreferredAppMode = [this](int M) {
                Calls.push_back("135 mode " + std::to_string(M));
                return 0;
            };
        else
            S.AllowDarkModeForApp = [this](bool A) {
                Calls.push_back("135 allow " + std::to_string(A));
                return true;
            };
        return S;
    }
};

// Builds 18362 and 18361 lie on either side of the change in the first call; the two calls after
// it are the same for both.
TEST(DarkSystem, SwitchOnCallsTheOrdinalsInOrder)
{
    TFakeSystem New, Old;
    SwitchSystemToDark(New.Make(18362));
    EXPECT_EQ(New.Calls, (std::vector<std::string>{"135 mode 2", "104", "136"}));
    SwitchSystemToDark(Old.Make(18361));
    EXPECT_EQ(Old.Calls, (std::vector<std::string>{"135 allow 1", "104", "136"}));
}

TEST(DarkSystem, AvailabilityNeedsEveryOrdinal)
{
    TFakeSystem F;
    EXPECT_TRUE(IsDarkModeAvailable(F.Make(19045)));
    EXPECT_FALSE(IsDarkModeAvailable(F.Make(19045, false)));
    // Removes one function at a time from an otherwise complete system, since a single missing one
    // must be enough to say no.
    TDarkSystem S = F.Make(19045);
    S.FlushMenuThemes = nullptr;
    EXPECT_FALSE(IsDarkModeAvailable(S));
    S = F.Make(19045);
    S.SetPreferredAppMode = nullptr;
    EXPECT_FALSE(IsDarkModeAvailable(S));
    // Wine: a Windows 10 build without the ordinals still gets the program's own painting.
    EXPECT_TRUE(CanApplyDarkMode(F.Make(19045, false)));
    // Here the functions are present but the build is one too low, so the build alone decides.
    EXPECT_FALSE(CanApplyDarkMode(F.Make(17762)));
}

TEST(DarkSystem, TitleBarOnlyForCaptionsFromBuild17763)
{
    TFakeSystem F;
    UseDarkTitleBar(F.Make(18984), nullptr);
    UseDarkTitleBar(F.Make(18985), nullptr);
    UseDarkTitleBar(F.Make(17762), nullptr);
    // WS_CAPTION consists of two bits and this is one of them. A test for any common bit would
    // take a bordered window for one with a caption; both bits have to be set.
    F.Style = 0x00800000; // a border without the caption
    UseDarkTitleBar(F.Make(19045), nullptr);
    EXPECT_EQ(F.Calls, (std::vector<std::string>{"attribute 19=1 size 4", "attribute 20=1 size 4"}));
}

TEST(DarkMode, ApplyDoesNothingWhereTheSystemCannot)
{
    TFakeSystem F;
    TDarkMode Old(nullptr, F.Make(17134));
    EXPECT_FALSE(Old.Apply());
    EXPECT_FALSE(Old.Applied());
    EXPECT_TRUE(F.Calls.empty());
}

TEST(DarkColors, LightenAndDarkenScaleBrightness)
{
    // The face is 53 in decimal. At 200 percent it becomes 106, or 6A; at 160 percent 84.8,
    // rounded to 85, or 55.
    const TDarkColor Face = DarkRgb(0x35, 0x35, 0x35);
    EXPECT_EQ(LightenColor(Face, 200), DarkRgb(0x6A, 0x6A, 0x6A));
    EXPECT_EQ(LightenColor(Face, 160), DarkRgb(0x55, 0x55, 0x55));
    EXPECT_EQ(DarkenColor(Face, 200), DarkRgb(0x1B, 0x1B, 0x1B)); // 26.5 rounds up
    // Below 100 percent the two functions swap roles: lightening to 50 halves the brightness, as
    // darkening by 200 does. Zero and negative factors leave the colour as it is.
    EXPECT_EQ(LightenColor(Face, 50), DarkenColor(Face, 200));
    EXPECT_EQ(DarkenColor(Face, 50), LightenColor(Face, 200));
    EXPECT_EQ(LightenColor(Face, 0), Face);
    EXPECT_EQ(DarkenColor(Face, -5), Face);
    // Brightness is capped, hue and saturation kept.
    EXPECT_EQ(LightenColor(DarkRgb(0x33, 0x66, 0x99), 200), DarkRgb(0x55, 0xAA, 0xFF));
    EXPECT_EQ(LightenColor(DarkRgb(0x2A, 0x82, 0xDA), 100), DarkRgb(0x2A, 0x82, 0xDA));
}

TEST(DarkThemes, MarkedClassListsMapToDarkVariants)
{
    EXPECT_EQ(DarkThemeClass("TAB"), "BrowserTab::Tab");
    EXPECT_EQ(DarkThemeClass("BUTTON"), "DarkMode_Explorer::Button");
    EXPECT_EQ(DarkThemeClass("EDIT"), "DarkMode_CFD::Edit");
    EXPECT_EQ(DarkThemeClass("COMBOBOX"), "DarkMode_CFD::Combobox");
    EXPECT_EQ(DarkThemeClass("SCROLLBAR"), "DarkMode_Explorer::ScrollBar");
    // An empty result means that there is no dark variant for the class.
    for (const char* Same : {"PROGRESS", "TOOLTIP", "MONTHCAL", "HEADER", ""}) EXPECT_EQ(DarkThemeClass(Same), "");
}

TEST(DarkCheckImages, SizeStateAndGrey)
{
    // The largest image that fits the smaller side is chosen: 27 by 40 gives 24.
    EXPECT_EQ(CheckImageSize(20, 20), 20);
    EXPECT_EQ(CheckImageSize(100, 14), 16); // none fits: the smallest, centred by the painter
    EXPECT_EQ(CheckImageSize(27, 40), 24);
    EXPECT_EQ(CheckImageSize(40, 40), 32);
    // Indexed by state: 1 to 4 are unchecked, 5 to 8 checked, and 0 and 9 lie outside. The pressed
    // states 3 and 7 are swapped, as they show what a release will bring; radio buttons do not
    // swap.
    const char* Check[] = {nullptr,     "CHECK_OFF_", "CHECK_OFF_", "CHECK_ON_", "CHECK_OFF_",
                           "CHECK_ON_", "CHECK_ON_",  "CHECK_OFF_", "CHECK_ON_", nullptr};
    for (int State = 0; State <= 9; ++State) {
        SCOPED_TRACE(State);
        const char* Got = CheckImagePrefix(false, State);
        // A null prefix is turned into an empty text first, because a std::string may not be built
        // from a null pointer.
        EXPECT_EQ(Got ? std::string(Got) : "", Check[State] ? std::string(Check[State]) : "");
        const char* Radio = CheckImagePrefix(true, State);
        EXPECT_EQ(Radio ? std::string(Radio) : "", State >= 1 && State <= 4   ? "RADIO_OFF_"
                                                   : State >= 5 && State <= 8 ? "RADIO_ON_"
                                                                              : "");
        EXPECT_EQ(CheckImageGrey(State), State == 4 || State == 8);
    }
    EXPECT_EQ(GreyOf(0x2A, 0x82, 0xDA), 117); // 8.925 + 93.002 + 15.718, truncated
    // The weights add up to one, so white stays white in spite of the truncation.
    EXPECT_EQ(GreyOf(255, 255, 255), 255);
}

TEST(DarkArrows, SizeFromTheButtonHalves)
{
    struct TCase {
        int Base, Height, WantBase, WantHeight;
    };
    // In each result the base is odd, so the arrow ends in a single pixel, and the height is (base
    // + 1) / 2. For 20 by 4 the height limits: 4 * 2 - 1 gives a base of 7.
    const TCase Cases[] = {
        {10, 20, 9, 5}, // fits: height from the base
        {20, 4, 7, 4}, // too flat: base from the height
        {2, 2, 5, 3}, // the minimum
        {9, 5, 9, 5},
    };
    for (const TCase& C : Cases) {
        // Copies, because DarkArrowSize() changes its arguments in place and the originals are
        // still needed for the messages.
        int B = C.Base, H = C.Height;
        DarkArrowSize(B, H);
        EXPECT_EQ(B, C.WantBase) << C.Base << "x" << C.Height;
        EXPECT_EQ(H, C.WantHeight) << C.Base << "x" << C.Height;
    }
}

} // namespace
} // namespace tallyra
