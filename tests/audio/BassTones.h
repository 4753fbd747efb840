#pragma once

#include "MeasuredFrequency.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace ks::test
{
// The three lowest notes of a bass's open E string: E1, A1 and B1.
inline constexpr double lowBassNotes[] = { 41.2034, 55.0, 61.7354 };

// A held bass note: a fundamental weaker than its second harmonic and a fading row of upper ones,
// steady so that its pitch is exactly the frequency given.
inline std::vector<float> bassTone (double frequency, double rate, int n)
{
    static constexpr double level[] = { 0.6, 1.0, 0.7, 0.5, 0.35, 0.25, 0.18, 0.12, 0.08, 0.05 };
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        double v = 0.0;
        for (int k = 1; k <= 10; ++k)
            v += level[k - 1] * std::sin (2.0 * std::numbers::pi * frequency * k * i / rate + 0.7 * k * k);
        x[(size_t) i] = (float) (0.15 * v);
    }
    return x;
}

struct PitchSteadiness
{
    double worstCents = 0.0;  // farthest any 1 s window lies from the expected pitch
    double wobbleCents = 0.0; // largest change from one 0.1 s window to the next
};

// How a tone of n samples holds the expected pitch, leaving 0.4 s at either end aside. With a source
// (a recorded note, whose own pitch drifts), each window is read against the source's same window at
// its own pitch sourcePitch instead.
inline PitchSteadiness pitchSteadiness (const float* x, int n, double rate, double expected,
                                        const float* source = nullptr, double sourcePitch = 0.0)
{
    PitchSteadiness s;
    auto cents = [&] (int from, int to)
    {
        const double f = periodicFrequency (x, from, to, rate, expected);
        double c = f > 0.0 ? 1200.0 * std::log2 (f / expected) : 1200.0;
        if (source != nullptr)
        {
            const double g = periodicFrequency (source, from, to, rate, sourcePitch);
            c -= g > 0.0 ? 1200.0 * std::log2 (g / sourcePitch) : 1200.0;
        }
        return c;
    };
    const int edge = (int) (0.4 * rate), second = (int) rate, tenth = (int) (0.1 * rate);
    for (int from = edge; from + second <= n - edge; from += second / 4)
        s.worstCents = std::max (s.worstCents, std::abs (cents (from, from + second)));
    double previous = 0.0;
    for (int from = edge; from + tenth <= n - edge; from += tenth)
    {
        const double c = cents (from, from + tenth);
        if (from > edge)
            s.wobbleCents = std::max (s.wobbleCents, std::abs (c - previous));
        previous = c;
    }
    return s;
}
} // namespace ks::test
