/*
 * Computes where child controls go and how large a container must be, using plain integer
 * arithmetic on records. Edge alignment cuts strips off a client rectangle held by value and
 * returns the rest, while anchoring runs the same helper once per axis. The grid functions work in
 * stages: measure the cells from preferred sizes, compare their sum with the client size, share
 * the difference among cells or gaps, then place the children inside their cells. No state is kept
 * between calls; results go into the children's Bounds or the return value.
 */
#include "Forms.Layout.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

namespace platform {

int TSizeConstraintsValues::ConstrainWidth(int W) const
{
    // The maximum is applied first and the minimum last, so the minimum wins when they conflict:
    // with MinWidth 50 and MaxWidth 30, a W of 40 becomes 30 and then 50.
    if (MaxWidth > 0 && W > MaxWidth) W = MaxWidth;
    return std::max(W, MinWidth);
}

int TSizeConstraintsValues::ConstrainHeight(int H) const
{
    if (MaxHeight > 0 && H > MaxHeight) H = MaxHeight;
    return std::max(H, MinHeight);
}

int MulDiv(int A, int B, int C)
{
    if (C == 0) return -1;
    // Widened before multiplying, because the product of two ints can exceed 32 bits.
    const int64_t P = static_cast<int64_t>(A) * B;
    const bool Negative = (P < 0) != (C < 0);
    // Adding half the divisor before the truncating division rounds halves up. Working on
    // magnitudes and restoring the sign afterwards keeps this symmetric: 5 * 1 / 2 gives (5 + 1) /
    // 2 = 3, and -5 gives -3.
    const int64_t Q = (std::llabs(P) + std::llabs(static_cast<int64_t>(C)) / 2) / std::llabs(static_cast<int64_t>(C));
    return static_cast<int>(Negative ? -Q : Q);
}

// ---- alignment

namespace {

std::vector<size_t> ChildrenWithAlign(const std::vector<TLayoutChild>& Children, TAlign Align)
{
    std::vector<size_t> Result;
    for (size_t i = 0; i < Children.size(); ++i)
        if (Children[i].Visible && Children[i].Align == Align) Result.push_back(i);
    // Controls of one kind stack in the order of their current position, nearest the edge first.
    auto Key = [&](size_t i) {
        const TRect& B = Children[i].Bounds;
        switch (Align) {
        case alTop:
            return B.Top;
        case alBottom:
            // Negated so that the ascending sort puts the control nearest the bottom edge first:
            // bottoms at 300 and 280 become -300 and -280, and the one at 300 is placed first.
            return -B.Bottom;
        case alLeft:
            return B.Left;
        case alRight:
            return -B.Right;
        default:
            // With one key for all, the stable sort leaves these controls in list order.
            return 0;
        }
    };
    std::stable_sort(Result.begin(), Result.end(), [&](size_t a, size_t b) { return Key(a) < Key(b); });
    return Result;
}

} // namespace

TRect AlignChildren(TRect Client, std::vector<TLayoutChild>& Children)
{
    // The order of kinds decides who gets the corners: top and bottom strips span the full width,
    // and left and right ones share the height that remains between them.
    for (TAlign Kind : {alTop, alBottom, alLeft, alRight, alClient}) {
        // The index list is finished before the body rewrites any Bounds, so placing one control
        // cannot change the order of the rest of its kind.
        for (size_t i : ChildrenWithAlign(Children, Kind)) {
            TLayoutChild& C = Children[i];
            const TBorderSpacingValues& S = C.Spacing;
            const int FullW = std::max(0, Client.Width() - S.SpaceLeft() - S.SpaceRight());
            const int FullH = std::max(0, Client.Height() - S.SpaceTop() - S.SpaceBottom());
            // The current size supplies the thickness of a strip: H for top and bottom, W for left
            // and right. The other dimension is stretched to FullW or FullH, again within the
            // constraints.
            const int W = C.Constraints.ConstrainWidth(C.Bounds.Width());
            const int H = C.Constraints.ConstrainHeight(C.Bounds.Height());
            switch (Kind) {
            case alTop:
                C.Bounds = Bounds(Client.Left + S.SpaceLeft(), Client.Top + S.SpaceTop(),
                                  C.Constraints.ConstrainWidth(FullW), H);
                // The strip includes the spacing on both sides: from Client.Top 0 with 2 above and
                // below, a control of height 20 covers 2 to 22 and the client then starts at 24.
                // The min keeps Top from passing Bottom when the controls need more than there is.
                Client.Top = std::min(Client.Bottom, C.Bounds.Bottom + S.SpaceBottom());
                break;
            case alBottom:
                C.Bounds = Bounds(Client.Left + S.SpaceLeft(), Client.Bottom - S.SpaceBottom() - H,
                                  C.Constraints.ConstrainWidth(FullW), H);
                Client.Bottom = std::max(Client.Top, C.Bounds.Top - S.SpaceTop());
                break;
            case alLeft:
                C.Bounds = Bounds(Client.Left + S.SpaceLeft(), Client.Top + S.SpaceTop(), W,
                                  C.Constraints.ConstrainHeight(FullH));
                Client.Left = std::min(Client.Right, C.Bounds.Right + S.SpaceRight());
                break;
            case alRight:
                C.Bounds = Bounds(Client.Right - S.SpaceRight() - W, Client.Top + S.SpaceTop(), W,
                                  C.Constraints.ConstrainHeight(FullH));
                Client.Right = std::max(Client.Left, C.Bounds.Left - S.SpaceLeft());
                break;
            default:
                // Client is not reduced here, so several alClient children get the same area, and
                // the returned rectangle still includes it.
                C.Bounds = Bounds(Client.Left + S.SpaceLeft(), Client.Top + S.SpaceTop(),
                                  C.Constraints.ConstrainWidth(FullW), C.Constraints.ConstrainHeight(FullH));
                break;
            }
        }
    }
    return Client;
}

// ---- anchors

namespace {

// Handles one axis, where Near is the left or top side and Far the right or bottom. With Near
// alone nothing changes, since positions are measured from that side.
void AnchorAxis(int& Start, int& Length, bool Near, bool Far, int OldSize, int NewSize)
{
    const int Delta = NewSize - OldSize;
    if (Near && Far) {
        Length = std::max(0, Length + Delta);
    } else if (Far) {
        Start += Delta;
    } else if (!Near && OldSize > 0) {
        // Works on twice the centre to avoid losing half a pixel before scaling. Start 40 and
        // Length 20 in a size of 100 give 100; at size 200 this becomes 200, and Start is (200 -
        // 20) / 2 = 90. An OldSize of 0 has no proportion to keep, so the control stays put.
        const int Centre = MulDiv(2 * Start + Length, NewSize, OldSize);
        Start = (Centre - Length) / 2;
    }
}

} // namespace

TRect AnchorBounds(const TRect& B, TAnchors Anchors, TSize OldClient, TSize NewClient)
{
    int L = B.Left, W = B.Width(), T = B.Top, H = B.Height();
    AnchorAxis(L, W, Anchors & akLeft, Anchors & akRight, OldClient.cx, NewClient.cx);
    AnchorAxis(T, H, Anchors & akTop, Anchors & akBottom, OldClient.cy, NewClient.cy);
    return Bounds(L, T, W, H);
}

// ---- child-sizing grid

namespace {

struct TGrid {
    std::vector<size_t> Members; // indexes into the children: the visible, non-aligned ones
    std::vector<int> Column, Row; // per member
    // BuildGrid fills these with the largest cell of the column or row, spacing included;
    // Distribute then turns them into final sizes.
    std::vector<int> ColWidth, RowHeight;
};

int CellWidth(const TLayoutChild& C)
{
    return C.Preferred.cx + C.Spacing.SpaceLeft() + C.Spacing.SpaceRight();
}
int CellHeight(const TLayoutChild& C)
{
    return C.Preferred.cy + C.Spacing.SpaceTop() + C.Spacing.SpaceBottom();
}

TGrid BuildGrid(const TChildSizingValues& Sizing, const std::vector<TLayoutChild>& Children)
{
    TGrid G;
    for (size_t i = 0; i < Children.size(); ++i)
        if (Children[i].Visible && Children[i].Align == alNone) G.Members.push_back(i);
    const int N = static_cast<int>(G.Members.size());
    // Without a positive ControlsPerLine all members share one line. The lower bound of 1 keeps
    // the divisions below valid when there are no members.
    const int PerLine = Sizing.ControlsPerLine > 0 ? Sizing.ControlsPerLine : std::max(N, 1);
    const bool RowsFirst = Sizing.Layout == cclLeftToRightThenTopToBottom;
    // Rounds up, so a partly filled last line counts: 5 members at 2 per line need (5 + 1) / 2 = 3
    // lines.
    const int Lines = (N + PerLine - 1) / PerLine;
    G.ColWidth.assign(static_cast<size_t>(RowsFirst ? std::min(N, PerLine) : Lines), 0);
    G.RowHeight.assign(static_cast<size_t>(RowsFirst ? Lines : std::min(N, PerLine)), 0);
    for (int k = 0; k < N; ++k) {
        // A line is a row when filling rows first and a column otherwise. At 2 per line, member 3
        // lands in column 1, row 1 either way, but member 2 is at column 0, row 1 in the first
        // case and column 1, row 0 in the second.
        const int Col = RowsFirst ? k % PerLine : k / PerLine;
        const int Row = RowsFirst ? k / PerLine : k % PerLine;
        G.Column.push_back(Col);
        G.Row.push_back(Row);
        const TLayoutChild& C = Children[G.Members[static_cast<size_t>(k)]];
        G.ColWidth[static_cast<size_t>(Col)] = std::max(G.ColWidth[static_cast<size_t>(Col)], CellWidth(C));
        G.RowHeight[static_cast<size_t>(Row)] = std::max(G.RowHeight[static_cast<size_t>(Row)], CellHeight(C));
    }
    return G;
}

int Needed(const std::vector<int>& Cells, int Edge, int Gap)
{
    // Returning early also keeps Cells.size() - 1 below from wrapping around on an unsigned zero.
    if (Cells.empty()) return 2 * Edge;
    return 2 * Edge + std::accumulate(Cells.begin(), Cells.end(), 0) + Gap * static_cast<int>(Cells.size() - 1);
}

// Shares Extra (negative when space is missing) among the cells or gaps by Style; cells never
// go below 0. Gaps receives per-gap additions (Cells.size() + 1 entries: before, between, after).
void Distribute(std::vector<int>& Cells, std::vector<int>& Gaps, int Extra, TChildControlResizeStyle Style)
{
    const int N = static_cast<int>(Cells.size());
    // Sized before any early return, because LayoutChildSizing reads a gap for each cell whatever
    // the style does.
    Gaps.assign(static_cast<size_t>(N + 1), 0);
    if (N == 0 || Extra == 0) return;
    switch (Style) {
    case crsAnchorAligning:
        return;
    case crsHomogenousChildResize:
        for (int i = 0; i < N; ++i) {
            // The remainder goes to the first cells, one pixel each.
            const int Share = Extra / N + (i < std::abs(Extra) % N ? (Extra > 0 ? 1 : -1) : 0);
            Cells[static_cast<size_t>(i)] = std::max(0, Cells[static_cast<size_t>(i)] + Share);
        }
        return;
    case crsScaleChilds: {
        const int Total = std::accumulate(Cells.begin(), Cells.end(), 0);
        if (Total <= 0) return;
        int Given = 0;
        for (int i = 0; i < N; ++i) {
            // The last cell takes whatever rounding left over, so the shares add up to Extra:
            // three cells of 10 with Extra 10 get 3, 3 and 4.
            const int Share = i == N - 1 ? Extra - Given : MulDiv(Cells[static_cast<size_t>(i)], Extra, Total);
            Given += Share;
            Cells[static_cast<size_t>(i)] = std::max(0, Cells[static_cast<size_t>(i)] + Share);
        }
        return;
    }
    case crsHomogenousSpaceResize:
        // Gaps only grow under this style; when space is missing, cells and gaps stay as they are.
        if (Extra < 0) return;
        // N cells have N + 1 gaps, counting both ends: Extra 10 with 3 cells gives 3, 3, 2, 2.
        for (int i = 0; i <= N; ++i) Gaps[static_cast<size_t>(i)] = Extra / (N + 1) + (i < Extra % (N + 1) ? 1 : 0);
        return;
    }
}

// Start and length of a child inside its cell along one axis.
void PlaceInCell(int CellStart, int CellLength, int SpaceBefore, int SpaceAfter, int Preferred, TControlCellAlign Align,
                 int Min, int Max, int& Start, int& Length)
{
    // The spacing belongs to the cell, so alignment happens in what is left: a cell at 100 of
    // length 60 with 5 on both sides leaves 50. A child of 20 then starts at 105 + 15 = 120 when
    // centred and at 105 + 30 = 135 with ccaRightBottom.
    const int Inner = std::max(0, CellLength - SpaceBefore - SpaceAfter);
    Length = Align == ccaFill ? Inner : std::min(Preferred, Inner);
    if (Max > 0) Length = std::min(Length, Max);
    // Applied last, so the minimum overrides both the maximum and the room in the cell.
    Length = std::max(Length, Min);
    Start = CellStart + SpaceBefore;
    if (Align == ccaRightBottom)
        Start += Inner - Length;
    else if (Align == ccaCenter)
        Start += (Inner - Length) / 2;
}

} // namespace

TSize ChildSizingContentSize(const TChildSizingValues& Sizing, const std::vector<TLayoutChild>& Children)
{
    const TGrid G = BuildGrid(Sizing, Children);
    return {Needed(G.ColWidth, Sizing.LeftRightSpacing, Sizing.HorizontalSpacing),
            Needed(G.RowHeight, Sizing.TopBottomSpacing, Sizing.VerticalSpacing)};
}

void LayoutChildSizing(const TChildSizingValues& Sizing, TRect Client, std::vector<TLayoutChild>& Children)
{
    if (Sizing.Layout == cclNone) return;
    TGrid G = BuildGrid(Sizing, Children);
    if (G.Members.empty()) return;

    // The sign of the difference picks the enlarge or the shrink style below, separately for each
    // axis.
    const int ExtraW = Client.Width() - Needed(G.ColWidth, Sizing.LeftRightSpacing, Sizing.HorizontalSpacing);
    const int ExtraH = Client.Height() - Needed(G.RowHeight, Sizing.TopBottomSpacing, Sizing.VerticalSpacing);
    std::vector<int> ColGaps, RowGaps;
    Distribute(G.ColWidth, ColGaps, ExtraW, ExtraW >= 0 ? Sizing.EnlargeHorizontal : Sizing.ShrinkHorizontal);
    Distribute(G.RowHeight, RowGaps, ExtraH, ExtraH >= 0 ? Sizing.EnlargeVertical : Sizing.ShrinkVertical);

    std::vector<int> ColLeft(G.ColWidth.size()), RowTop(G.RowHeight.size());
    int X = Client.Left + Sizing.LeftRightSpacing;
    for (size_t c = 0; c < G.ColWidth.size(); ++c) {
        // The added gap comes before its cell, on top of the fixed spacing. The entry after the
        // last cell is not read; it simply remains as free space at the end.
        X += ColGaps[c];
        ColLeft[c] = X;
        X += G.ColWidth[c] + Sizing.HorizontalSpacing;
    }
    int Y = Client.Top + Sizing.TopBottomSpacing;
    for (size_t r = 0; r < G.RowHeight.size(); ++r) {
        Y += RowGaps[r];
        RowTop[r] = Y;
        Y += G.RowHeight[r] + Sizing.VerticalSpacing;
    }

    for (size_t k = 0; k < G.Members.size(); ++k) {
        TLayoutChild& C = Children[G.Members[k]];
        const size_t Col = static_cast<size_t>(G.Column[k]), Row = static_cast<size_t>(G.Row[k]);
        int L, W, T, H;
        PlaceInCell(ColLeft[Col], G.ColWidth[Col], C.Spacing.SpaceLeft(), C.Spacing.SpaceRight(), C.Preferred.cx,
                    C.Spacing.CellAlignHorizontal, C.Constraints.MinWidth, C.Constraints.MaxWidth, L, W);
        PlaceInCell(RowTop[Row], G.RowHeight[Row], C.Spacing.SpaceTop(), C.Spacing.SpaceBottom(), C.Preferred.cy,
                    C.Spacing.CellAlignVertical, C.Constraints.MinHeight, C.Constraints.MaxHeight, T, H);
        C.Bounds = Bounds(L, T, W, H);
    }
}

// ---- page lists

int ActivePageAfterRemoval(int Active, int Removed, int Count)
{
    // A page removed earlier in the list shifts the active one down by one. If the active page
    // itself went, its index already names the next page, unless it was last: Active 2, Removed 2,
    // Count 2 gives 1.
    if (Removed < Active || Active >= Count) --Active;
    return Count == 0 ? -1 : Active;
}

// ---- auto-size

TSize AutoSizeContentSize(const std::vector<TLayoutChild>& Children, const TRect& In)
{
    int TopH = 0, BottomH = 0, StackW = 0; // alTop and alBottom
    int LeftW = 0, RightW = 0, SideH = 0; // alLeft and alRight
    int ClientW = 0, ClientH = 0; // alClient
    int FreeRight = 0, FreeBottom = 0; // everything else, in client coordinates
    for (const TLayoutChild& C : Children) {
        if (!C.Visible) continue;
        const TBorderSpacingValues& S = C.Spacing;
        const int W = C.Preferred.cx + S.SpaceLeft() + S.SpaceRight();
        const int H = C.Preferred.cy + S.SpaceTop() + S.SpaceBottom();
        switch (C.Align) {
        case alTop:
            TopH += H;
            StackW = std::max(StackW, W);
            break;
        case alBottom:
            BottomH += H;
            StackW = std::max(StackW, W);
            break;
        case alLeft:
            LeftW += W;
            SideH = std::max(SideH, H);
            break;
        case alRight:
            RightW += W;
            SideH = std::max(SideH, H);
            break;
        case alClient:
            ClientW = std::max(ClientW, W);
            ClientH = std::max(ClientH, H);
            break;
        default:
            // Bounds supplies the position but Preferred the size, so the result does not depend
            // on the child's current width or height.
            FreeRight = std::max(FreeRight, C.Bounds.Left + C.Preferred.cx + S.SpaceRight());
            FreeBottom = std::max(FreeBottom, C.Bounds.Top + C.Preferred.cy + S.SpaceBottom());
            break;
        }
    }
    // Right-aligned children are added after the maximum, so they sit beside the free children
    // too. With margins of 4, LeftW 50, ClientW 100, FreeRight 120 and RightW 30 this gives 154 +
    // 30 + 4 = 188.
    const int MiddleW = std::max(In.Left + LeftW + ClientW, FreeRight) + RightW + In.Right;
    const int MiddleH = std::max(In.Top + TopH + std::max(SideH, ClientH), FreeBottom) + BottomH + In.Bottom;
    return {std::max(In.Left + StackW + In.Right, MiddleW), MiddleH};
}

TButtonWrap WrapButtons(const std::vector<TSize>& Buttons, int RowWidth)
{
    TButtonWrap W;
    int X = 0, Y = 0, RowHeight = 0;
    for (const TSize& B : Buttons) {
        // The X > 0 test lets a button wider than the row stay at its start instead of leaving an
        // empty row above it. Three 40 by 20 buttons in a row of 100 go to (0,0), (40,0) and
        // (0,20), for a size of 80 by 40.
        if (X > 0 && X + B.cx > RowWidth) {
            X = 0;
            Y += RowHeight;
            RowHeight = 0;
        }
        W.Positions.push_back({X, Y});
        X += B.cx;
        RowHeight = std::max(RowHeight, B.cy);
        W.Size.cx = std::max(W.Size.cx, X);
    }
    W.Size.cy = Y + RowHeight;
    return W;
}

} // namespace platform
