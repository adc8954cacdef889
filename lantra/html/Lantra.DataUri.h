#pragma once
// "data:" URIs (RFC 2397): the bytes an inline resource carries. Media type and parameters are not
// interpreted.

#include <memory>
#include <string_view>

#include "Rtl.Streams.h"

namespace lantra {

// The payload after ";base64," (decoded leniently: bytes outside the Base64 alphabet are skipped,
// as MIME decoding does) or, for a "data:" text with a ",", the percent-decoded bytes after the
// first ",". Null when there is no such payload or it decodes to nothing; otherwise a stream of at
// least one byte at position 0, owned by the caller.
std::unique_ptr<platform::TMemoryStream> DataUriToStream(std::string_view Uri);
// Writes the percent-decoded bytes of Text from Start (0-based) on: "%hh" gives a byte, "+" a space.
void PercentDecodeToStream(platform::TStream& Stream, std::string_view Text, size_t Start);

} // namespace lantra
