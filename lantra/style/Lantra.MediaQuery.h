#pragma once
// Media query lists (Media Queries Level 4) with three-valued evaluation against the host's
// media features, and the cached guard that style rules carry.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Lantra.CssParser.h"
#include "Lantra.Types.h"

namespace lantra {

// Media type codes: 1-based positions in MediaTypeNames, 0 unknown.
inline constexpr std::string_view MediaTypeNames =
    "all;print;screen;tty;tv;projection;handheld;braille;embossed;aural;speech";

class TLantraMediaFeature {
public:
    std::string Name;
    float Value1 = 0, Value2 = 0;
    int32_t Op1 = 0, Op2 = 0;
    // Viewport units of a length value (cssUnitsVw .. cssUnitsVmax, else 0): the value is scaled by
    // the environment's viewport when evaluated, not read as pixels.
    uint8_t Unit1 = 0, Unit2 = 0;

    bool Evaluate(const TLantraMediaFeatures& Env) const;
};

class TLantraMediaCondition;

class TLantraMediaInParens {
public:
    uint8_t Kind = 2; // 0 feature, 1 condition, 2 general enclosed
    std::unique_ptr<TLantraMediaFeature> Feature;
    std::unique_ptr<TLantraMediaCondition> Condition;

    int Evaluate(const TLantraMediaFeatures& Env) const;
};

class TLantraMediaCondition {
public:
    int32_t Op; // string id of and, or, not
    std::vector<std::unique_ptr<TLantraMediaInParens>> Terms;

    TLantraMediaCondition();
    int Evaluate(const TLantraMediaFeatures& Env) const;
};

class TLantraMediaQuery {
public:
    bool Negated = false;
    uint8_t MediaType = 1;
    std::unique_ptr<TLantraMediaCondition> Condition;

    int Evaluate(const TLantraMediaFeatures& Env) const;
};

class TLantraMediaQueryList {
public:
    std::vector<std::unique_ptr<TLantraMediaQuery>> Queries;

    bool Matches(const TLantraMediaFeatures& Env) const;
};

// The guard of a rule: all its lists must match. Owns its lists unless a style sheet adopted them.
class TLantraMediaQueryListList {
public:
    TLantraMediaQueryListList() = default;
    ~TLantraMediaQueryListList();
    TLantraMediaQueryListList(const TLantraMediaQueryListList&) = delete;
    TLantraMediaQueryListList& operator=(const TLantraMediaQueryListList&) = delete;

    std::vector<TLantraMediaQueryList*> Lists;
    bool OwnsLists = true;
    bool Cached = false;

    void Add(std::unique_ptr<TLantraMediaQueryList> List) { Lists.push_back(List.release()); }
    void AddShared(TLantraMediaQueryList* List) { Lists.push_back(List); }
    bool AllMatch(const TLantraMediaFeatures& Env) const;
    // Re-evaluates; true when the answer changed.
    bool Update(const TLantraMediaFeatures& Env);
    bool Matches() const { return Cached; }
};

std::unique_ptr<TLantraMediaQueryList> ParseMediaQueryList(std::string_view Text);
std::unique_ptr<TLantraMediaQueryList> ParseMediaQueryTokens(TLantraCssTokenSpan Tokens);

int Not3(int V);
int And3(int A, int B);
int Or3(int A, int B);
bool CompareValues(int32_t Code, double Left, double Right);
int32_t FlipComparison(int32_t Code);

} // namespace lantra
