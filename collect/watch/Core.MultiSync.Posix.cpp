// The host build's stand-in for the global mutex: an exclusive lock on a file in the temporary
// folder, which the system drops when its process ends, as Windows abandons a mutex.
#include "Core.MultiSync.h"

#include "Os.Error.h"
#include "Rtl.Exception.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tallyra {

struct TMultiSync::TNative {
    int Fd = -1;
    platform::TEvent StopEvent{false, false};

    ~TNative()
    {
        if (Fd >= 0) close(Fd);
    }
};

TMultiSync::TMultiSync(const std::string& MutexName)
    : TThread(true, ThreadStackSize), FNative(std::make_unique<TNative>())
{
    std::string Path = "/tmp/";
    for (const char C : MutexName) Path += (C == '\\' || C == '/') ? '_' : C;
    Path += ".lock";
    FNative->Fd = open(Path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (FNative->Fd < 0) {
        const int32_t Code = platform::MapErrnoToWin32(errno);
        throw platform::EOSError("open: " + platform::SystemErrorMessage(Code), static_cast<uint32_t>(Code));
    }
    Start();
}

TMultiSync::~TMultiSync()
{
    try {
        TerminateAndWait();
    } catch (...) {
        // A destructor must not throw; the thread has ended.
    }
}

void TMultiSync::TerminatedSet()
{
    FNative->StopEvent.SetEvent();
}

void TMultiSync::Execute()
{
    for (;;) {
        if (flock(FNative->Fd, LOCK_EX | LOCK_NB) == 0) break;
        if (errno != EWOULDBLOCK && errno != EINTR) return;
        if (FNative->StopEvent.WaitFor(100) != platform::TWaitResult::wrTimeout) return;
    }
    FIsCollector = true;
    FNative->StopEvent.WaitFor(platform::InfiniteTimeout);
    flock(FNative->Fd, LOCK_UN); // closing the file drops the lock as well
}

} // namespace tallyra
