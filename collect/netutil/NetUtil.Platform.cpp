// Which implementation of the system seam is in use.

#include "NetUtil.h"

#include <atomic>

namespace tallyra {

namespace {
std::atomic<TNetUtilPlatform*> GInstalled{nullptr};
}

TNetUtilPlatform& NetUtilPlatform()
{
    TNetUtilPlatform* Installed = GInstalled.load(std::memory_order_acquire);
    return Installed ? *Installed : DefaultNetUtilPlatform();
}

TNetUtilPlatform* SetNetUtilPlatform(TNetUtilPlatform* Platform)
{
    return GInstalled.exchange(Platform, std::memory_order_acq_rel);
}

} // namespace tallyra
