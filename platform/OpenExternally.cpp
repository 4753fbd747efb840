#include "platform/OpenExternally.h"

#include <cerrno>
#include <thread>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ks::Platform
{
namespace
{
juce::String findOnPath (const juce::String& program)
{
    const char* path = std::getenv ("PATH");
    const auto dirs = juce::StringArray::fromTokens (path != nullptr ? juce::String::fromUTF8 (path) : "/usr/bin:/bin", ":", "");

    for (const auto& dir : dirs)
    {
        if (! juce::File::isAbsolutePath (dir))
            continue;

        const auto candidate = juce::File (dir).getChildFile (program);
        if (candidate.existsAsFile() && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate.getFullPathName();
    }
    return {};
}

bool isAcceptableTarget (const juce::String& target)
{
    if (target.isEmpty() || target.startsWithChar ('-') || target.containsChar (0))
        return false;

    if (target.startsWithChar ('/'))
        return true;

    // A URL: a scheme of letters, digits, "+", "-" or "." starting with a letter, then ":".
    const auto scheme = target.upToFirstOccurrenceOf (":", false, false);
    return scheme.length() < target.length() && scheme.isNotEmpty() && juce::CharacterFunctions::isLetter (scheme[0])
        && scheme.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.");
}

// In a forked child: keeps only the standard descriptors and the report pipe, enters the working folder
// when given and executes argv; an exec failure goes back through the close-on-exec pipe. Only
// async-signal-safe calls: the parent is threaded.
[[noreturn]] void execInChild (char* const argv[], int reportFd, const char* workingFolder)
{
    const int limit = (int) ::sysconf (_SC_OPEN_MAX);
    for (int fd = 3; fd < (limit > 0 ? limit : 1024); ++fd)
        if (fd != reportFd)
            ::close (fd);

    int error = 0;
    if (workingFolder != nullptr && ::chdir (workingFolder) != 0)
        error = errno;
    else
    {
        ::execv (argv[0], argv);
        error = errno;
    }
    [[maybe_unused]] auto written = ::write (reportFd, &error, sizeof (error));
    ::_exit (127);
}

// Forks with a close-on-exec report pipe; the child is in a session of its own. In the parent, report[0]
// is left open for readExecReport.
pid_t forkSession (int report[2])
{
    if (::pipe2 (report, O_CLOEXEC) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child < 0)
    {
        ::close (report[0]);
        ::close (report[1]);
    }
    else if (child > 0)
        ::close (report[1]);
    else
        ::setsid();
    return child;
}

// True when the program was executed: the pipe closed on exec with nothing written.
bool readExecReport (int readFd)
{
    int error = 0;
    ssize_t got = 0;
    while ((got = ::read (readFd, &error, sizeof (error))) < 0 && errno == EINTR) {}
    ::close (readFd);
    return got == 0;
}

// Starts argv[0] with argv in its own session, adopted by init (double fork: no zombie, nobody waits for
// it), with only standard input, output and error inherited and, when given, in the working folder. True
// once the program has been executed.
bool spawnDetached (char* const argv[], const char* workingFolder)
{
    // Everything the child needs is prepared before the fork.
    int report[2];
    const pid_t child = forkSession (report);
    if (child < 0)
        return false;

    if (child == 0)
    {
        const pid_t grandchild = ::fork();
        if (grandchild == 0)
            execInChild (argv, report[1], workingFolder);
        ::_exit (grandchild < 0 ? 1 : 0);
    }

    int status = 0;
    while (::waitpid (child, &status, 0) < 0 && errno == EINTR) {}
    const bool executed = readExecReport (report[0]);
    return WIFEXITED (status) && WEXITSTATUS (status) == 0 && executed;
}

// Starts argv[0] as a child of ours in its own session, with only the standard descriptors; a thread
// waits for it and hands its exit status to onExit. True once the program has been executed.
bool spawnWatched (char* const argv[], std::function<void (int)> onExit)
{
    int report[2];
    const pid_t child = forkSession (report);
    if (child < 0)
        return false;
    if (child == 0)
        execInChild (argv, report[1], nullptr);

    const bool started = readExecReport (report[0]);
    std::thread ([child, onExit = std::move (onExit), started] {
        int status = 0;
        while (::waitpid (child, &status, 0) < 0 && errno == EINTR) {}
        if (started && onExit != nullptr)
            onExit (WIFEXITED (status) ? WEXITSTATUS (status) : -1);
    }).detach();
    return started;
}

// Hands spawn the argv that runs xdg-open on the target; false for a refused target or without xdg-open.
template <typename Spawn>
bool spawnXdgOpen (const juce::String& target, Spawn&& spawn)
{
    if (! isAcceptableTarget (target))
        return false;

    const auto program = findOnPath ("xdg-open");
    if (program.isEmpty())
        return false;

    const juce::CharPointer_UTF8 programUtf8 = program.toUTF8();
    const juce::CharPointer_UTF8 targetUtf8 = target.toUTF8();
    char* const argv[] = { const_cast<char*> (programUtf8.getAddress()), const_cast<char*> (targetUtf8.getAddress()), nullptr };
    return spawn (argv);
}
} // namespace

bool openExternally (const juce::String& target)
{
    return spawnXdgOpen (target, [] (char* const argv[]) { return spawnDetached (argv, nullptr); });
}

bool startProgram (const juce::File& program, const juce::File& workingFolder)
{
    if (! program.existsAsFile() || ! workingFolder.isDirectory())
        return false;

    const auto path = program.getFullPathName();
    const juce::CharPointer_UTF8 programUtf8 = path.toUTF8();
    const juce::CharPointer_UTF8 folderUtf8 = workingFolder.getFullPathName().toUTF8();
    char* const argv[] = { const_cast<char*> (programUtf8.getAddress()), nullptr };
    return spawnDetached (argv, folderUtf8.getAddress());
}

bool openFile (const juce::File& fileOrFolder)
{
    return fileOrFolder.getFullPathName().isNotEmpty() && openExternally (fileOrFolder.getFullPathName());
}

bool openFile (const juce::File& fileOrFolder, std::function<void (int)> onExit)
{
    const auto target = fileOrFolder.getFullPathName();
    return target.isNotEmpty()
        && spawnXdgOpen (target, [&onExit] (char* const argv[]) { return spawnWatched (argv, std::move (onExit)); });
}

bool openUrl (const juce::URL& url)
{
    return openExternally (url.toString (true));
}

bool revealInFileManager (const juce::File& file)
{
    return openFile (file.isDirectory() ? file : file.getParentDirectory());
}
} // namespace ks::Platform
