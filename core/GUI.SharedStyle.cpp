/*
 * Produces the CSS and the small HTML pieces that pages are assembled from, with one colour table
 * behind them. Colour lookups go through PaletteColor, which takes the accent entry from a live
 * copy instead of the table. SetSystemAccent changes that copy and rebuilds the stored variables
 * text, so a page built earlier keeps its old colours until it is built again. Resource texts are
 * kept by name for the life of the process.
 */
#include "GUI.SharedStyle.h"

#include "Rtl.Format.h"
#include "Rtl.Threads.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

namespace tallyra {

namespace {

struct TPaletteEntry {
    const char* Name;
    TRgbColor Light, Dark;
};

// An entry's position is its index, so "system-accent" must stay at PaletteSystemAccent. The base
// style sheet refers to entries by name, so a renamed one has to change there too.
const TPaletteEntry Palette[PaletteCount] = {
    {"accent", 0x4f8a00, 0x8cc63f},     {"system-accent", 0x0078d4, 0x0078d4}, {"link", 0x0070a8, 0x52bce6},
    {"track", 0xe2e2e2, 0x444444},      {"pill", 0xffffff, 0x6a6a6a},          {"orange", 0xd45c00, 0xff9a2e},
    {"orange-ink", 0xa84b00, 0xffb066}, {"red", 0xb42318, 0xf2705f},           {"fill-info", 0x0070a8, 0x1878a6},
    {"fill-good", 0x3f7f00, 0x467a00},  {"fill-bad", 0xb42318, 0xb33a30},      {"fill-dim", 0x5f5f5f, 0x6a6a6a},
    {"chip", 0xe6e6e6, 0x3c3c3c},       {"note-ink", 0x1c1c1c, 0xe8e8e8},      {"plain-bg", 0xf5f5f5, 0x333333},
    {"plain-bd", 0xd6d6d6, 0x525252},   {"attn-bg", 0xfff3e6, 0x33302d},       {"attn-bd", 0xf5bc85, 0x9a6430},
    {"good-bg", 0xebf5dd, 0x27321c},    {"good-bd", 0xb5d68c, 0x5e8a26},       {"bad-bg", 0xfceeec, 0x382a2a},
    {"bad-bd", 0xefbbb4, 0xa85550},
};

// Starts with the table's values; empty Variables mean that the text has not been built yet.
struct TLiveAccent {
    TRgbColor Light = Palette[PaletteSystemAccent].Light;
    TRgbColor Dark = Palette[PaletteSystemAccent].Dark;
    std::string Variables;
};

// "#rrggbb" in lower case, as CSS texts of the pages are compared.
std::string HexRgb(uint8_t R, uint8_t G, uint8_t B)
{
    static const char Digits[] = "0123456789abcdef";
    std::string Text = "#";
    for (const uint8_t V : {R, G, B}) {
        // The high half comes first and zeros are kept, so 10 gives "0a" and the colour always has
        // six digits.
        Text += Digits[V >> 4];
        Text += Digits[V & 15];
    }
    return Text;
}

std::string VariablesBlock(bool Dark)
{
    std::string Block = "html{";
    for (int I = 0; I < PaletteCount; ++I) {
        const TRgbColor V = PaletteColor(I, Dark);
        // Each cast keeps the lowest byte: 0x4f8a00 splits into 4f, 8a and 00 and gives
        // "--accent:#4f8a00;".
        Block += std::string("--") + Palette[I].Name + ":" +
                 HexRgb(static_cast<uint8_t>(V >> 16), static_cast<uint8_t>(V >> 8), static_cast<uint8_t>(V)) + ";";
    }
    return Block + "}";
}

TLiveAccent& LiveAccent()
{
    static TLiveAccent Live;
    return Live;
}

void RebuildVariables()
{
    // Both blocks use the same selector, so the dark one must come second to win when its query
    // matches.
    LiveAccent().Variables =
        VariablesBlock(false) + "@media (prefers-color-scheme: dark){" + VariablesBlock(true) + "}";
}

} // namespace

const char* PaletteName(int Index)
{
    return Palette[std::clamp(Index, 0, PaletteCount - 1)].Name;
}

TRgbColor PaletteColor(int Index, bool Dark)
{
    // An index out of range takes the nearest entry: -1 reads entry 0 and 40 reads entry 21.
    Index = std::clamp(Index, 0, PaletteCount - 1);
    if (Index == PaletteSystemAccent) return Dark ? LiveAccent().Dark : LiveAccent().Light;
    return Dark ? Palette[Index].Dark : Palette[Index].Light;
}

TColor SharedColor(int Index, bool Dark)
{
    const TRgbColor Rgb = PaletteColor(Index, Dark);
    // Swaps red and blue, as TColor holds red in the lowest byte: 0x4f8a00 becomes 0x008a4f.
    return ((Rgb >> 16) & 0xFF) | (Rgb & 0xFF00) | ((Rgb & 0xFF) << 16);
}

const std::string& SharedCssVariables()
{
    if (LiveAccent().Variables.empty()) RebuildVariables();
    // The reference is to the live text, which a later SetSystemAccent rewrites; copy it to keep
    // one state.
    return LiveAccent().Variables;
}

const std::string& SharedBaseCss()
{
    static const std::string Css =
        "body{margin:0}"
        "a{color:var(--link);text-decoration:none}"
        "a:hover{text-decoration:underline}"
        ".head{display:flex;align-items:center;gap:16px}"
        ".head>img{width:64px;height:64px;flex:none}"
        ".name,.title{font-size:1.15em;font-weight:600;margin-bottom:4px}"
        ".dim,.detail{opacity:.7}"
        ".detail{margin-top:6px}"
        ".row{display:flex;gap:14px;align-items:flex-start}"
        ".row>img{width:32px;height:32px;flex:none}"
        ".row>div{flex:1;min-width:0;overflow-wrap:anywhere}"
        ".links{margin-top:8px}"
        ".links a{margin-right:20px}"
        ".note{margin-top:14px;padding:10px 14px;border:1px solid;border-radius:8px;color:var(--note-ink)}"
        ".plain{background:var(--plain-bg);border-color:var(--plain-bd)}"
        ".attn{background:var(--attn-bg);border-color:var(--attn-bd)}"
        ".good{background:var(--good-bg);border-color:var(--good-bd)}"
        ".bad{background:var(--bad-bg);border-color:var(--bad-bd)}"
        ".text{margin-top:14px}"
        ".stat{display:flex;align-items:center;gap:6px;margin-top:6px}"
        ".stat svg{display:block;flex:none;width:18px;height:18px}"
        ".stat i{width:12px}"
        ".days{display:flex;justify-content:space-between;margin-top:14px;padding:0 6px}"
        ".bar{margin:4px 6px 0;height:10px;border-radius:5px;background:var(--track);overflow:hidden}"
        ".bar div{height:10px;border-radius:5px;background:var(--accent)}"
        ".bar.orange div{background:var(--orange)}"
        "code{font-family:Consolas,Menlo,\"DejaVu Sans Mono\",\"Liberation Mono\",monospace}";
    return Css;
}

bool SetSystemAccent(TRgbColor Light, TRgbColor Dark)
{
    // Only the 24 colour bits are compared and stored, so a stray top byte does not count as a
    // change.
    Light &= 0xFFFFFF;
    Dark &= 0xFFFFFF;
    TLiveAccent& Live = LiveAccent();
    if (Live.Light == Light && Live.Dark == Dark) return false;
    Live.Light = Light;
    Live.Dark = Dark;
    RebuildVariables();
    return true;
}

bool RefreshAccentColor()
{
    TThemeColors Colors;
    GetOSUtil().GetThemeColors(Colors);
    return SetSystemAccent(Colors.OnLight, Colors.OnDark);
}

std::string FontFamilyCss(const std::string& FaceName)
{
    std::string Lower = FaceName;
    std::transform(Lower.begin(), Lower.end(), Lower.begin(), [](unsigned char C) { return std::tolower(C); });
    // "Default" in any letter case names no real face and must not be quoted as one.
    if (FaceName.empty() || Lower == "default") return "sans-serif";
    return CssString(FaceName) + ",sans-serif";
}

std::string CssString(std::string_view Text)
{
    // A face name is whatever the settings file holds: a quotation mark or a backslash would end or
    // bend the string, a line break end the declaration, and "</style>" the style element itself.
    std::string Out = "\"";
    for (const char C : Text) {
        const unsigned char U = static_cast<unsigned char>(C);
        if (C == '"' || C == '\\') {
            Out += '\\';
            Out += C;
        } else if (U < 0x20 || U == 0x7F || C == '<' || C == '>') {
            // The blank ends the escape. Without it, "<b" would become "\3cb", which reads as one
            // character, instead of "\3c b".
            Out += platform::Format("\\%x ", int(U));
        } else {
            // Bytes from 0x80 up pass unchanged, so UTF-8 names stay whole.
            Out += C;
        }
    }
    return Out + '"';
}

std::string ColorToCss(TColor Color)
{
    const TRgb C = SplitRgb(ColorToRgb(Color));
    return HexRgb(C.R, C.G, C.B);
}

bool IsColorDark(TColor Color)
{
    const TRgb C = SplitRgb(ColorToRgb(Color));
    // The weights add up to 1000, so the limit equals a grey of 128: grey 127 gives 127000 and is
    // dark, grey 128 is not.
    return 299 * C.R + 587 * C.G + 114 * C.B < 128000;
}

bool IsBtnFaceDark()
{
    return IsColorDark(SystemColorBase | 15);
}

std::string BodyFontRule(int FontPixelHeight, double Scale, const std::string& FaceName, TColor Color)
{
    // The sign of the height is ignored and a scale of 0 or less counts as 1. A height of -20 at
    // scale 1.25 gives 16.
    int Px = static_cast<int>(std::lround(std::abs(FontPixelHeight) / (Scale > 0 ? Scale : 1.0)));
    if (Px == 0) Px = 12;
    return platform::Format("font:%dpx %s;color:%s", Px, FontFamilyCss(FaceName), ColorToCss(Color));
}

std::string LoadResourceText(const std::string& Name)
{
    std::string Bytes;
    if (!ReadResourceBytes(Name, Bytes)) return {};
    const auto First = Bytes.find_first_not_of(" \t\r\n");
    if (First == std::string::npos) return {};
    const auto Last = Bytes.find_last_not_of(" \t\r\n");
    return Bytes.substr(First, Last - First + 1);
}

std::string CachedResourceText(const std::string& Name)
{
    if (Name.empty()) return {};
    static platform::TCriticalSection Lock;
    static std::map<std::string, std::string> Cache;
    // Held during the load too, so two threads asking for the same name load it once.
    platform::TCriticalSectionGuard Guard(Lock);
    auto It = Cache.find(Name);
    // An empty text is stored as well, so a name without a resource is looked up only once.
    if (It == Cache.end()) It = Cache.emplace(Name, LoadResourceText(Name)).first;
    return It->second;
}

std::string IconSpan(const std::string& ResourceName, const std::string& Text)
{
    // Text goes in as markup, so plain text has to be escaped by the caller. Without the resource
    // only the span remains.
    return CachedResourceText(ResourceName) + "<span>" + Text + "</span>";
}

std::string StatBlock(const std::string& ResourceName, const std::string& Text)
{
    return "<div class=\"stat\">" + IconSpan(ResourceName, Text) + "</div>";
}

} // namespace tallyra
