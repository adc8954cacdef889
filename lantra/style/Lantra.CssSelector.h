#pragma once
// Selector lists (a subset of Selectors Level 4) parsed from component values into a model that
// the element classes match right to left, with specificity and the cascade-order sort.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Lantra.CssParser.h"
#include "Lantra.Element.h"

namespace lantra {

class TLantraStyle;
class TLantraMediaQueryListList;
class TLantraCssSelector;

enum TLantraSimpleKind : uint8_t { skClass, skId, skAttribute, skPseudoClass, skPseudoElement };

struct TLantraSpecificity {
    int32_t A = 0, B = 0, C = 0, D = 0;
};

class TLantraAttrSelector {
public:
    TLantraAttrSelector(uint8_t Kind, int32_t Name);

    uint8_t Kind;
    int32_t Prefix;
    int32_t Name;
    std::string Value;
    int32_t Op = 0; // code point of the attribute operator, 0 for presence and other kinds
    bool CaseInsensitive = false;
    std::unique_ptr<TLantraSelectorList> Selectors;
    int32_t NthA = 0, NthB = 0;
    bool IsWhere = false;
};

class TLantraCompoundSelector {
public:
    TLantraCompoundSelector();

    int32_t Prefix;
    int32_t Tag;
    std::vector<std::unique_ptr<TLantraAttrSelector>> Simple;
};

class TLantraCssSelector {
public:
    TLantraCssSelector();
    explicit TLantraCssSelector(std::unique_ptr<TLantraCompoundSelector> Compound);

    TLantraSpecificity Specificity;
    int32_t Order = 0;
    std::unique_ptr<TLantraCssSelector> Left;
    std::unique_ptr<TLantraCompoundSelector> Compound;
    int32_t Combinator = 32; // 32 descendant, 62 child, 43 next sibling, 126 subsequent sibling
    TLantraStyle* Style = nullptr;
    TLantraMediaQueryListList* Media = nullptr;
    bool Dynamic = false;
};

enum : int { spForgiving = 1, spNoPseudoElements = 2 };

TLantraSelectorList ParseSelectorList(TLantraCssTokenSpan Tokens, int Flags, int QuirksMode);
void CalcSpecificity(TLantraCssSelector& Selector);
int CompareSpecificity(const TLantraSpecificity& A, const TLantraSpecificity& B);
void AddSpecificity(TLantraSpecificity& Target, const TLantraSpecificity& Source);
// Stable, by specificity then Order, ascending.
void SortSelectors(TLantraCssSelectorRefs& Selectors);
bool ContainsSimple(const TLantraCssSelector& Selector, uint8_t Kind, const std::string& Name);
bool ParseNth(const std::string& Text, int32_t& A, int32_t& B);

} // namespace lantra
