/*
 * Checks that the instance lock lets one process at a time through, and that the per-user data
 * folders follow the XDG environment variables. The lock tests take it in this process and try it
 * again from a forked child. The folder test changes the environment of the whole test process, so
 * it saves the old values first and puts them back at the end.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Folders.h"
#include "platform/InstanceLock.h"

namespace
{
// Whether another process could take the lock: the lock is per process, so ask a forked child.
bool anotherProcessGetsIt (const juce::File& file)
{
    const pid_t child = fork();
    if (child == 0)
    {
        const ks::Platform::InstanceLock lock (file);
        // _exit ends the child on the spot, so it neither runs the test program's exit handlers
        // nor flushes output buffers copied from the parent. The answer travels back as the exit
        // code, and a child killed by a signal counts as not getting the lock.
        _exit (lock.isOnlyInstance() ? 0 : 1);
    }
    int status = 0;
    waitpid (child, &status, 0);
    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}
} // namespace

TEST (InstanceLock, OneHolderAtATimeAndReleasedWithTheObject)
{
    // createTempFile only picks a name. Neither this folder nor "sub" exists yet, so the lock has
    // to create both.
    const auto folder = juce::File::createTempFile ("ks-lock");
    const auto file = folder.getChildFile ("sub/instance.lock");
    {
        const ks::Platform::InstanceLock lock (file);
        EXPECT_TRUE (lock.isOnlyInstance());
        EXPECT_FALSE (anotherProcessGetsIt (file));
    }
    EXPECT_TRUE (anotherProcessGetsIt (file));
    // A file left behind (a killed run) does not hold anybody back.
    EXPECT_TRUE (file.existsAsFile());
    folder.deleteRecursively();
}

TEST (InstanceLock, AnUnusableLockFileDoesNotRefuseTheStart)
{
    const ks::Platform::InstanceLock lock (juce::File ("/proc/ks-no-such-folder/instance.lock"));
    EXPECT_TRUE (lock.isOnlyInstance());
}

TEST (Folders, XdgVariablesOrTheHomeFallbacks)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto keepState = juce::String::fromUTF8 (getenv ("XDG_STATE_HOME") != nullptr ? getenv ("XDG_STATE_HOME") : "");
    const auto keepConfig = juce::String::fromUTF8 (getenv ("XDG_CONFIG_HOME") != nullptr ? getenv ("XDG_CONFIG_HOME") : "");

    setenv ("XDG_STATE_HOME", "/tmp/ks-state", 1);
    setenv ("XDG_CONFIG_HOME", "/tmp/ks-config", 1);
    EXPECT_EQ (ks::Platform::localAppDataFolder(), juce::File ("/tmp/ks-state"));
    EXPECT_EQ (ks::Platform::roamingAppDataFolder(), juce::File ("/tmp/ks-config"));

    setenv ("XDG_STATE_HOME", "relative/state", 1);  // not absolute: ignored
    unsetenv ("XDG_CONFIG_HOME");
    EXPECT_EQ (ks::Platform::localAppDataFolder(), home.getChildFile (".local/state"));
    EXPECT_EQ (ks::Platform::roamingAppDataFolder(), home.getChildFile (".config"));

    // An empty saved value stands for a variable that was not set, so it is removed again.
    keepState.isEmpty() ? unsetenv ("XDG_STATE_HOME") : setenv ("XDG_STATE_HOME", keepState.toRawUTF8(), 1);
    keepConfig.isEmpty() ? unsetenv ("XDG_CONFIG_HOME") : setenv ("XDG_CONFIG_HOME", keepConfig.toRawUTF8(), 1);
}
