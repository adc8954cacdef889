/*
 * Carries one HTTP transfer at a time over an ISpeedHttp client, moving bodies in chunks and
 * counting the bytes. Get and Post lead to Request, which clears the last request's results, sets
 * the deadline and turns exceptions into a failed result; Exchange then connects, sends, and reads
 * the answer. Sending and waiting for the answer go through TRequestCalls, so that the deadline
 * can cut them. Session and connection stay open for the next request to the same host and port,
 * and are dropped when an opened request fails. An abort outlasts the request it stops: new ones
 * are refused until Reset.
 */
#include "Core.SpeedTest.Transport.h"

#include "Rtl.Clock.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace tallyra {

bool IsSuccessStatus(uint32_t Status)
{
    return Status >= 200 && Status <= 299;
}

namespace {

constexpr const char* DeadlineText = "the request took longer than its total time";

// A port text that is not a decimal number within 16 bits leaves the default.
void ParsePort(const std::string& Text, uint16_t& Port)
{
    // Five digits at most also keep Value from overflowing. "00080" gives 80, while "000080" is
    // refused for its length.
    if (Text.empty() || Text.size() > 5) return;
    uint32_t Value = 0;
    for (const char C : Text) {
        if (C < '0' || C > '9') return;
        Value = Value * 10 + uint32_t(C - '0');
    }
    // 65535 is taken; 70000 leaves Port as it was.
    if (Value <= 65535) Port = uint16_t(Value);
}

// The zeros an upload sends, kept for the life of the process: a write left running past its
// request (below) may still read them after the meter is gone.
const std::vector<uint8_t>& UploadZeros()
{
    // One chunk is enough, since SendBody sends every chunk from the start of this buffer.
    static const std::vector<uint8_t> Zeros(TSpeedMeter::ChunkSize);
    return Zeros;
}

} // namespace

// One request's calls under its total time. A call that can outlast every per-call time-out (the
// wait for the response headers, which header lines without end hold; the write of a chunk to a
// server that reads a byte at a time) runs on a thread of the request's own while the meter waits
// for it up to the deadline. Then the request is closed under it, which ends a WinHTTP call; Wine's
// goes on until the server stops, so after a short grace the call is left to finish on its thread,
// which holds on to all it uses.
class TSpeedMeter::TRequestCalls {
public:
    using TCall = std::function<bool(ISpeedHttp& Http, ISpeedHttp::THandle Request)>;

    // Takes over Request, which Close or the destructor closes. Deadline is a tick count in
    // milliseconds, 0 for none.
    TRequestCalls(std::shared_ptr<ISpeedHttp> Http, ISpeedHttp::THandle Request, uint64_t Deadline)
        : FHttp(std::move(Http)), FRequest(Request), FDeadline(Deadline)
    {}
    ~TRequestCalls()
    {
        // The worker is joined before the handle is closed, so no call is still using it. After a
        // cut that left the worker running there is nothing to join, as StopWorker has already let
        // go of it.
        StopWorker();
        Close();
    }
    TRequestCalls(const TRequestCalls&) = delete;
    TRequestCalls& operator=(const TRequestCalls&) = delete;

    // The call's result; on false, Error is the system's text, or the deadline's when it was cut.
    bool Run(TCall Call, std::string& Error)
    {
        // Without a deadline the call runs right here and no thread is made. After a cut the
        // request is closed, so later calls fail at once without reaching the client.
        if (FDeadline == 0 || FCut) {
            const bool Result = !FCut && Call(*FHttp, FRequest);
            if (!Result) Error = FCut ? DeadlineText : FHttp->LastErrorText();
            return Result;
        }
        StartWorker();
        std::unique_lock<std::mutex> Guard(FState->Lock);
        FState->Call = std::move(Call);
        // Cleared under the lock along with setting the call; otherwise the wait below could take
        // the previous call's result for this one's.
        FState->Done = false;
        FState->Wake.notify_all();
        const uint64_t Now = platform::GetTickCount64Ms();
        // The test keeps the unsigned subtraction from wrapping: with a deadline of 60000 and a
        // tick count of 60005 the wait is 0, not a huge number.
        const auto Left = std::chrono::milliseconds(FDeadline > Now ? FDeadline - Now : 0);
        if (FState->Wake.wait_for(Guard, Left, [&] { return FState->Done; })) {
            // An exception thrown by the call on the worker goes on here, on the meter's thread,
            // where Exchange cleans up after it.
            if (FState->Failure) std::rethrow_exception(std::exchange(FState->Failure, nullptr));
            if (!FState->Result) Error = FState->Error;
            return FState->Result;
        }
        // Unlocked during the close, so that a worker whose call ends meanwhile can store its
        // result.
        Guard.unlock();
        FCut = true;
        Close();
        Guard.lock();
        const bool Ended =
            FState->Wake.wait_for(Guard, std::chrono::milliseconds(CutGraceMs), [&] { return FState->Done; });
        Guard.unlock();
        if (!Ended) {
            // Ends its loop once the call returns; everything it touches is its own or shared.
            StopWorker(false);
        }
        // A call that ends within the grace still counts as cut, even if it succeeded.
        Error = DeadlineText;
        return false;
    }

    // The deadline cut a call.
    bool Cut() const { return FCut; }
    void Close()
    {
        // Clearing the handle afterwards makes a second Close harmless: the destructor calls it
        // again after Exchange or a cut has done so.
        if (FRequest) FHttp->CloseHandle(FRequest);
        FRequest = nullptr;
    }

private:
    static constexpr int CutGraceMs = 1000;

    // Shared by the meter's thread and the worker, with Lock guarding every field. Each side holds
    // a shared pointer, so a detached worker can still store its result after the request object
    // is gone.
    struct TState {
        std::mutex Lock;
        std::condition_variable Wake;
        TCall Call;
        bool Done = true;
        bool Result = false;
        std::string Error;
        std::exception_ptr Failure;
        bool Quit = false;
    };

    void StartWorker()
    {
        if (FState) return;
        FState = std::make_shared<TState>();
        // Captures copies and not this, because a detached worker can outlive the object.
        FWorker = std::thread([Http = FHttp, Request = FRequest, State = FState] {
            std::unique_lock<std::mutex> Guard(State->Lock);
            for (;;) {
                // Both sides wait on the same condition variable, so each tests its own condition.
                // A call handed over before the worker gets here is found by the test, without
                // needing the notification.
                State->Wake.wait(Guard, [&] { return State->Quit || State->Call; });
                if (!State->Call) return;
                const TCall Call = std::move(State->Call);
                // A moved-from function may still hold its target; without this the loop could run
                // the same call twice.
                State->Call = nullptr;
                // The call runs unlocked, since the timed wait in Run must take the lock again
                // before it can return at the deadline.
                Guard.unlock();
                bool Result = false;
                std::string Text;
                std::exception_ptr Failure;
                try {
                    Result = Call(*Http, Request);
                    // Read on the thread that made the call, because Windows keeps the last error
                    // per thread.
                    if (!Result) Text = Http->LastErrorText();
                } catch (...) {
                    Failure = std::current_exception();
                }
                Guard.lock();
                State->Result = Result;
                State->Error = std::move(Text);
                State->Failure = Failure;
                State->Done = true;
                State->Wake.notify_all();
            }
        });
    }

    void StopWorker(bool Wait = true)
    {
        if (!FState) return;
        {
            std::lock_guard<std::mutex> Guard(FState->Lock);
            // Set under the lock, so it cannot fall between the worker's test and its sleep and be
            // missed.
            FState->Quit = true;
        }
        FState->Wake.notify_all();
        if (Wait)
            FWorker.join();
        else
            FWorker.detach();
        // Marks the worker as gone, so a later StopWorker returns at once and does not join a
        // detached thread.
        FState.reset();
    }

    std::shared_ptr<ISpeedHttp> FHttp;
    ISpeedHttp::THandle FRequest;
    uint64_t FDeadline;
    bool FCut = false;
    std::shared_ptr<TState> FState;
    std::thread FWorker;
};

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
        // For "[::1]:8080" Close is 4, the port text starts at 6 and the host is the 3 characters
        // from 1, "::1". Without a closing bracket the text stays whole as the host.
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
    // The first error of a request wins, so the specific cause set deep in a transfer survives the
    // general texts set on the way out.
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
        // Request, which normally clears the old text, is not reached here, and SetError would
        // keep it.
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
    // Counted from before the connect: at tick 5000 with 60 seconds the deadline is 65000.
    FDeadline = TotalTimeout > 0 ? platform::GetTickCount64Ms() + uint64_t(TotalTimeout) * 1000 : 0;
    bool Result = false;
    try {
        Result = Exchange(Verb, Url, Size, Body, Limit);
    } catch (...) {
        SetError("transport fault");
        Result = false;
    }
    // Releases the handler and whatever it captured as soon as the request ends.
    FOnBytes = nullptr;
    if (!Result && Body) Body->clear();
    return Result;
}

void TSpeedMeter::Disconnect()
{
    // The connection was made from the session, so it is closed first.
    if (FConnection) FHttp->CloseHandle(FConnection);
    FConnection = nullptr;
    if (FSession) FHttp->CloseHandle(FSession);
    FSession = nullptr;
    FConnectedHost.clear();
    FConnectedPort = 0;
}

bool TSpeedMeter::Connect(const std::string& Host, uint16_t Port)
{
    // Another host or port drops the session too; both are made anew below.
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
    SetError(DeadlineText);
    return true;
}

void TSpeedMeter::CountBytes(int32_t Count)
{
    FBytes += Count;
    if (!FOnBytes) return;
    try {
        FOnBytes(*this, Count);
    } catch (...) {
        // The exception stops here; the send and read loops see the flag through Stopping before
        // their next chunk.
        FHandlerFailed = true;
        SetError("the byte handler failed");
    }
}

bool TSpeedMeter::SendBody(TRequestCalls& Calls, int64_t Size)
{
    const uint8_t* const Zeros = UploadZeros().data();
    int64_t Sent = 0;
    while (Sent < Size) {
        if (Stopping() || PastDeadline()) return false;
        // 600000 bytes go out as 262144, 262144 and 75712.
        const uint32_t Chunk = uint32_t(std::min<int64_t>(ChunkSize, Size - Sent));
        uint32_t Done = 0;
        while (Done < Chunk) {
            // On the heap and shared with the call, which may still write the count after this
            // method has returned at the deadline.
            auto Written = std::make_shared<uint32_t>(0);
            std::string Error;
            const bool Ok = Calls.Run(
                [Data = Zeros + Done, Count = Chunk - Done, Written](ISpeedHttp& Http, ISpeedHttp::THandle Request) {
                    return Http.WriteData(Request, Data, Count, *Written);
                },
                Error);
            // A write that succeeds with zero bytes is a failure too, or the inner loop would
            // never end.
            if (!Ok || *Written == 0) {
                SetError(IsAborted() ? "aborted" : Error);
                return false;
            }
            Done += *Written;
        }
        Sent += Chunk;
        CountBytes(int32_t(Chunk));
    }
    return true;
}

bool TSpeedMeter::Exchange(const char* Verb, const std::string& Url, int64_t Size, std::string* Body, int64_t Limit)
{
    // The length is passed on as 32 bits; 4294967296 would turn into 0.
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
    // From here on Calls owns the request handle.
    TRequestCalls Calls(FHttp, Request, FDeadline);
    try {
        // Failing to switch cookies and redirects off leaves the request as the system makes it.
        (void)FHttp->DisableCookiesAndRedirects(Request);
        if (!Referer.empty()) (void)FHttp->AddHeader(Request, "Referer: " + Referer);
        // Run as a lambda so that each failing step can simply return and still reach the common
        // clean-up below.
        Result = [&] {
            std::string Error;
            // Wine's send reads the response head too when no body follows.
            if (!Calls.Run([Length = uint32_t(Size)](ISpeedHttp& Http,
                                                     ISpeedHttp::THandle R) { return Http.SendRequest(R, Length); },
                           Error)) {
                SetError(Error);
                return false;
            }
            if (Size > 0 && !SendBody(Calls, Size)) {
                if (IsAborted()) SetError("aborted");
                return false;
            }
            if (!Calls.Run([](ISpeedHttp& Http, ISpeedHttp::THandle R) { return Http.ReceiveResponse(R); }, Error)) {
                SetError(Error);
                return false;
            }
            if (PastDeadline()) return false;
            uint32_t Status = 0;
            if (FHttp->QueryStatusCode(Request, Status)) FStatusCode = Status;
            const bool Success = IsSuccessStatus(FStatusCode);
            // Only a successful download is counted here. For an upload the bytes were counted as
            // sent, and its answer must not add to them.
            const bool Counting = Size == 0 && Success;
            uint32_t Length32 = 0;
            // -1 means the answer gave no usable length.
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
                    // Not yet a failure: the length test below may find that the whole body had
                    // already arrived.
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
                // Checked before counting, so the chunk that passes the limit never reaches the
                // handler. A body of exactly Limit bytes passes.
                if (Limit != NoLimit && Received > Limit) {
                    SetError("the response body is too large");
                    return false;
                }
                if (Counting) CountBytes(int32_t(Read));
            }
            // A stated length alone decides: of 1000 bytes, 900 and a clean end is short, while
            // 1000 and then a read error is complete. Without one, only a read of zero bytes
            // completes the body.
            if (Expected >= 0) Complete = Received >= Expected;
            if (!Complete || !Success) {
                SetError(!Success ? "unexpected HTTP status" : "the transfer was cut short");
                return false;
            }
            // Handed over only now, so the caller never gets part of a body.
            if (Body) *Body = std::move(Collected);
            return true;
        }();
    } catch (...) {
        // Closed before Disconnect, ahead of the connection it belongs to; the destructor of Calls
        // would come too late for that.
        Calls.Close();
        Disconnect();
        throw;
    }
    Calls.Close();
    // A read error drops the connection even when the body was complete, so the next request
    // starts on a fresh one.
    if (!Result || ReadFailed || Calls.Cut()) Disconnect();
    return Result;
}

} // namespace tallyra
