// Fuzz target of the CSS tokenizer, rule and declaration parser, selectors, media queries, style
// sheets with their at-rules, declared values, var() substitution and gradients.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Lantra.CssParser.h"
#include "Lantra.Gradient.h"
#include "Lantra.MediaQuery.h"
#include "Lantra.Style.h"
#include "Lantra.Stylesheet.h"
#include "Testkit.LantraTag.h"

using namespace lantra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const std::string Css(reinterpret_cast<const char*>(Data), Size);

    const TLantraCssTokenList Tokens = Tokenize(Css);
    // Serialising without separators reproduces the preprocessed source minus comments; it must
    // at least never be longer than the preprocessed text.
    if (TokensToText(Tokens).size() > PreprocessCss(Css).size()) __builtin_trap();

    TLantraFontFaceEntries Faces;
    TLantraStylesheet Sheet;
    Sheet.FontFaces = &Faces;
    Sheet.Parse(Css, "base/", 0);
    Sheet.Prepare();
    TLantraMediaFeatures Features;
    Features.MediaType = 3;
    Features.Width = 800;
    Features.Height = 600;
    Sheet.UpdateMedia(Features);

    TLantraStyle Block;
    Block.AddDeclarations(Css, "");
    TLantraRelativeUnits Units{16, 16, 8, 8, 800, 600};
    Block.ResolveAllDeferredMath(Units);

    ParseMediaQueryList(Css)->Matches(Features);

    // var() substitution with the input's custom properties on an ancestor: cycles, fallbacks,
    // nesting and the growth budget.
    test::TTreeBuilder Tree;
    test::TTestTag* Root = Tree.Tag("div");
    test::TTestTag* Child = Tree.Tag("p", Root);
    Root->DeclaredStyle()->AddDeclarations(Css, "root/");
    Root->DeclaredStyle()->ResolveVariables(*Root);
    Child->DeclaredStyle()->AddDeclarations(
        "--self: var(--a) var(--b); color: var(--a); margin: var(--b, 1px) var(--c);"
        "background: var(--d); width: calc(var(--e) + 1em)",
        "child/");
    Child->DeclaredStyle()->ResolveVariables(*Child);
    SubstituteVariables(Css, Child);

    TLantraCssTokenList Grouped = TokenizeNormalized(Css, ntGroup);
    ParseSelectorList(Grouped, spForgiving, 1);
    for (const auto& T : Grouped) {
        std::unique_ptr<TLantraGradient> G;
        ParseGradientFunction(*T, G);
    }
    return 0;
}
