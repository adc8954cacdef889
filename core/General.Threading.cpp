#include "General.Threading.h"

namespace tallyra {

TSignalledThread::TSignalledThread(bool CreateSuspended) : TThread(CreateSuspended, ThreadStackSize) {}

TSignalledThread::~TSignalledThread()
{
    try {
        TerminateAndWait();
    } catch (...) {
        // A destructor must not throw; the thread has ended or was never started.
    }
}

} // namespace tallyra
