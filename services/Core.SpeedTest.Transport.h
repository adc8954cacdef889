#pragma once
// The speed test's HTTP(S) client: large bodies through the platform's HTTP client in chunks of
// 256 KiB, each chunk reported to a byte handler, abortable from another thread between chunks.
// One meter belongs to one worker thread; Abort is the only call made from elsewhere.

#include "Net.UrlClient.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tallyra {

// The calls of the platform's HTTP client the meter makes, one for one (WinHTTP in the program;
// tests put a scripted peer in its place). Handles are opaque; nullptr is none.
class ISpeedHttp {
public:
    using THandle = void*;
    virtual ~ISpeedHttp() = default;
    // No user agent, the system's automatic proxy.
    virtual THandle Open() = 0;
    // Name resolution, connect, send and receive, all the same.
    virtual bool SetTimeouts(THandle Session, uint32_t Milliseconds) = 0;
    virtual THandle Connect(THandle Session, const std::string& Host, uint16_t Port) = 0;
    // Bypasses caches; Secure asks for TLS.
    virtual THandle OpenRequest(THandle Connection, const std::string& Verb, const std::string& Path, bool Secure) = 0;
    virtual bool DisableCookiesAndRedirects(THandle Request) = 0;
    virtual bool AddHeader(THandle Request, const std::string& Line) = 0;
    virtual bool SendRequest(THandle Request, uint32_t TotalLength) = 0;
    virtual bool WriteData(THandle Request, const uint8_t* Data, uint32_t Size, uint32_t& Written) = 0;
    virtual bool ReceiveResponse(THandle Request) = 0;
    virtual bool QueryStatusCode(THandle Request, uint32_t& Status) = 0;
    virtual bool QueryContentLength(THandle Request, uint32_t& Length) = 0;
    virtual bool ReadData(THandle Request, uint8_t* Buffer, uint32_t Size, uint32_t& Read) = 0;
    // A request's handle is also closed from another thread when the request's total time has
    // passed, while a call on it may be under way: that call must then end, as WinHTTP's do.
    virtual void CloseHandle(THandle Handle) = 0;
    // The system's text for the error of the last failed call.
    virtual std::string LastErrorText() = 0;
};

// WinHTTP on Windows; on the host a client that cannot open a session.
std::unique_ptr<ISpeedHttp> NewSpeedHttp();

class TSpeedMeter;
using TSpeedMeterBytesEvent = std::function<void(TSpeedMeter& Sender, int32_t Count)>;

// 2xx.
bool IsSuccessStatus(uint32_t Status);

class TSpeedMeter {
public:
    static constexpr uint32_t ChunkSize = 262144;
    // The largest total length WinHTTP accepts.
    static constexpr int64_t MaxBodySize = 4294967295;
    // No limit on a counted response body.
    static constexpr int64_t NoLimit = -1;

    explicit TSpeedMeter(std::unique_ptr<ISpeedHttp> Http = NewSpeedHttp());
    ~TSpeedMeter();
    TSpeedMeter(const TSpeedMeter&) = delete;
    TSpeedMeter& operator=(const TSpeedMeter&) = delete;

    // A GET whose body (at most ChunkSize bytes) is wanted; empty on failure.
    bool Get(const std::string& Url, std::string& Body);
    // A GET whose body is counted and discarded. A body longer than Limit (when not NoLimit)
    // fails, so that a server sending without end cannot hold the transfer for ever.
    bool Get(const std::string& Url, const TSpeedMeterBytesEvent& Handler, int64_t Limit = NoLimit);
    // A POST of Size zero bytes. The answer to a body is read up to ChunkSize bytes and dropped.
    bool Post(const std::string& Url, int64_t Size, const TSpeedMeterBytesEvent& Handler);

    // Safe from any thread; holds until Reset.
    void Abort() { FAborted.exchange(1); }
    void Reset();
    bool IsAborted() const { return FAborted.load(std::memory_order_relaxed) != 0; }

    // Closes connection and session.
    void Disconnect();

    // Its own rules, not the URL client's: the scheme is matched as written, and a bracketed
    // host is an IPv6 literal.
    static TUrlParts SplitUrl(const std::string& Url);

    // Seconds; resolve, connect, send and receive.
    uint32_t Timeout = 15;
    // Seconds for a whole request, body included (0: none): a server that answers a byte at a
    // time meets every per-call time-out. The request is closed when it passes, also in the middle
    // of a call. The engine's passes aim at 10 s, so a minute cuts off none that a line can carry.
    uint32_t TotalTimeout = 60;
    std::string Referer;

    uint32_t StatusCode() const { return FStatusCode; }
    int64_t Bytes() const { return FBytes; }
    const std::string& ErrorText() const { return FErrorText; }

private:
    bool Request(const char* Verb, const std::string& Url, int64_t Size, std::string* Body,
                 const TSpeedMeterBytesEvent& Handler, int64_t Limit);
    bool Exchange(const char* Verb, const std::string& Url, int64_t Size, std::string* Body, int64_t Limit);
    bool Connect(const std::string& Host, uint16_t Port);
    class TRequestCalls;
    bool SendBody(TRequestCalls& Calls, int64_t Size);
    void CountBytes(int32_t Count);
    void SetError(const std::string& Text);
    bool Stopping() const { return IsAborted() || FHandlerFailed; }
    // Sets the error when the request's total time has run out.
    bool PastDeadline();

    // Shared with a call left running past its request's deadline.
    std::shared_ptr<ISpeedHttp> FHttp;
    uint32_t FStatusCode = 0;
    int64_t FBytes = 0;
    std::string FErrorText;
    std::atomic<int32_t> FAborted{0};
    TSpeedMeterBytesEvent FOnBytes;
    bool FHandlerFailed = false;
    uint64_t FDeadline = 0; // tick count; 0: none
    ISpeedHttp::THandle FSession = nullptr;
    ISpeedHttp::THandle FConnection = nullptr;
    std::string FConnectedHost;
    uint16_t FConnectedPort = 0;
    std::vector<uint8_t> FBuffer;
};

} // namespace tallyra
