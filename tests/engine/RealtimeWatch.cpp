/*
 * Counts heap allocations, lock calls and message posts made on chosen threads, by defining the C
 * library's allocation and pthread lock functions itself and forwarding each call to the library.
 * A hook notes the event first, and it counts only while counting is on and the thread has called
 * watchThisThread. Each counted event also goes into a small table of call stacks shared by all
 * threads, which describeFirstEvents turns into text. Locks taken from one watched module's code
 * are tallied apart, with a note of whether other threads took the same mutex. The module and the
 * message queue have to be learned before startCounting for their events to be told apart; the
 * figures are read after stopCounting.
 */
#include "RealtimeWatch.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>

#include <cstdint>
#include <cstring>

#include <string>
#include <vector>

#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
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
// Each alias binds to glibc's versioned symbol, so a hook can reach the library's function.
// Calling pthread_mutex_lock by its plain name from its own replacement would recurse without end.
__asm__(".symver plexaRealMutexLock, __pthread_mutex_lock@GLIBC_2.2.5");
__asm__(".symver plexaRealMutexTryLock, __pthread_mutex_trylock@GLIBC_2.2.5");
__asm__(".symver plexaRealRwLockRead, __pthread_rwlock_rdlock@GLIBC_2.2.5");
__asm__(".symver plexaRealRwLockWrite, __pthread_rwlock_wrlock@GLIBC_2.2.5");
__asm__(".symver plexaRealRwLockTryRead, __pthread_rwlock_tryrdlock@GLIBC_2.2.5");
__asm__(".symver plexaRealRwLockTryWrite, __pthread_rwlock_trywrlock@GLIBC_2.2.5");

namespace
{
// A post is a lock call on a mutex learned as the message queue's; a moduleLock is one made
// directly from the watched module with the plug-in's own code on the stack.
enum class Kind
{
    allocation,
    lock,
    post,
    moduleLock
};

// A place in the code where counted events happened: the call stack of the
// first one, and how many happened there.
struct Site
{
    Kind kind = Kind::allocation;
    // Bytes asked for by the first allocation, or the mutex address for a moduleLock; zero for the
    // other kinds.
    long size = 0;
    long count = 0;
    int numFrames = 0;
    std::array<void*, 24> frames{};
};

constexpr int maxSites = 16;
// Only this many innermost frames are compared when stacks are matched, so callers that differ
// further out share one site.
constexpr int framesCompared = 6;
constexpr int maxQueueLocks = 8;

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
std::atomic<long> locks{0};
std::atomic<long> posts{0};

// The table and numSites are written by record under the sitesBusy spin flag. Entries from
// numSites onwards are left over or empty.
std::array<Site, maxSites> sites;
int numSites = 0;
std::atomic_flag sitesBusy = ATOMIC_FLAG_INIT;

std::array<std::atomic<const void*>, maxQueueLocks> queueLocks{};
std::atomic<int> numQueueLocks{0};

// The watched module's code, and the mutexes seen locked there on watched
// threads and elsewhere (open addressing on the mutex address;
// a full table stops noting new ones).
std::atomic<std::uintptr_t> moduleStart{0}, moduleEnd{0};
std::atomic<long> moduleLocks{0};
std::atomic<long> moduleFrameworkLocks{0};

struct SeenMutex
{
    // Null marks a free slot. Once claimed, a slot keeps its address for the life of the process,
    // which is what lets a probe stop at the first null.
    std::atomic<const void*> mutex{nullptr};
    std::atomic<long> moduleLocks{0};
    std::atomic<bool> lockedElsewhere{false};
    // Where another thread took it first after a watched thread had.
    std::atomic<bool> elsewhereRecorded{false};
    int numElsewhereFrames = 0;
    std::array<void*, 16> elsewhereFrames{};
};

constexpr size_t numSeenMutexes = 8192;
std::array<SeenMutex, numSeenMutexes> seenMutexes;

// Finds the mutex's slot or claims one for it, without a lock, so it can run inside the lock
// hooks. Returns null only when every slot belongs to another mutex.
SeenMutex* findSeen (const void* mutex) noexcept
{
    // The low three bits are dropped since they hardly vary between aligned mutexes. Address 65600
    // gives 8200, and modulo 8192 that is slot 8; if another mutex holds it, the probe goes on to
    // slot 9.
    auto index = (reinterpret_cast<std::uintptr_t> (mutex) >> 3) % numSeenMutexes;

    for (size_t probe = 0; probe < numSeenMutexes; ++probe, index = (index + 1) % numSeenMutexes)
    {
        auto& slot = seenMutexes[index];
        auto* held = slot.mutex.load();

        if (held == mutex)
            return &slot;

        if (held == nullptr)
        {
            // A failed exchange puts the slot's present value into held. If another thread has
            // just claimed it for this same mutex, the slot is still the right one; otherwise the
            // probe moves on.
            if (slot.mutex.compare_exchange_strong (held, mutex) || held == mutex)
                return &slot;
        }
    }

    return nullptr;
}

bool isInModule (const void* address) noexcept
{
    const auto a = reinterpret_cast<std::uintptr_t> (address);
    // The end is exclusive. With both bounds at zero, as before a module is found, no address
    // matches.
    return a >= moduleStart.load (std::memory_order_relaxed) && a < moduleEnd.load (std::memory_order_relaxed);
}

// The module's functions from its symbol table (its dynamic one shows only
// its entry points), sorted by address, each marked as the framework's (the
// framework, the plug-in SDK and the C++ library) or the plug-in's own. Read
// once by watchModule, before counting.
struct ModuleFunction
{
    std::uintptr_t start = 0, end = 0;
    bool framework = false;
};

std::vector<ModuleFunction> moduleFunctions;
std::atomic<bool> haveModuleFunctions{false};

bool isFrameworkSymbol (const char* name) noexcept
{
    // These are prefixes of mangled names, so a member of namespace juce matches by its leading
    // "_ZN4juce". The last entry takes in every name that begins with two underscores.
    for (const auto* prefix : {"_ZN4juce", "_ZNK4juce", "_ZZN4juce", "_ZZNK4juce", "_ZN9Steinberg", "_ZNK9Steinberg", "_ZZN9Steinberg", "_ZNSt", "_ZNKSt", "_ZSt", "_ZN9__gnu_cxx", "_ZNK9__gnu_cxx", "_ZThn", "_ZTv", "__"})
        if (std::strncmp (name, prefix, std::strlen (prefix)) == 0)
            return true;

    // The module's shell between the host and the framework's wrapper (its
    // factory, component and views; the LV2 entry points and their runs)
    // calls the wrapper as a host does: what the wrapper locks below it is
    // the wrapper's, as under a host's call.
    for (const auto* shell : {"PiecewiseComponent", "HostSafe", "ModuleFactory", "PiecewiseRun", "Lv2Entry"})
        if (std::strstr (name, shell) != nullptr)
            return true;

    return false;
}

// Fills the table from the module's file on disk. If the file can't be opened or mapped, or has no
// symbol table, the table stays empty and watchModule leaves haveModuleFunctions false.
void readModuleFunctions (const char* path, std::uintptr_t base)
{
    moduleFunctions.clear();
    const auto fd = open (path, O_RDONLY);

    if (fd < 0)
        return;

    struct stat info
    {
    };
    fstat (fd, &info);
    auto* file = static_cast<const char*> (mmap (nullptr, (size_t) info.st_size, PROT_READ, MAP_PRIVATE, fd, 0));
    // The mapping outlives the descriptor, so it can be closed here.
    close (fd);

    if (file == MAP_FAILED)
        return;

    const auto& header = *reinterpret_cast<const ElfW (Ehdr)*> (file);
    const auto* sections = reinterpret_cast<const ElfW (Shdr)*> (file + header.e_shoff);

    for (int i = 0; i < header.e_shnum; ++i)
    {
        if (sections[i].sh_type != SHT_SYMTAB)
            continue;

        const auto* symbols = reinterpret_cast<const ElfW (Sym)*> (file + sections[i].sh_offset);
        // A symbol table's sh_link is the index of the section holding its names; st_name is an
        // offset into that.
        const auto* names = file + sections[sections[i].sh_link].sh_offset;
        const auto count = sections[i].sh_size / sizeof (ElfW (Sym));

        // Symbol values are relative to the load address. With base 0x7000, value 0x120 and size
        // 0x30 the entry covers 0x7120 up to, not including, 0x7150, which can be compared
        // directly with stack addresses.
        for (size_t s = 0; s < count; ++s)
            if (ELF64_ST_TYPE (symbols[s].st_info) == STT_FUNC && symbols[s].st_size > 0)
                moduleFunctions.push_back ({base + symbols[s].st_value, base + symbols[s].st_value + symbols[s].st_size, isFrameworkSymbol (names + symbols[s].st_name)});
    }

    munmap (const_cast<char*> (file), (size_t) info.st_size);
    // stackHasOwnCode searches by halving and depends on this order.
    std::sort (moduleFunctions.begin(), moduleFunctions.end(), [] (auto& a, auto& b)
               { return a.start < b.start; });
}

// Whether any of the module's frames of the calling thread's stack is the
// plug-in's own code. Without a symbol table every lock counts as its own.
bool stackHasOwnCode() noexcept
{
    if (! haveModuleFunctions.load())
        return true;

    std::array<void*, 32> frames{};
    const auto numFrames = backtrace (frames.data(), (int) frames.size());

    for (int f = 0; f < numFrames; ++f)
    {
        const auto address = reinterpret_cast<std::uintptr_t> (frames[(size_t) f]);

        if (! isInModule (frames[(size_t) f]))
            continue;

        // Gives the first function starting after the address, so the one before it is the only
        // candidate. Its end must be checked too: with functions at 0x100-0x140 and 0x200-0x280,
        // address 0x150 picks the first but lies past its end, and counts as neither.
        auto it = std::upper_bound (moduleFunctions.begin(), moduleFunctions.end(), address, [] (std::uintptr_t a, const ModuleFunction& fn)
                                    { return a < fn.start; });

        if (it != moduleFunctions.begin() && address < std::prev (it)->end && ! std::prev (it)->framework)
            return true;
    }

    return false;
}

// Per-thread switches, so one thread's settings never affect what another thread's hooks do.
// watchedByTest stays set once watchThisThread has run.
thread_local bool watchedByTest = false;
thread_local bool learningQueue = false;
thread_local bool locksNotCounted = false;
// Set while a hook records a stack, which may itself allocate or lock.
thread_local bool insideHook = false;

bool isCounted() noexcept
{
    return watchedByTest && ! insideHook && counting.load (std::memory_order_relaxed);
}

// Adds one event to the site with the same kind, depth and innermost frames, or opens a new site.
// Two 12-frame stacks that agree in their first six frames are merged even if the ninth differs;
// an 11-frame stack gets its own site.
void record (Kind kind, long size) noexcept
{
    insideHook = true;
    std::array<void*, 24> frames{};
    const auto numFrames = backtrace (frames.data(), (int) frames.size());

    // Spins on a flag because a pthread mutex would go through the hooks in this file. The stack
    // has already been walked, so only the table work is done while holding it.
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

    // The increment also sets found, which ends the loop at the first match.
    for (int i = 0; i < numSites && ! found; ++i)
        if (matches (sites[(size_t) i]))
            found = ++sites[(size_t) i].count > 0;

    // When the table is full, a new place is left out of the report, but its event is still in the
    // totals, which the callers raise before coming here.
    if (! found && numSites < maxSites)
        sites[(size_t) numSites++] = {kind, size, 1, numFrames, frames};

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

// On an unwatched thread, marks the mutex as taken elsewhere, whoever the caller is. On a watched
// thread, counts the lock if the module's code called the lock function directly. Both happen only
// while counting is on.
void noteModuleLock (const void* lock, const void* caller) noexcept
{
    if (insideHook || ! counting.load (std::memory_order_relaxed))
        return;

    if (! watchedByTest)
    {
        if (auto* seen = findSeen (lock))
        {
            seen->lockedElsewhere.store (true);

            // The exchange lets a single thread through, so the frames below have one writer per
            // mutex.
            if (seen->moduleLocks.load() > 0 && ! seen->elsewhereRecorded.exchange (true))
            {
                insideHook = true;
                seen->numElsewhereFrames = backtrace (seen->elsewhereFrames.data(), (int) seen->elsewhereFrames.size());
                insideHook = false;
            }
        }

        return;
    }

    if (! isInModule (caller))
        return;

    // The framework's own locks (its wrapper's, around what a host asks of
    // it) are the framework's business.
    insideHook = true;
    // The stack walk may itself lock or allocate; insideHook keeps that from being counted or from
    // coming back here.
    const auto ownCode = stackHasOwnCode();
    insideHook = false;

    if (! ownCode)
    {
        moduleFrameworkLocks.fetch_add (1);
        return;
    }

    moduleLocks.fetch_add (1);

    if (auto* seen = findSeen (lock))
        seen->moduleLocks.fetch_add (1);

    // The address travels in the size field so that describeFirstEvents can look the mutex up
    // again.
    record (Kind::moduleLock, (long) reinterpret_cast<std::uintptr_t> (lock));
}

// Runs before each lock call is forwarded. The module tally comes first and ignores
// locksNotCounted, so one lock from the module on a watched thread can be recorded twice: as a
// moduleLock and as a lock or post.
void noteLock (const void* lock, const void* caller) noexcept
{
    noteModuleLock (lock, caller);

    if (learningQueue)
    {
        auto index = numQueueLocks.load();

        if (index < maxQueueLocks && ! isQueueLock (lock))
        {
            // The address is stored before the count is raised, so a reader that sees the new
            // count also finds the entry.
            queueLocks[(size_t) index].store (lock);
            numQueueLocks.store (index + 1);
        }
    }

    if (! isCounted())
        return;

    const auto isPost = isQueueLock (lock);

    // Posts still count inside a ScopedLocksNotCounted; only other locks are dropped.
    if (locksNotCounted && ! isPost)
        return;

    // A post is in both totals: one lock of a learned queue mutex adds 1 to locks and 1 to posts.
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
        // The product is only for the report; the library gets both factors and does its own
        // overflow check.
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

    // Reports failure through its return value, and leaves *result untouched in that case.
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
        // The return address has to be taken here, in the replacement itself, where it points into
        // the code that called the lock function. That is what noteModuleLock tests against the
        // module's range.
        noteLock (mutex, __builtin_return_address (0));
        return plexaRealMutexLock (mutex);
    }

    int pthread_mutex_trylock (pthread_mutex_t* mutex)
    {
        // Noted before the attempt, so a try that fails to get the lock counts like one that
        // succeeds.
        noteLock (mutex, __builtin_return_address (0));
        return plexaRealMutexTryLock (mutex);
    }

    int pthread_rwlock_rdlock (pthread_rwlock_t* lock)
    {
        noteLock (lock, __builtin_return_address (0));
        return plexaRealRwLockRead (lock);
    }

    int pthread_rwlock_wrlock (pthread_rwlock_t* lock)
    {
        noteLock (lock, __builtin_return_address (0));
        return plexaRealRwLockWrite (lock);
    }

    int pthread_rwlock_tryrdlock (pthread_rwlock_t* lock)
    {
        noteLock (lock, __builtin_return_address (0));
        return plexaRealRwLockTryRead (lock);
    }

    int pthread_rwlock_trywrlock (pthread_rwlock_t* lock)
    {
        noteLock (lock, __builtin_return_address (0));
        return plexaRealRwLockTryWrite (lock);
    }
}

namespace RealtimeWatch
{
void watchThisThread()
{
    watchedByTest = true;
}

// Clears the last run's figures and switches counting on as the last step, so no hook adds to a
// half-cleared state. Call it with counting off, since numSites is reset without taking sitesBusy.
void startCounting()
{
    // The first stack walk loads the unwinder, which allocates; not on a
    // watched thread's count.
    void* frame = nullptr;
    backtrace (&frame, 1);

    allocations.store (0);
    locks.store (0);
    posts.store (0);
    moduleLocks.store (0);
    moduleFrameworkLocks.store (0);

    // The mutex addresses stay in their slots; only what was seen of them starts afresh.
    for (auto& seen : seenMutexes)
    {
        seen.moduleLocks.store (0);
        seen.lockedElsewhere.store (false);
        seen.elsewhereRecorded.store (false);
    }

    numSites = 0;
    counting.store (true);
}

// The totals and sites are kept for getCounts and describeFirstEvents until the next
// startCounting.
void stopCounting()
{
    counting.store (false);
}

// The shared figure adds up the module's locks on mutexes that an unwatched thread also took. If
// the module locked A three times and B five times, and another thread took only A, the module
// total is 8 and the shared one 3.
Counts getCounts()
{
    long shared = 0;

    for (auto& seen : seenMutexes)
        if (seen.lockedElsewhere.load())
            shared += seen.moduleLocks.load();

    return {allocations.load(), locks.load(), posts.load(), moduleLocks.load(), shared, moduleFrameworkLocks.load()};
}

// Finds an already loaded module whose path ends in fileName and makes it the one watched,
// replacing any earlier one. Returns false, with an empty range, if there is none. Without a
// symbol table it still returns true, and every lock from the module then counts as the plug-in's
// own.
bool watchModule (const char* fileName)
{
    struct Search
    {
        const char* name;
        std::uintptr_t start = 0, end = 0, base = 0;
        std::string path;
    } search{fileName};

    dl_iterate_phdr ([] (dl_phdr_info* info, size_t, void* data)
                     {
                         auto& found = *static_cast<Search*> (data);
                         const auto nameLength = std::strlen (info->dlpi_name);
                         const auto wantedLength = std::strlen (found.name);

                         // Returning 0 goes on to the next loaded object; the 1 further down ends
                         // the search at the first match.
                         if (nameLength < wantedLength || std::strcmp (info->dlpi_name + nameLength - wantedLength, found.name) != 0)
                             return 0;

                         found.path = info->dlpi_name;
                         found.base = info->dlpi_addr;

                         for (int i = 0; i < info->dlpi_phnum; ++i)
                         {
                             const auto& segment = info->dlpi_phdr[i];

                             // Only the executable segment matters, as return addresses lie there.
                             // A load address of 0x5000, a segment address of 0x1000 and a size of
                             // 0x800 give the range 0x6000 to 0x6800.
                             if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X) != 0)
                             {
                                 found.start = info->dlpi_addr + segment.p_vaddr;
                                 found.end = found.start + segment.p_memsz;
                             }
                         }

                         return 1; },
                     &search);

    // Lowered before the function table is rebuilt and raised only once it is filled and sorted,
    // since the lock hooks search that table whenever the flag is set.
    haveModuleFunctions.store (false);
    moduleStart.store (search.start);
    moduleEnd.store (search.end);

    if (search.end <= search.start)
        return false;

    readModuleFunctions (search.path.c_str(), search.base);
    haveModuleFunctions.store (! moduleFunctions.empty());
    return true;
}

ScopedLocksNotCounted::ScopedLocksNotCounted()
{
    locksNotCounted = true;
}

ScopedLocksNotCounted::~ScopedLocksNotCounted()
{
    // The flag is no depth count: the first of these scopes to end on a thread turns its lock
    // counting back on.
    locksNotCounted = false;
}

// Posts an empty message and takes the mutexes this thread locks meanwhile to be the queue's, up
// to maxQueueLocks. A post made before this has run counts as a plain lock.
void learnMessageQueue()
{
    learningQueue = true;
    juce::MessageManager::callAsync ([] {});
    learningQueue = false;
}

// Builds one block of text per site, in the order the sites were first seen. Call it after
// stopCounting: building the strings allocates, and on a watched thread that would add sites to
// the table being read.
std::string describeFirstEvents()
{
    std::string text;

    for (int i = 0; i < numSites; ++i)
    {
        const auto& site = sites[(size_t) i];
        text += std::to_string (site.count) + " x ";
        if (site.kind == Kind::moduleLock)
        {
            auto* seen = findSeen (reinterpret_cast<const void*> (site.size));
            text += seen != nullptr && seen->lockedElsewhere.load() ? "lock by the module of a mutex other threads take too"
                                                                    : "lock by the module";
        }
        else
        {
            text += site.kind == Kind::allocation ? "allocation (first of " + std::to_string (site.size) + " bytes)"
                    : site.kind == Kind::post     ? std::string ("message post")
                                                  : std::string ("lock");
        }

        text += ":\n";

        if (auto** lines = backtrace_symbols (site.frames.data(), site.numFrames))
        {
            // Starts at 2 to leave out the innermost frames, where the recording code itself sits.
            for (int f = 2; f < site.numFrames; ++f)
                text += std::string ("    ") + lines[f] + "\n";

            // backtrace_symbols returns the array and its strings as one block, so this single
            // call releases them all.
            __libc_free (lines);
        }

        if (site.kind != Kind::moduleLock)
            continue;

        if (auto* seen = findSeen (reinterpret_cast<const void*> (site.size)); seen != nullptr && seen->numElsewhereFrames > 0)
        {
            text += "  also locked by another thread at:\n";

            if (auto** lines = backtrace_symbols (seen->elsewhereFrames.data(), seen->numElsewhereFrames))
            {
                for (int f = 2; f < seen->numElsewhereFrames; ++f)
                    text += std::string ("    ") + lines[f] + "\n";

                __libc_free (lines);
            }
        }
    }

    return text;
}
} // namespace RealtimeWatch
