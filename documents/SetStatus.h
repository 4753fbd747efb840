#pragma once

#include "documents/Set.h"

#include <juce_core/juce_core.h>

namespace ks
{
// What the set view shows of the open set, built by the main screen and copied whole into the view, the
// song strip and the set bar. The set itself stays with the main screen; the view only reads it.
struct SetStatus
{
    const Set* set = nullptr;
    int currentSong = -1;
    double progress = 0.0;       // 0..1 of the current song's playable part
    bool playing = false;        // a start is pending, or the current song plays
    double elapsed = 0.0;        // s of the set so far, count-ins and pauses included
    juce::StringArray analysing; // audio files whose tempo is being found
    juce::StringArray missingSounds;
    bool countingIn = false;
    bool pickUpPlaying = false;
    bool gettingReady = false;
    int countInBeat = 0;
    int beatsPerBar = 4;
    juce::String thenBarText;
    juce::String getReadyText;

    int songCount() const { return set != nullptr ? (int) set->songs.size() : 0; }
    bool hasSong (int index) const { return index >= 0 && index < songCount(); }
};
} // namespace ks
