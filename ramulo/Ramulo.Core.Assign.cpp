// Copying settings between trees, the component library's standard actions, and how sizes follow
// a new screen resolution and the font.

#include "Ramulo.Core.h"
#include "Ramulo.Header.h"

#include <cmath>

namespace ramulo {

namespace {
// Copies settings from tree to tree, runs the standard select-all and delete actions, and adapts
// the tree's sizes. Both ways of rescaling go through ScaleLengths, which leaves an update open;
// the caller then scales the header, drops the cache and ends the update. AutoAdjustLayout scales
// by free factors and skips lengths still at their default, while ScaleToPPI scales the fonts too
// and skips none.
uint32_t ScaledHalfEven(uint32_t V, double Factor)
{
    // In the usual rounding mode halves go to the even neighbour: 25 * 1.5 = 37.5 gives 38, but 25
    // * 0.5 = 12.5 gives 12.
    return static_cast<uint32_t>(std::nearbyint(V * Factor));
}
} // namespace

void TRamuloBaseTree::Assign(const TRamuloBaseTree& Source)
{
    // Copying a tree to itself, or into a read-only tree, changes nothing.
    if (&Source == this || FOptions->MiscOptions().Has(toReadOnly)) return;
    AutoScrollDelay = Source.AutoScrollDelay;
    AutoScrollInterval = Source.AutoScrollInterval;
    BiDiMode = Source.BiDiMode;
    ChangeDelay = Source.ChangeDelay;
    CheckImageKind = Source.CheckImageKind;
    Color = Source.Color;
    Colors = Source.Colors;
    SetDefaultNodeHeight(Source.FDefaultNodeHeight);
    DragKind = Source.DragKind;
    DragMode = Source.DragMode;
    Enabled = Source.Enabled;
    Font = Source.Font;
    FontColor = Source.FontColor;
    FHeader->Assign(*Source.FHeader);
    HintMode = Source.HintMode;
    HotCursor = Source.HotCursor;
    Images = Source.Images;
    Indent = Source.Indent;
    Margin = Source.Margin;
    NodeAlignment = Source.NodeAlignment;
    SetNodeDataSize(Source.FNodeDataSize);
    Source.FOptions->AssignTo(*FOptions);
    // The number of root nodes is copied, not the nodes; the node data size has been set before.
    SetRootNodeCount(Source.RootNodeCount());
    ScrollBars = Source.ScrollBars;
    AlwaysVisible = Source.AlwaysVisible;
    HorizontalIncrement = Source.HorizontalIncrement;
    VerticalIncrement = Source.VerticalIncrement;
    ScrollBarStyle = Source.ScrollBarStyle;
    StateImages = Source.StateImages;
    SelectionCurveRadius = Source.SelectionCurveRadius;
    SelectionBlendFactor = Source.SelectionBlendFactor;
    EmptyListMessage = Source.EmptyListMessage;
    ImagesWidth = Source.ImagesWidth;
    StateImagesWidth = Source.StateImagesWidth;
    UpdateScrollBars(true);
    Repaint();
}

bool TRamuloBaseTree::ExecuteAction(TStandardAction Action)
{
    switch (Action) {
    case saEditSelectAll:
        SelectAll(false);
        return true;
    case saEditDelete:
        DeleteSelectedNodes();
        return true;
    }
    return false;
}

void TRamuloBaseTree::AutoAdjustLayout(double XFactor, double YFactor)
{
    ScaleLengths(XFactor, YFactor, true);
    FHeader->ScaleBy(XFactor, YFactor);
    InvalidateCache();
    // Closes the update that ScaleLengths opened; without it the tree would stay in its update
    // state.
    EndUpdate();
}

void TRamuloBaseTree::ScaleToPPI(int32_t FromPPI, int32_t ToPPI)
{
    // Also keeps a zero FromPPI out of the division below.
    if (FromPPI <= 0 || ToPPI <= 0 || FromPPI == ToPPI) return;
    const double Factor = static_cast<double>(ToPPI) / static_cast<double>(FromPPI);
    Font.Size = static_cast<float>(Font.Size * Factor);
    FHeader->Font.Size = static_cast<float>(FHeader->Font.Size * Factor);
    ScaleLengths(Factor, Factor, false);
    // The header takes the new resolution first and the old one second, the reverse of this
    // method.
    FHeader->ChangeScale(ToPPI, FromPPI);
    // Keeps the font's resolution in step with the font sizes scaled above.
    FFontPPI = MulDivRound(FFontPPI, ToPPI, FromPPI);
    InvalidateCache();
    EndUpdate();
}

// Leaves an update open for the caller to end. With OnlyStored, a setting follows only when it
// differs from its default at the font's resolution (a default follows the font's resolution by
// itself); otherwise every length does.
void TRamuloBaseTree::ScaleLengths(double XFactor, double YFactor, bool OnlyStored)
{
    const auto Stored = [this, OnlyStored](uint32_t V, int32_t Default) {
        return !OnlyStored || V != static_cast<uint32_t>(Scale96ToFont(Default));
    };
    // What to scale is decided here, before any of the lengths changes.
    const bool NodeHeights = Stored(FDefaultNodeHeight, 25);
    const bool ScaleIndent = Stored(Indent, 18), ScaleMargin = Stored(Margin, 4),
               ScaleTextMargin = Stored(TextMargin, 4);
    const bool ScaleDragHeight = Stored(DragHeight, 350), ScaleDragWidth = Stored(DragWidth, 200);
    BeginUpdate();
    if (NodeHeights) {
        // The loop rewrites node heights, so a running validation is stopped first.
        StopValidation();
        for (PRamuloNode n = GetFirstNoInit(); n; n = GetNextNoInit(n)) {
            const uint32_t h = ScaledHalfEven(n->NodeHeight, YFactor);
            if (h == n->NodeHeight) continue;
            // Signed, because a node can shrink: from 25 to 20 the difference is -5, which an
            // unsigned type could not hold.
            const int64_t Diff = static_cast<int64_t>(h) - n->NodeHeight;
            n->NodeHeight = static_cast<uint16_t>(h);
            // A filtered node gets its new height but adds nothing to the totals.
            if (!IsEffectivelyFiltered(n)) AdjustTotalHeight(n, Diff, true);
        }
        SetDefaultNodeHeight(ScaledHalfEven(FDefaultNodeHeight, YFactor));
    }
    if (ScaleIndent) Indent = ScaledHalfEven(Indent, YFactor);
    if (ScaleMargin) Margin = ScaledHalfEven(Margin, XFactor);
    if (ScaleTextMargin) TextMargin = ScaledHalfEven(TextMargin, XFactor);
    if (SelectionCurveRadius != 0) SelectionCurveRadius = ScaledHalfEven(SelectionCurveRadius, XFactor);
    if (ScaleDragHeight) DragHeight = ScaledHalfEven(DragHeight, YFactor);
    if (ScaleDragWidth) DragWidth = ScaledHalfEven(DragWidth, XFactor);
}

void TRamuloBaseTree::AutoScale(int32_t TextHeight)
{
    if (!FWindow || !FOptions->AutoOptions().Has(toAutoChangeScale)) return;
    // The height only grows: text 30 high raises a default of 25 to 30, and text 20 high leaves it
    // at 25.
    if (TextHeight > static_cast<int32_t>(FDefaultNodeHeight)) SetDefaultNodeHeight(static_cast<uint32_t>(TextHeight));
}

} // namespace ramulo
