#pragma once
// Test helpers: deterministic text dumps of token lists and golden-file comparison.

#include <string>

#include "Lantra.CssParser.h"

namespace lantra::test {

// One line per token, children indented: kind, text, number and flags.
std::string DumpTokens(TLantraCssTokenSpan Tokens, int Indent = 0);
std::string DumpRules(const TLantraCssRawRuleList& Rules);
// Compares Actual with tests/golden/<Name>; LANTRA_UPDATE_GOLDEN=1 rewrites the file instead.
void ExpectGolden(const std::string& Name, const std::string& Actual);

} // namespace lantra::test
