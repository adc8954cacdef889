// What a button press starts and the mouse moves continue: the rubber band over nodes, dragging a
// row's edge to change its height, and drag and drop through the component library's drag
// manager; the mouse-move override that drives them, and the cursor.

#include "Ramulo.Core.h"
#include "Ramulo.Header.h"

#include <climits>
#include <algorithm>

namespace ramulo {

namespace {
// Carries out the gestures that follow a button press: the rubber band, changing a row's height,
// and dragging over nodes. MouseMove is the hub for the first two; state flags tell it which
// gesture runs, and a pending state turns into the active one there. The band is kept in tree
// coordinates, so scrolling does not move its starting corner. HandleDragMessage receives the drag
// manager's messages and keeps the drop target and drop mode current through DragOverStep;
// FinishDrag clears the drag states and sends the button's release.
constexpr uint32_t TimerExpand = 1, TimerScroll = 4, TimerSearch = 7;

// A splitter position counts only together with a hit on an item.
bool OnRowEdge(const THitInfo& H)
{
    return H.HitPositions.Has(hiOnItem) && (H.HitPositions.Has(hiUpperSplitter) || H.HitPositions.Has(hiLowerSplitter));
}

// Overlap of the spans [A0, A1) and [B0, B1); a span of no length counts as one pixel, so a band
// drawn straight down or across still meets what it crosses.
bool Overlaps(int32_t A0, int32_t A1, int32_t B0, int32_t B1)
{
    // The ends are exclusive: [5, 5) counts as [5, 6), so it meets [5, 10) but not [0, 5).
    return A0 < std::max(B1, B0 + 1) && std::max(A1, A0 + 1) > B0;
}
} // namespace

void TRamuloBaseTree::InvalidateClientRect(TRect R)
{
    if (FWindow && !R.IsEmpty()) FWindow->InvalidateRect(R);
}

void TRamuloBaseTree::InvalidateColumn(TColumnIndex Column)
{
    if (!FWindow || !FHeader->Columns().IsValidColumn(Column)) return;
    const TRamuloColumn& c = FHeader->Columns()[Column];
    // The column's position already includes scrolling; a right-to-left tree adds its own shift.
    const int32_t Left = c.ScrolledLeft() + (UseRightToLeftAlignment() ? RightToLeftOffset(false) : 0);
    FWindow->InvalidateRect({Left, HeaderHeightShown(), Left + c.Width(), FWindow->ClientHeight()});
}

// --- the mouse-move override and the cursor ---------------------------------------------------

bool TRamuloBaseTree::CanAutoScroll() const
{
    // Scrolling at the edges belongs to a band or a drag, and not to a time when the header is
    // busy with the mouse.
    return FOptions->AutoOptions().Has(toAutoScroll) && FHeader->MouseState() == hmsNone &&
           States().Intersects({tsDrawSelPending, tsDrawSelecting, tsDragging});
}

void TRamuloBaseTree::UpdateCursor(int32_t X, int32_t Y)
{
    // A cursor set for the whole application is left alone.
    if (!FWindow || !FWindow->ScreenCursorIsDefault()) return;
    int16_t Cursor = crTreeDefault;
    THitInfo h;
    GetHitTestInfoAt(X, Y, true, h);
    if (FOptions->MiscOptions().Has(toNodeHeightResize) && OnRowEdge(h)) {
        // A row's upper edge is the lower edge of the row above, so that row would be resized.
        // Above the first row there is none, and the cursor stays normal.
        PRamuloNode n = h.HitPositions.Has(hiUpperSplitter) ? GetPreviousVisible(h.HitNode) : h.HitNode;
        if (n && CanSplitterResizeNode({X, Y}, n, h.HitColumn)) Cursor = crTreeVSplit;
    }
    // The hot cursor applies only where the resize cursor was not chosen.
    if (Cursor == crTreeDefault && FOptions->PaintOptions().Has(toHotTrack) && HotNode) Cursor = HotCursor;
    // Runs last, so a handler can replace either choice.
    if (OnGetCursor) OnGetCursor(*this, Cursor);
    FWindow->SetTreeCursor(Cursor);
}

bool TRamuloBaseTree::MouseMove(TShiftState Shift, int32_t X, int32_t Y)
{
    UpdateCursor(X, Y);
    bool JustStarted = false;
    if (HasState(tsNodeHeightTrackPending)) {
        if (FWindow) {
            FWindow->CancelHint();
            // A timer left running could expand, scroll or end a search in the middle of the
            // resize.
            FWindow->StopTimer(TimerExpand);
            FWindow->StopTimer(TimerScroll);
            FWindow->StopTimer(TimerSearch);
        }
        ResetIncrementalSearch();
        DoStateChange({tsNodeHeightTracking},
                      {tsNodeHeightTrackPending, tsIncrementalSearching, tsScrolling, tsScrollPending, tsDragPending});
        JustStarted = true;
    }
    if (HasState(tsDrawSelPending)) {
        // Nothing to do while the mouse stays at the same place.
        if (!UpdateRubberBandRect(X, Y)) return false;
        InvalidateClientRect(TreeToClient(NewSelectionRect.Normalized()));
        if (FWindow) FWindow->UpdateWindow();
        const TRect Band = NewSelectionRect.Normalized();
        const int32_t Threshold = FWindow ? FWindow->DragThreshold() : 4;
        // The band starts once either side exceeds the threshold: with 4, a band of 4 by 4 still
        // waits, while 5 by 0 starts.
        if (Band.Width() <= Threshold && Band.Height() <= Threshold) return false;
        // The press left clearing the selection open; it is done now that the press has become a
        // band.
        if (HasState(tsClearPending)) {
            DoStateChange({}, {tsClearPending});
            ClearSelection();
        }
        // Must come before ApplyRubberBand, which does nothing without tsDrawSelecting.
        DoStateChange({tsDrawSelecting}, {tsDrawSelPending});
        FFocusedColumn = FHeader->MainColumn();
        if (ApplyRubberBand()) Repaint();
        return false;
    }
    if (HasState(tsNodeHeightTracking) && FHeightTrackNode) {
        // The move that starts the tracking changes no height yet.
        if (JustStarted) return false;
        bool Allowed = true;
        const TPoint p{X, Y};
        if (OnNodeHeightTracking)
            OnNodeHeightTracking(*this, FHeightTrackNode, FHeightTrackColumn, Shift, FHeightTrackPoint, p, Allowed);
        // If a handler refuses, the height stays and the move continues with the code below.
        if (Allowed) {
            // The new height is the distance from the row's top to the mouse: with the top at 40,
            // a mouse at 65 gives 25. Above the top the result is held at 1, since a negative
            // number would turn into a huge unsigned height.
            SetNodeHeight(FHeightTrackNode, static_cast<uint32_t>(std::max(1, Y - FHeightTrackPoint.Y)));
            return false;
        }
    }
    if (CanAutoScroll()) UpdateAutoScroll(X, Y);
    if (!HasState(tsDrawSelecting)) {
        UpdateHotNode(X, Y);
        return true;
    }
    if (HasState(tsScrolling)) return false;
    const TRect Old = LastSelectionRect.Normalized();
    if (!UpdateRubberBandRect(X, Y)) return false;
    if (ApplyRubberBand())
        Repaint();
    else
        InvalidateClientRect(TreeToClient(Old.Union(NewSelectionRect.Normalized())));
    // Paints at once, so the band keeps up with the mouse.
    if (FWindow) FWindow->UpdateWindow();
    return false;
}

// --- rubber band ------------------------------------------------------------------------------

TRect TRamuloBaseTree::TreeToClient(TRect R) const
{
    // FOffsetY is negative when scrolled down: tree position 500 with an offset of -480 and a
    // header of 20 lands at 40 in the window.
    R.Offset(-EffectiveOffsetX(), FOffsetY + HeaderHeightShown());
    // A band of no width or height still covers its pixel row or column when repainted.
    if (R.Right == R.Left) ++R.Right;
    if (R.Bottom == R.Top) ++R.Bottom;
    return R;
}

void TRamuloBaseTree::StartRubberBand(TShiftState Shift, int32_t X, int32_t Y)
{
    // The band must go on following the mouse outside the window.
    if (FWindow) FWindow->SetCapture(true);
    DoStateChange({tsDrawSelPending});
    // The keys held at the press rule the whole band; letting go of Ctrl later does not change the
    // mode.
    FDrawSelShiftState = Shift;
    // The reverse of TreeToClient: 40 in the window, less -480 and the header's 20, is 500 in the
    // tree.
    const TPoint Corner{X + EffectiveOffsetX(), Y - FOffsetY - HeaderHeightShown()};
    NewSelectionRect = {Corner.X, Corner.Y, Corner.X, Corner.Y};
    // An empty old band tells the collector that there was none before.
    LastSelectionRect = {};
}

bool TRamuloBaseTree::UpdateRubberBandRect(int32_t X, int32_t Y)
{
    Y -= HeaderHeightShown();
    // While the band is pending the old one stays empty, so the first collection treats the rows
    // under it as newly entered.
    if (HasState(tsDrawSelecting)) LastSelectionRect = NewSelectionRect;
    // The moving corner is kept within the larger of the window and the tree's content. The height
    // is compared in 64 bits and cut to what a 32-bit coordinate can hold.
    const int32_t MaxX = std::max(ClientWidthOf(), FRangeX);
    const int32_t MaxY =
        static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(ClientHeightOf(), FRangeY), INT32_MAX));
    NewSelectionRect.Right = std::clamp(X + EffectiveOffsetX(), 0, MaxX);
    NewSelectionRect.Bottom = std::clamp(Y - FOffsetY, 0, MaxY);
    return !(NewSelectionRect == LastSelectionRect);
}

bool TRamuloBaseTree::ApplyRubberBand()
{
    if (!HasState(tsDrawSelecting) || TotalCount() <= 1) return false;
    const TRect OldRect = LastSelectionRect.Normalized(), NewRect = NewSelectionRect.Normalized();
    FTempNodes.clear();
    const TRamuloColumns& Columns = FHeader->Columns();
    const TColumnIndex Main = FHeader->MainColumn();
    // The bands are in tree coordinates; so are the column bounds taken here.
    int32_t NodeLeft = 0, NodeRight = std::max(ClientWidthOf(), FRangeX);
    TBiDiMode Bidi = BiDiMode;
    TAlignment EffectiveAlignment = Alignment;
    if (Columns.IsValidColumn(Main)) {
        NodeLeft = Columns[Main].Left();
        NodeRight = NodeLeft + Columns[Main].Width();
        Bidi = Columns[Main].BiDiMode;
        EffectiveAlignment = Columns[Main].Alignment;
    }
    const bool Changed =
        Bidi == bdLeftToRight
            ? CollectRubberBandNodesLTR(Main, NodeLeft, NodeRight, EffectiveAlignment, OldRect, NewRect)
            : CollectRubberBandNodesRTL(Main, NodeLeft, NodeRight, EffectiveAlignment, OldRect, NewRect);
    if (Changed) {
        // The collector has already removed nodes from the selection; this runs after the removals
        // and before the additions.
        CompactSelection();
        if (!FTempNodes.empty()) {
            std::vector<PRamuloNode> Add;
            // Takes the list out of the member first, so the array handed to AddToSelection does
            // not depend on FTempNodes.
            Add.swap(FTempNodes);
            AddToSelection(Add.data(), static_cast<uint32_t>(Add.size()), false);
        }
        // Reported once for the whole band, without naming a node.
        Change(nullptr);
    }
    return Changed;
}

bool TRamuloBaseTree::CollectRubberBandNodesLTR(TColumnIndex MainColumn, int32_t NodeLeft, int32_t NodeRight,
                                                TAlignment Alignment, const TRect& OldRect, const TRect& NewRect)
{
    return CollectRubberBandNodes(false, MainColumn, NodeLeft, NodeRight, Alignment, OldRect, NewRect);
}

bool TRamuloBaseTree::CollectRubberBandNodesRTL(TColumnIndex MainColumn, int32_t NodeLeft, int32_t NodeRight,
                                                TAlignment Alignment, const TRect& OldRect, const TRect& NewRect)
{
    return CollectRubberBandNodes(true, MainColumn, NodeLeft, NodeRight, Alignment, OldRect, NewRect);
}

// One collector for both directions: a right-to-left row is measured from NodeRight.
bool TRamuloBaseTree::CollectRubberBandNodes(bool Mirrored, TColumnIndex MainColumn, int32_t NodeLeft,
                                             int32_t NodeRight, TAlignment Alignment, const TRect& OldRect,
                                             const TRect& NewRect)
{
    const TRamuloSelectionOptions Sel = FOptions->SelectionOptions();
    const TRamuloPaintOptions Paint = FOptions->PaintOptions();
    const TRamuloColumns& Columns = FHeader->Columns();
    // In these modes the width of the text does not matter, so it is not measured.
    const bool Simple = Sel.Has(toSimpleDrawSelection) || Sel.Has(toFullRowSelect);
    const bool Toggle = FDrawSelShiftState.Has(ssCtrl);
    const bool HasOld = !(OldRect == TRect{});
    // The span covers both bands, so rows just left are visited too: if a band from 100 to 300
    // shrinks to end at 220, the rows down to 300 are still checked.
    const int32_t Top = std::min(HasOld ? OldRect.Top : NewRect.Top, NewRect.Top);
    const int32_t Bottom = std::max(HasOld ? OldRect.Bottom : NewRect.Bottom, NewRect.Bottom);
    // Without columns the limit can practically not be reached, so the test against it excludes
    // nothing.
    const int32_t ColumnsWidth = Columns.Count() > 0 ? Columns.TotalWidth() : INT32_MAX;
    int32_t NodeTop = 0;
    // Also returns the top of the row found, from which the loop adds up the following tops.
    PRamuloNode Node = GetNodeAt(0, Top, false, NodeTop);
    bool Changed = false;
    auto Inside = [&](const TRect& R, int32_t TextLeft, int32_t TextRight, int32_t Tw, int32_t NextTop, PRamuloNode N) {
        if (!Overlaps(NodeTop, NextTop, R.Top, R.Bottom)) return false;
        if (Simple) {
            // A band lying wholly to the right of the last column selects nothing.
            if (R.Left >= ColumnsWidth) return false;
            return Mirrored ? TextRight > R.Left : TextLeft < R.Right;
        }
        int32_t Left = TextLeft, Right = TextRight;
        if (Tw < 0) {
            // Measured only where the box is not simply the room from the text start.
            Tw = DoGetNodeWidth(N, MainColumn);
        }
        // Text narrower than its box is placed by the alignment. For a box from 100 to 200 and a
        // width of 40, left gives 100 to 140, centre 130 to 170 and right 160 to 200. Wider text
        // keeps the whole box.
        if (Tw < Right - Left) {
            // In a mirrored row left and right change places; centre stays.
            const TAlignment a = Mirrored ? (Alignment == taLeftJustify    ? taRightJustify
                                             : Alignment == taRightJustify ? taLeftJustify
                                                                           : Alignment)
                                          : Alignment;
            if (a == taLeftJustify)
                Right = Left + Tw;
            else if (a == taCenter) {
                Left = (Left + Right - Tw) / 2;
                Right = Left + Tw;
            } else
                Left = Right - Tw;
        }
        return Overlaps(Left, Right, R.Left, R.Right);
    };
    while (Node && NodeTop <= Bottom) {
        const int32_t Level = static_cast<int32_t>(GetNodeLevel(Node)) + (Paint.Has(toShowRoot) ? 1 : 0);
        // With a margin of 4, an indent of 18 and level 2 plus one for the shown root, the text
        // starts at 4 + 3 * 18 = 58, before the check box and images.
        int32_t Offset = static_cast<int32_t>(Margin) + Level * static_cast<int32_t>(Indent);
        if (FOptions->MiscOptions().Has(toCheckSupport) && Node->CheckType != ctNone) Offset += CheckImageWidth() + 2;
        if (Images && HasImage(Node, ikNormal, MainColumn)) Offset += ImageSlotWidth(ikNormal) + 2;
        if (StateImages && HasImage(Node, ikState, MainColumn)) Offset += ImageSlotWidth(ikState) + 2;
        const int32_t NextTop = NodeTop + static_cast<int32_t>(GetNodeHeight(Node));
        int32_t TextLeft = Mirrored ? NodeLeft : NodeLeft + Offset;
        int32_t TextRight = Mirrored ? NodeRight - Offset : NodeRight;
        // Text may run over the empty columns after the main one, so their widths are added up to
        // the first column with content.
        if (!Simple && !Mirrored && FOptions->AutoOptions().Has(toAutoSpanColumns) &&
            Columns.IsValidColumn(MainColumn)) {
            for (TColumnIndex c = Columns.NextVisibleColumn(MainColumn); c >= 0 && ColumnIsEmpty(Node, c);
                 c = Columns.NextVisibleColumn(c))
                TextRight += Columns[c].Width();
        }
        const bool Measure =
            Alignment != taLeftJustify || Mirrored || TextLeft < NewRect.Left || (HasOld && TextLeft < OldRect.Left);
        // When neither band starts to the right of left-aligned text, the start of the text
        // decides, and the full box can stand in for its width. The -1 asks Inside to measure.
        const int32_t Tw = Measure ? -1 : TextRight - TextLeft;
        const bool InOld = HasOld && Inside(OldRect, TextLeft, TextRight, Tw, NextTop, Node);
        const bool InNew = Inside(NewRect, TextLeft, TextRight, Tw, NextTop, Node);
        // Rows inside both bands or outside both keep their state.
        if (InOld != InNew) {
            const bool Selected = Node->States.Has(vsSelected);
            // With Ctrl a row flips both when it enters the band and when it leaves, so drawing
            // the band back restores it. Otherwise entering selects and leaving deselects.
            if (Toggle ? Selected : !InNew) {
                if (Selected) InternalRemoveFromSelection(Node);
            } else if (!Selected) {
                // Additions are gathered and made together by ApplyRubberBand, while removals
                // happen at once.
                FTempNodes.push_back(Node);
            }
            Changed = true;
        }
        NodeTop = NextTop;
        Node = GetNextVisible(Node, true);
    }
    return Changed;
}

// --- node height tracking ---------------------------------------------------------------------

bool TRamuloBaseTree::CanSplitterResizeNode(TPoint P, PRamuloNode Node, TColumnIndex Column)
{
    const TRamuloColumns& Columns = FHeader->Columns();
    // By default a row can be resized only at a fixed column.
    bool Allowed = FOptions->MiscOptions().Has(toNodeHeightResize) && Node && Node != FRoot && Column >= 0 &&
                   Columns.IsValidColumn(Column) && Columns[Column].Fixed();
    // Asked even when the answer is no, so a handler can allow as well as forbid.
    if (OnCanSplitterResizeNode) OnCanSplitterResizeNode(*this, P, Node, Column, Allowed);
    return Allowed;
}

void TRamuloBaseTree::StartHeightTracking(const THitInfo& HitInfo, TPoint P)
{
    PRamuloNode n = HitInfo.HitPositions.Has(hiUpperSplitter) ? GetPreviousVisible(HitInfo.HitNode) : HitInfo.HitNode;
    // Nothing has been stored yet, so a refused resize leaves the state as it was.
    if (!n || !CanSplitterResizeNode(P, n, HitInfo.HitColumn)) return;
    FHeightTrackNode = n;
    FHeightTrackColumn = HitInfo.HitColumn;
    const TRect r = GetDisplayRect(n, HitInfo.HitColumn, false);
    // The row's top is the point that MouseMove measures the new height from.
    FHeightTrackPoint = {r.Left, r.Top};
    DoStateChange({tsNodeHeightTrackPending});
}

// --- drag and drop ----------------------------------------------------------------------------

TRamuloBaseTree::TDropMode TRamuloBaseTree::GetDropMode(TPoint P, const THitInfo& HitInfo, const TRect& NodeRect)
{
    if (!HitInfo.HitNode) return dmNowhere;
    const THitPositions Pos = HitInfo.HitPositions;
    // On the text or an icon the node itself is the target, as it is anywhere on the row when no
    // drop mark is shown.
    if (Pos.Has(hiOnItemLabel) || Pos.Has(hiOnNormalIcon) || Pos.Has(hiOnStateIcon) ||
        !FOptions->PaintOptions().Has(toShowDropmark))
        return dmOnNode;
    // In a row from 40 to 60 the middle is 50: 49 means above, 50 means below.
    return P.Y < (NodeRect.Top + NodeRect.Bottom) / 2 ? dmAbove : dmBelow;
}

void TRamuloBaseTree::DragOverStep(platform::TObject* Source, TShiftState Shift, TDragState State, TPoint P)
{
    // Scrolling comes before the hit test, so the target is the node under the mouse after the
    // scroll.
    const TScrollDirections d = GetAutoScrollDirections(P.X, P.Y);
    if (!d.Empty()) {
        // A step is at most one window height, so no rows are jumped over. Raising the offset
        // brings earlier rows into view.
        const int32_t Dy = d.Has(sdUp)     ? std::min<int32_t>(VerticalIncrement, ClientHeightOf())
                           : d.Has(sdDown) ? -std::min<int32_t>(VerticalIncrement, ClientHeightOf())
                                           : 0;
        int32_t Dx = d.Has(sdLeft)    ? HorizontalIncrement
                     : d.Has(sdRight) ? -static_cast<int32_t>(HorizontalIncrement)
                                      : 0;
        if (UseRightToLeftAlignment()) Dx = -Dx;
        SetOffsets({FOffsetX + Dx, FOffsetY + Dy});
    }
    // HandleDragMessage has cut Shift down to the Shift and Ctrl keys; the held buttons are put
    // back from the tree's own states.
    if (HasState(tsLeftButtonDown)) Shift.Include(ssLeft);
    if (HasState(tsMiddleButtonDown)) Shift.Include(ssMiddle);
    if (HasState(tsRightButtonDown)) Shift.Include(ssRight);
    THitInfo h;
    GetHitTestInfoAt(P.X, P.Y, true, h);
    const TRect NodeRect = h.HitNode ? GetDisplayRect(h.HitNode, NoColumn, false) : TRect{};
    const TDropMode Mode = GetDropMode(P, h, NodeRect);
    if (h.HitNode != DropTargetNode || Mode != LastDropMode) {
        LastDropMode = Mode;
        // Same node but a different mode: its row alone needs a repaint for the drop mark.
        if (h.HitNode == DropTargetNode) {
            InvalidateClientRect(NodeRect);
        } else {
            // The delay starts again with each new target, so a node expands only when the mouse
            // rests on it.
            if (FWindow) FWindow->StopTimer(TimerExpand);
            PRamuloNode Old = DropTargetNode;
            DropTargetNode = h.HitNode;
            if (FFocusedColumn == NoColumn) FFocusedColumn = FHeader->MainColumn();
            if (Old) InvalidateNode(Old);
            InvalidateClientRect(NodeRect);
            if (DropTargetNode && FOptions->AutoOptions().Has(toAutoDropExpand) && GetHasChildren(DropTargetNode) &&
                FWindow)
                FWindow->StartTimer(TimerExpand, AutoExpandDelay);
        }
    }
    DoDragOver(Source, Shift, State, P, Mode);
}

bool TRamuloBaseTree::DoDragOver(platform::TObject* Source, TShiftState Shift, TDragState State, TPoint P,
                                 TDropMode Mode)
{
    // Without a handler the drop is refused.
    bool Accept = false;
    if (OnDragOver) OnDragOver(*this, Source, Shift, State, P, Mode, Accept);
    return Accept;
}

bool TRamuloBaseTree::HandleDragMessage(TDragMessage Message, platform::TObject* Source, TPoint P, TShiftState Shift)
{
    Shift = Shift * TShiftState{ssShift, ssCtrl};
    switch (Message) {
    case dmsFindTarget:
        if (HasState(tsDragPending)) DoStateChange({tsDragging}, {tsClearPending, tsDragPending});
        return true;
    case dmsDragEnter:
    case dmsDragLeave:
    case dmsDragMove: {
        TDragState State = dsDragMove;
        if (Message == dmsDragEnter) {
            DoStateChange({tsDragging});
            State = dsDragEnter;
        } else if (Message == dmsDragLeave) {
            DoStateChange({tsDragFinished}, {tsDragging});
            State = dsDragLeave;
        } else if (CanAutoScroll()) {
            UpdateAutoScroll(P.X, P.Y);
        }
        DragOverStep(Source, Shift, State, P);
        // The library's own handling asks the tree's drag-over override once more.
        const bool Accept = DoDragOver(Source, Shift, State, P, LastDropMode);
        // Leaving the tree clears DropTargetNode below, and a drop uses this copy to find the node
        // again.
        FRememberedDropTarget = DropTargetNode;
        if (Message == dmsDragLeave) {
            if (DropTargetNode) InvalidateNode(DropTargetNode);
            DropTargetNode = nullptr;
            if (FWindow) {
                FWindow->StopTimer(TimerExpand);
                FWindow->StopTimer(TimerScroll);
            }
            DoStateChange({}, {tsScrolling, tsScrollPending});
        }
        return Accept;
    }
    case dmsDragDrop:
        if (DropTargetNode) InvalidateNode(DropTargetNode);
        // Restored for OnDragDrop, whose handler can read the target from the tree.
        DropTargetNode = FRememberedDropTarget;
        if (OnDragDrop) OnDragDrop(*this, Source, Shift, P, LastDropMode);
        if (DropTargetNode) InvalidateNode(DropTargetNode);
        // Both are cleared, so no node pointer outlives the drag here.
        DropTargetNode = FRememberedDropTarget = nullptr;
        if (FWindow) FWindow->StopTimer(TimerExpand);
        return true;
    }
    return false;
}

void TRamuloBaseTree::DragObjectCreated()
{
    DoStateChange({tsUserDragObject});
}

void TRamuloBaseTree::FinishDrag()
{
    const TRamuloTreeStates Drag{tsUserDragObject, tsDragging, tsDragPending, tsDragFinished};
    // Without a drag state there is nothing to finish, so a second call sends no second release.
    if (!States().Intersects(Drag)) return;
    DoStateChange({}, Drag);
    // The button-down states are still set and tell which button to release; the left one is
    // assumed when neither of the others is down.
    const TMouseButton Button = HasState(tsRightButtonDown)    ? mbRight
                                : HasState(tsMiddleButtonDown) ? mbMiddle
                                                               : mbLeft;
    if (FWindow) FWindow->SendButtonUp(Button);
}

void TRamuloBaseTree::ExpandDropTarget()
{
    // The timer would otherwise fire again for the same target.
    if (FWindow) FWindow->StopTimer(TimerExpand);
    if (DropTargetNode && GetHasChildren(DropTargetNode) && !DropTargetNode->States.Has(vsExpanded))
        ToggleNode(DropTargetNode);
    // Shows the expanded node at once, while the drag still goes on.
    if (FWindow) FWindow->UpdateWindow();
}

} // namespace ramulo
