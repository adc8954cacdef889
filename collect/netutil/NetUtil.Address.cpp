// IP and hardware addresses: construction, order, classification and text forms.

#include "NetUtil.h"

#include <cstring>

namespace tallyra {

namespace {

uint32_t HostOrder(uint32_t NetworkOrder)
{
    uint8_t b[4];
    std::memcpy(b, &NetworkOrder, 4);
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}

bool IsKnownFamily(const TIPAddr& A)
{
    return A.AddrType == atIPv4 || A.AddrType == atIPv6;
}

// IPv4 numbers in host order, IPv6 as 128-bit numbers with the first byte most significant.
int CompareNumeric(const TIPAddr& A, const TIPAddr& B)
{
    // Both addresses must be of the same known family, which Compare and InRange check first;
    // whatever is not IPv4 is read as IPv6 here.
    if (A.AddrType == atIPv4) {
        const uint32_t a = HostOrder(A.IPv4), b = HostOrder(B.IPv4);
        return a < b ? -1 : a > b ? 1 : 0;
    }
    // The scope id is left out on purpose of this step: Compare adds it as a tie-breaker, InRange
    // ignores it.
    const int c = std::memcmp(A.IPv6.Bytes, B.IPv6.Bytes, 16);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// An IPv4 number in host order.
constexpr uint32_t V4(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    return (uint32_t(a) << 24) | (uint32_t(b) << 16) | (uint32_t(c) << 8) | d;
}

// Builds one end of a prefix range. V6(0xFE, 0x80, 0) is fe80::, the lowest address of its range,
// and a Fill of 0xFF gives the highest one for the same two leading bytes.
TIPAddr V6(uint8_t b0, uint8_t b1, uint8_t Fill)
{
    TIn6_addr a;
    std::memset(a.Bytes, Fill, 16);
    a.Bytes[0] = b0;
    a.Bytes[1] = b1;
    return TIPAddr::FromIPv6(a);
}

// Both bounds are inclusive and in host order, as V4 makes them.
bool InV4(const TIPAddr& A, uint32_t Low, uint32_t High)
{
    if (A.AddrType != atIPv4) return false;
    const uint32_t a = HostOrder(A.IPv4);
    return Low <= a && a <= High;
}

// Only the two leading bytes of the bounds can be chosen: FE 80 to FE BF covers exactly fe80::/10.
bool InV6(const TIPAddr& A, uint8_t LowB0, uint8_t LowB1, uint8_t HighB0, uint8_t HighB1)
{
    return A.AddrType == atIPv6 && TIPAddr::InRange(A, V6(LowB0, LowB1, 0), V6(HighB0, HighB1, 0xFF));
}

int HexDigit(char C)
{
    if (C >= '0' && C <= '9') return C - '0';
    if (C >= 'a' && C <= 'f') return C - 'a' + 10;
    if (C >= 'A' && C <= 'F') return C - 'A' + 10;
    return -1;
}

// Empty pieces are kept, so n separators always give n + 1 parts: "1..2" becomes "1", "" and "2".
// The address parsers rely on this to notice missing numbers and to find the "::".
std::vector<std::string> SplitAt(const std::string& Text, char Separator)
{
    std::vector<std::string> Parts;
    size_t Start = 0;
    for (;;) {
        const size_t Pos = Text.find(Separator, Start);
        if (Pos == std::string::npos) {
            Parts.push_back(Text.substr(Start));
            return Parts;
        }
        Parts.push_back(Text.substr(Start, Pos - Start));
        Start = Pos + 1;
    }
}

// A whole decimal number up to Max; leading zeros allowed and never octal.
bool TryDecimal(const std::string& Text, uint64_t Max, uint64_t& Value)
{
    if (Text.empty()) return false;
    Value = 0;
    for (const char C : Text) {
        if (C < '0' || C > '9') return false;
        Value = Value * 10 + uint64_t(C - '0');
        // Testing after each digit also prevents overflow: with a Max of 255 the value never grows
        // past 2559 before the text is refused.
        if (Value > Max) return false;
    }
    return true;
}

bool TryHexGroup(const std::string& Text, uint16_t& Value)
{
    // Four digits are the most that fit 16 bits, so the shift below loses nothing.
    if (Text.empty() || Text.size() > 4) return false;
    Value = 0;
    for (const char C : Text) {
        const int d = HexDigit(C);
        if (d < 0) return false;
        Value = uint16_t((Value << 4) | d);
    }
    return true;
}

enum class TScopeText { Number, Negative, Name };

// What a 64-bit integer conversion would make of the scope: a number (with an optional sign),
// a negative number, or no number at all (then it names an interface).
TScopeText ClassifyScope(const std::string& Text, uint64_t& Value)
{
    size_t i = 0;
    bool Negative = false;
    if (i < Text.size() && (Text[i] == '+' || Text[i] == '-')) {
        Negative = Text[i] == '-';
        ++i;
    }
    // An empty text or a sign alone holds no digits and is taken as a name.
    if (i == Text.size()) return TScopeText::Name;
    Value = 0;
    bool Overflow = false;
    for (; i < Text.size(); ++i) {
        const char C = Text[i];
        if (C < '0' || C > '9') return TScopeText::Name;
        // The limit is tested before multiplying, so Value never passes INT64_MAX. After an
        // overflow the scan goes on, but Value no longer means anything and the result is Name.
        if (Value > (uint64_t(INT64_MAX) - uint64_t(C - '0')) / 10)
            Overflow = true;
        else
            Value = Value * 10 + uint64_t(C - '0');
    }
    if (Overflow) return TScopeText::Name; // does not convert as a 64-bit integer
    // "-0" is an ordinary zero, not a negative number.
    return Negative && Value != 0 ? TScopeText::Negative : TScopeText::Number;
}

// Turns the text after "%" into an interface index. "12" is taken as it stands, without checking
// that such an interface exists; "-3" and numbers above 32 bits are refused; other text is looked
// up as an interface name, where index 0 means not found.
bool TryScope(const std::string& Text, uint32_t& ScopeId)
{
    if (Text.empty()) return false;
    uint64_t Value = 0;
    switch (ClassifyScope(Text, Value)) {
    case TScopeText::Negative:
        return false;
    case TScopeText::Number:
        if (Value > 0xFFFFFFFFu) return false;
        ScopeId = uint32_t(Value);
        return true;
    case TScopeText::Name:
        ScopeId = TIfItem::NameToIndex(Text);
        return ScopeId != 0;
    }
    return false;
}

// Length in bytes of the Unicode White_Space character starting at Text[Pos], or 0.
size_t WhiteSpaceLength(const std::string& Text, size_t Pos)
{
    // Reading past the end gives 0, which matches no pattern below, so a sequence cut off at the
    // end of the text is not white space.
    const auto At = [&](size_t i) -> uint8_t { return Pos + i < Text.size() ? uint8_t(Text[Pos + i]) : 0; };
    const uint8_t c = At(0);
    if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return 1;
    // The two-byte forms of U+0085 and U+00A0.
    if (c == 0xC2 && (At(1) == 0x85 || At(1) == 0xA0)) return 2;
    if (c == 0xE1 && At(1) == 0x9A && At(2) == 0x80) // U+1680
        return 3;
    if (c == 0xE2 && At(1) == 0x80 &&
        ((At(2) >= 0x80 && At(2) <= 0x8A) || At(2) == 0xA8 || At(2) == 0xA9 || At(2) == 0xAF))
        return 3; // U+2000..200A, 2028, 2029, 202F
    if (c == 0xE2 && At(1) == 0x81 && At(2) == 0x9F) // U+205F
        return 3;
    if (c == 0xE3 && At(1) == 0x80 && At(2) == 0x80) // U+3000
        return 3;
    return 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TIPAddr

void TIPAddr::Clear()
{
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
}

// Addr is in network byte order, the order in which HostOrder, ToBytes and IPv4ToStr read the
// bytes.
TIPAddr TIPAddr::FromIPv4(uint32_t Addr)
{
    TIPAddr Result;
    Result.AddrType = atIPv4;
    Result.IPv4 = Addr;
    return Result;
}

// The scope id is not part of the bytes; a caller that has one sets it on the result, as
// TryStrToIPAddr does.
TIPAddr TIPAddr::FromIPv6(const TIn6_addr& Addr)
{
    TIPAddr Result;
    Result.AddrType = atIPv6;
    Result.IPv6 = Addr;
    return Result;
}

// The bytes come in the order they are written, most significant first, so SamePrefix can compare
// from the front. An unknown family gives an empty vector.
std::vector<uint8_t> TIPAddr::ToBytes() const
{
    if (AddrType == atIPv4) {
        std::vector<uint8_t> b(4);
        std::memcpy(b.data(), &IPv4, 4);
        return b;
    }
    if (AddrType == atIPv6) return std::vector<uint8_t>(IPv6.Bytes, IPv6.Bytes + 16);
    return {};
}

// The scope id counts for IPv6 only. Two addresses of unknown family are never equal here,
// although Compare gives 0 for them.
bool TIPAddr::Equal(const TIPAddr& A, const TIPAddr& B)
{
    if (A.AddrType != B.AddrType) return false;
    if (A.AddrType == atIPv4) return A.IPv4 == B.IPv4;
    if (A.AddrType == atIPv6) return std::memcmp(A.IPv6.Bytes, B.IPv6.Bytes, 16) == 0 && A.ScopeId == B.ScopeId;
    return false;
}

int TIPAddr::Compare(const TIPAddr& A, const TIPAddr& B)
{
    if (A.AddrType != B.AddrType)
        return A.AddrType < B.AddrType ? -1 : 1; // every IPv6 address above every IPv4 address
    if (!IsKnownFamily(A)) return 0;
    const int c = CompareNumeric(A, B);
    if (c != 0 || A.AddrType == atIPv4) return c;
    // The scope id decides only between IPv6 addresses with the same bytes, which makes the order
    // agree with Equal for known families.
    return A.ScopeId < B.ScopeId ? -1 : A.ScopeId > B.ScopeId ? 1 : 0;
}

bool TIPAddr::GreaterThan(const TIPAddr& A, const TIPAddr& B)
{
    return Compare(A, B) > 0;
}
bool TIPAddr::LessThan(const TIPAddr& A, const TIPAddr& B)
{
    return Compare(A, B) < 0;
}

// Both ends belong to the range and scope ids play no part. An address of another family than
// either bound is outside.
bool TIPAddr::InRange(const TIPAddr& A, const TIPAddr& Low, const TIPAddr& High)
{
    if (!IsKnownFamily(A) || A.AddrType != Low.AddrType || A.AddrType != High.AddrType) return false;
    return CompareNumeric(Low, A) <= 0 && CompareNumeric(A, High) <= 0;
}

bool TIPAddr::SamePrefix(const TIPAddr& A, const TIPAddr& B, int Bits)
{
    if (!IsKnownFamily(A) || A.AddrType != B.AddrType || Bits < 0) return false;
    const std::vector<uint8_t> a = A.ToBytes(), b = B.ToBytes();
    // Limits Bits to 32 for IPv4 and 128 for IPv6, so the loop cannot index past the bytes. Zero
    // bits match any two addresses of one family.
    if (size_t(Bits) > a.size() * 8) return false;
    for (size_t i = 0; Bits > 0; ++i, Bits -= 8) {
        // With 20 bits, two whole bytes are compared first; 4 bits remain, and 0xFF << 4 cut to a
        // byte gives the mask 0xF0.
        const uint8_t Mask = Bits >= 8 ? 0xFF : uint8_t(0xFF << (8 - Bits));
        if ((a[i] & Mask) != (b[i] & Mask)) return false;
    }
    return true;
}

bool TIPAddr::IsUnspecified() const
{
    if (AddrType == atIPv4) return IPv4 == 0;
    if (AddrType == atIPv6) {
        static const TIn6_addr Zero{};
        return std::memcmp(IPv6.Bytes, Zero.Bytes, 16) == 0;
    }
    return false;
}

bool TIPAddr::IsLoopback() const
{
    // Compared as one exact address, as is ::1 for IPv6 below.
    if (AddrType == atIPv4) return HostOrder(IPv4) == 0x7F000001u;
    if (AddrType == atIPv6) {
        static const TIn6_addr One{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
        return std::memcmp(IPv6.Bytes, One.Bytes, 16) == 0;
    }
    return false;
}

bool TIPAddr::IsBroadcast() const
{
    if (AddrType == atIPv4) return (HostOrder(IPv4) & 0xFF) == 0xFF;
    // Matches addresses such as ff02::1; the bytes between the second and the last are not looked
    // at.
    if (AddrType == atIPv6) return IPv6.Bytes[0] == 0xFF && IPv6.Bytes[1] == 0x02 && IPv6.Bytes[15] == 0x01;
    return false;
}

bool TIPAddr::IsLinkLocal() const
{
    if (AddrType == atIPv4) return InV4(*this, V4(169, 254, 1, 0), V4(169, 254, 254, 255));
    // InV6 checks the family itself, so an unknown family also ends up as false.
    return InV6(*this, 0xFE, 0x80, 0xFE, 0xBF);
}

bool TIPAddr::IsMulticast() const
{
    if (AddrType == atIPv4) return InV4(*this, V4(224, 0, 0, 0), V4(239, 255, 255, 255));
    return AddrType == atIPv6 && IPv6.Bytes[0] == 0xFF;
}

bool TIPAddr::IsPrivate() const
{
    if (AddrType == atIPv4)
        return InV4(*this, V4(10, 0, 0, 0), V4(10, 255, 255, 255)) ||
               InV4(*this, V4(172, 16, 0, 0), V4(172, 31, 255, 255)) ||
               InV4(*this, V4(192, 168, 0, 0), V4(192, 168, 255, 255));
    // The unique local range fc00::/7.
    return InV6(*this, 0xFC, 0x00, 0xFD, 0xFF);
}

bool TIPAddr::IsPublic() const
{
    // Needed because every test below is false for an unknown family, and their negations would
    // together report such an address as public.
    if (!IsKnownFamily(*this)) return false;
    return !IsUnspecified() && !IsLoopback() && !IsPrivate() && !IsLinkLocal() && !IsBroadcast() && !IsMulticast();
}

bool TIPAddr::IsUnicastTarget() const
{
    if (!IsKnownFamily(*this)) return false;
    return !IsUnspecified() && !IsLoopback() && !IsMulticast() && !IsBroadcast();
}

// ---------------------------------------------------------------------------------------------
// TIPAddrPair

TIPAddrPair TIPAddrPair::Make(const TIPAddr& Low, const TIPAddr& High)
{
    TIPAddrPair Result;
    std::memset(static_cast<void*>(&Result), 0, sizeof(Result));
    Result.Low = Low;
    Result.High = High;
    return Result;
}

bool TIPAddrPair::IsValid() const
{
    return !Low.IsUnspecified() && !High.IsUnspecified() && TIPAddr::Compare(Low, High) <= 0 && IsKnownFamily(Low) &&
           IsKnownFamily(High);
}

// ---------------------------------------------------------------------------------------------
// Text forms

std::string IPv4ToStr(uint32_t Addr)
{
    uint8_t b[4];
    std::memcpy(b, &Addr, 4);
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
}

// Compresses the first longest run of zero groups, even a single group; unlike RFC 5952, which
// leaves a lone zero group written out.
std::string IPv6ToStr(const TIn6_addr& Addr)
{
    uint16_t Groups[8];
    for (int i = 0; i < 8; ++i) Groups[i] = uint16_t((Addr.Bytes[2 * i] << 8) | Addr.Bytes[2 * i + 1]);

    int RunStart = -1, RunLength = 0;
    for (int Start = 0; Start < 8; ++Start) {
        int Length = 0;
        while (Start + Length < 8 && Groups[Start + Length] == 0) ++Length;
        // Strictly greater, so the first of several equally long runs wins: 1:0:0:2:0:0:3:4
        // becomes 1::2:0:0:3:4.
        if (Length > RunLength) {
            RunStart = Start;
            RunLength = Length;
        }
    }

    static const char Digits[] = "0123456789abcdef";
    std::string Text;
    for (int i = 0; i < 8;) {
        if (i == RunStart) {
            // The group before the run has already written its colon, so one more completes the
            // "::"; only a run at the very start has to write both. For fe80::1 the pieces are
            // "fe80:", ":" and "1".
            Text += RunStart == 0 ? "::" : ":";
            i += RunLength;
            continue;
        }
        bool Started = false;
        for (int Shift = 12; Shift >= 0; Shift -= 4) {
            const int d = (Groups[i] >> Shift) & 0xF;
            // Leading zeros are dropped, but the last digit is always written, so a zero group
            // outside the run still shows as "0".
            if (d != 0 || Started || Shift == 0) {
                Text += Digits[d];
                Started = true;
            }
        }
        if (i < 7) Text += ':';
        ++i;
    }
    return Text;
}

// The scope is written as a number, which TryStrToIPAddr reads back without any name lookup. An
// unknown family gives an empty text.
std::string IPAddrToStr(const TIPAddr& Addr)
{
    if (Addr.AddrType == atIPv4) return IPv4ToStr(Addr.IPv4);
    if (Addr.AddrType == atIPv6) {
        std::string Text = IPv6ToStr(Addr.IPv6);
        if (Addr.ScopeId != 0) Text += "%" + std::to_string(Addr.ScopeId);
        return Text;
    }
    return {};
}

std::string RemoveWhiteSpace(const std::string& Text)
{
    std::string Result;
    Result.reserve(Text.size());
    for (size_t i = 0; i < Text.size();) {
        const size_t n = WhiteSpaceLength(Text, i);
        if (n > 0) {
            i += n;
            continue;
        }
        // Copying byte by byte is enough for UTF-8: no continuation byte can be mistaken for the
        // start of a white space character.
        Result += Text[i++];
    }
    return Result;
}

bool TryStrToIPv4(const std::string& Text, std::array<uint8_t, 4>& Bytes)
{
    const std::vector<std::string> Parts = SplitAt(Text, '.');
    if (Parts.size() != 4) return false;
    for (size_t i = 0; i < 4; ++i) {
        uint64_t Value;
        if (!TryDecimal(Parts[i], 255, Value)) return false;
        Bytes[i] = uint8_t(Value);
    }
    return true;
}

bool TryStrToIPv6(const std::string& Text, TIn6_addr& Addr)
{
    const size_t DoubleColon = Text.find("::");
    const bool HasDoubleColon = DoubleColon != std::string::npos;
    // These tests refuse colons that the split below could not tell from a valid "::": three in a
    // row, a lone one at either end, or a second "::".
    if (Text.size() < 2 || Text.find(':') == std::string::npos || Text.find(":::") != std::string::npos) return false;
    if (Text.front() == ':' && Text.compare(0, 2, "::") != 0) return false;
    if (Text.back() == ':' && Text.compare(Text.size() - 2, 2, "::") != 0) return false;
    if (HasDoubleColon && Text.find("::", DoubleColon + 1) != std::string::npos) return false;

    std::memset(Addr.Bytes, 0, 16);
    const std::vector<std::string> Parts = SplitAt(Text, ':');
    // Without "::" there must be exactly eight groups. With it there may be nine parts, because a
    // "::" at either end yields two empty parts: "::2:3:4:5:6:7:8" splits into two empty parts and
    // seven groups.
    if (Parts.size() != 8 && !(HasDoubleColon && Parts.size() <= 9)) return false;

    const auto Store = [&](int Index, const std::string& Part) {
        uint16_t Value;
        if (!TryHexGroup(Part, Value)) return false;
        Addr.Bytes[2 * Index] = uint8_t(Value >> 8);
        Addr.Bytes[2 * Index + 1] = uint8_t(Value);
        return true;
    };

    // The next group to fill from the front; groups that are never stored keep the zero set above.
    int Group = 0;
    for (size_t p = 0; p < Parts.size(); ++p) {
        if (!Parts[p].empty()) {
            if (Group > 7 || !Store(Group++, Parts[p])) return false;
            continue;
        }
        if (!HasDoubleColon) return false;
        // "::" stands for as many zero groups as the parts after it leave over.
        int Back = 7;
        // Fills from the last group backwards until it meets an empty part. In "fe80::1", fe80
        // goes to group 0 and 1 to group 7. In "1::" the last part is itself empty, so nothing is
        // stored and the rest stays zero.
        for (size_t q = Parts.size() - 1; q > p && !Parts[q].empty(); --q) {
            if (Back < Group || !Store(Back--, Parts[q])) return false;
        }
        return true;
    }
    return true;
}

// The interface name lookup of a named scope is the one platform service address parsing uses.
bool TryStrToIPAddr(const std::string& Text, TIPAddr& Addr)
{
    // Cleared first and assigned only after everything has parsed, so a refused text leaves a
    // cleared address rather than a partial one.
    Addr.Clear();
    // White space goes everywhere, not just at the ends, so "10.0. 0.1" is accepted.
    const std::string Clean = RemoveWhiteSpace(Text);

    std::array<uint8_t, 4> V4Bytes;
    if (TryStrToIPv4(Clean, V4Bytes)) {
        uint32_t Value;
        // The bytes are copied in written order, which is the network order FromIPv4 expects.
        std::memcpy(&Value, V4Bytes.data(), 4);
        Addr = TIPAddr::FromIPv4(Value);
        return true;
    }
    if (Clean.find(':') == std::string::npos) return false;

    std::string AddressPart = Clean;
    uint32_t ScopeId = 0;
    const size_t Percent = Clean.find('%');
    if (Percent != std::string::npos) {
        AddressPart = Clean.substr(0, Percent);
        // An unusable scope refuses the whole text, even when the address before it is well
        // formed; so does a "%" with nothing after it.
        if (!TryScope(Clean.substr(Percent + 1), ScopeId)) return false;
    }

    TIn6_addr V6Addr;
    if (!TryStrToIPv6(AddressPart, V6Addr)) return false;
    Addr = TIPAddr::FromIPv6(V6Addr);
    Addr.ScopeId = ScopeId;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Hardware addresses

uint64_t THWAddr::ToInt64() const
{
    uint64_t Value = 0;
    // The first byte ends up most significant and the upper 16 bits stay zero: 00:00:00:00:01:02
    // gives 258.
    for (const uint8_t b : Bytes) Value = (Value << 8) | b;
    return Value;
}

THWAddr THWAddr::FromText(const std::string& Text)
{
    return StrToHWAddr(Text);
}

std::string HWAddrToStr(const THWAddr& Mac, char Separator)
{
    static const char Digits[] = "0123456789ABCDEF";
    std::string Text;
    for (size_t i = 0; i < Mac.Bytes.size(); ++i) {
        // A Separator of 0 writes the twelve digits without a gap.
        if (i > 0 && Separator != 0) Text += Separator;
        Text += Digits[Mac.Bytes[i] >> 4];
        Text += Digits[Mac.Bytes[i] & 0xF];
    }
    return Text;
}

THWAddr StrToHWAddr(const std::string& Text)
{
    // Characters, not bytes, are counted: a non-ASCII character is one (non-hexadecimal) place.
    std::vector<std::string> Chars;
    for (size_t i = 0; i < Text.size();) {
        // A lead byte from 0xC0 up takes the continuation bytes that follow it (those of the form
        // 10xxxxxx) into the same character.
        size_t n = 1;
        while (i + n < Text.size() && (uint8_t(Text[i + n]) & 0xC0) == 0x80 && uint8_t(Text[i]) >= 0xC0) ++n;
        const std::string c = Text.substr(i, n);
        i += n;
        // Separators are dropped wherever they stand, so "00-1A-2B-3C-4D-5E" and "001A.2B3C.4D5E"
        // read alike.
        if (c != "-" && c != "." && c != ":") Chars.push_back(c);
    }

    THWAddr Mac = ZeroHWAddr;
    // Any other number of places gives the zero address, which is the only sign of failure a
    // caller gets.
    if (Chars.size() != 12) return Mac;
    for (size_t i = 0; i < 6; ++i) {
        const std::string& Hi = Chars[2 * i];
        const std::string& Lo = Chars[2 * i + 1];
        const int h = Hi.size() == 1 ? HexDigit(Hi[0]) : -1;
        const int l = Lo.size() == 1 ? HexDigit(Lo[0]) : -1;
        // A pair with a bad digit zeroes just its own byte; the other five are still read.
        Mac.Bytes[i] = h >= 0 && l >= 0 ? uint8_t(h << 4 | l) : 0;
    }
    return Mac;
}

} // namespace tallyra
