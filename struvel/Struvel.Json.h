#pragma once
// A JSON tree built in code and written as compact or indented UTF-8 (RFC 8259), and a strict
// reader of JSON texts from outside (the speed-test service's answers) into the same tree.

#include "Rtl.Exception.h"
#include "Rtl.Streams.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tallyra {

class EJsonError : public platform::Exception {
public:
    using Exception::Exception;
};

enum class TJsonNodeKind : uint8_t { jkNull, jkBoolean, jkNumber, jkString, jkArray, jkObject };

// Texts are UTF-8. A node owns its children; it has at most one parent.
class TJsonNode {
public:
    explicit TJsonNode(TJsonNodeKind Kind);
    ~TJsonNode();
    TJsonNode(const TJsonNode&) = delete;
    TJsonNode& operator=(const TJsonNode&) = delete;

    TJsonNodeKind Kind() const { return FKind; }
    const std::string& Name() const { return FName; }
    const std::string& Text() const { return FText; }
    TJsonNode* Parent() const { return FParent; }
    TJsonNode* FirstChild() const { return FFirstChild; }
    TJsonNode* LastChild() const { return FLastChild; }
    TJsonNode* PrevSibling() const { return FPrevSibling; }
    TJsonNode* NextSibling() const { return FNextSibling; }
    int32_t Count() const { return FCount; }

    // Add an existing node (made with new) as the next element of this array / a member of this
    // object. On success this node owns it; when adding fails the caller keeps it. An empty name
    // is no name: objects refuse it, arrays take the node as an element.
    TJsonNode* Append(TJsonNode* Node);
    TJsonNode* Put(const std::string& Name, TJsonNode* Node);
    // New members of this object / elements of this array.
    TJsonNode* AddArray(const std::string& Name);
    TJsonNode* AddObject(const std::string& Name);
    TJsonNode* AddString(const std::string& Name, const std::string& Text);
    TJsonNode* AppendObject();
    TJsonNode* AppendNumber(const std::string& Text);

    TJsonNode* Find(std::string_view Name) const;
    bool TryFind(std::string_view Name, TJsonNode*& Node) const;

    const std::string& GetAsString() const;
    void SetAsString(const std::string& Text);
    void SetNumberText(const std::string& Text);
    void SetAsBoolean(bool Value);
    int64_t GetAsInt64() const;
    uint64_t GetAsUInt64() const;
    void SetAsUInt64(uint64_t Value);
    void SetAsFloat(double Value);

private:
    friend class TJsonDocument;
    friend class TJsonReader;
    TJsonNode* AddChild(const std::string& Name, TJsonNode* Node);
    TJsonNode* AddNew(const std::string& Name, std::unique_ptr<TJsonNode> Node);

    TJsonNodeKind FKind;
    std::string FName;
    std::string FText;
    TJsonNode* FParent = nullptr;
    TJsonNode* FFirstChild = nullptr;
    TJsonNode* FLastChild = nullptr;
    TJsonNode* FPrevSibling = nullptr;
    TJsonNode* FNextSibling = nullptr;
    int32_t FCount = 0;
    // A document's root has no parent but an owner all the same.
    bool FIsRoot = false;
};

class TJsonDocument {
public:
    TJsonDocument() = default;
    ~TJsonDocument();
    TJsonDocument(const TJsonDocument&) = delete;
    TJsonDocument& operator=(const TJsonDocument&) = delete;

    TJsonNode* Root() const { return FRoot.get(); }
    // A new node of the kind becomes the root; the old root is freed.
    TJsonNode* NewRoot(TJsonNodeKind Kind);
    std::string ToText(bool Pretty, const std::string& Indent = "  ", const std::string& LineBreak = "\n") const;
    // UTF-8 without a byte-order mark; indent of two blanks and "\n" when pretty.
    void SaveToStream(platform::TStream* Stream, bool Pretty) const;

    // Reads one JSON text by RFC 8259's grammar (any value as the root, whitespace around it)
    // from strict UTF-8 without a byte-order mark. Numbers keep their text; members keep their
    // order, duplicates included (Find gives the first); \u escapes of unpaired surrogates,
    // which the grammar allows but UTF-8 cannot hold, read as U+FFFD. Nesting deeper than
    // JsonMaxDepth is refused (RFC 8259, section 9). A failure raises EJsonError "<reason> at
    // byte N" (0-based) and leaves the document as it was.
    void LoadFromText(std::string_view Text);
    void LoadFromBytes(const uint8_t* Data, size_t Size);

private:
    std::unique_ptr<TJsonNode> FRoot;
};

// Arrays and objects inside each other; the reader's recursion and the tree's destructor stay
// well within a worker's stack.
inline constexpr int32_t JsonMaxDepth = 512;

// RFC 8259, section 6.
bool IsJsonNumber(std::string_view Text);
// RFC 8259, section 7, escaping only what must be escaped (solidus and non-ASCII copied).
std::string QuoteJsonString(std::string_view Text);

} // namespace tallyra
