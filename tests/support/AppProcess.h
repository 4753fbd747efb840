#pragma once

#include <functional>
#include <optional>
#include <juce_core/juce_core.h>

namespace ks::test
{
// The real Kestrolin executable started as a child with a home and XDG folders of its own, so that runs
// in parallel tests never share settings, logs or the instance lock.
class AppProcess
{
public:
    explicit AppProcess (const juce::File& home);
    ~AppProcess();

    AppProcess (const AppProcess&) = delete;
    AppProcess& operator= (const AppProcess&) = delete;

    bool start (const juce::StringArray& arguments = {});
    int pid() const { return childPid; }

    // "NAME=value" entries added to the child's environment.
    juce::StringArray environment;

    // Waits for the child to end; its exit status, or nothing when it still runs after the time.
    std::optional<int> waitForExit (int timeoutMs = 60000);
    void sendSignal (int signal);

    juce::File logFolder() const;
    juce::File dataFolder() const;
    // This run's log; empty while the child has not rotated an earlier run's log yet.
    juce::String logText() const;
    juce::StringArray logLines() const;
    // Waits until a line of the current log contains the text; returns that line, or empty.
    juce::String waitForLogLine (const juce::String& text, int timeoutMs = 60000) const;

    // The X window of this process, found by its title and process id; empty when there is none yet.
    juce::String windowId (int timeoutMs = 60000) const;

    static juce::File executable();
    static bool haveDisplay();

private:
    juce::File home;
    int childPid = -1;
    juce::uint64 logBefore = 0;
};

// Runs a command, returns its standard output (trimmed), or nothing when it fails.
std::optional<juce::String> runTool (const juce::StringArray& command);
} // namespace ks::test
