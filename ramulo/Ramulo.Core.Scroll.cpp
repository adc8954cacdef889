// Scroll offsets and ranges, the scroll bars, update locking, the tree's timers and the display
// rectangle of a node.

#include "Ramulo.Core.h"
#include "Ramulo.Header.h"

#include <climits>
#include <algorithm>
#include <cmath>

namespace ramulo {

namespace {
// HandleTimer switches on these ids, so they must differ from one another; the same id starts,
// restarts and stops a timer.
constexpr uint32_t TimerExpand = 1, TimerScroll = 4, TimerChange = 5, TimerStructure = 6, TimerSearch = 7;
}

// Besides its height, this is the shift between client coordinates and those of the row area below
// the header; a hidden header makes the two the same.
int32_t TRamuloBaseTree::HeaderHeightShown() const
{
    return FHeader->Options().Has(hoVisible) ? FHeader->Height() : 0;
}

int32_t TRamuloBaseTree::ClientWidthOf() const
{
    return FWindow ? FWindow->ClientWidth() : Width;
}

// Height left for rows. A window 15 pixels high with a 20 pixel header gives 0, not -5, so callers
// can use it as a page size.
int32_t TRamuloBaseTree::ClientHeightOf() const
{
    return std::max(0, (FWindow ? FWindow->ClientHeight() : Height) - HeaderHeightShown());
}

// Turns the stored offset, which runs from client width minus range up to 0, into the distance
// scrolled from the left edge of the content. Right to left, with range 500 and client 300, an
// FOffsetX of 0 gives 200 and -200 gives 0.
int32_t TRamuloBaseTree::EffectiveOffsetX() const
{
    // Columns narrower than the client are right-aligned by the right-to-left offset; a negative
    // position here would shift them a second time.
    if (UseRightToLeftAlignment()) return std::max(0, FRangeX + FOffsetX - ClientWidthOf());
    return -FOffsetX;
}

// Without columns the range is measured from the rows on screen, so it can change with a vertical
// scroll as well as with the content.
void TRamuloBaseTree::UpdateHorizontalRange()
{
    FRangeX = FHeader->UseColumns() ? FHeader->Columns().TotalWidth() : GetRowsRightExtent();
}

// Takes the widest cell of the column over the visible rows. The smart variant measures just the
// rows from the top to the bottom one on screen, which keeps it short on large trees but may miss
// wider rows elsewhere.
int32_t TRamuloBaseTree::GetMaxColumnWidth(TColumnIndex Column, bool UseSmartColumnWidth)
{
    TRamuloColumns& Columns = FHeader->Columns();
    // After a cancel the current width comes back, so a caller that applies the result leaves the
    // column as it is.
    if (OperationCanceled()) return Columns.IsValidColumn(Column) ? Columns[Column].Width() : 0;
    BeginOperation(okGetMaxColumnWidth);
    int32_t Result = 0;
    try {
        if (FHeader->OnBeforeGetMaxColumnWidth)
            FHeader->OnBeforeGetMaxColumnWidth(*FHeader, Column, UseSmartColumnWidth);
        const int32_t StateW = StateImages ? ImageSlotWidth(ikState) + 2 : 0;
        const int32_t CheckW = CheckImageWidth() + 2;
        PRamuloNode Node = UseSmartColumnWidth ? GetTopNode() : GetFirstVisible(nullptr, true);
        PRamuloNode EndNode = nullptr;
        // EndNode is exclusive. It stays null when there is no bottom node or nothing follows it,
        // and the loop then runs to the last visible row.
        if (UseSmartColumnWidth)
            if (PRamuloNode Bottom = GetBottomNode()) EndNode = GetNextVisible(Bottom, true);
        const bool Main = Column == FHeader->MainColumn();
        const bool FixedIndent = FOptions->PaintOptions().Has(toFixedIndent);
        int32_t LevelIndent = 0;
        // The level is looked up once, for the first row; the loop then adjusts the indent by the
        // level difference between neighbours instead of walking up the parents for each row.
        if (Main && FixedIndent)
            LevelIndent = static_cast<int32_t>(Indent);
        else if (Main && Node)
            LevelIndent = static_cast<int32_t>(
                (GetNodeLevel(Node) + (FOptions->PaintOptions().Has(toShowRoot) ? 1 : 0)) * Indent);
        LevelIndent += static_cast<int32_t>(Margin);
        const bool Checks = Main && FOptions->MiscOptions().Has(toCheckSupport);
        // Once one row shows an image, every row keeps its room, as the column draws them aligned.
        bool WithImages = false;
        // A cancel ends the walk early, and the widest cell found so far becomes the result.
        while (Node && Node != EndNode && !OperationCanceled()) {
            // The node must be initialized before its check type, images and width are read.
            EnsureInit(Node, true);
            int32_t w = LevelIndent;
            if (Checks && Node->CheckType != ctNone) w += CheckW;
            if (Images) {
                if (!WithImages) WithImages = HasImage(Node, ikNormal, Column);
                if (WithImages) w += ImageSlotWidth(ikNormal) + 2;
            }
            if (StateW > 0 && HasImage(Node, ikState, Column)) w += StateW;
            w +=
                DoGetNodeWidth(Node, Column) + DoGetNodeExtraWidth(Node, Column) + GetCellContentMargin(Node, Column).X;
            Result = std::max(Result, w);
            PRamuloNode Next = GetNextVisible(Node, true);
            // The difference is signed: stepping from a deep row back to a shallower one takes
            // indent away again. With a fixed indent the starting value holds for the whole walk.
            if (Next && Main && !FixedIndent)
                LevelIndent += CountLevelDifference(Node, Next) * static_cast<int32_t>(Indent);
            Node = Next;
        }
        if (FOptions->PaintOptions().Has(toShowVertGridLines)) ++Result;
        if (FHeader->OnAfterGetMaxColumnWidth) FHeader->OnAfterGetMaxColumnWidth(*FHeader, Column, Result);
    } catch (...) {
        // The operation has to be closed on this path too, as event handlers called above may
        // throw; otherwise BeginOperation would stay without its counterpart.
        EndOperation(okGetMaxColumnWidth);
        throw;
    }
    EndOperation(okGetMaxColumnWidth);
    return Result;
}

// Finds the right edge of the widest row on screen, in content coordinates. It is the horizontal
// range of a tree without columns.
int32_t TRamuloBaseTree::GetRowsRightExtent()
{
    int32_t NodeTop = 0;
    PRamuloNode n = GetNodeAt(0, 0, true, NodeTop);
    // An empty tree still reports its margin.
    if (!n) return static_cast<int32_t>(Margin);
    const bool ShowRoot = FOptions->PaintOptions().Has(toShowRoot);
    // Indent of the first row, carried along below by level differences as in GetMaxColumnWidth.
    int32_t x = static_cast<int32_t>((GetNodeLevel(n) + (ShowRoot ? 1 : 0)) * Indent);
    const int32_t CheckW = FOptions->MiscOptions().Has(toCheckSupport) ? CheckImageWidth() + 2 : 0;
    int32_t Result = 0;
    const int32_t Client = ClientHeightOf();
    while (n) {
        EnsureInit(n, true);
        const int32_t Check = n->CheckType != ctNone ? CheckW : 0;
        Result = std::max(Result, DoGetNodeWidth(n, NoColumn) + x + Check);
        NodeTop += static_cast<int32_t>(GetNodeHeight(n));
        // NodeTop has already moved to the bottom of the measured row, so a row cut off by the
        // client edge still counts towards the width.
        if (NodeTop > Client) break;
        PRamuloNode Next = GetNextVisible(n, true);
        if (Next) x += CountLevelDifference(n, Next) * static_cast<int32_t>(Indent);
        n = Next;
    }
    return Result + static_cast<int32_t>(Margin);
}

// --- offsets ----------------------------------------------------------------------------------

int32_t TRamuloBaseTree::ClampedOffsetY(int64_t Value, int64_t Range) const
{
    // The arithmetic is 64-bit because a tree's range can exceed what an offset holds; the lowest
    // offset is then cut at INT32_MIN.
    const int64_t Lowest = std::max<int64_t>(ClientHeightOf() - Range, INT32_MIN);
    // With height 300 and range 1000, -900 becomes -700 and 50 becomes 0. If the range is just
    // 100, Lowest is 200 and the outer minimum brings the result back to 0, so short content stays
    // at the top.
    return static_cast<int32_t>(std::min<int64_t>(0, std::max<int64_t>(Value, Lowest)));
}

// The other scrolling methods here end in this one. It clamps both offsets, stores them, moves the
// pixels, refreshes the bars as Options ask and then reports the distance through DoScroll.
// Callers may therefore pass targets beyond the ends. The result tells whether anything moved.
bool TRamuloBaseTree::SetOffsets(TPoint Value, TScrollUpdateOptions Options, const TRect* ClipRect)
{
    const int32_t Cw = ClientWidthOf(), Ch = ClientHeightOf();
    const int32_t NewX = std::min(0, std::max(Value.X, Cw - FRangeX));
    const int32_t NewY = ClampedOffsetY(Value.Y, FRangeY);
    int32_t Dx = NewX - FOffsetX;
    // Right to left, a growing offset moves the content the other way on screen, so the pixel
    // distance is mirrored while the stored offset keeps its sign.
    if (UseRightToLeftAlignment()) Dx = -Dx;
    const int32_t Dy = NewY - FOffsetY;
    // The bar updates call back with the current offsets just to have them clamped; this return
    // makes that call free when they are still in range.
    if (Dx == 0 && Dy == 0) return false;
    FOffsetX = NewX;
    FOffsetY = NewY;
    if (HasState(tsHint)) DoStateChange({}, {tsHint});
    // While updates are locked the offsets still change and DoScroll still runs, but the window is
    // left alone; EndUpdate brings bars and picture up to date.
    if (FUpdateCount == 0 && FWindow) {
        if (Options.Has(suoScrollClientArea) && !HasState(tsToggling)) {
            TRect r = ClipRect ? *ClipRect : TRect{0, 0, Cw, Ch};
            // The rectangle, whether passed in or built here, is relative to the row area and has
            // to move below the header.
            r.Offset(0, HeaderHeightShown());
            const int32_t Fixed = FHeader->Columns().VisibleFixedWidth();
            // Fixed columns keep their place in a sideways scroll, so the moved area starts at
            // their right edge.
            if (Dx != 0 && Fixed > 0) r.Left = Fixed;
            FWindow->ScrollContent(Dx, Dy, r);
        }
        if (Options.Has(suoUpdateNCArea)) {
            const bool RepaintBars = Options.Has(suoRepaintScrollBars);
            if (Dx != 0) {
                if (Options.Has(suoRepaintHeader) && FHeader->Options().Has(hoVisible))
                    FWindow->InvalidateRect(FHeader->HeaderRect());
                // During a resize HandleResize updates the bars itself.
                if (!HasState(tsSizing)) UpdateHorizontalScrollBar(RepaintBars);
            }
            // The vertical bar is not rewritten while its thumb is being dragged; scEndScroll
            // clears the state and catches up.
            if (Dy != 0 && !HasState(tsSizing) && !HasState(tsThumbTracking)) {
                UpdateVerticalScrollBar(RepaintBars);
                // Other rows are on screen now, and without columns they determine the horizontal
                // range.
                if (!FHeader->UseColumns()) UpdateHorizontalScrollBar(RepaintBars);
            }
        }
    }
    DoScroll(Dx, Dy);
    return true;
}

void TRamuloBaseTree::SetOffsetX(int32_t Value)
{
    SetOffsets({Value, FOffsetY});
}
void TRamuloBaseTree::SetOffsetY(int32_t Value)
{
    SetOffsets({FOffsetX, Value});
}

// Translates scroll bar commands into offsets. Offsets are zero or negative, so moving up adds and
// moving down subtracts; steps past either end are clamped by SetOffsets.
void TRamuloBaseTree::HandleScroll(TScrollBarKind Bar, TScrollCode Code)
{
    if (Bar == sbVertical) {
        const int32_t Ch = ClientHeightOf();
        switch (Code) {
        case scLineUp:
            SetOffsetY(FOffsetY + VerticalIncrement);
            break;
        case scLineDown:
            SetOffsetY(FOffsetY - VerticalIncrement);
            break;
        case scPageUp:
            SetOffsetY(FOffsetY + Ch);
            break;
        case scPageDown:
            SetOffsetY(FOffsetY - Ch);
            break;
        case scThumbPosition:
        case scThumbTrack:
            DoStateChange({tsThumbTracking});
            // The bar counts from 0 downwards, the offset from 0 into the negative.
            SetOffsetY(-(FWindow ? FWindow->TrackPosition(sbVertical) : 0));
            break;
        case scTop:
            SetOffsetY(0);
            break;
        case scBottom:
            // Clamped as a 64-bit value first, because SetOffsetY takes 32 bits and a very tall
            // tree would not fit.
            SetOffsetY(ClampedOffsetY(-static_cast<int64_t>(FRoot->TotalHeight), FRangeY));
            break;
        case scEndScroll:
            // The state has to go before the bars are refreshed, so that later scrolls update the
            // vertical bar again.
            DoStateChange({}, {tsThumbTracking});
            UpdateScrollBars(true);
            break;
        }
        return;
    }
    // Right to left, raising FOffsetX raises EffectiveOffsetX, the reverse of the usual case, so
    // the steps change sign.
    const int32_t Dir = UseRightToLeftAlignment() ? -1 : 1;
    // Fixed columns cover part of the client, so a page is the width that really scrolls.
    const int32_t Page = ClientWidthOf() - FHeader->Columns().VisibleFixedWidth();
    switch (Code) {
    case scLineUp:
        SetOffsetX(FOffsetX + Dir * HorizontalIncrement);
        break;
    case scLineDown:
        SetOffsetX(FOffsetX - Dir * HorizontalIncrement);
        break;
    case scPageUp:
        SetOffsetX(FOffsetX + Dir * Page);
        break;
    case scPageDown:
        SetOffsetX(FOffsetX - Dir * Page);
        break;
    case scThumbPosition:
    case scThumbTrack: {
        DoStateChange({tsThumbTracking});
        const int32_t Pos = FWindow ? FWindow->TrackPosition(sbHorizontal) : 0;
        // Inverse of EffectiveOffsetX. Right to left, with client 300, range 500 and thumb
        // position 50, the offset is -150, for which EffectiveOffsetX gives 50 again.
        SetOffsetX(UseRightToLeftAlignment() ? ClientWidthOf() + Pos - FRangeX : -Pos);
        break;
    }
    case scTop:
        SetOffsetX(0);
        break;
    case scBottom:
        SetOffsetX(-FRangeX);
        break;
    case scEndScroll:
        DoStateChange({}, {tsThumbTracking});
        UpdateHorizontalScrollBar(false);
        break;
    }
}

// A wheel notch is 120 units. The factor is fractional, so finer wheels scroll by part of a notch:
// delta 60 with 3 lines and rows of 20 pixels moves 30 pixels.
int32_t TRamuloBaseTree::HandleMouseWheel(int32_t WheelDelta, bool Shift, bool Ctrl)
{
    FStates.Include(tsWheelScrolling);
    const double Factor = WheelDelta / 120.0;
    const int32_t Lines = FWindow ? FWindow->WheelScrollLines() : 3;
    // When the rows fit the height there is nothing to scroll vertically, so the wheel moves
    // sideways even without Shift.
    if (ClientHeightOf() >= FRangeY || Shift) {
        const int32_t Dir = UseRightToLeftAlignment() ? -1 : 1;
        const double Amount = Ctrl ? Factor * (ClientWidthOf() - FHeader->Columns().VisibleFixedWidth())
                                   : Factor * Lines * FHeader->Columns().ScrollStep();
        SetOffsetX(FOffsetX + Dir * static_cast<int32_t>(Amount));
    } else {
        // A line count of -1 is the system setting for scrolling by pages, which Ctrl selects as
        // well.
        const double Amount = (Ctrl || Lines == -1) ? Factor * ClientHeightOf() : Factor * Lines * FDefaultNodeHeight;
        SetOffsetY(FOffsetY + static_cast<int32_t>(Amount));
    }
    FStates.Exclude(tsWheelScrolling);
    return 1;
}

void TRamuloBaseTree::HandleResize()
{
    // Changing the bars can alter the client size and lead back here; tsSizing stops that nested
    // call and also holds back the bar updates in SetOffsets.
    if (HasState(tsSizing) || !FWindow) return;
    DoStateChange({tsSizing});
    if (ClientHeightOf() > 0) {
        // Column widths are settled before the bars, because the horizontal range is their sum.
        FHeader->Columns().SpringColumns(ClientWidthOf());
        if (FHeader->Options().Has(hoAutoResize)) FHeader->Columns().FitAutoSizeColumn(false);
        UpdateScrollBars(true);
    }
    DoStateChange({}, {tsSizing});
}

// --- automatic scrolling ----------------------------------------------------------------------

TRamuloBaseTree::TScrollDirections TRamuloBaseTree::GetAutoScrollDirections(int32_t X, int32_t Y) const
{
    TScrollDirections d;
    // The zone along the edges that triggers scrolling is one default row deep.
    const int32_t Edge = static_cast<int32_t>(FDefaultNodeHeight);
    const int32_t Cw = ClientWidthOf(), Ch = ClientHeightOf(), Header = HeaderHeightShown();
    // A direction counts just while there is content left that way, so a tree at its end asks for
    // no timer.
    if (X < Edge && EffectiveOffsetX() != 0) d.Include(sdLeft);
    if (Cw + EffectiveOffsetX() < FRangeX && X > Cw - Edge) d.Include(sdRight);
    // Ch - FOffsetY is the content position of the lower client edge: height 300 at offset -200
    // shows up to 500, so a range of 500 leaves nothing below.
    if (Ch - FOffsetY < FRangeY && Y > Header + Ch - Edge) d.Include(sdDown);
    if (Y - Header > 0 && Y - Header < Edge && FOffsetY != 0) d.Include(sdUp);
    // The first test that finds a direction over the tree starts a wait of AutoScrollDelay; the
    // moment is kept for the tree's life, so only the first automatic scroll waits.
    const bool Over = X >= 0 && X < Cw && Y >= 0 && Y < Header + Ch;
    if (!d.Empty() && Over && FWindow) {
        const uint32_t Now = FWindow->TickMs();
        if (!FAutoScrollTested) {
            FAutoScrollTested = true;
            FAutoScrollTestTick = Now;
        }
        if (Now - FAutoScrollTestTick < AutoScrollDelay) return {};
    }
    return d;
}

// Starts the scroll timer when the cursor enters an edge zone and stops it when no direction
// remains. The first wait runs as tsScrollPending; HandleTimer turns it into tsScrolling. While
// the timer runs, a new direction simply replaces the old one.
void TRamuloBaseTree::UpdateAutoScroll(int32_t X, int32_t Y)
{
    FScrollDirections = GetAutoScrollDirections(X, Y);
    const bool Running = HasState(tsScrolling) || HasState(tsScrollPending);
    if (!FScrollDirections.Empty() && !Running) {
        DoStateChange({tsScrollPending});
        if (FWindow) FWindow->StartTimer(TimerScroll, AutoScrollDelay);
    } else if (FScrollDirections.Empty() && Running) {
        if (FWindow) FWindow->StopTimer(TimerScroll);
        DoStateChange({}, {tsScrolling, tsScrollPending});
    }
}

void TRamuloBaseTree::AutoScrollStep()
{
    if (!FWindow) return;
    const TPoint p = FWindow->CursorPos();
    const int32_t Cw = ClientWidthOf(), Ch = ClientHeightOf(), Header = HeaderHeightShown();
    const bool Outside = p.X < 0 || p.Y < Header || p.X >= Cw || p.Y >= Header + Ch;
    // The timer keeps running here, so scrolling goes on if the cursor returns to the zone.
    // Drawing a selection band is the one case that scrolls from outside.
    if (Outside && !HasState(tsDrawSelecting)) return;
    int32_t Dy = std::min<int32_t>(VerticalIncrement, Ch), Dx = HorizontalIncrement;
    // Beyond an edge the step grows with the distance from it.
    if (FScrollDirections.Has(sdUp)) {
        if (p.Y < Header) Dy *= Header - p.Y;
    } else if (FScrollDirections.Has(sdDown)) {
        // With the lower edge at 320 and the cursor at 322 the factor is 3, so a 20 pixel step
        // becomes 60.
        if (p.Y >= Header + Ch) Dy *= p.Y - (Header + Ch) + 1;
        Dy = -Dy;
    } else
        Dy = 0;
    if (FScrollDirections.Has(sdLeft)) {
        if (p.X < 0) Dx *= -p.X;
    } else if (FScrollDirections.Has(sdRight)) {
        if (p.X >= Cw) Dx *= p.X - Cw + 1;
        Dx = -Dx;
    } else
        Dx = 0;
    if (UseRightToLeftAlignment()) Dx = -Dx;
    if (HasState(tsDrawSelecting)) {
        // The band follows the cursor over the rows that scroll in.
        const TRect Old = LastSelectionRect.Normalized().Union(NewSelectionRect.Normalized());
        // The offsets move first, so that the band is then extended over the rows now under the
        // cursor.
        SetOffsets({FOffsetX + Dx, FOffsetY + Dy});
        UpdateRubberBandRect(p.X, p.Y);
        // A true result repaints the whole tree; otherwise redrawing the area of the old and new
        // band is enough.
        if (ApplyRubberBand())
            Repaint();
        else
            InvalidateClientRect(TreeToClient(Old.Union(NewSelectionRect.Normalized())));
        FWindow->UpdateWindow();
    } else {
        SetOffsets({FOffsetX + Dx, FOffsetY + Dy});
        FWindow->UpdateWindow();
    }
    // Directions that have reached their end are dropped. Once none is left the timer stops,
    // rather than ticking without effect.
    if (FOffsetY == 0) FScrollDirections.Exclude(sdUp);
    if (Ch - FOffsetY >= FRangeY) FScrollDirections.Exclude(sdDown);
    if (EffectiveOffsetX() == 0) FScrollDirections.Exclude(sdLeft);
    if (EffectiveOffsetX() + Cw >= FRangeX) FScrollDirections.Exclude(sdRight);
    if (FScrollDirections.Empty()) {
        FWindow->StopTimer(TimerScroll);
        DoStateChange({}, {tsScrolling, tsScrollPending});
    }
}

// --- into view --------------------------------------------------------------------------------

bool TRamuloBaseTree::ScrollIntoView(PRamuloNode Node, bool Center, bool Horizontally)
{
    // The root is not a row and has no place to scroll to.
    if (!FWindow || !Node || Node == FRoot) return false;
    // Collapsed ancestors are opened first, since GetDisplayRect returns an empty rectangle for a
    // node inside a collapsed branch.
    for (PRamuloNode p = Node->Parent; p && p != FRoot; p = p->Parent)
        if (!p->States.Has(vsExpanded)) ToggleNode(p);
    const TColumnIndex Column =
        FHeader->UseColumns() && FHeader->Columns().IsValidColumn(FFocusedColumn) ? FFocusedColumn : NoColumn;
    TRect r = GetDisplayRect(Node, Column, !FOptions->MiscOptions().Has(toGridExtensions));
    // Back to coordinates of the row area, which the offsets and the client height refer to.
    r.Offset(0, -HeaderHeightShown());
    const int32_t Ch = ClientHeightOf();
    bool Scrolled = false;
    if (r.Top < 0) {
        Scrolled = SetOffsets({FOffsetX, FOffsetY - r.Top + (Center ? Ch / 2 : 0)}) || Scrolled;
    } else if (Center || r.Bottom > Ch) {
        // Brings the bottom of the row to the lower edge: offset -100, height 300 and a bottom of
        // 340 give -140. Centering aims at half the height instead.
        int32_t y = FOffsetY + (Center ? Ch / 2 : Ch) - r.Bottom;
        // The horizontal bar is not shown yet but is about to appear and would cover the row, so
        // its height is reserved.
        if (!FHeader->UseColumns() && !FBars[sbHorizontal].Shown && FRangeX > ClientWidthOf() &&
            (ScrollBars == ssHorizontal || ScrollBars == ssBoth || ScrollBars == ssAutoHorizontal ||
             ScrollBars == ssAutoBoth))
            y -= FWindow->HorizontalScrollBarHeight();
        Scrolled = SetOffsets({FOffsetX, y}) || Scrolled;
    }
    if (Horizontally && Column >= 0) Scrolled = ScrollIntoView(Column, Center) || Scrolled;
    return Scrolled;
}

// Moves the column just far enough to be seen between the fixed columns and the right edge, or
// centers it there. True means the column is valid, not that the tree moved.
bool TRamuloBaseTree::ScrollIntoView(TColumnIndex Column, bool Center)
{
    TRamuloColumns& Cols = FHeader->Columns();
    if (!FHeader->UseColumns() || !Cols.IsValidColumn(Column)) return false;
    const TRamuloColumn& c = Cols[Column];
    const int32_t Fixed = Cols.VisibleFixedWidth(), Cw = ClientWidthOf();
    const int32_t Current = EffectiveOffsetX();
    const int32_t Left = c.Left() - Current, Right = Left + c.Width();
    int32_t Pos = Current;
    if (Center) {
        // Centers within the part beside the fixed columns. A column at 600, 100 wide, with 100
        // fixed and client 500 gives 350: it then spans 250 to 350, around the middle of 100 to
        // 500.
        Pos = Left + Current - Fixed / 2 - Cw / 2 + c.Width() / 2;
    } else if (!c.Fixed()) {
        if (Right > Cw)
            Pos = Current + Right - Cw;
        else if (Left < Fixed)
            Pos = Current - (Fixed - Left);
    }
    if (Pos != Current) SetOffsetX(UseRightToLeftAlignment() ? Pos + Cw - FRangeX : -Pos);
    return true;
}

// --- scroll bars ------------------------------------------------------------------------------

void TRamuloBaseTree::UpdateScrollBars(bool DoRepaint)
{
    // The horizontal update reads the client width afresh, so width taken by a vertical bar that
    // has just appeared is counted.
    UpdateVerticalScrollBar(DoRepaint);
    UpdateHorizontalScrollBar(DoRepaint);
}

void TRamuloBaseTree::UpdateVerticalScrollBar(bool DoRepaint)
{
    if (!FWindow) return;
    // The range is refreshed even while updates are locked, as SetOffsets clamps against it; just
    // the bar itself waits.
    UpdateVerticalRange();
    if (HasState(tsUpdating)) return;
    TScrollBarInfo Info;
    const bool Wanted =
        ScrollBars == ssVertical || ScrollBars == ssBoth || ScrollBars == ssAutoVertical || ScrollBars == ssAutoBoth;
    const int32_t Ch = ClientHeightOf();
    if (Wanted && (Ch < FRangeY || AlwaysVisible)) {
        Info.Shown = true;
        Info.Min = 0;
        // Offsets are 32-bit: a taller tree scrolls through its first 2^31 pixels.
        Info.Max = static_cast<int32_t>(std::min<int64_t>(FRangeY, INT32_MAX));
        Info.Page = std::max(0, Ch);
        Info.Pos = -FOffsetY;
        Info.Enabled = Ch < FRangeY;
    }
    const bool Changed = Info.Shown != FBars[sbVertical].Shown;
    FBars[sbVertical] = Info;
    FWindow->SetScrollBar(sbVertical, Info, DoRepaint);
    if (Changed) DoShowScrollBar(sbVertical, Info.Shown);
    // The range may have shrunk or the client grown, leaving the offset too low: range 400 at
    // height 300 pulls -700 up to -100. Without suoUpdateNCArea this call cannot come back to the
    // bars.
    SetOffsets({FOffsetX, FOffsetY}, {suoScrollClientArea});
}

void TRamuloBaseTree::UpdateHorizontalScrollBar(bool DoRepaint)
{
    if (!FWindow) return;
    UpdateHorizontalRange();
    if (HasState(tsUpdating)) return;
    TScrollBarInfo Info;
    const bool Wanted = ScrollBars == ssHorizontal || ScrollBars == ssBoth || ScrollBars == ssAutoHorizontal ||
                        ScrollBars == ssAutoBoth;
    const int32_t Cw = ClientWidthOf();
    if (Wanted && (Cw < FRangeX || AlwaysVisible)) {
        Info.Shown = true;
        Info.Max = FRangeX;
        Info.Page = std::max(0, Cw);
        // EffectiveOffsetX grows from the left in both reading directions, as the bar expects.
        Info.Pos = EffectiveOffsetX();
        Info.Enabled = Cw < FRangeX;
    }
    const bool Changed = Info.Shown != FBars[sbHorizontal].Shown;
    FBars[sbHorizontal] = Info;
    FWindow->SetScrollBar(sbHorizontal, Info, DoRepaint);
    if (Changed) DoShowScrollBar(sbHorizontal, Info.Shown);
    SetOffsets({FOffsetX, FOffsetY}, {suoScrollClientArea});
}

// --- update locking ---------------------------------------------------------------------------

void TRamuloBaseTree::BeginUpdate()
{
    if (FDestroying) return;
    // Calls nest. The outermost one reports usBegin, inner ones usUpdate, so the test must come
    // before the count is raised.
    DoUpdating(FUpdateCount == 0 ? usBegin : usUpdate);
    ++FUpdateCount;
    DoStateChange({tsUpdating});
}

// Inner calls just lower the count and report usUpdate. The outermost one does the postponed work,
// and an unmatched call leaves the count at zero.
void TRamuloBaseTree::EndUpdate()
{
    if (FUpdateCount > 0) --FUpdateCount;
    if (FDestroying) return;
    if (FUpdateCount == 0 && HasState(tsUpdating)) {
        if (FStates.Has(tsUpdateHiddenChildrenNeeded)) {
            UpdateHiddenChildrenFlags();
            FStates.Exclude(tsUpdateHiddenChildrenNeeded);
        }
        // Must precede UpdateScrollBars, which leaves the bars untouched while tsUpdating is set.
        DoStateChange({}, {tsUpdating});
        CompactSelection();
        InvalidateCache();
        ValidateCache();
        if (FWindow) UpdateScrollBars(false);
        // Notices held back during the lock go out once selection, cache and bars agree again, so
        // handlers meet a consistent tree.
        if (HasState(tsStructureChangePending)) DeliverStructureChange();
        if (HasState(tsChangePending)) DeliverChange();
        if (AutoSortWanted()) SortTree(FHeader->SortColumn(), FHeader->SortDirection(), true);
        Repaint();
    }
    if (FUpdateCount > 0) {
        DoUpdating(usUpdate);
    } else {
        DoUpdating(usEnd);
        EnsureNodeSelected();
    }
}

// --- timers -----------------------------------------------------------------------------------

void TRamuloBaseTree::HandleTimer(uint32_t Id)
{
    switch (Id) {
    case TimerChange:
        DeliverChange();
        break;
    case TimerStructure:
        DeliverStructureChange();
        break;
    case TimerSearch:
        // The pause between keystrokes has run out: the typed text and the last match are
        // forgotten, and the next key starts a new search.
        if (FWindow) FWindow->StopTimer(TimerSearch);
        DoStateChange({}, {tsIncrementalSearching});
        FSearchBuffer.clear();
        FLastSearchNode = nullptr;
        break;
    case TimerScroll:
        if (HasState(tsScrollPending)) {
            if (HasState(tsHint)) DoStateChange({}, {tsHint});
            // The first tick ends the initial delay; starting the same timer again replaces the
            // delay with the scroll interval. That tick already scrolls one step.
            if (FWindow) FWindow->StartTimer(TimerScroll, AutoScrollInterval);
            DoStateChange({tsScrolling}, {tsScrollPending});
        }
        AutoScrollStep();
        break;
    case TimerExpand:
        ExpandDropTarget();
        break;
    default:
        break;
    }
}

// --- geometry ---------------------------------------------------------------------------------

int32_t TRamuloBaseTree::ButtonSize() const
{
    int32_t s = Scale96ToFont(13);
    // An odd size has a middle pixel, so the lines of the button can be centered: 20 becomes 19.
    if (s % 2 == 0) --s;
    return s;
}

// Returns the rectangle of a row or cell in client coordinates, header included, or with TextOnly
// that of its text. Null, the root, hidden nodes and nodes in collapsed branches give an empty
// rectangle. It may initialize the node.
TRect TRamuloBaseTree::GetDisplayRect(PRamuloNode Node, TColumnIndex Column, bool TextOnly, bool Unclipped,
                                      bool ApplyCellContentMargin)
{
    TRect r;
    if (!Node || Node == FRoot) return r;
    const bool MainColumnHit = Column == NoColumn || Column == FHeader->MainColumn();
    EnsureInit(Node, true);
    if (!IsEffectivelyVisible(Node)) return r;
    int32_t Indentation = 0;
    // One walk up the parents checks that the branch is open and adds up the indent. A top-level
    // node gets none here; a grandchild of one gets two steps.
    for (PRamuloNode n = Node; n != FRoot; n = n->Parent) {
        if (!n->States.Has(vsVisible) || !n->Parent->States.Has(vsExpanded)) return r;
        if (MainColumnHit && n->Parent != FRoot) Indentation += static_cast<int32_t>(Indent);
    }
    if (FOptions->PaintOptions().Has(toFixedIndent)) Indentation = 0;
    const int32_t Top = static_cast<int32_t>(GetNodeTop(Node));
    const int32_t RowHeight = static_cast<int32_t>(GetNodeHeight(Node));
    r = {0, Top, std::max(ClientWidthOf(), FRangeX), Top + RowHeight};
    const TRamuloColumns& Columns = FHeader->Columns();
    const bool HasColumn = Column != NoColumn && Columns.IsValidColumn(Column);
    if (!HasColumn) {
        r.Left -= EffectiveOffsetX();
        r.Right -= EffectiveOffsetX();
    } else {
        const TRamuloColumn& c = Columns[Column];
        r.Left = c.ScrolledLeft() + (UseRightToLeftAlignment() ? RightToLeftOffset(false) : 0);
        r.Right = r.Left + c.Width() - 1;
    }
    // GetNodeTop counts from the start of the content; the offset moves it to where the row is on
    // screen.
    r.Offset(0, FOffsetY);
    if (TextOnly) {
        int32_t Offset = Indentation + static_cast<int32_t>(Margin);
        const TBiDiMode Bidi = HasColumn ? Columns[Column].BiDiMode : BiDiMode;
        TAlignment EffectiveAlignment = HasColumn ? Columns[Column].Alignment : Alignment;
        if (MainColumnHit) {
            if (FOptions->PaintOptions().Has(toShowRoot)) Offset += static_cast<int32_t>(Indent);
            if (FOptions->MiscOptions().Has(toCheckSupport) && Node->CheckType != ctNone)
                Offset += CheckImageWidth() + 2;
        }
        if (StateImages && HasImage(Node, ikState, Column)) Offset += ImageSlotWidth(ikState) + 2;
        if (Images && HasImage(Node, ikNormal, Column)) Offset += ImageSlotWidth(ikNormal) + 2;
        const bool Rtl = Bidi != bdLeftToRight;
        // Right to left, indent and images take their room from the right, and left and right
        // alignment trade places; centered text stays centered.
        if (Rtl) {
            r.Right -= Offset;
            EffectiveAlignment = EffectiveAlignment == taLeftJustify    ? taRightJustify
                                 : EffectiveAlignment == taRightJustify ? taLeftJustify
                                                                        : EffectiveAlignment;
        } else {
            r.Left += Offset;
        }
        const int32_t TextWidth = DoGetNodeWidth(Node, Column);
        if (ApplyCellContentMargin && OnBeforeCellPaint) {
            TTreeDrawingCanvas* c = MeasuringCanvas();
            if (!c) c = &FPaintInfoCanvas;
            const TRect Cell = r;
            OnBeforeCellPaint(*this, *c, Node, Column, cpmGetContentMargin, Cell, r);
        }
        if (Unclipped) {
            // Text too wide for the cell is anchored at its reading start, so the overflow goes to
            // the far side.
            if (r.Width() < TextWidth - 1) EffectiveAlignment = Rtl ? taRightJustify : taLeftJustify;
            if (TTreeDrawingCanvas* c = MeasuringCanvas()) {
                c->Font = Font;
                const int32_t h =
                    static_cast<int32_t>(std::ceil(c->MeasureTextLayout("Tg", TTextOptions{}, 0, 0).Height));
                const int32_t d = std::min(h, RowHeight) - r.Height();
                if (d > 0) {
                    r.Top -= (d + 1) / 2;
                    r.Bottom += (d + 1) / 2;
                }
            }
        }
        // Clipped text that fills the cell or more keeps the cell's bounds. Otherwise the
        // rectangle shrinks to the text; centered, 10 to 110 with a width of 40 becomes 40 to 80.
        if (Unclipped || r.Width() > TextWidth) {
            if (EffectiveAlignment == taRightJustify) {
                r.Left = r.Right - TextWidth;
            } else if (EffectiveAlignment == taCenter) {
                r.Left = (r.Left + r.Right - TextWidth) / 2;
                r.Right = r.Left + TextWidth;
            } else {
                r.Right = r.Left + TextWidth - (Unclipped ? 1 : 0);
            }
        }
    }
    // Up to here the rectangle was relative to the row area; callers such as ScrollIntoView take
    // the header off again.
    r.Offset(0, HeaderHeightShown());
    return r;
}

} // namespace ramulo
