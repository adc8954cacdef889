// Fonts of the host build.

#include "Ramulo.Painting.h"

namespace ramulo {

TResolvedFont ResolveSystemFont(const TFont& Font)
{
    // The host has no system fonts: the engine's default face at the usual 9 points.
    return {"sans-serif", Font.Height != 0 ? Font.Height : -12};
}

} // namespace ramulo
