/*
 * Copies, compares and hashes the computed style of one element, so that equal records can be
 * shared and later split again. Hash narrows the candidates, SameAs decides, and Copy gives an
 * element its own record when it must stop sharing. Plain fields go through CopyFields and
 * SameFields, which must cover the same set; the background and the two grid track lists sit
 * behind owning pointers, so Copy and SameAs treat them by content. Work on the background goes
 * through the BackgroundOps table, whose entries are null until the style layer installs them.
 */
#include "Lantra.CssProperties.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace lantra {

TLantraCssProperties::TLantraCssProperties() = default;

TLantraCssProperties::~TLantraCssProperties() = default;

// One table for the whole program. Each use below tests the entry before calling it, so until the
// table is filled a record with a background counts as not shareable, not copyable and not equal.
TLantraBackgroundOps BackgroundOps;

// A record with no background passes at once, because its other parts can be copied and compared
// here without help from the style layer.
bool TLantraCssProperties::Shareable() const
{
    return !Background || (BackgroundOps.Shareable && BackgroundOps.Shareable(*Background));
}

// The result owns its background and track lists, so a later write to it cannot reach the source.
// Throws std::logic_error when the background cannot be duplicated.
std::shared_ptr<TLantraCssProperties> TLantraCssProperties::Copy() const
{
    // Not make_shared: a weak reference (the document's table of records) would keep the whole
    // block alive.
    std::shared_ptr<TLantraCssProperties> R(new TLantraCssProperties);
    TLantraCssProperties& D = *R;
    D.CopyFields(*this);
    // A new record starts with a null background, so a source without one needs no further work.
    if (Background) {
        // Throwing keeps a copy from silently losing its background. R releases the half-filled
        // record on the way out.
        if (!Shareable() || !BackgroundOps.Copy) throw std::logic_error("a shared computed style cannot be copied");
        D.Background = BackgroundOps.Copy(*Background);
    }
    // The vector is cloned because a unique_ptr cannot be shared. A null list stays null, which
    // SameAs tells apart from an empty one.
    if (GridTemplateColumns)
        D.GridTemplateColumns = std::make_unique<std::vector<TLantraCssLength>>(*GridTemplateColumns);
    if (GridTemplateRows) D.GridTemplateRows = std::make_unique<std::vector<TLantraCssLength>>(*GridTemplateRows);
    return R;
}

// Full equality, with the owned parts compared by content and not by address. The answer leans
// towards false: with no Equal entry installed, two records that both have a background are
// unequal, which costs a missed share and never a wrong one.
bool TLantraCssProperties::SameAs(const TLantraCssProperties& O) const
{
    const auto SameList = [](const std::unique_ptr<std::vector<TLantraCssLength>>& A,
                             const std::unique_ptr<std::vector<TLantraCssLength>>& B) {
        // Two null lists are equal, a null and a non-null list are not, even if the latter is
        // empty.
        return A ? B && *A == *B : !B;
    };
    if (!SameList(GridTemplateColumns, O.GridTemplateColumns) || !SameList(GridTemplateRows, O.GridTemplateRows))
        return false;
    // Must come before the next test, which dereferences both backgrounds after checking just this
    // one.
    if (bool(Background) != bool(O.Background)) return false;
    if (Background && !(BackgroundOps.Equal && BackgroundOps.Equal(*Background, *O.Background))) return false;
    return SameFields(O);
}

// A few fields that tell most records apart; SameAs decides.
size_t TLantraCssProperties::Hash() const
{
    // Follows the FNV-1a scheme of xor, then multiply, but takes a whole value per step instead of
    // a byte. The order of the Mix calls is part of the result, so equal numbers in different
    // fields still tend to hash apart.
    size_t H = 14695981039346656037ull;
    const auto Mix = [&H](uint64_t V) { H = (H ^ V) * 1099511628211ull; };
    // Hashes the bit pattern, since converting to an integer would merge values such as 1.2 and
    // 1.4. memcpy is the well-defined way to read those bits.
    const auto MixFloat = [&Mix](float F) {
        uint32_t U;
        std::memcpy(&U, &F, sizeof U);
        Mix(U);
    };
    Mix(Display);
    Mix(Position);
    Mix(Float);
    Mix(Font);
    // Only the length goes in, so two family names of equal length collide here and are left to
    // SameAs.
    Mix(FontFamily.size());
    // Gives each channel its own byte: red 255, green 0, blue 0 and alpha 255 make 0xFF0000FF.
    Mix(uint64_t(Color.Red) << 24 | uint64_t(Color.Green) << 16 | uint64_t(Color.Blue) << 8 | Color.Alpha);
    // The number is mixed without its unit, so 50 pixels and 50 percent hash alike. That is
    // allowed, because a collision costs one more SameAs call.
    for (const TLantraCssLength* L : {&Width, &Height, &MarginLeft, &MarginTop, &PaddingLeft, &PaddingTop, &FontSize})
        MixFloat(L->Value);
    MixFloat(Borders.Left.Width.Value);
    MixFloat(LineHeightPx);
    return H;
}

// A field missing from this list would let two different records pass as equal, and an element
// would then take on another's value. Background and the grid track lists are left to SameAs.
bool TLantraCssProperties::SameFields(const TLantraCssProperties& O) const
{
    // Floats are compared exactly, so a difference far below one pixel still keeps two records
    // apart.
    return Position == O.Position && Display == O.Display && Visibility == O.Visibility && UserSelect == O.UserSelect &&
           TextAlign == O.TextAlign && Overflow == O.Overflow && OverflowX == O.OverflowX &&
           WhiteSpace == O.WhiteSpace && Appearance == O.Appearance && BoxSizing == O.BoxSizing &&
           VerticalAlign == O.VerticalAlign && Float == O.Float && Clear == O.Clear &&
           TextTransform == O.TextTransform && OverflowWrap == O.OverflowWrap && BorderCollapse == O.BorderCollapse &&
           TableLayout == O.TableLayout && CaptionSide == O.CaptionSide && ListStyleType == O.ListStyleType &&
           ListStylePosition == O.ListStylePosition && FontStyle == O.FontStyle && FontVariant == O.FontVariant &&
           FlexDirection == O.FlexDirection && FlexWrap == O.FlexWrap && JustifyContent == O.JustifyContent &&
           AlignItems == O.AlignItems && AlignSelf == O.AlignSelf && AlignContent == O.AlignContent &&
           JustifyItems == O.JustifyItems && JustifySelf == O.JustifySelf && Width == O.Width && Height == O.Height &&
           MinWidth == O.MinWidth && MinHeight == O.MinHeight && MaxWidth == O.MaxWidth && MaxHeight == O.MaxHeight &&
           TextIndent == O.TextIndent && VerticalAlignLength == O.VerticalAlignLength &&
           BorderSpacingX == O.BorderSpacingX && BorderSpacingY == O.BorderSpacingY && FontSize == O.FontSize &&
           FontWeight == O.FontWeight && TextDecorationThickness == O.TextDecorationThickness &&
           ZIndexLength == O.ZIndexLength && FlexBasis == O.FlexBasis && RowGap == O.RowGap &&
           ColumnGap == O.ColumnGap && GridColumnStart == O.GridColumnStart && GridColumnEnd == O.GridColumnEnd &&
           GridRowStart == O.GridRowStart && GridRowEnd == O.GridRowEnd && MarginLeft == O.MarginLeft &&
           MarginRight == O.MarginRight && MarginTop == O.MarginTop && MarginBottom == O.MarginBottom &&
           PaddingLeft == O.PaddingLeft && PaddingRight == O.PaddingRight && PaddingTop == O.PaddingTop &&
           PaddingBottom == O.PaddingBottom && Borders == O.Borders && TopLeftX == O.TopLeftX &&
           TopLeftY == O.TopLeftY && TopRightX == O.TopRightX && TopRightY == O.TopRightY &&
           BottomRightX == O.BottomRightX && BottomRightY == O.BottomRightY && BottomLeftX == O.BottomLeftX &&
           BottomLeftY == O.BottomLeftY && Left == O.Left && Top == O.Top && Right == O.Right && Bottom == O.Bottom &&
           OutlineWidth == O.OutlineWidth && OutlineStyle == O.OutlineStyle && OutlineColor == O.OutlineColor &&
           Color == O.Color && TextDecorationColor == O.TextDecorationColor &&
           TextEmphasisColor == O.TextEmphasisColor && Opacity == O.Opacity && FlexGrow == O.FlexGrow &&
           FlexShrink == O.FlexShrink && AspectRatio == O.AspectRatio && TextDecorationLine == O.TextDecorationLine &&
           Order == O.Order && Font == O.Font && FontFamily == O.FontFamily && FontMetrics == O.FontMetrics &&
           TextDecorationStyle == O.TextDecorationStyle && TextEmphasisStyle == O.TextEmphasisStyle &&
           TextEmphasisPosition == O.TextEmphasisPosition && ListStyleImage == O.ListStyleImage &&
           ListStyleImageBaseUrl == O.ListStyleImageBaseUrl && Content == O.Content && Cursor == O.Cursor &&
           TransformText == O.TransformText && TransformOriginText == O.TransformOriginText &&
           Transforms == O.Transforms && TransformOriginX == O.TransformOriginX &&
           TransformOriginY == O.TransformOriginY && LineHeight == O.LineHeight && LineHeightPx == O.LineHeightPx;
}

// Assigns field by field because the class deletes its copy assignment. A field left out would
// fall back to its default in the copy, so an element would lose that value when it stops sharing.
// The three unique_ptr members are cloned in Copy.
void TLantraCssProperties::CopyFields(const TLantraCssProperties& O)
{
    Position = O.Position;
    Display = O.Display;
    Visibility = O.Visibility;
    UserSelect = O.UserSelect;
    TextAlign = O.TextAlign;
    Overflow = O.Overflow;
    OverflowX = O.OverflowX;
    WhiteSpace = O.WhiteSpace;
    Appearance = O.Appearance;
    BoxSizing = O.BoxSizing;
    VerticalAlign = O.VerticalAlign;
    Float = O.Float;
    Clear = O.Clear;
    TextTransform = O.TextTransform;
    OverflowWrap = O.OverflowWrap;
    BorderCollapse = O.BorderCollapse;
    TableLayout = O.TableLayout;
    CaptionSide = O.CaptionSide;
    ListStyleType = O.ListStyleType;
    ListStylePosition = O.ListStylePosition;
    FontStyle = O.FontStyle;
    FontVariant = O.FontVariant;
    FlexDirection = O.FlexDirection;
    FlexWrap = O.FlexWrap;
    JustifyContent = O.JustifyContent;
    AlignItems = O.AlignItems;
    AlignSelf = O.AlignSelf;
    AlignContent = O.AlignContent;
    JustifyItems = O.JustifyItems;
    JustifySelf = O.JustifySelf;
    Width = O.Width;
    Height = O.Height;
    MinWidth = O.MinWidth;
    MinHeight = O.MinHeight;
    MaxWidth = O.MaxWidth;
    MaxHeight = O.MaxHeight;
    TextIndent = O.TextIndent;
    VerticalAlignLength = O.VerticalAlignLength;
    BorderSpacingX = O.BorderSpacingX;
    BorderSpacingY = O.BorderSpacingY;
    FontSize = O.FontSize;
    FontWeight = O.FontWeight;
    TextDecorationThickness = O.TextDecorationThickness;
    ZIndexLength = O.ZIndexLength;
    FlexBasis = O.FlexBasis;
    RowGap = O.RowGap;
    ColumnGap = O.ColumnGap;
    GridColumnStart = O.GridColumnStart;
    GridColumnEnd = O.GridColumnEnd;
    GridRowStart = O.GridRowStart;
    GridRowEnd = O.GridRowEnd;
    MarginLeft = O.MarginLeft;
    MarginRight = O.MarginRight;
    MarginTop = O.MarginTop;
    MarginBottom = O.MarginBottom;
    PaddingLeft = O.PaddingLeft;
    PaddingRight = O.PaddingRight;
    PaddingTop = O.PaddingTop;
    PaddingBottom = O.PaddingBottom;
    Borders = O.Borders;
    TopLeftX = O.TopLeftX;
    TopLeftY = O.TopLeftY;
    TopRightX = O.TopRightX;
    TopRightY = O.TopRightY;
    BottomRightX = O.BottomRightX;
    BottomRightY = O.BottomRightY;
    BottomLeftX = O.BottomLeftX;
    BottomLeftY = O.BottomLeftY;
    Left = O.Left;
    Top = O.Top;
    Right = O.Right;
    Bottom = O.Bottom;
    OutlineWidth = O.OutlineWidth;
    OutlineStyle = O.OutlineStyle;
    OutlineColor = O.OutlineColor;
    Color = O.Color;
    TextDecorationColor = O.TextDecorationColor;
    TextEmphasisColor = O.TextEmphasisColor;
    Opacity = O.Opacity;
    FlexGrow = O.FlexGrow;
    FlexShrink = O.FlexShrink;
    AspectRatio = O.AspectRatio;
    TextDecorationLine = O.TextDecorationLine;
    Order = O.Order;
    // Only the handle is copied. Destroying a record frees no font; the document keeps the fonts
    // it creates in a cache and deletes them itself.
    Font = O.Font;
    FontFamily = O.FontFamily;
    FontMetrics = O.FontMetrics;
    TextDecorationStyle = O.TextDecorationStyle;
    TextEmphasisStyle = O.TextEmphasisStyle;
    TextEmphasisPosition = O.TextEmphasisPosition;
    ListStyleImage = O.ListStyleImage;
    ListStyleImageBaseUrl = O.ListStyleImageBaseUrl;
    Content = O.Content;
    Cursor = O.Cursor;
    TransformText = O.TransformText;
    TransformOriginText = O.TransformOriginText;
    Transforms = O.Transforms;
    TransformOriginX = O.TransformOriginX;
    TransformOriginY = O.TransformOriginY;
    LineHeight = O.LineHeight;
    LineHeightPx = O.LineHeightPx;
}

// Rounds the stored length to an integer and clamps it to -2147483647..2147483647. The lowest
// int32_t is never returned, so the result can be negated without overflow.
int32_t TLantraCssProperties::ZIndex() const
{
    // In the default rounding mode halves go to the even neighbour, so 1.5 and 2.5 both give 2.
    const double V = std::nearbyint(static_cast<double>(ZIndexLength.GetValue()));
    // The range tests must precede the cast, which is undefined for values outside int32_t. The
    // float nearest to 2147483647 is 2147483648, so the upper test has to include that value.
    if (V >= 2147483648.0) return 2147483647;
    if (V <= -2147483648.0) return -2147483647;
    return static_cast<int32_t>(V);
}

} // namespace lantra
