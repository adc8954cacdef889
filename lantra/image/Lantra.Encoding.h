#pragma once
// zlib streams (RFC 1950).

#include <cstdint>
#include <vector>

namespace lantra {

// ExpectedSize ≥ 1: exactly that many bytes must come out (more are ignored). ExpectedSize ≤ 0:
// everything, read in doubling steps up to 256 MiB (reaching that fails). False leaves Out empty.
bool InflateZlib(const std::vector<uint8_t>& Compressed, std::vector<uint8_t>& Out, int32_t ExpectedSize);

} // namespace lantra
