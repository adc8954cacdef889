// The system's trusted roots as PEM text under /etc/ssl/certs (Debian and most distributions).

#include "Wirrel.Tls.Keys.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace wirrel {

namespace {

// Gives the six-bit value of one character, or -1 for whatever is outside the alphabet, which
// covers the '=' padding and the line breaks of PEM text.
int Base64Value(char C)
{
    if (C >= 'A' && C <= 'Z') return C - 'A';
    if (C >= 'a' && C <= 'z') return C - 'a' + 26;
    if (C >= '0' && C <= '9') return C - '0' + 52;
    if (C == '+') return 62;
    if (C == '/') return 63;
    return -1;
}

// Collects six bits per character and emits a byte whenever eight are ready. "TWFu" has the values
// 19, 22, 5 and 46: after the second, 1238 >> 4 gives 77, the first of the three bytes 0x4D 0x61
// 0x6E.
TBytes DecodeBase64(const std::string& Text)
{
    TBytes Out;
    uint32_t Acc = 0;
    int Bits = 0;
    for (const char C : Text) {
        const int V = Base64Value(C);
        // Skipped characters add no bits, so line breaks need no separate removal and padding
        // leaves the last incomplete bits unused.
        if (V < 0) continue;
        // Old bits shift out at the top; the unsigned type makes that harmless, since fewer than
        // eight pending bits matter.
        Acc = Acc << 6 | static_cast<uint32_t>(V);
        Bits += 6;
        if (Bits >= 8) {
            Bits -= 8;
            Out.push_back(static_cast<uint8_t>(Acc >> Bits));
        }
    }
    return Out;
}

// Every certificate of one PEM text.
void AddPemCertificates(const std::string& Text, std::vector<TBytes>& Roots)
{
    const std::string Begin = "-----BEGIN CERTIFICATE-----", End = "-----END CERTIFICATE-----";
    size_t At = 0;
    while ((At = Text.find(Begin, At)) != std::string::npos) {
        const size_t Stop = Text.find(End, At);
        // A block without its end line is dropped, and those already added stay.
        if (Stop == std::string::npos) break;
        Roots.push_back(DecodeBase64(Text.substr(At + Begin.size(), Stop - At - Begin.size())));
        At = Stop + End.size();
    }
}

std::string ReadText(const std::filesystem::path& Path)
{
    // A file that cannot be opened yields empty text and therefore no certificates.
    std::ifstream In(Path, std::ios::binary);
    std::stringstream Buffer;
    Buffer << In.rdbuf();
    return Buffer.str();
}

} // namespace

// The bundle where the distribution keeps one; otherwise every certificate file of /etc/ssl/certs.
std::vector<TBytes> LoadPlatformRootCertificates()
{
    std::vector<TBytes> Roots;
    for (const char* Bundle : {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt"}) {
        std::error_code Error;
        if (!std::filesystem::is_regular_file(Bundle, Error)) continue;
        AddPemCertificates(ReadText(Bundle), Roots);
        // A bundle without a certificate block does not end the search; the next path is tried.
        if (!Roots.empty()) return Roots;
    }
    std::error_code Error;
    // With the error code passed, a directory that cannot be opened gives an empty loop rather
    // than an exception.
    for (const auto& Entry : std::filesystem::directory_iterator("/etc/ssl/certs", Error)) {
        const std::string Ext = Entry.path().extension().string();
        if (Ext == ".pem" || Ext == ".crt") AddPemCertificates(ReadText(Entry.path()), Roots);
    }
    return Roots;
}

} // namespace wirrel
