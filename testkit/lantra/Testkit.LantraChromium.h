/*
 * Turns the engine's computed style and a headless Chromium's output into texts that can be
 * compared property by property. For a name from ChromiumProperties, LantraValue picks the
 * engine's field and spells it with the help of Word, Px, Rgb and Number, while ChromiumDumpDom
 * returns a whole page as text for the caller to take Chromium's values from. SameValue then
 * judges a pair, allowing for rounding. HaveChromium belongs before a dump, since a browser that
 * is not installed shows there only as an empty string. Nothing is kept between calls but the
 * profile directory below Work.
 */
#pragma once
// What the engine's Chromium comparisons share: the properties compared, the engine's computed
// value written as getComputedStyle writes it, the comparison of two such texts, and a headless
// Chromium run that reaches for nothing on the network.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Lantra.Background.h"
#include "Lantra.CssProperties.h"
#include "Lantra.Element.h"

namespace lantra::test {

// Each name needs its own branch in LantraValue, which answers "?" for one it does not know, so a
// new entry here goes together with a new branch there.
inline const char* const ChromiumProperties[] = {
    "display",
    "position",
    "float",
    "visibility",
    "color",
    "background-color",
    "opacity",
    "font-size",
    "font-weight",
    "font-style",
    "line-height",
    "margin-top",
    "margin-right",
    "margin-bottom",
    "margin-left",
    "padding-top",
    "padding-right",
    "padding-bottom",
    "padding-left",
    "border-top-width",
    "border-right-width",
    "border-bottom-width",
    "border-left-width",
    "border-top-style",
    "border-right-style",
    "border-bottom-style",
    "border-left-style",
    "border-top-color",
    "border-left-color",
    "white-space",
    "text-transform",
    "box-sizing",
    "overflow-x",
    "overflow-y",
    "cursor",
    "vertical-align",
    "z-index",
    "list-style-type",
    "flex-direction",
    "flex-wrap",
    "flex-grow",
    "flex-shrink",
    "text-decoration-line",
    "text-align",
    "text-indent",
    "clear",
    "order",
    "border-collapse",
    "table-layout",
    "caption-side",
    "overflow-wrap",
    "list-style-position",
    "border-top-left-radius",
    "border-bottom-right-radius",
    "background-repeat",
    "background-position-x",
    "background-position-y",
    "justify-content",
    "align-items",
    "align-self",
    "row-gap",
    "column-gap",
    "flex-basis",
    "outline-style",
    "outline-width",
    "outline-color",
    "font-variant-caps",
    "text-decoration-style",
    "border-spacing",
};

// Asks the shell to look up the same command name that ChromiumDumpDom runs; a browser installed
// under another name does not count.
inline bool HaveChromium()
{
    // The exit status is 0 only when the shell finds the command; a shell that cannot be started
    // gives another value and so reads as no Chromium.
    return std::system("command -v chromium > /dev/null 2>&1") == 0;
}

// The DOM of the page at Url after its scripts ran, as headless Chromium dumps it; Work holds the
// profile. Extra flags go before the URL.
inline std::string ChromiumDumpDom(const std::string& Url, const std::filesystem::path& Work,
                                   const std::string& Extra = "")
{
    // Nothing in the background reaches for the network (update checks, sync, default apps, safe
    // browsing, reliability and crash reports, metrics), and no host name resolves at all.
    const std::string Cmd =
        "chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run "
        "--disable-background-networking --disable-component-update --disable-sync "
        "--disable-default-apps --disable-extensions --disable-domain-reliability "
        "--disable-breakpad --disable-crash-reporter --metrics-recording-only "
        "--safebrowsing-disable-auto-update --disable-client-side-phishing-detection "
        "--disable-features=SafeBrowsing,OptimizationHints,MediaRouter,Translate,AutofillServerCommunication "
        "--no-pings --no-default-browser-check --dns-prefetch-disable "
        "'--host-resolver-rules=MAP * ~NOTFOUND' "
        "--window-size=1024,768 --user-data-dir=" +
        (Work / "profile").string() + " " + Extra + " --dump-dom " + Url + " 2>/dev/null";
    // Stays empty when the pipe cannot be opened or the command prints nothing. Error output is
    // discarded by the command line, so only the dump itself lands here.
    std::string Out;
    if (FILE* F = popen(Cmd.c_str(), "r")) {
        char Buf[4096];
        // A dump may be longer than Buf and arrive in pieces. Each piece is appended by its count,
        // as fread puts no terminating zero behind it; a count of 0 ends the loop.
        size_t N;
        while ((N = fread(Buf, 1, sizeof Buf, F)) > 0) Out.append(Buf, N);
        // Waits for the command to end, so the text is returned only after the run is over.
        pclose(F);
    }
    return Out;
}

// Rounds to thousandths, then %g drops trailing zeros and keeps six significant digits: 16 gives
// "16px", 13.33333 gives "13.333px", 1234.567 gives "1234.57px". SameValue's tolerance absorbs
// what the rounding takes away.
inline std::string Px(float V)
{
    char B[32];
    std::snprintf(B, sizeof B, "%gpx", std::nearbyint(V * 1000) / 1000);
    return B;
}

// An opaque colour is written without its alpha, as getComputedStyle does. Otherwise the 8-bit
// alpha becomes a fraction in thousandths: 128 / 255 = 0.50196, written as 0.502.
inline std::string Rgb(const TLantraWebColor& C)
{
    char B[64];
    if (C.Alpha == 255)
        std::snprintf(B, sizeof B, "rgb(%d, %d, %d)", C.Red, C.Green, C.Blue);
    else
        std::snprintf(B, sizeof B, "rgba(%d, %d, %d, %g)", C.Red, C.Green, C.Blue,
                      std::nearbyint(C.Alpha / 255.0 * 1000) / 1000);
    return B;
}

// Index: a keyword number or a computed keyword enum.
template <class T> std::string Word(const char* List, T Value)
{
    // The value is a position in List, so the order of the words must follow the engine's
    // numbering: 1 in "none;left;right" gives "left". A word put in the wrong place shifts the
    // meaning of those after it.
    const int Index = static_cast<int>(Value);
    std::vector<std::string> W;
    SplitQuoted(List, W, ";", "", "");
    // A value below zero or past the end of the list gives "?", which matches no CSS keyword, so
    // the comparison fails instead of reading outside the vector.
    return Index >= 0 && Index < static_cast<int>(W.size()) ? W[static_cast<size_t>(Index)] : "?";
}

// Same rounding as Px but without a unit, for opacity, font weight, flex factors and the figure
// before a percent sign: 0.33333 gives "0.333".
inline std::string Number(float V)
{
    char B[32];
    std::snprintf(B, sizeof B, "%g", std::nearbyint(V * 1000) / 1000);
    return B;
}

// The engine's computed value of a property, written as Chromium writes it.
inline std::string LantraValue(const TLantraElement& E, const std::string& P)
{
    const TLantraCssProperties& C = E.Css();
    // Shared by the four border sides and the outline, whose styles are numbered alike.
    const char* Style = "none;hidden;dotted;dashed;solid;double;groove;ridge;inset;outset";
    const char* Overflow = "visible;hidden;scroll;auto;no-display;no-content";
    if (P == "display")
        return Word("none;block;inline;inline-block;inline-table;list-item;table;table-caption;table-cell;table-column;"
                    "table-column-group;table-footer-group;table-header-group;table-row;table-row-group;inline-text;"
                    "flex;inline-flex;grid;inline-grid;flow-root",
                    C.Display);
    if (P == "position") return Word("static;relative;absolute;fixed;sticky", C.Position);
    if (P == "float") return Word("none;left;right", C.Float);
    if (P == "visibility") return Word("visible;hidden;collapse", C.Visibility);
    if (P == "color") return Rgb(C.Color);
    if (P == "background-color") return Rgb(C.Background->Color);
    if (P == "opacity") return Number(C.Opacity);
    if (P == "font-size") return Px(C.FontSizePx());
    if (P == "font-weight") return Number(C.FontWeight.GetValue());
    if (P == "font-style") return Word("normal;italic", C.FontStyle);
    // Predefined marks a keyword in place of a length, so it is tested before any number is read;
    // z-index and flex-basis below do the same for "auto".
    if (P == "line-height") return C.LineHeight.Predefined ? "normal" : Px(C.LineHeightPx);
    if (P == "margin-top") return Px(C.MarginTop.GetValue());
    if (P == "margin-right") return Px(C.MarginRight.GetValue());
    if (P == "margin-bottom") return Px(C.MarginBottom.GetValue());
    if (P == "margin-left") return Px(C.MarginLeft.GetValue());
    if (P == "padding-top") return Px(C.PaddingTop.GetValue());
    if (P == "padding-right") return Px(C.PaddingRight.GetValue());
    if (P == "padding-bottom") return Px(C.PaddingBottom.GetValue());
    if (P == "padding-left") return Px(C.PaddingLeft.GetValue());
    if (P == "border-top-width") return Px(C.Borders.Top.Width.GetValue());
    if (P == "border-right-width") return Px(C.Borders.Right.Width.GetValue());
    if (P == "border-bottom-width") return Px(C.Borders.Bottom.Width.GetValue());
    if (P == "border-left-width") return Px(C.Borders.Left.Width.GetValue());
    if (P == "border-top-style") return Word(Style, C.Borders.Top.Style);
    if (P == "border-right-style") return Word(Style, C.Borders.Right.Style);
    if (P == "border-bottom-style") return Word(Style, C.Borders.Bottom.Style);
    if (P == "border-left-style") return Word(Style, C.Borders.Left.Style);
    if (P == "border-top-color") return Rgb(C.Borders.Top.Color);
    if (P == "border-left-color") return Rgb(C.Borders.Left.Color);
    if (P == "white-space") return Word("normal;nowrap;pre;pre-line;pre-wrap", C.WhiteSpace);
    if (P == "text-transform") return Word("none;capitalize;uppercase;lowercase", C.TextTransform);
    if (P == "box-sizing") return Word("content-box;border-box", C.BoxSizing);
    if (P == "overflow-x") return Word(Overflow, C.OverflowX);
    // The vertical axis is held in Overflow; only the horizontal one has a field named after its
    // axis.
    if (P == "overflow-y") return Word(Overflow, C.Overflow);
    // Already held as text, so it needs no keyword list.
    if (P == "cursor") return C.Cursor;
    if (P == "vertical-align")
        return Word("baseline;sub;super;top;text-top;middle;bottom;text-bottom", C.VerticalAlign);
    if (P == "z-index") return C.ZIndexLength.Predefined ? "auto" : std::to_string(C.ZIndex());
    // Uses a keyword list declared outside this function, so there is no second copy here to keep
    // in step.
    if (P == "list-style-type") return Word(ListStyleTypeKeywords, C.ListStyleType);
    if (P == "flex-direction") return Word("row;row-reverse;column;column-reverse", C.FlexDirection);
    if (P == "flex-wrap") return Word("nowrap;wrap;wrap-reverse", C.FlexWrap);
    if (P == "flex-grow") return Number(C.FlexGrow);
    if (P == "flex-shrink") return Number(C.FlexShrink);
    if (P == "text-align")
        return Word("left;right;center;justify;-webkit-center;-webkit-left;-webkit-right", C.TextAlign);
    if (P == "text-indent") return Px(C.TextIndent.GetValue());
    if (P == "clear") return Word("none;left;right;both", C.Clear);
    if (P == "order") return std::to_string(C.Order);
    // The numbering starts with collapse, although separate is the initial value in CSS.
    if (P == "border-collapse") return Word("collapse;separate", C.BorderCollapse);
    if (P == "table-layout") return Word("auto;fixed", C.TableLayout);
    if (P == "caption-side") return Word("top;bottom", C.CaptionSide);
    if (P == "overflow-wrap") return Word("normal;break-word;anywhere", C.OverflowWrap);
    if (P == "list-style-position") return Word("inside;outside", C.ListStylePosition);
    if (P == "border-top-left-radius" || P == "border-bottom-right-radius") {
        const bool Tl = P == "border-top-left-radius";
        const TLantraCssLength& X = Tl ? C.TopLeftX : C.BottomRightX;
        const TLantraCssLength& Y = Tl ? C.TopLeftY : C.BottomRightY;
        // A percentage keeps its own figure, because the computed value of a radius stays a
        // percentage and is not resolved to pixels.
        auto One = [](const TLantraCssLength& L) {
            return L.Units == cssUnitsPercentage ? Number(L.Value) + "%" : Px(L.GetValue());
        };
        // The horizontal and vertical radii are compared as written: 4 and 4 give "4px", 4 and 8
        // give "4px 8px".
        return One(X) == One(Y) ? One(X) : One(X) + " " + One(Y);
    }
    if (P == "background-repeat") {
        std::string R;
        const char* Names[] = {"repeat", "repeat-x", "repeat-y", "no-repeat"};
        // One keyword for each background layer, parted by commas: 0 and 3 give "repeat,
        // no-repeat". The mask keeps the index within the four names whatever the value.
        for (int32_t V : C.Background->Repeats) R += (R.empty() ? "" : ", ") + std::string(Names[V & 3]);
        return R;
    }
    if (P == "background-position-x" || P == "background-position-y") {
        // One position for each background layer, in layer order; an empty list gives an empty
        // text.
        std::string R;
        for (const TLantraCssLength& L :
             P == "background-position-x" ? C.Background->PositionsX : C.Background->PositionsY)
            R += (R.empty() ? "" : ", ") + (L.Units == cssUnitsPercentage ? Number(L.Value) + "%" : Px(L.GetValue()));
        return R;
    }
    if (P == "justify-content")
        return Word(
            "normal;flex-start;flex-end;center;space-between;space-around;start;end;left;right;space-evenly;stretch",
            C.JustifyContent);
    // Both properties use the same numbering and so one list; only the field differs.
    if (P == "align-items" || P == "align-self")
        return Word("auto;normal;stretch;baseline;center;start;end;self-start;self-end;flex-start;flex-end",
                    P == "align-items" ? C.AlignItems : C.AlignSelf);
    if (P == "row-gap") return Px(C.RowGap.GetValue());
    if (P == "column-gap") return Px(C.ColumnGap.GetValue());
    if (P == "flex-basis")
        return C.FlexBasis.Predefined                    ? "auto"
               : C.FlexBasis.Units == cssUnitsPercentage ? Number(C.FlexBasis.Value) + "%"
                                                         : Px(C.FlexBasis.GetValue());
    if (P == "outline-style") return Word(Style, C.OutlineStyle);
    if (P == "outline-width") return Px(C.OutlineWidth);
    if (P == "outline-color") return Rgb(C.OutlineColor);
    if (P == "font-variant-caps") return Word("normal;small-caps", C.FontVariant);
    if (P == "text-decoration-style") return Word("solid;double;dotted;dashed;wavy", C.TextDecorationStyle);
    if (P == "border-spacing") {
        // Equal spacings collapse to one length, as for the radii: 2 and 2 give "2px", 2 and 4
        // give "2px 4px".
        const std::string X = Px(C.BorderSpacingX.GetValue()), Y = Px(C.BorderSpacingY.GetValue());
        return X == Y ? X : X + " " + Y;
    }
    // The lines are bits that can be combined, 1 for underline, 2 for overline and 4 for
    // line-through: 5 gives "underline line-through", and no bit set gives "none".
    if (P == "text-decoration-line") {
        std::string R;
        const char* Names[] = {"underline", "overline", "line-through"};
        for (int b = 0; b < 3; ++b)
            if (C.TextDecorationLine & (1 << b)) R += (R.empty() ? "" : " ") + std::string(Names[b]);
        return R.empty() ? "none" : R;
    }
    return "?";
}

// Chromium writes lengths with up to six significant digits; compare them as numbers.
inline bool SameValue(const std::string& A, const std::string& B)
{
    // Settles keywords and other texts that are written alike.
    if (A == B) return true;
    char* EndA;
    char* EndB;
    const double X = std::strtod(A.c_str(), &EndA), Y = std::strtod(B.c_str(), &EndB);
    // Both must begin with a number and go on with the same text, so "13.333px" equals "13.3333px"
    // but "50%" never equals "50px". Only the first number gets the tolerance; in "4px 8px" the
    // rest, "px 8px", must match exactly.
    if (EndA != A.c_str() && EndB != B.c_str() && std::string(EndA) == EndB) return std::fabs(X - Y) <= 0.01;
    // rgba alpha: 8-bit in the engine, float in Chromium.
    if (A.rfind("rgba(", 0) == 0 && B.rfind("rgba(", 0) == 0) {
        int R1, G1, B1, R2, G2, B2;
        double A1, A2;
        // The colour channels must be equal, and the alphas may differ by one 8-bit step, about
        // 0.0039: 0.502 from the engine matches Chromium's 0.5.
        if (std::sscanf(A.c_str(), "rgba(%d, %d, %d, %lf)", &R1, &G1, &B1, &A1) == 4 &&
            std::sscanf(B.c_str(), "rgba(%d, %d, %d, %lf)", &R2, &G2, &B2, &A2) == 4)
            return R1 == R2 && G1 == G2 && B1 == B2 && std::fabs(A1 - A2) <= 1.0 / 255;
    }
    // Reached by differing keywords, differing units, and an opaque "rgb(" against a translucent
    // "rgba(".
    return false;
}

} // namespace lantra::test
