#pragma once

#include <cstdio>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace ks::test
{
// For a child process that checks what happens when threads cannot start: every new thread asks for a
// 1 GiB stack, and the address space may grow only by `spare` bytes beyond what the process holds now.
inline void leaveRoomForFewThreads (rlim_t spare)
{
    pthread_attr_t attr;
    pthread_attr_init (&attr);
    pthread_attr_setstacksize (&attr, (size_t) 1 << 30);
    pthread_setattr_default_np (&attr);

    long pages = 0;
    if (FILE* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%ld", &pages) != 1)
            pages = 0;
        std::fclose (f);
    }
    rlimit rl {};
    rl.rlim_cur = rl.rlim_max = (rlim_t) pages * (rlim_t) sysconf (_SC_PAGESIZE) + spare;
    setrlimit (RLIMIT_AS, &rl);
}
} // namespace ks::test
