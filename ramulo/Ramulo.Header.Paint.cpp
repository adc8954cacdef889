// Painting the header: cells laid out (image or check box, caption, sort glyph), flat
// backgrounds with hover and pressed tints, group bands, all in the columns' own bitmap.

#include "Ramulo.Header.h"
#include "Ramulo.Rendering.h"

#include "Lantra.Bitmap.h"

#include <algorithm>
#include <cmath>

namespace ramulo {

namespace {

constexpr int32_t SortSlotWidth = 29, SortSlotHeight = 9;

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
    TRamuloBaseTree& Tree = FCollection.Tree();
    if (CheckBox) return {Tree.CheckImageWidth(), Tree.CheckImageHeight()};
    const TTreeImageList* Images = FCollection.Header().Images;
    if (!Images) return {};
    return {Tree.Scale96ToFont(Images->Width()), Tree.Scale96ToFont(Images->Height())};
}

int32_t TRamuloColumn::CaptionFitWidth(TTreeDrawingCanvas& Canvas, bool WithSortGlyph) const
{
    const TRamuloHeader& Header = FCollection.Header();
    int32_t w = (FMargin + 2) * 2;
    if (!FText.empty()) {
        Canvas.Font = Header.Font;
        TTextOptions o;
        o.Wrap = false;
        w += CeilI(Canvas.MeasureTextLayout(FText, o, 0, 0).Width) + 2;
    }
    const bool ShowsImage = CheckBox || (Header.Images && ImageIndex >= 0 && ImageIndex < Header.Images->Count());
    if (Header.Options().Has(hoShowImages) && (Layout == blGlyphLeft || Layout == blGlyphRight) && ShowsImage)
        w += HeaderImageSize().X + FSpacing;
    if (WithSortGlyph && Header.Options().Has(hoShowSortGlyphs)) w += FSpacing + SortSlotWidth;
    return w;
}

void TRamuloColumn::LayoutHeaderCell(TTreeDrawingCanvas& Canvas, const TRect& Area, bool ShowImage, bool ShowSortGlyph,
                                     TPoint& ImagePos, TPoint& SortGlyphPos, TPoint& SortGlyphSize,
                                     TRect& TextRect) const
{
    const int32_t W = Area.Width(), H = Area.Height();
    ImagePos = SortGlyphPos = {Area.Left, Area.Top};
    TextRect = {Area.Left, Area.Top, Area.Left, Area.Top};
    SortGlyphSize = {};
    if (!ShowImage && FText.empty() && !ShowSortGlyph) return;
    const bool Rtl = BiDiMode != bdLeftToRight;
    TAlignment Align = EffectiveCaptionAlignment();
    if (Rtl && Align != taCenter) Align = Align == taLeftJustify ? taRightJustify : taLeftJustify;
    const TPoint ImageSize = ShowImage ? HeaderImageSize() : TPoint{};
    const TPoint SortSize = ShowSortGlyph ? TPoint{SortSlotWidth, SortSlotHeight} : TPoint{};
    ImagePos = SortGlyphPos = {};
    if (ShowSortGlyph) SortGlyphPos.Y = (H - SortSlotHeight) / 2;
    const bool SideImage = Layout == blGlyphLeft || Layout == blGlyphRight;
    int32_t TextW = 0, TextH = 0, TextSpacing = 0;
    if (!FText.empty()) {
        TTextOptions o = TextOptionsFor(Align, BiDiMode, FOptions.Has(coWrapCaption));
        o.Ellipsis = false;
        int32_t MaxW = std::max(1, W - 2 * FMargin - SortSize.X);
        if (ShowSortGlyph) MaxW -= FSpacing;
        if (ShowImage && SideImage) MaxW -= ImageSize.X + FSpacing;
        const bool Wrap = FOptions.Has(coWrapCaption);
        Canvas.Font = FCollection.Header().Font;
        const TSizeF s = Canvas.MeasureTextLayout(FText, o, Wrap ? static_cast<float>(std::max(1, MaxW)) : 0, 0);
        TextW = CeilI(s.Width) + 2;
        TextH = CeilI(s.Height);
        if (Wrap) TextW = std::max(1, MaxW);
        TextSpacing = FSpacing;
    }
    int32_t TextX = 0, TextY = 0;
    if (!ShowImage && FText.empty()) {
        SortGlyphPos = {(W - SortSlotWidth) / 2, (H - SortSlotHeight) / 2};
    } else {
        if (SideImage || !ShowImage) {
            ImagePos.Y = (H - ImageSize.Y) / 2;
            TextY = std::max(-5, (H - TextH) / 2);
        } else if (Layout == blGlyphTop) {
            ImagePos.Y = (H - ImageSize.Y - TextH - TextSpacing) / 2;
            TextY = ImagePos.Y + ImageSize.Y + TextSpacing;
        } else {
            TextY = (H - ImageSize.Y - TextH - TextSpacing) / 2;
            ImagePos.Y = TextY + TextH + TextSpacing;
        }
        switch (Align) {
        case taLeftJustify: {
            int32_t x = FMargin;
            if (Rtl && ShowSortGlyph) x += SortSize.X + FSpacing;
            if (!SideImage) {
                TextX = x;
                if (ShowImage) ImagePos.X = std::max(x, (W - ImageSize.X) / 2);
            } else if (Layout == blGlyphLeft) {
                ImagePos.X = x;
                if (ShowImage) x += FSpacing + ImageSize.X;
                TextX = x;
            } else {
                TextX = x;
                ImagePos.X = x + TextSpacing + TextW;
            }
            break;
        }
        case taCenter:
            if (SideImage) {
                const int32_t x = (W - ImageSize.X - TextSpacing - TextW) / 2;
                if (Layout == blGlyphLeft) {
                    ImagePos.X = x;
                    TextX = x + TextSpacing + ImageSize.X;
                } else {
                    TextX = x;
                    ImagePos.X = x + TextSpacing + TextW;
                }
            } else {
                ImagePos.X = (W - ImageSize.X) / 2;
                TextX = (W - TextW) / 2 - (ShowSortGlyph ? SortSize.X / 2 : 0);
            }
            break;
        case taRightJustify: {
            int32_t x = W - FMargin;
            if (!Rtl && ShowSortGlyph) x -= SortSize.X + FSpacing;
            if (SideImage) {
                if (Layout == blGlyphRight) {
                    ImagePos.X = x - ImageSize.X;
                    x -= ImageSize.X + FSpacing;
                }
                TextX = x - TextW;
                if (Layout == blGlyphLeft) ImagePos.X = TextX - TextSpacing - ImageSize.X;
            } else {
                TextX = x - TextW;
                if (ShowImage) ImagePos.X = std::min((W - ImageSize.X) / 2, x - ImageSize.X - FSpacing);
            }
            break;
        }
        }
    }
    int32_t Lo = FMargin, Hi = W - FMargin;
    if (ShowSortGlyph) {
        if (!Rtl) {
            SortGlyphPos.X = Hi - SortSlotWidth;
            Hi -= SortSlotWidth + FSpacing;
        } else {
            SortGlyphPos.X = Lo;
        }
        SortGlyphPos.X = std::max(SortGlyphPos.X, Lo);
        if (Rtl) Lo = SortGlyphPos.X + SortSlotWidth + FSpacing;
        SortGlyphSize = SortSize;
    }
    if (ShowImage) {
        ImagePos.X = std::min(ImagePos.X, Hi - ImageSize.X);
        if (Layout == blGlyphRight) Hi = ImagePos.X - FSpacing;
        ImagePos.X = std::max(ImagePos.X, Lo);
        if (Layout == blGlyphLeft) Lo = ImagePos.X + ImageSize.X + FSpacing;
        if (CheckBox || Index() != FCollection.Header().MainColumn()) ImagePos.X -= 2;
    }
    if (!FText.empty()) {
        TextX = std::max(std::min(TextX, Hi - TextW), Lo);
        TextRect = {TextX, TextY, std::min(TextX + TextW, Hi), TextY + TextH};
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
    for (TColumnIndex i = 0; i < FColumns->Count(); ++i)
        if ((*FColumns)[i].Visible() && !(*FColumns)[i].GroupText().empty()) return true;
    return false;
}

void TRamuloHeader::PaintHeader(void* DC, const TRect& R, int32_t HOffset)
{
    if (R.IsEmpty()) return;
    if (!FBitmap) FBitmap = std::make_unique<lantra::TLantraBitmap>(FTree.PaintCanvas());
    lantra::TLantraDrawingCanvas* Surface =
        FBitmap->BeginDrawScaled(DC, R.Width(), R.Height(), ColorToWebColor(Background, 255), 1.0f);
    if (!Surface) return;
    FCanvas.BindTo(Surface);
    FImageCache.SetCanvas(Surface->Target());
    try {
        const int32_t FixedW = std::min(R.Width(), FColumns->VisibleFixedWidth());
        const int32_t RtlOffset = FTree.UseRightToLeftAlignment() ? FTree.RightToLeftOffset(false) : 0;
        PaintHeaderArea(FCanvas, {FixedW - HOffset, 0, R.Width() - HOffset, R.Height()}, {FixedW, 0}, RtlOffset);
        if (FixedW > 0) PaintHeaderArea(FCanvas, {0, 0, FixedW, R.Height()}, {0, 0}, RtlOffset);
    } catch (...) {
        FBitmap->EndDraw();
        FCanvas.BindTo(nullptr);
        throw;
    }
    FBitmap->EndDraw();
    FCanvas.BindTo(nullptr);
    FTree.BlitPaintBitmap(*FBitmap, DC, R.Left, R.Top, R.Width(), R.Height(), true);
}

void TRamuloHeader::PaintHeaderArea(TTreeDrawingCanvas& Canvas, const TRect& Source, TPoint Target, int32_t RTLOffset)
{
    if (Source.IsEmpty()) return;
    const TRect Area{Target.X, Target.Y, Target.X + Source.Width(), Target.Y + Source.Height()};
    TCanvasStateScope Scope(Canvas);
    ClipToRect(Canvas, Area);
    Canvas.Font = Font;
    THeaderPaintInfo Pi;
    Pi.Canvas = &Canvas;
    Pi.CellRect = {Area.Left, Target.Y - Source.Top, Area.Right, Target.Y + FHeight - Source.Top};
    THeaderPaintElements Elements;
    if (AdvancedOwnerDraw()) OnHeaderDrawQueryElements(*this, Pi, Elements);
    if (Elements.Has(hpeBackground))
        PaintAdvanced(Canvas, Pi, {hpeBackground});
    else
        DrawHeaderBackground(Canvas, Pi.CellRect, false, false, false);
    const bool Bands = ShowsGroupBands();
    if (Bands) PaintGroupBands(Canvas, Source, Target, Area, RTLOffset);
    for (TColumnIndex i = FColumns->FirstVisibleColumn(); i >= 0; i = FColumns->NextVisibleColumn(i)) {
        TRamuloColumn& Col = (*FColumns)[i];
        TRect Cell{Target.X + Col.Left() + RTLOffset - Source.Left, Target.Y - Source.Top, 0,
                   Target.Y + FHeight - Source.Top};
        Cell.Right = Cell.Left + Col.Width();
        if (Cell.Left >= Area.Right) break;
        if (Bands) Cell.Top += FHeight / 2;
        if (Cell.Right > Area.Left && Cell.Left < Area.Right) {
            TCanvasStateScope c(Canvas);
            ClipToRect(Canvas, Cell);
            PaintColumnCell(Canvas, Col, Cell);
        }
    }
}

void TRamuloHeader::PaintGroupBands(TTreeDrawingCanvas& Canvas, const TRect& Source, TPoint Target,
                                    const TRect& AreaRect, int32_t RTLOffset)
{
    const int32_t FixedW = FColumns->VisibleFixedWidth();
    const int32_t Off = FTree.EffectiveOffsetX();
    const bool FixedPass = Source.Left < FixedW;
    const auto& Order = FColumns->PositionOrder();
    for (size_t p = 0; p < Order.size();) {
        const TRamuloColumn& First = (*FColumns)[Order[p]];
        if (!First.Visible()) {
            ++p;
            continue;
        }
        const TRamuloColumn* Last = &First;
        size_t q = p + 1;
        for (; q < Order.size(); ++q) {
            const TRamuloColumn& c = (*FColumns)[Order[q]];
            if (!c.Visible()) continue;
            if (c.GroupText() != First.GroupText()) break;
            Last = &c;
        }
        const size_t Next = q;
        p = Next;
        if (First.GroupText().empty()) continue;
        const int32_t FirstLeft = First.Left(), LastRight = Last->Left() + Last->Width();
        if (FixedPass && FirstLeft >= FixedW) continue;
        if (!FixedPass && LastRight <= FixedW) continue;
        int32_t l = FirstLeft >= FixedW ? FirstLeft - Off : FirstLeft;
        int32_t r = LastRight > FixedW ? std::max(LastRight - Off, FixedW) : LastRight;
        const int32_t Shift = Target.X + RTLOffset - Source.Left + (FixedPass ? 0 : Off);
        l += Shift;
        r += Shift;
        const TRect Band{l, Target.Y - Source.Top, r, Target.Y - Source.Top + FHeight / 2};
        if (Band.Right <= AreaRect.Left || Band.Left >= AreaRect.Right) continue;
        DrawHeaderBackground(Canvas, Band, false, false, true);
        Canvas.Font = Font;
        Canvas.Font.Style |= fsBoldBit;
        TTextOptions o = TextOptionsFor(taCenter, bdLeftToRight, false);
        DrawHeaderCaption(Canvas, First.GroupText(), {Band.Left + 4, Band.Top + 2, Band.Right - 4, Band.Bottom - 2},
                          FTree.Enabled, false, o);
        Canvas.Font = Font;
    }
}

void TRamuloHeader::DrawHeaderBackground(TTreeDrawingCanvas& Canvas, const TRect& R, bool IsHover, bool IsPressed,
                                         bool RightBorder)
{
    Fill(Canvas, ColorToWebColor(Background, 255), R.Left, R.Top, R.Width(), R.Height());
    if (IsHover || IsPressed)
        Fill(Canvas, ColorToWebColor(clHighlight, IsPressed ? 32 : 16), R.Left, R.Top, R.Width(), R.Height());
    const TLantraWebColor Shadow = ColorToWebColor(clBtnShadow, 100);
    Fill(Canvas, Shadow, R.Left, R.Bottom - 1, R.Width(), 1);
    if (RightBorder) Fill(Canvas, Shadow, R.Right - 1, R.Top + 4, 1, R.Height() >= 8 ? R.Height() - 8 : 0);
}

void TRamuloHeader::DrawHeaderCaption(TTreeDrawingCanvas& Canvas, const std::string& Text, const TRect& R, bool Enabled,
                                      bool Hover, const TTextOptions& Options)
{
    if (Text.empty() || R.IsEmpty()) return;
    TColor Colour = Enabled && Hover ? FTree.Colors.HeaderHotColor : Enabled ? FontColor : clGrayText;
    if (Colour == clDefault) Colour = FTree.FontColor;
    Canvas.Font.Color = ColorToWebColor(Colour, 255);
    Canvas.DrawTextLayout(Text, Options, static_cast<float>(R.Left), static_cast<float>(R.Top),
                          static_cast<float>(R.Width()), static_cast<float>(R.Height()));
}

void TRamuloHeader::PaintColumnCell(TTreeDrawingCanvas& Canvas, TRamuloColumn& Column, const TRect& CellR)
{
    Canvas.Font = Font;
    TRamuloColumns& Cols = *FColumns;
    const TColumnIndex Index = Column.Index();
    THeaderPaintInfo Pi;
    Pi.Canvas = &Canvas;
    Pi.Column = &Column;
    Pi.IsEnabled = Column.Options().Has(coEnabled) && FTree.Enabled;
    Pi.IsHover =
        Pi.IsEnabled && Cols.HoverColumn == Index && FOptions.Has(hoHotTrack) && Cols.DraggedColumn == NoColumn;
    Pi.IsPressed = Cols.PressedColumn == Index && !PressOnCheckBox;
    if (Column.Options().Has(coShowDropMark) && Cols.DropTargetColumn == Index && Cols.DraggedColumn != Index)
        Pi.DropMark = DropBefore ? dmmLeft : dmmRight;
    Pi.ShowRightBorder = !(Style != hsThickButtons && FOptions.Has(hoAutoResize) && Cols.NextVisibleColumn(Index) < 0);
    Pi.ShowImage = FOptions.Has(hoShowImages) &&
                   (Column.CheckBox || (Images && Column.ImageIndex >= 0 && Column.ImageIndex < Images->Count()));
    Pi.ShowSortGlyph = Index == FSortColumn && FSortDirection != sdNone && FOptions.Has(hoShowSortGlyphs);
    Pi.CellRect = CellR;
    THeaderPaintElements Elements;
    if (AdvancedOwnerDraw()) OnHeaderDrawQueryElements(*this, Pi, Elements);
    Column.HasImage = false;
    if (FOptions.Has(hoOwnerDraw) && OnHeaderDraw && !AdvancedOwnerDraw() && Column.Style == vsOwnerDraw) {
        OnHeaderDraw(*this, Canvas, Column, Pi.CellRect, Pi.IsHover, Pi.IsPressed, Pi.DropMark);
        return;
    }
    if (Elements.Has(hpeBackground))
        PaintAdvanced(Canvas, Pi, {hpeBackground});
    else
        DrawHeaderBackground(Canvas, Pi.CellRect, Pi.IsHover, Pi.IsPressed, Pi.ShowRightBorder);
    TRect& Cell = Pi.CellRect;
    Cell = {Cell.Left + 2, Cell.Top + 2, Cell.Right - 2, Cell.Bottom - 2};
    TPoint SortSize;
    Column.LayoutHeaderCell(Canvas, Cell, Pi.ShowImage, Pi.ShowSortGlyph, Pi.ImagePos, Pi.SortGlyphPos, SortSize,
                            Pi.TextRect);
    if (Pi.IsPressed) {
        Pi.TextRect.Offset(1, 1);
        Pi.ImagePos = {Pi.ImagePos.X + 1, Pi.ImagePos.Y + 1};
        Pi.SortGlyphPos = {Pi.SortGlyphPos.X + 1, Pi.SortGlyphPos.Y + 1};
    }
    Pi.SortGlyphRect = {Pi.SortGlyphPos.X, Pi.SortGlyphPos.Y, Pi.SortGlyphPos.X + 11, Pi.SortGlyphPos.Y + 9};
    if (Pi.ShowImage) {
        const TPoint Size = Column.HeaderImageSize();
        Column.ImageRect = {Pi.ImagePos.X, Pi.ImagePos.Y, Pi.ImagePos.X + Size.X, Pi.ImagePos.Y + Size.Y};
        bool Fits = Column.ImageRect.Left >= Cell.Left && Column.ImageRect.Right <= Cell.Right;
        if (Fits && Pi.ShowSortGlyph)
            Fits = Column.BiDiMode == bdLeftToRight ? Pi.SortGlyphPos.X >= Column.ImageRect.Right
                                                    : Column.ImageRect.Left >= Pi.SortGlyphPos.X + SortSlotWidth;
        if (Fits) Column.HasImage = true;
        if (Fits && !Elements.Has(hpeHeaderGlyph)) {
            if (Column.CheckBox) {
                TRamuloNode Probe{};
                Probe.CheckType = Column.CheckType;
                Probe.CheckState = Column.CheckState;
                if (!Pi.IsEnabled) Probe.States.Include(vsDisabled);
                FTree.Renderer().DrawCheckImage(Canvas, Column.ImageRect, FTree.GetCheckImageIndex(&Probe));
            } else {
                FImageCache.Draw(Canvas, Images, Column.ImageIndex, Pi.ImagePos.X, Pi.ImagePos.Y,
                                 Pi.IsEnabled ? gdeNormal : gdeDisabled, Size.X, Size.Y);
            }
        }
    }
    TAlignment Align = Column.EffectiveCaptionAlignment();
    if (Column.BiDiMode != bdLeftToRight && Align != taCenter)
        Align = Align == taLeftJustify ? taRightJustify : taLeftJustify;
    Canvas.Font = Font;
    if (!Elements.Has(hpeText))
        DrawHeaderCaption(Canvas, Column.Text(), Pi.TextRect, Pi.IsEnabled, Pi.IsHover,
                          TextOptionsFor(Align, Column.BiDiMode, Column.Options().Has(coWrapCaption)));
    if (Pi.ShowSortGlyph && !Elements.Has(hpeSortGlyph))
        FTree.Renderer().DrawSortGlyph(Canvas, Pi.SortGlyphRect, FSortDirection == sdDescending);
    if (Pi.DropMark != dmmNone && !Elements.Has(hpeDropMark)) {
        const int32_t x = Pi.DropMark == dmmLeft ? Cell.Left + 4 : Cell.Right - 28;
        const int32_t y = (Cell.Top + Cell.Bottom - 24) / 2;
        FTree.Renderer().DrawDropArrow(Canvas, {x, y, x + 24, y + 24}, Pi.DropMark == dmmLeft);
    }
    Elements.Exclude(hpeBackground);
    if (!Elements.Empty()) PaintAdvanced(Canvas, Pi, Elements);
}

bool TRamuloHeader::AdvancedOwnerDraw() const
{
    return FOptions.Has(hoOwnerDraw) && OnAdvancedHeaderDraw && OnHeaderDrawQueryElements;
}

void TRamuloHeader::PaintAdvanced(TTreeDrawingCanvas& Canvas, THeaderPaintInfo& PaintInfo,
                                  THeaderPaintElements Elements)
{
    {
        TCanvasStateScope Scope(Canvas);
        OnAdvancedHeaderDraw(*this, PaintInfo, Elements);
    }
    Canvas.Font = Font;
}

} // namespace ramulo
