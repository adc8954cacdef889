#pragma once
// The collapsible details element: while closed, every child but its summaries is display none; a
// click on a summary opens or closes it.

#include "Lantra.HtmlTag.h"

namespace lantra {

class TLantraElDetails : public TLantraHtmlTag {
public:
    using TLantraHtmlTag::TLantraHtmlTag;
    void ComputeStyles(bool Recursive) override;
    void ParseAttributes() override;
    bool HidesChild(const TLantraElement* Child) const override;
    void Toggle();
    bool Open() const { return FOpen; }

private:
    bool FOpen = false;
};

class TLantraElSummary : public TLantraHtmlTag {
public:
    using TLantraHtmlTag::TLantraHtmlTag;
    bool OnClick() override;
};

} // namespace lantra
