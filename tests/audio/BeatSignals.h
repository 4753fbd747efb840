#pragma once

// Rhythmic test signals with known beat times: click tracks and a simple drum pattern.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <cmath>
#include <vector>

namespace ks::test
{
enum class Hit
{
    click,  // broadband 8 ms noise burst
    kick,   // decaying 55 Hz sine with a short attack click
    snare,  // noise burst with a 190 Hz body
    hat     // short, quiet, high noise
};

inline void addHit (juce::AudioBuffer<float>& b, double rate, double time, Hit hit, float gain = 1.0f, int seed = 1)
{
    juce::Random random (seed + (int) (time * 1000.0));
    const auto start = (int) std::lround (time * rate);
    const auto length = (int) (rate * (hit == Hit::kick ? 0.25 : hit == Hit::snare ? 0.15 : hit == Hit::hat ? 0.03 : 0.008));
    const auto tw = juce::MathConstants<double>::twoPi;
    for (int i = 0; i < length && start + i < b.getNumSamples(); ++i)
    {
        if (start + i < 0)
            continue;
        const auto t = (double) i / rate;
        const auto noise = random.nextFloat() * 2.0f - 1.0f;
        double v = 0.0;
        switch (hit)
        {
            case Hit::click: v = 0.5 * noise * std::exp (-t / 0.003); break;
            case Hit::kick:  v = 0.8 * std::sin (tw * 55.0 * t) * std::exp (-t / 0.08) + 0.1 * noise * std::exp (-t / 0.002); break;
            case Hit::snare: v = (0.35 * noise + 0.25 * std::sin (tw * 190.0 * t)) * std::exp (-t / 0.04); break;
            case Hit::hat:   v = 0.12 * noise * std::exp (-t / 0.008); break;
        }
        for (int c = 0; c < b.getNumChannels(); ++c)
            b.addSample (c, start + i, gain * (float) v);
    }
}

inline juce::AudioBuffer<float> silence (double seconds, double rate, int channels = 1)
{
    juce::AudioBuffer<float> b (channels, (int) std::lround (seconds * rate));
    b.clear();
    return b;
}

// Beat times of a tempo from start (inclusive) while below end.
inline std::vector<double> beatTimes (double bpm, double start, double end)
{
    std::vector<double> t;
    for (int k = 0;; ++k)
    {
        const auto x = start + k * 60.0 / bpm;
        if (x >= end)
            return t;
        t.push_back (x);
    }
}

inline juce::AudioBuffer<float> clickTrack (const std::vector<double>& beats, double seconds, double rate, int channels = 1)
{
    auto b = silence (seconds, rate, channels);
    for (auto t : beats)
        addHit (b, rate, t, Hit::click);
    return b;
}

// Bars of 4: kick on 1 and 3, snare on 2 and 4, hats on the eighths; the first beat is beat firstBeat
// (0 ... 3) of its bar, 0 for a downbeat. swing places the off-beat hat at that fraction of the beat
// (0.5 straight, 2/3 swung).
inline juce::AudioBuffer<float> drumPattern (const std::vector<double>& beats, double seconds, double rate,
                                             int firstBeat = 0, double swing = 0.5)
{
    auto b = silence (seconds, rate);
    for (size_t i = 0; i < beats.size(); ++i)
    {
        const auto inBar = (i + (size_t) firstBeat) % 4;
        addHit (b, rate, beats[i], inBar % 2 == 0 ? Hit::kick : Hit::snare, inBar == 0 ? 1.0f : 0.7f);
        addHit (b, rate, beats[i], Hit::hat);
        if (i + 1 < beats.size())
            addHit (b, rate, beats[i] + swing * (beats[i + 1] - beats[i]), Hit::hat);
    }
    return b;
}

// Beats from 0 while below end: bpm0 until rampStart, then a tempo moving linearly to bpm1 at rampEnd,
// bpm1 after it (rampStart = rampEnd gives a step).
inline std::vector<double> changingBeats (double bpm0, double bpm1, double rampStart, double rampEnd, double end)
{
    std::vector<double> t;
    for (double x = 0.0; x < end;)
    {
        t.push_back (x);
        const auto bpm = x <= rampStart ? bpm0 : x >= rampEnd ? bpm1 : bpm0 + (bpm1 - bpm0) * (x - rampStart) / (rampEnd - rampStart);
        x += 60.0 / bpm;
    }
    return t;
}

// Beat F-measure at a tolerance: each detected beat matches at most one true beat.
inline double beatFMeasure (const std::vector<double>& detected, const std::vector<double>& truth, double tolerance = 0.07)
{
    if (detected.empty() || truth.empty())
        return 0.0;
    std::vector<bool> used (truth.size(), false);
    int matches = 0;
    for (auto d : detected)
    {
        int best = -1;
        for (size_t j = 0; j < truth.size(); ++j)
            if (! used[j] && std::abs (truth[j] - d) <= tolerance
                && (best < 0 || std::abs (truth[j] - d) < std::abs (truth[(size_t) best] - d)))
                best = (int) j;
        if (best >= 0)
        {
            used[(size_t) best] = true;
            ++matches;
        }
    }
    const auto p = (double) matches / (double) detected.size(), r = (double) matches / (double) truth.size();
    return p + r > 0.0 ? 2.0 * p * r / (p + r) : 0.0;
}
} // namespace ks::test
