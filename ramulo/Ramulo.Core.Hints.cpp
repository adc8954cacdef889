// Hints and tooltips: which pop-up text the component library's hint machinery shows over the
// tree, where and with which text: the control's hint, a hint per node, the full text of a
// clipped cell placed over it, and the header columns' hints.

#include "Ramulo.Core.h"
#include "Ramulo.Header.h"

#include <algorithm>

namespace ramulo {

std::string TRamuloBaseTree::DoGetNodeHint(PRamuloNode, TColumnIndex, TRamuloTooltipLineBreakStyle& LineBreakStyle)
{
    LineBreakStyle = hlbDefault;
    return FWindow ? FWindow->HintText() : std::string();
}

std::string TRamuloBaseTree::DoGetNodeTooltip(PRamuloNode, TColumnIndex, TRamuloTooltipLineBreakStyle& LineBreakStyle)
{
    LineBreakStyle = hlbDefault;
    return FWindow ? FWindow->HintText() : std::string();
}

TRamuloHintKind TRamuloBaseTree::DoGetHintKind(PRamuloNode Node, TColumnIndex Column)
{
    TRamuloHintKind kind = vhkText;
    if (OnGetHintKind) OnGetHintKind(*this, Node, Column, kind);
    return kind;
}

int32_t TRamuloBaseTree::HandleHintShow(TTreeHintInfo& Info)
{
    if (FLastHintRect.Contains(Info.CursorPos)) return 1;
    const TPoint p = Info.CursorPos;
    THitInfo h;
    GetHitTestInfoAt(p.X, p.Y, true, h);
    const bool considered =
        FWindow && !FWindow->MouseCaptured() && FWindow->HintsEnabled() && FWindow->IsActive() &&
        !States().Intersects({tsDragging, tsDrawSelPending, tsDrawSelecting, tsPainting, tsScrolling}) &&
        FHeader->MouseState() == hmsNone;
    int32_t result = 1;
    bool own = false; // a hint of the tree itself (not the control's plain hint)
    FHintData = {};
    FHintData.Tree = this;
    if (considered) {
        result = 0;
        TRamuloColumns& columns = FHeader->Columns();
        const bool onHeader = FHeader->Options().Has(hoVisible) && FHeader->InHeader(p);
        if (FHeader->UseColumns() && FHeader->Options().Has(hoShowHint) && onHeader) {
            const TColumnIndex c = columns.ColumnAtPoint(p, true);
            if (columns.IsValidColumn(c) && !columns[c].Hint.empty()) {
                const int32_t left =
                    columns[c].ScrolledLeft() + (UseRightToLeftAlignment() ? RightToLeftOffset(false) : 0);
                Info.CursorRect = {left, 0, left + columns[c].Width(), FHeader->Height()};
                Info.HintPos.Y = std::max(Info.HintPos.Y, FHeader->Height());
                Info.HintStr = columns[c].Hint;
                FHintData.Column = c;
                FHintData.HintText = Info.HintStr;
                own = true;
            } else {
                result = 1;
            }
        } else if (HintMode == hmDefault || onHeader) {
            // The control's hint, shown by the library as for any control.
        } else if (!h.HitNode || h.HitColumn <= InvalidColumn) {
            if (HintMode != hmHintAndDefault) result = 1;
        } else {
            PRamuloNode node = h.HitNode;
            const TColumnIndex column = h.HitColumn;
            const bool multiline = node->States.Has(vsMultiline);
            FHintData.Node = node;
            FHintData.Column = column;
            FHintData.HintKind = DoGetHintKind(node, column);
            if (FHintData.HintKind == vhkOwnerDraw) {
                TRect r{};
                if (OnGetHintSize) OnGetHintSize(*this, node, column, r);
                FHintData.HintRect = r;
                if (r.IsEmpty()) result = 1;
            }
            int32_t left = 0, right = ClientWidthOf();
            if (columns.IsValidColumn(column)) {
                left = columns[column].ScrolledLeft() + (UseRightToLeftAlignment() ? RightToLeftOffset(false) : 0);
                right = left + columns[column].Width();
                if (FOptions->AutoOptions().Has(toAutoSpanColumns))
                    for (TColumnIndex c = columns.NextVisibleColumn(column); c >= 0 && ColumnIsEmpty(node, c);
                         c = columns.NextVisibleColumn(c))
                        right += columns[c].Width();
            }
            bool show = false;
            if (result == 0 && HintMode == hmTooltip) {
                TRect r;
                if (!multiline) {
                    r = GetDisplayRect(node, column, true, true, true);
                    const TPoint margin = GetCellContentMargin(node, column, mkBothAxes);
                    const int32_t clientHeight = FWindow->ClientHeight();
                    const bool clipped = r.Right + margin.X > std::min(right - 1, ClientWidthOf()) ||
                                         r.Left < std::max(left, 0) || r.Bottom + margin.Y > clientHeight || r.Top < 0;
                    show = r.Contains(p) && p.X >= left && p.X < right && clipped;
                } else {
                    r = GetDisplayRect(node, column, true, false);
                    show = h.HitPositions.Has(hiOnItemLabel);
                }
                if (show) {
                    // The tooltip lies exactly over the clipped text.
                    Info.HintPos = {r.Left, r.Top};
                    Info.CursorRect = r;
                    FHintData.Tooltip = true;
                }
            } else if (result == 0) {
                TRect r = GetDisplayRect(node, column, false);
                r.Left = left;
                r.Right = right;
                Info.CursorRect = r;
                Info.HintPos.Y = std::max(Info.HintPos.Y, r.Bottom) + 2;
                show = true;
            }
            if (show) {
                TRamuloTooltipLineBreakStyle style = hlbDefault;
                std::string text =
                    HintMode == hmTooltip ? DoGetNodeTooltip(node, column, style) : DoGetNodeHint(node, column, style);
                if (multiline && style == hlbDefault) style = hlbForceMultiLine;
                if (style == hlbForceMultiLine && HintMode != hmTooltip)
                    Info.HintMaxWidth = GetDisplayRect(node, column, true, false).Width();
                Info.HintStr = text;
                FHintData.HintText = text;
                FHintData.LineBreakStyle = style;
                own = true;
            } else {
                result = 1;
            }
        }
    }
    if (result == 0 && own) {
        FLastHintRect = Info.CursorRect;
        Info.TreeHintWindow = true;
        FHintData.HintInfo = &Info;
    } else {
        FLastHintRect = {};
    }
    if (result == 0)
        DoStateChange({tsHint});
    else
        DoStateChange({}, {tsHint});
    return result;
}

void TRamuloBaseTree::PlaceHint(const TRamuloHintData& Data, int32_t HintWidth, TPoint& HintPos)
{
    if (Data.Tooltip && HintWidth >= ClientWidthOf()) return;
    const TRamuloColumns& columns = FHeader->Columns();
    const TBiDiMode bidi = columns.IsValidColumn(Data.Column) ? columns[Data.Column].BiDiMode : BiDiMode;
    if (bidi == bdLeftToRight) {
        HintPos.X = std::max(HintPos.X, 0);
    } else if (Data.Tooltip && Data.Node && Data.HintInfo) {
        const int32_t x = std::min(Data.HintInfo->CursorRect.Right, ClientWidthOf()) - HintWidth;
        HintPos.X = std::max(x, HintPos.X);
    } else {
        HintPos.X -= HintWidth - 20;
    }
}

bool TRamuloBaseTree::HintFont(const TRamuloHintData& Data, TCanvasFont& AFont, TColor& Color)
{
    if (!Data.Tooltip || !Data.Node) return false;
    AFont = Font;
    Color = FontColor == clDefault || FontColor == clWindowText ? clInfoText : FontColor;
    return true;
}

} // namespace ramulo
