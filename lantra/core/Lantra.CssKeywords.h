#pragma once
// The keyword vocabulary of the computed properties: one list per property gives the parser its
// keyword text (the position of a word is the stored number) and the code its enum, so the two
// cannot drift apart. Every enum is one byte, as the computed record stores it.

#include <cstddef>
#include <cstdint>

namespace lantra {

// A keyword list joined with ';' at compile time, without a trailing separator.
template <size_t N> struct TLantraKeywordText {
    char Text[N]{};
    constexpr TLantraKeywordText(const char (&S)[N])
    {
        for (size_t I = 0; I < N; ++I) Text[I] = S[I];
        if (N >= 2 && Text[N - 2] == ';') Text[N - 2] = '\0';
    }
    constexpr operator const char*() const { return Text; }
};

#define LANTRA_KEYWORD_NAME(Name, Text) Name,
#define LANTRA_KEYWORD_TEXT(Name, Text) Text ";"
// enum class Type and its keyword text Keywords from List(X), X(Name, "text") per keyword.
#define LANTRA_KEYWORDS(Type, Keywords, List)                                                                          \
    enum class Type : uint8_t { List(LANTRA_KEYWORD_NAME) };                                                           \
    inline constexpr TLantraKeywordText Keywords                                                                       \
    {                                                                                                                  \
        List(LANTRA_KEYWORD_TEXT)                                                                                      \
    }

#define LANTRA_OVERFLOW(X)                                                                                             \
    X(Visible, "visible")                                                                                              \
    X(Hidden, "hidden") X(Scroll, "scroll") X(Auto, "auto") X(NoDisplay, "no-display") X(NoContent, "no-content")
LANTRA_KEYWORDS(TLantraOverflow, OverflowKeywords, LANTRA_OVERFLOW);

} // namespace lantra
