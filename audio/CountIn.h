#pragma once

#include "audio/BeatGrid.h"
#include <cstdint>

namespace ks
{
// Where a start leads, in seconds of the song.
struct CountInPlan
{
    double start = 0.0;       // where the song is first heard
    double preStart = 0.0;    // where playing begins (start of the count-in or pre-roll)
    double countInEnd = 0.0;  // the downbeat that ends the count-in
    int64_t downbeat = 0;     // beat index of that downbeat
    bool hasCountIn = false;  // a count-in over the grid was planned
};

// midSong: 0 = back to the bar, 1 = on to the next bar, 2 = no count-in away from the song start.
// countInBars is clamped to 1..4; preRoll in seconds. grid may be null (no grid). Pure; allocates nothing.
CountInPlan planCountIn (const BeatGrid* grid, double time, double songStart, bool atLoopStart,
                         bool countInOn, int countInBars, int midSong, double preRoll) noexcept;

// The same for a grid that is none or already known to be usable (the player checks its grid once, when
// it is set): the beat list is not scanned again, so the cost stays a few bisections on the audio thread.
CountInPlan planCountInOnUsableGrid (const BeatGrid* usableGrid, double time, double songStart, bool atLoopStart,
                                     bool countInOn, int countInBars, int midSong, double preRoll) noexcept;
} // namespace ks
