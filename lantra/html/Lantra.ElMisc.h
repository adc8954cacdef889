/*
 * Gives each small element its own type, so that the tree can treat it through virtual calls.
 * Those built on TLantraHtmlTag keep its styling and boxes and override only the steps where they
 * differ, mainly attribute mapping. Script, style and comment sit directly on TLantraElement
 * instead: they hold raw text and stay out of the layout, either by returning no render item or by
 * computing to display none.
 */
#pragma once
// The small element classes: anchor, body, line break, div, paragraph, font, link, title, lists,
// horizontal rule, base, script, style and comment. Most only turn legacy attributes into
// declarations of their own style or hand something to the host.

#include <string>
#include <vector>

#include "Lantra.CssProperties.h"
#include "Lantra.HtmlTag.h"
#include "Lantra.RenderItem.h"

namespace lantra {

// Becomes a link only with a non-empty href; without one it styles and clicks like a plain tag.
class TLantraElAnchor : public TLantraHtmlTag {
public:
    using TLantraHtmlTag::TLantraHtmlTag;
    void ApplyStyleSheet(const TLantraStylesheet& Sheet) override;
    bool OnClick() override;
};

// Differs from a plain tag in parsing its children itself and in giving up its overflow when the
// parent's is visible.
class TLantraElBody : public TLantraHtmlTag {
public:
    using TLantraHtmlTag::TLantraHtmlTag;
    void ComputeStyles(bool Recursive) override;
    bool IsBody() const override { return true; }
    void ParseAttributes() override;
    void MapAttributes() override;
};

// Behaves as a plain tag apart from answering IsBreak.
class TLantraElBreak : public TLantraHtmlTag {
public:
    using TLantraHtmlTag::TLantraHtmlTag;
    bool IsBreak() const override { return true; }
};

// Div and paragraph: align only.
class TLantraElDiv : public TLantraHtmlTag {
public:
    using TLantraHtmlTag::TLantraHtmlTag;
    void MapAttributes() override { MapAlignAttribute(Attr("align")); }
};

// Adds nothing to the div; the type exists apart and inherits the align mapping.
class TLantraElPara : public TLantraElDiv {
public:
    using TLantraElDiv::TLantraElDiv;
};

class TLantraElFont : public TLantraHtmlTag {
public:
    using TLantraHtmlTag::TLantraHtmlTag;
    void MapAttributes() override;
};

// Offers a style sheet to the document, or failing that passes itself to the host.
class TLantraElLink : public TLantraHtmlTag {
public:
    using TLantraHtmlTag::TLantraHtmlTag;
    void ParseAttributes() override;
};

// Sends its text to the host as the caption, even when the text is empty.
class TLantraElTitle : public TLantraHtmlTag {
public:
    using TLantraHtmlTag::TLantraHtmlTag;
    void ParseAttributes() override;
};

class TLantraElOl : public TLantraHtmlTag {
public:
    using TLantraHtmlTag::TLantraHtmlTag;
    void MapAttributes() override;
};

class TLantraElUl : public TLantraHtmlTag {
public:
    using TLantraHtmlTag::TLantraHtmlTag;
    void MapAttributes() override;
};

class TLantraElHr : public TLantraHtmlTag {
public:
    using TLantraHtmlTag::TLantraHtmlTag;
    void MapAttributes() override;
};

class TLantraElBase : public TLantraHtmlTag {
public:
    using TLantraHtmlTag::TLantraHtmlTag;
    void ParseAttributes() override;
};

// Keeps its text; never run, never shown.
class TLantraElScript : public TLantraElement {
public:
    using TLantraElement::TLantraElement;
    // Appends the child's text to FText and reports success, even for null.
    bool AppendChild(TLantraElement* Child) override;
    int32_t TagId() const override;
    std::string TagName() const override { return "script"; }
    // Empty on purpose of the base hook: a script has no attributes that act on style.
    void ParseAttributes() override {}
    TLantraRenderItem* CreateRenderItem(TLantraRenderItem*) override { return nullptr; }
    const std::string& Text() const { return FText; }

private:
    std::string FText;
};

// Its text children become an author style sheet; they never become element children.
class TLantraElStyle : public TLantraElement {
public:
    using TLantraElement::TLantraElement;
    bool AppendChild(TLantraElement* Child) override;
    int32_t TagId() const override;
    std::string TagName() const override { return "style"; }
    void SetAttr(const std::string& Name, const std::string& Value) override;
    // Ignores the parent and the sheets, so no author rule can make the element visible through
    // this step.
    void ComputeStyles(bool) override { CssWritable().Display = dispNone; }
    void ParseAttributes() override;
    const std::string& Media() const { return FMedia; }

private:
    // Plain pointers that this class does not delete; the nodes must live until ParseAttributes
    // has read them.
    std::vector<TLantraElement*> FTextNodes;
    // Must be set through SetAttr before ParseAttributes, which hands it over with the sheet.
    std::string FMedia;
};

class TLantraElComment : public TLantraElement {
public:
    using TLantraElement::TLantraElement;
    // Appends, so data arriving in several pieces adds up to one text.
    void SetData(const std::string& Text) override { FText += Text; }
    bool IsComment() const override { return true; }
    void GetText(std::string& Text) const override { Text += FText; }
    TLantraRenderItem* CreateRenderItem(TLantraRenderItem*) override { return nullptr; }

private:
    std::string FText;
};

} // namespace lantra
