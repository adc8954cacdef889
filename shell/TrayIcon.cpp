#include "TrayIcon.h"

#include "Rtl.Unicode.h"
#include "Wirrel.Crypto.h"

#include <cstring>

namespace tallyra {

std::u16string TrayIconTip(const std::string& Title)
{
    std::u16string Tip = platform::Utf8ToUtf16Lossy(Title);
    if (Tip.size() > TrayTipLength) {
        Tip.resize(TrayTipLength);
        if (Tip.back() >= 0xD800 && Tip.back() < 0xDC00)
            Tip.pop_back();
    }
    return Tip;
}

std::array<uint8_t, 16> TrayIconGuid(const std::string& Title)
{
    const auto Digest = wirrel::HashBuffer(wirrel::whMD5, Title.data(), int64_t(Title.size()));
    std::array<uint8_t, 16> Guid{};
    std::memcpy(Guid.data(), Digest.data(), Guid.size());
    return Guid;
}

} // namespace tallyra
