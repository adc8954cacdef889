// The meter's client over WinHTTP.

#include "Core.SpeedTest.Transport.h"

#include "Os.Error.h"
#include "Rtl.Unicode.h"

#include <algorithm>

#include <windows.h>
#include <winhttp.h>

namespace tallyra {

namespace {

// The system's message table has no texts for WinHTTP's own codes; winhttp.dll carries them.
std::string WinHttpErrorText(DWORD Code)
{
    if (Code >= WINHTTP_ERROR_BASE && Code <= WINHTTP_ERROR_LAST) {
        wchar_t* Text = nullptr;
        const DWORD Length = FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
            GetModuleHandleW(L"winhttp.dll"), Code, LANG_USER_DEFAULT, reinterpret_cast<wchar_t*>(&Text), 0, nullptr);
        if (Length > 0 && Text) {
            std::wstring Message(Text, Length);
            LocalFree(Text); // allocated by FormatMessageW; nothing to check on release
            while (!Message.empty() && (Message.back() == L'\n' || Message.back() == L'\r')) Message.pop_back();
            if (!Message.empty()) return platform::WideToUtf8Lossy(Message);
        }
        switch (Code) {
        case ERROR_WINHTTP_TIMEOUT:
            return "The operation timed out";
        case ERROR_WINHTTP_NAME_NOT_RESOLVED:
            return "The server name or address could not be resolved";
        case ERROR_WINHTTP_CANNOT_CONNECT:
            return "A connection with the server could not be established";
        case ERROR_WINHTTP_CONNECTION_ERROR:
            return "The connection with the server was reset or terminated";
        case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
            return "The server response could not be parsed";
        case ERROR_WINHTTP_SECURE_FAILURE:
            return "A security error occurred";
        default:
            break;
        }
    }
    return platform::SystemErrorMessage(int32_t(Code));
}

class TWinSpeedHttp final : public ISpeedHttp {
public:
    THandle Open() override
    {
        return WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                           0);
    }
    bool SetTimeouts(THandle Session, uint32_t Ms) override
    {
        FTimeoutMs = Ms;
        return WinHttpSetTimeouts(Session, int(Ms), int(Ms), int(Ms), int(Ms));
    }
    THandle Connect(THandle Session, const std::string& Host, uint16_t Port) override
    {
        return WinHttpConnect(Session, platform::Utf8ToWideLossy(Host).c_str(), Port, 0);
    }
    THandle OpenRequest(THandle Connection, const std::string& Verb, const std::string& Path, bool Secure) override
    {
        const DWORD Flags = WINHTTP_FLAG_REFRESH | (Secure ? WINHTTP_FLAG_SECURE : 0);
        HINTERNET Request = WinHttpOpenRequest(Connection, platform::Utf8ToWideLossy(Verb).c_str(),
                                               platform::Utf8ToWideLossy(Path).c_str(), nullptr, WINHTTP_NO_REFERER,
                                               WINHTTP_DEFAULT_ACCEPT_TYPES, Flags);
        // The receive time-out does not cover the wait for the response headers, which has a
        // time-out of its own (90 s by default): a server that stalls before answering must fail
        // within the same time-out as one that stalls in the body.
        if (Request && FTimeoutMs > 0) {
            DWORD Ms = FTimeoutMs;
            (void)WinHttpSetOption(Request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &Ms, sizeof Ms);
        }
        return Request;
    }
    bool DisableCookiesAndRedirects(THandle Request) override
    {
        DWORD Features = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS;
        return WinHttpSetOption(Request, WINHTTP_OPTION_DISABLE_FEATURE, &Features, sizeof Features);
    }
    bool AddHeader(THandle Request, const std::string& Line) override
    {
        const std::wstring Text = platform::Utf8ToWideLossy(Line);
        return WinHttpAddRequestHeaders(Request, Text.c_str(), DWORD(Text.size()), WINHTTP_ADDREQ_FLAG_ADD);
    }
    bool SendRequest(THandle Request, uint32_t TotalLength) override
    {
        return WinHttpSendRequest(Request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, TotalLength,
                                  0);
    }
    bool WriteData(THandle Request, const uint8_t* Data, uint32_t Size, uint32_t& Written) override
    {
        DWORD Done = 0;
        const bool Ok = WinHttpWriteData(Request, Data, Size, &Done);
        Written = Done;
        return Ok;
    }
    bool ReceiveResponse(THandle Request) override { return WinHttpReceiveResponse(Request, nullptr); }
    bool QueryStatusCode(THandle Request, uint32_t& Status) override
    {
        return QueryNumber(Request, WINHTTP_QUERY_STATUS_CODE, Status);
    }
    bool QueryContentLength(THandle Request, uint32_t& Length) override
    {
        return QueryNumber(Request, WINHTTP_QUERY_CONTENT_LENGTH, Length);
    }
    // Reads what has arrived, not a full buffer: WinHTTP fills the whole buffer before it returns,
    // which a server sending a byte at a time would stretch without end.
    bool ReadData(THandle Request, uint8_t* Buffer, uint32_t Size, uint32_t& Read) override
    {
        Read = 0;
        DWORD Available = 0;
        if (!WinHttpQueryDataAvailable(Request, &Available)) return false;
        if (Available == 0) return true;
        DWORD Done = 0;
        const bool Ok = WinHttpReadData(Request, Buffer, std::min<DWORD>(Size, Available), &Done);
        Read = Done;
        return Ok;
    }
    // A handle that will not close leaves nothing to be done about it.
    void CloseHandle(THandle Handle) override { (void)WinHttpCloseHandle(Handle); }
    std::string LastErrorText() override { return WinHttpErrorText(GetLastError()); }

private:
    uint32_t FTimeoutMs = 0;

    static bool QueryNumber(THandle Request, DWORD Query, uint32_t& Value)
    {
        DWORD Number = 0, Size = sizeof Number;
        if (!WinHttpQueryHeaders(Request, Query | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX, &Number,
                                 &Size, WINHTTP_NO_HEADER_INDEX))
            return false;
        Value = Number;
        return true;
    }
};

} // namespace

std::unique_ptr<ISpeedHttp> NewSpeedHttp()
{
    return std::make_unique<TWinSpeedHttp>();
}

} // namespace tallyra
