#include "Core.Adapters.h"

#include "Core.DB.h"
#include "Core.Monitoring.Env.h"

#include <cmath>

namespace tallyra {

TAdapterItem::TAdapterItem() = default;

TAdapterItem::~TAdapterItem() = default;

void TAdapterItem::SetActive(bool Value)
{
    if (FActive == Value) return;
    FActive = Value;
    if (!IsRemote()) return;
    if (!Value) {
        FDevice.reset();
        return;
    }
    CounterState.Clear();
    LastSampleTime = 0;
    FRejectedConfig.clear();
    // Without a registered worker (its layer not linked) the item stays active and reports failed.
    FDevice = CreateRemoteDevice(Kind);
    if (FDevice) {
        FDevice->SetConfig(Name);
        FDevice->Start();
    }
}

std::string TAdapterItem::GetDisplayName() const
{
    if (Kind == akApplications) return CollectTranslate("Applications");
    return Description;
}

bool TAdapterItem::DeviceFailed() const
{
    if (!FActive || !IsRemote()) return false;
    return !FDevice || FDevice->Failed();
}

void TAdapterItem::AddSample(const TDeviceSample& Sample)
{
    const TCounterDelta Delta = TCounterState::Apply(CounterState, Sample);
    // Whole milliseconds, so that a gap of exactly 15 s is not pushed over by the date arithmetic.
    const bool Gap = LastSampleTime != 0 &&
                     std::llround(std::fabs(Sample.Time - LastSampleTime) * 86400000.0) > SampleGapSeconds * 1000;
    LastSampleTime = Sample.Time;
    PendingIn += Delta.Received;
    SessionIn += Delta.Received;
    PendingOut += Delta.Sent;
    SessionOut += Delta.Sent;
    if (Gap) {
        PushZero();
    } else {
        InHistory.Push(Delta.Received);
        OutHistory.Push(Delta.Sent);
    }
}

void TAdapterItem::Poll()
{
    TDeviceSample Sample;
    if (FDevice && FDevice->TakeSample(Sample))
        AddSample(Sample);
    else
        PushZero();
    FollowConfig();
}

void TAdapterItem::PushZero()
{
    InHistory.Push(0);
    OutHistory.Push(0);
}

void TAdapterItem::FollowConfig()
{
    if (!FDevice) return;
    const std::string Config = FDevice->GetConfig();
    if (Config == Name || Config.empty() || Config == FRejectedConfig) return;
    try {
        RenameInDatabase(Config);
        FRejectedConfig.clear();
    } catch (...) {
        // Two sources that adopt one gateway cannot share its name: keep the old name and say so
        // once, instead of failing every second.
        FRejectedConfig = Config;
        throw;
    }
}

void TAdapterItem::RenameInDatabase(const std::string& NewName)
{
    TTallyraDB& DB = GetDatabase();
    TDBLock Guard(DB);
    TQueryCloser Closer(DB);
    DB.Prepare("UPDATE ADAPTER SET NAME = :NEW WHERE NAME = :OLD");
    DB.BindTextByName("OLD", Name);
    DB.BindTextByName("NEW", NewName);
    DB.ExecuteStatement();
    Name = NewName;
}

void TAdapterItem::Rename(const std::string& NewName)
{
    const bool WasActive = FActive;
    SetActive(false);
    try {
        RenameInDatabase(NewName);
    } catch (...) {
        SetActive(WasActive);
        throw;
    }
    SetActive(WasActive);
}

void TAdapterItem::SetPending(uint64_t Received, uint64_t Sent)
{
    PendingIn = Received;
    PendingOut = Sent;
}

void TAdapterItem::ClearPending()
{
    PendingIn = 0;
    PendingOut = 0;
}

void TAdapterItem::Reset()
{
    PendingIn = PendingOut = SessionIn = SessionOut = 0;
    CounterState.Clear();
    LastSampleTime = 0;
    InHistory.Clear();
    OutHistory.Clear();
    if (FActive && FDevice) FDevice->Reset();
}

void TAdapterItem::GetHistories(TTrafficHistory& Received, TTrafficHistory& Sent) const
{
    Received = InHistory;
    Sent = OutHistory;
}

} // namespace tallyra
