#pragma once
// HTML parser: the tokenizer feeding a tree builder that follows the tree-construction rules of the
// WHATWG HTML Living Standard (13.2.6) with scripting disabled and no fragment case. The result is
// the parser's own tree of nodes, which the document load turns into elements. Nothing is
// reported: every input yields a tree, repaired as the insertion modes say. Deliberate differences
// from the standard are listed in lantra/html/tests/Lantra.Html5lib.test.cpp.

#include <cstdint>
#include <memory>
#include <memory_resource>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "Lantra.HtmlTokenizer.h"

namespace lantra {

enum TLantraHtmlNodeKind : uint8_t { nkDocument = 0, nkElement = 1, nkText = 2, nkSpace = 3, nkComment = 4 };
enum TLantraHtmlNamespace : uint8_t { nsHtml = 0, nsSvg = 1, nsMathMl = 2 };
enum TLantraQuirksMode : uint8_t { qmNoQuirks = 0, qmQuirks = 1, qmLimitedQuirks = 2 };

class TLantraHtmlNode;
using TLantraHtmlNodePtr = std::unique_ptr<TLantraHtmlNode>;

// The memory of a parsed tree: bump allocation in growing blocks, all released together; memory
// given back is only reused when the tree is gone.
class TLantraHtmlArena final : public std::pmr::memory_resource {
public:
    TLantraHtmlArena() = default;
    ~TLantraHtmlArena() override;
    TLantraHtmlArena(const TLantraHtmlArena&) = delete;
    TLantraHtmlArena& operator=(const TLantraHtmlArena&) = delete;
    void* Allocate(size_t Bytes, size_t Align)
    {
        const uintptr_t At = (reinterpret_cast<uintptr_t>(FNext) + Align - 1) & ~(uintptr_t{Align} - 1);
        if (At + Bytes > reinterpret_cast<uintptr_t>(FEnd)) return Grow(Bytes, Align);
        FNext = reinterpret_cast<char*>(At + Bytes);
        return reinterpret_cast<void*>(At);
    }

private:
    void* do_allocate(size_t Bytes, size_t Align) override { return Allocate(Bytes, Align); }
    void do_deallocate(void*, size_t, size_t) override {}
    bool do_is_equal(const std::pmr::memory_resource& Other) const noexcept override { return this == &Other; }
    void* Grow(size_t Bytes, size_t Align);

    char* FNext = nullptr;
    char* FEnd = nullptr;
    size_t FBlockSize = 64 * 1024;
    std::vector<void*> FBlocks;
};

class TLantraHtmlNode {
public:
    TLantraHtmlNodeKind Kind;
    std::string Name; // element names as the tokenizer gives them (lower case)
    TLantraHtmlName NameId = hnOther; // the id of an element's Name
    std::string Data; // text of text, space and comment nodes
    TLantraHtmlNamespace Namespace = nsHtml;
    TLantraHtmlAttributes Attributes;
    std::pmr::vector<TLantraHtmlNodePtr> Children;
    TLantraHtmlNode* Parent = nullptr;
    TLantraQuirksMode QuirksMode = qmNoQuirks; // the document node's document mode

    explicit TLantraHtmlNode(TLantraHtmlNodeKind K) : Kind(K) {}
    // Frees the subtree without recursion, so no nesting depth can exhaust the stack.
    ~TLantraHtmlNode();
    TLantraHtmlNode(const TLantraHtmlNode&) = delete;
    TLantraHtmlNode& operator=(const TLantraHtmlNode&) = delete;
    // A parse would spend much of its time allocating and freeing nodes one by one: a document
    // node made here keeps the nodes made through its NewNode, and their child lists, in memory of
    // its own, released with it. Such a node must not outlive its document.
    static TLantraHtmlNodePtr NewDocument();
    // A node for this node's tree: in its document's memory when it has one, else on the heap.
    TLantraHtmlNodePtr NewNode(TLantraHtmlNodeKind K) const;
    // Destroys a node and gives its memory back unless that belongs to the document's.
    static void operator delete(TLantraHtmlNode* N, std::destroying_delete_t);

    TLantraHtmlNode* AppendChild(TLantraHtmlNodePtr Child);
    // Inserts at Reference's index; appends when Reference is not a child.
    TLantraHtmlNode* InsertBefore(TLantraHtmlNodePtr Child, const TLantraHtmlNode* Reference);
    TLantraHtmlNodePtr RemoveChild(TLantraHtmlNode* Child);
    // Moves every child of Source, in order, to the end of this node's children.
    void AdoptChildren(TLantraHtmlNode* Source);
    // Same kind, name, data, namespace and attributes; no children, no parent.
    TLantraHtmlNodePtr Clone() const;
    const std::string& GetAttribute(std::string_view AttrName) const;
    bool HasAttribute(std::string_view AttrName) const;
    bool IsHtml(std::string_view N) const { return Namespace == nsHtml && Kind == nkElement && Name == N; }
    bool IsHtml(TLantraHtmlName Id) const { return Namespace == nsHtml && Kind == nkElement && NameId == Id; }

private:
    TLantraHtmlNode(TLantraHtmlNodeKind K, TLantraHtmlArena* Arena) : Kind(K), Children(Arena), FArena(Arena) {}
    TLantraHtmlArena* FArena = nullptr; // where the tree's nodes live; nullptr: on the heap
    std::unique_ptr<TLantraHtmlArena> FOwnedArena; // set on such a document node
};

// The tree of Text; the caller owns it. Work, when given, receives a count of the tokenizer's
// steps and the tree builder's operations (for linearity checks).
TLantraHtmlNodePtr ParseHtml(std::string_view Text, uint64_t* Work = nullptr);

// The document mode a DOCTYPE gives (WHATWG HTML, 13.2.6.4.1).
TLantraQuirksMode DoctypeQuirksMode(std::string_view Name, std::string_view PublicId, std::string_view SystemId,
                                    bool ForceQuirks, bool SystemIdPresent);

// The parse tree in the text form of the html5lib tree-construction tests ("| <html>", attributes
// sorted, "\"text\"", "<!-- c -->"), one line per node; the document node itself is not written.
std::string DumpHtmlTree(const TLantraHtmlNode& Document);

} // namespace lantra
