/*
 * Walks a subtree top down and compares how each element's used selectors match now with the
 * answer recorded when they were applied. Where one differs, the element is cascaded and
 * recomputed.
 */
#include "Lantra.Restyle.h"

#include "Lantra.CssProperties.h"
#include "Lantra.CssSelector.h"
#include "Lantra.Element.h"
#include "Lantra.MediaQuery.h"

namespace lantra {

bool NeedsRestyle(TLantraElement& Element)
{
    const auto* Used = Element.UsedSelectors();
    if (!Used) return false;
    for (const auto& U : *Used) {
        const TLantraCssSelector& S = *U->Selector;
        if (S.Media && !S.Media->Matches()) continue;
        const bool Matches = Element.Select(S, true) != 0;
        if (Matches != U->Applied) return true;
    }
    return false;
}

bool RefreshDynamicStyles(TLantraElement& Element)
{
    if (Element.Css().Display == dispInlineText) return false;
    bool Changed = false;
    if (NeedsRestyle(Element)) {
        Element.RefreshStyles();
        TLantraElement* Parent = Element.Parent();
        // A child its parent hides gets display none in place of computed values. This runs before
        // the children are visited, so they follow an up-to-date parent.
        if (Parent && Parent->HidesChild(&Element))
            Element.CssWritable().Display = dispNone;
        else
            Element.ComputeStyles(true);
        Changed = true;
    }
    for (TLantraElement* Child : Element.Children())
        if (RefreshDynamicStyles(*Child)) Changed = true;
    return Changed;
}

} // namespace lantra
