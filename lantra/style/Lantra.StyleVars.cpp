// Custom properties and var() substitution (CSS Custom Properties Level 1, 3), guarded against
// cycles, deep nesting and runaway growth.

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "Lantra.Element.h"
#include "Lantra.StringId.h"
#include "Lantra.Style.h"
#include "Lantra.Types.h"

namespace lantra {

namespace {

struct TVarSubstState {
    int32_t Budget = 65536;
    bool Failed = false;
    bool UrlSeen = false;
    std::string BaseUrl;
    // Text substitution separates inserted tokens where they would merge ("1px 2px" stays two values).
    bool SeparateInserted = false;
    // The failure came from a reference cycle or a chain too long, which CSS Variables 1, 2.3
    // makes a property of the custom properties involved, not of the value that met them.
    bool Cyclic = false;
    // Custom properties of the element already known to fail when referenced from a property's
    // own value (the first level of the visited stack); null where nothing is remembered.
    std::unordered_set<int32_t>* KnownCyclic = nullptr;
};

thread_local uint64_t VarExpansions = 0;

// The token list of the nearest custom property Id on the element or an ancestor; null when none.
const TLantraCssTokenList* FindCustomProperty(const TLantraElement* E, int32_t Id)
{
    for (; E; E = E->Parent()) {
        const TLantraStyle* S = E->DeclaredStyle();
        if (!S) return nullptr;
        const TLantraPropertyValue* V = S->GetProperty(Id);
        if (V && V->Kind == vkTokens && V->Tokens) return V->Tokens.get();
    }
    return nullptr;
}

int32_t CountTokens(const TLantraCssTokenList& Tokens, int32_t Depth, int32_t& MaxDepth)
{
    if (Depth > MaxDepth) MaxDepth = Depth;
    int32_t N = static_cast<int32_t>(Tokens.size());
    for (const auto& T : Tokens)
        if (T->IsBlock() && !T->Children.empty()) N += CountTokens(T->Children, Depth + 1, MaxDepth);
    return N;
}

bool ContainsUrl(const TLantraCssTokenList& Tokens)
{
    for (const auto& T : Tokens) {
        if (T->Kind == ctUrl || (T->Kind == ctFunctionValue && T->Text == "url")) return true;
        if (T->IsBlock() && ContainsUrl(T->Children)) return true;
    }
    return false;
}

std::string FindDeclaringBaseUrl(const TLantraElement* E, int32_t Id, const TLantraCssTokenList* V)
{
    for (; E; E = E->Parent()) {
        const TLantraStyle* S = E->DeclaredStyle();
        if (!S) break;
        const TLantraPropertyValue* P = S->GetProperty(Id);
        if (P && P->Kind == vkTokens && P->Tokens.get() == V) return P->Text;
    }
    return {};
}

bool IsOneOf(int32_t Kind, std::initializer_list<int32_t> Kinds)
{
    return std::find(Kinds.begin(), Kinds.end(), Kind) != Kinds.end();
}

// CSS Syntax 3, 9 serialization: whether two adjacent tokens written without anything between
// them would read back as other tokens ("1px" "2px" as "1px2px"). Grouped functions and blocks
// count as their opening token on the right.
bool NeedsSeparation(const TLantraCssToken& A, const TLantraCssToken& B)
{
    const int32_t R = B.Kind == ctFunctionValue ? ctFunction : B.Kind == ctParenBlock ? '(' : B.Kind;
    const std::initializer_list<int32_t> Numeric = {ctNumber, ctPercentage, ctDimension};
    const bool IdentLike = IsOneOf(R, {ctIdent, ctFunction, ctUrl, ctBadUrl});
    switch (A.Kind) {
    case ctIdent:
        return IdentLike || IsOneOf(R, Numeric) || IsOneOf(R, {'-', ctCdc, '('});
    case ctAtKeyword:
    case ctHash:
    case ctDimension:
        return IdentLike || IsOneOf(R, Numeric) || IsOneOf(R, {'-', ctCdc});
    case '#':
    case '-':
        return IdentLike || IsOneOf(R, Numeric) || R == '-';
    case ctNumber:
        return IdentLike || IsOneOf(R, Numeric) || R == '%';
    case '@':
        return IdentLike || IsOneOf(R, {'-', ctCdc});
    case '.':
    case '+':
        return IsOneOf(R, Numeric);
    case '/':
        return R == '*';
    default:
        return false;
    }
}

// Replaces the token at At by Insert. With Separate, a blank goes wherever an inserted token
// would otherwise merge with its neighbour when the list is written out as text. The run is
// built first and spliced in once: a large custom property must not cost a shift per blank.
void InsertTokens(TLantraCssTokenList& Tokens, size_t At, TLantraCssTokenList&& Insert, bool Separate)
{
    const TLantraCssToken* Prev = At > 0 ? Tokens[At - 1].get() : nullptr;
    const TLantraCssToken* Next = At + 1 < Tokens.size() ? Tokens[At + 1].get() : nullptr;
    auto Blank = [] {
        auto Ws = std::make_unique<TLantraCssToken>(ctWhitespace);
        Ws->Source.assign(1, ' ');
        return Ws;
    };
    TLantraCssTokenList Run;
    Run.reserve(Insert.size() + 2);
    for (auto& T : Insert) {
        if (Separate && Prev && NeedsSeparation(*Prev, *T)) Run.push_back(Blank());
        Prev = T.get();
        Run.push_back(std::move(T));
    }
    if (Separate && !Run.empty() && Next && NeedsSeparation(*Prev, *Next)) Run.push_back(Blank());
    Tokens.erase(Tokens.begin() + static_cast<std::ptrdiff_t>(At));
    Tokens.insert(Tokens.begin() + static_cast<std::ptrdiff_t>(At), std::make_move_iterator(Run.begin()),
                  std::make_move_iterator(Run.end()));
}

bool SubstituteFirstVar(TLantraCssTokenList& Tokens, const TLantraElement* E, std::vector<int32_t>& Visited,
                        int32_t Depth, TVarSubstState& State)
{
    for (size_t i = 0; i < Tokens.size(); ++i) {
        TLantraCssToken& T = *Tokens[i];
        if (T.Kind == ctFunctionValue && T.Text == "var") {
            TLantraCssTokenList Args = CloneTokens(T.Children);
            if (!IsValidVarArgs(Args)) return false;
            const int32_t Id = StringIdOf(Args[0]->Text);
            const bool FirstLevel = State.KnownCyclic && Visited.size() == 1;
            if (Visited.size() > 255 || std::find(Visited.begin(), Visited.end(), Id) != Visited.end() ||
                (FirstLevel && State.KnownCyclic->count(Id))) {
                State.Failed = true;
                State.Cyclic = true;
                return false;
            }
            if (const TLantraCssTokenList* V = FindCustomProperty(E, Id)) {
                int32_t MaxDepth = 0;
                State.Budget -= CountTokens(*V, Depth, MaxDepth);
                if (State.Budget < 0 || MaxDepth > 256) {
                    State.Failed = true;
                    return false;
                }
                if (!State.UrlSeen && ContainsUrl(*V)) {
                    State.UrlSeen = true;
                    State.BaseUrl = FindDeclaringBaseUrl(E, Id, V);
                }
                ++VarExpansions;
                TLantraCssTokenList Copy = CloneTokens(*V);
                Visited.push_back(Id);
                while (SubstituteFirstVar(Copy, E, Visited, Depth, State)) {}
                Visited.pop_back();
                if (State.Failed) {
                    if (FirstLevel && State.Cyclic) State.KnownCyclic->insert(Id);
                    return false;
                }
                InsertTokens(Tokens, i, std::move(Copy), State.SeparateInserted);
                return true;
            }
            if (Args.size() < 2) return false;
            Args.erase(Args.begin(), Args.begin() + 2);
            // Fallback tokens are inserted as written; the next call reaches any var() in them.
            InsertTokens(Tokens, i, std::move(Args), false);
            return true;
        }
        if (T.IsBlock() && !T.Children.empty()) {
            if (SubstituteFirstVar(T.Children, E, Visited, Depth + 1, State)) return true;
            if (State.Failed) return false;
        }
    }
    return false;
}

// Every var() of one property's value, its own id starting the visited stack; a url that came
// from a custom property resolves against the base URL of that property's declaration.
void SubstituteAll(int32_t Id, TLantraCssTokenList& Tokens, const TLantraElement& Element, std::string& BaseUrl,
                   std::unordered_set<int32_t>& KnownCyclic)
{
    TVarSubstState State;
    State.KnownCyclic = &KnownCyclic;
    std::vector<int32_t> Visited{Id};
    while (SubstituteFirstVar(Tokens, &Element, Visited, 0, State)) {}
    if (State.UrlSeen) BaseUrl = State.BaseUrl;
}

} // namespace

bool IsValidVarArgs(TLantraCssTokenSpan Args)
{
    if (Args.empty()) return false;
    const std::string Name = IdentText(Args[0].get());
    if (Name.size() < 3 || Name[0] != '-' || Name[1] != '-') return false;
    if (Args.size() >= 2 && !Args[1]->IsDelim(',')) return false;
    if (Args.size() > 2 && !IsValidDeclarationValue(Args, 2)) return false;
    return true;
}

uint64_t VarExpansionCount()
{
    return VarExpansions;
}

bool TextHasVar(std::string_view Text)
{
    for (size_t i = 0; i + 4 <= Text.size(); ++i)
        if (LowerAsciiChar(Text[i]) == 'v' && LowerAsciiChar(Text[i + 1]) == 'a' &&
            LowerAsciiChar(Text[i + 2]) == 'r' && Text[i + 3] == '(')
            return true;
    return false;
}

namespace {

// The values var() resolves to, parsed once per resolved text: most elements of a page resolve the
// same few, and each kept a copy. The blocks live for the process, since the elements of any
// document refer to them; the bounds keep hostile pages to a few megabytes.
struct TResolvedBlocks {
    std::mutex Lock;
    std::unordered_map<std::string, std::unique_ptr<TLantraStyle>> Blocks;
    size_t KeyBytes = 0;
};
constexpr size_t MaxResolvedBlocks = 16384, MaxResolvedKey = 512, MaxResolvedKeyBytes = 4 << 20;

TResolvedBlocks& ResolvedBlocks()
{
    static TResolvedBlocks* const Blocks = new TResolvedBlocks;
    return *Blocks;
}

template <class T> void AppendRaw(std::string& Key, const T& V)
{
    Key.append(reinterpret_cast<const char*>(&V), sizeof V);
}

void AppendText(std::string& Key, const std::string& Text)
{
    AppendRaw(Key, Text.size());
    Key += Text;
}

// Every field a parse reads, so that equal keys parse alike.
void AppendKey(std::string& Key, TLantraCssTokenSpan Tokens)
{
    AppendRaw(Key, Tokens.size());
    for (const TLantraCssTokenPtr& T : Tokens) {
        AppendRaw(Key, T->Kind);
        AppendRaw(Key, T->Number);
        Key += char(char(T->NumberIsReal) + 2 * char(T->HashIsId));
        AppendText(Key, T->Text);
        AppendText(Key, T->Source);
        AppendKey(Key, T->Children);
    }
}

} // namespace

const TLantraStyle* TLantraStyle::ResolvedBlock(int32_t Id, TLantraCssTokenSpan Tokens, const std::string& BaseUrl,
                                                bool Important)
{
    // A value of relative units re-parsed for one element depends on that element.
    if (CurrentRelativeUnits) return nullptr;
    std::string Key;
    AppendRaw(Key, Id);
    Key += char(Important);
    AppendText(Key, BaseUrl);
    AppendKey(Key, Tokens);
    if (Key.size() > MaxResolvedKey) return nullptr;
    TResolvedBlocks& R = ResolvedBlocks();
    const std::lock_guard<std::mutex> Guard(R.Lock);
    const auto It = R.Blocks.find(Key);
    if (It != R.Blocks.end()) return It->second.get();
    if (R.Blocks.size() >= MaxResolvedBlocks || R.KeyBytes + Key.size() > MaxResolvedKeyBytes) return nullptr;
    auto Block = std::make_unique<TLantraStyle>();
    Block->FFixedOrder = 1;
    Block->ParseProperty(Id, Tokens, BaseUrl, Important);
    Block->FFixedOrder = 0;
    Block->LendValues();
    R.KeyBytes += Key.size();
    return R.Blocks.emplace(std::move(Key), std::move(Block)).first->second.get();
}

void TLantraStyle::ResolveVariables(TLantraElement& Element)
{
    if (!FHasVar) return;
    std::unordered_set<int32_t> KnownCyclic;
    for (int32_t Id : PropertyIds()) {
        const TLantraPropertyValue* V = GetProperty(Id);
        if (!V || !V->HasVar || V->Kind != vkTokens || !V->Tokens) continue;
        TLantraCssTokenList Tokens = CloneTokens(*V->Tokens);
        std::string BaseUrl = V->Text;
        const int32_t Order = PropertyOrder(Id);
        const bool Important = V->Important;
        SubstituteAll(Id, Tokens, Element, BaseUrl, KnownCyclic);
        if (const TLantraStyle* B = ResolvedBlock(Id, Tokens, BaseUrl, Important)) {
            for (const auto& [Resolved, Value] : B->FProperties) StoreRef(Resolved, Value, Order);
            continue;
        }
        FFixedOrder = Order;
        ParseProperty(Id, Tokens, BaseUrl, Important);
        FFixedOrder = 0;
    }
}

std::string SubstituteVariables(const std::string& Text, TLantraElement* Element)
{
    if (!Element || !Element->DeclaredStyle() || !TextHasVar(Text)) return Text;
    TLantraCssTokenList Tokens = TokenizeNormalized(Text, ntGroup);
    TVarSubstState State;
    State.SeparateInserted = true;
    std::vector<int32_t> Visited;
    while (SubstituteFirstVar(Tokens, Element, Visited, 0, State)) {}
    return TokensToText(Tokens);
}

} // namespace lantra
