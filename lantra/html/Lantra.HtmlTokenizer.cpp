/*
 * Splits HTML text into tokens with a state machine that yields one token per call of NextToken.
 * The loop there puts one character into FCurrent and hands it to the step routine in charge of
 * FState; a step returns true once it has filled the token behind FOut. Reconsume changes the
 * state and leaves the current character for the next step, even across calls. Half-read names,
 * values, comments and DOCTYPE parts stay in members until an Emit routine passes them on.
 * TakeTag, TakeRun and TakePlainText read whole runs and must leave position and state as single
 * steps would.
 */
#include "Lantra.HtmlTokenizer.h"

#include <array>

#include "Lantra.HtmlEntities.h"
#include "Lantra.TextSegmentation.h"
#include "Lantra.Types.h"

namespace lantra {

using namespace std::literals;

namespace {

// Lies outside the code points, so it can share an int32_t with them. It means the end of the
// text, and in character references "no character".
constexpr int32_t kEnd = -1;

bool IsWhite(int32_t C)
{
    return C == '\t' || C == '\n' || C == '\f' || C == '\r' || C == ' ';
}
bool IsUpper(int32_t C)
{
    return C >= 'A' && C <= 'Z';
}
// The range tests also answer false for kEnd and for bytes from 0x80 up, whether char is signed or
// not, so raw text bytes can be passed in.
bool IsLetter(int32_t C)
{
    return IsUpper(C) || (C >= 'a' && C <= 'z');
}
bool IsDigit(int32_t C)
{
    return C >= '0' && C <= '9';
}
// Folds ASCII only: 'A' (65) becomes 'a' (97), while a letter such as U+00C9 stays as it is.
int32_t ToLower(int32_t C)
{
    return IsUpper(C) ? C + 32 : C;
}

// C must be a real character. kEnd is below 0x80 as well and would go in as a stray byte, so
// callers deal with the end first.
void AppendChar(std::string& S, int32_t C)
{
    if (C < 0x80)
        S += static_cast<char>(C);
    else
        AppendUtf8(S, static_cast<uint32_t>(C));
}
// Names, identifiers and comment text take U+FFFD for a NUL.
void AppendNoNul(std::string& S, int32_t C)
{
    AppendChar(S, C == 0 ? 0xFFFD : C);
}

} // namespace

TLantraTokenizer::TLantraTokenizer(std::string_view Text) : FText(Text) {}

// Reads one character and moves FPos past it. Line ends are normalised here: CR LF and a lone CR
// both come out as one '\n', so "a\r\nb" gives three characters.
int32_t TLantraTokenizer::Consume()
{
    if (FPos >= FText.size()) return kEnd;
    const uint8_t B = static_cast<uint8_t>(FText[FPos]);
    if (B < 0x80) {
        ++FPos;
        if (B == '\r') {
            if (FPos < FText.size() && FText[FPos] == '\n') ++FPos;
            return '\n';
        }
        return B;
    }
    // The decoder advances the position it is given, here FPos itself, past the whole UTF-8
    // sequence.
    return static_cast<int32_t>(DecodeUtf8At(FText, FPos));
}

// Gives what Consume would return next without moving FPos; the decoder gets a local copy to
// advance.
int32_t TLantraTokenizer::Peek() const
{
    size_t P = FPos;
    if (P >= FText.size()) return kEnd;
    if (FText[P] == '\r') return '\n';
    return static_cast<int32_t>(DecodeUtf8At(FText, P));
}

// Compares raw bytes from FPos on, which is after the character in FCurrent. With IgnoreCase only
// the text is lower-cased, so Literal has to be lower case already.
bool TLantraTokenizer::MatchesAhead(std::string_view Literal, bool IgnoreCase) const
{
    // FPos never exceeds the size, so the subtraction cannot wrap. Too little text left counts as
    // no match.
    if (FText.size() - FPos < Literal.size()) return false;
    for (size_t i = 0; i < Literal.size(); ++i) {
        int32_t C = static_cast<uint8_t>(FText[FPos + i]);
        if (IgnoreCase) C = ToLower(C);
        if (C != static_cast<uint8_t>(Literal[i])) return false;
    }
    return true;
}

// Appends to Data instead of assigning, relying on NextToken having cleared the token. The caller
// may append further characters to Data afterwards.
bool TLantraTokenizer::EmitChar(int32_t C)
{
    FOut->Kind = tkCharacter;
    FOut->CodePoint = C;
    // A NUL is reported through CodePoint 0 alone, with Data left empty.
    if (C != 0) AppendChar(FOut->Data, C);
    return true;
}

// For characters that were held back while their meaning was open, such as "</": they leave as one
// token whose CodePoint is the first of them.
bool TLantraTokenizer::EmitCharData(int32_t C, std::string_view Data)
{
    FOut->Kind = tkCharacter;
    FOut->CodePoint = C;
    FOut->Data.assign(Data);
    return true;
}

// Builds the token from the pending tag. An end tag carries its attributes and self-closing flag
// too. FState is left alone, so callers set the state to follow before they call.
bool TLantraTokenizer::EmitTag()
{
    FOut->Kind = FIsStartTag ? tkStartTag : tkEndTag;
    FOut->Name = FTagName;
    // The name is lower-cased by the time it gets here, so the lookup needs no case folding.
    FOut->NameId = HtmlNameOf(FTagName);
    FOut->SelfClosing = FSelfClosing;
    // The pending list keeps its capacity for the next tag; the token's list gets the exact size.
    if (!FAttributes.empty()) {
        FOut->Attributes.reserve(FAttributes.size());
        for (TLantraHtmlAttribute& A : FAttributes) FOut->Attributes.push_back(std::move(A));
        FAttributes.clear();
    }
    // Only start tags are remembered; an end tag leaves the last start tag in place. The spelled
    // name is needed just for hnOther, an id that does not tell one name from another.
    if (FIsStartTag) {
        FLastStartTagId = FOut->NameId;
        if (FLastStartTagId == hnOther) FLastStartTagName = FTagName;
    }
    return true;
}

bool TLantraTokenizer::EmitComment()
{
    FOut->Kind = tkComment;
    FOut->Data = std::move(FCommentData);
    // A moved-from string has no defined content, so it is cleared explicitly before the next
    // comment appends to it.
    FCommentData.clear();
    return true;
}

// Copies the fields and leaves them set; NewDoctype resets them before the next DOCTYPE is
// collected.
bool TLantraTokenizer::EmitDoctype()
{
    FOut->Kind = tkDoctype;
    FOut->Name = FDoctypeName;
    FOut->PublicId = FPublicId;
    FOut->SystemId = FSystemId;
    FOut->ForceQuirks = FForceQuirks;
    return true;
}

// An unterminated comment or DOCTYPE is emitted at the end; the next call gives end of file.
bool TLantraTokenizer::EmitCommentAtEnd()
{
    Reconsume(tsData);
    return EmitComment();
}

bool TLantraTokenizer::EmitDoctypeAtEnd()
{
    // A DOCTYPE cut off by the end of the text forces quirks mode, whatever had been read of it.
    FForceQuirks = true;
    Reconsume(tsData);
    return EmitDoctype();
}

// Leaves FState as it is. FPos stays at the end, so a further call of NextToken comes to the end
// of file again. A tag still being read at this point is dropped, not emitted.
bool TLantraTokenizer::EmitEndOfFile()
{
    FOut->Kind = tkEndOfFile;
    return true;
}

// Has to run before the first letter of a tag name is stored, since names and values are built by
// appending.
void TLantraTokenizer::StartTagToken(bool IsStart)
{
    FTagName.clear();
    FIsStartTag = IsStart;
    FSelfClosing = false;
    FAttributes.clear();
    // The name set is filled only for tags with more than 16 attributes, so for the others there
    // is nothing to clear.
    if (!FAttributeNames.empty()) FAttributeNames.clear();
    FAttrName.clear();
    FAttrValue.clear();
}

// Also resets FForceQuirks, so a caller that wants the flag set must do that after this call.
void TLantraTokenizer::NewDoctype()
{
    FDoctypeName.clear();
    FPublicId.clear();
    FSystemId.clear();
    FForceQuirks = false;
}

// Moves the pending name and value into the tag's list. With duplicates the first one wins: for
// "a=1 a=2" the value 2 is dropped. Calling it with nothing pending does no harm, because an empty
// name is skipped; the states rely on that, as several paths reach a commit after the attribute is
// already stored.
void TLantraTokenizer::CommitAttribute()
{
    // AttrName is lower case already: every state appends to it lower-cased.
    if (!FAttrName.empty()) {
        bool Duplicate = false;
        // A linear scan is cheapest for the usual few attributes; a set keeps many linear.
        if (FAttributes.size() <= 16) {
            for (const TLantraHtmlAttribute& A : FAttributes)
                if (A.Name == FAttrName) {
                    Duplicate = true;
                    break;
                }
        } else {
            // First use of the set, when the list already holds 17 names: they are copied in once.
            // From then on the insert below both tests for a name and records it.
            if (FAttributeNames.empty())
                for (const TLantraHtmlAttribute& A : FAttributes) FAttributeNames.insert(A.Name);
            Duplicate = !FAttributeNames.insert(FAttrName).second;
        }
        if (!Duplicate) FAttributes.push_back({std::move(FAttrName), std::move(FAttrValue)});
    }
    // Clears both strings even for a duplicate, and after the moves above. Otherwise the next
    // attribute would be appended to the rest of this one.
    FAttrName.clear();
    FAttrValue.clear();
}

// WHATWG HTML, 13.2.5.72 to 13.2.5.80, as one routine. Called with the "&" consumed.
int32_t TLantraTokenizer::ConsumeCharacterReference(int32_t Extra, bool InAttribute, int32_t& Second)
{
    // Returns the first code point and puts a second one, if there is one, into Second. A result
    // of kEnd means the "&" is plain text; FPos is then directly behind it again, so what follows
    // is read as ordinary characters.
    Second = kEnd;
    const int32_t Next = Peek();
    // Extra is the character that would end the attribute value: its quote, or '>' when unquoted.
    // Text passes kEnd, which adds no further case.
    if (Next == kEnd || IsWhite(Next) || Next == '&' || Next == '<' || Next == Extra) return kEnd;
    if (Next == '#') {
        // Position of the '#'. Without a digit, as in "&#x;", reading goes back here and "#x;"
        // remains as text.
        const size_t Saved = FPos;
        ++FPos;
        bool Hex = false;
        if (FPos < FText.size() && (FText[FPos] == 'x' || FText[FPos] == 'X')) {
            Hex = true;
            ++FPos;
        }
        // One digit test for both bases, -1 for anything else including the end. Hex is captured
        // by reference and is settled before the first call.
        auto DigitAt = [&](size_t P) -> int {
            if (P >= FText.size()) return -1;
            const char C = FText[P];
            return Hex ? HexDigitValue(C) : (C >= '0' && C <= '9' ? C - '0' : -1);
        };
        if (DigitAt(FPos) < 0) {
            FPos = Saved;
            return kEnd;
        }
        int64_t Value = 0;
        for (int D; (D = DigitAt(FPos)) >= 0; ++FPos) {
            ++FSteps;
            // Clamps at 0x110000, the first value beyond Unicode, so that no number of digits can
            // overflow while all of them are still consumed. "&#99999999;" runs up to 999999, is
            // cut to 1114112 at the seventh digit and stays there. "&#x41;" gives 4, then 4 * 16 +
            // 1 = 65.
            if (Value < 0x110000) Value = std::min<int64_t>(Value * (Hex ? 16 : 10) + D, 0x110000);
        }
        // The ';' is optional after a number and is swallowed when present.
        if (FPos < FText.size() && FText[FPos] == ';') ++FPos;
        return RemapNumericReference(Value);
    }
    if (!IsLetter(Next) && !IsDigit(Next)) return kEnd;
    // The name is read up to 33 letters and digits (the longest known one has 32 with its ';'); a
    // ';' counts after at most 32. A name ended by ';' is the longest match when it is known, else
    // the longest prefix known without ';' is.
    const size_t Start = FPos;
    size_t End = Start;
    while (End < FText.size() && End - Start < 33 && (IsLetter(FText[End]) || IsDigit(FText[End]))) ++End;
    const std::string_view Name = FText.substr(Start, End - Start);
    FSteps += Name.size() + 1;
    TLantraEntityData Best;
    size_t BestLength = 0;
    bool EndedBySemicolon = false;
    // The exact name with its ';' goes first, as it is the longest possible match. A name of 33
    // characters has been cut by the limit above and cannot qualify.
    if (Name.size() <= 32 && End < FText.size() && FText[End] == ';' && LookupEntity(Name, Best)) {
        BestLength = Name.size() + 1;
        EndedBySemicolon = true;
    }
    // Tries ever shorter prefixes among the names that are valid without ';'. "&notit;" fails as a
    // whole, then "notit" and "noti" fail and "not" matches with length 3, leaving "it;" as text.
    for (size_t L = Name.size(); L > 0 && BestLength == 0; --L)
        if (IsLegacyEntity(Name.substr(0, L)) && LookupEntity(Name.substr(0, L), Best)) BestLength = L;
    if (BestLength == 0) return kEnd;
    FPos = Start + BestLength;
    // Keeps query strings in links whole: in "?a=1&copy=2" the name "copy" matches without ';' but
    // is followed by '=', so the reference is given up and the "&" stays literal. In text the same
    // name would be replaced.
    if (InAttribute && !EndedBySemicolon) {
        const int32_t After = Peek();
        if (After == '=' || IsLetter(After) || IsDigit(After)) {
            FPos = Start;
            return kEnd;
        }
    }
    // Some names stand for two code points; a zero in the second field means there is just one.
    if (Best.CodePoint2 != 0) Second = Best.CodePoint2;
    return Best.CodePoint1;
}

// Expects FPos directly behind the "&". A failed reference adds only the '&' itself; the
// characters after it are still unread and go through the value state as usual.
void TLantraTokenizer::AppendReferenceToAttribute(int32_t Extra)
{
    int32_t Second;
    const int32_t First = ConsumeCharacterReference(Extra, true, Second);
    if (First == kEnd) {
        FAttrValue += '&';
        return;
    }
    AppendChar(FAttrValue, First);
    if (Second != kEnd) AppendChar(FAttrValue, Second);
}

// Appends the text from Start up to the next stop byte, while the scan begins at FPos. Start is
// FPos, or FPos - 1 to take in the current character. The bytes are copied raw, so Stops must
// include whatever a single step would treat specially, such as NUL and CR.
void TLantraTokenizer::TakeRun(std::string& Out, size_t Start, TStops Stops, bool Lower)
{
    size_t P = FPos;
    while (P < FText.size()) {
        const uint8_t B = static_cast<uint8_t>(FText[P]);
        // Non-ASCII always ends a run, so that Consume decodes it.
        if (B >= 0x80 || Stops.Has(B)) break;
        ++P;
    }
    // Lower-casing starts here and leaves what Out held before untouched.
    const size_t At = Out.size();
    Out.append(FText.data() + Start, P - Start);
    if (Lower)
        for (size_t i = At; i < Out.size(); ++i) Out[i] = LowerAsciiChar(Out[i]);
    FSteps += P - FPos;
    FPos = P;
}

void TLantraTokenizer::AppendWithRun(std::string& Out, int32_t C, TStops Stops, bool Lower)
{
    // A printable character came from the one byte before FPos.
    if (C > 0x20 && C < 0x7F) return TakeRun(Out, FPos - 1, Stops, Lower);
    // The other characters cannot be copied from the text: a '\n' may have been a CR, a non-ASCII
    // character takes several bytes and a NUL turns into U+FFFD. They are appended from C, and the
    // run then starts behind them.
    AppendNoNul(Out, Lower ? ToLower(C) : C);
    TakeRun(Out, FPos, Stops, Lower);
}

// Lets a caller fetch plain text in bulk instead of one token per character. Returns the number of
// bytes taken. For "Hi there<b>" it takes 8 bytes, sets NonSpace and leaves FPos on the '<'.
size_t TLantraTokenizer::TakePlainText(std::string& Out, bool& NonSpace)
{
    NonSpace = false;
    // Works only in the data state and with no character waiting. With FReconsume set, the pending
    // character would otherwise end up behind text that follows it.
    if (FState != tsData || FReconsume) return 0;
    // 0: ends the run; 1: white space; 2: anything else it takes.
    static constexpr std::array<uint8_t, 256> Kinds = [] {
        std::array<uint8_t, 256> K{};
        // NUL, CR, the other controls, DEL and non-ASCII bytes keep the 0 from the initialiser, so
        // they end the run and go through NextToken.
        for (int B = 0x21; B < 0x7F; ++B) K[B] = B == '<' || B == '&' ? 0 : 2;
        K[' '] = K['\t'] = K['\n'] = K['\f'] = 1;
        return K;
    }();
    const size_t Start = FPos;
    size_t P = FPos;
    uint8_t Seen = 0;
    for (; P < FText.size(); ++P) {
        const uint8_t K = Kinds[static_cast<uint8_t>(FText[P])];
        if (K == 0) break;
        Seen |= K;
    }
    // Seen gathers the kinds by OR, so bit 2 is set as soon as one byte was not white space.
    NonSpace = Seen & 2;
    Out.append(FText.data() + Start, P - Start);
    FPos = P;
    FSteps += P - Start;
    return P - Start;
}

// Fills Token and returns true once a step has emitted; the end of the text is a token as well.
// Token is written through FOut during the call. A character can remain pending between calls:
// "<3" emits '<' first, and the '3' is read again in the data state on the next call.
bool TLantraTokenizer::NextToken(TLantraToken& Token)
{
    Token.Clear();
    FOut = &Token;
    for (;;) {
        ++FSteps;
        // FCurrent still holds the character, so nothing is read and FPos does not move. ASCII
        // other than CR needs no decoding and is taken directly; at the end the substitute 0x80
        // fails that test, and Consume returns kEnd.
        if (FReconsume)
            FReconsume = false;
        else if (const uint8_t B = FPos < FText.size() ? static_cast<uint8_t>(FText[FPos]) : 0x80;
                 B < 0x80 && B != '\r') {
            FCurrent = B;
            ++FPos;
        } else {
            FCurrent = Consume();
        }
        bool Emitted;
        // Each group of states belongs to one step routine, which tells its own states apart
        // again. A state added to a routine has to be listed here too.
        switch (FState) {
        case tsData:
        case tsRcdata:
        case tsRawtext:
        case tsScriptData:
        case tsPlaintext:
        case tsCdataSection:
            Emitted = StepText();
            break;
        case tsTagOpen:
        case tsEndTagOpen:
        case tsTagName:
            Emitted = StepInTag();
            break;
        case tsRcdataLessThanSign:
        case tsRcdataEndTagOpen:
        case tsRcdataEndTagName:
        case tsRawtextLessThanSign:
        case tsRawtextEndTagOpen:
        case tsRawtextEndTagName:
        case tsScriptDataLessThanSign:
        case tsScriptDataEndTagOpen:
        case tsScriptDataEndTagName:
        case tsScriptDataEscapedLessThanSign:
        case tsScriptDataEscapedEndTagOpen:
        case tsScriptDataEscapedEndTagName:
            Emitted = StepEndTagFamily();
            break;
        case tsScriptDataEscapeStart:
        case tsScriptDataEscapeStartDash:
        case tsScriptDataEscaped:
        case tsScriptDataEscapedDash:
        case tsScriptDataEscapedDashDash:
        case tsScriptDataDoubleEscapeStart:
        case tsScriptDataDoubleEscaped:
        case tsScriptDataDoubleEscapedDash:
        case tsScriptDataDoubleEscapedDashDash:
        case tsScriptDataDoubleEscapedLessThanSign:
        case tsScriptDataDoubleEscapeEnd:
            Emitted = StepScript();
            break;
        case tsBeforeAttributeName:
        case tsAttributeName:
        case tsAfterAttributeName:
        case tsBeforeAttributeValue:
        case tsAttributeValueDoubleQuoted:
        case tsAttributeValueSingleQuoted:
        case tsAttributeValueUnquoted:
        case tsAfterAttributeValueQuoted:
        case tsSelfClosingStartTag:
            Emitted = StepInTag();
            break;
        case tsBogusComment:
        case tsMarkupDeclarationOpen:
        case tsCommentStart:
        case tsCommentStartDash:
        case tsComment:
        case tsCommentEndDash:
        case tsCommentEnd:
        case tsCommentEndBang:
            Emitted = StepComment();
            break;
        case tsDoctype:
        case tsBeforeDoctypeName:
        case tsDoctypeName:
        case tsAfterDoctypeName:
        case tsBogusDoctype:
            Emitted = StepDoctype();
            break;
        // Takes the states not listed above, which are those of the DOCTYPE identifiers. A new
        // state left out of this switch would land here as well.
        default:
            Emitted = StepDoctypeIdentifiers();
            break;
        }
        // False means the step only moved the machine on and the token needs more input.
        if (Emitted) return true;
    }
}

// Handles the states whose characters are content. The states differ in whether references are
// decoded, what a '<' may start and what becomes of a NUL.
bool TLantraTokenizer::StepText()
{
    const int32_t C = FCurrent;
    if (C == kEnd) {
        // An unclosed CDATA section simply ends; the state goes back to data before the end is
        // reported.
        if (FState == tsCdataSection) FState = tsData;
        return EmitEndOfFile();
    }
    switch (FState) {
    case tsData:
    case tsRcdata:
        if (C == '&') {
            int32_t Second;
            const int32_t First = ConsumeCharacterReference(kEnd, false, Second);
            // The "&" was no reference: it is emitted alone and the text behind it follows in
            // later tokens.
            if (First == kEnd) return EmitChar('&');
            EmitChar(First);
            // Both code points of a two-character reference share one token: CodePoint has the
            // first, Data has both.
            if (Second != kEnd) AppendChar(FOut->Data, Second);
            return true;
        }
        if (C == '<' && FState == tsData) {
            // "<x" and "</x" with a letter x go to the tag reader at once, as the tag-open states would.
            if (FPos < FText.size() && IsLetter(FText[FPos])) {
                // Steps over the first letter, since TakeTag starts at FPos - 1. FState still says
                // tsData here, which is fine because TakeTag sets it on each way out.
                ++FPos;
                ++FSteps;
                StartTagToken(true);
                return TakeTag();
            }
            if (FPos + 1 < FText.size() && FText[FPos] == '/' && IsLetter(FText[FPos + 1])) {
                // Passes the '/' and the first letter together, for the same start position.
                FPos += 2;
                FSteps += 2;
                StartTagToken(false);
                return TakeTag();
            }
        }
        if (C == '<') {
            // The '<' is not emitted yet. The next state decides whether it opens markup or was
            // text.
            FState = FState == tsData ? tsTagOpen : tsRcdataLessThanSign;
            return false;
        }
        // In the data state a NUL is passed on as code point 0 for the receiver to judge; in
        // RCDATA it becomes U+FFFD.
        if (C == 0) return EmitChar(FState == tsData ? 0 : 0xFFFD);
        return EmitChar(C);
    case tsRawtext:
    case tsScriptData:
        if (C == '<') {
            FState = FState == tsRawtext ? tsRawtextLessThanSign : tsScriptDataLessThanSign;
            return false;
        }
        return EmitChar(C == 0 ? 0xFFFD : C);
    case tsPlaintext:
        // No branch here changes the state, so everything up to the end of the text stays plain
        // text.
        return EmitChar(C == 0 ? 0xFFFD : C);
    default: // tsCdataSection
        // Needs the current ']' and "]>" right behind it. In "]]]>" the first ']' sees "]]" ahead
        // and is emitted as text; the second one closes the section.
        if (C == ']' && MatchesAhead("]>", false)) {
            FPos += 2;
            FState = tsData;
            return false;
        }
        return EmitChar(C);
    }
}

// A tag as it mostly comes, read from its first letter (just consumed) in one pass: what the tag
// and attribute states below do with white space and printable ASCII, in runs. At any other byte
// (NUL, CR, other controls, non-ASCII, the end) it leaves those states where they are, so that the
// step loop goes on from there as if it had read the whole tag itself. True when the tag is
// emitted.
bool TLantraTokenizer::TakeTag()
{
    // What each byte is to the runs below: the bits of the runs it ends, and whether it is taken
    // at all (white space or printable) and upper case.
    enum : uint8_t {
        // Set for bytes the loop below can handle by itself. Any byte without it makes TakeTag
        // stop and hand over to the step routines.
        Taken = 1,
        EndsName = 2,
        EndsAttrName = 4,
        EndsUnquoted = 8,
        EndsDouble = 16,
        EndsSingle = 32,
        Upper = 64
    };
    static constexpr std::array<uint8_t, 256> Kinds = [] {
        std::array<uint8_t, 256> K{};
        for (int B = 0; B < 256; ++B) {
            const bool White = B == ' ' || B == '\t' || B == '\n' || B == '\f', Printable = B > 0x20 && B < 0x7F;
            // White space and printable bytes do not end a quoted run by themselves, so a quoted
            // value may span spaces and line feeds in one piece. The bytes that are not taken must
            // end it, or they would be copied unseen.
            uint8_t V = White || Printable ? Taken : EndsDouble | EndsSingle;
            if (!Printable || B == '/' || B == '>') V |= EndsName;
            if (!Printable || B == '/' || B == '>' || B == '=') V |= EndsAttrName;
            // '/' is missing on purpose: in "<a href=/x/>" the value is "/x/" and the tag is not
            // self-closing.
            if (!Printable || B == '&' || B == '>') V |= EndsUnquoted;
            if (B == '"' || B == '&') V |= EndsDouble;
            if (B == '\'' || B == '&') V |= EndsSingle;
            if (B >= 'A' && B <= 'Z') V |= Upper;
            K[B] = V;
        }
        return K;
    }();
    const char* const Text = FText.data();
    const size_t Size = FText.size();
    // The first letter has been consumed already, so the name starts one byte before FPos.
    const size_t Begin = FPos - 1;
    size_t P = Begin;
    // The state is kept in a local and written to FState only on the way out; the helpers called
    // in between do not read FState.
    TLantraTokenizerState S = tsTagName;
    auto White = [](uint8_t B) { return B == ' ' || B == '\t' || B == '\n' || B == '\f'; };
    // Appends the bytes from P on up to one that Ends, lower-cased when Lower.
    auto Run = [&](std::string& Out, uint8_t Ends, bool Lower) {
        size_t E = P;
        uint8_t Seen = 0;
        for (; E < Size; ++E) {
            const uint8_t K = Kinds[static_cast<uint8_t>(Text[E])];
            if (K & Ends) break;
            Seen |= K;
        }
        const size_t At = Out.size();
        Out.append(Text + P, E - P);
        // Seen spares the second pass over names that have no capital letter.
        if (Lower && (Seen & Upper))
            for (size_t i = At; i < Out.size(); ++i) Out[i] = LowerAsciiChar(Out[i]);
        P = E;
    };
    auto Emit = [&]() {
        FSteps += P - Begin;
        FPos = P;
        FState = tsData;
        return EmitTag();
    };
    // Each turn either moves P or changes S without consuming the byte. Where a case calls Run,
    // its earlier tests must cover all the bytes that end this run; otherwise Run would take
    // nothing and the loop would not advance.
    while (P < Size) {
        const uint8_t B = static_cast<uint8_t>(Text[P]);
        if (!(Kinds[B] & Taken)) break;
        switch (S) {
        case tsTagName:
            if (White(B)) {
                ++P;
                S = tsBeforeAttributeName;
            } else if (B == '/') {
                ++P;
                S = tsSelfClosingStartTag;
            } else if (B == '>') {
                ++P;
                // Emit counts and stores the position, so P must be moved past the '>' first.
                return Emit();
            } else
                Run(FTagName, EndsName, true);
            continue;
        case tsBeforeAttributeName:
            if (White(B)) {
                ++P;
                continue;
            }
            if (B == '/' || B == '>') {
                // Shared way out for '/' and '>'. The commit there finds an empty name if no
                // attribute is pending and adds nothing.
                S = tsAfterAttributeName;
                continue;
            }
            FAttrName.clear();
            FAttrValue.clear();
            if (B == '=') {
                ++P;
                // A '=' where a name should begin becomes part of the name: "<a =b>" gets an
                // attribute called "=b".
                FAttrName = "=";
            }
            S = tsAttributeName;
            continue;
        case tsAttributeName:
            if (White(B) || B == '/' || B == '>')
                S = tsAfterAttributeName;
            else if (B == '=') {
                ++P;
                S = tsBeforeAttributeValue;
            } else
                Run(FAttrName, EndsAttrName, true);
            continue;
        case tsAfterAttributeName:
            if (White(B)) {
                ++P;
                continue;
            }
            if (B == '=') {
                ++P;
                S = tsBeforeAttributeValue;
                continue;
            }
            // No '=' followed, so the attribute is complete with an empty value, like "disabled"
            // in "<input disabled value=1>". The commit also empties both strings, which is why
            // the next name can start directly in tsAttributeName.
            CommitAttribute();
            if (B == '/') {
                ++P;
                S = tsSelfClosingStartTag;
            } else if (B == '>') {
                ++P;
                return Emit();
            } else
                S = tsAttributeName;
            continue;
        case tsBeforeAttributeValue:
            if (White(B))
                ++P;
            else if (B == '"') {
                ++P;
                S = tsAttributeValueDoubleQuoted;
            } else if (B == '\'') {
                ++P;
                S = tsAttributeValueSingleQuoted;
            } else if (B == '>') {
                ++P;
                // "<a href=>" keeps the attribute with an empty value.
                CommitAttribute();
                return Emit();
            } else
                S = tsAttributeValueUnquoted;
            continue;
        case tsAttributeValueDoubleQuoted:
        case tsAttributeValueSingleQuoted: {
            const char Quote = S == tsAttributeValueDoubleQuoted ? '"' : '\'';
            // The quote is tested before Run, so "" commits an empty value.
            if (B == static_cast<uint8_t>(Quote)) {
                ++P;
                CommitAttribute();
                S = tsAfterAttributeValueQuoted;
                continue;
            }
            if (B == '&') {
                // The reference reader works on FPos, so the local position is handed over just
                // behind the '&' and fetched back afterwards, wherever the reference ended.
                FPos = P + 1;
                AppendReferenceToAttribute(Quote);
                P = FPos;
                continue;
            }
            Run(FAttrValue, Quote == '"' ? EndsDouble : EndsSingle, false);
            continue;
        }
        case tsAttributeValueUnquoted:
            if (White(B)) {
                ++P;
                CommitAttribute();
                S = tsBeforeAttributeName;
            } else if (B == '&') {
                FPos = P + 1;
                AppendReferenceToAttribute('>');
                P = FPos;
            } else if (B == '>') {
                ++P;
                CommitAttribute();
                return Emit();
            } else
                Run(FAttrValue, EndsUnquoted, false);
            continue;
        case tsAfterAttributeValueQuoted:
            if (White(B)) {
                ++P;
                S = tsBeforeAttributeName;
            } else if (B == '/') {
                ++P;
                S = tsSelfClosingStartTag;
            } else if (B == '>') {
                ++P;
                return Emit();
            } else
                S = tsBeforeAttributeName;
            // Without a space after the quote the next attribute starts at once, as in a="1"b="2";
            // the byte is not consumed.
            continue;
        default: // tsSelfClosingStartTag
            if (B == '>') {
                ++P;
                FSelfClosing = true;
                return Emit();
            }
            // A '/' not followed by '>' has no effect, and reading goes on with the next
            // attribute.
            S = tsBeforeAttributeName;
            continue;
        }
    }
    // Reached at the end of the text or at a byte the tables do not take. That byte is still
    // unread, so the step loop must fetch it itself and FReconsume has to be off. The name, value
    // and attributes collected so far stay in the members for the states to continue.
    FSteps += P - Begin;
    FPos = P;
    FState = S;
    FReconsume = false;
    return false;
}

// Both run inside StepInTag, once per character of a tag.
[[gnu::always_inline]] inline bool TLantraTokenizer::StepTag()
{
    const int32_t C = FCurrent;
    switch (FState) {
    case tsTagOpen:
        if (C == '!') {
            // Keeps '!' as the current character, so FPos is just behind it and the look-ahead for
            // "--" or "doctype" starts at the right place.
            Reconsume(tsMarkupDeclarationOpen);
            return false;
        }
        if (C == '/') {
            FState = tsEndTagOpen;
            return false;
        }
        if (C == '?') {
            FCommentData.clear();
            // The '?' is read again and becomes part of the comment: "<?x>" gives the comment
            // "?x".
            Reconsume(tsBogusComment);
            return false;
        }
        if (IsLetter(C)) {
            StartTagToken(true);
            return TakeTag();
        }
        // A '<' before anything else is text, as in "a < b"; the character after it is read again
        // in the data state.
        Reconsume(tsData);
        return EmitChar('<');
    case tsEndTagOpen:
        if (IsLetter(C)) {
            StartTagToken(false);
            return TakeTag();
        }
        if (C == '>') {
            // "</>" vanishes without a token.
            FState = tsData;
            return false;
        }
        if (C == kEnd) {
            Reconsume(tsData);
            return EmitCharData('<', "</");
        }
        // An end tag that does not start with a letter turns into a comment: "</3>" gives the
        // comment "3".
        FCommentData.clear();
        Reconsume(tsBogusComment);
        return false;
    default: // tsTagName
        if (IsWhite(C)) {
            FState = tsBeforeAttributeName;
            return false;
        }
        if (C == '/') {
            FState = tsSelfClosingStartTag;
            return false;
        }
        if (C == '>') {
            FState = tsData;
            return EmitTag();
        }
        if (C == kEnd) return EmitEndOfFile();
        static constexpr TStops NameStops("/>", true);
        // Reached only when TakeTag has stopped inside a name, for example at a non-ASCII letter.
        // Takes that character and the plain run behind it.
        AppendWithRun(FTagName, C, NameStops, true);
        return false;
    }
}

// The less-than-sign, end-tag-open and end-tag-name states of RCDATA, RAWTEXT, script data and
// escaped script data share one pattern.
bool TLantraTokenizer::StepEndTagFamily()
{
    struct TFamily {
        TLantraTokenizerState Text, Less, Open, Name;
    };
    static const TFamily Families[] = {
        {tsRcdata, tsRcdataLessThanSign, tsRcdataEndTagOpen, tsRcdataEndTagName},
        {tsRawtext, tsRawtextLessThanSign, tsRawtextEndTagOpen, tsRawtextEndTagName},
        {tsScriptData, tsScriptDataLessThanSign, tsScriptDataEndTagOpen, tsScriptDataEndTagName},
        {tsScriptDataEscaped, tsScriptDataEscapedLessThanSign, tsScriptDataEscapedEndTagOpen,
         tsScriptDataEscapedEndTagName},
    };
    // NextToken sends only states of the last three columns here, so a row is always found. A
    // state added to that group needs a row in the table.
    const TFamily* F = nullptr;
    for (const TFamily& X : Families)
        if (FState == X.Less || FState == X.Open || FState == X.Name) {
            F = &X;
            break;
        }
    const int32_t C = FCurrent;
    if (FState == F->Less) {
        if (C == '/') {
            // Holds the letters of a possible end tag as they were written, in case they turn out
            // to be text.
            FTempBuffer.clear();
            FState = F->Open;
            return false;
        }
        if (FState == tsScriptDataLessThanSign && C == '!') {
            FState = tsScriptDataEscapeStart;
            // Script only: "<!" is text in any case but may open an escaped part, which the next
            // state finds out.
            return EmitCharData('<', "<!");
        }
        if (FState == tsScriptDataEscapedLessThanSign && IsLetter(C)) {
            // Inside escaped script a '<' with a letter may begin a nested "<script". The buffer
            // collects the word for the comparison in StepScript.
            FTempBuffer.clear();
            Reconsume(tsScriptDataDoubleEscapeStart);
            return EmitChar('<');
        }
        Reconsume(F->Text);
        return EmitChar('<');
    }
    if (FState == F->Open) {
        if (IsLetter(C)) {
            // Starts an end tag on approval; the letter is read again so that the name state
            // stores it. If the tag does not fit, the next StartTagToken discards it.
            StartTagToken(false);
            Reconsume(F->Name);
            return false;
        }
        Reconsume(F->Text);
        return EmitCharData('<', "</");
    }
    // Only an end tag that fits the open element leaves the text. In a title, "</b>" fails this
    // test at the '>', so "</b" is emitted as text and the '>' is read again as content.
    if (IsAppropriateEndTag()) {
        if (IsWhite(C)) {
            FState = tsBeforeAttributeName;
            return false;
        }
        if (C == '/') {
            FState = tsSelfClosingStartTag;
            return false;
        }
        if (C == '>') {
            FState = tsData;
            return EmitTag();
        }
    }
    if (IsLetter(C)) {
        // Two copies: the tag name is lower-cased, the buffer keeps the case so that "</DIV" comes
        // back unchanged as text.
        FTagName += static_cast<char>(ToLower(C));
        FTempBuffer += static_cast<char>(C);
        return false;
    }
    Reconsume(F->Text);
    // Sets Data to "</" and the collected letters are added after it, so the whole attempt leaves
    // as one token.
    EmitCharData('<', "</");
    FOut->Data += FTempBuffer;
    return true;
}

// Tracks comment-like parts of a script and a "<script" nested in them, so that an inner
// "</script>" does not end the element. The characters are emitted as text along the way; the
// states only decide how a later '<' is read.
bool TLantraTokenizer::StepScript()
{
    const int32_t C = FCurrent;
    switch (FState) {
    case tsScriptDataEscapeStart:
        if (C == '-') {
            FState = tsScriptDataEscapeStartDash;
            return EmitChar('-');
        }
        Reconsume(tsScriptData);
        return false;
    case tsScriptDataEscapeStartDash:
        if (C == '-') {
            // Goes directly to the state after two dashes, so "<!-->" is already closed by its
            // '>'.
            FState = tsScriptDataEscapedDashDash;
            return EmitChar('-');
        }
        Reconsume(tsScriptData);
        return false;
    case tsScriptDataEscaped:
    case tsScriptDataEscapedDash:
    case tsScriptDataEscapedDashDash:
    case tsScriptDataDoubleEscaped:
    case tsScriptDataDoubleEscapedDash:
    case tsScriptDataDoubleEscapedDashDash: {
        // Relies on the enum order: the double-escaped states must come after the escaped ones.
        const bool Double = FState >= tsScriptDataDoubleEscaped;
        const TLantraTokenizerState Base = Double ? tsScriptDataDoubleEscaped : tsScriptDataEscaped;
        const TLantraTokenizerState Dash = Double ? tsScriptDataDoubleEscapedDash : tsScriptDataEscapedDash;
        const TLantraTokenizerState DashDash = Double ? tsScriptDataDoubleEscapedDashDash : tsScriptDataEscapedDashDash;
        if (C == '-') {
            // One dash moves a step on, and after two the state stays. Hence "--->" closes just as
            // "-->" does.
            if (FState == Base)
                FState = Dash;
            else if (FState == Dash)
                FState = DashDash;
            return EmitChar('-');
        }
        if (C == '<') {
            // Nested script emits its '<' at once, as no end tag can start there. In the
            // single-escaped state the '<' is held back, because StepEndTagFamily may still make a
            // tag of it.
            if (Double) {
                FState = tsScriptDataDoubleEscapedLessThanSign;
                return EmitChar('<');
            }
            FState = tsScriptDataEscapedLessThanSign;
            return false;
        }
        if (C == '>' && FState == DashDash) {
            FState = tsScriptData;
            return EmitChar('>');
        }
        if (C == kEnd) return EmitEndOfFile();
        FState = Base;
        return EmitChar(C == 0 ? 0xFFFD : C);
    }
    case tsScriptDataDoubleEscapeStart:
    case tsScriptDataDoubleEscapeEnd: {
        const bool Start = FState == tsScriptDataDoubleEscapeStart;
        if (IsWhite(C) || C == '/' || C == '>') {
            const bool IsScriptWord = SameTextAscii(FTempBuffer, "script");
            // One comparison serves both directions. At a start tag the word "script" leads into
            // the double-escaped state and any other word back to the escaped one; at an end tag
            // it is the reverse, so "script" leaves the nesting.
            FState = (IsScriptWord == Start) ? tsScriptDataDoubleEscaped : tsScriptDataEscaped;
            return EmitChar(C);
        }
        if (IsLetter(C)) {
            // The letter is emitted as well; the buffer serves only the comparison, which ignores
            // case.
            FTempBuffer += static_cast<char>(C);
            return EmitChar(C);
        }
        Reconsume(Start ? tsScriptDataEscaped : tsScriptDataDoubleEscaped);
        return false;
    }
    default: // tsScriptDataDoubleEscapedLessThanSign
        if (C == '/') {
            // Starts the word of a possible nested end tag afresh, so that letters left from the
            // start tag are not compared again.
            FTempBuffer.clear();
            FState = tsScriptDataDoubleEscapeEnd;
            return EmitChar('/');
        }
        Reconsume(tsScriptDataDoubleEscaped);
        return false;
    }
}

[[gnu::always_inline]] inline bool TLantraTokenizer::StepAttribute()
{
    const int32_t C = FCurrent;
    switch (FState) {
    case tsBeforeAttributeName:
        if (IsWhite(C)) return false;
        if (C == '/' || C == '>' || C == kEnd) {
            // The end is passed on as well: the next state commits nothing and reports the end of
            // file.
            Reconsume(tsAfterAttributeName);
            return false;
        }
        FAttrName.clear();
        FAttrValue.clear();
        if (C == '=') {
            FAttrName = "=";
            FState = tsAttributeName;
            return false;
        }
        Reconsume(tsAttributeName);
        return false;
    case tsAttributeName:
        if (IsWhite(C) || C == '/' || C == '>' || C == kEnd) {
            Reconsume(tsAfterAttributeName);
            return false;
        }
        if (C == '=') {
            FState = tsBeforeAttributeValue;
            return false;
        }
        static constexpr TStops NameStops("/>=", true);
        AppendWithRun(FAttrName, C, NameStops, true);
        return false;
    case tsAfterAttributeName:
        if (IsWhite(C)) return false;
        if (C == '/') {
            CommitAttribute();
            FState = tsSelfClosingStartTag;
            return false;
        }
        if (C == '=') {
            FState = tsBeforeAttributeValue;
            return false;
        }
        // The attribute has no value and is stored before the branch, since '>' , the end and the
        // next name all need it done.
        CommitAttribute();
        if (C == '>') {
            FState = tsData;
            return EmitTag();
        }
        if (C == kEnd) return EmitEndOfFile();
        Reconsume(tsAttributeName);
        return false;
    case tsBeforeAttributeValue:
        if (IsWhite(C)) return false;
        if (C == '"') {
            FState = tsAttributeValueDoubleQuoted;
            return false;
        }
        if (C == '\'') {
            FState = tsAttributeValueSingleQuoted;
            return false;
        }
        if (C == '>') {
            CommitAttribute();
            FState = tsData;
            return EmitTag();
        }
        // The first character of an unquoted value is read again, so that a '&' there is still
        // decoded.
        Reconsume(tsAttributeValueUnquoted);
        return false;
    case tsAttributeValueDoubleQuoted:
    case tsAttributeValueSingleQuoted: {
        const int32_t Quote = FState == tsAttributeValueDoubleQuoted ? '"' : '\'';
        if (C == Quote) {
            CommitAttribute();
            FState = tsAfterAttributeValueQuoted;
            return false;
        }
        if (C == '&') {
            AppendReferenceToAttribute(Quote);
            return false;
        }
        if (C == kEnd) {
            // Stores the attribute, but the tag itself is not emitted: the end of file is the only
            // token that follows.
            CommitAttribute();
            return EmitEndOfFile();
        }
        // White space and the other controls belong to a quoted value too; NUL and CR do not.
        static constexpr TStops DoubleStops("\"&\0\r"sv, false), SingleStops("'&\0\r"sv, false);
        // The string view suffix on the stop lists keeps the NUL and the CR behind it; as a plain
        // C string each list would end at the NUL.
        AppendWithRun(FAttrValue, C, Quote == '"' ? DoubleStops : SingleStops, false);
        return false;
    }
    case tsAttributeValueUnquoted:
        if (IsWhite(C)) {
            CommitAttribute();
            FState = tsBeforeAttributeName;
            return false;
        }
        if (C == '&') {
            // '>' is passed as the extra character, so in "a=x&>" the '&' is literal and the '>'
            // still closes the tag.
            AppendReferenceToAttribute('>');
            return false;
        }
        if (C == '>') {
            CommitAttribute();
            FState = tsData;
            return EmitTag();
        }
        if (C == kEnd) {
            CommitAttribute();
            return EmitEndOfFile();
        }
        static constexpr TStops ValueStops("&>", true);
        AppendWithRun(FAttrValue, C, ValueStops, false);
        return false;
    case tsAfterAttributeValueQuoted:
        if (IsWhite(C)) {
            FState = tsBeforeAttributeName;
            return false;
        }
        if (C == '/') {
            FState = tsSelfClosingStartTag;
            return false;
        }
        if (C == '>') {
            FState = tsData;
            return EmitTag();
        }
        if (C == kEnd) return EmitEndOfFile();
        Reconsume(tsBeforeAttributeName);
        return false;
    default: // tsSelfClosingStartTag
        if (C == '>') {
            FSelfClosing = true;
            FState = tsData;
            return EmitTag();
        }
        if (C == kEnd) return EmitEndOfFile();
        // The '/' is dropped and the character is read again as the possible start of an
        // attribute.
        Reconsume(tsBeforeAttributeName);
        return false;
    }
}

// A tag runs through a few states per character: plain ASCII is read here, without a turn of the
// step loop for each; the loop reads the rest (the end, CR, non-ASCII).
bool TLantraTokenizer::StepInTag()
{
    for (;;) {
        // Picks the routine by enum order: the attribute states lie above the tag states.
        if (FState >= tsBeforeAttributeName ? StepAttribute() : StepTag()) return true;
        // Both ranges depend on the enum order too; a state moved into or out of them changes what
        // is read here.
        const bool InTag = (FState >= tsTagOpen && FState <= tsTagName) ||
                           (FState >= tsBeforeAttributeName && FState <= tsSelfClosingStartTag);
        // The state now belongs to another routine. FReconsume may still be set, and NextToken
        // takes care of it.
        if (!InTag) return false;
        if (FReconsume) {
            FReconsume = false;
            continue;
        }
        // Nothing has been consumed on this way out, so NextToken can read the character from FPos
        // with full decoding.
        if (FPos >= FText.size()) return false;
        const uint8_t B = static_cast<uint8_t>(FText[FPos]);
        if (B >= 0x80 || B == '\r') return false;
        FCurrent = B;
        ++FPos;
        ++FSteps;
    }
}

// Dashes and '!' that might belong to the closing "-->" are held back in the state, not in
// FCommentData. Each state puts back its own missing characters once something else follows.
bool TLantraTokenizer::StepComment()
{
    const int32_t C = FCurrent;
    switch (FState) {
    case tsMarkupDeclarationOpen:
        // FCurrent is still the '!' and is not looked at; the three tests read what lies behind
        // it.
        if (MatchesAhead("--", false)) {
            FPos += 2;
            FCommentData.clear();
            FState = tsCommentStart;
            return false;
        }
        if (MatchesAhead("doctype", true)) {
            FPos += 7;
            FState = tsDoctype;
            return false;
        }
        // CDATA counts only where it is allowed. Elsewhere "<![CDATA[x]]>" becomes the comment
        // "[CDATA[x]]".
        if (FAllowCdata && MatchesAhead("[CDATA[", false)) {
            FPos += 7;
            FState = tsCdataSection;
            return false;
        }
        FCommentData.clear();
        // Set without reconsuming, so the '!' stays out of the comment: "<!x>" gives "x".
        FState = tsBogusComment;
        return false;
    case tsBogusComment:
        if (C == '>') {
            FState = tsData;
            return EmitComment();
        }
        if (C == kEnd) return EmitCommentAtEnd();
        AppendNoNul(FCommentData, C);
        return false;
    case tsCommentStart:
    case tsCommentStartDash:
        if (C == '-') {
            FState = FState == tsCommentStart ? tsCommentStartDash : tsCommentEnd;
            return false;
        }
        // "<!-->" and "<!--->" are both complete, empty comments; the held dash of the second is
        // dropped.
        if (C == '>') {
            FState = tsData;
            return EmitComment();
        }
        if (C == kEnd) return EmitCommentAtEnd();
        // The dash did not begin the closing sequence, so it goes into the comment before C.
        if (FState == tsCommentStartDash) FCommentData += '-';
        AppendNoNul(FCommentData, C);
        FState = tsComment;
        return false;
    case tsComment:
        if (C == '-') {
            FState = tsCommentEndDash;
            return false;
        }
        if (C == kEnd) return EmitCommentAtEnd();
        AppendNoNul(FCommentData, C);
        return false;
    case tsCommentEndDash:
        if (C == '-') {
            FState = tsCommentEnd;
            return false;
        }
        if (C == kEnd) return EmitCommentAtEnd();
        FCommentData += '-';
        AppendNoNul(FCommentData, C);
        FState = tsComment;
        return false;
    case tsCommentEnd:
        if (C == '>') {
            FState = tsData;
            return EmitComment();
        }
        if (C == '!') {
            FState = tsCommentEndBang;
            return false;
        }
        if (C == '-') {
            // With three dashes the oldest becomes content and two remain held back: "<!--a--->"
            // gives "a-".
            FCommentData += '-';
            return false;
        }
        if (C == kEnd) return EmitCommentAtEnd();
        FCommentData += "--";
        AppendNoNul(FCommentData, C);
        FState = tsComment;
        return false;
    default: // tsCommentEndBang
        if (C == '-') {
            // The "--!" was content after all, while the new dash may begin another closing
            // sequence and is held back again.
            FCommentData += "--!";
            FState = tsCommentEndDash;
            return false;
        }
        // "--!>" closes the comment just like "-->".
        if (C == '>') {
            FState = tsData;
            return EmitComment();
        }
        if (C == kEnd) return EmitCommentAtEnd();
        FCommentData += "--!";
        AppendNoNul(FCommentData, C);
        FState = tsComment;
        return false;
    }
}

bool TLantraTokenizer::StepDoctype()
{
    const int32_t C = FCurrent;
    switch (FState) {
    case tsDoctype:
        if (IsWhite(C)) {
            FState = tsBeforeDoctypeName;
            return false;
        }
        if (C == kEnd) {
            NewDoctype();
            return EmitDoctypeAtEnd();
        }
        // No space is needed after the keyword: in "<!doctypehtml>" the 'h' is read again and
        // begins the name.
        Reconsume(tsBeforeDoctypeName);
        return false;
    case tsBeforeDoctypeName:
        if (IsWhite(C)) return false;
        if (C == '>') {
            NewDoctype();
            // Must follow NewDoctype, which clears the flag. A DOCTYPE without a name forces
            // quirks mode.
            FForceQuirks = true;
            FState = tsData;
            return EmitDoctype();
        }
        if (C == kEnd) {
            NewDoctype();
            return EmitDoctypeAtEnd();
        }
        // The first character of the name resets the fields, and from here on they belong to this
        // DOCTYPE.
        NewDoctype();
        AppendNoNul(FDoctypeName, ToLower(C));
        FState = tsDoctypeName;
        return false;
    case tsDoctypeName:
        if (IsWhite(C)) {
            FState = tsAfterDoctypeName;
            return false;
        }
        if (C == '>') {
            FState = tsData;
            return EmitDoctype();
        }
        if (C == kEnd) return EmitDoctypeAtEnd();
        AppendNoNul(FDoctypeName, ToLower(C));
        return false;
    case tsAfterDoctypeName:
        if (IsWhite(C)) return false;
        if (C == '>') {
            FState = tsData;
            return EmitDoctype();
        }
        if (C == kEnd) return EmitDoctypeAtEnd();
        // C is the first letter and already consumed, so only the five letters behind it are
        // compared and skipped.
        if ((C == 'P' || C == 'p') && MatchesAhead("ublic", true)) {
            FPos += 5;
            FState = tsAfterDoctypePublicKeyword;
            return false;
        }
        if ((C == 'S' || C == 's') && MatchesAhead("ystem", true)) {
            FPos += 5;
            FState = tsAfterDoctypeSystemKeyword;
            return false;
        }
        FForceQuirks = true;
        FState = tsBogusDoctype;
        return false;
    // Skips to the '>' and leaves FForceQuirks as the state before set it. For that reason the end
    // of the text calls EmitDoctype here and not EmitDoctypeAtEnd, which would force the flag.
    default: // tsBogusDoctype
        if (C == '>') {
            FState = tsData;
            return EmitDoctype();
        }
        if (C == kEnd) {
            Reconsume(tsData);
            return EmitDoctype();
        }
        return false;
    }
}

bool TLantraTokenizer::StepDoctypeIdentifiers()
{
    const int32_t C = FCurrent;
    // For garbage where an identifier was expected: quirks mode is forced and the rest is skipped
    // up to '>'.
    auto Bogus = [&]() {
        FForceQuirks = true;
        FState = tsBogusDoctype;
        return false;
    };
    // For a '>' that comes before an identifier is complete: the DOCTYPE is emitted at once with
    // what has been read.
    auto QuirksOut = [&]() {
        FForceQuirks = true;
        FState = tsData;
        return EmitDoctype();
    };
    switch (FState) {
    case tsAfterDoctypePublicKeyword:
    case tsBeforeDoctypePublicIdentifier:
    case tsAfterDoctypeSystemKeyword:
    case tsBeforeDoctypeSystemIdentifier: {
        const bool Public = FState == tsAfterDoctypePublicKeyword || FState == tsBeforeDoctypePublicIdentifier;
        const bool Keyword = FState == tsAfterDoctypePublicKeyword || FState == tsAfterDoctypeSystemKeyword;
        if (IsWhite(C)) {
            // Only the state right after the keyword moves on; further white space changes
            // nothing.
            if (Keyword) FState = Public ? tsBeforeDoctypePublicIdentifier : tsBeforeDoctypeSystemIdentifier;
            return false;
        }
        // Allowed directly after the keyword too, without white space. Clearing the identifier
        // here lets the quoted states simply append.
        if (C == '"' || C == '\'') {
            const bool Double = C == '"';
            if (Public) {
                FPublicId.clear();
                FState = Double ? tsDoctypePublicIdentifierDoubleQuoted : tsDoctypePublicIdentifierSingleQuoted;
            } else {
                FSystemId.clear();
                FState = Double ? tsDoctypeSystemIdentifierDoubleQuoted : tsDoctypeSystemIdentifierSingleQuoted;
            }
            return false;
        }
        if (C == '>') return QuirksOut();
        if (C == kEnd) return EmitDoctypeAtEnd();
        return Bogus();
    }
    case tsDoctypePublicIdentifierDoubleQuoted:
    case tsDoctypePublicIdentifierSingleQuoted:
    case tsDoctypeSystemIdentifierDoubleQuoted:
    case tsDoctypeSystemIdentifierSingleQuoted: {
        const bool Public =
            FState == tsDoctypePublicIdentifierDoubleQuoted || FState == tsDoctypePublicIdentifierSingleQuoted;
        const int32_t Quote =
            (FState == tsDoctypePublicIdentifierDoubleQuoted || FState == tsDoctypeSystemIdentifierDoubleQuoted) ? '"'
                                                                                                                 : '\'';
        if (C == Quote) {
            FState = Public ? tsAfterDoctypePublicIdentifier : tsAfterDoctypeSystemIdentifier;
            return false;
        }
        // A '>' ends the DOCTYPE even inside the quotes; the part of the identifier read so far is
        // kept.
        if (C == '>') return QuirksOut();
        if (C == kEnd) return EmitDoctypeAtEnd();
        AppendNoNul(Public ? FPublicId : FSystemId, C);
        return false;
    }
    case tsAfterDoctypePublicIdentifier:
    case tsBetweenDoctypePublicAndSystemIdentifiers:
        if (IsWhite(C)) {
            if (FState == tsAfterDoctypePublicIdentifier) FState = tsBetweenDoctypePublicAndSystemIdentifiers;
            return false;
        }
        // The system identifier may be missing after a public one, and that alone does not force
        // quirks mode.
        if (C == '>') {
            FState = tsData;
            return EmitDoctype();
        }
        if (C == '"' || C == '\'') {
            FSystemId.clear();
            FState = C == '"' ? tsDoctypeSystemIdentifierDoubleQuoted : tsDoctypeSystemIdentifierSingleQuoted;
            return false;
        }
        if (C == kEnd) return EmitDoctypeAtEnd();
        return Bogus();
    default: // tsAfterDoctypeSystemIdentifier
        if (IsWhite(C)) return false;
        if (C == '>') {
            FState = tsData;
            return EmitDoctype();
        }
        if (C == kEnd) return EmitDoctypeAtEnd();
        // Garbage after a complete system identifier is skipped without forcing quirks mode, which
        // is why Bogus is not used here.
        FState = tsBogusDoctype;
        return false;
    }
}

} // namespace lantra
