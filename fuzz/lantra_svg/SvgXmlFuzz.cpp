// Fuzz target of the forgiving XML reader: any input gives a tree or nil, the tree's links agree
// and no element lies deeper than the reader's bound.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Lantra.SimpleXml.h"

using namespace lantra;

namespace {

void Check(const TDOMNode* Node, int Depth)
{
    if (Depth > XmlMaxDepth + 1) __builtin_trap();
    const TDOMNode* Previous = nullptr;
    for (const TDOMNode* C = Node->FirstChild; C; C = C->NextSibling) {
        if (C->ParentNode != Node || C->PreviousSibling != Previous) __builtin_trap();
        if (C->Kind == dnElement) Check(C, Depth + 1);
        Previous = C;
    }
    if (Node->LastChild != Previous) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const auto Doc = ParseXmlDocument(std::string_view(reinterpret_cast<const char*>(Data), Size));
    if (Doc) Check(Doc->DocumentElement, 1);
    return 0;
}
