#pragma once
// What another flow may ask of the song in the player: its load and whether it is current, the speed and
// key it plays at, its practice settings and grid, and the song decoded ahead. The song session gives it.

#include <memory>
#include <optional>

#include <juce_core/juce_core.h>

#include "audio/BeatGrid.h"
#include "audio/Song.h"
#include "documents/PlaybackSettings.h"
#include "platform/UserFolders.h"

namespace ks
{
// Message thread only.
class SongsInterface
{
public:
    virtual ~SongsInterface() = default;

    // Decodes the file at the device rate (rendered at the settings' speed and key) and installs it.
    virtual void load (const juce::File& file, std::optional<PlaybackSettings> settings) = 0;
    // The current load; bumped by each load and close.
    virtual int getGeneration() const = 0;
    // The file of the current load, under way or in the player; none after a close.
    virtual juce::File getFile() const = 0;
    virtual bool isLoading() const = 0;
    virtual double getSpeed() const = 0;
    virtual double getPitch() const = 0;
    // The player's settings in seconds of the source song.
    virtual PlaybackSettings getPlaybackSettings() const = 0;
    // A grid of the source song in seconds of the audio playing.
    virtual std::shared_ptr<const BeatGrid> scaledGrid (std::shared_ptr<const BeatGrid> grid) const = 0;
    virtual void setBeatGrid (std::shared_ptr<const BeatGrid> grid) = 0;
    // A grid came from elsewhere: the analysis under way no longer counts as running.
    virtual void analysisSuperseded() = 0;
    // A song decoded ahead; a load of that file at that rate takes it instead of decoding.
    virtual void offerPrepared (std::shared_ptr<const Song> song, const juce::String& file, double rate) = 0;
    virtual void dropPrepared() = 0;
    virtual bool isPreparedFor (const juce::String& file, double rate) const = 0;
    // Newest first, at most 8.
    virtual const juce::StringArray& getRecentFiles() const = 0;
};

// Where a song chooser opens: the folder of the last song, else the music folder, else home. A folder
// that is not there would leave the chooser in the folder Kestrolin was started from.
inline juce::File songChooserFolder (const juce::StringArray& recentFiles)
{
    juce::File start;
    if (! recentFiles.isEmpty() && juce::File::isAbsolutePath (recentFiles[0]))
        start = juce::File (recentFiles[0]).getParentDirectory();
    if (! start.isDirectory())
        start = Platform::musicFolder();
    if (! start.isDirectory())
        start = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    return start;
}
} // namespace ks
