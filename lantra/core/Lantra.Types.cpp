/*
 * Supplies the small text helpers that parsing code shares, plus pixel rounding for layout boxes.
 * The helpers work on bytes, and those that compare or fold case treat it as ASCII only. Searches
 * report failure through npos, a caller's default or an empty string rather than by throwing.
 * SplitQuoted is the most involved: it leans on QuotedGroupEnd, and through it on
 * FindClosingBracket, to step over nested groups.
 */
#include "Lantra.Types.h"

#include <cctype>
#include <cmath>

namespace lantra {

void TLantraPosition::Round()
{
    // nearbyint rounds halves to even under the default rounding mode.
    const float NewX = std::nearbyint(X), NewY = std::nearbyint(Y);
    // Rounds the right edge rather than the width, so that adjoining boxes still meet: X 10.4 with
    // width 10.4 becomes 10 and 11, and a neighbour at 20.8 also starts at 21. It must run before
    // X and Y are overwritten.
    Width = std::nearbyint(X + Width) - NewX;
    Height = std::nearbyint(Y + Height) - NewY;
    X = NewX;
    Y = NewY;
}

// Judges by the first 4096 bytes: a control byte other than 9 to 13 (tab through carriage return)
// means binary. Bytes from 0x80 up do not count, so UTF-8 passes, and empty input is text.
bool IsBinaryContent(std::string_view Text)
{
    const size_t N = Text.size() < 4096 ? Text.size() : 4096;
    for (size_t i = 0; i < N; ++i) {
        const unsigned char C = static_cast<unsigned char>(Text[i]);
        if (C < 32 && (C < 9 || C > 13)) return true;
    }
    return false;
}

std::string TrimChars(std::string_view Text, std::string_view Set)
{
    size_t B = 0, E = Text.size();
    while (B < E && Set.find(Text[B]) != std::string_view::npos) ++B;
    while (E > B && Set.find(Text[E - 1]) != std::string_view::npos) --E;
    return std::string(Text.substr(B, E - B));
}

std::string LowerCaseAscii(std::string_view Text)
{
    std::string R(Text);
    for (char& C : R) C = LowerAsciiChar(C);
    return R;
}

bool SameTextAscii(std::string_view A, std::string_view B)
{
    if (A.size() != B.size()) return false;
    for (size_t i = 0; i < A.size(); ++i)
        if (LowerAsciiChar(A[i]) != LowerAsciiChar(B[i])) return false;
    return true;
}

// Folds only A; LowerB is compared as given, so the caller must pass it in lower case already.
bool SameTextLowered(std::string_view A, std::string_view LowerB)
{
    if (A.size() != LowerB.size()) return false;
    for (size_t i = 0; i < A.size(); ++i)
        if (LowerAsciiChar(A[i]) != LowerB[i]) return false;
    return true;
}

bool MatchesAt(std::string_view Text, int64_t Pos, std::string_view Sub)
{
    // A negative Pos counts from the end: -4 with ".svg" tests whether "logo.svg" ends in it.
    if (Pos < 0) Pos += static_cast<int64_t>(Text.size());
    // Pos is checked against the size first, so the subtraction cannot wrap around.
    if (Pos < 0 || static_cast<size_t>(Pos) > Text.size() || Sub.size() > Text.size() - Pos) return false;
    return Text.compare(static_cast<size_t>(Pos), Sub.size(), Sub) == 0;
}

bool SameSubstring(std::string_view Text, size_t Start, size_t Len, std::string_view Word)
{
    return Len == Word.size() && Start <= Text.size() && Text.size() - Start >= Len &&
           Text.compare(Start, Len, Word) == 0;
}

// Gives the zero-based position of Word among the entries: "b" in "a;b;c" split at ';' is 1. The
// match is exact, including case and spaces, and callers' numbers depend on the order of List. An
// empty Word gives Default even if List has an empty entry.
int32_t KeywordIndex(std::string_view Word, std::string_view List, int32_t Default, char Delimiter)
{
    if (Word.empty() || List.empty()) return Default;
    int32_t Index = 0;
    size_t Start = 0;
    while (true) {
        const size_t End = List.find(Delimiter, Start);
        const std::string_view Entry =
            List.substr(Start, End == std::string_view::npos ? std::string_view::npos : End - Start);
        if (Entry == Word) return Index;
        if (End == std::string_view::npos) return Default;
        Start = End + 1;
        ++Index;
    }
}

// Start should be at the opening bracket: "(a(b)c)" from 0 gives 6. Open and Close must differ,
// since an equal pair would only ever raise Depth; QuotedGroupEnd therefore searches for quote
// characters directly.
size_t FindClosingBracket(std::string_view Text, size_t Start, char Open, char Close)
{
    int Depth = 0;
    for (size_t i = Start; i < Text.size(); ++i) {
        if (Text[i] == Open)
            ++Depth;
        else if (Text[i] == Close && --Depth == 0)
            return i;
    }
    return std::string_view::npos;
}

namespace {

// End of the quoted group that starts at P (the position of its closing byte), or npos.
size_t QuotedGroupEnd(std::string_view Text, size_t P)
{
    switch (Text[P]) {
    case '(':
        return FindClosingBracket(Text, P, '(', ')');
    case '[':
        return FindClosingBracket(Text, P, '[', ']');
    case '{':
        return FindClosingBracket(Text, P, '{', '}');
    default:
        return Text.find(Text[P], P + 1);
    }
}

} // namespace

// Appends to List without clearing it, and drops empty tokens. Delimiters inside a quoted group do
// not split: "a,b(c,d)" with ',' as delimiter and '(' as quote gives "a" and "b(c,d)".
void SplitQuoted(std::string_view Text, std::vector<std::string>& List, std::string_view Delimiters,
                 std::string_view KeptDelimiters, std::string_view Quotes)
{
    if (Text.empty() || (Delimiters.empty() && KeptDelimiters.empty())) return;
    std::string Special;
    Special.append(Delimiters).append(KeptDelimiters).append(Quotes);
    const size_t N = Text.size();
    size_t TokenStart = 0;
    size_t P = Text.find_first_of(Special);
    while (true) {
        while (P < N && Quotes.find(Text[P]) != std::string_view::npos) {
            const size_t End = QuotedGroupEnd(Text, P);
            // A group that is never closed takes the rest of the text into the current token.
            P = End == std::string_view::npos ? N : Text.find_first_of(Special, End + 1);
        }
        // A search that found nothing left npos in P; clamping it makes the tail the last token.
        if (P > N) P = N;
        if (P > TokenStart) List.emplace_back(Text.substr(TokenStart, P - TokenStart));
        // A kept delimiter becomes a token of its own, after the text before it: "a+b" gives "a",
        // "+" and "b".
        if (P < N && KeptDelimiters.find(Text[P]) != std::string_view::npos) List.emplace_back(1, Text[P]);
        if (P + 1 >= N) return;
        TokenStart = P + 1;
        P = Text.find_first_of(Special, TokenStart);
    }
}

std::string LeadingDigits(std::string_view Text)
{
    size_t i = 0;
    while (i < Text.size() && Text[i] >= '0' && Text[i] <= '9') ++i;
    return std::string(Text.substr(0, i));
}

// Takes digits and points only, with no sign or exponent: "1.5em" gives "1.5", and "-2" gives an
// empty string. The result is not checked to be one number, so "1.2.3" comes back whole.
std::string LeadingNumber(std::string_view Text)
{
    size_t i = 0;
    while (i < Text.size() && ((Text[i] >= '0' && Text[i] <= '9') || Text[i] == '.')) ++i;
    return std::string(Text.substr(0, i));
}

std::string NormalizeColorAttribute(std::string_view Text)
{
    std::string T = TrimChars(Text, WhiteSpaceChars);
    // Only bare values of three or six hex digits are rewritten; "red" or "#fff" is returned as it
    // is, apart from the trimming.
    if (T.size() != 3 && T.size() != 6) return T;
    for (char C : T)
        if (!std::isxdigit(static_cast<unsigned char>(C))) return T;
    if (T.size() == 6) return "#" + T;
    // Each legacy digit is one component padded with a leading 0: abc is #0a0b0c.
    return std::string{'#', '0', T[0], '0', T[1], '0', T[2]};
}

} // namespace lantra
