// Hints and tooltips: which pop-up text the component library's hint machinery shows over the
// tree, where and with which text: the control's hint, a hint per node, the full text of a
// clipped cell placed over it, and the header columns' hints.

#include "Ramulo.Core.h"
#include "Ramulo.Header.h"

#include <algorithm>

namespace ramulo {

// Answers a hint request for a cursor position: whether a pop-up appears, with which text, and
// over which area it stays valid. HandleHintShow hit-tests the point, chooses between header
// column hint, control hint, node hint and tooltip, and fills both the caller's Info and
// FHintData; it returns 0 to show and 1 to suppress. FLastHintRect carries over between requests
// so that a hint isn't raised again inside its own area. PlaceHint and HintFont then work from
// hint data of that kind to adjust position and font. Node texts come from DoGetNodeHint and
// DoGetNodeTooltip, which here return the window's hint text.
std::string TRamuloBaseTree::DoGetNodeHint(PRamuloNode, TColumnIndex, TRamuloTooltipLineBreakStyle& LineBreakStyle)
{
    LineBreakStyle = hlbDefault;
    return FWindow ? FWindow->HintText() : std::string();
}

// Ignores node and column just as DoGetNodeHint does, so no cell text is produced here; without a
// window the result is an empty string.
std::string TRamuloBaseTree::DoGetNodeTooltip(PRamuloNode, TColumnIndex, TRamuloTooltipLineBreakStyle& LineBreakStyle)
{
    LineBreakStyle = hlbDefault;
    return FWindow ? FWindow->HintText() : std::string();
}

TRamuloHintKind TRamuloBaseTree::DoGetHintKind(PRamuloNode Node, TColumnIndex Column)
{
    // Preset before the event, so a missing or passive handler gives a text hint.
    TRamuloHintKind Kind = vhkText;
    if (OnGetHintKind) OnGetHintKind(*this, Node, Column, Kind);
    return Kind;
}

int32_t TRamuloBaseTree::HandleHintShow(TTreeHintInfo& Info)
{
    // Leaves before FHintData and tsHint are touched, so the data of the hint already raised
    // survives while the cursor stays in its area.
    if (FLastHintRect.Contains(Info.CursorPos)) return 1;
    const TPoint p = Info.CursorPos;
    THitInfo h;
    GetHitTestInfoAt(p.X, p.Y, true, h);
    const bool Considered =
        FWindow && !FWindow->MouseCaptured() && FWindow->HintsEnabled() && FWindow->IsActive() &&
        !States().Intersects({tsDragging, tsDrawSelPending, tsDrawSelecting, tsPainting, tsScrolling}) &&
        FHeader->MouseState() == hmsNone;
    // Starts as "suppress"; a request that fails the conditions above falls through to the end,
    // where the last rectangle and tsHint are cleared.
    int32_t Result = 1;
    bool Own = false; // a hint of the tree itself (not the control's plain hint)
    FHintData = {};
    FHintData.Tree = this;
    if (Considered) {
        Result = 0;
        TRamuloColumns& Columns = FHeader->Columns();
        const bool OnHeader = FHeader->Options().Has(hoVisible) && FHeader->InHeader(p);
        // Header hints need hoShowHint. With it set, a column without hint text shows nothing;
        // without it, the header falls to the next branch and gets the control's hint.
        if (FHeader->UseColumns() && FHeader->Options().Has(hoShowHint) && OnHeader) {
            const TColumnIndex c = Columns.ColumnAtPoint(p, true);
            if (Columns.IsValidColumn(c) && !Columns[c].Hint.empty()) {
                const int32_t Left =
                    Columns[c].ScrolledLeft() + (UseRightToLeftAlignment() ? RightToLeftOffset(false) : 0);
                Info.CursorRect = {Left, 0, Left + Columns[c].Width(), FHeader->Height()};
                // Pushes the hint down to the header's lower edge at least, so it doesn't cover
                // the captions.
                Info.HintPos.Y = std::max(Info.HintPos.Y, FHeader->Height());
                Info.HintStr = Columns[c].Hint;
                FHintData.Column = c;
                FHintData.HintText = Info.HintStr;
                Own = true;
            } else {
                Result = 1;
            }
        } else if (HintMode == hmDefault || OnHeader) {
            // The control's hint, shown by the library as for any control.
        } else if (!h.HitNode || h.HitColumn <= InvalidColumn) {
            // Off the nodes, hmHintAndDefault is the one remaining mode that still lets the
            // control's hint through.
            if (HintMode != hmHintAndDefault) Result = 1;
        } else {
            PRamuloNode Node = h.HitNode;
            const TColumnIndex Column = h.HitColumn;
            const bool Multiline = Node->States.Has(vsMultiline);
            FHintData.Node = Node;
            FHintData.Column = Column;
            FHintData.HintKind = DoGetHintKind(Node, Column);
            if (FHintData.HintKind == vhkOwnerDraw) {
                TRect r{};
                if (OnGetHintSize) OnGetHintSize(*this, Node, Column, r);
                FHintData.HintRect = r;
                // An owner-drawn hint with no size has nothing to draw. Setting Result here also
                // skips both placement branches below, so Show stays false.
                if (r.IsEmpty()) Result = 1;
            }
            // Left and Right bound the cell in client coordinates; without a valid column the cell
            // is the whole client width. With toAutoSpanColumns the cell also takes in the empty
            // columns that follow: a 100 wide column before empty ones of 50 and 30 gives Right =
            // Left + 180.
            int32_t Left = 0, Right = ClientWidthOf();
            if (Columns.IsValidColumn(Column)) {
                Left = Columns[Column].ScrolledLeft() + (UseRightToLeftAlignment() ? RightToLeftOffset(false) : 0);
                Right = Left + Columns[Column].Width();
                if (FOptions->AutoOptions().Has(toAutoSpanColumns))
                    for (TColumnIndex c = Columns.NextVisibleColumn(Column); c >= 0 && ColumnIsEmpty(Node, c);
                         c = Columns.NextVisibleColumn(c))
                        Right += Columns[c].Width();
            }
            bool Show = false;
            if (Result == 0 && HintMode == hmTooltip) {
                TRect r;
                if (!Multiline) {
                    r = GetDisplayRect(Node, Column, true, true, true);
                    const TPoint ContentMargin = GetCellContentMargin(Node, Column, mkBothAxes);
                    const int32_t ClientHeight = FWindow->ClientHeight();
                    // Text counts as clipped when it leaves the cell or the client area on any
                    // side. With Left 0, Right 100 and a client width of 300 the limit is 99, so
                    // text ending at 97 with a margin of 4 reaches 101 and gets a tooltip.
                    const bool Clipped = r.Right + ContentMargin.X > std::min(Right - 1, ClientWidthOf()) ||
                                         r.Left < std::max(Left, 0) || r.Bottom + ContentMargin.Y > ClientHeight ||
                                         r.Top < 0;
                    Show = r.Contains(p) && p.X >= Left && p.X < Right && Clipped;
                } else {
                    r = GetDisplayRect(Node, Column, true, false);
                    // Multiline cells skip the clipping test; being over the label is enough.
                    Show = h.HitPositions.Has(hiOnItemLabel);
                }
                if (Show) {
                    // The tooltip lies exactly over the clipped text.
                    Info.HintPos = {r.Left, r.Top};
                    Info.CursorRect = r;
                    FHintData.Tooltip = true;
                }
            } else if (Result == 0) {
                // The whole cell is the hint's area, not just its text, so moving along the cell
                // doesn't raise it again. The hint goes 2 below the row or the proposed position,
                // whichever is lower: bottom 50 and proposal 40 give 52.
                TRect r = GetDisplayRect(Node, Column, false);
                r.Left = Left;
                r.Right = Right;
                Info.CursorRect = r;
                Info.HintPos.Y = std::max(Info.HintPos.Y, r.Bottom) + 2;
                Show = true;
            }
            if (Show) {
                TRamuloTooltipLineBreakStyle Style = hlbDefault;
                std::string Text =
                    HintMode == hmTooltip ? DoGetNodeTooltip(Node, Column, Style) : DoGetNodeHint(Node, Column, Style);
                // A multiline node overrides only the default style; a style chosen by the text
                // method stands. Plain hints forced to several lines are then limited to the width
                // of the cell's text rectangle.
                if (Multiline && Style == hlbDefault) Style = hlbForceMultiLine;
                if (Style == hlbForceMultiLine && HintMode != hmTooltip)
                    Info.HintMaxWidth = GetDisplayRect(Node, Column, true, false).Width();
                Info.HintStr = Text;
                FHintData.HintText = Text;
                FHintData.LineBreakStyle = Style;
                Own = true;
            } else {
                Result = 1;
            }
        }
    }
    // Only the tree's own hints record a rectangle. For the control's plain hint it is cleared, so
    // the early exit at the top can't block the next request. HintInfo holds the address of the
    // caller's Info, not a copy, and PlaceHint reads CursorRect through it.
    if (Result == 0 && Own) {
        FLastHintRect = Info.CursorRect;
        Info.TreeHintWindow = true;
        FHintData.HintInfo = &Info;
    } else {
        FLastHintRect = {};
    }
    if (Result == 0)
        DoStateChange({tsHint});
    else
        DoStateChange({}, {tsHint});
    return Result;
}

void TRamuloBaseTree::PlaceHint(const TRamuloHintData& Data, int32_t HintWidth, TPoint& HintPos)
{
    // A tooltip at least as wide as the client area can't be fitted by shifting, so its position
    // is left as it is.
    if (Data.Tooltip && HintWidth >= ClientWidthOf()) return;
    const TRamuloColumns& Columns = FHeader->Columns();
    const TBiDiMode Bidi = Columns.IsValidColumn(Data.Column) ? Columns[Data.Column].BiDiMode : BiDiMode;
    if (Bidi == bdLeftToRight) {
        HintPos.X = std::max(HintPos.X, 0);
    } else if (Data.Tooltip && Data.Node && Data.HintInfo) {
        // Lines the tooltip's right edge up with the visible right edge of the cell, but never
        // moves it left. With a right edge of 200 and a width of 80, x is 120: a position of 100
        // becomes 120, while 150 stays.
        const int32_t x = std::min(Data.HintInfo->CursorRect.Right, ClientWidthOf()) - HintWidth;
        HintPos.X = std::max(x, HintPos.X);
    } else {
        // Lets the hint extend to the left, keeping 20 of its width right of the old position: 300
        // with a width of 120 becomes 200.
        HintPos.X -= HintWidth - 20;
    }
}

bool TRamuloBaseTree::HintFont(const TRamuloHintData& Data, TCanvasFont& AFont, TColor& Color)
{
    // On false, AFont and Color are left unchanged, so the caller's own values stay in force.
    if (!Data.Tooltip || !Data.Node) return false;
    AFont = Font;
    // Default and window text colours are swapped for the tooltip text colour; a colour set
    // explicitly is kept.
    Color = FontColor == clDefault || FontColor == clWindowText ? clInfoText : FontColor;
    return true;
}

} // namespace ramulo
