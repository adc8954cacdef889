#pragma once
// Block boxes. The element factory makes a plain TLantraRenderBlock for every block-like display;
// PrepareTree replaces it by a block formatting context (children stacked) or an inline
// formatting context (children in lines), wrapping mixed content in anonymous blocks. The block
// owns the generic sizing (width, height, min/max, fit-content, aspect-ratio) that the flex, grid
// and formatting-context items inherit, and the placement of floats.

#include <cstdint>

#include "Lantra.RenderItem.h"

namespace lantra {

class TLantraRenderBlock : public TLantraRenderItem {
public:
    using TLantraRenderItem::TLantraRenderItem;

    float LayoutContent(const TLantraContainingBlock& Cb, TLantraFormattingContext* Fc, bool SecondPass, float X,
                        float Y) override;
    TLantraRenderItemPtr PrepareTree() override;
    TLantraRenderItemPtr Clone() const override;
    bool NotesWidthReads() const override { return true; }
    // The formatting-type layout of the children; the content width (the widest child result).
    virtual float LayoutChildren(bool SecondPass, const TLantraContainingBlock& Cb, TLantraFormattingContext* Fc,
                                 float X, float Y);
    // Lays lines out again after a float was placed (Side 1 left, 2 right).
    virtual void ReflowAroundFloats(int32_t Side, const TLantraContainingBlock& Cb, TLantraFormattingContext* Fc) {}

    // Places a floated child at Y or below; Cb is this container's child constraints. Answers the
    // line edge the float leaves: the width of left floats, or where right floats begin.
    float PlaceFloat(TLantraRenderItem* Child, const TLantraContainingBlock& Cb, TLantraFormattingContext* Fc, float Y);
    // Lays a floated child out at the width it gets at Y or below, without placing it: the first
    // steps of PlaceFloat. Y0 and the band (Left, Right) come out; answers the first layout's width.
    float SizeFloat(TLantraRenderItem* Child, const TLantraContainingBlock& Cb, TLantraFormattingContext* Fc, float Y,
                    float& Y0, float& Left, float& Right);

protected:
    // Steps 1 and 2 of preparation (list numbering, block-in-inline splits), shared by the block
    // and the classes that keep themselves in place.
    void NumberListItems();
    void SplitInlineChildren();
};

// Lays an absolutely or fixed positioned child out at its static position (X, Y), where it
// takes no room; an auto width shrinks to the content. The positioned pass moves it later.
void LayoutOutOfFlow(TLantraRenderItem& Child, const TLantraContainingBlock& Cb, TLantraFormattingContext* Fc, float X,
                     float Y);

// Lays a box whose auto width shrinks to its content out in the room Cb gives: filling it, then,
// when the content is narrower, at the content's width. Answers the width it takes.
float ShrinkToFit(TLantraRenderItem& Child, const TLantraContainingBlock& Cb, TLantraFormattingContext* Fc, float X,
                  float Y);

// Class references the defining units fill (see Lantra.RenderClasses.cpp), so that preparation
// and the element factory can make those classes; a nil reference makes a plain block.
extern TLantraRenderItemClass BlockContextClass;
extern TLantraRenderItemClass InlineContextClass;
extern TLantraRenderItemClass GridClass;

} // namespace lantra
