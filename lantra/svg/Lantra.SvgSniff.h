#pragma once
// Whether a text is an SVG document: the first tag after the XML prolog is an svg start tag.

#include <cstdint>
#include <string_view>

namespace lantra {

bool LooksLikeSvg(std::string_view Text);
// Only the first 4096 bytes are looked at.
bool LooksLikeSvgBuffer(const uint8_t* Bytes, int Count);

} // namespace lantra
