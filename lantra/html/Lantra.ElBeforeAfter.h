#pragma once
// The ::before and ::after elements: real children of their host (first and last), styled by the
// cascade, whose content property becomes child elements: text and white space for strings,
// attribute values and counters, an image for url(). They own those children; replaced ones wait
// in RetiredItems until the next render-tree rebuild, since render items may still point at them.

#include <memory>
#include <string>
#include <vector>

#include "Lantra.HtmlTag.h"

namespace lantra {

class TLantraElBeforeAfterBase : public TLantraHtmlTag {
public:
    TLantraElBeforeAfterBase(TLantraDocument* Document, bool IsBefore);
    ~TLantraElBeforeAfterBase() override;

    void AddStyle(const TLantraStyle& Style) override;
    void ClearRenders() override;
    void ClearItems() { FRetiredItems.clear(); }
    const std::string& ContentValue() const { return FContentValue; }
    size_t RetiredCount() const { return FRetiredItems.size(); }

private:
    std::string FContentValue;
    std::vector<std::unique_ptr<TLantraElement>> FOwned;
    std::vector<std::unique_ptr<TLantraElement>> FRetiredItems;

    void AddText(const std::string& Text);
    void AddFunction(const std::string& Name, const std::string& Argument);
    void AddOwned(std::unique_ptr<TLantraElement> E);
    std::string ContentText() const;
};

class TLantraElBefore : public TLantraElBeforeAfterBase {
public:
    explicit TLantraElBefore(TLantraDocument* Document) : TLantraElBeforeAfterBase(Document, true) {}
};

class TLantraElAfter : public TLantraElBeforeAfterBase {
public:
    explicit TLantraElAfter(TLantraDocument* Document) : TLantraElBeforeAfterBase(Document, false) {}
};

// The pseudo-element factory the element base calls; registers the new element with the document.
TLantraElement* CreatePseudoElement(TLantraDocument* Owner, bool IsBefore);

// A CSS string body from Pos up to the unescaped Quote (consumed) or the end.
std::string ReadCssString(const std::string& Text, size_t& Pos, char Quote);
std::string HexEscapeToUtf8(const std::string& Hex);

} // namespace lantra
