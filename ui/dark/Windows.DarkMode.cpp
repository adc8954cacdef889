/*
 * Makes the dark mode decisions that need no Windows headers: colours, build limits, theme class
 * names, check images and arrow sizes. The system is reached only through the closures of a
 * TDarkSystem, each tested before its call. TDarkMode::Apply checks the build and hands over to
 * ApplyDarkModeToProcess, whose Windows version calls back into SwitchSystemToDark.
 */
#include "Windows.DarkMode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tallyra {

namespace {

// Indexed by the COLOR_ constants of GetSysColor, so the order is fixed: entry 17, COLOR_GRAYTEXT,
// is the A0 grey. The zeros at 27 and 28 are never returned, as DarkPaletteEntry answers those
// from its arguments.
constexpr TDarkColor Palette[DarkPaletteCount] = {
    DarkRgb(0x35, 0x35, 0x35),
    DarkRgb(0x35, 0x35, 0x35),
    DarkRgb(0x2A, 0x82, 0xDA),
    DarkRgb(0x35, 0x35, 0x35),
    DarkRgb(0x2A, 0x2A, 0x2A),
    DarkRgb(0x2A, 0x2A, 0x2A),
    DarkRgb(0x14, 0x14, 0x14),
    DarkRgb(0xFF, 0xFF, 0xFF),
    DarkRgb(0xFF, 0xFF, 0xFF),
    DarkRgb(0xFF, 0xFF, 0xFF),
    DarkRgb(0x35, 0x35, 0x35),
    DarkRgb(0x35, 0x35, 0x35),
    DarkRgb(0x35, 0x35, 0x35),
    DarkRgb(0x2A, 0x82, 0xDA),
    DarkRgb(0xFF, 0xFF, 0xFF),
    DarkRgb(0x35, 0x35, 0x35),
    DarkRgb(0x23, 0x23, 0x23),
    DarkRgb(0xA0, 0xA0, 0xA0),
    DarkRgb(0xFF, 0xFF, 0xFF),
    DarkRgb(0xFF, 0xFF, 0xFF),
    DarkRgb(0x42, 0x42, 0x42),
    DarkRgb(0x14, 0x14, 0x14),
    DarkRgb(0x28, 0x28, 0x28),
    DarkRgb(0x35, 0x35, 0x35),
    DarkRgb(0xFF, 0xFF, 0xFF),
    DarkRgb(0x00, 0x00, 0x00),
    DarkRgb(0x42, 0x42, 0x42),
    0,
    0,
    DarkRgb(0x2A, 0x82, 0xDA),
    DarkRgb(0x2A, 0x2A, 0x2A),
    DarkRgb(0x35, 0x35, 0x35),
};

// H counts sixths of the colour circle, from 0 up to 6; S and V run from 0 to 1.
struct THsv {
    double H = 0, S = 0, V = 0;
};

// Red is the low byte. For 2A, 82, DA (42, 130, 218) blue is largest and D is 176/255, so H = (42
// - 130) / 176 + 4 = 3.5.
THsv ToHsv(TDarkColor C)
{
    const double R = (C & 0xFF) / 255.0, G = (C >> 8 & 0xFF) / 255.0, B = (C >> 16 & 0xFF) / 255.0;
    const double Max = std::max({R, G, B}), Min = std::min({R, G, B}), D = Max - Min;
    THsv O;
    O.V = Max;
    O.S = Max > 0 ? D / Max : 0;
    // Greys have no spread; they keep hue 0 and avoid a division by zero.
    if (D > 0) {
        if (Max == R)
            O.H = std::fmod((G - B) / D, 6.0);
        else if (Max == G)
            O.H = (B - R) / D + 2;
        else
            O.H = (R - G) / D + 4;
        if (O.H < 0) O.H += 6;
    }
    return O;
}

// X is the strongest channel's share above the common part M, Y the middle one's. H = 3.5 picks
// case 3 with Y = X / 2, which turns the example above back into 42, 42 + 88, 42 + 176.
TDarkColor FromHsv(const THsv& C)
{
    const double V = std::min(C.V, 1.0), X = V * C.S, H = C.H;
    const double M = V - X, Y = X * (1 - std::fabs(std::fmod(H, 2.0) - 1));
    double R = 0, G = 0, B = 0;
    switch (static_cast<int>(H) % 6) {
    case 0:
        R = X, G = Y;
        break;
    case 1:
        R = Y, G = X;
        break;
    case 2:
        G = X, B = Y;
        break;
    case 3:
        G = Y, B = X;
        break;
    case 4:
        R = Y, B = X;
        break;
    default:
        R = X, B = Y;
        break;
    }
    auto Byte = [](double F) { return static_cast<uint8_t>(std::clamp(std::lround(F * 255), 0L, 255L)); };
    return DarkRgb(Byte(R + M), Byte(G + M), Byte(B + M));
}

// Hue and saturation stay and brightness stops at 1: grey 35 doubled gives 6A, while black stays
// black.
TDarkColor ScaleBrightness(TDarkColor Color, double Factor)
{
    THsv H = ToHsv(Color);
    H.V = std::min(H.V * Factor, 1.0);
    return FromHsv(H);
}

} // namespace

TDarkColor DarkPaletteEntry(int Index, TDarkColor GradientActive, TDarkColor GradientInactive)
{
    if (Index == 27) return GradientActive;
    if (Index == 28) return GradientInactive;
    return Index >= 0 && Index < DarkPaletteCount ? Palette[Index] : 0;
}

TAppModeCall AppModeCallFor(uint32_t Build)
{
    if (Build >= 18362) return TAppModeCall::PreferredAppMode;
    if (Build >= 17763) return TAppModeCall::AllowForApp;
    return TAppModeCall::None;
}

// 0 means there is no attribute to set. Build 18984 still gives 19, 18985 gives 20.
uint32_t DarkTitleBarAttribute(uint32_t Build)
{
    if (Build < 17763) return 0;
    return Build < 18985 ? 19 : 20;
}

// 100 changes nothing; 50 becomes DarkenColor with 200, a factor of 0.5. The hand-over happens
// only once, since 10000 / Percent is at least 101 for 1 to 99.
TDarkColor LightenColor(TDarkColor Color, int Percent)
{
    if (Percent <= 0) return Color;
    if (Percent < 100) return DarkenColor(Color, 10000 / Percent);
    return ScaleBrightness(Color, Percent / 100.0);
}

TDarkColor DarkenColor(TDarkColor Color, int Percent)
{
    if (Percent <= 0) return Color;
    if (Percent < 100) return LightenColor(Color, 10000 / Percent);
    return ScaleBrightness(Color, 100.0 / Percent);
}

// The whole list must match, case included. An empty result tells DarkOpenThemeData to keep the
// original list.
std::string DarkThemeClass(const std::string& ClassList)
{
    static const char* const Map[][2] = {
        {"TAB", "BrowserTab::Tab"},
        {"BUTTON", "DarkMode_Explorer::Button"},
        {"EDIT", "DarkMode_CFD::Edit"},
        {"COMBOBOX", "DarkMode_CFD::Combobox"},
        {"SCROLLBAR", "DarkMode_Explorer::ScrollBar"},
    };
    for (const auto& M : Map)
        if (ClassList == M[0]) return M[1];
    return {};
}

// Tries the largest first: 30 by 26 gives 24. A smaller area than 16 still gets 16.
int CheckImageSize(int Width, int Height)
{
    for (int Size : {32, 28, 24, 20, 16})
        if (Size <= Width && Size <= Height) return Size;
    return 16;
}

// State 3 (pressed, unchecked) shows the checked image and 7 the unchecked one; radio buttons
// ignore pressing. States outside 1 to 8 give nullptr.
const char* CheckImagePrefix(bool Radio, int State)
{
    if (Radio) {
        if (State >= 1 && State <= 4) return "RADIO_OFF_";
        if (State >= 5 && State <= 8) return "RADIO_ON_";
        return nullptr;
    }
    // Pressing shows what a release will make of the box.
    switch (State) {
    case 3:
    case 5:
    case 6:
    case 8:
        return "CHECK_ON_";
    case 1:
    case 2:
    case 4:
    case 7:
        return "CHECK_OFF_";
    default:
        return nullptr;
    }
}

bool CheckImageGrey(int State)
{
    return State == 4 || State == 8;
}

// The weights add up to 1, so the result fits a byte; the fraction is dropped, and pure red gives
// 54.
uint8_t GreyOf(uint8_t R, uint8_t G, uint8_t B)
{
    return static_cast<uint8_t>(0.2125 * R + 0.7154 * G + 0.0721 * B);
}

// Keeps Base odd and equal to 2 * Height - 1, so rows shrink by two pixels down to a single one.
// 10 by 8 becomes 9 by 5, 20 by 4 becomes 7 by 4. The minimum of 5 by 3 applies even when less
// room was given.
void DarkArrowSize(int& Base, int& Height)
{
    if ((Base + 1) / 2 <= Height) {
        Height = (Base + 1) / 2;
        Base = 2 * Height - 1;
    } else {
        Base = 2 * Height - 1;
        Height = (Base + 1) / 2;
    }
    Height = std::max(Height, 3);
    Base = std::max(Base, 5);
}

// Either app-mode call will do, as LoadDarkSystem sets at most one of them.
bool IsDarkModeAvailable(const TDarkSystem& S)
{
    return S.RefreshImmersiveColorPolicyState && S.FlushMenuThemes && S.AllowDarkModeForWindow &&
           (S.AllowDarkModeForApp || S.SetPreferredAppMode);
}

bool CanApplyDarkMode(const TDarkSystem& S)
{
    return S.Build >= 17763;
}

void SwitchSystemToDark(const TDarkSystem& S)
{
    switch (AppModeCallFor(S.Build)) {
    case TAppModeCall::PreferredAppMode:
        if (S.SetPreferredAppMode) S.SetPreferredAppMode(2);
        break;
    case TAppModeCall::AllowForApp:
        if (S.AllowDarkModeForApp) S.AllowDarkModeForApp(true);
        break;
    case TAppModeCall::None:
        break;
    }
    // These come after the mode is chosen, so that the refresh picks up the new setting.
    if (S.RefreshImmersiveColorPolicyState) S.RefreshImmersiveColorPolicyState();
    if (S.FlushMenuThemes) S.FlushMenuThemes();
}

void UseDarkTitleBar(const TDarkSystem& S, void* Window)
{
    constexpr uint32_t HasCaption = 0x00C00000; // WS_CAPTION
    const uint32_t Attribute = DarkTitleBarAttribute(S.Build);
    if (!Attribute || !S.SetWindowAttribute || !S.WindowStyle) return;
    // Both caption bits are required; a plain border sets only one of them.
    if ((S.WindowStyle(Window) & HasCaption) != HasCaption) return;
    const int32_t True = 1;
    // A system that refuses the attribute keeps its light title bar; nothing else depends on it.
    (void)S.SetWindowAttribute(Window, Attribute, &True, sizeof(True));
}

TDarkMode::TDarkMode(platform::TComponent* AOwner) : TDarkMode(AOwner, LoadDarkSystem()) {}

TDarkMode::TDarkMode(platform::TComponent* AOwner, TDarkSystem System)
    : platform::TComponent(AOwner), FSystem(std::move(System))
{}

// FApplied belongs to this component, but the work is done once per process: a second component
// gets false and stays unapplied.
bool TDarkMode::Apply()
{
    if (FApplied || !CanApplyDarkMode(FSystem)) return false;
    FApplied = ApplyDarkModeToProcess(FSystem);
    return FApplied;
}

} // namespace tallyra
