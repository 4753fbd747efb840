#include "platform/OpenExternally.h"

#include <cerrno>
#include <cstdlib>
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
} // namespace

bool openExternally (const juce::String& target)
{
    if (! isAcceptableTarget (target))
        return false;

    const auto program = findOnPath ("xdg-open");
    if (program.isEmpty())
        return false;

    // Everything the child needs is prepared before fork: between fork and exec only async-signal-safe
    // calls are allowed in a threaded process.
    const juce::CharPointer_UTF8 programUtf8 = program.toUTF8();
    const juce::CharPointer_UTF8 targetUtf8 = target.toUTF8();
    char* const argv[] = { const_cast<char*> (programUtf8.getAddress()), const_cast<char*> (targetUtf8.getAddress()), nullptr };

    // Double fork: the handler is adopted by init, so no zombie is left and nobody has to wait for it.
    const pid_t child = ::fork();
    if (child < 0)
        return false;

    if (child == 0)
    {
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild == 0)
        {
            ::execv (argv[0], argv);
            ::_exit (127);
        }
        ::_exit (grandchild < 0 ? 1 : 0);
    }

    int status = 0;
    while (::waitpid (child, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

bool openFile (const juce::File& fileOrFolder)
{
    return fileOrFolder.getFullPathName().isNotEmpty() && openExternally (fileOrFolder.getFullPathName());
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
