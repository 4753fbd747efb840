#include "platform/QuitSignals.h"
#include "platform/ThreadSetup.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <juce_events/juce_events.h>

namespace ks::Platform
{
namespace
{
int quitPipe[2] = { -1, -1 };

void onSignal (int)
{
    // Only async-signal-safe calls here: one byte to the pipe, read by the watcher thread.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write (quitPipe[1], &byte, 1);
    errno = saved;
}
} // namespace

void installQuitSignalHandler (std::function<void()> onQuitRequested)
{
    if (quitPipe[0] >= 0 || ::pipe2 (quitPipe, O_CLOEXEC) != 0)
        return;
    ::fcntl (quitPipe[1], F_SETFL, O_NONBLOCK);

    std::thread ([callback = std::move (onQuitRequested)] {
        prepareThread();
        for (;;)
        {
            char byte = 0;
            const auto got = ::read (quitPipe[0], &byte, 1);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return;
            juce::MessageManager::callAsync (callback);
        }
    }).detach();

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : { SIGTERM, SIGINT, SIGHUP })
        ::sigaction (signal, &action, nullptr);
}
} // namespace ks::Platform
