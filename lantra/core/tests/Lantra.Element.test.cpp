#include <gtest/gtest.h>

#include "Lantra.RenderItem.h"
#include "Testkit.LantraTag.h"
#include "Lantra.MediaQuery.h"

using namespace lantra;
using namespace lantra::test;

TEST(LantraElement, DisplayPredicates)
{
    TTreeBuilder B;
    TTestTag* Root = B.Tag("div");
    TTestTag* Flex = B.Tag("div", Root);
    TTestTag* Item = B.Tag("p", Flex);
    TTestTag* Plain = B.Tag("p", Root);
    Root->CssWritable().Display = dispBlock;
    Flex->CssWritable().Display = dispFlex;
    Item->CssWritable().Display = dispBlock;
    Plain->CssWritable().Display = dispBlock;
    EXPECT_TRUE(Root->EstablishesBlockContext());     // the root
    EXPECT_TRUE(Item->EstablishesBlockContext());     // block child of a flex container
    EXPECT_FALSE(Plain->EstablishesBlockContext());
    Plain->CssWritable().Overflow = 1;
    EXPECT_TRUE(Plain->EstablishesBlockContext());
    EXPECT_TRUE(Plain->IsBlockLevel());
    Plain->CssWritable().Display = dispInlineFlex;
    EXPECT_TRUE(Plain->IsInlineLevel());
    EXPECT_TRUE(Plain->IsAtomicInline());
    Plain->CssWritable().Position = posAbsolute;
    EXPECT_FALSE(Plain->InNormalFlow());

    EXPECT_FALSE(Root->IsAncestorOf(Item));
    EXPECT_TRUE(Item->IsAncestorOf(Root));
    EXPECT_FALSE(Item->IsAncestorOf(Item));
}

TEST(LantraElement, RenderTree)
{
    TTreeBuilder B;
    TTestTag* Root = B.Tag("div");
    TTestTag* Hidden = B.Tag("div", Root);
    TTestTag* Deep = B.Tag("span", Hidden);
    TTestTag* Table = B.Tag("table", Root);
    TTestTag* Odd = B.Tag("x", Root);
    TTestText* Text = B.Text("hi", Root);
    Root->CssWritable().Display = dispBlock;
    Hidden->CssWritable().Display = dispNone;
    Deep->CssWritable().Display = dispBlock;
    Table->CssWritable().Display = dispTable;
    Odd->CssWritable().Display = 21;
    Text->CssWritable().Display = dispInlineText;
    std::unique_ptr<TLantraRenderItem> Item = Root->CreateRenderItem(nullptr);
    ASSERT_TRUE(Item);
    ASSERT_EQ(Item->Children().size(), 2u);   // display none and a code above 20 make no item
    EXPECT_EQ(Item->Children()[0]->Kind(), rkTable);
    EXPECT_EQ(Item->Children()[1]->Kind(), rkText);
    EXPECT_EQ(Item->Children()[1]->Parent(), Item.get());
    ASSERT_EQ(B.Doc.TableItems().size(), 1u);
    EXPECT_EQ(B.Doc.TableItems()[0], Item->Children()[0].get());
}

TEST(LantraElement, Counters)
{
    TTreeBuilder B;
    TTestTag* Ol = B.Tag("ol");
    TTestTag* A = B.Tag("li", Ol);
    TTestTag* Bb = B.Tag("li", Ol);
    TTestTag* C = B.Tag("li", Ol);
    const int32_t Item = StringIdOf("item");
    for (TTestTag* Li : {A, Bb, C}) Li->IncrementCounter(Item, 1);
    EXPECT_EQ(A->GetCounterText("item", ""), "3");     // created on the parent, shared by the list
    EXPECT_EQ(C->GetCounterText("item", "lower-roman"), "iii");
    EXPECT_EQ(C->GetCounterText("item", "Lower-Roman"), "3");

    TTreeBuilder N;
    TTestTag* Outer = N.Tag("ol");
    Outer->ResetCounter(Item, 1);
    TTestTag* Li1 = N.Tag("li", Outer);
    TTestTag* Inner = N.Tag("ol", Li1);
    Inner->ResetCounter(Item, 2);
    TTestTag* Li2 = N.Tag("li", Inner);
    TTestTag* Innermost = N.Tag("ol", Li2);
    TTestTag* Later = N.Tag("p", Li2);
    Innermost->ResetCounter(Item, 3);
    TTestTag* Li3 = N.Tag("li", Innermost);
    EXPECT_EQ(Li3->GetCountersText({"item", "\".\""}), "1.2.3");
    EXPECT_EQ(Later->GetCountersText({"item", "'.'"}), "1.2.3");   // a reset is seen by later siblings
    EXPECT_EQ(Li3->GetCountersText({"item"}), "");
    EXPECT_EQ(Li3->GetCountersText({"nothing", "-", "upper-alpha"}), "0");
    EXPECT_EQ(FormatCounterValue(5, "lower-roman"), "v");
    EXPECT_EQ(FormatCounterValue(5, ""), "5");
}

namespace {

TTreeBuilder* FactoryTree = nullptr;

TLantraElement* MakePseudo(TLantraDocument*, bool IsBefore)
{
    return FactoryTree->Tag(IsBefore ? "-tag-before" : "-tag-after");
}

} // namespace

TEST(LantraElement, PseudoElements)
{
    TTreeBuilder B;
    TTestTag* Empty = B.Tag("p");
    EXPECT_EQ(Empty->CreateBefore(), nullptr);   // no factory installed
    FactoryTree = &B;
    PseudoElementFactory = MakePseudo;
    TLantraElement* Before = Empty->CreateBefore();
    ASSERT_TRUE(Before);
    EXPECT_EQ(Empty->Children().back(), Before);
    TTestTag* Body = B.Tag("body");
    TTestTag* Full = B.Tag("p", Body);
    B.Tag("b", Full);
    TLantraElement* Before2 = Full->CreateBefore();
    EXPECT_EQ(Full->Children().front(), Before2);
    TLantraElement* After = Full->CreateAfter();
    EXPECT_EQ(Full->Children().back(), After);
    // A pseudo-element's implicit counter reset lands on its owner's parent.
    After->IncrementCounter(StringIdOf("c"), 4);
    EXPECT_EQ(Body->GetCounterText("c", ""), "4");
    EXPECT_EQ(Full->GetCounterText("c", ""), "4");
    PseudoElementFactory = nullptr;
}

TEST(LantraElement, DynamicRestyle)
{
    TTreeBuilder B;
    TTestTag* Root = B.Tag("div");
    TTestTag* P = B.Tag("p", Root);
    TTestText* T = B.Text("x", P);
    T->CssWritable().Display = dispInlineText;
    const TLantraCssTokenList Tokens = TokenizeNormalized("p:hover", ntGroup);
    TLantraSelectorList Hover = ParseSelectorList(Tokens, 0, 0);
    ASSERT_EQ(Hover.size(), 1u);
    P->EnsureUsedSelectors().push_back(std::make_unique<TLantraUsedSelector>(Hover[0].get(), false));
    EXPECT_FALSE(P->NeedsRestyle());
    EXPECT_FALSE(Root->RefreshDynamicStyles());
    P->SetPseudoClass(lsid_hover, true);
    EXPECT_TRUE(P->NeedsRestyle());
    EXPECT_TRUE(Root->RefreshDynamicStyles());     // found on a descendant
    EXPECT_FALSE(T->RefreshDynamicStyles());       // text runs answer at once
    // A guard that does not hold takes the selector out of the question.
    TLantraMediaQueryListList Guard;
    Guard.Add(ParseMediaQueryList("print"));
    Hover[0]->Media = &Guard;
    EXPECT_FALSE(P->NeedsRestyle());
    P->FreeUsedSelectors();
    EXPECT_EQ(P->UsedSelectors(), nullptr);
}
