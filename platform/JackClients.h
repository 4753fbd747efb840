#pragma once

#include <jack/jack.h>

namespace ks::Platform
{
// JACK clients on one machine keep their sockets in one folder, named after the client but not after its
// server: two clients of one name opening or closing at once (two instances, or runs each with a server
// of their own) take over each other's socket, and one of them fails or hangs. Each open and close of a
// client, the framework's included, holds this per-user lock for the moment it takes.
class JackClientLock
{
public:
    JackClientLock();
    ~JackClientLock();

    JackClientLock (const JackClientLock&) = delete;
    JackClientLock& operator= (const JackClientLock&) = delete;

    // The file every process of this user locks.
    static const char* path();

private:
    int fd = -1;
};

// Our own clients beside the framework's (the peers of tests and benches), opened and closed under the
// lock; whoever calls these links libjack.
inline jack_client_t* openJackClient (const char* name, const char* serverName = nullptr)
{
    const JackClientLock lock;
    jack_status_t status;
    if (serverName != nullptr)
        return jack_client_open (name, (jack_options_t) (JackNoStartServer | JackServerName), &status, serverName);
    return jack_client_open (name, JackNoStartServer, &status);
}

inline void closeJackClient (jack_client_t* client)
{
    const JackClientLock lock;
    jack_deactivate (client);
    jack_client_close (client);
}
} // namespace ks::Platform

// The framework looks up its JACK functions through this in place of dlsym (cmake/Kestrolin.cmake), so
// that its client opens and closes take the lock above, and its connects return once they show.
extern "C" void* ksFrameworkJackSymbol (void* handle, const char* name) noexcept;
