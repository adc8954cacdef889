#pragma once
// The request for a font, its cache key, and the mapping of CSS generic and legacy family names to
// installed Windows faces.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "Lantra.CssLength.h"
#include "Lantra.WebColor.h"

namespace lantra {

struct TLantraFontDescription {
    std::string Family;
    float Size = 0;
    uint8_t Style = 0;
    uint8_t Variant = 0;
    int32_t Weight = 400;
    int32_t DecorationLine = 0;
    TLantraCssLength DecorationThickness;
    uint8_t DecorationStyle = 0;
    TLantraWebColor DecorationColor = WebColorCurrentColor();
    std::string EmphasisStyle;
    TLantraWebColor EmphasisColor = WebColorCurrentColor();
    int32_t EmphasisPosition = 0;

    // Resets everything but DecorationThickness.
    void Init();
    // Decoration is not part of the key: descriptions that differ only there share one font.
    std::string CacheKey() const;
};

using TLantraFaceAvailable = std::function<bool(const std::string& Face)>;

std::string GenericFamilyToFace(std::string_view Family);
std::string LegacyFamilyAlias(std::string_view Name);
std::string ResolveFontFace(std::string_view FamilyList, const TLantraFaceAvailable& IsAvailable);
bool IsMonospaceFamily(std::string_view FamilyList);

// The run time's general float format: 16 not 16.0, up to 15 significant digits.
std::string FormatGeneralFloat(double X);

} // namespace lantra
