#pragma once
// The SVG renderer's forgiving XML reader: one pass over UTF-8 text into a tree of elements and
// texts. It never rejects a document: prefixes are dropped, element names lower-cased, the five
// predefined entities and character references decoded, declarations, comments and processing
// instructions skipped, and nesting below 256 levels is skipped flat, so no input can exhaust
// the stack.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lantra {

enum : uint8_t { dnElement = 0, dnText = 1 };

// A node owns its children.
class TDOMNode {
public:
    TDOMNode() = default;
    explicit TDOMNode(uint8_t AKind) : Kind(AKind) {}
    virtual ~TDOMNode();
    TDOMNode(const TDOMNode&) = delete;
    TDOMNode& operator=(const TDOMNode&) = delete;

    void AppendChild(TDOMNode* Child);

    uint8_t Kind = dnText;
    std::string Text;
    TDOMNode* FirstChild = nullptr;
    TDOMNode* LastChild = nullptr;
    TDOMNode* NextSibling = nullptr;
    TDOMNode* PreviousSibling = nullptr;
    TDOMNode* ParentNode = nullptr;
};

class TDOMElement : public TDOMNode {
public:
    TDOMElement() : TDOMNode(dnElement) {}
    // The first attribute of that name (case-sensitive); empty when absent.
    const std::string& GetAttribute(std::string_view Name) const;
    bool HasAttribute(std::string_view Name) const;

    std::string TagName;
    std::vector<std::string> AttrNames;
    std::vector<std::string> AttrValues;
};

class TXMLDocument : public TDOMNode {
public:
    TXMLDocument() : TDOMNode(dnElement) {}
    ~TXMLDocument() override;
    TDOMElement* DocumentElement = nullptr;
};

inline TDOMElement* AsElement(TDOMNode* Node)
{
    return Node && Node->Kind == dnElement ? static_cast<TDOMElement*>(Node) : nullptr;
}

// Nil when no root element is found (also when text stands before it).
std::unique_ptr<TXMLDocument> ParseXmlDocument(std::string_view Text);

// Deeper elements keep their attributes but lose their content.
constexpr int XmlMaxDepth = 256;

} // namespace lantra
