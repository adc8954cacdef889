/*
 * Keeps the one object through which the program reaches the system, and holds the logic that
 * needs no system call: accent colour selection, colour arithmetic, command-line handling and
 * shortcut decoding. Tests or hosts can replace both the system object and the argument list, each
 * guarded by its own mutex. Theme colours flow from a source function through contrast correction
 * into a result with one shade for light and one for dark backgrounds. If no source delivers, a
 * built-in accent colour goes through the same correction.
 */
#include "OSUtil.h"

#include "Os.Folders.h"
#include "Rtl.Format.h"
#include "Rtl.Strings.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace tallyra {

// ---- the instance ------------------------------------------------------------------------------

namespace {

// Guards the two pointers below. PlatformUtil is owned and created on demand; InstalledUtil
// belongs to whoever installed it and takes precedence.
std::mutex UtilLock;
std::unique_ptr<TOSUtil> PlatformUtil;
TOSUtil* InstalledUtil = nullptr;

std::mutex ArgsLock;
// A flag of its own, because an empty list is a valid override meaning "no arguments".
bool ArgsOverridden = false;
std::vector<std::string> OverriddenArgs;

} // namespace

// The platform halves' reading of the real command line.
std::vector<std::string> SystemProgramArguments();

// The lock covers only the lookup, not the use of the returned object. The reference stays valid
// until FreeOSUtil, or until the owner of an installed object destroys it.
TOSUtil& GetOSUtil()
{
    std::lock_guard Guard(UtilLock);
    if (InstalledUtil) return *InstalledUtil;
    if (!PlatformUtil) PlatformUtil = CreatePlatformOSUtil();
    return *PlatformUtil;
}

// Null brings the platform's object back. Returning the previous pointer lets a caller put it back
// afterwards, so replacements can be nested.
TOSUtil* SetOSUtil(TOSUtil* Util)
{
    std::lock_guard Guard(UtilLock);
    TOSUtil* Previous = InstalledUtil;
    InstalledUtil = Util;
    return Previous;
}

// Destroys only the platform's object and leaves an installed one alone. A later GetOSUtil creates
// a new one.
void FreeOSUtil()
{
    std::lock_guard Guard(UtilLock);
    PlatformUtil.reset();
}

bool TOSUtil::IsWindowColorDark()
{
    const TRgbColor C = WindowColor();
    const double R = (C >> 16) & 0xFF, G = (C >> 8) & 0xFF, B = C & 0xFF;
    // Weighs the raw channel values without linearising them: 0x808080 gives 0.502 and counts as
    // light, 0x7F7F7F gives 0.498 and counts as dark.
    return (0.2126 * R + 0.7152 * G + 0.0722 * B) / 255 < 0.5;
}

// White unless a platform overrides it, so the window counts as light by default.
TRgbColor TOSUtil::WindowColor()
{
    return 0xFFFFFF;
}

// Only builds the path and does not create the subfolders. An empty part is skipped together with
// its separator.
std::string TOSUtil::GetProgramDataFolder(const std::string& First, const std::string& Second)
{
    std::string Result = GetCommonAppDataFolder();
    if (!First.empty()) Result += platform::PathSeparator() + First;
    if (!Second.empty()) Result += platform::PathSeparator() + Second;
    return Result;
}

// ---- colours -----------------------------------------------------------------------------------

namespace {

double Channel(TRgbColor Color, int Shift)
{
    return ((Color >> Shift) & 0xFF) / 255.0;
}

// WCAG 2.x: sRGB channel to linear light.
double Linearise(double C)
{
    return C <= 0.04045 ? C / 12.92 : std::pow((C + 0.055) / 1.055, 2.4);
}

// Rounds to the nearest step, so 0.5 becomes 128, and clamps so that small floating-point
// overshoots cannot spill into the neighbouring channel.
uint32_t ToByte(double Value)
{
    const double Scaled = std::round(Value * 255);
    return static_cast<uint32_t>(std::clamp(Scaled, 0.0, 255.0));
}

// The callers pass the hue shifted by a third either way, so T can lie between -1/3 and 4/3 and is
// first wrapped into 0 to 1. The result then rises from P to Q, stays there, falls back and stays
// at P.
double HueToChannel(double P, double Q, double T)
{
    if (T < 0) T += 1;
    if (T > 1) T -= 1;
    if (T < 1.0 / 6) return P + (Q - P) * 6 * T;
    if (T < 0.5) return Q;
    if (T < 2.0 / 3) return P + (Q - P) * (2.0 / 3 - T) * 6;
    return P;
}

} // namespace

double ColorLuminance(TRgbColor Color)
{
    return 0.2126 * Linearise(Channel(Color, 16)) + 0.7152 * Linearise(Channel(Color, 8)) +
           0.0722 * Linearise(Channel(Color, 0));
}

// Sorting the two luminances makes the argument order irrelevant. The result runs from 1 for equal
// colours to 21 for black on white, 1.05 / 0.05.
double ContrastRatio(TRgbColor A, TRgbColor B)
{
    const double La = ColorLuminance(A), Lb = ColorLuminance(B);
    return (std::max(La, Lb) + 0.05) / (std::min(La, Lb) + 0.05);
}

// All three results lie between 0 and 1, the hue as a fraction of the full circle.
void ColorToHsl(TRgbColor Color, double& H, double& S, double& L)
{
    const double R = Channel(Color, 16), G = Channel(Color, 8), B = Channel(Color, 0);
    const double Max = std::max({R, G, B}), Min = std::min({R, G, B});
    L = (Max + Min) / 2;
    // Greys have no hue, and returning here also avoids dividing by a zero D.
    if (Max == Min) {
        H = S = 0;
        return;
    }
    const double D = Max - Min;
    S = L > 0.5 ? D / (2 - Max - Min) : D / (Max + Min);
    // The sector follows the strongest channel. Adding 6 keeps reds that lean to blue from going
    // negative: 0xFF00FF gives -1 + 6 = 5, thus a hue of 5/6.
    if (Max == R)
        H = (G - B) / D + (G < B ? 6 : 0);
    else if (Max == G)
        H = (B - R) / D + 2;
    else
        H = (R - G) / D + 4;
    H /= 6;
}

TRgbColor ColorFromHsl(double H, double S, double L)
{
    double R, G, B;
    if (S == 0) {
        R = G = B = L;
    } else {
        const double Q = L < 0.5 ? L * (1 + S) : L + S - L * S;
        const double P = 2 * L - Q;
        R = HueToChannel(P, Q, H + 1.0 / 3);
        G = HueToChannel(P, Q, H);
        B = HueToChannel(P, Q, H - 1.0 / 3);
    }
    return (ToByte(R) << 16) | (ToByte(G) << 8) | ToByte(B);
}

// Moves the lightness away from the background in steps of 0.04 until the contrast reaches 3, at
// most 20 times. A colour that already has enough contrast is returned exactly as it came.
TRgbColor EnsureContrast(TRgbColor Color, bool ForDarkBackground)
{
    const TRgbColor Background = ForDarkBackground ? DarkBackground : LightBackground;
    double H, S, L;
    ColorToHsl(Color, H, S, L);
    for (int Step = 0; Step < 20; ++Step) {
        if (ContrastRatio(Color, Background) >= 3) break;
        // H, S and L are carried along from the first conversion and not read back from Color, so
        // rounding to bytes does not add up over the steps.
        L = ForDarkBackground ? std::min(1.0, L + 0.04) : std::max(0.0, L - 0.04);
        Color = ColorFromHsl(H, S, L);
    }
    return Color;
}

// Accent keeps the colour unchanged; only the two shades derived from it are corrected.
TThemeColors MakeThemeColors(TRgbColor Color, TThemeColorSource Source)
{
    TThemeColors Result;
    Result.Accent = Color;
    Result.OnLight = EnsureContrast(Color, false);
    Result.OnDark = EnsureContrast(Color, true);
    Result.Source = Source;
    return Result;
}

std::string ColorToHex(TRgbColor Color)
{
    static const char Digits[] = "0123456789abcdef";
    std::string Result = "#";
    // Takes six digits from the top down, so leading zeros stay and bits above the lower 24 are
    // ignored: 0x0A0B0C gives "#0a0b0c".
    for (int Shift = 20; Shift >= 0; Shift -= 4) Result += Digits[(Color >> Shift) & 0xF];
    return Result;
}

std::string ThemeSourceName(TThemeColorSource Source)
{
    switch (Source) {
    case TThemeColorSource::tcsHighContrast:
        return "high-contrast";
    case TThemeColorSource::tcsWindowsPalette:
        return "windows-palette";
    case TThemeColorSource::tcsWindowsDwm:
        return "windows-dwm";
    case TThemeColorSource::tcsDefault:
        break;
    }
    return "default";
}

void AddThemeLog(platform::TStringList* Log, const std::string& Name, const std::string& Text)
{
    if (Log) Log->Add(Name + ": " + Text);
}

// Picks the shades from the palette's entries, unless the menu colour disagrees with the palette's
// accent. Colors is written only when the result is true, and the reason for a refusal goes to the
// log.
bool ThemeColorsFromPalette(const std::vector<uint8_t>* Palette, const uint32_t* MenuColor, TThemeColors& Colors,
                            platform::TStringList* Log)
{
    const std::string Name = ThemeSourceName(TThemeColorSource::tcsWindowsPalette);
    TRgbColor Menu = 0;
    if (MenuColor) {
        Menu = SwapRedBlue(*MenuColor);
        AddThemeLog(Log, "AccentColorMenu", ColorToHex(Menu));
    }
    if (!Palette) {
        AddThemeLog(Log, Name, "no AccentPalette value");
        return false;
    }
    // 28 bytes make seven whole entries, so the highest index read below, 4, which ends at byte
    // 19, is well inside.
    if (Palette->size() < 28 || Palette->size() > 32) {
        AddThemeLog(Log, Name, platform::Format("AccentPalette is %d bytes", static_cast<int>(Palette->size())));
        return false;
    }
    auto Entry = [&](int Index) {
        // Each entry takes four bytes: red, green, blue and one that is not used.
        const uint8_t* P = Palette->data() + Index * 4;
        return (static_cast<TRgbColor>(P[0]) << 16) | (static_cast<TRgbColor>(P[1]) << 8) | P[2];
    };
    TThemeColors Result;
    Result.Accent = Entry(3);
    Result.OnDark = Entry(1);
    Result.OnLight = Entry(4);
    Result.Source = TThemeColorSource::tcsWindowsPalette;
    AddThemeLog(Log, Name,
                platform::Format("%s (light 2 %s, dark 1 %s)", ColorToHex(Entry(3)), ColorToHex(Entry(1)),
                                 ColorToHex(Entry(4))));
    // On a mismatch all palette entries are dropped and both shades are computed from the menu
    // colour, so the three colours still match one another.
    if (MenuColor && Menu != Result.Accent) {
        AddThemeLog(Log, Name, "differs from AccentColorMenu, which is used");
        Colors = MakeThemeColors(Menu, TThemeColorSource::tcsWindowsPalette);
        return true;
    }
    Result.OnLight = EnsureContrast(Result.OnLight, false);
    Result.OnDark = EnsureContrast(Result.OnDark, true);
    Colors = Result;
    return true;
}

bool ResolveThemeColors(bool HighContrast, const TThemeColorSourceFunc& Palette, const TThemeColorSourceFunc& Dwm,
                        TThemeColors& Colors, platform::TStringList* Log)
{
    // Set first, so Colors is usable even when the function returns false. False means that no
    // system accent was adopted, not that the colours are missing.
    Colors = MakeThemeColors(DefaultAccentColor, TThemeColorSource::tcsDefault);
    const std::string Name = ThemeSourceName(TThemeColorSource::tcsHighContrast);
    if (HighContrast) {
        AddThemeLog(Log, Name, "on");
        Colors.Source = TThemeColorSource::tcsHighContrast;
        return false;
    }
    AddThemeLog(Log, Name, "off");
    TThemeColors Found;
    // A null source is skipped, and the second is asked only if the first fails. Both fill Found,
    // so a source that fails halfway cannot disturb the defaults in Colors.
    if ((Palette && Palette(Found, Log)) || (Dwm && Dwm(Found, Log))) {
        Colors = Found;
        return true;
    }
    AddThemeLog(Log, ThemeSourceName(TThemeColorSource::tcsDefault), ColorToHex(DefaultAccentColor));
    return false;
}

// ---- command line ------------------------------------------------------------------------------

std::vector<std::string> ProgramArguments()
{
    {
        // The lock is released before the system is asked. The override is returned as a copy, so
        // a later change cannot affect the caller.
        std::lock_guard Guard(ArgsLock);
        if (ArgsOverridden) return OverriddenArgs;
    }
    return SystemProgramArguments();
}

void SetProgramArguments(std::vector<std::string> Args)
{
    std::lock_guard Guard(ArgsLock);
    ArgsOverridden = true;
    OverriddenArgs = std::move(Args);
}

void ResetProgramArguments()
{
    std::lock_guard Guard(ArgsLock);
    ArgsOverridden = false;
    OverriddenArgs.clear();
}

// Accepts -Name and /Name. The whole argument must match, including its case, so a switch with a
// value attached is not found.
bool FindCmdLineSwitch(std::string_view Name)
{
    for (const std::string& Arg : ProgramArguments())
        if (Arg.size() == Name.size() + 1 && (Arg[0] == '-' || Arg[0] == '/') &&
            std::string_view(Arg).substr(1) == Name)
            return true;
    return false;
}

std::string RestartParameters(const std::vector<std::string>& Args)
{
    std::string Result = "/restart";
    for (const std::string& Arg : Args) {
        // Dropping an earlier /restart keeps the switch from piling up over repeated restarts:
        // {"a", "/restart", "b c"} gives /restart a "b c".
        if (platform::SameText(Arg, "/restart")) continue;
        Result += ' ';
        Result += Arg.find(' ') != std::string::npos ? "\"" + Arg + "\"" : Arg;
    }
    return Result;
}

// ---- hot keys ----------------------------------------------------------------------------------

void THotKeyGrabber::SetShortCut(uint16_t ShortCut)
{
    // The low byte is the key code and the higher bits are modifier flags, which are translated
    // one by one into the grabber's own set.
    FShortCut = ShortCut;
    FKeyCode = ShortCut & 0xFF;
    FModifiers = 0;
    if (ShortCut & scShift) FModifiers |= hmShift;
    if (ShortCut & scAlt) FModifiers |= hmAlt;
    if (ShortCut & scCtrl) FModifiers |= hmCtrl;
    if (ShortCut & scMeta) FModifiers |= hmMeta;
    // Comes last because Register reads the key code and modifiers set above.
    Register();
}

} // namespace tallyra
