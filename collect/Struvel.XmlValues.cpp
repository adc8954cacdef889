/*
 * Reads signed and unsigned 64-bit integers from XML nodes: the node text is trimmed, turned into
 * UTF-8 and parsed, and a missing node or unreadable text gives false with the value set to zero.
 */
#include "Struvel.XmlValues.h"

#include "Rtl.Format.h"
#include "Rtl.Unicode.h"

namespace tallyra {

namespace {

std::string TrimmedText(const TXmlNode& Node)
{
    const std::u16string Text = Node.GetText();
    size_t First = 0, Last = Text.size();
    // Everything up to U+0020 counts as blank, control characters included; a no-break space
    // stays.
    while (First < Last && Text[First] <= u' ')
        ++First;
    while (Last > First && Text[Last - 1] <= u' ')
        --Last;
    return platform::Utf16ToUtf8Lossy(std::u16string_view(Text).substr(First, Last - First));
}

} // namespace

bool TryGetInt64(const TXmlNode* Node, int64_t& Value)
{
    Value = 0;
    if (!Node)
        return false;
    int64_t Read;
    if (!platform::TryStrToInt64(TrimmedText(*Node), Read))
        return false;
    Value = Read;
    return true;
}

bool TryGetUInt64(const TXmlNode* Node, uint64_t& Value)
{
    Value = 0;
    if (!Node)
        return false;
    uint64_t Read;
    if (!platform::TryStrToUInt64(TrimmedText(*Node), Read))
        return false;
    Value = Read;
    return true;
}

} // namespace tallyra
