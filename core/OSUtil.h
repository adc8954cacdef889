#pragma once
// Small services of the operating system behind one abstract class, the colour arithmetic of the
// theme accent, and global hot keys. GetOSUtil gives the process-wide TPlatformOSUtil; tests
// install a fake of their own with SetOSUtil.

#include "Rtl.Clock.h"
#include "Rtl.StringList.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tallyra {

using platform::TDateTime;

// 24-bit RGB: red in bits 16 to 23, green 8 to 15, blue 0 to 7.
using TRgbColor = uint32_t;

enum class TThemeColorSource : uint8_t { tcsHighContrast, tcsWindowsPalette, tcsWindowsDwm, tcsDefault };

struct TThemeColors {
    TRgbColor Accent = 0;
    TRgbColor OnLight = 0; // contrast of at least 3 against #F0F0F0
    TRgbColor OnDark = 0; // contrast of at least 3 against #2B2B2B
    TThemeColorSource Source = TThemeColorSource::tcsDefault;
};

constexpr TRgbColor DefaultAccentColor = 0x0078D4;
constexpr TRgbColor LightBackground = 0xF0F0F0;
constexpr TRgbColor DarkBackground = 0x2B2B2B;

class TOSUtil {
public:
    virtual ~TOSUtil() = default;

    // Log lines are "name: text" when Log is given.
    virtual bool GetThemeColors(TThemeColors& Colors, platform::TStringList* Log = nullptr) = 0;
    virtual bool IsDarkMode() = 0;
    virtual bool IsWindowColorDark();
    virtual bool IsAdmin() = 0;
    virtual std::string GetUserName() = 0;
    virtual std::string GetComputerName() = 0;
    virtual std::string GetAppDataFolder() = 0;
    virtual std::string GetCommonAppDataFolder() = 0;
    virtual void GetSmallIconSize(int& Width, int& Height) = 0;
    virtual int GetFirstDayOfWeek() = 0;
    virtual bool GetDiskSpace(const std::string& Path, uint64_t& Free, uint64_t& Total) = 0;
    virtual bool IsDirectoryWritable(const std::string& Folder) = 0;
    virtual std::string ExpandEnvironment(const std::string& Text) = 0;
    virtual bool GetFileInfo(const std::string& Path, TDateTime& Created, TDateTime& Modified, uint64_t& Size) = 0;
    virtual bool GetMemoryStatus(uint64_t& Available, uint64_t& Total) = 0;
    virtual bool ShellOpen(const std::string& PathOrUrl) = 0;
    virtual bool ShowInExplorer(const std::string& Path) = 0;
    virtual bool PlaySoundFile(const std::string& Path) = 0;
    [[noreturn]] virtual void Restart() = 0;

    // GetCommonAppDataFolder, then each non-empty sub-folder; nothing is created.
    std::string GetProgramDataFolder(const std::string& First, const std::string& Second);

protected:
    // The window background system colour as 24-bit RGB (the platform half).
    virtual TRgbColor WindowColor();
};

// The process-wide instance (a TPlatformOSUtil created on first use).
TOSUtil& GetOSUtil();
// Installs Util (not owned; nullptr restores the platform instance); returns the previous one.
TOSUtil* SetOSUtil(TOSUtil* Util);
// Frees the platform instance (exit).
void FreeOSUtil();

// Creates the platform's implementation (the platform halves).
std::unique_ptr<TOSUtil> CreatePlatformOSUtil();

// ---- colour arithmetic (WCAG 2.x relative luminance and contrast ratio) ------------------------

double ColorLuminance(TRgbColor Color);
double ContrastRatio(TRgbColor A, TRgbColor B);
// Hue, saturation and lightness in 0..1, hue as a fraction of the full circle.
void ColorToHsl(TRgbColor Color, double& H, double& S, double& L);
TRgbColor ColorFromHsl(double H, double S, double L);
// Steps the lightness (at most 20 times) until the colour stands out against the background.
TRgbColor EnsureContrast(TRgbColor Color, bool ForDarkBackground);
TThemeColors MakeThemeColors(TRgbColor Color, TThemeColorSource Source);
std::string ColorToHex(TRgbColor Color);
std::string ThemeSourceName(TThemeColorSource Source);
// Registry DWORDs keep colours as 0x00BBGGRR.
inline TRgbColor SwapRedBlue(uint32_t Value)
{
    return ((Value & 0xFF) << 16) | (Value & 0xFF00) | ((Value >> 16) & 0xFF);
}

// The accent palette source: Palette is the "AccentPalette" value (nullptr when missing), MenuColor
// the "AccentColorMenu" DWORD when present. Shared by the Windows half and the tests.
bool ThemeColorsFromPalette(const std::vector<uint8_t>* Palette, const uint32_t* MenuColor, TThemeColors& Colors,
                            platform::TStringList* Log);
void AddThemeLog(platform::TStringList* Log, const std::string& Name, const std::string& Text);

// The order in which the theme colour is looked for: high contrast keeps the default blue, then the
// accent palette, then the window manager's colour, then the default. True when a source gave it.
using TThemeColorSourceFunc = std::function<bool(TThemeColors& Colors, platform::TStringList* Log)>;
bool ResolveThemeColors(bool HighContrast, const TThemeColorSourceFunc& Palette, const TThemeColorSourceFunc& Dwm,
                        TThemeColors& Colors, platform::TStringList* Log);

// ---- command line --------------------------------------------------------------------------

// The program's arguments without the program itself; tests may install their own.
std::vector<std::string> ProgramArguments();
void SetProgramArguments(std::vector<std::string> Args);
void ResetProgramArguments();
// A switch starts with "-" or "/"; its name is compared case-sensitively.
bool FindCmdLineSwitch(std::string_view Name);
// "/restart" and every argument but "/restart" (any case), quoted when it holds a blank.
std::string RestartParameters(const std::vector<std::string>& Args);

// ---- hot keys ------------------------------------------------------------------------------

// Component-library shortcut flags above the key code in the low byte.
constexpr uint16_t scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000, scMeta = 0x1000;

enum THotKeyModifier : uint8_t { hmShift = 1, hmAlt = 2, hmCtrl = 4, hmMeta = 8 };

class THotKeyGrabber {
public:
    virtual ~THotKeyGrabber() = default;

    void SetShortCut(uint16_t ShortCut);
    uint16_t ShortCut() const { return FShortCut; }
    uint16_t KeyCode() const { return FKeyCode; }
    uint8_t Modifiers() const { return FModifiers; }

    virtual void Register() = 0;
    static bool IsSupported();

    std::function<void(THotKeyGrabber* Sender)> OnHotKey;
    std::function<void(THotKeyGrabber* Sender)> OnHotKeyInUse;

protected:
    uint16_t FShortCut = 0;
    uint16_t FKeyCode = 0;
    uint8_t FModifiers = 0;
};

// A new platform grabber (TPlatformHotKeyGrabber); the caller owns it.
std::unique_ptr<THotKeyGrabber> CreateHotKeyGrabber();

} // namespace tallyra
