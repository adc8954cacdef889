#pragma once
// CSS tokens and component values (CSS Syntax Module Level 3, 4 Tokenization). Tokens keep the
// exact source bytes they were scanned from, and serialisation re-emits them.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lantra {

enum TLantraCssTokenKind : int32_t {
    ctEof = -1,
    ctCdc = -8,
    ctCdo = -9,
    ctDimension = -10,
    ctPercentage = -11,
    ctNumber = -12,
    ctBadUrl = -13,
    ctUrl = -14,
    ctBadString = -15,
    ctString = -16,
    ctHash = -17,
    ctAtKeyword = -18,
    ctFunction = -19,
    ctIdent = -20,
    ctWhitespace = 32,
    ctFunctionValue = -100,
    ctParenBlock = -140,
    ctSquareBlock = -191,
    ctCurlyBlock = -223,
};

struct TLantraCssToken;
using TLantraCssTokenPtr = std::unique_ptr<TLantraCssToken>;
using TLantraCssTokenList = std::vector<TLantraCssTokenPtr>;
// A read-only run of tokens inside a list; pieces made by splitting share their source's tokens.
using TLantraCssTokenSpan = std::span<const TLantraCssTokenPtr>;

struct TLantraCssToken final {
    int32_t Kind = ctEof;
    std::string Text;
    float Number = 0;
    bool NumberIsReal = false;
    bool HashIsId = false;
    std::string Source;
    // Contents of a block or function component value (Kind below -99); empty otherwise.
    TLantraCssTokenList Children;

    TLantraCssToken() = default;
    explicit TLantraCssToken(int32_t K) : Kind(K) {}
    TLantraCssToken(int32_t K, float N, bool IsReal, std::string T)
        : Kind(K), Text(std::move(T)), Number(N), NumberIsReal(IsReal)
    {}
    TLantraCssToken(int32_t K, std::string T) : Kind(K), Text(std::move(T)) {}

    // Tokens come from small blocks of a pool: a sheet makes and frees tens of thousands at once.
    static void* operator new(size_t Size);
    static void operator delete(void* P) noexcept;

    bool IsBlock() const { return Kind < -99; }
    bool IsDelim(char C) const { return Kind == static_cast<unsigned char>(C); }
    // Keyword comparison name: an identifier's text lowered in A-Z (custom property names as written).
    std::string LowerName() const;
    std::string ToText(bool Separated) const;
};

TLantraCssTokenList Tokenize(std::string_view Text);

class TLantraCssTokenizer;
// The tokens of a text one at a time, for a reader that uses each while it is still in cache
// (a sheet's whole token list is megabytes). The text must outlive the source.
class TLantraCssTokenSource {
public:
    explicit TLantraCssTokenSource(std::string_view Text);
    ~TLantraCssTokenSource();
    TLantraCssTokenSource(const TLantraCssTokenSource&) = delete;
    TLantraCssTokenSource& operator=(const TLantraCssTokenSource&) = delete;

    // Null at the end.
    TLantraCssTokenPtr Next();

private:
    std::unique_ptr<TLantraCssTokenizer> FScanner;
};
// Start is 0-based; a negative Count means to the end of the list.
std::string TokensToText(TLantraCssTokenSpan List, size_t Start = 0, int64_t Count = -1, bool Separated = false);
char ClosingBracketOf(char Opener);
// Block kind of an opener: minus its code point minus 100.
inline int32_t BlockKindOf(char Opener)
{
    return -static_cast<int32_t>(Opener) - 100;
}
inline char BlockOpener(int32_t Kind)
{
    return static_cast<char>(-Kind - 100);
}

// The standard's preprocessing on UTF-8 bytes: NUL to U+FFFD, CR LF, CR and FF to LF.
std::string PreprocessCss(std::string_view Text);

// CSS number text to its value: 18 significant digits, magnitude limited to 1e30.
double CssStrToNumber(std::string_view Text);

} // namespace lantra
