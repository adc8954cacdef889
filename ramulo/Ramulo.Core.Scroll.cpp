// Scroll offsets and ranges, the scroll bars, update locking, the tree's timers and the display
// rectangle of a node.

#include "Ramulo.Core.h"
#include "Ramulo.Header.h"

#include <climits>
#include <algorithm>
#include <cmath>

namespace ramulo {

namespace {
constexpr uint32_t TimerExpand = 1, TimerScroll = 4, TimerChange = 5, TimerStructure = 6, TimerSearch = 7;
}

int32_t TRamuloBaseTree::HeaderHeightShown() const
{
    return FHeader->Options().Has(hoVisible) ? FHeader->Height() : 0;
}

int32_t TRamuloBaseTree::ClientWidthOf() const
{
    return FWindow ? FWindow->ClientWidth() : Width;
}

int32_t TRamuloBaseTree::ClientHeightOf() const
{
    return std::max(0, (FWindow ? FWindow->ClientHeight() : Height) - HeaderHeightShown());
}

int32_t TRamuloBaseTree::EffectiveOffsetX() const
{
    // Columns narrower than the client are right-aligned by the right-to-left offset; a negative
    // position here would shift them a second time.
    if (UseRightToLeftAlignment()) return std::max(0, FRangeX + FOffsetX - ClientWidthOf());
    return -FOffsetX;
}

void TRamuloBaseTree::UpdateHorizontalRange()
{
    FRangeX = FHeader->UseColumns() ? FHeader->Columns().TotalWidth() : GetRowsRightExtent();
}

int32_t TRamuloBaseTree::GetMaxColumnWidth(TColumnIndex Column, bool UseSmartColumnWidth)
{
    TRamuloColumns& columns = FHeader->Columns();
    if (OperationCanceled()) return columns.IsValidColumn(Column) ? columns[Column].Width() : 0;
    BeginOperation(okGetMaxColumnWidth);
    int32_t result = 0;
    try {
        if (FHeader->OnBeforeGetMaxColumnWidth)
            FHeader->OnBeforeGetMaxColumnWidth(*FHeader, Column, UseSmartColumnWidth);
        const int32_t stateW = StateImages ? ImageSlotWidth(ikState) + 2 : 0;
        const int32_t checkW = CheckImageWidth() + 2;
        PRamuloNode node = UseSmartColumnWidth ? GetTopNode() : GetFirstVisible(nullptr, true);
        PRamuloNode endNode = nullptr;
        if (UseSmartColumnWidth)
            if (PRamuloNode bottom = GetBottomNode()) endNode = GetNextVisible(bottom, true);
        const bool main = Column == FHeader->MainColumn();
        const bool fixedIndent = FOptions->PaintOptions().Has(toFixedIndent);
        int32_t indent = 0;
        if (main && fixedIndent)
            indent = static_cast<int32_t>(Indent);
        else if (main && node)
            indent = static_cast<int32_t>((GetNodeLevel(node) + (FOptions->PaintOptions().Has(toShowRoot) ? 1 : 0)) *
                                          Indent);
        indent += static_cast<int32_t>(Margin);
        const bool checks = main && FOptions->MiscOptions().Has(toCheckSupport);
        // Once one row shows an image, every row keeps its room, as the column draws them aligned.
        bool withImages = false;
        while (node && node != endNode && !OperationCanceled()) {
            EnsureInit(node, true);
            int32_t w = indent;
            if (checks && node->CheckType != ctNone) w += checkW;
            if (Images) {
                if (!withImages) withImages = HasImage(node, ikNormal, Column);
                if (withImages) w += ImageSlotWidth(ikNormal) + 2;
            }
            if (stateW > 0 && HasImage(node, ikState, Column)) w += stateW;
            w +=
                DoGetNodeWidth(node, Column) + DoGetNodeExtraWidth(node, Column) + GetCellContentMargin(node, Column).X;
            result = std::max(result, w);
            PRamuloNode next = GetNextVisible(node, true);
            if (next && main && !fixedIndent) indent += CountLevelDifference(node, next) * static_cast<int32_t>(Indent);
            node = next;
        }
        if (FOptions->PaintOptions().Has(toShowVertGridLines)) ++result;
        if (FHeader->OnAfterGetMaxColumnWidth) FHeader->OnAfterGetMaxColumnWidth(*FHeader, Column, result);
    } catch (...) {
        EndOperation(okGetMaxColumnWidth);
        throw;
    }
    EndOperation(okGetMaxColumnWidth);
    return result;
}

int32_t TRamuloBaseTree::GetRowsRightExtent()
{
    int32_t nodeTop = 0;
    PRamuloNode n = GetNodeAt(0, 0, true, nodeTop);
    if (!n) return static_cast<int32_t>(Margin);
    const bool showRoot = FOptions->PaintOptions().Has(toShowRoot);
    int32_t x = static_cast<int32_t>((GetNodeLevel(n) + (showRoot ? 1 : 0)) * Indent);
    const int32_t checkW = FOptions->MiscOptions().Has(toCheckSupport) ? CheckImageWidth() + 2 : 0;
    int32_t result = 0;
    const int32_t client = ClientHeightOf();
    while (n) {
        EnsureInit(n, true);
        const int32_t check = n->CheckType != ctNone ? checkW : 0;
        result = std::max(result, DoGetNodeWidth(n, NoColumn) + x + check);
        nodeTop += static_cast<int32_t>(GetNodeHeight(n));
        if (nodeTop > client) break;
        PRamuloNode next = GetNextVisible(n, true);
        if (next) x += CountLevelDifference(n, next) * static_cast<int32_t>(Indent);
        n = next;
    }
    return result + static_cast<int32_t>(Margin);
}

// --- offsets ----------------------------------------------------------------------------------

int32_t TRamuloBaseTree::ClampedOffsetY(int64_t Value, int64_t Range) const
{
    const int64_t Lowest = std::max<int64_t>(ClientHeightOf() - Range, INT32_MIN);
    return static_cast<int32_t>(std::min<int64_t>(0, std::max<int64_t>(Value, Lowest)));
}

bool TRamuloBaseTree::SetOffsets(TPoint Value, TScrollUpdateOptions Options, const TRect* ClipRect)
{
    const int32_t cw = ClientWidthOf(), ch = ClientHeightOf();
    const int32_t newX = std::min(0, std::max(Value.X, cw - FRangeX));
    const int32_t newY = ClampedOffsetY(Value.Y, FRangeY);
    int32_t dx = newX - FOffsetX;
    if (UseRightToLeftAlignment()) dx = -dx;
    const int32_t dy = newY - FOffsetY;
    if (dx == 0 && dy == 0) return false;
    FOffsetX = newX;
    FOffsetY = newY;
    if (HasState(tsHint)) DoStateChange({}, {tsHint});
    if (FUpdateCount == 0 && FWindow) {
        if (Options.Has(suoScrollClientArea) && !HasState(tsToggling)) {
            TRect r = ClipRect ? *ClipRect : TRect{0, 0, cw, ch};
            r.Offset(0, HeaderHeightShown());
            const int32_t fixed = FHeader->Columns().VisibleFixedWidth();
            if (dx != 0 && fixed > 0) r.Left = fixed;
            FWindow->ScrollContent(dx, dy, r);
        }
        if (Options.Has(suoUpdateNCArea)) {
            const bool repaintBars = Options.Has(suoRepaintScrollBars);
            if (dx != 0) {
                if (Options.Has(suoRepaintHeader) && FHeader->Options().Has(hoVisible))
                    FWindow->InvalidateRect(FHeader->HeaderRect());
                if (!HasState(tsSizing)) UpdateHorizontalScrollBar(repaintBars);
            }
            if (dy != 0 && !HasState(tsSizing) && !HasState(tsThumbTracking)) {
                UpdateVerticalScrollBar(repaintBars);
                if (!FHeader->UseColumns()) UpdateHorizontalScrollBar(repaintBars);
            }
        }
    }
    DoScroll(dx, dy);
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

void TRamuloBaseTree::HandleScroll(TScrollBarKind Bar, TScrollCode Code)
{
    if (Bar == sbVertical) {
        const int32_t ch = ClientHeightOf();
        switch (Code) {
        case scLineUp:
            SetOffsetY(FOffsetY + VerticalIncrement);
            break;
        case scLineDown:
            SetOffsetY(FOffsetY - VerticalIncrement);
            break;
        case scPageUp:
            SetOffsetY(FOffsetY + ch);
            break;
        case scPageDown:
            SetOffsetY(FOffsetY - ch);
            break;
        case scThumbPosition:
        case scThumbTrack:
            DoStateChange({tsThumbTracking});
            SetOffsetY(-(FWindow ? FWindow->TrackPosition(sbVertical) : 0));
            break;
        case scTop:
            SetOffsetY(0);
            break;
        case scBottom:
            SetOffsetY(ClampedOffsetY(-static_cast<int64_t>(FRoot->TotalHeight), FRangeY));
            break;
        case scEndScroll:
            DoStateChange({}, {tsThumbTracking});
            UpdateScrollBars(true);
            break;
        }
        return;
    }
    const int32_t dir = UseRightToLeftAlignment() ? -1 : 1;
    const int32_t page = ClientWidthOf() - FHeader->Columns().VisibleFixedWidth();
    switch (Code) {
    case scLineUp:
        SetOffsetX(FOffsetX + dir * HorizontalIncrement);
        break;
    case scLineDown:
        SetOffsetX(FOffsetX - dir * HorizontalIncrement);
        break;
    case scPageUp:
        SetOffsetX(FOffsetX + dir * page);
        break;
    case scPageDown:
        SetOffsetX(FOffsetX - dir * page);
        break;
    case scThumbPosition:
    case scThumbTrack: {
        DoStateChange({tsThumbTracking});
        const int32_t pos = FWindow ? FWindow->TrackPosition(sbHorizontal) : 0;
        SetOffsetX(UseRightToLeftAlignment() ? ClientWidthOf() + pos - FRangeX : -pos);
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

int32_t TRamuloBaseTree::HandleMouseWheel(int32_t WheelDelta, bool Shift, bool Ctrl)
{
    FStates.Include(tsWheelScrolling);
    const double factor = WheelDelta / 120.0;
    const int32_t lines = FWindow ? FWindow->WheelScrollLines() : 3;
    if (ClientHeightOf() >= FRangeY || Shift) {
        const int32_t dir = UseRightToLeftAlignment() ? -1 : 1;
        const double amount = Ctrl ? factor * (ClientWidthOf() - FHeader->Columns().VisibleFixedWidth())
                                   : factor * lines * FHeader->Columns().ScrollStep();
        SetOffsetX(FOffsetX + dir * static_cast<int32_t>(amount));
    } else {
        const double amount = (Ctrl || lines == -1) ? factor * ClientHeightOf() : factor * lines * FDefaultNodeHeight;
        SetOffsetY(FOffsetY + static_cast<int32_t>(amount));
    }
    FStates.Exclude(tsWheelScrolling);
    return 1;
}

void TRamuloBaseTree::HandleResize()
{
    if (HasState(tsSizing) || !FWindow) return;
    DoStateChange({tsSizing});
    if (ClientHeightOf() > 0) {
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
    const int32_t edge = static_cast<int32_t>(FDefaultNodeHeight);
    const int32_t cw = ClientWidthOf(), ch = ClientHeightOf(), header = HeaderHeightShown();
    if (X < edge && EffectiveOffsetX() != 0) d.Include(sdLeft);
    if (cw + EffectiveOffsetX() < FRangeX && X > cw - edge) d.Include(sdRight);
    if (ch - FOffsetY < FRangeY && Y > header + ch - edge) d.Include(sdDown);
    if (Y - header > 0 && Y - header < edge && FOffsetY != 0) d.Include(sdUp);
    // The first test that finds a direction over the tree starts a wait of AutoScrollDelay; the
    // moment is kept for the tree's life, so only the first automatic scroll waits.
    const bool over = X >= 0 && X < cw && Y >= 0 && Y < header + ch;
    if (!d.Empty() && over && FWindow) {
        const uint32_t now = FWindow->TickMs();
        if (!FAutoScrollTested) {
            FAutoScrollTested = true;
            FAutoScrollTestTick = now;
        }
        if (now - FAutoScrollTestTick < AutoScrollDelay) return {};
    }
    return d;
}

void TRamuloBaseTree::UpdateAutoScroll(int32_t X, int32_t Y)
{
    FScrollDirections = GetAutoScrollDirections(X, Y);
    const bool running = HasState(tsScrolling) || HasState(tsScrollPending);
    if (!FScrollDirections.Empty() && !running) {
        DoStateChange({tsScrollPending});
        if (FWindow) FWindow->StartTimer(TimerScroll, AutoScrollDelay);
    } else if (FScrollDirections.Empty() && running) {
        if (FWindow) FWindow->StopTimer(TimerScroll);
        DoStateChange({}, {tsScrolling, tsScrollPending});
    }
}

void TRamuloBaseTree::AutoScrollStep()
{
    if (!FWindow) return;
    const TPoint p = FWindow->CursorPos();
    const int32_t cw = ClientWidthOf(), ch = ClientHeightOf(), header = HeaderHeightShown();
    const bool outside = p.X < 0 || p.Y < header || p.X >= cw || p.Y >= header + ch;
    if (outside && !HasState(tsDrawSelecting)) return;
    int32_t dy = std::min<int32_t>(VerticalIncrement, ch), dx = HorizontalIncrement;
    // Beyond an edge the step grows with the distance from it.
    if (FScrollDirections.Has(sdUp)) {
        if (p.Y < header) dy *= header - p.Y;
    } else if (FScrollDirections.Has(sdDown)) {
        if (p.Y >= header + ch) dy *= p.Y - (header + ch) + 1;
        dy = -dy;
    } else
        dy = 0;
    if (FScrollDirections.Has(sdLeft)) {
        if (p.X < 0) dx *= -p.X;
    } else if (FScrollDirections.Has(sdRight)) {
        if (p.X >= cw) dx *= p.X - cw + 1;
        dx = -dx;
    } else
        dx = 0;
    if (UseRightToLeftAlignment()) dx = -dx;
    if (HasState(tsDrawSelecting)) {
        // The band follows the cursor over the rows that scroll in.
        const TRect old = LastSelectionRect.Normalized().Union(NewSelectionRect.Normalized());
        SetOffsets({FOffsetX + dx, FOffsetY + dy});
        UpdateRubberBandRect(p.X, p.Y);
        if (ApplyRubberBand())
            Repaint();
        else
            InvalidateClientRect(TreeToClient(old.Union(NewSelectionRect.Normalized())));
        FWindow->UpdateWindow();
    } else {
        SetOffsets({FOffsetX + dx, FOffsetY + dy});
        FWindow->UpdateWindow();
    }
    if (FOffsetY == 0) FScrollDirections.Exclude(sdUp);
    if (ch - FOffsetY >= FRangeY) FScrollDirections.Exclude(sdDown);
    if (EffectiveOffsetX() == 0) FScrollDirections.Exclude(sdLeft);
    if (EffectiveOffsetX() + cw >= FRangeX) FScrollDirections.Exclude(sdRight);
    if (FScrollDirections.Empty()) {
        FWindow->StopTimer(TimerScroll);
        DoStateChange({}, {tsScrolling, tsScrollPending});
    }
}

// --- into view --------------------------------------------------------------------------------

bool TRamuloBaseTree::ScrollIntoView(PRamuloNode Node, bool Center, bool Horizontally)
{
    if (!FWindow || !Node || Node == FRoot) return false;
    for (PRamuloNode p = Node->Parent; p && p != FRoot; p = p->Parent)
        if (!p->States.Has(vsExpanded)) ToggleNode(p);
    const TColumnIndex column =
        FHeader->UseColumns() && FHeader->Columns().IsValidColumn(FFocusedColumn) ? FFocusedColumn : NoColumn;
    TRect r = GetDisplayRect(Node, column, !FOptions->MiscOptions().Has(toGridExtensions));
    r.Offset(0, -HeaderHeightShown());
    const int32_t ch = ClientHeightOf();
    bool scrolled = false;
    if (r.Top < 0) {
        scrolled = SetOffsets({FOffsetX, FOffsetY - r.Top + (Center ? ch / 2 : 0)}) || scrolled;
    } else if (Center || r.Bottom > ch) {
        int32_t y = FOffsetY + (Center ? ch / 2 : ch) - r.Bottom;
        if (!FHeader->UseColumns() && !FBars[sbHorizontal].Shown && FRangeX > ClientWidthOf() &&
            (ScrollBars == ssHorizontal || ScrollBars == ssBoth || ScrollBars == ssAutoHorizontal ||
             ScrollBars == ssAutoBoth))
            y -= FWindow->HorizontalScrollBarHeight();
        scrolled = SetOffsets({FOffsetX, y}) || scrolled;
    }
    if (Horizontally && column >= 0) scrolled = ScrollIntoView(column, Center) || scrolled;
    return scrolled;
}

bool TRamuloBaseTree::ScrollIntoView(TColumnIndex Column, bool Center)
{
    TRamuloColumns& cols = FHeader->Columns();
    if (!FHeader->UseColumns() || !cols.IsValidColumn(Column)) return false;
    const TRamuloColumn& c = cols[Column];
    const int32_t fixed = cols.VisibleFixedWidth(), cw = ClientWidthOf();
    const int32_t current = EffectiveOffsetX();
    const int32_t left = c.Left() - current, right = left + c.Width();
    int32_t pos = current;
    if (Center) {
        pos = left + current - fixed / 2 - cw / 2 + c.Width() / 2;
    } else if (!c.Fixed()) {
        if (right > cw)
            pos = current + right - cw;
        else if (left < fixed)
            pos = current - (fixed - left);
    }
    if (pos != current) SetOffsetX(UseRightToLeftAlignment() ? pos + cw - FRangeX : -pos);
    return true;
}

// --- scroll bars ------------------------------------------------------------------------------

void TRamuloBaseTree::UpdateScrollBars(bool DoRepaint)
{
    UpdateVerticalScrollBar(DoRepaint);
    UpdateHorizontalScrollBar(DoRepaint);
}

void TRamuloBaseTree::UpdateVerticalScrollBar(bool DoRepaint)
{
    if (!FWindow) return;
    UpdateVerticalRange();
    if (HasState(tsUpdating)) return;
    TScrollBarInfo info;
    const bool wanted =
        ScrollBars == ssVertical || ScrollBars == ssBoth || ScrollBars == ssAutoVertical || ScrollBars == ssAutoBoth;
    const int32_t ch = ClientHeightOf();
    if (wanted && (ch < FRangeY || AlwaysVisible)) {
        info.Shown = true;
        info.Min = 0;
        // Offsets are 32-bit: a taller tree scrolls through its first 2^31 pixels.
        info.Max = static_cast<int32_t>(std::min<int64_t>(FRangeY, INT32_MAX));
        info.Page = std::max(0, ch);
        info.Pos = -FOffsetY;
        info.Enabled = ch < FRangeY;
    }
    const bool changed = info.Shown != FBars[sbVertical].Shown;
    FBars[sbVertical] = info;
    FWindow->SetScrollBar(sbVertical, info, DoRepaint);
    if (changed) DoShowScrollBar(sbVertical, info.Shown);
    SetOffsets({FOffsetX, FOffsetY}, {suoScrollClientArea});
}

void TRamuloBaseTree::UpdateHorizontalScrollBar(bool DoRepaint)
{
    if (!FWindow) return;
    UpdateHorizontalRange();
    if (HasState(tsUpdating)) return;
    TScrollBarInfo info;
    const bool wanted = ScrollBars == ssHorizontal || ScrollBars == ssBoth || ScrollBars == ssAutoHorizontal ||
                        ScrollBars == ssAutoBoth;
    const int32_t cw = ClientWidthOf();
    if (wanted && (cw < FRangeX || AlwaysVisible)) {
        info.Shown = true;
        info.Max = FRangeX;
        info.Page = std::max(0, cw);
        info.Pos = EffectiveOffsetX();
        info.Enabled = cw < FRangeX;
    }
    const bool changed = info.Shown != FBars[sbHorizontal].Shown;
    FBars[sbHorizontal] = info;
    FWindow->SetScrollBar(sbHorizontal, info, DoRepaint);
    if (changed) DoShowScrollBar(sbHorizontal, info.Shown);
    SetOffsets({FOffsetX, FOffsetY}, {suoScrollClientArea});
}

// --- update locking ---------------------------------------------------------------------------

void TRamuloBaseTree::BeginUpdate()
{
    if (FDestroying) return;
    DoUpdating(FUpdateCount == 0 ? usBegin : usUpdate);
    ++FUpdateCount;
    DoStateChange({tsUpdating});
}

void TRamuloBaseTree::EndUpdate()
{
    if (FUpdateCount > 0) --FUpdateCount;
    if (FDestroying) return;
    if (FUpdateCount == 0 && HasState(tsUpdating)) {
        if (FStates.Has(tsUpdateHiddenChildrenNeeded)) {
            UpdateHiddenChildrenFlags();
            FStates.Exclude(tsUpdateHiddenChildrenNeeded);
        }
        DoStateChange({}, {tsUpdating});
        CompactSelection();
        InvalidateCache();
        ValidateCache();
        if (FWindow) UpdateScrollBars(false);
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
        if (FWindow) FWindow->StopTimer(TimerSearch);
        DoStateChange({}, {tsIncrementalSearching});
        FSearchBuffer.clear();
        FLastSearchNode = nullptr;
        break;
    case TimerScroll:
        if (HasState(tsScrollPending)) {
            if (HasState(tsHint)) DoStateChange({}, {tsHint});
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
    if (s % 2 == 0) --s;
    return s;
}

TRect TRamuloBaseTree::GetDisplayRect(PRamuloNode Node, TColumnIndex Column, bool TextOnly, bool Unclipped,
                                      bool ApplyCellContentMargin)
{
    TRect r;
    if (!Node || Node == FRoot) return r;
    const bool mainColumnHit = Column == NoColumn || Column == FHeader->MainColumn();
    EnsureInit(Node, true);
    if (!IsEffectivelyVisible(Node)) return r;
    int32_t indentation = 0;
    for (PRamuloNode n = Node; n != FRoot; n = n->Parent) {
        if (!n->States.Has(vsVisible) || !n->Parent->States.Has(vsExpanded)) return r;
        if (mainColumnHit && n->Parent != FRoot) indentation += static_cast<int32_t>(Indent);
    }
    if (FOptions->PaintOptions().Has(toFixedIndent)) indentation = 0;
    const int32_t top = static_cast<int32_t>(GetNodeTop(Node));
    const int32_t rowHeight = static_cast<int32_t>(GetNodeHeight(Node));
    r = {0, top, std::max(ClientWidthOf(), FRangeX), top + rowHeight};
    const TRamuloColumns& columns = FHeader->Columns();
    const bool column = Column != NoColumn && columns.IsValidColumn(Column);
    if (!column) {
        r.Left -= EffectiveOffsetX();
        r.Right -= EffectiveOffsetX();
    } else {
        const TRamuloColumn& c = columns[Column];
        r.Left = c.ScrolledLeft() + (UseRightToLeftAlignment() ? RightToLeftOffset(false) : 0);
        r.Right = r.Left + c.Width() - 1;
    }
    r.Offset(0, FOffsetY);
    if (TextOnly) {
        int32_t offset = indentation + static_cast<int32_t>(Margin);
        const TBiDiMode bidi = column ? columns[Column].BiDiMode : BiDiMode;
        TAlignment alignment = column ? columns[Column].Alignment : Alignment;
        if (mainColumnHit) {
            if (FOptions->PaintOptions().Has(toShowRoot)) offset += static_cast<int32_t>(Indent);
            if (FOptions->MiscOptions().Has(toCheckSupport) && Node->CheckType != ctNone)
                offset += CheckImageWidth() + 2;
        }
        if (StateImages && HasImage(Node, ikState, Column)) offset += ImageSlotWidth(ikState) + 2;
        if (Images && HasImage(Node, ikNormal, Column)) offset += ImageSlotWidth(ikNormal) + 2;
        const bool rtl = bidi != bdLeftToRight;
        if (rtl) {
            r.Right -= offset;
            alignment = alignment == taLeftJustify    ? taRightJustify
                        : alignment == taRightJustify ? taLeftJustify
                                                      : alignment;
        } else {
            r.Left += offset;
        }
        const int32_t textWidth = DoGetNodeWidth(Node, Column);
        if (ApplyCellContentMargin && OnBeforeCellPaint) {
            TTreeDrawingCanvas* c = MeasuringCanvas();
            if (!c) c = &FPaintInfoCanvas;
            const TRect cell = r;
            OnBeforeCellPaint(*this, *c, Node, Column, cpmGetContentMargin, cell, r);
        }
        if (Unclipped) {
            if (r.Width() < textWidth - 1) alignment = rtl ? taRightJustify : taLeftJustify;
            if (TTreeDrawingCanvas* c = MeasuringCanvas()) {
                c->Font = Font;
                const int32_t h =
                    static_cast<int32_t>(std::ceil(c->MeasureTextLayout("Tg", TTextOptions{}, 0, 0).Height));
                const int32_t d = std::min(h, rowHeight) - r.Height();
                if (d > 0) {
                    r.Top -= (d + 1) / 2;
                    r.Bottom += (d + 1) / 2;
                }
            }
        }
        if (Unclipped || r.Width() > textWidth) {
            if (alignment == taRightJustify) {
                r.Left = r.Right - textWidth;
            } else if (alignment == taCenter) {
                r.Left = (r.Left + r.Right - textWidth) / 2;
                r.Right = r.Left + textWidth;
            } else {
                r.Right = r.Left + textWidth - (Unclipped ? 1 : 0);
            }
        }
    }
    r.Offset(0, HeaderHeightShown());
    return r;
}

} // namespace ramulo
