#pragma once

#include <juce_events/juce_events.h>
#include "support/MessageLoop.h"
#include <functional>

#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace ks::test
{
// The hosting tests' names for the shared helpers.
using ScratchFolder = TempFolder;

inline bool runLoopUntil (const std::function<bool()>& done, int timeoutMs = 10000)
{
    return runMessageLoopUntil (done, timeoutMs);
}

// The test host program: the real scan child and a creation mode, for bundles that must not run in the
// test process itself.
inline juce::String testHostPath()
{
    return KS_BINARY_DIR "/tests/plugins/ks_test_host";
}

inline juce::File testBundle (const juce::String& name)
{
    return juce::File (KS_TEST_PLUGIN_DIR).getChildFile (name + ".vst3");
}

// How a child process ended.
struct ChildOutcome
{
    bool started = false;
    bool exited = false;  // ended by itself with exitCode
    int exitCode = -1;
    int signal = 0;       // ended by this signal
    bool killed = false;  // still running when given up on, then killed
    std::string output;   // stdout and stderr together
};

// Runs the program with the arguments and waits until it ends, or until its output holds `waitFor`
// (then it is given `graceMs` more to end by itself), or until `limitMs` have passed; a child that has
// not ended then is killed.
inline ChildOutcome runChild (const std::vector<std::string>& args, const std::string& waitFor = {},
                              int graceMs = 300, int limitMs = 20000,
                              const std::vector<std::string>& extraEnvironment = {})
{
    // Under the address sanitizer a crash would end as an exit with a report; let it end by its signal.
    auto environment = extraEnvironment;
    const char* asan = std::getenv ("ASAN_OPTIONS");
    environment.push_back (std::string ("ASAN_OPTIONS=") + (asan != nullptr ? std::string (asan) + ":" : "")
                           + "handle_segv=0");
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back (const_cast<char*> (e.c_str()));
    for (char** e = environ; *e != nullptr; ++e)
        envp.push_back (*e);
    envp.push_back (nullptr);

    ChildOutcome outcome;
    int pipeFds[2];
    if (::pipe (pipeFds) != 0)
        return outcome;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2 (&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addclose (&actions, pipeFds[0]);

    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (const_cast<char*> (a.c_str()));
    argv.push_back (nullptr);

    pid_t pid = -1;
    const auto rc = ::posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    ::close (pipeFds[1]);
    if (rc != 0)
    {
        ::close (pipeFds[0]);
        return outcome;
    }
    outcome.started = true;

    const auto start = juce::Time::getMillisecondCounterHiRes();
    double deadline = start + limitMs;
    bool open = true;
    for (;;)
    {
        int status = 0;
        const auto done = ::waitpid (pid, &status, WNOHANG);
        if (done == pid)
        {
            outcome.exited = WIFEXITED (status);
            outcome.exitCode = outcome.exited ? WEXITSTATUS (status) : -1;
            outcome.signal = WIFSIGNALED (status) ? WTERMSIG (status) : 0;
            break;
        }
        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, &status, 0);
            outcome.killed = true;
            break;
        }
        if (open)
        {
            pollfd p { pipeFds[0], POLLIN, 0 };
            if (::poll (&p, 1, 5) > 0)
            {
                char buffer[4096];
                const auto n = ::read (pipeFds[0], buffer, sizeof (buffer));
                if (n > 0)
                {
                    outcome.output.append (buffer, static_cast<size_t> (n));
                    if (! waitFor.empty() && outcome.output.find (waitFor) != std::string::npos)
                        deadline = std::min (deadline, juce::Time::getMillisecondCounterHiRes() + graceMs);
                }
                else if (n == 0 || errno != EINTR)
                    open = false;
            }
        }
        else
            ::usleep (2000);
    }
    ::close (pipeFds[0]);
    return outcome;
}
} // namespace ks::test
