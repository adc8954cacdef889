#pragma once
// HTTP/1.1 without the network (RFC 9110, RFC 9112): URLs, header lists, the request head and an
// incremental response parser that takes bytes in pieces of any size under fixed limits. Texts
// are byte strings; names and tokens compare folding only the ASCII letters A to Z.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace wirrel {

struct TWirrelUrl {
    std::string Scheme; // "http" or "https"
    std::string Host; // without brackets
    uint16_t Port = 0;
    std::string Path; // path and query, starting with "/"
    std::string UserName;
    std::string Password;
    bool Bracketed = false;
};

bool ParseUrl(const std::string& Text, TWirrelUrl& Url);
std::string HostHeaderValue(const TWirrelUrl& Url);
uint16_t DefaultPort(const std::string& Scheme);
bool SameTextAscii(const std::string& A, const std::string& B);
int HexDigitValue(uint8_t Byte);
std::string PercentDecode(const std::string& Text);
bool ParseDecimal(const std::string& Text, int64_t& Value);
bool NextListToken(const std::string& Text, size_t& Position, std::string& Token);
std::string LastListToken(const std::string& Text);
std::vector<uint8_t> TextToBytes(const std::string& Text);
// RFC 4648, 4: the standard alphabet with "=" padding, no line breaks.
std::string Base64EncodeBytes(const void* Data, size_t Count);
std::string SanitizeHeaderText(const std::string& Text);
std::string SanitizeTarget(const std::string& Text);

struct TWirrelHttpHeaderItem {
    std::string Name;
    std::string Value;
};

// Fields in insertion order; duplicates allowed; names stored as given.
class TWirrelHttpHeaders {
public:
    void Add(const std::string& Name, const std::string& Value);
    void Clear();
    int32_t Count() const { return FCount; }
    int32_t IndexOf(const std::string& Name) const;
    bool Has(const std::string& Name) const { return IndexOf(Name) >= 0; }
    std::string Value(const std::string& Name) const;
    // All values of the name joined by ", ".
    std::string CombinedValue(const std::string& Name) const;
    bool HasToken(const std::string& Name, const std::string& Token) const;
    const std::string& NameAt(int32_t Index) const;
    const std::string& ValueAt(int32_t Index) const;
    // Joins a folded continuation line to the last value; false when there is no field yet.
    bool AppendToLast(const std::string& Text);

private:
    std::vector<TWirrelHttpHeaderItem> FItems; // used as capacity
    int32_t FCount = 0;
};

class TWirrelHttpRequest {
public:
    TWirrelHttpRequest();

    TWirrelHttpHeaders& Headers() { return *FHeaders; }
    std::vector<uint8_t> WriteHead() const;

    std::string Method;
    TWirrelUrl Url;
    int64_t ContentLength = 0;
    bool KeepAlive = false;
    std::string UserAgent;
    std::string ContentType;
    std::string UserName;
    std::string Password;

private:
    std::unique_ptr<TWirrelHttpHeaders> FHeaders;
};

enum TWirrelHttpParseState : uint8_t {
    psStatusLine = 0,
    psHeaders = 1,
    psBody = 2,
    psBodyUntilClose = 3,
    psChunkSize = 4,
    psChunkData = 5,
    psChunkEnd = 6,
    psTrailers = 7,
    psComplete = 8,
    psFailed = 9,
};

enum TWirrelHttpBodyMode : uint8_t { bmNone = 0, bmLength = 1, bmChunked = 2, bmUntilClose = 3 };

enum TWirrelHttpFeedResult : uint8_t { frNeedMore = 0, frHead = 1, frBody = 2, frComplete = 3, frFailed = 4 };

class TWirrelHttpResponseParser {
public:
    TWirrelHttpResponseParser();

    void Reset(const std::string& Method);
    // Works through the input until one head or one body piece is ready, the input is used up,
    // or the response is complete or failed. Unconsumed input must be offered again.
    TWirrelHttpFeedResult Feed(const uint8_t* Data, size_t Size, size_t& Consumed);
    // The input has ended.
    TWirrelHttpFeedResult Finish();

    TWirrelHttpParseState State() const { return FState; }
    TWirrelHttpHeaders& Headers() { return *FHeaders; }
    const TWirrelHttpHeaders& Headers() const { return *FHeaders; }
    uint8_t Version() const { return FVersion; }
    int32_t StatusCode() const { return FStatusCode; }
    const std::string& ReasonPhrase() const { return FReasonPhrase; }
    TWirrelHttpBodyMode BodyMode() const { return FBodyMode; }
    int64_t Remaining() const { return FRemaining; }
    int64_t BodyReceived() const { return FBodyReceived; }
    bool KeepAlive() const { return FKeepAlive; }
    const std::string& ErrorText() const { return FErrorText; }
    // The body piece of the last Feed; it points into that call's input.
    const uint8_t* ChunkData() const { return FChunkData; }
    int64_t ChunkLength() const { return FChunkLength; }

    int32_t MaxLineLength = 8192;
    int32_t MaxHeaderCount = 100;
    int32_t MaxHeadBytes = 65536;
    int64_t MaxBodyBytes = 16777216; // 0 or less: no limit
    // Interim (1xx) responses taken before the final one; a server could send them for ever.
    int32_t MaxInterimResponses = 16;

private:
    void Fail(const std::string& Text);
    bool TakeLine(const uint8_t* Data, size_t Size, size_t& Position, std::string& Line);
    void ParseStatusLine(const std::string& Line);
    void ParseHeaderLine(const std::string& Line);
    void FinishHead();
    void FinishContentLength();
    void ParseChunkSize(const std::string& Line);
    void TakeBody(const uint8_t* Data, size_t Size, size_t& Position, int64_t Limit);

    TWirrelHttpParseState FState = psStatusLine;
    std::unique_ptr<TWirrelHttpHeaders> FHeaders;
    std::string FLineBuffer;
    int32_t FLineLength = 0;
    uint8_t FVersion = 0;
    int32_t FStatusCode = 0;
    std::string FReasonPhrase;
    std::string FRequestMethod;
    TWirrelHttpBodyMode FBodyMode = bmNone;
    int64_t FRemaining = 0;
    int64_t FBodyReceived = 0;
    int32_t FHeadBytes = 0;
    int32_t FInterimResponses = 0;
    bool FKeepAlive = false;
    std::string FErrorText;
    const uint8_t* FChunkData = nullptr;
    int64_t FChunkLength = 0;
};

} // namespace wirrel
