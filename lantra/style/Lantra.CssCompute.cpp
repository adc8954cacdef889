// Style computation: an element's cascaded declarations become its computed record, parent
// before child, with lengths converted to px where the unit allows.

#include "Lantra.CssCompute.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

#include "Lantra.Background.h"
#include "Lantra.Container.h"
#include "Lantra.Document.h"
#include "Lantra.Element.h"
#include "Lantra.FontDescription.h"
#include "Lantra.StringId.h"
#include "Lantra.Style.h"
#include "Lantra.Types.h"

namespace lantra {

namespace {

// An element without a declared style gives null, the same answer as a property that is not there,
// so callers need a single null test.
const TLantraPropertyValue* Declared(const TLantraElement& E, int32_t Id)
{
    const TLantraStyle* S = E.DeclaredStyle();
    return S ? S->GetProperty(Id) : nullptr;
}

// Accepts null, so the result of Declared can be passed straight in.
bool IsInheritValue(const TLantraPropertyValue* V)
{
    return V && V->Kind == vkInherit;
}

// The property read rule: a declared value of the expected kind wins; otherwise an inheriting
// property (or a declared "inherit") copies the parent's computed field; otherwise the default.
template <class T, class FromValue, class ParentField>
T Read(const TLantraElement& E, int32_t Id, uint8_t Kind, bool Inherits, T Default, FromValue From, ParentField Field)
{
    const TLantraPropertyValue* V = Declared(E, Id);
    // A value of another kind is not an error: it falls through and is treated as if nothing had
    // been declared, unless it is the inherit kind.
    if (V && V->Kind == Kind) return From(*V);
    // The parent's record must be computed already, since its fields are copied as they stand. The
    // root has no parent and takes the default even for a declared "inherit". Field may be a
    // member pointer or a lambda, which is why std::invoke is used; the border sides depend on
    // that.
    if (Inherits || IsInheritValue(V))
        return E.Parent() ? static_cast<T>(std::invoke(Field, E.Parent()->Css())) : Default;
    return Default;
}

// A keyword property: the declared keyword's position in the property's list is its value.
template <class T, class F> T ReadKw(const TLantraElement& E, int32_t Id, bool Inh, T Def, F Field)
{
    return Read<T>(
        E, Id, vkKeyword, Inh, Def, [](const TLantraPropertyValue& V) { return static_cast<T>(V.Keyword); }, Field);
}

template <class F>
TLantraCssLength ReadLen(const TLantraElement& E, int32_t Id, bool Inh, const TLantraCssLength& Def, F Field)
{
    return Read<TLantraCssLength>(
        E, Id, vkLength, Inh, Def, [](const TLantraPropertyValue& V) { return V.Length; }, Field);
}

// The parent's field is still needed here, because a declared "inherit" copies it even for a
// property that does not inherit by itself.
template <class F>
TLantraCssLength ReadLenNoInherit(const TLantraElement& E, int32_t Id, const TLantraCssLength& Def, F Field)
{
    return ReadLen(E, Id, false, Def, Field);
}

template <class F> std::string ReadStr(const TLantraElement& E, int32_t Id, bool Inh, const std::string& Def, F Field)
{
    return Read<std::string>(
        E, Id, vkString, Inh, Def, [](const TLantraPropertyValue& V) { return V.Text; }, Field);
}

template <class F> float ReadNum(const TLantraElement& E, int32_t Id, bool Inh, float Def, F Field)
{
    return Read<float>(
        E, Id, vkNumber, Inh, Def, [](const TLantraPropertyValue& V) { return V.Number; }, Field);
}

template <class F>
TLantraWebColor ReadColor(const TLantraElement& E, int32_t Id, bool Inh, const TLantraWebColor& Def, F Field)
{
    return Read<TLantraWebColor>(
        E, Id, vkColor, Inh, Def, [](const TLantraPropertyValue& V) { return V.Color; }, Field);
}

TLantraCssLength Px(float V)
{
    return TLantraCssLength::FromValue(cssUnitsPx, V);
}
// The number is a position in one property's own keyword list, so the same K means different
// things for different properties. Kw(0) is the usual default for properties whose initial value
// is not a length.
TLantraCssLength Kw(int32_t K)
{
    return TLantraCssLength::FromKeyword(K);
}
TLantraCssLength Pct(float V)
{
    return TLantraCssLength::FromValue(cssUnitsPercentage, V);
}

bool IsFlex(uint8_t D)
{
    return D == dispFlex || D == dispInlineFlex;
}
bool IsGrid(uint8_t D)
{
    return D == dispGrid || D == dispInlineGrid;
}

// Gives flex and grid items their block-level display. Values not named here, such as block or
// table, are left as they are, so a repeated call changes nothing.
void Blockify(TLantraDisplay& D)
{
    if (D == dispInline || D == dispInlineBlock)
        D = dispBlock;
    else if (D == dispInlineTable)
        D = dispTable;
    else if (D == dispInlineFlex)
        D = dispFlex;
    else if (D == dispInlineGrid)
        D = dispGrid;
}

// A font-size keyword (xx-small ... larger, FontSizeKeywords) against the base size and the
// parent's size.
float KeywordFontSize(int K, float Base, float ParentSize)
{
    // Rows are base sizes 9 to 16, columns the keywords 0 to 6. Base 16 with keyword 3 reads row 7
    // and gives 16; base 13 with keyword 3 reads row 4 and gives 13.
    static const float Table[8][7] = {{9, 9, 9, 9, 11, 14, 18},    {9, 9, 9, 10, 12, 15, 20},
                                      {9, 9, 9, 11, 13, 17, 22},   {9, 9, 10, 12, 14, 18, 24},
                                      {9, 9, 10, 13, 16, 20, 26},  {9, 9, 11, 14, 17, 21, 28},
                                      {9, 10, 12, 15, 17, 23, 30}, {9, 10, 13, 16, 18, 24, 32}};
    const int R = static_cast<int>(std::nearbyint(Base - 9));
    // Keywords 7 and 8 are relative to the parent and must be handled before the range test below,
    // which would give them the parent's size unchanged. A 20 px parent yields about 16.7 and 24.
    if (K == 7) return ParentSize / 1.2f;
    if (K == 8) return ParentSize * 1.2f;
    if (K < 0 || K > 6) return ParentSize;
    if (R >= 0 && R <= 7) return Table[R][K];
    // Bases outside the table are scaled by a fixed ratio instead: base 20 with keyword 5 gives 20
    // * 3/2 = 30.
    static const float Factor[7] = {3.0f / 5, 3.0f / 4, 8.0f / 9, 1, 6.0f / 5, 3.0f / 2, 2};
    return Base * Factor[K];
}

// A font size in container-query units: the nearest ancestor with a px width (or max-width)
// is the container, else the viewport.
float ContainerFontSize(const TLantraCssLength& L, const TLantraElement* Parent, const TLantraMediaFeatures& Media)
{
    float W = 0;
    // The walk starts at the parent because the element's own box lengths are computed after its
    // font, so they cannot be used here.
    for (const TLantraElement* A = Parent; A; A = A->Parent()) {
        const TLantraCssProperties& C = A->Css();
        // The nearest px width ends the search even when it is zero; in that case the viewport
        // width takes over after the loop.
        if (C.Width.IsPx()) {
            W = C.Width.Value;
            break;
        }
        if (C.MaxWidth.IsPx() && C.MaxWidth.Value > 0) {
            W = C.MaxWidth.Value;
            break;
        }
    }
    if (!(W > 0)) W = Media.Width;
    // No container height is looked for, so the height units are measured on the viewport. For the
    // width units, 5cqw in a 400 px wide container gives 20 px.
    const float H = Media.Height;
    switch (L.Units) {
    case cssUnitsCqw:
    case cssUnitsCqi:
        return W * L.Value / 100;
    case cssUnitsCqh:
    case cssUnitsCqb:
        return H * L.Value / 100;
    case cssUnitsCqmin:
        return std::min(W, H) * L.Value / 100;
    // What remains is cqmax, as ComputeFont calls this only for units from cqw to cqmax.
    default:
        return std::max(W, H) * L.Value / 100;
    }
}

// A font-weight keyword (normal, bold, bolder, lighter) against the parent's weight.
float KeywordFontWeight(int32_t K, const TLantraElement* Parent)
{
    // The weight is rounded before it is compared with the steps below. Without a parent it counts
    // as 400, so bolder on the root gives 700 and lighter gives 100.
    const float PW = Parent ? std::nearbyint(Parent->Css().FontWeight.GetValue()) : 400;
    switch (K) {
    case 1:
        return 700;
    case 2:
        // Bolder moves up in steps: 300 becomes 400, 400 becomes 700, 600 becomes 900, and 900
        // stays.
        return PW < 400 ? 400 : PW < 600 ? 700 : 900;
    case 3:
        // Lighter moves down in steps: 400 becomes 100, 700 becomes 400, 900 becomes 700.
        return PW < 600 ? 100 : PW < 800 ? 400 : 700;
    default:
        return 400;
    }
}

} // namespace

// A null source leaves the target empty rather than keeping old entries. ComputeBackground relies
// on this: it passes null when nothing usable is declared and then adds the default to the empty
// list. The two functions below work the same way.
void CopyIntList(const std::vector<int32_t>* Source, std::vector<int32_t>& Target)
{
    Target.clear();
    if (Source) Target = *Source;
}

void CopyLengthList(const std::vector<TLantraCssLength>* Source, std::vector<TLantraCssLength>& Target)
{
    Target.clear();
    if (Source) Target = *Source;
}

void CopySizeList(const std::vector<TLantraCssSize>* Source, std::vector<TLantraCssSize>& Target)
{
    Target.clear();
    if (Source) Target = *Source;
}

void BuildUnitContext(const TLantraElement& E, TLantraUnitContext& Ctx)
{
    // Start from a fresh context so that nothing from an earlier use of Ctx survives.
    Ctx = TLantraUnitContext();
    Ctx.Container = E.Document() ? E.Document()->Container() : nullptr;
    if (Ctx.Container)
        Ctx.Container->GetMediaFeatures(Ctx.Media);
    else
        Ctx.Media.Clear();
    // Without a container 16 px serves as the root size, the same fallback ComputeFont uses for
    // the default font size.
    Ctx.RootFontSize = Ctx.Container ? Ctx.Container->DefaultFontSize() : 16;
    // The root itself keeps the default size, since its own record may not be computed yet when
    // this runs. Other elements climb to the topmost ancestor and use its font size, if that is
    // above zero.
    if (E.Parent()) {
        const TLantraElement* Root = &E;
        while (Root->Parent()) Root = Root->Parent();
        if (Root->Css().FontSizePx() > 0) Ctx.RootFontSize = Root->Css().FontSizePx();
    }
}

namespace {

// One computation of one element's record; the unit context lives as long as the computation.
class TLantraCssComputer {
public:
    explicit TLantraCssComputer(TLantraCssProperties& Target) : Css(Target) {}
    void Compute(TLantraElement& Element, TLantraDocument* Document);

private:
    // The record being filled. Later steps read what earlier ones stored here, such as Color,
    // Display and FontMetrics, so the order in Compute matters.
    TLantraCssProperties& Css;
    // Points at a local of Compute and is set only while Compute runs. The steps dereference it
    // without a test, except ComputeFont, which can build a context of its own.
    TLantraUnitContext* UnitContext = nullptr;

    void ComputeKeywords(TLantraElement& Element);
    void FixDisplay(TLantraElement& Element);
    void ComputeFont(TLantraElement& Element, TLantraDocument* Document);
    void ComputeTextDecoration(TLantraElement& Element);
    void ComputeBoxLengths(TLantraElement& Element);
    void ComputeBorders(TLantraElement& Element);
    void ComputeOther(TLantraElement& Element);
    void ComputeLineHeight(TLantraElement& Element);
    void ComputeBackground(TLantraElement& Element, TLantraDocument* Document);
    void ComputeFlex(TLantraElement& Element);
    void ComputeGrid(TLantraElement& Element);
    void SnapBorderWidth(TLantraCssLength& Width, TLantraElement& Element);
    TLantraWebColor GetBorderColor(TLantraElement& Element, int32_t PropertyId,
                                   const std::function<TLantraWebColor(const TLantraCssProperties&)>& ParentField);
};

// Runs the steps in the order of their needs. Color replaces current colours in decoration,
// borders and backgrounds; the corrected display and float decide how decoration propagates; the
// font gives the metrics on which later lengths are measured. The flex and grid steps come last
// because they may still change Display.
void TLantraCssComputer::Compute(TLantraElement& E, TLantraDocument* Document)
{
    TLantraUnitContext Ctx;
    BuildUnitContext(E, Ctx);
    UnitContext = &Ctx;
    Css.Color = ReadColor(E, lsid_color, true, WebColorBlack(), &TLantraCssProperties::Color);
    ComputeKeywords(E);
    FixDisplay(E);
    ComputeFont(E, Document);
    // Math outside font-size has to wait until here, because the font size, x-height and ch width
    // it may refer to come from ComputeFont. It has to run before the box, border and other
    // readers, which look at the declared values.
    if (TLantraStyle* S = E.DeclaredStyle()) {
        TLantraRelativeUnits U;
        U.FontSize = Css.FontMetrics.FontSize;
        U.RootFontSize = Ctx.RootFontSize;
        U.XHeight = Css.FontMetrics.XHeight;
        U.ChWidth = Css.FontMetrics.ChWidth;
        U.ViewportWidth = Ctx.Media.Width;
        U.ViewportHeight = Ctx.Media.Height;
        S->ResolveAllDeferredMath(U);
    }
    ComputeBoxLengths(E);
    ComputeBorders(E);
    ComputeOther(E);
    ComputeLineHeight(E);
    ComputeBackground(E, Document);
    ComputeFlex(E);
    ComputeGrid(E);
    // Ctx ends with this call, so the pointer to it must not outlive it.
    UnitContext = nullptr;
}

// The bool in each read tells whether the property inherits on its own: visibility passes from
// parent to child without a declaration, while position does not.
void TLantraCssComputer::ComputeKeywords(TLantraElement& E)
{
    Css.Position = ReadKw(E, lsid_position, false, posStatic, &TLantraCssProperties::Position);
    Css.Display = ReadKw(E, lsid_display, false, dispInline, &TLantraCssProperties::Display);
    Css.Visibility = ReadKw(E, lsid_visibility, true, TLantraVisibility::Visible, &TLantraCssProperties::Visibility);
    Css.UserSelect = ReadKw(E, lsid_user_select, true, TLantraUserSelect::Auto, &TLantraCssProperties::UserSelect);
    Css.Float = ReadKw(E, lsid_float, false, efNone, &TLantraCssProperties::Float);
    Css.Clear = ReadKw(E, lsid_clear, false, ecNone, &TLantraCssProperties::Clear);
    Css.Appearance = ReadKw(E, lsid_appearance, false, TLantraAppearance::None, &TLantraCssProperties::Appearance);
    Css.BoxSizing = ReadKw(E, lsid_box_sizing, false, TLantraBoxSizing::ContentBox, &TLantraCssProperties::BoxSizing);
    Css.Overflow = ReadKw(E, lsid_overflow, false, TLantraOverflow::Visible, &TLantraCssProperties::Overflow);
    // Falls back to Css.Overflow, so the line above has to run first. A box with just "overflow:
    // hidden" therefore gets a hidden OverflowX as well.
    Css.OverflowX = ReadKw(E, lsid_overflow_x, false, Css.Overflow, &TLantraCssProperties::OverflowX);
    Css.TextAlign = ReadKw(E, lsid_text_align, true, TLantraTextAlign::Left, &TLantraCssProperties::TextAlign);
    // The property is read twice: the keyword here and a length in ComputeOther. A declaration is
    // of one kind, so the read that does not match it gets its default, Baseline here or keyword 0
    // there.
    Css.VerticalAlign =
        ReadKw(E, lsid_vertical_align, false, TLantraVerticalAlign::Baseline, &TLantraCssProperties::VerticalAlign);
    Css.TextTransform =
        ReadKw(E, lsid_text_transform, true, TLantraTextTransform::None, &TLantraCssProperties::TextTransform);
    Css.WhiteSpace = ReadKw(E, lsid_white_space, true, TLantraWhiteSpace::Normal, &TLantraCssProperties::WhiteSpace);
    Css.OverflowWrap =
        ReadKw(E, lsid_overflow_wrap, true, TLantraOverflowWrap::Normal, &TLantraCssProperties::OverflowWrap);
    Css.CaptionSide = ReadKw(E, lsid_caption_side, true, TLantraCaptionSide::Top, &TLantraCssProperties::CaptionSide);
}

// CSS 2.2, 9.7 relationships between display, position and float; replaced inline boxes are
// atomic inlines.
void TLantraCssComputer::FixDisplay(TLantraElement& E)
{
    // Turns inline and table-part displays into block-level ones. The range test relies on the
    // display constants from table caption to row group being consecutive numbers with nothing
    // else in between. A list item changes only where the caller asks for it.
    auto MapOut = [this](bool ListItemToo) {
        if (Css.Display == dispInlineTable)
            Css.Display = dispTable;
        else if (Css.Display == dispInline || Css.Display == dispInlineBlock ||
                 (Css.Display >= dispTableCaption && Css.Display <= dispTableRowGroup) ||
                 (ListItemToo && Css.Display == dispListItem))
            Css.Display = dispBlock;
    };
    // The first matching case wins, so the order is a ranking: a box that is not shown has no use
    // for float, absolute or fixed position overrides float, and a float is handled before the
    // root and replaced rules.
    if (Css.Display == dispNone) {
        Css.Float = efNone;
    } else if (Css.Position == posAbsolute || Css.Position == posFixed) {
        Css.Float = efNone;
        MapOut(false);
    } else if (Css.Float != efNone) {
        MapOut(false);
    } else if (!E.Parent()) {
        // For the root a list item becomes a block too, unlike for floated or positioned boxes,
        // which keep it.
        MapOut(true);
    } else if (E.IsReplaced() && Css.Display == dispInline) {
        Css.Display = dispInlineBlock;
    }
}

void TLantraCssComputer::ComputeFont(TLantraElement& E, TLantraDocument* Document)
{
    TLantraUnitContext Local;
    // Inside Compute the shared context is used; the local one is built only when UnitContext is
    // not set.
    if (!UnitContext) BuildUnitContext(E, Local);
    const TLantraUnitContext& Ctx = UnitContext ? *UnitContext : Local;
    TLantraContainer* Host = Ctx.Container;
    const TLantraElement* Parent = E.Parent();
    Css.FontFamily = ReadStr(E, lsid_font_family, true, Host ? Host->DefaultFontName() : std::string("serif"),
                             &TLantraCssProperties::FontFamily);
    const float D = Host ? Host->DefaultFontSize() : 16;
    // Percentages, em and the relative keywords are measured on the parent's size. The root uses
    // the container's default, so 200% on a root with default 16 gives 32.
    const float P = Parent ? Parent->Css().FontSizePx() : D;
    // Math in font-size is resolved ahead of the rest and with the parent's size as em, because
    // the element's own size is the value being worked out. The other deferred math waits in
    // Compute for that result.
    if (TLantraStyle* S = E.DeclaredStyle()) {
        TLantraRelativeUnits U;
        U.FontSize = P;
        U.RootFontSize = Ctx.RootFontSize;
        U.ViewportWidth = Ctx.Media.Width;
        U.ViewportHeight = Ctx.Media.Height;
        S->ResolveDeferredMath(lsid_font_size, U);
    }
    // Tells a size declared on this element from an inherited one; the monospace adjustment below
    // applies only to the latter.
    const TLantraPropertyValue* Own = Declared(E, lsid_font_size);
    // Keyword 3 is the default. In the size table that column equals the base size, so an
    // undeclared root ends at the container's default when that is a whole number from 9 to 16.
    const TLantraCssLength L = ReadLen(E, lsid_font_size, true, Kw(3), &TLantraCssProperties::FontSize);
    const bool Monospace = IsMonospaceFamily(Css.FontFamily);
    float Size;
    bool FromKeyword = false;
    // Keywords take 13 as their base in a monospace family, so they need no further adjustment and
    // FromKeyword keeps them out of it.
    if (L.Predefined) {
        FromKeyword = true;
        Size = KeywordFontSize(L.Keyword, Monospace ? 13 : D, P);
    } else if (L.Units == cssUnitsPercentage) {
        Size = P * L.Value / 100;
    } else if (L.Units >= cssUnitsCqw && L.Units <= cssUnitsCqmax) {
        Size = ContainerFontSize(L, Parent, Ctx.Media);
    } else {
        // The element's own metrics do not exist yet, so font-relative units are measured on the
        // parent's size. A size inherited from a parent also comes through here, as the plain
        // number stored at the end of the parent's own computation.
        TLantraFontMetrics M;
        M.FontSize = P;
        M.XHeight = P;
        M.ChWidth = 0;
        Size = ResolveUnits(L, M, Ctx);
    }
    // An inherited size is rescaled when the family changes between monospace and others: 32 px of
    // serif becomes 26 px in a monospace child, and a non-monospace child of that one goes back to
    // 32. Sizes declared as a length on this element are left as written.
    if (Parent && !FromKeyword && !(Own && Own->Kind == vkLength)) {
        const bool ParentMono = IsMonospaceFamily(Parent->Css().FontFamily);
        if (Monospace && !ParentMono)
            Size = Size * 13 / 16;
        else if (!Monospace && ParentMono)
            Size = Size * 16 / 13;
    }
    // NaN needs its own test: it compares false with both limits and would otherwise pass through
    // into the font and each length based on it.
    if (std::isnan(Size) || Size < 0) Size = 0;
    if (Size > 10000) Size = 10000;
    // Stored as a computed number, so children inherit the result and not the em or percentage.
    // With a 20 px parent, 1.5em gives 30, and a child without a declaration gets 30 again, not
    // 45.
    Css.FontSize = TLantraCssLength::FromValue(cssUnitsNone, Size);

    const TLantraCssLength W = ReadLen(E, lsid_font_weight, true, Kw(0), &TLantraCssProperties::FontWeight);
    // Keywords are turned into numbers here for the same reason: a child of a "bolder" element
    // inherits 700 and is not made bolder a second time.
    Css.FontWeight = W.Predefined ? TLantraCssLength::FromValue(cssUnitsNone, KeywordFontWeight(W.Keyword, Parent)) : W;
    Css.FontStyle = ReadKw(E, lsid_font_style, true, TLantraFontStyle::Normal, &TLantraCssProperties::FontStyle);
    Css.FontVariant =
        ReadKw(E, lsid_font_variant, true, TLantraFontVariant::Normal, &TLantraCssProperties::FontVariant);

    // Has to run before the description is built, since the decoration and emphasis fields go into
    // it.
    ComputeTextDecoration(E);

    TLantraFontDescription Desc;
    Desc.Init();
    Desc.Family = Css.FontFamily;
    // The font is requested in whole pixels, while Css.FontSize keeps the fraction. A size of 13.4
    // asks for a 13 px font but still counts as 13.4 for line-height.
    Desc.Size = std::nearbyint(Size);
    // The font description is the canvas's record: the keyword numbers as bytes.
    Desc.Style = static_cast<uint8_t>(Css.FontStyle);
    Desc.Variant = static_cast<uint8_t>(Css.FontVariant);
    Desc.Weight = static_cast<int32_t>(std::nearbyint(Css.FontWeight.GetValue()));
    Desc.DecorationLine = Css.TextDecorationLine;
    Desc.DecorationThickness = Css.TextDecorationThickness;
    Desc.DecorationStyle = static_cast<uint8_t>(Css.TextDecorationStyle);
    Desc.DecorationColor = Css.TextDecorationColor;
    Desc.EmphasisStyle = Css.TextEmphasisStyle;
    Desc.EmphasisColor = Css.TextEmphasisColor;
    Desc.EmphasisPosition = Css.TextEmphasisPosition;
    // Either branch has to leave FontMetrics usable, because the steps after this one measure
    // their lengths and the normal line height on it.
    if (Document) {
        Css.Font = Document->GetFont(Desc, Css.FontMetrics);
    } else {
        // With no document there is no font to ask, so the metrics are estimated from the size: 16
        // px gives a height of 16 and an x-height and ch width of 8.
        Css.Font = 0;
        Css.FontMetrics = TLantraFontMetrics();
        Css.FontMetrics.FontSize = Size;
        Css.FontMetrics.Height = Size;
        Css.FontMetrics.XHeight = Size * 0.5f;
        Css.FontMetrics.ChWidth = Size * 0.5f;
    }
}

// Text decoration propagates to in-flow descendants; emphasis inherits.
void TLantraCssComputer::ComputeTextDecoration(TLantraElement& E)
{
    const TLantraElement* Parent = E.Parent();
    // Inline-level boxes laid out as a unit, floats and positioned boxes stop the parent's
    // decoration. The test uses Display as FixDisplay left it, before the flex and grid steps may
    // turn an item into a block.
    const bool Propagate =
        !(Css.Display == dispInlineBlock || Css.Display == dispInlineTable || Css.Display == dispInlineFlex ||
          Css.Float != efNone || Css.Position == posAbsolute || Css.Position == posFixed);
    Css.TextDecorationLine = Read<int32_t>(
        E, lsid_text_decoration_line, vkKeyword, Propagate, 0, [](const TLantraPropertyValue& V) { return V.Keyword; },
        &TLantraCssProperties::TextDecorationLine);
    // The lines are bit flags and add up. An element declaring flag 1 inside a parent with flag 4
    // gets 5, and one that declares 0 still shows the parent's lines.
    if (Propagate && Parent) Css.TextDecorationLine |= Parent->Css().TextDecorationLine;
    // Thickness, style and colour matter only where a line is drawn, so they are read only in that
    // case.
    if (Css.TextDecorationLine != 0) {
        Css.TextDecorationThickness = ReadLen(E, lsid_text_decoration_thickness, Propagate, Kw(0),
                                              &TLantraCssProperties::TextDecorationThickness);
        Css.TextDecorationStyle = ReadKw(E, lsid_text_decoration_style, Propagate, TLantraTextDecorationStyle::Solid,
                                         &TLantraCssProperties::TextDecorationStyle);
        Css.TextDecorationColor = ReadColor(E, lsid_text_decoration_color, Propagate, WebColorCurrentColor(),
                                            &TLantraCssProperties::TextDecorationColor);
        // The colour is made concrete on this element, so a descendant with another text colour
        // inherits the colour of the line and not its own.
        if (Css.TextDecorationColor.IsCurrentColor) Css.TextDecorationColor = Css.Color;
    } else {
        Css.TextDecorationThickness = Kw(0);
        Css.TextDecorationColor = WebColorCurrentColor();
    }

    Css.TextEmphasisStyle =
        ReadStr(E, lsid_text_emphasis_style, true, std::string(), &TLantraCssProperties::TextEmphasisStyle);
    Css.TextEmphasisPosition = Read<int32_t>(
        E, lsid_text_emphasis_position, vkKeyword, true, 0, [](const TLantraPropertyValue& V) { return V.Keyword; },
        &TLantraCssProperties::TextEmphasisPosition);
    Css.TextEmphasisColor =
        ReadColor(E, lsid_text_emphasis_color, true, WebColorCurrentColor(), &TLantraCssProperties::TextEmphasisColor);
    if (Css.TextEmphasisColor.IsCurrentColor) Css.TextEmphasisColor = Css.Color;
    if (Parent) {
        const TLantraCssProperties& PC = Parent->Css();
        if (Css.TextEmphasisStyle.empty() || Css.TextEmphasisStyle == "initial" || Css.TextEmphasisStyle == "unset")
            Css.TextEmphasisStyle = PC.TextEmphasisStyle;
        if (WebColorsEqual(Css.TextEmphasisColor, WebColorCurrentColor())) Css.TextEmphasisColor = PC.TextEmphasisColor;
        Css.TextEmphasisPosition |= PC.TextEmphasisPosition;
    }
}

void TLantraCssComputer::ComputeBoxLengths(TLantraElement& E)
{
    const TLantraUnitContext& Ctx = *UnitContext;
    // Works on a copy taken by value, so neither the declared value nor a field read from the
    // parent is changed by the conversion.
    auto Resolve = [&](TLantraCssLength L) {
        ResolveLengthInPlace(L, Css.FontMetrics, Ctx);
        return L;
    };
    // Undeclared sizes are stored as keyword 0 and not as 0 px, so layout can tell an unset width
    // from a width of zero. Margins and paddings below have no such need and start at 0 px.
    Css.Width = Resolve(ReadLenNoInherit(E, lsid_width, Kw(0), &TLantraCssProperties::Width));
    Css.Height = Resolve(ReadLenNoInherit(E, lsid_height, Kw(0), &TLantraCssProperties::Height));
    Css.MinWidth = Resolve(ReadLenNoInherit(E, lsid_min_width, Kw(0), &TLantraCssProperties::MinWidth));
    Css.MinHeight = Resolve(ReadLenNoInherit(E, lsid_min_height, Kw(0), &TLantraCssProperties::MinHeight));
    Css.MaxWidth = Resolve(ReadLenNoInherit(E, lsid_max_width, Kw(0), &TLantraCssProperties::MaxWidth));
    Css.MaxHeight = Resolve(ReadLenNoInherit(E, lsid_max_height, Kw(0), &TLantraCssProperties::MaxHeight));
    Css.MarginLeft = Resolve(ReadLenNoInherit(E, lsid_margin_left, Px(0), &TLantraCssProperties::MarginLeft));
    Css.MarginRight = Resolve(ReadLenNoInherit(E, lsid_margin_right, Px(0), &TLantraCssProperties::MarginRight));
    Css.MarginTop = Resolve(ReadLenNoInherit(E, lsid_margin_top, Px(0), &TLantraCssProperties::MarginTop));
    Css.MarginBottom = Resolve(ReadLenNoInherit(E, lsid_margin_bottom, Px(0), &TLantraCssProperties::MarginBottom));
    Css.PaddingLeft = Resolve(ReadLenNoInherit(E, lsid_padding_left, Px(0), &TLantraCssProperties::PaddingLeft));
    Css.PaddingRight = Resolve(ReadLenNoInherit(E, lsid_padding_right, Px(0), &TLantraCssProperties::PaddingRight));
    Css.PaddingTop = Resolve(ReadLenNoInherit(E, lsid_padding_top, Px(0), &TLantraCssProperties::PaddingTop));
    Css.PaddingBottom = Resolve(ReadLenNoInherit(E, lsid_padding_bottom, Px(0), &TLantraCssProperties::PaddingBottom));
}

// Not inherited; absent and current colours are the element's Color.
TLantraWebColor TLantraCssComputer::GetBorderColor(
    TLantraElement& E, int32_t Id, const std::function<TLantraWebColor(const TLantraCssProperties&)>& ParentField)
{
    // With "inherit" this reads the parent's computed colour, which has already been through this
    // function and so was made concrete with the parent's Color, not with this element's.
    const TLantraWebColor C = ReadColor(E, Id, false, Css.Color, ParentField);
    return C.IsCurrentColor ? Css.Color : C;
}

void TLantraCssComputer::SnapBorderWidth(TLantraCssLength& W, TLantraElement& E)
{
    // Keywords and percentages have no px value to round here and stay as they are.
    if (W.Predefined || W.Units == cssUnitsPercentage) return;
    TLantraUnitContext Fresh;
    BuildUnitContext(E, Fresh);
    float X = ResolveUnits(W, Css.FontMetrics, Fresh);
    // Widths become whole pixels. A thin line is raised to 1 so that it does not vanish, and
    // others are cut down: 0.4 becomes 1, 2.7 becomes 2, and 0 stays 0.
    X = (X > 0 && X < 1) ? 1 : std::floor(X);
    W = Px(X);
}

void TLantraCssComputer::ComputeBorders(TLantraElement& E)
{
    using TSide = TLantraCssBorderSide TLantraCssBorders::*;
    const TSide Sides[4] = {&TLantraCssBorders::Left, &TLantraCssBorders::Right, &TLantraCssBorders::Top,
                            &TLantraCssBorders::Bottom};
    // The property ids of each group must be consecutive in the order top, right, bottom, left.
    // Offset pairs with Sides entry by entry: Sides starts with Left, hence 3. Changing the order
    // of one array means changing the other.
    const int32_t Offset[4] = {3, 1, 0, 2}; // from the top longhand of each group
    for (int i = 0; i < 4; ++i) {
        const TSide Side = Sides[i];
        // Captures the member pointer, so the same three reads serve whichever side the loop is
        // on, in the parent's record as well as in this one.
        auto ParentSide = [Side](const TLantraCssProperties& P) -> const TLantraCssBorderSide& {
            return P.Borders.*Side;
        };
        TLantraCssBorderSide& Own = Css.Borders.*Side;
        Own.Color = GetBorderColor(E, lsid_border_top_color + Offset[i],
                                   [&](const TLantraCssProperties& P) { return ParentSide(P).Color; });
        // Style comes before width because it decides whether a width is read at all.
        Own.Style = ReadKw(E, lsid_border_top_style + Offset[i], false, TLantraBorderStyle::None,
                           [&](const TLantraCssProperties& P) { return ParentSide(P).Style; });
        // Relies on None and Hidden being the lowest values of the enum; a new style has to be
        // added after them.
        if (Own.Style <= TLantraBorderStyle::Hidden) {
            Own.Width = Px(0); // none and hidden have no width whatever was declared
        } else {
            // A side with a visible style but no declared width gets 3 px.
            Own.Width = ReadLenNoInherit(E, lsid_border_top_width + Offset[i], Px(3),
                                         [&](const TLantraCssProperties& P) { return ParentSide(P).Width; });
        }
        SnapBorderWidth(Own.Width, E);
    }
    // The order has to match the eight consecutive radius ids that start at the top left X: four X
    // radii, then four Y radii, both clockwise from the top left.
    TLantraCssLength* Radii[8] = {&Css.TopLeftX, &Css.TopRightX, &Css.BottomRightX, &Css.BottomLeftX,
                                  &Css.TopLeftY, &Css.TopRightY, &Css.BottomRightY, &Css.BottomLeftY};
    for (int i = 0; i < 8; ++i) {
        const TLantraPropertyValue* V = Declared(E, lsid_border_top_left_radius_x + i);
        // Only a declared length counts; without one the corner is square. The box size is not
        // known yet, so ResolveCornerRadii does the measuring against width and height later.
        TLantraCssLength L = V && V->Kind == vkLength ? V->Length : Px(0);
        ResolveLengthInPlace(L, Css.FontMetrics, *UnitContext);
        *Radii[i] = L;
    }
    Css.OutlineStyle =
        ReadKw(E, lsid_outline_style, false, TLantraBorderStyle::None, &TLantraCssProperties::OutlineStyle);
    // As with borders, a style of none or hidden means no width, whatever was declared.
    if (Css.OutlineStyle > TLantraBorderStyle::Hidden) {
        // OutlineWidth is stored as a plain px number, so the parent's value is wrapped into a
        // length to fit what ReadLen expects.
        TLantraCssLength W = ReadLenNoInherit(E, lsid_outline_width, Px(3),
                                              [](const TLantraCssProperties& P) { return Px(P.OutlineWidth); });
        ResolveLengthInPlace(W, Css.FontMetrics, *UnitContext);
        Css.OutlineWidth = W.GetValue();
    } else {
        Css.OutlineWidth = 0;
    }
    Css.OutlineColor =
        GetBorderColor(E, lsid_outline_color, [](const TLantraCssProperties& P) { return P.OutlineColor; });
    Css.BorderCollapse =
        ReadKw(E, lsid_border_collapse, true, TLantraBorderCollapse::Separate, &TLantraCssProperties::BorderCollapse);
    Css.TableLayout = ReadKw(E, lsid_table_layout, false, TLantraTableLayout::Auto, &TLantraCssProperties::TableLayout);
    Css.BorderSpacingX = ReadLen(E, lsid__lantra_border_spacing_x, true, Px(0), &TLantraCssProperties::BorderSpacingX);
    Css.BorderSpacingY = ReadLen(E, lsid__lantra_border_spacing_y, true, Px(0), &TLantraCssProperties::BorderSpacingY);
    // Resolving before the values are stored means children inherit px: 0.5em at a 16 px font is 8
    // px, and a child with a 32 px font still gets 8.
    ResolveLengthInPlace(Css.BorderSpacingX, Css.FontMetrics, *UnitContext);
    ResolveLengthInPlace(Css.BorderSpacingY, Css.FontMetrics, *UnitContext);
}

void TLantraCssComputer::ComputeOther(TLantraElement& E)
{
    const TLantraUnitContext& Ctx = *UnitContext;
    auto Resolve = [&](TLantraCssLength L) {
        ResolveLengthInPlace(L, Css.FontMetrics, Ctx);
        return L;
    };
    Css.Left = Resolve(ReadLenNoInherit(E, lsid_left, Kw(0), &TLantraCssProperties::Left));
    Css.Right = Resolve(ReadLenNoInherit(E, lsid_right, Kw(0), &TLantraCssProperties::Right));
    Css.Top = Resolve(ReadLenNoInherit(E, lsid_top, Kw(0), &TLantraCssProperties::Top));
    Css.Bottom = Resolve(ReadLenNoInherit(E, lsid_bottom, Kw(0), &TLantraCssProperties::Bottom));
    // Kept as a length and not resolved, because keyword 0 has to stay distinct from a declared
    // z-index of 0.
    Css.ZIndexLength = ReadLenNoInherit(E, lsid_z_index, Kw(0), &TLantraCssProperties::ZIndexLength);
    Css.Content = ReadStr(E, lsid_content, false, std::string(), &TLantraCssProperties::Content);
    Css.Cursor = ReadStr(E, lsid_cursor, true, "auto", &TLantraCssProperties::Cursor);
    // The text is kept beside the parsed list because it is what a child with a declared "inherit"
    // copies; that child then parses it again.
    Css.TransformText = ReadStr(E, lsid_transform, false, std::string(), &TLantraCssProperties::TransformText);
    Css.Transforms = ParseTransformList(Css.TransformText);
    Css.TransformOriginText =
        ReadStr(E, lsid_transform_origin, false, std::string(), &TLantraCssProperties::TransformOriginText);
    // An empty text still sets both origins, to the centre of the box.
    ParseTransformOrigin(Css.TransformOriginText, Css.TransformOriginX, Css.TransformOriginY);
    Css.TextIndent = Resolve(ReadLen(E, lsid_text_indent, true, Px(0), &TLantraCssProperties::TextIndent));
    // The second read of vertical-align, for lengths and percentages. Keyword 0 here means that
    // the keyword stored by ComputeKeywords applies.
    Css.VerticalAlignLength =
        Resolve(ReadLenNoInherit(E, lsid_vertical_align, Kw(0), &TLantraCssProperties::VerticalAlignLength));
    Css.ListStyleType =
        ReadKw(E, lsid_list_style_type, true, TLantraListStyleType::Disc, &TLantraCssProperties::ListStyleType);
    Css.ListStylePosition = ReadKw(E, lsid_list_style_position, true, TLantraListStylePosition::Outside,
                                   &TLantraCssProperties::ListStylePosition);
    Css.ListStyleImage = ReadStr(E, lsid_list_style_image, true, std::string(), &TLantraCssProperties::ListStyleImage);
    // The base URL inherits like the image does, so an image taken from the parent is loaded with
    // the base that belongs to it.
    if (!Css.ListStyleImage.empty()) {
        Css.ListStyleImageBaseUrl = ReadStr(E, lsid_list_style_image_baseurl, true, std::string(),
                                            &TLantraCssProperties::ListStyleImageBaseUrl);
        if (Ctx.Container) Ctx.Container->LoadImage(Css.ListStyleImage, Css.ListStyleImageBaseUrl, true);
    }
    // The integer is carried in the Keyword field of the value, which is why an ordinary number is
    // read with the keyword kind.
    Css.Order = Read<int32_t>(
        E, lsid_order, vkKeyword, false, 0, [](const TLantraPropertyValue& V) { return V.Keyword; },
        &TLantraCssProperties::Order);
    Css.Opacity = ReadNum(E, lsid_opacity, false, 1, &TLantraCssProperties::Opacity);
    float R = ReadNum(E, lsid_aspect_ratio, false, 0, &TLantraCssProperties::AspectRatio);
    // Written as a negated test so that NaN also ends up as 0, the default that stands for no
    // ratio. Real ratios are held between 0.001 and 1000, so dividing by one cannot blow a size up
    // without limit.
    if (!(R > 0))
        R = 0;
    else
        R = std::clamp(R, 0.001f, 1000.0f);
    Css.AspectRatio = R;
}

// What is stored in LineHeight decides what children inherit. At a font size of 20, both 1.5 and
// 150% give 30 px here. A child with a 10 px font gets 15 px from the factor, which is kept, but
// 30 px from the percentage, which is stored as px.
void TLantraCssComputer::ComputeLineHeight(TLantraElement& E)
{
    const TLantraCssLength L = ReadLen(E, lsid_line_height, true, Kw(0), &TLantraCssProperties::LineHeight);
    // The exact font size is used here, not the rounded one the font was requested with.
    const float Size = Css.FontSize.Value;
    if (L.Predefined) {
        // The keyword itself is kept, so a child takes the height of its own font and not the
        // parent's height in px.
        Css.LineHeight = L;
        Css.LineHeightPx = Css.FontMetrics.Height;
    } else if (L.Units == cssUnitsPercentage) {
        Css.LineHeightPx = L.Value / 100 * Size;
        Css.LineHeight = Px(Css.LineHeightPx);
    } else if (L.Units == cssUnitsNone) {
        Css.LineHeightPx = L.Value * Size;
        Css.LineHeight = L;
    } else {
        // A px value inherited from a parent arrives here as well, since percentages and other
        // units were stored as px.
        Css.LineHeightPx = ResolveUnits(L, Css.FontMetrics, *UnitContext);
        Css.LineHeight = Px(Css.LineHeightPx);
    }
}

namespace {

// Passed as the deleter of each background created in this code; a background made elsewhere for
// the same pointer type needs a deleter that matches its allocation.
void DeleteBackground(TLantraBackground* P)
{
    delete P;
}

// A none layer carries nothing but its place: the layer count, the value lists it cycles and the
// colour layer's clip depend on how many there are, so they are kept and counted, not dropped.
bool OnlyNoneLayers(const TLantraBackground& B)
{
    // An empty list also gives true, so a background with no layers can be shared.
    return std::all_of(B.Images.begin(), B.Images.end(), [](const auto& I) { return I->Kind == 0; });
}

// Records whose backgrounds hold no images but none layers may be shared between elements
// (Lantra.CssProperties).
const TLantraBackgroundOps SharedBackgroundOps = {
    OnlyNoneLayers,
    [](const TLantraBackground& B) {
        // The images are held by unique pointers and cannot be copied as a list. New default
        // images stand in for the none layers, which is correct only for backgrounds that pass
        // OnlyNoneLayers: a real image or gradient would be lost.
        TLantraBackgroundPtr R(new TLantraBackground, DeleteBackground);
        R->Images.reserve(B.Images.size());
        for (size_t I = 0; I < B.Images.size(); ++I) R->Images.push_back(std::make_unique<TLantraImage>());
        R->BaseUrl = B.BaseUrl;
        R->Color = B.Color;
        R->Attachments = B.Attachments;
        R->PositionsX = B.PositionsX;
        R->PositionsY = B.PositionsY;
        R->Sizes = B.Sizes;
        R->Repeats = B.Repeats;
        R->Clips = B.Clips;
        R->Origins = B.Origins;
        return R;
    },
    [](const TLantraBackground& A, const TLantraBackground& B) {
        // With equal counts and only none layers on both sides, the images themselves need no
        // comparison. The fields compared here and those copied above have to stay in step: a
        // field added to the background belongs in both, or records that differ could be taken as
        // equal.
        return A.Images.size() == B.Images.size() && OnlyNoneLayers(A) && OnlyNoneLayers(B) && A.BaseUrl == B.BaseUrl &&
               A.Color == B.Color && A.Attachments == B.Attachments && A.PositionsX == B.PositionsX &&
               A.PositionsY == B.PositionsY && A.Sizes == B.Sizes && A.Repeats == B.Repeats && A.Clips == B.Clips &&
               A.Origins == B.Origins;
    },
};

} // namespace

void TLantraCssComputer::ComputeBackground(TLantraElement& E, TLantraDocument* Document)
{
    if (!Css.Background) {
        // Once, and safely for views on several threads.
        static const bool Installed = (BackgroundOps = SharedBackgroundOps, true);
        (void)Installed;
        // Created on the first computation and reused by later ones, which is why the code below
        // replaces or clears the old contents.
        Css.Background = TLantraBackgroundPtr(new TLantraBackground, DeleteBackground);
    }
    TLantraBackground& B = *Css.Background;
    const TLantraUnitContext& Ctx = *UnitContext;
    const TLantraPropertyValue* C = Declared(E, lsid_background_color);
    // The colour is not inherited by default. A declared current colour becomes the element's
    // Color, "inherit" takes the parent's if the parent has a background, and everything else ends
    // as transparent.
    if (C && C->Kind == vkColor)
        B.Color = C->Color.IsCurrentColor ? Css.Color : C->Color;
    else if (IsInheritValue(C) && E.Parent() && E.Parent()->Css().Background)
        B.Color = E.Parent()->Css().Background->Color;
    else
        B.Color = WebColorTransparent();
    auto LengthList = [&](int32_t Id, std::vector<TLantraCssLength>& Out, const TLantraCssLength& Def) {
        const TLantraPropertyValue* V = Declared(E, Id);
        CopyLengthList(V && V->Kind == vkLengthList ? V->LengthList.get() : nullptr, Out);
        // An empty list gets the default, so code that cycles through the values for several
        // layers has at least one to use. The conversion below then covers declared and default
        // entries alike.
        if (Out.empty()) Out.push_back(Def);
        for (auto& L : Out) ResolveLengthInPlace(L, Css.FontMetrics, Ctx);
    };
    LengthList(lsid_background_position_x, B.PositionsX, Pct(0));
    LengthList(lsid_background_position_y, B.PositionsY, Pct(0));
    const TLantraPropertyValue* S = Declared(E, lsid_background_size);
    CopySizeList(S && S->Kind == vkSizeList ? S->SizeList.get() : nullptr, B.Sizes);
    if (B.Sizes.empty()) B.Sizes.push_back({Kw(0), Kw(0)});
    // Runs on the copy in the record, so the declared list keeps its original units for the next
    // computation.
    for (auto& Sz : B.Sizes) {
        ResolveLengthInPlace(Sz.Width, Css.FontMetrics, Ctx);
        ResolveLengthInPlace(Sz.Height, Css.FontMetrics, Ctx);
    }
    auto IntList = [&](int32_t Id, std::vector<int32_t>& Out, int32_t Def) {
        const TLantraPropertyValue* V = Declared(E, Id);
        CopyIntList(V && V->Kind == vkIntList ? V->IntList.get() : nullptr, Out);
        if (Out.empty()) Out.push_back(Def);
    };
    IntList(lsid_background_attachment, B.Attachments, 0);
    IntList(lsid_background_repeat, B.Repeats, 0);
    IntList(lsid_background_clip, B.Clips, 0);
    IntList(lsid_background_origin, B.Origins, 1);
    const TLantraPropertyValue* Base = Declared(E, lsid_background_image_baseurl);
    B.BaseUrl = Base && Base->Kind == vkString ? Base->Text : std::string();
    // Without this a restyle would add the new layers to those of the previous computation.
    B.Images.clear();
    const TLantraPropertyValue* Img = Declared(E, lsid_background_image);
    // Tokens that still contain a variable or deferred math cannot be read as images, so the
    // element gets no layers from them. Tokens that yield no image are skipped one by one.
    if (Img && Img->Kind == vkTokens && Img->Tokens && !Img->HasVar && !Img->DeferredMath)
        for (const auto& T : *Img->Tokens)
            if (auto I = TLantraImage::FromToken(*T)) B.Images.push_back(std::move(I));
    for (auto& I : B.Images) {
        // Loading is requested during style computation, ahead of layout and painting; without a
        // container the layer stays in the list and nothing is requested.
        if (I->Kind == 1 && !I->Url.empty() && Ctx.Container) Ctx.Container->LoadImage(I->Url, B.BaseUrl, true);
        // Gradient lengths may be font-relative, and the metrics are at hand here, so they are
        // converted before the record is used for painting. Colour stops without a position are
        // left alone.
        if (I->Kind == 2 && I->Gradient) {
            ResolveLengthInPlace(I->Gradient->PositionX, Css.FontMetrics, Ctx);
            ResolveLengthInPlace(I->Gradient->PositionY, Css.FontMetrics, Ctx);
            ResolveLengthInPlace(I->Gradient->RadiusX, Css.FontMetrics, Ctx);
            ResolveLengthInPlace(I->Gradient->RadiusY, Css.FontMetrics, Ctx);
            for (auto& St : I->Gradient->Stops)
                if (St->HasPosition) ResolveLengthInPlace(St->Position, Css.FontMetrics, Ctx);
        }
    }
    (void)Document;
}

// Covers two separate roles. The element's own Display makes it a container, the parent's Display
// makes it an item, and a nested flex box goes through both parts.
void TLantraCssComputer::ComputeFlex(TLantraElement& E)
{
    const TLantraUnitContext& Ctx = *UnitContext;
    if (IsFlex(Css.Display)) {
        Css.FlexDirection =
            ReadKw(E, lsid_flex_direction, false, TLantraFlexDirection::Row, &TLantraCssProperties::FlexDirection);
        Css.FlexWrap = ReadKw(E, lsid_flex_wrap, false, TLantraFlexWrap::Nowrap, &TLantraCssProperties::FlexWrap);
        Css.JustifyContent = ReadKw(E, lsid_justify_content, false, TLantraJustifyContent::FlexStart,
                                    &TLantraCssProperties::JustifyContent);
        Css.AlignItems = ReadKw(E, lsid_align_items, false, TLantraAlign::Normal, &TLantraCssProperties::AlignItems);
        Css.AlignContent =
            ReadKw(E, lsid_align_content, false, TLantraAlignContent::Stretch, &TLantraCssProperties::AlignContent);
        Css.RowGap = ReadLenNoInherit(E, lsid_row_gap, Px(0), &TLantraCssProperties::RowGap);
        Css.ColumnGap = ReadLenNoInherit(E, lsid_column_gap, Px(0), &TLantraCssProperties::ColumnGap);
        ResolveLengthInPlace(Css.RowGap, Css.FontMetrics, Ctx);
        ResolveLengthInPlace(Css.ColumnGap, Css.FontMetrics, Ctx);
    }
    // Read outside both tests, so it is set for elements that are neither flex containers nor flex
    // items too.
    Css.AlignSelf = ReadKw(E, lsid_align_self, false, TLantraAlign::Auto, &TLantraCssProperties::AlignSelf);
    if (E.Parent() && IsFlex(E.Parent()->Css().Display)) {
        Css.FlexGrow = ReadNum(E, lsid_flex_grow, false, 0, &TLantraCssProperties::FlexGrow);
        Css.FlexShrink = ReadNum(E, lsid_flex_shrink, false, 1, &TLantraCssProperties::FlexShrink);
        Css.FlexBasis = ReadLenNoInherit(E, lsid_flex_basis, Kw(0), &TLantraCssProperties::FlexBasis);
        // A number without a unit is not a valid basis unless it is zero: 5 falls back to keyword
        // 0, while 0 is kept as a length.
        if (!Css.FlexBasis.Predefined && Css.FlexBasis.Units == cssUnitsNone && Css.FlexBasis.Value != 0)
            Css.FlexBasis = Kw(0);
        ResolveLengthInPlace(Css.FlexBasis, Css.FontMetrics, Ctx);
        // Comes after the container part so that part sees the display as declared. An inline-flex
        // item becomes flex and stays a container either way, as IsFlex accepts both.
        Blockify(Css.Display);
    }
}

void TLantraCssComputer::ComputeGrid(TLantraElement& E)
{
    const TLantraUnitContext& Ctx = *UnitContext;
    auto Tracks = [&](int32_t Id, std::unique_ptr<std::vector<TLantraCssLength>>& Field) {
        const TLantraPropertyValue* V = Declared(E, Id);
        // Track lists follow the current declarations: a restyle that removed them clears them.
        if (!V || V->Kind != vkLengthList || !V->LengthList) {
            Field.reset();
            return;
        }
        // Makes an owned copy, so converting the tracks does not touch the declared list.
        Field = std::make_unique<std::vector<TLantraCssLength>>(*V->LengthList);
        for (auto& L : *Field) ResolveLengthInPlace(L, Css.FontMetrics, Ctx);
    };
    // Reads some of the same fields as ComputeFlex. The two do not collide, because Display cannot
    // be flex and grid at once.
    if (IsGrid(Css.Display)) {
        Tracks(lsid_grid_template_columns, Css.GridTemplateColumns);
        Tracks(lsid_grid_template_rows, Css.GridTemplateRows);
        Css.JustifyItems =
            ReadKw(E, lsid_justify_items, false, TLantraAlign::Normal, &TLantraCssProperties::JustifyItems);
        Css.AlignItems = ReadKw(E, lsid_align_items, false, TLantraAlign::Normal, &TLantraCssProperties::AlignItems);
        Css.AlignContent =
            ReadKw(E, lsid_align_content, false, TLantraAlignContent::Stretch, &TLantraCssProperties::AlignContent);
        Css.JustifyContent = ReadKw(E, lsid_justify_content, false, TLantraJustifyContent::FlexStart,
                                    &TLantraCssProperties::JustifyContent);
        Css.RowGap = ReadLenNoInherit(E, lsid_row_gap, Px(0), &TLantraCssProperties::RowGap);
        Css.ColumnGap = ReadLenNoInherit(E, lsid_column_gap, Px(0), &TLantraCssProperties::ColumnGap);
        ResolveLengthInPlace(Css.RowGap, Css.FontMetrics, Ctx);
        ResolveLengthInPlace(Css.ColumnGap, Css.FontMetrics, Ctx);
    } else {
        // A box that is no longer a grid gives up its track lists, so none from an earlier
        // computation remain in the record.
        Css.GridTemplateColumns.reset();
        Css.GridTemplateRows.reset();
    }
    // As in ComputeFlex, being an item depends on the parent's Display, so the parent has to be
    // computed first. Undeclared grid lines are kept as keyword 0, distinct from a numbered line.
    if (E.Parent() && IsGrid(E.Parent()->Css().Display)) {
        Css.GridColumnStart =
            ReadLenNoInherit(E, lsid_grid_column_start, Kw(0), &TLantraCssProperties::GridColumnStart);
        Css.GridColumnEnd = ReadLenNoInherit(E, lsid_grid_column_end, Kw(0), &TLantraCssProperties::GridColumnEnd);
        Css.GridRowStart = ReadLenNoInherit(E, lsid_grid_row_start, Kw(0), &TLantraCssProperties::GridRowStart);
        Css.GridRowEnd = ReadLenNoInherit(E, lsid_grid_row_end, Kw(0), &TLantraCssProperties::GridRowEnd);
        Css.AlignSelf = ReadKw(E, lsid_align_self, false, TLantraAlign::Auto, &TLantraCssProperties::AlignSelf);
        Css.JustifySelf = ReadKw(E, lsid_justify_self, false, TLantraAlign::Auto, &TLantraCssProperties::JustifySelf);
        Blockify(Css.Display);
    }
}

} // namespace

// The entry point: fills Css in place with a computer that lives for this one call. The ancestors'
// records must be finished, since they are read for inheritance, for the root font size and for
// container units. Document may be null, in which case font metrics are estimated.
void ComputeCssProperties(TLantraCssProperties& Css, TLantraElement& Element, TLantraDocument* Document)
{
    TLantraCssComputer(Css).Compute(Element, Document);
}

// Splits at commas outside brackets, so "10px, calc(1px, 2px)" gives two pieces. Pieces are
// trimmed and blank ones dropped, so "1,,2" also gives two.
std::vector<std::string> SplitFunctionArgs(const std::string& Text)
{
    std::vector<std::string> R;
    if (TrimChars(Text, " \t\n\r\f").empty()) return R;
    int Depth = 0;
    size_t Start = 0;
    // Runs one step past the end, where a comma is assumed, so the last piece is stored by the
    // same branch as the others. The end counts even at a depth above zero, which keeps the rest
    // of a text with an unclosed bracket.
    for (size_t i = 0; i <= Text.size(); ++i) {
        const char C = i < Text.size() ? Text[i] : ',';
        if (C == '(')
            ++Depth;
        else if (C == ')')
            --Depth;
        else if (C == ',' && (Depth == 0 || i == Text.size())) {
            std::string Piece = TrimChars(Text.substr(Start, i - Start), " \t\n\r\f");
            if (!Piece.empty()) R.push_back(Piece);
            Start = i + 1;
        }
    }
    return R;
}

// Reads one function after another, keeping their order. An unknown function or one with the wrong
// number of arguments is left out and parsing goes on, so "foo(1) scale(2)" still yields the
// scale.
TLantraTransformOps ParseTransformList(const std::string& Input)
{
    TLantraTransformOps Ops;
    const std::string T = LowerCaseAscii(Input);
    size_t P = 0;
    // A missing argument counts as 0 degrees. Num below has no such test, so its callers check the
    // argument count first.
    auto Angle = [](const std::vector<std::string>& A, size_t I) { return I < A.size() ? ParseCssAngle(A[I]) : 0.0f; };
    auto Num = [](const std::vector<std::string>& A, size_t I) { return ParseCssNumberOr0(A[I]); };
    while (true) {
        while (P < T.size() && (T[P] == ' ' || T[P] == '\t' || T[P] == ',')) ++P;
        if (P >= T.size()) break;
        const size_t Open = T.find('(', P);
        // Text with no opening bracket after it cannot be a function and ends the list; the
        // operations found so far are kept.
        if (Open == std::string::npos) break;
        const std::string Name = TrimChars(T.substr(P, Open - P), " \t\n\r\f");
        int Depth = 1;
        size_t Close = Open + 1;
        // Finds the bracket that matches Open, so nested calls such as translate(calc(1px + 2px),
        // 3px) stay whole. Close ends on that bracket, or at the end of the text if it is missing.
        while (Close < T.size() && Depth > 0) {
            if (T[Close] == '(')
                ++Depth;
            else if (T[Close] == ')')
                --Depth;
            if (Depth > 0) ++Close;
        }
        const std::vector<std::string> A = SplitFunctionArgs(T.substr(Open + 1, Close - Open - 1));
        P = Close < T.size() ? Close + 1 : T.size();
        // What A to F hold depends on Kind: factors for a scale, degrees for a rotation or skew,
        // six coefficients for a matrix.
        TLantraTransformOp Op;
        bool Keep = true;
        if (Name == "translate" || Name == "translatex" || Name == "translatey" || Name == "translate3d") {
            Op.Kind = tfTranslate;
            // Both axes start at 0 px, so translate(5px) moves along X alone. The third argument
            // of translate3d is ignored, as the result is flat.
            Op.TranslateX = Op.TranslateY = TLantraCssLength::FromValue(cssUnitsPx, 0);
            if (Name == "translatey") {
                if (!A.empty()) Op.TranslateY = ParseCssLength(A[0]);
            } else {
                if (!A.empty()) Op.TranslateX = ParseCssLength(A[0]);
                if (Name != "translatex" && A.size() > 1) Op.TranslateY = ParseCssLength(A[1]);
            }
        } else if (Name == "scale" || Name == "scalex" || Name == "scaley" || Name == "scale3d") {
            Op.Kind = tfScale;
            // A factor of 1 leaves an axis unchanged, which is what scalex and scaley need for the
            // other one.
            Op.A = Op.B = 1;
            if (Name == "scalex") {
                if (!A.empty()) Op.A = Num(A, 0);
            } else if (Name == "scaley") {
                if (!A.empty()) Op.B = Num(A, 0);
            } else if (!A.empty()) {
                Op.A = Num(A, 0);
                // A single argument applies to both axes: scale(2) doubles width and height,
                // scale(2, 1) only the width.
                Op.B = A.size() > 1 ? Num(A, 1) : Op.A;
            }
        } else if (Name == "rotate" || Name == "rotatez") {
            Op.Kind = tfRotate;
            Op.A = Angle(A, 0);
        } else if (Name == "rotate3d") {
            if (A.size() != 4)
                Keep = false;
            else {
                const float X = Num(A, 0), Y = Num(A, 1), Z = Num(A, 2);
                // Only a turn about the Z axis can be shown in the plane, so other axes drop the
                // operation. The length of Z does not matter, but a negative one reverses the
                // direction.
                if (X != 0 || Y != 0 || Z == 0) Keep = false;
                Op.Kind = tfRotate;
                Op.A = Z < 0 ? -Angle(A, 3) : Angle(A, 3);
            }
        } else if (Name == "rotatex" || Name == "rotatey") {
            // Turning about X or Y is flattened to its projection: the other axis shrinks by the
            // cosine of the angle. rotatex(60deg) sets B to 0.5 and leaves A at 1.
            Op.Kind = tfScale;
            Op.A = Op.B = 1;
            if (!A.empty())
                (Name == "rotatex" ? Op.B : Op.A) = static_cast<float>(std::cos(Angle(A, 0) * std::numbers::pi / 180));
        } else if (Name == "skew" || Name == "skewx" || Name == "skewy") {
            Op.Kind = tfSkew;
            if (Name == "skewy")
                Op.B = Angle(A, 0);
            else {
                Op.A = Angle(A, 0);
                if (Name == "skew" && A.size() > 1) Op.B = Angle(A, 1);
            }
        } else if (Name == "matrix") {
            if (A.size() != 6)
                Keep = false;
            else {
                Op.Kind = tfMatrix;
                Op.A = Num(A, 0);
                Op.B = Num(A, 1);
                Op.C = Num(A, 2);
                Op.D = Num(A, 3);
                Op.E = Num(A, 4);
                Op.F = Num(A, 5);
            }
        } else if (Name == "matrix3d") {
            if (A.size() != 16)
                Keep = false;
            else {
                Op.Kind = tfMatrix;
                // The sixteen values are listed column by column. The flat part is the X and Y
                // rows of the first two columns, at 0, 1, 4 and 5, and the shift in the last
                // column, at 12 and 13; the rest is dropped.
                Op.A = Num(A, 0);
                Op.B = Num(A, 1);
                Op.C = Num(A, 4);
                Op.D = Num(A, 5);
                Op.E = Num(A, 12);
                Op.F = Num(A, 13);
            }
        } else {
            Keep = false;
        }
        if (Keep) Ops.push_back(Op);
    }
    return Ops;
}

// The result does not say which axis a word belongs to; "left" and "top" both give 0%. The caller
// has to pick the axis.
TLantraCssLength ParseOriginKeyword(const std::string& W)
{
    if (W == "left" || W == "top") return Pct(0);
    if (W == "right" || W == "bottom") return Pct(100);
    if (W == "center") return Pct(50);
    return ParseCssLength(W);
}

void ParseTransformOrigin(const std::string& Text, TLantraCssLength& X, TLantraCssLength& Y)
{
    // The centre is set first, so an empty text or an axis that is not mentioned keeps 50%.
    X = Pct(50);
    Y = Pct(50);
    const std::string T = TrimChars(LowerCaseAscii(Text), " \t\n\r\f");
    if (T.empty()) return;
    std::vector<std::string> Words;
    SplitQuoted(T, Words, " \t", "", "");
    if (Words.empty()) return;
    // A lone word sets one axis: "bottom" gives 50% 100%, while "left" or a length sets X and
    // leaves Y at 50%.
    if (Words.size() == 1) {
        if (Words[0] == "top" || Words[0] == "bottom")
            Y = ParseOriginKeyword(Words[0]);
        else
            X = ParseOriginKeyword(Words[0]);
        return;
    }
    // Keywords may come with the vertical one first. Testing both words also catches "center
    // left", where the first word does not tell: it gives X 0% and Y 50%. Words after the second
    // are ignored.
    if (Words[0] == "top" || Words[0] == "bottom" || Words[1] == "left" || Words[1] == "right") {
        Y = ParseOriginKeyword(Words[0]);
        X = ParseOriginKeyword(Words[1]);
    } else {
        X = ParseOriginKeyword(Words[0]);
        Y = ParseOriginKeyword(Words[1]);
    }
}

} // namespace lantra
