/*
 * Checks the element base class on small hand-built trees: display and flow predicates, counters,
 * generated before and after elements, shared style records and the document's element limit. A
 * builder owns the document and hands out raw pointers to elements stored in it. The
 * pseudo-element test installs a process-wide factory that reaches its builder through a global
 * pointer, so it has to set both and remove the factory at the end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "Lantra.CssProperties.h"
#include "Lantra.Document.h"
#include "Lantra.Element.h"
#include "Lantra.StringId.h"
#include "Testkit.Globals.h"
#include "Testkit.Throw.h"

using namespace lantra;

namespace {

// Tree nodes with nothing but links and a tag: what the element base needs of its subclasses.
class TTestTag : public TLantraElement {
public:
    TTestTag(TLantraDocument* Doc, std::string Tag) : TLantraElement(Doc), FTag(std::move(Tag)) {}
    // Both directions of the link are set here, since lookups go up through the parent as well as
    // down through the children.
    bool AppendChild(TLantraElement* Child) override
    {
        Child->SetParent(this);
        ChildList().push_back(Child);
        return true;
    }
    bool InsertChildBefore(TLantraElement* Child, TLantraElement* Before) override
    {
        auto& L = ChildList();
        Child->SetParent(this);
        // When Before is not among the children, the search gives the end and Child is appended.
        L.insert(std::find(L.begin(), L.end(), Before), Child);
        return true;
    }
    int32_t TagId() const override { return FTag.empty() ? -1 : StringIdOf(FTag); }
    std::string TagName() const override { return FTag; }

private:
    std::string FTag;
};

class TTestText : public TLantraElement {
public:
    using TLantraElement::TLantraElement;
    bool IsText() const override { return true; }
};

struct TTreeBuilder {
    // Made without a container, as these tests measure and draw nothing.
    TLantraDocument Doc{nullptr};

    TTestTag* Tag(const std::string& Name, TLantraElement* Parent = nullptr)
    {
        // The document takes ownership, so the returned pointer is good only as long as this
        // builder lives.
        auto* E = static_cast<TTestTag*>(Doc.AddElement(std::make_unique<TTestTag>(&Doc, Name)));
        if (Parent) Parent->AppendChild(E);
        return E;
    }
    TTestText* Text(const std::string&, TLantraElement* Parent)
    {
        auto* E = static_cast<TTestText*>(Doc.AddElement(std::make_unique<TTestText>(&Doc)));
        Parent->AppendChild(E);
        return E;
    }
};

} // namespace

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
    EXPECT_TRUE(Root->EstablishesBlockContext()); // the root
    EXPECT_TRUE(Item->EstablishesBlockContext()); // block child of a flex container
    EXPECT_FALSE(Plain->EstablishesBlockContext());
    // Overflow is the one thing changed between the two checks, so it alone turns the plain block
    // into a context of its own.
    Plain->CssWritable().Overflow = TLantraOverflow::Hidden;
    EXPECT_TRUE(Plain->EstablishesBlockContext());
    EXPECT_TRUE(Plain->IsBlockLevel());
    Plain->CssWritable().Display = dispInlineFlex;
    EXPECT_TRUE(Plain->IsInlineLevel());
    EXPECT_TRUE(Plain->IsAtomicInline());
    Plain->CssWritable().Position = posAbsolute;
    EXPECT_FALSE(Plain->InNormalFlow());

    // The question reads from the receiver upwards: Item->IsAncestorOf(Root) is true because Root
    // is above Item. An element does not count as its own ancestor.
    EXPECT_FALSE(Root->IsAncestorOf(Item));
    EXPECT_TRUE(Item->IsAncestorOf(Root));
    EXPECT_FALSE(Item->IsAncestorOf(Item));
}

TEST(LantraElement, Counters)
{
    TTreeBuilder B;
    TTestTag* Ol = B.Tag("ol");
    TTestTag* A = B.Tag("li", Ol);
    TTestTag* Bb = B.Tag("li", Ol);
    TTestTag* C = B.Tag("li", Ol);
    const int32_t Item = StringIdOf("item");
    // No counter was reset before, so the first increment has to create one. All three increments
    // run before any text is read, which is why the first item also shows 3.
    for (TTestTag* Li : {A, Bb, C}) Li->IncrementCounter(Item, 1);
    EXPECT_EQ(A->GetCounterText("item", ""), "3"); // created on the parent, shared by the list
    EXPECT_EQ(C->GetCounterText("item", "lower-roman"), "iii");
    // Style names are matched with case, and an unknown one falls back to decimal.
    EXPECT_EQ(C->GetCounterText("item", "Lower-Roman"), "3");

    // Three nested lists each reset the same counter to their own level, so the joined text shows
    // which scopes were collected and in what order.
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
    // The separator arrives with its quotes and is used without them; double and single quotes
    // both work.
    EXPECT_EQ(Li3->GetCountersText({"item", "\".\""}), "1.2.3");
    EXPECT_EQ(Later->GetCountersText({"item", "'.'"}), "1.2.3"); // a reset is seen by later siblings
    // Without a separator argument the result is empty. A counter that exists nowhere reads as a
    // plain 0, even when a letter style is asked for.
    EXPECT_EQ(Li3->GetCountersText({"item"}), "");
    EXPECT_EQ(Li3->GetCountersText({"nothing", "-", "upper-alpha"}), "0");
    EXPECT_EQ(FormatCounterValue(5, "lower-roman"), "v");
    EXPECT_EQ(FormatCounterValue(5, ""), "5");
}

namespace {

// The factory's parameters have no room for the builder, so it is reached through this pointer,
// which must be set before the factory is called.
TTreeBuilder* FactoryTree = nullptr;

TLantraElement* MakePseudo(TLantraDocument*, bool IsBefore)
{
    // Made without a parent: the element that asked for it puts it into its own child list, at the
    // front or the back.
    return FactoryTree->Tag(IsBefore ? "-tag-before" : "-tag-after");
}

} // namespace

TEST(LantraElement, PseudoElements)
{
    TTreeBuilder B;
    TTestTag* Empty = B.Tag("p");
    EXPECT_EQ(Empty->CreateBefore(), nullptr); // no factory installed
    FactoryTree = &B;
    PseudoElementFactory = MakePseudo;
    TLantraElement* Before = Empty->CreateBefore();
    ASSERT_TRUE(Before);
    EXPECT_EQ(Empty->Children().back(), Before);
    TTestTag* Body = B.Tag("body");
    TTestTag* Full = B.Tag("p", Body);
    // An ordinary child is needed to tell the two ends of the list apart.
    B.Tag("b", Full);
    TLantraElement* Before2 = Full->CreateBefore();
    EXPECT_EQ(Full->Children().front(), Before2);
    TLantraElement* After = Full->CreateAfter();
    EXPECT_EQ(Full->Children().back(), After);
    // A pseudo-element's implicit counter reset lands on its owner's parent.
    After->IncrementCounter(StringIdOf("c"), 4);
    // The value sits on Body, the parent of the owner, and Full sees the same 4 by inheriting it.
    EXPECT_EQ(Body->GetCounterText("c", ""), "4");
    EXPECT_EQ(Full->GetCounterText("c", ""), "4");
    // The factory is global and would otherwise outlast the builder it points to.
    PseudoElementFactory = nullptr;
}

// Records are shared until written; a document refuses elements beyond its limit, except the
// anonymous boxes of its render tree.
TEST(LantraElement, SharedRecordsAndTheElementLimit)
{
    TTreeBuilder B;
    TTestTag* A = B.Tag("a");
    TTestTag* C = B.Tag("c");
    A->CssWritable().Display = dispBlock;
    // Both elements now use one record; the write to C below must split it off and leave A a
    // block.
    ASSERT_TRUE(C->ShareCss(A->CssRecord()));
    EXPECT_EQ(C->Css().Display, dispBlock);
    C->CssWritable().Display = dispFlex;
    EXPECT_EQ(A->Css().Display, dispBlock);
    EXPECT_EQ(C->Css().Display, dispFlex);
    // A fresh element starts from the initial values, whatever others wrote.
    EXPECT_EQ(B.Tag("d")->Css().Display, 2);

    // Three elements exist already, so "e" is the fourth and still fits, while "f" would be the
    // fifth.
    testkit::TSetterGuard<size_t> Limit(SetMaxDocumentElements, 4);
    B.Tag("e");
    EXPECT_THROW_MSG(B.Tag("f"), ELantraDocumentTooLarge, "Document too large: more than 4 elements");
    auto Anonymous = std::make_unique<TTestTag>(&B.Doc, "g");
    // The mark is set before the element is handed over, because AddElement is where the limit
    // applies.
    Anonymous->IsAnonymous = true;
    EXPECT_NE(B.Doc.AddElement(std::move(Anonymous)), nullptr);
}
