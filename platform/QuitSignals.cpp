#include "platform/QuitSignals.h"
#include "platform/ThreadSetup.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <juce_events/juce_events.h>

namespace ks::Platform
{
namespace
{
int quitPipe[2] = { -1, -1 };
std::atomic<bool> quitTaken { false };

// A message thread that has not taken the quit by then is stuck; one that took it gets until the
// last deadline to finish its saves.
constexpr int pickUpMs = 1500;
constexpr int endMs = 10000;

void onSignal (int signal)
{
    // Only async-signal-safe calls here: the signal's number to the pipe, read by the watcher thread.
    const int saved = errno;
    const char byte = (char) signal;
    [[maybe_unused]] const auto written = ::write (quitPipe[1], &byte, 1);
    errno = saved;
}

// Waits up to ms for another signal; false when none came (or the pipe is gone).
bool anotherSignalWithin (int ms)
{
    pollfd p { quitPipe[0], POLLIN, 0 };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
    for (;;)
    {
        const auto left = (int) std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return false;
        const auto r = ::poll (&p, 1, left);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        char byte = 0;
        return ::read (quitPipe[0], &byte, 1) == 1;
    }
}

[[noreturn]] void endBy (int signal)
{
    ::signal (signal, SIG_DFL);
    ::kill (::getpid(), signal);
    std::this_thread::sleep_for (std::chrono::seconds (1));
    ::_exit (128 + signal);
}
} // namespace

void installQuitSignalHandler (std::function<void()> onQuitRequested, std::function<void (int)> onForcedEnd)
{
    if (quitPipe[0] >= 0 || ::pipe2 (quitPipe, O_CLOEXEC) != 0)
        return;
    ::fcntl (quitPipe[1], F_SETFL, O_NONBLOCK);

    std::thread ([callback = std::move (onQuitRequested), forced = std::move (onForcedEnd)] {
        prepareThread();
        char byte = 0;
        for (;;)
        {
            const auto got = ::read (quitPipe[0], &byte, 1);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return;
            break;
        }
        const int signal = (int) byte;

        juce::MessageManager::callAsync ([callback] {
            quitTaken = true;
            callback();
        });

        // The orderly quit gets its time, unless the message thread does not even take it.
        bool again = anotherSignalWithin (pickUpMs);
        if (! again && quitTaken.load())
            again = anotherSignalWithin (endMs - pickUpMs);
        juce::ignoreUnused (again);

        if (forced)
            forced (signal);
        endBy (signal);
    }).detach();

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : { SIGTERM, SIGINT, SIGHUP })
        ::sigaction (signal, &action, nullptr);
}
} // namespace ks::Platform
