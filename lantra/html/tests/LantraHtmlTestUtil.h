/*
 * Loads an HTML string into a document for a test, then reaches elements and their computed
 * properties by id.
 */
#pragma once
// A document loaded from HTML on the fake host, with lookups by id.

#include <memory>
#include <string>

#include "Lantra.CssProperties.h"
#include "Lantra.HtmlDocument.h"
#include "Lantra.HtmlTag.h"
#include "Testkit.LantraContainer.h"

namespace lantra::test {

struct TPage {
    // Declared before Doc, so it is destroyed after the document that was given its address.
    TTestContainer Host;
    std::unique_ptr<TLantraHtmlDocument> Doc;

    explicit TPage(const std::string& Html, const std::string& UserCss = std::string())
    {
        Doc = TLantraHtmlDocument::LoadHtml(Html, &Host, std::string(), UserCss);
    }
    TLantraHtmlTag* operator()(const std::string& Id) const { return AsHtmlTag(Doc->GetElementById(Id)); }
    // Id must name an existing HTML tag: the lookup is dereferenced without a check.
    const TLantraCssProperties& Css(const std::string& Id) const { return (*this)(Id)->Css(); }
};

// Alpha is left out.
inline std::string RgbText(const TLantraWebColor& C)
{
    return std::to_string(C.Red) + "," + std::to_string(C.Green) + "," + std::to_string(C.Blue);
}

} // namespace lantra::test
