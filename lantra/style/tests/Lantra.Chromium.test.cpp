// Computed styles of small pages compared with what headless Chromium reports through
// getComputedStyle, property by property. Where the engine deliberately differs, the difference
// is listed in KnownDifferences with its reason.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "Testkit.LantraTag.h"
#include "Lantra.Background.h"
#include "Testkit.LantraContainer.h"

using namespace lantra;
using namespace lantra::test;

namespace {

const char* Properties[] = {
    "display", "position", "float", "visibility", "color", "background-color", "opacity", "font-size", "font-weight",
    "font-style", "line-height", "margin-top", "margin-right", "margin-bottom", "margin-left", "padding-top",
    "padding-right", "padding-bottom", "padding-left", "border-top-width", "border-right-width", "border-bottom-width",
    "border-left-width", "border-top-style", "border-right-style", "border-bottom-style", "border-left-style",
    "border-top-color", "border-left-color", "white-space", "text-transform", "box-sizing", "overflow-x", "overflow-y",
    "cursor", "vertical-align", "z-index", "list-style-type", "flex-direction", "flex-wrap", "flex-grow", "flex-shrink",
    "text-decoration-line", "text-align", "text-indent", "clear", "order", "border-collapse", "table-layout",
    "caption-side", "overflow-wrap", "list-style-position", "border-top-left-radius", "border-bottom-right-radius",
    "background-repeat", "background-position-x", "background-position-y", "justify-content", "align-items",
    "align-self", "row-gap", "column-gap", "flex-basis", "outline-style", "outline-width", "outline-color",
    "font-variant-caps", "text-decoration-style", "border-spacing",
};

// The user-agent rules the pages rely on, as Chromium's default style sheet has them.
const char* UserAgentSheet = R"css(
html, body, div, p, ul, ol, pre, h1 { display: block }
head, style, script, title { display: none }
li { display: list-item }
body { margin: 8px }
p, ul, pre { margin-top: 1em; margin-bottom: 1em }
ul { padding-left: 40px; list-style-type: disc }
b, strong { font-weight: bolder }
pre { font-family: monospace; white-space: pre }
)css";

bool IsFlexOrGrid(uint8_t D) { return D == dispFlex || D == dispInlineFlex || D == dispGrid || D == dispInlineGrid; }

// Elements for which the engine does not compute the property and keeps the created value.
bool NotFlexOrGridContainer(const TLantraElement& E) { return !IsFlexOrGrid(E.Css().Display); }
bool NotFlexItem(const TLantraElement& E)
{
    const TLantraElement* Parent = E.Parent();
    return !Parent || (Parent->Css().Display != dispFlex && Parent->Css().Display != dispInlineFlex);
}
bool WithoutOutline(const TLantraElement& E) { return E.Css().OutlineStyle <= 1; }

// Deliberate differences of the engine, matched by page, element, property and both values. An
// entry for element "*" covers every element of every page, or only those its Where admits, so a
// real flex container with a wrong value still fails. Every entry for a named element must be met
// on its page, so the list cannot go stale.
struct TKnownDifference {
    const char* Page;
    const char* Element;
    const char* Property;
    const char* Chromium;
    const char* Lantra;
    const char* Reason;
    bool (*Where)(const TLantraElement&) = nullptr;
};

const TKnownDifference KnownDifferences[] = {
    {"", "*", "text-align", "start", "left", "the engine lays out left to right only; its initial text-align is left"},
    {"", "*", "justify-content", "normal", "flex-start", "the initial justify-content is flex-start (Chromium reports normal only when none is declared)"},
    {"", "*", "row-gap", "normal", "0px", "gap normal computes to 0 px"},
    {"", "*", "column-gap", "normal", "0px", "gap normal computes to 0 px"},
    {"", "*", "align-items", "normal", "stretch", "computed for flex and grid containers only; others keep the created stretch", NotFlexOrGridContainer},
    {"", "*", "flex-basis", "auto", "0px", "computed for flex items only; other elements keep the created 0", NotFlexItem},
    {"", "*", "outline-width", "3px", "0px", "the computed outline width is the used one: 0 while the outline style is none", WithoutOutline},
    {"cascade.html", "layered", "color", "rgb(0, 128, 0)", "rgb(0, 0, 128)", "@layer has no effect: layered rules keep plain source order"},
    {"cascade.html", "layered", "border-top-color", "rgb(0, 128, 0)", "rgb(0, 0, 128)", "@layer has no effect (the border colour follows color)"},
    {"cascade.html", "layered", "border-left-color", "rgb(0, 128, 0)", "rgb(0, 0, 128)", "@layer has no effect (the border colour follows color)"},
    {"cascade.html", "layered", "outline-color", "rgb(0, 128, 0)", "rgb(0, 0, 128)", "@layer has no effect (the outline colour follows color)"},
    {"fonts.html", "ob", "font-style", "oblique", "italic", "oblique is stored as italic"},
    {"display.html", "img", "display", "inline", "inline-block", "replaced elements with display inline compute to inline-block"},
    {"display.html", "img", "overflow-x", "clip", "visible", "the engine has no overflow value clip, which Chromium's sheet gives replaced elements"},
    {"display.html", "img", "overflow-y", "clip", "visible", "the engine has no overflow value clip, which Chromium's sheet gives replaced elements"},
    {"display.html", "underchild", "text-decoration-line", "none", "underline", "decorations propagate to inline descendants as part of their computed record"},
    {"boxes.html", "bg2", "background-repeat", "space", "repeat", "background-repeat space and round are not supported"},
};

struct TElementStyles {
    std::map<std::string, std::string> Values;
};

std::string ReadFile(const std::filesystem::path& P)
{
    std::ifstream In(P, std::ios::binary);
    std::stringstream S;
    S << In.rdbuf();
    return S.str();
}

// Runs Chromium on the page with a script that writes id|property|value lines into the DOM.
std::map<std::string, TElementStyles> ChromiumStyles(const std::string& Page, const std::filesystem::path& Work)
{
    std::string Props = "[";
    for (const char* P : Properties) Props += std::string("'") + P + "',";
    Props += "]";
    const std::string Script = "<script>(function(){var P=" + Props +
                               ";var o=[];for(const e of document.querySelectorAll('[id]')){const s=getComputedStyle(e);"
                               "for(const p of P)o.push(e.id+'|'+p+'|'+s.getPropertyValue(p));}"
                               "o.push('__viewport|width|'+innerWidth);o.push('__viewport|height|'+innerHeight);"
                               "var r=document.createElement('pre');r.id='lantra-result';r.textContent='\\n'+o.join('\\n')+'\\n';"
                               "document.documentElement.appendChild(r);})();</script>";
    std::string Html = Page;
    const size_t End = Html.rfind("</body>");
    Html.insert(End == std::string::npos ? Html.size() : End, Script);
    const std::filesystem::path File = Work / "page.html";
    std::ofstream(File, std::ios::binary) << Html;
    // Nothing in the background reaches for the network (update checks, sync, default apps, safe
    // browsing, reliability and crash reports, metrics), and no host name resolves at all.
    const std::string Cmd = "chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run "
                            "--disable-background-networking --disable-component-update --disable-sync "
                            "--disable-default-apps --disable-extensions --disable-domain-reliability "
                            "--disable-breakpad --disable-crash-reporter --metrics-recording-only "
                            "--safebrowsing-disable-auto-update --disable-client-side-phishing-detection "
                            "--disable-features=SafeBrowsing,OptimizationHints,MediaRouter,Translate,AutofillServerCommunication "
                            "--no-pings --no-default-browser-check --dns-prefetch-disable "
                            "'--host-resolver-rules=MAP * ~NOTFOUND' "
                            "--window-size=1024,768 --user-data-dir=" +
                            (Work / "profile").string() + " --dump-dom file://" + File.string() + " 2>/dev/null";
    std::string Out;
    if (FILE* F = popen(Cmd.c_str(), "r")) {
        char Buf[4096];
        size_t N;
        while ((N = fread(Buf, 1, sizeof Buf, F)) > 0) Out.append(Buf, N);
        pclose(F);
    }
    std::map<std::string, TElementStyles> R;
    const size_t Start = Out.find("<pre id=\"lantra-result\">");
    if (Start == std::string::npos) return R;
    std::istringstream Lines(Out.substr(Start, Out.find("</pre>", Start) - Start));
    std::string Line;
    while (std::getline(Lines, Line)) {
        const size_t A = Line.find('|'), B = Line.find('|', A + 1);
        if (A == std::string::npos || B == std::string::npos) continue;
        R[Line.substr(0, A)].Values[Line.substr(A + 1, B - A - 1)] = Line.substr(B + 1);
    }
    return R;
}

// A parser for the well-formed markup of the test pages: elements, attributes, text and style.
class TPageParser {
public:
    TPageParser(TTreeBuilder& B, std::string& Css) : FB(B), FCss(Css) {}

    TTestTag* Parse(const std::string& H)
    {
        TTestTag* Root = nullptr;
        std::vector<TTestTag*> Stack;
        size_t I = 0;
        while (I < H.size()) {
            if (H.compare(I, 4, "<!--") == 0) { I = H.find("-->", I) + 3; continue; }
            if (H.compare(I, 2, "<!") == 0) { I = H.find('>', I) + 1; continue; }
            if (H.compare(I, 2, "</") == 0) {
                const size_t E = H.find('>', I);
                const std::string Name = LowerCaseAscii(H.substr(I + 2, E - I - 2));
                while (!Stack.empty() && Stack.back()->TagName() != Name) Stack.pop_back();
                if (!Stack.empty()) Stack.pop_back();
                I = E + 1;
                continue;
            }
            if (H[I] == '<') {
                size_t J = I + 1;
                while (J < H.size() && !std::isspace(static_cast<unsigned char>(H[J])) && H[J] != '>' && H[J] != '/') ++J;
                const std::string Name = LowerCaseAscii(H.substr(I + 1, J - I - 1));
                TTestTag* T = FB.Tag(Name, Stack.empty() ? nullptr : Stack.back());
                if (!Root) Root = T;
                while (J < H.size() && H[J] != '>') {
                    while (J < H.size() && (std::isspace(static_cast<unsigned char>(H[J])) || H[J] == '/')) ++J;
                    if (H[J] == '>') break;
                    size_t K = J;
                    while (K < H.size() && H[K] != '=' && H[K] != '>' && !std::isspace(static_cast<unsigned char>(H[K]))) ++K;
                    const std::string Attr = LowerCaseAscii(H.substr(J, K - J));
                    std::string Value;
                    if (H[K] == '=') {
                        const char Q = H[K + 1];
                        const size_t VEnd = H.find(Q, K + 2);
                        Value = H.substr(K + 2, VEnd - K - 2);
                        K = VEnd + 1;
                    }
                    T->SetAttr(Attr, Value);
                    J = K;
                }
                I = J + 1;
                if (Name == "img" || Name == "br" || Name == "meta" || Name == "link") {
                    T->Replaced = Name == "img";
                    continue;
                }
                if (Name == "style") {
                    const size_t E = H.find("</style>", I);
                    FCss += H.substr(I, E - I);
                    I = E + 8;
                    continue;
                }
                Stack.push_back(T);
                continue;
            }
            const size_t E = H.find('<', I);
            const std::string Text = H.substr(I, E - I);
            if (!Stack.empty() && Text.find_first_not_of(" \n\r\t") != std::string::npos) FB.Text(Text, Stack.back());
            I = E;
        }
        return Root;
    }

private:
    TTreeBuilder& FB;
    std::string& FCss;
};

void CollectIds(TLantraElement* E, std::map<std::string, TLantraElement*>& Ids)
{
    const std::string Id = E->GetAttr("id", "");
    if (!Id.empty()) Ids[Id] = E;
    for (TLantraElement* C : E->Children()) CollectIds(C, Ids);
}

std::string Px(float V)
{
    char B[32];
    std::snprintf(B, sizeof B, "%gpx", std::nearbyint(V * 1000) / 1000);
    return B;
}

std::string Rgb(const TLantraWebColor& C)
{
    char B[64];
    if (C.Alpha == 255) std::snprintf(B, sizeof B, "rgb(%d, %d, %d)", C.Red, C.Green, C.Blue);
    else std::snprintf(B, sizeof B, "rgba(%d, %d, %d, %g)", C.Red, C.Green, C.Blue, std::nearbyint(C.Alpha / 255.0 * 1000) / 1000);
    return B;
}

std::string Word(const char* List, int Index)
{
    std::vector<std::string> W;
    SplitQuoted(List, W, ";", "", "");
    return Index >= 0 && Index < static_cast<int>(W.size()) ? W[static_cast<size_t>(Index)] : "?";
}

std::string Number(float V)
{
    char B[32];
    std::snprintf(B, sizeof B, "%g", std::nearbyint(V * 1000) / 1000);
    return B;
}

// The engine's computed value of a property, written as Chromium writes it.
std::string LantraValue(const TLantraElement& E, const std::string& P)
{
    const TLantraCssProperties& C = E.Css();
    const char* Style = "none;hidden;dotted;dashed;solid;double;groove;ridge;inset;outset";
    const char* Overflow = "visible;hidden;scroll;auto;no-display;no-content";
    if (P == "display") return Word("none;block;inline;inline-block;inline-table;list-item;table;table-caption;table-cell;table-column;table-column-group;table-footer-group;table-header-group;table-row;table-row-group;inline-text;flex;inline-flex;grid;inline-grid;flow-root", C.Display);
    if (P == "position") return Word("static;relative;absolute;fixed;sticky", C.Position);
    if (P == "float") return Word("none;left;right", C.Float);
    if (P == "visibility") return Word("visible;hidden;collapse", C.Visibility);
    if (P == "color") return Rgb(C.Color);
    if (P == "background-color") return Rgb(C.Background->Color);
    if (P == "opacity") return Number(C.Opacity);
    if (P == "font-size") return Px(C.FontSizePx());
    if (P == "font-weight") return Number(C.FontWeight.GetValue());
    if (P == "font-style") return Word("normal;italic", C.FontStyle);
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
    if (P == "overflow-y") return Word(Overflow, C.Overflow);
    if (P == "cursor") return C.Cursor;
    if (P == "vertical-align") return Word("baseline;sub;super;top;text-top;middle;bottom;text-bottom", C.VerticalAlign);
    if (P == "z-index") return C.ZIndexLength.Predefined ? "auto" : std::to_string(C.ZIndex());
    if (P == "list-style-type") return Word(ListStyleTypeKeywords, C.ListStyleType);
    if (P == "flex-direction") return Word("row;row-reverse;column;column-reverse", C.FlexDirection);
    if (P == "flex-wrap") return Word("nowrap;wrap;wrap-reverse", C.FlexWrap);
    if (P == "flex-grow") return Number(C.FlexGrow);
    if (P == "flex-shrink") return Number(C.FlexShrink);
    if (P == "text-align") return Word("left;right;center;justify;-webkit-center;-webkit-left;-webkit-right", C.TextAlign);
    if (P == "text-indent") return Px(C.TextIndent.GetValue());
    if (P == "clear") return Word("none;left;right;both", C.Clear);
    if (P == "order") return std::to_string(C.Order);
    if (P == "border-collapse") return Word("collapse;separate", C.BorderCollapse);
    if (P == "table-layout") return Word("auto;fixed", C.TableLayout);
    if (P == "caption-side") return Word("top;bottom", C.CaptionSide);
    if (P == "overflow-wrap") return Word("normal;break-word;anywhere", C.OverflowWrap);
    if (P == "list-style-position") return Word("inside;outside", C.ListStylePosition);
    if (P == "border-top-left-radius" || P == "border-bottom-right-radius") {
        const bool Tl = P == "border-top-left-radius";
        const TLantraCssLength& X = Tl ? C.TopLeftX : C.BottomRightX;
        const TLantraCssLength& Y = Tl ? C.TopLeftY : C.BottomRightY;
        auto One = [](const TLantraCssLength& L) { return L.Units == cssUnitsPercentage ? Number(L.Value) + "%" : Px(L.GetValue()); };
        return One(X) == One(Y) ? One(X) : One(X) + " " + One(Y);
    }
    if (P == "background-repeat") {
        std::string R;
        const char* Names[] = {"repeat", "repeat-x", "repeat-y", "no-repeat"};
        for (int32_t V : C.Background->Repeats) R += (R.empty() ? "" : ", ") + std::string(Names[V & 3]);
        return R;
    }
    if (P == "background-position-x" || P == "background-position-y") {
        std::string R;
        for (const TLantraCssLength& L : P == "background-position-x" ? C.Background->PositionsX : C.Background->PositionsY)
            R += (R.empty() ? "" : ", ") + (L.Units == cssUnitsPercentage ? Number(L.Value) + "%" : Px(L.GetValue()));
        return R;
    }
    if (P == "justify-content") return Word("normal;flex-start;flex-end;center;space-between;space-around;start;end;left;right;space-evenly;stretch", C.JustifyContent);
    if (P == "align-items" || P == "align-self")
        return Word("auto;normal;stretch;baseline;center;start;end;self-start;self-end;flex-start;flex-end", P == "align-items" ? C.AlignItems : C.AlignSelf);
    if (P == "row-gap") return Px(C.RowGap.GetValue());
    if (P == "column-gap") return Px(C.ColumnGap.GetValue());
    if (P == "flex-basis") return C.FlexBasis.Predefined ? "auto" : C.FlexBasis.Units == cssUnitsPercentage ? Number(C.FlexBasis.Value) + "%" : Px(C.FlexBasis.GetValue());
    if (P == "outline-style") return Word(Style, C.OutlineStyle);
    if (P == "outline-width") return Px(C.OutlineWidth);
    if (P == "outline-color") return Rgb(C.OutlineColor);
    if (P == "font-variant-caps") return Word("normal;small-caps", C.FontVariant);
    if (P == "text-decoration-style") return Word("solid;double;dotted;dashed;wavy", C.TextDecorationStyle);
    if (P == "border-spacing") {
        const std::string X = Px(C.BorderSpacingX.GetValue()), Y = Px(C.BorderSpacingY.GetValue());
        return X == Y ? X : X + " " + Y;
    }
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
bool SameValue(const std::string& A, const std::string& B)
{
    if (A == B) return true;
    char* EndA;
    char* EndB;
    const double X = std::strtod(A.c_str(), &EndA), Y = std::strtod(B.c_str(), &EndB);
    if (EndA != A.c_str() && EndB != B.c_str() && std::string(EndA) == EndB) return std::fabs(X - Y) <= 0.01;
    // rgba alpha: 8-bit in the engine, float in Chromium.
    if (A.rfind("rgba(", 0) == 0 && B.rfind("rgba(", 0) == 0) {
        int R1, G1, B1, R2, G2, B2;
        double A1, A2;
        if (std::sscanf(A.c_str(), "rgba(%d, %d, %d, %lf)", &R1, &G1, &B1, &A1) == 4 &&
            std::sscanf(B.c_str(), "rgba(%d, %d, %d, %lf)", &R2, &G2, &B2, &A2) == 4)
            return R1 == R2 && G1 == G2 && B1 == B2 && std::fabs(A1 - A2) <= 1.0 / 255;
    }
    return false;
}

const TKnownDifference* FindKnown(const std::string& Page, const std::string& Id, const TLantraElement& E, const std::string& P,
                                  const std::string& Chromium, const std::string& Lantra)
{
    for (const TKnownDifference& K : KnownDifferences) {
        if (P != K.Property || Chromium != K.Chromium || Lantra != K.Lantra) continue;
        if (std::string(K.Element) == "*" ? !K.Where || K.Where(E) : Page == K.Page && Id == K.Element) return &K;
    }
    return nullptr;
}

bool HaveChromium() { return std::system("command -v chromium > /dev/null 2>&1") == 0; }

class LantraChromium : public testing::TestWithParam<const char*> {};

} // namespace

TEST_P(LantraChromium, ComputedStylesMatch)
{
    if (!HaveChromium()) FAIL() << "chromium is missing: install the Debian package chromium";
    const std::filesystem::path PagePath = std::filesystem::path(TALLYRA_TEST_DIR) / "chromium" / GetParam();
    const std::string Page = ReadFile(PagePath);
    ASSERT_FALSE(Page.empty()) << PagePath;
    const std::filesystem::path Work = std::filesystem::temp_directory_path() / ("lantra-chromium-" + std::to_string(::getpid()));
    std::filesystem::create_directories(Work);
    const auto Expected = ChromiumStyles(Page, Work);
    std::filesystem::remove_all(Work);
    ASSERT_FALSE(Expected.empty()) << "Chromium reported nothing for " << GetParam();

    TTestContainer Host;
    ASSERT_TRUE(Expected.count("__viewport"));
    const auto& Vp = Expected.at("__viewport").Values;
    Host.Media.Width = Host.Media.DeviceWidth = std::stof(Vp.at("width"));
    Host.Media.Height = Host.Media.DeviceHeight = std::stof(Vp.at("height"));
    TTreeBuilder B(&Host);
    std::string Css;
    TTestTag* Root = TPageParser(B, Css).Parse(Page);
    ASSERT_TRUE(Root);
    TLantraStylesheet Ua, Author;
    Ua.Parse(UserAgentSheet, "", 0);
    Author.Parse(Css, "", 0);
    for (TLantraStylesheet* S : {&Ua, &Author}) {
        S->Prepare();
        S->UpdateMedia(Host.Media);
    }
    CascadeAndCompute(Root, {&Ua, &Author});
    std::map<std::string, TLantraElement*> Ids;
    CollectIds(Root, Ids);

    int Compared = 0;
    std::set<const TKnownDifference*> Met;
    for (const auto& [Id, Styles] : Expected) {
        if (Id == "__viewport") continue;
        ASSERT_TRUE(Ids.count(Id)) << "no element " << Id;
        for (const auto& [Property, Value] : Styles.Values) {
            const std::string Ours = LantraValue(*Ids[Id], Property);
            ++Compared;
            if (SameValue(Value, Ours)) continue;
            if (const TKnownDifference* K = FindKnown(GetParam(), Id, *Ids[Id], Property, Value, Ours)) {
                Met.insert(K);
                continue;
            }
            ADD_FAILURE() << GetParam() << " #" << Id << " " << Property << ": Chromium " << Value << ", Lantra " << Ours;
        }
    }
    EXPECT_GT(Compared, 100);
    for (const TKnownDifference& K : KnownDifferences)
        if (GetParam() == std::string(K.Page) && !Met.count(&K))
            ADD_FAILURE() << "listed difference no longer seen: #" << K.Element << " " << K.Property;
}

INSTANTIATE_TEST_SUITE_P(Pages, LantraChromium, testing::Values("cascade.html", "lengths.html", "fonts.html", "display.html", "boxes.html", "colors.html"),
                         [](const testing::TestParamInfo<const char*>& I) {
                             std::string N = I.param;
                             return N.substr(0, N.find('.'));
                         });
