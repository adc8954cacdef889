#pragma once
// Table, row and cell elements: the legacy table attributes as declarations of their own style.
// The table remembers rules, cellpadding and border for its cells.

#include <string>

#include "Lantra.HtmlTag.h"

namespace lantra {

class TLantraElTable : public TLantraHtmlTag {
public:
    using TLantraHtmlTag::TLantraHtmlTag;
    // Only caption, colgroup and the row groups become children.
    bool AppendChild(TLantraElement* Child) override;
    void MapAttributes() override;

    std::string Rules, CellPadding, Border;
};

class TLantraElTr : public TLantraHtmlTag {
public:
    using TLantraHtmlTag::TLantraHtmlTag;
    void MapAttributes() override;
};

class TLantraElTd : public TLantraHtmlTag {
public:
    using TLantraHtmlTag::TLantraHtmlTag;
    void MapAttributes() override;
    TLantraElTable* FindTable() const;
};

} // namespace lantra
