// Colours, fonts, fills and frames on the drawing canvas, the tree's calls on the engine's canvas,
// and the image cache.

#include "Ramulo.Painting.h"

#include "Lantra.DrawingCanvas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace ramulo {

// The fill goes through the canvas's virtual calls, so a subclass that answers HasTarget itself
// still sees it. Only the brush colour is used; the pen and the brush's Clear flag play no part.
void FillRectBrush(TTreeDrawingCanvas& Canvas, const TRect& R)
{
    if (!Canvas.HasTarget()) return;
    Canvas.FillRect(Canvas.Brush.Color, static_cast<float>(R.Left), static_cast<float>(R.Top),
                    static_cast<float>(R.Width()), static_cast<float>(R.Height()));
}

void FrameRectPen(TTreeDrawingCanvas& Canvas, const TRect& R, TLantraWebColor Colour, bool Dotted)
{
    // The pen and the brush's Clear flag are put back at the end, so a caller's settings survive
    // the call.
    const TCanvasPen pen = Canvas.Pen;
    const bool clear = Canvas.Brush.Clear;
    Canvas.SetStroke(Colour, Dotted ? psDot : psSolid, 1.0f);
    // The half-unit inset centres the one-unit stroke inside R. For Left 0 and a width of 10 the
    // outline runs from 0.5 to 9.5, so the stroke covers 0 to 10 and stays within the rectangle.
    // An empty R gives a size of 0 rather than a negative one.
    Canvas.Rectangle(static_cast<float>(R.Left) + 0.5f, static_cast<float>(R.Top) + 0.5f,
                     static_cast<float>(std::max(0, R.Width() - 1)), static_cast<float>(std::max(0, R.Height() - 1)));
    Canvas.Pen = pen;
    Canvas.Brush.Clear = clear;
}

void ClipToRect(TTreeDrawingCanvas& Canvas, const TRect& R)
{
    Canvas.ClipRect(static_cast<float>(R.Left), static_cast<float>(R.Top), static_cast<float>(R.Width()),
                    static_cast<float>(R.Height()));
}

// Every mode other than bdLeftToRight counts as right to left. Alignment is passed on as given,
// not mirrored for such modes. Clip keeps its default of true.
TTextOptions TextOptionsFor(TAlignment Alignment, TBiDiMode BiDiMode, bool Multiline)
{
    TTextOptions o;
    o.Wrap = Multiline;
    o.Ellipsis = true;
    o.VerticalAlign = 5;
    o.HorizontalAlign = Alignment == taRightJustify ? 1 : Alignment == taCenter ? 2 : 0;
    o.RightToLeft = BiDiMode != bdLeftToRight;
    return o;
}

// --- the engine's drawing canvas ---------------------------------------------------------------

namespace {
lantra::TLantraTextOptions EngineOptions(const TTextOptions& O)
{
    lantra::TLantraTextOptions e;
    e.WordWrap = O.Wrap;
    e.RightToLeft = O.RightToLeft ? 1 : 0;
    e.HorzAlign = O.HorizontalAlign;
    e.VertAlign = O.VerticalAlign;
    e.Ellipsis = O.Ellipsis;
    e.Clip = O.Clip;
    return e;
}
} // namespace

void TTreeDrawingCanvas::BindTo(const lantra::TLantraDrawingCanvas* Surface)
{
    if (Surface)
        SetTarget(Surface->Target(), Surface->Width(), Surface->Height(), Surface->Scale());
    else
        SetTarget(nullptr, 0, 0, 1);
}

// These read Target() itself, not the virtual HasTarget(), which a test's canvas may answer true.
void TTreeDrawingCanvas::Translate(float DX, float DY)
{
    if (Target()) Target()->Transform(1, 0, 0, 1, DX, DY);
}

// Both branches name the base class, so a subclass watching the virtual calls sees one RoundRect
// and no extra Rectangle.
void TTreeDrawingCanvas::RoundRect(float X, float Y, float W, float H, float Radius)
{
    if (Radius <= 0)
        lantra::TLantraDrawingCanvas::Rectangle(X, Y, W, H);
    else
        lantra::TLantraDrawingCanvas::RoundRect(X, Y, W, H, Radius);
}

// HighIndex is the last valid index, not a count: 2 means three points, hence the + 1 for the end
// of the range. A null pointer or a negative index draws nothing.
void TTreeDrawingCanvas::Polygon(const TPointF* Points, int HighIndex)
{
    if (Points && HighIndex >= 0) lantra::TLantraDrawingCanvas::Polygon({Points, Points + HighIndex + 1});
}

void TTreeDrawingCanvas::Polyline(const TPointF* Points, int HighIndex)
{
    if (Points && HighIndex >= 0) lantra::TLantraDrawingCanvas::Polyline({Points, Points + HighIndex + 1});
}

void TTreeDrawingCanvas::FillPath(const TPathSegment* Segments, size_t Count, TLantraWebColor Color)
{
    lantra::TLantraCanvas* c = Target();
    if (!c) return;
    c->BeginPath();
    for (size_t i = 0; i < Count; ++i) {
        // Kind decides how much of P is read: one point for a move or a line, three for a curve,
        // none for a close.
        const TPathSegment& s = Segments[i];
        switch (s.Kind) {
        case TPathSegment::pkMoveTo:
            c->MoveTo(s.P[0].X, s.P[0].Y);
            break;
        case TPathSegment::pkLineTo:
            c->LineTo(s.P[0].X, s.P[0].Y);
            break;
        case TPathSegment::pkCurveTo:
            c->CurveTo(s.P[0].X, s.P[0].Y, s.P[1].X, s.P[1].Y, s.P[2].X, s.P[2].Y);
            break;
        case TPathSegment::pkClose:
            c->ClosePath();
            break;
        }
    }
    c->FillPath(Color, 0);
}

void TTreeDrawingCanvas::FillRect(TLantraWebColor Color, float X, float Y, float W, float H)
{
    if (Target()) Target()->FillRect(X, Y, W, H, Color);
}

TSizeF TTreeDrawingCanvas::MeasureTextLayout(const std::string& Text, const TTextOptions& Options, float W, float H)
{
    // The converted options select the engine's overload, brought in by the using declaration.
    // Passing Options itself would call this method again without end.
    const lantra::TLantraTextLayoutInfo i = MeasureTextLayout(Text, EngineOptions(Options), W, H);
    return {i.Width, i.Height};
}

void TTreeDrawingCanvas::DrawTextLayout(const std::string& Text, const TTextOptions& Options, float X, float Y, float W,
                                        float H)
{
    DrawTextLayout(Text, EngineOptions(Options), X, Y, W, H);
}

// --- fonts ------------------------------------------------------------------------------------

void SetCanvasFont(TTreeDrawingCanvas& Canvas, const TFont& Font)
{
    std::string family = Font.Name;
    TResolvedFont resolved;
    bool haveResolved = false;
    if (family == "default" || family == "default GUI font") {
        resolved = ResolveSystemFont(Font);
        haveResolved = true;
        family = resolved.Face;
    }
    // Points become pixels here: 9 points at 96 per inch give 9 * 96 / 72 = 12. The sign of Size
    // is ignored.
    float size = static_cast<float>(std::abs(Font.Size)) * static_cast<float>(Font.PixelsPerInch) / 72.0f;
    // With no point size, the height comes from ResolveSystemFont, which prefers Font.Height and
    // falls back to the system's. A font with its own name takes only the height from there and
    // keeps its face.
    if (size == 0) {
        if (!haveResolved) resolved = ResolveSystemFont(Font);
        size = static_cast<float>(std::abs(resolved.Height));
    }
    Canvas.Font.Family = family.empty() ? "sans-serif" : family;
    Canvas.Font.Size = size;
    Canvas.Font.Color = ColorToWebColor(Font.Color, 255);
    Canvas.Font.Style = Font.Style & (fsBoldBit | fsItalicBit | fsUnderlineBit | fsStrikeOutBit);
}

// The reverse of SetCanvasFont. Size is set to 0 so that a later SetCanvasFont reads the pixel
// height, which is rounded: 12.4 comes back as 12. PixelsPerInch is left alone.
void CanvasFontToFont(TFont& Font, const TTreeDrawingCanvas& Canvas)
{
    Font.Name = Canvas.Font.Family;
    Font.Size = 0;
    Font.Height = -static_cast<int32_t>(std::lround(Canvas.Font.Size));
    Font.Style = Canvas.Font.Style & (fsBoldBit | fsItalicBit | fsUnderlineBit | fsStrikeOutBit);
    const TLantraWebColor& c = Canvas.Font.Color;
    // Red sits in the low byte: red 255, green 128 and blue 0 give 0x0080FF. Alpha is dropped, and
    // SetCanvasFont always sets 255.
    Font.Color = static_cast<TColor>(c.Red) | (static_cast<TColor>(c.Green) << 8) | (static_cast<TColor>(c.Blue) << 16);
}

// --- image lists and their cache --------------------------------------------------------------

int32_t DisabledImageStyle = 0;

TTreeImageList::~TTreeImageList()
{
    // This runs while FImages and FLinks still exist, so a link may still call UnregisterChanges
    // on this list.
    Changed(true);
}

void TTreeImageList::Changed(bool Freed)
{
    // A link may unregister itself while it runs.
    const auto links = FLinks;
    for (const auto& [owner, link] : links) link(Freed);
}

void TTreeImageList::Add(const std::vector<uint8_t>& Pixels)
{
    // A 16 x 16 list takes exactly 1024 bytes. The check comes before the push, so a refused image
    // leaves the list unchanged and notifies nobody.
    if (Pixels.size() != static_cast<size_t>(FWidth) * static_cast<size_t>(FHeight) * 4)
        throw std::invalid_argument("image of " + std::to_string(Pixels.size()) + " bytes for a list of " +
                                    std::to_string(FWidth) + " x " + std::to_string(FHeight));
    FImages.push_back(Pixels);
    Changed(false);
}

void TTreeImageList::Replace(int32_t Index, const std::vector<uint8_t>& Pixels)
{
    if (Index < 0 || Index >= Count()) throw std::out_of_range("image index " + std::to_string(Index));
    if (Pixels.size() != FImages[static_cast<size_t>(Index)].size()) throw std::invalid_argument("image size changed");
    FImages[static_cast<size_t>(Index)] = Pixels;
    Changed(false);
}

std::vector<uint8_t> TTreeImageList::GetBitmap(int32_t Index, TGraphicsDrawEffect Effect) const
{
    std::vector<uint8_t> p = RawImage(Index);
    for (size_t i = 0; i + 3 < p.size(); i += 4) {
        if (Effect == gdeDisabled) {
            // The weights follow the blue, green, red byte order and add up to 100, so the result
            // stays within 255. Pure red gives 255 * 30 / 100 = 76.
            const auto g = static_cast<uint8_t>((p[i] * 11 + p[i + 1] * 59 + p[i + 2] * 30) / 100);
            p[i] = p[i + 1] = p[i + 2] = g;
            p[i + 3] = static_cast<uint8_t>(p[i + 3] / 2);
        } else if (Effect == gdeShadowed) {
            // Colour drops to two thirds, 255 to 170, and alpha stays. Effects without a branch
            // here return the pixels unchanged.
            for (int k = 0; k < 3; ++k) p[i + k] = static_cast<uint8_t>(p[i + k] * 2 / 3);
        }
    }
    return p;
}

TTreeImageCache::~TTreeImageCache()
{
    // Images are freed on FCanvas, so that canvas must outlive the cache or be replaced through
    // SetCanvas first. The links hold this pointer and must be removed as well.
    Clear();
    for (TTreeImageList* l : FLinks) l->UnregisterChanges(this);
}

void TTreeImageCache::SetCanvas(lantra::TLantraCanvas* Canvas)
{
    if (Canvas == FCanvas) return;
    // Clearing comes before the switch because images have to be freed on the canvas that made
    // them.
    Clear();
    FCanvas = Canvas;
}

void TTreeImageCache::Clear()
{
    // Entries of all lists go, whichever one changed. FLinks stays, so Draw need not register
    // again.
    for (auto& [key, e] : FEntries)
        if (FCanvas && e.Image) FCanvas->FreeImage(e.Image);
    FEntries.clear();
}

void TTreeImageCache::Forget(TTreeImageList* List)
{
    // Keys contain the list's address, which a later list may reuse, so neither entries nor the
    // link record may outlive it.
    Clear();
    List->UnregisterChanges(this);
    FLinks.erase(List);
}

void TTreeImageCache::Draw(TTreeDrawingCanvas& Target, TTreeImageList* List, int32_t Index, int32_t X, int32_t Y,
                           TGraphicsDrawEffect Effect, int32_t Width, int32_t Height)
{
    if (!List || !FCanvas || Index < 0 || Index >= List->Count()) return;
    if (!FLinks.count(List)) {
        List->RegisterChanges(this, [this, List](bool Freed) {
            if (Freed)
                Forget(List);
            else
                Clear();
        });
        FLinks.insert(List);
    }
    const int32_t w = Width > 0 ? Width : List->Width(), h = Height > 0 ? Height : List->Height();
    char key[96];
    // The longest key is 16 hex digits, five colons and five numbers of up to 11 characters, 76 in
    // all, which fits. The drawn height is left out because the cached image has the list's own
    // size and is scaled only when drawn.
    std::snprintf(key, sizeof key, "%016llX:%d:%d:%d:%d:%d",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(List)), List->Width(), w, Index,
                  static_cast<int>(Effect), DisabledImageStyle);
    const std::vector<uint8_t>& raw = List->RawImage(Index);
    auto it = FEntries.find(key);
    // The untouched source pixels are compared, not those with the effect applied, so a stale
    // entry is found without running GetBitmap.
    if (it != FEntries.end() && it->second.Pixels != raw) {
        if (it->second.Image) FCanvas->FreeImage(it->second.Image);
        FEntries.erase(it);
        it = FEntries.end();
    }
    if (it == FEntries.end()) {
        std::vector<uint8_t> px = List->GetBitmap(Index, Effect);
        if (px.empty()) return;
        // Premultiplied, as the canvas takes its pixels.
        for (size_t i = 0; i + 3 < px.size(); i += 4) {
            const unsigned a = px[i + 3];
            // Adding 127 rounds to nearest: 200 at alpha 128 gives 25727 / 255 = 100. Alpha 255
            // leaves a colour as it is and alpha 0 makes it 0.
            for (int k = 0; k < 3; ++k) px[i + k] = static_cast<uint8_t>((px[i + k] * a + 127) / 255);
        }
        const uintptr_t image = FCanvas->ImageFromPixels(List->Width(), List->Height(), px.data(), List->Width() * 4);
        // A failed image is not cached, so the next Draw tries again.
        if (!image) return;
        it = FEntries.emplace(key, TEntry{image, raw}).first;
    }
    Target.DrawImage(it->second.Image, static_cast<float>(X), static_cast<float>(Y), static_cast<float>(w),
                     static_cast<float>(h));
}

} // namespace ramulo
