#include "RealtimeWatch.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

#include <pthread.h>

// The C library's own entry points, which the replacements below forward to.
extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);
extern "C" void __libc_free (void*);

// pthread_mutex_lock itself, under its older versioned name.
extern "C" int plexaRealMutexLock (pthread_mutex_t*);
__asm__ (".symver plexaRealMutexLock, __pthread_mutex_lock@GLIBC_2.2.5");

namespace
{
std::atomic<bool> counting { false };
std::atomic<long> allocations { 0 };
std::atomic<long> lockWaits { 0 };
std::atomic<long> firstAllocationSize { -1 };
thread_local bool watchedByTest = false;

bool isWatchedThread() noexcept
{
    return watchedByTest;
}

void noteAllocation (size_t size) noexcept
{
    if (! counting.load (std::memory_order_relaxed) || ! isWatchedThread())
        return;

    if (allocations.fetch_add (1) == 0)
        firstAllocationSize.store ((long) size);
}
} // namespace

extern "C"
{
void* malloc (size_t size)
{
    noteAllocation (size);
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    noteAllocation (count * size);
    return __libc_calloc (count, size);
}

void* realloc (void* pointer, size_t size)
{
    noteAllocation (size);
    return __libc_realloc (pointer, size);
}

void* memalign (size_t alignment, size_t size)
{
    noteAllocation (size);
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (size_t alignment, size_t size)
{
    noteAllocation (size);
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, size_t alignment, size_t size)
{
    noteAllocation (size);
    auto* p = __libc_memalign (alignment, size);

    if (p == nullptr)
        return ENOMEM;

    *result = p;
    return 0;
}

void free (void* pointer)
{
    __libc_free (pointer);
}

int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    if (counting.load (std::memory_order_relaxed) && isWatchedThread())
    {
        auto result = pthread_mutex_trylock (mutex);

        if (result != EBUSY)
            return result;

        lockWaits.fetch_add (1);
    }

    return plexaRealMutexLock (mutex);
}
}

namespace RealtimeWatch
{
void watchThisThread() { watchedByTest = true; }
void startCounting() { counting.store (true); }
void stopCounting() { counting.store (false); }
long getAllocations() { return allocations.load(); }
long getLockWaits() { return lockWaits.load(); }
long getFirstAllocationSize() { return firstAllocationSize.load(); }
} // namespace RealtimeWatch
