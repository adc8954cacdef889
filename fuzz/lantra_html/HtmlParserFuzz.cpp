// Fuzz target of the whole HTML parser: every input gives a tree with consistent parent links,
// well-formed UTF-8 and no NUL, and the tree is stable once serialised: serialising the tree of a
// serialisation gives the same text again (one round may still repair misnested markup, which
// the standard's serialisation does not promise to keep).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Lantra.HtmlParser.h"
#include "Lantra.TextSegmentation.h"

using namespace lantra;

namespace {

bool IsVoid(std::string_view N)
{
    for (std::string_view V : {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "img",
                               "input", "keygen", "link", "meta", "param", "source", "track", "wbr"})
        if (N == V) return true;
    return false;
}

bool IsRawText(std::string_view N)
{
    for (std::string_view V : {"style", "script", "xmp", "iframe", "noembed", "noframes", "plaintext"})
        if (N == V) return true;
    return false;
}

std::string Escape(std::string_view S, bool Attribute)
{
    std::string R;
    for (char C : S) {
        if (C == '&') R += "&amp;";
        else if (C == '<' && !Attribute) R += "&lt;";
        else if (C == '>' && !Attribute) R += "&gt;";
        else if (C == '"' && Attribute) R += "&quot;";
        else R += C;
    }
    return R;
}

// WHATWG HTML, 13.3 (serialising HTML fragments), on the parse tree.
void Serialise(const TLantraHtmlNode& N, std::string& Out)
{
    for (const TLantraHtmlNodePtr& C : N.Children) {
        switch (C->Kind) {
        case nkElement: {
            Out += "<" + C->Name;
            for (const TLantraHtmlAttribute& A : C->Attributes) Out += " " + A.Name + "=\"" + Escape(A.Value, true) + "\"";
            Out += ">";
            if (C->Namespace == nsHtml && IsVoid(C->Name)) break;
            if (C->Namespace == nsHtml && (C->Name == "pre" || C->Name == "textarea" || C->Name == "listing") &&
                !C->Children.empty() && C->Children[0]->Kind != nkElement && C->Children[0]->Data.starts_with("\n"))
                Out += "\n";
            Serialise(*C, Out);
            Out += "</" + C->Name + ">";
            break;
        }
        case nkText: case nkSpace:
            Out += N.Kind == nkElement && N.Namespace == nsHtml && IsRawText(N.Name) ? C->Data : Escape(C->Data, false);
            break;
        case nkComment: Out += "<!--" + C->Data + "-->"; break;
        default: break;
        }
    }
}

std::string SerialiseDocument(const TLantraHtmlNode& Doc)
{
    std::string Out = Doc.QuirksMode == qmNoQuirks ? "<!DOCTYPE html>"
                    : Doc.QuirksMode == qmLimitedQuirks ? "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\">"
                    : "";
    Serialise(Doc, Out);
    return Out;
}

void Check(const TLantraHtmlNode& N)
{
    for (const TLantraHtmlNodePtr& C : N.Children) {
        if (C->Parent != &N) __builtin_trap();
        if (SanitizeUtf8(C->Data) != C->Data || C->Data.find('\0') != std::string::npos) __builtin_trap();
        if (C->Kind == nkElement && C->Name.empty()) __builtin_trap();
        Check(*C);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const std::string_view Text(reinterpret_cast<const char*>(Data), Size);
    TLantraHtmlNodePtr Doc = ParseHtml(Text);
    Check(*Doc);
    if (DumpHtmlTree(*Doc).empty()) __builtin_trap();
    const std::string Once = SerialiseDocument(*ParseHtml(SerialiseDocument(*Doc)));
    const std::string Twice = SerialiseDocument(*ParseHtml(Once));
    if (Once != Twice) __builtin_trap();
    return 0;
}
