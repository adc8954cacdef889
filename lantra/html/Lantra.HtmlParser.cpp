/*
 * Turns HTML text into a node tree by the tree construction rules of the WHATWG standard.
 * ParseHtml runs a TLantraTreeBuilder, whose loop takes tokens from the tokenizer and sends each
 * one, by the current node's namespace and by FMode, to the foreign content rules or to the
 * handler of an insertion mode. These share the stack of open elements, the list of active
 * formatting elements and a text buffer, which has to be flushed before another node goes in so
 * that text keeps its place. Parents own their children and the document owns the arena they lie
 * in, so stack and list hold plain pointers and no node may outlive its document. FWork counts the
 * steps taken, and DumpHtmlTree writes a finished tree as indented text.
 */
#include "Lantra.HtmlParser.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "Lantra.HtmlTreeBuilder.h"
#include "Lantra.TextSegmentation.h"
#include "Lantra.Types.h"

namespace lantra {

using namespace std::literals;

// ---- Nodes ----

TLantraHtmlNode::~TLantraHtmlNode()
{
    // Left to the unique pointers, destruction would recurse once per tree level and a deep tree
    // could exhaust the call stack. The descendants are therefore moved into one flat list and
    // destroyed in a loop. For a document this body ends before the members are destroyed, so its
    // nodes are gone before FOwnedArena frees their memory.
    if (Children.empty()) return;
    std::vector<TLantraHtmlNodePtr> Pending;
    for (TLantraHtmlNodePtr& C : Children) Pending.push_back(std::move(C));
    Children.clear();
    while (!Pending.empty()) {
        TLantraHtmlNodePtr N = std::move(Pending.back());
        Pending.pop_back();
        // Each node hands its children to the list before it dies, so its own destructor finds
        // Children empty and returns at once.
        for (TLantraHtmlNodePtr& C : N->Children) Pending.push_back(std::move(C));
        N->Children.clear();
    }
}

// Frees raw memory only and runs no node destructors; the nodes must have been destroyed before.
TLantraHtmlArena::~TLantraHtmlArena()
{
    for (void* B : FBlocks) ::operator delete(B);
}

// Returns the first aligned address of a fresh block. Align has to be a power of two for the mask:
// a block at 0x1004 with Align 8 gives (0x1004 + 7) & ~7 = 0x1008.
void* TLantraHtmlArena::Grow(size_t Bytes, size_t Align)
{
    // A large request gets a block of its own, so the current block's rest is not lost.
    const bool Own = Bytes + Align > FBlockSize / 4;
    // The extra Align bytes cover what rounding up may skip, at most Align - 1.
    const size_t Size = Own ? Bytes + Align : FBlockSize;
    // Room for the pointer is made before the block is allocated, so push_back cannot throw and
    // leak the block.
    FBlocks.reserve(FBlocks.size() + 1);
    char* Block = static_cast<char*>(::operator new(Size));
    FBlocks.push_back(Block);
    const uintptr_t At = (reinterpret_cast<uintptr_t>(Block) + Align - 1) & ~(uintptr_t{Align} - 1);
    // A block for one large request leaves FNext and FEnd alone, and small requests go on filling
    // the earlier block.
    if (!Own) {
        FNext = reinterpret_cast<char*>(At + Bytes);
        FEnd = Block + Size;
        // Shared blocks double in size until they reach at least 1 MiB, which keeps their number
        // small for large documents.
        if (FBlockSize < 1024 * 1024) FBlockSize *= 2;
    }
    return reinterpret_cast<void*>(At);
}

// The document node itself lies on the heap and is the one that owns the arena. FArena set
// together with FOwnedArena is the mark by which operator delete tells it from the nodes inside
// the arena.
TLantraHtmlNodePtr TLantraHtmlNode::NewDocument()
{
    auto D = std::make_unique<TLantraHtmlNode>(nkDocument);
    D->FOwnedArena = std::make_unique<TLantraHtmlArena>();
    D->FArena = D->FOwnedArena.get();
    return D;
}

// Makes a parentless node in the same arena as this one, or on the heap when this node has no
// arena. The arena pointer is passed on, so nodes made from the new node land there too.
TLantraHtmlNodePtr TLantraHtmlNode::NewNode(TLantraHtmlNodeKind K) const
{
    if (!FArena) return std::make_unique<TLantraHtmlNode>(K);
    void* Memory = FArena->Allocate(sizeof(TLantraHtmlNode), alignof(TLantraHtmlNode));
    return TLantraHtmlNodePtr(new (Memory) TLantraHtmlNode(K, FArena));
}

// A destroying delete receives the object still alive and must call the destructor itself. The two
// arena fields are read first, since they are gone afterwards. Memory of an arena node is not
// freed here; it goes with its block.
void TLantraHtmlNode::operator delete(TLantraHtmlNode* N, std::destroying_delete_t)
{
    const bool InArena = N->FArena && !N->FOwnedArena;
    N->~TLantraHtmlNode();
    if (!InArena) ::operator delete(N);
}

// Takes ownership and returns a plain pointer, which stays valid when Children grows because only
// the owning pointers move.
TLantraHtmlNode* TLantraHtmlNode::AppendChild(TLantraHtmlNodePtr Child)
{
    // Most elements have a few children: one list of four instead of growing it from one.
    if (Children.capacity() == 0) Children.reserve(4);
    Child->Parent = this;
    Children.push_back(std::move(Child));
    return Children.back().get();
}

// Puts Child in front of Reference. When Reference is null or not a child of this node, Child is
// appended instead, so it is not lost.
TLantraHtmlNode* TLantraHtmlNode::InsertBefore(TLantraHtmlNodePtr Child, const TLantraHtmlNode* Reference)
{
    for (size_t i = Children.size(); i-- > 0;)
        if (Children[i].get() == Reference) {
            Child->Parent = this;
            return Children.insert(Children.begin() + static_cast<ptrdiff_t>(i), std::move(Child))->get();
        }
    return AppendChild(std::move(Child));
}

// Hands the child back to the caller with its Parent cleared, or returns null when it is not a
// direct child. Dropping the result destroys the whole subtree.
TLantraHtmlNodePtr TLantraHtmlNode::RemoveChild(TLantraHtmlNode* Child)
{
    // Searched from the end: the builder moves recently inserted nodes.
    for (size_t i = Children.size(); i-- > 0;)
        if (Children[i].get() == Child) {
            TLantraHtmlNodePtr R = std::move(Children[i]);
            Children.erase(Children.begin() + static_cast<ptrdiff_t>(i));
            R->Parent = nullptr;
            return R;
        }
    return nullptr;
}

void TLantraHtmlNode::AdoptChildren(TLantraHtmlNode* Source)
{
    // Adopting from itself would push into the very list being walked, hence the test. Otherwise
    // the children go to the end of this list in their old order and Source is left empty.
    if (!Source || Source == this) return;
    for (TLantraHtmlNodePtr& C : Source->Children) {
        C->Parent = this;
        Children.push_back(std::move(C));
    }
    Source->Children.clear();
}

// A shallow copy: name, data, namespace and attributes are copied, but the clone has neither
// children nor parent. The builder relies on this when it reopens formatting elements.
TLantraHtmlNodePtr TLantraHtmlNode::Clone() const
{
    TLantraHtmlNodePtr N = NewNode(Kind);
    N->Name = Name;
    N->NameId = NameId;
    N->Data = Data;
    N->Namespace = Namespace;
    N->Attributes = Attributes;
    return N;
}

// A missing attribute and one with an empty value both give an empty string; HasAttribute tells
// them apart. The reference returned points into the attribute list and is valid only while that
// list is unchanged.
const std::string& TLantraHtmlNode::GetAttribute(std::string_view AttrName) const
{
    static const std::string Empty;
    for (const TLantraHtmlAttribute& A : Attributes)
        if (A.Name == AttrName) return A.Value;
    return Empty;
}

bool TLantraHtmlNode::HasAttribute(std::string_view AttrName) const
{
    return std::any_of(Attributes.begin(), Attributes.end(),
                       [&](const TLantraHtmlAttribute& A) { return A.Name == AttrName; });
}

// ---- Name sets ----

namespace {

// The marker entry of every list of active formatting elements; never in a tree, never changed.
const TLantraHtmlNode& Marker()
{
    // Built once on first use, without an arena, so it belongs to no document and one instance
    // serves all builders.
    static const TLantraHtmlNodePtr M = [] {
        auto N = std::make_unique<TLantraHtmlNode>(nkComment);
        N->Name = "#marker";
        return N;
    }();
    return *M;
}
TLantraHtmlNode* MarkerEntry()
{
    // The list of formatting elements holds non-const pointers, so the const is cast away; code
    // that walks the list must test IsMarker before it touches an entry.
    return const_cast<TLantraHtmlNode*>(&Marker());
}
bool IsMarker(const TLantraHtmlNode* N)
{
    // The address decides, not the name or kind, so no node of a document can be taken for the
    // marker.
    return N == &Marker();
}

// AdoptionAgency looks for these names to find the block that interrupts a formatting element.
// They are matched through IsSpecialName without regard to namespace; the last eight are MathML
// and SVG names.
constexpr TLantraNameSet SpecialNames{"address",
                                      "applet",
                                      "area",
                                      "article",
                                      "aside",
                                      "base",
                                      "basefont",
                                      "bgsound",
                                      "blockquote",
                                      "body",
                                      "br",
                                      "button",
                                      "caption",
                                      "center",
                                      "col",
                                      "colgroup",
                                      "dd",
                                      "details",
                                      "dir",
                                      "div",
                                      "dl",
                                      "dt",
                                      "embed",
                                      "fieldset",
                                      "figcaption",
                                      "figure",
                                      "footer",
                                      "form",
                                      "frame",
                                      "frameset",
                                      "h1",
                                      "h2",
                                      "h3",
                                      "h4",
                                      "h5",
                                      "h6",
                                      "head",
                                      "header",
                                      "hgroup",
                                      "hr",
                                      "html",
                                      "iframe",
                                      "img",
                                      "input",
                                      "keygen",
                                      "li",
                                      "link",
                                      "listing",
                                      "main",
                                      "marquee",
                                      "menu",
                                      "meta",
                                      "nav",
                                      "noembed",
                                      "noframes",
                                      "noscript",
                                      "object",
                                      "ol",
                                      "p",
                                      "param",
                                      "plaintext",
                                      "pre",
                                      "script",
                                      "search",
                                      "section",
                                      "select",
                                      "source",
                                      "style",
                                      "summary",
                                      "table",
                                      "tbody",
                                      "td",
                                      "template",
                                      "textarea",
                                      "tfoot",
                                      "th",
                                      "thead",
                                      "title",
                                      "tr",
                                      "track",
                                      "ul",
                                      "wbr",
                                      "xmp",
                                      "mi",
                                      "mo",
                                      "mn",
                                      "ms",
                                      "mtext",
                                      "annotation-xml",
                                      "foreignobject",
                                      "desc"};

// Start tags that cannot stand in SVG or MathML content. ProcessForeignContent meets one, say div
// inside svg, by closing the foreign elements and handling the tag again as HTML. A font tag joins
// them only when it has a color, face or size attribute.
constexpr TLantraNameSet BreakoutNames{
    "b",     "big",   "blockquote", "body",   "br",   "center", "code",  "dd", "div",  "dl",   "dt",
    "em",    "embed", "h1",         "h2",     "h3",   "h4",     "h5",    "h6", "head", "hr",   "i",
    "img",   "li",    "listing",    "menu",   "meta", "nobr",   "ol",    "p",  "pre",  "ruby", "s",
    "small", "span",  "strong",     "strike", "sub",  "sup",    "table", "tt", "u",    "ul",   "var"};

// The name alone does not make a boundary: IsDefaultScopeBoundary also requires the namespace that
// BoundaryNamespace gives for it.
constexpr TLantraNameSet DefaultScope{"applet",         "caption",       "html", "table", "td", "th", "marquee",
                                      "object",         "template",      "mi",   "mo",    "mn", "ms", "mtext",
                                      "annotation-xml", "foreignobject", "desc", "title"};
// Elements whose end tag may be left out; GenerateImpliedEndTags pops them when something around
// them closes.
constexpr TLantraNameSet ImpliedEndTags{"dd", "dt", "li", "optgroup", "option", "p", "rb", "rp", "rt", "rtc"};
constexpr TLantraNameSet ImpliedEndTagsThorough{"caption",  "colgroup", "dd", "dt",    "head", "li",
                                                "optgroup", "option",   "p",  "rb",    "rp",   "rt",
                                                "rtc",      "tbody",    "td", "tfoot", "th",   "tr"};
// Current nodes in which content that does not belong in a table is moved out while
// FFosterParenting is on.
constexpr TLantraNameSet FosterTargets{"table", "tbody", "tfoot", "thead", "tr"};

// The namespace a scope-boundary name implies: MathML and SVG integration points stop scopes only
// in their own namespace.
TLantraHtmlNamespace BoundaryNamespace(TLantraHtmlName Name)
{
    // For example, title yields nsSvg, so an SVG title stops a scope search while an HTML title
    // does not.
    if (IsOneOf(Name, {"mi", "mo", "mn", "ms", "mtext", "annotation-xml"})) return nsMathMl;
    if (IsOneOf(Name, {"foreignobject", "desc", "title"})) return nsSvg;
    return nsHtml;
}

bool IsDefaultScopeBoundary(const TLantraHtmlNode* N)
{
    return DefaultScope.Has(N->NameId) && N->Namespace == BoundaryNamespace(N->NameId);
}

bool IsMathMlTextIntegrationPoint(const TLantraHtmlNode* N)
{
    // Inside these elements, text and nearly all start tags follow the HTML rules; Dispatch makes
    // exceptions for mglyph and malignmark.
    return N->Namespace == nsMathMl && IsOneOf(N->NameId, {"mi", "mo", "mn", "ms", "mtext"});
}

bool IsHtmlIntegrationPoint(const TLantraHtmlNode* N)
{
    if (N->Namespace == nsSvg) return IsOneOf(N->NameId, {"foreignobject", "desc", "title"});
    // annotation-xml counts only when its encoding attribute is one of two media types, compared
    // without regard to case. Without the attribute GetAttribute gives an empty string and the
    // answer is false.
    if (N->Namespace == nsMathMl && N->NameId == hnAnnotationXml) {
        const std::string E = LowerCaseAscii(N->GetAttribute("encoding"));
        return E == "text/html" || E == "application/xhtml+xml";
    }
    return false;
}

bool IsSpaceByte(char C)
{
    return C == ' ' || C == '\t' || C == '\n' || C == '\r' || C == '\f';
}

bool AllSpace(std::string_view S)
{
    // An empty string counts as all space.
    for (const char C : S)
        if (!IsSpaceByte(C)) return false;
    return true;
}

} // namespace

bool MatchesAny(std::string_view Name, TLantraNameList Names)
{
    // Most names differ in length or first letter: test those before the bytes.
    if (Name.empty()) return false;
    // The first letter may be read without a further test: the sizes are equal and Name is not
    // empty. An empty Name matches nothing, even if the list holds an empty entry.
    for (std::string_view N : Names)
        if (N.size() == Name.size() && N[0] == Name[0] && N == Name) return true;
    return false;
}

bool IsSpecialName(TLantraHtmlName Name)
{
    return SpecialNames.Has(Name);
}

bool IsWhiteSpaceToken(const TLantraToken& T)
{
    // The same five characters as in IsSpaceByte, tested on the token's code point.
    const int32_t C = T.CodePoint;
    return T.Kind == tkCharacter && (C == 9 || C == 10 || C == 12 || C == 13 || C == 32);
}

const std::string& TokenAttribute(const TLantraToken& T, std::string_view Name)
{
    // Works like GetAttribute on a node: an absent attribute gives a shared empty string, never a
    // null.
    static const std::string Empty;
    for (const TLantraHtmlAttribute& A : T.Attributes)
        if (A.Name == Name) return A.Value;
    return Empty;
}

void AdjustSvgAttributes(TLantraHtmlAttributes& Attributes)
{
    static constexpr std::string_view Names[] = {"attributeName",
                                                 "attributeType",
                                                 "baseFrequency",
                                                 "baseProfile",
                                                 "calcMode",
                                                 "clipPathUnits",
                                                 "diffuseConstant",
                                                 "edgeMode",
                                                 "filterUnits",
                                                 "glyphRef",
                                                 "gradientTransform",
                                                 "gradientUnits",
                                                 "kernelMatrix",
                                                 "kernelUnitLength",
                                                 "keyPoints",
                                                 "keySplines",
                                                 "keyTimes",
                                                 "lengthAdjust",
                                                 "limitingConeAngle",
                                                 "markerHeight",
                                                 "markerUnits",
                                                 "markerWidth",
                                                 "maskContentUnits",
                                                 "maskUnits",
                                                 "numOctaves",
                                                 "pathLength",
                                                 "patternContentUnits",
                                                 "patternTransform",
                                                 "patternUnits",
                                                 "pointsAtX",
                                                 "pointsAtY",
                                                 "pointsAtZ",
                                                 "preserveAlpha",
                                                 "preserveAspectRatio",
                                                 "primitiveUnits",
                                                 "refX",
                                                 "refY",
                                                 "repeatCount",
                                                 "repeatDur",
                                                 "requiredExtensions",
                                                 "requiredFeatures",
                                                 "specularConstant",
                                                 "specularExponent",
                                                 "spreadMethod",
                                                 "startOffset",
                                                 "stdDeviation",
                                                 "stitchTiles",
                                                 "surfaceScale",
                                                 "systemLanguage",
                                                 "tableValues",
                                                 "targetX",
                                                 "targetY",
                                                 "textLength",
                                                 "viewBox"};
    // Attribute names arrive in lower case (a name adjusted before is found in neither form and
    // stays): the table lower-cased and sorted, searched by halves.
    static const std::vector<std::pair<std::string, std::string_view>> Lowered = [] {
        // Pairs of lower-case key and proper spelling, such as viewbox and viewBox. They are
        // sorted by key because the search below needs that order.
        std::vector<std::pair<std::string, std::string_view>> L;
        for (std::string_view N : Names) L.emplace_back(LowerCaseAscii(N), N);
        std::sort(L.begin(), L.end());
        return L;
    }();
    for (TLantraHtmlAttribute& A : Attributes) {
        // lower_bound gives the first key not less than the name, which may be a different key or
        // the end, so both are tested before the name is replaced. Names not in the table stay as
        // they are.
        const auto It = std::lower_bound(Lowered.begin(), Lowered.end(), A.Name,
                                         [](const auto& E, const std::string& N) { return E.first < N; });
        if (It != Lowered.end() && It->first == A.Name) A.Name = It->second;
    }
}

void AdjustMathMlAttributes(TLantraHtmlAttributes& Attributes)
{
    // One name needs its case restored here, so a plain comparison does.
    for (TLantraHtmlAttribute& A : Attributes)
        if (A.Name == "definitionurl"sv) A.Name = "definitionURL";
}

// ---- Token loop ----

TLantraTreeBuilder::TLantraTreeBuilder(std::string_view Text)
    : FTokenizer(Text), FDocument(TLantraHtmlNode::NewDocument())
{}

TLantraHtmlNodePtr TLantraTreeBuilder::Run()
{
    TLantraToken T;
    int EndOfFileCount = 0;
    for (;;) {
        // With FReprocess set, the last token goes round again, usually under another mode or with
        // a shorter stack. The flag is cleared before dispatch, so a handler has to set it anew
        // for each further round.
        if (!FReprocess) FTokenizer.NextToken(T);
        FReprocess = false;
        ++FWork;
        // The cheap tests come first, so the deep-nesting rules cost next to nothing for ordinary
        // documents. They must also run while dropped tags are remembered, even after the stack
        // has shrunk, so that the memory is cleared.
        if ((T.Kind == tkStartTag || T.Kind == tkEndTag) && (FOpenElements.size() >= 512 || FDroppedCount != 0) &&
            DropsDeepTag(T))
            continue;
        // Swallows one line feed directly after the tag that set the flag. Any other token clears
        // the flag and is processed as usual.
        if (FSkipNextLineFeed) {
            FSkipNextLineFeed = false;
            if (T.Kind == tkCharacter && T.CodePoint == 10) continue;
        }
        Dispatch(T);
        // Whether a CDATA section is allowed depends on the node that is current after this token,
        // so the tokenizer must be told before it reads the next one.
        UpdateCdataAllowed();
        if (T.Kind == tkEndOfFile) {
            ++EndOfFileCount;
            // The end of file may pass through several modes, each asking for another round. The
            // loop ends at the first round that asks for none; the count bounds it at 577 rounds
            // should the modes keep asking.
            if (!FReprocess || EndOfFileCount > 576) break;
        }
    }
    FReprocess = false;
    // Pending text is placed by way of the open elements, so it must be flushed before the stack
    // is cleared.
    FlushText();
    FOpenElements.clear();
    // The document leaves the builder here, so Run can be called only once for each builder.
    return std::move(FDocument);
}

// Start tags beyond 512 open elements are dropped, except void and text elements in the first
// few places above, and the end tags of remembered dropped tags go with them.
bool TLantraTreeBuilder::DropsDeepTag(const TLantraToken& T)
{
    const size_t Open = FOpenElements.size();
    // Below the limit nothing is dropped, and names remembered from an earlier deep stretch are
    // forgotten so that they cannot swallow later end tags.
    if (Open < 512) {
        FDroppedCount = 0;
        return false;
    }
    if (T.Kind == tkStartTag) {
        // The tags listed here hold no nested elements in HTML, so they get eight places more:
        // with 512 open elements an img still passes while a div is dropped.
        if (Open < 520 &&
            IsOneOf(T.NameId,
                    {"area",  "base",   "basefont", "bgsound", "br",   "col",    "embed",   "hr",       "img",
                     "image", "input",  "keygen",   "link",    "meta", "param",  "source",  "track",    "wbr",
                     "style", "script", "textarea", "title",   "xmp",  "iframe", "noembed", "noframes", "plaintext"}))
            return false;
        // At most 64 names are remembered; start tags beyond that are dropped without a record.
        if (FDroppedCount < 64) FDroppedTags[FDroppedCount++] = T.Name;
        return true;
    }
    // The latest match wins, and names dropped after it are forgotten along with it. With div,
    // span and b remembered, an end tag for span leaves only div.
    for (int k = FDroppedCount - 1; k >= 0; --k)
        if (FDroppedTags[k] == T.Name) {
            FDroppedCount = k;
            return true;
        }
    return false;
}

void TLantraTreeBuilder::AppendText(std::string_view Data)
{
    // Text is gathered here and becomes a node in FlushText. The flag records whether anything but
    // white space has come in, so the buffer need not be scanned again.
    FTextBuffer += Data;
    if (!FTextBufferNonSpace && !AllSpace(Data)) FTextBufferNonSpace = true;
}

void TLantraTreeBuilder::AppendCodePoint(uint32_t C)
{
    // Only the bytes just added are examined; the flag already covers what was there.
    const size_t At = FTextBuffer.size();
    AppendUtf8(FTextBuffer, C);
    if (!AllSpace(std::string_view(FTextBuffer).substr(At))) FTextBufferNonSpace = true;
}

void TLantraTreeBuilder::FlushText()
{
    if (FTextBuffer.empty()) return;
    // The place is worked out now, from the stack as it stands, so a flush has to come before the
    // stack changes. With no open element the text goes to the document itself.
    const TPlace Place = FOpenElements.empty() ? TPlace{FDocument.get(), nullptr} : AppropriatePlace();
    // When the text goes to the end of its parent and the last child is text already, that child
    // is extended, so a run of text split by flushes stays one node.
    if (!Place.Before && !Place.Parent->Children.empty()) {
        TLantraHtmlNode* Last = Place.Parent->Children.back().get();
        if (Last->Kind == nkText || Last->Kind == nkSpace) {
            Last->Data += FTextBuffer;
            // A white space node turns into a text node once other characters join it; the reverse
            // never happens. A line feed followed by "ab" ends as one nkText node.
            if (Last->Kind == nkSpace && FTextBufferNonSpace) Last->Kind = nkText;
            FTextBuffer.clear();
            FTextBufferNonSpace = false;
            return;
        }
    }
    TLantraHtmlNodePtr N = FDocument->NewNode(FTextBufferNonSpace ? nkText : nkSpace);
    N->Data = FTextBuffer; // a copy of the exact size; the buffer keeps its capacity
    FTextBuffer.clear();
    FTextBufferNonSpace = false;
    InsertAt(Place, std::move(N));
}

void TLantraTreeBuilder::AppendCommentTo(TLantraHtmlNode* Parent, const std::string& Text)
{
    // Text read before the comment has to stand before it in the tree. Dispatch does not flush for
    // comments and leaves that to this call.
    FlushText();
    TLantraHtmlNodePtr N = FDocument->NewNode(nkComment);
    N->Data = Text;
    Parent->AppendChild(std::move(N));
}

void TLantraTreeBuilder::InsertComment(const std::string& Text)
{
    AppendCommentTo(FOpenElements.empty() ? FDocument.get() : CurrentNode(), Text);
}

// ---- Stack of open elements ----

void TLantraTreeBuilder::PopUntilTag(TLantraHtmlName Name)
{
    // Pops up to and including the nearest HTML element of that name. If there is none, the whole
    // stack is emptied, so callers such as ClosePIfInButtonScope and CloseCell check the scope
    // first.
    while (!FOpenElements.empty()) {
        ++FWork;
        const TLantraHtmlNode* N = FOpenElements.back();
        FOpenElements.pop_back();
        if (N->IsHtml(Name)) return;
    }
}

void TLantraTreeBuilder::PopUntilNode(const TLantraHtmlNode* Node)
{
    // As PopUntilTag, but for one particular node, which is popped too; a node that is not on the
    // stack empties it.
    while (!FOpenElements.empty()) {
        ++FWork;
        const TLantraHtmlNode* N = FOpenElements.back();
        FOpenElements.pop_back();
        if (N == Node) return;
    }
}

void TLantraTreeBuilder::PopUntilOneOf(TLantraNameSet Names)
{
    // Here the matching element stays on the stack as the current node, unlike in the two methods
    // above.
    while (!FOpenElements.empty()) {
        ++FWork;
        const TLantraHtmlNode* N = FOpenElements.back();
        if (N->Namespace == nsHtml && Names.Has(N->NameId)) return;
        FOpenElements.pop_back();
    }
}

bool TLantraTreeBuilder::HasOpenElement(TLantraHtmlName Name) const
{
    // Looks through the whole stack and ignores scope boundaries.
    return std::any_of(FOpenElements.begin(), FOpenElements.end(),
                       [&](const TLantraHtmlNode* N) { return N->IsHtml(Name); });
}

int TLantraTreeBuilder::IndexOnStack(const TLantraHtmlNode* Node) const
{
    // Searched from the current node backwards, since the wanted element is mostly a recent one;
    // -1 means it is not open.
    for (size_t i = FOpenElements.size(); i-- > 0;)
        if (FOpenElements[i] == Node) return static_cast<int>(i);
    return -1;
}

void TLantraTreeBuilder::RemoveFromStack(const TLantraHtmlNode* Node)
{
    // Takes the element off the stack only; it stays where it is in the tree. Nothing happens when
    // it is not open.
    const int i = IndexOnStack(Node);
    if (i >= 0) FOpenElements.erase(FOpenElements.begin() + i);
}

template <typename IsBoundary>
bool TLantraTreeBuilder::HasElementInSpecificScope(TLantraHtmlName Name, IsBoundary Boundary) const
{
    // Walks from the current node outwards. The name is tested before the boundary, so an element
    // that is itself a boundary, such as table in table scope, is still found.
    for (size_t i = FOpenElements.size(); i-- > 0;) {
        const TLantraHtmlNode* N = FOpenElements[i];
        if (N->IsHtml(Name)) return true;
        if (Boundary(N)) return false;
    }
    return false;
}

bool TLantraTreeBuilder::HasElementInScope(TLantraHtmlName Name) const
{
    return HasElementInSpecificScope(Name, IsDefaultScopeBoundary);
}

bool TLantraTreeBuilder::HasElementInButtonScope(TLantraHtmlName Name) const
{
    // A button also ends this search, so a p around an open button is not closed by content inside
    // the button.
    return HasElementInSpecificScope(
        Name, [](const TLantraHtmlNode* N) { return IsDefaultScopeBoundary(N) || N->IsHtml(hnButton); });
}

bool TLantraTreeBuilder::HasElementInListItemScope(TLantraHtmlName Name) const
{
    // A list ends this search: an li inside a nested ul does not reach the li that holds that
    // list.
    return HasElementInSpecificScope(
        Name, [](const TLantraHtmlNode* N) { return IsDefaultScopeBoundary(N) || N->IsHtml(hnOl) || N->IsHtml(hnUl); });
}

bool TLantraTreeBuilder::HasElementInTableScope(TLantraHtmlName Name) const
{
    // Only html, table and template stop the search, so it sees past other elements but not into
    // an outer table.
    return HasElementInSpecificScope(Name, [](const TLantraHtmlNode* N) {
        return N->IsHtml(hnHtml) || N->IsHtml(hnTable) || N->IsHtml(hnTemplate);
    });
}

bool TLantraTreeBuilder::HasElementInSelectScope(TLantraHtmlName Name) const
{
    // Turned round from the other scopes: everything except optgroup and option is a boundary, and
    // the search goes no further than the nearest other element.
    return HasElementInSpecificScope(
        Name, [](const TLantraHtmlNode* N) { return !N->IsHtml(hnOptgroup) && !N->IsHtml(hnOption); });
}

void TLantraTreeBuilder::GenerateImpliedEndTags(TLantraHtmlName Except)
{
    // Except names the element about to be closed, which the caller pops itself; hnOther means no
    // exception. With hnP and a stack ending in p, rt, the rt is popped and the p stays.
    while (CurrentIsOneOf(ImpliedEndTags) && (Except == hnOther || CurrentNode()->NameId != Except)) {
        ++FWork;
        PopCurrentNode();
    }
}

void TLantraTreeBuilder::GenerateAllImpliedEndTags()
{
    while (CurrentIsOneOf(ImpliedEndTagsThorough)) {
        ++FWork;
        PopCurrentNode();
    }
}

void TLantraTreeBuilder::ClosePElement()
{
    // Expects an open p, as PopUntilTag would otherwise empty the stack.
    GenerateImpliedEndTags(hnP);
    PopUntilTag(hnP);
}

void TLantraTreeBuilder::ClosePIfInButtonScope()
{
    if (HasElementInButtonScope(hnP)) ClosePElement();
}

void TLantraTreeBuilder::CloseCell()
{
    // Table scope confines the search to the innermost table, so the cell of an outer table is
    // left open. With neither td nor th found, stack and mode stay unchanged.
    const TLantraHtmlName Cell = HasElementInTableScope(hnTd) ? hnTd : HasElementInTableScope(hnTh) ? hnTh : hnOther;
    if (Cell == hnOther) return;
    GenerateImpliedEndTags();
    PopUntilTag(Cell);
    // Formatting elements opened inside the cell must not be reopened in the next one, so the list
    // is cut back to the last marker, the marker included.
    ClearFormattingToMarker();
    FMode = imInRow;
}

// ---- Element insertion ----

TLantraHtmlNodePtr TLantraTreeBuilder::CreateElementForToken(TLantraToken& T, TLantraHtmlNamespace Ns) const
{
    TLantraHtmlNodePtr N = FDocument->NewNode(nkElement);
    N->Name = T.Name;
    N->NameId = T.NameId;
    N->Namespace = Ns;
    // The attributes are moved, not copied, so the token has none afterwards and a handler that
    // needs them must read them before it inserts the element. The clear is needed because a
    // moved-from container has no guaranteed content.
    N->Attributes = std::move(T.Attributes);
    T.Attributes.clear();
    return N;
}

TLantraHtmlNode* TLantraTreeBuilder::InsertAt(const TPlace& Place, TLantraHtmlNodePtr Node)
{
    ++FWork;
    return Place.Before ? Place.Parent->InsertBefore(std::move(Node), Place.Before)
                        : Place.Parent->AppendChild(std::move(Node));
}

TLantraHtmlNode* TLantraTreeBuilder::InsertElement(TLantraToken& T, TLantraHtmlNamespace Ns)
{
    // Text gathered so far belongs in front of the new element and under the node that is still
    // current, so it goes in before the place is chosen and the stack grows.
    FlushText();
    TLantraHtmlNode* N = InsertAt(AppropriatePlace(), CreateElementForToken(T, Ns));
    // Every inserted element becomes the current node; for one that takes no content the caller
    // has to pop it again.
    FOpenElements.push_back(N);
    return N;
}

TLantraHtmlNode* TLantraTreeBuilder::InsertElementNamed(TLantraHtmlName Name)
{
    // For elements the document implies without writing them: a start tag token is made up, with
    // no attributes.
    TLantraToken T;
    T.Kind = tkStartTag;
    T.Name = htmlnames::Texts[Name];
    T.NameId = Name;
    return InsertElement(T);
}

TLantraTreeBuilder::TPlace TLantraTreeBuilder::AppropriatePlace() const
{
    // Needs a current node when foster parenting does not apply; FlushText deals with the empty
    // stack before it calls this.
    if (FFosterParenting && CurrentIsOneOf(FosterTargets)) return FosterParentLocation();
    return {CurrentNode(), nullptr};
}

// WHATWG HTML, 13.2.6.1 (appropriate place for inserting a node, foster parenting); a template
// holds its contents as ordinary children.
TLantraTreeBuilder::TPlace TLantraTreeBuilder::FosterParentLocation() const
{
    // Both indexes are those of the innermost open table and template, and the walk stops once
    // both are known.
    int LastTable = -1, LastTemplate = -1;
    for (int i = static_cast<int>(FOpenElements.size()) - 1; i >= 0 && (LastTable < 0 || LastTemplate < 0); --i) {
        if (LastTable < 0 && FOpenElements[i]->NameId == hnTable) LastTable = i;
        if (LastTemplate < 0 && FOpenElements[i]->NameId == hnTemplate) LastTemplate = i;
    }
    // A template opened inside the table, or without any table, takes the content itself.
    if (LastTemplate >= 0 && (LastTable < 0 || LastTemplate > LastTable)) return {FOpenElements[LastTemplate], nullptr};
    if (LastTable < 0) return {FOpenElements[0], nullptr};
    TLantraHtmlNode* Table = FOpenElements[LastTable];
    // The usual case: content goes into the table's parent, directly before the table. With html,
    // body, table, tbody open, stray text lands in body ahead of the table.
    if (Table->Parent) return {Table->Parent, Table};
    // The table has been taken out of the tree, so the element opened just before it receives the
    // content at its end.
    return {FOpenElements[LastTable - 1], nullptr};
}

// ---- Active formatting elements ----

int TLantraTreeBuilder::IndexOfFormatting(const TLantraHtmlNode* Node) const
{
    // Compares by identity: two elements with the same name and attributes are different entries.
    // -1 means not listed.
    for (size_t i = FFormattingElements.size(); i-- > 0;)
        if (FFormattingElements[i] == Node) return static_cast<int>(i);
    return -1;
}

void TLantraTreeBuilder::PushMarker()
{
    // Searches of the list stop at the marker, so formatting elements opened before it are neither
    // closed nor reopened from inside.
    FFormattingElements.push_back(MarkerEntry());
}

namespace {

// Attribute names within one element are unique, so equal sets are equal sizes plus every name of
// one found with the same value in the other. Long lists are looked up by hash: a tag with many
// attributes must not cost the square of their number for each of the listed elements.
class TAttributeSet {
public:
    explicit TAttributeSet(const TLantraHtmlAttributes& Attributes) : FAttributes(Attributes) {}

    // Adds the comparisons made to Work, so that tags with many attributes show up in the
    // builder's count.
    bool Equals(const TLantraHtmlAttributes& Other, uint64_t& Work)
    {
        if (Other.size() != FAttributes.size()) return false;
        if (FAttributes.size() <= kDirect) {
            for (const TLantraHtmlAttribute& A : Other) {
                Work += FAttributes.size();
                if (std::find(FAttributes.begin(), FAttributes.end(), A) == FAttributes.end()) return false;
            }
            return true;
        }
        // The table is built once, at the first list of equal length, and serves all further
        // comparisons. With nine attributes that is 9 steps to build and at most 9 for each list,
        // instead of up to 81 for each.
        if (FByName.empty()) {
            FByName.reserve(FAttributes.size());
            for (const TLantraHtmlAttribute& A : FAttributes) FByName.emplace(A.Name, A.Value);
            Work += FAttributes.size();
        }
        for (const TLantraHtmlAttribute& A : Other) {
            ++Work;
            const auto It = FByName.find(A.Name);
            if (It == FByName.end() || It->second != A.Value) return false;
        }
        return true;
    }

private:
    static constexpr size_t kDirect = 8;
    // Held by reference, and the views in FByName point into its strings, so the list must outlive
    // this object and stay unchanged meanwhile.
    const TLantraHtmlAttributes& FAttributes;
    std::unordered_map<std::string_view, std::string_view> FByName;
};

} // namespace

void TLantraTreeBuilder::PushFormattingElement(TLantraHtmlNode* Element)
{
    int Count = 0, Earliest = -1;
    TAttributeSet Attributes(Element->Attributes);
    // Looks back to the last marker for entries with the same name, namespace and attributes. As
    // the walk runs towards the front, Earliest ends at the oldest of them.
    for (int i = static_cast<int>(FFormattingElements.size()) - 1; i >= 0; --i) {
        ++FWork;
        const TLantraHtmlNode* E = FFormattingElements[i];
        if (IsMarker(E)) break;
        if (E->NameId == Element->NameId && E->Namespace == Element->Namespace &&
            Attributes.Equals(E->Attributes, FWork)) {
            ++Count;
            Earliest = i;
        }
    }
    // At most three equal entries remain after the last marker: a fourth identical b pushes out
    // the first. The element dropped from the list stays in the tree and on the stack.
    if (Count >= 3) FFormattingElements.erase(FFormattingElements.begin() + Earliest);
    // The cap keeps reconstruction bounded however many formatting tags are left open.
    if (FFormattingElements.size() >= 16) FFormattingElements.erase(FFormattingElements.begin());
    FFormattingElements.push_back(Element);
}

void TLantraTreeBuilder::ClearFormattingToMarker()
{
    // Removes entries up to and including the last marker; with no marker the list ends up empty.
    while (!FFormattingElements.empty()) {
        ++FWork;
        const TLantraHtmlNode* E = FFormattingElements.back();
        FFormattingElements.pop_back();
        if (IsMarker(E)) return;
    }
}

// WHATWG HTML, 13.2.4.3, stopping at 512 open elements.
void TLantraTreeBuilder::ReconstructFormattingElements()
{
    // Reopens formatting elements that were closed by the structure rather than by their own end
    // tag. If b and i are listed but a closing p took both off the stack, i goes back to 0, and b
    // is cloned first with i inside it.
    if (FFormattingElements.empty()) return;
    auto OnStackOrMarker = [&](const TLantraHtmlNode* E) { return IsMarker(E) || IndexOnStack(E) >= 0; };
    size_t i = FFormattingElements.size() - 1;
    // When the last entry is open or a marker there is nothing to reopen, which is the common case
    // and ends the work early.
    if (OnStackOrMarker(FFormattingElements[i])) return;
    while (i > 0 && !OnStackOrMarker(FFormattingElements[i - 1])) --i;
    for (; i < FFormattingElements.size() && FOpenElements.size() < 512; ++i) {
        ++FWork;
        // Pending text belongs before the clone; after the first round the buffer is empty and
        // this costs nothing.
        FlushText();
        TLantraHtmlNode* Clone = CurrentNode()->AppendChild(FFormattingElements[i]->Clone());
        FOpenElements.push_back(Clone);
        // The entry must now name the clone, because later searches of stack and list go by
        // identity.
        FFormattingElements[i] = Clone;
    }
}

// WHATWG HTML, 13.2.6.4.7, the adoption agency algorithm. The last node goes to the common
// ancestor without foster parenting.
void TLantraTreeBuilder::AdoptionAgency(TLantraHtmlName Subject)
{
    TLantraHtmlNode* Current = CurrentNode();
    // An element that is current but not listed as formatting just closes. Otherwise the loop
    // below splits elements that overlap, such as a b closed inside a p that was opened within it.
    if (Current && Current->NameId == Subject && IndexOfFormatting(Current) < 0) {
        PopCurrentNode();
        return;
    }
    // Each round moves the formatting element past one block; eight rounds bound the work for deep
    // nesting.
    for (int Outer = 0; Outer < 8; ++Outer) {
        int FormattingIndex = -1;
        for (int i = static_cast<int>(FFormattingElements.size()) - 1; i >= 0; --i) {
            ++FWork;
            if (IsMarker(FFormattingElements[i])) break;
            if (FFormattingElements[i]->NameId == Subject) {
                FormattingIndex = i;
                break;
            }
        }
        if (FormattingIndex < 0) return;
        TLantraHtmlNode* Formatting = FFormattingElements[FormattingIndex];
        const int StackIndex = IndexOnStack(Formatting);
        // Listed but no longer open: the end tag only takes the entry off the list.
        if (StackIndex < 0) {
            FFormattingElements.erase(FFormattingElements.begin() + FormattingIndex);
            return;
        }
        if (!HasElementInScope(Subject)) return;
        int FurthestIndex = -1;
        // Finds the first special element opened after the formatting element, that is, the
        // outermost block inside it.
        for (size_t j = static_cast<size_t>(StackIndex) + 1; j < FOpenElements.size(); ++j)
            if (IsSpecialName(FOpenElements[j]->NameId)) {
                FurthestIndex = static_cast<int>(j);
                break;
            }
        // No block lies in between, so the formatting element and everything opened after it are
        // simply popped. For b holding only text this is the whole algorithm.
        if (FurthestIndex < 0) {
            FOpenElements.resize(static_cast<size_t>(StackIndex));
            FFormattingElements.erase(FFormattingElements.begin() + FormattingIndex);
            return;
        }
        TLantraHtmlNode* Furthest = FOpenElements[FurthestIndex];
        TLantraHtmlNode* Common = StackIndex > 0 ? FOpenElements[StackIndex - 1] : FDocument.get();
        // Bookmark is the list position at which the replacement goes in later; each removal in
        // front of it has to shift it down by one.
        int Bookmark = FormattingIndex;
        TLantraHtmlNode* LastNode = Furthest;
        TLantraHtmlNodePtr LastOwned; // the last node while it is a clone not yet in the tree
        // Gives up ownership of the last node wherever it is held: a clone not yet placed comes
        // from LastOwned, and the block itself is detached from its parent.
        auto TakeLast = [&]() { return LastOwned ? std::move(LastOwned) : LastNode->Parent->RemoveChild(LastNode); };
        int NodeIndex = FurthestIndex;
        // Walks from the block back towards the formatting element and clones each listed element
        // in between, each clone wrapping the last node. The loop ends surely, as the formatting
        // element lies before the block on the stack.
        for (int Inner = 1;; ++Inner) {
            ++FWork;
            --NodeIndex;
            TLantraHtmlNode* Node = FOpenElements[NodeIndex];
            if (Node == Formatting) break;
            int ListIndex = IndexOfFormatting(Node);
            // From the fourth element on, entries are dropped from the list, which then leads to
            // their removal from the stack instead of a clone.
            if (Inner > 3 && ListIndex >= 0) {
                FFormattingElements.erase(FFormattingElements.begin() + ListIndex);
                if (ListIndex < Bookmark) --Bookmark;
                ListIndex = -1;
            }
            if (ListIndex < 0) {
                // Erasing shifts only later entries, so the next decrement still reaches the
                // element before this one. FurthestIndex no longer fits after this, which is why
                // the block is looked up again at the end.
                FOpenElements.erase(FOpenElements.begin() + NodeIndex);
                continue;
            }
            TLantraHtmlNodePtr Clone = Node->Clone();
            FFormattingElements[ListIndex] = Clone.get();
            FOpenElements[NodeIndex] = Clone.get();
            // The replacement has to follow the clone nearest the block, hence one past its entry.
            // With b, i listed and b being closed, Bookmark becomes 2, then 1 once b is erased,
            // and the list ends as i, b.
            if (LastNode == Furthest) Bookmark = ListIndex + 1;
            Clone->AppendChild(TakeLast());
            LastNode = Clone.get();
            LastOwned = std::move(Clone);
        }
        // The block, with the clones now around it, leaves the formatting element and goes to that
        // element's former parent on the stack.
        Common->AppendChild(TakeLast());
        TLantraHtmlNodePtr NewElement = Formatting->Clone();
        TLantraHtmlNode* New = NewElement.get();
        // The new clone takes over the block's content and becomes its only child, so the content
        // keeps its formatting inside the block.
        New->AdoptChildren(Furthest);
        Furthest->AppendChild(std::move(NewElement));
        const int Old = IndexOfFormatting(Formatting);
        FFormattingElements.erase(FFormattingElements.begin() + Old);
        if (Old < Bookmark) --Bookmark;
        Bookmark = std::min<int>(Bookmark, static_cast<int>(FFormattingElements.size()));
        FFormattingElements.insert(FFormattingElements.begin() + Bookmark, New);
        RemoveFromStack(Formatting);
        const int At = IndexOnStack(Furthest);
        // The replacement goes directly after the block on the stack. Closing b with html, body,
        // b, p open gives html, body, p, b; the next round finds no block and pops the new b,
        // leaving html, body, p.
        if (At < 0)
            FOpenElements.push_back(New);
        else
            FOpenElements.insert(FOpenElements.begin() + At + 1, New);
    }
}

// WHATWG HTML, 13.2.4.1, without the fragment case.
void TLantraTreeBuilder::ResetInsertionMode()
{
    // Derives the mode from the stack after elements were closed out of turn. The innermost
    // element that implies a mode decides: html, body, table, tbody, tr gives imInRow, while
    // elements such as div are passed over.
    for (int i = static_cast<int>(FOpenElements.size()) - 1; i >= 0; --i) {
        ++FWork;
        const TLantraHtmlNode* N = FOpenElements[i];
        const bool Last = i == 0;
        if (N->Namespace != nsHtml) continue;
        switch (N->NameId) {
        case hnSelect:
            FMode = imInSelect;
            // A select has two modes: it counts as inside a table unless a template comes between
            // them.
            for (int j = i - 1; j >= 0; --j) {
                if (FOpenElements[j]->IsHtml(hnTemplate)) return;
                if (FOpenElements[j]->IsHtml(hnTable)) {
                    FMode = imInSelectInTable;
                    return;
                }
            }
            return;
        case hnTd:
        case hnTh:
            // A cell or head at the bottom of the stack does not set its own mode; it falls
            // through to imInBody below.
            if (!Last) {
                FMode = imInCell;
                return;
            }
            break;
        case hnTr:
            FMode = imInRow;
            return;
        case hnTbody:
        case hnThead:
        case hnTfoot:
            FMode = imInTableBody;
            return;
        case hnCaption:
            FMode = imInCaption;
            return;
        case hnColgroup:
            FMode = imInColumnGroup;
            return;
        case hnTable:
            FMode = imInTable;
            return;
        case hnTemplate:
            // The innermost open template has its current mode on top of FTemplateModes.
            FMode = FTemplateModes.empty() ? imInTemplate : FTemplateModes.back();
            return;
        case hnHead:
            if (!Last) {
                FMode = imInHead;
                return;
            }
            break;
        case hnBody:
            FMode = imInBody;
            return;
        case hnFrameset:
            FMode = imInFrameset;
            return;
        case hnHtml:
            // Only html is open here, so whether the head has been seen tells which side of it the
            // parser is on.
            FMode = FHeadElement ? imAfterHead : imBeforeHead;
            return;
        default:
            break;
        }
        if (Last) {
            FMode = imInBody;
            return;
        }
    }
    // Reached with an empty stack, or when the bottom element is not an HTML one.
    FMode = imInBody;
}

// ---- Dispatch and foreign content ----

// WHATWG HTML, 13.2.6 (tree construction dispatcher).
void TLantraTreeBuilder::Dispatch(TLantraToken& T)
{
    // Handlers of tags may change the stack, so text is placed before they run. Characters go on
    // filling the buffer, and comments flush for themselves in AppendCommentTo.
    if (T.Kind != tkComment && T.Kind != tkCharacter) FlushText();
    const TLantraHtmlNode* Node = CurrentNode();
    if (!Node || Node->Namespace == nsHtml) return ProcessInMode(T);
    switch (T.Kind) {
    case tkStartTag:
        // An integration point is a foreign element whose content is HTML again, so its start tags
        // and text go to the insertion mode. The two excluded names remain MathML.
        if (IsMathMlTextIntegrationPoint(Node) && T.NameId != hnMglyph && T.NameId != hnMalignmark)
            return ProcessInMode(T);
        if (Node->Namespace == nsMathMl && Node->NameId == hnAnnotationXml && T.NameId == hnSvg)
            return ProcessInMode(T);
        if (IsHtmlIntegrationPoint(Node)) return ProcessInMode(T);
        return ProcessForeignContent(T);
    case tkCharacter:
        if (IsMathMlTextIntegrationPoint(Node) || IsHtmlIntegrationPoint(Node)) return ProcessInMode(T);
        return ProcessForeignContent(T);
    case tkEndOfFile:
        return ProcessInMode(T);
    // End tags and comments in foreign content come here even at an integration point.
    default:
        return ProcessForeignContent(T);
    }
}

void TLantraTreeBuilder::UpdateCdataAllowed()
{
    const TLantraHtmlNode* N = CurrentNode();
    FTokenizer.SetAllowCdata(N && N->Namespace != nsHtml);
}

// WHATWG HTML, 13.2.6.5 (rules for parsing tokens in foreign content).
void TLantraTreeBuilder::ProcessForeignContent(TLantraToken& T)
{
    switch (T.Kind) {
    case tkStartTag: {
        const bool FontBreakout =
            T.NameId == hnFont &&
            std::any_of(T.Attributes.begin(), T.Attributes.end(), [](const TLantraHtmlAttribute& A) {
                return A.Name == "color"sv || A.Name == "face"sv || A.Name == "size"sv;
            });
        if (BreakoutNames.Has(T.NameId) || FontBreakout) {
            // Closes foreign elements until HTML rules apply again. Dispatch sends breakout tags
            // at an integration point elsewhere, so at least one element is popped and the
            // repeated token cannot loop here.
            while (!FOpenElements.empty()) {
                const TLantraHtmlNode* N = CurrentNode();
                if (N->Namespace == nsHtml || IsMathMlTextIntegrationPoint(N) || IsHtmlIntegrationPoint(N)) break;
                ++FWork;
                PopCurrentNode();
            }
            FReprocess = true;
            return;
        }
        // The new element inherits the namespace of the current node, which also decides whose
        // attribute spellings are restored.
        const TLantraHtmlNamespace Ns = CurrentNode()->Namespace;
        if (Ns == nsMathMl) AdjustMathMlAttributes(T.Attributes);
        if (Ns == nsSvg) AdjustSvgAttributes(T.Attributes);
        InsertElement(T, Ns);
        // In foreign content the closing slash counts: the element is inserted and then closed at
        // once.
        if (T.SelfClosing) PopCurrentNode();
        break;
    }
    case tkEndTag: {
        if (FOpenElements.empty()) break;
        // Compared without regard to ASCII case, so the spelling of the name does not matter for
        // closing.
        auto Same = [&](const TLantraHtmlNode* N) { return SameTextAscii(N->Name, T.Name); };
        if (Same(CurrentNode())) {
            PopCurrentNode();
            break;
        }
        // The current node was tested above, so the search starts one before it. The first HTML
        // element ends it and the insertion mode takes over, with nothing popped so far.
        for (int i = static_cast<int>(FOpenElements.size()) - 2; i >= 0; --i) {
            ++FWork;
            TLantraHtmlNode* N = FOpenElements[i];
            if (N->Namespace == nsHtml) {
                ProcessInMode(T);
                break;
            }
            if (Same(N)) {
                PopUntilNode(N);
                break;
            }
        }
        break;
    }
    case tkComment:
        InsertComment(T.Data);
        break;
    case tkCharacter:
        // A null character becomes U+FFFD and leaves FFramesetOk as it is; other text that does
        // not begin with white space clears it.
        if (T.CodePoint == 0)
            AppendCodePoint(0xFFFD);
        else {
            AppendText(T.Data);
            if (!T.Data.empty() && !IsSpaceByte(T.Data[0])) FFramesetOk = false;
        }
        break;
    default:
        break;
    }
    UpdateCdataAllowed();
}

void TLantraTreeBuilder::ProcessInMode(TLantraToken& T)
{
    // FMode is read afresh for each round, so when a handler changes it and sets FReprocess, Run
    // brings the same token to the new mode's handler.
    switch (FMode) {
    case imInitial:
        return ProcessInitial(T);
    case imBeforeHtml:
        return ProcessBeforeHtml(T);
    case imBeforeHead:
        return ProcessBeforeHead(T);
    case imInHead:
        return ProcessInHead(T);
    case imInHeadNoscript:
        return ProcessInHeadNoscript(T);
    case imAfterHead:
        return ProcessAfterHead(T);
    case imInBody:
        return ProcessInBody(T);
    case imText:
        return ProcessText(T);
    case imInTable:
        return ProcessInTable(T);
    case imInTableText:
        return ProcessInTableText(T);
    case imInCaption:
        return ProcessInCaption(T);
    case imInColumnGroup:
        return ProcessInColumnGroup(T);
    case imInTableBody:
        return ProcessInTableBody(T);
    case imInRow:
        return ProcessInRow(T);
    case imInCell:
        return ProcessInCell(T);
    case imInSelect:
        return ProcessInSelect(T);
    case imInSelectInTable:
        return ProcessInSelectInTable(T);
    case imInTemplate:
        return ProcessInTemplate(T);
    case imAfterBody:
        return ProcessAfterBody(T);
    case imInFrameset:
        return ProcessInFrameset(T);
    case imAfterFrameset:
        return ProcessAfterFrameset(T);
    case imAfterAfterBody:
        return ProcessAfterAfterBody(T);
    case imAfterAfterFrameset:
        return ProcessAfterAfterFrameset(T);
    }
}

// ---- Document mode ----

// WHATWG HTML, 13.2.6.4.1 (the initial insertion mode's DOCTYPE rules).
TLantraQuirksMode DoctypeQuirksMode(std::string_view Name, std::string_view PublicId, std::string_view SystemId,
                                    bool ForceQuirks, bool SystemIdPresent)
{
    // In lower case, as the public identifier is lowered before the comparison. Only the beginning
    // has to match, so a language ending such as //EN makes no difference.
    static const std::string_view QuirksPrefixes[] = {"+//silmaril//dtd html pro v0r11 19970101//",
                                                      "-//advasoft ltd//dtd html 3.0 aswedit + extensions//",
                                                      "-//as//dtd html 3.0 aswedit + extensions//",
                                                      "-//ietf//dtd html 2.0",
                                                      "-//ietf//dtd html 3.",
                                                      "-//ietf//dtd html level",
                                                      "-//ietf//dtd html strict",
                                                      "-//ietf//dtd html//",
                                                      "-//metrius//dtd metrius presentational//",
                                                      "-//microsoft//dtd internet explorer",
                                                      "-//netscape comm. corp.//dtd",
                                                      "-//o'reilly and associates//dtd html",
                                                      "-//softquad software//dtd hotmetal pro",
                                                      "-//softquad//dtd hotmetal pro",
                                                      "-//spyglass//dtd html 2.0 extended//",
                                                      "-//sq//dtd html 2.0 hotmetal + extensions//",
                                                      "-//sun microsystems corp.//dtd hotjava",
                                                      "-//w3c//dtd html 3 1995-03-24//",
                                                      "-//w3c//dtd html 3.2 draft//",
                                                      "-//w3c//dtd html 3.2 final//",
                                                      "-//w3c//dtd html 3.2//",
                                                      "-//w3c//dtd html 3.2s draft//",
                                                      "-//w3c//dtd html 4.0 frameset//",
                                                      "-//w3c//dtd html 4.0 transitional//",
                                                      "-//w3c//dtd html experimental 19960712//",
                                                      "-//w3c//dtd html experimental 970421//",
                                                      "-//w3c//dtd w3 html//",
                                                      "-//w3o//dtd w3 html 3.0//",
                                                      "-//webtechs//dtd mozilla html"};
    const std::string Public = LowerCaseAscii(PublicId), System = LowerCaseAscii(SystemId);
    auto StartsWithAny = [&](std::initializer_list<std::string_view> L) {
        return std::any_of(L.begin(), L.end(), [&](std::string_view P) { return Public.starts_with(P); });
    };
    // A doctype with another name, or one the tokenizer marked, settles the mode before any
    // identifier is looked at.
    if (ForceQuirks || LowerCaseAscii(Name) != "html") return qmQuirks;
    for (std::string_view P : QuirksPrefixes)
        if (Public.starts_with(P)) return qmQuirks;
    // These must match as a whole; as a prefix, the plain "html" would catch far too much.
    if (MatchesAny(Public, {"-//w3o//dtd w3 html strict 3.0//en//", "-/w3c/dtd html 4.0 transitional/en", "html"}))
        return qmQuirks;
    if (System == "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd") return qmQuirks;
    if (StartsWithAny({"-//w3c//dtd xhtml 1.0 frameset//", "-//w3c//dtd xhtml 1.0 transitional//"}))
        return qmLimitedQuirks;
    // Here a system identifier decides: HTML 4.01 Transitional with one gives qmLimitedQuirks,
    // without one qmQuirks.
    if (StartsWithAny({"-//w3c//dtd html 4.01 frameset//", "-//w3c//dtd html 4.01 transitional//"}))
        return SystemIdPresent ? qmLimitedQuirks : qmQuirks;
    // Also the result for a plain html doctype without identifiers.
    return qmNoQuirks;
}

// ---- Entry and dump ----

TLantraHtmlNodePtr ParseHtml(std::string_view Text, uint64_t* Work)
{
    TLantraTreeBuilder Builder(Text);
    // The document carries its own arena, so it stays valid after the builder is gone. The work
    // count is read after Run, when it is complete, and only if the caller asked for it.
    TLantraHtmlNodePtr Document = Builder.Run();
    if (Work) *Work = Builder.Work();
    return Document;
}

namespace {

void DumpNode(const TLantraHtmlNode& N, int Depth, std::string& Out)
{
    // Depth adds two spaces per level after the leading bar, so children stand two columns to the
    // right of their parent.
    const std::string Indent = "| " + std::string(static_cast<size_t>(Depth) * 2, ' ');
    switch (N.Kind) {
    case nkElement: {
        Out += Indent + "<" + (N.Namespace == nsSvg ? "svg " : N.Namespace == nsMathMl ? "math " : "") + N.Name + ">\n";
        std::vector<const TLantraHtmlAttribute*> Sorted;
        // Pointers are sorted, not the attributes themselves: the output does not depend on the
        // order in the source, and the const node stays untouched.
        for (const TLantraHtmlAttribute& A : N.Attributes) Sorted.push_back(&A);
        std::sort(Sorted.begin(), Sorted.end(), [](auto* A, auto* B) { return A->Name < B->Name; });
        for (const TLantraHtmlAttribute* A : Sorted) Out += Indent + "  " + A->Name + "=\"" + A->Value + "\"\n";
        break;
    }
    case nkText:
    case nkSpace:
        Out += Indent + "\"" + N.Data + "\"\n";
        break;
    case nkComment:
        Out += Indent + "<!-- " + N.Data + " -->\n";
        break;
    default:
        break;
    }
    // Children are written for every kind of node, including those that print no line of their
    // own.
    for (const TLantraHtmlNodePtr& C : N.Children) DumpNode(*C, Depth + 1, Out);
}

} // namespace

std::string DumpHtmlTree(const TLantraHtmlNode& Document)
{
    std::string Out;
    // The document node prints nothing; its children begin at depth 0.
    for (const TLantraHtmlNodePtr& C : Document.Children) DumpNode(*C, 0, Out);
    return Out;
}

} // namespace lantra
