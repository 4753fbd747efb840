#pragma once

#include <array>

// One note length the synced delay can follow.
struct DelayNote
{
    const char* label;
    double beats;
};

inline constexpr std::array<DelayNote, 6> delayNotes { {
    { "1/16", 0.25 },
    { "1/8", 0.5 },
    { "1/8.", 0.75 },
    { "1/4", 1.0 },
    { "1/4.", 1.5 },
    { "1/2", 2.0 },
} };

// The synced delay in milliseconds for a tempo that is already known to be usable.
inline double syncedDelayMs (double bpm, int noteIndex) noexcept
{
    const auto ms = 60000.0 / bpm * delayNotes[static_cast<size_t> (noteIndex)].beats;
    return ms < 2400.0 ? ms : 2400.0;
}
