#pragma once
// The engine against the scripted client: a service that answers "/meta", "/__down" and "/__up",
// a fake clock that every chunk moves on, and a main thread that serves the worker's calls.

#include "Core.SpeedTest.h"
#include "Core.SpeedTest.Fakes.h"

#include "Rtl.Clock.h"
#include "Rtl.Threads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace tallyra::fakes {

inline constexpr const char* MetaAnswer =
    R"({"clientIp":"198.51.100.7","asOrganization":"Example Net","colo":{"iata":"FRA","city":"Frankfurt","cca2":"DE"}})";

// Serves the main-thread queue until Done holds; false after a minute of real time.
template <class F> bool PumpUntil(F Done)
{
    const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!Done()) {
        if (std::chrono::steady_clock::now() > Until) return false;
        platform::CheckSynchronize(20);
    }
    return true;
}

inline int64_t QueryNumber(const std::string& Path, const std::string& Key)
{
    const size_t At = Path.find(Key + "=");
    return At == std::string::npos ? -1 : std::stoll(Path.substr(At + Key.size() + 1));
}

class SpeedTestService : public ::testing::Test {
protected:
    platform::TFakeClock Clock;
    platform::TClockOverride ClockOverride{Clock};
    std::shared_ptr<TFakeServer> Server = std::make_shared<TFakeServer>();
    // Fake milliseconds per chunk read or written (the fake writes half chunks).
    uint32_t MsPerChunk = 100;
    std::string Meta = MetaAnswer;
    uint32_t UploadStatus = 200, DownloadStatus = 200;

    void SetUp() override
    {
        Server->OnChunk = [this](uint32_t) { Clock.Advance(MsPerChunk); };
        Server->Respond = [this](const TFakeRequest& R) { return Route(R); };
    }

    TFakeResponse Route(const TFakeRequest& R)
    {
        if (R.Path == "/meta") return {200, int64_t(Meta.size()), Meta};
        if (R.Path.rfind("/__down?", 0) == 0) {
            const int64_t Bytes = QueryNumber(R.Path, "bytes");
            return {DownloadStatus, Bytes, "", Bytes};
        }
        if (R.Path.rfind("/__up?", 0) == 0) return {UploadStatus, 0, ""};
        return {404, 0, ""};
    }

    // Loopback in network order, and a ping that answers in 990 ms of its own.
    template <class T> void Prepare(T& Test)
    {
        Test.BaseUrl = "http://speed.test/";
        Test.PingTarget = LoopbackAddress();
        Test.PingFunc = [](const TIPAddr& A, uint32_t, uint32_t& Rtt) {
            Rtt = 990;
            return A.IsLoopback();
        };
        Test.PassPauseMs = 0;
        Test.MaxPassSize = 4194304;
    }

    static uint32_t LoopbackAddress()
    {
        const uint8_t Bytes[4] = {127, 0, 0, 1};
        uint32_t Address;
        std::memcpy(&Address, Bytes, 4);
        return Address;
    }

    std::vector<TFakeRequest> RequestsTo(const std::string& Prefix)
    {
        std::vector<TFakeRequest> Result;
        for (const TFakeRequest& R : Server->RequestsSoFar())
            if (R.Path.rfind(Prefix, 0) == 0) Result.push_back(R);
        return Result;
    }
};

} // namespace tallyra::fakes
