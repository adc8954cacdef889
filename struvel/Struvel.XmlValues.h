#pragma once
// A selected node's text read as a number: trimmed of code units up to U+0020 and read by the
// run-time library's integer conversions. False (value 0) for no node, empty, non-numeric or
// out-of-range text.

#include "Struvel.Xml.h"

#include <cstdint>

namespace tallyra {

bool TryGetInt64(const TXmlNode* Node, int64_t& Value);
bool TryGetUInt64(const TXmlNode* Node, uint64_t& Value);

} // namespace tallyra
