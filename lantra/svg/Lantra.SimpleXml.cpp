/*
 * Parses XML text into a small tree of elements and text nodes, forgiving most malformed input.
 * ParseXmlDocument cleans the text and skips the prolog, then ParseElement and ParseContent call
 * each other down the tree until a depth limit, below which SkipContent passes over the markup
 * without recursion. The parsing methods share one cursor, Pos, and each leaves it after what it
 * consumed. Nodes own their children and the document owns the root, so deleting the document
 * frees the tree.
 */
#include "Lantra.SimpleXml.h"

#include "Lantra.TextSegmentation.h"
#include "Struvel.XmlChars.h"

namespace lantra {

TDOMNode::~TDOMNode()
{
    // The next sibling is read before the delete, since the link goes away with the child.
    // Siblings are handled by this loop and recursion follows nesting alone, which the parser
    // limits.
    TDOMNode* Child = FirstChild;
    while (Child) {
        TDOMNode* Next = Child->NextSibling;
        delete Child;
        Child = Next;
    }
}

// Takes ownership of Child, which must be a node not yet linked anywhere: its own NextSibling is
// not reset here.
void TDOMNode::AppendChild(TDOMNode* Child)
{
    if (!LastChild)
        FirstChild = Child;
    else
        LastChild->NextSibling = Child;
    Child->PreviousSibling = LastChild;
    LastChild = Child;
    Child->ParentNode = this;
}

const std::string& TDOMElement::GetAttribute(std::string_view Name) const
{
    // A missing attribute and an empty one both give "", so callers that must tell them apart need
    // HasAttribute. Names and values are parallel lists, and for a repeated name the first value
    // wins.
    static const std::string Empty;
    for (size_t i = 0; i < AttrNames.size(); ++i)
        if (AttrNames[i] == Name) return AttrValues[i];
    return Empty;
}

bool TDOMElement::HasAttribute(std::string_view Name) const
{
    for (const std::string& N : AttrNames)
        if (N == Name) return true;
    return false;
}

TXMLDocument::~TXMLDocument()
{
    delete DocumentElement;
}

namespace {

// Broader than XML's four whitespace characters: each control code up to the space counts,
// including zero.
inline bool IsSpace(unsigned char C)
{
    return C <= 0x20;
}

// Pos never passes Size. Match relies on that, because Size - Pos is unsigned and would otherwise
// wrap to a huge length.
struct TXmlParser {
    std::string Data;
    size_t Pos = 0;
    size_t Size = 0;
    int Depth = 0;

    bool Match(std::string_view S) const
    {
        return Size - Pos >= S.size() && std::string_view(Data).substr(Pos, S.size()) == S;
    }
    bool AtEnd() const { return Pos >= Size; }
    // The end reads as 0, which IsSpace would accept, so loops have to test the position as well.
    unsigned char Cur() const { return Pos < Size ? static_cast<unsigned char>(Data[Pos]) : 0; }

    void SkipSpace()
    {
        while (Pos < Size && IsSpace(Cur())) ++Pos;
    }

    std::string ReadName()
    {
        // Gives an empty name when the cursor is already on a stop character. Nothing is consumed
        // then, and the caller must move on itself.
        const size_t Start = Pos;
        while (Pos < Size) {
            const char C = Data[Pos];
            if (C == '\t' || C == '\n' || C == '\r' || C == ' ' || C == '/' || C == '=' || C == '>') break;
            ++Pos;
        }
        return Data.substr(Start, Pos - Start);
    }

    void SkipPast(std::string_view Terminator)
    {
        // Without a terminator the rest of the input is consumed, so unclosed markup ends the
        // parse instead of repeating it.
        const size_t At = Data.find(Terminator, Pos);
        Pos = At == std::string::npos ? Size : At + Terminator.size();
    }

    void SkipDeclaration()
    {
        // Starts at 1 for the "<!" already consumed. In "<!DOCTYPE a [<!ENTITY b 'c'>]>" the inner
        // "<" raises it to 2, the first ">" lowers it to 1 and the last one ends the skip.
        int Count = 1;
        while (Pos < Size) {
            const char C = Data[Pos++];
            if (C == '<')
                ++Count;
            else if (C == '>' && --Count == 0)
                return;
        }
    }

    // A comment, processing instruction or declaration (not a CDATA section) at Pos, skipped.
    bool SkipMarkup()
    {
        // Comments are tested before "<!", which they also begin with; as a declaration, a comment
        // would end at the first ">" in its text.
        if (Match("<!--")) {
            Pos += 4;
            SkipPast("-->");
        } else if (Match("<?")) {
            Pos += 2;
            SkipPast("?>");
        } else if (Match("<!") && !Match("<![CDATA[")) {
            Pos += 2;
            SkipDeclaration();
        } else {
            return false;
        }
        return true;
    }

    std::string ReadCData()
    {
        // The content is copied raw, with no reference decoding, and an unclosed section runs to
        // the end of the data.
        const size_t At = Data.find("]]>", Pos);
        const size_t End = At == std::string::npos ? Size : At;
        std::string Result = Data.substr(Pos, End - Pos);
        Pos = At == std::string::npos ? Size : At + 3;
        return Result;
    }

    static bool DecodeReference(std::string_view Name, std::string& Out)
    {
        if (const char C = tallyra::XmlPredefinedEntity(Name)) {
            Out += C;
            return true;
        }
        if (Name.size() < 2 || Name[0] != '#') return false;
        // The length test makes sure that at least one digit follows the x. "#x41" gives 4 * 16 +
        // 1 = 65, the letter A.
        const bool Hex = Name.size() >= 3 && (Name[1] == 'x' || Name[1] == 'X');
        uint32_t Value = 0;
        for (size_t i = Hex ? 2 : 1; i < Name.size(); ++i) {
            const char D = Name[i];
            int Digit = -1;
            if (D >= '0' && D <= '9')
                Digit = D - '0';
            else if (Hex && D >= 'a' && D <= 'f')
                Digit = D - 'a' + 10;
            else if (Hex && D >= 'A' && D <= 'F')
                Digit = D - 'A' + 10;
            if (Digit < 0) {
                // Zero marks a bad digit. "&#0;" ends up with the same value, so both are refused
                // and ReadText keeps their source text.
                Value = 0;
                break;
            }
            // Once past the last code point the value sticks at 0x110000, so a long run of digits
            // cannot wrap around to a valid character.
            if (Value <= 0x10FFFF) Value = Value * (Hex ? 16 : 10) + static_cast<uint32_t>(Digit);
            if (Value > 0x10FFFF) Value = 0x110000;
        }
        if (Value == 0) return false;
        // Surrogates and values that are too large become the replacement character.
        if (Value > 0x10FFFF || (Value >= 0xD800 && Value <= 0xDFFF)) Value = 0xFFFD;
        AppendUtf8(Out, Value);
        return true;
    }

    // Up to Stop (not consumed) or the end, references decoded.
    std::string ReadText(char Stop)
    {
        std::string Out;
        while (Pos < Size && Data[Pos] != Stop) {
            const char C = Data[Pos];
            if (C != '&') {
                // Plain text is copied in one run up to the next stop or "&".
                const char Stops[2] = {Stop, '&'};
                const size_t Next = Data.find_first_of(std::string_view(Stops, 2), Pos);
                const size_t End = Next == std::string::npos ? Size : Next;
                Out.append(Data, Pos, End - Pos);
                Pos = End;
                continue;
            }
            // A name of at most 33 bytes between "&" and ";".
            size_t K = 1;
            bool Terminated = false;
            // K counts from the "&". For "&lt;" the semicolon is at K = 3, the name is the 2 bytes
            // before it, and the cursor then advances by 4.
            for (; K <= 34 && Pos + K < Size; ++K) {
                const char B = Data[Pos + K];
                if (B == ';') {
                    Terminated = true;
                    break;
                }
                if (B == Stop || B == '<' || IsSpace(static_cast<unsigned char>(B))) break;
            }
            if (Terminated) {
                const std::string_view Name = std::string_view(Data).substr(Pos + 1, K - 1);
                // An unknown reference stays in the text literally, including its "&" and ";".
                if (!DecodeReference(Name, Out)) Out.append(Data, Pos, K + 1);
                Pos += K + 1;
            } else {
                // A bare "&" is kept as a character, and scanning resumes right behind it.
                Out += '&';
                ++Pos;
            }
        }
        return Out;
    }

    std::string ReadAttributeValue()
    {
        SkipSpace();
        const char Q = static_cast<char>(Cur());
        // An unquoted value is not consumed here. With a=b the attribute a gets an empty value,
        // and b is then read as an attribute of its own.
        if (Pos >= Size || (Q != '"' && Q != '\'')) return {};
        ++Pos;
        std::string Value = ReadText(Q);
        if (Pos < Size) ++Pos;
        return Value;
    }

    static void StripPrefix(std::string& Name)
    {
        // Cuts at the first colon, so "xlink:href" is stored as "href" and lookups must use the
        // short name.
        const size_t Colon = Name.find(':');
        if (Colon != std::string::npos) Name.erase(0, Colon + 1);
    }

    TDOMElement* ParseElement()
    {
        ++Pos; // "<"
        std::string Name = ReadName();
        // The "<" has been consumed by now, so a stray one is dropped and the caller still moves
        // forward.
        if (Name.empty()) return nullptr;
        StripPrefix(Name);
        // Tag names are lowered, so "linearGradient" is stored as "lineargradient"; attribute
        // names keep their case.
        for (char& C : Name)
            if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
        auto* E = new TDOMElement;
        E->TagName = std::move(Name);
        for (;;) {
            SkipSpace();
            if (AtEnd() || Cur() == '/' || Cur() == '>') break;
            std::string AttrName = ReadName();
            if (AttrName.empty()) {
                // Steps over a stray "=", which would otherwise give an empty name forever.
                ++Pos;
                continue;
            }
            StripPrefix(AttrName);
            SkipSpace();
            std::string Value;
            if (Cur() == '=' && !AtEnd()) {
                ++Pos;
                Value = ReadAttributeValue();
            } else {
                // An attribute without "=" gets its own name as its value, as HTML authors write
                // boolean attributes.
                Value = AttrName;
            }
            E->AttrNames.push_back(std::move(AttrName));
            E->AttrValues.push_back(std::move(Value));
        }
        bool Empty = false;
        if (!AtEnd() && Cur() == '/') {
            ++Pos;
            Empty = true;
        }
        if (!AtEnd() && Cur() == '>') ++Pos;
        if (!Empty) {
            // Beyond the limit the element itself is kept but its content is passed over, which
            // bounds the stack here and in the node destructor.
            if (Depth < XmlMaxDepth) {
                ++Depth;
                ParseContent(E);
                --Depth;
            } else {
                SkipContent();
            }
        }
        return E;
    }

    void ParseContent(TDOMElement* E)
    {
        // Spaces between runs of text are significant in these two, so whitespace-only text is
        // kept for them and dropped elsewhere. The comparison relies on the lowered tag name.
        const bool KeepsSpace = E->TagName == "text" || E->TagName == "tspan";
        while (Pos < Size) {
            if (Cur() == '<') {
                if (Match("</")) {
                    Pos += 2;
                    // The closing name is read but not compared, so any end tag closes the current
                    // element.
                    ReadName();
                    SkipPast(">");
                    return;
                }
                // The empty branch is intended: the call has already moved past the markup. It
                // refuses CDATA, which the next test picks up.
                if (SkipMarkup()) {
                } else if (Match("<![CDATA[")) {
                    Pos += 9;
                    std::string Text = ReadCData();
                    if (!Text.empty()) AppendText(E, std::move(Text));
                } else if (TDOMElement* Child = ParseElement()) {
                    E->AppendChild(Child);
                }
                continue;
            }
            std::string Text = ReadText('<');
            size_t First = 0, Last = Text.size();
            while (First < Last && IsSpace(static_cast<unsigned char>(Text[First]))) ++First;
            while (Last > First && IsSpace(static_cast<unsigned char>(Text[Last - 1]))) --Last;
            // The trimmed bounds only decide whether there is anything to keep; the text is stored
            // with its outer spaces.
            if (First < Last || (!Text.empty() && KeepsSpace)) AppendText(E, std::move(Text));
        }
    }

    static void AppendText(TDOMElement* E, std::string Text)
    {
        auto* T = new TDOMNode(dnText);
        T->Text = std::move(Text);
        E->AppendChild(T);
    }

    // Flat: a hostile nesting depth costs no stack.
    void SkipContent()
    {
        // Counts open elements, starting with the one whose start tag was already read; the skip
        // ends when its end tag brings the count to 0.
        int Count = 1;
        while (Pos < Size && Count > 0) {
            if (Cur() != '<') {
                ++Pos;
                continue;
            }
            if (Match("</")) {
                --Count;
                SkipPast(">");
            } else if (SkipMarkup()) {
            } else if (Match("<![CDATA[")) {
                Pos += 9;
                SkipPast("]]>");
            } else {
                ++Pos;
                // Quotes are tracked so that a ">" inside an attribute value does not end the tag.
                char Quote = 0;
                bool Closed = false;
                while (Pos < Size) {
                    const char C = Data[Pos++];
                    if (Quote) {
                        if (C == Quote) Quote = 0;
                    } else if (C == '"' || C == '\'') {
                        Quote = C;
                    } else if (C == '>') {
                        Closed = true;
                        break;
                    }
                }
                // Pos is just past the ">", so Pos - 2 is the character before it. A "/" there
                // means a self-closing tag, which opens no level.
                if (!Closed || Data[Pos - 2] != '/') ++Count;
            }
        }
    }
};

} // namespace

std::unique_ptr<TXMLDocument> ParseXmlDocument(std::string_view Text)
{
    TXmlParser P;
    // Size and all positions refer to this cleaned copy, not to the caller's text.
    P.Data = SanitizeUtf8(Text);
    P.Size = P.Data.size();
    if (P.Size >= 3 && P.Data.compare(0, 3, "\xEF\xBB\xBF") == 0) P.Pos = 3;
    for (;;) {
        P.SkipSpace();
        if (P.SkipMarkup()) continue;
        // SkipMarkup has taken the other "<!" forms, so what arrives here is a CDATA section ahead
        // of the root, skipped like a declaration.
        if (!P.Match("<!")) break;
        P.Pos += 2;
        P.SkipDeclaration();
    }
    // Empty input, or text in front of the root element, gives no document.
    if (P.AtEnd() || P.Cur() != '<') return nullptr;
    TDOMElement* Root = P.ParseElement();
    if (!Root) return nullptr;
    auto Doc = std::make_unique<TXMLDocument>();
    // The document takes over the root. Whatever follows the root element is not read.
    Doc->DocumentElement = Root;
    return Doc;
}

} // namespace lantra
