/*
 * Checks how declaration text becomes stored property values, and how these are merged, resolved
 * and read back. Many checks are table rows: some CSS goes into an empty style, one property is
 * fetched by name, and its value is printed in a short notation and compared. The printers at the
 * top define that notation, so a change there touches the tables too. The variable checks build a
 * small tag tree instead, because var() is looked up through the ancestors.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "Testkit.LantraTag.h"
#include "Lantra.StringId.h"
#include "Lantra.Style.h"

using namespace lantra;
using namespace lantra::test;

namespace {

// Prints a length as the tables expect it: kwN for a keyword, mathN(...) for a min, max or clamp
// kept open, pixels plus percent for a folded calc, otherwise number and unit. The order of the
// tests counts: the keyword flag comes first and MathKind before the unit, so the remaining fields
// are ignored once one of them decides.
std::string LenText(const TLantraCssLength& L)
{
    if (L.Predefined) return "kw" + std::to_string(L.Keyword);
    char B[64];
    // Indexed by L.Units, so the entries must keep the order of the unit constants. A unit added
    // on one side only would print wrong names or read past the end of the array.
    static const char* Units[] = {"",   "%",   "in",  "cm",  "mm",   "em",    "ex",    "pt",
                                  "pc", "px",  "vw",  "vh",  "vmin", "vmax",  "rem",   "ch",
                                  "fr", "cqw", "cqh", "cqi", "cqb",  "cqmin", "cqmax", "calc"};
    if (L.MathKind != mkNone) {
        // Value and Percent hold the first argument, MorePx and MorePercent the rest, hence i - 1.
        // ArgCount includes the first: clamp(1px, 50%, 80px) has 3, the loop runs for i = 1 and 2,
        // and the text is math3(1+0%,0+50%,80+0%).
        std::snprintf(B, sizeof B, "math%d(%g+%g%%", int(L.MathKind), L.Value, L.Percent);
        std::string R = B;
        for (int i = 1; i < L.ArgCount; ++i) {
            std::snprintf(B, sizeof B, ",%g+%g%%", L.MorePx[i - 1], L.MorePercent[i - 1]);
            R += B;
        }
        return R + ")";
    }
    if (L.Units == cssUnitsCalc)
        std::snprintf(B, sizeof B, "%gpx+%g%%", L.Value, L.Percent);
    else
        std::snprintf(B, sizeof B, "%g%s", L.Value, Units[L.Units]);
    return B;
}

// The text also shows how a value is stored: 5 is a number, 5px a length, kw5 a keyword, and -
// means the style holds nothing for the property. The ! of an important declaration is added for
// single values only; lists and tokens leave it out, so a row for these cannot tell important from
// normal.
std::string ValueText(const TLantraPropertyValue* V)
{
    if (!V) return "-";
    const std::string Imp = V->Important ? "!" : "";
    switch (V->Kind) {
    case vkInherit:
        return "inherit" + Imp;
    case vkKeyword:
        return "kw" + std::to_string(V->Keyword) + Imp;
    case vkLength:
        return LenText(V->Length) + Imp;
    case vkNumber: {
        char B[32];
        std::snprintf(B, sizeof B, "%g", V->Number);
        return B + Imp;
    }
    case vkColor:
        return (V->Color.IsCurrentColor ? "current" : "#" + WebColorToHex(V->Color)) + Imp;
    case vkString:
        return "'" + V->Text + "'" + Imp;
    case vkIntList: {
        std::string R = "ints";
        for (int32_t I : *V->IntList) R += " " + std::to_string(I);
        return R;
    }
    case vkLengthList: {
        std::string R = "lens";
        for (const auto& L : *V->LengthList) R += " " + LenText(L);
        return R;
    }
    case vkStringList: {
        std::string R = "strs";
        for (const auto& S : *V->StringList) R += " " + S;
        return R;
    }
    case vkSizeList: {
        std::string R = "sizes";
        for (const auto& S : *V->SizeList) R += " " + LenText(S.Width) + "/" + LenText(S.Height);
        return R;
    }
    case vkTokens:
        // HasVar is tested before DeferredMath, so tokens with both flags read as var:. The prefix
        // tells which step is still to come: substitution, math, or neither.
        return std::string(V->HasVar         ? "var:"
                           : V->DeferredMath ? "math:"
                                             : "raw:") +
               TokensToText(*V->Tokens, 0, -1, true);
    default:
        return "?";
    }
}

std::string Get(const TLantraStyle& S, const char* Property)
{
    return ValueText(S.GetProperty(StringIdOf(Property)));
}

struct TCase {
    const char* Css;
    const char* Property;
    const char* Expected;
};

void RunCases(const TCase* Cases, size_t N)
{
    // A new style for each row keeps the rows independent, and base/ is the address expected back
    // from the -baseurl properties. The trace adds the CSS to a failure, as the failing line is
    // the same for the whole table.
    for (size_t i = 0; i < N; ++i) {
        const TCase& C = Cases[i];
        SCOPED_TRACE(C.Css);
        TLantraStyle S;
        S.AddDeclarations(C.Css, "base/");
        EXPECT_EQ(Get(S, C.Property), C.Expected);
    }
}

} // namespace

TEST(LantraStyle, CascadeInsideABlock)
{
    // A later declaration wins unless only the earlier one is important, and a value that does not
    // parse leaves the earlier one standing: after color: red; color: foo the result is still red.
    // margin: inherit is spread over the sides and leaves no entry under margin itself. An empty
    // value is accepted for a custom property but refused for width.
    const TCase Cases[] = {
        {"color: red; color: blue", "color", "#0000FFFF"},
        {"color: red !important; color: blue", "color", "#FF0000FF!"},
        {"color: red; color: blue !important", "color", "#0000FFFF!"},
        {"color: red; color: foo", "color", "#FF0000FF"},
        {"-webkit-user-select: none", "user-select", "kw2"},
        {"-ms-user-select: text", "user-select", "kw1"},
        {"-webkit-user-drag: none", "-webkit-user-drag", "-"},
        {"margin: inherit", "margin-left", "inherit"},
        {"margin: inherit", "margin", "-"},
        {"width:", "width", "-"},
        {"--x:", "--x", "raw:"},
    };
    RunCases(Cases, std::size(Cases));
}

// Each merge as a copy and with blocks that lend their values (a style sheet's rules).
TEST(LantraStyle, MergingAndOrder)
{
    for (const bool Lend : {false, true}) {
        SCOPED_TRACE(Lend ? "lent" : "copied");
        TLantraStyle Red, Blue, ImportantRed, Element;
        Red.AddDeclarations("color: red", "");
        Blue.AddDeclarations("color: blue", "");
        ImportantRed.AddDeclarations("color: red !important", "");
        if (Lend) {
            Red.LendValues();
            Blue.LendValues();
            ImportantRed.LendValues();
        }
        Element.AddStyle(Red);
        Element.AddStyle(Blue);
        EXPECT_EQ(Get(Element, "color"), "#0000FFFF");
        TLantraStyle E2;
        E2.AddStyle(ImportantRed);
        E2.AddStyle(Blue);
        EXPECT_EQ(Get(E2, "color"), "#FF0000FF!");
        // The style attribute comes after every merged rule.
        TLantraStyle E3;
        E3.AddStyle(Red);
        E3.AddDeclarations("color: green", "");
        EXPECT_EQ(Get(E3, "color"), "#008000FF");
        TLantraStyle E4;
        E4.AddStyle(ImportantRed);
        E4.AddDeclarations("color: green", "");
        EXPECT_EQ(Get(E4, "color"), "#FF0000FF!");
        // A block merged into another passes on what it holds, in its order.
        TLantraStyle E5;
        E5.AddStyle(Blue);
        E5.AddStyle(E3);
        EXPECT_EQ(Get(E5, "color"), "#008000FF");
        EXPECT_EQ(E5.PropertyIds(), std::vector<int32_t>{lsid_color});

        // A value resolved for one element changes the element's block, never the rule's.
        TLantraStyle Rule, Resolved;
        Rule.AddDeclarations("width: calc(2em + 10px); height: 5px", "");
        if (Lend) Rule.LendValues();
        Resolved.AddStyle(Rule);
        // An em needs the element's font size, so the calc stays as tokens until
        // ResolveAllDeferredMath gets one: 2 * 16 + 10 = 42px.
        EXPECT_TRUE(Resolved.HasDeferredMath());
        TLantraRelativeUnits U;
        U.FontSize = 16;
        Resolved.ResolveAllDeferredMath(U);
        EXPECT_EQ(Get(Resolved, "width"), "42px");
        EXPECT_EQ(Get(Rule, "width"), "math:calc(2em + 10px)");
        // The override must land in the merged block only. With lent values, writing through to
        // the shared one would turn the rule's 5px into 7px for other users of the rule.
        Resolved.AddDeclarations("height: 7px", "");
        EXPECT_EQ(Get(Resolved, "height"), "7px");
        EXPECT_EQ(Get(Rule, "height"), "5px");
    }

    TLantraStyle D;
    // Two deferred values, one that wins and one already beaten. The width calc replaces 10px and
    // resolves to 42px. The height calc would come to 17px, and resolving it must not bring it
    // back over the plain 5px that follows.
    D.AddDeclarations("width: 10px; width: calc(2em + 10px); height: calc(1em + 1px); height: 5px", "");
    EXPECT_EQ(Get(D, "width"), "math:calc(2em + 10px)");
    EXPECT_TRUE(D.HasDeferredMath());
    TLantraRelativeUnits U;
    U.FontSize = 16;
    D.ResolveAllDeferredMath(U);
    EXPECT_EQ(Get(D, "width"), "42px"); // replaced in place, same order
    EXPECT_EQ(Get(D, "height"), "5px"); // a later declaration still wins
    D.Clear();
    EXPECT_EQ(D.Counter(), 0);
    EXPECT_FALSE(D.HasDeferredMath());
    EXPECT_EQ(D.GetProperty(lsid_width), nullptr);
}

// Some values out of range are refused, others clamped. A width of -1px and a weight of 1001 store
// nothing, while opacity is held within 0 to 1 and 1e12px becomes 1e+07px. A unitless zero can be
// stored as a length where other numbers stay numbers: z-index: 5 gives 5, z-index: 0 gives 0px.
TEST(LantraStyle, PropertyValues)
{
    // Some keywords are combined as bits: underline line-through is 1 + 4 = 5, first baseline 256
    // + 3 = 259, safe center 2048 + 4 = 2052. Grid lines and spans share one slot by sign: span 3
    // is stored as the number -3, so line -1 is kept as a length, -1fr, to stay apart from a span.
    // The entry named overflow holds the vertical value: overflow: hidden auto gives kw1 under
    // overflow-x and kw3 under overflow.
    const TCase Cases[] = {
        {"display: INLINE-BLOCK", "display", "kw3"},
        {"display: initial", "display", "kw2"},
        {"visibility: initial", "visibility", "kw0"},
        {"float: initial", "float", "-"},
        {"display: inherit", "display", "inherit"},
        {"word-wrap: break-word", "overflow-wrap", "kw1"},
        {"word-wrap: inherit", "overflow-wrap", "inherit"},
        {"overflow-y: inherit", "overflow", "inherit"},
        {"overflow: hidden", "overflow-x", "kw1"},
        {"overflow: hidden", "overflow", "kw1"},
        {"overflow: hidden auto", "overflow-x", "kw1"},
        {"overflow: hidden auto", "overflow", "kw3"},
        {"overflow-y: scroll", "overflow", "kw2"},
        {"overflow-y: scroll", "overflow-x", "-"},
        {"overflow-y: hidden auto", "overflow", "-"},
        {"font-style: oblique", "font-style", "kw1"},
        {"font-variant: titling-caps", "font-variant", "kw1"},
        {"font-variant-caps: small-caps", "font-variant", "kw1"},
        {"width: 10px 20px", "width", "-"},
        {"width: -1px", "width", "-"},
        {"width: fit-content", "width", "kw1"},
        {"max-width: none", "max-width", "kw0"},
        {"z-index: 5", "z-index", "5"},
        {"z-index: 2.5", "z-index", "-"},
        {"z-index: 0", "z-index", "0px"},
        {"z-index: auto", "z-index", "kw0"},
        {"line-height: 1.5", "line-height", "1.5"},
        {"line-height: 0", "line-height", "0px"},
        {"line-height: -1", "line-height", "-"},
        {"color: currentcolor", "color", "inherit"},
        {"color: rgb(0 0 255)", "color", "#0000FFFF"},
        {"color: foo", "color", "-"},
        {"text-decoration-line: underline line-through", "text-decoration-line", "kw5"},
        {"text-decoration-line: none", "text-decoration-line", "kw0"},
        {"text-emphasis-position: over right", "text-emphasis-position", "kw-2147483644"},
        {"align-items: auto", "align-items", "-"},
        {"align-self: auto", "align-self", "kw0"},
        {"align-items: first baseline", "align-items", "kw259"},
        {"align-items: baseline last", "align-items", "kw515"},
        {"justify-self: safe center", "justify-self", "kw2052"},
        {"justify-self: unsafe end", "justify-self", "kw1030"},
        {"align-items: safe baseline", "align-items", "-"},
        {"aspect-ratio: 16 / 9", "aspect-ratio", "1.77778"},
        {"aspect-ratio: auto 4/3", "aspect-ratio", "1.33333"},
        {"aspect-ratio: auto", "aspect-ratio", "-"},
        {"aspect-ratio: 0", "aspect-ratio", "-"},
        {"grid-column-start: 2", "grid-column-start", "2"},
        {"grid-column-start: -1", "grid-column-start", "-1fr"},
        {"grid-column-start: span 3", "grid-column-start", "-3"},
        {"grid-column-start: span -3", "grid-column-start", "-"},
        {"grid-column-start: 2.5", "grid-column-start", "-"},
        {"grid-template-columns: repeat(3, 1fr)", "grid-template-columns", "lens 1fr 1fr 1fr"},
        {"grid-template-columns: repeat(2, minmax(100px, 1fr) 50px)", "grid-template-columns",
         "lens kw32766 100px 1fr 50px kw32766 100px 1fr 50px"},
        {"grid-template-columns: repeat(auto-fill, 100px)", "grid-template-columns", "-"},
        {"grid-template-columns: repeat(0, 1fr)", "grid-template-columns", "-"},
        {"grid-template-rows: none", "grid-template-rows", "kw0"},
        {"opacity: 1.5", "opacity", "1"},
        {"opacity: 50%", "opacity", "0.5"},
        {"opacity: -1", "opacity", "0"},
        {"order: 3", "order", "kw3"},
        {"order: 3.0", "order", "-"},
        {"counter-reset: item 5", "counter-reset", "strs item 5"},
        {"transform: rotate(45deg)", "transform", "'rotate(45deg)'"},
        {"transform: translate(1px, 2px) scale(2)", "transform", "'translate(1px , 2px) scale(2)'"},
        {"--x: a ) b", "--x", "-"},
        {"--x: f()", "--x", "-"},
        {"--Brand: red", "--Brand", "raw:red"},
        {"width: calc(1em + 1px)", "width", "math:calc(1em + 1px)"},
        {"width: calc(10px + 5%)", "width", "10px+5%"},
        {"width: f(var(--w))", "width", "var:f(var(--w))"},
        {"background-image-baseurl: x", "background-image-baseurl", "-"},
        {"background-position-x: 10px", "background-position-x", "-"},
        {"font-weight: bold", "font-weight", "kw1"},
        {"font-weight: 650", "font-weight", "650"},
        {"font-weight: 1001", "font-weight", "-"},
        {"font-family: \"Segoe UI\", Arial, sans-serif", "font-family", "'Segoe UI,Arial,sans-serif'"},
        {"font-family: Times New Roman", "font-family", "'Times New Roman'"},
        {"font-family: Arial, inherit", "font-family", "-"},
        {"font-family: Arial, , serif", "font-family", "-"},
        {"list-style-image: url(a.png)", "list-style-image-baseurl", "'base/'"},
        {"border-top-left-radius: 5px 10%", "border-top-left-radius-y", "10%"},
        {"border-spacing: 2px", "-lantra-border-spacing-y", "2px"},
        {"border-spacing: 2%", "-lantra-border-spacing-y", "-"},
        {"border-left-width: thick", "border-left-width", "5px"},
        {"text-decoration-color: auto", "text-decoration-color", "current"},
        {"flex-grow: -1", "flex-grow", "-"},
        {"padding-top: 1e12px", "padding-top", "1e+07px"},
    };
    // Track lists are stored flat. A minmax() becomes the marker kw32766 followed by its two
    // bounds, so repeat(2, minmax(100px, 1fr) 50px) gives two runs of four entries. A declaration
    // may also fill a companion property: list-style-image records the base address beside the
    // url.
    RunCases(Cases, std::size(Cases));
    TLantraStyle S;
    // A repeat is written out entry by entry, so the result is capped: 5000 tracks asked for, 1000
    // stored. Without a cap a short declaration could demand a huge list.
    S.AddDeclarations("grid-template-columns: repeat(5000, 1px)", "");
    EXPECT_EQ(S.GetProperty(lsid_grid_template_columns)->LengthList->size(), 1000u);
}

TEST(LantraStyle, ComponentReaders)
{
    // Math is folded as far as possible while parsing. min(10px, 20px, 5%, 30%) shrinks to its
    // smallest pixel and smallest percent argument; four arguments that mix both cannot be reduced
    // this way and are refused. For width, calc(10px - 20px) is clamped to 0px, but calc(50% -
    // 20px) keeps its -20px, since the sign is unknown until the percentage is resolved.
    const TCase Cases[] = {
        {"text-indent: 0", "text-indent", "0px"},
        {"text-indent: -5px", "text-indent", "-5px"},
        {"text-indent: 10PX", "text-indent", "10px"},
        {"text-indent: 10foo", "text-indent", "-"},
        {"vertical-align: -0.2em", "vertical-align", "-0.2em"},
        {"vertical-align: 50%", "vertical-align", "50%"},
        {"vertical-align: 3", "vertical-align", "-"},
        {"vertical-align: 1px 2px", "vertical-align", "-"},
        {"width: 50%", "width", "50%"},
        {"border-spacing: 50%", "-lantra-border-spacing-x", "-"},
        {"width: calc(100% - 20px)", "width", "-20px+100%"},
        {"width: calc(2 * 10px)", "width", "20px"},
        {"width: calc(10px * 2)", "width", "20px"},
        {"text-indent: calc(10px * 10px)", "text-indent", "-"},
        {"text-indent: calc(10px / 0)", "text-indent", "-"},
        {"text-indent: calc(10px + 2)", "text-indent", "-"},
        {"text-indent: calc(0 + 10px)", "text-indent", "10px"},
        {"text-indent: calc((1px + 2px) * 3)", "text-indent", "9px"},
        {"text-indent: calc(5px 7px)", "text-indent", "5px"},
        {"width: calc(10px - 20px)", "width", "0px"},
        {"width: calc(50% - 20px)", "width", "-20px+50%"},
        {"width: min(10px, 20px, 5%, 30%)", "width", "math1(10+0%,0+5%)"},
        {"width: min(1px, 2px, 3px, 4px)", "width", "math1(1+0%)"},
        {"width: clamp(1px, 2px)", "width", "-"},
        {"width: min(10px + 5%, 20px + 5%, 30px + 5%, 40px + 5%)", "width", "-"},
        {"width: clamp(1px, 50%, 80px)", "width", "math3(1+0%,0+50%,80+0%)"},
        {"width: max(1px, 2%)", "width", "math2(1+0%,0+2%)"},
        {"color: rgb(255 0 0 / 50%)", "color", "#FF000080"},
        {"color: rgba(255, 0, 0, 0.5)", "color", "#FF000080"},
        {"color: rgb(300, -5, 0)", "color", "#FF0000FF"},
        {"color: rgb(1, 2)", "color", "-"},
        {"color: rgb(1, 2, 3, 4, 5)", "color", "-"},
        {"color: hsl(120deg 100% 50%)", "color", "#00FF00FF"},
        {"color: hsl(120, 100, 50)", "color", "#00FF00FF"},
        {"color: hsl(-240, 100%, 50%)", "color", "#00FF00FF"},
        {"color: hsl(0.5turn, 100%, 50%)", "color", "#00FFFFFF"},
        {"color: #0f08", "color", "#00FF0088"},
        {"color: transparent", "color", "#00000000"},
        {"color: rgb(10%, 20%, 30%)", "color", "#1A334CFF"},
        {"list-style-image: url( a.png )", "list-style-image", "'a.png'"},
        {"list-style-image: url( \" a.png \" )", "list-style-image", "'a.png'"},
        {"list-style-image: src(\"x\")", "list-style-image", "'x'"},
        {"list-style-image: url(a b)", "list-style-image", "-"},
        {"list-style-image: none", "list-style-image", "''"},
    };
    // Colour channels are clamped, so rgb(300, -5, 0) is plain red, and an alpha of 50% gives hex
    // 80. Hues wrap and take units: -240 is the same green as 120, and 0.5turn is 180 degrees,
    // cyan. Short hex doubles its digits, so #0f08 becomes 00FF0088.
    RunCases(Cases, std::size(Cases));

    auto Pos = [](const char* Css, const char* X, const char* Y) {
        SCOPED_TRACE(Css);
        const TLantraCssTokenList T = TokenizeNormalized(Css, ntGroup | ntRemoveWhitespace);
        size_t I = 0;
        TLantraCssLength Lx, Ly;
        const bool Ok = ParseBackgroundPosition(T, I, Lx, Ly, false);
        EXPECT_EQ(Ok ? LenText(Lx) + " " + LenText(Ly) : std::string("fail"),
                  std::string(X) + (Ok ? std::string(" ") + Y : ""));
    };
    // Keywords are sorted by axis, whatever their order: top left gives left (kw0) for x and top
    // (kw2) for y. A lone top takes center (kw4) for x. Two words for one axis fail, and so does
    // top 10px: a length in second place is the vertical one, and top already holds that axis.
    Pos("top left", "kw0", "kw2");
    Pos("center left", "kw0", "kw4");
    Pos("top bottom", "fail", "");
    Pos("left right", "fail", "");
    Pos("10px top", "10px", "kw2");
    Pos("top 10px", "fail", "");
    Pos("top", "kw4", "kw2");

    const TLantraCssTokenList Sz = TokenizeNormalized("cover 10px auto 20px", ntGroup | ntRemoveWhitespace);
    size_t I = 0;
    TLantraCssSize S;
    ASSERT_TRUE(ParseBackgroundSize(Sz, I, S));
    EXPECT_EQ(LenText(S.Width) + LenText(S.Height) + std::to_string(I), "kw1kw11");
    ASSERT_TRUE(ParseBackgroundSize(Sz, I, S));
    EXPECT_EQ(LenText(S.Width) + LenText(S.Height) + std::to_string(I), "10pxkw03");
    ASSERT_TRUE(ParseBackgroundSize(Sz, I, S));
    EXPECT_EQ(LenText(S.Width) + LenText(S.Height) + std::to_string(I), "20pxkw04");
    const TLantraCssTokenList Sz2 = TokenizeNormalized("auto 20px", ntGroup | ntRemoveWhitespace);
    I = 0;
    ASSERT_TRUE(ParseBackgroundSize(Sz2, I, S));
    EXPECT_EQ(LenText(S.Width) + LenText(S.Height) + std::to_string(I), "kw020px2");

    // The parts may come in any order and may be left out, but two of the same kind are an error,
    // as the second loop shows.
    for (const char* Ok : {"2px dashed red", "red dashed 2px", "dashed"}) {
        const TLantraCssTokenList T = TokenizeNormalized(Ok, ntGroup | ntRemoveWhitespace);
        TLantraCssLength W;
        int32_t St;
        TLantraWebColor C;
        EXPECT_TRUE(ParseBorderSide(T, W, St, C)) << Ok;
    }
    for (const char* Bad : {"solid solid", "red blue"}) {
        const TLantraCssTokenList T = TokenizeNormalized(Bad, ntGroup | ntRemoveWhitespace);
        TLantraCssLength W;
        int32_t St;
        TLantraWebColor C;
        EXPECT_FALSE(ParseBorderSide(T, W, St, C)) << Bad;
    }
    // An integer must also be written as one: 0.0 is refused for its fraction, though its value is
    // zero. As a length it passes without a unit.
    const TLantraCssTokenList Zero = TokenizeNormalized("0.0", ntGroup);
    TLantraCssLength L;
    EXPECT_FALSE(ParseLength(Zero[0].get(), L, lfInteger, nullptr));
    EXPECT_TRUE(ParseLength(Zero[0].get(), L, lfLength, nullptr));
    const TLantraCssTokenList Big = TokenizeNormalized("1e12", ntGroup);
    ASSERT_TRUE(ParseLength(Big[0].get(), L, lfNumber, nullptr));
    EXPECT_EQ(L.Value, 1e9f);
    float Deg;
    const TLantraCssTokenList A = TokenizeNormalized("100grad", ntGroup);
    ASSERT_TRUE(ParseAngle(A[0].get(), Deg, false));
    // A full turn is 400grad, so 100grad is 100 * 360 / 400 = 90 degrees; the tolerance allows for
    // float rounding.
    EXPECT_NEAR(Deg, 90, 1e-4);
}

// A shorthand is checked through the longhands it fills. Parts left out are reset to defaults, so
// border: solid also stores a width of 3px and the current colour. A bad part can refuse the
// whole: a fifth margin value leaves even margin-top unset.
TEST(LantraStyle, Shorthands)
{
    // Box values run top, right, bottom, left; a missing left copies right and a missing bottom
    // copies top, so margin: 1px 2px 3px gives left 2px. Radii run clockwise from the top left by
    // the same rule. Lengths before the slash are horizontal and those after it vertical; without
    // a slash they serve both axes.
    const TCase Cases[] = {
        {"margin: 1px 2px", "margin-bottom", "1px"},
        {"margin: 1px 2px", "margin-left", "2px"},
        {"margin: 1px 2px 3px", "margin-left", "2px"},
        {"margin: 1px 2px 3px", "margin-bottom", "3px"},
        {"margin: 1px 2px 3px 4px", "margin-left", "4px"},
        {"margin: 1px 2px 3px 4px 5px", "margin-top", "-"},
        {"margin: auto", "margin-right", "kw0"},
        {"padding: -1px", "padding-top", "-"},
        {"border: 1px solid red", "border-bottom-color", "#FF0000FF"},
        {"border: solid", "border-left-width", "3px"},
        {"border: solid", "border-top-style", "kw4"},
        {"border: solid", "border-right-color", "current"},
        {"border: 1px 2px", "border-top-width", "-"},
        {"border-top: thick", "border-top-width", "5px"},
        {"border-top: thick", "border-top-style", "kw0"},
        {"border-top: thick", "border-top-color", "current"},
        {"border-radius: 10px / 20px", "border-bottom-left-radius-x", "10px"},
        {"border-radius: 10px / 20px", "border-top-right-radius-y", "20px"},
        {"border-radius: 1px 2px 3px", "border-bottom-left-radius-x", "2px"},
        {"border-radius: 1px 2px 3px", "border-bottom-right-radius-y", "3px"},
        {"border-radius: 10px /", "border-top-left-radius-x", "-"},
        {"gap: 10px", "column-gap", "10px"},
        {"gap: 10px 20px 30px", "column-gap", "20px"},
        {"border-color: red blue", "border-left-color", "#0000FFFF"},
        {"border-style: dotted dashed solid double", "border-left-style", "kw5"},
        {"background: red", "background-color", "#FF0000FF"},
        {"background: red", "background-image", "raw:none"},
        {"background: red", "background-position-x", "lens 0%"},
        {"background: red", "background-size", "sizes kw0/kw0"},
        {"background: red", "background-origin", "ints 1"},
        {"background: red", "background-clip", "ints 0"},
        {"background: url(a.png) no-repeat center / cover, blue", "background-color", "#0000FFFF"},
        {"background: url(a.png) no-repeat center / cover, blue", "background-size", "sizes kw1/kw1 kw0/kw0"},
        {"background: url(a.png) no-repeat center / cover, blue", "background-repeat", "ints 3 0"},
        {"background: url(a.png) no-repeat center / cover, blue", "background-position-y", "lens 50% 0%"},
        {"background: url(a.png) no-repeat center / cover, blue", "background-image-baseurl", "'base/'"},
        {"background: red, blue", "background-color", "-"},
        {"background: content-box padding-box", "background-origin", "ints 2"},
        {"background: content-box padding-box", "background-clip", "ints 1"},
        {"background: border-box", "background-clip", "ints 0"},
        {"background: left / foo", "background-color", "-"},
        {"background: linear-gradient(red, blue) fixed", "background-attachment", "ints 1"},
        {"background-image: url(a.png), none", "background-image", "raw:url(a.png) none"},
        {"background-image: url(a.png) url(b.png)", "background-image", "-"},
        {"background-position: left top, 50% 50%", "background-position-x", "lens 0% 50%"},
        {"background-position: left top, 50% 50%", "background-position-y", "lens 0% 50%"},
        {"background-position: left top 10px", "background-position-x", "-"},
        {"background-repeat: no-repeat, repeat-x", "background-repeat", "ints 3 1"},
        {"background-repeat: repeat no-repeat", "background-repeat", "-"},
        {"list-style: none", "list-style-type", "kw0"},
        {"list-style: none", "list-style-position", "kw1"},
        {"list-style: none square", "list-style-type", "kw3"},
        {"list-style: square none url(a.png)", "list-style-type", "-"},
        {"list-style: inside url(a.png)", "list-style-type", "kw2"},
        {"list-style: inside url(a.png)", "list-style-image", "'a.png'"},
        {"font: 12px Arial", "font-size", "12px"},
        {"font: 12px Arial", "font-family", "'Arial'"},
        {"font: 12px Arial", "font-weight", "kw0"},
        {"font: 12px Arial", "line-height", "kw0"},
        {"font: bold italic 12px/1.5 \"Segoe UI\", sans-serif", "font-style", "kw1"},
        {"font: bold italic 12px/1.5 \"Segoe UI\", sans-serif", "font-weight", "kw1"},
        {"font: bold italic 12px/1.5 \"Segoe UI\", sans-serif", "line-height", "1.5"},
        {"font: bold italic 12px/1.5 \"Segoe UI\", sans-serif", "font-family", "'Segoe UI,sans-serif'"},
        {"font: 12px/-1px x", "line-height", "-1px"},
        {"font: caption", "font-family", "'caption'"},
        {"font: caption", "font-size", "kw3"},
        {"font: 12px", "font-size", "-"},
        {"font: Arial", "font-family", "-"},
        {"text-decoration: underline red", "text-decoration-line", "kw1"},
        {"text-decoration: underline red", "text-decoration-color", "#FF0000FF"},
        {"text-decoration: underline red", "text-decoration-thickness", "kw0"},
        {"text-decoration: underline red", "text-decoration-style", "kw0"},
        {"text-decoration: none", "text-decoration-line", "kw0"},
        {"text-decoration: none", "text-decoration-color", "inherit"},
        {"text-decoration: wavy", "text-decoration-style", "kw4"},
        {"text-decoration: wavy", "text-decoration-line", "kw0"},
        {"text-decoration: wavy", "text-decoration-thickness", "inherit"},
        {"text-emphasis: filled red", "text-emphasis-color", "#FF0000FF"},
        {"text-emphasis: filled red", "text-emphasis-style", "'filled'"},
        {"text-emphasis: red", "text-emphasis-style", "-"},
        {"flex: 2", "flex-grow", "2"},
        {"flex: 2", "flex-basis", "0%"},
        {"flex: none", "flex-shrink", "0"},
        {"flex: none", "flex-basis", "kw0"},
        {"flex: 1 1 0", "flex-basis", "0px"},
        {"flex: 10px 2", "flex-grow", "2"},
        {"flex: 10px 2", "flex-basis", "10px"},
        {"flex: 1 2 3", "flex-grow", "-"},
        {"flex: INITIAL", "flex-grow", "0"},
        {"flex: auto", "flex-basis", "kw0"},
        {"flex-flow: wrap column", "flex-direction", "kw2"},
        {"flex-flow: wrap column", "flex-wrap", "kw1"},
        {"flex-flow: row row", "flex-direction", "-"},
        {"grid-column: 2 / span 3", "grid-column-start", "2"},
        {"grid-column: 2 / span 3", "grid-column-end", "-3"},
        {"grid-column: 3", "grid-column-end", "kw0"},
        {"grid-row: / 2", "grid-row-end", "-"},
        {"border-radius: inherit", "border-radius", "inherit"},
        {"border-radius: inherit", "border-top-left-radius-x", "-"},
        {"outline: 2px dotted", "outline-style", "kw2"},
    };
    // Backgrounds store one list entry per layer, so url(a.png) no-repeat center / cover, blue
    // gives 3 0 for repeat and 50% 0% for the vertical position. Only the last layer may have a
    // colour, which is why red, blue is refused. In list-style, none goes to type or image,
    // whichever is free: beside square it is the image's, and with both square and a url nothing
    // is left for it. flex: 1 2 3 fails because a basis other than zero needs a unit.
    RunCases(Cases, std::size(Cases));
}

TEST(LantraStyle, Variables)
{
    // <root style="--c: red; --b: 1px"><child --b: 2px><grand ...>
    TTreeBuilder B;
    TTestTag* Root = B.Tag("div");
    TTestTag* Child = B.Tag("div", Root);
    TTestTag* Grand = B.Tag("p", Child);
    Root->DeclaredStyle()->AddDeclarations(
        "--c: red; --b: 1px; --a: var(--b); --m: 1px 2px; --img: url(a.png); --path: M0,0 L10 ,10; --sum: 1 + -2",
        "sheet/");
    // The nearer --b hides the root's 1px. It also reaches through --a, which the root declares as
    // var(--b): width: var(--a) on the grandchild expects 2px, so the inner var() is looked up
    // from the element that uses it.
    Child->DeclaredStyle()->AddDeclarations("--b: 2px", "");
    struct TVar {
        const char* Css;
        const char* Property;
        const char* Expected;
    };
    // A var() that cannot be resolved keeps its tokens, and a name that leads back to itself,
    // directly or through another, counts as such. A substituted value is parsed like a written
    // one: --m holds 1px 2px, so margin: var(--m) gives margin-left 2px. A url keeps the address
    // of the block that declared the variable, sheet/, not element/. A resolved value also keeps
    // its place in the order, so a later color: blue still wins.
    const TVar Cases[] = {
        {"color: var(--c)", "color", "#FF0000FF"},
        {"color: var(--missing, blue)", "color", "#0000FFFF"},
        {"color: var(--missing)", "color", "var:var(--missing)"},
        {"color: var(--missing,)", "color", "var:var(--missing ,)"},
        {"width: var(--a)", "width", "2px"},
        {"--x: var(--x); color: var(--x)", "color", "var:var(--x)"},
        {"--p: var(--q); --q: var(--p); color: var(--p)", "color", "var:var(--p)"},
        {"margin: var(--m)", "margin-left", "2px"},
        {"width: calc(var(--b) + 10px)", "width", "12px"},
        {"color: var(--missing, var(--c))", "color", "#FF0000FF"},
        {"background-image: var(--img)", "background-image-baseurl", "'sheet/'"},
        {"color: blue; color: var(--c)", "color", "#FF0000FF"},
        {"color: var(--c); color: blue", "color", "#0000FFFF"},
    };
    for (const TVar& C : Cases) {
        SCOPED_TRACE(C.Css);
        TLantraStyle& S = *Grand->DeclaredStyle();
        // The grandchild's own block is reused, so it is emptied first; otherwise a --x or --p
        // from an earlier row would stay visible.
        S.Clear();
        S.AddDeclarations(C.Css, "element/");
        S.ResolveVariables(*Grand);
        EXPECT_EQ(Get(S, C.Property), C.Expected);
    }
    TLantraStyle& S = *Grand->DeclaredStyle();
    S.Clear();
    // Substitution and math are separate steps: the variable is replaced here, while the em still
    // waits for a font size.
    S.AddDeclarations("--w: 2em; width: calc(var(--w) + 10px)", "");
    S.ResolveVariables(*Grand);
    EXPECT_EQ(Get(S, "width"), "math:calc(2em + 10px)");

    // Text substitution keeps whitespace, and separates inserted tokens only where they would
    // otherwise read back as other tokens.
    S.Clear();
    EXPECT_EQ(SubstituteVariables("translate(var(--m))", Grand), "translate(1px 2px)");
    EXPECT_EQ(SubstituteVariables("var(--path)", Grand), "M0,0 L10,10");
    EXPECT_EQ(SubstituteVariables("calc(var(--sum))", Grand), "calc(1+ -2)");
    // Without the space, 2px2px would read back as one number with the unit px2px.
    EXPECT_EQ(SubstituteVariables("var(--b)var(--b)", Grand), "2px 2px");
    EXPECT_EQ(SubstituteVariables("var(--c) x", Grand), "red x");
    // In text, the name must follow the parenthesis directly and have no space before the comma;
    // these two come back unchanged although --c is defined.
    EXPECT_EQ(SubstituteVariables("var( --c)", Grand), "var( --c)");
    EXPECT_EQ(SubstituteVariables("var(--c , red)", Grand), "var(--c , red)");
    EXPECT_EQ(SubstituteVariables("var(--nope, 3px 4px)", Grand), " 3px 4px"); // fallback as written
    EXPECT_EQ(SubstituteVariables("plain", Grand), "plain");
    EXPECT_TRUE(TextHasVar("a VaR(x"));
    EXPECT_FALSE(TextHasVar("var"));
}

// A cycle longer than the substitution depth (CSS Variables 1, 2.3): the properties that refer
// to it fail as they did, but the cycle is walked once, not once for each of them.
TEST(LantraStyle, LongVariableCycleIsWalkedOnce)
{
    TTreeBuilder B;
    TTestTag* Root = B.Tag("div");
    std::string Cycle;
    // The remainder closes the ring: --c299 refers to --c0, so no name in it can be resolved.
    for (int i = 0; i < 300; ++i)
        Cycle += "--c" + std::to_string(i) + ": var(--c" + std::to_string((i + 1) % 300) + ");";
    Root->DeclaredStyle()->AddDeclarations(Cycle, "");
    TTestTag* Element = B.Tag("p", Root);
    // Returns the expansions spent on one resolve in which color and Users custom properties all
    // point into the ring. The counter runs on across calls, so the difference is taken.
    auto ExpansionsFor = [&](int Users) {
        std::string Css = "color: var(--c0);";
        for (int i = 0; i < Users; ++i) Css += "--u" + std::to_string(i) + ": var(--c0);";
        TLantraStyle& S = *Element->DeclaredStyle();
        S.Clear();
        S.AddDeclarations(Css, "");
        const uint64_t Before = VarExpansionCount();
        S.ResolveVariables(*Element);
        EXPECT_EQ(Get(S, "color"), "var:var(--c0)");
        return VarExpansionCount() - Before;
    };
    const uint64_t Few = ExpansionsFor(10);
    const uint64_t Many = ExpansionsFor(1000);
    // One walk may cost at most the length of the ring. The second run has 990 more users and may
    // spend about one expansion on each; walking again would show at once, as even ten steps per
    // user would add 9900, far over the allowed 1000.
    EXPECT_LE(Few, 300u);
    EXPECT_LE(Many, Few + 1000u);
}
