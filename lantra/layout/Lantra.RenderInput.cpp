/*
 * Lays out a box as a single unit, with its element's own content size standing in for a width or
 * height that the constraints leave automatic.
 */
#include "Lantra.RenderInput.h"

#include "Lantra.CssProperties.h"
#include "Lantra.Element.h"
#include "Lantra.Types.h"

namespace lantra {

namespace {}

float TLantraRenderInput::LayoutContent(const TLantraContainingBlock& Cb, TLantraFormattingContext*, bool, float X,
                                        float Y)
{
    return LayoutInBox(ChildConstraints(Cb), Cb.Width, X, Y);
}

TLantraRenderItemPtr TLantraRenderInput::Clone() const
{
    return std::make_unique<TLantraRenderInput>(Element());
}

float TLantraRenderInput::LayoutInBox(const TLantraContainingBlock& Constraints, float ParentWidth, float X, float Y)
{
    Pos.X = X;
    Pos.Y = Y;
    TLantraSizeF Size;
    Element()->GetContentSize(Size, ParentWidth);
    Pos.Width = Constraints.RenderWidthKind == KindAuto ? Size.Width : Constraints.RenderWidth;
    // A zero or negative height counts as automatic too.
    if (Constraints.HeightKind == KindAuto || Constraints.Height <= 0)
        Pos.Height = Size.Height;
    else {
        Pos.Height = Constraints.Height;
        // Pos holds the content box: a height of 30 with 8 of padding and 2 of border leaves 20.
        if (Element()->Css().BoxSizing == TLantraBoxSizing::BorderBox)
            Pos.Height -= Paddings.Height() + Borders.Height();
    }
    // X and Y came in as the margin box's corner; Pos moves on to the content's corner, while the
    // returned width is that of the margin box.
    Pos.X += Margins.Left + Paddings.Left + Borders.Left;
    Pos.Y += Margins.Top + Paddings.Top + Borders.Top;
    return Pos.Width + Margins.Width() + Paddings.Width() + Borders.Width();
}

} // namespace lantra
