/*
 * Turns the payload of a data URI into a memory stream. DataUriToStream picks the path: a
 * ";base64," marker sends the rest to the lenient decoder, otherwise the text after the first
 * comma is percent-decoded. Both paths meet at the size check, where an empty result becomes null.
 */
#include "Lantra.DataUri.h"

#include <string>

#include "Lantra.Url.h"

namespace lantra {

namespace {

int Base64Value(char C)
{
    if (C >= 'A' && C <= 'Z') return C - 'A';
    if (C >= 'a' && C <= 'z') return C - 'a' + 26;
    if (C >= '0' && C <= '9') return C - '0' + 52;
    if (C == '+') return 62;
    if (C == '/') return 63;
    return -1;
}

// Padding ends the data; a trailing group of one sextet carries no whole byte and is dropped.
std::string DecodeBase64Lenient(std::string_view Text)
{
    std::string Out;
    Out.reserve(Text.size() / 4 * 3 + 3);
    uint32_t Bits = 0;
    int Count = 0;
    for (char C : Text) {
        if (C == '=') break;
        const int V = Base64Value(C);
        if (V < 0) continue;
        // Bits already written are left in the upper part, and the mask below drops them. Two
        // sextets make 12 bits: one byte goes out and 4 bits wait for the next sextet.
        Bits = (Bits << 6) | static_cast<uint32_t>(V);
        Count += 6;
        if (Count >= 8) {
            Count -= 8;
            Out += static_cast<char>((Bits >> Count) & 0xFF);
        }
    }
    return Out;
}

} // namespace

void PercentDecodeToStream(platform::TStream& Stream, std::string_view Text, size_t Start)
{
    // A Start at or past the end writes nothing; the check is needed because substr throws beyond
    // the end.
    const std::string Bytes = Start < Text.size() ? PercentDecode(Text.substr(Start)) : std::string();
    if (!Bytes.empty()) Stream.WriteBuffer(Bytes.data(), Bytes.size());
}

std::unique_ptr<platform::TMemoryStream> DataUriToStream(std::string_view Uri)
{
    auto Stream = std::make_unique<platform::TMemoryStream>();
    const size_t Marker = Uri.find(";base64,");
    if (Marker != std::string_view::npos) {
        // 8 is the length of the marker.
        const std::string Bytes = DecodeBase64Lenient(Uri.substr(Marker + 8));
        if (!Bytes.empty()) Stream->WriteBuffer(Bytes.data(), Bytes.size());
    } else {
        const size_t Comma = Uri.find(',');
        if (Uri.size() <= 5 || !Uri.starts_with("data:") || Comma == std::string_view::npos) return nullptr;
        PercentDecodeToStream(*Stream, Uri, Comma + 1);
    }
    if (Stream->Size() == 0) return nullptr;
    // Writing leaves the position at the end, where a reader would find no data.
    Stream->SetPosition(0);
    return Stream;
}

} // namespace lantra
