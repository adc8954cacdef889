#include "Lantra.CssProperties.h"

#include <cmath>

namespace lantra {

TLantraCssProperties::TLantraCssProperties() = default;

TLantraCssProperties::~TLantraCssProperties() = default;

int32_t TLantraCssProperties::ZIndex() const
{
    const double V = std::nearbyint(static_cast<double>(ZIndexLength.GetValue()));
    if (V >= 2147483648.0) return 2147483647;
    if (V <= -2147483648.0) return -2147483647;
    return static_cast<int32_t>(V);
}

} // namespace lantra
