/*
 * Runs a ping, an upload and a download measurement one after another on a worker thread and
 * passes the results to the owner's handlers. Run first asks the service for the client's data,
 * then sleeps on the wake event until Start leaves a request. RunPhase calls each measuring method
 * through a member pointer and delivers its two numbers on the main thread. The transfers feed
 * their byte counts to a TRateSampler, whose average and peak become those numbers. Other threads
 * steer the worker through the meter, the wake event and atomic flags.
 */
#include "Core.SpeedTest.h"

#include "Online.Endpoints.h"
#include "Rtl.Clock.h"
#include "Struvel.Json.h"

#include <algorithm>
#include <cstring>

namespace tallyra {

using platform::GetTickCount64Ms;

// ---- rate sampling -----------------------------------------------------------------------------

void TRateSampler::AddBytes(int64_t Count)
{
    const uint64_t Now = GetTickCount64Ms();
    FTotal += Count;
    if (FSamples.empty()) {
        // The first sample already holds the first chunk, so set-up time lies outside every rate.
        FSamples.push_back({Now, FTotal});
        FLastSampleTime = Now;
        return;
    }
    // Bytes that come within a second of the last sample stay in FTotal and show up in the next
    // one; those after the final sample enter no rate.
    if (Now - FLastSampleTime <= 1000) return;
    FSamples.push_back({Now, FTotal});
    if (OnRate && FSamples.size() >= 2) {
        const TIoSample& A = FSamples[FSamples.size() - 2];
        const TIoSample& B = FSamples.back();
        const int64_t Dt = int64_t(B.Time - A.Time);
        // Bytes per second over the time really passed: 250000 bytes more after 1250 ms give
        // 250000 * 1000 / 1250 = 200000.
        if (Dt > 0) OnRate((B.Bytes - A.Bytes) * 1000 / Dt);
    }
    FLastSampleTime = Now;
}

int64_t TRateSampler::Average() const
{
    // A transfer whose chunks all come within a second of the first leaves one sample, hence 0,
    // which MeasureTransfer treats as no result.
    if (FSamples.size() < 2) return 0;
    const int64_t Dt = int64_t(FSamples.back().Time - FSamples.front().Time);
    if (Dt <= 0) return 0;
    return (FSamples.back().Bytes - FSamples.front().Bytes) * 1000 / Dt;
}

int64_t TRateSampler::Peak() const
{
    int64_t Best = 0;
    for (size_t i = 1; i < FSamples.size(); ++i) {
        const int64_t Dt = int64_t(FSamples[i].Time - FSamples[i - 1].Time);
        if (Dt > 0) Best = std::max(Best, (FSamples[i].Bytes - FSamples[i - 1].Bytes) * 1000 / Dt);
    }
    return Best;
}

bool PingStats(const std::vector<uint32_t>& Times, uint64_t& Average, uint64_t& Maximum)
{
    Average = Maximum = 0;
    if (Times.empty()) return false;
    uint64_t Sum = 0;
    for (const uint32_t T : Times) {
        Sum += T;
        Maximum = std::max<uint64_t>(Maximum, T);
    }
    // The floor of 1 keeps a reply under a millisecond apart from the 0, 0 that RunPhase reports
    // for a failed phase. Times of 12, 15 and 20 give 47 / 3 = 15 and a maximum of 20.
    Average = std::max<uint64_t>(1, Sum / Times.size());
    Maximum = std::max<uint64_t>(1, Maximum);
    return true;
}

// ---- the worker --------------------------------------------------------------------------------

namespace {

uint32_t DefaultPingTarget()
{
    uint32_t Address;
    std::memcpy(&Address, endpoints::SpeedTestPingAddress, sizeof Address);
    return Address;
}

bool SystemPing(const TIPAddr& Address, uint32_t TimeoutMs, uint32_t& RoundTrip)
{
    uint32_t TTL = 0;
    return PingAddress(Address, TimeoutMs, RoundTrip, TTL);
}

// A member that is missing or not a string reads as empty.
std::string MemberText(const TJsonNode& Object, const char* Name)
{
    const TJsonNode* Node = Object.Find(Name);
    return Node && Node->Kind() == TJsonNodeKind::jkString ? Node->Text() : std::string();
}

} // namespace

TSpeedTest::TSpeedTest(std::unique_ptr<ISpeedHttp> Http)
    : TSignalledThread(true), BaseUrl(endpoints::SpeedTestBaseUrl), PingTarget(DefaultPingTarget()),
      PingFunc(SystemPing), FMeter(std::move(Http))
{
    FMeter.Referer = BaseUrl;
}

TSpeedTest::~TSpeedTest()
{
    Shutdown();
}

void TSpeedTest::Shutdown()
{
    // The flag is raised before anything else, so a handler call that is already queued finds it
    // and does nothing.
    if (FShutDown.exchange(true)) return;
    FMeter.Abort();
    // The wait comes before the removal: once the worker has ended, it can queue nothing more that
    // refers to this object.
    TerminateAndWait();
    // Queued calls are tagged with the thread object.
    platform::TThread::RemoveQueuedEvents(static_cast<platform::TThread*>(this));
}

void TSpeedTest::Start()
{
    // The flag goes first, because a worker woken by the event tests it at once and would go back
    // to sleep on false.
    FStartRequested = true;
    WakeEvent().SetEvent();
}

void TSpeedTest::Abort()
{
    FMeter.Abort();
}

uint32_t TSpeedTest::PhaseElapsedSeconds() const
{
    return uint32_t((GetTickCount64Ms() - FPhaseStart.load()) / 1000);
}

// Queued calls run later on the main thread; one that finds the object shutting down does nothing.
void TSpeedTest::QueueEvent(TSpeedTestNotifyEvent& Event)
{
    // Event refers to a member, so the handler is looked up when the call runs, and the object
    // must outlive the queue entry.
    Queue([this, &Event] {
        if (!FShutDown && Event) Event(*this);
    });
}

void TSpeedTest::Run()
{
    // The referer follows a base address that was changed before the thread started.
    FMeter.Referer = BaseUrl;
    // Without the client's data the thread ends here, and a later Start finds no worker to wake.
    if (!QueryMeta()) {
        QueueEvent(OnMetaFailed);
        return;
    }
    QueueEvent(OnReady);
    while (!Terminated()) {
        if (WakeEvent().WaitFor(platform::InfiniteTimeout) != platform::TWaitResult::wrSignaled) continue;
        if (Terminated()) break;
        // Reading and clearing in one step turns several requests made before this point into a
        // single run.
        if (!FStartRequested.exchange(false)) continue;
        FMeter.Reset();
        QueryMeta();
        // A failed refresh does not stop the run, and its text is wiped here, so an error left
        // afterwards comes from a transfer.
        FErrorText.clear();
        RunPhase(spPing, &TSpeedTest::MeasurePing, OnPing);
        RunPhase(spUpload, &TSpeedTest::MeasureUpload, OnUpload);
        RunPhase(spDownload, &TSpeedTest::MeasureDownload, OnDownload);
        FPhase = spIdle;
        QueueEvent(OnFinished);
    }
}

void TSpeedTest::RunPhase(TSpeedTestPhase Phase, THandler Handler, TSpeedTestValuesEvent& Event)
{
    FPhase = Phase;
    FCurrentRate = 0;
    FPhaseStart = GetTickCount64Ms();
    // A phase without a handler is not measured at all. After an abort the remaining phases leave
    // here without a report, yet Run still queues OnFinished.
    if (Stopped() || !Event) return;
    uint64_t A = 0, B = 0;
    if (!(this->*Handler)(A, B)) A = B = 0;
    // The worker waits, so the owner's record of this phase is complete before the next starts.
    Synchronize([this, &Event, A, B] {
        if (!FShutDown && Event) Event(*this, A, B);
    });
}

bool TSpeedTest::QueryMeta()
{
    std::string Body;
    if (!FMeter.Get(BaseUrl + "meta", Body)) {
        FErrorText = FMeter.ErrorText();
        return false;
    }
    try {
        ReadMeta(Body);
    } catch (const std::exception& E) {
        FErrorText = E.what();
        return false;
    }
    // MemberText turns a missing or mistyped member into empty text without an exception, so such
    // an answer is caught only here.
    if (ColoIata.empty() || ClientIp.empty()) {
        FErrorText = "the service did not name the client's address and its own location";
        return false;
    }
    return true;
}

void TSpeedTest::ReadMeta(const std::string& Body)
{
    TJsonDocument Doc;
    Doc.LoadFromText(Body);
    const TJsonNode* Root = Doc.Root();
    if (Root->Kind() != TJsonNodeKind::jkObject) throw EJsonError("The service's answer is not a JSON object");
    ClientIp = MemberText(*Root, "clientIp");
    IspName = MemberText(*Root, "asOrganization");
    const TJsonNode* Colo = Root->Find("colo");
    if (!Colo || Colo->Kind() != TJsonNodeKind::jkObject)
        throw EJsonError("The service's answer has no \"colo\" object");
    ColoIata = MemberText(*Colo, "iata");
    ColoCity = MemberText(*Colo, "city");
    CountryCode = MemberText(*Colo, "cca2");
}

bool TSpeedTest::MeasurePing(uint64_t& Average, uint64_t& Maximum)
{
    std::vector<uint32_t> Times;
    try {
        const TIPAddr Target = TIPAddr::FromIPv4(PingTarget);
        for (int Attempt = 0; Attempt < 5 && !Stopped(); ++Attempt) {
            uint32_t RoundTrip = 0;
            if (!PingFunc || !PingFunc(Target, 1000, RoundTrip)) continue;
            Times.push_back(RoundTrip);
            // Pings start about a second apart: a reply after 30 ms is followed by a wait of 970.
            // The test also keeps the unsigned subtraction from wrapping.
            if (RoundTrip < 1000) WakeEvent().WaitFor(1000 - RoundTrip);
        }
    } catch (...) {
        // A ping that raised ends the attempts; the replies so far still count.
    }
    return PingStats(Times, Average, Maximum);
}

// The measurement id is the tick count when the address is built.
std::string TSpeedTest::MeasurementUrl(const char* Path) const
{
    return BaseUrl + Path + "?measId=" + std::to_string(GetTickCount64Ms());
}

bool TSpeedTest::MeasureTransfer(bool Upload, uint64_t& Average, uint64_t& Peak)
{
    int64_t Size = 1048576;
    bool Result = false;
    Average = Peak = 0;
    for (int Pass = 0; Pass < 11; ++Pass) {
        const uint64_t PassStart = GetTickCount64Ms();
        TRateSampler Sampler;
        Sampler.OnRate = [this](int64_t Rate) { FCurrentRate = uint64_t(std::max<int64_t>(Rate, 0)); };
        // Doubling comes before the first transfer, so passes carry 2, 4, 8 MiB and so on. With
        // the default limit the eighth moves 268435456 bytes and the ninth is capped at 524288000,
        // which ends the loop.
        Size = std::min<int64_t>(std::max<int64_t>(2 * Size, 1048576), MaxPassSize);
        const TSpeedMeterBytesEvent Handler = [&Sampler](TSpeedMeter&, int32_t Count) { Sampler.AddBytes(Count); };
        const bool Ok = Upload ? FMeter.Post(MeasurementUrl("__up"), Size, Handler)
                               : FMeter.Get(MeasurementUrl("__down") + "&bytes=" + std::to_string(Size), Handler, Size);
        if (Ok) {
            const int64_t A = Sampler.Average(), P = Sampler.Peak();
            // Each successful pass replaces the figures of the one before, so the largest
            // completed pass counts, and a later failure leaves them standing.
            Average = uint64_t(std::max<int64_t>(A, 0));
            Peak = uint64_t(std::max<int64_t>(P, 0));
            Result = A > 0 && P > 0;
        } else {
            FErrorText = FMeter.ErrorText();
        }
        // A pass of ten seconds or more is the last, since the next would move up to twice as
        // much. A byte count other than the requested size ends the phase too.
        if (IsAborted() || !Ok || Size == MaxPassSize || GetTickCount64Ms() - PassStart >= 10000 ||
            FMeter.Bytes() != Size)
            break;
        // Only a pause that runs its full time leads to another pass; a set wake event ends the
        // phase with the figures so far.
        if (WakeEvent().WaitFor(PassPauseMs) != platform::TWaitResult::wrTimeout) break;
    }
    return Result;
}

} // namespace tallyra
