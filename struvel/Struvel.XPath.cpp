/*
 * Parses path expressions into lists of steps and runs them against a TXmlNode tree. SelectNodes
 * splits the text at its top-level bars, parses every member, then evaluates the members one after
 * another and merges their hits into document order. The parser moves one cursor forward; its
 * reading methods start on the first character of their piece and stop just past the last.
 * Evaluation carries a node list from step to step, filtering the candidates of one context node
 * at a time. The tree is only read, so the results are pointers to nodes that the tree goes on
 * owning.
 */
#include "Struvel.XPath.h"

#include "Rtl.Format.h"

#include <climits>
#include <unordered_set>

namespace tallyra {

using platform::Format;

namespace {

bool IsWhite(char16_t C)
{
    return C == u' ' || C == u'\t' || C == u'\n' || C == u'\r';
}
bool IsDigit(char16_t C)
{
    return C >= u'0' && C <= u'9';
}

// Any unit from 0x80 up passes, surrogates included, so a name beyond ASCII is accepted unit by
// unit without a character table.
bool IsNodeNameStart(char16_t C)
{
    return (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z') || C == u'_' || C >= 0x80;
}

// The colon counts as a name character so that "p:item" is read as one piece; ReadNodeName judges
// its place afterwards.
bool IsNodeNameChar(char16_t C)
{
    return IsNodeNameStart(C) || C == u'-' || C == u'.' || IsDigit(C) || C == u':';
}

} // namespace

// ---- parsing -----------------------------------------------------------------------------------

void TXPathParser::SkipWhite()
{
    while (IsWhite(Cur())) ++FIndex;
}

// FIndex is 0-based and the reported position 1-based. The inside of a group has a parser of its
// own, so its positions count from after the parenthesis: "(a/)[1]" fails at character 3 of "a/".
void TXPathParser::Fail(const char* Message) const
{
    const int32_t Position = static_cast<int32_t>(FIndex + 1);
    throw EXPathError(Format("%s at XPath character %d", Message, Position), Position);
}

// ParsePath returns only at the end of the text and ParseGrouped checks for it, so a successful
// parse has consumed everything.
TXPathExpression TXPathParser::Parse()
{
    SkipWhite();
    if (Cur() == u'(') return ParseGrouped();
    TXPathExpression Expression;
    ParsePath(Expression);
    return Expression;
}

TXPathExpression TXPathParser::ParseGrouped()
{
    ++FIndex;
    const size_t Start = FIndex;
    // Starts at one for the parenthesis already passed. The decrement below runs only on a closing
    // parenthesis, because the character test comes first in the condition.
    int32_t Depth = 1;
    char16_t Quote = 0;
    for (;; ++FIndex) {
        if (AtEnd()) Fail("Unterminated grouped expression");
        const char16_t C = Cur();
        // Parentheses inside a quoted value do not count: in "(a[@b=')'])[1]" the group ends at
        // the second closing parenthesis.
        if (Quote) {
            if (C == Quote) Quote = 0;
        } else if (C == u'\'' || C == u'"') {
            Quote = C;
        } else if (C == u'(') {
            ++Depth;
        } else if (C == u')' && --Depth == 0) {
            break;
        }
    }
    TXPathExpression Expression = TXPathParser(FText.substr(Start, FIndex - Start)).Parse();
    // The cursor still stands on the closing parenthesis, which the substring left out.
    ++FIndex;
    SkipWhite();
    if (Cur() != u'[') Fail("Grouped expression requires a position predicate");
    ++FIndex;
    SkipWhite();
    Expression.GroupPosition = ReadInteger();
    SkipWhite();
    if (Cur() != u']') Fail("Expected closing predicate bracket");
    ++FIndex;
    SkipWhite();
    // The position ends a grouped expression, so "(a)[1]/b" is refused here.
    if (!AtEnd()) Fail("Unexpected text after grouped expression");
    return Expression;
}

// A single leading slash makes the path absolute, a double one also makes the first step a
// descendant step. "/a//b" becomes an absolute path with the child step a and the descendant step
// b; "a/b" stays relative to the context node.
void TXPathParser::ParsePath(TXPathExpression& Expression)
{
    bool Descendant = false;
    if (Cur() == u'/') {
        Expression.Absolute = true;
        ++FIndex;
        if (Cur() == u'/') {
            Descendant = true;
            ++FIndex;
        }
    }
    // Catches the empty text and a lone "/". A slash at the end of a longer path fails in
    // ReadNodeName instead, where no name follows.
    if (AtEnd()) Fail("XPath has no steps");
    for (;;) {
        Expression.Steps.push_back(ReadStep(Descendant));
        if (AtEnd()) return;
        if (Cur() != u'/') Fail("Unexpected XPath token");
        ++FIndex;
        Descendant = Cur() == u'/';
        if (Descendant) ++FIndex;
    }
}

TXPathStep TXPathParser::ReadStep(bool Descendant)
{
    TXPathStep Step;
    Step.Descendant = Descendant;
    if (Cur() == u'@') {
        Step.Attribute = true;
        ++FIndex;
    }
    Step.Name = ReadNodeName();
    SkipWhite();
    while (Cur() == u'[') {
        Step.Predicates.push_back(ReadPredicate());
        SkipWhite();
    }
    return Step;
}

// The first character decides the kind: a digit gives a position as in [2], "@" an attribute test
// as in [@id] or [@id='x'], and anything else must be a child test as in [item/@id].
TXPathPredicate TXPathParser::ReadPredicate()
{
    ++FIndex;
    SkipWhite();
    TXPathPredicate Predicate;
    if (IsDigit(Cur())) {
        Predicate.Kind = TXPathPredicateKind::xpPosition;
        Predicate.Position = ReadInteger();
    } else if (Cur() == u'@') {
        ++FIndex;
        Predicate.AttrName = ReadNodeName();
        SkipWhite();
        if (Cur() == u'=') {
            ++FIndex;
            SkipWhite();
            Predicate.Kind = TXPathPredicateKind::xpAttributeEquals;
            Predicate.Value = ReadQuotedString();
        } else {
            Predicate.Kind = TXPathPredicateKind::xpHasAttribute;
        }
    } else {
        Predicate.Kind = TXPathPredicateKind::xpChildHasAttribute;
        Predicate.ChildName = ReadNodeName();
        SkipWhite();
        if (Cur() != u'/') Fail("Only child attribute existence predicates are supported");
        ++FIndex;
        SkipWhite();
        if (Cur() != u'@') Fail("Expected attribute in predicate");
        ++FIndex;
        Predicate.AttrName = ReadNodeName();
    }
    SkipWhite();
    if (Cur() != u']') Fail("Expected closing predicate bracket");
    ++FIndex;
    return Predicate;
}

std::u16string TXPathParser::ReadNodeName()
{
    if (Cur() == u'*') {
        ++FIndex;
        return u"*";
    }
    if (!IsNodeNameStart(Cur())) Fail("Expected node name");
    const size_t Start = FIndex;
    while (IsNodeNameChar(Cur())) ++FIndex;
    std::u16string Name(FText.substr(Start, FIndex - Start));
    // The scan above takes "child::item" as one name, since colons are name characters. Refusing
    // the double colon here keeps an axis from being taken for a prefix.
    if (Name.back() == u':' || Name.find(u"::") != std::u16string::npos) Fail("Invalid qualified node name");
    return Name;
}

// Zero is refused because the evaluation uses 0 for "no position", both in XPathApplyPredicates
// and in GroupPosition.
int32_t TXPathParser::ReadInteger()
{
    if (!IsDigit(Cur())) Fail("Expected integer");
    int64_t Value = 0;
    while (IsDigit(Cur())) {
        Value = Value * 10 + (Cur() - u'0');
        // Tested after each digit, so the value is at most INT32_MAX before the next
        // multiplication by ten and the 64-bit sum cannot overflow.
        if (Value > INT32_MAX) Fail("Integer is too large");
        ++FIndex;
    }
    if (Value == 0) Fail("XPath positions are one-based");
    return static_cast<int32_t>(Value);
}

// There is no escape: the first quote of the opening kind ends the string, and the other kind may
// stand inside it. An empty string is accepted.
std::u16string TXPathParser::ReadQuotedString()
{
    const char16_t Quote = Cur();
    if (Quote != u'"' && Quote != u'\'') Fail("Expected quoted string");
    ++FIndex;
    const size_t Start = FIndex;
    while (!AtEnd() && Cur() != Quote) ++FIndex;
    if (AtEnd()) Fail("Unterminated quoted string");
    std::u16string Value(FText.substr(Start, FIndex - Start));
    ++FIndex;
    return Value;
}

// Returns at least one member, blanks kept. "a|" yields "a" and an empty member, which the parser
// then refuses.
std::vector<std::u16string> SplitXPathUnion(std::u16string_view Text)
{
    std::vector<std::u16string> Members;
    char16_t Quote = 0;
    int32_t Parens = 0, Brackets = 0;
    size_t Start = 0;
    for (size_t i = 0; i < Text.size(); ++i) {
        const char16_t C = Text[i];
        if (Quote) {
            if (C == Quote) Quote = 0;
            continue;
        }
        switch (C) {
        case u'\'':
        case u'"':
            Quote = C;
            break;
        case u'(':
            ++Parens;
            break;
        case u')':
            --Parens;
            break;
        case u'[':
            ++Brackets;
            break;
        case u']':
            --Brackets;
            break;
        case u'|':
            // A bar inside a group or a predicate belongs to that member and stays in its text.
            if (Parens == 0 && Brackets == 0) {
                Members.emplace_back(Text.substr(Start, i - Start));
                Start = i + 1;
            }
            break;
        default:
            break;
        }
    }
    // An imbalance is known only when the text runs out, so the position given is one past its
    // end.
    if (Quote || Parens != 0 || Brackets != 0) {
        const int32_t Position = static_cast<int32_t>(Text.size() + 1);
        throw EXPathError(Format("%s at XPath character %d", "Unbalanced XPath expression", Position), Position);
    }
    Members.emplace_back(Text.substr(Start));
    return Members;
}

// ---- evaluation --------------------------------------------------------------------------------

bool XPathNameMatches(const TXmlNode& Node, std::u16string_view Test, const TXPathPrefixTable* Prefixes)
{
    if (Test == u"*") return true;
    const size_t Colon = Test.find(u':');
    // A test without a prefix asks for no namespace at all: "item" does not match an item element
    // that is under a default namespace declaration.
    if (Colon == std::u16string_view::npos) return Node.Name == Test && Node.NamespaceURI().empty();
    if (Prefixes) {
        const std::u16string_view Prefix = Test.substr(0, Colon);
        // The first entry for the prefix decides. Local name and URI are compared, so the document
        // may bind another prefix to the same namespace.
        for (const auto& [P, Uri] : *Prefixes)
            if (P == Prefix) return Node.LocalName() == Test.substr(Colon + 1) && Node.NamespaceURI() == Uri;
    }
    // Without a table entry for the prefix the names are compared as written, and the URI plays no
    // part.
    return Node.Name == Test;
}

namespace {

const TXmlNode* XPathFindAttribute(const TXmlNode& Node, std::u16string_view Test, const TXPathPrefixTable* Prefixes)
{
    if (Node.Kind != TXmlNodeKind::xnElement) return nullptr;
    for (const TXmlNode* A = Node.FirstAttribute(); A; A = A->NextSibling())
        if (XPathNameMatches(*A, Test, Prefixes)) return A;
    return nullptr;
}

bool XPathPredicateHolds(const TXmlNode& Node, const TXPathPredicate& Predicate, const TXPathPrefixTable* Prefixes)
{
    switch (Predicate.Kind) {
    case TXPathPredicateKind::xpHasAttribute:
        return XPathFindAttribute(Node, Predicate.AttrName, Prefixes) != nullptr;
    case TXPathPredicateKind::xpAttributeEquals: {
        const TXmlNode* A = XPathFindAttribute(Node, Predicate.AttrName, Prefixes);
        // A missing attribute fails the test even when the wanted value is empty; otherwise the
        // match is exact, case included.
        return A && A->Value == Predicate.Value;
    }
    case TXPathPredicateKind::xpChildHasAttribute:
        if (Node.Kind != TXmlNodeKind::xnElement) return false;
        for (const TXmlNode* C = Node.FirstChildElement(); C; C = C->NextSiblingElement())
            if (XPathNameMatches(*C, Predicate.ChildName, Prefixes) &&
                XPathFindAttribute(*C, Predicate.AttrName, Prefixes))
                return true;
        return false;
    // One node cannot tell its place in the list, so XPathApplyPredicates handles positions
    // itself.
    case TXPathPredicateKind::xpPosition:
        return true;
    }
    return false;
}

// Filters the candidates of one context node in place. For "item[@id][2]" the items without an id
// are dropped first and the position then picks the second of those left.
void XPathApplyPredicates(TXmlNodeList& Candidates, const TXPathStep& Step, const TXPathPrefixTable* Prefixes)
{
    int32_t Position = 0;
    for (const TXPathPredicate& P : Step.Predicates) {
        if (P.Kind != TXPathPredicateKind::xpPosition) continue;
        if (Position != 0) throw EXPathError("Only one position predicate is supported", 0);
        Position = P.Position;
    }
    for (const TXPathPredicate& P : Step.Predicates) {
        if (P.Kind == TXPathPredicateKind::xpPosition) continue;
        TXmlNodeList Kept;
        for (TXmlNode* N : Candidates)
            if (XPathPredicateHolds(*N, P, Prefixes)) Kept.push_back(N);
        Candidates.swap(Kept);
    }
    if (Position != 0) {
        // A position beyond the list selects nothing and is no error.
        if (static_cast<size_t>(Position) <= Candidates.size())
            Candidates = TXmlNodeList{Candidates[Position - 1]};
        else
            Candidates.clear();
    }
}

void AddCandidatesOf(TXmlNode& Element, const TXPathStep& Step, const TXPathPrefixTable* Prefixes, TXmlNodeList& Out)
{
    if (Step.Attribute) {
        if (Element.Kind == TXmlNodeKind::xnElement)
            for (TXmlNode* A = Element.FirstAttribute(); A; A = A->NextSibling())
                if (XPathNameMatches(*A, Step.Name, Prefixes)) Out.push_back(A);
    } else if (XPathNameMatches(Element, Step.Name, Prefixes)) {
        Out.push_back(&Element);
    }
}

TXmlNodeList StepCandidates(TXmlNode& Node, const TXPathStep& Step, const TXPathPrefixTable* Prefixes)
{
    TXmlNodeList Candidates;
    if (!Step.Descendant) {
        if (Step.Attribute) {
            AddCandidatesOf(Node, Step, Prefixes, Candidates);
        } else {
            for (TXmlNode* C = Node.FirstChildElement(); C; C = C->NextSiblingElement())
                if (XPathNameMatches(*C, Step.Name, Prefixes)) Candidates.push_back(C);
        }
        return Candidates;
    }
    // Pre-order walk of the descendant elements, iterative so that depth costs no stack.
    TXmlNode* N = Node.FirstChildElement();
    while (N) {
        AddCandidatesOf(*N, Step, Prefixes, Candidates);
        if (TXmlNode* Child = N->FirstChildElement()) {
            N = Child;
            continue;
        }
        while (N != &Node && !N->NextSiblingElement()) N = N->Parent();
        // The climb ends either at a node with a next sibling or at the starting node. Stopping at
        // the latter keeps the walk from running into the starting node's own siblings.
        N = N == &Node ? nullptr : N->NextSiblingElement();
    }
    return Candidates;
}

TXmlNode* TopNode(TXmlNode* Node)
{
    while (Node->Parent()) Node = Node->Parent();
    return Node;
}

// The distinct nodes of a list in document order (a node, then its attributes, then its children
// and their subtrees), picked out in one walk of their tree.
TXmlNodeList InDocumentOrder(const TXmlNodeList& Nodes)
{
    // The set drops repeats, such as the second half of "a|a", and its size tells the walk when it
    // is done.
    const std::unordered_set<const TXmlNode*> Wanted(Nodes.begin(), Nodes.end());
    TXmlNodeList Sorted;
    Sorted.reserve(Wanted.size());
    const auto Take = [&](TXmlNode* Node) {
        if (Wanted.contains(Node)) Sorted.push_back(Node);
    };
    // The list must not be empty, and all its nodes must hang in one tree. SelectNodes ensures
    // both: it calls with more than one node, all reached from a single context.
    TXmlNode* const Top = TopNode(Nodes.front());
    TXmlNode* N = Top;
    while (N && Sorted.size() < Wanted.size()) {
        Take(N);
        for (TXmlNode* A = N->FirstAttribute(); A; A = A->NextSibling()) Take(A);
        if (N->FirstChild()) {
            N = N->FirstChild();
            continue;
        }
        while (N != Top && !N->NextSibling()) N = N->Parent();
        N = N == Top ? nullptr : N->NextSibling();
    }
    return Sorted;
}

} // namespace

// The list may repeat a node: with one a inside another, "//a//b" reaches an inner b from both.
// SelectNodes removes such repeats.
TXmlNodeList EvaluateXPath(TXmlNode* Context, const TXPathExpression& Expression, const TXPathPrefixTable* Prefixes)
{
    if (!Context) return {};
    TXmlNodeList Current{Expression.Absolute ? TopNode(Context) : Context};
    for (const TXPathStep& Step : Expression.Steps) {
        TXmlNodeList NextList;
        for (TXmlNode* Node : Current) {
            TXmlNodeList Candidates = StepCandidates(*Node, Step, Prefixes);
            // Applied per context node, so "a/b[1]" yields the first b of each a.
            XPathApplyPredicates(Candidates, Step, Prefixes);
            NextList.insert(NextList.end(), Candidates.begin(), Candidates.end());
        }
        Current.swap(NextList);
        if (Current.empty()) break;
    }
    // This position counts over the whole result: "(a/b)[1]" yields a single node.
    if (Expression.GroupPosition != 0) {
        if (static_cast<size_t>(Expression.GroupPosition) <= Current.size())
            Current = TXmlNodeList{Current[Expression.GroupPosition - 1]};
        else
            Current.clear();
    }
    return Current;
}

TXmlNodeList SelectNodes(TXmlNode* Context, std::u16string_view Expression, const TXPathPrefixTable* Prefixes)
{
    if (!Context) return {};
    std::vector<TXPathExpression> Members;
    // All members are parsed before one is evaluated, so a syntax error in the last member
    // surfaces before any tree walk. The parser only views Text, but the expression it returns
    // holds its own strings.
    for (const std::u16string& Text : SplitXPathUnion(Expression)) Members.push_back(TXPathParser(Text).Parse());
    TXmlNodeList Result;
    for (const TXPathExpression& Member : Members) {
        const TXmlNodeList Nodes = EvaluateXPath(Context, Member, Prefixes);
        Result.insert(Result.end(), Nodes.begin(), Nodes.end());
    }
    return Result.size() > 1 ? InDocumentOrder(Result) : Result;
}

// Evaluates the whole expression and takes the first node in document order, so it costs as much
// as SelectNodes.
TXmlNode* SelectNode(TXmlNode* Context, std::u16string_view Expression, const TXPathPrefixTable* Prefixes)
{
    const TXmlNodeList Nodes = SelectNodes(Context, Expression, Prefixes);
    return Nodes.empty() ? nullptr : Nodes.front();
}

} // namespace tallyra
