#include "../JackClients.h"

#include <jack/jack.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace ks::Platform
{
const char* JackClientLock::path()
{
    // JACK's own socket folder, so that the lock is shared exactly by those who share the sockets.
    static const std::string name = "/dev/shm/kestrolin-jack-" + std::to_string (::getuid()) + ".lock";
    return name.c_str();
}

JackClientLock::JackClientLock()
{
    fd = ::open (path(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // A holder stuck in a dead server is not waited for without end: after a while the open goes ahead.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (::flock (fd, LOCK_EX | LOCK_NB) != 0)
    {
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() > deadline)
        {
            ::close (fd);
            fd = -1;
            return;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
}

JackClientLock::~JackClientLock()
{
    if (fd >= 0)
        ::close (fd);
}
} // namespace ks::Platform

namespace
{
using OpenFunction = jack_client_t* (*) (const char*, jack_options_t, jack_status_t*, ...);
using CloseFunction = int (*) (jack_client_t*);

std::atomic<OpenFunction> realOpen { nullptr };
std::atomic<CloseFunction> realClose { nullptr };

jack_client_t* lockedOpen (const char* name, jack_options_t options, jack_status_t* status, ...)
{
    const char* serverName = nullptr;
    if ((options & JackServerName) != 0)
    {
        va_list args;
        va_start (args, status);
        serverName = va_arg (args, const char*);
        va_end (args);
    }
    const ks::Platform::JackClientLock lock;
    const auto open = realOpen.load();
    return serverName != nullptr ? open (name, options, status, serverName) : open (name, options, status);
}

int lockedClose (jack_client_t* client)
{
    const ks::Platform::JackClientLock lock;
    return realClose.load() (client);
}
} // namespace

extern "C" void* ksFrameworkJackSymbol (void* handle, const char* name) noexcept
{
    void* real = ::dlsym (handle, name);
    if (real == nullptr || name == nullptr)
        return real;
    if (std::strcmp (name, "jack_client_open") == 0)
    {
        realOpen = reinterpret_cast<OpenFunction> (real);
        return reinterpret_cast<void*> (&lockedOpen);
    }
    if (std::strcmp (name, "jack_client_close") == 0)
    {
        realClose = reinterpret_cast<CloseFunction> (real);
        return reinterpret_cast<void*> (&lockedClose);
    }
    return real;
}
