// Painting: the paint message, the off-screen pass over the visible rows and cells, row and cell
// backgrounds, grid and tree lines, buttons, check boxes and images.

#include "Ramulo.Core.h"
#include "Ramulo.Header.h"
#include "Ramulo.Rendering.h"

#include "Lantra.Bitmap.h"

#include <algorithm>
#include <cmath>

namespace ramulo {

namespace {

int32_t RoundHalfEven(double V)
{
    return static_cast<int32_t>(std::nearbyint(V));
}

TRect Intersect(const TRect& A, const TRect& B)
{
    TRect r{std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right), std::min(A.Bottom, B.Bottom)};
    if (r.IsEmpty()) return {};
    return r;
}

TAlignment Mirrored(TAlignment A)
{
    return A == taLeftJustify ? taRightJustify : A == taRightJustify ? taLeftJustify : A;
}

// Leaves the painting state and closes the surface on every way out.
class TPaintScope {
public:
    TPaintScope(TRamuloBaseTree& Tree, lantra::TLantraBitmap& Bitmap) : FTree(Tree), FBitmap(Bitmap) {}
    ~TPaintScope()
    {
        if (FBitmap.Drawing()) FBitmap.EndDraw();
        FTree.DoStateChange({}, {tsPainting});
    }
    TPaintScope(const TPaintScope&) = delete;
    TPaintScope& operator=(const TPaintScope&) = delete;

private:
    TRamuloBaseTree& FTree;
    lantra::TLantraBitmap& FBitmap;
};

void FillWith(TTreeDrawingCanvas& C, TLantraWebColor Colour, const TRect& R)
{
    C.FillRect(Colour, static_cast<float>(R.Left), static_cast<float>(R.Top), static_cast<float>(R.Width()),
               static_cast<float>(R.Height()));
}

} // namespace

void TRamuloBaseTree::SetButtonStyle(uint8_t Style)
{
    FRenderer->ButtonStyle = static_cast<TRamuloButtonStyle>(Style);
    if (!Loading) Repaint();
}

void TRamuloBaseTree::SetPaintCanvas(lantra::TLantraCanvas* Canvas)
{
    FImageCache.SetCanvas(nullptr);
    FPaintBitmap.reset();
    FPaintCanvas = Canvas;
}

lantra::TLantraBitmap& TRamuloBaseTree::PaintBitmap()
{
    if (!FPaintBitmap) FPaintBitmap = std::make_unique<lantra::TLantraBitmap>(FPaintCanvas);
    return *FPaintBitmap;
}

void TRamuloBaseTree::BlitPaintBitmap(lantra::TLantraBitmap& Bitmap, void* DC, int32_t X, int32_t Y, int32_t W,
                                      int32_t H, bool Opaque)
{
    Bitmap.BlitToDC(DC, X, Y, W, H, Opaque);
}

int32_t TRamuloBaseTree::ImageSlotWidth(TRamuloImageKind Kind) const
{
    const TTreeImageList* List = Kind == ikState ? StateImages : Images;
    const int32_t Setting = Kind == ikState ? StateImagesWidth : ImagesWidth;
    if (!List) return Setting;
    return Setting > 0 ? Setting : List->Width();
}

int32_t TRamuloBaseTree::RightToLeftOffset(bool ExcludeScrollBar)
{
    int32_t r = 0;
    const bool Vertical =
        ScrollBars == ssVertical || ScrollBars == ssBoth || ScrollBars == ssAutoVertical || ScrollBars == ssAutoBoth;
    const int32_t Bar = FWindow ? FWindow->VerticalScrollBarWidth() : 17;
    const bool BarShown = Vertical && ClientHeightOf() < FRangeY;
    if (BarShown) r = Bar;
    const int32_t HeaderWidth = ClientWidthOf();
    if (HeaderWidth >= FRangeX + r) r = HeaderWidth - FRangeX;
    if (ExcludeScrollBar && BarShown) r -= Bar;
    return r;
}

// --- the paint message ------------------------------------------------------------------------

void TRamuloBaseTree::Paint(void* DC, const TRect& UpdateRect)
{
    lantra::TLantraBitmap& Bitmap = PaintBitmap();
    FImageScale = std::max(1.0, static_cast<double>(Bitmap.Canvas() ? Bitmap.Canvas()->ScaleFactor() : 1.0f));
    FRenderer->Dark = IsWindowColorDark();
    const int32_t Rtl = UseRightToLeftAlignment() && FHeader->UseColumns() ? RightToLeftOffset(true) : 0;
    if (UpdateRect.IsEmpty()) return;
    const bool HeaderShown = FHeader->Options().Has(hoVisible);
    const int32_t Hh = HeaderShown ? FHeader->Height() : 0;
    const TRect HeaderRect{0, 0, FWindow ? FWindow->ClientWidth() : Width, Hh};
    auto PaintHeader = [&] {
        if (HeaderShown && !Intersect(HeaderRect, UpdateRect).IsEmpty())
            FHeader->PaintHeader(DC, HeaderRect, -EffectiveOffsetX());
    };
    const int32_t Fixed = FHeader->Columns().VisibleFixedWidth();
    if (Fixed == 0) {
        TRect Window = UpdateRect;
        TPoint Target{Window.Left, Window.Top};
        if (HeaderShown) {
            if (Window.Top < Hh) {
                Window.Top = 0;
                Target.Y = Hh;
            } else {
                Window.Top -= Hh;
            }
            Window.Bottom -= Hh;
        }
        PaintHeader();
        Window.Offset(EffectiveOffsetX() - Rtl, -FOffsetY);
        PaintTree(DC, Window, Target, DefaultPaintFlags);
        return;
    }
    const TRect Client{0, 0, FWindow ? FWindow->ClientWidth() : Width,
                       (FWindow ? FWindow->ClientHeight() : Height) - Hh};
    TRect Update = UpdateRect;
    Update.Offset(0, -Hh);
    TRect Window = Intersect({Client.Left, Client.Top, Fixed, Client.Bottom}, Update);
    PaintHeader();
    if (Window.Top < Window.Bottom) {
        const TPoint Target{Window.Left, Window.Top + Hh};
        Window.Offset(-Rtl, -FOffsetY);
        PaintTree(DC, Window, Target, DefaultPaintFlags);
    }
    if (Fixed <= Client.Right) {
        Window = Intersect({Fixed, Client.Top, Client.Right, Client.Bottom}, Update);
        if (!Window.IsEmpty()) {
            const TPoint Target{Window.Left, Window.Top + Hh};
            Window.Offset(EffectiveOffsetX() - Rtl, -FOffsetY);
            PaintTree(DC, Window, Target, DefaultPaintFlags);
        }
    }
}

// --- one pass into the off-screen surface -----------------------------------------------------

void TRamuloBaseTree::PaintTree(void* DC, TRect Window, TPoint Target, TTreePaintFlags PaintOptions)
{
    if (Window.IsEmpty() || HasState(tsPainting)) return;
    DoStateChange({tsPainting});
    lantra::TLantraBitmap& Bitmap = PaintBitmap();
    TPaintScope Scope(*this, Bitmap);
    const bool SelectedOnly = PaintOptions.Has(pfSelectedOnly);
    const TLantraWebColor Clear = SelectedOnly ? lantra::WebColorTransparent() : ColorToWebColor(Color, 255);
    lantra::TLantraDrawingCanvas* Surface = Bitmap.BeginDrawScaled(DC, Window.Width(), Window.Height(), Clear, 1.0f);
    if (!Surface) return;
    FPaintInfoCanvas.BindTo(Surface);
    FImageCache.SetCanvas(Surface->Target());
    TTreeDrawingCanvas& c = FPaintInfoCanvas;
    c.Pen = {};
    c.Brush = {};
    TNodePaintInfo Pi;
    Pi.Canvas = &c;
    {
        TCanvasStateScope Whole(c);
        c.Translate(static_cast<float>(-Target.X), static_cast<float>(-Target.Y));
        c.Font = Font;
        if (OnBeforePaint) OnBeforePaint(*this, c);

        TRect SelRect = NewSelectionRect.Normalized();
        const bool DrawSelRect = (HasState(tsDrawSelPending) || HasState(tsDrawSelecting)) && !SelRect.IsEmpty() &&
                                 HasState(tsLeftButtonDown);
        const TRamuloPaintOptions Paint = FOptions->PaintOptions();
        const bool Focused = FWindow && FWindow->Focused();
        if (Paint.Has(toAlwaysHideSelection) || (!Focused && Paint.Has(toHideSelection)))
            PaintOptions.Exclude(pfSelection);
        if (Paint.Has(toHideFocusRect)) PaintOptions.Exclude(pfFocusRect);
        TRect ItemRect{0, 0, std::max(ClientWidthOf(), FRangeX), 0};

        int32_t NodeTop = 0;
        PRamuloNode Node = GetNodeAt(0, Window.Top, false, NodeTop);
        if (!Node) NodeTop = Window.Top;
        SelRect.Offset(0, -NodeTop);
        const int32_t TargetBottom = Target.Y + Window.Height();
        int32_t RowTop = Target.Y + NodeTop - Window.Top;
        const int32_t Bs = ButtonSize();
        int32_t ButtonX = RoundHalfEven((static_cast<double>(Indent) - Bs) / 2.0) + 1;
        std::vector<TRamuloLineType> Lines;

        while (Node) {
            const uint32_t SelectedAncestors = ComputeLineTypes(Node, Lines);
            const int32_t IndentSize = static_cast<int32_t>(Lines.size());
            if (!Paint.Has(toFixedIndent))
                ButtonX = RoundHalfEven((static_cast<double>(Indent) - Bs) / 2.0) +
                          (IndentSize - 1) * static_cast<int32_t>(Indent) + 1;
            if (!Node->States.Has(vsInitialized)) InitNode(Node);
            uint32_t Depth = SelectedAncestors;
            if (Node->States.Has(vsSelected) && !Paint.Has(toChildrenAbove)) ++Depth;
            MeasureNode(Node);
            const int32_t h = Node->NodeHeight;
            NodeTop += h;
            if (Depth > 0 || !SelectedOnly) {
                ++FWork.PaintedRows;
                TCanvasStateScope Row(c);
                c.Translate(static_cast<float>(Target.X - Window.Left), static_cast<float>(RowTop));
                ClipToRect(c, {Window.Left, 0, Window.Right, h});
                c.Brush.Clear = false;
                c.Pen.Style = psSolid;
                c.Pen.Width = 1.0f;
                c.Font = Font;
                ItemRect.Bottom = h;
                int32_t VAlign = 0, ButtonY = 0;
                ComputeRowAlignment(Node, VAlign, ButtonY);
                bool CustomDraw = false;
                if (OnBeforeItemPaint) OnBeforeItemPaint(*this, c, Node, ItemRect, CustomDraw);
                if (!CustomDraw) {
                    Pi.PaintOptions = PaintOptions;
                    Pi.Node = Node;
                    PaintRowBackground(Pi, {Window.Left, RowTop, Window.Right, RowTop + h});
                    PaintRowCells(Pi, Window, ItemRect, PaintOptions, IndentSize, VAlign, ButtonX, ButtonY, Lines);
                }
                if (OnAfterItemPaint) OnAfterItemPaint(*this, c, Node, ItemRect);
                if (Node == DropTargetNode && Paint.Has(toShowDropmark) && PaintOptions.Has(pfDropMark))
                    PaintDropMark(c, Node, ItemRect);
                if (DrawSelRect) PaintSelectionRectangle(c, SelRect);
            }
            RowTop += h;
            if (RowTop >= TargetBottom) break;
            SelRect.Offset(0, -h);
            Node = GetNextVisible(Node, true);
        }

        if (RowTop < TargetBottom && !SelectedOnly)
            PaintBelowRows(Pi, Window, Target, RowTop, SelRect, DrawSelRect, PaintOptions);

        if (FRoot->ChildCount == 0 && !EmptyListMessage.empty() && !SelectedOnly)
            PaintEmptyListMessage(c, Window, Target);
        if (OnAfterPaint) OnAfterPaint(*this, c);
    }
    Bitmap.EndDraw();
    FPaintInfoCanvas.BindTo(nullptr);
    BlitPaintBitmap(Bitmap, DC, Target.X, Target.Y, Window.Width(), Window.Height(), !SelectedOnly);
}

// Each visible column's cell of one row, left to right, until the columns pass the window's right edge.
void TRamuloBaseTree::PaintRowCells(TNodePaintInfo& Pi, TRect Window, TRect ItemRect, TTreePaintFlags PaintOptions,
                                    int32_t IndentSize, int32_t VAlign, int32_t ButtonX, int32_t ButtonY,
                                    const std::vector<TRamuloLineType>& Lines)
{
    TTreeDrawingCanvas& c = *Pi.Canvas;
    const PRamuloNode Node = static_cast<PRamuloNode>(Pi.Node);
    const int32_t h = ItemRect.Bottom;
    const bool UseColumns = FHeader->UseColumns();
    TRamuloColumns& Cols = FHeader->Columns();
    const TRamuloSelectionOptions Sel = FOptions->SelectionOptions();
    Pi.CellRect = ItemRect;
    Pi.Column = NoColumn;
    Pi.Position = 0;
    if (UseColumns) {
        Pi.Column = Cols.FirstVisibleColumn();
        if (Pi.Column < 0)
            Pi.Column = InvalidColumn;
        else {
            const TRamuloColumn& Col = Cols[Pi.Column];
            Pi.Position = static_cast<int32_t>(Col.Position());
            Pi.CellRect.Left = Col.Left();
            Pi.CellRect.Right = Col.Left() + Col.Width();
        }
    }
    while (!UseColumns || (Pi.Column >= NoColumn && Pi.CellRect.Left < Window.Right)) {
        TRamuloColumn* Col = UseColumns ? &Cols[Pi.Column] : nullptr;
        Pi.BidiMode = Col ? Col->BiDiMode : BiDiMode;
        Pi.Alignment = Col ? Col->Alignment : Alignment;
        Pi.PaintOptions = PaintOptions;
        if (!UseColumns ||
            (Node->States.Has(vsSelected) && Sel.Has(toFullRowSelect) && PaintOptions.Has(pfSelection)) ||
            (Col && Col->Options().Has(coParentColor)))
            Pi.PaintOptions.Exclude(pfColumnColor);
        const bool Main = Pi.Column == FHeader->MainColumn();
        if (Pi.BidiMode != bdLeftToRight) Pi.Alignment = Mirrored(Pi.Alignment);
        TColumnIndex Next;
        if (!UseColumns || (Col->Visible() && (Main || !PaintOptions.Has(pfMainColumnOnly)))) {
            Next = AdjustCellRect(Pi);
            if (Window.Left < Pi.CellRect.Right) {
                TCanvasStateScope Cell(c);
                PaintCell(Pi, IndentSize, VAlign, ButtonX, ButtonY, Lines);
            }
            if (!UseColumns) break;
        } else {
            Next = Cols.NextVisibleColumn(Pi.Column);
        }
        if (Next < 0) break;
        Pi.Column = Next;
        const TRamuloColumn& n = Cols[Next];
        Pi.Position = static_cast<int32_t>(n.Position());
        Pi.CellRect = {n.Left(), 0, n.Left() + n.Width(), h};
        Pi.ContentRect.Bottom = h;
    }
}

// The area below the last row: the columns' own colours and full grid lines, and the selection rectangle.
void TRamuloBaseTree::PaintBelowRows(TNodePaintInfo& Pi, TRect Window, TPoint Target, int32_t RowTop, TRect SelRect,
                                     bool DrawSelRect, TTreePaintFlags PaintOptions)
{
    TTreeDrawingCanvas& c = *Pi.Canvas;
    const int32_t TargetBottom = Target.Y + Window.Height();
    const TRamuloPaintOptions Paint = FOptions->PaintOptions();
    const bool UseColumns = FHeader->UseColumns();
    TRamuloColumns& Cols = FHeader->Columns();
    TCanvasStateScope Area(c);
    c.Translate(static_cast<float>(Target.X), static_cast<float>(RowTop));
    const TRect r{0, 0, Window.Width(), TargetBottom - RowTop};
    ClipToRect(c, r);
    bool Handled = false;
    if (OnPaintBackground) OnPaintBackground(*this, c, r, Handled);
    if (!Handled && UseColumns) {
        const TColumnIndex Last = Cols.LastVisibleColumn();
        for (TColumnIndex i = Cols.FirstVisibleColumn(); i >= 0; i = Cols.NextVisibleColumn(i)) {
            const TRamuloColumn& Col = Cols[i];
            const int32_t l = Col.Left(), Rt = Col.Left() + Col.Width();
            if (!Col.Options().Has(coParentColor))
                FillWith(c, ColorToWebColor(Col.Color, 255), {l - Window.Left, 0, Rt - Window.Left, r.Bottom});
            if (PaintOptions.Has(pfGridLines) && Paint.Has(toShowVertGridLines) && Paint.Has(toFullVertGridLines) &&
                !(FHeader->Options().Has(hoAutoResize) && i == Last)) {
                c.Font.Color = ColorToWebColor(Colors.GridLineColor, 255);
                DrawDottedVLine(Pi, 0, r.Bottom, Rt - Window.Left - 1);
            }
        }
    }
    if (DrawSelRect) {
        TRect s = SelRect;
        s.Offset(-Window.Left, 0);
        PaintSelectionRectangle(c, s);
    }
}

// The empty-list message, centred in the client area below the header.
void TRamuloBaseTree::PaintEmptyListMessage(TTreeDrawingCanvas& c, TRect Window, TPoint Target)
{
    c.Font = Font;
    c.Font.Color = ColorToWebColor(clGrayText, 255);
    const TTextOptions o = TextOptionsFor(taCenter, BiDiMode, false);
    const int32_t w = FWindow ? FWindow->ClientWidth() : Width;
    const int32_t Hgt = (FWindow ? FWindow->ClientHeight() : Height) - HeaderHeightShown();
    c.DrawTextLayout(EmptyListMessage, o, static_cast<float>(Target.X - Window.Left),
                     static_cast<float>(Target.Y - Window.Top), static_cast<float>(w), static_cast<float>(Hgt));
}

TColumnIndex TRamuloBaseTree::AdjustCellRect(TNodePaintInfo& PaintInfo)
{
    return PaintInfo.Column >= 0 ? FHeader->Columns().NextVisibleColumn(PaintInfo.Column) : InvalidColumn;
}

// --- one cell ---------------------------------------------------------------------------------

void TRamuloBaseTree::PlaceImage(int32_t W, int32_t H, TBiDiMode BidiMode, int32_t VAlign, TRect& R,
                                 TNodeImageInfo& Info)
{
    if (BidiMode == bdLeftToRight) {
        Info.XPos = R.Left;
        R.Left += W + 2;
    } else {
        Info.XPos = R.Right - W;
        R.Right -= W + 2;
    }
    Info.YPos = R.Top + VAlign - H / 2;
}

int32_t TRamuloBaseTree::GetCheckImageIndex(PRamuloNode Node) const
{
    if (!Node || Node->CheckType == ctNone) return -1;
    const TCheckState s = Node->CheckState;
    int32_t Base;
    if (IsMixed(s))
        Base = 17;
    else if (Node->CheckType == ctRadioButton)
        Base = IsChecked(s) ? 5 : 1;
    else
        Base = IsChecked(s) ? 13 : 9;
    if (Node->States.Has(vsDisabled) || !Enabled) return Base + 3;
    if (s == csUncheckedPressed || s == csCheckedPressed || s == csMixedPressed) return Base + 2;
    if (Node == HotNode) return Base + 1;
    return Base;
}

void TRamuloBaseTree::PaintCell(TNodePaintInfo& PaintInfo, int32_t IndentSize, int32_t VAlign, int32_t ButtonX,
                                int32_t ButtonY, const std::vector<TRamuloLineType>& LineTypes)
{
    ++FWork.PaintedCells;
    TTreeDrawingCanvas& c = *PaintInfo.Canvas;
    const PRamuloNode Node = static_cast<PRamuloNode>(PaintInfo.Node);
    const TColumnIndex CellColumn = PaintInfo.Column;
    const bool Main = CellColumn == FHeader->MainColumn();
    const bool Ltr = PaintInfo.BidiMode == bdLeftToRight;
    const bool UseColumns = FHeader->UseColumns();
    const TRamuloPaintOptions Paint = FOptions->PaintOptions();
    const int32_t n = Paint.Has(toFixedIndent) ? 1 : IndentSize;

    PaintInfo.NodeWidth = DoGetNodeWidth(Node, CellColumn);
    PaintInfo.ContentRect = PaintInfo.CellRect;
    if (Ltr)
        PaintInfo.ContentRect.Left += static_cast<int32_t>(Margin);
    else
        PaintInfo.ContentRect.Right -= static_cast<int32_t>(Margin);
    for (TNodeImageInfo& i : PaintInfo.ImageInfo) i = {};

    if (Main && FOptions->MiscOptions().Has(toCheckSupport)) {
        const int32_t Index = GetCheckImageIndex(Node);
        if (Index >= 0) {
            PlaceImage(CheckImageWidth(), CheckImageHeight(), PaintInfo.BidiMode, VAlign, PaintInfo.ContentRect,
                       PaintInfo.ImageInfo[isCheck]);
            PaintInfo.ImageInfo[isCheck].Index = Index;
        }
    }
    auto Fetch = [&](TRamuloImageKind Kind, TNodeImageSlot Slot, TTreeImageList* List) {
        TNodeImageInfo& Info = PaintInfo.ImageInfo[Slot];
        Info.Index = -1;
        Info.Ghosted = false;
        TTreeImageList* Chosen = DoGetImageIndex(Node, Kind, CellColumn, Info.Ghosted, Info.Index);
        Info.Images = Chosen ? Chosen : List;
        if (Info.Index >= 0 && Info.Images) {
            // A list of the handler's own is drawn at its own size; the tree's at the slot's width.
            const TTreeImageList* l = Info.Images;
            const int32_t w = l == List ? ImageSlotWidth(Kind) : l->Width();
            const int32_t h = l->Width() > 0 ? MulDivRound(l->Height(), w, l->Width()) : l->Height();
            PlaceImage(w, h, PaintInfo.BidiMode, VAlign, PaintInfo.ContentRect, Info);
        } else {
            Info.Index = -1;
        }
    };
    if (StateImages || OnGetImageIndexEx) Fetch(ikState, isState, StateImages);
    if (Images || OnGetImageIndexEx) Fetch(Node->States.Has(vsSelected) ? ikSelected : ikNormal, isNormal, Images);
    if (Main) {
        int32_t d = n * static_cast<int32_t>(Indent);
        if (Ltr)
            PaintInfo.ContentRect.Left += d;
        else {
            PaintInfo.ContentRect.Right -= d;
            d = -d;
        }
        for (TNodeImageSlot s : {isNormal, isState, isCheck}) PaintInfo.ImageInfo[s].XPos += d;
    }
    if (UseColumns) ClipToRect(c, PaintInfo.CellRect);

    TRect& Cell = PaintInfo.CellRect;
    if (PaintInfo.PaintOptions.Has(pfGridLines) && Paint.Has(toShowHorzGridLines)) {
        c.Font.Color = ColorToWebColor(Colors.GridLineColor, 255);
        if (Main && LineMode == lmBands) {
            const int32_t BandIndent = (Paint.Has(toFixedIndent) ? 1 : IndentSize) * static_cast<int32_t>(Indent);
            if (Ltr)
                DrawDottedHLine(PaintInfo, Cell.Left + BandIndent, Cell.Right - 1, Cell.Bottom - 1);
            else
                DrawDottedHLine(PaintInfo, Cell.Left, Cell.Right - BandIndent - 1, Cell.Bottom - 1);
        } else {
            DrawDottedHLine(PaintInfo, Cell.Left, Cell.Right, Cell.Bottom - 1);
        }
        --Cell.Bottom;
        --PaintInfo.ContentRect.Bottom;
    }
    if (UseColumns && PaintInfo.PaintOptions.Has(pfGridLines) && Paint.Has(toShowVertGridLines) &&
        !(FHeader->Options().Has(hoAutoResize) && PaintInfo.Position == FHeader->Columns().Count() - 1)) {
        if (Ltr || !ColumnIsEmpty(Node, CellColumn)) {
            c.Font.Color = ColorToWebColor(Colors.GridLineColor, 255);
            DrawDottedVLine(PaintInfo, Cell.Top, Cell.Bottom, Cell.Right - 1);
        }
        --Cell.Right;
        --PaintInfo.ContentRect.Right;
    }

    PaintCellBackground(PaintInfo);

    if (Main) {
        if (Paint.Has(toShowTreeLines)) PaintTreeLines(PaintInfo, VAlign, n, LineTypes);
        if (Paint.Has(toShowButtons) && Node->States.Has(vsHasChildren) &&
            !(Node->States.Has(vsAllChildrenHidden) && FOptions->AutoOptions().Has(toAutoHideButtons))) {
            const int32_t Size = ButtonSize();
            const int32_t x = Ltr ? Cell.Left + ButtonX : Cell.Right - ButtonX - Size;
            const int32_t y = Cell.Top + ButtonY;
            FRenderer->DrawExpandButton(c, {x, y, x + Size, y + Size}, Node->States.Has(vsExpanded),
                                        Paint.Has(toHotTrack) && Node == HotButtonNode);
        }
        const TNodeImageInfo& Check = PaintInfo.ImageInfo[isCheck];
        if (Check.Index >= 0) {
            const bool Dark = FRenderer->Dark;
            if (CheckImageKind == ckLight)
                FRenderer->Dark = false;
            else if (CheckImageKind == ckDark)
                FRenderer->Dark = true;
            try {
                FRenderer->DrawCheckImage(
                    c, {Check.XPos, Check.YPos, Check.XPos + CheckImageWidth(), Check.YPos + CheckImageHeight()},
                    Check.Index);
            } catch (...) {
                FRenderer->Dark = Dark;
                throw;
            }
            FRenderer->Dark = Dark;
        }
    }
    if (PaintInfo.ImageInfo[isState].Index >= 0) PaintNodeImage(PaintInfo, isState, false);
    if (PaintInfo.ImageInfo[isNormal].Index >= 0) PaintNodeImage(PaintInfo, isNormal, true);
    DoPaintNode(PaintInfo);
    if (OnAfterCellPaint) OnAfterCellPaint(*this, c, Node, CellColumn, PaintInfo.CellRect);
}

void TRamuloBaseTree::PaintNodeImage(TNodePaintInfo& PaintInfo, TNodeImageSlot Slot, bool DoOverlay)
{
    const PRamuloNode Node = static_cast<PRamuloNode>(PaintInfo.Node);
    TNodeImageInfo& Overlay = PaintInfo.ImageInfo[isOverlay];
    Overlay = {};
    if (DoOverlay) {
        TTreeImageList* Chosen = DoGetImageIndex(Node, ikOverlay, PaintInfo.Column, Overlay.Ghosted, Overlay.Index);
        Overlay.Images = Chosen ? Chosen : Images;
    }
    const TNodeImageInfo& Info = PaintInfo.ImageInfo[Slot];
    const TRamuloPaintOptions Paint = FOptions->PaintOptions();
    const TRamuloSelectionOptions Sel = FOptions->SelectionOptions();
    const bool Focused = FWindow && FWindow->Focused();
    TGraphicsDrawEffect Effect = gdeNormal;
    if (Node->States.Has(vsDisabled) || !Enabled)
        Effect = gdeDisabled;
    else if ((Focused || Paint.Has(toGhostedIfUnfocused)) && Paint.Has(toUseBlendedImages) &&
             (Info.Ghosted || (Node->States.Has(vsSelected) && !Sel.Has(toFullRowSelect) &&
                               !FOptions->MiscOptions().Has(toGridExtensions))))
        Effect = gdeShadowed;
    const TRamuloImageKind Kind = Slot == isState ? ikState : ikNormal;
    const int32_t w = Info.Images == (Kind == ikState ? StateImages : Images) ? ImageSlotWidth(Kind) : 0;
    FImageCache.Draw(*PaintInfo.Canvas, Info.Images, Info.Index, Info.XPos, Info.YPos, Effect, w,
                     w > 0 && Info.Images && Info.Images->Width() > 0
                         ? MulDivRound(Info.Images->Height(), w, Info.Images->Width())
                         : 0);
    if (Overlay.Index >= 0 && Overlay.Images)
        FImageCache.Draw(*PaintInfo.Canvas, Overlay.Images, Overlay.Index, Info.XPos, Info.YPos, gdeNormal, w);
}

// --- backgrounds ------------------------------------------------------------------------------

uint32_t TRamuloBaseTree::RowIndexOf(PRamuloNode TopNode)
{
    if (FRowIndexDirty) {
        FRowIndexNodes.clear();
        for (PRamuloNode n = FRoot->FirstChild; n; n = n->NextSibling) {
            if (!n->States.Has(vsInitialized)) InitNode(n);
            if (n->States.Has(vsVisible)) FRowIndexNodes.push_back(n);
        }
        FRowIndexDirty = false;
    }
    // Top-level nodes are visited in order, so their positions grow with the sibling index.
    const auto It = std::lower_bound(FRowIndexNodes.begin(), FRowIndexNodes.end(), TopNode,
                                     [](PRamuloNode a, PRamuloNode b) { return a->Index < b->Index; });
    return It != FRowIndexNodes.end() && *It == TopNode ? static_cast<uint32_t>(It - FRowIndexNodes.begin()) : 0;
}

void TRamuloBaseTree::PaintRowBackground(TNodePaintInfo& PaintInfo, TRect R)
{
    TTreeDrawingCanvas& c = *PaintInfo.Canvas;
    const PRamuloNode Node = static_cast<PRamuloNode>(PaintInfo.Node);
    TColor Colour = Color;
    TItemEraseAction Action = eaDefault;
    R.Offset(0, -R.Top);
    if (OnBeforeItemErase) OnBeforeItemErase(*this, c, Node, R, Colour, Action);
    // The alternating colours need every top-level node's index: only asked for when set.
    if (Colour == Color && (Colors.OddRowColor != clNone || Colors.EvenRowColor != clNone)) {
        PRamuloNode Top = Node;
        while (Top->Parent != FRoot) Top = Top->Parent;
        const bool Even = RowIndexOf(Top) % 2 == 0;
        if (Even && Colors.OddRowColor != clNone)
            Colour = Colors.OddRowColor;
        else if (!Even && Colors.EvenRowColor != clNone)
            Colour = Colors.EvenRowColor;
    }
    c.Brush.Clear = false;
    c.Pen.Style = psSolid;
    c.Pen.Width = 1.0f;
    if (Action == eaNone) {
        if (OnAfterItemErase) OnAfterItemErase(*this, c, Node, R);
        return;
    }
    FillWith(c, ColorToWebColor(Colour, 255), R);
    const TRamuloPaintOptions Paint = FOptions->PaintOptions();
    if (Action == eaDefault && PaintInfo.PaintOptions.Has(pfSelection) &&
        FOptions->SelectionOptions().Has(toFullRowSelect) && Node->States.Has(vsSelected) &&
        !Paint.Has(toUseBlendedSelection)) {
        if (Paint.Has(toShowHorzGridLines)) {
            FillWith(c, ColorToWebColor(Colour, 255), {R.Left, R.Bottom - 1, R.Right, R.Bottom});
            --R.Bottom;
        }
        const bool Focused = (FWindow && FWindow->Focused()) || Paint.Has(toPopupMode);
        c.Brush.Color = ColorToWebColor(Focused ? Colors.FocusedSelectionColor : Colors.UnfocusedSelectionColor, 255);
        c.Pen.Color =
            ColorToWebColor(Focused ? Colors.FocusedSelectionBorderColor : Colors.UnfocusedSelectionBorderColor, 255);
        c.RoundRect(static_cast<float>(R.Left), static_cast<float>(R.Top), static_cast<float>(R.Width()),
                    static_cast<float>(R.Height()), static_cast<float>(SelectionCurveRadius) / 2);
    }
    if (OnAfterItemErase) OnAfterItemErase(*this, c, Node, R);
}

void TRamuloBaseTree::PaintCellBackground(TNodePaintInfo& PaintInfo)
{
    TTreeDrawingCanvas& c = *PaintInfo.Canvas;
    const PRamuloNode Node = static_cast<PRamuloNode>(PaintInfo.Node);
    const TColumnIndex Column = PaintInfo.Column;
    if (PaintInfo.PaintOptions.Has(pfColumnColor) && FHeader->Columns().IsValidColumn(Column))
        FillWith(c, ColorToWebColor(FHeader->Columns()[Column].Color, 255), PaintInfo.CellRect);
    if (OnBeforeCellPaint) {
        c.Font = Font;
        OnBeforeCellPaint(*this, c, Node, Column, cpmPaint, PaintInfo.CellRect, PaintInfo.ContentRect);
    }
    c.Brush.Clear = false;
    c.Pen.Style = psSolid;
    c.Pen.Width = 1.0f;
    const bool GridExt = FOptions->MiscOptions().Has(toGridExtensions);
    const bool FullRow = FOptions->SelectionOptions().Has(toFullRowSelect);
    TRect Inner = PaintInfo.ContentRect;
    if (!GridExt && PaintInfo.NodeWidth < Inner.Width()) {
        switch (PaintInfo.Alignment) {
        case taLeftJustify:
            Inner.Right = Inner.Left + PaintInfo.NodeWidth;
            break;
        case taRightJustify:
            Inner.Left = Inner.Right - PaintInfo.NodeWidth;
            break;
        case taCenter:
            Inner.Left = (Inner.Left + Inner.Right - PaintInfo.NodeWidth) / 2;
            Inner.Right = Inner.Left + PaintInfo.NodeWidth;
            break;
        }
    }
    const TRamuloPaintOptions Paint = FOptions->PaintOptions();
    const bool Focused = (FWindow && FWindow->Focused()) || Paint.Has(toPopupMode);
    if ((Column == FFocusedColumn || FullRow) && PaintInfo.PaintOptions.Has(pfSelection)) {
        bool Highlight = false;
        if (Node == DropTargetNode && (LastDropMode == dmOnNode || Node->States.Has(vsSelected))) {
            c.Brush.Color = ColorToWebColor(Colors.DropTargetColor, 255);
            c.Pen.Color = ColorToWebColor(Colors.DropTargetBorderColor, 255);
            Highlight = true;
        } else if (Node->States.Has(vsSelected)) {
            c.Brush.Color =
                ColorToWebColor(Focused ? Colors.FocusedSelectionColor : Colors.UnfocusedSelectionColor, 255);
            c.Pen.Color = ColorToWebColor(
                Focused ? Colors.FocusedSelectionBorderColor : Colors.UnfocusedSelectionBorderColor, 255);
            Highlight = true;
        }
        if (Highlight) {
            if (GridExt || FullRow) Inner = PaintInfo.CellRect;
            if (!Inner.IsEmpty()) {
                if (Paint.Has(toUseBlendedSelection)) {
                    FillWith(c, lantra::WebColorWithAlpha(c.Brush.Color, SelectionBlendFactor), Inner);
                } else {
                    c.RoundRect(static_cast<float>(Inner.Left), static_cast<float>(Inner.Top),
                                static_cast<float>(Inner.Width()), static_cast<float>(Inner.Height()),
                                static_cast<float>(SelectionCurveRadius) / 2);
                }
            }
        }
    }
    if (PaintInfo.PaintOptions.Has(pfFocusRect) && Focused && Node == FFocusedNode && Column == FFocusedColumn)
        FrameRectPen(c, GridExt ? PaintInfo.CellRect : Inner, ColorToWebColor(0x808080, 255), true);
}

void TRamuloBaseTree::DrawDottedHLine(TNodePaintInfo& PaintInfo, int32_t Left, int32_t Right, int32_t Top)
{
    TTreeDrawingCanvas& c = *PaintInfo.Canvas;
    const TCanvasPen Saved = c.Pen;
    c.Pen = {c.Font.Color, 1.0f, psDot};
    c.Line(static_cast<float>(Left), static_cast<float>(Top) + 0.5f, static_cast<float>(Right),
           static_cast<float>(Top) + 0.5f);
    c.Pen = Saved;
}

void TRamuloBaseTree::DrawDottedVLine(TNodePaintInfo& PaintInfo, int32_t Top, int32_t Bottom, int32_t Left)
{
    TTreeDrawingCanvas& c = *PaintInfo.Canvas;
    const TCanvasPen Saved = c.Pen;
    c.Pen = {c.Font.Color, 1.0f, psDot};
    c.Line(static_cast<float>(Left) + 0.5f, static_cast<float>(Top), static_cast<float>(Left) + 0.5f,
           static_cast<float>(Bottom));
    c.Pen = Saved;
}

void TRamuloBaseTree::PaintSelectionRectangle(TTreeDrawingCanvas& Canvas, TRect R)
{
    if (DrawSelectionMode == smDottedRectangle && !HasState(tsUseThemes)) {
        FrameRectPen(Canvas, R, ColorToWebColor(0x808080, 255), true);
        return;
    }
    FillWith(Canvas, ColorToWebColor(Colors.SelectionRectangleBlendColor, SelectionBlendFactor), R);
    FrameRectPen(Canvas, R, ColorToWebColor(Colors.SelectionRectangleBorderColor, 255), false);
}

void TRamuloBaseTree::PaintDropMark(TTreeDrawingCanvas& Canvas, PRamuloNode, const TRect& R)
{
    if (LastDropMode == dmAbove || LastDropMode == dmBelow)
        FRenderer->DrawDropMark(Canvas, R, LastDropMode == dmAbove, ColorToWebColor(Colors.DropMarkColor, 255));
}

// --- decorations ------------------------------------------------------------------------------

uint32_t TRamuloBaseTree::ComputeLineTypes(PRamuloNode Node, std::vector<TRamuloLineType>& LineTypes)
{
    const TRamuloPaintOptions Paint = FOptions->PaintOptions();
    const bool ShowRoot = Paint.Has(toShowRoot);
    uint32_t Count = 0;
    size_t n = ShowRoot ? 1 : 0;
    for (PRamuloNode a = Node; a->Parent != FRoot; a = a->Parent) {
        ++n;
        if (a->Parent->States.Has(vsSelected)) ++Count;
    }
    LineTypes.assign(n, ltNone);
    if (!Paint.Has(toShowTreeLines) || n == 0) return Count;
    auto HasNext = [this](PRamuloNode x) { return GetNextVisibleSiblingNoInit(x) != nullptr; };
    auto HasPrev = [this](PRamuloNode x) { return GetPreviousVisibleSiblingNoInit(x) != nullptr; };
    const bool TopLevel = Node->Parent == FRoot;
    if (Paint.Has(toChildrenAbove)) {
        // Entries from the node's own (last) down to the top-level ancestor's (entry 0 with the root).
        size_t i = n - 1;
        if (HasPrev(Node))
            LineTypes[i] = (!TopLevel || HasNext(Node)) ? ltTopDownRight : ltTopRight;
        else
            LineTypes[i] = (!TopLevel || HasNext(Node)) ? ltBottomRight : ltRight;
        if (!ShowRoot && TopLevel) LineTypes.clear();
        for (PRamuloNode a = Node->Parent; a != FRoot && i > 0; a = a->Parent) {
            --i;
            if (!ShowRoot && a->Parent == FRoot) break;
            LineTypes[i] = HasPrev(a) ? ltTopDown : ltNone;
        }
        return Count;
    }
    if (!TopLevel) {
        size_t i = n - 1;
        LineTypes[i] = HasNext(Node) ? ltTopDownRight : ltTopRight;
        for (PRamuloNode a = Node->Parent; a->Parent != FRoot && i > 0; a = a->Parent)
            LineTypes[--i] = HasNext(a) ? ltTopDown : ltNone;
    }
    if (ShowRoot && Paint.Has(toShowRootTreeLines)) {
        if (TopLevel) {
            const bool First = !HasPrev(Node), Last = !HasNext(Node);
            LineTypes[0] = First && Last ? ltRight : Last ? ltTopRight : First ? ltBottomRight : ltTopDownRight;
        } else {
            PRamuloNode Top = Node;
            while (Top->Parent != FRoot) Top = Top->Parent;
            LineTypes[0] = HasNext(Top) ? ltTopDown : ltNone;
        }
    }
    return Count;
}

void TRamuloBaseTree::ComputeRowAlignment(PRamuloNode Node, int32_t& VAlign, int32_t& ButtonY)
{
    const int32_t RowHeight = static_cast<int32_t>(GetNodeHeight(Node));
    const int32_t Cy = ButtonSize();
    switch (NodeAlignment) {
    case naFromBottom:
        VAlign = RowHeight - Node->Align;
        break;
    case naFromTop:
        VAlign = Node->Align;
        break;
    case naProportional:
        if (Images || StateImages) {
            const int32_t h = Images ? Images->Height() : StateImages->Height();
            VAlign = MulDivRound(RowHeight - h, Node->Align, 100) + h / 2;
        } else if (FOptions->PaintOptions().Has(toShowButtons)) {
            VAlign = MulDivRound(RowHeight - Cy, Node->Align, 100) + Cy / 2;
        } else {
            VAlign = MulDivRound(RowHeight, Node->Align, 100);
        }
        break;
    }
    ButtonY = VAlign - Cy / 2 - (Cy % 2);
}

void TRamuloBaseTree::DoBeforeDrawLineImage(PRamuloNode Node, int32_t Level, int32_t& PosX)
{
    if (OnBeforeDrawTreeLine) OnBeforeDrawTreeLine(*this, Node, Level, PosX);
}

void TRamuloBaseTree::PaintTreeLines(TNodePaintInfo& PaintInfo, int32_t VAlign, int32_t N,
                                     const std::vector<TRamuloLineType>& LineTypes)
{
    TTreeDrawingCanvas& c = *PaintInfo.Canvas;
    const PRamuloNode Node = static_cast<PRamuloNode>(PaintInfo.Node);
    const bool Rtl = PaintInfo.BidiMode != bdLeftToRight;
    const int32_t LevelIndent = static_cast<int32_t>(Indent);
    int32_t x = Rtl ? PaintInfo.CellRect.Right - LevelIndent : PaintInfo.CellRect.Left;
    const int32_t Step = Rtl ? -LevelIndent : LevelIndent;
    const int32_t Count = std::min<int32_t>(N, static_cast<int32_t>(LineTypes.size()));
    const int32_t RowHeight = static_cast<int32_t>(Node->NodeHeight);
    if (LineMode == lmNormal) {
        c.Font.Color = ColorToWebColor(Colors.TreeLineColor, 255);
        const int32_t FirstLevel = FOptions->PaintOptions().Has(toShowRoot) ? 0 : 1;
        for (int32_t i = 0; i < Count; ++i) {
            DoBeforeDrawLineImage(Node, i + FirstLevel, x);
            DrawLineSegment(PaintInfo, x, PaintInfo.CellRect.Top, RowHeight, VAlign - 1,
                            LineTypes[static_cast<size_t>(i)], Rtl);
            x += Step;
        }
        return;
    }
    if (!PaintInfo.PaintOptions.Has(pfGridLines)) return;
    std::vector<TRamuloLineType> Bands(static_cast<size_t>(Count), ltNone);
    const bool Open = Node->States.Has(vsExpanded) && !Node->States.Has(vsAllChildrenHidden);
    for (int32_t i = Count - 1; i >= 0; --i) {
        const TRamuloLineType t = LineTypes[static_cast<size_t>(i)];
        const TRamuloLineType NextT = i + 1 < Count ? LineTypes[static_cast<size_t>(i + 1)] : ltNone;
        const TRamuloLineType NextB = i + 1 < Count ? Bands[static_cast<size_t>(i + 1)] : ltNone;
        TRamuloLineType& b = Bands[static_cast<size_t>(i)];
        if (Open)
            b = ltLeft;
        else if (t == ltNone || t == ltTopDown)
            b = (NextT != ltNone && NextT != ltTopRight) ? ltLeft : NextB;
        else if (t == ltLeft || t == ltLeftBottom)
            b = t;
        else
            b = ltLeftBottom;
    }
    c.Font.Color = ColorToWebColor(Colors.GridLineColor, 255);
    for (int32_t i = 0; i < Count; ++i) {
        DrawLineSegment(PaintInfo, x, PaintInfo.CellRect.Top, RowHeight - 1, VAlign - 1, Bands[static_cast<size_t>(i)],
                        Rtl);
        x += Step;
    }
}

void TRamuloBaseTree::DrawLineSegment(TNodePaintInfo& PaintInfo, int32_t X, int32_t Y, int32_t H, int32_t VAlign,
                                      TRamuloLineType Style, bool Reverse)
{
    const int32_t LevelIndent = static_cast<int32_t>(Indent);
    const int32_t Half = RoundHalfEven(LevelIndent / 2.0);
    const int32_t Mid = Y + VAlign, Bottom = Y + H, Far = Reverse ? X : X + LevelIndent;
    const int32_t Edge = Reverse ? X + LevelIndent : X;
    switch (Style) {
    case ltBottomRight:
        DrawDottedVLine(PaintInfo, Mid, Bottom, X + Half);
        DrawDottedHLine(PaintInfo, X + Half, Far, Mid);
        break;
    case ltTopDown:
        DrawDottedVLine(PaintInfo, Y, Bottom, X + Half);
        break;
    case ltTopDownRight:
        DrawDottedVLine(PaintInfo, Y, Bottom, X + Half);
        DrawDottedHLine(PaintInfo, X + Half, Far, Mid);
        break;
    case ltRight:
        DrawDottedHLine(PaintInfo, X + Half, Far, Mid);
        break;
    case ltTopRight:
        DrawDottedVLine(PaintInfo, Y, Mid, X + Half);
        DrawDottedHLine(PaintInfo, X + Half, Far, Mid);
        break;
    case ltLeft:
        DrawDottedVLine(PaintInfo, Y, Bottom, Edge);
        break;
    case ltLeftBottom:
        DrawDottedVLine(PaintInfo, Y, Bottom, Edge);
        DrawDottedHLine(PaintInfo, X, X + LevelIndent, Bottom);
        break;
    case ltNone:
        break;
    }
}

// --- content margins --------------------------------------------------------------------------

TPoint TRamuloBaseTree::GetCellContentMargin(PRamuloNode Node, TColumnIndex Column, TCellMarginKind Kind,
                                             TTreeDrawingCanvas* Canvas)
{
    if (!OnBeforeCellPaint) return {};
    TTreeDrawingCanvas* c = Canvas ? Canvas : MeasuringCanvas();
    if (!c) c = &FPaintInfoCanvas;
    const TRect Cell = GetDisplayRect(Node, Column, true, false);
    TRect Content = Cell;
    c->Font = Font;
    OnBeforeCellPaint(*this, *c, Node, Column, cpmGetContentMargin, Cell, Content);
    switch (Kind) {
    case mkLeadingOnly:
        return {Content.Left - Cell.Left, Content.Top - Cell.Top};
    case mkTrailingOnly:
        return {Cell.Right - Content.Right, Cell.Bottom - Content.Bottom};
    case mkBothAxes:
        break;
    }
    return {Cell.Width() - Content.Width(), Cell.Height() - Content.Height()};
}

} // namespace ramulo
