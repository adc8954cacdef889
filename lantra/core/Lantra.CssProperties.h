#pragma once
// The computed style of one element: every supported property as a keyword byte, a length, a
// colour, a string or an owned sub-object. Each field doubles as the value children inherit.
// The record is data; the style layer computes it (Lantra.CssCompute). Elements whose records are
// equal may share one (text runs of one parent); a new field must be copied in CopyFields and compared in SameFields too.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Lantra.CssKeywords.h"
#include "Lantra.CssLength.h"
#include "Lantra.Document.h"
#include "Lantra.Types.h"
#include "Lantra.WebColor.h"

namespace lantra {

class TLantraBackground;
// The background record belongs to the style layer, which creates it on the first computation and
// supplies its deleter, so this record never needs the complete type.
using TLantraBackgroundPtr = std::unique_ptr<TLantraBackground, void (*)(TLantraBackground*)>;

// What the style layer lends for sharing records: a background whose image layers are all none can
// be copied and compared. Installed with the first background it makes.
struct TLantraBackgroundOps {
    bool (*Shareable)(const TLantraBackground&) = nullptr;
    TLantraBackgroundPtr (*Copy)(const TLantraBackground&) = nullptr;
    bool (*Equal)(const TLantraBackground&, const TLantraBackground&) = nullptr;
};
extern TLantraBackgroundOps BackgroundOps;

struct TLantraCssBorderSide {
    TLantraCssLength Width = TLantraCssLength::FromValue(cssUnitsPx, 0);
    TLantraBorderStyle Style = TLantraBorderStyle::None;
    TLantraWebColor Color = WebColorBlack();

    bool operator==(const TLantraCssBorderSide&) const = default;
};

struct TLantraCssBorders {
    TLantraCssBorderSide Left, Top, Right, Bottom;

    bool operator==(const TLantraCssBorders&) const = default;

    bool HasWidth() const
    {
        return Left.Width.GetValue() != 0 || Top.Width.GetValue() != 0 || Right.Width.GetValue() != 0 ||
               Bottom.Width.GetValue() != 0;
    }
};

enum TLantraTransformKind : uint8_t { tfTranslate, tfScale, tfRotate, tfSkew, tfMatrix };

struct TLantraTransformOp {
    TLantraTransformKind Kind = tfTranslate;
    TLantraCssLength TranslateX, TranslateY;
    float A = 0, B = 0, C = 0, D = 0, E = 0, F = 0;

    bool operator==(const TLantraTransformOp&) const = default;
};
using TLantraTransformOps = std::vector<TLantraTransformOp>;

class TLantraCssProperties {
public:
    TLantraCssProperties();
    ~TLantraCssProperties();
    TLantraCssProperties(const TLantraCssProperties&) = delete;
    TLantraCssProperties& operator=(const TLantraCssProperties&) = delete;

    TLantraPositionCode Position = posStatic;
    TLantraDisplay Display = dispInline;
    TLantraVisibility Visibility = TLantraVisibility::Visible;
    TLantraUserSelect UserSelect = TLantraUserSelect::Auto;
    TLantraTextAlign TextAlign = TLantraTextAlign::Left;
    TLantraOverflow Overflow = TLantraOverflow::Visible;
    TLantraOverflow OverflowX = TLantraOverflow::Visible;
    TLantraWhiteSpace WhiteSpace = TLantraWhiteSpace::Normal;
    TLantraAppearance Appearance = TLantraAppearance::None;
    TLantraBoxSizing BoxSizing = TLantraBoxSizing::ContentBox;
    TLantraVerticalAlign VerticalAlign = TLantraVerticalAlign::Baseline;
    TLantraElementFloat Float = efNone;
    TLantraElementClear Clear = ecNone;
    TLantraTextTransform TextTransform = TLantraTextTransform::None;
    TLantraOverflowWrap OverflowWrap = TLantraOverflowWrap::Normal;
    TLantraBorderCollapse BorderCollapse = TLantraBorderCollapse::Separate;
    TLantraTableLayout TableLayout = TLantraTableLayout::Auto;
    TLantraCaptionSide CaptionSide = TLantraCaptionSide::Top;
    TLantraListStyleType ListStyleType = TLantraListStyleType::None;
    TLantraListStylePosition ListStylePosition = TLantraListStylePosition::Outside;
    TLantraFontStyle FontStyle = TLantraFontStyle::Normal;
    TLantraFontVariant FontVariant = TLantraFontVariant::Normal;
    TLantraFlexDirection FlexDirection = TLantraFlexDirection::Row;
    TLantraFlexWrap FlexWrap = TLantraFlexWrap::Nowrap;
    TLantraJustifyContent JustifyContent = TLantraJustifyContent::FlexStart;
    TLantraAlign AlignItems = TLantraAlign::Stretch;
    TLantraAlign AlignSelf = TLantraAlign::Auto;
    TLantraAlignContent AlignContent = TLantraAlignContent::Stretch;
    TLantraAlign JustifyItems = TLantraAlign::Normal;
    TLantraAlign JustifySelf = TLantraAlign::Auto;

    TLantraCssLength Width, Height, MinWidth, MinHeight, MaxWidth, MaxHeight;
    TLantraCssLength TextIndent;
    // vertical-align given as a length (px) or a percentage of the line height; a keyword length
    // when VerticalAlign holds the value.
    TLantraCssLength VerticalAlignLength = TLantraCssLength::FromKeyword(0);
    TLantraCssLength BorderSpacingX, BorderSpacingY;
    TLantraCssLength FontSize;
    TLantraCssLength FontWeight;
    TLantraCssLength TextDecorationThickness;
    TLantraCssLength ZIndexLength;
    TLantraCssLength FlexBasis;
    TLantraCssLength RowGap, ColumnGap;

    std::unique_ptr<std::vector<TLantraCssLength>> GridTemplateColumns, GridTemplateRows;
    TLantraCssLength GridColumnStart, GridColumnEnd, GridRowStart, GridRowEnd;

    TLantraCssLength MarginLeft, MarginRight, MarginTop, MarginBottom;
    TLantraCssLength PaddingLeft, PaddingRight, PaddingTop, PaddingBottom;

    TLantraCssBorders Borders;
    TLantraCssLength TopLeftX, TopLeftY, TopRightX, TopRightY, BottomRightX, BottomRightY, BottomLeftX, BottomLeftY;
    TLantraCssLength Left, Top, Right, Bottom;

    float OutlineWidth = 0;
    TLantraBorderStyle OutlineStyle = TLantraBorderStyle::None;
    TLantraWebColor OutlineColor;

    TLantraWebColor Color = WebColorBlack();
    TLantraWebColor TextDecorationColor, TextEmphasisColor;

    float Opacity = 1;
    float FlexGrow = 0;
    float FlexShrink = 1;
    float AspectRatio = 0;
    int32_t TextDecorationLine = 0;
    int32_t Order = 0;

    TLantraFontHandle Font = 0;
    std::string FontFamily;
    TLantraFontMetrics FontMetrics;
    TLantraTextDecorationStyle TextDecorationStyle = TLantraTextDecorationStyle::Solid;
    std::string TextEmphasisStyle;
    int32_t TextEmphasisPosition = 0;

    TLantraBackgroundPtr Background{nullptr, nullptr}; // null until computed

    std::string ListStyleImage, ListStyleImageBaseUrl;
    std::string Content;
    std::string Cursor;
    std::string TransformText, TransformOriginText;
    TLantraTransformOps Transforms;
    TLantraCssLength TransformOriginX = TLantraCssLength::FromValue(cssUnitsPercentage, 50);
    TLantraCssLength TransformOriginY = TLantraCssLength::FromValue(cssUnitsPercentage, 50);

    TLantraCssLength LineHeight;
    float LineHeightPx = 0;

    // A copy for an element that stops sharing the record (copy on write).
    std::shared_ptr<TLantraCssProperties> Copy() const;
    // Whether elements may share the record: its background (if any) has no images.
    bool Shareable() const;
    bool SameAs(const TLantraCssProperties& O) const;
    size_t Hash() const;

    bool HasTransform() const { return !Transforms.empty(); }
    int32_t ZIndex() const;
    float FontSizePx() const { return FontSize.Value; }
    void SetFontSizePx(float X) { FontSize = TLantraCssLength::FromValue(cssUnitsNone, X); }
    float UsedLineHeight() const { return LineHeightPx > FontMetrics.Height ? LineHeightPx : FontMetrics.Height; }

private:
    void CopyFields(const TLantraCssProperties& O);
    bool SameFields(const TLantraCssProperties& O) const;
};

} // namespace lantra
