#include "Struvel.XmlValues.h"

#include "Rtl.Format.h"
#include "Rtl.Strings.h"
#include "Rtl.Unicode.h"

namespace tallyra {

namespace {

// Code units up to U+0020 stay single bytes in UTF-8, so the trim may follow the conversion.
std::string TrimmedText(const TXmlNode& Node)
{
    return platform::Trim(platform::Utf16ToUtf8Lossy(Node.GetText()));
}

} // namespace

bool TryGetInt64(const TXmlNode* Node, int64_t& Value)
{
    Value = 0;
    if (!Node) return false;
    int64_t Read;
    if (!platform::TryStrToInt64(TrimmedText(*Node), Read)) return false;
    Value = Read;
    return true;
}

bool TryGetUInt64(const TXmlNode* Node, uint64_t& Value)
{
    Value = 0;
    if (!Node) return false;
    uint64_t Read;
    if (!platform::TryStrToUInt64(TrimmedText(*Node), Read)) return false;
    Value = Read;
    return true;
}

} // namespace tallyra
