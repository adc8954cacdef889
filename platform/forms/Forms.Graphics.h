#pragma once
// Graphics over GDI: colours (with the system colours), fonts, pens, brushes, the canvas,
// 32-bit DIB-section bitmaps, icons, pictures read from resources, and image lists that keep
// one set of images per resolution.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Forms.Classes.h"
#include "Forms.Layout.h"

// windows.h renames TextOut to TextOutW; the canvas method keeps its own name everywhere.
#ifdef TextOut
#undef TextOut
#endif

struct HDC__;
struct HFONT__;
struct HPEN__;
struct HBRUSH__;
struct HBITMAP__;
struct HICON__;
struct HINSTANCE__;

namespace platform {

using TDCHandle = HDC__*;
using TFontHandle = HFONT__*;
using TBitmapHandle = HBITMAP__*;
using TIconHandle = HICON__*;
using TModuleHandle = HINSTANCE__*;

// 0x00BBGGRR, or a system colour: SysColorBase | COLOR_xxx index.
using TColor = int32_t;
constexpr TColor SysColorBase = static_cast<TColor>(0x80000000u);
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;
constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080, clNavy = 0x800000,
                 clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080, clSilver = 0xC0C0C0, clRed = 0x0000FF,
                 clLime = 0x00FF00, clYellow = 0x00FFFF, clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00,
                 clWhite = 0xFFFFFF;
constexpr TColor clScrollBar = SysColorBase | 0, clBackground = SysColorBase | 1, clActiveCaption = SysColorBase | 2,
                 clMenu = SysColorBase | 4, clWindow = SysColorBase | 5, clWindowFrame = SysColorBase | 6,
                 clMenuText = SysColorBase | 7, clWindowText = SysColorBase | 8, clCaptionText = SysColorBase | 9,
                 clHighlight = SysColorBase | 13, clHighlightText = SysColorBase | 14, clBtnFace = SysColorBase | 15,
                 clBtnShadow = SysColorBase | 16, clGrayText = SysColorBase | 17, clBtnText = SysColorBase | 18,
                 clBtnHighlight = SysColorBase | 20, cl3DDkShadow = SysColorBase | 21, cl3DLight = SysColorBase | 22,
                 clInfoText = SysColorBase | 23, clInfoBk = SysColorBase | 24, clHotLight = SysColorBase | 26,
                 clMenuHighlight = SysColorBase | 29, clMenuBar = SysColorBase | 30;

// A system colour resolved to its current RGB value; other colours pass unchanged.
TColor ColorToRGB(TColor Color);
inline TColor RGBToColor(uint8_t R, uint8_t G, uint8_t B)
{
    return R | (G << 8) | (B << 16);
}
inline uint8_t Red(TColor C)
{
    return static_cast<uint8_t>(C);
}
inline uint8_t Green(TColor C)
{
    return static_cast<uint8_t>(C >> 8);
}
inline uint8_t Blue(TColor C)
{
    return static_cast<uint8_t>(C >> 16);
}

enum TFontStyle : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = uint8_t;

// The face of every font whose Name is "default" (empty: the system's message font face).
void SetDefaultFontName(const std::string& Face);
const std::string& DefaultFontName();

class TCanvas;

class TGraphicsObject : public TPersistent {
public:
    TNotifyEvent OnChange;

protected:
    void Changed();
};

// Height in pixels (negative: character height without internal leading) at PixelsPerInch;
// 0 means the system message font's height. Size is the same in points.
class TFont : public TGraphicsObject {
public:
    TFont();
    ~TFont() override;
    void Assign(const TPersistent& Source) override;

    const std::string& Name() const { return FName; }
    void SetName(const std::string& Value);
    int Height() const { return FHeight; }
    void SetHeight(int Value);
    int Size() const;
    void SetSize(int Points);
    TFontStyles Style() const { return FStyle; }
    void SetStyle(TFontStyles Value);
    TColor Color() const { return FColor; }
    void SetColor(TColor Value);
    int PixelsPerInch() const { return FPixelsPerInch; }
    // Keeps the size in points: Height scales along.
    void SetPixelsPerInch(int Value);
    bool IsDefault() const { return FName == "default" && FHeight == 0 && FStyle == 0; }
    // The GDI font; created on first use and owned by this object.
    TFontHandle Handle() const;

private:
    friend class TCanvas;
    void FreeHandle() const;
    // The canvas whose device context may hold the handle; it lets go before the handle is freed.
    TCanvas* FSelectedIn = nullptr;
    std::string FName = "default";
    int FHeight = 0;
    TFontStyles FStyle = 0;
    TColor FColor = clWindowText;
    int FPixelsPerInch = 96;
    mutable TFontHandle FHandle = nullptr;
};

enum TPenStyle : uint8_t { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear };
class TPen : public TGraphicsObject {
public:
    void Assign(const TPersistent& Source) override;
    TColor Color = clBlack;
    int Width = 1;
    TPenStyle Style = psSolid;
};

enum TBrushStyle : uint8_t { bsSolid, bsClear };
class TBrush : public TGraphicsObject {
public:
    void Assign(const TPersistent& Source) override;
    TColor Color = clWhite;
    TBrushStyle Style = bsSolid;
};

class TGraphic;

// Text drawing options of TextRect.
enum TTextLayout : uint8_t { tlTop, tlCenter, tlBottom };
enum TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };
struct TTextStyle {
    TAlignment Alignment = taLeftJustify;
    TTextLayout Layout = tlTop;
    bool SingleLine = true;
    bool WordBreak = false;
    bool Clipping = true;
    bool EndEllipsis = false;
    bool ShowPrefix = false;
};

// Drawing on a device context. The pen, brush and font are selected into the DC as each
// operation needs them; a canvas over a borrowed DC (a paint message's) restores the DC's
// original objects when it is released.
class TCanvas : public TPersistent {
public:
    TCanvas();
    ~TCanvas() override;
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    TDCHandle Handle() const { return FHandle; }
    // Borrows DC (not freed); nullptr releases the current one.
    void SetHandle(TDCHandle DC);
    bool HandleAllocated() const { return FHandle != nullptr; }

    TFont Font;
    TPen Pen;
    TBrush Brush;
    TPoint PenPos;

    void MoveTo(int X, int Y);
    void LineTo(int X, int Y);
    void Rectangle(const TRect& R);
    void FillRect(const TRect& R);
    void FrameRect(const TRect& R);
    void Ellipse(const TRect& R);
    void RoundRect(const TRect& R, int RX, int RY);
    void Polygon(const std::vector<TPoint>& Points);
    void Polyline(const std::vector<TPoint>& Points);
    void TextOut(int X, int Y, const std::string& Text);
    void TextRect(const TRect& R, int X, int Y, const std::string& Text, const TTextStyle& Style = {});
    TSize TextExtent(const std::string& Text);
    int TextWidth(const std::string& Text) { return TextExtent(Text).cx; }
    int TextHeight(const std::string& Text) { return TextExtent(Text).cy; }
    // Draws a graphic; 32-bit bitmaps with alpha are blended.
    void Draw(int X, int Y, const TGraphic& Graphic);
    void StretchDraw(const TRect& R, const TGraphic& Graphic);
    TColor Pixel(int X, int Y) const;
    void SetPixel(int X, int Y, TColor Color);
    TRect ClipRect() const;

private:
    void RequirePen();
    void RequireBrush();
    void RequireFont();
    void Deselect();
    friend class TFont;
    // Selects the DC's own font again (the canvas font's handle is about to go).
    void ReleaseFont();

    TDCHandle FHandle = nullptr;
    void* FSavedPen = nullptr;
    void* FSavedBrush = nullptr;
    void* FSavedFont = nullptr;
    void* FPen = nullptr;
    void* FBrush = nullptr;
};

class TGraphic : public TPersistent {
public:
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual bool Empty() const { return Width() == 0 || Height() == 0; }
    virtual void Draw(TCanvas& Canvas, const TRect& Dest) const = 0;
    // A new picture: loaded, assigned, resized (drawing on a bitmap's canvas is no change).
    TNotifyEvent OnChange;

protected:
    void Changed();
};

// A top-down 32-bit DIB section (BGRA, alpha premultiplied when HasAlpha) with a canvas over
// a memory DC.
class TBitmap : public TGraphic {
public:
    TBitmap();
    TBitmap(int AWidth, int AHeight);
    ~TBitmap() override;
    void Assign(const TPersistent& Source) override;

    int Width() const override { return FWidth; }
    int Height() const override { return FHeight; }
    // New pixels are transparent black.
    void SetSize(int AWidth, int AHeight);
    TCanvas& Canvas();
    uint32_t* ScanLine(int Row);
    const uint32_t* ScanLine(int Row) const;
    TBitmapHandle Handle() const { return FHandle; }
    // Whether the alpha channel carries transparency (else every pixel is drawn opaque).
    bool HasAlpha = false;
    // Sets alpha 255 on every pixel: GDI text and lines leave alpha at 0.
    void MakeOpaque();
    void Draw(TCanvas& Canvas, const TRect& Dest) const override;

    // PNG, BMP and ICO data (decoded through the Windows imaging component).
    void LoadFromMemory(const void* Data, size_t Size);
    void LoadFromFile(const std::string& FileName);
    // Image resource Name of type RCDATA (or Type) in Module (nullptr: the program).
    void LoadFromResourceName(TModuleHandle Module, const std::string& Name, const char* Type = nullptr);
    // A scaled copy (high-quality resampling).
    std::unique_ptr<TBitmap> Scaled(int AWidth, int AHeight) const;
    void SaveToPngFile(const std::string& FileName) const;
    void SaveToBmpFile(const std::string& FileName) const;

private:
    void Release();
    int FWidth = 0;
    int FHeight = 0;
    TBitmapHandle FHandle = nullptr;
    uint32_t* FBits = nullptr;
    std::unique_ptr<TCanvas> FCanvas;
    void* FOldBitmap = nullptr;
};

class TIcon : public TGraphic {
public:
    TIcon() = default;
    ~TIcon() override;
    void Assign(const TPersistent& Source) override;
    int Width() const override { return FWidth; }
    int Height() const override { return FHeight; }
    void Draw(TCanvas& Canvas, const TRect& Dest) const override;
    TIconHandle Handle() const { return FHandle; }
    // Takes ownership of Icon.
    void SetHandle(TIconHandle Icon);
    // The icon resource's image nearest to Size pixels (0: the system's icon size).
    void LoadFromResourceName(TModuleHandle Module, const std::string& Name, int Size = 0);
    // An icon made from a 32-bit bitmap: transparent where its alpha says so when HasAlpha,
    // else opaque.
    void FromBitmap(const TBitmap& Bitmap);

private:
    TIconHandle FHandle = nullptr;
    int FWidth = 0;
    int FHeight = 0;
};

class TPicture : public TPersistent {
public:
    TGraphic* Graphic() const { return FGraphic.get(); }
    void SetGraphic(std::unique_ptr<TGraphic> Value);
    // The graphic as bitmap; an empty bitmap replaces a graphic of another kind.
    TBitmap* Bitmap();
    int Width() const { return FGraphic ? FGraphic->Width() : 0; }
    int Height() const { return FGraphic ? FGraphic->Height() : 0; }
    void LoadFromFile(const std::string& FileName);
    void LoadFromResourceName(TModuleHandle Module, const std::string& Name, const char* Type = nullptr);
    void Assign(const TPersistent& Source) override;
    TNotifyEvent OnChange;

private:
    std::unique_ptr<TGraphic> FGraphic;
};

// Images of one size at 96 DPI (Width x Height), kept per resolution: each Add gives one image
// in every resolution present; drawing at a PPI picks the resolution of the scaled width, or
// scales the nearest larger (else largest) one.
class TImageList : public TComponent {
public:
    TImageList(TComponent* AOwner, int AWidth = 16, int AHeight = 16);
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    int Count() const;
    // Adds one image given in one or more resolutions (any order); returns its index.
    int AddMultipleResolutions(const std::vector<const TBitmap*>& Images);
    int Add(const TBitmap& Image) { return AddMultipleResolutions({&Image}); }
    void Delete(int Index);
    void Clear();
    // The image at the resolution for PPI (a fresh copy the caller owns).
    std::unique_ptr<TBitmap> GetBitmap(int Index, int PPI = 96) const;
    int WidthForPPI(int PPI) const { return ScaleLength(FWidth, PPI); }
    void Draw(TCanvas& Canvas, int X, int Y, int Index, int PPI = 96, bool Enabled = true) const;
    TNotifyEvent OnChange;

private:
    const TBitmap* Pick(int Index, int PixelWidth) const;
    int FWidth;
    int FHeight;
    // Resolution width -> images of that width, all lists the same length.
    std::vector<std::pair<int, std::vector<std::unique_ptr<TBitmap>>>> FResolutions;
};

} // namespace platform
