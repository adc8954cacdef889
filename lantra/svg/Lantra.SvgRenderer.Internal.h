/*
 * ASCII-only byte helpers for parsing and comparing text: bytes of 0x80 and above are never
 * changed in case or trimmed, and the locale plays no part.
 */
#pragma once
// Small text helpers shared by the renderer's units.

#include <string>
#include <string_view>

namespace lantra::svg_detail {

inline bool IsSpaceByte(char C)
{
    // Without the cast, bytes of 0x80 and above would be negative where char is signed and would
    // count as spaces.
    return static_cast<unsigned char>(C) <= 0x20;
}
inline bool IsDigit(char C)
{
    return C >= '0' && C <= '9';
}
inline bool IsAsciiLetter(char C)
{
    return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z');
}
inline char LowerChar(char C)
{
    return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C;
}
inline bool IsListSeparator(char C)
{
    return C == '\t' || C == '\n' || C == '\r' || C == ' ' || C == ',';
}

// The result points into the caller's bytes and must not outlive them.
inline std::string_view TrimView(std::string_view S)
{
    while (!S.empty() && IsSpaceByte(S.front())) S.remove_prefix(1);
    while (!S.empty() && IsSpaceByte(S.back())) S.remove_suffix(1);
    return S;
}

inline std::string Lowered(std::string_view S)
{
    std::string R(S);
    for (char& C : R) C = LowerChar(C);
    return R;
}

inline bool SameNoCase(std::string_view A, std::string_view B)
{
    if (A.size() != B.size()) return false;
    for (size_t i = 0; i < A.size(); ++i)
        if (LowerChar(A[i]) != LowerChar(B[i])) return false;
    return true;
}

inline bool EndsWith(std::string_view S, std::string_view Suffix)
{
    // The size test goes first: a wrapped subtraction would make substr throw.
    return S.size() >= Suffix.size() && S.substr(S.size() - Suffix.size()) == Suffix;
}

} // namespace lantra::svg_detail
