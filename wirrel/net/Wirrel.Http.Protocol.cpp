/*
 * Splits absolute http and https URLs, writes HTTP/1.1 request heads and runs a state machine over
 * response bytes. ParseUrl fills a TWirrelUrl, from which WriteHead takes the request target and
 * the Host field. For a response, Reset is given the request's method, then Feed is called
 * repeatedly, advancing by Consumed, until it reports frComplete or frFailed; if the input ends
 * first, Finish decides the outcome. Inside Feed, TakeLine cuts lines, FinishHead chooses the body
 * framing from the stored headers, and TakeBody exposes body pieces without copying them. The
 * partial line, header list and counters persist between calls, so input may be split at any byte.
 */
#include "Wirrel.Http.Protocol.h"

#include "Rtl.Exception.h"

#include <cstdint>
#include <cstring>

namespace wirrel {

namespace {

// Works on fixed ASCII ranges, so the result doesn't depend on the locale and bytes from 0x80 up
// pass unchanged.
uint8_t FoldAscii(uint8_t c)
{
    return c >= 'A' && c <= 'Z' ? uint8_t(c + 32) : c;
}

bool IsDigit(uint8_t c)
{
    return c >= '0' && c <= '9';
}

// Trims bytes up to 0x20 on both sides, as the framing rules do for names, values and tokens.
std::string TrimControl(const std::string& Text)
{
    // The casts to uint8_t matter: where char is signed, bytes from 0x80 up would compare as
    // negative and be trimmed too. Text made only of such low bytes yields an empty string,
    // because First stops at Last.
    size_t First = 0, Last = Text.size();
    while (First < Last && uint8_t(Text[First]) <= 0x20) ++First;
    while (Last > First && uint8_t(Text[Last - 1]) <= 0x20) --Last;
    return Text.substr(First, Last - First);
}

std::string ToLowerAscii(const std::string& Text)
{
    std::string Result = Text;
    for (char& c : Result) c = char(FoldAscii(uint8_t(c)));
    return Result;
}

// Only the space is escaped; existing percent escapes stay as they are, so an already encoded path
// is not encoded twice.
std::string ReplaceSpaces(const std::string& Text)
{
    std::string Result;
    Result.reserve(Text.size());
    for (char c : Text) {
        if (c == ' ')
            Result += "%20";
        else
            Result += c;
    }
    return Result;
}

// Accepts 1 to 65535 in plain digits and leaves Port untouched on failure. Empty text fails as
// well.
bool ParsePort(const std::string& Text, uint16_t& Port)
{
    int64_t Value = 0;
    if (!ParseDecimal(Text, Value) || Value < 1 || Value > 65535) return false;
    Port = uint16_t(Value);
    return true;
}

} // namespace

// ---- unit routines ----

bool SameTextAscii(const std::string& A, const std::string& B)
{
    if (A.size() != B.size()) return false;
    for (size_t i = 0; i < A.size(); ++i)
        if (FoldAscii(uint8_t(A[i])) != FoldAscii(uint8_t(B[i]))) return false;
    return true;
}

// 0 means the scheme is not supported, and ParseUrl rejects the URL on it.
uint16_t DefaultPort(const std::string& Scheme)
{
    if (SameTextAscii(Scheme, "http")) return 80;
    if (SameTextAscii(Scheme, "https")) return 443;
    return 0;
}

int HexDigitValue(uint8_t Byte)
{
    if (Byte >= '0' && Byte <= '9') return Byte - '0';
    if (Byte >= 'A' && Byte <= 'F') return Byte - 'A' + 10;
    if (Byte >= 'a' && Byte <= 'f') return Byte - 'a' + 10;
    return -1;
}

// Decodes in a single pass, so "%2541" gives "%41" and is not decoded again. A '%' without two hex
// digits after it is kept literally: "%41%2" gives "A%2".
std::string PercentDecode(const std::string& Text)
{
    if (Text.find('%') == std::string::npos) return Text;
    std::string Result;
    Result.reserve(Text.size());
    for (size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] == '%' && i + 2 < Text.size()) {
            const int High = HexDigitValue(uint8_t(Text[i + 1]));
            const int Low = HexDigitValue(uint8_t(Text[i + 2]));
            if (High >= 0 && Low >= 0) {
                Result += char((High << 4) | Low);
                i += 2;
                continue;
            }
        }
        Result += Text[i];
    }
    return Result;
}

// Takes digits only, with no sign or blanks, and sets Value to 0 on failure. Leading zeros don't
// count towards the length limit; the skip keeps the last digit, so "000" is still read as 0.
bool ParseDecimal(const std::string& Text, int64_t& Value)
{
    Value = 0;
    if (Text.empty()) return false;
    for (char c : Text)
        if (!IsDigit(uint8_t(c))) return false;
    size_t First = 0;
    while (First + 1 < Text.size() && Text[First] == '0') ++First;
    // Any 18-digit number fits in int64_t, so the multiplication below can't overflow.
    if (Text.size() - First > 18) return false;
    int64_t Result = 0;
    for (size_t i = First; i < Text.size(); ++i) Result = Result * 10 + (Text[i] - '0');
    Value = Result;
    return true;
}

// Returns one comma-separated element and leaves Position on the comma after it, which the next
// call skips. Runs of commas collapse, but a blank element still returns true with an empty Token:
// "a, ,b" yields "a", "" and "b". Start with Position at 0 and pass it back unchanged.
bool NextListToken(const std::string& Text, size_t& Position, std::string& Token)
{
    Token.clear();
    while (Position < Text.size() && Text[Position] == ',') ++Position;
    if (Position >= Text.size()) return false;
    size_t End = Text.find(',', Position);
    if (End == std::string::npos) End = Text.size();
    Token = TrimControl(Text.substr(Position, End - Position));
    Position = End;
    return true;
}

// Blank elements don't replace the result, so "gzip, chunked, " still gives "chunked".
std::string LastListToken(const std::string& Text)
{
    std::string Last, Token;
    size_t Position = 0;
    while (NextListToken(Text, Position, Token))
        if (!Token.empty()) Last = Token;
    return Last;
}

std::vector<uint8_t> TextToBytes(const std::string& Text)
{
    return std::vector<uint8_t>(Text.begin(), Text.end());
}

std::string Base64EncodeBytes(const void* Data, size_t Count)
{
    static const char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const uint8_t* Bytes = static_cast<const uint8_t*>(Data);
    std::string Result;
    // Each started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    Result.reserve((Count + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= Count; i += 3) {
        const uint32_t v = (uint32_t(Bytes[i]) << 16) | (uint32_t(Bytes[i + 1]) << 8) | Bytes[i + 2];
        Result += Alphabet[(v >> 18) & 63];
        Result += Alphabet[(v >> 12) & 63];
        Result += Alphabet[(v >> 6) & 63];
        Result += Alphabet[v & 63];
    }
    const size_t Rest = Count - i;
    if (Rest > 0) {
        // One or two bytes are left over; the missing low bits are zero and '=' fills the group.
        // The byte 0x4D encodes as "TQ==", and 0x4D 0x61 as "TWE=".
        uint32_t v = uint32_t(Bytes[i]) << 16;
        if (Rest == 2) v |= uint32_t(Bytes[i + 1]) << 8;
        Result += Alphabet[(v >> 18) & 63];
        Result += Alphabet[(v >> 12) & 63];
        Result += Rest == 2 ? Alphabet[(v >> 6) & 63] : '=';
        Result += '=';
    }
    return Result;
}

// A CR or LF inside a value would end its line and let the rest be read as another header field.
// Each becomes one space, so the length is unchanged.
std::string SanitizeHeaderText(const std::string& Text)
{
    std::string Result = Text;
    for (char& c : Result)
        if (c == '\r' || c == '\n') c = ' ';
    return Result;
}

// The order matters: line breaks become spaces first and are then escaped with the others, so
// "/a\nb" gives "/a%20b". The other way round, raw spaces would remain and split the request line.
std::string SanitizeTarget(const std::string& Text)
{
    return ReplaceSpaces(SanitizeHeaderText(Text));
}

// ---- URLs ----

bool ParseUrl(const std::string& Text, TWirrelUrl& Url)
{
    // Url is blanked first and assigned from Result only after the last check, so a rejected text
    // leaves it empty, not half filled.
    Url = TWirrelUrl{};
    TWirrelUrl Result;
    for (char c : Text)
        if (uint8_t(c) < 0x20 || uint8_t(c) == 0x7F) return false;

    const size_t SchemeEnd = Text.find("://");
    if (SchemeEnd == std::string::npos || SchemeEnd < 1) return false;
    Result.Scheme = ToLowerAscii(Text.substr(0, SchemeEnd));
    const uint16_t Default = DefaultPort(Result.Scheme);
    if (Default == 0) return false;

    const std::string Rest = Text.substr(SchemeEnd + 3);
    size_t AuthorityEnd = Rest.find_first_of("/?#");
    if (AuthorityEnd == std::string::npos) AuthorityEnd = Rest.size();
    const std::string Authority = Rest.substr(0, AuthorityEnd);
    if (Authority.find(' ') != std::string::npos) return false;

    std::string Path = Rest.substr(AuthorityEnd);
    const size_t Fragment = Path.find('#');
    if (Fragment != std::string::npos) Path.erase(Fragment);
    if (Path.empty() || Path[0] == '?') Path.insert(0, "/");
    Result.Path = ReplaceSpaces(Path);

    std::string HostPart = Authority;
    // The last '@' separates the user info, so an unescaped '@' in a password stays in the
    // password. Decoding comes after the split at the colon, so an escaped "%3A" in the user name
    // does not end it.
    const size_t At = Authority.rfind('@');
    if (At != std::string::npos) {
        const std::string UserInfo = Authority.substr(0, At);
        HostPart = Authority.substr(At + 1);
        const size_t Colon = UserInfo.find(':');
        Result.UserName = PercentDecode(UserInfo.substr(0, Colon));
        if (Colon != std::string::npos) Result.Password = PercentDecode(UserInfo.substr(Colon + 1));
    }

    std::string PortText;
    // Kept apart from PortText so that a colon with nothing after it is rejected by ParsePort and
    // does not fall back to the default port.
    bool HasPort = false;
    if (!HostPart.empty() && HostPart[0] == '[') {
        const size_t Close = HostPart.find(']');
        // A closing bracket at index 1 would mean an empty host, "[]".
        if (Close == std::string::npos || Close < 2) return false;
        Result.Host = HostPart.substr(1, Close - 1);
        Result.Bracketed = true;
        const std::string After = HostPart.substr(Close + 1);
        if (!After.empty()) {
            if (After[0] != ':') return false;
            PortText = After.substr(1);
            HasPort = true;
        }
    } else {
        const size_t Colon = HostPart.find(':');
        Result.Host = HostPart.substr(0, Colon);
        if (Colon != std::string::npos) {
            PortText = HostPart.substr(Colon + 1);
            HasPort = true;
        }
    }
    if (Result.Host.empty()) return false;
    Result.Port = Default;
    if (HasPort && !ParsePort(PortText, Result.Port)) return false;
    Url = Result;
    return true;
}

// Restores the brackets that ParseUrl removed and leaves out the scheme's default port. With
// scheme "http", host "::1" in brackets and port 8080 give "[::1]:8080", while port 80 gives
// "[::1]".
std::string HostHeaderValue(const TWirrelUrl& Url)
{
    std::string Value = Url.Bracketed ? "[" + Url.Host + "]" : Url.Host;
    if (Url.Port != DefaultPort(Url.Scheme)) Value += ":" + std::to_string(Url.Port);
    return Value;
}

// ---- TWirrelHttpHeaders ----

void TWirrelHttpHeaders::Add(const std::string& Name, const std::string& Value)
{
    // FItems.size() is capacity and FCount the number of fields in use; slots grow 8, 24, 56 and
    // so on. Loops over the fields must therefore stop at FCount.
    if (size_t(FCount) >= FItems.size()) FItems.resize(size_t(FCount) * 2 + 8);
    FItems[size_t(FCount)] = {Name, Value};
    ++FCount;
}

void TWirrelHttpHeaders::Clear()
{
    // The slots are kept for reuse, but emptied so that old names and values don't linger in them.
    for (int32_t i = 0; i < FCount; ++i) FItems[size_t(i)] = {};
    FCount = 0;
}

int32_t TWirrelHttpHeaders::IndexOf(const std::string& Name) const
{
    for (int32_t i = 0; i < FCount; ++i)
        if (SameTextAscii(FItems[size_t(i)].Name, Name)) return i;
    return -1;
}

std::string TWirrelHttpHeaders::Value(const std::string& Name) const
{
    const int32_t Index = IndexOf(Name);
    return Index >= 0 ? FItems[size_t(Index)].Value : std::string();
}

std::string TWirrelHttpHeaders::CombinedValue(const std::string& Name) const
{
    std::string Result;
    bool First = true;
    for (int32_t i = 0; i < FCount; ++i) {
        if (!SameTextAscii(FItems[size_t(i)].Name, Name)) continue;
        if (!First) Result += ", ";
        Result += FItems[size_t(i)].Value;
        First = false;
    }
    return Result;
}

// Searches all fields of the name as one list, so a token is found whether it shares a line with
// others or stands in a repeated field.
bool TWirrelHttpHeaders::HasToken(const std::string& Name, const std::string& Token) const
{
    const std::string Combined = CombinedValue(Name);
    size_t Position = 0;
    std::string Element;
    while (NextListToken(Combined, Position, Element))
        if (SameTextAscii(Element, Token)) return true;
    return false;
}

const std::string& TWirrelHttpHeaders::NameAt(int32_t Index) const
{
    if (Index < 0 || Index >= FCount)
        throw platform::EArgumentOutOfRange("header index " + std::to_string(Index) + " is out of range");
    return FItems[size_t(Index)].Name;
}

const std::string& TWirrelHttpHeaders::ValueAt(int32_t Index) const
{
    if (Index < 0 || Index >= FCount)
        throw platform::EArgumentOutOfRange("header index " + std::to_string(Index) + " is out of range");
    return FItems[size_t(Index)].Value;
}

bool TWirrelHttpHeaders::AppendToLast(const std::string& Text)
{
    if (FCount == 0) return false;
    std::string& Value = FItems[size_t(FCount - 1)].Value;
    // An empty value takes the text as it is, so that no leading space appears.
    if (Value.empty())
        Value = Text;
    else
        Value += " " + Text;
    return true;
}

// ---- TWirrelHttpRequest ----

TWirrelHttpRequest::TWirrelHttpRequest() : FHeaders(std::make_unique<TWirrelHttpHeaders>()) {}

// Writes defaults first, then the caller's fields in their order. Every text that callers supply
// goes through a sanitizer or Base64, so the line breaks in the result are those added here. The
// body is not included; the caller sends it separately.
std::vector<uint8_t> TWirrelHttpRequest::WriteHead() const
{
    // Neither "-1" nor a silent 0 may go out as a body length (RFC 9110, 8.6).
    if (ContentLength < 0) throw platform::EArgumentOutOfRange("HTTP request content length is negative");
    std::string Head;
    Head += Method.empty() ? std::string("GET") : SanitizeHeaderText(Method);
    Head += ' ';
    Head += Url.Path.empty() ? std::string("/") : SanitizeTarget(Url.Path);
    Head += " HTTP/1.1\r\n";

    // A field the caller has set in Headers suppresses the default of the same name, which avoids
    // sending it twice.
    auto Default = [&](const char* Name, const std::string& Value) {
        if (FHeaders->Has(Name)) return;
        Head += Name;
        Head += ": ";
        Head += SanitizeHeaderText(Value);
        Head += "\r\n";
    };
    Default("Host", HostHeaderValue(Url));
    Default("Connection", KeepAlive ? "keep-alive" : "close");
    if (!UserAgent.empty()) Default("User-Agent", UserAgent);
    if (!ContentType.empty() && ContentLength > 0) Default("Content-Type", ContentType);
    // These methods announce even a length of 0, so the server knows that no body follows. For
    // others the field appears only when there is a body.
    if (ContentLength > 0 || SameTextAscii(Method, "POST") || SameTextAscii(Method, "PUT") ||
        SameTextAscii(Method, "PATCH"))
        Default("Content-Length", std::to_string(ContentLength));
    // Uses the request's own credentials; those that ParseUrl stored in Url are not read here.
    if (!UserName.empty()) {
        const std::string Credentials = UserName + ":" + Password;
        Default("Authorization", "Basic " + Base64EncodeBytes(Credentials.data(), Credentials.size()));
    }

    for (int32_t i = 0; i < FHeaders->Count(); ++i) {
        Head += SanitizeHeaderText(FHeaders->NameAt(i));
        Head += ": ";
        Head += SanitizeHeaderText(FHeaders->ValueAt(i));
        Head += "\r\n";
    }
    Head += "\r\n";
    return TextToBytes(Head);
}

// ---- TWirrelHttpResponseParser ----

TWirrelHttpResponseParser::TWirrelHttpResponseParser() : FHeaders(std::make_unique<TWirrelHttpHeaders>()) {}

// Must run before each further response on the same parser. The method is needed because a
// response to HEAD has no body whatever its headers say. The Max limits are left as they are.
void TWirrelHttpResponseParser::Reset(const std::string& Method)
{
    FState = psStatusLine;
    FHeaders->Clear();
    FLineBuffer.clear();
    FLineLength = 0;
    FVersion = 0;
    FStatusCode = 0;
    FReasonPhrase.clear();
    FRequestMethod = Method;
    FBodyMode = bmNone;
    FRemaining = 0;
    FBodyReceived = 0;
    FHeadBytes = 0;
    FInterimResponses = 0;
    FKeepAlive = false;
    FErrorText.clear();
    FChunkData = nullptr;
    FChunkLength = 0;
}

// psFailed is final until Reset. The first error text is kept, so a later failure can't hide the
// cause.
void TWirrelHttpResponseParser::Fail(const std::string& Text)
{
    FState = psFailed;
    FKeepAlive = false;
    if (FErrorText.empty()) FErrorText = Text;
}

// Returns true with one line, without its LF or CR LF. False means either that the input ran out,
// with the partial line saved in FLineBuffer and its bytes consumed, or that a limit failed;
// FState tells which. Line is meaningful only on true.
bool TWirrelHttpResponseParser::TakeLine(const uint8_t* Data, size_t Size, size_t& Position, std::string& Line)
{
    const uint8_t* Start = Data + Position;
    const size_t Available = Size - Position;
    const void* Lf = Available ? std::memchr(Start, '\n', Available) : nullptr;
    const size_t n = Lf ? size_t(static_cast<const uint8_t*>(Lf) - Start) : Available;

    // The line limit is checked on every piece and wins over the head limit; the head limit is
    // checked when the line is complete (a partial line is held to the line limit meanwhile), so
    // the same bytes fail with the same text however they were split into pieces.
    if (uint64_t(n) + uint64_t(FLineLength) > uint64_t(MaxLineLength)) {
        Fail("header line exceeds " + std::to_string(MaxLineLength) + " bytes");
        return false;
    }
    if (Lf && uint64_t(FHeadBytes) + uint64_t(n) + 1 > uint64_t(MaxHeadBytes)) {
        Fail("header block exceeds " + std::to_string(MaxHeadBytes) + " bytes");
        return false;
    }
    bool HaveLine = false;
    // With nothing buffered and a whole line at hand, the line is copied straight out and
    // FLineBuffer is not touched.
    if (FLineLength == 0 && Lf) {
        Line.assign(reinterpret_cast<const char*>(Start), n);
        FHeadBytes += int32_t(n + 1);
        Position += n + 1;
        HaveLine = true;
    } else {
        FLineBuffer.append(reinterpret_cast<const char*>(Start), n);
        FLineLength += int32_t(n);
        FHeadBytes += int32_t(n);
        Position += n;
        if (Lf) {
            FHeadBytes += 1;
            Position += 1;
            // The swap leaves the caller's previous line in FLineBuffer, so it has to be cleared
            // before the next partial line is appended.
            Line.swap(FLineBuffer);
            FLineBuffer.clear();
            FLineLength = 0;
            HaveLine = true;
        }
    }
    // Done after joining, so a CR at the end of one piece and the LF at the start of the next
    // still form one line end.
    if (HaveLine && !Line.empty() && Line.back() == '\r') Line.pop_back();
    return HaveLine;
}

namespace {

// RFC 9110, 5.1 and 5.6.2: a field name is a token.
bool IsFieldName(const std::string& Name)
{
    // The separate test for 0 is needed because strchr also finds the terminating zero of its
    // string. An empty name would pass, so the caller excludes it beforehand.
    for (const char C : Name) {
        const auto B = uint8_t(C);
        if (!((B >= '0' && B <= '9') || (B >= 'A' && B <= 'Z') || (B >= 'a' && B <= 'z') ||
              std::strchr("!#$%&'*+-.^_`|~", C) != nullptr) ||
            B == 0)
            return false;
    }
    return true;
}

} // namespace

// For "HTTP/1.1 200 OK", index 7 holds the minor version, index 8 must be a space, and the code
// starts at 9. FVersion becomes 1 for HTTP/1.0 and 2 for HTTP/1.1. The reason may be missing:
// "HTTP/1.1 200" has exactly the minimum of 12 characters.
void TWirrelHttpResponseParser::ParseStatusLine(const std::string& Line)
{
    if (Line.size() < 12 || Line.compare(0, 7, "HTTP/1.") != 0) return Fail("not an HTTP/1.x response");
    if (Line[7] == '0')
        FVersion = 1;
    else if (Line[7] == '1')
        FVersion = 2;
    else
        return Fail("unsupported HTTP version");

    size_t i = 8;
    if (Line[i] != ' ') return Fail("malformed status line");
    while (i < Line.size() && Line[i] == ' ') ++i;
    // Checked again because extra spaces may have used up the characters that the minimum length
    // promised.
    if (Line.size() - i < 3) return Fail("malformed status line");
    for (size_t k = i; k < i + 3; ++k)
        if (!IsDigit(uint8_t(Line[k]))) return Fail("malformed status code");
    if (i + 3 < Line.size() && IsDigit(uint8_t(Line[i + 3]))) return Fail("malformed status code");

    FStatusCode = (Line[i] - '0') * 100 + (Line[i + 1] - '0') * 10 + (Line[i + 2] - '0');
    FReasonPhrase = TrimControl(Line.substr(i + 3));
    FState = psHeaders;
}

// Line must not be empty, since its first byte is read at once; Feed handles empty lines itself.
// Trailers come through here too, so they join the same header list and count towards the same
// MaxHeaderCount.
void TWirrelHttpResponseParser::ParseHeaderLine(const std::string& Line)
{
    if (Line[0] == ' ' || Line[0] == '\t') {
        // RFC 9112, 5.2: obsolete line folding, replaced by a single space.
        if (!FHeaders->AppendToLast(TrimControl(Line))) Fail("continuation line before any header");
        return;
    }
    if (FHeaders->Count() >= MaxHeaderCount)
        return Fail("more than " + std::to_string(MaxHeaderCount) + " header fields");
    const size_t Colon = Line.find(':');
    if (Colon == std::string::npos || Colon == 0) return;
    const std::string Name = TrimControl(Line.substr(0, Colon));
    if (Name.empty()) return;
    if (!IsFieldName(Name)) return Fail("invalid header field name");
    // RFC 9112, 5.1: whitespace before the colon is how framing fields get smuggled past proxies.
    if (uint8_t(Line[Colon - 1]) <= 0x20 &&
        (SameTextAscii(Name, "Content-Length") || SameTextAscii(Name, "Transfer-Encoding")))
        return Fail("whitespace before the colon on " + Name);
    // Splits at the first colon only, so a value may contain further colons, as in "Host: a:80".
    FHeaders->Add(Name, TrimControl(Line.substr(Colon + 1)));
}

void TWirrelHttpResponseParser::FinishHead()
{
    // An interim response is dropped and the parser goes back to the status line with a fresh head
    // budget. FInterimResponses is not reset here, so the limit covers the whole run before the
    // final response. 101 is excluded because it ends the HTTP exchange on the connection.
    if (FStatusCode >= 100 && FStatusCode <= 199 && FStatusCode != 101) {
        if (++FInterimResponses > MaxInterimResponses)
            return Fail("more than " + std::to_string(MaxInterimResponses) + " interim responses");
        FHeaders->Clear();
        FHeadBytes = 0;
        FState = psStatusLine;
        return;
    }
    // HTTP/1.0 closes unless keep-alive is asked for; HTTP/1.1 stays open unless close is given.
    // The branches below may still turn it off.
    if (FVersion == 1)
        FKeepAlive = FHeaders->HasToken("Connection", "keep-alive");
    else
        FKeepAlive = !FHeaders->HasToken("Connection", "close");

    // This has to come before the framing fields: such a response may carry a Content-Length with
    // no body after it, and the parser would wait for bytes that never arrive.
    if (SameTextAscii(FRequestMethod, "HEAD") || FStatusCode == 204 || FStatusCode == 304 || FStatusCode == 101 ||
        FStatusCode < 100) {
        FBodyMode = bmNone;
        FState = psComplete;
        if (FStatusCode == 101) FKeepAlive = false;
        return;
    }
    if (FHeaders->Has("Transfer-Encoding")) {
        if (SameTextAscii(LastListToken(FHeaders->CombinedValue("Transfer-Encoding")), "chunked")) {
            FBodyMode = bmChunked;
            FState = psChunkSize;
            // Chunked framing wins when both fields are present, but the connection is not reused
            // after such contradictory framing.
            if (FHeaders->Has("Content-Length")) FKeepAlive = false;
        } else {
            FBodyMode = bmUntilClose;
            FKeepAlive = false;
            FState = psBodyUntilClose;
        }
        return;
    }
    if (FHeaders->Has("Content-Length")) return FinishContentLength();
    // Without framing fields only the end of the connection marks the end of the body, so the
    // connection can't be kept.
    FBodyMode = bmUntilClose;
    FKeepAlive = false;
    FState = psBodyUntilClose;
}

// Repeated fields and lists are accepted if all numbers agree: "5, 5" means 5, while "5, 6" fails.
// A length above MaxBodyBytes is refused before any body byte is taken.
void TWirrelHttpResponseParser::FinishContentLength()
{
    const std::string Combined = FHeaders->CombinedValue("Content-Length");
    size_t Position = 0;
    std::string Element;
    bool Any = false;
    int64_t Length = 0;
    while (NextListToken(Combined, Position, Element)) {
        int64_t Value = 0;
        if (!ParseDecimal(Element, Value)) return Fail("malformed Content-Length");
        if (Any && Value != Length) return Fail("conflicting Content-Length values");
        Length = Value;
        Any = true;
    }
    if (!Any) return Fail("empty Content-Length");
    if (MaxBodyBytes > 0 && Length > MaxBodyBytes)
        return Fail("Content-Length exceeds " + std::to_string(MaxBodyBytes) + " bytes");
    FBodyMode = bmLength;
    FRemaining = Length;
    FState = Length == 0 ? psComplete : psBody;
}

void TWirrelHttpResponseParser::ParseChunkSize(const std::string& Line)
{
    // RFC 9112, 7.1: chunk extensions after ";" are ignored.
    const std::string Size = TrimControl(Line.substr(0, Line.find(';')));
    // At most 15 hex digits, or 60 bits, so Value stays within int64_t. For example, "1A;x=y"
    // gives 1 * 16 + 10 = 26.
    if (Size.empty() || Size.size() >= 16) return Fail("malformed chunk size");
    int64_t Value = 0;
    for (char c : Size) {
        const int Digit = HexDigitValue(uint8_t(c));
        if (Digit < 0) return Fail("malformed chunk size");
        Value = Value * 16 + Digit;
    }
    FRemaining = Value;
    FState = Value == 0 ? psTrailers : psChunkData;
}

// Takes what is available, up to Limit; a negative Limit means no bound. The piece points into the
// caller's buffer, so it must be used before that buffer changes. FBodyReceived adds up over all
// chunks, which makes MaxBodyBytes a limit on the whole body.
void TWirrelHttpResponseParser::TakeBody(const uint8_t* Data, size_t Size, size_t& Position, int64_t Limit)
{
    if (Position >= Size) return;
    uint64_t Count = Size - Position;
    if (Limit >= 0 && Count > uint64_t(Limit)) Count = uint64_t(Limit);
    FChunkData = Data + Position;
    FChunkLength = int64_t(Count);
    FBodyReceived += int64_t(Count);
    Position += size_t(Count);
    if (MaxBodyBytes > 0 && FBodyReceived > MaxBodyBytes)
        Fail("body exceeds " + std::to_string(MaxBodyBytes) + " bytes");
}

// Returns after each head or body piece so the caller can use it before the next call. The final
// piece is reported as frBody; frComplete follows on the next call, which may bring no input at
// all.
TWirrelHttpFeedResult TWirrelHttpResponseParser::Feed(const uint8_t* Data, size_t Size, size_t& Consumed)
{
    FChunkData = nullptr;
    FChunkLength = 0;
    if (!Data) Size = 0;
    size_t Position = 0;
    TWirrelHttpFeedResult Result = frNeedMore;
    std::string Line;
    bool Stop = false;
    while (!Stop) {
        switch (FState) {
        case psStatusLine:
            // Empty lines before the status line are skipped, though their bytes count towards the
            // head limit.
            if (!TakeLine(Data, Size, Position, Line))
                Stop = true;
            else if (!Line.empty())
                ParseStatusLine(Line);
            break;
        case psHeaders:
            if (!TakeLine(Data, Size, Position, Line))
                Stop = true;
            else if (!Line.empty())
                ParseHeaderLine(Line);
            else {
                FinishHead();
                // FinishHead returns to psStatusLine only for an interim response, and the loop
                // then goes on without reporting it.
                if (FState != psStatusLine) {
                    Result = frHead;
                    Stop = true;
                }
            }
            break;
        case psBody:
        case psChunkData:
            if (Position >= Size) {
                Stop = true;
                break;
            }
            TakeBody(Data, Size, Position, FRemaining);
            // A chunk of 26 bytes with 10 at hand leaves 16, and the state stays for the next
            // call. At 0, a counted body is complete, whereas a chunk still has its line end to
            // come.
            FRemaining -= FChunkLength;
            if (FState != psFailed && FRemaining == 0) FState = FState == psBody ? psComplete : psChunkEnd;
            Result = frBody;
            Stop = true;
            break;
        case psBodyUntilClose:
            if (Position >= Size) {
                Stop = true;
                break;
            }
            TakeBody(Data, Size, Position, -1);
            Result = frBody;
            Stop = true;
            break;
        case psChunkSize:
            if (!TakeLine(Data, Size, Position, Line))
                Stop = true;
            else {
                ParseChunkSize(Line);
                // Resets the head budget after each size line; otherwise a long body in many small
                // chunks would run into MaxHeadBytes.
                FHeadBytes = 0;
            }
            break;
        case psChunkEnd:
            if (!TakeLine(Data, Size, Position, Line))
                Stop = true;
            else if (!Line.empty())
                Fail("malformed chunk terminator");
            else {
                FHeadBytes = 0;
                FState = psChunkSize;
            }
            break;
        // Framing was already settled by FinishHead, so trailer fields can't change it. The empty
        // line ends the response.
        case psTrailers:
            if (!TakeLine(Data, Size, Position, Line))
                Stop = true;
            else if (Line.empty())
                FState = psComplete;
            else
                ParseHeaderLine(Line);
            break;
        case psComplete:
            Result = frComplete;
            Stop = true;
            break;
        case psFailed:
            Stop = true;
            break;
        }
    }
    Consumed = Position;
    // Overrides a result set earlier in the loop, such as frHead after FinishHead failed or frBody
    // when the body limit was passed.
    if (FState == psFailed) return frFailed;
    return Result;
}

// Call this when the connection closes. Only a body read until close is completed by that; a
// counted or chunked body that is still open fails.
TWirrelHttpFeedResult TWirrelHttpResponseParser::Finish()
{
    switch (FState) {
    case psBodyUntilClose:
        FState = psComplete;
        FKeepAlive = false;
        return frComplete;
    case psComplete:
        return frComplete;
    case psFailed:
        return frFailed;
    default:
        // A head that the end of the input cut off is not a response, even when a status line
        // came before the cut: reading it as an empty body would report a failure as success.
        Fail("connection closed before the response was complete");
        return frFailed;
    }
}

} // namespace wirrel
