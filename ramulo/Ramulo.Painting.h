#pragma once
// The bridge from the component library's colours and fonts to the drawing canvas, the engine's
// drawing canvas as the tree paints on it, and the cache that turns image-list images into canvas
// images.

#include "Lantra.ControlBase.h"
#include "Lantra.DrawingCanvas.h"
#include "Lantra.WebColor.h"
#include "Ramulo.Types.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace ramulo {

using lantra::TLantraWebColor;

enum TPenStyle : uint8_t { psSolid, psDash, psDot, psClear };
enum TFontStyleBit : uint8_t { fsBoldBit = 1, fsItalicBit = 2, fsUnderlineBit = 4, fsStrikeOutBit = 8 };

// The engine's pen, brush, font and shapes, so that what the tree draws with and what a window's
// chart draws with are one thing.
using TCanvasPen = lantra::TLantraPen;
using TCanvasBrush = lantra::TLantraBrush;
using TCanvasFont = lantra::TLantraDrawingFont;
using TPointF = lantra::TLantraPointF;
using TSizeF = lantra::TLantraSizeF;
// One segment of a filled outline: a move, a line or a cubic curve (two control points, then the
// end point) to P, or the close of the figure.
struct TPathSegment {
    enum TKind : uint8_t { pkMoveTo, pkLineTo, pkCurveTo, pkClose };
    TKind Kind;
    TPointF P[3];
};

// The text-layout options record of the drawing canvas.
struct TTextOptions {
    bool Wrap = true;
    bool RightToLeft = false;
    uint8_t HorizontalAlign = 0; // 0 left, 1 right, 2 centre
    uint8_t VerticalAlign = 3; // 3 top, 5 centred, 6 bottom
    bool Ellipsis = false;
    bool Clip = true;
};

// The engine's drawing canvas the tree paints on and hands to its paint events, bound to the
// engine canvas of one pass (the tree's off-screen bitmap). The calls the tree makes are virtual
// so that host tests can watch them; by default they draw through the engine canvas itself, on
// its own pen, brush and font.
class TTreeDrawingCanvas : public lantra::TLantraDrawingCanvas {
public:
    // The tree's fonts are 12 units unless set.
    TTreeDrawingCanvas() { Font.Size = 12; }
    virtual ~TTreeDrawingCanvas() = default;

    using lantra::TLantraDrawingCanvas::DrawTextLayout;
    using lantra::TLantraDrawingCanvas::FillRect;
    using lantra::TLantraDrawingCanvas::MeasureTextLayout;
    using lantra::TLantraDrawingCanvas::Polygon;
    using lantra::TLantraDrawingCanvas::Polyline;

    // Binds to the engine canvas Surface draws on (its size and scale); null unbinds, at scale 1.
    void BindTo(const lantra::TLantraDrawingCanvas* Surface);
    virtual bool HasTarget() const { return Target() != nullptr; }
    virtual float Scale() const { return lantra::TLantraDrawingCanvas::Scale(); }
    virtual void Save() { lantra::TLantraDrawingCanvas::Save(); }
    virtual void Restore() { lantra::TLantraDrawingCanvas::Restore(); }
    virtual void ClipRect(float X, float Y, float W, float H) { lantra::TLantraDrawingCanvas::ClipRect(X, Y, W, H); }
    // Multiplies the transform by a translation; undone by the matching Restore.
    virtual void Translate(float DX, float DY);
    virtual void Line(float X1, float Y1, float X2, float Y2) { lantra::TLantraDrawingCanvas::Line(X1, Y1, X2, Y2); }
    virtual void Rectangle(float X, float Y, float W, float H) { lantra::TLantraDrawingCanvas::Rectangle(X, Y, W, H); }
    virtual void RoundRect(float X, float Y, float W, float H, float Radius);
    virtual void Circle(float CX, float CY, float Radius) { lantra::TLantraDrawingCanvas::Circle(CX, CY, Radius); }
    virtual void Polygon(const TPointF* Points, int HighIndex);
    virtual void Polyline(const TPointF* Points, int HighIndex);
    // The underlying canvas's fill, ignoring pen and brush.
    virtual void FillRect(TLantraWebColor Color, float X, float Y, float W, float H);
    // Text in the current font. A width of 0 lays out without wrapping.
    virtual TSizeF MeasureTextLayout(const std::string& Text, const TTextOptions& Options, float W, float H);
    virtual void DrawTextLayout(const std::string& Text, const TTextOptions& Options, float X, float Y, float W,
                                float H);
    // Text itself when it fits Width, else its longest fitting prefix (trailing blanks dropped) and "…".
    virtual std::string FitText(const std::string& Text, float Width)
    {
        return lantra::TLantraDrawingCanvas::FitText(Text, Width);
    }
    // A canvas image (of the underlying canvas) scaled into the box.
    virtual void DrawImage(uintptr_t Image, float X, float Y, float W, float H)
    {
        lantra::TLantraDrawingCanvas::DrawImage(Image, X, Y, W, H);
    }
    // Fills the outline (non-zero rule) in Color; canvases that only measure draw nothing.
    virtual void FillPath(const TPathSegment* Segments, size_t Count, TLantraWebColor Color);
    // The underlying canvas, for images; null for canvases that only measure.
    virtual lantra::TLantraCanvas* UnderlyingCanvas() const { return Target(); }
};

// The component library's font as the tree's settings give it: a face name ("default" and
// "default GUI font" mean the system's), a size in points or, when 0, a height in pixels
// (negative: character height), the pixels per inch it was made for, a colour and style bits.
struct TFont {
    std::string Name = "default";
    int32_t Size = 0;
    int32_t Height = 0;
    int32_t PixelsPerInch = 96;
    TColor Color = clWindowText;
    uint8_t Style = 0;
};
// What the system resolves a font to: its face and its height in pixels.
struct TResolvedFont {
    std::string Face;
    int32_t Height = 0;
};
TResolvedFont ResolveSystemFont(const TFont& Font);
void SetCanvasFont(TTreeDrawingCanvas& Canvas, const TFont& Font);
void CanvasFontToFont(TFont& Font, const TTreeDrawingCanvas& Canvas);

// --- image lists ------------------------------------------------------------------------------

enum TGraphicsDrawEffect : uint8_t { gdeNormal, gdeDisabled, gdeHighlighted, gdeShadowed, gde1Bit };

// The few things the tree needs of an image list: its images at one size as straight-alpha
// BGRA pixels, and a change notification.
class TTreeImageList {
public:
    TTreeImageList(int32_t Width, int32_t Height) : FWidth(Width), FHeight(Height) {}
    virtual ~TTreeImageList();
    TTreeImageList(const TTreeImageList&) = delete;
    TTreeImageList& operator=(const TTreeImageList&) = delete;

    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    int32_t Count() const { return static_cast<int32_t>(FImages.size()); }
    // Width × Height × 4 bytes, top row first; a wrong size is refused.
    void Add(const std::vector<uint8_t>& Pixels);
    void Replace(int32_t Index, const std::vector<uint8_t>& Pixels);
    const std::vector<uint8_t>& RawImage(int32_t Index) const { return FImages[static_cast<size_t>(Index)]; }
    // The image with Effect applied (disabled: grey at half alpha; shadowed: darkened).
    std::vector<uint8_t> GetBitmap(int32_t Index, TGraphicsDrawEffect Effect) const;
    // Change links: called after every change of the list, and when it is freed (Freed true).
    using TChangeLink = std::function<void(bool Freed)>;
    void RegisterChanges(const void* Owner, TChangeLink Link) { FLinks[Owner] = std::move(Link); }
    void UnregisterChanges(const void* Owner) { FLinks.erase(Owner); }

private:
    void Changed(bool Freed);
    int32_t FWidth, FHeight;
    std::vector<std::vector<uint8_t>> FImages;
    std::map<const void*, TChangeLink> FLinks;
};

// The process-wide style of disabled images, a part of every cache key.
extern int32_t DisabledImageStyle;

// Canvas images made from image-list images, kept per list, size, index and effect until the
// list changes or is freed.
class TTreeImageCache {
public:
    explicit TTreeImageCache(lantra::TLantraCanvas* Canvas = nullptr) : FCanvas(Canvas) {}
    ~TTreeImageCache();
    TTreeImageCache(const TTreeImageCache&) = delete;
    TTreeImageCache& operator=(const TTreeImageCache&) = delete;

    // The canvas images are made on; changing it empties the cache.
    void SetCanvas(lantra::TLantraCanvas* Canvas);
    lantra::TLantraCanvas* Canvas() const { return FCanvas; }
    // Draws image Index of List at (X, Y) in Width × Height (0: the list's size).
    void Draw(TTreeDrawingCanvas& Target, TTreeImageList* List, int32_t Index, int32_t X, int32_t Y,
              TGraphicsDrawEffect Effect, int32_t Width = 0, int32_t Height = 0);
    void Clear();
    size_t EntryCount() const { return FEntries.size(); }

private:
    struct TEntry {
        uintptr_t Image = 0;
        std::vector<uint8_t> Pixels;
    };
    void Forget(TTreeImageList* List);
    lantra::TLantraCanvas* FCanvas;
    std::map<std::string, TEntry> FEntries;
    std::set<TTreeImageList*> FLinks;
};

// The options of one paint.
enum TTreePaintFlag : uint8_t {
    pfColumnColor,
    pfFocusRect,
    pfSelection,
    pfDropMark,
    pfGridLines,
    pfMainColumnOnly,
    pfSelectedOnly
};
using TTreePaintFlags = TSet<TTreePaintFlag, uint8_t>;
using TPaintFlags = TTreePaintFlags;
constexpr TTreePaintFlags DefaultPaintFlags = {pfColumnColor, pfFocusRect, pfSelection, pfDropMark, pfGridLines};

enum TNodeImageSlot : uint8_t { isNormal, isState, isCheck, isOverlay };
struct TNodeImageInfo {
    int32_t Index = -1;
    int32_t XPos = 0, YPos = 0;
    bool Ghosted = false;
    TTreeImageList* Images = nullptr;
};

// The cell being painted.
struct TNodePaintInfo {
    TTreeDrawingCanvas* Canvas = nullptr;
    TTreePaintFlags PaintOptions;
    void* Node = nullptr; // PRamuloNode
    int32_t Column = -1;
    int32_t Position = 0;
    TRect CellRect, ContentRect;
    int32_t NodeWidth = 0;
    TAlignment Alignment = taLeftJustify;
    TBiDiMode BidiMode = bdLeftToRight;
    TNodeImageInfo ImageInfo[4];
};

// The tree's colours reach the engine through the control base's one road (Lantra.ControlBase.h),
// which resolves system colours, with the process's own scheme when one is set.
using lantra::ColorToWebColor;
using lantra::PlatformSystemColor;
using lantra::SetSystemColorScheme;
using lantra::SystemColorToRGB;
using lantra::TSystemColorScheme;
void FillRectBrush(TTreeDrawingCanvas& Canvas, const TRect& R);
void FrameRectPen(TTreeDrawingCanvas& Canvas, const TRect& R, TLantraWebColor Colour, bool Dotted);
TTextOptions TextOptionsFor(TAlignment Alignment, TBiDiMode BiDiMode, bool Multiline);
// Clips further drawing to R until the matching Restore.
void ClipToRect(TTreeDrawingCanvas& Canvas, const TRect& R);

// The canvas state pushed for a scope and popped on every way out of it.
class TCanvasStateScope {
public:
    explicit TCanvasStateScope(TTreeDrawingCanvas& C) : FCanvas(C) { C.Save(); }
    ~TCanvasStateScope() { FCanvas.Restore(); }
    TCanvasStateScope(const TCanvasStateScope&) = delete;
    TCanvasStateScope& operator=(const TCanvasStateScope&) = delete;

private:
    TTreeDrawingCanvas& FCanvas;
};

} // namespace ramulo
