/*
 * Sizes and places a form control from its own content size, unless the containing block sets a
 * width or a height, and reports the width it takes up.
 */
#include "Lantra.RenderInput.h"

#include "Lantra.CssProperties.h"
#include "Lantra.Element.h"
#include "Lantra.Types.h"

namespace lantra {

namespace {
// The kind a containing block's size has while nothing set it.
constexpr uint8_t AutoKind = 2;
constexpr uint8_t BorderBox = 1;
}

float TLantraRenderInput::LayoutContent(const TLantraContainingBlock& Constraints, float ParentWidth, float X, float Y)
{
    Pos.X = X;
    Pos.Y = Y;
    TLantraSizeF Size;
    Element()->GetContentSize(Size, ParentWidth);
    Pos.Width = Constraints.RenderWidthKind == AutoKind ? Size.Width : Constraints.RenderWidth;
    // A height of 0 or less counts as not set.
    if (Constraints.HeightKind == AutoKind || Constraints.Height <= 0)
        Pos.Height = Size.Height;
    else {
        Pos.Height = Constraints.Height;
        // A border-box height includes the edges, so they come off: 30 with 4 of padding and 2 of
        // border leaves 24.
        if (Element()->Css().BoxSizing == BorderBox)
            Pos.Height -= Paddings.Height() + Borders.Height();
    }
    Pos.X += Margins.Left + Paddings.Left + Borders.Left;
    Pos.Y += Margins.Top + Paddings.Top + Borders.Top;
    return Pos.Width + Margins.Width() + Paddings.Width() + Borders.Width();
}

} // namespace lantra
