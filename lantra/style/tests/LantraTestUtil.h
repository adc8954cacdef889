#pragma once
// Test helpers: deterministic text dumps of token lists and rules, for golden files.

#include <string>

#include "Lantra.CssParser.h"

namespace lantra::test {

// One line per token, children indented: kind, text, number and flags.
std::string DumpTokens(TLantraCssTokenSpan Tokens, int Indent = 0);
std::string DumpRules(const TLantraCssRawRuleList& Rules);

} // namespace lantra::test
