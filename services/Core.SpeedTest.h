#pragma once
// The Internet speed test: a worker that asks the speed-test service who and where the client is,
// pings a fixed public address five times, then uploads and downloads bodies of growing size while
// sampling the rate once a second, and hands each phase's figures to the main thread.

#include "Core.SpeedTest.Transport.h"
#include "General.Threading.h"
#include "NetUtil.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tallyra {

// Turns the byte counts of one transfer into per-second samples, an average and a peak.
class TRateSampler {
public:
    struct TIoSample {
        uint64_t Time;
        int64_t Bytes;
    };

    // Given to the meter as its byte handler; once per chunk.
    void AddBytes(int64_t Count);
    int64_t Average() const;
    int64_t Peak() const;
    const std::vector<TIoSample>& Samples() const { return FSamples; }

    std::function<void(int64_t Rate)> OnRate;

private:
    uint64_t FLastSampleTime = 0;
    int64_t FTotal = 0;
    std::vector<TIoSample> FSamples;
};

// Average (integer division) and maximum, each at least 1; false without a time.
bool PingStats(const std::vector<uint32_t>& Times, uint64_t& Average, uint64_t& Maximum);

class TSpeedTest;
using TSpeedTestNotifyEvent = std::function<void(TSpeedTest& Sender)>;
using TSpeedTestValuesEvent = std::function<void(TSpeedTest& Sender, uint64_t A, uint64_t B)>;
// One ping: true and the round-trip time in milliseconds when a reply came within the time-out.
using TSpeedTestPing = std::function<bool(const TIPAddr& Address, uint32_t TimeoutMs, uint32_t& RoundTrip)>;

enum TSpeedTestPhase : uint8_t { spIdle = 0, spPing = 1, spUpload = 2, spDownload = 3 };

class TSpeedTest : public TSignalledThread {
public:
    static constexpr int64_t LargestPass = 524288000;

    // Created suspended; the owner starts the thread, which begins with the meta query. BaseUrl
    // ends in "/"; PingTarget is an IPv4 address in network byte order.
    explicit TSpeedTest(std::unique_ptr<ISpeedHttp> Http = NewSpeedHttp());
    ~TSpeedTest() override;

    virtual void Start();
    virtual void Abort();
    bool IsAborted() const { return FMeter.IsAborted(); }
    uint32_t PhaseElapsedSeconds() const;
    const std::string& GetLocation() const { return ColoCity.empty() ? ColoIata : ColoCity; }

    TSpeedTestPhase Phase() const { return FPhase.load(); }
    uint64_t PhaseStart() const { return FPhaseStart.load(); }
    uint64_t CurrentRate() const { return FCurrentRate.load(); }
    const std::string& ErrorText() const { return FErrorText; }

    // Written by the worker in the meta queries only.
    std::string ColoIata, ColoCity, CountryCode, ClientIp, IspName;

    // Set before the thread starts.
    std::string BaseUrl;
    uint32_t PingTarget;
    TSpeedTestPing PingFunc;
    // The largest pass and the pause between passes; tests move less and wait less.
    int64_t MaxPassSize = LargestPass;
    uint32_t PassPauseMs = 1000;

    TSpeedTestNotifyEvent OnReady, OnFinished, OnMetaFailed;
    TSpeedTestValuesEvent OnPing, OnUpload, OnDownload;

    TSpeedMeter& Meter() { return FMeter; }

protected:
    void Run() override;
    // Stops the worker and drops its pending notifications; a subclass whose handlers use its own
    // members calls it in its destructor first. Repeating it does nothing.
    void Shutdown();

private:
    using THandler = bool (TSpeedTest::*)(uint64_t& A, uint64_t& B);

    bool QueryMeta();
    void ReadMeta(const std::string& Body);
    void RunPhase(TSpeedTestPhase Phase, THandler Handler, TSpeedTestValuesEvent& Event);
    bool MeasurePing(uint64_t& Average, uint64_t& Maximum);
    bool MeasureUpload(uint64_t& Average, uint64_t& Peak) { return MeasureTransfer(true, Average, Peak); }
    bool MeasureDownload(uint64_t& Average, uint64_t& Peak) { return MeasureTransfer(false, Average, Peak); }
    bool MeasureTransfer(bool Upload, uint64_t& Average, uint64_t& Peak);
    std::string MeasurementUrl(const char* Path) const;
    bool Stopped() const { return IsAborted() || Terminated(); }
    void QueueEvent(TSpeedTestNotifyEvent& Event);

    TSpeedMeter FMeter;
    std::atomic<bool> FStartRequested{false};
    std::atomic<uint64_t> FPhaseStart{0};
    std::atomic<uint64_t> FCurrentRate{0};
    std::string FErrorText;
    std::atomic<TSpeedTestPhase> FPhase{spIdle};
    std::atomic<bool> FShutDown{false};
};

} // namespace tallyra
