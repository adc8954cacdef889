/*
 * Sizes and places the items of a flex line, with row and column variants that map the main and
 * cross axes onto widths and heights. Init resolves an item's edges and lets InitSizes find its
 * base, minimum and maximum outer sizes. The line's LayoutItems then grows or shrinks the target
 * sizes, lays the items out and derives the line's cross size. PlaceItems runs after that, because
 * it reads the rebuilt MainTotal and CrossSize: it shares out the free space and has each item
 * Align itself, which may lay the item out again.
 */
#include "Lantra.FlexItem.h"

#include <algorithm>
#include <cmath>

#include "Lantra.CssProperties.h"

namespace lantra {

namespace {

// Flex-basis keywords, in keyword-list order.
enum TBasisKeyword : int32_t { bkAuto, bkContent, bkFitContent, bkMinContent, bkMaxContent };

// Factors are kept in thousandths; the clamp keeps a hostile factor from overflowing the sums.
int32_t Thousandths(float Factor)
{
    // A factor of 0.5 becomes 500, and the cap gives 1,000,000,000, which still fits int32_t.
    return static_cast<int32_t>(std::nearbyint(std::min(Factor, 1000000.0f) * 1000.0f));
}

} // namespace

// ---- TLantraFlexItem ----

bool IsBorderBoxItem(const TLantraRenderItem& Item)
{
    return Item.Css().BoxSizing == TLantraBoxSizing::BorderBox;
}

// What has to be added to a CSS width to get the outer width. With margins of 5 + 5, paddings of
// 10 + 10 and borders of 1 + 1 this is 32 for a content box and 10 for a border box, whose width
// already holds the other 22.
float HorizontalSizingEdges(const TLantraRenderItem& R)
{
    const double M = double(R.Margins.Left) + R.Margins.Right;
    return static_cast<float>(IsBorderBoxItem(R) ? M : M + R.Paddings.Width() + R.Borders.Width());
}

float VerticalSizingEdges(const TLantraRenderItem& R)
{
    const double M = double(R.Margins.Top) + R.Margins.Bottom;
    return static_cast<float>(IsBorderBoxItem(R) ? M : M + R.Paddings.Height() + R.Borders.Height());
}

float TLantraFlexItem::MeasureOuterWidth(const TLantraContainingBlock& Cb, TLantraFormattingContext* Fc, float W,
                                         int32_t Mode)
{
    const float R = Item->Layout(Cb.NewWidth(SizeMeasuring | Mode, W), Fc, false, 0, 0);
    // A measuring layout resolves percentage edges against 0; the later fixed-size layouts keep
    // the edges they find, so they are resolved against the container again.
    Item->ResolveEdges(Cb.RenderWidth);
    // This is still the width from the measuring layout: resolving the edges again changes the
    // item but not the number returned.
    return R;
}

void TLantraFlexItem::Init(const TLantraContainingBlock& Cb, TLantraFormattingContext* Fc,
                           TLantraAlign ContainerAlignItems)
{
    const TLantraCssProperties& C = Item->Css();
    // Negative factors fall back to the CSS initial values, 0 for growing and 1 (1000 thousandths)
    // for shrinking.
    Grow = C.FlexGrow < 0 ? 0 : Thousandths(C.FlexGrow);
    Shrink = C.FlexShrink < 0 ? 1000 : Thousandths(C.FlexShrink);
    // The edges must be resolved before InitSizes, which adds them to every size it computes.
    Item->ResolveEdges(Cb.RenderWidth);
    Order = C.Order;
    InitSizes(Cb, Fc);
    AlignValue = C.AlignSelf != TLantraAlign::Auto ? C.AlignSelf : ContainerAlignItems;
    TargetSize = BaseSize;
    // TargetSize starts as the base size held to the limits, while BaseSize stays unclamped: Grow
    // and Shrink compare the two to find items that a limit has already moved. The minimum is
    // tested first, so an item raised to it is not cut by the maximum here.
    if (TargetSize < MinSize)
        TargetSize = MinSize;
    else
        MaxSize.LimitMax(TargetSize);
}

void TLantraFlexItem::Align(const TLantraFlexLine& Line, float P, const TLantraContainingBlock& Cb,
                            TLantraFormattingContext* Fc)
{
    // Auto margins go in before the position is set, because SetMainPosition adds the item's
    // leading edges to P.
    ApplyMainAutoMargins();
    SetMainPosition(P);
    // Auto margins on the cross axis take precedence: the item is then neither stretched nor
    // aligned by AlignValue.
    if (ApplyCrossAutoMargins(Line.CrossPosition, Line.CrossSize)) return;
    const float Start = Line.CrossPosition;
    // Evaluated on use, not here, since LayoutUnstretched can still change the outer cross size.
    auto End = [&] { return Line.CrossPosition + Line.CrossSize - OuterCrossSize(); };
    switch (AlignValue) {
    case TLantraAlign::Baseline:
    case TLantraAlign::Center:
    case TLantraAlign::Start:
    case TLantraAlign::End:
    case TLantraAlign::FlexStart:
    case TLantraAlign::FlexEnd:
        LayoutUnstretched(Line, Cb, Fc);
        break;
    default:
        Stretch(Line, Cb, Fc);
        return;
    }
    // Positions are chosen only after the layout above, when the outer cross size is final.
    // Centring does not clamp: an item of 80 in a line of 50 starts at -15 and overflows both
    // sides equally. Start and End ignore WrapReverse, while FlexStart and FlexEnd swap with it.
    switch (AlignValue) {
    case TLantraAlign::Baseline:
        BaselineAlign(Line);
        break;
    case TLantraAlign::Center:
        SetCrossPosition(Line.CrossPosition + Line.CrossSize / 2 - OuterCrossSize() / 2);
        break;
    case TLantraAlign::Start:
        SetCrossPosition(Start);
        break;
    case TLantraAlign::End:
        SetCrossPosition(End());
        break;
    case TLantraAlign::FlexStart:
        SetCrossPosition(Line.WrapReverse ? End() : Start);
        break;
    case TLantraAlign::FlexEnd:
        SetCrossPosition(Line.WrapReverse ? Start : End());
        break;
    default:
        break;
    }
}

// A main margin that has been assigned a value is an auto margin. P moves by the change in the
// start margin, not by its full value, so a second call with the margin already in place moves
// nothing; Stretch relies on this when it applies the margins again after a layout.
void TLantraFlexItem::ApplyMainMargins(float& P, float& Start, float& End) const
{
    if (!MainStartMargin.IsDefault()) {
        P += MainStartMargin.Value() - Start;
        Start = MainStartMargin.Value();
    }
    if (!MainEndMargin.IsDefault()) End = MainEndMargin.Value();
}

bool TLantraFlexItem::ApplyCrossMargins(float& P, float& Start, float& End, float Outer, float Inside, float LinePos,
                                        float LineSize) const
{
    const int32_t N = int32_t(CrossStartAuto) + int32_t(CrossEndAuto);
    if (N == 0) return false;
    // The room left in the line is split between the auto margins: an outer size of 40 in a line
    // of 100 gives 30 to each of two, or 60 to a single one. An item larger than the line gets 0,
    // not a negative margin.
    const float Share = std::max(0.0f, (LineSize - Outer) / static_cast<float>(N));
    if (CrossStartAuto) Start = Share;
    if (CrossEndAuto) End = Share;
    // Inside is the leading border and padding, as P is the position of the content box. Start may
    // be a fixed margin here, when only the end margin is auto.
    P = LinePos + Start + Inside;
    return true;
}

// Equal orders fall back to Index, so the result does not depend on the sort being stable.
bool CompareFlexItems(const std::unique_ptr<TLantraFlexItem>& A, const std::unique_ptr<TLantraFlexItem>& B)
{
    if (A->Order != B->Order) return A->Order < B->Order;
    return A->Index < B->Index;
}

// ---- rows ----

void TLantraFlexItemRow::ApplyMainAutoMargins()
{
    ApplyMainMargins(Item->Pos.X, Item->Margins.Left, Item->Margins.Right);
}

bool TLantraFlexItemRow::ApplyCrossAutoMargins(float LinePos, float LineSize)
{
    return ApplyCrossMargins(Item->Pos.Y, Item->Margins.Top, Item->Margins.Bottom, Item->OuterHeight(),
                             Item->Borders.Top + Item->Paddings.Top, LinePos, LineSize);
}

// P is the outer edge, margin included, while Pos holds the content box; the leading edges make up
// the difference.
void TLantraFlexItemRow::SetMainPosition(float P)
{
    Item->Pos.X = P + Item->LeftEdges();
}
void TLantraFlexItemRow::SetCrossPosition(float P)
{
    Item->Pos.Y = P + Item->TopEdges();
}

void TLantraFlexItemRow::InitSizes(const TLantraContainingBlock& Cb, TLantraFormattingContext* Fc)
{
    const TLantraCssProperties& C = Item->Css();
    const float RW = Cb.RenderWidth;
    // While the container itself is being measured, percentages have nothing definite to refer to,
    // and the tests below treat such sizes as not set.
    const bool Indefinite = Item->InFlexMeasure(Item->Parent(), Cb);
    // Assigning 0 marks the main margin as auto; DistributeAutoMargins later replaces the 0 with a
    // share of the free space. Cross margins need only a flag, as their share is worked out in
    // Align.
    if (C.MarginLeft.IsPredefined()) MainStartMargin.Assign(0);
    if (C.MarginRight.IsPredefined()) MainEndMargin.Assign(0);
    CrossStartAuto = C.MarginTop.IsPredefined();
    CrossEndAuto = C.MarginBottom.IsPredefined();

    // Edges turns a CSS width into an outer width, while Full is all the edges whatever the box
    // sizing. A border box 20 wide with paddings and borders of 30 and no margins has Edges 0 and
    // Full 30, so SetWidth becomes 30.
    const float Edges = HorizontalSizingEdges();
    const float Full = Item->HorizontalEdges();
    // The min-content measurement: the item's content laid out measuring in no more room than
    // its edges, whatever width the item sets.
    bool HaveMinContent = false;
    float MinContent = 0;
    // Measured at most once, since both the automatic minimum and a min-content basis may ask for
    // it.
    auto MeasureMinContent = [&] {
        if (!HaveMinContent) {
            const TLantraOwnWidth Own;
            MinContent = MeasureOuterWidth(Cb, Fc, Full, SizeMainFromContent);
            HaveMinContent = true;
        }
        return MinContent;
    };
    const bool DefiniteWidth = !C.Width.IsPredefined() && !(Indefinite && C.Width.DependsOnPercent());
    const float SetWidth = DefiniteWidth ? std::max(C.Width.CalcValue(RW) + Edges, Full) : 0;
    if (C.MinWidth.IsPredefined()) {
        MeasureMinContent();
        // Read straight after the measurement, before a basis measurement below can lay the item
        // out again. The edges added are the ones just resolved against the container, which the
        // measured result does not reflect.
        MinSize = Item->LayoutWidth() + Item->HorizontalEdges();
        // The automatic minimum is the smaller of the content and the width the item sets.
        if (DefiniteWidth) MinSize = std::min(MinSize, SetWidth);
    } else if (Indefinite && C.MinWidth.DependsOnPercent()) {
        MinSize = Edges;
    } else {
        MinSize = C.MinWidth.CalcValue(RW) + Edges;
    }
    if (!C.MaxWidth.IsPredefined() && !(Indefinite && C.MaxWidth.DependsOnPercent()))
        MaxSize.Assign(C.MaxWidth.CalcValue(RW) + Edges);
    // Only an automatic minimum yields to the maximum: content of 200 under a maximum of 150 gives
    // 150. A minimum set in CSS wins over the maximum.
    if (C.MinWidth.IsPredefined() && !MaxSize.IsDefault()) MinSize = std::min(MinSize, MaxSize.Value());
    // The larger of the minimum and the set width, cut to the maximum but never below the minimum.
    // A minimum of 80, a width of 200 and a maximum of 150 give 150.
    MinContribution = std::max(MinSize, SetWidth);
    if (!MaxSize.IsDefault()) MinContribution = std::min(MinContribution, std::max(MinSize, MaxSize.Value()));

    const TLantraCssLength& B = C.FlexBasis;
    int32_t K = -1; // -1: a definite basis
    // The basis is reduced in steps: a negative one, or a percentage with nothing to refer to,
    // counts as auto; auto then uses the item's width, or becomes max-content when there is no
    // usable width.
    if (B.IsPredefined())
        K = B.GetKeyword();
    else if (B.CalcValue(RW) < 0 || (Indefinite && B.DependsOnPercent()))
        K = bkAuto;
    if (K == bkAuto && (C.Width.IsPredefined() || (Indefinite && C.Width.DependsOnPercent()))) K = bkMaxContent;
    switch (K) {
    case -1:
        BaseSize = B.CalcValue(RW) + Edges;
        break;
    case bkAuto:
        BaseSize = C.Width.CalcValue(RW) + Edges;
        break;
    case bkContent:
    case bkFitContent: {
        const TLantraOwnWidth Own;
        BaseSize = MeasureOuterWidth(Cb, Fc, Full);
        break;
    }
    case bkMinContent:
        BaseSize = MeasureMinContent();
        break;
    default:
        BaseSize = MeasureOuterWidth(Cb, Fc, RW);
        break;
    }
    // A border box is never narrower than its paddings and borders.
    BaseSize = std::max(BaseSize, Full);
    // Weighted by the size without Edges: a base of 132 with Edges 32 and a factor of 1 gives 100
    // × 1000.
    ScaledShrink = (BaseSize - Edges) * static_cast<float>(Shrink);
}

void TLantraFlexItemRow::Stretch(const TLantraFlexLine& Line, const TLantraContainingBlock& Cb,
                                 TLantraFormattingContext* Fc)
{
    SetCrossPosition(Line.CrossPosition);
    // A height set in CSS is kept; the item only moves to the line's start.
    if (!Item->Css().Height.IsPredefined()) return;
    TLantraRenderItem& R = *Item;
    // Layout takes sizes in the item's own box sizing. In a line of 100 with margins of 10 and
    // paddings of 20, a content box gets a height of 70 and a border box gets 90.
    float W = R.Pos.Width, H = Line.CrossSize - R.VerticalEdges();
    if (IsBorderBox()) {
        W += R.Paddings.Width() + R.Borders.Width();
        H += R.Paddings.Height() + R.Borders.Height();
    }
    R.Layout(Cb.NewWidthHeight(SizeWidthFixed | SizeHeightFixed, W, H), Fc, false, R.Pos.X - R.LeftEdges(),
             R.Pos.Y - R.TopEdges());
    // Restores the distributed main margins, whatever the layout left in their place.
    ApplyMainAutoMargins();
}

void TLantraFlexItemRow::BaselineAlign(const TLantraFlexLine& Line)
{
    // Moves the item so that its own baseline meets the line's: with the line's baseline 30 below
    // the top and the item's at 12, the item starts at 18.
    SetCrossPosition(Line.CrossPosition + Line.FirstBaseline.OffsetFromTop(Line.CrossSize) - Item->FirstBaseline());
}

// ---- columns ----

void TLantraFlexItemColumn::ApplyMainAutoMargins()
{
    ApplyMainMargins(Item->Pos.Y, Item->Margins.Top, Item->Margins.Bottom);
}

bool TLantraFlexItemColumn::ApplyCrossAutoMargins(float LinePos, float LineSize)
{
    return ApplyCrossMargins(Item->Pos.X, Item->Margins.Left, Item->Margins.Right, Item->OuterWidth(),
                             Item->Borders.Left + Item->Paddings.Left, LinePos, LineSize);
}

void TLantraFlexItemColumn::SetMainPosition(float P)
{
    Item->Pos.Y = P + Item->TopEdges();
}
void TLantraFlexItemColumn::SetCrossPosition(float P)
{
    Item->Pos.X = P + Item->LeftEdges();
}

void TLantraFlexItemColumn::InitSizes(const TLantraContainingBlock& Cb, TLantraFormattingContext* Fc)
{
    const TLantraCssProperties& C = Item->Css();
    // With an automatic container height, percentage heights cannot be resolved and are treated as
    // not set.
    const bool AutoHeight = Cb.HeightKind == KindAuto;
    if (C.MarginTop.IsPredefined()) MainStartMargin.Assign(0);
    if (C.MarginBottom.IsPredefined()) MainEndMargin.Assign(0);
    CrossStartAuto = C.MarginLeft.IsPredefined();
    CrossEndAuto = C.MarginRight.IsPredefined();

    const float Edges = VerticalSizingEdges();
    const float Full = Item->VerticalEdges();
    if (C.MinHeight.IsPredefined()) {
        // The content's height, capped by the height the item sets.
        MeasureOuterWidth(Cb, Fc, Cb.RenderWidth, SizeMainFromContent);
        MinSize = Item->OuterHeight();
        // Content of 300 in an item whose set height comes to 120 with its edges gives a minimum
        // of 120.
        if (!C.Height.IsPredefined() && !(AutoHeight && C.Height.DependsOnPercent()))
            MinSize = std::min(MinSize, std::max(C.Height.CalcValue(Cb.Height) + Edges, Full));
    } else if (AutoHeight && C.MinHeight.DependsOnPercent()) {
        MinSize = Edges;
    } else {
        MinSize = C.MinHeight.CalcValue(Cb.Height) + Edges;
    }
    if (!C.MaxHeight.IsPredefined() && !(AutoHeight && C.MaxHeight.DependsOnPercent()))
        MaxSize.Assign(C.MaxHeight.CalcValue(Cb.Height) + Edges);
    if (C.MinHeight.IsPredefined() && !MaxSize.IsDefault()) MinSize = std::min(MinSize, MaxSize.Value());
    // Unlike in a row, the height the item sets does not count here.
    MinContribution = MinSize;

    const TLantraCssLength& B = C.FlexBasis;
    int32_t K = -1;
    // Besides the negative case, a zero or percentage basis in a container of automatic height
    // takes the content's height, so an item with a basis of 0 does not start from nothing.
    if (B.IsPredefined())
        K = B.GetKeyword();
    else if (B.CalcValue(Cb.Height) < 0)
        K = bkAuto;
    else if (AutoHeight && (B.DependsOnPercent() || B.CalcValue(0) == 0))
        K = bkFitContent;
    if (K == bkAuto && (C.Height.IsPredefined() || (AutoHeight && C.Height.DependsOnPercent()))) K = bkFitContent;
    switch (K) {
    case -1:
        // A plain length is rounded to a whole pixel before the edges are added, 10.6 to 11; a
        // percentage result keeps its fraction.
        BaseSize = B.DependsOnPercent() ? B.CalcValue(Cb.Height) + Edges : std::nearbyint(B.CalcValue(0)) + Edges;
        break;
    case bkAuto:
        BaseSize = C.Height.CalcValue(Cb.Height) + Edges;
        break;
    case bkFitContent:
    case bkMaxContent:
        Item->Layout(Cb, Fc, false, 0, 0);
        BaseSize = Item->OuterHeight();
        break;
    case bkMinContent:
        // On this axis the min-content size is the minimum found above, including one set in CSS.
        BaseSize = MinSize;
        break;
    default:
        BaseSize = 0;
        break; // content
    }
    BaseSize = std::max(BaseSize, Full);
    ScaledShrink = (BaseSize - Edges) * static_cast<float>(Shrink);
}

// Lays the item out at the line's start with the line's width and its flexed height, both
// converted to the item's box sizing. Passing the current outer top keeps the main position that
// Align has just set.
void TLantraFlexItemColumn::LayoutAtLine(const TLantraFlexLine& Line, const TLantraContainingBlock& Cb,
                                         TLantraFormattingContext* Fc, int32_t Mode)
{
    TLantraRenderItem& R = *Item;
    const float W = Line.CrossSize - HorizontalSizingEdges();
    const float H = TargetSize - VerticalSizingEdges();
    R.Layout(Cb.NewWidthHeight(Mode, W, H), Fc, false, Line.CrossPosition, R.Pos.Y - R.TopEdges());
}

void TLantraFlexItemColumn::Stretch(const TLantraFlexLine& Line, const TLantraContainingBlock& Cb,
                                    TLantraFormattingContext* Fc)
{
    const bool AutoWidth = Item->Css().Width.IsPredefined();
    // When the item sets a width, the width flag is left out and only the height is imposed.
    LayoutAtLine(Line, Cb, Fc, AutoWidth ? SizeWidthFixed | SizeHeightFixed : SizeHeightFixed);
    ApplyMainAutoMargins();
}

void TLantraFlexItemColumn::LayoutUnstretched(const TLantraFlexLine& Line, const TLantraContainingBlock& Cb,
                                              TLantraFormattingContext* Fc)
{
    // A set width needs no shrinking, so the layout made by LayoutItems stands.
    if (!Item->Css().Width.IsPredefined()) return;
    // An auto width that is not stretched shrinks to the content, at most the line's cross size: a
    // block laid out with only the width available would fill it.
    TLantraRenderItem& R = *Item;
    const float H = TargetSize - VerticalSizingEdges();
    // The first pass only measures; the last one fixes the size found.
    const float Outer = R.Layout(Cb.NewWidthHeight(SizeHeightFixed | SizeMeasuring, Line.CrossSize, H), Fc, false,
                                 Line.CrossPosition, R.Pos.Y - R.TopEdges());
    // The measuring pass has disturbed percentage edges, and the next line reads them. When the
    // container is itself measuring, they are left as they are.
    if (!(Cb.SizeMode & SizeMeasuring)) R.ResolveEdges(Cb.RenderWidth);
    // In a line of 200 with edges of 20, a measured 260 gives 180 and a measured 120 gives 100.
    // The floor of 0 below covers edges wider than the line.
    const float Fit = std::min(Outer, Line.CrossSize) - HorizontalSizingEdges();
    R.Layout(Cb.NewWidthHeight(SizeWidthFixed | SizeHeightFixed, std::max(Fit, 0.0f), H), Fc, false, Line.CrossPosition,
             R.Pos.Y - R.TopEdges());
}

void TLantraFlexItemColumn::BaselineAlign(const TLantraFlexLine& Line)
{
    // Columns have no baseline alignment: the item goes to the cross start.
    SetCrossPosition(Line.WrapReverse ? Line.CrossPosition + Line.CrossSize - OuterCrossSize() : Line.CrossPosition);
}

// ---- lines ----

float TLantraFlexLine::GapsTotal() const
{
    // Three items with a gap of 10 give 20. The size test also keeps the unsigned subtraction from
    // wrapping on an empty line.
    if (Gap > 0 && Items.size() >= 2) return Gap * static_cast<float>(Items.size() - 1);
    return 0;
}

void TLantraFlexLine::ResolveFlexibleLengths(float Available)
{
    // Available comes in without the gaps, so MainTotal is expected to include them at this point.
    // The total that LayoutItems rebuilds afterwards does not, which is why PlaceItems subtracts
    // them separately.
    if (MainTotal - GapsTotal() < Available)
        Grow(Available);
    else
        Shrink(Available);
}

void TLantraFlexLine::Grow(float A)
{
    double F = A;
    bool AnyUnfrozen = false;
    for (auto& It : Items) {
        // Items with no grow factor, or already cut below their base by a maximum, are frozen at
        // their target and only use up space. F becomes the free space at the start and stays
        // fixed through the rounds, while R is worked out anew in each.
        if (It->Grow > 0 && It->BaseSize <= It->TargetSize) {
            F -= It->BaseSize;
            AnyUnfrozen = true;
        } else {
            It->Frozen = true;
            It->Violation = 1;
            F -= It->TargetSize;
        }
    }
    if (!AnyUnfrozen) return;
    // Example with 300 available, bases of 100 and 50 and factors of 1 and 2: R is 150 and both
    // targets become 150. If the first has a maximum of 120, it is frozen there, and the second
    // round gives the other 50 + 130 = 180.
    do {
        double R = A, S = 0;
        for (const auto& It : Items) {
            if (It->Frozen)
                R -= It->TargetSize;
            else {
                R -= It->BaseSize;
                S += It->Grow;
            }
        }
        // Reached when the previous round froze the last item that could still change; it also
        // prevents a division by zero.
        if (S == 0) return;
        // Factors summing to less than one take only their share of the free space.
        if (S < 1000) R = std::min(R, F * S / 1000);
        if (R != 0)
            for (auto& It : Items)
                if (!It->Frozen) It->TargetSize = static_cast<float>(It->BaseSize + R * It->Grow / S);
    } while (!FixViolations());
}

void TLantraFlexLine::Shrink(float A)
{
    double F = A;
    bool AnyUnfrozen = false;
    for (auto& It : Items) {
        // The mirror of Grow: an item that its minimum has raised above its base cannot shrink and
        // is frozen at once.
        if (It->Shrink > 0 && It->BaseSize >= It->TargetSize) {
            F -= It->BaseSize;
            AnyUnfrozen = true;
        } else {
            It->Frozen = true;
            It->Violation = 1;
            F -= It->TargetSize;
        }
    }
    if (!AnyUnfrozen) return;
    // Space is taken in proportion to ScaledShrink, so larger items give up more. Bases of 300 and
    // 200 without edges, both with factor 1, in 300: R is -200 and the targets become 180 and 120.
    do {
        double R = A, S = 0, T = 0;
        for (const auto& It : Items) {
            if (It->Frozen)
                R -= It->TargetSize;
            else {
                R -= It->BaseSize;
                S += It->Shrink;
                T += It->ScaledShrink;
            }
        }
        if (S == 0) return;
        // Both values are negative here, so max picks the smaller cut. A base of 400 with a factor
        // of 0.5 in 300 shrinks by 50, not 100, and still overflows.
        if (S < 1000) R = std::max(R, F * S / 1000);
        // T is 0 when the items left have nothing but edges to shrink.
        if (R != 0 && T != 0)
            for (auto& It : Items)
                if (!It->Frozen) It->TargetSize = static_cast<float>(It->BaseSize + R * It->ScaledShrink / T);
    } while (!FixViolations());
}

// Holds the unfrozen items to their limits and returns true once the sizes are settled. Violation
// is 2 for an item raised to its minimum and 3 for one cut to its maximum.
bool TLantraFlexLine::FixViolations()
{
    double Total = 0;
    for (auto& It : Items) {
        if (It->Frozen) continue;
        if (It->TargetSize < It->MinSize) {
            Total += It->MinSize - It->TargetSize;
            It->TargetSize = It->MinSize;
            It->Violation = 2;
        } else if (!It->MaxSize.IsDefault() && It->TargetSize > It->MaxSize.Value()) {
            Total += It->MaxSize.Value() - It->TargetSize;
            It->TargetSize = It->MaxSize.Value();
            It->Violation = 3;
        }
    }
    // Also true when raised and cut amounts cancel out, as the line's total is then unchanged.
    if (Total == 0) {
        for (auto& It : Items) It->Frozen = true;
        return true;
    }
    // Only the kind of violation that outweighs the other is frozen; the other items are tried
    // again with the space that remains. A nonzero total implies at least one item of that kind,
    // so each round freezes something and the loops in Grow and Shrink end.
    const uint8_t Freeze = Total > 0 ? 2 : 3;
    for (auto& It : Items) {
        if (It->Frozen) continue;
        if (It->Violation == Freeze)
            It->Frozen = true;
        else
            It->Violation = 0;
    }
    return false;
}

void TLantraFlexLine::LayoutItems(bool SkipFlexing, bool Row, const TLantraContainingBlock& Cb,
                                  TLantraFormattingContext* Fc, float MainSize)
{
    // Must come before the reset below, because the choice between growing and shrinking reads
    // MainTotal.
    if (!SkipFlexing) ResolveFlexibleLengths(MainSize - GapsTotal());
    CrossSize = MainTotal = 0;
    FirstBaseline.Clear();
    LastBaseline.Clear();
    // The cross limit: the container's definite cross size, else its max, raised to its min.
    bool HasLimit = false;
    float Limit = 0;
    const float Size = Row ? Cb.Height : Cb.Width;
    const uint8_t SizeKind = Row ? Cb.HeightKind : Cb.WidthKind;
    const float Max = Row ? Cb.MaxHeight : Cb.MaxWidth;
    const uint8_t MaxKind = Row ? Cb.MaxHeightKind : Cb.MaxWidthKind;
    if (SizeKind != KindAuto) {
        Limit = Size;
        HasLimit = true;
    }
    if (MaxKind != KindNone) {
        Limit = HasLimit ? std::min(Limit, Max) : Max;
        HasLimit = true;
    }
    // A minimum alone sets no limit; it only raises one that exists. A size of 200 with a maximum
    // of 150 and a minimum of 180 gives 180.
    if (HasLimit && (Row ? Cb.MinHeightKind : Cb.MinWidthKind) != KindNone)
        Limit = std::max(Limit, Row ? Cb.MinHeight : Cb.MinWidth);

    if (Row) {
        float Plain = 0, Ascent = 0, Descent = 0;
        for (auto& It : Items) {
            TLantraRenderItem& R = *It->Item;
            R.Layout(Cb.NewWidth(SizeWidthFixed, It->TargetSize - It->HorizontalSizingEdges()), Fc, false, 0, 0);
            const float OH = R.OuterHeight();
            if (It->AlignValue != TLantraAlign::Baseline) {
                Plain = std::max(Plain, OH);
            } else {
                FirstBaseline.Kind = WrapReverse ? 2 : 1;
                const float B = R.FirstBaseline();
                Ascent = std::max(Ascent, B);
                Descent = std::max(Descent, OH - B);
            }
            MainTotal += R.OuterWidth();
        }
        // Items aligned on baselines can need more room than the tallest of them: heights of 40
        // and 50 with baselines at 30 and 20 give 30 + 30 = 60.
        CrossSize = std::max(Ascent + Descent, Plain);
        if (FirstBaseline.Kind != 0) FirstBaseline.Value = FirstBaseline.Kind == 1 ? Ascent : Descent;
    } else {
        for (auto& It : Items) {
            TLantraRenderItem& R = *It->Item;
            // The first layout finds the item's width; the second fixes that width together with
            // the flexed height.
            const float W0 = R.Layout(Cb, Fc, false, 0, 0);
            float W = W0 - R.HorizontalEdges(), H = It->TargetSize - R.VerticalEdges();
            if (It->IsBorderBox()) {
                W += R.Paddings.Width() + R.Borders.Width();
                H += R.Paddings.Height() + R.Borders.Height();
            }
            R.Layout(Cb.NewWidthHeight(SizeWidthFixed | SizeHeightFixed, W, H), Fc, false, 0, 0);
            MainTotal += R.OuterHeight();
            CrossSize = std::max(CrossSize, R.OuterWidth());
        }
    }
    // The limit only cuts: a line of 260 in a limit of 200 becomes 200, while a line of 120 stays
    // as it is.
    if (HasLimit) CrossSize = std::min(CrossSize, Limit);
}

void TLantraFlexLine::DistributeAutoMargins(float Free)
{
    const int32_t N = MainStartAutoCount + MainEndAutoCount;
    if (Free <= 0 || N == 0) return;
    const float Share = Free / static_cast<float>(N);
    for (auto& It : Items) {
        if (!It->MainStartMargin.IsDefault()) {
            It->MainStartMargin.Assign(Share);
            // The target counts the margins, so it grows with them. Column layouts subtract the
            // edges, share included, from TargetSize, and the item's own height therefore stays
            // the same.
            It->TargetSize += Share;
        }
        if (!It->MainEndMargin.IsDefault()) {
            It->MainEndMargin.Assign(Share);
            It->TargetSize += Share;
        }
    }
    // Uses up the free space, so PlaceItems has nothing left to justify.
    MainTotal += Free;
}

float TLantraFlexLine::PlaceItems(TLantraJustifyContent J, bool Row, const TLantraContainingBlock& Cb,
                                  TLantraFormattingContext* Fc, float MainSize)
{
    float F = MainSize - MainTotal - GapsTotal();
    DistributeAutoMargins(F);
    // Taken again because auto margins may have consumed the space.
    F = MainSize - MainTotal - GapsTotal();
    const size_t N = Items.size();
    // A single item would divide by zero in the space-between case, and negative space would make
    // the items overlap.
    if ((J == TLantraJustifyContent::SpaceBetween) && (N == 1 || F < 0)) J = TLantraJustifyContent::FlexStart;
    if ((J == TLantraJustifyContent::SpaceAround || J == TLantraJustifyContent::SpaceEvenly) && (N == 1 || F < 0))
        J = TLantraJustifyContent::Center;
    if ((J == TLantraJustifyContent::Left || J == TLantraJustifyContent::Right) && !Row)
        J = TLantraJustifyContent::Start;
    // The space is shared in floats: no whole-pixel leftover is handed out, as a rounding residue
    // of a division would otherwise push an item a pixel along.
    float S = 0, Before = 0, After = 0;
    const float Nf = static_cast<float>(N);
    // With 60 free and three items, space-between puts 30 between them, space-around 10 on both
    // sides of each and space-evenly 15 before each. Negative space passes through for the other
    // values: -40 starts a centred line at -20. Reverse swaps the flex ends but not Start and End.
    switch (J) {
    case TLantraJustifyContent::FlexEnd:
        S = Reverse ? 0 : F;
        break;
    case TLantraJustifyContent::Center:
        S = F / 2;
        break;
    case TLantraJustifyContent::SpaceBetween:
        After = F / (Nf - 1);
        break;
    case TLantraJustifyContent::SpaceAround:
        After = Before = F / (2 * Nf);
        break;
    case TLantraJustifyContent::SpaceEvenly:
        Before = F / (Nf + 1);
        break;
    case TLantraJustifyContent::Start:
    case TLantraJustifyContent::Left:
        S = 0;
        break;
    case TLantraJustifyContent::End:
    case TLantraJustifyContent::Right:
        S = F;
        break;
    default:
        S = Reverse ? F : 0;
        break;
    }
    float P = S, Lowest = 0;
    for (size_t i = 0; i < N; ++i) {
        TLantraFlexItem& It = *Items[i];
        P += Before;
        if (i > 0 && Gap > 0) P += Gap;
        It.Align(*this, P, Cb, Fc);
        // Read after Align, which may have applied auto margins or laid the item out again.
        P += It.OuterMainSize() + After;
        const TLantraRenderItem& R = *It.Item;
        // The lowest outer bottom edge on the vertical axis, for rows as well as columns; an empty
        // line returns 0.
        Lowest = std::max(Lowest, R.Pos.Y - R.TopEdges() + R.OuterHeight());
    }
    return Lowest;
}

} // namespace lantra
