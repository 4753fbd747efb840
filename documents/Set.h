#pragma once

#include "documents/PlaybackSettings.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace ks
{
// One song of a set: its practice settings, what happens after it, and the sound it uses.
struct SetSong
{
    PlaybackSettings settings;
    bool stopAfter = false;
    int pauseAfter = -1;   // s; -1 means the set's pause
    juce::String sound;    // a saved project's name; empty keeps the current sound
    double length = 0.0;   // s of the audio file; 0 until measured

    double tempoAtStart() const;
    double playbackTempoAtStart() const;
    double countInSeconds() const;
    double duration() const;  // playing time at playback speed, count-in included
};

// An ordered list of songs rehearsed in a row.
struct Set
{
    juce::String name;
    int pause = 2;  // s between songs, 0..60
    std::vector<SetSong> songs;

    std::unique_ptr<juce::XmlElement> toXml() const;
    static std::optional<Set> fromXml (const juce::XmlElement& element);  // empty when not a set
    bool writeToFile (const juce::File& file) const;

    void moveSong (int from, int to);

    int pauseAfter (int index) const;
    double durationOfFirst (int count) const;
    double totalDuration() const;
};

// Empty when the file is missing, is not XML or is not a set; an unnamed set takes the file's name.
std::optional<Set> readSetFile (const juce::File& file);
} // namespace ks
