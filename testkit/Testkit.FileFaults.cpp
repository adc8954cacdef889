/*
 * Makes a chosen step of the platform's file writes fail, and lists files left behind afterwards.
 * The platform takes a plain function as its hook, so the living object is reached through one
 * global pointer; a second object would take the first one's place. The loop wraps Arm, Fired and
 * Disarm for RunFaultRounds.
 */
#include "Testkit.FileFaults.h"

#include "Rtl.Streams.h"
#include "Testkit.FaultLoop.h"

#include <algorithm>
#include <filesystem>

namespace testkit {

namespace {
std::atomic<TFileFaults*> Active{nullptr};

bool Hook(platform::TFileStep, const std::string& FileName)
{
    TFileFaults* Faults = Active.load();
    return Faults != nullptr && Faults->Fail(FileName);
}
} // namespace

TFileFaults::TFileFaults(std::string Folder) : FFolder(std::move(Folder))
{
    Active = this;
    platform::SetFileFaultHook(Hook);
}

TFileFaults::~TFileFaults()
{
    platform::SetFileFaultHook(nullptr);
    Active = nullptr;
}

void TFileFaults::Arm(int N)
{
    FSteps = 0;
    FFired = false;
    FAt = N;
}

bool TFileFaults::Fail(const std::string& FileName)
{
    // Other files are neither counted nor failed, so unrelated writes do not shift the step
    // numbers.
    if (FileName.compare(0, FFolder.size(), FFolder) != 0) return false;
    const int Step = ++FSteps;
    // Equality makes the fault strike once: with N = 3 the fourth step succeeds again.
    if (FAt == 0 || Step != FAt) return false;
    FFired = true;
    return true;
}

int RunFileFaultLoop(TFileFaults& Faults, const std::function<void()>& Prepare, const std::function<bool()>& Work,
                     const std::function<void(bool Failed, bool Last)>& Check, int Limit)
{
    const TFaultSwitch Fault{"file fault at step", [&](int N) { Faults.Arm(N); }, [&] { return Faults.Fired(); },
                             [&] { Faults.Disarm(); }};
    return RunFaultRounds(Fault, Prepare, Work, Check, Limit);
}

std::string StrayFiles(const std::string& Folder, std::initializer_list<std::string> Keep)
{
    std::string Stray;
    std::error_code Error;
    // With the error code, a folder that cannot be opened gives an empty range and thus an empty
    // result.
    for (const auto& Entry : std::filesystem::directory_iterator(
             std::filesystem::path(std::u8string(Folder.begin(), Folder.end())), Error)) {
        const std::u8string Name = Entry.path().filename().u8string();
        const std::string Text(Name.begin(), Name.end());
        if (std::find(Keep.begin(), Keep.end(), Text) == Keep.end()) Stray += (Stray.empty() ? "" : " ") + Text;
    }
    return Stray;
}

} // namespace testkit
