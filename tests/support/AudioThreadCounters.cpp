/*
 * Counts heap allocations and blocking calls made on threads inside an AudioThreadScope, by
 * defining the C library's own function names in the program. The scope sets a per-thread flag;
 * while it is set, each interposed call adds to shared atomic totals before going on to the
 * library. Allocations are split between host and plug-in by walking the call stack against a
 * table of module address ranges. prepareAudioThreadCounters must fill that table after the
 * plug-ins are loaded and before a scope opens.
 */
#include "AudioThreadCounters.h"

#include <atomic>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Sanitizers interpose these functions themselves, so such builds leave the interposers out and
// the totals stay 0.
#define KS_COUNTERS_AVAILABLE 0
#else
#define KS_COUNTERS_AVAILABLE 1
#endif

namespace
{
thread_local bool counting = false;
std::atomic<long> hostAllocations { 0 }, pluginAllocations { 0 }, blockingLocks { 0 }, tryLockMisses { 0 };
} // namespace

#if KS_COUNTERS_AVAILABLE
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>

namespace
{
// The code of the loaded VST3 modules, found once by prepareAudioThreadCounters.
struct Range
{
    uintptr_t start = 0, end = 0;
};
Range pluginCode[64];
int numPluginCode = 0;

bool inPluginCode (const void* address) noexcept
{
    const auto a = (uintptr_t) address;
    // The table is read without a lock, so it must not be rebuilt while a thread is counting.
    for (int i = 0; i < numPluginCode; ++i)
        if (a >= pluginCode[i].start && a < pluginCode[i].end)
            return true;
    return false;
}

void countAllocation() noexcept
{
    // Whose allocation: a frame in a plug-in's module makes it the plug-in's. backtrace itself does not
    // allocate once it has run (prepareAudioThreadCounters runs it).
    counting = false;
    // The flag is off during the walk, so an allocation or lock inside backtrace cannot recurse
    // into the counters. Only 32 frames are examined: a plug-in frame further out leaves the
    // allocation with the host.
    void* frames[32];
    const auto n = backtrace (frames, 32);
    bool plugin = false;
    for (int i = 0; i < n && ! plugin; ++i)
        plugin = inPluginCode (frames[i]);
    ++(plugin ? pluginAllocations : hostAllocations);
    counting = true;
}

int notePluginModule (dl_phdr_info* info, size_t, void*)
{
    if (info->dlpi_name == nullptr || std::strstr (info->dlpi_name, ".vst3/") == nullptr)
        return 0;
    // Segment addresses are relative to the load base: base 0x10000, p_vaddr 0x2000 and p_memsz
    // 0x500 give 0x12000 up to, not including, 0x12500.
    for (int i = 0; i < info->dlpi_phnum && numPluginCode < 64; ++i)
    {
        const auto& h = info->dlpi_phdr[i];
        if (h.p_type == PT_LOAD)
            pluginCode[numPluginCode++] = { info->dlpi_addr + h.p_vaddr, info->dlpi_addr + h.p_vaddr + h.p_memsz };
    }
    // Zero keeps dl_iterate_phdr going to the next module.
    return 0;
}
} // namespace

// Interposers for the program: on a thread inside an AudioThreadScope they count; every call goes on to
// the C library.
extern "C"
{
// Linking to glibc's own entry points avoids a dlsym lookup, which could itself allocate and come
// back here.
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);

void* malloc (size_t n)
{
    if (counting)
        countAllocation();
    return __libc_malloc (n);
}

void* calloc (size_t a, size_t b)
{
    if (counting)
        countAllocation();
    return __libc_calloc (a, b);
}

void* realloc (void* p, size_t n)
{
    if (counting)
        countAllocation();
    return __libc_realloc (p, n);
}

void* memalign (size_t alignment, size_t n)
{
    if (counting)
        countAllocation();
    return __libc_memalign (alignment, n);
}

int posix_memalign (void** out, size_t alignment, size_t n)
{
    if (counting)
        countAllocation();
    *out = __libc_memalign (alignment, n);
    return *out != nullptr ? 0 : 12;
}

void* aligned_alloc (size_t alignment, size_t n)
{
    if (counting)
        countAllocation();
    return __libc_memalign (alignment, n);
}
}

namespace
{
using MutexFn = int (*) (pthread_mutex_t*);
MutexFn realLock()
{
    // RTLD_NEXT skips this program's definition; the plain name would call the interposer again.
    static auto fn = (MutexFn) dlsym (RTLD_NEXT, "pthread_mutex_lock");
    return fn;
}
MutexFn realTryLock()
{
    static auto fn = (MutexFn) dlsym (RTLD_NEXT, "pthread_mutex_trylock");
    return fn;
}
} // namespace

extern "C"
{
int pthread_mutex_lock (pthread_mutex_t* m)
{
    // A free mutex costs no wait; a taken one would make the thread wait.
    if (counting)
    {
        // Success already holds the mutex, so locking again below would deadlock an ordinary one.
        if (realTryLock() (m) == 0)
            return 0;
        ++blockingLocks;
    }
    return realLock() (m);
}

int pthread_mutex_trylock (pthread_mutex_t* m)
{
    const auto r = realTryLock() (m);
    if (counting && r != 0)
        ++tryLockMisses;
    return r;
}

int pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m)
{
    if (counting)
        ++blockingLocks;
    // glibc can export several versions of this symbol, so the wanted one is named.
    static auto real = (int (*) (pthread_cond_t*, pthread_mutex_t*)) dlvsym (RTLD_NEXT, "pthread_cond_wait", "GLIBC_2.3.2");
    return real (c, m);
}

int sem_wait (sem_t* s)
{
    if (counting)
        ++blockingLocks;
    static auto real = (int (*) (sem_t*)) dlsym (RTLD_NEXT, "sem_wait");
    return real (s);
}

int sched_yield()
{
    if (counting)
        ++blockingLocks;
    static auto real = (int (*)()) dlsym (RTLD_NEXT, "sched_yield");
    return real();
}
}
#endif

namespace ks::test
{
const bool audioThreadCountersAvailable = KS_COUNTERS_AVAILABLE != 0;

AudioThreadScope::AudioThreadScope() { counting = true; }
AudioThreadScope::~AudioThreadScope() { counting = false; }

AudioThreadCounts audioThreadCounts()
{
    return { hostAllocations.load(), pluginAllocations.load(), blockingLocks.load(), tryLockMisses.load() };
}

void resetAudioThreadCounts()
{
    hostAllocations = pluginAllocations = blockingLocks = tryLockMisses = 0;
}

void prepareAudioThreadCounters()
{
#if KS_COUNTERS_AVAILABLE
    // Resolves both pointers and warms up backtrace now, so their first-use work is not counted
    // inside a scope.
    realLock();
    realTryLock();
    void* frames[4];
    backtrace (frames, 4);
    numPluginCode = 0;
    dl_iterate_phdr (notePluginModule, nullptr);
#endif
}
} // namespace ks::test
