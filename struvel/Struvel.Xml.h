#pragma once
// A small strict, non-validating XML 1.0 reader (UTF-8 or UTF-16 input) into a node tree. Text is
// kept as UTF-16. No DTD is interpreted and no entity other than the five predefined ones and
// character references is expanded, so no document can make the reader fetch or multiply text.

#include "Struvel.Common.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tallyra {

// Misuse of the tree, decoding failures and invalid characters produced by references.
class EXmlError : public EStruvelError {
public:
    using EStruvelError::EStruvelError;
};

// A syntax error: "%s at line %d, column %d"; Position is the 1-based UTF-16 index.
class EXmlParseError : public EXmlError {
public:
    EXmlParseError(const std::string& BareMessage, int32_t Position, int32_t Line, int32_t Column);
    const std::string& BareMessage() const { return FBareMessage; }
    int32_t Position() const { return FPosition; }
    int32_t Line() const { return FLine; }
    int32_t Column() const { return FColumn; }

private:
    std::string FBareMessage;
    int32_t FPosition;
    int32_t FLine;
    int32_t FColumn;
};

enum class TXmlNodeKind : uint8_t {
    xnDocument = 0,
    xnElement = 1,
    xnAttribute = 2,
    xnText = 3,
    xnCData = 4,
    xnComment = 5,
    xnProcessingInstruction = 6,
    xnDocType = 7,
};

// The namespace names reserved by Namespaces in XML 1.0, section 3.
extern const std::u16string XmlNamespaceURI;
extern const std::u16string XmlnsNamespaceURI;

// A node owns its attributes and children. A node that has no parent is owned by whoever made it;
// AppendChild and AppendAttribute take ownership only when they succeed.
class TXmlNode {
public:
    TXmlNode(TXmlNodeKind AKind, std::u16string AName = {}, std::u16string AValue = {});
    ~TXmlNode();
    TXmlNode(const TXmlNode&) = delete;
    TXmlNode& operator=(const TXmlNode&) = delete;

    TXmlNodeKind Kind;
    std::u16string Name; // qualified name of elements and attributes, target of instructions
    std::u16string Value; // attribute value, character data, comment, instruction data, DOCTYPE

    TXmlNode* Parent() const { return FParent; }
    TXmlNode* FirstChild() const { return FFirstChild; }
    TXmlNode* LastChild() const { return FLastChild; }
    TXmlNode* PrevSibling() const { return FPrevSibling; }
    TXmlNode* NextSibling() const { return FNextSibling; }
    TXmlNode* FirstAttribute() const { return FFirstAttribute; }
    TXmlNode* LastAttribute() const { return FLastAttribute; }
    int32_t ChildCount() const { return FChildCount; }
    int32_t AttributeCount() const { return FAttributeCount; }

    TXmlNode* FirstChildElement() const;
    TXmlNode* NextSiblingElement() const;
    // Exact, case-sensitive comparison of the qualified name.
    TXmlNode* FindChild(std::u16string_view AName) const;
    TXmlNode* FindAttribute(std::u16string_view AName) const;
    // Documents and elements: all text and CDATA below, in document order, untrimmed.
    std::u16string GetText() const;
    std::u16string Prefix() const;
    std::u16string LocalName() const;
    std::u16string LookupNamespaceURI(std::u16string_view APrefix) const;
    std::u16string NamespaceURI() const;

    void AppendChild(TXmlNode* Node);
    void AppendAttribute(TXmlNode* Node);
    // "Duplicate attribute "name"" when an attribute of exactly that name is present.
    TXmlNode* AddAttribute(std::u16string AName, std::u16string AValue);
    TXmlNode* AddText(std::u16string AValue);
    TXmlNode* AddCData(std::u16string AValue);
    TXmlNode* AddComment(std::u16string AValue);
    TXmlNode* AddProcessingInstruction(std::u16string Target, std::u16string Data);

private:
    TXmlNode* AddChildOfKind(TXmlNodeKind AKind, std::u16string AName, std::u16string AValue);
    bool IsAncestorOrSelf(const TXmlNode* Node) const;
    // Appends Node to one of this node's two lists (children or attributes).
    void LinkLast(TXmlNode* Node, TXmlNode*& First, TXmlNode*& Last, int32_t& Count);

    TXmlNode* FParent = nullptr;
    TXmlNode* FFirstChild = nullptr;
    TXmlNode* FLastChild = nullptr;
    TXmlNode* FPrevSibling = nullptr;
    TXmlNode* FNextSibling = nullptr;
    TXmlNode* FFirstAttribute = nullptr;
    TXmlNode* FLastAttribute = nullptr;
    int32_t FChildCount = 0;
    int32_t FAttributeCount = 0;
};

// Byte-order marks and the "<?" probe of XML 1.0, appendix F.1; anything else is UTF-8. The
// encoding named by the declaration never changes the decoding.
std::u16string DecodeXmlBytes(const uint8_t* Data, size_t Size);
std::u16string DecodeUtf16Bytes(const uint8_t* Data, size_t Size, bool BigEndian);

// Attribute-name comparisons made by this thread's duplicate checks so far; the cost of a tag
// must grow with its attribute count, not with its square.
uint64_t XmlAttributeNameComparisons();

// One pass over the text with one character of look-ahead.
class TXmlParser {
public:
    TXmlParser(std::u16string_view Text, int32_t MaxDepth);
    std::unique_ptr<TXmlNode> ParseDocument();

    bool XmlDeclaration = false;
    std::u16string Encoding = u"UTF-8";
    uint8_t Standalone = 0;

private:
    char16_t Cur() const { return FIndex < FText.size() ? FText[FIndex] : u'\0'; }
    char16_t Peek(size_t Offset) const { return FIndex + Offset < FText.size() ? FText[FIndex + Offset] : u'\0'; }
    bool AtEnd() const { return FIndex >= FText.size(); }
    bool LookingAt(std::u16string_view Token) const;
    void Next();
    void SkipToken(size_t Length);
    void SkipWhite();
    [[noreturn]] void Fail(const char* Message) const;

    std::u16string ReadName();
    std::unique_ptr<TXmlNode> ReadElement();
    std::unique_ptr<TXmlNode> ReadStartTag(bool& Empty);
    void ReadEndTag(const TXmlNode& Element);
    void EnterContent();
    std::u16string ReadCharData(bool Attribute, char16_t Quote);
    void ReadReference(TUnicodeBuilder& Out);
    void ReadComment(TXmlNode& Parent);
    void ReadCData(TXmlNode& Parent);
    void ReadProcessingInstruction(TXmlNode& Parent, bool DeclarationAllowed);
    void ReadDeclaration(std::u16string_view Data);
    void ReadDocType(TXmlNode& Parent);

    std::u16string_view FText;
    int32_t FMaxDepth;
    int32_t FDepth = 0;
    size_t FIndex = 0;
    int32_t FLine = 1;
    int32_t FColumn = 1;
};

class TXmlDocument {
public:
    TXmlDocument();

    TXmlNode* Root() const { return FRoot.get(); }
    TXmlNode* DocumentElement() const;

    void LoadFromStream(platform::TStream* Stream);
    void LoadFromBytes(const TBytes& Bytes);
    void LoadFromBytes(const uint8_t* Data, size_t Size);
    // On any error the document keeps its previous tree and settings.
    void LoadFromText(std::u16string_view Text);

    int32_t MaxDepth = 256;
    bool XmlDeclaration = true;
    std::u16string Encoding = u"UTF-8";
    uint8_t Standalone = 0; // 1 "yes", 2 "no", 0 not said

private:
    std::unique_ptr<TXmlNode> FRoot;
};

// XML 1.0, production [2] Char.
bool IsXmlChar(char32_t C);
// Namespaces in XML 1.0, production [7] QName over the reader's name characters.
bool IsValidQName(std::u16string_view Name);

} // namespace tallyra
