/*
 * Connects Lantra drawing with the Windows font system and with LCL bitmaps. A paint box here
 * hands its painting on in device pixels, and the font functions turn LCL names, heights and point
 * sizes into canvas settings. SetCanvasFontPoints leads to SetCanvasFont, which sets the canvas
 * font but returns the line height measured on a shared one-pixel LCL bitmap. Font data and line
 * heights are kept in unguarded static maps, so calls must not overlap between threads.
 */
#include <windows.h>

#include "GUI.LantraDraw.h"

#include <cmath>
#include <cstdio>
#include <map>

#include "Forms.Forms.h"
#include "Lantra.CanvasState.h"
#include "Lantra.Types.h"

namespace lantra {

using namespace platform;

TDevicePaintBox::TDevicePaintBox(TComponent* AOwner) : TLantraPaintBox(AOwner)
{
    SetBuffered(true);
    SetColor(clDefault);
    OnPaint = [this](TObject*, TLantraDrawingCanvas& Canvas) {
        // BeginDevicePixels leaves a saved canvas state open; this restores it on every way out,
        // also when DrawDevice throws or the size is empty.
        struct TRestore {
            TLantraDrawingCanvas& C;
            ~TRestore() { C.Restore(); }
        } Restoring{Canvas};
        int32_t PW = 0, PH = 0;
        const float R = BeginDevicePixels(Canvas, PW, PH, GetScaleFactor());
        if (PW > 0 && PH > 0) DrawDevice(Canvas, PW, PH, R);
    };
}

namespace {

std::string Utf8(const wchar_t* Text)
{
    // The count includes the terminating zero: "Arial" gives 6, so the string gets 5 characters
    // and the second call writes its zero onto the string's own terminator. A failure gives 0 and
    // thus an empty string.
    const int N = WideCharToMultiByte(CP_UTF8, 0, Text, -1, nullptr, 0, nullptr, nullptr);
    std::string Result(static_cast<size_t>(N > 0 ? N - 1 : 0), '\0');
    if (N > 1) WideCharToMultiByte(CP_UTF8, 0, Text, -1, Result.data(), N, nullptr, nullptr);
    return Result;
}

struct TLclScratch {
    TBitmap Bitmap{1, 1};
};

TLclScratch& LclScratch()
{
    static TLclScratch Scratch;
    return Scratch;
}

int32_t Round(double Value)
{
    return static_cast<int32_t>(RoundHalfEven(static_cast<float>(Value)));
}

} // namespace

// The reference stays valid, since map entries do not move and none is erased. When GetObjectW
// fails, the untouched defaults are cached as well.
const TLclFontData& GetDefaultFontData(const std::string& Name)
{
    static std::map<std::string, TLclFontData> Cache;
    auto Found = Cache.find(Name);
    if (Found != Cache.end()) return Found->second;
    TFont Font;
    if (!Name.empty()) Font.SetName(Name);
    TLclFontData Data;
    LOGFONTW Log{};
    if (GetObjectW(Font.Handle(), sizeof Log, &Log) == sizeof Log) {
        Data.Name = Utf8(Log.lfFaceName);
        Data.Height = Log.lfHeight;
        Data.Pitch = Log.lfPitchAndFamily & 3;
        Data.Style = (Log.lfWeight >= FW_BOLD ? fsBold : 0) | (Log.lfItalic ? fsItalic : 0) |
                     (Log.lfUnderline ? fsUnderline : 0) | (Log.lfStrikeOut ? fsStrikeOut : 0);
        Data.CharSet = Log.lfCharSet;
        Data.Quality = Log.lfQuality;
        Data.Orientation = Log.lfOrientation;
    }
    return Cache.emplace(Name, std::move(Data)).first->second;
}

void ResolveFontFamily(TLantraDrawingCanvas& Canvas, const std::string& Name)
{
    std::string Family = Name;
    if (Family.empty() || SameTextAscii(Family, "default")) Family = GetDefaultFontData("").Name;
    Canvas.Font.Family = Family.empty() ? "sans-serif" : Family;
}

// Every call changes the font of the same canvas, so measure before calling again.
TCanvas& ScratchLclCanvas(const std::string& Name, int32_t Height, uint8_t Style)
{
    TCanvas& C = LclScratch().Bitmap.Canvas();
    C.Font.SetName(Name.empty() ? "default" : Name);
    C.Font.SetHeight(Height);
    C.Font.SetStyle(Style & (fsBold | fsItalic));
    return C;
}

int32_t LclFontLineHeight(const std::string& Name, int32_t Height, uint8_t Style)
{
    static std::map<std::string, int32_t> Cache;
    char Key[32];
    // Height -12 with style bit 1 set gives the key "Arial|-12|1|0"; other style bits share an
    // entry.
    std::snprintf(Key, sizeof Key, "|%d|%d|%d", Height, (Style & 1) ? 1 : 0, (Style & 2) ? 1 : 0);
    const std::string Text = Name + Key;
    auto Found = Cache.find(Text);
    if (Found != Cache.end()) return Found->second;
    const int32_t H = ScratchLclCanvas(Name, Height, Style).TextExtent("W").cy;
    Cache.emplace(Text, H);
    return H;
}

int32_t SetCanvasFont(TLantraDrawingCanvas& Canvas, const std::string& Name, int32_t Height, uint8_t Style)
{
    ResolveFontFamily(Canvas, Name);
    Canvas.Font.Style = Style;
    // Zero asks for the default height, or -12 if there is none. A negative height is the font
    // size itself, a positive one the line height to fit.
    if (Height == 0) {
        Height = GetDefaultFontData(Name).Height;
        if (Height == 0) Height = -12;
    }
    if (Height < 0)
        Canvas.Font.Size = static_cast<float>(-Height);
    else
        FitFontLineHeight(Canvas, static_cast<float>(Height));
    return LclFontLineHeight(Name, Height, Style);
}

int32_t SetCanvasFontPoints(TLantraDrawingCanvas& Canvas, const std::string& Name, int32_t Points, int32_t DPI,
                            uint8_t Style)
{
    const TLclFontData& FD = GetDefaultFontData(Name);
    int32_t Height;
    // Below one point the default height is scaled from the screen's DPI: -12 at 96 becomes -18 at
    // 144. Otherwise 9 points at 96 DPI give 9 * 96 / 72 = 12, passed as -12.
    if (Points < 1)
        Height = FD.Height != 0 ? Round(double(DPI) * FD.Height / Screen().PixelsPerInch()) : -Round(DPI * 12 / 96.0);
    else
        Height = -Round(Points * DPI / 72.0);
    return SetCanvasFont(Canvas, FD.Name, Height, Style);
}

// Returns nullptr if the resource cannot be drawn. The scratch bitmap in between is shared and
// gets cleared by the next ScratchBitmap call.
std::unique_ptr<TBitmap> RenderResourceImage(const std::string& Name, int32_t Width, int32_t Height)
{
    TLantraBitmap& B = ScratchBitmap(Width, Height);
    if (!DrawResourceToBitmap(B, Name, platform::TRect{0, 0, Width, Height})) return nullptr;
    return BitmapToLclBitmap(B);
}

} // namespace lantra
