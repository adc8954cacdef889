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

// Draws the tree for a paint message. Paint cuts the update rectangle into a header part and one
// or two node areas, and PaintTree renders each area into an off-screen bitmap that is then copied
// to the device context. A pass walks the rows downwards from the top of its window; for each row
// it works out line types and alignment, fills the background and then paints the cells. One
// TNodePaintInfo record is reused for all of them and carries the column, rectangles and image
// slots from step to step. The tsPainting state keeps passes from nesting.
int32_t RoundHalfEven(double V)
{
    return static_cast<int32_t>(std::nearbyint(V));
}

// Rectangles that don't overlap give an all-zero result instead of an inverted one: rows 0 to 50
// against rows 60 to 90 would yield top 60 and bottom 50, which is returned as {}.
TRect Intersect(const TRect& A, const TRect& B)
{
    TRect r{std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right), std::min(A.Bottom, B.Bottom)};
    if (r.IsEmpty()) return {};
    return r;
}

// Swaps left and right for right-to-left cells; centred content stays centred.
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
        // PaintTree closes the surface itself on the normal path, before it copies the bitmap.
        // This covers the other ways out, such as an exception thrown by an event handler.
        if (FBitmap.Drawing()) FBitmap.EndDraw();
        FTree.DoStateChange({}, {tsPainting});
    }
    // A copy would clear tsPainting when it is destroyed, while the first scope is still painting.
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

// The bitmap belongs to the canvas it was created with, so it is dropped here and PaintBitmap
// makes a new one on the next use. The image cache is detached first because PaintTree had pointed
// it at the target of that bitmap's surface.
void TRamuloBaseTree::SetPaintCanvas(lantra::TLantraCanvas* Canvas)
{
    FImageCache.SetCanvas(nullptr);
    FPaintBitmap.reset();
    FPaintCanvas = Canvas;
}

// Created on first use and kept between paint messages until SetPaintCanvas drops it.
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

// A positive setting overrides the width of the list: with a list 16 wide, a setting of 0 gives 16
// and a setting of 24 gives 24. Without a list the setting is returned as it is, even when it is
// 0.
int32_t TRamuloBaseTree::ImageSlotWidth(TRamuloImageKind Kind) const
{
    const TTreeImageList* list = Kind == ikState ? StateImages : Images;
    const int32_t setting = Kind == ikState ? StateImagesWidth : ImagesWidth;
    if (!list) return setting;
    return setting > 0 ? setting : list->Width();
}

// Tells how far right-to-left content must move to end at the right edge. With a bar of 17 shown,
// a client width of 300 and a range of 250, the slack is 50, or 33 with the bar excluded. At a
// client width of 260 the slack doesn't cover the bar as well, so the result is 17, or 0 with the
// bar excluded.
int32_t TRamuloBaseTree::RightToLeftOffset(bool ExcludeScrollBar)
{
    int32_t r = 0;
    const bool vertical =
        ScrollBars == ssVertical || ScrollBars == ssBoth || ScrollBars == ssAutoVertical || ScrollBars == ssAutoBoth;
    const int32_t bar = FWindow ? FWindow->VerticalScrollBarWidth() : 17;
    // The bar counts as shown only if the scroll bar setting allows a vertical one and the content
    // is taller than the client area.
    const bool barShown = vertical && ClientHeightOf() < FRangeY;
    if (barShown) r = bar;
    const int32_t headerWidth = ClientWidthOf();
    if (headerWidth >= FRangeX + r) r = headerWidth - FRangeX;
    if (ExcludeScrollBar && barShown) r -= bar;
    return r;
}

// --- the paint message ------------------------------------------------------------------------

void TRamuloBaseTree::Paint(void* DC, const TRect& UpdateRect)
{
    lantra::TLantraBitmap& bitmap = PaintBitmap();
    // Never below 1.0; a bitmap without a canvas also counts as 1.0.
    FImageScale = std::max(1.0, static_cast<double>(bitmap.Canvas() ? bitmap.Canvas()->ScaleFactor() : 1.0f));
    FRenderer->Dark = IsWindowColorDark();
    const int32_t rtl = UseRightToLeftAlignment() && FHeader->UseColumns() ? RightToLeftOffset(true) : 0;
    // The image scale and the dark flag are already refreshed at this point, even if there is
    // nothing to draw.
    if (UpdateRect.IsEmpty()) return;
    const bool headerShown = FHeader->Options().Has(hoVisible);
    const int32_t hh = headerShown ? FHeader->Height() : 0;
    const TRect headerRect{0, 0, FWindow ? FWindow->ClientWidth() : Width, hh};
    // The header is drawn straight to the device context and not through the bitmap, and is
    // skipped if the update doesn't touch it.
    auto paintHeader = [&] {
        if (headerShown && !Intersect(headerRect, UpdateRect).IsEmpty())
            FHeader->PaintHeader(DC, headerRect, -EffectiveOffsetX());
    };
    const int32_t fixed = FHeader->Columns().VisibleFixedWidth();
    // Without fixed columns a single pass is enough, since all columns scroll together.
    if (fixed == 0) {
        TRect window = UpdateRect;
        // Target is where the piece lands in client coordinates, while window is turned step by
        // step into the matching area of the tree.
        TPoint target{window.Left, window.Top};
        if (headerShown) {
            // An update that starts inside the header is cut to the area below it. With a header
            // of 20, rows 10 to 60 become window rows 0 to 40 with the target at 20. An update
            // that ends inside the header, say at row 15, gets bottom -5, and PaintTree returns on
            // the empty window.
            if (window.Top < hh) {
                window.Top = 0;
                target.Y = hh;
            } else {
                window.Top -= hh;
            }
            window.Bottom -= hh;
        }
        paintHeader();
        // From client to tree coordinates. The vertical offset is negative when scrolled down: at
        // -200, client row 0 shows tree row 200.
        window.Offset(EffectiveOffsetX() - rtl, -FOffsetY);
        PaintTree(DC, window, target, DefaultPaintFlags);
        return;
    }
    // This rectangle starts at 0 below the header, so the update is moved up by the header height
    // to match it.
    const TRect client{0, 0, FWindow ? FWindow->ClientWidth() : Width,
                       (FWindow ? FWindow->ClientHeight() : Height) - hh};
    TRect update = UpdateRect;
    update.Offset(0, -hh);
    // First pass: the fixed columns. The horizontal scroll offset is left out when the window is
    // shifted, which is what holds these columns in place.
    TRect window = Intersect({client.Left, client.Top, fixed, client.Bottom}, update);
    paintHeader();
    if (window.Top < window.Bottom) {
        const TPoint target{window.Left, window.Top + hh};
        window.Offset(-rtl, -FOffsetY);
        PaintTree(DC, window, target, DefaultPaintFlags);
    }
    if (fixed <= client.Right) {
        // Second pass: the rest, starting at the right edge of the fixed part. With a fixed width
        // of 80 and a scroll offset of 50 it shows the tree from x 130, so scrolled columns
        // disappear behind the fixed ones.
        window = Intersect({fixed, client.Top, client.Right, client.Bottom}, update);
        if (!window.IsEmpty()) {
            const TPoint target{window.Left, window.Top + hh};
            window.Offset(EffectiveOffsetX() - rtl, -FOffsetY);
            PaintTree(DC, window, target, DefaultPaintFlags);
        }
    }
}

// --- one pass into the off-screen surface -----------------------------------------------------

void TRamuloBaseTree::PaintTree(void* DC, TRect Window, TPoint Target, TTreePaintFlags PaintOptions)
{
    // A handler that triggers another paint during a pass ends up here and returns, so the shared
    // bitmap and canvas are not started twice.
    if (Window.IsEmpty() || HasState(tsPainting)) return;
    DoStateChange({tsPainting});
    lantra::TLantraBitmap& bitmap = PaintBitmap();
    TPaintScope scope(*this, bitmap);
    const bool selectedOnly = PaintOptions.Has(pfSelectedOnly);
    // A selected-only pass starts from a transparent surface and is copied without the opaque flag
    // at the end, so the places of skipped rows stay see-through.
    const TLantraWebColor clear = selectedOnly ? lantra::WebColorTransparent() : ColorToWebColor(Color, 255);
    lantra::TLantraDrawingCanvas* surface = bitmap.BeginDrawScaled(DC, Window.Width(), Window.Height(), clear, 1.0f);
    // The scope object still clears tsPainting on this way out.
    if (!surface) return;
    FPaintInfoCanvas.BindTo(surface);
    FImageCache.SetCanvas(surface->Target());
    TTreeDrawingCanvas& c = FPaintInfoCanvas;
    c.Pen = {};
    c.Brush = {};
    TNodePaintInfo pi;
    pi.Canvas = &c;
    {
        // This inner block ends before EndDraw, so the saved canvas state is restored while the
        // surface is still open.
        TCanvasStateScope whole(c);
        // From here on drawing is in client coordinates; the pixel at Target lands in the corner
        // of the bitmap.
        c.Translate(static_cast<float>(-Target.X), static_cast<float>(-Target.Y));
        c.Font = Font;
        if (OnBeforePaint) OnBeforePaint(*this, c);

        // Normalized because the user may drag the rectangle up or to the left, which leaves its
        // corners swapped.
        TRect selRect = NewSelectionRect.Normalized();
        const bool drawSelRect = (HasState(tsDrawSelPending) || HasState(tsDrawSelecting)) && !selRect.IsEmpty() &&
                                 HasState(tsLeftButtonDown);
        const TRamuloPaintOptions paint = FOptions->PaintOptions();
        const TRamuloSelectionOptions sel = FOptions->SelectionOptions();
        const bool focused = FWindow && FWindow->Focused();
        // Clearing the flag here affects the whole pass, as each row and cell starts from a copy
        // of PaintOptions.
        if (paint.Has(toAlwaysHideSelection) || (!focused && paint.Has(toHideSelection)))
            PaintOptions.Exclude(pfSelection);
        if (paint.Has(toHideFocusRect)) PaintOptions.Exclude(pfFocusRect);
        const bool useColumns = FHeader->UseColumns();
        TRamuloColumns& cols = FHeader->Columns();
        // At least as wide as the client area, so row handlers and drop marks reach the right edge
        // when the columns are narrower.
        TRect itemRect{0, 0, std::max(ClientWidthOf(), FRangeX), 0};

        int32_t nodeTop = 0;
        PRamuloNode node = GetNodeAt(0, Window.Top, false, nodeTop);
        // With no node at the top of the window, rowTop becomes Target.Y and the whole piece is
        // handled as the area below the last row.
        if (!node) nodeTop = Window.Top;
        // The rectangle is kept relative to the top of the current row. If it starts at tree row
        // 100 and the first row at 40, it is at 60 for that row; after a row 20 high it is at 40
        // for the next.
        selRect.Offset(0, -nodeTop);
        const int32_t targetBottom = Target.Y + Window.Height();
        // The first row may begin above the piece. With the window at tree row 45, a node top of
        // 40 and Target.Y 20, the row starts at 15 and its first five pixels fall outside the
        // bitmap.
        int32_t rowTop = Target.Y + nodeTop - Window.Top;
        const int32_t bs = ButtonSize();
        // Centres the button within one indent. With an indent of 18 and a button of 9, 4.5 is
        // rounded to the even 4 and the button starts at 5. This value stays for all rows when
        // toFixedIndent is set.
        int32_t buttonX = RoundHalfEven((static_cast<double>(Indent) - bs) / 2.0) + 1;
        std::vector<TRamuloLineType> lines;

        while (node) {
            // Fills lines for this row and returns how many ancestors are selected. The size of
            // lines doubles as the number of indent levels.
            const uint32_t selectedAncestors = ComputeLineTypes(node, lines);
            const int32_t indentSize = static_cast<int32_t>(lines.size());
            // The button moves one indent to the right per level: with the numbers above, a node
            // with two levels gets 4 + 18 + 1 = 23.
            if (!paint.Has(toFixedIndent))
                buttonX = RoundHalfEven((static_cast<double>(Indent) - bs) / 2.0) +
                          (indentSize - 1) * static_cast<int32_t>(Indent) + 1;
            if (!node->States.Has(vsInitialized)) InitNode(node);
            uint32_t depth = selectedAncestors;
            if (node->States.Has(vsSelected) && !paint.Has(toChildrenAbove)) ++depth;
            // Measuring comes before the height is read, as everything below in the row depends on
            // it.
            MeasureNode(node);
            const int32_t h = node->NodeHeight;
            nodeTop += h;
            // A selected-only pass draws a row only with a depth above zero. Skipped rows still
            // advance rowTop, so the drawn ones keep their places.
            if (depth > 0 || !selectedOnly) {
                ++FWork.PaintedRows;
                TCanvasStateScope row(c);
                // Within a row, x is in tree coordinates and y starts at 0 at the top of the row.
                // The row and cell painters count on this.
                c.Translate(static_cast<float>(Target.X - Window.Left), static_cast<float>(rowTop));
                ClipToRect(c, {Window.Left, 0, Window.Right, h});
                c.Brush.Clear = false;
                c.Pen.Style = psSolid;
                c.Pen.Width = 1.0f;
                c.Font = Font;
                itemRect.Bottom = h;
                int32_t vAlign = 0, buttonY = 0;
                ComputeRowAlignment(node, vAlign, buttonY);
                bool customDraw = false;
                if (OnBeforeItemPaint) OnBeforeItemPaint(*this, c, node, itemRect, customDraw);
                // A handler that draws the item itself replaces the background and the cells. The
                // after-paint event, the drop mark and the selection rectangle still follow.
                if (!customDraw) {
                    pi.PaintOptions = PaintOptions;
                    pi.Node = node;
                    PaintRowBackground(pi, {Window.Left, rowTop, Window.Right, rowTop + h});
                    pi.CellRect = itemRect;
                    pi.Column = NoColumn;
                    pi.Position = 0;
                    if (useColumns) {
                        pi.Column = cols.FirstVisibleColumn();
                        if (pi.Column < 0)
                            pi.Column = InvalidColumn;
                        else {
                            const TRamuloColumn& col = cols[pi.Column];
                            pi.Position = static_cast<int32_t>(col.Position());
                            pi.CellRect.Left = col.Left();
                            pi.CellRect.Right = col.Left() + col.Width();
                        }
                    }
                    // Without columns the body runs once and leaves through the break. With
                    // columns it stops at the first one that starts beyond the right edge of the
                    // window.
                    while (!useColumns || (pi.Column >= NoColumn && pi.CellRect.Left < Window.Right)) {
                        TRamuloColumn* col = useColumns ? &cols[pi.Column] : nullptr;
                        pi.BidiMode = col ? col->BiDiMode : BiDiMode;
                        pi.Alignment = col ? col->Alignment : Alignment;
                        pi.PaintOptions = PaintOptions;
                        // The column colour is dropped where it would cover something the row
                        // background has to show: a full-row selection, or the row's own colour
                        // for a column that takes its parent's.
                        if (!useColumns ||
                            (node->States.Has(vsSelected) && sel.Has(toFullRowSelect) &&
                             PaintOptions.Has(pfSelection)) ||
                            (col && col->Options().Has(coParentColor)))
                            pi.PaintOptions.Exclude(pfColumnColor);
                        const bool main = pi.Column == FHeader->MainColumn();
                        if (pi.BidiMode != bdLeftToRight) pi.Alignment = Mirrored(pi.Alignment);
                        TColumnIndex next;
                        if (!useColumns || (col->Visible() && (main || !PaintOptions.Has(pfMainColumnOnly)))) {
                            // The next column is fetched even if this cell ends left of the window
                            // and is not painted; otherwise the walk would stop there.
                            next = AdjustCellRect(pi);
                            if (Window.Left < pi.CellRect.Right) {
                                TCanvasStateScope cell(c);
                                PaintCell(pi, indentSize, vAlign, buttonX, buttonY, lines);
                            }
                            if (!useColumns) break;
                        } else {
                            next = cols.NextVisibleColumn(pi.Column);
                        }
                        if (next < 0) break;
                        pi.Column = next;
                        const TRamuloColumn& n = cols[next];
                        pi.Position = static_cast<int32_t>(n.Position());
                        pi.CellRect = {n.Left(), 0, n.Left() + n.Width(), h};
                        pi.ContentRect.Bottom = h;
                    }
                }
                if (OnAfterItemPaint) OnAfterItemPaint(*this, c, node, itemRect);
                if (node == DropTargetNode && paint.Has(toShowDropmark) && PaintOptions.Has(pfDropMark))
                    PaintDropMark(c, node, itemRect);
                if (drawSelRect) PaintSelectionRectangle(c, selRect);
            }
            rowTop += h;
            if (rowTop >= targetBottom) break;
            // Keeps the selection rectangle relative to the row that comes next, or to the area
            // below the rows when this was the last one.
            selRect.Offset(0, -h);
            node = GetNextVisible(node, true);
        }

        // The area below the last row.
        if (rowTop < targetBottom && !selectedOnly) {
            TCanvasStateScope area(c);
            // Here x 0 is the left edge of the window and not of the tree, unlike inside a row.
            // That is why column edges and the selection rectangle are moved by -Window.Left
            // below.
            c.Translate(static_cast<float>(Target.X), static_cast<float>(rowTop));
            const TRect r{0, 0, Window.Width(), targetBottom - rowTop};
            ClipToRect(c, r);
            bool handled = false;
            if (OnPaintBackground) OnPaintBackground(*this, c, r, handled);
            if (!handled && useColumns) {
                const TColumnIndex last = cols.LastVisibleColumn();
                // Columns are continued below the last row with their own colour. Those with
                // coParentColor keep the colour the surface was cleared with.
                for (TColumnIndex i = cols.FirstVisibleColumn(); i >= 0; i = cols.NextVisibleColumn(i)) {
                    const TRamuloColumn& col = cols[i];
                    const int32_t l = col.Left(), rt = col.Left() + col.Width();
                    if (!col.Options().Has(coParentColor))
                        FillWith(c, ColorToWebColor(col.Color, 255), {l - Window.Left, 0, rt - Window.Left, r.Bottom});
                    // With hoAutoResize the last column has no line at its right edge; PaintCell
                    // follows the same rule for the rows.
                    if (PaintOptions.Has(pfGridLines) && paint.Has(toShowVertGridLines) &&
                        paint.Has(toFullVertGridLines) && !(FHeader->Options().Has(hoAutoResize) && i == last)) {
                        c.Font.Color = ColorToWebColor(Colors.GridLineColor, 255);
                        DrawDottedVLine(pi, 0, r.Bottom, rt - Window.Left - 1);
                    }
                }
            }
            if (drawSelRect) {
                TRect s = selRect;
                s.Offset(-Window.Left, 0);
                PaintSelectionRectangle(c, s);
            }
        }

        // The empty-list message, centred in the client area below the header.
        if (FRoot->ChildCount == 0 && !EmptyListMessage.empty() && !selectedOnly) {
            c.Font = Font;
            c.Font.Color = ColorToWebColor(clGrayText, 255);
            const TTextOptions o = TextOptionsFor(taCenter, BiDiMode, false);
            const int32_t w = FWindow ? FWindow->ClientWidth() : Width;
            const int32_t hgt = (FWindow ? FWindow->ClientHeight() : Height) - HeaderHeightShown();
            // Target minus Window turns the tree's origin into a client position whichever piece
            // is updated. Unscrolled with a header of 20, an update at client row 70 has
            // Window.Top 50, so the message area starts at 20, just below the header.
            c.DrawTextLayout(EmptyListMessage, o, static_cast<float>(Target.X - Window.Left),
                             static_cast<float>(Target.Y - Window.Top), static_cast<float>(w), static_cast<float>(hgt));
        }
        if (OnAfterPaint) OnAfterPaint(*this, c);
    }
    // The surface is closed and the drawing canvas let go of it before the finished bitmap is
    // copied.
    bitmap.EndDraw();
    FPaintInfoCanvas.BindTo(nullptr);
    BlitPaintBitmap(bitmap, DC, Target.X, Target.Y, Window.Width(), Window.Height(), !selectedOnly);
}

// Gives the column to paint after this one and leaves the rectangle untouched. A cell without a
// column has no successor and yields InvalidColumn, which ends nothing but the one-cell row.
TColumnIndex TRamuloBaseTree::AdjustCellRect(TNodePaintInfo& PaintInfo)
{
    return PaintInfo.Column >= 0 ? FHeader->Columns().NextVisibleColumn(PaintInfo.Column) : InvalidColumn;
}

// --- one cell ---------------------------------------------------------------------------------

void TRamuloBaseTree::PlaceImage(int32_t W, int32_t H, TBiDiMode BidiMode, int32_t VAlign, TRect& R,
                                 TNodeImageInfo& Info)
{
    // Takes the image's width and a gap of 2 off the leading side of R, so the next image or the
    // text starts behind it. With a left edge of 4 and a width of 16 the image sits at 4 and R
    // starts at 22. In a right-to-left cell with a right edge of 100 it sits at 84 and R ends at
    // 82.
    if (BidiMode == bdLeftToRight) {
        Info.XPos = R.Left;
        R.Left += W + 2;
    } else {
        Info.XPos = R.Right - W;
        R.Right -= W + 2;
    }
    // Centres the image on VAlign: 9 with a height of 16 puts the top at 1.
    Info.YPos = R.Top + VAlign - H / 2;
}

// Each kind of check image takes four indexes in a row: normal, hot, pressed, disabled. A checked
// check box starts at 13, so it is 14 when hot and 16 when disabled. Disabled wins over pressed,
// and pressed over hot. A mixed state uses 17 to 20 for radio buttons too. The result -1 means no
// check image.
int32_t TRamuloBaseTree::GetCheckImageIndex(PRamuloNode Node) const
{
    if (!Node || Node->CheckType == ctNone) return -1;
    const TCheckState s = Node->CheckState;
    int32_t base;
    if (IsMixed(s))
        base = 17;
    else if (Node->CheckType == ctRadioButton)
        base = IsChecked(s) ? 5 : 1;
    else
        base = IsChecked(s) ? 13 : 9;
    if (Node->States.Has(vsDisabled) || !Enabled) return base + 3;
    if (s == csUncheckedPressed || s == csCheckedPressed || s == csMixedPressed) return base + 2;
    if (Node == HotNode) return base + 1;
    return base;
}

// The order matters. Images first claim their space in the content rectangle, then the indent
// moves everything inwards, then the grid lines take a pixel off the edges. Only after that are
// the rectangles final for the background, tree lines, button, images and text.
void TRamuloBaseTree::PaintCell(TNodePaintInfo& PaintInfo, int32_t IndentSize, int32_t VAlign, int32_t ButtonX,
                                int32_t ButtonY, const std::vector<TRamuloLineType>& LineTypes)
{
    ++FWork.PaintedCells;
    TTreeDrawingCanvas& c = *PaintInfo.Canvas;
    const PRamuloNode node = static_cast<PRamuloNode>(PaintInfo.Node);
    const TColumnIndex column = PaintInfo.Column;
    const bool main = column == FHeader->MainColumn();
    const bool ltr = PaintInfo.BidiMode == bdLeftToRight;
    const bool useColumns = FHeader->UseColumns();
    const TRamuloPaintOptions paint = FOptions->PaintOptions();
    const int32_t n = paint.Has(toFixedIndent) ? 1 : IndentSize;

    // Stored for PaintCellBackground, which narrows the selection to this width.
    PaintInfo.NodeWidth = DoGetNodeWidth(node, column);
    PaintInfo.ContentRect = PaintInfo.CellRect;
    if (ltr)
        PaintInfo.ContentRect.Left += static_cast<int32_t>(Margin);
    else
        PaintInfo.ContentRect.Right -= static_cast<int32_t>(Margin);
    // The record is shared by all cells of the pass, so an index left from the previous cell would
    // draw its image here again.
    for (TNodeImageInfo& i : PaintInfo.ImageInfo) i = {};

    if (main && FOptions->MiscOptions().Has(toCheckSupport)) {
        const int32_t index = GetCheckImageIndex(node);
        if (index >= 0) {
            PlaceImage(CheckImageWidth(), CheckImageHeight(), PaintInfo.BidiMode, VAlign, PaintInfo.ContentRect,
                       PaintInfo.ImageInfo[isCheck]);
            PaintInfo.ImageInfo[isCheck].Index = index;
        }
    }
    auto fetch = [&](TRamuloImageKind Kind, TNodeImageSlot Slot, TTreeImageList* List) {
        TNodeImageInfo& info = PaintInfo.ImageInfo[Slot];
        info.Index = -1;
        info.Ghosted = false;
        TTreeImageList* chosen = DoGetImageIndex(node, Kind, column, info.Ghosted, info.Index);
        // A list named by the handler goes before the tree's own.
        info.Images = chosen ? chosen : List;
        if (info.Index >= 0 && info.Images) {
            // A list of the handler's own is drawn at its own size; the tree's at the slot's width.
            const TTreeImageList* l = info.Images;
            const int32_t w = l == List ? ImageSlotWidth(Kind) : l->Width();
            // The height follows the slot's width in proportion: a list of 16 by 12 drawn 24 wide
            // becomes 18 high.
            const int32_t h = l->Width() > 0 ? MulDivRound(l->Height(), w, l->Width()) : l->Height();
            PlaceImage(w, h, PaintInfo.BidiMode, VAlign, PaintInfo.ContentRect, info);
        } else {
            // An index without a list is reset, as the drawing code further down tests the index
            // alone.
            info.Index = -1;
        }
    };
    if (StateImages || OnGetImageIndexEx) fetch(ikState, isState, StateImages);
    // Selected nodes are asked for a different kind of image, but both kinds share one slot and
    // one default list.
    if (Images || OnGetImageIndexEx) fetch(node->States.Has(vsSelected) ? ikSelected : ikNormal, isNormal, Images);
    if (main) {
        // The images were placed from the edge of the cell as if there were no indent. With two
        // levels of 18 the content and the images now move 36 to the right, or 36 to the left in a
        // right-to-left cell.
        int32_t d = n * static_cast<int32_t>(Indent);
        if (ltr)
            PaintInfo.ContentRect.Left += d;
        else {
            PaintInfo.ContentRect.Right -= d;
            d = -d;
        }
        for (TNodeImageSlot s : {isNormal, isState, isCheck}) PaintInfo.ImageInfo[s].XPos += d;
    }
    if (useColumns) ClipToRect(c, PaintInfo.CellRect);

    TRect& cell = PaintInfo.CellRect;
    if (PaintInfo.PaintOptions.Has(pfGridLines) && paint.Has(toShowHorzGridLines)) {
        c.Font.Color = ColorToWebColor(Colors.GridLineColor, 255);
        // In band mode the line leaves out the indent, where PaintTreeLines draws the band
        // borders.
        if (main && LineMode == lmBands) {
            const int32_t bandIndent = (paint.Has(toFixedIndent) ? 1 : IndentSize) * static_cast<int32_t>(Indent);
            if (ltr)
                DrawDottedHLine(PaintInfo, cell.Left + bandIndent, cell.Right - 1, cell.Bottom - 1);
            else
                DrawDottedHLine(PaintInfo, cell.Left, cell.Right - bandIndent - 1, cell.Bottom - 1);
        } else {
            DrawDottedHLine(PaintInfo, cell.Left, cell.Right, cell.Bottom - 1);
        }
        // The line's pixel is taken off both rectangles so that the background doesn't paint over
        // it.
        --cell.Bottom;
        --PaintInfo.ContentRect.Bottom;
    }
    if (useColumns && PaintInfo.PaintOptions.Has(pfGridLines) && paint.Has(toShowVertGridLines) &&
        !(FHeader->Options().Has(hoAutoResize) && PaintInfo.Position == FHeader->Columns().Count() - 1)) {
        // An empty right-to-left cell gets no line, but it still gives up the pixel, so the cell
        // widths stay equal.
        if (ltr || !ColumnIsEmpty(node, column)) {
            c.Font.Color = ColorToWebColor(Colors.GridLineColor, 255);
            DrawDottedVLine(PaintInfo, cell.Top, cell.Bottom, cell.Right - 1);
        }
        --cell.Right;
        --PaintInfo.ContentRect.Right;
    }

    PaintCellBackground(PaintInfo);

    if (main) {
        if (paint.Has(toShowTreeLines)) PaintTreeLines(PaintInfo, VAlign, n, LineTypes);
        // With toAutoHideButtons a node whose children are all hidden shows no button, as there
        // would be nothing to expand.
        if (paint.Has(toShowButtons) && node->States.Has(vsHasChildren) &&
            !(node->States.Has(vsAllChildrenHidden) && FOptions->AutoOptions().Has(toAutoHideButtons))) {
            const int32_t size = ButtonSize();
            // Mirrored from the right edge for right-to-left cells: an edge at 200, ButtonX 5 and
            // size 9 give x 186, which leaves the same 5 pixels on the outer side.
            const int32_t x = ltr ? cell.Left + ButtonX : cell.Right - ButtonX - size;
            const int32_t y = cell.Top + ButtonY;
            FRenderer->DrawExpandButton(c, {x, y, x + size, y + size}, node->States.Has(vsExpanded),
                                        paint.Has(toHotTrack) && node == HotButtonNode);
        }
        const TNodeImageInfo& check = PaintInfo.ImageInfo[isCheck];
        if (check.Index >= 0) {
            // The renderer is shared by the whole tree, so a fixed light or dark check image
            // switches its flag just for this one call. The old value is put back even if drawing
            // throws; otherwise later buttons would use the wrong scheme.
            const bool dark = FRenderer->Dark;
            if (CheckImageKind == ckLight)
                FRenderer->Dark = false;
            else if (CheckImageKind == ckDark)
                FRenderer->Dark = true;
            try {
                FRenderer->DrawCheckImage(
                    c, {check.XPos, check.YPos, check.XPos + CheckImageWidth(), check.YPos + CheckImageHeight()},
                    check.Index);
            } catch (...) {
                FRenderer->Dark = dark;
                throw;
            }
            FRenderer->Dark = dark;
        }
    }
    if (PaintInfo.ImageInfo[isState].Index >= 0) PaintNodeImage(PaintInfo, isState, false);
    // The normal image alone carries an overlay; the state image is drawn without one.
    if (PaintInfo.ImageInfo[isNormal].Index >= 0) PaintNodeImage(PaintInfo, isNormal, true);
    DoPaintNode(PaintInfo);
    if (OnAfterCellPaint) OnAfterCellPaint(*this, c, node, column, PaintInfo.CellRect);
}

void TRamuloBaseTree::PaintNodeImage(TNodePaintInfo& PaintInfo, TNodeImageSlot Slot, bool DoOverlay)
{
    const PRamuloNode node = static_cast<PRamuloNode>(PaintInfo.Node);
    TNodeImageInfo& overlay = PaintInfo.ImageInfo[isOverlay];
    // Cleared for each image, so an overlay fetched for an earlier one is not reused.
    overlay = {};
    if (DoOverlay) {
        TTreeImageList* chosen = DoGetImageIndex(node, ikOverlay, PaintInfo.Column, overlay.Ghosted, overlay.Index);
        overlay.Images = chosen ? chosen : Images;
    }
    const TNodeImageInfo& info = PaintInfo.ImageInfo[Slot];
    const TRamuloPaintOptions paint = FOptions->PaintOptions();
    const TRamuloSelectionOptions sel = FOptions->SelectionOptions();
    const bool focused = FWindow && FWindow->Focused();
    TGraphicsDrawEffect effect = gdeNormal;
    // Disabled wins over shadowed. Shadowing needs blended images and either the focus or
    // toGhostedIfUnfocused. It then applies to ghosted images, and to selected nodes unless
    // full-row selection or grid extensions are on.
    if (node->States.Has(vsDisabled) || !Enabled)
        effect = gdeDisabled;
    else if ((focused || paint.Has(toGhostedIfUnfocused)) && paint.Has(toUseBlendedImages) &&
             (info.Ghosted || (node->States.Has(vsSelected) && !sel.Has(toFullRowSelect) &&
                               !FOptions->MiscOptions().Has(toGridExtensions))))
        effect = gdeShadowed;
    const TRamuloImageKind kind = Slot == isState ? ikState : ikNormal;
    // Repeats the size rule PaintCell used when it reserved the space: the tree's list gets the
    // slot's width, and a list of the handler's own gets 0. The two must stay in step, or images
    // would overlap the text.
    const int32_t w = info.Images == (kind == ikState ? StateImages : Images) ? ImageSlotWidth(kind) : 0;
    FImageCache.Draw(*PaintInfo.Canvas, info.Images, info.Index, info.XPos, info.YPos, effect, w,
                     w > 0 && info.Images && info.Images->Width() > 0
                         ? MulDivRound(info.Images->Height(), w, info.Images->Width())
                         : 0);
    // The overlay goes on top at the position of the main image and without its effect, even on a
    // disabled node.
    if (overlay.Index >= 0 && overlay.Images)
        FImageCache.Draw(*PaintInfo.Canvas, overlay.Images, overlay.Index, info.XPos, info.YPos, gdeNormal, w);
}

// --- backgrounds ------------------------------------------------------------------------------

uint32_t TRamuloBaseTree::RowIndexOf(PRamuloNode TopNode)
{
    if (FRowIndexDirty) {
        FRowIndexNodes.clear();
        for (PRamuloNode n = FRoot->FirstChild; n; n = n->NextSibling) {
            // Initialized before the test, because initialization may change whether the node is
            // visible.
            if (!n->States.Has(vsInitialized)) InitNode(n);
            if (n->States.Has(vsVisible)) FRowIndexNodes.push_back(n);
        }
        FRowIndexDirty = false;
    }
    // Top-level nodes are visited in order, so their positions grow with the sibling index.
    const auto it = std::lower_bound(FRowIndexNodes.begin(), FRowIndexNodes.end(), TopNode,
                                     [](PRamuloNode a, PRamuloNode b) { return a->Index < b->Index; });
    return it != FRowIndexNodes.end() && *it == TopNode ? static_cast<uint32_t>(it - FRowIndexNodes.begin()) : 0;
}

void TRamuloBaseTree::PaintRowBackground(TNodePaintInfo& PaintInfo, TRect R)
{
    TTreeDrawingCanvas& c = *PaintInfo.Canvas;
    const PRamuloNode node = static_cast<PRamuloNode>(PaintInfo.Node);
    TColor colour = Color;
    TItemEraseAction action = eaDefault;
    // The rectangle arrives with the row's client position, but the canvas is already moved to the
    // row, so its top goes back to 0.
    R.Offset(0, -R.Top);
    if (OnBeforeItemErase) OnBeforeItemErase(*this, c, node, R, colour, action);
    // The alternating colours need every top-level node's index: only asked for when set.
    if (colour == Color && (Colors.OddRowColor != clNone || Colors.EvenRowColor != clNone)) {
        PRamuloNode top = node;
        while (top->Parent != FRoot) top = top->Parent;
        // Positions start at 0, so the first top-level row takes OddRowColor and the second
        // EvenRowColor. Children share the colour of their top-level ancestor. If the colour
        // concerned is clNone, the tree's colour stays.
        const bool even = RowIndexOf(top) % 2 == 0;
        if (even && Colors.OddRowColor != clNone)
            colour = Colors.OddRowColor;
        else if (!even && Colors.EvenRowColor != clNone)
            colour = Colors.EvenRowColor;
    }
    c.Brush.Clear = false;
    c.Pen.Style = psSolid;
    c.Pen.Width = 1.0f;
    // With eaNone nothing is filled and what the handler drew stays; the after event still runs.
    if (action == eaNone) {
        if (OnAfterItemErase) OnAfterItemErase(*this, c, node, R);
        return;
    }
    FillWith(c, ColorToWebColor(colour, 255), R);
    const TRamuloPaintOptions paint = FOptions->PaintOptions();
    // A full-row selection is drawn once across the row, before the cells. Other erase actions and
    // blended selections skip it; PaintCellBackground adds the blended fill cell by cell.
    if (action == eaDefault && PaintInfo.PaintOptions.Has(pfSelection) &&
        FOptions->SelectionOptions().Has(toFullRowSelect) && node->States.Has(vsSelected) &&
        !paint.Has(toUseBlendedSelection)) {
        if (paint.Has(toShowHorzGridLines)) {
            FillWith(c, ColorToWebColor(colour, 255), {R.Left, R.Bottom - 1, R.Right, R.Bottom});
            // Leaves the last pixel row out of the selection for the horizontal grid line.
            --R.Bottom;
        }
        const bool focused = (FWindow && FWindow->Focused()) || paint.Has(toPopupMode);
        c.Brush.Color = ColorToWebColor(focused ? Colors.FocusedSelectionColor : Colors.UnfocusedSelectionColor, 255);
        c.Pen.Color =
            ColorToWebColor(focused ? Colors.FocusedSelectionBorderColor : Colors.UnfocusedSelectionBorderColor, 255);
        c.RoundRect(static_cast<float>(R.Left), static_cast<float>(R.Top), static_cast<float>(R.Width()),
                    static_cast<float>(R.Height()), static_cast<float>(SelectionCurveRadius) / 2);
    }
    if (OnAfterItemErase) OnAfterItemErase(*this, c, node, R);
}

// Layers go from back to front: column colour, the handler's drawing, drop target or selection,
// focus rectangle. The column colour has to come first, as it fills the whole cell.
void TRamuloBaseTree::PaintCellBackground(TNodePaintInfo& PaintInfo)
{
    TTreeDrawingCanvas& c = *PaintInfo.Canvas;
    const PRamuloNode node = static_cast<PRamuloNode>(PaintInfo.Node);
    const TColumnIndex column = PaintInfo.Column;
    if (PaintInfo.PaintOptions.Has(pfColumnColor) && FHeader->Columns().IsValidColumn(column))
        FillWith(c, ColorToWebColor(FHeader->Columns()[column].Color, 255), PaintInfo.CellRect);
    if (OnBeforeCellPaint) {
        c.Font = Font;
        OnBeforeCellPaint(*this, c, node, column, cpmPaint, PaintInfo.CellRect, PaintInfo.ContentRect);
    }
    // The handler may have changed the brush and pen, so both are set up again before the
    // selection uses them.
    c.Brush.Clear = false;
    c.Pen.Style = psSolid;
    c.Pen.Width = 1.0f;
    const bool gridExt = FOptions->MiscOptions().Has(toGridExtensions);
    const bool fullRow = FOptions->SelectionOptions().Has(toFullRowSelect);
    // Read after the handler ran, so a content rectangle changed there also moves the selection
    // and the focus rectangle.
    TRect inner = PaintInfo.ContentRect;
    // Narrows the highlight to the node's content unless grid extensions are on. Centred between
    // 10 and 110 with a width of 40, it runs from 40 to 80. Content wider than the cell leaves the
    // rectangle as it is.
    if (!gridExt && PaintInfo.NodeWidth < inner.Width()) {
        switch (PaintInfo.Alignment) {
        case taLeftJustify:
            inner.Right = inner.Left + PaintInfo.NodeWidth;
            break;
        case taRightJustify:
            inner.Left = inner.Right - PaintInfo.NodeWidth;
            break;
        case taCenter:
            inner.Left = (inner.Left + inner.Right - PaintInfo.NodeWidth) / 2;
            inner.Right = inner.Left + PaintInfo.NodeWidth;
            break;
        }
    }
    const TRamuloPaintOptions paint = FOptions->PaintOptions();
    const bool focused = (FWindow && FWindow->Focused()) || paint.Has(toPopupMode);
    // Without full-row selection just the cell in the focused column is highlighted.
    if ((column == FFocusedColumn || fullRow) && PaintInfo.PaintOptions.Has(pfSelection)) {
        bool highlight = false;
        // The drop target colour goes before the selection colour. While dropping above or below,
        // it shows only on a node that is also selected.
        if (node == DropTargetNode && (LastDropMode == dmOnNode || node->States.Has(vsSelected))) {
            c.Brush.Color = ColorToWebColor(Colors.DropTargetColor, 255);
            c.Pen.Color = ColorToWebColor(Colors.DropTargetBorderColor, 255);
            highlight = true;
        } else if (node->States.Has(vsSelected)) {
            c.Brush.Color =
                ColorToWebColor(focused ? Colors.FocusedSelectionColor : Colors.UnfocusedSelectionColor, 255);
            c.Pen.Color = ColorToWebColor(
                focused ? Colors.FocusedSelectionBorderColor : Colors.UnfocusedSelectionBorderColor, 255);
            highlight = true;
        }
        if (highlight) {
            // Grid extensions and full-row selection highlight the whole cell, so the narrowing
            // above is undone. The focus rectangle below uses the widened rectangle as well.
            if (gridExt || fullRow) inner = PaintInfo.CellRect;
            if (!inner.IsEmpty()) {
                if (paint.Has(toUseBlendedSelection)) {
                    FillWith(c, lantra::WebColorWithAlpha(c.Brush.Color, SelectionBlendFactor), inner);
                } else {
                    c.RoundRect(static_cast<float>(inner.Left), static_cast<float>(inner.Top),
                                static_cast<float>(inner.Width()), static_cast<float>(inner.Height()),
                                static_cast<float>(SelectionCurveRadius) / 2);
                }
            }
        }
    }
    if (PaintInfo.PaintOptions.Has(pfFocusRect) && focused && node == FFocusedNode && column == FFocusedColumn)
        FrameRectPen(c, gridExt ? PaintInfo.CellRect : inner, ColorToWebColor(0x808080, 255), true);
}

// Takes the colour from the canvas font, so callers set Font.Color first. The half pixel puts the
// one-pixel line on the middle of its pixel row: Top 19 is drawn at 19.5 and fills the row from 19
// to 20. The caller's pen is put back afterwards.
void TRamuloBaseTree::DrawDottedHLine(TNodePaintInfo& PaintInfo, int32_t Left, int32_t Right, int32_t Top)
{
    TTreeDrawingCanvas& c = *PaintInfo.Canvas;
    const TCanvasPen saved = c.Pen;
    c.Pen = {c.Font.Color, 1.0f, psDot};
    c.Line(static_cast<float>(Left), static_cast<float>(Top) + 0.5f, static_cast<float>(Right),
           static_cast<float>(Top) + 0.5f);
    c.Pen = saved;
}

// The vertical counterpart, with the same rule for the colour and the half pixel applied to x.
void TRamuloBaseTree::DrawDottedVLine(TNodePaintInfo& PaintInfo, int32_t Top, int32_t Bottom, int32_t Left)
{
    TTreeDrawingCanvas& c = *PaintInfo.Canvas;
    const TCanvasPen saved = c.Pen;
    c.Pen = {c.Font.Color, 1.0f, psDot};
    c.Line(static_cast<float>(Left) + 0.5f, static_cast<float>(Top), static_cast<float>(Left) + 0.5f,
           static_cast<float>(Bottom));
    c.Pen = saved;
}

void TRamuloBaseTree::PaintSelectionRectangle(TTreeDrawingCanvas& Canvas, TRect R)
{
    // The dotted frame is used only when themes are off; with themes the blended form below is
    // drawn whatever the mode.
    if (DrawSelectionMode == smDottedRectangle && !HasState(tsUseThemes)) {
        FrameRectPen(Canvas, R, ColorToWebColor(0x808080, 255), true);
        return;
    }
    FillWith(Canvas, ColorToWebColor(Colors.SelectionRectangleBlendColor, SelectionBlendFactor), R);
    FrameRectPen(Canvas, R, ColorToWebColor(Colors.SelectionRectangleBorderColor, 255), false);
}

void TRamuloBaseTree::PaintDropMark(TTreeDrawingCanvas& Canvas, PRamuloNode, const TRect& R)
{
    // Dropping on the node itself draws no mark here; PaintCellBackground highlights the node
    // instead.
    if (LastDropMode == dmAbove || LastDropMode == dmBelow)
        FRenderer->DrawDropMark(Canvas, R, LastDropMode == dmAbove, ColorToWebColor(Colors.DropMarkColor, 255));
}

// --- decorations ------------------------------------------------------------------------------

uint32_t TRamuloBaseTree::ComputeLineTypes(PRamuloNode Node, std::vector<TRamuloLineType>& LineTypes)
{
    const TRamuloPaintOptions paint = FOptions->PaintOptions();
    const bool showRoot = paint.Has(toShowRoot);
    uint32_t count = 0;
    // One entry per level above the node, plus one for the root level when it is shown. A
    // grandchild of a top-level node gets 3 entries with the root level and 2 without.
    size_t n = showRoot ? 1 : 0;
    for (PRamuloNode a = Node; a->Parent != FRoot; a = a->Parent) {
        ++n;
        if (a->Parent->States.Has(vsSelected)) ++count;
    }
    LineTypes.assign(n, ltNone);
    // The size is already set at this point, as the caller uses it as the indent even when no
    // lines are drawn. An empty list must leave here, since n - 1 would wrap around below.
    if (!paint.Has(toShowTreeLines) || n == 0) return count;
    auto hasNext = [this](PRamuloNode x) { return GetNextVisibleSiblingNoInit(x) != nullptr; };
    auto hasPrev = [this](PRamuloNode x) { return GetPreviousVisibleSiblingNoInit(x) != nullptr; };
    const bool topLevel = Node->Parent == FRoot;
    if (paint.Has(toChildrenAbove)) {
        // Entries from the node's own (last) down to the top-level ancestor's (entry 0 with the root).
        size_t i = n - 1;
        // The parent of a nested node lies below it in this layout, so its line goes on downwards
        // even from the last sibling. A top-level node needs a next sibling for that.
        if (hasPrev(Node))
            LineTypes[i] = (!topLevel || hasNext(Node)) ? ltTopDownRight : ltTopRight;
        else
            LineTypes[i] = (!topLevel || hasNext(Node)) ? ltBottomRight : ltRight;
        if (!showRoot && topLevel) LineTypes.clear();
        for (PRamuloNode a = Node->Parent; a != FRoot && i > 0; a = a->Parent) {
            --i;
            if (!showRoot && a->Parent == FRoot) break;
            // The children of an ancestor lie above it, so its line passes this row only if it
            // also has a previous sibling further up.
            LineTypes[i] = hasPrev(a) ? ltTopDown : ltNone;
        }
        return count;
    }
    if (!topLevel) {
        size_t i = n - 1;
        // The node's own entry is the last one: a branch that goes on to the next sibling or ends
        // here.
        LineTypes[i] = hasNext(Node) ? ltTopDownRight : ltTopRight;
        // The walk stops before the top-level ancestor, whose column belongs to the root level and
        // is filled below. An ancestor without a next sibling leaves its column blank.
        for (PRamuloNode a = Node->Parent; a->Parent != FRoot && i > 0; a = a->Parent)
            LineTypes[--i] = hasNext(a) ? ltTopDown : ltNone;
    }
    if (showRoot && paint.Has(toShowRootTreeLines)) {
        if (topLevel) {
            const bool first = !hasPrev(Node), last = !hasNext(Node);
            // A lone top-level node gets just the horizontal stub. The first one has no line
            // upwards and the last one none downwards.
            LineTypes[0] = first && last ? ltRight : last ? ltTopRight : first ? ltBottomRight : ltTopDownRight;
        } else {
            PRamuloNode top = Node;
            while (top->Parent != FRoot) top = top->Parent;
            LineTypes[0] = hasNext(top) ? ltTopDown : ltNone;
        }
    }
    return count;
}

// VAlign is the height in the row on which images and the button are centred. With a row of 20 and
// Align 8, naFromTop gives 8 and naFromBottom 12. Proportional alignment shares out the free
// space: with an image of 16 and Align 50, half of the remaining 4 plus 8 gives 10.
void TRamuloBaseTree::ComputeRowAlignment(PRamuloNode Node, int32_t& VAlign, int32_t& ButtonY)
{
    const int32_t height = static_cast<int32_t>(GetNodeHeight(Node));
    const int32_t cy = ButtonSize();
    switch (NodeAlignment) {
    case naFromBottom:
        VAlign = height - Node->Align;
        break;
    case naFromTop:
        VAlign = Node->Align;
        break;
    case naProportional:
        if (Images || StateImages) {
            const int32_t h = Images ? Images->Height() : StateImages->Height();
            VAlign = MulDivRound(height - h, Node->Align, 100) + h / 2;
        } else if (FOptions->PaintOptions().Has(toShowButtons)) {
            VAlign = MulDivRound(height - cy, Node->Align, 100) + cy / 2;
        } else {
            VAlign = MulDivRound(height, Node->Align, 100);
        }
        break;
    }
    // An odd button size moves up by one more pixel: with VAlign 10, sizes 9 and 10 both start at
    // 5.
    ButtonY = VAlign - cy / 2 - (cy % 2);
}

// PosX is a reference to the running position in PaintTreeLines, so a change made here also moves
// the levels that follow.
void TRamuloBaseTree::DoBeforeDrawLineImage(PRamuloNode Node, int32_t Level, int32_t& PosX)
{
    if (OnBeforeDrawTreeLine) OnBeforeDrawTreeLine(*this, Node, Level, PosX);
}

void TRamuloBaseTree::PaintTreeLines(TNodePaintInfo& PaintInfo, int32_t VAlign, int32_t N,
                                     const std::vector<TRamuloLineType>& LineTypes)
{
    TTreeDrawingCanvas& c = *PaintInfo.Canvas;
    const PRamuloNode node = static_cast<PRamuloNode>(PaintInfo.Node);
    const bool rtl = PaintInfo.BidiMode != bdLeftToRight;
    const int32_t indent = static_cast<int32_t>(Indent);
    // Right-to-left cells start one indent inside the right edge and step to the left.
    int32_t x = rtl ? PaintInfo.CellRect.Right - indent : PaintInfo.CellRect.Left;
    const int32_t step = rtl ? -indent : indent;
    // N is 1 with a fixed indent although the list may be longer, and a list can also be empty, so
    // the smaller number counts.
    const int32_t count = std::min<int32_t>(N, static_cast<int32_t>(LineTypes.size()));
    const int32_t height = static_cast<int32_t>(node->NodeHeight);
    if (LineMode == lmNormal) {
        c.Font.Color = ColorToWebColor(Colors.TreeLineColor, 255);
        // The level passed to the handler starts at 0 only when the root level has a column of its
        // own.
        const int32_t firstLevel = FOptions->PaintOptions().Has(toShowRoot) ? 0 : 1;
        for (int32_t i = 0; i < count; ++i) {
            DoBeforeDrawLineImage(node, i + firstLevel, x);
            DrawLineSegment(PaintInfo, x, PaintInfo.CellRect.Top, height, VAlign - 1, LineTypes[static_cast<size_t>(i)],
                            rtl);
            x += step;
        }
        return;
    }
    if (!PaintInfo.PaintOptions.Has(pfGridLines)) return;
    std::vector<TRamuloLineType> bands(static_cast<size_t>(count), ltNone);
    const bool open = node->States.Has(vsExpanded) && !node->States.Has(vsAllChildrenHidden);
    // Runs from the innermost level outwards, because each band looks at the one to its right. For
    // a closed node with ltTopDown, ltTopRight the inner band is ltLeftBottom, and the outer one
    // copies it, as the last child also closes its parent's band. With ltTopDown, ltTopDownRight
    // the outer band stays ltLeft.
    for (int32_t i = count - 1; i >= 0; --i) {
        const TRamuloLineType t = LineTypes[static_cast<size_t>(i)];
        const TRamuloLineType nextT = i + 1 < count ? LineTypes[static_cast<size_t>(i + 1)] : ltNone;
        const TRamuloLineType nextB = i + 1 < count ? bands[static_cast<size_t>(i + 1)] : ltNone;
        TRamuloLineType& b = bands[static_cast<size_t>(i)];
        // The bands of an open node go on into its children, so none is closed at this row.
        if (open)
            b = ltLeft;
        else if (t == ltNone || t == ltTopDown)
            b = (nextT != ltNone && nextT != ltTopRight) ? ltLeft : nextB;
        else if (t == ltLeft || t == ltLeftBottom)
            b = t;
        else
            b = ltLeftBottom;
    }
    c.Font.Color = ColorToWebColor(Colors.GridLineColor, 255);
    for (int32_t i = 0; i < count; ++i) {
        // One less than the row height puts the closing line on the last pixel row, level with the
        // horizontal grid line that PaintCell draws.
        DrawLineSegment(PaintInfo, x, PaintInfo.CellRect.Top, height - 1, VAlign - 1, bands[static_cast<size_t>(i)],
                        rtl);
        x += step;
    }
}

void TRamuloBaseTree::DrawLineSegment(TNodePaintInfo& PaintInfo, int32_t X, int32_t Y, int32_t H, int32_t VAlign,
                                      TRamuloLineType Style, bool Reverse)
{
    const int32_t indent = static_cast<int32_t>(Indent);
    // The vertical line runs through the middle of the indent; for an odd indent of 17, 8.5 is
    // rounded to 8.
    const int32_t half = RoundHalfEven(indent / 2.0);
    // Horizontal stubs run from the middle to far, the side where the content lies: the right in
    // left-to-right cells, the left in reversed ones. Band borders use edge on the opposite, outer
    // side.
    const int32_t mid = Y + VAlign, bottom = Y + H, far = Reverse ? X : X + indent;
    const int32_t edge = Reverse ? X + indent : X;
    switch (Style) {
    case ltBottomRight:
        DrawDottedVLine(PaintInfo, mid, bottom, X + half);
        DrawDottedHLine(PaintInfo, X + half, far, mid);
        break;
    case ltTopDown:
        DrawDottedVLine(PaintInfo, Y, bottom, X + half);
        break;
    case ltTopDownRight:
        DrawDottedVLine(PaintInfo, Y, bottom, X + half);
        DrawDottedHLine(PaintInfo, X + half, far, mid);
        break;
    case ltRight:
        DrawDottedHLine(PaintInfo, X + half, far, mid);
        break;
    case ltTopRight:
        DrawDottedVLine(PaintInfo, Y, mid, X + half);
        DrawDottedHLine(PaintInfo, X + half, far, mid);
        break;
    case ltLeft:
        DrawDottedVLine(PaintInfo, Y, bottom, edge);
        break;
    case ltLeftBottom:
        DrawDottedVLine(PaintInfo, Y, bottom, edge);
        DrawDottedHLine(PaintInfo, X, X + indent, bottom);
        break;
    case ltNone:
        break;
    }
}

// --- content margins --------------------------------------------------------------------------

TPoint TRamuloBaseTree::GetCellContentMargin(PRamuloNode Node, TColumnIndex Column, TCellMarginKind Kind,
                                             TTreeDrawingCanvas* Canvas)
{
    // The margins come solely from the handler, so without one they are zero.
    if (!OnBeforeCellPaint) return {};
    TTreeDrawingCanvas* c = Canvas ? Canvas : MeasuringCanvas();
    // Falls back to the paint canvas when neither the caller nor the measuring canvas provides
    // one, so the handler always gets a canvas to refer to.
    if (!c) c = &FPaintInfoCanvas;
    const TRect cell = GetDisplayRect(Node, Column, true, false);
    // The content starts as a copy of the cell and the handler moves its edges; the margin is the
    // difference. If a cell from 0 to 100 comes back as 4 to 94, the leading margin is 4, the
    // trailing one 6, and both together 10.
    TRect content = cell;
    c->Font = Font;
    OnBeforeCellPaint(*this, *c, Node, Column, cpmGetContentMargin, cell, content);
    switch (Kind) {
    case mkLeadingOnly:
        return {content.Left - cell.Left, content.Top - cell.Top};
    case mkTrailingOnly:
        return {cell.Right - content.Right, cell.Bottom - content.Bottom};
    case mkBothAxes:
        break;
    }
    return {cell.Width() - content.Width(), cell.Height() - content.Height()};
}

} // namespace ramulo
