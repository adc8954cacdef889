/*
 * Turns CSS text or tokens into selectors that point at declaration blocks, and files those
 * selectors into buckets for matching. Parse and ParseRules first take over the caller's media
 * guard, then send each raw rule through AddRawRule, which comes back through AddRules for the
 * contents of @media, @layer and @supports blocks. Prepare belongs after the last rule: a selector
 * added later is missing from the buckets until the index is rebuilt. Selectors and the buckets
 * hold plain pointers into objects the sheet owns, so they must not outlive it.
 */
#include "Lantra.Stylesheet.h"

#include <algorithm>

#include "Lantra.StringId.h"
#include "Lantra.Types.h"

namespace lantra {

namespace {

// Bounds the mutual recursion of EvaluateSupports and SupportsCondition: a term at depth 256 is
// still evaluated, one at 257 counts as unsupported.
constexpr int MaxSupportsDepth = 256;

} // namespace

TLantraStylesheet::~TLantraStylesheet()
{
    // The sheet owns the query lists; no guard may free them again.
    for (auto& G : FGuards) G->OwnsLists = false;
}

// Ownership passes by raw pointer, so a guard already held is recognised and skipped; ParseRules
// can therefore be called repeatedly with the same guard without it being freed twice.
void TLantraStylesheet::Adopt(TLantraMediaQueryListList* Guard)
{
    if (!Guard) return;
    for (const auto& G : FGuards)
        if (G.get() == Guard) return;
    // The lists move to the sheet because guards of nested @media rules point at them too.
    // Clearing the flag leaves a single owner.
    if (Guard->OwnsLists) {
        for (TLantraMediaQueryList* L : Guard->Lists) FQueryLists.emplace_back(L);
        Guard->OwnsLists = false;
    }
    FGuards.emplace_back(Guard);
}

void TLantraStylesheet::Parse(std::string_view Css, const std::string& BaseUrl, int Quirks,
                              std::unique_ptr<TLantraMediaQueryListList> Guard, bool TopLevel)
{
    // FGuards owns the guard from here on; the raw pointer is kept to tag every selector read
    // below.
    TLantraMediaQueryListList* G = Guard.release();
    Adopt(G);
    // Rule by rule, each used while its tokens are still in cache.
    TLantraCssRuleReader Reader(Css, TopLevel);
    while (TLantraCssRawRulePtr R = Reader.Next()) AddRawRule(*R, BaseUrl, Quirks, G);
}

void TLantraStylesheet::ParseRules(TLantraCssTokenSpan Tokens, const std::string& BaseUrl, int Quirks,
                                   TLantraMediaQueryListList* Guard, bool TopLevel)
{
    Adopt(Guard);
    AddRules(ParseListOfRules(Tokens, TopLevel), BaseUrl, Quirks, Guard);
}

// The rules are taken apart: their tokens move into the sheet's selectors and values.
void TLantraStylesheet::AddRules(TLantraCssRawRuleList Rules, const std::string& BaseUrl, int Quirks,
                                 TLantraMediaQueryListList* Guard)
{
    for (auto& R : Rules) AddRawRule(*R, BaseUrl, Quirks, Guard);
}

void TLantraStylesheet::AddRawRule(TLantraCssRawRule& R, const std::string& BaseUrl, int Quirks,
                                   TLantraMediaQueryListList* Guard)
{
    if (!R.IsAtRule) {
        AddRule(std::move(R), BaseUrl, Quirks, Guard);
        return;
    }
    const int32_t Id = StringIdOf(LowerCaseAscii(R.Name));
    switch (Id) {
    case lsid_media:
        AddMediaRule(R, BaseUrl, Quirks, Guard);
        break;
    // The statement form, which only names layers, has no block and adds nothing.
    case lsid_layer:
        // Layer names have no effect: layered rules keep plain source order.
        if (R.Block) AddRules(ParseListOfRules(std::move(R.Block->Children), false), BaseUrl, Quirks, Guard);
        break;
    // Decided once, while parsing: rules under a false condition never enter the sheet, whereas
    // @media rules are always stored and carry a guard.
    case lsid_supports:
        if (R.Block && EvaluateSupports(R.Prelude, 0))
            AddRules(ParseListOfRules(std::move(R.Block->Children), false), BaseUrl, Quirks, Guard);
        break;
    case lsid_font_face:
        if (R.Block && FontFaces)
            if (auto E = ParseFontFace(R.Block->Children, BaseUrl)) FontFaces->push_back(std::move(E));
        break;
    default:
        break; // charset, import and unknown at-rules
    }
}

bool TLantraStylesheet::AddRule(TLantraCssRawRule&& Rule, const std::string& BaseUrl, int Quirks,
                                TLantraMediaQueryListList* Guard)
{
    // A rule's prelude comes from the rule parser, which has grouped it already.
    TLantraSelectorList List = ParseSelectorList(Rule.Prelude, 0, Quirks);
    // A prelude that yields no selectors drops the whole rule before its declarations are parsed.
    if (List.empty()) return false;
    auto Style = std::make_unique<TLantraStyle>();
    if (Rule.Block) Style->AddDeclarationList(std::move(Rule.Block->Children), BaseUrl);
    Style->LendValues();
    // The style lives on the heap, so this pointer stays good when FStyles grows. All selectors of
    // the list share the one style: "h1, h2 {...}" gives two selectors and one block.
    TLantraStyle* S = Style.get();
    FStyles.push_back(std::move(Style));
    for (auto& Sel : List) {
        Sel->Style = S;
        Sel->Media = Guard;
        CalcSpecificity(*Sel);
        AddSelector(std::move(Sel));
    }
    return true;
}

void TLantraStylesheet::AddMediaRule(TLantraCssRawRule& Rule, const std::string& BaseUrl, int Quirks,
                                     TLantraMediaQueryListList* Enclosing)
{
    if (!Rule.Block) return;
    FQueryLists.push_back(ParseMediaQueryTokens(Rule.Prelude));
    TLantraMediaQueryList* List = FQueryLists.back().get();
    auto Guard = std::make_unique<TLantraMediaQueryListList>();
    // FQueryLists owns the new list, and the enclosing ones already have an owner, so this guard
    // only refers to them. For @media B inside @media A it holds A and B, which lets it be
    // evaluated without consulting the outer guard.
    Guard->OwnsLists = false;
    if (Enclosing)
        for (TLantraMediaQueryList* L : Enclosing->Lists) Guard->AddShared(L);
    Guard->AddShared(List);
    TLantraMediaQueryListList* G = Guard.get();
    FGuards.push_back(std::move(Guard));
    AddRules(ParseListOfRules(std::move(Rule.Block->Children), false), BaseUrl, Quirks, G);
}

void TLantraStylesheet::AddSelector(std::unique_ptr<TLantraCssSelector> Selector)
{
    // Numbers go to selectors, not rules: "h1, h2" as the first rule takes 0 and 1.
    Selector->Order = FRuleCounter++;
    Selectors.push_back(Selector.get());
    FOwnedSelectors.push_back(std::move(Selector));
}

void TLantraStylesheet::Prepare()
{
    // Sorting comes first because BuildIndex walks Selectors in order, so every bucket inherits
    // that order.
    SortSelectors(Selectors);
    BuildIndex();
}

void TLantraStylesheet::ClearIndex()
{
    FByTag.clear();
    FByClass.clear();
    FById.clear();
    FUniversal.clear();
    FIndexed = false;
}

// Each selector lands in exactly one bucket, by id, else class, else tag, else universal.
// "div.note#top" is found only under its id, so a matcher has to consult all four kinds for an
// element.
void TLantraStylesheet::BuildIndex()
{
    ClearIndex();
    for (TLantraCssSelector* S : Selectors) {
        const TLantraCompoundSelector& C = *S->Compound;
        const TLantraAttrSelector* Id = nullptr;
        const TLantraAttrSelector* Class = nullptr;
        // Only the first id and first class count: ".a.b" is filed under "a" alone, so an element
        // with both classes meets it once.
        for (const auto& A : C.Simple) {
            if (A->Kind == skId && !Id) Id = A.get();
            if (A->Kind == skClass && !Class) Class = A.get();
        }
        if (Id)
            FById[Id->Name].push_back(S);
        else if (Class)
            FByClass[Class->Name].push_back(S);
        else if (C.Tag != LantraUniversalId)
            FByTag[C.Tag].push_back(S);
        else
            FUniversal.push_back(S);
    }
    FIndexed = true;
}

namespace {

// Null means either no index or no selectors under that id; Indexed() tells the two apart. The
// result points into the map and is invalid after ClearIndex or BuildIndex.
const TLantraCssSelectorRefs* Bucket(const std::unordered_map<int32_t, TLantraCssSelectorRefs>& M, int32_t Id,
                                     bool Indexed)
{
    if (!Indexed) return nullptr;
    const auto It = M.find(Id);
    return It == M.end() ? nullptr : &It->second;
}

} // namespace

const TLantraCssSelectorRefs* TLantraStylesheet::SelectorsByTag(int32_t Id) const
{
    return Bucket(FByTag, Id, FIndexed);
}
const TLantraCssSelectorRefs* TLantraStylesheet::SelectorsByClass(int32_t Id) const
{
    return Bucket(FByClass, Id, FIndexed);
}
const TLantraCssSelectorRefs* TLantraStylesheet::SelectorsById(int32_t Id) const
{
    return Bucket(FById, Id, FIndexed);
}

void TLantraStylesheet::UpdateMedia(const TLantraMediaFeatures& Features)
{
    for (auto& G : FGuards) G->Update(Features);
}

bool TLantraStylesheet::MediaDiffers(const TLantraMediaFeatures& A, const TLantraMediaFeatures& B) const
{
    // Guards are compared by their overall outcome, and the first that changes settles it. A sheet
    // without guards never differs.
    for (const auto& G : FGuards)
        if (G->AllMatch(A) != G->AllMatch(B)) return true;
    return false;
}

// CSS Conditional 3, 6.1: <supports-condition>.
bool TLantraStylesheet::EvaluateSupports(TLantraCssTokenSpan Tokens, int Depth) const
{
    // With whitespace gone, terms sit at even positions and the joining words at odd ones.
    std::vector<const TLantraCssToken*> T;
    for (const auto& X : Tokens)
        if (X->Kind != ctWhitespace) T.push_back(X.get());
    if (T.empty()) return false;
    // "not" takes exactly one term, so "not (a) and (b)", with four tokens, is false.
    if (T[0]->LowerName() == "not")
        return T.size() == 2 && (T[1]->Kind == ctParenBlock || T[1]->Kind == ctFunctionValue) &&
               !SupportsCondition(*T[1], Depth);
    if (T.size() % 2 == 0) return false;
    bool R = SupportsCondition(*T[0], Depth);
    std::string Word;
    for (size_t i = 1; i + 1 < T.size(); i += 2) {
        const std::string W = T[i]->LowerName();
        // No early exit once the result is settled: a wrong word further on, or "and" mixed with
        // "or" at one level, makes the whole condition false.
        if (W != "and" && W != "or") return false;
        if (!Word.empty() && W != Word) return false;
        Word = W;
        const bool Term = SupportsCondition(*T[i + 1], Depth);
        R = W == "and" ? (R && Term) : (R || Term);
    }
    return R;
}

bool TLantraStylesheet::SupportsCondition(const TLantraCssToken& T, int Depth) const
{
    if (!T.IsBlock() || Depth > MaxSupportsDepth) return false;
    if (T.Kind == ctFunctionValue) {
        if (LowerCaseAscii(T.Text) != "selector") return false;
        return !ParseSelectorList(T.Children, 0, 0).empty();
    }
    if (T.Kind != ctParenBlock) return false;
    size_t i = 0;
    SkipWhitespace(T.Children, i);
    if (i >= T.Children.size()) return false;
    size_t j = i + 1;
    SkipWhitespace(T.Children, j);
    // A name followed by a colon, blanks allowed around both, is a declaration test; anything else
    // in parentheses is read as a nested condition one level deeper.
    if (T.Children[i]->Kind == ctIdent && j < T.Children.size() && T.Children[j]->IsDelim(':')) {
        const std::string& Name = T.Children[i]->Text;
        // Custom properties skip the known-property range check, but need at least one character
        // after the two dashes.
        const bool Custom = Name.size() >= 3 && Name[0] == '-' && Name[1] == '-';
        const int32_t Id = StringIdOf(LowerCaseAscii(Name));
        if (!Custom && (Id < LantraFirstPropertyId || Id > LantraLastPropertyId)) return false;
        // The declaration is tried on a throwaway style: it is supported if parsing leaves at
        // least one property there.
        TLantraStyle Probe;
        Probe.AddDeclarationList(T.Children, std::string());
        return !Probe.Properties().empty();
    }
    return EvaluateSupports(T.Children, Depth + 1);
}

} // namespace lantra
