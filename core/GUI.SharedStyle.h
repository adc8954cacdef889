#pragma once
// What every HTML page of the program shares: the palette of named colours with light and dark
// values (as CSS custom properties, the dark ones under the dark colour-scheme query), the base
// style sheet, the body's font rule, the system's light or dark appearance, and the small text
// resources of the pages (inline SVG icons) with the icon-and-text blocks of statistic lines.

#include "General.Colors.h"
#include "OSUtil.h"

#include <string>
#include <string_view>

namespace tallyra {

constexpr int PaletteCount = 22;
constexpr int PaletteSystemAccent = 1;

// The name of entry Index (0 to 21): its CSS property is "--" + the name.
const char* PaletteName(int Index);
// The 24-bit value of entry Index, dark or light; "system-accent" from its live copy.
TRgbColor PaletteColor(int Index, bool Dark);
// The same as a component-library colour, for code that paints.
TColor SharedColor(int Index, bool Dark);
// The palette as custom properties of html, the dark values under the colour-scheme query.
const std::string& SharedCssVariables();
// The base style sheet of all pages.
const std::string& SharedBaseCss();
// Stores a changed "system-accent" and rebuilds the variables; true when either value changed.
bool SetSystemAccent(TRgbColor Light, TRgbColor Dark);
// The system's accent colours through the operating-system utilities; true when they changed.
bool RefreshAccentColor();

// The CSS family of a font face: quoted, with sans-serif behind; "sans-serif" alone for an empty
// face or "default".
std::string FontFamilyCss(const std::string& FaceName);
// Text as a double-quoted CSS string that stays one string inside a style element: quotation marks
// and backslashes escaped, control characters, "<" and ">" as hexadecimal escapes.
std::string CssString(std::string_view Text);
// A colour (system colours resolved) as "#rrggbb".
std::string ColorToCss(TColor Color);
// 299 R + 587 G + 114 B below 128000.
bool IsColorDark(TColor Color);
// Whether the system's button face is dark: pages then take the palette's dark values.
bool IsBtnFaceDark();
// "font:<n>px <family>;color:<#rrggbb>": the font's pixel height in CSS pixels (12 when that rounds
// to 0), its family and the colour.
std::string BodyFontRule(int FontPixelHeight, double Scale, const std::string& FaceName, TColor Color);

// The RCDATA resource of that name as text, trimmed; empty when the program has none (always so in
// the host build).
std::string LoadResourceText(const std::string& Name);
// LoadResourceText read once per name and process; empty for an empty name.
std::string CachedResourceText(const std::string& Name);
std::string IconSpan(const std::string& ResourceName, const std::string& Text);
std::string StatBlock(const std::string& ResourceName, const std::string& Text);

// The platform half: the resource's bytes, false when there is none.
bool ReadResourceBytes(const std::string& Name, std::string& Bytes);

} // namespace tallyra
