#pragma once
// List-marker texts; the UTF-8 and line-break routines live in Lantra.TextSegmentation.

#include <cstdint>
#include <string>

namespace lantra {

// Marker text of Value in the list-style type at index Style of the list-style-type keyword list.
std::string FormatListMarker(int32_t Value, uint8_t Style);

} // namespace lantra
