// What lies under a point: node, column and the part of the row.

#include "Ramulo.Core.h"
#include "Ramulo.Header.h"

#include <algorithm>

namespace ramulo {

TTreeImageList* TRamuloBaseTree::DoGetImageIndex(PRamuloNode Node, TRamuloImageKind Kind, TColumnIndex Column,
                                                 bool& Ghosted, int32_t& Index)
{
    TTreeImageList* list = nullptr;
    if (OnGetImageIndexEx)
        OnGetImageIndexEx(*this, Node, Kind, Column, Ghosted, Index, list);
    else if (OnGetImageIndex)
        OnGetImageIndex(*this, Node, Kind, Column, Ghosted, Index);
    return list;
}

void TRamuloBaseTree::DoGetImageText(PRamuloNode Node, TRamuloImageKind Kind, TColumnIndex Column,
                                     std::string& ImageText)
{
    if (OnGetImageText) OnGetImageText(*this, Node, Kind, Column, ImageText);
}

std::string TRamuloBaseTree::GetImageText(PRamuloNode Node, TRamuloImageKind Kind, TColumnIndex Column)
{
    std::string text;
    if (!Node) return text;
    EnsureInit(Node, true);
    DoGetImageText(Node, Kind, Column, text);
    return text;
}

bool TRamuloBaseTree::HasImage(PRamuloNode Node, TRamuloImageKind Kind, TColumnIndex Column)
{
    EnsureInit(Node, true);
    bool ghosted = false;
    int32_t index = -1;
    DoGetImageIndex(Node, Kind, Column, ghosted, index);
    return index >= 0;
}

bool TRamuloBaseTree::ColumnIsEmpty(PRamuloNode Node, TColumnIndex Column)
{
    bool empty = true;
    if (OnGetCellIsEmpty) OnGetCellIsEmpty(*this, Node, Column, empty);
    return empty;
}

void TRamuloBaseTree::GetHitTestInfoAt(int32_t X, int32_t Y, bool Relative, THitInfo& HitInfo)
{
    HitInfo = THitInfo{};
    THitPositions& pos = HitInfo.HitPositions;
    if (X < 0)
        pos.Include(hiToLeft);
    else if (X > std::max(ClientWidthOf(), FRangeX))
        pos.Include(hiToRight);
    const int32_t headerBottom = Relative ? HeaderHeightShown() : 0;
    const int32_t clientBottom = Relative ? (FWindow ? FWindow->ClientHeight() : Height) : ClientHeightOf();
    if (Y < headerBottom)
        pos.Include(hiAbove);
    else if (Y > std::max<int64_t>(clientBottom, FRangeY))
        pos.Include(hiBelow);
    if (Relative) {
        if (X >= FHeader->Columns().VisibleFixedWidth()) X += EffectiveOffsetX();
        Y -= HeaderHeightShown() + FOffsetY;
    }
    HitInfo.HitPoint = {X, Y};
    if (!pos.Empty()) return;

    int32_t top = 0;
    PRamuloNode node = GetNodeAt(X, Y, false, top);
    if (!node) {
        pos.Include(hiNowhere);
        return;
    }
    EnsureInit(node, true);
    HitInfo.HitNode = node;

    int32_t width;
    TRamuloColumns& columns = FHeader->Columns();
    TColumnIndex column = NoColumn;
    if (FHeader->UseColumns()) {
        int32_t left = 0, right = 0;
        column = columns.ColumnAndBoundsAtX(X, left, right, false);
        if (column >= 0 && FOptions->AutoOptions().Has(toAutoSpanColumns)) {
            const TColumnIndex owner = column;
            while (ColumnIsEmpty(node, column)) {
                const TColumnIndex prev = columns.PreviousVisibleColumn(column);
                if (prev < 0) break;
                column = prev;
                left -= columns[column].Width();
            }
            for (TColumnIndex next = columns.NextVisibleColumn(owner); next >= 0 && ColumnIsEmpty(node, next);
                 next = columns.NextVisibleColumn(next))
                right += columns[next].Width();
        }
        X -= left;
        width = right - left;
    } else {
        width = std::max(ClientWidthOf(), FRangeX);
    }
    HitInfo.HitColumn = column;
    if (column == InvalidColumn) {
        pos.Include(hiNowhere);
        return;
    }
    pos.Include(hiOnItem);
    if (FOptions->MiscOptions().Has(toNodeHeightResize)) {
        const int32_t bottom = top + static_cast<int32_t>(GetNodeHeight(node));
        if (Y <= top + 1)
            pos.Include(hiUpperSplitter);
        else if (Y >= bottom - 3)
            pos.Include(hiLowerSplitter);
    }
    const TBiDiMode bidi = column >= 0 ? columns[column].BiDiMode : BiDiMode;
    HitTestCell(node, column, X, width, bidi != bdLeftToRight, HitInfo);
}

// Mirrored cells are measured from their right edge; left and right of the text swap.
void TRamuloBaseTree::HitTestCell(PRamuloNode Node, TColumnIndex Column, int32_t X, int32_t W, bool Mirrored,
                                  THitInfo& HitInfo)
{
    THitPositions& pos = HitInfo.HitPositions;
    if (Mirrored) X = W - 1 - X;
    const TAlignment alignment = Column >= 0 ? FHeader->Columns()[Column].Alignment : Alignment;
    const TRamuloPaintOptions paint = FOptions->PaintOptions();
    const bool main = Column == NoColumn || Column == FHeader->MainColumn();
    const int32_t indent = static_cast<int32_t>(Indent);
    int32_t indentation = 0;
    if (main) {
        indentation = paint.Has(toFixedIndent) ? indent : static_cast<int32_t>(GetNodeLevel(Node)) * indent;
        if (!paint.Has(toFixedIndent) && paint.Has(toShowRoot)) indentation += indent;
    }
    const int32_t margin = static_cast<int32_t>(Margin);
    if (main && X < indentation + margin) {
        if (paint.Has(toShowButtons) && GetHasChildren(Node)) {
            if (X >= indentation - indent && X < indentation) pos.Include(hiOnItemButton);
            if (X >= indentation - ButtonSize() && X < indentation) pos.Include(hiOnItemButtonExact);
        }
        if (!pos.Has(hiOnItemButton) && !pos.Has(hiOnItemButtonExact)) pos.Include(hiOnItemIndent);
        return;
    }
    int32_t offset = indentation + margin;
    const bool checks = main && FOptions->MiscOptions().Has(toCheckSupport) && Node->CheckType != ctNone;
    if (checks) offset += CheckImageWidth() + 2;
    if (main && X < offset) {
        pos = {hiOnItem};
        if (Node->CheckType != ctNone) pos.Include(hiOnItemCheckbox);
        return;
    }
    if (StateImagesWidth > 0 && HasImage(Node, ikState, Column)) {
        offset += StateImagesWidth + 2;
        if (X < offset) {
            pos.Include(hiOnStateIcon);
            return;
        }
    }
    if (ImagesWidth > 0 && HasImage(Node, ikNormal, Column)) {
        offset += ImagesWidth + 2;
        if (X < offset) {
            pos.Include(hiOnNormalIcon);
            return;
        }
    }
    const THitPosition left = Mirrored ? hiOnItemRight : hiOnItemLeft;
    const THitPosition right = Mirrored ? hiOnItemLeft : hiOnItemRight;
    const int32_t tw = DoGetNodeWidth(Node, Column);
    if (W - offset < tw) {
        pos.Include(hiOnItemLabel);
    } else if (alignment == taRightJustify) {
        pos.Include(X < W - tw ? left : hiOnItemLabel);
    } else if (alignment == taCenter) {
        const int32_t start = (W + offset - tw) / 2;
        pos.Include(X < start ? left : X < start + tw ? hiOnItemLabel : right);
    } else {
        pos.Include(X < offset + tw ? hiOnItemLabel : right);
    }
}

} // namespace ramulo
