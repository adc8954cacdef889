/*
 * A worker thread pings a fixed list of public resolvers, keeps the link state in atomics and
 * writes hourly ping sums and finished outages to the database. Run repeats Cycle, which hands its
 * results to RecordPing and RecordDowntime; FinishOutage writes an outage still open when the loop
 * ends. TUptime owns both the thread and the listeners it reports to, and ends the thread before
 * the listeners go. The exports step through a statement the caller has prepared and need no
 * running monitor.
 */
#include "Core.Uptime.h"

#include "Core.DB.h"
#include "Core.Monitoring.Env.h"
#include "Core.MultiSync.h"
#include "Rtl.DateTime.h"

#include <cmath>
#include <exception>
#include <functional>

namespace tallyra {

const std::vector<TIPAddr>& UptimeAddresses()
{
    static const std::vector<TIPAddr> List = [] {
        std::vector<TIPAddr> Result;
        for (const char* Text :
             {"1.1.1.1", "8.8.8.8", "9.9.9.9", "2606:4700:4700::1111", "2001:4860:4860::8888", "2620:fe::fe"}) {
            TIPAddr Addr;
            TryStrToIPAddr(Text, Addr);
            Result.push_back(Addr);
        }
        return Result;
    }();
    return List;
}

TUptimeMonitor::TUptimeMonitor(const TUptimeListeners* Listeners)
    : TSignalledThread(true), FPing(TPing::New()), FListeners(Listeners)
{}

TUptimeMonitor::~TUptimeMonitor()
{
    // The thread must end here, while the members that Cycle uses still exist.
    try {
        TerminateAndWait();
    } catch (...) {
        // A destructor must not throw; the thread has ended or was never started.
    }
    // Closures queued by NotifyListeners hold this pointer. They are removed after the thread has
    // ended, so that none can be queued behind the removal.
    platform::TThread::RemoveQueuedEvents(this);
}

void TUptimeMonitor::RecordPing(uint32_t BestMs)
{
    // One clock reading gives both day and hour, so a record near midnight cannot pair the old day
    // with hour 0.
    const TDateTime Now = platform::Now();
    TTallyraDB& DB = GetDatabase();
    TDBLock Guard(DB);
    // Declared after the lock and so destroyed first: the query is closed while the lock is still
    // held.
    TQueryCloser Closer(DB);
    // The first ping of an hour inserts the row and later ones add to it: 20 ms and then 30 ms
    // leave BEST_PING 20, PING_TOTAL 50 and PING_COUNT 2.
    DB.Prepare("INSERT INTO UPTIME (DAY, HOUR, BEST_PING, PING_TOTAL, PING_COUNT) VALUES (:DAY, :HOUR, :BEST_PING, "
               ":PING_TOTAL, 1) ON CONFLICT(DAY, HOUR) DO UPDATE SET BEST_PING = MIN(BEST_PING, excluded.BEST_PING), "
               "PING_TOTAL = PING_TOTAL + excluded.PING_TOTAL, PING_COUNT = PING_COUNT + 1");
    DB.BindDateByName("DAY", Now);
    DB.BindIntByName("HOUR", platform::HourOf(Now));
    DB.BindInt64ByName("BEST_PING", BestMs);
    DB.BindInt64ByName("PING_TOTAL", BestMs);
    DB.ExecuteStatement();
}

void TUptimeMonitor::RecordDowntime(TDateTime Started, TDateTime Ended)
{
    // Half a millisecond keeps a whole second that the double arithmetic lands just below.
    const double Seconds = (std::fabs(Ended - Started) + 0.5 / 86400000.0) * 86400.0;
    TTallyraDB& DB = GetDatabase();
    TDBLock Guard(DB);
    TQueryCloser Closer(DB);
    DB.Prepare("INSERT OR IGNORE INTO DOWNTIME (DAY, STARTED, DURATION) VALUES (:DAY, :STARTED, :DURATION)");
    DB.BindDateByName("DAY", Started);
    DB.BindTimeByName("STARTED", Started);
    // The cast drops the fraction: 59.9 s is stored as 59.
    DB.BindInt64ByName("DURATION", static_cast<int64_t>(Seconds));
    DB.ExecuteStatement();
}

void TUptimeMonitor::NotifyListeners()
{
    Queue([this] {
        if (FListeners) FListeners->Call(*this);
    });
}

void TUptimeMonitor::Cycle()
{
    uint32_t Answers = 0;
    uint32_t Best = 0;
    for (const TIPAddr& Addr : UptimeAddresses()) {
        if (Terminated()) break;
        uint32_t Rtt = 0, TTL = 0;
        if (FPing && FPing->PingRtt(Addr, PingTimeoutMs, Rtt, TTL)) {
            // Best starts at 0, which no answer could undercut, so the first one is taken as it
            // is: 18, 12 and 25 leave 12.
            if (Answers == 0 || Rtt < Best) Best = Rtt;
            ++Answers;
        }
    }
    // A failed write loses its own record only: the link state moves on all the same, and the first
    // error is raised once the cycle is complete.
    std::exception_ptr Error;
    const auto Record = [&Error, this](const std::function<void()>& Write) {
        try {
            Write();
            NotifyListeners();
        } catch (...) {
            if (!Error) Error = std::current_exception();
        }
    };
    if (Answers > 0) {
        Record([Best] { RecordPing(Best); });
        if (FLinkState != lsUp) {
            if (FLinkState == lsDown) {
                // Read before FStateSince is set to the time the link came back.
                const TDateTime Started = FStateSince;
                Record([Started] { RecordDowntime(Started, platform::Now()); });
            }
            FLinkState = lsUp;
            FStateSince = platform::Now();
        }
    } else if (FLinkState != lsDown) {
        // The outage is written when it ends (or when the monitor stops).
        FLinkState = lsDown;
        FStateSince = platform::Now();
    }
    // NoAnswer is the largest int32_t, so the clamp keeps the conversion from turning negative.
    FLastBestPing = Answers > 0 ? static_cast<int32_t>(std::min<uint32_t>(Best, NoAnswer)) : NoAnswer;
    if (Error) std::rethrow_exception(Error);
}

void TUptimeMonitor::FinishOutage()
{
    if (FLinkState != lsDown) return;
    RecordDowntime(FStateSince, platform::Now());
    // Reached only when the write succeeded; a second call then finds no open outage and writes
    // nothing.
    FLinkState = lsUndetermined;
    NotifyListeners();
}

void TUptimeMonitor::Run()
{
    while (!Terminated()) {
        if (!IsCollectingInstance()) {
            // An instance that does not collect looks again every second; a wake-up leaves the
            // loop but still passes FinishOutage below.
            if (WakeEvent().WaitFor(1000) != platform::TWaitResult::wrTimeout) break;
            continue;
        }
        const uint64_t Started = platform::GetTickCount64Ms();
        try {
            Cycle();
        } catch (...) {
            // A database error loses this cycle's record only; the next cycle tries again.
        }
        const uint64_t Elapsed = platform::GetTickCount64Ms() - Started;
        // The cycle's own time counts towards the 10 seconds: after 6000 ms of pings 4000 remain,
        // and after 10000 or more the next cycle starts at once. The comparison comes first
        // because the unsigned subtraction would wrap.
        if (Elapsed < CycleMs &&
            WakeEvent().WaitFor(static_cast<uint32_t>(CycleMs - Elapsed)) != platform::TWaitResult::wrTimeout)
            break;
    }
    try {
        FinishOutage();
    } catch (...) {
        // The database may already be gone at exit.
    }
}

TUptime::~TUptime()
{
    SetActive(false);
}

void TUptime::SetActive(bool Value)
{
    if (Value == Active()) return;
    if (Value) {
        FMonitor = std::make_unique<TUptimeMonitor>(&Listeners);
        FMonitor->Start();
    } else {
        FMonitor.reset();
    }
}

void TUptimeDataExport::Export(IReportWriter& Writer)
{
    if (Writer.IsHumanReadable()) {
        const std::string Ms = ", " + CollectTranslate("ms");
        Writer.WriteHeader({CollectTranslate("Date"), CollectTranslate("Time"), CollectTranslate("Best ping") + Ms,
                            CollectTranslate("Average ping") + Ms});
    } else {
        Writer.WriteHeader({"date", "time", "ping-best", "ping-average"});
    }
    while (FDB.Step()) {
        Writer.BeginRow();
        Writer.WriteDate(FDB.ColumnDateByName("DAY"));
        Writer.WriteTime(platform::EncodeTime(FDB.ColumnIntByName("HOUR") % 24, 0, 0, 0));
        Writer.WriteInteger(FDB.ColumnIntByName("BEST_PING"));
        const int64_t Count = FDB.ColumnInt64ByName("PING_COUNT");
        // A total of 45 over 2 pings is 22.5 and is written as 22, since nearbyint rounds halves
        // to even by default. A row without pings gives 0 instead of dividing by zero.
        const double Average =
            Count > 0 ? std::nearbyint(static_cast<double>(FDB.ColumnInt64ByName("PING_TOTAL")) / Count) : 0;
        Writer.WriteInt64(static_cast<int64_t>(Average));
        Writer.EndRow();
    }
}

void TDowntimeDataExport::Export(IReportWriter& Writer)
{
    if (Writer.IsHumanReadable())
        Writer.WriteHeader({CollectTranslate("Date"), CollectTranslate("Time"),
                            CollectTranslate("Duration") + ", " + CollectTranslate("s")});
    else
        Writer.WriteHeader({"date", "time", "duration"});
    while (FDB.Step()) {
        Writer.BeginRow();
        Writer.WriteDate(FDB.ColumnDateByName("DAY"));
        Writer.WriteTime(FDB.ColumnTimeByName("STARTED"));
        Writer.WriteInteger(FDB.ColumnIntByName("DURATION"));
        Writer.EndRow();
    }
}

TUptime& Uptime()
{
    static TUptime Instance;
    return Instance;
}

} // namespace tallyra
