/*
 * Turns HTML text into styled elements and a render tree, and brings both up to date when styles
 * change. LoadHtml makes the first pass: BuildElement converts the parse tree through
 * CreateElement, Cascade applies the user-agent, author and user sheets, and BuildRenderTree
 * follows. Restyle keeps the elements made from the markup, drops the generated ones and runs
 * Cascade again; RebuildRenderTree leaves the cascade out. Sheets from ParsedSheet may be shared
 * between documents, so their media state must be set from this document's Media before they are
 * read. Measuring, layout and painting are handed to the render tree.
 */
#include "Lantra.HtmlDocument.h"

#include <list>
#include <thread>
#include <unordered_map>

#include "Lantra.Container.h"
#include "Lantra.CssProperties.h"
#include "Lantra.ElBeforeAfter.h"
#include "Lantra.ElControls.h"
#include "Lantra.ElDetails.h"
#include "Lantra.ElImage.h"
#include "Lantra.ElMisc.h"
#include "Lantra.ElTable.h"
#include "Lantra.ElText.h"
#include "Lantra.ElTextInput.h"
#include "Lantra.HtmlParser.h"
#include "Lantra.HtmlTag.h"
#include "Lantra.MediaQuery.h"
#include "Lantra.RenderTree.h"
#include "Lantra.Restyle.h"
#include "Lantra.StringId.h"

namespace lantra {

const std::string& UserAgentCss()
{
    // Of equally specific rules the later one wins, so the order here matters: with border="0"
    // both table[border] and table[border^="0"] match, and the second must stay below the first to
    // give border-style none. A more specific selector wins wherever it stands: ul ul ul gives
    // square over the circle of ul ul. The literal is raw, so an escape such as \25B8 reaches the
    // CSS parser with its backslash.
    static const std::string Css = R"css(
html { display: block; color: black }
head { display: none }
meta { display: none }
template { display: none }
title { display: none }
link { display: none }
style { display: none }
script { display: none }
body { display:block; margin:8px }
p { display:block; margin-top:1em; margin-bottom:1em }
b, strong { display:inline; font-weight:bold }
i, em, cite { display:inline; font-style:italic }
ins, u { text-decoration:underline }
del, s, strike { text-decoration:line-through }
center { text-align:-webkit-center; display:block }
a:link { text-decoration: underline; color: #00f; cursor: pointer }
h1, h2, h3, h4, h5, h6, div { display:block }
h1 { font-weight:bold; margin-top:0.67em; margin-bottom:0.67em; font-size: 2em }
h2 { font-weight:bold; margin-top:0.83em; margin-bottom:0.83em; font-size: 1.5em }
h3 { font-weight:bold; margin-top:1em; margin-bottom:1em; font-size:1.17em }
h4 { font-weight:bold; margin-top:1.33em; margin-bottom:1.33em }
h5 { font-weight:bold; margin-top:1.67em; margin-bottom:1.67em; font-size:.83em }
h6 { font-weight:bold; margin-top:2.33em; margin-bottom:2.33em; font-size:.67em }
br { display:inline-block }
br[clear="all"] { clear:both }
br[clear="left"] { clear:left }
br[clear="right"] { clear:right }
span { display:inline }
img { display: inline-block }
img[align="right"] { float: right }
img[align="left"] { float: left }
hr { display: block; margin-top: 0.5em; margin-bottom: 0.5em; margin-left: auto; margin-right: auto; border-style: inset; border-width: 1px }
table { display: table; border-collapse: separate; border-spacing: 2px; border-top-color:gray; border-left-color:gray; border-bottom-color:black; border-right-color:black }
tbody { display:table-row-group; vertical-align:middle }
thead { display:table-header-group; vertical-align:middle }
tfoot { display:table-footer-group; vertical-align:middle }
tr { display: table-row; vertical-align: inherit; border-color: inherit }
td, th { display: table-cell; vertical-align: inherit; border-width:1px; padding:1px }
th { font-weight: bold }
table[border] { border-style:outset }
table[border^="0"] { border-style:none }
table[border] td, table[border] th { border-style:inset }
table[border^="0"] td, table[border^="0"] th { border-style:none }
table[align=left] { float: left }
table[align=right] { float: right }
table[align=center] { margin-left: auto; margin-right: auto }
colgroup { display: table-column-group }
col { display: table-column }
caption { display: table-caption; text-align: center }
td[nowrap], th[nowrap] { white-space:nowrap }
tt, code, kbd, samp { font-family: monospace }
pre, xmp, plaintext, listing { display: block; font-family: monospace; white-space: pre; margin: 1em 0 }
ul, menu, dir { display: block; list-style-type: disc; margin-top: 1em; margin-bottom: 1em; margin-left: 0; margin-right: 0; padding-left: 40px }
ol { display: block; list-style-type: decimal; margin-top: 1em; margin-bottom: 1em; margin-left: 0; margin-right: 0; padding-left: 40px }
li { display: list-item }
ul ul, ol ul { list-style-type: circle }
ol ol ul, ol ul ul, ul ol ul, ul ul ul { list-style-type: square }
dd { display: block; margin-left: 40px }
dl { display: block; margin-top: 1em; margin-bottom: 1em; margin-left: 0; margin-right: 0 }
dt { display: block }
ol ul, ul ol, ul ul, ol ol { margin-top: 0; margin-bottom: 0 }
blockquote { display: block; margin-top: 1em; margin-bottom: 1em; margin-left: 40px; margin-right: 40px }
fieldset { display: block; margin-left: 2px; margin-right: 2px; padding-top: 0.35em; padding-bottom: 0.625em; padding-left: 0.75em; padding-right: 0.75em; border: 2px groove #c0c0c0 }
legend { display: block; padding-left: 2px; padding-right: 2px }
form { display: block; margin-top: 0em }
option, datalist { display: none }
input, textarea, keygen, select, button, isindex { font-family: sans-serif; font-size: 13.333px; margin: 0em; color: initial; line-height: normal; text-transform: none; text-indent: 0; text-shadow: none; display: inline-block; box-sizing: border-box }
input[type="hidden"] { display: none }
input[type="checkbox"], input[type="radio"] { vertical-align: middle }
progress, meter { display: inline-block; vertical-align: -0.2em }
button, input[type="submit"], input[type="button"], input[type="reset"] { padding: 4px 14px; cursor: default; vertical-align: middle }
input[type="text"], input[type="password"] { padding: 2px 4px; cursor: text; vertical-align: middle }
textarea { padding: 4px; cursor: text; vertical-align: middle }
address { display: block; font-style: italic }
article, aside, footer, header, hgroup, nav, section { display: block }
sub { vertical-align: sub; font-size: smaller }
sup { vertical-align: super; font-size: smaller }
small { font-size: smaller }
dfn, var { font-style: italic }
abbr[title] { text-decoration: underline dotted }
mark { background-color: yellow; color: black }
q::before { content: "\201C" }
q::after { content: "\201D" }
figure { display: block; margin-top: 1em; margin-bottom: 1em; margin-left: 40px; margin-right: 40px }
figcaption { display: block }
details { display: block }
summary { display: block; cursor: pointer }
summary::before { content: "\25B8 " }
details[open] > summary::before { content: "\25BE " }
)css";
    return Css;
}

// While this is null, NewElementOf makes a plain TLantraHtmlTag for svg. Installing it later does
// not change elements already made.
TLantraSvgElementFactory SvgElementFactory = nullptr;

namespace {

// Sets the text size in tables outright, so that it is not inherited from around them. LoadHtml
// adds it to the user-agent origin only when Mode() is 1.
constexpr const char* QuirksTableRule = "table, td, th, caption {  font-size: medium;}";

// Chooses the class by name id. A case that breaks out of the switch ends in the plain
// TLantraHtmlTag: svg without a factory, a blocked title, or a control name for which
// NewControlElement returns null. The tag name and attributes are not set on the result here;
// CreateElement does that next.
std::unique_ptr<TLantraElement> NewElementOf(TLantraHtmlName Id, const std::string& Tag,
                                             const std::map<std::string, std::string>* Attrs, TLantraDocument* D,
                                             bool TitleBlocked)
{
    switch (Id) {
    case hnBr:
        return std::make_unique<TLantraElBreak>(D);
    case hnP:
        return std::make_unique<TLantraElPara>(D);
    case hnImg:
        return std::make_unique<TLantraElImage>(D);
    case hnSvg:
        if (SvgElementFactory) return SvgElementFactory(D);
        break;
    case hnVideo:
    case hnAudio:
        return std::make_unique<TLantraElVideo>(D);
    case hnTable:
        return std::make_unique<TLantraElTable>(D);
    case hnTd:
    case hnTh:
        return std::make_unique<TLantraElTd>(D);
    case hnLink:
        return std::make_unique<TLantraElLink>(D);
    case hnTitle:
        if (!TitleBlocked) return std::make_unique<TLantraElTitle>(D);
        break;
    case hnA:
        return std::make_unique<TLantraElAnchor>(D);
    case hnTr:
        return std::make_unique<TLantraElTr>(D);
    case hnStyle:
        return std::make_unique<TLantraElStyle>(D);
    case hnBase:
        return std::make_unique<TLantraElBase>(D);
    case hnBody:
        return std::make_unique<TLantraElBody>(D);
    case hnHr:
        return std::make_unique<TLantraElHr>(D);
    case hnDiv:
        return std::make_unique<TLantraElDiv>(D);
    case hnScript:
        return std::make_unique<TLantraElScript>(D);
    case hnFont:
        return std::make_unique<TLantraElFont>(D);
    case hnOl:
        return std::make_unique<TLantraElOl>(D);
    case hnUl:
        return std::make_unique<TLantraElUl>(D);
    case hnDetails:
        return std::make_unique<TLantraElDetails>(D);
    case hnSummary:
        return std::make_unique<TLantraElSummary>(D);
    case hnLabel:
    case hnButton:
    case hnTextarea:
    case hnProgress:
    case hnMeter:
    case hnInput:
        // Attrs is passed along because an input's class depends on its type, and the new element
        // has no attributes of its own yet.
        if (auto Control = NewControlElement(Tag, Attrs, D)) return Control;
        break;
    default:
        break;
    }
    return std::make_unique<TLantraHtmlTag>(D);
}

// Parses without touching the cache. Guard carries the conditions of the media attribute into the
// parser; it stays null when Media is empty or ParseMediaQueryList returns no list.
std::shared_ptr<TLantraParsedSheet> ParseSheet(std::string_view Css, const std::string& BaseUrl,
                                               const std::string& Media, int Quirks)
{
    auto P = std::make_shared<TLantraParsedSheet>();
    std::unique_ptr<TLantraMediaQueryListList> Guard;
    if (!Media.empty())
        if (auto List = ParseMediaQueryList(Media)) {
            Guard = std::make_unique<TLantraMediaQueryListList>();
            Guard->Add(std::move(List));
        }
    // The parser reaches the font-face list through this pointer, which is set just for the call
    // to Parse; the entries stay in P->FontFaces.
    P->Sheet.FontFaces = &P->FontFaces;
    P->Sheet.Parse(Css, BaseUrl, Quirks, std::move(Guard));
    P->Sheet.FontFaces = nullptr;
    P->Sheet.Prepare();
    return P;
}

// Parsed sheets by mode, base address, media attribute and text; the oldest go first once their
// texts pass the limit.
class TSheetCache {
public:
    // Returns the stored sheet for an equal key, or parses, stores and returns a new one. A hit
    // does not move its entry, so eviction follows the order of insertion, not of use.
    std::shared_ptr<TLantraParsedSheet> Get(std::string_view Css, const std::string& BaseUrl, const std::string& Media,
                                            int Quirks)
    {
        std::string Key;
        Key.reserve(Css.size() + BaseUrl.size() + Media.size() + 16);
        // The zero bytes keep neighbouring fields apart: without them base "a" with media "bc"
        // would give the same key as base "ab" with media "c". The 16 spare bytes reserved above
        // cover the three separators and the digits of the mode.
        Key.append(std::to_string(Quirks))
            .append(1, '\0')
            .append(BaseUrl)
            .append(1, '\0')
            .append(Media)
            .append(1, '\0');
        Key.append(Css);
        if (const auto It = FByKey.find(Key); It != FByKey.end()) return It->second->second;
        auto Sheet = ParseSheet(Css, BaseUrl, Media, Quirks);
        // Taken before Key is moved from. Only key bytes are counted, not the memory of the parsed
        // rules.
        FBytes += Key.size();
        FEntries.emplace_back(std::move(Key), Sheet);
        // The map's key is a view, so it must look at the string inside the list entry and not at
        // the local Key. List nodes do not move, which keeps the views and iterators valid as
        // entries come and go.
        FByKey.emplace(FEntries.back().first, std::prev(FEntries.end()));
        // With keys of 3,000,000 and then 2,000,000 bytes the sum of 5,000,000 passes the limit,
        // and the first entry goes. The newest entry stays even if it is over the limit alone,
        // until another one is added.
        while (FBytes > kLimit && FEntries.size() > 1) {
            FBytes -= FEntries.front().first.size();
            // The map entry must go before the list entry, since its key views the string that
            // pop_front destroys.
            FByKey.erase(FEntries.front().first);
            FEntries.pop_front();
        }
        return Sheet;
    }

private:
    // 4,194,304 bytes, compared with the summed key sizes.
    static constexpr size_t kLimit = 4 << 20;
    using TEntries = std::list<std::pair<std::string, std::shared_ptr<TLantraParsedSheet>>>;
    TEntries FEntries;
    std::unordered_map<std::string_view, TEntries::iterator> FByKey;
    size_t FBytes = 0;
};

} // namespace

std::shared_ptr<TLantraParsedSheet> ParsedSheet(std::string_view Css, const std::string& BaseUrl,
                                                const std::string& Media, int Quirks)
{
    // The sheets' media state is set by each document before it reads it, which holds on one
    // thread only.
    static const std::thread::id Owner = std::this_thread::get_id();
    // The first call fixes Owner for the life of the process. Only that thread gets past this
    // line, so the cache below needs no lock.
    if (std::this_thread::get_id() != Owner) return ParseSheet(Css, BaseUrl, Media, Quirks);
    static TSheetCache Cache;
    return Cache.Get(Css, BaseUrl, Media, Quirks);
}

// View holds plain pointers and Sheets holds the ownership, so both are filled together. The
// address is taken before the move, which leaves Sheet null.
void TLantraHtmlDocument::TOrigin::Add(std::shared_ptr<TLantraParsedSheet> Sheet)
{
    View.Parts.push_back(&Sheet->Sheet);
    Sheets.push_back(std::move(Sheet));
}

void TLantraHtmlDocument::TOrigin::Clear()
{
    // The plain pointers go first, so View never points to a sheet whose last owner has just let
    // go.
    View.Parts.clear();
    Sheets.clear();
}

TLantraHtmlDocument::TLantraHtmlDocument(TLantraContainer* Container) : TLantraDocument(Container)
{
    // Installed here so the generated-content unit is linked wherever a document is.
    PseudoElementFactory = CreatePseudoElement;
    AnonymousElementFactory = CreateAnonymousElement;
    // Made here and not in LoadHtml, because the other methods use FRenderTree without a null
    // test.
    FRenderTree = std::make_unique<TLantraRenderTree>(this);
}

// Font handles go back through the container, so a container that was given must outlive the
// document. The render tree is destroyed while the elements still exist.
TLantraHtmlDocument::~TLantraHtmlDocument()
{
    if (Container())
        for (const auto& F : FFontFaces.Entries)
            if (F && F->FontHandle) Container()->ReleaseFontResource(F->FontHandle);
    FRenderTree.reset();
    FreeElements();
}

// Entry point for callers that have only a name. FTitleBlocked is set just around the call in
// BuildElement, so a title asked for here gets its own class even if the document already has one.
TLantraElement* TLantraHtmlDocument::CreateElement(const std::string& TagName,
                                                   const std::map<std::string, std::string>* Attributes)
{
    return CreateElement(HtmlNameOf(TagName), TagName, Attributes);
}

// The container is asked first, and the built-in classes serve only when it returns null. Either
// way the document takes ownership, so a container must hand over an element that nothing else
// will delete. The tag name is set before the attributes.
TLantraElement* TLantraHtmlDocument::CreateElement(TLantraHtmlName Id, const std::string& TagName,
                                                   const std::map<std::string, std::string>* Attributes)
{
    TLantraElement* E = Container() ? Container()->CreateElement(TagName, Attributes, this) : nullptr;
    std::unique_ptr<TLantraElement> Made;
    if (!E) Made = NewElementOf(Id, TagName, Attributes, this, FTitleBlocked);
    TLantraElement* R = E ? E : Made.get();
    R->SetTagName(TagName);
    if (Attributes)
        for (const auto& [Name, Value] : *Attributes) R->SetAttr(Name, Value);
    if (Made)
        AddElement(std::move(Made));
    else
        AddElement(std::unique_ptr<TLantraElement>(E));
    return R;
}

// Converts one parse node and, by recursion, its subtree, appending the results to Target for the
// caller to attach. One text node may add several elements, which is why Target is a list; node
// kinds without a case add nothing.
void TLantraHtmlDocument::BuildElement(const TLantraHtmlNode& Node, std::vector<TLantraElement*>& Target,
                                       bool SplitWords)
{
    // Counts one step for each node and one for each piece of split text: a text node cut into
    // three pieces adds 1 + 3 = 4.
    ++FBuildWork;
    switch (Node.Kind) {
    case nkElement: {
        std::map<std::string, std::string> Attrs;
        for (const auto& A : Node.Attributes) Attrs[A.Name] = A.Value;
        const bool IsTitle = Node.Name == "title";
        if (IsTitle) {
            // Only the first title outside svg becomes the document's title. A second one finds
            // TitleElement() set, and one inside svg is found by the walk up the parents; both
            // become plain tags.
            FTitleBlocked = TitleElement() != nullptr;
            for (const TLantraHtmlNode* P = Node.Parent; P && !FTitleBlocked; P = P->Parent)
                if (P->Kind == nkElement && P->Name == "svg") FTitleBlocked = true;
        }
        TLantraElement* E = CreateElement(Node.NameId, Node.Name, &Attrs);
        if (IsTitle && !FTitleBlocked) SetTitleElement(E);
        // Must be reset before the children are built, or the flag would carry over to elements
        // created later.
        FTitleBlocked = false;
        // Once false, this stays false for the whole subtree, so the text of script, style and
        // title is kept in one piece and not cut into words.
        const bool Split = SplitWords && Node.Name != "script" && Node.Name != "style" && Node.Name != "title";
        std::vector<TLantraElement*> Kids;
        for (const auto& C : Node.Children) BuildElement(*C, Kids, Split);
        for (TLantraElement* K : Kids) E->AppendChild(K);
        Target.push_back(E);
        break;
    }
    case nkText:
    case nkSpace: {
        if (SplitWords && Container()) {
            // The container decides where text breaks, and the kind of each element follows
            // IsSpace, not Node.Kind. Without a container, or with splitting off, the node becomes
            // a single element.
            Container()->SplitText(Node.Data, [&](const std::string& Piece, bool IsSpace) {
                ++FBuildWork;
                std::unique_ptr<TLantraElement> T;
                if (IsSpace)
                    T = std::make_unique<TLantraElSpace>(Piece, this);
                else
                    T = std::make_unique<TLantraElText>(Piece, this);
                Target.push_back(AddElement(std::move(T)));
            });
        } else if (Node.Kind == nkSpace) {
            Target.push_back(AddElement(std::make_unique<TLantraElSpace>(Node.Data, this)));
        } else {
            Target.push_back(AddElement(std::make_unique<TLantraElText>(Node.Data, this)));
        }
        break;
    }
    case nkComment: {
        auto C = std::make_unique<TLantraElComment>(this);
        C->SetData(Node.Data);
        Target.push_back(AddElement(std::move(C)));
        break;
    }
    default:
        break;
    }
}

// Replaces the author origin with the sheets of the current CssTexts(), in their order. Font faces
// are collected only on load; doing so on a restyle would add each of them to the registry again.
void TLantraHtmlDocument::TakeAuthorSheets(bool CollectFontFaces)
{
    FAuthor.Clear();
    for (const TLantraCssText& T : CssTexts()) {
        std::shared_ptr<TLantraParsedSheet> Sheet = ParsedSheet(T.Text, T.BaseUrl, T.Media, Mode());
        if (CollectFontFaces)
            for (const auto& F : Sheet->FontFaces)
                FFontFaces.Entries.push_back(std::make_unique<TLantraFontFaceEntry>(*F));
        FAuthor.Add(std::move(Sheet));
    }
}

// Copies no rules: it sets the state in the sheets themselves, shared or not. Any other document
// using them can overwrite it, so call this again before each new read.
void TLantraHtmlDocument::UpdateSheetMedia()
{
    for (const TOrigin* O : {&FUserAgent, &FAuthor, &FUser})
        for (const auto& S : O->Sheets) S->Sheet.UpdateMedia(Media);
}

// The cascade of the load and of a restyle: the media features first, for every origin's @media
// rules; the user-agent rules before the presentational attributes, which the author and user
// rules then override.
void TLantraHtmlDocument::Cascade(bool Loading)
{
    // Must not be null; both callers test for a root first.
    TLantraElement* Root = this->Root();
    if (Container()) Container()->GetMediaFeatures(Media);
    // Set before any sheet is applied, so that rules with :root can match.
    Root->SetPseudoClass(lsid_root, true);
    UpdateSheetMedia();
    Root->ApplyStyleSheet(FUserAgent.View);
    Root->ParseAttributes();
    // Has to follow ParseAttributes: Restyle empties the list of texts just before the cascade, so
    // what is read here was gathered again by the steps above.
    TakeAuthorSheets(Loading);
    // Needed a second time for the author sheets just taken, which the first call could not reach
    // and which may still carry another document's media state.
    UpdateSheetMedia();
    Root->ApplyStyleSheet(FAuthor.View);
    Root->ApplyStyleSheet(FUser.View);
    // Comes last, when the declarations of all three origins are in place.
    Root->ComputeStyles(true);
}

// Text and comments outside the top-level elements are left out, and the last top-level element
// becomes the root. Input without any element gives a document with no root: the cascade is
// skipped, but the document is still returned.
std::unique_ptr<TLantraHtmlDocument> TLantraHtmlDocument::LoadHtml(std::string_view Html, TLantraContainer* Container,
                                                                   const std::string& MasterCss,
                                                                   const std::string& UserCss)
{
    auto Doc = std::make_unique<TLantraHtmlDocument>(Container);
    {
        // The parse tree lives only while it is converted, also when the conversion throws.
        const TLantraHtmlNodePtr Tree = ParseHtml(Html);
        // Set before any sheet is requested, since the mode is part of how a sheet is parsed and
        // cached.
        Doc->SetMode(Tree->QuirksMode);
        std::vector<TLantraElement*> Top;
        for (const auto& N : Tree->Children)
            if (N->Kind == nkElement) Doc->BuildElement(*N, Top, true);
        if (!Top.empty()) Doc->SetRoot(Top.back());
    }
    const std::string& Master = MasterCss.empty() ? UserAgentCss() : MasterCss;
    if (!Master.empty()) {
        Doc->FUserAgent.Add(ParsedSheet(Master, std::string(), std::string(), Doc->Mode()));
        if (Doc->Mode() == 1)
            Doc->FUserAgent.Add(ParsedSheet(QuirksTableRule, std::string(), std::string(), Doc->Mode()));
    }
    if (!UserCss.empty()) Doc->FUser.Add(ParsedSheet(UserCss, std::string(), std::string(), Doc->Mode()));
    if (Doc->Root()) Doc->Cascade(true);
    Doc->ClearStylesInvalid();
    Doc->BuildRenderTree();
    return Doc;
}

// Runs the whole cascade again on the existing elements without parsing the HTML again. Everything
// that refers to boxes or generated elements is cleared first, then those elements are dropped,
// the styles of the rest are reset, and the render tree is built anew. Does nothing without a
// root.
void TLantraHtmlDocument::Restyle()
{
    TLantraElement* Root = this->Root();
    if (!Root) return;
    FRefreshing = true;
    FRenderTree->Clear();
    ClearTableItems();
    ClearFixedBoxes();
    for (size_t I = 0; I < ElementCount(); ++I) ElementAt(I)->ClearRenders();
    ClearSelection();
    // Generated and anonymous boxes are made again by the cascade and the layout.
    for (size_t I = ElementCount(); I-- > 0;) {
        TLantraElement* E = ElementAt(I);
        const int32_t T = E->TagId();
        if (T != lsid__tag_before && T != lsid__tag_after) continue;
        // Their generated children are not in the element list; the pointer may still hold one.
        for (TLantraElement* C : E->Children()) ForgetElement(C);
        // Detached before DropElements deletes it, so the parent is not left with a pointer to a
        // freed child.
        if (E->Parent()) E->Parent()->RemoveChild(E);
    }
    DropElements([](TLantraElement* E) {
        const int32_t T = E->TagId();
        // The cast limits the -1 test to TLantraHtmlTag; an element of another class with that id
        // stays unless it is marked anonymous.
        return T == lsid__tag_before || T == lsid__tag_after || (T == -1 && dynamic_cast<TLantraHtmlTag*>(E)) ||
               E->IsAnonymous;
    });
    for (size_t I = 0; I < ElementCount(); ++I) {
        TLantraElement* E = ElementAt(I);
        // Clears what the last cascade left on the element, so that rules which no longer match
        // have no effect on the new styles.
        E->FreeUsedSelectors();
        E->ResetStyleData();
        E->FreeCounters();
    }
    ClearCssTexts();
    Cascade(false);
    ClearStylesInvalid();
    FRenderTree->Build();
    // Called once the new render tree stands, with FRefreshing still set.
    if (OnChange) OnChange(this);
    FRefreshing = false;
}

TLantraRenderItem* TLantraHtmlDocument::RootRender() const
{
    return FRenderTree->Root();
}

void TLantraHtmlDocument::BuildRenderTree()
{
    // The anonymous boxes get styles of their own; that is no change for the owner to hear of.
    const bool Was = FRefreshing;
    FRefreshing = true;
    FRenderTree->Build();
    // Puts back the earlier value instead of false, so a refresh already under way stays marked.
    FRefreshing = Was;
}

// Makes the boxes again from the styles the elements already have; use Restyle when the rules or
// media features have changed. The invalid mark is cleared even when there is no root.
void TLantraHtmlDocument::RebuildRenderTree()
{
    ClearStylesInvalid();
    if (!Root()) return;
    FRefreshing = true;
    for (size_t I = 0; I < ElementCount(); ++I) ElementAt(I)->ClearRenders();
    FRenderTree->Clear();
    // Generated elements survive here, unlike in Restyle, so the items they hold from the previous
    // tree are cleared instead.
    for (size_t I = 0; I < ElementCount(); ++I)
        if (auto* G = dynamic_cast<TLantraElBeforeAfterBase*>(ElementAt(I))) G->ClearItems();
    FRenderTree->Rebuild();
    FRefreshing = false;
}

float TLantraHtmlDocument::MeasureWidth(float MaxWidth)
{
    return FRenderTree->MeasureWidth(MaxWidth);
}

float TLantraHtmlDocument::Render(float Width)
{
    return FRenderTree->Render(Width);
}

void TLantraHtmlDocument::Paint(TLantraCanvas* Canvas, const TLantraPosition& Clip, float X, float Y)
{
    FRenderTree->Paint(Canvas, Clip, X, Y);
}

bool TLantraHtmlDocument::RefreshDynamicStyles()
{
    if (!Root()) return false;
    // Another document may have set the shared sheets' media state since.
    UpdateSheetMedia();
    // The namespace is spelled out because the plain name would find this method itself.
    return lantra::RefreshDynamicStyles(*Root());
}

bool TLantraHtmlDocument::GetCaretRect(float& X, float& Y, float& Height) const
{
    // The cast gives null both when nothing has focus and when the focused element is not a text
    // field; the result is then false and X, Y and Height are left as they were.
    const auto* Field = dynamic_cast<const TLantraElTextBase*>(FocusedElement());
    return Field && Field->GetCaretPosition(X, Y, Height);
}

// Compares the features of the last cascade with the container's present ones and reports true as
// soon as one sheet answers differently for them. Media itself is not updated, so the answer can
// stay true on later calls until Restyle has run.
bool TLantraHtmlDocument::MediaChanged()
{
    if (!Container()) return false;
    TLantraMediaFeatures Now;
    Container()->GetMediaFeatures(Now);
    for (const TOrigin* O : {&FUserAgent, &FAuthor, &FUser})
        for (const auto& S : O->Sheets)
            if (S->Sheet.MediaDiffers(Media, Now)) return true;
    return false;
}

} // namespace lantra
