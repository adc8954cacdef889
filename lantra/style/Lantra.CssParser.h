#pragma once
// Rules, declarations and component values over token lists (CSS Syntax Module Level 3,
// 5 Parsing), and the list utilities every CSS consumer uses.

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Lantra.CssTokenizer.h"

namespace lantra {

struct TLantraCssRawRule {
    bool IsAtRule = false;
    std::string Name;
    TLantraCssTokenList Prelude;
    // The {} block, null for an at-rule ended by ";" or by the end of input.
    TLantraCssTokenPtr Block;
};
using TLantraCssRawRulePtr = std::unique_ptr<TLantraCssRawRule>;
using TLantraCssRawRuleList = std::vector<TLantraCssRawRulePtr>;

struct TLantraCssRawDeclaration {
    std::string Name; // lowered unless it begins with "--"; empty for an invalid declaration
    TLantraCssTokenList Value;
    bool Important = false;
};
using TLantraCssRawDeclarationList = std::vector<TLantraCssRawDeclaration>;

// Decides, for a whitespace token and its neighbours (null at the ends), whether it stays.
using TLantraKeepWhitespace = std::function<bool(const TLantraCssToken* Before, const TLantraCssToken* After)>;

TLantraCssRawRuleList ParseListOfRules(TLantraCssTokenSpan Tokens, bool TopLevel);
void ParseListOfDeclarations(TLantraCssTokenSpan Tokens, TLantraCssRawDeclarationList& Declarations,
                             TLantraCssRawRuleList& Rules);
// The same over a list given up: its tokens move into the result (the list is left in pieces).
TLantraCssRawRuleList ParseListOfRules(TLantraCssTokenList&& Tokens, bool TopLevel);
// The rules of a text one at a time, its tokens scanned as the rule needs them. The text must
// outlive the reader.
class TLantraCssRuleReader {
public:
    TLantraCssRuleReader(std::string_view Text, bool TopLevel);
    ~TLantraCssRuleReader();
    TLantraCssRuleReader(const TLantraCssRuleReader&) = delete;
    TLantraCssRuleReader& operator=(const TLantraCssRuleReader&) = delete;

    // Null after the last.
    TLantraCssRawRulePtr Next();

private:
    struct TState;
    std::unique_ptr<TState> FState;
    bool FTopLevel;
};
void ParseListOfDeclarations(TLantraCssTokenList&& Tokens, TLantraCssRawDeclarationList& Declarations,
                             TLantraCssRawRuleList& Rules);

enum : int { ntGroup = 1, ntRemoveWhitespace = 2 };
TLantraCssTokenList TokenizeNormalized(std::string_view Text, int Flags, const TLantraKeepWhitespace& Keep = nullptr);
TLantraCssTokenList& NormalizeTokens(TLantraCssTokenList& Tokens, int Flags,
                                     const TLantraKeepWhitespace& Keep = nullptr);
void GroupComponentValues(TLantraCssTokenList& Tokens);
void RemoveWhitespace(TLantraCssTokenList& Tokens, const TLantraKeepWhitespace& Keep = nullptr);
void TrimWhitespace(TLantraCssTokenList& Tokens);
// Top-level pieces between comma tokens: always at least one, possibly empty.
std::vector<TLantraCssTokenSpan> SplitByComma(TLantraCssTokenSpan Tokens);

TLantraCssTokenPtr CloneToken(const TLantraCssToken* Token);
void CloneTokens(TLantraCssTokenSpan Source, TLantraCssTokenList& Target);
TLantraCssTokenList CloneTokens(TLantraCssTokenSpan Source);

bool IsValidComponentList(TLantraCssTokenSpan Tokens);
bool IsValidDeclarationValue(TLantraCssTokenSpan Tokens, size_t Start);
bool SkipWhitespace(TLantraCssTokenSpan Tokens, size_t& Index);
// A negative index counts from the end; null outside the list.
const TLantraCssToken* ListItemOrNil(TLantraCssTokenSpan Tokens, int64_t Index);
void DeleteRange(TLantraCssTokenList& Tokens, int64_t Start, int64_t Count);

} // namespace lantra
