/*
 * Derives the icon's tip and identity from the title and greys pictures in place, keeping no state
 * between calls.
 */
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
        // The cut can fall inside a surrogate pair: 126 letters and an emoji end as 126 units,
        // without a stray half.
        if (Tip.back() >= 0xD800 && Tip.back() < 0xDC00) Tip.pop_back();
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

void GrayscalePixels(uint32_t* Pixels, size_t Count)
{
    for (size_t i = 0; i < Count; ++i) {
        const uint32_t P = Pixels[i];
        // The weights add up to 256, so white stays 255; pure red gives 77 * 255 >> 8 = 76.
        const uint32_t Grey = (29 * (P & 0xFF) + 150 * ((P >> 8) & 0xFF) + 77 * ((P >> 16) & 0xFF)) >> 8;
        Pixels[i] = (P & 0xFF000000u) | (Grey << 16) | (Grey << 8) | Grey;
    }
}

} // namespace tallyra
