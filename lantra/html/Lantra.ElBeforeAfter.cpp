/*
 * Builds the children of the before and after pseudo-elements from the CSS content property.
 * AddStyle drives it: ContentOf fetches the value as text, a scan splits it into quoted strings
 * and function calls, and AddText and AddFunction append the resulting elements. FOwned owns these
 * children while the child list holds plain pointers to them, so the two have to change together.
 * During a rebuild the old children are set aside, then either put back or moved to FRetiredItems.
 */
#include "Lantra.ElBeforeAfter.h"

#include <algorithm>

#include "Lantra.CssTokenizer.h"
#include "Lantra.Document.h"
#include "Lantra.ElImage.h"
#include "Lantra.ElText.h"
#include "Lantra.StringId.h"
#include "Lantra.TextSegmentation.h"

namespace lantra {

namespace {

bool IsCssSpace(char C)
{
    return C == ' ' || C == '\t' || C == '\n' || C == '\r' || C == '\f';
}

// Variables are resolved against E. A missing property or a value of another kind gives an empty
// string, which AddStyle treats as no content.
std::string ContentOf(const TLantraStyle& Style, TLantraElement* E)
{
    const TLantraPropertyValue* V = Style.GetProperty(lsid_content);
    if (!V) return {};
    if (V->Kind == vkString) return V->Text;
    if (V->Kind == vkTokens && V->Tokens)
        return TrimChars(SubstituteVariables(TokensToText(*V->Tokens), E), WhiteSpaceChars);
    return {};
}

} // namespace

std::string HexEscapeToUtf8(const std::string& Hex)
{
    uint32_t V = 0;
    // Input of more than six digits may wrap V around, but Ok is already false then and the result
    // is U+FFFD. Zero, surrogates and values above U+10FFFF end the same way, while "41" gives A.
    bool Ok = !Hex.empty() && Hex.size() <= 6;
    for (const char C : Hex) {
        const int D = HexDigitValue(C);
        if (D < 0)
            Ok = false;
        else
            V = V * 16 + uint32_t(D);
    }
    if (!Ok || V == 0 || (V >= 0xD800 && V <= 0xDFFF) || V > 0x10FFFF) V = 0xFFFD;
    std::string R;
    AppendUtf8(R, V);
    return R;
}

// Pos has to stand just after the opening quote and ends up after the closing one. An unterminated
// string runs to the end of the text, and a lone backslash there is dropped.
std::string ReadCssString(const std::string& Text, size_t& Pos, char Quote)
{
    std::string R;
    while (Pos < Text.size()) {
        const char C = Text[Pos++];
        if (C == Quote) break;
        if (C != '\\') {
            R += C;
            continue;
        }
        if (Pos >= Text.size()) break;
        const char N = Text[Pos];
        if (HexDigitValue(N) >= 0) {
            // An escape takes at most six hex digits and then swallows one white space character
            // as its end mark, with CR LF counting as one. So \41 B reads as AB, without the
            // space.
            size_t E = Pos;
            while (E < Text.size() && E - Pos < 6 && HexDigitValue(Text[E]) >= 0) ++E;
            R += HexEscapeToUtf8(Text.substr(Pos, E - Pos));
            Pos = E;
            if (Pos + 1 < Text.size() && Text[Pos] == '\r' && Text[Pos + 1] == '\n')
                Pos += 2;
            else if (Pos < Text.size() && IsCssSpace(Text[Pos]))
                ++Pos;
        } else if (N == '\n' || N == '\f') {
            // An escaped line break continues the string on the next line and adds nothing to it.
            ++Pos;
        } else if (N == '\r') {
            ++Pos;
            if (Pos < Text.size() && Text[Pos] == '\n') ++Pos;
        } else {
            // One whole UTF-8 sequence, not just its lead byte.
            size_t E = Pos;
            DecodeUtf8At(Text, E);
            R.append(Text, Pos, E - Pos);
            Pos = E;
        }
    }
    return R;
}

TLantraElement* CreatePseudoElement(TLantraDocument* Owner, bool IsBefore)
{
    std::unique_ptr<TLantraElement> E;
    if (IsBefore)
        E = std::make_unique<TLantraElBefore>(Owner);
    else
        E = std::make_unique<TLantraElAfter>(Owner);
    // Outside a document nobody would own it.
    if (!Owner) return nullptr;
    // The document takes ownership, so the caller gets a plain pointer that it must not delete.
    return Owner->AddElement(std::move(E));
}

TLantraElBeforeAfterBase::TLantraElBeforeAfterBase(TLantraDocument* Document, bool IsBefore) : TLantraHtmlTag(Document)
{
    SetTagName(IsBefore ? "-tag-before" : "-tag-after");
}

TLantraElBeforeAfterBase::~TLantraElBeforeAfterBase()
{
    // The elements behind these pointers go away with FOwned; emptying the list first keeps the
    // base destructor from meeting pointers to dead elements.
    ChildList().clear();
}

void TLantraElBeforeAfterBase::ClearRenders()
{
    TLantraElement::ClearRenders();
    for (TLantraElement* C : Children()) C->ClearRenders();
}

void TLantraElBeforeAfterBase::AddOwned(std::unique_ptr<TLantraElement> E)
{
    // The plain pointer has to be taken before the move, which leaves E null.
    AppendChild(E.get());
    FOwned.push_back(std::move(E));
}

// Every white space character becomes an element of its own and each run between them one text
// element, so "a  b" with two spaces gives four children. Empty text adds none.
void TLantraElBeforeAfterBase::AddText(const std::string& Text)
{
    size_t I = 0;
    while (I < Text.size()) {
        if (IsCssSpace(Text[I])) {
            AddOwned(std::make_unique<TLantraElSpace>(std::string(1, Text[I]), Document()));
            ++I;
            continue;
        }
        size_t E = I;
        while (E < Text.size() && !IsCssSpace(Text[E])) ++E;
        AddOwned(std::make_unique<TLantraElText>(Text.substr(I, E - I), Document()));
        I = E;
    }
}

void TLantraElBeforeAfterBase::AddFunction(const std::string& Name, const std::string& Argument)
{
    // Splits at commas outside double quotes, so a separator such as "," stays whole. The quotes
    // remain on the piece.
    auto Pieces = [&] {
        std::vector<std::string> P;
        SplitQuoted(Argument, P, ",", "", "\"");
        for (std::string& S : P) S = TrimChars(S, WhiteSpaceChars);
        return P;
    };
    switch (KeywordIndex(Name, "attr;counter;counters;url")) {
    case 0:
        // The attribute is read from the element this one belongs to, not from the pseudo-element.
        // A missing attribute gives empty text and so no child.
        if (Parent()) AddText(Parent()->GetAttr(LowerCaseAscii(TrimChars(Argument, WhiteSpaceChars)), std::string()));
        break;
    case 1: {
        const auto P = Pieces();
        if (!P.empty()) AddText(GetCounterText(P[0], P.size() >= 2 ? P[1] : std::string()));
        break;
    }
    case 2:
        AddText(GetCountersText(Pieces()));
        break;
    case 3: {
        std::string Url = TrimChars(Argument, WhiteSpaceChars);
        if (!Url.empty() && (Url.front() == '"' || Url.front() == '\'')) Url.erase(0, 1);
        if (!Url.empty() && (Url.back() == '"' || Url.back() == '\'')) Url.pop_back();
        if (Url.empty()) break;
        auto Img = std::make_unique<TLantraElImage>(Document());
        Img->SetAttr("src", Url);
        Img->SetAttr("style", "display:inline-block");
        Img->SetTagName("img");
        // Img is empty after the move, so the plain pointer is kept for the last step: attributes
        // are parsed once the image is among the children.
        TLantraElImage* Raw = Img.get();
        AddOwned(std::move(Img));
        Raw->ParseAttributes();
        break;
    }
    default:
        break;
    }
}

// Gives a signature by which AddStyle tells whether a rebuild changed anything. An image address
// is framed in control bytes, so that plain text spelling the same address does not compare equal.
std::string TLantraElBeforeAfterBase::ContentText() const
{
    std::string R;
    for (const TLantraElement* C : Children()) {
        if (C->IsText())
            C->GetText(R);
        else
            R += "\x01" + C->GetAttr("src", std::string()) + "\x01";
    }
    return R;
}

void TLantraElBeforeAfterBase::AddStyle(const TLantraStyle& Style)
{
    TLantraHtmlTag::AddStyle(Style);
    const std::string C = ContentOf(Style, this);
    // Unchanged content keeps its children. Values with attr are built again regardless, since the
    // attribute can change while the content value stays the same.
    if (!Children().empty() && C == FContentValue && LowerCaseAscii(C).find("attr") == std::string::npos) return;

    // The signature has to be taken while the old children are still in the list.
    const std::string OldText = ContentText();
    std::vector<TLantraElement*> Old = Children();
    std::vector<std::unique_ptr<TLantraElement>> OldOwned = std::move(FOwned);
    FOwned.clear();
    ChildList().clear();

    // These keywords yield no elements, so the scan is skipped and FOwned stays empty.
    if (KeywordIndex(C, "none;normal;open-quote;close-quote;no-open-quote;no-close-quote") < 0 && !C.empty()) {
        std::string Word;
        size_t I = 0;
        while (I < C.size()) {
            const char Ch = C[I];
            if (Ch == '"' || Ch == '\'') {
                Word.clear();
                ++I;
                AddText(ReadCssString(C, I, Ch));
            } else if (Ch == '(') {
                // Word holds what has been read since the last string or function. In "a" attr(x)
                // that is a space and attr, hence the trimming.
                const std::string Name = LowerCaseAscii(TrimChars(Word, WhiteSpaceChars));
                const size_t Close = C.find(')', I + 1);
                // Without a closing parenthesis the argument is the rest of the text, and the scan
                // ends there.
                const std::string Arg = C.substr(I + 1, Close == std::string::npos ? std::string::npos : Close - I - 1);
                I = Close == std::string::npos ? C.size() : Close + 1;
                AddFunction(Name, Arg);
                Word.clear();
            } else {
                Word += Ch;
                ++I;
            }
        }
    }

    // Restores the list, the parent links and the ownership in one go; restoring the list alone
    // would leave it pointing at elements that die with OldOwned on return.
    auto PutBack = [&] {
        ChildList() = Old;
        for (TLantraElement* E : Old) E->SetParent(this);
        FOwned = std::move(OldOwned);
    };
    // Nothing was generated, so the earlier children stay and FContentValue is not updated.
    if (FOwned.empty()) {
        PutBack();
        return;
    }
    // The new children would read the same, so they are thrown away and the old ones stay, which
    // keeps pointers to them valid and avoids a style pass. Storing C lets the next call return
    // early.
    if (!Old.empty() && ContentText() == OldText) {
        FContentValue = C;
        FOwned.clear();
        PutBack();
        return;
    }
    FContentValue = C;
    // Replaced elements are removed from the document's books but kept alive in FRetiredItems, so
    // a pointer still held elsewhere does not dangle.
    for (auto& E : OldOwned) {
        if (Document()) Document()->ForgetElement(E.get());
        FRetiredItems.push_back(std::move(E));
    }
    // The first build invalidates nothing; only replacing existing children does.
    if (!Old.empty() && Document()) Document()->InvalidateStyles();
}

} // namespace lantra
