/*
 * Turns plain text and format strings into HTML in which the inserted arguments are bold. The
 * formatter splits its string into literal runs and specifiers, has the platform format one
 * specifier at a time, and passes both literals and values through the same text conversion.
 * Markup inside an argument therefore shows as text, and only the tags added here take effect.
 */
#include "GUI.HtmlError.h"

#include <cctype>
#include <cstdint>

namespace tallyra {

std::string HtmlEscape(std::string_view Text)
{
    std::string Result;
    Result.reserve(Text.size());
    for (const char C : Text) {
        switch (C) {
        case '&':
            Result += "&amp;";
            break;
        case '<':
            Result += "&lt;";
            break;
        case '>':
            Result += "&gt;";
            break;
        case '"':
            Result += "&quot;";
            break;
        default:
            Result += C;
        }
    }
    return Result;
}

std::string TextToHtml(std::string_view Text)
{
    // Escaping must come first: done later, it would also escape the <br> and &nbsp; inserted
    // below.
    const std::string Escaped = HtmlEscape(Text);
    std::string Lines;
    Lines.reserve(Escaped.size());
    for (size_t I = 0; I < Escaped.size(); ++I) {
        const char C = Escaped[I];
        if (C == '\r') {
            Lines += '\n';
            // CR LF counts as one break; a lone CR or LF gives one as well.
            if (I + 1 < Escaped.size() && Escaped[I + 1] == '\n') ++I;
        } else if (C == '\t') {
            Lines += "    ";
        } else {
            Lines += C;
        }
    }
    std::string Result;
    Result.reserve(Lines.size() + Lines.size() / 4);
    for (size_t I = 0; I < Lines.size(); ++I) {
        // Spaces are replaced in pairs because HTML collapses runs of them. Three spaces become "
        // &nbsp; ", and a tab, already four spaces, becomes " &nbsp; &nbsp;". A single space stays
        // as it is.
        if (Lines[I] == ' ' && I + 1 < Lines.size() && Lines[I + 1] == ' ') {
            Result += " &nbsp;";
            ++I;
        } else if (Lines[I] == '\n') {
            Result += "<br>";
        } else {
            Result += Lines[I];
        }
    }
    return Result;
}

namespace {

// Far beyond any argument list; FormatArgs refuses the index itself, this only keeps it an int.
constexpr int64_t MaxArgIndex = 100000;

bool IsTypeLetter(char C)
{
    switch (std::tolower(static_cast<unsigned char>(C))) {
    case 'd':
    case 'e':
    case 'f':
    case 'g':
    case 'm':
    case 'n':
    case 'p':
    case 's':
    case 'u':
    case 'x':
        return true;
    default:
        return false;
    }
}

} // namespace

std::string FormatHtmlBoldArgs(std::string_view Fmt, std::span<const platform::TFormatArg> Args)
{
    std::string Result;
    std::string Literal;
    int ArgIndex = 0;
    size_t I = 0;
    while (I < Fmt.size()) {
        if (Fmt[I] != '%') {
            Literal += Fmt[I++];
            continue;
        }
        if (I + 1 < Fmt.size() && Fmt[I + 1] == '%') {
            Literal += '%';
            I += 2;
            continue;
        }
        ++I;
        size_t Digits = I;
        while (Digits < Fmt.size() && std::isdigit(static_cast<unsigned char>(Fmt[Digits]))) ++Digits;
        if (Digits > I && Digits < Fmt.size() && Fmt[Digits] == ':') {
            // A language file's index is outside text: one too large for any argument list is the
            // standard format error, not a conversion that overflows.
            int64_t Index = 0;
            for (size_t D = I; D < Digits; ++D) {
                Index = Index * 10 + (Fmt[D] - '0');
                // Checked after each digit, so Index is at most 100000 before the next
                // multiplication and cannot overflow however many digits follow.
                if (Index > MaxArgIndex)
                    throw platform::EConvertError("Format '" + std::string(Fmt) +
                                                  "' invalid or incompatible with argument");
            }
            ArgIndex = int(Index);
            I = Digits + 1;
        }
        const size_t Start = I;
        while (I < Fmt.size() && !IsTypeLetter(Fmt[I])) ++I;
        if (I < Fmt.size()) ++I; // the type letter; a missing one is left for FormatArgs to refuse
        const std::string_view Spec = Fmt.substr(Start, I - Start);
        // The index is always written out, since each call sees a single specifier but the whole
        // argument list. The second plain "%s" is passed as "%1:s".
        const std::string Value = platform::FormatArgs("%" + std::to_string(ArgIndex) + ":" + std::string(Spec), Args);
        Result += TextToHtml(Literal);
        Result += "<b>" + TextToHtml(Value) + "</b>";
        Literal.clear();
        int Stars = 0;
        for (const char C : Spec) Stars += C == '*';
        // Each star uses up an argument of its own: "%*d" at index 0 leaves the next specifier at
        // 2. After an explicit index, counting goes on from there.
        ArgIndex += 1 + Stars;
    }
    Result += TextToHtml(Literal);
    return Result;
}

} // namespace tallyra
