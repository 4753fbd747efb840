#pragma once

#include <juce_core/juce_core.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace ks
{
// Where a time lies in the bars of a song: bar 1 is the first bar of the music, 0 the one before it.
struct BarPosition
{
    int64_t bar = 1;
    int64_t beat = 1;       // 1-based beat within the bar
    double fraction = 0.0;  // 0 up to 1, how far into the beat
};

// The song's tempo map. A small value type, shared by std::shared_ptr and never changed once shared:
// every edit makes a new grid. A grid with fewer than 2 beats counts as no grid at all.
struct BeatGrid
{
    std::vector<double> beats;  // seconds from the start of the song's audio, ascending
    int64_t barOffset = 0;      // a beat index that starts a bar
    int64_t barShift = 0;       // net beats the user has moved the bar start by (display only)
    int beatsPerBar = 4;        // 2 ... 12 after update()
    bool detected = false;      // made by the beat analysis, not typed or tapped
    double startPeriod = 0.0;   // beat period before the first beat; 0 = derived from the first beats
    double periodBefore = 0.5;  // seconds per beat before the first beat
    double periodAfter = 0.5;   // seconds per beat after the last beat
    double tempoMin = 0.0;      // BPM over the 8-beat spans (0 with fewer than 2 beats)
    double tempoMax = 0.0;

    // A double beat index to int64 without undefined behaviour for NaN or huge values (a corrupt grid
    // must still give a defined answer).
    static int64_t toIndex (double x) noexcept
    {
        constexpr double limit = 9.0e15;
        if (! std::isfinite (x))
            return x > 0 ? (int64_t) limit : (std::isnan (x) ? 0 : -(int64_t) limit);
        return (int64_t) std::clamp (x, -limit, limit);
    }

    // a mod b in 0 ... b - 1 for negative a too (b > 0).
    static int64_t positiveMod (int64_t a, int64_t b) noexcept
    {
        const auto r = a % b;
        return r < 0 ? r + b : r;
    }

    // Makers: each returns a new grid, finished by update().
    static BeatGrid makeConstant (double bpm, double anchor, double lengthSeconds, int beatsPerBar);
    BeatGrid scaled (double factor) const;
    BeatGrid halfTempo() const;
    BeatGrid doubleTempo() const;
    BeatGrid shifted (int64_t n) const;

    // Reads beat times as stored: no sorting and no other check (see beatsAreUsable()).
    static std::vector<double> parseBeats (const juce::String& text);

    // A beat list a grid may be built from: at least 2 beats, all finite and strictly ascending. Beat
    // lists read from documents must pass this before they become a grid; any other list gives no grid.
    static bool beatsAreUsable (const std::vector<double>& beats) noexcept;
    bool isUsable() const noexcept { return beatsAreUsable (beats); }

    // Recomputes the derived fields (beatsPerBar clamp, periods, tempo range) in place.
    void update();

    // Queries; none of them allocates (they run on the audio thread).
    double beatAt (double time) const noexcept;
    int64_t nearestBeat (double time) const noexcept;
    int64_t floorBeat (double time) const noexcept;
    double timeOfBeat (int64_t index) const noexcept;
    bool isDownbeat (int64_t index) const noexcept;
    int64_t nextDownbeat (double time) const noexcept;
    double getBpmAt (double time) const noexcept;

    juce::String beatsToText() const;
    juce::String describeStart (double songStart) const;
    juce::String describeShift() const;
    int getDisplayShift() const noexcept;

    // Bar numbering counted from the song start.
    BarPosition getBarPosition (double time, double songStart) const noexcept;
    int64_t getBarNumber (int64_t downbeatIndex, double songStart) const noexcept;
};
} // namespace ks
