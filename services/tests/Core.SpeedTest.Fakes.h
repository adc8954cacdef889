#pragma once
// A scripted stand-in for the platform's HTTP client: each request gets the response a test's
// function chooses, every call is recorded, and each chunk moved can advance a fake clock or
// abort the meter, so the exchange rules run without a network and without waiting.

#include "Core.SpeedTest.Transport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace tallyra::fakes {

struct TFakeRequest {
    std::string Verb, Host, Path;
    uint16_t Port = 0;
    bool Secure = false;
    std::vector<std::string> Headers;
    uint32_t TotalLength = 0;
    int64_t Written = 0;
    bool NoCookiesNoRedirects = false;
};

struct TFakeResponse {
    uint32_t Status = 200;
    // -1: no Content-Length header.
    int64_t ContentLength = -1;
    // The body as bytes, or BodySize zero bytes when Text is empty; -1 sends without end.
    std::string Text;
    int64_t BodySize = 0;
    // A read fails once this many bytes were delivered (-1: never).
    int64_t FailReadAfter = -1;
    bool FailSend = false, FailWrite = false, FailReceive = false;
    // ReceiveResponse waits until the request is closed (by another thread), at most 20 s; with
    // IgnoreClose until the test releases it (Wine's call goes on after the close).
    bool HangReceive = false, IgnoreClose = false;
};

// What the fake client shares with the test across the meter's sessions.
struct TFakeServer {
    std::function<TFakeResponse(const TFakeRequest&)> Respond = [](const TFakeRequest&) { return TFakeResponse{}; };
    // Called on the meter's thread for every chunk read or written, with its size.
    std::function<void(uint32_t)> OnChunk;
    bool FailOpen = false, FailConnect = false, FailOpenRequest = false;

    std::mutex Lock;
    std::vector<TFakeRequest> Requests;
    int Sessions = 0, Connections = 0;
    std::vector<uint32_t> Timeouts;
    std::set<intptr_t> OpenHandles;
    std::condition_variable HandleClosed;
    bool Released = false;
    int HungCallsEnded = 0;

    void ReleaseHungCalls()
    {
        {
            std::lock_guard<std::mutex> Guard(Lock);
            Released = true;
        }
        HandleClosed.notify_all();
    }
    bool WaitHungCallsEnded(int Count)
    {
        std::unique_lock<std::mutex> Guard(Lock);
        return HandleClosed.wait_for(Guard, std::chrono::seconds(20), [&] { return HungCallsEnded >= Count; });
    }

    std::vector<TFakeRequest> RequestsSoFar()
    {
        std::lock_guard<std::mutex> Guard(Lock);
        return Requests;
    }
};

class TFakeSpeedHttp final : public ISpeedHttp {
public:
    explicit TFakeSpeedHttp(std::shared_ptr<TFakeServer> Server) : FServer(std::move(Server)) {}

    THandle Open() override
    {
        if (FServer->FailOpen) return Fail("open failed");
        {
            std::lock_guard<std::mutex> Guard(FServer->Lock);
            ++FServer->Sessions;
        }
        return New();
    }
    bool SetTimeouts(THandle, uint32_t Ms) override
    {
        std::lock_guard<std::mutex> Guard(FServer->Lock);
        FServer->Timeouts.push_back(Ms);
        return true;
    }
    THandle Connect(THandle, const std::string& Host, uint16_t Port) override
    {
        if (FServer->FailConnect) return Fail("connect failed");
        {
            std::lock_guard<std::mutex> Guard(FServer->Lock);
            ++FServer->Connections;
        }
        FHost = Host;
        FPort = Port;
        return New();
    }
    THandle OpenRequest(THandle, const std::string& Verb, const std::string& Path, bool Secure) override
    {
        if (FServer->FailOpenRequest) return Fail("request failed");
        FRequest = TFakeRequest{Verb, FHost, Path, FPort, Secure, {}, 0, 0, false};
        FDelivered = 0;
        return New();
    }
    bool DisableCookiesAndRedirects(THandle) override { return FRequest.NoCookiesNoRedirects = true; }
    bool AddHeader(THandle, const std::string& Line) override
    {
        FRequest.Headers.push_back(Line);
        return true;
    }
    bool SendRequest(THandle, uint32_t TotalLength) override
    {
        FRequest.TotalLength = TotalLength;
        {
            std::lock_guard<std::mutex> Guard(FServer->Lock);
            FServer->Requests.push_back(FRequest);
        }
        FResponse = FServer->Respond(FRequest);
        return FResponse.FailSend ? bool(Fail("send failed")) : true;
    }
    bool WriteData(THandle, const uint8_t*, uint32_t Size, uint32_t& Written) override
    {
        if (FResponse.FailWrite) return Fail("write failed");
        // At most half a chunk at a time, so the meter must write the rest itself.
        Written = std::min<uint32_t>(Size, TSpeedMeter::ChunkSize / 2);
        {
            std::lock_guard<std::mutex> Guard(FServer->Lock);
            FServer->Requests.back().Written += Written;
        }
        if (FServer->OnChunk) FServer->OnChunk(Written);
        return true;
    }
    bool ReceiveResponse(THandle Request) override
    {
        if (FResponse.HangReceive) {
            std::unique_lock<std::mutex> Guard(FServer->Lock);
            const bool Ended = FServer->HandleClosed.wait_for(Guard, std::chrono::seconds(20), [&] {
                return FResponse.IgnoreClose ? FServer->Released : FServer->OpenHandles.count(intptr_t(Request)) == 0;
            });
            ++FServer->HungCallsEnded;
            FServer->HandleClosed.notify_all();
            return bool(Fail(Ended ? "cancelled" : "still waiting after 20 s"));
        }
        return FResponse.FailReceive ? bool(Fail("receive failed")) : true;
    }
    bool QueryStatusCode(THandle, uint32_t& Status) override
    {
        Status = FResponse.Status;
        return true;
    }
    bool QueryContentLength(THandle, uint32_t& Length) override
    {
        if (FResponse.ContentLength < 0) return false;
        Length = uint32_t(FResponse.ContentLength);
        return true;
    }
    bool ReadData(THandle, uint8_t* Buffer, uint32_t Size, uint32_t& Read) override
    {
        Read = 0;
        if (FResponse.FailReadAfter >= 0 && FDelivered >= FResponse.FailReadAfter) return Fail("read failed");
        const int64_t Total = FResponse.Text.empty() ? FResponse.BodySize : int64_t(FResponse.Text.size());
        int64_t Left = Total < 0 ? int64_t(Size) : Total - FDelivered;
        if (FResponse.FailReadAfter >= 0) Left = std::min(Left, FResponse.FailReadAfter - FDelivered);
        Read = uint32_t(std::min<int64_t>(Left, Size));
        if (!FResponse.Text.empty()) std::memcpy(Buffer, FResponse.Text.data() + FDelivered, Read);
        FDelivered += Read;
        if (Read > 0 && FServer->OnChunk) FServer->OnChunk(Read);
        return true;
    }
    void CloseHandle(THandle Handle) override
    {
        {
            std::lock_guard<std::mutex> Guard(FServer->Lock);
            FServer->OpenHandles.erase(intptr_t(Handle));
        }
        FServer->HandleClosed.notify_all();
    }
    std::string LastErrorText() override { return FLastError; }

private:
    THandle New()
    {
        static std::atomic<intptr_t> Next{0};
        const intptr_t Handle = ++Next;
        std::lock_guard<std::mutex> Guard(FServer->Lock);
        FServer->OpenHandles.insert(Handle);
        return reinterpret_cast<THandle>(Handle);
    }
    THandle Fail(const char* Text)
    {
        FLastError = Text;
        return nullptr;
    }

    std::shared_ptr<TFakeServer> FServer;
    std::string FHost, FLastError;
    uint16_t FPort = 0;
    TFakeRequest FRequest;
    TFakeResponse FResponse;
    int64_t FDelivered = 0;
};

inline std::unique_ptr<ISpeedHttp> NewFakeHttp(const std::shared_ptr<TFakeServer>& Server)
{
    return std::make_unique<TFakeSpeedHttp>(Server);
}

} // namespace tallyra::fakes
