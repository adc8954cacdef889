// What a button press starts and the mouse moves continue: the rubber band over nodes, dragging a
// row's edge to change its height, and drag and drop through the component library's drag
// manager; the mouse-move override that drives them, and the cursor.

#include "Ramulo.Core.h"
#include "Ramulo.Header.h"

#include <climits>
#include <algorithm>

namespace ramulo {

namespace {
constexpr uint32_t TimerExpand = 1, TimerScroll = 4, TimerSearch = 7;

bool OnRowEdge(const THitInfo& H)
{
    return H.HitPositions.Has(hiOnItem) && (H.HitPositions.Has(hiUpperSplitter) || H.HitPositions.Has(hiLowerSplitter));
}

// Overlap of the spans [A0, A1) and [B0, B1); a span of no length counts as one pixel, so a band
// drawn straight down or across still meets what it crosses.
bool Overlaps(int32_t A0, int32_t A1, int32_t B0, int32_t B1)
{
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
    const int32_t left = c.ScrolledLeft() + (UseRightToLeftAlignment() ? RightToLeftOffset(false) : 0);
    FWindow->InvalidateRect({left, HeaderHeightShown(), left + c.Width(), FWindow->ClientHeight()});
}

// --- the mouse-move override and the cursor ---------------------------------------------------

bool TRamuloBaseTree::CanAutoScroll() const
{
    return FOptions->AutoOptions().Has(toAutoScroll) && FHeader->MouseState() == hmsNone &&
           States().Intersects({tsDrawSelPending, tsDrawSelecting, tsDragging});
}

void TRamuloBaseTree::UpdateCursor(int32_t X, int32_t Y)
{
    if (!FWindow || !FWindow->ScreenCursorIsDefault()) return;
    int16_t cursor = crTreeDefault;
    THitInfo h;
    GetHitTestInfoAt(X, Y, true, h);
    if (FOptions->MiscOptions().Has(toNodeHeightResize) && OnRowEdge(h)) {
        PRamuloNode n = h.HitPositions.Has(hiUpperSplitter) ? GetPreviousVisible(h.HitNode) : h.HitNode;
        if (n && CanSplitterResizeNode({X, Y}, n, h.HitColumn)) cursor = crTreeVSplit;
    }
    if (cursor == crTreeDefault && FOptions->PaintOptions().Has(toHotTrack) && HotNode) cursor = HotCursor;
    if (OnGetCursor) OnGetCursor(*this, cursor);
    FWindow->SetTreeCursor(cursor);
}

bool TRamuloBaseTree::MouseMove(TShiftState Shift, int32_t X, int32_t Y)
{
    UpdateCursor(X, Y);
    bool justStarted = false;
    if (HasState(tsNodeHeightTrackPending)) {
        if (FWindow) {
            FWindow->CancelHint();
            FWindow->StopTimer(TimerExpand);
            FWindow->StopTimer(TimerScroll);
            FWindow->StopTimer(TimerSearch);
        }
        ResetIncrementalSearch();
        DoStateChange({tsNodeHeightTracking},
                      {tsNodeHeightTrackPending, tsIncrementalSearching, tsScrolling, tsScrollPending, tsDragPending});
        justStarted = true;
    }
    if (HasState(tsDrawSelPending)) {
        if (!UpdateRubberBandRect(X, Y)) return false;
        InvalidateClientRect(TreeToClient(NewSelectionRect.Normalized()));
        if (FWindow) FWindow->UpdateWindow();
        const TRect band = NewSelectionRect.Normalized();
        const int32_t threshold = FWindow ? FWindow->DragThreshold() : 4;
        if (band.Width() <= threshold && band.Height() <= threshold) return false;
        if (HasState(tsClearPending)) {
            DoStateChange({}, {tsClearPending});
            ClearSelection();
        }
        DoStateChange({tsDrawSelecting}, {tsDrawSelPending});
        FFocusedColumn = FHeader->MainColumn();
        if (ApplyRubberBand()) Repaint();
        return false;
    }
    if (HasState(tsNodeHeightTracking) && FHeightTrackNode) {
        if (justStarted) return false;
        bool allowed = true;
        const TPoint p{X, Y};
        if (OnNodeHeightTracking)
            OnNodeHeightTracking(*this, FHeightTrackNode, FHeightTrackColumn, Shift, FHeightTrackPoint, p, allowed);
        if (allowed) {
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
    const TRect old = LastSelectionRect.Normalized();
    if (!UpdateRubberBandRect(X, Y)) return false;
    if (ApplyRubberBand())
        Repaint();
    else
        InvalidateClientRect(TreeToClient(old.Union(NewSelectionRect.Normalized())));
    if (FWindow) FWindow->UpdateWindow();
    return false;
}

// --- rubber band ------------------------------------------------------------------------------

TRect TRamuloBaseTree::TreeToClient(TRect R) const
{
    R.Offset(-EffectiveOffsetX(), FOffsetY + HeaderHeightShown());
    // A band of no width or height still covers its pixel row or column when repainted.
    if (R.Right == R.Left) ++R.Right;
    if (R.Bottom == R.Top) ++R.Bottom;
    return R;
}

void TRamuloBaseTree::StartRubberBand(TShiftState Shift, int32_t X, int32_t Y)
{
    if (FWindow) FWindow->SetCapture(true);
    DoStateChange({tsDrawSelPending});
    FDrawSelShiftState = Shift;
    const TPoint corner{X + EffectiveOffsetX(), Y - FOffsetY - HeaderHeightShown()};
    NewSelectionRect = {corner.X, corner.Y, corner.X, corner.Y};
    LastSelectionRect = {};
}

bool TRamuloBaseTree::UpdateRubberBandRect(int32_t X, int32_t Y)
{
    Y -= HeaderHeightShown();
    if (HasState(tsDrawSelecting)) LastSelectionRect = NewSelectionRect;
    const int32_t maxX = std::max(ClientWidthOf(), FRangeX);
    const int32_t maxY =
        static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(ClientHeightOf(), FRangeY), INT32_MAX));
    NewSelectionRect.Right = std::clamp(X + EffectiveOffsetX(), 0, maxX);
    NewSelectionRect.Bottom = std::clamp(Y - FOffsetY, 0, maxY);
    return !(NewSelectionRect == LastSelectionRect);
}

bool TRamuloBaseTree::ApplyRubberBand()
{
    if (!HasState(tsDrawSelecting) || TotalCount() <= 1) return false;
    const TRect oldRect = LastSelectionRect.Normalized(), newRect = NewSelectionRect.Normalized();
    FTempNodes.clear();
    const TRamuloColumns& columns = FHeader->Columns();
    const TColumnIndex main = FHeader->MainColumn();
    // The bands are in tree coordinates; so are the column bounds taken here.
    int32_t nodeLeft = 0, nodeRight = std::max(ClientWidthOf(), FRangeX);
    TBiDiMode bidi = BiDiMode;
    TAlignment alignment = Alignment;
    if (columns.IsValidColumn(main)) {
        nodeLeft = columns[main].Left();
        nodeRight = nodeLeft + columns[main].Width();
        bidi = columns[main].BiDiMode;
        alignment = columns[main].Alignment;
    }
    const bool changed = bidi == bdLeftToRight
                             ? CollectRubberBandNodesLTR(main, nodeLeft, nodeRight, alignment, oldRect, newRect)
                             : CollectRubberBandNodesRTL(main, nodeLeft, nodeRight, alignment, oldRect, newRect);
    if (changed) {
        CompactSelection();
        if (!FTempNodes.empty()) {
            std::vector<PRamuloNode> add;
            add.swap(FTempNodes);
            AddToSelection(add.data(), static_cast<uint32_t>(add.size()), false);
        }
        Change(nullptr);
    }
    return changed;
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
    const TRamuloSelectionOptions sel = FOptions->SelectionOptions();
    const TRamuloPaintOptions paint = FOptions->PaintOptions();
    const TRamuloColumns& columns = FHeader->Columns();
    const bool simple = sel.Has(toSimpleDrawSelection) || sel.Has(toFullRowSelect);
    const bool toggle = FDrawSelShiftState.Has(ssCtrl);
    const bool hasOld = !(OldRect == TRect{});
    const int32_t top = std::min(hasOld ? OldRect.Top : NewRect.Top, NewRect.Top);
    const int32_t bottom = std::max(hasOld ? OldRect.Bottom : NewRect.Bottom, NewRect.Bottom);
    const int32_t columnsWidth = columns.Count() > 0 ? columns.TotalWidth() : INT32_MAX;
    int32_t nodeTop = 0;
    PRamuloNode node = GetNodeAt(0, top, false, nodeTop);
    bool changed = false;
    auto inside = [&](const TRect& R, int32_t TextLeft, int32_t TextRight, int32_t Tw, int32_t NextTop, PRamuloNode N) {
        if (!Overlaps(nodeTop, NextTop, R.Top, R.Bottom)) return false;
        if (simple) {
            if (R.Left >= columnsWidth) return false;
            return Mirrored ? TextRight > R.Left : TextLeft < R.Right;
        }
        int32_t left = TextLeft, right = TextRight;
        if (Tw < 0) {
            // Measured only where the box is not simply the room from the text start.
            Tw = DoGetNodeWidth(N, MainColumn);
        }
        if (Tw < right - left) {
            const TAlignment a = Mirrored ? (Alignment == taLeftJustify    ? taRightJustify
                                             : Alignment == taRightJustify ? taLeftJustify
                                                                           : Alignment)
                                          : Alignment;
            if (a == taLeftJustify)
                right = left + Tw;
            else if (a == taCenter) {
                left = (left + right - Tw) / 2;
                right = left + Tw;
            } else
                left = right - Tw;
        }
        return Overlaps(left, right, R.Left, R.Right);
    };
    while (node && nodeTop <= bottom) {
        const int32_t level = static_cast<int32_t>(GetNodeLevel(node)) + (paint.Has(toShowRoot) ? 1 : 0);
        int32_t offset = static_cast<int32_t>(Margin) + level * static_cast<int32_t>(Indent);
        if (FOptions->MiscOptions().Has(toCheckSupport) && node->CheckType != ctNone) offset += CheckImageWidth() + 2;
        if (Images && HasImage(node, ikNormal, MainColumn)) offset += ImageSlotWidth(ikNormal) + 2;
        if (StateImages && HasImage(node, ikState, MainColumn)) offset += ImageSlotWidth(ikState) + 2;
        const int32_t nextTop = nodeTop + static_cast<int32_t>(GetNodeHeight(node));
        int32_t textLeft = Mirrored ? NodeLeft : NodeLeft + offset;
        int32_t textRight = Mirrored ? NodeRight - offset : NodeRight;
        if (!simple && !Mirrored && FOptions->AutoOptions().Has(toAutoSpanColumns) &&
            columns.IsValidColumn(MainColumn)) {
            for (TColumnIndex c = columns.NextVisibleColumn(MainColumn); c >= 0 && ColumnIsEmpty(node, c);
                 c = columns.NextVisibleColumn(c))
                textRight += columns[c].Width();
        }
        const bool measure =
            Alignment != taLeftJustify || Mirrored || textLeft < NewRect.Left || (hasOld && textLeft < OldRect.Left);
        const int32_t tw = measure ? -1 : textRight - textLeft;
        const bool inOld = hasOld && inside(OldRect, textLeft, textRight, tw, nextTop, node);
        const bool inNew = inside(NewRect, textLeft, textRight, tw, nextTop, node);
        if (inOld != inNew) {
            const bool selected = node->States.Has(vsSelected);
            if (toggle ? selected : !inNew) {
                if (selected) InternalRemoveFromSelection(node);
            } else if (!selected) {
                FTempNodes.push_back(node);
            }
            changed = true;
        }
        nodeTop = nextTop;
        node = GetNextVisible(node, true);
    }
    return changed;
}

// --- node height tracking ---------------------------------------------------------------------

bool TRamuloBaseTree::CanSplitterResizeNode(TPoint P, PRamuloNode Node, TColumnIndex Column)
{
    const TRamuloColumns& columns = FHeader->Columns();
    bool allowed = FOptions->MiscOptions().Has(toNodeHeightResize) && Node && Node != FRoot && Column >= 0 &&
                   columns.IsValidColumn(Column) && columns[Column].Fixed();
    if (OnCanSplitterResizeNode) OnCanSplitterResizeNode(*this, P, Node, Column, allowed);
    return allowed;
}

void TRamuloBaseTree::StartHeightTracking(const THitInfo& HitInfo, TPoint P)
{
    PRamuloNode n = HitInfo.HitPositions.Has(hiUpperSplitter) ? GetPreviousVisible(HitInfo.HitNode) : HitInfo.HitNode;
    if (!n || !CanSplitterResizeNode(P, n, HitInfo.HitColumn)) return;
    FHeightTrackNode = n;
    FHeightTrackColumn = HitInfo.HitColumn;
    const TRect r = GetDisplayRect(n, HitInfo.HitColumn, false);
    FHeightTrackPoint = {r.Left, r.Top};
    DoStateChange({tsNodeHeightTrackPending});
}

// --- drag and drop ----------------------------------------------------------------------------

TRamuloBaseTree::TDropMode TRamuloBaseTree::GetDropMode(TPoint P, const THitInfo& HitInfo, const TRect& NodeRect)
{
    if (!HitInfo.HitNode) return dmNowhere;
    const THitPositions pos = HitInfo.HitPositions;
    if (pos.Has(hiOnItemLabel) || pos.Has(hiOnNormalIcon) || pos.Has(hiOnStateIcon) ||
        !FOptions->PaintOptions().Has(toShowDropmark))
        return dmOnNode;
    return P.Y < (NodeRect.Top + NodeRect.Bottom) / 2 ? dmAbove : dmBelow;
}

void TRamuloBaseTree::DragOverStep(platform::TObject* Source, TShiftState Shift, TDragState State, TPoint P)
{
    const TScrollDirections d = GetAutoScrollDirections(P.X, P.Y);
    if (!d.Empty()) {
        const int32_t dy = d.Has(sdUp)     ? std::min<int32_t>(VerticalIncrement, ClientHeightOf())
                           : d.Has(sdDown) ? -std::min<int32_t>(VerticalIncrement, ClientHeightOf())
                                           : 0;
        int32_t dx = d.Has(sdLeft)    ? HorizontalIncrement
                     : d.Has(sdRight) ? -static_cast<int32_t>(HorizontalIncrement)
                                      : 0;
        if (UseRightToLeftAlignment()) dx = -dx;
        SetOffsets({FOffsetX + dx, FOffsetY + dy});
    }
    if (HasState(tsLeftButtonDown)) Shift.Include(ssLeft);
    if (HasState(tsMiddleButtonDown)) Shift.Include(ssMiddle);
    if (HasState(tsRightButtonDown)) Shift.Include(ssRight);
    THitInfo h;
    GetHitTestInfoAt(P.X, P.Y, true, h);
    const TRect nodeRect = h.HitNode ? GetDisplayRect(h.HitNode, NoColumn, false) : TRect{};
    const TDropMode mode = GetDropMode(P, h, nodeRect);
    if (h.HitNode != DropTargetNode || mode != LastDropMode) {
        LastDropMode = mode;
        if (h.HitNode == DropTargetNode) {
            InvalidateClientRect(nodeRect);
        } else {
            if (FWindow) FWindow->StopTimer(TimerExpand);
            PRamuloNode old = DropTargetNode;
            DropTargetNode = h.HitNode;
            if (FFocusedColumn == NoColumn) FFocusedColumn = FHeader->MainColumn();
            if (old) InvalidateNode(old);
            InvalidateClientRect(nodeRect);
            if (DropTargetNode && FOptions->AutoOptions().Has(toAutoDropExpand) && GetHasChildren(DropTargetNode) &&
                FWindow)
                FWindow->StartTimer(TimerExpand, AutoExpandDelay);
        }
    }
    DoDragOver(Source, Shift, State, P, mode);
}

bool TRamuloBaseTree::DoDragOver(platform::TObject* Source, TShiftState Shift, TDragState State, TPoint P,
                                 TDropMode Mode)
{
    bool accept = false;
    if (OnDragOver) OnDragOver(*this, Source, Shift, State, P, Mode, accept);
    return accept;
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
        TDragState state = dsDragMove;
        if (Message == dmsDragEnter) {
            DoStateChange({tsDragging});
            state = dsDragEnter;
        } else if (Message == dmsDragLeave) {
            DoStateChange({tsDragFinished}, {tsDragging});
            state = dsDragLeave;
        } else if (CanAutoScroll()) {
            UpdateAutoScroll(P.X, P.Y);
        }
        DragOverStep(Source, Shift, state, P);
        // The library's own handling asks the tree's drag-over override once more.
        const bool accept = DoDragOver(Source, Shift, state, P, LastDropMode);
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
        return accept;
    }
    case dmsDragDrop:
        if (DropTargetNode) InvalidateNode(DropTargetNode);
        DropTargetNode = FRememberedDropTarget;
        if (OnDragDrop) OnDragDrop(*this, Source, Shift, P, LastDropMode);
        if (DropTargetNode) InvalidateNode(DropTargetNode);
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
    const TRamuloTreeStates drag{tsUserDragObject, tsDragging, tsDragPending, tsDragFinished};
    if (!States().Intersects(drag)) return;
    DoStateChange({}, drag);
    const TMouseButton button = HasState(tsRightButtonDown)    ? mbRight
                                : HasState(tsMiddleButtonDown) ? mbMiddle
                                                               : mbLeft;
    if (FWindow) FWindow->SendButtonUp(button);
}

void TRamuloBaseTree::ExpandDropTarget()
{
    if (FWindow) FWindow->StopTimer(TimerExpand);
    if (DropTargetNode && GetHasChildren(DropTargetNode) && !DropTargetNode->States.Has(vsExpanded))
        ToggleNode(DropTargetNode);
    if (FWindow) FWindow->UpdateWindow();
}

} // namespace ramulo
