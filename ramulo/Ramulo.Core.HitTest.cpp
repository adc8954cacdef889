// What lies under a point: node, column and the part of the row.

#include "Ramulo.Core.h"
#include "Ramulo.Header.h"

#include <algorithm>

namespace ramulo {

// Resolves a point to a node, a column and the part of the cell beneath it. GetHitTestInfoAt flags
// points outside the tree, converts client to tree coordinates, finds node and column, and merges
// spanned empty columns into one cell. It then passes a cell-relative X to HitTestCell, which
// walks from indentation through check box and icons to the text, adding up an offset on the way.
// The image and empty-cell queries ask the application's event handlers, so the node is
// initialised before they are used in a hit test.
TTreeImageList* TRamuloBaseTree::DoGetImageIndex(PRamuloNode Node, TRamuloImageKind Kind, TColumnIndex Column,
                                                 bool& Ghosted, int32_t& Index)
{
    TTreeImageList* List = nullptr;
    if (OnGetImageIndexEx)
        OnGetImageIndexEx(*this, Node, Kind, Column, Ghosted, Index, List);
    else if (OnGetImageIndex)
        OnGetImageIndex(*this, Node, Kind, Column, Ghosted, Index);
    return List;
}

void TRamuloBaseTree::DoGetImageText(PRamuloNode Node, TRamuloImageKind Kind, TColumnIndex Column,
                                     std::string& ImageText)
{
    if (OnGetImageText) OnGetImageText(*this, Node, Kind, Column, ImageText);
}

std::string TRamuloBaseTree::GetImageText(PRamuloNode Node, TRamuloImageKind Kind, TColumnIndex Column)
{
    std::string Text;
    if (!Node) return Text;
    // The handler may rely on the node's data, so initialisation comes first. A null node has
    // already returned an empty text.
    EnsureInit(Node, true);
    DoGetImageText(Node, Kind, Column, Text);
    return Text;
}

bool TRamuloBaseTree::HasImage(PRamuloNode Node, TRamuloImageKind Kind, TColumnIndex Column)
{
    EnsureInit(Node, true);
    bool Ghosted = false;
    // Starting at -1 means that no handler, or one that leaves the index alone, counts as no
    // image.
    int32_t Index = -1;
    DoGetImageIndex(Node, Kind, Column, Ghosted, Index);
    return Index >= 0;
}

bool TRamuloBaseTree::ColumnIsEmpty(PRamuloNode Node, TColumnIndex Column)
{
    // Cells count as empty unless the handler says otherwise. Without a handler, column spanning
    // therefore runs across all neighbouring visible columns.
    bool Empty = true;
    if (OnGetCellIsEmpty) OnGetCellIsEmpty(*this, Node, Column, Empty);
    return Empty;
}

void TRamuloBaseTree::GetHitTestInfoAt(int32_t X, int32_t Y, bool Relative, THitInfo& HitInfo)
{
    HitInfo = THitInfo{};
    THitPositions& Pos = HitInfo.HitPositions;
    if (X < 0)
        Pos.Include(hiToLeft);
    else if (X > std::max(ClientWidthOf(), FRangeX))
        Pos.Include(hiToRight);
    const int32_t HeaderBottom = Relative ? HeaderHeightShown() : 0;
    const int32_t ClientBottom = Relative ? (FWindow ? FWindow->ClientHeight() : Height) : ClientHeightOf();
    // In client coordinates the header counts as above the tree, so a point on it returns without
    // a node.
    if (Y < HeaderBottom)
        Pos.Include(hiAbove);
    else if (Y > std::max<int64_t>(ClientBottom, FRangeY))
        Pos.Include(hiBelow);
    if (Relative) {
        // Fixed columns don't scroll, so the horizontal offset applies only to points beyond them.
        // FOffsetY goes negative as the tree scrolls down: with a header of 20 and an offset of
        // -100, Y = 50 becomes 50 - (20 - 100) = 130.
        if (X >= FHeader->Columns().VisibleFixedWidth()) X += EffectiveOffsetX();
        Y -= HeaderHeightShown() + FOffsetY;
    }
    // Stored before the early return, so the converted point is available for misses too.
    HitInfo.HitPoint = {X, Y};
    if (!Pos.Empty()) return;

    int32_t Top = 0;
    PRamuloNode Node = GetNodeAt(X, Y, false, Top);
    if (!Node) {
        Pos.Include(hiNowhere);
        return;
    }
    EnsureInit(Node, true);
    HitInfo.HitNode = Node;

    int32_t CellWidth;
    TRamuloColumns& Columns = FHeader->Columns();
    TColumnIndex Column = NoColumn;
    if (FHeader->UseColumns()) {
        int32_t Left = 0, Right = 0;
        Column = Columns.ColumnAndBoundsAtX(X, Left, Right, false);
        if (Column >= 0 && FOptions->AutoOptions().Has(toAutoSpanColumns)) {
            const TColumnIndex Owner = Column;
            // An empty cell belongs to the nearest filled one before it, or to the first visible
            // column if there is none. The right edge then grows from the column originally hit.
            // With widths 100, 50 and 30 and the last two empty, a hit in the second gives the
            // first column, Left 0 and Right 180.
            while (ColumnIsEmpty(Node, Column)) {
                const TColumnIndex Prev = Columns.PreviousVisibleColumn(Column);
                if (Prev < 0) break;
                Column = Prev;
                Left -= Columns[Column].Width();
            }
            for (TColumnIndex Next = Columns.NextVisibleColumn(Owner); Next >= 0 && ColumnIsEmpty(Node, Next);
                 Next = Columns.NextVisibleColumn(Next))
                Right += Columns[Next].Width();
        }
        X -= Left;
        CellWidth = Right - Left;
    } else {
        CellWidth = std::max(ClientWidthOf(), FRangeX);
    }
    HitInfo.HitColumn = Column;
    // The node was found but no column lies under X; HitNode stays set although the position is
    // hiNowhere.
    if (Column == InvalidColumn) {
        Pos.Include(hiNowhere);
        return;
    }
    Pos.Include(hiOnItem);
    if (FOptions->MiscOptions().Has(toNodeHeightResize)) {
        // The splitter zones are added to hiOnItem and the cell is still examined. For Top 40 and
        // a height of 20, the upper zone ends at 41 and the lower starts at 57.
        const int32_t Bottom = Top + static_cast<int32_t>(GetNodeHeight(Node));
        if (Y <= Top + 1)
            Pos.Include(hiUpperSplitter);
        else if (Y >= Bottom - 3)
            Pos.Include(hiLowerSplitter);
    }
    const TBiDiMode Bidi = Column >= 0 ? Columns[Column].BiDiMode : BiDiMode;
    HitTestCell(Node, Column, X, CellWidth, Bidi != bdLeftToRight, HitInfo);
}

// Mirrored cells are measured from their right edge; left and right of the text swap.
void TRamuloBaseTree::HitTestCell(PRamuloNode Node, TColumnIndex Column, int32_t X, int32_t W, bool Mirrored,
                                  THitInfo& HitInfo)
{
    THitPositions& Pos = HitInfo.HitPositions;
    // From here on X counts from the edge where the indentation begins; in a cell 100 wide, 99
    // becomes 0.
    if (Mirrored) X = W - 1 - X;
    const TAlignment EffectiveAlignment = Column >= 0 ? FHeader->Columns()[Column].Alignment : Alignment;
    const TRamuloPaintOptions Paint = FOptions->PaintOptions();
    const bool Main = Column == NoColumn || Column == FHeader->MainColumn();
    const int32_t LevelIndent = static_cast<int32_t>(Indent);
    int32_t Indentation = 0;
    // Only the main column is indented. Level 2 with an indent of 18 gives 36, or 54 with
    // toShowRoot; toFixedIndent gives 18 at any level.
    if (Main) {
        Indentation = Paint.Has(toFixedIndent) ? LevelIndent : static_cast<int32_t>(GetNodeLevel(Node)) * LevelIndent;
        if (!Paint.Has(toFixedIndent) && Paint.Has(toShowRoot)) Indentation += LevelIndent;
    }
    const int32_t CellMargin = static_cast<int32_t>(Margin);
    if (Main && X < Indentation + CellMargin) {
        if (Paint.Has(toShowButtons) && GetHasChildren(Node)) {
            // Both button areas end at Indentation: the first is a whole level wide, the exact one
            // as wide as the button. For 54 and 18 the wide area runs from 36 to 53. The margin
            // after it counts as indentation.
            if (X >= Indentation - LevelIndent && X < Indentation) Pos.Include(hiOnItemButton);
            if (X >= Indentation - ButtonSize() && X < Indentation) Pos.Include(hiOnItemButtonExact);
        }
        if (!Pos.Has(hiOnItemButton) && !Pos.Has(hiOnItemButtonExact)) Pos.Include(hiOnItemIndent);
        return;
    }
    // Offset is the start of the next cell part and moves on with each part present. Indentation
    // 54, margin 4 and a check image of 16 give 76.
    int32_t Offset = Indentation + CellMargin;
    const bool Checks = Main && FOptions->MiscOptions().Has(toCheckSupport) && Node->CheckType != ctNone;
    if (Checks) Offset += CheckImageWidth() + 2;
    if (Main && X < Offset) {
        Pos = {hiOnItem};
        if (Node->CheckType != ctNone) Pos.Include(hiOnItemCheckbox);
        return;
    }
    // The width test comes first, so the image handler isn't called when there are no state
    // images. The normal icon follows the same pattern, and its position depends on the state icon
    // having been added before it.
    if (StateImagesWidth > 0 && HasImage(Node, ikState, Column)) {
        Offset += StateImagesWidth + 2;
        if (X < Offset) {
            Pos.Include(hiOnStateIcon);
            return;
        }
    }
    if (ImagesWidth > 0 && HasImage(Node, ikNormal, Column)) {
        Offset += ImagesWidth + 2;
        if (X < Offset) {
            Pos.Include(hiOnNormalIcon);
            return;
        }
    }
    const THitPosition Left = Mirrored ? hiOnItemRight : hiOnItemLeft;
    const THitPosition Right = Mirrored ? hiOnItemLeft : hiOnItemRight;
    const int32_t Tw = DoGetNodeWidth(Node, Column);
    // Text wider than the remaining space fills it completely, so alignment no longer matters and
    // everything left is label.
    if (W - Offset < Tw) {
        Pos.Include(hiOnItemLabel);
    } else if (EffectiveAlignment == taRightJustify) {
        Pos.Include(X < W - Tw ? Left : hiOnItemLabel);
    } else if (EffectiveAlignment == taCenter) {
        // Centres the text in the space after the icons, not in the whole cell: W 200, Offset 40
        // and Tw 60 give 100, so the label covers 100 to 159.
        const int32_t Start = (W + Offset - Tw) / 2;
        Pos.Include(X < Start ? Left : X < Start + Tw ? hiOnItemLabel : Right);
    } else {
        Pos.Include(X < Offset + Tw ? hiOnItemLabel : Right);
    }
}

} // namespace ramulo
