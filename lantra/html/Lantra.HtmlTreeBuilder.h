/*
 * Declares the state and helpers of a builder that turns HTML text into a node tree. Tokens come
 * from FTokenizer and pass through Dispatch to the handler of the insertion mode in FMode, or to
 * the rules for foreign content; handlers insert nodes and move the mode on. They steer each other
 * through shared members rather than return values: the stack of open elements, the formatting
 * list, the template modes and the flags. Creating an element takes the token's attributes away,
 * so whatever a handler needs from the token's attributes has to be read before that or from the
 * element.
 */
#pragma once
// The tree builder behind ParseHtml, shared by the units of its insertion modes.

#include <string>
#include <string_view>
#include <vector>

#include "Lantra.HtmlParser.h"
#include "Lantra.HtmlTokenizer.h"

namespace lantra {

// Each value has a Process member of the same name in TLantraTreeBuilder, so a new mode needs an
// enumerator, a handler and a place in the choice made on FMode.
enum TLantraInsertionMode : uint8_t {
    imInitial,
    imBeforeHtml,
    imBeforeHead,
    imInHead,
    imInHeadNoscript,
    imAfterHead,
    imInBody,
    imText,
    imInTable,
    imInTableText,
    imInCaption,
    imInColumnGroup,
    imInTableBody,
    imInRow,
    imInCell,
    imInSelect,
    imInSelectInTable,
    imInTemplate,
    imAfterBody,
    imInFrameset,
    imAfterFrameset,
    imAfterAfterBody,
    imAfterAfterFrameset,
};

using TLantraNameList = std::initializer_list<std::string_view>;
// Tests a name id against a set, without comparing text; MatchesAny is the counterpart for names
// held as strings.
inline bool IsOneOf(TLantraHtmlName Id, TLantraNameSet Names)
{
    return Names.Has(Id);
}

class TLantraTreeBuilder {
public:
    explicit TLantraTreeBuilder(std::string_view Text);
    TLantraHtmlNodePtr Run();
    uint64_t Work() const { return FWork + FTokenizer.Steps(); }

private:
    // A position in the tree as parent plus following sibling. Foster parenting needs the sibling,
    // because content misplaced inside a table goes in front of that table, not at the end of a
    // parent.
    struct TPlace {
        TLantraHtmlNode* Parent;
        const TLantraHtmlNode* Before; // nullptr: at the end
    };

    TLantraTokenizer FTokenizer;
    TLantraHtmlNodePtr FDocument;
    TLantraInsertionMode FMode = imInitial;
    // Text and table text are left for the mode that was in force before them, so that mode has to
    // be remembered.
    TLantraInsertionMode FSavedMode = imInitial;
    // Plain pointers that own nothing: popping an entry leaves the node itself alive, and a node
    // must not be destroyed while it is still listed here or in FFormattingElements.
    std::vector<TLantraHtmlNode*> FOpenElements;
    std::vector<TLantraHtmlNode*> FFormattingElements;
    std::vector<TLantraInsertionMode> FTemplateModes;
    TLantraHtmlNode* FHeadElement = nullptr;
    TLantraHtmlNode* FFormElement = nullptr;
    // Handlers return nothing, so a request to run the same token again, usually under a changed
    // mode, travels through this flag.
    bool FReprocess = false;
    bool FFramesetOk = true;
    bool FSkipNextLineFeed = false;
    bool FFosterParenting = false;
    // A fixed array: an index taken from FDroppedCount must stay below 64.
    std::string FDroppedTags[64];
    int FDroppedCount = 0;
    // Table text is gathered first because a single character that is not white space changes
    // where the whole run goes.
    std::string FPendingTableText;
    bool FPendingTableTextHasNonSpace = false;
    std::string FTextBuffer;
    bool FTextBufferNonSpace = false; // it holds a byte other than space, tab, LF, CR, FF
    uint64_t FWork = 0;

    // Token loop and text (Lantra.HtmlParser.cpp).
    bool DropsDeepTag(const TLantraToken& T);
    void AppendText(std::string_view Data);
    void AppendCodePoint(uint32_t C);
    void FlushText();
    void InsertComment(const std::string& Text);
    void AppendCommentTo(TLantraHtmlNode* Parent, const std::string& Text);

    // Stack of open elements and formatting list.
    TLantraHtmlNode* CurrentNode() const { return FOpenElements.empty() ? nullptr : FOpenElements.back(); }
    // False on an empty stack, so callers need no check of their own.
    bool CurrentIs(TLantraHtmlName Name) const
    {
        return !FOpenElements.empty() && FOpenElements.back()->NameId == Name;
    }
    bool CurrentIsOneOf(TLantraNameSet Names) const
    {
        return !FOpenElements.empty() && Names.Has(FOpenElements.back()->NameId);
    }
    void PopCurrentNode()
    {
        if (!FOpenElements.empty()) FOpenElements.pop_back();
    }
    void PopUntilTag(TLantraHtmlName Name);
    void PopUntilNode(const TLantraHtmlNode* Node);
    void PopUntilOneOf(TLantraNameSet Names);
    bool HasOpenElement(TLantraHtmlName Name) const;
    int IndexOnStack(const TLantraHtmlNode* Node) const;
    void RemoveFromStack(const TLantraHtmlNode* Node);
    bool HasElementInScope(TLantraHtmlName Name) const;
    bool HasElementInButtonScope(TLantraHtmlName Name) const;
    bool HasElementInListItemScope(TLantraHtmlName Name) const;
    bool HasElementInTableScope(TLantraHtmlName Name) const;
    bool HasElementInSelectScope(TLantraHtmlName Name) const;
    // As a template it needs its definition visible wherever it is used; the named scope tests
    // above are ordinary members that any unit can call.
    template <typename IsBoundary> bool HasElementInSpecificScope(TLantraHtmlName Name, IsBoundary Boundary) const;
    // hnOther: no exception.
    void GenerateImpliedEndTags(TLantraHtmlName Except = hnOther);
    void GenerateAllImpliedEndTags();
    void ClosePElement();
    void ClosePIfInButtonScope();
    void CloseCell();

    // Both take the token's attributes over: read them from the element afterwards.
    TLantraHtmlNodePtr CreateElementForToken(TLantraToken& T, TLantraHtmlNamespace Ns) const;
    TLantraHtmlNode* InsertElement(TLantraToken& T, TLantraHtmlNamespace Ns = nsHtml);
    TLantraHtmlNode* InsertElementNamed(TLantraHtmlName Name);
    TPlace FosterParentLocation() const;
    TPlace AppropriatePlace() const;
    TLantraHtmlNode* InsertAt(const TPlace& Place, TLantraHtmlNodePtr Node);

    int IndexOfFormatting(const TLantraHtmlNode* Node) const;
    void PushMarker();
    void PushFormattingElement(TLantraHtmlNode* Element);
    void ClearFormattingToMarker();
    void ReconstructFormattingElements();
    void AdoptionAgency(TLantraHtmlName Subject);
    void ResetInsertionMode();

    // Dispatch and foreign content.
    void Dispatch(TLantraToken& T);
    void ProcessInMode(TLantraToken& T);
    void ProcessForeignContent(TLantraToken& T);
    void UpdateCdataAllowed();

    // Insertion modes (Lantra.HtmlParserModes.cpp).
    void ProcessInitial(TLantraToken& T);
    void ProcessBeforeHtml(TLantraToken& T);
    void ProcessBeforeHead(TLantraToken& T);
    void ProcessInHead(TLantraToken& T);
    void ProcessInHeadNoscript(TLantraToken& T);
    void ProcessAfterHead(TLantraToken& T);
    void ProcessInBody(TLantraToken& T);
    void ProcessInBodyStartTag(TLantraToken& T);
    // Its groups of tags (disjoint); each true when it handled T.
    bool InBodyStartTagDocument(TLantraToken& T);
    // Because the groups share no tag, the order in which they are asked does not change the
    // result.
    bool InBodyStartTagBlock(TLantraToken& T);
    bool InBodyStartTagPhrasing(TLantraToken& T);
    bool InBodyStartTagSpecial(TLantraToken& T);
    void ProcessInBodyEndTag(TLantraToken& T);
    void ProcessText(TLantraToken& T);
    void ProcessInTable(TLantraToken& T);
    void ProcessInTableText(TLantraToken& T);
    void ProcessInCaption(TLantraToken& T);
    void ProcessInColumnGroup(TLantraToken& T);
    void ProcessInTableBody(TLantraToken& T);
    void ProcessInRow(TLantraToken& T);
    void ProcessInCell(TLantraToken& T);
    void ProcessInSelect(TLantraToken& T);
    void ProcessInSelectInTable(TLantraToken& T);
    void ProcessInTemplate(TLantraToken& T);
    void ProcessAfterBody(TLantraToken& T);
    void ProcessInFrameset(TLantraToken& T);
    void ProcessAfterFrameset(TLantraToken& T);
    void ProcessAfterAfterBody(TLantraToken& T);
    void ProcessAfterAfterFrameset(TLantraToken& T);
    void CloseCellAndReprocess();
    void InsertTextElement(TLantraToken& T, TLantraTokenizerState State);
    void CloseTemplate();
    void InHeadThroughHeadElement(TLantraToken& T);
};

bool MatchesAny(std::string_view Name, TLantraNameList Names);
bool IsWhiteSpaceToken(const TLantraToken& T);
bool IsSpecialName(TLantraHtmlName Name);
// Returns a reference: copy the value if it is needed after CreateElementForToken or InsertElement
// has taken the attributes.
const std::string& TokenAttribute(const TLantraToken& T, std::string_view Name);
// Works in place on names the tokenizer has lowercased; SVG is case-sensitive, so viewbox, for
// example, has to become viewBox.
void AdjustSvgAttributes(TLantraHtmlAttributes& Attributes);
void AdjustMathMlAttributes(TLantraHtmlAttributes& Attributes);

} // namespace lantra
