#pragma once

#include <cstdint>
#include <juce_audio_processors/juce_audio_processors.h>

#include "app/LastRun.h"
#include "app/PluginModule.h"
#include "platform/LoadedModules.h"

namespace ks
{
// The process-wide log "Kestrolin.log" with its run-state markers "running", "loading" and "crashed-in",
// the table of loaded plug-in code ranges, and writers that the crash handler can use. Opened once by the
// application object before any window exists and closed at the end of its shut-down.
class Log
{
public:
    Log() = delete;

    static constexpr std::int64_t maxBytes = 4194304;
    static constexpr int maxPluginModules = 256;

    // Rotates the log, reads the last run's markers into lastRun(), writes the header.
    static void open (const juce::File& folder);
    // Appends one line with the local time; nothing when no log is open.
    static void write (const juce::String& text);
    // Appends raw text under the size cap; the caller holds lock().
    static void append (const juce::String& text);
    // Writes "Quit", deletes "running" and "loading", closes the log.
    static void close();

    static bool isOpen();
    static juce::File folder();
    static const LastRun& lastRun();
    static juce::CriticalSection& lock();

    static void pluginLoadStarted (const juce::PluginDescription& description);
    static void pluginLoadFinished (const juce::PluginDescription& description);

    static void notePluginModules (const juce::PluginDescription& description);
    static void registerPluginModules (const juce::PluginDescription& description);
    static void addPluginModule (std::uint64_t start, std::uint64_t end, const juce::PluginDescription& description,
                                 const juce::String& moduleFile = {});
    // Marks the rows of modules that are no longer loaded as gone; call after plug-in instances were deleted.
    static void markUnloadedPluginModules();
    static void markUnloadedPluginModules (const std::vector<Platform::LoadedModule>& loaded);
    static const PluginModule* findPluginModule (std::uint64_t address);

    // Crash-time writers: no lock, no allocation, past the size cap.
    static void writeCrashedIn (const PluginModule& module);
    static void appendRawText (const char* text);
    static void appendRawHex (std::uint64_t value);
    static void appendRawInt (int value);
    static void writeRaw (int fd, const char* text);

    // The crash-time copy of the loading plug-ins' labels joined by ", " (always terminated).
    static const char* loadingNamesForCrash();

    // The label of a plug-in as the log and the markers name it: manufacturer + ": " + name.
    static juce::String labelOf (const juce::PluginDescription& description);
};
} // namespace ks
