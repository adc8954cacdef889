/*
 * Runs selector text through tokenizing, parsing and specificity calculation, then checks the
 * parsed structure, nth formulas, the dynamic flag, sorting and matching. Most checks enter
 * through one helper that returns an owning list, so a reference or raw pointer taken from that
 * list is good only while the list lives. An empty list is how a rejected selector shows up. The
 * matching test builds a small element tree, parses one selector per case and asks each element
 * whether it matches.
 */
#include <gtest/gtest.h>

#include "Testkit.LantraTag.h"
#include "Lantra.CssSelector.h"
#include "Lantra.StringId.h"

using namespace lantra;
using namespace lantra::test;

namespace {

// Specificity is filled in by a separate pass after parsing, so tests that read it must come
// through here or run CalcSpecificity themselves. A nonzero Quirks folds class names: ".A" then
// yields the value "a" instead of "A".
TLantraSelectorList Parse(const std::string& Text, int Flags = 0, int Quirks = 0)
{
    const TLantraCssTokenList T = TokenizeNormalized(Text, ntGroup);
    TLantraSelectorList L = ParseSelectorList(T, Flags, Quirks);
    for (auto& S : L) CalcSpecificity(*S);
    return L;
}

std::string SpecificityText(const TLantraCssSelector& S)
{
    const TLantraSpecificity& P = S.Specificity;
    return std::to_string(P.A) + "," + std::to_string(P.B) + "," + std::to_string(P.C) + "," + std::to_string(P.D);
}

} // namespace

TEST(LantraCssSelector, ValidityAndStructure)
{
    struct TCase {
        const char* Text;
        int Count;
    };
    // Count is the number of selectors that survive. One bad piece empties an ordinary list, so
    // "a, " gives 0 and not 1. Inside :is() a bad piece is merely dropped, so ":is(a, ::before,
    // b)" still counts as one outer selector.
    const TCase Cases[] = {
        {"a, b", 2},
        {"a, ", 0},
        {"div > p", 1},
        {"div >", 0},
        {"div ", 1},
        {"*", 1},
        {"[href]", 1},
        {"[x=\"a\" q]", 0},
        {"[x = a i ]", 1},
        {":nth-child(x)", 0},
        {":nth-of-type(2n of .a)", 0},
        {"::marker", 0},
        {":unknown", 0},
        {"a::before:hover", 1},
        {"a::before.x", 0},
        {"p:not()", 0},
        {"ns|a", 1},
        {"*|a", 1},
        {"|a", 1},
        {"a + b ~ c", 1},
        {"#1a", 0},
        {". a", 0},
        {"a|", 0},
        {":is(a, ::before, b)", 1},
        {":where()", 1},
        {"a:lang(en)", 1},
        {"[x|=a]", 1},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(static_cast<int>(Parse(C.Text).size()), C.Count);
    }
    // The chain is stored from the right: the list entry holds the subject p, its Left holds div,
    // and Combinator is the character code of the sign between them, 62 for '>'.
    TLantraSelectorList L = Parse("div > p");
    ASSERT_EQ(L.size(), 1u);
    EXPECT_EQ(L[0]->Compound->Tag, lsid_p);
    EXPECT_EQ(L[0]->Combinator, 62);
    ASSERT_TRUE(L[0]->Left);
    EXPECT_EQ(L[0]->Left->Compound->Tag, lsid_div);

    L = Parse(":is(a, ::before, b)");
    ASSERT_EQ(L[0]->Compound->Simple[0]->Selectors->size(), 2u);
    L = Parse("DIV.A#B");
    EXPECT_EQ(L[0]->Compound->Tag, lsid_div);
    EXPECT_EQ(L[0]->Compound->Simple[0]->Value, "A");
    EXPECT_EQ(Parse(".A", 0, 1)[0]->Compound->Simple[0]->Value, "a");
    EXPECT_EQ(Parse("*")[0]->Compound->Tag, LantraUniversalId);
    EXPECT_EQ(Parse(".x")[0]->Compound->Tag, LantraUniversalId);
    EXPECT_EQ(Parse("*|a")[0]->Compound->Prefix, LantraUniversalId);

    // The list needs a name because Ci refers into it; a temporary would be gone at the end of the
    // statement. The type attribute ignores case without any flag, so its value is stored folded,
    // while the s flag below keeps "A" as written.
    const TLantraSelectorList CiList = Parse("[type=CHECKBOX]");
    const TLantraAttrSelector& Ci = *CiList[0]->Compound->Simple[0];
    EXPECT_TRUE(Ci.CaseInsensitive);
    EXPECT_EQ(Ci.Value, "checkbox");
    EXPECT_EQ(Ci.Op, '=');
    const TLantraSelectorList CsList = Parse("[data-x=A s]");
    const TLantraAttrSelector& Cs = *CsList[0]->Compound->Simple[0];
    EXPECT_FALSE(Cs.CaseInsensitive);
    EXPECT_EQ(Cs.Value, "A");
    EXPECT_EQ(Parse("[x|=a]")[0]->Compound->Simple[0]->Op, '|');
    EXPECT_EQ(Parse(":any-link")[0]->Compound->Simple[0]->Name, lsid_link);
    EXPECT_EQ(Parse(":focus-visible")[0]->Compound->Simple[0]->Name, lsid_focus);
    EXPECT_EQ(Parse(":before")[0]->Compound->Simple[0]->Kind, skPseudoElement);
    EXPECT_EQ(Parse("a::before", spNoPseudoElements).size(), 0u);
    // With spForgiving the refused pseudo-element costs just its own piece, leaving a and b;
    // without that flag, as in the check above, the result is empty.
    EXPECT_EQ(Parse("a, ::before, b", spForgiving | spNoPseudoElements).size(), 2u);
}

TEST(LantraCssSelector, Nth)
{
    struct TCase {
        const char* Text;
        bool Ok;
        int A, B;
    };
    const TCase Cases[] = {
        {"2n+1", true, 2, 1}, {"-n+3", true, -1, 3},  {"n", true, 1, 0},      {"odd", true, 2, 1},
        {"EVEN", true, 2, 0}, {"2n + 1", true, 2, 1}, {"2n- 1", true, 2, -1}, {" 5 ", true, 0, 5},
        {"x", false, 0, 0},   {"+n", true, 1, 0},     {"3n+", false, 0, 0},   {"99999999999n", false, 0, 0},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Text);
        // Both start at 7 so that a failed parse is seen to write zeros: "x" must leave 0 and 0,
        // not the old values.
        int32_t A = 7, B = 7;
        EXPECT_EQ(ParseNth(C.Text, A, B), C.Ok);
        EXPECT_EQ(A, C.A);
        EXPECT_EQ(B, C.B);
    }
    // The list after "of" forgives too: ::after is dropped, and .x and .y remain.
    const TLantraSelectorList L = Parse(":nth-child(2n + 1 of .x, ::after, .y)");
    const TLantraAttrSelector& S = *L[0]->Compound->Simple[0];
    EXPECT_EQ(S.NthA, 2);
    EXPECT_EQ(S.NthB, 1);
    ASSERT_TRUE(S.Selectors);
    EXPECT_EQ(S.Selectors->size(), 2u);
}

TEST(LantraCssSelector, SpecificityAndDynamic)
{
    struct TCase {
        const char* Text;
        const char* Specificity;
        bool Dynamic;
    };
    // The last three numbers count ids, then classes with attributes and pseudo-classes, then
    // types with pseudo-elements. In "li:nth-child(2 of .x)" li gives one type, and the
    // pseudo-class plus its .x argument give two in the class column. :where() adds nothing; :is()
    // and :not() add their strongest argument. Dynamic is set even when the state test sits inside
    // :is() or on a compound further left.
    const TCase Cases[] = {
        {"#a .b p", "0,1,1,1", false},
        {":where(#a) p", "0,0,0,1", false},
        {":is(#a, .b)", "0,1,0,0", false},
        {":not(.a, #b)", "0,1,0,0", false},
        {"li:nth-child(2 of .x)", "0,0,2,1", false},
        {"p::before", "0,0,0,2", false},
        {"*", "0,0,0,0", false},
        {"a:hover", "0,0,1,1", true},
        {":link", "0,0,1,0", true},
        {":checked", "0,0,1,0", true},
        {":first-child", "0,0,1,0", false},
        {":lang(en)", "0,0,1,0", false},
        {":is(:hover)", "0,0,1,0", true},
        {"a > b:focus + c", "0,0,1,3", true},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Text);
        const TLantraSelectorList L = Parse(C.Text);
        ASSERT_EQ(L.size(), 1u);
        EXPECT_EQ(SpecificityText(*L[0]), C.Specificity);
        EXPECT_EQ(L[0]->Dynamic, C.Dynamic);
    }
    EXPECT_TRUE(ContainsSimple(*Parse("a b:hover")[0], skPseudoClass, "HOVER"));
    EXPECT_FALSE(ContainsSimple(*Parse("a b:hover")[0], skPseudoClass, "active"));
}

TEST(LantraCssSelector, SortIsStable)
{
    TLantraSelectorList L = Parse("#a, .b.c.d.e.f.g.h.i.j, p, div, .x");
    for (size_t i = 0; i < L.size(); ++i) L[i]->Order = static_cast<int32_t>(i);
    // Nine in both lower columns must still rank below the single id of "#a", so a column never
    // carries into the next. The entries p and div tie and keep their source order, which gives 2,
    // 3, 4, 1, 0.
    L[1]->Specificity = {0, 0, 9, 9};
    TLantraCssSelectorRefs R;
    for (auto& S : L) R.push_back(S.get());
    SortSelectors(R);
    std::vector<int32_t> Orders;
    for (auto* S : R) Orders.push_back(S->Order);
    EXPECT_EQ(Orders, (std::vector<int32_t>{2, 3, 4, 1, 0}));
}

TEST(LantraCssSelector, MatchingOnATree)
{
    // <div id=main class="a b"><p class=x>1</p><p lang=en>2</p><span><p>3</p></span></div>
    TTreeBuilder B;
    TTestTag* Div = B.Tag("div", nullptr, {{"id", "main"}, {"class", "a b"}});
    TTestTag* P1 = B.Tag("p", Div, {{"class", "x"}, {"data-v", "Hello World"}});
    TTestTag* P2 = B.Tag("p", Div, {{"lang", "en"}, {"type", "CheckBox"}});
    TTestTag* Span = B.Tag("span", Div);
    TTestTag* P3 = B.Tag("p", Span);
    Div->SetPseudoClass(lsid_root, true); // as the document load does
    struct TCase {
        const char* Selector;
        std::vector<TLantraElement*> Matches;
    };
    // Got is filled in this order and compared as a vector, so Matches must list its elements in
    // the same order.
    const std::vector<TLantraElement*> All = {Div, P1, P2, Span, P3};
    // No text nodes are added to the tree, so the three p elements count as empty while Span,
    // which holds P3, does not. P1, P2 and Span are children one to three of Div, hence 2n+1 takes
    // P1 and Span, plus P3 as the first child of Span.
    const TCase Cases[] = {
        {"p", {P1, P2, P3}},
        {"div > p", {P1, P2}},
        {"div p", {P1, P2, P3}},
        {"p + p", {P2}},
        {"p ~ span", {Span}},
        {"#main.a.b", {Div}},
        {".a .x", {P1}},
        {"p:first-child", {P1, P3}},
        {"p:last-of-type", {P2, P3}},
        // Position tests need a parent: the root takes none of them.
        {":nth-child(2n+1)", {P1, Span, P3}},
        {"p:not(.x)", {P2, P3}},
        {":is(span, .x)", {P1, Span}},
        {"[data-v~=World]", {P1}},
        {"[data-v^=Hell]", {P1}},
        {"[data-v$=rld]", {P1}},
        {"[data-v*=\"o W\"]", {P1}},
        {"[lang|=en]", {P2}},
        {"[type=checkbox]", {P2}},
        {"p:lang(en)", {}}, // :lang() follows the document root's lang attribute
        {":root", {Div}},
        {":empty", {P1, P2, P3}},
        {":only-child", {P3}},
        {"div > :nth-child(3)", {Span}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Selector);
        const TLantraSelectorList L = Parse(C.Selector);
        ASSERT_EQ(L.size(), 1u);
        std::vector<TLantraElement*> Got;
        for (TLantraElement* E : All)
            if (E->Select(*L[0], true)) Got.push_back(E);
        EXPECT_EQ(Got, C.Matches);
    }
    // Without pseudo-class evaluation a structural match carries the flag 2.
    const TLantraSelectorList H = Parse("div p:hover");
    // 3 is the match bit 1 together with the flag 2. Once pseudo-classes are evaluated the answer
    // is a plain 0 or 1, depending on whether hover is set on the element.
    EXPECT_EQ(P1->Select(*H[0], false), 3);
    EXPECT_EQ(P1->Select(*H[0], true), 0);
    P1->SetPseudoClass(lsid_hover, true);
    EXPECT_EQ(P1->Select(*H[0], true), 1);
}
