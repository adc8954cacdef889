#pragma once
// Helpers of the style computation that other units and tests use directly.

#include <string>
#include <vector>

#include "Lantra.CssProperties.h"

namespace lantra {

void BuildUnitContext(const TLantraElement& Element, TLantraUnitContext& Context);
TLantraTransformOps ParseTransformList(const std::string& Text);
void ParseTransformOrigin(const std::string& Text, TLantraCssLength& X, TLantraCssLength& Y);
TLantraCssLength ParseOriginKeyword(const std::string& Word);
std::vector<std::string> SplitFunctionArgs(const std::string& Text);

} // namespace lantra
