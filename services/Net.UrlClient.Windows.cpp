#include "Net.UrlClient.h"

#include "Rtl.Unicode.h"

#include <windows.h>
#include <winhttp.h>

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

} // namespace

bool TUrlClient::PlatformRequest(const std::string& Method, const TUrlParts& Parts, const std::string& Body,
                                 std::string& Output)
{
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
    DWORD HeadTimeout = DWORD(Ms);
    WinHttpSetOption(Request.Get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &HeadTimeout, sizeof(HeadTimeout));
    if (!FollowRedirects) {
        DWORD Policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
        WinHttpSetOption(Request.Get(), WINHTTP_OPTION_REDIRECT_POLICY, &Policy, sizeof(Policy));
    }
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
    DWORD Status = 0;
    if (QueryNumber(Request.Get(), WINHTTP_QUERY_STATUS_CODE, Status)) StatusCode = int32_t(Status);
    DWORD Expected = 0;
    const bool HasExpected =
        ExpectsContentLength(Method, StatusCode) && QueryNumber(Request.Get(), WINHTTP_QUERY_CONTENT_LENGTH, Expected);
    if (HasExpected && int64_t(Expected) > MaxBodySize) return false;
    std::string Received;
    for (;;) {
        DWORD Available = 0;
        if (!WinHttpQueryDataAvailable(Request.Get(), &Available)) return false;
        if (Available == 0) break;
        if (int64_t(Received.size()) + Available > MaxBodySize) return false;
        const size_t Old = Received.size();
        Received.resize(Old + Available);
        DWORD Read = 0;
        if (!WinHttpReadData(Request.Get(), Received.data() + Old, Available, &Read)) return false;
        Received.resize(Old + Read);
        if (Read == 0) break;
    }
    if (HasExpected && Received.size() < Expected) return false;
    Output = std::move(Received);
    return true;
}

} // namespace tallyra
