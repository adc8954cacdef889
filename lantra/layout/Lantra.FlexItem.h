#pragma once
// Flex items and flex lines: what an item measures of its box (flex base size, min and max main
// size, auto margins), the flexible-length resolution of a line, the layout of each item at its
// resolved size, the line's cross size and baseline, and the placement of the items along the
// main axis (justify-content) and the cross axis (auto margins, align-self, stretch, baseline).
// The axis-dependent steps have one implementation for rows and one for columns.

#include <cstdint>
#include <memory>
#include <vector>

#include "Lantra.RenderItem.h"

namespace lantra {

class TLantraFlexLine;

// Margins plus, for content-box sizing, borders and paddings, along one axis: what lies outside
// the box that the CSS width and height describe. Flex and grid items size by them.
bool IsBorderBoxItem(const TLantraRenderItem& Item);
float HorizontalSizingEdges(const TLantraRenderItem& Item);
float VerticalSizingEdges(const TLantraRenderItem& Item);

class TLantraFlexItem {
public:
    explicit TLantraFlexItem(TLantraRenderItem* Item) : Item(Item) {}
    virtual ~TLantraFlexItem() = default;

    void Init(const TLantraContainingBlock& Cb, TLantraFormattingContext* Fc, TLantraAlign ContainerAlignItems);
    // Places the item at main position P in the line, then aligns it across.
    void Align(const TLantraFlexLine& Line, float P, const TLantraContainingBlock& Cb, TLantraFormattingContext* Fc);

    virtual void ApplyMainAutoMargins() = 0;
    virtual bool ApplyCrossAutoMargins(float LinePos, float LineSize) = 0;
    virtual void SetMainPosition(float P) = 0;
    virtual void SetCrossPosition(float P) = 0;
    virtual float OuterMainSize() const = 0;
    virtual float OuterCrossSize() const = 0;
    virtual void InitSizes(const TLantraContainingBlock& Cb, TLantraFormattingContext* Fc) = 0;
    virtual void Stretch(const TLantraFlexLine& Line, const TLantraContainingBlock& Cb,
                         TLantraFormattingContext* Fc) = 0;
    virtual void BaselineAlign(const TLantraFlexLine& Line) = 0;
    virtual void LayoutUnstretched(const TLantraFlexLine& Line, const TLantraContainingBlock& Cb,
                                   TLantraFormattingContext* Fc)
    {}

    TLantraRenderItem* Item;
    float BaseSize = 0;
    float MinSize = 0;
    // What the item asks of a container's min-content width: its min size, but a width it sets
    // in full (margin-box).
    float MinContribution = 0;
    TLantraDefValue MaxSize;
    float TargetSize = 0;
    int32_t Grow = 0; // flex-grow in thousandths
    int32_t Shrink = 0; // flex-shrink in thousandths
    float ScaledShrink = 0;
    bool Frozen = false;
    uint8_t Violation = 0; // 0 none, 1 inflexible, 2 clamped up to min, 3 clamped down to max
    int32_t Order = 0;
    int32_t Index = 0;
    TLantraDefValue MainStartMargin;
    TLantraDefValue MainEndMargin;
    bool CrossStartAuto = false;
    bool CrossEndAuto = false;
    TLantraAlign AlignValue = TLantraAlign::Auto;

    float HorizontalSizingEdges() const { return lantra::HorizontalSizingEdges(*Item); }
    float VerticalSizingEdges() const { return lantra::VerticalSizingEdges(*Item); }
    bool IsBorderBox() const { return IsBorderBoxItem(*Item); }

protected:
    // The axis-free halves of the auto-margin steps. P is the content position along the axis,
    // Start and End the margins there; Outer the margin-box size across, Inside the border and
    // padding before the content.
    void ApplyMainMargins(float& P, float& Start, float& End) const;
    bool ApplyCrossMargins(float& P, float& Start, float& End, float Outer, float Inside, float LinePos,
                           float LineSize) const;
    // The margin-box width of the item laid out measuring at width W.
    float MeasureOuterWidth(const TLantraContainingBlock& Cb, TLantraFormattingContext* Fc, float W, int32_t Mode = 0);
};

class TLantraFlexItemRow : public TLantraFlexItem {
public:
    using TLantraFlexItem::TLantraFlexItem;

    void ApplyMainAutoMargins() override;
    bool ApplyCrossAutoMargins(float LinePos, float LineSize) override;
    void SetMainPosition(float P) override;
    void SetCrossPosition(float P) override;
    float OuterMainSize() const override { return Item->OuterWidth(); }
    float OuterCrossSize() const override { return Item->OuterHeight(); }
    void InitSizes(const TLantraContainingBlock& Cb, TLantraFormattingContext* Fc) override;
    void Stretch(const TLantraFlexLine& Line, const TLantraContainingBlock& Cb, TLantraFormattingContext* Fc) override;
    void BaselineAlign(const TLantraFlexLine& Line) override;
};

class TLantraFlexItemColumn : public TLantraFlexItem {
public:
    using TLantraFlexItem::TLantraFlexItem;

    void ApplyMainAutoMargins() override;
    bool ApplyCrossAutoMargins(float LinePos, float LineSize) override;
    void SetMainPosition(float P) override;
    void SetCrossPosition(float P) override;
    float OuterMainSize() const override { return Item->OuterHeight(); }
    float OuterCrossSize() const override { return Item->OuterWidth(); }
    void InitSizes(const TLantraContainingBlock& Cb, TLantraFormattingContext* Fc) override;
    void Stretch(const TLantraFlexLine& Line, const TLantraContainingBlock& Cb, TLantraFormattingContext* Fc) override;
    void BaselineAlign(const TLantraFlexLine& Line) override;
    void LayoutUnstretched(const TLantraFlexLine& Line, const TLantraContainingBlock& Cb,
                           TLantraFormattingContext* Fc) override;

private:
    // Width and height of a layout at the line's cross size and the item's target.
    void LayoutAtLine(const TLantraFlexLine& Line, const TLantraContainingBlock& Cb, TLantraFormattingContext* Fc,
                      int32_t Mode);
};

// Items in order, then document index.
bool CompareFlexItems(const std::unique_ptr<TLantraFlexItem>& A, const std::unique_ptr<TLantraFlexItem>& B);

class TLantraFlexLine {
public:
    TLantraFlexLine(bool Reverse, bool WrapReverse) : Reverse(Reverse), WrapReverse(WrapReverse) {}

    // Flexes the items (unless told not to), lays each out at its size and measures the line.
    void LayoutItems(bool SkipFlexing, bool Row, const TLantraContainingBlock& Cb, TLantraFormattingContext* Fc,
                     float MainSize);
    // Places the items along the main axis and aligns them; answers the lowest margin-box bottom.
    float PlaceItems(TLantraJustifyContent Justify, bool Row, const TLantraContainingBlock& Cb,
                     TLantraFormattingContext* Fc, float MainSize);
    void ResolveFlexibleLengths(float Available);
    float GapsTotal() const;

    std::vector<std::unique_ptr<TLantraFlexItem>> Items;
    float CrossPosition = 0;
    // Hypothetical sizes plus gaps while lines are built; after LayoutItems the items' outer main
    // sizes without gaps.
    float MainTotal = 0;
    float CrossSize = 0;
    float BaseTotal = 0; // flex base sizes plus gaps
    int32_t MainStartAutoCount = 0;
    int32_t MainEndAutoCount = 0;
    TLantraBaseline FirstBaseline;
    TLantraBaseline LastBaseline; // never set by this engine's lines
    bool Reverse;
    bool WrapReverse;
    float Gap = 0;

private:
    void Grow(float Available);
    void Shrink(float Available);
    bool FixViolations();
    void DistributeAutoMargins(float Free);
};

} // namespace lantra
