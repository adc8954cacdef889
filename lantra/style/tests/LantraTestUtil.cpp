/*
 * Renders token lists and raw rules as indented text that can be compared line by line. DumpRules
 * prints a heading for each rule and hands its prelude and block to DumpTokens, which calls itself
 * for the children of block tokens. Text passes through Escaped, so a line break inside a token
 * cannot split its line.
 */
#include "LantraTestUtil.h"

#include <cstdio>
#include <sstream>

namespace lantra::test {

namespace {

std::string KindName(int32_t K)
{
    switch (K) {
    case ctCdc:
        return "CDC";
    case ctCdo:
        return "CDO";
    case ctDimension:
        return "DIMENSION";
    case ctPercentage:
        return "PERCENTAGE";
    case ctNumber:
        return "NUMBER";
    case ctBadUrl:
        return "BAD-URL";
    case ctUrl:
        return "URL";
    case ctBadString:
        return "BAD-STRING";
    case ctString:
        return "STRING";
    case ctHash:
        return "HASH";
    case ctAtKeyword:
        return "AT-KEYWORD";
    case ctFunction:
        return "FUNCTION";
    case ctIdent:
        return "IDENT";
    case ctWhitespace:
        return "WS";
    case ctFunctionValue:
        return "FUNCTION-VALUE";
    case ctParenBlock:
        return "()-BLOCK";
    case ctSquareBlock:
        return "[]-BLOCK";
    case ctCurlyBlock:
        return "{}-BLOCK";
    default:
        // A kind without a name of its own is taken as the character itself, so a kind equal to
        // '>' prints as DELIM '>'.
        return std::string("DELIM '") + static_cast<char>(K) + "'";
    }
}

std::string Escaped(const std::string& S)
{
    std::string R;
    // Reading the bytes as unsigned keeps UTF-8 bytes from looking like negative control codes, so
    // they pass unchanged. A quote becomes \x22 and a backslash \x5C, which keeps the surrounding
    // quotes unambiguous.
    for (unsigned char C : S) {
        if (C == '\n')
            R += "\\n";
        else if (C == '\t')
            R += "\\t";
        else if (C < 32 || C == '"' || C == '\\') {
            char B[8];
            std::snprintf(B, sizeof B, "\\x%02X", C);
            R += B;
        } else
            R += static_cast<char>(C);
    }
    return R;
}

} // namespace

std::string DumpTokens(TLantraCssTokenSpan Tokens, int Indent)
{
    std::ostringstream O;
    for (const auto& T : Tokens) {
        O << std::string(static_cast<size_t>(Indent) * 2, ' ') << KindName(T->Kind);
        // Strings and URLs print their text even when it is empty, so an empty string shows as ""
        // rather than as a missing field.
        if (!T->Text.empty() || T->Kind == ctString || T->Kind == ctUrl) O << " \"" << Escaped(T->Text) << '"';
        if (T->Kind == ctNumber || T->Kind == ctDimension || T->Kind == ctPercentage) {
            char B[40];
            std::snprintf(B, sizeof B, " %.9g%s", T->Number, T->NumberIsReal ? " real" : " int");
            O << B;
        }
        if (T->Kind == ctHash) O << (T->HashIsId ? " id" : " unrestricted");
        // Blocks show their children on deeper lines instead of their source text, which would
        // repeat the same content.
        if (!T->IsBlock()) O << " src=\"" << Escaped(T->Source) << '"';
        O << '\n';
        if (T->IsBlock()) O << DumpTokens(T->Children, Indent + 1);
    }
    return O.str();
}

std::string DumpRules(const TLantraCssRawRuleList& Rules)
{
    std::ostringstream O;
    for (const auto& R : Rules) {
        O << (R->IsAtRule ? "AT-RULE \"" + Escaped(R->Name) + "\"" : std::string("QUALIFIED-RULE")) << '\n';
        // Indent 2 puts the tokens four spaces in, below labels that are indented by two.
        O << "  prelude:\n" << DumpTokens(R->Prelude, 2);
        // An empty block prints its label with nothing under it, which keeps it distinct from a
        // rule that has no block.
        if (R->Block)
            O << "  block:\n" << DumpTokens(R->Block->Children, 2);
        else
            O << "  no block\n";
    }
    return O.str();
}

} // namespace lantra::test
