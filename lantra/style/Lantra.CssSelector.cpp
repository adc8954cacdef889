/*
 * Turns CSS component values into selector objects and ranks them. ParseSelectorList splits its
 * tokens at commas and gives each piece to a TSelectorReader, which reads compounds left to right
 * and links them so that the object returned is the rightmost compound, with Left leading back to
 * the first. Pseudo-classes that take selectors call ParseSelectorList again for their arguments,
 * so nesting is handled by recursion. Parsing does not fill Specificity and Dynamic:
 * CalcSpecificity has to run on a selector before SortSelectors can order it. The tokens must
 * already be grouped, because [] blocks and functions are read through Children.
 */
#include "Lantra.CssSelector.h"

#include <algorithm>
#include <climits>
#include <string_view>

#include "Lantra.StringId.h"
#include "Lantra.Types.h"

namespace lantra {

TLantraAttrSelector::TLantraAttrSelector(uint8_t K, int32_t N) : Kind(K), Prefix(LantraEmptyNameId), Name(N) {}
TLantraCompoundSelector::TLantraCompoundSelector() : Prefix(LantraEmptyNameId), Tag(LantraEmptyNameId) {}
TLantraCssSelector::TLantraCssSelector() : Compound(std::make_unique<TLantraCompoundSelector>()) {}
TLantraCssSelector::TLantraCssSelector(std::unique_ptr<TLantraCompoundSelector> C) : Compound(std::move(C)) {}

namespace {

// Entries must be lower case, as they are compared with a lowered name; their order is free, since
// the lookup sorts them.
constexpr const char* CaseInsensitiveAttributes =
    "accept;accept-charset;align;alink;axis;bgcolor;charset;checked;clear;codetype;color;compact;declare;"
    "defer;dir;direction;disabled;enctype;face;frame;hreflang;http-equiv;lang;language;link;media;method;"
    "multiple;nohref;noresize;noshade;nowrap;readonly;rel;rev;rules;scope;scrolling;selected;shape;target;"
    "text;type;valign;valuetype;vlink";

// Every attribute selector asks; a walk of the list was most of its parse.
bool IsCaseInsensitiveAttribute(std::string_view Lowered)
{
    // Built once, on the first call. The views point into the string literal, so they stay valid
    // for the whole run.
    static const std::vector<std::string_view> Sorted = [] {
        std::vector<std::string_view> L;
        const std::string_view All = CaseInsensitiveAttributes;
        // End is clamped to the length, so the last name, which has no ";" after it, is still
        // taken; Start then becomes size + 1 and the loop ends.
        for (size_t Start = 0; Start <= All.size();) {
            const size_t End = std::min(All.find(';', Start), All.size());
            L.push_back(All.substr(Start, End - Start));
            Start = End + 1;
        }
        std::sort(L.begin(), L.end());
        return L;
    }();
    return std::binary_search(Sorted.begin(), Sorted.end(), Lowered);
}

// Pseudo-classes accepted without arguments. A name that is not here makes ParsePseudoClass fail,
// and with it the selector.
constexpr const char* PlainPseudoClasses =
    "any-link;link;visited;hover;active;focus;focus-visible;focus-within;target;target-within;scope;"
    "local-link;checked;disabled;enabled;root;empty;first-child;last-child;only-child;first-of-type;"
    "last-of-type;only-of-type";

// A cursor over one comma-free piece of tokens, which it only views. The bool methods share one
// contract: on false neither FI nor the compound has changed, so the caller can try another
// reading from the same token.
class TSelectorReader {
public:
    TSelectorReader(TLantraCssTokenSpan T, int Quirks) : FT(T), FQuirks(Quirks) {}

    std::unique_ptr<TLantraCssSelector> ParseComplex();

private:
    TLantraCssTokenSpan FT;
    size_t FI = 0;
    int FQuirks;

    // Null past the end, so lookahead such as At(FI + 2) needs no bounds check; Is and IsIdent
    // accept that null.
    const TLantraCssToken* At(size_t I) const { return I < FT.size() ? FT[I].get() : nullptr; }
    bool AtEnd() const { return FI >= FT.size(); }
    static bool Is(const TLantraCssToken* T, char C) { return T && T->IsDelim(C); }
    static bool IsIdent(const TLantraCssToken* T) { return T && T->Kind == ctIdent; }
    // Only mode 1 folds ids and classes to lower case; with other values they keep the case they
    // were written in.
    std::string CaseName(const std::string& N) const { return FQuirks == 1 ? LowerCaseAscii(N) : N; }

    std::unique_ptr<TLantraCompoundSelector> ParseCompound();
    void ParseTypeSelector(TLantraCompoundSelector& C, bool& HasType);
    bool ParseSubclass(TLantraCompoundSelector& C);
    bool ParsePseudoElement(TLantraCompoundSelector& C);
    bool ParsePseudoClass(TLantraCompoundSelector& C);
};

// Builds the chain from the left: for "ul > li a" the result is a with Combinator 32, its Left is
// li with Combinator 62, and the Left of that is ul. Combinator therefore describes the link
// between a node and its own Left, and says nothing on the leftmost node. Null for an empty piece,
// a leading or trailing combinator, or any token left unread.
std::unique_ptr<TLantraCssSelector> TSelectorReader::ParseComplex()
{
    SkipWhitespace(FT, FI);
    auto First = ParseCompound();
    if (!First) return nullptr;
    auto Chain = std::make_unique<TLantraCssSelector>(std::move(First));
    while (true) {
        const bool Skipped = SkipWhitespace(FT, FI);
        // Whitespace alone is the descendant combinator, but an explicit one after it takes over,
        // so "a > b" and "a>b" read the same.
        int32_t Comb = Skipped ? 32 : 0;
        const TLantraCssToken* T = At(FI);
        if (Is(T, '>') || Is(T, '+') || Is(T, '~')) {
            Comb = T->Kind;
            ++FI;
            SkipWhitespace(FT, FI);
        }
        // Trailing whitespace is harmless here, while "a >" ends with Comb 62 and is refused.
        if (AtEnd()) return (Comb == 0 || Comb == 32) ? std::move(Chain) : nullptr;
        // The compound stopped at a token it could not read and no combinator follows, as in "a!".
        if (Comb == 0) return nullptr;
        auto Next = ParseCompound();
        if (!Next) return nullptr;
        auto Link = std::make_unique<TLantraCssSelector>(std::move(Next));
        Link->Combinator = Comb;
        Link->Left = std::move(Chain);
        Chain = std::move(Link);
    }
}

// Reads "a", "*", "|a", "ns|a" or "*|a". HasType stays false, and nothing is consumed, when the
// piece does not begin with a type selector.
void TSelectorReader::ParseTypeSelector(TLantraCompoundSelector& C, bool& HasType)
{
    const TLantraCssToken* T0 = At(FI);
    auto IsName = [](const TLantraCssToken* T) { return T && (T->Kind == ctIdent || T->IsDelim('*')); };
    auto NameText = [](const TLantraCssToken* T) { return T->Kind == ctIdent ? T->Text : std::string("*"); };
    if (Is(T0, '|')) {
        if (IsName(At(FI + 1))) {
            C.Prefix = LantraEmptyNameId;
            C.Tag = StringIdOf(NameText(At(FI + 1)));
            FI += 2;
            HasType = true;
        }
        return;
    }
    if (!IsName(T0)) return;
    // Both the bar and a name after it are required; otherwise only the first name is taken and
    // the bar is left, which makes ParseComplex fail.
    if (Is(At(FI + 1), '|') && IsName(At(FI + 2))) {
        C.Prefix = StringIdOf(NameText(T0));
        C.Tag = StringIdOf(NameText(At(FI + 2)));
        FI += 3;
    } else {
        C.Tag = StringIdOf(NameText(T0));
        FI += 1;
    }
    HasType = true;
}

// The order is fixed: type, then subclasses, then pseudo-elements, each of which may be followed
// by pseudo-classes only. In "p::before.x" the compound ends before ".x", and ParseComplex then
// rejects the selector.
std::unique_ptr<TLantraCompoundSelector> TSelectorReader::ParseCompound()
{
    auto C = std::make_unique<TLantraCompoundSelector>();
    bool HasType = false;
    ParseTypeSelector(*C, HasType);
    while (ParseSubclass(*C)) {}
    while (ParsePseudoElement(*C))
        while (ParsePseudoClass(*C)) {}
    // Nothing at all was read, which is how an empty piece or a stray combinator is noticed.
    if (!HasType && C->Simple.empty()) return nullptr;
    // With the universal tag, ".x" gets no type point in CalcSpecificity.
    if (!HasType) C->Tag = LantraUniversalId;
    return C;
}

// Selectors 4, 6.4: the contents of a [] block. Null when the block is not a valid attribute selector.
std::unique_ptr<TLantraAttrSelector> ParseAttribute(TLantraCssTokenSpan T)
{
    size_t I = 0;
    auto At = [&](size_t K) -> const TLantraCssToken* { return K < T.size() ? T[K].get() : nullptr; };
    auto IsIdent = [](const TLantraCssToken* X) { return X && X->Kind == ctIdent; };
    SkipWhitespace(T, I);
    int32_t Prefix = LantraEmptyNameId;
    std::string Name;
    // The prefixed forms come first and insist on an identifier after the bar. In "[lang|=en]" the
    // bar is followed by "=", so the second form does not match, lang is taken as a plain name and
    // the bar is left for the operator.
    if (At(I) && At(I)->IsDelim('|') && IsIdent(At(I + 1))) {
        Name = At(I + 1)->Text;
        I += 2;
    } else if (At(I) && (IsIdent(At(I)) || At(I)->IsDelim('*')) && At(I + 1) && At(I + 1)->IsDelim('|') &&
               IsIdent(At(I + 2))) {
        Prefix = StringIdOf(At(I)->Kind == ctIdent ? At(I)->Text : std::string("*"));
        Name = At(I + 2)->Text;
        I += 3;
    } else if (IsIdent(At(I))) {
        Name = At(I)->Text;
        I += 1;
    } else {
        return nullptr;
    }
    auto A = std::make_unique<TLantraAttrSelector>(skAttribute, StringIdOf(Name));
    A->Prefix = Prefix;
    const std::string Lowered = LowerCaseAscii(Name);
    SkipWhitespace(T, I);
    // Presence only, as in "[disabled]": Op stays 0 and Value empty.
    if (I >= T.size()) return A;
    const TLantraCssToken* M = At(I);
    if (M->IsDelim('=')) {
        A->Op = '=';
        ++I;
    } else if ((M->IsDelim('~') || M->IsDelim('|') || M->IsDelim('^') || M->IsDelim('$') || M->IsDelim('*')) &&
               At(I + 1) && At(I + 1)->IsDelim('=')) {
        // Two-character operators are stored by their first character, so "^=" becomes the code of
        // "^".
        A->Op = M->Kind;
        I += 2;
    } else {
        return nullptr;
    }
    SkipWhitespace(T, I);
    const TLantraCssToken* V = At(I);
    if (!V || (V->Kind != ctString && V->Kind != ctIdent)) return nullptr;
    A->Value = V->Text;
    ++I;
    SkipWhitespace(T, I);
    // 0 when no modifier was written, 1 for i, 2 for s.
    int Modifier = 0;
    if (IsIdent(At(I))) {
        const std::string Mod = LowerCaseAscii(At(I)->Text);
        if (Mod == "i")
            Modifier = 1;
        else if (Mod == "s")
            Modifier = 2;
        else
            return nullptr;
        ++I;
        SkipWhitespace(T, I);
    }
    if (I < T.size()) return nullptr;
    // An explicit modifier beats the attribute list: "[type=A]" ignores case because type is
    // listed, "[type=A s]" does not.
    A->CaseInsensitive = Modifier == 1 || (Modifier == 0 && IsCaseInsensitiveAttribute(Lowered));
    // Lowered once here; a matcher has to lower only the element's side.
    if (A->CaseInsensitive) A->Value = LowerCaseAscii(A->Value);
    return A;
}

// Tries an attribute block, an id, a class and last a pseudo-class. A malformed one returns false,
// which ends the compound in front of it.
bool TSelectorReader::ParseSubclass(TLantraCompoundSelector& C)
{
    const TLantraCssToken* T = At(FI);
    if (!T) return false;
    if (T->Kind == ctSquareBlock) {
        auto A = ParseAttribute(T->Children);
        if (!A) return false;
        C.Simple.push_back(std::move(A));
        ++FI;
        return true;
    }
    if (T->Kind == ctHash) {
        // "#1a" is a valid hash token but not an identifier, so it cannot be an id selector.
        if (!T->HashIsId) return false;
        const std::string N = CaseName(T->Text);
        auto A = std::make_unique<TLantraAttrSelector>(skId, InternStringId(N));
        A->Value = N;
        C.Simple.push_back(std::move(A));
        ++FI;
        return true;
    }
    if (Is(T, '.')) {
        if (!IsIdent(At(FI + 1))) return false;
        const std::string N = CaseName(At(FI + 1)->Text);
        auto A = std::make_unique<TLantraAttrSelector>(skClass, InternStringId(N));
        A->Value = N;
        C.Simple.push_back(std::move(A));
        FI += 2;
        return true;
    }
    return ParsePseudoClass(C);
}

// Handles one colon followed by a listed name or by a grouped function. ":before" and "::before"
// both fail here, which leaves them to ParsePseudoElement.
bool TSelectorReader::ParsePseudoClass(TLantraCompoundSelector& C)
{
    if (!Is(At(FI), ':')) return false;
    const TLantraCssToken* T = At(FI + 1);
    if (!T) return false;
    if (T->Kind == ctIdent) {
        std::string N = LowerCaseAscii(T->Text);
        if (!IsKeyword(N, PlainPseudoClasses)) return false;
        // Two names are folded into their near equivalents, so the model holds only link and focus
        // for them.
        if (N == "any-link")
            N = "link";
        else if (N == "focus-visible")
            N = "focus";
        C.Simple.push_back(std::make_unique<TLantraAttrSelector>(skPseudoClass, StringIdOf(N)));
        FI += 2;
        return true;
    }
    if (T->Kind != ctFunctionValue) return false;
    const std::string N = LowerCaseAscii(T->Text);
    const TLantraCssTokenSpan Args = T->Children;
    std::unique_ptr<TLantraAttrSelector> A;
    if (N == "nth-child" || N == "nth-last-child" || N == "nth-of-type" || N == "nth-last-of-type") {
        const bool AllowOf = N == "nth-child" || N == "nth-last-child";
        // Stays at the argument count when there is no "of". For "2n+1 of .x" the text before "of"
        // goes to ParseNth and the tokens after it become the selector list. The of-type forms do
        // not look for "of", so there it reaches ParseNth and fails.
        size_t OfAt = Args.size();
        if (AllowOf)
            for (size_t k = 0; k < Args.size(); ++k)
                if (Args[k]->Kind == ctIdent && SameTextAscii(Args[k]->Text, "of")) {
                    OfAt = k;
                    break;
                }
        A = std::make_unique<TLantraAttrSelector>(skPseudoClass, StringIdOf(N));
        if (!ParseNth(TokensToText(Args.subspan(0, OfAt)), A->NthA, A->NthB)) return false;
        if (OfAt < Args.size())
            A->Selectors = std::make_unique<TLantraSelectorList>(
                ParseSelectorList(Args.subspan(OfAt + 1), spForgiving | spNoPseudoElements, FQuirks));
    } else if (N == "is" || N == "where") {
        // ":where" shares the id of ":is"; IsWhere alone tells them apart, and CalcSpecificity
        // uses it to count nothing.
        A = std::make_unique<TLantraAttrSelector>(skPseudoClass, lsid_is);
        A->IsWhere = N == "where";
        A->Selectors =
            std::make_unique<TLantraSelectorList>(ParseSelectorList(Args, spForgiving | spNoPseudoElements, FQuirks));
    } else if (N == "not") {
        A = std::make_unique<TLantraAttrSelector>(skPseudoClass, lsid_not);
        A->Selectors = std::make_unique<TLantraSelectorList>(ParseSelectorList(Args, spNoPseudoElements, FQuirks));
        // ":not" is not forgiving: one bad argument, or none, gives an empty list and invalidates
        // the selector, while ":is()" is accepted with an empty list.
        if (A->Selectors->empty()) return false;
    } else if (N == "lang") {
        A = std::make_unique<TLantraAttrSelector>(skPseudoClass, lsid_lang);
        A->Value = TokensToText(Args);
    } else {
        return false;
    }
    C.Simple.push_back(std::move(A));
    FI += 2;
    return true;
}

// Accepts one colon or two before the name, and no names but before and after.
bool TSelectorReader::ParsePseudoElement(TLantraCompoundSelector& C)
{
    size_t K = FI;
    if (!Is(At(K), ':')) return false;
    ++K;
    if (Is(At(K), ':')) ++K;
    const TLantraCssToken* T = At(K);
    if (!IsIdent(T)) return false;
    const std::string N = LowerCaseAscii(T->Text);
    if (N != "before" && N != "after") return false;
    C.Simple.push_back(std::make_unique<TLantraAttrSelector>(skPseudoElement, StringIdOf(N)));
    FI = K + 1;
    return true;
}

// Searches the compounds of the chain but not nested lists, because those were already parsed with
// spNoPseudoElements.
bool HasPseudoElement(const TLantraCssSelector& S)
{
    for (const TLantraCssSelector* L = &S; L; L = L->Left.get())
        for (const auto& A : L->Compound->Simple)
            if (A->Kind == skPseudoElement) return true;
    return false;
}

// Tests a range of ids, so the order in which the lsid_ constants are declared matters: an id
// placed between lsid_root and lsid_lang counts as static.
bool IsStaticPseudoClass(int32_t Id)
{
    return (Id >= lsid_root && Id <= lsid_lang) || Id == lsid_empty;
}

// The whole text must be an optional sign and digits, without spaces. V is written only on
// success.
bool ParseInt32(const std::string& T, int32_t& V)
{
    if (T.empty()) return false;
    size_t i = 0;
    bool Neg = false;
    if (T[0] == '+' || T[0] == '-') {
        Neg = T[0] == '-';
        i = 1;
    }
    if (i >= T.size()) return false;
    int64_t Acc = 0;
    for (; i < T.size(); ++i) {
        if (T[i] < '0' || T[i] > '9') return false;
        Acc = Acc * 10 + (T[i] - '0');
        // One more than INT32_MAX is let through so that "-2147483648" can be read; the check
        // after the sign is applied refuses the positive 2147483648. Stopping here also keeps Acc
        // from overflowing on long input.
        if (Acc > static_cast<int64_t>(INT32_MAX) + 1) return false;
    }
    if (Neg) Acc = -Acc;
    if (Acc > INT32_MAX || Acc < INT32_MIN) return false;
    V = static_cast<int32_t>(Acc);
    return true;
}

} // namespace

// Without spForgiving one bad piece empties the whole list, so an empty result means invalid. With
// it bad pieces are dropped: "a, , b" gives two selectors instead of none.
TLantraSelectorList ParseSelectorList(TLantraCssTokenSpan Tokens, int Flags, int QuirksMode)
{
    TLantraSelectorList List;
    for (const TLantraCssTokenSpan& Piece : SplitByComma(Tokens)) {
        TSelectorReader R(Piece, QuirksMode);
        std::unique_ptr<TLantraCssSelector> S = R.ParseComplex();
        if (S && (Flags & spNoPseudoElements) && HasPseudoElement(*S)) S.reset();
        if (!S) {
            if (Flags & spForgiving) continue;
            List.clear();
            return List;
        }
        List.push_back(std::move(S));
    }
    return List;
}

// Selectors 4, 17 calculating a selector's specificity (a stays 0; b ids; c classes,
// attributes and pseudo-classes; d types and pseudo-elements).
void CalcSpecificity(TLantraCssSelector& S)
{
    // Reset first, so a repeated call does not add to the earlier result.
    S.Specificity = {};
    S.Dynamic = false;
    if (S.Compound->Tag != LantraUniversalId) S.Specificity.D = 1;
    for (const auto& A : S.Compound->Simple) {
        if (A->Kind == skPseudoClass && !IsStaticPseudoClass(A->Name)) S.Dynamic = true;
        if (A->Kind == skId) {
            ++S.Specificity.B;
        } else if (A->Kind == skPseudoElement) {
            ++S.Specificity.D;
        } else if (A->Kind == skPseudoClass && A->Selectors) {
            // ":is" and ":not" count only as their strongest argument; an nth form with "of"
            // counts as a pseudo-class as well. For "#a:is(.b, p.c)" the id gives B = 1 and the
            // stronger argument adds C = 1 and D = 1.
            if (A->Name != lsid_is && A->Name != lsid_not) ++S.Specificity.C;
            TLantraSpecificity Max;
            for (const auto& Sub : *A->Selectors) {
                CalcSpecificity(*Sub);
                if (CompareSpecificity(Sub->Specificity, Max) > 0) Max = Sub->Specificity;
                if (Sub->Dynamic) S.Dynamic = true;
            }
            if (!A->IsWhere) AddSpecificity(S.Specificity, Max);
        } else {
            ++S.Specificity.C;
        }
    }
    // Each Left gets its own total first, so every node ends up with the sum of itself and all
    // that stands left of it.
    if (S.Left) {
        CalcSpecificity(*S.Left);
        AddSpecificity(S.Specificity, S.Left->Specificity);
        if (S.Left->Dynamic) S.Dynamic = true;
    }
}

// Compares field by field without carrying over: one id outranks twenty classes.
int CompareSpecificity(const TLantraSpecificity& X, const TLantraSpecificity& Y)
{
    if (X.A != Y.A) return X.A < Y.A ? -1 : 1;
    if (X.B != Y.B) return X.B < Y.B ? -1 : 1;
    if (X.C != Y.C) return X.C < Y.C ? -1 : 1;
    if (X.D != Y.D) return X.D < Y.D ? -1 : 1;
    return 0;
}

void AddSpecificity(TLantraSpecificity& T, const TLantraSpecificity& S)
{
    T.A += S.A;
    T.B += S.B;
    T.C += S.C;
    T.D += S.D;
}

void SortSelectors(TLantraCssSelectorRefs& Selectors)
{
    // Reads the stored Specificity, so CalcSpecificity must have run on each entry.
    std::stable_sort(Selectors.begin(), Selectors.end(), [](const TLantraCssSelector* X, const TLantraCssSelector* Y) {
        const int C = CompareSpecificity(X->Specificity, Y->Specificity);
        return C != 0 ? C < 0 : X->Order < Y->Order;
    });
}

// An empty Name matches any simple selector of that Kind. Arguments of ":is", ":not" and the like
// are not searched.
bool ContainsSimple(const TLantraCssSelector& S, uint8_t Kind, const std::string& Name)
{
    for (const TLantraCssSelector* L = &S; L; L = L->Left.get())
        for (const auto& A : L->Compound->Simple)
            if (A->Kind == Kind && (Name.empty() || SameTextAscii(StringIdName(A->Name), Name))) return true;
    return false;
}

// CSS Syntax 3, 6 the an+b microsyntax, read from its serialised text.
bool ParseNth(const std::string& Text, int32_t& A, int32_t& B)
{
    // Cleared at once, so a failed parse leaves both at 0.
    A = B = 0;
    const std::string T = LowerCaseAscii(TrimChars(Text, WhiteSpaceChars));
    if (T == "even") {
        A = 2;
        return true;
    }
    if (T == "odd") {
        A = 2;
        B = 1;
        return true;
    }
    const size_t N = T.find('n');
    int32_t Va = 0, Vb = 0;
    // No "n" means a plain position: "5" gives A = 0 and B = 5.
    if (N == std::string::npos) {
        if (!ParseInt32(T, Vb)) return false;
    } else {
        const std::string Before = T.substr(0, N);
        // A bare sign or nothing stands for one: "-n+3" gives A = -1 and B = 3.
        if (Before.empty() || Before == "+")
            Va = 1;
        else if (Before == "-")
            Va = -1;
        else if (!ParseInt32(Before, Va))
            return false;
        std::string After = TrimChars(T.substr(N + 1), WhiteSpaceChars);
        if (!After.empty()) {
            if (After[0] == '+' || After[0] == '-') {
                // Removes the spaces between sign and digits, which ParseInt32 would refuse: "2n +
                // 1" leaves "+ 1", which becomes "+1".
                size_t k = 1;
                while (k < After.size() && WhiteSpaceChars.find(After[k]) != std::string_view::npos) ++k;
                After.erase(1, k - 1);
            }
            if (!ParseInt32(After, Vb)) return false;
        }
    }
    A = Va;
    B = Vb;
    return true;
}

} // namespace lantra
