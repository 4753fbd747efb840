#pragma once

#include <functional>
#include <unistd.h>
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

namespace ks::test
{
// Runs the message loop until the condition holds or the time is up; returns the condition's last value.
inline bool runMessageLoopUntil (const std::function<bool()>& done, int timeoutMs = 30000)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounterHiRes() >= end)
            return done();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

// Runs the message loop for a fixed time, for work that has no condition to wait on.
inline void runMessageLoopFor (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// A private temporary folder, removed with the object.
class TempFolder
{
public:
    // The name holds the process and a random part: tests run in parallel processes, and a numbered
    // "next free" name can be taken by two of them at once.
    TempFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("ks-test-" + juce::String ((int) ::getpid())
                                     + "-" + juce::String::toHexString (juce::Random().nextInt64())))
    {
        folder.createDirectory();
    }
    ~TempFolder() { folder.deleteRecursively(); }
    TempFolder (const TempFolder&) = delete;
    TempFolder& operator= (const TempFolder&) = delete;

    const juce::File& get() const { return folder; }
    juce::File operator/ (const juce::String& name) const { return folder.getChildFile (name); }

private:
    juce::File folder;
};
} // namespace ks::test
