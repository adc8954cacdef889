// Any input either loads into a consistent tree or fails with the XML library's own errors; a
// loaded tree answers XPath selections and value reading without any other failure.

#include "Struvel.XPath.h"
#include "Struvel.XmlValues.h"
#include "Struvel.Xml.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using namespace tallyra;

// Links and counters agree everywhere below Node.
void CheckTree(const TXmlNode& Root)
{
    std::vector<const TXmlNode*> Pending{&Root};
    while (!Pending.empty()) {
        const TXmlNode* Node = Pending.back();
        Pending.pop_back();
        int32_t Children = 0, Attributes = 0;
        const TXmlNode* Prev = nullptr;
        for (const TXmlNode* C = Node->FirstChild(); C; Prev = C, C = C->NextSibling(), ++Children) {
            if (C->Parent() != Node || C->PrevSibling() != Prev || C->Kind == TXmlNodeKind::xnAttribute) std::abort();
            Pending.push_back(C);
        }
        if (Node->LastChild() != Prev || Node->ChildCount() != Children) std::abort();
        Prev = nullptr;
        for (const TXmlNode* A = Node->FirstAttribute(); A; Prev = A, A = A->NextSibling(), ++Attributes)
            if (A->Parent() != Node || A->PrevSibling() != Prev || A->Kind != TXmlNodeKind::xnAttribute) std::abort();
        if (Node->LastAttribute() != Prev || Node->AttributeCount() != Attributes) std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    TXmlDocument Document;
    try {
        Document.LoadFromBytes(Data, Size);
    } catch (const EXmlError&) {
        return 0;
    } catch (const EStruvelUnicodeError&) {
        return 0;
    }
    if (!Document.DocumentElement()) std::abort();
    CheckTree(*Document.Root());
    const TXmlNodeList All = SelectNodes(Document.Root(), u"//*|//@*");
    for (size_t i = 1; i < All.size(); ++i)
        if (All[i] == All[i - 1]) std::abort();
    uint64_t Value;
    TryGetUInt64(SelectNode(Document.DocumentElement(), u"//NewTotalBytesReceived"), Value);
    Document.Root()->GetText();
    return 0;
}
