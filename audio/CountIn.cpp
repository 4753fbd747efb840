#include "audio/CountIn.h"

#include <algorithm>
#include <cmath>

namespace ks
{
CountInPlan planCountIn (const BeatGrid* grid, double t, double songStart, bool atLoopStart, bool countInOn,
                         int countInBars, int midSong, double preRoll) noexcept
{
    // A grid that is not finite and ascending counts as none: its periods cannot place a bar.
    const auto* usable = grid != nullptr && grid->isUsable() ? grid : nullptr;
    return planCountInOnUsableGrid (usable, t, songStart, atLoopStart, countInOn, countInBars, midSong, preRoll);
}

CountInPlan planCountInOnUsableGrid (const BeatGrid* grid, double t, double songStart, bool atLoopStart,
                                     bool countInOn, int countInBars, int midSong, double preRoll) noexcept
{
    CountInPlan plan { t, t, t, 0, false };
    if (! countInOn)
        return plan;

    if (grid == nullptr)
    {
        plan.preStart = t - std::max (0.0, preRoll);
        return plan;
    }

    int64_t downbeat = 0;
    if (t <= songStart + 0.05 || atLoopStart)
    {
        downbeat = grid->nextDownbeat (t - 0.08);
    }
    else if (midSong == 2)
    {
        return plan;
    }
    else if (midSong == 0)
    {
        // Back to the bar that starts at or before t + 0.08 s: the closest downbeat at or below.
        const auto i = grid->floorBeat (t + 0.08);
        const int64_t b = std::max (1, grid->beatsPerBar);
        auto r = (i - grid->barOffset) % b;
        if (r < 0)
            r += b;
        downbeat = i - r;
        plan.start = grid->timeOfBeat (downbeat);
    }
    else
    {
        downbeat = grid->nextDownbeat (t - 0.08);
        plan.start = grid->timeOfBeat (downbeat);
    }

    plan.downbeat = downbeat;
    plan.countInEnd = grid->timeOfBeat (downbeat);
    plan.preStart = grid->timeOfBeat (downbeat - (int64_t) grid->beatsPerBar * std::clamp (countInBars, 1, 4));
    plan.hasCountIn = true;
    return plan;
}
} // namespace ks
