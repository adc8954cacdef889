#pragma once
// Hand-built trees of the engine's own elements for tests: tags and text made through the
// document's tag factory, and the cascade the document load runs, for trees that no HTML text
// describes.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Lantra.CssProperties.h"
#include "Lantra.ElText.h"
#include "Lantra.HtmlDocument.h"
#include "Lantra.HtmlTag.h"
#include "Lantra.StringId.h"
#include "Lantra.Stylesheet.h"

namespace lantra::test {

using TTestTag = TLantraHtmlTag;
using TTestText = TLantraElText;

// Builds elements owned by a document.
struct TTreeBuilder {
    explicit TTreeBuilder(TLantraContainer* Container = nullptr) : Doc(Container) {}
    TLantraHtmlDocument Doc;

    // The factory's class for the tag (img is replaced, and so on); tags whose class is no tag
    // element (script, style) become plain tags.
    TLantraHtmlTag* Tag(const std::string& Name, TLantraElement* Parent = nullptr,
                        std::map<std::string, std::string> Attrs = {})
    {
        TLantraHtmlTag* E = AsHtmlTag(Doc.CreateElement(Name, &Attrs));
        if (!E) {
            E = static_cast<TLantraHtmlTag*>(Doc.AddElement(std::make_unique<TLantraHtmlTag>(&Doc)));
            E->SetTagName(Name);
            for (const auto& A : Attrs) E->SetAttr(A.first, A.second);
        }
        if (Parent) Parent->AppendChild(E);
        return E;
    }
    TLantraElText* Text(const std::string& T, TLantraElement* Parent)
    {
        auto* E = static_cast<TLantraElText*>(Doc.AddElement(std::make_unique<TLantraElText>(T, &Doc)));
        Parent->AppendChild(E);
        return E;
    }
};

// The cascade of a document load over a hand-built subtree: each sheet applied in turn, then the
// style attributes and the computation. Earlier results are dropped first, so it may run again.
inline void CascadeAndCompute(TLantraElement* Root, const std::vector<const TLantraStylesheet*>& Sheets)
{
    std::vector<TLantraElement*> Stack{Root};
    while (!Stack.empty()) {
        TLantraElement* E = Stack.back();
        Stack.pop_back();
        E->FreeUsedSelectors();
        E->ResetStyleData();
        E->FreeCounters();
        Stack.insert(Stack.end(), E->Children().begin(), E->Children().end());
    }
    if (!Root->Parent()) Root->SetPseudoClass(lsid_root, true);
    for (const TLantraStylesheet* Sheet : Sheets) Root->ApplyStyleSheet(*Sheet);
    Root->ComputeStyles(true);
}

} // namespace lantra::test
