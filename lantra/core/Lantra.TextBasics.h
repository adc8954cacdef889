#pragma once
// List-marker texts; the UTF-8 and line-break routines live in Lantra.TextSegmentation.

#include <cstdint>
#include <string>

#include "Lantra.CssKeywords.h"

namespace lantra {

// Marker text of Value in the list-style type at index Style of the list-style-type keyword list.
// Style: a list-style-type keyword number (TLantraListStyleType); any other gives decimal.
std::string FormatListMarker(int32_t Value, uint8_t Style);

} // namespace lantra
