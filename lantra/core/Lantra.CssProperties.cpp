#include "Lantra.CssProperties.h"

#include <cmath>
#include <stdexcept>

namespace lantra {

TLantraCssProperties::TLantraCssProperties() = default;

TLantraCssProperties::~TLantraCssProperties() = default;

std::shared_ptr<TLantraCssProperties> TLantraCssProperties::Copy() const
{
    // A computed background belongs to the style layer, which has no copy of it: records that
    // hold one are never shared, so never copied.
    if (Background) throw std::logic_error("a computed style with a background is not copied");
    auto R = std::make_shared<TLantraCssProperties>();
    const TLantraCssProperties& O = *this;
    TLantraCssProperties& D = *R;
    D.CopyFields(O);
    if (GridTemplateColumns) D.GridTemplateColumns = std::make_unique<std::vector<TLantraCssLength>>(*GridTemplateColumns);
    if (GridTemplateRows) D.GridTemplateRows = std::make_unique<std::vector<TLantraCssLength>>(*GridTemplateRows);
    return R;
}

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

int32_t TLantraCssProperties::ZIndex() const
{
    const double V = std::nearbyint(static_cast<double>(ZIndexLength.GetValue()));
    if (V >= 2147483648.0) return 2147483647;
    if (V <= -2147483648.0) return -2147483647;
    return static_cast<int32_t>(V);
}

} // namespace lantra
