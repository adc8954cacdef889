/*
 * Shows or hides the content of a details element. A click on its summary flips the open state and
 * notifies the document; ComputeStyles then hides the other children while closed.
 */
#include "Lantra.ElDetails.h"

#include "Lantra.CssProperties.h"
#include "Lantra.Document.h"
#include "Lantra.StringId.h"

namespace lantra {

void TLantraElDetails::ParseAttributes()
{
    FOpen = HasAttr("open");
    TLantraHtmlTag::ParseAttributes();
}

bool TLantraElDetails::HidesChild(const TLantraElement* Child) const
{
    if (FOpen) return false;
    return !(dynamic_cast<const TLantraHtmlTag*>(Child) && Child->TagId() == lsid_summary);
}

void TLantraElDetails::ComputeStyles(bool Recursive)
{
    // The element's own style comes first, since children inherit from it. Hidden children just
    // get display none, and their subtrees are not computed.
    TLantraHtmlTag::ComputeStyles(false);
    if (!Recursive) return;
    for (TLantraElement* C : Children()) {
        if (HidesChild(C))
            C->CssWritable().Display = dispNone;
        else
            C->ComputeStyles(true);
    }
}

void TLantraElDetails::Toggle()
{
    if (FOpen)
        RemoveAttr("open");
    else
        SetAttr("open", std::string());
    FOpen = !FOpen;
    if (Document()) Document()->Changed();
}

bool TLantraElSummary::OnClick()
{
    if (auto* D = dynamic_cast<TLantraElDetails*>(Parent())) {
        D->Toggle();
        return true;
    }
    return TLantraHtmlTag::OnClick();
}

} // namespace lantra
