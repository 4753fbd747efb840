#pragma once
// Owns the transport as the screen's controls and keys work it: play and pause, stop, the loop and its
// range, return on stop, the count-in, and the click with the settings it is kept in.

#include <functional>
#include <optional>

#include <juce_data_structures/juce_data_structures.h>

#include "audio/AudioEngine.h"

namespace ks
{
// Message thread only.
class TransportFlow
{
public:
    // What the flow is handed by the screen around it.
    struct Host
    {
        AudioEngine& engine;
        // "clickOn", "clickFromSongStart", "clickOnlyOne" and "clickAccent".
        juce::PropertiesFile& settings;
        // The displays follow the player.
        std::function<void()> refresh;
        // What the session keeps has changed.
        std::function<void()> changed;
    };

    // Gives the player the click settings kept.
    explicit TransportFlow (Host host);

    TransportFlow (const TransportFlow&) = delete;
    TransportFlow& operator= (const TransportFlow&) = delete;

    void togglePlay();
    void stopAndReturn();
    // Loop on or off; a loop not longer than 0.05 s becomes the whole song first. Nothing without a song.
    void toggleLoop();
    // A range dragged in the waveform: the loop, switched on; a drag too short for one is nothing.
    void setLoopRange (double start, double end);
    void toggleReturnOnStop();
    // The count-in and the click on or off; the displays are the caller's to refresh.
    void toggleCountIn();
    void toggleClick();
    // Writes the click settings from the player.
    void saveClickSettings();

private:
    Host host;
};

// A loop dragged in the waveform: the start no earlier than 0; nothing when shorter than 0.1 s.
std::optional<juce::Range<double>> loopRangeFromDrag (double start, double end);
} // namespace ks
