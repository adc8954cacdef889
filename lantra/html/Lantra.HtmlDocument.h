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
#include "Lantra.HtmlTokenizer.h"
#include "Lantra.Stylesheet.h"

namespace lantra {

class TLantraHtmlNode;
class TLantraRenderTree;

// A style sheet parsed once for every document that carries the same text: the rules, prepared
// for matching, and its @font-face entries as written (each document takes copies, which the host
// fills in). Documents share its rules without copying them; the media state of its @media rules
// is set by each document from its own features before it reads them.
struct TLantraParsedSheet {
    TLantraStylesheet Sheet;
    TLantraFontFaceEntries FontFaces;
};

// The parsed sheet of Css for the given base address, media attribute and document mode, from the
// process's cache. The cache serves the thread that used it first (the interface thread); any
// other thread gets a sheet of its own, parsed afresh. It keeps the sheets of the last few
// megabytes of text; a document holds on to its sheets however long it lives.
std::shared_ptr<TLantraParsedSheet> ParsedSheet(std::string_view Css, const std::string& BaseUrl,
                                                const std::string& Media, int Quirks);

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

    TLantraFontFaceRegistry& FontFaces() { return FFontFaces; }
    // Steps of the tree conversion, for linearity checks.
    uint64_t BuildWork() const { return FBuildWork; }

private:
    // One cascade origin: its shared sheets, and the sheet that stands for them in the cascade.
    struct TOrigin {
        std::vector<std::shared_ptr<TLantraParsedSheet>> Sheets;
        TLantraStylesheet View;
        void Add(std::shared_ptr<TLantraParsedSheet> Sheet);
        void Clear();
    };
    TOrigin FUserAgent, FAuthor, FUser;
    std::unique_ptr<TLantraRenderTree> FRenderTree;
    TLantraFontFaceRegistry FFontFaces;
    bool FTitleBlocked = false;
    uint64_t FBuildWork = 0;

    void BuildElement(const TLantraHtmlNode& Node, std::vector<TLantraElement*>& Target, bool SplitWords);
    TLantraElement* CreateElement(TLantraHtmlName Id, const std::string& TagName,
                                  const std::map<std::string, std::string>* Attributes);
    void TakeAuthorSheets(bool CollectFontFaces);
    void UpdateSheetMedia();
    void Cascade(bool Loading);
};

// The inline svg element's class lives in the SVG library above this one, which installs it here.
using TLantraSvgElementFactory = std::unique_ptr<TLantraElement> (*)(TLantraDocument* Document);
extern TLantraSvgElementFactory SvgElementFactory;

// The built-in user-agent style sheet.
const std::string& UserAgentCss();

} // namespace lantra
