// Expanding and collapsing, row heights, filtering and the hidden-children flag.

#include "Ramulo.Core.h"
#include "Ramulo.Header.h"

#include <algorithm>
#include <cmath>

namespace ramulo {

namespace {

// One part of the window that the toggle's animation moves: the pixels of Scroll travel
// Distance pixels up or down inside Clip.
struct TMovingRegion {
    TRect Scroll, Clip;
    // The sign is multiplied with the pixels to move, so the same code serves both directions.
    int32_t Direction = 1; // 1 down, -1 up
    uint32_t Distance = 0;
    // Pixels already travelled. It does not exceed Distance, and the last animation call brings it
    // up to exactly that value.
    uint32_t Moved = 0;
    uint64_t Carry = 0; // the fraction of a pixel left over, in units of 1 / Steps
};

struct TToggleAnimation {
    TMovingRegion Regions[2];
    int Count = 0;
    // The largest Distance among the regions. Regions with a shorter way move a proportional part
    // in each step.
    uint32_t Steps = 0;
};

} // namespace

void TRamuloBaseTree::Animate(uint32_t Steps, uint32_t Duration, const TAnimationCallback& Callback, void* Data)
{
    // An animation cannot start inside another one, for instance when a callback or event toggles
    // a further node.
    if (HasState(tsInAnimation) || Duration == 0 || !Callback) return;
    DoStateChange({tsInAnimation});
    const auto Terminating = [this] { return FWindow && FWindow->Terminating(); };
    // Without a window the clock stands at 0. No time is spent then, and the loop ends when its
    // steps are used up.
    const auto Now = [this] { return FWindow ? FWindow->TickMs() : 0u; };
    try {
        uint32_t RemainingTime = Duration;
        // With more pixels than milliseconds, several pixels are taken at once: 600 steps in 200
        // ms give a size of 3 and 200 rounds. The lower bound of 1 keeps the division below valid.
        uint32_t StepSize =
            std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(static_cast<double>(Steps) / Duration)));
        uint32_t RemainingSteps = Steps / StepSize;
        uint32_t NextStep = 0;
        while (RemainingSteps > 0 && RemainingTime > 0 && !Terminating()) {
            const uint32_t StepStart = Now();
            // The remaining time is shared out anew in each round, so a slow round shortens the
            // waits that follow instead of lengthening the whole animation.
            const uint32_t StepEnd = StepStart + RemainingTime / RemainingSteps;
            // A callback that returns false ends the loop early, but the closing call after the
            // loop is still made.
            if (!Callback(NextStep, StepSize, Data)) break;
            if (FWindow) FWindow->WaitUntil(StepEnd);
            const uint32_t Spent = Now() - StepStart;
            if (Spent >= RemainingTime) {
                RemainingTime = 0;
                RemainingSteps = 0;
            } else {
                RemainingTime -= Spent;
                --RemainingSteps;
            }
            // Fewer milliseconds left than steps: take larger steps instead.
            while (RemainingSteps > 0 && RemainingTime / RemainingSteps == 0) {
                ++StepSize;
                RemainingSteps = RemainingTime / StepSize;
            }
            NextStep = Steps - RemainingSteps;
        }
        // A step size of 0 tells the callback to finish whatever is left in one go. Time may run
        // out before the steps do, so this call is needed to reach the end position.
        if (!Terminating()) Callback(0, 0, Data);
    } catch (...) {
        // The state has to be cleared here as well, or the check at the top would refuse every
        // later animation.
        DoStateChange({}, {tsInAnimation, tsCancelHintAnimation});
        throw;
    }
    DoStateChange({}, {tsInAnimation, tsCancelHintAnimation});
}

void TRamuloBaseTree::FillUncovered(const TRect& Strip)
{
    if (Strip.IsEmpty()) return;
    // The tree's colour goes over the full width first, then columns with a colour of their own
    // are painted over it. The window must exist; AnimateToggle checks that.
    FWindow->FillPixels(Strip, Color);
    if (!FHeader->UseColumns()) return;
    const TRamuloColumns& Cols = FHeader->Columns();
    for (TColumnIndex i = Cols.FirstVisibleColumn(); i >= 0; i = Cols.NextVisibleColumn(i)) {
        const TRamuloColumn& Col = Cols[i];
        if (Col.Options().Has(coParentColor)) continue;
        // Turns the column's position into window coordinates: a column at 120 with the content
        // scrolled by 30 begins at 90. The rectangle is then cut to the strip.
        const int32_t Left = Col.Left() - EffectiveOffsetX();
        const TRect r{std::max(Strip.Left, Left), Strip.Top, std::min(Strip.Right, Left + Col.Width()), Strip.Bottom};
        if (!r.IsEmpty()) FWindow->FillPixels(r, Col.Color);
    }
}

// Moves the pixels already on screen towards the layout that the toggle will produce. ToggleNode
// calls it before changing heights or the expanded state, so the positions read here are the old
// ones.
void TRamuloBaseTree::AnimateToggle(PRamuloNode Node, bool Expanding, int64_t ChildrenHeight)
{
    if (!FWindow || ChildrenHeight <= 0 || !GetFullyVisible(Node)) return;
    const int32_t TreeTop = HeaderHeightShown(), Bottom = FWindow->ClientHeight(), ViewWidth = FWindow->ClientWidth();
    // From tree to window coordinates: a node at 200 with an offset of -50 and a header 20 high is
    // drawn at 170.
    const int64_t RowTop = static_cast<int64_t>(GetNodeTop(Node)) + FOffsetY + TreeTop;
    const int64_t RowBottom = RowTop + Node->NodeHeight;
    TToggleAnimation a;
    if (FOptions->PaintOptions().Has(toChildrenAbove)) {
        if (RowTop < TreeTop || RowTop >= Bottom) return;
        // The toggle moves the offset with the children's height as far as the range lets it:
        // that much of the change shows above the row, the rest moves the row and the rows below.
        const int64_t Delta = Expanding ? ChildrenHeight : -ChildrenHeight;
        // The offset the toggle will end with is worked out in advance, range change included. If
        // the children need 100 pixels and the offset can take up 60, AboveMove is 60 and the
        // remaining 40 go to BelowMove.
        const int64_t AboveMove = std::abs(ClampedOffsetY(FOffsetY - Delta, FRangeY + Delta) - FOffsetY);
        const int64_t BelowMove = ChildrenHeight - AboveMove;
        // Where the part above meets the row when the toggle is done.
        const int64_t Meet = Expanding ? RowTop - AboveMove : RowTop - BelowMove;
        if (AboveMove > 0 && (Expanding ? RowTop : Meet) > TreeTop) {
            TMovingRegion& Up = a.Regions[a.Count++];
            Up.Clip = {0, TreeTop, ViewWidth, static_cast<int32_t>(Expanding ? RowTop : Meet)};
            Up.Scroll = Up.Clip;
            // A collapse pulls down what lies above the children's rows.
            if (!Expanding)
                Up.Scroll.Bottom = static_cast<int32_t>(std::max<int64_t>(TreeTop, RowTop - ChildrenHeight));
            Up.Direction = Expanding ? -1 : 1;
            // A region need not travel farther than its own height, since everything in it has
            // left the view by then.
            Up.Distance = static_cast<uint32_t>(std::min<int64_t>(AboveMove, Up.Clip.Height()));
        }
        if (BelowMove > 0) {
            TMovingRegion& Down = a.Regions[a.Count++];
            Down.Scroll = {0, static_cast<int32_t>(RowTop), ViewWidth, Bottom};
            Down.Clip = Down.Scroll;
            // A collapse pulls the rows up over the children's place.
            if (!Expanding) Down.Clip.Top = static_cast<int32_t>(std::max<int64_t>(TreeTop, Meet));
            Down.Direction = Expanding ? 1 : -1;
            Down.Distance = static_cast<uint32_t>(std::min<int64_t>(BelowMove, Bottom - Down.Clip.Top));
        }
    } else {
        // With the row's lower edge outside the view, there is nothing visible below it that could
        // move.
        if (RowBottom < TreeTop || RowBottom >= Bottom) return;
        TMovingRegion& Below = a.Regions[a.Count++];
        Below.Scroll = {0, static_cast<int32_t>(RowBottom), ViewWidth, Bottom};
        Below.Clip = Below.Scroll;
        Below.Direction = Expanding ? 1 : -1;
        Below.Distance = static_cast<uint32_t>(std::min<int64_t>(ChildrenHeight, Bottom - RowBottom));

        // The advanced animation also moves what lies above the row by the scroll that the expand
        // will make to show the new children.
        if (Expanding && FOptions->AnimationOptions().Has(toAdvancedAnimatedToggle) &&
            FOptions->AutoOptions().Has(toAutoScrollOnExpand) && Node->ChildCount > 0) {
            const bool Fits = ChildrenHeight + Node->NodeHeight <= Bottom - TreeTop;
            // With a view from 20 to 420, a row from 360 to 380 and children 100 high, everything
            // fits and the scroll is 380 + 100 - 420 = 60. If it did not fit, the row would go to
            // the top, a scroll of 340. ToggleNode makes the same choice afterwards.
            const int64_t Scroll = std::clamp<int64_t>(Fits ? RowBottom + ChildrenHeight - Bottom : RowTop - TreeTop, 0,
                                                       RowBottom - TreeTop);
            if (Scroll > 0) {
                // As the view will scroll too, the children fill all the room below the row, so
                // the rows there leave the view completely.
                Below.Distance = static_cast<uint32_t>(Bottom - RowBottom);
                TMovingRegion& Top = a.Regions[a.Count++];
                Top.Scroll = {0, TreeTop, ViewWidth, static_cast<int32_t>(RowBottom)};
                Top.Clip = Top.Scroll;
                Top.Direction = -1;
                Top.Distance = static_cast<uint32_t>(Scroll);
            }
        }
    }
    // The region with the longest way sets the number of steps; the others are scaled to finish
    // together with it.
    for (int i = 0; i < a.Count; ++i) a.Steps = std::max(a.Steps, a.Regions[i].Distance);
    if (a.Steps == 0) return;

    // The rows under a hint are about to move, so it is taken away first.
    if (HasState(tsHint)) {
        FWindow->CancelHint();
        DoStateChange({}, {tsHint});
    }
    // Pending painting is done now, because the animation shifts pixels that are on screen and
    // would carry outdated ones along.
    FWindow->UpdateWindow();
    Animate(
        a.Steps, FAnimationDuration,
        [this](uint32_t, uint32_t StepSize, void* Data) {
            if (!FWindow) return false;
            // Data points to the local record in AnimateToggle. That holds because Animate returns
            // only after its last call to this function.
            auto& Anim = *static_cast<TToggleAnimation*>(Data);
            for (int i = 0; i < Anim.Count; ++i) {
                TMovingRegion& r = Anim.Regions[i];
                uint32_t Move;
                if (StepSize == 0) {
                    Move = r.Distance - r.Moved; // the last call: the picture ends where the toggle leaves it
                } else {
                    // The remainder is carried over so that slow regions do not lose fractions.
                    // With 100 steps and a distance of 40, single steps add up to 40, 80 and 120:
                    // the third moves one pixel and carries 20.
                    const uint64_t Amount = static_cast<uint64_t>(StepSize) * r.Distance + r.Carry;
                    Move = static_cast<uint32_t>(std::min<uint64_t>(Amount / Anim.Steps, r.Distance - r.Moved));
                    r.Carry = Amount % Anim.Steps;
                }
                if (Move == 0) continue;
                TRect Scroll = r.Scroll;
                // Rows pulled beyond the region's edge are still moved with it.
                if (r.Direction < 0)
                    Scroll.Top = std::max<int32_t>(r.Clip.Top, Scroll.Top - static_cast<int32_t>(r.Moved));
                else
                    Scroll.Bottom = std::min<int32_t>(r.Clip.Bottom, Scroll.Bottom + static_cast<int32_t>(r.Moved));
                const int32_t Dy = r.Direction * static_cast<int32_t>(Move);
                FWindow->ScrollPixels(Dy, Scroll, r.Clip);
                r.Moved += Move;
                // The strip is what the shift has left behind. Moving down by 5 from a top of 100
                // uncovers 100 to 105; moving up uncovers the same amount at the lower edge.
                TRect Strip = r.Clip;
                if (Dy > 0) {
                    Strip.Top = Scroll.Top;
                    Strip.Bottom = std::min(r.Clip.Bottom, Scroll.Top + Dy);
                } else {
                    Strip.Top = std::max(r.Clip.Top, Scroll.Bottom + Dy);
                    Strip.Bottom = Scroll.Bottom;
                }
                FillUncovered(Strip);
            }
            return true;
        },
        &a);
}

uint32_t TRamuloBaseTree::CountVisibleChildren(PRamuloNode Node) const
{
    // A collapsed node has no visible children, so callers must count while vsExpanded is set:
    // before it is cleared on collapse, after it is set on expand.
    if (!Node->States.Has(vsExpanded)) return 0;
    uint32_t Count = 0;
    for (PRamuloNode c = Node->FirstChild; c; c = c->NextSibling) {
        if (!c->States.Has(vsVisible)) continue;
        // A filtered child does not count itself, but its visible descendants still do. A child
        // without vsVisible, by contrast, takes its whole branch out of the count.
        Count += CountVisibleChildren(c) + (IsEffectivelyFiltered(c) ? 0 : 1);
    }
    return Count;
}

void TRamuloBaseTree::UpdateHiddenChildrenFlag(PRamuloNode Node)
{
    if (!Node || Node == FRoot) return;
    bool Hidden;
    if (Node->ChildCount > 0) {
        // With children present, one that is effectively visible is enough to clear the flag, so
        // the loop stops at the first.
        Hidden = true;
        for (PRamuloNode c = Node->FirstChild; c; c = c->NextSibling)
            if (IsEffectivelyVisible(c)) {
                Hidden = false;
                break;
            }
    } else {
        // No children exist yet, but vsHasChildren announces some; such a node is not treated as
        // having hidden children.
        Hidden = !Node->States.Has(vsHasChildren);
    }
    if (Hidden)
        Node->States.Include(vsAllChildrenHidden);
    else
        Node->States.Exclude(vsAllChildrenHidden);
}

void TRamuloBaseTree::UpdateHiddenChildrenFlags()
{
    for (PRamuloNode n = GetFirstNoInit(); n; n = GetNextNoInit(n)) UpdateHiddenChildrenFlag(n);
}

void TRamuloBaseTree::SetExpanded(PRamuloNode Node, bool Value)
{
    // Toggles only when the state differs, so repeated calls with the same value raise no events.
    if (Node && Node != FRoot && Node->States.Has(vsExpanded) != Value) ToggleNode(Node);
}

void TRamuloBaseTree::ToggleNode(PRamuloNode Node)
{
    // The vsToggling mark keeps event handlers called below from toggling the same node again
    // while it is half changed.
    if (!Node || Node == FRoot || Node->States.Has(vsToggling) || Node->States.Has(vsDeleting)) return;
    StopValidation();
    DoStateChange({tsToggling});
    Node->States.Include(vsToggling);
    bool Done = false;
    int64_t HeightDelta = 0;
    // Kept from before the change, because the new offset for children above their parent is
    // computed from it further down.
    const int32_t OffsetBefore = FOffsetY;
    try {
        if (Node->States.Has(vsExpanded)) {
            if (DoCollapsing(Node)) {
                Done = true;
                // Negative on collapse: a row of 20 in a branch of 120 gives -100. On expand the
                // value is the positive sum of the children's heights.
                HeightDelta = static_cast<int64_t>(Node->NodeHeight) - Node->TotalHeight;
                if (FUpdateCount == 0 && FOptions->AnimationOptions().Has(toAnimatedToggle) && !HasState(tsCollapsing))
                    AnimateToggle(Node, false, -HeightDelta);
                const bool Visible = GetFullyVisible(Node);
                // Counted before vsExpanded is cleared; afterwards CountVisibleChildren would
                // return 0 and FVisibleCount would stay too high.
                const uint32_t HiddenRows = Visible ? CountVisibleChildren(Node) : 0;
                // With false the value is the new total itself, not a difference. A filtered node
                // has no row of its own, so its collapsed branch has height 0.
                AdjustTotalHeight(Node, IsEffectivelyFiltered(Node) ? 0 : Node->NodeHeight, false);
                FVisibleCount -= HiddenRows;
                Node->States.Exclude(vsExpanded);
                DoCollapsed(Node);
                if (FOptions->SelectionOptions().Has(toAlwaysSelectNode)) {
                    // The selected node may have vanished with the collapse. Its nearest visible
                    // parent is selected before the hidden node is deselected, so the selection
                    // need not become empty in between.
                    if (FSelectionCount > 0 && !GetFullyVisible(FSelection[0])) {
                        PRamuloNode Hidden = FSelection[0];
                        PRamuloNode Parent = GetVisibleParent(Hidden, false);
                        if (Parent && Parent != FRoot) SetSelected(Parent, true);
                        SetSelected(Hidden, false);
                    }
                    if (FSelectionCount == 0) EnsureNodeSelected();
                }
                if (FOptions->AutoOptions().Has(toAutoFreeOnCollapse) && Node->ChildCount > 0) {
                    DeleteChildren(Node, false);
                    // The children are gone, but the mark stays, so the next expand creates them
                    // again through InitChildren.
                    Node->States.Include(vsHasChildren);
                }
            }
        } else if (DoExpanding(Node)) {
            Done = true;
            if (!Node->States.Has(vsInitialized)) InitNode(Node);
            if (Node->States.Has(vsHasChildren) && Node->ChildCount == 0) InitChildren(Node);
            for (PRamuloNode c = Node->FirstChild; c; c = c->NextSibling) {
                if (!c->States.Has(vsVisible)) continue;
                // Heights are measured lazily, so each child is measured before its total is
                // added. Children without vsVisible take up no height and are left out.
                MeasureNode(c);
                HeightDelta += c->TotalHeight;
            }
            if (FUpdateCount == 0) {
                if (FOptions->AnimationOptions().Has(toAnimatedToggle) && !HasState(tsExpanding) &&
                    !HasState(tsPainting))
                    AnimateToggle(Node, true, HeightDelta);
                if (AutoSortWanted()) Sort(Node, FHeader->SortColumn(), FHeader->SortDirection(), false);
            }
            // Has to be set before the visible children are counted, since a node without this
            // mark counts none.
            Node->States.Include(vsExpanded);
            AdjustTotalHeight(Node, HeightDelta, true);
            if (GetFullyVisible(Node)) FVisibleCount += CountVisibleChildren(Node);
            DoExpanded(Node);
        }
    } catch (...) {
        // Both marks are removed when a handler throws; a node left with vsToggling could not be
        // toggled again.
        Node->States.Exclude(vsToggling);
        DoStateChange({}, {tsToggling});
        throw;
    }
    Node->States.Exclude(vsToggling);
    DoStateChange({}, {tsToggling});
    // A handler refused the change, so neither heights nor display need attention.
    if (!Done) return;
    InvalidateCache();
    // Inside an update just the ranges are renewed; scrolling and painting are skipped here.
    if (FUpdateCount > 0) {
        UpdateVerticalRange();
        UpdateHorizontalRange();
        return;
    }
    ValidateCache();
    const bool FullExpand = HasState(tsExpanding), Painting = HasState(tsPainting);
    // Children above their parent: the offset takes up the change, so that the node's row and
    // the rows below stay where they were. This replaces the scroll on expand.
    const bool KeepRowsBelow =
        HeightDelta != 0 && !FullExpand && !Painting && FOptions->PaintOptions().Has(toChildrenAbove);
    if (KeepRowsBelow) {
        // The range comes first because the clamping below depends on it. An offset of -200 with
        // children of 100 becomes -300 if the range allows it.
        UpdateVerticalRange();
        // Everything is repainted below, and the scroll bars follow.
        SetOffsets({FOffsetX, ClampedOffsetY(OffsetBefore - HeightDelta, FRangeY)}, {});
    }
    if (Node->ChildCount > 0 || KeepRowsBelow) {
        UpdateScrollBars(true);
        if (Painting) {
            InvalidateToBottom(Node);
        } else if (!KeepRowsBelow && !FullExpand && Node->States.Has(vsExpanded) &&
                   FOptions->AutoOptions().Has(toAutoScrollOnExpand)) {
            // If row and children fit into the view, it is enough to scroll the last visible
            // descendant into it. Otherwise the node goes to the top, to show as many children as
            // possible.
            if (HeightDelta + Node->NodeHeight <= ClientHeightOf()) {
                if (ScrollIntoView(GetLastVisible(Node, true), false))
                    Repaint();
                else
                    InvalidateToBottom(Node);
            } else {
                SetTopNode(Node);
                Repaint();
            }
        } else {
            Repaint();
        }
    } else {
        InvalidateNode(Node);
    }
}

void TRamuloBaseTree::FullExpand(PRamuloNode Node)
{
    if (FRoot->TotalCount <= 1) return;
    // This state turns off the animation and the scroll on expand in ToggleNode, which would
    // otherwise run for every node.
    DoStateChange({tsExpanding});
    BeginUpdate();
    try {
        PRamuloNode Stop = nullptr;
        PRamuloNode Run;
        if (Node && Node != FRoot) {
            Run = Node;
            // Looks for the first node behind the branch: the next sibling of the node, or of the
            // nearest ancestor that has one. If there is none, Stop stays null and the walk runs
            // to the end of the tree.
            for (PRamuloNode p = Node; p && p != FRoot; p = p->Parent)
                if (p->NextSibling) {
                    Stop = p->NextSibling;
                    break;
                }
        } else {
            Run = FRoot->FirstChild;
        }
        if (Run && !Run->States.Has(vsInitialized)) InitNode(Run);
        while (Run && Run != Stop) {
            if (!Run->States.Has(vsExpanded)) ToggleNode(Run);
            // The next node is fetched after the toggle, so children created by expanding are
            // visited and expanded too.
            Run = GetNext(Run);
        }
    } catch (...) {
        EndUpdate();
        DoStateChange({}, {tsExpanding});
        throw;
    }
    EndUpdate();
    DoStateChange({}, {tsExpanding});
}

void TRamuloBaseTree::FullCollapse(PRamuloNode Node)
{
    if (FRoot->TotalCount <= 1) return;
    if (Node == FRoot) Node = nullptr;
    DoStateChange({tsCollapsing});
    BeginUpdate();
    try {
        // Deepest first, backwards in tree order, so nothing is initialised.
        PRamuloNode Run = Node ? GetLastNoInit(Node) : GetLastNoInit(nullptr);
        // Walks back from the last node of the branch and stops at Node itself, which is collapsed
        // after the loop. With Node null it runs until the start of the tree.
        while (Run && Run != Node) {
            if (Run->States.Has(vsExpanded) && Run->States.Has(vsHasChildren)) ToggleNode(Run);
            Run = GetPreviousNoInit(Run);
        }
        if (Node && Node->States.Has(vsExpanded) && Node->States.Has(vsHasChildren)) ToggleNode(Node);
    } catch (...) {
        EndUpdate();
        DoStateChange({}, {tsCollapsing});
        throw;
    }
    EndUpdate();
    DoStateChange({}, {tsCollapsing});
}

uint32_t TRamuloBaseTree::GetNodeHeight(PRamuloNode Node)
{
    if (!Node || Node == FRoot) return 0;
    // Measuring may call event handlers, so it is left to the main thread. Other threads, and
    // nodes being deleted, get the stored height.
    if (FOptions->MiscOptions().Has(toVariableNodeHeight) && !Node->States.Has(vsDeleting) &&
        platform::IsMainThread()) {
        if (!Node->States.Has(vsInitialized)) InitNode(Node);
        MeasureNode(Node);
    }
    return Node->NodeHeight;
}

uint32_t TRamuloBaseTree::HeightForWalk(PRamuloNode Node)
{
    // The worker and the no-init walks read the stored height and never measure.
    return Node->NodeHeight;
}

void TRamuloBaseTree::MeasureNode(PRamuloNode Node)
{
    if (Node->States.Has(vsHeightMeasured) || !platform::IsMainThread()) return;
    // The mark is set before the handler runs, so a handler that asks for the height does not
    // start the measurement again.
    Node->States.Include(vsHeightMeasured);
    if (FOptions->MiscOptions().Has(toVariableNodeHeight)) {
        int32_t h = Node->NodeHeight;
        DoMeasureItem(Node, h);
        SetNodeHeight(Node, static_cast<uint32_t>(h));
    }
}

void TRamuloBaseTree::SetNodeHeight(PRamuloNode Node, uint32_t Value)
{
    if (!Node || Node == FRoot || Value == Node->NodeHeight || ReadOnly()) return;
    const int64_t Old = Node->NodeHeight;
    Node->NodeHeight = static_cast<uint16_t>(Value);
    // A filtered node keeps its new height, but its row is not part of the totals, so nothing is
    // adjusted. SetFiltered adds the height when the filter is removed.
    if (IsEffectivelyFiltered(Node)) return;
    StopValidation();
    // The difference is taken from the stored field, not from Value, so the totals agree with the
    // 16-bit height that the node really holds.
    AdjustTotalHeight(Node, static_cast<int64_t>(Node->NodeHeight) - Old, true);
    InvalidateCache();
    if (HasState(tsValidating) || !GetFullyVisible(Node) || FUpdateCount > 0 || HasState(tsPainting) ||
        HasState(tsSizing))
        return;
    ValidateCache();
    InvalidateToBottom(Node);
    UpdateScrollBars(true);
}

void TRamuloBaseTree::SetFiltered(PRamuloNode Node, bool Value)
{
    if (!Node || Node == FRoot) return;
    if (!Node->States.Has(vsInitialized)) InitNode(Node);
    if (Node->States.Has(vsFiltered) == Value) return;
    StopValidation();
    // When filtered nodes are shown anyway, setting the mark changes neither heights nor the
    // visible count.
    const bool Show = FOptions->PaintOptions().Has(toShowFilteredNodes);
    const uint32_t OldVisible = FVisibleCount;
    PRamuloNode Parent = Node->Parent;
    if (Value) {
        Node->States.Include(vsFiltered);
        if (!Show) {
            // Takes away the node's own row only. Its children stay in the totals, as
            // CountVisibleChildren also keeps counting them.
            AdjustTotalHeight(Node, -static_cast<int64_t>(GetNodeHeight(Node)), true);
            if (GetFullyVisible(Node)) --FVisibleCount;
        }
        // While an update is open, the check of the parent is put off, so filtering many siblings
        // does not scan the same children again and again.
        if (FUpdateCount > 0)
            FStates.Include(tsUpdateHiddenChildrenNeeded);
        else
            UpdateHiddenChildrenFlag(Parent);
    } else {
        Node->States.Exclude(vsFiltered);
        if (!Show) {
            AdjustTotalHeight(Node, GetNodeHeight(Node), true);
            if (GetFullyVisible(Node)) ++FVisibleCount;
        }
        // One visible child is enough to clear the parent's flag, so no scan is needed here.
        if (Node->States.Has(vsVisible)) Parent->States.Exclude(vsAllChildrenHidden);
    }
    InvalidateCache();
    // A changed visible count is the sign that rows appeared or disappeared. Without it, or inside
    // an update, nothing is repainted.
    if (OldVisible != FVisibleCount && FUpdateCount == 0) {
        ValidateCache();
        UpdateScrollBars(true);
        Repaint();
    }
}

void TRamuloBaseTree::SetDefaultNodeHeight(uint32_t Value)
{
    // A value of 0 asks for the standard height, 25 scaled to the current font.
    if (Value == 0) Value = static_cast<uint32_t>(Scale96ToFont(25));
    if (Value == FDefaultNodeHeight) return;
    StopValidation();
    const int64_t Diff = static_cast<int64_t>(Value) - FDefaultNodeHeight;
    // The root carries the default height as its own and inside its total, so both move by the
    // same difference. Heights of existing nodes are not touched here.
    FRoot->TotalHeight = static_cast<uint64_t>(static_cast<int64_t>(FRoot->TotalHeight) + Diff);
    FRoot->NodeHeight = static_cast<uint16_t>(FRoot->NodeHeight + Diff);
    FDefaultNodeHeight = Value;
    InvalidateCache();
    UpdateVerticalRange();
    if (FUpdateCount == 0 && FWindow && !Loading) {
        ValidateCache();
        UpdateScrollBars(true);
        if (FFocusedNode) ScrollIntoView(FFocusedNode, FOptions->SelectionOptions().Has(toCenterScrollIntoView), true);
        Repaint();
    }
}

void TRamuloBaseTree::SetDensity(TRamuloDensity Value)
{
    if (Value == FDensity) return;
    FDensity = Value;
    const uint32_t h = static_cast<uint32_t>(Scale96ToFont(Value == vdCompact ? 18 : Value == vdStandard ? 24 : 30));
    BeginUpdate();
    StopValidation();
    // Heights are written directly instead of through SetNodeHeight, which would invalidate the
    // cache for each node. The cache is invalidated once at the end.
    for (PRamuloNode n = GetFirstNoInit(); n; n = GetNextNoInit(n)) {
        if (n->NodeHeight == h) continue;
        const int64_t Diff = static_cast<int64_t>(h) - n->NodeHeight;
        n->NodeHeight = static_cast<uint16_t>(h);
        if (!IsEffectivelyFiltered(n)) AdjustTotalHeight(n, Diff, true);
    }
    // The total must be corrected while the root's old height is still stored: 1030 with an old
    // height of 30 and a new one of 24 gives 1024.
    FRoot->TotalHeight = static_cast<uint64_t>(static_cast<int64_t>(FRoot->TotalHeight) + h - FRoot->NodeHeight);
    FRoot->NodeHeight = static_cast<uint16_t>(h);
    FDefaultNodeHeight = h;
    FHeader->ApplyDensity();
    InvalidateCache();
    EndUpdate();
}

void TRamuloBaseTree::SetAnimationDuration(uint32_t Value)
{
    // The duration also works as a switch: 0 turns the animated toggle off, and any other value
    // turns it on.
    FAnimationDuration = Value;
    auto a = FOptions->AnimationOptions();
    if (Value != 0)
        a.Include(toAnimatedToggle);
    else
        a.Exclude(toAnimatedToggle);
    FOptions->SetAnimationOptions(a);
}

void TRamuloBaseTree::ChangeScale(int32_t M, int32_t D)
{
    if (M == D || !FOptions->AutoOptions().Has(toAutoChangeScale)) return;
    // Scales by M / D with rounding: a default height of 24 with 144 and 96 becomes 36. Equal
    // values were sorted out above, as was a tree that does not want to be scaled.
    SetDefaultNodeHeight(static_cast<uint32_t>(MulDivRound(static_cast<int32_t>(FDefaultNodeHeight), M, D)));
    FHeader->ChangeScale(M, D);
}

} // namespace ramulo
