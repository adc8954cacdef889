#include "Net.UrlClient.h"

#include "Os.Time.h"
#include "Rtl.Unicode.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace tallyra {

namespace {

std::wstring Wide(const std::string& Text)
{
    const std::u16string W = platform::Utf8ToUtf16Lossy(Text);
    return std::wstring(W.begin(), W.end());
}

class TInternetHandle {
public:
    explicit TInternetHandle(HINTERNET Handle = nullptr) : FHandle(Handle) {}
    ~TInternetHandle()
    {
        if (FHandle) WinHttpCloseHandle(FHandle);
    }
    TInternetHandle(const TInternetHandle&) = delete;
    TInternetHandle& operator=(const TInternetHandle&) = delete;
    HINTERNET Get() const { return FHandle; }
    explicit operator bool() const { return FHandle != nullptr; }

private:
    HINTERNET FHandle;
};

bool QueryNumber(HINTERNET Request, DWORD Info, DWORD& Value)
{
    DWORD Size = sizeof(Value);
    return WinHttpQueryHeaders(Request, Info | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX, &Value, &Size,
                               WINHTTP_NO_HEADER_INDEX) != FALSE;
}

struct TExchange {
    // Inputs, copied so that an exchange left behind at its deadline owns everything it touches.
    TUrlClient Config;
    std::string Method;
    TUrlParts Parts;
    std::string Body;
    uint64_t Deadline = 0; // 0: none

    std::mutex Lock;
    std::condition_variable Finished;
    bool Done = false;
    bool Complete = false;
    // Set when the caller left at the deadline: the progress callback may refer to what has gone
    // with it, so it is called only under this lock and never once abandoned.
    std::mutex ProgressLock;
    bool Abandoned = false;
    int32_t Status = 0;
    std::string Output;
};

// Milliseconds left for one WinHTTP call: the phase's time-out, or less near the deadline; 0 once
// the deadline has passed.
DWORD CallTimeout(const TExchange& X, int Ms)
{
    if (X.Deadline == 0) return DWORD(Ms);
    const uint64_t Now = platform::MonotonicMs();
    if (Now >= X.Deadline) return 0;
    return DWORD(std::min<uint64_t>(X.Deadline - Now, uint64_t(Ms)));
}

bool RunExchange(TExchange& X, int32_t& StatusCode, std::string& Output);

} // namespace

bool TUrlClient::PlatformRequest(const std::string& Method, const TUrlParts& Parts, const std::string& Body,
                                 std::string& Output)
{
    auto X = std::make_shared<TExchange>();
    X->Config = *this;
    X->Method = Method;
    X->Parts = Parts;
    X->Body = Body;
    if (DeadlineMs() == 0) return RunExchange(*X, StatusCode, Output);
    X->Deadline = platform::MonotonicMs() + uint64_t(DeadlineMs());

    // WinHTTP reads a response head by itself, each byte within the receive time-out, so a head
    // that arrives a byte at a time holds a synchronous call for ever; the exchange runs on a
    // thread of its own and is left to end by itself when the deadline passes first.
    std::thread([X] {
        int32_t Status = 0;
        std::string Received;
        bool Complete = false;
        try {
            Complete = RunExchange(*X, Status, Received);
        } catch (...) {
            Complete = false;
        }
        std::lock_guard<std::mutex> Guard(X->Lock);
        X->Complete = Complete;
        X->Status = Status;
        X->Output = std::move(Received);
        X->Done = true;
        X->Finished.notify_all();
    }).detach();

    std::unique_lock<std::mutex> Guard(X->Lock);
    const auto Left = std::chrono::milliseconds(X->Deadline - std::min(X->Deadline, platform::MonotonicMs()));
    if (!X->Finished.wait_for(Guard, Left, [&] { return X->Done; })) {
        Guard.unlock();
        std::lock_guard<std::mutex> Progress(X->ProgressLock);
        X->Abandoned = true;
        return false;
    }
    StatusCode = X->Status;
    if (!X->Complete) return false;
    Output = std::move(X->Output);
    return true;
}

namespace {

bool RunExchange(TExchange& X, int32_t& StatusCode, std::string& Output)
{
    const TUrlClient& C = X.Config;
    const std::string& Method = X.Method;
    const TUrlParts& Parts = X.Parts;
    const std::string& Body = X.Body;
    const bool AutomaticProxy = C.AutomaticProxy;
    const bool FollowRedirects = C.FollowRedirects;
    const std::string& ContentType = C.ContentType;
    const int32_t Timeout = C.Timeout;
    const int64_t MaxBodySize = C.MaxBodySize;
    HINTERNET Raw = nullptr;
    if (AutomaticProxy) {
        Raw = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                          0);
        if (!Raw)
            Raw = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0);
    } else {
        Raw = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    }
    TInternetHandle Session(Raw);
    if (!Session) return false;
    const int Ms = Timeout * 1000;
    WinHttpSetTimeouts(Session.Get(), Ms, Ms, Ms, Ms);
    TInternetHandle Connection(WinHttpConnect(Session.Get(), Wide(Parts.Host).c_str(), Parts.Port, 0));
    if (!Connection) return false;
    const DWORD Flags = WINHTTP_FLAG_REFRESH | (Parts.Secure ? WINHTTP_FLAG_SECURE : 0);
    TInternetHandle Request(WinHttpOpenRequest(Connection.Get(), Wide(Method).c_str(), Wide(Parts.Path).c_str(),
                                               nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, Flags));
    if (!Request) return false;
    // WinHttpSetTimeouts leaves the wait for the response's head at its own 90 s default.
    DWORD HeadTimeout = CallTimeout(X, Ms);
    WinHttpSetOption(Request.Get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &HeadTimeout, sizeof(HeadTimeout));
    // WinHTTP's own default, set all the same: never from https down to http.
    DWORD Policy =
        FollowRedirects ? WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP : WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(Request.Get(), WINHTTP_OPTION_REDIRECT_POLICY, &Policy, sizeof(Policy));
    if (!ContentType.empty()) {
        const std::wstring Header = Wide("Content-Type: " + ContentType);
        WinHttpAddRequestHeaders(Request.Get(), Header.c_str(), DWORD(-1L),
                                 WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE);
    }
    LPVOID Data = Body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(Body.data());
    if (!WinHttpSendRequest(Request.Get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, Data, DWORD(Body.size()),
                            DWORD(Body.size()), 0))
        return false;
    if (!WinHttpReceiveResponse(Request.Get(), nullptr)) return false;
    if (X.Deadline != 0 && CallTimeout(X, Ms) == 0) return false;
    DWORD Status = 0;
    if (QueryNumber(Request.Get(), WINHTTP_QUERY_STATUS_CODE, Status)) StatusCode = int32_t(Status);
    DWORD Expected = 0;
    const bool HasExpected =
        ExpectsContentLength(Method, StatusCode) && QueryNumber(Request.Get(), WINHTTP_QUERY_CONTENT_LENGTH, Expected);
    if (HasExpected && MaxBodySize > 0 && int64_t(Expected) > MaxBodySize) return false;
    std::string Received;
    for (;;) {
        // A body that trickles in ends at the deadline here, between reads.
        if (X.Deadline != 0) {
            DWORD ReadTimeout = CallTimeout(X, Ms);
            if (ReadTimeout == 0) return false;
            WinHttpSetOption(Request.Get(), WINHTTP_OPTION_RECEIVE_TIMEOUT, &ReadTimeout, sizeof(ReadTimeout));
        }
        DWORD Available = 0;
        if (!WinHttpQueryDataAvailable(Request.Get(), &Available)) return false;
        if (Available == 0) break;
        if (MaxBodySize > 0 && int64_t(Received.size()) + Available > MaxBodySize) return false;
        const size_t Old = Received.size();
        Received.resize(Old + Available);
        DWORD Read = 0;
        if (!WinHttpReadData(Request.Get(), Received.data() + Old, Available, &Read)) return false;
        Received.resize(Old + Read);
        if (Read == 0) break;
        if (C.OnProgress) {
            std::lock_guard<std::mutex> Progress(X.ProgressLock);
            if (X.Abandoned || !C.OnProgress(int64_t(Received.size()))) return false;
        }
    }
    if (HasExpected && Received.size() < Expected) return false;
    Output = std::move(Received);
    return true;
}

} // namespace

} // namespace tallyra
