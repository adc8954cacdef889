/*
 * Expands each X-macro list twice at compile time, once into enumerators and once into a
 * semicolon-joined string, so both follow the list order. Inserting or moving an entry renumbers
 * the ones after it in both results at once; a number written down elsewhere, or a cast between
 * two of the enums, does not follow. Display, position, float and clear become plain enums with
 * prefixed names, the other lists scoped enums.
 */
#pragma once
// The keyword vocabulary of the computed properties: one list per property gives the parser its
// keyword text (a word's position is the number the style layer stores) and the code its enum,
// so the two cannot drift apart. Every enum is one byte, as the computed record stores it.

#include <cstddef>
#include <cstdint>

namespace lantra {

// A keyword list joined with ';' at compile time, without a trailing separator.
template <size_t N> struct TLantraKeywordText {
    // N counts the terminating zero of the source literal, so the array holds the joined words and
    // their end mark.
    char Text[N]{};
    // Taking the literal as an array reference lets N be deduced from it, so the macros below need
    // not state a length.
    constexpr TLantraKeywordText(const char (&S)[N])
    {
        for (size_t I = 0; I < N; ++I) Text[I] = S[I];
        // The last character before the terminating zero sits at N - 2. For "none;left;right;", 16
        // characters long, N is 17 and index 15, the final ';', becomes the end of the string.
        // Left in place, it would suggest an empty word after the last one.
        if (N >= 2 && Text[N - 2] == ';') Text[N - 2] = '\0';
    }
};

// C++ allows a comma after the last enumerator, so the final entry of a list needs no special
// form.
#define LANTRA_KEYWORD_NAME(Name, Text) Name,
// Adjacent string literals merge into one, which is how the expanded entries become a single
// literal for the constructor above.
#define LANTRA_KEYWORD_TEXT(Name, Text) Text ";"
// enum class Type and its keyword text Keywords from List(X), with X(Name, "word") per keyword.
#define LANTRA_KEYWORDS(Type, Keywords, List)                                                                          \
    enum class Type : uint8_t { List(LANTRA_KEYWORD_NAME) };                                                           \
    inline constexpr TLantraKeywordText Keywords##Storage = TLantraKeywordText(List(LANTRA_KEYWORD_TEXT));             \
    inline constexpr const char* Keywords = Keywords##Storage.Text

// The same with the plain enum Type, whose names Name(Keyword, "word") writes.
#define LANTRA_PREFIXED_KEYWORDS(Type, Keywords, List, Name)                                                           \
    enum Type : uint8_t { List(Name) };                                                                                \
    inline constexpr TLantraKeywordText Keywords##Storage = TLantraKeywordText(List(LANTRA_KEYWORD_TEXT));             \
    inline constexpr const char* Keywords = Keywords##Storage.Text

// clang-format off
#define LANTRA_DISPLAY(X) \
    X(None, "none") \
    X(Block, "block") \
    X(Inline, "inline") \
    X(InlineBlock, "inline-block") \
    X(InlineTable, "inline-table") \
    X(ListItem, "list-item") \
    X(Table, "table") \
    X(TableCaption, "table-caption") \
    X(TableCell, "table-cell") \
    X(TableColumn, "table-column") \
    X(TableColumnGroup, "table-column-group") \
    X(TableFooterGroup, "table-footer-group") \
    X(TableHeaderGroup, "table-header-group") \
    X(TableRow, "table-row") \
    X(TableRowGroup, "table-row-group") \
    X(InlineText, "inline-text") \
    X(Flex, "flex") \
    X(InlineFlex, "inline-flex") \
    X(Grid, "grid") \
    X(InlineGrid, "inline-grid") \
    X(FlowRoot, "flow-root")
// A plain enum puts its names straight into the namespace, where None or Left from several lists
// would clash. The prefix yields dispNone here, and efNone and ecNone below.
#define LANTRA_DISPLAY_NAME(Name, Text) disp##Name,
// Ordinal 0 is dispNone, while inline, the CSS initial value, is 2, so a zeroed field means no box
// at all. The table words run from dispTable (6) to dispTableRowGroup (14), but dispInlineTable
// stands apart at 4.
LANTRA_PREFIXED_KEYWORDS(TLantraDisplay, DisplayKeywords, LANTRA_DISPLAY, LANTRA_DISPLAY_NAME);

#define LANTRA_POSITION(X) \
    X(Static, "static") \
    X(Relative, "relative") \
    X(Absolute, "absolute") \
    X(Fixed, "fixed") \
    X(Sticky, "sticky")
#define LANTRA_POSITION_NAME(Name, Text) pos##Name,
// In CSS, absolute (2) and fixed (3) take a box out of the flow, while relative (1) and sticky (4)
// leave it in. A test for "greater than posRelative" would therefore take in sticky too.
LANTRA_PREFIXED_KEYWORDS(TLantraPositionCode, PositionKeywords, LANTRA_POSITION, LANTRA_POSITION_NAME);

#define LANTRA_FLOAT(X) \
    X(None, "none") \
    X(Left, "left") \
    X(Right, "right")
#define LANTRA_FLOAT_NAME(Name, Text) ef##Name,
LANTRA_PREFIXED_KEYWORDS(TLantraElementFloat, FloatKeywords, LANTRA_FLOAT, LANTRA_FLOAT_NAME);

#define LANTRA_CLEAR(X) \
    X(None, "none") \
    X(Left, "left") \
    X(Right, "right") \
    X(Both, "both")
#define LANTRA_CLEAR_NAME(Name, Text) ec##Name,
// The first three numbers match those of float, so left is 1 and right is 2 in both; ecBoth (3)
// has no float counterpart.
LANTRA_PREFIXED_KEYWORDS(TLantraElementClear, ClearKeywords, LANTRA_CLEAR, LANTRA_CLEAR_NAME);

#define LANTRA_OVERFLOW(X) \
    X(Visible, "visible") \
    X(Hidden, "hidden") \
    X(Scroll, "scroll") \
    X(Auto, "auto") \
    X(NoDisplay, "no-display") \
    X(NoContent, "no-content")
// The value 0 is visible, the CSS initial value. A test for "not Visible" takes in no-display (4)
// and no-content (5) as well as the scrolling kinds.
LANTRA_KEYWORDS(TLantraOverflow, OverflowKeywords, LANTRA_OVERFLOW);

#define LANTRA_BOX_SIZING(X) \
    X(ContentBox, "content-box") \
    X(BorderBox, "border-box")
// With content-box (0), the CSS initial value, width and height exclude padding and border; with
// border-box they include them.
LANTRA_KEYWORDS(TLantraBoxSizing, BoxSizingKeywords, LANTRA_BOX_SIZING);

#define LANTRA_TEXT_ALIGN(X) \
    X(Left, "left") \
    X(Right, "right") \
    X(Center, "center") \
    X(Justify, "justify") \
    X(WebkitCenter, "-webkit-center") \
    X(WebkitLeft, "-webkit-left") \
    X(WebkitRight, "-webkit-right")
// The -webkit- words are values of their own: center is 2 and -webkit-center is 4, so a test for
// Center alone does not match the other. The list has no start or end; its value 0 is left.
LANTRA_KEYWORDS(TLantraTextAlign, TextAlignKeywords, LANTRA_TEXT_ALIGN);

#define LANTRA_VERTICAL_ALIGN(X) \
    X(Baseline, "baseline") \
    X(Sub, "sub") \
    X(Super, "super") \
    X(Top, "top") \
    X(TextTop, "text-top") \
    X(Middle, "middle") \
    X(Bottom, "bottom") \
    X(TextBottom, "text-bottom")
// These are the keywords alone; CSS also lets vertical-align take a length or percentage, which
// has no number here.
LANTRA_KEYWORDS(TLantraVerticalAlign, VerticalAlignKeywords, LANTRA_VERTICAL_ALIGN);

#define LANTRA_WHITE_SPACE(X) \
    X(Normal, "normal") \
    X(Nowrap, "nowrap") \
    X(Pre, "pre") \
    X(PreLine, "pre-line") \
    X(PreWrap, "pre-wrap")
// CSS keeps line breaks for pre (2), pre-line (3) and pre-wrap (4), but pre-line collapses spaces.
// A range test from Pre upwards thus suits line breaks and not spaces.
LANTRA_KEYWORDS(TLantraWhiteSpace, WhiteSpaceKeywords, LANTRA_WHITE_SPACE);

#define LANTRA_USER_SELECT(X) \
    X(Auto, "auto") \
    X(Text, "text") \
    X(None, "none") \
    X(All, "all")
LANTRA_KEYWORDS(TLantraUserSelect, UserSelectKeywords, LANTRA_USER_SELECT);

#define LANTRA_VISIBILITY(X) \
    X(Visible, "visible") \
    X(Hidden, "hidden") \
    X(Collapse, "collapse")
// In CSS, collapse differs from hidden mainly on table rows and columns and on flex items, where
// it also gives up space.
LANTRA_KEYWORDS(TLantraVisibility, VisibilityKeywords, LANTRA_VISIBILITY);

#define LANTRA_TEXT_TRANSFORM(X) \
    X(None, "none") \
    X(Capitalize, "capitalize") \
    X(Uppercase, "uppercase") \
    X(Lowercase, "lowercase")
LANTRA_KEYWORDS(TLantraTextTransform, TextTransformKeywords, LANTRA_TEXT_TRANSFORM);

#define LANTRA_OVERFLOW_WRAP(X) \
    X(Normal, "normal") \
    X(BreakWord, "break-word") \
    X(Anywhere, "anywhere")
// Both break-word and anywhere let an overlong word break; in CSS just anywhere also lets those
// breaks shrink the min-content width, so the two need separate values.
LANTRA_KEYWORDS(TLantraOverflowWrap, OverflowWrapKeywords, LANTRA_OVERFLOW_WRAP);

#define LANTRA_APPEARANCE(X) \
    X(None, "none") \
    X(Auto, "auto") \
    X(MenulistButton, "menulist-button") \
    X(Textfield, "textfield") \
    X(Button, "button") \
    X(Checkbox, "checkbox") \
    X(Listbox, "listbox") \
    X(Menulist, "menulist") \
    X(Meter, "meter") \
    X(ProgressBar, "progress-bar") \
    X(PushButton, "push-button") \
    X(Radio, "radio") \
    X(Searchfield, "searchfield") \
    X(SliderHorizontal, "slider-horizontal") \
    X(SquareButton, "square-button") \
    X(Textarea, "textarea")
// Words with hyphens get joined names, such as MenulistButton for "menulist-button", because an
// identifier cannot hold a hyphen; the quoted word is what the style text must contain.
LANTRA_KEYWORDS(TLantraAppearance, AppearanceKeywords, LANTRA_APPEARANCE);

#define LANTRA_BORDER_STYLE(X) \
    X(None, "none") \
    X(Hidden, "hidden") \
    X(Dotted, "dotted") \
    X(Dashed, "dashed") \
    X(Solid, "solid") \
    X(Double, "double") \
    X(Groove, "groove") \
    X(Ridge, "ridge") \
    X(Inset, "inset") \
    X(Outset, "outset")
// The order is no ranking for collapsed borders: CSS lets double (5) win over groove (6) there.
// None and hidden both draw nothing, yet hidden suppresses the competing borders in a collapsed
// table, so they stay distinct.
LANTRA_KEYWORDS(TLantraBorderStyle, BorderStyleKeywords, LANTRA_BORDER_STYLE);

#define LANTRA_BORDER_COLLAPSE(X) \
    X(Collapse, "collapse") \
    X(Separate, "separate")
// The value 0 is collapse, although the CSS initial value is separate (1), so a default has to be
// set explicitly.
LANTRA_KEYWORDS(TLantraBorderCollapse, BorderCollapseKeywords, LANTRA_BORDER_COLLAPSE);

#define LANTRA_TABLE_LAYOUT(X) \
    X(Auto, "auto") \
    X(Fixed, "fixed")
LANTRA_KEYWORDS(TLantraTableLayout, TableLayoutKeywords, LANTRA_TABLE_LAYOUT);

#define LANTRA_CAPTION_SIDE(X) \
    X(Top, "top") \
    X(Bottom, "bottom")
LANTRA_KEYWORDS(TLantraCaptionSide, CaptionSideKeywords, LANTRA_CAPTION_SIDE);

#define LANTRA_LIST_STYLE_TYPE(X) \
    X(None, "none") \
    X(Circle, "circle") \
    X(Disc, "disc") \
    X(Square, "square") \
    X(Armenian, "armenian") \
    X(CjkIdeographic, "cjk-ideographic") \
    X(Decimal, "decimal") \
    X(DecimalLeadingZero, "decimal-leading-zero") \
    X(Georgian, "georgian") \
    X(Hebrew, "hebrew") \
    X(Hiragana, "hiragana") \
    X(HiraganaIroha, "hiragana-iroha") \
    X(Katakana, "katakana") \
    X(KatakanaIroha, "katakana-iroha") \
    X(LowerAlpha, "lower-alpha") \
    X(LowerGreek, "lower-greek") \
    X(LowerLatin, "lower-latin") \
    X(LowerRoman, "lower-roman") \
    X(UpperAlpha, "upper-alpha") \
    X(UpperLatin, "upper-latin") \
    X(UpperRoman, "upper-roman")
// CSS treats lower-alpha and lower-latin as the same numbering, and likewise the upper pair, but
// here they are distinct values (14 and 16, 18 and 20 less one). Code that picks a numbering has
// to handle both names. The CSS initial value, disc, is 2 and not 0.
LANTRA_KEYWORDS(TLantraListStyleType, ListStyleTypeKeywords, LANTRA_LIST_STYLE_TYPE);

#define LANTRA_LIST_STYLE_POSITION(X) \
    X(Inside, "inside") \
    X(Outside, "outside")
// The CSS initial value is outside, which is 1 here; a zeroed field means inside.
LANTRA_KEYWORDS(TLantraListStylePosition, ListStylePositionKeywords, LANTRA_LIST_STYLE_POSITION);

#define LANTRA_FONT_STYLE(X) \
    X(Normal, "normal") \
    X(Italic, "italic")
LANTRA_KEYWORDS(TLantraFontStyle, FontStyleKeywords, LANTRA_FONT_STYLE);

#define LANTRA_FONT_VARIANT(X) \
    X(Normal, "normal") \
    X(SmallCaps, "small-caps") \
    X(AllSmallCaps, "all-small-caps") \
    X(PetiteCaps, "petite-caps") \
    X(AllPetiteCaps, "all-petite-caps") \
    X(Unicase, "unicase") \
    X(TitlingCaps, "titling-caps")
LANTRA_KEYWORDS(TLantraFontVariant, FontVariantKeywords, LANTRA_FONT_VARIANT);

#define LANTRA_TEXT_DECORATION_STYLE(X) \
    X(Solid, "solid") \
    X(Double, "double") \
    X(Dotted, "dotted") \
    X(Dashed, "dashed") \
    X(Wavy, "wavy")
// The numbers differ from those of the border styles: solid is 0 here and 4 there, so a cast would
// turn a solid decoration into border style none. Map by name instead.
LANTRA_KEYWORDS(TLantraTextDecorationStyle, TextDecorationStyleKeywords, LANTRA_TEXT_DECORATION_STYLE);

#define LANTRA_FLEX_DIRECTION(X) \
    X(Row, "row") \
    X(RowReverse, "row-reverse") \
    X(Column, "column") \
    X(ColumnReverse, "column-reverse")
// Reversed directions directly follow their plain ones, giving row 0, row-reverse 1, column 2 and
// column-reverse 3.
LANTRA_KEYWORDS(TLantraFlexDirection, FlexDirectionKeywords, LANTRA_FLEX_DIRECTION);

#define LANTRA_FLEX_WRAP(X) \
    X(Nowrap, "nowrap") \
    X(Wrap, "wrap") \
    X(WrapReverse, "wrap-reverse")
// The spelling is nowrap, without a hyphen, as in white-space.
LANTRA_KEYWORDS(TLantraFlexWrap, FlexWrapKeywords, LANTRA_FLEX_WRAP);

#define LANTRA_JUSTIFY_CONTENT(X) \
    X(Normal, "normal") \
    X(FlexStart, "flex-start") \
    X(FlexEnd, "flex-end") \
    X(Center, "center") \
    X(SpaceBetween, "space-between") \
    X(SpaceAround, "space-around") \
    X(Start, "start") \
    X(End, "end") \
    X(Left, "left") \
    X(Right, "right") \
    X(SpaceEvenly, "space-evenly") \
    X(Stretch, "stretch")
// The numbers are not shared with align-content: center is 3 here and 4 there, and flex-start is 1
// here and 0 there. Converting between the two needs a mapping by name.
LANTRA_KEYWORDS(TLantraJustifyContent, JustifyContentKeywords, LANTRA_JUSTIFY_CONTENT);

#define LANTRA_ALIGN_CONTENT(X) \
    X(FlexStart, "flex-start") \
    X(Start, "start") \
    X(FlexEnd, "flex-end") \
    X(End, "end") \
    X(Center, "center") \
    X(SpaceBetween, "space-between") \
    X(SpaceAround, "space-around") \
    X(Stretch, "stretch") \
    X(SpaceEvenly, "space-evenly")
// This list has no normal entry, and 0 is flex-start; stretch is 7.
LANTRA_KEYWORDS(TLantraAlignContent, AlignContentKeywords, LANTRA_ALIGN_CONTENT);

#define LANTRA_ALIGN(X) \
    X(Auto, "auto") \
    X(Normal, "normal") \
    X(Stretch, "stretch") \
    X(Baseline, "baseline") \
    X(Center, "center") \
    X(Start, "start") \
    X(End, "end") \
    X(SelfStart, "self-start") \
    X(SelfEnd, "self-end") \
    X(FlexStart, "flex-start") \
    X(FlexEnd, "flex-end")
// In CSS, auto belongs to align-self, where it defers to the parent's align-items, so a reader of
// the value has to replace auto before aligning by it.
LANTRA_KEYWORDS(TLantraAlign, AlignKeywords, LANTRA_ALIGN);
#define LANTRA_BACKGROUND_REPEAT(X) \
    X(Repeat, "repeat") \
    X(RepeatX, "repeat-x") \
    X(RepeatY, "repeat-y") \
    X(NoRepeat, "no-repeat")
// One value covers both axes: repeat-x (1) tiles horizontally and repeat-y (2) vertically.
LANTRA_KEYWORDS(TLantraBackgroundRepeat, BackgroundRepeatKeywords, LANTRA_BACKGROUND_REPEAT);

#define LANTRA_BACKGROUND_ATTACHMENT(X) \
    X(Scroll, "scroll") \
    X(Fixed, "fixed")
LANTRA_KEYWORDS(TLantraBackgroundAttachment, BackgroundAttachmentKeywords, LANTRA_BACKGROUND_ATTACHMENT);

// background-clip and background-origin.
#define LANTRA_BACKGROUND_BOX(X) \
    X(BorderBox, "border-box") \
    X(PaddingBox, "padding-box") \
    X(ContentBox, "content-box")
// The two properties start from different values in CSS: border-box (0) for background-clip and
// padding-box (1) for background-origin, so one shared default would not suit both.
LANTRA_KEYWORDS(TLantraBackgroundBox, BackgroundBoxKeywords, LANTRA_BACKGROUND_BOX);
// clang-format on

// Whether the main axis of a flex container is horizontal.
constexpr bool IsRowDirection(TLantraFlexDirection D)
{
    // Reversal flips the order along the axis and not the axis itself, so row-reverse counts as a
    // row.
    return D == TLantraFlexDirection::Row || D == TLantraFlexDirection::RowReverse;
}

} // namespace lantra
