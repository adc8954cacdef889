/*
 * Runs an exchange or a wait directly on the calling thread, which blocks until it ends.
 */
#include "GUI.Routers.h"

#include <chrono>
#include <thread>

namespace tallyra {

bool RunSnmpExchangeWaiting(const std::function<bool()>& Exchange, const TSnmpCancelCheck&)
{
    return Exchange();
}

void WaitWithMessages(uint64_t Ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(Ms));
}

} // namespace tallyra
