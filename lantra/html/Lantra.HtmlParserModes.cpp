// The insertion modes of the tree builder: WHATWG HTML, 13.2.6.4.1 to 13.2.6.4.23, scripting
// disabled, no fragment case, with the in-select modes of the standard's earlier versions.
#include <algorithm>

#include "Lantra.HtmlTreeBuilder.h"
#include "Lantra.Types.h"

namespace lantra {

using namespace std::literals;

namespace {

bool IsStart(const TLantraToken& T, std::string_view Name) { return T.Kind == tkStartTag && T.Name == Name; }
bool IsEnd(const TLantraToken& T, std::string_view Name) { return T.Kind == tkEndTag && T.Name == Name; }
bool IsStartOf(const TLantraToken& T, TLantraNameList Names) { return T.Kind == tkStartTag && MatchesAny(T.Name, Names); }
bool IsEndOf(const TLantraToken& T, TLantraNameList Names) { return T.Kind == tkEndTag && MatchesAny(T.Name, Names); }

const TLantraNameList TableContext = {"table", "template", "html"};
const TLantraNameList TableBodyContext = {"tbody", "tfoot", "thead", "template", "html"};
const TLantraNameList TableRowContext = {"tr", "template", "html"};
const TLantraNameList HeadStartTags = {"base", "basefont", "bgsound", "link", "meta", "noframes", "script",
                                       "style", "template", "title"};
const TLantraNameList Headings = {"h1", "h2", "h3", "h4", "h5", "h6"};

void MergeAttributes(TLantraHtmlNode* Target, const TLantraToken& T)
{
    for (const TLantraHtmlAttribute& A : T.Attributes)
        if (!Target->HasAttribute(A.Name)) Target->Attributes.push_back(A);
}

bool IsHiddenInput(const TLantraToken& T) { return LowerCaseAscii(TokenAttribute(T, "type")) == "hidden"; }

} // namespace

void TLantraTreeBuilder::InsertTextElement(const TLantraToken& T, TLantraTokenizerState State)
{
    InsertElement(T);
    FTokenizer.SetState(State);
    FSavedMode = FMode;
    FMode = imText;
}

void TLantraTreeBuilder::CloseTemplate()
{
    GenerateAllImpliedEndTags();
    PopUntilTag("template");
    ClearFormattingToMarker();
    if (!FTemplateModes.empty()) FTemplateModes.pop_back();
    ResetInsertionMode();
}

void TLantraTreeBuilder::ProcessInitial(TLantraToken& T)
{
    if (IsWhiteSpaceToken(T)) return;
    if (T.Kind == tkComment) return InsertComment(T.Data);
    if (T.Kind == tkDoctype) {
        FDocument->QuirksMode = DoctypeQuirksMode(T.Name, T.PublicId, T.SystemId, T.ForceQuirks, !T.SystemId.empty());
        FMode = imBeforeHtml;
        return;
    }
    FDocument->QuirksMode = qmQuirks;
    FMode = imBeforeHtml;
    FReprocess = true;
}

void TLantraTreeBuilder::ProcessBeforeHtml(TLantraToken& T)
{
    if (T.Kind == tkDoctype || IsWhiteSpaceToken(T)) return;
    if (T.Kind == tkComment) return InsertComment(T.Data);
    if (T.Kind == tkEndTag && !MatchesAny(T.Name, {"head", "body", "html", "br"})) return;
    FlushText();
    const bool Html = IsStart(T, "html");
    TLantraToken Empty;
    Empty.Name = "html";
    TLantraHtmlNode* N = FDocument->AppendChild(CreateElementForToken(Html ? T : Empty, nsHtml));
    FOpenElements.push_back(N);
    FMode = imBeforeHead;
    FReprocess = !Html;
}

void TLantraTreeBuilder::ProcessBeforeHead(TLantraToken& T)
{
    if (T.Kind == tkDoctype || IsWhiteSpaceToken(T)) return;
    if (T.Kind == tkComment) return InsertComment(T.Data);
    if (IsStart(T, "html")) return ProcessInBody(T);
    if (IsStart(T, "head")) {
        FHeadElement = InsertElement(T);
        FMode = imInHead;
        return;
    }
    if (T.Kind == tkEndTag && !MatchesAny(T.Name, {"head", "body", "html", "br"})) return;
    FHeadElement = InsertElementNamed("head");
    FMode = imInHead;
    FReprocess = true;
}

void TLantraTreeBuilder::ProcessInHead(TLantraToken& T)
{
    if (IsWhiteSpaceToken(T)) return AppendText(T.Data);
    if (T.Kind == tkComment) return InsertComment(T.Data);
    if (T.Kind == tkDoctype) return;
    if (T.Kind == tkStartTag) {
        if (T.Name == "html"sv) return ProcessInBody(T);
        if (MatchesAny(T.Name, {"base", "basefont", "bgsound", "link", "meta"})) {
            InsertElement(T);
            PopCurrentNode();
            return;
        }
        if (T.Name == "title"sv) return InsertTextElement(T, tsRcdata);
        if (T.Name == "noscript"sv) {
            InsertElement(T);
            FMode = imInHeadNoscript;
            return;
        }
        if (T.Name == "noframes"sv || T.Name == "style"sv) return InsertTextElement(T, tsRawtext);
        if (T.Name == "script"sv) return InsertTextElement(T, tsScriptData);
        if (T.Name == "template"sv) {
            InsertElement(T);
            PushMarker();
            FFramesetOk = false;
            FMode = imInTemplate;
            FTemplateModes.push_back(imInTemplate);
            return;
        }
        if (T.Name == "head"sv) return;
    }
    if (T.Kind == tkEndTag) {
        if (T.Name == "head"sv) {
            PopCurrentNode();
            FMode = imAfterHead;
            return;
        }
        if (T.Name == "template"sv) {
            if (HasOpenElement("template")) CloseTemplate();
            return;
        }
        if (!MatchesAny(T.Name, {"body", "html", "br"})) return;
    }
    PopCurrentNode();
    FMode = imAfterHead;
    FReprocess = true;
}

void TLantraTreeBuilder::ProcessInHeadNoscript(TLantraToken& T)
{
    if (T.Kind == tkDoctype) return;
    if (IsStartOf(T, {"basefont", "bgsound", "link", "meta", "noframes", "style"})) return ProcessInHead(T);
    if (IsStartOf(T, {"head", "noscript"})) return;
    if (IsEnd(T, "noscript")) {
        PopCurrentNode();
        FMode = imInHead;
        return;
    }
    if (T.Kind == tkEndTag && T.Name != "br"sv) return;
    if (T.Kind == tkComment || IsWhiteSpaceToken(T)) return ProcessInHead(T);
    PopCurrentNode();
    FMode = imInHead;
    FReprocess = true;
}

void TLantraTreeBuilder::InHeadThroughHeadElement(TLantraToken& T)
{
    if (!FHeadElement) return ProcessInHead(T);
    FOpenElements.push_back(FHeadElement);
    ProcessInHead(T);
    for (size_t i = 0; i < FOpenElements.size(); ++i)
        if (FOpenElements[i] == FHeadElement) {
            FOpenElements.erase(FOpenElements.begin() + static_cast<ptrdiff_t>(i));
            break;
        }
}

void TLantraTreeBuilder::ProcessAfterHead(TLantraToken& T)
{
    if (IsWhiteSpaceToken(T)) return AppendText(T.Data);
    if (T.Kind == tkComment) return InsertComment(T.Data);
    if (T.Kind == tkDoctype) return;
    if (T.Kind == tkStartTag) {
        if (T.Name == "html"sv) return ProcessInBody(T);
        if (T.Name == "body"sv) {
            InsertElement(T);
            FFramesetOk = false;
            FMode = imInBody;
            return;
        }
        if (T.Name == "frameset"sv) {
            InsertElement(T);
            FMode = imInFrameset;
            return;
        }
        if (MatchesAny(T.Name, HeadStartTags)) return InHeadThroughHeadElement(T);
        if (T.Name == "head"sv) return;
    }
    if (T.Kind == tkEndTag) {
        if (T.Name == "template"sv) return ProcessInHead(T);
        if (!MatchesAny(T.Name, {"body", "html", "br"})) return;
    }
    InsertElementNamed("body");
    FMode = imInBody;
    FReprocess = true;
}

void TLantraTreeBuilder::ProcessInBody(TLantraToken& T)
{
    switch (T.Kind) {
    case tkCharacter:
        if (T.CodePoint == 0) return;
        ReconstructFormattingElements();
        AppendText(T.Data);
        if (!IsWhiteSpaceToken(T)) FFramesetOk = false;
        // The plain text after it would come as character tokens taking this same path (the
        // formatting elements are reconstructed already): take it whole.
        if (FMode == imInBody && CurrentNode() && CurrentNode()->Namespace == nsHtml) {
            bool NonSpace;
            if (FTokenizer.TakePlainText(FTextBuffer, NonSpace) && NonSpace) FFramesetOk = false;
        }
        return;
    case tkComment: return InsertComment(T.Data);
    case tkDoctype: return;
    case tkEndOfFile: return;
    case tkStartTag: return ProcessInBodyStartTag(T);
    case tkEndTag: return ProcessInBodyEndTag(T);
    }
}

void TLantraTreeBuilder::ProcessInBodyStartTag(TLantraToken& T)
{
    const std::string_view N = T.Name;
    if (N == "html") {
        if (!FOpenElements.empty()) MergeAttributes(FOpenElements[0], T);
        return;
    }
    if (MatchesAny(N, HeadStartTags)) return ProcessInHead(T);
    if (N == "body") {
        if (FOpenElements.size() >= 2 && FOpenElements[1]->Name == "body"sv) {
            FFramesetOk = false;
            MergeAttributes(FOpenElements[1], T);
        }
        return;
    }
    if (N == "frameset") {
        if (!FFramesetOk || FOpenElements.size() < 2 || FOpenElements[1]->Name != "body"sv) return;
        TLantraHtmlNode* Body = FOpenElements[1];
        TLantraHtmlNodePtr Detached = Body->Parent ? Body->Parent->RemoveChild(Body) : nullptr;
        FOpenElements.resize(1);
        FFormattingElements.clear();
        FFormElement = nullptr;
        Detached.reset();
        InsertElement(T);
        FMode = imInFrameset;
        return;
    }
    if (MatchesAny(N, {"address", "article", "aside", "blockquote", "center", "details", "dialog", "dir", "div",
                       "dl", "fieldset", "figcaption", "figure", "footer", "header", "hgroup", "main", "menu",
                       "nav", "ol", "p", "search", "section", "summary", "ul"})) {
        ClosePIfInButtonScope();
        InsertElement(T);
        return;
    }
    if (MatchesAny(N, Headings)) {
        ClosePIfInButtonScope();
        if (CurrentIsOneOf(Headings)) PopCurrentNode();
        InsertElement(T);
        return;
    }
    if (N == "pre" || N == "listing") {
        ClosePIfInButtonScope();
        InsertElement(T);
        FSkipNextLineFeed = true;
        FFramesetOk = false;
        return;
    }
    if (N == "form") {
        const bool TemplateOpen = HasOpenElement("template");
        if (FFormElement && !TemplateOpen) return;
        ClosePIfInButtonScope();
        TLantraHtmlNode* Form = InsertElement(T);
        if (!TemplateOpen) FFormElement = Form;
        return;
    }
    if (N == "li" || N == "dd" || N == "dt") {
        FFramesetOk = false;
        for (size_t i = FOpenElements.size(); i-- > 0;) {
            ++FWork;
            const TLantraHtmlNode* Node = FOpenElements[i];
            const bool Match = N == "li" ? Node->IsHtml("li") : (Node->IsHtml("dd") || Node->IsHtml("dt"));
            if (Match) {
                const std::string Name = Node->Name;
                GenerateImpliedEndTags(Name);
                PopUntilTag(Name);
                break;
            }
            if (Node->Namespace != nsHtml) {
                if (MatchesAny(Node->Name, {"mi", "mo", "mn", "ms", "mtext", "annotation-xml", "foreignobject", "desc", "title"}) &&
                    Node->Namespace == (MatchesAny(Node->Name, {"foreignobject", "desc", "title"}) ? nsSvg : nsMathMl))
                    break;
                continue;
            }
            if (IsSpecialName(Node->Name) && !MatchesAny(Node->Name, {"address", "div", "p"})) break;
        }
        ClosePIfInButtonScope();
        InsertElement(T);
        return;
    }
    if (N == "plaintext") {
        ClosePIfInButtonScope();
        InsertElement(T);
        FTokenizer.SetState(tsPlaintext);
        return;
    }
    if (N == "button") {
        if (HasElementInScope("button")) {
            GenerateImpliedEndTags();
            PopUntilTag("button");
        }
        ReconstructFormattingElements();
        InsertElement(T);
        FFramesetOk = false;
        return;
    }
    if (N == "a") {
        for (size_t i = FFormattingElements.size(); i-- > 0;) {
            TLantraHtmlNode* E = FFormattingElements[i];
            if (E->Kind == nkComment) break;   // the marker
            if (E->Name == "a"sv) {
                AdoptionAgency("a");
                const int k = IndexOfFormatting(E);
                if (k >= 0) FFormattingElements.erase(FFormattingElements.begin() + k);
                RemoveFromStack(E);
                break;
            }
        }
        ReconstructFormattingElements();
        PushFormattingElement(InsertElement(T));
        return;
    }
    if (MatchesAny(N, {"b", "big", "code", "em", "font", "i", "s", "small", "strike", "strong", "tt", "u"})) {
        ReconstructFormattingElements();
        PushFormattingElement(InsertElement(T));
        return;
    }
    if (N == "nobr") {
        ReconstructFormattingElements();
        if (HasElementInScope("nobr")) {
            AdoptionAgency("nobr");
            ReconstructFormattingElements();
        }
        PushFormattingElement(InsertElement(T));
        return;
    }
    if (N == "applet" || N == "marquee" || N == "object") {
        ReconstructFormattingElements();
        InsertElement(T);
        PushMarker();
        FFramesetOk = false;
        return;
    }
    if (N == "table") {
        if (FDocument->QuirksMode != qmQuirks) ClosePIfInButtonScope();
        InsertElement(T);
        FFramesetOk = false;
        FMode = imInTable;
        return;
    }
    if (MatchesAny(N, {"area", "br", "embed", "img", "keygen", "wbr", "input"})) {
        ReconstructFormattingElements();
        InsertElement(T);
        PopCurrentNode();
        if (N != "input" || !IsHiddenInput(T)) FFramesetOk = false;
        return;
    }
    if (MatchesAny(N, {"param", "source", "track"})) {
        InsertElement(T);
        PopCurrentNode();
        return;
    }
    if (N == "hr") {
        ClosePIfInButtonScope();
        InsertElement(T);
        PopCurrentNode();
        FFramesetOk = false;
        return;
    }
    if (N == "image") {
        T.Name = "img";
        FReprocess = true;
        return;
    }
    if (N == "textarea") {
        InsertElement(T);
        FSkipNextLineFeed = true;
        FTokenizer.SetState(tsRcdata);
        FSavedMode = FMode;
        FFramesetOk = false;
        FMode = imText;
        return;
    }
    if (N == "xmp") {
        ClosePIfInButtonScope();
        ReconstructFormattingElements();
        FFramesetOk = false;
        return InsertTextElement(T, tsRawtext);
    }
    if (N == "iframe") {
        FFramesetOk = false;
        return InsertTextElement(T, tsRawtext);
    }
    if (N == "noembed" || N == "noframes") return InsertTextElement(T, tsRawtext);
    if (N == "select") {
        ReconstructFormattingElements();
        InsertElement(T);
        FFramesetOk = false;
        FMode = (FMode == imInTable || FMode == imInCaption || FMode == imInTableBody || FMode == imInRow || FMode == imInCell)
                    ? imInSelectInTable : imInSelect;
        return;
    }
    if (N == "optgroup" || N == "option") {
        if (CurrentIs("option")) PopCurrentNode();
        ReconstructFormattingElements();
        InsertElement(T);
        return;
    }
    if (N == "rb" || N == "rtc") {
        if (HasElementInScope("ruby")) GenerateImpliedEndTags();
        InsertElement(T);
        return;
    }
    if (N == "rp" || N == "rt") {
        if (HasElementInScope("ruby")) GenerateImpliedEndTags("rtc");
        InsertElement(T);
        return;
    }
    if (N == "math" || N == "svg") {
        ReconstructFormattingElements();
        if (N == "math") AdjustMathMlAttributes(T.Attributes);
        else AdjustSvgAttributes(T.Attributes);
        InsertElement(T, N == "math" ? nsMathMl : nsSvg);
        if (T.SelfClosing) PopCurrentNode();
        return;
    }
    if (MatchesAny(N, {"caption", "col", "colgroup", "frame", "head", "tbody", "td", "tfoot", "th", "thead", "tr"})) return;
    ReconstructFormattingElements();
    InsertElement(T);
}

void TLantraTreeBuilder::ProcessInBodyEndTag(TLantraToken& T)
{
    const std::string_view N = T.Name;
    if (N == "template") return ProcessInHead(T);
    if (N == "body" || N == "html") {
        if (!HasElementInScope("body")) return;
        FMode = imAfterBody;
        FReprocess = N == "html";
        return;
    }
    if (MatchesAny(N, {"address", "article", "aside", "blockquote", "button", "center", "details", "dialog", "dir",
                       "div", "dl", "fieldset", "figcaption", "figure", "footer", "header", "hgroup", "listing",
                       "main", "menu", "nav", "ol", "pre", "search", "section", "summary", "ul"})) {
        if (!HasElementInScope(N)) return;
        GenerateImpliedEndTags();
        PopUntilTag(N);
        return;
    }
    if (N == "form") {
        if (HasOpenElement("template")) {
            if (!HasElementInScope("form")) return;
            GenerateImpliedEndTags();
            PopUntilTag("form");
            return;
        }
        TLantraHtmlNode* Node = FFormElement;
        FFormElement = nullptr;
        if (!Node || !HasElementInScope("form")) return;
        GenerateImpliedEndTags();
        RemoveFromStack(Node);
        return;
    }
    if (N == "p") {
        if (!HasElementInButtonScope("p")) InsertElementNamed("p");
        ClosePElement();
        return;
    }
    if (N == "li") {
        if (!HasElementInListItemScope("li")) return;
        GenerateImpliedEndTags("li");
        PopUntilTag("li");
        return;
    }
    if (N == "dd" || N == "dt") {
        if (!HasElementInScope(N)) return;
        GenerateImpliedEndTags(N);
        PopUntilTag(N);
        return;
    }
    if (MatchesAny(N, Headings)) {
        if (std::none_of(Headings.begin(), Headings.end(), [&](std::string_view H) { return HasElementInScope(H); })) return;
        GenerateImpliedEndTags();
        while (!FOpenElements.empty()) {
            ++FWork;
            const TLantraHtmlNode* Node = CurrentNode();
            PopCurrentNode();
            if (Node->Namespace == nsHtml && MatchesAny(Node->Name, Headings)) break;
        }
        return;
    }
    if (MatchesAny(N, {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt", "u"}))
        return AdoptionAgency(N);
    if (N == "applet" || N == "marquee" || N == "object") {
        if (!HasElementInScope(N)) return;
        GenerateImpliedEndTags();
        PopUntilTag(N);
        ClearFormattingToMarker();
        return;
    }
    if (N == "br") {
        ReconstructFormattingElements();
        InsertElementNamed("br");
        PopCurrentNode();
        FFramesetOk = false;
        return;
    }
    for (size_t i = FOpenElements.size(); i-- > 0;) {
        ++FWork;
        TLantraHtmlNode* Node = FOpenElements[i];
        if (Node->Name == N) {
            GenerateImpliedEndTags(N);
            PopUntilNode(Node);
            return;
        }
        if (IsSpecialName(Node->Name)) return;
    }
}

void TLantraTreeBuilder::ProcessText(TLantraToken& T)
{
    switch (T.Kind) {
    case tkCharacter: return AppendText(T.Data);
    case tkEndTag: case tkEndOfFile:
        FlushText();
        PopCurrentNode();
        FMode = FSavedMode;
        FReprocess = T.Kind == tkEndOfFile;
        return;
    default: return;
    }
}

void TLantraTreeBuilder::ProcessAfterBody(TLantraToken& T)
{
    if (IsWhiteSpaceToken(T)) return ProcessInBody(T);
    if (T.Kind == tkDoctype) return;
    if (T.Kind == tkComment) {
        if (!FOpenElements.empty()) AppendCommentTo(FOpenElements[0], T.Data);
        return;
    }
    if (IsStart(T, "html")) return ProcessInBody(T);
    if (IsEnd(T, "html")) {
        FMode = imAfterAfterBody;
        return;
    }
    if (T.Kind == tkEndOfFile) return;
    FMode = imInBody;
    FReprocess = true;
}

void TLantraTreeBuilder::ProcessInFrameset(TLantraToken& T)
{
    if (IsWhiteSpaceToken(T)) return AppendText(T.Data);
    if (T.Kind == tkComment) return InsertComment(T.Data);
    if (IsStart(T, "html")) return ProcessInBody(T);
    if (IsStart(T, "frameset")) {
        InsertElement(T);
        return;
    }
    if (IsStart(T, "frame")) {
        InsertElement(T);
        PopCurrentNode();
        return;
    }
    if (IsStart(T, "noframes")) return ProcessInHead(T);
    if (IsEnd(T, "frameset")) {
        if (CurrentIs("html")) return;
        PopCurrentNode();
        if (!CurrentIs("frameset")) FMode = imAfterFrameset;
    }
}

void TLantraTreeBuilder::ProcessAfterFrameset(TLantraToken& T)
{
    if (IsWhiteSpaceToken(T)) return AppendText(T.Data);
    if (T.Kind == tkComment) return InsertComment(T.Data);
    if (IsStart(T, "html")) return ProcessInBody(T);
    if (IsStart(T, "noframes")) return ProcessInHead(T);
    if (IsEnd(T, "html")) FMode = imAfterAfterFrameset;
}

void TLantraTreeBuilder::ProcessAfterAfterBody(TLantraToken& T)
{
    if (T.Kind == tkDoctype || T.Kind == tkEndOfFile) return;
    if (T.Kind == tkComment) return AppendCommentTo(FDocument.get(), T.Data);
    if (IsWhiteSpaceToken(T) || IsStart(T, "html")) return ProcessInBody(T);
    FMode = imInBody;
    FReprocess = true;
}

void TLantraTreeBuilder::ProcessAfterAfterFrameset(TLantraToken& T)
{
    if (T.Kind == tkDoctype || T.Kind == tkEndOfFile) return;
    if (T.Kind == tkComment) return AppendCommentTo(FDocument.get(), T.Data);
    if (IsWhiteSpaceToken(T) || IsStart(T, "html")) return ProcessInBody(T);
    if (IsStart(T, "noframes")) return ProcessInHead(T);
}

// ---- Tables, selects, templates ----

void TLantraTreeBuilder::ProcessInTable(TLantraToken& T)
{
    if (T.Kind == tkCharacter && CurrentIsOneOf({"table", "tbody", "tfoot", "thead", "tr"})) {
        FPendingTableText.clear();
        FPendingTableTextHasNonSpace = false;
        FSavedMode = FMode;
        FMode = imInTableText;
        FReprocess = true;
        return;
    }
    if (T.Kind == tkComment) return InsertComment(T.Data);
    if (T.Kind == tkDoctype) return;
    if (T.Kind == tkStartTag) {
        const std::string_view N = T.Name;
        if (N == "caption") {
            PopUntilOneOf(TableContext);
            PushMarker();
            InsertElement(T);
            FMode = imInCaption;
            return;
        }
        if (N == "colgroup") {
            PopUntilOneOf(TableContext);
            InsertElement(T);
            FMode = imInColumnGroup;
            return;
        }
        if (N == "col") {
            PopUntilOneOf(TableContext);
            InsertElementNamed("colgroup");
            FMode = imInColumnGroup;
            FReprocess = true;
            return;
        }
        if (N == "tbody" || N == "tfoot" || N == "thead") {
            PopUntilOneOf(TableContext);
            InsertElement(T);
            FMode = imInTableBody;
            return;
        }
        if (N == "td" || N == "th" || N == "tr") {
            PopUntilOneOf(TableContext);
            InsertElementNamed("tbody");
            FMode = imInTableBody;
            FReprocess = true;
            return;
        }
        if (N == "table") {
            if (!HasElementInTableScope("table")) return;
            PopUntilTag("table");
            ResetInsertionMode();
            FReprocess = true;
            return;
        }
        if (N == "style" || N == "script" || N == "template") return ProcessInHead(T);
        if (N == "input" && IsHiddenInput(T)) {
            InsertElement(T);
            PopCurrentNode();
            return;
        }
        if (N == "form") {
            if (FFormElement || HasOpenElement("template")) return;
            FFormElement = InsertElement(T);
            PopCurrentNode();
            return;
        }
    }
    if (T.Kind == tkEndTag) {
        if (T.Name == "table"sv) {
            if (!HasElementInTableScope("table")) return;
            PopUntilTag("table");
            ResetInsertionMode();
            return;
        }
        if (MatchesAny(T.Name, {"body", "caption", "col", "colgroup", "html", "tbody", "td", "tfoot", "th", "thead", "tr"})) return;
        if (T.Name == "template"sv) return ProcessInHead(T);
    }
    if (T.Kind == tkEndOfFile) return ProcessInBody(T);
    FFosterParenting = true;
    ProcessInBody(T);
    FFosterParenting = false;
}

void TLantraTreeBuilder::ProcessInTableText(TLantraToken& T)
{
    if (T.Kind == tkCharacter) {
        if (T.CodePoint == 0) return;
        FPendingTableText += T.Data;
        if (!IsWhiteSpaceToken(T)) FPendingTableTextHasNonSpace = true;
        return;
    }
    if (!FPendingTableText.empty()) {
        if (FPendingTableTextHasNonSpace) {
            FlushText();
            FFosterParenting = true;
            AppendText(FPendingTableText);
            FlushText();
            FFosterParenting = false;
        } else {
            AppendText(FPendingTableText);
        }
    }
    FPendingTableText.clear();
    FMode = FSavedMode;
    FReprocess = true;
}

void TLantraTreeBuilder::ProcessInCaption(TLantraToken& T)
{
    const bool Closing = IsStartOf(T, {"caption", "col", "colgroup", "tbody", "td", "tfoot", "th", "thead", "tr"}) ||
                         IsEnd(T, "table") || IsEnd(T, "caption");
    if (Closing) {
        if (!HasElementInTableScope("caption")) return;
        GenerateImpliedEndTags();
        PopUntilTag("caption");
        ClearFormattingToMarker();
        FMode = imInTable;
        FReprocess = !IsEnd(T, "caption");
        return;
    }
    if (IsEndOf(T, {"body", "col", "colgroup", "html", "tbody", "td", "tfoot", "th", "thead", "tr"})) return;
    ProcessInBody(T);
}

void TLantraTreeBuilder::ProcessInColumnGroup(TLantraToken& T)
{
    if (IsWhiteSpaceToken(T)) return AppendText(T.Data);
    if (T.Kind == tkComment) return InsertComment(T.Data);
    if (T.Kind == tkDoctype) return;
    if (IsStart(T, "html")) return ProcessInBody(T);
    if (IsStart(T, "col")) {
        InsertElement(T);
        PopCurrentNode();
        return;
    }
    if (IsStart(T, "template") || IsEnd(T, "template")) return ProcessInHead(T);
    if (IsEnd(T, "colgroup")) {
        if (!CurrentIs("colgroup")) return;
        PopCurrentNode();
        FMode = imInTable;
        return;
    }
    if (IsEnd(T, "col")) return;
    if (T.Kind == tkEndOfFile) return ProcessInBody(T);
    if (!CurrentIs("colgroup")) return;
    PopCurrentNode();
    FMode = imInTable;
    FReprocess = true;
}

void TLantraTreeBuilder::ProcessInTableBody(TLantraToken& T)
{
    if (IsStart(T, "tr")) {
        PopUntilOneOf(TableBodyContext);
        InsertElement(T);
        FMode = imInRow;
        return;
    }
    if (IsStartOf(T, {"th", "td"})) {
        PopUntilOneOf(TableBodyContext);
        InsertElementNamed("tr");
        FMode = imInRow;
        FReprocess = true;
        return;
    }
    if (IsStartOf(T, {"caption", "col", "colgroup", "tbody", "tfoot", "thead"}) || IsEnd(T, "table")) {
        if (!HasElementInTableScope("tbody") && !HasElementInTableScope("thead") && !HasElementInTableScope("tfoot")) return;
        PopUntilOneOf(TableBodyContext);
        PopCurrentNode();
        FMode = imInTable;
        FReprocess = true;
        return;
    }
    if (IsEndOf(T, {"tbody", "tfoot", "thead"})) {
        if (!HasElementInTableScope(T.Name)) return;
        PopUntilOneOf(TableBodyContext);
        PopCurrentNode();
        FMode = imInTable;
        return;
    }
    if (IsEndOf(T, {"body", "caption", "col", "colgroup", "html", "td", "th", "tr"})) return;
    ProcessInTable(T);
}

void TLantraTreeBuilder::ProcessInRow(TLantraToken& T)
{
    if (IsStartOf(T, {"th", "td"})) {
        PopUntilOneOf(TableRowContext);
        InsertElement(T);
        FMode = imInCell;
        PushMarker();
        return;
    }
    const bool EndsRow = IsStartOf(T, {"caption", "col", "colgroup", "tbody", "tfoot", "thead", "tr"}) || IsEnd(T, "table");
    if (EndsRow || IsEnd(T, "tr")) {
        if (!HasElementInTableScope("tr")) return;
        PopUntilOneOf(TableRowContext);
        PopCurrentNode();
        FMode = imInTableBody;
        FReprocess = EndsRow;
        return;
    }
    if (IsEndOf(T, {"tbody", "tfoot", "thead"})) {
        if (!HasElementInTableScope(T.Name) || !HasElementInTableScope("tr")) return;
        PopUntilOneOf(TableRowContext);
        PopCurrentNode();
        FMode = imInTableBody;
        FReprocess = true;
        return;
    }
    if (IsEndOf(T, {"body", "caption", "col", "colgroup", "html", "td", "th"})) return;
    ProcessInTable(T);
}

void TLantraTreeBuilder::CloseCellAndReprocess()
{
    if (HasElementInTableScope("td") || HasElementInTableScope("th")) {
        CloseCell();
        FReprocess = true;
        return;
    }
    ResetInsertionMode();
    FReprocess = FMode != imInCell;
}

void TLantraTreeBuilder::ProcessInCell(TLantraToken& T)
{
    if (IsStartOf(T, {"caption", "col", "colgroup", "tbody", "td", "tfoot", "th", "thead", "tr"})) return CloseCellAndReprocess();
    if (IsEndOf(T, {"td", "th"})) {
        if (!HasElementInTableScope(T.Name)) return;
        GenerateImpliedEndTags();
        PopUntilTag(T.Name);
        ClearFormattingToMarker();
        FMode = imInRow;
        return;
    }
    if (IsEndOf(T, {"body", "caption", "col", "colgroup", "html"})) return;
    if (IsEndOf(T, {"table", "tbody", "tfoot", "thead", "tr"})) {
        if (HasElementInTableScope(T.Name)) CloseCellAndReprocess();
        return;
    }
    ProcessInBody(T);
}

void TLantraTreeBuilder::ProcessInSelect(TLantraToken& T)
{
    switch (T.Kind) {
    case tkCharacter:
        if (T.CodePoint != 0) AppendText(T.Data);
        return;
    case tkComment: return InsertComment(T.Data);
    case tkDoctype: return;
    case tkEndOfFile: return ProcessInBody(T);
    case tkStartTag: {
        const std::string_view N = T.Name;
        if (N == "html") return ProcessInBody(T);
        if (N == "option") {
            if (CurrentIs("option")) PopCurrentNode();
            InsertElement(T);
            return;
        }
        if (N == "optgroup") {
            if (CurrentIs("option")) PopCurrentNode();
            if (CurrentIs("optgroup")) PopCurrentNode();
            InsertElement(T);
            return;
        }
        if (N == "select" || N == "input" || N == "keygen" || N == "textarea") {
            if (!HasElementInSelectScope("select")) return;
            PopUntilTag("select");
            ResetInsertionMode();
            FReprocess = N != "select";
            return;
        }
        if (N == "script" || N == "template") return ProcessInHead(T);
        return;
    }
    case tkEndTag: {
        const std::string_view N = T.Name;
        if (N == "optgroup") {
            if (CurrentIs("option") && FOpenElements.size() >= 2 && FOpenElements[FOpenElements.size() - 2]->Name == "optgroup"sv)
                PopCurrentNode();
            if (CurrentIs("optgroup")) PopCurrentNode();
            return;
        }
        if (N == "option") {
            if (CurrentIs("option")) PopCurrentNode();
            return;
        }
        if (N == "select") {
            if (!HasElementInSelectScope("select")) return;
            PopUntilTag("select");
            ResetInsertionMode();
            return;
        }
        if (N == "template") return ProcessInHead(T);
        return;
    }
    }
}

void TLantraTreeBuilder::ProcessInSelectInTable(TLantraToken& T)
{
    const TLantraNameList TableTags = {"caption", "table", "tbody", "tfoot", "thead", "tr", "td", "th"};
    if (IsStartOf(T, TableTags)) {
        PopUntilTag("select");
        ResetInsertionMode();
        FReprocess = true;
        return;
    }
    if (IsEndOf(T, TableTags)) {
        if (!HasElementInTableScope(T.Name)) return;
        PopUntilTag("select");
        ResetInsertionMode();
        FReprocess = true;
        return;
    }
    ProcessInSelect(T);
}

void TLantraTreeBuilder::ProcessInTemplate(TLantraToken& T)
{
    switch (T.Kind) {
    case tkCharacter: case tkComment: case tkDoctype: return ProcessInBody(T);
    case tkStartTag: {
        if (MatchesAny(T.Name, HeadStartTags)) return ProcessInHead(T);
        TLantraInsertionMode M = imInBody;
        if (MatchesAny(T.Name, {"caption", "colgroup", "tbody", "tfoot", "thead"})) M = imInTable;
        else if (T.Name == "col"sv) M = imInColumnGroup;
        else if (T.Name == "tr"sv) M = imInTableBody;
        else if (T.Name == "td"sv || T.Name == "th"sv) M = imInRow;
        if (!FTemplateModes.empty()) FTemplateModes.back() = M;
        FMode = M;
        FReprocess = true;
        return;
    }
    case tkEndTag:
        if (T.Name == "template"sv) return ProcessInHead(T);
        return;
    case tkEndOfFile:
        if (!HasOpenElement("template")) return;
        PopUntilTag("template");
        ClearFormattingToMarker();
        if (!FTemplateModes.empty()) FTemplateModes.pop_back();
        ResetInsertionMode();
        FReprocess = true;
        return;
    }
}

} // namespace lantra
