/*
 * Stores parsed values by property id and decides which of two declarations for one id survives.
 * Text or tokens are split into declarations, each goes through ParseProperty, and the results
 * come back through SetProperty and StoreProperty. AddStyle merges another block, copying its
 * values or pointing at them, and shifts their orders so they count as later. The own values,
 * their id list and the bit mask must be changed together, since lookups rely on matching
 * positions. Math that depends on relative units is kept as tokens and parsed again once
 * ResolveDeferredMath supplies those units.
 */
#include "Lantra.Style.h"

#include <algorithm>

#include "Lantra.StringId.h"
#include "Lantra.Types.h"

namespace lantra {

// While this is null, ParseProperty keeps math with relative units as tokens; while it is set, the
// same tokens are parsed for real.
const TLantraRelativeUnits* CurrentRelativeUnits = nullptr;

namespace {

template <class T> std::unique_ptr<std::vector<T>> CopyList(const std::unique_ptr<std::vector<T>>& L)
{
    return L ? std::make_unique<std::vector<T>>(*L) : nullptr;
}

} // namespace

// The type can otherwise only be moved, so this is the one way to duplicate a value. Lists and
// tokens are cloned, and a field added to the struct must be added here too or copies lose it.
TLantraPropertyValue TLantraPropertyValue::CopyTo() const
{
    TLantraPropertyValue V;
    V.Kind = Kind;
    V.Important = Important;
    V.HasVar = HasVar;
    V.DeferredMath = DeferredMath;
    V.Order = Order;
    V.Keyword = Keyword;
    V.Number = Number;
    V.Length = Length;
    V.Color = Color;
    V.Text = Text;
    V.IntList = CopyList(IntList);
    V.LengthList = CopyList(LengthList);
    V.StringList = CopyList(StringList);
    V.SizeList = CopyList(SizeList);
    if (Tokens) V.Tokens = std::make_unique<TLantraCssTokenList>(CloneTokens(*Tokens));
    return V;
}

// Kind and the plain fields stay as they were, so a value of a list kind is left with a null list.
void TLantraPropertyValue::FreeLists()
{
    IntList.reset();
    LengthList.reset();
    StringList.reset();
    SizeList.reset();
    Tokens.reset();
}

TLantraPropertyValue TLantraPropertyValue::MakeInherit(bool Important)
{
    TLantraPropertyValue V;
    V.Kind = vkInherit;
    V.Important = Important;
    return V;
}

// Index is usually a position in the property's keyword list, but the field also carries plain
// integers (order) and bit sets (text-decoration-line).
TLantraPropertyValue TLantraPropertyValue::MakeKeyword(int32_t Index, bool Important)
{
    TLantraPropertyValue V;
    V.Kind = vkKeyword;
    V.Keyword = Index;
    V.Important = Important;
    return V;
}

TLantraPropertyValue TLantraPropertyValue::MakeLength(const TLantraCssLength& L, bool Important)
{
    TLantraPropertyValue V;
    V.Kind = vkLength;
    V.Length = L;
    V.Important = Important;
    return V;
}

TLantraPropertyValue TLantraPropertyValue::MakeNumber(float X, bool Important)
{
    TLantraPropertyValue V;
    V.Kind = vkNumber;
    V.Number = X;
    V.Important = Important;
    return V;
}

TLantraPropertyValue TLantraPropertyValue::MakeColor(const TLantraWebColor& C, bool Important)
{
    TLantraPropertyValue V;
    V.Kind = vkColor;
    V.Color = C;
    V.Important = Important;
    return V;
}

TLantraPropertyValue TLantraPropertyValue::MakeString(std::string Text, bool Important)
{
    TLantraPropertyValue V;
    V.Kind = vkString;
    V.Text = std::move(Text);
    V.Important = Important;
    return V;
}

TLantraPropertyValue TLantraPropertyValue::MakeIntList(std::vector<int32_t> L, bool Important)
{
    TLantraPropertyValue V;
    V.Kind = vkIntList;
    V.IntList = std::make_unique<std::vector<int32_t>>(std::move(L));
    V.Important = Important;
    return V;
}

TLantraPropertyValue TLantraPropertyValue::MakeLengthList(std::vector<TLantraCssLength> L, bool Important)
{
    TLantraPropertyValue V;
    V.Kind = vkLengthList;
    V.LengthList = std::make_unique<std::vector<TLantraCssLength>>(std::move(L));
    V.Important = Important;
    return V;
}

TLantraPropertyValue TLantraPropertyValue::MakeStringList(std::vector<std::string> L, bool Important)
{
    TLantraPropertyValue V;
    V.Kind = vkStringList;
    V.StringList = std::make_unique<std::vector<std::string>>(std::move(L));
    V.Important = Important;
    return V;
}

TLantraPropertyValue TLantraPropertyValue::MakeSizeList(std::vector<TLantraCssSize> L, bool Important)
{
    TLantraPropertyValue V;
    V.Kind = vkSizeList;
    V.SizeList = std::make_unique<std::vector<TLantraCssSize>>(std::move(L));
    V.Important = Important;
    return V;
}

// The tokens are kept unparsed. Callers set DeferredMath and put the base URL in Text themselves.
TLantraPropertyValue TLantraPropertyValue::MakeTokens(TLantraCssTokenList Tokens, bool Important, bool HasVar)
{
    TLantraPropertyValue V;
    V.Kind = vkTokens;
    V.Tokens = std::make_unique<TLantraCssTokenList>(std::move(Tokens));
    V.Important = Important;
    V.HasVar = HasVar;
    return V;
}

// FFixedOrder and FLendsValues keep their values, so a lending block still lends afterwards. A
// block whose values are referenced elsewhere must not be cleared while those references are in
// use.
void TLantraStyle::Clear()
{
    FProperties.clear();
    FOwnIds.clear();
    FOwnMask = 0;
    FRefs.clear();
    FCounter = 0;
    FHasVar = false;
    FHasDeferredMath = false;
}

namespace {

// The comparison for lower_bound, which needs FRefs sorted by Id.
bool RefBefore(const TLantraStyle::TRef& R, int32_t Id)
{
    return R.Id < Id;
}

// Within one block: a later declaration replaces an earlier one of the same importance, an
// important one replaces a normal one whatever the order, and a normal one never replaces an
// important one.
bool Replaces(const TLantraPropertyValue& Old, int32_t OldOrder, const TLantraPropertyValue& New, int32_t NewOrder)
{
    // With equal importance, new order 5 beats old order 3, and equal orders replace too, which
    // lets a re-parse under a fixed order take the place of its own tokens. When importance
    // differs, the first half has already made sure the new value is the important one, so order
    // no longer counts.
    return (!Old.Important || New.Important) && (OldOrder <= NewOrder || Old.Important != New.Important);
}

} // namespace

// The value's place when present, else the end.
TLantraStyle::TMap::iterator TLantraStyle::FindOwn(int32_t Id)
{
    // A clear bit proves absence. A set bit may belong to another id (3 and 67 share bit 3) or to
    // an erased one, so the search decides; a miss gives FOwnIds' end, which maps to FProperties'
    // end because both vectors have the same length.
    if (!(FOwnMask & OwnBit(Id))) return FProperties.end();
    return FProperties.begin() + (std::find(FOwnIds.begin(), FOwnIds.end(), Id) - FOwnIds.begin());
}

TLantraStyle::TMap::const_iterator TLantraStyle::FindOwn(int32_t Id) const
{
    if (!(FOwnMask & OwnBit(Id))) return FProperties.end();
    return FProperties.begin() + (std::find(FOwnIds.begin(), FOwnIds.end(), Id) - FOwnIds.begin());
}

const TLantraPropertyValue* TLantraStyle::GetProperty(int32_t Id) const
{
    const auto It = FindOwn(Id);
    if (It != FProperties.end()) return &It->second;
    const auto R = std::lower_bound(FRefs.begin(), FRefs.end(), Id, RefBefore);
    return R != FRefs.end() && R->Id == Id ? R->Value : nullptr;
}

// For a reference the order comes from the TRef, not from the value it points at, whose order
// counts within the block that lent it.
int32_t TLantraStyle::PropertyOrder(int32_t Id) const
{
    const auto It = FindOwn(Id);
    if (It != FProperties.end()) return It->second.Order;
    const auto R = std::lower_bound(FRefs.begin(), FRefs.end(), Id, RefBefore);
    return R != FRefs.end() && R->Id == Id ? R->Order : 0;
}

// The result is a snapshot, which lets ResolveAllDeferredMath change the block while it walks the
// ids.
std::vector<int32_t> TLantraStyle::PropertyIds() const
{
    std::vector<int32_t> Ids;
    Ids.reserve(FProperties.size() + FRefs.size());
    for (const auto& P : FProperties) Ids.push_back(P.first);
    for (const TRef& R : FRefs) Ids.push_back(R.Id);
    return Ids;
}

void TLantraStyle::SetProperty(int32_t Id, TLantraPropertyValue&& Value)
{
    // Counting starts at 1, which leaves 0 free to mean no fixed order here and an absent property
    // in PropertyOrder.
    const int32_t Order = FFixedOrder != 0 ? FFixedOrder : ++FCounter;
    StoreProperty(Id, std::move(Value), Order);
}

// Within one block: a later declaration replaces an earlier one of the same importance, an
// important one replaces a normal one whatever the order, and a normal one never replaces an
// important one.
void TLantraStyle::StoreProperty(int32_t Id, TLantraPropertyValue&& Value, int32_t Order)
{
    Value.Order = Order;
    // The flags go up even if the value is refused below, and stay up when it is replaced later,
    // so they say that such a value may be present, not that it is.
    if (Value.HasVar) FHasVar = true;
    if (Value.DeferredMath) FHasDeferredMath = true;
    const auto R = std::lower_bound(FRefs.begin(), FRefs.end(), Id, RefBefore);
    const bool Referred = R != FRefs.end() && R->Id == Id;
    if (Referred && !Replaces(*R->Value, R->Order, Value, Order)) return;
    // The beaten reference is removed before the value is stored, so the id does not end up in
    // both places.
    if (Referred) FRefs.erase(R);
    const auto It = FindOwn(Id);
    // The value and its id are appended together, since FindOwn turns an index in one vector into
    // an index in the other.
    if (It == FProperties.end()) {
        FProperties.emplace_back(Id, std::move(Value));
        FOwnIds.push_back(Id);
        FOwnMask |= OwnBit(Id);
        return;
    }
    if (Replaces(It->second, It->second.Order, Value, Order)) It->second = std::move(Value);
}

// Keeps only a pointer to the value, with the order it has in this block. The lender must not gain
// or lose values afterwards, because its vector could then move them and leave the pointer
// dangling.
void TLantraStyle::StoreRef(int32_t Id, const TLantraPropertyValue& Value, int32_t Order)
{
    if (Value.HasVar) FHasVar = true;
    if (Value.DeferredMath) FHasDeferredMath = true;
    const auto It = FindOwn(Id);
    if (It != FProperties.end()) {
        if (!Replaces(It->second, It->second.Order, Value, Order)) return;
        // The id is erased first, while the iterator still gives the index. The mask bit stays set
        // because another id may share it.
        FOwnIds.erase(FOwnIds.begin() + (It - FProperties.begin()));
        FProperties.erase(It);
    }
    const auto R = std::lower_bound(FRefs.begin(), FRefs.end(), Id, RefBefore);
    // Inserting at the lower bound keeps FRefs sorted for the binary searches.
    if (R == FRefs.end() || R->Id != Id)
        FRefs.insert(R, TRef{Id, Order, &Value});
    else if (Replaces(*R->Value, R->Order, Value, Order))
        *R = TRef{Id, Order, &Value};
}

// A copy of every matched declaration per element was most of an element's memory.
void TLantraStyle::AddStyle(const TLantraStyle& Other)
{
    // Adding this block's counter places the whole of Other after what is here: with a counter of
    // 10, Other's order 3 becomes 13.
    for (const auto& [Id, V] : Other.FProperties)
        if (Other.FLendsValues)
            StoreRef(Id, V, FCounter + V.Order);
        else
            StoreProperty(Id, V.CopyTo(), FCounter + V.Order);
    // These pointers lead to the block that first lent the value, so they are passed on whether or
    // not Other lends its own.
    for (const TRef& R : Other.FRefs) StoreRef(R.Id, *R.Value, FCounter + R.Order);
    // The counter moves only after both loops, since they need the same base.
    FCounter += Other.FCounter;
}

void TLantraStyle::AddDeclarations(std::string_view Text, const std::string& BaseUrl)
{
    AddDeclarationList(TokenizeNormalized(Text, ntGroup), BaseUrl);
}

void TLantraStyle::AddDeclarationList(TLantraCssTokenSpan Tokens, const std::string& BaseUrl)
{
    TLantraCssRawDeclarationList Decls;
    // Nested rules are split off by the parser and go no further here.
    TLantraCssRawRuleList Nested;
    ParseListOfDeclarations(Tokens, Decls, Nested);
    AddRawDeclarations(Decls, BaseUrl);
}

void TLantraStyle::AddDeclarationList(TLantraCssTokenList&& Tokens, const std::string& BaseUrl)
{
    TLantraCssRawDeclarationList Decls;
    // A rule's block; most hold fewer.
    Decls.reserve(8);
    TLantraCssRawRuleList Nested;
    ParseListOfDeclarations(std::move(Tokens), Decls, Nested);
    AddRawDeclarations(Decls, BaseUrl);
}

void TLantraStyle::AddRawDeclarations(TLantraCssRawDeclarationList& Decls, const std::string& BaseUrl)
{
    // The first pass resolves the ids and the second reuses them. Up to 16 declarations fit on the
    // stack; from 17 the vector is used.
    int32_t Few[16];
    std::vector<int32_t> Many(Decls.size() > std::size(Few) ? Decls.size() : 0);
    int32_t* Ids = Many.empty() ? Few : Many.data();
    size_t Room = FProperties.size();
    for (size_t i = 0; i < Decls.size(); ++i) {
        const std::string& Name = Decls[i].Name;
        const bool Custom = Name.size() >= 2 && Name[0] == '-' && Name[1] == '-';
        // The declaration's name is lowered already.
        Ids[i] = StringIdOf(Custom ? std::string_view(Name) : NormalizePropertyName(Name));
        const std::vector<int32_t>* Longhands = ShorthandLonghandsOf(Ids[i]);
        // One more for a shorthand's hidden value (the base URL of background and list-style images).
        Room += Longhands ? Longhands->size() + 1 : 1;
    }
    // Room for every value the block may store: growing moved each value many times over.
    FProperties.reserve(Room);
    FOwnIds.reserve(Room);
    for (size_t i = 0; i < Decls.size(); ++i) {
        // The component readers address tokens by position, so whitespace has to go before the
        // parse. The caller's list is changed in place.
        RemoveWhitespace(Decls[i].Value);
        ParseProperty(Ids[i], Decls[i].Value, BaseUrl, Decls[i].Important);
    }
}

void TLantraStyle::AddProperty(int32_t Id, std::string_view Text, const std::string& BaseUrl, bool Important)
{
    const TLantraCssTokenList Tokens = TokenizeNormalized(Text, ntGroup | ntRemoveWhitespace);
    ParseProperty(Id, Tokens, BaseUrl, Important);
}

void TLantraStyle::SetInherit(int32_t Id, bool Important)
{
    // Inherit on a shorthand is spread over its longhands, so a later declaration of a single
    // longhand can still override its part.
    if (const std::vector<int32_t>* L = ShorthandLonghandsOf(Id)) {
        for (int32_t Longhand : *L) SetProperty(Longhand, TLantraPropertyValue::MakeInherit(Important));
        return;
    }
    SetProperty(Id, TLantraPropertyValue::MakeInherit(Important));
}

void TLantraStyle::ResolveDeferredMath(int32_t Id, const TLantraRelativeUnits& Units)
{
    const TLantraPropertyValue* V = GetProperty(Id);
    if (!V || V->Kind != vkTokens || !V->DeferredMath || !V->Tokens) return;
    // The re-parse may replace the value, so work on copies of what it needs.
    const TLantraCssTokenList Tokens = CloneTokens(*V->Tokens);
    const std::string BaseUrl = V->Text;
    const bool Important = V->Important;
    // The previous pointer is put back after the parse because Units belongs to the caller. A
    // re-parse that stores nothing leaves the token value where it was.
    const TLantraRelativeUnits* Saved = CurrentRelativeUnits;
    CurrentRelativeUnits = &Units;
    // The results take the order of the tokens they come from. If a deferred padding has order 4
    // and a later padding-left has order 7, the re-parsed left side must still lose, which a fresh
    // counter value would prevent.
    FFixedOrder = PropertyOrder(Id);
    ParseProperty(Id, Tokens, BaseUrl, Important);
    FFixedOrder = 0;
    CurrentRelativeUnits = Saved;
}

void TLantraStyle::ResolveAllDeferredMath(const TLantraRelativeUnits& Units)
{
    if (!FHasDeferredMath) return;
    for (int32_t Id : PropertyIds()) ResolveDeferredMath(Id, Units);
}

// The comparison is exact, so the name must be in lower case already. The prefixed spellings share
// one id and therefore compete in the cascade as one property.
std::string_view NormalizePropertyName(std::string_view Name)
{
    if (Name == "-webkit-user-select" || Name == "-moz-user-select" || Name == "-ms-user-select") return "user-select";
    return Name;
}

} // namespace lantra
