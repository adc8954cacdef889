/*
 * Keeps the process's single election and answers whether this instance collects, from an
 * installed query if there is one, else from the election, which that question starts when none is
 * running.
 */
#include "Core.MultiSync.h"

#include <mutex>

namespace tallyra {

const char* const TMultiSync::DefaultMutexName = "Global\\TMultiSyncTallyra";

namespace {

std::mutex GSingletonLock;
std::unique_ptr<TMultiSync> GMultiSync;
std::atomic<TCollectorQuery> GCollectorQuery{nullptr};

} // namespace

TMultiSync& GetMultiSync()
{
    std::lock_guard<std::mutex> Guard(GSingletonLock);
    if (!GMultiSync) GMultiSync = std::make_unique<TMultiSync>();
    return *GMultiSync;
}

void FreeMultiSync()
{
    // Destroyed after the lock is released, because the destructor waits for the election's
    // thread.
    std::unique_ptr<TMultiSync> Old;
    {
        std::lock_guard<std::mutex> Guard(GSingletonLock);
        Old = std::move(GMultiSync);
    }
}

void SetCollectorQuery(TCollectorQuery Query)
{
    GCollectorQuery = Query;
}

bool IsCollectingInstance()
{
    if (const TCollectorQuery Query = GCollectorQuery.load()) return Query();
    return GetMultiSync().IsCollector();
}

} // namespace tallyra
