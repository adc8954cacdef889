#include "Core.SpeedTest.Transport.h"

#include "Rtl.Clock.h"

#include <algorithm>
#include <exception>

namespace tallyra {

bool IsSuccessStatus(uint32_t Status)
{
    return Status >= 200 && Status <= 299;
}

namespace {

// A port text that is not a decimal number within 16 bits leaves the default.
void ParsePort(const std::string& Text, uint16_t& Port)
{
    if (Text.empty() || Text.size() > 5) return;
    uint32_t Value = 0;
    for (const char C : Text) {
        if (C < '0' || C > '9') return;
        Value = Value * 10 + uint32_t(C - '0');
    }
    if (Value <= 65535) Port = uint16_t(Value);
}

} // namespace

TUrlParts TSpeedMeter::SplitUrl(const std::string& Url)
{
    TUrlParts Result;
    std::string Rest = Url;
    if (Rest.rfind("https://", 0) == 0) {
        Rest.erase(0, 8);
    } else if (Rest.rfind("http://", 0) == 0) {
        Result.Secure = false;
        Result.Port = 80;
        Rest.erase(0, 7);
    }
    const size_t Slash = Rest.find('/');
    std::string HostPart = Rest.substr(0, Slash);
    if (Slash != std::string::npos) Result.Path = Rest.substr(Slash);
    if (!HostPart.empty() && HostPart[0] == '[') {
        const size_t Close = HostPart.find(']');
        if (Close != std::string::npos) {
            if (Close + 1 < HostPart.size() && HostPart[Close + 1] == ':')
                ParsePort(HostPart.substr(Close + 2), Result.Port);
            HostPart = HostPart.substr(1, Close - 1);
        }
    } else if (const size_t Colon = HostPart.find(':'); Colon != std::string::npos) {
        ParsePort(HostPart.substr(Colon + 1), Result.Port);
        HostPart.erase(Colon);
    }
    Result.Host = HostPart;
    return Result;
}

TSpeedMeter::TSpeedMeter(std::unique_ptr<ISpeedHttp> Http) : FHttp(std::move(Http)), FBuffer(ChunkSize) {}

TSpeedMeter::~TSpeedMeter()
{
    Disconnect();
}

void TSpeedMeter::Reset()
{
    FAborted.exchange(0);
    FStatusCode = 0;
    FBytes = 0;
    FErrorText.clear();
}

void TSpeedMeter::SetError(const std::string& Text)
{
    if (FErrorText.empty()) FErrorText = Text;
}

bool TSpeedMeter::Get(const std::string& Url, std::string& Body)
{
    return Request("GET", Url, 0, &Body, nullptr, NoLimit);
}

bool TSpeedMeter::Get(const std::string& Url, const TSpeedMeterBytesEvent& Handler, int64_t Limit)
{
    return Request("GET", Url, 0, nullptr, Handler, Limit);
}

bool TSpeedMeter::Post(const std::string& Url, int64_t Size, const TSpeedMeterBytesEvent& Handler)
{
    if (Size < 0) {
        FErrorText.clear();
        SetError("negative size");
        return false;
    }
    // The service answers an upload in a few bytes; one that answers without end is not timed.
    return Request("POST", Url, Size, nullptr, Handler, Size > 0 ? int64_t(ChunkSize) : NoLimit);
}

bool TSpeedMeter::Request(const char* Verb, const std::string& Url, int64_t Size, std::string* Body,
                          const TSpeedMeterBytesEvent& Handler, int64_t Limit)
{
    if (Body) Body->clear();
    FStatusCode = 0;
    FBytes = 0;
    FErrorText.clear();
    FHandlerFailed = false;
    if (IsAborted()) {
        SetError("aborted");
        return false;
    }
    FOnBytes = Handler;
    FDeadline = TotalTimeout > 0 ? platform::GetTickCount64Ms() + uint64_t(TotalTimeout) * 1000 : 0;
    bool Result = false;
    try {
        Result = Exchange(Verb, Url, Size, Body, Limit);
    } catch (...) {
        SetError("transport fault");
        Result = false;
    }
    FOnBytes = nullptr;
    if (!Result && Body) Body->clear();
    return Result;
}

void TSpeedMeter::Disconnect()
{
    if (FConnection) FHttp->CloseHandle(FConnection);
    FConnection = nullptr;
    if (FSession) FHttp->CloseHandle(FSession);
    FSession = nullptr;
    FConnectedHost.clear();
    FConnectedPort = 0;
}

bool TSpeedMeter::Connect(const std::string& Host, uint16_t Port)
{
    if (FConnection && (FConnectedHost != Host || FConnectedPort != Port)) Disconnect();
    if (!FSession) {
        FSession = FHttp->Open();
        if (!FSession) return false;
        // A session without its time-outs would wait on a silent server for the system's
        // defaults; it is not used then.
        if (!FHttp->SetTimeouts(FSession, Timeout * 1000)) {
            Disconnect();
            return false;
        }
    }
    if (!FConnection) {
        FConnection = FHttp->Connect(FSession, Host, Port);
        if (!FConnection) {
            Disconnect();
            return false;
        }
        FConnectedHost = Host;
        FConnectedPort = Port;
    }
    return true;
}

bool TSpeedMeter::PastDeadline()
{
    if (FDeadline == 0 || platform::GetTickCount64Ms() < FDeadline) return false;
    SetError("the request took longer than its total time");
    return true;
}

void TSpeedMeter::CountBytes(int32_t Count)
{
    FBytes += Count;
    if (!FOnBytes) return;
    try {
        FOnBytes(*this, Count);
    } catch (...) {
        FHandlerFailed = true;
        SetError("the byte handler failed");
    }
}

bool TSpeedMeter::SendBody(ISpeedHttp::THandle Request, int64_t Size)
{
    std::fill(FBuffer.begin(), FBuffer.end(), uint8_t(0));
    int64_t Sent = 0;
    while (Sent < Size) {
        if (Stopping() || PastDeadline()) return false;
        const uint32_t Chunk = uint32_t(std::min<int64_t>(ChunkSize, Size - Sent));
        uint32_t Done = 0;
        while (Done < Chunk) {
            uint32_t Written = 0;
            if (!FHttp->WriteData(Request, FBuffer.data() + Done, Chunk - Done, Written) || Written == 0) return false;
            Done += Written;
        }
        Sent += Chunk;
        CountBytes(int32_t(Chunk));
    }
    return true;
}

bool TSpeedMeter::Exchange(const char* Verb, const std::string& Url, int64_t Size, std::string* Body, int64_t Limit)
{
    if (Size > MaxBodySize) {
        SetError("body too large");
        return false;
    }
    const TUrlParts Parts = SplitUrl(Url);
    if (!Connect(Parts.Host, Parts.Port)) {
        SetError("cannot connect");
        return false;
    }
    ISpeedHttp::THandle Request = FHttp->OpenRequest(FConnection, Verb, Parts.Path, Parts.Secure);
    if (!Request) {
        Disconnect();
        SetError("cannot connect");
        return false;
    }

    bool Result = false;
    bool ReadFailed = false;
    try {
        // Failing to switch cookies and redirects off leaves the request as the system makes it.
        (void)FHttp->DisableCookiesAndRedirects(Request);
        if (!Referer.empty()) (void)FHttp->AddHeader(Request, "Referer: " + Referer);
        Result = [&] {
            if (!FHttp->SendRequest(Request, uint32_t(Size))) {
                SetError(FHttp->LastErrorText());
                return false;
            }
            if (Size > 0 && !SendBody(Request, Size)) {
                SetError(IsAborted() ? "aborted" : FHttp->LastErrorText());
                return false;
            }
            if (!FHttp->ReceiveResponse(Request)) {
                SetError(FHttp->LastErrorText());
                return false;
            }
            if (PastDeadline()) return false;
            uint32_t Status = 0;
            if (FHttp->QueryStatusCode(Request, Status)) FStatusCode = Status;
            const bool Success = IsSuccessStatus(FStatusCode);
            const bool Counting = Size == 0 && Success;
            uint32_t Length32 = 0;
            const int64_t Expected = FHttp->QueryContentLength(Request, Length32) ? int64_t(Length32) : -1;
            const bool Collecting = Body && Success;
            std::string Collected;

            int64_t Received = 0;
            bool Complete = false;
            for (;;) {
                if (Stopping()) {
                    if (IsAborted()) SetError("aborted");
                    return false;
                }
                if (PastDeadline()) return false;
                uint32_t Read = 0;
                if (!FHttp->ReadData(Request, FBuffer.data(), ChunkSize, Read)) {
                    ReadFailed = true;
                    break;
                }
                if (Read == 0) {
                    Complete = true;
                    break;
                }
                if (Collecting) {
                    if (Collected.size() + Read > ChunkSize) {
                        SetError("the response body is too large");
                        return false;
                    }
                    Collected.append(reinterpret_cast<const char*>(FBuffer.data()), Read);
                }
                Received += Read;
                if (Limit != NoLimit && Received > Limit) {
                    SetError("the response body is too large");
                    return false;
                }
                if (Counting) CountBytes(int32_t(Read));
            }
            if (Expected >= 0) Complete = Received >= Expected;
            if (!Complete || !Success) {
                SetError(!Success ? "unexpected HTTP status" : "the transfer was cut short");
                return false;
            }
            if (Body) *Body = std::move(Collected);
            return true;
        }();
    } catch (...) {
        FHttp->CloseHandle(Request);
        Disconnect();
        throw;
    }
    FHttp->CloseHandle(Request);
    if (!Result || ReadFailed) Disconnect();
    return Result;
}

} // namespace tallyra
