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
    int32_t Direction = 1; // 1 down, -1 up
    uint32_t Distance = 0;
    uint32_t Moved = 0;
    uint64_t Carry = 0; // the fraction of a pixel left over, in units of 1 / Steps
};

struct TToggleAnimation {
    TMovingRegion Regions[2];
    int Count = 0;
    uint32_t Steps = 0;
};

} // namespace

void TRamuloBaseTree::Animate(uint32_t Steps, uint32_t Duration, const TAnimationCallback& Callback, void* Data)
{
    if (HasState(tsInAnimation) || Duration == 0 || !Callback) return;
    DoStateChange({tsInAnimation});
    const auto terminating = [this] { return FWindow && FWindow->Terminating(); };
    const auto now = [this] { return FWindow ? FWindow->TickMs() : 0u; };
    try {
        uint32_t remainingTime = Duration;
        uint32_t stepSize =
            std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(static_cast<double>(Steps) / Duration)));
        uint32_t remainingSteps = Steps / stepSize;
        uint32_t nextStep = 0;
        while (remainingSteps > 0 && remainingTime > 0 && !terminating()) {
            const uint32_t stepStart = now();
            const uint32_t stepEnd = stepStart + remainingTime / remainingSteps;
            if (!Callback(nextStep, stepSize, Data)) break;
            if (FWindow) FWindow->WaitUntil(stepEnd);
            const uint32_t spent = now() - stepStart;
            if (spent >= remainingTime) {
                remainingTime = 0;
                remainingSteps = 0;
            } else {
                remainingTime -= spent;
                --remainingSteps;
            }
            // Fewer milliseconds left than steps: take larger steps instead.
            while (remainingSteps > 0 && remainingTime / remainingSteps == 0) {
                ++stepSize;
                remainingSteps = remainingTime / stepSize;
            }
            nextStep = Steps - remainingSteps;
        }
        if (!terminating()) Callback(0, 0, Data);
    } catch (...) {
        DoStateChange({}, {tsInAnimation, tsCancelHintAnimation});
        throw;
    }
    DoStateChange({}, {tsInAnimation, tsCancelHintAnimation});
}

void TRamuloBaseTree::FillUncovered(const TRect& Strip)
{
    if (Strip.IsEmpty()) return;
    FWindow->FillPixels(Strip, Color);
    if (!FHeader->UseColumns()) return;
    const TRamuloColumns& cols = FHeader->Columns();
    for (TColumnIndex i = cols.FirstVisibleColumn(); i >= 0; i = cols.NextVisibleColumn(i)) {
        const TRamuloColumn& col = cols[i];
        if (col.Options().Has(coParentColor)) continue;
        const int32_t left = col.Left() - EffectiveOffsetX();
        const TRect r{std::max(Strip.Left, left), Strip.Top, std::min(Strip.Right, left + col.Width()), Strip.Bottom};
        if (!r.IsEmpty()) FWindow->FillPixels(r, col.Color);
    }
}

void TRamuloBaseTree::AnimateToggle(PRamuloNode Node, bool Expanding, int64_t ChildrenHeight)
{
    if (!FWindow || ChildrenHeight <= 0 || !GetFullyVisible(Node)) return;
    const int32_t treeTop = HeaderHeightShown(), bottom = FWindow->ClientHeight(), width = FWindow->ClientWidth();
    const int64_t rowTop = static_cast<int64_t>(GetNodeTop(Node)) + FOffsetY + treeTop;
    const int64_t rowBottom = rowTop + Node->NodeHeight;
    TToggleAnimation a;
    if (FOptions->PaintOptions().Has(toChildrenAbove)) {
        if (rowTop < treeTop || rowTop >= bottom) return;
        // The toggle moves the offset with the children's height as far as the range lets it:
        // that much of the change shows above the row, the rest moves the row and the rows below.
        const int64_t delta = Expanding ? ChildrenHeight : -ChildrenHeight;
        const int64_t aboveMove = std::abs(ClampedOffsetY(FOffsetY - delta, FRangeY + delta) - FOffsetY);
        const int64_t belowMove = ChildrenHeight - aboveMove;
        // Where the part above meets the row when the toggle is done.
        const int64_t meet = Expanding ? rowTop - aboveMove : rowTop - belowMove;
        if (aboveMove > 0 && (Expanding ? rowTop : meet) > treeTop) {
            TMovingRegion& up = a.Regions[a.Count++];
            up.Clip = {0, treeTop, width, static_cast<int32_t>(Expanding ? rowTop : meet)};
            up.Scroll = up.Clip;
            // A collapse pulls down what lies above the children's rows.
            if (!Expanding)
                up.Scroll.Bottom = static_cast<int32_t>(std::max<int64_t>(treeTop, rowTop - ChildrenHeight));
            up.Direction = Expanding ? -1 : 1;
            up.Distance = static_cast<uint32_t>(std::min<int64_t>(aboveMove, up.Clip.Height()));
        }
        if (belowMove > 0) {
            TMovingRegion& down = a.Regions[a.Count++];
            down.Scroll = {0, static_cast<int32_t>(rowTop), width, bottom};
            down.Clip = down.Scroll;
            // A collapse pulls the rows up over the children's place.
            if (!Expanding) down.Clip.Top = static_cast<int32_t>(std::max<int64_t>(treeTop, meet));
            down.Direction = Expanding ? 1 : -1;
            down.Distance = static_cast<uint32_t>(std::min<int64_t>(belowMove, bottom - down.Clip.Top));
        }
    } else {
        if (rowBottom < treeTop || rowBottom >= bottom) return;
        TMovingRegion& below = a.Regions[a.Count++];
        below.Scroll = {0, static_cast<int32_t>(rowBottom), width, bottom};
        below.Clip = below.Scroll;
        below.Direction = Expanding ? 1 : -1;
        below.Distance = static_cast<uint32_t>(std::min<int64_t>(ChildrenHeight, bottom - rowBottom));

        // The advanced animation also moves what lies above the row by the scroll that the expand
        // will make to show the new children.
        if (Expanding && FOptions->AnimationOptions().Has(toAdvancedAnimatedToggle) &&
            FOptions->AutoOptions().Has(toAutoScrollOnExpand) && Node->ChildCount > 0) {
            const bool fits = ChildrenHeight + Node->NodeHeight <= bottom - treeTop;
            const int64_t scroll = std::clamp<int64_t>(fits ? rowBottom + ChildrenHeight - bottom : rowTop - treeTop, 0,
                                                       rowBottom - treeTop);
            if (scroll > 0) {
                below.Distance = static_cast<uint32_t>(bottom - rowBottom);
                TMovingRegion& top = a.Regions[a.Count++];
                top.Scroll = {0, treeTop, width, static_cast<int32_t>(rowBottom)};
                top.Clip = top.Scroll;
                top.Direction = -1;
                top.Distance = static_cast<uint32_t>(scroll);
            }
        }
    }
    for (int i = 0; i < a.Count; ++i) a.Steps = std::max(a.Steps, a.Regions[i].Distance);
    if (a.Steps == 0) return;

    if (HasState(tsHint)) {
        FWindow->CancelHint();
        DoStateChange({}, {tsHint});
    }
    FWindow->UpdateWindow();
    Animate(
        a.Steps, FAnimationDuration,
        [this](uint32_t, uint32_t StepSize, void* Data) {
            if (!FWindow) return false;
            auto& anim = *static_cast<TToggleAnimation*>(Data);
            for (int i = 0; i < anim.Count; ++i) {
                TMovingRegion& r = anim.Regions[i];
                uint32_t move;
                if (StepSize == 0) {
                    move = r.Distance - r.Moved; // the last call: the picture ends where the toggle leaves it
                } else {
                    const uint64_t amount = static_cast<uint64_t>(StepSize) * r.Distance + r.Carry;
                    move = static_cast<uint32_t>(std::min<uint64_t>(amount / anim.Steps, r.Distance - r.Moved));
                    r.Carry = amount % anim.Steps;
                }
                if (move == 0) continue;
                TRect scroll = r.Scroll;
                // Rows pulled beyond the region's edge are still moved with it.
                if (r.Direction < 0)
                    scroll.Top = std::max<int32_t>(r.Clip.Top, scroll.Top - static_cast<int32_t>(r.Moved));
                else
                    scroll.Bottom = std::min<int32_t>(r.Clip.Bottom, scroll.Bottom + static_cast<int32_t>(r.Moved));
                const int32_t dy = r.Direction * static_cast<int32_t>(move);
                FWindow->ScrollPixels(dy, scroll, r.Clip);
                r.Moved += move;
                TRect strip = r.Clip;
                if (dy > 0) {
                    strip.Top = scroll.Top;
                    strip.Bottom = std::min(r.Clip.Bottom, scroll.Top + dy);
                } else {
                    strip.Top = std::max(r.Clip.Top, scroll.Bottom + dy);
                    strip.Bottom = scroll.Bottom;
                }
                FillUncovered(strip);
            }
            return true;
        },
        &a);
}

uint32_t TRamuloBaseTree::CountVisibleChildren(PRamuloNode Node) const
{
    if (!Node->States.Has(vsExpanded)) return 0;
    uint32_t count = 0;
    for (PRamuloNode c = Node->FirstChild; c; c = c->NextSibling) {
        if (!c->States.Has(vsVisible)) continue;
        count += CountVisibleChildren(c) + (IsEffectivelyFiltered(c) ? 0 : 1);
    }
    return count;
}

void TRamuloBaseTree::UpdateHiddenChildrenFlag(PRamuloNode Node)
{
    if (!Node || Node == FRoot) return;
    bool hidden;
    if (Node->ChildCount > 0) {
        hidden = true;
        for (PRamuloNode c = Node->FirstChild; c; c = c->NextSibling)
            if (IsEffectivelyVisible(c)) {
                hidden = false;
                break;
            }
    } else {
        hidden = !Node->States.Has(vsHasChildren);
    }
    if (hidden)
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
    if (Node && Node != FRoot && Node->States.Has(vsExpanded) != Value) ToggleNode(Node);
}

void TRamuloBaseTree::ToggleNode(PRamuloNode Node)
{
    if (!Node || Node == FRoot || Node->States.Has(vsToggling) || Node->States.Has(vsDeleting)) return;
    StopValidation();
    DoStateChange({tsToggling});
    Node->States.Include(vsToggling);
    bool done = false;
    int64_t heightDelta = 0;
    const int32_t offsetBefore = FOffsetY;
    try {
        if (Node->States.Has(vsExpanded)) {
            if (DoCollapsing(Node)) {
                done = true;
                heightDelta = static_cast<int64_t>(Node->NodeHeight) - Node->TotalHeight;
                if (FUpdateCount == 0 && FOptions->AnimationOptions().Has(toAnimatedToggle) && !HasState(tsCollapsing))
                    AnimateToggle(Node, false, -heightDelta);
                const bool visible = GetFullyVisible(Node);
                const uint32_t hiddenRows = visible ? CountVisibleChildren(Node) : 0;
                AdjustTotalHeight(Node, IsEffectivelyFiltered(Node) ? 0 : Node->NodeHeight, false);
                FVisibleCount -= hiddenRows;
                Node->States.Exclude(vsExpanded);
                DoCollapsed(Node);
                if (FOptions->SelectionOptions().Has(toAlwaysSelectNode)) {
                    if (FSelectionCount > 0 && !GetFullyVisible(FSelection[0])) {
                        PRamuloNode hidden = FSelection[0];
                        PRamuloNode parent = GetVisibleParent(hidden, false);
                        if (parent && parent != FRoot) SetSelected(parent, true);
                        SetSelected(hidden, false);
                    }
                    if (FSelectionCount == 0) EnsureNodeSelected();
                }
                if (FOptions->AutoOptions().Has(toAutoFreeOnCollapse) && Node->ChildCount > 0) {
                    DeleteChildren(Node, false);
                    Node->States.Include(vsHasChildren);
                }
            }
        } else if (DoExpanding(Node)) {
            done = true;
            if (!Node->States.Has(vsInitialized)) InitNode(Node);
            if (Node->States.Has(vsHasChildren) && Node->ChildCount == 0) InitChildren(Node);
            for (PRamuloNode c = Node->FirstChild; c; c = c->NextSibling) {
                if (!c->States.Has(vsVisible)) continue;
                MeasureNode(c);
                heightDelta += c->TotalHeight;
            }
            if (FUpdateCount == 0) {
                if (FOptions->AnimationOptions().Has(toAnimatedToggle) && !HasState(tsExpanding) &&
                    !HasState(tsPainting))
                    AnimateToggle(Node, true, heightDelta);
                if (AutoSortWanted()) Sort(Node, FHeader->SortColumn(), FHeader->SortDirection(), false);
            }
            Node->States.Include(vsExpanded);
            AdjustTotalHeight(Node, heightDelta, true);
            if (GetFullyVisible(Node)) FVisibleCount += CountVisibleChildren(Node);
            DoExpanded(Node);
        }
    } catch (...) {
        Node->States.Exclude(vsToggling);
        DoStateChange({}, {tsToggling});
        throw;
    }
    Node->States.Exclude(vsToggling);
    DoStateChange({}, {tsToggling});
    if (!done) return;
    InvalidateCache();
    if (FUpdateCount > 0) {
        UpdateVerticalRange();
        UpdateHorizontalRange();
        return;
    }
    ValidateCache();
    const bool fullExpand = HasState(tsExpanding), painting = HasState(tsPainting);
    // Children above their parent: the offset takes up the change, so that the node's row and
    // the rows below stay where they were. This replaces the scroll on expand.
    const bool keepRowsBelow =
        heightDelta != 0 && !fullExpand && !painting && FOptions->PaintOptions().Has(toChildrenAbove);
    if (keepRowsBelow) {
        UpdateVerticalRange();
        // Everything is repainted below, and the scroll bars follow.
        SetOffsets({FOffsetX, ClampedOffsetY(offsetBefore - heightDelta, FRangeY)}, {});
    }
    if (Node->ChildCount > 0 || keepRowsBelow) {
        UpdateScrollBars(true);
        if (painting) {
            InvalidateToBottom(Node);
        } else if (!keepRowsBelow && !fullExpand && Node->States.Has(vsExpanded) &&
                   FOptions->AutoOptions().Has(toAutoScrollOnExpand)) {
            if (heightDelta + Node->NodeHeight <= ClientHeightOf()) {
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
    DoStateChange({tsExpanding});
    BeginUpdate();
    try {
        PRamuloNode stop = nullptr;
        PRamuloNode run;
        if (Node && Node != FRoot) {
            run = Node;
            for (PRamuloNode p = Node; p && p != FRoot; p = p->Parent)
                if (p->NextSibling) {
                    stop = p->NextSibling;
                    break;
                }
        } else {
            run = FRoot->FirstChild;
        }
        if (run && !run->States.Has(vsInitialized)) InitNode(run);
        while (run && run != stop) {
            if (!run->States.Has(vsExpanded)) ToggleNode(run);
            run = GetNext(run);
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
        PRamuloNode run = Node ? GetLastNoInit(Node) : GetLastNoInit(nullptr);
        while (run && run != Node) {
            if (run->States.Has(vsExpanded) && run->States.Has(vsHasChildren)) ToggleNode(run);
            run = GetPreviousNoInit(run);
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
    const int64_t old = Node->NodeHeight;
    Node->NodeHeight = static_cast<uint16_t>(Value);
    if (IsEffectivelyFiltered(Node)) return;
    StopValidation();
    AdjustTotalHeight(Node, static_cast<int64_t>(Node->NodeHeight) - old, true);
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
    const bool show = FOptions->PaintOptions().Has(toShowFilteredNodes);
    const uint32_t oldVisible = FVisibleCount;
    PRamuloNode parent = Node->Parent;
    if (Value) {
        Node->States.Include(vsFiltered);
        if (!show) {
            AdjustTotalHeight(Node, -static_cast<int64_t>(GetNodeHeight(Node)), true);
            if (GetFullyVisible(Node)) --FVisibleCount;
        }
        if (FUpdateCount > 0)
            FStates.Include(tsUpdateHiddenChildrenNeeded);
        else
            UpdateHiddenChildrenFlag(parent);
    } else {
        Node->States.Exclude(vsFiltered);
        if (!show) {
            AdjustTotalHeight(Node, GetNodeHeight(Node), true);
            if (GetFullyVisible(Node)) ++FVisibleCount;
        }
        if (Node->States.Has(vsVisible)) parent->States.Exclude(vsAllChildrenHidden);
    }
    InvalidateCache();
    if (oldVisible != FVisibleCount && FUpdateCount == 0) {
        ValidateCache();
        UpdateScrollBars(true);
        Repaint();
    }
}

void TRamuloBaseTree::SetDefaultNodeHeight(uint32_t Value)
{
    if (Value == 0) Value = static_cast<uint32_t>(Scale96ToFont(25));
    if (Value == FDefaultNodeHeight) return;
    StopValidation();
    const int64_t diff = static_cast<int64_t>(Value) - FDefaultNodeHeight;
    FRoot->TotalHeight = static_cast<uint64_t>(static_cast<int64_t>(FRoot->TotalHeight) + diff);
    FRoot->NodeHeight = static_cast<uint16_t>(FRoot->NodeHeight + diff);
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
    for (PRamuloNode n = GetFirstNoInit(); n; n = GetNextNoInit(n)) {
        if (n->NodeHeight == h) continue;
        const int64_t diff = static_cast<int64_t>(h) - n->NodeHeight;
        n->NodeHeight = static_cast<uint16_t>(h);
        if (!IsEffectivelyFiltered(n)) AdjustTotalHeight(n, diff, true);
    }
    FRoot->TotalHeight = static_cast<uint64_t>(static_cast<int64_t>(FRoot->TotalHeight) + h - FRoot->NodeHeight);
    FRoot->NodeHeight = static_cast<uint16_t>(h);
    FDefaultNodeHeight = h;
    FHeader->ApplyDensity();
    InvalidateCache();
    EndUpdate();
}

void TRamuloBaseTree::SetAnimationDuration(uint32_t Value)
{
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
    SetDefaultNodeHeight(static_cast<uint32_t>(MulDivRound(static_cast<int32_t>(FDefaultNodeHeight), M, D)));
    FHeader->ChangeScale(M, D);
}

} // namespace ramulo
