#pragma once
// The style rules of one cascade origin: selectors pointing at declaration blocks, @media,
// @supports, @layer and @font-face, numbered in source order and indexed for matching.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Lantra.CssSelector.h"
#include "Lantra.FontFace.h"
#include "Lantra.MediaQuery.h"
#include "Lantra.Style.h"

namespace lantra {

class TLantraStylesheet {
public:
    TLantraStylesheet() = default;
    ~TLantraStylesheet();
    TLantraStylesheet(const TLantraStylesheet&) = delete;
    TLantraStylesheet& operator=(const TLantraStylesheet&) = delete;

    // Every selector: source order until Prepare, then cascade order.
    TLantraCssSelectorRefs Selectors;
    // Where @font-face entries go while set (author sheets only).
    TLantraFontFaceEntries* FontFaces = nullptr;
    // When not empty, the sheet stands for these, in cascade order, and holds no rules itself: one
    // origin made of sheets that documents share.
    std::vector<const TLantraStylesheet*> Parts;

    // The sheet takes the guard (null for none) and the query lists it holds.
    void Parse(std::string_view Css, const std::string& BaseUrl, int Quirks,
               std::unique_ptr<TLantraMediaQueryListList> Guard = nullptr, bool TopLevel = true);
    void ParseRules(TLantraCssTokenSpan Tokens, const std::string& BaseUrl, int Quirks,
                    TLantraMediaQueryListList* Guard, bool TopLevel);
    // Takes the rule's tokens.
    bool AddRule(TLantraCssRawRule&& Rule, const std::string& BaseUrl, int Quirks, TLantraMediaQueryListList* Guard);
    void AddSelector(std::unique_ptr<TLantraCssSelector> Selector);
    void Prepare();
    void BuildIndex();
    void ClearIndex();
    const TLantraCssSelectorRefs* SelectorsByTag(int32_t Id) const;
    const TLantraCssSelectorRefs* SelectorsByClass(int32_t Id) const;
    const TLantraCssSelectorRefs* SelectorsById(int32_t Id) const;
    const TLantraCssSelectorRefs* UniversalSelectors() const { return FIndexed ? &FUniversal : nullptr; }
    bool Indexed() const { return FIndexed; }
    void UpdateMedia(const TLantraMediaFeatures& Features);
    bool MediaDiffers(const TLantraMediaFeatures& A, const TLantraMediaFeatures& B) const;
    bool EvaluateSupports(TLantraCssTokenSpan Tokens, int Depth) const;
    bool SupportsCondition(const TLantraCssToken& Token, int Depth) const;

    size_t StyleCount() const { return FStyles.size(); }
    size_t GuardCount() const { return FGuards.size(); }

private:
    std::vector<std::unique_ptr<TLantraCssSelector>> FOwnedSelectors;
    std::vector<std::unique_ptr<TLantraStyle>> FStyles;
    std::vector<std::unique_ptr<TLantraMediaQueryListList>> FGuards;
    std::vector<std::unique_ptr<TLantraMediaQueryList>> FQueryLists;
    int32_t FRuleCounter = 0;
    std::unordered_map<int32_t, TLantraCssSelectorRefs> FByTag, FByClass, FById;
    TLantraCssSelectorRefs FUniversal;
    bool FIndexed = false;

    void Adopt(TLantraMediaQueryListList* Guard);
    void AddRules(TLantraCssRawRuleList Rules, const std::string& BaseUrl, int Quirks,
                  TLantraMediaQueryListList* Guard);
    // Takes the rule's tokens.
    void AddRawRule(TLantraCssRawRule& Rule, const std::string& BaseUrl, int Quirks, TLantraMediaQueryListList* Guard);
    void AddMediaRule(TLantraCssRawRule& Rule, const std::string& BaseUrl, int Quirks,
                      TLantraMediaQueryListList* Enclosing);
};

} // namespace lantra
