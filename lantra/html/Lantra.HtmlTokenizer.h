#pragma once
// HTML tokenizer: the tokenization stage of the WHATWG HTML Living Standard (13.2.5), pulled one
// token per call by the tree builder. Parse errors take their listed transition and are not
// reported. Differences from the standard: character references are read by one routine instead
// of states of their own, "<" inside a comment is plain text (no comment less-than-sign states),
// and the end of a CDATA section is found by look-ahead.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace lantra {

struct TLantraHtmlAttribute {
    std::string Name;
    std::string Value;
    bool operator==(const TLantraHtmlAttribute&) const = default;
};
using TLantraHtmlAttributes = std::vector<TLantraHtmlAttribute>;

// Ids of the tag names the tree builder tests, so that it compares integers instead of strings.
// hnOther stands for every other name.
enum TLantraHtmlName : uint8_t {
    hnOther,
#define LANTRA_HTML_NAME(Identifier, Text) hn##Identifier,
#include "Lantra.HtmlTokenizer.Names.inc"
#undef LANTRA_HTML_NAME
    hnCount
};

namespace htmlnames {
inline constexpr std::string_view Texts[hnCount] = {
    "",
#define LANTRA_HTML_NAME(Identifier, Text) Text,
#include "Lantra.HtmlTokenizer.Names.inc"
#undef LANTRA_HTML_NAME
};
inline constexpr size_t Longest = [] {
    size_t L = 0;
    for (std::string_view T : Texts) L = T.size() > L ? T.size() : L;
    return L;
}();
// From the first two bytes, the last and the length: few names share a slot, and no name is
// read twice before it is compared.
constexpr uint32_t Hash(std::string_view S)
{
    const auto B = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(S[i])); };
    return B(0) * 31 + B(S.size() - 1) * 7 + static_cast<uint32_t>(S.size()) * 3 + (S.size() > 1 ? B(1) : 0);
}
inline constexpr size_t Slots = 512; // a power of two, four times the names: short probe runs
inline constexpr std::array<uint8_t, Slots> Table = [] {
    std::array<uint8_t, Slots> A{};
    for (size_t Id = 1; Id < hnCount; ++Id) {
        size_t S = Hash(Texts[Id]) & (Slots - 1);
        while (A[S] != hnOther) S = (S + 1) & (Slots - 1);
        A[S] = static_cast<uint8_t>(Id);
    }
    return A;
}();
} // namespace htmlnames

constexpr TLantraHtmlName HtmlNameOf(std::string_view Name)
{
    if (Name.empty() || Name.size() > htmlnames::Longest) return hnOther;
    for (size_t S = htmlnames::Hash(Name) & (htmlnames::Slots - 1);; S = (S + 1) & (htmlnames::Slots - 1)) {
        const uint8_t Id = htmlnames::Table[S];
        if (Id == hnOther) return hnOther;
        const std::string_view T = htmlnames::Texts[Id];
        if (T.size() != Name.size()) continue;
        size_t i = 0;
        while (i < T.size() && T[i] == Name[i]) ++i;
        if (i == T.size()) return static_cast<TLantraHtmlName>(Id);
    }
}

// A set of tag names, made at compile time from their texts (an unknown text does not compile).
class TLantraNameSet {
public:
    consteval TLantraNameSet(std::initializer_list<std::string_view> Names)
    {
        for (std::string_view N : Names) {
            const TLantraHtmlName Id = HtmlNameOf(N);
            if (Id == hnOther) throw "not a name of Lantra.HtmlTokenizer.Names.inc";
            FBits[Id / 64] |= uint64_t{1} << (Id % 64);
        }
    }
    constexpr bool Has(TLantraHtmlName Id) const { return (FBits[Id / 64] >> (Id % 64)) & 1; }

private:
    uint64_t FBits[(hnCount + 63) / 64] = {};
};

enum TLantraTokenKind : uint8_t {
    tkDoctype = 0,
    tkStartTag = 1,
    tkEndTag = 2,
    tkComment = 3,
    tkCharacter = 4,
    tkEndOfFile = 5,
};

struct TLantraToken {
    TLantraTokenKind Kind = tkEndOfFile;
    std::string Name; // tag name (ASCII lower case) or DOCTYPE name
    TLantraHtmlName NameId = hnOther; // the tag name's id
    std::string PublicId; // empty when absent
    std::string SystemId;
    bool ForceQuirks = false;
    bool SelfClosing = false;
    TLantraHtmlAttributes Attributes; // source order, names lower-cased, first of a name wins
    // Comment text, or the UTF-8 text of a character token (empty for code point 0). A few
    // character tokens carry more than their code point: "</" and "<!" fall-backs and the two code
    // points of some named references; CodePoint is then the first of them.
    std::string Data;
    int32_t CodePoint = 0;

    void Clear()
    {
        Kind = tkEndOfFile;
        Name.clear();
        NameId = hnOther;
        PublicId.clear();
        SystemId.clear();
        ForceQuirks = false;
        SelfClosing = false;
        Attributes.clear();
        Data.clear();
        CodePoint = 0;
    }
};

// Values are part of the interface: the tree builder passes tsRcdata..tsPlaintext to SetState.
enum TLantraTokenizerState : uint8_t {
    tsData,
    tsRcdata,
    tsRawtext,
    tsScriptData,
    tsPlaintext,
    tsTagOpen,
    tsEndTagOpen,
    tsTagName,
    tsRcdataLessThanSign,
    tsRcdataEndTagOpen,
    tsRcdataEndTagName,
    tsRawtextLessThanSign,
    tsRawtextEndTagOpen,
    tsRawtextEndTagName,
    tsScriptDataLessThanSign,
    tsScriptDataEndTagOpen,
    tsScriptDataEndTagName,
    tsScriptDataEscapeStart,
    tsScriptDataEscapeStartDash,
    tsScriptDataEscaped,
    tsScriptDataEscapedDash,
    tsScriptDataEscapedDashDash,
    tsScriptDataEscapedLessThanSign,
    tsScriptDataEscapedEndTagOpen,
    tsScriptDataEscapedEndTagName,
    tsScriptDataDoubleEscapeStart,
    tsScriptDataDoubleEscaped,
    tsScriptDataDoubleEscapedDash,
    tsScriptDataDoubleEscapedDashDash,
    tsScriptDataDoubleEscapedLessThanSign,
    tsScriptDataDoubleEscapeEnd,
    tsBeforeAttributeName,
    tsAttributeName,
    tsAfterAttributeName,
    tsBeforeAttributeValue,
    tsAttributeValueDoubleQuoted,
    tsAttributeValueSingleQuoted,
    tsAttributeValueUnquoted,
    tsAfterAttributeValueQuoted,
    tsSelfClosingStartTag,
    tsBogusComment,
    tsMarkupDeclarationOpen,
    tsCommentStart,
    tsCommentStartDash,
    tsComment,
    tsCommentEndDash,
    tsCommentEnd,
    tsCommentEndBang,
    tsDoctype,
    tsBeforeDoctypeName,
    tsDoctypeName,
    tsAfterDoctypeName,
    tsAfterDoctypePublicKeyword,
    tsBeforeDoctypePublicIdentifier,
    tsDoctypePublicIdentifierDoubleQuoted,
    tsDoctypePublicIdentifierSingleQuoted,
    tsAfterDoctypePublicIdentifier,
    tsBetweenDoctypePublicAndSystemIdentifiers,
    tsAfterDoctypeSystemKeyword,
    tsBeforeDoctypeSystemIdentifier,
    tsDoctypeSystemIdentifierDoubleQuoted,
    tsDoctypeSystemIdentifierSingleQuoted,
    tsAfterDoctypeSystemIdentifier,
    tsBogusDoctype,
    tsCdataSection,
};

class TLantraTokenizer {
public:
    // The text is referenced, not copied: it must outlive the tokenizer.
    explicit TLantraTokenizer(std::string_view Text);

    // Always true; the end is a tkEndOfFile token, repeated on every later call.
    bool NextToken(TLantraToken& Token);
    void SetState(TLantraTokenizerState S) { FState = S; }
    void SetAllowCdata(bool Allow) { FAllowCdata = Allow; }
    TLantraTokenizerState State() const { return FState; }
    // Steps of the state machine so far: the tokenizer's share of the work, for linearity checks.
    uint64_t Steps() const { return FSteps; }
    // In the data state, the plain text that follows (printable ASCII, tabs and line feeds up to the
    // next '<', '&', NUL, carriage return or non-ASCII byte) is consumed at once and appended to
    // Out: the same characters the same number of character tokens would give. Returns how many;
    // NonSpace tells whether any of them is not white space.
    size_t TakePlainText(std::string& Out, bool& NonSpace);

private:
    std::string_view FText;
    size_t FPos = 0;
    TLantraTokenizerState FState = tsData;
    bool FReconsume = false;
    int32_t FCurrent = 0;
    std::string FTagName;
    bool FIsStartTag = false;
    bool FSelfClosing = false;
    TLantraHtmlAttributes FAttributes;
    std::unordered_set<std::string> FAttributeNames;
    std::string FAttrName, FAttrValue;
    std::string FCommentData;
    std::string FDoctypeName, FPublicId, FSystemId;
    bool FForceQuirks = false;
    std::string FTempBuffer;
    TLantraHtmlName FLastStartTagId = hnOther;
    std::string FLastStartTagName; // kept only when FLastStartTagId is hnOther
    bool FAllowCdata = false;
    uint64_t FSteps = 0;
    TLantraToken* FOut = nullptr;

    int32_t Consume();
    int32_t Peek() const;
    bool MatchesAhead(std::string_view Literal, bool IgnoreCase) const;
    void Reconsume(TLantraTokenizerState S)
    {
        FState = S;
        FReconsume = true;
    }
    // Appends the ASCII that follows, from Start up to a byte of Stops or a non-ASCII one,
    // lower-cased when Lower: what the same state would do with each of them one by one.
    struct TStops {
        uint64_t Low = 0, High = 0; // bits for 0x00..0x3F and 0x40..0x7F
        // Controls: also white space, the other control characters and DEL.
        constexpr TStops(std::string_view Chars, bool Controls)
        {
            for (char C : Chars) Add(static_cast<uint8_t>(C));
            if (Controls) {
                for (uint8_t C = 0; C <= 0x20; ++C) Add(C);
                Add(0x7F);
            }
        }
        constexpr void Add(uint8_t C) { (C < 0x40 ? Low : High) |= uint64_t{1} << (C & 0x3F); }
        constexpr bool Has(uint8_t B) const { return ((B < 0x40 ? Low : High) >> (B & 0x3F)) & 1; }
    };
    void TakeRun(std::string& Out, size_t Start, TStops Stops, bool Lower);
    // Appends the character just read and the run after it (Stops as for TakeRun): a printable
    // one starts the run, anything else is appended on its own, NUL as U+FFFD.
    void AppendWithRun(std::string& Out, int32_t C, TStops Stops, bool Lower);

    bool EmitChar(int32_t C);
    bool EmitCharData(int32_t C, std::string_view Data);
    bool EmitTag();
    bool EmitComment();
    bool EmitDoctype();
    bool EmitDoctypeAtEnd();
    bool EmitCommentAtEnd();
    bool EmitEndOfFile();
    void StartTagToken(bool IsStart);
    void NewDoctype();
    void CommitAttribute();
    bool IsAppropriateEndTag() const
    {
        if (FLastStartTagId != hnOther) return htmlnames::Texts[FLastStartTagId] == FTagName;
        return !FLastStartTagName.empty() && FLastStartTagName == FTagName;
    }
    // Returns the first code point, -1 when there is no reference; Second is -1 or the second one.
    int32_t ConsumeCharacterReference(int32_t Extra, bool InAttribute, int32_t& Second);
    void AppendReferenceToAttribute(int32_t Extra);

    bool StepText();
    bool StepInTag();
    bool TakeTag();
    bool StepTag();
    bool StepEndTagFamily();
    bool StepScript();
    bool StepAttribute();
    bool StepComment();
    bool StepDoctype();
    bool StepDoctypeIdentifiers();
};

} // namespace lantra
