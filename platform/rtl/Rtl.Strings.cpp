/*
 * Stateless helpers that trim, compare, search, replace, split, quote and format byte strings.
 * Text comes in as views and mostly leaves as new strings, and positions and lengths count bytes,
 * not characters. The case-insensitive functions rest on the two ASCII folding helpers, so bytes
 * of multi-byte UTF-8 characters are compared unchanged.
 */
#include "Rtl.Strings.h"

#include <algorithm>

namespace platform {

namespace {

bool IsBlank(char c)
{
    // The cast matters where char is signed: bytes from 0x80 up would be negative and count as
    // blanks, and trimming would cut into UTF-8 characters.
    return static_cast<unsigned char>(c) <= ' ';
}

char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
char UpperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool EqualNoCase(std::string_view A, std::string_view B)
{
    if (A.size() != B.size()) return false;
    for (size_t i = 0; i < A.size(); ++i)
        if (LowerAscii(A[i]) != LowerAscii(B[i])) return false;
    return true;
}

size_t FindNoCase(std::string_view Text, std::string_view Pattern, size_t From)
{
    // Tries each start position in turn, so the cost grows with both lengths. The bound is written
    // as a sum because subtracting unsigned sizes could wrap. An empty pattern matches at From
    // when From is within the text.
    if (Pattern.size() > Text.size()) return std::string_view::npos;
    for (size_t i = From; i + Pattern.size() <= Text.size(); ++i)
        if (EqualNoCase(Text.substr(i, Pattern.size()), Pattern)) return i;
    return std::string_view::npos;
}

} // namespace

std::string Trim(std::string_view Text)
{
    // End never passes below Start, so text made only of blanks gives an empty string.
    size_t Start = 0, End = Text.size();
    while (Start < End && IsBlank(Text[Start])) ++Start;
    while (End > Start && IsBlank(Text[End - 1])) --End;
    return std::string(Text.substr(Start, End - Start));
}

std::string TrimLeft(std::string_view Text)
{
    size_t Start = 0;
    while (Start < Text.size() && IsBlank(Text[Start])) ++Start;
    return std::string(Text.substr(Start));
}

std::string TrimRight(std::string_view Text)
{
    size_t End = Text.size();
    while (End > 0 && IsBlank(Text[End - 1])) --End;
    return std::string(Text.substr(0, End));
}

std::string UpperCase(std::string_view Text)
{
    std::string Result(Text);
    std::transform(Result.begin(), Result.end(), Result.begin(), UpperAscii);
    return Result;
}

std::string LowerCase(std::string_view Text)
{
    std::string Result(Text);
    std::transform(Result.begin(), Result.end(), Result.begin(), LowerAscii);
    return Result;
}

bool SameText(std::string_view A, std::string_view B)
{
    return EqualNoCase(A, B);
}

int CompareText(std::string_view A, std::string_view B)
{
    const size_t Count = std::min(A.size(), B.size());
    for (size_t i = 0; i < Count; ++i) {
        // Folded to upper case as Pascal does, which puts "_" after the letters.
        const unsigned char a = static_cast<unsigned char>(UpperAscii(A[i]));
        const unsigned char b = static_cast<unsigned char>(UpperAscii(B[i]));
        if (a != b) return a < b ? -1 : 1;
    }
    // When one text is a prefix of the other, the shorter comes first: "ab" sorts before "ABC".
    return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}

int CompareStr(std::string_view A, std::string_view B)
{
    // compare promises only a sign, so it is reduced to -1, 0 or 1. Bytes compare as unsigned,
    // which puts non-ASCII text after ASCII.
    const int Result = A.compare(B);
    return Result < 0 ? -1 : (Result > 0 ? 1 : 0);
}

bool StartsText(std::string_view SubText, std::string_view Text)
{
    return Text.size() >= SubText.size() && EqualNoCase(Text.substr(0, SubText.size()), SubText);
}

bool EndsText(std::string_view SubText, std::string_view Text)
{
    // The size test comes first because the unsigned subtraction would wrap for a SubText longer
    // than Text.
    return Text.size() >= SubText.size() && EqualNoCase(Text.substr(Text.size() - SubText.size()), SubText);
}

bool StartsStr(std::string_view SubText, std::string_view Text)
{
    // No size test is needed: substr stops at the end of a short Text, which then differs from
    // SubText.
    return Text.substr(0, SubText.size()) == SubText;
}

bool EndsStr(std::string_view SubText, std::string_view Text)
{
    return Text.size() >= SubText.size() && Text.substr(Text.size() - SubText.size()) == SubText;
}

bool ContainsText(std::string_view Text, std::string_view SubText)
{
    return FindNoCase(Text, SubText, 0) != std::string_view::npos;
}

bool ContainsStr(std::string_view Text, std::string_view SubText)
{
    return Text.find(SubText) != std::string_view::npos;
}

std::string StringReplace(std::string_view Text, std::string_view OldPattern, std::string_view NewPattern,
                          TReplaceFlags Flags)
{
    // An empty pattern is found at every position without moving Pos forward, so the loop below
    // would not end.
    if (OldPattern.empty()) return std::string(Text);
    std::string Result;
    Result.reserve(Text.size());
    size_t Pos = 0;
    while (Pos <= Text.size()) {
        const size_t Found = Flags.IgnoreCase ? FindNoCase(Text, OldPattern, Pos) : Text.find(OldPattern, Pos);
        if (Found == std::string_view::npos) break;
        Result.append(Text.substr(Pos, Found - Pos));
        Result.append(NewPattern);
        // The search resumes after the match in the original text, so matches do not overlap and
        // inserted text is not searched again: replacing all "aa" with "a" in "aaaa" gives "aa",
        // not "a".
        Pos = Found + OldPattern.size();
        if (!Flags.ReplaceAll) break;
    }
    // Copies what follows the last replacement, or the whole text when nothing was found.
    Result.append(Text.substr(std::min(Pos, Text.size())));
    return Result;
}

std::vector<std::string> Split(std::string_view Text, std::string_view Separator)
{
    std::vector<std::string> Parts;
    // An empty separator would match at Pos again and again; the text is returned as one part
    // instead.
    if (Separator.empty()) {
        Parts.emplace_back(Text);
        return Parts;
    }
    size_t Pos = 0;
    for (;;) {
        const size_t Found = Text.find(Separator, Pos);
        if (Found == std::string_view::npos) {
            Parts.emplace_back(Text.substr(Pos));
            return Parts;
        }
        Parts.emplace_back(Text.substr(Pos, Found - Pos));
        // Pos may now equal the text's size. The next search then fails and substr gives an empty
        // last part, so "a," splits into "a" and "".
        Pos = Found + Separator.size();
    }
}

std::vector<std::string> SplitAny(std::string_view Text, std::string_view Separators)
{
    std::vector<std::string> Parts;
    size_t Pos = 0;
    for (;;) {
        const size_t Found = Text.find_first_of(Separators, Pos);
        if (Found == std::string_view::npos || Separators.empty()) {
            Parts.emplace_back(Text.substr(Pos));
            return Parts;
        }
        Parts.emplace_back(Text.substr(Pos, Found - Pos));
        // Each separator is a single byte, so neighbouring ones leave an empty part between them:
        // "a, b" split at ", " gives "a", "" and "b". A multi-byte character in Separators would
        // be matched byte by byte.
        Pos = Found + 1;
    }
}

std::string Join(const std::vector<std::string>& Parts, std::string_view Separator)
{
    std::string Result;
    for (size_t i = 0; i < Parts.size(); ++i) {
        // The separator goes between parts only, so no parts and a single empty part both give an
        // empty string.
        if (i > 0) Result.append(Separator);
        Result.append(Parts[i]);
    }
    return Result;
}

std::string QuotedStr(std::string_view Text, char Quote)
{
    // With the default quote, it's becomes 'it''s'.
    std::string Result(1, Quote);
    for (char c : Text) {
        Result.push_back(c);
        if (c == Quote) Result.push_back(Quote);
    }
    Result.push_back(Quote);
    return Result;
}

bool TryDequote(std::string_view Text, std::string& Result, char Quote, std::string_view* Rest)
{
    // Cleared before Text is read, so Text must not point into Result. When the function returns
    // false, Result may hold the part decoded so far and Rest is left as it was.
    Result.clear();
    if (Text.empty() || Text[0] != Quote) return false;
    for (size_t i = 1; i < Text.size(); ++i) {
        if (Text[i] != Quote) {
            Result.push_back(Text[i]);
            continue;
        }
        // A pair of quotes stands for one; a quote without a partner closes the form. 'a''b'xyz
        // gives a'b with xyz in Rest, which points into Text.
        if (i + 1 < Text.size() && Text[i + 1] == Quote) {
            Result.push_back(Quote);
            ++i;
            continue;
        }
        if (Rest) *Rest = Text.substr(i + 1);
        return true;
    }
    return false;
}

std::string IntToHex(uint64_t Value, int Digits)
{
    static const char Hex[] = "0123456789ABCDEF";
    std::string Result;
    // Digits come out lowest first and are reversed at the end, so the zeros appended as padding
    // land in front: 255 with Digits 4 builds FF00 and returns 00FF. The body runs at least once,
    // so 0 gives "0".
    do {
        Result.push_back(Hex[Value & 0xF]);
        Value >>= 4;
    } while (Value != 0);
    // Padding stops at 64 digits however large Digits is; zero or a negative value adds none. A
    // longer number is not cut.
    if (Digits > 0 && Result.size() < static_cast<size_t>(std::min(Digits, 64)))
        Result.append(std::min(Digits, 64) - Result.size(), '0');
    std::reverse(Result.begin(), Result.end());
    return Result;
}

size_t PosEx(std::string_view SubText, std::string_view Text, size_t Offset)
{
    // An Offset equal to the size is still valid, and there an empty SubText is found.
    if (Offset > Text.size()) return std::string_view::npos;
    return Text.find(SubText, Offset);
}

std::string DupeString(std::string_view Text, size_t Count)
{
    std::string Result;
    Result.reserve(Text.size() * Count);
    for (size_t i = 0; i < Count; ++i) Result.append(Text);
    return Result;
}

std::string StringOfChar(char C, size_t Count)
{
    return std::string(Count, C);
}

} // namespace platform
