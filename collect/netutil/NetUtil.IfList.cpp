// The portable half of the interface snapshot.

#include "NetUtil.h"

#include <cstring>

namespace tallyra {

uint32_t TIfItem::NameToIndex(const std::string& Name)
{
    return NetUtilPlatform().NameToIndex(Name);
}

std::string TIfItem::IndexToName(uint32_t Index)
{
    return NetUtilPlatform().IndexToName(Index);
}

std::string TIfItem::GetDisplayName() const
{
    return Description.empty() ? Name : Description;
}

// The hint is fetched only for wireless interfaces, and a missing one leaves the plain display
// name.
std::string TIfItem::ToString() const
{
    const std::string DisplayName = GetDisplayName();
    if (!IsWireless) return DisplayName;
    const std::string Hint = GetNetworkHint();
    return Hint.empty() ? DisplayName : DisplayName + " \u2192 " + Hint;
}

std::unique_ptr<TIfList> TIfList::New()
{
    return NetUtilPlatform().NewIfList();
}

// Names are compared exactly. The list holds pointers to its items, so the returned reference
// stays valid when later additions make the list grow.
TIfItem& TIfList::FindOrAdd(const std::string& Name)
{
    for (const auto& Item : FItems)
        if (Item->Name == Name) return *Item;
    FItems.push_back(CreateItem(Name));
    return *FItems.back();
}

// Asks for a new interface list on every call and takes the first match; Addr is all zeros when
// the result is false.
bool FindLinkLocalAddress(uint32_t IfIndex, TIn6_addr& Addr)
{
    std::memset(Addr.Bytes, 0, 16);
    const std::unique_ptr<TIfList> List = TIfList::New();
    for (const auto& Item : List->Items()) {
        if (Item->IfIndex != IfIndex) continue;
        for (const TIn6_addr& a : Item->IPv6Addrs)
            if (TIPAddr::FromIPv6(a).IsLinkLocal()) {
                Addr = a;
                return true;
            }
    }
    return false;
}

std::string DecodeNetworkHint(const std::string& Value)
{
    const auto Digit = [](char C) {
        return C >= '0' && C <= '9'   ? C - '0'
               : C >= 'a' && C <= 'f' ? C - 'a' + 10
               : C >= 'A' && C <= 'F' ? C - 'A' + 10
                                      : -1;
    };
    if (Value.empty() || Value.size() % 2 != 0) return {};
    std::string Result;
    for (size_t i = 0; i < Value.size(); i += 2) {
        // Each pair holds the low digit first: "84" is 0x48, the letter H, and "56" is 0x65, so
        // "8456" decodes to "He". An odd length or a bad digit gives an empty text, never a
        // partial one.
        const int Hi = Digit(Value[i + 1]), Lo = Digit(Value[i]);
        if (Hi < 0 || Lo < 0) return {};
        Result += char(Hi << 4 | Lo);
    }
    return Result;
}

uint32_t PrefixLengthToMask(uint32_t PrefixLength)
{
    // A shift by 32 would be undefined, hence the separate case. For 24, 0xFFFFFFFF >> 24 is 0xFF
    // and its complement 0xFFFFFF00.
    const uint32_t HostMask = PrefixLength == 0 ? 0 : PrefixLength >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> PrefixLength);
    const uint8_t b[4] = {uint8_t(HostMask >> 24), uint8_t(HostMask >> 16), uint8_t(HostMask >> 8), uint8_t(HostMask)};
    uint32_t Mask;
    std::memcpy(&Mask, b, 4);
    return Mask;
}

} // namespace tallyra
