#pragma once
// Text routines shared by the JSON writer and the XML reader: a growable UTF-16 builder, whole-
// stream reading and writing, and strict UTF-8 / UTF-16 conversion with positioned errors.

#include "Rtl.Exception.h"
#include "Rtl.Streams.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tallyra {

class EStruvelError : public platform::Exception {
public:
    using Exception::Exception;
};

// The strict conversions' error.
class EStruvelUnicodeError : public EStruvelError {
public:
    using EStruvelError::EStruvelError;
};

// A UTF-16 text built piece by piece; the capacity is the buffer's size.
struct TUnicodeBuilder {
    std::u16string Buffer;
    int32_t Length = 0;

    void Init();
    void Append(std::u16string_view Text);
    void AppendChar(char16_t Char);
    std::u16string ToText() const;

private:
    void Reserve(size_t Needed);
};

using TBytes = std::vector<uint8_t>;

// "Stream is not assigned" for a null stream; "Stream is too large" past 2^31 - 1 bytes.
TBytes ReadStreamBytes(platform::TStream* Stream);
void WriteStreamBytes(platform::TStream* Stream, const TBytes& Bytes);

// Strict UTF-8 (RFC 3629): "Invalid UTF-8 at byte %d" with the 0-based offset of the bad
// sequence's first byte, counted from the start of the data (a skipped byte-order mark included).
std::u16string Utf8ToUnicode(const uint8_t* Data, size_t Size, bool SkipByteOrderMark);
inline std::u16string Utf8ToUnicode(const TBytes& Bytes, bool SkipByteOrderMark)
{
    return Utf8ToUnicode(Bytes.data(), Bytes.size(), SkipByteOrderMark);
}
// Unpaired surrogates: "Invalid UTF-16 at character %d", the 1-based position of the unit after
// the first unit of the bad sequence.
TBytes UnicodeToUtf8(std::u16string_view Text);

} // namespace tallyra
