#pragma once

#include <juce_core/juce_core.h>

#include "audio/BeatGrid.h"

namespace ks
{
// The save dialog's description of the loaded song's practice settings: "Intro Riff.wav, loop 0:12 – 0:34,
// 120 BPM, count-in 1 bar". The loop only when it is on and ends after its start; the tempo at the song
// start + 5 s (halves to even) only with a grid of two beats or more.
juce::String describePlayback (const juce::String& fileName, bool loopOn, double loopStart, double loopEnd,
                               const BeatGrid* grid, double songStart, bool countInOn, int countInBars);

// The missing-song dialog's text for a file a project names.
juce::String missingSongText (const juce::File& file);
} // namespace ks
