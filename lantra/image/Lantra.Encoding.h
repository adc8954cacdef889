#pragma once
// zlib streams (RFC 1950).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace lantra {

// ExpectedSize ≥ 1: exactly that many bytes must come out (more are ignored). ExpectedSize ≤ 0:
// everything, read in doubling steps up to 256 MiB (reaching that fails). False leaves Out empty.
bool InflateZlib(const std::vector<uint8_t>& Compressed, std::vector<uint8_t>& Out, int32_t ExpectedSize);

// One zlib stream inflated a piece at a time into the caller's buffer, so that a large output
// need not be held (or cleared) at once. The stream comes in Pieces read one after another (the
// chunks it was split into, say), which must outlive the reader.
class TZlibReader {
public:
    explicit TZlibReader(std::vector<std::span<const uint8_t>> Pieces);
    ~TZlibReader();
    TZlibReader(const TZlibReader&) = delete;
    TZlibReader& operator=(const TZlibReader&) = delete;
    // The next bytes into Dest[0, Count): how many came (fewer once the stream or its input
    // ended), or -1 on corrupt data or an empty input.
    int64_t Read(uint8_t* Dest, size_t Count);
    // Read that fails unless all Count bytes came.
    bool ReadExactly(uint8_t* Dest, size_t Count) { return Read(Dest, Count) == int64_t(Count); }

private:
    struct TState;
    std::unique_ptr<TState> FState;
};

} // namespace lantra
