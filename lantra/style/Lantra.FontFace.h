#pragma once
// Web fonts declared with @font-face: the parsed entries of a document's registry, and the family
// name read out of a TrueType or OpenType file.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Lantra.CssParser.h"

namespace lantra {

struct TLantraFontFaceSrc {
    std::string Url;
    std::string Format;
};

class TLantraFontFaceEntry {
public:
    std::string Family;
    int32_t Weight = 400;
    uint8_t Style = 0;
    std::vector<TLantraFontFaceSrc> Sources;
    std::string BaseUrl;
    // Set by the host.
    bool Loaded = false;
    bool Failed = false;
    uint64_t FontHandle = 0;
    std::string LoadedFamily;
};

using TLantraFontFaceEntries = std::vector<std::unique_ptr<TLantraFontFaceEntry>>;

class TLantraFontFaceRegistry {
public:
    TLantraFontFaceEntries Entries;
};

std::unique_ptr<TLantraFontFaceEntry> ParseFontFace(TLantraCssTokenSpan Block, const std::string& BaseUrl);
void ParseFontFaceSources(TLantraCssTokenSpan Value, std::vector<TLantraFontFaceSrc>& Sources);
std::string UnquoteFontText(const std::string& Text);
// The family name (name id 1) of a font file in memory, UTF-8; empty when none is found.
std::string ReadFontFamilyName(const uint8_t* Data, size_t Size);

} // namespace lantra
