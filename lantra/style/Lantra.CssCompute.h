#pragma once
// Helpers of the style computation that other units and tests use directly.

#include <string>
#include <vector>

#include "Lantra.CssProperties.h"

namespace lantra {

// Computes the element's record from its declared style and its parent's computed record.
void ComputeCssProperties(TLantraCssProperties& Css, TLantraElement& Element, TLantraDocument* Document);
void BuildUnitContext(const TLantraElement& Element, TLantraUnitContext& Context);
TLantraTransformOps ParseTransformList(const std::string& Text);
void ParseTransformOrigin(const std::string& Text, TLantraCssLength& X, TLantraCssLength& Y);
TLantraCssLength ParseOriginKeyword(const std::string& Word);
std::vector<std::string> SplitFunctionArgs(const std::string& Text);
// Declared list values into computed lists: the target is cleared, then filled (a null source leaves it empty).
void CopyIntList(const std::vector<int32_t>* Source, std::vector<int32_t>& Target);
void CopyLengthList(const std::vector<TLantraCssLength>* Source, std::vector<TLantraCssLength>& Target);
void CopySizeList(const std::vector<TLantraCssSize>* Source, std::vector<TLantraCssSize>& Target);

} // namespace lantra
