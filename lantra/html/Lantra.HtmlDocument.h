#pragma once
// The document built from HTML text: the parse tree turned into elements through the tag factory,
// the user-agent, author and user style sheets applied in cascade order, the built-in user-agent
// sheet, and the full restyle. Interaction and the element list are the core document's.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Lantra.Document.h"
#include "Lantra.FontFace.h"
#include "Lantra.Stylesheet.h"

namespace lantra {

class TLantraHtmlNode;
class TLantraRenderTree;

class TLantraHtmlDocument : public TLantraDocument {
public:
    explicit TLantraHtmlDocument(TLantraContainer* Container);
    ~TLantraHtmlDocument() override;

    // MasterCss "" means the built-in user-agent sheet.
    static std::unique_ptr<TLantraHtmlDocument> LoadHtml(std::string_view Html, TLantraContainer* Container,
                                                         const std::string& MasterCss = std::string(),
                                                         const std::string& UserCss = std::string());
    // The tag factory: the element class by tag name (input by its type), its tag and attributes
    // set, owned by the document.
    TLantraElement* CreateElement(const std::string& TagName, const std::map<std::string, std::string>* Attributes);

    void Restyle() override;
    TLantraRenderItem* RootRender() const override;
    // Builds the render tree from the root element (the load does so once).
    void BuildRenderTree();
    void RebuildRenderTree() override;
    float MeasureWidth(float MaxWidth) override;
    float Render(float Width) override;
    void Paint(TLantraCanvas* Canvas, const TLantraPosition& Clip, float X, float Y) override;
    bool RefreshDynamicStyles() override;
    bool MediaChanged();
    bool GetCaretRect(float& X, float& Y, float& Height) const override;

    TLantraStylesheet& UserAgentSheet() { return *FUserAgentSheet; }
    TLantraStylesheet& AuthorSheet() { return *FAuthorSheet; }
    TLantraStylesheet& UserSheet() { return *FUserSheet; }
    TLantraFontFaceRegistry& FontFaces() { return FFontFaces; }
    // Steps of the tree conversion, for linearity checks.
    uint64_t BuildWork() const { return FBuildWork; }

private:
    std::unique_ptr<TLantraStylesheet> FUserAgentSheet, FAuthorSheet, FUserSheet;
    std::unique_ptr<TLantraRenderTree> FRenderTree;
    TLantraFontFaceRegistry FFontFaces;
    bool FTitleBlocked = false;
    uint64_t FBuildWork = 0;

    void BuildElement(const TLantraHtmlNode& Node, std::vector<TLantraElement*>& Target, bool SplitWords);
    void ParseAuthorSheet(bool CollectFontFaces);
    void ApplyAllSheets();
};

// The inline svg element's class lives in the SVG library above this one, which installs it here.
using TLantraSvgElementFactory = std::unique_ptr<TLantraElement> (*)(TLantraDocument* Document);
extern TLantraSvgElementFactory SvgElementFactory;

// The built-in user-agent style sheet.
const std::string& UserAgentCss();

} // namespace lantra
