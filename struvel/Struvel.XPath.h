#pragma once
// A small subset of XPath 1.0 over TXmlNode trees: child and descendant location steps, element
// and attribute name tests, four kinds of predicate, a position applied to a parenthesised path,
// and unions. No functions, operators, axes other than child/descendant, or text() tests.

#include "Struvel.Xml.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tallyra {

// "%s at XPath character %d" from the parser; an evaluation error carries its bare message.
class EXPathError : public EXmlError {
public:
    EXPathError(const std::string& Message, int32_t Position) : EXmlError(Message), FPosition(Position) {}
    int32_t Position() const { return FPosition; }

private:
    int32_t FPosition;
};

enum class TXPathPredicateKind : uint8_t {
    xpPosition = 0,
    xpHasAttribute = 1,
    xpChildHasAttribute = 2,
    xpAttributeEquals = 3,
};

struct TXPathPredicate {
    TXPathPredicateKind Kind = TXPathPredicateKind::xpPosition;
    std::u16string AttrName;
    std::u16string ChildName;
    std::u16string Value;
    int32_t Position = 0;
};
using TXPathPredicateArray = std::vector<TXPathPredicate>;

struct TXPathStep {
    bool Descendant = false;
    bool Attribute = false;
    std::u16string Name; // "*" or a name as written
    TXPathPredicateArray Predicates;
};
using TXPathStepArray = std::vector<TXPathStep>;

struct TXPathExpression {
    bool Absolute = false;
    TXPathStepArray Steps;
    int32_t GroupPosition = 0; // 1-based position over the whole result of a grouped path
};

// (prefix, namespace URI) pairs.
using TXPathPrefixTable = std::vector<std::pair<std::u16string, std::u16string>>;
using TXmlNodeList = std::vector<TXmlNode*>;

// Parses one union member; positions are 1-based within that member.
class TXPathParser {
public:
    explicit TXPathParser(std::u16string_view Text) : FText(Text) {}
    TXPathExpression Parse();

private:
    char16_t Cur() const { return FIndex < FText.size() ? FText[FIndex] : u'\0'; }
    bool AtEnd() const { return FIndex >= FText.size(); }
    void SkipWhite();
    [[noreturn]] void Fail(const char* Message) const;
    TXPathExpression ParseGrouped();
    void ParsePath(TXPathExpression& Expression);
    TXPathStep ReadStep(bool Descendant);
    TXPathPredicate ReadPredicate();
    std::u16string ReadNodeName();
    int32_t ReadInteger();
    std::u16string ReadQuotedString();

    std::u16string_view FText;
    size_t FIndex = 0;
};

// Splits at every "|" outside quotes, parentheses and brackets.
std::vector<std::u16string> SplitXPathUnion(std::u16string_view Text);

bool XPathNameMatches(const TXmlNode& Node, std::u16string_view Test, const TXPathPrefixTable* Prefixes);
TXmlNodeList EvaluateXPath(TXmlNode* Context, const TXPathExpression& Expression, const TXPathPrefixTable* Prefixes);

// Every distinct selected node in document order; empty for no context node.
TXmlNodeList SelectNodes(TXmlNode* Context, std::u16string_view Expression,
                         const TXPathPrefixTable* Prefixes = nullptr);
TXmlNode* SelectNode(TXmlNode* Context, std::u16string_view Expression, const TXPathPrefixTable* Prefixes = nullptr);

} // namespace tallyra
