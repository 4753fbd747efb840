#pragma once

#include "ui/look/LookTestSupport.h"
#include "ui/main/Waveform.h"

#include <cmath>
#include <memory>

namespace ks::test
{
// A song of the given length: a tone whose loudness rises and falls every 4 s, so the bars show shape.
inline std::shared_ptr<const Song> makeTestSong (double seconds, double rate = 4000.0)
{
    const auto n = (int) std::lround (seconds * rate);
    juce::AudioBuffer<float> audio (1, std::max (n, 1));
    auto* d = audio.getWritePointer (0);
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const auto t = (double) i / rate;
        const auto env = 0.15 + 0.85 * std::abs (std::sin (juce::MathConstants<double>::pi * t / 4.0));
        d[i] = (float) (0.6 * env * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t));
    }
    return makeSong (std::move (audio), rate, juce::File(), rate);
}

// A steady grid from 0 s: bar n starts at (n - 1) x beatsPerBar x 60 / bpm.
inline std::shared_ptr<const BeatGrid> makeTestGrid (double seconds, double bpm = 120.0, int beatsPerBar = 4)
{
    return std::make_shared<const BeatGrid> (BeatGrid::makeConstant (bpm, 0.0, seconds, beatsPerBar));
}

// Counts the view's repaint requests.
struct RepaintCounter : juce::CachedComponentImage
{
    int count = 0;
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { ++count; return false; }
    bool invalidate (const juce::Rectangle<int>&) override { ++count; return false; }
    void releaseResources() override {}
};

// The main screen's view size in design pixels.
constexpr int viewWidth = 852, viewHeight = 70;
} // namespace ks::test
