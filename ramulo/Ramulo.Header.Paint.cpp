// Painting the header: cells laid out (image or check box, caption, sort glyph), flat
// backgrounds with hover and pressed tints, group bands, all in the columns' own bitmap.

#include "Ramulo.Header.h"
#include "Ramulo.Rendering.h"

#include "Lantra.Bitmap.h"

#include <algorithm>
#include <cmath>

namespace ramulo {

namespace {

// Lays out the header's cells and paints them through an off-screen bitmap that is copied to the
// device context at the end. PaintHeader opens the bitmap and paints two areas, first the
// scrolling part and then the fixed columns at its left. PaintHeaderArea draws the background, the
// group bands and the visible cells of one area. PaintColumnCell works out a cell's state, asks
// LayoutHeaderCell for the positions and draws the parts a custom-draw handler has not claimed.
// All steps share one canvas, so the header font is set again after steps that may change it.
constexpr int32_t SortSlotWidth = 29, SortSlotHeight = 9;

// Rounds up so that a fractional text measure keeps its last pixel: 40.2 becomes 41.
int32_t CeilI(float V)
{
    return static_cast<int32_t>(std::ceil(V));
}

void Fill(TTreeDrawingCanvas& C, TLantraWebColor Colour, int32_t L, int32_t T, int32_t W, int32_t H)
{
    C.FillRect(Colour, static_cast<float>(L), static_cast<float>(T), static_cast<float>(W), static_cast<float>(H));
}

} // namespace

// --- cell layout ------------------------------------------------------------------------------

TPoint TRamuloColumn::HeaderImageSize() const
{
    TRamuloBaseTree& tree = FCollection.Tree();
    // A check box takes the place of the image, so its size wins even when an image list is set.
    if (CheckBox) return {tree.CheckImageWidth(), tree.CheckImageHeight()};
    const TTreeImageList* images = FCollection.Header().Images;
    // Without an image list the size is 0 by 0. ImageIndex is not looked at here; callers test it
    // before they reserve room.
    if (!images) return {};
    return {tree.Scale96ToFont(images->Width()), tree.Scale96ToFont(images->Height())};
}

// Adds up the width at which nothing in the cell has to be cut. With margin 4, spacing 3 and a
// caption measured at 40.2, the base is (4 + 2) * 2 = 12 and the text adds 41 + 2, giving 55. A 16
// pixel side image adds 19 and the sort slot 32, so 106 in all.
int32_t TRamuloColumn::CaptionFitWidth(TTreeDrawingCanvas& Canvas, bool WithSortGlyph) const
{
    const TRamuloHeader& header = FCollection.Header();
    // The 2 on each side matches the inset that PaintColumnCell takes off the cell before layout.
    int32_t w = (FMargin + 2) * 2;
    if (!FText.empty()) {
        Canvas.Font = header.Font;
        TTextOptions o;
        // The caption is measured as one line here, even for a column with coWrapCaption.
        o.Wrap = false;
        w += CeilI(Canvas.MeasureTextLayout(FText, o, 0, 0).Width) + 2;
    }
    const bool hasImage = CheckBox || (header.Images && ImageIndex >= 0 && ImageIndex < header.Images->Count());
    // Images above or below the caption share its width and so add nothing here.
    if (header.Options().Has(hoShowImages) && (Layout == blGlyphLeft || Layout == blGlyphRight) && hasImage)
        w += HeaderImageSize().X + FSpacing;
    if (WithSortGlyph && header.Options().Has(hoShowSortGlyphs)) w += FSpacing + SortSlotWidth;
    return w;
}

// Works in cell coordinates that start at 0,0 and shifts the results by Area at the end. The
// alignment switch picks the wanted positions, then the lo/hi step resolves collisions. With W
// 100, margin 4, spacing 3, a 16 pixel left image and the sort glyph, the image lands at 4, the
// text starts at 23 and the slot at 67, which leaves the text up to 64.
void TRamuloColumn::LayoutHeaderCell(TTreeDrawingCanvas& Canvas, const TRect& Area, bool ShowImage, bool ShowSortGlyph,
                                     TPoint& ImagePos, TPoint& SortGlyphPos, TPoint& SortGlyphSize,
                                     TRect& TextRect) const
{
    const int32_t W = Area.Width(), H = Area.Height();
    // These defaults make the early return below hand back defined, empty results at the cell's
    // corner.
    ImagePos = SortGlyphPos = {Area.Left, Area.Top};
    TextRect = {Area.Left, Area.Top, Area.Left, Area.Top};
    SortGlyphSize = {};
    if (!ShowImage && FText.empty() && !ShowSortGlyph) return;
    const bool rtl = BiDiMode != bdLeftToRight;
    TAlignment align = EffectiveCaptionAlignment();
    // Right-to-left columns swap left and right; centred captions stay as they are.
    if (rtl && align != taCenter) align = align == taLeftJustify ? taRightJustify : taLeftJustify;
    const TPoint imageSize = ShowImage ? HeaderImageSize() : TPoint{};
    const TPoint sortSize = ShowSortGlyph ? TPoint{SortSlotWidth, SortSlotHeight} : TPoint{};
    ImagePos = SortGlyphPos = {};
    if (ShowSortGlyph) SortGlyphPos.Y = (H - SortSlotHeight) / 2;
    const bool sideImage = Layout == blGlyphLeft || Layout == blGlyphRight;
    int32_t textW = 0, textH = 0, textSpacing = 0;
    if (!FText.empty()) {
        TTextOptions o = TextOptionsFor(align, BiDiMode, FOptions.Has(coWrapCaption));
        // Measuring needs the caption's full size, so it must not be trimmed here. Drawing builds
        // its own options and leaves the ellipsis setting alone.
        o.Ellipsis = false;
        // The later subtractions can take maxW below 1 again, which is why it is clamped once more
        // where it is used.
        int32_t maxW = std::max(1, W - 2 * FMargin - sortSize.X);
        if (ShowSortGlyph) maxW -= FSpacing;
        if (ShowImage && sideImage) maxW -= imageSize.X + FSpacing;
        const bool wrap = FOptions.Has(coWrapCaption);
        Canvas.Font = FCollection.Header().Font;
        const TSizeF s = Canvas.MeasureTextLayout(FText, o, wrap ? static_cast<float>(std::max(1, maxW)) : 0, 0);
        textW = CeilI(s.Width) + 2;
        textH = CeilI(s.Height);
        // A wrapped caption takes all the room there is, and the text options align its lines
        // within that block.
        if (wrap) textW = std::max(1, maxW);
        // Stays 0 without a caption, so an image on its own is not pushed aside by a gap to
        // missing text.
        textSpacing = FSpacing;
    }
    int32_t textX = 0, textY = 0;
    if (!ShowImage && FText.empty()) {
        SortGlyphPos = {(W - SortSlotWidth) / 2, (H - SortSlotHeight) / 2};
    } else {
        if (sideImage || !ShowImage) {
            ImagePos.Y = (H - imageSize.Y) / 2;
            // Text taller than the cell starts at most 5 pixels above it. With H 10 and textH 30
            // this gives -5 instead of -10, and the clamp at the end moves the top back to the
            // cell's edge.
            textY = std::max(-5, (H - textH) / 2);
        } else if (Layout == blGlyphTop) {
            // Image, gap and text are centred as one block: with H 60, image 16, gap 3 and text 15
            // the image starts at 13 and the text at 32.
            ImagePos.Y = (H - imageSize.Y - textH - textSpacing) / 2;
            textY = ImagePos.Y + imageSize.Y + textSpacing;
        } else {
            textY = (H - imageSize.Y - textH - textSpacing) / 2;
            ImagePos.Y = textY + textH + textSpacing;
        }
        switch (align) {
        case taLeftJustify: {
            int32_t x = FMargin;
            // In right-to-left cells the sort slot sits at the left, so left-aligned content
            // begins after it.
            if (rtl && ShowSortGlyph) x += sortSize.X + FSpacing;
            if (!sideImage) {
                textX = x;
                // The stacked image is centred in the cell but does not start before the text's
                // own left limit.
                if (ShowImage) ImagePos.X = std::max(x, (W - imageSize.X) / 2);
            } else if (Layout == blGlyphLeft) {
                ImagePos.X = x;
                if (ShowImage) x += FSpacing + imageSize.X;
                textX = x;
            } else {
                textX = x;
                ImagePos.X = x + textSpacing + textW;
            }
            break;
        }
        case taCenter:
            if (sideImage) {
                const int32_t x = (W - imageSize.X - textSpacing - textW) / 2;
                if (Layout == blGlyphLeft) {
                    ImagePos.X = x;
                    textX = x + textSpacing + imageSize.X;
                } else {
                    textX = x;
                    ImagePos.X = x + textSpacing + textW;
                }
            } else {
                ImagePos.X = (W - imageSize.X) / 2;
                textX = (W - textW) / 2 - (ShowSortGlyph ? sortSize.X / 2 : 0);
            }
            break;
        case taRightJustify: {
            int32_t x = W - FMargin;
            if (!rtl && ShowSortGlyph) x -= sortSize.X + FSpacing;
            if (sideImage) {
                // An image at the right takes the outermost place, and the text then ends one gap
                // before it.
                if (Layout == blGlyphRight) {
                    ImagePos.X = x - imageSize.X;
                    x -= imageSize.X + FSpacing;
                }
                textX = x - textW;
                if (Layout == blGlyphLeft) ImagePos.X = textX - textSpacing - imageSize.X;
            } else {
                textX = x - textW;
                if (ShowImage) ImagePos.X = std::min((W - imageSize.X) / 2, x - imageSize.X - FSpacing);
            }
            break;
        }
        }
    }
    // lo and hi bound the room still free. The sort slot takes its share first, the image second,
    // and the caption gets what is left, so in a narrow cell the caption gives way first.
    int32_t lo = FMargin, hi = W - FMargin;
    if (ShowSortGlyph) {
        if (!rtl) {
            SortGlyphPos.X = hi - SortSlotWidth;
            hi -= SortSlotWidth + FSpacing;
        } else {
            SortGlyphPos.X = lo;
        }
        // In a cell too narrow for the slot it stays at the left margin and runs out at the right:
        // with W 20 and margin 4, -13 becomes 4.
        SortGlyphPos.X = std::max(SortGlyphPos.X, lo);
        if (rtl) lo = SortGlyphPos.X + SortSlotWidth + FSpacing;
        SortGlyphSize = sortSize;
    }
    if (ShowImage) {
        ImagePos.X = std::min(ImagePos.X, hi - imageSize.X);
        if (Layout == blGlyphRight) hi = ImagePos.X - FSpacing;
        ImagePos.X = std::max(ImagePos.X, lo);
        if (Layout == blGlyphLeft) lo = ImagePos.X + imageSize.X + FSpacing;
        // The nudge comes after lo and hi are settled, so the caption does not move with it.
        if (CheckBox || Index() != FCollection.Header().MainColumn()) ImagePos.X -= 2;
    }
    if (!FText.empty()) {
        // Text that would pass hi is pulled left, but not beyond lo; what still does not fit is
        // cut at hi. The rectangle can come out empty, and DrawHeaderCaption then draws nothing.
        textX = std::max(std::min(textX, hi - textW), lo);
        TextRect = {textX, textY, std::min(textX + textW, hi), textY + textH};
    }
    ImagePos.X += Area.Left;
    ImagePos.Y += Area.Top;
    SortGlyphPos.X += Area.Left;
    SortGlyphPos.Y += Area.Top;
    TextRect.Offset(Area.Left, Area.Top);
    TextRect.Top = std::max(TextRect.Top, Area.Top);
    TextRect.Bottom = std::min(TextRect.Bottom, Area.Bottom);
}

// --- the header -------------------------------------------------------------------------------

bool TRamuloHeader::ShowsGroupBands() const
{
    // Group text on a hidden column does not bring up the bands.
    for (TColumnIndex i = 0; i < FColumns->Count(); ++i)
        if ((*FColumns)[i].Visible() && !(*FColumns)[i].GroupText().empty()) return true;
    return false;
}

void TRamuloHeader::PaintHeader(void* DC, const TRect& R, int32_t HOffset)
{
    if (R.IsEmpty()) return;
    // The bitmap is created on first use and kept for later paints.
    if (!FBitmap) FBitmap = std::make_unique<lantra::TLantraBitmap>(FTree.PaintCanvas());
    lantra::TLantraDrawingCanvas* surface =
        FBitmap->BeginDrawScaled(DC, R.Width(), R.Height(), ColorToWebColor(Background, 255), 1.0f);
    // Without a surface nothing has been bound yet, so there is nothing to undo.
    if (!surface) return;
    FCanvas.BindTo(surface);
    FImageCache.SetCanvas(surface->Target());
    try {
        // Capped at the header's width, so wide fixed columns leave an empty scrolling area that
        // PaintHeaderArea skips.
        const int32_t fixedW = std::min(R.Width(), FColumns->VisibleFixedWidth());
        const int32_t rtlOffset = FTree.UseRightToLeftAlignment() ? FTree.RightToLeftOffset(false) : 0;
        // Source is in unscrolled header coordinates and Target in bitmap coordinates. With
        // HOffset -30 and 100 pixels of fixed columns, Source starts at 130 and Target at 100, so
        // a column whose Left is 130 appears right beside the fixed ones.
        PaintHeaderArea(FCanvas, {fixedW - HOffset, 0, R.Width() - HOffset, R.Height()}, {fixedW, 0}, rtlOffset);
        if (fixedW > 0) PaintHeaderArea(FCanvas, {0, 0, fixedW, R.Height()}, {0, 0}, rtlOffset);
    } catch (...) {
        // Drawing has to be closed and the canvas unbound on this path too, or the next paint
        // would start with both still open.
        FBitmap->EndDraw();
        FCanvas.BindTo(nullptr);
        throw;
    }
    // Drawing is finished before the bitmap is copied to the device context.
    FBitmap->EndDraw();
    FCanvas.BindTo(nullptr);
    FTree.BlitPaintBitmap(*FBitmap, DC, R.Left, R.Top, R.Width(), R.Height(), true);
}

void TRamuloHeader::PaintHeaderArea(TTreeDrawingCanvas& Canvas, const TRect& Source, TPoint Target, int32_t RTLOffset)
{
    if (Source.IsEmpty()) return;
    const TRect area{Target.X, Target.Y, Target.X + Source.Width(), Target.Y + Source.Height()};
    TCanvasStateScope scope(Canvas);
    // The clip stops a partly scrolled cell from painting outside its own area.
    ClipToRect(Canvas, area);
    Canvas.Font = Font;
    THeaderPaintInfo pi;
    pi.Canvas = &Canvas;
    pi.CellRect = {area.Left, Target.Y - Source.Top, area.Right, Target.Y + FHeight - Source.Top};
    THeaderPaintElements elements;
    if (AdvancedOwnerDraw()) OnHeaderDrawQueryElements(*this, pi, elements);
    if (elements.Has(hpeBackground))
        PaintAdvanced(Canvas, pi, {hpeBackground});
    else
        DrawHeaderBackground(Canvas, pi.CellRect, false, false, false);
    const bool bands = ShowsGroupBands();
    if (bands) PaintGroupBands(Canvas, Source, Target, area, RTLOffset);
    // Both passes walk the visible columns. In the scrolling pass the fixed ones end up left of
    // the area and fail the overlap test below.
    for (TColumnIndex i = FColumns->FirstVisibleColumn(); i >= 0; i = FColumns->NextVisibleColumn(i)) {
        TRamuloColumn& col = (*FColumns)[i];
        TRect cell{Target.X + col.Left() + RTLOffset - Source.Left, Target.Y - Source.Top, 0,
                   Target.Y + FHeight - Source.Top};
        cell.Right = cell.Left + col.Width();
        // The walk follows display order, so Left does not decrease and later columns cannot reach
        // the area either.
        if (cell.Left >= area.Right) break;
        // When bands are shown every cell moves to the lower half, including those of columns
        // without group text.
        if (bands) cell.Top += FHeight / 2;
        if (cell.Right > area.Left && cell.Left < area.Right) {
            TCanvasStateScope c(Canvas);
            ClipToRect(Canvas, cell);
            PaintColumnCell(Canvas, col, cell);
        }
    }
}

// Draws one band over each run of neighbouring visible columns with the same group text. A run may
// cross the edge between fixed and scrolling columns; both passes then compute the same rectangle
// and their clips join the halves.
void TRamuloHeader::PaintGroupBands(TTreeDrawingCanvas& Canvas, const TRect& Source, TPoint Target,
                                    const TRect& AreaRect, int32_t RTLOffset)
{
    const int32_t fixedW = FColumns->VisibleFixedWidth();
    const int32_t off = FTree.EffectiveOffsetX();
    const bool fixedPass = Source.Left < fixedW;
    const auto& order = FColumns->PositionOrder();
    for (size_t p = 0; p < order.size();) {
        const TRamuloColumn& first = (*FColumns)[order[p]];
        if (!first.Visible()) {
            ++p;
            continue;
        }
        const TRamuloColumn* last = &first;
        size_t q = p + 1;
        for (; q < order.size(); ++q) {
            const TRamuloColumn& c = (*FColumns)[order[q]];
            // A hidden column neither ends a run nor extends it.
            if (!c.Visible()) continue;
            if (c.GroupText() != first.GroupText()) break;
            last = &c;
        }
        const size_t next = q;
        p = next;
        // Runs without group text are stepped over as a whole and get no band.
        if (first.GroupText().empty()) continue;
        const int32_t firstLeft = first.Left(), lastRight = last->Left() + last->Width();
        if (fixedPass && firstLeft >= fixedW) continue;
        if (!fixedPass && lastRight <= fixedW) continue;
        // With fixedW 100 and off 30, a run from 60 to 180 becomes 60 to 150. The max keeps its
        // right end at 100 or more, so the fixed part stays covered when the rest has scrolled
        // away.
        int32_t l = firstLeft >= fixedW ? firstLeft - off : firstLeft;
        int32_t r = lastRight > fixedW ? std::max(lastRight - off, fixedW) : lastRight;
        // The scrolling pass adds off back because l and r are already scrolled while Source.Left
        // also contains the scroll offset: 100 - 130 + 30 is 0.
        const int32_t shift = Target.X + RTLOffset - Source.Left + (fixedPass ? 0 : off);
        l += shift;
        r += shift;
        const TRect band{l, Target.Y - Source.Top, r, Target.Y - Source.Top + FHeight / 2};
        if (band.Right <= AreaRect.Left || band.Left >= AreaRect.Right) continue;
        DrawHeaderBackground(Canvas, band, false, false, true);
        Canvas.Font = Font;
        Canvas.Font.Style |= fsBoldBit;
        TTextOptions o = TextOptionsFor(taCenter, bdLeftToRight, false);
        DrawHeaderCaption(Canvas, first.GroupText(), {band.Left + 4, band.Top + 2, band.Right - 4, band.Bottom - 2},
                          FTree.Enabled, false, o);
        Canvas.Font = Font;
    }
}

void TRamuloHeader::DrawHeaderBackground(TTreeDrawingCanvas& Canvas, const TRect& R, bool IsHover, bool IsPressed,
                                         bool RightBorder)
{
    Fill(Canvas, ColorToWebColor(Background, 255), R.Left, R.Top, R.Width(), R.Height());
    // Pressed wins over hover when both are set.
    if (IsHover || IsPressed)
        Fill(Canvas, ColorToWebColor(clHighlight, IsPressed ? 32 : 16), R.Left, R.Top, R.Width(), R.Height());
    const TLantraWebColor shadow = ColorToWebColor(clBtnShadow, 100);
    Fill(Canvas, shadow, R.Left, R.Bottom - 1, R.Width(), 1);
    // The border stops 4 pixels short at top and bottom; below a height of 8 it is 0 high instead
    // of negative.
    if (RightBorder) Fill(Canvas, shadow, R.Right - 1, R.Top + 4, 1, R.Height() >= 8 ? R.Height() - 8 : 0);
}

void TRamuloHeader::DrawHeaderCaption(TTreeDrawingCanvas& Canvas, const std::string& Text, const TRect& R, bool Enabled,
                                      bool Hover, const TTextOptions& Options)
{
    if (Text.empty() || R.IsEmpty()) return;
    // A disabled caption is grey even under the mouse. clDefault then falls through to the tree's
    // font colour.
    TColor colour = Enabled && Hover ? FTree.Colors.HeaderHotColor : Enabled ? FontColor : clGrayText;
    if (colour == clDefault) colour = FTree.FontColor;
    Canvas.Font.Color = ColorToWebColor(colour, 255);
    Canvas.DrawTextLayout(Text, Options, static_cast<float>(R.Left), static_cast<float>(R.Top),
                          static_cast<float>(R.Width()), static_cast<float>(R.Height()));
}

void TRamuloHeader::PaintColumnCell(TTreeDrawingCanvas& Canvas, TRamuloColumn& Column, const TRect& CellR)
{
    Canvas.Font = Font;
    TRamuloColumns& cols = *FColumns;
    const TColumnIndex index = Column.Index();
    THeaderPaintInfo pi;
    pi.Canvas = &Canvas;
    pi.Column = &Column;
    pi.IsEnabled = Column.Options().Has(coEnabled) && FTree.Enabled;
    // The hover tint is held back while a column is being dragged.
    pi.IsHover =
        pi.IsEnabled && cols.HoverColumn == index && FOptions.Has(hoHotTrack) && cols.DraggedColumn == NoColumn;
    // A press that began on the check box does not make the whole cell look pressed.
    pi.IsPressed = cols.PressedColumn == index && !PressOnCheckBox;
    if (Column.Options().Has(coShowDropMark) && cols.DropTargetColumn == index && cols.DraggedColumn != index)
        pi.DropMark = DropBefore ? dmmLeft : dmmRight;
    // The last visible column loses its border under hoAutoResize, unless the style is
    // hsThickButtons.
    pi.ShowRightBorder = !(Style != hsThickButtons && FOptions.Has(hoAutoResize) && cols.NextVisibleColumn(index) < 0);
    pi.ShowImage = FOptions.Has(hoShowImages) &&
                   (Column.CheckBox || (Images && Column.ImageIndex >= 0 && Column.ImageIndex < Images->Count()));
    pi.ShowSortGlyph = index == FSortColumn && FSortDirection != sdNone && FOptions.Has(hoShowSortGlyphs);
    pi.CellRect = CellR;
    THeaderPaintElements elements;
    if (AdvancedOwnerDraw()) OnHeaderDrawQueryElements(*this, pi, elements);
    // Cleared on every paint; ImageRect is current only when HasImage is set again below.
    Column.HasImage = false;
    // The simple owner-draw event takes over the whole cell, and runs only if the advanced pair is
    // not in use.
    if (FOptions.Has(hoOwnerDraw) && OnHeaderDraw && !AdvancedOwnerDraw() && Column.Style == vsOwnerDraw) {
        OnHeaderDraw(*this, Canvas, Column, pi.CellRect, pi.IsHover, pi.IsPressed, pi.DropMark);
        return;
    }
    if (elements.Has(hpeBackground))
        PaintAdvanced(Canvas, pi, {hpeBackground});
    else
        DrawHeaderBackground(Canvas, pi.CellRect, pi.IsHover, pi.IsPressed, pi.ShowRightBorder);
    // A reference, so the inset also shows in pi.CellRect for later handlers. The background above
    // was given the full cell.
    TRect& cell = pi.CellRect;
    cell = {cell.Left + 2, cell.Top + 2, cell.Right - 2, cell.Bottom - 2};
    TPoint sortSize;
    Column.LayoutHeaderCell(Canvas, cell, pi.ShowImage, pi.ShowSortGlyph, pi.ImagePos, pi.SortGlyphPos, sortSize,
                            pi.TextRect);
    if (pi.IsPressed) {
        pi.TextRect.Offset(1, 1);
        pi.ImagePos = {pi.ImagePos.X + 1, pi.ImagePos.Y + 1};
        pi.SortGlyphPos = {pi.SortGlyphPos.X + 1, pi.SortGlyphPos.Y + 1};
    }
    // The glyph fills only the left 11 pixels of the reserved 29 pixel slot.
    pi.SortGlyphRect = {pi.SortGlyphPos.X, pi.SortGlyphPos.Y, pi.SortGlyphPos.X + 11, pi.SortGlyphPos.Y + 9};
    if (pi.ShowImage) {
        const TPoint size = Column.HeaderImageSize();
        Column.ImageRect = {pi.ImagePos.X, pi.ImagePos.Y, pi.ImagePos.X + size.X, pi.ImagePos.Y + size.Y};
        // An image that sticks out of the cell or runs into the sort slot is left out entirely,
        // and HasImage stays false.
        bool fits = Column.ImageRect.Left >= cell.Left && Column.ImageRect.Right <= cell.Right;
        if (fits && pi.ShowSortGlyph)
            fits = Column.BiDiMode == bdLeftToRight ? pi.SortGlyphPos.X >= Column.ImageRect.Right
                                                    : Column.ImageRect.Left >= pi.SortGlyphPos.X + SortSlotWidth;
        if (fits) Column.HasImage = true;
        if (fits && !elements.Has(hpeHeaderGlyph)) {
            if (Column.CheckBox) {
                // A temporary node carries the column's check state, so the tree's own choice of
                // check image can be reused.
                TRamuloNode probe{};
                probe.CheckType = Column.CheckType;
                probe.CheckState = Column.CheckState;
                if (!pi.IsEnabled) probe.States.Include(vsDisabled);
                FTree.Renderer().DrawCheckImage(Canvas, Column.ImageRect, FTree.GetCheckImageIndex(&probe));
            } else {
                FImageCache.Draw(Canvas, Images, Column.ImageIndex, pi.ImagePos.X, pi.ImagePos.Y,
                                 pi.IsEnabled ? gdeNormal : gdeDisabled, size.X, size.Y);
            }
        }
    }
    // The same swap as in LayoutHeaderCell; without it the text would be aligned against its
    // rectangle.
    TAlignment align = Column.EffectiveCaptionAlignment();
    if (Column.BiDiMode != bdLeftToRight && align != taCenter)
        align = align == taLeftJustify ? taRightJustify : taLeftJustify;
    Canvas.Font = Font;
    if (!elements.Has(hpeText))
        DrawHeaderCaption(Canvas, Column.Text(), pi.TextRect, pi.IsEnabled, pi.IsHover,
                          TextOptionsFor(align, Column.BiDiMode, Column.Options().Has(coWrapCaption)));
    if (pi.ShowSortGlyph && !elements.Has(hpeSortGlyph))
        FTree.Renderer().DrawSortGlyph(Canvas, pi.SortGlyphRect, FSortDirection == sdDescending);
    if (pi.DropMark != dmmNone && !elements.Has(hpeDropMark)) {
        // The 24 pixel arrow keeps 4 pixels from the side: cell.Right - 28 leaves 28 - 24.
        const int32_t x = pi.DropMark == dmmLeft ? cell.Left + 4 : cell.Right - 28;
        const int32_t y = (cell.Top + cell.Bottom - 24) / 2;
        FTree.Renderer().DrawDropArrow(Canvas, {x, y, x + 24, y + 24}, pi.DropMark == dmmLeft);
    }
    // The background was handled first. The other claimed parts go to the handler in one call, on
    // top of the default drawing.
    elements.Exclude(hpeBackground);
    if (!elements.Empty()) PaintAdvanced(Canvas, pi, elements);
}

// Needs the option and both handlers. The callers query elements only under this test, so
// PaintAdvanced is not reached without its handler.
bool TRamuloHeader::AdvancedOwnerDraw() const
{
    return FOptions.Has(hoOwnerDraw) && OnAdvancedHeaderDraw && OnHeaderDrawQueryElements;
}

void TRamuloHeader::PaintAdvanced(TTreeDrawingCanvas& Canvas, THeaderPaintInfo& PaintInfo,
                                  THeaderPaintElements Elements)
{
    {
        TCanvasStateScope scope(Canvas);
        OnAdvancedHeaderDraw(*this, PaintInfo, Elements);
    }
    // Set after the inner scope has closed, so the caller goes on with the header font whatever
    // the handler chose.
    Canvas.Font = Font;
}

} // namespace ramulo
