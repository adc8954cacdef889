// The insertion modes of the tree builder: WHATWG HTML, 13.2.6.4.1 to 13.2.6.4.23, scripting
// disabled, no fragment case, with the in-select modes of the standard's earlier versions.
#include <algorithm>

#include "Lantra.HtmlTreeBuilder.h"
#include "Lantra.Types.h"

namespace lantra {

using namespace std::literals;

namespace {

bool IsStart(const TLantraToken& T, TLantraHtmlName Name)
{
    return T.Kind == tkStartTag && T.NameId == Name;
}
bool IsEnd(const TLantraToken& T, TLantraHtmlName Name)
{
    return T.Kind == tkEndTag && T.NameId == Name;
}
bool IsStartOf(const TLantraToken& T, TLantraNameSet Names)
{
    return T.Kind == tkStartTag && Names.Has(T.NameId);
}
bool IsEndOf(const TLantraToken& T, TLantraNameSet Names)
{
    return T.Kind == tkEndTag && Names.Has(T.NameId);
}

// PopUntilOneOf leaves the element it stops at on the stack, so callers can insert beneath it or
// pop it themselves. "template" and "html" stand in each of the three sets as a floor: without
// them, clearing back to a missing table, section or row would unwind past the enclosing template
// or the root.
constexpr TLantraNameSet TableContext{"table", "template", "html"};
constexpr TLantraNameSet TableBodyContext{"tbody", "tfoot", "thead", "template", "html"};
constexpr TLantraNameSet TableRowContext{"tr", "template", "html"};
constexpr TLantraNameSet HeadStartTags{"base",     "basefont", "bgsound", "link",     "meta",
                                       "noframes", "script",   "style",   "template", "title"};
constexpr TLantraNameSet Headings{"h1", "h2", "h3", "h4", "h5", "h6"};

// Attributes the target already has win; the token only fills gaps. A body with class="a" that
// meets a later <body class="b" id="c"> ends up with class="a" id="c".
void MergeAttributes(TLantraHtmlNode* Target, const TLantraToken& T)
{
    for (const TLantraHtmlAttribute& A : T.Attributes)
        if (!Target->HasAttribute(A.Name)) Target->Attributes.push_back(A);
}

// The value is lower-cased before the comparison, so type="HIDDEN" counts too. Both the body and
// the table mode depend on this test.
bool IsHiddenInput(const TLantraToken& T)
{
    return LowerCaseAscii(TokenAttribute(T, "type")) == "hidden";
}

} // namespace

// Shared entry for elements whose content is read as text. FSavedMode has to take FMode before it
// is overwritten, because ProcessText goes back to it at the end tag. The tokenizer state is
// switched here, before the next token is read, or the content would be tokenized as markup.
void TLantraTreeBuilder::InsertTextElement(TLantraToken& T, TLantraTokenizerState State)
{
    InsertElement(T);
    FTokenizer.SetState(State);
    FSavedMode = FMode;
    FMode = imText;
}

// Undoes what the template start tag set up in ProcessInHead: the element on the stack, the
// formatting marker and the entry in FTemplateModes. ResetInsertionMode comes last so that it
// chooses the mode from the state left after these removals.
void TLantraTreeBuilder::CloseTemplate()
{
    GenerateAllImpliedEndTags();
    PopUntilTag(hnTemplate);
    ClearFormattingToMarker();
    if (!FTemplateModes.empty()) FTemplateModes.pop_back();
    ResetInsertionMode();
}

// A token other than white space, a comment or a DOCTYPE means the DOCTYPE is absent, which gives
// quirks mode. FReprocess then hands the same token to the new mode. A document that starts with
// <p> passes in this way through the before-html, before-head, in-head and after-head modes,
// gaining html, head and body, before the body mode inserts the p.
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
    // These four end tags go on and force the html element into being; other end tags are dropped
    // without creating anything.
    if (T.Kind == tkEndTag && !IsOneOf(T.NameId, {"head", "body", "html", "br"})) return;
    FlushText();
    const bool Html = IsStart(T, hnHtml);
    // Stands in for the tag when it was left out, giving an html element without attributes. A
    // real <html lang="en"> supplies its own attributes and is used up here, while any other token
    // is processed again in the next mode.
    TLantraToken Empty;
    Empty.Name = "html";
    Empty.NameId = hnHtml;
    TLantraHtmlNode* N = FDocument->AppendChild(CreateElementForToken(Html ? T : Empty, nsHtml));
    FOpenElements.push_back(N);
    FMode = imBeforeHead;
    FReprocess = !Html;
}

void TLantraTreeBuilder::ProcessBeforeHead(TLantraToken& T)
{
    if (T.Kind == tkDoctype || IsWhiteSpaceToken(T)) return;
    if (T.Kind == tkComment) return InsertComment(T.Data);
    if (IsStart(T, hnHtml)) return ProcessInBody(T);
    if (IsStart(T, hnHead)) {
        // The head is remembered beyond its time on the stack: InHeadThroughHeadElement needs it
        // to put late metadata tags in the right place.
        FHeadElement = InsertElement(T);
        FMode = imInHead;
        return;
    }
    if (T.Kind == tkEndTag && !IsOneOf(T.NameId, {"head", "body", "html", "br"})) return;
    FHeadElement = InsertElementNamed(hnHead);
    FMode = imInHead;
    FReprocess = true;
}

// Other modes call this too, for single tags such as template, script or noframes. FMode is then
// still the caller's mode, so InsertTextElement saves that one and the parse returns to it after
// the text.
void TLantraTreeBuilder::ProcessInHead(TLantraToken& T)
{
    if (IsWhiteSpaceToken(T)) return AppendText(T.Data);
    if (T.Kind == tkComment) return InsertComment(T.Data);
    if (T.Kind == tkDoctype) return;
    if (T.Kind == tkStartTag) {
        if (T.NameId == hnHtml) return ProcessInBody(T);
        if (IsOneOf(T.NameId, {"base", "basefont", "bgsound", "link", "meta"})) {
            InsertElement(T);
            // Popped at once, so these elements stay on the stack for no later token and get no
            // children.
            PopCurrentNode();
            return;
        }
        if (T.NameId == hnTitle) return InsertTextElement(T, tsRcdata);
        // With scripting disabled the content of noscript is parsed as markup, so it gets an
        // insertion mode instead of a tokenizer state.
        if (T.NameId == hnNoscript) {
            InsertElement(T);
            FMode = imInHeadNoscript;
            return;
        }
        if (T.NameId == hnNoframes || T.NameId == hnStyle) return InsertTextElement(T, tsRawtext);
        if (T.NameId == hnScript) return InsertTextElement(T, tsScriptData);
        if (T.NameId == hnTemplate) {
            InsertElement(T);
            // The marker keeps formatting elements opened outside from being reopened inside the
            // template. It and the FTemplateModes entry must be pushed in pairs with the element,
            // because CloseTemplate removes one of each.
            PushMarker();
            FFramesetOk = false;
            FMode = imInTemplate;
            FTemplateModes.push_back(imInTemplate);
            return;
        }
        if (T.NameId == hnHead) return;
    }
    if (T.Kind == tkEndTag) {
        if (T.NameId == hnHead) {
            PopCurrentNode();
            FMode = imAfterHead;
            return;
        }
        if (T.NameId == hnTemplate) {
            if (HasOpenElement(hnTemplate)) CloseTemplate();
            return;
        }
        if (!IsOneOf(T.NameId, {"body", "html", "br"})) return;
    }
    // Assumes that the current node is the head. Tokens handed over by other modes are all dealt
    // with above; passing one that falls through to here would pop an unrelated element and switch
    // to the after-head mode.
    PopCurrentNode();
    FMode = imAfterHead;
    FReprocess = true;
}

void TLantraTreeBuilder::ProcessInHeadNoscript(TLantraToken& T)
{
    if (T.Kind == tkDoctype) return;
    if (IsStartOf(T, {"basefont", "bgsound", "link", "meta", "noframes", "style"})) return ProcessInHead(T);
    if (IsStartOf(T, {"head", "noscript"})) return;
    if (IsEnd(T, hnNoscript)) {
        PopCurrentNode();
        FMode = imInHead;
        return;
    }
    // </br> is let through because it stands for content: like other body content it closes the
    // noscript below and is processed again in the head mode.
    if (T.Kind == tkEndTag && T.NameId != hnBr) return;
    if (T.Kind == tkComment || IsWhiteSpaceToken(T)) return ProcessInHead(T);
    PopCurrentNode();
    FMode = imInHead;
    FReprocess = true;
}

// Handles metadata tags that come after </head> by putting the head back on the stack for one
// token. It is then searched for, not popped, because ProcessInHead may have left a new element
// above it: with <title> the stack goes from html, head, title to html, title. Leaving the head
// there would draw later content into it.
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
        if (T.NameId == hnHtml) return ProcessInBody(T);
        if (T.NameId == hnBody) {
            InsertElement(T);
            // An explicit body tag rules out a later frameset. The implied body further down
            // leaves the flag as it is, so <p> followed by <frameset> can still replace the body.
            FFramesetOk = false;
            FMode = imInBody;
            return;
        }
        if (T.NameId == hnFrameset) {
            InsertElement(T);
            FMode = imInFrameset;
            return;
        }
        if (IsOneOf(T.NameId, HeadStartTags)) return InHeadThroughHeadElement(T);
        if (T.NameId == hnHead) return;
    }
    if (T.Kind == tkEndTag) {
        if (T.NameId == hnTemplate) return ProcessInHead(T);
        if (!IsOneOf(T.NameId, {"body", "html", "br"})) return;
    }
    InsertElementNamed(hnBody);
    FMode = imInBody;
    FReprocess = true;
}

void TLantraTreeBuilder::ProcessInBody(TLantraToken& T)
{
    switch (T.Kind) {
    case tkCharacter:
        if (T.CodePoint == 0) return;
        // Must come before the text is appended, so that the text lands inside the reopened
        // formatting elements. After <p><b>one</p>two, the word "two" gets a new b around it.
        ReconstructFormattingElements();
        AppendText(T.Data);
        if (!IsWhiteSpaceToken(T)) FFramesetOk = false;
        // The plain text after it would come as character tokens taking this same path (the
        // formatting elements are reconstructed already): take it whole. Cells, captions and
        // templates hand their characters to this mode unchanged.
        if ((FMode == imInBody || FMode == imInCell || FMode == imInCaption || FMode == imInTemplate) &&
            CurrentNode() && CurrentNode()->Namespace == nsHtml) {
            // The shortcut depends on the mode because ProcessInBody also runs on behalf of
            // others. From the table mode the next characters must first be collected, and from
            // the after-body modes each token must be looked at there, so neither may swallow a
            // whole run. The text goes straight into FTextBuffer, bypassing AppendText, which is
            // why both flags are updated by hand.
            bool NonSpace;
            if (FTokenizer.TakePlainText(FTextBuffer, NonSpace) && NonSpace) {
                FFramesetOk = false;
                FTextBufferNonSpace = true;
            }
        }
        return;
    case tkComment:
        return InsertComment(T.Data);
    case tkDoctype:
        return;
    // An open template is closed at the end, which may take the mode back to the head.
    case tkEndOfFile:
        return FTemplateModes.empty() ? void() : ProcessInTemplate(T);
    case tkStartTag:
        return ProcessInBodyStartTag(T);
    case tkEndTag:
        return ProcessInBodyEndTag(T);
    }
}

// The document-level tags: html, the head's, body and frameset. False when T is none of them.
bool TLantraTreeBuilder::InBodyStartTagDocument(TLantraToken& T)
{
    const TLantraHtmlName N = T.NameId;
    if (N == hnHtml) {
        if (!FOpenElements.empty()) MergeAttributes(FOpenElements[0], T);
        return true;
    }
    if (IsOneOf(N, HeadStartTags)) {
        ProcessInHead(T);
        return true;
    }
    if (N == hnBody) {
        // The second stack entry is the body in a normal document. With html, head, template on
        // the stack it is the head instead, and the tag is ignored.
        if (FOpenElements.size() >= 2 && FOpenElements[1]->NameId == hnBody) {
            FFramesetOk = false;
            MergeAttributes(FOpenElements[1], T);
        }
        return true;
    }
    if (N == hnFrameset) {
        // A frameset may replace the body only while nothing seen so far has cleared FFramesetOk.
        // Otherwise the tag is swallowed, with true returned so that no other group tries it.
        if (!FFramesetOk || FOpenElements.size() < 2 || FOpenElements[1]->NameId != hnBody) return true;
        TLantraHtmlNode* Body = FOpenElements[1];
        // The stack, the formatting list and FFormElement hold plain pointers into the body's
        // subtree. The body is therefore detached first, these references are dropped, and only
        // then is the subtree destroyed. The stack keeps just the html element, under which the
        // frameset is inserted.
        TLantraHtmlNodePtr Detached = Body->Parent ? Body->Parent->RemoveChild(Body) : nullptr;
        FOpenElements.resize(1);
        FFormattingElements.clear();
        FFormElement = nullptr;
        Detached.reset();
        InsertElement(T);
        FMode = imInFrameset;
        return true;
    }
    return false;
}

// The tags that close an open p first, and the lists, forms, buttons and tables. False when T is none of them.
bool TLantraTreeBuilder::InBodyStartTagBlock(TLantraToken& T)
{
    const TLantraHtmlName N = T.NameId;
    if (IsOneOf(N, {"address", "article",  "aside",      "blockquote", "center",  "details", "dialog", "dir",  "div",
                    "dl",      "fieldset", "figcaption", "figure",     "footer",  "header",  "hgroup", "main", "menu",
                    "nav",     "ol",       "p",          "search",     "section", "summary", "ul"})) {
        // Makes <p>a<div>b give siblings, not a div inside the p.
        ClosePIfInButtonScope();
        InsertElement(T);
        return true;
    }
    if (IsOneOf(N, Headings)) {
        ClosePIfInButtonScope();
        // Only a heading that is the current node is closed: <h1><h2> gives siblings, while
        // <h1><b><h2> nests the h2 inside the b.
        if (CurrentIsOneOf(Headings)) PopCurrentNode();
        InsertElement(T);
        return true;
    }
    if (N == hnPre || N == hnListing) {
        ClosePIfInButtonScope();
        InsertElement(T);
        // Asks for a line feed directly after the tag to be dropped, so "<pre>", a line break and
        // "x" hold just "x".
        FSkipNextLineFeed = true;
        FFramesetOk = false;
        return true;
    }
    if (N == hnForm) {
        // Outside templates one form at a time is open, tracked by FFormElement, and a nested form
        // tag is ignored. Inside a template forms are inserted freely and leave the pointer alone,
        // so they cannot disturb the form around the template.
        const bool TemplateOpen = HasOpenElement(hnTemplate);
        if (FFormElement && !TemplateOpen) return true;
        ClosePIfInButtonScope();
        TLantraHtmlNode* Form = InsertElement(T);
        if (!TemplateOpen) FFormElement = Form;
        return true;
    }
    if (N == hnLi || N == hnDd || N == hnDt) {
        FFramesetOk = false;
        // Looks from the innermost element outwards for an item to close. address, div and p are
        // passed over, so in <li><div><li> the first li is closed; other special elements end the
        // search, so in <li><ul><li> the ul stops it and the items nest. For dd and dt the name of
        // the element found is used, so a <dd> closes an open dt.
        for (size_t i = FOpenElements.size(); i-- > 0;) {
            ++FWork;
            const TLantraHtmlNode* Node = FOpenElements[i];
            const bool Match = N == hnLi ? Node->IsHtml(hnLi) : (Node->IsHtml(hnDd) || Node->IsHtml(hnDt));
            if (Match) {
                const TLantraHtmlName Name = Node->NameId;
                GenerateImpliedEndTags(Name);
                PopUntilTag(Name);
                break;
            }
            // IsSpecialName looks at the name alone, so foreign elements are judged here by name
            // and namespace together. An SVG desc ends the search, while an SVG path is passed
            // over.
            if (Node->Namespace != nsHtml) {
                if (IsOneOf(Node->NameId,
                            {"mi", "mo", "mn", "ms", "mtext", "annotation-xml", "foreignobject", "desc", "title"}) &&
                    Node->Namespace == (IsOneOf(Node->NameId, {"foreignobject", "desc", "title"}) ? nsSvg : nsMathMl))
                    break;
                continue;
            }
            if (IsSpecialName(Node->NameId) && !IsOneOf(Node->NameId, {"address", "div", "p"})) break;
        }
        ClosePIfInButtonScope();
        InsertElement(T);
        return true;
    }
    if (N == hnPlaintext) {
        ClosePIfInButtonScope();
        InsertElement(T);
        FTokenizer.SetState(tsPlaintext);
        return true;
    }
    if (N == hnButton) {
        if (HasElementInScope(hnButton)) {
            GenerateImpliedEndTags();
            PopUntilTag(hnButton);
        }
        ReconstructFormattingElements();
        InsertElement(T);
        FFramesetOk = false;
        return true;
    }
    if (N == hnTable) {
        // In quirks mode a table stays inside an open p; in the two other document modes it closes
        // the p first.
        if (FDocument->QuirksMode != qmQuirks) ClosePIfInButtonScope();
        InsertElement(T);
        FFramesetOk = false;
        FMode = imInTable;
        return true;
    }
    if (N == hnHr) {
        ClosePIfInButtonScope();
        InsertElement(T);
        PopCurrentNode();
        FFramesetOk = false;
        return true;
    }
    return false;
}

// Links, formatting and void elements, and the ruby and option tags. False when T is none of them.
bool TLantraTreeBuilder::InBodyStartTagPhrasing(TLantraToken& T)
{
    const TLantraHtmlName N = T.NameId;
    if (N == hnA) {
        for (size_t i = FFormattingElements.size(); i-- > 0;) {
            TLantraHtmlNode* E = FFormattingElements[i];
            // Links opened before the marker belong to an outer cell, caption, object or template
            // and must not be closed from in here.
            if (E->Kind == nkComment) break; // the marker
            if (E->NameId == hnA) {
                AdoptionAgency(hnA);
                // The adoption agency may leave E in place, for example in <a><table><a>, where
                // the table keeps the first a out of scope. It is then taken out of both lists by
                // hand; otherwise the reconstruction below could reopen the old link around the
                // new one.
                const int k = IndexOfFormatting(E);
                if (k >= 0) FFormattingElements.erase(FFormattingElements.begin() + k);
                RemoveFromStack(E);
                break;
            }
        }
        ReconstructFormattingElements();
        PushFormattingElement(InsertElement(T));
        return true;
    }
    if (IsOneOf(N, {"b", "big", "code", "em", "font", "i", "s", "small", "strike", "strong", "tt", "u"})) {
        ReconstructFormattingElements();
        PushFormattingElement(InsertElement(T));
        return true;
    }
    if (N == hnNobr) {
        // Reconstructing first brings a nobr that is merely in the formatting list back onto the
        // stack, where the scope test can see it. After the adoption agency has closed it, the
        // other formatting elements may need reopening, hence the second call.
        ReconstructFormattingElements();
        if (HasElementInScope(hnNobr)) {
            AdoptionAgency(hnNobr);
            ReconstructFormattingElements();
        }
        PushFormattingElement(InsertElement(T));
        return true;
    }
    if (N == hnApplet || N == hnMarquee || N == hnObject) {
        ReconstructFormattingElements();
        InsertElement(T);
        PushMarker();
        FFramesetOk = false;
        return true;
    }
    if (IsOneOf(N, {"area", "br", "embed", "img", "keygen", "wbr", "input"})) {
        // A hidden input shows nothing, so it leaves FFramesetOk alone and a frameset can still
        // follow.
        const bool HiddenInput = N == hnInput && IsHiddenInput(T);
        ReconstructFormattingElements();
        InsertElement(T);
        PopCurrentNode();
        if (!HiddenInput) FFramesetOk = false;
        return true;
    }
    if (IsOneOf(N, {"param", "source", "track"})) {
        InsertElement(T);
        PopCurrentNode();
        return true;
    }
    if (N == hnImage) {
        // The token itself is rewritten, both name and id, and sent round again, so that an img
        // element results from the ordinary path.
        T.Name = "img";
        T.NameId = hnImg;
        FReprocess = true;
        return true;
    }
    if (N == hnOptgroup || N == hnOption) {
        if (CurrentIs(hnOption)) PopCurrentNode();
        ReconstructFormattingElements();
        InsertElement(T);
        return true;
    }
    if (N == hnRb || N == hnRtc) {
        if (HasElementInScope(hnRuby)) GenerateImpliedEndTags();
        InsertElement(T);
        return true;
    }
    if (N == hnRp || N == hnRt) {
        // rtc is exempt, so in <ruby><rtc><rt> the rt stays inside the rtc, while in
        // <ruby><rt><rp> the open rt is closed. For rb and rtc above there is no exemption.
        if (HasElementInScope(hnRuby)) GenerateImpliedEndTags(hnRtc);
        InsertElement(T);
        return true;
    }
    return false;
}

// The tags that switch the tokenizer or the insertion mode, and foreign content. False when T is none of them.
bool TLantraTreeBuilder::InBodyStartTagSpecial(TLantraToken& T)
{
    const TLantraHtmlName N = T.NameId;
    if (N == hnTextarea) {
        InsertElement(T);
        // Apart from this flag and FFramesetOk, the steps match InsertTextElement; here too the
        // mode is saved before imText replaces it.
        FSkipNextLineFeed = true;
        FTokenizer.SetState(tsRcdata);
        FSavedMode = FMode;
        FFramesetOk = false;
        FMode = imText;
        return true;
    }
    if (N == hnXmp) {
        ClosePIfInButtonScope();
        ReconstructFormattingElements();
        FFramesetOk = false;
        InsertTextElement(T, tsRawtext);
        return true;
    }
    if (N == hnIframe) {
        FFramesetOk = false;
        InsertTextElement(T, tsRawtext);
        return true;
    }
    if (N == hnNoembed || N == hnNoframes) {
        InsertTextElement(T, tsRawtext);
        return true;
    }
    if (N == hnSelect) {
        ReconstructFormattingElements();
        InsertElement(T);
        FFramesetOk = false;
        // The choice reads FMode before replacing it. A select opened in a cell gets
        // imInSelectInTable, where a following <td> closes the select; in imInSelect the same tag
        // would be dropped.
        FMode = (FMode == imInTable || FMode == imInCaption || FMode == imInTableBody || FMode == imInRow ||
                 FMode == imInCell)
                    ? imInSelectInTable
                    : imInSelect;
        return true;
    }
    if (N == hnMath || N == hnSvg) {
        ReconstructFormattingElements();
        // The attribute names are adjusted on the token, so this has to happen before the element
        // is built from it.
        if (N == hnMath)
            AdjustMathMlAttributes(T.Attributes);
        else
            AdjustSvgAttributes(T.Attributes);
        InsertElement(T, N == hnMath ? nsMathMl : nsSvg);
        // The self-closing slash counts here but not for the HTML elements of this mode: <svg/> is
        // closed at once, <div/> stays open.
        if (T.SelfClosing) PopCurrentNode();
        return true;
    }
    return false;
}

// The four groups are tried in order and the first that returns true ends the work, even when it
// chose to ignore the tag. A tag listed in two groups is thus handled by the earlier one, so
// moving a name or a call can change the result.
void TLantraTreeBuilder::ProcessInBodyStartTag(TLantraToken& T)
{
    if (InBodyStartTagDocument(T) || InBodyStartTagBlock(T) || InBodyStartTagPhrasing(T) || InBodyStartTagSpecial(T))
        return;
    const TLantraHtmlName N = T.NameId;
    // Outside their table, frameset or document context these tags are dropped but their content
    // is kept: <div><td>x puts the x into the div.
    if (IsOneOf(N, {"caption", "col", "colgroup", "frame", "head", "tbody", "td", "tfoot", "th", "thead", "tr"}))
        return;
    ReconstructFormattingElements();
    InsertElement(T);
}

void TLantraTreeBuilder::ProcessInBodyEndTag(TLantraToken& T)
{
    const TLantraHtmlName N = T.NameId;
    if (N == hnTemplate) return ProcessInHead(T);
    if (N == hnBody || N == hnHtml) {
        if (!HasElementInScope(hnBody)) return;
        // The body is not popped. Content after </body> switches the mode back and still lands in
        // the body. </html> is processed again, so that the after-body mode can move on once more.
        FMode = imAfterBody;
        FReprocess = N == hnHtml;
        return;
    }
    if (IsOneOf(N, {"address", "article", "aside",    "blockquote", "button", "center", "details", "dialog",  "dir",
                    "div",     "dl",      "fieldset", "figcaption", "figure", "footer", "header",  "hgroup",  "listing",
                    "main",    "menu",    "nav",      "ol",         "pre",    "search", "section", "summary", "ul"})) {
        if (!HasElementInScope(N)) return;
        GenerateImpliedEndTags();
        PopUntilTag(N);
        return;
    }
    if (N == hnForm) {
        if (HasOpenElement(hnTemplate)) {
            if (!HasElementInScope(hnForm)) return;
            GenerateImpliedEndTags();
            PopUntilTag(hnForm);
            return;
        }
        TLantraHtmlNode* Node = FFormElement;
        // Cleared before the checks, so a new form may start even when this end tag closes
        // nothing.
        FFormElement = nullptr;
        if (!Node || !HasElementInScope(hnForm)) return;
        GenerateImpliedEndTags();
        // Takes out the form alone. After <form><div></form> the div stays open and receives the
        // content that follows.
        RemoveFromStack(Node);
        return;
    }
    if (N == hnP) {
        // A </p> without an open p leaves an empty p element: one is inserted here so that the
        // next call has something to close.
        if (!HasElementInButtonScope(hnP)) InsertElementNamed(hnP);
        ClosePElement();
        return;
    }
    if (N == hnLi) {
        if (!HasElementInListItemScope(hnLi)) return;
        GenerateImpliedEndTags(hnLi);
        PopUntilTag(hnLi);
        return;
    }
    if (N == hnDd || N == hnDt) {
        if (!HasElementInScope(N)) return;
        GenerateImpliedEndTags(N);
        PopUntilTag(N);
        return;
    }
    if (IsOneOf(N, Headings)) {
        // An end tag of any level closes the innermost open heading, so <h1>a</h3> ends the h1.
        // The scope test over the six levels makes sure the loop below finds one before it could
        // empty the stack.
        const TLantraHtmlName Levels[] = {hnH1, hnH2, hnH3, hnH4, hnH5, hnH6};
        if (std::none_of(std::begin(Levels), std::end(Levels), [&](TLantraHtmlName H) { return HasElementInScope(H); }))
            return;
        GenerateImpliedEndTags();
        while (!FOpenElements.empty()) {
            ++FWork;
            const TLantraHtmlNode* Node = CurrentNode();
            // Node stays valid after the pop, because the tree owns the nodes and the stack merely
            // points at them.
            PopCurrentNode();
            if (Node->Namespace == nsHtml && IsOneOf(Node->NameId, Headings)) break;
        }
        return;
    }
    if (IsOneOf(N, {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt", "u"}))
        return AdoptionAgency(N);
    if (N == hnApplet || N == hnMarquee || N == hnObject) {
        if (!HasElementInScope(N)) return;
        GenerateImpliedEndTags();
        PopUntilTag(N);
        ClearFormattingToMarker();
        return;
    }
    if (N == hnBr) {
        ReconstructFormattingElements();
        InsertElementNamed(hnBr);
        PopCurrentNode();
        FFramesetOk = false;
        return;
    }
    // Generic end tags close the nearest element of that name with everything inside it, unless a
    // special element lies in between. </span> closes both elements of <span><q>, but is ignored
    // in <span><div>.
    for (size_t i = FOpenElements.size(); i-- > 0;) {
        ++FWork;
        TLantraHtmlNode* Node = FOpenElements[i];
        // Names without an id are told apart by their text.
        if (Node->NameId == N && (N != hnOther || Node->Name == T.Name)) {
            GenerateImpliedEndTags(N);
            PopUntilNode(Node);
            return;
        }
        if (IsSpecialName(Node->NameId)) return;
    }
}

void TLantraTreeBuilder::ProcessText(TLantraToken& T)
{
    switch (T.Kind) {
    case tkCharacter:
        return AppendText(T.Data);
    case tkEndTag:
    case tkEndOfFile:
        // The buffered text must reach the element before it is popped, or it would end up in the
        // parent. An end tag is used up here; the end of the file is processed again so that the
        // saved mode can finish too.
        FlushText();
        PopCurrentNode();
        FMode = FSavedMode;
        FReprocess = T.Kind == tkEndOfFile;
        return;
    default:
        return;
    }
}

void TLantraTreeBuilder::ProcessAfterBody(TLantraToken& T)
{
    if (IsWhiteSpaceToken(T)) return ProcessInBody(T);
    if (T.Kind == tkDoctype) return;
    if (T.Kind == tkComment) {
        // The comment becomes a child of the html element, after the body, although the body is
        // still the current node or an ancestor of it.
        if (!FOpenElements.empty()) AppendCommentTo(FOpenElements[0], T.Data);
        return;
    }
    if (IsStart(T, hnHtml)) return ProcessInBody(T);
    if (IsEnd(T, hnHtml)) {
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
    if (IsStart(T, hnHtml)) return ProcessInBody(T);
    if (IsStart(T, hnFrameset)) {
        InsertElement(T);
        return;
    }
    if (IsStart(T, hnFrame)) {
        InsertElement(T);
        PopCurrentNode();
        return;
    }
    if (IsStart(T, hnNoframes)) return ProcessInHead(T);
    if (IsEnd(T, hnFrameset)) {
        if (CurrentIs(hnHtml)) return;
        PopCurrentNode();
        // With nested framesets the mode stays until the outermost one has been closed.
        if (!CurrentIs(hnFrameset)) FMode = imAfterFrameset;
    }
}

void TLantraTreeBuilder::ProcessAfterFrameset(TLantraToken& T)
{
    if (IsWhiteSpaceToken(T)) return AppendText(T.Data);
    if (T.Kind == tkComment) return InsertComment(T.Data);
    if (IsStart(T, hnHtml)) return ProcessInBody(T);
    if (IsStart(T, hnNoframes)) return ProcessInHead(T);
    if (IsEnd(T, hnHtml)) FMode = imAfterAfterFrameset;
}

// Comments go to the document itself here, beside the html element. Other content returns to the
// body mode and lands in the still open body.
void TLantraTreeBuilder::ProcessAfterAfterBody(TLantraToken& T)
{
    if (T.Kind == tkDoctype || T.Kind == tkEndOfFile) return;
    if (T.Kind == tkComment) return AppendCommentTo(FDocument.get(), T.Data);
    if (IsWhiteSpaceToken(T) || IsStart(T, hnHtml)) return ProcessInBody(T);
    FMode = imInBody;
    FReprocess = true;
}

void TLantraTreeBuilder::ProcessAfterAfterFrameset(TLantraToken& T)
{
    if (T.Kind == tkDoctype || T.Kind == tkEndOfFile) return;
    if (T.Kind == tkComment) return AppendCommentTo(FDocument.get(), T.Data);
    if (IsWhiteSpaceToken(T) || IsStart(T, hnHtml)) return ProcessInBody(T);
    if (IsStart(T, hnNoframes)) return ProcessInHead(T);
}

// ---- Tables, selects, templates ----

void TLantraTreeBuilder::ProcessInTable(TLantraToken& T)
{
    if (T.Kind == tkCharacter && CurrentIsOneOf({"table", "tbody", "tfoot", "thead", "tr"})) {
        FPendingTableText.clear();
        FPendingTableTextHasNonSpace = false;
        // The row and table body modes pass tokens on to here, so FMode need not be imInTable. It
        // is saved as it is, and the characters that follow are collected until another kind of
        // token restores it.
        FSavedMode = FMode;
        FMode = imInTableText;
        FReprocess = true;
        return;
    }
    if (T.Kind == tkComment) return InsertComment(T.Data);
    if (T.Kind == tkDoctype) return;
    if (T.Kind == tkStartTag) {
        const TLantraHtmlName N = T.NameId;
        if (N == hnCaption) {
            PopUntilOneOf(TableContext);
            PushMarker();
            InsertElement(T);
            FMode = imInCaption;
            return;
        }
        if (N == hnColgroup) {
            PopUntilOneOf(TableContext);
            InsertElement(T);
            FMode = imInColumnGroup;
            return;
        }
        if (N == hnCol) {
            PopUntilOneOf(TableContext);
            InsertElementNamed(hnColgroup);
            FMode = imInColumnGroup;
            FReprocess = true;
            return;
        }
        if (N == hnTbody || N == hnTfoot || N == hnThead) {
            PopUntilOneOf(TableContext);
            InsertElement(T);
            FMode = imInTableBody;
            return;
        }
        if (N == hnTd || N == hnTh || N == hnTr) {
            PopUntilOneOf(TableContext);
            // Supplies missing levels one pass at a time. For <table><td> this adds the tbody, the
            // table body mode adds the tr, and the row mode finally inserts the td.
            InsertElementNamed(hnTbody);
            FMode = imInTableBody;
            FReprocess = true;
            return;
        }
        if (N == hnTable) {
            if (!HasElementInTableScope(hnTable)) return;
            // Closes the open table and processes the tag again, so two table start tags in a row
            // give siblings.
            PopUntilTag(hnTable);
            ResetInsertionMode();
            FReprocess = true;
            return;
        }
        if (N == hnStyle || N == hnScript || N == hnTemplate) return ProcessInHead(T);
        if (N == hnInput && IsHiddenInput(T)) {
            InsertElement(T);
            PopCurrentNode();
            return;
        }
        if (N == hnForm) {
            if (FFormElement || HasOpenElement(hnTemplate)) return;
            // The form is popped at once and stays empty in the tree, but FFormElement keeps it as
            // the current form, which blocks another one until </form> clears the pointer.
            FFormElement = InsertElement(T);
            PopCurrentNode();
            return;
        }
    }
    if (T.Kind == tkEndTag) {
        if (T.NameId == hnTable) {
            if (!HasElementInTableScope(hnTable)) return;
            PopUntilTag(hnTable);
            ResetInsertionMode();
            return;
        }
        if (IsOneOf(T.NameId,
                    {"body", "caption", "col", "colgroup", "html", "tbody", "td", "tfoot", "th", "thead", "tr"}))
            return;
        if (T.NameId == hnTemplate) return ProcessInHead(T);
    }
    if (T.Kind == tkEndOfFile) return ProcessInBody(T);
    // Anything else does not belong in a table: the body mode handles it while nodes aimed at the
    // table are placed before it. <table><div> puts the div ahead of the table. The flag must
    // cover just this call, or later rows and cells would be moved as well.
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
    // The run is judged as a whole: white space alone stays in the table, but one other character
    // moves all of it, spaces included, out before the table. FlushText runs first so that earlier
    // text is not moved along, and again while the flag is still set so that this text is.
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
                         IsEnd(T, hnTable) || IsEnd(T, hnCaption);
    if (Closing) {
        if (!HasElementInTableScope(hnCaption)) return;
        GenerateImpliedEndTags();
        PopUntilTag(hnCaption);
        ClearFormattingToMarker();
        FMode = imInTable;
        // </caption> has done its work; the other closing tags, such as <tr> or </table>, still
        // have to act in the table mode.
        FReprocess = !IsEnd(T, hnCaption);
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
    if (IsStart(T, hnHtml)) return ProcessInBody(T);
    if (IsStart(T, hnCol)) {
        InsertElement(T);
        PopCurrentNode();
        return;
    }
    if (IsStart(T, hnTemplate) || IsEnd(T, hnTemplate)) return ProcessInHead(T);
    if (IsEnd(T, hnColgroup)) {
        if (!CurrentIs(hnColgroup)) return;
        PopCurrentNode();
        FMode = imInTable;
        return;
    }
    if (IsEnd(T, hnCol)) return;
    if (T.Kind == tkEndOfFile) return ProcessInBody(T);
    // The current node is not a colgroup when a template's content began with <col>: the mode was
    // then set with the template itself on top, and it must not be popped here.
    if (!CurrentIs(hnColgroup)) return;
    PopCurrentNode();
    FMode = imInTable;
    FReprocess = true;
}

void TLantraTreeBuilder::ProcessInTableBody(TLantraToken& T)
{
    if (IsStart(T, hnTr)) {
        PopUntilOneOf(TableBodyContext);
        InsertElement(T);
        FMode = imInRow;
        return;
    }
    if (IsStartOf(T, {"th", "td"})) {
        PopUntilOneOf(TableBodyContext);
        InsertElementNamed(hnTr);
        FMode = imInRow;
        FReprocess = true;
        return;
    }
    if (IsStartOf(T, {"caption", "col", "colgroup", "tbody", "tfoot", "thead"}) || IsEnd(T, hnTable)) {
        if (!HasElementInTableScope(hnTbody) && !HasElementInTableScope(hnThead) && !HasElementInTableScope(hnTfoot))
            return;
        // The scope test above guarantees an open section, so clearing stops at it and the next
        // call removes it. Without the test the stop could be a template or html, and that would
        // be popped.
        PopUntilOneOf(TableBodyContext);
        PopCurrentNode();
        FMode = imInTable;
        FReprocess = true;
        return;
    }
    if (IsEndOf(T, {"tbody", "tfoot", "thead"})) {
        if (!HasElementInTableScope(T.NameId)) return;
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
        // Keeps formatting opened outside the cell from being reopened in it. ProcessInCell clears
        // back to this marker at the end tag, so the two must stay paired.
        PushMarker();
        return;
    }
    const bool EndsRow =
        IsStartOf(T, {"caption", "col", "colgroup", "tbody", "tfoot", "thead", "tr"}) || IsEnd(T, hnTable);
    if (EndsRow || IsEnd(T, hnTr)) {
        if (!HasElementInTableScope(hnTr)) return;
        PopUntilOneOf(TableRowContext);
        PopCurrentNode();
        FMode = imInTableBody;
        FReprocess = EndsRow;
        return;
    }
    if (IsEndOf(T, {"tbody", "tfoot", "thead"})) {
        // </tbody> in a row needs both the section and the row to be open. It closes the row here
        // and is processed again, so that the table body mode closes the section.
        if (!HasElementInTableScope(T.NameId) || !HasElementInTableScope(hnTr)) return;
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
    if (HasElementInTableScope(hnTd) || HasElementInTableScope(hnTh)) {
        CloseCell();
        FReprocess = true;
        return;
    }
    ResetInsertionMode();
    // Without an open cell nothing has been closed. The token is processed again only if the mode
    // has really changed; otherwise it would come back here endlessly.
    FReprocess = FMode != imInCell;
}

void TLantraTreeBuilder::ProcessInCell(TLantraToken& T)
{
    if (IsStartOf(T, {"caption", "col", "colgroup", "tbody", "td", "tfoot", "th", "thead", "tr"}))
        return CloseCellAndReprocess();
    if (IsEndOf(T, {"td", "th"})) {
        if (!HasElementInTableScope(T.NameId)) return;
        GenerateImpliedEndTags();
        PopUntilTag(T.NameId);
        ClearFormattingToMarker();
        FMode = imInRow;
        return;
    }
    if (IsEndOf(T, {"body", "caption", "col", "colgroup", "html"})) return;
    if (IsEndOf(T, {"table", "tbody", "tfoot", "thead", "tr"})) {
        // One </table> unwinds a whole nest by being processed again: the cell is closed here,
        // then the row, the section and the table in their own modes. It is ignored when no such
        // element is open in this table.
        if (HasElementInTableScope(T.NameId)) CloseCellAndReprocess();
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
    case tkComment:
        return InsertComment(T.Data);
    case tkDoctype:
        return;
    case tkEndOfFile:
        return ProcessInBody(T);
    case tkStartTag: {
        const TLantraHtmlName N = T.NameId;
        if (N == hnHtml) return ProcessInBody(T);
        if (N == hnOption) {
            if (CurrentIs(hnOption)) PopCurrentNode();
            InsertElement(T);
            return;
        }
        if (N == hnOptgroup) {
            if (CurrentIs(hnOption)) PopCurrentNode();
            if (CurrentIs(hnOptgroup)) PopCurrentNode();
            InsertElement(T);
            return;
        }
        if (N == hnSelect || N == hnInput || N == hnKeygen || N == hnTextarea) {
            if (!HasElementInSelectScope(hnSelect)) return;
            PopUntilTag(hnSelect);
            ResetInsertionMode();
            // A second <select> merely closes the first and is used up, while input, keygen and
            // textarea close it and are then inserted after it.
            FReprocess = N != hnSelect;
            return;
        }
        if (N == hnScript || N == hnTemplate) return ProcessInHead(T);
        return;
    }
    case tkEndTag: {
        const TLantraHtmlName N = T.NameId;
        if (N == hnOptgroup) {
            // An option is closed along with the group only when it lies directly in it: with
            // select, optgroup, option on the stack both are popped, but with select, option
            // neither is.
            if (CurrentIs(hnOption) && FOpenElements.size() >= 2 &&
                FOpenElements[FOpenElements.size() - 2]->NameId == hnOptgroup)
                PopCurrentNode();
            if (CurrentIs(hnOptgroup)) PopCurrentNode();
            return;
        }
        if (N == hnOption) {
            if (CurrentIs(hnOption)) PopCurrentNode();
            return;
        }
        if (N == hnSelect) {
            if (!HasElementInSelectScope(hnSelect)) return;
            PopUntilTag(hnSelect);
            ResetInsertionMode();
            return;
        }
        if (N == hnTemplate) return ProcessInHead(T);
        return;
    }
    }
}

void TLantraTreeBuilder::ProcessInSelectInTable(TLantraToken& T)
{
    constexpr TLantraNameSet TableTags{"caption", "table", "tbody", "tfoot", "thead", "tr", "td", "th"};
    if (IsStartOf(T, TableTags)) {
        PopUntilTag(hnSelect);
        ResetInsertionMode();
        FReprocess = true;
        return;
    }
    if (IsEndOf(T, TableTags)) {
        // An end tag closes the select only if it matches an open part of the surrounding table,
        // so a stray </td> leaves the select open. The start tags above close it unconditionally.
        if (!HasElementInTableScope(T.NameId)) return;
        PopUntilTag(hnSelect);
        ResetInsertionMode();
        FReprocess = true;
        return;
    }
    ProcessInSelect(T);
}

void TLantraTreeBuilder::ProcessInTemplate(TLantraToken& T)
{
    switch (T.Kind) {
    case tkCharacter:
    case tkComment:
    case tkDoctype:
        return ProcessInBody(T);
    case tkStartTag: {
        if (IsOneOf(T.NameId, HeadStartTags)) return ProcessInHead(T);
        // The first telling start tag decides how the template's content is parsed. <tr> selects
        // imInTableBody, which inserts the row and goes on to imInRow, and <td> selects imInRow.
        // The choice also replaces the top of FTemplateModes, so that a later reset returns to it
        // and not to imInTemplate.
        TLantraInsertionMode M = imInBody;
        if (IsOneOf(T.NameId, {"caption", "colgroup", "tbody", "tfoot", "thead"}))
            M = imInTable;
        else if (T.NameId == hnCol)
            M = imInColumnGroup;
        else if (T.NameId == hnTr)
            M = imInTableBody;
        else if (T.NameId == hnTd || T.NameId == hnTh)
            M = imInRow;
        if (!FTemplateModes.empty()) FTemplateModes.back() = M;
        FMode = M;
        FReprocess = true;
        return;
    }
    case tkEndTag:
        if (T.NameId == hnTemplate) return ProcessInHead(T);
        return;
    case tkEndOfFile:
        // At the end of the file one template is closed per pass, and the token is processed again
        // for the next. Each pass shortens the stack, so this ends once no template is open.
        if (!HasOpenElement(hnTemplate)) return;
        PopUntilTag(hnTemplate);
        ClearFormattingToMarker();
        if (!FTemplateModes.empty()) FTemplateModes.pop_back();
        ResetInsertionMode();
        FReprocess = true;
        return;
    }
}

} // namespace lantra
