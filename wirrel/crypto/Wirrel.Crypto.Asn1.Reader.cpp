// Element types and value decoders of the ASN.1 reader (X.690 DER content octets).

#include <cstring>
#include <limits>

#include "Wirrel.Crypto.Asn1.h"
#include "Wirrel.Crypto.Functions.h"

namespace wirrel {

// The position in this table is the numeric value of the type: both lookups below cast the index
// straight to TWirrelCryptoASN1DataType. The rows must therefore stay in the order of that
// enumeration, and a new type needs its row here as well as a new bound in both loops.
const TASN1ClassInfo ASN1ClassInfos[26] = {
    {0x3F, "ANY"},          {0x3F, "ARRAY"},   {0x3F, "CHOICE"},     {0x3F, "CHOICE"},       {0x01, "BOOL"},
    {0x02, "INT"},          {0x03, "BIT"},     {0x04, "OCTSTR"},     {0x05, "NULL"},         {0x06, "OID"},
    {0x0A, "ENUM"},         {0x0C, "UTF8STR"}, {0x12, "NUMERICSTR"}, {0x13, "PRINTABLESTR"}, {0x14, "TELETEXSTR"},
    {0x15, "VIDEOTEXSTR"},  {0x16, "IA5STR"},  {0x19, "GRAPHICSTR"}, {0x1A, "VISIBLESTR"},   {0x1B, "GENERALSTR"},
    {0x1C, "UNIVERSALSTR"}, {0x1E, "BMPSTR"},  {0x17, "UTCTIME"},    {0x18, "GENTIME"},      {0x30, "SEQ"},
    {0x31, "SET"},
};

// Linear search that returns the first match, with case taken into account. "CHOICE" stands in the
// table twice, so it gives the type at index 2, never the one at index 3. An unknown keyword
// throws.
TWirrelCryptoASN1DataType KeywordToType(const std::string& Keyword)
{
    for (int i = 0; i < 26; ++i)
        if (Keyword == ASN1ClassInfos[i].Keyword) return static_cast<TWirrelCryptoASN1DataType>(i);
    throw EWirrelCryptoError(seInvalidDataFormat);
}

// Compares the whole identifier octet, class and constructed bits included, so 0x30 is found as a
// sequence while a context-specific octet such as 0xA0 matches no row and throws. Where rows share
// a value, the first one wins.
TWirrelCryptoASN1DataType TagToType(uint8_t Identifier)
{
    for (int i = 0; i < 26; ++i)
        if (Identifier == ASN1ClassInfos[i].Tag) return static_cast<TWirrelCryptoASN1DataType>(i);
    throw EWirrelCryptoError(seInvalidDataFormat);
}

// The buffer may have held key material, so its bytes are overwritten before the memory is
// released.
TWirrelCryptoMemoryStream::~TWirrelCryptoMemoryStream()
{
    SecureWipe(FData.data(), FData.size());
}

// Copies at most what is left and returns that number, so a caller that needs an exact length must
// compare. With 10 bytes and position 8, asking for 5 gives 2. A position outside the data, or a
// count of zero or less, gives 0 and leaves the position alone.
int64_t TWirrelCryptoMemoryStream::Read(uint8_t* Destination, int64_t Count)
{
    if (Count <= 0 || FPosition < 0 || FPosition >= Size()) return 0;
    const int64_t n = std::min(Count, Size() - FPosition);
    std::memcpy(Destination, FData.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

void WipeByteArray(TBytes& Bytes)
{
    WipeBytes(Bytes);
}

// Overwrites the stream's bytes in place; its size and position stay as they are. A null stream is
// ignored. The cast is needed because Data() gives read-only access.
void WipeMemoryStream(TWirrelCryptoMemoryStream* Stream)
{
    if (Stream != nullptr) SecureWipe(const_cast<uint8_t*>(Stream->Data().data()), Stream->Data().size());
}

namespace {

// Adds two sizes or offsets that must not be negative. The limit is tested by subtraction, because
// computing a + b first could itself overflow.
int64_t CheckedAdd(int64_t a, int64_t b)
{
    if (a < 0 || b < 0 || a > std::numeric_limits<int64_t>::max() - b)
        throw EWirrelCryptoError("ASN.1 data size exceeds the supported range");
    return a + b;
}

// A negative size must be stopped here, before it is cast to size_t and becomes a huge allocation.
void CheckSize(const TWirrelCryptoLexemData& r)
{
    if (r.ContentSize < 0) throw EWirrelCryptoError("ASN.1 value is too large for this platform");
}

bool IsDigit(uint8_t c)
{
    return c >= '0' && c <= '9';
}

// Expects a month from 1 to 12, as it indexes the table with m - 1; GetDateTime tests the month
// before it calls. Century years are leap years only when divisible by 400: 2000 has 29 days in
// February, 1900 has 28.
int DaysInMonth(int y, int m)
{
    static const int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool Leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && Leap ? 29 : Days[m - 1];
}

} // namespace

// The common source of bytes for the decoders. A value that carries its own Content is served from
// there and the stream is not touched; otherwise the bytes come from the stream. A range that does
// not fit the value throws, so no partial data is returned.
void TWirrelCryptoASN1Reader::ReadContent(const TWirrelCryptoMemoryStream* Stream, const TWirrelCryptoLexemData& r,
                                          int64_t Offset, uint8_t* Destination, int64_t Count)
{
    if (Offset < 0 || Count < 0) throw EWirrelCryptoError(seInvalidDataFormat);
    // Comes before the source is chosen, so an empty value needs neither Content nor a stream.
    if (Count == 0) return;
    if (!r.Content.empty()) {
        const auto Length = static_cast<int64_t>(r.Content.size());
        // Written as Length - Offset so that a large Offset plus Count cannot overflow; the first
        // test keeps the difference from going negative.
        if (Offset > Length || Length - Offset < Count) throw EWirrelCryptoError(seInvalidDataFormat);
        std::memcpy(Destination, r.Content.data() + Offset, static_cast<size_t>(Count));
        return;
    }
    if (Stream == nullptr || Offset > r.ContentSize || r.ContentSize - Offset < Count)
        throw EWirrelCryptoError(seInvalidDataFormat);
    // Position is where the element's header starts, so the header is skipped too: position 10,
    // header 2 and offset 1 read from 13.
    const int64_t At = CheckedAdd(CheckedAdd(r.Position, r.HeaderSize), Offset);
    // The stream is const in the signature, yet its position moves. Callers must not rely on it
    // staying put across a decode.
    auto* s = const_cast<TWirrelCryptoMemoryStream*>(Stream);
    s->Seek(At);
    if (s->Read(Destination, Count) != Count) throw platform::EReadError("Stream read error");
}

// Returns a fresh copy of the value, which the caller has to wipe if it is sensitive.
TBytes TWirrelCryptoASN1Reader::GetContentBytes(const TWirrelCryptoMemoryStream* Stream,
                                                const TWirrelCryptoLexemData& r)
{
    CheckSize(r);
    TBytes All(static_cast<size_t>(r.ContentSize));
    ReadContent(Stream, r, 0, All.data(), r.ContentSize);
    // The first content octet of a bit string is the number of unused bits at its end, not data.
    // It is dropped without being applied, so 00 A5 gives A5. The longer copy is wiped before it
    // goes.
    if (r.DataType == dtBit && !All.empty()) {
        TBytes Out(All.begin() + 1, All.end());
        WipeBytes(All);
        return Out;
    }
    return All;
}

bool TWirrelCryptoASN1Reader::GetBoolean(const TWirrelCryptoMemoryStream* Stream, const TWirrelCryptoLexemData& r)
{
    if (r.DataType != dtBoolean) throw EWirrelCryptoError(seCannotConvert);
    // An empty value reads as false. Otherwise the first octet decides, and any value except 0 is
    // true, not just DER's FF.
    if (r.ContentSize == 0 && r.Content.empty()) return false;
    uint8_t b = 0;
    ReadContent(Stream, r, 0, &b, 1);
    return b != 0;
}

// Returns the magnitude of a non-negative integer, big-endian and without the sign octet.
TBytes TWirrelCryptoASN1Reader::GetUnsignedIntegerBytes(const TWirrelCryptoMemoryStream* Stream,
                                                        const TWirrelCryptoLexemData& r)
{
    if (r.DataType != dtInteger) throw EWirrelCryptoError(seCannotConvert);
    CheckSize(r);
    TBytes c = GetContentBytes(Stream, r);
    TBytesWiper Wipe(c);
    // Refuses an empty value, a negative one (top bit set) and a needless leading zero: 00 7F
    // fails because 7F alone means the same, while 00 80 passes because the zero keeps the number
    // positive.
    if (c.empty() || c[0] >= 0x80 || (c.size() > 1 && c[0] == 0 && c[1] < 0x80))
        throw EWirrelCryptoError(seInvalidDataFormat);
    size_t Skip = 0;
    while (Skip + 1 < c.size() && c[Skip] == 0) ++Skip;
    return TBytes(c.begin() + Skip, c.end());
}

// Rebuilds the dotted text from base-128 groups: each octet gives seven bits, and a set top bit
// says that another octet follows. An empty value gives an empty text.
std::string TWirrelCryptoASN1Reader::GetOidText(const TWirrelCryptoMemoryStream* Stream,
                                                const TWirrelCryptoLexemData& r)
{
    if (r.DataType != dtObjectIdentifier) throw EWirrelCryptoError(seCannotConvert);
    TBytes c = GetContentBytes(Stream, r);
    TBytesWiper Wipe(c);
    if (c.empty()) return {};
    std::vector<uint64_t> Arcs;
    size_t i = 0;
    while (i < c.size()) {
        // A number that starts with 80 has only zero bits in its first group, a padded form that
        // DER forbids.
        if (c[i] == 0x80) throw EWirrelCryptoError(seInvalidDataFormat);
        uint64_t v = 0;
        for (;;) {
            // Reached when the last octet still announced a continuation, so the value is cut off.
            if (i >= c.size()) throw EWirrelCryptoError(seInvalidDataFormat);
            // Tested before the shift: a value of up to 57 bits still fits in 64 after moving left
            // by seven.
            if (v > (uint64_t(1) << 57) - 1) throw EWirrelCryptoError(seInvalidDataFormat);
            const uint8_t b = c[i++];
            v = (v << 7) | (b & 0x7F);
            if ((b & 0x80) == 0) break;
        }
        // The first number packs two arcs as 40 * first + second. 2A is 42 and gives 1.2; 55 is 85
        // and gives 2.5. The second arc stays below 40 under 0 and 1, so everything from 80 up
        // belongs to 2.
        if (Arcs.empty()) {
            if (v < 40) {
                Arcs.push_back(0);
                Arcs.push_back(v);
            } else if (v < 80) {
                Arcs.push_back(1);
                Arcs.push_back(v - 40);
            } else {
                Arcs.push_back(2);
                Arcs.push_back(v - 80);
            }
        } else {
            Arcs.push_back(v);
        }
    }
    std::string Text;
    for (size_t k = 0; k < Arcs.size(); ++k) {
        if (k > 0) Text += '.';
        Text += std::to_string(Arcs[k]);
    }
    return Text;
}

// Accepts one form per type, YYMMDDHHMMSSZ or YYYYMMDDHHMMSSZ, and returns local time as days
// since 1899-12-30. Fractions of a second, numeric offsets and missing seconds fail the length or
// character tests.
double TWirrelCryptoASN1Reader::GetDateTime(const TWirrelCryptoMemoryStream* Stream, const TWirrelCryptoLexemData& r)
{
    TBytes c = GetContentBytes(Stream, r);
    TBytesWiper Wipe(c);
    // An empty value returns 0.0 before the type is looked at, so callers cannot tell it from the
    // epoch itself.
    if (c.empty()) return 0.0;
    size_t YearDigits;
    if (r.DataType == dtUTCTime && c.size() == 13)
        YearDigits = 2;
    else if (r.DataType == dtGeneralizedTime && c.size() == 15)
        YearDigits = 4;
    else
        throw EWirrelCryptoError(seCannotConvert);
    if (c.back() != 'Z') throw EWirrelCryptoError(seInvalidDataFormat);
    for (size_t i = 0; i + 1 < c.size(); ++i)
        if (!IsDigit(c[i])) throw EWirrelCryptoError(seInvalidDataFormat);
    auto Two = [&](size_t At) { return (c[At] - '0') * 10 + (c[At + 1] - '0'); };
    int Year = YearDigits == 2 ? Two(0) : Two(0) * 100 + Two(2);
    // Two-digit years cover 1950 to 2049: 49 becomes 2049 and 50 becomes 1950.
    if (YearDigits == 2) Year += Year < 50 ? 2000 : 1900;
    const size_t p = YearDigits;
    const int Month = Two(p), Day = Two(p + 2), Hour = Two(p + 4), Minute = Two(p + 6), Second = Two(p + 8);
    // The order matters: the month is known to be within 1 to 12 before DaysInMonth uses it as an
    // index. A second of 60 is refused.
    if (Month < 1 || Month > 12 || Day < 1 || Day > DaysInMonth(Year, Month) || Hour > 23 || Minute > 59 || Second > 59)
        throw EWirrelCryptoError(seInvalidDataFormat);
    double Result = 0;
    std::string Error;
    if (!UtcToLocalDateTime(Year, Month, Day, Hour, Minute, Second, Result, Error))
        throw EWirrelCryptoError::CreateFmtCode("Failed to convert ASN.1 UTC time to local time: %s", {Error},
                                                seCannotConvert);
    return Result;
}

bool TWirrelCryptoASN1Reader::IsValidUtf8(const TBytes& s)
{
    // The Unicode Standard, table 3-7 (well-formed UTF-8 byte sequences).
    size_t i = 0;
    while (i < s.size()) {
        const uint8_t b = s[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        size_t Extra;
        // These bounds apply to the second byte only, and four lead bytes narrow them. E0 and F0
        // raise the low end to shut out overlong forms, ED lowers the high end to shut out
        // surrogates, and F4 does so to stop at U+10FFFF.
        uint8_t Lo = 0x80, Hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF)
            Extra = 1;
        else if (b >= 0xE0 && b <= 0xEF) {
            Extra = 2;
            if (b == 0xE0) Lo = 0xA0;
            if (b == 0xED) Hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            Extra = 3;
            if (b == 0xF0) Lo = 0x90;
            if (b == 0xF4) Hi = 0x8F;
        } else
            return false;
        // The last continuation byte would lie past the end, so the sequence is truncated. This
        // must come before the reads below.
        if (i + Extra >= s.size()) return false;
        if (s[i + 1] < Lo || s[i + 1] > Hi) return false;
        for (size_t k = 2; k <= Extra; ++k)
            if (s[i + k] < 0x80 || s[i + k] > 0xBF) return false;
        i += Extra + 1;
    }
    return true;
}

// Takes big-endian pairs of octets. Surrogates are refused because BMP strings have no characters
// beyond U+FFFF, so an odd length or D8 00 fails.
bool TWirrelCryptoASN1Reader::IsValidBmp(const TBytes& s)
{
    if (s.size() % 2 != 0) return false;
    for (size_t i = 0; i < s.size(); i += 2) {
        const uint16_t u = static_cast<uint16_t>((s[i] << 8) | s[i + 1]);
        if (u >= 0xD800 && u <= 0xDFFF) return false;
    }
    return true;
}

bool TWirrelCryptoASN1Reader::IsValidStringContent(TWirrelCryptoASN1DataType Type, const TBytes& s)
{
    switch (Type) {
    case dtUTF8String:
        return IsValidUtf8(s);
    case dtBMPString:
        return IsValidBmp(s);
    case dtNumericString:
        for (uint8_t c : s)
            if (!IsDigit(c) && c != ' ') return false;
        return true;
    case dtPrintableString:
        for (uint8_t c : s) {
            // strchr also finds the terminating zero of its list, so a zero octet would count as
            // allowed; the test for c == 0 below takes it out again.
            const bool Ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsDigit(c) ||
                            std::strchr(" '()+,-./:=?", c) != nullptr;
            if (!Ok || c == 0) return false;
        }
        return true;
    case dtIA5String:
        for (uint8_t c : s)
            if (c > 0x7F) return false;
        return true;
    case dtVisibleString:
        for (uint8_t c : s)
            if (c < 0x20 || c > 0x7E) return false;
        return true;
    // The remaining types have no check here, so true means "not refused", not "verified".
    default:
        return true;
    }
}

std::u16string TWirrelCryptoASN1Reader::DecodeUtf8String(const TWirrelCryptoMemoryStream* Stream,
                                                         const TWirrelCryptoLexemData& r)
{
    TBytes c = GetContentBytes(Stream, r);
    TBytesWiper Wipe(c);
    if (!IsValidUtf8(c)) throw EWirrelCryptoError(seInvalidDataFormat);
    std::string s(c.begin(), c.end());
    std::u16string Text = Utf8ToText(s);
    // This string is a second copy of the content, outside the reach of the wiper on c, so it is
    // overwritten separately.
    SecureWipe(s.data(), s.size());
    return Text;
}

std::u16string TWirrelCryptoASN1Reader::DecodeBmpString(const TWirrelCryptoMemoryStream* Stream,
                                                        const TWirrelCryptoLexemData& r)
{
    TBytes c = GetContentBytes(Stream, r);
    TBytesWiper Wipe(c);
    if (!IsValidBmp(c)) throw EWirrelCryptoError(seInvalidDataFormat);
    std::u16string Text;
    for (size_t i = 0; i < c.size(); i += 2) Text += static_cast<char16_t>((c[i] << 8) | c[i + 1]);
    return Text;
}

std::u16string TWirrelCryptoASN1Reader::DecodeUniversalString(const TWirrelCryptoMemoryStream* Stream,
                                                              const TWirrelCryptoLexemData& r)
{
    // Each character takes four octets. The length is tested before any content is copied, and it
    // is that of Content when the value carries its own.
    if (r.ContentSize < 0 || (r.Content.empty() ? r.ContentSize : static_cast<int64_t>(r.Content.size())) % 4 != 0)
        throw EWirrelCryptoError(seInvalidDataFormat);
    TBytes c = GetContentBytes(Stream, r);
    TBytesWiper Wipe(c);
    std::u16string Text;
    for (size_t i = 0; i + 3 < c.size(); i += 4) {
        const uint32_t cp = ReadUInt32BE(&c[i]);
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) throw EWirrelCryptoError(seInvalidDataFormat);
        // Characters above U+FFFF need a surrogate pair. For U+1F600 the remainder is F600: its
        // upper part 3D gives D83D and its lower ten bits 200 give DE00.
        if (cp >= 0x10000) {
            Text += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            Text += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            Text += static_cast<char16_t>(cp);
        }
    }
    return Text;
}

namespace {

// Expects a high surrogate to be followed by its low half, and does not check it.
// DecodeUniversalString writes them in pairs and DecodeBmpString lets none through.
std::string Utf16ToUtf8(const std::u16string& s)
{
    std::string Out;
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size()) {
            // Reverses the split: D83D DE00 gives 10000 + F400 + 200 = 1F600 in hexadecimal.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        if (cp < 0x80)
            Out += static_cast<char>(cp);
        else if (cp < 0x800) {
            Out += static_cast<char>(0xC0 | (cp >> 6));
            Out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            Out += static_cast<char>(0xE0 | (cp >> 12));
            Out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            Out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            Out += static_cast<char>(0xF0 | (cp >> 18));
            Out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            Out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            Out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return Out;
}

std::string HexNoSeparator(const TBytes& b)
{
    static const char Digits[] = "0123456789ABCDEF";
    std::string s;
    for (uint8_t x : b) {
        s += Digits[x >> 4];
        s += Digits[x & 15];
    }
    return s;
}

std::string FormatDateTime(double Value)
{
    // yyyy-mm-dd hh:nn:ss of a date-time value (days since 1899-12-30).
    int64_t Days = static_cast<int64_t>(Value);
    // Adds half a second before truncating, because a fraction of a day is rarely exact in a
    // double and a time could otherwise print one second early.
    int64_t Seconds = static_cast<int64_t>((Value - static_cast<double>(Days)) * 86400.0 + 0.5);
    // Civil date from days since 1970-01-01 (Howard Hinnant's algorithm).
    int64_t z = Days - 25569 + 719468;
    // The count now starts at 1 March of year 0, which puts the leap day at the end of each
    // counted year; an era is 400 years, or 146097 days. For 1970-01-01 the input is 719468: era
    // 4, day 135080 of the era, year 369 of the era, day 306 of that year.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = yoe + era * 400;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    // January and February close a year that began in March, so they belong to the next civil
    // year: 1969 becomes 1970 in the example above.
    if (m <= 2) ++y;
    char Buf[40];
    std::snprintf(Buf, sizeof(Buf), "%04d-%02d-%02d %02d:%02d:%02d", static_cast<int>(y), static_cast<int>(m),
                  static_cast<int>(d), static_cast<int>(Seconds / 3600), static_cast<int>(Seconds / 60 % 60),
                  static_cast<int>(Seconds % 60));
    return Buf;
}

} // namespace

// Text for display, chosen by type. Integers show their content octets as they stand, so 00 80
// gives "0080" here while GetUnsignedIntegerBytes gives 80. The three Unicode types go through
// GetUnicodeText and come back as UTF-8.
std::string TWirrelCryptoASN1Reader::GetValueText(const TWirrelCryptoMemoryStream* Stream,
                                                  const TWirrelCryptoLexemData& r)
{
    CheckSize(r);
    switch (r.DataType) {
    case dtBoolean:
        return GetBoolean(Stream, r) ? "True" : "False";
    case dtInteger:
    case dtEnumerated: {
        TBytes c = GetContentBytes(Stream, r);
        TBytesWiper Wipe(c);
        return HexNoSeparator(c);
    }
    case dtBit: {
        TBytes c = GetContentBytes(Stream, r);
        TBytesWiper Wipe(c);
        return HexNoSeparator(c);
    }
    case dtNull:
        return {};
    case dtObjectIdentifier:
        return GetOidText(Stream, r);
    case dtUTF8String:
    case dtUniversalString:
    case dtBMPString:
        return Utf16ToUtf8(GetUnicodeText(Stream, r));
    case dtNumericString:
    case dtPrintableString:
    case dtTeletexString:
    case dtVideotexString:
    case dtIA5String:
    case dtGraphicString:
    case dtVisibleString:
    case dtGeneralString: {
        TBytes c = GetContentBytes(Stream, r);
        TBytesWiper Wipe(c);
        // The octets are passed on unchanged, without the character checks of
        // IsValidStringContent.
        return std::string(c.begin(), c.end());
    }
    case dtUTCTime:
    case dtGeneralizedTime:
        return FormatDateTime(GetDateTime(Stream, r));
    // Types without a text form of their own, such as octet strings and sequences, show their
    // content as hex with spaces between the octets.
    default: {
        TBytes c = GetContentBytes(Stream, r);
        TBytesWiper Wipe(c);
        return c.empty() ? std::string() : BytesToHex(c, " ");
    }
    }
}

// This method and GetValueText call each other. The recursion ends because the three types that
// GetValueText sends here are decoded directly, and the default branch sends back none of them; a
// new Unicode type has to be added in both.
std::u16string TWirrelCryptoASN1Reader::GetUnicodeText(const TWirrelCryptoMemoryStream* Stream,
                                                       const TWirrelCryptoLexemData& r)
{
    switch (r.DataType) {
    case dtUTF8String:
        return DecodeUtf8String(Stream, r);
    case dtUniversalString:
        return DecodeUniversalString(Stream, r);
    case dtBMPString:
        return DecodeBmpString(Stream, r);
    default: {
        // Single-byte types take their octets as Latin-1; everything else goes through its text.
        const std::string s = GetValueText(Stream, r);
        if (r.DataType >= dtNumericString && r.DataType <= dtGeneralString) return std::u16string(s.begin(), s.end());
        return Utf8ToText(s);
    }
    }
}

} // namespace wirrel
