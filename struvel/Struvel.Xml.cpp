/*
 * Builds, parses, queries and frees trees of linked XML nodes. Loading decodes the bytes to
 * UTF-16, runs TXmlParser over the text and replaces the document's root only once the whole parse
 * has succeeded. The parser keeps one cursor together with its line and column; its reading
 * methods start at the opening token of a construct and leave the cursor past its end. A node
 * linked into a parent's child or attribute list is freed by that parent, and the append methods
 * check everything before linking, so a refused node stays with the caller.
 */
#include "Struvel.Xml.h"
#include "Struvel.XmlChars.h"

#include "Rtl.Format.h"
#include "Rtl.Unicode.h"

#include <unordered_set>
#include <vector>

namespace tallyra {

using platform::Format;

const std::u16string XmlNamespaceURI = u"http://www.w3.org/XML/1998/namespace";
const std::u16string XmlnsNamespaceURI = u"http://www.w3.org/2000/xmlns/";

namespace {

// Only ever grows, so a measurement is the difference of two readings taken on the same thread.
thread_local uint64_t AttributeNameComparisons = 0;

bool SameAttributeName(std::u16string_view A, std::u16string_view B)
{
    ++AttributeNameComparisons;
    return A == B;
}

// Given to the hashed set in ReadStartTag as its equality, so that the comparisons made there are
// counted along with those of FindAttribute.
struct TSameAttributeName {
    bool operator()(std::u16string_view A, std::u16string_view B) const { return SameAttributeName(A, B); }
};

std::string ToUtf8(std::u16string_view Text)
{
    return platform::Utf16ToUtf8Lossy(Text);
}

bool IsHighSurrogate(char16_t C)
{
    return C >= 0xD800 && C <= 0xDBFF;
}
bool IsLowSurrogate(char16_t C)
{
    return C >= 0xDC00 && C <= 0xDFFF;
}
bool IsWhite(char16_t C)
{
    return C == u' ' || C == u'\t' || C == u'\n' || C == u'\r';
}

// Judges single UTF-16 units, so surrogates, and with them names holding characters above U+FFFF,
// are refused. The colon passes here and is checked by IsValidQName.
bool IsNameStartChar(char16_t C)
{
    return (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z') || C == u'_' || C == u':' ||
           (C >= 0xC0 && !(C >= 0xD800 && C <= 0xDFFF));
}

bool IsNameChar(char16_t C)
{
    return IsNameStartChar(C) || C == u'-' || C == u'.' || (C >= u'0' && C <= u'9') || C == 0xB7;
}

} // namespace

// Expects a whole code point. A surrogate passed on its own is refused, which ReadCharData relies
// on for a low surrogate without its high half.
bool IsXmlChar(char32_t C)
{
    return C == 0x9 || C == 0xA || C == 0xD || (C >= 0x20 && C <= 0xD7FF) || (C >= 0xE000 && C <= 0xFFFD) ||
           (C >= 0x10000 && C <= 0x10FFFF);
}

// Allows one colon at most, and not at either end: "a:b" passes, while ":a", "a:" and "a:b:c"
// fail.
bool IsValidQName(std::u16string_view Name)
{
    if (Name.empty() || !IsNameStartChar(Name[0])) return false;
    size_t Colons = 0;
    for (const char16_t C : Name) {
        if (!IsNameChar(C)) return false;
        Colons += C == u':';
    }
    return Colons == 0 || (Colons == 1 && Name.front() != u':' && Name.back() != u':');
}

// The exception's own message has the place appended, while FBareMessage keeps the reason alone.
EXmlParseError::EXmlParseError(const std::string& BareMessage, int32_t Position, int32_t Line, int32_t Column)
    : EXmlError(Format("%s at line %d, column %d", BareMessage, Line, Column)), FBareMessage(BareMessage),
      FPosition(Position), FLine(Line), FColumn(Column)
{}

uint64_t XmlAttributeNameComparisons()
{
    return AttributeNameComparisons;
}

// ---- nodes -------------------------------------------------------------------------------------

TXmlNode::TXmlNode(TXmlNodeKind AKind, std::u16string AName, std::u16string AValue)
    : Kind(AKind), Name(std::move(AName)), Value(std::move(AValue))
{}

// Iterative, so that a tree of any depth is freed without deep recursion.
TXmlNode::~TXmlNode()
{
    // Nodes taken out of their parents' lists and still to be deleted; it grows on the heap with
    // the width and depth of the tree.
    std::vector<TXmlNode*> Pending;
    auto TakeLists = [&Pending](TXmlNode& Node) {
        for (TXmlNode* N = Node.FFirstAttribute; N; N = N->FNextSibling) Pending.push_back(N);
        for (TXmlNode* N = Node.FFirstChild; N; N = N->FNextSibling) Pending.push_back(N);
        // With its lists emptied, a node's own destructor finds nothing to take, so the delete
        // below goes no deeper than one level.
        Node.FFirstAttribute = Node.FLastAttribute = Node.FFirstChild = Node.FLastChild = nullptr;
    };
    // The node is not unlinked from a parent of its own, so only a node without a parent may be
    // deleted directly.
    TakeLists(*this);
    while (!Pending.empty()) {
        TXmlNode* Node = Pending.back();
        Pending.pop_back();
        TakeLists(*Node);
        delete Node;
    }
}

TXmlNode* TXmlNode::FirstChildElement() const
{
    for (TXmlNode* N = FFirstChild; N; N = N->FNextSibling)
        if (N->Kind == TXmlNodeKind::xnElement) return N;
    return nullptr;
}

TXmlNode* TXmlNode::NextSiblingElement() const
{
    for (TXmlNode* N = FNextSibling; N; N = N->FNextSibling)
        if (N->Kind == TXmlNodeKind::xnElement) return N;
    return nullptr;
}

// Compares the qualified name as written, prefix included and without regard to namespaces; the
// first match wins.
TXmlNode* TXmlNode::FindChild(std::u16string_view AName) const
{
    for (TXmlNode* N = FirstChildElement(); N; N = N->NextSiblingElement())
        if (N->Name == AName) return N;
    return nullptr;
}

TXmlNode* TXmlNode::FindAttribute(std::u16string_view AName) const
{
    for (TXmlNode* N = FFirstAttribute; N; N = N->FNextSibling)
        if (SameAttributeName(N->Name, AName)) return N;
    return nullptr;
}

// For documents and elements this joins the text and CDATA of the whole subtree:
// "<a>x<b>y</b><!--z-->w</a>" gives "xyw". Other kinds return their own value.
std::u16string TXmlNode::GetText() const
{
    if (Kind != TXmlNodeKind::xnDocument && Kind != TXmlNodeKind::xnElement) return Value;
    std::u16string Text;
    // Pre-order walk by the links, bounded by this node.
    const TXmlNode* N = FFirstChild;
    while (N) {
        if (N->Kind == TXmlNodeKind::xnText || N->Kind == TXmlNodeKind::xnCData) Text += N->Value;
        if (N->FFirstChild) {
            N = N->FFirstChild;
            continue;
        }
        while (N && N != this && !N->FNextSibling) N = N->FParent;
        // Reaching this node again ends the walk, so text that follows the element in its parent
        // is left out.
        N = (N && N != this) ? N->FNextSibling : nullptr;
    }
    return Text;
}

std::u16string TXmlNode::Prefix() const
{
    const size_t Colon = Name.find(u':');
    return Colon == std::u16string::npos ? std::u16string() : Name.substr(0, Colon);
}

std::u16string TXmlNode::LocalName() const
{
    const size_t Colon = Name.find(u':');
    return Colon == std::u16string::npos ? Name : Name.substr(Colon + 1);
}

// Walks outwards from the node, so the nearest declaration wins. An undeclared prefix gives an
// empty string, the same answer as an xmlns declaration with an empty value.
std::u16string TXmlNode::LookupNamespaceURI(std::u16string_view APrefix) const
{
    // The two reserved prefixes are answered before the walk: they need no declaration, and one in
    // the document cannot change them.
    if (APrefix == u"xml") return XmlNamespaceURI;
    if (APrefix == u"xmlns") return XmlnsNamespaceURI;
    std::u16string Declaration = u"xmlns";
    if (!APrefix.empty()) Declaration.append(u":").append(APrefix);
    // An attribute starts at its element, whose own declarations are already in scope for it.
    const TXmlNode* N = Kind == TXmlNodeKind::xnAttribute ? FParent : this;
    for (; N; N = N->FParent)
        if (N->Kind == TXmlNodeKind::xnElement)
            if (const TXmlNode* A = N->FindAttribute(Declaration)) return A->Value;
    return {};
}

std::u16string TXmlNode::NamespaceURI() const
{
    if (Kind == TXmlNodeKind::xnAttribute) {
        if (Name == u"xmlns") return XmlnsNamespaceURI;
        // A default namespace does not reach attributes, so one without a prefix has no namespace.
        if (Name.find(u':') == std::u16string::npos) return {};
    }
    return LookupNamespaceURI(Prefix());
}

// Mind the direction: true when the argument is this node or lies above it.
bool TXmlNode::IsAncestorOrSelf(const TXmlNode* Node) const
{
    for (const TXmlNode* N = this; N; N = N->FParent)
        if (N == Node) return true;
    return false;
}

// First, Last and Count are this node's own fields for either the children or the attributes.
// Nothing is checked here; a node already linked elsewhere would corrupt both lists, so the
// callers test its parent first.
void TXmlNode::LinkLast(TXmlNode* Node, TXmlNode*& First, TXmlNode*& Last, int32_t& Count)
{
    Node->FParent = this;
    Node->FPrevSibling = Last;
    Node->FNextSibling = nullptr;
    if (Last)
        Last->FNextSibling = Node;
    else
        First = Node;
    Last = Node;
    ++Count;
}

// On success this node owns the child. All checks come before the linking, so after an exception
// the child is unchanged and still the caller's.
void TXmlNode::AppendChild(TXmlNode* Node)
{
    if (!Node) throw EXmlError("Child is not assigned");
    if (Kind != TXmlNodeKind::xnDocument && Kind != TXmlNodeKind::xnElement)
        throw EXmlError("Only documents and elements can have children");
    if (Node->Kind == TXmlNodeKind::xnAttribute) throw EXmlError("Attributes are not child nodes");
    if (Node->FParent) throw EXmlError("Child already has a parent");
    // A node that owned its own ancestor would free itself twice. Only a node with children
    // can be an ancestor, so appending fresh nodes costs no walk up the tree.
    if (Node == this || (Node->FFirstChild && IsAncestorOrSelf(Node)))
        throw EXmlError("Child is an ancestor of this node");
    LinkLast(Node, FFirstChild, FLastChild, FChildCount);
}

// Does not look for duplicates. AddAttribute and ReadStartTag each do so beforehand, the latter
// without scanning the list.
void TXmlNode::AppendAttribute(TXmlNode* Node)
{
    if (Kind != TXmlNodeKind::xnElement) throw EXmlError("Only elements can have attributes");
    if (!Node || Node->Kind != TXmlNodeKind::xnAttribute) throw EXmlError("Node is not an attribute");
    if (Node->FParent) throw EXmlError("Attribute already has a parent");
    LinkLast(Node, FFirstAttribute, FLastAttribute, FAttributeCount);
}

TXmlNode* TXmlNode::AddAttribute(std::u16string AName, std::u16string AValue)
{
    if (Kind == TXmlNodeKind::xnElement && FindAttribute(AName))
        throw EXmlError("Duplicate attribute \"" + ToUtf8(AName) + "\"");
    // The smart pointer frees the node if the append throws; release comes only after the element
    // has taken it over. AddChildOfKind works the same way.
    auto Node = std::make_unique<TXmlNode>(TXmlNodeKind::xnAttribute, std::move(AName), std::move(AValue));
    AppendAttribute(Node.get());
    return Node.release();
}

TXmlNode* TXmlNode::AddChildOfKind(TXmlNodeKind AKind, std::u16string AName, std::u16string AValue)
{
    auto Node = std::make_unique<TXmlNode>(AKind, std::move(AName), std::move(AValue));
    AppendChild(Node.get());
    return Node.release();
}

TXmlNode* TXmlNode::AddText(std::u16string AValue)
{
    return AddChildOfKind(TXmlNodeKind::xnText, {}, std::move(AValue));
}

TXmlNode* TXmlNode::AddCData(std::u16string AValue)
{
    return AddChildOfKind(TXmlNodeKind::xnCData, {}, std::move(AValue));
}

TXmlNode* TXmlNode::AddComment(std::u16string AValue)
{
    return AddChildOfKind(TXmlNodeKind::xnComment, {}, std::move(AValue));
}

// The target is stored as the node's name and the data as its value.
TXmlNode* TXmlNode::AddProcessingInstruction(std::u16string Target, std::u16string Data)
{
    return AddChildOfKind(TXmlNodeKind::xnProcessingInstruction, std::move(Target), std::move(Data));
}

// ---- decoding ----------------------------------------------------------------------------------

std::u16string DecodeUtf16Bytes(const uint8_t* Data, size_t Size, bool BigEndian)
{
    if (Size % 2 != 0) throw EXmlError("UTF-16 XML has an odd byte count");
    std::u16string Text;
    Text.reserve(Size / 2);
    for (size_t i = 0; i < Size; i += 2) {
        // The order of the two bytes is all that differs: 00 3C big-endian and 3C 00 little-endian
        // both give U+003C.
        const char16_t C = BigEndian ? char16_t(Data[i] << 8 | Data[i + 1]) : char16_t(Data[i + 1] << 8 | Data[i]);
        Text.push_back(C);
    }
    // Each high surrogate must be followed at once by a low one; the index then skips the pair, so
    // a low surrogate met here has no partner.
    for (size_t i = 0; i < Text.size(); ++i) {
        if (IsHighSurrogate(Text[i])) {
            if (i + 1 >= Text.size() || !IsLowSurrogate(Text[i + 1])) throw EXmlError("Unpaired UTF-16 high surrogate");
            ++i;
        } else if (IsLowSurrogate(Text[i])) {
            throw EXmlError("Unpaired UTF-16 low surrogate");
        }
    }
    return Text;
}

// The first bytes alone choose the decoding; the encoding named in the XML declaration is not
// consulted. Without a byte-order mark, UTF-16 is recognised only by an opening "<?", and
// everything else is decoded as UTF-8.
std::u16string DecodeXmlBytes(const uint8_t* Data, size_t Size)
{
    auto Starts = [&](std::initializer_list<uint8_t> Mark) {
        if (Size < Mark.size()) return false;
        size_t i = 0;
        for (const uint8_t B : Mark)
            if (Data[i++] != B) return false;
        return true;
    };
    if (Starts({0xFE, 0xFF})) return DecodeUtf16Bytes(Data + 2, Size - 2, true);
    if (Starts({0xFF, 0xFE})) return DecodeUtf16Bytes(Data + 2, Size - 2, false);
    // These bytes are the text "<?" itself and not a mark, so unlike above none are cut off.
    if (Starts({0x00, 0x3C, 0x00, 0x3F})) return DecodeUtf16Bytes(Data, Size, true);
    if (Starts({0x3C, 0x00, 0x3F, 0x00})) return DecodeUtf16Bytes(Data, Size, false);
    return Utf8ToUnicode(Data, Size, true);
}

// ---- parser ------------------------------------------------------------------------------------

TXmlParser::TXmlParser(std::u16string_view Text, int32_t MaxDepth) : FText(Text), FMaxDepth(MaxDepth)
{
    // Searched for before any parsing, so a null anywhere fails the document whatever construct it
    // stands in.
    const size_t Null = FText.find(u'\0');
    if (Null == std::u16string_view::npos) return;
    // Lines here are counted by LF alone.
    int32_t Line = 1, Column = 1;
    for (size_t i = 0; i < Null; ++i) {
        if (FText[i] == u'\n') {
            ++Line;
            Column = 1;
        } else {
            ++Column;
        }
    }
    throw EXmlParseError("Null character is not allowed", static_cast<int32_t>(Null + 1), Line, Column);
}

// Reports where the cursor stands now. A check made after a piece was read, such as that for a
// duplicate attribute, therefore points just behind that piece.
void TXmlParser::Fail(const char* Message) const
{
    throw EXmlParseError(Message, static_cast<int32_t>(FIndex + 1), FLine, FColumn);
}

bool TXmlParser::LookingAt(std::u16string_view Token) const
{
    // The minimum matters because substr throws when its start lies beyond the end of the text.
    return FText.substr(std::min(FIndex, FText.size())).starts_with(Token);
}

void TXmlParser::Next()
{
    if (AtEnd()) return;
    const char16_t C = FText[FIndex];
    // Lets CR, LF and CR LF each count as one line end: in CR LF the CR starts the new line and
    // the LF then moves only the index.
    const bool AfterCR = FIndex > 0 && FText[FIndex - 1] == u'\r';
    ++FIndex;
    if (C == u'\r' || (C == u'\n' && !AfterCR)) {
        ++FLine;
        FColumn = 1;
    } else if (C != u'\n') {
        ++FColumn;
    }
}

// Leaves the line count alone, so it is only for tokens already matched and free of line ends.
void TXmlParser::SkipToken(size_t Length)
{
    FIndex += Length;
    FColumn += static_cast<int32_t>(Length);
}

void TXmlParser::SkipWhite()
{
    while (IsWhite(Cur())) Next();
}

std::u16string TXmlParser::ReadName()
{
    if (!IsNameStartChar(Cur())) Fail("Expected XML name");
    const size_t Start = FIndex;
    while (IsNameChar(Cur())) Next();
    std::u16string Name(FText.substr(Start, FIndex - Start));
    if (!IsValidQName(Name)) Fail("Invalid qualified XML name");
    return Name;
}

std::unique_ptr<TXmlNode> TXmlParser::ParseDocument()
{
    auto Document = std::make_unique<TXmlNode>(TXmlNodeKind::xnDocument);
    // A byte-order mark can still be present when the text did not come through the UTF-16
    // branches that cut it off.
    if (Cur() == 0xFEFF) Next();
    SkipWhite();
    // This also matches a target such as "xml-stylesheet"; ReadProcessingInstruction reads the
    // full name and then treats it as an ordinary instruction.
    if (LookingAt(u"<?xml")) {
        ReadProcessingInstruction(*Document, true);
        SkipWhite();
    }
    bool HaveElement = false;
    for (;;) {
        SkipWhite();
        if (AtEnd()) break;
        if (LookingAt(u"<!--")) {
            ReadComment(*Document);
        } else if (LookingAt(u"<?")) {
            ReadProcessingInstruction(*Document, false);
        } else if (LookingAt(u"<!DOCTYPE")) {
            if (HaveElement) Fail("DOCTYPE must precede the document element");
            // The test for a plain "<" has to come after this and the tokens above, since they all
            // begin with that character.
            ReadDocType(*Document);
        } else if (Cur() == u'<') {
            if (HaveElement) Fail("XML can contain only one document element");
            Document->AppendChild(ReadElement().release());
            HaveElement = true;
        } else {
            Fail("Text is not allowed outside the document element");
        }
    }
    // An empty text, or one with nothing but comments and instructions, ends up here.
    if (!HaveElement) Fail("XML has no document element");
    return Document;
}

// Start tag at "<": the element with its attributes; Empty for an empty-element tag.
std::unique_ptr<TXmlNode> TXmlParser::ReadStartTag(bool& Empty)
{
    Next();
    auto Element = std::make_unique<TXmlNode>(TXmlNodeKind::xnElement, ReadName());
    // A tag from the network may carry hundreds of thousands of attributes: one hashed look-up
    // each, not a scan of those before it. The views point into the attribute nodes' names.
    std::unordered_set<std::u16string_view, std::hash<std::u16string_view>, TSameAttributeName> Names;
    for (;;) {
        SkipWhite();
        if (LookingAt(u"/>")) {
            SkipToken(2);
            Empty = true;
            return Element;
        }
        if (Cur() == u'>') {
            Next();
            Empty = false;
            return Element;
        }
        std::u16string Name = ReadName();
        if (Names.count(Name)) Fail("Duplicate attribute");
        SkipWhite();
        if (Cur() != u'=') Fail("Expected equals after attribute name");
        Next();
        SkipWhite();
        const char16_t Quote = Cur();
        if (Quote != u'"' && Quote != u'\'') Fail("Expected quoted attribute value");
        Next();
        std::u16string Value = ReadCharData(true, Quote);
        // ReadCharData stops at the quote or at the end of the text; this tells the two apart.
        if (Cur() != Quote) Fail("Unterminated attribute value");
        Next();
        auto Attribute = std::make_unique<TXmlNode>(TXmlNodeKind::xnAttribute, std::move(Name), std::move(Value));
        Element->AppendAttribute(Attribute.get());
        // The element already owns the node, so release only gives up the second claim. The view
        // must be of the node's name, because the local string was moved from.
        Names.insert(Attribute.release()->Name);
    }
}

// Balanced by the decrement in ReadEndTag. Empty-element tags go through neither, so they do not
// count towards the limit.
void TXmlParser::EnterContent()
{
    if (++FDepth > FMaxDepth) Fail("Maximum nesting depth exceeded");
}

void TXmlParser::ReadEndTag(const TXmlNode& Element)
{
    SkipToken(2);
    const std::u16string Name = ReadName();
    SkipWhite();
    if (Cur() != u'>') Fail("Expected closing angle bracket");
    // Names are compared as written, so another prefix for the same namespace does not close the
    // element.
    if (Name != Element.Name) Fail("Closing element does not match opening element");
    Next();
    --FDepth;
}

// The open elements are kept on a list of our own rather than on the call stack, so the nesting
// limit (which callers may raise) never turns into stack depth. The returned element owns
// everything read below it, so an error frees the whole partial subtree.
std::unique_ptr<TXmlNode> TXmlParser::ReadElement()
{
    bool Empty = false;
    std::unique_ptr<TXmlNode> Top = ReadStartTag(Empty);
    if (Empty) return Top;
    EnterContent();
    // Plain pointers, innermost element last; ownership stays with Top and the tree below it.
    std::vector<TXmlNode*> Open{Top.get()};
    while (!Open.empty()) {
        TXmlNode& Current = *Open.back();
        if (AtEnd()) Fail("Unterminated element");
        if (LookingAt(u"</")) {
            ReadEndTag(Current);
            Open.pop_back();
        } else if (LookingAt(u"<!--")) {
            ReadComment(Current);
        } else if (LookingAt(u"<![CDATA[")) {
            ReadCData(Current);
        } else if (LookingAt(u"<?")) {
            ReadProcessingInstruction(Current, false);
        } else if (LookingAt(u"<!DOCTYPE")) {
            Fail("DOCTYPE is only allowed before the document element");
        } else if (LookingAt(u"<!")) {
            // Comes after the comment, CDATA and DOCTYPE tests, which share this opening; the
            // longer tokens must be tried first.
            Fail("Unsupported declaration inside element");
        } else if (Cur() == u'<') {
            std::unique_ptr<TXmlNode> Child = ReadStartTag(Empty);
            TXmlNode* Added = Child.get();
            // A freshly read element has no parent and no children and so passes every check of
            // AppendChild; the released pointer cannot get lost.
            Current.AppendChild(Child.release());
            if (!Empty) {
                EnterContent();
                Open.push_back(Added);
            }
        } else {
            // Takes everything up to the next "<" as one text node; white space between elements
            // is kept as text too.
            std::u16string Text = ReadCharData(false, 0);
            if (!Text.empty()) Current.AddText(std::move(Text));
        }
    }
    return Top;
}

// XML 1.0, 2.11 (line ends) and 3.3.3 (attribute-value normalization, CDATA type).
std::u16string TXmlParser::ReadCharData(bool Attribute, char16_t Quote)
{
    TUnicodeBuilder Out;
    Out.Init();
    for (;;) {
        if (AtEnd()) break;
        const char16_t C = Cur();
        // The terminator is left unread for the caller.
        if (Attribute ? C == Quote : C == u'<') break;
        if (C == u'&') {
            ReadReference(Out);
        } else if (C == u'\r' || C == u'\n' || C == u'\t') {
            Next();
            if (C == u'\r' && Cur() == u'\n') Next();
            // CR, LF, tab gives a line feed and a tab in content but two blanks in an attribute.
            // Characters written as references do not pass here, so "&#10;" stays a line feed even
            // in an attribute.
            Out.AppendChar(Attribute ? u' ' : (C == u'\t' ? u'\t' : u'\n'));
        } else if (IsHighSurrogate(C)) {
            // A valid pair needs no IsXmlChar test, since every pair stands for a code point from
            // U+10000 to U+10FFFF.
            if (!IsLowSurrogate(Peek(1))) Fail("Unpaired XML surrogate");
            Out.AppendChar(C);
            Out.AppendChar(Peek(1));
            Next();
            Next();
        } else {
            if (!IsXmlChar(C)) Fail("Invalid XML character");
            Out.AppendChar(C);
            Next();
        }
    }
    return Out.ToText();
}

// XML 1.0, 4.1 (character and entity references) and 4.6 (predefined entities).
void TXmlParser::ReadReference(TUnicodeBuilder& Out)
{
    Next();
    // The scan gives up at white space, "&" or "<", so a bare ampersand is reported near its place
    // and does not swallow text up to some distant semicolon.
    const size_t Start = FIndex;
    while (!AtEnd() && Cur() != u';' && !IsWhite(Cur()) && Cur() != u'&' && Cur() != u'<') Next();
    if (Cur() != u';') Fail("Unterminated entity reference");
    const std::u16string_view Name = FText.substr(Start, FIndex - Start);
    Next();
    if (const char Predefined = XmlPredefinedEntity(Name)) return Out.AppendChar(static_cast<char16_t>(Predefined));
    // Entities declared in a DOCTYPE are not expanded, so a reference to one fails here.
    if (Name.size() < 2 || Name[0] != u'#') Fail("Unknown entity reference");
    const bool Hex = Name[1] == u'x' || Name[1] == u'X';
    const std::u16string_view Digits = Name.substr(Hex ? 2 : 1);
    if (Digits.empty()) Fail("Empty numeric character reference");
    char32_t Value = 0;
    for (const char16_t D : Digits) {
        int Digit;
        if (D >= u'0' && D <= u'9')
            Digit = D - u'0';
        else if (Hex && D >= u'a' && D <= u'f')
            Digit = D - u'a' + 10;
        else if (Hex && D >= u'A' && D <= u'F')
            Digit = D - u'A' + 10;
        else
            Fail("Invalid numeric character reference");
        Value = Value * (Hex ? 16 : 10) + static_cast<char32_t>(Digit);
        // Tested after each digit: the value is at most 0x10FFFF before the next step, and sixteen
        // times that still fits in 32 bits, however many digits follow.
        if (Value > 0x10FFFF) Fail("Numeric character reference is out of range");
    }
    if (!IsXmlChar(Value)) throw EXmlError(Format("Invalid XML character U+%.4X", static_cast<uint32_t>(Value)));
    // Split into a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper bits 0x3D give
    // 0xD83D and whose lower ten bits 0x200 give 0xDE00.
    if (Value >= 0x10000) {
        Out.AppendChar(static_cast<char16_t>(0xD800 + ((Value - 0x10000) >> 10)));
        Out.AppendChar(static_cast<char16_t>(0xDC00 + ((Value - 0x10000) & 0x3FF)));
    } else {
        Out.AppendChar(static_cast<char16_t>(Value));
    }
}

void TXmlParser::ReadComment(TXmlNode& Parent)
{
    SkipToken(4);
    const size_t Start = FIndex;
    for (;;) {
        if (AtEnd()) Fail("Unterminated comment");
        if (LookingAt(u"--")) {
            // Two hyphens may only begin the closing "-->", so a comment ending in "--->" is
            // refused as well.
            if (Peek(2) != u'>') Fail("Comment contains --");
            break;
        }
        Next();
    }
    Parent.AddComment(std::u16string(FText.substr(Start, FIndex - Start)));
    SkipToken(3);
}

void TXmlParser::ReadCData(TXmlNode& Parent)
{
    SkipToken(9);
    TUnicodeBuilder Out;
    Out.Init();
    for (;;) {
        if (AtEnd()) Fail("Unterminated CDATA section");
        if (LookingAt(u"]]>")) break;
        const char16_t C = Cur();
        Next();
        // Line ends become a single line feed as in ReadCharData, but "&" and "<" have no meaning
        // here and are copied.
        if (C == u'\r') {
            if (Cur() == u'\n') Next();
            Out.AppendChar(u'\n');
        } else {
            Out.AppendChar(C);
        }
    }
    SkipToken(3);
    Parent.AddCData(Out.ToText());
}

void TXmlParser::ReadProcessingInstruction(TXmlNode& Parent, bool DeclarationAllowed)
{
    SkipToken(2);
    std::u16string Target = ReadName();
    // Setting bit 0x20 folds ASCII capitals, so "XML" or "Xml" is caught as well; the next line
    // then accepts only the lower-case form, and only where a declaration may stand.
    const bool Declaration =
        Target.size() == 3 && (Target[0] | 0x20) == u'x' && (Target[1] | 0x20) == u'm' && (Target[2] | 0x20) == u'l';
    if (Declaration && !(DeclarationAllowed && Target == u"xml")) Fail("XML declaration is not allowed here");
    if (!IsWhite(Cur()) && Cur() != u'?') Fail("Expected whitespace in processing instruction");
    SkipWhite();
    const size_t Start = FIndex;
    while (!LookingAt(u"?>")) {
        if (AtEnd()) Fail("Unterminated processing instruction");
        Next();
    }
    const std::u16string_view Data = FText.substr(Start, FIndex - Start);
    SkipToken(2);
    // A declaration becomes no node; its values stay in the parser, from where TXmlDocument copies
    // them.
    if (Declaration) {
        XmlDeclaration = true;
        ReadDeclaration(Data);
    } else {
        Parent.AddProcessingInstruction(std::move(Target), std::u16string(Data));
    }
}

namespace {

bool SameAscii(std::u16string_view A, std::u16string_view B)
{
    if (A.size() != B.size()) return false;
    for (size_t i = 0; i < A.size(); ++i) {
        char16_t X = A[i], Y = B[i];
        if (X >= u'A' && X <= u'Z') X += 32;
        if (Y >= u'A' && Y <= u'Z') Y += 32;
        if (X != Y) return false;
    }
    return true;
}

bool IsPseudoNameChar(char16_t C)
{
    return (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z') || (C >= u'0' && C <= u'9') || C == u'-' || C == u'.' ||
           C == u':' || C == u'_';
}

} // namespace

// The pseudo-attributes of the declaration; the first malformed piece ends the reading.
void TXmlParser::ReadDeclaration(std::u16string_view Data)
{
    size_t i = 0;
    auto Skip = [&] {
        while (i < Data.size() && IsWhite(Data[i])) ++i;
    };
    for (;;) {
        Skip();
        const size_t NameStart = i;
        while (i < Data.size() && IsPseudoNameChar(Data[i])) ++i;
        const std::u16string_view Name = Data.substr(NameStart, i - NameStart);
        // Reached at the normal end of the data too, when nothing is left to read.
        if (Name.empty()) return;
        Skip();
        if (i >= Data.size() || Data[i] != u'=') return;
        ++i;
        Skip();
        if (i >= Data.size() || (Data[i] != u'"' && Data[i] != u'\'')) return;
        const char16_t Quote = Data[i++];
        const size_t End = Data.find(Quote, i);
        if (End == std::u16string_view::npos) return;
        const std::u16string_view Value = Data.substr(i, End - i);
        i = End + 1;
        // Only UTF-8 is recorded, in the document's own spelling; another encoding name leaves the
        // field as it was. Standalone becomes 1 for yes and 2 for no.
        if (SameAscii(Name, u"encoding") && SameAscii(Value, u"UTF-8"))
            Encoding = std::u16string(Value);
        else if (SameAscii(Name, u"standalone") && SameAscii(Value, u"yes"))
            Standalone = 1;
        else if (SameAscii(Name, u"standalone") && SameAscii(Value, u"no"))
            Standalone = 2;
    }
}

// Kept as raw text; nothing inside (entity declarations included) is interpreted.
void TXmlParser::ReadDocType(TXmlNode& Parent)
{
    // Taken before the token is skipped, so the stored text runs from "<!DOCTYPE" to the closing
    // ">" inclusive.
    const size_t Start = FIndex;
    SkipToken(9);
    int32_t Depth = 0;
    char16_t Quote = 0;
    for (;;) {
        if (AtEnd()) Fail("Unterminated DOCTYPE");
        const char16_t C = Cur();
        if (Quote) {
            if (C == Quote) Quote = 0;
        } else if (C == u'"' || C == u'\'') {
            Quote = C;
        } else if (C == u'[') {
            ++Depth;
        } else if (C == u']') {
            if (Depth > 0) --Depth;
        } else if (C == u'>' && Depth == 0) {
            Next();
            break;
        }
        Next();
    }
    auto Node = std::make_unique<TXmlNode>(TXmlNodeKind::xnDocType, std::u16string(),
                                           std::u16string(FText.substr(Start, FIndex - Start)));
    Parent.AppendChild(Node.get());
    Node.release();
}

// ---- document ----------------------------------------------------------------------------------

TXmlDocument::TXmlDocument() : FRoot(std::make_unique<TXmlNode>(TXmlNodeKind::xnDocument)) {}

// Comments, instructions and the DOCTYPE before the element are passed over; a document with
// nothing loaded gives null.
TXmlNode* TXmlDocument::DocumentElement() const
{
    for (TXmlNode* N = FRoot->FirstChild(); N; N = N->NextSibling())
        if (N->Kind == TXmlNodeKind::xnElement) return N;
    return nullptr;
}

void TXmlDocument::LoadFromStream(platform::TStream* Stream)
{
    LoadFromBytes(ReadStreamBytes(Stream));
}

void TXmlDocument::LoadFromBytes(const TBytes& Bytes)
{
    LoadFromBytes(Bytes.data(), Bytes.size());
}

void TXmlDocument::LoadFromBytes(const uint8_t* Data, size_t Size)
{
    // The decoded string is a temporary that lives until the call returns, which is long enough
    // because the nodes copy what they keep.
    LoadFromText(DecodeXmlBytes(Data, Size));
}

void TXmlDocument::LoadFromText(std::u16string_view Text)
{
    if (MaxDepth < 1) throw EXmlError("MaxDepth must be at least one");
    TXmlParser Parser(Text, MaxDepth);
    // Parsed into a tree of its own, so an error leaves the document's root and its declaration
    // values as they were.
    std::unique_ptr<TXmlNode> NewRoot = Parser.ParseDocument();
    XmlDeclaration = Parser.XmlDeclaration;
    Encoding = Parser.Encoding;
    Standalone = Parser.Standalone;
    // Frees the previous tree, so node pointers obtained before a load must not be used after it.
    FRoot = std::move(NewRoot);
}

} // namespace tallyra
