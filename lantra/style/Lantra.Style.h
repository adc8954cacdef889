#pragma once
// Declared style blocks: a map from property id to one parsed value, the cascade rule inside a
// block and across merges, the per-property value grammar and its component readers, shorthand
// expansion, custom properties and var() substitution.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Lantra.CssKeywords.h"
#include "Lantra.CssLength.h"
#include "Lantra.CssParser.h"
#include "Lantra.WebColor.h"

namespace lantra {

class TLantraElement;

enum TLantraValueKind : uint8_t {
    vkEmpty,
    vkInherit,
    vkKeyword,
    vkIntList,
    vkLength,
    vkLengthList,
    vkNumber,
    vkColor,
    vkString,
    vkStringList,
    vkSizeList,
    vkTokens
};

struct TLantraPropertyValue {
    uint8_t Kind = vkEmpty;
    bool Important = false;
    bool HasVar = false;
    bool DeferredMath = false;
    int32_t Order = 0;
    int32_t Keyword = 0;
    float Number = 0;
    TLantraCssLength Length;
    TLantraWebColor Color;
    std::string Text;
    std::unique_ptr<std::vector<int32_t>> IntList;
    std::unique_ptr<std::vector<TLantraCssLength>> LengthList;
    std::unique_ptr<std::vector<std::string>> StringList;
    std::unique_ptr<std::vector<TLantraCssSize>> SizeList;
    std::unique_ptr<TLantraCssTokenList> Tokens;

    TLantraPropertyValue() = default;
    TLantraPropertyValue(TLantraPropertyValue&&) = default;
    TLantraPropertyValue& operator=(TLantraPropertyValue&&) = default;

    TLantraPropertyValue CopyTo() const;
    void FreeLists();

    static TLantraPropertyValue MakeInherit(bool Important);
    static TLantraPropertyValue MakeKeyword(int32_t Index, bool Important);
    static TLantraPropertyValue MakeLength(const TLantraCssLength& L, bool Important);
    static TLantraPropertyValue MakeNumber(float X, bool Important);
    static TLantraPropertyValue MakeColor(const TLantraWebColor& C, bool Important);
    static TLantraPropertyValue MakeString(std::string Text, bool Important);
    static TLantraPropertyValue MakeIntList(std::vector<int32_t> L, bool Important);
    static TLantraPropertyValue MakeLengthList(std::vector<TLantraCssLength> L, bool Important);
    static TLantraPropertyValue MakeStringList(std::vector<std::string> L, bool Important);
    static TLantraPropertyValue MakeSizeList(std::vector<TLantraCssSize> L, bool Important);
    static TLantraPropertyValue MakeTokens(TLantraCssTokenList Tokens, bool Important, bool HasVar);
};

// Font size (em), root font size (rem), x-height (ex), ch width (ch), viewport width and height.
struct TLantraRelativeUnits {
    float FontSize = 0, RootFontSize = 0, XHeight = 0, ChWidth = 0, ViewportWidth = 0, ViewportHeight = 0;
};

// The relative-unit context of a deferred-math re-parse; null while parsing sheets and blocks.
extern const TLantraRelativeUnits* CurrentRelativeUnits;

class TLantraStyle {
public:
    // In the order stored: a rule holds a few dozen values, and a heap node each cost more than
    // their parse.
    using TMap = std::vector<std::pair<int32_t, TLantraPropertyValue>>;
    // A value of a block that lends its values (a style sheet's rule), with the order it has here.
    struct TRef {
        int32_t Id = 0, Order = 0;
        const TLantraPropertyValue* Value = nullptr;
    };

    TLantraStyle() = default;
    TLantraStyle(const TLantraStyle&) = delete;
    TLantraStyle& operator=(const TLantraStyle&) = delete;

    void Clear();
    // Null for an absent property; valid until the block next changes.
    const TLantraPropertyValue* GetProperty(int32_t Id) const;
    void SetProperty(int32_t Id, TLantraPropertyValue&& Value);
    void StoreProperty(int32_t Id, TLantraPropertyValue&& Value, int32_t Order);
    // The values of a block that lends them are held by reference, the others copied.
    void AddStyle(const TLantraStyle& Other);
    // For a block that lives as long as every block it is added to (a sheet's rule, whose
    // selectors the elements keep too) and does not change after.
    void LendValues() { FLendsValues = true; }
    // Gives back the room kept for further references (once the cascade has merged every rule).
    void ShrinkToFit() { FRefs.shrink_to_fit(); }
    // The order of the property's value in this block (0 when absent).
    int32_t PropertyOrder(int32_t Id) const;
    // Every property the block holds, its own values and those it refers to.
    std::vector<int32_t> PropertyIds() const;
    void AddDeclarations(std::string_view Text, const std::string& BaseUrl);
    void AddDeclarationList(TLantraCssTokenSpan Tokens, const std::string& BaseUrl);
    // The same, taking the tokens.
    void AddDeclarationList(TLantraCssTokenList&& Tokens, const std::string& BaseUrl);
    void AddProperty(int32_t Id, std::string_view Text, const std::string& BaseUrl, bool Important);
    void ParseProperty(int32_t Id, TLantraCssTokenSpan Tokens, const std::string& BaseUrl, bool Important);
    void SetInherit(int32_t Id, bool Important);
    void ResolveDeferredMath(int32_t Id, const TLantraRelativeUnits& Units);
    void ResolveAllDeferredMath(const TLantraRelativeUnits& Units);
    void ResolveVariables(TLantraElement& Element);

    // The block's own values, without those it refers to.
    const TMap& Properties() const { return FProperties; }
    int32_t Counter() const { return FCounter; }
    bool HasVar() const { return FHasVar; }
    bool HasDeferredMath() const { return FHasDeferredMath; }

private:
    // A property is either in FProperties or in FRefs (sorted by Id), never in both.
    void AddRawDeclarations(TLantraCssRawDeclarationList& Decls, const std::string& BaseUrl);
    TMap FProperties;
    // FProperties' ids, in its order: searched far faster than the values themselves.
    std::vector<int32_t> FOwnIds;
    // Bit Id % 64 set for every id FOwnIds has held: most ids a block is asked for or stores are
    // not in it yet, and a clear bit says so without the search.
    uint64_t FOwnMask = 0;
    static uint64_t OwnBit(int32_t Id) { return uint64_t(1) << (static_cast<uint32_t>(Id) & 63); }
    TMap::iterator FindOwn(int32_t Id);
    TMap::const_iterator FindOwn(int32_t Id) const;
    std::vector<TRef> FRefs;
    int32_t FCounter = 0;
    int32_t FFixedOrder = 0;
    bool FHasVar = false;
    bool FHasDeferredMath = false;
    bool FLendsValues = false;

    void StoreRef(int32_t Id, const TLantraPropertyValue& Value, int32_t Order);
    // The parse of a value var() resolved to, shared by every element that resolves the same;
    // null where it is not kept.
    static const TLantraStyle* ResolvedBlock(int32_t Id, TLantraCssTokenSpan Tokens, const std::string& BaseUrl,
                                             bool Important);

    void SetLengthProperty(int32_t Id, const TLantraCssToken* T, const char* Keywords, int Flags, bool Important);
    void ParseKeywordProperty(int32_t Id, const std::string& Name, TLantraCssTokenSpan Tokens, bool Important);
    // ParseProperty's groups of longhands; each true when it took Id.
    bool ParseSingleValue(int32_t Id, TLantraCssTokenSpan Tokens, const std::string& Name, const std::string& BaseUrl,
                          bool Important);
    bool ParseListOrText(int32_t Id, TLantraCssTokenSpan Tokens, const std::string& Name, const std::string& BaseUrl,
                         bool Important);
    bool ParseNumberOrLayout(int32_t Id, TLantraCssTokenSpan Tokens, const std::string& Name,
                             const std::string& BaseUrl, bool Important);
    void ParseAlignment(int32_t Id, TLantraCssTokenSpan Tokens, bool Important);
    void ParseAspectRatio(TLantraCssTokenSpan Tokens, bool Important);
    void ParseGridLine(int32_t Id, TLantraCssTokenSpan Tokens, bool Important);
    void ParseGridTemplate(int32_t Id, TLantraCssTokenSpan Tokens, bool Important);
    bool ParseShorthand(int32_t Id, const std::string& Name, TLantraCssTokenSpan Tokens, const std::string& BaseUrl,
                        bool Important);
    void SetBoxLengths(int32_t FirstId, const TLantraCssLength* V, int N, bool Important);
    void SetBoxKeywords(int32_t FirstId, const int32_t* V, int N, bool Important);
    void SetBoxColors(int32_t FirstId, const TLantraWebColor* V, int N, bool Important);
    void ParseBorder(TLantraCssTokenSpan Tokens, bool Important);
    void ParseBorderSideShorthand(const std::string& Name, TLantraCssTokenSpan Tokens, bool Important);
    void ParseOutline(TLantraCssTokenSpan Tokens, bool Important);
    void ParseBorderRadius(TLantraCssTokenSpan Tokens, bool Important);
    void ParseBackground(TLantraCssTokenSpan Tokens, const std::string& BaseUrl, bool Important);
    void ParseBackgroundImages(TLantraCssTokenSpan Tokens, const std::string& BaseUrl, bool Important);
    void ParseBackgroundPositions(TLantraCssTokenSpan Tokens, bool Important);
    void ParseBackgroundSizes(TLantraCssTokenSpan Tokens, bool Important);
    void ParseBackgroundKeywordLayers(int32_t Id, TLantraCssTokenSpan Tokens, bool Important);
    void ParseListStyle(TLantraCssTokenSpan Tokens, const std::string& BaseUrl, bool Important);
    void ParseFont(TLantraCssTokenSpan Tokens, bool Important);
    void ParseTextDecoration(TLantraCssTokenSpan Tokens, bool Important);
    void ParseTextEmphasis(TLantraCssTokenSpan Tokens, bool Important);
    void ParseFlex(TLantraCssTokenSpan Tokens, bool Important);
    void ParseFlexFlow(TLantraCssTokenSpan Tokens, bool Important);
    void ParseGridLineShorthand(int32_t Id, TLantraCssTokenSpan Tokens, bool Important);
};

std::string_view NormalizePropertyName(std::string_view Name);
const std::string& KeywordListOf(int32_t Id);
// The longhands a shorthand stores, in order; null for any other property.
const std::vector<int32_t>* ShorthandLonghandsOf(int32_t Id);

// Value component readers over whitespace-free component values.
enum : int { lfLength = 1, lfPercent = 2, lfNumber = 4, lfInteger = 8, lfNonNegative = 16 };

const TLantraCssToken* TokenAt(TLantraCssTokenSpan List, size_t I);
std::string IdentText(const TLantraCssToken* Token);
char DelimChar(const TLantraCssToken* Token);

bool ParseLength(const TLantraCssToken* Token, TLantraCssLength& Length, int Flags, const char* Keywords);
bool EvalCalc(TLantraCssTokenSpan Args, bool NonNegative, bool AllowNumber, TLantraCssLength& Length);
bool EvalMinMaxClamp(const std::string& Name, TLantraCssTokenSpan Args, TLantraCssLength& Length);
bool ParseAngle(const TLantraCssToken* Token, float& Degrees, bool AllowPercent);
bool ParseKeyword(const TLantraCssToken* Token, int32_t& Index, const char* Keywords, int32_t Base = 0);
bool ParseColor(const TLantraCssToken* Token, TLantraWebColor& Color);
bool ParseColorOrAuto(const TLantraCssToken* Token, TLantraWebColor& Color);
bool ParseUrl(const TLantraCssToken* Token, std::string& Url);
bool ParseImageUrl(const TLantraCssToken* Token, std::string& Url);
bool ParseFontWeight(const TLantraCssToken* Token, TLantraCssLength& Length);
bool ParseFontPrefix(TLantraCssTokenSpan Tokens, size_t& Index, int32_t& Style, int32_t& Variant,
                     TLantraCssLength& Weight);
bool ParseFontFamily(TLantraCssTokenSpan Tokens, size_t Start, std::string& Families);
bool ParseBorderWidth(const TLantraCssToken* Token, TLantraCssLength& Length);
bool ParseBorderSide(TLantraCssTokenSpan Tokens, TLantraCssLength& Width, int32_t& Style, TLantraWebColor& Color);
bool ParseBackgroundPosition(TLantraCssTokenSpan Tokens, size_t& Index, TLantraCssLength& X, TLantraCssLength& Y,
                             bool ResolveKeywords);
bool ParseBackgroundSize(TLantraCssTokenSpan Tokens, size_t& Index, TLantraCssSize& Size);
bool ParsePositionAndSize(TLantraCssTokenSpan Tokens, size_t& Index, TLantraCssLength& X, TLantraCssLength& Y,
                          TLantraCssSize& Size);
bool ParseLengthPair(TLantraCssTokenSpan Tokens, TLantraCssLength& First, TLantraCssLength& Second, int Flags);
int ParseBoxLengths(TLantraCssTokenSpan Tokens, TLantraCssLength* Lengths, int Flags, const char* Keywords);
int ParseBoxKeywords(TLantraCssTokenSpan Tokens, int32_t* Indexes, const char* Keywords);
int ParseBoxColors(TLantraCssTokenSpan Tokens, TLantraWebColor* Colors);
int ParseBoxBorderWidths(TLantraCssTokenSpan Tokens, TLantraCssLength* Lengths);

inline constexpr const char* FontSizeKeywords = "xx-small;x-small;small;medium;large;x-large;xx-large;smaller;larger";

// var() substitution.
std::string SubstituteVariables(const std::string& Text, TLantraElement* Element);
bool TextHasVar(std::string_view Text);
// Custom properties expanded by this thread's var() substitutions so far; a cycle must cost its
// length once per element, not once per property that meets it.
uint64_t VarExpansionCount();
bool IsValidVarArgs(TLantraCssTokenSpan Args);

} // namespace lantra
