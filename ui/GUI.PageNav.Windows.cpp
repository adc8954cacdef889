#include "GUI.PageNav.h"

#include "Forms.ExtCtrls.h"
#include "Forms.Forms.h"

namespace tallyra {

using namespace platform;

int LayoutGap(const TControl* Control)
{
    const TCustomForm* Form = Control ? GetParentForm(Control) : nullptr;
    const int PixelsPerInch = Form ? Form->PixelsPerInch() : Screen().PixelsPerInch();
    return (5 * PixelsPerInch + 48) / 96;
}

TPage* FindParentPage(TControl* Control)
{
    if (!Control || !Control->Visible()) return nullptr;
    for (TControl* Parent = Control->Parent(); Parent; Parent = Parent->Parent()) {
        if (auto* Page = dynamic_cast<TPage*>(Parent)) return Page;
        if (!Parent->Visible()) return nullptr;
    }
    return nullptr;
}

} // namespace tallyra
