#pragma once

#include "audio/BeatGrid.h"
#include "audio/TakeRef.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

namespace ks
{
// The practice state of one song, in song time (the file played at speed 1). Serves a project's or the
// session's PLAYBACK element, each SONG of a set, and the main screen's capture of the loaded song.
struct PlaybackSettings
{
    juce::File file;
    bool loop = false;
    double loopStart = 0.0;
    double loopEnd = 0.0;
    std::shared_ptr<const BeatGrid> grid;  // shared by copies, replaced and never changed in place
    double songStart = -1.0;               // -1: not found yet
    double bpm = 0.0;                      // older files only: read, never written
    double downbeat = 0.0;                 // older files only: read, never written
    bool countInOn = true;
    int countInBars = 1;                   // 1..2
    int midSong = 0;                       // 0 back to the bar start, 1 on to the next 1, 2 no count-in
    int loopRestart = 0;                   // 0 straight on, 1 count in, 2 pause
    float preRoll = 0.0f;                  // s
    float loopPause = 2.0f;                // s
    float click = 0.6f;                    // 0..1
    bool returnOnStop = true;
    double position = 0.0;
    double speed = 1.0;                    // 0.5..1.5
    double pitch = 0.0;                    // semitones, -12.5..12.5
    std::optional<TakeRef> take;

    // Never fails: whatever is missing or unreadable keeps its default, and values are brought into range.
    static PlaybackSettings fromXml (const juce::XmlElement& element);

    // Adds the attributes and the BEATS and TAKE children to an element the caller made and named.
    void writeToXml (juce::XmlElement& element) const;
};
} // namespace ks
