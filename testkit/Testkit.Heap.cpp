// Every heap block of the process counted: the bytes live now and the most that were live at once,
// so that a benchmark can state what a document holds and a test what a decoder needed at its peak.
#include "Testkit.Heap.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<size_t> Live{0}, Peak{0};

size_t BlockSize(void* P)
{
#ifdef _WIN32
    return _msize(P);
#else
    return malloc_usable_size(P);
#endif
}

void* Take(size_t N)
{
    void* P = std::malloc(N ? N : 1);
    if (!P) throw std::bad_alloc();
    const size_t Now = Live.fetch_add(BlockSize(P)) + BlockSize(P);
    size_t Seen = Peak.load();
    while (Now > Seen && !Peak.compare_exchange_weak(Seen, Now)) {}
    return P;
}

void Give(void* P) noexcept
{
    if (!P) return;
    Live.fetch_sub(BlockSize(P));
    std::free(P);
}

} // namespace

namespace testkit {

size_t HeapLive()
{
    return Live.load();
}
size_t HeapPeak()
{
    return Peak.load();
}
void ResetHeapPeak()
{
    Peak.store(Live.load());
}

} // namespace testkit

void* operator new(size_t N)
{
    return Take(N);
}
void* operator new[](size_t N)
{
    return Take(N);
}
void operator delete(void* P) noexcept
{
    Give(P);
}
void operator delete[](void* P) noexcept
{
    Give(P);
}
void operator delete(void* P, size_t) noexcept
{
    Give(P);
}
void operator delete[](void* P, size_t) noexcept
{
    Give(P);
}
