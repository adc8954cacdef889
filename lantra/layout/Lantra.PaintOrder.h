#pragma once
// What painting and hit testing share about the order of boxes: which displays are inline-level,
// which inline boxes paint whole as stacking contexts of their own, the written offsets of a box
// that turned relative after its layout, and the distinct z-indexes of a positioned list.

#include <algorithm>
#include <vector>

#include "Lantra.CssProperties.h"
#include "Lantra.RenderItem.h"

namespace lantra {

inline bool IsInlineLevelDisplay(uint8_t D)
{
    return D == dispInline || D == dispInlineBlock || D == dispInlineTable || D == dispInlineText ||
           D == dispInlineFlex || D == dispInlineGrid;
}

// Inline-block, inline-flex and inline-grid boxes are painted and hit as a whole.
inline bool PaintsAsOwnContext(uint8_t D)
{
    return D == dispInlineBlock || D == dispInlineFlex || D == dispInlineGrid;
}

// An offset as written, without percentage resolution; the end side counts negated.
inline float WrittenOffset(const TLantraCssLength& Start, const TLantraCssLength& End)
{
    if (!Start.IsPredefined()) return Start.GetValue();
    if (!End.IsPredefined()) return -End.GetValue();
    return 0;
}

// The distinct z-indexes of the listed boxes for which Take answers true, ascending.
template <class TTake> std::vector<int32_t> DistinctZIndexes(const std::vector<TLantraRenderItem*>* List, TTake Take)
{
    std::vector<int32_t> Zs;
    if (!List) return Zs;
    for (const TLantraRenderItem* B : *List)
        if (Take(B)) Zs.push_back(B->Css().ZIndex());
    std::sort(Zs.begin(), Zs.end());
    Zs.erase(std::unique(Zs.begin(), Zs.end()), Zs.end());
    return Zs;
}

inline std::vector<int32_t> DistinctZIndexes(const std::vector<TLantraRenderItem*>* List)
{
    return DistinctZIndexes(List, [](const TLantraRenderItem*) { return true; });
}

} // namespace lantra
