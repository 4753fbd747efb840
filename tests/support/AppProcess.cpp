/*
 * Runs the built application as a child process in a home folder of its own, and lets a test wait
 * for it, signal it, and read its log and window. start() comes first: it sets childPid, which the
 * waits, signals and destructor act on, and logBefore, which tells this run's log from an earlier
 * one. The waiting methods poll until a result or a timeout. runTool() works apart from that
 * state: it runs one command to its end and returns what it printed, and windowId() builds on it.
 */
#include "support/AppProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ks::test
{
AppProcess::AppProcess (const juce::File& h) : home (h)
{
    home.createDirectory();
}

AppProcess::~AppProcess()
{
    // The kill is followed by a blocking wait, so no zombie stays behind. After waitForExit() has
    // reaped the child, childPid is -1 and this is skipped; the system may have given the old pid
    // to another process.
    if (childPid > 0)
    {
        ::kill (childPid, SIGKILL);
        ::waitpid (childPid, nullptr, 0);
    }
}

juce::File AppProcess::executable() { return juce::File (KS_BINARY_DIR "/Kestrolin"); }

bool AppProcess::haveDisplay()
{
    const char* display = std::getenv ("DISPLAY");
    return display != nullptr && display[0] != 0;
}

bool AppProcess::start (const juce::StringArray& arguments)
{
    juce::StringArray env;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const auto entry = juce::String::fromUTF8 (*e);
        const auto name = entry.upToFirstOccurrenceOf ("=", false, false);
        // A name the test sets itself is left out here: the first entry of a name is the one that counts.
        bool setByTest = false;
        for (const auto& own : environment)
            setByTest = setByTest || own.upToFirstOccurrenceOf ("=", false, false) == name;
        // Every inherited XDG_ variable is dropped, not just the three set below, so the user's
        // own folders cannot leak into the child.
        if (name != "HOME" && ! name.startsWith ("XDG_") && ! setByTest)
            env.add (entry);
    }
    env.add ("HOME=" + home.getFullPathName());
    env.add ("XDG_CONFIG_HOME=" + home.getChildFile (".config").getFullPathName());
    env.add ("XDG_STATE_HOME=" + home.getChildFile (".local/state").getFullPathName());
    env.add ("XDG_DATA_HOME=" + home.getChildFile (".local/share").getFullPathName());
    env.addArray (environment);

    juce::StringArray args (executable().getFullPathName());
    args.addArray (arguments);

    // The vectors hold pointers into args and env, so neither array may change before posix_spawn
    // returns. Both lists end with a null pointer.
    std::vector<char*> argv, envp;
    for (auto& a : args.strings)
        argv.push_back (const_cast<char*> (a.toRawUTF8()));
    argv.push_back (nullptr);
    for (auto& e : env.strings)
        envp.push_back (const_cast<char*> (e.toRawUTF8()));
    envp.push_back (nullptr);

    const auto log = logFolder().getChildFile ("Kestrolin.log");
    // Taken before the spawn, since the child may replace the log as soon as it runs. 0 stands for
    // no earlier log.
    logBefore = log.existsAsFile() ? log.getFileIdentifier() : 0;

    pid_t pid = -1;
    if (posix_spawn (&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        return false;
    childPid = pid;
    return true;
}

std::optional<int> AppProcess::waitForExit (int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (childPid > 0)
    {
        int status = 0;
        // WNOHANG returns 0 while the child still runs. The check precedes the clock, so even a
        // timeout of 0 looks once.
        const auto done = ::waitpid (childPid, &status, WNOHANG);
        if (done == childPid)
        {
            childPid = -1;
            // A child ended by a signal reports 128 plus its number, so SIGKILL (9) gives 137. No
            // value means a timeout or no child to wait for.
            return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
        }
        if (juce::Time::getMillisecondCounter() > end)
            return std::nullopt;
        juce::Thread::sleep (10);
    }
    return std::nullopt;
}

void AppProcess::sendSignal (int signal)
{
    if (childPid > 0)
        ::kill (childPid, signal);
}

juce::File AppProcess::logFolder() const { return home.getChildFile (".local/state/Velkaron/Kestrolin/Logs"); }
juce::File AppProcess::dataFolder() const { return home.getChildFile (".config/Velkaron/Kestrolin"); }
juce::String AppProcess::logText() const
{
    // Only this run's log: until the child has rotated the log of an earlier run, there is none.
    const auto log = logFolder().getChildFile ("Kestrolin.log");
    if (! log.existsAsFile() || (logBefore != 0 && log.getFileIdentifier() == logBefore))
        return {};
    return log.loadFileAsString();
}

juce::StringArray AppProcess::logLines() const
{
    juce::StringArray lines;
    lines.addLines (logText());
    lines.removeEmptyStrings();
    return lines;
}

juce::String AppProcess::waitForLogLine (const juce::String& text, int timeoutMs) const
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    for (;;)
    {
        // The whole log is searched again each round, so a line written before the call also
        // matches.
        for (const auto& line : logLines())
            if (line.contains (text))
                return line;
        if (juce::Time::getMillisecondCounter() > end)
            return {};
        juce::Thread::sleep (20);
    }
}

juce::String AppProcess::windowId (int timeoutMs) const
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    for (;;)
    {
        // A failed search and empty output both mean no window yet. With several matches the first
        // id is taken.
        if (auto found = runTool ({ "xdotool", "search", "--all", "--onlyvisible", "--pid", juce::String (childPid), "--name", "^Kestrolin$" });
            found.has_value() && found->isNotEmpty())
            return juce::StringArray::fromLines (*found)[0];
        if (juce::Time::getMillisecondCounter() > end)
            return {};
        juce::Thread::sleep (50);
    }
}

std::optional<juce::String> runTool (const juce::StringArray& command)
{
    // The tool's own exit status, read by waitpid: the framework's ChildProcess reports 0 for a child that
    // a signal ended, and a tool that crashed or was killed must never pass for one that succeeded.
    int out[2];
    // Close-on-exec keeps the pipe's own descriptors out of the child; the copy made on its
    // standard output stays open.
    if (command.isEmpty() || ::pipe2 (out, O_CLOEXEC) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (auto& a : command.strings)
        argv.push_back (const_cast<char*> (a.toRawUTF8()));
    argv.push_back (nullptr);
    pid_t pid = -1;
    const bool spawned = posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    // The parent's write end is closed next, before reading: while it stayed open, read() would
    // never report the end of the output.
    posix_spawn_file_actions_destroy (&actions);
    ::close (out[1]);

    // Output is drained before waitpid: a tool that prints more than the pipe holds would
    // otherwise block, and the wait with it.
    juce::MemoryOutputStream output;
    if (spawned)
    {
        char buffer[4096];
        for (;;)
        {
            const auto n = ::read (out[0], buffer, sizeof (buffer));
            if (n > 0)
                output.write (buffer, (size_t) n);
            else if (n == 0 || errno != EINTR)
                break;
        }
    }
    ::close (out[0]);
    // Without a child, pid may still be -1, and waitpid would then reap any child, such as the
    // running application.
    if (! spawned)
        return std::nullopt;

    int status = 0;
    while (::waitpid (pid, &status, 0) < 0)
        if (errno != EINTR)
            return std::nullopt;
    if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        return std::nullopt;
    // Success without output gives an empty string, distinct from the missing value of a failure.
    return output.toUTF8().trim();
}
} // namespace ks::test
