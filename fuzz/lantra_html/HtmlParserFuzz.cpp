// Fuzz target of the whole HTML parser: every input gives a tree with consistent parent links,
// well-formed UTF-8 and no NUL, and the tree is stable once serialised: serialising the tree of a
// serialisation gives the same text again (one round may still repair misnested markup, which
// the standard's serialisation does not promise to keep). Trees that have no serialisation to
// come back from are left out of that check (see Serialisable).

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "Lantra.HtmlParser.h"
#include "Lantra.TextSegmentation.h"
#include "Lantra.Types.h"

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
        if (C == '&')
            R += "&amp;";
        else if (C == '<' && !Attribute)
            R += "&lt;";
        else if (C == '>' && !Attribute)
            R += "&gt;";
        else if (C == '"' && Attribute)
            R += "&quot;";
        else
            R += C;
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
            for (const TLantraHtmlAttribute& A : C->Attributes)
                Out += " " + A.Name + "=\"" + Escape(A.Value, true) + "\"";
            Out += ">";
            if (C->Namespace == nsHtml && IsVoid(C->Name)) break;
            if (C->Namespace == nsHtml && (C->Name == "pre" || C->Name == "textarea" || C->Name == "listing") &&
                !C->Children.empty() && C->Children[0]->Kind != nkElement && C->Children[0]->Data.starts_with("\n"))
                Out += "\n";
            Serialise(*C, Out);
            Out += "</" + C->Name + ">";
            break;
        }
        case nkText:
        case nkSpace:
            Out += N.Kind == nkElement && N.Namespace == nsHtml && IsRawText(N.Name) ? C->Data : Escape(C->Data, false);
            break;
        case nkComment:
            Out += "<!--" + C->Data + "-->";
            break;
        default:
            break;
        }
    }
}

std::string SerialiseDocument(const TLantraHtmlNode& Doc)
{
    std::string Out = Doc.QuirksMode == qmNoQuirks ? "<!DOCTYPE html>"
                      : Doc.QuirksMode == qmLimitedQuirks
                          ? "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\">"
                          : "";
    Serialise(Doc, Out);
    return Out;
}

std::string TextOf(const TLantraHtmlNode& N)
{
    std::string T;
    for (const TLantraHtmlNodePtr& C : N.Children)
        if (C->Kind == nkText || C->Kind == nkSpace) T += C->Data;
    return T;
}

bool Is(const TLantraHtmlNode& N, TLantraHtmlNamespace Ns, std::initializer_list<std::string_view> Names)
{
    if (N.Kind != nkElement || N.Namespace != Ns) return false;
    for (std::string_view Name : Names)
        if (N.Name == Name) return true;
    return false;
}

// Where HTML start tags make HTML elements inside foreign content.
bool IsIntegrationPoint(const TLantraHtmlNode& N)
{
    if (Is(N, nsSvg, {"foreignobject", "desc", "title"}) || Is(N, nsMathMl, {"mi", "mo", "mn", "ms", "mtext"}))
        return true;
    if (!Is(N, nsMathMl, {"annotation-xml"})) return false;
    const std::string Encoding = LowerCaseAscii(N.GetAttribute("encoding"));
    return Encoding == "text/html" || Encoding == "application/xhtml+xml";
}

// Elements whose start tag closes an open one of their kind, and what ends the reach of an open one:
// its scope, for a the marker elements of the formatting list.
enum TKind : unsigned { kP = 1, kA = 2, kNobr = 4, kButton = 8, kLi = 16 };

unsigned KindOf(const TLantraHtmlNode& N)
{
    if (Is(N, nsHtml, {"p"})) return kP;
    if (Is(N, nsHtml, {"a"})) return kA;
    if (Is(N, nsHtml, {"nobr"})) return kNobr;
    if (Is(N, nsHtml, {"button"})) return kButton;
    if (Is(N, nsHtml, {"li"})) return kLi;
    return 0;
}

unsigned KindsBounded(const TLantraHtmlNode& N)
{
    unsigned K = 0;
    if (Is(N, nsHtml, {"applet", "caption", "td", "th", "marquee", "object", "template"}))
        K |= kP | kA | kNobr | kButton | kLi;
    if (Is(N, nsHtml, {"html", "table"}) || Is(N, nsMathMl, {"annotation-xml"}) || IsIntegrationPoint(N))
        K |= kP | kNobr | kButton | kLi;
    if (Is(N, nsHtml, {"button"})) K |= kP;
    if (Is(N, nsHtml, {"ol", "ul"})) K |= kLi;
    return K;
}

// Whether the serialisation can be parsed back into the tree. It cannot for plaintext, which
// nothing ends, so everything written after its start tag becomes its text; nor for a script whose
// text still reads as an open escape when its end tag follows (one the end of the file cut off
// while double-escaped), because that end tag is then read as more script; nor for an HTML
// element in foreign content away from an integration point (the HTML p that a "</p>" in svg
// makes), whose start tag would leave the foreign content; nor for a p in an open p, an a in an
// open a and the like (foster parenting and the adoption agency make them), whose start tag would
// close the outer one. Open holds the kinds of those open around N.
bool Serialisable(const TLantraHtmlNode& N, unsigned Open)
{
    const bool Foreign = N.Kind == nkElement && N.Namespace != nsHtml && !IsIntegrationPoint(N);
    for (const TLantraHtmlNodePtr& C : N.Children) {
        if (C->Kind != nkElement) continue;
        if (C->Namespace == nsHtml && Foreign) return false;
        if (Is(*C, nsHtml, {"plaintext"}) || (KindOf(*C) & Open)) return false;
        if (Is(*C, nsHtml, {"script"})) {
            const std::string Text = TextOf(*C);
            const TLantraHtmlNodePtr Back = ParseHtml("<script>" + Text + "</script>");
            const TLantraHtmlNode& Html = *Back->Children.back();
            if (Html.Children.empty() || Html.Children.front()->Children.empty() ||
                TextOf(*Html.Children.front()->Children.front()) != Text)
                return false;
        }
        if (!Serialisable(*C, (Open & ~KindsBounded(*C)) | KindOf(*C))) return false;
    }
    return true;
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
    const TLantraHtmlNodePtr Round = ParseHtml(SerialiseDocument(*Doc));
    if (!Serialisable(*Doc, 0) || !Serialisable(*Round, 0)) return 0;
    const std::string Once = SerialiseDocument(*Round);
    const std::string Twice = SerialiseDocument(*ParseHtml(Once));
    if (Once != Twice) __builtin_trap();
    return 0;
}
