/*
 * Checks when a change of pseudo-class state makes a tag need new styles. A p:hover selector is
 * attached by hand to one tag, which is then queried before the state changes, after it, and under
 * a media guard.
 */
#include <gtest/gtest.h>

#include "Lantra.MediaQuery.h"
#include "Lantra.Restyle.h"
#include "Testkit.LantraTag.h"

using namespace lantra;
using namespace lantra::test;

TEST(LantraRestyle, DynamicRestyle)
{
    TTreeBuilder B;
    TTestTag* Root = B.Tag("div");
    TTestTag* P = B.Tag("p", Root);
    TTestText* T = B.Text("x", P);
    T->CssWritable().Display = dispInlineText;
    const TLantraCssTokenList Tokens = TokenizeNormalized("p:hover", ntGroup);
    TLantraSelectorList Hover = ParseSelectorList(Tokens, 0, 0);
    ASSERT_EQ(Hover.size(), 1u);
    // Entered with false while the tag is not hovered, so record and state agree until the
    // pseudo-class is set below.
    P->EnsureUsedSelectors().push_back(std::make_unique<TLantraUsedSelector>(Hover[0].get(), false));
    EXPECT_FALSE(NeedsRestyle(*P));
    EXPECT_FALSE(RefreshDynamicStyles(*Root));
    P->SetPseudoClass(lsid_hover, true);
    EXPECT_TRUE(NeedsRestyle(*P));
    EXPECT_TRUE(RefreshDynamicStyles(*Root)); // found on a descendant
    EXPECT_FALSE(RefreshDynamicStyles(*T)); // text runs answer at once
    // A guard that does not hold takes the selector out of the question.
    TLantraMediaQueryListList Guard;
    Guard.Add(ParseMediaQueryList("print"));
    Hover[0]->Media = &Guard;
    EXPECT_FALSE(NeedsRestyle(*P));
    P->FreeUsedSelectors();
    EXPECT_EQ(P->UsedSelectors(), nullptr);
}
