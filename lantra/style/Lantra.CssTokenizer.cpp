/*
 * Splits CSS text into tokens and turns tokens back into text. TLantraCssTokenizer walks the text
 * with one cursor; ConsumeToken picks a reader by the first code point and stores the text it
 * covered in Source. Tokenize collects the tokens into a list, and TLantraCssTokenSource hands
 * them out one by one. Brackets come out as single tokens here, while ToText and TokensToText also
 * write blocks and functions that were grouped later. Tokens are allocated from per-thread blocks
 * counted by reference, so creating one normally takes no heap call and deleting one works from
 * any thread.
 */
#include "Lantra.CssTokenizer.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "Lantra.TextSegmentation.h"
#include "Lantra.Types.h"

namespace lantra {

namespace {

#if defined(__SANITIZE_ADDRESS__)
// Free and unused slots are poisoned, so the sanitizer still reports a token used after it was freed.
void Poison(void* P, size_t N)
{
    // Poisoned bytes make the sanitizer report any access until they are unpoisoned.
    ASAN_POISON_MEMORY_REGION(P, N);
}
void Unpoison(void* P, size_t N)
{
    ASAN_UNPOISON_MEMORY_REGION(P, N);
}
#else
// Without the sanitizer these are empty, so the allocator calls them unconditionally.
void Poison(void*, size_t) {}
void Unpoison(void*, size_t) {}
#endif

// A block of token slots. Its count is the tokens alive in it plus, while a thread still hands out
// its slots, that thread's share; whoever brings it to zero frees the block, so a token may be
// freed on any thread. A block is not refilled: a token that lives long keeps its 4 KB block.
struct TTokenBlock {
    std::atomic<int32_t> Refs;
};
constexpr size_t BlockBytes = 4096;
// Room in front of each token for the pointer to its block, and at the start of the block for the
// count.
constexpr size_t SlotHeader = 8;
// Header and token rounded up to a multiple of 8, so that each slot starts aligned: 108 bytes
// would become 112.
constexpr size_t SlotBytes = (SlotHeader + sizeof(TLantraCssToken) + 7) & ~size_t(7);
constexpr size_t SlotsPerBlock = (BlockBytes - SlotHeader) / SlotBytes;
static_assert(sizeof(TTokenBlock) <= SlotHeader && alignof(TLantraCssToken) <= SlotHeader);

// fetch_sub returns the value before the subtraction, so equality with Count means that this call
// brought it to zero. The acquire-release order makes the other threads' last use of their tokens
// happen before the block is freed.
void ReleaseBlock(TTokenBlock* B, int32_t Count)
{
    if (B->Refs.fetch_sub(Count, std::memory_order_acq_rel) == Count) {
        B->~TTokenBlock();
        ::operator delete(B);
    }
}

// A thread's block, plain data so that it may still be used after the thread's destructors ran
// (static destructors that make tokens): from then on blocks are never retired.
struct TTokenPool {
    TTokenBlock* Block;
    // Slots of Block already handed out; the next one has this index.
    size_t Used;
    bool Done;

    // The thread's share: one, and every slot it will not hand out.
    void Retire()
    {
        // With 30 slots the count starts at 31. If 10 were handed out, 21 is given back here, and
        // what remains is the number of those 10 tokens still alive.
        if (Block) ReleaseBlock(Block, static_cast<int32_t>(SlotsPerBlock - Used) + 1);
        Block = nullptr;
    }
};
thread_local TTokenPool TokenPool{};

// Its destructor runs when the thread ends. It is kept apart from the pool because a destructor in
// TTokenPool would end the pool's own lifetime at that moment.
struct TTokenPoolRetirer {
    ~TTokenPoolRetirer()
    {
        TokenPool.Retire();
        TokenPool.Done = true;
    }
};
thread_local TTokenPoolRetirer TokenPoolRetirer;

// Hands out the next slot of the thread's block and takes a new block when there is none or it is
// used up. No lock is needed, since only the owning thread touches the pool.
void* TakeTokenSlot()
{
    TTokenPool& P = TokenPool;
    if (!P.Block || P.Used == SlotsPerBlock) {
        if (!P.Block && !P.Done) static_cast<void>(&TokenPoolRetirer); // registers the retirement
        P.Retire();
        // All slots are counted in advance, so handing one out needs no atomic operation. Once
        // Done is set the count starts one higher, and Retire does not give that one back, so such
        // a block outlives all its tokens.
        P.Block = new (::operator new(BlockBytes)) TTokenBlock{static_cast<int32_t>(SlotsPerBlock) + (P.Done ? 2 : 1)};
        P.Used = 0;
        // The whole slot area starts poisoned; each slot is opened just before it is handed out.
        Poison(reinterpret_cast<char*>(P.Block) + SlotHeader, BlockBytes - SlotHeader);
    }
    char* Slot = reinterpret_cast<char*>(P.Block) + SlotHeader + P.Used++ * SlotBytes;
    Unpoison(Slot, SlotHeader + sizeof(TLantraCssToken));
    *reinterpret_cast<TTokenBlock**>(Slot) = P.Block;
    return Slot + SlotHeader;
}

} // namespace

// The requested size is not looked at: slots are sized for TLantraCssToken itself, so a derived
// type must not add fields.
void* TLantraCssToken::operator new(size_t)
{
    return TakeTokenSlot();
}

void TLantraCssToken::operator delete(void* P) noexcept
{
    if (!P) return;
    char* Slot = static_cast<char*>(P) - SlotHeader;
    // Read before the slot is poisoned, because the header is poisoned with it. The release comes
    // last, as it may free the memory being poisoned.
    TTokenBlock* B = *reinterpret_cast<TTokenBlock**>(Slot);
    Poison(Slot, SlotHeader + sizeof(TLantraCssToken));
    ReleaseBlock(B, 1);
}

// Empty for anything but an identifier. Names starting with "--" keep their case, because custom
// properties are case-sensitive.
std::string TLantraCssToken::LowerName() const
{
    if (Kind != ctIdent) return {};
    if (Text.size() >= 2 && Text[0] == '-' && Text[1] == '-') return Text;
    return LowerCaseAscii(Text);
}

// Functions and blocks are rebuilt from their children, so one cut off by the end of input comes
// out closed. Other tokens give back the text they were read from.
std::string TLantraCssToken::ToText(bool Separated) const
{
    if (Kind == ctFunctionValue) return Text + "(" + TokensToText(Children, 0, -1, Separated) + ")";
    if (IsBlock()) {
        const char Open = BlockOpener(Kind);
        return Open + TokensToText(Children, 0, -1, Separated) + ClosingBracketOf(Open);
    }
    return Source;
}

// A negative Count means up to the end, and a larger one is cut to what the list has. Start past
// the end gives an empty string. Separated puts one space between tokens at every depth, as in
// "rgb(1 , 2)".
std::string TokensToText(TLantraCssTokenSpan List, size_t Start, int64_t Count, bool Separated)
{
    std::string R;
    size_t End = List.size();
    if (Count >= 0 && Start + static_cast<size_t>(Count) < End) End = Start + static_cast<size_t>(Count);
    for (size_t i = Start; i < End; ++i) {
        R += List[i]->ToText(Separated);
        if (Separated) R += ' ';
    }
    // Each token added a space after itself, so the last one is surplus.
    if (Separated && !R.empty()) R.pop_back();
    return R;
}

char ClosingBracketOf(char Opener)
{
    switch (Opener) {
    case '(':
        return ')';
    case '[':
        return ']';
    case '{':
        return '}';
    default:
        return Opener;
    }
}

// Afterwards the text has no NUL, form feed or carriage return. The tokenizer relies on that: it
// reads 0 as the end of input and knows "\n" as the only line break.
std::string PreprocessCss(std::string_view Text)
{
    std::string R;
    R.reserve(Text.size() + 8);
    for (size_t i = 0; i < Text.size(); ++i) {
        const char C = Text[i];
        if (C == '\0')
            R += "\xEF\xBF\xBD";
        else if (C == '\f')
            R += '\n';
        else if (C == '\r') {
            R += '\n';
            // "\r\n" gives one line break, not two.
            if (i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
        } else
            R += C;
    }
    return R;
}

// Collects the digits as one integer in Acc and the place of the decimal point in Adjust, then
// scales once. "1.5e3" gives Acc = 15, Adjust = -1 and Exp = 3, so E = 2 and the result is 1500.
double CssStrToNumber(std::string_view T)
{
    size_t i = 0;
    double Sign = 1;
    if (i < T.size() && (T[i] == '-' || T[i] == '+')) {
        if (T[i] == '-') Sign = -1;
        ++i;
    }
    double Acc = 0;
    int Significant = 0;
    int Adjust = 0;
    auto IsDigit = [&](size_t k) { return k < T.size() && T[k] >= '0' && T[k] <= '9'; };
    for (; IsDigit(i); ++i) {
        // Only 18 digits are kept. Further integer digits are dropped but still raise the
        // exponent; further fraction digits change nothing.
        if (Significant < 18) {
            Acc = Acc * 10 + (T[i] - '0');
            // Leading zeros leave Acc at 0 and do not use up the 18 digits, so "0.002" is read as
            // 2 / 1000.
            if (Acc > 0) ++Significant;
        } else if (Adjust < 1000) {
            ++Adjust;
        }
    }
    if (i < T.size() && T[i] == '.') {
        for (++i; IsDigit(i); ++i) {
            if (Significant < 18 && Adjust > -1000) {
                Acc = Acc * 10 + (T[i] - '0');
                if (Acc > 0) ++Significant;
                --Adjust;
            }
        }
    }
    int Exp = 0, ExpSign = 1;
    if (i < T.size() && (T[i] == 'e' || T[i] == 'E')) {
        ++i;
        if (i < T.size() && (T[i] == '-' || T[i] == '+')) {
            if (T[i] == '-') ExpSign = -1;
            ++i;
        }
        // The cap keeps Exp below 10000 however many digits follow, so the int cannot overflow.
        for (; IsDigit(i); ++i)
            if (Exp < 1000) Exp = Exp * 10 + (T[i] - '0');
    }
    // Comes before the range checks, so "0e99" is 0 and not the upper limit. "-0" also gives a
    // plain 0.
    if (Acc == 0) return 0;
    const int E = Adjust + ExpSign * Exp;
    // Values are limited to 1e30 in size, which still fits the float that ConsumeNumeric casts to;
    // "1e40" gives 1e30.
    if (E > 30) return Sign * 1e30;
    if (E < -60) return 0;
    // Dividing by an exact power of ten keeps short decimals such as 0.25 exact.
    double V = E >= 0 ? Acc * std::pow(10.0, E) : Acc / std::pow(10.0, -E);
    if (V > 1e30) V = 1e30;
    return V * Sign;
}

namespace {

// Every code point from 0x80 up counts as a name character, including the replacement character
// U+FFFD.
bool IsNameStart(uint32_t C)
{
    return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || C == '_' || C >= 0x80;
}
bool IsNameCp(uint32_t C)
{
    return IsNameStart(C) || (C >= '0' && C <= '9') || C == '-';
}
bool IsDigitCp(uint32_t C)
{
    return C >= '0' && C <= '9';
}
bool IsHexCp(uint32_t C)
{
    return IsDigitCp(C) || (C >= 'a' && C <= 'f') || (C >= 'A' && C <= 'F');
}
// Form feed and carriage return are absent because preprocessing has replaced them.
bool IsWs(uint32_t C)
{
    return C == '\t' || C == '\n' || C == ' ';
}

// Takes the next three code points: "-a", "--" and a backslash start an identifier, "-1" does not.
// A backslash at the very end (C2 is 0) counts too and is later read as U+FFFD.
bool WouldStartIdent(uint32_t C1, uint32_t C2, uint32_t C3)
{
    if (C1 == '-') return IsNameStart(C2) || C2 == '-' || (C2 == '\\' && C3 != '\n');
    return IsNameStart(C1) || (C1 == '\\' && C2 != '\n');
}

// True for "5", ".5", "+.5" and "-5", false for "." or "+" without a digit behind.
bool WouldStartNumber(uint32_t C1, uint32_t C2, uint32_t C3)
{
    if (C1 == '+' || C1 == '-') return IsDigitCp(C2) || (C2 == '.' && IsDigitCp(C3));
    if (C1 == '.') return IsDigitCp(C2);
    return IsDigitCp(C1);
}

} // namespace

// The scanner state: FPos is the next unread byte, and FLastStart and FCurrent describe the last
// code point taken by Next, so that Reconsume can undo exactly one step. FText may view FOwned, so
// the object must not be copied or moved; otherwise it views the caller's text, which has to
// outlive it.
class TLantraCssTokenizer {
public:
    explicit TLantraCssTokenizer(std::string_view Input)
    {
        // Three byte scans: find_first_of would test every byte against the set one call at a time.
        const auto Has = [&](char C) { return std::memchr(Input.data(), C, Input.size()) != nullptr; };
        // Text without these three characters is scanned in place, without a copy. The empty test
        // comes first because an empty view may hold a null pointer, which memchr must not be
        // given.
        if (!Input.empty() && (Has('\0') || Has('\f') || Has('\r'))) {
            FOwned = PreprocessCss(Input);
            FText = FOwned;
        } else {
            FText = Input;
        }
    }

    TLantraCssTokenPtr ConsumeToken();

private:
    std::string FOwned;
    std::string_view FText;
    size_t FPos = 0;
    size_t FLastStart = 0;
    uint32_t FCurrent = 0;

    // 0 past the end, a value that cannot occur inside the preprocessed text, so lookahead needs
    // no bounds checks.
    uint8_t ByteAt(size_t P) const { return P < FText.size() ? static_cast<uint8_t>(FText[P]) : 0; }
    bool AtEnd() const { return FPos >= FText.size(); }
    // The code point at P (0 at the end), P moved past it; ASCII without the call.
    uint32_t DecodeAt(size_t& P) const
    {
        if (P >= FText.size()) return 0;
        const uint8_t B = static_cast<uint8_t>(FText[P]);
        if (B < 0x80) {
            ++P;
            return B;
        }
        return DecodeUtf8At(FText, P);
    }
    uint32_t Next()
    {
        FLastStart = FPos;
        FCurrent = DecodeAt(FPos);
        return FCurrent;
    }
    // Back to where the last code point began. Stepping back over continuation bytes would run
    // past a malformed sequence (a stray continuation byte read as U+FFFD) and loop for ever.
    void Reconsume()
    {
        // At the end of input Next did not move, so there is nothing to undo.
        if (FCurrent != 0) FPos = FLastStart;
    }
    void Peek3(uint32_t& A, uint32_t& B, uint32_t& C) const
    {
        size_t P = FPos;
        A = DecodeAt(P);
        B = DecodeAt(P);
        C = DecodeAt(P);
    }
    uint32_t Peek() const
    {
        size_t P = FPos;
        return DecodeAt(P);
    }
    // A backslash followed by anything but a line break, the end of input included.
    bool ValidEscapeAtPos() const { return ByteAt(FPos) == '\\' && ByteAt(FPos + 1) != '\n'; }

    void SkipComments();
    uint32_t ConsumeEscape();
    std::string ConsumeName();
    TLantraCssTokenPtr ConsumeString(uint32_t Ending);
    double ConsumeNumber(bool& IsReal);
    TLantraCssTokenPtr ConsumeNumeric();
    TLantraCssTokenPtr ConsumeIdentLike();
    TLantraCssTokenPtr ConsumeUrl();
    void ConsumeBadUrlRemnants();
};

// Loops because comments may follow each other directly. An unclosed comment swallows the rest of
// the text.
void TLantraCssTokenizer::SkipComments()
{
    while (ByteAt(FPos) == '/' && ByteAt(FPos + 1) == '*') {
        const size_t End = FText.find("*/", FPos + 2);
        FPos = End == std::string_view::npos ? FText.size() : End + 2;
    }
}

// CSS Syntax 3, 4.3.7 consume an escaped code point (the backslash is already consumed).
uint32_t TLantraCssTokenizer::ConsumeEscape()
{
    const uint32_t C = Next();
    // A backslash at the end of input stands for the replacement character.
    if (C == 0) return 0xFFFD;
    if (!IsHexCp(C)) return C;
    uint32_t V = C <= '9' ? C - '0' : (C | 0x20) - 'a' + 10;
    // At most six hex digits in all, so V cannot exceed 0xFFFFFF before the range check.
    for (int i = 0; i < 5 && IsHexCp(ByteAt(FPos)); ++i) {
        const uint32_t D = ByteAt(FPos++);
        V = V * 16 + (D <= '9' ? D - '0' : (D | 0x20) - 'a' + 10);
    }
    // One whitespace character ends the number and belongs to the escape: "\26 B" gives "&" and
    // then "B".
    if (IsWs(ByteAt(FPos))) ++FPos;
    if (V == 0 || (V >= 0xD800 && V <= 0xDFFF) || V > 0x10FFFF) return 0xFFFD;
    return V;
}

// CSS Syntax 3, 4.3.12 consume an ident sequence.
std::string TLantraCssTokenizer::ConsumeName()
{
    // The leading run of plain ASCII name characters is copied in one piece; for most names that
    // is all. Only a non-ASCII character or a backslash leads into the slower loop, which decodes
    // one code point at a time.
    const size_t Start = FPos;
    size_t P = FPos;
    while (P < FText.size()) {
        const uint8_t B = ByteAt(P);
        if (B < 0x80 && IsNameCp(B))
            ++P;
        else
            break;
    }
    std::string R(FText.substr(Start, P - Start));
    FPos = P;
    if (P >= FText.size() || (ByteAt(P) < 0x80 && ByteAt(P) != '\\')) return R;
    while (true) {
        const uint32_t C = Next();
        if (C != 0 && IsNameCp(C)) {
            AppendUtf8(R, C);
        } else if (C == '\\' && ByteAt(FPos) != '\n') {
            AppendUtf8(R, ConsumeEscape());
        } else {
            Reconsume();
            return R;
        }
    }
}

// CSS Syntax 3, 4.3.5 consume a string token.
TLantraCssTokenPtr TLantraCssTokenizer::ConsumeString(uint32_t Ending)
{
    auto T = std::make_unique<TLantraCssToken>(ctString);
    while (true) {
        const uint32_t C = Next();
        // A string still open at the end of input is accepted as it stands.
        if (C == 0 || C == Ending) return T;
        if (C == '\n') {
            // The line break is left unread, so it becomes a whitespace token after the bad
            // string.
            Reconsume();
            return std::make_unique<TLantraCssToken>(ctBadString);
        }
        if (C == '\\') {
            // A backslash as the last character adds nothing; the next round sees the end and
            // returns.
            if (AtEnd()) continue;
            if (ByteAt(FPos) == '\n') {
                // An escaped line break continues the string on the next line and is not part of
                // its value.
                ++FPos;
                continue;
            }
            AppendUtf8(T->Text, ConsumeEscape());
            continue;
        }
        AppendUtf8(T->Text, C);
    }
}

// CSS Syntax 3, 4.3.13 consume a number.
double TLantraCssTokenizer::ConsumeNumber(bool& IsReal)
{
    IsReal = false;
    const size_t Start = FPos;
    auto Digit = [&](size_t P) { return ByteAt(P) >= '0' && ByteAt(P) <= '9'; };
    if (ByteAt(FPos) == '+' || ByteAt(FPos) == '-') ++FPos;
    while (Digit(FPos)) ++FPos;
    // The dot needs a digit behind it, so in "1." it stays for the next token.
    if (ByteAt(FPos) == '.' && Digit(FPos + 1)) {
        IsReal = true;
        FPos += 2;
        while (Digit(FPos)) ++FPos;
    }
    const uint8_t E = ByteAt(FPos);
    if (E == 'e' || E == 'E') {
        const uint8_t S = ByteAt(FPos + 1);
        // The "e" counts as an exponent only with digits after it; in "1em" it is left to become
        // the unit.
        if (Digit(FPos + 1) || ((S == '+' || S == '-') && Digit(FPos + 2))) {
            IsReal = true;
            FPos += Digit(FPos + 1) ? 1 : 2;
            while (Digit(FPos)) ++FPos;
        }
    }
    FCurrent = ByteAt(FPos - 1);
    return CssStrToNumber(FText.substr(Start, FPos - Start));
}

// CSS Syntax 3, 4.3.3 consume a numeric token.
TLantraCssTokenPtr TLantraCssTokenizer::ConsumeNumeric()
{
    bool IsReal;
    const float N = static_cast<float>(ConsumeNumber(IsReal));
    uint32_t A, B, C;
    Peek3(A, B, C);
    // The unit is tested before "%", and the name reader takes it from where the number stopped:
    // "10px" gives 10 and "px".
    if (WouldStartIdent(A, B, C)) return std::make_unique<TLantraCssToken>(ctDimension, N, IsReal, ConsumeName());
    if (ByteAt(FPos) == '%') {
        ++FPos;
        return std::make_unique<TLantraCssToken>(ctPercentage, N, false, std::string());
    }
    return std::make_unique<TLantraCssToken>(ctNumber, N, IsReal, std::string());
}

// CSS Syntax 3, 4.3.4 consume an ident-like token.
TLantraCssTokenPtr TLantraCssTokenizer::ConsumeIdentLike()
{
    std::string Name = ConsumeName();
    // Without a quote the content is read as a raw url token. With one it is an ordinary function
    // whose argument is a string token.
    if (Name.size() == 3 && SameTextAscii(Name, "url") && ByteAt(FPos) == '(') {
        ++FPos;
        while (IsWs(ByteAt(FPos))) ++FPos;
        const uint8_t B = ByteAt(FPos);
        if (B == '"' || B == '\'') {
            // Steps back over one whitespace character, so that the blank before the quote still
            // yields a whitespace token.
            if (IsWs(ByteAt(FPos - 1))) --FPos;
            return std::make_unique<TLantraCssToken>(ctFunction, std::move(Name));
        }
        return ConsumeUrl();
    }
    if (ByteAt(FPos) == '(') {
        ++FPos;
        return std::make_unique<TLantraCssToken>(ctFunction, std::move(Name));
    }
    return std::make_unique<TLantraCssToken>(ctIdent, std::move(Name));
}

// CSS Syntax 3, 4.3.6 consume a url token.
TLantraCssTokenPtr TLantraCssTokenizer::ConsumeUrl()
{
    auto T = std::make_unique<TLantraCssToken>(ctUrl);
    while (IsWs(ByteAt(FPos))) ++FPos;
    while (true) {
        const uint32_t C = Next();
        if (C == 0 || C == ')') return T;
        // Whitespace is allowed only before ")" or the end of input: "url(a )" is valid, "url(a
        // b)" is bad.
        if (IsWs(C)) {
            while (IsWs(ByteAt(FPos))) ++FPos;
            if (ByteAt(FPos) == ')') {
                ++FPos;
                return T;
            }
            if (AtEnd()) return T;
            ConsumeBadUrlRemnants();
            return std::make_unique<TLantraCssToken>(ctBadUrl);
        }
        // Quotes, an opening parenthesis and control characters are not allowed in an unquoted
        // url.
        if (C == '"' || C == '\'' || C == '(' || (C >= 1 && C <= 8) || C == 11 || (C >= 14 && C <= 31) || C == 127) {
            ConsumeBadUrlRemnants();
            return std::make_unique<TLantraCssToken>(ctBadUrl);
        }
        if (C == '\\') {
            if (ByteAt(FPos) == '\n') {
                ConsumeBadUrlRemnants();
                return std::make_unique<TLantraCssToken>(ctBadUrl);
            }
            AppendUtf8(T->Text, ConsumeEscape());
            continue;
        }
        AppendUtf8(T->Text, C);
    }
}

// Skips to the closing parenthesis, so that the rest of a bad url is not read as tokens of its
// own.
void TLantraCssTokenizer::ConsumeBadUrlRemnants()
{
    while (true) {
        const uint32_t C = Next();
        if (C == 0 || C == ')') return;
        // Steps over an escape as a whole, so "\)" does not end the url; the value is dropped.
        if (C == '\\' && ByteAt(FPos) != '\n') ConsumeEscape();
    }
}

// CSS Syntax 3, 4.3.1 consume a token.
TLantraCssTokenPtr TLantraCssTokenizer::ConsumeToken()
{
    // Comments give no token, and since Start is taken after them they do not appear in Source
    // either.
    SkipComments();
    const size_t Start = FPos;
    const uint32_t C = Next();
    TLantraCssTokenPtr T;
    uint32_t A, B, D;
    switch (C) {
    case 0:
        return std::make_unique<TLantraCssToken>(ctEof);
    case '\t':
    case '\n':
    case ' ':
        while (IsWs(ByteAt(FPos))) ++FPos;
        T = std::make_unique<TLantraCssToken>(ctWhitespace);
        break;
    case '"':
    case '\'':
        T = ConsumeString(C);
        break;
    case '#':
        // Peek3 looks behind the "#": "#fff" could be an identifier and sets HashIsId, "#123"
        // could not.
        if (IsNameCp(Peek()) || ValidEscapeAtPos()) {
            Peek3(A, B, D);
            const bool IsId = WouldStartIdent(A, B, D);
            T = std::make_unique<TLantraCssToken>(ctHash, ConsumeName());
            T->HashIsId = IsId;
        } else {
            T = std::make_unique<TLantraCssToken>('#');
        }
        break;
    case '+':
    case '.':
        Peek3(A, B, D);
        // C is already consumed, so it is passed along with the two code points after it;
        // Reconsume then lets the number reader see the sign or dot.
        if (WouldStartNumber(C, A, B)) {
            Reconsume();
            T = ConsumeNumeric();
        } else {
            T = std::make_unique<TLantraCssToken>(static_cast<int32_t>(C));
        }
        break;
    case '-':
        Peek3(A, B, D);
        if (WouldStartNumber(C, A, B)) {
            Reconsume();
            T = ConsumeNumeric();
        } else if (A == '-' && B == '>') {
            FPos += 2;
            T = std::make_unique<TLantraCssToken>(ctCdc);
        } else if (WouldStartIdent(C, A, B)) {
            Reconsume();
            T = ConsumeIdentLike();
        } else {
            T = std::make_unique<TLantraCssToken>('-');
        }
        break;
    case '<':
        if (ByteAt(FPos) == '!' && ByteAt(FPos + 1) == '-' && ByteAt(FPos + 2) == '-') {
            FPos += 3;
            T = std::make_unique<TLantraCssToken>(ctCdo);
        } else {
            T = std::make_unique<TLantraCssToken>('<');
        }
        break;
    case '@':
        Peek3(A, B, D);
        if (WouldStartIdent(A, B, D))
            T = std::make_unique<TLantraCssToken>(ctAtKeyword, ConsumeName());
        else
            T = std::make_unique<TLantraCssToken>('@');
        break;
    case '\\':
        if (ByteAt(FPos) == '\n') {
            T = std::make_unique<TLantraCssToken>('\\');
        } else {
            Reconsume();
            T = ConsumeIdentLike();
        }
        break;
    default:
        if (IsDigitCp(C)) {
            Reconsume();
            T = ConsumeNumeric();
        } else if (IsNameStart(C)) {
            Reconsume();
            T = ConsumeIdentLike();
        } else {
            // Everything else, brackets, colons and commas included, becomes a token whose Kind is
            // its own code point, which is what IsDelim tests in the selector parser rely on.
            T = std::make_unique<TLantraCssToken>(static_cast<int32_t>(C));
        }
        break;
    }
    // The preprocessed text from Start to the cursor, kept for bad tokens too, so that ToText can
    // reproduce them.
    T->Source.append(FText.data() + Start, FPos - Start);
    return T;
}

TLantraCssTokenSource::TLantraCssTokenSource(std::string_view Text)
    : FScanner(std::make_unique<TLantraCssTokenizer>(Text))
{}

// Defined here because TLantraCssTokenizer is complete only in this place, and unique_ptr needs
// that to delete it.
TLantraCssTokenSource::~TLantraCssTokenSource() = default;

// Null at the end, and again on each later call, because the scanner does not move past the end.
TLantraCssTokenPtr TLantraCssTokenSource::Next()
{
    TLantraCssTokenPtr T = FScanner->ConsumeToken();
    return T->Kind == ctEof ? nullptr : std::move(T);
}

TLantraCssTokenList Tokenize(std::string_view Text)
{
    TLantraCssTokenList List;
    // Style sheets run at about one token in four bytes; growing the list is a good share otherwise.
    List.reserve(Text.size() / 4 + 1);
    TLantraCssTokenizer Scanner(Text);
    while (true) {
        TLantraCssTokenPtr T = Scanner.ConsumeToken();
        // The end token is not stored, so empty text gives an empty list.
        if (T->Kind == ctEof) return List;
        List.push_back(std::move(T));
    }
}

} // namespace lantra
