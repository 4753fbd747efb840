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

using ConnectFunction = int (*) (jack_client_t*, const char*, const char*);
using PortByNameFunction = jack_port_t* (*) (jack_client_t*, const char*);
using ConnectedToFunction = int (*) (const jack_port_t*, const char*);

std::atomic<ConnectFunction> realConnect { nullptr };
std::atomic<PortByNameFunction> realPortByName { nullptr };
std::atomic<ConnectedToFunction> realConnectedTo { nullptr };

// The server takes a new connection into its graph at a cycle of its own, and a loaded server may answer
// before that cycle. The framework reads which of its device's channels are connected right after
// connecting them, and would then open without those channels: the connect returns once the connection
// shows, or after half a second.
int settledConnect (jack_client_t* client, const char* source, const char* destination)
{
    const auto result = realConnect.load() (client, source, destination);
    const auto byName = realPortByName.load();
    const auto connectedTo = realConnectedTo.load();
    if ((result != 0 && result != EEXIST) || byName == nullptr || connectedTo == nullptr)
        return result;
    const auto* port = byName (client, source);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (500);
    while (port != nullptr && connectedTo (port, destination) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    return result;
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
    if (std::strcmp (name, "jack_connect") == 0)
    {
        realPortByName = reinterpret_cast<PortByNameFunction> (::dlsym (handle, "jack_port_by_name"));
        realConnectedTo = reinterpret_cast<ConnectedToFunction> (::dlsym (handle, "jack_port_connected_to"));
        realConnect = reinterpret_cast<ConnectFunction> (real);
        return reinterpret_cast<void*> (&settledConnect);
    }
    return real;
}
