#pragma once

#include "audio/Song.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace ks
{
// Finished speed and key renders kept on disk, one file an entry, named by the source file's identity
// (path, size, modification time), the rate and the speed and key. Entries are written whole under a
// temporary name and renamed into place; one that reads back wrong (size, magic, identity) is a miss and
// is removed. The folder is kept within its limit by removing the entries used longest ago.
class RenderCache
{
public:
    static constexpr int64_t defaultLimit = (int64_t) 2 << 30;

    explicit RenderCache (juce::File folder, int64_t limitBytes = defaultLimit);

    // "Kestrolin" in the user's cache folder.
    static juce::File defaultFolder();

    // The render of the source at that speed and key, or null. A raised cancel flag ends the read with null.
    std::shared_ptr<Song> find (const Song& source, double speed, double semitones,
                                const std::atomic<bool>* cancel = nullptr) const;
    // The same for a file still being decoded at that rate: check it with fits() once the source is there.
    std::shared_ptr<Song> find (const juce::File& sourceFile, double rate, double speed, double semitones,
                                const std::atomic<bool>* cancel = nullptr) const;
    // Whether a render found for a file is one of that decoded source.
    static bool fits (const Song& source, const Song& rendered, double speed);
    // Keeps a finished render; false when it could not be written (nothing is left under its name then).
    bool store (const Song& source, const Song& rendered, double speed, double semitones,
                const std::atomic<bool>* cancel = nullptr) const;
    // The entry's file, for a source that still is what it was.
    juce::File entryFor (const Song& source, double speed, double semitones) const;
    juce::File entryFor (const juce::File& sourceFile, double rate, double speed, double semitones) const;

    const juce::File& getFolder() const { return folder; }
    // Removes the oldest entries until the folder is within the limit (and stale temporary files).
    void trim() const;

private:
    juce::File folder;
    int64_t limit;
};
} // namespace ks
