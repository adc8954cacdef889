#pragma once
// Dark appearance of the standard controls: the dark system colours, the switch-on through the
// system's dark-theme entry points, and the replacements of a few system functions inside the
// program and the common-controls library. This header holds what is decided without the system
// (tested on the host); the switch-on itself is Windows-only (Windows.DarkMode.Windows.cpp).

#include <cstdint>
#include <functional>
#include <string>

#include "Forms.Classes.h"

namespace tallyra {

// 0x00BBGGRR, as the system's colour values.
using TDarkColor = uint32_t;

constexpr int DarkPaletteCount = 32;
constexpr TDarkColor DarkRgb(uint8_t R, uint8_t G, uint8_t B)
{
    return static_cast<TDarkColor>(R) | static_cast<TDarkColor>(G) << 8 | static_cast<TDarkColor>(B) << 16;
}
// The names the painters use for the palette's entries.
namespace dark {
constexpr TDarkColor DarkBackground = DarkRgb(0x35, 0x35, 0x35), DarkWindow = DarkRgb(0x2A, 0x2A, 0x2A),
                     DarkText = DarkRgb(0xFF, 0xFF, 0xFF), DarkGrayText = DarkRgb(0xA0, 0xA0, 0xA0),
                     DarkShadow = DarkRgb(0x23, 0x23, 0x23), DarkHighlight = DarkRgb(0x42, 0x42, 0x42),
                     DarkMenuHighlight = DarkRgb(0x2A, 0x82, 0xDA);
} // namespace dark

// The dark value of system colour Index (0 to 31); the two caption gradients are the system's own,
// given here. Other indexes are 0.
TDarkColor DarkPaletteEntry(int Index, TDarkColor GradientActive, TDarkColor GradientInactive);

// What the system offers from its build number on.
enum class TAppModeCall : uint8_t { None, AllowForApp, PreferredAppMode };
// The form of the application-wide switch: the Boolean one from 17763, the mode from 18362.
TAppModeCall AppModeCallFor(uint32_t Build);
// The window attribute of dark title bars: 19 from 17763, 20 from 18985; 0 before 17763.
uint32_t DarkTitleBarAttribute(uint32_t Build);

// Brightness (V of HSV) times Percent/100 (capped at 255); a percent of 1 to 99 is the other
// function's 10000 div Percent; 0 or less leaves the colour.
TDarkColor LightenColor(TDarkColor Color, int Percent);
TDarkColor DarkenColor(TDarkColor Color, int Percent);

// The theme class list a marked window's class list is opened with ("TAB" -> "BrowserTab::Tab"
// ...); empty when it stays as it is.
std::string DarkThemeClass(const std::string& ClassList);

// Check and radio box images: the largest of 32, 28, 24, 20, 16 that fits (16 when none does).
int CheckImageSize(int Width, int Height);
// The image's name prefix for a button state (1 to 8), or nullptr for states drawn as nothing.
const char* CheckImagePrefix(bool Radio, int State);
// Disabled states (4, 8) are drawn grey.
bool CheckImageGrey(int State);
// 0.2125 R + 0.7154 G + 0.0721 B, truncated.
uint8_t GreyOf(uint8_t R, uint8_t G, uint8_t B);

// The arrow of an up-down button: from half the button's width (Base) and height (Height).
void DarkArrowSize(int& Base, int& Height);

// The system's dark-theme entry points (undocumented uxtheme ordinals, the window manager's
// attribute call) and its build; empty members are missing on this system. Window handles as
// void*.
struct TDarkSystem {
    uint32_t Build = 0;
    std::function<bool(void* Window, bool Allow)> AllowDarkModeForWindow; // 133
    std::function<void()> RefreshImmersiveColorPolicyState; // 104
    std::function<bool(bool Allow)> AllowDarkModeForApp; // 135, before 18362
    std::function<int(int Mode)> SetPreferredAppMode; // 135, from 18362
    std::function<void()> FlushMenuThemes; // 136
    std::function<long(void* Window, uint32_t Attribute, const void* Value, uint32_t Size)> SetWindowAttribute;
    std::function<uint32_t(void* Window)> WindowStyle;
};

// All of the theme ordinals are there (what the settings ask before they offer the option).
bool IsDarkModeAvailable(const TDarkSystem& System);
// The program's own part (palette, hooks, painters) runs from build 17763 on, also where the
// system lacks the ordinals (Wine): those are then skipped.
bool CanApplyDarkMode(const TDarkSystem& System);
// The application-wide part of the switch-on: the app mode call of the build, then the colour
// policy refresh and the menu theme flush.
void SwitchSystemToDark(const TDarkSystem& System);
// Dark title bar for a window with a caption, from build 17763.
void UseDarkTitleBar(const TDarkSystem& System, void* Window);

// The process's dark mode: made with the main view, dormant until Apply, which cannot be undone.
class TDarkMode : public platform::TComponent {
public:
    // The system's own entry points (none in the host build).
    explicit TDarkMode(platform::TComponent* AOwner);
    TDarkMode(platform::TComponent* AOwner, TDarkSystem System);
    bool Applied() const { return FApplied; }
    // Switches the process to dark once, when the system can; true when this call did.
    bool Apply();
    const TDarkSystem& System() const { return FSystem; }

private:
    TDarkSystem FSystem;
    bool FApplied = false;
};

// The system's entry points: empty before Windows 10 build 17763 and in the host build.
TDarkSystem LoadDarkSystem();
// The Windows half of Apply: hooks, classes and painters, then SwitchSystemToDark. Once a process.
bool ApplyDarkModeToProcess(const TDarkSystem& System);
// Whether dark mode was applied in this process.
bool DarkModeApplied();

} // namespace tallyra
