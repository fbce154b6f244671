#include "RealtimeWatch.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>

#include <execinfo.h>
#include <pthread.h>
#include <unistd.h>

// The C library's own entry points, which the replacements below forward to.
extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);
extern "C" void __libc_free (void*);

// The pthread lock functions themselves, under their older versioned names.
extern "C" int plexaRealMutexLock (pthread_mutex_t*);
extern "C" int plexaRealMutexTryLock (pthread_mutex_t*);
extern "C" int plexaRealRwLockRead (pthread_rwlock_t*);
extern "C" int plexaRealRwLockWrite (pthread_rwlock_t*);
extern "C" int plexaRealRwLockTryRead (pthread_rwlock_t*);
extern "C" int plexaRealRwLockTryWrite (pthread_rwlock_t*);
__asm__ (".symver plexaRealMutexLock, __pthread_mutex_lock@GLIBC_2.2.5");
__asm__ (".symver plexaRealMutexTryLock, __pthread_mutex_trylock@GLIBC_2.2.5");
__asm__ (".symver plexaRealRwLockRead, __pthread_rwlock_rdlock@GLIBC_2.2.5");
__asm__ (".symver plexaRealRwLockWrite, __pthread_rwlock_wrlock@GLIBC_2.2.5");
__asm__ (".symver plexaRealRwLockTryRead, __pthread_rwlock_tryrdlock@GLIBC_2.2.5");
__asm__ (".symver plexaRealRwLockTryWrite, __pthread_rwlock_trywrlock@GLIBC_2.2.5");

namespace
{
enum class Kind
{
    allocation,
    lock,
    post
};

// A place in the code where counted events happened: the call stack of the
// first one, and how many happened there.
struct Site
{
    Kind kind = Kind::allocation;
    long size = 0;
    long count = 0;
    int numFrames = 0;
    std::array<void*, 24> frames {};
};

constexpr int maxSites = 16;
constexpr int framesCompared = 6;
constexpr int maxQueueLocks = 8;

std::atomic<bool> counting { false };
std::atomic<long> allocations { 0 };
std::atomic<long> locks { 0 };
std::atomic<long> posts { 0 };

std::array<Site, maxSites> sites;
int numSites = 0;
std::atomic_flag sitesBusy = ATOMIC_FLAG_INIT;

std::array<std::atomic<const void*>, maxQueueLocks> queueLocks {};
std::atomic<int> numQueueLocks { 0 };

thread_local bool watchedByTest = false;
thread_local bool learningQueue = false;
thread_local bool locksNotCounted = false;
// Set while a hook records a stack, which may itself allocate or lock.
thread_local bool insideHook = false;

bool isCounted() noexcept
{
    return watchedByTest && ! insideHook && counting.load (std::memory_order_relaxed);
}

void record (Kind kind, long size) noexcept
{
    insideHook = true;
    std::array<void*, 24> frames {};
    const auto numFrames = backtrace (frames.data(), (int) frames.size());

    while (sitesBusy.test_and_set (std::memory_order_acquire))
    {
    }

    auto matches = [&] (const Site& site)
    {
        if (site.kind != kind || site.numFrames != numFrames)
            return false;

        for (int f = 0; f < std::min (numFrames, framesCompared); ++f)
            if (site.frames[(size_t) f] != frames[(size_t) f])
                return false;

        return true;
    };

    auto found = false;

    for (int i = 0; i < numSites && ! found; ++i)
        if (matches (sites[(size_t) i]))
            found = ++sites[(size_t) i].count > 0;

    if (! found && numSites < maxSites)
        sites[(size_t) numSites++] = { kind, size, 1, numFrames, frames };

    sitesBusy.clear (std::memory_order_release);
    insideHook = false;
}

void noteAllocation (size_t size) noexcept
{
    if (! isCounted())
        return;

    allocations.fetch_add (1);
    record (Kind::allocation, (long) size);
}

bool isQueueLock (const void* lock) noexcept
{
    for (int i = 0; i < numQueueLocks.load(); ++i)
        if (queueLocks[(size_t) i].load() == lock)
            return true;

    return false;
}

void noteLock (const void* lock) noexcept
{
    if (learningQueue)
    {
        auto index = numQueueLocks.load();

        if (index < maxQueueLocks && ! isQueueLock (lock))
        {
            queueLocks[(size_t) index].store (lock);
            numQueueLocks.store (index + 1);
        }
    }

    if (! isCounted())
        return;

    const auto isPost = isQueueLock (lock);

    if (locksNotCounted && ! isPost)
        return;

    locks.fetch_add (1);

    if (isPost)
        posts.fetch_add (1);

    record (isPost ? Kind::post : Kind::lock, 0);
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
    noteLock (mutex);
    return plexaRealMutexLock (mutex);
}

int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    noteLock (mutex);
    return plexaRealMutexTryLock (mutex);
}

int pthread_rwlock_rdlock (pthread_rwlock_t* lock)
{
    noteLock (lock);
    return plexaRealRwLockRead (lock);
}

int pthread_rwlock_wrlock (pthread_rwlock_t* lock)
{
    noteLock (lock);
    return plexaRealRwLockWrite (lock);
}

int pthread_rwlock_tryrdlock (pthread_rwlock_t* lock)
{
    noteLock (lock);
    return plexaRealRwLockTryRead (lock);
}

int pthread_rwlock_trywrlock (pthread_rwlock_t* lock)
{
    noteLock (lock);
    return plexaRealRwLockTryWrite (lock);
}
}

namespace RealtimeWatch
{
void watchThisThread()
{
    watchedByTest = true;
}

void startCounting()
{
    // The first stack walk loads the unwinder, which allocates; not on a
    // watched thread's count.
    void* frame = nullptr;
    backtrace (&frame, 1);

    allocations.store (0);
    locks.store (0);
    posts.store (0);
    numSites = 0;
    counting.store (true);
}

void stopCounting()
{
    counting.store (false);
}

Counts getCounts()
{
    return { allocations.load(), locks.load(), posts.load() };
}

ScopedLocksNotCounted::ScopedLocksNotCounted()
{
    locksNotCounted = true;
}

ScopedLocksNotCounted::~ScopedLocksNotCounted()
{
    locksNotCounted = false;
}

void learnMessageQueue()
{
    learningQueue = true;
    juce::MessageManager::callAsync ([] {});
    learningQueue = false;
}

std::string describeFirstEvents()
{
    std::string text;

    for (int i = 0; i < numSites; ++i)
    {
        const auto& site = sites[(size_t) i];
        text += std::to_string (site.count) + " x ";
        text += site.kind == Kind::allocation ? "allocation (first of " + std::to_string (site.size) + " bytes)"
                : site.kind == Kind::post     ? std::string ("message post")
                                              : std::string ("lock");
        text += ":\n";

        if (auto** lines = backtrace_symbols (site.frames.data(), site.numFrames))
        {
            for (int f = 2; f < site.numFrames; ++f)
                text += std::string ("    ") + lines[f] + "\n";

            __libc_free (lines);
        }
    }

    return text;
}
} // namespace RealtimeWatch
