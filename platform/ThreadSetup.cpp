#include "platform/ThreadSetup.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <sys/syscall.h>
#include <unistd.h>

namespace ks::Platform
{
namespace
{
constexpr std::size_t stackBytes = 64 * 1024;
constexpr int poolSize = 64;

alignas (16) char stacks[poolSize][stackBytes];
// The thread that holds each stack, 0 when free. A stack whose thread has ended is taken again; no thread
// exit hook is needed, which would allocate on the audio thread.
std::atomic<long> owners[poolSize] {};

thread_local bool prepared = false;

bool isAlive (long tid)
{
    return ::syscall (SYS_tgkill, (long) ::getpid(), tid, 0) == 0 || errno != ESRCH;
}
} // namespace

void prepareThread()
{
    if (prepared)
        return;
    prepared = true;

    // A thread that has one already (the one that installed the crash handler) keeps it.
    stack_t current {};
    if (::sigaltstack (nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0)
        return;

    const long self = ::syscall (SYS_gettid);
    for (int i = 0; i < poolSize; ++i)
    {
        long owner = owners[i].load (std::memory_order_acquire);
        if (owner != 0 && isAlive (owner))
            continue;
        if (! owners[i].compare_exchange_strong (owner, self, std::memory_order_acq_rel))
            continue;

        stack_t stack {};
        stack.ss_sp = stacks[i];
        stack.ss_size = stackBytes;
        if (::sigaltstack (&stack, nullptr) != 0)
            owners[i].store (0, std::memory_order_release);
        return;
    }
}
} // namespace ks::Platform
